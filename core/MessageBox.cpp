#include "core/MessageBox.h"

#include <cstdio>
#include <mutex>
#include <utility>

#include "core/Translate.h"

namespace {

const char* const kDialogsDomain = "dialogs";

bool IsQuestion(TMsgDialogType DlgType) {
  switch (DlgType) {
    case mdtConfirm:
    case mdtConfirmError:
    case mdtConfirmRetry:
    case mdtConfirmCancel:
    case mdtConfirmYesNo:
      return true;
    default:
      return false;
  }
}

// Messages are written with "\r\n" line breaks for the windowed box.
std::string UnixLineBreaks(const std::string& Text) {
  std::string out;
  out.reserve(Text.size());
  for (size_t i = 0; i < Text.size(); ++i) {
    if (Text[i] == '\r' && i + 1 < Text.size() && Text[i + 1] == '\n') continue;
    out += Text[i];
  }
  return out;
}

void WriteToStdErr(const std::string& Text) {
  std::string line = Text + "\n";
  // One write per message keeps messages of parallel runs apart.
  std::fwrite(line.data(), 1, line.size(), stderr);
}

std::mutex gHandlerMutex;
std::shared_ptr<IMessageBoxHandler> gHandler;

}  // namespace

void SplitMessageCaption(const std::string& Text, std::string& Caption, std::string& Message) {
  size_t bar = Text.find('|');
  if (bar == std::string::npos) {
    Caption.clear();
    Message = Text;
    return;
  }
  Caption = Text.substr(0, bar);
  Message = Text.substr(bar + 1);
}

std::string MsgDialogTypeCaption(TMsgDialogType DlgType) {
  switch (DlgType) {
    case mdtInformation:
      return DomainText(kDialogsDomain, "Information");
    case mdtWarning:
      return DomainText(kDialogsDomain, "Warning");
    case mdtError:
    case mdtConfirmError:
    case mdtConfirmRetry:
      return DomainText(kDialogsDomain, "Error");
    case mdtConfirm:
    case mdtConfirmCancel:
    case mdtConfirmYesNo:
      return DomainText(kDialogsDomain, "Confirm");
    case mdtCustom:
      break;
  }
  return {};
}

TModalResult MsgDialogCancelResult(TMsgDialogType DlgType) {
  return DlgType == mdtConfirm ? mrNo : mrCancel;
}

THeadlessMessageBox::THeadlessMessageBox(THeadlessSink Sink)
    : sink_(Sink ? std::move(Sink) : THeadlessSink(WriteToStdErr)) {}

TModalResult THeadlessMessageBox::Execute(TPoint& /*APos*/, const std::string& AHint,
                                          int /*Delay*/, TMsgDialogType DlgType,
                                          TMsgDlgBtn /*DefaultButton*/,
                                          TDefaultMonitor /*AMonitor*/) {
  std::string caption, message;
  SplitMessageCaption(AHint, caption, message);
  if (caption.empty()) caption = MsgDialogTypeCaption(DlgType);
  TModalResult result = MsgDialogCancelResult(DlgType);
  std::string text = caption.empty() ? message : caption + ": " + message;
  if (IsQuestion(DlgType)) {
    text += " -> ";
    text += DomainText(kDialogsDomain, result == mrNo ? "No" : "Cancel");
  }
  sink_(UnixLineBreaks(text));
  return result;
}

void SetMessageBoxHandler(std::shared_ptr<IMessageBoxHandler> Handler) {
  std::lock_guard<std::mutex> lock(gHandlerMutex);
  gHandler = std::move(Handler);
}

std::shared_ptr<IMessageBoxHandler> GetMessageBoxHandler() {
  std::lock_guard<std::mutex> lock(gHandlerMutex);
  if (!gHandler) gHandler = std::make_shared<THeadlessMessageBox>();
  return gHandler;
}

TModalResult ExecuteMessageDialog(TPoint& APos, const std::string& AHint, int Delay,
                                  TMsgDialogType DlgType, TMsgDlgBtn DefaultButton,
                                  TDefaultMonitor AMonitor) {
  if (AHint.empty()) return mrNone;
  // Held by value: a handler replaced while its box is open stays alive.
  std::shared_ptr<IMessageBoxHandler> handler = GetMessageBoxHandler();
  return handler->Execute(APos, AHint, Delay, DlgType, DefaultButton, AMonitor);
}

namespace {

TModalResult Show(TPoint APos, const std::string& Text, int Delay, TMsgDialogType DlgType,
                  TMsgDlgBtn DefaultButton, TDefaultMonitor AMonitor) {
  return ExecuteMessageDialog(APos, Text, Delay, DlgType, DefaultButton, AMonitor);
}

}  // namespace

TModalResult MessageDialog(const std::string& Text, TMsgDialogType DlgType) {
  return Show(kDefaultDialogPos, Text, 0, DlgType, mbYes, dmActiveForm);
}

TModalResult ErrorDialog(const std::string& Text, int Seconds) {
  return Show(kDefaultDialogPos, Text, Seconds, mdtError, mbYes, dmActiveForm);
}

TModalResult ErrorDialogAt(TPoint APos, const std::string& Text, TDefaultMonitor AMonitor) {
  return Show(APos, Text, 0, mdtError, mbYes, AMonitor);
}

TModalResult InfoDialog(const std::string& Text, int Seconds) {
  return Show(kDefaultDialogPos, Text, Seconds, mdtInformation, mbYes, dmActiveForm);
}

TModalResult InfoDialogAt(TPoint APos, const std::string& Text, TDefaultMonitor AMonitor) {
  return Show(APos, Text, 0, mdtInformation, mbYes, AMonitor);
}

bool ConfirmDialog(const std::string& Text) {
  return Show(kDefaultDialogPos, Text, 0, mdtConfirm, mbYes, dmActiveForm) == mrYes;
}

bool ConfirmDialogAt(TPoint APos, const std::string& Text, TMsgDlgBtn DefaultButton,
                     TDefaultMonitor AMonitor) {
  return Show(APos, Text, 0, mdtConfirm, DefaultButton, AMonitor) == mrYes;
}

bool ConfirmCancelDialog(const std::string& Text) {
  return Show(kDefaultDialogPos, Text, 0, mdtConfirmCancel, mbYes, dmActiveForm) == mrCancel;
}

bool ConfirmErrorDialogAt(TPoint APos, const std::string& Text, TMsgDlgBtn DefaultButton,
                          TDefaultMonitor AMonitor) {
  return Show(APos, Text, 0, mdtConfirmError, DefaultButton, AMonitor) == mrOk;
}

bool ConfirmRetryDialog(const std::string& Text) {
  return Show(kDefaultDialogPos, Text, 0, mdtConfirmRetry, mbYes, dmActiveForm) == mrRetry;
}

bool ConfirmRetryDialogAt(TPoint APos, const std::string& Text, TMsgDlgBtn DefaultButton,
                          TDefaultMonitor AMonitor) {
  return Show(APos, Text, 0, mdtConfirmRetry, DefaultButton, AMonitor) == mrRetry;
}

TModalResult YesNoCancelDialogAt(TPoint APos, const std::string& Text, TMsgDlgBtn DefaultButton,
                                 TDefaultMonitor AMonitor) {
  return Show(APos, Text, 0, mdtConfirmYesNo, DefaultButton, AMonitor);
}
