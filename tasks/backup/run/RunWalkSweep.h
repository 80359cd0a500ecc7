#pragma once
// Leftovers of killed runs at the destination. A run killed by a signal it
// cannot catch, or by a power loss, leaves the hidden temporary files of its
// copies and archives behind; on a nearly full medium they would make every
// later run fail. Every folder the walk writes to is swept of them once.
#include <string>

#include "tasks/backup/run/BackupRun.h"

// Removes from Folder the program's hidden temporary files that no living
// writer holds. A name that the source folder SourceDir also has is the
// user's own file and stays. Each removal is a line of the verbose log; a
// leftover that cannot be removed is a warning.
// Listing, when it has listed Folder, serves instead of a listing of its
// own, and forgets what is removed.
void SweepLeftovers(TBackupRun& Run, const std::string& Folder, const std::string& SourceDir,
                    TRunCounters& Counters, TFolderSnapshot* Listing = nullptr);
