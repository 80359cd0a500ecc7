/*
 * Checks how a restore task survives its trip through an ini file, and what a run makes of values
 * that were changed there by hand. The round-trip tests fill a task from SampleTask(), pass it
 * through the task file, the options or the program settings, and compare what comes back. The
 * tests on changed values mostly write a valid file first, patch single keys with
 * EditRestoreTask(), and then give the file to the reader or to StartRestore(), so that the
 * patched keys explain the result. One odd value can have two outcomes: ReadRestoreTaskFile() may
 * replace it and succeed, while a run refuses it with kExitInvalidTask.
 */
#include "tasks/restore/RestoreTaskFile.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <memory>
#include <utility>
#include <vector>

#include "core/IniFileUtils.h"
#include "support/TestSupport.h"
#include "tasks/backup/run/RunHost.h"
#include "tasks/backup/run/end/RunResult.h"
#include "tasks/restore/RestoreRun.h"

namespace {

using zvtest::TempDir;

// Starts from ResetRestoreTask(), so a field not named here, such as RestMode, holds its reset
// value. Several tests compare against these values; a changed one must be changed in their
// literal expectations too, for example 45000 and "2023-03-15".
TRestoreTask SampleTask() {
  TRestoreTask Task;
  ResetRestoreTask(Task);
  Task.Source = "/media/backup/Drvroot/home/u";
  Task.DestDir = "/home/u/restored files";
  Task.Origin = true;
  Task.Overwrite = kOverwriteOlder;
  Task.AgeMode = 4;
  Task.TimeCount = 3;
  Task.Date = 45000;  // 2023-03-15
  Task.ProtMode = 2;
  Task.TaskLogName = "restore.log";
  Task.CreationTime = false;
  Task.CopyPermissions = true;
  Task.AllowJunctions = true;
  Task.CopyAltStreams = true;
  Task.EmptyDirs = true;
  Task.SyncMode = true;
  Task.UnCompress = kUnpackGz | kUnpackZip;
  Task.NoDecrypt = true;
  Task.DefPwd = "fixed secret";
  Task.SecurityCopies = true;
  Task.BakSec.Selection = TSecSelections{ssFiles};
  Task.BakSec.DirPrefix = "~";
  Task.BakSec.FileSuffix = "bak";
  Task.SyncSec.Selection = TSecSelections();
  Task.FilterRegular = false;
  Task.FilterMode = fmExclude;
  Task.Filter = "*.tmp;*.bak";
  Task.DriveIdent = "Lw?";
  Task.DeltaTime = 5;
  Task.DstIgnore = true;
  Task.UserAccount = "u";
  Task.UserPwd = "account secret";
  return Task;
}

TEST(RestoreTaskFileTest, WrittenTaskReadsBackTheSame) {
  TempDir Dir;
  const std::string File = Dir / "t.rsj";
  TRestoreTask Written = SampleTask();
  std::string Message;
  ASSERT_TRUE(WriteRestoreTaskFile(File, Written, Message)) << Message;

  // Not reset before the read, so the values compared below have to come from the reader.
  TRestoreTask Read;
  ASSERT_TRUE(ReadRestoreTaskFile(File, Read, Message)) << Message;
  // SampleTask() sets no RJobName; the reader fills it with the path it was given.
  EXPECT_EQ(Read.RJobName, File);
  EXPECT_EQ(Read.Source, Written.Source);
  EXPECT_EQ(Read.DestDir, Written.DestDir);
  EXPECT_TRUE(Read.Origin);
  EXPECT_EQ(Read.Overwrite, kOverwriteOlder);
  EXPECT_EQ(Read.AgeMode, 4);
  EXPECT_EQ(Read.TimeCount, 3);
  EXPECT_EQ(Read.Date, 45000);
  // Never set by SampleTask(), so this is the reset value after its trip through the file.
  EXPECT_EQ(Read.RestMode, kRestSeparate);
  EXPECT_EQ(Read.ProtMode, 2);
  EXPECT_EQ(Read.TaskLogName, "restore.log");
  EXPECT_FALSE(Read.CreationTime);
  EXPECT_TRUE(Read.CopyPermissions);
  EXPECT_TRUE(Read.AllowJunctions);
  EXPECT_TRUE(Read.CopyAltStreams);
  EXPECT_TRUE(Read.EmptyDirs);
  EXPECT_TRUE(Read.SyncMode);
  // kUnpackGz | kUnpackZip as a number: the two flags are combined in one value and both must
  // survive.
  EXPECT_EQ(Read.UnCompress, 3);
  EXPECT_TRUE(Read.NoDecrypt);
  EXPECT_EQ(Read.DefPwd, "fixed secret");
  EXPECT_TRUE(Read.SecurityCopies);
  EXPECT_TRUE(Read.BakSec.Selection == (TSecSelections{ssFiles}));
  // An empty selection is a value of its own and must come back empty, not as some default choice.
  EXPECT_TRUE(Read.SyncSec.Selection.Empty());
  EXPECT_EQ(Read.FilterMode, fmExclude);
  EXPECT_EQ(Read.Filter, "*.tmp;*.bak");
  EXPECT_EQ(Read.DriveIdent, "Lw?");
  EXPECT_EQ(Read.DeltaTime, 5);
  EXPECT_TRUE(Read.DstIgnore);
  EXPECT_EQ(Read.UserAccount, "u");
  EXPECT_EQ(Read.UserPwd, "account secret");

  // The file is UTF-16LE, keeps no password in clear and dates in ISO form.
  const std::string Bytes = zvtest::ReadFileBytes(File);
  // Has to end the test on failure, because the next line takes the first two bytes, the byte
  // order mark of UTF-16LE.
  ASSERT_GE(Bytes.size(), 2u);
  EXPECT_EQ(Bytes.substr(0, 2), "\xFF\xFE");
  std::unique_ptr<TUnicodeIniFile> Ini = TUnicodeIniFile::CreateForRead(File);
  EXPECT_EQ(Ini->ReadString("Restore", "Date", ""), "2023-03-15");
  EXPECT_EQ(Ini->ReadString("Restore", "Password", "").find("secret"), std::string::npos);
  // The stored flags are the reverse of the selection: with only ssFiles selected, BakDirs reads
  // true and BakFiles false. Each default passed here is the opposite of the expected value, so a
  // missing key fails the test instead of passing by luck.
  EXPECT_TRUE(Ini->ReadBool("Restore", "BakDirs", false));   // not selected
  EXPECT_FALSE(Ini->ReadBool("Restore", "BakFiles", true));  // selected
}

TEST(RestoreTaskFileTest, ReaderRulesForOldAndOddValues) {
  TempDir Dir;
  const std::string File = Dir / "old.rsj";
  // Written by hand as plain 8-bit text without a byte order mark, unlike the files the program
  // writes. Keys left out on purpose, such as Overwrite, show the reader's defaults.
  zvtest::WriteFileBytes(File,
                         "[Restore]\r\nSourceDir=/bu/arc.zip\r\nDestDir=/t\r\nRestoreMode=2\r\n"
                         "Timespan=0\r\nDate=31.12.2999\r\nMode=99\r\nSendMail=1\r\n"
                         "[Ftp]\r\n");
  TRestoreTask Task;
  std::string Message;
  ASSERT_TRUE(ReadRestoreTaskFile(File, Task, Message));
  EXPECT_EQ(Task.Source, "/bu/arc.zip");  // the old key
  EXPECT_EQ(Task.DestDir, "/t");
  EXPECT_EQ(Task.RestMode, kRestZipFile);
  EXPECT_EQ(Task.DeltaTime, 2);
  // The year 2999 is cut back to today at the latest. floor() drops the time of day, since dates
  // are whole day numbers. The clock is read after the file, so a midnight in between only raises
  // the limit.
  EXPECT_LE(Task.Date, std::floor(FileTimeToLocalDateTimeDef(CurrentFileTime())));
  // Mode=99 falls back to 0 and the read still succeeds; a run of a task file with the same value
  // is refused, as BrokenValuesRefuseTheRunAndNameTheirKey shows.
  EXPECT_EQ(Task.AgeMode, 0);
  EXPECT_EQ(Task.Overwrite, kOverwriteNone);
  EXPECT_EQ(Task.MailMode, mmNone);  // no server to send to
  EXPECT_TRUE(Task.CreationTime);
  EXPECT_EQ(Task.UnCompress, kUnpackGz);

  // A zip mode needs an archive as location; no location, no destination.
  zvtest::WriteFileBytes(File, "[Restore]\r\nSource=\r\nDestDir=/t\r\nRestoreMode=1\r\n");
  // Reads into the same Task, which still holds kRestZipFile and "/t" from the first file. The
  // results below therefore also show that a read leaves no old values behind; the "/t" in this
  // file is dropped because Source is empty.
  ASSERT_TRUE(ReadRestoreTaskFile(File, Task, Message));
  EXPECT_EQ(Task.RestMode, kRestSeparate);
  EXPECT_TRUE(Task.DestDir.empty());

  EXPECT_FALSE(ReadRestoreTaskFile(Dir / "missing.rsj", Task, Message));
  EXPECT_FALSE(Message.empty());
}

TEST(RestoreTaskFileTest, OptionsRoundTripAndTaskOnlyOptionsGoBack) {
  TRestoreTask Task = SampleTask();
  TROptions Options;
  SaveOptions(Task, Options);
  TRestoreTask Back;
  ResetRestoreTask(Back);
  // These three are set so that LoadOptions() has something to undo. CopyPermissions is true in
  // the saved task as well, so the false expected below can only mean that it is neither carried
  // over nor left alone.
  Back.CopyPermissions = true;
  Back.MailMode = mmAlways;
  Back.DefPwd = "x";
  LoadOptions(Options, Back);
  EXPECT_EQ(Back.Source, Task.Source);
  EXPECT_EQ(Back.Overwrite, Task.Overwrite);
  EXPECT_EQ(Back.UnCompress, 3);
  EXPECT_EQ(Back.Filter, Task.Filter);
  EXPECT_FALSE(Back.CopyPermissions);
  EXPECT_EQ(Back.MailMode, mmNone);
  EXPECT_TRUE(Back.DefPwd.empty());
}

TEST(RestoreTaskFileTest, ProgramSettingsPartStartsWithSafeRules) {
  TempDir Dir;
  const std::string File = Dir / "Zembra.ini";
  TRestoreTask Task = SampleTask();
  // SampleTask() already has kOverwriteOlder, the value expected after loading; starting from
  // kOverwriteAll makes the change to the milder rule visible.
  Task.Overwrite = kOverwriteAll;
  TRestoreHistory History{{"/a", "/b"}, {"/c"}};
  {
    std::unique_ptr<TUnicodeIniFile> Ini = TUnicodeIniFile::CreateForRead(File);
    // A stale key in the same section: SaveRestoreSettings() must remove it, not merely add its
    // own keys.
    Ini->WriteInteger("Restore", "LogFile", 3);
    SaveRestoreSettings(*Ini, Task, History);
    ASSERT_TRUE(Ini->UpdateFile());
  }
  std::unique_ptr<TUnicodeIniFile> Ini = TUnicodeIniFile::CreateForRead(File);
  // Opened anew after the writing object is gone, so the checks see what reached the disk and not
  // values held in memory.
  EXPECT_FALSE(Ini->ValueExists("Restore", "LogFile"));
  TRestoreTask Loaded;
  TRestoreHistory LoadedHistory;
  LoadRestoreSettings(*Ini, Loaded, LoadedHistory);
  EXPECT_EQ(Loaded.Source, Task.Source);
  EXPECT_EQ(Loaded.Overwrite, kOverwriteOlder);
  EXPECT_EQ(Loaded.AgeMode, 0);
  EXPECT_FALSE(Loaded.CopyPermissions);
  EXPECT_EQ(LoadedHistory.Sources, History.Sources);
  EXPECT_EQ(LoadedHistory.Dests, History.Dests);
}

}  // namespace

namespace {

// Sets (a value) or removes (no value) keys of section "Restore" as a hand or
// another program might have left them.
void EditRestoreTask(const std::string& File,
                     const std::vector<std::pair<std::string, std::string>>& Set,
                     const std::vector<std::string>& Drop) {
  // Keys that are not named keep what the task file already had. Values are set before keys are
  // dropped, so a key given in both lists ends up missing.
  std::unique_ptr<TUnicodeIniFile> Ini = TUnicodeIniFile::CreateForWrite(File, false);
  for (const auto& [Key, Value] : Set) Ini->WriteString("Restore", Key, Value);
  for (const std::string& Key : Drop) Ini->DeleteKey("Restore", Key);
  ASSERT_TRUE(Ini->UpdateFile());
}

// Values that decide what a restore takes, overwrites or deletes are used as
// written or not at all: the run is refused before it looks at the backup,
// and the log names the key to put right.
TEST(RestoreTaskFileTest, BrokenValuesRefuseTheRunAndNameTheirKey) {
  struct TCase {
    const char* What;
    std::vector<std::pair<std::string, std::string>> Set;
    std::vector<std::string> Drop;
    const char* Named;  // empty: the file has no section [Restore]
  };
  // A value that matters only with a certain mode comes with that mode: TimeCount=-5 with Mode=3,
  // or a missing Date with Mode=1. The last case empties Source and also drops SourceDir, because
  // the reader accepts that old key as the location.
  const TCase Cases[] = {
      {"a regular expression that cannot be compiled",
       {{"Regular", "1"}, {"FilterMode", "1"}, {"Filter", "a(["}}, {}, "key \"Filter\""},
      {"an age mode out of range", {{"Mode", "99"}}, {}, "key \"Mode\""},
      {"a negative count of an age", {{"Mode", "3"}, {"TimeCount", "-5"}}, {}, "key \"TimeCount\""},
      {"before a date without a date", {{"Mode", "1"}}, {"Date"}, "key \"Date\""},
      {"on a date that cannot be read", {{"Mode", "11"}, {"Date", "tomorrow"}}, {}, "key \"Date\""},
      {"an overwrite rule out of range", {{"Overwrite", "5"}}, {}, "key \"Overwrite\""},
      {"a restore mode out of range", {{"RestoreMode", "7"}}, {}, "key \"RestoreMode\""},
      {"a filter mode out of range", {{"FilterMode", "3"}}, {}, "key \"FilterMode\""},
      {"a yes/no option that is no number", {{"SyncMode", "yes"}}, {}, "key \"SyncMode\""},
      {"no backup location", {{"Source", ""}}, {"SourceDir"}, "key \"Source\""},
  };
  TempDir Dir;
  const std::string Location = Dir / "backup";
  // Only the path is made up here, the folder is not created; its existence after a run would
  // prove that the run had begun to restore.
  const std::string Target = Dir / "target";
  std::filesystem::create_directories(Location);
  zvtest::WriteFileBytes(Location + "/a.txt", "a");
  // A task that restores everything from Location into Target.
  const auto WholeRestore = [&](const std::string& Log) {
    TRestoreTask Task;
    ResetRestoreTask(Task);
    Task.Source = Location;
    Task.DestDir = Target;
    Task.Overwrite = kOverwriteAll;
    Task.ProtMode = 2;
    Task.TaskLogName = Log;
    return Task;
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.What);
    const std::string File = Dir / "t.rsj";
    const std::string Log = Dir / "restore.log";
    // The log of the previous case must go, or its text could satisfy the checks of this one.
    std::filesystem::remove(Log);
    TRestoreTask Task = WholeRestore(Log);
    std::string Message;
    ASSERT_TRUE(WriteRestoreTaskFile(File, Task, Message)) << Message;
    // Patched as text after writing, since values such as "yes" or "tomorrow" cannot be put into
    // the typed fields of a TRestoreTask.
    EditRestoreTask(File, Case.Set, Case.Drop);
    THeadlessRunHost Host;
    TRunResult Result;
    StartRestore(File, 0, iaQuiet, Host, Result);
    const std::string Text = zvtest::ReadFileBytes(Log);
    EXPECT_EQ(Result.ExitCode.Code, kExitInvalidTask) << Text;
    EXPECT_FALSE(std::filesystem::exists(Target)) << Text;
    EXPECT_NE(Text.find(std::string("Section [Restore], ") + Case.Named), std::string::npos)
        << Text;
    EXPECT_NE(Text.find("Invalid task configuration"), std::string::npos) << Text;
  }
  // A task the restore window starts was never read from a file: a filter
  // it cannot apply is refused all the same, and nothing is restored.
  TRestoreTask Task = WholeRestore(Dir / "window.log");
  Task.FilterRegular = true;
  Task.FilterMode = fmExclude;
  Task.Filter = "(";
  THeadlessRunHost Host;
  TRunResult Result;
  // Given the task itself and an empty file name, so the check of the filter has to happen in the
  // run and not only while a file is read. "(" is a group that is never closed.
  RunRestoreTask(Task, "", {}, 0, iaQuiet, Host, Result);
  const std::string Text = zvtest::ReadFileBytes(Dir / "window.log");
  EXPECT_EQ(Result.ExitCode.Code, kExitInvalidTask) << Text;
  EXPECT_FALSE(std::filesystem::exists(Target)) << Text;
  EXPECT_NE(Text.find("Section [Restore], key \"Filter\""), std::string::npos) << Text;
}

// Values whose reading the file format gives read so, and the run goes on:
// a tolerance below 1 second is 2 seconds and a wide one stays as wide; a
// missing count of an age is 0 (older or newer than today's start).
TEST(RestoreTaskFileTest, ValuesTheFormatDefinesReadAsItSays) {
  struct TCase {
    std::vector<std::pair<std::string, std::string>> Set;
    std::vector<std::string> Drop;
    int DeltaTime, AgeMode, TimeCount;
  };
  const TCase Cases[] = {
      {{{"Timespan", "0"}}, {}, 2, 0, 0},
      {{{"Timespan", "-5"}}, {}, 2, 0, 0},
      {{{"Timespan", "86400"}}, {}, 86400, 0, 0},
      {{{"Mode", "3"}}, {"TimeCount"}, 2, 3, 0},
      {{{"Mode", "10"}, {"TimeCount", "0"}}, {}, 2, 10, 0},
  };
  TempDir Dir;
  const std::string File = Dir / "t.rsj";
  for (const TCase& Case : Cases) {
    // Uses the first pair of Set, so every case needs at least one.
    SCOPED_TRACE(Case.Set.front().first + "=" + Case.Set.front().second);
    TRestoreTask Task;
    ResetRestoreTask(Task);
    Task.Source = Dir / "backup";
    Task.DestDir = Dir / "target";
    std::string Message;
    ASSERT_TRUE(WriteRestoreTaskFile(File, Task, Message)) << Message;
    EditRestoreTask(File, Case.Set, Case.Drop);
    std::vector<TTaskFileFinding> Findings;
    ASSERT_TRUE(ReadRestoreTaskFile(File, Task, Message, &Findings)) << Message;
    // A true return alone would not do, as the reader can succeed with a value it replaced. The
    // message is evaluated only when the check fails, so front() is not called on an empty list.
    EXPECT_TRUE(Findings.empty()) << Findings.front().Message;
    EXPECT_EQ(Task.DeltaTime, Case.DeltaTime);
    EXPECT_EQ(Task.AgeMode, Case.AgeMode);
    EXPECT_EQ(Task.TimeCount, Case.TimeCount);
  }
  // Run: older than 0 days takes the files written before today.
  std::filesystem::create_directories(Dir / "backup");
  zvtest::WriteFileBytes(Dir / "backup/old.txt", "old");
  zvtest::WriteFileBytes(Dir / "backup/new.txt", "new");
  // 72 hours back lies before today's start at whatever hour the test runs, while new.txt keeps
  // the time of its writing. With Mode=3 and no TimeCount the limit is today's start, so only
  // old.txt is taken.
  std::filesystem::last_write_time(
      Dir / "backup/old.txt",
      std::filesystem::file_time_type::clock::now() - std::chrono::hours(24 * 3));
  TRestoreTask Task;
  ResetRestoreTask(Task);
  Task.Source = Dir / "backup";
  Task.DestDir = Dir / "target";
  Task.ProtMode = 2;
  Task.TaskLogName = Dir / "restore.log";
  std::string Message;
  ASSERT_TRUE(WriteRestoreTaskFile(File, Task, Message)) << Message;
  EditRestoreTask(File, {{"Mode", "3"}}, {"TimeCount"});
  THeadlessRunHost Host;
  TRunResult Result;
  StartRestore(File, 0, iaQuiet, Host, Result);
  const std::string Text = zvtest::ReadFileBytes(Dir / "restore.log");
  EXPECT_EQ(Result.ExitCode.Code, 0) << Text;
  EXPECT_TRUE(std::filesystem::exists(Dir / "target/old.txt")) << Text;
  EXPECT_FALSE(std::filesystem::exists(Dir / "target/new.txt")) << Text;
}

// A file that is no restore task runs nothing.
TEST(RestoreTaskFileTest, AFileWithoutRestoreSectionIsAnInvalidTask) {
  TempDir Dir;
  const std::string File = Dir / "t.rsj";
  // An empty file, bytes that form no section, and a well-formed file with a different section.
  for (const std::string& Bytes :
       {std::string(), std::string("\x01garbage\xff\xfe", 10), std::string("[Cleanup]\nMode=0\n")}) {
    zvtest::WriteFileBytes(File, Bytes);
    THeadlessRunHost Host;
    TRunResult Result;
    StartRestore(File, 0, iaQuiet, Host, Result);
    EXPECT_EQ(Result.ExitCode.Code, kExitInvalidTask) << Bytes;
    // Looked up in the result because these files give no log name.
    EXPECT_NE(Result.FailureText.find("Invalid task configuration"), std::string::npos)
        << Result.FailureText;
  }
  // Garbage with a NUL cannot even be read whole: refused as it is read.
  zvtest::WriteFileBytes(File, std::string("\x00\x01garbage\xff\xfe", 11));
  THeadlessRunHost Host;
  TRunResult Result;
  StartRestore(File, 0, iaQuiet, Host, Result);
  EXPECT_EQ(Result.ExitCode.Code, kExitInvalidTask);
}

}  // namespace
