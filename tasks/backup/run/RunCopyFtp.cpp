// Uploads of the walk to an FTP destination, and zip sets uploaded whole.
#include "core/Translate.h"
#include "tasks/backup/run/BackupRun.h"

namespace {
constexpr TFileErrorCode kFtpTimeout = errError | ekFtpTimeout;  // 285
constexpr TFileErrorCode kFtpWriteFailed = errError | ekFtpWrite;  // 281
}  // namespace

int TBackupRun::CopyFtpFile(TCopyProps& /*Props*/, TRunCounters& /*Counters*/,
                            bool /*Interactive*/) {
  return kFinishStop;  // not built yet
}

bool TBackupRun::KeepFtpSecurityCopy(TCopyProps& /*Props*/) {
  return false;  // not built yet
}

TFileErrorCode TBackupRun::RunFtpThread(std::string& ErrText, int64_t& Size) {
  ErrText.clear();  // not built yet
  Size = 0;
  return kFtpTimeout;
}

TFileErrorCode TBackupRun::RunFtpThreadQuiet() {
  return kFtpTimeout;  // not built yet
}

TFileErrorCode TBackupRun::UploadZipSet(const std::string& /*LocalZipName*/,
                                        const std::string& /*FtpDir*/, bool /*DeleteLocal*/,
                                        int64_t& SetSize, int& SegmentCount,
                                        const std::string& /*RemoteZipName*/) {
  SetSize = 0;  // not built yet
  SegmentCount = 0;
  return kFtpWriteFailed;
}
