/*
 * Runs the helper modes of the main program that a task's units start: a single network check, a
 * wait for battery power and a wait for wake-ups. RunTaskWatch checks the arguments and picks the
 * mode. In both waits a TBusMonitor callback parses the bus lines and sets a variable under a
 * mutex, while the waiting loop reads it, woken by a condition variable or by the poll interval.
 */
#include "scheduler/TaskWatch.h"

#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <optional>

#include "core/ErrorTexts.h"
#include "core/Translate.h"
#include "platform/SystemBus.h"
#include "scheduler/SystemdDriver.h"

namespace {

using TSteady = std::chrono::steady_clock;
// The longest sleep of a waiting loop. The callbacks notify on matching lines alone, so the end of
// a monitor or of the schedule is noticed by looking again.
constexpr auto kPoll = std::chrono::milliseconds(500);

void Say(const std::string& Text) { std::fprintf(stderr, "zembra: %s\n", Text.c_str()); }

// The task's service is bound to this watch: ending it would stop the run.
// What cannot be watched therefore waits here until the manager stops the
// watch with the run.
[[noreturn]] void WaitForStop() {
  for (;;) pause();
}

int WatchBattery() {
  std::mutex Lock;
  std::condition_variable Changed;
  bool OnBattery = false;
  TBusMonitor Monitor(UPowerMonitorCommand(), [&](const std::string& Line) {
    bool Value = false;
    if (!ParseOnBatteryChange(Line, Value) || !Value) return;
    std::lock_guard<std::mutex> Guard(Lock);
    OnBattery = true;
    Changed.notify_all();
  });
  // A monitor that does not start or ends early leads to WaitForStop, so the run is not stopped
  // for want of UPower.
  if (Monitor.Start()) {
    std::unique_lock<std::mutex> Guard(Lock);
    while (!OnBattery && Monitor.Running()) Changed.wait_for(Guard, kPoll);
    if (OnBattery) {
      Say(_("The computer switched to battery power: the task is stopped."));
      return 0;
    }
  }
  Say(_("UPower cannot be watched: the task goes on on battery power."));
  WaitForStop();
}

int64_t EpochNow() { return static_cast<int64_t>(std::time(nullptr)); }

int WatchWake(const TWakeWatch& Watch) {
  std::mutex Lock;
  std::condition_variable Woke;
  // The delay counts from the first wake-up; one while it runs (a sleep
  // cut short) starts nothing more.
  std::optional<TSteady::time_point> Due;
  TBusMonitor Monitor(LogindMonitorCommand(), [&](const std::string& Line) {
    bool Starting = true;
    // logind sends this signal twice, with true before the sleep and with false after it; the
    // second one is the wake-up.
    if (ParseLogindSignal(Line, Starting) != TLogindSignal::lsPrepareForSleep || Starting) return;
    std::lock_guard<std::mutex> Guard(Lock);
    if (!Due) Due = TSteady::now() + std::chrono::seconds(Watch.Delay);
    Woke.notify_all();
  });
  if (!Monitor.Start()) {
    Say(_("The login manager cannot be watched: the task does not start on waking up."));
    return 1;
  }
  std::unique_lock<std::mutex> Guard(Lock);
  for (;;) {
    // From and Until are wall-clock times, while the delay runs on the steady clock, so setting
    // the clock does not shorten or stretch it.
    if (Watch.Until != 0 && EpochNow() >= Watch.Until) return 0;  // the schedule has expired
    if (!Monitor.Running()) {
      Say(_("The login manager cannot be watched: the task does not start on waking up."));
      return 1;
    }
    if (Due && TSteady::now() >= *Due) {
      // Cleared first, so a wake-up before From is dropped rather than kept for later, and the
      // next one can set a new time.
      Due.reset();
      if (EpochNow() < Watch.From) continue;  // not active yet
      // The lock is released during the start, so the monitor's callback need not wait for the
      // manager; Due may be set again meanwhile.
      Guard.unlock();
      std::string Message;
      TSystemdDriver Driver;
      if (Driver.Start(Watch.Base, Message) != 0) Say(Message);
      Guard.lock();
      continue;
    }
    auto Wait = TSteady::duration(kPoll);
    // With 200 ms left of the delay the wait is 200 ms instead of 500.
    if (Due) Wait = std::min<TSteady::duration>(Wait, *Due - TSteady::now());
    Woke.wait_for(Guard, Wait);
  }
}

// Takes "--delay=30" as 30 and refuses "--delay=", "--delay=30s" and "--delay=-1", leaving Value
// as it was.
bool NumberAfter(const std::string& Arg, const std::string& Prefix, int64_t& Value) {
  if (!Arg.starts_with(Prefix) || Arg.size() == Prefix.size()) return false;
  char* End = nullptr;
  const long long Number = std::strtoll(Arg.c_str() + Prefix.size(), &End, 10);
  if (*End != '\0' || Number < 0) return false;
  Value = Number;
  return true;
}

}  // namespace

bool ParseWakeWatch(const std::vector<std::string>& Args, TWakeWatch& Watch) {
  Watch = TWakeWatch{};
  if (Args.size() < 2 || Args[0] != "--watch-wake" || Args[1].empty() || Args[1].starts_with("-")) return false;
  Watch.Base = Args[1];
  for (size_t i = 2; i < Args.size(); ++i) {
    if (!NumberAfter(Args[i], "--delay=", Watch.Delay) && !NumberAfter(Args[i], "--from=", Watch.From) &&
        !NumberAfter(Args[i], "--until=", Watch.Until)) {
      return false;
    }
  }
  return true;
}

bool IsTaskWatch(const std::vector<std::string>& Args) {
  return !Args.empty() && (Args[0] == "--check-network" || Args[0] == "--watch-battery" || Args[0] == "--watch-wake");
}

int RunTaskWatch(const std::vector<std::string>& Args) {
  if (!IsTaskWatch(Args)) return -1;
  if (Args[0] == "--check-network" || Args[0] == "--watch-battery") {
    if (Args.size() != 1) {
      Say(SafeFormat(_("Usage: zembra %s"), {Args[0]}));
      return 2;
    }
    return Args[0] == "--check-network" ? (NetworkConnected() ? 0 : 1) : WatchBattery();
  }
  TWakeWatch Watch;
  if (!ParseWakeWatch(Args, Watch)) {
    Say(_("Usage: zembra --watch-wake <unit> [--delay=<seconds>] [--from=<time>] [--until=<time>]"));
    return 2;
  }
  return WatchWake(Watch);
}
