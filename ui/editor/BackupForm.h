#pragma once
// The backup editor: one task at a time, its file commands (new, open,
// recent tasks, save, save as, import, export, reset count), the
// destination panel and the pages. Saving checks the task first and shows
// what is wrong where the user can mend it; the file is written under the
// task's lock, keeping what a run wrote meanwhile (tasks/backup/TaskFileSave).
#include <QPointer>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/HistoryList.h"
#include "tasks/backup/TaskFileSave.h"
#include "tasks/backup/TaskValidation.h"
#include "ui/common/ZvDialog.h"
#include "ui/editor/OffThread.h"

class QLabel;
class QMenu;
class QPushButton;
class QTabWidget;
class QTimer;
class QToolButton;
class TDestinationPanel;
class TMethodPage;
class TOptionsPage;
class TSourcesPage;
struct TBackupShortcut;
struct TBackupTask;
class QContextMenuEvent;


class TBackupForm : public TZvDialog {
  Q_OBJECT
  Q_DISABLE_COPY_MOVE(TBackupForm)
public:
  // The pages of pcMain, in order.
  enum TPage : std::uint8_t { pgDirs, pgSettings, pgOptions };

  explicit TBackupForm(QWidget* Parent = nullptr);
  ~TBackupForm() override;

  // Sets the editor up for TaskName (a new task when empty or missing)
  // without showing it.
  bool Prepare(const std::string& TaskName, int Page = pgDirs);
  // The main window's entries: the editor shown modally on a task file, or
  // on a new task. Both return the current task file when it exists
  // afterwards, else empty.
  std::string EditBackupTask(const std::string& TaskName, int Page = pgDirs);
  std::string NewBackupTask();
  // What the new-task wizard needs of the main window's automatic-backup
  // slots; without them the wizard offers no automatic start.
  struct TAutoTaskLinks {
    std::function<int()> GetFreeAutoTask;
    std::function<void(const TBackupTask& Task)> SetAutoTask;
    // The slots in use for a desktop shortcut: "n: name" items, each
    // quoted, joined by ",".
    std::function<std::string()> AutoTaskList;
    // "Time schedule": the first slot that runs a task file (-1 none), a
    // new slot for it (after a question at At unless NoQuestion), and the
    // main window's page of the slots at a slot.
    std::function<int(const std::string& TaskFile)> AutoTaskIndexOf;
    std::function<bool(TPoint At, const std::string& TaskFile, bool NoQuestion)> AddSchedule;
    std::function<void(int Slot)> ShowAutoBackups;
    // "systemd timers": a scheduled task for the task files (comma list);
    // empty while the system's task scheduler cannot be used.
    std::function<bool(const std::string& TaskFiles)> NewScheduledTask;
    // "Save as": the slots (from 0) that run a task file, and those slots
    // pointed to another file.
    std::function<std::vector<int>(const std::string& TaskFile)> AutoTaskSlotsOf;
    std::function<void(const std::vector<int>& Slots, const std::string& NewFile)> ReplaceAutoTask;
    // "Start backup": the task file run as the main window's start runs
    // it, its questions at At (Simulate: a run that writes nothing); false
    // when it did not start.
    std::function<bool(const std::string& TaskFile, TPoint At, bool Simulate)> StartBackup;
  };
  void SetAutoTaskLinks(TAutoTaskLinks Links);
  // "New" with the program setting UseWizard: the wizard's task built and
  // saved at once (BackupFormWizard.cpp). The wizard's result.
  TModalResult NewTaskFromWizard();
  // A save succeeded since the editor was shown.
  bool Saved() const { return FSaved; }

  // ---- The file commands ----
  void NewTaskItemClick();
  void OpenTaskItemClick();
  // "New for Thunderbird ...": a task for a mail-client profile, written
  // from the folders and the name chosen (NewTbTask), then opened.
  void TbTaskItemClick();
  bool NewTbTask(std::string& TaskName);
  bool SaveTaskItemClick();
  // AskFixedPwd: the question about a fixed password comes first (not for
  // a task saved for the first time through "Save").
  bool SaveTaskAsItemClick(bool AskFixedPwd = true);
  void ResetCountItemClick();
  void ImportItemClick();
  void ExportItemClick();
  void LoadFromListClick(const std::string& FileName);
  // "Start backup": the checks with the question before a start, the task
  // saved when it is not in its file as shown, then the main window's run.
  void StartBtnClick() { StartDirectBackup(false); }
  // "Simulate backup ...": the same start for a run that only logs what it
  // would copy.
  void SimBackupClick() { StartDirectBackup(true); }
  void StartDirectBackup(bool Simulate);
  // "Verify backup ...", the desktop shortcut of the current task.
  void VerifyBackupClick();
  // "Show log" and the menu's "Show ...": with logging off for the task,
  // first the offer to switch it on; then the current log.
  void ShowLogClick();
  bool CreateShortcut();
  // "Time schedule" and "systemd timers" for the saved task.
  void TimeScheduleClick();
  void TaskSchedulerClick();
  // ---- The menus (EditorMenus.cpp) ----
  // "for several tasks ...": the tasks chosen in a file dialog, then
  // CreateMultiShortcut.
  void MultiShortcutClick();
  // A desktop shortcut that starts the tasks ATaskNames (quoted, blank
  // separated); a command line too long for a desktop entry goes into an
  // option file in the task folder.
  bool CreateMultiShortcut(const std::string& AName, const std::string& ADesc, const std::string& ATaskNames);
  // "Edit scheduled task": the scheduled-task wizard on this task.
  void EditScheduledTask();
  // "Set default window size".
  void SetDefaultSize();
  // The help topic of the page and control shown (F1).
  void ShowPageHelp();
  QMenu* MainMenu() const { return pmMain; }
  QMenu* NavigationMenu() const { return pmHelper; }
  QMenu* DestinationMenu() const { return pmDestination; }
  // Before "Save as": 0 retain, 1 edit, 2 clear the fixed password; negative
  // when the question was closed. 0 without a fixed password.
  int AskFixedPwdHandling();
  bool LoadTask(const std::string& FileName);
  // Saves under FileName as "Save as" does once the name is chosen.
  bool SaveAs(const std::string& FileName);
  bool Import(const std::string& FileName);
  // 0 go on, 1 go on with a new task that was not saved, 2 cancel.
  int QuerySaveChanges();
  // The checks before a save or a start, shown where they can be mended.
  bool ValidateTask(const std::string& AppendText);

  TBackupTaskData& Task() { return FTask; }
  const std::string& ActTaskName() const { return FActTaskName; }
  TEditStatus EditStatus() const { return FEditStatus; }
  const THistoryList& TaskList() const { return FTaskList; }
  TSourcesPage* SourcesPage() const { return FSources; }
  // Work still running off the window's thread.
  int Running() const;

  void reject() override;

protected:
  void Retranslate() override;
  void contextMenuEvent(QContextMenuEvent* Event) override;

private:
  void BuildWindow();
  void BuildShortcuts();
  void BuildMenus();
  void BuildNavigationMenu();
  void RetranslateMenus();
  void UpdateMenus();
  // Writes Shortcut as the desktop entry Shortcut.Name after asking before
  // an existing one is replaced; errors are shown.
  // An option file the shortcut refers to is written after that question.
  bool WriteDesktopShortcut(const TBackupShortcut& Shortcut, QWidget* Anchor, const std::string& OptionFile = {},
                            const std::string& OptionLines = {});
  void Changed();
  void RefreshPages();
  void UpdateTaskCaption();
  void SetEditStatus(TEditStatus Status);
  void UpdateScheduleButtons();
  // The task is in its file (a changed one after asking): the schedule
  // buttons work on that file.
  bool TaskSavedForSchedule();
  void ClearTask();
  bool SaveTask();
  bool WriteTask(const std::string& FileName);
  bool SelectSaveName(const std::string& Title, std::string& FileName);
  bool ApplyFixedPwdAnswer(int Answer);
  std::string TaskFolder() const;
  void AddRecent(const std::string& FileName);
  void RebuildRecentMenu();
  void ShowPage(TPage Page, QWidget* Focus);
  void CheckDestinationType();
  void CheckMethod();
  bool AnswerFinding(const TTaskFinding& Finding);
  // Shows the page and control that hold a value the task file could not
  // be read with.
  void ShowFileFinding(const TTaskFileFinding& Finding);
  TPoint MessagePos() const;
  void LoadSettings();
  void SaveSettings();

  TBackupTaskData FTask;
  TOpenedTaskFile FOpened;
  std::string FActTaskName;
  TEditStatus FEditStatus = esNew;
  TACaptionType FCaptType = ctNew;
  TFileSystem FTargetType = fsNotAvail;
  THistoryList FTaskList;
  bool FSaved = false;

  QLabel* lblTask = nullptr;
  QPushButton* btNew = nullptr;
  QPushButton* btOpen = nullptr;
  QPushButton* btRecent = nullptr;
  QPushButton* btSave = nullptr;
  QPushButton* btSaveAs = nullptr;
  QPushButton* btTask = nullptr;
  QPushButton* btVerify = nullptr;
  QPushButton* btSchedule = nullptr;
  QPushButton* btScheduler = nullptr;
  QPushButton* btShortcut = nullptr;
  QPushButton* btShowLog = nullptr;
  QPushButton* btClose = nullptr;
  QPushButton* btStart = nullptr;
  QToolButton* btMenu = nullptr;
  QMenu* FRecentMenu = nullptr;
  QMenu* pmMain = nullptr;
  QMenu* pmHelper = nullptr;
  QMenu* pmDestination = nullptr;
  QTabWidget* pcMain = nullptr;
  TDestinationPanel* FDestination = nullptr;
  TSourcesPage* FSources = nullptr;
  TMethodPage* FMethod = nullptr;
  TOptionsPage* FOptions = nullptr;
  QTimer* FTargetTimer = nullptr;
  TOffThread FWorker{this};
  TAutoTaskLinks FAutoLinks;
};

// The desktop shortcut of one backup task: the shortcut dialog (AutoTasks:
// the automatic backups it may start instead, as TAutoTaskLinks::AutoTaskList
// gives them), the question before an existing one is replaced (at At),
// the desktop entry. true when one was written.
bool CreateBackupShortcut(const std::string& TaskFile, const std::string& AutoTasks, TPoint At);
// Writes Shortcut on the desktop (and, when given, its option file first),
// asking at At before an existing shortcut of that name is replaced; errors
// are shown. True when written.
bool WriteShortcutFiles(const TBackupShortcut& Shortcut, TPoint At, const std::string& OptionFile = {},
                        const std::string& OptionLines = {});
