// The end of a run: the destination base and its time-stamp
// file, the run state, the end status, the status block of the log, the
// counters the sources keep, and the cleanup that every way out of a run
// shares.
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>

#include "core/DisplayTexts.h"
#include "core/PathUtils.h"
#include "core/PlaceHolders.h"
#include "core/SettingsLocations.h"
#include "core/StringUtils.h"
#include "core/Translate.h"
#include "core/WinNet.h"
#include "core/XlFileUtils.h"
#include "tasks/backup/run/BackupRun.h"

#include "platform/FileSystem.h"
#include "platform/SysErrors.h"

namespace {

constexpr uint32_t kEventRunErrors = 0xC0000011;

// A simulation deletes and copies nothing: its totals say what would be.
std::string DeletedCountText(int Count, bool Simulation) {
  if (Simulation) {
    if (Count == 0) return _("No files would be deleted");
    if (Count == 1) return _("1 file would be deleted");
    return SafeFormat(_("%s files would be deleted"), {std::to_string(Count)});
  }
  if (Count == 0) return _("No files deleted");
  if (Count == 1) return _("1 file deleted");
  return SafeFormat(_("%u files deleted"), {Count});
}

// TotalKnown: the run knows how much it would copy, from its walk or the
// last run's counts. A run stopped while its total was still being counted
// knows only what it copied: the count so far as the total would say that
// everything was ("1138 of 1138 files copied" of 1500).
std::string CopyTotalText(const TRunCounters& Counters, bool Simulation, bool TotalKnown) {
  if (!TotalKnown) {
    const std::string Copied =
        Simulation ? CountText(_("No files would be copied"), _("1 file would be copied"),
                               _("%u files would be copied"), Counters.FilesCopied, true)
                   : CountText(_("No files copied"), _("1 file copied"), _("%u files copied"), Counters.FilesCopied,
                               true);
    return Copied + " (" + SizeToText(false, Counters.BytesCopied) + ")";
  }
  if (!Simulation)
    return CopyProgressText(Counters.FilesCopied, Counters.FilesSelected, Counters.BytesCopied,
                            Counters.BytesSelected);
  return SafeFormat(_("%s of %s files would be copied (%s of %s)"),
                    {std::to_string(Counters.FilesCopied), std::to_string(Counters.FilesSelected),
                     SizeToText(false, Counters.BytesCopied),
                     SizeToText(false, Counters.BytesSelected)});
}

// "hh:nn:ss" with as many hour digits as the run took.
std::string ElapsedText(TDateTime Start, TDateTime End) {
  double Days = End > Start ? End - Start : 0;
  auto Seconds = static_cast<long long>(std::floor(Days * 86400.0 + 0.0005));
  char Text[32];
  std::snprintf(Text, sizeof Text, "%02lld:%02lld:%02lld", Seconds / 3600, Seconds / 60 % 60,
                Seconds % 60);
  return Text;
}

std::string EndActionText(int StatusResult) {
  switch (StatusResult & ~kProgressShowLog) {
    case kProgressShutdown:
      return _("The system will be shut down!");
    case kProgressLogOff:
      return _("The user will be logged off!");
    case kProgressStandby:
      return _("The system will be suspended!");
    case kProgressHibernate:
      return _("The system will enter the hibernate state!");
    default:
      return std::string();
  }
}

// A disk unmounted under the run leaves its mount point behind: what the
// run wrote after that went into the folder beneath it, or with the disk's
// last descriptors nowhere, and no write said so.
static bool DestinationLeftItsDisk(const TBackupRun& Run) {
  if (Run.Prepared.DestDev == 0) return false;
  TFsStat St;
  return FsStat(Run.Prepared.DestPath, true, St) != 0 || St.Dev != Run.Prepared.DestDev;
}

// What the run wrote is confirmed by the medium (Confirmed), or not: the
// record of unconfirmed copies drops this run's notes, or keeps them for
// the next run, which makes each of those copies again. Once a run.
static void SettleUnconfirmedCopies(TBackupRun& Run, bool Confirmed) {
  const std::shared_ptr<TUnconfirmedCopies> Record = std::move(Run.Unconfirmed);
  if (!Record || !Run.Options.DoBackup) return;
  uint32_t Err = 0;
  if (Confirmed && !Run.MediumFailed) {
    Err = Record->Confirm();
  } else {
    Err = Record->WriteError();
    if (Err == 0) Err = Record->MakeAllDurable();
  }
  if (Err == 0) return;
  // Without its notes, the next run could take a copy this one left empty
  // for a whole one.
  ++Run.Counters.Errors;
  Run.Log.WriteErrorToLog(
      "B", SafeFormat(_("The record of unconfirmed copies could not be written: \"%s\""),
                      {Record->FileName()}),
      Err);
}

// The marks of the files this run really backed up become the task's
// archive state. A state that cannot be written leaves the old one: the
// next run then backs those files up again, which loses nothing.
void CommitArchiveState(TBackupRun& Run) {
  if (!Run.Options.DoBackup) {
    // A simulation backed nothing up: the state stays as the last run left it.
    Run.ArchiveState.reset();
    return;
  }
  // The new copies are written without an fsync each: they reach the medium
  // here, before the run reports its end and before the state says they
  // need no backup (a medium unplugged after the run then holds them).
  // Once: the end of a run that got that far needs no second wait.
  // A destination the run never reached (a labelled disk not connected)
  // holds nothing of it to sync, and saying otherwise misleads.
  const bool NeverReached = Run.Prepared.DestDev == 0 && Run.Counters.FilesCopied == 0;
  if (!Run.Prepared.DestPath.empty() && !Run.Task.BuFtp && !Run.DestSynced && !NeverReached) {
    Run.DestSynced = true;
    if (DestinationLeftItsDisk(Run)) {
      // The run ends as one the medium stopped mid-way: nothing it wrote
      // since the disk went is on it.
      Run.MediumFailed = true;
      SettleUnconfirmedCopies(Run, false);
      Run.ArchiveState.reset();
      Run.Counters.FilesCopied -= Run.Counters.FilesUnsynced;
      Run.Counters.BytesCopied -= Run.Counters.BytesUnsynced;
      ++Run.Counters.Errors;
      Run.StopText = SafeFormat(_("The destination \"%s\" cannot be written: %s"),
                                {RemovePathDelimiter(Run.Prepared.DestPath),
                                 SystemErrorText(SysErrorFromErrno(ENOENT))});
      Run.Log.WriteToLog(kLineShort, kLogError + Run.StopText);
      if (Run.BuStatus == bsOK) Run.BuStatus = bsFull;
      return;
    }
    if (const uint32_t Err = FsSyncFileSystem(Run.Prepared.DestPath)) {
      // The medium lost some of them, which ones it does not say: none is
      // marked as backed up, none counts as copied, and the next run copies
      // them all again.
      SettleUnconfirmedCopies(Run, false);
      Run.ArchiveState.reset();
      Run.Counters.FilesCopied -= Run.Counters.FilesUnsynced;
      Run.Counters.BytesCopied -= Run.Counters.BytesUnsynced;
      ++Run.Counters.Errors;
      Run.Log.WriteErrorToLog(
          kLineShort, "B",
          SafeFormat(_("The files copied by this run could not be written to the medium: "
                       "\"%s\""),
                     {Run.Prepared.DestPath}),
          Err);
      return;
    }
  }
  // A server confirms each upload as it ends; a connection lost on the way
  // leaves the last ones unproven.
  SettleUnconfirmedCopies(Run, Run.Task.BuFtp ? Run.BuStatus != bsBroken : Run.DestSynced);
  if (!Run.ArchiveState) return;
  std::unique_ptr<TArchiveState> State = std::move(Run.ArchiveState);
  if (State->PendingCount() == 0) return;
  uint32_t Err = State->Commit([&Run] { return Run.Report.IsStopped(); });
  if (Err == 0) return;
  if (Err == ERROR_LOCK_VIOLATION && Run.Report.IsStopped()) {
    // A stop ended the wait for the state: the run was stopped, and counts
    // as a stopped run (its files stay marked as not backed up).
    Run.Log.WriteToLog(kLineShort, kLogError + SafeFormat(_("Archive state could not be saved: \"%s\""),
                                                          {State->FileName()}));
    if (Run.BuStatus == bsOK)
      Run.BuStatus = Run.Host.Requests().CancelRequested() == TRunRequests::crAllTasks
                         ? bsCancelAll
                         : bsCanceled;
    return;
  }
  Run.Log.WriteErrorToLog(
      "B", SafeFormat(_("Archive state could not be saved: \"%s\""), {State->FileName()}), Err);
  // Given up waiting for the lock: what this run backed up stays marked as
  // not backed up, and the run says so as an error.
  if (Err == ERROR_LOCK_VIOLATION)
    ++Run.Counters.Errors;
  else
    ++Run.Counters.Warnings;
}

// The destination folder of the run, for a local destination.
void FinishDestinationBase(TBackupRun& Run) {
  if (!Run.Options.DoBackup) return;
  const TBackupTaskData& Task = Run.Task;
  const std::string Base = RemovePathDelimiter(Run.Prepared.BaseDir);
  if (Base.empty()) return;

  if (!Run.Prepared.Mode.Alternating && HoldsOnlyTimeStampFile(Base)) {
    // A run that left nothing at its destination leaves no stamp either,
    // and no folder that only this run's date or subfolder made.
    LongDeleteFileIfExists(AddPathDelimiter(Base) + kTimeStampFileName, true);
    bool Dated = HasTimePlaceholders(Task.Destination) || HasTimePlaceholders(Run.Options.BuDir);
    if (!IsSameDir(Base, Run.Prepared.DestPath) || Dated) LongRemoveDirectory(Base);
    return;
  }

  if (Run.Prepared.Mode.Alternating || Task.ClearDest || Task.WriteTsFile)
    WriteTimeStampFile(Base, Run.StartTime, Run.Options.DoBackup);
  if (Task.UseVss && Task.DestMode != 4 && !Run.VssDocument.empty()) {
    try {
      LongCopyFileWithAttributes(Run.VssDocument,
                                 AddPathDelimiter(Run.LastDestBase) + kVssDocumentName, -1,
                                 0x40000);
    } catch (const ECopyError& E) {
      Run.Log.WriteErrorToLog("B", E.what());
    }
  }
  if (!IsSameDir(Run.LastSourceDest, Base) || Task.DestMode == 2) {
    uint32_t Err = LongSetFileLocalTime(Base, DateTimeToFileTime(Run.StartTime), true);
    if (Err != 0)
      Run.Log.WriteErrorToLog(
          "B", CopyErrorText(errWarning | ekTimestamp, Base, TimestampText(Run.StartTime)), Err);
  }
}

}  // namespace

void TBackupRun::FinishRun(int ANr, TPrepareOutcome Outcome) {
  Nr = ANr;
  // A cancel that came while no worker was running (a signal between two
  // files, or before the first source) still makes a cancelled run.
  if (BuStatus == bsOK) {
    TRunRequests::TCancel Cancel = Host.Requests().CancelRequested();
    if (Cancel == TRunRequests::crAllTasks) BuStatus = bsCancelAll;
    if (Cancel == TRunRequests::crThisTask) BuStatus = bsCanceled;
  }

  if (Outcome == prContinue) {
    // The files of the run's archive are backed up only once it is in
    // place, so it is finished before the marks are committed; its errors
    // then belong to the summary.
    if (Task.DestMode == 4) Archives.Finish();
    ShowFinalTotal();
    CommitArchiveState(*this);
    Log.WriteErrorSummary();
    Log.WriteToLog(kLineVerbose, std::string());
    if (Task.BuFtp)
      FtpDest.FinishBase(StartTime, VssDocument, LastDestBase);
    else
      FinishDestinationBase(*this);
  } else if (Outcome == prDestUnavailable) {
    Report.SetExitCode(kExitDestUnavailable, Nr);
    if (Task.BuFtp) {
      Report.WriteToLogAndMail(kLineShort, kLogStart + SafeFormat(_("FTP server: %s"), {Prepared.BaseDest}));
    } else {
      const std::string& Path = Prepared.DestPath.empty() ? Prepared.BaseDest
                                                          : Prepared.DestPath;
      FailureText = SafeFormat(_("Directory \"%s\" not available for backup!"), {Path});
      Report.WriteToLogAndMail(kLineShort, kLogError + FailureText);
    }
  } else if (Outcome == prSubfolderFailed) {
    Report.WriteToLogAndMail(kLineShort,
                             kLogError + SafeFormat(_("Could not create directory: \"%s\""), {Prepared.BaseDir}));
    FailureText = SafeFormat(_("Could not create directory:\r\n\"%s\""), {Prepared.BaseDir});
  }

  if (VssThread) {
    ReplSourceDrv.clear();
    Log.WriteToLog(kLineShort, kLogExternal + SafeFormat(_("Deleting the volume snapshot for %s"),
                                                         {VssThread->Drive()}));
    VssThread->DeleteShadowCopy();
    VssThread.reset();
  }

  if (TExtFtp* Ftp = FtpDest.Connection()) {
    Ftp->Disconnect();
    Ftp->SetWriteLogFile(false);
  }
  EndTime = Now();
  const int RunState = DetermineRunState();
  Result.RunState = RunState;
  Report.WriteToLogAndMail(kLineShort, kLogStart + _("End") + ": " +
                                           FormatDateTime(DateFormat + " " + TimeFormatSec, EndTime) +
                                           " - " + Prepared.Title);
  RunPostProgram(RunState);

  Frame.AllowSleep();
  StatusResult = SubsequentActionToResult(BuAction);

  IProgressSink& Progress = Host.Progress();
  // A stopped walk selected only part of what the run would copy; the last
  // run's counts, while the walk had not passed them, are the total.
  TRunCounters Shown = Counters;
  if (BuStatus != bsOK && !TotalCounting) {
    if (ZvSettings.ViewSettings.SizeProgress)
      Shown.BytesSelected = std::max(Shown.BytesSelected, TotalSize);
    else
      Shown.FilesSelected = static_cast<int>(std::max<int64_t>(Shown.FilesSelected, TotalSize));
  }
  const std::string CopyText =
      CopyTotalText(Shown, !Options.DoBackup, BuStatus == bsOK || !TotalCounting);
  const bool Quiet = Prepared.Interaction.WaitValue == -1;
  auto ReportQuietly = [this](const std::string& Text) {
    if (EventLogAvailable) Host.System().WriteEventLog(kEventError, kEventRunErrors, {Text});
  };

  if (BuStatus != bsOK) {
    Progress.Close();
    std::string Text = BuStatus == bsFull     ? _("Canceled because of full destination volume")
                       : BuStatus == bsBroken ? _("FTP connection lost!")
                                              : _("Canceled by user");
    if (!StopText.empty()) Text = StopText;
    ResultText = Text;
    Report.AddToMail(kLogError + Text);
    Report.SetExitCode(BuStatus == bsBroken ? kExitErrors : kExitCancelled, Nr);
    if (!Quiet)
      StatusResult = ShowRunStatus(psCancel, _("Backup completed"), Text + " - " + CopyText, " ",
                                   Counters.FilesSelected, Counters.BytesSelected,
                                   kStatusColorFailed, Prepared.Interaction.WaitValue);
    else
      ReportQuietly(Text);
  } else if (FailureText.empty()) {
    std::string Line2 =
        SyncError ? _("Warning: There were errors during synchronization!") : std::string(" ");
    if (Counters.Errors == 0 && Counters.Warnings == 0) {
      std::string Line1 = CopyText;
      if (Prepared.Mode.Sync && Counters.SyncDeleted > 0)
        Line1 += " (" + DeletedCountText(Counters.SyncDeleted, !Options.DoBackup) + ")";
      StatusResult = ShowRunStatus(psOK, _("Backup completed"), Line1, Line2,
                                   Counters.FilesSelected, Counters.BytesSelected, kStatusColorOK,
                                   Prepared.Interaction.WaitValue);
      ResultText = "OK";
    } else {
      if (Counters.Errors == 0) {
        ResultText = Counters.Warnings == 1 ? std::string(_("1 warning"))
                                            : SafeFormat(_("%u warnings"), {Counters.Warnings});
      } else {
        ResultText = Counters.Errors == 1 ? std::string(_("1 error"))
                                          : SafeFormat(_("%u errors"), {Counters.Errors});
      }
      ResultText += _(" during backup");
      if (Counters.Errors > 0 && Counters.BytesFailed > 0)
        ResultText += " (" + SizeToText(false, Counters.BytesFailed) + ")";
      if (Counters.Errors > 0) Report.SetExitCode(kExitErrors, Nr, ecIfNone);
      if (Quiet) {
        ReportQuietly(ResultText);
        StatusResult = Progress.Terminate();
      } else {
        StatusResult = ShowRunStatus(Counters.Errors == 0 ? psWarning : psError,
                                     _("Backup completed"), ResultText + " - " + CopyText, Line2,
                                     Counters.FilesSelected, Counters.BytesSelected,
                                     kStatusColorFailed, Prepared.Interaction.WaitValue);
      }
    }
    Completed = true;
  } else {
    Report.SetExitCode(kExitErrors, Nr, ecIfNone);
    if (!Quiet)
      StatusResult = ShowRunStatus(psError, _("Backup completed"), FailureText, std::string(), 0,
                                   0, kStatusColorFailed, Prepared.Interaction.WaitValue);
    else
      ReportQuietly(FailureText);
    ResultText = FailureText;
  }

  std::string Share, User;
  int Disconnect = DisconnectNetShareEx(Share, User);
  if (Disconnect == 0)
    Log.WriteToLog(kLineShort,
                   kLogStart + SafeFormat(_("Connection as \"%1:s\" to \"%0:s\" was terminated"),
                                          {Share, User}));
  else if (Disconnect > 0)
    Log.WriteToLog(kLineShort,
                   kLogError + SafeFormat(_("Error on terminating the connection as \"%1:s\" to "
                                            "\"%0:s\": %2:s"),
                                          {Share, User, SystemErrorText(Disconnect)}));

  const std::string Head = std::string("  ") + _("Status: ");
  const std::string Indent(Utf8Length(Head), ' ');
  std::vector<std::string> Block = {
      // A failure text made for a message box breaks its line; here it is one.
      Head + ReplaceAllText(ResultText, "\r\n", " ") + " - " + _("Elapsed time: ") +
          ElapsedText(StartTime, EndTime),
      Indent + _("Backup: ") + CopyText};
  if (Prepared.Mode.Sync) Block.push_back(Indent + _("Synchronization: ") +
                                          DeletedCountText(Counters.SyncDeleted, !Options.DoBackup));
  std::string MailText;
  for (const std::string& Line : Block) {
    Log.WriteToLog(kLineShort, Line);
    if (!MailText.empty()) MailText += "\r\n";
    MailText += EscapeLogText(Line);
  }

  if (StatusResult & kProgressShowLog) {
    if (Log.CurrentLogMode() != 0) {
      Log.FlushLogFile(0);
      ProtView(false, false);
    } else {
      Report.InfoBox(_("No log available!"));
    }
  }
  std::string Action = EndActionText(StatusResult);
  if (!Action.empty()) Report.WriteToLogAndMail(kLineShort, kLogStart + Action);

  if (!Completed) RestoreDirCounters(Task.Dirs);
  if (Completed && Nr >= 1 && Result.Slot) {
    if (Result.Slot->SchedProps.StepMode > 0)
      Result.Slot->SchedProps.LastZyk = Result.Slot->SchedProps.AktZyk;
    Result.Slot->LastTime = StartTime;
  }

  if (ExtProgFailed) ResultText += " (" + std::string(_("External program failed")) + ")";
  try {
    Report.SendMail({Task.MailData, ActTaskName, IaMode}, Counters.Errors > 0 || !Completed,
                    Head + ResultText, MailText, _("Backup on "), StartTime, EndTime);
  } catch (const std::exception& E) {
    Log.WriteToLog(kLineShort, kLogError + _("Sending mail") + " (" + E.what() + ")");
  }
  Result.Result = ProgressResultToAction(StatusResult);
}

void TBackupRun::CleanupRun() {
  Copier.Discard();
  // Files copied before an unexpected end were backed up all the same.
  CommitArchiveState(*this);
  DisconnectNetShare();
  Frame.ReleaseMarker();
  Encryption.reset();
  Copier.DropSpareCrypts();
  FtpDest.CloseConnection();
  Frame.AllowSleep();
  ZipArchive.reset();
}

int TBackupRun::DetermineRunState() const {
  return ::DetermineRunState(BuStatus, Counters.Errors, Counters.Warnings, Report.ExitCode(),
                             !FailureText.empty());
}

void TBackupRun::ShowFinalTotal() {
  if (BuStatus != bsOK) return;
  // The total grew with the walk folder by folder and ran behind its last
  // files; the display ends on what was really selected, all of it done.
  IProgressSink& Progress = Host.Progress();
  Progress.SetTotalAmount(ZvSettings.ViewSettings.SizeProgress
                              ? SizeToText(false, Counters.BytesSelected)
                              : FileCountText(Counters.FilesSelected, false));
  Progress.SetTotalDone();
}

int TBackupRun::ShowRunStatus(TResultStatus AMode, const std::string& Hinweis,
                              const std::string& AStatus1, const std::string& AStatus2,
                              int64_t Count, int64_t Bytes, uint32_t AColor, int Wait) {
  IProgressSink& Progress = Host.Progress();
  std::string Amount;
  if (Count != 0 && !Report.IsStopped())
    Amount = ZvSettings.ViewSettings.SizeProgress ? SizeToText(false, Bytes)
                                                  : FileCountText(Count, false);
  Progress.SetTotalAmount(Amount);
  return Progress.ShowStatus(AMode, Hinweis, AStatus1, AStatus2, AColor, static_cast<int>(Wait));
}
