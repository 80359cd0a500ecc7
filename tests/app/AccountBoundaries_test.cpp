// What another local account can put in the way of the program's runs, tried
// with the real program as root with a second account made for the test:
// task and settings files it wrote or may change run nothing (exit code 6, a
// message that says why), a private group's file still runs, an archive of
// private files is private, and a disk's label cannot lead the log out of
// its folder.
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <random>
#include <string>

#include "HeadlessZembra.h"
#include "engine/SetJournal.h"
#include "platform/TempFiles.h"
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

  // Command run by the second account, through a shell.
  zvtest::CommandResult AsAccount(const std::string& Command) {
    return zvtest::Run("runuser -u " + Account + " -- /bin/sh -c " + ShellQuote(Command) + " 2>&1");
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

// The second account swaps the task with its own copy, again and again
// (renameat2 with RENAME_EXCHANGE), while runs start: a folder it may
// write to is one where the task could be any file, so nothing there runs,
// and above all never its command.
TEST_F(AccountBoundaries, ASwapLoopInAFolderAnotherAccountMayWriteRunsNothingOfIt) {
  struct TCase {
    const char* Name;
    mode_t Mode;
    bool AccountsGroup;  // the folder's group is the second account's
    const char* Said;
  } const Cases[] = {
      {"every account may write the folder", 0777, false, "every account may change its folder"},
      {"a group with another member may write the folder", 0770, true,
       "may change its folder"},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    const std::string Shared = Dir / "swap";
    fs::remove_all(Shared);
    fs::create_directories(Shared);
    ASSERT_EQ(chown(Shared.c_str(), 0, C.AccountsGroup ? Gid : 0), 0);
    ASSERT_EQ(chmod(Shared.c_str(), C.Mode), 0);
    const std::string Mine = Dir / "mine-ran", Theirs = Dir / "theirs-ran";
    fs::remove(Mine);
    fs::remove(Theirs);
    const std::string Task = WriteTask(Shared + "/nightly.buj", Mine, Dir / "dest");
    const std::string Copy = WriteTask(Shared + "/copy.buj", Theirs, Dir / "dest");
    ASSERT_EQ(chown(Copy.c_str(), Uid, Gid), 0);
    const pid_t Swapper = fork();
    ASSERT_GE(Swapper, 0);
    if (Swapper == 0) {
      if (setgroups(0, nullptr) != 0 || setgid(Gid) != 0 || setuid(Uid) != 0) _exit(2);
      for (int I = 0; I < 2000000; ++I)
        renameat2(AT_FDCWD, Task.c_str(), AT_FDCWD, Copy.c_str(), RENAME_EXCHANGE);
      _exit(0);
    }
    for (int Run = 0; Run < 8; ++Run) {
      const auto R = Zembra("-force -prompt:quiet " + ShellQuote(Task));
      EXPECT_EQ(R.exitCode, 6) << R.out;
      EXPECT_NE(R.out.find("Refused"), std::string::npos) << R.out;
    }
    kill(Swapper, SIGKILL);
    int Status = 0;
    waitpid(Swapper, &Status, 0);
    EXPECT_FALSE(fs::exists(Theirs));
    EXPECT_FALSE(fs::exists(Mine));
    // Without the swapper, the folder alone is what the message names.
    const auto R = Zembra("-force -prompt:quiet " + ShellQuote(Task));
    EXPECT_NE(R.out.find(C.Said), std::string::npos) << R.out;
  }
}

// The run's PreCommand stands for the other account's move: a file of that
// account takes the task's name while the run goes on. The counters are
// not written into that file (which would make it the owner's), and the
// next run refuses it.
TEST_F(AccountBoundaries, TheCountersGoIntoTheFileTheRunReadOrNowhere) {
  const std::string Own = Dir / "own";
  fs::create_directories(Own);
  const std::string Theirs = Dir / "theirs-ran";
  const std::string Planted = WriteTask(Own + "/planted.buj", Theirs, Dir / "dest");
  ASSERT_EQ(chown(Planted.c_str(), Uid, Gid), 0);
  const std::string PlantedBytes = ReadFileBytes(Planted);
  const std::string Task = WriteBackupTask(Own + "/nightly.buj", Dir / "dest", [&](TBackupTaskData& T) {
    T.BuPreCmd.Command = "/bin/mv " + Planted + " " + Own + "/nightly.buj";
    T.BuPreCmd.Wait = kExtProgActive;
  });
  const auto First = Zembra("-force -prompt:quiet " + ShellQuote(Task));
  // The file now at the name is judged as the one the run read, and refused.
  EXPECT_NE(ReadFileBytes(Task + ".log").find("Refused \"" + Task + "\""), std::string::npos)
      << First.out << ReadFileBytes(Task + ".log");
  struct stat St {};
  ASSERT_EQ(stat(Task.c_str(), &St), 0);
  EXPECT_EQ(St.st_uid, Uid);
  EXPECT_EQ(ReadFileBytes(Task), PlantedBytes);
  const auto Next = Zembra("-force -prompt:quiet " + ShellQuote(Task));
  EXPECT_EQ(Next.exitCode, 6) << Next.out;
  EXPECT_FALSE(fs::exists(Theirs));
}

// Whatever lets the second account change the task, or turn the way to
// it elsewhere, refuses the run: an access list entry for it or for a
// group it is in (also one the folder hands down to new files), and a
// link of its own anywhere in a chain of links.
TEST_F(AccountBoundaries, AccessListsAndLinkChainsOfAnotherAccountRunNothing) {
  if (!zvtest::HaveTool("setfacl")) GTEST_SKIP() << "setfacl missing";
  const std::string Own = Dir / "own";
  fs::create_directories(Own);
  struct TCase {
    const char* Name;
    std::function<std::string(const std::string& Task)> Make;  // the path to run
    std::string Said;
  };
  const auto Acl = [&](const std::string& Entry) {
    return [this, Entry](const std::string& Task) {
      EXPECT_EQ(zvtest::Run("setfacl -m " + Entry + " " + ShellQuote(Task)).exitCode, 0);
      return Task;
    };
  };
  const TCase Cases[] = {
      {"an entry for the account", Acl("u:" + Account + ":rw"),
       "the account \"" + Account + "\" may change it"},
      {"an entry for a group it is in", Acl("g:" + Account + ":rw"),
       "may change it (setfacl -x g:" + Account + ")"},
      // Copied in by a tool that makes files 0666 less the umask: the
      // mask then lets the inherited entry write.
      {"a folder's default entry",
       [&](const std::string& Task) {
         const std::string Inherits = Own + "/inherits";
         fs::create_directories(Inherits);
         EXPECT_EQ(zvtest::Run("setfacl -d -m u:" + Account + ":rw " + Inherits).exitCode, 0);
         EXPECT_EQ(zvtest::Run("cat " + ShellQuote(Task) + " > " + Inherits + "/nightly.buj").exitCode, 0);
         return Inherits + "/nightly.buj";
       },
       "the account \"" + Account + "\" may change it"},
      {"a link of the account's in a chain",
       [&](const std::string& Task) {
         const std::string First = Own + "/first.buj", Middle = Own + "/middle.buj";
         EXPECT_EQ(symlink("middle.buj", First.c_str()), 0);
         EXPECT_EQ(symlink(Task.c_str(), Middle.c_str()), 0);
         EXPECT_EQ(lchown(Middle.c_str(), Uid, Gid), 0);
         return First;
       },
       "the link \"" + Own + "/middle.buj\" belongs to the account"},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    fs::remove_all(Own);
    fs::create_directories(Own);
    fs::remove(Dir / "ran");
    const std::string Run = C.Make(WriteTask(Own + "/task.buj", Dir / "ran", Dir / "dest"));
    const auto R = Zembra("-force -prompt:quiet " + ShellQuote(Run));
    EXPECT_EQ(R.exitCode, 6) << R.out;
    EXPECT_NE(R.out.find(C.Said), std::string::npos) << R.out;
    EXPECT_FALSE(fs::exists(Dir / "ran"));
  }
  // An entry that grants nothing more than the mode refuses nothing.
  fs::remove_all(Own);
  fs::create_directories(Own);
  const std::string Task = WriteTask(Own + "/task.buj", Dir / "ran", Dir / "dest");
  ASSERT_EQ(zvtest::Run("setfacl -m u:" + Account + ":r " + ShellQuote(Task)).exitCode, 0);
  const auto R = Zembra("-force -prompt:quiet " + ShellQuote(Task));
  EXPECT_EQ(R.exitCode, 0) << R.out;
  EXPECT_TRUE(fs::exists(Dir / "ran"));
}

// In a shared backup folder (1777) the second account plants a record of
// a set replacement naming the owner's archives and notes, and a hidden
// file to put over a note. The owner's next zip run into that folder
// obeys none of it and says so in its log.
TEST_F(AccountBoundaries, ARecordAnotherAccountPlantedInABackupFolderIsIgnored) {
  const std::string Shared = Dir / "backups";
  fs::create_directories(Shared);
  chmod(Shared.c_str(), 01777);
  const std::string Task = WriteBackupTask(Dir / "zip.buj", Shared, [](TBackupTaskData& T) {
    T.DestMode = 4;
    T.ZipName = "A";
  });
  auto R = Zembra("-force -prompt:quiet " + ShellQuote(Task));
  ASSERT_EQ(R.exitCode, 0) << R.out << ReadFileBytes(Task + ".log");
  std::string Folder;
  for (const auto& Item : fs::recursive_directory_iterator(Shared))
    if (Item.path().extension() == ".zip") Folder = Item.path().parent_path();
  ASSERT_FALSE(Folder.empty());
  chmod(Folder.c_str(), 01777);
  for (const char* Name : {"A-yesterday.zip", "A-yesterday.z01", "notes.zip", "notes.txt"})
    WriteFileBytes(Folder + "/" + Name, std::string("owner's ") + Name);
  // Names the owner's program would take for its own (made with its key):
  // another account may have seen them in the folder.
  zvtest::ScopedEnv State("XDG_STATE_HOME", Dir / "home/.state");
  const std::string Journal = SetJournalName("x.zip", 0x0123);
  const std::string Temp = TempFileName(".x", 7);
  const std::string Record = std::string(kSetJournalHead) + "\n" + SetJournalLine('M', Temp, "notes.txt") +
                             SetJournalLine('D', "A-yesterday.zip") + SetJournalLine('D', "A-yesterday.z01") +
                             SetJournalLine('D', "notes.zip") + kSetJournalEnd + "\n";
  const auto Planted = AsAccount("cd " + ShellQuote(Folder) + " && printf planted > " + ShellQuote(Temp) +
                                 " && printf " + ShellQuote(Record) + " > " + ShellQuote(Journal));
  ASSERT_EQ(Planted.exitCode, 0) << Planted.out;
  R = Zembra("-force -prompt:quiet " + ShellQuote(Task));
  for (const char* Name : {"A-yesterday.zip", "A-yesterday.z01", "notes.zip", "notes.txt"})
    EXPECT_EQ(ReadFileBytes(Folder + "/" + Name), std::string("owner's ") + Name) << Name;
  EXPECT_NE(ReadFileBytes(Task + ".log").find(Journal), std::string::npos)
      << R.out << ReadFileBytes(Task + ".log");
}

// Every part of a split archive is private, not only the first.
TEST_F(AccountBoundaries, EveryPartOfASplitZipIsPrivate) {
  std::mt19937 Random(7);
  std::string Noise(200000, '\0');
  for (char& C : Noise) C = static_cast<char>(Random());
  WriteFileBytes(Dir / "docs/noise.bin", Noise);
  const std::string Task = WriteBackupTask(Dir / "split.buj", Dir / "dest", [](TBackupTaskData& T) {
    T.DestMode = 4;
    T.ZipName = "s";
    T.MaxZipSize = 65536;
  });
  const auto R = zvtest::Run("umask 022 && " +
                             zvapptest::ZembraCommand(Dir.path(), ZV_BIN_DIR "/zembra", Dir / "home/zv.ini") +
                             " -force -prompt:quiet " + ShellQuote(Task) + " 2>&1");
  ASSERT_EQ(R.exitCode, 0) << R.out << ReadFileBytes(Task + ".log");
  int Parts = 0;
  for (const auto& Item : fs::recursive_directory_iterator(Dir / "dest")) {
    if (!Item.is_regular_file() || !Item.path().filename().string().starts_with("s.z")) continue;
    SCOPED_TRACE(Item.path().string());
    struct stat St {};
    ASSERT_EQ(stat(Item.path().c_str(), &St), 0);
    EXPECT_EQ(St.st_mode & 07777, 0600u);
    ++Parts;
  }
  EXPECT_GE(Parts, 3);
}

// A stick whose file system keeps no permissions: mounted with a mask that
// takes write from others, the owner's task on it runs; mounted so that
// every account may write, it is refused with what helps there (chmod
// cannot change the mount's modes).
TEST_F(AccountBoundaries, ATaskOnAFatStickRunsWhenTheMountIsPrivate) {
  if (!zvtest::HaveTool("mkfs.vfat")) GTEST_SKIP() << "mkfs.vfat missing";
  const std::string Image = Dir / "stick.img";
  const std::string Mount = Dir / "stick";
  fs::create_directories(Mount);
  if (zvtest::Run("truncate -s 8M " + ShellQuote(Image) + " && mkfs.vfat " + ShellQuote(Image) +
                  " >/dev/null 2>&1").exitCode != 0)
    GTEST_SKIP() << "no fat image";
  struct TCase {
    const char* Options;
    bool Runs;
  } const Cases[] = {
      {"fmask=0133,dmask=0022", true},
      {"umask=0000", false},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Options);
    const auto Made = zvtest::Run("mount -o loop," + std::string(C.Options) + " " + ShellQuote(Image) + " " +
                                  ShellQuote(Mount) + " 2>&1");
    if (Made.exitCode != 0) GTEST_SKIP() << "no loop mount: " << Made.out;
    struct TUnmount {
      std::string Where;
      ~TUnmount() { zvtest::Run("umount " + ShellQuote(Where)); }
    } Unmount{Mount};
    fs::remove(Dir / "ran");
    const std::string Task = WriteTask(Mount + "/stick.buj", Dir / "ran", Dir / "dest");
    const auto R = Zembra("-force -prompt:quiet " + ShellQuote(Task));
    if (C.Runs) {
      EXPECT_EQ(R.exitCode, 0) << R.out;
      EXPECT_TRUE(fs::exists(Dir / "ran"));
    } else {
      EXPECT_EQ(R.exitCode, 6) << R.out;
      EXPECT_NE(R.out.find("fmask"), std::string::npos) << R.out;
      EXPECT_EQ(R.out.find("chmod"), std::string::npos) << R.out;
      EXPECT_FALSE(fs::exists(Dir / "ran"));
    }
  }
}

}  // namespace
