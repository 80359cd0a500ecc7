/*
 * Each function asks the system anew on every call and keeps nothing. The account checks go by the
 * effective user id. A failed lookup gives an empty text or false, except that the 64-bit check
 * then falls back to the program's own pointer size.
 */
#include "platform/UserHost.h"

#include <grp.h>
#include <pwd.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cstring>
#include <vector>

std::string EffectiveUserName() {
  std::vector<char> buffer(16384);
  struct passwd entry;
  struct passwd* found = nullptr;
  if (getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found ||
      !found->pw_name) {
    return std::string();
  }
  return found->pw_name;
}

std::string HostName() {
  struct utsname names;
  if (uname(&names) != 0) return std::string();
  return names.nodename;
}

bool IsRootUser() { return geteuid() == 0; }

bool IsInAnyGroup(std::initializer_list<const char*> Groups) {
  int count = getgroups(0, nullptr);
  if (count < 0) return false;
  std::vector<gid_t> ids(static_cast<size_t>(count) + 1);
  count = getgroups(count, ids.data());
  if (count < 0) return false;
  // Drops the zero-filled spare element, which would otherwise pass for membership of group 0.
  ids.resize(static_cast<size_t>(count));
  // getgroups may leave out the effective group, so it is added by hand.
  ids.push_back(getegid());

  std::vector<char> buffer(65536);
  for (const char* name : Groups) {
    struct group entry;
    struct group* found = nullptr;
    // The entry's texts live in the shared buffer and last until the next name is looked up; only
    // gr_gid is used.
    if (getgrnam_r(name, &entry, buffer.data(), buffer.size(), &found) != 0 || !found) continue;
    for (gid_t id : ids) {
      if (id == found->gr_gid) return true;
    }
  }
  return false;
}

bool IsMachine64Bit() {
  struct utsname names;
  if (uname(&names) != 0) return sizeof(void*) == 8;
  // Every 64-bit architecture the kernel names carries "64" in its machine
  // name (x86_64, aarch64, ppc64le, riscv64, s390x is the one exception).
  return std::strstr(names.machine, "64") != nullptr || std::strcmp(names.machine, "s390x") == 0;
}
