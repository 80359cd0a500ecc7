#pragma once
// What a backup run tells and asks while it goes on: its messages and
// questions through the host, its lines for the log and the report mail,
// the stop of its progress and its exit code.
//
// The report owns the mail's lines and the stop flag. The log, the host and
// the result belong to the run, which outlives every stage; the report only
// speaks through them. A stage of the run tells and asks through a
// TRunReport&, never through the run:
// - the mail collects only after InitMail switched it on, each line as the
//   log writes it (one line per event, valid UTF-8 whatever a name holds);
// - the run is stopped once its progress was stopped (a lost connection)
//   or the user cancelled: from then on no stage starts anything new;
// - an exit code is set for the run and folded into the program's at once,
//   so a later run of the same program cannot lose it;
// - the run's outcome (RunOutcome.h) is kept here, where every stage
//   already tells what happened.
#include <string>
#include <vector>

#include "core/MessageBox.h"
#include "core/ZvSettings.h"
#include "tasks/backup/run/RunOutcome.h"
#include "tasks/backup/run/end/RunResult.h"
#include "transfer/MailData.h"

class IRunHost;
class TTaskLog;

// What a report mail takes from the task: its mail settings, its file (the
// "%taskname%" of the subject) and how the run may show itself.
struct TReportMailTask {
  const TMailData& Data;
  const std::string& TaskPath;
  TInteraction Interaction = iaQuiet;
};

class TRunReport {
public:
  TRunReport(IRunHost& Host, TTaskLog& Log, TRunResult& Result);
  TRunReport(const TRunReport&) = delete;
  TRunReport& operator=(const TRunReport&) = delete;

  // Messages and questions through the host.
  TModalResult ErrorBox(const std::string& Text, int Seconds = 0);
  TModalResult InfoBox(const std::string& Text, int Seconds = 0);
  bool ConfirmBox(const std::string& Text, TMsgDlgBtn DefaultButton = mbYes);
  // Questions of the progress display: its buttons are locked meanwhile.
  bool ProgressConfirm(const std::string& Text);
  void ProgressShowError(const std::string& Text);

  // The progress display was stopped (by the user's cancel, or by the run
  // itself when a connection was lost).
  bool IsStopped() const;
  void StopProgress() { FStopped = true; }

  // Sets the run's exit code, for the task TaskNr (the automatic slot, 0
  // for none), and folds it into the program's.
  void SetExitCode(int Code, int TaskNr, TExitCodeRule Rule = ecOverwrite);
  int ExitCode() const;

  // How the run ends: its status, texts and completion.
  TRunOutcome& Outcome() { return FOutcome; }
  const TRunOutcome& Outcome() const { return FOutcome; }

  // The run's log, for the lines that go nowhere else.
  TTaskLog& Log() const { return FLog; }
  // A line to the log (line mode Mode) and the same text to the mail.
  void WriteToLogAndMail(int Mode, const std::string& Text);

  // Report mail (ReportMail.cpp): InitMail starts the mail's text, AddToMail
  // adds a line, SendMail sends it when the task's mail mode asks for it
  // after this outcome.
  void InitMail(TMailMode Mode, TDateTime Start, const std::string& Action,
                const std::string& Desc);
  void AddToMail(const std::string& Text);
  const std::vector<std::string>& MailLines() const { return FMailLines; }
  void SendMail(const TReportMailTask& Task, bool Error, const std::string& Status,
                const std::string& Text, const std::string& Subject, TDateTime Start,
                TDateTime End);

private:
  IRunHost& FHost;
  TTaskLog& FLog;
  TRunResult& FResult;
  bool FStopped = false;
  TRunOutcome FOutcome;
  TMailMode FMailMode = mmNone;
  std::vector<std::string> FMailLines;
};
