// The entry of a backup run from a task file and the frame of the run: the
// order of its phases and the unexpected-error end.
#include "tasks/backup/run/BackupRun.h"

#include <atomic>
#include <cmath>
#include <filesystem>

#include "core/IniFileUtils.h"
#include "core/PathUtils.h"
#include "core/SettingsLocations.h"
#include "core/TaskSummaries.h"
#include "core/TrustedFiles.h"
#include "core/Translate.h"
#include "core/XlFileUtils.h"
#include "core/WinDevUtils.h"
#include "platform/SysErrors.h"
#include "platform/TempSweep.h"
#include "tasks/backup/ExtensionListScan.h"
#include "tasks/backup/run/copy/CopyQueue.h"

namespace {

// Event ids of the system-log entries of a backup run.
constexpr uint32_t kEventTaskNotFound = 0xC000000E;
constexpr uint32_t kEventTaskLocked = 0xC0000011;  // errors in a quiet run

std::string DateTimeText(TDateTime Value) {
  return FormatDateTime(DateFormat + " " + TimeFormatSec, Value);
}

bool PromptsOnError(TInteraction Mode) { return Mode == iaPrompt || Mode == iaErrorPrompt; }

bool IsQuiet(TInteraction Mode) { return Mode == iaQuiet || Mode == iaQuietError; }

}  // namespace

TBackupRun::TBackupRun(IRunHost& AHost, const TRunOptions& AOptions, TRunResult& AResult)
    : Host(AHost),
      Options(AOptions),
      Result(AResult),
      Report(AHost, Log, AResult),
      Context{Host, Log, Report, Task, Options, Prepared, Counters},
      DestGuard{MakeRunDestGuardHost(*this), Context},
      FtpDest{Context, FtpPar, MakeRunFtpHost(*this)},
      MountGuard{Task, Options.DoBackup, Log, Counters,
                 {.AddToMail = [this](const std::string& Text) { Report.AddToMail(Text); },
                  .SetExitCode = [this](int Code) { Report.SetExitCode(Code, Options.Nr); },
                  .Stopped = [this] { return Report.IsStopped(); },
                  .MakeBaseDir = [this](const std::string& Dir) {
                    DestGuard.CreateDirWithRetry(Dir, "B", false);
                  }}},
      SourceSync{MakeRunSourceSyncHost(*this), Context, {DestGuard, MountGuard, FtpDest},
                 {StartTime, SimulatedClear}},
      SecCopies{MakeRunSecCopyHost(*this)},
      Watch{Host.Clock(), Host.Requests(), Host.Progress(), Task.CopyTimeout, StartTime},
      Archives{MakeRunArchiveHost(*this), Context, {Watch, MountGuard},
               {ZipArchive, ZipSimulated, ZipFilesAdded, DirZipCopied,
                DirZipUnlistedFiles, DirZipUnlistedBytes, ArchiveKeepReasons}},
      Copier{MakeRunCopierHost(*this), Context, Watch},
      Booking{MakeRunFileBookingHost(*this), Context, {DestGuard, Archives, Copier},
              {TimeOutCount, TotalSize, TotalCounting, TaskName,
               Encryption, ArchiveState, CurDirHandle, ZipArchive, DirZipCopied,
               DirZipUnlistedFiles, DirZipUnlistedBytes}},
      Walker{Context, MakeRunWalkHost(*this)},
      Passes{MakeRunSourcePassesHost(*this), Context,
             {DestGuard, FtpDest, MountGuard, Archives, Copier, Walker, Watch, SecCopies,
              SourceSync},
             {ActTaskName, StartTime, ArchiveState,
              Unconfirmed, ArchiveKeepReasons, SourceStart, SourceType, SimulatedClear,
              LastDestBase, LastSourceDest, CurDir, CurDirHandle}},
      Frame{Host.System()},
      ExtPrograms{Context, {ActTaskName}},
      End{Context,
          {Result, Frame, Archives, FtpDest, Copier, ExtPrograms},
          {.Options = Options, .ActTaskName = ActTaskName,
           .StartTime = StartTime,
           .EndTime = EndTime, .TotalSize = TotalSize, .TotalCounting = TotalCounting,
           .DestSynced = DestSynced, .LastDestBase = LastDestBase,
           .LastSourceDest = LastSourceDest, .VssThread = VssThread, .VssDocument = VssDocument,
           .ArchiveState = ArchiveState,
           .Unconfirmed = Unconfirmed, .Encryption = Encryption, .ZipArchive = ZipArchive}},
      Preparation{MakeRunPreparationHost(*this), Context,
                  {Frame, Watch, FtpDest, Passes, Booking, ExtPrograms, Prepared},
                  {.Options = Options, .ActTaskName = ActTaskName, .TaskName = TaskName,
                   .StartTime = StartTime, .RunStartUtc = RunStartUtc, .Heute = Heute,
                   .TimeOutCount = TimeOutCount, .Encryption = Encryption, .TypedFtpPasswords = TypedFtpPasswords,
                   .ZipArchive = ZipArchive, .ZipSimulated = ZipSimulated, .VssThread = VssThread,
                   .VssDocument = VssDocument, .DestHeld = DestHeld, .SourceStart = SourceStart,
                   .TotalSize = TotalSize, .TotalCounting = TotalCounting}} {
  Log.CmdProtMode = Options.CmdProtMode;
  Log.Hooks.Now = [this] { return Now(); };
  Log.Hooks.ErrorBox = [this](const std::string& Text) { Report.ErrorBox(Text); };
  Log.Hooks.EventLog = [this](uint32_t EventId, const std::vector<std::string>& Strings) {
    Host.System().WriteEventLog(kEventError, EventId, Strings);
  };
  Log.Hooks.Sleep = [this](uint32_t Ms) { Host.Clock().SleepMs(Ms); };
  // The error-log entry tells of this run, not of an earlier run of the same
  // program instance.
  Log.Hooks.ExitCode = [this] { return Report.ExitCode(); };
  HookWorkerWatch();
  Result.Slot = Options.Slot;
}

TBackupRun::~TBackupRun() {
  // Wait for a worker still running, so its unfinished output is gone
  // before the process may exit; one that hangs is left to its pool.
  Copier.Discard();
}

// ---- Host services ----

TDateTime TBackupRun::Now() { return Host.Clock().Now(); }

void TBackupRun::ShowElapsedTime() { Watch.ShowElapsedTime(); }

void TBackupRun::GetSourceVolumeLabel(std::string& Label) {
  Label.clear();
  for (const TExtensionList& Entry : Task.Dirs) {
    if (!Entry.Selected) continue;
    if (!GetVolumeLabel(Entry.SPath, Label)) Label.clear();
    return;
  }
}

TSelectionContext TBackupRun::SelectionContext() const {
  TSelectionContext Selection;
  Selection.CmdTmPeriod = Options.CmdTmPeriod;
  Selection.Today = Heute > 0 ? Heute : std::floor(Host.Clock().Now());
  Selection.LastBackupTime = Task.LastBackup;
  return Selection;
}

// ---- The task-file run ----

// Opens the program's log for a task that cannot run and writes why: the
// file is missing or unreadable, or its settings cannot be used.
void TBackupRun::LogTaskFailure(const std::string& Description, const std::string& Line) {
  int Code = Log.OpenLogFile(kLineShort, std::string(), false);
  Log.CheckLogError(Code, PromptsOnError(Options.Interaction));
  Log.InitLog(_("Data backup"));
  Log.BeginLog(Now(), Description);
  Log.WriteToLog(kLineShort, kLogError + Line);
}

// Copies what the caller reads of the run into its result.
void TBackupRun::StoreResult() {
  TRunResult& R = Result;
  Report.Outcome().StoreInto(R);
  R.Counters = Counters;
  R.StartTime = StartTime;
  R.EndTime = EndTime;
  R.LogFile = Log.LastLogFile;
}

TBuResult TBackupRun::DoBackupJob(int ANr, TInteraction InterAct, TThreadPriority Priority,
                                  const std::string& ATaskPath) {
  Options.Nr = ANr;
  Options.Interaction = InterAct;
  Task.Dirs.clear();
  TBuResult RunResult = brError;

  if (!LongFileExists(ATaskPath, true)) {
    Report.SetExitCode(kExitTaskNotFound, Options.Nr);
    LogTaskFailure(Preparation.BuildRunDescription(Options.Nr, ATaskPath),
                   DateTimeText(Now()) + " - " + _("File not found") + ": " + ATaskPath);
    // A bare name means the task folder, not the current one: a newcomer
    // who has the file beside them is told how to name it.
    const std::string Name = ExtractFileName(ATaskPath);
    if (!Name.empty() && LongFileExists("./" + Name, true))
      Log.WriteToLog(kLineShort,
                     kLogError + SafeFormat(_("A bare task name is looked for in the task folder; "
                                              "\"./%s\" names the file in the current folder"),
                                            {Name}));
    if (InterAct == iaQuiet) {
      if (EventLogAvailable)
        Host.System().WriteEventLog(kEventError, kEventTaskNotFound, {ATaskPath});
    } else if (!dynamic_cast<THeadlessMessageBox*>(&Host.MessageBox())) {
      // Without a window the run's report on standard error says it once.
      std::string Text;
      if (Options.Nr >= 1) Text = SafeFormat(_("Automatic backup %u: "), {Options.Nr});
      // One line: on a terminal the box is one line of standard error.
      Text += SafeFormat(_("File \"%s\" not found!"), {ATaskPath});
      Report.ErrorBox(Text, PromptsOnError(InterAct) ? 0 : ZvSettings.ViewSettings.AutoWaitTime);
    }
    Log.CloseLogFile(true);
    Result.Result = brError;
    return brError;
  }

  // A task that another account could have put there or changed runs none
  // of its commands and backs nothing up to where it says.
  const auto Refuse = [&](const std::string& Refusal) {
    Report.SetExitCode(kExitInvalidTask, Options.Nr);
    LogTaskFailure(Preparation.BuildRunDescription(Options.Nr, ATaskPath), Refusal);
    if (!IsQuiet(InterAct)) {
      Report.ErrorBox(Refusal, PromptsOnError(InterAct) ? 0 : ZvSettings.ViewSettings.AutoWaitTime);
    } else if (EventLogAvailable) {
      Host.System().WriteEventLog(kEventError, kEventTaskNotFound, {ATaskPath});
    }
    Frame.UnlockTask();
    Log.CloseLogFile(true);
    Result.Result = brError;
    return brError;
  };
  if (std::string Refusal; !IsTrustedFile(ATaskPath, Refusal)) return Refuse(Refusal);

  // Taken before the task file is read, so a run that waited reads the
  // counters the run before it wrote.
  if (!TakeTaskLock(ATaskPath)) {
    Log.CloseLogFile(true);
    Result.Result = brError;
    return brError;
  }
  // What runs is what is judged: the file is opened once, judged on that
  // descriptor and read from it, whatever its name leads to by now.
  uint32_t OpenError = 0;
  if (std::string Refusal; !OpenTrustedFileFor(ATaskPath, Frame.TaskFile(), Refusal, OpenError)) {
    if (!Refusal.empty()) return Refuse(Refusal);
  } else if (const uint32_t Err = ReadTrustedFile(Frame.TaskFile(), Frame.TaskBytes())) {
    OpenError = Err;
  } else {
    // What a killed write-back of this task's counters left beside it.
    TempSweepLeftoversAt(Frame.TaskFile().Folder.Get(), Frame.TaskFile().Name);
  }

  if (IsQuiet(InterAct)) Frame.AnimateIcon(66);
  TTaskReadOptions ReadOptions;
  ReadOptions.Reset = true;
  ReadOptions.Interaction = InterAct;
  ReadOptions.ReplaceSource = Options.ReplSourceDir;
  ReadOptions.CmdAccount = Options.CmdAccount;
  ReadOptions.CmdUser = Options.CmdUser;
  ReadOptions.CmdPassword = Options.CmdPassword;
  ReadOptions.ResolveSource = [this](const TExtensionList& Entry, bool AInteractive,
                                     std::string& FullPath) {
    std::string RelPath, Root;
    return Passes.ResolveSourcePath(Entry.SPath, Entry.VName, RelPath, Root, FullPath, AInteractive);
  };
  ReadOptions.Bytes = &Frame.TaskBytes();
  TTaskFileResult ReadResult;
  bool Read = false;
  if (OpenError != 0) {
    ReadResult.Error = tfeUnreadable;
    ReadResult.ErrorText = SafeFormat(_("Cannot open file \"%s\". %s"),
                                      {ATaskPath, SystemErrorText(OpenError)});
  } else {
    Read = ReadTaskFile(ATaskPath, Task, ReadOptions, ReadResult);
  }
  if (!Read) {
    // A task that cannot be read is a failed run, never a silent one; one
    // that cannot be read whole is no task to run in part.
    Report.SetExitCode(ReadResult.Error == tfeAborted ? kExitCancelled
                       : OpenError == 0 && IniBytesDamaged(Frame.TaskBytes()) ? kExitInvalidTask
                                                                              : kExitTaskNotFound,
                       Options.Nr);
    LogTaskFailure(Preparation.BuildRunDescription(Options.Nr, ATaskPath), ReadResult.ErrorText);
  }
  if (Read) {
    ActTaskName = ATaskPath;
    TaskName = std::filesystem::path(ATaskPath).stem().string();
    LoadFtpParamsFromBytes(ATaskPath, Frame.TaskBytes(), FtpPar);
    if (Task.ScanDirs) {
      TDirScanOptions ScanOptions;
      ScanOptions.UseJunctions = Task.UseJunctions;
      ScanOptions.Selection = SelectionContext();
      std::atomic<bool> NoCancel{false};
      RescanDirectories(Task.Dirs, true, ScanOptions, NoCancel);
    }
    std::string Dest;
    Preparation.GetExpandedDestination(Dest);
    std::string LogName = ExpandTaskNameDest(Task.TaskLogName, ATaskPath, Dest);
    Log.ShowErrors = Task.ShowErrors;
    Log.ErrorViewTitle = TaskName;
    bool AttachLog = Task.MailMode != mmNone && Task.MailData.LogMode != mmNone;
    int Code = Log.OpenLogFile(Task.TaskProtMode, LogName, AttachLog);
    Log.CheckLogError(Code, PromptsOnError(InterAct));
    if (!ReadResult.Findings.empty()) {
      // Values the run cannot use would make it back up (or delete) other
      // files than the user chose: such a task does not run.
      Log.InitLog(_("Data backup"));
      Log.BeginLog(Now(), Preparation.BuildRunDescription(Options.Nr, ATaskPath));
      for (const TTaskFileFinding& Finding : ReadResult.Findings)
        Log.WriteToLog(kLineShort, kLogError + Finding.Message);
      Log.WriteToLog(kLineShort, kLogError + _("Invalid task configuration") + ": " + ATaskPath);
      Report.SetExitCode(kExitInvalidTask, Options.Nr);
    } else {
      Options.Priority = Priority;
      RunResult = RunBackupTask(Options.Nr, ATaskPath, InterAct);
      // Only a run that went through every source may move the task's
      // "last backup" time on: a cancelled run would otherwise make the next
      // "since last backup" selection skip files that were never copied.
      // A simulation copied nothing, so the task's run data stay as they are.
      if (RunResult != brError && Report.Outcome().Completed() && Options.ReplSourceDir.empty() && Options.DoBackup) {
        TTaskFileResult UpdateResult;
        if (!UpdateTaskFile(Frame.TaskFile(), ATaskPath, Task, StartTime, UpdateResult))
          Log.WriteToLog(kLineShort, kLogError + UpdateResult.ErrorText);
      }
    }
  }
  Frame.StopIcon();
  Frame.ReleaseTask();
  Log.Digest().Files = Counters.FilesCopied;
  Log.Digest().Bytes = Counters.BytesCopied;
  Log.Digest().Deleted = Counters.SyncDeleted + Counters.ClearDeleted;
  Log.Digest().Simulation = !Options.DoBackup;
  Log.CloseLogFile(true);
  Result.Result = RunResult;
  Result.LogFile = Log.LastLogFile;
  return RunResult;
}

bool TBackupRun::TakeTaskLock(const std::string& ATaskPath) {
  // A lock wait cannot be woken by a signal handler that only sets a flag,
  // so the wait looks at the cancel request between short waits.
  constexpr int kLockRetryMs = 200;
  bool Announced = false;
  for (;;) {
    const uint32_t Err = Frame.TryLockTask(ATaskPath);
    if (Err == ERROR_SUCCESS) return true;
    if (Err == ERROR_LOCK_VIOLATION && Options.WaitForTask) {
      if (!Announced) {
        Host.Progress().SetPrompt(_("Waiting for the running backup of this task to end"));
        Announced = true;
      }
      if (!Host.Requests().WaitForCancel(kLockRetryMs)) continue;
      Report.SetExitCode(kExitCancelled, Options.Nr);
      LogTaskFailure(Preparation.BuildRunDescription(Options.Nr, ATaskPath), _("Canceled by user"));
      return false;
    }
    const std::string Text =
        Err == ERROR_LOCK_VIOLATION
            ? SafeFormat(_("The task is being backed up by another run: \"%s\""), {ATaskPath})
            : SafeFormat(_("The task \"%s\" cannot be locked for this run: %s"),
                         {ATaskPath, SystemErrorText(Err)});
    Report.SetExitCode(kExitErrors, Options.Nr);
    LogTaskFailure(Preparation.BuildRunDescription(Options.Nr, ATaskPath), Text);
    // Without a window the box would only print the text to standard
    // error, where the run's report names it already.
    const bool Window = dynamic_cast<THeadlessMessageBox*>(&Host.MessageBox()) == nullptr;
    if (!IsQuiet(Options.Interaction) && Window) {
      Report.ErrorBox(Text, PromptsOnError(Options.Interaction) ? 0 : ZvSettings.ViewSettings.AutoWaitTime);
    } else if (IsQuiet(Options.Interaction) && EventLogAvailable) {
      Host.System().WriteEventLog(kEventError, kEventTaskLocked, {ATaskPath});
    }
    return false;
  }
}

// An exception stopped the run.
void TBackupRun::EndUnexpectedly(const std::string& Reason) {
  ZipArchive.reset();
  End.ShowRunStatus(psError, _("Backup completed"), _("Unexpected error during backup"), " ",
                        0, 0, kStatusColorFailed, Prepared.Interaction.WaitValue);
  Log.WriteToLog(kLineShort,
                     kLogError + _("Unexpected error during backup") + " (" + Reason + ")");
  Report.SetExitCode(kExitErrors, Options.Nr);
  Result.Result = brError;
}

TBuResult TBackupRun::RunBackupTask(int ANr, const std::string& ATaskPath, TInteraction AIaMode) {
  Options.Nr = ANr;
  Options.Interaction = AIaMode;
  Result.Result = brError;
  TPrepareOutcome Outcome = prInvalidTask;
  try {
    Outcome = Preparation.PrepareRun(ATaskPath);
    if (Outcome == prContinue) Passes.RunSourcePasses();
    if (Outcome == prContinue || Outcome == prDestUnavailable || Outcome == prSubfolderFailed)
      End.FinishRun(Outcome);
  } catch (const EStreamError& E) {
    EndUnexpectedly(SystemErrorText(E.ErrorCode));
  } catch (const std::exception& E) {
    // Whatever else escapes a step ends the run the same way: with its log
    // line and exit code, never silently.
    EndUnexpectedly(E.what());
  }
  if (Outcome != prInvalidTask) End.CleanupRun();
  // Whatever the steps above left behind, the machine may sleep again and
  // the run marker goes.
  Frame.AllowSleep();
  Frame.ReleaseMarker();
  StoreResult();
  return Result.Result;
}

// ---- Entry point ----

int RunBackupTaskFile(const std::string& TaskFile, const TRunOptions& Options, IRunHost& Host,
                      TRunResult& Result) {
  Result = TRunResult();
  TSignalCancelGuard Signals(Host.Requests());
  TBackupRun Run(Host, Options, Result);
  Run.DoBackupJob(Options.Nr, Options.Interaction, Options.Priority, TaskFile);
  return Result.ExitCode.Code;
}
