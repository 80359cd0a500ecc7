#pragma once
// What a start of the main program is for once start-up is through: run the
// task files or automatic slots named on the command line (one after the
// other, or as parallel child instances), check the automatic backups of the
// day, run the timed slots while the program waits, and end the session or
// the machine afterwards. Everything here works without a window; the window
// adds only the starts that need one (editing, the start dialog, the log
// viewer).
//
// The end action is decided in two places: from the result of a task-file
// run (the run offers the action chosen on the command line, and its end
// state hands it back), and once more at the end of the program for an action
// that the command line asked for directly. Both obey "-noaction" and the
// error mask of "-erractions:", so a failed run never shuts the machine down
// when the user said it should not.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/logic/AutoBackups.h"
#include "app/logic/AutoUpdateCheck.h"
#include "app/logic/CommandLine.h"
#include "app/logic/ParallelRuns.h"
#include "app/logic/ProgramSettings.h"
#include "app/logic/ResumeWatch.h"
#include "app/logic/RunTray.h"
#include "tasks/backup/run/BackupRun.h"

// Entries of the system log.
inline constexpr uint32_t kEventCommandLineRun = 0x4000000A;  // the task list
inline constexpr uint32_t kEventAutoStart = 0x4000000B;
inline constexpr uint32_t kEventShutdownFailed = 0xC0000012;  // the system error text
inline constexpr uint32_t kEventSuspendFailed = 0xC0000013;   // the system error text

// Pause of the schedule timer while the program waits for timed slots.
inline constexpr int kScheduleTickMs = 10000;
// How long an automatic start that ends waits for its update check.
inline constexpr int kUpdateCheckWaitMs = 10000;
// With an icon in the notification area: the pause before the balloon that
// follows the runs of an automatic start, and how long the icon stays with
// that balloon before an automatic start ends.
inline constexpr int kLateBalloonMs = 2000;
inline constexpr int kTrayEndMs = 5000;

// ---- Rules ----------------------------------------------------------------------

// The end action a task-file run offers: 0 none, 1 shut down, 2 log off,
// 3 standby, 4 hibernate.
int EndActionCode(bool AllowAction, bool DownTask, TDownMode LogOffMode,
                  TSuspendMode SuspendMode);

// Whether the error mask of "-erractions:" lets the end action follow a run
// that left ExitCode. A cancelled run (5) never suppresses it.
bool AllowEndAction(int NoActionOnError, int ExitCode);

// The run engine's options for one job, from what the command line asked.
TRunOptions MakeRunOptions(const TRunSettings& Cmd, const TBackupJob& Job, int BuAction);

// Index of the last slot (counted from the end of the list) that starts at
// every logon; -1 when none does. Its run offers an end action.
int LastLogonSlotIndex(const std::vector<TAutoTask>& Slots);

// Whether this start needs the main window: editing, the log viewer, or an
// interactive start that does not begin a backup by itself.
bool StartNeedsWindow(const TRunSettings& Cmd, int StartFlags);

// The automatic deletion of old logs at start: the "*.log" files directly in
// LogDir older than the period of Selection before Now. It never asks, and it
// leaves alone a log folder that the command line named (that may be any
// folder of the user's) and a selection without a period (a fixed date or a
// count below 1 would take every log). The number of files deleted; -1 when
// the automatic deletion does not apply.
int DeleteOldLogsAutomatically(const TDateSelection& Selection, const std::string& LogDir,
                               bool LogDirFromCommandLine, TDateTime Now);

// How a waiting automatic start hands over to the main window: Wanted tells
// that a further start (or the icon's "Zembra") asked for it, Ask asks for
// it from within. Both empty where nobody can.
struct TWindowHandover {
  std::function<bool()> Wanted;
  std::function<void()> Ask;
};

// ---- The run control ----------------------------------------------------------------

class TRunControl {
public:
  // Cmd: the parsed command line; Settings: loaded; Host: what every run
  // shows its progress and questions through. All three outlive this.
  TRunControl(const TRunSettings& Cmd, TProgramSettings& Settings, IRunHost& Host,
              int StartFlags = 0);
  TRunControl(const TRunControl&) = delete;
  TRunControl& operator=(const TRunControl&) = delete;

  // ---- Seams; the defaults do the real thing ----
  // One backup run (default: the run engine through Host).
  TBackupJobRunner RunJob;
  // Starts a child instance of "-parallel" (default: StartChildProcess).
  TChildStarter ChildStarter;
  // The program that child instances run (default: this process's file).
  std::string ProgramFile;
  // An entry of the system log (default: syslog when it takes entries).
  std::function<void(uint16_t EventType, uint32_t EventId, const std::vector<std::string>& Strings)>
      WriteEvent;
  // Waits Seconds before the runs ("-delay:", the start delay of "-auto").
  // Default: ends early on a stop signal and leaves it in StopSignal.
  std::function<void(int Seconds)> Sleep;
  // While the program waits for timed slots: waits up to TimeoutMs for
  // SIGINT, SIGTERM or SIGHUP; 0 when none came, else the signal. Default:
  // the process's own signals (WaitStopSignal).
  std::function<int(int TimeoutMs)> WaitForStop;
  // While waiting with logoff slots: hold logind's shutdown delay and turn
  // its shutdown announcement into SIGTERM (systemd-inhibit, gdbus monitor).
  bool WatchShutdown = true;
  // Interactive sessions besides this process (default: the system's).
  std::function<int()> LogonSessionCount;
  // The clocks that tell the waiting program that the machine slept
  // (default: the system's).
  std::shared_ptr<IWakeClock> WakeClock;
  // Closes the backup editor when it is open (a window sets it).
  std::function<void()> CloseEditor;
  // Whether a further start asked this running instance for the main
  // window (a task handed over, "Control Panel"): an automatic start that
  // waits for timed slots then leaves its wait, and its caller opens the
  // window, which takes over the slots. Empty: nobody can ask.
  std::function<bool()> WindowWanted;
  // Asks for the main window as a further start would (the icon's
  // "Zembra"); WindowWanted then answers true. Empty: the entry is off.
  std::function<void()> AskWindow;
  // The icon in the notification area and its balloons; none where nobody
  // could see them (no display, a quiet run, a run the main window shows
  // in its own icon).
  IRunTray* Tray = nullptr;

  // The weekly update check of automatic starts; its result reaches the
  // waiting program through the stop-signal wait.
  TAutoUpdateCheck Updates;

  // The automatic slots, taken from the settings and handed back after every
  // pass.
  TAutoBackups Auto;

  // ---- State of the end ----
  bool DownTask = false;  // perform LogOffMode when the program ends
  TDownMode LogOffMode = dmNone;
  TSuspendMode SuspendMode = smNone;
  bool AllowAction = true;  // end actions for task-file runs
  int BuAction = 0;         // end action offered to the runs

  // Runs what the start asks for and performs the end action; the process's
  // exit code. Starts that need the main window run nothing here and return
  // 0 (StartNeedsWindow tells them apart).
  int Execute();

  // The end action from a run's result.
  void SetEndAction(TBuResult Result);
  void ExecuteShutdown();
  void ExecuteSuspend();
  // The logoff slots, and the failure they leave, stored at once.
  TBuResult RunLogoffBackups(TThreadPriority Priority, TInteraction Interaction);
  // One pass of the schedule timer over the timed slots.
  void ScheduleTick();
  // Performs a pending end action; the program's exit code.
  int EndProgram();

  // ---- Commands the user gives from the menus ----
  // An end action the user chose is carried out even when the command line
  // said "-noaction" or the error mask would hold it back: those speak for
  // the runs of the command line, not for a later click. The commands that
  // end the program only prepare it: the program then ends, and EndProgram
  // carries the action out.
  //
  // The end action chosen with a manual run: 1 shut down, 2 log off (both
  // DoEndProg), 3 standby, 4 hibernate (at once); anything else nothing.
  // true when the program is to end.
  bool PerformAction(int Result);
  // The settings saved, the logoff slots run, then the end with Mode.
  void DoEndProg(TDownMode Mode);
  // Standby or hibernation at once.
  void DoStandby();
  void DoHibernate();
  // The end with Mode and no backups; PowerOffNow and LogOffNow are the
  // tray's names for dmPowerOff and dmLogOff.
  void EndNow(TDownMode Mode);
  void PowerOffNow();
  void LogOffNow();
  // The settings saved and the logoff slots run with Mode as the end to
  // come. true when they did not fail: the program is to end then.
  bool BackupAndEnd(TDownMode Mode);
  // The settings saved, the logoff slots run, then the suspend Mode. true
  // when the slots did not fail.
  bool BackupAndSuspend(TSuspendMode Mode);
  // An entry of the tray's "Start backups" menu: Tag 0 the slots started by
  // request, 1-16 one slot; Answer the start question's (1 backup, 6 then
  // standby, 7 then hibernate, 2 cancel). false when nothing ran.
  bool StartFromTaskMenu(int Tag, int Answer);

private:
  int RunCommandLineTasks();
  int RunToolTaskFiles();
  int RunParallel(const std::string& List);
  int RunAutomaticStart();
  int RunInteractiveStart();
  void OfferCatchUp(const std::string& Task, TDateTime StartTime);
  void StayInBackground();
  void FinishUpdateCheck();
  std::function<int(int)> StopWait() const;
  void PrepareUserEnd(TDownMode Mode);
  TBuResult RunPass(const std::string& List, int RunMode, TInteraction Interaction,
                    TThreadPriority Priority);
  TBackupJobOutcome RunEngineJob(const TBackupJob& Job);
  void Event(uint16_t EventType, uint32_t EventId, const std::vector<std::string>& Strings);
  void TakeSlotsBack();
  // The commands the icon's menu queued; true when the wait is to end.
  bool RunTrayRequests();
  void QueueTrayRequest(const TTrayRequest& Request);
  std::string TrayClickInfo() const;
  void ShowTray(const std::string& Balloon);
  bool ShowsBalloons() const;
  int LateBalloon(const std::string& Text);

  const TRunSettings& Cmd;
  TProgramSettings& Settings;
  IRunHost& Host;
  int StartFlags;
  // The mode the command line gave when the runs began: a shutdown chosen
  // by a run stays an idle-off then.
  bool WasIdleOff = false;
  // A run was cancelled with every task after it (Ctrl+C, SIGTERM).
  bool CancelledAll = false;
  // The stop signal that ended the start delay; 0 when none did.
  int StopSignal = 0;
  // Runs begun by the passes so far.
  int JobsStarted = 0;
  // The pending end action is the user's own choice from a menu.
  bool UserChoseEnd = false;
  std::mutex TrayLock;  // guards TrayRequests
  std::vector<TTrayRequest> TrayRequests;
};
