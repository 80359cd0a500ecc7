#pragma once
// The frame every dialog of the suite is built on: modal results counted as
// the system counts them (TModalResult), buttons that close the dialog with
// a result, the opening position (a screen point, centred on the main
// window by default, always inside the work area), F11 for the focused
// control's hint, static texts in the tab order while a screen reader runs
// (SetStaticTabStops when shown),
// and new texts when the user changes the language.
#include <QDialog>
#include <memory>
#include <string>

#include "core/MessageBox.h"

class QAbstractButton;
class TFormPlace;

class TZvDialog : public QDialog {
  Q_OBJECT
public:
  // HintKey: F11 shows the focused control's hint (InstallHintKey).
  explicit TZvDialog(QWidget* Parent = nullptr, bool HintKey = true);
  ~TZvDialog() override;

  // Where the dialog opens (SetFormPosition); kDefaultDialogPos unless set.
  void SetPosition(TPoint Pos, bool Above = false);
  // The dialog opens where the user left it: its place and size are kept
  // in Section of the settings file (TFormPlace of ZvUtils.h); the
  // position of SetPosition counts only while none is stored.
  void KeepPlace(const std::string& Section);
  // Shows the dialog modally and gives its modal result.
  TModalResult Execute();

  // A click on Button closes the dialog with Result.
  void SetButtonResult(QAbstractButton* Button, TModalResult Result);
  // The result of Escape and of the window's close button (mrCancel unless
  // set).
  void SetCancelResult(TModalResult Result) { cancelResult_ = Result; }
  TModalResult CancelResult() const { return cancelResult_; }
  void reject() override;
  void done(int Result) override;

protected:
  // Sets every text again in the language now in effect: a Designer form
  // calls its retranslateUi here, a code form sets its texts.
  virtual void Retranslate() {}
  void changeEvent(QEvent* Event) override;
  void showEvent(QShowEvent* Event) override;

private:
  TPoint pos_ = kDefaultDialogPos;
  bool above_ = false;
  TModalResult cancelResult_ = mrCancel;
  std::unique_ptr<TFormPlace> place_;
};
