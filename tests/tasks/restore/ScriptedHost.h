#pragma once
// A run host whose password questions are answered from a script, for the
// runs that ask while they work (restore, verify); its confirmation says Yes.
#include <deque>
#include <string>

#include "tasks/backup/RunFixture.h"
#include "tasks/restore/FileConfirm.h"

namespace zvrestore {

using zvrun::TTestProgress;

// Answers the password questions from a script: "skip", or a password.
class TScriptedPrompter : public THeadlessPrompter {
 public:
  TScriptedPrompter() : THeadlessPrompter([](const std::string&) {}) {}
  TModalResult InputPassword(TPoint, const std::string&, const std::string&, bool WithSkip,
                             std::string& Password) override {
    ++Asked;
    if (Answers.empty()) return mrCancel;
    const std::string Answer = Answers.front();
    Answers.pop_front();
    if (Answer == "skip" && WithSkip) return mrYes;
    Password = Answer;
    return mrOk;
  }
  // It answers as a person at a window would.
  bool CanAsk() const override { return true; }
  std::deque<std::string> Answers;
  int Asked = 0;
};

class TScriptedHost : public IRunHost {
 public:
  IProgressSink& Progress() override { return Sink; }
  TRunRequests& Requests() override { return Requests_; }
  IPromptHandler& Prompter() override { return Prompts; }
  IMessageBoxHandler& MessageBox() override { return Box; }
  IRunClock& Clock() override { return Clock_; }
  ISystemHooks& System() override { return Hooks; }
  IFileConfirmer* FileConfirmer() override { return &Confirm; }
  TTestProgress Sink;
  TScriptedPrompter Prompts;
  // The confirmation of an interactive run: Yes unless a test says otherwise.
  TCallbackConfirmer Confirm{[](const TConfirmRequest&, TFileTransferList&) { return true; }};

 private:
  TRunRequests Requests_;
  THeadlessMessageBox Box{[](const std::string&) {}};
  TSystemClock Clock_;
  ISystemHooks Hooks;
};

}  // namespace zvrestore
