#pragma once
// The program's one message box: every message, question and error of the
// windowed program is shown through it (core's shortcuts ErrorDialog,
// ConfirmDialog and the others reach it through TQtMessageBox). The text
// may carry its caption ("caption|message"); a message type chooses icon,
// caption and buttons; the box can close itself after a time.
#include <QString>
#include <string>

#include "core/MessageBox.h"
#include "ui/common/ZvDialog.h"

class QLabel;
class QPushButton;
class QTimer;

class TShowMsgDialog : public TZvDialog {
  Q_OBJECT
public:
  explicit TShowMsgDialog(QWidget* Parent = nullptr);

  // Sets the box up for one message without showing it.
  void Prepare(const std::string& AHint, int Delay, TMsgDialogType DlgType, TMsgDlgBtn DefaultButton);
  // Prepare, then shows the box at APos modally; its modal result.
  TModalResult Execute(TPoint& APos, const std::string& AHint, int Delay, TMsgDialogType DlgType,
                       TMsgDlgBtn DefaultButton, TDefaultMonitor AMonitor);

  // The box closes itself, after TimerInterval milliseconds.
  bool RunTimer() const { return FRunTimer; }
  int TimerInterval() const;
  // The message without its caption part.
  const QString& Message() const { return FCaption; }

protected:
  bool eventFilter(QObject* Watched, QEvent* Event) override;
  void showEvent(QShowEvent* Event) override;

private:
  void SetButton(QPushButton* Button, const char* Text, int Glyph, TModalResult Result, bool Default);
  // Key preview: true when the key closed the box.
  bool PreviewKey(int Key);

  QLabel* imgIcon;
  QLabel* stInfo;
  QPushButton* btLeft;
  QPushButton* btCenter;
  QPushButton* btClose;
  QTimer* Timer;
  bool FRunTimer = false;
  TMsgDialogType FDlgType = mdtInformation;
  QString FCaption;
};

// The windowed box for logic: each call creates a box on the GUI thread
// (whichever thread asks), runs it and frees it; a box asked for while
// another is open opens above it. Without a display it answers as the
// headless box does.
class TQtMessageBox : public IMessageBoxHandler {
public:
  TModalResult Execute(TPoint& APos, const std::string& AHint, int Delay, TMsgDialogType DlgType,
                       TMsgDlgBtn DefaultButton, TDefaultMonitor AMonitor) override;

private:
  THeadlessMessageBox headless_;
};
