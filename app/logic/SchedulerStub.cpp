/*
 * Reports the scheduler as not connected: the connection attempt empties the pointer and returns
 * one fixed negative status, which the second function turns into a message.
 */
#include "app/logic/SchedulerStub.h"

#include "core/ErrorTexts.h"
#include "core/Translate.h"

int32_t InitWinTaskScheduler(std::unique_ptr<TWinTaskScheduler>& Scheduler) {
  Scheduler.reset();
  return kSchedServiceNotRunning;
}

std::string TaskSchedulerErrorText(int32_t Status) {
  if (Status == kSchedNotOnXp) return _("Windows Task Scheduler 2.0 is not available on Windows XP");
  // The cast keeps the bits, so a negative status reaches SystemErrorText as its unsigned code.
  const uint32_t Code = static_cast<uint32_t>(Status);
  // The service code has no system text here; say what it means.
  const std::string Reason =
      Status == kSchedServiceNotRunning ? std::string(_("The task scheduler service is not running."))
                                        : SystemErrorText(Code);
  return SafeFormat(_("Error on connecting to Windows Task Scheduler:\r\n%s"), {Reason});
}
