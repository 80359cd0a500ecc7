/*
 * Runs RunBackupTaskFile on a task file that does not exist and checks every place where the
 * failure must show: the returned code, the run result, the global exit code, both log files, the
 * event log and the message box. TTestHost stands in for the program around a run; its message box
 * and system hooks record what they are given instead of showing or sending it. The fixture points
 * the global paths at a temporary folder and resets them afterwards. The interaction mode decides
 * whether the event log or a box tells the user.
 */
#include "tasks/backup/run/BackupRun.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/DisplayTexts.h"
#include "support/TestSupport.h"

namespace {

using zvtest::ReadFileBytes;
using zvtest::TempDir;

struct TShownBox {
  std::string Text;
  int Delay;
  TMsgDialogType Type;
};

class TRecordingBox : public IMessageBoxHandler {
public:
  TModalResult Execute(TPoint& /*APos*/, const std::string& AHint, int Delay,
                       TMsgDialogType DlgType, TMsgDlgBtn /*DefaultButton*/,
                       TDefaultMonitor /*AMonitor*/) override {
    Shown.push_back({AHint, Delay, DlgType});
    // Answers as if the box had been cancelled, so no test waits for a user.
    return MsgDialogCancelResult(DlgType);
  }
  std::vector<TShownBox> Shown;
};

class TRecordingHooks : public ISystemHooks {
public:
  void WriteEventLog(std::uint16_t EventType, std::uint32_t EventId,
                     const std::vector<std::string>& Strings) override {
    Events.push_back({EventType, EventId, Strings});
  }
  struct TEvent {
    std::uint16_t Type;
    std::uint32_t Id;
    std::vector<std::string> Strings;
  };
  std::vector<TEvent> Events;
};

class TTestHost : public IRunHost {
public:
  IProgressSink& Progress() override { return progress_; }
  TRunRequests& Requests() override { return requests_; }
  IPromptHandler& Prompter() override { return prompter_; }
  IMessageBoxHandler& MessageBox() override { return Box; }
  IRunClock& Clock() override { return clock_; }
  ISystemHooks& System() override { return Hooks; }

  TRecordingBox Box;
  TRecordingHooks Hooks;

private:
  THeadlessProgress progress_{-1};
  TRunRequests requests_;
  // Whatever text the headless prompter passes on is dropped here.
  THeadlessPrompter prompter_{[](const std::string&) {}};
  TSystemClock clock_;
};

class BackupRunTest : public ::testing::Test {
protected:
  void SetUp() override {
    IniDir = Dir.path();
    ProgLogFile = Dir / "Zembra.log";
    EventLogAvailable = true;
    // This is the delay the "delayed" case expects its box to be shown with; the "prompt" case
    // gets 0 in spite of it.
    ZvSettings.ViewSettings.AutoWaitTime = 7;
    ClearExitCode();
  }
  void TearDown() override {
    // These are globals of the whole program, so values left here would reach tests that run later
    // in the same process.
    IniDir.clear();
    ProgLogFile.clear();
    EventLogAvailable = false;
    ErrorCount = 0;
    ClearExitCode();
  }
  TempDir Dir;
};

TEST_F(BackupRunTest, MissingTaskFileFailsWithItsCode) {
  struct TCase {
    const char* Name;
    TInteraction Mode;
    int Nr;
    bool Event;
    std::string Box;  // empty: none
    int Delay;
  } const Cases[] = {
      {"quiet", iaQuiet, 0, true, "", 0},
      {"prompt, slot 3", iaPrompt, 3, false, "Automatic backup 3: File \"", 0},
      {"delayed", iaDelay, 0, false, "File \"", 7},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    ClearExitCode();
    // Each case starts without a program log, so the line found below was written by this case and
    // not by the one before.
    unlink(ProgLogFile.c_str());
    TTestHost Host;
    TRunOptions Options;
    Options.Nr = Case.Nr;
    Options.Interaction = Case.Mode;
    TRunResult Result;
    std::string Missing = Dir / "gone.buj";
    EXPECT_EQ(RunBackupTaskFile(Missing, Options, Host, Result), kExitTaskNotFound);
    EXPECT_EQ(Result.Result, brError);
    EXPECT_EQ(Result.ExitCode.FailedTask, Case.Nr);
    EXPECT_EQ(GetExitCode().Code, kExitTaskNotFound);

    std::string Log = ReadFileBytes(ProgLogFile);
    EXPECT_NE(Log.find(" - File not found: " + Missing + "\r\n"), std::string::npos) << Log;
    EXPECT_NE(ReadFileBytes(Dir / "ZvErrors.log").find("  *** " + BackupStatusText(1)),
              std::string::npos);

    // Only the quiet run, which shows no box, reports to the event log. The size is asserted, not
    // just expected, because Events[0] is read next.
    ASSERT_EQ(Host.Hooks.Events.size(), Case.Event ? 1u : 0u);
    if (Case.Event) {
      EXPECT_EQ(Host.Hooks.Events[0].Id, 0xC000000Eu);
      EXPECT_EQ(Host.Hooks.Events[0].Strings, std::vector<std::string>{Missing});
    }
    if (Case.Box.empty()) {
      EXPECT_TRUE(Host.Box.Shown.empty());
      continue;
    }
    ASSERT_EQ(Host.Box.Shown.size(), 1u);
    // The expected text is put together from the case's start, the path and the fixed end. In slot
    // 3 the box begins with "Automatic backup 3: ", in slot 0 with "File".
    EXPECT_EQ(Host.Box.Shown[0].Text, Case.Box + Missing + "\" not found!");
    EXPECT_EQ(Host.Box.Shown[0].Delay, Case.Delay);
    EXPECT_EQ(Host.Box.Shown[0].Type, mdtError);
  }
}

}  // namespace
