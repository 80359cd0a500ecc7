#pragma once
// The way to a folder a run writes into or deletes in: a backup's
// destination, a restore target, a cleanup location, a verify's comparison
// folder, zvmailbackup's backup folder. Folders shared with other accounts
// (a group disk, a 1777 folder) let those accounts rename what a run's path
// leads through: the way is trusted as a task file's is, and a run whose
// way another account can turn works below the folder it judged.
#include <string>

#include "platform/LongPaths.h"

// Judges the way to Folder (platform/FileTrust.h, JudgeFolderWay). False
// with Message, one line naming the folder and what is wrong, when a link on
// the way or the folder itself belongs to another account than this one or
// root. True otherwise; when another account may change a folder on the way
// and Folder is there, Held holds it (TFsAnchor) for every file call of the
// process, so that what the run does below Folder lands in the folder judged
// whatever the path leads to later. A way that cannot be walked (a folder
// that cannot be entered) passes: the run's own calls meet that error.
bool HoldFolderWay(const std::string& Folder, TFsAnchor& Held, std::string& Message);
