#pragma once
// Where the tools page hands restore, verify and cleanup tasks to the
// dialogs that build, edit and run them. The page only calls these three
// entries; whoever makes the window chooses what stands behind them.
//
// Until those dialogs are part of the program, the defaults run a task file
// as the command line runs it (a child instance of the program with
// "-restore", "-verify" or "-clean" and "-force", so the window stays free
// and the run shows its own progress window), and "New" and "Edit" tell the
// user that these dialogs are not available yet.
#include <functional>
#include <string>
#include <vector>

#include "app/logic/ToolTaskInfo.h"

class QWidget;
class TWindowRun;

struct TToolDialogs {
  // A new task of Kind made from the backup task BackupTask (may be empty).
  // The task file saved, empty when none was.
  std::function<std::string(TToolKind Kind, const std::string& BackupTask, QWidget* Parent)> NewTask;
  // TaskFile opened for editing; the task file saved, empty when none was.
  std::function<std::string(TToolKind Kind, const std::string& TaskFile, QWidget* Parent)> EditTask;
  // Runs TaskFile. Done gets the run's exit code once it has ended (an
  // implementation that runs modally may call it before it returns). false
  // with Message when the run could not start; Done is then not called.
  std::function<bool(TToolKind Kind, const std::string& TaskFile, std::function<void(int ExitCode)> Done,
                     std::string& Message)>
      StartTask;
};

// The command line that runs TaskFile of Kind in a child of ProgramFile with
// the settings file IniFile.
std::vector<std::string> ToolRunCommand(TToolKind Kind, const std::string& ProgramFile,
                                        const std::string& IniFile, const std::string& TaskFile);

// The defaults described above; the runs go through Run, the window's one
// run at a time, with the program ProgramFile names at the time of the run.
TToolDialogs DefaultToolDialogs(TWindowRun& Run, std::function<std::string()> ProgramFile, std::string IniFile);
