#pragma once
// The prompter of a run without a display that was started from a
// terminal: passwords and logons are asked there (never echoed), a new
// encryption password twice; every other prompt is answered as by the
// headless prompter.
#include <string>
#include <utility>

#include "core/Prompts.h"
#include "platform/Terminal.h"

class TTerminalPrompter : public THeadlessPrompter {
public:
  // CancelFd: a descriptor that becomes readable when a stop signal came
  // (-1: none); a question waiting for its answer then ends as cancelled.
  explicit TTerminalPrompter(int CancelFd = -1, THeadlessSink Sink = nullptr)
      : THeadlessPrompter(std::move(Sink)), cancelFd_(CancelFd) {}
  TModalResult InputPassword(TPoint APos, const std::string& Title, const std::string& Prompt,
                             bool WithSkip, std::string& Password) override;
  TModalResult InputNewPassword(const std::string& Title, const std::string& Prompt,
                                std::string& Password) override;
  TModalResult ShowLogonDialog(const std::string& Titel, const std::string& Hinweis,
                               bool ShowSkip, std::string& User, std::string& Pwd) override;
  bool ConfirmStorePassword(const std::string& TaskFile) override;
  bool CanAsk() const override { return true; }

private:
  bool ReadLine(const std::string& Prompt, bool Echo, std::string& Line) const {
    return ReadTerminalLine(Prompt, Echo, Line, cancelFd_);
  }
  int cancelFd_;
};

// A run without a display asks on the terminal when standard input is one
// and the run is not quiet; otherwise nobody can answer.
bool AskOnTerminal(bool QuietRun);
