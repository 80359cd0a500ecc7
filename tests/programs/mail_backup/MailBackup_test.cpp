#include "programs/mail_backup/MailBackup.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <pwd.h>
#include <functional>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

#include "MailTestSupport.h"
#include "core/TaskLock.h"
#include "core/IniFileUtils.h"
#include "core/PathUtils.h"
#include "core/VolumePaths.h"
#include "platform/Power.h"
#include "platform/SysErrors.h"
#include "programs/common/CompanionHelpers.h"
#include "support/ScopedMediumPlaces.h"

using namespace mailtest;

namespace {

// Where a backup of the profile folder lies below the backup folder.
std::string BackupOf(const TMailBackup& App, const std::string& Dest, const std::string& Folder) {
  return MakeDestinationPath(0, App.Options.DriveId, Dest + "/", Folder + "/");
}

}  // namespace

TEST(MailBackupRun, BackupThenRestoreBringsTheProfileBackWithoutLosingTheOldOne) {
  for (const bool Compress : {false, true}) {
    SCOPED_TRACE(Compress ? "zip copies" : "plain copies");
    TFixture F;
    TProgramEnv Env(F.Home);
    TScriptHost Host;
    TMailBackup App(Host);
    App.Init(TMailBackupCommandLine(), F.Places());
    ASSERT_TRUE(App.CheckPrerequisites());
    App.ConfirmRestoreFiles = false;  // no display for the main program's list
    ASSERT_EQ(App.MailProfile, "default-release");
    App.SetDestDir(F.Dest);
    App.Options.NoCompression = !Compress;
    App.Options.StatusMode = stHidden;

    ASSERT_EQ(App.RunBackup(false), 0u) << Joined(Host.Errors);
    EXPECT_TRUE(Host.Errors.empty()) << Joined(Host.Errors);
    ASSERT_EQ(Host.Runs.size(), 1u);
    EXPECT_EQ(Host.Runs[0][1], App.BuTaskName);
    const std::string Backup = BackupOf(App, F.Dest, F.DefaultDir);
    const TTree Expected = WithoutExcluded(ProfileFiles("default"));
    if (Compress) {
      EXPECT_TRUE(fs::exists(Backup + "/prefs.js.zip")) << Backup;
      // Mail is read from the archives by whoever may read them: its owner only.
      for (const auto& Item : fs::recursive_directory_iterator(Backup)) {
        if (Item.path().extension() != ".zip") continue;
        struct stat St {};
        ASSERT_EQ(stat(Item.path().c_str(), &St), 0);
        EXPECT_EQ(St.st_mode & 0777, 0600u) << Item.path();
      }
    } else {
      EXPECT_EQ(ReadTree(Backup), Expected);
    }
    bool IndexFound = false;
    EXPECT_EQ(ReadProfileInfo(F.Dest, "default-release", IndexFound), F.DefaultDir);

    // The profile changes after the backup.
    TTree Changed = ProfileFiles("changed");
    Changed["Mail/Local Folders/Sent"] = "new mail";
    Changed.erase("Mail/Local Folders/Inbox.msf");
    fs::remove_all(F.DefaultDir);
    WriteTree(F.DefaultDir, Changed);

    Host.Choices = {{1, true}};  // "Continue", clearing the profile
    ASSERT_TRUE(App.StartRestore()) << Joined(Host.Errors);
    ASSERT_EQ(Host.Runs.size(), 2u);
    EXPECT_EQ(Host.Runs[1][1], App.ReTaskName);

    // The profile now lives in a new folder with the backed-up state, and
    // profiles.ini names it; the old folder is kept as it was.
    TProfileList Reread;
    ASSERT_TRUE(Reread.LoadProfiles(F.TbDir));
    const std::string Restored = Reread.GetFullPath("default-release");
    EXPECT_NE(Restored, F.DefaultDir);
    EXPECT_EQ(Restored, App.MailDir);
    EXPECT_EQ(ReadTree(Restored), Expected);
    EXPECT_EQ(ReadTree(F.DefaultDir), Changed);
    EXPECT_EQ(Reread.DefaultProfile(), "default-release");
    TMemIniFile Installs(F.TbDir + "installs.ini");
    EXPECT_EQ(F.TbDir + Installs.ReadString("ABCDEF0123", "Default", ""), Restored);
    EXPECT_EQ(Host.Infos.size(), 1u);
  }
}

// A backed-up absolute profile "work" in the fixture's backup folder.
class MailBackupFlow : public ::testing::Test {
protected:
  void SetUp() override {
    App.Init(TMailBackupCommandLine(), F.Places());
    ASSERT_TRUE(App.CheckPrerequisites());
    App.ConfirmRestoreFiles = false;  // no display for the main program's list
    App.SetProfile("work");
    App.SetDestDir(F.Dest);
    App.Options.NoCompression = true;
    App.Options.StatusMode = stHidden;
    ASSERT_EQ(App.RunBackup(false), 0u) << Joined(Host.Errors);
    Host.Runs.clear();
  }
  std::string ProfilesIniText() { return zvtest::ReadFileBytes(F.TbDir + "profiles.ini"); }

  TFixture F;
  TProgramEnv Env{F.Home};
  TScriptHost Host;
  TMailBackup App{Host};
};

TEST_F(MailBackupFlow, RestoreWithoutClearingKeepsWhatTheBackupLacks) {
  zvtest::WriteFileBytes(F.WorkDir + "/extra.txt", "kept");
  zvtest::WriteFileBytes(F.WorkDir + "/prefs.js", "changed");
  Host.Choices = {{1, false}};
  ASSERT_TRUE(App.StartRestore()) << Joined(Host.Errors);
  TTree Expected = WithoutExcluded(ProfileFiles("work"));
  Expected["extra.txt"] = "kept";
  EXPECT_EQ(WithoutExcluded(ReadTree(App.MailDir)), Expected);
  // The absolute profile stays absolute in profiles.ini.
  TMemIniFile Ini(F.TbDir + "profiles.ini");
  EXPECT_EQ(Ini.ReadString("Profile1", "Path", ""), App.MailDir);
  EXPECT_EQ(Ini.ReadString("Profile1", "IsRelative", ""), "0");
}

TEST_F(MailBackupFlow, AFailedRestoreChangesNothing) {
  zvtest::WriteFileBytes(F.WorkDir + "/prefs.js", "changed");
  const TTree Before = ReadTree(F.WorkDir);
  const std::string IniBefore = ProfilesIniText();
  App.Places.MainProgram = "/bin/false";  // the main program reports an error
  Host.Choices = {{1, true}};
  EXPECT_FALSE(App.StartRestore());
  ASSERT_EQ(Host.Errors.size(), 1u);
  EXPECT_EQ(Host.Errors[0].rfind("Error reported by Zembra: ", 0), 0u) << Host.Errors[0];
  EXPECT_EQ(ReadTree(F.WorkDir), Before);
  EXPECT_EQ(ProfilesIniText(), IniBefore);
  EXPECT_EQ(App.MailDir, F.WorkDir);
  // No half-restored folder is left beside the profile.
  std::vector<std::string> Beside;
  for (const auto& E : fs::directory_iterator(F.Dir / "elsewhere"))
    Beside.push_back(E.path().filename().string());
  EXPECT_EQ(Beside, std::vector<std::string>{"work.profile"});
}

// A disk that reports a write error when the restored profile is synced:
// the profile stays the old one, nothing restored is left beside it, and
// the user is told. Same for a move to another disk: the profile stays
// where it was and is not deleted.
TEST_F(MailBackupFlow, AWriteErrorOfTheMediumKeepsTheProfileWhereItWas) {
  const std::string IniBefore = ProfilesIniText();
  const TTree Before = ReadTree(F.WorkDir);
  App.SyncFileSystem = [](const std::string&) { return SysErrorFromErrno(EIO); };
  Host.Choices = {{1, true}};
  EXPECT_FALSE(App.StartRestore());
  ASSERT_EQ(Host.Errors.size(), 1u);
  EXPECT_NE(Host.Errors[0].find("could not be written to the medium"), std::string::npos)
      << Host.Errors[0];
  EXPECT_EQ(ProfilesIniText(), IniBefore);
  EXPECT_EQ(App.MailDir, F.WorkDir);
  EXPECT_EQ(ReadTree(F.WorkDir), Before);
  std::vector<std::string> Beside;
  for (const auto& E : fs::directory_iterator(F.Dir / "elsewhere"))
    Beside.push_back(E.path().filename().string());
  EXPECT_EQ(Beside, std::vector<std::string>{"work.profile"});

  struct stat Shm {}, Here {};
  if (stat("/dev/shm", &Shm) != 0 || stat(F.WorkDir.c_str(), &Here) != 0 ||
      Shm.st_dev == Here.st_dev || access("/dev/shm", W_OK) != 0)
    GTEST_SKIP() << "no other writable file system at /dev/shm";
  const std::string To = "/dev/shm/zv-failing-" + std::to_string(getpid());
  fs::remove_all(To);
  EXPECT_EQ(MoveProfileFolder(F.WorkDir, To, App.SyncFileSystem), SysErrorFromErrno(EIO));
  EXPECT_EQ(ReadTree(F.WorkDir), Before);
  EXPECT_TRUE(!fs::exists(To) || fs::is_empty(To));
  fs::remove_all(To);
}

TEST_F(MailBackupFlow, CancelledQuestionsStartNothing) {
  const std::string IniBefore = ProfilesIniText();
  Host.Choices = {};  // Cancel in the choice dialog
  EXPECT_FALSE(App.StartRestore());
  // A backup folder without an index asks before anything else; No ends it.
  App.SetDestDir(F.Dir / "empty");
  fs::create_directories(F.Dir / "empty");
  Host.YesNo = {false};
  EXPECT_FALSE(App.StartRestore());
  ASSERT_FALSE(Host.Questions.empty());
  EXPECT_EQ(Host.Questions.back(),
            "Could not find backup information for selected profile!\r\nSelect backup "
            "directory manually?");
  EXPECT_TRUE(Host.Runs.empty());
  EXPECT_EQ(ProfilesIniText(), IniBefore);
}

TEST_F(MailBackupFlow, RestoreIntoAnotherFolderAndAdjustTheProfile) {
  const std::string Other = F.Dir / "other";
  fs::create_directories(Other);
  Host.Choices = {{0, true}};  // "Other directory"
  Host.Folders = {Other};      // empty: taken at once
  Host.YesNo = {true};         // "Adjust Thunderbird profile?"
  ASSERT_TRUE(App.StartRestore()) << Joined(Host.Errors);
  EXPECT_EQ(ReadTree(Other), WithoutExcluded(ProfileFiles("work")));
  EXPECT_EQ(Host.Questions.back(), "Adjust Thunderbird profile?");
  TProfileList Reread;
  ASSERT_TRUE(Reread.LoadProfiles(F.TbDir));
  EXPECT_EQ(Reread.GetFullPath("work"), Other);
}

TEST_F(MailBackupFlow, ManualSourceMustHoldAProfileBackup) {
  // The index names no such profile: the folder is chosen by hand, and a
  // folder without prefs.js is refused before the right one is taken.
  App.SetProfile("default-release");
  const std::string Source = BackupOf(App, F.Dest, F.WorkDir);
  Host.YesNo = {true};
  Host.Folders = {F.Dir / "elsewhere", Source};
  Host.Choices = {{1, true}};
  fs::create_directories(F.Dir / "restored-default");
  ASSERT_TRUE(App.StartRestore()) << Joined(Host.Errors);
  ASSERT_EQ(Host.Errors.size(), 1u);
  EXPECT_EQ(Host.Errors[0], "No Thunderbird data found in \"" + (F.Dir / "elsewhere") + "\"!");
  EXPECT_EQ(ReadTree(App.MailDir), WithoutExcluded(ProfileFiles("work")));
}

TEST_F(MailBackupFlow, MoveUpdatesProfilesIniAndLeavesTheOldFolderOnlyOnSuccess) {
  struct Case {
    const char* name;
    std::string target;
    bool moved;
    std::string error;
  };
  const std::string Docs = F.Home + "/Documents";
  const Case cases[] = {
      {"the profile's own folder", F.WorkDir, false,
       "The source directory is the same as the destination directory:\r\n" + F.WorkDir},
      {"a folder that is not empty", F.Dir / "elsewhere", false,
       "The selected directory \"" + (F.Dir / "elsewhere") + "\" is not empty!"},
      {"below the Thunderbird folder", F.TbDir + "Profiles/moved.work", true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Host.Errors.clear();
    const std::string From = App.MailDir;
    const TTree Before = ReadTree(From);
    const std::string IniBefore = ProfilesIniText();
    Host.YesNo = {true};
    Host.Folders = {c.target};
    EXPECT_EQ(App.MoveMailData(), c.moved);
    if (!c.moved) {
      EXPECT_EQ(Joined(Host.Errors), c.error + "\n");
      EXPECT_EQ(ReadTree(From), Before);
      EXPECT_EQ(ProfilesIniText(), IniBefore);
      continue;
    }
    EXPECT_TRUE(Host.Errors.empty()) << Joined(Host.Errors);
    EXPECT_EQ(ReadTree(c.target), Before);
    EXPECT_TRUE(fs::is_empty(From));
    TMemIniFile Ini(F.TbDir + "profiles.ini");
    EXPECT_EQ(Ini.ReadString("Profile1", "Path", ""), "Profiles/moved.work");
    EXPECT_EQ(Ini.ReadString("Profile1", "IsRelative", ""), "1");
    EXPECT_EQ(Host.Infos.back(),
              "Mail data successfully moved to:\r\n\"" + F.TbDir + "Profiles/moved.work\"");
  }
  // The proposal is the documents folder + "Mail".
  EXPECT_EQ(Host.FolderTitles.front(), "Select new mail folder");
}

// A backup folder or a profile folder that is missing or empty is most
// likely on a disk that is not there: no restore makes an empty folder the
// profile, no move takes the profile away, and the user is told.
TEST_F(MailBackupFlow, AnEmptyOrMissingSourceRestoresAndMovesNothing) {
  const std::string Backup = RemovePathDelimiter(BackupOf(App, F.Dest, F.WorkDir));
  const std::string Target = F.Dir / "moved";
  struct Case {
    const char* name;
    std::string folder;  // emptied or removed
    bool missing;
    bool move;
  };
  // The restores first: the moves take the profile's files away.
  const Case cases[] = {
      {"restore from an empty backup folder", Backup, false, false},
      {"restore from a missing backup folder", Backup, true, false},
      {"move of an empty profile folder", F.WorkDir, false, true},
      {"move of a missing profile folder", F.WorkDir, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(c.folder);
    if (!c.missing) fs::create_directories(c.folder);
    Host.Errors.clear();
    Host.Questions.clear();
    const TTree Before = ReadTree(F.WorkDir);
    const std::string IniBefore = ProfilesIniText();
    if (c.move) {
      Host.YesNo = {true};
      Host.Folders = {Target};
      EXPECT_FALSE(App.MoveMailData());
      EXPECT_EQ(Joined(Host.Errors), "No Thunderbird data found in \"" + F.WorkDir + "\"!\n");
      EXPECT_FALSE(fs::exists(Target));
    } else {
      Host.YesNo = {false};        // no other folder
      Host.Choices = {{1, true}};  // were it asked: clear the profile
      EXPECT_FALSE(App.StartRestore());
      ASSERT_FALSE(Host.Questions.empty());
      EXPECT_EQ(Host.Questions.back(), "Could not find backup directory \"" + Backup +
                                           "/\"!\r\nRestore from another directory?");
      EXPECT_TRUE(Host.Runs.empty());
    }
    EXPECT_EQ(App.MailDir, F.WorkDir);
    EXPECT_EQ(ReadTree(F.WorkDir), Before);
    EXPECT_EQ(ProfilesIniText(), IniBefore);
  }
}

// A disk that is not there gets no folder on the disk below it: neither the
// backup nor the moved mail data goes there.
TEST_F(MailBackupFlow, ADiskThatIsNotThereGetsNoFolder) {
  zvtest::ScopedMediumPlaces Places(F.Dir / "desktop");
  const std::string Stick = Places.MediaOfUser() + "/STICK";
  const std::string Text = "not available: connect the disk that is mounted at \"";
  struct Case {
    const char* name;
    std::string folder;
    std::string absent;
  };
  const Case cases[] = {
      {"a stick that is not plugged in", Stick + "/Mail", Stick},
      {"fstab's disk that is not mounted", Places.FstabPoint() + "/Mail", Places.FstabPoint()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Host.Errors.clear();
    App.SetDestDir(c.folder);
    EXPECT_EQ(App.RunBackup(false), 2u);
    EXPECT_TRUE(Host.Runs.empty());

    const TTree Before = ReadTree(App.MailDir);
    const std::string IniBefore = ProfilesIniText();
    Host.YesNo = {true};
    Host.Folders = {c.folder};
    EXPECT_FALSE(App.MoveMailData());
    EXPECT_EQ(ReadTree(App.MailDir), Before);
    EXPECT_EQ(ProfilesIniText(), IniBefore);

    ASSERT_EQ(Host.Errors.size(), 2u) << Joined(Host.Errors);
    for (const std::string& Error : Host.Errors)
      EXPECT_NE(Error.find(Text + c.absent + "\""), std::string::npos) << Error;
    EXPECT_FALSE(fs::exists(Stick));
    EXPECT_TRUE(fs::is_empty(Places.FstabPoint()));
  }
}

// Across file systems the move copies: the files and folders keep their
// times and modes (or the next update backup copies everything again), and
// Thunderbird's lock marks stay behind.
TEST(MailBackupMove, AMoveToAnotherFileSystemKeepsTimesAndModes) {
  zvtest::TempDir Dir;
  struct stat Shm {}, Tmp {};
  if (stat("/dev/shm", &Shm) != 0 || stat(Dir.path().c_str(), &Tmp) != 0 || Shm.st_dev == Tmp.st_dev ||
      access("/dev/shm", W_OK) != 0)
    GTEST_SKIP() << "no other writable file system at /dev/shm";
  const std::string From = Dir / "profile";
  WriteTree(From, {{"prefs.js", "p"}, {"Mail/Inbox", "mail"}, {".parentlock", ""}, {"parent.lock", ""}});
  fs::create_symlink("127.0.0.1:+4242", From + "/lock");
  chmod((From + "/prefs.js").c_str(), 0600);
  chmod((From + "/Mail").c_str(), 0700);
  const struct timespec Times[2] = {{1600000001, 123456789}, {1600000003, 987654321}};
  for (const char* Name : {"prefs.js", "Mail/Inbox", "Mail"})
    ASSERT_EQ(utimensat(AT_FDCWD, (From + "/" + Name).c_str(), Times, 0), 0) << Name;

  const std::string To = "/dev/shm/zv-moved-" + std::to_string(getpid());
  fs::remove_all(To);
  ASSERT_EQ(MoveProfileFolder(From, To), 0u);
  EXPECT_FALSE(fs::exists(From));
  EXPECT_EQ(ReadTree(To), (TTree{{"prefs.js", "p"}, {"Mail/Inbox", "mail"}}));
  EXPECT_FALSE(fs::exists(fs::symlink_status(To + "/lock")));
  for (const auto& [Name, Mode] : std::vector<std::pair<std::string, mode_t>>{{"prefs.js", 0600}, {"Mail", 0700}}) {
    SCOPED_TRACE(Name);
    struct stat St {};
    ASSERT_EQ(stat((To + "/" + Name).c_str(), &St), 0);
    EXPECT_EQ(St.st_mode & 07777, Mode);
    EXPECT_EQ(St.st_mtim.tv_sec, Times[1].tv_sec);
    EXPECT_EQ(St.st_mtim.tv_nsec, Times[1].tv_nsec);
  }
  fs::remove_all(To);
}

TEST(MailBackupForce, UnattendedBackupOfTheDefaultProfile) {
  TFixture F;
  TProgramEnv Env(F.Home);
  TScriptHost Host;
  TMailBackup App(Host);
  TMailBackupCommandLine Cmd;
  ParseMailBackupCommandLine({"/f", "-backupdir:" + F.Dest, "-prompt:quiet", "-e:Mail",
                              "-end:logoff"},
                             Cmd);
  App.Init(Cmd, F.Places());
  ClearPowerDryRunLog();
  uint32_t Result = 1;
  ASSERT_TRUE(App.CheckForce(Result));
  // The end action follows the backup.
  ASSERT_EQ(PowerDryRunLog().size(), 1u);
  EXPECT_NE(PowerDryRunLog()[0].find("terminate-session"), std::string::npos)
      << PowerDryRunLog()[0];
  ClearPowerDryRunLog();
  EXPECT_EQ(Result, 0u) << Joined(Host.Errors);
  EXPECT_TRUE(Host.Questions.empty());
  TTree Expected = WithoutExcluded(ProfileFiles("default"));
  // "Mail" was added to the folder masks on the command line.
  for (auto It = Expected.begin(); It != Expected.end();)
    It = It->first.rfind("Mail/", 0) == 0 ? Expected.erase(It) : std::next(It);
  const std::string Backup = BackupOf(App, F.Dest, F.DefaultDir);
  EXPECT_TRUE(fs::exists(Backup + "/prefs.js.zip")) << Backup;
  EXPECT_FALSE(fs::exists(Backup + "/Mail"));
  EXPECT_EQ(Host.Runs.at(0).at(2), "-startapp:zvmailbackup");

  // An unknown profile is reported and nothing runs, not even the end action.
  TMailBackupCommandLine Unknown;
  ParseMailBackupCommandLine({"/force", "nosuch", "-end:logoff"}, Unknown);
  TScriptHost Quiet;
  TMailBackup Other(Quiet);
  Other.Init(Unknown, F.Places());
  ASSERT_TRUE(Other.CheckForce(Result));
  EXPECT_NE(Result, 0u);
  EXPECT_EQ(Joined(Quiet.Errors), "Profile \"nosuch\" not found!\n");
  EXPECT_TRUE(Quiet.Runs.empty());
  EXPECT_TRUE(PowerDryRunLog().empty());

  // Without the main program nothing runs and the result is no success.
  TMailBackupCommandLine Plain;
  ParseMailBackupCommandLine({"/force"}, Plain);
  TScriptHost NoMain;
  TMailBackup Missing(NoMain);
  TMailBackupPlaces Places = F.Places();
  Places.MainProgram.clear();
  Missing.Init(Plain, Places);
  ASSERT_TRUE(Missing.CheckForce(Result));
  EXPECT_NE(Result, 0u);
  EXPECT_EQ(Joined(NoMain.Errors), MainProgramMissingText() + "\n");
}

// Without any Thunderbird profile the error says where it looked.
TEST(MailBackupForce, NoProfilesNamesTheFoldersSearched) {
  TFixture F;
  fs::remove_all(F.TbDir);
  TScriptHost Host;
  TMailBackup App(Host);
  TMailBackupCommandLine Cmd;
  ParseMailBackupCommandLine({"/force"}, Cmd);
  App.Init(Cmd, F.Places());
  uint32_t Result = 0;
  ASSERT_TRUE(App.CheckForce(Result));
  EXPECT_NE(Result, 0u);
  ASSERT_EQ(Host.Errors.size(), 1u);
  EXPECT_EQ(Host.Errors[0], "No Thunderbird profiles found!\r\nSearched for \"profiles.ini\" in:\r\n" + F.Home +
                                "/.thunderbird/\r\n" + F.Home + "/.var/app/org.mozilla.Thunderbird/.thunderbird/\r\n" +
                                F.Home + "/snap/thunderbird/common/.thunderbird/");
  EXPECT_TRUE(Host.Runs.empty());
}

TEST(MailBackupProgram, ForceRunsWithoutADisplayAndReportsTheResult) {
  TFixture F;
  const std::string Env = ProgramEnvironment(F);
  const std::string Program = ZV_BIN_DIR "/zvmailbackup";
  auto R = zvtest::Run(Env + Program + " work /f /b:" + zvtest::ShellQuote(F.Dest) + " 2>&1");
  EXPECT_EQ(R.exitCode, 0) << R.out;
  EXPECT_TRUE(fs::exists(MakeDestinationPath(0, GetDriveFolderTemplate(), F.Dest + "/",
                                             F.WorkDir + "/") +
                         "prefs.js.zip"))
      << R.out;
  // Without /force the window is wanted, and there is no display for it.
  R = zvtest::Run(Env + Program + " work 2>&1");
  EXPECT_EQ(R.exitCode, 6) << R.out;
  EXPECT_NE(R.out.find("No display"), std::string::npos) << R.out;
  // An unknown profile is no success.
  R = zvtest::Run(Env + Program + " /force nosuch 2>&1");
  EXPECT_NE(R.exitCode, 0) << R.out;
  EXPECT_NE(R.out.find("Profile \"nosuch\" not found!"), std::string::npos) << R.out;
  // Help needs no display; a switch it does not know runs nothing.
  for (const char* Help : {" --help", " -h"}) {
    R = zvtest::Run(Env + Program + Help + " 2>&1");
    EXPECT_EQ(R.exitCode, 0) << R.out;
    EXPECT_NE(R.out.find("Usage: zvmailbackup"), std::string::npos) << R.out;
  }
  R = zvtest::Run(Env + Program + " work /force -bogus 2>&1");
  EXPECT_EQ(R.exitCode, 9) << R.out;
  EXPECT_NE(R.out.find("Unknown switch: -bogus"), std::string::npos) << R.out;
}

// What the program says when a run goes wrong names what to put right: a
// missing backup folder names the switch that gives one (each line says
// which program wrote it), and a task another run is backing up names that
// run. A profile without calendar data (most have none) backs up with the
// default "Include calendar data", into the task the manual page names:
// tb-NAME.buj for the profile NAME.
TEST(MailBackupProgram, ItsMessagesNameWhatToPutRight) {
  TFixture F;
  const std::string Env = ProgramEnvironment(F);
  const std::string Program = ZV_BIN_DIR "/zvmailbackup";
  auto R = zvtest::Run(Env + Program + " work /force 2>&1");
  EXPECT_EQ(R.exitCode, 6) << R.out;
  EXPECT_NE(R.out.find("-backupdir:FOLDER"), std::string::npos) << R.out;
  EXPECT_EQ(R.out.find("ZvMailBackup\n"), std::string::npos) << R.out;
  EXPECT_EQ(R.out.rfind("zvmailbackup: ", 0), 0u) << R.out;

  fs::remove_all(F.WorkDir + "/calendar-data");
  R = zvtest::Run(Env + Program + " work /f /b:" + zvtest::ShellQuote(F.Dest) + " 2>&1");
  EXPECT_EQ(R.exitCode, 0) << R.out;
  EXPECT_EQ(R.out.find("calendar-data"), std::string::npos) << R.out;
  std::string TaskFile;
  for (const auto& Item : fs::recursive_directory_iterator(F.Home))
    if (Item.path().extension() == ".buj") TaskFile = Item.path();
  ASSERT_FALSE(TaskFile.empty());
  EXPECT_EQ(fs::path(TaskFile).filename(), "tb-work.buj");
  EXPECT_FALSE(TUnicodeIniFile::CreateForRead(TaskFile)->ReadBool("Dir001", "Enabled", true));

  fs::create_directories(F.WorkDir + "/calendar-data");
  R = zvtest::Run(Env + Program + " work /f /b:" + zvtest::ShellQuote(F.Dest) + " 2>&1");
  ASSERT_EQ(R.exitCode, 0) << R.out;
  EXPECT_TRUE(TUnicodeIniFile::CreateForRead(TaskFile)->ReadBool("Dir001", "Enabled", false));
  const TProgramEnv Own(F.Home);
  TTaskLock Held;
  ASSERT_EQ(Held.TryAcquire(TaskFile), 0u);
  R = zvtest::Run(Env + Program + " work /f /b:" + zvtest::ShellQuote(F.Dest) + " 2>&1");
  EXPECT_NE(R.exitCode, 0) << R.out;
  EXPECT_NE(R.out.find("The task is being backed up by another run: \"" + TaskFile + "\""),
            std::string::npos)
      << R.out;
}

// What another account can put at the names the program reads: a fifo at
// the profile's lock does not hang the run, a profile's relative path does
// not lead through a link out of the Thunderbird folder, and a settings
// file another account owns runs nothing.
TEST(MailBackupProgram, NamesAnotherAccountCanPlantDoNotSteerTheRun) {
  TFixture F;
  const std::string Env = "timeout 120 " + ProgramEnvironment(F);
  const std::string Program = ZV_BIN_DIR "/zvmailbackup";

  ASSERT_EQ(mkfifo((F.DefaultDir + "/.parentlock").c_str(), 0666), 0);
  auto R = zvtest::Run(Env + Program + " default-release /f /b:" + zvtest::ShellQuote(F.Dest) + " 2>&1");
  EXPECT_NE(R.exitCode, 124) << R.out;
  EXPECT_EQ(R.exitCode, 0) << R.out;

  fs::create_directories(F.Dir / "outside");
  zvtest::WriteFileBytes(F.Dir / "outside/prefs.js", "not a profile of this folder\n");
  fs::create_symlink("../../outside", F.TbDir + "lnk");
  zvtest::WriteFileBytes(F.TbDir + "profiles.ini",
                         F.ProfilesIni() + "\n[Profile2]\nName=linked\nIsRelative=1\nPath=lnk\n");
  R = zvtest::Run(Env + Program + " linked /f /b:" + zvtest::ShellQuote(F.Dir / "linked-backup") + " 2>&1");
  EXPECT_NE(R.exitCode, 0) << R.out;
  EXPECT_NE(R.out.find("Profile \"linked\" not found!"), std::string::npos) << R.out;
  EXPECT_FALSE(fs::exists(F.Dir / "linked-backup"));

  if (geteuid() == 0 && getpwnam("nobody") != nullptr) {
    const std::string Shared = F.Dir / "shared.ini";
    zvtest::WriteFileBytes(Shared, "");
    ASSERT_EQ(chown(Shared.c_str(), getpwnam("nobody")->pw_uid, static_cast<gid_t>(-1)), 0);
    R = zvtest::Run(Env + Program + " work /f -ini:" + zvtest::ShellQuote(Shared) + " /b:" +
                    zvtest::ShellQuote(F.Dir / "shared-backup") + " 2>&1");
    EXPECT_EQ(R.exitCode, 6) << R.out;
    EXPECT_NE(R.out.find("Refused \"" + Shared + "\": it belongs to the account \"nobody\""),
              std::string::npos)
        << R.out;
    EXPECT_FALSE(fs::exists(F.Dir / "shared-backup"));
  }
}

TEST_F(MailBackupFlow, DesktopShortcutStartsTheProfilesBackup) {
  const std::string Desktop = F.Dir / "Desktop";
  TMailShortcut S = App.ShortcutProposal();
  EXPECT_EQ(S.Name, "Backup tb-work");
  EXPECT_EQ(S.Description, "Thunderbird mail backup: work");
  EXPECT_EQ(S.Options, " /prompt:quiet /status:normal /hide /force");
  ASSERT_TRUE(App.CreateShortcut(S, Desktop, "/usr/bin/zvmailbackup")) << Joined(Host.Errors);
  const std::string Entry = zvtest::ReadFileBytes(Desktop + "/Backup tb-work.desktop");
  EXPECT_NE(Entry.find("Exec=/usr/bin/zvmailbackup work /prompt:quiet /status:normal /hide "
                       "/force"),
            std::string::npos)
      << Entry;
  // An existing shortcut is replaced only when the user agrees.
  Host.YesNo = {false};
  EXPECT_FALSE(App.CreateShortcut(S, Desktop, "/usr/bin/zvmailbackup"));
  EXPECT_EQ(Host.Questions.back(), "Replace existing desktop shortcut \"Backup tb-work\"?");
}

TEST_F(MailBackupFlow, AnotherFolderThatHoldsTheProfileOrTheBackupIsRefused) {
  // Clearing such a folder before the restore would delete the profile or
  // the backup it restores from.
  for (const std::string& Folder : {F.Dir / "elsewhere", F.Dest}) {
    SCOPED_TRACE(Folder);
    const TTree Profile = ReadTree(F.WorkDir);
    const TTree Backup = ReadTree(F.Dest);
    Host.Errors.clear();
    Host.Choices = {{0, true}, {1, true}};  // "Other directory", then "Continue" with clearing
    Host.Folders = {Folder};
    EXPECT_FALSE(App.StartRestore());
    EXPECT_TRUE(Host.Runs.empty());
    ASSERT_EQ(Host.Errors.size(), 1u);
    EXPECT_NE(Host.Errors[0].find("cannot take the restored mail data"), std::string::npos)
        << Host.Errors[0];
    EXPECT_EQ(ReadTree(F.WorkDir), Profile);
    EXPECT_EQ(ReadTree(F.Dest), Backup);
  }
}

namespace {

// Sets a key of the profile's task file as a hand may have left it.
void EditTask(const std::string& File, const std::string& Key, const std::string& Value) {
  std::unique_ptr<TUnicodeIniFile> Ini = TUnicodeIniFile::CreateForWrite(File, false);
  Ini->WriteString("Global", Key, Value);
  ASSERT_TRUE(Ini->UpdateFile());
}

}  // namespace

// A task value that does not read is never replaced by the window's default
// when the task is written for a run, a scheduled start or on quitting: the
// task stays as it is, nothing runs, and the error names the key.
TEST_F(MailBackupFlow, ATaskValueThatDoesNotReadRefusesEveryWriteOfTheTask) {
  EditTask(App.BuTaskName, "Encrypt", "aes");
  const std::string Before = zvtest::ReadFileBytes(App.BuTaskName);
  const TTree Backup = ReadTree(F.Dest);
  App.SetProfile("work");
  struct Step {
    const char* Name;
    std::function<bool()> Writes;  // true when the step went ahead
  };
  const Step Steps[] = {
      {"backup", [&] { return App.RunBackup(false) != 6; }},
      {"unattended backup", [&] { return App.RunBackup(true) != 6; }},
      {"scheduled start", [&] { return App.PrepareStartOfBackup(); }},
      {"quit", [&] {
         App.Changed = true;
         return App.SaveTaskIfChanged();
       }},
  };
  for (const Step& S : Steps) {
    SCOPED_TRACE(S.Name);
    Host.Errors.clear();
    EXPECT_FALSE(S.Writes());
    ASSERT_EQ(Host.Errors.size(), 1u);
    EXPECT_NE(Host.Errors[0].find("Invalid task configuration"), std::string::npos)
        << Host.Errors[0];
    EXPECT_NE(Host.Errors[0].find("[Global], key \"Encrypt\""), std::string::npos)
        << Host.Errors[0];
    EXPECT_EQ(zvtest::ReadFileBytes(App.BuTaskName), Before);
    EXPECT_TRUE(Host.Runs.empty());
    EXPECT_EQ(ReadTree(F.Dest), Backup);
  }
  // Mended, the task runs again.
  EditTask(App.BuTaskName, "Encrypt", "0");
  App.SetProfile("work");
  App.SetDestDir(F.Dest);
  EXPECT_EQ(App.RunBackup(false), 0u) << Joined(Host.Errors);
}
