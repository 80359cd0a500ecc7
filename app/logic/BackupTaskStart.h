#pragma once
// "Start backup" of the main window's page "Data backups": one selected
// task starts in the window itself; several are run by child instances of
// the program, all in one child one after the other, or each in a child of
// its own at the same time (TRunTasks). A parallel runner that is still busy
// takes further tasks.
#include <memory>
#include <string>
#include <vector>

#include "app/logic/ParallelRuns.h"

enum class TStartDecision {
  sdNew,       // no task shown: "New" instead
  sdDirect,    // start the shown task in the window
  sdNotFound,  // the shown task's file is gone: NotFoundText
  sdChoose     // ask how to run the selected tasks (StartChoiceText)
};

// Buttons of the question, and its check box "Close automatically".
inline constexpr int kStartInSequence = 0;
inline constexpr int kStartInParallel = 1;
inline constexpr int kStartCloseAutomatically = 256;

// "File "<name>" not found!" as the error box of a missing task shows it.
std::string NotFoundText(const std::string& FileName);
// The question's text for Count selected tasks.
std::string StartChoiceText(int Count);

class TBackupTaskStarter {
public:
  // ProgramFile: the program the children run; IniFile: the settings file
  // in use, which they are told to use too.
  TBackupTaskStarter(std::string ProgramFile, std::string IniFile);
  ~TBackupTaskStarter();
  TBackupTaskStarter(const TBackupTaskStarter&) = delete;
  TBackupTaskStarter& operator=(const TBackupTaskStarter&) = delete;

  // Starts the child that runs a sequence, and those of a parallel runner
  // (default: StartChildProcess).
  TChildStarter Starter;
  // Reports a child that could not be started (default: the error box).
  std::function<void(const std::string& Message)> OnStartError;

  // What the button does (a parallel runner that has ended is let go
  // first). With no entry selected (a screen reader moves the shown task
  // without selecting it) the shown task is the one to start.
  TStartDecision Decide(const std::string& CurrentTask, int SelectedCount);

  // Runs Files as the question's Answer says (a button plus
  // kStartCloseAutomatically; below 0: cancelled). Files that no longer
  // exist are left out without a word. The number of tasks started or
  // handed to the parallel runner.
  int StartTasks(const std::vector<std::string>& Files, int Answer);

  // A parallel runner exists and has not ended.
  bool RunnerBusy();
  // The runner, or nullptr (the window ends it with the program).
  TRunTasks* Runner() { return FRunner.get(); }

private:
  std::vector<std::string> ChildTemplate(bool CloseAutomatically) const;
  int StartSequence(const std::vector<std::string>& Files, bool CloseAutomatically);
  int StartParallel(const std::vector<std::string>& Files, bool CloseAutomatically);

  std::string FProgramFile;
  std::string FIniFile;
  std::unique_ptr<TRunTasks> FRunner;
};
