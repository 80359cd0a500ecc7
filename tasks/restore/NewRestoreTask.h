#pragma once
// A new restore task derived from a backup task file: where that task put
// its backup (folder, archive or FTP server), in which form, and where the
// files go back to. The editor shows the result; nothing is saved here.
#include <string>

#include "tasks/restore/RestoreTaskFile.h"

// Fills Task for the backup task file BuTask. A file that does not exist
// gives the new-task defaults with the user's documents folder as location.
// Returns false in that case.
bool RestoreDir(const std::string& BuTask, TRestoreTask& Task);
