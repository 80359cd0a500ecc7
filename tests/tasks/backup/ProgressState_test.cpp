// The pending display of a progress window as the run's calls leave it:
// totals that stay below 100 while running, actions that change only when
// they differ, the two status lines, the percentage texts, and how the end
// state waits and what it returns.
#include "tasks/backup/run/ProgressState.h"

#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "core/DisplayTexts.h"

namespace {

// A running total is held between 0 and 99. In these rows 100 comes from SetTotalDone or from End
// with psWarning, while End with psCancel leaves the bar where the run stopped, so 40 stays 40.
TEST(ProgressState, TotalStaysBelowAHundredUntilTheEndState) {
  struct Case {
    const char* Name;
    std::function<void(TProgressState&)> Calls;
    int Total;
  } Cases[] = {
      {"100 shows 99", [](TProgressState& S) { S.SetTotalProgress(100); }, 99},
      {"98 stays", [](TProgressState& S) { S.SetTotalProgress(98); }, 98},
      {"negative clamps", [](TProgressState& S) { S.SetTotalProgress(-5); }, 0},
      {"step on top of the last total", [](TProgressState& S) { S.SetTotalProgress(50); S.SetTempTotalProgress(30); }, 80},
      {"step past the end", [](TProgressState& S) { S.SetTotalProgress(50); S.SetTempTotalProgress(60); }, 99},
      {"steps do not add up", [](TProgressState& S) {
         // Each temporary step counts from the value last given to SetTotalProgress, not from the
         // previous step: 50 + 30 shows 80, then 50 + 10 shows 60. UpdateTotalProgress differs in
         // that it moves the total itself.
         S.SetTotalProgress(50);
         S.SetTempTotalProgress(30);
         S.SetTempTotalProgress(10);
       }, 60},
      {"update adds", [](TProgressState& S) { S.SetTotalProgress(40); S.UpdateTotalProgress(20); }, 60},
      {"update past the end", [](TProgressState& S) { S.SetTotalProgress(90); S.UpdateTotalProgress(20); }, 99},
      {"updates past the end", [](TProgressState& S) {
         // 90 + 20 is held at 99, and a second update on top of that must not push the total any
         // further.
         S.SetTotalProgress(90);
         S.UpdateTotalProgress(20);
         S.UpdateTotalProgress(20);
       }, 99},
      {"all files done fills it", [](TProgressState& S) { S.SetTotalProgress(99); S.SetTotalDone(); }, 100},
      {"end state fills it", [](TProgressState& S) { S.SetTotalProgress(40); S.End(psWarning, "", "a", ""); }, 100},
      {"a cancelled end keeps it", [](TProgressState& S) { S.SetTotalProgress(40); S.End(psCancel, "", "a", ""); }, 40},
      {"reset empties it", [](TProgressState& S) { S.SetTotalProgress(40); S.Open(false); S.SetTempTotalProgress(5); }, 5},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    // A new state for each row keeps one row's total out of the next. Most rows never call Open,
    // so a freshly constructed state has to work as it is.
    TProgressState S;
    C.Calls(S);
    EXPECT_EQ(S.Pending().Total, C.Total);
  }
}

// Unlike the total, the progress of a single step may reach 100 during the run, since a finished
// file is not yet a finished backup.
TEST(ProgressState, StepProgressIsClamped) {
  TProgressState S;
  S.SetStepProgress(130);
  EXPECT_EQ(S.Pending().Single, 100);
  S.SetStepProgress(-1);
  EXPECT_EQ(S.Pending().Single, 0);
}

TEST(ProgressState, ActionChangesOnlyWhenItDiffers) {
  TProgressState S;
  S.SetSourceType(ssFile);
  S.SetAction(acCopy);
  S.SetAction(acAddVerify);
  // The repeated call must be ignored: acAddVerify appends to the text on display, so acting on it
  // twice would give "and verified and verified".
  S.SetAction(acAddVerify);
  EXPECT_EQ(S.Pending().Subject, "File ");
  EXPECT_EQ(S.Pending().Action, "is being copied and verified");

  // A hint replaces the action, which is then none: the next verify
  // appends to the hint.
  S.SetActionHint("is being checked");
  EXPECT_EQ(S.Action(), acNone);
  S.SetAction(acAddVerify);
  EXPECT_EQ(S.Pending().Action, "is being checked and verified");
  // An empty hint changes nothing.
  S.SetActionHint("");
  EXPECT_EQ(S.Pending().Action, "is being checked and verified");

  // One call replaces subject, action text, hint line and size together. Its action text is free
  // text like a hint, so the stored action becomes acNone here too.
  S.UpdatePrompt(ssZip, "is being written", "/media/b/x.zip", 4096);
  EXPECT_EQ(S.Pending().Subject, "Zip archive ");
  EXPECT_EQ(S.Pending().Action, "is being written");
  EXPECT_EQ(S.Pending().Hinweis, "/media/b/x.zip");
  EXPECT_EQ(S.Pending().FSize, 4096);
  EXPECT_EQ(S.Action(), acNone);

  // A scan asks for the file percentage to go at once.
  EXPECT_TRUE(S.SetAction(acScan));
  // The request is made on the change to acScan alone: repeating the scan returns false, and so
  // does the change to acCopy, although that one does alter the action.
  EXPECT_FALSE(S.SetAction(acScan));
  EXPECT_FALSE(S.SetAction(acCopy));
}

TEST(ProgressState, StatusTextGoesToTheFirstLineUntilThePrimaryOneWasWritten) {
  struct Write {
    int Index;
    const char* Text;
  };
  // Swapped makes index 2 the primary line instead of 1. In the row "2, 1, 2" the text "b" takes
  // the first line because no primary text exists yet, "a" then overwrites it, and "c" goes to the
  // second line.
  struct Case {
    const char* Name;
    bool Swapped;
    std::vector<Write> Writes;
    const char* Line1;
    const char* Line2;
  } Cases[] = {
      {"2 before any 1", false, {{2, "b"}}, "b", ""},
      {"1 then 2", false, {{1, "a"}, {2, "b"}}, "a", "b"},
      {"2, 1, 2", false, {{2, "b"}, {1, "a"}, {2, "c"}}, "a", "c"},
      {"swapped: 1 before any 2", true, {{1, "a"}}, "a", ""},
      {"swapped: 2 then 1", true, {{2, "b"}, {1, "a"}}, "b", "a"},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    TProgressState S;
    S.Open(C.Swapped);
    for (const Write& W : C.Writes) S.WriteStatus(W.Index, W.Text);
    EXPECT_EQ(S.Pending().Status1, C.Line1);
    EXPECT_EQ(S.Pending().Status2, C.Line2);
  }

  // The end state starts the rule again.
  TProgressState S;
  S.WriteStatus(1, "a");
  S.End(psOK, "Backup completed", "3 files", "");
  EXPECT_EQ(S.Pending().Action, "Backup completed");
  EXPECT_EQ(S.Pending().Status1, "3 files");
  S.Open(false);
  S.WriteStatus(2, "b");
  EXPECT_EQ(S.Pending().Status1, "b");
}

TEST(ProgressState, PercentageTexts) {
  struct Case {
    const char* Name;
    TFileAction Action;
    int64_t Size;
    std::string File;
  } Cases[] = {
      {"no amount", acCopy, 0, ""},
      {"no action", acNone, 2048, ""},
      {"bytes", acCopy, 5 << 20, "42% of " + SizeToText(false, 5 << 20)},
      {"one file of a zip", acZipVerify, 1, "42% of 1 file"},
      {"files of a zip", acZipVerify, 12000, "42% of " + FileCountText(12000, false)},
  };
  // The percentage needs both an action and an amount, otherwise the text is empty. The action
  // also picks the unit: acCopy reads the amount as bytes, acZipVerify as a number of files, with
  // a singular form for 1.
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    TProgressState S;
    S.SetAction(C.Action);
    S.SetStepAmount(C.Size);
    S.SetStepProgress(42);
    EXPECT_EQ(S.FilePercentText(), C.File);
  }

  TProgressState S;
  S.SetTotalProgress(30);
  EXPECT_EQ(S.TotalPercentText(), "");
  S.SetTotalAmount("12 files");
  EXPECT_EQ(S.TotalPercentText(), "30% of 12 files");

  // An Elapsed of -1 means that SetElapsedTime is not called at all. Times are fractions of a day,
  // so 65.0 / 86400 is 65 seconds, and 27.0 / 24 shows as 27:00:00 because the hours run on past
  // 24 instead of wrapping.
  struct SpeedCase {
    const char* Speed;
    TDateTime Elapsed;
    const char* Text;
  } Speeds[] = {
      {"", -1, ""},
      {"12.0 MB/s", -1, "12.0 MB/s"},
      {"", 65.0 / 86400, "00:01:05"},
      {"12.0 MB/s", 27.0 / 24, "12.0 MB/s - 27:00:00"},
  };
  for (const SpeedCase& C : Speeds) {
    TProgressState T;
    T.SetSpeed(C.Speed);
    if (C.Elapsed >= 0) T.SetElapsedTime(C.Elapsed);
    EXPECT_EQ(T.SpeedText(), C.Text);
  }
}

TEST(ProgressState, EndStateWaitsAsAskedAndReturnsTheChoice) {
  // With -1 the window never waits, with -2 it waits for the user after psError and psCancel only,
  // and with 0 it waits for the user. 5 counts down after an error as well, whereas 0x1005 counts
  // down 5 seconds after a warning but waits for the user after psError or psCancel.
  struct Case {
    TResultStatus Mode;
    int Wait;
    bool ActionChosen;
    TEndWait::TKind Kind;
    int Seconds;
  } Cases[] = {
      {psOK, -1, false, TEndWait::ewNone, 0},
      {psError, -1, false, TEndWait::ewNone, 0},
      {psOK, -2, false, TEndWait::ewNone, 0},
      {psWarning, -2, false, TEndWait::ewNone, 0},
      {psError, -2, false, TEndWait::ewUser, 0},
      {psCancel, -2, false, TEndWait::ewUser, 0},
      {psOK, 0, false, TEndWait::ewUser, 0},
      {psOK, 5, false, TEndWait::ewCountDown, 5},
      {psError, 5, false, TEndWait::ewCountDown, 5},
      {psError, 0x1005, false, TEndWait::ewUser, 0},
      {psCancel, 0x1005, false, TEndWait::ewUser, 0},
      {psWarning, 0x1005, false, TEndWait::ewCountDown, 5},
      // An end action picked during the run counts down the program's wait.
      {psOK, 0, true, TEndWait::ewCountDown, 7},
      {psError, 0x1005, true, TEndWait::ewCountDown, 7},
      {psCancel, 0, true, TEndWait::ewUser, 0},
      {psOK, -1, true, TEndWait::ewNone, 0},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(testing::Message() << "mode " << int(C.Mode) << " wait " << C.Wait << " chosen " << C.ActionChosen);
    // The last argument, 7, is the program's own wait. It replaces the task's seconds once an end
    // action was chosen, but a cancelled run still waits for the user and -1 still means no wait.
    const TEndWait W = EndWaitOf(C.Mode, C.Wait, C.ActionChosen, 7);
    EXPECT_EQ(W.Kind, C.Kind);
    EXPECT_EQ(W.Seconds, C.Seconds);
  }

  // A chosen action gives 8 plus its number, so action 4 returns 12; no action after psOK returns
  // 1. A cancelled run returns 7 whatever the action, Repeat overrides both with 13, and ShowLog
  // adds 256 on top.
  struct ResultCase {
    bool Repeat;
    TResultStatus Mode;
    int Action;
    bool ShowLog;
    int Result;
  } Results[] = {
      {false, psOK, 0, false, 1},       {false, psOK, 1, false, 9},      {false, psWarning, 4, false, 12},
      {false, psCancel, 2, false, 7},   {true, psCancel, 2, false, 13},  {true, psOK, 3, true, 13 + 256},
      {false, psError, 2, true, 10 + 256},
  };
  for (const ResultCase& C : Results) EXPECT_EQ(EndStateResult(C.Repeat, C.Mode, C.Action, C.ShowLog), C.Result);
}

}  // namespace
