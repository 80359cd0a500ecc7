#include "programs/mail_backup/ProfileLock.h"

#include <fcntl.h>

#include <filesystem>
#include <system_error>

#include "core/IniFileUtils.h"
#include "core/StringUtils.h"
#include "platform/FileSystem.h"
#include "platform/FileTrust.h"
#include "platform/Identity.h"
#include "platform/Process.h"

namespace fs = std::filesystem;

int LockLinkPid(const std::string& Target) {
  const size_t Plus = Target.rfind(":+");
  if (Plus == std::string::npos || Plus + 2 >= Target.size()) return 0;
  long long Pid = 0;
  for (size_t I = Plus + 2; I < Target.size(); ++I) {
    if (Target[I] < '0' || Target[I] > '9') return 0;
    Pid = Pid * 10 + (Target[I] - '0');
    if (Pid > 0x7fffffff) return 0;
  }
  return static_cast<int>(Pid);
}

bool ThunderbirdProcessRuns() {
  std::vector<int> Pids;
  if (ListProcessIds(Pids) != 0) return false;
  const uint32_t Uid = CurrentUserId();
  for (int Pid : Pids) {
    const std::string Base = "/proc/" + std::to_string(Pid);
    TFsStat St;
    if (FsStat(Base, true, St) != 0 || St.Uid != Uid) continue;
    std::string Comm;
    if (ReadWholeFile(Base + "/comm", Comm) != 0) continue;
    Comm = Trim(Comm);
    if (Comm == "thunderbird" || Comm == "thunderbird-bin" || Comm == "thunderbird.bin")
      return true;
  }
  return false;
}

TProfileUse ProfileInUse(const std::string& ProfileDir) {
  const fs::path Dir(ProfileDir);
  bool Readable = false;

  TFsFd Fd;
  // Anything but a plain file at the lock's name (a fifo someone made there)
  // is no lock, and must not hold the run up.
  if (FsOpenPlainFile((Dir / ".parentlock").string(), O_RDONLY, 0, Fd) == 0) {
    bool Held = false;
    if (TestLockBytes(Fd.Get(), 0, 0, Held) == 0) {
      Readable = true;
      if (Held) return TProfileUse::puLocked;
    }
  }

  std::error_code ec;
  const fs::path Link = Dir / "lock";
  if (fs::is_symlink(fs::symlink_status(Link, ec))) {
    const fs::path Target = fs::read_symlink(Link, ec);
    if (!ec) {
      Readable = true;
      const int Pid = LockLinkPid(Target.string());
      // A link whose process is gone is what a crashed Thunderbird leaves;
      // Thunderbird itself takes such a profile over.
      if (Pid > 0 && ProcessExists(Pid)) return TProfileUse::puLinkAlive;
    }
  }
  if (!Readable && ThunderbirdProcessRuns()) return TProfileUse::puProcessFound;
  return TProfileUse::puFree;
}
