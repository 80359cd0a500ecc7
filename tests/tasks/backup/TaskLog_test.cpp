#include "tasks/backup/run/TaskLog.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/DisplayTexts.h"
#include "core/ErrorTexts.h"
#include "core/ZvSettings.h"
#include "support/ScopedMediumPlaces.h"
#include "platform/TempFiles.h"
#include "support/TestSupport.h"

namespace {

namespace fs = std::filesystem;
using zvtest::ReadFileBytes;
using zvtest::TempDir;
using zvtest::WriteFileBytes;

const std::string kBom = "\xEF\xBB\xBF";

TDateTime At(int Y, int M, int D, int H, int N, int S) {
  TDateTime Value = 0;
  EXPECT_TRUE(EncodeDateTime(Y, M, D, H, N, S, 250, Value));
  return Value;
}

bool FileExists(const std::string& Name) { return access(Name.c_str(), F_OK) == 0; }

class TaskLogTest : public ::testing::Test {
protected:
  void SetUp() override {
    IniDir = Dir.path();
    ErrorCount = 0;
    Log.LogDir = Dir.path() + "/";
    Log.DefaultLogFile = Dir / "Zembra.log";
    Log.TempDir = Dir.path() + "/";
    Log.LogSize = 0;
    Log.Hooks.Now = [this] { return Clock; };
    Log.Hooks.ExitCode = [this] { return ExitCode; };
    Log.Hooks.Sleep = [this](uint32_t Ms) { Slept.push_back(Ms); };
    Log.Hooks.ErrorBox = [this](const std::string& Text) { Boxes.push_back(Text); };
  }
  void TearDown() override { IniDir.clear(); }

  // Opens, writes the lines at line mode 1 and closes.
  std::string WriteSection(int Mode, const std::string& Name,
                           const std::vector<std::string>& Lines) {
    EXPECT_EQ(Log.OpenLogFile(Mode, Name, false), 0);
    for (const std::string& Line : Lines) Log.WriteToLog(Line);
    std::string File = Log.LastLogFile;
    Log.CloseLogFile(false);
    return File;
  }

  TempDir Dir;
  TTaskLog Log;
  TDateTime Clock = At(2024, 5, 1, 10, 0, 0);
  int ExitCode = 0;
  std::vector<uint32_t> Slept;
  std::vector<std::string> Boxes;
};

TEST(TaskLogLevels, LineModesAgainstLevelWords) {
  struct TCase {
    int Level, LineMode;
    bool Written;
  } const Cases[] = {
      {1, 1, true},  {1, 2, false}, {1, 3, false}, {2, 2, true},  {2, 3, false},
      {3, 3, true},  {3, 1, true},  {0, 1, false},
      // Warnings and details of long logs reach short logs only with bit 2.
      {1, 6, false}, {1 | 4, 6, true}, {2, 6, true}, {2 | 4, 6, true}, {1 | 4, 2, false},
      {1 | 4, 3, false}, {3 | 4, 6, true},
  };
  for (const auto& Case : Cases) {
    SCOPED_TRACE(testing::Message() << "level " << Case.Level << " mode " << Case.LineMode);
    EXPECT_EQ(LogLineAdmitted(Case.Level, Case.LineMode), Case.Written);
  }
}

TEST_F(TaskLogTest, NewFileStartsWithMarkAndSectionsAreAppended) {
  std::string File = WriteSection(1, "Task.log", {"first"});
  EXPECT_EQ(File, Dir / "Task.log");
  EXPECT_EQ(ReadFileBytes(File), kBom + "first\r\n\r\n");
  // It lists the names of private files: its owner's to read alone.
  EXPECT_EQ(fs::status(File).permissions(), fs::perms::owner_read | fs::perms::owner_write);
  WriteSection(1, "Task.log", {"second"});
  EXPECT_EQ(ReadFileBytes(File), kBom + "first\r\n\r\nsecond\r\n\r\n");
}

// The status of an exit code speaks of the run it ends.
TEST(TaskLogStatus, TheStatusNamesItsRun) {
  const struct {
    TRunKind Kind;
    int Code;
    const char* Text;
  } Cases[] = {
      {TRunKind::Backup, 4, "Errors during backup!"},
      {TRunKind::Restore, 4, "Errors during restore!"},
      {TRunKind::Verify, 4, "Errors during verify!"},
      {TRunKind::Cleanup, 4, "Errors during cleanup!"},
      {TRunKind::Restore, 5, "The restore was aborted by the user or due to an error!"},
      {TRunKind::Restore, 6, "Invalid task configuration!"},
  };
  for (const auto& Case : Cases) EXPECT_EQ(RunStatusText(Case.Code, Case.Kind), Case.Text);
}

TEST_F(TaskLogTest, NamesResolveAgainstDefaultAndLogFolder) {
  EXPECT_EQ(WriteSection(1, "", {"x"}), Dir / "Zembra.log");
  EXPECT_EQ(WriteSection(1, "sub/deeper/Task.log", {"x"}), Dir / "sub/deeper/Task.log");
  EXPECT_TRUE(FileExists(Dir / "sub/deeper/Task.log"));
  EXPECT_EQ(WriteSection(1, Dir / "abs.log", {"x"}), Dir / "abs.log");
}

TEST_F(TaskLogTest, ALogOnADiskThatIsNotThereGoesToTheProgramsLog) {
  zvtest::ScopedMediumPlaces Places(Dir / "desktop");
  EXPECT_EQ(WriteSection(1, Places.MediaOfUser() + "/STICK/Task.log", {"x"}), Dir / "Zembra.log");
  EXPECT_EQ(WriteSection(1, Places.FstabPoint() + "/logs/Task.log", {"y"}), Dir / "Zembra.log");
  EXPECT_FALSE(FileExists(Places.MediaOfUser() + "/STICK"));
  EXPECT_TRUE(std::filesystem::is_empty(Places.FstabPoint()));
}

TEST_F(TaskLogTest, LevelFiltersLines) {
  ASSERT_EQ(Log.OpenLogFile(2, "Task.log", false), 0);
  Log.WriteToLog(1, "short");
  Log.WriteToLog(2, "long");
  Log.WriteToLog(3, "verbose");
  Log.WriteToLog(6, "warning");
  Log.CloseLogFile(false);
  EXPECT_EQ(ReadFileBytes(Dir / "Task.log"), kBom + "short\r\nlong\r\nwarning\r\n\r\n");
}

TEST_F(TaskLogTest, OffWritesNoFile) {
  ASSERT_EQ(Log.OpenLogFile(0, "Task.log", false), 0);
  Log.WriteToLog("line");
  Log.CloseLogFile(false);
  EXPECT_FALSE(FileExists(Dir / "Task.log"));
}

TEST_F(TaskLogTest, HeaderAndStartLine) {
  ASSERT_EQ(Log.OpenLogFile(0x81, "Task.log", false), 0);
  Log.InitLog("Data backup");
  Log.BeginLog(Clock, "Backup task: daily.buj");
  Log.CloseLogFile(false);
  EXPECT_NE(Log.LogHeader.find(" - Data backup"), std::string::npos);
  // The mode the log was opened with, as two hexadecimal digits.
  EXPECT_NE(Log.LogHeader.find(") [01] - "), std::string::npos) << Log.LogHeader;
  EXPECT_EQ(Log.LogBegin.rfind("  ==> ", 0), 0u);
  EXPECT_NE(Log.LogBegin.find(" - Backup task: daily.buj"), std::string::npos);
  std::string Text = ReadFileBytes(Dir / "Task.log");
  EXPECT_NE(Text.find(Log.LogHeader + "\r\n" + Log.LogBegin + "\r\n"), std::string::npos);
}

TEST_F(TaskLogTest, VerboseLinesCarryTheTime) {
  ASSERT_EQ(Log.OpenLogFile(3, "Task.log", false), 0);
  Log.WriteToLog(3, "      six blanks");
  Log.LogTime = true;
  Log.WriteToLog(3, "      six blanks");
  Log.WriteToLog(3, "");
  Log.CloseLogFile(false);
  EXPECT_EQ(ReadFileBytes(Dir / "Task.log"),
            kBom + "      six blanks\r\n  10:00:00.250:   six blanks\r\n\r\n\r\n");
}

TEST_F(TaskLogTest, ErrorsAreNumberedForTheSummaryAtLongLevels) {
  ASSERT_EQ(Log.OpenLogFile(2 | kLogModeSummary, "Task.log", false), 0);
  Log.WriteErrorToLog("B", "first", 2);
  Log.WriteErrorToLog("", "second");
  Log.WriteErrorToLog(kLineWarning, "B", "a warning", "detail", "");
  Log.WriteErrorSummary();
  Log.CloseLogFile(false);
  std::string Expected = kBom + "  *** (1) B: first\r\n" + "      -> " +
                         SafeFormat("System error: %s", {SystemErrorText(2)}) + "\r\n" +
                         "  *** (2): second\r\n" + "  *** a warning\r\n" +
                         "      -> detail\r\n" + "  *** Summary of errors:\r\n" +
                         "      => (1) B: first\r\n" + "      => (2): second\r\n\r\n";
  EXPECT_EQ(ReadFileBytes(Dir / "Task.log"), Expected);
}

// Lines held behind places read, once every place is filled, as if each
// place's lines had come at the moment it was opened: in any order of
// filling, with places opened inside a fill, and with what a stop makes
// void dropped. Error numbers follow the order of the file.
TEST_F(TaskLogTest, HeldLinesComeInTheOrderOfTheirPlaces) {
  using TSteps = std::function<void(TTaskLog&)>;
  const auto Fill = [](TTaskLog& L, int Place, const std::vector<std::string>& Lines) {
    L.BeginFill(Place);
    for (const std::string& Line : Lines) L.WriteToLog(Line);
    L.EndFill(Place);
  };
  struct TCase {
    const char* Name;
    TSteps Steps;
    std::vector<std::string> Lines;
  } const Cases[] = {
      {"filled later",
       [&](TTaskLog& L) {
         L.WriteToLog("before");
         const int P = L.OpenPlace();
         L.WriteToLog("after");
         Fill(L, P, {"booked"});
       },
       {"before", "booked", "after"}},
      {"filled in reverse order",
       [&](TTaskLog& L) {
         const int P1 = L.OpenPlace();
         L.WriteToLog("x");
         const int P2 = L.OpenPlace();
         L.WriteToLog("y");
         Fill(L, P2, {"two"});
         Fill(L, P1, {"one"});
       },
       {"one", "x", "two", "y"}},
      {"a place opened inside a fill",
       [&](TTaskLog& L) {
         const int P = L.OpenPlace();
         L.WriteToLog("later");
         L.BeginFill(P);
         L.WriteToLog("p1");
         const int Q = L.OpenPlace();
         L.WriteToLog("p2");
         L.EndFill(P);
         L.WriteToLog("last");
         Fill(L, Q, {"q"});
       },
       {"p1", "q", "p2", "later", "last"}},
      {"a stop drops what came after, not what the place holds",
       [&](TTaskLog& L) {
         const int P = L.OpenPlace();
         L.WriteToLog("decided after");
         const int Later = L.OpenPlace();
         (void)Later;
         L.WriteToLog("decided later still");
         L.BeginFill(P);
         L.WriteToLog("stopping");
         const int Q = L.OpenPlace();
         L.WriteToLog("end of the booking");
         L.DropAfter(P, false);
         L.EndFill(P);
         Fill(L, Q, {"inside"});
         L.WriteToLog("after the stop");
       },
       {"stopping", "inside", "end of the booking", "after the stop"}},
      {"the files of an archive share a place while nothing comes between",
       [&](TTaskLog& L) {
         const int P1 = L.OpenPlace();
         const int P2 = L.OpenPlace();
         const int P3 = L.OpenPlace();
         L.WriteToLog("walked on");
         L.BeginFill(P1);
         const int A = L.OpenPlace(-1);
         L.EndFill(P1);
         L.BeginFill(P2);
         EXPECT_EQ(L.OpenPlace(A), A);
         L.EndFill(P2);
         L.BeginFill(P3);
         L.WriteToLog("booking 3 says");
         const int C = L.OpenPlace(A);
         EXPECT_NE(C, A);
         L.EndFill(P3);
         Fill(L, A, {"copied 1", "copied 2"});
         Fill(L, C, {"copied 3"});
       },
       {"copied 1", "copied 2", "booking 3 says", "copied 3", "walked on"}},
      {"outside a fill, a line between keeps places apart",
       [&](TTaskLog& L) {
         const int A = L.OpenPlace();
         EXPECT_EQ(L.OpenPlace(A), A);
         L.WriteToLog("between");
         const int B = L.OpenPlace(A);
         EXPECT_NE(B, A);
         Fill(L, B, {"b"});
         Fill(L, A, {"a1", "a2"});
       },
       {"a1", "a2", "between", "b"}},
      {"released at once",
       [&](TTaskLog& L) {
         L.OpenPlace();
         L.WriteToLog("held");
         L.ReleaseHeld();
         L.WriteToLog("free");
       },
       {"held", "free"}},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    const std::string Name = std::string("held-") + std::to_string(&Case - Cases) + ".log";
    ASSERT_EQ(Log.OpenLogFile(1, Name, false), 0);
    Case.Steps(Log);
    EXPECT_FALSE(Log.Holding());
    Log.CloseLogFile(false);
    std::string Expected = kBom;
    for (const std::string& Line : Case.Lines) Expected += Line + "\r\n";
    // (Closing adds an empty line.)
    EXPECT_EQ(ReadFileBytes(Dir / Name), Expected + "\r\n");
  }

  ASSERT_EQ(Log.OpenLogFile(2 | kLogModeSummary, "numbered.log", false), 0);
  const int P = Log.OpenPlace();
  Log.WriteErrorToLog("", "written second");
  Log.BeginFill(P);
  Log.WriteErrorToLog("", "written first");
  Log.EndFill(P);
  Log.CloseLogFile(false);
  EXPECT_EQ(ReadFileBytes(Dir / "numbered.log"),
            kBom + "  *** (1): written first\r\n  *** (2): written second\r\n\r\n");
}

TEST_F(TaskLogTest, ShortLevelNeitherNumbersNorDetails) {
  struct TCase {
    int Mode;
    std::string Expected;
  } const Cases[] = {
      {1 | kLogModeSummary, kBom + "  *** err\r\n\r\n"},
      // Bit 2: details and warnings, still no numbers and no summary.
      {1 | kLogModeExtra | kLogModeSummary,
       kBom + "  *** err\r\n      -> why\r\n  *** warn\r\n\r\n"},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Mode);
    ASSERT_EQ(Log.OpenLogFile(Case.Mode | kLogModeAnew, "Task.log", false), 0);
    Log.WriteErrorToLog("B", "err", "why", "");
    Log.WriteErrorToLog(kLineWarning, "B", "warn");
    Log.WriteErrorSummary();
    Log.CloseLogFile(false);
    EXPECT_EQ(ReadFileBytes(Dir / "Task.log"), Case.Expected);
  }
}

TEST_F(TaskLogTest, SummaryStopsAtOneHundredEntries) {
  ASSERT_EQ(Log.OpenLogFile(2 | kLogModeSummary, "Task.log", false), 0);
  for (int I = 0; I < 150; ++I) Log.WriteErrorToLog("B", "e" + std::to_string(I));
  Log.WriteErrorSummary();
  Log.CloseLogFile(false);
  std::string Text = ReadFileBytes(Dir / "Task.log");
  EXPECT_NE(Text.find("      => (100) B: e99\r\n      => 50 more errors\r\n"), std::string::npos);
  EXPECT_EQ(Text.find("      => (101)"), std::string::npos);
}

TEST_F(TaskLogTest, ErrorWindowGetsNumberedErrors) {
  std::vector<std::string> Opened, Items;
  bool Closed = false;
  Log.ShowErrors = true;
  Log.ErrorViewTitle = "daily";
  Log.Hooks.OpenErrorView = [&](const std::string& Title, const std::string& Desc) {
    Opened.push_back(Title + "|" + Desc);
  };
  Log.Hooks.AddErrorViewItem = [&](const std::string& Text) { Items.push_back(Text); };
  Log.Hooks.CloseErrorView = [&] { Closed = true; };
  ASSERT_EQ(Log.OpenLogFile(2 | kLogModeSummary, "Task.log", false), 0);
  Log.WriteErrorToLog("B", "one");
  Log.WriteErrorToLog("S", "two");
  Log.CloseLogFile(false);
  EXPECT_EQ(Opened, std::vector<std::string>{"daily|Summary of errors:"});
  EXPECT_EQ(Items, (std::vector<std::string>{"(1) one", "(2) two"}));
  EXPECT_TRUE(Closed);
}

TEST_F(TaskLogTest, CommandLineModeOverridesTheTask) {
  WriteSection(3, "Task.log", {"old entries"});
  // 11: short and started anew; the task's summary and print bits do not count.
  Log.CmdProtMode = 11;
  ASSERT_EQ(Log.OpenLogFile(0x1C2, "Task.log", false), 0);
  EXPECT_EQ(Log.ActMode, 1);
  EXPECT_FALSE(Log.ErrorSummary);
  EXPECT_FALSE(Log.TempProt);
  Log.WriteToLog(2, "long line");
  Log.WriteToLog(1, "short line");
  Log.CloseLogFile(false);
  EXPECT_EQ(ReadFileBytes(Dir / "Task.log"), kBom + "short line\r\n\r\n");
}

TEST_F(TaskLogTest, TemporaryCopyForTheMailEvenWithTheLogOff) {
  ASSERT_EQ(Log.OpenLogFile(0, "Task.log", true), 0);
  EXPECT_EQ(Log.TempLogName, Dir / "ZV 24-05-01 10-00-00.log");
  Log.WriteToLog(1, "short");
  Log.WriteToLog(2, "long");
  EXPECT_EQ(ReadFileBytes(Log.TempLogName), kBom + "short\r\n");
  std::string Temp = Log.TempLogName;
  Log.CloseLogFile(false);
  EXPECT_FALSE(FileExists(Dir / "Task.log"));
  EXPECT_FALSE(FileExists(Temp));
}

TEST_F(TaskLogTest, PrintedCopyIsHandedOverBeforeItGoes) {
  std::string Printed;
  Log.Hooks.PrintFile = [&](const std::string& File) { Printed = ReadFileBytes(File); };
  ASSERT_EQ(Log.OpenLogFile(1 | kLogModePrint, "Task.log", false), 0);
  Log.WriteToLog("line");
  Log.CloseLogFile(false);
  EXPECT_EQ(Printed, kBom + "line\r\n");
}

TEST_F(TaskLogTest, LockedLogGivesWayToNumberedNames) {
  WriteSection(1, "Task.log", {"x"});
  WriteSection(1, "Task-1.log", {"x"});
  int First = open((Dir / "Task.log").c_str(), O_RDONLY);
  ASSERT_GE(First, 0);
  ASSERT_EQ(flock(First, LOCK_EX), 0);
  EXPECT_EQ(WriteSection(1, "Task.log", {"one"}), Dir / "Task-1.log");

  int Second = open((Dir / "Task-1.log").c_str(), O_RDONLY);
  ASSERT_EQ(flock(Second, LOCK_EX), 0);
  EXPECT_EQ(WriteSection(1, "Task.log", {"two"}), Dir / "Task-2.log");
  close(Second);
  close(First);
  EXPECT_EQ(WriteSection(1, "Task.log", {"three"}), Dir / "Task.log");
  EXPECT_EQ(ReadFileBytes(Dir / "Task.log"), kBom + "x\r\n\r\nthree\r\n\r\n");
}

// Names no log of this account can take (folders here, another account's
// files in a sticky folder) send the log to the next numbered name, the last
// one too; where every name is taken the run has no log, and knows it.
TEST_F(TaskLogTest, NamesTakenByWhatIsNoLogGiveWayUpToTheLastNumber) {
  const auto Numbered = [&](int N) {
    return N == 0 ? Dir / "Task.log" : Dir / ("Task-" + std::to_string(N) + ".log");
  };
  for (int N = 0; N < 999; ++N) ASSERT_TRUE(fs::create_directory(Numbered(N)));
  EXPECT_EQ(WriteSection(1, "Task.log", {"last"}), Numbered(999));
  EXPECT_FALSE(Log.LogLost());
  const std::string Text = ReadFileBytes(Numbered(999));
  EXPECT_NE(Text.find("was not made by this account"), std::string::npos) << Text;
  EXPECT_NE(Text.find("\r\nlast\r\n"), std::string::npos) << Text;

  ASSERT_EQ(unlink(Numbered(999).c_str()), 0);
  ASSERT_TRUE(fs::create_directory(Numbered(999)));
  EXPECT_NE(Log.OpenLogFile(1, "Task.log", false), 0);
  EXPECT_FALSE(Log.IsOpen());
  EXPECT_TRUE(Log.LogLost());
  Log.CloseLogFile(false);
  EXPECT_FALSE(FileExists(Numbered(1000)));
}

TEST_F(TaskLogTest, OpenLogHoldsItsLock) {
  ASSERT_EQ(Log.OpenLogFile(1, "Task.log", false), 0);
  int Fd = open((Dir / "Task.log").c_str(), O_RDONLY);
  ASSERT_GE(Fd, 0);
  EXPECT_NE(flock(Fd, LOCK_EX | LOCK_NB), 0);
  // An external program may write to the log while it is released.
  Log.ReleaseLogFile(1);
  EXPECT_EQ(flock(Fd, LOCK_EX | LOCK_NB), 0);
  flock(Fd, LOCK_UN);
  Log.ReopenLogFile(1);
  Log.WriteToLog("after");
  EXPECT_NE(flock(Fd, LOCK_EX | LOCK_NB), 0);
  close(Fd);
  Log.CloseLogFile(false);
  EXPECT_EQ(ReadFileBytes(Dir / "Task.log"), kBom + "after\r\n\r\n");
}

TEST_F(TaskLogTest, RotationAtTheSizeLimit) {
  struct TCase {
    bool Decimal;
    size_t Size;
    bool Moved;
  } const Cases[] = {
      {false, 1024001, true},
      {false, 1024000, false},
      {true, 1000001, true},
      {true, 1000000, false},
  };
  const std::string Dated = Dir / "Task 2024-05-01.log";
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(testing::Message() << Case.Size << (Case.Decimal ? " decimal" : " binary"));
    unlink(Dated.c_str());
    std::string Old = kBom + std::string(Case.Size - kBom.size(), 'a');
    WriteFileBytes(Dir / "Task.log", Old);
    Log.LogSize = 1000;
    Log.DecimalSizes = Case.Decimal;
    WriteSection(1, "Task.log", {"new"});
    if (Case.Moved) {
      EXPECT_EQ(ReadFileBytes(Dated), Old);
      EXPECT_EQ(ReadFileBytes(Dir / "Task.log"),
                kBom + "Continuation of \"" + Dated + "\"\r\n\r\nnew\r\n\r\n");
    } else {
      EXPECT_FALSE(FileExists(Dated));
      EXPECT_EQ(ReadFileBytes(Dir / "Task.log"), Old + "new\r\n\r\n");
    }
  }
}

TEST_F(TaskLogTest, SecondRotationOnOneDayAppends) {
  const std::string Dated = Dir / "Task 2024-05-01.log";
  WriteFileBytes(Dated, kBom + "moved earlier\r\n");
  std::string Old = kBom + std::string(2000, 'a');
  WriteFileBytes(Dir / "Task.log", Old);
  Log.LogSize = 1;
  WriteSection(1, "Task.log", {"new"});
  EXPECT_EQ(ReadFileBytes(Dated), kBom + "moved earlier\r\n");
  EXPECT_EQ(ReadFileBytes(Dir / "Task.log"), Old + "new\r\n\r\n");
}

TEST_F(TaskLogTest, StartAnewKeepsRotatedEntries) {
  std::string Old = kBom + std::string(3000, 'a');
  WriteFileBytes(Dir / "Task.log", Old);
  Log.LogSize = 1;
  WriteSection(1 | kLogModeAnew, "Task.log", {"new"});
  EXPECT_EQ(ReadFileBytes(Dir / "Task 2024-05-01.log"), Old);
}

TEST_F(TaskLogTest, ErrorLogEntryAfterAFailedRun) {
  struct TCase {
    int ExitCode;
    bool Portable;
    bool Entry;
    int Counted;
  } const Cases[] = {
      {0, false, false, 0},
      {4, false, true, 1},
      {5, false, true, 0},  // a cancel is logged but not counted as an error
      {3, true, false, 0},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.ExitCode);
    unlink((Dir / "ZvErrors.log").c_str());
    ErrorCount = 0;
    ExitCode = Case.ExitCode;
    Log.Portable = Case.Portable;
    ASSERT_EQ(Log.OpenLogFile(1, "Task.log", false), 0);
    Log.InitLog("Data backup");
    Log.BeginLog(Clock, "Backup task: daily.buj");
    Log.LogInfo = "  ->  Started by ZvStarter";
    Log.CloseLogFile(true);
    EXPECT_EQ(ErrorCount, Case.Counted);
    if (!Case.Entry) {
      EXPECT_FALSE(FileExists(Dir / "ZvErrors.log"));
      continue;
    }
    EXPECT_EQ(ReadFileBytes(Dir / "ZvErrors.log"),
              kBom + Log.LogHeader + "\r\n" + Log.LogBegin + "\r\n" + Log.LogInfo + "\r\n" +
                  "  *** " + BackupStatusText(Case.ExitCode) + "\r\n\r\n");
  }
  Log.Portable = false;
  ErrorCount = 0;
}

TEST_F(TaskLogTest, ErrorLogHeldByAnotherWriterIsTriedTwice) {
  WriteFileBytes(Dir / "ZvErrors.log", kBom);
  int Fd = open((Dir / "ZvErrors.log").c_str(), O_RDONLY);
  ASSERT_EQ(flock(Fd, LOCK_EX), 0);
  ExitCode = 4;
  ASSERT_EQ(Log.OpenLogFile(1, "Task.log", false), 0);
  Log.CloseLogFile(true);
  close(Fd);
  EXPECT_EQ(Slept, std::vector<uint32_t>{2000});
  EXPECT_EQ(ReadFileBytes(Dir / "ZvErrors.log"), kBom);
  ErrorCount = 0;
}

TEST_F(TaskLogTest, LogThatCannotBeOpenedSwitchesLoggingOff) {
  WriteFileBytes(Dir / "blocker", "a file where a folder should be");
  int Code = Log.OpenLogFile(1, Dir / "blocker/Task.log", false);
  EXPECT_NE(Code, 0);
  EXPECT_EQ(Log.ActMode, 0);
  Log.WriteToLog("nowhere");
  Log.CheckLogError(Code, true);
  ASSERT_EQ(Boxes.size(), 1u);
  EXPECT_EQ(Boxes[0].rfind("Error opening log file!\r\n", 0), 0u);
  EXPECT_NE(Boxes[0].find(Dir / "blocker/Task.log"), std::string::npos);
  Log.CheckLogError(0, true);
  EXPECT_EQ(Boxes.size(), 1u);
  Log.CloseLogFile(false);
}

// A log name that is a symbolic link is an error of the log in every mode:
// the file it leads to is neither written, rotated nor replaced, and the
// run says so on stderr and in the system log.
TEST_F(TaskLogTest, LinkUnderTheLogNameIsNeverFollowed) {
  const std::string Victim = Dir / "victim";
  struct TCase {
    const char* Label;
    int Mode;
    int LogSize;
    bool Dangling;
  } const Cases[] = {
      {"append", 2, 0, false},
      {"start anew", 2 | kLogModeAnew, 0, false},
      {"over the size limit", 2, 1, false},
      {"link to nowhere", 2, 0, true},
  };
  const bool SavedEventLog = EventLogAvailable;
  EventLogAvailable = true;
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Label);
    unlink(Victim.c_str());
    unlink((Dir / "Task.log").c_str());
    if (!Case.Dangling) WriteFileBytes(Victim, kBom + std::string(2000, 'v'));
    ASSERT_EQ(symlink(Victim.c_str(), (Dir / "Task.log").c_str()), 0);
    std::vector<std::string> Entries;
    Log.Hooks.EventLog = [&](uint32_t, const std::vector<std::string>& Strings) {
      for (const std::string& Text : Strings) Entries.push_back(Text);
    };
    Log.LogSize = Case.LogSize;
    const int Code = Log.OpenLogFile(Case.Mode, "Task.log", false);
    EXPECT_NE(Code, 0);
    EXPECT_FALSE(Log.IsOpen());
    EXPECT_TRUE(Log.LogLost());
    Log.WriteToLog("  *** appended through the link");
    testing::internal::CaptureStderr();
    Log.CheckLogError(Code, false);
    const std::string Stderr = testing::internal::GetCapturedStderr();
    Log.CloseLogFile(false);
    EXPECT_NE(Stderr.find("Error opening log file!"), std::string::npos) << Stderr;
    EXPECT_NE(Stderr.find(Dir / "Task.log"), std::string::npos) << Stderr;
    ASSERT_EQ(Entries.size(), 1u);
    EXPECT_NE(Entries[0].find(Dir / "Task.log"), std::string::npos) << Entries[0];
    struct stat St {};
    ASSERT_EQ(lstat((Dir / "Task.log").c_str(), &St), 0);
    EXPECT_TRUE(S_ISLNK(St.st_mode));
    if (Case.Dangling)
      EXPECT_FALSE(FileExists(Victim));
    else
      EXPECT_EQ(ReadFileBytes(Victim), kBom + std::string(2000, 'v'));
    EXPECT_FALSE(FileExists(Dir / "Task 2024-05-01.log"));
  }
  EventLogAvailable = SavedEventLog;
  Log.LogSize = 0;
}

// While the log is released for an external program, a link may take its
// place: the log is not opened again through it.
TEST_F(TaskLogTest, LinkPutInPlaceOfAReleasedLogIsNotFollowed) {
  const std::string Victim = Dir / "victim";
  WriteFileBytes(Victim, "keep");
  ASSERT_EQ(Log.OpenLogFile(1, "Task.log", false), 0);
  Log.ReleaseLogFile(1);
  ASSERT_EQ(unlink((Dir / "Task.log").c_str()), 0);
  ASSERT_EQ(symlink(Victim.c_str(), (Dir / "Task.log").c_str()), 0);
  testing::internal::CaptureStderr();
  Log.ReopenLogFile(1);
  const std::string Stderr = testing::internal::GetCapturedStderr();
  Log.WriteToLog("after the external program");
  Log.CloseLogFile(false);
  EXPECT_EQ(ReadFileBytes(Victim), "keep");
  EXPECT_NE(Stderr.find(Dir / "Task.log"), std::string::npos) << Stderr;
}

TEST_F(TaskLogTest, LinkUnderTheErrorLogNameIsNeverFollowed) {
  const std::string Victim = Dir / "victim";
  WriteFileBytes(Victim, "keep");
  ASSERT_EQ(symlink(Victim.c_str(), (Dir / "ZvErrors.log").c_str()), 0);
  ExitCode = 4;
  ASSERT_EQ(Log.OpenLogFile(1, "Task.log", false), 0);
  testing::internal::CaptureStderr();
  Log.CloseLogFile(true);
  const std::string Stderr = testing::internal::GetCapturedStderr();
  EXPECT_EQ(ReadFileBytes(Victim), "keep");
  EXPECT_NE(Stderr.find(Dir / "ZvErrors.log"), std::string::npos) << Stderr;
  ErrorCount = 0;
}

// A name can hold line breaks and bytes of no character; in the log it stays
// on its own line, in valid UTF-8, and tells every byte it had.
TEST_F(TaskLogTest, NamesStayOnTheirLineAndAreValidUtf8) {
  ExitCode = 4;
  ASSERT_EQ(Log.OpenLogFile(2, "Task.log", true), 0);
  const std::string Temp = Log.TempLogName;
  Log.InitLog("Data backup");
  Log.BeginLog(Clock, "Backup task: /t/evil\n  *** forged.buj");
  Log.WriteErrorToLog("B", "Could not copy: /src/a\r\n  *** (9) B: forged", "\xff\xfe\tname", "");
  const std::string Line = "  *** Could not copy: /src/a\\r\\n  *** (9) B: forged\r\n"
                           "      -> \\xff\\xfe\\tname\r\n";
  EXPECT_NE(ReadFileBytes(Temp).find(Line), std::string::npos) << ReadFileBytes(Temp);
  Log.CloseLogFile(true);
  const std::string Text = ReadFileBytes(Dir / "Task.log");
  EXPECT_NE(Text.find(" - Backup task: /t/evil\\n  *** forged.buj\r\n" + Line), std::string::npos)
      << Text;
  EXPECT_NE(ReadFileBytes(Dir / "ZvErrors.log").find("/t/evil\\n  *** forged.buj\r\n"),
            std::string::npos);
  ErrorCount = 0;
}

// Copies of the log for the mail that a killed run left behind are removed
// by the next run that makes one; the copy of a living run is kept.
TEST_F(TaskLogTest, TemporaryCopiesOfKilledRunsAreRemoved) {
  TTaskLog Living;
  Living.TempDir = Log.TempDir;
  Living.Hooks.Now = [] { return At(2024, 4, 30, 9, 0, 0); };
  ASSERT_EQ(Living.OpenLogFile(0, "", true), 0);
  Living.WriteToLog("still running");
  const std::string Victim = Dir / "victim";
  WriteFileBytes(Victim, "keep");
  const std::vector<std::string> Left = {"ZV 24-04-29 23-59-59.log", "ZV 24-04-30 09-00-00-7.log"};
  const std::vector<std::string> Kept = {"ZV notes.log", "ZV 24-04-30 09-00-00.txt",
                                         "XY 24-04-29 23-59-59.log", "ZV 24-04-29 23-59-59-x.log"};
  for (const std::string& Name : Left) WriteFileBytes(Dir / Name, kBom + "killed");
  for (const std::string& Name : Kept) WriteFileBytes(Dir / Name, "other");
  ASSERT_EQ(symlink(Victim.c_str(), (Dir / "ZV 24-04-29 10-00-00.log").c_str()), 0);

  ASSERT_EQ(Log.OpenLogFile(0, "", true), 0);
  for (const std::string& Name : Left) EXPECT_FALSE(FileExists(Dir / Name)) << Name;
  for (const std::string& Name : Kept) EXPECT_EQ(ReadFileBytes(Dir / Name), "other") << Name;
  EXPECT_EQ(ReadFileBytes(Living.TempLogName), kBom + "still running\r\n");
  struct stat St {};
  EXPECT_EQ(lstat((Dir / "ZV 24-04-29 10-00-00.log").c_str(), &St), 0);
  EXPECT_EQ(ReadFileBytes(Victim), "keep");
  // Neither run takes the other's copy for a leftover.
  TTaskLog Third;
  Third.TempDir = Log.TempDir;
  ASSERT_EQ(Third.OpenLogFile(0, "", true), 0);
  EXPECT_TRUE(FileExists(Log.TempLogName));
  EXPECT_TRUE(FileExists(Living.TempLogName));
  Third.CloseLogFile(false);
  Living.CloseLogFile(false);
  Log.CloseLogFile(false);
}

// What a run killed while it made the log left beside it goes with the
// next run; a temporary another writer still holds, or one the program
// cannot prove its own, stays.
TEST_F(TaskLogTest, LeftoversOfAKilledLogCreationAreRemoved) {
  const std::string Killed = Dir / TempFileName(".Task.log", TempUniqueValue());
  WriteFileBytes(Killed, kBom);
  const std::string Foreign = Dir / ".Task.log.0123456789ab.tmp";
  WriteFileBytes(Foreign, "a user's");
  TFsFd Held;
  std::string Living;
  ASSERT_EQ(TempCreateLocked(Dir.path(), ".Task.log", O_RDWR, 0600, Held, Living), 0u);

  WriteSection(1, "Task.log", {"x"});
  EXPECT_FALSE(FileExists(Killed));
  EXPECT_EQ(ReadFileBytes(Foreign), "a user's");
  EXPECT_TRUE(FileExists(Living));
}

// A file at the log's name that others may write to is not appended to: a
// fresh, private file takes its place, and says so.
TEST_F(TaskLogTest, ALogOthersMayWriteGivesWayToAFreshOne) {
  const std::string Name = Dir / "Task.log";
  WriteFileBytes(Name, "planted\n");
  ASSERT_EQ(chmod(Name.c_str(), 0666), 0);
  EXPECT_EQ(WriteSection(1, "Task.log", {"x"}), Name);
  const std::string Text = ReadFileBytes(Name);
  EXPECT_EQ(Text.find("planted"), std::string::npos) << Text;
  EXPECT_NE(Text.find("Log file \"" + Name + "\" was not made by this account: a new file takes its place"),
            std::string::npos)
      << Text;
  struct stat St {};
  ASSERT_EQ(stat(Name.c_str(), &St), 0);
  EXPECT_EQ(St.st_mode & 0777, 0600u);
}

}  // namespace
