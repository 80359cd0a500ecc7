#pragma once
// ZvRestore's one window: the directory page (selected files, a whole
// folder, the newest versions from a schedule) and the zip page (the
// entries of one archive or of the archives of a folder tree), the
// destination and overwrite rules below them, and the buttons of a run.
//
// The window only wires: what a restore does is TRestoreTool
// (programs/restore_tool/RestoreTool.h), run on a thread of its own; its
// questions come back here through the message box and prompter of core
// and the detail box, its running display through queued calls.
#include <QIcon>
#include <QList>
#include <QPoint>
#include <QString>
#include <QWidget>
#include <memory>
#include <string>
#include <thread>

#include "programs/restore_tool/RestoreTool.h"
#include "programs/restore_tool/RestoreToolSettings.h"

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QDateEdit;
class QGroupBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QSplitter;
class QStackedWidget;
class QTreeView;
class QTreeWidget;
class QTreeWidgetItem;
class QVBoxLayout;

namespace zvrestore {

class TFolderFilesModel;
class TShellTreeModel;

class TMainForm : public QWidget {
  Q_OBJECT
  Q_DISABLE_COPY_MOVE(TMainForm)
 public:
  // IniName: the settings file; Start: what the command line asked for.
  TMainForm(const std::string& IniName, const TRestoreStart& Start, QWidget* Parent = nullptr);
  ~TMainForm() override;

  // The zip page with the archive(s) of Name loaded (tests, screenshots).
  bool LoadZipArchives(const std::string& Name);
  bool ZipPage() const;
  void SetZipPage(bool Zip);
  void SetDirMode(int Mode);
  void SetTarget(const std::string& Dir);
  void SetFolder(const std::string& Dir);
  // The folder chosen in the tree (a folder inside an archive too).
  std::string Folder() const;
  // Starts the restore of the page (Restore button); WaitForRun waits until
  // it has ended (tests; only when the run asks nothing more).
  void StartRestore();
  void WaitForRun();
  bool Restoring() const { return FRestoring; }
  TRestoreTool& Tool() { return FTool; }
  // "Open selected file" for a backup file (directory page).
  void OpenFile(const std::string& Path);
  void RegisterFileTypes();
  void ShowLog();
  // The balloon of the zip list's row under the pointer; empty while none
  // is shown (tests).
  QString ZipBalloonText() const { return FBalloonText; }
  QPoint ZipBalloonPos() const { return FBalloonPos; }

 protected:
  bool eventFilter(QObject* Watched, class QEvent* Event) override;
  void closeEvent(class QCloseEvent* Event) override;
  void keyPressEvent(class QKeyEvent* Event) override;
  void showEvent(class QShowEvent* Event) override;

 private:
  class THost;
  void BuildDirectoryPage(QWidget* Page);
  void BuildZipPage(QWidget* Page);
  void BuildBottom(QVBoxLayout* Layout);
  void ApplySettings();
  void CollectOptions();
  void SaveSettings();
  void UpdateCaption();
  void ModeChanged();
  // The mode of the directory page opens zip archives as folders.
  bool ZipAsFolders() const;
  // Reloads the tree for the mode and goes to Dir (Force: from the top).
  void ShowFolder(const std::string& Dir, bool Force);
  void FolderChosen(const QModelIndex& Index);
  void FolderEdited();
  void ShowFiles(const QModelIndex& Index);
  void ChooseTarget();
  // The file dialog for an archive; true when one was chosen (and loaded).
  bool ChooseArchive();
  void PreviewDirectory();
  void PreviewSchedule();
  void EditFilter();
  void ShowFilterText();
  void FillZipTree();
  void ListZipFolder(QTreeWidgetItem* Node);
  void ZipItemChanged(QTreeWidgetItem* Item, int Column);
  void ZipNodeChanged(QTreeWidgetItem* Item, int Column);
  void SelectAllZip(bool Select);
  void UpdateNodeStates();
  void UpdateZipCount();
  void OpenZipEntry();
  void SetRowState(QTreeWidgetItem* Item);
  void ZipListMouseMove(const QPoint& Pos);
  void HideZipBalloon();
  void OpenSelectedFile();
  void RunFinished();
  // The start button says "Restore" again: the run has done its work (its
  // result shows), though it has not yet ended.
  void ShowRunDone();
  void PauseClicked();
  void ShowAbout();

  std::string FIniName, FLogName, FTempDir, FZvPath;
  // The folder whose files the file view lists.
  std::string FListedFolder;
  TRestoreToolSettings FSettings;
  TRestoreStart FStart;
  std::unique_ptr<THost> FHost;
  TRestoreTool FTool;
  std::thread FWorker;
  bool FRestoring = false;
  bool FPaused = false;
  bool FFilling = false;
  bool FSplitApplied = false;
  bool FCloseWhenDone = false;
  // Zip page: file counts in the tree (and every folder togglable), the
  // entry under the pointer and the balloon shown for it.
  bool FShowCounts = true;
  int FLastFileIndex = -1;
  QString FBalloonText;
  QPoint FBalloonPos;
  QList<QIcon> FStateImages;  // made when the first row is listed

  QStackedWidget* Pages;
  // Directory page.
  QComboBox* edFolder;
  QTreeView* ShellTree;
  TShellTreeModel* DirModel;
  TFolderFilesModel* FileModel;
  QRadioButton* rbFiles;
  QRadioButton* rbDirs;
  QRadioButton* rbSched;
  QStackedWidget* ModePages;
  QTreeView* FileView;
  QCheckBox* cbSubDirs;
  QCheckBox* cbEmptyDirs;
  QRadioButton* rbBakIgnore;
  QRadioButton* rbBakExclude;
  QRadioButton* rbBakInclude;
  QLineEdit* edtBakSuffix;
  QDateEdit* dtpBakDate;
  QLineEdit* edDFileFilter;
  QLineEdit* edSFileFilter;
  QDateEdit* dtpRest;
  QLineEdit* edDirFilter;
  QLineEdit* edDriveId;
  QWidget* pnUnpack;
  QGroupBox* gbBakCopies;
  QLabel* laUncompress;
  QCheckBox* GzUnPackCB;
  QCheckBox* ZipUnpackCB;
  QCheckBox* cbDecrypt;
  QCheckBox* cbCreationTime;
  QPushButton* btOpen;
  // Zip page.
  QRadioButton* rbZipFile;
  QRadioButton* rbZipDir;
  QComboBox* edZipArchive;
  QTreeWidget* tvFiles;
  QTreeWidget* lvFiles;
  QSplitter* VSplitter;
  QLabel* lbCount;
  QPushButton* btZipOpen;
  // Bottom.
  QComboBox* cbTarget;
  QRadioButton* rbOverwriteAll;
  QRadioButton* rbOverwriteNone;
  QRadioButton* rbOverwriteOlder;
  QCheckBox* cbProtected;
  QCheckBox* cbResArchive;
  QProgressBar* ProgressBar;
  QLabel* laFile;
  QLabel* laCount;
  QPushButton* btRestore;
  QPushButton* btPause;
  QPushButton* btSwitch;
};

// The program's window run: the application exists; returns the exit code.
int RunRestoreWindow(const TRestoreStart& Start);

}  // namespace zvrestore
