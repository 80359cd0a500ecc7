/*
 * Turns the settings of a backup task into those of a verify task. VerifyNew reads the task file
 * and passes the result to VerifyBackupData, which resets the target, copies account and security
 * settings, and then either fills in the server fields itself or works out location and comparison
 * folder for VerifyDir. VerifyDir resets nothing, so its callers run ResetVerifyTask first.
 */
#include "tasks/verify/NewVerifyTask.h"

#include "core/FileScan.h"
#include "core/PathUtils.h"
#include "core/PlaceHolders.h"
#include "core/StringUtils.h"
#include "core/VolumePaths.h"
#include "core/ZvSettings.h"
#include "tasks/backup/BackupTaskFile.h"

namespace {

std::string WithZipExt(const std::string& Name) {
  return SameText(GetFileExtNoDot(Name), "zip") ? Name : Name + ".zip";
}

}  // namespace

std::string ZipNameMask(const std::string& ZipName) {
  const size_t Percent = ZipName.find('%');
  return Percent == std::string::npos ? ZipName : ZipName.substr(0, Percent) + "*";
}

void VerifyDir(const std::string& BuTask, const std::string& Location, const std::string& ZipBase,
               const std::string& Compare, const std::string& DriveId, int DestMode,
               bool UnCompress, TVerifyTask& Task) {
  Task.BuJobName = BuTask;
  Task.DriveIdent = DriveId.find('?') == std::string::npos ? DriveId + "?" : DriveId;
  Task.TaskLogName.clear();
  Task.VJobName.clear();
  Task.VfFtp = false;
  // An empty Location leaves Source as the caller's reset set it; the fallback in VerifyNew relies
  // on this.
  if (!Location.empty()) Task.Source = PathBeforePlaceholder(Location);
  Task.ZipBase = ZipBase;
  Task.VerifyMode = DestMode <= 3 ? kVerifySeparate : DestMode <= 5 ? kVerifyZipFile
                                                                    : kVerifyZipDirs;
  // With no comparison folder the source folders are the reference, and DestDir keeps its earlier
  // value.
  Task.Origin = Compare.empty();
  if (!Compare.empty()) Task.DestDir = RemovePathDelimiter(Compare);
  Task.UnCompress = UnCompress;
  Task.AgeMode = 0;
}

bool VerifyNew(const std::string& BuTask, TVerifyTask& Task) {
  TBackupTaskData Backup;
  TTaskFileResult Read;
  if (!FileExists(BuTask, true) || !ReadTaskFile(BuTask, Backup, TTaskReadOptions(), Read)) {
    ResetVerifyTask(Task);
    // Also reached when the file exists but cannot be read. DriveId refers to Task.DriveIdent
    // itself here; VerifyDir builds the new value before assigning it.
    VerifyDir(BuTask, std::string(), std::string(), UserDocDir, Task.DriveIdent, 0, false, Task);
    return false;
  }
  VerifyBackupData(BuTask, Backup, Task);
  return true;
}

void VerifyBackupData(const std::string& BuTask, const TBackupTaskData& Backup, TVerifyTask& Task) {
  ResetVerifyTask(Task);
  // Only the first source folder shapes the location and the comparison folder.
  const std::string Source = Backup.Dirs.empty() ? UserDocDir : Backup.Dirs[0].SPath;
  const std::string DriveId = Backup.DriveId.empty() ? Task.DriveIdent : Backup.DriveId;
  Task.BakSec = Backup.BakSec;
  Task.SyncSec = Backup.SyncSec;
  // Folders and files are both selected, whatever the backup had chosen.
  Task.BakSec.Selection = TSecSelections{ssDirs, ssFiles};
  Task.SyncSec.Selection = TSecSelections{ssDirs, ssFiles};
  Task.UserAccount = Backup.UserAccount;
  Task.UserPwd = Backup.UserPwd;
  if (Backup.BuFtp) {
    Task.FtpPar = Backup.FtpPar;
    Task.FtpPar.CaseMode = tcNone;
    Task.FtpPar.Directory = PathBeforePlaceholder(Task.FtpPar.Directory);
    Task.DriveIdent = DriveId.find('?') == std::string::npos ? DriveId + "?" : DriveId;
    Task.BuJobName = BuTask;
    Task.VfFtp = true;
    Task.VerifyMode = kVerifySeparate;
    // The verify run then finds its reference from the drive folder named in the remote path.
    Task.Origin = true;
    return;
  }

  const std::string Dest = AddPathDelimiter(Backup.Destination);
  const std::string Zip = ZipNameMask(Backup.ZipName.empty() ? std::string("ZV-Zip")
                                                             : Backup.ZipName);
  std::string Location = RemovePathDelimiter(Backup.Destination);
  std::string ZipBase;
  std::string Compare;  // empty: the source folders
  switch (Backup.DestMode) {
    case 1:
      Location = RemovePathDelimiter(MakeDestinationPath(1, DriveId, Dest, Source));
      Compare = Source;
      break;
    case 2: Compare = Source; break;
    case 3: Compare = ParentDirectory(RemovePathDelimiter(Source)); break;
    case 4:
      Location = Dest + WithZipExt(Zip);
      Compare = AddPathDelimiter(ExtractFileDrive(Source));
      break;
    // The archive takes the source folder's name plus the mask from its first dash: for /data/docs
    // and "Set-%d" the mask "Set-*" gives docs-*.zip; a mask without a dash gives docs.zip.
    case 5: {
      const size_t Dash = Zip.find('-');
      Location = Dest + LastDirName(RemovePathDelimiter(Source)) +
                 WithZipExt(Dash == std::string::npos ? std::string() : Zip.substr(Dash));
      Compare = Source;
      break;
    }
    case 6:
      // Compare stays empty, so VerifyDir sets Origin; mode 7 compares with Source instead.
      Location = AddPathDelimiter(MakeDestinationPath(6, DriveId, Dest, Source)) + WithZipExt(Zip);
      ZipBase = RemovePathDelimiter(Backup.Destination);
      break;
    case 7:
      Location = AddPathDelimiter(MakeDestinationPath(7, DriveId, Dest, Source)) + WithZipExt(Zip);
      ZipBase = RemovePathDelimiter(Backup.Destination);
      Compare = Source;
      break;
    default: break;
  }
  VerifyDir(BuTask, Location, ZipBase, Compare, DriveId, Backup.DestMode, Backup.Compress, Task);
}
