// Cleanup runs on real folders: each selection rule deletes exactly the
// expected set (listings before and after), and the safety rules hold.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <ctime>
#include <sstream>
#include <thread>
#include <utility>

#include "CleanupFixture.h"
#include "support/OwnGzCopy.h"
#include "support/ScopedMediumPlaces.h"
#include "support/ScopedTmpfs.h"
#include "core/FileTimes.h"
#include "core/PathUtils.h"
#include "core/VolumePaths.h"
#include "engine/SetJournal.h"
#include "platform/TempFiles.h"
#include "tasks/backup/run/end/RunResult.h"

namespace zvcleanup {
namespace {

// The test's host, with the run's progress shown to a sink of the test's own.
template <class TSink>
struct TProgressHost : IRunHost {
  template <class... TArgs>
  explicit TProgressHost(IRunHost& B, TArgs&&... Args) : Base(B), P(std::forward<TArgs>(Args)...) {}
  IProgressSink& Progress() override { return P; }
  TRunRequests& Requests() override { return Base.Requests(); }
  IPromptHandler& Prompter() override { return Base.Prompter(); }
  IMessageBoxHandler& MessageBox() override { return Base.MessageBox(); }
  IRunClock& Clock() override { return Base.Clock(); }
  ISystemHooks& System() override { return Base.System(); }
  IRunHost& Base;
  TSink P;
};

TDateTime TodayLocal() { return std::floor(FileTimeToLocalDateTimeDef(CurrentFileTime())); }

// The mount record of a source that is the whole root lists every mount of
// the machine, those of the tests running beside this one among them, which
// come and go between two runs: only this test's own are compared.
std::string OwnMounts(const std::string& Record, const zvtest::TempDir& Own) {
  const std::string Tests = fs::path(Own.path()).parent_path().string() + "/zvtest-";
  std::istringstream Lines(Record);
  std::string Kept;
  for (std::string Line; std::getline(Lines, Line);)
    if (!Line.starts_with(Tests) || Line.starts_with(Own.path() + "/")) Kept += Line + "\n";
  return Kept;
}

class CleanupRulesTest : public CleanupTest {
 protected:
  void SetUp() override {
    Put("2023/y400.txt", 400);
    Put("2023/m100.doc", 100);
    Put("cur/w40.txt", 40);
    Put("cur/d10.tmp", 10);
    Put("cur/d2.log", 2);
    Before = Listing(Loc);
  }
  std::set<std::string> Before;
};

TEST_F(CleanupRulesTest, EachAgeRuleDeletesExactlyTheOlderFiles) {
  struct Case {
    const char* Name;
    int Mode, Count, DateDaysBack;
    std::set<std::string> Gone;
  };
  const std::set<std::string> All = {"2023/y400.txt", "2023/m100.doc", "cur/w40.txt",
                                     "cur/d10.tmp", "cur/d2.log"};
  const Case Cases[] = {
      {"older than 5 days", 1, 5, 0, {"2023/y400.txt", "2023/m100.doc", "cur/w40.txt", "cur/d10.tmp"}},
      {"older than 4 weeks", 2, 4, 0, {"2023/y400.txt", "2023/m100.doc", "cur/w40.txt"}},
      {"older than 2 months", 3, 2, 0, {"2023/y400.txt", "2023/m100.doc"}},
      {"older than 1 year", 4, 1, 0, {"2023/y400.txt"}},
      {"before a date", 5, 1, 50, {"2023/y400.txt", "2023/m100.doc"}},
      {"since a date", 6, 1, 50, {"cur/w40.txt", "cur/d10.tmp", "cur/d2.log"}},
      {"all", 0, 1, 0, All},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    fs::remove_all(Loc);
    SetUp();
    const std::string File = WriteTask([&](TCleanupTask& T) {
      T.AgeMode = C.Mode;
      T.TimeCount = C.Count;
      T.Date = TodayLocal() - C.DateDaysBack;
    });
    EXPECT_EQ(RunTask(File), 0) << LogText();
    EXPECT_EQ(Listing(Loc), Without(Before, C.Gone)) << LogText();
    for (const std::string& Gone : C.Gone)
      EXPECT_TRUE(Contains(LogText(), "File was deleted: \"" + Gone + "\"")) << Gone;
  }
}

TEST_F(CleanupRulesTest, TypeAndNameRulesPickTheirFiles) {
  struct Case {
    const char* Name;
    std::function<void(TCleanupTask&)> Adjust;
    std::set<std::string> Gone;
  };
  const Case Cases[] = {
      {"only types", [](TCleanupTask& T) { T.TypesMode = kTypesOnly; T.TypeList = "tmp,LOG"; },
       {"cur/d10.tmp", "cur/d2.log"}},
      {"all except types",
       [](TCleanupTask& T) { T.TypesMode = kTypesExcept; T.TypeList = "txt"; },
       {"2023/m100.doc", "cur/d10.tmp", "cur/d2.log"}},
      {"name filter include",
       [](TCleanupTask& T) { T.FilterMode = fmInclude; T.Filter = "w*|*.doc"; },
       {"2023/m100.doc", "cur/w40.txt"}},
      {"name filter exclude with age",
       [](TCleanupTask& T) {
         T.FilterMode = fmExclude;
         T.Filter = "*.txt";
         T.AgeMode = 1;
         T.TimeCount = 5;
       },
       {"2023/m100.doc", "cur/d10.tmp"}},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    fs::remove_all(Loc);
    SetUp();
    EXPECT_EQ(RunTask(WriteTask(C.Adjust)), 0) << LogText();
    EXPECT_EQ(Listing(Loc), Without(Before, C.Gone)) << LogText();
  }
}

TEST_F(CleanupRulesTest, FoldersLeftEmptyGoUnlessRetained) {
  EXPECT_EQ(RunTask(WriteTask([](TCleanupTask& T) {
              T.AgeMode = 3;
              T.TimeCount = 2;
              T.EmptyDirs = true;
              T.EmptyRoot = true;
            })),
            0);
  EXPECT_EQ(Listing(Loc), Without(Before, {"2023/y400.txt", "2023/m100.doc", "2023/"}));
  EXPECT_TRUE(Contains(LogText(), "Empty directory was deleted: \"2023\"")) << LogText();
  // Everything gone: the cleaned folder itself goes too, unless retained.
  EXPECT_EQ(RunTask(WriteTask([](TCleanupTask& T) {
              T.EmptyDirs = true;
              T.EmptyRoot = false;
            })),
            0);
  EXPECT_TRUE(fs::is_directory(Loc));
  EXPECT_TRUE(Listing(Loc).empty());
  Put("last/one.txt", 1);
  EXPECT_EQ(RunTask(WriteTask([](TCleanupTask& T) {
              T.EmptyDirs = true;
              T.EmptyRoot = true;
            })),
            0);
  EXPECT_FALSE(fs::exists(Loc));
}

// A run killed after it deleted a folder's files leaves the folder empty;
// the next run finds nothing to delete and removes it all the same, but
// keeps the location.
TEST_F(CleanupRulesTest, AFolderAKilledRunEmptiedGoesWithTheNextRun) {
  fs::remove(Loc + "/2023/y400.txt");
  fs::remove(Loc + "/2023/m100.doc");
  EXPECT_EQ(RunTask(WriteTask([](TCleanupTask& T) {
              T.AgeMode = 3;
              T.TimeCount = 999;
              T.EmptyDirs = true;
              T.EmptyRoot = true;
            })),
            0);
  EXPECT_EQ(Listing(Loc), Without(Before, {"2023/y400.txt", "2023/m100.doc", "2023/"}))
      << LogText();
  EXPECT_TRUE(Contains(LogText(), "Empty directory was deleted: \"2023\"")) << LogText();
}

TEST_F(CleanupTest, FreeSpaceTakesTheOldestUntilTheSizeIsPassed) {
  Put("a", 40, 600);
  Put("b", 30, 300);
  Put("c", 20, 500);
  Put("d", 10, 200);
  EXPECT_EQ(RunTask(WriteTask([](TCleanupTask& T) {
              T.FreeSpace = true;
              T.SpaceSize = 1000;
            })),
            0);
  EXPECT_EQ(Listing(Loc), (std::set<std::string>{"d"})) << LogText();
  EXPECT_TRUE(Contains(LogText(), "Space freed: ")) << LogText();
}

// A log the run cannot write (a link at its name) keeps the run from a
// silent success, and the file the link leads to is left alone.
TEST_F(CleanupTest, ALogTheRunCannotWriteIsNoSilentSuccess) {
  Put("a", 40, 600);
  zvtest::WriteFileBytes(Tmp / "elsewhere", "kept\n");
  fs::create_symlink(Tmp / "elsewhere", LogFile);
  EXPECT_EQ(RunTask(WriteTask()), kExitErrors);
  EXPECT_EQ(zvtest::ReadFileBytes(Tmp / "elsewhere"), "kept\n");
  EXPECT_TRUE(Listing(Loc).empty());
}

TEST_F(CleanupTest, RootDirectoriesByAgeAndName) {
  Put("2020-01-01/a.txt", 400);
  Put("2020-01-01/sub/b.txt", 400);
  Age(Loc + "/2020-01-01/sub", 400);
  Age(Loc + "/2020-01-01", 400);
  Put("2026-keep/c.txt", 1);
  Put("old-file.txt", 400);
  EXPECT_EQ(RunTask(WriteTask([](TCleanupTask& T) {
              T.Subject = kSubjectRootDirs;
              T.AgeMode = 4;
              T.TimeCount = 1;
              T.EmptyRoot = true;
            })),
            0)
      << LogText();
  EXPECT_EQ(Listing(Loc), (std::set<std::string>{"2026-keep/", "2026-keep/c.txt", "old-file.txt"}));
  EXPECT_TRUE(Contains(LogText(), "Directory was deleted: \"2020-01-01\"")) << LogText();
  EXPECT_TRUE(Contains(LogText(), "1 directory deleted (2 files deleted)")) << LogText();
  // Retained root folders are emptied, and the log says so.
  Put("2019/a.txt", 400);
  Age(Loc + "/2019", 400);
  EXPECT_EQ(RunTask(WriteTask([](TCleanupTask& T) {
              T.Subject = kSubjectRootDirs;
              T.AgeMode = 4;
              T.TimeCount = 1;
              T.EmptyRoot = false;
            })),
            0)
      << LogText();
  EXPECT_TRUE(fs::is_directory(Loc + "/2019"));
  EXPECT_FALSE(fs::exists(Loc + "/2019/a.txt"));
  EXPECT_TRUE(Contains(LogText(), "Directory was emptied, the directory itself kept: \"2019\""))
      << LogText();
  EXPECT_FALSE(Contains(LogText(), "Directory was deleted: \"2019\"")) << LogText();
}

TEST_F(CleanupTest, SecurityCopiesAreKeptOrAloneDeleted) {
  Put("a.txt", 50);
  Put("a.txt.bak", 50);
  Put("a.txt.sync-1", 50);
  Put("$bak-2024/x.txt", 50);
  const std::set<std::string> Before = Listing(Loc);
  auto Adjust = [](int Subject) {
    return [Subject](TCleanupTask& T) {
      T.Subject = Subject;
      T.BakSec.Selection = TSecSelections{ssFiles, ssDirs};
      T.BakSec.FileSuffix = "bak";
      T.BakSec.DirPrefix = "$bak-";
      T.SyncSec.Selection = TSecSelections{ssFiles};
      T.SyncSec.FileSuffix = "sync-#";
    };
  };
  EXPECT_EQ(RunTask(WriteTask(Adjust(kSubjectFiles))), 0) << LogText();
  EXPECT_EQ(Listing(Loc), Without(Before, {"a.txt"})) << LogText();
  // In a folder of security copies a file must carry the suffix too while
  // suffixes are recognised; without them every file of the folder goes.
  EXPECT_EQ(RunTask(WriteTask(Adjust(kSubjectSecCopies))), 0) << LogText();
  EXPECT_EQ(Listing(Loc), (std::set<std::string>{"$bak-2024/", "$bak-2024/x.txt"})) << LogText();
  EXPECT_EQ(RunTask(WriteTask([&](TCleanupTask& T) {
              Adjust(kSubjectSecCopies)(T);
              T.BakSec.Selection = TSecSelections{ssDirs};
            })),
            0);
  EXPECT_EQ(Listing(Loc), (std::set<std::string>{"$bak-2024/"})) << LogText();
}

TEST_F(CleanupTest, OldDatedSecurityCopiesOnly) {
  Put("r.doc.bak2020-01-01", 1);
  Put("r.doc.bak2099-01-01", 1);
  Put("r.doc", 1);
  EXPECT_EQ(RunTask(WriteTask([](TCleanupTask& T) {
              T.Subject = kSubjectSecCopies;
              T.BakSec.Selection = TSecSelections{ssFiles};
              T.BakSec.FileSuffix = "bak%bdate%";
              T.SecOptions = EncodeSecOptions(TSecAge{6, 1, true});
            })),
            0)
      << LogText();
  EXPECT_EQ(Listing(Loc), (std::set<std::string>{"r.doc", "r.doc.bak2099-01-01"})) << LogText();
}

// ---- Synchronisation with the source ----

class CleanupSyncTest : public CleanupTest {
 protected:
  void SetUp() override {
    Put("keep.txt", 5);
    Put("lost.txt", 5);
    Put("docs/keep.doc", 5);
    Put("docs/lost.doc", 5);
    Put("gone/x.txt", 5);
    Put("packed.txt.gz", 5);
    fs::create_directories(Source + "/docs");
    zvtest::WriteFileBytes(Source + "/keep.txt", "k");
    zvtest::WriteFileBytes(Source + "/packed.txt", "p");
    zvtest::WriteFileBytes(Source + "/docs/keep.doc", "k");
    // Only a copy the program packed stands for the file it holds.
    zvtest::WriteFileBytes(Loc + "/packed.txt.gz", zvtest::OwnGzCopy("packed.txt", "p", 1700000000));
    Before = Listing(Loc);
  }
  std::string SyncTask(const std::string& Dir) {
    return WriteTask([&](TCleanupTask& T) {
      T.Sync = kSyncDir;
      T.SyncDir = Dir;
    });
  }
  const std::string Source = Tmp / "source";
  std::set<std::string> Before;
};

TEST_F(CleanupSyncTest, OnlyFilesTheSourceLostGo) {
  // "gone" is missing in the source: that is no proof its files are obsolete.
  EXPECT_EQ(RunTask(SyncTask(Source)), kExitSourceUnavailable) << LogText();
  EXPECT_EQ(Listing(Loc), Without(Before, {"lost.txt", "docs/lost.doc"})) << LogText();
  EXPECT_TRUE(Contains(LogText(), "Source directory not available")) << LogText();
  fs::create_directories(Source + "/gone");
  EXPECT_EQ(RunTask(SyncTask(Source)), 0) << LogText();
  EXPECT_EQ(Listing(Loc), Without(Before, {"lost.txt", "docs/lost.doc", "gone/x.txt"}));
}

// A user's own gzip file at the location is itself, whatever its header
// names: the source's notes.gz keeps it, and with only "notes" at the
// source it is lost like any file the source no longer has.
TEST_F(CleanupSyncTest, AUsersGzipFileIsJudgedAsItself) {
  zvtest::WriteFileBytes(Tmp / "notes", "n");
  ASSERT_EQ(zvtest::Run("gzip -c " + zvtest::ShellQuote(Tmp / "notes") + " > " +
                        zvtest::ShellQuote(Loc + "/notes.gz"))
                .exitCode,
            0);
  fs::create_directories(Source + "/gone");
  zvtest::WriteFileBytes(Source + "/notes.gz", zvtest::ReadFileBytes(Loc + "/notes.gz"));
  EXPECT_EQ(RunTask(SyncTask(Source)), 0) << LogText();
  EXPECT_TRUE(fs::exists(Loc + "/notes.gz")) << LogText();
  fs::remove(Source + "/notes.gz");
  zvtest::WriteFileBytes(Source + "/notes", "n");
  EXPECT_EQ(RunTask(SyncTask(Source)), 0) << LogText();
  EXPECT_FALSE(fs::exists(Loc + "/notes.gz")) << LogText();
}

// Copies the program packed under a key this account no longer has (its
// state lost), and an emptied one, stay while the source has the file
// they hold: never judged as files of their own names the source lacks.
TEST_F(CleanupSyncTest, ACopyOfAnotherKeyOrEmptiedStaysWhileItsFileIsThere) {
  std::string Other = zvtest::OwnGzCopy("other.txt", "o", 1700000000);
  Other[Other.find("other.txt")] = 'O';  // the proof no longer holds
  zvtest::WriteFileBytes(Loc + "/other.txt.gz", Other);
  zvtest::WriteFileBytes(Loc + "/emptied.txt.gz", "");
  zvtest::WriteFileBytes(Source + "/other.txt", "o");
  zvtest::WriteFileBytes(Source + "/emptied.txt", "e");
  fs::create_directories(Source + "/gone");
  EXPECT_EQ(RunTask(SyncTask(Source)), 0) << LogText();
  EXPECT_TRUE(fs::exists(Loc + "/other.txt.gz")) << LogText();
  EXPECT_TRUE(fs::exists(Loc + "/emptied.txt.gz")) << LogText();
  EXPECT_TRUE(fs::exists(Loc + "/packed.txt.gz")) << LogText();
  // Gone from the source, they go as any copy does.
  fs::remove(Source + "/other.txt");
  fs::remove(Source + "/emptied.txt");
  EXPECT_EQ(RunTask(SyncTask(Source)), 0) << LogText();
  EXPECT_FALSE(fs::exists(Loc + "/other.txt.gz")) << LogText();
  EXPECT_FALSE(fs::exists(Loc + "/emptied.txt.gz")) << LogText();
}

TEST_F(CleanupSyncTest, AMissingSourceDeletesNothing) {
  EXPECT_EQ(RunTask(SyncTask(Tmp / "no-such-source")), kExitSourceUnavailable) << LogText();
  EXPECT_EQ(Listing(Loc), Before);
  EXPECT_TRUE(Contains(LogText(), "*** ")) << LogText();
}

TEST_F(CleanupSyncTest, AnUnreadableSourceFolderDeletesNothingForIt) {
  if (!zvtest::IsRoot()) GTEST_SKIP() << "an empty tmpfs over the source needs root";
  // A folder that cannot be opened: a file where the folder was expected
  // would read as "missing"; a folder with mode 0 is readable by root, so
  // the source folder is made a dangling link, which cannot be opened.
  fs::remove_all(Source + "/docs");
  fs::create_symlink(Tmp / "nowhere", Source + "/docs");
  EXPECT_EQ(RunTask(SyncTask(Source)), kExitSourceUnavailable) << LogText();
  EXPECT_TRUE(fs::exists(Loc + "/docs/lost.doc"));
  EXPECT_FALSE(fs::exists(Loc + "/lost.txt"));
}

// Where the comparison folder was, another account put its link to a folder
// that lacks the location's files: nothing goes by it. This account's own
// link leads to its folder as ever, and the folder itself may be another
// account's (a folder shared with this one).
TEST_F(CleanupSyncTest, AComparisonFolderReachedByAnotherAccountsLinkDeletesNothing) {
  if (!zvtest::IsRoot()) GTEST_SKIP() << "needs root to give a link away";
  fs::create_directories(Source + "/gone");
  fs::create_directories(Tmp / "decoy");
  fs::create_directory_symlink(Tmp / "decoy", Tmp / "their-link");
  ASSERT_EQ(lchown((Tmp / "their-link").c_str(), 65534, 65534), 0);
  EXPECT_EQ(RunTask(SyncTask(Tmp / "their-link")), kExitSourceUnavailable) << LogText();
  EXPECT_EQ(Listing(Loc), Before);
  EXPECT_TRUE(Contains(LogText(), "belongs to the account \"nobody\"")) << LogText();
  fs::create_directory_symlink(Source, Tmp / "own-link");
  ASSERT_EQ(chown(Source.c_str(), 65534, 65534), 0);
  EXPECT_EQ(RunTask(SyncTask(Tmp / "own-link")), 0) << LogText();
  EXPECT_EQ(Listing(Loc), Without(Before, {"lost.txt", "docs/lost.doc", "gone/x.txt"})) << LogText();
}

// Neither the location nor a source on a disk that is not there is taken for
// a folder of the disk below it: nothing is deleted.
TEST_F(CleanupSyncTest, ADiskThatIsNotThereDeletesNothing) {
  zvtest::ScopedMediumPlaces Places(Tmp / "desktop");
  // The folder of a stick unplugged after a backup, left behind with files
  // and a root folder in it.
  const std::string Left = Places.MediaOfUser() + "/LEFT";
  fs::create_directories(Left + "/backup/old");
  zvtest::WriteFileBytes(Left + "/backup/old/a.txt", "a");
  zvtest::WriteFileBytes(Left + "/backup/b.txt", "b");
  const std::set<std::string> LeftBefore = Listing(Left);
  struct TCase {
    const char* Name;
    std::string Location;  // empty: the fixture's
    std::string SyncSource;  // empty: no synchronisation
    int Code;
    std::string Absent;
    int Subject = kSubjectFiles;
  } const Cases[] = {
      {"source on a stick that is not plugged in", "", Places.MediaOfUser() + "/STICK/docs",
       kExitSourceUnavailable, Places.MediaOfUser() + "/STICK"},
      {"source is fstab's mount point, nothing mounted", "", Places.FstabPoint(),
       kExitSourceUnavailable, Places.FstabPoint()},
      {"location on a stick that is not plugged in", Places.MediaOfUser() + "/STICK/backup",
       Source, kExitDestUnavailable, Places.MediaOfUser() + "/STICK"},
      {"location below fstab's mount point, nothing mounted", Places.FstabPoint() + "/backup",
       Source, kExitDestUnavailable, Places.FstabPoint()},
      {"source is a folder a stick left behind", "", Left + "/backup", kExitSourceUnavailable,
       Left},
      {"files in a folder a stick left behind", Left + "/backup", "", kExitDestUnavailable, Left},
      {"root folders in a folder a stick left behind", Left + "/backup", "",
       kExitDestUnavailable, Left, kSubjectRootDirs},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    fs::remove(LogFile);
    const std::string File = WriteTask([&Case](TCleanupTask& T) {
      T.Subject = Case.Subject;
      T.Sync = Case.SyncSource.empty() ? kSyncOff : kSyncDir;
      T.SyncDir = Case.SyncSource;
      T.EmptyRoot = true;
      if (!Case.Location.empty()) T.Directory = Case.Location;
    });
    EXPECT_EQ(RunTask(File), Case.Code) << LogText();
    EXPECT_EQ(Listing(Loc), Before) << LogText();
    EXPECT_EQ(Listing(Left), LeftBefore) << LogText();
    EXPECT_FALSE(fs::exists(Places.MediaOfUser() + "/STICK"));
    EXPECT_TRUE(Contains(LogText(), "not available: connect the disk that is mounted at \"" +
                                        Case.Absent + "\""))
        << LogText();
  }
}

// The user's own folder in /media holding earlier backups is a location to
// clean up, and a source on a disk mounted one level deeper is there: the
// file the source lost goes. A location named by a label no mounted disk
// carries names that label, once, and nothing goes.
TEST_F(CleanupSyncTest, TheUsersFolderInMediaAndADiskMountedDeeperAreThere) {
  zvtest::ScopedMediumPlaces Places(Tmp / "desktop");
  zvtest::ScopedTmpfs Disk(Places.Media() + "/disks/usb1", "1m");
  if (!Disk.Mounted()) GTEST_SKIP() << "cannot mount a tmpfs here";
  const std::string Docs = Places.Media() + "/disks/usb1/docs";
  const std::string Data = Places.Media() + "/data/backup";
  fs::create_directories(Docs);
  fs::create_directories(Data);
  zvtest::WriteFileBytes(Docs + "/kept.txt", "k");
  zvtest::WriteFileBytes(Data + "/kept.txt", "k");
  zvtest::WriteFileBytes(Data + "/lost.txt", "l");
  EXPECT_EQ(RunTask(WriteTask([&](TCleanupTask& T) {
              T.Directory = Data;
              T.Sync = kSyncDir;
              T.SyncDir = Docs;
            })),
            0)
      << LogText();
  EXPECT_EQ(Listing(Data), (std::set<std::string>{"kept.txt"})) << LogText();

  fs::remove(LogFile);
  const std::string Label = "ZVGONE" + std::to_string(getpid() % 100000);
  EXPECT_EQ(RunTask(WriteTask([&](TCleanupTask& T) { T.Directory = ":" + Label + ":/backup"; })),
            kExitDestUnavailable)
      << LogText();
  EXPECT_EQ(Listing(Loc), Before);
  const std::string Said = "connect the disk labelled \"" + Label + "\"";
  const std::string Text = LogText();
  ASSERT_NE(Text.find(Said), std::string::npos) << Text;
  EXPECT_EQ(Text.find(Said, Text.find(Said) + 1), std::string::npos) << Text;
}

// A source folder that lists empty beside a backup that holds files is far
// more likely a medium that is not there than a source whose files were all
// deleted: nothing goes, and the run fails with the backup's exit code for
// it, whether the source is named or is the one a per-drive folder stands for.
TEST_F(CleanupSyncTest, AnEmptySourceBesideABackupDeletesNothing) {
  const std::string Empty = Tmp / "empty-source";
  fs::create_directories(Empty);
  // The same backup, as the backup writes it into the per-drive folder of Empty.
  const std::string Mirror =
      RemovePathDelimiter(MakeDestinationPath(0, "Drv?", Tmp / "drives", Empty));
  fs::create_directories(fs::path(Mirror).parent_path());
  fs::copy(Loc, Mirror, fs::copy_options::recursive);
  struct TCase {
    const char* Name;
    std::string Location;
    int Sync;
  } const Cases[] = {
      {"a named source folder", Loc, kSyncDir},
      {"the source of a per-drive folder", Mirror, kSyncOrigin},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    fs::remove(LogFile);
    const std::set<std::string> Held = Listing(Case.Location);
    const std::string File = WriteTask([&](TCleanupTask& T) {
      T.Directory = Case.Location;
      T.Sync = Case.Sync;
      T.SyncDir = Case.Sync == kSyncDir ? Empty : std::string();
      T.DriveIdent = "Drv?";
    });
    EXPECT_EQ(RunTask(File), kExitSourceUnavailable) << LogText();
    EXPECT_EQ(Listing(Case.Location), Held) << LogText();
    // An error line, not a warning.
    EXPECT_TRUE(Contains(LogText(), "*** Source directory \"" + Empty +
                                        "\" is empty while its backup is not: nothing was deleted"))
        << LogText();
  }
  // A source with one file of its own is a source: what it lacks goes.
  zvtest::WriteFileBytes(Empty + "/keep.txt", "k");
  fs::create_directories(Empty + "/docs");
  fs::create_directories(Empty + "/gone");
  EXPECT_EQ(RunTask(SyncTask(Empty)), 0) << LogText();
  EXPECT_EQ(Listing(Loc), Without(Before, {"lost.txt", "packed.txt.gz", "docs/keep.doc",
                                           "docs/lost.doc", "gone/x.txt"}))
      << LogText();
}

// Root folders and security copies are never compared with a source: a
// task that asks for it would otherwise delete everything its age and name
// rules select, whatever the source holds or whether it is there at all.
TEST_F(CleanupSyncTest, SynchronisationTheRunCannotApplyIsRefused) {
  const std::string Empty = Tmp / "empty-source";
  fs::create_directories(Empty);
  // A full copy of the location as the source.
  const std::string Full = Tmp / "full-source";
  fs::copy(Loc, Full, fs::copy_options::recursive);
  struct TCase {
    const char* What;
    int Subject, Sync;
    std::string SyncDir;
  };
  const TCase Cases[] = {
      {"root folders, a source holding them all", kSubjectRootDirs, kSyncDir, Full},
      {"root folders, a missing source", kSubjectRootDirs, kSyncDir, Tmp / "no-such-source"},
      {"root folders, an empty source", kSubjectRootDirs, kSyncDir, Empty},
      {"root folders, the sources of drive folders", kSubjectRootDirs, kSyncOrigin, ""},
      {"security copies, an empty source", kSubjectSecCopies, kSyncDir, Empty},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.What);
    fs::remove(LogFile);
    const std::string File = WriteTask([&](TCleanupTask& T) {
      T.Subject = Case.Subject;
      T.Sync = Case.Sync;
      T.SyncDir = Case.SyncDir;
      T.EmptyRoot = true;
    });
    EXPECT_EQ(RunTask(File), kExitInvalidTask) << LogText();
    EXPECT_EQ(Listing(Loc), Before) << LogText();
    EXPECT_TRUE(Contains(LogText(), "key \"Sync\": synchronisation (Sync=" +
                                        std::to_string(Case.Sync) + ") cannot be applied"))
        << LogText();
  }
  // A task the window hands over was never read from a file: refused too.
  TCleanupTask Task;
  ResetCleanupTask(Task);
  Task.Directory = Loc;
  Task.AgeMode = kCleanAgeAll;
  Task.Subject = kSubjectRootDirs;
  Task.Sync = kSyncDir;
  Task.SyncDir = Empty;
  Task.ProtMode = 2;
  Task.TaskLogName = LogFile;
  fs::remove(LogFile);
  RunCleanupTask(Task, TaskFile, {}, 0, iaQuiet, Host, Result);
  EXPECT_EQ(Result.ExitCode.Code, kExitInvalidTask) << LogText();
  EXPECT_EQ(Listing(Loc), Before) << LogText();
  EXPECT_TRUE(Contains(LogText(), "root directories are not compared with a source")) << LogText();

  // Nor is a name filter the window took over from a file that cannot be
  // applied: passed over, every file it was to keep would go.
  Task.Subject = kSubjectFiles;
  Task.Sync = kSyncOff;
  Task.FilterRegular = true;
  Task.FilterMode = fmExclude;
  Task.Filter = "(";
  fs::remove(LogFile);
  RunCleanupTask(Task, TaskFile, {}, 0, iaQuiet, Host, Result);
  EXPECT_EQ(Result.ExitCode.Code, kExitInvalidTask) << LogText();
  EXPECT_EQ(Listing(Loc), Before) << LogText();
  EXPECT_TRUE(Contains(LogText(), "key \"Filter\"")) << LogText();
}

// Values that decide what a cleanup deletes are taken as written or not at
// all: a value the reader cannot use refuses the task before anything is
// looked at, and the log names the key to put right.
TEST_F(CleanupTest, BrokenValuesRefuseTheTaskAndNameTheirKey) {
  struct TCase {
    const char* What;
    std::vector<std::pair<std::string, std::string>> Set;
    std::vector<std::string> Drop;
    const char* Named;
  };
  const TCase Cases[] = {
      {"a regular expression that cannot be compiled, excluding",
       {{"Regular", "1"}, {"FilterMode", "2"}, {"Filter", "keep(["}}, {}, "key \"Filter\""},
      {"a regular expression that cannot be compiled, including",
       {{"Regular", "1"}, {"FilterMode", "1"}, {"Filter", "*.txt"}}, {}, "key \"Filter\""},
      {"an age mode out of range", {{"Mode", "99"}, {"TimeCount", "3"}}, {}, "key \"Mode\""},
      {"a negative count", {{"Mode", "1"}, {"TimeCount", "-5"}}, {}, "key \"TimeCount\""},
      {"a count above the range", {{"Mode", "1"}, {"TimeCount", "5000"}}, {}, "key \"TimeCount\""},
      {"before a date without a date", {{"Mode", "5"}, {"TimeCount", "1"}}, {"Date"},
       "key \"Date\""},
      {"since a date that cannot be read", {{"Mode", "6"}, {"TimeCount", "1"}, {"Date", "soon"}},
       {}, "key \"Date\""},
      {"a synchronisation that is no number", {{"Sync", "source"}}, {}, "key \"Sync\""},
      // Read as off, these would delete every file by age alone.
      {"a synchronisation out of range", {{"Sync", "9"}, {"SyncDir", "/nowhere"}}, {},
       "key \"Sync\""},
      {"a negative synchronisation", {{"Sync", "-1"}}, {}, "key \"Sync\""},
      {"synchronisation with an empty folder", {{"Sync", "2"}, {"SyncDir", ""}}, {},
       "key \"SyncDir\""},
      {"synchronisation with no folder key", {{"Sync", "2"}}, {"SyncDir"}, "key \"SyncDir\""},
      {"a size to free that is no number", {{"FreeSpace", "1"}, {"SpaceSize", "abc"}}, {},
       "key \"SpaceSize\""},
      {"a subject out of range", {{"Subject", "7"}}, {}, "key \"Subject\""},
      {"a types mode out of range", {{"Types", "5"}, {"TypeList", "txt"}}, {}, "key \"Types\""},
      {"a filter mode out of range", {{"FilterMode", "4"}, {"Filter", "*.txt"}}, {},
       "key \"FilterMode\""},
      {"a yes/no option that is no number", {{"EmptyDirs", "sometimes"}}, {},
       "key \"EmptyDirs\""},
      {"an age of security copies of 0", {{"Subject", "2"}, {"SecOptions", "65536"}}, {},
       "key \"SecOptions\""},
      {"no folder to clean up", {{"Directory", ""}}, {}, "key \"Directory\""},
  };
  Put("keep.txt", 400);
  Put("docs/old.doc", 400);
  Put("docs/new.doc", 1);
  const std::set<std::string> Before = Listing(Loc);
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.What);
    fs::remove(LogFile);
    const std::string File = WriteTask([](TCleanupTask& T) { T.EmptyDirs = true; });
    EditTask(File, Case.Set, Case.Drop);
    EXPECT_EQ(RunTask(File), kExitInvalidTask) << LogText();
    EXPECT_EQ(Listing(Loc), Before) << LogText();
    EXPECT_TRUE(Contains(LogText(), std::string("Section [Cleanup], ") + Case.Named)) << LogText();
    EXPECT_TRUE(Contains(LogText(), "Invalid task configuration")) << LogText();
  }
  // The same values written by the program itself run.
  EXPECT_EQ(RunTask(WriteTask([](TCleanupTask& T) {
              T.AgeMode = 1;
              T.TimeCount = 30;
            })),
            0)
      << LogText();
  EXPECT_EQ(Listing(Loc), Without(Before, {"keep.txt", "docs/old.doc"})) << LogText();
}

// A file that is no cleanup task at all deletes nothing either.
TEST_F(CleanupTest, AFileWithoutCleanupSectionIsAnInvalidTask) {
  Put("a.txt", 400);
  const struct {
    const char* What;
    std::string Bytes;
  } Cases[] = {
      {"an empty file", ""},
      {"garbage", std::string("\x89PNG\r\n\x1a\n\1\1\1\rIHDR\x01\x02", 18)},
      {"a restore task", "[Restore]\r\nSource=" + Loc + "\r\n"},
      {"keys without a section", "Directory=" + Loc + "\r\nMode=0\r\n"},
  };
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.What);
    zvtest::WriteFileBytes(TaskFile, Case.Bytes);
    EXPECT_EQ(RunTask(TaskFile), kExitInvalidTask);
    EXPECT_TRUE(fs::exists(Loc + "/a.txt"));
    EXPECT_TRUE(Contains(Result.FailureText, "Invalid task configuration")) << Result.FailureText;
  }
  // Garbage with a NUL cannot even be read whole: refused as it is read.
  zvtest::WriteFileBytes(TaskFile, std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\x01\x02", 18));
  EXPECT_EQ(RunTask(TaskFile), kExitInvalidTask);
  EXPECT_TRUE(fs::exists(Loc + "/a.txt"));
}

TEST_F(CleanupTest, DriveFoldersAreComparedWithTheirMountedSources) {
  const std::string Source = Tmp / "src";
  fs::create_directories(Source + "/sub");
  zvtest::WriteFileBytes(Source + "/kept.txt", "k");
  zvtest::WriteFileBytes(Source + "/sub/kept2.txt", "k");
  // The backup of Source into a per-drive folder of Loc, as the backup writes it.
  const std::string Mirror = RemovePathDelimiter(MakeDestinationPath(0, "Drv?", Loc, Source));
  ASSERT_EQ(Mirror.compare(0, Loc.size(), Loc), 0) << Mirror;
  const std::string Rel = Mirror.substr(Loc.size() + 1);
  for (const char* Name : {"/kept.txt", "/lost.txt", "/sub/kept2.txt", "/sub/lost2.txt"})
    Put(Rel + Name, 5);
  const std::set<std::string> Before = Listing(Loc);
  EXPECT_EQ(RunTask(WriteTask([](TCleanupTask& T) {
              T.Sync = kSyncOrigin;
              T.DriveIdent = "Drv?";
            })),
            0)
      << LogText();
  // The source is the root file system: what is mounted below it is
  // recorded beside the backup.
  EXPECT_EQ(Without(Listing(Loc), {kMountRecordName}),
            Without(Before, {Rel + "/lost.txt", Rel + "/sub/lost2.txt"}))
      << LogText();
  // A location inside the per-drive folder names its source by its path.
  Put(Rel + "/sub/lost3.txt", 5);
  EXPECT_EQ(RunTask(WriteTask([&](TCleanupTask& T) {
              T.Directory = Mirror + "/sub";
              T.Sync = kSyncOrigin;
              T.DriveIdent = "Drv?";
            })),
            0)
      << LogText();
  EXPECT_EQ(Without(Listing(Loc), {kMountRecordName}),
            Without(Before, {Rel + "/lost.txt", Rel + "/sub/lost2.txt"}))
      << LogText();
  // Without any per-drive folder there is nothing to compare with.
  EXPECT_EQ(RunTask(WriteTask([&](TCleanupTask& T) {
              T.Directory = Mirror + "/sub";
              T.Sync = kSyncOrigin;
              T.DriveIdent = "Other?";
            })),
            0);
  EXPECT_TRUE(Contains(LogText(), "No info found for synchronizing with origin!")) << LogText();
  EXPECT_TRUE(fs::exists(Mirror + "/sub/kept2.txt"));
}

// A disk mounted inside the source that is not mounted any more leaves an
// empty folder, or none: the copies of its files are no leftovers, whether
// the source is named or found through the per-drive folder, while the rest
// is cleaned. The record lies beside the backup and in the account's state,
// so a lost state folder changes nothing, nor does the record beside the
// backup deleted by hand; one that cannot be read deletes nothing.
TEST_F(CleanupTest, ADiskMountedInsideTheSourceThatIsNotThereKeepsItsCopies) {
  if (!zvtest::IsRoot()) GTEST_SKIP() << "mounting a tmpfs needs root";
  const std::string Source = Tmp / "src";
  const std::string Mount = Source + "/media";
  fs::create_directories(Source);
  zvtest::WriteFileBytes(Source + "/own.txt", "o");
  const std::string Mirror = RemovePathDelimiter(MakeDestinationPath(0, "Drv?", Loc, Source));
  const std::string Rel = Mirror.substr(Loc.size() + 1);
  const std::string Record = Loc + "/" + kMountRecordName;
  struct TCase {
    const char* Name;
    int Sync;
    std::string Folder;  // the copy of the source below Loc, with "/"
  } const Cases[] = {
      {"a named source folder", kSyncDir, ""},
      {"the source of a per-drive folder", kSyncOrigin, Rel + "/"},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    fs::remove_all(Loc);
    fs::remove_all(Tmp / "state");
    for (const char* Name : {"own.txt", "media/m.txt", "media/sub/n.txt"}) Put(Case.Folder + Name, 5);
    const std::string File = WriteTask([&](TCleanupTask& T) {
      T.Sync = Case.Sync;
      T.SyncDir = Case.Sync == kSyncDir ? Source : std::string();
      T.DriveIdent = "Drv?";
    });
    {
      ScopedMounts Mounts;
      fs::create_directories(Mount);
      ASSERT_TRUE(Mounts.Mount("-t tmpfs -o size=1m tmpfs", Mount));
      zvtest::WriteFileBytes(Mount + "/m.txt", "m");
      fs::create_directories(Mount + "/sub");
      zvtest::WriteFileBytes(Mount + "/sub/n.txt", "n");
      EXPECT_EQ(RunTask(File), 0) << LogText();
      EXPECT_TRUE(fs::is_regular_file(Record));
    }
    ASSERT_TRUE(fs::is_empty(Mount));
    fs::remove_all(Tmp / "state");
    const std::set<std::string> Kept = Listing(Loc);
    for (const char* Step : {"empty folder", "folder removed"}) {
      SCOPED_TRACE(Step);
      if (std::string(Step) == "folder removed") fs::remove(Mount);
      Put(Case.Folder + "gone.txt", 5);
      fs::remove(LogFile);
      EXPECT_EQ(RunTask(File), kExitSourceUnavailable) << LogText();
      EXPECT_EQ(Listing(Loc), Kept) << LogText();
      EXPECT_TRUE(Contains(LogText(), "No file system is mounted at \"" + Mount +
                                          "\" as at the last backup: nothing was deleted in"))
          << LogText();
    }
    // Deleted by hand beside the backup, the record lives on in the
    // account's, and is written beside the backup again.
    const std::string Whole = zvtest::ReadFileBytes(Record);
    fs::remove(Record);
    Put(Case.Folder + "gone.txt", 5);
    fs::remove(LogFile);
    EXPECT_EQ(RunTask(File), kExitSourceUnavailable) << LogText();
    EXPECT_EQ(Listing(Loc), Kept) << LogText();
    EXPECT_EQ(OwnMounts(zvtest::ReadFileBytes(Record), Tmp), OwnMounts(Whole, Tmp));
    // Damaged beside the backup, the record is as good as lost: the
    // account's copy guards, and the damaged one is written again.
    zvtest::WriteFileBytes(Record, Whole.substr(0, Whole.size() / 2));
    Put(Case.Folder + "gone.txt", 5);
    fs::remove(LogFile);
    EXPECT_EQ(RunTask(File), kExitSourceUnavailable) << LogText();
    EXPECT_EQ(Listing(Loc), Kept) << LogText();
    EXPECT_TRUE(Contains(LogText(), "The mount point record \"" + Record + "\" was damaged"))
        << LogText();
    EXPECT_EQ(OwnMounts(zvtest::ReadFileBytes(Record), Tmp), OwnMounts(Whole, Tmp));
    // With both copies damaged the record cannot be read: nothing goes.
    const std::string Own = AccountMountRecordFile();
    const std::string OwnWhole = zvtest::ReadFileBytes(Own);
    zvtest::WriteFileBytes(Record, Whole.substr(0, Whole.size() / 2));
    zvtest::WriteFileBytes(Own, "garbage\n");
    Put(Case.Folder + "gone.txt", 5);
    fs::remove(LogFile);
    EXPECT_EQ(RunTask(File), kExitSourceUnavailable) << LogText();
    EXPECT_TRUE(fs::exists(Loc + "/" + Case.Folder + "gone.txt")) << LogText();
    EXPECT_TRUE(Contains(LogText(), "Mount points could not be read")) << LogText();
    zvtest::WriteFileBytes(Record, Whole);
    zvtest::WriteFileBytes(Own, OwnWhole);
    // Its copies deleted from the backup, the disk is gone for good.
    fs::remove_all(Loc + "/" + Case.Folder + "media");
    fs::remove(LogFile);
    EXPECT_EQ(RunTask(File), 0) << LogText();
    EXPECT_FALSE(fs::exists(Loc + "/" + Case.Folder + "gone.txt")) << LogText();
    EXPECT_TRUE(fs::exists(Loc + "/" + Case.Folder + "own.txt"));
    EXPECT_TRUE(fs::exists(Record));
  }
}

// Only the records of the location and of the backup it belongs to are
// read: a file of that name in a folder above, whoever wrote it, stops
// nothing.
TEST_F(CleanupTest, ARecordInAFolderAboveTheBackupIsNotRead) {
  const std::string Source = Tmp / "src";
  fs::create_directories(Source);
  zvtest::WriteFileBytes(Source + "/own.txt", "o");
  Put("own.txt", 5);
  Put("gone.txt", 5);
  const std::string Above = Tmp / kMountRecordName;
  zvtest::WriteFileBytes(Above, "junk");
  if (zvtest::IsRoot()) {
    EXPECT_EQ(chown(Above.c_str(), 65534, 65534), 0);
  }
  const std::string File = WriteTask([&](TCleanupTask& T) {
    T.Sync = kSyncDir;
    T.SyncDir = Source;
  });
  EXPECT_EQ(RunTask(File), 0) << LogText();
  EXPECT_EQ(Listing(Loc), (std::set<std::string>{"own.txt"})) << LogText();
  EXPECT_FALSE(Contains(LogText(), "Mount points")) << LogText();
}

// ---- Safety ----

TEST_F(CleanupTest, LinksAreDeletedAsLinksAndNeverFollowed) {
  const std::string Outside = Tmp / "outside";
  fs::create_directories(Outside + "/deep");
  zvtest::WriteFileBytes(Outside + "/target.txt", "t");
  zvtest::WriteFileBytes(Outside + "/deep/inner.txt", "i");
  Age(Outside + "/target.txt", 100);
  Age(Outside + "/deep/inner.txt", 100);
  Put("plain.txt", 100);
  fs::create_directories(Loc);
  fs::create_symlink(Outside + "/target.txt", Loc + "/filelink");
  fs::create_directory_symlink(Outside, Loc + "/dirlink");
  Age(Loc + "/filelink", 100);
  Age(Loc + "/dirlink", 100);
  const std::set<std::string> OutsideBefore = Listing(Outside);
  EXPECT_EQ(RunTask(WriteTask([](TCleanupTask& T) {
              T.AgeMode = 1;
              T.TimeCount = 10;
              T.EmptyDirs = true;
            })),
            0)
      << LogText();
  EXPECT_TRUE(Listing(Loc).empty()) << LogText();
  EXPECT_EQ(Listing(Outside), OutsideBefore);
  EXPECT_EQ(zvtest::ReadFileBytes(Outside + "/target.txt"), "t");
  EXPECT_TRUE(Contains(LogText(), "File was deleted: \"dirlink\"")) << LogText();
  EXPECT_FALSE(Contains(LogText(), "inner.txt")) << LogText();
}

// The ways a cleanup takes what it selects: files or root folders, deleted
// or moved into the Trash.
struct TDeletionWay {
  const char* Name;
  int Subject;
  bool Trash;
} const kDeletionWays[] = {
    {"files deleted", kSubjectFiles, false},
    {"files into the Trash", kSubjectFiles, true},
    {"root folders deleted", kSubjectRootDirs, false},
    {"root folders into the Trash", kSubjectRootDirs, true},
};

// A folder swapped for a link while the run deletes (after the scan, between
// two of its deletions): nothing is deleted or moved through the link.
TEST_F(CleanupTest, AFolderSwappedForALinkDuringTheRunIsNotDeletedThrough) {
  zvtest::ScopedEnv Data("XDG_DATA_HOME", Tmp / "data");
  // Calls Swap with every file or folder the run shows before deleting it.
  struct TSwapProgress : THeadlessProgress {
    TSwapProgress() : THeadlessProgress(-1) {}
    void UpdatePrompt(TSourceSelection, const std::string&, const std::string& Prompt,
                      int64_t) override {
      Swap(Prompt);
    }
    std::function<void(const std::string&)> Swap;
  };
  TProgressHost<TSwapProgress> Swapping(Host);
  const std::string Outside = Tmp / "outside";
  for (const TDeletionWay& Case : kDeletionWays) {
    SCOPED_TRACE(Case.Name);
    for (const std::string& Folder : {Loc, Outside, Tmp / "moved"}) fs::remove_all(Folder);
    for (const char* Rel : {"r1/a.txt", "r1/b.txt", "r1/c.txt", "r2/a.txt", "r2/b.txt"}) {
      Put(Rel, 100);
      Put(std::string("outside/") + Rel, 100);
    }
    // The run's location lies beside the folder the link leads to.
    fs::rename(Loc + "/outside", Outside);
    for (const char* Root : {"r1", "r2"}) Age(Loc + "/" + Root, 100);
    zvtest::WriteFileBytes(Outside + "/r1/a.txt", "theirs");
    const std::set<std::string> OutsideBefore = Listing(Outside);
    // The second file of a folder, or the first root folder: the folder
    // (or the other root folder) becomes a link.
    int Shown = 0;
    Swapping.P.Swap = [&](const std::string& Prompt) {
      std::string Folder = fs::path(Prompt).parent_path();
      if (Case.Subject == kSubjectFiles ? ++Shown != 2 : Shown++ != 0) return;
      if (Case.Subject == kSubjectRootDirs) Folder = Prompt == "r1" ? "r2" : "r1";
      fs::rename(Loc + "/" + Folder, Tmp / "moved");
      fs::create_directory_symlink(Outside + "/" + Folder, Loc + "/" + Folder);
    };
    TRunResult R;
    StartCleanup(WriteTask([&Case](TCleanupTask& T) {
                   T.Subject = Case.Subject;
                   T.UseRecycler = Case.Trash;
                   T.AgeMode = 1;
                   T.TimeCount = 10;
                   T.EmptyDirs = true;
                 }),
                 0, iaQuiet, Swapping, R);
    Host.Requests().Reset();
    EXPECT_GE(Shown, 2) << LogText();
    EXPECT_EQ(Listing(Outside), OutsideBefore) << LogText();
    EXPECT_EQ(zvtest::ReadFileBytes(Outside + "/r1/a.txt"), "theirs");
  }
}

// From the first deletion on, a process swaps a folder of the location with
// a link to a folder outside, over and over: whichever step of a deletion a
// swap hits (the Trash writes its record to the medium before it moves
// the file), nothing outside goes.
TEST_F(CleanupTest, AFolderSwappedOverAndOverIsNotDeletedThrough) {
  zvtest::ScopedEnv Data("XDG_DATA_HOME", Tmp / "data");
  struct TStartProgress : THeadlessProgress {
    TStartProgress() : THeadlessProgress(-1) {}
    void UpdatePrompt(TSourceSelection, const std::string&, const std::string&,
                      int64_t) override {
      if (Start) std::exchange(Start, nullptr)();
    }
    std::function<void()> Start;
  };
  TProgressHost<TStartProgress> Starting(Host);
  const std::string Outside = Tmp / "outside";
  const std::string Folder = Loc + "/d";
  const std::string Swap = Tmp / "swap";
  for (const bool Trash : {false, true}) {
    SCOPED_TRACE(Trash ? "into the Trash" : "deleted");
    constexpr int kTries = 4;
    for (int Try = 0; Try < kTries; ++Try) {
      for (const std::string& Gone : {Loc, Outside, Swap, std::string(Tmp / "data")})
        fs::remove_all(Gone);
      fs::create_directories(Folder);
      fs::create_directories(Outside);
      for (int I = 0; I < 400; ++I) {
        const std::string Name = "/f" + std::to_string(I) + ".txt";
        zvtest::WriteFileBytes(Folder + Name, "the location's");
        zvtest::WriteFileBytes(Outside + Name, "not the location's");
      }
      const std::set<std::string> Before = Listing(Outside);
      fs::create_directory_symlink(Outside, Swap);
      std::atomic<bool> Stop{false};
      std::atomic<int> Swaps{0};  // tried
      std::thread Swapper;
      // The run goes on once the swaps have begun.
      Starting.P.Start = [&] {
        Swapper = std::thread([&] {
          for (int N = 0; N < 2000000 && !Stop.load(); ++N, ++Swaps)
            renameat2(AT_FDCWD, Folder.c_str(), AT_FDCWD, Swap.c_str(), RENAME_EXCHANGE);
        });
        while (Swaps.load() == 0) std::this_thread::yield();
      };
      TRunResult R;
      StartCleanup(WriteTask([Trash](TCleanupTask& T) { T.UseRecycler = Trash; }), 0, iaQuiet,
                   Starting, R);
      Host.Requests().Reset();
      Stop = true;
      ASSERT_TRUE(Swapper.joinable()) << LogText();
      Swapper.join();
      EXPECT_EQ(Listing(Outside), Before) << "try " << Try;
      if (HasFailure()) return;
    }
  }
}

TEST_F(CleanupTest, MountsBelowTheLocationAreNotEntered) {
  if (!zvtest::IsRoot()) GTEST_SKIP() << "mounting needs root";
  Put("old.txt", 100);
  fs::create_directories(Loc + "/tmpfs");
  fs::create_directories(Loc + "/bind");
  const std::string Other = Tmp / "other";
  fs::create_directories(Other);
  zvtest::WriteFileBytes(Other + "/o.txt", "o");
  Age(Other + "/o.txt", 100);
  ScopedMounts Mounts;
  if (!Mounts.Mount("-t tmpfs tmpfs", Loc + "/tmpfs")) GTEST_SKIP() << "no tmpfs here";
  const bool Bound = Mounts.Mount("--bind " + zvtest::ShellQuote(Other), Loc + "/bind");
  zvtest::WriteFileBytes(Loc + "/tmpfs/t.txt", "t");
  Age(Loc + "/tmpfs/t.txt", 100);
  for (const bool Roots : {false, true}) {
    RunTask(WriteTask([Roots](TCleanupTask& T) {
      T.Subject = Roots ? kSubjectRootDirs : kSubjectFiles;
      T.EmptyDirs = true;
      T.EmptyRoot = true;
    }));
    EXPECT_TRUE(fs::exists(Loc + "/tmpfs/t.txt")) << LogText();
    if (Bound) {
      EXPECT_TRUE(fs::exists(Other + "/o.txt")) << LogText();
    }
  }
  EXPECT_FALSE(fs::exists(Loc + "/old.txt"));
}

TEST_F(CleanupTest, ALocationWithDotDotIsRefused) {
  Put("sub/a.txt", 100);
  EXPECT_EQ(RunTask(WriteTask([&](TCleanupTask& T) { T.Directory = Loc + "/sub/.."; })),
            kExitInvalidTask);
  EXPECT_TRUE(fs::exists(Loc + "/sub/a.txt"));
}

TEST_F(CleanupTest, AMissingLocationIsExitThree) {
  EXPECT_EQ(RunTask(WriteTask()), kExitSourceUnavailable);
  EXPECT_TRUE(Contains(LogText(), "Could not find directory")) << LogText();
}

TEST_F(CleanupTest, APromptWithoutDisplayDeletesNothing) {
  Put("a.txt", 100);
  EXPECT_EQ(RunTask(WriteTask(), iaPrompt), kExitErrors) << LogText();
  EXPECT_TRUE(fs::exists(Loc + "/a.txt"));
  EXPECT_TRUE(Contains(LogText(), "cannot be confirmed")) << LogText();
}

TEST_F(CleanupTest, TheConfirmationDecidesWhatGoes) {
  Put("a.txt", 100);
  Put("b.txt", 100);
  const auto KeepB = [](TFileTransferList& List, int Count) {
    EXPECT_EQ(Count, 2);
    for (int I = 0; I < List.Count(); ++I) {
      if (List.Name(I) == "b.txt") List.SetSelected(I, false);
    }
    return true;
  };
  EXPECT_EQ(RunTask(WriteTask(), iaPrompt, KeepB), 0) << LogText();
  EXPECT_EQ(Listing(Loc), (std::set<std::string>{"b.txt"}));
  EXPECT_EQ(RunTask(WriteTask(), iaPrompt, [](TFileTransferList&, int) { return false; }), 0);
  EXPECT_EQ(Listing(Loc), (std::set<std::string>{"b.txt"}));
  EXPECT_TRUE(Contains(LogText(), "Canceled by user")) << LogText();
}

TEST_F(CleanupTest, CancelStopsBetweenFilesAndLogsWhatWent) {
  Put("a.txt", 100);
  Put("b.txt", 100);
  Put("c.txt", 100);
  // The cancel arrives while the first file is on its way.
  struct TCancelOnSecond : THeadlessProgress {
    explicit TCancelOnSecond(TRunRequests& R) : THeadlessProgress(-1), Requests(R) {}
    void UpdatePrompt(TSourceSelection, const std::string&, const std::string&, int64_t) override {
      if (++Calls == 2) Requests.RequestCancel(false);
    }
    TRunRequests& Requests;
    int Calls = 0;
  };
  TProgressHost<TCancelOnSecond> Cancelling(Host, Host.Requests());
  TRunResult R;
  StartCleanup(WriteTask(), 0, iaQuiet, Cancelling, R);
  Host.Requests().Reset();
  EXPECT_EQ(R.ExitCode.Code, kExitCancelled) << LogText();
  // The file on its way when the cancel came is done; the rest stays.
  EXPECT_EQ(Listing(Loc), (std::set<std::string>{"c.txt"})) << LogText();
  EXPECT_TRUE(Contains(LogText(), "File was deleted: \"a.txt\"")) << LogText();
  EXPECT_TRUE(Contains(LogText(), "File was deleted: \"b.txt\"")) << LogText();
  EXPECT_TRUE(Contains(LogText(), "Canceled by user")) << LogText();
}

// A temporary a living run holds (locked as every writer of the program
// locks its temporaries, whichever account's run it is) is not the
// cleanup's: neither deleted nor moved to the Trash, nor is the folder that
// holds it, while every other file of that folder goes.
TEST_F(CleanupTest, ALivingRunsTemporaryAndItsFolderStay) {
  const zvtest::ScopedEnv Data("XDG_DATA_HOME", Tmp / "data");
  for (const TDeletionWay& Case : kDeletionWays) {
    SCOPED_TRACE(Case.Name);
    fs::remove_all(Loc);
    Put("run/old.bin", 100);
    Put("run/.mine.fedcba987654.tmp", 100);
    TFsFd Held;
    std::string HeldPath;
    ASSERT_EQ(TempCreateLocked(Loc + "/run", ".big1.bin", O_WRONLY, 0600, Held, HeldPath), 0u);
    const std::string Bytes(1 << 20, 'b');
    ASSERT_EQ(write(Held.Get(), Bytes.data(), Bytes.size()), static_cast<ssize_t>(Bytes.size()));
    Age(Loc + "/run", 100);
    RunTask(WriteTask([&Case](TCleanupTask& T) {
      T.Subject = Case.Subject;
      T.UseRecycler = Case.Trash;
      T.EmptyDirs = true;
      T.EmptyRoot = true;
    }));
    EXPECT_TRUE(fs::is_directory(Loc + "/run")) << LogText();
    EXPECT_EQ(fs::file_size(HeldPath), Bytes.size()) << LogText();
    // A user's file of the temporary's form that nobody holds is a file the
    // cleanup was asked to take, as any other.
    if (Case.Subject == kSubjectFiles) {
      EXPECT_EQ(Listing(Loc), (std::set<std::string>{"run/", "run/" + fs::path(HeldPath).filename().string()}))
          << LogText();
      EXPECT_TRUE(Contains(LogText(), "Temporary file of a running backup was left alone: \"run/"))
          << LogText();
    }
  }
}

// A backup killed between two part renames of a split set leaves the set's
// names holding parts of two sets, its new parts under hidden names and a
// record of the replacement. The cleanup finishes it before it judges
// anything, so that it judges one whole set; one it cannot finish keeps
// every file of its folder, with an error.
TEST_F(CleanupTest, ASetAKilledRunLeftHalfReplacedIsFinishedBeforeItIsJudged) {
  const std::string Record = SetJournalName("all.zip", 0x0123);
  const std::string NewZ02 = TempFileName(".all.z02", 1), NewZip = TempFileName(".all.zip", 2);
  std::vector<std::string> Links;
  std::string Steps = SetJournalLine('M', TempFileName(".all.z01", 3), "all.z01") +
                      SetJournalLine('M', NewZ02, "all.z02") + SetJournalLine('M', NewZip, "all.zip");
  for (const char* Part : {".all.z01", ".all.z02", ".all.zip"}) {
    Links.push_back(TempFileName(Part, 4));
    Steps += SetJournalLine('L', Links.back());
  }
  struct TCase {
    const char* Name;
    bool Finishable;
  } const Cases[] = {{"the set is finished", true}, {"a folder holds a part's name", false}};
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    fs::remove_all(Loc);
    // Killed after the first new part took its name.
    Put("all.z01", 0);
    Put(NewZ02, 0);
    Put(NewZip, 0);
    Put(Case.Finishable ? "all.z02" : "all.z02/kept.txt", 100);
    Put("all.zip", 100);
    for (const std::string& Link : Links) Put(Link, 100);
    zvtest::WriteFileBytes(Loc + "/" + Record,
                           std::string(kSetJournalHead) + "\n" + Steps + kSetJournalEnd + "\n");
    const std::set<std::string> Before = Listing(Loc);
    const int Code = RunTask(WriteTask([](TCleanupTask& T) {
      T.AgeMode = 1;
      T.TimeCount = 10;
    }));
    if (Case.Finishable) {
      EXPECT_EQ(Code, 0) << LogText();
      EXPECT_EQ(Listing(Loc), (std::set<std::string>{"all.z01", "all.z02", "all.zip"})) << LogText();
    } else {
      EXPECT_NE(Code, 0) << LogText();
      // The steps that could be made are made; the folder in the way is a
      // folder of the location like any other.
      EXPECT_EQ(Listing(Loc), Without(Before, {NewZip, "all.z02/kept.txt"})) << LogText();
      EXPECT_TRUE(Contains(LogText(), "all.z02")) << LogText();
    }
  }
}

// ---- Trash ----

class CleanupTrashTest : public CleanupTest {
 protected:
  void SetUp() override {
    const char* Old = getenv("XDG_DATA_HOME");
    OldData = Old ? Old : "";
    HadData = Old != nullptr;
    setenv("XDG_DATA_HOME", (Tmp / "data").c_str(), 1);
    fs::create_directories(Tmp / "data");
  }
  void TearDown() override {
    if (HadData)
      setenv("XDG_DATA_HOME", OldData.c_str(), 1);
    else
      unsetenv("XDG_DATA_HOME");
  }
  std::string OldData;
  bool HadData = false;
};

TEST_F(CleanupTrashTest, FilesGoIntoTheTrashWithTheirRecord) {
  Put("old.txt", 100);
  Put("new.txt", 1);
  EXPECT_EQ(RunTask(WriteTask([](TCleanupTask& T) {
              T.UseRecycler = true;
              T.AgeMode = 1;
              T.TimeCount = 10;
            })),
            0)
      << LogText();
  EXPECT_EQ(Listing(Loc), (std::set<std::string>{"new.txt"}));
  const std::string Trash = Tmp / "data/Trash";
  EXPECT_TRUE(fs::exists(Trash + "/files/old.txt"));
  const std::string Info = zvtest::ReadFileBytes(Trash + "/info/old.txt.trashinfo");
  EXPECT_TRUE(Contains(Info, "[Trash Info]\nPath=" + Loc + "/old.txt\nDeletionDate=")) << Info;
  EXPECT_TRUE(Contains(LogText(), "File was moved to Trash: \"old.txt\"")) << LogText();
}

TEST_F(CleanupTrashTest, ARootFolderHoldingAMountStaysOutOfTheTrash) {
  if (!zvtest::IsRoot()) GTEST_SKIP() << "mounting needs root";
  Put("holder/h.txt", 100);
  Put("plain/p.txt", 100);
  fs::create_directories(Loc + "/holder/mnt");
  ScopedMounts Mounts;
  if (!Mounts.Mount("-t tmpfs tmpfs", Loc + "/holder/mnt")) GTEST_SKIP() << "no tmpfs here";
  Mounts.AlsoAt(Tmp / "data/Trash/files/holder/mnt");
  zvtest::WriteFileBytes(Loc + "/holder/mnt/t.txt", "t");
  EXPECT_EQ(RunTask(WriteTask([](TCleanupTask& T) {
              T.Subject = kSubjectRootDirs;
              T.UseRecycler = true;
            })),
            kExitErrors)
      << LogText();
  EXPECT_TRUE(fs::exists(Loc + "/holder/mnt/t.txt")) << LogText();
  EXPECT_TRUE(fs::exists(Loc + "/holder/h.txt"));
  EXPECT_FALSE(fs::exists(Loc + "/plain")) << LogText();
  EXPECT_TRUE(fs::exists(Tmp / "data/Trash/files/plain/p.txt"));
}

TEST_F(CleanupTrashTest, AFileTheTrashCannotTakeStays) {
  Put("old.txt", 100);
  zvtest::WriteFileBytes(Tmp / "data/Trash", "not a folder");
  EXPECT_EQ(RunTask(WriteTask([](TCleanupTask& T) { T.UseRecycler = true; })), kExitErrors)
      << LogText();
  EXPECT_TRUE(fs::exists(Loc + "/old.txt"));
  EXPECT_TRUE(Contains(LogText(), "Error deleting file: \"old.txt\"")) << LogText();
}

}  // namespace
}  // namespace zvcleanup
