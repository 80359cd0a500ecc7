/*
 * Starts real child processes, mostly small shell scripts, and checks how they are waited for,
 * timed out, killed and reaped. A request describes the program, SpawnChild fills a child handle
 * from it, and WaitChild reports the exit and empties the handle once the child has ended. The
 * terminal tests add a pseudo terminal that must be opened before the start, because the request
 * carries its path as standard input. Process states are read from /proc to see what became of
 * processes no longer held by a handle.
 */
#include "platform/Process.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "platform/SysErrors.h"
#include "support/TestSupport.h"

namespace {

// Args starts with the program's own name, as argv does, so "sh" comes before the options.
TSpawnRequest ShellRequest(const std::string& Script) {
  TSpawnRequest request;
  request.Program = "/bin/sh";
  request.Args = {"sh", "-c", Script};
  return request;
}

// The process is gone or only a zombie waiting to be reaped.
char ProcessState(pid_t Pid) {
  std::ifstream in("/proc/" + std::to_string(Pid) + "/stat");
  std::string text;
  std::getline(in, text);
  // The name in parentheses may itself contain blanks or a ")", so the last one is searched for.
  // In "123 (sleep) S 1" it is at index 10 and the state letter at 12. A process that is gone has
  // no file, the text stays empty and the result is '-'.
  size_t paren = text.rfind(')');
  if (paren == std::string::npos || paren + 2 >= text.size()) return '-';
  return text[paren + 2];
}

TEST(ChildProcess, ExitStatusAndSignals) {
  struct Case {
    const char* script;
    bool signaled;
    int value;
  } cases[] = {
      {"exit 0", false, 0},
      {"exit 3", false, 3},
      {"exit 255", false, 255},
      {"kill -SEGV $$", true, SIGSEGV},
      {"kill -TERM $$", true, SIGTERM},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    TChildProcess child;
    ASSERT_EQ(SpawnChild(ShellRequest(c.script), child), 0u);
    TChildExit exit;
    ASSERT_EQ(WaitChild(child, TWaitOptions{}, exit), 0u);
    // A wait that saw the child end also gives up the handle, so the same child cannot be waited
    // for twice.
    EXPECT_FALSE(child.IsValid());
    EXPECT_EQ(exit.Signaled, c.signaled);
    EXPECT_EQ(c.signaled ? exit.Signal : exit.Code, c.value);
  }
}

TEST(ChildProcess, OutputIsReadWhileWaiting) {
  // Far more than a pipe buffer holds: without reading while waiting the
  // child would block on its write and the wait would run into its time-out.
  TFsFd readEnd, writeEnd;
  ASSERT_EQ(MakePipe(readEnd, writeEnd), 0u);
  TSpawnRequest request = ShellRequest("head -c 4194304 /dev/zero");
  request.Stdout = writeEnd.Get();
  TChildProcess child;
  ASSERT_EQ(SpawnChild(request, child), 0u);
  // The child has its own copy by now. While this process kept the writing end open, the reading
  // end would never report end of file.
  writeEnd.Close();
  std::string output;
  TWaitOptions options;
  options.TimeoutMs = 20000;
  options.OutputFd = readEnd.Get();
  options.Output = &output;
  TChildExit exit;
  ASSERT_EQ(WaitChild(child, options, exit), 0u);
  EXPECT_EQ(output.size(), 4194304u);
}

TEST(ChildProcess, TimeoutCancelAndIdle) {
  TChildProcess child;
  // With exec the shell becomes the sleep itself, so the later kill hits the sleeping process and
  // leaves no second one behind.
  ASSERT_EQ(SpawnChild(ShellRequest("exec sleep 30"), child), 0u);
  TChildExit exit;
  int idleCalls = 0;
  TWaitOptions options;
  options.TimeoutMs = 350;
  options.Idle = [&] { ++idleCalls; };
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(WaitChild(child, options, exit), WAIT_TIMEOUT);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(300));
  EXPECT_GE(idleCalls, 2);
  // A time-out neither ends the child nor gives up the handle, which is why the next wait can use
  // the same child.
  EXPECT_TRUE(child.IsValid());

  TWaitCancel cancel;
  std::thread canceller([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    cancel.Set();
  });
  TWaitOptions endless;
  endless.Cancel = &cancel;
  // A cancelled wait returns the same code as a time-out. With no time limit set here, the cancel
  // request is what ended it.
  EXPECT_EQ(WaitChild(child, endless, exit), WAIT_TIMEOUT);
  canceller.join();
  EXPECT_TRUE(cancel.IsSet());
  cancel.Reset();
  EXPECT_FALSE(cancel.IsSet());

  ASSERT_EQ(KillChild(child), 0u);
  // Killing does not reap: the wait is still needed to collect the exit and the signal.
  ASSERT_EQ(WaitChild(child, TWaitOptions{}, exit), 0u);
  EXPECT_TRUE(exit.Signaled);
  EXPECT_EQ(exit.Signal, SIGKILL);
}

TEST(ChildProcess, ReleasedChildIsReapedLater) {
  TChildProcess child;
  ASSERT_EQ(SpawnChild(ShellRequest("exec sleep 0.2"), child), 0u);
  const pid_t pid = child.Pid();
  // Reset drops the handle without waiting for the child, so the process id was saved beforehand.
  child.Reset();
  // Twice the child's 0.2 seconds, so it has ended and is a zombie when the next child starts.
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  // Any later start or wait reaps it.
  TChildProcess other;
  ASSERT_EQ(SpawnChild(ShellRequest("exit 0"), other), 0u);
  TChildExit exit;
  ASSERT_EQ(WaitChild(other, TWaitOptions{}, exit), 0u);
  // A zombie would show 'Z' here; '-' proves that it was really reaped.
  EXPECT_EQ(ProcessState(pid), '-');
}

TEST(ChildProcess, StartFailuresAndFolders) {
  TChildProcess child;
  TSpawnRequest missing;
  missing.Program = "zv-no-such-program";
  missing.Args = {"zv-no-such-program"};
  // A program that is not found is an error of the start itself, not an exit code to be learned
  // from a later wait.
  EXPECT_EQ(SpawnChild(missing, child), ERROR_FILE_NOT_FOUND);
  EXPECT_FALSE(child.IsValid());

  zvtest::TempDir dir;
  // Both the file name and pwd depend on the current folder, so the output shows where the child
  // was started.
  TSpawnRequest request = ShellRequest("pwd > out.txt");
  request.WorkDir = dir.path();
  ASSERT_EQ(SpawnChild(request, child), 0u);
  TChildExit exit;
  ASSERT_EQ(WaitChild(child, TWaitOptions{}, exit), 0u);
  EXPECT_EQ(zvtest::ReadFileBytes(dir / "out.txt"), dir.path() + "\n");
}

TEST(ChildProcess, ProcessGroupIsKilledWhole) {
  zvtest::TempDir dir;
  // The shell starts a sleep in the background, writes its process id to a file and waits, which
  // gives a grandchild that a kill of the shell alone would miss.
  TSpawnRequest request = ShellRequest("sleep 30 & echo $! > " + dir / "pid" + "; wait");
  request.NewProcessGroup = true;
  TChildProcess child;
  ASSERT_EQ(SpawnChild(request, child), 0u);
  // The file may be missing or still empty at first; up to 200 rounds of 10 ms give the shell
  // about two seconds to write it.
  for (int i = 0; i < 200 && zvtest::ReadFileBytes(dir / "pid").empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  pid_t grandchild = std::stoi(zvtest::ReadFileBytes(dir / "pid"));
  ASSERT_EQ(KillChild(child), 0u);
  TChildExit exit;
  ASSERT_EQ(WaitChild(child, TWaitOptions{}, exit), 0u);
  // The grandchild is ours to reap only through init; it must not run on.
  for (int i = 0; i < 200 && ProcessState(grandchild) != '-' && ProcessState(grandchild) != 'Z';
       ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  char state = ProcessState(grandchild);
  EXPECT_TRUE(state == '-' || state == 'Z') << state;
}

TEST(PasswordTerminal, PasswordIsWrittenOnlyAfterEchoIsOff) {
  if (!zvtest::HaveTool("python3")) GTEST_SKIP() << "python3 missing";
  zvtest::TempDir dir;
  // Asks the way PAM does: echo off with a flush of pending input, then one
  // line. A password written before the flush would be lost.
  const std::string script =
      "import sys, termios\n"
      "a = termios.tcgetattr(0)\n"
      "a[3] &= ~termios.ECHO\n"
      "termios.tcsetattr(0, termios.TCSAFLUSH, a)\n"
      "line = sys.stdin.readline()\n"
      "open(sys.argv[1], 'w').write(line)\n";
  zvtest::WriteFileBytes(dir / "ask.py", script);
  TFsFd master;
  TSpawnRequest request;
  request.Program = "python3";
  request.Args = {"python3", dir / "ask.py", dir / "got"};
  request.Stdout = request.Stderr = kStdNull;
  request.NewSession = true;
  // This has to precede the start: it opens the master side and fills in the path the child will
  // use as its standard input.
  ASSERT_EQ(OpenPasswordTerminal(master, request.StdinPath), 0u);
  TChildProcess child;
  ASSERT_EQ(SpawnChild(request, child), 0u);
  // The password is given without a line end, yet the script reads a whole line and stores one, so
  // the line end is added on the way.
  EXPECT_EQ(FeedTerminalPassword(master.Get(), child, "s3cret word", 10000), 0u);
  TChildExit exit;
  TWaitOptions options;
  options.TimeoutMs = 10000;
  ASSERT_EQ(WaitChild(child, options, exit), 0u);
  EXPECT_EQ(exit.Code, 0);
  EXPECT_EQ(zvtest::ReadFileBytes(dir / "got"), "s3cret word\n");
}

TEST(PasswordTerminal, ProgramThatEndsWithoutAsking) {
  TFsFd master;
  TSpawnRequest request = ShellRequest("exit 1");
  request.NewSession = true;
  ASSERT_EQ(OpenPasswordTerminal(master, request.StdinPath), 0u);
  TChildProcess child;
  ASSERT_EQ(SpawnChild(request, child), 0u);
  // The child never turns echo off. Its end must be noticed and reported as a broken pipe, not as
  // a time-out.
  EXPECT_EQ(FeedTerminalPassword(master.Get(), child, "pw", 10000), ERROR_BROKEN_PIPE);
}

TEST(FindProgramInPath, SearchesPathAndSystemFolders) {
  EXPECT_EQ(FindProgramInPath("sh").empty(), false);
  // A name with a slash is returned as it stands, without a search.
  EXPECT_EQ(FindProgramInPath("/some/where/prog"), "/some/where/prog");
  EXPECT_EQ(FindProgramInPath("zv-no-such-program"), "");
  EXPECT_EQ(FindProgramInPath(""), "");
}

// In a child of its own, so the test program keeps its own settings: after
// the call the process is not dumpable and its core limit is zero, and a
// crash leaves no core file.
TEST(ForbidCoreDumpsTest, LeavesNoCoreAndNoDumpableProcess) {
  const pid_t Pid = fork();
  ASSERT_GE(Pid, 0);
  // The forked child leaves through _exit, which skips the exit handlers it inherited from the
  // test program. Each failed step has its own code, shown by the parent if no signal ended the
  // child.
  if (Pid == 0) {
    const struct rlimit Any {RLIM_INFINITY, RLIM_INFINITY};
    setrlimit(RLIMIT_CORE, &Any);  // as a user may have set it
    if (ForbidCoreDumps() != 0) _exit(2);
    struct rlimit Core {};
    if (getrlimit(RLIMIT_CORE, &Core) != 0 || Core.rlim_cur != 0 || Core.rlim_max != 0) _exit(3);
    if (prctl(PR_GET_DUMPABLE, 0, 0, 0, 0) != 0) _exit(4);
    // Reached when all checks passed. SIGABRT normally dumps core, so the parent can see that none
    // was written.
    abort();
  }
  int Status = 0;
  ASSERT_EQ(waitpid(Pid, &Status, 0), Pid);
  ASSERT_TRUE(WIFSIGNALED(Status)) << "exit code " << WEXITSTATUS(Status);
  EXPECT_EQ(WTERMSIG(Status), SIGABRT);
  EXPECT_FALSE(WCOREDUMP(Status));
}

}  // namespace
