// Synchronisation of whole runs: what goes from the backup when it went
// from the source, and what must never go.
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <functional>
#include <sstream>
#include <vector>

#include "RunFixture.h"
#include "core/PathUtils.h"
#include "core/StringUtils.h"
#include "core/VolumePaths.h"
#include "core/ZvSettings.h"
#include "platform/MountRecord.h"
#include "platform/TempFiles.h"
#include "support/FtpTestServer.h"
#include "support/ScopedMediumPlaces.h"
#include "support/ScopedTmpfs.h"
#include "tasks/backup/run/sync/SyncRules.h"
#include "tasks/backup/run/sources/TimeStampFile.h"

namespace zvrun {
namespace {

std::string Joined(const std::set<std::string>& Files) {
  std::string Text;
  for (const std::string& File : Files) Text += File + " ";
  return Text;
}

// The files below Root but the run's records, in whatever letter case a
// server holds them.
std::set<std::string> CopiesBelow(const std::string& Root) {
  std::set<std::string> Files = FilesBelow(Root);
  std::erase_if(Files, [](const std::string& Name) {
    return SameText(Name, kMountRecordName) || SameText(Name, kTimeStampFileName);
  });
  return Files;
}

class RunSyncTest : public TRunFixture {
protected:
  void SetUp() override {
    TRunFixture::SetUp();
    SavedSec = ZvSettings.SecCopySettings;
    // The program's defaults: "bak" and "sync" complete the copies' folders.
    TZvSettings Defaults;
    DefaultSettings(Defaults);
    ZvSettings.SecCopySettings = Defaults.SecCopySettings;
  }
  void TearDown() override {
    ZvSettings.SecCopySettings = SavedSec;
    TRunFixture::TearDown();
  }

  // A path below Dest with {M} (the source's folder for the per-drive
  // method), {Drv} (its drive folder), {R} (the rest of {M}) and {today}
  // filled in.
  std::string Fill(std::string Text) const {
    const std::string M = MakeRelativePath(
        Dest, RemovePathDelimiter(MakeDestinationPath(0, "Drv?", Dest, Src)));
    return FillDestPattern(Text, M);
  }

  TZvSecCopySettings SavedSec;

  // Backs the fixture tree up once with Adjust, then lets Change alter the
  // source and runs the task again with Adjust2 (Adjust when empty).
  std::string FirstRun(const std::function<void(TBackupTaskData&)>& Adjust) {
    MakeTree();
    const std::string Task = WriteTask({Src}, Dest, Adjust);
    EXPECT_EQ(RunTask(Task), 0) << LogText();
    EXPECT_EQ(Joined(FilesBelow(Dest)), "a.txt b.dat sub/c.txt sub/deeper/d.txt ");
    return Task;
  }

  static std::function<void(TBackupTaskData&)> Sync(int Mode, bool Before) {
    return [Mode, Before](TBackupTaskData& T) {
      T.DestMode = 2;
      T.SyncMode = Mode;
      T.SyncBefore = Before;
    };
  }
};

TEST_F(RunSyncTest, RemovesWhatLeftTheSourceByMode) {
  struct TCase {
    int Mode;
    bool Before;
    const char* Left;
  };
  // a.txt and the folder sub/deeper are gone at the source, stray.txt never
  // had one, and the type DAT is no longer selected.
  const TCase Cases[] = {
      {1, false, "b.dat sub/c.txt "}, {1, true, "b.dat sub/c.txt "},
      {2, false, "b.dat sub/c.txt "}, {2, true, "b.dat sub/c.txt "},
      {3, false, "sub/c.txt "},       {3, true, "sub/c.txt "},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE("mode " + std::to_string(Case.Mode) + (Case.Before ? " before" : " after"));
    fs::remove_all(Src);
    fs::remove_all(Dest);
    FirstRun(Sync(Case.Mode, Case.Before));
    fs::remove(Src + "/a.txt");
    fs::remove_all(Src + "/sub/deeper");
    PutFile(Dest + "/stray.txt", "x", kBaseTime);
    const std::string Task = WriteTask({Src}, Dest, [&](TBackupTaskData& T) {
      Sync(Case.Mode, Case.Before)(T);
      T.Dirs[0].Exclude.Add("DAT");
    });
    EXPECT_EQ(RunTask(Task), 0) << LogText();
    EXPECT_EQ(Joined(FilesBelow(Dest)), Case.Left) << LogText();
    EXPECT_FALSE(fs::exists(Dest + "/sub/deeper"));
    EXPECT_NE(LogText().find("Synchronize: "), std::string::npos);
  }
}

// A user's file of the form of the program's temporaries is judged as any
// file at the destination (gone when the source has none), while a
// temporary a living run holds stays, whichever account's run it is.
TEST_F(RunSyncTest, ALivingRunsTemporaryStaysAndAUsersFileOfItsFormIsJudged) {
  const std::string Task = FirstRun(Sync(1, false));
  PutFile(Dest + "/.mine.fedcba987654.tmp", "the user's", kBaseTime);
  const std::string Others = [&] {
    const zvtest::ScopedEnv Elsewhere{"XDG_STATE_HOME", Dir / "other account"};
    return TempFileName(".b.dat", TempUniqueValue());
  }();
  PutFile(Dest + "/" + Others, "being written", kBaseTime);
  TFsFd Holder;
  ASSERT_EQ(TempLockPath(Dest + "/" + Others, Holder), 0u);
  EXPECT_EQ(RunTask(Task), 0) << LogText();
  EXPECT_FALSE(fs::exists(Dest + "/.mine.fedcba987654.tmp")) << LogText();
  EXPECT_EQ(ReadFileBytes(Dest + "/" + Others), "being written") << LogText();
}

TEST_F(RunSyncTest, KeepsCopiesOutsideTheTimeSlotOfTheCommandLine) {
  const std::string Task = FirstRun(Sync(3, false));
  TRunOptions Options;
  Options.Interaction = iaQuiet;
  Options.CmdTmPeriod.Mode = tmToday;  // the fixture files are years old
  Result = TRunResult();
  EXPECT_EQ(RunBackupTaskFile(Task, Options, Host, Result), 0) << LogText();
  EXPECT_EQ(Joined(FilesBelow(Dest)), "a.txt b.dat sub/c.txt sub/deeper/d.txt ") << LogText();
}

TEST_F(RunSyncTest, MissingSourceDeletesNothing) {
  const std::string Task = FirstRun(Sync(1, true));
  fs::remove_all(Src);
  EXPECT_EQ(RunTask(Task), 3) << LogText();
  EXPECT_EQ(Joined(FilesBelow(Dest)), "a.txt b.dat sub/c.txt sub/deeper/d.txt ");
}

// Two names of one folder can meet at the destination only where its names
// are not the source's: there the run checks the stored names it hands out.
// Where it says they stay, a name with every kind of character a task may
// change comes through as it is.
TEST(DestinationNames, ChangeWhereTheTaskOrTheServerChangesThem) {
  const struct {
    const char* Name;
    std::function<void(TBackupTaskData&)> Set;
    bool Change;
  } Cases[] = {
      {"names as they are", [](TBackupTaskData&) {}, false},
      {"lower case", [](TBackupTaskData& T) { T.FnMode = tcLower; }, true},
      {"replaced characters", [](TBackupTaskData& T) { T.ReplMode = cpSimple; }, true},
      {"a server that gives every name in upper case",
       [](TBackupTaskData& T) {
         T.BuFtp = true;
         T.FtpPar.CaseMode = tcUpper;
       },
       true},
      {"a server's case for a local destination",
       [](TBackupTaskData& T) { T.FtpPar.CaseMode = tcUpper; }, false},
  };
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    TBackupTaskData Task;
    Case.Set(Task);
    EXPECT_EQ(DestinationNamesChange(Task), Case.Change);
    const std::string Odd = "Mixed Case <a>:b?*.TxT";
    EXPECT_EQ(DestinationName(Task, Odd) != Odd, Case.Change);
  }
}

TEST_F(RunSyncTest, MediumThatIsNotMountedIsAnUnavailableSource) {
  const std::string Mount = Dir / "medium";
  auto Medium = std::make_unique<zvtest::ScopedTmpfs>(Mount, "1m");
  if (!Medium->Mounted()) GTEST_SKIP() << "cannot mount a tmpfs here";
  PutFile(Mount + "/m.txt", "on the medium\n", kBaseTime);
  PutFile(Mount + "/sub/n.txt", "below\n", kBaseTime);
  const std::string Task = WriteTask({Mount}, Dest, Sync(1, true));
  ASSERT_EQ(RunTask(Task), 0) << LogText();
  ASSERT_EQ(Joined(FilesBelow(Dest)), "m.txt sub/n.txt ");

  // What is left is the empty folder of the mount point.
  Medium.reset();
  ASSERT_TRUE(fs::is_directory(Mount));
  fs::remove(TaskLog);
  EXPECT_EQ(RunTask(Task), kExitSourceUnavailable) << LogText();
  EXPECT_EQ(Joined(FilesBelow(Dest)), "m.txt sub/n.txt ") << LogText();
  EXPECT_NE(LogText().find("No file system is mounted at"), std::string::npos) << LogText();
  // And so it stays, run after run, also with the file a desktop leaves.
  EXPECT_EQ(RunTask(Task), kExitSourceUnavailable) << LogText();
  EXPECT_EQ(Joined(FilesBelow(Dest)), "m.txt sub/n.txt ") << LogText();
  WriteFileBytes(Mount + "/.directory", "[Desktop Entry]\nIcon=drive-removable-media\n");
  EXPECT_EQ(RunTask(Task), kExitSourceUnavailable) << LogText();
  EXPECT_EQ(Joined(FilesBelow(Dest)), "m.txt sub/n.txt ") << LogText();
}

// A disk mounted inside the source that is not mounted any more leaves an
// empty folder, or none when the desktop removed it: its backup stays,
// local and on a server, while the rest of the source is synchronised. The
// record of it lies beside the backup and in the account's state, so a lost
// state folder changes nothing, nor does the record beside the backup
// deleted by hand; deleting the disk's copies from the backup ends the
// warning.
TEST_F(RunSyncTest, ADiskMountedInsideTheSourceThatIsNotThereKeepsItsBackup) {
  if (!zvtest::IsRoot()) GTEST_SKIP() << "mounting a tmpfs needs root";
  struct TCase {
    const char* Name;
    bool Ftp;
    TTextChange ServerCase;  // the FTP setting ChangeNames; 1 is its default
  } const Cases[] = {{"local destination", false, tcNone},
                     {"FTP destination", true, tcNone},
                     {"FTP destination, names in lower case", true, tcLower},
                     {"FTP destination, names in upper case", true, tcUpper}};
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    // The backup's names as the server holds them.
    const auto Held = [&Case](const std::string& Names) {
      std::set<std::string> Mapped;
      std::istringstream Items(Names);
      for (std::string Name; Items >> Name;) Mapped.insert(ChangeTextCase(Name, Case.ServerCase));
      return Joined(Mapped);
    };
    std::unique_ptr<zvtest::FtpTestServer> Server;
    std::string Backup = Dest;
    if (Case.Ftp) {
      Server = BackupServer(Backup);
      if (!Server) GTEST_SKIP() << "pyftpdlib is not installed";
      ASSERT_TRUE(Server->Ok()) << Server->Error();
      Backup = Server->Home() + "/" + ChangeTextCase("bu", Case.ServerCase);
    }
    fs::remove_all(Src);
    fs::remove_all(Dest);
    PutFile(Src + "/own.txt", "own\n", kBaseTime);
    PutFile(Src + "/gone.txt", "gone\n", kBaseTime);
    const std::string Mount = Src + "/media";
    auto Disk = std::make_unique<zvtest::ScopedTmpfs>(Mount, "1m");
    if (!Disk->Mounted()) GTEST_SKIP() << "cannot mount a tmpfs here";
    PutFile(Mount + "/m.txt", "on the disk\n", kBaseTime);
    PutFile(Mount + "/sub/n.txt", "below\n", kBaseTime);
    const std::string Task = WriteTask({Src}, Case.Ftp ? std::string() : Dest,
                                       [&](TBackupTaskData& T) {
                                         Sync(1, true)(T);
                                         if (Case.Ftp) SendToServer(T, *Server, "/bu");
                                         T.FtpPar.CaseMode = Case.ServerCase;
                                       });
    ASSERT_EQ(RunTask(Task), 0) << LogText();
    ASSERT_EQ(Joined(CopiesBelow(Backup)), Held("gone.txt media/m.txt media/sub/n.txt own.txt"))
        << LogText();
    EXPECT_TRUE(
        fs::is_regular_file(Backup + "/" + ChangeTextCase(kMountRecordName, Case.ServerCase)));

    Disk.reset();
    ASSERT_TRUE(fs::is_empty(Mount));
    fs::remove(Src + "/gone.txt");
    fs::remove_all(Dir / "state");
    const std::string Kept = Held("media/m.txt media/sub/n.txt own.txt");
    for (const char* Step : {"empty folder", "folder removed", "record deleted by hand"}) {
      SCOPED_TRACE(Step);
      if (std::string(Step) == "folder removed") fs::remove(Mount);
      if (std::string(Step) == "record deleted by hand") {
        ASSERT_TRUE(fs::remove(Backup + "/" + ChangeTextCase(kMountRecordName, Case.ServerCase)));
      }
      fs::remove(TaskLog);
      EXPECT_EQ(RunTask(Task), kExitSourceUnavailable) << LogText();
      EXPECT_EQ(Joined(CopiesBelow(Backup)), Kept) << LogText();
      EXPECT_NE(LogText().find("No file system is mounted at \"" + Mount +
                               "\" as at the last backup: its backup was kept"),
                std::string::npos)
          << LogText();
      EXPECT_NE(LogText().find("1 warning"), std::string::npos) << LogText();
    }
    // Its copies deleted from the backup, the disk is gone for good.
    fs::remove_all(Backup + "/" + ChangeTextCase("media", Case.ServerCase));
    fs::remove(TaskLog);
    EXPECT_EQ(RunTask(Task), 0) << LogText();
    EXPECT_EQ(Joined(CopiesBelow(Backup)), Held("own.txt")) << LogText();
    EXPECT_EQ(LogText().find("No file system is mounted"), std::string::npos) << LogText();
  }
}

// A folder the task leaves out is no business of the guard: the rest of the
// source synchronises and the run ends well.
TEST_F(RunSyncTest, AnAbsentDiskInAFolderLeftOutDoesNotCount) {
  if (!zvtest::IsRoot()) GTEST_SKIP() << "mounting a tmpfs needs root";
  PutFile(Src + "/own.txt", "own\n", kBaseTime);
  PutFile(Src + "/gone.txt", "gone\n", kBaseTime);
  const std::string Mount = Src + "/media";
  {
    zvtest::ScopedTmpfs Disk(Mount, "1m");
    if (!Disk.Mounted()) GTEST_SKIP() << "cannot mount a tmpfs here";
    PutFile(Mount + "/m.txt", "on the disk\n", kBaseTime);
    ASSERT_EQ(RunTask(WriteTask({Src}, Dest, Sync(2, false))), 0) << LogText();
  }
  fs::remove(Src + "/gone.txt");
  const std::string Task = WriteTask({Src}, Dest, [&](TBackupTaskData& T) {
    Sync(2, false)(T);
    T.Dirs[0].SubDirList[Src + "/media/"] = false;
  });
  EXPECT_EQ(RunTask(Task), 0) << LogText();
  EXPECT_EQ(Joined(FilesBelow(Dest)), "media/m.txt own.txt ") << LogText();
  EXPECT_EQ(LogText().find("No file system is mounted"), std::string::npos) << LogText();
}

// The record cannot be read: no folder of the source can be told from a
// disk that is not there, so nothing of it goes, and the run is an error.
TEST_F(RunSyncTest, ARecordOfDisksThatCannotBeReadStopsTheDeletions) {
  if (!zvtest::IsRoot()) GTEST_SKIP() << "mounting a tmpfs needs root";
  const std::string Record = Dest + "/" + kMountRecordName;
  struct TCase {
    const char* Name;
    std::function<void()> Damage;
  } const Cases[] = {
      {"truncated", [&] { fs::resize_file(Record, 10); }},
      {"garbage", [&] { WriteFileBytes(Record, "\x7f\x01 not a record"); }},
      {"a folder",
       [&] {
         fs::remove(Record);
         fs::create_directory(Record);
       }},
      {"a dangling link",
       [&] {
         fs::remove(Record);
         fs::create_symlink(Dir / "nothing", Record);
       }},
      {"a link loop",
       [&] {
         fs::remove(Record);
         fs::create_symlink(Record, Record);
       }},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    fs::remove_all(Src);
    fs::remove_all(Dest);
    fs::remove_all(Dir / "state");
    PutFile(Src + "/own.txt", "own\n", kBaseTime);
    PutFile(Src + "/gone.txt", "gone\n", kBaseTime);
    const std::string Mount = Src + "/media";
    const std::string Task = WriteTask({Src}, Dest, Sync(1, true));
    {
      zvtest::ScopedTmpfs Disk(Mount, "1m");
      if (!Disk.Mounted()) GTEST_SKIP() << "cannot mount a tmpfs here";
      PutFile(Mount + "/m.txt", "on the disk\n", kBaseTime);
      ASSERT_EQ(RunTask(Task), 0) << LogText();
    }
    fs::remove(Src + "/gone.txt");
    fs::remove_all(Dir / "state");
    Case.Damage();
    fs::remove(TaskLog);
    EXPECT_EQ(RunTask(Task), kExitErrors) << LogText();
    EXPECT_NE(LogText().find("Mount points could not be read: \"" + Record + "\""),
              std::string::npos)
        << LogText();
    fs::remove_all(Record);
    EXPECT_EQ(Joined(FilesBelow(Dest)), "gone.txt media/m.txt own.txt ") << LogText();
  }
}

// Two accounts back up into one shared folder (mode 1777): the record
// beside the backup belongs to the account that wrote it first, and the
// other cannot replace it. Its own record keeps its disk guarded: the run
// ends well, and with the disk gone its copies stay.
TEST_F(RunSyncTest, AnAccountThatCannotWriteTheSharedRecordKeepsItsDiskGuarded) {
  if (!zvtest::IsRoot()) GTEST_SKIP() << "a second account needs root";
  if (access(ZV_BIN_DIR "/zembra", X_OK) != 0) GTEST_SKIP() << "zembra is not built";
  if (!zvtest::HaveTool("useradd") || !zvtest::HaveTool("runuser"))
    GTEST_SKIP() << "useradd or runuser missing";
  const std::string Account = "zvmount" + std::to_string(getpid() % 100000);
  zvtest::Run("userdel -r " + Account + " 2>/dev/null");
  ASSERT_EQ(zvtest::Run("useradd -M -s /bin/sh " + Account + " 2>&1").exitCode, 0);
  struct TRemove {
    std::string Name;
    ~TRemove() { zvtest::Run("userdel " + Name + " 2>/dev/null"); }
  } const Remove{Account};
  const std::string Owner = zvtest::ShellQuote(Account);

  // The account writes its log beside the task (sticky: no account may
  // replace another's task there).
  chmod(Dir.path().c_str(), 01777);
  fs::create_directories(Dest);
  chmod(Dest.c_str(), 01777);
  const std::string Record = Dest + "/" + kMountRecordName;
  WriteFileBytes(Record, MountRecordText({"/srv/root-disk"}));
  const std::string Home = Dir / "home";
  PutFile(Src + "/own.txt", "own\n", kBaseTime);
  PutFile(Src + "/gone.txt", "gone\n", kBaseTime);
  const std::string Mount = Src + "/media";
  const std::string Task = WriteTask({Src}, Dest, [](TBackupTaskData& T) {
    T.DestMode = 1;
    T.SyncMode = 1;
  });
  fs::create_directories(Home);
  ASSERT_EQ(zvtest::Run("chown -R " + Owner + " " + zvtest::ShellQuote(Dir / "data") + " " +
                        zvtest::ShellQuote(Home) + " " + zvtest::ShellQuote(Task))
                .exitCode,
            0);
  chmod(Task.c_str(), 0600);
  const auto RunAsAccount = [&] {
    fs::remove(TaskLog);
    return zvtest::Run("runuser -u " + Owner + " -- env -u DISPLAY -u WAYLAND_DISPLAY HOME=" +
                       zvtest::ShellQuote(Home) + " XDG_CONFIG_HOME=" +
                       zvtest::ShellQuote(Home + "/.config") + " XDG_STATE_HOME=" +
                       zvtest::ShellQuote(Home + "/.state") + " ZEMBRA_POWER_DRY_RUN=1 " +
                       ZV_BIN_DIR "/zembra -ini:" + zvtest::ShellQuote(Home + "/zv.ini") +
                       " -force " + zvtest::ShellQuote(Task) + " 2>&1");
  };
  const std::string Copies = RemovePathDelimiter(MakeDestinationPath(1, "", Dest, Src));
  {
    const uid_t Uid = getpwnam(Account.c_str())->pw_uid;
    zvtest::ScopedTmpfs Disk(Mount, "1m,uid=" + std::to_string(Uid));
    if (!Disk.Mounted()) GTEST_SKIP() << "cannot mount a tmpfs here";
    ASSERT_EQ(zvtest::Run("runuser -u " + Owner + " -- sh -c 'echo m > " +
                          zvtest::ShellQuote(Mount + "/m.txt") + "'")
                  .exitCode,
              0);
    const zvtest::CommandResult First = RunAsAccount();
    ASSERT_EQ(First.exitCode, 0) << First.out << LogText();
    EXPECT_NE(LogText().find("Mount points are kept in this account's record only"),
              std::string::npos)
        << LogText();
    ASSERT_TRUE(fs::exists(Copies + "/media/m.txt")) << LogText();
  }
  EXPECT_EQ(ReadFileBytes(Record), MountRecordText({"/srv/root-disk"}));
  fs::remove(Src + "/gone.txt");
  const zvtest::CommandResult Second = RunAsAccount();
  EXPECT_EQ(Second.exitCode, kExitSourceUnavailable) << Second.out << LogText();
  EXPECT_TRUE(fs::exists(Copies + "/media/m.txt")) << LogText();
  EXPECT_FALSE(fs::exists(Copies + "/gone.txt")) << LogText();
  EXPECT_NE(LogText().find("No file system is mounted at \"" + Mount + "\""), std::string::npos)
      << LogText();
}

// Where the source was, another account put its link to a folder of its
// own: the run takes nothing from it and deletes none of the copies by it.
// This account's own link leads to its source as ever.
TEST_F(RunSyncTest, ASourceReachedByAnotherAccountsLinkDeletesNothing) {
  if (!zvtest::IsRoot()) GTEST_SKIP() << "needs root to give a link away";
  const std::string Task = FirstRun(Sync(1, false));
  const std::string Moved = Dir / "moved";
  fs::rename(Src, Moved);
  PutFile(Dir / "decoy/theirs.txt", "theirs\n", kBaseTime);
  fs::create_directory_symlink(Dir / "decoy", Src);
  ASSERT_EQ(lchown(Src.c_str(), 65534, 65534), 0);
  fs::remove(TaskLog);
  EXPECT_EQ(RunTask(Task), kExitSourceUnavailable) << LogText();
  EXPECT_EQ(Joined(FilesBelow(Dest)), "a.txt b.dat sub/c.txt sub/deeper/d.txt ") << LogText();
  EXPECT_NE(LogText().find("belongs to the account \"nobody\""), std::string::npos) << LogText();
  fs::remove(Src);
  fs::create_directory_symlink(Moved, Src);
  fs::remove(Moved + "/a.txt");
  fs::remove(TaskLog);
  EXPECT_EQ(RunTask(Task), 0) << LogText();
  EXPECT_EQ(Joined(FilesBelow(Dest)), "b.dat sub/c.txt sub/deeper/d.txt ") << LogText();
}

TEST_F(RunSyncTest, EmptySourceRootDeletesNothing) {
  for (const bool Before : {true, false}) {
    SCOPED_TRACE(Before ? "before" : "after");
    fs::remove_all(Src);
    fs::remove_all(Dest);
    const std::string Task = FirstRun(Sync(1, Before));
    fs::remove_all(Src);
    fs::create_directories(Src);
    fs::remove(TaskLog);
    EXPECT_EQ(RunTask(Task), kExitSourceUnavailable) << LogText();
    EXPECT_EQ(Result.Counters.Errors, 1) << LogText();
    EXPECT_EQ(Joined(FilesBelow(Dest)), "a.txt b.dat sub/c.txt sub/deeper/d.txt ") << LogText();
    EXPECT_NE(LogText().find("is empty while its backup is not: nothing was deleted"),
              std::string::npos)
        << LogText();
  }
}

// The folder a stick left behind when it was unplugged, with a stale file
// in it, is no source: its file replaces no copy, and what it lacks is no
// proof that the stick's files were deleted, neither for the
// synchronisation nor for the full backup mode's clearing.
TEST_F(RunSyncTest, ASourceOnADiskThatIsNotThereDeletesNothing) {
  zvtest::ScopedMediumPlaces Places(Dir / "desktop");
  const std::string Stick = Places.MediaOfUser() + "/STICK";
  const std::string Source = Stick + "/docs";
  PutFile(Source + "/a.txt", "stale", kBaseTime);
  for (const char* Name : {"a.txt", "b.dat", "sub/c.txt"})
    PutFile(Dest + "/" + Name, "backup", kBaseTime);
  const struct {
    const char* Name;
    std::function<void(TBackupTaskData&)> Adjust;
  } Cases[] = {
      {"synchronising before the copy", Sync(1, true)},
      {"synchronising after the copy", Sync(1, false)},
      {"clearing the destination first",
       [](TBackupTaskData& T) {
         T.DestMode = 2;
         T.ClearDest = true;
         T.ArchBit = true;
       }},
  };
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    fs::remove(TaskLog);
    const std::string Task = WriteTask({Source}, Dest, Case.Adjust);
    EXPECT_EQ(RunTask(Task), kExitSourceUnavailable) << LogText();
    EXPECT_EQ(Joined(FilesBelow(Dest)), "a.txt b.dat sub/c.txt ") << LogText();
    EXPECT_EQ(ReadFileBytes(Dest + "/a.txt"), "backup");
    EXPECT_NE(LogText().find("Directory \"" + Source +
                             "\" not available: connect the disk that is mounted at \"" + Stick +
                             "\""),
              std::string::npos)
        << LogText();
  }
}

// An fstab mount point written through a link ("lnk" leading to "data")
// is where the kernel mounts the disk: with nothing mounted, the stale
// files left in "data" are no source and "data" takes no backup, whichever
// way the task writes the path, with or without the disk's volume name. A
// source missing below the point is the disk that is missing too.
TEST_F(RunSyncTest, AnFstabPointWrittenThroughALinkIsADiskThatIsNotThere) {
  const std::string Root = fs::weakly_canonical(Dir / "desktop").string();
  PutFile(Root + "/data/projects/stale.dat", "stale", kBaseTime);
  fs::create_directory_symlink("data", Root + "/lnk");
  WriteFileBytes(Root + "/fstab", "LABEL=DISK " + Root + "/lnk ext4 noauto,user 0 2\n");
  TMediumPlaces Places;
  Places.MediaRoots = {Root + "/media"};
  Places.FstabFile = Root + "/fstab";
  OverrideMediumPlaces(Places);
  const struct TRestore {
    ~TRestore() { OverrideMediumPlaces(std::nullopt); }
  } Restore;
  const std::string Said = "\" not available: connect the disk that is mounted at \"" + Root +
                           "/data\"";
  struct TCase {
    const char* Name;
    std::string Source;
    std::string Volume;
  } const Cases[] = {
      {"the folder the link leads to", Root + "/data/projects", ""},
      {"through the link", Root + "/lnk/projects", ""},
      {"with the volume name", Root + "/data/projects", "DISK"},
      {"a source missing below the point", Root + "/data/gone", ""},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    fs::remove_all(Dest);
    fs::remove(TaskLog);
    PutFile(Dest + "/p.dat", "backup", kBaseTime);
    PutFile(Dest + "/q.dat", "backup", kBaseTime);
    const std::string Task = WriteTask({Case.Source}, Dest, [&Case](TBackupTaskData& T) {
      Sync(1, true)(T);
      T.Dirs[0].VName = Case.Volume;
    });
    EXPECT_EQ(RunTask(Task), kExitSourceUnavailable) << LogText();
    EXPECT_EQ(Joined(FilesBelow(Dest)), "p.dat q.dat ") << LogText();
    EXPECT_NE(LogText().find("Directory \"" + Case.Source + Said), std::string::npos)
        << LogText();
  }

  // The same point as a destination, either way written.
  for (const std::string& Target : {Root + "/data/backup", Root + "/lnk/backup"}) {
    SCOPED_TRACE(Target);
    fs::remove(TaskLog);
    PutFile(Src + "/a.txt", "a", kBaseTime);
    const std::string Task = WriteTask({Src}, Target, Sync(1, true));
    EXPECT_EQ(RunTask(Task), kExitDestUnavailable) << LogText();
    EXPECT_EQ(Joined(FilesBelow(Root + "/data")), "projects/stale.dat ") << LogText();
    EXPECT_NE(LogText().find("Directory \"" + Target + Said), std::string::npos) << LogText();
  }
}

TEST_F(RunSyncTest, UnreadableSourceFolderDeletesNothingBelowIt) {
  if (!zvtest::RunAsNobody(Dir.path())) return;
  const std::string Task = FirstRun(Sync(1, true));
  PutFile(Dest + "/sub/gone.txt", "x", kBaseTime);
  ASSERT_EQ(chmod((Src + "/sub").c_str(), 0), 0);
  const int Code = RunTask(Task);
  chmod((Src + "/sub").c_str(), 0755);
  EXPECT_NE(Code, 0);
  EXPECT_EQ(Joined(FilesBelow(Dest)), "a.txt b.dat sub/c.txt sub/deeper/d.txt sub/gone.txt ")
      << LogText();
  EXPECT_NE(LogText().find("Warning: There were errors during synchronization!"),
            std::string::npos);
  // The error line names the reason, not an entry it never read.
  const std::string Line = "*** Error accessing directory: \"" + Src + "/sub/\" (";
  const size_t At = LogText().find(Line);
  ASSERT_NE(At, std::string::npos) << LogText();
  EXPECT_NE(LogText().compare(At + Line.size(), 2, ")\r"), 0) << LogText();
  EXPECT_EQ(LogText().find("\" ()"), std::string::npos) << LogText();
}

TEST_F(RunSyncTest, MountedSourceKeepsItsOwnFolderBesideTheOthers) {
  // A mounted file system is a source like any folder: with one folder per
  // source it gets its own, and its synchronisation leaves the other
  // sources' folders alone.
  const std::string Mount = Dir / "x/mnt";
  zvtest::ScopedTmpfs Medium(Mount, "1m");
  if (!Medium.Mounted()) GTEST_SKIP() << "cannot mount a tmpfs here";
  PutFile(Mount + "/m.txt", "on the medium\n", kBaseTime);
  const std::string Docs = Dir / "x/home/docs";
  PutFile(Docs + "/d.txt", "documents\n", kBaseTime);
  const std::string Task = WriteTask({Mount, Docs}, Dest, [](TBackupTaskData& T) {
    T.DestMode = 3;
    T.SyncMode = 1;
  });
  for (int Run = 1; Run <= 2; ++Run) {
    SCOPED_TRACE(Run);
    fs::remove(TaskLog);
    EXPECT_EQ(RunTask(Task), 0) << LogText();
    EXPECT_EQ(Joined(FilesBelow(Dest)), "docs/d.txt mnt/m.txt ") << LogText();
    EXPECT_EQ(LogText().find("was deleted"), std::string::npos) << LogText();
  }
}

TEST_F(RunSyncTest, SourceNestedInAnotherKeepsItsBackupFromTheOuterSynchronisation) {
  // The outer source leaves text files out and deletes what it does not
  // select; the inner one backs them up into a folder below the outer's.
  MakeTree();
  const std::string Task = WriteTask({Src, Src + "/sub"}, Dest, [](TBackupTaskData& T) {
    T.DestMode = 1;
    T.SyncMode = 3;
    T.Dirs[0].Exclude.Add("TXT");
  });
  for (int Run = 1; Run <= 2; ++Run) {
    SCOPED_TRACE(Run);
    fs::remove(TaskLog);
    EXPECT_EQ(RunTask(Task), 0) << LogText();
    EXPECT_EQ(Result.Counters.SyncDeleted, 0) << LogText();
    EXPECT_EQ(LogText().find("was deleted"), std::string::npos) << LogText();
  }
  const std::string Mirror = Dest + "/" + StripDrive(Src);
  EXPECT_TRUE(fs::exists(Mirror + "/sub/c.txt"));
  EXPECT_TRUE(fs::exists(Mirror + "/sub/deeper/d.txt"));
}

TEST_F(RunSyncTest, SecurityCopiesKeepDeletedFiles) {
  const auto Keep = [](TSecDirMode DirMode) {
    return [DirMode](TBackupTaskData& T) {
      Sync(1, false)(T);
      T.KeepSync = true;
      T.SyncSec.DirMode = DirMode;
      T.SyncSec.DirPrefix = "Del-";
      T.SyncSec.FileSuffix = "old";
      T.SyncSec.DirSuffix = "";
    };
  };
  const std::string SubFolder = "Del-" + ZvSettings.SecCopySettings.SyncSuffix;
  struct TCase {
    TSecDirMode DirMode;
    std::string Left;
  };
  const TCase Cases[] = {
      {sdNone, "a.old.txt b.dat sub/Del-deeper/d.txt sub/c.txt "},
      {sdSubDir, SubFolder + "/a.old.txt b.dat sub/" + SubFolder + "/deeper/d.txt sub/c.txt "},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(static_cast<int>(Case.DirMode));
    fs::remove_all(Src);
    fs::remove_all(Dest);
    const std::string Task = FirstRun(Keep(Case.DirMode));
    fs::remove(Src + "/a.txt");
    fs::remove_all(Src + "/sub/deeper");
    EXPECT_EQ(RunTask(Task), 0) << LogText();
    EXPECT_EQ(Joined(FilesBelow(Dest)), Case.Left) << LogText();
    // A second run neither stacks suffixes nor deletes the copies.
    EXPECT_EQ(RunTask(Task), 0) << LogText();
    EXPECT_EQ(Joined(FilesBelow(Dest)), Case.Left) << LogText();
  }
}

TEST_F(RunSyncTest, SecurityCopiesGoToTheFolderOfTheirMode) {
  // a.txt, sub/c.txt and the folder sub/deeper went from the source. Below
  // the copies' folder the files keep their layout; only files are
  // separated by drive, a kept folder goes to the root's copies' folder.
  struct TCase {
    TSecDirMode DirMode;
    const char* Files;  // what the destination holds besides {M}/b.dat
  } const Cases[] = {
      {sdSepDir,
       "{M}/Del-sync/a.old.txt {M}/Del-sync/sub/c.old.txt {M}/Del-sync/sub/deeper/d.txt"},
      {sdRootDir,
       "Del-sync/{M}/a.old.txt Del-sync/{M}/sub/c.old.txt Del-sync/{M}/sub/deeper/d.txt"},
      {sdRootDate,
       "Del-sync/{M}/a.old.txt Del-sync/{M}/sub/c.old.txt Del-sync/{M}/sub/deeper/d.txt"},
      {sdRootDrive,
       "{Drv}/Del-sync/{R}/a.old.txt {Drv}/Del-sync/{R}/sub/c.old.txt "
       "Del-sync/{M}/sub/deeper/d.txt"},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(static_cast<int>(Case.DirMode));
    fs::remove_all(Src);
    fs::remove_all(Dest);
    MakeTree();
    const std::string Task = WriteTask({Src}, Dest, [&](TBackupTaskData& T) {
      T.DestMode = 0;
      T.SyncMode = 1;
      T.KeepSync = true;
      T.SyncSec.DirMode = Case.DirMode;
      T.SyncSec.DirPrefix = "Del-";
      T.SyncSec.FileSuffix = "old";
      T.SyncSec.DirSuffix = "";
    });
    ASSERT_EQ(RunTask(Task), 0) << LogText();
    fs::remove(Src + "/a.txt");
    fs::remove(Src + "/sub/c.txt");
    fs::remove_all(Src + "/sub/deeper");
    std::set<std::string> Expected = {Fill("{M}/b.dat")};
    std::istringstream Files(Fill(Case.Files));
    for (std::string File; Files >> File;) Expected.insert(File);
    EXPECT_EQ(RunTask(Task), 0) << LogText();
    EXPECT_EQ(FilesBelow(Dest), Expected) << LogText();
    EXPECT_NE(LogText().find("Status: 3 files deleted"), std::string::npos) << LogText();
    // The copies lie outside what the next synchronisation removes, and
    // are no source of more copies.
    EXPECT_EQ(RunTask(Task), 0) << LogText();
    EXPECT_EQ(FilesBelow(Dest), Expected) << LogText();
  }
}

TEST_F(RunSyncTest, DeletedFileTakesItsBackupSecurityCopiesAlong) {
  // a.txt and sub/c.txt go at the source, ab.txt stays. Each copies'
  // folder holds, beside the backup's own copies, a copy of another day
  // (which goes too) and names that merely resemble a copy of a.txt.
  struct TCase {
    TSecDirMode DirMode;
    const char* FileSuffix;
    const char* TopCopies;  // the copies' folder of the top folder
    const char* SubCopies;  // of sub
  } const Cases[] = {
      {sdSubDir, "bak%bdate%", "{M}/~bak", "{M}/sub/~bak"},
      {sdSepDir, "bak%bdate%", "{M}/~bak", "{M}/~bak/sub"},
      {sdRootDir, "bak%bdate%", "~bak/{M}", "~bak/{M}/sub"},
      {sdRootDrive, "bak%bdate%", "{Drv}/~bak/{R}", "{Drv}/~bak/{R}/sub"},
      // The copies of another day lie in a dated folder of their own.
      {sdRootDate, "", "{Drv}/~bak-{today}/{R}", "{Drv}/~bak-{today}/{R}/sub"},
  };
  const auto OtherDay = [](const std::string& Folder) {
    return Replaced(Folder, "{today}", "2020-01-01");
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(static_cast<int>(Case.DirMode));
    fs::remove_all(Src);
    fs::remove_all(Dest);
    const bool Dated = Case.DirMode == sdRootDate;
    // The copy of Stem.txt in the copies' folder Folder made on Day.
    const auto Copy = [&](const std::string& Folder, const std::string& Stem,
                          const std::string& Day) {
      return Fill(Folder) + "/" + Stem + (Dated ? "" : ".bak" + Day) + ".txt";
    };
    PutFile(Src + "/a.txt", "alpha\n", kBaseTime);
    PutFile(Src + "/ab.txt", "alpha beta\n", kBaseTime);
    PutFile(Src + "/sub/c.txt", "gamma\n", kBaseTime);
    const std::string Task = WriteTask({Src}, Dest, [&](TBackupTaskData& T) {
      T.DestMode = 0;
      T.SyncMode = 1;
      T.KeepBak = true;
      T.BakSec.DirMode = Case.DirMode;
      T.BakSec.DirPrefix = "~";
      T.BakSec.FileSuffix = Case.FileSuffix;
    });
    ASSERT_EQ(RunTask(Task), 0) << LogText();
    for (const char* File : {"a.txt", "ab.txt", "sub/c.txt"})
      PutFile(Src + "/" + File, "changed\n", kBaseTime + 100);
    ASSERT_EQ(RunTask(Task), 0) << LogText();
    const std::string Day = LocalDateText();
    const std::set<std::string> Made = {
        Fill("{M}/a.txt"), Fill("{M}/ab.txt"), Fill("{M}/sub/c.txt"),
        Copy(Case.TopCopies, "a", Day), Copy(Case.TopCopies, "ab", Day),
        Copy(Case.SubCopies, "c", Day)};
    ASSERT_EQ(FilesBelow(Dest), Made) << LogText();

    // Near misses of a copy of a.txt: no digits where the date stands, a
    // further extension, another letter case, a longer suffix, another name.
    const std::string Top = Fill(Case.TopCopies) + "/";
    const std::vector<std::string> Decoys =
        Dated ? std::vector<std::string>{Top + "a.txt.keep", Top + "A.txt", Top + "xa.txt"}
              : std::vector<std::string>{Top + "a.bak2020-0x-01.txt",
                                         Top + "a.bak" + Day + ".txt.keep",
                                         Top + "A.bak" + Day + ".txt", Top + "a.bakery.txt"};
    for (const std::string& Decoy : Decoys) PutFile(Dest + "/" + Decoy, "decoy", kBaseTime);
    PutFile(Dest + "/" + Copy(OtherDay(Case.TopCopies), "a", "2020-01-01"), "older", kBaseTime);
    PutFile(Dest + "/" + Copy(OtherDay(Case.SubCopies), "c", "2020-01-01"), "older", kBaseTime);
    fs::remove(Src + "/a.txt");
    fs::remove(Src + "/sub/c.txt");

    EXPECT_EQ(RunTask(Task), 0) << LogText();
    std::set<std::string> Left = {Fill("{M}/ab.txt"), Copy(Case.TopCopies, "ab", Day)};
    Left.insert(Decoys.begin(), Decoys.end());
    EXPECT_EQ(FilesBelow(Dest), Left) << LogText();
    // The copies' folders of sub were emptied and go; sub itself stays as
    // long as its source does.
    EXPECT_FALSE(fs::exists(Dest + "/" + Fill(Case.SubCopies))) << LogText();
    EXPECT_FALSE(fs::exists(Dest + "/" + Fill(OtherDay(Case.SubCopies)))) << LogText();
    EXPECT_TRUE(fs::is_directory(Dest + "/" + Fill("{M}/sub")));
    EXPECT_NE(LogText().find("File was deleted: \"" + Dest + "/" + Copy(Case.SubCopies, "c", Day) +
                             "\""),
              std::string::npos)
        << LogText();
  }
}

TEST_F(RunSyncTest, SourceFilesNamedLikeSecurityCopiesStay) {
  // report.bak.txt and notes.bak fit the security suffix, but the source
  // has them under exactly those names: they are the user's files.
  struct TCase {
    const char* Suffix;
    int MaxHist;
    std::vector<std::string> Own;
  } const Cases[] = {
      {"bak", 1, {"report.bak.txt", "notes.bak"}},
      {"bak-#", 3, {"report.bak-1.txt", "notes.bak-2"}},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Suffix);
    fs::remove_all(Src);
    fs::remove_all(Dest);
    const std::vector<std::string>& Own = Case.Own;
    PutFile(Src + "/report.txt", "report\n", kBaseTime);
    for (const std::string& Name : Own) PutFile(Src + "/" + Name, Name, kBaseTime);
    const std::string Task = WriteTask({Src}, Dest, [&](TBackupTaskData& T) {
      Sync(1, true)(T);
      T.KeepBak = true;
      T.BakSec.DirMode = sdNone;
      T.BakSec.FileSuffix = Case.Suffix;
      T.BakSec.MaxHist = Case.MaxHist;
    });
    ASSERT_EQ(RunTask(Task), 0) << LogText();
    EXPECT_EQ(RunTask(Task), 0) << LogText();
    EXPECT_EQ(Result.Counters.SyncDeleted, 0) << LogText();
    // A deleted report.txt does not take them along.
    fs::remove(Src + "/report.txt");
    EXPECT_EQ(RunTask(Task), 0) << LogText();
    EXPECT_EQ(Result.Counters.SyncDeleted, 1) << LogText();
    EXPECT_EQ(FilesBelow(Dest), std::set<std::string>(Own.begin(), Own.end())) << LogText();
  }
}

TEST_F(RunSyncTest, SourceFolderNamedLikeACopiesFolderKeepsItsFiles) {
  // The user's folder has the name of a folder of backup copies, and holds
  // a file of the name of a copy of a top file that goes.
  struct TCase {
    TSecDirMode DirMode;
    const char* FileSuffix;
    const char* UserFile;
  } const Cases[] = {
      {sdRootDate, "", "~bak-2020-01-01/a.txt"},
      {sdSubDir, "bak%bdate%", "~bak/a.bak2020-01-01.txt"},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.UserFile);
    fs::remove_all(Src);
    fs::remove_all(Dest);
    fs::remove(TaskLog);
    PutFile(Src + "/a.txt", "alpha\n", kBaseTime);
    PutFile(Src + "/" + Case.UserFile, "the user's\n", kBaseTime);
    const std::string Task = WriteTask({Src}, Dest, [&](TBackupTaskData& T) {
      Sync(1, true)(T);
      T.KeepBak = true;
      T.BakSec.DirMode = Case.DirMode;
      T.BakSec.DirPrefix = "~";
      T.BakSec.DirSuffix = "bak";
      T.BakSec.FileSuffix = Case.FileSuffix;
    });
    ASSERT_EQ(RunTask(Task), 0) << LogText();
    fs::remove(Src + "/a.txt");
    EXPECT_EQ(RunTask(Task), 0) << LogText();
    EXPECT_EQ(Result.Counters.SyncDeleted, 1) << LogText();
    EXPECT_EQ(LogText().find("File was deleted: \"" + Dest + "/" + Case.UserFile + "\""),
              std::string::npos)
        << LogText();
    EXPECT_EQ(Joined(FilesBelow(Dest)), std::string(Case.UserFile) + " ") << LogText();
  }
}

TEST_F(RunSyncTest, RecycleBinTakesFilesAndFolders) {
  zvtest::ScopedEnv Data{"XDG_DATA_HOME", Dir / "share"};
  const std::string Trash = Dir / "share/Trash";
  const auto Task = [&] {
    return WriteTask({Src}, Dest, [](TBackupTaskData& T) {
      Sync(1, false)(T);
      T.UseRecycler = true;
    });
  };
  FirstRun(Sync(1, false));
  fs::remove(Src + "/a.txt");
  fs::remove_all(Src + "/sub/deeper");
  EXPECT_EQ(RunTask(Task()), 0) << LogText();
  EXPECT_EQ(Joined(FilesBelow(Dest)), "b.dat sub/c.txt ") << LogText();
  EXPECT_EQ(ReadFileBytes(Trash + "/files/a.txt"), "alpha\n");
  EXPECT_EQ(ReadFileBytes(Trash + "/files/deeper/d.txt"), std::string(3000, 'd'));
  const std::string Info = ReadFileBytes(Trash + "/info/a.txt.trashinfo");
  EXPECT_NE(Info.find("\nPath=" + fs::canonical(Dest).string() + "/a.txt\n"), std::string::npos)
      << Info;
  EXPECT_TRUE(fs::exists(Trash + "/info/deeper.trashinfo"));
  const std::string Text = LogText();
  EXPECT_NE(Text.find("File was moved to the Trash: \"a.txt\""), std::string::npos) << Text;
  EXPECT_NE(Text.find("Directory was moved to the Trash: \"sub/deeper\" (1 file)"),
            std::string::npos)
      << Text;
  EXPECT_NE(Text.find("Status: 2 files deleted"), std::string::npos) << Text;
}

TEST_F(RunSyncTest, FileTheRecycleBinCannotTakeStays) {
  // A file where the trash folder should be: nothing may be deleted
  // instead.
  zvtest::ScopedEnv Data{"XDG_DATA_HOME", Dir / "share"};
  PutFile(Dir / "share/Trash", "in the way", kBaseTime);
  FirstRun(Sync(1, false));
  fs::remove(Src + "/a.txt");
  RunTask(WriteTask({Src}, Dest, [](TBackupTaskData& T) {
    Sync(1, false)(T);
    T.UseRecycler = true;
  }));
  EXPECT_EQ(Joined(FilesBelow(Dest)), "a.txt b.dat sub/c.txt sub/deeper/d.txt ") << LogText();
  const std::string Text = LogText();
  EXPECT_NE(Text.find("Error deleting file: \"a.txt\""), std::string::npos) << Text;
  EXPECT_NE(Text.find("Warning: There were errors during synchronization!"), std::string::npos)
      << Text;
}

TEST_F(RunSyncTest, DeletedSourcesSwitchSynchronisationOff) {
  // The sources may go to the trash, which needs a home of its own.
  zvtest::ScopedEnv Data{"XDG_DATA_HOME", Dir / "share"};
  MakeTree();
  const std::string Task = WriteTask({Src}, Dest, [](TBackupTaskData& T) {
    Sync(1, false)(T);
    T.DeleteSource = true;
  });
  EXPECT_EQ(RunTask(Task), 0) << LogText();
  EXPECT_EQ(Joined(FilesBelow(Dest)), "a.txt b.dat sub/c.txt sub/deeper/d.txt ") << LogText();
  EXPECT_FALSE(fs::exists(Src + "/a.txt")) << LogText();
  // The next run finds the sources gone and must still keep their backups.
  fs::remove_all(Src);
  fs::create_directories(Src);
  RunTask(Task);
  EXPECT_EQ(Joined(FilesBelow(Dest)), "a.txt b.dat sub/c.txt sub/deeper/d.txt ") << LogText();
  const std::string Text = LogText();
  EXPECT_NE(Text.find("Synchronization is switched off"), std::string::npos) << Text;
  EXPECT_EQ(Text.find("Synchronize: "), std::string::npos) << Text;
}

TEST_F(RunSyncTest, LogHeadSaysWhenSynchronisationIsSwitchedOff) {
  MakeTree();
  struct TCase {
    int Method;
    int Sources;
    bool Runs;
  } const Cases[] = {{2, 1, true}, {2, 2, false}, {3, 2, true}, {4, 1, false}, {5, 1, false}};
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Method);
    fs::remove_all(Dest);
    fs::remove(TaskLog);
    std::vector<std::string> Sources = {Src};
    if (Case.Sources > 1) Sources.push_back(Src + "/sub");
    const std::string Task = WriteTask(Sources, Dest, [&](TBackupTaskData& T) {
      T.DestMode = Case.Method;
      T.SyncMode = 1;
    });
    EXPECT_EQ(RunTask(Task), 0) << LogText();
    const std::string Head = "Options:  Synchronize - All files";
    EXPECT_NE(LogText().find(Head + (Case.Runs ? "\r\n" : " (switched off)\r\n")),
              std::string::npos)
        << LogText();
    EXPECT_EQ(LogText().find("Synchronize: ") != std::string::npos, Case.Runs) << LogText();
  }
}

TEST_F(RunSyncTest, FtpDestinationFollowsTheLocalRules) {
  if (zvtest::Run("/usr/bin/python3 -c 'import pyftpdlib' 2>&1").exitCode != 0)
    GTEST_SKIP() << "pyftpdlib is not installed";
  struct TCase {
    int Mode;
    bool Before;
    const char* Left;
  };
  // As locally: in mode 2 a copy whose source is gone still belongs to the
  // selection and goes.
  const TCase Cases[] = {
      {1, false, "b.dat sub/c.txt "},
      {2, true, "b.dat sub/c.txt "},
      {3, false, "sub/c.txt "},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE("mode " + std::to_string(Case.Mode));
    zvtest::FtpTestServer Server;
    ASSERT_TRUE(Server.Ok()) << Server.Error();
    const std::string Remote = Server.Home() + "/bu";
    fs::remove_all(Src);
    MakeTree();
    const auto Adjust = [&](bool Exclude) {
      return [&, Exclude](TBackupTaskData& T) {
        Sync(Case.Mode, Case.Before)(T);
        T.Destination.clear();
        SendToServer(T, Server, "/bu");
        if (Exclude) T.Dirs[0].Exclude.Add("DAT");
      };
    };
    EXPECT_EQ(RunTask(WriteTask({Src}, std::string(), Adjust(false))), 0) << LogText();
    ASSERT_EQ(Joined(FilesBelow(Remote)), "a.txt b.dat sub/c.txt sub/deeper/d.txt ") << LogText();
    fs::remove(Src + "/a.txt");
    fs::remove_all(Src + "/sub/deeper");
    PutFile(Remote + "/stray.txt", "x", kBaseTime);
    EXPECT_EQ(RunTask(WriteTask({Src}, std::string(), Adjust(true))), 0) << LogText();
    EXPECT_EQ(Joined(FilesBelow(Remote)), Case.Left) << LogText();
    EXPECT_FALSE(fs::exists(Remote + "/sub/deeper"));
    EXPECT_NE(LogText().find("Synchronize: /bu"), std::string::npos) << LogText();

    // A source that lists empty deletes nothing on the server either.
    fs::remove_all(Src);
    fs::create_directories(Src);
    fs::remove(TaskLog);
    EXPECT_EQ(RunTask(WriteTask({Src}, std::string(), Adjust(true))), kExitSourceUnavailable)
        << LogText();
    EXPECT_EQ(Joined(FilesBelow(Remote)), Case.Left) << LogText();
    EXPECT_NE(LogText().find("is empty while its backup is not"), std::string::npos) << LogText();
  }
}

// A task may change the letter case of every name at its destination (the
// task's own ChangeNames, or the server's connection): its synchronisation
// compares the source's names in that form, so a run keeps what it copied
// (a capital beyond ASCII included), run after run, reads each source
// folder under its own name, and still removes what left the source.
TEST_F(RunSyncTest, NamesInTheDestinationsLetterCaseKeepTheirCopies) {
  const bool HaveServer =
      zvtest::Run("/usr/bin/python3 -c 'import pyftpdlib' 2>&1").exitCode == 0;
  const std::set<std::string> Source = {"Note.txt", "Ärger dir/Brief.txt", "sub/c.txt"};
  struct TCase {
    bool Ftp;
    TTextChange Case;
  } const Cases[] = {{false, tcLower}, {false, tcUpper}, {true, tcNone}, {true, tcLower},
                     {true, tcUpper}};
  for (const TCase& C : Cases) {
    SCOPED_TRACE(std::string(C.Ftp ? "FTP" : "local") + ", ChangeNames=" + std::to_string(C.Case));
    if (C.Ftp && !HaveServer) continue;
    std::unique_ptr<zvtest::FtpTestServer> Server;
    if (C.Ftp) Server = std::make_unique<zvtest::FtpTestServer>();
    if (Server) {
      ASSERT_TRUE(Server->Ok()) << Server->Error();
    }
    // On a server the folder of the task is a name the connection sends too.
    const std::string Backup = C.Ftp ? Server->Home() + "/" + ChangeTextCase("bu", C.Case) : Dest;
    const auto Held = [&C](const std::set<std::string>& Names) {
      std::set<std::string> Mapped;
      for (const std::string& Name : Names) Mapped.insert(ChangeTextCase(Name, C.Case));
      return Mapped;
    };
    fs::remove_all(Src);
    fs::remove_all(Dest);
    for (const std::string& Name : Source) PutFile(Src + "/" + Name, Name, kBaseTime);
    const std::string Task = WriteTask({Src}, C.Ftp ? std::string() : Dest, [&](TBackupTaskData& T) {
      Sync(1, false)(T);
      if (!C.Ftp) {
        T.FnMode = C.Case;
        return;
      }
      SendToServer(T, *Server, "/bu");
      T.FtpPar.CaseMode = C.Case;
    });
    const auto ExpectClean = [this] {
      EXPECT_EQ(LogText().find("was deleted"), std::string::npos) << LogText();
      EXPECT_EQ(LogText().find("errors during synchronization"), std::string::npos) << LogText();
    };
    for (const int Round : {1, 2}) {
      SCOPED_TRACE("run " + std::to_string(Round));
      fs::remove(TaskLog);
      EXPECT_EQ(RunTask(Task), kExitOK) << LogText();
      EXPECT_EQ(FilesBelow(Backup), Held(Source)) << LogText();
      ExpectClean();
    }
    fs::remove(Src + "/Note.txt");
    fs::remove(TaskLog);
    EXPECT_EQ(RunTask(Task), kExitOK) << LogText();
    EXPECT_EQ(FilesBelow(Backup), Held({"Ärger dir/Brief.txt", "sub/c.txt"})) << LogText();
    EXPECT_EQ(LogText().find("errors during synchronization"), std::string::npos) << LogText();
  }
}

// Names a server lists that would lead out of the folder listed are
// reported as refused by the synchronisation and make the run end with
// errors; the files of the source still arrive.
TEST_F(RunSyncTest, HostileNamesInAnFtpListingAreRefusedAndCounted) {
  zvtest::TempDir ServerDir;
  const std::string Home = ServerDir / "home";
  fs::create_directories(Home + "/bu");
  const std::string User = "zvtester", Password = "Pw-hostile-list";
  zvtest::ServerProcess Process;
  uint16_t Port = 0;
  std::string Error;
  ASSERT_TRUE(zvtest::StartHostileListingServer(Process, ServerDir, Home, User, Password, Port, Error))
      << Error;
  PutFile(Src + "/a.txt", "alpha", kBaseTime);
  const std::string Task = WriteTask({Src}, std::string(), [&](TBackupTaskData& T) {
    Sync(1, false)(T);
    T.BuFtp = true;
    T.Destination.clear();
    T.FtpPar.Host = "127.0.0.1";
    T.FtpPar.Port = Port;
    T.FtpPar.Username = User;
    T.FtpPar.Password = Password;
    T.FtpPar.Directory = "/bu";
    T.FtpPar.ConnTimeout = 5000;
    T.FtpPar.ResponseTimeOut = 5000;
  });
  EXPECT_EQ(RunTask(Task), kExitErrors) << LogText();
  const std::string Log = LogText();
  EXPECT_EQ(ReadFileBytes(Home + "/bu/a.txt"), "alpha") << Log;
  for (const char* Name : zvtest::kHostileListedNames) {
    std::string Logged;  // as logged: a backslash doubled
    for (const char* C = Name; *C; ++C) Logged += *C == '\\' ? std::string("\\\\") : std::string(1, *C);
    EXPECT_NE(Log.find("Name \"" + Logged + "\" listed in \"/bu\" was refused"), std::string::npos)
        << Name << "\n" << Log;
  }
}

}  // namespace
}  // namespace zvrun
