/*
 * Shows the certificate a server presented and turns the user's answer into a bool. The
 * constructor builds the widgets once. Prepare loads one certificate into them, and Execute calls
 * Prepare, centres the window and runs it, so that only the Yes button's mrOk counts as trust.
 * SetTexts holds the translatable texts and also words the lamp's tooltip from the lamp's state,
 * so it has to run again whenever that state changes. TCertDialogQuestion installs a handler that
 * brings the question to the GUI thread and falls back to a message box when that fails.
 */
#include "ui/transfer/ConfirmCertDlg.h"

#include <QApplication>
#include <QClipboard>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QVBoxLayout>

#include "core/FileTimes.h"
#include "core/ZvSettings.h"
#include "ui/common/DialogParts.h"
#include "ui/common/FormUtils.h"
#include "ui/common/GuiSession.h"
#include "ui/common/Indicators.h"
#include "ui/common/UiTexts.h"

namespace {

// The fields are read-only rather than disabled, so their text can still be selected and they stay
// in the tab order.
QLineEdit* NewField(QWidget* Parent, const char* Name) {
  auto* Edit = new QLineEdit(Parent);
  Edit->setObjectName(QString::fromLatin1(Name));
  Edit->setReadOnly(true);
  return Edit;
}

// The label stays empty here because SetTexts supplies the translated text. The buddy ties the
// label to its field, so the field has to exist before its label is made.
QLabel* NewBuddyLabel(QWidget* Parent, const char* Name, QWidget* Buddy) {
  auto* Label = new QLabel(Parent);
  Label->setObjectName(QString::fromLatin1(Name));
  Label->setBuddy(Buddy);
  return Label;
}

// A serial number of 20 bytes and a fingerprint are compared digit by digit:
// their fields grow to hold them whole instead of scrolling.
void FitWholeText(QLineEdit* Edit) {
  // The style computes the full width from the text width plus the frame, so the option has to
  // carry the edit's state and frame width first. With a text 300 pixels wide and no text margins,
  // the content is 300 + 4 + 1 = 305 pixels, to which the style adds its frame. The text must
  // already be set, as a later setText does not change the minimum.
  QStyleOptionFrame Option;
  Option.initFrom(Edit);
  Option.lineWidth = Edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &Option, Edit);
  const QMargins Margins = Edit->textMargins();
  // Two pixels of the line edit's own margin on each side, and the cursor.
  const int Text = Edit->fontMetrics().horizontalAdvance(Edit->text()) + Margins.left() +
                   Margins.right() + 2 * 2 + 1;
  const QSize Size(Text, Edit->fontMetrics().height());
  Edit->setMinimumWidth(Edit->style()->sizeFromContents(QStyle::CT_LineEdit, &Option, Size, Edit).width());
}

// Local time, as FileTimeToLocalDateTime delivers it; Prepare compares it with ValidUntil as it
// stands.
TDateTime NowLocal() {
  TDateTime Now = 0;
  FileTimeToLocalDateTime(CurrentFileTime(), Now);
  return Now;
}

}  // namespace

TConfirmCertDialog::TConfirmCertDialog(QWidget* Parent) : TZvDialog(Parent) {
  setObjectName(QStringLiteral("TConfirmCertDialog"));
  setMinimumWidth(ScaleByMonitor(520, this));
  auto* Main = new QVBoxLayout(this);
  Main->setObjectName(QStringLiteral("layMain"));
  laPrompt = NewTextLabel(this, "laPrompt", true);
  Main->addWidget(laPrompt);

  auto* Top = new QGridLayout;
  Top->setObjectName(QStringLiteral("layServer"));
  edServer = NewField(this, "edServer");
  lblServer = NewBuddyLabel(this, "lblServer", edServer);
  Top->addWidget(lblServer, 0, 0);
  Top->addWidget(edServer, 0, 1);
  Main->addLayout(Top);

  gbCert = new QGroupBox(this);
  gbCert->setObjectName(QStringLiteral("gbCert"));
  auto* Grid = new QGridLayout(gbCert);
  Grid->setObjectName(QStringLiteral("layCert"));
  edVersion = NewField(gbCert, "edVersion");
  lblVersion = NewBuddyLabel(gbCert, "lblVersion", edVersion);
  edSerial = NewField(gbCert, "edSerial");
  lblSerial = NewBuddyLabel(gbCert, "lblSerial", edSerial);
  edValid = NewField(gbCert, "edValid");
  lblValid = NewBuddyLabel(gbCert, "lblValid", edValid);
  lmpExpired = new TLamp(gbCert);
  lmpExpired->setObjectName(QStringLiteral("lmpExpired"));
  // "On" means expired, so red is the on colour and green the off colour.
  lmpExpired->SetColorOn(QColor(220, 30, 30));
  lmpExpired->SetColorOff(QColor(40, 170, 60));
  edFinger = NewField(gbCert, "edFinger");
  lblFinger = NewBuddyLabel(gbCert, "lblFinger", edFinger);
  btnCopy = new QPushButton(gbCert);
  btnCopy->setObjectName(QStringLiteral("btnCopy"));
  // Push buttons in a QDialog are autoDefault and take over Enter when focused. Copy opts out, so
  // that Enter stays with the dialog's default button.
  btnCopy->setAutoDefault(false);
  mmIssuer = new QPlainTextEdit(gbCert);
  mmIssuer->setObjectName(QStringLiteral("mmIssuer"));
  mmIssuer->setReadOnly(true);
  mmIssuer->setTabChangesFocus(true);
  mmIssuer->setMinimumHeight(ScaleByMonitor(70, this));
  lblIssuer = NewBuddyLabel(gbCert, "lblIssuer", mmIssuer);

  Grid->addWidget(lblVersion, 0, 0);
  // Column 2 holds the lamp and the Copy button. Rows that have neither span columns 1 and 2, so
  // their fields end at the same right edge.
  Grid->addWidget(edVersion, 0, 1, 1, 2);
  Grid->addWidget(lblSerial, 1, 0);
  Grid->addWidget(edSerial, 1, 1, 1, 2);
  Grid->addWidget(lblValid, 2, 0);
  Grid->addWidget(edValid, 2, 1);
  Grid->addWidget(lmpExpired, 2, 2, Qt::AlignCenter);
  Grid->addWidget(lblFinger, 3, 0);
  Grid->addWidget(edFinger, 3, 1);
  Grid->addWidget(btnCopy, 3, 2);
  Grid->addWidget(lblIssuer, 4, 0, Qt::AlignTop);
  Grid->addWidget(mmIssuer, 4, 1, 1, 2);
  Grid->setColumnStretch(1, 1);
  Main->addWidget(gbCert, 1);

  // An unknown certificate is accepted only on purpose: Enter alone says No.
  btnYes = NewDialogButton(this, "btnYes", false, mrOk);
  btnNo = NewDialogButton(this, "btnNo", true, mrCancel);
  Main->addLayout(NewButtonRow("layButtons", {}, {btnYes, btnNo}));

  connect(btnCopy, &QPushButton::clicked, this, &TConfirmCertDialog::CopyFingerprint);
  // Each call places its second widget directly after its first, so the pairs form one chain and
  // must stay in this order. A new field has to be inserted by splitting a pair.
  setTabOrder(edServer, edVersion);
  setTabOrder(edVersion, edSerial);
  setTabOrder(edSerial, edValid);
  setTabOrder(edValid, edFinger);
  setTabOrder(edFinger, btnCopy);
  setTabOrder(btnCopy, mmIssuer);
  setTabOrder(mmIssuer, btnYes);
  setTabOrder(btnYes, btnNo);
  SetTexts();
}

TConfirmCertDialog::~TConfirmCertDialog() = default;

void TConfirmCertDialog::SetTexts() {
  setWindowTitle(ZvTr("Accept server certificate"));
  laPrompt->setText(ZvTr("Please confirm that you trust this certificate"));
  lblServer->setText(ZvTr("Server:"));
  gbCert->setTitle(ZvTr("Certitificate"));
  lblVersion->setText(ZvTr("Version:"));
  lblSerial->setText(ZvTr("Serial number:"));
  lblValid->setText(ZvTr("Valid until:"));
  lblFinger->setText(ZvTr("MD5 fingerprint:"));
  lblIssuer->setText(ZvTr("Issuer:"));
  btnCopy->setText(ZvTr("&Copy"));
  btnCopy->setToolTip(ZvTr("Copy fingerprint to clipboard"));
  btnCopy->setAccessibleName(ZvTr("Copy fingerprint to clipboard"));
  btnYes->setText(ZvTr("&Yes"));
  btnNo->setText(ZvTr("&No"));
  // Read from the lamp, not from the certificate, so a change of language keeps the right wording
  // without needing the dates again.
  const QString Expired = lmpExpired->LightOn() ? ZvTr("The certificate has expired") : ZvTr("The certificate is valid");
  lmpExpired->setToolTip(Expired);
  lmpExpired->setAccessibleName(Expired);
}

void TConfirmCertDialog::Retranslate() { SetTexts(); }

// "/C=XX/O=Example/CN=Root" loses its first character and then breaks at each remaining slash,
// giving the lines "C=XX", "O=Example" and "CN=Root". Without the removal the memo would start
// with an empty line. An empty issuer stays empty.
QString TConfirmCertDialog::IssuerLines(const std::string& Issuer) {
  QString Text = ToQ(Issuer);
  if (!Text.isEmpty()) Text.remove(0, 1);
  Text.replace(QLatin1Char('/'), QLatin1Char('\n'));
  return Text;
}

void TConfirmCertDialog::Prepare(const TCerticateInfo& ACertInfo, TDateTime Now) {
  edServer->setText(ToQ(ACertInfo.Server));
  edVersion->setText(QString::number(ACertInfo.Version));
  edSerial->setText(ToQ(ACertInfo.SerialNumber));
  // setText leaves the cursor at the end, which would scroll a long value to its tail; position 0
  // shows its beginning.
  edSerial->setCursorPosition(0);
  mmIssuer->setPlainText(IssuerLines(ACertInfo.Issuer));
  edValid->setText(ToQ(FormatDateTime(DateFormat + " " + TimeFormatSec, ACertInfo.ValidUntil)));
  edFinger->setText(ToQ(ACertInfo.Fingerprint));
  edFinger->setCursorPosition(0);
  for (QLineEdit* Edit : {edSerial, edFinger}) FitWholeText(Edit);
  // The window widens with them, also when it was laid out before.
  layout()->activate();
  // expandedTo only enlarges: a window already wider or taller than the new minimum keeps its
  // size. The layout is activated before this so that minimumSizeHint already counts the new field
  // widths.
  resize(size().expandedTo(minimumSizeHint()));
  // The lamp is set before SetTexts, which reads it for the tooltip. A certificate whose
  // ValidUntil equals Now still counts as valid.
  lmpExpired->SetLightOn(Now > ACertInfo.ValidUntil);
  SetTexts();
  btnNo->setFocus();
}

bool TConfirmCertDialog::Execute(const TCerticateInfo& ACertInfo) {
  Prepare(ACertInfo, NowLocal());
  // Prepare may widen the window, so the position is set only after it.
  SetPosition(kScreenCentrePos);
  return TZvDialog::Execute() == mrOk;
}

void TConfirmCertDialog::CopyFingerprint() {
  // The clipboard gets the field's whole text whatever part the user had marked, and the field is
  // left with nothing selected.
  edFinger->selectAll();
  QApplication::clipboard()->setText(edFinger->text());
  edFinger->deselect();
}

bool ShowConfirmCertDialog(const TCerticateInfo& ACertInfo) {
  TConfirmCertDialog Dialog;
  return Dialog.Execute(ACertInfo);
}

TCertDialogQuestion::TCertDialogQuestion() {
  // The handler may run on a connection's thread. Yes and Info are captured by reference, so this
  // relies on RunOnGuiThread returning only after the call has finished. When it returns false,
  // Yes carries no answer and the message box decides instead.
  SetCertQuestionHandler([](const TCerticateInfo& Info) {
    bool Yes = false;
    if (!RunOnGuiThread([&] { Yes = ShowConfirmCertDialog(Info); })) return ConfirmCertByMessageBox(Info);
    return Yes;
  });
}

// Clears the handler instead of restoring an earlier one, so two of these objects must not
// overlap: the first to go would remove the question for both.
TCertDialogQuestion::~TCertDialogQuestion() { SetCertQuestionHandler(nullptr); }
