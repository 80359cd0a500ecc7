/*
 * Reports the outcome of a mail delivery and offers to show or delete its log file. One dialog is
 * created on first use and kept for later reports, so Prepare has to renew everything that depends
 * on the report: icon, text, width and log path. ShowLog and DeleteLog work on the path it stored
 * in lfn.
 */
#include "ui/transfer/MailTestDlg.h"

#include <QApplication>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>
#include <algorithm>
#include <unistd.h>

#include "core/ErrorTexts.h"
#include "core/ZvSettings.h"
#include "ui/common/DialogParts.h"
#include "ui/common/FormUtils.h"
#include "ui/common/ShowMemo.h"
#include "ui/common/UiTexts.h"

namespace {

constexpr int kIconSize = 32;

QIcon TypeIcon(const QStyle* Style, TMsgDialogType DlgType) {
  switch (DlgType) {
    case mdtWarning: return Style->standardIcon(QStyle::SP_MessageBoxWarning);
    case mdtError: return Style->standardIcon(QStyle::SP_MessageBoxCritical);
    case mdtInformation: return Style->standardIcon(QStyle::SP_MessageBoxInformation);
    // A null icon tells Prepare to hide the icon label; types not listed here get the question
    // mark.
    case mdtCustom: return QIcon();
    default: return Style->standardIcon(QStyle::SP_MessageBoxQuestion);
  }
}

// The QPointer turns null by itself when the dialog is deleted, so a later report creates a new
// one instead of using a dangling pointer.
QPointer<TMailTestDialog>& Instance() {
  static QPointer<TMailTestDialog> Dialog;
  return Dialog;
}

}  // namespace

TMailTestDialog::TMailTestDialog(QWidget* Parent) : TZvDialog(Parent) {
  setObjectName(QStringLiteral("TMailTestDialog"));
  auto* Main = new QVBoxLayout(this);
  Main->setObjectName(QStringLiteral("layMain"));
  auto* Top = new QHBoxLayout;
  Top->setObjectName(QStringLiteral("layText"));
  Top->setSpacing(ScaleByMonitor(10, this));
  imgIcon = new QLabel(this);
  imgIcon->setObjectName(QStringLiteral("imgIcon"));
  imgIcon->setFixedSize(kIconSize, kIconSize);
  laText = NewTextLabel(this, "laText", true);
  laText->setMinimumWidth(ScaleByMonitor(260, this));
  laText->setTextInteractionFlags(Qt::TextSelectableByMouse);
  Top->addWidget(imgIcon, 0, Qt::AlignTop);
  Top->addWidget(laText, 1);
  Main->addLayout(Top, 1);

  gbLog = new QGroupBox(this);
  gbLog->setObjectName(QStringLiteral("gbLog"));
  auto* LogRow = new QHBoxLayout(gbLog);
  LogRow->setObjectName(QStringLiteral("layLog"));
  btnShow = new QPushButton(gbLog);
  btnShow->setObjectName(QStringLiteral("btnShow"));
  // Neither log button is autoDefault, so Enter stays with OK even after one of them was clicked.
  btnShow->setAutoDefault(false);
  btnDelete = new QPushButton(gbLog);
  btnDelete->setObjectName(QStringLiteral("btnDelete"));
  btnDelete->setAutoDefault(false);
  LogRow->addWidget(btnShow);
  LogRow->addWidget(btnDelete);
  LogRow->addStretch(1);
  Main->addWidget(gbLog);

  btnOK = NewDialogButton(this, "btnOK", true, mrOk);
  Main->addLayout(NewButtonRow("layButtons", {}, {btnOK}));
  // With OK as the only button, cancelling the dialog gives the same result as pressing it.
  SetCancelResult(mrOk);

  connect(btnShow, &QPushButton::clicked, this, &TMailTestDialog::ShowLog);
  connect(btnDelete, &QPushButton::clicked, this, &TMailTestDialog::DeleteLog);
  setTabOrder(btnShow, btnDelete);
  setTabOrder(btnDelete, btnOK);
  SetTexts();
}

TMailTestDialog::~TMailTestDialog() = default;

void TMailTestDialog::SetTexts() {
  setWindowTitle(ZvTr("Mail delivery status"));
  gbLog->setTitle(ZvTr("SMTP communication log"));
  btnShow->setText(ZvTr("&Show"));
  btnDelete->setText(ZvTr("&Delete"));
  btnOK->setText(ZvTr("OK"));
}

void TMailTestDialog::Retranslate() { SetTexts(); }

void TMailTestDialog::Prepare(const std::string& ACaption, const std::string& ALogFile, TMsgDialogType DlgType) {
  const QIcon Icon = TypeIcon(style(), DlgType);
  imgIcon->setVisible(!Icon.isNull());
  if (!Icon.isNull()) imgIcon->setPixmap(Icon.pixmap(kIconSize, kIconSize));
  laText->setText(ToQ(ACaption));
  // The text sets the width (a tenth more than its longest line), up to a
  // width that still reads well; longer lines wrap.
  const int Wanted = MaxLineWidth(laText->text(), laText->fontMetrics()) * 11 / 10;
  laText->setMinimumWidth(std::clamp(Wanted, ScaleByMonitor(260, this), ScaleByMonitor(600, this)));
  lfn = ALogFile;
  // The new text and minimum width must be in place before this, as the window, possibly still
  // sized for an earlier report, is fitted to them.
  adjustSize();
  btnOK->setFocus();
}

bool TMailTestDialog::Execute(const std::string& ACaption, const std::string& ALogFile, TMsgDialogType DlgType) {
  Prepare(ACaption, ALogFile, DlgType);
  // The result is ignored because there is nothing to choose; the return value is true however the
  // dialog was closed.
  TZvDialog::Execute();
  return true;
}

void TMailTestDialog::ShowLog() {
  ShowTextFileAt(FromQ(windowTitle()), lfn, ToTPoint(CornerPos(btnShow, TCorner::BottomLeft)), stModal, {},
                 ZvSettings.PrinterSettings, true, 0);
}

void TMailTestDialog::DeleteLog() {
  // Without a log, or once it has been deleted, the button does nothing. lfn is kept after a
  // deletion, so a second click ends here.
  if (lfn.empty() || ::access(lfn.c_str(), F_OK) != 0) return;
  if (!ConfirmDialogAt(ToTPoint(CornerPos(btnDelete, TCorner::BottomRight)),
                       SafeFormat(_("Delete log file \"%s\"?"), {lfn}), mbYes, dmActiveForm))
    return;
  // The file can also vanish or be protected after the check above, so the result of unlink is
  // what decides about the error message.
  if (::unlink(lfn.c_str()) != 0) ErrorDialog(SafeFormat(_("Cannot delete \"%s\""), {lfn}));
}

void ShowMailTestResult(const std::string& ACaption, const std::string& ALogFile, TMsgDialogType DlgType) {
  // A reference, so that the assignment below stores the new dialog in the shared pointer and not
  // in a copy.
  QPointer<TMailTestDialog>& Dialog = Instance();
  if (!Dialog) {
    Dialog = new TMailTestDialog;
    // Kept for later calls; goes with the application.
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, Dialog.data(), &QObject::deleteLater);
  }
  Dialog->Execute(ACaption, ALogFile, DlgType);
}

// Null until the first report has been shown, and again once the dialog has been deleted.
TMailTestDialog* MailTestDialogInstance() { return Instance().data(); }
