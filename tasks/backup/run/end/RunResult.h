#pragma once
// How a backup run ends: its status while it runs (TBuStatus), its result
// for the caller (TBuResult), the run state handed to the program after the
// backup, and the exit code.
//
// Every run keeps its own result, exit code included. The program has one
// exit code besides (with the number of the task that set it), into which
// each run's codes are folded as they are set: a run that ends well does not
// wipe out the failure of an earlier run of the same program instance, and a
// later, more specific failure replaces an earlier one.
#include <cstdint>
#include <optional>
#include <string>

#include "core/AutoTasks.h"
#include "core/ZvSettings.h"

// ---- Exit codes ----

inline constexpr int kExitOK = 0;
inline constexpr int kExitTaskNotFound = 1;
inline constexpr int kExitDestUnavailable = 2;
inline constexpr int kExitSourceUnavailable = 3;
inline constexpr int kExitErrors = 4;
inline constexpr int kExitCancelled = 5;
inline constexpr int kExitInvalidTask = 6;

// How a code meets the code already set. Most codes replace it. Errors
// counted by the run (and a run ended by a failure text) only fill an empty
// code, so that an unavailable destination or source stays what the caller
// reads.
enum TExitCodeRule : std::uint8_t { ecOverwrite, ecIfNone };

// The code after setting Code under Rule on Current.
int FoldExitCode(int Current, int Code, TExitCodeRule Rule);

// A code with the number of the task that set it (0 for a task that is not
// an automatic slot).
struct TExitCode {
  int Code = kExitOK;
  int FailedTask = 0;
  // True when Code changed (FailedTask then follows it).
  bool Set(int ACode, int ATaskNr, TExitCodeRule Rule);
};

// The program's exit code. Thread-safe: parallel task threads of one process
// may set it.
void SetExitCode(int AExitCode, int ATaskNr, TExitCodeRule Rule = ecOverwrite);
TExitCode GetExitCode();
// Only for a new program run (and tests): code and task number back to 0.
void ClearExitCode();

// ---- Progress results and end actions ----

// Codes the end state returns.
inline constexpr int kProgressNone = 1;
inline constexpr int kProgressCancel = 7;
inline constexpr int kProgressShutdown = 9;
inline constexpr int kProgressLogOff = 10;
inline constexpr int kProgressStandby = 11;
inline constexpr int kProgressHibernate = 12;
inline constexpr int kProgressRepeat = 13;
inline constexpr int kProgressShowLog = 0x100;

// End action 1 shut down, 2 log off, 3 standby, 4 hibernate give 9-12;
// anything else 1.
int SubsequentActionToResult(int Index);
// The result for the caller; the show-log bit is ignored.
TBuResult ProgressResultToAction(int Code);

// ---- Run state ----

// The state handed to the program after the backup: 5 for a run that did
// not end with bsOK, 4 when errors or warnings were counted or when the run
// ended with a failure text and set no code, else the code this run set.
int DetermineRunState(TBuStatus BuStatus, int Errors, int Warnings, int RunExitCode,
                      bool HasFailureText);

// Bits of the skip conditions of the program after the backup.
inline constexpr int kPostSkipFailed = 1;     // states 2 and 5
inline constexpr int kPostSkipErrors = 2;     // every other non-zero state
inline constexpr int kPostSkipNoCopies = 4;   // state 0 with no file copied

// Whether the program after the backup runs for this state.
bool PostProgramRuns(int RunState, int Conditions, int FilesCopied);

// ---- Counters ----

struct TRunCounters {
  int FilesSelected = 0;
  int FilesCopied = 0;
  int64_t BytesSelected = 0;
  int64_t BytesCopied = 0;
  int64_t BytesFailed = 0;
  int Errors = 0;
  int Warnings = 0;
  int SyncDeleted = 0;   // files deleted while synchronising
  int ClearDeleted = 0;  // files deleted while clearing destinations
  int LinksLeftOut = 0;  // symbolic links the task neither follows nor keeps
  // Of the files copied, those that wait for the run's end sync to reach
  // the medium (new local copies): a sync that fails takes them back.
  int FilesUnsynced = 0;
  int64_t BytesUnsynced = 0;
};

// The counts a booking added (A after it, B before), and such counts added:
// what a stop makes void is taken out so (the links left out stay counted).
TRunCounters operator-(const TRunCounters& A, const TRunCounters& B);
TRunCounters& operator+=(TRunCounters& A, const TRunCounters& D);

// ---- The result of one run ----

struct TRunResult {
  TBuResult Result = brError;
  // The code this run set (0 when none) and the slot number it was set for.
  TExitCode ExitCode;
  int RunState = 0;
  TBuStatus BuStatus = bsOK;
  // What the end state returned (or was preset to).
  int StatusResult = kProgressNone;
  std::string ResultText;   // "OK", "3 errors during backup", ...
  std::string FailureText;  // why the run ended early, empty when it did not
  // The run reached its end state: the sources keep their new counters and
  // the run time is the task's last backup time.
  bool Completed = false;
  bool ExternalProgramFailed = false;
  TRunCounters Counters;
  TDateTime StartTime = 0;
  TDateTime EndTime = 0;
  std::string LogFile;  // the log the run wrote, empty without one
  // The automatic slot that started the run, as the run left it (its last
  // cycle and last time follow a completed run).
  std::optional<TAutoTask> Slot;

  // Sets this run's code and folds it into the program's.
  void SetExitCode(int ACode, int ATaskNr, TExitCodeRule Rule = ecOverwrite);
};
