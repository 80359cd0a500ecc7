/*
 * Derives a restore task from a backup task by following the backup's path rules backwards.
 * Defaults come first, so both early returns leave Task filled in. An FTP backup is finished in
 * its own branch; for the others DestMode picks Location and Target, from which the end sets
 * Source, RestMode, Origin and DestDir.
 */
#include "tasks/restore/NewRestoreTask.h"

#include "core/FileScan.h"
#include "core/PathUtils.h"
#include "core/PlaceHolders.h"
#include "core/StringUtils.h"
#include "core/VolumePaths.h"
#include "core/ZvSettings.h"
#include "tasks/backup/BackupTaskFile.h"

bool RestoreDir(const std::string& BuTask, TRestoreTask& Task) {
  ResetRestoreTask(Task);
  Task.AgeMode = 0;
  Task.UnCompress = kUnpackZip;
  Task.DestDir = UserDocDir;
  TBackupTaskData Backup;
  TTaskFileResult Read;
  // A task file that exists but cannot be read ends like a missing one: Source empty, DestDir
  // still the documents folder.
  if (!FileExists(BuTask, true) || !ReadTaskFile(BuTask, Backup, TTaskReadOptions(), Read)) {
    Task.Source.clear();
    return false;
  }
  Task.BuJobName = BuTask;
  // Only the first source folder counts; further ones do not affect the paths below.
  const std::string Source = Backup.Dirs.empty() ? UserDocDir : Backup.Dirs[0].SPath;
  Task.DriveIdent = Backup.DriveId.empty() ? Task.DriveIdent : Backup.DriveId;
  // The mark must be there before the switch, where modes 1, 6 and 7 build their path from
  // DriveIdent.
  if (Task.DriveIdent.find('?') == std::string::npos) Task.DriveIdent += "?";
  Task.UnCompress = !Backup.Compress ? 0 : Backup.ZipCompress ? kUnpackZip : kUnpackGz;
  Task.BakSec = Backup.BakSec;
  Task.SyncSec = Backup.SyncSec;
  Task.UserAccount = Backup.UserAccount;
  Task.UserPwd = Backup.UserPwd;

  if (Backup.BuFtp) {
    Task.RsFtp = true;
    Task.FtpPar = Backup.FtpPar;
    Task.FtpPar.Directory = PathBeforePlaceholder(Task.FtpPar.Directory);
    Task.RestMode = kRestSeparate;
    Task.Source = Backup.Destination;
    Task.Origin = true;
    Task.DestDir.clear();
    return true;
  }

  const std::string Dest = AddPathDelimiter(Backup.Destination);
  const std::string ZipName =
      (Backup.ZipName.empty() ? std::string("ZV-Zip") : Backup.ZipName) + ".zip";
  std::string Location = Dest;
  std::string Target;  // empty: the source folders
  switch (Backup.DestMode) {
    case 1:
      Location = MakeDestinationPath(1, Task.DriveIdent, Dest, Source);
      Target = Source;
      break;
    case 2: Target = Source; break;
    case 3: Target = ParentDirectory(RemovePathDelimiter(Source)); break;
    case 4:
      // A Destination of /bak with an empty ZipName gives /bak/ZV-Zip.zip.
      Location = Dest + ZipName;
      Target = ExtractFileDrive(Source);
      break;
    case 5:
      Location = Dest + LastDirName(RemovePathDelimiter(Source)) + ".zip";
      Target = Source;
      break;
    case 6:
      Location = AddPathDelimiter(MakeDestinationPath(6, Task.DriveIdent, Dest, Source)) + ZipName;
      break;
    case 7:
      Location = AddPathDelimiter(MakeDestinationPath(7, Task.DriveIdent, Dest, Source)) + ZipName;
      Target = Source;
      break;
    default: break;
  }
  const std::string Cut = PathBeforePlaceholder(Location);
  // An empty Cut leaves Source as ResetRestoreTask set it.
  if (!Cut.empty()) Task.Source = Cut;
  Task.RestMode = Backup.DestMode <= 3   ? kRestSeparate
                  : Backup.DestMode <= 5 ? kRestZipFile
                                         : kRestZipDirs;
  // A location cut before its archive name is no archive.
  if (!SameText(GetFileExtNoDot(Task.Source), "zip")) Task.RestMode = kRestSeparate;
  // Mode 6 and modes without a case leave Target empty, which makes Origin true; mode 2 with
  // Source /home/a/ gives Origin false and DestDir /home/a.
  Task.Origin = Target.empty();
  Task.DestDir = RemovePathDelimiter(Target);
  return true;
}
