// The disks mounted inside the sources of a run: the record of them beside
// the backup, and what a disk that is not there keeps from being deleted or
// replaced.
#include <algorithm>

#include "core/DisplayTexts.h"
#include "core/PathUtils.h"
#include "core/StringUtils.h"
#include "core/SyncSourceRoot.h"
#include "core/Translate.h"
#include "core/VolumePaths.h"
#include "core/XlFileUtils.h"
#include "platform/Dirs.h"
#include "platform/FileSystem.h"
#include "platform/SysErrors.h"
#include "tasks/backup/DirFilters.h"
#include "tasks/backup/MountRecordTexts.h"
#include "tasks/backup/run/BackupRun.h"
#include "tasks/backup/run/RunFtpDest.h"
#include "tasks/backup/run/RunSync.h"
#include "transfer/FtpOwnFiles.h"

namespace {

// Whether the walk takes in folder Rel (with "/") below the source Root
// (with "/"): "Tagged only" takes what lies at or below a tag, "All except
// tagged" leaves out what does.
bool SelectionTakesFolder(const TExtensionList& Entry, const std::string& Root,
                          const std::string& Rel) {
  bool Tagged = false;
  for (size_t Slash = Rel.find('/'); Slash != std::string::npos && !Tagged;
       Slash = Rel.find('/', Slash + 1))
    Tagged = Entry.SubDirList.count(Root + Rel.substr(0, Slash + 1)) > 0;
  return Entry.IncludeDirs ? Tagged : !Tagged;
}

bool ListsEmpty(const std::string& Dir) {
  std::vector<TDirEntry> Entries;
  if (DirReadEntries(RemovePathDelimiter(Dir), Entries) != 0) return false;
  return std::all_of(Entries.begin(), Entries.end(),
                     [](const TDirEntry& E) { return IsControlFileName(true, E.Name); });
}

// A record that cannot be written lets a later run take an absent disk's
// folder for one the user emptied: an error of the run.
void ReportUnrecorded(TBackupRun& Run, const std::string& File, uint32_t Err) {
  ++Run.Counters.Errors;
  const std::string Text = SafeFormat(_("Mount points could not be recorded: \"%s\" (%s)"),
                                      {File, SystemErrorText(Err)});
  Run.AddToMail(kLogError + Text);
  Run.Log.WriteErrorToLog("B", Text);
}

}  // namespace

void TBackupRun::LoadMountRecord() {
  MountRecord = TMountRecordRead();
  if (!Task.BuFtp) {
    MountRecord = ReadMountRecord(RemovePathDelimiter(BaseDir));
  } else {
    if (FTP && FtpAbsentDir.empty()) {
      if (FTP->ChangeToDir(BaseDir)) {
        ReadFtpBesideMountRecord(*FTP, BaseDir, MountRecord);
      } else {
        MountRecord.File = AddPathDelimiter(BaseDir) + kMountRecordName;
        MountRecord.Error = ERROR_PATH_NOT_FOUND;
      }
    }
    ReadAccountMountRecord(MountRecord);
  }
  if (MountRecord.Error == 0) {
    HealMountRecord();
  } else {
    ++Counters.Errors;
    const std::string Text =
        SafeFormat(_("Mount points could not be read: \"%s\" (%s)"),
                   {MountRecord.File, SystemErrorText(MountRecord.Error)});
    AddToMail(kLogError + Text);
    Log.WriteErrorToLog("B", Text);
  }
  // The run's own leftovers beside the record (its uploads) go now.
  if (Task.BuFtp && FTP && FtpAbsentDir.empty() && MountRecord.Error != ERROR_PATH_NOT_FOUND)
    SweepFtpUploadLeftovers(*this);
}

void TBackupRun::HealMountRecord() {
  if (MountRecord.Damaged.empty()) return;
  // A run that writes nothing goes on with the whole copy and leaves the
  // damaged one to the next backup.
  const auto RewriteRemote = [this](const std::string&) -> uint32_t {
    if (!FTP || !FTP->ChangeToDir(BaseDir)) return ERROR_PATH_NOT_FOUND;
    TMemoryStream Stream(MountRecordText({}));
    return FtpFlushInPlace(*FTP, Stream, kMountRecordName);
  };
  const std::vector<THealedMountRecord> Healed =
      HealMountRecords(MountRecord, DoBackup, RewriteRemote, [this] { return IsStopped(); });
  for (const THealedMountRecord& One : Healed) {
    const std::string Text = HealedMountRecordText(One);
    AddToMail(kLogError + Text);
    if (One.Own && One.Error != 0) {
      ++Counters.Errors;
      Log.WriteErrorToLog("B", Text);
    } else {
      ++Counters.Warnings;
      Log.WriteToLog(kLineShort, kLogError + Text);
    }
  }
}

uint32_t TBackupRun::AddToBesideRecord(const TMountPoints& Add) {
  if (!Task.BuFtp) {
    // The first run records before it makes the folders of its copies.
    if (!LongDirectoryExists(BaseDir, true)) CreateDirQuiet(BaseDir, false);
    return AddToMountRecord(RemovePathDelimiter(BaseDir), Add, [this] { return IsStopped(); });
  }
  if (!FTP->ReConnect(BaseDir, true, false) || !FTP->ChangeToDir(BaseDir))
    return ERROR_PATH_NOT_FOUND;
  // Merged with what the server holds now: another run may have added.
  TMountPoints Known = MountRecord.Beside;
  TFileList Files;
  bool Found = false;
  if (FTP->GetFileList(Files)) {
    if (const uint32_t Err = ReadFtpMountRecord(*FTP, Files, Known, Found)) return Err;
  }
  Known.insert(Add.begin(), Add.end());
  TMemoryStream Stream(MountRecordText(Known));
  return FtpFlushInPlace(*FTP, Stream, kMountRecordName);
}

void TBackupRun::RecordSourceMounts(const std::string& SourcePath) {
  // A record that cannot be read is not replaced: what it holds would go.
  if (!DoBackup || MountRecord.Error != 0) return;
  if (Task.BuFtp && (!FTP || !FtpAbsentDir.empty())) return;
  std::string Real;
  if (FsRealPath(RemovePathDelimiter(SourcePath), Real) != 0) return;

  const TMountRecordWrite Done = RecordMountPoints(
      MountRecord, Real, [this](const TMountPoints& Add) { return AddToBesideRecord(Add); },
      [this] { return IsStopped(); });
  if (Done.Own != 0) ReportUnrecorded(*this, AccountMountRecordFile(), Done.Own);
  if (Done.Beside == 0) return;
  const std::string File = AddPathDelimiter(BaseDir) + kMountRecordName;
  // The backup of another account, say: this account's record keeps the
  // guard of its own runs.
  if (Done.Own != 0) {
    ReportUnrecorded(*this, File, Done.Beside);
    return;
  }
  Log.WriteToLog(kLineShort, SafeFormat(_("Mount points are kept in this account's record only: "
                                          "\"%s\" could not be written (%s)"),
                                        {File, SystemErrorText(Done.Beside)}));
}

void TBackupRun::PutBackFtpMountRecord() {
  if (!DoBackup || !FTP || MountRecord.Error != 0 || MountRecord.Beside.empty() ||
      !FTP->ChangeToDir(BaseDir))
    return;
  TMemoryStream Stream(MountRecordText(MountRecord.Beside));
  const uint32_t Err = FtpFlushInPlace(*FTP, Stream, kMountRecordName);
  if (Err == 0) return;
  ReportUnrecorded(*this, AddPathDelimiter(BaseDir) + kMountRecordName, Err);
}

std::vector<std::pair<std::string, std::string>> TBackupRun::AbsentDisksIn(
    TExtensionList& Entry, const std::string& SourcePath) {
  std::vector<std::pair<std::string, std::string>> Disks;
  std::string Real;
  if (FsRealPath(RemovePathDelimiter(SourcePath), Real) != 0) return Disks;
  const std::vector<std::string> Absent = AbsentDisksBelow(MountRecord.Points, Real);
  if (Absent.empty()) return Disks;
  // The patterns tag folders whenever the entry is read for a walk.
  if (!Entry.DirMask.empty()) ApplyDirFilters(Entry, true);
  const std::string Root = AddPathDelimiter(SourcePath);
  for (const std::string& Disk : Absent) {
    const std::string Rel = Disk.substr(Real == "/" ? 1 : Real.size() + 1) + "/";
    // A folder the task leaves out is none of its business.
    if (!SelectionTakesFolder(Entry, Root, Rel)) continue;
    Disks.emplace_back(DestinationRelPath(Task, Rel), Disk);
  }
  return Disks;
}

void TBackupRun::ReportAbsentDisk(const std::string& Group, const std::string& Prefix,
                                  const std::string& Disk) {
  const std::string Text =
      Prefix + SafeFormat(_("No file system is mounted at \"%s\" as at the last backup: its "
                            "backup was kept"),
                          {Disk});
  AddToMail(kLogError + Text);
  Log.WriteErrorToLog(kLineShort, Group, Text);
  ++Counters.Warnings;
  SetExitCode(kExitSourceUnavailable);
}

std::string TBackupRun::MountRecordUnreadText() const {
  return SafeFormat(_("Mount points could not be read: \"%s\": nothing was deleted"),
                    {MountRecord.File});
}

void TBackupRun::NoteArchiveKeepReasons(TExtensionList& Entry, const std::string& SourcePath) {
  if (MountRecord.Error != 0)
    ArchiveKeepReasons.emplace_back(
        SafeFormat(_("Mount points could not be read: \"%s\""), {MountRecord.File}), true);
  for (const auto& Disk : AbsentDisksIn(Entry, SourcePath))
    ArchiveKeepReasons.emplace_back(
        SafeFormat(_("No file system is mounted at \"%s\" as at the last backup"), {Disk.second}),
        false);
  if (ListsEmpty(SourcePath))
    ArchiveKeepReasons.emplace_back(
        SafeFormat(_("Source directory \"%s\" is empty"), {RemovePathDelimiter(SourcePath)}),
        true);
}

bool TBackupRun::KeepsPreviousArchive(const std::string& Final, const std::string& RemoteDir,
                                      const std::string& Name) {
  if (ArchiveKeepReasons.empty()) return false;
  // Nothing to keep: the new archive is the only backup there is.
  if (!Task.BuFtp && !LongFileExists(Final, false)) return false;
  if (Task.BuFtp) {
    if (!FTP) return false;
    // What cannot be looked at may be there.
    const bool Listed = FTP->ReConnect(RemoteDir, true, false) &&
                        (FTP->CurrentDir() == RemoteDir || FTP->ChangeToDir(RemoteDir));
    if (Listed && !FTP->FtpFileExists(Name)) return false;
  }
  const std::string Shown =
      Task.BuFtp ? AddPathDelimiter(RemoteDir.empty() ? std::string("/") : RemoteDir) + Name
                 : Final;
  for (const auto& [Text, Error] : ArchiveKeepReasons) {
    // A source that was not available is reported already.
    if (Text.empty()) continue;
    AddToMail(kLogError + Text);
    Log.WriteErrorToLog("B", Text);
    if (Error)
      ++Counters.Errors;
    else
      ++Counters.Warnings;
  }
  const std::string Kept =
      SafeFormat(_("The previous zip archive was kept, not replaced by one that lacks its files: "
                   "\"%s\""),
                 {Shown});
  AddToMail(kLogError + Kept);
  Log.WriteErrorToLog("B", Kept);
  SetExitCode(kExitSourceUnavailable);
  return true;
}
