#pragma once
// Where the copies of one source lie at a local destination, as the copying
// methods put them, and their deletion when the user takes the source out of
// the task together with its backup.
#include <string>

#include "tasks/backup/BackupTaskFile.h"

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
  // in mode "Update" at a local destination, where the source has a folder
  // of its own that does not hold the source. Otherwise the removal only
  // asks whether to remove the entry.
  bool Offer = false;
  std::string Base;   // the destination, its placeholders expanded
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
