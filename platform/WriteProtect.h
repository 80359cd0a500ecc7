#pragma once
// Whether a folder has stopped taking writes as a whole, as a destination
// does when its disk is remounted read-only after an error, runs out of
// room for new files, is unmounted, or its owner takes the write
// permission away.
#include <string>

// EROFS when Dir is on a file system that refuses writes (mounted
// read-only, or made so by an error: Failure, the errno of a write that
// failed there, may say so already), ENOSPC when it has no room for a new
// file, ENOENT when Dir is gone, EACCES (or EPERM) when this account may not
// write into Dir; 0 when it may, and when Dir cannot be looked at for
// another reason (that is reported where it is used).
int FolderWriteBlock(const std::string& Dir, int Failure = 0);
