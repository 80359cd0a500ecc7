#pragma once
// The way to a folder a run writes into or deletes in: a backup's
// destination, a restore target, a cleanup location, a verify's comparison
// folder, zvmailbackup's backup folder. Folders shared with other accounts
// (a group disk, a 1777 folder) let those accounts rename what a run's path
// leads through: the way is trusted as a task file's is, and a run whose
// way another account can turn works below the folder it judged.
#include <sys/types.h>

#include <string>

#include "platform/LongPaths.h"

// Judges the way to Folder (platform/FileTrust.h, JudgeFolderWay). False
// with Message, one line naming the folder and what is wrong, when a link on
// the way or the folder itself belongs to another account than this one or
// root. True otherwise; when another account may change a folder on the way
// and Folder is there, Held holds it (TFsAnchor) for every file call of the
// process, so that what the run does below Folder lands in the folder judged
// whatever the path leads to later. When Folder is not there yet, Held
// holds the nearest folder of its way that is, so that the folders the run
// makes are made there; judged again once made, Folder is held itself. A
// way that cannot be walked (a folder swapped between the look and the
// open, a folder that cannot be entered, a file on the way) is refused the
// same way.
bool HoldFolderWay(const std::string& Folder, TFsAnchor& Held, std::string& Message);
// The same for a folder a run reads to decide what to delete (a
// synchronisation source, a cleanup's comparison folder): the folder itself
// may be another account's, shared with this one; a link of another
// account on its way, or a way that cannot be judged, is refused.
bool HoldSourceWay(const std::string& Folder, TFsAnchor& Held, std::string& Message);

// Whether the folder open at Fd belongs to another account than this one or
// root (Owner tells which). A folder below a destination or restore target
// that the run did not make is used only when it is this account's or
// root's: another account's would keep every copy put there readable to it.
bool OthersFolder(int Fd, uid_t& Owner);
// The one line that refuses such a folder.
std::string OthersFolderText(const std::string& Folder, uid_t Owner);
