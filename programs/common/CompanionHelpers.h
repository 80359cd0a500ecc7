#pragma once
// What the companion programs (ZvRestore, ZvMailBackup, ZvStarter, ZvPlaner)
// share to work beside the installed main program: their start, finding it,
// bringing back a settings file the user lost, and the text of their about
// box.
#include <string>
#include <vector>

// The start every companion program makes before it reads its command
// line: no core file (passwords and decrypted data never end up in one),
// the user's locale, the suite's translation and the locale's date and time
// formats. Returns the arguments after the program's name.
std::vector<std::string> StartCompanion(int argc, char** argv);

// The arguments ask for the program's help: "--help", "-help", "-h", "-?"
// or "/?".
bool AsksForHelp(const std::vector<std::string>& Args);

// Each switch the program does not know, on the error output with the
// program's name, then Hint (how to list the switches it knows).
void ReportUnknownSwitches(const char* Program, const std::vector<std::string>& Switches,
                           const std::string& Hint);

// Full path of the main program "zembra": beside the companion's own file,
// else in the install prefix's "bin" folder; empty when neither exists. The
// current folder is never searched, so a planted program is never started.
std::string FindMainProgram();

// The message for an empty FindMainProgram result, named after the main
// program's file.
std::string MainProgramMissingText();

// For a run of the main program on TaskFile that ended with its error code:
// the line that names why, when a run of Account (started with a clean
// environment: its state is in its home; empty: a run of this process's
// environment) is backing that task up now (the main program refuses a
// second run of one task); else empty.
std::string TaskBusyText(const std::string& TaskFile, const std::string& Account = {});

// When Name does not exist and a file of the same name lies in the per-user
// settings folder ($XDG_CONFIG_HOME/Zembra6/), copies that file to Name and
// returns true. True as well when Name is that per-user file itself; false
// otherwise, and the caller goes on with its own fallback. An existing Name
// is never overwritten; a failing copy is not reported.
bool RestoreMissingSettingsFile(const std::string& Name);

// The about text of the running program: its name, bitness, version and
// VersionText, the copyright and address lines, and, when MainProgram is the
// suite's main program file, "Part of program package:" with the main
// program's name, bitness and (for Parts > 0) its version cut to Parts numbers.
// Lines are separated by CR LF, as the message boxes expect.
std::string AboutText(const std::string& MainProgram, const std::string& VersionText, int Parts);
