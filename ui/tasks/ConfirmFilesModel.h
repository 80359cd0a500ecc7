#pragma once
// The two lists of the confirmation dialog as item models: the folders of
// the scan as a tree with their tick state, and the rows of the chosen
// folder (TConfirmView) as a table. Both only read and change the logic's
// selection; no item or widget per row is made.
#include <QAbstractItemModel>
#include <QAbstractTableModel>
#include <QIcon>
#include <vector>

#include "tasks/restore/ConfirmView.h"

class TConfirmTreeModel : public QAbstractItemModel {
  Q_OBJECT
  Q_DISABLE_COPY_MOVE(TConfirmTreeModel)
public:
  explicit TConfirmTreeModel(QObject* Parent = nullptr);

  // The tree of Selection (nullptr: empty); the model does not own it.
  void SetSelection(TConfirmSelection* Selection);
  int NodeOf(const QModelIndex& Index) const;
  QModelIndex IndexOf(int Node) const;
  // The ticks may have changed anywhere (a file row, select all).
  void StatesChanged();

  QModelIndex index(int Row, int Column, const QModelIndex& Parent = {}) const override;
  QModelIndex parent(const QModelIndex& Index) const override;
  int rowCount(const QModelIndex& Parent = {}) const override;
  int columnCount(const QModelIndex& Parent = {}) const override;
  QVariant data(const QModelIndex& Index, int Role) const override;
  bool setData(const QModelIndex& Index, const QVariant& Value, int Role) override;
  Qt::ItemFlags flags(const QModelIndex& Index) const override;

signals:
  // A branch was ticked or unticked (Done false: refused, too many folders).
  void BranchSet(bool Done, const QModelIndex& Index);

public:
  // What a screen reader is told of the folder last ticked or unticked:
  // the description of its row.
  void SetRowNote(int Node, const QString& Note);

private:
  TConfirmSelection* FSelection = nullptr;
  int FNoteNode = -1;
  QString FNote;
  std::vector<int> FTop;
  std::vector<int> FRowInParent;
};

class TConfirmFilesModel : public QAbstractTableModel {
  Q_OBJECT
  Q_DISABLE_COPY_MOVE(TConfirmFilesModel)
public:
  explicit TConfirmFilesModel(QObject* Parent = nullptr);

  // The rows of View (nullptr: none); call RowsReset after the view's rows
  // were filled or sorted anew.
  void SetView(TConfirmView* View);
  void RowsReset();
  void TicksChanged();

  int rowCount(const QModelIndex& Parent = {}) const override;
  int columnCount(const QModelIndex& Parent = {}) const override;
  QVariant data(const QModelIndex& Index, int Role) const override;
  bool setData(const QModelIndex& Index, const QVariant& Value, int Role) override;
  Qt::ItemFlags flags(const QModelIndex& Index) const override;
  QVariant headerData(int Section, Qt::Orientation Orientation, int Role) const override;

  // Background of ticked rows (sky blue, or its dark counterpart).
  void SetTickedColor(const QColor& Color) { FTicked = Color; }
  // What a screen reader is told of the row last ticked or unticked (the
  // count of files chosen now): the description of its name.
  void SetRowNote(int Row, const QString& Note);

signals:
  // A row was ticked or unticked by the user.
  void RowToggled(int Row);

private:
  TConfirmView* FView = nullptr;
  int FNoteRow = -1;
  QString FNote;
  QColor FTicked;
  QIcon FIcons[7];
};
