/*
 * Converts the settings of a task's external programs between their stored form and what the
 * dialog edits. SplitExtWait and BuildExtWait are counterparts over one flag word, and the other
 * functions work on command text, adding or removing double quotes around paths with blanks.
 */
#include "tasks/backup/ExtProgSettings.h"

#include "core/StringUtils.h"
#include "core/WinExecute.h"
#include "tasks/backup/run/external/ProgramCommand.h"

void ResetExternalProg(int ErrorLevel, TExternalProg& Prog) {
  Prog.Command.clear();
  Prog.Wait = 0;
  Prog.ErrorLevel = ErrorLevel;
}

std::string DequoteWholeCommand(const std::string& Command) {
  // The size check keeps a lone quote, which is both first and last character, from counting as a
  // pair.
  if (Command.size() < 2 || Command.front() != '"' || Command.back() != '"') return Command;
  const std::string Inner = Command.substr(1, Command.size() - 2);
  // "a" "b" is two quoted items, not one.
  if (Inner.find('"') != std::string::npos) return Command;
  return Inner;
}

std::string CommandProgram(const std::string& Command) {
  const std::vector<std::string> Items = SplitCommandLine(Command);
  return Items.empty() ? std::string() : Items.front();
}

TExtWait SplitExtWait(int Wait) {
  TExtWait Parts;
  Parts.Active = (Wait & kExtProgActive) != 0;
  Parts.Timeout = Wait & kExtProgTimeoutMask;
  Parts.IgnoreTimeout = (Wait & kExtProgIgnoreTimeout) != 0;
  Parts.Elevate = (Wait & kExtProgElevate) != 0;
  Parts.ShowConsole = (Wait & kExtProgShowConsole) != 0;
  return Parts;
}

int BuildExtWait(const TExtWait& Parts) {
  // The mask keeps an oversized timeout from spilling into the flag bits.
  int Wait = Parts.Timeout & kExtProgTimeoutMask;
  if (Parts.Active) Wait |= kExtProgActive;
  if (Parts.IgnoreTimeout) Wait |= kExtProgIgnoreTimeout;
  if (Parts.Elevate) Wait |= kExtProgElevate;
  if (Parts.ShowConsole) Wait |= kExtProgShowConsole;
  return Wait;
}

std::string PreHistoryCommand(const std::string& Entry) {
  if (Entry.find('"') != std::string::npos || Entry.find(' ') == std::string::npos) return Entry;
  // One dot after the first character and no option mark: a single path.
  // ("/" separates folders here; it marks no option.)
  if (Entry.size() < 2 || CountSubStr(".", Entry) != 1) return Entry;
  if (Entry.find('-') != std::string::npos) return Entry;
  return "\"" + Entry + "\"";
}

std::string PostHistoryCommand(const std::string& Entry) {
  if (Entry.find('"') != std::string::npos) return Entry;
  const size_t Dot = Entry.rfind('.');
  if (Dot == std::string::npos) return Entry;
  const std::string Ext = Entry.substr(Dot + 1);
  // A blank after the last dot suggests arguments: "/opt/my tools/run.sh" gets quotes,
  // "/opt/run.sh -a" stays as it is.
  if (Ext.empty() || Ext.find(' ') != std::string::npos) return Entry;
  return Entry.find(' ') != std::string::npos ? "\"" + Entry + "\"" : Entry;
}

std::string PostStartFromPre(const std::string& PreCommand) {
  // A quoted path may hold blanks, so cutting at the first blank is left to unquoted commands:
  // "/opt/run.sh -x" gives "/opt/run.sh".
  if (!PreCommand.empty() && PreCommand.front() == '"') return DequoteWholeCommand(PreCommand);
  return GetFirstItem(PreCommand, U' ');
}
