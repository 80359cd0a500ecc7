#pragma once
// What starts a schedule's step from outside: scheduled tasks that run the
// planner with a schedule's name, and desktop shortcuts that do the same.
#include <cstdint>
#include <string>
#include <vector>

class TWinTaskFolder;

// Prefix of the scheduled tasks that run a schedule: "Schedule-<name>".
inline constexpr const char* kScheduleTaskPrefix = "Schedule-";

// The schedule names of the folder's tasks whose program action starts
// OwnProgram: for each such task whose name holds "Schedule-", the text
// after it.
std::vector<std::string> ActiveScheduleNames(TWinTaskFolder& Folder, const std::string& OwnProgram);

// A desktop shortcut of a schedule as the shortcut dialog edits it.
struct TPlanerShortcut {
  std::string Name;         // file name on the desktop
  std::string Description;
  std::string Options;      // switches after the schedule's name
  bool RunAsAdmin = false;
};

// Name "ZvSched-" + the schedule name without folder and extension, the
// description that name, the given options.
TPlanerShortcut DefaultPlanerShortcut(const std::string& SchedName, const std::string& Options);
// The schedule name in double quotes (inner quotes doubled), the options and
// "/interactive".
std::string PlanerShortcutArguments(const std::string& SchedName, const std::string& Options);
// The shortcut's file in DesktopDir.
std::string PlanerShortcutFile(const std::string& DesktopDir, const std::string& Name);
// Writes the shortcut to OwnProgram. 0 or a failure code (HRESULT).
int32_t CreatePlanerShortcut(const std::string& File, const std::string& OwnProgram,
                             const std::string& SchedName, const TPlanerShortcut& Shortcut,
                             const std::string& WorkDir);
