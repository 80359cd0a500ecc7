#pragma once
// The unattended run of the starter ("/force" with group names): the named
// groups run one after the other without a window, a run log is kept (and
// written with "/logmode"), a mail goes out when errors occurred, and the
// end action follows through the power executor (which has a dry run).
#include <functional>
#include <string>
#include <vector>

#include "programs/starter/StarterCommandLine.h"
#include "programs/starter/StarterGroups.h"
#include "programs/starter/StarterRun.h"

struct TUnattendedHooks {
  // The question before the run (with "/prompt"): -1 when cancelled, else the
  // pressed button (0 only backup, 1 standby, 2 hibernate, 3 log off,
  // 4 restart, 5 shutdown) in the low byte and 0x100 for "Terminate all
  // running programs".
  std::function<int(const std::string& Caption)> PromptChoice;
  // An error box.
  std::function<void(const std::string& Text)> ErrorBox;
};

// The next group name of a comma-separated list, trimmed, taken off the list.
std::string TakeNextItem(std::string& List);
// The first line of a run in the log: title, bitness and version.
std::string StarterTitleLine();
// "  ->  Backup group: <name> - User name: <account>".
std::string GroupLogTitle(const TTaskProperties& Group);
// The announcement of an end action, empty for none.
std::string EndActionText(TDownMode LogOffMode, TSuspendMode SuspendMode);

// Appends Lines and one empty line to FileName (made 0600 when new); when it
// cannot be opened, tries once more after RetryMs. false when both failed.
bool AppendStarterLog(const std::string& FileName, const std::vector<std::string>& Lines,
                      int RetryMs = 2000);

// Sends the error mail of a run with ErrCount errors and its log lines;
// false when it could not be sent (callers ignore that).
bool SendErrorMail(const TStarterMailData& Mail, const std::string& SettingsDir,
                   const std::vector<std::string>& LogList, int ErrCount);

// The error lines of a run log, without their "  *** " mark.
std::vector<std::string> RunErrorLines(const std::vector<std::string>& LogList);
// Writes them to standard error, for whoever started the run: the log file
// is written only with "/logmode".
void PrintRunErrors(const std::vector<std::string>& LogList);

// Ends the programs of the session before a run ("/term"): every
// application window is asked to close as its close button would, and the
// programs whose windows are still open after WaitMs are sent SIGTERM. The
// starter's own windows are left alone. What fails goes to Runner's log as
// two lines (what, why) and counts as an error.
void TerminatePrograms(TGroupRunner& Runner, int WaitMs = 10000);

// Whether the program ends now (true: the unattended run is over, or it was
// cancelled, or the main program is missing with "/force"). Runs the groups
// of Options.ConfigList with Runner when "/force" was given; Runner.ExitCode
// then holds the TStarterExit of the first failure.
bool CheckForce(TStarterCommandLine& Options, const TStarterSettings& Settings,
                const TStarterPlaces& Places, const std::string& ZvPath, TGroupRunner& Runner,
                const TUnattendedHooks& Hooks);
