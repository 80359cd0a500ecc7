/*
 * Keeps the exit code at two levels, one in each run's result and one for the whole program, and
 * turns a run's status and counts into the values its end works with. A code set on a run is
 * folded into both levels by the same rule, the program's under a lock. The remaining functions
 * are pure mappings and counter arithmetic without shared state.
 */
#include "tasks/backup/run/end/RunResult.h"

#include <mutex>

int FoldExitCode(int Current, int Code, TExitCodeRule Rule) {
  if (Rule == ecIfNone && Current != kExitOK) return Current;
  return Code;
}

// The task number moves only with an accepted code: under ecIfNone, a 4 arriving on a 2 leaves
// both the 2 and its task.
bool TExitCode::Set(int ACode, int ATaskNr, TExitCodeRule Rule) {
  int Folded = FoldExitCode(Code, ACode, Rule);
  if (Rule == ecIfNone && Folded == Code) return false;
  Code = Folded;
  FailedTask = ATaskNr;
  return true;
}

namespace {

std::mutex& ExitCodeLock() {
  static std::mutex Lock;
  return Lock;
}

// The reference is unguarded, so callers hold ExitCodeLock for as long as they use it.
TExitCode& ProgramExitCode() {
  static TExitCode Value;
  return Value;
}

}  // namespace

void SetExitCode(int AExitCode, int ATaskNr, TExitCodeRule Rule) {
  std::lock_guard<std::mutex> Guard(ExitCodeLock());
  ProgramExitCode().Set(AExitCode, ATaskNr, Rule);
}

// Returns a copy made under the lock, so code and task number belong together.
TExitCode GetExitCode() {
  std::lock_guard<std::mutex> Guard(ExitCodeLock());
  return ProgramExitCode();
}

void ClearExitCode() {
  std::lock_guard<std::mutex> Guard(ExitCodeLock());
  ProgramExitCode() = TExitCode();
}

int SubsequentActionToResult(int Index) {
  // Relies on the four progress codes being consecutive: index 3 gives 9 + 3 - 1 = 11, standby.
  if (Index >= 1 && Index <= 4) return kProgressShutdown + Index - 1;
  return kProgressNone;
}

TBuResult ProgressResultToAction(int Code) {
  switch (Code & ~kProgressShowLog) {
    case kProgressCancel:
      return brError;
    case kProgressShutdown:
      return brShutdown;
    case kProgressLogOff:
      return brLogOff;
    case kProgressStandby:
      return brStandby;
    case kProgressHibernate:
      return brHibernate;
    case kProgressRepeat:
      return brRepeat;
    default:
      return brOK;
  }
}

int DetermineRunState(TBuStatus BuStatus, int Errors, int Warnings, int RunExitCode,
                      bool HasFailureText) {
  // A server that went away is an error of the run, as in every other kind
  // of run and for every method; only a cancel or a full volume stop it.
  if (BuStatus == bsBroken) return kExitErrors;
  if (BuStatus != bsOK) return kExitCancelled;
  // Counted errors outrank the run's own code: a run with code 2 and one warning yields state 4,
  // though its exit code can stay 2.
  if (Errors + Warnings > 0) return kExitErrors;
  if (RunExitCode == kExitOK && HasFailureText) return kExitErrors;
  return RunExitCode;
}

bool PostProgramRuns(int RunState, int Conditions, int FilesCopied) {
  if (RunState == 0) return !((Conditions & kPostSkipNoCopies) && FilesCopied == 0);
  if (RunState == kExitDestUnavailable || RunState == kExitCancelled)
    return !(Conditions & kPostSkipFailed);
  return !(Conditions & kPostSkipErrors);
}

void TRunResult::SetExitCode(int ACode, int ATaskNr, TExitCodeRule Rule) {
  // The two folds can differ: under ecIfNone a fresh run takes 4 while the program keeps an
  // earlier run's 2.
  ExitCode.Set(ACode, ATaskNr, Rule);
  ::SetExitCode(ACode, ATaskNr, Rule);
}

// A counter added to the struct must be added here and in operator+=, or it silently stays out of
// the difference.
TRunCounters operator-(const TRunCounters& A, const TRunCounters& B) {
  TRunCounters D;
  D.FilesSelected = A.FilesSelected - B.FilesSelected;
  D.FilesCopied = A.FilesCopied - B.FilesCopied;
  D.BytesSelected = A.BytesSelected - B.BytesSelected;
  D.BytesCopied = A.BytesCopied - B.BytesCopied;
  D.BytesFailed = A.BytesFailed - B.BytesFailed;
  D.Errors = A.Errors - B.Errors;
  D.Warnings = A.Warnings - B.Warnings;
  D.SyncDeleted = A.SyncDeleted - B.SyncDeleted;
  D.ClearDeleted = A.ClearDeleted - B.ClearDeleted;
  D.FilesUnsynced = A.FilesUnsynced - B.FilesUnsynced;
  D.BytesUnsynced = A.BytesUnsynced - B.BytesUnsynced;
  return D;
}

TRunCounters& operator+=(TRunCounters& A, const TRunCounters& D) {
  A.FilesSelected += D.FilesSelected;
  A.FilesCopied += D.FilesCopied;
  A.BytesSelected += D.BytesSelected;
  A.BytesCopied += D.BytesCopied;
  A.BytesFailed += D.BytesFailed;
  A.Errors += D.Errors;
  A.Warnings += D.Warnings;
  A.SyncDeleted += D.SyncDeleted;
  A.ClearDeleted += D.ClearDeleted;
  A.FilesUnsynced += D.FilesUnsynced;
  A.BytesUnsynced += D.BytesUnsynced;
  return A;
}
