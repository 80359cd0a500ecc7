#pragma once
// The programs a backup task runs before and after its backup.
// - Owns the exit code (or system error) of the last program it ran.
// - Is given the host (the password prompt, the progress display, the
//   requests that end a wait), the log, the report, the task and the
//   prepared run (read), the run's counters (read: what was copied decides
//   whether the program after runs), and the run's task file, interaction
//   and failed flag (the program before sets that flag as well).
// - Hands back the outcome of each program (kExtNotRun ... kExtNotFound of
//   ProgramCommand.h), its code, and the failed flag set when the program
//   after did not succeed; its lines go into the log and the report mail.
// - Shows a command as the log and the progress do: hidden, as written, or
//   with its placeholders expanded.
//
// Threads: the run's thread only; a wait looks at the host's requests.
#include <memory>
#include <string>

#include "core/ZvSettings.h"
#include "tasks/backup/run/external/ProgramCommand.h"
#include "tasks/backup/run/RunContext.h"

class IRunHost;
class TRunReport;
class TTaskLog;
struct TBackupTaskData;
struct TExternalProg;
struct TPreparedRun;
struct TRunCounters;

class TExternalPrograms : private TRunStage {
public:
  // The run's fields the programs read as they are at each call (a
  // program that failed they tell the report's outcome).
  struct TRunFields {
    const std::string& TaskPath;  // the task file of the run
  };
  TExternalPrograms(const TRunContext& Context, const TRunFields& Fields);
  TExternalPrograms(const TExternalPrograms&) = delete;
  TExternalPrograms& operator=(const TExternalPrograms&) = delete;

  // External program before (State -1) or after the backup: 0 nothing run,
  // 1 success, 2 could not run, 3 error level reached, 4 not found.
  // Decided: the run's destination and zip name for the placeholders.
  int RunExternalProgram(const TExternalProg& Prog, TInteraction IaMode, int State,
                         const TPreparedRun& Decided);
  void ShowExternalProgramPrompt(const std::string& Prompt, const std::string& Command,
                                 const TPreparedRun& Decided);
  // The command as shown (a password as "<password prompt>"), Status for "%status%".
  std::string ExpandProgramPlaceholders(const std::string& Command, const std::string& Status,
                                        const TPreparedRun& Decided) const;
  // The program before or after as the log and the progress show it: a
  // hidden command as such, State -2 the command as written, else the
  // command with its placeholders expanded, "%status%" the run state
  // (empty before the backup, State -1).
  std::string CommandDisplayText(const std::string& Command, int State,
                                 const TPreparedRun& Decided) const;
  // The log line of a program that is set but not switched on.
  void LogInactiveProgram(const TExternalProg& Prog, const char* WaitKey,
                          const TPreparedRun& Decided);
  // The program after the backup for the run state, or its "was skipped" line.
  void RunPostProgram(int RunState);
  // Exit code (or system error) of the last program run, 0 when none.
  int LastCode() const { return FCode; }

private:
  TRunFields FFields;
  int FCode = 0;
};
