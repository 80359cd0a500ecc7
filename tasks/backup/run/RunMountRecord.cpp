// The run's side of its mount guard (MountGuard.h): where the record lies
// for the guard, and the members that forward to it.
#include "platform/SysErrors.h"
#include "tasks/backup/run/BackupRun.h"

namespace {

TMountRecordPlace RecordPlace(const TBackupRun& Run) {
  return {Run.Prepared.BaseDir, Run.FtpDest.Connection(), !Run.FtpDest.AbsentDir().empty()};
}

}  // namespace

void TBackupRun::LoadMountRecord() {
  const uint32_t Err = MountGuard.Load(RecordPlace(*this));
  // The run's own leftovers beside the record (its uploads) go now.
  if (Task.BuFtp && FtpDest.Connection() && FtpDest.AbsentDir().empty() &&
      Err != ERROR_PATH_NOT_FOUND)
    FtpDest.SweepUploadLeftovers();
}

void TBackupRun::RecordSourceMounts(const std::string& SourcePath) {
  MountGuard.RecordSource(SourcePath, RecordPlace(*this));
}

void TBackupRun::PutBackFtpMountRecord() { MountGuard.PutBackOnServer(RecordPlace(*this)); }
