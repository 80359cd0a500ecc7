#pragma once
// External programs before and after a backup: which program a stored
// command names and how it is started.
//
// The first item of a command (blanks separate, double quotes group) names
// the program: an absolute path as it stands, a relative one below the task
// folder; a bare name is looked for in the task folder, then in the
// program's own folder, then in PATH.
#include <string>

// Bits of TExternalProg.Wait besides kExtProgActive; the low twelve bits
// are the time-out in seconds (0: wait until the program ends).
inline constexpr int kExtProgTimeoutMask = 0x0FFF;
inline constexpr int kExtProgShowConsole = 0x1000;
inline constexpr int kExtProgIgnoreTimeout = 0x4000;
inline constexpr int kExtProgElevate = 0x8000;
// Bit of the program after's conditions: its exit code is never a failure.
inline constexpr int kPostIgnoreErrorLevel = 8;

// Outcome statuses of TExternalPrograms::RunExternalProgram (ExternalPrograms.h).
inline constexpr int kExtNotRun = 0;
inline constexpr int kExtSuccess = 1;
inline constexpr int kExtFailedToRun = 2;
inline constexpr int kExtErrorLevel = 3;
inline constexpr int kExtNotFound = 4;

// Kinds of program, by the extension of the first item: 0 a program,
// 1 ".sh", 2 ".vbs", 3 ".ps1", 4 ".desktop" (opened through the desktop).
// Kinds 0 to 3 are started directly (a script through its "#!" line).
inline constexpr int kExtKindDesktop = 4;

// True when the program of Command exists; IsConsole tells whether it is
// a program for the terminal, Kind its kind, and Path (when given) receives
// its full name.
bool CheckExternalCommand(const std::string& Command, bool& IsConsole, int& Kind,
                          std::string* Path = nullptr);
// The same for a program name already taken from its command.
bool ResolveExternalProgram(const std::string& Item, bool& IsConsole, int& Kind, std::string& Path);
