#pragma once
// The user's service manager as the scheduler uses it: unit files under
// $XDG_CONFIG_HOME/systemd/user, and "systemctl --user" / "loginctl" started
// with argument vectors (no shell). A manager that cannot be reached leaves
// the unit files in place; they take effect when it is back.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "scheduler/UnitRender.h"

// The exit and output of one tool run; Error is a Windows-numbered system
// error when the tool could not be started.
struct TToolRun {
  uint32_t Error = 0;
  int ExitCode = -1;
  std::string Output;  // standard output and standard error
  bool Ok() const { return Error == 0 && ExitCode == 0; }
};

TToolRun RunTool(const std::vector<std::string>& Args);

// What "systemctl --user show" tells of a task's units.
struct TUnitState {
  std::string ActiveState;  // of the service
  std::string Result;
  int ExecMainStatus = 0;
  TDateTime LastRun = 0;   // latest trigger of its timers, or the last start
  TDateTime NextRun = 0;   // earliest next elapse of its timers
};

// "@1705300200" (--timestamp=unix) to local time; 0 for empty or "n/a".
TDateTime UnixStampToLocal(const std::string& Text);
// Microseconds since the epoch to local time; 0 for 0.
TDateTime MicrosecondsToLocal(uint64_t Value);

// The properties of each unit in the output of "systemctl show", by the
// unit's Id. The manager prints one block per unit, separated by an empty
// line, with Id= wherever its order puts it.
std::map<std::string, std::map<std::string, std::string>> ParseShowOutput(const std::string& Text);

// One timer of "systemctl list-timers --all -o json": next elapse and last
// trigger in microseconds since the epoch, 0 for none.
struct TTimerTimes {
  uint64_t Next = 0;
  uint64_t Last = 0;
};
// The timers of that list by unit name; false when the text is no such list.
bool ParseTimerList(const std::string& Json, std::map<std::string, TTimerTimes>& Timers);

class TSystemdDriver {
public:
  // The folder of the user's unit files.
  static std::string UnitDir();
  // True when "systemctl --user" reaches a manager.
  static bool ManagerReachable();

  // Writes the units of a task (replacing earlier ones of the same base),
  // reloads the manager and enables and starts the timers, or disables
  // them when Enabled is false. 0, or the error with Message.
  // With OnlyWhenChanged, units whose files already read the same are left
  // alone, so a start of the program does not reload the manager for
  // nothing.
  uint32_t Install(const TRenderedTask& Units, bool Enabled, std::string& Message,
                   bool OnlyWhenChanged = false);
  // Stops and disables the units of Base and removes their files.
  uint32_t Remove(const std::string& Base, std::string& Message);
  uint32_t Start(const std::string& Base, std::string& Message);
  uint32_t Stop(const std::string& Base, std::string& Message);
  // Runs "loginctl enable-linger" for the current user.
  uint32_t EnableLinger(std::string& Message);
  bool Query(const std::string& Base, TUnitState& State);

private:
  // The names of the unit files of Base that exist now.
  static std::vector<std::string> UnitFiles(const std::string& Base);
  uint32_t Systemctl(std::vector<std::string> Args, std::string& Message);
};

// The error code of a failed manager call.
inline constexpr uint32_t kSchedToolFailed = 0x80004005u;
