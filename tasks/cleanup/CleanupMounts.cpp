// The disks mounted inside the source a cleanup compares its location with:
// their records, and what a disk that is not there keeps from being deleted.
#include <algorithm>
#include <functional>

#include "core/PathUtils.h"
#include "core/StringUtils.h"
#include "core/SyncSourceRoot.h"
#include "core/Translate.h"
#include "platform/FileSystem.h"
#include "platform/SysErrors.h"
#include "tasks/backup/MountRecordTexts.h"
#include "tasks/cleanup/CleanupRun.h"
#include "tasks/common/TaskRunCommon.h"
#include "tasks/restore/RestoreRun.h"
#include "transfer/FtpOwnFiles.h"
#include "transfer/FtpUtils.h"

namespace {

// Tail is the end of Path's components.
bool EndsWith(const std::vector<std::string>& Path, const std::vector<std::string>& Tail) {
  return !Tail.empty() && Tail.size() <= Path.size() &&
         std::equal(Tail.rbegin(), Tail.rend(), Path.rbegin());
}

}  // namespace

void TCleanupRun::LoadMountRecords() {
  // The record lies in the backup's base folder: the location itself, or
  // the folder a backup method put the location below (a drive folder, the
  // source's path or its last name). Only those are read: a parent that
  // is none of them is no business of this backup, whoever wrote a file of
  // that name there.
  MountRecord = TMountRecordRead();
  const std::vector<std::string> Parts = PathComponents(RemovePathDelimiter(RootDir));
  std::vector<std::string> SourceParts;
  if (Task.Sync == kSyncDir) {
    std::string Real;
    if (FsRealPath(RemovePathDelimiter(Task.SyncDir), Real) == 0) SourceParts = PathComponents(Real);
  }
  for (size_t Keep = Parts.size() + 1; Keep-- > 0;) {
    const std::vector<std::string> Rel(Parts.begin() + static_cast<std::ptrdiff_t>(Keep),
                                       Parts.end());
    const bool Base =
        Rel.empty() || EndsWith(SourceParts, Rel) ||
        (MatchesFileMask(DriveFolderMask(Task.DriveIdent), Rel[0]) &&
         !DriveFolderMountPoint(Rel[0], Task.DriveIdent).empty() &&
         (Rel.size() == 1 || Task.Sync != kSyncDir ||
          EndsWith(SourceParts, std::vector<std::string>(Rel.begin() + 1, Rel.end()))));
    if (!Base) continue;
    std::string Dir;
    for (size_t I = 0; I < Keep; ++I) Dir += "/" + Parts[I];
    ReadBesideMountRecord(MountRecord, Dir.empty() ? "/" : Dir);
  }
  ReadAccountMountRecord(MountRecord);
  HealMountRecord();
}

void TCleanupRun::LoadFtpMountRecord(TExtFtp& Ftp) {
  RecordFtp = &Ftp;
  MountRecord = TMountRecordRead();
  ReadFtpBesideMountRecord(Ftp, RemovePathDelimiter(RootDir), MountRecord);
  ReadAccountMountRecord(MountRecord);
  HealMountRecord();
}

void TCleanupRun::HealMountRecord() {
  // The server's record is the backup's to write.
  for (const THealedMountRecord& One :
       HealMountRecords(MountRecord, true, {}, [this] { return Stopped(); })) {
    const std::string Text = HealedMountRecordText(One);
    if (One.Own && One.Error != 0) {
      ++ScanErrors;
      Log.WriteErrorToLog(kLineShort, "C", Text, std::string(), std::string());
    } else {
      Log.WriteToLog(kLineShort, kLogError + Text);
    }
  }
}

bool TCleanupRun::KeepAbsentDisks(const std::string& Source, const std::string& Where) {
  const std::string Path = RemovePathDelimiter(Source);
  // Asked again for the same source, the answer stands.
  if (!JudgedSources.insert(Path).second) return MountRecord.Error == 0;
  if (MountRecord.Error != 0) {
    ++SourceFailures;
    Log.WriteErrorToLog(kLineShort, "C",
                        SafeFormat(_("Mount points could not be read: \"%s\": nothing was "
                                     "deleted in \"%s\""),
                                   {MountRecord.File, Where}),
                        MountRecord.Error);
    return false;
  }
  std::string Real;
  if (FsRealPath(Path, Real) != 0) return true;
  for (const std::string& Disk : AbsentDisksBelow(MountRecord.Points, Real)) {
    const std::string Rel = Disk.substr(Real == "/" ? 1 : Real.size() + 1) + "/";
    const std::string Copy = AddPathDelimiter(Where) + Rel;
    // A disk whose copies are gone from the backup is gone for good.
    const bool Holds = RecordFtp != nullptr
                           ? RecordFtp->ChangeToDir(RemovePathDelimiter(Copy))
                           : FolderHoldsBackup(Copy);
    if (!Holds) continue;
    KeptSourceFolders.insert(AddPathDelimiter(Path) + Rel);
    ++SourceFailures;
    Log.WriteErrorToLog(kLineShort, "C",
                        SafeFormat(_("No file system is mounted at \"%s\" as at the last "
                                     "backup: nothing was deleted in \"%s\""),
                                   {Disk, RemovePathDelimiter(Copy)}),
                        std::string(), std::string());
  }
  if (RecordFtp != nullptr) RecordFtp->ChangeToDir(RemovePathDelimiter(RootDir));
  // Recorded in the account's record, a disk stays guarded whoever may
  // write the record beside the backup; the server's record is the
  // backup's to write.
  const std::string Dir = RemovePathDelimiter(RootDir);
  std::function<uint32_t(const TMountPoints&)> WriteBeside;
  if (RecordFtp == nullptr)
    WriteBeside = [this, &Dir](const TMountPoints& Add) {
      return AddToMountRecord(Dir, Add, [this] { return Stopped(); });
    };
  const TMountRecordWrite Done =
      RecordMountPoints(MountRecord, Real, WriteBeside, [this] { return Stopped(); });
  if (Done.Own != 0) ReportUnrecorded(AccountMountRecordFile(), Done.Own);
  if (Done.Beside == 0) return true;
  const std::string File = RootDir + kMountRecordName;
  if (Done.Own != 0) {
    ReportUnrecorded(File, Done.Beside);
    return true;
  }
  Log.WriteToLog(kLineShort, SafeFormat(_("Mount points are kept in this account's record only: "
                                          "\"%s\" could not be written (%s)"),
                                        {File, SystemErrorText(Done.Beside)}));
  return true;
}

void TCleanupRun::ReportUnrecorded(const std::string& File, uint32_t Err) {
  ++ScanErrors;
  Log.WriteErrorToLog(kLineShort, "C",
                      SafeFormat(_("Mount points could not be recorded: \"%s\" (%s)"),
                                 {File, SystemErrorText(Err)}),
                      std::string(), std::string());
}
