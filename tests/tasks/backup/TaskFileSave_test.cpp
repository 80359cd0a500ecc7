#include "tasks/backup/TaskFileSave.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "core/IniFileUtils.h"
#include "core/TaskLock.h"
#include "core/ZvSettings.h"
#include "support/TestSupport.h"

namespace {

using zvtest::ReadFileBytes;
using zvtest::TempDir;

class TaskFileSaveTest : public ::testing::Test {
protected:
  void SetUp() override {
    std::filesystem::create_directories(Dir / "src");
    std::filesystem::create_directories(Dir / "dest");
    Task.Destination = Dir / "dest";
    TExtensionList Entry(TTimePeriod(), sdmNormal);
    Entry.VPath = Entry.SPath = Dir / "src";
    Entry.ICount = 10;
    Entry.IBytes = 1000;
    Task.Dirs.push_back(Entry);
    TTaskFileResult Result;
    ASSERT_TRUE(WriteTaskFile(File(), Task, TTaskWriteOptions(), Result));
    Opened = RememberTaskFile(File(), Task);
  }
  std::string File() const { return Dir / "task.buj"; }

  // What a run of the task writes back when it ends.
  void RunWritesCounters(int Files) {
    TBackupTaskData Run = Task;
    Run.Dirs[0].ICount = Files;
    Run.Dirs[0].MountedAt = "/mnt/src";
    TTaskFileResult Result;
    ASSERT_TRUE(UpdateTaskFile(File(), Run, 45000.5, Result));
  }

  TempDir Dir;
  TBackupTaskData Task;
  TOpenedTaskFile Opened;
};

TEST_F(TaskFileSaveTest, ARunsCountersWrittenMeanwhileAreKept) {
  RunWritesCounters(42);
  Task.Verify = true;  // the user's change
  TTaskFileResult Result;
  ASSERT_EQ(SaveEditedTask(File(), Task, Opened, false, Result), tsSaved) << Result.ErrorText;
  TMemIniFile Ini(File());
  EXPECT_EQ(Ini.ReadInteger("Global", "BackupCount", 0), 2);
  EXPECT_NE(Ini.ReadString("Global", "LastBackup", ""), "");
  EXPECT_TRUE(Ini.ReadBool("Global", "Verify", false));
  EXPECT_EQ(Ini.ReadInteger("Dir000", "FileCount", 0), 42);
  EXPECT_EQ(Ini.ReadString("Dir000", "MountPoint", ""), "/mnt/src");
}

TEST_F(TaskFileSaveTest, CountersTheUserChangedWinOverTheRuns) {
  RunWritesCounters(42);
  Task.BackupCount = 1;  // "Reset count": the file still said 1 when read
  Opened.BackupCount = 7;
  Task.Dirs[0].ICount = 5;  // rescanned in the editor
  TTaskFileResult Result;
  ASSERT_EQ(SaveEditedTask(File(), Task, Opened, false, Result), tsSaved);
  TMemIniFile Ini(File());
  EXPECT_EQ(Ini.ReadInteger("Global", "BackupCount", 0), 1);
  EXPECT_EQ(Ini.ReadInteger("Dir000", "FileCount", 0), 5);
}

TEST_F(TaskFileSaveTest, AFileChangedOnDiskIsNotOverwrittenUnlessTheUserSaysSo) {
  ASSERT_TRUE(WriteIniString(File(), "Global", "Destination", "/elsewhere"));
  const std::string Changed = ReadFileBytes(File());
  Task.Verify = true;
  TTaskFileResult Result;
  EXPECT_EQ(SaveEditedTask(File(), Task, Opened, false, Result), tsChangedOnDisk);
  EXPECT_EQ(ReadFileBytes(File()), Changed);
  EXPECT_NE(TaskSaveResultText(tsChangedOnDisk, File()), "");

  ASSERT_EQ(SaveEditedTask(File(), Task, Opened, true, Result), tsSaved);
  EXPECT_EQ(ReadIniString(File(), "Global", "Destination", ""), Task.Destination);
  // Once saved, the next save compares with what was written.
  EXPECT_EQ(SaveEditedTask(File(), Task, Opened, false, Result), tsSaved);
}

TEST_F(TaskFileSaveTest, SavingUnderAnotherNameNeedsNoComparison) {
  const std::string Other = Dir / "other.buj";
  ASSERT_TRUE(WriteIniString(Other, "Global", "Destination", "/x"));
  TTaskFileResult Result;
  EXPECT_EQ(SaveEditedTask(Other, Task, Opened, false, Result), tsSaved);
  EXPECT_EQ(Opened.FileName, Other);
}

TEST_F(TaskFileSaveTest, ARunningTaskIsNotWritten) {
  TTaskLock RunLock;
  ASSERT_EQ(RunLock.TryAcquire(File()), 0u);
  const std::string Before = ReadFileBytes(File());
  Task.Verify = true;
  TTaskFileResult Result;
  EXPECT_EQ(SaveEditedTask(File(), Task, Opened, true, Result), tsLocked);
  EXPECT_EQ(ReadFileBytes(File()), Before);
  RunLock.Release();
  EXPECT_EQ(SaveEditedTask(File(), Task, Opened, false, Result), tsSaved);
}

TEST(TaskSettingsFingerprint, LeavesOutWhatARunWritesButNothingElse) {
  TempDir Dir;
  const std::string File = Dir / "t.buj";
  ASSERT_TRUE(WriteIniString(File, "Global", "Destination", "/d"));
  ASSERT_TRUE(WriteIniString(File, "Dir000", "Source", "/s"));
  const std::string Before = TaskSettingsFingerprint(File);
  ASSERT_NE(Before, "");
  struct {
    const char* Section;
    const char* Key;
    bool RunKey;
  } const Cases[] = {
      {"Global", "BackupCount", true}, {"Global", "LastBackup", true},
      {"Dir000", "FileCount", true},   {"Dir000", "MountPoint", true},
      {"Unicode", "Version", true},    {"Global", "Destination", false},
      {"Dir000", "Source", false},     {"DirFilter", "FileCount", false},
  };
  for (const auto& Case : Cases) {
    ASSERT_TRUE(WriteIniString(File, Case.Section, Case.Key, "changed"));
    EXPECT_EQ(TaskSettingsFingerprint(File) == Before, Case.RunKey) << Case.Section << " " << Case.Key;
    ASSERT_TRUE(WriteIniString(File, "Global", "Destination", "/d"));
    ASSERT_TRUE(WriteIniString(File, "Dir000", "Source", "/s"));
  }
  EXPECT_EQ(TaskSettingsFingerprint(Dir / "missing.buj"), "");
}

}  // namespace
