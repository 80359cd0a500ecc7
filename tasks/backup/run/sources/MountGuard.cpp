/*
 * Keeps the backup of a disk from being deleted or replaced just because the disk is not mounted
 * during this run. Loading has to come first, as the methods that deal with mount points work on
 * the record it fills: an error in it blocks further recording, its points show which disks are
 * absent, and its server copy is written back after a clearing. A separate step, done before the
 * first source is copied, keeps the key that proves the copies. Trouble is reported through the
 * run's counters, log and mail.
 */
#include "tasks/backup/run/sources/MountGuard.h"

#include "core/ErrorTexts.h"
#include "core/PathUtils.h"
#include "core/Streams.h"
#include "core/Translate.h"
#include "core/TrustedFiles.h"
#include "core/XlFileUtils.h"
#include "platform/CopyKeys.h"
#include "platform/FileSystem.h"
#include "platform/OwnNames.h"
#include "platform/SysErrors.h"
#include "tasks/backup/DirFilters.h"
#include "tasks/backup/MountRecordTexts.h"
#include "tasks/backup/run/sync/SyncRules.h"
#include "transfer/FtpOwnFiles.h"
#include "transfer/FtpUtils.h"

namespace {

// Whether the walk takes in folder Rel (with "/") below the source Root
// (with "/"): "Tagged only" takes what lies at or below a tag, "All except
// tagged" leaves out what does.
bool SelectionTakesFolder(const TExtensionList& Entry, const std::string& Root,
                          const std::string& Rel) {
  // Tests each folder on the way down and stops at the first tag. For Root "/data/" and Rel
  // "photos/usb/" it looks up "/data/photos/", then "/data/photos/usb/"; the root itself is not
  // looked up.
  bool Tagged = false;
  for (size_t Slash = Rel.find('/'); Slash != std::string::npos && !Tagged;
       Slash = Rel.find('/', Slash + 1))
    Tagged = Entry.SubDirList.count(Root + Rel.substr(0, Slash + 1)) > 0;
  return Entry.IncludeDirs ? Tagged : !Tagged;
}

}  // namespace

// Task, Log and Counters are kept as references, so they must outlive the guard.
TMountGuard::TMountGuard(const TBackupTaskData& Task, bool DoBackup, TTaskLog& Log,
                         TRunCounters& Counters, TMountGuardHooks Hooks)
    : FTask(Task), FDoBackup(DoBackup), FLog(Log), FCounters(Counters), FHooks(std::move(Hooks)) {}

uint32_t TMountGuard::Load(const TMountRecordPlace& Place) {
  FRecord = TMountRecordRead();
  if (!FTask.BuFtp) {
    FRecord = ReadMountRecord(RemovePathDelimiter(Place.BaseDir));
  } else {
    // Without a client, or in a folder the server lacks, the server's copy is passed over and no
    // error is set here. A folder that should exist but cannot be entered does set one, because
    // its record might name disks that nobody would then protect.
    if (Place.Ftp && !Place.FtpAbsent) {
      if (Place.Ftp->ChangeToDir(Place.BaseDir)) {
        ReadFtpBesideMountRecord(*Place.Ftp, Place.BaseDir, FRecord);
      } else {
        FRecord.File = AddPathDelimiter(Place.BaseDir) + kMountRecordName;
        FRecord.Error = ERROR_PATH_NOT_FOUND;
      }
    }
    ReadAccountMountRecord(FRecord);
  }
  // An ignored record file is only a warning: the load goes on with what the other files gave.
  for (const std::string& File : FRecord.Ignored) {
    ++FCounters.Warnings;
    FLog.WriteErrorToLog(kLineWarning, "B", IgnoredRecordText(File), std::string(), std::string());
  }
  if (FRecord.Error == 0) {
    Heal(Place);
  } else {
    ++FCounters.Errors;
    const std::string Text =
        SafeFormat(_("Mount points could not be read: \"%s\" (%s)"),
                   {FRecord.File, SystemErrorText(FRecord.Error)});
    FHooks.AddToMail(kLogError + Text);
    FLog.WriteErrorToLog("B", Text);
  }
  return FRecord.Error;
}

void TMountGuard::Heal(const TMountRecordPlace& Place) {
  if (FRecord.Damaged.empty()) return;
  // A run that writes nothing goes on with the whole copy and leaves the
  // damaged one to the next backup.
  const auto RewriteRemote = [&Place](const std::string&) -> uint32_t {
    if (!Place.Ftp || !Place.Ftp->ChangeToDir(Place.BaseDir)) return ERROR_PATH_NOT_FOUND;
    TMemoryStream Stream(MountRecordText({}));
    return FtpFlushInPlace(*Place.Ftp, Stream, kMountRecordName);
  };
  const std::vector<THealedMountRecord> Healed =
      HealMountRecords(FRecord, FDoBackup, RewriteRemote, FHooks.Stopped);
  for (const THealedMountRecord& One : Healed) {
    const std::string Text = HealedMountRecordText(One);
    FHooks.AddToMail(kLogError + Text);
    // Only the account's own copy that stayed damaged counts as an error. A healed copy, or one
    // beside the backup that could not be healed, is a warning; the mail gets the text either way.
    if (One.Own && One.Error != 0) {
      ++FCounters.Errors;
      FLog.WriteErrorToLog("B", Text);
    } else {
      ++FCounters.Warnings;
      FLog.WriteToLog(kLineShort, kLogError + Text);
    }
  }
}

// Called back from RecordMountPoints; the code returned here comes back to RecordSource as
// Done.Beside, where it is judged together with the result for the account's own copy.
uint32_t TMountGuard::AddBeside(const TMountRecordPlace& Place, const TMountPoints& Add) {
  if (!FTask.BuFtp) {
    if (!LongDirectoryExists(Place.BaseDir, true)) FHooks.MakeBaseDir(Place.BaseDir);
    return AddToMountRecord(RemovePathDelimiter(Place.BaseDir), Add, FHooks.Stopped);
  }
  // RecordSource has already returned when an FTP task has no client, so the pointer is set here.
  TExtFtp& Ftp = *Place.Ftp;
  if (!Ftp.ReConnect(Place.BaseDir, true, false) || !Ftp.ChangeToDir(Place.BaseDir))
    return ERROR_PATH_NOT_FOUND;
  // Merged with what the server holds now: another run may have added.
  TMountPoints Known = FRecord.Beside;
  TFileList Files;
  bool Found = false;
  if (Ftp.GetFileList(Files)) {
    // A server record that cannot be read ends the attempt before the write below, which would
    // otherwise replace points nobody has seen.
    if (const uint32_t Err = ReadFtpMountRecord(Ftp, Files, Known, Found)) return Err;
  }
  // A union: points known before stay, so a disk that is absent today is not dropped from the
  // record by this step.
  Known.insert(Add.begin(), Add.end());
  TMemoryStream Stream(MountRecordText(Known));
  return FtpFlushInPlace(Ftp, Stream, kMountRecordName);
}

// A record that cannot be written lets a later run take an absent disk's
// folder for one the user emptied: an error of the run.
void TMountGuard::ReportUnrecorded(const std::string& File, uint32_t Err) {
  ++FCounters.Errors;
  const std::string Text = SafeFormat(_("Mount points could not be recorded: \"%s\" (%s)"),
                                      {File, SystemErrorText(Err)});
  FHooks.AddToMail(kLogError + Text);
  FLog.WriteErrorToLog("B", Text);
}

void TMountGuard::RecordSource(const std::string& SourcePath, const TMountRecordPlace& Place) {
  // A record that cannot be read is not replaced: what it holds would go.
  if (!FDoBackup || FRecord.Error != 0) return;
  if (FTask.BuFtp && (!Place.Ftp || Place.FtpAbsent)) return;
  std::string Real;
  // Recorded points are compared as real paths, so a source reached through a link must be
  // resolved first. One that cannot be resolved is left unrecorded without a message.
  if (FsRealPath(RemovePathDelimiter(SourcePath), Real) != 0) return;

  const TMountRecordWrite Done = RecordMountPoints(
      FRecord, Real, [this, &Place](const TMountPoints& Add) { return AddBeside(Place, Add); },
      FHooks.Stopped);
  // The two results weigh differently. If the account's own copy fails, that is an error even when
  // the copy beside the backup was written; if only the copy beside fails, it ends as a plain log
  // line that touches neither counters nor mail.
  if (Done.Own != 0) ReportUnrecorded(AccountMountRecordFile(), Done.Own);
  if (Done.Beside == 0) return;
  const std::string File = AddPathDelimiter(Place.BaseDir) + kMountRecordName;
  // The backup of another account, say: this account's record keeps the
  // guard of its own runs.
  if (Done.Own != 0) {
    ReportUnrecorded(File, Done.Beside);
    return;
  }
  FLog.WriteToLog(kLineShort, SafeFormat(_("Mount points are kept in this account's record only: "
                                           "\"%s\" could not be written (%s)"),
                                         {File, SystemErrorText(Done.Beside)}));
}

bool TMountGuard::KeepCopyKey(const TMountRecordPlace& Place) {
  // Other tasks need no key and pass at once. With DestMode 2, no compression and IgnoreJunctions
  // set, Proven is false; so it is with DestMode 4, whatever the other settings are.
  const bool Proven = FTask.DestMode <= 3 && ((FTask.Compress && !FTask.ZipCompress) ||
                                              !FTask.IgnoreJunctions);
  if (!FDoBackup || !Proven) return true;
  // One place that keeps the key is enough. If just one of the two fails, the run gets one warning
  // and goes on; if both fail, it gets this warning, then an error, and the result is false.
  const bool OwnKept = OwnKeyKept();
  if (!OwnKept) {
    ++FCounters.Warnings;
    const std::string Text = SafeFormat(
        _("The key of this account's own names could not be kept: \"%s\" (temporary files "
          "this run leaves cannot be cleared by a later one)"),
        {OwnNamesKeyFile()});
    FHooks.AddToMail(kLogError + Text);
    FLog.WriteErrorToLog(kLineWarning, "B", Text, std::string(), std::string());
  }
  const std::string File = AddPathDelimiter(Place.BaseDir) + kCopyKeyRecordName;
  uint32_t Err = 0;
  if (!FTask.BuFtp) {
    if (!LongDirectoryExists(Place.BaseDir, true)) FHooks.MakeBaseDir(Place.BaseDir);
    Err = KeepCopyKeyIn(RemovePathDelimiter(Place.BaseDir));
  } else if (!Place.Ftp || Place.FtpAbsent || !Place.Ftp->ChangeToDir(Place.BaseDir)) {
    Err = ERROR_PATH_NOT_FOUND;
  } else {
    Err = KeepFtpCopyKey(*Place.Ftp);
  }
  if (Err == 0) return true;
  if (OwnKept) {
    ++FCounters.Warnings;
    const std::string Text = SafeFormat(
        _("The key that proves this backup's packed copies and link placeholders could not be "
          "kept beside it: \"%s\" (%s); they restore only where this account's state is"),
        {File, SystemErrorText(Err)});
    FHooks.AddToMail(kLogError + Text);
    FLog.WriteErrorToLog(kLineWarning, "B", Text, std::string(), std::string());
    return true;
  }
  // The false returned below makes RunSourcePasses leave before its loop, so no source is walked
  // and the exit code has to be set here.
  ++FCounters.Errors;
  const std::string Text = SafeFormat(
      _("The key that proves packed copies and link placeholders can be kept neither in this "
        "account's state (\"%s\") nor beside the backup (\"%s\": %s): nothing was copied"),
      {OwnNamesKeyFile(), File, SystemErrorText(Err)});
  FHooks.AddToMail(kLogError + Text);
  FLog.WriteErrorToLog("B", Text);
  FHooks.SetExitCode(kExitErrors);
  return false;
}

void TMountGuard::PutBackOnServer(const TMountRecordPlace& Place) {
  // An unread or empty record is not written, since there are no points to restore. The folder
  // change stands last so that the server is asked only when there is something to write.
  if (!FDoBackup || !Place.Ftp || FRecord.Error != 0 || FRecord.Beside.empty() ||
      !Place.Ftp->ChangeToDir(Place.BaseDir))
    return;
  TMemoryStream Stream(MountRecordText(FRecord.Beside));
  const uint32_t Err = FtpFlushInPlace(*Place.Ftp, Stream, kMountRecordName);
  if (Err == 0) return;
  ReportUnrecorded(AddPathDelimiter(Place.BaseDir) + kMountRecordName, Err);
}

std::string TMountGuard::UnreadText() const {
  return SafeFormat(_("Mount points could not be read: \"%s\": nothing was deleted"),
                    {FRecord.File});
}

std::vector<std::pair<std::string, std::string>> TMountGuard::AbsentDisks(
    TExtensionList& Entry, const std::string& SourcePath) {
  std::vector<std::pair<std::string, std::string>> Disks;
  std::string Real;
  // An empty list can also mean that the source could not be resolved, not just that its disks are
  // all present.
  if (FsRealPath(RemovePathDelimiter(SourcePath), Real) != 0) return Disks;
  const std::vector<std::string> Absent = AbsentDisksBelow(FRecord.Points, Real);
  if (Absent.empty()) return Disks;
  // The patterns tag folders whenever the entry is read for a walk.
  if (!Entry.DirMask.empty()) ApplyDirFilters(Entry, true);
  // Tags are looked up below SourcePath as it was given, while the disks lie below the resolved
  // path; Rel is the part that fits both.
  const std::string Root = AddPathDelimiter(SourcePath);
  for (const std::string& Disk : Absent) {
    // Cuts off the source and the slash after it. With Real "/data", "/data/usb" is cut at 6 and
    // gives "usb/". The root already ends in its slash, so with Real "/", "/mnt/usb" is cut at 1
    // and gives "mnt/usb/".
    const std::string Rel = Disk.substr(Real == "/" ? 1 : Real.size() + 1) + "/";
    // A folder the task leaves out is none of its business.
    if (!SelectionTakesFolder(Entry, Root, Rel)) continue;
    Disks.emplace_back(DestinationRelPath(FTask, Rel), Disk);
  }
  return Disks;
}

void TMountGuard::ReportAbsentDisk(const std::string& Group, const std::string& Prefix,
                                   const std::string& Disk) {
  const std::string Text =
      Prefix + SafeFormat(_("No file system is mounted at \"%s\" as at the last backup: its "
                            "backup was kept"),
                          {Disk});
  FHooks.AddToMail(kLogError + Text);
  FLog.WriteErrorToLog(kLineShort, Group, Text);
  ++FCounters.Warnings;
  FHooks.SetExitCode(kExitSourceUnavailable);
}

std::vector<std::pair<std::string, bool>> TMountGuard::ArchiveKeepReasons(
    TExtensionList& Entry, const std::string& SourcePath) {
  std::vector<std::pair<std::string, bool>> Reasons;
  // An unread record does not end the search: points that were still obtained are tested too, so
  // one source can yield an error and several warnings. An empty result means the disks are no
  // obstacle to replacing the archive.
  if (FRecord.Error != 0)
    Reasons.emplace_back(
        SafeFormat(_("Mount points could not be read: \"%s\""), {FRecord.File}), true);
  for (const auto& Disk : AbsentDisks(Entry, SourcePath))
    Reasons.emplace_back(
        SafeFormat(_("No file system is mounted at \"%s\" as at the last backup"), {Disk.second}),
        false);
  return Reasons;
}
