// A task file whose values a run cannot honour, run by the program as a
// timer or a script starts it: every kind of task refuses with exit code 6
// and a log line naming the key, and nothing is written or deleted.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/IniFileUtils.h"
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

using TKeys = std::vector<std::pair<std::string, std::string>>;

// Every file below Root with its content.
std::map<std::string, std::string> Contents(const std::string& Root) {
  std::map<std::string, std::string> Files;
  if (!fs::exists(Root)) return Files;
  for (const auto& Item : fs::recursive_directory_iterator(Root)) {
    if (Item.is_regular_file())
      Files[fs::relative(Item.path(), Root).string()] = ReadFileBytes(Item.path());
  }
  return Files;
}

class RefusedTaskValues : public ::testing::Test {
 protected:
  void SetUp() override {
    if (access(ZV_BIN_DIR "/zembra", X_OK) != 0) GTEST_SKIP() << "zembra is not built";
  }

  zvtest::CommandResult Zembra(const std::string& Args) {
    const std::string Home = Dir / "home";
    fs::create_directories(Home);
    return zvtest::Run("env -u DISPLAY -u WAYLAND_DISPLAY -u XDG_SESSION_ID ZEMBRA_POWER_DRY_RUN=1"
                       " HOME=" + ShellQuote(Home) +
                       " XDG_CONFIG_HOME=" + ShellQuote(Home + "/.config") +
                       " XDG_STATE_HOME=" + ShellQuote(Home + "/.state") +
                       " XDG_DATA_HOME=" + ShellQuote(Home + "/.local/share") +
                       " " ZV_BIN_DIR "/zembra -ini:" + ShellQuote(Home + "/zv.ini") + " " + Args +
                       " 2>&1");
  }

  // Sets keys of Section as a hand or an older program may have left them.
  static void Edit(const std::string& File, const std::string& Section, const TKeys& Keys) {
    std::unique_ptr<TUnicodeIniFile> Ini = TUnicodeIniFile::CreateForWrite(File, false);
    for (const auto& [Key, Value] : Keys) Ini->WriteString(Section, Key, Value);
    ASSERT_TRUE(Ini->UpdateFile());
  }

  // A synchronising backup of Dir/docs into Dir/dest/docs.
  std::string BackupTask() {
    TBackupTaskData Task;
    ResetTaskSettings(Task);
    Task.Destination = Dir / "dest";
    Task.DestMode = 3;
    Task.SyncMode = 3;
    Task.TaskProtMode = 2;
    Task.TaskLogName = Dir / "backup.log";
    TExtensionList Entry(TTimePeriod(), sdmNormal);
    Entry.VPath = Dir / "docs";
    Entry.SPath = Entry.VPath;
    Task.Dirs.push_back(Entry);
    const std::string File = Dir / "docs.buj";
    TTaskFileResult Written;
    EXPECT_TRUE(WriteTaskFile(File, Task, TTaskWriteOptions(), Written)) << Written.ErrorText;
    return File;
  }

  std::string RestoreTask() {
    TRestoreTask Task;
    ResetRestoreTask(Task);
    Task.Source = Dir / "dest/docs";
    Task.DestDir = Dir / "back";
    Task.ProtMode = 2;
    Task.TaskLogName = Dir / "restore.log";
    const std::string File = Dir / "back.rsj";
    std::string Message;
    EXPECT_TRUE(WriteRestoreTaskFile(File, Task, Message)) << Message;
    return File;
  }

  std::string VerifyTask() {
    TVerifyTask Task;
    ResetVerifyTask(Task);
    Task.Source = Dir / "dest/docs";
    Task.DestDir = Dir / "docs";
    Task.Origin = false;
    Task.ProtMode = 2;
    Task.TaskLogName = Dir / "verify.log";
    const std::string File = Dir / "check.vfj";
    std::string Message;
    EXPECT_TRUE(WriteVerifyTaskFile(File, Task, Message)) << Message;
    return File;
  }

  // Deletes every file of the backup when it runs.
  std::string CleanupTask() {
    TCleanupTask Task;
    ResetCleanupTask(Task);
    Task.Directory = Dir / "dest/docs";
    Task.AgeMode = kCleanAgeAll;
    Task.ProtMode = 2;
    Task.TaskLogName = Dir / "cleanup.log";
    const std::string File = Dir / "clean.cuj";
    std::string Message;
    EXPECT_TRUE(WriteCleanupTaskFile(File, Task, Message)) << Message;
    return File;
  }

  zvtest::TempDir Dir;
};

TEST_F(RefusedTaskValues, EveryKindOfTaskRefusesAndTouchesNothing) {
  for (const auto& [Rel, Text] : std::map<std::string, std::string>{
           {"a.txt", "alpha\n"}, {"b.tmp", "beta\n"}, {"sub/c.txt", "gamma\n"}})
  {
    fs::create_directories(fs::path(Dir / "docs/" + Rel).parent_path());
    WriteFileBytes(Dir / "docs/" + Rel, Text);
  }
  const std::string Backup = BackupTask();
  const auto First = Zembra("-force -prompt:quiet " + ShellQuote(Backup));
  ASSERT_EQ(First.exitCode, 0) << First.out;
  const auto Backed = Contents(Dir / "dest/docs");
  ASSERT_EQ(Backed.size(), 3u);

  struct TKind {
    const char* Name;
    std::string File;
    const char* Switch;
    const char* Section;  // of the values below (the date keys of a backup: its entry)
    const char* Log;
  };
  const TKind Kinds[] = {
      {"backup", Backup, "", "Dir000", "backup"},
      {"restore", RestoreTask(), "-restore ", "Restore", "restore"},
      {"verify", VerifyTask(), "-verify ", "Verify", "verify"},
      {"cleanup", CleanupTask(), "-clean ", "Cleanup", "cleanup"},
  };
  struct TValue {
    const char* What;
    const char* Key;  // the log names it
    // Per kind, in the order of Kinds.
    std::vector<TKeys> Keys;
  };
  const TKeys BadFilter = {{"Regular", "1"}, {"FilterMode", "2"}, {"Filter", "("}};
  const TKeys BadMode = {{"FilterMode", "7"}};
  const TKeys BadAgeDate = {{"Mode", "1"}, {"TimeCount", "1"}, {"Date", "someday"}};
  const TValue Values[] = {
      {"an exclude expression that does not compile", "Filter",
       {BadFilter, BadFilter, BadFilter, BadFilter}},
      {"a filter mode out of range", "FilterMode", {BadMode, BadMode, BadMode, BadMode}},
      {"a date that does not read",
       "Date",
       {{{"TimeMode", "1"}, {"DateFrom", "someday"}},
        BadAgeDate,
        BadAgeDate,
        {{"Mode", "5"}, {"TimeCount", "1"}, {"Date", "someday"}}}},
  };
  for (const TValue& Value : Values) {
    for (size_t K = 0; K < std::size(Kinds); ++K) {
      const TKind& Kind = Kinds[K];
      SCOPED_TRACE(std::string(Kind.Name) + ": " + Value.What);
      const std::string Before = ReadFileBytes(Kind.File);
      Edit(Kind.File, Kind.Section, Value.Keys[K]);
      fs::remove(Dir / (std::string(Kind.Log) + ".log"));
      const auto R = Zembra(std::string(Kind.Switch) + "-force -prompt:quiet " + ShellQuote(Kind.File));
      const std::string Said = R.out + ReadFileBytes(Dir / (std::string(Kind.Log) + ".log"));
      EXPECT_EQ(R.exitCode, 6) << Said;
      EXPECT_NE(Said.find("[" + std::string(Kind.Section) + "], key \"" + Value.Key),
                std::string::npos)
          << Said;
      EXPECT_NE(Said.find("Invalid task configuration"), std::string::npos) << Said;
      EXPECT_EQ(Contents(Dir / "dest/docs"), Backed);
      EXPECT_FALSE(fs::exists(Dir / "back"));
      WriteFileBytes(Kind.File, Before);
    }
  }
  // The same files as they were written run as before.
  const auto Again = Zembra("-force -prompt:quiet " + ShellQuote(Backup));
  EXPECT_EQ(Again.exitCode, 0) << Again.out;
  const auto Restored = Zembra("-restore -force -prompt:quiet " + ShellQuote(Kinds[1].File));
  EXPECT_EQ(Restored.exitCode, 0) << Restored.out;
  EXPECT_EQ(Contents(Dir / "back"), Contents(Dir / "docs"));
}

}  // namespace
