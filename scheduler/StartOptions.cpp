/*
 * Turns the option records of the wizard and the starter into switch strings and reads such
 * strings back into the records. Both readers split the string into quoted items, let
 * IsOptionSwitch separate switches from names, and then try the keywords one after the other until
 * one matches. Because keywords may be abbreviated, the order of those tests is part of the
 * format. Fields that no item mentions keep what the caller put there, so a record has to hold its
 * defaults before it is read into.
 */
#include "scheduler/StartOptions.h"

#include "core/DisplayTexts.h"
#include "core/ErrorTexts.h"
#include "core/FileScan.h"
#include "core/PathUtils.h"
#include "core/StringUtils.h"
#include "core/Translate.h"

namespace {

// The value of "Keyword:value" in Text, tested as MatchOption does.
bool OptionValue(const std::string& Text, const char* Keyword, std::string& Value) {
  // MatchOption works on a copy and leaves the value in it, so Text stays whole for the next
  // keyword test. Value is untouched when the keyword does not match.
  std::string arg = Text;
  if (!MatchOption(arg, Keyword)) return false;
  Value = arg;
  return true;
}

int ValueNumber(const std::string& Value, int Default) {
  std::string text = Value;
  return static_cast<int>(ReadNextInt(text, U' ', Default));
}

}  // namespace

// In "/ini:/home/a.ini" the colon is at 4, so the name tested is "ini" and slashes in the value do
// not count. "/home/a.ini" has no colon, its name "home/a.ini" holds a slash, and it is taken as a
// file.
bool IsOptionSwitch(const std::string& Item) {
  if (Item.empty()) return false;
  if (Item[0] == '-') return true;
  if (Item[0] != '/') return false;
  // Task files are absolute paths here: a second "/" in the switch name, or
  // an existing file, makes the item a file.
  const size_t colon = Item.find(':');
  const std::string name = Item.substr(1, colon == std::string::npos ? std::string::npos : colon - 1);
  return name.find('/') == std::string::npos && !FileExists(Item, true);
}

bool OptionKeyword(const std::string& Text, const char* Keyword) {
  return Text.empty() || MatchesKeyword(Text, Keyword);
}

// Expects a single bit; a combined mask such as 3 gives an empty text, as does 0.
std::string ErrorActionText(int Bit) {
  switch (Bit) {
    case 1: return _("Task file not found");
    case 2: return _("Destination not accessible");
    case 4: return _("Source directory not found");
    case 8: return _("Invalid task configuration");
    case 16: return _("Other errors during backup");
    default: return {};
  }
}

std::string ErrorActionCaption(const std::string& SubAction) {
  return SafeFormat(_("No %s on these errors"), {SubAction});
}

// The action comes first, then the options that differ from their neutral value; a prompt is
// written even for mode 0. With Prompt 1 and Wait 5 both the prompt option "delay" and the wait
// option 5 appear, with Prompt 2 only the prompt option "quiet".
std::string GetScheduleOptions(const TScheduleOptions& Options, bool WithIni) {
  std::string s;
  switch (Options.Action) {
    case paRestore: s = AddCmdSwitch("restore"); break;
    case paCleanup: s = AddCmdSwitch("clean"); break;
    case paVerify: s = AddCmdSwitch("verify"); break;
    case paSchedule:
    case paStarter: s = " "; break;
    case paBackup:
    case paZvMailBackup: s = AddCmdSwitch("force") + AddCmdOption("startapp", "scheduler"); break;
  }
  if (Options.Hide) s += AddCmdSwitch("hide");
  if (Options.Parallel) s += AddCmdSwitch("parallel");
  static const char* const kPrompts[] = {"wait", "delay", "quiet", "error", "silent"};
  if (Options.Prompt >= 0 && Options.Prompt <= 4) s += AddCmdOption("prompt", kPrompts[Options.Prompt]);
  if (WaitApplies(Options.Prompt)) s += AddCmdIntOption("wait", Options.Wait);
  if (Options.ActErr > 0) s += AddCmdIntOption("erractions", Options.ActErr);
  if (Options.Priority == 1) s += AddCmdOption("speed", "slow");
  if (Options.Priority == 2) s += AddCmdOption("speed", "fast");
  if (WithIni && !Options.IniFile.empty()) s += AddCmdOption("ini", Options.IniFile);
  if (Options.LogMode > 0) s += AddCmdIntOption("logmode", Options.LogMode);
  static const char* const kEnds[] = {"", "standby", "hibernate", "logoff", "shutdown", "restart"};
  // One field feeds two switches: 1 and 2 go out as "suspend", 3 to 5 as "end". The empty entry at
  // index 0 keeps the table aligned with the values of End.
  if (Options.End == 1 || Options.End == 2) s += AddCmdOption("suspend", kEnds[Options.End]);
  if (Options.End >= 3 && Options.End <= 5) s += AddCmdOption("end", kEnds[Options.End]);
  return s;
}

// Tasks and UserOptions are emptied first because the loop appends to them; the other fields are
// only overwritten when their switch turns up, and the last one wins if it appears twice. Options
// with a value are tested before the plain keywords.
void SetScheduleOptions(const std::string& Args, const std::string& TaskFolder,
                        TScheduleOptions& Options) {
  Options.Tasks.clear();
  Options.UserOptions.clear();
  std::string rest = Args;
  while (!rest.empty()) {
    const std::string item = ReadNextQuotedItem(rest, U' ', U'"');
    if (item.empty()) continue;
    if (!IsOptionSwitch(item)) {
      std::string name = item;
      if (!TaskFolder.empty()) {
        // An empty result means no relative form exists, and the name stays as it was given.
        const std::string relative = MakeRelativePath(TaskFolder, item);
        if (!relative.empty()) name = relative;
      }
      if (!Options.Tasks.empty()) Options.Tasks += ",";
      // The comma is in the quoting set because it separates the entries: a file named "a,b" would
      // otherwise read as two tasks.
      Options.Tasks += QuoteIfNeeded(name, " ,");
      continue;
    }
    const std::string sw = item.substr(1);
    std::string value;
    if (OptionValue(sw, "end", value)) {
      // Two spellings, "poweroff" and "shutdown", lead to the same value 4; an unknown word leaves
      // End as it was.
      if (MatchesKeyword(value, "logoff")) Options.End = 3;
      else if (MatchesKeyword(value, "restart")) Options.End = 5;
      else if (MatchesKeyword(value, "poweroff") || MatchesKeyword(value, "shutdown")) Options.End = 4;
    } else if (OptionValue(sw, "suspend", value)) {
      if (MatchesKeyword(value, "standby")) Options.End = 1;
      else if (MatchesKeyword(value, "hibernate")) Options.End = 2;
    } else if (OptionValue(sw, "erractions", value)) {
      Options.ActErr = ValueNumber(value, 0);
    } else if (OptionValue(sw, "speed", value)) {
      if (MatchesKeyword(value, "fast")) Options.Priority = 2;
      else if (MatchesKeyword(value, "slow")) Options.Priority = 1;
    } else if (OptionValue(sw, "ini", value)) {
      Options.IniFile = value;
    } else if (OptionValue(sw, "wait", value)) {
      Options.Wait = ValueNumber(value, 5);
    } else if (OptionValue(sw, "logmode", value)) {
      Options.LogMode = ValueNumber(value, 0);
    } else if (OptionValue(sw, "prompt", value)) {
      // These tests use OptionKeyword, which accepts an empty text, so a prompt option without a
      // value ends at the first one, "wait". The other options use MatchesKeyword for their words.
      if (OptionKeyword(value, "wait")) Options.Prompt = 0;
      else if (OptionKeyword(value, "delay")) Options.Prompt = 1;
      else if (OptionKeyword(value, "error")) Options.Prompt = 3;
      else if (OptionKeyword(value, "quiet")) Options.Prompt = 2;
      else if (OptionKeyword(value, "silent")) Options.Prompt = 4;
    } else if (OptionKeyword(sw, "quiet")) {
      Options.Prompt = 2;
    } else if (OptionKeyword(sw, "hide")) {
      Options.Hide = true;
    } else if (OptionKeyword(sw, "parallel")) {
      Options.Parallel = true;
    } else if (OptionKeyword(sw, "force") && Options.Action != paZvMailBackup) {
      Options.Action = paBackup;
    } else if (OptionKeyword(sw, "clean")) {
      Options.Action = paCleanup;
    } else if (OptionKeyword(sw, "restore")) {
      Options.Action = paRestore;
    } else if (OptionKeyword(sw, "verify")) {
      Options.Action = paVerify;
    } else if (OptionKeyword(sw, "mode")) {
      Options.Action = paSchedule;
    } else if (OptionKeyword(sw, "sched") || OptionValue(sw, "startapp", value)) {
      // written again by GetScheduleOptions where it belongs
    } else {
      // The first character was cut off above, so a switch given as "-x" is kept as "/x". The
      // blank in front of the first one is trimmed after the loop.
      Options.UserOptions += " /" + sw;
    }
  }
  Options.UserOptions = Trim(Options.UserOptions);
}

// Default options give just "/force". Action is a single choice, so at most one of the prompt,
// suspend and end switches is written.
std::string GetStarterCmdLine(const TStarterOptions& Options) {
  std::string s = "/force";
  if (!Options.IniPath.empty()) s += AddCmdOption("ini", Options.IniPath);
  if (Options.WriteLog) s += AddCmdIntOption("logmode", 1);
  if (Options.LockScreen) s += AddCmdSwitch("lockscreen");
  switch (Options.Action) {
    case 1: s += AddCmdSwitch("prompt"); break;
    case 2: s += AddCmdOption("suspend", "standby"); break;
    case 3: s += AddCmdOption("suspend", "hibernate"); break;
    case 4: s += AddCmdOption("end", "logoff"); break;
    case 5: s += AddCmdOption("end", "shutdown"); break;
    case 6: s += AddCmdOption("end", "restart"); break;
    default: break;
  }
  // Term goes out only with actions 4 to 6, those written as "end"; with standby or hibernate it
  // is dropped even when set.
  if (Options.Term && Options.Action >= 4) s += AddCmdSwitch("term");
  if (Options.ActErr > 0) s += AddCmdIntOption("erractions", Options.ActErr);
  return s;
}

// Selected is rebuilt to one entry per group, all false, so Groups must be filled before the call.
// "/force" has no branch here and needs none, since GetStarterCmdLine writes it each time; unknown
// switches are ignored as well.
void SetStarterCmdLine(const std::string& CmdLine, TStarterOptions& Options) {
  Options.Selected.assign(Options.Groups.size(), false);
  std::string rest = CmdLine;
  while (!rest.empty()) {
    const std::string item = ReadNextQuotedItem(rest, U' ', U'"');
    if (item.empty()) continue;
    if (!IsOptionSwitch(item)) {
      for (size_t i = 0; i < Options.Groups.size(); ++i) {
        // Whole names are compared without regard to case. A name that matches no group is passed
        // over, so a group that no longer exists disappears from the selection.
        if (AnsiLowerCase(Options.Groups[i]) == AnsiLowerCase(item)) Options.Selected[i] = true;
      }
      continue;
    }
    const std::string sw = item.substr(1);
    std::string value;
    if (OptionKeyword(sw, "prompt")) {
      Options.Action = 1;
    } else if (OptionValue(sw, "suspend", value)) {
      if (MatchesKeyword(value, "standby")) Options.Action = 2;
      else if (MatchesKeyword(value, "hibernate")) Options.Action = 3;
    } else if (OptionValue(sw, "end", value)) {
      if (MatchesKeyword(value, "logoff")) Options.Action = 4;
      else if (MatchesKeyword(value, "restart")) Options.Action = 6;
      else if (MatchesKeyword(value, "poweroff") || MatchesKeyword(value, "shutdown")) Options.Action = 5;
    } else if (OptionValue(sw, "erractions", value)) {
      Options.ActErr = ValueNumber(value, 0);
    } else if (OptionKeyword(sw, "term")) {
      Options.Term = true;
    } else if (OptionKeyword(sw, "lockscreen")) {
      // When ShowLock is off the switch is read but not taken over, and the next written command
      // line lacks it.
      if (Options.ShowLock) Options.LockScreen = true;
    } else if (OptionValue(sw, "ini", value)) {
      Options.IniPath = value;
    } else if (OptionValue(sw, "logmode", value)) {
      // The log mode shrinks to a yes or no here: any number but 0 turns the log on, and
      // GetStarterCmdLine writes it back as 1.
      Options.WriteLog = ValueNumber(value, 1) != 0;
    }
  }
}

std::string StarterCommand(const TStarterOptions& Options) {
  std::string s;
  // Bounded by both lists, because Selected can be shorter than Groups while no command line has
  // been read yet. Groups A and "My docs", both selected, give A "My docs" /force with default
  // options.
  for (size_t i = 0; i < Options.Groups.size() && i < Options.Selected.size(); ++i) {
    if (Options.Selected[i]) s += QuoteIfNeeded(Options.Groups[i], " ") + " ";
  }
  return s + GetStarterCmdLine(Options);
}
