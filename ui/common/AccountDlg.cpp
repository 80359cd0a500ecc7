/*
 * Asks for a user name and password in a modal dialog. Execute has Prepare fill the fields, runs
 * the dialog and copies the entries back on OK; done stands between, checking them before OK may
 * close it. AccountDialog wraps this for a single question.
 */
#include "ui/common/AccountDlg.h"

#include "ui/common/NewPwdDlg.h"
#include "ui/common/UiTexts.h"
#include "ui_AccountDlg.h"

TAccountDialog::TAccountDialog(QWidget* Parent) : TZvDialog(Parent), ui(std::make_unique<Ui::TAccountDialog>()) {
  ui->setupUi(this);
  SetButtonResult(ui->OKBtn, mrOk);
  SetButtonResult(ui->CancelBtn, mrCancel);
  BindShowButton(ui->btnShow, ui->edtPwd, ui->edtRepPwd);
}

TAccountDialog::~TAccountDialog() = default;

void TAccountDialog::Prepare(const std::string& Title, const std::string& Hint, const std::string& Username,
                             const std::string& Pwd, bool Confirm, bool Show, int MinLen) {
  setWindowTitle(ToQ(Title));
  // "A\r\nB" becomes "A\nB": the label needs only the line feed.
  ui->laHint->setText(ToQ(Hint).remove('\r'));
  ui->laHint->setVisible(!Hint.empty());
  ui->edtName->setText(ToQ(Username));
  ui->edtPwd->setText(ToQ(Pwd));
  // Filled like the first field, so a password left untouched still agrees with its repetition.
  ui->edtRepPwd->setText(ToQ(Pwd));
  FConf = Confirm;
  FMinLen = MinLen;
  ui->btnShow->setChecked(false);
  ui->btnShow->setVisible(Show);
  ui->pnCenter->setVisible(Confirm);
  // Comes after the hint, button and centre panel are shown or hidden, as they change the size
  // needed.
  adjustSize();
  ui->edtName->setFocus();
}

bool TAccountDialog::Execute(const std::string& Title, const std::string& Hint, std::string& Username,
                             std::string& Pwd, bool Confirm, bool Show, int MinLen) {
  Prepare(Title, Hint, Username, Pwd, Confirm, Show, MinLen);
  SetPosition(kScreenCentrePos);
  const bool Ok = TZvDialog::Execute() == mrOk;
  if (Ok) {
    Username = FromQ(ui->edtName->text());
    Pwd = FromQ(ui->edtPwd->text());
  }
  // Only after the entries were read; on Cancel too, no password stays in the fields.
  ui->edtPwd->clear();
  ui->edtRepPwd->clear();
  return Ok;
}

void TAccountDialog::done(int Result) {
  // Returning without the base call keeps the dialog open for another try; Cancel skips the check.
  if (Result == mrOk && FConf && !PasswordEntryAccepted(TPwdEntryKind::Account, ui->edtPwd, ui->edtRepPwd, FMinLen))
    return;
  TZvDialog::done(Result);
}

void TAccountDialog::Retranslate() {
  // retranslateUi puts the form's own texts back, so the caller's title and hint are kept across
  // it.
  const QString Title = windowTitle();
  const QString Hint = ui->laHint->text();
  ui->retranslateUi(this);
  setWindowTitle(Title);
  ui->laHint->setText(Hint);
}

bool AccountDialog(const std::string& Title, const std::string& Hint, std::string& Username, std::string& Pwd,
                   bool Confirm, bool Show, int MinLen) {
  TAccountDialog Dialog;
  return Dialog.Execute(Title, Hint, Username, Pwd, Confirm, Show, MinLen);
}
