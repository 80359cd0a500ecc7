#include "platform/FileTrust.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <vector>

#include "platform/SysErrors.h"

namespace {

bool TrustedOwner(uid_t Owner) { return Owner == 0 || Owner == geteuid(); }

// getpwent walks one list per process.
std::mutex& AccountListLock() {
  static std::mutex lock;
  return lock;
}

// A fault of the mode and owner of one entry (no link).
TTrustFault FaultOf(const TFsStat& St) {
  if (!TrustedOwner(St.Uid)) return TTrustFault::OtherOwner;
  if ((St.Mode & S_IWOTH) != 0) return TTrustFault::AllMayWrite;
  if ((St.Mode & S_IWGRP) != 0 && GroupHasOtherMember(St.Gid, St.Uid))
    return TTrustFault::GroupMayWrite;
  return TTrustFault::None;
}

}  // namespace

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

uint32_t CheckFileTrust(const std::string& Path, TFileTrust& Trust) {
  TFsStat entry;
  if (const uint32_t err = FsStat(Path, false, entry)) return err;
  TFileTrust result;
  result.Path = Path;
  result.Owner = entry.Uid;
  result.Group = entry.Gid;
  if (S_ISLNK(entry.Mode)) {
    // The link's own mode means nothing; who may turn it elsewhere does.
    if (!TrustedOwner(entry.Uid)) {
      result.Fault = TTrustFault::OtherOwner;
      Trust = result;
      return 0;
    }
    TFsStat target;
    if (const uint32_t err = FsStat(Path, true, target)) return err;
    entry = target;
    result.Owner = entry.Uid;
    result.Group = entry.Gid;
  }
  result.Fault = FaultOf(entry);
  Trust = result;
  return 0;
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
