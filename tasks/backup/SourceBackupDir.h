#pragma once
// Where the copies of one source lie at a local destination, as the copying
// methods put them, and their deletion when the user takes the source out of
// the task together with its backup.
#include <functional>
#include <string>

#include "tasks/backup/BackupTaskFile.h"
#include "transfer/FtpParams.h"

// The drive folder of a source root under the task's drive template: a
// mount point, a volume form, or (for a source found through its volume
// label) the bare label.
std::string DriveFolderOf(const TBackupTaskData& Task, const std::string& Root);
// The folder of a source below the destination base, with its trailing "/"
// (empty for the base itself): from its stored path SPath, its root and the
// path below that root.
std::string SourceFolderBelowBase(const TBackupTaskData& Task, const std::string& SPath,
                                  const std::string& Root, const std::string& RelPath);
// The same for an entry of the task without resolving it.
std::string EntryFolderBelowBase(const TBackupTaskData& Task, const TExtensionList& Entry);

// The backup folder of one source entry.
struct TSourceBackup {
  // Removing the source may offer to delete its copies: a single-file method
  // in mode "Update", where the source has a folder of its own that does not
  // hold the source. Otherwise the removal only asks whether to remove the
  // entry.
  bool Offer = false;
  bool Ftp = false;   // at the task's FTP server: Base is a remote folder
  std::string Base;   // the destination, its placeholders expanded ("" for
                      // the FTP login folder), with a trailing "/"
  std::string Below;  // the source's folder below Base, with a trailing "/"
  std::string Dir() const { return Base + Below; }
};

// The backup folder of Task.Dirs[Index]. The destination's placeholders are
// expanded with the first source's volume label and the task's run counter,
// a volume form resolved without asking.
TSourceBackup SourceBackupOf(const TBackupTaskData& Task, int Index);

// Deletes the copies of Backup (Backup.Offer must hold), relative to open
// folders and never through a link, and says how it went: "Directory was
// deleted" with the number of files, "Error deleting directory", or
// "Directory ... not found!" when the destination or the folder is missing.
// Ok is true only for the first.
std::string DeleteSourceBackup(const TSourceBackup& Backup, bool& Ok);
// The same at the task's FTP server (Backup.Ftp and Backup.Offer must hold):
// FtpPar are the task's FTP settings with the passwords the user gave;
// Confirm answers a certificate question. Also "Could not change to
// directory" for a base or source folder that is missing, and "Connection to
// FTP server failed". Names the server lists that could lead out of the
// folder are never deleted.
std::string DeleteSourceBackupFtp(const TFtpParams& FtpPar, const TSourceBackup& Backup,
                                  std::function<bool(const TCerticateInfo&)> Confirm, bool& Ok);
