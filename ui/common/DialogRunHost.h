#pragma once
// The host of runs that may show windows: questions and messages appear as
// the windowed prompter and message box, and the run's progress as the
// progress window (each on the GUI thread, made when first needed); the
// rest is as in a run without a display.
#include <QPointer>
#include <functional>
#include <memory>
#include <string>

#include "tasks/backup/run/RunHost.h"
#include "tasks/restore/FileConfirm.h"
#include "ui/common/QtPrompter.h"
#include "ui/common/ShowMessageDlg.h"

class TZeigFortschritt;

// The progress of the runs of one host: the progress window from the first
// run that shows itself on, or the progress line of a run without a display
// where no window can be had (and for a run that only prepares its display).
// The window lives on the GUI thread and goes when the application ends.
class TWindowedProgress : public IProgressSink {
public:
  explicit TWindowedProgress(TRunRequests& Requests);
  ~TWindowedProgress() override;

  // The window, once a run has shown it.
  TZeigFortschritt* Window() const;
  // The runs were started by a person: the window takes the focus.
  void SetStartedByHand(bool Value) { byHand_ = Value; }

  void ShowProgress(const std::string& Task, const std::string& Desc, const std::string& Dest,
                    TProgressOptions Options, int SelectedAction, int Wait, bool Swapped) override;
  void SetDestination(const std::string& Dest) override { target_->SetDestination(Dest); }
  void SetPrompt(const std::string& Text) override { target_->SetPrompt(Text); }
  void SetActionHint(const std::string& Hint) override { target_->SetActionHint(Hint); }
  void SetAction(TFileAction Action) override { target_->SetAction(Action); }
  void SetSourceType(TSourceSelection Source) override { target_->SetSourceType(Source); }
  void SetStepStyle(int Style) override { target_->SetStepStyle(Style); }
  void SetStepAmount(int64_t Amount) override { target_->SetStepAmount(Amount); }
  void SetStepProgress(int Percent) override { target_->SetStepProgress(Percent); }
  void SetTotalProgress(int Percent) override { target_->SetTotalProgress(Percent); }
  void SetTotalDone() override { target_->SetTotalDone(); }
  void SetTempTotalProgress(int Percent) override { target_->SetTempTotalProgress(Percent); }
  void UpdateTotalProgress(int Percent) override { target_->UpdateTotalProgress(Percent); }
  void SetTotalAmount(const std::string& Text) override { target_->SetTotalAmount(Text); }
  void SetTotalCounting() override { target_->SetTotalCounting(); }
  void SetElapsedTime(TDateTime Elapsed) override { target_->SetElapsedTime(Elapsed); }
  void SetSpeed(const std::string& Text) override { target_->SetSpeed(Text); }
  void WriteStatus(int Index, const std::string& Text) override { target_->WriteStatus(Index, Text); }
  void UpdatePrompt(TSourceSelection Source, const std::string& Hint, const std::string& Prompt,
                    int64_t FileSize) override {
    target_->UpdatePrompt(Source, Hint, Prompt, FileSize);
  }
  void UpdateView() override { target_->UpdateView(); }
  void SetPauseEnabled(bool Enabled) override { target_->SetPauseEnabled(Enabled); }
  void SetLockStatus(int Status) override { target_->SetLockStatus(Status); }
  int LockStatus() const override { return target_->LockStatus(); }
  void BringToFront() override { target_->BringToFront(); }
  int ShowStatus(TResultStatus Mode, const std::string& Hint, const std::string& Status1,
                 const std::string& Status2, std::uint32_t Color, int Wait) override {
    return target_->ShowStatus(Mode, Hint, Status1, Status2, Color, Wait);
  }
  int Terminate() override { return target_->Terminate(); }
  void Close() override { target_->Close(); }

private:
  TRunRequests& requests_;
  THeadlessProgress headless_;
  QPointer<TZeigFortschritt> window_;
  IProgressSink* target_;
  bool byHand_ = false;
};

class TDialogRunHost : public IRunHost {
public:
  TDialogRunHost();
  ~TDialogRunHost() override;
  TWindowedProgress& Progress() override { return progress_; }
  TRunRequests& Requests() override { return requests_; }
  IPromptHandler& Prompter() override { return prompter_; }
  IMessageBoxHandler& MessageBox() override { return messageBox_; }
  IRunClock& Clock() override { return clock_; }
  ISystemHooks& System() override;
  // The confirmation dialog, once the dialog module installed it.
  IFileConfirmer* FileConfirmer() override { return FileConfirmHandler(); }
  // Fn receives the progress of each running task (its name and percent
  // done), called on the run's thread.
  void OnProgressInfo(std::function<void(const std::string& TaskName, int Percent)> Fn);

private:
  TRunRequests requests_;
  TWindowedProgress progress_;
  TQtPrompter prompter_;
  TQtMessageBox messageBox_;
  TSystemClock clock_;
  class TProgressInfoHooks;
  std::unique_ptr<TProgressInfoHooks> system_;
};
