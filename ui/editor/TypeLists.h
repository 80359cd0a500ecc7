#pragma once
// The file types of the selected source entry: those backed up ("Back up
// only these file types") and those left out ("Never back up these file
// types"), moved between the two lists by the user. Each list is a model
// over the entry's type list, sorted by its view. Beside them the named
// type lists the user keeps in the settings file, to take an entry's types
// and give them to another.
#include <QAbstractTableModel>
#include <QGroupBox>
#include <functional>
#include <optional>
#include <string>

#include "tasks/backup/BackupTaskFile.h"
#include "tasks/backup/PredefinedTypeLists.h"

class QComboBox;
class QLabel;
class QListView;
class QPushButton;
class QRadioButton;
class QSortFilterProxyModel;
class QStringListModel;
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
  // "Apply a filter for file type selection": the entry's type filter in
  // the text filter dialog.
  void EditTypeFilter();
  QTreeView* IncludeView() const { return lvInclude; }
  QTreeView* ExcludeView() const { return lvExclude; }

signals:
  // The user changed the entry's types or their mode.
  void Changed();
  // The filter dialog closed; Ok: the entry's type filter changed, its
  // types must be counted again.
  void TypeFilterEdited(bool Ok);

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
  QPushButton* ExtFilterBtn;
};

// "Preconfigured file type lists": the lists of the settings file, the one
// chosen shown with its mode, and the commands that take, give, remove,
// load and save them. A change of the lists is written to the settings
// file at once; the task changes only through "Apply".
class TTypeListsPanel : public QGroupBox {
  Q_OBJECT
  Q_DISABLE_COPY_MOVE(TTypeListsPanel)
public:
  TTypeListsPanel(TBackupTaskData& ATask, QWidget* Parent);
  // The lists of the settings file (none for an empty name), the first one
  // shown; later changes go back to that file.
  void LoadLists(const std::string& SettingsFile);
  const TPredefinedTypeLists& Lists() const { return FLists; }
  // The entry the commands take types from and give them to (-1 none).
  void ShowEntry(int Index);
  // The chosen list (-1 none), and choosing one.
  int Selected() const;
  void SelectList(int Index);

  // The commands of the buttons.
  void NewList();
  void UpdateList();
  void RemoveList();
  void ApplyList();
  void LoadList();
  void SaveList();

signals:
  // Entry took the list's types; FilesBefore: the files its source held at
  // the last count (a large source is counted only when asked).
  void Applied(int Entry, int FilesBefore);

private:
  TExtensionList* Entry() const;
  // The chosen list's types and mode.
  void ShowList();
  void RefillCombo(int Select);
  void UpdateButtons();
  void StoreLists();
  // Asks for a name at Button; the list of that name takes the entry's
  // types.
  void StoreAs(QPushButton* Button);

  TBackupTaskData& Task;
  TPredefinedTypeLists FLists;
  std::string FSettingsFile;
  int Current = -1;
  QComboBox* FilterListe;
  QLabel* FilterTyp;
  QListView* TypenListe;
  QStringListModel* TypesModel;
  QPushButton* NeuFilterBtn;
  QPushButton* UpdateFilterBtn;
  QPushButton* UseFilter;
  QPushButton* DelFilter;
  QPushButton* LoadFilterBtn;
  QPushButton* SaveFilterBtn;
};
