#pragma once
// What the restore tests share: the backup-run fixture (a task written by
// the backup task-file writer, run by the project's own backup run), a
// fixture tree with the things a restore must bring back, and a restore
// task run headless.
#include <sys/stat.h>
#include <sys/xattr.h>

#include <string>

#include "core/PathUtils.h"
#include "core/VolumePaths.h"
#include "tasks/backup/RunFixture.h"
#include "tasks/restore/RestoreRun.h"
#include "tasks/restore/RestoreTaskFile.h"

namespace zvrestore {

using namespace zvrun;

inline constexpr const char* kPassword = "Restore-Pass-1234567";

inline std::string Pseudorandom(size_t Size, unsigned Seed) {
  std::string Data(Size, '\0');
  uint32_t X = 2463534242u + Seed;
  for (char& C : Data) {
    X ^= X << 13;
    X ^= X >> 17;
    X ^= X << 5;
    C = static_cast<char>(X);
  }
  return Data;
}

inline bool SetUserAttr(const std::string& Path, const std::string& Value) {
  return setxattr(Path.c_str(), "user.note", Value.data(), Value.size(), 0) == 0;
}

inline std::string UserAttr(const std::string& Path) {
  char Buffer[256];
  const ssize_t Size = getxattr(Path.c_str(), "user.note", Buffer, sizeof Buffer);
  return Size < 0 ? std::string("<none>") : std::string(Buffer, static_cast<size_t>(Size));
}

inline mode_t ModeOf(const std::string& Path) {
  struct stat St {};
  if (lstat(Path.c_str(), &St) != 0) return 0;
  return St.st_mode & 07777;
}

class TRestoreFixture : public TRunFixture {
 protected:
  // Names with blanks and umlauts, an empty file and an empty folder, a
  // link to a folder, several modes and times, one user attribute. Times
  // are even: zip entries keep time in steps of two seconds.
  void MakeRichTree() {
    PutFile(Src + "/a b \xC3\xBC.txt", "alpha beta\n", kBaseTime);
    PutFile(Src + "/empty", "", kBaseTime + 6);
    PutFile(Src + "/sub dir/\xC3\xB6.dat", Pseudorandom(70000, 1), kBaseTime + 10);
    PutFile(Src + "/sub dir/deeper/d.txt", std::string(3000, 'd'), kBaseTime + 20);
    fs::create_directories(Src + "/empty folder");
    fs::create_directories(Outside);
    PutFile(Outside + "/o.txt", "outside\n", kBaseTime);
    fs::create_directory_symlink(Outside, Src + "/dirlink");
    chmod((Src + "/a b \xC3\xBC.txt").c_str(), 0640);
    chmod((Src + "/empty").c_str(), 0600);
    chmod((Src + "/sub dir/\xC3\xB6.dat").c_str(), 0755);
    chmod((Src + "/sub dir").c_str(), 0750);
    HasAttr = SetUserAttr(Src + "/a b \xC3\xBC.txt", "hello");
    SetMtime(Src + "/sub dir/deeper", kBaseTime + 100);
    SetMtime(Src + "/sub dir", kBaseTime + 200);
    SetMtime(Src + "/empty folder", kBaseTime + 250);
  }

  // The backup folder of Src for the separate-file methods.
  std::string MirrorOfSrc() const {
    return RemovePathDelimiter(MakeDestinationPath(0, "Drv?", Dest, Src));
  }

  // A restore task with what the round trips need, changed by Adjust.
  std::string WriteRestoreTask(const std::string& Location, const std::string& Target,
                               const std::function<void(TRestoreTask&)>& Adjust = {}) {
    TRestoreTask Task;
    ResetRestoreTask(Task);
    Task.Source = Location;
    Task.DestDir = Target;
    Task.Overwrite = kOverwriteAll;
    Task.UnCompress = kUnpackGz | kUnpackZip;
    Task.CopyAltStreams = true;
    Task.CopyPermissions = true;
    Task.AllowJunctions = true;
    Task.EmptyDirs = true;
    Task.DriveIdent = "Drv?";
    Task.ProtMode = 2;
    Task.TaskLogName = RestoreLog;
    if (Adjust) Adjust(Task);
    const std::string File = Dir / "restore.rsj";
    std::string Message;
    EXPECT_TRUE(WriteRestoreTaskFile(File, Task, Message)) << Message;
    return File;
  }

  int RunRestore(const std::string& TaskFile) {
    ClearExitCode();
    RestoreResult = TRunResult();
    StartRestore(TaskFile, 0, iaQuiet, Host, RestoreResult);
    return RestoreResult.ExitCode.Code;
  }

  std::string RestoreLogText() { return zvtest::ReadFileBytes(RestoreLog); }

  // The program from a terminal, without a display, in a home of its own
  // (HomeName below the test's folder).
  zvtest::CommandResult Zembra(const std::string& Args) {
    using zvtest::ShellQuote;
    const std::string Home = Dir / HomeName;
    fs::create_directories(Home);
    return zvtest::Run("env -u DISPLAY -u WAYLAND_DISPLAY -u XDG_SESSION_ID ZEMBRA_POWER_DRY_RUN=1"
                       " HOME=" + ShellQuote(Home) +
                       " XDG_CONFIG_HOME=" + ShellQuote(Home + "/.config") +
                       " XDG_STATE_HOME=" + ShellQuote(Home + "/.state") +
                       " XDG_DATA_HOME=" + ShellQuote(Home + "/.local/share") +
                       // A run that hangs fails the test instead of stopping it.
                       " timeout -s KILL 300 " ZV_BIN_DIR "/zembra -ini:" + ShellQuote(Home + "/zv.ini") + " " +
                       Args + " 2>&1");
  }

  bool HasAttr = false;
  std::string HomeName = "home";
  TRunResult RestoreResult;
  const std::string Out = Dir / "out";
  const std::string Outside = Dir / "outside";
  const std::string RestoreLog = Dir / "restore.log";
};

}  // namespace zvrestore
