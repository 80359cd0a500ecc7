#include "platform/WriteProtect.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>

#include "platform/FileSystem.h"
#include "platform/SysErrors.h"
#include "platform/TempFiles.h"

int FolderWriteBlock(const std::string& Dir, int Failure) {
  // The medium said so itself: an ext4 disk that an error turned read-only
  // refuses every write, while statvfs and faccessat still call it writable;
  // a device that answers with an I/O error is failing, whatever the file
  // system still says (a probe would only be taken in the page cache).
  if (Failure == EROFS || Failure == EIO) return Failure;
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
  const int Fd = OpenUnnamedAt(AT_FDCWD, Dir, O_WRONLY, 0600);
  if (Fd >= 0) {
    close(Fd);
    return 0;
  }
  if (errno == EROFS || errno == ENOSPC) return errno;
  if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return 0;
  // A file system without unnamed files (vfat, exFAT, NFS, CIFS) is asked
  // with a file of the program's own name, which a sweep removes should a
  // kill leave it.
  TFsFd Probe;
  std::string Path;
  const uint32_t Err = TempCreateLocked(Dir, ".probe", O_WRONLY, 0600, Probe, Path);
  if (Err == 0) {
    FsUnlink(Path);
    return 0;
  }
  if (Err == SysErrorFromErrno(EROFS)) return EROFS;
  if (Err == SysErrorFromErrno(ENOSPC)) return ENOSPC;
  if (Err == SysErrorFromErrno(EIO)) return EIO;
  return 0;
}

int RunWriteBlock(const std::string& Root, uint64_t RootDev, const std::string& Folder,
                  int Failure) {
  const int Err = FolderWriteBlock(Root, Failure);
  if (Err == 0 && RootDev != 0) {
    // The mount point left behind takes writes, into the wrong disk.
    TFsStat St;
    if (FsStat(Root, true, St) == 0 && St.Dev != RootDev) return ENOENT;
  }
  if ((Err == EACCES || Err == EPERM) && !Folder.empty() && Folder != Root &&
      FolderWriteBlock(Folder) == 0)
    return 0;
  return Err;
}

void TWriteRoot::Start(const std::string& Root) {
  root_ = Root.size() > 1 && Root.back() == '/' ? Root.substr(0, Root.size() - 1) : Root;
  dev_ = 0;
  Made(root_);
}

void TWriteRoot::Made(const std::string& Path) {
  if (Path != root_ && Path != root_ + "/") return;
  TFsStat St;
  dev_ = FsStat(root_, true, St) == 0 ? St.Dev : 0;
}

int TWriteRoot::Block(const std::string& Folder) const {
  if (root_.empty()) return 0;
  const int Err = RunWriteBlock(root_, dev_, Folder);
  return Err == ENOENT && dev_ == 0 ? 0 : Err;
}
