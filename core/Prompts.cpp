/*
 * Sends the prompts of the program's logic to one process-wide handler and hands the answers back.
 * The shorthand functions fill in defaults and end in a few wrappers; those give the handler
 * working copies and move them into the caller's variables only on OK. GetPromptHandler supplies
 * the handler and creates a THeadlessPrompter when none is installed. The handler pointer is the
 * only shared state, and its mutex is not held while a prompt runs.
 */
#include "core/Prompts.h"

#include <cstdio>
#include <mutex>
#include <utility>

#include "core/Translate.h"

namespace {

// Guards only the pointer below, not the calls made through it: two threads can be inside the same
// handler at once.
std::mutex gHandlerMutex;
std::shared_ptr<IPromptHandler> gHandler;

// The newline is joined on first so that the whole line goes out in one fwrite and lines of
// several threads do not mix.
void WriteToStdErr(const std::string& Text) {
  std::string line = Text + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
}

// Line feeds stay, so a prompt of several lines keeps its breaks: "a\r\nb" becomes "a\nb".
std::string WithoutCarriageReturns(const std::string& Text) {
  std::string out;
  out.reserve(Text.size());
  for (char c : Text)
    if (c != '\r') out += c;
  return out;
}

}  // namespace

// An empty Sink is replaced here, which lets Tell call sink_ without a test.
THeadlessPrompter::THeadlessPrompter(THeadlessSink Sink)
    : sink_(Sink ? std::move(Sink) : THeadlessSink(WriteToStdErr)) {}

// Title "Logon" and prompt "Name" give "Logon: Name -> " and the translated Cancel; if either is
// empty the colon is left out.
void THeadlessPrompter::Tell(const std::string& Title, const std::string& Prompt) {
  std::string text = Title;
  if (!Title.empty() && !Prompt.empty()) text += ": ";
  text += Prompt;
  text += " -> ";
  text += DomainText("dialogs", "Cancel");
  sink_(WithoutCarriageReturns(text));
}

TModalResult THeadlessPrompter::InputPassword(TPoint, const std::string& Title,
                                              const std::string& Prompt, bool, std::string&) {
  Tell(Title, Prompt);
  return mrCancel;
}

// Cancel is the answer even when ShowSkip is set, so a caller does not take an unattended run for
// a user who chose Skip.
TModalResult THeadlessPrompter::ShowLogonDialog(const std::string& Titel,
                                                const std::string& Hinweis, bool, std::string&,
                                                std::string&) {
  Tell(Titel, Hinweis);
  return mrCancel;
}

bool THeadlessPrompter::InputTextWithHistory(TPoint, const std::string& Titel,
                                             const std::string& Desc, bool, const std::string&,
                                             std::vector<std::string>*, bool, std::string&) {
  Tell(Titel, Desc);
  return false;
}

bool THeadlessPrompter::InputStringSuffixAt(TPoint, const std::string& Titel,
                                            const std::string& Desc, const std::string&,
                                            std::string&) {
  Tell(Titel, Desc);
  return false;
}

bool THeadlessPrompter::InputTwoTexts(TPoint, const std::string& Titel, const std::string& Desc1,
                                      const std::string&, const std::string&, std::string&,
                                      std::string&, TSwitchMode&) {
  Tell(Titel, Desc1);
  return false;
}

bool THeadlessPrompter::EditMemo(TPoint, const std::string& Titel, const std::string& Desc,
                                 std::string&, bool) {
  Tell(Titel, Desc);
  return false;
}

bool THeadlessPrompter::EditListEntries(TPoint, const std::string& Titel,
                                        const std::string& Desc, std::vector<std::string>&, bool,
                                        bool, int&) {
  Tell(Titel, Desc);
  return false;
}

bool THeadlessPrompter::SelectTimeSlot(TTimePeriod& TimeSlot) {
  Tell(_("Select time slot for backup"), "");
  TimeSlot.Mode = tmOff;
  return false;
}

// A prompt already running keeps the old handler alive through its own shared_ptr. When no one
// else holds it, the old handler is destroyed here under the lock, so its destructor must not call
// SetPromptHandler or GetPromptHandler.
void SetPromptHandler(std::shared_ptr<IPromptHandler> Handler) {
  std::lock_guard<std::mutex> lock(gHandlerMutex);
  gHandler = std::move(Handler);
}

// Returns an owning copy, so the handler outlives the call made on it even if another one is
// installed meanwhile. The test runs on each call, so the headless prompter also comes back after
// SetPromptHandler(nullptr).
std::shared_ptr<IPromptHandler> GetPromptHandler() {
  std::lock_guard<std::mutex> lock(gHandlerMutex);
  if (!gHandler) gHandler = std::make_shared<THeadlessPrompter>();
  return gHandler;
}

TModalResult InputPassword(TPoint APos, const std::string& Title, const std::string& Prompt,
                           bool WithSkip, std::string& Password) {
  // The handler works on a copy, so nothing but OK can change the caller's password.
  std::string entered;
  // The handler gets an empty text, not the password the caller already holds.
  TModalResult result = GetPromptHandler()->InputPassword(APos, Title, Prompt, WithSkip, entered);
  if (result == mrOk) Password = std::move(entered);
  return result;
}

TModalResult InputPasswordAnsiExt(TPoint APos, const std::string& Title,
                                  const std::string& Prompt, bool WithSkip,
                                  std::string& Password) {
  return InputPassword(APos, Title, Prompt, WithSkip, Password);
}

TModalResult InputPasswordAnsiAt(TPoint APos, const std::string& Title, const std::string& Prompt,
                                 bool WithSkip, std::string& Password) {
  return InputPassword(APos, Title, Prompt, WithSkip, Password);
}

TModalResult InputPasswordAnsi(const std::string& Title, const std::string& Prompt, bool WithSkip,
                               std::string& Password) {
  return InputPassword(kDefaultDialogPos, Title, Prompt, WithSkip, Password);
}

// Skip is not offered, and a result other than mrOk counts as false.
bool QueryPassword(TPoint APos, const std::string& Title, const std::string& Prompt,
                   std::string& Password) {
  return InputPassword(APos, Title, Prompt, false, Password) == mrOk;
}

bool QueryPasswordAnsi(TPoint APos, const std::string& Title, const std::string& Prompt,
                       std::string& Password) {
  return QueryPassword(APos, Title, Prompt, Password);
}

TModalResult ShowLogonDialog(const std::string& Titel, const std::string& Hinweis, bool ShowSkip,
                             std::string& User, std::string& Pwd) {
  // The known user name is handed over as a start value while the password starts empty; on Skip
  // both copies are dropped, just as on Cancel.
  std::string user = User, pwd;
  TModalResult result = GetPromptHandler()->ShowLogonDialog(Titel, Hinweis, ShowSkip, user, pwd);
  if (result != mrOk) return result;
  User = std::move(user);
  Pwd = std::move(pwd);
  return result;
}

bool InputTextWithHistory(TPoint APos, const std::string& Titel, const std::string& Desc,
                          bool ShowTable, const std::string& AFontName,
                          std::vector<std::string>* HistList, bool Sorted, std::string& AText) {
  std::string text = AText;
  std::vector<std::string> history;
  // A null HistList is passed on as null, so the handler can tell a prompt without a history from
  // one whose history is empty.
  if (HistList) history = *HistList;
  if (!GetPromptHandler()->InputTextWithHistory(APos, Titel, Desc, ShowTable, AFontName,
                                                HistList ? &history : nullptr, Sorted, text))
    return false;
  AText = std::move(text);
  if (HistList) *HistList = std::move(history);
  return true;
}

bool InputText(TPoint APos, const std::string& Titel, const std::string& Desc, bool ShowTable,
               std::string& AText) {
  return InputTextWithHistory(APos, Titel, Desc, ShowTable, {}, nullptr, false, AText);
}

bool InputStringSuffixAt(TPoint APos, const std::string& Titel, const std::string& Desc,
                         const std::string& Suffix, std::string& AText) {
  std::string text = AText;
  if (!GetPromptHandler()->InputStringSuffixAt(APos, Titel, Desc, Suffix, text)) return false;
  AText = std::move(text);
  return true;
}

bool InputStringAt(TPoint APos, const std::string& Titel, const std::string& Desc,
                   std::string& AText) {
  return InputStringSuffixAt(APos, Titel, Desc, {}, AText);
}

// Borrows the two-field prompt: the empty second description leaves one field, and second and sw
// exist only to fill the signature.
bool InputTextLine(TPoint APos, const std::string& Titel, const std::string& Desc1,
                   std::string& AText) {
  std::string text = AText, second;
  TSwitchMode sw = tsNotVis;
  if (!GetPromptHandler()->InputTwoTexts(APos, Titel, Desc1, {}, {}, text, second, sw))
    return false;
  AText = std::move(text);
  return true;
}

namespace {

bool RunMemo(TPoint APos, const std::string& Titel, const std::string& Desc, std::string& AText,
             bool UseCommaText) {
  std::string text = AText;
  if (!GetPromptHandler()->EditMemo(APos, Titel, Desc, text, UseCommaText)) return false;
  AText = std::move(text);
  return true;
}

}  // namespace

bool EditMemoList(TPoint APos, const std::string& Titel, const std::string& Desc,
                  std::string& AText) {
  return RunMemo(APos, Titel, Desc, AText, true);
}

bool EditMemoText(TPoint APos, const std::string& Titel, const std::string& Desc,
                  std::string& AText) {
  return RunMemo(APos, Titel, Desc, AText, false);
}

// List and index are taken over together or not at all, so AIndex is not left pointing into an
// edited list the caller never received.
bool EditListEntries(TPoint APos, const std::string& Titel, const std::string& Desc,
                     std::vector<std::string>& HList, bool ADelete, bool AEdit, int& AIndex) {
  std::vector<std::string> list = HList;
  int index = AIndex;
  if (!GetPromptHandler()->EditListEntries(APos, Titel, Desc, list, ADelete, AEdit, index))
    return false;
  HList = std::move(list);
  AIndex = index;
  return true;
}

// The index the handler returns is dropped with the local variable.
bool EditHistoryList(TPoint APos, const std::string& Titel, const std::string& Desc,
                     std::vector<std::string>& HList) {
  int index = -1;
  return EditListEntries(APos, Titel, Desc, HList, true, false, index);
}
