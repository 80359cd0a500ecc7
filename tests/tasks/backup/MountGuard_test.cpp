/*
 * Checks how TMountGuard answers for disks that a mount record names below a source but that are
 * not there. The fixture puts the record into a temporary destination, each test loads it first,
 * and the later answers rest on what Load read. The guard talks to its host through callbacks;
 * here they store mail texts and exit codes in vectors, so a test sees what was reported as well
 * as what was returned.
 */
#include "tasks/backup/run/sources/MountGuard.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "support/TestSupport.h"

namespace {

namespace fs = std::filesystem;

// A source with two disks recorded inside it that are not there: "a" left
// its empty folder behind, "b/c" took its folder with it.
class MountGuardTest : public ::testing::Test {
protected:
  zvtest::TempDir Dir;
  // Needs Dir to be built already, since its value is a path below it; the variable keeps state
  // files out of the real user's home.
  zvtest::ScopedEnv State{"XDG_STATE_HOME", Dir / "state"};
  std::string Src, Dest;
  TBackupTaskData Task;
  TTaskLog Log;
  TRunCounters Counters;
  std::vector<std::string> Mail;
  std::vector<int> ExitCodes;
  // Declared last because members are built in this order and the guard is handed Task, Log and
  // Counters, with callbacks that fill Mail and ExitCodes.
  TMountGuard Guard{Task, true, Log, Counters,
                    {.AddToMail = [this](const std::string& Text) { Mail.push_back(Text); },
                     .SetExitCode = [this](int Code) { ExitCodes.push_back(Code); },
                     .Stopped = [] { return false; },
                     .MakeBaseDir = [](const std::string& Dir) { fs::create_directories(Dir); }}};

  void SetUp() override {
    Src = fs::canonical(Dir.path()).string() + "/src";
    Dest = Dir / "dest";
    fs::create_directories(Src + "/a");
    // Only "b" is created, so the recorded "b/c" has no folder at all, while "a" above exists but
    // has nothing mounted on it.
    fs::create_directories(Src + "/b");
    fs::create_directories(Dest);
    ASSERT_EQ(AddToMountRecord(Dest, {Src + "/a", Src + "/b/c"}), 0u);
  }
  TMountRecordPlace Place() const { return {Dest, nullptr, false}; }
};

TEST_F(MountGuardTest, AnAbsentDiskCountsWhereTheFolderSelectionTakesItIn) {
  ASSERT_EQ(Guard.Load(Place()), 0u);
  using TDisks = std::vector<std::pair<std::string, std::string>>;
  const TDisks Both = {{"a/", Src + "/a"}, {"b/c/", Src + "/b/c"}};
  struct TCase {
    const char* Name;
    bool IncludeDirs;  // "Tagged only"; else "All except tagged"
    std::vector<std::string> Tags;
    TDisks Disks;
  } const Cases[] = {
      {"all, nothing tagged", false, {}, Both},
      {"all but the disk's parent", false, {"b/"}, {Both[0]}},
      {"all but the disk", false, {"b/c/"}, {Both[0]}},
      {"all but a folder on the disk", false, {"b/c/d/"}, Both},
      {"the disk's parent only", true, {"b/"}, {Both[1]}},
      {"the disk only", true, {"a/"}, {Both[0]}},
      {"a folder on the disk only", true, {"b/c/d/"}, {}},
      {"nothing tagged only", true, {}, {}},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    TExtensionList Entry(TTimePeriod(), sdmNormal);
    Entry.IncludeDirs = Case.IncludeDirs;
    for (const std::string& Tag : Case.Tags) Entry.SubDirList[Src + "/" + Tag] = true;
    EXPECT_EQ(Guard.AbsentDisks(Entry, Src), Case.Disks);
  }
  // Asking for absent disks must have no side effect; reporting is a separate call.
  EXPECT_TRUE(Mail.empty());
  EXPECT_TRUE(ExitCodes.empty());
}

// An absent disk keeps its backup with a warning; a record that cannot be
// read keeps every backup with an error, and tells the archive first.
TEST_F(MountGuardTest, AnAbsentDiskIsAWarningAndARecordUnreadAnError) {
  ASSERT_EQ(Guard.Load(Place()), 0u);
  TExtensionList Entry(TTimePeriod(), sdmNormal);
  EXPECT_FALSE(Guard.Unread());
  Guard.ReportAbsentDisk("B", std::string(), Src + "/a");
  EXPECT_EQ(Counters.Warnings, 1);
  EXPECT_EQ(Counters.Errors, 0);
  EXPECT_EQ(ExitCodes, std::vector<int>{kExitSourceUnavailable});
  ASSERT_EQ(Mail.size(), 1u);
  EXPECT_NE(Mail[0].find("No file system is mounted at \"" + Src + "/a\""), std::string::npos);
  // Both recorded disks are absent, hence two reasons. The flag is false for an absent disk and
  // true for an unread record.
  const std::vector<std::pair<std::string, bool>> Absent = Guard.ArchiveKeepReasons(Entry, Src);
  ASSERT_EQ(Absent.size(), 2u);
  EXPECT_FALSE(Absent[0].second);

  const std::string Record = Dest + "/" + kMountRecordName;
  // A folder under the record's name makes reading it as a file fail even for root, whom
  // permission bits would not stop.
  fs::remove(Record);
  fs::create_directory(Record);
  fs::remove_all(Dir / "state");
  EXPECT_NE(Guard.Load(Place()), 0u);
  EXPECT_TRUE(Guard.Unread());
  EXPECT_EQ(Counters.Errors, 1);
  EXPECT_NE(Guard.UnreadText().find(Record), std::string::npos);
  const std::vector<std::pair<std::string, bool>> Unread = Guard.ArchiveKeepReasons(Entry, Src);
  ASSERT_FALSE(Unread.empty());
  EXPECT_EQ(Unread[0], std::make_pair("Mount points could not be read: \"" + Record + "\"", true));
}

}  // namespace
