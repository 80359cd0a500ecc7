#pragma once
// The host of runs that may show dialogs: questions and messages appear as
// the windowed prompter and message box (on the GUI thread, made when the
// first one is asked), everything else is as in a run without a display.
#include <memory>

#include "tasks/backup/run/RunHost.h"
#include "ui/common/QtPrompter.h"
#include "ui/common/ShowMessageDlg.h"

class TDialogRunHost : public IRunHost {
public:
  TDialogRunHost();
  ~TDialogRunHost() override;
  IProgressSink& Progress() override { return *progress_; }
  TRunRequests& Requests() override { return requests_; }
  IPromptHandler& Prompter() override { return prompter_; }
  IMessageBoxHandler& MessageBox() override { return messageBox_; }
  IRunClock& Clock() override { return clock_; }
  ISystemHooks& System() override { return *system_; }

private:
  std::unique_ptr<IProgressSink> progress_;
  TRunRequests requests_;
  TQtPrompter prompter_;
  TQtMessageBox messageBox_;
  TSystemClock clock_;
  std::unique_ptr<ISystemHooks> system_;
};
