// The zip archive of a run that writes all sources into one archive, or
// one per source: made under a temporary name, finished, verified and put
// in place; kept copies of the old archive.
#include "core/Translate.h"
#include "tasks/backup/run/BackupRun.h"

bool TBackupRun::OpenZipArchive(int /*SourceIndex*/) {
  return false;  // not built yet
}

bool TBackupRun::FinishZipArchive() {
  return false;  // not built yet
}

void TBackupRun::KeepOldArchiveCopy(const std::string& /*AZipName*/) {
  // not built yet
}
