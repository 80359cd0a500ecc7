/*
 * Maps a backup task file onto a cleanup task. The defaults are set before the file is read, so a
 * failed read still leaves a complete task behind. After a good read the template, copy names and
 * account are carried over, and the location comes last: FTP parameters with an empty Directory,
 * or a local path.
 */
#include "tasks/cleanup/NewCleanupTask.h"

#include "core/FileScan.h"
#include "core/PathUtils.h"
#include "core/PlaceHolders.h"
#include "core/ZvSettings.h"
#include "tasks/backup/BackupTaskFile.h"

bool NewCleanupTask(const std::string& BuTask, TCleanupTask& Task) {
  ResetCleanupTask(Task);
  Task.Subject = kSubjectFiles;
  Task.Directory = UserDocDir;
  TBackupTaskData Backup;
  TTaskFileResult Read;
  if (!FileExists(BuTask, true) || !ReadTaskFile(BuTask, Backup, TTaskReadOptions(), Read))
    return false;
  Task.BuJobName = BuTask;
  if (!Backup.DriveId.empty()) Task.DriveIdent = Backup.DriveId;
  // The template must hold a "?": "Drv" becomes "Drv?". An empty DriveId keeps the default from
  // the reset.
  if (Task.DriveIdent.find('?') == std::string::npos) Task.DriveIdent += "?";
  // The names of the task's copies; which kinds count is chosen afterwards.
  Task.BakSec = Backup.BakSec;
  Task.SyncSec = Backup.SyncSec;
  for (TSecSettings* Sec : {&Task.BakSec, &Task.SyncSec}) {
    Sec->Selection = TSecSelections();
    Sec->DirMode = sdNone;
  }
  UpdateBDateSeparator(Task.BakSec);
  UpdateBDateSeparator(Task.SyncSec);
  Task.UserAccount = Backup.UserAccount;
  Task.UserPwd = Task.UserAccount.empty() ? std::string() : Backup.UserPwd;
  if (Backup.BuFtp) {
    Task.CuFtp = true;
    Task.FtpPar = Backup.FtpPar;
    Task.FtpPar.CaseMode = tcNone;  // names on the server are taken as they are
    Task.FtpPar.Directory = PathBeforePlaceholder(Task.FtpPar.Directory);
    Task.Directory.clear();
    return true;
  }
  Task.Directory = RemovePathDelimiter(PathBeforePlaceholder(Backup.Destination));
  return true;
}
