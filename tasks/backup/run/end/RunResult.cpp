#include "tasks/backup/run/end/RunResult.h"

#include <mutex>

int FoldExitCode(int Current, int Code, TExitCodeRule Rule) {
  if (Rule == ecIfNone && Current != kExitOK) return Current;
  return Code;
}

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

TExitCode& ProgramExitCode() {
  static TExitCode Value;
  return Value;
}

}  // namespace

void SetExitCode(int AExitCode, int ATaskNr, TExitCodeRule Rule) {
  std::lock_guard<std::mutex> Guard(ExitCodeLock());
  ProgramExitCode().Set(AExitCode, ATaskNr, Rule);
}

TExitCode GetExitCode() {
  std::lock_guard<std::mutex> Guard(ExitCodeLock());
  return ProgramExitCode();
}

void ClearExitCode() {
  std::lock_guard<std::mutex> Guard(ExitCodeLock());
  ProgramExitCode() = TExitCode();
}

int SubsequentActionToResult(int Index) {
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
  ExitCode.Set(ACode, ATaskNr, Rule);
  ::SetExitCode(ACode, ATaskNr, Rule);
}
