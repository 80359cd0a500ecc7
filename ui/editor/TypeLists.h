#pragma once
// The file types of the selected source entry: those backed up ("Back up
// only these file types") and those left out ("Never back up these file
// types"), moved between the two lists by the user. Each list is a model
// over the entry's type list, sorted by its view.
#include <QAbstractTableModel>
#include <QGroupBox>
#include <functional>
#include <optional>

#include "tasks/backup/BackupTaskFile.h"

class QPushButton;
class QRadioButton;
class QSortFilterProxyModel;
class QTreeView;

class TTypeListModel : public QAbstractTableModel {
  Q_OBJECT
  Q_DISABLE_COPY_MOVE(TTypeListModel)
public:
  // List gives the shown list, or nullptr when no entry is shown.
  TTypeListModel(std::function<const TExtTypeList*()> AList, QObject* Parent)
      : QAbstractTableModel(Parent), List(std::move(AList)) {}
  int rowCount(const QModelIndex& Parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& Parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& Index, int Role) const override;
  QVariant headerData(int Section, Qt::Orientation Orientation, int Role) const override;
  void Reload() {
    beginResetModel();
    endResetModel();
  }

private:
  std::function<const TExtTypeList*()> List;
};

class TTypesPanel : public QGroupBox {
  Q_OBJECT
  Q_DISABLE_COPY_MOVE(TTypesPanel)
public:
  TTypesPanel(TBackupTaskData& ATask, QWidget* Parent);
  // Shows the types of entry Index (none for -1).
  void ShowEntry(int Index);
  // Moves the selected types (ToInclude: from "Never" to "only these").
  void MoveSelected(bool ToInclude);
  void MoveAll(bool ToInclude);
  QTreeView* IncludeView() const { return lvInclude; }
  QTreeView* ExcludeView() const { return lvExclude; }

signals:
  // The user changed the entry's types or their mode.
  void Changed();

private:
  TExtensionList* Entry() const;
  // Selects in each view: a type by its list position, or (negative v) the
  // row -v - 1; nothing for no value.
  void Refill(std::optional<int> SelectInclude, std::optional<int> SelectExclude);
  void SelectRow(QTreeView* View, QSortFilterProxyModel* Proxy, int ListIndex);

  TBackupTaskData& Task;
  int Current = -1;
  bool Showing = false;
  QRadioButton* rbOnly;
  QRadioButton* rbExcept;
  QTreeView* lvInclude;
  QTreeView* lvExclude;
  TTypeListModel* IncludeModel;
  TTypeListModel* ExcludeModel;
  QSortFilterProxyModel* IncludeProxy;
  QSortFilterProxyModel* ExcludeProxy;
  QPushButton* AnBtn;
  QPushButton* AusBtn;
  QPushButton* AlleAnBtn;
  QPushButton* AlleAusBtn;
};
