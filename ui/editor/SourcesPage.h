#pragma once
// The page "Directories to be backed up": the task's source entries in a
// list (a model over the task's entries), added from the folder picker, as
// single files, or dropped from a file manager; replaced, ordered, removed;
// with the totals of the included files.
#include <QAbstractListModel>
#include <QList>
#include <QUrl>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "core/MessageBox.h"
#include "ui/editor/EditorPage.h"
#include "ui/editor/OffThread.h"
#include "ui/transfer/CertQuestion.h"

class QFileSystemModel;
class QLabel;
class QLineEdit;
class QListView;
class QSplitter;
class QTreeView;
class QPushButton;
class QTabWidget;
class TFilesPanel;
class TSubDirPanel;
class TTypeListsPanel;
class TTypesPanel;

class TSourceListModel : public QAbstractListModel {
  Q_OBJECT
  Q_DISABLE_COPY_MOVE(TSourceListModel)
public:
  TSourceListModel(TBackupTaskData& ATask, QObject* Parent) : QAbstractListModel(Parent), Task(ATask) {}
  int rowCount(const QModelIndex& Parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& Index, int Role) const override;
  bool setData(const QModelIndex& Index, const QVariant& Value, int Role) override;
  Qt::ItemFlags flags(const QModelIndex& Index) const override;
  // An entry dragged away names its row.
  QStringList mimeTypes() const override;
  QMimeData* mimeData(const QModelIndexList& Indexes) const override;
  Qt::DropActions supportedDragActions() const override;
  void Reload() {
    beginResetModel();
    endResetModel();
  }
  void RowChanged(int Row) { emit dataChanged(index(Row), index(Row)); }
  // The width the list gives a line's text and how a text is measured
  // there: a path too long for it is shortened, never expanded.
  void SetFit(int Width, std::function<int(const std::string&)> Measure);
  void AllChanged();
  // What F11 says of a line.
  static QString TickText(const TExtensionList& Entry);

signals:
  void TickChanged();

private:
  // The page changes the rows and tells the views.
  friend class TSourcesPage;
  TBackupTaskData& Task;
  int FitWidth = 0;
  std::function<int(const std::string&)> TextWidth;
};

class TSourcesPage : public TEditorPage {
  Q_OBJECT
  Q_DISABLE_COPY_MOVE(TSourcesPage)
public:
  TSourcesPage(TBackupTaskData& Task, QWidget* Parent);
  ~TSourcesPage() override;

  // A new task or one just read: the list anew, and the sources' folders
  // checked off the window's thread.
  void Reload();
  void SelectEntry(int Index);
  int CurrentEntry() const;
  QWidget* SourceList() const;
  QWidget* AddButton() const;
  // Work still running off the window's thread (tests wait for it).
  int Running() const { return Worker.Running(); }

  // Adds a folder, or the files Names of folder Path as one entry; Added
  // runs once the entry is in the list.
  void AddDirectory(const std::string& Path, const std::vector<std::string>& Names = {},
                    std::function<void()> Added = {});
  void AddFolderFromPicker();
  void AddFilesFromDialog();
  void ReplaceCurrent();
  // Lets the user give entry Index another folder (placeholders allowed);
  // Title is the hint of the dialog, empty for "Replacement for <path>".
  void ReplaceDirectory(int Index, const std::string& Title);
  void MoveCurrent(int Delta);
  // Asks first; where the method keeps a folder per source, the question
  // offers to delete the source's copies at the destination too.
  void RemoveCurrent();
  // The source list's menu: previews of the current entry, replacing and
  // removing entries whose folder is gone, sorting, a rescan.
  void ShowSourceMenu(const QPoint& At);
  // "Replace directories no longer available ...": the one such entry, or
  // those chosen from a list of them.
  void ReplaceMissing();
  // "Remove all directories no longer available".
  void RemoveMissing();
  // "Sort alphabetically": the list sorted by folder, and kept so for new
  // entries until the user orders it himself. The task file keeps the
  // list's order.
  void SetSortDirs(bool On);
  bool SortedDirs() const { return SortDirs; }
  TTypesPanel* Types() const { return FTypes; }
  TTypeListsPanel* TypeLists() const { return FTypeLists; }
  TSubDirPanel* SubDirs() const { return FSubDirs; }
  TFilesPanel* Files() const { return FFiles; }
  // The pages below the list: "Subdirectories", "Files", "Types".
  enum TSelectionPage : std::uint8_t { spSubDirs, spFiles, spTypes };
  void ShowSelectionPage(TSelectionPage Page);
  // Counts entry Index again off the window's thread, unless its source
  // holds so many files that every change would wait for a long scan.
  void RescanEntry(int Index, bool Force = false);
  // Counts the entry shown when it is ticked, its folder is there and it is
  // marked to be counted (a task written without counts, a change to a large
  // source), or always with Always.
  void CountShownEntry(bool Always);
  // The entries' selection pages again (the task's link options changed).
  void RebuildSubDirTree();
  // "Update view": the current entry counted again with its folder tree
  // rebuilt, then every entry's folder looked at; the current entry stays.
  void UpdateView();
  // The folder tree's "Update" (F6): the selected folder read again and
  // scrolled to.
  void UpdateFolderTree();
  // The folder tools' own menu ("Add to task", "Update").
  void ShowFolderTreeMenu(const QPoint& At);
  void DropUrls(const QList<QUrl>& Urls);
  // The folder tools beside the list: the folders chosen in the tree, or
  // the folder text (placeholders allowed), become entries.
  void AddFromTree();
  QTreeView* FolderTree() const { return ShellTreeView; }
  // The share of the folder tools in the page's width and of the selection
  // pages in its height, in thousandths; -1 before the page is laid out.
  int PanelWidthShare() const;
  int SelectionsShare() const;
  void SetPanelShares(int WidthShare, int SelectionsHeight);

signals:
  // A question or message of the checks belongs at this group.
  void MessagePlace(TPoint& Pos);
  // The user asked for a preview (TEntryPreview) of the entry.
  void PreviewRequested(int Entry, int Kind);

protected:
  void Show(const TOptionStates& States) override;
  bool eventFilter(QObject* Watched, QEvent* Event) override;
  void showEvent(QShowEvent* Event) override;

private:
  void Insert(TExtensionList Entry);
  // Every entry's folder looked at off the window's thread; First: the
  // first entry becomes current afterwards (a task just read).
  void CheckAvailability(bool First);
  // The folder tree's model, made anew by UpdateFolderTree.
  void SetFolderModel();
  void FitSourceTexts();
  void UpdateFolderHint();
  void ShowCounts();
  void UpdateButtons();
  void RemoveEntry(int Index);
  // The FTP passwords the task does not store, asked for this deletion only;
  // false when the user cancels.
  bool AskFtpPasswords(TFtpParams& FtpPar);
  // The selection pages on the current entry (after any change of the list:
  // they hold the entry itself).
  void ShowSelection();
  void SelectionEntryChanged(bool Rescan);
  void EditNameFilter();
  void BuildDirTools();
  std::vector<std::string> TreeSelection() const;
  void TreeSelectionChanged();
  // The tree shows the current entry's folder.
  void SyncShellTree();
  void ApplyPanelShares();

  TSourceListModel* Model;
  QListView* SelectedDirBox;
  QPushButton* btFolder;
  QPushButton* btAddFile;
  QPushButton* btReplace;
  QPushButton* btUp;
  QPushButton* btDown;
  QPushButton* RemBtn;
  QLabel* lblSum;
  QSplitter* spRight = nullptr;
  QSplitter* spSelections = nullptr;
  QWidget* pnDirTools = nullptr;
  QFileSystemModel* FolderModel = nullptr;
  QTreeView* ShellTreeView = nullptr;
  QLineEdit* edFolder = nullptr;
  QPushButton* AddBtn = nullptr;
  QPushButton* PhPathBtn = nullptr;
  QPushButton* btUpdateView = nullptr;
  // Start and length of the folder text's selection when it lost the focus.
  std::pair<int, int> FolderSelection{-1, 0};
  // Stored proportions waiting for the page's first show (-1: designed).
  int PendingWidth = -1;
  int PendingHeight = -1;
  bool SharesShown = false;
  QTabWidget* pcSelection;
  TSubDirPanel* FSubDirs;
  TFilesPanel* FFiles;
  TTypesPanel* FTypes;
  TTypeListsPanel* FTypeLists;
  std::string LastFolder;
  bool SortDirs = false;
  int Generation = 0;
  // The list whose folders have been looked at (a Generation): before that
  // an entry shown is not counted, as its folder may not be there.
  int LookedGeneration = -1;
  // The count of an entry asked for last, by its source.
  std::map<std::string, int> ScanRound;
  TOffThread Worker{this};
  TCertQuestion FCertQuestion{this};
};
