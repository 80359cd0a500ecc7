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
#include "core/UnconfirmedCopies.h"
#include "support/TestSupport.h"
#include "tasks/backup/BackupTaskFile.h"
#include "tasks/backup/TaskCommands.h"
#include "tasks/restore/RestoreTaskFile.h"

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

// What the program cannot read of its record of unconfirmed copies makes it
// copy its own files again, never replace the user's: a restore under
// "never" or "only older" keeps every file of the user's as the rule says,
// whatever the record holds. A record a run was killed in before its first
// line was whole (empty, or cut inside it), or amid a note, is a killed
// run's, no fault: the rerun ends as a clean run does; a damaged one is
// named in the log.
TEST(InterruptedRestoreTest, AnUnreadableRecordOfUnconfirmedCopiesKeepsTheUsersFiles) {
  if (access(ZV_BIN_DIR "/zembra", X_OK) != 0) GTEST_SKIP() << "zembra is not built";
  zvtest::TempDir Dir;
  const auto Zembra = [&](const std::string& Args) {
    return zvtest::Run(zvapptest::ZembraCommand(Dir.path(), ZV_BIN_DIR "/zembra",
                                                Dir / "home/zv.ini") +
                       " " + Args + " 2>&1");
  };
  const std::map<std::string, std::string> InBackup = {
      {"changing.txt", "backup\n"}, {"letters/l1.txt", "backup\n"}, {"top1.txt", "backup\n"},
      {"older.txt", "backup\n"}, {"new.txt", "backup\n"}};
  for (const auto& [Name, Content] : InBackup) PutFile(Dir / "docs/" + Name, Content, kBackupTime);
  for (const bool Zip : {false, true}) {
    zvapptest::WriteBackupTask(Dir / "docs.buj", Dir / "docs", Dir / (Zip ? "zip" : "plain"),
                               Dir / "backup.log", [Zip](TBackupTaskData& T) {
                                 if (!Zip) return;
                                 T.DestMode = 4;
                                 T.ZipName = "all";
                               });
    const auto Backed = Zembra("-force -prompt:quiet " + ShellQuote(Dir / "docs.buj"));
    ASSERT_EQ(Backed.exitCode, 0) << Backed.out;
  }
  // The user's files in the target: three newer than their backup (dated
  // years ahead), one older; the backup's new.txt is not there.
  const std::map<std::string, int64_t> UsersFiles = {{"changing.txt", 1900000000},
                                                     {"letters/l1.txt", 1900000000},
                                                     {"top1.txt", 1900000000},
                                                     {"older.txt", kBackupTime - 1000}};
  struct TRecord {
    const char* Name;
    std::string Bytes;
    bool Fault;
  } const Records[] = {
      {"empty", "", false},
      {"cut inside its first line", "ZembraUnconf", false},
      {"cut inside its first note", "ZembraUnconfirm1\x12\x34\x56", false},
      {"damaged", "not a record of ours", true},
  };
  struct TCase {
    const char* Name;
    bool Zip;
    int Overwrite;
    bool Sync;
  } const Cases[] = {
      {"never, from copies", false, kOverwriteNone, false},
      {"only older, from copies", false, kOverwriteOlder, false},
      {"never, from a zip", true, kOverwriteNone, false},
      {"only older, from a zip", true, kOverwriteOlder, false},
      {"always, synchronising", false, kOverwriteAll, true},
  };
  const std::string Back = Dir / "back";
  for (const TCase& Case : Cases) {
    TRestoreTask Task;
    ResetRestoreTask(Task);
    Task.Source = Case.Zip ? Dir / "zip/all.zip" : Dir / "plain/docs";
    if (Case.Zip) Task.RestMode = kRestZipFile;
    Task.DestDir = Back;
    Task.Overwrite = Case.Overwrite;
    Task.SyncMode = Case.Sync;
    Task.ProtMode = 2;
    Task.TaskLogName = Dir / "restore.log";
    const std::string TaskFile = Dir / "back.rsj";
    std::string Message;
    ASSERT_TRUE(WriteRestoreTaskFile(TaskFile, Task, Message)) << Message;
    // The archive holds each file under its whole path.
    const std::string Into = Case.Zip ? Back + Dir.path() + "/docs" : Back;
    std::string Record;
    {
      const zvtest::ScopedEnv State{"XDG_STATE_HOME", Dir / "home/.state"};
      Record = TUnconfirmedCopies::FileForTask(TaskFile, "restore");
    }
    for (const TRecord& Left : Records) {
      SCOPED_TRACE(std::string(Case.Name) + ", record " + Left.Name);
      fs::remove_all(Back);
      for (const auto& [Name, Time] : UsersFiles) PutFile(Into + "/" + Name, "the user's\n", Time);
      fs::create_directories(fs::path(Record).parent_path());
      WriteFileBytes(Record, Left.Bytes);
      fs::permissions(Record, fs::perms::owner_read | fs::perms::owner_write);
      fs::remove(Dir / "restore.log");

      const auto Restored = Zembra("-restore -force -prompt:quiet " + ShellQuote(TaskFile));
      const std::string Log = ReadFileBytes(Dir / "restore.log");
      const bool Named = Log.find("unconfirmed copies could not be read") != std::string::npos;
      EXPECT_EQ(Named, Left.Fault) << Log;
      if (Left.Fault) {
        EXPECT_NE(Restored.exitCode, 0) << Restored.out << Log;
      } else {
        EXPECT_EQ(Restored.exitCode, 0) << Restored.out << Log;
      }
      for (const auto& [Name, Content] : InBackup) {
        const auto Users = UsersFiles.find(Name);
        const bool Kept = Users != UsersFiles.end() &&
                          (Case.Overwrite == kOverwriteNone ||
                           (Case.Overwrite == kOverwriteOlder && Users->second > kBackupTime));
        EXPECT_EQ(ReadFileBytes(Into + "/" + Name), Kept ? "the user's\n" : Content) << Name;
      }
      // The run was confirmed: nothing is left to restore again.
      EXPECT_FALSE(fs::exists(Record));
    }
  }
}

}  // namespace
