#include "platform/Trash.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "platform/FileSystem.h"
#include "platform/FileTrust.h"
#include "platform/SysErrors.h"
#include "platform/TempFiles.h"
#include "platform/XdgDirs.h"

namespace {

// Everything but the characters a URI path may carry unescaped.
std::string PercentEncodePath(const std::string& Path) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string result;
  for (unsigned char c : Path) {
    bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                 std::string_view("-_.!~*'()/").find(static_cast<char>(c)) != std::string_view::npos;
    if (plain) {
      result += static_cast<char>(c);
      continue;
    }
    result += '%';
    result += kHex[c >> 4];
    result += kHex[c & 15];
  }
  return result;
}

uint32_t LastErrno() { return SysErrorFromErrno(errno); }

// Creates Path and its missing parents with mode 0700.
uint32_t MakeDirs(const std::string& Path) {
  for (size_t pos = 1; pos <= Path.size(); ++pos) {
    if (pos < Path.size() && Path[pos] != '/') continue;
    std::string part = Path.substr(0, pos);
    if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return LastErrno();
  }
  return 0;
}

// A trash folder must be a real folder of ours: a link planted in its place
// could send the user's files anywhere.
bool IsOwnPrivateDir(const std::string& Path) {
  struct stat st;
  return lstat(Path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid();
}

// Makes Dir (one level) when missing and checks that it is ours.
uint32_t PrepareOwnDir(const std::string& Dir) {
  if (mkdir(Dir.c_str(), 0700) != 0 && errno != EEXIST) return LastErrno();
  return IsOwnPrivateDir(Dir) ? 0 : ERROR_ACCESS_DENIED;
}

// The highest folder above (and including) Dir on the device Dev: the top
// of the file system that holds Dir.
std::string TopDirOf(std::string Dir, dev_t Dev) {
  while (Dir != "/") {
    std::string parent = FsParentDir(Dir);
    struct stat st;
    if (stat(parent.c_str(), &st) != 0 || st.st_dev != Dev) break;
    Dir = parent;
  }
  return Dir;
}

// The trash for a file on a file system other than the home trash's, and the
// path the info file stores (relative to the top folder).
uint32_t TopDirTrash(const std::string& FullPath, const std::string& RealParent, dev_t Dev,
                     std::string& Trash, std::string& StoredPath) {
  std::string top = TopDirOf(RealParent, Dev);
  StoredPath = top == "/" ? FullPath.substr(1) : FullPath.substr(top.size() + 1);
  std::string base = top == "/" ? std::string() : top;
  std::string uid = std::to_string(geteuid());

  std::string shared = base + "/.Trash";
  struct stat st;
  if (lstat(shared.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX)) {
    Trash = shared + "/" + uid;
    if (PrepareOwnDir(Trash) == 0) return 0;
  }
  Trash = base + "/.Trash-" + uid;
  return PrepareOwnDir(Trash);
}

// "name", "name.2", "name.3" ... with the number before the extension.
std::string CandidateName(const std::string& Name, int Number) {
  if (Number < 2) return Name;
  size_t dot = Name.rfind('.');
  if (dot == std::string::npos || dot == 0) return Name + "." + std::to_string(Number);
  return Name.substr(0, dot) + "." + std::to_string(Number) + Name.substr(dot);
}

uint32_t WriteAllAndSync(int Fd, const std::string& Text) {
  int64_t written = 0;
  uint32_t rc = FsWriteAll(Fd, Text.data(), static_cast<int64_t>(Text.size()), written);
  if (rc != 0) return rc;
  return FsSync(Fd);
}

// Moves the entry Name of DirFd to Target without replacing anything there.
uint32_t RenameIntoTrash(int DirFd, const std::string& Name, const std::string& Target) {
  if (renameat2(DirFd, Name.c_str(), AT_FDCWD, Target.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno == EEXIST) return ERROR_ALREADY_EXISTS;
  if (errno != EINVAL && errno != ENOSYS) return LastErrno();
  struct stat existing;
  if (lstat(Target.c_str(), &existing) == 0) return ERROR_ALREADY_EXISTS;
  return renameat(DirFd, Name.c_str(), AT_FDCWD, Target.c_str()) == 0 ? 0 : LastErrno();
}

}  // namespace

std::string HomeTrashDir() { return XdgDataHome() + "/Trash"; }

std::string TrashInfoText(const std::string& StoredPath, time_t DeletionTime) {
  struct tm local;
  localtime_r(&DeletionTime, &local);
  char date[64];
  std::snprintf(date, sizeof date, "%04d-%02d-%02dT%02d:%02d:%02d", local.tm_year + 1900,
                local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
  return "[Trash Info]\nPath=" + PercentEncodePath(StoredPath) + "\nDeletionDate=" + date + "\n";
}

uint32_t MoveToTrash(const std::string& Path) {
  std::string path = Path;
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  size_t slash = path.rfind('/');
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  if (name.empty() || name == "." || name == "..") return ERROR_INVALID_PARAMETER;
  // Links on the way to the folder are the caller's path; the entry itself
  // is moved, never what a link there leads to.
  TFsFd parent;
  if (uint32_t rc = FsOpen(FsParentDir(path), O_RDONLY | O_DIRECTORY, 0, parent)) return rc;
  return MoveToTrashAt(parent.Get(), name);
}

namespace {

// While a file moves to the trash its record is written first and the file
// moved after; a run killed between the two would leave a record of a file
// that never went. Each move is noted in the program's own state first, a
// note its mover holds locked, and the notes of killed movers are settled
// by the next mover: a record whose file is not in the trash goes.
std::string PendingDir() { return XdgStateHome() + "/Zembra6/trash-pending"; }

constexpr off_t kMaxNoteBytes = 3 * PATH_MAX;

class TPendingMove {
public:
  // Notes the move; Error() tells why the note could not be made, and then
  // the move must not go ahead: a kill would leave a record nothing settles.
  TPendingMove(const std::string& InfoPath, const std::string& FilePath) {
    const std::string dir = PendingDir();
    if ((error_ = MakeDirs(dir)) != 0) return;
    error_ = ERROR_FILE_EXISTS;
    for (int attempt = 0; attempt < 100 && path_.empty(); ++attempt) {
      char name[40];
      std::snprintf(name, sizeof name, "/%016llx.pending",
                    static_cast<unsigned long long>(TempUniqueValue()));
      const std::string candidate = dir + name;
      const int fd = open(candidate.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                          0600);
      if (fd < 0 && errno == EEXIST) continue;
      if (fd < 0) {
        error_ = LastErrno();
        return;
      }
      fd_ = TFsFd(fd);
      struct flock lock {};
      lock.l_type = F_WRLCK;
      lock.l_whence = SEEK_SET;
      const std::string text = InfoPath + "\n" + FilePath + "\n";
      error_ = fcntl(fd, F_OFD_SETLK, &lock) != 0 ? LastErrno() : WriteAllAndSync(fd, text);
      if (error_ != 0) {
        unlink(candidate.c_str());
        fd_.Close();
        return;
      }
      path_ = candidate;
    }
  }
  ~TPendingMove() {
    if (!path_.empty()) unlink(path_.c_str());
  }
  uint32_t Error() const { return error_; }

private:
  TFsFd fd_;
  std::string path_;
  uint32_t error_ = 0;
};

void SettleNote(const std::string& Path) {
  const int fd = open(Path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return;
  TFsFd own(fd);
  struct stat st {};
  struct flock lock {};
  lock.l_type = F_RDLCK;
  lock.l_whence = SEEK_SET;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kMaxNoteBytes ||
      fcntl(fd, F_OFD_SETLK, &lock) != 0)
    return;  // a living mover's, or not a note
  // A note another account wrote or may change names files of its choice:
  // it is not acted upon.
  if (TFileTrust trust; CheckOpenFileTrust(fd, trust) != 0 || trust.Fault != TTrustFault::None) {
    std::fprintf(stderr, "The note \"%s\" is not this account's alone: it is ignored\n",
                 Path.c_str());
    return;
  }
  std::string text(static_cast<size_t>(st.st_size), '\0');
  if (pread(fd, text.data(), text.size(), 0) != static_cast<ssize_t>(text.size())) return;
  const size_t first = text.find('\n');
  const size_t second = first == std::string::npos ? first : text.find('\n', first + 1);
  if (second != std::string::npos && second + 1 == text.size()) {
    const std::string info = text.substr(0, first);
    const std::string file = text.substr(first + 1, second - first - 1);
    const std::string infoDir = "/info/";
    struct stat moved {};
    if (info.ends_with(".trashinfo") && info.find(infoDir) != std::string::npos &&
        lstat(file.c_str(), &moved) != 0 && errno == ENOENT)
      unlink(info.c_str());
  }
  unlink(Path.c_str());
}

void SettleKilledMoves() {
  DIR* dir = opendir(PendingDir().c_str());
  if (!dir) return;
  std::vector<std::string> notes;
  while (const dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name.ends_with(".pending")) notes.push_back(PendingDir() + "/" + name);
  }
  closedir(dir);
  for (const std::string& note : notes) SettleNote(note);
}

}  // namespace

uint32_t MoveToTrashAt(int DirFd, const std::string& Name) {
  SettleKilledMoves();
  const std::string& name = Name;
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos)
    return ERROR_INVALID_PARAMETER;

  struct stat st;
  if (fstatat(DirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return LastErrno();
  std::string realParent;
  if (uint32_t rc = FsPathOfFd(DirFd, realParent)) return rc;
  std::string fullPath = (realParent == "/" ? std::string() : realParent) + "/" + name;

  std::string trash;
  std::string storedPath;
  std::string dataHome = XdgDataHome();
  struct stat homeSt;
  if (MakeDirs(dataHome) == 0 && stat(dataHome.c_str(), &homeSt) == 0 &&
      homeSt.st_dev == st.st_dev) {
    trash = HomeTrashDir();
    storedPath = fullPath;
    if (uint32_t rc = PrepareOwnDir(trash)) return rc;
  } else if (uint32_t rc = TopDirTrash(fullPath, realParent, st.st_dev, trash, storedPath)) {
    return rc;
  }
  if (uint32_t rc = PrepareOwnDir(trash + "/files")) return rc;
  if (uint32_t rc = PrepareOwnDir(trash + "/info")) return rc;

  // The info file is made first, with O_EXCL: it reserves the name, and a
  // crash between the two steps leaves a record rather than a lost file.
  const int kMaxTries = 10000;
  for (int number = 1; number <= kMaxTries; ++number) {
    std::string candidate = CandidateName(name, number);
    std::string target = trash + "/files/" + candidate;
    struct stat existing;
    if (lstat(target.c_str(), &existing) == 0) continue;
    std::string infoPath = trash + "/info/" + candidate + ".trashinfo";
    TPendingMove pending(infoPath, target);
    if (pending.Error() != 0) return pending.Error();
    TFsFd info;
    uint32_t rc = FsOpen(infoPath, O_WRONLY | O_CREAT | O_EXCL, 0600, info);
    if (rc == ERROR_FILE_EXISTS || rc == ERROR_ALREADY_EXISTS) continue;
    if (rc != 0) return rc;
    rc = WriteAllAndSync(info.Get(), TrashInfoText(storedPath, time(nullptr)));
    if (rc == 0) rc = info.Close();
    // Relative to the folder held open all along: the time the record
    // took to reach the medium changes nothing about which entry moves.
    if (rc == 0) rc = RenameIntoTrash(DirFd, name, target);
    if (rc == 0) return 0;
    FsUnlink(infoPath);
    if (rc == ERROR_ALREADY_EXISTS) continue;
    return rc;
  }
  return ERROR_FILE_EXISTS;
}
