/*
 * Checks how the mail backup program gets its settings: from command line arguments, from its ini
 * file, and from the main program's ini file. The first two tests are tables in which each row
 * pairs an input with its expected result. The last two work on real files in a temporary folder,
 * writing the ini data first and then reading it back through the functions under test. Each test
 * builds its own data, so they can run in any order.
 */
#include "programs/mail_backup/MailBackupSettings.h"

#include <gtest/gtest.h>

#include "MailTestSupport.h"
#include "core/IniFileUtils.h"

using namespace mailtest;

TEST(MailBackupCommandLine, ReadsSwitchesAndTheProfile) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    // A plain function pointer is enough because the lambdas below capture nothing; a check that
    // needs a local variable would not convert to it.
    void (*check)(const TMailBackupCommandLine&);
  };
  const Case cases[] = {
      {"/f alone is an unattended backup", {"/f"},
       [](const TMailBackupCommandLine& C) {
         EXPECT_TRUE(C.Force);
         EXPECT_EQ(C.Profile, "");
       }},
      {"e abbreviates exclude, en selects the end action", {"/e:Cache", "/en:logoff"},
       [](const TMailBackupCommandLine& C) {
         // "/en:logoff" also begins with "e", so this row fails if the short form of exclude takes
         // it: Exclude must hold "Cache" and nothing from the second switch.
         EXPECT_EQ(C.Exclude, "Cache");
         EXPECT_EQ(C.EndAction, dmLogOff);
       }},
      {"lockdown shuts down, suspend modes", {"-end:lock", "-suspend:h"},
       [](const TMailBackupCommandLine& C) {
         EXPECT_EQ(C.EndAction, dmShutdown);
         EXPECT_EQ(C.Suspend, smHibernate);
       }},
      {"an unknown prompt delays, a wait that is no number gives 5", {"/prompt:x", "/wait:abc"},
       [](const TMailBackupCommandLine& C) {
         // HasPrompt records that the switch was given, even when its word is unknown and
         // StatusPrompt falls back to stDelay.
         EXPECT_TRUE(C.HasPrompt);
         EXPECT_EQ(C.StatusPrompt, stDelay);
         EXPECT_EQ(C.WaitDelay, 5);
       }},
      {"prompt words", {"-prompt:si", "-wait:12"},
       [](const TMailBackupCommandLine& C) {
         EXPECT_EQ(C.StatusPrompt, stQuiet);
         EXPECT_EQ(C.WaitDelay, 12);
       }},
      {"the first plain argument is the profile", {"work", "other", "-dark"},
       [](const TMailBackupCommandLine& C) {
         // Later plain arguments do not replace the first: "other" is dropped, and the switch
         // after it is still read.
         EXPECT_EQ(C.Profile, "work");
         EXPECT_TRUE(C.Dark);
       }},
      {"logmode takes the first number", {"-logmode:2x", "-backupdir:/b", "-taskdir:/t"},
       [](const TMailBackupCommandLine& C) {
         EXPECT_EQ(C.LogMode, 2);
         EXPECT_EQ(C.BackupDir, "/b");
         EXPECT_EQ(C.TaskDir, "/t");
       }},
      {"logmode without a number is 0; logdir gets a slash", {"-logmode:x", "-logdir:/var/l"},
       [](const TMailBackupCommandLine& C) {
         EXPECT_EQ(C.LogMode, 0);
         EXPECT_EQ(C.LogDir, "/var/l/");
       }},
      {"a slash argument that is a path is the profile", {"/home/u/x"},
       [](const TMailBackupCommandLine& C) {
         // Switches may start with a slash too, so an absolute path must not be taken for one.
         EXPECT_EQ(C.Profile, "/home/u/x");
         EXPECT_FALSE(C.Force);
       }},
      {"unknown dash switches are named", {"-nosuch", "p"},
       [](const TMailBackupCommandLine& C) {
         EXPECT_EQ(C.UnknownSwitches, std::vector<std::string>{"-nosuch"});
         EXPECT_EQ(C.Profile, "p");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new object for each row keeps values set by one case out of the next.
    TMailBackupCommandLine Cmd;
    ParseMailBackupCommandLine(c.args, Cmd);
    c.check(Cmd);
  }
}

TEST(MailBackupSettings, SettingsFileNameFromTheIniSwitch) {
  const std::string Folder = "/cfg/Zembra6/";
  struct Case {
    const char* value;
    std::string expected;
  };
  // A last part without an extension is a folder when the value is an absolute path ("/d/cfg"),
  // but a file name that gets ".ini" when it stands alone ("mail").
  const Case cases[] = {
      {"", Folder + "ZvMailBackup.ini"},
      {"/d/cfg/", "/d/cfg/ZvMailBackup.ini"},
      {"/d/cfg", "/d/cfg/ZvMailBackup.ini"},
      {"/d/cfg/mine.conf", "/d/cfg/mine.conf"},
      {"mail", Folder + "mail.ini"},
      {"mail.cfg", Folder + "mail.cfg"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(MailBackupIniName(c.value, Folder), c.expected);
  }
  const std::string Relative = MailBackupIniName("sub/mail", Folder);
  EXPECT_EQ(Relative.front(), '/');
  // "/sub/mail.ini" has 13 characters. Only the end is compared, so the folder that a relative
  // path is resolved against is left open.
  EXPECT_EQ(Relative.substr(Relative.size() - 13), "/sub/mail.ini");
}

TEST(MailBackupSettings, WritesAndReadsTheConfigSection) {
  zvtest::TempDir Dir;
  const std::string Ini = Dir / "ZvMailBackup.ini";
  TMailBackupSettings Defaults;
  ASSERT_TRUE(ReadMailBackupSettings(Ini, Defaults));  // a missing file gives the defaults
  EXPECT_EQ(Defaults.ExcludedFiles, "parent.lock,global-messages-db.sqlite");
  EXPECT_EQ(Defaults.StatusWindow, stDelay);
  EXPECT_TRUE(Defaults.BackupCalendar);

  TMailBackupSettings S;
  S.BackupDirectory = "/media/backup/mail-%date%";
  S.MailProfile = "work";
  // The default is true, as checked above, so reading false later proves that the value came from
  // the file.
  S.BackupCalendar = false;
  S.WaitTime = 9;
  S.StatusWindow = stErrorWait;
  S.ExcludedTypes = "LOCK";
  std::string Message;
  ASSERT_TRUE(WriteMailBackupSettings(Ini, S, Message)) << Message;
  EXPECT_EQ(zvtest::ReadFileBytes(Ini).substr(0, 2), "\xFF\xFE");  // UTF-16LE
  TMailBackupSettings R;
  ASSERT_TRUE(ReadMailBackupSettings(Ini, R));
  EXPECT_EQ(R.BackupDirectory, S.BackupDirectory);
  EXPECT_EQ(R.MailProfile, "work");
  EXPECT_FALSE(R.BackupCalendar);
  EXPECT_EQ(R.WaitTime, 9);
  EXPECT_EQ(R.StatusWindow, stErrorWait);
  EXPECT_EQ(R.ExcludedTypes, "LOCK");
  auto File = TUnicodeIniFile::CreateForRead(Ini);
  EXPECT_EQ(File->ReadString("Unicode", "Program", ""), "ZvMailBackup");
}

TEST(MailBackupSettings, TaskFolderFromTheSwitchOrTheMainProgramsSettings) {
  zvtest::TempDir Dir;
  fs::create_directories(Dir / "tasks");
  fs::create_directories(Dir / "jobs");
  const std::string MainIni = Dir / "Zembra.ini";
  {
    // The writer lives only in this block, so it is gone before the lookups below read the file.
    auto Ini = TUnicodeIniFile::CreateForWrite(MainIni, true);
    Ini->WriteString("Config", "JobDir", Dir / "jobs");
    Ini->WriteString("Config", "ProtDir", Dir / "logs");
  }
  std::string LogDir;
  // The folder from the switch exists, so it wins and LogDir stays empty, although the ini file
  // has a ProtDir.
  EXPECT_EQ(MailBackupTaskFolder(Dir / "tasks", MainIni, LogDir), Dir / "tasks/");
  EXPECT_EQ(LogDir, "");
  // With the switch's folder missing, JobDir is used instead, and LogDir is now filled from
  // ProtDir. Both come back with a closing slash that the ini values lack.
  EXPECT_EQ(MailBackupTaskFolder(Dir / "missing", MainIni, LogDir), Dir / "jobs/");
  EXPECT_EQ(LogDir, Dir / "logs/");
}
