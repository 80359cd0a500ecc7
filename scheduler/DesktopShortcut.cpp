/*
 * Translates a shortcut's choices into program switches and a desktop entry, and reads both back.
 * GetShortcutOptions builds the text kept in TBackupShortcut::Options, and WriteBackupShortcut
 * puts its arguments behind the program, the task and the force switch. ReadBackupShortcut relies
 * on that order to take the command apart again, and SetShortcutOptions turns option text back
 * into dialog values.
 */
#include "scheduler/DesktopShortcut.h"

#include "core/DisplayTexts.h"
#include "core/StringUtils.h"
#include "core/WinExecute.h"
#include "platform/DesktopFiles.h"
#include "scheduler/StartOptions.h"

namespace {

// Indexed by Action, so the order is fixed: 1 and 2 are words of the suspend switch, 3 to 7 of the
// end switch.
const char* const kEnds[] = {"", "standby", "hibernate", "logoff", "restart",
                             "shutdown", "lockdown", "hybrid"};

// The argument vector of a command-line text, quotes removed.
std::vector<std::string> SplitArgs(const std::string& Text) { return SplitCommandLine(Text); }

}  // namespace

// Clears Other alone; the remaining fields keep the caller's values unless a recognised switch
// sets them.
void SetShortcutOptions(const std::string& Options, TShortcutOptions& Result) {
  Result.Other.clear();
  std::string rest = Options;
  while (!rest.empty()) {
    const std::string item = ReadNextQuotedItem(rest, U' ', U'"');
    if (!IsOptionSwitch(item)) continue;
    std::string sw = item.substr(1);
    std::string value = sw;
    if (MatchOption(value, "end")) {
      for (int i : {3, 4, 5, 6, 7}) {
        if (OptionKeyword(value, kEnds[i])) {
          Result.Action = i;
          break;
        }
      }
    } else if (value = sw; MatchOption(value, "suspend")) {
      if (OptionKeyword(value, "standby")) Result.Action = 1;
      else if (OptionKeyword(value, "hibernate")) Result.Action = 2;
    } else if (value = sw; MatchOption(value, "prompt")) {
      static const std::pair<const char*, int> kModes[] = {
          {"quiet", 0}, {"wait", 2}, {"error", 3}, {"delay", 1}, {"silent", 4}};
      for (const auto& [word, mode] : kModes) {
        if (OptionKeyword(value, word)) {
          Result.Status = mode;
          break;
        }
      }
    } else if (OptionKeyword(sw, "hide")) {
      Result.NoSplash = true;
    } else {
      Result.Other += " /" + sw;
    }
  }
}

std::string GetShortcutOptions(const TShortcutOptions& Options) {
  static const char* const kModes[] = {"quiet", "delay", "wait", "error", "silent"};
  // A Status outside 0 to 4 would index past kModes, so it falls back to 1: a 7 gives "delay".
  std::string s = AddCmdOption("prompt", kModes[Options.Status >= 0 && Options.Status <= 4 ? Options.Status : 1]);
  if (Options.Parallel) s += AddCmdSwitch("parallel");
  if (Options.NoSplash) s += AddCmdSwitch("hide");
  if (!Options.ActionChangeable && !Options.Parallel) s += AddCmdSwitch("noaction");
  if (Options.Action == 1 || Options.Action == 2) s += AddCmdOption("suspend", kEnds[Options.Action]);
  if (Options.Action >= 3 && Options.Action <= 7) s += AddCmdOption("end", kEnds[Options.Action]);
  if (Options.ActErr > 0) s += AddCmdIntOption("erractions", Options.ActErr);
  return s + Options.Other;
}

// A slash in the name would point into another directory, so "Data/Daily" becomes
// Data_Daily.desktop.
std::string ShortcutFileName(const std::string& DesktopDir, const std::string& Name) {
  std::string file;
  for (char c : Name) file += c == '/' ? '_' : c;
  return DesktopDir + "/" + file + ".desktop";
}

uint32_t WriteBackupShortcut(const std::string& FileName, const TBackupShortcut& Shortcut) {
  TDesktopLink link;
  link.Name = Shortcut.Name;
  link.Comment = Shortcut.Description;
  if (Shortcut.RunAsAdmin) link.Command.push_back("pkexec");
  link.Command.push_back(Shortcut.Program);
  for (const std::string& arg : SplitArgs(Shortcut.TaskArgument)) link.Command.push_back(arg);
  if (!Shortcut.ForceSwitch.empty()) link.Command.push_back(Shortcut.ForceSwitch);
  for (const std::string& arg : SplitArgs(Shortcut.Options)) link.Command.push_back(arg);
  return WriteDesktopFile(FileName, link);
}

uint32_t ReadBackupShortcut(const std::string& FileName, TBackupShortcut& Shortcut) {
  TDesktopLink link;
  const uint32_t result = ReadDesktopFile(FileName, link);
  // Leaving before the reset below keeps the caller's Shortcut unchanged when the read fails.
  if (result != 0) return result;
  Shortcut = TBackupShortcut{};
  // A fresh TBackupShortcut holds "/force"; cleared, it shows that the entry had no such switch.
  Shortcut.ForceSwitch.clear();
  Shortcut.Name = link.Name;
  Shortcut.Description = link.Comment;
  size_t i = 0;
  if (i < link.Command.size() && link.Command[i] == "pkexec") {
    Shortcut.RunAsAdmin = true;
    ++i;
  }
  if (i < link.Command.size()) Shortcut.Program = link.Command[i++];
  bool options = false;
  for (; i < link.Command.size(); ++i) {
    const std::string& arg = link.Command[i];
    // The first force switch divides the task from the options, and a later one counts as an
    // option. With none, all arguments go to TaskArgument.
    if (!options && (arg == "/force" || arg == "/f")) {
      Shortcut.ForceSwitch = arg;
      options = true;
      continue;
    }
    std::string& target = options ? Shortcut.Options : Shortcut.TaskArgument;
    // Each option gets a blank in front, even the first, as in the text GetShortcutOptions makes.
    if (options) target += " ";
    else if (!target.empty()) target += " ";
    target += QuoteIfNeeded(arg, " ,");
  }
  return 0;
}
