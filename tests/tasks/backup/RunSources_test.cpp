#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/DisplayTexts.h"
#include "core/FileTimes.h"
#include "core/StringUtils.h"
#include "core/VolumePaths.h"
#include "support/TestSupport.h"
#include "tasks/backup/run/BackupRun.h"
#include "tasks/backup/BackupRunProbe.h"
#include "tasks/backup/RunFixture.h"
#include "tasks/backup/run/sources/TimeStampFile.h"

namespace {

namespace fs = std::filesystem;
using zvtest::ReadFileBytes;
using zvtest::TempDir;
using zvtest::WriteFileBytes;

// The check is an EXPECT because the ASSERT macros return without a value and cannot be used in a
// function that returns one. A date that cannot be encoded fails the test, which then goes on with
// what Value holds.
TDateTime At(int Y, int M, int D, int H, int N, int S) {
  TDateTime Value = 0;
  EXPECT_TRUE(EncodeDateTime(Y, M, D, H, N, S, 0, Value));
  return Value;
}

// Builds the eight bytes with the lowest first, by shifting and not by copying memory, so the
// order does not depend on the machine. For 1.0, whose bits are 0x3FF0000000000000, that is six
// zero bytes, then F0, then 3F.
std::string DoubleBytes(double Value) {
  uint64_t Bits = 0;
  std::memcpy(&Bits, &Value, sizeof Bits);
  std::string Bytes;
  for (int I = 0; I < 8; ++I) Bytes.push_back(static_cast<char>(Bits >> (8 * I)));
  return Bytes;
}

// The directory iterator promises no order, so the names are sorted before a test compares them.
// Hidden entries are listed too, which is why a leftover temporary file would show up in the
// comparison.
std::vector<std::string> Names(const std::string& Dir) {
  std::vector<std::string> Result;
  for (const auto& Item : fs::directory_iterator(Dir)) Result.push_back(Item.path().filename());
  std::sort(Result.begin(), Result.end());
  return Result;
}

struct TShown {
  TResultStatus Mode;
  std::string Status1, Status2;
  uint32_t Color;
};

// Keeps what the run displays and answers at once in place of a user. A psCancel status is
// answered with kProgressCancel whatever Answer holds; other statuses and Terminate return Answer.
// Hint and Wait are not recorded, so no test can check them here.
class TRecordingProgress : public IProgressSink {
public:
  int ShowStatus(TResultStatus Mode, const std::string& /*Hint*/, const std::string& Status1,
                 const std::string& Status2, std::uint32_t Color, int /*Wait*/) override {
    Shown.push_back({Mode, Status1, Status2, Color});
    return Mode == psCancel ? kProgressCancel : Answer;
  }
  int Terminate() override {
    ++Terminated;
    return Answer;
  }
  void SetTotalAmount(const std::string& Text) override { Amount = Text; }
  void Close() override { ++Closed; }

  int Answer = kProgressNone;
  std::vector<TShown> Shown;
  int Terminated = 0;
  int Closed = 0;
  std::string Amount;
};

// Time stands still at the value a test sets, so elapsed times in the log are exact. SleepMs
// returns at once and TickMs stays 0, which means that code measuring a timeout with this clock
// would not see it pass.
class TFixedClock : public IRunClock {
public:
  TDateTime Now() override { return Time; }
  uint64_t TickMs() override { return 0; }
  void SleepMs(uint32_t /*Ms*/) override {}
  TDateTime Time = 0;
};

class TRecordingHooks : public ISystemHooks {
public:
  void WriteEventLog(std::uint16_t /*Type*/, std::uint32_t EventId,
                     const std::vector<std::string>& Strings) override {
    // Only the first string of an event is kept, and an event without strings is stored with an
    // empty one, so that the index is not read out of range.
    Events.push_back({EventId, Strings.empty() ? std::string() : Strings[0]});
  }
  std::vector<std::pair<uint32_t, std::string>> Events;
};

// Hands out references to its own members, so it has to outlive the runs made with it. Sink,
// Clock_ and Hooks are public because the tests set them beforehand and read them afterwards; the
// prompter and the message box get callbacks that drop their text.
class TTestHost : public IRunHost {
public:
  IProgressSink& Progress() override { return Sink; }
  TRunRequests& Requests() override { return requests_; }
  IPromptHandler& Prompter() override { return prompter_; }
  IMessageBoxHandler& MessageBox() override { return box_; }
  IRunClock& Clock() override { return Clock_; }
  ISystemHooks& System() override { return Hooks; }

  TRecordingProgress Sink;
  TFixedClock Clock_;
  TRecordingHooks Hooks;

private:
  TRunRequests requests_;
  THeadlessPrompter prompter_{[](const std::string&) {}};
  THeadlessMessageBox box_{[](const std::string&) {}};
};

class RunSourcesTest : public ::testing::Test {
protected:
  void SetUp() override {
    IniDir = Dir.path();
    // These are globals outside the fixture. TearDown puts them back, together with ErrorCount and
    // the program's exit code, so that a test does not depend on which one ran before it.
    EventLogAvailable = true;
    ClearExitCode();
    // Times are counted in days, so 65 seconds are 65 / 86400. The clock then reads 12:01:05 for a
    // run started at 12:00:00, and this is where the elapsed time 00:01:05 in the expected log
    // comes from.
    Host.Clock_.Time = Start + 65.0 / 86400;
  }
  void TearDown() override {
    IniDir.clear();
    EventLogAvailable = false;
    ErrorCount = 0;
    ClearExitCode();
  }

  // A run as the preparation leaves it: its log open at level 1.
  std::unique_ptr<TBackupRunProbe> MakeRun(int Nr = 0) {
    TRunOptions Options;
    Options.Nr = Nr;
    auto Run = std::make_unique<TBackupRunProbe>(Host, Options, Result);
    Run->Log.LogDir = Dir.path() + "/";
    Run->Log.DefaultLogFile = LogFile;
    Run->Log.TempDir = Dir.path() + "/";
    EXPECT_EQ(Run->Log.OpenLogFile(1, std::string(), false), 0);
    // The start time and the title are set by hand because the tests skip the preparation. The
    // log's end line, the time stamp and the elapsed time are compared against them.
    Run->StartTime = Start;
    Run->Prepared.Title = "Backup task: t.buj";
    return Run;
  }
  std::string LogText() { return ReadFileBytes(LogFile); }

  TempDir Dir;
  TTestHost Host;
  TRunResult Result;
  // LogFile is built from Dir, and members are initialised in the order of their declaration, so
  // it has to stay below Dir.
  const std::string LogFile = Dir / "Zembra.log";
  const TDateTime Start = At(2024, 3, 1, 12, 0, 0);
};

// ---- Time-stamp file ----

TEST_F(RunSourcesTest, TimeStampFileHoldsTheStartTimeAndCarriesItAsModificationTime) {
  // EST5 is a fixed UTC-5 without daylight saving time, which makes the expected modification time
  // independent of the machine's own zone.
  zvtest::ScopedTimeZone Zone("EST5");
  auto Run = MakeRun();
  const std::string Dest = Dir / "dest";
  fs::create_directory(Dest);
  const std::string Stamp = Dest + "/$TimeStamp.zvu";
  // An older stamp with another value is put there first, so the checks below prove a replacement
  // and not just a first write.
  WriteFileBytes(Stamp, DoubleBytes(40000.25));

  WriteTimeStampFile(Dest, Start, Run->Options.DoBackup);
  // The value counts days from 1899-12-30: 45352 is 2024-03-01, and the half day added to it is
  // 12:00.
  EXPECT_EQ(ReadFileBytes(Stamp), DoubleBytes(45352.5));
  struct stat St {};
  ASSERT_EQ(stat(Stamp.c_str(), &St), 0);
  // 12:00 at UTC-5 is 17:00 UTC.
  EXPECT_EQ(St.st_mtim.tv_sec, 1709312400);
  EXPECT_EQ(St.st_mtim.tv_nsec, 0);
  // The stamp has to be the sole entry afterwards, so no helper file of the replacement may
  // remain. The two reads that follow show that a trailing slash on the folder makes no
  // difference.
  EXPECT_EQ(Names(Dest), std::vector<std::string>{"$TimeStamp.zvu"});
  EXPECT_DOUBLE_EQ(ReadTimeStampFile(Dest), 45352.5);
  EXPECT_DOUBLE_EQ(ReadTimeStampFile(Dest + "/"), 45352.5);
}

// Reading has no error result: a file that does not exist or has fewer than 8 bytes reads as 0,
// the same as no stamp. Extra bytes are ignored, so a valid value followed by "tail" still gives
// 45000.75.
TEST_F(RunSourcesTest, TimeStampFileThatCannotBeReadOrReplaced) {
  auto Run = MakeRun();
  struct TCase {
    const char* Name;
    std::string Content;  // empty: no file
    TDateTime Read;
  } const Cases[] = {
      {"missing", "", 0},
      {"short", "abc", 0},
      {"longer than 8 bytes", DoubleBytes(45000.75) + "tail", 45000.75},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    TempDir Dest;
    if (!Case.Content.empty()) WriteFileBytes(Dest / "$TimeStamp.zvu", Case.Content);
    EXPECT_DOUBLE_EQ(ReadTimeStampFile(Dest.path()), Case.Read);
  }

  // A folder in the stamp's place stays, and no temporary file is left.
  TempDir Dest;
  // The folder is given a subfolder because an empty one could be removed or replaced more easily.
  // With content in it, the write has to give up and leave it as it was.
  fs::create_directories(Dest / "$TimeStamp.zvu/inside");
  WriteTimeStampFile(Dest.path(), Start, Run->Options.DoBackup);
  EXPECT_TRUE(fs::is_directory(Dest / "$TimeStamp.zvu/inside"));
  EXPECT_EQ(Names(Dest.path()), std::vector<std::string>{"$TimeStamp.zvu"});
  EXPECT_DOUBLE_EQ(ReadTimeStampFile(Dest.path()), 0);

  // A destination folder that is gone gets nothing.
  WriteTimeStampFile(Dir / "gone", Start, Run->Options.DoBackup);
  EXPECT_FALSE(fs::exists(Dir / "gone"));
}

// An empty folder counts as holding only the stamp, but one that does not exist does not. Any
// other entry, even a hidden file or an empty folder, makes the answer false, and the stamp's name
// is compared with its letter case.
TEST_F(RunSourcesTest, HoldsOnlyTimeStampFile) {
  auto Run = MakeRun();
  struct TCase {
    const char* Name;
    std::vector<std::string> Files;
    std::vector<std::string> Dirs;
    bool Only;
  } const Cases[] = {
      {"empty", {}, {}, true},
      {"only the stamp", {"$TimeStamp.zvu"}, {}, true},
      {"a hidden file besides", {"$TimeStamp.zvu", ".keep"}, {}, false},
      {"an empty folder besides", {"$TimeStamp.zvu"}, {"sub"}, false},
      {"the stamp in another letter case", {"$timestamp.zvu"}, {}, false},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    TempDir Dest;
    for (const std::string& File : Case.Files) WriteFileBytes(Dest / File, "x");
    for (const std::string& Sub : Case.Dirs) fs::create_directory(Dest / Sub);
    EXPECT_EQ(HoldsOnlyTimeStampFile(Dest.path()), Case.Only);
  }
  EXPECT_FALSE(HoldsOnlyTimeStampFile(Dir / "gone"));
}

// ---- Log lines of a source ----

TEST_F(RunSourcesTest, SourceAndDestinationLinesOfTheLogAndTheMail) {
  auto Run = MakeRun();
  Run->Report.InitMail(mmAlways, Start, std::string(), std::string());
  // InitMail may put lines of its own at the top, so their number is remembered and the comparison
  // below starts after them.
  const size_t MailHead = Run->Report.MailLines().size();
  // The number is the position of the source, and a negative one marks a source that is not
  // selected: -2 logs "2nd Directory: Not selected". That line goes to the log but not to the
  // mail.
  Run->Passes.LogSourceLine(-2, "/data/off", "");
  Run->Passes.LogSourceLine(1, "/data/docs/", "");
  Run->Passes.LogSourceLine(3, "/data/usb/", "BACKUP");
  // Set only now, so that the two selected sources logged before show no second path. From here
  // the log adds the mapped path in brackets under the source, while the mail keeps the plain
  // source line.
  Run->Options.ReplSourceDrv = "/=/snap";
  Run->Passes.LogSourceLine(4, "/data/docs/", "");
  Run->Passes.LogDestLine("/dest/docs/");
  // The flag has to be on after these calls, so a change they make to it while writing the block
  // must not last for later log lines.
  EXPECT_TRUE(Run->Log.LogTime);
  Run->Log.CloseLogFile(false);

  const std::string Mapped = MapPathDrive("/data/docs/", "/=/snap");
  EXPECT_NE(LogText().find("  2nd Directory: Not selected: \"/data/off\"\r\n"
                           "  1st Directory: \r\n"
                           "    Source: /data/docs/\r\n"
                           "  3rd Directory: \r\n"
                           "    Source: :BACKUP:/data/usb/ (/data/usb/)\r\n"
                           "  4th Directory: \r\n"
                           "    Source: /data/docs/\r\n"
                           "            (" + Mapped + ")\r\n"
                           "    Dest.: /dest/docs/\r\n"),
            std::string::npos)
      << LogText();
  const std::vector<std::string>& Mail = Run->Report.MailLines();
  ASSERT_GE(Mail.size(), MailHead);
  EXPECT_EQ(std::vector<std::string>(Mail.begin() + MailHead, Mail.end()),
            (std::vector<std::string>{"  Source: /data/docs/",
                                      "  Source: :BACKUP:/data/usb/ (/data/usb/)",
                                      "  Source: /data/docs/",
                                      "  Dest.: /dest/docs/"}));
}

// ---- Zip name ----

TEST_F(RunSourcesTest, ZipNameGetsItsExtensionOnceAndItsPlaceholdersExpanded) {
  auto Run = MakeRun();
  zvtest::ScopedEnv Env("ZV_ZIPTEST", std::string("office"));
  Run->Task.BackupCount = 7;
  // An empty name gets a default made with the run's date. An ending .zip is recognised in any
  // letter case and kept as written, so archive.ZIP stays, while another extension is treated as
  // part of the name and archive.7z becomes archive.7z.zip.
  struct TCase {
    std::string Given, Made;
  } const Cases[] = {
      {"", "ZV-Zip-2024-03-01.zip"},
      {"archive", "archive.zip"},
      {"archive.ZIP", "archive.ZIP"},
      {"archive.zip", "archive.zip"},
      {"archive.7z", "archive.7z.zip"},
      {"%evar(ZV_ZIPTEST)%-set", "office-set.zip"},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Given);
    EXPECT_EQ(Run->Passes.MakeZipName(Case.Given), Case.Made);
  }
  // The form of the date is left open here. The checks ask only that no percent sign remains and
  // that the first ".zip" is also the end of the name, which rules out a doubled extension.
  std::string Dated = Run->Passes.MakeZipName("Backup-%date%");
  EXPECT_EQ(Dated.find('%'), std::string::npos) << Dated;
  EXPECT_EQ(Dated.substr(Dated.size() - 4), ".zip");
  EXPECT_EQ(Dated.find(".zip"), Dated.size() - 4);
}

// ---- The end of a run ----

TEST_F(RunSourcesTest, EndStateExitCodeAndResultOfEachWayARunEnds) {
  // The defaults describe a clean, visible end, so each case names just what differs from it. The
  // upper fields are put into the run before FinishRun, and those from ExitCode on are compared
  // afterwards.
  struct TCase {
    const char* Name;
    TPrepareOutcome Outcome = prContinue;
    TBuStatus Status = bsOK;
    bool CancelRequest = false;
    int Errors = 0, Warnings = 0;
    int64_t BytesFailed = 0;
    int EarlierCode = 0;  // set by this run before its end (a missing source)
    int Wait = 0;
    int Answer = kProgressNone;
    // Expected.
    int ExitCode = 0;
    int RunState = 0;
    bool Shown = true;
    TResultStatus Mode = psOK;
    std::string ResultText;
    bool Completed = true;
    TBuResult RunResult = brOK;
    bool Event = false;
  };
  const std::string Failed = SizeToText(false, 2048);
  std::vector<TCase> Cases(12);
  Cases[0] = {.Name = "clean", .ResultText = "OK"};
  Cases[1] = {.Name = "warnings only", .Warnings = 2, .RunState = 4, .Mode = psWarning,
              .ResultText = "2 warnings during backup"};
  // The run had already set code 3 for its source, and the two counted errors do not replace it
  // with 4. The run state is 4 all the same, since it follows the errors.
  Cases[2] = {.Name = "errors after a missing source", .Errors = 2, .BytesFailed = 2048,
              .EarlierCode = 3, .ExitCode = 3, .RunState = 4, .Mode = psError,
              .ResultText = "2 errors during backup (" + Failed + ")"};
  Cases[3] = {.Name = "one error", .Errors = 1, .ExitCode = 4, .RunState = 4, .Mode = psError,
              .ResultText = "1 error during backup"};
  // The status stays bsOK here and only the request is pending, so FinishRun itself has to notice
  // the cancel and turn the end into code 5.
  Cases[4] = {.Name = "cancel between two files", .CancelRequest = true, .ExitCode = 5,
              .RunState = 5, .Mode = psCancel, .ResultText = "Canceled by user",
              .Completed = false, .RunResult = brError};
  Cases[5] = {.Name = "full volume", .Status = bsFull, .Errors = 1, .ExitCode = 5, .RunState = 5,
              .Mode = psCancel, .ResultText = "Canceled because of full destination volume",
              .Completed = false, .RunResult = brError};
  // When the preparation fails, the run is not completed and has an error code, yet its result
  // stays brOK. Only the cancelled and the full-volume case give brError.
  Cases[6] = {.Name = "destination not available", .Outcome = prDestUnavailable, .ExitCode = 2,
              .RunState = 2, .Mode = psError,
              .ResultText = "Directory \"/nowhere/dest\" not available for backup!",
              .Completed = false};
  Cases[7] = {.Name = "schedule subfolder not made", .Outcome = prSubfolderFailed,
              .ExitCode = 4, .RunState = 4, .Mode = psError,
              .ResultText = "Could not create directory:\r\n\"/nowhere/dest\"",
              .Completed = false};
  // A wait value of -1 makes the run quiet. Its failure is then not displayed but written as a
  // system event, while a clean quiet run, the next case, is still shown and writes no event.
  Cases[8] = {.Name = "quiet with errors", .Errors = 1, .Wait = -1, .ExitCode = 4,
              .RunState = 4, .Shown = false, .ResultText = "1 error during backup",
              .Event = true};
  Cases[9] = {.Name = "quiet and clean still shows its end", .Wait = -1, .ResultText = "OK"};
  Cases[10] = {.Name = "quiet cancel keeps the preselected shutdown", .CancelRequest = true,
               .Wait = -1, .Answer = kProgressShutdown, .ExitCode = 5, .RunState = 5,
               .Shown = false, .ResultText = "Canceled by user", .Completed = false,
               .RunResult = brShutdown, .Event = true};
  Cases[11] = {.Name = "quiet errors with shutdown", .Errors = 3, .Wait = -1,
               .Answer = kProgressShutdown, .ExitCode = 4, .RunState = 4, .Shown = false,
               .ResultText = "3 errors during backup", .RunResult = brShutdown, .Event = true};

  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    // The host, the log file and Result are shared by all cases, so they are cleared here. A
    // cancel request left over from one case would otherwise stop the next run as well.
    unlink(LogFile.c_str());
    Host.Sink = TRecordingProgress();
    Host.Sink.Answer = Case.Answer;
    Host.Hooks.Events.clear();
    Host.Requests().Reset();
    if (Case.CancelRequest) Host.Requests().RequestCancel(false);
    Result = TRunResult();
    auto Run = MakeRun();
    zvrun::PutStatus(Run->Outcome, Case.Status);
    Run->Prepared.Interaction.WaitValue = Case.Wait;
    // Action 1 is the one that SubsequentActionToResult turns into 9, the code of brShutdown. The
    // task's option and the answer of the progress display therefore ask for the same thing.
    Run->Options.BuAction = Case.Answer == kProgressShutdown ? 1 : 0;
    Run->Counters.Errors = Case.Errors;
    Run->Counters.Warnings = Case.Warnings;
    Run->Counters.BytesFailed = Case.BytesFailed;
    Run->Counters.FilesSelected = 4;
    Run->Counters.FilesCopied = 3;
    // A run that got to its end syncs its destination: one that is there.
    Run->Prepared.DestPath = Case.Outcome == prDestUnavailable ? "/nowhere/dest" : Dir.path();
    Run->Prepared.BaseDir = "/nowhere/dest";
    if (Case.EarlierCode) Run->Report.SetExitCode(Case.EarlierCode, Run->Options.Nr);

    // CleanupRun comes after FinishRun, and the log is closed before its text is read, so the
    // checks see the complete log of this case.
    Run->End.FinishRun(Case.Outcome);
    Run->End.CleanupRun();
    Run->Log.CloseLogFile(false);

    // The code is read from Result and not from GetExitCode, because the program's code is not
    // cleared between the cases and would still carry that of an earlier one.
    EXPECT_EQ(Result.ExitCode.Code, Case.ExitCode);
    EXPECT_EQ(Result.RunState, Case.RunState);
    EXPECT_EQ(Run->Outcome.ResultText(), Case.ResultText);
    EXPECT_EQ(Run->Outcome.Completed(), Case.Completed);
    EXPECT_EQ(Result.Result, Case.RunResult);
    // A stopped run knows its total of files from the last run's counts,
    // and no total of bytes.
    const bool Stopped = Case.Status != bsOK || Case.CancelRequest;
    const std::string Copied =
        Stopped ? "3 of 4 files copied (" + SizeToText(false, 0) + ")" : CopyProgressText(3, 4, 0, 0);
    ASSERT_EQ(Host.Sink.Shown.size(), Case.Shown ? 1u : 0u);
    if (Case.Shown) {
      EXPECT_EQ(Host.Sink.Shown[0].Mode, Case.Mode);
      // Warnings share the colour of failures; only psOK has the other one.
      EXPECT_EQ(Host.Sink.Shown[0].Color, Case.Mode == psOK ? kStatusColorOK : kStatusColorFailed);
      // A run that got past its preparation shows its copy counts in the first status text. One
      // that failed there shows the reason instead.
      EXPECT_NE(Host.Sink.Shown[0].Status1.find(Case.Outcome == prContinue ? Copied : Case.ResultText),
                std::string::npos)
          << Host.Sink.Shown[0].Status1;
    }
    ASSERT_EQ(Host.Hooks.Events.size(), Case.Event ? 1u : 0u);
    if (Case.Event) {
      EXPECT_EQ(Host.Hooks.Events[0].first, 0xC0000011u);
      EXPECT_EQ(Host.Hooks.Events[0].second, Case.ResultText);
    }

    std::string Log = LogText();
    EXPECT_NE(Log.find("  ==> End: 2024-03-01 12:01:05 - Backup task: t.buj\r\n"),
              std::string::npos)
        << Log;
    // A result text may contain a line break, as in the case of the subfolder, but the log folds
    // it into a blank so that the status stays on one line.
    EXPECT_NE(Log.find("  Status: " + ReplaceAllText(Case.ResultText, "\r\n", " ") +
                       " - Elapsed time: 00:01:05\r\n"
                       "          Backup: " + Copied + "\r\n"),
              std::string::npos)
        << Log;
    if (Case.Outcome != prContinue) {
      EXPECT_NE(Log.find("  *** " + (Case.Outcome == prDestUnavailable
                                        ? Case.ResultText
                                        : std::string("Could not create directory: "
                                                      "\"/nowhere/dest\""))),
                std::string::npos);
    }
    if (Case.RunResult == brShutdown) {
      EXPECT_NE(Log.find("  ==> The system will be shut down!\r\n"), std::string::npos);
    }
  }
}

TEST_F(RunSourcesTest, EachRunKeepsItsOwnExitCodeBesidesTheProgramsCode) {
  // An earlier task of the same program instance failed with a missing source.
  SetExitCode(kExitSourceUnavailable, 0);
  {
    auto Run = MakeRun();
    Run->End.FinishRun(prContinue);
    EXPECT_EQ(Result.ExitCode.Code, 0);
    EXPECT_EQ(Result.RunState, 0);
    Run->Log.CloseLogFile(true);
  }
  // The clean run's log and error-log entry do not carry the earlier failure.
  EXPECT_FALSE(fs::exists(Dir / "ZvErrors.log"));
  EXPECT_EQ(GetExitCode().Code, kExitSourceUnavailable);

  Result = TRunResult();
  auto Run = MakeRun();
  // One error gives the run its own code kExitErrors. For the program it counts only if no code is
  // set yet, so kExitSourceUnavailable remains there.
  Run->Counters.Errors = 1;
  Run->End.FinishRun(prContinue);
  EXPECT_EQ(Result.ExitCode.Code, kExitErrors);
  // The program keeps the more specific code of the earlier run.
  EXPECT_EQ(GetExitCode().Code, kExitSourceUnavailable);
}

// FinishRun decides whether the results of a scan are kept. A completed run keeps the new counts,
// moves LastZyk from 2 up to AktZyk, which is 3, and stores its start in LastTime. A cancelled run
// leaves the slot as it was, so the step is not counted as done.
TEST_F(RunSourcesTest, SourcesKeepTheirNewCountersOnlyAfterACompletedRun) {
  for (bool Cancelled : {false, true}) {
    SCOPED_TRACE(Cancelled ? "cancelled" : "completed");
    Result = TRunResult();
    TAutoTask Slot("t");
    Slot.SchedProps.StepMode = 1;
    Slot.SchedProps.AktZyk = 3;
    Slot.SchedProps.LastZyk = 2;
    auto Run = MakeRun(2);
    Result.Slot = Slot;
    TExtensionList Entry(TTimePeriod(), sdmNormal);
    Entry.ICount = 10;
    Entry.IBytes = 1000;
    Run->Task.Dirs.push_back(Entry);
    // Saves 10 and 1000 as the values to go back to, so it has to come before the new counts are
    // set. After a cancel FinishRun restores them; after a completed run 12 and 1200 stay.
    SaveDirCounters(Run->Task.Dirs);
    Run->Task.Dirs[0].ICount = 12;
    Run->Task.Dirs[0].IBytes = 1200;
    zvrun::PutStatus(Run->Outcome, Cancelled ? bsCanceled : bsOK);

    Run->End.FinishRun(prContinue);
    EXPECT_EQ(Run->Task.Dirs[0].ICount, Cancelled ? 10 : 12);
    EXPECT_EQ(Run->Task.Dirs[0].IBytes, Cancelled ? 1000 : 1200);
    ASSERT_TRUE(Result.Slot);
    EXPECT_EQ(Result.Slot->SchedProps.LastZyk, Cancelled ? 2 : 3);
    EXPECT_DOUBLE_EQ(Result.Slot->LastTime, Cancelled ? 0 : Start);
  }
}

// The total a run starts with: the stored counts of its sources, and a
// source never scanned (stored as -1) makes it a count still going on.
TEST_F(RunSourcesTest, StartTotalSaysWhenItIsNotKnownYet) {
  const bool SavedSizes = ZvSettings.ViewSettings.SizeProgress;
  // With this setting off, the expected totals are plain file counts. It is a global, and its old
  // value is put back at the end of the test.
  ZvSettings.ViewSettings.SizeProgress = false;
  struct TCase {
    std::vector<int64_t> Counts;
    const char* Amount;
  } Cases[] = {
      {{10, 5}, "15 files"},
      {{-1}, "still counting"},
      {{10, -1}, "10 files so far, still counting"},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Amount);
    auto Run = MakeRun();
    for (int64_t Count : C.Counts) {
      TExtensionList Entry(TTimePeriod(), sdmNormal);
      Entry.ICount = Count;
      Run->Task.Dirs.push_back(Entry);
    }
    Run->Preparation.ResetCounters();
    EXPECT_EQ(Host.Sink.Amount, C.Amount);
  }
  ZvSettings.ViewSettings.SizeProgress = SavedSizes;
}

TEST_F(RunSourcesTest, ArchiveStateIsCommittedWithTheFilesTheRunBackedUp) {
  const std::string Copied = Dir / "copied.txt";
  const std::string Other = Dir / "other.txt";
  WriteFileBytes(Copied, "a");
  WriteFileBytes(Other, "b");
  const std::string StateFile = Dir / "state/task.state";
  {
    auto Run = MakeRun();
    Run->ArchiveState = std::make_unique<TArchiveState>(StateFile);
    // The state file and its folder do not exist yet. Load treats that as an empty state and
    // returns 0, not an error.
    ASSERT_EQ(Run->ArchiveState->Load(), 0u);
    // The mark is held in this object until FinishRun saves it. The second TArchiveState below
    // reads the file again and so proves that the mark reached the disk.
    ASSERT_EQ(Run->ArchiveState->MarkBackedUp(Copied), 0u);
    Run->End.FinishRun(prContinue);
    EXPECT_EQ(Run->Counters.Warnings, 0);
  }
  TArchiveState Saved(StateFile);
  ASSERT_EQ(Saved.Load(), 0u);
  EXPECT_FALSE(Saved.IsArchiveSet(Copied));
  // A file without an entry counts as having its archive flag set, so a file the run did not back
  // up is due the next time.
  EXPECT_TRUE(Saved.IsArchiveSet(Other));

  // A state that cannot be written is a warning of the run, never silent.
  unlink(LogFile.c_str());
  Result = TRunResult();
  auto Run = MakeRun();
  // An ordinary file stands where the state's folder would have to be, so the folder cannot be
  // made and saving fails whatever rights the test runs with.
  WriteFileBytes(Dir / "blocker", "");
  Run->ArchiveState = std::make_unique<TArchiveState>(Dir / "blocker/task.state");
  ASSERT_EQ(Run->ArchiveState->MarkBackedUp(Copied), 0u);
  Run->End.FinishRun(prContinue);
  // The state has to be saved before the result text is made, or the text would miss this warning.
  // The exit code stays 0, because warnings alone do not set one.
  EXPECT_EQ(Run->Counters.Warnings, 1);
  EXPECT_EQ(Run->Outcome.ResultText(), "1 warning during backup");
  EXPECT_EQ(Result.ExitCode.Code, 0);
  EXPECT_NE(LogText().find("  *** Archive state could not be saved: \""), std::string::npos);
}

// A stop (SIGTERM among them) while the run waits for the lock of the
// archive state ends the wait, and the run is a stopped one: exit 5, no
// error counted, no completed run.
TEST_F(RunSourcesTest, AStopDuringTheWaitForTheArchiveStateIsAStoppedRun) {
  const std::string Copied = Dir / "copied.txt";
  WriteFileBytes(Copied, "a");
  const std::string StateFile = Dir / "state/task.state";
  fs::create_directories(Dir / "state");
  TFsFd Holder;
  ASSERT_EQ(FsOpen(StateFile + ".lock", O_RDWR | O_CREAT, 0600, Holder), 0u);
  // A flock lock belongs to the opened file, not to the process. A second opening of the lock file
  // in this same process therefore has to wait, just as another program would.
  ASSERT_EQ(flock(Holder.Get(), LOCK_EX), 0);
  auto Run = MakeRun();
  Run->ArchiveState = std::make_unique<TArchiveState>(StateFile);
  ASSERT_EQ(Run->ArchiveState->MarkBackedUp(Copied), 0u);
  // The request is made before FinishRun, so it is already pending when the wait begins. Without
  // it the run would be waiting for a lock that Holder keeps until the test ends.
  Host.Requests().RequestCancelFromSignal();
  Run->End.FinishRun(prContinue);
  EXPECT_EQ(Run->Counters.Errors, 0);
  EXPECT_EQ(Result.ExitCode.Code, kExitCancelled);
  EXPECT_FALSE(Run->Outcome.Completed());
  EXPECT_NE(LogText().find("Archive state could not be saved"), std::string::npos);
  TArchiveState Saved(StateFile);
  // Holder still has the lock here, so Load has to work without it. The copied file keeps its
  // archive flag, since the mark was not saved, and will be due again in the next run.
  ASSERT_EQ(Saved.Load(), 0u);
  EXPECT_TRUE(Saved.IsArchiveSet(Copied));
}

// Covers what FinishRun does with the base folder. With no files in it, a base in a dated
// destination or a schedule subfolder is removed, while the plain destination stays. With files,
// the stamp is renewed if the destination was cleared or the option is on; an alternating schedule
// keeps and stamps its step even when it is empty.
TEST_F(RunSourcesTest, DestinationBaseAfterTheSources) {
  struct TCase {
    const char* Name;
    std::string Destination = "dest";  // task text below Dir
    std::string Sub{};                  // schedule subfolder below the destination path
    bool Alternating = false, ClearDest = false, WriteTs = false;
    bool HasFile = false;
    // Expected.
    bool BaseKept = true;
    bool Stamp = false;
  };
  std::vector<TCase> Cases(7);
  Cases[0] = {.Name = "nothing written, the destination itself stays", .ClearDest = true};
  Cases[1] = {.Name = "nothing written into a dated folder", .Destination = "dest-%date%",
              .ClearDest = true, .BaseKept = false};
  Cases[2] = {.Name = "nothing written into a subfolder", .Sub = "BD01", .BaseKept = false};
  Cases[3] = {.Name = "alternating schedule keeps its empty step", .Sub = "BD01F",
              .Alternating = true, .Stamp = true};
  Cases[4] = {.Name = "cleared destination gets the stamp", .ClearDest = true, .HasFile = true,
              .Stamp = true};
  Cases[5] = {.Name = "update without the option gets none", .HasFile = true};
  Cases[6] = {.Name = "update with the option", .WriteTs = true, .HasFile = true, .Stamp = true};

  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    TempDir Root;
    // The real folder has a fixed name, while the task text may contain %date%. The text alone
    // tells FinishRun whether the destination is a dated folder, so the two need not match.
    const std::string DestPath = Root / "dest-x";
    const std::string Base = Case.Sub.empty() ? DestPath : DestPath + "/" + Case.Sub;
    fs::create_directories(Base);
    // A stamp of an earlier run.
    WriteFileBytes(Base + "/$TimeStamp.zvu", DoubleBytes(45000));
    if (Case.HasFile) {
      fs::create_directories(Base + "/Drvroot/src");
      WriteFileBytes(Base + "/Drvroot/src/a.txt", "a");
    }
    auto Run = MakeRun();
    Run->Task.Destination = Root / Case.Destination;
    Run->Task.ClearDest = Case.ClearDest;
    Run->Task.WriteTsFile = Case.WriteTs;
    Run->Prepared.Mode.Alternating = Case.Alternating;
    Run->Prepared.DestPath = DestPath;
    Run->Prepared.BaseDir = Base;
    Run->LastSourceDest = Base + "/Drvroot/src/";
    Run->End.FinishRun(prContinue);

    EXPECT_EQ(fs::exists(Base), Case.BaseKept);
    if (!Case.BaseKept) continue;
    // This is the plain destination without files. The folder stays, but the old stamp has to be
    // gone, because it would speak of a backup that is no longer there.
    if (!Case.Stamp && !Case.HasFile) {
      EXPECT_TRUE(fs::is_empty(Base));
      continue;
    }
    TDateTime Stamp = ReadTimeStampFile(Base);
    EXPECT_DOUBLE_EQ(Stamp, Case.Stamp ? Start : 45000);
    // The base folder carries the run's start.
    if (Case.HasFile) {
      // Writing a file into the folder changes the folder's own time, so it has to be set after
      // the stamp. The tolerance of 1e-7 days is about 9 milliseconds. This also holds for the
      // update that leaves the old stamp alone.
      EXPECT_NEAR(GetDirAge(Base), Start, 1e-7);
    }
  }
}

}  // namespace
