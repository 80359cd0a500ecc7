/*
 * Turns a task file's path into the name of a lock file and takes, tests or drops a one-byte lock
 * in it. TryAcquire and HeldByARun both start from LockFileForTask, so different spellings of a
 * path lead to one file. The descriptor in file_ is the only state, and Held reports just whether
 * it is open.
 */
#include "core/TaskLock.h"

#include <fcntl.h>
#include <unistd.h>

#include <vector>

#include "core/ArchiveState.h"
#include "core/FileScan.h"
#include "core/PathUtils.h"
#include "platform/FileTrust.h"
#include "platform/Process.h"
#include "platform/SysErrors.h"

namespace {

// The byte every run of the task locks.
constexpr int64_t kTaskLockStart = 0;
constexpr int64_t kTaskLockLength = 1;

std::string AbsoluteFromCurrentDir(const std::string& Path) {
  if (IsAbsolutePath(Path)) return Path;
  std::string Cwd;
  if (FsRealPath(".", Cwd) != 0) return Path;
  return AddPathDelimiter(Cwd) + Path;
}

// "/a//b/./c/../d" as "/a/b/d", without looking at the file system.
std::string CollapsePath(const std::string& Path) {
  std::vector<std::string> Parts;
  size_t Pos = 0;
  while (Pos <= Path.size()) {
    size_t End = Path.find('/', Pos);
    if (End == std::string::npos) End = Path.size();
    const std::string Part = Path.substr(Pos, End - Pos);
    // A ".." with no part before it is dropped, as at the root: "/../a" gives "/a".
    if (Part == "..") {
      if (!Parts.empty()) Parts.pop_back();
    } else if (!Part.empty() && Part != ".") {
      Parts.push_back(Part);
    }
    Pos = End + 1;
  }
  std::string Result;
  for (const std::string& Part : Parts) Result += "/" + Part;
  return Result.empty() ? "/" : Result;
}

}  // namespace

std::string TTaskLock::CanonicalTaskPath(const std::string& TaskFile) {
  std::string Resolved;
  if (FsRealPath(TaskFile, Resolved) == 0) return Resolved;
  return CollapsePath(AbsoluteFromCurrentDir(TaskFile));
}

std::string TTaskLock::LockFileForTask(const std::string& TaskFile) {
  return TArchiveState::StateFileForTask(CanonicalTaskPath(TaskFile)) + ".run.lock";
}

uint32_t TTaskLock::TryAcquire(const std::string& TaskFile) {
  // Drops a lock this object already has, even on the same task, so a failed attempt leaves it
  // holding none.
  Release();
  const std::string Name = LockFileForTask(TaskFile);
  if (!ForceDirectories(ExtractFileDir(Name))) return ERROR_PATH_NOT_FOUND;
  TFsFd File;
  if (uint32_t Err = FsOpenPlainFile(Name, O_RDWR | O_CREAT, 0600, File)) return Err;
  if (uint32_t Err = TryLockBytes(File.Get(), kTaskLockStart, kTaskLockLength, true)) return Err;
  // Set only after the lock is taken; otherwise Held would report a file that is merely open.
  file_ = std::move(File);
  return 0;
}

bool TTaskLock::HeldByARun(const std::string& TaskFile, const std::string& StateHome,
                           std::optional<uid_t> StateOwner) {
  std::string Name = LockFileForTask(TaskFile);
  const std::string Own = TArchiveState::StateDir();
  // Swaps the state folder and keeps the rest: with StateDir "/s/x" and StateHome "/h",
  // "/s/x/t.run.lock" becomes "/h/Zembra6/t.run.lock".
  if (!StateHome.empty() && Name.rfind(Own, 0) == 0)
    Name = StateHome + "/Zembra6" + Name.substr(Own.size());
  // The lock of another account's task is in a folder that account
  // controls: a fifo there would hold this process (root's starter) forever.
  TFsFd File;
  // Without O_CREAT, a mere look leaves no lock file behind.
  if (FsOpenPlainFile(Name, O_RDONLY, 0, File) != 0) return false;
  TFsStat St;
  if (FsStatFd(File.Get(), St) != 0 || (St.Uid != StateOwner.value_or(geteuid()) && St.Uid != 0))
    return false;
  bool Held = false;
  return TestLockBytes(File.Get(), kTaskLockStart, kTaskLockLength, Held) == 0 && Held;
}

void TTaskLock::Release() {
  if (!file_.IsOpen()) return;
  // The file stays on disk. If it were deleted, a run that had already opened it and a later one
  // that created it anew could lock two different files.
  UnlockBytes(file_.Get(), kTaskLockStart, kTaskLockLength);
  file_.Close();
}
