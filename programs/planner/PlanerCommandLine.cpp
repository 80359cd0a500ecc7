/*
 * Sorts the planner's arguments into settings of its own and switches for the main program.
 * Switches it does not know are kept twice, as one text line and as a list, and StepOptions falls
 * back to the defaults when that text is blank.
 */
#include "programs/planner/PlanerCommandLine.h"

#include <climits>

#include "core/StringUtils.h"

namespace {

// The name of a switch "name:value" (the first character already removed).
std::string SwitchName(const std::string& Arg) { return Arg.substr(0, Arg.find(':')); }

std::string SwitchValue(const std::string& Arg) {
  // Cuts at the first colon only, so "ini:a:b" gives "a:b".
  const size_t Colon = Arg.find(':');
  return Colon == std::string::npos ? std::string() : Arg.substr(Colon + 1);
}

}  // namespace

TPlanerCommandLine ParsePlanerCommandLine(const std::vector<std::string>& Args) {
  TPlanerCommandLine Cmd;
  for (const std::string& Arg : Args) {
    if (Arg.empty()) continue;
    if (Arg[0] != '/' && Arg[0] != '-') {
      Cmd.SchedName = Arg;
      continue;
    }
    const std::string Switch = Arg.substr(1);
    const std::string Name = SwitchName(Switch);
    if (Switch.find(':') != std::string::npos && MatchesKeyword(Name, "ini")) {
      Cmd.AltIni = SwitchValue(Switch);
      Cmd.UseAltIni = true;
    } else if (Switch.find(':') != std::string::npos && MatchesKeyword(Name, "delay")) {
      std::string Value = SwitchValue(Switch);
      const int64_t Seconds = ReadNextInt(Value, U' ', 5);
      // A negative value or one above INT_MAX becomes 5 seconds, so the cast cannot overflow; 0 is
      // kept.
      Cmd.Wait = Seconds < 0 || Seconds > INT_MAX ? 5 : static_cast<int>(Seconds);
    } else if (MatchesKeyword(Switch, "interactive")) {
      Cmd.IntAct = true;
    } else if (MatchesKeyword(Switch, "dark")) {
      Cmd.UseDarkMode = true;
    } else {
      // The blank goes in front, so a single /hide gives " /hide".
      Cmd.OtherOptions += ' ';
      Cmd.OtherOptions += QuoteIfBlank(Arg);
      Cmd.HandedOn.push_back(Arg);
    }
  }
  return Cmd;
}

std::string DefaultStepOptions() { return "/hide /logmode:1"; }

std::string StepOptions(const TPlanerCommandLine& Cmd) {
  return Trim(Cmd.OtherOptions).empty() ? DefaultStepOptions() : Cmd.OtherOptions;
}
