// Synchronisation of whole runs: what goes from the backup when it went
// from the source, and what must never go.
#include <sys/stat.h>
#include <unistd.h>

#include "RunFixture.h"
#include "support/FtpTestServer.h"

namespace zvrun {
namespace {

// These tests run whole backups on a small tree and compare what is left in the destination with a
// literal list. FirstRun makes the tree and the first backup, the test then changes the source or
// the destination, and a later run shows what synchronisation removes or keeps. Sync supplies the
// settings for this, alone or as the base of a larger adjustment. Joined writes the names in the
// sorted order of the set, each followed by a space, so expected lists end with a space.
std::string Joined(const std::set<std::string>& Files) {
  std::string Text;
  for (const std::string& File : Files) Text += File + " ";
  return Text;
}

class RunSyncTest : public TRunFixture {
protected:
  // Backs the fixture tree up once with Adjust, then lets Change alter the
  // source and runs the task again with Adjust2 (Adjust when empty).
  std::string FirstRun(const std::function<void(TBackupTaskData&)>& Adjust) {
    // Neither Src nor Dest is emptied here, so a test that calls this in a loop must clear both
    // first.
    MakeTree();
    const std::string Task = WriteTask({Src}, Dest, Adjust);
    EXPECT_EQ(RunTask(Task), 0) << LogText();
    // Pins the starting state: without it, a file that was never copied would later pass for one
    // that synchronisation deleted.
    EXPECT_EQ(Joined(FilesBelow(Dest)), "a.txt b.dat sub/c.txt sub/deeper/d.txt ");
    return Task;
  }

  // Mode and Before are captured by value, so the returned function stays valid after this call
  // and can also be applied inside another adjustment.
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
    // b.dat stays in the source but is no longer selected, which separates the modes: 1 and 2
    // leave its copy, 3 removes it too, so "b.dat sub/c.txt " shrinks to "sub/c.txt ".
    const std::string Task = WriteTask({Src}, Dest, [&](TBackupTaskData& T) {
      Sync(Case.Mode, Case.Before)(T);
      T.Dirs[0].Exclude.Add("DAT");
    });
    EXPECT_EQ(RunTask(Task), 0) << LogText();
    EXPECT_EQ(Joined(FilesBelow(Dest)), Case.Left) << LogText();
    // The list names files, so a folder left behind empty would not show in it.
    EXPECT_FALSE(fs::exists(Dest + "/sub/deeper"));
    EXPECT_NE(LogText().find("Synchronize: "), std::string::npos);
  }
}

TEST_F(RunSyncTest, KeepsCopiesOutsideTheTimeSlotOfTheCommandLine) {
  const std::string Task = FirstRun(Sync(3, false));
  TRunOptions Options;
  Options.Interaction = iaQuiet;
  Options.CmdTmPeriod.Mode = tmToday;  // the fixture files are years old
  // This run bypasses RunTask to pass its own options, so the result is cleared by hand first.
  Result = TRunResult();
  EXPECT_EQ(RunBackupTaskFile(Task, Options, Host, Result), 0) << LogText();
  EXPECT_EQ(Joined(FilesBelow(Dest)), "a.txt b.dat sub/c.txt sub/deeper/d.txt ") << LogText();
}

TEST_F(RunSyncTest, MissingSourceDeletesNothing) {
  const std::string Task = FirstRun(Sync(1, true));
  // A source that is absent as a whole must not be taken for one whose files were all deleted,
  // even with synchronisation set to come before the copying.
  fs::remove_all(Src);
  EXPECT_EQ(RunTask(Task), 3) << LogText();
  EXPECT_EQ(Joined(FilesBelow(Dest)), "a.txt b.dat sub/c.txt sub/deeper/d.txt ");
}

TEST_F(RunSyncTest, UnreadableSourceFolderDeletesNothingBelowIt) {
  if (zvtest::IsRoot()) GTEST_SKIP() << "root reads every folder";
  const std::string Task = FirstRun(Sync(1, true));
  // This copy has no source file, but with the source folder unreadable the run cannot know that,
  // so it has to stay.
  PutFile(Dest + "/sub/gone.txt", "x", kBaseTime);
  ASSERT_EQ(chmod((Src + "/sub").c_str(), 0), 0);
  const int Code = RunTask(Task);
  // Permissions come back before the checks, as an ordinary user could not empty the folder
  // without them.
  chmod((Src + "/sub").c_str(), 0755);
  EXPECT_NE(Code, 0);
  EXPECT_EQ(Joined(FilesBelow(Dest)), "a.txt b.dat sub/c.txt sub/deeper/d.txt sub/gone.txt ")
      << LogText();
  EXPECT_NE(LogText().find("Warning: There were errors during synchronization!"),
            std::string::npos);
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
  // File copies get the suffix before the extension: a.txt becomes a.old.txt. A deleted folder is
  // kept whole, with d.txt unchanged inside, either renamed to Del-deeper or moved into the
  // subfolder. Capitals sort before small letters, so Del- names precede b.dat and c.txt.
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
  // The source exists again but is empty, unlike a missing one, so its files do look deleted.
  fs::create_directories(Src);
  RunTask(Task);
  EXPECT_EQ(Joined(FilesBelow(Dest)), "a.txt b.dat sub/c.txt sub/deeper/d.txt ") << LogText();
  const std::string Text = LogText();
  EXPECT_NE(Text.find("Synchronization is switched off"), std::string::npos) << Text;
  EXPECT_EQ(Text.find("Synchronize: "), std::string::npos) << Text;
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
    // The server's home is a local folder, so the uploaded files can be checked and changed
    // directly on disk.
    const std::string Remote = Server.Home() + "/bu";
    fs::remove_all(Src);
    MakeTree();
    const auto Adjust = [&](bool Exclude) {
      // Exclude is copied because it ends with the outer call; Case and Server are held by
      // reference, so the function must be used within this pass of the loop.
      return [&, Exclude](TBackupTaskData& T) {
        Sync(Case.Mode, Case.Before)(T);
        T.BuFtp = true;
        T.Destination.clear();
        T.FtpPar.Host = "127.0.0.1";
        T.FtpPar.Port = Server.Port();
        T.FtpPar.Username = Server.User();
        T.FtpPar.Password = Server.Password();
        T.FtpPar.Directory = "/bu";
        T.FtpPar.ConnTimeout = 5000;
        T.FtpPar.ResponseTimeOut = 5000;
        if (Exclude) T.Dirs[0].Exclude.Add("DAT");
      };
    };
    EXPECT_EQ(RunTask(WriteTask({Src}, std::string(), Adjust(false))), 0) << LogText();
    // Stops the test here, since the deletions checked below mean nothing without a complete first
    // upload.
    ASSERT_EQ(Joined(FilesBelow(Remote)), "a.txt b.dat sub/c.txt sub/deeper/d.txt ") << LogText();
    fs::remove(Src + "/a.txt");
    fs::remove_all(Src + "/sub/deeper");
    PutFile(Remote + "/stray.txt", "x", kBaseTime);
    EXPECT_EQ(RunTask(WriteTask({Src}, std::string(), Adjust(true))), 0) << LogText();
    EXPECT_EQ(Joined(FilesBelow(Remote)), Case.Left) << LogText();
    EXPECT_FALSE(fs::exists(Remote + "/sub/deeper"));
    EXPECT_NE(LogText().find("Synchronize: /bu"), std::string::npos) << LogText();
  }
}

}  // namespace
}  // namespace zvrun
