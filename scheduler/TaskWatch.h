#pragma once
// What the units of a scheduled task ask of the main program beside the run
// itself, as switches the user does not type (man/zembra.1 names them):
//
//   --check-network             ends with 0 when a network connection is
//                               there, else 1 (ExecCondition= of the task's
//                               service: the run is left out, not failed)
//   --watch-battery             ends when the computer switches to battery
//                               power; the task's service is bound to it,
//                               so the manager then stops the run with its
//                               stop signal
//   --watch-wake <base> [--delay=<s>] [--from=<t>] [--until=<t>]
//                               starts the task's service each time the
//                               computer wakes up, after the delay, from
//                               and until the given times (seconds since
//                               the epoch)
//
// The services of the system bus (UPower, logind, NetworkManager) are read
// through platform/SystemBus.h.
#include <cstdint>
#include <string>
#include <vector>

// Whether Args start with one of the switches above.
bool IsTaskWatch(const std::vector<std::string>& Args);
// The exit code of the watch Args ask for, or -1 when they ask for none.
int RunTaskWatch(const std::vector<std::string>& Args);

// The arguments of --watch-wake.
struct TWakeWatch {
  std::string Base;     // the task's units without ".service"
  int64_t Delay = 0;    // seconds after the wake-up
  int64_t From = 0;     // no start before this (seconds since the epoch); 0: none
  int64_t Until = 0;    // no start from this on; 0: none
};
// false for arguments that are not those of --watch-wake.
bool ParseWakeWatch(const std::vector<std::string>& Args, TWakeWatch& Watch);
