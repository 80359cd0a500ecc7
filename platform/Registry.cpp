/*
 * Names the per-user registry file, guards it with a timed flock on a lock file, and looks for the
 * main program on disk. A writer creates the folder and lock file when missing; a reader creates
 * nothing and may end up unlocked. The open descriptor carries the lock, so closing it gives the
 * lock up.
 */
#include "platform/Registry.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "BuildInfo.h"
#include "platform/FileLocks.h"
#include "platform/Modules.h"
#include "platform/XdgDirs.h"

namespace {

bool IsExecutableFile(const std::string& Path) {
  struct stat st;
  return stat(Path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(Path.c_str(), X_OK) == 0;
}

std::string RegistryDir() { return XdgConfigHome() + "/Zembra6"; }

// Creates Path and its missing parents; the folders are private to the user.
bool MakeDirs(const std::string& Path) {
  // Runs to Path.size() itself so the last part is made too: "/a/b" creates "/a" at 2 and "/a/b"
  // at 4.
  for (size_t pos = 1; pos <= Path.size(); ++pos) {
    if (pos < Path.size() && Path[pos] != '/') continue;
    std::string part = Path.substr(0, pos);
    if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
  }
  return true;
}

}  // namespace

std::string RegistryFileName() { return RegistryDir() + "/registry.ini"; }

TRegistryLock::TRegistryLock(bool Exclusive) {
  std::string dir = RegistryDir();
  if (Exclusive && !MakeDirs(dir)) return;
  std::string name = dir + "/registry.lock";
  int flags = O_RDWR | O_CLOEXEC | (Exclusive ? O_CREAT : 0);
  fd_ = open(name.c_str(), flags, 0600);
  // A reader without write permission can still share the lock: flock does not depend on the open
  // mode.
  if (fd_ < 0 && !Exclusive) fd_ = open(name.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd_ < 0) return;
  // Tried for a few seconds: a holder that hangs never holds this one up
  // for good, and a writer that gets no lock writes nothing.
  const auto Deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kFsLockWaitMs);
  for (;;) {
    if (flock(fd_, (Exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) == 0) return;
    if ((errno != EINTR && errno != EWOULDBLOCK) || std::chrono::steady_clock::now() >= Deadline)
      break;
    // Only a held lock is worth a pause; an interrupted call is tried again at once.
    if (errno == EWOULDBLOCK) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  close(fd_);
  fd_ = -1;
}

TRegistryLock::~TRegistryLock() {
  if (fd_ >= 0) close(fd_);
}

std::string MainProgramFile() {
  std::string own = RunningProgramFolder();
  // Joined without a slash, so the folder has to end in one.
  if (!own.empty() && IsExecutableFile(own + "zembra")) return own + "zembra";
  std::string installed = std::string(ZV_INSTALL_PREFIX) + "/bin/zembra";
  if (IsExecutableFile(installed)) return installed;
  return std::string();
}
