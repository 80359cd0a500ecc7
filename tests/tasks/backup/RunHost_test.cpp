/*
 * Checks what a backup run needs from its host: the progress line on a terminal, cancel and pause
 * requests, stop signals and the program that keeps the machine awake. The progress tests give the
 * sink a plain file or one end of a pseudo-terminal and then read back the raw bytes. The signal
 * tests raise real signals in the test process, so each must put back the handlers it replaced and
 * take the signals it left waiting. The sleep and pause tests run on real time, so their limits
 * are wide.
 */
#include "tasks/backup/run/RunHost.h"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "support/TestSupport.h"

namespace {

using zvtest::ReadFileBytes;
using zvtest::TempDir;

// Drives a display the way a run does: open, a file with progress, the end.
void DriveDisplay(IProgressSink& Sink) {
  Sink.ShowProgress("Backup task: daily", "Destination", "/backup", {poBackup}, 0, 0, false);
  Sink.UpdatePrompt(ssFile, "", "/home/u/report.doc", 1 << 20);
  Sink.SetSpeed("2 MB/s");
  Sink.SetStepProgress(50);
  Sink.ShowStatus(psOK, "Backup completed", "1 file copied", " ", kStatusColorOK, 0);
}

TEST(HeadlessProgress, SilentWhenNotATerminal) {
  TempDir Dir;
  int Fd = open((Dir / "out").c_str(), O_WRONLY | O_CREAT, 0600);
  ASSERT_GE(Fd, 0);
  {
    // The block ends the sink before the descriptor is closed, so anything its destructor writes
    // would still land in the file.
    THeadlessProgress Sink(Fd);
    EXPECT_FALSE(Sink.Active());
    DriveDisplay(Sink);
  }
  close(Fd);
  EXPECT_EQ(ReadFileBytes(Dir / "out"), "");
}

TEST(HeadlessProgress, OneUpdatingLineOnATerminal) {
  // O_NOCTTY keeps the pseudo-terminal from becoming the controlling terminal of the test process.
  int Master = posix_openpt(O_RDWR | O_NOCTTY);
  if (Master < 0 || grantpt(Master) != 0 || unlockpt(Master) != 0)
    GTEST_SKIP() << "no pseudo-terminal";
  int Slave = open(ptsname(Master), O_RDWR | O_NOCTTY);
  ASSERT_GE(Slave, 0);
  {
    THeadlessProgress Sink(Slave);
    EXPECT_TRUE(Sink.Active());
    DriveDisplay(Sink);
  }
  close(Slave);
  std::string Seen;
  char Buffer[4096];
  // Without O_NONBLOCK the loop below could wait forever; now read fails once the buffered output
  // has been taken, and that ends it.
  fcntl(Master, F_SETFL, O_NONBLOCK);
  ssize_t N;
  while ((N = read(Master, Buffer, sizeof Buffer)) > 0) Seen.append(Buffer, N);
  close(Master);
  // The line starts with a carriage return (it overwrites itself), names
  // the file and is cleared at the end.
  EXPECT_EQ(Seen.find('\n'), std::string::npos);
  EXPECT_NE(Seen.find("\r/home/u/report.doc"), std::string::npos) << Seen;
  // The four bytes are carriage return, escape, '[' and 'K', the sequence that erases to the end
  // of the line.
  EXPECT_EQ(Seen.substr(Seen.size() - 4), "\r\x1b[K");
}

// Counts code points by passing over UTF-8 continuation bytes (10xxxxxx). The euro sign is E2 82
// AC, and only E2 counts, so it is one character.
size_t Characters(const std::string& Text) {
  size_t Count = 0;
  for (unsigned char C : Text) Count += (C & 0xC0) != 0x80;
  return Count;
}

bool ValidUtf8(const std::string& Text) {
  for (size_t I = 0; I < Text.size();) {
    const unsigned char C = Text[I];
    // The top bits of the first byte give the length: 110 is 6 for two bytes, 1110 is 14 for
    // three, 11110 is 30 for four. A stray continuation byte such as 0x82 matches none of them and
    // gives 0, which is how a cut inside a character shows.
    const size_t Len = C < 0x80 ? 1 : (C >> 5) == 6 ? 2 : (C >> 4) == 14 ? 3 : (C >> 3) == 30 ? 4 : 0;
    if (Len == 0 || I + Len > Text.size()) return false;
    for (size_t K = 1; K < Len; ++K) {
      if ((static_cast<unsigned char>(Text[I + K]) & 0xC0) != 0x80) return false;
    }
    I += Len;
  }
  return true;
}

// The line never reaches the terminal's last column (it would wrap and the
// carriage return would no longer overwrite it), and a cut never splits a
// character.
TEST(HeadlessProgress, TheLineFitsTheTerminalAndCutsBetweenCharacters) {
  const std::string Long = "/home/u/Bilder/Größenänderung/€€€€€€€€/Übersicht-ÄÖÜ-äöü-😀😀😀.jpg";
  const struct {
    size_t Columns;
    std::vector<std::string> Parts;
    // Parts go from the end of the list, the speed first. At 30 columns 29 characters are usable;
    // the first part and its gap of two spaces take 17, which leaves 12 for the name.
    size_t PartsKept;
  } Cases[] = {
      {80, {"512 KiB / 1 MiB", "2 MB/s"}, 2},
      {40, {"512 KiB / 1 MiB", "2 MB/s"}, 2},
      {30, {"512 KiB / 1 MiB", "2 MB/s"}, 1},
      {20, {"512 KiB / 1 MiB", "2 MB/s"}, 0},
      {5, {"512 KiB / 1 MiB", "2 MB/s"}, 0},
      {2, {}, 0},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Columns);
    const std::string Line = FitProgressLine(Long, C.Parts, C.Columns);
    EXPECT_LE(Characters(Line), C.Columns - 1) << Line;
    EXPECT_TRUE(ValidUtf8(Line)) << Line;
    for (size_t I = 0; I < C.Parts.size(); ++I) {
      EXPECT_EQ(Line.find(C.Parts[I]) != std::string::npos, I < C.PartsKept) << Line;
    }
    // The end of the name is what tells files apart.
    if (C.Columns > 12) {
      EXPECT_NE(Line.find("😀.jpg"), std::string::npos) << Line;
    }
  }
  EXPECT_EQ(FitProgressLine("a.txt", {"1 KiB / 2 KiB"}, 80), "a.txt  1 KiB / 2 KiB");
}

TEST(HeadlessProgress, FollowsTheWidthOfItsTerminal) {
  int Master = posix_openpt(O_RDWR | O_NOCTTY);
  if (Master < 0 || grantpt(Master) != 0 || unlockpt(Master) != 0)
    GTEST_SKIP() << "no pseudo-terminal";
  int Slave = open(ptsname(Master), O_RDWR | O_NOCTTY);
  ASSERT_GE(Slave, 0);
  // The width is set before the sink exists, so the very first line must already respect it: 24
  // columns allow 23 characters.
  winsize Size{};
  Size.ws_col = 24;
  Size.ws_row = 10;
  ASSERT_EQ(ioctl(Slave, TIOCSWINSZ, &Size), 0);
  {
    THeadlessProgress Sink(Slave);
    Sink.ShowProgress("t", "d", "", {}, 0, 0, false);
    Sink.UpdatePrompt(ssFile, "", "/home/u/Größenänderung/Übersicht-äöü-€€€€€€€€.txt", 1 << 20);
  }
  close(Slave);
  std::string Seen;
  char Buffer[4096];
  fcntl(Master, F_SETFL, O_NONBLOCK);
  ssize_t N;
  while ((N = read(Master, Buffer, sizeof Buffer)) > 0) Seen.append(Buffer, N);
  close(Master);
  const size_t Start = Seen.find('\r');
  const size_t End = Seen.find("\x1b[K");
  ASSERT_NE(Start, std::string::npos) << Seen;
  ASSERT_NE(End, std::string::npos) << Seen;
  // What lies between the first carriage return and the first erase sequence is the text as it was
  // drawn.
  const std::string Line = Seen.substr(Start + 1, End - Start - 1);
  EXPECT_LE(Characters(Line), 23u) << Line;
  EXPECT_TRUE(ValidUtf8(Line)) << Line;
  EXPECT_NE(Line.find("€.txt"), std::string::npos) << Line;
}

TEST(HeadlessProgress, EndStateGivesThePreselectedAction) {
  // Descriptor -1 is no terminal, so only the return values count. They follow the fifth argument
  // of the ShowProgress before them: 1 gives 9 from Terminate, 0 gives 1 from ShowStatus.
  THeadlessProgress Sink(-1);
  Sink.ShowProgress("t", "d", "", {}, 1, -1, false);
  EXPECT_EQ(Sink.Terminate(), 9);
  Sink.ShowProgress("t", "d", "", {}, 0, -1, false);
  EXPECT_EQ(Sink.ShowStatus(psError, "", "", "", kStatusColorFailed, 0), 1);
}

TEST(RunSignals, TerminationSignalsCancelAllTasks) {
  for (int Signal : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(Signal);
    // Fresh requests for each signal, or the cancel of the first would also satisfy the later
    // ones.
    TRunRequests Requests;
    {
      TSignalCancelGuard Guard(Requests);
      ASSERT_EQ(raise(Signal), 0);
      EXPECT_EQ(Requests.CancelRequested(), TRunRequests::crAllTasks);
    }
  }
}

// A stop signal that comes before the run (while the program starts) must
// not be lost: the run then begins cancelled. A wait that reports the
// signal has taken it, and the next run is not cancelled by it again.
TEST(RunSignals, AStopSignalBeforeTheRunCancelsIt) {
  struct sigaction Old[3] {};
  const int Signals[] = {SIGINT, SIGTERM, SIGHUP};
  for (int I = 0; I < 3; ++I) sigaction(Signals[I], nullptr, &Old[I]);
  InstallStopSignals();
  // Takes any signal noted earlier, so that only those raised below can have an effect.
  while (WaitStopSignal(0) != 0) {
  }
  ASSERT_EQ(raise(SIGHUP), 0);
  {
    TRunRequests Requests;
    TSignalCancelGuard Guard(Requests);
    EXPECT_EQ(Requests.CancelRequested(), TRunRequests::crAllTasks);
  }
  // The guard cancelled its run without using up the signal: the wait still reports it afterwards.
  EXPECT_EQ(WaitStopSignal(0), SIGHUP);

  ASSERT_EQ(raise(SIGTERM), 0);
  EXPECT_EQ(WaitStopSignal(0), SIGTERM);
  {
    TRunRequests Requests;
    TSignalCancelGuard Guard(Requests);
    EXPECT_EQ(Requests.CancelRequested(), TRunRequests::crNone);
  }
  for (int I = 0; I < 3; ++I) sigaction(Signals[I], &Old[I], nullptr);
}

// Does nothing, but while it is installed SIGTERM does not end the test process.
void CountSignal(int) {}

TEST(RunSignals, PreviousHandlerComesBack) {
  struct sigaction Mine {}, Old {}, Now {};
  Mine.sa_handler = CountSignal;
  sigemptyset(&Mine.sa_mask);
  ASSERT_EQ(sigaction(SIGTERM, &Mine, &Old), 0);
  // The guard lives for an empty block, so its constructor and destructor alone must save the
  // handler and put it back.
  TRunRequests Requests;
  { TSignalCancelGuard Guard(Requests); }
  sigaction(SIGTERM, nullptr, &Now);
  EXPECT_EQ(Now.sa_handler, CountSignal);
  // The guard is gone: a signal now reaches our handler, not the requests.
  raise(SIGTERM);
  EXPECT_EQ(Requests.CancelRequested(), TRunRequests::crNone);
  sigaction(SIGTERM, &Old, nullptr);
}

TEST(RunRequests, PauseWaitEndsOnResumeAndOnCancel) {
  struct TCase {
    const char* Name;
    bool Cancel;
  } const Cases[] = {{"resume", false}, {"cancel", true}};
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    TRunRequests Requests;
    // Paused before the thread starts, so the wait cannot find the run unpaused and return at
    // once.
    Requests.RequestPause(true);
    std::thread Releaser([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      if (Case.Cancel)
        Requests.RequestCancel(false);
      else
        Requests.RequestPause(false);
    });
    auto Start = std::chrono::steady_clock::now();
    Requests.WaitWhilePaused();
    auto Waited = std::chrono::steady_clock::now() - Start;
    Releaser.join();
    // The thread may begin its 50 ms of sleep before Start is taken, so a little less is accepted.
    EXPECT_GE(Waited, std::chrono::milliseconds(40));
    EXPECT_LT(Waited, std::chrono::seconds(5));
  }
}

TEST(RunRequests, CancelOfAllIsNotWeakened) {
  TRunRequests Requests;
  Requests.RequestCancel(true);
  // The weaker request comes second: it must not replace the cancel of all tasks.
  Requests.RequestCancel(false);
  EXPECT_EQ(Requests.CancelRequested(), TRunRequests::crAllTasks);
  Requests.RequestStopWaiting();
  EXPECT_TRUE(Requests.StopWaitingRequested());
  Requests.Reset();
  EXPECT_EQ(Requests.CancelRequested(), TRunRequests::crNone);
  EXPECT_FALSE(Requests.StopWaitingRequested());
}

// The inhibitor is a child program: a run over within a second starts none,
// a longer one holds it until the run allows sleep again.
TEST(SystemHooks, TheInhibitorIsStartedOnlyForARunThatLasts) {
  zvtest::TempDir Dir;
  const std::string Marks = Dir / "started";
  zvtest::WriteFileBytes(Dir / "systemd-inhibit",
                         "#!/bin/sh\necho \"$*\" >> '" + Marks + "'\nexec cat\n");
  ASSERT_EQ(chmod((Dir / "systemd-inhibit").c_str(), 0755), 0);
  zvtest::ScopedEnv Path("PATH", Dir.path() + ":/usr/bin:/bin");
  const auto StartedLines = [&] {
    std::string Text;
    if (access(Marks.c_str(), F_OK) == 0) Text = zvtest::ReadFileBytes(Marks);
    return std::count(Text.begin(), Text.end(), '\n');
  };
  {
    TSystemHooks Hooks;
    EXPECT_TRUE(Hooks.KeepAwake(false));
    Hooks.AllowSleep();
  }
  // Longer than the one second of delay, so a start that was only postponed would show here.
  std::this_thread::sleep_for(std::chrono::milliseconds(1300));
  EXPECT_EQ(StartedLines(), 0);

  TSystemHooks Hooks;
  EXPECT_TRUE(Hooks.KeepAwake(true));
  // The start comes late by design, so the test polls for up to ten seconds and goes on as soon as
  // the line is there.
  const auto Until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (StartedLines() == 0 && std::chrono::steady_clock::now() < Until)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_EQ(StartedLines(), 1);
  EXPECT_NE(zvtest::ReadFileBytes(Marks).find("--what=sleep --who=Zembra"), std::string::npos);
  Hooks.AllowSleep();
}

TEST(SystemHooks, KeepAwakeNeverHoldsUpTheRun) {
  // Uses whatever inhibitor the machine has, or none, so the results of KeepAwake are not looked
  // at, only the time taken.
  TSystemHooks Hooks;
  auto Start = std::chrono::steady_clock::now();
  Hooks.KeepAwake(false);
  Hooks.KeepAwake(true);
  Hooks.AllowSleep();
  EXPECT_LT(std::chrono::steady_clock::now() - Start, std::chrono::seconds(8));
}

}  // namespace
