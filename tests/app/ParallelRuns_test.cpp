// Parallel runs with real child processes: small Python programs stand in
// for the child instances, each told by its task name how long to take and
// with which code to end.
#include "app/logic/ParallelRuns.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "support/TestSupport.h"

namespace {

// The child: records its arguments under its task name, waits until all
// "expect" children have started (so children run one after another fail),
// sleeps, then ends with the code its task name gives ("sleep0.3-exit4").
const char* kChild = R"PY(
import os, sys, time
task = sys.argv[-1]
folder = os.path.dirname(task)
open(task + '.args', 'w').write('\n'.join(sys.argv[1:]))
expect = int(os.environ.get('ZV_TEST_EXPECT', '0'))
deadline = time.time() + 10
while expect and len([n for n in os.listdir(folder) if n.endswith('.args')]) < expect:
    if time.time() > deadline:
        sys.exit(9)
    time.sleep(0.01)
name = os.path.basename(task)
for part in name.split('-'):
    if part.startswith('sleep'):
        time.sleep(float(part[5:]))
code = 0
for part in name.split('-'):
    if part.startswith('exit'):
        code = int(part[4:])
sys.exit(code)
)PY";

// Python puts what follows the program text into sys.argv, so the switches, the instance number
// and the task that the runner appends arrive as sys.argv[1:], with the task last. The child
// relies on that order to find its own name.
std::vector<std::string> PythonChild() { return {"/usr/bin/python3", "-c", kChild}; }

// Queues all tasks while the runner is still paused and then releases it, so the whole list is
// known before the first child starts. A timeout is recorded with EXPECT, as gtest's ASSERT macros
// can't be used in a function that returns a value; the exit code is then returned all the same.
int RunAll(const std::vector<std::string>& Template, const std::vector<std::string>& Tasks,
           std::vector<std::string>* Errors = nullptr) {
  TRunTasks Runner(Template);
  // The pointer is captured by value and may be null, in which case messages are dropped. A vector
  // that is passed must outlive the runner.
  Runner.OnStartError = [Errors](const std::string& Message) {
    if (Errors) Errors->push_back(Message);
  };
  for (const std::string& Task : Tasks) Runner.AddTask(Task);
  Runner.SetPaused(false);
  EXPECT_TRUE(Runner.WaitFor(20000));
  return Runner.ExitCode();
}

}  // namespace

TEST(ParallelRuns, ChildCommandLines) {
  TChildOptions Options;
  Options.ProgramFile = "/opt/zembra/bin/zembra";
  Options.IniFile = "/home/u/my settings.ini";
  Options.Priority = tpHigher;
  Options.Interaction = iaQuietError;
  Options.StartedBy = 3;
  Options.LogDir = "/var/log/zv";
  const auto Template = BuildChildTemplate(Options);
  // Each argument is one vector element, so the blanks in the settings path and the task path need
  // no quoting. The instance number and the task come last, after the switches shared by all
  // children.
  EXPECT_EQ(ChildCommandLine(Template, 2, "/home/u/a b.buj"),
            (std::vector<std::string>{"/opt/zembra/bin/zembra", "-force", "-noaction",
                                      "-ini:/home/u/my settings.ini", "-hide", "-prompt:silent",
                                      "-speed:fast", "-startapp:zvstarter", "-logdir:/var/log/zv",
                                      "-xinst:2", "/home/u/a b.buj"}));

  struct Case {
    TThreadPriority Priority;
    TInteraction Interaction;
    int StartedBy;
    std::vector<std::string> Expected;
  } Cases[] = {
      {tpNormal, iaNone, 0, {}},
      {tpLowest, iaPrompt, 1, {"-prompt:wait", "-speed:slow", "-startapp:scheduler"}},
      {tpNormal, iaDelay, 5, {"-prompt:delay", "-startapp:zvmon"}},
      {tpNormal, iaErrorPrompt, 9, {"-prompt:error"}},
  };
  // Neutral values add no switch: normal priority gives no -speed, iaNone no -prompt, and a
  // StartedBy of 0 or 9 no -startapp. The expected vectors also fix the order of the switches.
  for (const Case& C : Cases) {
    std::vector<std::string> Args;
    BuildChildSwitches(Args, C.Priority, C.Interaction, C.StartedBy);
    EXPECT_EQ(Args, C.Expected);
  }
}

TEST(ParallelRuns, ExitCodeIsTheFirstFailureInTaskOrder) {
  struct Case {
    const char* What;
    std::vector<std::string> Names;
    int Expected;
  } Cases[] = {
      {"all succeed", {"a", "b", "c"}, 0},
      // The first task fails last: task order decides, not the end order.
      {"first fails last", {"sleep0.3-exit4", "exit2", "c"}, 4},
      {"second and third fail", {"a", "exit3", "exit2"}, 3},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.What);
    zvtest::TempDir Dir;
    // Each child waits until three .args files lie in its folder. A runner that started them one
    // after another would leave the first waiting for its 10 second deadline, and it would end
    // with 9. The folder is new for each case, since files left from an earlier one would satisfy
    // the count at once.
    zvtest::ScopedEnv Expect("ZV_TEST_EXPECT", "3");
    std::vector<std::string> Tasks;
    for (const auto& Name : C.Names) Tasks.push_back(Dir / Name);
    // In the second case "sleep0.3-exit4" splits into a pause and the code 4, so "exit2" can end
    // well before it. The result is still 4, because the first task in the list takes precedence
    // over the first to end.
    EXPECT_EQ(RunAll(PythonChild(), Tasks), C.Expected);
    // All three ran side by side, numbered by their place in the list.
    for (size_t I = 0; I < Tasks.size(); ++I) {
      const std::string Args = zvtest::ReadFileBytes(Tasks[I] + ".args");
      EXPECT_NE(Args.find("-xinst:" + std::to_string(I + 1) + "\n" + Tasks[I]), std::string::npos)
          << Args;
    }
  }
}

TEST(ParallelRuns, PlainProgramsAsChildren) {
  EXPECT_EQ(RunAll({"/bin/true"}, {"t1", "t2", "t3"}), 0);
  EXPECT_EQ(RunAll({"/bin/false"}, {"t1", "t2", "t3"}), 1);
}

TEST(ParallelRuns, ChildThatCannotStartIsReportedAndCounted) {
  zvtest::TempDir Dir;
  std::vector<std::string> Errors;
  // A program that can't be started counts as a failed task with the code 4, and the runner still
  // ends. Both tasks are tried, hence two messages.
  EXPECT_EQ(RunAll({Dir / "no-such-program"}, {"t1", "t2"}, &Errors), 4);
  ASSERT_EQ(Errors.size(), 2u);
  // A search with rfind limited to position 0 tests for a prefix; what follows it is left open.
  EXPECT_EQ(Errors[0].rfind("Error on starting Zembra: ", 0), 0u) << Errors[0];
}

TEST(ParallelRuns, TaskGivenTwiceStartsOnce) {
  zvtest::TempDir Dir;
  RunAll(PythonChild(), {Dir / "a", Dir / "a", Dir / "b"});
  EXPECT_EQ(zvtest::Run("ls " + zvtest::ShellQuote(Dir.path()) + " | grep -c args").out, "2\n");
}

TEST(ParallelRuns, AnEndedRunnerTakesNoMoreTasks) {
  zvtest::TempDir Dir;
  TRunTasks Runner({"/bin/true"});
  EXPECT_TRUE(Runner.AddTask(Dir / "a"));
  Runner.SetPaused(false);
  // An ASSERT, because the refusal below is expected only of a runner that has ended.
  ASSERT_TRUE(Runner.WaitFor(20000));
  // Told, so that the caller hands the task to a new runner.
  EXPECT_FALSE(Runner.AddTask(Dir / "b"));
}

TEST(ParallelRuns, NothingStartsBeforeResume) {
  zvtest::TempDir Dir;
  TRunTasks Runner(PythonChild());
  EXPECT_FALSE(Runner.WaitFor(50)) << "a runner with an empty list ended before its resume";
  Runner.AddTask(Dir / "a");
  EXPECT_FALSE(Runner.WaitFor(300));
  // Writing the .args file is the first thing the child does with its task, so a missing file
  // after the wait shows that no child got that far.
  EXPECT_FALSE(zvtest::Run("test -e " + zvtest::ShellQuote(Dir / "a.args")).exitCode == 0);
  Runner.SetPaused(false);
  EXPECT_TRUE(Runner.WaitFor(20000));
  EXPECT_EQ(Runner.ExitCode(), 0);
}

TEST(ParallelRuns, TaskListKeepsExistingFilesOnly) {
  zvtest::TempDir Dir;
  zvtest::WriteFileBytes(Dir / "Daily.buj", "");
  zvtest::WriteFileBytes(Dir / "My Docs.buj", "");
  CurTaskDir = Dir.path() + "/";
  // The quotes keep "My Docs" together as one name. Each name gets the folder in CurTaskDir and
  // the ending .buj, and "Missing" drops out because no such file exists.
  EXPECT_EQ(ParallelTaskFiles("Daily,\"My Docs\",Missing"),
            (std::vector<std::string>{Dir / "Daily.buj", Dir / "My Docs.buj"}));
  // CurTaskDir is shared by the whole process and would otherwise still name this test's folder in
  // later tests.
  CurTaskDir.clear();
}
