/*
 * Step compares the slept time with the last reading to start a hold, and only Step ends it.
 */
#include "app/logic/ResumeWatch.h"

#include <algorithm>

#include "platform/Power.h"

int64_t TSystemWakeClock::MonotonicMs() { return ::MonotonicMs(); }

int64_t TSystemWakeClock::SleptMs() { return SuspendedMsSinceBoot(); }

TResumeWatch::TResumeWatch(IWakeClock& Clock) : FClock(Clock), FSlept(Clock.SleptMs()) {}

TWakeStep TResumeWatch::Step(int64_t DelayMs) {
  const int64_t Slept = FClock.SleptMs();
  if (Slept - FSlept >= kShortestSleepMs) {
    // A sleep during a hold starts the delay again: it counts from the
    // last resume.
    FHolding = true;
    // With a delay of 0 or less, this same call returns wsResumed.
    FHoldUntil = FClock.MonotonicMs() + std::max<int64_t>(DelayMs, 0);
  }
  // Short sleeps never add up: 600 ms before each of two calls starts no hold.
  FSlept = Slept;
  if (!FHolding) return TWakeStep::wsRun;
  if (FClock.MonotonicMs() < FHoldUntil) return TWakeStep::wsHold;
  FHolding = false;
  return TWakeStep::wsResumed;
}

int64_t TResumeWatch::MsLeft() {
  if (!FHolding) return 0;
  // An expired hold that Step has not yet ended gives 0 too.
  return std::max<int64_t>(FHoldUntil - FClock.MonotonicMs(), 0);
}
