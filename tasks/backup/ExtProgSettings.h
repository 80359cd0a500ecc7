#pragma once
// The external programs of a backup task as their dialog edits them: the
// flag word of a program, the quoting of commands taken from the history
// lists, and where the file dialog for a program starts.
#include <string>

#include "tasks/backup/BackupTaskFile.h"

// Empty command, switched off, waiting until the program ends; ErrorLevel
// as given (the editor's defaults).
void ResetExternalProg(int ErrorLevel, TExternalProg& Prog);

// The command without its double quotes when it is one quoted string as a
// whole ("\"/opt/my tools/run\""); otherwise unchanged.
std::string DequoteWholeCommand(const std::string& Command);
// The program of a command: its first item (blanks separate, double quotes
// group), without quotes.
std::string CommandProgram(const std::string& Command);

// The parts of the Wait word the dialog shows.
struct TExtWait {
  bool Active = false;
  int Timeout = 0;  // seconds; 0 waits until the program ends
  bool IgnoreTimeout = false;
  bool Elevate = false;
  bool ShowConsole = false;
};
TExtWait SplitExtWait(int Wait);
int BuildExtWait(const TExtWait& Parts);

// The program after takes these bits of its ErrorLevel word.
inline constexpr int kPostSkipCancelled = 1;
inline constexpr int kPostSkipErrors = 2;
inline constexpr int kPostSkipNoFiles = 4;

// A command chosen from the history of the program before: an entry without
// quotes that looks like one path with blanks ("/opt/my tools/run.sh": one
// dot after its first character, no "-") is put in double quotes; anything
// else is taken as it stands.
std::string PreHistoryCommand(const std::string& Entry);
// The same for the program after: an entry without quotes whose extension
// (after its last dot) has no blank is quoted when it holds a blank.
std::string PostHistoryCommand(const std::string& Entry);

// Where the file dialog for the program after starts when its command is
// empty: the folder of the program before's command.
std::string PostStartFromPre(const std::string& PreCommand);
