#pragma once
// Priorities of a worker thread or a scheduled run. The main program's slots
// and the system scheduler's tasks store them as these numbers.
#include <cstdint>

enum TThreadPriority : std::uint8_t {
  tpIdle, tpLowest, tpLower, tpNormal, tpHigher, tpHighest, tpTimeCritical
};
