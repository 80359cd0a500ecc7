#pragma once
// The one message box of the program and its shortcuts. Logic shows every
// message and question through the handler installed here; the windowed box
// installs itself when the user interface starts. Until then (and in runs
// without a display) a headless box answers: it never blocks, writes the
// message to its sink and gives the answer of the box's cancel button.
#include <functional>
#include <memory>
#include <string>

struct TPoint {
  int X = 0;
  int Y = 0;
};

// Screen points with a meaning of their own: centred on the main window (the
// default of every dialog) and centred on the screen.
inline constexpr TPoint kDefaultDialogPos{-1, -1};
inline constexpr TPoint kScreenCentrePos{-1, 0};

enum TMsgDialogType {
  mdtInformation,
  mdtWarning,
  mdtError,
  mdtConfirm,
  mdtConfirmError,
  mdtConfirmRetry,
  mdtConfirmCancel,
  mdtConfirmYesNo,
  mdtCustom
};

enum TMsgDlgBtn {
  mbYes,
  mbNo,
  mbOK,
  mbCancel,
  mbAbort,
  mbRetry,
  mbIgnore,
  mbAll,
  mbNoToAll,
  mbYesToAll,
  mbHelp,
  mbClose
};

enum TDefaultMonitor { dmDesktop, dmPrimary, dmMainForm, dmActiveForm };

using TModalResult = int;
inline constexpr TModalResult mrNone = 0;
inline constexpr TModalResult mrOk = 1;
inline constexpr TModalResult mrCancel = 2;
inline constexpr TModalResult mrAbort = 3;
inline constexpr TModalResult mrRetry = 4;
inline constexpr TModalResult mrIgnore = 5;
inline constexpr TModalResult mrYes = 6;
inline constexpr TModalResult mrNo = 7;

// Splits "caption|message" at the first "|". Without "|" the caption is empty
// and the whole text is the message.
void SplitMessageCaption(const std::string& Text, std::string& Caption, std::string& Message);

// The translated window caption of a message type ("Information", "Warning",
// "Error", "Confirm"); empty for mdtCustom.
std::string MsgDialogTypeCaption(TMsgDialogType DlgType);

// The result of the box's cancel button (Escape, closing the window, the
// auto-close timer): mrNo for mdtConfirm, mrCancel for every other type.
TModalResult MsgDialogCancelResult(TMsgDialogType DlgType);

// Shows one message. AHint may carry its caption ("caption|message"); Delay
// is the auto-close time in seconds (0: none). APos may be moved by the box.
class IMessageBoxHandler {
public:
  virtual ~IMessageBoxHandler() = default;
  virtual TModalResult Execute(TPoint& APos, const std::string& AHint, int Delay,
                               TMsgDialogType DlgType, TMsgDlgBtn DefaultButton,
                               TDefaultMonitor AMonitor) = 0;
};

// Receives what a headless box or prompt would have shown, one message at a
// time (it may contain line breaks).
using THeadlessSink = std::function<void(const std::string& Text)>;

// Writes every message to its sink ("caption: message", and for a question
// the answer it gave) and returns MsgDialogCancelResult. Safe to call from
// any thread.
class THeadlessMessageBox : public IMessageBoxHandler {
public:
  // Without a sink the messages go to standard error.
  explicit THeadlessMessageBox(THeadlessSink Sink = nullptr);
  TModalResult Execute(TPoint& APos, const std::string& AHint, int Delay, TMsgDialogType DlgType,
                       TMsgDlgBtn DefaultButton, TDefaultMonitor AMonitor) override;

private:
  THeadlessSink sink_;
};

// Installs the program-wide box; nullptr restores the headless box that
// writes to standard error.
void SetMessageBoxHandler(std::shared_ptr<IMessageBoxHandler> Handler);
std::shared_ptr<IMessageBoxHandler> GetMessageBoxHandler();

// Runs the installed box. An empty text shows nothing and gives mrNone.
TModalResult ExecuteMessageDialog(TPoint& APos, const std::string& AHint, int Delay,
                                  TMsgDialogType DlgType, TMsgDlgBtn DefaultButton,
                                  TDefaultMonitor AMonitor);

// Shortcuts. Texts may carry their caption before a "|".
// mdtCustom closes itself after a time that grows with the message.
TModalResult MessageDialog(const std::string& Text, TMsgDialogType DlgType);
TModalResult ErrorDialog(const std::string& Text, int Seconds = 0);
TModalResult ErrorDialogAt(TPoint APos, const std::string& Text, TDefaultMonitor AMonitor);
TModalResult InfoDialog(const std::string& Text, int Seconds = 0);
TModalResult InfoDialogAt(TPoint APos, const std::string& Text, TDefaultMonitor AMonitor);
// true on Yes.
bool ConfirmDialog(const std::string& Text);
bool ConfirmDialogAt(TPoint APos, const std::string& Text, TMsgDlgBtn DefaultButton,
                     TDefaultMonitor AMonitor);
// true when the user cancelled (Cancel, Escape or closing the box).
bool ConfirmCancelDialog(const std::string& Text);
// true on the "Yes" button (mrOk) of an error question.
bool ConfirmErrorDialogAt(TPoint APos, const std::string& Text, TMsgDlgBtn DefaultButton,
                          TDefaultMonitor AMonitor);
// true on Retry.
bool ConfirmRetryDialog(const std::string& Text);
bool ConfirmRetryDialogAt(TPoint APos, const std::string& Text, TMsgDlgBtn DefaultButton,
                          TDefaultMonitor AMonitor);
// mrYes, mrNo or mrCancel.
TModalResult YesNoCancelDialogAt(TPoint APos, const std::string& Text, TMsgDlgBtn DefaultButton,
                                 TDefaultMonitor AMonitor);
