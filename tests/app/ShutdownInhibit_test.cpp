// Holding logind's delay inhibitor while logoff slots wait, and running them
// when a shutdown is announced.
#include "app/logic/ShutdownInhibit.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/TestSupport.h"

namespace {

// Keeps the hold in memory in place of logind. Inhibit and Release log themselves in Calls, so a
// test can check the order of calls as well as the final state. The guard works on this same
// object, so declare it before the guard and let it outlive it.
class FakeInhibitor : public ILogindInhibitor {
public:
  // Set it to false before Start to act out a logind that gives no hold; the attempt is still
  // logged.
  bool Reachable = true;
  std::vector<std::string> Calls;
  bool Inhibit(const std::string& Why) override {
    Calls.push_back("inhibit " + Why);
    // A failed attempt leaves FHeld unchanged, so it does not end a hold taken earlier.
    if (Reachable) FHeld = true;
    return Reachable;
  }
  void Release() override {
    Calls.push_back("release");
    FHeld = false;
  }
  bool Held() const override { return FHeld; }

private:
  bool FHeld = false;
};

TEST(ShutdownGuard, ShutdownStartsTheSlotsOnceAndHoldsUntilDone) {
  FakeInhibitor L;
  int Runs = 0;
  bool HeldWhileRunning = false;
  TShutdownGuard G(L, [&] {
    ++Runs;
    // Sampled inside the callback, because a check after PrepareForShutdown returns could not tell
    // whether the hold was dropped while the slots ran.
    HeldWhileRunning = L.Held();
  });
  ASSERT_TRUE(G.Start("Backup at logoff"));
  EXPECT_TRUE(L.Held());
  G.PrepareForShutdown(true);
  // Read straight after the call without waiting: the guard runs the callback before
  // PrepareForShutdown returns.
  EXPECT_EQ(Runs, 1);
  EXPECT_TRUE(HeldWhileRunning);
  EXPECT_TRUE(L.Held());
  // logind may repeat the signal: the slots do not run twice.
  G.PrepareForShutdown(true);
  EXPECT_EQ(Runs, 1);
  // Called off: still held, and the next shutdown starts the slots again.
  G.PrepareForShutdown(false);
  EXPECT_TRUE(L.Held());
  G.PrepareForShutdown(true);
  EXPECT_EQ(Runs, 2);
  G.Done();
  EXPECT_FALSE(L.Held());
  EXPECT_EQ(L.Calls.back(), "release");
  // After Done nothing takes the inhibitor again.
  G.PrepareForShutdown(false);
  EXPECT_FALSE(L.Held());
}

TEST(ShutdownGuard, CalledOffAfterSleepTakesTheInhibitorAgain) {
  FakeInhibitor L;
  TShutdownGuard G(L, [] {});
  ASSERT_TRUE(G.Start("why"));
  G.PrepareForSleep(true);
  // Has to be an ASSERT: if sleep had not dropped the hold, the last check would pass without the
  // inhibitor being taken again.
  ASSERT_FALSE(L.Held());
  G.PrepareForShutdown(false);
  EXPECT_TRUE(L.Held());
}

TEST(ShutdownGuard, SleepIsLetThroughWithoutRunningSlots) {
  FakeInhibitor L;
  int Runs = 0;
  TShutdownGuard G(L, [&] { ++Runs; });
  ASSERT_TRUE(G.Start("why"));
  G.PrepareForSleep(true);
  EXPECT_FALSE(L.Held());
  // The false signal marks the wake-up and takes the inhibitor again without another Start.
  G.PrepareForSleep(false);
  EXPECT_TRUE(L.Held());
  EXPECT_EQ(Runs, 0);
}

TEST(ShutdownGuard, ReasonTextAndUnreachableLogind) {
  FakeInhibitor L;
  TShutdownGuard G(L, [] {});
  ASSERT_TRUE(G.Start("first"));
  EXPECT_TRUE(G.SetReason("second"));
  // A changed reason reaches logind as a new Inhibit call with the new text, and that must be the
  // last call made.
  EXPECT_EQ(L.Calls.back(), "inhibit second");
  G.ClearReason();
  EXPECT_FALSE(L.Held());
  // Cleared: a shutdown signal neither runs slots nor takes the inhibitor.
  G.PrepareForShutdown(false);
  EXPECT_FALSE(L.Held());

  FakeInhibitor Gone;
  Gone.Reachable = false;
  int Runs = 0;
  TShutdownGuard G2(Gone, [&] { ++Runs; });
  EXPECT_FALSE(G2.Start("why"));
  G2.PrepareForShutdown(true);
  EXPECT_EQ(Runs, 0);  // the SIGTERM handling does the work then
}

// The signal name has to match as a whole: PrepareForShutdownWithMetadata begins like a known
// signal and also carries true, yet gives lsNone.
TEST(ShutdownGuard, MonitorLines) {
  struct Case {
    const char* Line;
    TLogindSignal Kind;
    bool Starting;
  } Cases[] = {
      {"/org/freedesktop/login1: org.freedesktop.login1.Manager.PrepareForShutdown (true,)",
       TLogindSignal::lsPrepareForShutdown, true},
      {"/org/freedesktop/login1: org.freedesktop.login1.Manager.PrepareForShutdown (false,)",
       TLogindSignal::lsPrepareForShutdown, false},
      {"/org/freedesktop/login1: org.freedesktop.login1.Manager.PrepareForSleep (true,)",
       TLogindSignal::lsPrepareForSleep, true},
      {"/org/freedesktop/login1: org.freedesktop.login1.Manager.SessionNew ('3', objectpath '/x')",
       TLogindSignal::lsNone, false},
      {"/org/freedesktop/login1: org.freedesktop.login1.Manager.PrepareForShutdownWithMetadata (true, {})",
       TLogindSignal::lsNone, false},
      {"", TLogindSignal::lsNone, false},
  };
  for (const Case& C : Cases) {
    // Starts as the opposite of the expected value, so the parser has to write it: for "(false,)"
    // it goes in as true and must come back false.
    bool Starting = !C.Starting;
    EXPECT_EQ(ParseLogindSignal(C.Line, Starting), C.Kind) << C.Line;
    // For lsNone the flag is not checked, so callers should use it only with a recognised signal.
    if (C.Kind != TLogindSignal::lsNone) {
      EXPECT_EQ(Starting, C.Starting) << C.Line;
    }
  }
}

TEST(SystemdInhibitor, RealProgramHoldsOrReportsLogindMissing) {
  if (!zvtest::HaveTool("systemd-inhibit")) GTEST_SKIP() << "systemd-inhibit not installed";
  // The exit code of the listing decides what is expected below, so the test works on machines
  // with and without a reachable logind.
  bool Reachable = zvtest::Run("systemd-inhibit --list --no-pager").exitCode == 0;
  TSystemdInhibitor I("zembra-test");
  EXPECT_EQ(I.Inhibit("test hold"), Reachable);
  EXPECT_EQ(I.Held(), Reachable);
  if (Reachable) {
    zvtest::CommandResult L = zvtest::Run("systemd-inhibit --list --no-pager");
    EXPECT_NE(L.out.find("zembra-test"), std::string::npos) << L.out;
  }
  I.Release();
  EXPECT_FALSE(I.Held());
  if (Reachable) {
    // A fresh listing right after Release: the entry must be gone from logind by then, not just
    // from the object's own state.
    zvtest::CommandResult L = zvtest::Run("systemd-inhibit --list --no-pager");
    EXPECT_EQ(L.out.find("zembra-test"), std::string::npos) << L.out;
  }
}

}  // namespace

namespace {

TEST(LogindMonitor, SignalsOfAMonitorProgramReachTheGuard) {
  zvtest::TempDir Dir;
  // A stand-in for the monitor: prints what gdbus prints, then stays until stopped.
  zvtest::WriteFileBytes(Dir / "monitor.sh",
                         "#!/bin/sh\n"
                         "echo 'Monitoring signals from all objects owned by org.freedesktop.login1'\n"
                         "echo '/org/freedesktop/login1: org.freedesktop.login1.Manager.PrepareForSleep (true,)'\n"
                         "echo '/org/freedesktop/login1: org.freedesktop.login1.Manager.PrepareForShutdown (true,)'\n"
                         "exec sleep 30\n");
  FakeInhibitor L;
  std::mutex M;
  std::vector<std::string> Seen;
  int Runs = 0;
  TShutdownGuard G(L, [&] { ++Runs; });
  ASSERT_TRUE(G.Start("why"));
  TLogindMonitor Mon(
      [&](TLogindSignal S, bool Starting) {
        // Held through the guard calls too, so once the waiting loop sees the second entry, the
        // slots have already run.
        std::lock_guard<std::mutex> Lock(M);
        // Stores the enum's number and the flag, so "2+" is sleep starting and "1+" is shutdown
        // starting; renumbering TLogindSignal breaks the expected list.
        Seen.push_back(std::to_string(static_cast<int>(S)) + (Starting ? "+" : "-"));
        if (S == TLogindSignal::lsPrepareForShutdown) G.PrepareForShutdown(Starting);
        if (S == TLogindSignal::lsPrepareForSleep) G.PrepareForSleep(Starting);
      },
      {"sh", Dir / "monitor.sh"});
  ASSERT_TRUE(Mon.Start());
  // Waits for the two lines without a time limit of its own: the monitor
  // keeps running, so only the lines can end the loop.
  for (;;) {
    {
      std::lock_guard<std::mutex> Lock(M);
      if (Seen.size() >= 2) break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(Mon.Running());
  Mon.Stop();
  EXPECT_FALSE(Mon.Running());
  // Seen and Runs are read without the lock here, which relies on no callback running after Stop.
  // The exact match also shows that the "Monitoring signals" line produced no entry.
  EXPECT_EQ(Seen, (std::vector<std::string>{"2+", "1+"}));
  EXPECT_EQ(Runs, 1);
}

TEST(ShutdownWatch, AnnouncementRaisesTheHandledStopAndReleasesAtTheEnd) {
  zvtest::TempDir Dir;
  zvtest::WriteFileBytes(Dir / "monitor.sh",
                         "#!/bin/sh\n"
                         "echo '/org/freedesktop/login1: org.freedesktop.login1.Manager.PrepareForShutdown (true,)'\n"
                         "exec sleep 30\n");
  FakeInhibitor L;
  // Atomic because the loop below polls it while the callback may raise it from another thread.
  std::atomic<int> Announced{0};
  {
    // The inner block ends the watch's life before the next check, so the release comes from its
    // destructor.
    TShutdownWatch W(L, [&] { ++Announced; }, {"sh", Dir / "monitor.sh"});
    ASSERT_TRUE(W.Start("Backup at logoff"));
    while (Announced == 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // The slots run now, on the program's own thread: still held.
    EXPECT_TRUE(L.Held());
  }
  EXPECT_FALSE(L.Held());
  EXPECT_EQ(Announced, 1);

  FakeInhibitor Gone;
  Gone.Reachable = false;
  TShutdownWatch W2(Gone, [] {}, {"sh", Dir / "monitor.sh"});
  // The script itself would start, so the failure comes from the refused inhibitor.
  EXPECT_FALSE(W2.Start("why"));
  // A monitor that cannot start gives the inhibitor back at once.
  TShutdownWatch W3(L, [] {}, {"no-such-monitor-zv"});
  EXPECT_FALSE(W3.Start("why"));
  EXPECT_FALSE(L.Held());
}

TEST(LogindMonitor, EndsWhenTheMonitorCannotReachTheBus) {
  TLogindMonitor Mon([](TLogindSignal, bool) {}, {"sh", "-c", "echo 'Error connecting' >&2; exit 1"});
  // Start succeeds because the shell does run; its exit with 1 shows only later, when Running
  // turns false.
  ASSERT_TRUE(Mon.Start());
  while (Mon.Running()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  Mon.Stop();
  TLogindMonitor Missing([](TLogindSignal, bool) {}, {"no-such-monitor-zv"});
  // A program that cannot be launched at all is reported by Start itself.
  EXPECT_FALSE(Missing.Start());
}

}  // namespace
