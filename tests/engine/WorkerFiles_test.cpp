// Putting a finished output in place under a rule that asks about the file
// found there: the file judged is the file replaced, whatever another
// program does at the name in the meantime.
#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "engine/WorkerFiles.h"
#include "platform/FileSystem.h"
#include "platform/SysErrors.h"
#include "platform/TempFiles.h"
#include "support/TestSupport.h"

namespace {

namespace fs = std::filesystem;

std::set<std::string> NamesIn(const std::string& Dir) {
  std::set<std::string> Names;
  for (const auto& Entry : fs::directory_iterator(Dir)) Names.insert(Entry.path().filename());
  return Names;
}

// Another program saves the file anew while the rule looks at the one
// found (a new file renamed over the name, as editors save), or a file
// appears at a name that was free.
TEST(PutOutputInPlaceTest, AFileSavedWhileTheRuleDecidesIsNeverReplaced) {
  struct TCase {
    const char* Name;
    bool OldFileThere;  // an older file at the name before the output comes
    bool Allow;         // what the rule says of the file it is shown
    const char* After;  // what the name holds afterwards
    uint32_t Result;
  } const Cases[] = {
      {"older file, saved anew meanwhile", true, true, "saved", ERROR_ALREADY_EXISTS},
      {"file to keep, saved anew meanwhile", true, false, "saved", ERROR_ALREADY_EXISTS},
      {"older file, nobody else", true, true, "restored", 0},
      {"file to keep, nobody else", true, false, "old", ERROR_ALREADY_EXISTS},
      {"no file", false, true, "restored", 0},
  };
  for (const bool ByFolder : {true, false}) {
    for (const TCase& Case : Cases) {
      SCOPED_TRACE(std::string(Case.Name) + (ByFolder ? ", by folder" : ", by path"));
      zvtest::TempDir Dir;
      const std::string Name = "f.txt";
      const std::string Path = Dir / Name;
      zvtest::WriteFileBytes(Dir / "out.tmp", "restored");
      if (Case.OldFileThere) zvtest::WriteFileBytes(Path, "old");
      int Shown = 0;
      const TReplaceCheck Rule = [&](const TFsStat&) {
        ++Shown;
        // Within the rule's decision: the other program's save.
        if (Shown == 1 && std::string(Case.After) == "saved") {
          zvtest::WriteFileBytes(Dir / "saving", "saved");
          fs::rename(Dir / "saving", Path);
        }
        return Case.Allow;
      };
      TFsFd Folder;
      ASSERT_EQ(FsOpen(Dir.path(), O_RDONLY | O_DIRECTORY, 0, Folder), 0u);
      const uint32_t Result =
          ByFolder ? PutOutputInPlace(Folder.Get(), "out.tmp", Name, true, Rule)
                   : PutOutputInPlace(-1, Dir / "out.tmp", Path, true, Rule);
      EXPECT_EQ(Result, Case.Result);
      EXPECT_EQ(zvtest::ReadFileBytes(Path), Case.After);
      EXPECT_EQ(Shown, Case.OldFileThere ? 1 : 0);
      // The output stays for its caller when it was not put in place.
      std::set<std::string> Left = NamesIn(Dir.path());
      EXPECT_EQ(Left.erase(Name), 1u);
      EXPECT_EQ(Left.erase("out.tmp"), Result != 0 ? 1u : 0u);
      EXPECT_TRUE(Left.empty()) << *Left.begin();
    }
  }
}

// The rule is shown the file that is about to go, not one looked at before.
TEST(PutOutputInPlaceTest, TheRuleSeesTheFileThatWouldGo) {
  zvtest::TempDir Dir;
  const std::string Path = Dir / "f.txt";
  zvtest::WriteFileBytes(Path, "twelve bytes");
  zvtest::WriteFileBytes(Dir / "out.tmp", "restored");
  struct stat Own {};
  ASSERT_EQ(stat(Path.c_str(), &Own), 0);
  TFsStat Seen;
  const uint32_t Result = PutOutputInPlace(-1, Dir / "out.tmp", Path, true, [&](const TFsStat& St) {
    Seen = St;
    return false;
  });
  EXPECT_EQ(Result, ERROR_ALREADY_EXISTS);
  EXPECT_EQ(Seen.Ino, static_cast<uint64_t>(Own.st_ino));
  EXPECT_EQ(Seen.Size, 12);
  EXPECT_EQ(zvtest::ReadFileBytes(Path), "twelve bytes");
}

// The step run before a replace (the output's sync) comes exactly where a
// file or folder at the name is about to go, never for a free name or a
// file the rule keeps, and its failure replaces nothing.
TEST(PutOutputInPlaceTest, TheStepBeforeAReplaceRunsOnlyWhereSomethingGoes) {
  struct TCase {
    const char* Name;
    int AtName;  // 0 nothing, 1 a file, 2 an empty folder
    bool RuleAllows;
    uint32_t StepResult;
    int StepsExpected;
    uint32_t Expected;
    const char* ContentAfter;  // at the name; nullptr: a folder
  };
  const TCase Cases[] = {
      {"free name", 0, true, 0, 0, 0, "restored"},
      {"file the rule keeps", 1, false, 0, 0, ERROR_ALREADY_EXISTS, "older"},
      {"file the rule replaces", 1, true, 0, 1, 0, "restored"},
      {"failed step replaces nothing", 1, true, ERROR_DISK_FULL, 1, ERROR_DISK_FULL, "older"},
      {"folder in the way", 2, true, ERROR_DISK_FULL, 1, ERROR_DISK_FULL, nullptr},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    zvtest::TempDir Dir;
    const std::string Path = Dir / "f.txt";
    if (Case.AtName == 1) zvtest::WriteFileBytes(Path, "older");
    if (Case.AtName == 2) fs::create_directory(Path);
    zvtest::WriteFileBytes(Dir / "out.tmp", "restored");
    int Steps = 0;
    const uint32_t Result = PutOutputInPlace(
        -1, Dir / "out.tmp", Path, true, [&](const TFsStat&) { return Case.RuleAllows; },
        [&] {
          ++Steps;
          return Case.StepResult;
        });
    EXPECT_EQ(Result, Case.Expected);
    EXPECT_EQ(Steps, Case.StepsExpected);
    if (Case.ContentAfter)
      EXPECT_EQ(zvtest::ReadFileBytes(Path), Case.ContentAfter);
    else
      EXPECT_TRUE(fs::is_directory(Path));
    EXPECT_EQ(fs::exists(Dir / "out.tmp"), Case.Expected != 0);
  }
}

}  // namespace
