// A task file whose values a run cannot honour, run by the program as a
// timer or a script starts it: every kind of task refuses with exit code 6
// and a log line naming the key, and nothing is written or deleted.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "HeadlessZembra.h"
#include "core/IniFileUtils.h"
#include "core/TextCodec.h"
#include "support/SmtpTestServer.h"
#include "support/TestSupport.h"
#include "tasks/backup/BackupTaskFile.h"
#include "tasks/backup/TaskCommands.h"
#include "tasks/cleanup/CleanupTaskFile.h"
#include "tasks/restore/RestoreTaskFile.h"
#include "tasks/verify/VerifyTaskFile.h"
#include "transfer/MailData.h"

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
    return zvtest::Run(
        zvapptest::ZembraCommand(Dir.path(), ZV_BIN_DIR "/zembra", Dir / "home/zv.ini") + " " +
        Args + " 2>&1");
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
      {"restore", zvapptest::WriteRestoreTask(Dir.path(), Dir / "dest/docs"), "-restore ",
       "Restore", "restore"},
      {"verify", zvapptest::WriteVerifyTask(Dir.path(), Dir / "dest/docs"), "-verify ", "Verify",
       "verify"},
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
      // A backup selects all files then (below).
      {"a date that does not read",
       "Date",
       {{},
        BadAgeDate,
        BadAgeDate,
        {{"Mode", "5"}, {"TimeCount", "1"}, {"Date", "someday"}}}},
  };
  for (const TValue& Value : Values) {
    for (size_t K = 0; K < std::size(Kinds); ++K) {
      const TKind& Kind = Kinds[K];
      if (Value.Keys[K].empty()) continue;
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

// Values whose reading the file format gives are no refusals: a backup's
// time selection above 7 is "All", and so is one whose date does not read;
// a time of day a locale wrote with dots is a time; a date an older version
// wrote in a day-first locale reads from a timer without any locale; a
// restore's tolerance below 1 is 2 seconds and its missing age count 0.
// Each runs to its end.
TEST_F(RefusedTaskValues, ValuesTheFormatDefinesRunWithoutALocale) {
  fs::create_directories(Dir / "docs");
  WriteFileBytes(Dir / "docs/a.txt", "alpha\n");
  fs::last_write_time(Dir / "docs/a.txt",
                      fs::file_time_type::clock::now() - std::chrono::hours(24 * 3));
  const std::string Backup = BackupTask();
  struct TRow {
    const char* Name;
    std::string File;
    const char* Switch;
    const char* Section;
    TKeys Keys;
  };
  const std::string Restore = zvapptest::WriteRestoreTask(Dir.path(), Dir / "dest/docs");
  const TRow Rows[] = {
      {"time selection above 7", Backup, "", "Dir000", {{"TimeMode", "12"}}},
      // Today's files only: the backups below copy the file again.
      {"a time of day written with dots", Backup, "", "Dir000", {{"TimeMode", "4"}, {"DayTime", "08.00"}}},
      {"a date that does not read", Backup, "", "Dir000", {{"TimeMode", "1"}, {"DateFrom", "someday"}}},
      {"a day-first date", Backup, "", "Dir000", {{"TimeMode", "1"}, {"DateFrom", "31.12.2020"}}},
      {"a tolerance below 1", Restore, "-restore ", "Restore", {{"Timespan", "-1"}}},
      {"an age count of 0", Restore, "-restore ", "Restore", {{"Mode", "3"}, {"TimeCount", "0"}}},
  };
  for (const TRow& Row : Rows) {
    SCOPED_TRACE(Row.Name);
    const std::string Before = ReadFileBytes(Row.File);
    Edit(Row.File, Row.Section, Row.Keys);
    // As a timer or cron starts it: no locale at all.
    const auto R = zvtest::Run(
        "env -u LANG -u LANGUAGE -u LC_ALL -u LC_TIME " +
        zvapptest::ZembraCommand(Dir.path(), ZV_BIN_DIR "/zembra", Dir / "home/zv.ini") +
        " -force -prompt:quiet " + Row.Switch + ShellQuote(Row.File) + " 2>&1");
    EXPECT_EQ(R.exitCode, 0) << R.out;
    EXPECT_EQ(R.out.find("Invalid task configuration"), std::string::npos) << R.out;
    WriteFileBytes(Row.File, Before);
  }
  EXPECT_EQ(ReadFileBytes(Dir / "back/a.txt"), "alpha\n");
}

// A task file that cannot be read whole (a NUL in a UTF-8 file, UTF-16 cut
// off) is no shorter task whose later keys take their defaults: every kind
// refuses it with exit code 6 and touches nothing.
TEST_F(RefusedTaskValues, ATaskFileThatCannotBeReadWholeIsRefusedByEveryKind) {
  fs::create_directories(Dir / "docs");
  WriteFileBytes(Dir / "docs/a.txt", "alpha\n");
  const std::string Backup = BackupTask();
  const auto First = Zembra("-force -prompt:quiet " + ShellQuote(Backup));
  ASSERT_EQ(First.exitCode, 0) << First.out;
  const auto Backed = Contents(Dir / "dest/docs");
  struct TKind {
    const char* Name;
    std::string File;
    const char* Switch;
    const char* Section;
  } const Kinds[] = {
      {"backup", Backup, "", "Dir000"},
      {"restore", zvapptest::WriteRestoreTask(Dir.path(), Dir / "dest/docs"), "-restore ",
       "Restore"},
      {"verify", zvapptest::WriteVerifyTask(Dir.path(), Dir / "dest/docs"), "-verify ", "Verify"},
      {"cleanup", CleanupTask(), "-clean ", "Cleanup"},
  };
  for (const TKind& Kind : Kinds) {
    const std::string Written = ReadFileBytes(Kind.File);
    ASSERT_EQ(Written.rfind("\xFF\xFE", 0), 0u) << Kind.Name;
    // The same text in UTF-8, a NUL before the section that says what to do.
    std::string Text = Utf16LEToUtf8(std::string_view(Written).substr(2));
    const size_t At = Text.find("[" + std::string(Kind.Section) + "]");
    ASSERT_NE(At, std::string::npos) << Kind.Name;
    Text.insert(At, 1, '\0');
    const std::pair<const char*, std::string> Damages[] = {
        {"a NUL in UTF-8", Text},
        {"UTF-16 cut off", Written.substr(0, Written.size() - 1)},
    };
    for (const auto& [What, Bytes] : Damages) {
      SCOPED_TRACE(std::string(Kind.Name) + ": " + What);
      WriteFileBytes(Kind.File, Bytes);
      const auto R = Zembra(std::string(Kind.Switch) + "-force -prompt:quiet " + ShellQuote(Kind.File));
      EXPECT_EQ(R.exitCode, 6) << R.out;
      // Said on the terminal, or in the program's own log for a task whose
      // log is not known.
      std::string Said = R.out;
      for (const auto& Item : fs::recursive_directory_iterator(Dir.path()))
        if (Item.path().extension() == ".log") Said += ReadFileBytes(Item.path());
      EXPECT_NE(Said.find("cannot be read whole"), std::string::npos) << Said;
      EXPECT_EQ(ReadFileBytes(Kind.File), Bytes);
      EXPECT_EQ(Contents(Dir / "dest/docs"), Backed);
      EXPECT_FALSE(fs::exists(Dir / "back"));
    }
    WriteFileBytes(Kind.File, Written);
  }
}

// A task that works on a server: the keys of [Ftp] that decide which server
// and folder take the files, how names are written there, how times compare
// and whether the connection is encrypted refuse the task when they do not
// read; those that only tune the connection keep their defaults.
TEST_F(RefusedTaskValues, ServerValuesThatDoNotReadAreFindingsOfEveryKind) {
  struct TCase {
    const char* Keys;  // of section [Ftp]
    const char* Key;   // of the finding; nullptr for none
  };
  const TCase Cases[] = {
      {"Port=ftp\n", "Port"},
      {"Port=0\n", "Port"},
      {"Port=70000\n", "Port"},
      {"Port=2121\n", nullptr},
      {"UseFTPS=tls\n", "UseFTPS"},
      {"UseFTPS=4\n", "UseFTPS"},
      {"UseFTPS=3\n", nullptr},
      {"ChangeNames=lower\n", "ChangeNames"},
      {"ChangeNames=3\n", "ChangeNames"},
      {"ChangeNames=0\n", nullptr},
      {"ForceUtf8=yes\n", "ForceUtf8"},
      {"UseOpts=on\n", "UseOpts"},
      {"UseHost=x\n", "UseHost"},
      {"Quotes=always\n", "Quotes"},
      {"TimeOffset=east\n", "TimeOffset"},
      {"TimeOffset=100060\n", nullptr},
      {"Passive=maybe\nRetry=x\nTimeout=long\nKeepAlive=x\nUseExtensions=x\n", nullptr},
  };
  using TRead = std::function<std::vector<TTaskFileFinding>(const std::string&)>;
  const struct {
    const char* Name;
    const char* Head;  // the task's own section, working on a server
    TRead Read;
  } Kinds[] = {
      {"backup", "[Global]\nFtpBackup=1\nDestination=/\n",
       [](const std::string& File) {
         TBackupTaskData Task;
         TTaskReadOptions Options;
         Options.CheckSources = false;
         TTaskFileResult Result;
         EXPECT_TRUE(ReadTaskFile(File, Task, Options, Result)) << Result.ErrorText;
         return Result.Findings;
       }},
      {"restore", "[Restore]\nFtpBackup=1\nDestDir=/tmp\n",
       [](const std::string& File) {
         TRestoreTask Task;
         std::string Message;
         std::vector<TTaskFileFinding> Findings;
         EXPECT_TRUE(ReadRestoreTaskFile(File, Task, Message, &Findings)) << Message;
         return Findings;
       }},
      {"verify", "[Verify]\nFtpBackup=1\nDestDir=/tmp\n",
       [](const std::string& File) {
         TVerifyTask Task;
         std::string Message;
         std::vector<TTaskFileFinding> Findings;
         EXPECT_TRUE(ReadVerifyTaskFile(File, Task, Message, &Findings)) << Message;
         return Findings;
       }},
      {"cleanup", "[Cleanup]\nFtpBackup=1\n",
       [](const std::string& File) {
         TCleanupTask Task;
         std::string Message;
         std::vector<TTaskFileFinding> Findings;
         EXPECT_TRUE(ReadCleanupTaskFile(File, Task, Message, &Findings)) << Message;
         return Findings;
       }},
  };
  const std::string File = Dir / "server.task";
  for (const auto& Kind : Kinds) {
    for (const TCase& Case : Cases) {
      SCOPED_TRACE(std::string(Kind.Name) + ": " + Case.Keys);
      WriteFileBytes(File, std::string(Kind.Head) + "[Ftp]\nHost=127.0.0.1\n" + Case.Keys);
      const std::vector<TTaskFileFinding> Findings = Kind.Read(File);
      if (Case.Key == nullptr) {
        EXPECT_TRUE(Findings.empty()) << Findings.front().Message;
        continue;
      }
      ASSERT_EQ(Findings.size(), 1u);
      EXPECT_EQ(Findings[0].Section, "Ftp");
      EXPECT_EQ(Findings[0].Key, Case.Key);
      EXPECT_NE(Findings[0].Message.find(std::string("[Ftp], key \"") + Case.Key + "\""),
                std::string::npos)
          << Findings[0].Message;
    }
    // A task that does not work on a server does not use the section.
    std::string Local = Kind.Head;
    Local.replace(Local.find("FtpBackup=1"), 11, "FtpBackup=0");
    WriteFileBytes(File, Local + "Directory=/tmp\nSource=/tmp\n[Ftp]\nUseFTPS=tls\n");
    const std::vector<TTaskFileFinding> Findings = Kind.Read(File);
    for (const TTaskFileFinding& Finding : Findings) EXPECT_NE(Finding.Section, "Ftp") << Kind.Name;
  }
}

// A task that sends a report mail: the keys of [Mail] that decide where the
// mail goes, whether its connection is encrypted and what it carries refuse
// every kind of task when they do not read, and the refusal itself sends no
// mail over settings read wrongly (a plain-text server notes any contact).
TEST_F(RefusedTaskValues, MailValuesThatDoNotReadRefuseEveryKindThatSendsMail) {
  zvtest::SmtpServerOptions Options;
  Options.Tls = zvtest::SmtpTls::Plain;
  zvtest::SmtpTestServer Server(Options);
  if (!Server.Ok()) GTEST_SKIP() << Server.Error();
  fs::create_directories(Dir / "docs");
  WriteFileBytes(Dir / "docs/a.txt", "alpha\n");
  const std::string Backup = BackupTask();
  const struct {
    const char* Name;
    std::string File;
    const char* Switch;
    const char* Section;  // holding "SendMail"
    const char* Log;
  } Kinds[] = {
      {"backup", Backup, "", "Global", "backup"},
      {"restore", zvapptest::WriteRestoreTask(Dir.path(), Dir / "dest/docs"), "-restore ",
       "Restore", "restore"},
      {"verify", zvapptest::WriteVerifyTask(Dir.path(), Dir / "dest/docs"), "-verify ", "Verify",
       "verify"},
      {"cleanup", CleanupTask(), "-clean ", "Cleanup", "cleanup"},
  };
  // Mail after every run, to the test server, in plain text.
  for (const auto& Kind : Kinds) {
    std::unique_ptr<TUnicodeIniFile> Ini = TUnicodeIniFile::CreateForWrite(Kind.File, false);
    TMailData Mail;
    Mail.SMTP = "127.0.0.1";
    Mail.Port = Server.Port();
    Mail.Sender = "zembra@example.org";
    Mail.Recipients = "admin@example.org";
    Mail.LogMode = mmAlways;
    ASSERT_TRUE(WriteMailData(*Ini, "Mail", Mail));
    Ini->WriteInteger(Kind.Section, "SendMail", mmAlways);
    ASSERT_TRUE(Ini->UpdateFile());
  }
  const auto First = Zembra("-force -prompt:quiet " + ShellQuote(Backup));
  ASSERT_EQ(First.exitCode, 0) << First.out;
  ASSERT_EQ(Server.MessageCount(), 1) << First.out << Server.Log();
  const auto Backed = Contents(Dir / "dest/docs");
  ASSERT_EQ(Backed.size(), 1u);

  const struct {
    TKeys Keys;
    std::string Key;  // the log names it
  } Rows[] = {
      {{{"UseTLS", "tls"}}, "UseTLS"},
      {{{"UseTLS", "4"}}, "UseTLS"},
      {{{"UseTLS", "-1"}}, "UseTLS"},
      {{{"AttachLog", "always"}}, "AttachLog"},
      {{{"AttachLog", "3"}}, "AttachLog"},
      {{{"AsZip", "encrypted"}}, "AsZip"},
      {{{"AsZip", "3"}}, "AsZip"},
      // The stored password is empty: the log would travel unencrypted.
      {{{"AsZip", "2"}}, "Encrypt"},
      {{{"SendLog", "yes"}}, "SendLog"},
      {{{"Port", "smtp"}}, "Port"},
  };
  for (const auto& [Row, Key] : Rows) {
    for (const auto& Kind : Kinds) {
      SCOPED_TRACE(std::string(Kind.Name) + ": " + Row.front().first + "=" + Row.front().second);
      const std::string Before = ReadFileBytes(Kind.File);
      const std::string Contacts = Server.Commands();
      Edit(Kind.File, "Mail", Row);
      fs::remove(Dir / (std::string(Kind.Log) + ".log"));
      const auto R = Zembra(std::string(Kind.Switch) + "-force -prompt:quiet " + ShellQuote(Kind.File));
      const std::string Said = R.out + ReadFileBytes(Dir / (std::string(Kind.Log) + ".log"));
      EXPECT_EQ(R.exitCode, 6) << Said;
      EXPECT_NE(Said.find("[Mail], key \"" + Key + "\""), std::string::npos) << Said;
      EXPECT_EQ(Server.Commands(), Contacts);
      EXPECT_EQ(Contents(Dir / "dest/docs"), Backed);
      EXPECT_FALSE(fs::exists(Dir / "back"));
      WriteFileBytes(Kind.File, Before);
    }
  }
  // A task that sends no mail does not use the section.
  Edit(Backup, "Global", {{"SendMail", "0"}});
  Edit(Backup, "Mail", {{"UseTLS", "tls"}});
  const auto Quiet = Zembra("-force -prompt:quiet " + ShellQuote(Backup));
  EXPECT_EQ(Quiet.exitCode, 0) << Quiet.out;
  EXPECT_EQ(Server.MessageCount(), 1);
}

}  // namespace
