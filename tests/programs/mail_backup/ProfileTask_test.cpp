#include "programs/mail_backup/ProfileTask.h"

#include <gtest/gtest.h>

#include <functional>

#include "MailTestSupport.h"
#include "core/IniFileUtils.h"
#include "tasks/backup/BackupTaskFile.h"

using namespace mailtest;

TEST(ProfileTask, TaskFileNamesReplaceWhatAFileNameCannotHold) {
  EXPECT_EQ(BackupTaskFileName("/t/", "a:b"), "/t/tb-a_b.buj");
  EXPECT_EQ(BackupTaskFileName("/t", "x/y"), "/t/tb-x_y.buj");
  EXPECT_EQ(RestoreTaskFileName("/t/tb-a_b.buj"), "/t/tb-a_b.rsj");
}

TEST(ProfileTask, WritesATaskTheMainProgramReads) {
  zvtest::TempDir Dir;
  fs::create_directories(Dir / "profile/calendar-data");
  const std::string Task = Dir / "tb-work.buj";
  TProfileTaskOptions O;
  O.Calendar = false;
  O.ExcludedFiles = "parent.lock,x.db";
  O.Encrypt = true;
  O.FixPassword = true;
  O.CryptPwd = "secret-password";
  O.LogOption = 1;
  TProfileTaskCmd Cmd;
  std::string Message;
  ASSERT_TRUE(WriteBackupTask(Task, Dir / "profile/", Dir / "dest", O, Cmd, Message)) << Message;
  EXPECT_EQ(O.TaskNote, "\"Thunderbird mail backup\"");

  auto Ini = TUnicodeIniFile::CreateForRead(Task);
  EXPECT_EQ(Ini->ReadString("Dir000", "Source", ""), Dir / "profile");
  // The lock marks stay out also when the list names only one of them.
  EXPECT_EQ(Ini->ReadString("Dir000", "Filter", ""), "parent.lock|x.db|lock|.parentlock");
  EXPECT_EQ(Ini->ReadString("Dir001", "Source", ""), Dir / "profile/calendar-data");
  // The calendar entry is written switched off, not left out.
  EXPECT_FALSE(Ini->ReadBool("Dir001", "Enabled", true));
  EXPECT_EQ(Ini->ReadString("DirFilter", "Mask005", ""), "datareporting");
  EXPECT_EQ(Ini->ReadInteger("Global", "LogFile", 0), 2);
  // The password is stored enciphered, never as typed.
  EXPECT_EQ(zvtest::ReadFileBytes(Task).find("secret"), std::string::npos);

  TBackupTaskData Data;
  TTaskReadOptions Read;
  Read.CheckSources = false;
  TTaskFileResult Result;
  ASSERT_TRUE(ReadTaskFile(Task, Data, Read, Result)) << Result.ErrorText;
  EXPECT_TRUE(Result.Findings.empty()) << Result.Findings.front().Message;
  ASSERT_EQ(Data.Dirs.size(), 2u);
  EXPECT_EQ(Data.Destination, Dir / "dest");
  EXPECT_TRUE(Data.Encrypt);
  EXPECT_EQ(Data.CryptPwd, "secret-password");
  EXPECT_TRUE(Data.Compress);
  EXPECT_TRUE(Data.ZipCompress);

  TProfileTaskOptions Back;
  std::vector<TTaskFileFinding> Refused;
  ASSERT_TRUE(LoadTaskSettings(Task, Back, Refused));
  EXPECT_TRUE(Refused.empty());
  EXPECT_TRUE(Back.Encrypt);
  EXPECT_TRUE(Back.FixPassword);
  EXPECT_EQ(Back.CryptPwd, "secret-password");
  EXPECT_EQ(Back.LogOption, 1);
  EXPECT_EQ(Back.TaskNote, "\"Thunderbird mail backup\"");
}

TEST(ProfileTask, CommandLineValuesGoIntoTheUnattendedTask) {
  zvtest::TempDir Dir;
  const std::string Task = Dir / "t.buj";
  TProfileTaskOptions O;
  TProfileTaskCmd Cmd;
  Cmd.Use = true;
  Cmd.BackupDir = "/media/usb/mail";
  Cmd.LogMode = 2;
  Cmd.LogDir = "/var/log/zv/";
  Cmd.Exclude = "Cache,junk*";
  std::string Message;
  ASSERT_TRUE(WriteBackupTask(Task, Dir / "p", "/typed", O, Cmd, Message)) << Message;
  auto Ini = TUnicodeIniFile::CreateForRead(Task);
  EXPECT_EQ(Ini->ReadString("Global", "Destination", ""), "/media/usb/mail");
  EXPECT_EQ(Ini->ReadInteger("Global", "LogFile", 0), 2);
  EXPECT_EQ(Ini->ReadString("Global", "LogName", ""), "/var/log/zv/%taskname%.log");
  EXPECT_EQ(Ini->ReadString("Dir000", "DirFilter", ""),
            "*cache*,log*,crash*,calendar-data,backup,datareporting,Cache,junk*");
  EXPECT_EQ(Ini->ReadInteger("DirFilter", "Count", 0), 8);
}

TEST(ProfileTask, StoredValuesReadBackAsTheWindowShowsThem) {
  zvtest::TempDir Dir;
  const std::string Task = Dir / "t.buj";
  {
    auto Ini = TUnicodeIniFile::CreateForWrite(Task, true);
    Ini->WriteInteger("Global", "LogFile", 3);
    Ini->WriteString("Global", "Note", "#old note#");
    Ini->WriteInteger("Global", "SyncMode", 0);
    Ini->WriteBool("Global", "UseRecycler", true);
    Ini->WriteInteger("Global", "Encrypt", 0);
    Ini->WriteBool("Global", "FixPassword", true);
  }
  TProfileTaskOptions O;
  std::vector<TTaskFileFinding> Refused;
  ASSERT_TRUE(LoadTaskSettings(Task, O, Refused));
  EXPECT_TRUE(Refused.empty());
  EXPECT_EQ(O.LogOption, 0);           // 3 is out of range: Short
  EXPECT_EQ(O.TaskNote, "\"old note\"");  // an older file's quotes
  EXPECT_FALSE(O.UseRecycler);         // only with synchronisation
  EXPECT_FALSE(O.FixPassword);         // only with encryption
  EXPECT_FALSE(LoadTaskSettings(Dir / "missing.buj", O, Refused));
}

// Written back with a default, such a value would give an unencrypted, an
// uncompressed or a synchronising backup, or one that deletes past the
// Trash or into another counted folder.
TEST(ProfileTask, ValuesThatDoNotReadAreRefusedNotTakenAsDefaults) {
  struct Case {
    const char* Key;
    const char* Value;
    bool Refused;
    const char* Section = "Global";
  };
  const Case Cases[] = {
      {"Encrypt", "aes", true},
      {"Encrypt", "-1", true},
      {"Encrypt", "3", false},
      {"SyncMode", "on", true},
      {"SyncMode", "4", true},
      {"SyncMode", "1", false},
      {"UseRecycler", "yes", true},
      {"Compress", "zip", true},
      {"FixPassword", "", true},
      {"BackupCount", "many", true},
      {"BackupCount", "-3", true},
      {"BackupCount", "12", false},
      // Logging changes nothing of what is copied or deleted.
      {"LogFile", "long", false},
      // The mail section is written back whole: read as 0, "tls" would send
      // in plain text.
      {"UseTLS", "tls", true, "Mail"},
      {"UseTLS", "1", false, "Mail"},
  };
  zvtest::TempDir Dir;
  const std::string Task = Dir / "t.buj";
  for (const Case& C : Cases) {
    SCOPED_TRACE(std::string(C.Key) + "=" + C.Value);
    // A task that sends its report mail, so that its mail section counts.
    std::string Global = "[Global]\nSendMail=1\n";
    std::string Mail = "[Mail]\nSMTP=127.0.0.1\nRecipients=a@example.org\n";
    (std::string(C.Section) == "Mail" ? Mail : Global) += std::string(C.Key) + "=" + C.Value + "\n";
    zvtest::WriteFileBytes(Task, Global + Mail);
    TProfileTaskOptions O;
    std::vector<TTaskFileFinding> Refused;
    ASSERT_TRUE(LoadTaskSettings(Task, O, Refused));
    if (!C.Refused) {
      EXPECT_TRUE(Refused.empty()) << Refused.front().Message;
      continue;
    }
    ASSERT_EQ(Refused.size(), 1u);
    EXPECT_EQ(Refused[0].Key, C.Key);
    EXPECT_NE(Refused[0].Message.find(std::string("key \"") + C.Key + "\""), std::string::npos)
        << Refused[0].Message;
  }
}

// The window knows synchronisation only as on or off, the log as short or
// long, the Trash and a fixed password only with their option on: a choice
// the user left as the task gave it writes the task's value back as stored
// (a mode 2 or 3 keeps choosing what is deleted, or whether into the
// Trash); a changed choice is written as the window writes it.
TEST(ProfileTask, ChoicesLeftAsTheyWereWriteTheStoredValuesBack) {
  using TEdit = std::function<void(TProfileTaskOptions&)>;
  const TEdit Nothing = [](TProfileTaskOptions&) {};
  struct Case {
    const char* Stored;  // lines of [Global]
    TEdit Edit;
    const char* Key;
    const char* Written;
  };
  const Case Cases[] = {
      {"SyncMode=2\nUseRecycler=1\n", Nothing, "SyncMode", "2"},
      {"SyncMode=3\nUseRecycler=1\n", Nothing, "UseRecycler", "1"},
      {"SyncMode=3\n", [](auto& O) { O.Sync = false; }, "SyncMode", "0"},
      {"SyncMode=0\n", [](auto& O) { O.Sync = true; }, "SyncMode", "1"},
      {"SyncMode=3\nUseRecycler=1\n", [](auto& O) { O.UseRecycler = false; }, "SyncMode", "3"},
      {"SyncMode=3\nUseRecycler=1\n", [](auto& O) { O.UseRecycler = false; }, "UseRecycler",
       "0"},
      {"SyncMode=0\nUseRecycler=1\n", Nothing, "UseRecycler", "1"},
      {"SyncMode=0\nUseRecycler=1\n", [](auto& O) { O.Sync = true; }, "UseRecycler", "0"},
      {"LogFile=1026\n", Nothing, "LogFile", "1026"},
      {"LogFile=1026\n", [](auto& O) { O.LogOption = 1; }, "LogFile", "2"},
      {"Encrypt=0\nFixPassword=1\n", Nothing, "FixPassword", "1"},
      {"Encrypt=0\nFixPassword=1\n", [](auto& O) { O.Encrypt = true; }, "FixPassword", "0"},
      {"Compress=2\n", Nothing, "Compress", "2"},
      {"Compress=2\n", [](auto& O) { O.NoCompression = true; }, "Compress", "0"},
      // No server to send with: the window shows no mail, the task keeps its mode.
      {"SendMail=2\n", Nothing, "SendMail", "2"},
      // A password text that does not decipher stays until one is entered.
      {"Password=zz\n", Nothing, "Password", "zz"},
  };
  zvtest::TempDir Dir;
  const std::string Task = Dir / "t.buj";
  for (const Case& C : Cases) {
    SCOPED_TRACE(std::string(C.Stored) + "-> " + C.Key);
    zvtest::WriteFileBytes(Task, std::string("[Global]\n") + C.Stored);
    TProfileTaskOptions O;
    std::vector<TTaskFileFinding> Refused;
    ASSERT_TRUE(LoadTaskSettings(Task, O, Refused));
    ASSERT_TRUE(Refused.empty());
    C.Edit(O);
    std::string Message;
    ASSERT_TRUE(WriteBackupTask(Task, Dir / "p", Dir / "dest", O, TProfileTaskCmd(), Message))
        << Message;
    EXPECT_EQ(TUnicodeIniFile::CreateForRead(Task)->ReadString("Global", C.Key, ""), C.Written);
  }

  // A password entered replaces the one that did not decipher.
  zvtest::WriteFileBytes(Task, "[Global]\nEncrypt=1\nFixPassword=1\nPassword=zz\n");
  TProfileTaskOptions O;
  std::vector<TTaskFileFinding> Refused;
  ASSERT_TRUE(LoadTaskSettings(Task, O, Refused));
  O.CryptPwd = "entered";
  std::string Message;
  ASSERT_TRUE(WriteBackupTask(Task, Dir / "p", Dir / "dest", O, TProfileTaskCmd(), Message));
  ASSERT_TRUE(LoadTaskSettings(Task, O, Refused));
  EXPECT_EQ(O.CryptPwd, "entered");

  // Another profile's task, or none, leaves nothing of the stored values.
  zvtest::WriteFileBytes(Task, "[Global]\nSyncMode=3\n");
  ASSERT_TRUE(LoadTaskSettings(Task, O, Refused));
  const std::string Fresh = Dir / "fresh.buj";
  EXPECT_FALSE(LoadTaskSettings(Fresh, O, Refused));
  EXPECT_TRUE(O.Sync);
  ASSERT_TRUE(WriteBackupTask(Fresh, Dir / "p", Dir / "dest", O, TProfileTaskCmd(), Message));
  EXPECT_EQ(TUnicodeIniFile::CreateForRead(Fresh)->ReadInteger("Global", "SyncMode", -1), 1);
}

TEST(ProfileTask, StatusOptionsCarryTheWaitOnlyForDelayAndError) {
  struct Case {
    int mode;
    const char* text;
  };
  const Case cases[] = {
      {stWait, " /prompt:wait /status:normal /hide /force"},
      {stDelay, " /prompt:delay /wait:7 /status:normal /hide /force"},
      {stHidden, " /prompt:quiet /status:normal /hide /force"},
      {stErrorWait, " /prompt:error /wait:7 /status:normal /hide /force"},
      {stQuiet, " /prompt:silent /status:normal /hide /force"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(StatusOptions(c.mode, 7, false), c.text);
  }
  EXPECT_EQ(StatusOptions(stWait, 5, true), " /prompt:wait /status:ontop /hide /force");
}

TEST(ProfileTask, ProfileIndexKeepsOtherProfiles) {
  zvtest::TempDir Dir;
  std::string Message;
  ASSERT_TRUE(WriteProfileInfo(Dir.path(), "a", "/p/a/", Message)) << Message;
  ASSERT_TRUE(WriteProfileInfo(Dir.path(), "b", "/p/b", Message)) << Message;
  bool Found = false;
  EXPECT_EQ(ReadProfileInfo(Dir.path(), "a", Found), "/p/a");
  EXPECT_TRUE(Found);
  EXPECT_EQ(ReadProfileInfo(Dir.path(), "c", Found), "");
  EXPECT_TRUE(Found);
  EXPECT_EQ(ReadProfileInfo(Dir / "none", "a", Found), "");
  EXPECT_FALSE(Found);
}

TEST(ProfileTask, MainProgramResults) {
  EXPECT_EQ(MainRunOutcome(0).Result, 0u);
  EXPECT_EQ(MainRunOutcome(0).Message, "");
  const TMainRunOutcome Reported = MainRunOutcome(0x20000000 | 5);
  EXPECT_EQ(Reported.Result, 0x20000005u);
  EXPECT_EQ(Reported.Message.rfind("Error reported by Zembra: ", 0), 0u) << Reported.Message;
  EXPECT_EQ(MainRunOutcome(5).Result, 8u);
  const TMainRunOutcome NotStarted = RunMainProgram({"/nonexistent/zembra", "x.buj"});
  EXPECT_EQ(NotStarted.Result, 7u);
  EXPECT_EQ(NotStarted.Message.rfind("Error on starting Zembra: ", 0), 0u) << NotStarted.Message;
}
