#pragma once
// The connection to the task scheduler, as the main window sees it at start.
// The scheduler integration (systemd user timers) is a subsystem of its own;
// until it is wired in here, the connection always reports that the
// scheduler service is not running, so every scheduler button stays off.
#include <cstdint>
#include <memory>
#include <string>

// The connected scheduler. It has no members yet: nothing can connect.
class TWinTaskScheduler {};

// Status codes of the connection.
inline constexpr int32_t kSchedNotOnXp = static_cast<int32_t>(0xA0001322u);
inline constexpr int32_t kSchedServiceNotRunning = static_cast<int32_t>(0x80041315u);

// 0 or positive with Scheduler set when the scheduler can be used; negative
// (Scheduler empty) otherwise. Always kSchedServiceNotRunning for now.
int32_t InitWinTaskScheduler(std::unique_ptr<TWinTaskScheduler>& Scheduler);

// The message for a negative status of InitWinTaskScheduler.
std::string TaskSchedulerErrorText(int32_t Status);
