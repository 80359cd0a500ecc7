#pragma once
// "Start backup " for the one task the page "Data backups" shows: what the
// window asks before the run (a task of an alternating automatic schedule
// is refused, a zip archive's name is confirmed or asked for), and the
// command of the child instance that then runs the task, so that the window
// goes on answering while the run works and shows its own progress window.
#include <string>
#include <vector>

#include "app/logic/AutoBackups.h"

enum class TDirectStartQuestion {
  dqNone,         // start at once
  dqRefused,      // Text is the error; nothing starts
  dqFtpZip,       // Yes/No: "Write to zip archive: <name>"
  dqReplaceZip,   // Yes/No: the archive exists already; replace it?
  dqAskZipName,   // a one-line input "Filename:"; Cancel ends the start
};

struct TDirectStartPlan {
  TDirectStartQuestion Question = TDirectStartQuestion::dqNone;
  std::string Title;  // "Backup to zip archive" for the zip questions
  std::string Text;
  // The archive name the run is to use ("-zipname:"); empty: the task's
  // own, as any run of the task would take it.
  std::string ZipName;
};

// Reads TaskFile and decides what is asked before it starts. false with
// Plan.Text set when the task file cannot be read.
bool PlanDirectStart(const std::string& TaskFile, const TAutoBackups& Auto, TDirectStartPlan& Plan);

// The archive name a typed name gives: placeholders expanded, ".zip" added.
std::string DirectZipName(const std::string& Typed, int BackupCount);

// The child instance that runs TaskFile: the program, "-force", "-ini:"
// with the settings file in use, "-prompt:wait" (the end state stays until
// the user closes it, as for any start from the window), "-notray" (the
// window's icon shows the run), "-zipname:" when
// given, "-simulate" for a run that writes nothing, then the task file.
std::vector<std::string> DirectStartCommand(const std::string& ProgramFile,
                                            const std::string& IniFile,
                                            const std::string& TaskFile,
                                            const std::string& ZipName, bool Simulate = false);
