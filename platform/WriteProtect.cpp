#include "platform/WriteProtect.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>

int FolderWriteBlock(const std::string& Dir, int Failure) {
  // The medium said so itself: an ext4 disk that an error turned read-only
  // refuses every write, while statvfs and faccessat still call it writable.
  if (Failure == EROFS) return EROFS;
  struct stat St {};
  if (stat(Dir.c_str(), &St) != 0) return errno == ENOENT || errno == ENOTDIR ? ENOENT : 0;
  struct statvfs Vfs {};
  if (statvfs(Dir.c_str(), &Vfs) != 0) return 0;
  if (Vfs.f_flag & ST_RDONLY) return EROFS;
  // The effective account decides, as it does for the writes themselves.
  if (faccessat(AT_FDCWD, Dir.c_str(), W_OK | X_OK, AT_EACCESS) != 0)
    return errno == EACCES || errno == EPERM || errno == EROFS ? errno : 0;
  // A file without a name asks the file system itself (one out of inodes,
  // one an error made read-only); it is gone with its descriptor.
  const int Fd = open(Dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  if (Fd >= 0) {
    close(Fd);
    return 0;
  }
  return errno == EROFS || errno == ENOSPC ? errno : 0;
}
