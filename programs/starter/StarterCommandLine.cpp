/*
 * Turns the arguments into one options record in a single pass from left to right. An argument
 * without a leading "/" or "-" is a group name; the others are split at the first colon, and flags
 * are looked up when there is none, value switches when there is one. As names may be cut short,
 * the order of the tests decides what a short form means: "/l" locks the screen, while "/l:0" sets
 * the log mode.
 */
#include "programs/starter/StarterCommandLine.h"

#include "core/StringUtils.h"

namespace {

// Name cut short (an empty one too) of Keyword.
bool Matches(const std::string& Name, const char* Keyword) {
  const std::string keyword = Keyword;
  return Name.size() <= keyword.size() && keyword.compare(0, Name.size(), Name) == 0;
}

// Only the first word counts. A number made of zeros alone, such as "0" or "-00", turns the log
// off; other numbers, plain words and an empty value turn it on. Digits are checked one by one, so
// no length can overflow.
void ApplyLogMode(TStarterCommandLine& Options, const std::string& Value) {
  const std::string first = Value.substr(0, Value.find(' '));
  bool numeric = !first.empty();
  size_t start = first.size() > 1 && (first[0] == '-' || first[0] == '+') ? 1 : 0;
  for (size_t i = start; i < first.size(); ++i) numeric &= first[i] >= '0' && first[i] <= '9';
  if (!numeric || start == first.size()) {
    Options.WriteLog = true;
    return;
  }
  bool zero = true;
  for (size_t i = start; i < first.size(); ++i) zero &= first[i] == '0';
  Options.WriteLog = !zero;
}

// The order matters: "l" and "lo" mean lockdown, "log" means logoff, and an empty value means
// shutdown. An unmatched value changes nothing.
void ApplyEnd(TStarterCommandLine& Options, const std::string& Value) {
  if (Matches(Value, "shutdown")) {
    Options.LogOffMode = dmShutdown;
  } else if (Matches(Value, "lockdown")) {
    Options.LogOffMode = dmShutdown;
    Options.FLockScreen = true;
  } else if (Matches(Value, "logoff")) {
    Options.LogOffMode = dmLogOff;
  } else if (Matches(Value, "restart")) {
    Options.LogOffMode = dmRestart;
  } else if (Matches(Value, "poweroff")) {
    Options.LogOffMode = dmPowerOff;
  }
}

void ApplySuspend(TStarterCommandLine& Options, const std::string& Value) {
  if (Matches(Value, "standby")) {
    Options.SuspendMode = smStandby;
  } else if (Matches(Value, "hibernate")) {
    Options.SuspendMode = smHibernate;
  }
}

}  // namespace

TStarterCommandLine ParseStarterCommandLine(const std::vector<std::string>& Args) {
  TStarterCommandLine options;
  for (const std::string& arg : Args) {
    if (arg.empty()) continue;
    if (arg[0] != '/' && arg[0] != '-') {
      if (!options.HasGroupName) options.LastTask = arg;
      // HasGroupName must still be unset for the first name: "A" and "B" give "A,B", with LastTask
      // "A".
      options.ConfigList += (options.HasGroupName ? "," : "") + arg;
      options.HasGroupName = true;
      continue;
    }
    const std::string body = arg.substr(1);
    const size_t colon = body.find(':');
    const std::string name = AnsiLowerCase(body.substr(0, colon));
    if (colon == std::string::npos) {
      // A bare "/" has an empty name, which fits the first test and sets Force.
      if (Matches(name, "force")) options.Force = true;
      else if (Matches(name, "term")) options.TermProgs = true;
      else if (Matches(name, "prompt")) options.ActPrompt = true;
      else if (Matches(name, "lockscreen")) options.FLockScreen = true;
      else if (Matches(name, "dark")) options.UseDarkMode = true;
      // A value switch without its colon is known, and does nothing.
      else if (!Matches(name, "logmode") && !Matches(name, "end") && !Matches(name, "suspend") &&
               !Matches(name, "ini"))
        options.UnknownSwitches.push_back(arg);
      continue;
    }
    const std::string value = body.substr(colon + 1);
    const std::string lower = AnsiLowerCase(value);
    // Flags are not tested here, so "/force:1" ends up among the unknown switches. The ini path
    // keeps its case, while end and suspend take the lowered value.
    if (Matches(name, "logmode")) ApplyLogMode(options, value);
    else if (Matches(name, "end")) ApplyEnd(options, lower);
    else if (Matches(name, "suspend")) ApplySuspend(options, lower);
    else if (Matches(name, "ini")) options.AIniPath = value;
    else options.UnknownSwitches.push_back(arg);
  }
  return options;
}
