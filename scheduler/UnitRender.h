#pragma once
// How a scheduled task becomes systemd user units: one oneshot service that
// starts the task's program, and one timer per trigger that a calendar can
// express. What the user manager cannot do is named in Notes, and the task
// is still stored; what must not run this way is refused with Error.
#include <string>
#include <vector>

#include "scheduler/WinTask.h"

struct TUnitFile {
  std::string Name;  // "zembra-task-<escaped>.service" / "...-<n>.timer"
  std::string Text;
};

struct TRenderedTask {
  TUnitFile Service;
  std::vector<TUnitFile> Timers;
  // The service the task's service is bound to while it runs, which ends
  // when the computer switches to battery power; no Name when the task
  // goes on on battery power.
  TUnitFile BatteryWatch;
  // One service per wake-up trigger, wanted by default.target, which starts
  // the task's service when the computer wakes up.
  std::vector<TUnitFile> WakeWatches;
  std::vector<std::string> Notes;  // triggers or settings left inactive
  bool StartsAtLogon = false;      // the service is wanted by default.target
  bool NeedsLinger = false;        // runs whether the user is logged on or not
};

// systemd-escape of Text (without --path): "/" becomes "-", every byte
// outside [A-Za-z0-9:_.] and a leading "." become "\xNN".
std::string SystemdEscape(const std::string& Text);
// The service's name for a task in a scheduler folder ("\" or "\Sub").
std::string TaskUnitBase(const std::string& FolderPath, const std::string& TaskName);
// The watch services of a task's units: "zembra-battery-<escaped>.service"
// and "zembra-wake-<escaped>-<n>.service". Their own prefixes keep them apart
// from the units of a task whose name ends like theirs.
std::string BatteryWatchName(const std::string& Base);
std::string WakeWatchName(const std::string& Base, int Number);
// The program whose hidden switches the watch units run (scheduler/TaskWatch.h):
// the main program beside the running one, unless set otherwise (tests run
// from a folder of their own).
std::string TaskWatchProgram();
void SetTaskWatchProgram(const std::string& FileName);
// Whether an event query selects the events of the computer waking up, the
// one event a user's service can wait for.
bool IsWakeUpQuery(const std::string& Query);
// One argument in systemd's command-line quoting, specifiers escaped.
std::string SystemdQuote(const std::string& Arg);
// One "Environment=" line (with its line end) in systemd's quoting.
std::string SystemdEnvironmentLine(const std::string& Name, const std::string& Value);
// The Environment= lines of every service: what the started program needs
// to find its settings and tasks, as this process has it.
std::vector<std::string> TaskEnvironment();

// The OnCalendar lines of one trigger, from the view of Now (local time);
// empty with Note set when a calendar cannot express it.
std::vector<std::string> TriggerCalendar(const TWinTaskTrigger& Trigger, TDateTime Now,
                                         std::string& Note);

// False with Error when the task cannot run as a user timer at all.
bool RenderTask(const std::string& FolderPath, const std::string& TaskName, const TWinTask& Task,
                TDateTime Now, TRenderedTask& Out, std::string& Error);
