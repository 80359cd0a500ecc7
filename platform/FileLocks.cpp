/*
 * Polls for a file lock every 20 ms up to a deadline, on a clock that changes of the system time
 * do not move.
 */
#include "platform/FileLocks.h"

#include <sys/file.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "platform/SysErrors.h"

uint32_t FsLockExclusiveWithin(int Fd, int WaitMs, const std::function<bool()>& Stopped) {
  const auto Deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(WaitMs);
  for (;;) {
    if (flock(Fd, LOCK_EX | LOCK_NB) == 0) return 0;
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) return SysErrorFromErrno(errno);
    // Asked only after an attempt, so a WaitMs of 0 still tries once.
    if (std::chrono::steady_clock::now() >= Deadline || (Stopped && Stopped()))
      return ERROR_LOCK_VIOLATION;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}
