#include "app/logic/RunControl.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <string.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>
#include <system_error>
#include <thread>

#include "app/logic/SessionEnd.h"
#include "app/logic/ShutdownInhibit.h"
#include "app/logic/StartUp.h"
#include "app/logic/TrayTexts.h"
#include "core/DisplayTexts.h"
#include "core/ErrorTexts.h"
#include "core/FileScan.h"
#include "core/LogonSessions.h"
#include "core/MessageBox.h"
#include "core/Neighbours.h"
#include "core/PathUtils.h"
#include "core/ProgramInfo.h"
#include "core/SettingsLocations.h"
#include "core/StringUtils.h"
#include "core/Translate.h"
#include "core/WinApiUtils.h"
#include "platform/Power.h"
#include "platform/SysErrors.h"
#include "tasks/cleanup/CleanupRun.h"
#include "tasks/restore/RestoreRun.h"
#include "tasks/verify/VerifyRun.h"

namespace {

constexpr const char* kEventSource = "Zembra";
constexpr uint16_t kEventCategory = 1;

// Bits of the error mask, by exit code.
int ErrorMaskBit(int ExitCode) {
  switch (ExitCode) {
    case kExitTaskNotFound: return 1;
    case kExitDestUnavailable: return 2;
    case kExitSourceUnavailable: return 4;
    case kExitInvalidTask: return 8;
    case kExitErrors: return 16;
    default: return 0;
  }
}

std::string DialogTitle() { return ProgramVersionText(3); }

std::string CurrentProgramFile() {
  std::error_code Ec;
  const std::filesystem::path Exe = std::filesystem::read_symlink("/proc/self/exe", Ec);
  return Ec ? ProgDir + "zembra" : Exe.string();
}

TDateTime MonthsBefore(TDateTime Value, int Months) {
  int Y = 0, M = 0, D = 0, H = 0, N = 0, S = 0, Ms = 0;
  DecodeDateTime(Value, Y, M, D, H, N, S, Ms);
  int Index = Y * 12 + (M - 1) - Months;
  Y = Index / 12;
  M = Index % 12 + 1;
  TDateTime Result = 0;
  // The last day of a shorter month stands for the days it lacks.
  while (D > 28 && !EncodeDateTime(Y, M, D, H, N, S, Ms, Result)) --D;
  if (D <= 28) EncodeDateTime(Y, M, D, H, N, S, Ms, Result);
  return Result;
}

// A signal of the session's end: the logoff slots still run.
bool EndsSession(int Sig) { return Sig == SIGTERM || Sig == SIGHUP; }

}  // namespace

// ---------------------------------------------------------------------------
// Rules

int EndActionCode(bool AllowAction, bool DownTask, TDownMode LogOffMode,
                  TSuspendMode SuspendMode) {
  if (!AllowAction) return 0;
  if (DownTask) return LogOffMode == dmLogOff ? 2 : 1;
  if (SuspendMode == smStandby) return 3;
  if (SuspendMode == smHibernate) return 4;
  return 0;
}

bool AllowEndAction(int NoActionOnError, int ExitCode) {
  return (NoActionOnError & ErrorMaskBit(ExitCode)) == 0;
}

TRunOptions MakeRunOptions(const TRunSettings& Cmd, const TBackupJob& Job, int BuAction) {
  TRunOptions Options;
  Options.Nr = Job.Nr;
  Options.Interaction = Job.Interaction;
  Options.Priority = Job.Priority;
  Options.Slot = Job.Slot;
  // Nobody is there to start an unattended run again later: it waits for a
  // run of the same task that is under way.
  Options.WaitForTask = Job.Nr > 0 || Cmd.StartedBy == 1;
  if (Cmd.BuM > 0) Options.SpecMode = Cmd.BuM;
  Options.CmdTmPeriod = Cmd.tp;
  Options.BuDir = Cmd.SubDir;
  // The run adds the archive's extension itself.
  Options.CmdZip = SameText(GetFileExtNoDot(Cmd.AltZip), "zip") ? RemoveFileExt(Cmd.AltZip)
                                                                 : Cmd.AltZip;
  if (Cmd.ForceTask) Options.ReplSourceDrv = Cmd.ReplSDrv;
  Options.ReplSourceDir = Cmd.SDir;
  Options.BuAction = BuAction;
  Options.CmdProtMode = Cmd.Pm;
  Options.CmdAccount = !Cmd.User.empty();
  Options.CmdUser = Cmd.User;
  Options.CmdPassword = Cmd.Pwd;
  Options.DelTemp = Cmd.DelTemp;
  Options.DoBackup = !Cmd.Simulate;
  return Options;
}

int LastLogonSlotIndex(const std::vector<TAutoTask>& Slots) {
  for (int I = static_cast<int>(Slots.size()) - 1; I >= 0; --I) {
    if (!Slots[I].TaskPath.empty() && Slots[I].BuProcess == asLogon) return I;
  }
  return -1;
}

bool StartNeedsWindow(const TRunSettings& Cmd, int StartFlags) {
  if (Cmd.ProtTask) return true;
  if (Cmd.CleanTask || Cmd.VerifyTask || Cmd.RestTask) return false;
  if (Cmd.ForceTask || Cmd.LogOffMode != dmNone) return false;
  if (Cmd.StartTask) return false;
  if (Cmd.DoEdit) return true;
  if ((StartFlags & sfRunHere) != 0) return false;
  return Cmd.CmdTasks.empty() || Cmd.CmdTasks[0] != '#';
}

int DeleteOldLogsAutomatically(const TDateSelection& Selection, const std::string& LogDir,
                               bool LogDirFromCommandLine, TDateTime Now) {
  if (Selection.Auto != 2 || LogDirFromCommandLine || LogDir.empty()) return -1;
  if (Selection.Count < 1) return -1;
  TDateTime Limit = 0;
  switch (Selection.Mode) {
    case 1: Limit = Now - Selection.Count; break;
    case 2: Limit = Now - 7.0 * Selection.Count; break;
    case 3: Limit = MonthsBefore(Now, Selection.Count); break;
    case 4: Limit = MonthsBefore(Now, 12 * Selection.Count); break;
    default: return -1;
  }
  return DeleteOlderFiles(AddPathDelimiter(LogDir), "*.log", Limit);
}

// ---------------------------------------------------------------------------
// The run control

TRunControl::TRunControl(const TRunSettings& ACmd, TProgramSettings& ASettings, IRunHost& AHost,
                         int AStartFlags)
    : Updates(ASettings, ACmd.UpdateCheck),
      Cmd(ACmd),
      Settings(ASettings),
      Host(AHost),
      StartFlags(AStartFlags) {
  RunJob = [this](const TBackupJob& Job) { return RunEngineJob(Job); };
  ChildStarter = StartChildProcess;
  ProgramFile = CurrentProgramFile();
  WriteEvent = [](uint16_t Type, uint32_t Id, const std::vector<std::string>& Strings) {
    if (EventLogAvailable) WriteEventLog(kEventSource, Type, kEventCategory, Id, Strings);
  };
  Sleep = [this](int Seconds) {
    if (Seconds > 0) StopSignal = WaitStopSignal(Seconds * 1000);
  };
  LogonSessionCount = GetLogonSessionCount;
  WakeClock = std::make_shared<TSystemWakeClock>();
  // The waiting program sleeps in the stop-signal wait; a result wakes it.
  Updates.OnResultReady = WakeStopSignalWait;
  Updates.IsPortable = Cmd.IsPortable;
  Updates.StartTask = Cmd.StartTask;

  DownTask = Cmd.LogOffMode != dmNone;
  LogOffMode = Cmd.LogOffMode;
  SuspendMode = Cmd.SuspendMode;
  AllowAction = Cmd.AllowAction;

  Auto.AutoTasks = Settings.AutoTasks;
  Auto.AutoTasks.resize(kAutoTaskCount, TAutoTask(std::string()));
  Auto.UpdateAutoFlags();
  Auto.LastError = Settings.LastError;
  Auto.SettingsFile = Settings.FileName();
  Auto.ReplSourceDir = Cmd.SDir;
  Auto.AllowAction = AllowAction;
  Auto.RunJob = [this](const TBackupJob& Job) {
    ++JobsStarted;
    if (Tray) Tray->StartAnimation();
    const TBackupJobOutcome Outcome = RunJob(Job);
    if (Tray) Tray->StopAnimation();
    if (Host.Requests().CancelRequested() == TRunRequests::crAllTasks) CancelledAll = true;
    Host.Requests().Reset();
    return Outcome;
  };
}

void TRunControl::Event(uint16_t EventType, uint32_t EventId,
                        const std::vector<std::string>& Strings) {
  if (WriteEvent) WriteEvent(EventType, EventId, Strings);
}

std::function<int(int)> TRunControl::StopWait() const {
  return WaitForStop ? WaitForStop : std::function<int(int)>(WaitStopSignal);
}

std::string TRunControl::TrayClickInfo() const {
  // A batch run tells how it was started; any other start the automatic
  // backups it looks after.
  if ((StartFlags & sfBatch) != 0 && (StartFlags & sfEndAction) == 0) return StartOptionsText(StartFlags);
  return DialogTitle() + "|" + Auto.GetSchedulesAsText();
}

void TRunControl::ShowTray(const std::string& Balloon) {
  if (!Tray) return;
  Tray->SetClickInfo(TrayClickInfo());
  Tray->SetRestingIcon(TrayIconName(Settings.OldIcon, ErrorCount));
  Tray->Show(Balloon);
}

bool TRunControl::ShowsBalloons() const { return Tray && ZvSettings.ViewSettings.ShowNotifications; }

int TRunControl::LateBalloon(const std::string& Text) {
  // Nobody waits for a balloon that is not shown.
  if (!ShowsBalloons()) return 0;
  // A moment after the runs, so the balloon does not hide their end.
  const int Sig = StopWait()(kLateBalloonMs);
  if (Sig == 0) Tray->ShowBalloon(ProgramVersionText(3) + "\r\n" + Text);
  return Sig;
}

void TRunControl::TakeSlotsBack() {
  // A later save of the settings writes what the passes moved on.
  Settings.AutoTasks = Auto.AutoTasks;
}

TBuResult TRunControl::RunPass(const std::string& List, int RunMode, TInteraction Interaction,
                               TThreadPriority Priority) {
  Auto.AllowAction = AllowAction;
  const int JobsBefore = JobsStarted;
  const int ErrorsBefore = ErrorCount;
  const TBuResult Result = Auto.RunBackupTasks(List, RunMode, Interaction, Priority);
  TakeSlotsBack();
  // The runs that failed are counted in the settings file at once: the
  // window that started this process shows them, and its later saves keep
  // them.
  if (ErrorCount > ErrorsBefore) {
    const int Raised = ErrorCount - ErrorsBefore;
    ErrorCount = ErrorsBefore;
    if (!Settings.AddErrorCount(Raised)) ErrorCount += Raised;
    // The error look stays until the counter is reset.
    if (Tray) Tray->SetRestingIcon(TrayIconName(Settings.OldIcon, ErrorCount));
  }
  // The slots' next times moved on.
  if (Tray && JobsStarted != JobsBefore) Tray->SetClickInfo(TrayClickInfo());
  if (RunMode == kRequestPass && !List.empty() && List[0] == '#' && JobsStarted == JobsBefore) {
    // Asked for automatic backups and none is set up: a timer or script
    // must not take that for a backup done.
    // A bare "#" is what a start without a task file asks for: the user
    // most likely meant to name one.
    const std::string Text =
        List == "#"
            ? std::string(_("No task to run: no task file was named, and no automatic backup "
                            "is set up (\"zembra -force TASK.buj\" runs a task file)."))
            : SafeFormat(_("No automatic backup to run for \"%s\": the slot is not in use."),
                         {List});
    std::fprintf(stderr, "zembra: %s\n", Text.c_str());
    SetExitCode(kExitTaskNotFound, 0);
  }
  return Result;
}

TBackupJobOutcome TRunControl::RunEngineJob(const TBackupJob& Job) {
  TRunOptions Options = MakeRunOptions(Cmd, Job, BuAction);
  Options.LastLogonSlot = Job.Nr > 0 && Job.Nr - 1 == LastLogonSlotIndex(Auto.AutoTasks);
  TRunResult Result;
  RunBackupTaskFile(Job.TaskPath, Options, Host, Result);

  TBackupJobOutcome Outcome;
  Outcome.Result = Result.Result;
  Outcome.Slot = Result.Slot;
  Outcome.Status = Result.BuStatus;
  // A run that never began (its task file missing or unusable) has no run
  // status of its own: a slot does not count it as done, while a list of
  // task files goes on with the next one.
  if (Result.StartTime == 0 && Outcome.Status == bsOK && Job.Nr > 0) Outcome.Status = bsCanceled;
  return Outcome;
}

int TRunControl::Execute() {
  ClearExitCode();
  if (Cmd.RestTask || Cmd.CleanTask || Cmd.VerifyTask) return RunToolTaskFiles();
  if (!Cmd.MissingOptionFile.empty() && (Cmd.ForceTask || DownTask || Cmd.StartTask)) {
    // Running without the option file's tasks could run others in their
    // place (with no task at all, -force runs every automatic slot).
    SetExitCode(kExitTaskNotFound, 0);
    return GetExitCode().Code;
  }
  if (Cmd.ForceTask || DownTask) return RunCommandLineTasks();
  if (Cmd.StartTask) return RunAutomaticStart();
  if (StartNeedsWindow(Cmd, StartFlags)) return kExitOK;
  return RunInteractiveStart();
}

int TRunControl::RunToolTaskFiles() {
  // The end action follows these runs as it follows a backup: offered to
  // each run, taken from the last one's result, held back by the error mask.
  WasIdleOff = LogOffMode == dmIdleOff;
  if (LogOffMode == dmRestart || LogOffMode == dmHybrid) AllowAction = false;
  BuAction = EndActionCode(AllowAction, DownTask, LogOffMode, SuspendMode);
  if (Tray) {
    const char* Action = Cmd.RestTask    ? N_("Restore task")
                         : Cmd.CleanTask ? N_("Cleanup task")
                                         : N_("Verify task");
    ShowTray(BuildRunBalloonText(_(Action), Cmd.CmdTasks));
    Tray->StartAnimation();
  }
  TBuResult Result = brOK;
  int Code = kExitOK;
  if (Cmd.RestTask) Code = RunRestoreTaskFiles(Cmd.CmdTasks, Cmd.InterActiveMode, Host, BuAction, &Result);
  else if (Cmd.CleanTask) Code = RunCleanupTaskFiles(Cmd.CmdTasks, Cmd.InterActiveMode, Host, BuAction, &Result);
  else Code = RunVerifyTaskFiles(Cmd.CmdTasks, Cmd.InterActiveMode, Host, BuAction, &Result);
  if (Tray) Tray->StopAnimation();
  if (AllowAction) SetEndAction(Result);
  EndProgram();
  return Code;
}

int TRunControl::RunCommandLineTasks() {
  WasIdleOff = LogOffMode == dmIdleOff;
  if (IsQuietMode(Cmd.InterActiveMode) || Cmd.StartedBy > 0) {
    Event(EVENTLOG_INFORMATION_TYPE, kEventCommandLineRun, {Cmd.CmdTasks});
  }
  std::string List = Cmd.CmdTasks;
  if (List.empty() && Cmd.SDir.empty()) List = '#';
  if (Cmd.LockDown) RunPowerAction(TPowerAction::paLock, false);
  // The icon is there from the start: a click on it during the delay tells
  // how the program was started.
  ShowTray({});
  if (Sleep) Sleep(Cmd.StartDelay);
  if (StopSignal != 0) {
    // Stopped before anything ran: no backup, and no end action either.
    std::fprintf(stderr, "%s\n", _("Canceled by user"));
    SetExitCode(kExitCancelled, 0);
    return kExitCancelled;
  }

  if (Cmd.BuParallel && CmdTaskItems(List).size() > 1 && List[0] != '#') {
    // Each child shows its own task; this icon turns while they run.
    if (Tray) Tray->StartAnimation();
    RunParallel(List);
    if (Tray) Tray->StopAnimation();
    return EndProgram();
  }
  if (Tray) Tray->ShowBalloon(BuildRunBalloonText(_("Backup task"), List));

  // The slots bring their own end actions; a restart or a hybrid shutdown
  // is no choice for the end of a run but happens when the program ends.
  if (!List.empty() && List[0] == '#') AllowAction = false;
  if (LogOffMode == dmRestart || LogOffMode == dmHybrid) AllowAction = false;
  BuAction = EndActionCode(AllowAction, DownTask, LogOffMode, SuspendMode);
  const TBuResult Result = RunPass(List, kRequestPass, Cmd.InterActiveMode, Cmd.BuThPr);
  if (AllowAction) SetEndAction(Result);
  return EndProgram();
}

int TRunControl::RunParallel(const std::string& List) {
  TChildOptions Options;
  Options.ProgramFile = ProgramFile;
  Options.IniFile = Settings.FileName();
  Options.Priority = Cmd.BuThPr;
  Options.Interaction = Cmd.InterActiveMode;
  Options.StartedBy = Cmd.StartedBy;
  if (!Cmd.LDir.empty()) Options.LogDir = ZvSettings.Directories.LogDir;

  size_t Missing = 0;
  const std::vector<std::string> Files = ParallelTaskFiles(List, &Missing);
  TRunTasks Runner(BuildChildTemplate(Options), ChildStarter);
  for (const std::string& File : Files) Runner.AddTask(File);
  Runner.OnTerminated = WakeStopSignalWait;
  Runner.SetPaused(false);
  // A stop signal reaches only this process when it is sent to it alone:
  // the children get it too, and the parent waits for them to end.
  int Stopped = 0;
  while (!Runner.Terminated()) {
    const int Sig = WaitStopSignal(-1);
    if (Sig == 0) continue;
    Stopped = Sig;
    Runner.SignalChildren(Sig);
  }
  Runner.WaitFor(-1);

  // The children's codes decide the end action as a run of this process
  // would; a task file that was not there is no backup done either.
  int Code = Runner.ExitCode();
  if (Code == kExitOK && Missing > 0) Code = kExitTaskNotFound;
  if (Stopped != 0) {
    // A script sees why its backups ended without a status of their own.
    const char* Name = sigabbrev_np(Stopped);
    std::fprintf(stderr, "zembra: %s\n",
                 SafeFormat(_("Stopped by %s: the tasks run in parallel were stopped (exit code "
                              "%d)."),
                            {Name ? "SIG" + std::string(Name) : std::to_string(Stopped),
                             kExitCancelled})
                     .c_str());
    SetExitCode(kExitCancelled, 0);
    return kExitCancelled;
  }
  if (Code != kExitOK) SetExitCode(Code, 0);

  if (SuspendMode != smNone) {
    if (Cmd.AllowAction && AllowEndAction(Cmd.NoActionOnError, Code)) ExecuteSuspend();
    return Code;
  }
  DownTask = LogOffMode != dmNone;
  return Code;
}

int TRunControl::RunAutomaticStart() {
  if (Sleep) Sleep(std::max(0, ZvSettings.StartSettings.StartupDelay));
  if (StopSignal != 0) {
    if (EndsSession(StopSignal) && Auto.LogOffActive) RunLogoffBackups(Cmd.BuThPr, iaNone);
    return EndProgram();
  }
  Event(EVENTLOG_INFORMATION_TYPE, kEventAutoStart, {});
  ShowTray(ProgramVersionText(3) + "\r\n" + _("is checking for pending backups!"));
  // The icon offers the program's menu from its first showing to the end;
  // its commands wake the wait and run on this thread, one after the other.
  struct TMenuGuard {
    IRunTray* Tray;
    ~TMenuGuard() {
      if (Tray) Tray->SetMenu({}, {});
    }
  } Menu{Tray};
  if (Tray) Tray->SetMenu(Auto.AutoTasks, [this](const TTrayRequest& R) { QueueTrayRequest(R); });
  if (ZvSettings.StartSettings.FailNotification && Settings.LastError > 0) {
    InfoDialog(DialogTitle() + "|" + _("There were errors during backup on last logout/shutdown:") +
               "\r\n" + SafeFormat(_("Automatic backup %u: "), {Settings.LastError / 100}) +
               BackupStatusText(Settings.LastError % 100));
    Settings.LastError = 0;
    Auto.LastError = 0;
    Settings.SaveLastError();
  } else {
    std::string Task;
    TDateTime StartTime = 0;
    const std::string MarkerDir = IniDir.empty() ? GetSettingsDir() : AddPathDelimiter(IniDir);
    if (ReadLockFile(MarkerDir, Task, StartTime)) OfferCatchUp(Task, StartTime);
  }

  const TBuResult Result = RunPass(std::string(), kStartPass, Cmd.InterActiveMode, Cmd.BuThPr);
  if (Result != brWait && !Cmd.StayRun) {
    // What was chosen from the menu while the start's backups ran is done
    // before the program closes: the window takes over, or it ends as asked.
    if (RunTrayRequests() || (WindowWanted && WindowWanted())) return EndProgram();
    if (LateBalloon(_("is closed because there are no more pending backups this day!")) == 0) {
      FinishUpdateCheck();
      // The icon stays a while with its balloon.
      if (ShowsBalloons()) StopWait()(kTrayEndMs);
    }
    return EndProgram();
  }
  if (!CancelledAll) {
    const int Sig = LateBalloon(_("will remain active to perform scheduled backups!"));
    if (Sig == 0) {
      Updates.AutoCheckForUpdate();
      StayInBackground();
    } else if (EndsSession(Sig) && Auto.LogOffActive) {
      RunLogoffBackups(Cmd.BuThPr, iaNone);
    }
  } else if (EndsSession(StopWait()(0)) && Auto.LogOffActive) {
    // The signal that cancelled the start's runs ends the session too.
    RunLogoffBackups(Cmd.BuThPr, iaNone);
  }
  return EndProgram();
}

void TRunControl::OfferCatchUp(const std::string& Task, TDateTime StartTime) {
  const std::string FirstLine =
      _("Due to a system error, the following backup could not be completed:");
  const int Index = Auto.AutoTaskIndexOf(Task, 0);
  if (Index >= 0 && Auto.AutoTaskIsActive(Index)) {
    // The slot runs again by its own schedule.
    if (ZvSettings.StartSettings.FailNotification) {
      InfoDialog(DialogTitle() + "|" + FirstLine + "\r\n" +
                 SafeFormat(_("Automatic backup %u: "), {Index + 1}) + Task);
    }
    return;
  }
  const std::string When = FormatDateTime(DateFormat + " " + TimeFormatSec, StartTime);
  // Without a window the question cannot be answered, and the box answers
  // No: an unattended start never repeats a backup nobody asked for.
  if (!ConfirmDialog(DialogTitle() + "|" + FirstLine + "\r\n" +
                     SafeFormat(_("%s\r\nStart time: %s\r\nDo you want to catch up on this backup now?"),
                                {Task, When}))) {
    return;
  }
  RunPass(QuoteIfNeeded(Task, " ,\""), kRequestPass, Cmd.InterActiveMode, Cmd.BuThPr);
}

void TRunControl::FinishUpdateCheck() {
  if (CancelledAll || !Updates.AutoCheckForUpdate()) return;
  // The program is about to end: the check gets a short while, and what
  // it has not found by then is not waited for.
  const auto Wait = StopWait();
  const int64_t Deadline = WakeClock->MonotonicMs() + kUpdateCheckWaitMs;
  while (!Updates.ResultReady()) {
    const int64_t Left = Deadline - WakeClock->MonotonicMs();
    if (Left <= 0 || Wait(static_cast<int>(Left)) != 0) break;
  }
  if (!Updates.UpdateCheckDone()) Updates.TerminateUpdateThread();
}

void TRunControl::StayInBackground() {
  const auto Wait = StopWait();
  // With logoff slots the shutdown waits for them where logind is there;
  // elsewhere the SIGTERM of the session end alone starts them, as before.
  TSystemdInhibitor Inhibitor;
  std::optional<TShutdownWatch> Watch;
  if (Auto.LogOffActive && WatchShutdown) {
    Watch.emplace(Inhibitor, RaiseSessionEnd);
    // logind's word of a resume wakes the wait; the clocks decide.
    Watch->OnResume = WakeStopSignalWait;
    if (!Watch->Start(_("Zembra runs its backups at logout first"))) Watch.reset();
  }
  TResumeWatch Resume(*WakeClock);
  // A command chosen before the wait began may have had its wake-up taken
  // by an earlier wait.
  if (RunTrayRequests()) return;
  for (;;) {
    if (WindowWanted && WindowWanted()) return;
    const int64_t Held = Resume.MsLeft();
    int Sig = Wait(Held > 0 ? static_cast<int>(std::min<int64_t>(Held, kScheduleTickMs))
                            : kScheduleTickMs);
    if (Sig == 0 && RunTrayRequests()) return;
    if (Sig == 0) {
      // Between two passes no run shows its progress: a result is told now.
      Updates.UpdateCheckDone();
      // After a resume the drives and mounts need the start delay, as at a
      // start, before the timed slots are checked again.
      const int64_t DelayMs =
          static_cast<int64_t>(std::max(0, ZvSettings.StartSettings.StartupDelay)) * 1000;
      const TWakeStep Step = Resume.Step(DelayMs);
      if (Step == TWakeStep::wsHold) continue;
      if (Step == TWakeStep::wsResumed) Updates.AutoCheckForUpdate();
      if (Auto.WaitActive) {
        ScheduleTick();
        // A stop signal that cancelled a timed run is still queued.
        if (CancelledAll) Sig = Wait(0);
      }
    }
    if (EndsSession(Sig)) {
      // The session is ending: the logoff slots still run, best effort.
      if (Auto.LogOffActive) RunLogoffBackups(Cmd.BuThPr, iaNone);
      return;
    }
    if (Sig != 0 || CancelledAll) return;
  }
}

void TRunControl::QueueTrayRequest(const TTrayRequest& Request) {
  {
    std::lock_guard<std::mutex> Guard(TrayLock);
    TrayRequests.push_back(Request);
  }
  WakeStopSignalWait();
}

bool TRunControl::RunTrayRequests() {
  std::vector<TTrayRequest> Requests;
  {
    std::lock_guard<std::mutex> Guard(TrayLock);
    Requests.swap(TrayRequests);
  }
  for (const TTrayRequest& R : Requests) {
    switch (R.Kind) {
      case TTrayRequest::trShowWindow:
        if (AskWindow) AskWindow();
        break;
      case TTrayRequest::trStartSlots:
        StartFromTaskMenu(R.Tag, R.Answer);
        if (Tray) Tray->SetMenu(Auto.AutoTasks, [this](const TTrayRequest& Q) { QueueTrayRequest(Q); });
        break;
      case TTrayRequest::trStandbyNow:
        DoStandby();
        break;
      case TTrayRequest::trBackupThenSuspend:
        BackupAndSuspend(R.Suspend);
        break;
      case TTrayRequest::trEndNow:
        EndNow(R.Mode);
        return true;
      case TTrayRequest::trBackupThenEnd:
        // Failed backups keep the session, so the user finds out.
        if (BackupAndEnd(R.Mode)) return true;
        break;
      case TTrayRequest::trQuit:
        return true;
    }
  }
  return false;
}

TBuResult TRunControl::RunLogoffBackups(TThreadPriority Priority, TInteraction Interaction) {
  IdleBackup = true;
  const TBuResult Result = RunPass(std::string(), kLogoffPass, Interaction, Priority);
  IdleBackup = false;
  Settings.LastError = Auto.LastError;
  Settings.SaveLastError();
  return Result;
}

void TRunControl::ScheduleTick() {
  ClearExitCode();
  for (int I = 0; I < kAutoTaskCount; ++I) {
    Auto.RunTimedSlot(I);
    if (CancelledAll) break;
  }
  TakeSlotsBack();
}

int TRunControl::RunInteractiveStart() {
  const TInteraction Interaction = Cmd.InterActiveMode == iaNone ? iaPrompt : Cmd.InterActiveMode;
  ShowTray(BuildRunBalloonText(_("Backup task"), Cmd.CmdTasks));
  const TBuResult Result = RunPass(Cmd.CmdTasks, kRequestPass, Interaction, Cmd.BuThPr);
  DownTask = false;
  SuspendMode = smNone;
  switch (Result) {
    case brShutdown:
      DownTask = true;
      LogOffMode = dmShutdown;
      break;
    case brLogOff:
      DownTask = true;
      LogOffMode = dmLogOff;
      break;
    case brStandby:
      SuspendMode = smStandby;
      ExecuteSuspend();
      break;
    case brHibernate:
      SuspendMode = smHibernate;
      ExecuteSuspend();
      break;
    default: break;
  }
  return EndProgram();
}

// ---------------------------------------------------------------------------
// End actions

void TRunControl::SetEndAction(TBuResult Result) {
  LogOffMode = dmNone;
  SuspendMode = smNone;
  if (Result != brOK && AllowAction && AllowEndAction(Cmd.NoActionOnError, GetExitCode().Code)) {
    switch (Result) {
      case brShutdown: LogOffMode = WasIdleOff ? dmIdleOff : dmShutdown; break;
      case brLogOff: LogOffMode = dmLogOff; break;
      case brStandby: SuspendMode = smStandby; break;
      case brHibernate: SuspendMode = smHibernate; break;
      default: break;
    }
  }
  if (SuspendMode != smNone) {
    ExecuteSuspend();
    return;
  }
  DownTask = LogOffMode != dmNone;
}

void TRunControl::ExecuteShutdown() {
  // An end asked for without a mode logs off, as it always did.
  const bool Done = EndSessionBy(LogOffMode == dmNone ? dmLogOff : LogOffMode);
  if (Done) return;
  const std::string Reason = SystemErrorText(GetLastError());
  if (ReportsErrors(Cmd.InterActiveMode)) {
    ErrorDialog(SafeFormat(_("Error on shutting down or logging off!\r\n%s"), {Reason}));
  }
  Event(EVENTLOG_ERROR_TYPE, kEventShutdownFailed, {Reason});
}

void TRunControl::ExecuteSuspend() {
  if (StandbyOrHibernate(SuspendMode == smHibernate)) return;
  const std::string Reason = SystemErrorText(GetLastError());
  if (ReportsErrors(Cmd.InterActiveMode)) {
    ErrorDialog(SafeFormat(_("Error on suspending system!\r\n%s"), {Reason}));
  }
  Event(EVENTLOG_ERROR_TYPE, kEventSuspendFailed, {Reason});
}

int TRunControl::EndProgram() {
  const int Code = GetExitCode().Code;
  if (!DownTask) return Code;
  if (!UserChoseEnd) {
    // An action the command line asked for obeys "-noaction" and the error
    // mask as well as an action chosen through a run's result does.
    if (!Cmd.AllowAction || !AllowEndAction(Cmd.NoActionOnError, Code)) return Code;
    // Ending when idle: only when nobody else is logged on.
    if (LogOffMode == dmIdleOff && LogonSessionCount && LogonSessionCount() > 0) return Code;
  }
  // Carried out once, however often the program's end is reached.
  DownTask = false;
  ExecuteShutdown();
  return Code;
}

// ---------------------------------------------------------------------------
// Commands from the menus

void TRunControl::PrepareUserEnd(TDownMode Mode) {
  if (CloseEditor) CloseEditor();
  DownTask = true;
  LogOffMode = Mode;
  UserChoseEnd = true;
}

bool TRunControl::PerformAction(int Result) {
  switch (Result) {
    case 1: DoEndProg(dmShutdown); return true;
    case 2: DoEndProg(dmLogOff); return true;
    case 3: DoStandby(); return false;
    case 4: DoHibernate(); return false;
    default: return false;
  }
}

void TRunControl::DoEndProg(TDownMode Mode) {
  PrepareUserEnd(Mode);
  Settings.SaveToIni();
  RunLogoffBackups(Cmd.BuThPr, iaNone);
}

void TRunControl::DoStandby() {
  SuspendMode = smStandby;
  ExecuteSuspend();
}

void TRunControl::DoHibernate() {
  SuspendMode = smHibernate;
  ExecuteSuspend();
}

void TRunControl::EndNow(TDownMode Mode) { PrepareUserEnd(Mode); }

void TRunControl::PowerOffNow() { EndNow(dmPowerOff); }

void TRunControl::LogOffNow() { EndNow(dmLogOff); }

bool TRunControl::BackupAndEnd(TDownMode Mode) {
  LogOffMode = Mode;
  Settings.SaveToIni();
  // Failed backups keep the machine running, so the user finds out.
  if (RunLogoffBackups(Cmd.BuThPr, iaNone) == brError) return false;
  DownTask = true;
  UserChoseEnd = true;
  return true;
}

bool TRunControl::BackupAndSuspend(TSuspendMode Mode) {
  SuspendMode = Mode;
  Settings.SaveToIni();
  const TBuResult Result = RunLogoffBackups(Cmd.BuThPr, iaNone);
  ExecuteSuspend();
  return Result != brError;
}

bool TRunControl::StartFromTaskMenu(int Tag, int Answer) {
  const std::string Request = TaskMenuRequest(Tag, kAutoTaskCount);
  if (Request.empty() || Answer == kStartImmCancel) return false;
  // Each slot runs with its own end interaction.
  RunPass(Request, kRequestPass, iaNone, Cmd.BuThPr);
  if (Answer == kStartImmStandby) DoStandby();
  if (Answer == kStartImmHibernate) DoHibernate();
  return true;
}
