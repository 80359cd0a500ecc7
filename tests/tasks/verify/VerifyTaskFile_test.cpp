#include "tasks/verify/VerifyTaskFile.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <utility>
#include <vector>

#include "core/IniFileUtils.h"
#include "core/PathUtils.h"
#include "core/VolumePaths.h"
#include "core/ZvSettings.h"
#include "support/TestSupport.h"
#include "tasks/backup/BackupTaskFile.h"
#include "tasks/backup/TaskCommands.h"
#include "tasks/verify/NewVerifyTask.h"
#include "tasks/common/TaskFileCommon.h"
#include "tasks/backup/run/RunHost.h"
#include "tasks/backup/run/end/RunResult.h"
#include "tasks/verify/VerifyRun.h"

namespace {

TEST(VerifyTaskFileTest, SettingsSurviveAWriteAndPasswordsAreStoredEnciphered) {
  zvtest::TempDir Dir;
  TVerifyTask Task;
  ResetVerifyTask(Task);
  Task.VerifyMode = kVerifyZipDirs;
  Task.Source = "/backup/Drvroot/home/arc.zip";
  Task.ZipBase = "/backup";
  Task.DestDir = "/home/me";
  Task.Origin = false;
  Task.AgeMode = 5;
  Task.TimeCount = 2;
  Task.UnCompress = false;
  Task.NoDecrypt = true;
  Task.DefPwd = "fixed-secret-1";
  Task.FilterMode = fmExclude;
  Task.Filter = "*.tmp";
  Task.DriveIdent = "Lw?";
  Task.UserAccount = "me";
  Task.UserPwd = "account-secret-2";
  Task.BakSec.DirPrefix = "Bak_";
  const std::string File = Dir / "t.vfj";
  std::string Message;
  ASSERT_TRUE(WriteVerifyTaskFile(File, Task, Message)) << Message;
  const std::string Bytes = zvtest::ReadFileBytes(File);
  EXPECT_EQ(Bytes.find("secret"), std::string::npos);

  TVerifyTask Back;
  ASSERT_TRUE(ReadVerifyTaskFile(File, Back, Message));
  EXPECT_EQ(Back.VerifyMode, kVerifyZipDirs);
  EXPECT_EQ(Back.Source, Task.Source);
  EXPECT_EQ(Back.ZipBase, "/backup");
  EXPECT_EQ(Back.DestDir, "/home/me");
  EXPECT_FALSE(Back.Origin);
  EXPECT_EQ(Back.AgeMode, 5);
  EXPECT_EQ(Back.TimeCount, 2);
  EXPECT_FALSE(Back.UnCompress);
  EXPECT_TRUE(Back.NoDecrypt);
  EXPECT_EQ(Back.DefPwd, "fixed-secret-1");
  EXPECT_EQ(Back.FilterMode, fmExclude);
  EXPECT_EQ(Back.Filter, "*.tmp");
  EXPECT_EQ(Back.DriveIdent, "Lw?");
  EXPECT_EQ(Back.UserPwd, "account-secret-2");
  EXPECT_EQ(Back.BakSec.DirPrefix, "Bak_");
}

TEST(VerifyTaskFileTest, ReadingRules) {
  zvtest::TempDir Dir;
  const std::string File = Dir / "t.vfj";
  TVerifyTask Task;
  ResetVerifyTask(Task);
  std::string Message;
  // A zip mode whose location is a folder is separate files.
  Task.VerifyMode = kVerifyZipFile;
  Task.Source = "/backup/folder";
  // Mail without server and recipients is no mail.
  Task.MailMode = mmAlways;
  ASSERT_TRUE(WriteVerifyTaskFile(File, Task, Message)) << Message;
  TVerifyTask Back;
  ASSERT_TRUE(ReadVerifyTaskFile(File, Back, Message));
  EXPECT_EQ(Back.VerifyMode, kVerifySeparate);
  EXPECT_EQ(Back.MailMode, mmNone);
  // No fixed password: no key; the account password key is always there.
  auto Ini = TUnicodeIniFile::CreateForRead(File);
  EXPECT_FALSE(Ini->ValueExists("Verify", "Password"));
  EXPECT_TRUE(Ini->ValueExists("User", "Password"));
  EXPECT_FALSE(ReadVerifyTaskFile(Dir / "missing.vfj", Back, Message));
}

// The program settings part: written in its own order with the lists of
// locations and comparison folders; read back as a new program run starts
// the dialog (age "All", the program's drive template, source folders).
TEST(VerifyTaskFileTest, ProgramSettingsPartStartsWithAllFilesAndTheProgramTemplate) {
  zvtest::TempDir Dir;
  const std::string File = Dir / "Zembra.ini";
  TVerifyTask Task;
  ResetVerifyTask(Task);
  Task.Source = "/backup/arc.zip";
  Task.DestDir = "/home/me";
  Task.Origin = false;
  Task.ZipBase = "/backup";
  Task.AgeMode = 5;
  Task.TimeCount = 2;
  Task.VerifyMode = kVerifyZipFile;
  Task.UnCompress = false;
  Task.DriveIdent = "Lw?";
  Task.ProtMode = 3;
  TVerifyHistory History{{"/older"}, {"/home/me", "/srv"}};
  {
    std::unique_ptr<TUnicodeIniFile> Ini = TUnicodeIniFile::CreateForRead(File);
    Ini->WriteInteger("Verify", "LogFile", 3);
    Ini->WriteString("Verify", "DirPrefix", "old");
    SaveVerifySettings(*Ini, Task, History);
    ASSERT_TRUE(Ini->UpdateFile());
  }
  std::unique_ptr<TUnicodeIniFile> Ini = TUnicodeIniFile::CreateForRead(File);
  std::vector<std::string> Keys;
  Ini->ReadSection("Verify", Keys);
  const std::vector<std::string> Order = {"Source",     "DestDir",    "Mode",      "TimeCount",
                                          "Date",       "VerifyMode", "UnCompress", "NoDecrypt",
                                          "BakPrefix",  "BakSuffix",  "SyncPrefix", "SyncSuffix",
                                          "DriveId"};
  EXPECT_EQ(Keys, Order);
  EXPECT_EQ(Ini->ReadInteger("Verify", "Mode", 0), 5);

  TVerifyTask Loaded;
  TVerifyHistory LoadedHistory;
  LoadVerifySettings(*Ini, Loaded, LoadedHistory);
  EXPECT_EQ(Loaded.Source, Task.Source);
  EXPECT_EQ(Loaded.DestDir, Task.DestDir);
  EXPECT_EQ(Loaded.VerifyMode, kVerifyZipFile);
  EXPECT_EQ(Loaded.AgeMode, 0);
  EXPECT_EQ(Loaded.TimeCount, 2);
  EXPECT_FALSE(Loaded.UnCompress);
  EXPECT_TRUE(Loaded.Origin);
  EXPECT_TRUE(Loaded.ZipBase.empty());
  EXPECT_EQ(Loaded.ProtMode, 0);
  EXPECT_EQ(Loaded.DriveIdent, DefaultTaskDriveIdent());
  // The stored location heads its list.
  EXPECT_EQ(LoadedHistory.Sources, (std::vector<std::string>{"/backup/arc.zip", "/older"}));
  EXPECT_EQ(LoadedHistory.Dests, History.Dests);

  // A zip mode with a location that is no archive starts as separate files.
  Ini->WriteString("Verify", "Source", "/backup");
  LoadVerifySettings(*Ini, Loaded, LoadedHistory);
  EXPECT_EQ(Loaded.VerifyMode, kVerifySeparate);
}

TEST(NewVerifyTaskTest, LocationAndComparisonFollowTheBackupMethod) {
  zvtest::TempDir Dir;
  const std::string Source = Dir / "docs";
  const std::string Dest = Dir / "bu";
  struct TCase {
    int DestMode;
    std::string ZipName;
    std::string Location;  // {Dest} and {M} (the method's folder of Source) filled in
    int Mode;
    std::string Compare;  // empty: the source folders
    bool ZipBase;
  } const Cases[] = {
      {0, "arc", "{Dest}", kVerifySeparate, "", false},
      {1, "arc", "{M1}", kVerifySeparate, Source, false},
      {2, "arc", "{Dest}", kVerifySeparate, Source, false},
      {3, "arc", "{Dest}", kVerifySeparate, Dir.path(), false},
      {4, "ZV-Zip-%date%", "{Dest}/ZV-Zip-*.zip", kVerifyZipFile, "{Drive}", false},
      {5, "ZV-Zip-%date%", "{Dest}/docs-Zip-*.zip", kVerifyZipFile, Source, false},
      {6, "arc", "{M6}/arc.zip", kVerifyZipDirs, "", true},
      {7, "arc", "{M7}/arc.zip", kVerifyZipDirs, Source, true},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.DestMode);
    TBackupTaskData Backup;
    ResetTaskSettings(Backup);
    Backup.Destination = Dest;
    Backup.DestMode = Case.DestMode;
    Backup.ZipName = Case.ZipName;
    Backup.DriveId = "Drv?";
    Backup.Compress = Case.DestMode == 2;
    TExtensionList Entry(TTimePeriod(), sdmNormal);
    Entry.VPath = Source;
    Entry.SPath = Source;
    Backup.Dirs.push_back(Entry);
    const std::string File = Dir / "b.buj";
    TTaskFileResult Written;
    ASSERT_TRUE(WriteTaskFile(File, Backup, TTaskWriteOptions(), Written));

    TVerifyTask Task;
    ASSERT_TRUE(VerifyNew(File, Task));
    auto Fill = [](std::string Text, const std::string& Key, const std::string& Value) {
      const size_t At = Text.find(Key);
      return At == std::string::npos ? Text : Text.replace(At, Key.size(), Value);
    };
    std::string Expected = Fill(Case.Location, "{Dest}", Dest);
    Expected = Fill(Expected, "{M1}",
                    RemovePathDelimiter(MakeDestinationPath(1, "Drv?", Dest + "/", Source)));
    Expected = Fill(Expected, "{M6}",
                    RemovePathDelimiter(MakeDestinationPath(6, "Drv?", Dest + "/", Source)));
    Expected = Fill(Expected, "{M7}",
                    RemovePathDelimiter(MakeDestinationPath(7, "Drv?", Dest + "/", Source)));
    EXPECT_EQ(Task.Source, Expected);
    EXPECT_EQ(Task.VerifyMode, Case.Mode);
    EXPECT_EQ(Task.BuJobName, File);
    EXPECT_EQ(Task.Origin, Case.Compare.empty());
    const std::string Compare =
        Case.Compare == "{Drive}" ? AddPathDelimiter(ExtractFileDrive(Source)) : Case.Compare;
    EXPECT_EQ(Task.DestDir, RemovePathDelimiter(Compare));
    EXPECT_EQ(Task.ZipBase, Case.ZipBase ? Dest : std::string());
    EXPECT_EQ(Task.UnCompress, Case.DestMode == 2);
  }
  const std::string Docs = UserDocDir;
  UserDocDir = Dir / "Documents";
  TVerifyTask Task;
  EXPECT_FALSE(VerifyNew(Dir / "missing.buj", Task));
  EXPECT_FALSE(Task.Origin);
  EXPECT_EQ(Task.DestDir, UserDocDir);
  UserDocDir = Docs;
}

}  // namespace

namespace {

// Values that decide what a verify compares are used as written or not at
// all: an expression that cannot be compiled no longer ends the program, and
// the log names the key to put right.
TEST(VerifyTaskFileTest, BrokenValuesRefuseTheRunAndNameTheirKey) {
  struct TCase {
    const char* What;
    std::vector<std::pair<std::string, std::string>> Set;
    std::vector<std::string> Drop;
    const char* Named;
  };
  const TCase Cases[] = {
      {"a regular expression that cannot be compiled",
       {{"Regular", "1"}, {"FilterMode", "2"}, {"Filter", "+x"}}, {}, "key \"Filter\""},
      {"an age mode out of range", {{"Mode", "12"}}, {}, "key \"Mode\""},
      {"a count of an age out of range", {{"Mode", "4"}, {"TimeCount", "-1"}}, {},
       "key \"TimeCount\""},
      {"since a date without a date", {{"Mode", "2"}}, {"Date"}, "key \"Date\""},
      {"a verify mode out of range", {{"VerifyMode", "3"}}, {}, "key \"VerifyMode\""},
      {"a yes/no option that is no number", {{"UnCompress", "maybe"}}, {}, "key \"UnCompress\""},
      {"no section at all", {}, {}, "no section [Verify]"},
  };
  zvtest::TempDir Dir;
  const std::string Location = Dir / "backup";
  const std::string Reference = Dir / "reference";
  std::filesystem::create_directories(Location);
  std::filesystem::create_directories(Reference);
  zvtest::WriteFileBytes(Location + "/a.txt", "a");
  zvtest::WriteFileBytes(Reference + "/a.txt", "a");
  // A task that compares the backup at Location with Reference.
  const auto Comparing = [&](const std::string& Log) {
    TVerifyTask Task;
    ResetVerifyTask(Task);
    Task.Source = Location;
    Task.DestDir = Reference;
    Task.Origin = false;
    Task.ProtMode = 2;
    Task.TaskLogName = Log;
    return Task;
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.What);
    const std::string File = Dir / "t.vfj";
    const std::string Log = Dir / "verify.log";
    std::filesystem::remove(Log);
    TVerifyTask Task = Comparing(Log);
    std::string Message;
    ASSERT_TRUE(WriteVerifyTaskFile(File, Task, Message)) << Message;
    {
      std::unique_ptr<TUnicodeIniFile> Ini = TUnicodeIniFile::CreateForWrite(File, false);
      for (const auto& [Key, Value] : Case.Set) Ini->WriteString("Verify", Key, Value);
      for (const std::string& Key : Case.Drop) Ini->DeleteKey("Verify", Key);
      // Without its section the file still names the log to write.
      if (Case.Set.empty()) {
        Ini->EraseSection("Verify");
        Ini->WriteString("Other", "LogName", Log);
      }
      ASSERT_TRUE(Ini->UpdateFile());
    }
    THeadlessRunHost Host;
    TRunResult Result;
    StartVerify(File, 0, iaQuiet, Host, Result);
    EXPECT_EQ(Result.ExitCode.Code, kExitInvalidTask) << Result.FailureText;
    const std::string Text = zvtest::ReadFileBytes(Log);
    if (!Case.Set.empty()) {
      EXPECT_NE(Text.find(std::string("Section [Verify], ") + Case.Named), std::string::npos)
          << Text;
      EXPECT_NE(Text.find("Invalid task configuration"), std::string::npos) << Text;
    }
    EXPECT_NE(Result.FailureText.find("Invalid task configuration"), std::string::npos)
        << Result.FailureText;
    // Nothing was compared.
    EXPECT_EQ(Text.find("Verified:"), std::string::npos) << Text;
  }
  // A task the verify window starts was never read from a file: a filter
  // it cannot apply is refused all the same.
  TVerifyTask Task = Comparing(Dir / "window.log");
  Task.FilterRegular = true;
  Task.FilterMode = fmInclude;
  Task.Filter = "(";
  THeadlessRunHost Host;
  TRunResult Result;
  RunVerifyTask(Task, "", {}, 0, iaQuiet, Host, Result);
  const std::string Text = zvtest::ReadFileBytes(Dir / "window.log");
  EXPECT_EQ(Result.ExitCode.Code, kExitInvalidTask) << Text;
  EXPECT_NE(Text.find("Section [Verify], key \"Filter\""), std::string::npos) << Text;
  EXPECT_EQ(Text.find("Verified:"), std::string::npos) << Text;
}

}  // namespace
