// The messages, questions, stop and exit code of a backup run; its report
// mail is in ReportMail.cpp.
#include "tasks/backup/run/RunReport.h"

#include "tasks/backup/run/RunHost.h"
#include "tasks/backup/run/TaskLog.h"

// Turns what a run's stages have to say into calls on three objects it only refers to: boxes go to
// the host, lines to the log, exit codes to the result. All three must therefore outlive it.
// Stages poll IsStopped, which joins the report's own stop flag with the host's cancel request.
TRunReport::TRunReport(IRunHost& Host, TTaskLog& Log, TRunResult& Result)
    : FHost(Host), FLog(Log), FResult(Result) {}

TModalResult TRunReport::ErrorBox(const std::string& Text, int Seconds) {
  TPoint Pos = kDefaultDialogPos;
  return FHost.MessageBox().Execute(Pos, Text, Seconds, mdtError, mbClose, dmActiveForm);
}

TModalResult TRunReport::InfoBox(const std::string& Text, int Seconds) {
  TPoint Pos = kDefaultDialogPos;
  return FHost.MessageBox().Execute(Pos, Text, Seconds, mdtInformation, mbOK, dmActiveForm);
}

bool TRunReport::ConfirmBox(const std::string& Text, TMsgDlgBtn DefaultButton) {
  TPoint Pos = kDefaultDialogPos;
  // Only mrYes counts as consent; any other way the box ends is a no.
  return FHost.MessageBox().Execute(Pos, Text, 0, mdtConfirm, DefaultButton, dmActiveForm) ==
         mrYes;
}

bool TRunReport::ProgressConfirm(const std::string& Text) {
  // The lock must stay a named local: it then lasts until the answer is in, and is released on
  // return.
  const TQuestionLock Lock(FHost.Progress());
  return ConfirmBox(Text);
}

void TRunReport::ProgressShowError(const std::string& Text) {
  const TQuestionLock Lock(FHost.Progress());
  ErrorBox(Text);
}

bool TRunReport::IsStopped() const {
  // The host's request is read anew on each call, so a cancel counts without StopProgress having
  // been called.
  return FStopped || FHost.Requests().CancelRequested() != TRunRequests::crNone;
}

void TRunReport::SetExitCode(int Code, int TaskNr, TExitCodeRule Rule) {
  FResult.SetExitCode(Code, TaskNr, Rule);
}

int TRunReport::ExitCode() const { return FResult.ExitCode.Code; }

void TRunReport::WriteToLogAndMail(int Mode, const std::string& Text) {
  FLog.WriteToLog(Mode, Text);
  AddToMail(Text);
}
