#pragma once
// The page "Data backups" of the main window: the list "My backup tasks"
// with its commands on the left, the description of the selected task and
// the commands on it on the right. What the list holds and what a command
// does is the logic's (TTaskPageList, ReadBackupTaskInfo, DirectStart,
// TBackupTaskStarter); the page shows it and hands back the user's choices.
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStringListModel>
#include <QWidget>
#include <functional>
#include <memory>
#include <string>

#include "app/logic/BackupTaskInfo.h"
#include "app/logic/TaskPageList.h"
#include "core/MessageBox.h"

class TAutoBackups;
class TBackupTaskStarter;
class TLogView;
class TNetGetVolThread;
class TTaskListModel;
class TWindowRun;

class TBackupTaskPage : public QWidget {
  Q_OBJECT
  Q_DISABLE_COPY_MOVE(TBackupTaskPage)
public:
  struct TServices {
    TAutoBackups* Auto = nullptr;        // the automatic slots
    TBackupTaskStarter* Starter = nullptr;  // runs of several tasks
    TWindowRun* Run = nullptr;           // the run of one task
    TLogView* Logs = nullptr;
    std::string ProgramFile;             // what child instances run
    std::string IniFile;                 // the settings file they use
    // The main window's schedules; any may stay empty. AddSchedule: a new
    // slot for a task file (asking at At first); EditSchedule: the page of
    // the slots at Slot (0-based), which takes the shown task;
    // NewScheduledTask: a scheduled task for task files (comma list), true
    // when one was registered (empty while the scheduler cannot be used);
    // SchedIndex: the scheduled task that starts a task file (-1 none);
    // ShowSchedulerPage: the page of scheduled tasks at one of them.
    std::function<bool(TPoint At, const std::string& TaskFile, bool NoQuestion)> AddSchedule;
    std::function<void(int Slot)> EditSchedule;
    std::function<bool(const std::string& TaskFiles)> NewScheduledTask;
    std::function<int(const std::string& TaskFile)> SchedIndex;
    std::function<void(int Index)> ShowSchedulerPage;
    // The error button: shows the error log, and follows the cleared error
    // counter (the icon in the notification area, the settings).
    std::function<void()> ShowErrorLog;
    std::function<void()> ErrorsCleared;
  };

  TBackupTaskPage(TServices Services, QWidget* Parent = nullptr);
  ~TBackupTaskPage() override;

  // The entries as stored, and the task shown.
  void Load(const TTaskList& Items, const std::string& CurrentTask);
  TTaskList Items() const { return list_.Items(); }
  const std::string& CurrentTask() const { return info_.CurrentTask; }
  const TBackupTaskInfo& Info() const { return info_; }
  TTaskPageList& List() { return list_; }
  // The program that runs a started task (tests put a stand-in there).
  void SetChildProgram(const std::string& File) { services_.ProgramFile = File; }

  // SelectCurrentBackupTask: the shown task, else the first task entry.
  bool SelectCurrentBackupTask();
  // ShowBackupTaskInfo: fills the panel; true when the file was read.
  bool ShowBackupTaskInfo(const std::string& Name);
  // Puts File at the top of the list (AddBackupTask) and shows it.
  void AddBackupTask(const std::string& File);
  // A task file handed over by a further start: listed (at the top when it
  // was not) and shown.
  void ShowTaskFile(const std::string& File);

  // The commands.
  void NewTask();
  void OpenTasks();
  void InsertComment();
  void SortTasks();
  void MoveTasks(int Step);
  void RemoveTasks();
  void RemoveAllTasks();
  void EditCurrentTask(int Page);
  void StartBackup();
  void ShowTaskLog();
  void EditDescription();
  // The log settings of the shown task ("Edit log settings ...", a click
  // on the log text or Enter there), written into the task file on OK.
  // StartMode: the log mode the dialog starts from (below 0: the task's).
  void EditTaskLogSettings(int StartMode = -1);
  // A shown task that logs nothing: the question whether to change that,
  // and on Yes its log settings, starting from a short log.
  void OfferTaskLogging();
  // "Add time schedule", "Edit time schedule", "systemd timers" and
  // "Shortcut" on the shown task (the scheduler on the selected ones).
  void AddTimeSchedule();
  void EditTimeSchedule();
  void NewScheduledTask();
  void CreateShortcut();

  // A task file was read: it can be started, edited and its log shown.
  bool CanStart() const { return info_.CanStart(); }
  // The page is shown with no task entry to select: "New" when the task
  // folder holds no task file yet, else "Open".
  void BackupsPageShown();

  // The run of one task ended (the window's run object tells).
  void RunFinished();
  // TaskFile run as "Start backup" runs the shown task, its questions at
  // Pos (the editor's start); false when it did not start.
  bool StartTaskFile(const std::string& TaskFile, TPoint Pos, bool Simulate = false);
  // The error button shows while the program's error counter is above 0.
  void ShowErrorStatus();
  // The error button: the question whether to show the error log; either
  // answer clears the counter.
  void ErrorStatusClicked();

protected:
  // A double click on the description edits it.
  bool eventFilter(QObject* Watched, QEvent* Event) override;

signals:
  // A run from this page started or ended: the window shows it in its icon.
  void runStarted(const QString& TaskFile);
  void listChanged();

private:
  void BuildList();
  void BuildPanel();
  void WireCommands();
  void SyncSelectionToView();
  void SelectionFromView();
  void ShowFocused();
  void ClearPanel();
  void EnableButtons();
  void ShowStatusLine(const std::string& Text, int State);
  void StopFreeSpaceQuery();
  void StartDirect();
  std::vector<std::string> AskOpenFiles();
  TPoint At(QWidget* Control, int Corner) const;
  // What a double click or Enter on an entry does: edit its task or comment.
  void OpenEntry(const QModelIndex& Index);

  TServices services_;
  TTaskPageList list_;
  TBackupTaskInfo info_;
  std::unique_ptr<TNetGetVolThread> netVol_;
  bool syncing_ = false;

  TTaskListModel* model_;
  QListView* lbMyBackups;
  QLabel* laMyBackups;
  QPushButton* bbBuNew;
  QPushButton* bbBuOpen;
  QPushButton* bbComment;
  QPushButton* bbBuSort;
  QPushButton* bbBuUp;
  QPushButton* bbBuDown;
  QPushButton* bbBuRemove;
  QPushButton* bbBuRemAll;

  QLabel* laSelected;
  QLabel* laBackupName;
  QPlainTextEdit* meBackupDesc;
  QLabel* imgMode;
  QLabel* imgSec;
  QLabel* imgMail;
  QLabel* imgExec;
  QLabel* imgUser;
  QLabel* imgSched;
  QLabel* imgAuto;
  QLabel* laBuMethod;
  QLabel* laDest;
  QLineEdit* edBuDest;
  QLabel* pbInfo;
  QLabel* laBuSync;
  QLabel* paTaskLog;
  QLabel* laLastBuTime;
  QLabel* laTimeSched;
  QListView* lbTimeSched;
  QStringListModel* schedModel_;
  QPushButton* bbBuEdit;
  QPushButton* bbBuStart;
  QPushButton* bbBuViewLog;
  QPushButton* bbBuShortcut;
  QPushButton* bbBuScheduler;
  QPushButton* bbBuAddSchedule;
  QPushButton* bbBuEditSchedule;
  QPushButton* sbErrorStatus;
};
