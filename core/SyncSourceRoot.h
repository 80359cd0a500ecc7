#pragma once
// What a synchronisation may conclude from the root folder of its source
// before it deletes anything at the backup. The backup's synchronisation
// and the cleanup's comparison with a source folder decide by these rules,
// so a medium that is not there never reads as a source whose files were
// all deleted.
#include <string>

// Dir holds something a backup wrote: an entry other than the program's
// control files and the "lost+found" of a file system's root.
bool FolderHoldsBackup(const std::string& Dir);

// A source root that lists empty beside a backup that holds something is
// far more likely a medium or share that is not there than a user who
// deleted everything: nothing is deleted for it, and the run warns with
// this text.
std::string EmptySourceText(const std::string& SourceRoot);

// A medium that is not mounted leaves the empty folder of its mount point
// behind (or one with only a desktop's ".directory"): that is no source that
// lost all its files, it is not available.
// MountedNow: something is mounted on Path now. Recorded: Path was found to
// be a mount point before.
bool IsUnmountedMediumFolder(const std::string& Path, bool MountedNow, bool Recorded);
