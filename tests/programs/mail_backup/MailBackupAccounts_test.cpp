// What a second local account can do to zvmailbackup's files, tried as root
// with an account made for the test: a file it may change, or one it puts
// at a name the program reads, steers no backup or restore; what the
// program writes back goes into the file it read or nowhere; and the
// account's own files in its private group still run.
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "MailTestSupport.h"
#include "core/VolumePaths.h"
#include "programs/mail_backup/MailBackup.h"
#include "support/SecondAccount.h"

using namespace mailtest;

namespace {

using zvtest::ShellQuote;

class MailBackupAccounts : public ::testing::Test {
protected:
  void SetUp() override {
    if (!Other.Why.empty()) GTEST_SKIP() << Other.Why;
    if (access(ZV_BIN_DIR "/zvmailbackup", X_OK) != 0) GTEST_SKIP() << "zvmailbackup is not built";
    fs::create_directories(Settings);
    fs::create_directories(Theirs);
  }

  zvtest::CommandResult Program(const std::string& Args) {
    return zvtest::Run("timeout 300 " + ProgramEnvironment(F) + ZV_BIN_DIR "/zvmailbackup " + Args +
                       " 2>&1");
  }
  // Whether anything of the profile reached Folder.
  static bool HoldsABackup(const std::string& Folder) {
    std::error_code Ec;
    for (fs::recursive_directory_iterator It(Folder, Ec), End; !Ec && It != End; It.increment(Ec))
      if (It->path().filename().string().starts_with("prefs.js")) return true;
    return false;
  }
  // The window's program on the profile "work", backing up into F.Dest.
  void Start(TMailBackup& App, TScriptHost& Host) {
    App.Init(TMailBackupCommandLine(), F.Places());
    ASSERT_TRUE(App.CheckPrerequisites()) << Joined(Host.Errors);
    App.SetProfile("work");
    App.SetDestDir(F.Dest);
    App.Options.NoCompression = true;
    App.Options.StatusMode = stHidden;
  }
  // A file of the second account with Text, put at Name by a rename (as
  // that account would move it there).
  void PutTheirs(const std::string& Name, const std::string& Text) {
    const std::string Planted = F.Dir / "planted";
    zvtest::WriteFileBytes(Planted, Text);
    ASSERT_EQ(chown(Planted.c_str(), Other.Uid, Other.Gid), 0);
    ASSERT_EQ(rename(Planted.c_str(), Name.c_str()), 0);
  }

  zvtest::TSecondAccount Other{"zvmb"};
  TFixture F;
  const std::string Settings = F.Home + "/.config/Zembra6";
  // A folder of the second account's, where it would read what it got.
  const std::string Theirs = F.Dir / "theirs";
};

// Each file the program reads and acts upon, made one the second account
// may change (an access list entry): the run is refused with a line that
// names the file, and nothing is backed up anywhere.
TEST_F(MailBackupAccounts, FilesAnotherAccountMayChangeSteerNoRun) {
  if (!zvtest::HaveTool("setfacl")) GTEST_SKIP() << "setfacl missing";
  const std::string TaskDir = F.Home + "/Documents/Zembra";
  fs::create_directories(TaskDir);
  struct TCase {
    const char* Name;
    std::string File;
    std::string Text;  // written there first; empty: what is there
  } const Cases[] = {
      {"its settings", Settings + "/ZvMailBackup.ini", "[Config]\nBackupDirectory=" + Theirs + "\n"},
      {"the main program's settings", Settings + "/Zembra.ini", "[Config]\nJobDir=" + Theirs + "\n"},
      {"the profile list", F.TbDir + "profiles.ini", ""},
      {"the installation's default", F.TbDir + "installs.ini", ""},
      {"the profile's task", TaskDir + "/tb-work.buj", "[Global]\nDestination=" + Theirs + "\n"},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    if (!C.Text.empty()) zvtest::WriteFileBytes(C.File, C.Text);
    const std::string Before = zvtest::ReadFileBytes(C.File);
    ASSERT_EQ(zvtest::Run("setfacl -m u:" + Other.Name + ":rw " + ShellQuote(C.File)).exitCode, 0);
    const auto R = Program("work /f /b:" + ShellQuote(F.Dest));
    EXPECT_EQ(R.exitCode, 6) << R.out;
    EXPECT_NE(R.out.find("Refused \"" + C.File + "\": the account \"" + Other.Name + "\" may change it"),
              std::string::npos)
        << R.out;
    EXPECT_FALSE(HoldsABackup(F.Dest));
    EXPECT_FALSE(HoldsABackup(Theirs));
    EXPECT_TRUE(fs::is_empty(Theirs));
    EXPECT_EQ(zvtest::ReadFileBytes(C.File), Before);
    ASSERT_EQ(zvtest::Run("setfacl -b " + ShellQuote(C.File)).exitCode, 0);
    if (!C.Text.empty()) fs::remove(C.File);
  }
  // Without the entries the same run backs up.
  const auto R = Program("work /f /b:" + ShellQuote(F.Dest));
  EXPECT_EQ(R.exitCode, 0) << R.out;
  EXPECT_TRUE(HoldsABackup(F.Dest));
}

// In a shared folder (1777) the second account moves its own file onto the
// name of the settings or of the profile's task and away again, as fast as
// it can, while unattended runs start: no run reads its file, whether it is
// there when the file is read or gone when it would have been checked.
TEST_F(MailBackupAccounts, ALoopAtTheNamesInASharedFolderRunsNothingOfTheOtherAccount) {
  ASSERT_EQ(chmod(F.Dir.path().c_str(), 0755), 0);
  const std::string Shared = F.Dir / "shared";
  fs::create_directories(Shared);
  ASSERT_EQ(chmod(Shared.c_str(), 01777), 0);
  const std::string Marker = F.Dir / "theirs-ran";
  struct TCase {
    const char* Name;
    std::string File;
    std::string Text;
    std::string Args;
  } const Cases[] = {
      // Their settings send the backup into their folder.
      {"the settings", Shared + "/mb.ini", "[Config]\nBackupDirectory=" + Theirs + "\n",
       "work /f -ini:" + ShellQuote(Shared + "/mb.ini")},
      // Their task runs a command of theirs.
      {"the profile's task", Shared + "/tb-work.buj",
       "[Global]\nDestination=" + Theirs + "\nPreCommand=/bin/touch " + Marker + "\nPreWait=1\n",
       "work /f -taskdir:" + ShellQuote(Shared) + " /b:" + ShellQuote(F.Dest)},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    const std::string Copy = Shared + "/theirs.copy";
    zvtest::WriteFileBytes(Copy, C.Text);
    ASSERT_EQ(chown(Copy.c_str(), Other.Uid, Other.Gid), 0);
    const pid_t Mover = fork();
    ASSERT_GE(Mover, 0);
    if (Mover == 0) {
      if (setgroups(0, nullptr) != 0 || setgid(Other.Gid) != 0 || setuid(Other.Uid) != 0) _exit(2);
      for (int I = 0; I < 20000000; ++I) {
        rename(Copy.c_str(), C.File.c_str());
        rename(C.File.c_str(), Copy.c_str());
      }
      _exit(0);
    }
    for (int Run = 0; Run < 16; ++Run) {
      const auto R = Program(C.Args);
      EXPECT_FALSE(HoldsABackup(Theirs)) << R.out;
    }
    kill(Mover, SIGKILL);
    int Status = 0;
    waitpid(Mover, &Status, 0);
    EXPECT_FALSE(fs::exists(Marker));
    EXPECT_TRUE(fs::is_empty(Theirs));
    fs::remove(Copy);
    fs::remove(C.File);
  }
}

// What the program writes back after reading goes into the file it read:
// a file of the second account moved to the name since (or there when the
// writer reads again) is neither written over nor made this account's.
TEST_F(MailBackupAccounts, WriteBacksGoIntoTheFilesReadOrNowhere) {
  TProgramEnv Env(F.Home);
  TScriptHost Host;
  TMailBackup App(Host);
  ASSERT_NO_FATAL_FAILURE(Start(App, Host));
  ASSERT_EQ(App.RunBackup(false), 0u) << Joined(Host.Errors);
  ASSERT_TRUE(App.SaveSettings()) << Joined(Host.Errors);
  Host.Runs.clear();
  struct TCase {
    const char* Name;
    std::string File;
    std::function<bool(std::string& Message)> Write;
    const char* Said;
  } const Cases[] = {
      {"the profile's task", App.BuTaskName,
       [&](std::string& Message) {
         App.Changed = true;
         const bool Saved = App.SaveTaskIfChanged();
         const bool Ran = App.RunBackup(false) == 0;
         Message = Joined(Host.Errors);
         return Saved || Ran;
       },
       "another file has taken its name"},
      {"its settings", App.IniName,
       [&](std::string& Message) {
         const bool Saved = App.SaveSettings();
         Message = Joined(Host.Errors);
         return Saved;
       },
       "belongs to the account"},
      {"the profile list", F.TbDir + "profiles.ini",
       [&](std::string& Message) {
         return App.Profiles.UpdateProfilesIni("work", F.Dir / "moved", Message);
       },
       "belongs to the account"},
      {"the backup folder's index", F.Dest + "/" + kProfileIndexFile,
       [&](std::string& Message) { return WriteProfileInfo(F.Dest, "work", F.WorkDir, Message); },
       "belongs to the account"},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    ASSERT_TRUE(fs::exists(C.File));
    const std::string Text = "[Config]\nplanted=1\n";
    PutTheirs(C.File, Text);
    Host.Errors.clear();
    std::string Message;
    EXPECT_FALSE(C.Write(Message));
    EXPECT_NE(Message.find(C.Said), std::string::npos) << Message;
    EXPECT_EQ(zvtest::ReadFileBytes(C.File), Text);
    struct stat St {};
    ASSERT_EQ(stat(C.File.c_str(), &St), 0);
    EXPECT_EQ(St.st_uid, Other.Uid);
  }
  EXPECT_TRUE(Host.Runs.empty());
}

// In a shared backup folder (1777) the second account leaves its own index
// naming a folder of its own as the profile's place: the restore reads
// nothing from it, says why, and restores nothing.
TEST_F(MailBackupAccounts, AnIndexAnotherAccountLeftInASharedBackupFolderRestoresNothing) {
  TProgramEnv Env(F.Home);
  TScriptHost Host;
  TMailBackup App(Host);
  ASSERT_NO_FATAL_FAILURE(Start(App, Host));
  App.ConfirmRestoreFiles = false;
  fs::create_directories(F.Dest);
  ASSERT_EQ(chmod(F.Dest.c_str(), 01777), 0);
  ASSERT_EQ(App.RunBackup(false), 0u) << Joined(Host.Errors);
  // A backup of their own "profile", beside the owner's.
  const std::string Fake = Theirs + "/fake.profile";
  WriteTree(Fake, ProfileFiles("theirs"));
  fs::create_directories(F.Dir / "staged");
  std::string Message;
  ASSERT_TRUE(WriteProfileInfo(F.Dir / "staged", "work", Fake, Message)) << Message;
  const std::string FakeBackup = MakeDestinationPath(0, App.Options.DriveId, F.Dest + "/", Fake + "/");
  WriteTree(FakeBackup, ProfileFiles("theirs"));
  PutTheirs(F.Dest + "/" + kProfileIndexFile, zvtest::ReadFileBytes(F.Dir / "staged/" + kProfileIndexFile));
  const TTree Before = ReadTree(F.WorkDir);
  Host.Runs.clear();
  Host.Errors.clear();
  Host.YesNo = {true, true, true};
  Host.Choices = {{1, true}};
  EXPECT_FALSE(App.StartRestore());
  EXPECT_NE(Joined(Host.Errors).find("Refused \"" + F.Dest + "/" + kProfileIndexFile + "\""), std::string::npos)
      << Joined(Host.Errors);
  EXPECT_TRUE(Host.Runs.empty());
  EXPECT_EQ(ReadTree(App.MailDir), Before);
}

// The second account's own files, in its own folders and its private
// group, writable by that group as a umask of 002 leaves them: its
// unattended run backs up as before.
TEST_F(MailBackupAccounts, AnAccountsOwnFilesInItsPrivateGroupRun) {
  const std::string TaskDir = F.Home + "/Documents/Zembra";
  fs::create_directories(TaskDir);
  zvtest::WriteFileBytes(Settings + "/ZvMailBackup.ini", "[Config]\nWaitTime=5\n");
  zvtest::WriteFileBytes(Settings + "/Zembra.ini", "[Config]\nJobDir=" + TaskDir + "\n");
  ASSERT_EQ(chmod(F.Dir.path().c_str(), 0755), 0);
  for (const char* Part : {"home", "elsewhere"}) {
    const auto Given = zvtest::Run("chown -R " + Other.Name + ":" + Other.Name + " " + ShellQuote(F.Dir / Part) +
                                   " && find " + ShellQuote(F.Dir / Part) +
                                   " \\( -type d -exec chmod 0775 {} + \\) -o \\( -type f -exec chmod 0664 {} + \\)");
    ASSERT_EQ(Given.exitCode, 0) << Given.out;
  }
  fs::create_directories(F.Dest);
  ASSERT_EQ(chown(F.Dest.c_str(), Other.Uid, Other.Gid), 0);
  for (int Run = 0; Run < 2; ++Run) {  // the second one over the task the first one wrote
    SCOPED_TRACE(Run);
    const auto R = zvtest::Run("runuser -u " + Other.Name + " -- " + ProgramEnvironment(F) +
                               ZV_BIN_DIR "/zvmailbackup work /f /b:" + ShellQuote(F.Dest) + " 2>&1");
    EXPECT_EQ(R.exitCode, 0) << R.out;
  }
  EXPECT_TRUE(HoldsABackup(F.Dest));
}

}  // namespace
