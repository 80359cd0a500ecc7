/*
 * Connects the scheduler at construction and publishes for the whole program whether that worked.
 */
#include "app/logic/SchedulerStart.h"

#include "core/ZvSettings.h"
#include "scheduler/WinTaskScheduler.h"

TTaskSchedulerConnection::TTaskSchedulerConnection() {
  Status = InitWinTaskScheduler(Scheduler);
  if (Status < 0) Scheduler.reset();
  TaskSchedulerAvailable = Status >= 0;
}

// Defined here because unique_ptr needs the complete TWinTaskScheduler to delete it.
TTaskSchedulerConnection::~TTaskSchedulerConnection() = default;
