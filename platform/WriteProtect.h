#pragma once
// Whether a folder has stopped taking writes as a whole, as a destination
// does when its disk is remounted read-only after an error or its owner
// takes the write permission away.
#include <string>

// EROFS when Dir is on a file system mounted read-only, EACCES (or EPERM)
// when this account may not write into Dir; 0 when it may, and when Dir
// cannot be looked at (that is reported where it is used).
int FolderWriteBlock(const std::string& Dir);
