/*
 * Checks when a silent copy worker counts as timed out and how its speed is worked out, without
 * real waiting. Time stands still unless a test moves the manual clock forward, so each expected
 * question number and speed follows from simple sums. One test polls the watch in a loop until it
 * reports a time-out; the other feeds it progress and pause requests step by step and then reads
 * the speed.
 */
#include "tasks/backup/run/copy/WorkerWatch.h"

#include <gtest/gtest.h>

#include <string>

#include "tasks/backup/run/copy/CopyWorker.h"

namespace {

class TManualClock : public IRunClock {
public:
  TDateTime Now() override { return 0; }
  uint64_t TickMs() override { return Tick; }
  void SleepMs(uint32_t Ms) override { Tick += Ms; }
  uint64_t Tick = 1000;
};

class TQuietSink : public IProgressSink {
public:
  int ShowStatus(TResultStatus, const std::string&, const std::string&, const std::string&,
                 std::uint32_t, int) override {
    return 1;
  }
  int Terminate() override { return 1; }
};

struct TWatched {
  TManualClock Clock;
  TRunRequests Requests;
  TQuietSink Sink;
  int CopyTimeout = 1;
  TDateTime Start = 0;
  // Watch comes last because members are built in the order of declaration and it is given the
  // others. The time-out test changes CopyTimeout after this point and expects the change to
  // count, so the watch has to see the field itself and not a copy.
  TWorkerWatch Watch{Clock, Requests, Sink, CopyTimeout, Start};
};

// A waiter that asks every 100 ms (as the zip writer does): the question
// at which the worker times out first, or -1.
TEST(WorkerWatch, TimesOutAfterTheTasksTimeoutWithoutAReport) {
  struct TCase {
    const char* Name;
    int Timeout;     // seconds; 0 none
    bool Paused;
    int ReportAt;    // the question before which the worker reports; -1 none
    int GapAt;       // the question that comes 1.5 s after the one before; -1 none
    int TimesOutAt;  // -1 never
  } const Cases[] = {
      {"silent worker", 1, false, -1, -1, 11},
      {"longer time-out", 2, false, -1, -1, 21},
      {"no time-out set", 0, false, -1, -1, -1},
      {"paused", 1, true, -1, -1, -1},
      {"a report starts the count again", 1, false, 8, -1, 18},
      {"a long gap is a new wait", 1, false, -1, 10, 21},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    TWatched W;
    W.CopyTimeout = Case.Timeout;
    W.Requests.RequestPause(Case.Paused);
    TWorkerReports Box;
    uint64_t NextTick = 0;
    int TimedOutAt = -1;
    for (int Question = 0; Question < 40 && TimedOutAt < 0; ++Question) {
      // Question 0 is asked at the starting tick, and each later one 100 ms after the last. A
      // silent worker with a 1 s limit thus times out at question 11, after 1100 ms. The 1500 ms
      // gap is longer than that limit and still must not count as silence.
      if (Question > 0) W.Clock.Tick += Question == Case.GapAt ? 1500 : 100;
      if (Question == Case.ReportAt) Box.Post(acCopy, 4096, false);
      if (W.Watch.PolledTick(Box, NextTick)) TimedOutAt = Question;
    }
    EXPECT_EQ(TimedOutAt, Case.TimesOutAt);
    EXPECT_EQ(W.Watch.Paused(), Case.Paused);
  }
}

TEST(WorkerWatch, TheSpeedLeavesPausesOut) {
  struct TCase {
    uint64_t PauseMs;  // within the step, before its report
    int64_t Speed;     // bytes a second
  } const Cases[] = {{0, 1000 * 1000 / 1100}, {900, 1000 * 1000 / 200}};
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.PauseMs);
    TWatched W;
    W.Watch.Restart();
    W.Watch.Progress(acCopy, true, -1000);
    W.Clock.Tick += 100;
    W.Requests.RequestPause(true);
    W.Watch.PollRequests();
    W.Clock.Tick += Case.PauseMs;
    W.Requests.RequestPause(false);
    W.Watch.PollRequests();
    // The rest of the second is added, so 1100 ms pass on the clock in both cases. With a pause of
    // 900 ms only 200 ms count, and 1000 bytes give 5000 bytes a second; without one the result is
    // 909.
    W.Clock.Tick += 1000 - Case.PauseMs;
    W.Watch.Progress(acCopy, true, 1000);
    EXPECT_EQ(W.Watch.Speed(), Case.Speed);
  }
}

}  // namespace
