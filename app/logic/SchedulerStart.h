#pragma once
// The task scheduler as the main program holds it from its start on. Made
// without the scheduler's own header, so that the program's other headers
// can be included beside this one.
#include <cstdint>
#include <memory>

class TWinTaskScheduler;

// Connects at construction and notes for the whole program whether the
// scheduler can be used (TaskSchedulerAvailable). Without a reachable user
// manager Scheduler stays empty and Status is negative, as
// TaskSchedulerErrorText words it; nothing else depends on it.
struct TTaskSchedulerConnection {
  TTaskSchedulerConnection();
  ~TTaskSchedulerConnection();
  TTaskSchedulerConnection(const TTaskSchedulerConnection&) = delete;
  TTaskSchedulerConnection& operator=(const TTaskSchedulerConnection&) = delete;

  std::unique_ptr<TWinTaskScheduler> Scheduler;
  int32_t Status = 0;
};
