#pragma once
// "Verify backup ..." of the backup editor hands the task it shows to the
// verify window, which lives in a library above the editor's: the window's
// library installs the hand-over when the program's windows are set up.
#include <functional>
#include <string>

#include "tasks/backup/BackupTaskFile.h"

// Opens the verify window on the backup task Task (file BuTask, empty when
// it has none); the verify task file the user saved, or empty.
using TVerifyHandOver = std::function<std::string(const std::string& BuTask, const TBackupTaskData& Task)>;

void SetVerifyHandOver(TVerifyHandOver HandOver);
const TVerifyHandOver& GetVerifyHandOver();
