// What another local account can put in the way of the program's runs, tried
// with the real program as root with a second account made for the test:
// task and settings files it wrote or may change run nothing (exit code 6, a
// message that says why), a private group's file still runs, an archive of
// private files is private, and a disk's label cannot lead the log out of
// its folder.
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "HeadlessZembra.h"
#include "support/TestSupport.h"
#include "tasks/backup/BackupTaskFile.h"
#include "tasks/backup/TaskCommands.h"

namespace {

namespace fs = std::filesystem;
using zvtest::ReadFileBytes;
using zvtest::ShellQuote;
using zvtest::WriteFileBytes;


class AccountBoundaries : public ::testing::Test {
protected:
  void SetUp() override {
    if (access(ZV_BIN_DIR "/zembra", X_OK) != 0) GTEST_SKIP() << "zembra is not built";
    if (geteuid() != 0) GTEST_SKIP() << "needs root to make a second account";
    if (!zvtest::HaveTool("useradd") || !zvtest::HaveTool("runuser"))
      GTEST_SKIP() << "useradd or runuser missing";
    if (getpwnam(Account.c_str()) != nullptr) zvtest::RunAccountTool("userdel -r " + Account);
    // -U: the account's own private group, as Debian makes one.
    ASSERT_EQ(zvtest::RunAccountTool("useradd -U -M -s /bin/sh " + Account), 0);
    made_ = true;
    Uid = getpwnam(Account.c_str())->pw_uid;
    Gid = getpwnam(Account.c_str())->pw_gid;
    chmod(Dir.path().c_str(), 0755);
    for (const char* Rel : {"docs/a.txt", "docs/sub/secret.txt"}) {
      fs::create_directories(fs::path(Dir / Rel).parent_path());
      WriteFileBytes(Dir / Rel, std::string("content of ") + Rel + "\n");
    }
  }
  void TearDown() override {
    if (made_) zvtest::RunAccountTool("userdel " + Account);
  }

  // A copy of Dir/docs into Destination with the log File.log, as Change
  // leaves it, written as File.
  std::string WriteBackupTask(const std::string& File, const std::string& Destination,
                              const std::function<void(TBackupTaskData&)>& Change = {}) {
    TBackupTaskData Task;
    ResetTaskSettings(Task);
    Task.Destination = Destination;
    Task.DestMode = 3;
    Task.TaskProtMode = 2;
    Task.TaskLogName = File + ".log";
    TExtensionList Entry(TTimePeriod(), sdmNormal);
    Entry.VPath = Dir / "docs";
    Entry.SPath = Entry.VPath;
    Task.Dirs.push_back(Entry);
    if (Change) Change(Task);
    TTaskFileResult Written;
    EXPECT_TRUE(WriteTaskFile(File, Task, TTaskWriteOptions(), Written)) << Written.ErrorText;
    return File;
  }
  // The same, first running "touch Marker".
  std::string WriteTask(const std::string& File, const std::string& Marker,
                        const std::string& Destination) {
    return WriteBackupTask(File, Destination, [&](TBackupTaskData& Task) {
      Task.BuPreCmd.Command = "/bin/touch " + Marker;
      Task.BuPreCmd.Wait = kExtProgActive;
    });
  }

  zvtest::CommandResult Zembra(const std::string& Args) {
    return zvtest::Run(zvapptest::ZembraCommand(Dir.path(), ZV_BIN_DIR "/zembra", Dir / "home/zv.ini") +
                       " " + Args + " 2>&1");
  }

  zvtest::TempDir Dir;
  // One account per test process: the cases may run side by side.
  const std::string Account = "zvab" + std::to_string(getpid());
  uid_t Uid = 0;
  gid_t Gid = 0;
  bool made_ = false;
};

// A task file planted by another account, or one another account may
// change, runs none of its commands and backs nothing up, whichever way it
// reaches the program; the user learns which file and why.
TEST_F(AccountBoundaries, TaskFilesAnotherAccountCouldWriteRunNothing) {
  const std::string Shared = Dir / "shared";
  fs::create_directories(Shared);
  chmod(Shared.c_str(), 01777);
  struct TCase {
    const char* Name;
    uid_t Owner;       // -1: root
    bool PrivateGroup;  // the group is the second account's own group
    mode_t Mode;
    const char* Said;
  };
  const TCase Cases[] = {
      {"owned by another account", Uid, false, 0644, "belongs to the account"},
      {"writable by every account", 0, false, 0646, "every account may change it"},
      {"writable by a group with another member", 0, true, 0664, "may change it (chmod g-w)"},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    fs::remove_all(Dir / "dest");
    const std::string Marker = Dir / "ran";
    fs::remove(Marker);
    const std::string Task = WriteTask(Shared + "/nightly.buj", Marker, Dir / "dest");
    ASSERT_EQ(chown(Task.c_str(), C.Owner, C.PrivateGroup ? Gid : 0), 0);
    ASSERT_EQ(chmod(Task.c_str(), C.Mode), 0);
    // Named with its folder, and found through -taskdir: in the shared folder.
    for (const std::string& Args : {"-force -prompt:quiet " + ShellQuote(Task),
                                    "-force -prompt:quiet -taskdir:" + ShellQuote(Shared) + " nightly"}) {
      SCOPED_TRACE(Args);
      const auto R = Zembra(Args);
      EXPECT_EQ(R.exitCode, 6) << R.out;
      EXPECT_NE(R.out.find("Refused \"" + Task + "\""), std::string::npos) << R.out;
      EXPECT_NE(R.out.find(C.Said), std::string::npos) << R.out;
      EXPECT_FALSE(fs::exists(Marker));
      EXPECT_FALSE(fs::exists(Dir / "dest"));
    }
    fs::remove(Task);
  }
}

TEST_F(AccountBoundaries, RestoreVerifyAndCleanupTasksOfAnotherAccountRunNothing) {
  const std::string Restore = zvapptest::WriteRestoreTask(Dir.path(), Dir / "docs");
  const std::string Verify = zvapptest::WriteVerifyTask(Dir.path(), Dir / "docs");
  for (const auto& [Switch, File] : {std::pair<std::string, std::string>{"-restore", Restore},
                                     {"-verify", Verify}}) {
    SCOPED_TRACE(Switch);
    ASSERT_EQ(chown(File.c_str(), Uid, Gid), 0);
    const auto R = Zembra(Switch + " -force -prompt:quiet " + ShellQuote(File));
    EXPECT_EQ(R.exitCode, 6) << R.out;
    EXPECT_NE(R.out.find("belongs to the account \"" + Account + "\""), std::string::npos) << R.out;
  }
  EXPECT_FALSE(fs::exists(Dir / "back"));
  EXPECT_FALSE(fs::exists(Dir / "verify.log"));
}

TEST_F(AccountBoundaries, ASettingsFileOfAnotherAccountIsNotUsed) {
  const std::string Task = WriteTask(Dir / "own.buj", Dir / "ran", Dir / "dest");
  const std::string Ini = Dir / "shared.ini";
  WriteFileBytes(Ini, "");
  ASSERT_EQ(chown(Ini.c_str(), Uid, Gid), 0);
  const auto R = zvtest::Run(zvapptest::ZembraCommand(Dir.path(), ZV_BIN_DIR "/zembra", Ini) +
                             " -force -prompt:quiet " + ShellQuote(Task) + " 2>&1");
  EXPECT_EQ(R.exitCode, 6) << R.out;
  EXPECT_NE(R.out.find("Refused \"" + Ini + "\""), std::string::npos) << R.out;
  EXPECT_FALSE(fs::exists(Dir / "ran"));
}

// The account's own file in its private group, writable by that group as a
// umask of 002 leaves it, is the account's alone: it runs.
TEST_F(AccountBoundaries, AnAccountsOwnFileInItsPrivateGroupRuns) {
  const std::string Own = Dir / "own";
  fs::create_directories(Own + "/home");
  const std::string Task = WriteTask(Own + "/mine.buj", Own + "/ran", Own + "/dest");
  ASSERT_EQ(zvtest::Run("chown -R " + Account + ":" + Account + " " + ShellQuote(Own)).exitCode, 0);
  ASSERT_EQ(chmod(Task.c_str(), 0664), 0);
  const auto R = zvtest::Run("runuser -u " + Account + " -- " +
                             zvapptest::ZembraCommand(Own, ZV_BIN_DIR "/zembra", Own + "/home/zv.ini") +
                             " -force -prompt:quiet " + ShellQuote(Task) + " 2>&1");
  EXPECT_EQ(R.exitCode, 0) << R.out;
  EXPECT_TRUE(fs::exists(Own + "/ran"));
  EXPECT_EQ(ReadFileBytes(Own + "/dest/docs/sub/secret.txt"), "content of docs/sub/secret.txt\n");
}

// A zip gathers files of every mode: made under a umask that leaves new
// files readable by all, it is still its owner's alone.
TEST_F(AccountBoundaries, AZipOfPrivateFilesIsPrivate) {
  if (!zvtest::HaveTool("unzip")) GTEST_SKIP() << "unzip missing";
  chmod((Dir / "docs/sub").c_str(), 0700);
  chmod((Dir / "docs/sub/secret.txt").c_str(), 0600);
  const std::string Task = WriteBackupTask(Dir / "zip.buj", Dir / "dest", [](TBackupTaskData& T) {
    T.DestMode = 4;
    T.ZipName = "arc";
  });
  const auto R = zvtest::Run("umask 022 && " +
                             zvapptest::ZembraCommand(Dir.path(), ZV_BIN_DIR "/zembra", Dir / "home/zv.ini") +
                             " -force -prompt:quiet " + ShellQuote(Task) + " 2>&1");
  ASSERT_EQ(R.exitCode, 0) << R.out << ReadFileBytes(Task + ".log");
  std::string Zip;
  for (const auto& Item : fs::recursive_directory_iterator(Dir / "dest"))
    if (Item.path().extension() == ".zip") Zip = Item.path();
  struct stat St {};
  ASSERT_EQ(stat(Zip.c_str(), &St), 0) << R.out;
  EXPECT_EQ(St.st_mode & 07777, 0600u);
  const auto Test = zvtest::Run("unzip -t " + ShellQuote(Zip) + " 2>&1");
  EXPECT_EQ(Test.exitCode, 0) << Test.out;
}

// A disk may carry any label ("../../esc/LX" is a valid ext4 label): as
// a placeholder of the log's name it stays one name in the log's folder.
TEST_F(AccountBoundaries, ADisksLabelDoesNotLeadTheLogOutOfItsFolder) {
  if (!zvtest::HaveTool("mkfs.ext4")) GTEST_SKIP() << "mkfs.ext4 missing";
  const std::string Image = Dir / "disk.img";
  const std::string Mount = Dir / "mnt";
  fs::create_directories(Mount);
  const auto Made = zvtest::Run("truncate -s 8M " + ShellQuote(Image) + " && mkfs.ext4 -q -F -L '../../esc/LX' " +
                                ShellQuote(Image) + " 2>&1 && mount -o loop " + ShellQuote(Image) + " " +
                                ShellQuote(Mount) + " 2>&1");
  if (Made.exitCode != 0) GTEST_SKIP() << "no labelled loop disk: " << Made.out;
  struct TUnmount {
    std::string Where;
    ~TUnmount() { zvtest::Run("umount " + ShellQuote(Where)); }
  } Unmount{Mount};

  const std::string Task = WriteBackupTask(Dir / "label.buj", Mount + "/backup", [&](TBackupTaskData& T) {
    T.TaskLogName = Dir / "logs/a/b/%volume%.log";
  });
  fs::create_directories(Dir / "logs/a/b");
  const auto R = Zembra("-force -prompt:quiet " + ShellQuote(Task));
  EXPECT_EQ(R.exitCode, 0) << R.out;
  EXPECT_FALSE(fs::exists(Dir / "logs/esc/LX.log"));
  EXPECT_NE(ReadFileBytes(Dir / "logs/a/b/.._.._esc_LX.log").find("Status: OK"), std::string::npos) << R.out;
}

}  // namespace
