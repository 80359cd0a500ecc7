#pragma once
// Locks of the program's own files (a state file's, a record's, the
// settings'): tried for a bound, never waited for without limit. Another
// run that hangs, or another program, may hold one for good, and a stop
// signal must end any wait.
#include <cstdint>
#include <functional>

// How long such a lock is waited for unless a caller says otherwise.
inline constexpr int kFsLockWaitMs = 10000;

// flock(2) exclusive on the open descriptor Fd, tried until WaitMs have
// passed or Stopped (when given) says so: 0, ERROR_LOCK_VIOLATION when given
// up, or the error of flock itself.
uint32_t FsLockExclusiveWithin(int Fd, int WaitMs, const std::function<bool()>& Stopped = {});
