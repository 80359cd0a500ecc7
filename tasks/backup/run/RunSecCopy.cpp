// Security copies of the old version of a replaced file at a local
// destination, and their pruning; dated security folders that aged out.
#include "core/Translate.h"
#include "tasks/backup/run/BackupRun.h"

bool TBackupRun::KeepSecurityCopy(TCopyProps& /*Props*/, TRunCounters& /*Counters*/) {
  return false;  // not built yet
}

void TBackupRun::PruneSecurityCopies(const TCopyProps& /*Props*/) {
  // not built yet
}

void TBackupRun::DeleteOldSecurityDirs(const std::string& /*Dir*/) {
  // not built yet
}
