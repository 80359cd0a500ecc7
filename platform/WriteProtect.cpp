#include "platform/WriteProtect.h"

#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>

int FolderWriteBlock(const std::string& Dir) {
  struct statvfs Vfs {};
  if (statvfs(Dir.c_str(), &Vfs) != 0) return 0;
  if (Vfs.f_flag & ST_RDONLY) return EROFS;
  // The effective account decides, as it does for the writes themselves.
  if (faccessat(AT_FDCWD, Dir.c_str(), W_OK | X_OK, AT_EACCESS) == 0) return 0;
  return errno == EACCES || errno == EPERM || errno == EROFS ? errno : 0;
}
