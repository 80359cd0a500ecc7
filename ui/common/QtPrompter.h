#pragma once
// The windowed prompts for logic: each prompt opens its dialog on the GUI
// thread, whichever thread asks, and the asking thread waits for the
// answer. Without a display every prompt answers as the headless prompter
// does (Cancel, never blocking).
#include <string>
#include <vector>

#include "core/Prompts.h"

class TQtPrompter : public IPromptHandler {
public:
  TModalResult InputPassword(TPoint APos, const std::string& Title, const std::string& Prompt, bool WithSkip,
                             std::string& Password) override;
  TModalResult ShowLogonDialog(const std::string& Titel, const std::string& Hinweis, bool ShowSkip,
                               std::string& User, std::string& Pwd) override;
  bool InputTextWithHistory(TPoint APos, const std::string& Titel, const std::string& Desc, bool ShowTable,
                            const std::string& AFontName, std::vector<std::string>* HistList, bool Sorted,
                            std::string& AText) override;
  bool InputStringSuffixAt(TPoint APos, const std::string& Titel, const std::string& Desc,
                           const std::string& Suffix, std::string& AText) override;
  bool InputTwoTexts(TPoint APos, const std::string& Titel, const std::string& Desc1, const std::string& Desc2,
                     const std::string& SwDesc, std::string& AText, std::string& BText, TSwitchMode& TSw) override;
  bool EditMemo(TPoint APos, const std::string& Titel, const std::string& Desc, std::string& AText,
                bool UseCommaText) override;
  bool EditListEntries(TPoint APos, const std::string& Titel, const std::string& Desc,
                       std::vector<std::string>& HList, bool ADelete, bool AEdit, int& AIndex) override;
  bool SelectTimeSlot(TTimePeriod& TimeSlot) override;
  // A window can be had (the application is made for it when needed): a
  // display that does not answer leaves nobody to ask.
  bool CanAsk() const override;

private:
  THeadlessPrompter headless_;
};
