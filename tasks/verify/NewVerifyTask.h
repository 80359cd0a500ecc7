#pragma once
// A new verify task derived from a backup task: where that task put its
// backup (folder, archives or FTP server), in which form, and what the
// copies are compared with. The editor shows the result; nothing is saved
// here.
#include <string>

#include "tasks/backup/BackupTaskFile.h"
#include "tasks/verify/VerifyTaskFile.h"

// The archive name of a backup task as a mask: cut before its first "%"
// with "*" appended; a name without "%" stays as it is.
std::string ZipNameMask(const std::string& ZipName);

// Fills Task from a backup location: Location (folder or archive, cut
// before its first folder with a placeholder), ZipBase, the comparison
// folder (empty: the source folders through DriveId), the backup's
// destination method DestMode and whether its copies are compressed.
void VerifyDir(const std::string& BuTask, const std::string& Location, const std::string& ZipBase,
               const std::string& Compare, const std::string& DriveId, int DestMode,
               bool UnCompress, TVerifyTask& Task);

// Fills Task for the backup task file BuTask. A file that does not exist
// gives the new-task defaults comparing with the user's documents folder;
// false in that case.
bool VerifyNew(const std::string& BuTask, TVerifyTask& Task);

// The same for the settings of a backup task as they stand (the backup
// editor's, saved or not); BuTask names its file, empty when it has none.
void VerifyBackupData(const std::string& BuTask, const TBackupTaskData& Backup, TVerifyTask& Task);
