// The end state of a backup run and the events that make it.
#include "tasks/backup/run/RunOutcome.h"

// Records how a run ends and hands the outcome to the caller's result; the conditional events
// change the status only while it is bsOK, so an earlier ending survives them.
void TRunOutcome::BeginPasses() {
  FFailureText.clear();
  FResultText.clear();
  FSyncError = false;
}

void TRunOutcome::MediumStopped(const std::string& Reason) {
  FStopText = Reason;
  FStatus = bsFull;
  FMediumFailed = true;
}

void TRunOutcome::MediumGone(const std::string& Reason) {
  FMediumFailed = true;
  FStopText = Reason;
  // A run already at bsCanceled stays so, though its stop text and medium flag have just changed.
  if (FStatus == bsOK) FStatus = bsFull;
}

void TRunOutcome::CancelIfGoing(bool All) {
  if (FStatus == bsOK) Cancel(All);
}

void TRunOutcome::ConnectionLostIfGoing() {
  if (FStatus == bsOK) FStatus = bsBroken;
}

void TRunOutcome::Fail(const std::string& Text, const std::string& Result) {
  FFailureText = Text;
  FResultText = Result;
}

// The stop text and medium flag are not copied into Result.
void TRunOutcome::StoreInto(TRunResult& Result) const {
  Result.BuStatus = FStatus;
  Result.StatusResult = FStatusResult;
  Result.ResultText = FResultText;
  Result.FailureText = FFailureText;
  Result.Completed = FCompleted;
  Result.ExternalProgramFailed = FExtProgFailed;
}
