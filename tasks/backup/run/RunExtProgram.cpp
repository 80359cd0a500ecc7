// External programs before and after the backup.
#include "core/Translate.h"
#include "tasks/backup/run/BackupRun.h"

int TBackupRun::RunExternalProgram(const TExternalProg& /*Prog*/, TInteraction /*IaMode*/,
                                   int /*State*/) {
  return 2;  // not built yet
}

void TBackupRun::ShowExternalProgramPrompt(const std::string& /*Prompt*/,
                                           const std::string& /*Command*/) {
  // not built yet
}
