// What the page "Data backups" shows of the selected task, read from task
// files written by the test, and the values the page writes back into a
// task file at once.
#include "app/logic/BackupTaskInfo.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "core/DisplayTexts.h"
#include "core/IniFileUtils.h"
#include "core/TaskSummaries.h"
#include "core/ZvSettings.h"
#include "support/TestSupport.h"
#include "tasks/backup/BackupTaskFile.h"

namespace {

// Each test writes a small task file with Put, lets ReadBackupTaskInfo turn it into a
// TBackupTaskInfo, and checks the texts, states and permitted actions the page takes from it. What
// lies outside the task file, such as the destination's status, the scheduler and the time slots,
// comes in through TBackupTaskSources, so the tests can replace it. The writing test goes the
// other way and reads the file again to see what was kept.
class BackupTaskInfoTest : public ::testing::Test {
protected:
  // CurTaskDir is shared by the whole process and is joined directly with a file name, hence the
  // slash at the end. It lets a test name a task as "sched task" instead of by its full path.
  void SetUp() override { CurTaskDir = Dir.path() + "/"; }
  // Cleared before Dir is destroyed, so that no later test looks for tasks in a folder that is
  // gone.
  void TearDown() override { CurTaskDir.clear(); }

  // Overwrites a file of the same name, which lets one test reuse "t.buj" for several cases. More
  // is appended as it is, so Global has to end with a line break and More has to open its own
  // section.
  std::string Put(const std::string& Name, const std::string& Global,
                  const std::string& More = "") {
    const std::string Path = Dir / Name;
    zvtest::WriteFileBytes(Path, "[Global]\r\n" + Global + More);
    return Path;
  }
  // Destinations named "/net..." are on a server, "/gone..." absent.
  static TBackupTaskSources FakeDestinations() {
    TBackupTaskSources Sources;
    Sources.DestinationStatus = [](const std::string& Dest, int& State) {
      // rfind with position 0 tests for a prefix: "/net/share" gives kDestNetwork, "/gone/usb"
      // kDestNotAvailable and "/backup/daily" kDestLocal.
      State = Dest.rfind("/net", 0) == 0 ? kDestNetwork
              : Dest.rfind("/gone", 0) == 0 ? kDestNotAvailable
                                              : kDestLocal;
      // The path is echoed so that a test can tell which one was asked about.
      return "status of " + Dest;
    };
    return Sources;
  }

  zvtest::TempDir Dir;
};

TEST_F(BackupTaskInfoTest, DestinationKindStatusAndNewTaskFolder) {
  struct TCase {
    const char* Global;
    TDestKind Kind;
    const char* Shown;
    int State;
    // True for the server row alone: its free space is queried separately, while local and absent
    // destinations need no such query.
    bool Query;
    const char* NewFolder;
  } Cases[] = {
      {"Destination=/backup/daily\r\nDestMode=5\r\nZipName=Daily\r\n", dkZipInFolder,
       "/backup/daily/Daily.zip", kDestLocal, false, "/backup/daily/"},
      {"Destination=/net/share\r\nDestMode=1\r\n", dkFolder, "/net/share", kDestNetwork, true,
       "/net/share"},
      {"Destination=/gone/usb\r\n", dkFolder, "/gone/usb", kDestNotAvailable, false, "/gone/usb"},
  };
  for (const TCase& C : Cases) {
    TBackupTaskInfo Info;
    ASSERT_TRUE(ReadBackupTaskInfo(Put("t.buj", C.Global), FakeDestinations(), Info));
    EXPECT_EQ(Info.DestKind, C.Kind) << C.Global;
    EXPECT_EQ(Info.Summary.Destination, C.Shown);
    EXPECT_EQ(Info.DestinationHint, std::string("Destination: ") + C.Shown);
    EXPECT_EQ(Info.StatusState, C.State);
    EXPECT_EQ(Info.QueryFreeSpace, C.Query);
    // The folder decides the status, not the archive in it.
    EXPECT_EQ(Info.StatusText, "status of " + TMemIniFile(Dir / "t.buj").ReadString("Global", "Destination", ""));
    // An archive task proposes the folder that holds the archive, with a slash at the end; a
    // folder task proposes its destination unchanged.
    EXPECT_EQ(ProposeNewTask(Info).Folder, C.NewFolder);
    EXPECT_FALSE(ProposeNewTask(Info).Ftp);
  }

  // The Destination entry is left in on purpose: with FtpBackup=1 it must not count, or the status
  // would read "status of /net/x".
  const std::string Ftp =
      Put("ftp.buj", "FtpBackup=1\r\nDestination=/net/x\r\n",
          "[Ftp]\r\nHost=ftp.example.org\r\nUser=amy\r\nDirectory=/b\r\n");
  TBackupTaskInfo Info;
  ASSERT_TRUE(ReadBackupTaskInfo(Ftp, FakeDestinations(), Info));
  EXPECT_EQ(Info.DestKind, dkFtpServer);
  EXPECT_TRUE(Info.FtpBackup);
  EXPECT_EQ(Info.StatusText, "Backup destination on FTP server");
  EXPECT_EQ(Info.StatusState, kDestNetwork);
  // The state is kDestNetwork as for a share, but an FTP server is not asked for free space.
  EXPECT_FALSE(Info.QueryFreeSpace);
  const TNewTaskProposal Proposal = ProposeNewTask(Info);
  EXPECT_TRUE(Proposal.Ftp);
  EXPECT_EQ(Proposal.FtpPar.Host, "ftp.example.org");
  // The new task takes over the server but not the directory "/b", so the two tasks do not share
  // one by default.
  EXPECT_EQ(Proposal.FtpPar.Directory, "");

  // A real local folder through the real status.
  ASSERT_TRUE(ReadBackupTaskInfo(Put("local.buj", "Destination=" + Dir.path() + "\r\n"), {}, Info));
  EXPECT_EQ(Info.StatusState, kDestLocal);
  EXPECT_NE(Info.StatusText.find("Backup destination on a local file system"), std::string::npos);

  // The inner parentheses are needed: without them the preprocessor would split the braces at
  // their commas into extra macro arguments.
  EXPECT_EQ(DestinationStatusColour(kDestLocal, false), (TRgbColour{0, 128, 0}));
  EXPECT_EQ(DestinationStatusColour(kDestNetwork, true), (TRgbColour{173, 216, 230}));
  EXPECT_EQ(DestinationStatusColour(kDestNotAvailable, false), (TRgbColour{255, 0, 0}));
  EXPECT_EQ(NetFreeSpaceText(false, 0, 0), "Backup destination on server (not connected)");
  // The sizes are formatted by SizeToText here too, so the test does not depend on how it writes
  // numbers.
  EXPECT_EQ(NetFreeSpaceText(true, 1024, 4096),
            "Backup destination on server (" + SizeToText(false, 1024) + " free of " +
                SizeToText(false, 4096) + ")");
}

TEST_F(BackupTaskInfoTest, NameLogAndSymbols) {
  TBackupTaskInfo Info;
  TBackupTaskSources Sources = FakeDestinations();
  // Stands in for the scheduler: a path containing "sched" is found at index 2, any other gives
  // -1.
  Sources.SchedIndex = [](const std::string& File) { return File.find("sched") != std::string::npos ? 2 : -1; };
  Sources.SchedulerUsable = true;
  // Named without its extension, as list entries may be.
  Put("sched task.buj", "Destination=/backup\r\nLogFile=3\r\nLogName=%taskname%.log\r\n",
      "[User]\r\nUsername=amy\r\n");
  // The folder comes from CurTaskDir and the extension is added, giving the full path checked
  // below.
  ASSERT_TRUE(ReadBackupTaskInfo("sched task", Sources, Info));
  EXPECT_EQ(Info.CurrentTask, Dir / "sched task.buj");
  EXPECT_EQ(Info.Name, "sched task");
  EXPECT_EQ(Info.SchedIndex, 2);
  // The scheduler's symbol follows the scheduled task that starts it.
  EXPECT_TRUE(Info.Summary.Scheduled);
  EXPECT_TRUE(Info.OtherAccount);
  EXPECT_EQ(Info.LogMode, 3);
  EXPECT_EQ(Info.LogText, "Log: " + LogModeText(3));
  // The hint shows the resolved log path, not the "%taskname%.log" written in the file.
  EXPECT_EQ(Info.LogButtonHint, "Show log file:\r\n" + GetTaskLogName(Info.CurrentTask));
  EXPECT_TRUE(Info.CanStart());
  EXPECT_TRUE(Info.CanEdit());
  EXPECT_TRUE(Info.CanUseScheduler);

  // A log at a destination that is absent cannot be shown.
  ASSERT_TRUE(ReadBackupTaskInfo(Put("usb.buj", "Destination=/gone/usb\r\nLogName=%DEST%/run.log\r\n"),
                                 Sources, Info));
  // With the destination absent, %DEST% stays in the text as written.
  EXPECT_EQ(Info.LogButtonHint, "Log not available:\r\n%DEST%/run.log");
  // This file has no LogFile entry, so 1 is the default. Info still held the previous task's
  // values, so the checks down to Scheduled also show that a read resets them.
  EXPECT_EQ(Info.LogMode, 1);
  EXPECT_FALSE(Info.OtherAccount);
  EXPECT_EQ(Info.SchedIndex, -1);
  EXPECT_FALSE(Info.Summary.Scheduled);

  EXPECT_FALSE(ReadBackupTaskInfo("", Sources, Info));
  EXPECT_EQ(Info.CurrentTask, "");
  EXPECT_EQ(Info.LogMode, -1);
  EXPECT_FALSE(Info.CanStart());
  // Having no task still allows editing, unlike a read error, which blocks it.
  EXPECT_TRUE(Info.CanEdit());
  EXPECT_FALSE(ReadBackupTaskInfo(Dir / "missing.buj", Sources, Info));
  // A missing file clears CurrentTask, whereas an unreadable one keeps its path.
  EXPECT_EQ(Info.CurrentTask, "");

}

TEST_F(BackupTaskInfoTest, AnUnreadableFileIsAReadError) {
  // Root can read a file whatever its mode, so the check needs an ordinary account. Where the
  // helper returns false, the test ends without checking anything.
  if (!zvtest::RunAsNobody(Dir.path())) return;
  TBackupTaskInfo Info;
  const std::string Locked = Put("locked.buj", "Destination=/backup\r\n");
  chmod(Locked.c_str(), 0);
  EXPECT_FALSE(ReadBackupTaskInfo(Locked, FakeDestinations(), Info));
  EXPECT_TRUE(Info.ReadError);
  EXPECT_EQ(Info.Name, "Error reading backup task!");
  EXPECT_EQ(Info.CurrentTask, Locked);
  EXPECT_FALSE(Info.CanEdit());
  EXPECT_FALSE(Info.CanStart());
}

TEST_F(BackupTaskInfoTest, TheTasksTimeSchedules) {
  const std::string Task = Put("t.buj", "");
  // Sixteen slots that belong to no task; the test then fills three of them, one for another task.
  std::vector<TAutoTask> Slots(16, TAutoTask(""));
  Slots[2] = TAutoTask(Task);
  Slots[2].BuProcess = asLogon;
  Slots[9] = TAutoTask(Task);
  Slots[9].BuProcess = asByRequest;
  Slots[5] = TAutoTask(Dir / "other.buj");
  Slots[5].BuProcess = asLogon;
  TBackupTaskSources Sources = FakeDestinations();
  // Only the address is handed over, so Slots has to outlive the reads.
  Sources.Slots = &Slots;
  TBackupTaskInfo Info;
  ASSERT_TRUE(ReadBackupTaskInfo(Task, Sources, Info));
  ASSERT_EQ(Info.Schedules.size(), 2u);
  // The first number counts this task's own schedules, the one in brackets is the slot counted
  // from 1: index 2 shows as 3 and index 9 as 10. Index 5 is left out because it starts other.buj.
  EXPECT_EQ(Info.Schedules[0].Text, "1: Always at login (3)");
  EXPECT_EQ(Info.Schedules[0].Slot, 3);
  EXPECT_EQ(Info.Schedules[1].Text, "2: By request (10)");
  EXPECT_TRUE(Info.CanEditSchedule());

  ASSERT_TRUE(ReadBackupTaskInfo(Put("none.buj", ""), Sources, Info));
  EXPECT_TRUE(Info.Schedules.empty());
  EXPECT_FALSE(Info.CanEditSchedule());
  EXPECT_EQ(NoScheduleText(), "No schedule configured for this task");
}

TEST_F(BackupTaskInfoTest, DescriptionAndLogSettingsAreWrittenAtOnce) {
  std::string Message;
  // An older file keeps quotes as "#": its note and plain commands move to
  // the current form, so a "#" in the new note stays a "#".
  const std::string Old = Put("old.buj",
                              "Note=#old#\r\nPreCommand=run #a b#\r\nPostCommand=x\r\nDestination=/d\r\n",
                              "[Dir0]\r\nSource=/home\r\n");
  ASSERT_TRUE(WriteTaskNote(Old, {"Say \"hi\"", "#1 task", "a, b"}, Message)) << Message;
  TBackupTaskInfo Info;
  ASSERT_TRUE(ReadBackupTaskInfo(Old, FakeDestinations(), Info));
  EXPECT_EQ(Info.Summary.Note, (std::vector<std::string>{"Say \"hi\"", "#1 task", "a, b"}));
  const TMemIniFile Written(Old);
  // Converted along with the note, because one setting covers the quotes of the whole file: "#a
  // b#" becomes a quoted "a b".
  EXPECT_EQ(Written.ReadString("Global", "PreCommand", ""), "run \"a b\"");
  EXPECT_EQ(Written.ReadString("Global", "Destination", ""), "/d");
  EXPECT_EQ(Written.ReadString("Dir0", "Source", ""), "/home");

  // Enciphered commands are no text to convert.
  const std::string Enc = Put("enc.buj", "RawQuotes=0\r\nEncryptCommands=1\r\nPreCommand=AB#CD\r\n");
  ASSERT_TRUE(WriteTaskNote(Enc, {"n"}, Message)) << Message;
  // Replacing this "#" by a quote would damage the enciphered text.
  EXPECT_EQ(TMemIniFile(Enc).ReadString("Global", "PreCommand", ""), "AB#CD");

  ASSERT_TRUE(WriteTaskLogSettings(Old, 0x43, "%taskname%-x.log", Message)) << Message;
  ASSERT_TRUE(ReadBackupTaskInfo(Old, FakeDestinations(), Info));
  EXPECT_EQ(Info.LogMode, 0x43);
  EXPECT_EQ(Info.LogName, "%taskname%-x.log");
  // Writing the log settings leaves the three note lines alone.
  EXPECT_EQ(Info.Summary.Note.size(), 3u);

  EXPECT_FALSE(WriteTaskNote(Dir / "missing.buj", {"n"}, Message));
  EXPECT_NE(Message.find("missing.buj"), std::string::npos);
  // A failed write must not leave a new file that holds nothing but a note.
  EXPECT_FALSE(std::filesystem::exists(Dir / "missing.buj"));
}

}  // namespace
