#pragma once
// The FTP destination as the source passes of a run meet it: the stage
// itself (TFtpDestination, with the remote folder of each call of the walk)
// is in FtpDestination.h.
#include <string>
#include <vector>

#include "tasks/backup/run/BackupRun.h"
#include "tasks/backup/run/FtpDestination.h"
#include "transfer/FtpRecords.h"

// Transition: callers not yet moved to TFtpDestination.
std::string FtpDestinationText(TBackupRun& Run, int ModeIndex);
void SweepFtpUploadLeftovers(TBackupRun& Run);
void LogFtpSteps(TBackupRun& Run, const std::vector<TFtpStep>& Steps);
