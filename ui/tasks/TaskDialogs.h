#pragma once
// The entries through which the rest of the program reaches the restore,
// verify and cleanup windows. Each window is made by the first entry that
// needs it, reads its settings from the program settings file then, and
// lives until the program ends (or until DestroyTaskDialogs). Every entry
// runs on the GUI thread; a run started here works on a thread of its own
// while the caller waits in the window's event loop, so its progress window
// and questions are shown.
#include <functional>
#include <string>

#include "core/ZvSettings.h"
#include "tasks/backup/BackupTaskFile.h"
#include "tasks/backup/run/end/RunResult.h"
#include "tasks/restore/FileTransferList.h"
#include "transfer/FtpParams.h"

// ---- Restore ----

// Runs the restore task file TaskFile (Wait: seconds the end display stays;
// SelAction: the end action preselected; IaMode: who may be asked). The
// end action the user chose (brShutdown ...), brOK, or brError.
TBuResult StartRestoreTask(const std::string& TaskFile, int Wait, int SelAction, TInteraction IaMode);
// A new restore task made from the backup task file BuTask, in the window:
// the restore task file the user saved, or empty.
std::string NewRestoreTask(const std::string& BuTask);
// The restore task file RestFile in the window: the task file shown when
// the window closes (the one saved or loaded last).
std::string EditRestoreTask(const std::string& RestFile);
// The window back to the top left of the screen (when it exists).
void ResetRestorePosition();
// At program end: the window's settings to the program settings file.
void SaveRestoreSettings();

// ---- Cleanup ----

TBuResult StartCleanupTask(const std::string& TaskFile, int Wait, int SelAction, TInteraction IaMode);
std::string NewCleanupTask(const std::string& BuTask);
std::string EditCleanupTask(const std::string& CleanFile);
void ResetCleanupPosition();
void SaveCleanupSettings();
// The confirmation an interactive cleanup asks before it deletes (the file
// confirmation window). Without one, a cleanup that must ask deletes
// nothing and reports that.
void SetCleanupConfirmation(std::function<bool(TFileTransferList& List, int Count)> Confirm);

// ---- Verify ----

TBuResult StartVerifyTask(const std::string& TaskFile, int Wait, int SelAction, TInteraction IaMode);
// A new verify task on the local backup of BuTask: location (folder or
// archive), root of per-folder archives, comparison folder (empty: the
// source folders through DriveId), the backup's destination method and
// whether its copies are compressed.
std::string VerifyBackupDir(const std::string& BuTask, const std::string& Location, const std::string& ZipBase,
                            const std::string& Compare, const std::string& DriveId, int DestMode, bool UnComp);
// The same for a backup on an FTP server.
std::string VerifyBackupFtp(const TFtpParams& FtpPar, const std::string& BuTask, const std::string& Compare,
                            const std::string& DriveId);
std::string NewVerifyTask(const std::string& BuTask);
// A new verify task on the backup task Task as it stands (the backup
// editor's "Verify backup ...", saved or not; BuTask its file or empty).
std::string VerifyBackupTask(const std::string& BuTask, const TBackupTaskData& Task);
std::string EditVerifyTask(const std::string& VerFile);
void ResetVerifyPosition();
void SaveVerifySettings();

// ---- All three ----

// SaveRestoreSettings, SaveCleanupSettings and SaveVerifySettings.
void SaveTaskDialogSettings();
// The windows go (their settings are not written again).
void DestroyTaskDialogs();
