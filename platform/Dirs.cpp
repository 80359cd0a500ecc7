#include "platform/Dirs.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <string_view>

#include "platform/DirListing.h"
#include "platform/LongPaths.h"
#include "platform/SysErrors.h"

namespace {

uint32_t LastErrno() { return SysErrorFromErrno(errno); }

TDirEntryKind KindOfLink(int dirFd, const char* name) {
  struct stat target {};
  if (fstatat(dirFd, name, &target, 0) == 0 && S_ISDIR(target.st_mode)) {
    return TDirEntryKind::LinkToDir;
  }
  return TDirEntryKind::Link;
}

TDirEntryKind KindOf(int dirFd, unsigned char type, const char* name) {
  switch (type) {
    case DT_DIR:
      return TDirEntryKind::Dir;
    case DT_LNK:
      return KindOfLink(dirFd, name);
    case DT_UNKNOWN:
      break;
    default:
      return TDirEntryKind::File;
  }
  struct stat own {};
  if (fstatat(dirFd, name, &own, AT_SYMLINK_NOFOLLOW) != 0) return TDirEntryKind::File;
  if (S_ISDIR(own.st_mode)) return TDirEntryKind::Dir;
  if (S_ISLNK(own.st_mode)) return KindOfLink(dirFd, name);
  return TDirEntryKind::File;
}

// Listing gives the folder no new access time where the system lets us
// (owner or root): walks only look, and a folder whose access time changed
// is one more thing for the sync at the end of a run to write.
int OpenFolder(int at, const char* name, int flags) {
  int fd = openat(at, name, flags | O_NOATIME);
  if (fd < 0 && errno == EPERM) fd = openat(at, name, flags);
  return fd;
}

}  // namespace

uint32_t DirOpen(const std::string& path, bool followLink, TDirHandle& dir) {
  int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | (followLink ? 0 : O_NOFOLLOW);
  TFsPathAt at(path);
  if (at.Error()) return at.Error();
  int fd = OpenFolder(at.Dir(), at.Name(), flags);
  if (fd < 0) return LastErrno();
  dir.fd_ = TFsFd(fd);
  return 0;
}

uint32_t DirOpenAt(const TDirHandle& parent, const std::string& name, TDirHandle& dir) {
  int fd = OpenFolder(parent.Get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return LastErrno();
  dir.fd_ = TFsFd(fd);
  return 0;
}

std::shared_ptr<const TDirHandle> TRecentFolder::Of(const std::string& filePath) {
  const size_t slash = filePath.rfind('/');
  if (slash == std::string::npos || slash == 0) return nullptr;
  const std::string_view folder(filePath.data(), slash);
  if (asked_ && folder == path_) return handle_;
  asked_ = true;
  path_.assign(folder);
  auto opened = std::make_shared<TDirHandle>();
  handle_ = DirOpen(path_, true, *opened) == 0 ? std::move(opened) : nullptr;
  return handle_;
}

uint32_t DirReadEntries(const TDirHandle& dir, std::vector<TDirEntry>& entries) {
  entries.clear();
  return DirForEachEntry(dir, [&](TDirEntry&& entry) { entries.push_back(std::move(entry)); });
}

namespace {

// Hands each entry's raw record to each until it returns false.
uint32_t ForEachRecord(const TDirHandle& dir, const std::function<bool(const dirent64&)>& each) {
  // From the top, however often the folder was listed before. A file
  // system that cannot rewind a folder gets a fresh descriptor of it (an
  // open costs more than a rewind, and a walk lists every folder).
  int fd = dir.Get();
  TFsFd own;
  if (lseek(fd, 0, SEEK_SET) != 0) {
    fd = OpenFolder(dir.Get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return LastErrno();
    own = TFsFd(fd);
  }
  // getdents64 straight: a directory stream would look at the descriptor
  // and set its flags again, three calls per folder that a walk of many
  // small folders pays for each.
  alignas(dirent64) char buffer[32768];
  for (;;) {
    const ssize_t got = getdents64(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return LastErrno();
    if (got == 0) return 0;
    for (ssize_t at = 0; at < got;) {
      const auto* entry = reinterpret_cast<const dirent64*>(buffer + at);
      at += entry->d_reclen;
      const std::string_view name = entry->d_name;
      if (name == "." || name == "..") continue;
      if (!each(*entry)) return 0;
    }
  }
}

}  // namespace

uint32_t DirForEachEntry(const TDirHandle& dir, const std::function<void(TDirEntry&&)>& each) {
  return ForEachRecord(dir, [&](const dirent64& entry) {
    each({std::string(entry.d_name), KindOf(dir.Get(), entry.d_type, entry.d_name)});
    return true;
  });
}

uint32_t DirHasEntry(const TDirHandle& dir, bool& has) {
  has = false;
  const uint32_t err = ForEachRecord(dir, [&has](const dirent64&) {
    has = true;
    return false;
  });
  if (err != 0) has = false;
  return err;
}

uint32_t DirHasEntry(const std::string& path, bool& has) {
  has = false;
  TDirHandle dir;
  if (uint32_t err = DirOpen(path, true, dir)) return err;
  return DirHasEntry(dir, has);
}

uint32_t DirReadEntries(const std::string& path, std::vector<TDirEntry>& entries) {
  entries.clear();
  TDirHandle dir;
  if (uint32_t err = DirOpen(path, true, dir)) return err;
  return DirReadEntries(dir, entries);
}

uint32_t DirStatAt(const TDirHandle& dir, const std::string& name, bool followLink, TFsStat& st) {
  // The same call as a look by path: birth time and device read alike.
  return FsStatAt(dir.Get(), name, followLink, st);
}

uint32_t DirUnlinkAt(const TDirHandle& dir, const std::string& name) {
  return unlinkat(dir.Get(), name.c_str(), 0) == 0 ? 0 : LastErrno();
}

uint32_t DirRemoveAt(const TDirHandle& dir, const std::string& name) {
  return unlinkat(dir.Get(), name.c_str(), AT_REMOVEDIR) == 0 ? 0 : LastErrno();
}

std::string DirEntryPath(const TDirHandle& dir, const std::string& name) {
  return "/proc/self/fd/" + std::to_string(dir.Get()) + "/" + name;
}

uint32_t DirCreate(const std::string& path, mode_t mode) {
  TFsPathAt at(path);
  if (at.Error()) return at.Error();
  return mkdirat(at.Dir(), at.Name(), mode) == 0 ? 0 : LastErrno();
}

uint32_t DirRemove(const std::string& path) {
  TFsPathAt at(path);
  if (at.Error()) return at.Error();
  return unlinkat(at.Dir(), at.Name(), AT_REMOVEDIR) == 0 ? 0 : LastErrno();
}

uint32_t DirCreateSymlink(const std::string& target, const std::string& linkPath) {
  TFsPathAt at(linkPath);
  if (at.Error()) return at.Error();
  return symlinkat(target.c_str(), at.Dir(), at.Name()) == 0 ? 0 : LastErrno();
}

uint32_t DirRenameNoReplace(const std::string& from, const std::string& to) {
  TFsPathAt source(from), target(to);
  if (source.Error()) return source.Error();
  if (target.Error()) return target.Error();
  if (renameat2(source.Dir(), source.Name(), target.Dir(), target.Name(), RENAME_NOREPLACE) == 0)
    return 0;
  if (errno == EEXIST) return ERROR_ALREADY_EXISTS;
  if (errno != EINVAL && errno != ENOSYS) return LastErrno();
  struct stat existing {};
  if (fstatat(target.Dir(), target.Name(), &existing, AT_SYMLINK_NOFOLLOW) == 0)
    return ERROR_ALREADY_EXISTS;
  return renameat(source.Dir(), source.Name(), target.Dir(), target.Name()) == 0 ? 0 : LastErrno();
}
