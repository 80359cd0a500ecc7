#include "tasks/restore/RestoreScan.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <functional>
#include <set>
#include <vector>

#include "RestoreFixture.h"
#include "platform/TempFiles.h"
#include "support/OwnGzCopy.h"

namespace zvrestore {
namespace {

// 2024-05-15 (a Wednesday) 12:00 local; references are local dates taken
// as Unix seconds without a zone conversion.
constexpr TDateTime kWednesdayNoon = 45427.5;
constexpr int64_t kWednesday = (45427 - 25569) * 86400LL;

TEST(RestoreAgeFilterTest, ModesTakeTheTimesTheySay) {
  struct TCase {
    int Mode, Count;
    int64_t Time;
    bool Taken;
  } const Cases[] = {
      {0, 0, kWednesday + 999999, true},
      {3, 3, kWednesday - 3 * 86400 - 1, true},  // older than 3 days: before Sunday 00:00
      {3, 3, kWednesday - 3 * 86400, false},
      {4, 3, kWednesday - 3 * 86400, true},  // not older than 3 days
      {4, 3, kWednesday - 3 * 86400 - 1, false},
      {5, 1, kWednesday - 7 * 86400 - 1, true},  // older than a week
      {8, 1, (45397 - 25569) * 86400LL, true},   // not older than a month: since 2024-04-15
      {8, 1, (45397 - 25569) * 86400LL - 1, false},
      {11, 0, kWednesday, true},  // only this date
      {11, 0, kWednesday + 86399, true},
      {11, 0, kWednesday + 86400, false},
      {1, 0, kWednesday - 1, true},  // before the date
      {1, 0, kWednesday, false},
      {2, 0, kWednesday, true},  // since the date
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(std::to_string(Case.Mode) + " " + std::to_string(Case.Time));
    const TAgeFilter Filter = GetAgeFilter(Case.Mode, Case.Count, 45427, kWednesdayNoon);
    EXPECT_EQ(MatchesAgeFilter(Filter, Case.Time), Case.Taken);
  }
  EXPECT_EQ(GetAgeFilter(0, 0, 0, kWednesdayNoon).Text, "All files");
  EXPECT_EQ(GetAgeFilter(3, 3, 0, kWednesdayNoon).Text, "Only files older than 3 days");
}

TEST(RestoreOverwriteTest, RulesAndTolerance) {
  zvtest::TempDir Dir;
  const std::string File = Dir / "d.txt";
  zvrun::PutFile(File, "x", zvrun::kBaseTime);
  const int64_t T = zvrun::kBaseTime;
  struct TCase {
    const char* Name;
    int Rule;
    int64_t Backup;
    bool DstIgnore;
    bool Taken;
  } const Cases[] = {
      {"all", kOverwriteAll, T - 100, false, true},
      {"none", kOverwriteNone, T + 100, false, false},
      {"older: same time", kOverwriteOlder, T + 2, false, false},
      {"older: newer backup", kOverwriteOlder, T + 3, false, true},
      {"older: older backup", kOverwriteOlder, T - 100, false, false},
      {"older: one hour off ignored", kOverwriteOlder, T + 3600, true, false},
      {"older: more than an hour", kOverwriteOlder, T + 3603, true, true},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    EXPECT_EQ(OverwriteAllows(Case.Rule, File, Case.Backup, 2, Case.DstIgnore), Case.Taken);
  }
  // A missing file is always taken.
  EXPECT_TRUE(OverwriteAllows(kOverwriteNone, Dir / "missing", T, 2, false));
}

TEST(RestoreNewestVersionTest, OnlyTheNewestOfEachNameStaysSelectedPerFolder) {
  TFileTransferList List;
  List.AddItem("./", ftDir, "/b", "/d", 0, 0, 0, 0, 0, false, false, false, true);
  List.AddItem("a", ftFile, "x1/a", "/d/a", 10, 0, 0, 0, 0, false, false, false, true);
  List.AddItem("a", ftFile, "x2/a", "/d/a", 20, 0, 0, 0, 0, false, false, false, true);
  List.AddItem("a", ftFile, "x3/a", "/d/a", 20, 0, 0, 0, 0, false, false, false, true);
  List.AddItem("./s/", ftDir, "/b/s", "/d/s", 0, 0, 0, 0, 0, false, false, false, true);
  List.AddItem("a", ftFile, "s/a", "/d/s/a", 5, 0, 0, 0, 0, false, false, false, true);
  SelectNewestVersions(List);
  EXPECT_FALSE(List.GetSelected(1));
  EXPECT_TRUE(List.GetSelected(2));
  EXPECT_FALSE(List.GetSelected(3));  // the first of equals wins
  EXPECT_TRUE(List.GetSelected(5));   // another folder
}

class RestoreScanTest : public TRestoreFixture {
 protected:
  // The destinations the scan selected for restore, below Target.
  std::set<std::string> Selected(const TRestoreTask& Task, const std::string& Backup) {
    TFileTransferList List;
    TScanCounters Counts;
    TRestoreScanner Scanner(Task, List, Counts, FileTimeToLocalDateTimeDef(CurrentFileTime()));
    Scanner.ScanDirs(Backup, Out, false);
    std::set<std::string> Names;
    for (int I = 0; I < List.Count(); ++I) {
      const TFileTransferInfo& Info = List.GetFileTransferInfo(I);
      if (Info.FType == ftFile && Info.IsSelected) Names.insert(fs::relative(Info.FDest, Out));
    }
    return Names;
  }
};

TEST_F(RestoreScanTest, FilterAndSecurityCopiesDecideWhatIsOffered) {
  const std::string B = Dir / "backup";
  PutFile(B + "/a.txt", "a", kBaseTime);
  PutFile(B + "/a.bak.txt", "old a", kBaseTime - 100);
  PutFile(B + "/b.tmp", "b", kBaseTime);
  PutFile(B + "/~bak/sub/c.txt", "old c", kBaseTime - 100);
  PutFile(B + "/sub/c.txt", "c", kBaseTime);
  struct TCase {
    const char* Name;
    bool SecurityCopies;
    TSecSelections Taken;
    std::set<std::string> Expected;
  } const Cases[] = {
      {"not looked at", false, {}, {"a.txt", "a.bak.txt", "~bak/sub/c.txt", "sub/c.txt"}},
      {"left out", true, {}, {"a.txt", "sub/c.txt"}},
      {"files taken", true, {ssFiles}, {"a.txt", "a.bak.txt", "sub/c.txt"}},
      // A folder copy goes back where it came from; the newer file wins.
      {"folders taken", true, {ssDirs}, {"a.txt", "sub/c.txt"}},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    TRestoreTask Task;
    ResetRestoreTask(Task);
    Task.Overwrite = kOverwriteAll;
    Task.FilterMode = fmExclude;
    Task.Filter = "*.tmp";
    Task.SecurityCopies = Case.SecurityCopies;
    Task.BakSec.DirPrefix = "~";
    Task.BakSec.FileSuffix = "bak";
    Task.BakSec.Selection = Case.Taken;
    Task.SyncSec.Selection = Case.Taken;
    EXPECT_EQ(Selected(Task, B), Case.Expected);
  }
}

// Only names the program proves its own are left out: files of the same
// form without its proof are the user's, backed up and restored.
TEST_F(RestoreScanTest, LeftoversOfBrokenWritesAreNoFiles) {
  const std::string B = Dir / "backup";
  PutFile(B + "/a.txt", "a", kBaseTime);
  PutFile(B + "/" + TempFileName(".a.txt", TempUniqueValue()), "half a", kBaseTime);
  const std::set<std::string> Users = {"a.txt", ".hidden.tmp", ".report.0123456789ab.tmp",
                                       ".zv0123456789ab.part"};
  for (const std::string& Name : Users) PutFile(B + "/" + Name, "the user's", kBaseTime);
  TRestoreTask Task;
  ResetRestoreTask(Task);
  Task.Overwrite = kOverwriteAll;
  EXPECT_EQ(Selected(Task, B), Users);
}

TEST_F(RestoreScanTest, AgeAndOverwriteRulesLeaveFilesOut) {
  const std::string B = Dir / "backup";
  PutFile(B + "/old.txt", "old", kBaseTime);
  PutFile(B + "/new.txt", "new", kBaseTime + 86400 * 10);
  PutFile(B + "/kept.txt", "backup", kBaseTime + 86400 * 10);
  PutFile(Out + "/kept.txt", "newer here", kBaseTime + 86400 * 20);
  TRestoreTask Task;
  ResetRestoreTask(Task);
  Task.Overwrite = kOverwriteOlder;
  Task.AgeMode = 1;  // before the date
  Task.Date = UnixToDateTime(kBaseTime + 86400 * 5);
  EXPECT_EQ(Selected(Task, B), std::set<std::string>{"old.txt"});
  Task.AgeMode = 0;
  EXPECT_EQ(Selected(Task, B), (std::set<std::string>{"old.txt", "new.txt"}));
  Task.Overwrite = kOverwriteAll;
  EXPECT_EQ(Selected(Task, B), (std::set<std::string>{"old.txt", "new.txt", "kept.txt"}));
}

// The name a gzip header stores is not followed: the copy is offered under
// its own name without ".gz", inside the target.
TEST_F(RestoreScanTest, AGzipHeaderNameThatLeavesTheFolderIsNotFollowed) {
  const std::string B = Dir / "backup";
  fs::create_directories(B);
  // The program's own copy whose header names a path out of the folder.
  zvtest::WriteFileBytes(B + "/evil.gz", zvtest::OwnGzCopy("../../evil.txt", "x", 1700000000));
  TRestoreTask Task;
  ResetRestoreTask(Task);
  Task.Overwrite = kOverwriteAll;
  TFileTransferList List;
  TScanCounters Counts;
  TRestoreScanner Scanner(Task, List, Counts, FileTimeToLocalDateTimeDef(CurrentFileTime()));
  Scanner.ScanDirs(B, Out, false);
  EXPECT_EQ(Counts.Selected, 1);
  for (int I = 0; I < List.Count(); ++I) {
    EXPECT_NE(List.GetFileType(I), ftError) << List.Name(I);
    if (List.GetFileType(I) == ftFile) {
      EXPECT_EQ(List.GetFileTransferInfo(I).FDest, Out + "/evil");
    }
  }
}

// Copies that restore to one name are one entry, the newer copy: a plain
// copy and a packed one of the same folder (the packed one after the plain
// one in the folder's order, or the plain one after another folder's
// copies in a list that holds two backups).
TEST_F(RestoreScanTest, CopiesOfOneDestinationAreOneEntryTheNewer) {
  struct TCase {
    const char* Name;
    int64_t PlainAge, PackedAge;  // seconds before kBaseTime
    bool TwoBackups;
    const char* Expected;  // the copy the entry is read from
  } const Cases[] = {
      {"packed copy newer", 100, 0, false, "backup/a.txt.gz"},
      {"plain copy newer", 0, 100, false, "backup/a.txt"},
      {"second backup newer", 100, 0, true, "second/a.txt"},
      {"first backup newer", 0, 100, true, "backup/a.txt"},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    fs::remove_all(Dir / "backup");
    fs::remove_all(Dir / "second");
    const std::string B = Dir / "backup", Second = Dir / "second";
    for (const char* Other : {"0.txt", "a.txt.1", "b.txt"}) PutFile(B + "/" + Other, "o", kBaseTime);
    PutFile(B + "/a.txt", "plain", kBaseTime - Case.PlainAge);
    if (Case.TwoBackups)
      PutFile(Second + "/a.txt", "second", kBaseTime - Case.PackedAge);
    else
      zvtest::WriteFileBytes(B + "/a.txt.gz",
                             zvtest::OwnGzCopy("a.txt", "packed",
                                               static_cast<uint32_t>(kBaseTime - Case.PackedAge)));
    TRestoreTask Task;
    ResetRestoreTask(Task);
    Task.Overwrite = kOverwriteAll;
    TFileTransferList List;
    TScanCounters Counts;
    TRestoreScanner Scanner(Task, List, Counts, FileTimeToLocalDateTimeDef(CurrentFileTime()));
    Scanner.ScanDirs(B, Out, false);
    if (Case.TwoBackups) Scanner.ScanDirs(Second, Out, false);
    std::vector<std::string> Sources;
    for (int I = 0; I < List.Count(); ++I) {
      const TFileTransferInfo Info = List.GetFileTransferInfo(I);
      if (Info.FType == ftFile && Info.FDest == Out + "/a.txt")
        Sources.push_back(fs::relative(Info.FSource, Dir.path()));
    }
    EXPECT_EQ(Sources, std::vector<std::string>{Case.Expected});
    EXPECT_EQ(Counts.Selected, 4);
  }
}

// The folders below the top are looked at ahead on other threads. A tree
// wider and deeper than the folders looked at in advance must come out as
// a walk of its own would give it: every folder once, each followed by its
// files, sorted, depth first; a link to a folder not entered, a link to a
// file taken as a file, security-copy folders left out.
TEST_F(RestoreScanTest, AWideDeepTreeIsScannedWholeOnceAndInWalkOrder) {
  const std::string B = Dir / "backup";
  std::vector<std::string> Expected;  // "./REL/" for a folder, REL for a file
  const std::function<void(const std::string&, int)> Make = [&](const std::string& Rel,
                                                                int Depth) {
    Expected.push_back("./" + Rel);
    for (const char* File : {"f1.txt", "f2.txt"}) {
      PutFile(B + "/" + Rel + File, Rel + File, kBaseTime);
      Expected.push_back(Rel + File);
    }
    if (Depth == 3) return;
    for (int I = 0; I < 5; ++I) Make(Rel + "d" + std::to_string(I) + "/", Depth + 1);
  };
  Make("", 0);  // 156 folders
  PutFile(B + "/~bak/old.txt", "a security copy", kBaseTime);
  ASSERT_EQ(symlink((B + "/d1").c_str(), (B + "/d0/d0/linked dir").c_str()), 0);
  ASSERT_EQ(symlink((B + "/f1.txt").c_str(), (B + "/d4/d4/d4/linked file").c_str()), 0);
  // Where the link to a file goes among its folder's files.
  const auto At = std::find(Expected.begin(), Expected.end(), "./d4/d4/d4/");
  Expected.insert(At + 3, "d4/d4/d4/linked file");

  TRestoreTask Task;
  ResetRestoreTask(Task);
  Task.Overwrite = kOverwriteAll;
  Task.SecurityCopies = true;
  Task.BakSec.DirPrefix = "~";
  Task.BakSec.Selection = {};
  TFileTransferList List;
  TScanCounters Counts;
  TRestoreScanner Scanner(Task, List, Counts, FileTimeToLocalDateTimeDef(CurrentFileTime()));
  Scanner.ScanDirs(B, Out, false);
  std::vector<std::string> Found;
  for (int I = 0; I < List.Count(); ++I) {
    const TFileTransferInfo& Info = List.GetFileTransferInfo(I);
    if (Info.FType == ftDir || Info.FType == ftEmpty)
      Found.push_back(List.Name(I));
    else if (Info.FType == ftFile)
      Found.push_back(fs::relative(Info.FDest, Out).string());
    else
      EXPECT_EQ(Info.FType, ftRoot) << List.Name(I);
  }
  EXPECT_EQ(Found, Expected);
  EXPECT_EQ(Counts.Selected, 2 * 156 + 1);
}

}  // namespace
}  // namespace zvrestore
