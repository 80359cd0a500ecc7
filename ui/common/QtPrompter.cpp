/*
 * Puts the program's questions to the user as Qt dialogs, whichever thread asks. Each method runs
 * its dialog through RunOnGuiThread, and if that returns false it passes the same arguments to
 * headless_ and returns that answer. The lambdas capture locals and the caller's output parameters
 * by reference and Result is read right after the call, so the methods depend on RunOnGuiThread
 * returning only when the lambda is done.
 */
#include "ui/common/QtPrompter.h"

#include "ui/common/EditHistListDlg.h"
#include "ui/common/GuiSession.h"
#include "ui/common/InputStringDlg.h"
#include "ui/common/InputTextDlg.h"
#include "ui/common/LogonDlg.h"
#include "ui/common/MemoDlg.h"
#include "ui/common/PwdDlg.h"
#include "ui/common/TextEingabeDlg.h"
#include "ui/common/TimeSlotDlg.h"

bool TQtPrompter::CanAsk() const {
  // An empty function is run as a probe: its success means that a dialog could be shown as well.
  return RunOnGuiThread([] {});
}

TModalResult TQtPrompter::InputPassword(TPoint APos, const std::string& Title, const std::string& Prompt,
                                        bool WithSkip, std::string& Password) {
  TModalResult Result = mrCancel;
  const bool Shown = RunOnGuiThread([&] {
    // The dialog is created inside the lambda because Qt widgets may only be made and used on the
    // GUI thread.
    TPasswordDialog Dialog;
    Result = Dialog.Run(APos, Title, Prompt, WithSkip, Password);
  });
  // Shown and Result are kept apart on purpose: a user who cancels gives Shown true with mrCancel,
  // and must not be asked a second time by headless_.
  if (!Shown) return headless_.InputPassword(APos, Title, Prompt, WithSkip, Password);
  return Result;
}

TModalResult TQtPrompter::ShowLogonDialog(const std::string& Titel, const std::string& Hinweis, bool ShowSkip,
                                          std::string& User, std::string& Pwd) {
  TModalResult Result = mrCancel;
  const bool Shown = RunOnGuiThread([&] { Result = ShowLogonDialogUi(Titel, Hinweis, ShowSkip, User, Pwd); });
  if (!Shown) return headless_.ShowLogonDialog(Titel, Hinweis, ShowSkip, User, Pwd);
  return Result;
}

bool TQtPrompter::InputTextWithHistory(TPoint APos, const std::string& Titel, const std::string& Desc,
                                       bool ShowTable, const std::string& AFontName,
                                       std::vector<std::string>* HistList, bool Sorted, std::string& AText) {
  bool Result = false;
  const bool Shown = RunOnGuiThread(
      [&] { Result = InputTextWithHistoryUi(APos, Titel, Desc, ShowTable, AFontName, HistList, Sorted, AText); });
  // HistList and AText go on to headless_ as the caller gave them, since the lambda did not run in
  // this case.
  if (!Shown) return headless_.InputTextWithHistory(APos, Titel, Desc, ShowTable, AFontName, HistList, Sorted, AText);
  return Result;
}

bool TQtPrompter::InputStringSuffixAt(TPoint APos, const std::string& Titel, const std::string& Desc,
                                      const std::string& Suffix, std::string& AText) {
  bool Result = false;
  const bool Shown = RunOnGuiThread([&] { Result = InputStringSuffixAtUi(APos, Titel, Desc, Suffix, AText); });
  if (!Shown) return headless_.InputStringSuffixAt(APos, Titel, Desc, Suffix, AText);
  return Result;
}

bool TQtPrompter::InputTwoTexts(TPoint APos, const std::string& Titel, const std::string& Desc1,
                                const std::string& Desc2, const std::string& SwDesc, std::string& AText,
                                std::string& BText, TSwitchMode& TSw) {
  bool Result = false;
  const bool Shown =
      RunOnGuiThread([&] { Result = InputTwoTextsUi(APos, Titel, Desc1, Desc2, SwDesc, AText, BText, TSw); });
  if (!Shown) return headless_.InputTwoTexts(APos, Titel, Desc1, Desc2, SwDesc, AText, BText, TSw);
  return Result;
}

bool TQtPrompter::EditMemo(TPoint APos, const std::string& Titel, const std::string& Desc, std::string& AText,
                           bool UseCommaText) {
  bool Result = false;
  const bool Shown = RunOnGuiThread([&] { Result = EditMemoUi(APos, Titel, Desc, AText, UseCommaText); });
  if (!Shown) return headless_.EditMemo(APos, Titel, Desc, AText, UseCommaText);
  return Result;
}

bool TQtPrompter::EditListEntries(TPoint APos, const std::string& Titel, const std::string& Desc,
                                  std::vector<std::string>& HList, bool ADelete, bool AEdit, int& AIndex) {
  bool Result = false;
  const bool Shown =
      RunOnGuiThread([&] { Result = EditListEntriesUi(APos, Titel, Desc, HList, ADelete, AEdit, AIndex); });
  if (!Shown) return headless_.EditListEntries(APos, Titel, Desc, HList, ADelete, AEdit, AIndex);
  return Result;
}

bool TQtPrompter::SelectTimeSlot(TTimePeriod& TimeSlot) {
  bool Result = false;
  // The leading :: picks the free function; without it the name would mean this method, which
  // would call itself.
  const bool Shown = RunOnGuiThread([&] { Result = ::SelectTimeSlot(TimeSlot); });
  if (!Shown) return headless_.SelectTimeSlot(TimeSlot);
  return Result;
}
