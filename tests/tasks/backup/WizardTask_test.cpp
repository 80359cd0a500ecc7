// What the new-task wizard's answers make: the task file the editor saves,
// and the checks that keep the wizard on a step.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/IniFileUtils.h"
#include "core/PathUtils.h"
#include "support/TestSupport.h"
#include "tasks/backup/WizardTask.h"

namespace {

// Two mounted "drives": "/" and "/mnt/usb".
class WizardTask : public ::testing::Test {
protected:
  void SetUp() override {
    // The roots are fixed here because the drive rules under test depend on them: a path below
    // /mnt/usb counts as another drive than one below /home, whatever is mounted on the machine.
    SetDriveRootsProvider([] { return std::vector<std::string>{"/", "/mnt/usb"}; });
  }
  // The provider is set through a free function and not held by the fixture, so without this reset
  // later tests in the same process would still see the two made-up roots.
  void TearDown() override { SetDriveRootsProvider({}); }
  zvtest::TempDir Dir;
};

TEST_F(WizardTask, AnswersBecomeTheTaskFileARunReads) {
  struct Case {
    int Mode;
    TBackupOptions Options;
    std::string ZipName, EncPwd;
    // Expected keys of section "Global".
    std::string DestMode, ZipKey, Compress, AsZip, Verify, Encrypt, FixPassword;
  };
  // Zip and Gz both expect Compress=1, but only Zip expects CompressAsZip=1 as well. The bits are
  // joined with |, so one row can check two switches.
  const TBackupOptions Gz = BackupOptionBit(boGzComp), Zip = BackupOptionBit(boZipComp);
  const TBackupOptions Verify = BackupOptionBit(boVerify), Encrypt = BackupOptionBit(boEncrypt);
  const Case Cases[] = {
      {0, 0, "", "", "0", "", "0", "0", "0", "0", "0"},
      {1, Zip | Verify, "", "", "1", "", "1", "1", "1", "0", "0"},
      {3, Gz, "", "", "3", "", "1", "0", "0", "0", "0"},
      {4, Encrypt, "daily-%date%", "geheim99", "4", "daily-%date%", "0", "0", "0", "1", "1"},
      // Cancelled password box: encrypted, but no fixed password.
      {6, Encrypt | Verify, "x", "", "6", "x", "0", "0", "1", "1", "0"},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Mode);
    TBackupTask BuTa;
    BuTa.TargetDir = Dir / "dest";
    // One folder name holds a blank and the other the comma that separates entries. JoinCommaText
    // has to quote them, as a plain join would cut "pics,2024" in two and the reader below would
    // not find exactly two folders.
    BuTa.DirList = JoinCommaText({Dir / "my docs", Dir / "pics,2024"});
    BuTa.TargetMode = C.Mode;
    BuTa.ZipName = C.ZipName;
    BuTa.EncPwd = C.EncPwd;
    BuTa.Options = C.Options;
    TBackupTaskData Task = TaskFromWizard(BuTa);
    const std::string File = Dir / "new.buj";
    TTaskFileResult Result;
    ASSERT_TRUE(WriteTaskFile(File, Task, TTaskWriteOptions(), Result)) << Result.ErrorText;

    auto Ini = TUnicodeIniFile::CreateForRead(File);
    // The default "?" makes a missing key fail the comparison. The switches further down default
    // to "0" instead, so for them a missing key counts as switched off.
    EXPECT_EQ(Ini->ReadString("Global", "Destination", "?"), std::string(Dir / "dest"));
    EXPECT_EQ(Ini->ReadString("Global", "DestMode", "?"), C.DestMode);
    // An empty ZipKey means that the row does not look at ZipName; it does not demand that the key
    // is absent.
    if (!C.ZipKey.empty()) {
      EXPECT_EQ(Ini->ReadString("Global", "ZipName", "?"), C.ZipKey);
    }
    EXPECT_EQ(Ini->ReadString("Global", "Compress", "0"), C.Compress);
    EXPECT_EQ(Ini->ReadString("Global", "CompressAsZip", "0"), C.AsZip);
    EXPECT_EQ(Ini->ReadString("Global", "Verify", "0"), C.Verify);
    EXPECT_EQ(Ini->ReadString("Global", "Encrypt", "0"), C.Encrypt);
    EXPECT_EQ(Ini->ReadString("Global", "FixPassword", "0"), C.FixPassword);

    // The run's reader gets the two folders with blanks and commas intact
    // and the typed password.
    TBackupTaskData Read;
    TTaskReadOptions Options;
    // The two source folders are never created below Dir, so the reader is told not to look for
    // them.
    Options.CheckSources = false;
    ASSERT_TRUE(ReadTaskFile(File, Read, Options, Result)) << Result.ErrorText;
    ASSERT_EQ(Read.Dirs.size(), 2u);
    EXPECT_EQ(Read.Dirs[0].VPath, std::string(Dir / "my docs"));
    EXPECT_EQ(Read.Dirs[1].VPath, std::string(Dir / "pics,2024"));
    // The password comes back only where it was stored as fixed: "geheim99" in the row with mode
    // 4, an empty string in the others.
    EXPECT_EQ(Read.CryptPwd, C.FixPassword == "1" ? C.EncPwd : std::string());
    EXPECT_EQ(Read.DestMode, C.Mode);
  }
}

TEST_F(WizardTask, AnFtpDestinationKeepsTheServerSettings) {
  TBackupTask BuTa;
  BuTa.FtpTarget = true;
  BuTa.FtpSettings.Host = "127.0.0.1";
  BuTa.FtpSettings.Username = "backup";
  BuTa.FtpSettings.Directory = "Backup";
  BuTa.DirList = "/home/u/docs";
  const TBackupTaskData Task = TaskFromWizard(BuTa);
  EXPECT_TRUE(Task.BuFtp);
  EXPECT_EQ(Task.FtpPar.Host, "127.0.0.1");
  EXPECT_EQ(Task.FtpPar.Directory, "Backup");
  // The buffer size is no answer of the wizard: for an FTP target it is expected from the
  // program's global settings.
  EXPECT_EQ(Task.TaskBufferSize, ZvSettings.CopySettings.FTPBufferSize);
}

TEST_F(WizardTask, NewEntriesStartFromTheLastFourYearsNotFromDayZero) {
  TBackupTask BuTa;
  BuTa.DirList = "/home/u/docs";
  const TBackupTaskData Task = TaskFromWizard(BuTa);
  ASSERT_EQ(Task.Dirs.size(), 1u);
  const TTimePeriod& Period = Task.Dirs[0].TmPeriod;
  const TTimePeriod Expected = NewEntryPeriod();
  EXPECT_EQ(Period.Mode, tmAll);
  EXPECT_EQ(Period.TmRef, trModify);
  EXPECT_EQ(Period.Days, 1);
  EXPECT_DOUBLE_EQ(Period.DayTime, 0.25);
  EXPECT_DOUBLE_EQ(Period.Dat2, Expected.Dat2);
  // Dates count in days: four years are 4 * 365 + 1 leap day = 1461.
  EXPECT_DOUBLE_EQ(Period.Dat2 - Period.Dat1, 1461.0);
  // A whole day, and not the first days of the calendar.
  EXPECT_DOUBLE_EQ(Period.Dat2, std::floor(Period.Dat2));
  // A start date left at zero would fail here: 40000 days are more than 109 years past day zero.
  EXPECT_GT(Period.Dat1, 40000.0);
}

// Only a drive root gets the extra folder, and with exactly one slash before it: "/mnt/usb" and
// "/mnt/usb/" give the same result, and "/" gives "/Backup", not "//Backup". A folder below a root
// comes back unchanged.
TEST_F(WizardTask, ADriveRootGetsABackupFolder) {
  EXPECT_EQ(WizardTargetDir("/mnt/usb"), "/mnt/usb/Backup");
  EXPECT_EQ(WizardTargetDir("/mnt/usb/"), "/mnt/usb/Backup");
  EXPECT_EQ(WizardTargetDir("/"), "/Backup");
  EXPECT_EQ(WizardTargetDir("/mnt/usb/old"), "/mnt/usb/old");
}

TEST_F(WizardTask, TheDestinationStepRefusesNothingAndAsksAtARoot) {
  // The check answers in two ways: the returned text refuses the step, while Question lets it pass
  // but asks the user first. A root folder therefore gives an empty result and a filled Question.
  std::string Question;
  TFtpParams Ftp;
  EXPECT_FALSE(CheckWizardDestination("", false, Ftp, Question).empty());
  EXPECT_TRUE(CheckWizardDestination("/mnt/usb", false, Ftp, Question).empty());
  EXPECT_NE(Question.find("Root folder selected"), std::string::npos);
  // Question still holds the text of the call before, so the empty string expected next proves
  // that the check clears it.
  EXPECT_TRUE(CheckWizardDestination("/mnt/usb/b", false, Ftp, Question).empty());
  EXPECT_TRUE(Question.empty());
  // Ftp.Directory is still empty here, which means the server's root: a question, but no refusal.
  // Naming a folder in the address and in Directory ends the question.
  EXPECT_TRUE(CheckWizardDestination("ftp://h/", true, Ftp, Question).empty());
  EXPECT_FALSE(Question.empty());
  Ftp.Directory = "Backup";
  EXPECT_TRUE(CheckWizardDestination("ftp://h/Backup", true, Ftp, Question).empty());
  EXPECT_TRUE(Question.empty());
}

TEST_F(WizardTask, ASourceHoldingTheDestinationIsRefused) {
  struct Case {
    std::vector<std::string> Dirs;
    std::string Dest;
    bool Ftp;
    const char* Message;  // part of the message; empty: goes on
  };
  const std::string D = Dir.path();
  const Case Cases[] = {
      {{}, D + "/dest", false, "at least one directory"},
      {{D + "/src"}, D + "/src", false, "Overlapping"},
      {{D + "/src"}, D + "/src/backup", false, "Overlapping"},
      {{D + "/src"}, D + "/src/backup-%date%", false, "Overlapping"},
      // A sibling whose name only begins like the source.
      {{D + "/src"}, D + "/src-backup", false, ""},
      {{D + "/src"}, "/anything", true, ""},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Dest);
    const std::string Message = CheckWizardSources(C.Dirs, C.Dest, C.Ftp);
    // An empty Message needs a branch of its own: find("") matches at position 0 of every text, so
    // the other branch would pass even if the sources were refused.
    if (*C.Message == 0) {
      EXPECT_EQ(Message, "");
    } else {
      EXPECT_NE(Message.find(C.Message), std::string::npos) << Message;
    }
  }
}

TEST_F(WizardTask, TheMethodMustFitTheSources) {
  struct Case {
    std::vector<std::string> Dirs;
    int Mode;
    const char* Message;
    int Fallback;
  };
  // SetUp makes /mnt/usb a root of its own, so the first four rows have sources on two drives:
  // modes 1 and 4 refuse them, modes 0 and 6 take them. Two folders both named "docs" are refused
  // in modes 3 and 5. Among the refused rows, modes 1 and 3 fall back to 0, modes 4 and 5 to 6.
  const Case Cases[] = {
      {{"/home/u/docs", "/mnt/usb/docs"}, 1, "more than one source drive", 0},
      {{"/home/u/docs", "/mnt/usb/docs"}, 4, "more than one source drive", 6},
      {{"/home/u/docs", "/mnt/usb/docs"}, 0, "", 0},
      {{"/home/u/docs", "/mnt/usb/docs"}, 6, "", 6},
      {{"/home/u/docs", "/home/v/docs"}, 3, "unique names", 0},
      {{"/home/u/docs", "/home/v/docs"}, 5, "unique names", 6},
      // Names differ in case only: two folders here.
      {{"/home/u/docs", "/home/v/Docs"}, 3, "", 0},
      {{"/home/u/docs", "/home/u/music"}, 2, "", 0},
      {{"/home/u/docs"}, 1, "", 0},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Mode);
    // No row expects -1, so a refusal that leaves Fallback unset fails. Where the sources are
    // accepted, the Fallback column is not compared.
    int Fallback = -1;
    const std::string Message = CheckWizardMethodSources(C.Dirs, C.Mode, Fallback);
    if (*C.Message == 0) {
      EXPECT_EQ(Message, "");
    } else {
      EXPECT_NE(Message.find(C.Message), std::string::npos) << Message;
      EXPECT_EQ(Fallback, C.Fallback);
    }
  }
}

TEST_F(WizardTask, ADestinationAtTheRootOfASourceDriveNeedsTheDriveMethod) {
  const std::vector<std::string> Dirs{"/mnt/usb/photos"};
  // The refusal needs three things at once: a source on the drive, the drive's root as
  // destination, and a method such as 1. Each call below changes one of them, and the message goes
  // away.
  EXPECT_NE(CheckWizardDestIsSourceRoot(Dirs, "/mnt/usb", false, 1).find("root directory of the source"),
            std::string::npos);
  EXPECT_EQ(CheckWizardDestIsSourceRoot(Dirs, "/mnt/usb", false, 0), "");
  EXPECT_EQ(CheckWizardDestIsSourceRoot(Dirs, "/mnt/usb", false, 7), "");
  EXPECT_EQ(CheckWizardDestIsSourceRoot(Dirs, "/mnt/usb/b", false, 1), "");
  EXPECT_EQ(CheckWizardDestIsSourceRoot({"/home/u"}, "/mnt/usb", false, 1), "");
  // The empty archive name is refused in mode 4 only; modes 5 and 1 pass without one.
  EXPECT_EQ(CheckWizardZipName(4, ""), "No name specified for zip archive!");
  EXPECT_EQ(CheckWizardZipName(5, ""), "");
  EXPECT_EQ(CheckWizardZipName(1, ""), "");
}

}  // namespace
