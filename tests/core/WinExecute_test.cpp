/*
 * Tests starting programs and waiting for them: captured output, plain starts with a handle,
 * opening documents, raised rights and other accounts. Most checks run small shell scripts and
 * compare one 32-bit result, which carries success, a failed exit code, a time-out or a start
 * error. Where the desktop opener or pkexec is involved, a script placed first in PATH stands in
 * and records its arguments. Handlers and environment changes apply to the whole process, so each
 * test that sets them puts them back.
 */
#include "core/WinExecute.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "core/MessageBox.h"
#include "platform/SysErrors.h"
#include "support/TestSupport.h"

namespace {

using Clock = std::chrono::steady_clock;

// The script becomes one quoted argument of the command line, so it must not contain a double
// quote itself; single quotes are fine.
std::string Sh(const std::string& Script) { return "/bin/sh -c \"" + Script + "\""; }

// Puts Dir in front of PATH for the life of the object.
class TPathPrefix {
public:
  // The old value is kept to be restored later. An unset PATH is read as empty and also comes back
  // as empty.
  explicit TPathPrefix(const std::string& Dir) : old_(getenv("PATH") ? getenv("PATH") : "") {
    setenv("PATH", (Dir + ":" + old_).c_str(), 1);
  }
  ~TPathPrefix() { setenv("PATH", old_.c_str(), 1); }

private:
  std::string old_;
};

void WriteScript(const std::string& Path, const std::string& Text) {
  zvtest::WriteFileBytes(Path, Text);
  chmod(Path.c_str(), 0755);
}

// Every start-and-wait operation reports a program's end the same way.
TEST(ProcessResults, ExitCodesAndSignalsInEveryOperation) {
  struct Case {
    const char* script;
    // A failure is 0x20000000 plus the exit code, so exit 3 gives 0x20000003. A signal counts as
    // 128 plus its number: SEGV is 11, 128 + 11 = 139, and the result is 0x2000008B.
    uint32_t expected;
  } cases[] = {
      {"exit 0", 0},
      {"exit 3", 0x20000003},
      {"exit 255", 0x200000FF},
      // A crash is a failure, never success.
      {"kill -SEGV $$", 0x20000000 | (128 + 11)},
      {"kill -KILL $$", 0x20000000 | (128 + 9)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    EXPECT_EQ(ExecuteCaptured(Sh(c.script), "", ecCaptureOutput, 10000, false, nullptr),
              c.expected);
    // A time limit of 0 means waiting without end. Together with the request for the exit code
    // this is the other way through the call, and it must give the same result.
    EXPECT_EQ(ExecuteCaptured(Sh(c.script), "", 0, 0, true, nullptr), c.expected);
    TProcessHandle handle = StartProcess(Sh(c.script), "");
    EXPECT_EQ(WaitForProcess(handle, 0, false), c.expected);
    // The wait closes the handle once the program has ended, so it cannot be waited for twice.
    EXPECT_FALSE(handle.IsValid());
    EXPECT_EQ(ShellExecuteAndWait("/bin/sh", std::string("-c \"") + c.script + "\"", "", false,
                                  10000, true),
              c.expected);
  }
}

TEST(ProcessResults, TimeOutGives258) {
  for (bool wantExitCode : {false, true}) {
    SCOPED_TRACE(wantExitCode);
    auto start = Clock::now();
    EXPECT_EQ(ExecuteCaptured("sleep 5", "", ecCaptureOutput, 200, wantExitCode, nullptr),
              WAIT_TIMEOUT);
    // A negative limit must end the wait as well and must not be taken for an endless one.
    EXPECT_EQ(ExecuteCaptured("sleep 5", "", 0, -200, wantExitCode, nullptr), WAIT_TIMEOUT);
    EXPECT_EQ(ShellExecuteAndWait("sleep", "5", "", false, 200, wantExitCode), WAIT_TIMEOUT);
    // Three waits of 200 ms take about 0.6 s. The bound of 3 s leaves room for a slow machine but
    // still lies below the 5 s sleep, so waiting for the program itself would be noticed.
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(3));
  }
  // Without the exit code the handle stays for the next look.
  TProcessHandle handle = StartProcess("sleep 0.3", "");
  EXPECT_EQ(WaitForProcess(handle, 50, false), WAIT_TIMEOUT);
  EXPECT_TRUE(handle.IsValid());
  EXPECT_EQ(WaitForProcess(handle, 0, false), 0u);
  EXPECT_FALSE(handle.IsValid());
  handle = StartProcess("sleep 5", "");
  // When the exit code is wanted, a time-out also gives up the handle, and the next wait can only
  // report an invalid one.
  EXPECT_EQ(WaitForProcess(handle, 50, true), WAIT_TIMEOUT);
  EXPECT_FALSE(handle.IsValid());
  EXPECT_EQ(WaitForProcess(handle, 50, true), ERROR_INVALID_HANDLE);
}

TEST(ProcessResults, CancelEndsAnEndlessWait) {
  std::thread canceller([] {
    // The pause lets the main thread enter its wait first, so that the cancel meets a running
    // program.
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    CancelCapturedProcess();
  });
  auto start = Clock::now();
  // A cancelled wait is reported like a time-out, so callers cannot tell the two apart by the
  // result.
  EXPECT_EQ(ExecuteCaptured("sleep 5", "", ecCaptureOutput, 0, false, nullptr), WAIT_TIMEOUT);
  canceller.join();
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(3));
  // The flag does not outlive the wait it ended.
  EXPECT_EQ(ExecuteCaptured("true", "", ecCaptureOutput, 0, false, nullptr), 0u);
}

TEST(ProcessResults, MissingProgram) {
  EXPECT_EQ(ExecuteCaptured("zv-no-such-program a b", "", ecCaptureOutput, 1000, false, nullptr),
            ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(ExecuteCaptured("", "", 0, 1000, false, nullptr), ERROR_FILE_NOT_FOUND);
  // StartProcess has no result code to return, so the same error arrives as an exception with a
  // message.
  try {
    StartProcess("zv-no-such-program", "");
    FAIL() << "no exception";
  } catch (const EProcessError& e) {
    EXPECT_EQ(e.ErrorCode, ERROR_FILE_NOT_FOUND);
    EXPECT_FALSE(std::string(e.what()).empty());
  }
  EXPECT_EQ(ShellExecuteAndWait("/zv/no/such/file", "", "", false, 1000, false),
            ERROR_FILE_NOT_FOUND);
}

TEST(CapturedOutput, LargeOutputDoesNotHang) {
  std::vector<std::string> lines;
  // 1 MiB in 65536 lines of 16 bytes.
  uint32_t result =
      ExecuteCaptured(Sh("yes abcdefghijklmno | head -c 1048576"), "", ecCaptureOutput, 20000,
                      false, &lines);
  ASSERT_EQ(result, 0u);
  ASSERT_EQ(lines.size(), 65536u);
  EXPECT_EQ(lines.front(), "abcdefghijklmno");
  EXPECT_EQ(lines.back(), "abcdefghijklmno");
}

TEST(CapturedOutput, StreamsAndLines) {
  struct Case {
    uint32_t flags;
    std::vector<std::string> expected;
  } cases[] = {
      {ecCaptureOutput, {"out1", "out2"}},
      {ecCaptureOutput | ecCaptureErrors, {"out1", "err", "out2"}},
  };
  for (const Case& c : cases) {
    // The old entry shows that captured lines replace the list's content and are not appended.
    std::vector<std::string> lines{"old"};
    EXPECT_EQ(ExecuteCaptured(Sh("echo out1; echo err >&2; printf 'out2\\r\\n'"), "", c.flags,
                              10000, false, &lines),
              0u);
    // Without ecCaptureErrors the error line is missing. With it, the line stands between the
    // other two, so the order of writing is kept, and the carriage return of the last line is
    // gone.
    EXPECT_EQ(lines, c.expected);
  }
  // A program that failed still hands over what it wrote.
  std::vector<std::string> lines;
  EXPECT_EQ(ExecuteCaptured(Sh("echo partial; exit 2"), "", ecCaptureOutput, 10000, false, &lines),
            0x20000002u);
  EXPECT_EQ(lines, std::vector<std::string>{"partial"});
  // Not captured: the list is left alone.
  lines = {"kept"};
  EXPECT_EQ(ExecuteCaptured("true", "", 0, 10000, false, &lines), 0u);
  EXPECT_EQ(lines, std::vector<std::string>{"kept"});
}

TEST(CapturedOutput, WorkingFolderAndAppName) {
  zvtest::TempDir dir;
  std::vector<std::string> lines;
  // With an empty AppName the first word of the command line is the program.
  EXPECT_EQ(ExecuteCapturedEx("", "pwd", dir.path(), ecCaptureOutput, 10000, false, &lines, 850),
            0u);
  EXPECT_EQ(lines, std::vector<std::string>{dir.path()});
  // AppName is the program; the command line starts with its own name.
  EXPECT_EQ(ExecuteCapturedEx("/bin/echo", "whatever one two", "", ecCaptureOutput, 10000, false,
                              &lines, 850),
            0u);
  EXPECT_EQ(lines, std::vector<std::string>{"one two"});
}

TEST(CapturedOutput, ShownInTextWindowWithoutList) {
  std::string shownTitle, shownText;
  SetShowTextHandler([&](const std::string& Title, const std::string& Text, int) {
    shownTitle = Title;
    shownText = Text;
  });
  EXPECT_EQ(ExecuteCapturedEx("/bin/echo", "echo hello", "", ecCaptureOutput | ecShowText, 10000,
                              false, nullptr, 850),
            0u);
  EXPECT_EQ(shownTitle, "/bin/echo");
  EXPECT_EQ(shownText, "hello\n");
  shownText.clear();
  std::vector<std::string> lines;
  // A list was passed, so the output goes there and the window is not shown, although ecShowText
  // is set.
  ExecuteCapturedEx("/bin/echo", "echo hello", "", ecCaptureOutput | ecShowText, 10000, false,
                    &lines, 850);
  EXPECT_EQ(shownText, "");
  // The handler refers to local strings of this test and must be removed before they go out of
  // scope.
  SetShowTextHandler(nullptr);
}

TEST(CapturedOutput, OwnConsoleProgramIsEndedAfterTheWait) {
  zvtest::TempDir dir;
  std::vector<std::string> lines{"old"};
  // The slash binds tighter than the plus, so the path of the pid file is formed first. The shell
  // writes its own process number there and then outlives the 300 ms limit.
  const std::string script = "echo $$ > " + dir / "pid" + "; sleep 30";
  EXPECT_EQ(ExecuteCaptured(Sh(script), "", ecCaptureOutput | ecOwnConsole, 300, false, &lines),
            WAIT_TIMEOUT);
  EXPECT_TRUE(lines.empty());
  pid_t pid = std::stoi(zvtest::ReadFileBytes(dir / "pid"));
  // Gone, or a zombie about to be reaped: it no longer runs.
  std::string stat;
  // Looks for up to one second, 100 times 10 ms, because the end of a process is not visible at
  // once. In the stat line the state letter follows the bracketed name, hence ") Z" for a zombie;
  // an unreadable file leaves the text empty.
  for (int i = 0; i < 100; ++i) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    stat.clear();
    std::getline(in, stat);
    if (stat.empty() || stat.find(") Z") != std::string::npos) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(stat.empty() || stat.find(") Z") != std::string::npos) << stat;
}

TEST(CommandLines, SplitThenExpandKeepsArgumentsWhole) {
  // Runs of blanks separate arguments only outside quotes, and a doubled quote inside a quoted
  // part stands for one quote character.
  EXPECT_EQ(SplitCommandLine("prog  \"a b\" c \"say \"\"hi\"\"\""),
            (std::vector<std::string>{"prog", "a b", "c", "say \"hi\""}));
  EXPECT_TRUE(SplitCommandLine("   ").empty());

  zvtest::TempDir dir;
  // A placeholder value with blanks, quotes and shell syntax stays one
  // argument and is never run.
  const std::string value = "x \"y\" $(touch " + dir / "pwned" + ")";
  std::vector<std::string> args =
      ExpandCommandLine("/usr/bin/printf \"[%s]\\n\" %dest% end", [&](const std::string& Arg) {
        // Called for each argument after the split, so the blanks and quotes of the value are not
        // examined again.
        return Arg == "%dest%" ? value : Arg;
      });
  ASSERT_EQ(args.size(), 4u);
  std::vector<std::string> lines;
  EXPECT_EQ(ExecuteCapturedEx("", args, "", ecCaptureOutput, 10000, false, &lines, 850), 0u);
  // printf repeats its format for every further argument, so a value passed whole gives exactly
  // one bracketed line and "end" gives the second.
  EXPECT_EQ(lines, (std::vector<std::string>{"[" + value + "]", "[end]"}));
  EXPECT_FALSE(zvtest::ReadFileBytes(dir / "pwned").size() > 0 ||
               access((dir / "pwned").c_str(), F_OK) == 0);
}

TEST(CodePages, DecodeCodePageText) {
  struct Case {
    // Text that is already valid UTF-8 is kept whatever code page is named. The bytes 81 E1 cannot
    // be UTF-8 and are converted by the given page.
    std::string data;
    int codePage;
    std::string expected;
  } cases[] = {
      {"gr\xC3\xBC\xC3\x9F", 850, "gr\xC3\xBC\xC3\x9F"},  // UTF-8 stays
      {"gr\x81\xE1", 850, "gr\xC3\xBC\xC3\x9F"},
      {"gr\x81\xE1", 437, "gr\xC3\xBC\xC3\x9F"},
      {"caf\xE9", 1252, "caf\xC3\xA9"},
      {"", 850, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(DecodeCodePageText(c.data, c.codePage), c.expected);
}

TEST(ShellStart, DocumentsGoToTheDesktopOpener) {
  zvtest::TempDir dir;
  zvtest::WriteFileBytes(dir / "report.txt", "text");
  mkdir((dir / "bin").c_str(), 0755);
  TPathPrefix path(dir / "bin");
  WriteScript(dir / "bin/xdg-open", "#!/bin/sh\necho \"$@\" > " + dir / "opened" + "\n");
  // Relative names are taken in the working folder.
  EXPECT_EQ(ShellExecuteAndWait("report.txt", "ignored", dir.path(), false, 10000, true), 0u);
  EXPECT_EQ(zvtest::ReadFileBytes(dir / "opened"), dir / "report.txt" + "\n");
  // Raised rights are refused for a document, as there is no program to start with them.
  EXPECT_EQ(ShellExecuteAndWait(dir / "report.txt", "", "", true, 10000, true),
            ERROR_NOT_SUPPORTED);
}

TEST(ShellStart, ElevationThroughPkexec) {
  zvtest::TempDir dir;
  std::string fakeBin = dir / "bin";
  mkdir(fakeBin.c_str(), 0755);
  // Writes each argument followed by "|", then replaces itself with the requested program. The
  // exit code 4 therefore comes through unchanged as 0x20000004.
  WriteScript(fakeBin + "/pkexec",
              "#!/bin/sh\nprintf '%s|' \"$@\" > " + dir / "pkexec-args" + "\nexec \"$@\"\n");
  TPathPrefix path(fakeBin);
  const bool root = geteuid() == 0;
  EXPECT_EQ(ShellExecuteAndWait("/bin/sh", "-c \"exit 4\"", "", true, 10000, true), 0x20000004u);
  // Already root: started directly, and RunElevated does not try.
  EXPECT_EQ(access((dir / "pkexec-args").c_str(), F_OK) == 0, !root);
  if (!root) {
    EXPECT_EQ(zvtest::ReadFileBytes(dir / "pkexec-args"), "/bin/sh|-c|exit 4|");
  }
  unlink((dir / "pkexec-args").c_str());
  // For root the answer is false, which tells the caller that no second, elevated start took
  // place.
  EXPECT_EQ(RunElevated("/bin/true", "x y", ""), !root);
}

TEST(ShellStart, WithoutPkexecElevationIsNotAvailable) {
  // Root needs no elevation: the check runs as an ordinary account, with a
  // search path that holds no pkexec whether the machine has one or not.
  zvtest::TempDir dir;
  if (!zvtest::RunAsNobody(dir.path())) return;
  mkdir((dir / "bin").c_str(), 0755);
  zvtest::ScopedEnv path("PATH", dir / "bin");
  ASSERT_TRUE(FindProgramInPath("pkexec").empty());
  EXPECT_EQ(ShellExecuteAndWait("/bin/true", "", "", true, 1000, true), ERROR_NOT_SUPPORTED);
  EXPECT_FALSE(RunElevated("/bin/true", "", ""));
}

// Another account: runuser as root. The password path runs su as an
// ordinary user against an account with a password, so it needs root to set
// that up.
TEST(StartAsUser, RunuserAsRoot) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root";
  if (getpwnam("nobody") == nullptr) GTEST_SKIP() << "no user nobody";
  zvtest::TempDir dir;
  chmod(dir.path().c_str(), 0777);
  // The caller's umask (root's 000 here) is not the account's: what the
  // program makes is the account's alone.
  const mode_t callers = umask(0);
  TProcessHandle handle = StartProcessAsUser("nobody", "", "", {"/usr/bin/touch", dir / "made"},
                                             dir.path());
  umask(callers);
  EXPECT_EQ(WaitForProcess(handle, 10000, true), 0u);
  struct stat st {};
  ASSERT_EQ(stat((dir / "made").c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, getpwnam("nobody")->pw_uid);
  // touch asks for 0666, so 0600 shows that the account runs with a umask of 077 in spite of the
  // caller's 000.
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // The program gets the account's folders, not those of the caller.
  zvtest::ScopedEnv Config("XDG_CONFIG_HOME", "/root/.config");
  handle = StartProcessAsUser(
      "nobody", "", "",
      {"/bin/sh", "-c", "printf '%s|%s' \"$HOME\" \"$XDG_CONFIG_HOME\" > \"$0\"", dir / "env"}, "");
  EXPECT_EQ(WaitForProcess(handle, 10000, true), 0u);
  const std::string Home = getpwnam("nobody")->pw_dir;
  EXPECT_EQ(zvtest::ReadFileBytes(dir / "env"), Home + "|" + Home + "/.config");
}

TEST(StartAsUser, UnknownAccountIsAFailedStart) {
  try {
    StartProcessAsUser("zv-no-such-account", "", "secret", std::vector<std::string>{"/bin/true"}, "");
    FAIL() << "started";
  } catch (const EProcessError& e) {
    EXPECT_EQ(e.ErrorCode, ERROR_NO_SUCH_USER);
    EXPECT_NE(std::string(e.what()).find("The specified account does not exist"), std::string::npos) << e.what();
  }
}

TEST(StartAsUser, SuReadsThePasswordFromItsTerminal) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to make a test account";
  if (!zvtest::HaveTool("useradd") || !zvtest::HaveTool("chpasswd")) GTEST_SKIP();
  if (getpwnam("nobody") == nullptr) GTEST_SKIP() << "no user nobody";
  const std::string user = "zvsutest";
  // The blanks check that the password is passed on whole, and the process number makes it differ
  // between runs.
  const std::string password = "pw " + std::to_string(getpid()) + " x";
  if (getpwnam(user.c_str()) != nullptr) zvtest::Run("userdel " + user);  // left by a crash
  ASSERT_EQ(zvtest::Run("useradd -M -s /bin/sh " + user).exitCode, 0);
  // The account must not outlive the test.
  struct TRemoveUser {
    std::string Name;
    ~TRemoveUser() { zvtest::Run("userdel " + Name); }
  } removeUser{user};
  ASSERT_EQ(zvtest::Run("echo " + zvtest::ShellQuote(user + ":" + password) + " | chpasswd")
                .exitCode,
            0);
  zvtest::TempDir dir;
  chmod(dir.path().c_str(), 0777);
  // Looked up before the fork, so the child only has to switch to the numbers.
  const uid_t nobody = getpwnam("nobody")->pw_uid;
  const gid_t nogroup = getpwnam("nobody")->pw_gid;

  // The caller must be an ordinary user, so it runs in a child process.
  auto runAs = [&](const std::string& Password, const std::string& File) {
    pid_t pid = fork();
    if (pid == 0) {
      if (setgid(nogroup) != 0 || setuid(nobody) != 0) _exit(90);
      try {
        TProcessHandle handle = StartProcessAsUser(user, "", Password,
                                                   {"/usr/bin/touch", File}, dir.path());
        uint32_t result = WaitForProcess(handle, 20000, true);
        _exit(result == 0 ? 0 : 1);
      } catch (const EProcessError& e) {
        _exit(e.ErrorCode == ERROR_LOGON_FAILURE ? 92 : 91);
      } catch (...) {
        _exit(91);
      }
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  };
  EXPECT_EQ(runAs(password, dir / "right"), 0);
  struct stat st {};
  ASSERT_EQ(stat((dir / "right").c_str(), &st), 0);
  // The owner must be the test account and not nobody, which shows that the program really ran
  // under the other user.
  EXPECT_EQ(st.st_uid, getpwnam(user.c_str())->pw_uid);
  // A refused password is a failed start, not an exit code of the program.
  EXPECT_EQ(runAs("wrong", dir / "wrong"), 92);
  EXPECT_NE(access((dir / "wrong").c_str(), F_OK), 0);
}

TEST(ShowTextWindow, DefaultGoesToTheMessageBox) {
  std::vector<std::string> seen;
  SetMessageBoxHandler(std::make_shared<THeadlessMessageBox>(
      [&](const std::string& Text) { seen.push_back(Text); }));
  ShowTextWindow("Title", "a|b", 0);
  // Empty text opens no box, which is why only one message is expected below.
  ShowTextWindow("Title", "", 0);
  // The handler writes into the local list, so it is removed before the list is destroyed.
  SetMessageBoxHandler(nullptr);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_NE(seen[0].find("Title"), std::string::npos);
  EXPECT_NE(seen[0].find("a|b"), std::string::npos);
}

}  // namespace
