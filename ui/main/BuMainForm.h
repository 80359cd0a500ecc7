#pragma once
// The main window ("Zembra - Control Panel"): the bar of pages on the left
// ("Data backups", "Backup schedules", the scheduler's page, "Tools"), the
// main menu and the utilities menu, the check box "Keep running in
// background", the status bar, and the icon in the notification area. It
// takes the task files that further starts hand over, and closes, hides
// into the notification area or first stops a run, as the user chooses.
#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QMainWindow>
#include <QPointer>
#include <array>
#include <memory>
#include <string>
#include <vector>

#include "app/logic/AutoBackups.h"
#include "app/logic/MenuCommands.h"
#include "core/MessageBox.h"
#include "app/logic/SingleInstance.h"
#include "app/logic/ToolTaskInfo.h"
#include "ui/main/LogView.h"
#include "ui/main/ToolDialogs.h"

class QMenu;
class QTimer;
class QStackedWidget;
class QToolButton;
class TBackupTaskPage;
class TLanguageMenu;
class TSchedulesPage;
class TSchedTasksPage;
class TWinTaskScheduler;
class TToolsPage;
class TBackupTaskStarter;
class TFormPlace;
class TMainTray;
class TProgramSettings;
class TWindowRun;
class TLogoffRun;

class TBuMainForm : public QMainWindow {
  Q_OBJECT
  Q_DISABLE_COPY_MOVE(TBuMainForm)
public:
  // Scheduler: the program's connection to the task scheduler; nullptr
  // when no user manager answered (the scheduler's page cannot be opened).
  TBuMainForm(TProgramSettings& Settings, QWidget* Parent = nullptr, TWinTaskScheduler* Scheduler = nullptr);
  ~TBuMainForm() override;

  // The pages of pcMain, in order.
  enum TMainPage : int { mpBackup = 0, mpAuto = 1, mpScheduler = 2, mpTools = 3 };
  // The window's designed size at 96 dpi.
  static constexpr int kDefWidth = 900;
  static constexpr int kDefHeight = 600;

  TBackupTaskPage* BackupPage() const { return page_; }
  TSchedulesPage* SchedulesPage() const { return schedules_; }
  // The page of the system scheduler's tasks; the scheduled-task wizard is
  // connected to it with SetWizard (docs/main-window-pages.md).
  TSchedTasksPage* SchedTasksPage() const { return sched_; }
  TToolsPage* ToolsPage() const { return tools_; }
  TAutoBackups& Auto() { return auto_; }
  // The dialogs behind the tools page (DefaultToolDialogs until the
  // restore, verify and cleanup dialogs are part of the program).
  TToolDialogs& ToolDialogs() { return toolDialogs_; }
  TMainTray* Tray() const { return tray_; }
  TLogView& Logs() { return logs_; }
  TWindowRun* Run() const { return run_; }
  // The program that runs the backups started here (this program's file
  // unless a test puts a stand-in there).
  void SetChildProgram(const std::string& File);

  // Shows the window (or brings it to the front) on the backups page.
  void ShowMainWindow();
  // A task file from a further start (OpenTaskFromInstance).
  void OpenTaskFromInstance(const TInstanceRequest& Request);
  // The exit code of the last run started from the window; 0 before one.
  int ExitCode() const { return exitCode_; }
  // Ends the program (the tray's "Quit program").
  void EndProgram();
  // The session ends: the backups set up for logoff run first (unless a
  // run of the window goes on), then the program ends.
  void SessionEnding();
  // Ends the program, and then the session or the machine by Mode (the
  // tray's "Shutdown" and "Log out" without backup); the start-up carries
  // the end out once the window is gone (PendingEnd).
  void EndProgramWith(TDownMode Mode);
  TDownMode PendingEnd() const { return pendingEnd_; }
  // Standby at once; a refused one is reported.
  void StandbyNow();
  // The tray's "with backup": the backups set up for logoff run off the
  // window's thread, then the program ends with Mode (or the machine
  // suspends with Suspend, whatever the backups left). A failed backup
  // keeps the session, so the user finds out.
  void BackupThenEnd(TDownMode Mode, TSuspendMode Suspend = smNone);
  // The backups for logoff of the tray's "with backup" are running.
  TLogoffRun* LogoffRun() const { return logoff_; }
  // The timed slots due at a check of the schedule timer are running.
  TLogoffRun* TimedRun() const { return timed_; }
  // One check of the schedule timer, which runs every ten seconds for as
  // long as the program lives, the window shown or hidden: the timed slots
  // that are due run with the runner of a waiting automatic start. Nothing
  // starts while another backup of the window runs; the slot is then still
  // due at a later check.
  void ScheduleTick();
  // Starts the schedule timer: only the window that stays does, never the
  // window of a start that only edits or runs one task beside the running
  // program (the slots would run twice).
  void StartSchedules();
  // Starts the slots of a tray menu entry after asking.
  void StartSlots(int Tag, const std::string& TaskName);
  // "-disable": the autostart entry is left as it is.
  void SetNoAutoMenu(bool NoAutoMenu) { noAutoMenu_ = NoAutoMenu; }
  // Writes or removes the autostart entry as the automatic backups and
  // "Keep running in background" ask (the window closing, "Reset program").
  void UpdateAutostart();

  // Page switching: every page command goes through ShowMainPage, which
  // lets the schedules page store its pending edits when it is left.
  void ShowMainPage(TMainPage Page);
  TMainPage CurrentPage() const;
  void ShowBackupsPage();
  // "Backup schedules" at slot Index (below 0 counts as 0).
  void ShowAutoBackups(int Index);
  // The scheduler's page (only when the scheduler can be used); Index: the
  // folder index of the task to select (below 0: the one selected).
  void ShowSchedulerPage(int Index = -1);
  // A new automatic-backup slot for Task, after the question "Add new
  // schedule for this backup?" at At unless NoQuestion; the page of the
  // slots then shows it. false when none was given (no free slot).
  bool AddSchedule(TPoint At, const std::string& Task, bool NoQuestion);
  // "Edit time schedule" of the backups page: slot Index takes Task and
  // the page of the slots shows it.
  void EditSchedule(int Index, const std::string& Task);
  // A scheduled task for TaskFiles (comma list) through the wizard; true
  // when one was registered.
  bool NewScheduledTask(const std::string& TaskFiles);
  // A scheduled task of Kind for a restore, verify or cleanup task file.
  void ScheduleToolTask(TToolKind Kind, const std::string& TaskFile);
  // "Tools" at panel Index (below 0: the panel shown).
  void ShowToolsPage(int Index);
  // Opens a restore, verify or cleanup file for editing and shows its
  // panel (a missing one is reported). The panel's number, 4 for none.
  int EditToolFile(const std::string& File);
  // The caption and tag of the help menu's first entry.
  void SetHelpContext(const QString& Caption, int Tag);
  // The log the menu's "Selected task" entries work on.
  std::string CurrentTaskLogName() const;
  // The box with the program's version and copyright.
  void ShowVersionInfo();
  // The status bar's printer panel, again after the preferences changed.
  void ShowPrinter();
  // Starts Name, a program beside this one (else in the install prefix) or
  // an absolute path, with Options as its arguments; a missing program is
  // reported below "Keep running in background".
  void StartProgram(const std::string& Name, const std::vector<std::string>& Options);
  // Where StartProgram looks for the suite's programs and what starts them
  // (tests: a folder of stand-ins and a recorder).
  void SetProgramStart(std::vector<std::string> Folders, TProgramStart Start);

protected:
  // Alt+Numpad 1 .. 6 in any control of the window: the slots 11 to 16.
  bool eventFilter(QObject* Watched, QEvent* Event) override;
  void closeEvent(QCloseEvent* Event) override;
  void showEvent(QShowEvent* Event) override;
  void changeEvent(QEvent* Event) override;

private:
  void BuildPages(QWidget* Central);
  void BuildMenus();
  void BuildActionsMenu();
  void BuildLogsMenu();
  void BuildSettingsMenus();
  void BuildHelpMenu();
  void BuildUtilitiesMenu();
  // Hands the backup editor's menus what they reach of this window.
  void LinkEditorMenus();
  QList<QAction*> FixedUtilityEntries() const;
  void BuildKeys();
  void UpdateQuitCaptions();
  void SlotsChanged();
  void RunSlot(int SlotNumber);
  std::string EditTask(const std::string& TaskFile, int Page);
  std::string SelectBackupTaskFiles();
  void DeleteTaskFiles();
  void ExportTasks();
  void ImportTasks();
  void DeleteLogFile(const std::string& File, const std::string& Question);
  void DeleteOldLogFiles();
  void ShowProtocolLog(const std::string& FileName, int CodePage);
  void StartCompanion(const std::string& Name, const std::vector<std::string>& Options);
  TPoint InfoCorner() const;
  void BuildStatusBar();
  void Retranslate();
  void StoreSettings();
  // The task lists of the pages and their shown tasks into the settings,
  // and those written (after every change of a list).
  void CollectTaskLists();
  void SaveTaskLists();
  void RunStarted(const QString& TaskFile);
  void RunEnded(int ExitCode);
  void TrayClicked();
  bool TrayContextClicked();
  void LogoffPassEnded(bool Ok);
  void TimedPassEnded();
  void OpenPendingRequests();
  // Something runs: a backup, the backups for logoff, or the timed slots.
  bool Busy() const;

  TProgramSettings& settings_;
  TAutoBackups auto_;
  TLogView logs_;
  std::unique_ptr<TBackupTaskStarter> starter_;
  std::unique_ptr<TFormPlace> place_;
  TWindowRun* run_;
  TLogoffRun* logoff_;
  TDownMode logoffEnd_ = dmNone;  // what follows the running backups for logoff
  TLogoffRun* timed_;
  QTimer* tmSchedule_;
  std::vector<TAutoTask> timedBefore_;  // the slots as the running timed pass got them
  TToolDialogs toolDialogs_;
  TBackupTaskPage* page_;
  TSchedulesPage* schedules_ = nullptr;
  TSchedTasksPage* sched_ = nullptr;
  TWinTaskScheduler* scheduler_ = nullptr;
  TToolsPage* tools_ = nullptr;
  QStackedWidget* pcMain = nullptr;
  QLabel* pnTitle = nullptr;
  std::array<QToolButton*, 4> pageButtons_{};
  QToolButton* sbExit = nullptr;
  QToolButton* bbUtilities = nullptr;
  QMenu* pmUtilities = nullptr;
  std::vector<QAction*> appItems_;  // the user's programs in pmUtilities
  TMainTray* tray_;
  TLanguageMenu* languages_ = nullptr;
  QCheckBox* cbSysTray;
  QAction* itmClose = nullptr;
  QAction* itmHelpContext = nullptr;
  QLabel* laVersion;
  QLabel* laUser;
  QLabel* laPrinter = nullptr;
  std::string childProgram_;
  // Handed over while a run was going; taken up when it has ended.
  std::vector<TInstanceRequest> pendingRequests_;
  int exitCode_ = 0;
  // The control a run was started from, which takes the keyboard back when
  // the run (another program's window) ends.
  QPointer<QWidget> runStarter_;
  bool quitting_ = false;
  bool noAutoMenu_ = false;
  std::vector<std::string> programFolders_ = SuiteProgramFolders();
  TProgramStart programStart_;
  TDownMode pendingEnd_ = dmNone;
  bool placed_ = false;
  bool switching_ = false;  // the window checks a page button itself
};
