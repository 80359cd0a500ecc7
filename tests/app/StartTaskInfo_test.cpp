// What the question before a backup task starts shows of the task, read
// from task files written by the test.
#include "app/logic/StartTaskInfo.h"

#include <gtest/gtest.h>

#include "core/TaskSummaries.h"
#include "support/TestSupport.h"
#include "transfer/FtpParams.h"

namespace {

// Each test writes a small task file into a temporary folder, has ReadStartTaskInfo fill a
// TStartTaskInfo from it and compares the fields. Put and Read split that work, so a table row
// needs just the text below the [Global] line and the values expected from it. What the task file
// alone cannot tell, the slot and the scheduler, comes in through TStartTaskSources, which stays
// empty except in the last test. There the slots are given first as a vector in memory and then
// through a settings file.
class StartTaskInfoTest : public ::testing::Test {
protected:
  // More follows Global directly, so Global has to end with its own line break before More can
  // open a new section such as [Ftp].
  std::string Put(const std::string& Name, const std::string& Global,
                  const std::string& More = "") {
    const std::string Path = Dir / Name;
    zvtest::WriteFileBytes(Path, "[Global]\r\n" + Global + More);
    return Path;
  }
  // A failed read is recorded with EXPECT, as gtest's ASSERT macros cannot be used in a function
  // that returns a value. The caller then still compares what Info holds.
  TStartTaskInfo Read(const std::string& File, const TStartTaskSources& Sources = {}) {
    TStartTaskInfo Info;
    EXPECT_TRUE(ReadStartTaskInfo(File, Sources, Info)) << File;
    return Info;
  }
  zvtest::TempDir Dir;
};

// The wait values are tested as bits: 8193 is 8192 + 1 and marks an external program, while 4096
// and 1 do not. Encrypt counts with 1 as well as with 2, and either of BakFiles and SyncFiles is
// enough for the copies symbol.
TEST_F(StartTaskInfoTest, SymbolsFollowTheTasksOptions) {
  struct TCase {
    const char* Global;
    TCryptSymbol Crypt;
    const char* Hint;
    bool External, Mail, Copies;
  } Cases[] = {
      {"", TCryptSymbol::csNone, "", false, false, false},
      {"Encrypt=1\r\nCompress=0\r\n", TCryptSymbol::csEncrypt, "Encrypt files", false, false, false},
      {"Compress=1\r\n", TCryptSymbol::csCompress, "Compress files", false, false, false},
      {"Encrypt=2\r\nCompress=1\r\n", TCryptSymbol::csBoth, "Encrypt and compress files", false,
       false, false},
      {"PreWait=8192\r\n", TCryptSymbol::csNone, "", true, false, false},
      {"PostWait=8193\r\nPreWait=1\r\n", TCryptSymbol::csNone, "", true, false, false},
      {"PreWait=4096\r\n", TCryptSymbol::csNone, "", false, false, false},
      {"SendMail=2\r\n", TCryptSymbol::csNone, "", false, true, false},
      {"BakFiles=1\r\n", TCryptSymbol::csNone, "", false, false, true},
      {"SyncFiles=1\r\n", TCryptSymbol::csNone, "", false, false, true},
  };
  // Every row writes t.buj anew, so the Global text in the failure message is what identifies the
  // row.
  for (const TCase& C : Cases) {
    const TStartTaskInfo Info = Read(Put("t.buj", C.Global));
    EXPECT_EQ(Info.Crypt, C.Crypt) << C.Global;
    EXPECT_EQ(Info.CryptHint, C.Hint) << C.Global;
    EXPECT_EQ(Info.ExternalPrograms, C.External) << C.Global;
    EXPECT_EQ(Info.Mail, C.Mail) << C.Global;
    EXPECT_EQ(Info.SecurityCopies, C.Copies) << C.Global;
  }
}

TEST_F(StartTaskInfoTest, DestinationMethodLastRunAndNote) {
  struct TCase {
    const char* Global;
    // Modes 4 and 5 add a zip name to the folder, and mode 2 ignores ZipName. The ending is added
    // unless present in either case: "photos" becomes "photos.zip" and "photos.ZIP" stays. Without
    // a ZipName the default name keeps its %date% unexpanded.
    std::string Destination;
  } Cases[] = {
      {"Destination=/backup/daily\r\nDestMode=5\r\nZipName=photos\r\n", "/backup/daily/photos.zip"},
      {"Destination=/backup/daily\r\nDestMode=5\r\nZipName=photos.ZIP\r\n",
       "/backup/daily/photos.ZIP"},
      {"Destination=/backup/daily\r\nDestMode=4\r\n", "/backup/daily/ZV-Zip-%date%.zip"},
      {"Destination=/backup/daily\r\nDestMode=2\r\nZipName=photos\r\n", "/backup/daily"},
      {"", ""},
  };
  for (const TCase& C : Cases) EXPECT_EQ(Read(Put("t.buj", C.Global)).Destination, C.Destination);

  const std::string Ftp = Put("ftp.buj", "FtpBackup=1\r\nDestMode=6\r\nZipName=all\r\n",
                              "[Ftp]\r\nHost=ftp.example.org\r\nUser=amy\r\nDirectory=/b\r\n");
  // The address comes from LoadFtpUrl itself, so this pins only that the zip name is joined to it
  // with a slash.
  EXPECT_EQ(Read(Ftp).Destination, LoadFtpUrl(Ftp) + "/all.zip");

  const TStartTaskInfo Bare = Read(Put("bare.buj", ""));
  EXPECT_EQ(Bare.Method, "Method: " + DirModeText(0, 0));
  EXPECT_EQ(Bare.LastBackup, "");
  EXPECT_TRUE(Bare.Note.empty());
  // The heading has 28 characters and the carriage return is the 29th; what follows it is left
  // open.
  EXPECT_EQ(Bare.DestinationHint.substr(0, 29), "Directories to be backed up:\r");

  const TStartTaskInfo Full =
      Read(Put("full.buj", "DestMode=6\r\nZipSize=650\r\nLastBackup=2024-03-05 10:00:00\r\n"
                           "Note=#First line#,#say ##hello###\r\n"));
  EXPECT_EQ(Full.Method, "Method: " + DirModeText(6, 650));
  EXPECT_EQ(Full.LastBackup, "Last backed up: 2024-03-05 10:00:00");
  // An older file keeps every double quote of the comma text as "#".
  EXPECT_EQ(Full.Note, (std::vector<std::string>{"First line", "say \"hello\""}));
  // RawQuotes=1 marks text whose quotes are stored as such, so the "#" here is part of the note.
  const TStartTaskInfo Raw = Read(Put("raw.buj", "RawQuotes=1\r\nNote=\"#1 task\"\r\n"));
  EXPECT_EQ(Raw.Note, std::vector<std::string>{"#1 task"});

  TStartTaskInfo Info;
  // Called directly because Read would count the expected false as a failure.
  EXPECT_FALSE(ReadStartTaskInfo(Dir / "missing.buj", {}, Info));
}

TEST_F(StartTaskInfoTest, TheSlotAndTheSchedulerThatStartTheTask) {
  const std::string Task = Put("t.buj", "");
  const std::string Other = Put("o.buj", "");
  std::vector<TAutoTask> Slots(16, TAutoTask(""));
  Slots[4] = TAutoTask(Task);
  Slots[4].BuProcess = asLogon;
  TStartTaskSources Sources;
  // Sources holds a pointer to the vector, so the later change of Slots[4] reaches the next Read
  // without setting the sources again.
  Sources.Slots = &Slots;
  Sources.IsScheduled = [&](const std::string& File) { return File == Other; };
  TStartTaskInfo Info = Read(Task, Sources);
  EXPECT_EQ(Info.SlotSymbol, kSlotSymbolActive);
  EXPECT_EQ(Info.SlotHint, "Time schedule for backup: " + Slots[4].GetScheduleDesc(0));
  EXPECT_FALSE(Info.Scheduled);
  Slots[4].BuProcess = asNone;
  EXPECT_EQ(Read(Task, Sources).SlotSymbol, kSlotSymbolInactive);
  Info = Read(Other, Sources);
  // -1 stands for no slot. The scheduler is asked independently of that, so a task without a slot
  // can still be scheduled.
  EXPECT_EQ(Info.SlotSymbol, -1);
  EXPECT_TRUE(Info.Scheduled);

  // Before the main window has its slots: the settings file, as far as its
  // TaskCount goes.
  const std::string Ini = Dir / "Zembra.ini";
  // With TaskCount=2 the sections AutoTask0 and AutoTask1 count. AutoTask2 lies past the end, so
  // Other gets no slot although the file names it.
  zvtest::WriteFileBytes(Ini, "[Config]\r\nTaskCount=2\r\n[AutoTask1]\r\nName=" + Task +
                                  "\r\nMode=3\r\n[AutoTask2]\r\nName=" + Other + "\r\nMode=1\r\n");
  TStartTaskSources FromFile;
  FromFile.SettingsFile = Ini;
  EXPECT_EQ(Read(Task, FromFile).SlotSymbol, kSlotSymbolActive);
  EXPECT_EQ(Read(Other, FromFile).SlotSymbol, -1);
  FromFile.SettingsFile = Dir / "none.ini";
  EXPECT_EQ(Read(Task, FromFile).SlotSymbol, -1);
}

}  // namespace
