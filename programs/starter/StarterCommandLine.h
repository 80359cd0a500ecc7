#pragma once
// The starter's command line: switches after "/" or "-" (cut short as far as
// wished, the first that matches wins) and group names. A switch that fits
// none is kept apart, for the program to name it and end.
#include <string>
#include <vector>

#include "core/ZvSettings.h"  // TDownMode, TSuspendMode

struct TStarterCommandLine {
  bool Force = false;        // unattended run
  bool TermProgs = false;    // end other programs before the run
  bool WriteLog = false;     // write the run log file
  bool ActPrompt = false;    // ask before the run
  bool FLockScreen = false;  // lock the screen before the run
  bool UseDarkMode = false;
  TDownMode LogOffMode = dmNone;
  TSuspendMode SuspendMode = smNone;
  std::string ConfigList;  // group names joined by ","
  std::string LastTask;    // the first group name
  std::string AIniPath;    // value of "/ini:"
  bool HasGroupName = false;
  std::vector<std::string> UnknownSwitches;  // as given
};

// Args without the program's own name.
TStarterCommandLine ParseStarterCommandLine(const std::vector<std::string>& Args);
