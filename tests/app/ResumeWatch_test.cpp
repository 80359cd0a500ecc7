// When the program that waits for timed slots takes a resume for one, and
// how long its checks wait then, on clocks the test moves.
#include "app/logic/ResumeWatch.h"

#include <gtest/gtest.h>

#include <vector>


namespace {

class TFakeWakeClock : public IWakeClock {
public:
  int64_t MonotonicMs() override { return Monotonic; }
  int64_t SleptMs() override { return Slept; }
  int64_t Monotonic = 500000;
  int64_t Slept = 120000;  // slept before the watch began
};

TEST(ResumeWatch, ChecksWaitTheDelayAfterAResumeThenTheResumeIsDoneOnce) {
  // Each step: how long the machine slept and how much awake time passed
  // before it, and what the waiting program does then.
  struct TStep {
    int64_t SleepMs;
    int64_t AwakeMs;
    TWakeStep Expected;
    int64_t Left;  // MsLeft afterwards
  };
  struct TCase {
    const char* Name;
    int64_t DelayMs;
    std::vector<TStep> Steps;
  } Cases[] = {
      {"awake all along", 10000, {{0, 10000, TWakeStep::wsRun, 0}, {0, 10000, TWakeStep::wsRun, 0}}},
      {"an hour asleep",
       10000,
       {{3600000, 2000, TWakeStep::wsHold, 10000},
        {0, 9999, TWakeStep::wsHold, 1},
        {0, 1, TWakeStep::wsResumed, 0},
        {0, 10000, TWakeStep::wsRun, 0}}},
      {"a blink is no sleep", 10000, {{kShortestSleepMs - 1, 10000, TWakeStep::wsRun, 0}}},
      {"asleep again during the hold",
       10000,
       {{60000, 0, TWakeStep::wsHold, 10000},
        {0, 8000, TWakeStep::wsHold, 2000},
        {60000, 0, TWakeStep::wsHold, 10000},
        {0, 9000, TWakeStep::wsHold, 1000},
        {0, 1000, TWakeStep::wsResumed, 0}}},
      {"no delay", 0, {{60000, 0, TWakeStep::wsResumed, 0}, {0, 10000, TWakeStep::wsRun, 0}}},
      {"a negative delay counts as none", -5, {{60000, 0, TWakeStep::wsResumed, 0}}},
  };
  for (const TCase& C : Cases) {
    TFakeWakeClock Clock;
    TResumeWatch Watch(Clock);
    int N = 0;
    for (const TStep& S : C.Steps) {
      Clock.Monotonic += S.AwakeMs;
      Clock.Slept += S.SleepMs;
      EXPECT_EQ(Watch.Step(C.DelayMs), S.Expected) << C.Name << ", step " << N;
      EXPECT_EQ(Watch.MsLeft(), S.Left) << C.Name << ", step " << N;
      ++N;
    }
  }
}

// The decision relies on the system's suspended time standing still while
// the machine is awake.
TEST(ResumeWatch, TheSystemClocksShowNoSleepWhileAwake) {
  TSystemWakeClock Clock;
  const int64_t Slept = Clock.SleptMs();
  const int64_t Start = Clock.MonotonicMs();
  EXPECT_GE(Slept, 0);
  TResumeWatch Watch(Clock);
  for (int I = 0; I < 1000; ++I) EXPECT_EQ(Watch.Step(10000), TWakeStep::wsRun);
  EXPECT_LT(Clock.SleptMs() - Slept, kShortestSleepMs);
  EXPECT_GE(Clock.MonotonicMs(), Start);
}

}  // namespace
