#pragma once
// The small prompts that logic asks through: passwords, the logon of a
// network connection, text, line, memo and list input. The windowed dialogs
// install themselves with SetPromptHandler when the user interface starts;
// until then a headless prompter answers every prompt with Cancel without
// blocking and writes the question to its sink. Every prompt leaves its var
// arguments unchanged unless it returns OK.
#include <memory>
#include <string>
#include <vector>

#include "core/MessageBox.h"
#include "core/TimePeriod.h"

// The switch below the fields of the two-field input.
enum TSwitchMode { tsNotVis, tsOff, tsOn };

class IPromptHandler {
public:
  virtual ~IPromptHandler() = default;
  // mrOk (Password set), mrYes for Skip (only offered WithSkip), mrCancel.
  virtual TModalResult InputPassword(TPoint APos, const std::string& Title,
                                     const std::string& Prompt, bool WithSkip,
                                     std::string& Password) = 0;
  // mrOk (User and Pwd set), mrIgnore for Skip (only offered ShowSkip), mrCancel.
  virtual TModalResult ShowLogonDialog(const std::string& Titel, const std::string& Hinweis,
                                       bool ShowSkip, std::string& User, std::string& Pwd) = 0;
  // One text with a history; on OK AText is the text and a given HistList
  // takes the history with the text at its head.
  virtual bool InputTextWithHistory(TPoint APos, const std::string& Titel,
                                    const std::string& Desc, bool ShowTable,
                                    const std::string& AFontName,
                                    std::vector<std::string>* HistList, bool Sorted,
                                    std::string& AText) = 0;
  // One line with a text to the right of the field.
  virtual bool InputStringSuffixAt(TPoint APos, const std::string& Titel,
                                   const std::string& Desc, const std::string& Suffix,
                                   std::string& AText) = 0;
  // One or two fields (two when Desc2 is not empty) and an optional switch.
  virtual bool InputTwoTexts(TPoint APos, const std::string& Titel, const std::string& Desc1,
                             const std::string& Desc2, const std::string& SwDesc,
                             std::string& AText, std::string& BText, TSwitchMode& TSw) = 0;
  // Several lines: AText as comma text (UseCommaText) or as plain text.
  virtual bool EditMemo(TPoint APos, const std::string& Titel, const std::string& Desc,
                        std::string& AText, bool UseCommaText) = 0;
  // Removes, edits and reorders the entries of HList.
  virtual bool EditListEntries(TPoint APos, const std::string& Titel, const std::string& Desc,
                               std::vector<std::string>& HList, bool ADelete, bool AEdit,
                               int& AIndex) = 0;
  // The time slot of a run, asked before it starts: true with TimeSlot
  // changed on OK; false on Cancel, when only its mode becomes tmOff.
  virtual bool SelectTimeSlot(TTimePeriod& TimeSlot) = 0;
  // A password a run is about to encrypt with. A window asks as for any
  // password; a terminal, where nobody sees a typing error, asks twice.
  virtual TModalResult InputNewPassword(const std::string& Title, const std::string& Prompt,
                                        std::string& Password) {
    return InputPassword(kDefaultDialogPos, Title, Prompt, false, Password);
  }
  // Whether the password just entered should be stored in TaskFile (as the
  // editor stores it) for the runs that nobody answers. Only a terminal
  // asks: on a desktop the editor stores passwords.
  virtual bool ConfirmStorePassword(const std::string& TaskFile) {
    (void)TaskFile;
    return false;
  }
  // Whether a person can see the prompts and answer them; false for a
  // prompter that answers Cancel by itself, so a caller can tell "nobody
  // could be asked" from "the user declined".
  virtual bool CanAsk() const { return true; }
};

// Answers every prompt with Cancel (false) and writes "title: prompt" with
// the answer to its sink. Passwords and entered texts are never written.
class THeadlessPrompter : public IPromptHandler {
public:
  // Without a sink the questions go to standard error.
  explicit THeadlessPrompter(THeadlessSink Sink = nullptr);
  TModalResult InputPassword(TPoint APos, const std::string& Title, const std::string& Prompt,
                             bool WithSkip, std::string& Password) override;
  TModalResult ShowLogonDialog(const std::string& Titel, const std::string& Hinweis,
                               bool ShowSkip, std::string& User, std::string& Pwd) override;
  bool InputTextWithHistory(TPoint APos, const std::string& Titel, const std::string& Desc,
                            bool ShowTable, const std::string& AFontName,
                            std::vector<std::string>* HistList, bool Sorted,
                            std::string& AText) override;
  bool InputStringSuffixAt(TPoint APos, const std::string& Titel, const std::string& Desc,
                           const std::string& Suffix, std::string& AText) override;
  bool InputTwoTexts(TPoint APos, const std::string& Titel, const std::string& Desc1,
                     const std::string& Desc2, const std::string& SwDesc, std::string& AText,
                     std::string& BText, TSwitchMode& TSw) override;
  bool EditMemo(TPoint APos, const std::string& Titel, const std::string& Desc,
                std::string& AText, bool UseCommaText) override;
  bool EditListEntries(TPoint APos, const std::string& Titel, const std::string& Desc,
                       std::vector<std::string>& HList, bool ADelete, bool AEdit,
                       int& AIndex) override;
  bool SelectTimeSlot(TTimePeriod& TimeSlot) override;
  bool CanAsk() const override { return false; }

private:
  void Tell(const std::string& Title, const std::string& Prompt);
  THeadlessSink sink_;
};

// Installs the program-wide prompter; nullptr restores the headless one that
// writes to standard error.
void SetPromptHandler(std::shared_ptr<IPromptHandler> Handler);
std::shared_ptr<IPromptHandler> GetPromptHandler();

// Passwords. Results: mrOk 1, mrYes 6 (Skip), mrCancel 2. Texts are UTF-8,
// so the "Ansi" forms hand over the same bytes as the others.
TModalResult InputPassword(TPoint APos, const std::string& Title, const std::string& Prompt,
                           bool WithSkip, std::string& Password);
TModalResult InputPasswordAnsiExt(TPoint APos, const std::string& Title,
                                  const std::string& Prompt, bool WithSkip,
                                  std::string& Password);
TModalResult InputPasswordAnsiAt(TPoint APos, const std::string& Title, const std::string& Prompt,
                                 bool WithSkip, std::string& Password);
TModalResult InputPasswordAnsi(const std::string& Title, const std::string& Prompt, bool WithSkip,
                               std::string& Password);
// true on OK; no Skip button.
bool QueryPassword(TPoint APos, const std::string& Title, const std::string& Prompt,
                   std::string& Password);
bool QueryPasswordAnsi(TPoint APos, const std::string& Title, const std::string& Prompt,
                       std::string& Password);

// User name and password of a network connection: mrOk, mrIgnore (Skip) or mrCancel.
TModalResult ShowLogonDialog(const std::string& Titel, const std::string& Hinweis, bool ShowSkip,
                             std::string& User, std::string& Pwd);

// Text input. All return true on OK.
bool InputTextWithHistory(TPoint APos, const std::string& Titel, const std::string& Desc,
                          bool ShowTable, const std::string& AFontName,
                          std::vector<std::string>* HistList, bool Sorted, std::string& AText);
bool InputText(TPoint APos, const std::string& Titel, const std::string& Desc, bool ShowTable,
               std::string& AText);
bool InputStringSuffixAt(TPoint APos, const std::string& Titel, const std::string& Desc,
                         const std::string& Suffix, std::string& AText);
bool InputStringAt(TPoint APos, const std::string& Titel, const std::string& Desc,
                   std::string& AText);
bool InputTextLine(TPoint APos, const std::string& Titel, const std::string& Desc1,
                   std::string& AText);
bool EditMemoList(TPoint APos, const std::string& Titel, const std::string& Desc,
                  std::string& AText);
bool EditMemoText(TPoint APos, const std::string& Titel, const std::string& Desc,
                  std::string& AText);
bool EditListEntries(TPoint APos, const std::string& Titel, const std::string& Desc,
                     std::vector<std::string>& HList, bool ADelete, bool AEdit, int& AIndex);
// Entries can be removed and moved, not changed; nothing is preselected.
bool EditHistoryList(TPoint APos, const std::string& Titel, const std::string& Desc,
                     std::vector<std::string>& HList);
