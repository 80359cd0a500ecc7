/*
 * Wraps Linux file calls so that failures come back as system error codes, with 0 for success, and
 * results through reference parameters. Functions on a path, such as FsStat and FsOpen, resolve it
 * with TFsPathAt and then work on its folder and name; those on a descriptor or an open folder
 * pass it straight to the kernel. Path failures go through PathErr, which tells a missing file
 * from a missing folder, the others through LastErr. Both read errno, so nothing that may change
 * it can come between the failed call and them.
 */
#include "platform/FileSystem.h"

#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <random>

#include "platform/FileLocks.h"
#include "platform/LongPaths.h"
#include "platform/SysErrors.h"
#include "platform/TempFiles.h"

namespace {

uint32_t LastErr() { return SysErrorFromErrno(errno); }

// The error of a call on path. A missing entry in a missing folder is "path
// not found" (3), as callers tell a missing file from a missing folder.
uint32_t PathErr(const std::string& path) {
  // Saved first, because the lookups below can overwrite errno.
  const int err = errno;
  if (err != ENOENT) return SysErrorFromErrno(err);
  if (path.empty()) return ERROR_PATH_NOT_FOUND;
  TFsPathAt parent(FsParentDir(path));
  struct stat st {};
  // Links are followed, so a link to a folder is a valid parent. For a missing /a/b/c the answer
  // is ERROR_PATH_NOT_FOUND if /a/b is missing too, and the converted ENOENT if /a/b is a folder.
  if (parent.Error() || fstatat(parent.Dir(), parent.Name(), &st, 0) != 0 || !S_ISDIR(st.st_mode))
    return ERROR_PATH_NOT_FOUND;
  return SysErrorFromErrno(err);
}

// Repeats a call that a signal interrupted. Other failures are handed back with errno as the call
// left it, ready for LastErr or PathErr.
template <typename F>
auto RetryEintr(F call) {
  for (;;) {
    auto r = call();
    if (r >= 0 || errno != EINTR) return r;
  }
}

TFsTime FromStatx(const statx_timestamp& t) { return {t.tv_sec, t.tv_nsec}; }

void FillStat(const struct statx& sx, TFsStat& st) {
  // Major number in the high half, minor in the low one, so that one value compares both: device
  // 8:1 becomes 0x800000001.
  st.Dev = (static_cast<uint64_t>(sx.stx_dev_major) << 32) | sx.stx_dev_minor;
  st.Ino = sx.stx_ino;
  st.Mode = sx.stx_mode;
  st.Uid = sx.stx_uid;
  st.Gid = sx.stx_gid;
  st.Nlink = sx.stx_nlink;
  st.Size = static_cast<int64_t>(sx.stx_size);
  st.Atime = FromStatx(sx.stx_atime);
  st.Mtime = FromStatx(sx.stx_mtime);
  st.Ctime = FromStatx(sx.stx_ctime);
  // Not every file system records a creation time; the returned mask tells whether the field was
  // filled.
  st.HasBtime = (sx.stx_mask & STATX_BTIME) != 0;
  st.Btime = st.HasBtime ? FromStatx(sx.stx_btime) : TFsTime{};
}

uint32_t StatxAt(int dirFd, const char* path, int flags, TFsStat& st) {
  struct statx sx {};
  int r = RetryEintr([&] { return statx(dirFd, path, flags, STATX_BASIC_STATS | STATX_BTIME, &sx); });
  // Relative to an open folder or descriptor: no path of its own whose
  // parent could be looked up, the call's error is the answer.
  if (r != 0) return LastErr();
  FillStat(sx, st);
  return 0;
}

// A null pointer leaves that time as it is, so a caller can set one of the two alone.
timespec ToTimespec(const TFsTime* t) {
  if (!t) return {0, UTIME_OMIT};
  return {static_cast<time_t>(t->Sec), static_cast<long>(t->Nsec)};
}

const char* AclName(bool isDefault) {
  return isDefault ? "system.posix_acl_default" : "system.posix_acl_access";
}

}  // namespace

// An error of closing is lost here; a caller who needs it calls Close before.
TFsFd::~TFsFd() { Close(); }

TFsFd& TFsFd::operator=(TFsFd&& other) noexcept {
  // Assigning an object to itself must not close the descriptor it holds.
  if (this != &other) {
    Close();
    fd_ = other.Release();
  }
  return *this;
}

// Hands ownership to the caller, who must close the descriptor; this object then holds -1 and
// closes nothing.
int TFsFd::Release() {
  int fd = fd_;
  fd_ = -1;
  return fd;
}

uint32_t TFsFd::Close() {
  // Closing an empty holder is no error, so Close can be followed by the destructor.
  if (fd_ < 0) return 0;
  int fd = Release();
  // close(2) must not be retried on EINTR: the descriptor is gone either way.
  if (close(fd) != 0 && errno != EINTR) return LastErr();
  return 0;
}

uint32_t FsStat(const std::string& path, bool followLink, TFsStat& st) {
  TFsPathAt at(path);
  if (at.Error()) return at.Error();
  struct statx sx {};
  const int flags = followLink ? 0 : AT_SYMLINK_NOFOLLOW;
  int r = RetryEintr(
      [&] { return statx(at.Dir(), at.Name(), flags, STATX_BASIC_STATS | STATX_BTIME, &sx); });
  if (r != 0) return PathErr(path);
  FillStat(sx, st);
  return 0;
}

// Creating an entry needs write and search permission on the folder. AT_EACCESS asks for the
// effective ids, which file operations go by, where a plain access check takes the real ones. The
// answer holds only for the moment of asking.
uint32_t FsMayCreateIn(const std::string& dir) {
  TFsPathAt at(dir);
  if (at.Error()) return at.Error();
  const int r =
      RetryEintr([&] { return faccessat(at.Dir(), at.Name(), W_OK | X_OK, AT_EACCESS); });
  return r == 0 ? 0 : PathErr(dir);
}

// An empty name with AT_EMPTY_PATH makes statx describe the descriptor itself.
uint32_t FsStatFd(int fd, TFsStat& st) { return StatxAt(fd, "", AT_EMPTY_PATH, st); }

uint32_t FsStatAt(int dirFd, const std::string& name, bool followLink, TFsStat& st) {
  return StatxAt(dirFd, name.c_str(), followLink ? 0 : AT_SYMLINK_NOFOLLOW, st);
}

uint32_t FsOpen(const std::string& path, int flags, mode_t mode, TFsFd& fd) {
  TFsPathAt at(path);
  if (at.Error()) return at.Error();
  // O_CLOEXEC is added whatever flags the caller gives, so a program started later does not
  // inherit the descriptor.
  int r = RetryEintr([&] { return openat(at.Dir(), at.Name(), flags | O_CLOEXEC, mode); });
  if (r < 0) return PathErr(path);
  // The move closes what fd held before; after a failed open the old descriptor is still there.
  fd = TFsFd(r);
  return 0;
}

// Makes one read, which may deliver less than size. For a size above 0, a count of 0 with result 0
// means the end of the file.
uint32_t FsRead(int fd, void* buffer, int64_t size, int64_t& count) {
  count = 0;
  ssize_t r = RetryEintr([&] { return read(fd, buffer, static_cast<size_t>(size)); });
  if (r < 0) return LastErr();
  count = r;
  return 0;
}

// Like FsRead, but at a given offset and without moving the descriptor's position.
uint32_t FsReadAt(int fd, void* buffer, int64_t size, int64_t offset, int64_t& count) {
  count = 0;
  ssize_t r = RetryEintr(
      [&] { return pread(fd, buffer, static_cast<size_t>(size), static_cast<off_t>(offset)); });
  if (r < 0) return LastErr();
  count = r;
  return 0;
}

// Continues after partial writes: if 60 of 100 bytes are taken, the next call writes 40 from p +
// 60. On an error, count tells how much was written before it.
uint32_t FsWriteAll(int fd, const void* buffer, int64_t size, int64_t& count) {
  count = 0;
  const auto* p = static_cast<const char*>(buffer);
  while (count < size) {
    ssize_t r = RetryEintr([&] { return write(fd, p + count, static_cast<size_t>(size - count)); });
    if (r < 0) return LastErr();
    // A write that takes nothing would loop forever; the medium is full.
    if (r == 0) return SysErrorFromErrno(ENOSPC);
    count += r;
  }
  return 0;
}

uint32_t FsReadAllAt(int fd, void* buffer, int64_t size, int64_t offset, int64_t& count) {
  count = 0;
  auto* p = static_cast<char*>(buffer);
  while (count < size) {
    ssize_t r = RetryEintr([&] {
      return pread(fd, p + count, static_cast<size_t>(size - count),
                   static_cast<off_t>(offset + count));
    });
    if (r < 0) return LastErr();
    // The end of the file is no error; the caller sees it by a count smaller than size.
    if (r == 0) break;
    count += r;
  }
  return 0;
}

// The loop of FsWriteAll with an explicit position: offset and buffer advance together, and the
// descriptor's own position stays put.
uint32_t FsWriteAllAt(int fd, const void* buffer, int64_t size, int64_t offset, int64_t& count) {
  count = 0;
  const auto* p = static_cast<const char*>(buffer);
  while (count < size) {
    ssize_t r = RetryEintr([&] {
      return pwrite(fd, p + count, static_cast<size_t>(size - count),
                    static_cast<off_t>(offset + count));
    });
    if (r < 0) return LastErr();
    if (r == 0) return SysErrorFromErrno(ENOSPC);
    count += r;
  }
  return 0;
}

// On success position is counted from the start of the file, whatever whence was; on an error it
// is left alone.
uint32_t FsSeek(int fd, int64_t offset, int whence, int64_t& position) {
  off_t r = lseek(fd, static_cast<off_t>(offset), whence);
  if (r < 0) return LastErr();
  position = r;
  return 0;
}

uint32_t FsTruncate(int fd, int64_t size) {
  int r = RetryEintr([&] { return ftruncate(fd, static_cast<off_t>(size)); });
  return r == 0 ? 0 : LastErr();
}

uint32_t FsSync(int fd) {
  int r = RetryEintr([&] { return fsync(fd); });
  return r == 0 ? 0 : LastErr();
}

// Makes changes to a folder's entries durable, such as a new or renamed file: syncing the file
// itself does not promise that its name reaches the disk. An empty name means the current folder.
uint32_t FsSyncDir(const std::string& dir) {
  TFsFd fd;
  if (uint32_t err = FsOpen(dir.empty() ? "." : dir, O_RDONLY | O_DIRECTORY, 0, fd)) return err;
  return FsSync(fd.Get());
}

// Flushes the whole file system that holds path, which must be a folder; other files waiting to be
// written there go along.
uint32_t FsSyncFileSystem(const std::string& path) {
  TFsFd fd;
  if (uint32_t err = FsOpen(path.empty() ? "." : path, O_RDONLY | O_DIRECTORY, 0, fd)) return err;
  if (syncfs(fd.Get()) != 0) return SysErrorFromErrno(errno);
  return 0;
}

// Works on the text alone and asks no file system: "/a/b/" gives "/a", "/a" gives "/", and "b"
// gives ".".
std::string FsParentDir(const std::string& path) {
  std::string parent = path;
  while (parent.size() > 1 && parent.back() == '/') parent.pop_back();
  const size_t pos = parent.rfind('/');
  if (pos == std::string::npos) return ".";
  return pos == 0 ? "/" : parent.substr(0, pos);
}

// Repeated, leading and trailing slashes leave no empty parts: "/a//b/" gives "a" and "b". The
// result no longer shows whether the path was absolute, and "." and ".." stay as parts.
std::vector<std::string> PathComponents(const std::string& path) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (start < path.size()) {
    size_t slash = path.find('/', start);
    if (slash == std::string::npos) slash = path.size();
    if (slash > start) parts.push_back(path.substr(start, slash - start));
    start = slash + 1;
  }
  return parts;
}

uint32_t FsCreateTemp(const std::string& dir, const std::string& prefix, mode_t mode, TFsFd& fd,
                      std::string& tempPath) {
  return TempCreate(dir.empty() ? std::string(".") : dir, prefix, O_RDWR, mode, fd, tempPath);
}

uint32_t FsMkdir(const std::string& path, mode_t mode) {
  TFsPathAt at(path);
  if (at.Error()) return at.Error();
  if (mkdirat(at.Dir(), at.Name(), mode) == 0) return 0;
  struct stat st {};
  // An existing folder is success, also behind a link, since links are followed here. Its
  // permissions are not changed to mode.
  if (errno == EEXIST && fstatat(at.Dir(), at.Name(), &st, 0) == 0 && S_ISDIR(st.st_mode)) return 0;
  return PathErr(path);
}

// An existing target file is replaced in one step. Both names must be on one file system; the
// kernel refuses a rename across two.
uint32_t FsRename(const std::string& from, const std::string& to) {
  TFsPathAt source(from), target(to);
  if (source.Error()) return source.Error();
  if (target.Error()) return target.Error();
  return renameat(source.Dir(), source.Name(), target.Dir(), target.Name()) == 0 ? 0 : PathErr(to);
}

uint32_t FsRenameAt(int dirFd, const std::string& from, const std::string& to, bool replace) {
  return FsRenameAt(dirFd, from, dirFd, to, replace);
}

uint32_t FsRenameAt(int fromDir, const std::string& from, int toDir, const std::string& to,
                    bool replace) {
  if (replace) return renameat(fromDir, from.c_str(), toDir, to.c_str()) == 0 ? 0 : LastErr();
  if (renameat2(fromDir, from.c_str(), toDir, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno == EEXIST) return ERROR_ALREADY_EXISTS;
  // These two can mean that the file system or kernel does not know RENAME_NOREPLACE and lead on
  // to the fallback; other errors are final.
  if (errno != EINVAL && errno != ENOSYS) return LastErr();
  // A file system that cannot refuse atomically: asked first.
  struct stat existing {};
  // Without following links, so that a link leading nowhere also counts as an existing target.
  if (fstatat(toDir, to.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0) return ERROR_ALREADY_EXISTS;
  return renameat(fromDir, from.c_str(), toDir, to.c_str()) == 0 ? 0 : LastErr();
}

// Without AT_REMOVEDIR folders are refused, here and in FsUnlink.
uint32_t FsUnlinkAt(int dirFd, const std::string& name) {
  return unlinkat(dirFd, name.c_str(), 0) == 0 ? 0 : LastErr();
}

uint32_t FsUnlink(const std::string& path) {
  TFsPathAt at(path);
  if (at.Error()) return at.Error();
  return unlinkat(at.Dir(), at.Name(), 0) == 0 ? 0 : PathErr(path);
}

uint32_t FsSetTimes(const std::string& path, const TFsTime* atime, const TFsTime* mtime,
                    bool followLink) {
  timespec ts[2] = {ToTimespec(atime), ToTimespec(mtime)};
  TFsPathAt at(path);
  if (at.Error()) return at.Error();
  int r = utimensat(at.Dir(), at.Name(), ts, followLink ? 0 : AT_SYMLINK_NOFOLLOW);
  return r == 0 ? 0 : PathErr(path);
}

uint32_t FsSetTimesFd(int fd, const TFsTime* atime, const TFsTime* mtime) {
  timespec ts[2] = {ToTimespec(atime), ToTimespec(mtime)};
  return futimens(fd, ts) == 0 ? 0 : LastErr();
}

// Unlike FsSetTimes it offers no choice: a link gets the times itself, never its target.
uint32_t FsSetTimesAt(int dirFd, const std::string& name, const TFsTime* atime,
                      const TFsTime* mtime) {
  timespec ts[2] = {ToTimespec(atime), ToTimespec(mtime)};
  return utimensat(dirFd, name.c_str(), ts, AT_SYMLINK_NOFOLLOW) == 0 ? 0 : LastErr();
}

uint32_t FsChmod(const std::string& path, mode_t mode, bool followLink) {
  if (!followLink) {
    TFsStat st;
    if (uint32_t err = FsStat(path, false, st)) return err;
    // Links have no permissions of their own on Linux, so there is nothing to change and the call
    // succeeds. The fchmodat below would follow the link.
    if (S_ISLNK(st.Mode)) return 0;
  }
  TFsPathAt at(path);
  if (at.Error()) return at.Error();
  return fchmodat(at.Dir(), at.Name(), mode, 0) == 0 ? 0 : PathErr(path);
}

uint32_t FsChmodFd(int fd, mode_t mode) { return fchmod(fd, mode) == 0 ? 0 : LastErr(); }

// As fchownat defines it, an id of -1 leaves that owner or group unchanged.
uint32_t FsChown(const std::string& path, uid_t uid, gid_t gid, bool followLink) {
  TFsPathAt at(path);
  if (at.Error()) return at.Error();
  int r = fchownat(at.Dir(), at.Name(), uid, gid, followLink ? 0 : AT_SYMLINK_NOFOLLOW);
  return r == 0 ? 0 : PathErr(path);
}

uint32_t FsChownFd(int fd, uid_t uid, gid_t gid) {
  return fchown(fd, uid, gid) == 0 ? 0 : LastErr();
}

bool FsIsRoot() { return geteuid() == 0; }

uint32_t FsListXattrs(const std::string& path, bool followLink, std::vector<std::string>& names) {
  TFsPathAt at(path);
  if (at.Error()) return at.Error();
  // The attribute calls used here take a plain path and no folder descriptor, so the resolved
  // place is needed as text.
  const std::string p = at.Path();
  names.clear();
  std::string buf;
  for (;;) {
    // With a null buffer the call only tells the length needed; the second call fetches the names.
    ssize_t size = followLink ? listxattr(p.c_str(), nullptr, 0)
                              : llistxattr(p.c_str(), nullptr, 0);
    if (size < 0) return PathErr(path);
    if (size == 0) return 0;
    buf.resize(static_cast<size_t>(size));
    ssize_t got = followLink ? listxattr(p.c_str(), buf.data(), buf.size())
                             : llistxattr(p.c_str(), buf.data(), buf.size());
    // The list grew between the two calls: ask again.
    if (got < 0 && errno == ERANGE) continue;
    if (got < 0) return PathErr(path);
    buf.resize(static_cast<size_t>(got));
    break;
  }
  // The names lie one after another, each ended by a zero byte, and are split there.
  for (size_t pos = 0; pos < buf.size();) {
    size_t end = buf.find('\0', pos);
    if (end == std::string::npos) end = buf.size();
    if (end > pos) names.emplace_back(buf, pos, end - pos);
    pos = end + 1;
  }
  return 0;
}

uint32_t FsGetXattr(const std::string& path, const std::string& name, bool followLink,
                    std::string& value) {
  TFsPathAt at(path);
  if (at.Error()) return at.Error();
  const std::string p = at.Path();
  value.clear();
  for (;;) {
    ssize_t size = followLink ? getxattr(p.c_str(), name.c_str(), nullptr, 0)
                              : lgetxattr(p.c_str(), name.c_str(), nullptr, 0);
    if (size < 0) return PathErr(path);
    // The value is sized by the length the kernel tells and may hold zero bytes; it is not a C
    // string.
    value.resize(static_cast<size_t>(size));
    if (size == 0) return 0;
    ssize_t got = followLink ? getxattr(p.c_str(), name.c_str(), value.data(), value.size())
                             : lgetxattr(p.c_str(), name.c_str(), value.data(), value.size());
    // The value grew between the two calls, so its length is asked again.
    if (got < 0 && errno == ERANGE) continue;
    if (got < 0) return PathErr(path);
    value.resize(static_cast<size_t>(got));
    return 0;
  }
}

// The flags value 0 creates the attribute or replaces an existing one.
uint32_t FsSetXattr(const std::string& path, const std::string& name, const std::string& value,
                    bool followLink) {
  TFsPathAt at(path);
  if (at.Error()) return at.Error();
  const std::string p = at.Path();
  int r = followLink ? setxattr(p.c_str(), name.c_str(), value.data(), value.size(), 0)
                     : lsetxattr(p.c_str(), name.c_str(), value.data(), value.size(), 0);
  return r == 0 ? 0 : PathErr(path);
}

uint32_t FsRemoveXattr(const std::string& path, const std::string& name, bool followLink) {
  TFsPathAt at(path);
  if (at.Error()) return at.Error();
  const std::string p = at.Path();
  int r = followLink ? removexattr(p.c_str(), name.c_str())
                     : lremovexattr(p.c_str(), name.c_str());
  return r == 0 ? 0 : PathErr(path);
}

// Lets callers tell "no such attribute" from a real failure by comparing codes, without looking at
// errno.
uint32_t FsNoXattrError() { return SysErrorFromErrno(ENODATA); }
uint32_t FsNotSupportedError() { return SysErrorFromErrno(EOPNOTSUPP); }

// Gives the raw bytes of the attribute in which Linux keeps the ACL, and follows links. A file
// without one gives the code of FsNoXattrError.
uint32_t FsGetAcl(const std::string& path, bool isDefault, std::string& acl) {
  return FsGetXattr(path, AclName(isDefault), true, acl);
}

uint32_t FsSetAcl(const std::string& path, bool isDefault, const std::string& acl) {
  // An empty acl asks for removal; it is not stored as an empty attribute.
  if (!acl.empty()) return FsSetXattr(path, AclName(isDefault), acl, true);
  uint32_t err = FsRemoveXattr(path, AclName(isDefault), true);
  // Nothing to remove is what was asked for, also where ACLs do not exist.
  if (err == FsNoXattrError() || err == FsNotSupportedError()) return 0;
  return err;
}

// Reads the link the kernel keeps for each open descriptor under /proc, so /proc must be mounted.
// For a file deleted meanwhile the kernel adds " (deleted)" to the text.
uint32_t FsPathOfFd(int fd, std::string& path) {
  char link[64];
  snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  std::string buf(PATH_MAX, '\0');
  ssize_t n = readlink(link, buf.data(), buf.size());
  if (n < 0) return LastErr();
  // readlink cuts a long target without an error, so a completely filled buffer may be incomplete
  // and is refused.
  if (static_cast<size_t>(n) >= buf.size()) return SysErrorFromErrno(ENAMETOOLONG);
  buf.resize(static_cast<size_t>(n));
  path = buf;
  return 0;
}

uint32_t FsRealPath(const std::string& path, std::string& resolved) {
  // Given a null buffer, realpath allocates the result, which is why it is freed below. The path
  // must exist.
  char* p = realpath(path.c_str(), nullptr);
  if (!p) return PathErr(path);
  resolved = p;
  free(p);
  return 0;
}

// Gives up after kFsLockWaitMs, 10 seconds, and passes no Stopped test.
uint32_t FsLockExclusive(int fd) { return FsLockExclusiveWithin(fd, kFsLockWaitMs); }
