#pragma once
// How a backup run ends: its status, why it failed or stopped, its result
// text, whether it completed, and what went wrong on the side (a failed
// synchronisation, a failed external program, a medium that stopped taking
// writes).
//
// The run's report owns it (TRunReport::Outcome()); every stage reads it
// there and tells it what happened through a verb. Only the verbs below
// change the status, so the rules of which event wins live in one file:
// - a medium that failed ends the run as full whatever it was before;
// - a cancel of the watch always wins, a cancel noticed later (the end,
//   the booking after a time-out) only ends a run that was still going;
// - a lost connection noticed by a transfer ends only a going run, one
//   noticed by the destination always.
#include <string>

#include "core/ZvSettings.h"
#include "tasks/backup/run/end/RunResult.h"

class TRunOutcome {
public:
  TBuStatus Status() const { return FStatus; }
  // Nothing has stopped the run yet.
  bool Going() const { return FStatus == bsOK; }
  // Why the run ended early, empty when it did not (the end state shows it).
  const std::string& FailureText() const { return FFailureText; }
  // "OK", "3 errors during backup", ... once the end state is known.
  const std::string& ResultText() const { return FResultText; }
  // Why a run stopped early where its status does not say it.
  const std::string& StopText() const { return FStopText; }
  bool SyncError() const { return FSyncError; }
  bool ExtProgFailed() const { return FExtProgFailed; }
  // The destination stopped taking writes: nothing it holds is confirmed.
  bool MediumFailed() const { return FMediumFailed; }
  // What the end state returned (or was preset to).
  int StatusResult() const { return FStatusResult; }
  // The run reached its end state through every source.
  bool Completed() const { return FCompleted; }

  // The start of a run: nothing has stopped it.
  void Start() { FStatus = bsOK; }
  // The passes begin: no failure, result or synchronisation error yet.
  void BeginPasses();

  // The user would not change a full medium.
  void MediumFull() { FStatus = bsFull; }
  // The destination takes no more writes, Reason telling why.
  void MediumStopped(const std::string& Reason);
  // The destination disk went under the run, Reason telling so; a run still
  // going ends as on a full medium.
  void MediumGone(const std::string& Reason);
  // The watch cancelled the run (this task, or all of them).
  void Cancel(bool All) { FStatus = All ? bsCancelAll : bsCanceled; }
  // A cancel noticed outside the watch: a run still going ends cancelled.
  void CancelIfGoing(bool All);
  // The FTP connection is gone: the destination ends the run, a transfer
  // only a run still going.
  void ConnectionLost() { FStatus = bsBroken; }
  void ConnectionLostIfGoing();

  // The run cannot go on: Text is its end state's line; Result, where one
  // is given, the result until the end makes its own.
  void Fail(const std::string& Text) { FFailureText = Text; }
  void Fail(const std::string& Text, const std::string& Result);
  void SyncFailed() { FSyncError = true; }
  void ExternalProgramFailed() { FExtProgFailed = true; }

  // The end state: its result text, what the display returned, and a run
  // that went through every source.
  void SetResult(const std::string& Text) { FResultText = Text; }
  void AddToResult(const std::string& Text) { FResultText += Text; }
  void SetStatusResult(int Result) { FStatusResult = Result; }
  void Complete() { FCompleted = true; }

  // What the caller reads of the outcome, into its result.
  void StoreInto(TRunResult& Result) const;

private:
  TBuStatus FStatus = bsOK;
  std::string FFailureText;
  std::string FResultText;
  std::string FStopText;
  bool FSyncError = false;
  bool FExtProgFailed = false;
  bool FMediumFailed = false;
  int FStatusResult = kProgressNone;
  bool FCompleted = false;
};
