#pragma once
// How the program that waits for timed slots learns that the machine slept,
// and what it does then: after a resume its schedule checks wait the start
// delay of the settings (network mounts and the destination drives need
// a moment to come back), and the end of that wait is the moment for the
// work a resume asks for (the weekly update check).
//
// The decision reads two clocks: the monotonic clock stands still while the
// machine is suspended, and the time spent suspended since boot grows only
// by a suspend. So a resume is noticed whoever suspended the machine and
// whether or not the login manager can be reached; where the program watches
// the login manager anyway, its PrepareForSleep(false) announcement only
// wakes the wait so that the check happens at once.
#include <cstdint>

class IWakeClock {
public:
  virtual ~IWakeClock() = default;
  // Milliseconds of a clock that stands still while the machine sleeps.
  virtual int64_t MonotonicMs() = 0;
  // Milliseconds the machine has slept since it booted.
  virtual int64_t SleptMs() = 0;
};

// The system's clocks.
class TSystemWakeClock : public IWakeClock {
public:
  int64_t MonotonicMs() override;
  int64_t SleptMs() override;
};

// Sleeps shorter than this are no resume worth a delay.
inline constexpr int64_t kShortestSleepMs = 1000;

enum class TWakeStep {
  wsRun,      // no resume pending: the schedule checks run as usual
  wsHold,     // a resume less than the delay ago: the checks wait
  wsResumed,  // the delay after a resume is over: run the checks and the resume's work
};

class TResumeWatch {
public:
  // Takes the clocks' present state as the start: only a sleep from now on
  // counts.
  explicit TResumeWatch(IWakeClock& Clock);

  // What the waiting program does now. A sleep seen since the last call
  // (re)starts the hold of DelayMs; a hold that has run out gives
  // wsResumed once.
  TWakeStep Step(int64_t DelayMs);
  // Milliseconds until a running hold ends; 0 when none runs.
  int64_t MsLeft();

private:
  IWakeClock& FClock;
  int64_t FSlept = 0;
  bool FHolding = false;
  int64_t FHoldUntil = 0;
};
