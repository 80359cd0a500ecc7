// Name masks through the program: a bare mask ("GPL*", "README") selects
// the names without a dot as much as those with one, in backup, restore,
// verify and cleanup alike; and no synchronisation deletes a file for that
// wider reading alone.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <set>
#include <string>

#include "HeadlessZembra.h"
#include "support/TestSupport.h"
#include "tasks/backup/BackupTaskFile.h"
#include "tasks/backup/TaskCommands.h"
#include "tasks/cleanup/CleanupTaskFile.h"
#include "tasks/restore/RestoreTaskFile.h"
#include "tasks/verify/VerifyTaskFile.h"

namespace {

namespace fs = std::filesystem;
using zvtest::ReadFileBytes;
using zvtest::ShellQuote;
using zvtest::WriteFileBytes;

constexpr int64_t kTime = 1700000000;

void PutFile(const std::string& Path, const std::string& Content) {
  fs::create_directories(fs::path(Path).parent_path());
  WriteFileBytes(Path, Content);
  fs::last_write_time(Path, fs::file_time_type::clock::from_sys(
                                std::chrono::system_clock::from_time_t(kTime)));
}

// The names of the files directly in Folder.
std::set<std::string> FilesIn(const std::string& Folder) {
  std::set<std::string> Names;
  if (!fs::exists(Folder)) return Names;
  for (const auto& Item : fs::directory_iterator(Folder))
    if (Item.is_regular_file()) Names.insert(Item.path().filename());
  Names.erase("$TimeStamp.zvu");
  Names.erase("$MountPoints.zvu");
  return Names;
}

const char* const kLicenses[] = {"GPL",    "GPL-2",      "GPL-3",  "LGPL-2.1", "LGPL-3",
                                 "BSD",    "Apache-2.0", "README", "README.md", "Makefile"};

class NameMasksTest : public ::testing::Test {
protected:
  void SetUp() override {
    if (access(ZV_BIN_DIR "/zembra", X_OK) != 0) GTEST_SKIP() << "zembra is not built";
    for (const char* Name : kLicenses) PutFile(Src + "/" + Name, std::string(Name) + "\n");
  }

  zvtest::CommandResult Zembra(const std::string& Args) {
    return zvtest::Run(zvapptest::ZembraCommand(Dir.path(), ZV_BIN_DIR "/zembra",
                                                Dir / "home/zv.ini") +
                       " " + Args + " 2>&1");
  }

  // A backup of Src into Dest/licenses; its exit code.
  int Backup(const std::string& Dest, TFilterMode Mode, const std::string& Mask,
             int SyncMode = 0) {
    const std::string Task = zvapptest::WriteBackupTask(
        Dir / "task.buj", Src, Dest, Dir / "task.log", [&](TBackupTaskData& T) {
          T.SyncMode = SyncMode;
          if (Mode == fmOff) return;
          T.Dirs[0].FFilter.SetMode(Mode);
          T.Dirs[0].FFilter.SetFilter(Mask);
        });
    const auto R = Zembra("-force -prompt:quiet " + ShellQuote(Task));
    Output = R.out + ReadFileBytes(Dir / "task.log");
    return R.exitCode;
  }

  // A restore of the copies in Copies into Target; its exit code.
  int Restore(const std::string& Copies, const std::string& Target, TFilterMode Mode,
              const std::string& Mask, bool Sync = false) {
    TRestoreTask Task;
    ResetRestoreTask(Task);
    Task.Source = Copies;
    Task.DestDir = Target;
    Task.Overwrite = kOverwriteAll;
    Task.SyncMode = Sync;
    Task.FilterMode = Mode;
    Task.Filter = Mask;
    Task.ProtMode = 2;
    Task.TaskLogName = Dir / "restore.log";
    std::string Message;
    EXPECT_TRUE(WriteRestoreTaskFile(Dir / "back.rsj", Task, Message)) << Message;
    const auto R = Zembra("-restore -force -prompt:quiet " + ShellQuote(Dir / "back.rsj"));
    Output = R.out + ReadFileBytes(Dir / "restore.log");
    return R.exitCode;
  }

  zvtest::TempDir Dir;
  const std::string Src = Dir / "src/licenses";
  std::string Output;
};

TEST_F(NameMasksTest, ABareMaskSelectsNamesWithoutADotInEveryTaskKind) {
  ASSERT_EQ(Backup(Dir / "full", fmOff, ""), 0) << Output;
  const std::string Full = Dir / "full/licenses";
  ASSERT_EQ(FilesIn(Full).size(), std::size(kLicenses));

  struct Case {
    const char* mask;
    std::set<std::string> selected;
  };
  const Case cases[] = {
      {"GPL*", {"GPL", "GPL-2", "GPL-3"}},
      {"GPL-3", {"GPL-3"}},
      {"GPL-?", {"GPL-2", "GPL-3"}},
      {"BSD", {"BSD"}},
      {"*GPL*", {"GPL", "GPL-2", "GPL-3", "LGPL-2.1", "LGPL-3"}},
      {"README", {"README", "README.md"}},
      {"*.", {"GPL", "GPL-2", "GPL-3", "LGPL-3", "BSD", "README", "Makefile"}},
  };
  int N = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mask);
    const std::string Run = Dir / ("run" + std::to_string(N++));

    // Backup.
    EXPECT_EQ(Backup(Run + "/dest", fmInclude, c.mask), 0) << Output;
    EXPECT_EQ(FilesIn(Run + "/dest/licenses"), c.selected) << Output;

    // Restore of the full backup.
    EXPECT_EQ(Restore(Full, Run + "/back", fmInclude, c.mask), 0) << Output;
    EXPECT_EQ(FilesIn(Run + "/back"), c.selected) << Output;

    // Verify of the full backup against the sources.
    TVerifyTask Verify;
    ResetVerifyTask(Verify);
    Verify.Source = Full;
    Verify.DestDir = Src;
    Verify.Origin = false;
    Verify.FilterMode = fmInclude;
    Verify.Filter = c.mask;
    Verify.ProtMode = 2;
    Verify.TaskLogName = Run + "/verify.log";
    std::string Message;
    ASSERT_TRUE(WriteVerifyTaskFile(Run + "/check.vfj", Verify, Message)) << Message;
    auto R = Zembra("-verify -force -prompt:quiet " + ShellQuote(Run + "/check.vfj"));
    const std::string VerifyLog = ReadFileBytes(Run + "/verify.log");
    EXPECT_EQ(R.exitCode, 0) << R.out << VerifyLog;
    const std::string Verified = c.selected.size() == 1
                                     ? std::string("1 file verified")
                                     : std::to_string(c.selected.size()) + " files verified";
    EXPECT_NE(VerifyLog.find(Verified), std::string::npos) << VerifyLog;

    // Cleanup of a copy of the full backup: it deletes what it selects.
    fs::copy(Full, Run + "/old");
    TCleanupTask Clean;
    ResetCleanupTask(Clean);
    Clean.Directory = Run + "/old";
    Clean.AgeMode = kCleanAgeAll;
    Clean.FilterMode = fmInclude;
    Clean.Filter = c.mask;
    Clean.ProtMode = 2;
    Clean.TaskLogName = Run + "/clean.log";
    ASSERT_TRUE(WriteCleanupTaskFile(Run + "/clean.cuj", Clean, Message)) << Message;
    R = Zembra("-clean -force -prompt:quiet " + ShellQuote(Run + "/clean.cuj"));
    EXPECT_EQ(R.exitCode, 0) << R.out << ReadFileBytes(Run + "/clean.log");
    std::set<std::string> Left = FilesIn(Full);
    for (const std::string& Name : c.selected) Left.erase(Name);
    EXPECT_EQ(FilesIn(Run + "/old"), Left) << ReadFileBytes(Run + "/clean.log");
  }
}

// "Selected files, delete other" with the exclusion "README": the copy of
// README that every earlier run kept stays; README.md's goes as it always
// did, and what the mask selects is still copied.
TEST_F(NameMasksTest, AWiderExclusionDeletesNoCopyASynchronisationKept) {
  const std::string Dest = Dir / "dest";
  ASSERT_EQ(Backup(Dest, fmOff, ""), 0) << Output;
  PutFile(Src + "/new", "new\n");
  EXPECT_EQ(Backup(Dest, fmExclude, "README", 3), 0) << Output;
  std::set<std::string> Expected(std::begin(kLicenses), std::end(kLicenses));
  Expected.erase("README.md");
  Expected.insert("new");
  EXPECT_EQ(FilesIn(Dest + "/licenses"), Expected) << Output;

  // Retaining the others deletes only copies whose source is gone.
  fs::remove(Src + "/GPL-3");
  EXPECT_EQ(Backup(Dest, fmExclude, "GPL*", 2), 0) << Output;
  EXPECT_TRUE(fs::exists(Dest + "/licenses/GPL-3")) << Output;
  EXPECT_EQ(Backup(Dest, fmInclude, "GPL*", 2), 0) << Output;
  EXPECT_FALSE(fs::exists(Dest + "/licenses/GPL-3")) << Output;
}

// A synchronising restore from a backup that lacks README (made while a
// bare mask did not take it) leaves the target's README alone; the files it
// selects either way are synchronised as before.
TEST_F(NameMasksTest, ASynchronisingRestoreDeletesNoFileOnlyTheWiderReadingSelects) {
  const std::string Copies = Dir / "old";
  PutFile(Copies + "/README.md", "README.md\n");
  const std::string Target = Dir / "target";
  PutFile(Target + "/README", "mine\n");
  PutFile(Target + "/README.txt", "gone from the backup\n");
  PutFile(Target + "/other", "other\n");
  EXPECT_EQ(Restore(Copies, Target, fmInclude, "README", true), 0) << Output;
  EXPECT_EQ(FilesIn(Target), (std::set<std::string>{"README", "README.md", "other"})) << Output;
  EXPECT_EQ(ReadFileBytes(Target + "/README"), "mine\n");
}

}  // namespace
