#include "core/WinNet.h"

#include <fcntl.h>

#include <cerrno>
#include <mutex>
#include <vector>

#include "core/ErrorTexts.h"
#include "core/FileScan.h"
#include "core/PathUtils.h"
#include "core/WinDevUtils.h"
#include "platform/Dirs.h"
#include "platform/FileSystem.h"
#include "platform/Mounts.h"
#include "platform/SysErrors.h"
#include "platform/TempFiles.h"

namespace {

std::mutex gStateMutex;
std::string gConnectedShare;
TUserAccount gStoredAccount;

bool IsNotFound(uint32_t Code) {
  return Code == ERROR_FILE_NOT_FOUND || Code == ERROR_PATH_NOT_FOUND;
}

// 0 and the mount point when Path lies on a network mount that answers, or
// is an existing folder; else the error met.
uint32_t FindShare(const std::string& Path, std::string& Share) {
  const std::vector<TMountEntry> mounts = ReadMountTable();
  const int index = FindMountIndex(mounts, Path);
  if (index >= 0 && IsNetworkFsType(mounts[index].FsType)) {
    TFsStat st;
    const uint32_t error = FsStat(mounts[index].MountPoint, true, st);
    if (error == 0) Share = mounts[index].MountPoint;
    return error;
  }
  if (DirExistsNoFollow(Path)) {
    Share = index >= 0 ? mounts[index].MountPoint : RemovePathDelimiter(Path);
    return 0;
  }
  TFsStat st;
  const uint32_t error = FsStat(Path, false, st);
  return error != 0 ? error : ERROR_DIRECTORY;
}

// The folders from Dir up to the first one that exists, deepest first.
std::vector<std::string> MissingFolders(const std::string& Dir) {
  std::vector<std::string> missing;
  std::string folder = RemovePathDelimiter(Dir);
  while (!folder.empty() && folder != "/" && !DirectoryExists(folder, true)) {
    missing.push_back(folder);
    const std::string parent = RemovePathDelimiter(ParentDirectory(folder));
    if (parent == folder) break;
    folder = parent;
  }
  return missing;
}

void RemoveFolders(const std::vector<std::string>& Created) {
  for (const auto& folder : Created) DirRemove(folder);
}

// Vanished is set when the folder was not there (any more) to write into.
bool CreateAndDeleteTestFile(const std::string& Dir, bool& Vanished) {
  // A file without a name: a run killed during the test leaves nothing a
  // later run could take for a file of the backup.
  const std::string folder = RemovePathDelimiter(Dir).empty() ? "/" : RemovePathDelimiter(Dir);
  TFsFd unnamed;
  if (const int fd = OpenUnnamedAt(AT_FDCWD, folder, O_WRONLY, 0600); fd >= 0) {
    unnamed = TFsFd(fd);
    return true;
  }
  // No such files here (or a folder that went under this test): the
  // program's own hidden name, locked while it lives, which the sweep of
  // leftovers removes after a kill, decides.
  TFsFd own;
  std::string path;
  const uint32_t error = TempCreateLocked(folder, ".test", O_WRONLY, 0600, own, path);
  if (error != 0) {
    Vanished = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
    return false;
  }
  FsUnlink(path);
  return true;
}

}  // namespace

void SetUserAccount(const std::string& UserName, const std::string& Password,
                    TUserAccount& Account) {
  Account.Username = UserName;
  Account.Password = Password;
}

void StoreUserAccount(const std::string& UserName, const std::string& Password) {
  std::lock_guard lock(gStateMutex);
  SetUserAccount(UserName, Password, gStoredAccount);
}

uint32_t ConnectNetworkPath(const std::string& Path, const std::string& /*UserName*/,
                            const TUserAccount& Account, bool NoWriteTest,
                            bool /*Interactive*/) {
  {
    std::lock_guard lock(gStateMutex);
    gConnectedShare.clear();
  }
  std::string share;
  uint32_t result = FindShare(Path, share);
  if (result != 0 && !Account.Username.empty()) result = ERROR_NOT_SUPPORTED;
  if (result != 0) return result;
  {
    std::lock_guard lock(gStateMutex);
    gConnectedShare = share;
  }
  if (!NoWriteTest && !CheckWriteAccess(share)) return ERROR_ACCESS_DENIED;
  return 0;
}

uint32_t ReconnectNetworkPathEx(const std::string& Path) {
  if (Path.empty() || Path[0] != '/') return ERROR_INVALID_PARAMETER;
  // Opening a folder, unlike stat, makes the automounter mount it.
  TFsFd fd;
  uint32_t error = FsOpen(Path, O_RDONLY | O_DIRECTORY, 0, fd);
  if (!IsNotFound(error)) return error;
  const std::vector<TMountEntry> mounts = ReadMountTable();
  const int index = FindMountIndex(mounts, Path);
  if (index < 0) return error;
  return FsOpen(mounts[index].MountPoint, O_RDONLY | O_DIRECTORY, 0, fd);
}

bool ReconnectNetworkPath(const std::string& Path) { return ReconnectNetworkPathEx(Path) == 0; }

bool IsPathAvailable(const std::string& Path) {
  if (GetPathDriveKind(Path) != dkNotAvailable) return true;
  ReconnectNetworkPath(Path);
  return GetPathDriveKind(Path) != dkNotAvailable;
}

bool IsDiskReady(const std::string& Path) {
  std::string path = Path;
  std::string label, rest;
  if (SplitVolumePath(Path, label, rest)) {
    path = FindDriveByLabel(label, 0);
    if (path.empty()) return false;
  }
  InstallMountDriveRoots();
  std::string drive = ExtractFileDrive(path);
  if (drive.empty()) drive = '.';
  TFsSpace space;
  return FsQuerySpace(AddPathDelimiter(drive), space) == 0;
}

// One attempt of CheckWriteAccess; Raced is set when the failure may come
// from another process making or removing the missing folders meanwhile.
static bool TryWriteAccess(const std::string& Dir, bool& Raced) {
  const std::vector<std::string> missing = MissingFolders(Dir);
  std::vector<std::string> created;
  for (auto folder = missing.rbegin(); folder != missing.rend(); ++folder) {
    const uint32_t err = DirCreate(*folder, 0777);
    // Runs started together test the same destination: a folder another
    // one made meanwhile is as good as ours, only not ours to remove.
    if (err != 0 && DirectoryExists(*folder, true)) continue;
    if (err != 0) {
      // A parent, or the folder itself, that came and went under this
      // test; any other error is real.
      Raced = err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND ||
              err == SysErrorFromErrno(EEXIST);
      RemoveFolders({created.rbegin(), created.rend()});
      return false;
    }
    created.push_back(*folder);
  }
  const bool writable = CreateAndDeleteTestFile(Dir, Raced);
  RemoveFolders({created.rbegin(), created.rend()});
  return writable;
}

bool CheckWriteAccess(const std::string& Dir) {
  if (Dir.empty()) return false;
  // A folder that another run's test removed while this one went down the
  // path is no sign of a read-only destination: test again.
  for (int attempt = 0; attempt < 20; ++attempt) {
    bool raced = false;
    if (TryWriteAccess(Dir, raced)) return true;
    if (!raced) return false;
  }
  return false;
}

bool WriteAccessGranted(const std::string& Dir) {
  if (Dir.empty()) return false;
  const std::vector<std::string> missing = MissingFolders(Dir);
  const std::string deepest = RemovePathDelimiter(
      missing.empty() ? Dir : ParentDirectory(missing.back()));
  return FsMayCreateIn(deepest.empty() ? std::string("/") : deepest) == 0;
}

std::string GetConnectedShare() {
  std::lock_guard lock(gStateMutex);
  return gConnectedShare;
}

bool GetConnectedUser(std::string& UserName) {
  UserName.clear();
  return false;
}

int DisconnectNetShareEx(std::string& Share, std::string& UserName) {
  std::lock_guard lock(gStateMutex);
  Share = gConnectedShare;
  UserName.clear();
  gConnectedShare.clear();
  return -1;
}

void DisconnectNetShare() {
  std::string share, user;
  DisconnectNetShareEx(share, user);
}
