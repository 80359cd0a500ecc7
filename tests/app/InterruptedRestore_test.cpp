// A restore with "only older", killed by a signal it cannot catch at each of
// its renames in turn, and then run again: each name holds a whole file at
// every moment (the user's or the restored one, never the restored copy
// over a newer file of the user's), and the rerun leaves exactly the files
// the restore wants, nothing hidden or "(recovered)" beside them. A file of
// the user's that merely looks like a leftover of an interrupted run is
// never touched.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "HeadlessZembra.h"
#include "core/IniFileUtils.h"
#include "support/TestSupport.h"
#include "tasks/backup/BackupTaskFile.h"
#include "tasks/backup/TaskCommands.h"

namespace {

namespace fs = std::filesystem;
using zvtest::ReadFileBytes;
using zvtest::ShellQuote;
using zvtest::WriteFileBytes;

constexpr int64_t kBackupTime = 1700000000;

void PutFile(const std::string& Path, const std::string& Content, int64_t Time) {
  fs::create_directories(fs::path(Path).parent_path());
  WriteFileBytes(Path, Content);
  fs::last_write_time(Path, fs::file_time_type::clock::from_sys(
                                std::chrono::system_clock::from_time_t(Time)));
}

std::map<std::string, std::string> FilesIn(const std::string& Folder) {
  std::map<std::string, std::string> Files;
  for (const auto& Item : fs::directory_iterator(Folder))
    Files[Item.path().filename()] = ReadFileBytes(Item.path());
  return Files;
}

TEST(InterruptedRestoreTest, AKillAtAnyRenameLeavesNoFileOfTheUsersHidden) {
  if (access(ZV_BIN_DIR "/zembra", X_OK) != 0) GTEST_SKIP() << "zembra is not built";
  if (!zvtest::HaveTool("strace")) GTEST_SKIP() << "strace missing";
  zvtest::TempDir Dir;
  const auto Zembra = [&](const std::string& Prefix, const std::string& Args) {
    return zvtest::Run(Prefix +
                       zvapptest::ZembraCommand(Dir.path(), ZV_BIN_DIR "/zembra", Dir / "home/zv.ini") +
                       " " + Args + " 2>&1");
  };
  PutFile(Dir / "docs/older.txt", "backup\n", kBackupTime);
  PutFile(Dir / "docs/newer.txt", "backup\n", kBackupTime);
  TBackupTaskData Backup;
  ResetTaskSettings(Backup);
  Backup.Destination = Dir / "dest";
  Backup.DestMode = 3;
  TExtensionList Entry(TTimePeriod(), sdmNormal);
  Entry.VPath = Dir / "docs";
  Entry.SPath = Entry.VPath;
  Backup.Dirs.push_back(Entry);
  TTaskFileResult Written;
  ASSERT_TRUE(WriteTaskFile(Dir / "docs.buj", Backup, TTaskWriteOptions(), Written))
      << Written.ErrorText;
  const auto Backed = Zembra("", "-force -prompt:quiet " + ShellQuote(Dir / "docs.buj"));
  ASSERT_EQ(Backed.exitCode, 0) << Backed.out;
  const std::string Task = zvapptest::WriteRestoreTask(Dir.path(), Dir / "dest/docs");
  {
    std::unique_ptr<TUnicodeIniFile> Ini = TUnicodeIniFile::CreateForWrite(Task, false);
    Ini->WriteInteger("Restore", "Overwrite", 1);
    ASSERT_TRUE(Ini->UpdateFile());
  }

  const std::string Back = Dir / "back";
  const std::string Restore = "-restore -force -prompt:quiet " + ShellQuote(Task);
  bool RanThrough = false;
  for (int Kill = 1; Kill <= 40 && !RanThrough; ++Kill) {
    SCOPED_TRACE("killed at rename " + std::to_string(Kill));
    fs::remove_all(Back);
    PutFile(Back + "/older.txt", "user's older\n", kBackupTime - 1000);
    PutFile(Back + "/newer.txt", "user's newer\n", kBackupTime + 1000);
    PutFile(Back + "/.older.txt.0123456789ab.old", "memo\n", kBackupTime - 1000);
    const auto Killed =
        Zembra("strace -f -qq -o /dev/null -e trace=rename,renameat,renameat2 -e inject=rename,"
               "renameat,renameat2:signal=SIGKILL:when=" +
                   std::to_string(Kill) + " ",
               Restore);
    RanThrough = Killed.exitCode == 0;
    std::map<std::string, std::string> Files = FilesIn(Back);
    EXPECT_TRUE(Files["older.txt"] == "backup\n" || Files["older.txt"] == "user's older\n")
        << Files["older.txt"];
    EXPECT_EQ(Files["newer.txt"], "user's newer\n");
    const auto Again = Zembra("", Restore);
    EXPECT_EQ(Again.exitCode, 0) << Again.out << ReadFileBytes(Dir / "restore.log");
    EXPECT_EQ(FilesIn(Back), (std::map<std::string, std::string>{
                                 {"older.txt", "backup\n"},
                                 {"newer.txt", "user's newer\n"},
                                 {".older.txt.0123456789ab.old", "memo\n"}}));
  }
  EXPECT_TRUE(RanThrough) << "the restore never got past its renames";
}

}  // namespace
