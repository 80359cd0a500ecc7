#pragma once
// The page "Subdirectories" of the selection below the source list: the
// folders of the current entry as a tree with a tri-state box per folder
// (tagged, a tagged folder below, untagged), what the tags mean ("All except
// tagged" or "Tagged only"), and the task's folder patterns, which tag the
// matching folders whenever the entry is shown.
//
// The tree is a view of TSubDirTree (tasks/backup/DirFilters): the model
// decides every tag; a click on a box only asks it to toggle.
#include <QWidget>

#include "tasks/backup/BackupTaskFile.h"
#include "tasks/backup/DirFilters.h"

class QGroupBox;
class QListWidget;
class QPushButton;
class QRadioButton;
class QTreeWidget;
class QTreeWidgetItem;

class TSubDirPanel : public QWidget {
  Q_OBJECT
  Q_DISABLE_COPY_MOVE(TSubDirPanel)
public:
  TSubDirPanel(TBackupTaskData& ATask, QWidget* Parent);

  // Shows entry Index (-1: none). Must be called again whenever the task's
  // entry list changed, since the tree holds the entry itself.
  void ShowEntry(int Index);
  // Builds the tree of the shown entry again (the task's link option changed).
  void Rebuild();
  // Tags changed since the entry was shown or last counted.
  bool TagsChanged() const { return FTree.ExDirChanged; }
  void TagsCounted() { FTree.ExDirChanged = false; }

  QTreeWidget* TreeView() const { return DirTreeView; }
  QWidget* FilterList() const;
  // The node of the folder Path below the root, or null when not listed.
  QTreeWidgetItem* FindItem(const std::string& Path) const;
  // Toggles the tag of the node of Item, as a click on its box does.
  void ToggleItem(QTreeWidgetItem* Item);

  // "Apply", "Remove" and "Edit" of the folder patterns.
  void ApplyFilters();
  void RemoveFilters();
  void EditFilters();

signals:
  // The shown entry's tags, mode or patterns changed: its text and counts
  // are due. Rescan: it should be counted again now.
  void EntryChanged(bool Rescan);
  // The task's pattern list changed.
  void Changed();

protected:
  bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
  TExtensionList* Entry() const;
  void Refill();
  void AddChildItems(QTreeWidgetItem* Item, TSubDirNode& Node);
  void ShowStates(QTreeWidgetItem* Item);
  void ShowFilterList(const std::vector<int>& Selected);
  std::vector<std::string> ChosenPatterns() const;
  void ModeClicked(bool TaggedOnly);
  void EditPattern(int Row);

  TBackupTaskData& Task;
  TSubDirTree FTree;
  int Current = -1;
  bool Filling = false;
  QRadioButton* rbAllExcept;
  QRadioButton* rbTaggedOnly;
  QTreeWidget* DirTreeView;
  QGroupBox* gbDirFilters;
  QListWidget* DirFilterList;
  QPushButton* EditDirFilterBtn;
  QPushButton* ApplyDirFilterBtn;
  QPushButton* RemDirFilterBtn;
};
