// The FTP destination of a run: connection, remote folders, time stamp.
#include "core/Translate.h"
#include "tasks/backup/run/BackupRun.h"

bool TBackupRun::ConnectFtpDestination() {
  return false;  // not built yet
}

bool TBackupRun::EnterFtpSourceDir(const std::string& /*RemoteDir*/) {
  return false;  // not built yet
}

void TBackupRun::RemoveEmptyFtpDirs(const std::string& /*RemoteDir*/) {
  // not built yet
}

void TBackupRun::WriteFtpTimeStampFile(TDateTime /*Time*/) {
  // not built yet
}

TDateTime TBackupRun::ReadFtpTimeStampFile() {
  return 0;  // not built yet
}

void TBackupRun::ClearFtpDestination(const std::string& /*RemoteDir*/) {
  // not built yet
}

bool TBackupRun::ConfirmCertificate(const TCerticateInfo& /*Info*/) {
  return false;  // not built yet
}
