// The disks mounted inside the source a cleanup compares its location with:
// the record of them beside the backup, and what a disk that is not there
// keeps from being deleted.
#include "core/PathUtils.h"
#include "core/StringUtils.h"
#include "core/SyncSourceRoot.h"
#include "core/Translate.h"
#include "platform/FileSystem.h"
#include "platform/SysErrors.h"
#include "tasks/cleanup/CleanupRun.h"
#include "transfer/FtpOwnFiles.h"

void TCleanupRun::LoadMountRecords() {
  // The record lies in the backup's base folder: the location itself, or a
  // folder above it when the location is one source's part of the backup.
  MountRecord = TMountRecordRead();
  bool Found = false;
  std::string Dir = RemovePathDelimiter(RootDir);
  for (;;) {
    const TMountRecordRead Read = ReadMountRecord(Dir);
    if (!Read.Legacy) {
      Found = true;
      MountRecord.Points.insert(Read.Points.begin(), Read.Points.end());
      if (Read.Error != 0 && MountRecord.Error == 0) {
        MountRecord.Error = Read.Error;
        MountRecord.File = Read.File;
      }
    }
    const std::string Parent = RemovePathDelimiter(ExtractFilePath(Dir));
    if (Parent.empty() || Parent == Dir) break;
    Dir = Parent;
  }
  if (!Found) MountRecord = ReadLegacyMountRecord();
}

void TCleanupRun::LoadFtpMountRecord(TExtFtp& Ftp) {
  RecordFtp = &Ftp;
  MountRecord = TMountRecordRead();
  MountRecord.File = RootDir + kMountRecordName;
  TFileList Files;
  if (!Ftp.GetFileList(Files)) {
    MountRecord.Error = ERROR_PATH_NOT_FOUND;
    return;
  }
  bool Found = false;
  if (const uint32_t Err = ReadFtpMountRecord(Ftp, Files, MountRecord.Points, Found))
    MountRecord.Error = Err;
  else if (!Found)
    MountRecord = ReadLegacyMountRecord();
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
  if (RecordFtp != nullptr) {
    RecordFtp->ChangeToDir(RemovePathDelimiter(RootDir));
    return true;
  }
  const TMountPoints Add = MountPointsToRecord(MountRecord, Real);
  if (Add.empty()) return true;
  if (const uint32_t Err = AddToMountRecord(RemovePathDelimiter(RootDir), Add)) {
    ++ScanErrors;
    Log.WriteErrorToLog(kLineShort, "C",
                        SafeFormat(_("Mount points could not be recorded: \"%s\" (%s)"),
                                   {RootDir + kMountRecordName, SystemErrorText(Err)}),
                        std::string(), std::string());
    return true;
  }
  MountRecord.Points.insert(Add.begin(), Add.end());
  MountRecord.Legacy = false;
  return true;
}
