// Running a group: the command lines given to the main program, sequential
// and parallel starts, and what becomes of exit codes and failed starts in
// the window and in the unattended run. The account launcher is replaced
// by a shell that ends with the exit code the test wants.
#include "programs/starter/StarterRun.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "platform/SysErrors.h"
#include "support/TestSupport.h"

namespace {

using TArgs = std::vector<std::string>;

struct TFakeLauncher {
  std::vector<TArgs> Started;
  std::vector<std::string> Users, Domains, Passwords;
  std::vector<std::string> Boxes;
  int ExitCode = 0;       // of every started process
  bool Refuse = false;    // the start fails as a wrong password would
  bool Cancel = false;    // the password prompt is cancelled
  std::string Typed = "typed";

  TStarterRunHooks Hooks() {
    TStarterRunHooks H;
    H.Start = [this](const std::string& User, const std::string& Domain, const std::string& Password,
                     const TArgs& Args) {
      Started.push_back(Args);
      Users.push_back(User);
      Domains.push_back(Domain);
      Passwords.push_back(Password);
      if (Refuse) throw EProcessError("The user name or password is incorrect", 1326);
      return StartProcess(TArgs{"/bin/sh", "-c", "exit " + std::to_string(ExitCode)}, "");
    };
    H.QueryPassword = [this](const std::string&, const std::string&, std::string& Password) {
      Password = Typed;
      return !Cancel;
    };
    H.ErrorBox = [this](const std::string& Text) { Boxes.push_back(Text); };
    H.ProcessMessages = [] {};
    return H;
  }
};

TTaskProperties Group(bool Parallel) {
  TTaskProperties G("Nightly");
  G.User = "backup";
  G.Pwd = "fixed";
  G.PwdPrompt = false;
  G.ParProc = Parallel;
  G.AddTask("/t/A.buj", true);
  G.AddTask("/t/B.buj", false);
  G.AddTask("/t/C C.buj", true);
  return G;
}

TEST(StarterRun, CommonCommandLine) {
  TFakeLauncher L;
  TGroupRunner R("/opt/zv/zembra", "", L.Hooks());
  TTaskProperties G("G");
  G.NoSplash = true;
  G.Status = 1;
  G.Delay = 5;
  EXPECT_EQ(R.BuildCommandLine(G), (TArgs{"/opt/zv/zembra", "/startapp:zvstarter", "/prompt:delay", "/hide",
                                          "/nosound", "/wait:5", "/force", "/noaction"}));
  TGroupRunner WithIni("/z", "/cfg/", L.Hooks());
  G = TTaskProperties("G");
  G.AltLogDir = "/logs here";
  G.PlaySound = true;
  G.RunAs = true;
  G.Status = 4;
  EXPECT_EQ(WithIni.BuildCommandLine(G), (TArgs{"/z", "/startapp:zvstarter", "/prompt:silent", "/ini:/cfg/",
                                                "/logdir:/logs here", "/elevate", "/force", "/noaction"}));
  // Another account's run keeps its own settings: the starter's folder is
  // not its to read.
  G.User = "zv-some-other-account";
  EXPECT_EQ(WithIni.BuildCommandLine(G), (TArgs{"/z", "/startapp:zvstarter", "/prompt:silent",
                                                "/logdir:/logs here", "/elevate", "/force", "/noaction"}));
  const char* Prompts[] = {"quiet", "delay", "wait", "error", "silent", "delay"};
  for (int Status = 0; Status <= 5; ++Status) EXPECT_EQ(StatusPromptValue(Status), Prompts[Status]);
}

TEST(StarterRun, SequentialRunsCheckedTasksInOneProcess) {
  TFakeLauncher L;
  TGroupRunner R("/z", "", L.Hooks());
  TTaskProperties G = Group(false);
  G.User = "CORP\\backup";
  EXPECT_TRUE(R.RunGroup(G));
  ASSERT_EQ(L.Started.size(), 1u);
  const TArgs& A = L.Started[0];
  EXPECT_EQ(TArgs(A.end() - 2, A.end()), (TArgs{"/t/A.buj", "/t/C C.buj"}));
  EXPECT_EQ(L.Users[0], "backup");
  EXPECT_EQ(L.Domains[0], "CORP");
  EXPECT_EQ(L.Passwords[0], "fixed");
  EXPECT_EQ(R.LogList, (std::vector<std::string>{"      Backup task: /t/A.buj", "      Backup task: /t/C C.buj"}));

  // All unchecked: the main program still starts, with no task file.
  for (auto& T : G.Tasks) T.Checked = false;
  EXPECT_TRUE(R.RunGroup(G));
  ASSERT_EQ(L.Started.size(), 2u);
  EXPECT_EQ(L.Started[1].back(), "/noaction");
}

TEST(StarterRun, ParallelStartsOneProcessPerCheckedTask) {
  TFakeLauncher L;
  TGroupRunner R("/z", "", L.Hooks());
  TTaskProperties G = Group(true);
  G.StartDelay = 10;
  EXPECT_TRUE(R.RunGroup(G));
  ASSERT_EQ(L.Started.size(), 2u);
  EXPECT_EQ(TArgs(L.Started[0].end() - 2, L.Started[0].end()), (TArgs{"/xinst:1", "/t/A.buj"}));
  EXPECT_EQ(TArgs(L.Started[1].end() - 3, L.Started[1].end()), (TArgs{"/delay:20", "/xinst:3", "/t/C C.buj"}));
  for (const TArgs& A : L.Started)
    EXPECT_EQ(std::count_if(A.begin(), A.end(), [](const std::string& S) { return S.rfind("/delay:", 0) == 0; }),
              A[A.size() - 3].rfind("/delay:", 0) == 0 ? 1 : 0);

  // Nothing checked: nothing starts.
  for (auto& T : G.Tasks) T.Checked = false;
  L.Started.clear();
  EXPECT_TRUE(R.RunGroup(G));
  EXPECT_TRUE(L.Started.empty());
}

TEST(StarterRun, ExitCodesBecomeResults) {
  struct {
    uint32_t Code;
    int Result;
    const char* Message;
  } Cases[] = {
      {0, 0, ""},
      {kProcessExitBit | 4, 4, "Error reported by Zembra: Errors during backup!"},
      {kProcessExitBit | 1, 1, "Error reported by Zembra: Task not found!"},
      {kProcessExitBit | 77, 77, "Error reported by Zembra: Unexpected error!"},
      // Only the low byte is the main program's status.
      {kProcessExitBit | 0x100, 0, ""},
      {ERROR_ACCESS_DENIED, kExitUnreadable, "Error on executing Zembra: Access is denied"},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Code);
    std::string Message;
    EXPECT_EQ(ExitCodeResult(C.Code, Message), C.Result);
    EXPECT_EQ(Message.substr(0, std::string(C.Message).size()), C.Message);
  }
}

TEST(StarterRun, ErrorsGoToBoxesOrToTheCountedLog) {
  for (bool Parallel : {false, true}) {
    SCOPED_TRACE(Parallel);
    TFakeLauncher L;
    L.ExitCode = 4;
    TGroupRunner R("/z", "", L.Hooks());
    TTaskProperties G = Group(Parallel);
    G.Status = 4;
    // The main program's own window showed its errors: no box.
    R.RunGroup(G);
    EXPECT_TRUE(L.Boxes.empty());
    G.Status = 1;
    R.RunGroup(G);
    EXPECT_EQ(L.Boxes.size(), Parallel ? 2u : 1u);
    if (Parallel) { EXPECT_NE(L.Boxes[0].find(" - Backup task: /t/"), std::string::npos) << L.Boxes[0]; }

    // Unattended, every error is logged and counted.
    L.Boxes.clear();
    R.Interactive = false;
    G.Status = 4;
    R.RunGroup(G);
    EXPECT_TRUE(L.Boxes.empty());
    EXPECT_EQ(R.ErrCount, Parallel ? 2 : 1);
    EXPECT_EQ(R.LogList.back().rfind("  *** Error reported by Zembra: Errors during backup!", 0), 0u)
        << R.LogList.back();
  }
}

TEST(StarterRun, RefusedStartsAndPasswords) {
  TFakeLauncher L;
  L.Refuse = true;
  TGroupRunner R("/z", "", L.Hooks());
  R.Interactive = false;
  TTaskProperties G = Group(false);
  EXPECT_TRUE(R.RunGroup(G));
  ASSERT_EQ(R.ErrCount, 1);
  EXPECT_EQ(R.LogList.back(),
            "  *** Error on starting Zembra: The user name or password is incorrect");
  // Parallel: each refused start is reported, without the task ending.
  G.ParProc = true;
  R.RunGroup(G);
  EXPECT_EQ(R.ErrCount, 3);
  EXPECT_EQ(R.LogList.back().find(" - Backup task"), std::string::npos);

  // A group without a fixed password asks; an empty fixed one asks too.
  L.Refuse = false;
  L.Started.clear();
  G.PwdPrompt = false;
  G.Pwd.clear();
  EXPECT_TRUE(R.RunGroup(G));
  EXPECT_EQ(L.Passwords.back(), "typed");
  L.Cancel = true;
  const size_t Before = L.Started.size();
  EXPECT_FALSE(R.RunGroup(G));
  EXPECT_EQ(L.Started.size(), Before);

  // No tasks: an error, but the group counts as done.
  TTaskProperties Empty("E");
  EXPECT_TRUE(R.RunGroup(Empty));
  EXPECT_EQ(R.LogList.back(), "  *** No backup tasks specified!");
}

TEST(StarterRun, EditOpensTheTaskUnderTheAccount) {
  TFakeLauncher L;
  TGroupRunner R("/z", "", L.Hooks());
  TTaskProperties G = Group(false);
  G.AltLogDir = "/logs";
  G.PwdPrompt = true;  // not asked: a fixed password is used for editing
  EXPECT_EQ(R.EditTask(G, 7), 0);
  ASSERT_EQ(L.Started.size(), 1u);
  EXPECT_EQ(L.Started[0], (TArgs{"/z", "/startapp:zvstarter", "/logdir:/logs", "/t/A.buj", "/edit"}));
  EXPECT_EQ(L.Passwords[0], "fixed");
  L.ExitCode = 6;
  EXPECT_EQ(R.EditTask(G, 2), 6);
  ASSERT_EQ(L.Boxes.size(), 1u);
  EXPECT_EQ(L.Boxes[0], "Error reported by Zembra: Invalid task configuration!");
}

}  // namespace

namespace {

TEST(StarterBackupLog, NamedAsTheMainProgramNamesIt) {
  zvtest::TempDir Dir;
  const std::string LogDir = Dir / "logs";
  ::mkdir(LogDir.c_str(), 0700);
  struct {
    std::string Global;
    std::string LogDir;
    std::string Expected;
  } Cases[] = {
      // The main program names its own log after its settings file.
      {"", LogDir, LogDir + "/Zembra.log"},
      {"", Dir / "gone", Dir / "settings/Zembra.log"},
      {"LogName=%TaskName%-run.log\r\n", LogDir, LogDir + "/daily-run.log"},
      // A log folder that does not exist gives way to the settings folder.
      {"LogName=%taskname%.log\r\n", Dir / "gone", Dir / "settings/daily.log"},
      {"LogName=/var/log/zv/%taskname%.log\r\n", LogDir, "/var/log/zv/daily.log"},
      {"LogName=%dest%/logs/x.log\r\nDestination=/mnt/backup\r\n", LogDir, "/mnt/backup/logs/x.log"},
      // The destination's placeholders are resolved as the run resolves them.
      {"LogName=%dest%/%taskname%.log\r\nDestination=/mnt/%evar(ZV_TEST_DISK)%/b\r\n", LogDir,
       "/mnt/usb7/b/daily.log"},
      {"LogName=%dest%/x.log\r\nDestination=/mnt/%volume%\r\n[Dir000]\r\nVolume=DATA\r\n", LogDir,
       "/mnt/DATA/x.log"},
      // On a medium that is not there no log can be.
      {"LogName=%dest%/x.log\r\nDestination=:ZV-NO-SUCH-LABEL:/b\r\n", LogDir, ""},
  };
  const zvtest::ScopedEnv Disk("ZV_TEST_DISK", std::string("usb7"));
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Global);
    zvtest::WriteFileBytes(Dir / "daily.buj", "[Global]\r\n" + C.Global);
    EXPECT_EQ(FindBackupLogFile(Dir / "daily.buj", C.LogDir, Dir / "settings/Zembra.ini"), C.Expected);
  }
  EXPECT_EQ(FindBackupLogFile(Dir / "missing.buj", LogDir, Dir.path()), "");
  EXPECT_EQ(FindBackupLogFile("", LogDir, Dir.path()), "");
}

}  // namespace
