// The pass of one source at an FTP destination (SourcePasses.h): its
// remote folder, the clearing of that folder, the walk into it and the
// tidying after the walk.
#include "tasks/backup/run/sources/SourcePasses.h"

#include <cmath>

#include "core/PathUtils.h"
#include "core/StringUtils.h"
#include "core/Translate.h"
#include "tasks/backup/run/zip/ArchiveKeeper.h"
#include "tasks/backup/run/BackupRun.h"
#include "tasks/backup/run/ftp/FtpDestination.h"
#include "tasks/backup/run/walk/SourceWalker.h"
#include "transfer/FtpFiles.h"
#include "transfer/FtpUtils.h"

// False ends the loop over the sources. A remote folder that cannot be entered is counted as an
// error but gives true, so the next source still gets its turn.
bool TSourcePasses::RunFtpSourcePass(TExtensionList& Entry, int Index,
                                     const std::string& FullPath, const std::string& RelPath,
                                     const std::string& Root) {
  IProgressSink& Progress = FRunHost.Progress();
  const int Method = FTask.DestMode;
  const bool ZipPerRun = Method == 4 || Method == 5;
  const std::string Base = WithoutTrailingSlash(FPrepared.BaseDir);

  std::string Sub;
  std::string DriveFolder;
  std::string RemoteDir = Base;
  if (ZipPerRun) {
    if (!FArchives.Open()) return false;
  } else {
    // Chooses the folder below the base. With RelPath "home/docs/", methods 1 and 7 use
    // "home/docs", the default puts the drive folder before it, and method 2 leaves Sub empty, so
    // the files go straight into the base.
    switch (Method) {
      case 2:
        break;
      case 3:
        Sub = SourceFolderBelowBase(Entry.SPath, Root, RelPath);
        break;
      case 1:
      case 7:
        Sub = RelPath;
        break;
      default:
        DriveFolder = WithoutTrailingSlash(DriveFolderOf(Root));
        Sub = AddPathDelimiter(DriveFolder) + RelPath;
        break;
    }
    Sub = WithoutTrailingSlash(ReplaceAllText(Sub, "\\", "/", false));
    // A bare "/" names no folder below the base. Left in, it would count as a subfolder at the end
    // of the pass, and the removal of empty folders could start at the base itself.
    if (Sub == "/") Sub.clear();
    const std::string Wanted = RemoteJoin(Base, Sub);
    if (!FFtpDest.EnterSourceDir(Wanted)) {
      FLog.WriteErrorToLog("B", _("Error changing to subdirectory on FTP server: ") + Wanted,
                           FFtpDest.Connection() ? FFtpDest.Connection()->IndyError() : std::string(),
                           std::string());
      ++FCounters.Errors;
      return true;
    }
    RemoteDir = FFtpDest.RunDir().empty() ? Wanted : FFtpDest.RunDir();
    const std::string DestText = RemoteJoin(FPrepared.BaseDest, Sub);
    Progress.SetDestination(DestText);
    LogDestLine(DestText);
    if (FTask.ClearDest) {
      // Clearing now would also delete what an earlier source of this run has just copied there.
      // The day test that follows compares whole days: 45000.9 and 45001.1 floor to different days
      // and allow a clearing, 45001.1 and 45001.8 do not.
      if (!NoEarlierSourceInside(FullPath, Index)) {
        const std::string Text =
            SafeFormat(_("Overlapping directory was not deleted: \"%s\""), {RemoteDir});
        FReport.AddToMail(kLogError + Text);
        FLog.WriteErrorToLog("B", Text);
      } else if ((!FTask.UseArch || std::floor(FShared.StartTime) > std::floor(FPrepared.PrevRunTime)) &&
                 !FSourceSync.SourceStopsClearing(Entry, FullPath, [this, &RemoteDir](const std::string& Rel) {
                   return FFtpDest.FolderHoldsBackup(
                       Rel.empty() ? RemoteDir
                                   : RemoteJoin(RemoteDir, WithoutTrailingSlash(Rel)));
                 })) {
        // With the archive bit in use, one clearing a day.
        FFtpDest.ClearFolder(RemoteDir);
        // Clearing the base itself takes the mount record with it, so the record is written again
        // at once.
        if (WithoutTrailingSlash(RemoteDir) == Base) PutBackFtpMountRecord();
      }
    }
    if (FReport.IsStopped()) return false;
    SyncBeforeWalk(Entry, FullPath, RemoteDir);
    // Whatever the steps before left, the walk starts in the source's folder.
    TExtFtp& Ftp = *FFtpDest.Connection();
    // In a simulation the folder may be missing on the server; changing to it would then fail and
    // count as an error.
    if (FFtpDest.AbsentDir().empty() && Ftp.CurrentDir() != RemoteDir && !Ftp.ChangeToDir(RemoteDir)) {
      FLog.WriteErrorToLog("B", _("Error changing to subdirectory on FTP server: ") + RemoteDir,
                           Ftp.IndyError(), std::string());
      ++FCounters.Errors;
      return true;
    }
  }
  FShared.LastDestBase = DriveFolder.empty() ? RemoteDir : RemoteJoin(Base, DriveFolder);
  FShared.LastSourceDest = RemoteDir;

  TWalkParams Params;
  Params.DestRoot = ZipPerRun ? AddPathDelimiter(FPrepared.BaseDir) : AddPathDelimiter(RemoteDir);
  Params.DirAttr = faDirectory;
  Params.FtpRoot = RemoteDir;
  WalkSource(Entry, FullPath, AddPathDelimiter(RemoteDir), Params);
  FinishSourceWalk(Entry, FullPath, RemoteDir);

  // After a broken run no more commands go to the server. Otherwise the pass returns to the base,
  // where the next source starts; a simulation only notes that move.
  if (!ZipPerRun && !Sub.empty() && FReport.Outcome().Status() != bsBroken) {
    if (FOptions.DoBackup && FTask.EmptyDirs && (Method == 0 || Method == 1 || Method == 3) && !FReport.IsStopped())
      FFtpDest.RemoveEmptyDirs(RemoteDir);
    if (FOptions.DoBackup)
      FFtpDest.Connection()->ChangeToDir(Base);
    else
      FFtpDest.EnterDirSimulated(Base);
  }
  return FReport.Outcome().Going();
}
