// Start flags and the single-instance decision of a start, against a running
// instance held by the test itself.
#include "app/logic/StartUp.h"

#include "app/logic/CommandLine.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "platform/SysErrors.h"
#include "support/TestSupport.h"

namespace {

// The tests play further starts of the program against an instance that the fixture holds in the
// same process. Running and the hooks use one temporary folder and this name, which is how
// InitStartUp finds the instance; with differing names it would meet none. A test passes arguments
// to InitStartUp, checks the role, flags and exit code it returns, and then takes from Running the
// requests that arrived there. Dialog, error output and elevation are replaced by lambdas that
// record their calls or give a set answer. The tests without the fixture cover the scan of the
// arguments, a first start and the start screen.
constexpr const char* kBase = "Zembra-test";

struct StartUpTest : ::testing::Test {
  void SetUp() override {
    Hooks.InstanceDir = Dir.path();
    Hooks.InstanceName = kBase;
    // The lambda reads DialogAnswer when it is called, so a test can change the answer after
    // SetUp.
    Hooks.StartDialog = [this](const std::string& Title, const std::string& Task) {
      DialogCalls.push_back(Title + "|" + Task);
      return DialogAnswer;
    };
    Hooks.ReportError = [this](const std::string& Message) { Errors.push_back(Message); };
    // Elevation fails unless a test replaces this hook, so no second process is started.
    Hooks.StartElevated = [](const std::string&, const std::string&) { return false; };
    // Without the instance held here, InitStartUp would become the running instance itself and the
    // tests of further starts would prove nothing.
    ASSERT_EQ(Running.Acquire(), 0u);
  }

  zvtest::TempDir Dir;
  // Declared after Dir because it is built from Dir.path(); members are destroyed in reverse
  // order, so it also goes before the folder does.
  TSingleInstance Running{Dir.path(), kBase};
  TStartUpHooks Hooks;
  int DialogAnswer = kStartCancel;
  std::vector<std::string> DialogCalls;
  std::vector<std::string> Errors;
};

// Writes the requests in the order of arrival as one string, for example "open1:/x/a.buj;show;"
// for a task opened with WParam 1 followed by the main window. Anything but the show message is
// written as an open.
std::string Describe(const std::vector<TInstanceRequest>& Requests) {
  std::string Text;
  for (const auto& R : Requests) {
    Text += R.Message == kMsgShowMainWindow ? "show;" : "open" + std::to_string(R.WParam) + ":" +
                                                            R.TaskFile + ";";
  }
  return Text;
}

}  // namespace

TEST(StartFlags, ScanOfTheArguments) {
  zvtest::TempDir Dir;
  const std::string Options = Dir / "opts.txt";
  // The comment line is dropped and the last line is cut at its semicolon. What is left of it,
  // "task x", is one argument with a space, so the joined text has it in quotes.
  zvtest::WriteFileBytes(Options, "-force\n; a comment line\ntask x   ; run this one\n");
  struct Case {
    std::vector<std::string> Args;
    int Flags;
    std::string Joined;
    // Just a name ending in .buj counts here, so "task x" from the options file gives none, and
    // with two task files the first wins. A full path such as /home/u/daily.buj is not taken for a
    // flag despite its leading slash.
    std::string FirstTask;
  } Cases[] = {
      {{}, 0, "", ""},
      {{"-force", "a.buj"}, sfBatch, " -force a.buj", "a.buj"},
      {{"/f"}, sfBatch, " /f", ""},
      {{"-s"}, sfBatch, " -s", ""},  // showlog is tried before the rest
      {{"-restore", "-verify", "-clean", "-showlog"}, sfBatch, " -restore -verify -clean -showlog", ""},
      {{"-auto"}, sfAuto, " -auto", ""},
      {{"-auto:1"}, 0, " -auto:1", ""},  // a flag written with a value
      {{"-e"}, sfEdit, " -e", ""},
      {{"-ini:my.ini"}, sfOwnSettings, " -ini:my.ini", ""},
      {{"-portable"}, sfOwnSettings, " -portable", ""},
      {{"-end:shutdown"}, sfEndAction, " -end:shutdown", ""},
      {{"-end:"}, sfEndAction, " -end:", ""},
      {{"-directory:/data"}, sfBatch, " -directory:/data", ""},
      {{"-noaction", "-hide"}, 0, " -noaction -hide", ""},
      {{"-elevate", "-force", "my task.buj"}, sfElevate | sfBatch, " -force \"my task.buj\"",
       "my task.buj"},
      {{"-auto", "/home/u/daily.buj", "second.buj"}, sfAuto, " -auto /home/u/daily.buj second.buj",
       "/home/u/daily.buj"},
      {{"@" + Options}, sfBatch, " -force \"task x\"", ""},
      {{"@" + Dir / "missing"}, 0, "", ""},
  };
  for (const Case& C : Cases) {
    // The flag -elevate is reported in Flags but left out of JoinedArgs, since these are the
    // arguments for the elevated copy, which must not elevate again. A value after a colon belongs
    // to some flags only: "-ini:my.ini" counts and "-auto:1" does not. A missing options file adds
    // nothing.
    const TStartScan Scan = ScanStartFlags(C.Args);
    const std::string What = C.Args.empty() ? "(none)" : C.Args[0];
    EXPECT_EQ(Scan.Flags, C.Flags) << What;
    EXPECT_EQ(Scan.JoinedArgs, C.Joined) << What;
    EXPECT_EQ(Scan.FirstTaskFile, C.FirstTask) << What;
  }
}

// Done without the fixture, whose Running would already hold the instance. The result carries the
// instance, so the role lasts only while Start or its owner keeps it.
TEST(StartFlags, FirstStartBecomesTheRunningInstance) {
  zvtest::TempDir Dir;
  TStartUpHooks Hooks;
  Hooks.InstanceDir = Dir.path();
  Hooks.InstanceName = kBase;
  TStartUp Start = InitStartUp({"-auto"}, Hooks);
  EXPECT_EQ(Start.Role, TStartRole::srRunningInstance);
  // Stops the test on a null instance, which the next line would dereference.
  ASSERT_TRUE(Start.Instance);
  EXPECT_TRUE(Start.Instance->IsRunningInstance());
}

// Only a start without any flag brings the window forward. With -auto alone the start ends without
// a word to the running instance, and -end outweighs -auto when both are given.
TEST_F(StartUpTest, FurtherStartsWithoutATask) {
  struct Case {
    std::vector<std::string> Args;
    TStartRole Role;
    std::string Requests;
  } Cases[] = {
      {{}, TStartRole::srEnd, "show;"},
      {{"-auto"}, TStartRole::srEnd, ""},
      {{"-force"}, TStartRole::srBeside, ""},
      {{"-edit"}, TStartRole::srBeside, ""},
      {{"-portable"}, TStartRole::srBeside, ""},
      // An end action runs beside the running instance and leaves it alone.
      {{"-end:shutdown"}, TStartRole::srBeside, ""},
      {{"-end:logoff", "-auto"}, TStartRole::srBeside, ""},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Args.empty() ? "(none)" : C.Args[0]);
    const TStartUp Start = InitStartUp(C.Args, Hooks);
    EXPECT_EQ(Start.Role, C.Role);
    EXPECT_FALSE(Start.EndAtOnce);
    // A further start gets no instance object, also when it goes on beside the running one.
    EXPECT_FALSE(Start.Instance);
    // Taking the requests empties the queue, so each row sees only its own.
    EXPECT_EQ(Describe(Running.TakeRequests()), C.Requests);
  }
  // The running instance still takes task files after all those starts.
  EXPECT_TRUE(Running.IsRunningInstance());
  EXPECT_EQ(SendInstanceRequest(Running.SocketPath(), {kMsgOpenTask, 0, "later.buj", {}}), 0u);
  EXPECT_EQ(Describe(Running.TakeRequests()), "open0:later.buj;");
}

TEST_F(StartUpTest, TaskFileOfAFurtherStart) {
  // The files must exist, empty or not: a task that is not found, as in the last row, brings the
  // window forward without asking.
  zvtest::WriteFileBytes(Dir / "Daily.buj", "");
  zvtest::WriteFileBytes(Dir / "Restore.RSJ", "");
  zvtest::WriteFileBytes(Dir / "Daily.txt", "");
  const std::string Buj = Dir / "Daily.buj";
  struct Case {
    std::string Task;
    int Answer;
    bool Asked;
    TStartRole Role;
    int Flags;
    bool EndAtOnce;
    // A restore job is handed over without a question, whatever the case of its ending. For a
    // backup task the answer decides: edit sends open0, the control panel open1, and a backup runs
    // in this process with sfRunHere and sends nothing. Cancel sends nothing either and sets
    // EndAtOnce.
    std::string Requests;
  } Cases[] = {
      {Dir / "Restore.RSJ", kStartCancel, false, TStartRole::srEnd, 0, false,
       "open0:" + Dir / "Restore.RSJ" + ";show;"},
      {Buj, kStartEdit, true, TStartRole::srEnd, 0, false, "open0:" + Buj + ";show;"},
      {Buj, kStartControlPanel, true, TStartRole::srEnd, 0, false, "open1:" + Buj + ";show;"},
      {Buj, kStartBackup, true, TStartRole::srBeside, sfRunHere, false, ""},
      {Buj, kStartCancel, true, TStartRole::srEnd, 0, true, ""},
      {Dir / "Missing.buj", kStartEdit, false, TStartRole::srEnd, 0, false, "show;"},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Task + " answer " + std::to_string(C.Answer));
    // Cleared per row because the number of calls shows whether this start asked.
    DialogCalls.clear();
    DialogAnswer = C.Answer;
    const TStartUp Start = InitStartUp({C.Task}, Hooks);
    EXPECT_EQ(Start.Role, C.Role);
    EXPECT_EQ(Start.StartFlags, C.Flags);
    EXPECT_EQ(Start.EndAtOnce, C.EndAtOnce);
    EXPECT_EQ(DialogCalls.size(), C.Asked ? 1u : 0u);
    EXPECT_EQ(Describe(Running.TakeRequests()), C.Requests);
  }

  // The dialog names the task file the run would take: ".buj" added to a
  // name without it, as for every start ("Daily.txt" is "Daily.txt.buj").
  DialogCalls.clear();
  InitStartUp({Dir / "Daily.txt"}, Hooks);
  // Daily.txt exists, but the name looked up is Daily.txt.buj, which does not, so there is nothing
  // to ask about.
  EXPECT_TRUE(DialogCalls.empty());
  InitStartUp({Dir / "Daily"}, Hooks);
  ASSERT_EQ(DialogCalls.size(), 1u);
  EXPECT_EQ(DialogCalls[0], StartDialogTitle() + "|" + Buj);
  const std::string Title = StartDialogTitle();
  // A rfind limited to position 0 is a test for the beginning of the text.
  EXPECT_EQ(Title.rfind("Zembra ", 0), 0u);
  EXPECT_EQ(std::count(Title.begin(), Title.end(), '.'), 1) << Title;
}

TEST_F(StartUpTest, RelativeTaskIsHandedOverAsAFullPath) {
  zvtest::WriteFileBytes(Dir / "Restore.rsj", "");
  const auto Previous = std::filesystem::current_path();
  // The current folder belongs to the whole process. It is put back before the check, so a failure
  // cannot leave later tests in a temporary folder.
  std::filesystem::current_path(Dir.path());
  InitStartUp({"./Restore.rsj"}, Hooks);
  std::filesystem::current_path(Previous);
  // The path arrives without the "./", as the full path of the file. The running instance may have
  // another current folder and could not resolve a relative name.
  EXPECT_EQ(Describe(Running.TakeRequests()), "open0:" + Dir / "Restore.rsj" + ";show;");
}

// A task named without a folder is the task folder's, whether an instance
// runs or not and whatever the current folder holds; one named with a
// folder part is a path from the current folder.
TEST_F(StartUpTest, TaskNamedWithoutAFolderIsTheTaskFoldersOne) {
  // docs.buj lies in both folders, so the path in the request tells which one was searched.
  // here.buj lies only in the current folder and is therefore not found under its bare name.
  const std::string Tasks = Dir / "tasks";
  std::filesystem::create_directories(Tasks);
  zvtest::WriteFileBytes(Tasks + "/docs.buj", "");
  zvtest::WriteFileBytes(Tasks + "/keep.rsj", "");
  zvtest::WriteFileBytes(Dir / "here.buj", "");
  zvtest::WriteFileBytes(Dir / "docs.buj", "");
  Hooks.TaskFolder = [&Tasks] { return Tasks; };
  // With edit as the answer every backup task found leads to an open request; cancel would send
  // none and hide which file was chosen.
  DialogAnswer = kStartEdit;
  struct Case {
    const char* Arg;
    std::string Requests;
  } Cases[] = {
      {"docs", "open0:" + Tasks + "/docs.buj;show;"},
      {"docs.buj", "open0:" + Tasks + "/docs.buj;show;"},
      {"keep.rsj", "open0:" + Tasks + "/keep.rsj;show;"},
      {"here.buj", "show;"},
      {"./here", "open0:" + Dir / "here.buj" + ";show;"},
      {"./docs.buj", "open0:" + Dir / "docs.buj" + ";show;"},
      {"missing", "show;"},
      {"sub/docs", "show;"},
  };
  const auto Previous = std::filesystem::current_path();
  std::filesystem::current_path(Dir.path());
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Arg);
    InitStartUp({C.Arg}, Hooks);
    EXPECT_EQ(Describe(Running.TakeRequests()), C.Requests);
  }
  std::filesystem::current_path(Previous);
}

// A start dialog that cannot be shown, or that a stop signal ended, leaves
// the task untouched and the start fails: never 0 for nothing done.
TEST_F(StartUpTest, AStartDialogThatCouldNotAskFails) {
  const std::string Task = Dir / "Daily.buj";
  zvtest::WriteFileBytes(Task, "");
  // Code 6 stands for a question that could not be put, for want of a display or of a dialog, and
  // 5 for one ended by a stop signal. Unlike a cancel, none of them sets EndAtOnce.
  struct Case {
    const char* What;
    int Answer;
    bool WithDialog;
    int ExitCode;
  } Cases[] = {
      {"no display to show it on", kStartUnavailable, true, 6},
      {"ended by a stop signal", kStartStopped, true, 5},
      {"no dialog at all", 0, false, 6},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.What);
    Errors.clear();
    DialogAnswer = C.Answer;
    // A copy, so that taking the dialog away affects this row alone. Its lambdas still point to
    // the fixture, and Errors is filled as before.
    TStartUpHooks Own = Hooks;
    if (!C.WithDialog) Own.StartDialog = nullptr;
    const TStartUp Start = InitStartUp({Task}, Own);
    EXPECT_EQ(Start.Role, TStartRole::srEnd);
    EXPECT_FALSE(Start.EndAtOnce);
    EXPECT_EQ(Start.ExitCode, C.ExitCode);
    EXPECT_EQ(Describe(Running.TakeRequests()), "");
    if (!C.WithDialog) {
      ASSERT_EQ(Errors.size(), 1u);
      // Without a dialog the message has to name -force, the flag that starts a task without the
      // question.
      EXPECT_NE(Errors[0].find("-force"), std::string::npos) << Errors[0];
    }
  }
}

TEST_F(StartUpTest, UnreachableRunningInstanceIsReported) {
  zvtest::WriteFileBytes(Dir / "Restore.rsj", "");
  // Removes the socket file while Running still holds the instance, so the start finds an instance
  // but cannot connect to it.
  ASSERT_EQ(unlink(Running.SocketPath().c_str()), 0);
  // A restore job needs no answer from the dialog, so the start goes straight to the failing
  // request.
  const TStartUp Start = InitStartUp({Dir / "Restore.rsj"}, Hooks);
  EXPECT_EQ(Start.Role, TStartRole::srEnd);
  EXPECT_NE(Start.ExitCode, 0);
  ASSERT_EQ(Errors.size(), 1u);
  EXPECT_NE(Errors[0].find("Restore.rsj"), std::string::npos) << Errors[0];
}

// A further start whose window the running instance cannot show (it runs
// on another display, or without one, or does not answer) says where the
// running instance is and ends with an error, never quietly with 0.
TEST_F(StartUpTest, AStartTheRunningInstanceCannotServeEndsWithAnError) {
  zvtest::WriteFileBytes(Dir / "Restore.rsj", "");
  struct Case {
    const char* What;
    // An empty string is an instance that says it has no display; nullptr leaves SetDisplay
    // uncalled.
    const char* InstanceDisplay;  // nullptr: takes every request
    const char* SenderDisplay;
    bool WithTask;
    bool Unreachable;
    bool Taken;
    const char* Said;
  } Cases[] = {
      {"same display", ":0", ":0", false, false, true, ""},
      {"same display, another screen", ":0", "unix:0.1", true, false, true, ""},
      {"another display", ":0", ":1", false, false, false, "display :0"},
      {"a task for another display", ":0", ":1", true, false, false, "display :0"},
      {"an instance without a display", "", ":1", false, false, false, "without a display"},
      {"an instance that does not answer", nullptr, ":1", false, true, false, "does not answer"},
  };
  const char* Saved = std::getenv("DISPLAY");
  // Copied, because setenv may invalidate the pointer that getenv returned.
  const std::string SavedDisplay = Saved ? Saved : "";
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.What);
    Errors.clear();
    // Taking the instance anew creates its socket file again, so a row works also after one that
    // unlinked it.
    Running.Release();
    ASSERT_EQ(Running.Acquire(), 0u);
    if (C.InstanceDisplay) Running.SetDisplay(C.InstanceDisplay);
    if (C.Unreachable) {
      ASSERT_EQ(unlink(Running.SocketPath().c_str()), 0);
    }
    // ":0" and "unix:0.1" name the same local display, the second with screen 1, so only the
    // display number between colon and dot may decide.
    setenv("DISPLAY", C.SenderDisplay, 1);
    std::vector<std::string> Args;
    if (C.WithTask) Args.push_back(Dir / "Restore.rsj");
    const TStartUp Start = InitStartUp(Args, Hooks);
    EXPECT_EQ(Start.Role, TStartRole::srEnd);
    EXPECT_FALSE(Start.EndAtOnce);
    // Taken before the rows part ways, so that no request is left over for the next one.
    const std::string Requests = Describe(Running.TakeRequests());
    if (C.Taken) {
      EXPECT_EQ(Start.ExitCode, 0);
      // The message is built only when the check fails, so Errors[0] is not read while the list is
      // empty.
      EXPECT_TRUE(Errors.empty()) << Errors[0];
      EXPECT_EQ(Requests, C.WithTask ? "open0:" + Dir / "Restore.rsj" + ";show;" : "show;");
      continue;
    }
    EXPECT_NE(Start.ExitCode, 0);
    EXPECT_EQ(Requests, "");
    ASSERT_EQ(Errors.size(), 1u);
    EXPECT_NE(Errors[0].find(C.Said), std::string::npos) << Errors[0];
    if (C.Unreachable) {
      // The instance lives in the test's own process, so the message must name this process id.
      EXPECT_NE(Errors[0].find("process " + std::to_string(getpid())), std::string::npos) << Errors[0];
    }
  }
  // A variable that was not set is removed again, as an empty DISPLAY is not the same as none.
  if (Saved) {
    setenv("DISPLAY", SavedDisplay.c_str(), 1);
  } else {
    unsetenv("DISPLAY");
  }
}

TEST_F(StartUpTest, ElevatedCopyTakesOverTheStart) {
  std::string Params;
  Hooks.ProgramFile = "/usr/bin/zembra";
  // Params is filled through the reference, so it has to outlive the call of InitStartUp below.
  Hooks.StartElevated = [&Params](const std::string& Program, const std::string& Args) {
    Params = Program + " " + Args;
    return true;
  };
  const TStartUp Start = InitStartUp({"-elevate", "My Task.buj"}, Hooks);
  EXPECT_TRUE(Start.EndAtOnce);
  EXPECT_EQ(Start.Role, TStartRole::srEnd);
  // The arguments arrive without -elevate and without the leading space of the joined text: one
  // space, added by the lambda, separates program and task. The quotes keep "My Task.buj" one
  // argument.
  EXPECT_EQ(Params, "/usr/bin/zembra \"My Task.buj\"");
  EXPECT_EQ(Describe(Running.TakeRequests()), "") << "the elevated start handed work back";

  // A failed elevation goes on as an ordinary start.
  Hooks.StartElevated = [](const std::string&, const std::string&) { return false; };
  EXPECT_EQ(InitStartUp({"-elevate"}, Hooks).Role, TStartRole::srEnd);
  EXPECT_EQ(Describe(Running.TakeRequests()), "");  // flags set: nothing brought forward
}

// Naming a task is not a plain start, so "daily.buj" shows no screen, but with -edit it does. The
// setting against the screen outweighs both.
TEST(StartScreen, ShownOnlyForAPlainStartOrAnEdit) {
  struct Case {
    std::vector<std::string> Args;
    bool NoSplashSetting;
    bool Shown;
  };
  const Case Cases[] = {
      {{}, false, true},
      {{}, true, false},
      {{"-hide"}, false, false},
      {{"daily.buj"}, false, false},
      {{"-force"}, false, false},
      {{"-verify", "v.vfj"}, false, false},
      {{"-edit", "daily.buj"}, false, true},
      {{"-edit"}, false, true},
      {{"-edit", "daily.buj"}, true, false},
  };
  for (const Case& C : Cases) {
    // New for each row, so that no option of an earlier row stays set.
    TRunSettings Cmd;
    ReadCommandLine(C.Args, "/tmp/", Cmd);
    EXPECT_EQ(ShowsStartScreen(Cmd, C.NoSplashSetting), C.Shown)
        << ::testing::PrintToString(C.Args) << " setting " << C.NoSplashSetting;
  }
  EXPECT_EQ(StartScreenHint(sfBatch | sfAuto), "Starting batch processing");
  EXPECT_EQ(StartScreenHint(0), "Starting Zembra");
}
