/*
 * Edits the settings of an FTP proxy in a form. Prepare copies them into the widgets, and Execute
 * writes them back only after OK, so Cancel leaves the caller's values untouched. The port is
 * checked in done, before the dialog can close.
 */
#include "ui/transfer/FtpProxyDlg.h"

#include <QLineEdit>

#include "core/ErrorTexts.h"
#include "ui/common/UiTexts.h"
#include "ui_FtpProxyDlg.h"

namespace {

// The port text as a number from 0 to 65535; -1 otherwise.
int PortOf(const QString& Text) {
  // toInt also clears Ok for empty text and for numbers beyond int: " 21 " gives 21, while "70000"
  // and "" give -1.
  bool Ok = false;
  const int Port = Text.trimmed().toInt(&Ok);
  return Ok && Port >= 0 && Port <= 65535 ? Port : -1;
}

}  // namespace

TFtpProxyDialog::TFtpProxyDialog(QWidget* Parent) : TZvDialog(Parent), ui(std::make_unique<Ui::TFtpProxyDialog>()) {
  ui->setupUi(this);
  SetButtonResult(ui->OKBtn, mrOk);
  SetButtonResult(ui->CancelBtn, mrCancel);
  connect(ui->cbShowPwd, &QCheckBox::toggled, this, [this](bool Show) {
    ui->edPwd->setEchoMode(Show ? QLineEdit::Normal : QLineEdit::Password);
  });
}

// Defined here because deleting the form through unique_ptr needs its complete type.
TFtpProxyDialog::~TFtpProxyDialog() = default;

void TFtpProxyDialog::Prepare(const TFtpProxyParams& AProxyPar, bool ShowPwd) {
  // The list has no entry for fpcmNone, so its index is the mode's value less one: mode 3 shows
  // entry 2, and Execute turns 2 back into 3. fpcmNone and modes beyond the list show the first
  // entry.
  const int Method = AProxyPar.Mode == fpcmNone ? 0 : static_cast<int>(AProxyPar.Mode) - 1;
  ui->cbMethod->setCurrentIndex(Method < ui->cbMethod->count() ? Method : 0);
  ui->edServer->setText(ToQ(AProxyPar.Server));
  ui->edUser->setText(ToQ(AProxyPar.Username));
  ui->edPwd->setText(ToQ(AProxyPar.Password));
  ui->edPort->setText(QString::number(AProxyPar.Port));
  // Unticking a ticked box fires toggled, which masks the password again.
  ui->cbShowPwd->setChecked(false);
  ui->cbShowPwd->setVisible(ShowPwd);
  ui->edServer->setFocus();
}

bool TFtpProxyDialog::Execute(TFtpProxyParams& AProxyPar, bool ShowPwd) {
  Prepare(AProxyPar, ShowPwd);
  if (TZvDialog::Execute() != mrOk) return false;
  AProxyPar.Server = FromQ(ui->edServer->text().trimmed());
  AProxyPar.Port = PortOf(ui->edPort->text());
  AProxyPar.Username = FromQ(ui->edUser->text());
  AProxyPar.Password = FromQ(ui->edPwd->text());
  AProxyPar.Mode = static_cast<TFtpProxyType>(ui->cbMethod->currentIndex() + 1);
  return true;
}

void TFtpProxyDialog::done(int Result) {
  if (Result == mrOk && PortOf(ui->edPort->text()) < 0) {
    ErrorDialog(SafeFormat(_("Invalid port number (%s)"), {FromQ(ui->edPort->text())}));
    ui->edPort->setFocus();
    // Returning without the base call keeps the dialog open for a correction.
    return;
  }
  TZvDialog::done(Result);
}

void TFtpProxyDialog::Retranslate() {
  // The chosen method is kept across the renewal of the form's texts.
  const int Method = ui->cbMethod->currentIndex();
  ui->retranslateUi(this);
  ui->cbMethod->setCurrentIndex(Method);
}

bool ShowFtpProxyDialog(TFtpProxyParams& AProxyPar, bool ShowPwd, QWidget* Parent) {
  TFtpProxyDialog Dialog(Parent);
  return Dialog.Execute(AProxyPar, ShowPwd);
}
