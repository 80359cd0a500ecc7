// Security copies of replaced files during a backup: where they go, how
// their names are numbered, and how old copies and dated folders age out.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/PathUtils.h"
#include "core/VolumePaths.h"
#include "core/ZvSettings.h"
#include "support/TestSupport.h"
#include "tasks/backup/BackupTaskFile.h"
#include "tasks/backup/SourceBackupDir.h"
#include "tasks/backup/RunFixture.h"
#include "tasks/backup/run/BackupRun.h"
#include "tasks/backup/run/dest/SecCopyKeeper.h"
#include "tasks/backup/run/sources/TimeStampFile.h"

namespace {

using namespace zvrun;
using zvtest::IsRoot;

constexpr int64_t kDay = 86400;
const std::string kOld = "old version\n";
const std::string kNew = "new version, longer\n";

bool Contains(const std::string& Text, const std::string& Part) {
  return Text.find(Part) != std::string::npos;
}

// Names of the entries directly in Dir (files, folders and links).
std::map<std::string, std::string> ContentsOf(const std::string& Dir,
                                              const std::set<std::string>& Skip) {
  std::map<std::string, std::string> Files;
  for (const auto& Item : fs::directory_iterator(Dir)) {
    const std::string Name = Item.path().filename();
    if (Skip.count(Name) || Name == kTimeStampFileName) continue;
    Files[Name] = Item.is_regular_file() ? zvtest::ReadFileBytes(Item.path()) : "<dir>";
  }
  return Files;
}

class RunSecCopyTest : public TRunFixture {
protected:
  void SetUp() override {
    TRunFixture::SetUp();
    SavedWait = ZvSettings.OtherSettings.MaxWaitTime;
    SavedSec = ZvSettings.SecCopySettings;
    ZvSettings.OtherSettings.MaxWaitTime = 0;
    // The program's defaults: "~" and "bak" name the copies' folders.
    TZvSettings Defaults;
    DefaultSettings(Defaults);
    ZvSettings.SecCopySettings = Defaults.SecCopySettings;
  }
  void TearDown() override {
    ZvSettings.OtherSettings.MaxWaitTime = SavedWait;
    ZvSettings.SecCopySettings = SavedSec;
    TRunFixture::TearDown();
  }

  // The source: "a.txt" at the top and "c.txt" at Rel, its old version.
  void MakeSource(const std::string& Rel) {
    fs::remove_all(Src);
    fs::remove_all(Dest);
    fs::remove(TaskLog);
    PutFile(Src + "/a.txt", "alpha\n", kBaseTime);
    PutFile(Src + "/" + Rel, kOld, kBaseTime);
  }

  // A first run backs the old version up, BeforeSecond prepares the
  // destination, the second run replaces it with the new version.
  void RunTwice(const std::string& Rel, const std::function<void(TBackupTaskData&)>& Adjust,
                const std::function<void()>& BeforeSecond = {}, int Expected = kExitOK,
                int Level = 2) {
    MakeSource(Rel);
    const std::string TaskFile = WriteTask({Src}, Dest, Adjust, Level);
    ASSERT_EQ(RunTask(TaskFile), kExitOK) << LogText();
    PutFile(Src + "/" + Rel, kNew, kBaseTime + 100);
    if (BeforeSecond) BeforeSecond();
    ASSERT_EQ(RunTask(TaskFile), Expected) << LogText();
  }

  static std::function<void(TBackupTaskData&)> Settings(int Method, TSecDirMode Mode,
                                                        const std::string& FileSuffix,
                                                        int MaxHist = 1, int MinHist = 1,
                                                        int Age = 0) {
    return [=](TBackupTaskData& T) {
      T.DestMode = Method;
      T.KeepBak = true;
      T.BakSec.DirMode = Mode;
      T.BakSec.FileSuffix = FileSuffix;
      T.BakSec.MaxHist = MaxHist;
      T.BakSec.MinHist = MinHist;
      T.BakSec.AgeInWeeks = Age;
    };
  }

  std::string Mirror(int Method) const {
    return RemovePathDelimiter(MakeDestinationPath(Method, "Drv?", Dest, Src));
  }

  int SavedWait = 0;
  TZvSecCopySettings SavedSec;
};

// ---- Where the old version goes ----

TEST_F(RunSecCopyTest, OldVersionGoesWhereTheSuffixAndFolderSettingsSay) {
  // {M} the source's destination folder below Dest, {Drv} its drive folder
  // and {R} the rest; the copy's suffix takes the old file's time as stored
  // (UTC) for %fdate%, and today's local date for %bdate%.
  struct TCase {
    const char* Name;
    TSecDirMode Mode;
    const char* Prefix;  // before the program's "bak"
    const char* FileSuffix;
    int MaxHist;
    bool Compress;
    const char* Copy;
    const char* LogLine;  // at the long level; empty: not looked at
  } const Cases[] = {
      {"fixed suffix beside the file", sdNone, "~", "bak", 1, false, "{M}/sub/c.bak.txt",
       "      File was renamed: \"c.txt\" to \"c.bak.txt\"\r\n"},
      {"backup date", sdNone, "~", "old-%bdate%", 1, false, "{M}/sub/c.old-{today}.txt",
       ""},
      {"file time, placeholder in any case", sdNone, "~", "v%FDate%", 1, false,
       "{M}/sub/c.v2023-11-14-22-13.txt", ""},
      {"compressed copy keeps its extension behind", sdNone, "~", "bak", 1, true,
       "{M}/sub/c.bak.txt.gz", ""},
      {"numbered copy", sdNone, "~", "bak-#", 3, false, "{M}/sub/c.bak-1.txt", ""},
      {"subfolder", sdSubDir, "~", "bak", 1, false, "{M}/sub/~bak/c.bak.txt",
       "      File \"c.txt\" was moved to: \"sub/~bak/c.bak.txt\"\r\n"},
      {"subfolder of another prefix, no file suffix", sdSubDir, "old_", "", 1, false,
       "{M}/sub/old_bak/c.txt", ""},
      {"separate folder below the source's root", sdSepDir, "~", "bak", 1, false,
       "{M}/~bak/sub/c.bak.txt", "      File \"c.txt\" was moved to: \"~bak/sub/c.bak.txt\"\r\n"},
      {"folder in the destination root", sdRootDir, "~", "bak", 1, false,
       "~bak/{M}/sub/c.bak.txt",
       "      File \"c.txt\" was moved to: \"/~bak/{M}/sub/c.bak.txt\"\r\n"},
      {"dated folder beside the drive folder", sdRootDate, "~", "", 1, false,
       "{Drv}/~bak-{today}/{R}/sub/c.txt", ""},
      {"folder per drive", sdRootDrive, "Z", "bak", 1, false,
       "{Drv}/Zbak/{R}/sub/c.bak.txt", ""},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    RunTwice("sub/c.txt", [&](TBackupTaskData& T) {
      Settings(0, Case.Mode, Case.FileSuffix, Case.MaxHist)(T);
      T.BakSec.DirPrefix = Case.Prefix;
      T.Compress = Case.Compress;
      T.NoCompTypes.clear();
    });
    const std::string M = MakeRelativePath(Dest, Mirror(0));
    const auto Fill = [&](const std::string& Text) { return FillDestPattern(Text, M); };
    const std::string Ext = Case.Compress ? ".gz" : "";
    const std::string Copy = Fill(Case.Copy);
    EXPECT_EQ(FilesBelow(Dest),
              (std::set<std::string>{M + "/a.txt" + Ext, M + "/sub/c.txt" + Ext, Copy}));
    if (!Case.Compress) {
      EXPECT_EQ(zvtest::ReadFileBytes(Dest + "/" + Copy), kOld);
      EXPECT_EQ(zvtest::ReadFileBytes(Mirror(0) + "/sub/c.txt"), kNew);
    }
    if (*Case.LogLine) {
      EXPECT_TRUE(Contains(LogText(), Fill(Case.LogLine))) << LogText();
    }
  }
}

TEST_F(RunSecCopyTest, DatedFoldersOfANestedMethodLieWhereTheirPruningLooks) {
  // Method 1 mirrors the source's path below the destination, so the first
  // folder below the base is the source's own top folder: the copies of
  // today go beside it, and an aged dated folder there is pruned.
  MakeSource("c.txt");
  const std::string M = MakeRelativePath(Dest, Mirror(1));
  const std::string First = Dest + "/" + M.substr(0, M.find('/'));
  const std::string Aged = First + "/~bak-" + LocalDateText(40);
  const std::string TaskFile = WriteTask({Src}, Dest, Settings(1, sdRootDate, "", 1, 1, 4));
  ASSERT_EQ(RunTask(TaskFile), kExitOK) << LogText();
  PutFile(Aged + "/old.txt", "aged", kBaseTime);
  PutFile(Src + "/c.txt", kNew, kBaseTime + 100);
  ASSERT_EQ(RunTask(TaskFile), kExitOK) << LogText();

  EXPECT_FALSE(fs::exists(Aged));
  const std::string Today = First + "/~bak-" + LocalDateText(0);
  EXPECT_EQ(zvtest::ReadFileBytes(Today + M.substr(M.find('/')) + "/c.txt"), kOld);
  EXPECT_EQ(zvtest::ReadFileBytes(Mirror(1) + "/c.txt"), kNew);
}

TEST_F(RunSecCopyTest, OldVersionStaysWhenItsSecurityFolderCannotBeMade) {
  // A file holds the folder's name: the old version must not be lost, so
  // the new one goes beside it under the replacement name.
  RunTwice("c.txt", Settings(2, sdSubDir, "bak"),
           [&] { zvtest::WriteFileBytes(Dest + "/~bak", "in the way"); }, kExitErrors, 3);
  EXPECT_EQ(zvtest::ReadFileBytes(Dest + "/c.txt"), kOld);
  EXPECT_EQ(zvtest::ReadFileBytes(Dest + "/c-dup.txt"), kNew);
  EXPECT_EQ(zvtest::ReadFileBytes(Dest + "/~bak"), "in the way");
  const std::string Log = LogText();
  EXPECT_TRUE(Contains(Log, "Could not create directory: \"" + Dest + "/~bak/\"")) << Log;
  EXPECT_TRUE(Contains(Log, "Copying to replacement file: " + Dest + "/c-dup.txt")) << Log;
}

TEST_F(RunSecCopyTest, FailedCopyLeavesTheOldVersionInPlace) {
  // Root reads every file.
  if (!zvtest::RunAsNobody(Dir.path())) return;
  RunTwice("c.txt", Settings(2, sdNone, "bak"),
           [&] { ASSERT_EQ(chmod((Src + "/c.txt").c_str(), 0), 0); }, kExitErrors);
  EXPECT_EQ(zvtest::ReadFileBytes(Dest + "/c.txt"), kOld);
  EXPECT_FALSE(fs::exists(Dest + "/c.bak.txt"));
}

// ---- Numbered copies ----

TEST_F(RunSecCopyTest, NumberedCopiesShiftAgeAndFindEitherWidth) {
  struct TSeed {
    const char* Name;
    const char* Content;
    int DaysOld;
  };
  struct TCase {
    const char* Name;
    int MaxHist, MinHist, Age;
    std::vector<TSeed> Seeds;
    std::map<std::string, std::string> Expected;  // besides a.txt and c.txt
  } const Cases[] = {
      {"copies 1 and 2 move up",
       3, 1, 0,
       {{"c.bak-1.txt", "v1", 1}, {"c.bak-2.txt", "v2", 2}},
       {{"c.bak-1.txt", kOld}, {"c.bak-2.txt", "v1"}, {"c.bak-3.txt", "v2"}}},
      {"a full history drops its oldest",
       3, 1, 0,
       {{"c.bak-1.txt", "v1", 1}, {"c.bak-2.txt", "v2", 2}, {"c.bak-3.txt", "v3", 3}},
       {{"c.bak-1.txt", kOld}, {"c.bak-2.txt", "v1"}, {"c.bak-3.txt", "v2"}}},
      {"an aged copy is deleted instead of moved up",
       3, 1, 1,
       {{"c.bak-1.txt", "v1", 10}},
       {{"c.bak-1.txt", kOld}}},
      {"the minimum keeps an aged copy",
       3, 2, 1,
       {{"c.bak-1.txt", "v1", 10}, {"c.bak-2.txt", "v2", 10}},
       {{"c.bak-1.txt", kOld}, {"c.bak-2.txt", "v1"}}},
      {"two digits from ten copies on, a one-digit copy still found",
       12, 1, 0,
       {{"c.bak-1.txt", "v1", 1}},
       {{"c.bak-01.txt", kOld}, {"c.bak-02.txt", "v1"}}},
      {"copies beyond the count go, other files stay",
       3, 1, 0,
       {{"c.bak-5.txt", "v5", 1}, {"c.bak-05.txt", "v5", 1}, {"c.bak-12.txt", "v12", 1},
        {"C.bak-4.txt", "other file", 1}, {"c.bak-x.txt", "not a number", 1}},
       {{"c.bak-1.txt", kOld}, {"C.bak-4.txt", "other file"}, {"c.bak-x.txt", "not a number"}}},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    RunTwice("c.txt", Settings(2, sdNone, "bak-#", Case.MaxHist, Case.MinHist, Case.Age), [&] {
      for (const TSeed& Seed : Case.Seeds)
        PutFile(Dest + "/" + Seed.Name, Seed.Content, time(nullptr) - Seed.DaysOld * kDay);
    });
    EXPECT_EQ(ContentsOf(Dest, {"a.txt", "c.txt"}), Case.Expected);
    EXPECT_EQ(zvtest::ReadFileBytes(Dest + "/c.txt"), kNew);
  }
}

// A run killed while the history moved up (a copy linked over the next
// number, still at its own), or after the old version became copy 1 but
// before the new one took the file's name: the next run ends as the killed
// run would have, no version lost or kept twice, no number empty.
TEST_F(RunSecCopyTest, AKilledMoveOfTheHistoryIsNotMadeTwice) {
  struct TCase {
    const char* Name;
    std::map<std::string, std::string> Left;  // what the killed run left
    std::vector<std::pair<std::string, std::string>> Links;  // name, linked to
  } const Cases[] = {
      {"killed after the first step", {{"c.bak-1.txt", "v1"}, {"c.bak-2.txt", "v2"}},
       {{"c.bak-3.txt", "c.bak-2.txt"}}},
      {"killed after the last step", {{"c.bak-1.txt", "v1"}, {"c.bak-3.txt", "v2"}},
       {{"c.bak-2.txt", "c.bak-1.txt"}}},
      {"killed after the copy was made", {{"c.bak-2.txt", "v1"}, {"c.bak-3.txt", "v2"}},
       {{"c.bak-1.txt", "c.txt"}}},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    RunTwice("c.txt", Settings(2, sdNone, "bak-#", 3), [&] {
      for (const auto& [Name, Content] : Case.Left) PutFile(Dest + "/" + Name, Content, kBaseTime);
      for (const auto& [Name, Of] : Case.Links)
        fs::create_hard_link(Dest + "/" + Of, Dest + "/" + Name);
    });
    const std::map<std::string, std::string> Expected = {
        {"c.bak-1.txt", kOld}, {"c.bak-2.txt", "v1"}, {"c.bak-3.txt", "v2"}};
    EXPECT_EQ(ContentsOf(Dest, {"a.txt", "c.txt"}), Expected);
    EXPECT_EQ(zvtest::ReadFileBytes(Dest + "/c.txt"), kNew);
  }
}

TEST_F(RunSecCopyTest, SourceFilesNamedLikeCopiesKeepTheirBackups) {
  // The user's own files fit the copies' names of c.txt. They are never
  // moved, aged or replaced as copies; the history of c.txt goes around
  // them, and where no name is left the new version goes aside.
  struct TCase {
    const char* Name;
    const char* Suffix;
    int MaxHist, Age;
    std::vector<std::string> UserFiles;
    int Expected;
    std::map<std::string, std::string> Copies;  // besides the user's files
  } const Cases[] = {
      {"numbered", "bak-#", 3, 0, {"c.bak-1.txt", "c.bak-3.txt"}, kExitOK, {{"c.bak-2.txt", kOld}}},
      {"numbered, aged", "bak-#", 3, 1, {"c.bak-1.txt"}, kExitOK, {{"c.bak-2.txt", kOld}}},
      {"plain", "bak", 1, 0, {"c.bak.txt"}, kExitErrors, {}},
      {"dated, aged", "bak%bdate%", 1, 1, {"c.bak2020-01-01.txt"}, kExitOK, {}},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    MakeSource("c.txt");
    for (const std::string& Name : Case.UserFiles)
      PutFile(Src + "/" + Name, "the user's " + Name, time(nullptr) - 30 * kDay);
    const std::string TaskFile =
        WriteTask({Src}, Dest, Settings(2, sdNone, Case.Suffix, Case.MaxHist, 1, Case.Age));
    ASSERT_EQ(RunTask(TaskFile), kExitOK) << LogText();
    PutFile(Src + "/c.txt", kNew, kBaseTime + 100);
    for (int Run = 1; Run <= 2; ++Run) {
      SCOPED_TRACE(Run);
      // A new version that could not go in place is tried again, and
      // fails again, as long as the names clash.
      EXPECT_EQ(RunTask(TaskFile), Case.Expected) << LogText();
      for (const std::string& Name : Case.UserFiles)
        EXPECT_EQ(zvtest::ReadFileBytes(Dest + "/" + Name), "the user's " + Name);
      for (const auto& [Name, Content] : Case.Copies)
        EXPECT_EQ(zvtest::ReadFileBytes(Dest + "/" + Name), Content) << Name;
      EXPECT_EQ(zvtest::ReadFileBytes(Dest + "/c.txt"), Case.Expected == kExitOK ? kNew : kOld);
    }
  }
}

// ---- Pruning while a file is up to date ----

TEST_F(RunSecCopyTest, UpToDateFileLosesOnlyItsOwnAgedCopies) {
  struct TSeed {
    const char* Name;
    int DaysOld;
  };
  struct TCase {
    const char* Name;
    TSecDirMode Mode;
    const char* FileSuffix;
    int MaxHist, MinHist;
    const char* Folder;  // of the copies, below Dest
    std::vector<TSeed> Seeds;
    std::set<std::string> Kept;
  } const Cases[] = {
      {"dated copies beside the file",
       sdNone, "old%bdate%", 1, 1, "",
       {{"c.old2020-01-01.txt", 30},
        {"c.old2026-01-02.txt", 1},
        {"C.old2020-01-01.txt", 30},
        {"c.oldABCD-EF-GH.txt", 30},
        {"c.old2020-01-01.txt.gz", 30},
        {"other.old2020-01-01.txt", 30}},
       {"c.old2026-01-02.txt", "C.old2020-01-01.txt", "c.oldABCD-EF-GH.txt",
        "c.old2020-01-01.txt.gz", "other.old2020-01-01.txt"}},
      {"one copy in a subfolder",
       sdSubDir, "bak", 1, 1, "~bak",
       {{"c.bak.txt", 30}, {"cc.bak.txt", 30}},
       {"cc.bak.txt"}},
      {"numbered copies keep the minimum",
       sdNone, "bak-#", 3, 1, "",
       {{"c.bak-1.txt", 30}, {"c.bak-2.txt", 30}, {"c.bak-3.txt", 1}},
       {"c.bak-1.txt", "c.bak-3.txt"}},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    MakeSource("c.txt");
    const std::string TaskFile =
        WriteTask({Src}, Dest, Settings(2, Case.Mode, Case.FileSuffix, Case.MaxHist,
                                        Case.MinHist, 1), /*Level=*/3);
    ASSERT_EQ(RunTask(TaskFile), kExitOK) << LogText();
    const std::string Folder = Dest + "/" + Case.Folder;
    for (const TSeed& Seed : Case.Seeds)
      PutFile(Folder + "/" + Seed.Name, "copy", time(nullptr) - Seed.DaysOld * kDay);
    // A simulation names the copies that go, and leaves them.
    const auto Before = ContentsOf(Folder, {});
    ASSERT_EQ(Simulate(TaskFile), kExitOK) << LogText();
    EXPECT_EQ(ContentsOf(Folder, {}), Before);
    for (const TSeed& Seed : Case.Seeds) {
      const std::string Path = (fs::path(Folder) / Seed.Name).lexically_normal();
      const std::string Line = "Would be deleted: \"" + Path + "\"";
      EXPECT_EQ(Contains(LogText(), Line), !Case.Kept.count(Seed.Name)) << Line << "\n" << LogText();
    }
    ASSERT_EQ(RunTask(TaskFile), kExitOK) << LogText();
    EXPECT_EQ(Result.Counters.FilesCopied, 0);

    std::set<std::string> Left;
    for (const auto& [Name, Content] : ContentsOf(Folder, {"a.txt", "c.txt", "~bak"}))
      Left.insert(Name);
    EXPECT_EQ(Left, Case.Kept);
    EXPECT_EQ(zvtest::ReadFileBytes(Dest + "/c.txt"), kOld);
  }
}

// ---- Dated security folders ----

TEST_F(RunSecCopyTest, DatedFoldersAgeOutWithoutFollowingLinks) {
  MakeSource("c.txt");
  const std::string Outside = Dir / "outside";
  PutFile(Outside + "/keep.txt", "not ours", kBaseTime);
  const std::string Aged = Dest + "/~bak-" + LocalDateText(35);
  const std::string Young = Dest + "/~bak-" + LocalDateText(21);
  const std::string AgedFile = Dest + "/~bak-" + LocalDateText(42);
  const std::string AgedLink = Dest + "/~bak-" + LocalDateText(49);
  const std::string BadDate = Dest + "/~bak-2021-13-45";
  const std::string OtherCase = Dest + "/~BAK-" + LocalDateText(35);
  PutFile(Aged + "/x.txt", "x", kBaseTime);
  fs::create_directory_symlink(Outside, Aged + "/into-outside");
  PutFile(Young + "/y.txt", "y", kBaseTime);
  PutFile(AgedFile, "a file of that name", kBaseTime);
  fs::create_directory_symlink(Outside, AgedLink);
  fs::create_directories(BadDate);
  fs::create_directories(OtherCase);

  const std::string TaskFile = WriteTask({Src}, Dest, Settings(2, sdRootDate, "", 1, 1, 4));
  // A simulation names the aged folder, and leaves it.
  ASSERT_EQ(Simulate(TaskFile), kExitOK) << LogText();
  EXPECT_TRUE(fs::exists(Aged + "/x.txt"));
  EXPECT_TRUE(Contains(LogText(), "  ->  Directory was deleted: \"" + Aged + "\"\r\n")) << LogText();
  EXPECT_FALSE(Contains(LogText(), Young)) << LogText();

  ASSERT_EQ(RunTask(TaskFile), kExitOK) << LogText();

  EXPECT_FALSE(fs::exists(Aged));
  EXPECT_TRUE(fs::exists(Young + "/y.txt"));
  EXPECT_TRUE(fs::is_regular_file(AgedFile));
  EXPECT_TRUE(fs::is_symlink(AgedLink));
  EXPECT_TRUE(fs::is_directory(BadDate));
  EXPECT_TRUE(fs::is_directory(OtherCase));
  EXPECT_EQ(zvtest::ReadFileBytes(Outside + "/keep.txt"), "not ours");
  const std::string Log = LogText();
  EXPECT_TRUE(Contains(Log, "    Delete directories with security backups older than 4 weeks\r\n"))
      << Log;
  EXPECT_TRUE(Contains(Log, "  ->  Directory was deleted: \"" + Aged + "\"\r\n")) << Log;

  // Nothing aged any more.
  ASSERT_EQ(RunTask(TaskFile), kExitOK) << LogText();
  EXPECT_TRUE(Contains(LogText(), "  ->  No matching directories found\r\n")) << LogText();

  // A short log counts what went instead of naming it.
  fs::create_directories(Aged);
  fs::create_directories(Dest + "/~bak-" + LocalDateText(60));
  fs::remove(TaskLog);
  ASSERT_EQ(RunTask(WriteTask({Src}, Dest, Settings(2, sdRootDate, "", 1, 1, 4), 1)), kExitOK);
  EXPECT_FALSE(fs::exists(Aged));
  EXPECT_TRUE(Contains(LogText(), "  ->  2 directories deleted\r\n")) << LogText();
  EXPECT_FALSE(Contains(LogText(), "Directory was deleted")) << LogText();
}

TEST_F(RunSecCopyTest, SourceFolderNamedLikeADatedFolderIsNeverAged) {
  // The user's folder has the form of a security folder of 2020; the
  // aged folder beside it is a real one.
  MakeSource("c.txt");
  PutFile(Src + "/old-bak-2020-01-01/precious.txt", "precious\n", kBaseTime);
  const std::string Aged = Dest + "/old-bak-" + LocalDateText(35);
  PutFile(Aged + "/x.txt", "x", kBaseTime);
  const std::string TaskFile = WriteTask({Src}, Dest, [](TBackupTaskData& T) {
    Settings(2, sdRootDate, "", 1, 1, 4)(T);
    T.BakSec.DirPrefix = "old-";
    T.BakSec.DirSuffix = "bak";
    T.SyncMode = 1;
  });
  for (int Run = 1; Run <= 2; ++Run) {
    SCOPED_TRACE(Run);
    fs::remove(TaskLog);
    ASSERT_EQ(RunTask(TaskFile), kExitOK) << LogText();
    EXPECT_EQ(zvtest::ReadFileBytes(Dest + "/old-bak-2020-01-01/precious.txt"), "precious\n");
    EXPECT_FALSE(Contains(LogText(), "old-bak-2020-01-01\"")) << LogText();
    EXPECT_FALSE(fs::exists(Aged)) << LogText();
  }
}

TEST_F(RunSecCopyTest, DatedFoldersStayWithoutAnAgeOrInAnotherMode) {
  for (const auto& [Mode, Age] : {std::pair{sdRootDate, 0}, std::pair{sdRootDir, 4}}) {
    SCOPED_TRACE(std::to_string(Mode) + "/" + std::to_string(Age));
    MakeSource("c.txt");
    const std::string Aged = Dest + "/~bak-" + LocalDateText(100);
    fs::create_directories(Aged);
    const std::string TaskFile = WriteTask({Src}, Dest, Settings(2, Mode, "", 1, 1, Age));
    ASSERT_EQ(RunTask(TaskFile), kExitOK) << LogText();
    EXPECT_TRUE(fs::is_directory(Aged));
    EXPECT_FALSE(Contains(LogText(), "Delete directories with security backups"));
  }
}

// ---- Names ----

TEST_F(RunSecCopyTest, CopyNamesMatchOnlyCopiesOfTheirOwnFile) {
  TSecSettings Sec;
  Sec.DirMode = sdNone;
  Sec.FileSuffix = "old%bdate%";
  const TSecCopyName Names(Sec, "/d/re*port.txt", "/d/re*port.txt.gz", 0, 45000, true);
  EXPECT_EQ(Names.Name(), "re*port.old2023-03-15.txt.gz");
  for (const char* Copy : {"re*port.old2020-01-01.txt.gz", "re*port.OLD2020-01-01.txt.gz"})
    EXPECT_TRUE(Names.Matches(Copy)) << Copy;
  for (const char* Other : {"report.old2020-01-01.txt.gz", "Re*port.old2020-01-01.txt.gz",
                            "re*port.old2020-01-01.txt", "re*port.oldxxxx-01-01.txt.gz",
                            "re*port.old2020-01-01.x.txt.gz", "re*port.txt.gz"})
    EXPECT_FALSE(Names.Matches(Other)) << Other;

  // Beside the file an empty suffix is the default one; in a folder of
  // its own the copy keeps the file's name.
  Sec.FileSuffix.clear();
  EXPECT_EQ(TSecCopyName(Sec, "/d/a.txt", "/d/a.txt", 0, 45000, true).Name(), "a.bak.txt");
  EXPECT_EQ(TSecCopyName(Sec, "/d/a.txt", "/d/a.txt", 0, 45000, false).Name(), "a.txt");
}

// A file whose name just fits gets a security copy whose name fits too,
// the same one run after run, and not the one of another long name that
// starts alike. Its history moves up, and a synchronisation knows it for
// the copy of a file that is still there.
TEST_F(RunSecCopyTest, ACopyOfALongNameFitsAndIsFoundAgain) {
  const std::string Common(200, 'x');
  const std::string Long = Common + std::string(51, 'y') + ".txt";  // 255 bytes
  const std::string Twin = Common + std::string(51, 'z') + ".txt";
  const std::string kThird = "third version\n";
  struct TCase {
    const char* Name;
    std::function<void(TBackupTaskData&)> Adjust;
    std::set<std::string> Kept;  // what the copies of each file hold
  } const Cases[] = {
      {"one copy", Settings(2, sdNone, "bak"), {kNew}},
      {"a numbered history", Settings(2, sdNone, "bak-#", 3), {kOld, kNew}},
      {"synchronised",
       [](TBackupTaskData& T) {
         Settings(2, sdNone, "bak")(T);
         T.SyncMode = 1;
       },
       {kNew}},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    MakeSource(Long);
    PutFile(Src + "/" + Twin, kOld, kBaseTime);
    const std::string TaskFile = WriteTask({Src}, Dest, Case.Adjust);
    ASSERT_EQ(RunTask(TaskFile), kExitOK) << LogText();
    for (const auto& [Content, Time] : {std::pair{kNew, 100}, std::pair{kThird, 200}}) {
      PutFile(Src + "/" + Long, Content, kBaseTime + Time);
      PutFile(Src + "/" + Twin, Content, kBaseTime + Time);
      ASSERT_EQ(RunTask(TaskFile), kExitOK) << LogText();
    }
    std::map<char, std::set<std::string>> Copies;  // by the letter after the common part
    for (const auto& [Name, Content] : ContentsOf(Dest, {"a.txt", Long, Twin})) {
      EXPECT_LE(Name.size(), 255u) << Name;
      ASSERT_GT(Name.size(), Common.size()) << Name;
      EXPECT_TRUE(Copies[Name[Common.size()]].insert(Content).second) << Name;
    }
    EXPECT_EQ(Copies, (std::map<char, std::set<std::string>>{{'y', Case.Kept}, {'z', Case.Kept}}));
    EXPECT_EQ(zvtest::ReadFileBytes(Dest + "/" + Long), kThird);
  }
}

// A folder at the destination that copies a folder a source has, or holds
// a source's destination folder, is never one of security copies: the
// source being backed up as resolved, and every entry as the task names it.
TEST(MirrorsSourceFolder, TakesTheCopiesOfExistingSourceFoldersAndTheirParents) {
  zvtest::TempDir Tmp;
  fs::create_directories(Tmp / "src/docs");
  fs::create_directories(Tmp / "other/pics");
  TBackupTaskData Task;
  TExtensionList Entry(TTimePeriod(), sdmNormal);
  Entry.SPath = Tmp / "other";
  Task.Dirs.push_back(Entry);
  const std::string Base = Tmp / "dest";
  const std::string EntryDest = Base + "/" + EntryFolderBelowBase(Task, Entry);
  const std::string SourceDest = Base + "/run/";
  const std::string SourceDir = Tmp / "src";
  const struct {
    std::string Folder;
    bool ResolvedSource;  // the run is backing up SourceDir into SourceDest
    bool Mirrors;
  } Cases[] = {
      {SourceDest + "docs", true, true},
      {SourceDest + "docs", false, false},
      {SourceDest + "bak", true, false},
      {Base, true, true},
      {Base + "/elsewhere", true, false},
      {EntryDest + "pics", false, true},
      {EntryDest + "bak", false, false},
  };
  for (const auto& Case : Cases)
    EXPECT_EQ(MirrorsSourceFolder(Task, Base, Case.ResolvedSource ? SourceDest : std::string(),
                                  SourceDir, Case.Folder),
              Case.Mirrors)
        << Case.Folder << (Case.ResolvedSource ? " (source resolved)" : "");
}

}  // namespace
