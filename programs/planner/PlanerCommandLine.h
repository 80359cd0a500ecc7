#pragma once
// The planner's command line: a schedule name to run, and switches for the
// planner itself; every other switch is handed on to the main program.
#include <string>
#include <vector>

struct TPlanerCommandLine {
  std::string SchedName;     // the last plain argument
  std::string AltIni;        // value of /ini:, empty when not given
  bool UseAltIni = false;
  int Wait = 5;              // seconds information boxes stay
  bool IntAct = false;       // /interactive
  bool UseDarkMode = false;  // /dark
  std::string OtherOptions;  // further switches for the main program, each after a blank
  std::vector<std::string> HandedOn;  // those switches as given, one each
};

// Args without the program name.
TPlanerCommandLine ParsePlanerCommandLine(const std::vector<std::string>& Args);

// The switches a step gives the main program unless the command line names
// others.
std::string DefaultStepOptions();
// What a step run gives the main program: OtherOptions, or the defaults
// when there are none.
std::string StepOptions(const TPlanerCommandLine& Cmd);
