#include "platform/TempFiles.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <random>
#include <string_view>

#include "platform/OwnNames.h"
#include "platform/SysErrors.h"

namespace {

constexpr size_t kHexDigits = 12;
// The first half of the digits is random, the second the proof.
constexpr size_t kRandomDigits = 6;
constexpr const char* kProofKind = "temporary";
constexpr const char* kTempExt = ".tmp";
// "." + 12 hex digits + ".tmp"
constexpr size_t kUniqueBytes = 1 + kHexDigits + 4;
#ifdef STATX_MNT_ID
constexpr unsigned kStatxMountId = STATX_MNT_ID;
#else
constexpr unsigned kStatxMountId = 0x1000;
#endif

// An open-file-description lock over the whole file: it belongs to the
// open file, not to the process, so threads of one run do not share it
// and it goes when the last descriptor of that open file is closed.
// 0, or the errno of the failure: EAGAIN/EACCES when another open file
// holds a conflicting lock, anything else where the file system has no
// such locks.
int TryLock(int fd, short type) {
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = 0;
  lock.l_len = 0;
  return fcntl(fd, F_OFD_SETLK, &lock) == 0 ? 0 : errno;
}

bool IsLockConflict(int err) { return err == EAGAIN || err == EACCES; }

bool IsHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

// What the proof of a name covers: its random part and the name before it,
// with ASCII letters in lower case and other bytes than ASCII left out, so
// that a server that writes names in another letter case (upper or lower,
// "Ä" to "ä" included) still shows a name the program can prove.
std::string ProofMessage(const std::string& prefix, std::string_view random) {
  std::string message(random);
  message += '\n';
  for (const char c : prefix) {
    if (static_cast<unsigned char>(c) >= 0x80) continue;
    message += c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  }
  return message;
}

std::string Joined(const std::string& dir, const std::string& name) {
  if (dir.empty()) return name;
  return dir.back() == '/' ? dir + name : dir + "/" + name;
}

}  // namespace

std::string TempFileName(const std::string& prefix, uint64_t unique) {
  size_t keep = prefix.size();
  if (keep > kMaxFileNameBytes - kUniqueBytes) {
    keep = kMaxFileNameBytes - kUniqueBytes;
    // Never half a character: continuation bytes are 10xxxxxx.
    while (keep > 0 && (static_cast<unsigned char>(prefix[keep]) & 0xC0) == 0x80) --keep;
  }
  char random[16];
  snprintf(random, sizeof random, "%06llx", static_cast<unsigned long long>(unique & 0xFFFFFFULL));
  const std::string cut = prefix.substr(0, keep);
  return cut + "." + random +
         OwnProof(kProofKind, ProofMessage(cut, random), kHexDigits - kRandomDigits) + kTempExt;
}

uint64_t TempUniqueValue() {
  static thread_local std::mt19937_64 rng{std::random_device{}()};
  return rng();
}

std::string TTempNameParts::Origin() const {
  return Prefix.size() > 1 && Prefix[0] == '.' ? Prefix.substr(1) : std::string();
}

std::string TTempNameParts::Name() const { return Prefix + "." + Random + Proof + Ext; }

std::optional<TTempNameParts> SplitTempName(const std::string& name, bool anyCase) {
  if (name.size() < 1 + kUniqueBytes) return std::nullopt;
  const size_t dot = name.size() - kUniqueBytes;
  const size_t ext = name.size() - 4;
  if (name[dot] != '.' || name[ext] != '.') return std::nullopt;
  std::string digits = name.substr(dot + 1, kHexDigits);
  std::string tail = name.substr(ext);
  if (anyCase) {
    for (std::string* text : {&digits, &tail})
      for (char& c : *text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  if (!std::all_of(digits.begin(), digits.end(), IsHexDigit)) return std::nullopt;
  TTempNameParts parts;
  parts.Prefix = name.substr(0, dot);
  parts.Random = digits.substr(0, kRandomDigits);
  parts.Proof = digits.substr(kRandomDigits);
  parts.Ext = std::move(tail);
  return parts;
}

namespace {

// Something + "." + 12 hex digits + ".tmp".
bool HasTempForm(const std::string& name) {
  const std::optional<TTempNameParts> parts = SplitTempName(name);
  return parts && parts->Ext == kTempExt;
}

}  // namespace

bool HasHiddenTempForm(const std::string& name) {
  return !name.empty() && name[0] == '.' && HasTempForm(name);
}

bool IsHiddenTempName(const std::string& name) {
  return !name.empty() && name[0] == '.' && IsProvenTempName(name);
}

bool IsProvenTempName(const std::string& name) {
  const std::optional<TTempNameParts> parts = SplitTempName(name);
  if (!parts || parts->Ext != kTempExt) return false;
  return IsOwnProof(kProofKind, ProofMessage(parts->Prefix, parts->Random), parts->Proof);
}

bool IsHiddenTempPartName(const std::string& name, std::string* temp) {
  if (name.size() < 4) return false;
  const size_t ext = name.size() - 4;
  if (name[ext] != '.' || name[ext + 1] != 'z' || name[ext + 2] < '0' || name[ext + 2] > '9' ||
      name[ext + 3] < '0' || name[ext + 3] > '9')
    return false;
  const std::string asTemp = name.substr(0, ext) + kTempExt;
  if (!IsHiddenTempName(asTemp)) return false;
  if (temp) *temp = asTemp;
  return true;
}

bool IsSetJournalName(const std::string& name) {
  if (name.size() < 4 || name.compare(name.size() - 4, 4, ".set") != 0) return false;
  std::string asTemp = name;
  return IsHiddenTempName(asTemp.replace(asTemp.size() - 4, 4, kTempExt));
}

bool IsOwnTempName(const std::string& name) {
  return IsHiddenTempName(name) || IsHiddenTempPartName(name) || IsSetJournalName(name);
}

int OpenUnnamedAt(int dirFd, const std::string& folder, int flags, mode_t mode) {
  // The tests run the way of vfat, exFAT, NFS and CIFS on any disk.
  static const bool refused = [] {
    const char* value = std::getenv("ZEMBRA_NO_UNNAMED_TEMPORARIES");
    return value && *value;
  }();
  if (refused) {
    errno = EOPNOTSUPP;
    return -1;
  }
  int got = -1;
  do {
    got = openat(dirFd, folder.c_str(), flags | O_TMPFILE | O_CLOEXEC, mode);
  } while (got < 0 && errno == EINTR);
  return got;
}

namespace {

// Whether the entry name (of the folder dirFd, or a path when dirFd < 0)
// is the file open as fd.
bool NameLeadsTo(int dirFd, const std::string& name, int fd) {
  TFsStat own, named;
  if (FsStatFd(fd, own) != 0) return false;
  const uint32_t err = dirFd >= 0 ? FsStatAt(dirFd, name, false, named) : FsStat(name, false, named);
  return err == 0 && named.Dev == own.Dev && named.Ino == own.Ino;
}

// An unnamed file is named through its entry in /proc/self/fd (a link of
// the descriptor itself needs a privilege).
int LinkSelf(int fd, int dirFd, const std::string& name) {
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  return linkat(AT_FDCWD, self.c_str(), dirFd, name.c_str(), AT_SYMLINK_FOLLOW);
}

// Makes a file locked before it has a name: an unnamed file of the folder
// is locked and then linked under a unique name, so that no sweep beside
// it ever finds it unlocked. False where the file system makes no unnamed
// files or has no locks; the caller then makes it the usual way.
bool CreateLockedUnnamed(int folderFd, const std::string& prefix, int flags, mode_t mode,
                         TFsFd& fd, std::string& name) {
  const int got = OpenUnnamedAt(folderFd, ".", flags & ~(O_CREAT | O_EXCL), mode);
  if (got < 0) return false;
  TFsFd own(got);
  if (TryLock(own.Get(), F_WRLCK) != 0) return false;
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string candidate = TempFileName(prefix, TempUniqueValue());
    if (LinkSelf(own.Get(), folderFd, candidate) == 0) {
      fd = std::move(own);
      name = candidate;
      return true;
    }
    if (errno != EEXIST) return false;
  }
  return false;
}

// Without a folder descriptor (dirFd < 0) the name is joined to dir and
// path receives the whole path; with one, path receives the entry's name.
uint32_t CreateUnique(int dirFd, const std::string& dir, const std::string& prefix, int flags,
                      mode_t mode, bool lock, TFsFd& fd, std::string& path) {
  if (lock) {
    TFsFd folder;
    if (dirFd < 0) FsOpen(dir, O_RDONLY | O_DIRECTORY, 0, folder);
    const int at = dirFd >= 0 ? dirFd : folder.Get();
    std::string name;
    if (at >= 0 && CreateLockedUnnamed(at, prefix, flags, mode, fd, name)) {
      path = dirFd >= 0 ? name : Joined(dir, name);
      return 0;
    }
  }
  uint32_t err = ERROR_FILE_EXISTS;
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string name = TempFileName(prefix, TempUniqueValue());
    const std::string candidate = dirFd >= 0 ? name : Joined(dir, name);
    TFsFd own;
    if (dirFd >= 0) {
      int got = -1;
      do {
        got = openat(dirFd, name.c_str(), flags | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
      } while (got < 0 && errno == EINTR);
      err = got >= 0 ? 0 : SysErrorFromErrno(errno);
      if (got >= 0) own = TFsFd(got);
    } else {
      err = FsOpen(candidate, flags | O_CREAT | O_EXCL, mode, own);
    }
    if (err == ERROR_FILE_EXISTS || err == SysErrorFromErrno(EEXIST)) continue;
    if (err) return err;
    // A conflict: a sweep took the new name for a leftover between
    // creation and lock; it removes the file, so another name is taken. A
    // file system without these locks has no sweeps either (see below).
    if (lock && IsLockConflict(TryLock(own.Get(), F_WRLCK))) continue;
    // A sweep that was quicker has removed it already: the name must still
    // lead to the file now locked.
    if (lock && !NameLeadsTo(dirFd, candidate, own.Get())) continue;
    fd = std::move(own);
    path = candidate;
    return 0;
  }
  return err ? err : ERROR_FILE_EXISTS;
}

}  // namespace

int OpenUnnamedToNameAt(int dirFd, int flags, mode_t mode) {
  static const bool named = access("/proc/self/fd", X_OK) == 0;
  if (!named) {
    errno = EOPNOTSUPP;
    return -1;
  }
  return OpenUnnamedAt(dirFd, ".", flags & ~(O_CREAT | O_EXCL), mode);
}

uint32_t LinkUnnamedAt(int fd, int dirFd, const std::string& name, bool lock) {
  // Nobody else can reach an unnamed file: the lock is taken at once, or
  // the file system has none (and then no sweep judges by them either).
  if (lock) TryLock(fd, F_WRLCK);
  if (LinkSelf(fd, dirFd, name) == 0) return 0;
  return errno == EEXIST ? ERROR_ALREADY_EXISTS : SysErrorFromErrno(errno);
}

uint32_t LinkUnnamedLockedAt(int fd, int dirFd, const std::string& prefix, std::string& name) {
  TryLock(fd, F_WRLCK);
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string candidate = TempFileName(prefix, TempUniqueValue());
    if (LinkSelf(fd, dirFd, candidate) == 0) {
      name = candidate;
      return 0;
    }
    if (errno != EEXIST) return SysErrorFromErrno(errno);
  }
  return ERROR_FILE_EXISTS;
}

uint32_t TempCreateLocked(const std::string& dir, const std::string& prefix, int flags,
                          mode_t mode, TFsFd& fd, std::string& path) {
  return CreateUnique(-1, dir, prefix, flags, mode, true, fd, path);
}

uint32_t TempCreateLockedAt(int dirFd, const std::string& prefix, int flags, mode_t mode,
                            TFsFd& fd, std::string& name) {
  return CreateUnique(dirFd, std::string(), prefix, flags, mode, true, fd, name);
}

uint32_t TempCreate(const std::string& dir, const std::string& prefix, int flags, mode_t mode,
                    TFsFd& fd, std::string& path) {
  return CreateUnique(-1, dir, prefix, flags, mode, false, fd, path);
}

uint32_t TempKeepLock(const TFsFd& fd, TFsFd& holder) {
  const int copy = fcntl(fd.Get(), F_DUPFD_CLOEXEC, 0);
  if (copy < 0) return SysErrorFromErrno(errno);
  holder = TFsFd(copy);
  return 0;
}

uint32_t TempLinkLockedAt(int fromFd, const std::string& name, int intoFd,
                          const std::string& link, TFsFd& holder) {
  holder = TFsFd();
  TFsFd fd;
  int got = -1;
  do {
    got = openat(fromFd, name.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  } while (got < 0 && errno == EINTR);
  if (got >= 0) fd = TFsFd(got);
  struct stat own {};
  if (fd.IsOpen() && (fstat(fd.Get(), &own) != 0 || !S_ISREG(own.st_mode))) fd.Close();
  if (fd.IsOpen()) {
    // A sweep or cleanup that looks at another name of the file holds it
    // for a moment only.
    int err = TryLock(fd.Get(), F_WRLCK);
    for (int attempt = 0; IsLockConflict(err) && attempt < 200; ++attempt) {
      poll(nullptr, 0, 5);
      err = TryLock(fd.Get(), F_WRLCK);
    }
    if (err != 0) fd.Close();
  }
  if (linkat(fromFd, name.c_str(), intoFd, link.c_str(), 0) != 0) return SysErrorFromErrno(errno);
  holder = std::move(fd);
  return 0;
}

uint32_t TempLockPath(const std::string& path, TFsFd& holder) {
  TFsFd fd;
  if (uint32_t err = FsOpen(path, O_RDWR | O_NOFOLLOW | O_NOCTTY, 0, fd)) return err;
  // A sweep or cleanup holds the name for a moment while it looks whether
  // the file is a living run's; it lets go again at once.
  int err = TryLock(fd.Get(), F_WRLCK);
  for (int attempt = 0; IsLockConflict(err) && attempt < 200; ++attempt) {
    poll(nullptr, 0, 5);
    err = TryLock(fd.Get(), F_WRLCK);
  }
  if (IsLockConflict(err)) return SysErrorFromErrno(err);
  // A sweep may have removed the file before the lock was taken.
  if (err == 0 && !NameLeadsTo(-1, path, fd.Get())) return ERROR_FILE_NOT_FOUND;
  holder = std::move(fd);
  return 0;
}

uint32_t TempRemoveLeftover(const std::string& dir, const std::string& name, bool& removed) {
  removed = false;
  TFsFd folder;
  if (uint32_t err = FsOpen(dir.empty() ? std::string(".") : dir, O_RDONLY | O_DIRECTORY, 0, folder))
    return err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND ? 0 : err;
  return TempRemoveLeftoverAt(folder.Get(), name, removed);
}

namespace {

// The device number the kernel's lists give the file system that holds the
// entry (its mount's in mountinfo): stat may show another (a btrfs
// subvolume has a number of its own). False where it cannot be told.
bool FileSystemDevice(int dirFd, const std::string& name, unsigned& major, unsigned& minor) {
  struct statx sx {};
  if (statx(dirFd, name.c_str(), AT_SYMLINK_NOFOLLOW, kStatxMountId, &sx) != 0 ||
      (sx.stx_mask & kStatxMountId) == 0)
    return false;
  FILE* info = std::fopen("/proc/self/mountinfo", "re");
  if (!info) return false;
  bool found = false;
  char line[4096];
  while (!found && std::fgets(line, sizeof line, info)) {
    unsigned long long id = 0;
    found = std::sscanf(line, "%llu %*u %u:%u", &id, &major, &minor) == 3 && id == sx.stx_mnt_id;
  }
  std::fclose(info);
  return found;
}

// Whether the kernel's list of locks names a lock on the file named, for a
// file this account may not open (another account's run): its inode number
// on its device, as stat shows it or as the file system's mount does. Where
// neither device can be told only the number is compared: a match on
// another disk only keeps a file. A list that cannot be read tells nothing:
// the file counts as held.
bool ListedAsLocked(int dirFd, const std::string& name, const TFsStat& named) {
  unsigned fsMajor = 0, fsMinor = 0;
  const bool knownFs = FileSystemDevice(dirFd, name, fsMajor, fsMinor);
  FILE* list = std::fopen("/proc/locks", "re");
  if (!list) return true;
  bool found = false;
  char line[512];
  while (!found && std::fgets(line, sizeof line, list)) {
    // "1: OFDLCK ADVISORY WRITE -1 08:01:1234 0 EOF": the one field with
    // two colons is major:minor:inode.
    char* rest = nullptr;
    for (char* field = strtok_r(line, " \t\n", &rest); field && !found;
         field = strtok_r(nullptr, " \t\n", &rest)) {
      unsigned major = 0, minor = 0;
      unsigned long long number = 0;
      int used = 0;
      if (std::sscanf(field, "%x:%x:%llu%n", &major, &minor, &number, &used) != 3 ||
          field[used] != '\0' || number != static_cast<unsigned long long>(named.Ino))
        continue;
      const bool statDevice = makedev(major, minor) == static_cast<dev_t>(named.Dev);
      found = !knownFs || statDevice || (major == fsMajor && minor == fsMinor);
    }
  }
  std::fclose(list);
  return found;
}

// TempIsHeldAt, for a plain file of owner only when one is given: a record
// beside a file speaks for that file only when the file's owner made it.
bool HeldAt(int dirFd, const std::string& name, std::optional<uid_t> owner) {
  const int got =
      openat(dirFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (got < 0) {
    if (errno != EACCES && errno != EPERM) return false;
    // Not this account's to read: the lock is looked up by the file's number.
    TFsStat named;
    if (const uint32_t err = FsStatAt(dirFd, name, false, named))
      return !owner && err != ERROR_FILE_NOT_FOUND && err != ERROR_PATH_NOT_FOUND;
    if (owner && named.Uid != *owner) return false;
    return S_ISREG(named.Mode) && ListedAsLocked(dirFd, name, named);
  }
  TFsFd fd(got);
  if (owner) {
    TFsStat opened;
    if (FsStatFd(fd.Get(), opened) != 0 || !S_ISREG(opened.Mode) || opened.Uid != *owner)
      return false;
  }
  return IsLockConflict(TryLock(fd.Get(), F_RDLCK));
}

}  // namespace

bool TempIsHeldAt(int dirFd, const std::string& name) { return HeldAt(dirFd, name, std::nullopt); }

bool TempIsHeld(const std::string& dir, const std::string& name) {
  TFsFd folder;
  if (FsOpen(dir.empty() ? std::string(".") : dir, O_RDONLY | O_DIRECTORY, 0, folder) != 0)
    return false;
  return TempIsHeldAt(folder.Get(), name);
}

void TempWaitForRelease(const std::string& dir, const std::vector<std::string>& names,
                        int timeoutMs) {
  if (timeoutMs <= 0) return;
  // The holder's lock goes with the last close of its open file, which the
  // kernel reports as a close after writing: a reader's look is no such
  // event, so the wait wakes only for a change of the holders.
  TFsFd events;
  if (const int got = inotify_init1(IN_CLOEXEC); got >= 0) events = TFsFd(got);
  bool watched = events.Get() >= 0;
  for (const std::string& name : names) {
    if (!watched) break;
    const uint32_t mask = IN_CLOSE_WRITE | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF | IN_DONT_FOLLOW;
    if (inotify_add_watch(events.Get(), Joined(dir, name).c_str(), mask) >= 0) continue;
    if (errno == ENOENT) return;
    watched = false;
  }
  // Let go before the watches were in place: nothing to wait for.
  for (const std::string& name : names)
    if (!TempIsHeld(dir, name)) return;
  if (!watched) {
    poll(nullptr, 0, std::min(timeoutMs, 50));
    return;
  }
  // A writer on another machine of a network share, or one that lets its
  // lock go without closing the file, raises no event here: the caller
  // looks again after a while all the same.
  pollfd ready{events.Get(), POLLIN, 0};
  poll(&ready, 1, std::min(timeoutMs, 500));
}

bool TempIsLivingAt(int dirFd, const std::string& name) {
  if (name.size() < 4) return false;
  const std::string base = name.substr(0, name.size() - 4);
  const std::string ext = name.substr(name.size() - 4);
  if (!HasHiddenTempForm(base + kTempExt)) return false;
  const bool part = ext[0] == '.' && ext[1] == 'z' && ext[2] >= '0' && ext[2] <= '9' &&
                    ext[3] >= '0' && ext[3] <= '9';
  if (ext != ".set" && ext != kTempExt && !part) return false;
  // Only the records, temporaries and parts of the file's own owner speak
  // for it: another account that may write in the folder could hold one of
  // its own beside this account's leftover for as long as it likes.
  std::optional<uid_t> owner;
  if (TFsStat self; FsStatAt(dirFd, name, false, self) == 0) owner = self.Uid;
  const auto heldByOwner = [&](const std::string& other) { return HeldAt(dirFd, other, owner); };
  if (ext == ".set") return heldByOwner(name);
  // The parts of a split archive are written beside the held temporary,
  // and put in place under the held record of the set.
  if (heldByOwner(base + kTempExt) || heldByOwner(base + ".set")) return true;
  // Between two parts the writer renames its temporary to the part it has
  // just finished, makes the next temporary and only then takes it: for
  // that moment the part it still holds is what shows the set is living.
  for (int number = 1; number <= 99; ++number) {
    char partExt[8];
    std::snprintf(partExt, sizeof partExt, ".z%02d", number);
    if (heldByOwner(base + partExt)) return true;
  }
  // The writer may have taken its next temporary while the parts were
  // looked at: the lock it let go of is then on that one.
  return heldByOwner(base + kTempExt);
}

namespace {

// How a removal treats what it cannot judge: a sweep of leftovers keeps
// it, a cleanup the user asked for removes it as any other file.
enum class TUnjudged { Keep, Remove };

// Removes the entry name of dirFd unless a living run writes it: the look
// and the removal happen under a read lock, so that a writer that takes
// the name meanwhile finds it taken and takes another. living tells that
// it stayed for a run (gone already counts: its run put it in place).
uint32_t RemoveUnlessLiving(int dirFd, const std::string& name, TUnjudged unjudged,
                            bool& removed, bool& living) {
  removed = living = false;
  const bool remove = unjudged == TUnjudged::Remove;
  const auto unlinkNow = [&]() -> uint32_t {
    if (unlinkat(dirFd, name.c_str(), 0) == 0) {
      removed = true;
      return 0;
    }
    if (errno != ENOENT) return SysErrorFromErrno(errno);
    living = true;
    return 0;
  };
  // A read lock conflicts with the writer's lock and needs no write access;
  // O_NONBLOCK keeps a fifo of that name from stopping the run.
  int got = -1;
  do {
    got = openat(dirFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  } while (got < 0 && errno == EINTR);
  if (got < 0 && errno == ENOENT) {
    living = true;
    return 0;
  }
  if (got < 0) {
    const int openErr = errno;
    if (!remove) return SysErrorFromErrno(openErr);
    // A file of another account is judged by the kernel's list of locks,
    // and only under its name: the window a run would need to take that
    // very name meanwhile is closed on the run's side (it looks whether its
    // new file still has its name once it holds it). A link, which takes
    // no lock, is a run's only beside a held temporary of its owner's.
    if (TempIsLivingAt(dirFd, name)) {
      living = true;
      return 0;
    }
    return unlinkNow();
  }
  TFsFd fd(got);
  TFsStat own;
  if (uint32_t err = FsStatFd(fd.Get(), own)) return err;
  if (!S_ISREG(own.Mode)) return remove ? unlinkNow() : 0;
  // Held: a living write. Where the file system has no such locks nobody
  // can tell.
  const int err = TryLock(fd.Get(), F_RDLCK);
  if (IsLockConflict(err)) {
    living = true;
    return 0;
  }
  if (err != 0 && !remove) return 0;
  // A temporary or part of a split archive whose writer is between two
  // parts holds none of its own lock; a writer that takes this name from
  // now on finds the read lock and takes another.
  if (TempIsLivingAt(dirFd, name)) {
    living = true;
    return 0;
  }
  // The name must still lead to the file that is locked now: another is a
  // run's new file.
  if (!NameLeadsTo(dirFd, name, fd.Get())) {
    living = true;
    return 0;
  }
  return unlinkNow();
}

}  // namespace

uint32_t TempRemoveLeftoverAt(int dirFd, const std::string& name, bool& removed) {
  bool living = false;
  return RemoveUnlessLiving(dirFd, name, TUnjudged::Keep, removed, living);
}

uint32_t TempRemoveUnlessLivingAt(int dirFd, const std::string& name, bool& living) {
  bool removed = false;
  return RemoveUnlessLiving(dirFd, name, TUnjudged::Remove, removed, living);
}
