// The end of a run (TRunEnd): the destination base and its time-stamp
// file, the run state, the end status, the status block of the log, the
// counters the sources keep, and the cleanup that every way out of a run
// shares; and the run's side of it.
#include "tasks/backup/run/end/RunEnd.h"

#include "tasks/backup/run/sources/TimeStampFile.h"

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
#include "tasks/backup/run/end/LogViewer.h"
#include "tasks/backup/run/sources/TimeStampFile.h"

#include "platform/FileSystem.h"
#include "platform/SysErrors.h"
#include "transfer/FtpUtils.h"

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

// FilesKnown, BytesKnown: the run knows how much it would copy in that unit,
// from its walk or the last run's counts (which are kept in one unit only).
// A stopped run gives a total only where it knows one: the count its walk
// reached so far would say that everything was copied ("1138 of 1138 files
// copied" of 1500).
std::string CopyTotalText(const TRunCounters& Counters, bool Simulation, bool FilesKnown, bool BytesKnown) {
  if (FilesKnown && BytesKnown && !Simulation)
    return CopyProgressText(Counters.FilesCopied, Counters.FilesSelected, Counters.BytesCopied,
                            Counters.BytesSelected);
  if (FilesKnown && BytesKnown)
    return SafeFormat(_("%s of %s files would be copied (%s of %s)"),
                      {std::to_string(Counters.FilesCopied), std::to_string(Counters.FilesSelected),
                       SizeToText(false, Counters.BytesCopied), SizeToText(false, Counters.BytesSelected)});
  std::string Files;
  if (FilesKnown)
    Files = SafeFormat(Simulation ? _("%s of %s files would be copied") : _("%s of %s files copied"),
                       {std::to_string(Counters.FilesCopied), std::to_string(Counters.FilesSelected)});
  else
    Files = Simulation ? CountText(_("No files would be copied"), _("1 file would be copied"),
                                   _("%u files would be copied"), Counters.FilesCopied, true)
                       : CountText(_("No files copied"), _("1 file copied"), _("%u files copied"), Counters.FilesCopied,
                                   true);
  const std::string Bytes =
      BytesKnown ? SafeFormat(_("%s of %s"), {SizeToText(false, Counters.BytesCopied),
                                              SizeToText(false, Counters.BytesSelected)})
                 : SizeToText(false, Counters.BytesCopied);
  return Files + " (" + Bytes + ")";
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

}  // namespace

TRunEnd::TRunEnd(const TRunContext& Context, const TParts& Parts, const TRunEndShared& Shared)
    : TRunStage(Context),
      FResult(Parts.Result),
      FFrame(Parts.Frame),
      FArchives(Parts.Archives),
      FFtpDest(Parts.FtpDest),
      FCopier(Parts.Copier),
      FExtPrograms(Parts.ExtPrograms),
      FShared(Shared) {}

// A disk unmounted under the run leaves its mount point behind: what the
// run wrote after that went into the folder beneath it, or with the disk's
// last descriptors nowhere, and no write said so.
bool TRunEnd::DestinationLeftItsDisk() const {
  if (FPrepared.DestDev == 0) return false;
  TFsStat St;
  return FsStat(FPrepared.DestPath, true, St) != 0 || St.Dev != FPrepared.DestDev;
}

// What the run wrote is confirmed by the medium (Confirmed), or not: the
// record of unconfirmed copies drops this run's notes, or keeps them for
// the next run, which makes each of those copies again. Once a run.
void TRunEnd::SettleUnconfirmedCopies(bool Confirmed) {
  const std::shared_ptr<TUnconfirmedCopies> Record = std::move(FShared.Unconfirmed);
  if (!Record || !FOptions.DoBackup) return;
  uint32_t Err = 0;
  if (Confirmed && !FReport.Outcome().MediumFailed()) {
    Err = Record->Confirm();
  } else {
    Err = Record->WriteError();
    if (Err == 0) Err = Record->MakeAllDurable();
  }
  if (Err == 0) return;
  // Without its notes, the next run could take a copy this one left empty
  // for a whole one.
  ++FCounters.Errors;
  FLog.WriteErrorToLog(
      "B", SafeFormat(_("The record of unconfirmed copies could not be written: \"%s\""),
                      {Record->FileName()}),
      Err);
}

// The marks of the files this run really backed up become the task's
// archive state. A state that cannot be written leaves the old one: the
// next run then backs those files up again, which loses nothing.
void TRunEnd::CommitArchiveState() {
  TRunOutcome& Outcome = FReport.Outcome();
  if (!FOptions.DoBackup) {
    // A simulation backed nothing up: the state stays as the last run left it.
    FShared.ArchiveState.reset();
    return;
  }
  // The new copies are written without an fsync each: they reach the medium
  // here, before the run reports its end and before the state says they
  // need no backup (a medium unplugged after the run then holds them).
  // Once: the end of a run that got that far needs no second wait.
  // A destination the run never reached (a labelled disk not connected)
  // holds nothing of it to sync, and saying otherwise misleads.
  const bool NeverReached = FPrepared.DestDev == 0 && FCounters.FilesCopied == 0;
  if (!FPrepared.DestPath.empty() && !FTask.BuFtp && !FShared.DestSynced && !NeverReached) {
    FShared.DestSynced = true;
    if (DestinationLeftItsDisk()) {
      // The run ends as one the medium stopped mid-way: nothing it wrote
      // since the disk went is on it. A run that stopped at the gone
      // destination has said so already.
      const bool Said = Outcome.MediumFailed();
      SettleUnconfirmedCopies(false);
      FShared.ArchiveState.reset();
      FCounters.FilesCopied -= FCounters.FilesUnsynced;
      FCounters.BytesCopied -= FCounters.BytesUnsynced;
      if (Said) return;
      ++FCounters.Errors;
      const std::string Reason = SafeFormat(_("The destination \"%s\" cannot be written: %s"),
                                            {RemovePathDelimiter(FPrepared.DestPath),
                                             SystemErrorText(SysErrorFromErrno(ENOENT))});
      FLog.WriteToLog(kLineShort, kLogError + Reason);
      Outcome.MediumGone(Reason);
      return;
    }
    if (const uint32_t Err = FsSyncFileSystem(FPrepared.DestPath)) {
      // The medium lost some of them, which ones it does not say: none is
      // marked as backed up, none counts as copied, and the next run copies
      // them all again.
      SettleUnconfirmedCopies(false);
      FShared.ArchiveState.reset();
      FCounters.FilesCopied -= FCounters.FilesUnsynced;
      FCounters.BytesCopied -= FCounters.BytesUnsynced;
      ++FCounters.Errors;
      FLog.WriteErrorToLog(
          kLineShort, "B",
          SafeFormat(_("The files copied by this run could not be written to the medium: "
                       "\"%s\""),
                     {FPrepared.DestPath}),
          Err);
      return;
    }
  }
  // A server confirms each upload as it ends; a connection lost on the way
  // leaves the last ones unproven.
  SettleUnconfirmedCopies(FTask.BuFtp ? Outcome.Status() != bsBroken : FShared.DestSynced);
  if (!FShared.ArchiveState) return;
  std::unique_ptr<TArchiveState> State = std::move(FShared.ArchiveState);
  if (State->PendingCount() == 0) return;
  uint32_t Err = State->Commit([this] { return FReport.IsStopped(); });
  if (Err == 0) return;
  if (Err == ERROR_LOCK_VIOLATION && FReport.IsStopped()) {
    // A stop ended the wait for the state: the run was stopped, and counts
    // as a stopped run (its files stay marked as not backed up).
    FLog.WriteToLog(kLineShort,
                    kLogError + SafeFormat(_("Archive state could not be saved: \"%s\""),
                                           {State->FileName()}));
    Outcome.CancelIfGoing(FRunHost.Requests().CancelRequested() == TRunRequests::crAllTasks);
    return;
  }
  FLog.WriteErrorToLog(
      "B", SafeFormat(_("Archive state could not be saved: \"%s\""), {State->FileName()}), Err);
  // Given up waiting for the lock: what this run backed up stays marked as
  // not backed up, and the run says so as an error.
  if (Err == ERROR_LOCK_VIOLATION)
    ++FCounters.Errors;
  else
    ++FCounters.Warnings;
}

// The destination folder of the run, for a local destination.
void TRunEnd::FinishDestinationBase() {
  if (!FOptions.DoBackup) return;
  const TBackupTaskData& Task = FTask;
  const std::string Base = RemovePathDelimiter(FPrepared.BaseDir);
  if (Base.empty()) return;

  if (!FPrepared.Mode.Alternating && HoldsOnlyTimeStampFile(Base)) {
    // A run that left nothing at its destination leaves no stamp either,
    // and no folder that only this run's date or subfolder made.
    LongDeleteFileIfExists(AddPathDelimiter(Base) + kTimeStampFileName, true);
    bool Dated = HasTimePlaceholders(Task.Destination) || HasTimePlaceholders(FOptions.BuDir);
    if (!IsSameDir(Base, FPrepared.DestPath) || Dated) LongRemoveDirectory(Base);
    return;
  }

  if (FPrepared.Mode.Alternating || Task.ClearDest || Task.WriteTsFile)
    WriteTimeStampFile(Base, FShared.StartTime, FOptions.DoBackup);
  if (Task.UseVss && Task.DestMode != 4 && !FShared.VssDocument.empty()) {
    try {
      LongCopyFileWithAttributes(FShared.VssDocument,
                                 AddPathDelimiter(FShared.LastDestBase) + kVssDocumentName, -1,
                                 0x40000);
    } catch (const ECopyError& E) {
      FLog.WriteErrorToLog("B", E.what());
    }
  }
  if (!IsSameDir(FShared.LastSourceDest, Base) || Task.DestMode == 2) {
    uint32_t Err = LongSetFileLocalTime(Base, DateTimeToFileTime(FShared.StartTime), true);
    if (Err != 0)
      FLog.WriteErrorToLog(
          "B", CopyErrorText(errWarning | ekTimestamp, Base, TimestampText(FShared.StartTime)),
          Err);
  }
}

void TRunEnd::FinishRun(TPrepareOutcome HowPrepared) {
  // A cancel that came while no worker was running (a signal between two
  // files, or before the first source) still makes a cancelled run.
  TRunOutcome& Outcome = FReport.Outcome();
  if (const TRunRequests::TCancel Cancel = FRunHost.Requests().CancelRequested();
      Cancel != TRunRequests::crNone)
    Outcome.CancelIfGoing(Cancel == TRunRequests::crAllTasks);

  if (HowPrepared == prContinue) {
    // The files of the run's archive are backed up only once it is in
    // place, so it is finished before the marks are committed; its errors
    // then belong to the summary.
    if (FTask.DestMode == 4) FArchives.Finish();
    ShowFinalTotal();
    CommitArchiveState();
    FLog.WriteErrorSummary();
    FLog.WriteToLog(kLineVerbose, std::string());
    if (FTask.BuFtp)
      FFtpDest.FinishBase(FShared.StartTime, FShared.VssDocument, FShared.LastDestBase);
    else
      FinishDestinationBase();
  } else if (HowPrepared == prDestUnavailable) {
    FReport.SetExitCode(kExitDestUnavailable, FOptions.Nr);
    if (FTask.BuFtp) {
      FReport.WriteToLogAndMail(kLineShort,
                                kLogStart + SafeFormat(_("FTP server: %s"), {FPrepared.BaseDest}));
    } else {
      const std::string& Path = FPrepared.DestPath.empty() ? FPrepared.BaseDest
                                                           : FPrepared.DestPath;
      Outcome.Fail(SafeFormat(_("Directory \"%s\" not available for backup!"), {Path}));
      FReport.WriteToLogAndMail(kLineShort, kLogError + Outcome.FailureText());
    }
  } else if (HowPrepared == prSubfolderFailed) {
    FReport.WriteToLogAndMail(kLineShort, kLogError + SafeFormat(_("Could not create directory: \"%s\""),
                                                                 {FPrepared.BaseDir}));
    Outcome.Fail(SafeFormat(_("Could not create directory:\r\n\"%s\""), {FPrepared.BaseDir}));
  }

  if (FShared.VssThread) {
    FShared.Options.ReplSourceDrv.clear();
    FLog.WriteToLog(kLineShort, kLogExternal + SafeFormat(_("Deleting the volume snapshot for %s"),
                                                          {FShared.VssThread->Drive()}));
    FShared.VssThread->DeleteShadowCopy();
    FShared.VssThread.reset();
  }

  if (TExtFtp* Ftp = FFtpDest.Connection()) {
    Ftp->Disconnect();
    Ftp->SetWriteLogFile(false);
  }
  FShared.EndTime = FRunHost.Clock().Now();
  const int RunState = DetermineRunState();
  FResult.RunState = RunState;
  FReport.WriteToLogAndMail(
      kLineShort, kLogStart + _("End") + ": " +
                      FormatDateTime(DateFormat + " " + TimeFormatSec, FShared.EndTime) + " - " +
                      FPrepared.Title);
  FExtPrograms.RunPostProgram(RunState);

  FFrame.AllowSleep();
  Outcome.SetStatusResult(SubsequentActionToResult(FOptions.BuAction));

  IProgressSink& Progress = FRunHost.Progress();
  // A stopped walk selected only part of what the run would copy; the last
  // run's counts, while the walk had not passed them, are the total in
  // their unit, and the other unit has none.
  TRunCounters Shown = FCounters;
  const bool Stopped = !Outcome.Going();
  const bool BySize = ZvSettings.ViewSettings.SizeProgress;
  const bool StoredTotal = Stopped && !FShared.TotalCounting;
  if (StoredTotal) {
    if (BySize)
      Shown.BytesSelected = std::max(Shown.BytesSelected, FShared.TotalSize);
    else
      Shown.FilesSelected =
          static_cast<int>(std::max<int64_t>(Shown.FilesSelected, FShared.TotalSize));
  }
  const std::string CopyText = CopyTotalText(Shown, !FOptions.DoBackup, !Stopped || (StoredTotal && !BySize),
                                             !Stopped || (StoredTotal && BySize));
  const bool Quiet = FPrepared.Interaction.WaitValue == -1;
  auto ReportQuietly = [this](const std::string& Text) {
    if (EventLogAvailable) FRunHost.System().WriteEventLog(kEventError, kEventRunErrors, {Text});
  };

  if (!Outcome.Going()) {
    // The window shown goes on to the end state: hidden and shown again it
    // would let a window manager hand the keyboard elsewhere meanwhile.
    if (Quiet) Progress.Close();
    std::string Text = Outcome.Status() == bsFull     ? _("Canceled because of full destination volume")
                       : Outcome.Status() == bsBroken ? _("FTP connection lost!")
                                                      : _("Canceled by user");
    if (!Outcome.StopText().empty()) Text = Outcome.StopText();
    Outcome.SetResult(Text);
    FReport.AddToMail(kLogError + Text);
    FReport.SetExitCode(Outcome.Status() == bsBroken ? kExitErrors : kExitCancelled, FOptions.Nr);
    if (!Quiet)
      Outcome.SetStatusResult(
          ShowRunStatus(psCancel, _("Backup completed"), Text + " - " + CopyText, " ",
                        FCounters.FilesSelected, FCounters.BytesSelected, kStatusColorFailed,
                        FPrepared.Interaction.WaitValue));
    else
      ReportQuietly(Text);
  } else if (Outcome.FailureText().empty()) {
    std::string Line2 = Outcome.SyncError() ? _("Warning: There were errors during synchronization!")
                                          : std::string(" ");
    if (FCounters.Errors == 0 && FCounters.Warnings == 0) {
      std::string Line1 = CopyText;
      if (FPrepared.Mode.Sync && FCounters.SyncDeleted > 0)
        Line1 += " (" + DeletedCountText(FCounters.SyncDeleted, !FOptions.DoBackup) + ")";
      Outcome.SetStatusResult(ShowRunStatus(psOK, _("Backup completed"), Line1, Line2,
                                            FCounters.FilesSelected, FCounters.BytesSelected,
                                            kStatusColorOK, FPrepared.Interaction.WaitValue));
      Outcome.SetResult("OK");
    } else {
      if (FCounters.Errors == 0) {
        Outcome.SetResult(FCounters.Warnings == 1
                              ? std::string(_("1 warning"))
                              : SafeFormat(_("%u warnings"), {FCounters.Warnings}));
      } else {
        Outcome.SetResult(FCounters.Errors == 1 ? std::string(_("1 error"))
                                                : SafeFormat(_("%u errors"), {FCounters.Errors}));
      }
      Outcome.AddToResult(_(" during backup"));
      if (FCounters.Errors > 0 && FCounters.BytesFailed > 0)
        Outcome.AddToResult(" (" + SizeToText(false, FCounters.BytesFailed) + ")");
      if (FCounters.Errors > 0) FReport.SetExitCode(kExitErrors, FOptions.Nr, ecIfNone);
      if (Quiet) {
        ReportQuietly(Outcome.ResultText());
        Outcome.SetStatusResult(Progress.Terminate());
      } else {
        Outcome.SetStatusResult(
            ShowRunStatus(FCounters.Errors == 0 ? psWarning : psError, _("Backup completed"),
                          Outcome.ResultText() + " - " + CopyText, Line2, FCounters.FilesSelected,
                          FCounters.BytesSelected, kStatusColorFailed,
                          FPrepared.Interaction.WaitValue));
      }
    }
    Outcome.Complete();
  } else {
    FReport.SetExitCode(kExitErrors, FOptions.Nr, ecIfNone);
    if (!Quiet)
      Outcome.SetStatusResult(
          ShowRunStatus(psError, _("Backup completed"), Outcome.FailureText(), std::string(), 0,
                        0, kStatusColorFailed, FPrepared.Interaction.WaitValue));
    else
      ReportQuietly(Outcome.FailureText());
    Outcome.SetResult(Outcome.FailureText());
  }

  std::string Share, User;
  int Disconnect = DisconnectNetShareEx(Share, User);
  if (Disconnect == 0)
    FLog.WriteToLog(kLineShort,
                    kLogStart + SafeFormat(_("Connection as \"%1:s\" to \"%0:s\" was terminated"),
                                           {Share, User}));
  else if (Disconnect > 0)
    FLog.WriteToLog(kLineShort,
                    kLogError + SafeFormat(_("Error on terminating the connection as \"%1:s\" to "
                                             "\"%0:s\": %2:s"),
                                           {Share, User, SystemErrorText(Disconnect)}));

  const std::string Head = std::string("  ") + _("Status: ");
  const std::string Indent(Utf8Length(Head), ' ');
  std::vector<std::string> Block = {
      // A failure text made for a message box breaks its line; here it is one.
      Head + ReplaceAllText(Outcome.ResultText(), "\r\n", " ") + " - " + _("Elapsed time: ") +
          ElapsedText(FShared.StartTime, FShared.EndTime),
      Indent + _("Backup: ") + CopyText};
  if (FPrepared.Mode.Sync)
    Block.push_back(Indent + _("Synchronization: ") +
                    DeletedCountText(FCounters.SyncDeleted, !FOptions.DoBackup));
  std::string MailText;
  for (const std::string& Line : Block) {
    FLog.WriteToLog(kLineShort, Line);
    if (!MailText.empty()) MailText += "\r\n";
    MailText += EscapeLogText(Line);
  }

  if (Outcome.StatusResult() & kProgressShowLog) {
    if (FLog.CurrentLogMode() != 0) {
      FLog.FlushLogFile(0);
      ProtView(false, false);
    } else {
      FReport.InfoBox(_("No log available!"));
    }
  }
  std::string Action = EndActionText(Outcome.StatusResult());
  if (!Action.empty()) FReport.WriteToLogAndMail(kLineShort, kLogStart + Action);

  if (!Outcome.Completed()) RestoreDirCounters(FTask.Dirs);
  if (Outcome.Completed() && FOptions.Nr >= 1 && FResult.Slot) {
    if (FResult.Slot->SchedProps.StepMode > 0)
      FResult.Slot->SchedProps.LastZyk = FResult.Slot->SchedProps.AktZyk;
    FResult.Slot->LastTime = FShared.StartTime;
  }

  if (Outcome.ExtProgFailed())
    Outcome.AddToResult(" (" + std::string(_("External program failed")) + ")");
  try {
    FReport.SendMail({FTask.MailData, FShared.ActTaskName, FOptions.Interaction},
                     FCounters.Errors > 0 || !Outcome.Completed(), Head + Outcome.ResultText(),
                     MailText, _("Backup on "), FShared.StartTime, FShared.EndTime);
  } catch (const std::exception& E) {
    FLog.WriteToLog(kLineShort, kLogError + _("Sending mail") + " (" + E.what() + ")");
  }
  FResult.Result = ProgressResultToAction(Outcome.StatusResult());
}

void TRunEnd::CleanupRun() {
  FCopier.Discard();
  // Files copied before an unexpected end were backed up all the same.
  CommitArchiveState();
  DisconnectNetShare();
  FFrame.ReleaseMarker();
  FShared.Encryption.reset();
  FCopier.DropSpareCrypts();
  FFtpDest.CloseConnection();
  FFrame.AllowSleep();
  FShared.ZipArchive.reset();
}

int TRunEnd::DetermineRunState() const {
  const TRunOutcome& Outcome = FReport.Outcome();
  return ::DetermineRunState(Outcome.Status(), FCounters.Errors, FCounters.Warnings,
                             FReport.ExitCode(), !Outcome.FailureText().empty());
}

void TRunEnd::ShowFinalTotal() {
  if (!FReport.Outcome().Going()) return;
  // The total grew with the walk folder by folder and ran behind its last
  // files; the display ends on what was really selected, all of it done.
  IProgressSink& Progress = FRunHost.Progress();
  Progress.SetTotalAmount(ZvSettings.ViewSettings.SizeProgress
                              ? SizeToText(false, FCounters.BytesSelected)
                              : FileCountText(FCounters.FilesSelected, false));
  Progress.SetTotalDone();
}

int TRunEnd::ShowRunStatus(TResultStatus AMode, const std::string& Hinweis,
                           const std::string& AStatus1, const std::string& AStatus2, int64_t Count,
                           int64_t Bytes, uint32_t AColor, int Wait) {
  IProgressSink& Progress = FRunHost.Progress();
  std::string Amount;
  if (Count != 0 && !FReport.IsStopped())
    Amount = ZvSettings.ViewSettings.SizeProgress ? SizeToText(false, Bytes)
                                                  : FileCountText(Count, false);
  Progress.SetTotalAmount(Amount);
  return Progress.ShowStatus(AMode, Hinweis, AStatus1, AStatus2, AColor, static_cast<int>(Wait));
}

// ---- Log viewer (comes with the user interface) ----

void TRunEnd::ProtView(bool /*Modal*/, bool /*Errors*/) { ShowRunLog(FLog.LastLogFile); }

