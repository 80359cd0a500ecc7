/*
 * Works out where the copies of one source entry lie and deletes them on request, locally or over
 * FTP. SourceBackupOf joins the expanded destination (Base) with the folder the copying method
 * gives the source (Below) and decides in Offer whether that folder may be deleted. Both delete
 * functions take this result and refuse to act without Offer, so they rely on its checks rather
 * than repeating them. They work on Below relative to Base and return a text for the user, with Ok
 * set only after the deletion succeeded.
 */
#include "tasks/backup/SourceBackupDir.h"

#include "core/ErrorTexts.h"
#include "core/FileScan.h"
#include "core/PathRelations.h"
#include "core/PathUtils.h"
#include "core/StringUtils.h"
#include "core/Translate.h"
#include "core/VolumePaths.h"
#include "platform/SysErrors.h"
#include "tasks/backup/TaskSettingsRules.h"
#include "transfer/FtpFiles.h"
#include "transfer/FtpUtils.h"

std::string DriveFolderOf(const TBackupTaskData& Task, const std::string& Root) {
  // A root starting with neither "/" nor ":" is a bare label and gets the colons of the volume
  // form, with its own colons doubled: "A:B" becomes ":A::B:". An empty root goes through as it
  // is.
  if (!Root.empty() && Root[0] != '/' && Root[0] != ':')
    return MakeDriveFolderName(Task.DriveId, ':' + ReplaceAllText(Root, ":", "::", false) + ":");
  return MakeDriveFolderName(Task.DriveId, Root);
}

std::string SourceFolderBelowBase(const TBackupTaskData& Task, const std::string& SPath,
                                  const std::string& Root, const std::string& RelPath) {
  // An empty result means the copies have no folder of their own, which SourceBackupOf takes as a
  // reason to withhold Offer.
  switch (Task.DestMode) {
    case 2:
    case 4:
    case 5:
      return std::string();
    case 3: {
      // A mount point is an ordinary folder to the user: only "/" itself
      // has no name of its own.
      const std::string Name = LastDirName(RemovePathDelimiter(SPath));
      return Name.empty() ? std::string() : AddPathDelimiter(Name);
    }
    case 1:
    case 7:
      return RelPath;
    default:
      return DriveFolderOf(Task, Root) + RelPath;
  }
}

std::string EntryFolderBelowBase(const TBackupTaskData& Task, const TExtensionList& Entry) {
  // Resolving through the volume label moves the root, never the path
  // below it; only the drive folder of the methods 0 and 6 takes the label.
  const std::string P = AddPathDelimiter(Entry.SPath);
  std::string Root = ExtractFileDrive(P);
  const std::string RelPath = MakeRelativePath(Root, P);
  if (!Entry.VName.empty() && !Task.NoVolCheck && (Task.DestMode == 0 || Task.DestMode == 6))
    Root = ':' + ReplaceAllText(Entry.VName, ":", "::") + ":";
  return SourceFolderBelowBase(Task, Entry.SPath, Root, RelPath);
}

TSourceBackup SourceBackupOf(const TBackupTaskData& Task, int Index) {
  TSourceBackup Backup;
  // Index 0 of an empty list fails here too, so front() below has an entry to read; the result
  // then has Offer false.
  if (Index < 0 || Index >= static_cast<int>(Task.Dirs.size())) return Backup;
  const TExtensionList& Entry = Task.Dirs[static_cast<size_t>(Index)];
  const std::string Volume = Task.Dirs.front().VName;
  if (Task.BuFtp) {
    // A source never lies inside a remote destination.
    Backup.Ftp = true;
    const std::string Dir =
        DosToFtpPath(ExpandVolumeAndEnvPlaceholders(Task.FtpPar.Directory, Volume, Task.BackupCount));
    Backup.Base = Dir.empty() ? std::string() : AddTrailingSlash(Dir);
    Backup.Below = EntryFolderBelowBase(Task, Entry);
    // Unlike the local case, an empty Base is accepted here: it stands for the login folder.
    Backup.Offer = !IsZipMethod(Task.DestMode) && BackupModeOf(Task) == 0 && !Backup.Below.empty() &&
                   !Entry.SPath.empty();
    return Backup;
  }
  std::string Base = ExpandVolumeAndEnvPlaceholders(Task.Destination, Volume, Task.BackupCount);
  if (!Base.empty() && Base[0] == ':') Base = ResolveVolumePath(Base, false);
  Backup.Base = Base.empty() ? std::string() : AddPathDelimiter(Base);
  Backup.Below = EntryFolderBelowBase(Task, Entry);
  if (IsZipMethod(Task.DestMode) || BackupModeOf(Task) != 0) return Backup;
  // A method that puts every source into the destination itself has no
  // folder of one source: deleting "its" folder would delete the others'.
  if (Backup.Base.empty() || Backup.Below.empty() || Entry.SPath.empty()) return Backup;
  if (IsPathInside(Backup.Base, Entry.SPath) || IsPathInside(Backup.Dir(), Entry.SPath)) return Backup;
  Backup.Offer = true;
  return Backup;
}

std::string DeleteSourceBackup(const TSourceBackup& Backup, bool& Ok) {
  Ok = false;
  const std::string Dir = RemovePathDelimiter(Backup.Dir());
  if (!Backup.Offer) return SafeFormat(_("Error deleting directory: \"%s\""), {Dir});
  TDeleteTreeCounts Counts;
  const uint32_t Error = DeleteDirectoryBelow(Backup.Base, Backup.Below, Counts);
  if (Error == ERROR_PATH_NOT_FOUND || Error == ERROR_FILE_NOT_FOUND)
    return SafeFormat(_("Directory \"%s\" not found!"), {Dir});
  if (Error != 0) return SafeFormat(_("Error deleting directory: \"%s\""), {Dir});
  Ok = true;
  return SafeFormat(_("Directory was deleted: \"%s\""), {Dir}) + "\r\n" +
         CountText(_("No files deleted"), _("1 file deleted"), _("%u files deleted"), Counts.Files, false);
}

std::string DeleteSourceBackupFtp(const TFtpParams& FtpPar, const TSourceBackup& Backup,
                                  std::function<bool(const TCerticateInfo&)> Confirm, bool& Ok) {
  Ok = false;
  const std::string Dir = RemoveTrailingSlash(Backup.Dir());
  if (!Backup.Offer || !Backup.Ftp) return SafeFormat(_("Error deleting directory: \"%s\""), {Dir});
  TFtpParams Params = FtpPar;
  // Base already comes from this directory with its placeholders expanded, so the copy drops it
  // and the destination is entered through Base below.
  Params.Directory.clear();
  std::unique_ptr<TExtFtp> Ftp;
  if (!ConnectFtpAsGiven(Params, std::move(Confirm), Ftp)) return _("Connection to FTP server failed");
  // Logs out on each return from here on. It is declared after Ftp and so destroyed before it,
  // while the connection object still exists; an exception escaping a destructor would end the
  // program.
  struct TLogout {
    TExtFtp& Ftp;
    ~TLogout() {
      try {
        Ftp.Disconnect(Ftp.Connected());
      } catch (const std::exception&) {
        // Logging out is a courtesy: the deletion has been reported.
      }
    }
  } Logout{*Ftp};
  const std::string CouldNot = _("Could not change to directory: \"%s\"");
  if (!Backup.Base.empty() && !Ftp->ChangeToDir(RemoveTrailingSlash(Backup.Base)))
    return SafeFormat(CouldNot, {RemoveTrailingSlash(Backup.Base)});
  // Entered first, so a missing folder is told as such rather than as a
  // failed deletion.
  const std::string BaseDir = Ftp->GetCurrentDir();
  const std::string Below = RemoveTrailingSlash(Backup.Below);
  // Below is relative and may span several levels, so the way back goes through the saved BaseDir.
  // DeleteTree needs Base as the current folder to find Below: with Base "/bak/" and Below
  // "docs/2024/" it is given "docs/2024" from "/bak".
  if (!Ftp->ChangeToDir(Below) || !Ftp->ChangeToDir(BaseDir)) return SafeFormat(CouldNot, {Dir});
  int Files = 0;
  if (!Ftp->DeleteTree(Below, true, Files)) return SafeFormat(_("Error deleting directory: \"%s\""), {Dir});
  Ok = true;
  return SafeFormat(_("Directory was deleted: \"%s\""), {Dir}) + "\r\n" +
         CountText(_("No files deleted"), _("1 file deleted"), _("%u files deleted"),
                   static_cast<unsigned>(Files), false);
}
