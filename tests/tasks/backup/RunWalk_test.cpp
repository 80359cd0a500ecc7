// The directory walk of a backup run and the file operations it and the
// rest of the run use at a destination.
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/ErrorTexts.h"
#include "core/FileTimes.h"
#include "core/LinkPlaceholder.h"
#include "core/PathUtils.h"
#include "core/VolumePaths.h"
#include "platform/CopyKeys.h"
#include "support/TestSupport.h"
#include "tasks/backup/BackupTaskFile.h"
#include "tasks/backup/TaskCommands.h"
#include "tasks/backup/run/BackupRun.h"
#include "tasks/backup/BackupRunProbe.h"

namespace {

namespace fs = std::filesystem;
using zvtest::ReadFileBytes;
using zvtest::TempDir;
using zvtest::WriteFileBytes;

void PutFile(const std::string& Path, const std::string& Content = "data\n") {
  fs::create_directories(fs::path(Path).parent_path());
  WriteFileBytes(Path, Content);
}

// Relative paths of the files (and links) below Root.
std::set<std::string> FilesBelow(const std::string& Root) {
  std::set<std::string> Files;
  if (!fs::exists(Root)) return Files;
  for (const auto& Item : fs::recursive_directory_iterator(Root)) {
    if (Item.is_directory() && !Item.is_symlink()) continue;
    const std::string Rel = fs::relative(Item.path(), Root).string();
    // The record of the keys that prove the placeholders is no copy.
    if (Rel != kCopyKeyRecordName) Files.insert(Rel);
  }
  return Files;
}

// Relative paths of the folders below Root.
std::set<std::string> FoldersBelow(const std::string& Root) {
  std::set<std::string> Folders;
  if (!fs::exists(Root)) return Folders;
  for (const auto& Item : fs::recursive_directory_iterator(Root))
    if (Item.is_directory() && !Item.is_symlink())
      Folders.insert(fs::relative(Item.path(), Root).string());
  return Folders;
}

std::string Joined(const std::set<std::string>& Items) {
  std::string Text;
  for (const std::string& Item : Items) Text += Item + "\n";
  return Text;
}

// A clock whose pauses cost no time: they are added up, and a test may act
// during one.
class TTestClock : public IRunClock {
public:
  TDateTime Now() override { return System.Now(); }
  uint64_t TickMs() override { return Tick; }
  void SleepMs(uint32_t Ms) override {
    Slept += Ms;
    Tick += Ms;
    if (OnSleep) OnSleep();
  }
  TSystemClock System;
  uint64_t Tick = 1000;
  uint64_t Slept = 0;
  std::function<void()> OnSleep;
};

// A display that lets a test act when the run starts to copy a file.
class TTestProgress : public IProgressSink {
public:
  int ShowStatus(TResultStatus /*Mode*/, const std::string& /*Hint*/,
                 const std::string& /*Status1*/, const std::string& /*Status2*/,
                 std::uint32_t /*Color*/, int /*Wait*/) override {
    return kProgressNone;
  }
  int Terminate() override { return kProgressNone; }
  void UpdatePrompt(TSourceSelection /*Source*/, const std::string& /*Hint*/,
                    const std::string& Prompt, int64_t /*FileSize*/) override {
    if (OnFile) OnFile(Prompt);
  }
  std::function<void(const std::string&)> OnFile;
};

class TTestHost : public IRunHost {
public:
  IProgressSink& Progress() override { return Sink; }
  TRunRequests& Requests() override { return Requests_; }
  IPromptHandler& Prompter() override { return prompter_; }
  IMessageBoxHandler& MessageBox() override { return box_; }
  IRunClock& Clock() override { return Clock_; }
  ISystemHooks& System() override { return hooks_; }

  TTestProgress Sink;
  TTestClock Clock_;
  TRunRequests Requests_;

private:
  THeadlessPrompter prompter_{[](const std::string&) {}};
  THeadlessMessageBox box_{[](const std::string&) {}};
  ISystemHooks hooks_;
};

class RunWalkTest : public ::testing::Test {
protected:
  void SetUp() override {
    Saved = ZvSettings;
    IniDir = Dir.path();
    ProgLogFile = Dir / "Zembra.log";
    ZvSettings.OtherSettings.MaxWaitTime = 0;
    ClearExitCode();
    fs::create_directories(Src);
  }
  void TearDown() override {
    ZvSettings = Saved;
    IniDir.clear();
    ProgLogFile.clear();
    ErrorCount = 0;
    ClearExitCode();
  }

  // A task with the new-task defaults, the source Src into Dest by method
  // 2 (the source's content straight into Dest), a verbose log, and
  // whatever Adjust changes.
  std::string WriteTask(const std::function<void(TBackupTaskData&, TExtensionList&)>& Adjust = {}) {
    TBackupTaskData Task;
    ResetTaskSettings(Task);
    Task.Destination = Dest;
    Task.DriveId = "Drv?";
    Task.DestMode = 2;
    Task.TaskProtMode = 3;
    Task.TaskLogName = TaskLog;
    TExtensionList Entry(TTimePeriod(), sdmNormal);
    Entry.VPath = Src;
    Entry.SPath = Src;
    if (Adjust) Adjust(Task, Entry);
    Task.Dirs.push_back(Entry);
    const std::string File = Dir / "task.buj";
    TTaskFileResult Written;
    EXPECT_TRUE(WriteTaskFile(File, Task, TTaskWriteOptions(), Written)) << Written.ErrorText;
    return File;
  }

  int RunTask(const std::string& TaskFile) {
    TRunOptions Options;
    Options.Interaction = iaQuiet;
    Result = TRunResult();
    return RunBackupTaskFile(TaskFile, Options, Host, Result);
  }

  std::string LogText() { return ReadFileBytes(TaskLog); }

  // A run object for the members, with a verbose log of its own.
  std::unique_ptr<TBackupRunProbe> MakeRun() {
    auto Run = std::make_unique<TBackupRunProbe>(Host, TRunOptions(), Result);
    ResetTaskSettings(Run->Task);
    Run->Log.OpenLogFile(3, MemberLog, false);
    return Run;
  }
  std::string MemberLogText() { return ReadFileBytes(MemberLog); }

  TZvSettings Saved;
  TempDir Dir;
  TTestHost Host;
  TRunResult Result;
  const std::string Src = Dir / "data/src";
  const std::string Dest = Dir / "dest";
  const std::string TaskLog = Dir / "task.log";
  const std::string MemberLog = Dir / "member.log";
  zvtest::ScopedEnv State{"XDG_STATE_HOME", Dir / "state"};
  zvtest::ScopedEnv Share{"XDG_DATA_HOME", Dir / "share"};
};

// ---- Where each method puts the files ----

TEST_F(RunWalkTest, EachMethodAndNameRulePlaceTheTreeAtItsDestination) {
  PutFile(Src + "/a.txt");
  PutFile(Src + "/Sub/B.Txt");
  PutFile(Src + "/Sub/Deep/c:d.txt");
  // Run markers of this and of other running instances are never copied.
  PutFile(Src + "/Zembra.lock");
  PutFile(Src + "/Sub/Zembra-4711.lock");
  const std::string SrcBelowDrive = RemovePathDelimiter(
      MakeRelativePath(Dest, MakeDestinationPath(1, "Drv?", Dest, Src)));
  const std::string SrcWithDrive = RemovePathDelimiter(
      MakeRelativePath(Dest, MakeDestinationPath(0, "Drv?", Dest, Src)));
  struct TCase {
    const char* Name;
    int Method;
    TTextChange Case;
    TCharRepl Repl;
    std::string Top;  // folder of the source below Dest
    std::set<std::string> Files;
  } const Cases[] = {
      {"method 0", 0, tcNone, cpNot, SrcWithDrive, {"a.txt", "Sub/B.Txt", "Sub/Deep/c:d.txt"}},
      {"method 1", 1, tcNone, cpNot, SrcBelowDrive, {"a.txt", "Sub/B.Txt", "Sub/Deep/c:d.txt"}},
      {"method 2", 2, tcNone, cpNot, "", {"a.txt", "Sub/B.Txt", "Sub/Deep/c:d.txt"}},
      {"method 3", 3, tcNone, cpNot, "src", {"a.txt", "Sub/B.Txt", "Sub/Deep/c:d.txt"}},
      // Names below the source change as the task asks, folders included, so
      // that the files land in the folders that were made for them.
      {"lower case", 2, tcLower, cpNot, "", {"a.txt", "sub/b.txt", "sub/deep/c:d.txt"}},
      {"upper case", 2, tcUpper, cpNot, "", {"A.TXT", "SUB/B.TXT", "SUB/DEEP/C:D.TXT"}},
      {"replaced characters", 2, tcNone, cpSimple, "", {"a.txt", "Sub/B.Txt", "Sub/Deep/c~d.txt"}},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    fs::remove_all(Dest);
    fs::remove(TaskLog);
    const std::string Task = WriteTask([&](TBackupTaskData& T, TExtensionList&) {
      T.DestMode = Case.Method;
      T.FnMode = Case.Case;
      T.ReplMode = Case.Repl;
      T.ReplChar = '~';
    });
    EXPECT_EQ(RunTask(Task), kExitOK) << LogText();
    std::set<std::string> Expected;
    for (const std::string& File : Case.Files)
      Expected.insert(Case.Top.empty() ? File : Case.Top + "/" + File);
    EXPECT_EQ(Joined(FilesBelow(Dest)), Joined(Expected));
    EXPECT_EQ(Result.Counters.FilesCopied, 3);
    if (Case.Case != tcNone || Case.Repl != cpNot || !zvtest::HaveTool("diff")) continue;
    const std::string Mirror = Case.Top.empty() ? Dest : Dest + "/" + Case.Top;
    zvtest::CommandResult Diff = zvtest::Run("diff -r -x 'Zembra*.lock' " +
                                             zvtest::ShellQuote(Src) + " " +
                                             zvtest::ShellQuote(Mirror));
    EXPECT_EQ(Diff.exitCode, 0) << Diff.out;
  }
}

// ---- Which folders the walk enters ----

TEST_F(RunWalkTest, TaggedAndExcludedFoldersAndEmptyFolders) {
  PutFile(Src + "/top.txt");
  PutFile(Src + "/keep/k.txt");
  PutFile(Src + "/keep/inner/i.txt");
  PutFile(Src + "/skip/s.txt");
  PutFile(Src + "/skip/below/b.txt");
  PutFile(Src + "/onlytmp/x.tmp");
  fs::create_directories(Src + "/empty");
  struct TCase {
    const char* Name;
    std::function<void(TBackupTaskData&, TExtensionList&)> Adjust;
    std::set<std::string> Files;
    std::set<std::string> Folders;
  } const Cases[] = {
      {"every folder, empty ones too",
       [](TBackupTaskData&, TExtensionList&) {},
       {"top.txt", "keep/k.txt", "keep/inner/i.txt", "skip/s.txt", "skip/below/b.txt",
        "onlytmp/x.tmp"},
       {"keep", "keep/inner", "skip", "skip/below", "onlytmp", "empty"}},
      {"without empty folders",
       [](TBackupTaskData& T, TExtensionList& E) {
         T.EmptyDirs = true;
         E.Exclude.Add("TMP");
       },
       {"top.txt", "keep/k.txt", "keep/inner/i.txt", "skip/s.txt", "skip/below/b.txt"},
       {"keep", "keep/inner", "skip", "skip/below"}},
      {"excluded folder is not entered",
       [this](TBackupTaskData&, TExtensionList& E) { E.SubDirList[Src + "/skip/"] = false; },
       {"top.txt", "keep/k.txt", "keep/inner/i.txt", "onlytmp/x.tmp"},
       {"keep", "keep/inner", "onlytmp", "empty"}},
      {"excluded by a folder pattern",
       [](TBackupTaskData&, TExtensionList& E) { E.DirMask = {"sk*"}; },
       {"top.txt", "keep/k.txt", "keep/inner/i.txt", "onlytmp/x.tmp"},
       {"keep", "keep/inner", "onlytmp", "empty"}},
      // Only the tagged folder and what lies below it; never the root's files.
      {"tagged folders only",
       [this](TBackupTaskData&, TExtensionList& E) {
         E.IncludeDirs = true;
         E.SubDirList[Src + "/keep/"] = false;
         E.SubDirList[Src + "/skip/below/"] = false;
       },
       {"keep/k.txt", "keep/inner/i.txt", "skip/below/b.txt"},
       {"keep", "keep/inner", "skip", "skip/below"}},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    fs::remove_all(Dest);
    fs::remove(TaskLog);
    EXPECT_EQ(RunTask(WriteTask(Case.Adjust)), kExitOK) << LogText();
    EXPECT_EQ(Joined(FilesBelow(Dest)), Joined(Case.Files));
    EXPECT_EQ(Joined(FoldersBelow(Dest)), Joined(Case.Folders));
  }
}

// Each destination folder the run makes is logged once, whoever made it
// (folders are made ahead of the walk where it would make them); a rerun
// makes and logs none.
TEST_F(RunWalkTest, EachFolderMadeIsLoggedOnce) {
  for (int I = 0; I < 40; ++I) PutFile(Src + "/d" + std::to_string(I) + "/x/f.txt");
  const std::string Task = WriteTask();
  const auto Made = [&](const std::string& Folder) {
    const std::string Line = "Creating subdirectory: \"" + Dest + "/" + Folder + "/\"";
    size_t Count = 0;
    const std::string Log = LogText();
    for (size_t At = Log.find(Line); At != std::string::npos; At = Log.find(Line, At + 1)) ++Count;
    return Count;
  };
  ASSERT_EQ(RunTask(Task), kExitOK) << LogText();
  for (int I = 0; I < 40; ++I) {
    const std::string Folder = "d" + std::to_string(I);
    EXPECT_EQ(Made(Folder), 1u) << Folder << "\n" << LogText();
    EXPECT_EQ(Made(Folder + "/x"), 1u) << Folder << "\n" << LogText();
  }
  fs::remove(TaskLog);
  ASSERT_EQ(RunTask(Task), kExitOK) << LogText();
  EXPECT_EQ(LogText().find("Creating subdirectory"), std::string::npos) << LogText();
}

TEST_F(RunWalkTest, OnlyFilesChangedSinceTheLastRunPassTheArchiveRule) {
  PutFile(Src + "/a.txt", "a\n");
  PutFile(Src + "/sub/b.txt", "b\n");
  const std::string Task = WriteTask([](TBackupTaskData& T, TExtensionList&) {
    T.UseArch = true;
    T.OnlyArch = true;
    T.ArchBit = true;
  });
  EXPECT_EQ(RunTask(Task), kExitOK) << LogText();
  EXPECT_EQ(Result.Counters.FilesCopied, 2);

  PutFile(Src + "/sub/b.txt", "b, changed\n");
  fs::remove(TaskLog);
  EXPECT_EQ(RunTask(Task), kExitOK) << LogText();
  // The unchanged file counts as selected but is not copied.
  EXPECT_EQ(Result.Counters.FilesSelected, 2);
  EXPECT_EQ(Result.Counters.FilesCopied, 1);
  EXPECT_EQ(ReadFileBytes(Dest + "/sub/b.txt"), "b, changed\n");
  EXPECT_NE(LogText().find("Skipped - archive state not set at source: \"a.txt\""),
            std::string::npos)
      << LogText();
}

// ---- Links, pipes and files that go away ----

TEST_F(RunWalkTest, LinksAreFollowedRecordedOrLeftAsTheTaskSays) {
  const std::string Outside = Dir / "data/outside";
  PutFile(Src + "/real/r.txt", "real\n");
  PutFile(Outside + "/o.txt", "outside\n");
  fs::create_directory_symlink(Outside, Src + "/dirlink");
  fs::create_symlink(Outside + "/o.txt", Src + "/filelink");
  fs::create_symlink(Dir / "nowhere", Src + "/dangling");
  ASSERT_EQ(mkfifo((Src + "/pipe").c_str(), 0600), 0);
  const std::string TargetRoot = RemovePathDelimiter(
      MakeRelativePath(Dest, MakeDestinationPath(0, "Drv?", Dest, Outside)));
  const std::string SourceRoot = RemovePathDelimiter(
      MakeRelativePath(Dest, MakeDestinationPath(0, "Drv?", Dest, Src)));
  struct TCase {
    const char* Name;
    bool Ignore, Use, Follow;
    int Method;
    std::set<std::string> Files;
    int LeftOut;  // links named in the log and counted, not kept
  } const Cases[] = {
      {"ignored", true, false, false, 2, {"real/r.txt"}, 3},
      {"recorded",
       false,
       false,
       false,
       2,
       {"real/r.txt", "dirlink.zvlink", "filelink.zvlink", "dangling.zvlink"},
       0},
      // A dangling link cannot be followed: it is kept as a link.
      {"followed",
       false,
       true,
       false,
       2,
       {"real/r.txt", "dirlink/o.txt", "filelink", "dangling.zvlink"},
       0},
      // The target is backed up under its own drive folder; the link leaves
      // its information file where it was.
      {"followed to its own drive folder",
       false,
       true,
       true,
       0,
       {SourceRoot + "/real/r.txt", SourceRoot + "/dirlink.zvlink", SourceRoot + "/filelink",
        SourceRoot + "/dangling.zvlink", TargetRoot + "/o.txt"},
       0},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    fs::remove_all(Dest);
    fs::remove(TaskLog);
    const std::string Task = WriteTask([&](TBackupTaskData& T, TExtensionList&) {
      T.IgnoreJunctions = Case.Ignore;
      T.UseJunctions = Case.Use;
      T.FollowJunctions = Case.Follow;
      T.DestMode = Case.Method;
    });
    EXPECT_EQ(RunTask(Task), kExitOK) << LogText();
    EXPECT_EQ(Joined(FilesBelow(Dest)), Joined(Case.Files)) << LogText();
    EXPECT_EQ(Result.Counters.LinksLeftOut, Case.LeftOut);
    // A link's copy is a file of its own, never a link into the source.
    for (const std::string& File : FilesBelow(Dest))
      EXPECT_FALSE(fs::is_symlink(Dest + "/" + File)) << File;
  }
  EXPECT_EQ(ReadFileBytes(Dest + "/" + SourceRoot + "/filelink"), "outside\n");

  // The information file tells where the link leads, its kind (1: a link
  // to a folder) and the link's own text.
  fs::remove_all(Dest);
  RunTask(WriteTask([](TBackupTaskData& T, TExtensionList&) { T.IgnoreJunctions = false; }));
  // (After the first line, which ends in the proof that this account's
  // program wrote it.)
  const auto After = [](const std::string& Content) { return Content.substr(Content.find('\n') + 1); };
  EXPECT_EQ(After(ReadFileBytes(Dest + "/dirlink.zvlink")), Outside + "\r\n1\r\n" + Outside + "\r\n");
  EXPECT_EQ(After(ReadFileBytes(Dest + "/dangling.zvlink")),
            std::string(Dir / "nowhere") + "\r\n2\r\n" + std::string(Dir / "nowhere") + "\r\n");
  TLinkPlaceholder Read;
  EXPECT_TRUE(ParseLinkPlaceholder(ReadFileBytes(Dest + "/dirlink.zvlink"), "dirlink.zvlink", Read));
  const std::string Log = LogText();
  EXPECT_NE(Log.find("Symbolic link to a directory: \"" + Src + "/dirlink\" => \"" + Outside +
                     "\" - write info"),
            std::string::npos)
      << Log;
}

// A placeholder is an output like a copy: nobody but this account may
// write it, whatever the umask lets through, and nobody the link's folder
// keeps out may read it.
TEST_F(RunWalkTest, PlaceholdersAreNoMoreOpenThanTheLinksFolder) {
  fs::create_directories(Src);
  fs::create_symlink(Dir / "nowhere", Src + "/dangling");
  const mode_t Before = umask(0);
  struct TCase {
    mode_t Folder, Umask, Wanted;
  } const Cases[] = {
      {0700, 0, 0600},
      {0700, 022, 0600},
      {0750, 0, 0640},
      {0755, 002, 0644},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Folder);
    umask(Case.Umask);
    fs::remove_all(Dest);
    ASSERT_EQ(chmod(Src.c_str(), Case.Folder), 0);
    EXPECT_EQ(RunTask(WriteTask([](TBackupTaskData& T, TExtensionList&) {
                T.IgnoreJunctions = false;
                T.DestMode = 2;
              })),
              kExitOK)
        << LogText();
    struct stat St {};
    ASSERT_EQ(lstat((Dest + "/dangling.zvlink").c_str(), &St), 0) << LogText();
    EXPECT_EQ(St.st_mode & 07777, Case.Wanted);
  }
  umask(Before);
  chmod(Src.c_str(), 0700);
}

// Where the task neither follows nor keeps links (links ignored, or a zip
// method), each link is named in the log at its default level and counted
// in the source's status line: none goes without a word.
TEST_F(RunWalkTest, LinksLeftOutAreNamedAndCounted) {
  PutFile(Src + "/real/r.txt", "real\n");
  fs::create_directory_symlink("real", Src + "/dirlink");
  fs::create_symlink("real/r.txt", Src + "/filelink");
  fs::create_symlink("nowhere", Src + "/dangling");
  struct TCase {
    const char* Name;
    bool Ignore;
    int Method;
  } const Cases[] = {{"ignored", true, 2}, {"one zip", false, 4}, {"zip per folder", false, 6}};
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    fs::remove_all(Dest);
    fs::remove(TaskLog);
    EXPECT_EQ(RunTask(WriteTask([&](TBackupTaskData& T, TExtensionList&) {
                T.IgnoreJunctions = Case.Ignore;
                T.DestMode = Case.Method;
                T.TaskProtMode = 1;
              })),
              kExitOK)
        << LogText();
    EXPECT_EQ(Result.Counters.LinksLeftOut, 3);
    const std::string Log = LogText();
    for (const std::string& Line : std::vector<std::string>{
             "Symbolic link to a directory: \"" + Src + "/dirlink\" => \"real\" - ignored",
             "Symbolic link: \"filelink\" => \"real/r.txt\" - ignored",
             "Symbolic link: \"dangling\" => \"nowhere\" - ignored",
             "(3 symbolic links left out)"})
      EXPECT_NE(Log.find(Line), std::string::npos) << Line << "\n" << Log;
    for (const std::string& File : FilesBelow(Dest))
      EXPECT_FALSE(IsLinkFileName(File)) << File;
  }
}

TEST_F(RunWalkTest, LinksBackIntoTheTreeAreEnteredOnce) {
  PutFile(Src + "/x/x.txt");
  PutFile(Src + "/y/y.txt");
  fs::create_directory_symlink(Src, Src + "/loop");
  fs::create_directory_symlink(Src + "/y", Src + "/x/to_y");
  fs::create_directory_symlink(Src + "/x", Src + "/y/to_x");
  const std::string Task = WriteTask([](TBackupTaskData& T, TExtensionList&) {
    T.IgnoreJunctions = false;
    T.UseJunctions = true;
  });
  EXPECT_EQ(RunTask(Task), kExitOK) << LogText();
  // x is walked, then y through x's link; y's link back to x and the link to
  // the source itself are not entered; the real y is still backed up.
  EXPECT_EQ(Joined(FilesBelow(Dest)), Joined({"x/x.txt", "x/to_y/y.txt", "y/y.txt"}));
  const std::string Log = LogText();
  EXPECT_NE(Log.find("\"" + Src + "/loop\" => \"" + Src + "\" - recursive (skipped)"),
            std::string::npos)
      << Log;
  EXPECT_NE(Log.find("\"" + Src + "/x/to_y/to_x\" => \"" + Src + "/x\" - recursive (skipped)"),
            std::string::npos)
      << Log;
}

TEST_F(RunWalkTest, AFileDeletedDuringTheRunIsAWarningAndTheRunGoesOn) {
  // Deleted before the walk comes to it, or after the walk looked at it and
  // before its copy opens it.
  for (const char* Trigger : {"/a.txt", "/b.txt"}) {
    SCOPED_TRACE(Trigger);
    fs::remove_all(Src);
    fs::remove_all(Dest);
    PutFile(Src + "/a.txt");
    PutFile(Src + "/b.txt");
    PutFile(Src + "/c.txt");
    Host.Sink.OnFile = [this, Trigger](const std::string& File) {
      if (File == Src + Trigger) fs::remove(Src + "/b.txt");
    };
    EXPECT_EQ(RunTask(WriteTask()), kExitOK) << LogText();
    EXPECT_EQ(Joined(FilesBelow(Dest)), Joined({"a.txt", "c.txt"}));
    EXPECT_EQ(Result.Counters.Warnings, 1);
    EXPECT_EQ(Result.Counters.Errors, 0);
    EXPECT_EQ(Result.Counters.FilesSelected, 2);
    EXPECT_EQ(Result.Counters.FilesCopied, 2);
    EXPECT_NE(LogText().find("File no longer exists: \"b.txt\""), std::string::npos) << LogText();
  }
}

// Folders further on are looked at while the walk copies: a folder that
// changes after its look is treated as one that changes during the walk.
// Nothing fails, what is copied is what the file holds when it is copied,
// and the next run brings the destination up to date.
TEST_F(RunWalkTest, AFolderChangedWhileTheWalkIsElsewhereLosesNothing) {
  constexpr int kFolders = 12;
  for (int I = 0; I < kFolders; ++I) {
    const std::string Folder = Src + "/s" + std::to_string(I);
    PutFile(Folder + "/gone.txt", "gone");
    PutFile(Folder + "/same.txt", "same");
    PutFile(Folder + "/changed.txt", "before");
  }
  PutFile(Src + "/s0/first.txt", "first");
  const std::string Task = WriteTask();
  ASSERT_EQ(RunTask(Task), kExitOK) << LogText();

  // The rerun copies s0/first.txt only; while it does, the later folders
  // change.
  PutFile(Src + "/s0/first.txt", "first, changed");
  const timespec Later[2] = {{0, UTIME_OMIT}, {time(nullptr) + 60, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, (Src + "/s0/first.txt").c_str(), Later, 0), 0);
  Host.Sink.OnFile = [&](const std::string& File) {
    if (File != Src + "/s0/first.txt") return;
    for (int I = 1; I < kFolders; ++I) {
      const std::string Folder = Src + "/s" + std::to_string(I);
      fs::remove(Folder + "/gone.txt");
      PutFile(Folder + "/new.txt", "new");
      PutFile(Folder + "/changed.txt", "after, longer");
      const timespec Newer[2] = {{0, UTIME_OMIT}, {time(nullptr) + 120, 0}};
      ASSERT_EQ(utimensat(AT_FDCWD, (Folder + "/changed.txt").c_str(), Newer, 0), 0);
      fs::remove(Dest + "/s" + std::to_string(I) + "/same.txt");
    }
  };
  EXPECT_EQ(RunTask(Task), kExitOK) << LogText();
  EXPECT_EQ(Result.Counters.Errors, 0) << LogText();
  Host.Sink.OnFile = nullptr;
  EXPECT_EQ(RunTask(Task), kExitOK) << LogText();
  for (int I = 0; I < kFolders; ++I) {
    const std::string Folder = "/s" + std::to_string(I);
    SCOPED_TRACE(Folder);
    for (const char* Name : {"same.txt", "changed.txt", "new.txt", "first.txt"}) {
      if (!fs::exists(Src + Folder + "/" + Name)) continue;
      EXPECT_EQ(ReadFileBytes(Dest + Folder + "/" + Name), ReadFileBytes(Src + Folder + "/" + Name))
          << Name;
    }
  }
}

TEST_F(RunWalkTest, AFolderThatCannotBeListedIsAnErrorAndTheRestIsBackedUp) {
  PutFile(Src + "/a/x.txt");
  PutFile(Src + "/b/y.txt");
  PutFile(Src + "/c/z.txt");
  // b goes away after the walk listed it, while a's file is copied.
  Host.Sink.OnFile = [this](const std::string& File) {
    if (File == Src + "/a/x.txt") fs::remove_all(Src + "/b");
  };
  const std::string Task = WriteTask();
  EXPECT_EQ(RunTask(Task), kExitErrors) << LogText();
  EXPECT_EQ(Joined(FilesBelow(Dest)), Joined({"a/x.txt", "c/z.txt"}));
  EXPECT_EQ(Result.Counters.Errors, 1);
  // The parentheses hold the reason when no entry was read.
  EXPECT_NE(LogText().find("Directory \"" + Src + "/b/\" not found! (" + SystemErrorText(3) + ")"),
            std::string::npos)
      << LogText();

  // Root lists every folder.
  if (!zvtest::RunAsNobody(Dir.path())) return;
  Host.Sink.OnFile = nullptr;
  fs::remove_all(Dest);
  fs::remove(TaskLog);
  PutFile(Src + "/b/y.txt");
  ASSERT_EQ(chmod((Src + "/b").c_str(), 0), 0);
  EXPECT_EQ(RunTask(Task), kExitErrors) << LogText();
  chmod((Src + "/b").c_str(), 0755);
  EXPECT_EQ(Joined(FilesBelow(Dest)), Joined({"a/x.txt", "c/z.txt"}));
  EXPECT_NE(LogText().find("Error accessing directory: \"" + Src + "/b/\" (" +
                           SystemErrorText(5) + ")"),
            std::string::npos)
      << LogText();
}

// ---- Folders at the destination ----

TEST_F(RunWalkTest, AReadOnlySourceFolderLeavesAWritableCopy) {
  PutFile(Src + "/ro/f.txt", "one\n");
  ASSERT_EQ(chmod((Src + "/ro").c_str(), 0555), 0);
  const std::string Task = WriteTask();
  EXPECT_EQ(RunTask(Task), kExitOK) << LogText();
  struct stat St {};
  ASSERT_EQ(stat((Dest + "/ro").c_str(), &St), 0);
  EXPECT_NE(St.st_mode & S_IWUSR, 0u);
  // The next run can replace the file inside it.
  ASSERT_EQ(chmod((Src + "/ro").c_str(), 0755), 0);
  PutFile(Src + "/ro/f.txt", "two, longer\n");
  struct timespec Later[2] = {{UTIME_OMIT, 0}, {time(nullptr) + 60, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, (Src + "/ro/f.txt").c_str(), Later, 0), 0);
  ASSERT_EQ(chmod((Src + "/ro").c_str(), 0555), 0);
  EXPECT_EQ(RunTask(Task), kExitOK) << LogText();
  EXPECT_EQ(ReadFileBytes(Dest + "/ro/f.txt"), "two, longer\n");
  chmod((Src + "/ro").c_str(), 0755);
}

// ---- The times of destination folders ----

timespec TimesOf(const std::string& Path, bool Change) {
  struct stat St {};
  EXPECT_EQ(lstat(Path.c_str(), &St), 0) << Path;
  return Change ? St.st_ctim : St.st_mtim;
}

bool SameTime(const timespec& A, const timespec& B) {
  return A.tv_sec == B.tv_sec && A.tv_nsec == B.tv_nsec;
}

void SetWriteTime(const std::string& Path, time_t Sec, long Nsec) {
  const timespec Times[2] = {{0, UTIME_OMIT}, {Sec, Nsec}};
  ASSERT_EQ(utimensat(AT_FDCWD, Path.c_str(), Times, AT_SYMLINK_NOFOLLOW), 0) << Path;
}

// Returns once the change time the file system gives is later than After,
// so a change made from now on shows in a folder's change time.
void PassChangeTime(const std::string& Scratch, const timespec& After) {
  for (;;) {
    WriteFileBytes(Scratch, "tick");
    const timespec Now = TimesOf(Scratch, true);
    if (Now.tv_sec > After.tv_sec || (Now.tv_sec == After.tv_sec && Now.tv_nsec > After.tv_nsec))
      break;
  }
  fs::remove(Scratch);
}

TEST_F(RunWalkTest, DestinationFoldersTakeTheSourceTimesAndAreLeftAloneWhenTheyHaveThem) {
  PutFile(Src + "/a/f.txt");
  PutFile(Src + "/a/b/g.txt");
  // Times below the second, in steps the run keeps (100 ns).
  SetWriteTime(Src + "/a/b", 1600000000, 123456700);
  SetWriteTime(Src + "/a", 1500000000, 765432100);
  const std::string Task = WriteTask();
  ASSERT_EQ(RunTask(Task), kExitOK) << LogText();
  for (const char* Folder : {"/a", "/a/b"}) {
    SCOPED_TRACE(Folder);
    EXPECT_TRUE(SameTime(TimesOf(Dest + Folder, false), TimesOf(Src + Folder, false)));
  }

  struct TCase {
    const char* Name;
    std::function<void()> Change;  // before the rerun
    bool Touched;                  // the destination folder "a/b" is written
  } const Cases[] = {
      {"nothing changed", [] {}, false},
      {"the copy's time changed", [&] { SetWriteTime(Dest + "/a/b", 1700000000, 0); }, true},
      {"the source's time changed", [&] { SetWriteTime(Src + "/a/b", 1650000000, 500); }, true},
      {"the copy made read-only", [&] { fs::permissions(Dest + "/a/b", fs::perms::owner_write,
                                                        fs::perm_options::remove); },
       false},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    Case.Change();
    const timespec Before = TimesOf(Dest + "/a/b", true);
    PassChangeTime(Dest + "/scratch", Before);
    ASSERT_EQ(RunTask(Task), kExitOK) << LogText();
    EXPECT_EQ(Result.Counters.FilesCopied, 0);
    for (const char* Folder : {"/a", "/a/b"}) {
      SCOPED_TRACE(Folder);
      EXPECT_TRUE(SameTime(TimesOf(Dest + Folder, false), TimesOf(Src + Folder, false)));
    }
    EXPECT_EQ(!SameTime(TimesOf(Dest + "/a/b", true), Before), Case.Touched);
  }
  // A folder keeps the read-only state it has.
  struct stat St {};
  ASSERT_EQ(stat((Dest + "/a/b").c_str(), &St), 0);
  EXPECT_EQ(St.st_mode & S_IWUSR, 0u);
  chmod((Dest + "/a/b").c_str(), 0755);
}

// ---- Delete source files after backup ----

TEST_F(RunWalkTest, SourcesGoToTheTrashOnlyAfterTheirCopySucceeded) {
  PutFile(Src + "/a.txt", "a\n");
  PutFile(Src + "/sub/b.txt", "b\n");
  PutFile(Src + "/stays/c.txt", "c\n");
  // A folder where the copy of c.txt should go makes that copy fail.
  fs::create_directories(Dest + "/stays/c.txt");
  const std::string Task = WriteTask([](TBackupTaskData& T, TExtensionList&) {
    T.DeleteSource = true;
    T.DelSourceDelDir = 1;
  });
  EXPECT_EQ(RunTask(Task), kExitErrors) << LogText();
  EXPECT_EQ(ReadFileBytes(Dest + "/a.txt"), "a\n");
  EXPECT_EQ(ReadFileBytes(Dest + "/sub/b.txt"), "b\n");
  // What was copied went to the trash, its emptied folder away; what was not
  // copied stays, with its folder.
  EXPECT_EQ(Joined(FilesBelow(Src)), Joined({"stays/c.txt"}));
  EXPECT_FALSE(fs::exists(Src + "/sub"));
  const std::string Trash = Dir / "share/Trash/files";
  EXPECT_EQ(ReadFileBytes(Trash + "/a.txt"), "a\n");
  EXPECT_EQ(ReadFileBytes(Trash + "/b.txt"), "b\n");
  const std::string Log = LogText();
  EXPECT_NE(Log.find("File was moved to the Trash: \"" + Src + "/a.txt\""), std::string::npos)
      << Log;
  EXPECT_NE(Log.find("Empty directory was deleted: \"" + Src + "/sub\""), std::string::npos)
      << Log;
  EXPECT_NE(Log.find("Error deleting directory: \"" + Src + "/stays\""), std::string::npos)
      << Log;
}

TEST_F(RunWalkTest, ASourceThatCannotGoToTheTrashStaysAndIsAnError) {
  PutFile(Src + "/a.txt", "a\n");
  // No trash can be made where a file stands in the way.
  PutFile(Dir / "share/Trash", "not a folder\n");
  const std::string Task = WriteTask([](TBackupTaskData& T, TExtensionList&) {
    T.DeleteSource = true;
  });
  EXPECT_EQ(RunTask(Task), kExitErrors) << LogText();
  EXPECT_EQ(ReadFileBytes(Dest + "/a.txt"), "a\n");
  EXPECT_EQ(ReadFileBytes(Src + "/a.txt"), "a\n");
  EXPECT_EQ(Result.Counters.Errors, 1);
  EXPECT_NE(LogText().find("Could not delete source file: " + Src + "/a.txt"), std::string::npos)
      << LogText();
}

// ---- The preview ----

TEST_F(RunWalkTest, PreviewListsWhatIsTakenOrWhatIsLeftOut) {
  PutFile(Src + "/a.txt", "12345");
  PutFile(Src + "/b.tmp");
  PutFile(Src + "/skip/s.txt");
  PutFile(Src + "/sub/c.txt");
  PutFile(Src + "/Zembra.lock");
  auto Run = MakeRun();
  TExtensionList Entry(TTimePeriod(), sdmNormal);
  Entry.SPath = Src;
  Entry.Exclude.Add("TMP");
  Entry.SubDirList[Src + "/skip/"] = false;
  struct TCase {
    bool Excluded;
    std::vector<std::string> Heads;  // lines without the date and size
    int Files;
  } const Cases[] = {
      {false, {"*./", " a.txt", "#./skip/", "*./sub/", " c.txt"}, 2},
      {true, {"*./", " b.tmp", "#./skip/", "*./sub/"}, 1},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Excluded ? "left out" : "taken");
    std::vector<std::string> Lines;
    int64_t Bytes = 0;
    int Count = 0;
    Run->Walker.ListSelectedFiles(Src, "", Entry, Lines, Bytes, Count, false, false, Case.Excluded,
                                  false, Src);
    std::vector<std::string> Heads;
    for (const std::string& Line : Lines) Heads.push_back(Line.substr(0, Line.find('|')));
    EXPECT_EQ(Heads, Case.Heads);
    EXPECT_EQ(Count, Case.Files);
  }
}

// ---- File operations with retries ----

TEST_F(RunWalkTest, RenameRetriesAndReportsItsAttempts) {
  ZvSettings.OtherSettings.MaxWaitTime = 10;  // pauses of 2 s
  auto Run = MakeRun();
  const std::string Base = Dir / "d";
  PutFile(Base + "/old.txt", "old\n");
  PutFile(Base + "/taken.txt", "taken\n");

  std::string Error;
  EXPECT_GT(Run->DestGuard.RenameWithRetry(Base, Base + "/old.txt", Base + "/taken.txt", Error,
                                           2, -1),
            0);
  EXPECT_EQ(ReadFileBytes(Base + "/taken.txt"), "taken\n");
  EXPECT_EQ(Error.substr(Error.size() - 4), " (5)") << Error;
  // Five checks of 200 ms and four retry pauses.
  EXPECT_EQ(Host.Clock_.Slept, 5 * 200 + 4 * 2000u);

  // A rename that reports a failure but took effect all the same is done.
  Host.Clock_.Slept = 0;
  Host.Clock_.OnSleep = [&] {
    fs::remove(Base + "/taken.txt");
    fs::rename(Base + "/old.txt", Base + "/taken.txt");
  };
  EXPECT_EQ(Run->DestGuard.RenameWithRetry(Base, Base + "/old.txt", Base + "/taken.txt", Error,
                                           2, -1),
            0);
  EXPECT_EQ(Error, "");
  EXPECT_EQ(Host.Clock_.Slept, 200u);
  Host.Clock_.OnSleep = nullptr;

  EXPECT_EQ(Run->DestGuard.RenameWithRetry(Base, Base + "/taken.txt", Base + "/new.txt", Error,
                                           2, -1),
            0);
  EXPECT_EQ(ReadFileBytes(Base + "/new.txt"), "old\n");
  const std::string Log = MemberLogText();
  EXPECT_NE(Log.find("Error renaming File: \"" + Base + "/old.txt\" to \"" + Base + "/taken.txt\""),
            std::string::npos)
      << Log;
  EXPECT_NE(Log.find("      File was renamed: \"taken.txt\" to \"new.txt\""), std::string::npos)
      << Log;
}

TEST_F(RunWalkTest, FolderCreationRetriesUntilCancelled) {
  ZvSettings.OtherSettings.MaxWaitTime = 10;
  auto Run = MakeRun();
  PutFile(Dir / "file");
  const std::string Blocked = Dir / "file/sub";
  EXPECT_FALSE(Run->DestGuard.CreateDirWithRetry(Blocked, "B", true));
  EXPECT_EQ(Host.Clock_.Slept, 5 * 2000u);
  EXPECT_NE(MemberLogText().find("Could not create directory: \"" + Blocked + "\""),
            std::string::npos);

  // A cancel ends the pauses and the attempts.
  Host.Clock_.Slept = 0;
  Host.Clock_.OnSleep = [this] { Host.Requests_.RequestCancel(false); };
  EXPECT_FALSE(Run->DestGuard.CreateDirWithRetry(Blocked, "B", true));
  EXPECT_EQ(Host.Clock_.Slept, 250u);

  Host.Requests_.Reset();
  Host.Clock_.OnSleep = nullptr;
  EXPECT_TRUE(Run->DestGuard.CreateDirWithRetry(Dir / "made/a/b", "B", false));
  EXPECT_TRUE(fs::is_directory(Dir / "made/a/b"));
}

// A process swaps a destination folder with a link to a folder outside,
// over and over, while the run makes folders below it (as for its copies
// and its security copies): each level is made in the folder opened above
// it, so nothing appears outside, and a link found in a folder's place goes.
TEST_F(RunWalkTest, FoldersBelowTheDestinationAreNeverMadeThroughASwappedLink) {
  auto Run = MakeRun();
  Run->Prepared.BaseDir = Dest;
  const std::string Sub = Dest + "/sub";
  const std::string Swap = Dir / "swap";
  const std::string Outside = Dir / "outside";
  fs::create_directories(Sub);
  fs::create_directories(Outside);
  fs::create_directory_symlink(Outside, Swap);
  std::atomic<bool> Stop{false};
  std::atomic<int> Swaps{0};
  std::thread Swapper([&] {
    for (int Spare = 0; !Stop; ++Swaps) {
      renameat2(AT_FDCWD, Sub.c_str(), AT_FDCWD, Swap.c_str(), RENAME_EXCHANGE);
      // The run removed the link it found: another one takes its place.
      struct stat A {}, B {};
      if (lstat(Sub.c_str(), &A) == 0 && S_ISDIR(A.st_mode) && lstat(Swap.c_str(), &B) == 0 &&
          S_ISDIR(B.st_mode)) {
        fs::rename(Swap, Dir / ("spare" + std::to_string(Spare++)));
        fs::create_directory_symlink(Outside, Swap);
      }
    }
  });
  while (Swaps == 0) std::this_thread::yield();
  for (int I = 0; I < 400; ++I)
    Run->DestGuard.CreateDirWithRetry(Sub + "/new" + std::to_string(I) + "/deeper", "B", true);
  Stop = true;
  Swapper.join();
  EXPECT_TRUE(fs::is_empty(Outside)) << fs::directory_iterator(Outside)->path();
  // Without anyone in the way, the whole path is made (and a link left
  // in a folder's place goes).
  EXPECT_TRUE(Run->DestGuard.CreateDirWithRetry(Sub + "/last/deeper", "B", true));
  EXPECT_TRUE(fs::is_directory(Sub + "/last/deeper"));
  EXPECT_FALSE(fs::is_symlink(Sub));
}

TEST_F(RunWalkTest, AttributesAndDeletionsOfSingleEntries) {
  auto Run = MakeRun();
  const std::string File = Dir / "f.txt";
  PutFile(File);
  // Nothing to change: no attempt, no line.
  EXPECT_EQ(Run->DestGuard.SetAttrWithRetry(File, faArchive, "B", false), 0u);
  EXPECT_EQ(MemberLogText().find("Attributes of"), std::string::npos);
  EXPECT_EQ(Run->DestGuard.SetAttrWithRetry(File, faReadOnly, "B", false), 0u);
  EXPECT_EQ(FileGetAttr(File, false) & faReadOnly, faReadOnly);
  EXPECT_EQ(Run->DestGuard.SetAttrWithRetry(Dir / "missing", faArchive, "B", false), 2u);
  // A folder keeps the read-only state it has, whatever its source had.
  fs::create_directories(Dir / "ro");
  chmod((Dir / "ro").c_str(), 0555);
  EXPECT_EQ(Run->DestGuard.SetAttrWithRetry(Dir / "ro", faDirectory, "B", false), 0u);
  EXPECT_EQ(FileGetAttr(Dir / "ro", false) & faReadOnly, faReadOnly);
  chmod((Dir / "ro").c_str(), 0755);
  EXPECT_EQ(Run->DestGuard.SetAttrWithRetry(Dir / "ro", faDirectory | faReadOnly, "B", false), 0u);
  EXPECT_EQ(FileGetAttr(Dir / "ro", false) & faReadOnly, 0u);

  // Deleting: a missing file is gone already; a folder is no file.
  EXPECT_TRUE(Run->DestGuard.FileDelete(Dir.path(), Dir / "missing"));
  EXPECT_TRUE(Run->DestGuard.FileDelete(Dir.path(), File));
  EXPECT_FALSE(fs::exists(File));
  EXPECT_FALSE(Run->DestGuard.FileDelete(Dir.path(), Dir / "ro"));
  const std::string Log = MemberLogText();
  EXPECT_NE(Log.find("      File was deleted: \"" + File + "\""), std::string::npos) << Log;
  EXPECT_NE(Log.find("Error deleting file: \"ro\""), std::string::npos) << Log;
  EXPECT_EQ(Log.find("missing"), std::string::npos) << Log;
}

TEST_F(RunWalkTest, OldFilesGoByMaskAndDate) {
  auto Run = MakeRun();
  const std::string Folder = Dir / "sec";
  PutFile(Folder + "/doc.1.txt");
  PutFile(Folder + "/doc.2.txt");
  PutFile(Folder + "/other.txt");
  struct timespec Old[2] = {{1000000000, 0}, {1000000000, 0}};
  utimensat(AT_FDCWD, (Folder + "/doc.1.txt").c_str(), Old, 0);
  utimensat(AT_FDCWD, (Folder + "/other.txt").c_str(), Old, 0);
  Run->DestGuard.DeleteOldFiles(Folder, "doc.*.txt", Run->Now() - 1);
  EXPECT_EQ(Joined(FilesBelow(Folder)), Joined({"doc.2.txt", "other.txt"}));
}

TEST_F(RunWalkTest, TreeDeletionRemovesWhatItMayAndNeverFollowsLinks) {
  const std::string Outside = Dir / "outside";
  PutFile(Outside + "/keep.txt");
  struct TCase {
    const char* Name;
    bool DeleteFiles, DeleteRoot;
    std::set<std::string> Folders;  // below Dir/tree, "." for the tree itself
    int Deleted;
  } const Cases[] = {
      // Only the folders that hold nothing; the chain above the file stays.
      {"empty folders only", false, false, {".", "a", "a/b", "a/b/c", "e1"}, 0},
      {"everything but the root", true, false, {"."}, 3},
      {"everything", true, true, {}, 3},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    const std::string Tree = Dir / "tree";
    fs::remove_all(Tree);
    PutFile(Tree + "/a/b/c/deep.txt");
    PutFile(Tree + "/top.txt");
    fs::create_directories(Tree + "/e1/e2");
    fs::create_directory_symlink(Outside, Tree + "/e1/link");
    auto Run = MakeRun();
    int Errors = 0;
    int Deleted = 0;
    EXPECT_TRUE(Run->DestGuard.DeleteDirTreeEx(Tree, "", Errors, Deleted, 0, 0, true,
                                               Case.DeleteFiles, Case.DeleteRoot, "B"));
    EXPECT_EQ(Errors, 0);
    EXPECT_EQ(Deleted, Case.Deleted);
    std::set<std::string> Folders = FoldersBelow(Tree);
    if (fs::exists(Tree)) Folders.insert(".");
    EXPECT_EQ(Joined(Folders), Joined(Case.Folders));
    EXPECT_TRUE(fs::exists(Outside + "/keep.txt"));
  }
}

}  // namespace
