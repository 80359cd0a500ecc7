/*
 * Shows a text in a window and returns only when that window is done with. ShowTextWindowUi
 * creates the window on the GUI thread for one call, and Execute fills it through Prepare. Execute
 * then either runs the modal dialog or waits in an event loop of its own until the time is up.
 * When no GUI thread took the work, the text goes to InfoDialog.
 */
#include "ui/common/ShowTextDlg.h"

#include <QEventLoop>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "core/MessageBox.h"
#include "ui/common/DialogParts.h"
#include "ui/common/FormUtils.h"
#include "ui/common/GuiSession.h"
#include "ui/common/UiTexts.h"

TfrmShow::TfrmShow(QWidget* Parent) : TZvDialog(Parent, false) {
  setObjectName(QStringLiteral("TfrmShow"));
  QFont Bold = font();
  Bold.setBold(true);
  setFont(Bold);
  memShow = new QPlainTextEdit(this);
  memShow->setObjectName(QStringLiteral("memShow"));
  memShow->setReadOnly(true);
  memShow->setFocusPolicy(Qt::ClickFocus);
  memShow->setLineWrapMode(QPlainTextEdit::NoWrap);
  memShow->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  memShow->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  QFont Fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  Fixed.setPointSize(8);
  // The window's bold font is inherited by its children; setting the weight here explicitly keeps
  // it out of the text view.
  Fixed.setBold(false);
  memShow->setFont(Fixed);
  panButtons = new QWidget(this);
  panButtons->setObjectName(QStringLiteral("panButtons"));
  btnOK = NewDialogButton(this, "btnOK", true, mrOk);
  SetCancelResult(mrOk);

  auto* Buttons = new QHBoxLayout(panButtons);
  Buttons->setObjectName(QStringLiteral("layButtons"));
  Buttons->setContentsMargins(0, 0, 0, 0);
  Buttons->addStretch(1);
  Buttons->addWidget(btnOK);
  Buttons->addStretch(1);
  auto* Main = new QVBoxLayout(this);
  Main->setObjectName(QStringLiteral("layMain"));
  Main->addWidget(memShow, 1);
  Main->addWidget(panButtons);

  resize(ScaleByMonitor(496, this), ScaleByMonitor(283, this));
  SetPosition(kScreenCentrePos);
  setWindowTitle(ZvTr("Show text"));
  Retranslate();
}

void TfrmShow::Retranslate() {
  btnOK->setText(ZvTr("OK"));
  memShow->setAccessibleName(windowTitle());
}

void TfrmShow::Prepare(const std::string& ATitle, const std::string& AText, bool Timed) {
  setWindowTitle(ToQ(ATitle));
  // The accessible name of the view is a copy of the window title, so it has to be set again after
  // each title change.
  Retranslate();
  memShow->setPlainText(ToQ(AText));
  panButtons->setVisible(!Timed);
}

void TfrmShow::Execute(const std::string& ATitle, const std::string& AText, int Delay) {
  if (AText.empty()) return;
  Prepare(ATitle, AText, Delay != 0);
  if (Delay == 0) {
    TZvDialog::Execute();
    return;
  }
  if (Delay < 0) return;
  // The window shows and stays responsive while the caller waits.
  show();
  QEventLoop Wait;
  // Delay is in seconds, the timer in milliseconds: a Delay of 5 waits 5000.
  QTimer::singleShot(Delay * 1000, &Wait, &QEventLoop::quit);
  // A user who closes the window early ends the wait too, so the caller does not sit out the
  // remaining time.
  connect(this, &QDialog::finished, &Wait, &QEventLoop::quit);
  Wait.exec();
  close();
}

void ShowTextWindowUi(const std::string& Title, const std::string& Text, int Delay) {
  if (Text.empty()) return;
  const bool Shown = RunOnGuiThread([&] {
    TfrmShow Window;
    Window.Execute(Title, Text, Delay);
  });
  if (!Shown) InfoDialog(Title + "|" + Text, Delay);
}
