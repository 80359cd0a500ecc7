#include "platform/FileTrust.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/LongPaths.h"
#include "platform/SysErrors.h"
#include "platform/TempFiles.h"
#include "platform/TempSweep.h"

namespace {

// Account: whose files are judged, the effective one but where root reads
// a record another account keeps for itself (OpenTrustedFileAs).
bool TrustedOwner(uid_t Owner, uid_t Account) { return Owner == 0 || Owner == Account; }

// getpwent walks one list per process.
std::mutex& AccountListLock() {
  static std::mutex lock;
  return lock;
}

// The access list entries (acl_ea.h): a version word, then tag, permission
// and id of each entry.
constexpr uint32_t kAclVersion = 2;
constexpr uint16_t kAclUser = 0x02, kAclGroupObj = 0x04, kAclGroup = 0x08, kAclMask = 0x10;
constexpr uint16_t kAclWrite = 0x02;

// The access list of Fd; empty when it has none beyond its mode. A
// descriptor opened with O_PATH has no xattr calls of its own; its entry in
// /proc stands in for it.
std::string AccessList(int Fd) {
  std::string list(1024, '\0');
  for (int attempt = 0; attempt < 4; ++attempt) {
    ssize_t got = fgetxattr(Fd, "system.posix_acl_access", list.data(), list.size());
    if (got < 0 && errno == EBADF) {
      const std::string proc = "/proc/self/fd/" + std::to_string(Fd);
      got = getxattr(proc.c_str(), "system.posix_acl_access", list.data(), list.size());
    }
    if (got >= 0) return list.substr(0, static_cast<size_t>(got));
    if (errno != ERANGE) return {};
    list.resize(list.size() * 4);
  }
  return {};
}

uint32_t Le32(const std::string& Bytes, size_t At) {
  uint32_t value = 0;
  for (size_t i = 4; i-- > 0;) value = (value << 8) | static_cast<unsigned char>(Bytes[At + i]);
  return value;
}

uint16_t Le16(const std::string& Bytes, size_t At) {
  return static_cast<uint16_t>(static_cast<unsigned char>(Bytes[At]) |
                               (static_cast<unsigned char>(Bytes[At + 1]) << 8));
}

// A fault of the access list List of an entry owned by Owner in group
// Group; false when the list holds none (or is no list).
bool AclFault(const std::string& List, uid_t Owner, gid_t Group, uid_t Account,
              TFileTrust& Result) {
  if (List.size() < 4 || (List.size() - 4) % 8 != 0 || Le32(List, 0) != kAclVersion) return false;
  uint16_t mask = 0xffff;
  for (size_t at = 4; at < List.size(); at += 8)
    if (Le16(List, at) == kAclMask) mask = Le16(List, at + 2);
  for (size_t at = 4; at < List.size(); at += 8) {
    const uint16_t tag = Le16(List, at);
    if ((Le16(List, at + 2) & mask & kAclWrite) == 0) continue;
    const uint32_t id = Le32(List, at + 4);
    if (tag == kAclUser && id != Owner && !TrustedOwner(id, Account)) {
      Result.Fault = TTrustFault::AccountMayWrite;
      Result.Writer = id;
    } else if ((tag == kAclGroup && GroupHasOtherMember(id, Owner)) ||
               (tag == kAclGroupObj && GroupHasOtherMember(Group, Owner))) {
      Result.Fault = TTrustFault::GroupMayWrite;
      Result.Group = tag == kAclGroup ? id : Group;
    } else {
      continue;
    }
    // The owning group's entry is what chmod g-w takes away.
    Result.ByAcl = tag != kAclGroupObj;
    return true;
  }
  return false;
}

// File systems without permissions of their own: every file has the modes
// the mount options give.
bool HasMountModes(int Fd) {
  constexpr long kVfatMagic = 0x4d44, kExfatMagic = 0x2011bab0;
  struct statfs fs {};
  return fstatfs(Fd, &fs) == 0 && (fs.f_type == kVfatMagic || fs.f_type == kExfatMagic);
}

// Judges the entry open at Fd. A sticky folder keeps others from replacing
// what is in it, whoever may add names there.
void Judge(int Fd, const TFsStat& St, TTrustEntry Entry, const std::string& Path,
           TFileTrust& Result, uid_t Account = geteuid()) {
  Result = TFileTrust();
  Result.Entry = Entry;
  Result.Path = Path;
  Result.Owner = St.Uid;
  Result.Group = St.Gid;
  if (!TrustedOwner(St.Uid, Account)) {
    Result.Fault = TTrustFault::OtherOwner;
    return;
  }
  if (Entry == TTrustEntry::Link) return;  // its own mode means nothing
  if (Entry == TTrustEntry::Folder && (St.Mode & S_ISVTX) != 0) return;
  const std::string list = AccessList(Fd);
  if ((St.Mode & S_IWOTH) != 0) {
    Result.Fault = TTrustFault::AllMayWrite;
  } else if (AclFault(list, St.Uid, St.Gid, Account, Result)) {
  } else if (list.empty() && (St.Mode & S_IWGRP) != 0 && GroupHasOtherMember(St.Gid, St.Uid)) {
    Result.Fault = TTrustFault::GroupMayWrite;
  }
  if (Result.Fault != TTrustFault::None) Result.MountModes = HasMountModes(Fd);
}

std::string Joined(const std::vector<std::string>& Names) {
  std::string path;
  for (const std::string& name : Names) path += "/" + name;
  return path.empty() ? "/" : path;
}

// Links followed on one walk at most, as the system allows.
constexpr int kMaxLinks = 40;

// The walk of OpenTrustedFile and JudgeFolderWay: each name is looked up in
// a folder held open and judged first; a link's text is read and followed
// here. With Way, the walk leads to a folder: a folder on the way that
// another account may change makes the way exposed instead of refusing it.
uint32_t Walk(const std::string& Path, TTrustedFile& File, TFileTrust& Trust,
              TFolderWay* Way = nullptr, bool AnyOwner = false, uid_t Account = geteuid()) {
  if (Path.empty()) return ERROR_FILE_NOT_FOUND;
  std::string absolute = Path;
  if (Path.front() != '/') {
    std::string cwd;
    if (FsRealPath(".", cwd) != 0) return ERROR_PATH_NOT_FOUND;
    absolute = cwd + "/" + Path;
  }
  // A folder held for the run (platform/LongPaths.h) stands for its path
  // here as in every file call: the walk starts at it, and the folders
  // above it, which may lead elsewhere by now, play no part.
  std::string heldPath, below;
  const std::shared_ptr<const TFsFd> held = FsHeldFolder(absolute, below, &heldPath);
  // Names still to walk, the next one last.
  std::vector<std::string> todo = PathComponents(held ? below : absolute);
  std::reverse(todo.begin(), todo.end());
  // The folders walked into, from the root down, and their names.
  std::vector<TFsFd> folders;
  std::vector<std::string> names;
  // On the way to a folder: the judgement of each folder walked into.
  std::vector<TFileTrust> judgements;
  // The walk started at the held folder (the first of folders).
  bool fromHeld = false;
  // Judges the folder fd, named by names, and walks into it.
  const auto Enter = [&](TFsFd fd) -> uint32_t {
    TFsStat st;
    if (const uint32_t err = FsStatFd(fd.Get(), st)) return err;
    TFileTrust judged;
    Judge(fd.Get(), st, TTrustEntry::Folder, Joined(names), judged, Account);
    if (Way) {
      judgements.push_back(judged);
    } else if (judged.Fault != TTrustFault::None) {
      Trust = judged;
    }
    folders.push_back(std::move(fd));
    return 0;
  };
  const auto OpenFolder = [&](int At, const std::string& Name) -> uint32_t {
    const int got = openat(At, Name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (got < 0) return SysErrorFromErrno(errno);
    if (Name != "/") names.push_back(Name);
    return Enter(TFsFd(got));
  };
  const auto ToRoot = [&]() -> uint32_t {
    folders.clear();
    names.clear();
    judgements.clear();
    fromHeld = false;
    return OpenFolder(AT_FDCWD, "/");
  };
  const auto ToHeld = [&]() -> uint32_t {
    const int got = fcntl(held->Get(), F_DUPFD_CLOEXEC, 0);
    if (got < 0) return SysErrorFromErrno(errno);
    names = PathComponents(heldPath);
    fromHeld = true;
    return Enter(TFsFd(got));
  };
  // The folder reached (the last one walked into) ends a walk to a folder:
  // its owner decides whether it is this account's to use.
  const auto EndWay = [&](bool Reached) -> uint32_t {
    Way->Exists = Reached;
    if (!Reached) return 0;
    const TFileTrust& last = judgements.back();
    if (last.Fault == TTrustFault::OtherOwner && !AnyOwner) {
      Trust = last;
      Trust.Entry = TTrustEntry::File;
      return 0;
    }
    Way->RealPath = Joined(names);
    Way->Folder = std::move(folders.back());
    return 0;
  };
  if (const uint32_t err = held ? ToHeld() : ToRoot()) return err;
  int links = 0;
  while (Trust.Fault == TTrustFault::None) {
    while (!todo.empty() && (todo.back() == "." || todo.back() == "..")) {
      if (todo.back() == ".." && fromHeld && folders.size() == 1) {
        // Out of the held folder: on from the root, by its path.
        const std::vector<std::string> up = PathComponents(heldPath);
        todo.insert(todo.end(), up.rbegin(), up.rend());
        if (const uint32_t err = ToRoot()) return err;
        continue;
      }
      if (todo.back() == ".." && folders.size() > 1) {
        folders.pop_back();
        names.pop_back();
        if (Way) judgements.pop_back();
      }
      todo.pop_back();
    }
    if (todo.empty()) {
      if (Way) return EndWay(true);
      return SysErrorFromErrno(EISDIR);  // a folder, not a file
    }
    const std::string name = todo.back();
    todo.pop_back();
    const int at = folders.back().Get();
    // A name looked up in a folder another account may change (a link's
    // own folder as much as any) can be turned elsewhere at any moment.
    if (Way && judgements.back().Fault != TTrustFault::None) Way->Exposed = true;
    TFsStat st;
    if (const uint32_t err = FsStatAt(at, name, false, st)) {
      // The rest of the way is not there yet: what leads to it is judged.
      if (Way && err == ERROR_FILE_NOT_FOUND) return EndWay(false);
      // The file is not there, in a folder that was judged: a writer may
      // make it there.
      if (todo.empty() && err == ERROR_FILE_NOT_FOUND) {
        File.Folder = std::move(folders.back());
        File.Name = name;
        names.push_back(name);
        File.RealPath = Joined(names);
      }
      return err;
    }
    if (S_ISLNK(st.Mode)) {
      std::vector<std::string> here = names;
      here.push_back(name);
      Judge(-1, st, TTrustEntry::Link, Joined(here), Trust, Account);
      if (Trust.Fault != TTrustFault::None) break;
      if (++links > kMaxLinks) return ERROR_CANT_RESOLVE_FILENAME;
      std::string text(4096, '\0');
      const ssize_t got = readlinkat(at, name.c_str(), text.data(), text.size());
      if (got < 0) return SysErrorFromErrno(errno);
      text.resize(static_cast<size_t>(got));
      std::vector<std::string> more = PathComponents(text);
      todo.insert(todo.end(), more.rbegin(), more.rend());
      if (!text.empty() && text.front() == '/')
        if (const uint32_t err = ToRoot()) return err;
      continue;
    }
    if (S_ISDIR(st.Mode)) {
      if (FolderWayBetweenLookAndOpen != nullptr) FolderWayBetweenLookAndOpen(at, name.c_str());
      if (const uint32_t err = OpenFolder(at, name)) return err;
      continue;
    }
    if (!todo.empty()) return ERROR_PATH_NOT_FOUND;
    if (Way) return ERROR_DIRECTORY;
    if (!S_ISREG(st.Mode)) return ERROR_INVALID_FUNCTION;
    const int got = openat(at, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (got < 0) return SysErrorFromErrno(errno);
    TFsFd fd(got);
    TFsStat opened;
    if (const uint32_t err = FsStatFd(fd.Get(), opened)) return err;
    if (!S_ISREG(opened.Mode)) return ERROR_INVALID_FUNCTION;
    const int flags = fcntl(fd.Get(), F_GETFL);
    if (flags < 0 || fcntl(fd.Get(), F_SETFL, flags & ~O_NONBLOCK) != 0)
      return SysErrorFromErrno(errno);
    names.push_back(name);
    Judge(fd.Get(), opened, TTrustEntry::File, Joined(names), Trust, Account);
    if (Trust.Fault != TTrustFault::None) break;
    File.Fd = std::move(fd);
    File.Folder = std::move(folders.back());
    File.Name = name;
    File.RealPath = Joined(names);
    File.Stat = opened;
    return 0;
  }
  // A fault on the way: the file is not opened.
  File = TTrustedFile();
  return 0;
}

}  // namespace

void (*FolderWayBetweenLookAndOpen)(int Folder, const char* Name) = nullptr;

bool GroupHasOtherMember(gid_t Group, uid_t Owner) {
  std::string ownerName;
  std::vector<char> buffer(16384);
  passwd pw{};
  passwd* found = nullptr;
  if (getpwuid_r(Owner, &pw, buffer.data(), buffer.size(), &found) == 0 && found != nullptr)
    ownerName = found->pw_name;
  group gr{};
  group* grFound = nullptr;
  std::vector<char> grBuffer(65536);
  // A group that cannot be looked up may have anyone in it.
  if (getgrgid_r(Group, &gr, grBuffer.data(), grBuffer.size(), &grFound) != 0 || grFound == nullptr)
    return true;
  for (char** member = grFound->gr_mem; member != nullptr && *member != nullptr; ++member) {
    if (ownerName.empty() || ownerName != *member) return true;
  }
  const std::lock_guard<std::mutex> hold(AccountListLock());
  setpwent();
  bool other = false;
  while (passwd* entry = getpwent()) {
    if (entry->pw_gid == Group && entry->pw_uid != Owner) {
      other = true;
      break;
    }
  }
  endpwent();
  return other;
}

uint32_t OpenTrustedFile(const std::string& Path, TTrustedFile& File, TFileTrust& Trust) {
  return OpenTrustedFileAs(Path, geteuid(), File, Trust);
}

uint32_t OpenTrustedFileAs(const std::string& Path, uid_t Account, TTrustedFile& File,
                           TFileTrust& Trust) {
  TTrustedFile opened;
  TFileTrust judged;
  const uint32_t err = Walk(Path, opened, judged, nullptr, false, Account);
  File = std::move(opened);
  if (err != 0) return err;
  Trust = judged;
  return 0;
}

uint32_t JudgeFolderWay(const std::string& Path, TFolderWay& Way, TFileTrust& Trust,
                        bool AnyOwner) {
  TFolderWay judged;
  TTrustedFile unused;
  TFileTrust fault;
  const uint32_t err = Walk(Path, unused, fault, &judged, AnyOwner);
  if (err != 0) return err;
  Way = std::move(judged);
  Trust = fault;
  return 0;
}

uint32_t CheckFileTrust(const std::string& Path, TFileTrust& Trust) {
  TTrustedFile file;
  return OpenTrustedFile(Path, file, Trust);
}

uint32_t CheckOpenFileTrust(int Fd, TFileTrust& Trust) {
  TFsStat st;
  if (const uint32_t err = FsStatFd(Fd, st)) return err;
  Judge(Fd, st, S_ISDIR(st.Mode) ? TTrustEntry::Folder : TTrustEntry::File, std::string(), Trust);
  return 0;
}

uint32_t ReadTrustedFile(const TTrustedFile& File, std::string& Bytes) {
  Bytes.clear();
  char buffer[65536];
  for (int64_t offset = 0;;) {
    int64_t count = 0;
    if (const uint32_t err = FsReadAllAt(File.Fd.Get(), buffer, sizeof buffer, offset, count))
      return err;
    Bytes.append(buffer, static_cast<size_t>(count));
    offset += count;
    if (count < static_cast<int64_t>(sizeof buffer)) return 0;
  }
}

namespace {

bool SameFile(const TFsStat& A, const TFsStat& B) { return A.Dev == B.Dev && A.Ino == B.Ino; }

// The new name must survive a power cut as well; the file is complete
// either way, so a folder that cannot be synced is no failure.
void SyncFolder(int Folder) {
  const int got = openat(Folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (got < 0) return;
  TFsFd fd(got);
  fsync(fd.Get());
}

// The file just put in place through the descriptor Written of it: a new
// open file, so that no lock of the writer's goes with it.
void KeepWritten(const TTrustedFile& File, int Folder, const TFsFd& Written, TTrustedFile* Now) {
  if (Now == nullptr) return;
  *Now = TTrustedFile();
  const std::string proc = "/proc/self/fd/" + std::to_string(Written.Get());
  const int got = open(proc.c_str(), O_RDONLY | O_CLOEXEC);
  const int folder = fcntl(Folder, F_DUPFD_CLOEXEC, 0);
  if (got < 0 || folder < 0) {
    if (got >= 0) close(got);
    if (folder >= 0) close(folder);
    return;
  }
  Now->Fd = TFsFd(got);
  Now->Folder = TFsFd(folder);
  Now->Name = File.Name;
  Now->RealPath = File.RealPath;
  if (FsStatFd(got, Now->Stat) != 0) *Now = TTrustedFile();
}

}  // namespace

uint32_t WriteBackTrustedFile(const TTrustedFile& File, const std::string& Bytes,
                              TTrustedFile* Now) {
  if (!File.Folder.IsOpen() || File.Name.empty()) return ERROR_PATH_NOT_FOUND;
  const bool replacing = File.Fd.IsOpen();
  const int folder = File.Folder.Get();
  // What a killed write-back of this file left beside it goes first: no
  // later run would otherwise take it away.
  TempSweepLeftoversAt(folder, File.Name);
  // The content may hold stored passwords: the new file is its owner's
  // alone until it takes the old one's mode.
  TFsFd out;
  std::string temp;
  if (const uint32_t err = TempCreateLockedAt(folder, "." + File.Name, O_RDWR, 0600, out, temp))
    return err;
  const auto fail = [&](uint32_t err) {
    FsUnlinkAt(folder, temp);
    return err;
  };
  if (replacing) {
    // Only root may give a file away; anyone else makes it their own.
    FsChownFd(out.Get(), File.Stat.Uid, File.Stat.Gid);
    if (const uint32_t err = FsChmodFd(out.Get(), File.Stat.Mode & 07777)) return fail(err);
  }
  int64_t written = 0;
  if (const uint32_t err =
          FsWriteAll(out.Get(), Bytes.data(), static_cast<int64_t>(Bytes.size()), written))
    return fail(err);
  if (const uint32_t err = FsSync(out.Get())) return fail(err);
  // The lock stays until the file has its name: a sweep of leftovers
  // passes over it.
  TFsFd holder;
  if (const uint32_t err = TempKeepLock(out, holder)) return fail(err);
  if (const uint32_t err = out.Close()) return fail(err);
  const auto done = [&]() -> uint32_t {
    SyncFolder(folder);
    KeepWritten(File, folder, holder, Now);
    return 0;
  };
  if (!replacing) {
    // A new file goes only where nothing is: whatever took the name since
    // it was found free stays as it is.
    if (renameat2(folder, temp.c_str(), folder, File.Name.c_str(), RENAME_NOREPLACE) == 0)
      return done();
    if (errno == EEXIST) return fail(ERROR_FILE_INVALID);
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP)
      return fail(SysErrorFromErrno(errno));
    TFsStat named;
    if (FsStatAt(folder, File.Name, false, named) == 0) return fail(ERROR_FILE_INVALID);
    if (const uint32_t err = FsRenameAt(folder, temp, File.Name, true)) return fail(err);
    return done();
  }
  // Exchanged, the old entry is at the hidden name, where it can be looked
  // at without a moment in which the name held anything but a whole file.
  if (renameat2(folder, temp.c_str(), folder, File.Name.c_str(), RENAME_EXCHANGE) == 0) {
    TFsStat was;
    if (FsStatAt(folder, temp, false, was) == 0 && SameFile(was, File.Stat)) {
      FsUnlinkAt(folder, temp);
      return done();
    }
    // Another file had taken the name: it gets its name back.
    renameat2(folder, temp.c_str(), folder, File.Name.c_str(), RENAME_EXCHANGE);
    return fail(ERROR_FILE_INVALID);
  }
  if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return fail(SysErrorFromErrno(errno));
  // A file system without exchange (vfat, exFAT): the entry is looked at
  // first. Its folder is one no other account may write to (or a sticky
  // one, where none may replace this account's entry).
  TFsStat named;
  if (FsStatAt(folder, File.Name, false, named) != 0 || !SameFile(named, File.Stat))
    return fail(ERROR_FILE_INVALID);
  if (const uint32_t err = FsRenameAt(folder, temp, File.Name, true)) return fail(err);
  return done();
}

std::string AccountName(uid_t Uid) {
  std::vector<char> buffer(16384);
  passwd pw{};
  passwd* found = nullptr;
  if (getpwuid_r(Uid, &pw, buffer.data(), buffer.size(), &found) == 0 && found != nullptr)
    return found->pw_name;
  return std::to_string(Uid);
}

std::string GroupName(gid_t Gid) {
  std::vector<char> buffer(65536);
  group gr{};
  group* found = nullptr;
  if (getgrgid_r(Gid, &gr, buffer.data(), buffer.size(), &found) == 0 && found != nullptr)
    return found->gr_name;
  return std::to_string(Gid);
}

uint32_t FsOpenPlainFile(const std::string& Path, int Flags, mode_t Mode, TFsFd& Fd) {
  TFsFd fd;
  if (const uint32_t err = FsOpen(Path, Flags | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY, Mode, fd))
    return err;
  TFsStat st;
  if (const uint32_t err = FsStatFd(fd.Get(), st)) return err;
  if (!S_ISREG(st.Mode)) return ERROR_INVALID_FUNCTION;
  const int flags = fcntl(fd.Get(), F_GETFL);
  if (flags < 0 || fcntl(fd.Get(), F_SETFL, flags & ~O_NONBLOCK) != 0) return SysErrorFromErrno(errno);
  Fd = std::move(fd);
  return 0;
}
