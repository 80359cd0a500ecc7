// Synchronisation: files gone from a source go from its backup too.
#include "core/Translate.h"
#include "tasks/backup/run/BackupRun.h"

bool TBackupRun::SyncDirectory(TExtensionList& /*Entry*/, const std::string& /*SourcePath*/,
                               const std::string& /*DestDir*/, int& Deleted) {
  Deleted = 0;  // not built yet
  return false;
}

bool TBackupRun::SyncFtpDirectory(TExtensionList& /*Entry*/, const std::string& /*SourcePath*/,
                                  const std::string& /*RemoteDir*/, int& Deleted) {
  Deleted = 0;  // not built yet
  return false;
}

uint32_t TBackupRun::CountSyncFiles(const TExtensionList& /*Entry*/,
                                    const std::string& /*DestDir*/) {
  return 0;  // not built yet
}

bool TBackupRun::SyncLocalDestination(TExtensionList& /*Entry*/,
                                      const std::string& /*SourcePath*/,
                                      const std::string& /*DestDir*/) {
  return false;  // not built yet
}

bool TBackupRun::SyncFtpDestination(TExtensionList& /*Entry*/, const std::string& /*SourcePath*/,
                                    const std::string& /*RemoteDir*/) {
  return false;  // not built yet
}
