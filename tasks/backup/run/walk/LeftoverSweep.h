#pragma once
// Leftovers of killed runs at the destination. A run killed by a signal it
// cannot catch, or by a power loss, leaves the hidden temporary files of its
// copies and archives behind; on a nearly full medium they would make every
// later run fail. Every folder the walk writes to is swept of them once.
#include <functional>
#include <string>
#include <vector>

#include "platform/Dirs.h"
#include "tasks/backup/run/TaskLog.h"

// The hidden temporary names among the entries of the open folder Dir, and
// the records of set replacements (none when it cannot be listed).
std::vector<std::string> ListTempNames(const TDirHandle& Dir);

// Removes the leftovers among Names from the open folder DirFd (Folder
// names it in the log lines); a name for which Keep says so stays. Each
// removal is a verbose line and goes to Removed; a leftover that cannot be
// removed is a warning line of Origin. Returns the number of warnings.
int SweepTempNames(TTaskLog& Log, const char* Origin, int DirFd, const std::string& Folder,
                   const std::vector<std::string>& Names,
                   const std::function<bool(const std::string&)>& Keep,
                   const std::function<void(const std::string&)>& Removed);

// The walk's own sweep of the folders it writes to is
// TSourceWalker::SweepLeftovers (SourceWalker.h).
