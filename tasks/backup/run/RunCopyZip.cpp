// A file of the walk added to the open zip archive.
#include "core/Translate.h"
#include "tasks/backup/run/BackupRun.h"

int TBackupRun::AddFileToZip(TCopyProps& /*Props*/, TRunCounters& /*Counters*/,
                             bool /*Interactive*/) {
  return kFinishStop;  // not built yet
}

void TBackupRun::SettleZipPendingFiles(bool /*InPlace*/, TRunCounters& /*ACounters*/) {
  ZipPendingFiles.clear();  // not built yet
}
