/*
 * Checks how exit codes, run states and end results are worked out, by feeding tables of inputs
 * through the functions under test. An exit code is kept twice: in the TRunResult of a run and
 * once for the whole program, where the codes of several runs are folded into one. The program's
 * code is global state, so the tests that set it clear it before and after.
 */
#include "tasks/backup/run/end/RunResult.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct TSetCall {
  int Code;
  int TaskNr;
  TExitCodeRule Rule;
};

// Code and FailedTask are what remains after the Calls have been made in order. An ecIfNone call
// counts only while no code is set, so {4, 1} followed by {4, 3} keeps task 1. An ecOverwrite call
// replaces what is there, even with 0.
struct TFoldCase {
  const char* Name;
  std::vector<TSetCall> Calls;
  int Code;
  int FailedTask;
};

// Each case is the sequence of codes the runs of one program instance set.
const TFoldCase kFoldCases[] = {
    {"nothing set", {}, 0, 0},
    {"errors alone", {{4, 2, ecIfNone}}, 4, 2},
    {"missing source survives counted errors", {{3, 1, ecOverwrite}, {4, 1, ecIfNone}}, 3, 1},
    {"lost FTP connection survives the failure text", {{2, 0, ecOverwrite}, {4, 0, ecIfNone}}, 2,
     0},
    {"cancel replaces a missing source", {{3, 1, ecOverwrite}, {5, 1, ecOverwrite}}, 5, 1},
    {"cancelled start replaces an earlier code", {{3, 1, ecOverwrite}, {4, 2, ecOverwrite}}, 4,
     2},
    {"later run's errors keep the first failed task",
     {{4, 1, ecIfNone}, {4, 3, ecIfNone}},
     4,
     1},
    {"later, more specific failure wins", {{4, 1, ecIfNone}, {2, 3, ecOverwrite}}, 2, 3},
    {"manual start resets", {{3, 1, ecOverwrite}, {0, 0, ecOverwrite}}, 0, 0},
    {"errors after a manual reset", {{3, 1, ecOverwrite}, {0, 0, ecOverwrite}, {4, 0, ecIfNone}},
     4,
     0},
};

TEST(RunResultExitCode, FoldsCodesOfOneProgramInstance) {
  for (const TFoldCase& Case : kFoldCases) {
    SCOPED_TRACE(Case.Name);
    TExitCode Code;
    ClearExitCode();
    for (const TSetCall& Call : Case.Calls) {
      // The same call goes to a local TExitCode and to the program's code, because both have to
      // follow the same folding rule.
      Code.Set(Call.Code, Call.TaskNr, Call.Rule);
      SetExitCode(Call.Code, Call.TaskNr, Call.Rule);
    }
    EXPECT_EQ(Code.Code, Case.Code);
    EXPECT_EQ(Code.FailedTask, Case.FailedTask);
    TExitCode Program = GetExitCode();
    EXPECT_EQ(Program.Code, Case.Code);
    EXPECT_EQ(Program.FailedTask, Case.FailedTask);
  }
  ClearExitCode();
}

TEST(RunResultExitCode, EachRunKeepsItsOwnCode) {
  ClearExitCode();
  TRunResult First, Second;
  First.SetExitCode(kExitSourceUnavailable, 1);
  // The second run counted errors: the program keeps the first run's code,
  // the second run still knows it failed.
  Second.SetExitCode(kExitErrors, 2, ecIfNone);
  EXPECT_EQ(First.ExitCode.Code, kExitSourceUnavailable);
  EXPECT_EQ(Second.ExitCode.Code, kExitErrors);
  EXPECT_EQ(Second.ExitCode.FailedTask, 2);
  EXPECT_EQ(GetExitCode().Code, kExitSourceUnavailable);
  EXPECT_EQ(GetExitCode().FailedTask, 1);
  ClearExitCode();
}

// A cancelled or full status gives 5 whatever was counted: bsCancelAll with 3 errors and code 3 is
// still 5. bsBroken does not do that, so its one error makes the state 4. Code 2 with nothing
// counted stays 2.
TEST(RunResultRunState, FollowsStatusCountsAndCode) {
  struct TCase {
    const char* Name;
    TBuStatus Status;
    int Errors, Warnings, ExitCode;
    bool FailureText;
    int State;
  } const Cases[] = {
      {"clean run", bsOK, 0, 0, 0, false, 0},
      {"missing source with its error", bsOK, 1, 0, 3, false, 4},
      {"FTP connection failed, nothing counted", bsOK, 0, 0, 2, true, 2},
      {"failure text without a code", bsOK, 0, 0, 0, true, 4},
      {"warnings only", bsOK, 0, 2, 0, false, 4},
      {"cancelled", bsCanceled, 0, 0, 0, false, 5},
      {"cancel of all tasks", bsCancelAll, 3, 0, 3, false, 5},
      {"full volume", bsFull, 0, 0, 0, false, 5},
      {"lost FTP connection in the walk", bsBroken, 1, 0, 0, false, 4},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    EXPECT_EQ(DetermineRunState(Case.Status, Case.Errors, Case.Warnings, Case.ExitCode,
                                Case.FailureText),
              Case.State);
  }
}

// kPostSkipFailed holds the program back in states 2 and 5, kPostSkipErrors in states 3 and 4.
// kPostSkipNoCopies needs zero copied files, and even then state 4 lets the program run, as the
// last case shows.
TEST(RunResultRunState, SkipConditionsOfTheProgramAfter) {
  struct TCase {
    int State, Conditions, FilesCopied;
    bool Runs;
  } const Cases[] = {
      {0, 0, 0, true},
      {0, kPostSkipNoCopies, 0, false},
      {0, kPostSkipNoCopies, 1, true},
      {0, kPostSkipFailed | kPostSkipErrors, 0, true},
      {2, kPostSkipFailed, 5, false},
      {5, kPostSkipFailed, 5, false},
      {5, kPostSkipErrors, 5, true},
      {3, kPostSkipErrors, 5, false},
      {4, kPostSkipErrors, 5, false},
      {4, kPostSkipFailed | kPostSkipNoCopies, 0, true},
  };
  for (const auto& Case : Cases) {
    SCOPED_TRACE(testing::Message() << "state " << Case.State << " conditions "
                                    << Case.Conditions);
    EXPECT_EQ(PostProgramRuns(Case.State, Case.Conditions, Case.FilesCopied), Case.Runs);
  }
}

// The bit 0x100 does not change the result: 13 | 0x100 gives brRepeat just as 13 does. Codes
// without a result of their own, here 0 and 42, count as brOK.
TEST(RunResultProgress, EndStateCodesToResults) {
  struct TCase {
    int Code;
    TBuResult Result;
  } const Cases[] = {
      {1, brOK},         {7, brError},          {9, brShutdown},
      {10, brLogOff},    {11, brStandby},       {12, brHibernate},
      {13, brRepeat},    {13 | 0x100, brRepeat}, {7 | 0x100, brError},
      {1 | 0x100, brOK}, {0, brOK},             {42, brOK},
  };
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Code);
    EXPECT_EQ(ProgressResultToAction(Case.Code), Case.Result);
  }
  // Actions 0 to 4 give the codes 1, 9, 10, 11 and 12. Numbers outside that range, here 5 and -1,
  // fall back to 1.
  const int Actions[][2] = {{0, 1}, {1, 9}, {2, 10}, {3, 11}, {4, 12}, {5, 1}, {-1, 1}};
  for (const auto& Action : Actions) EXPECT_EQ(SubsequentActionToResult(Action[0]), Action[1]);
}

}  // namespace
