/*
 * Asks for a password in two fields and hands it back through the caller's string. Prepare sets
 * the texts and empties both fields, Execute shows the dialog, and done stands between OK and
 * closing, so a refused entry keeps the dialog open. Execute empties both fields again before it
 * returns.
 */
#include "ui/common/BuPwdDlg.h"

#include "ui/common/NewPwdDlg.h"
#include "ui/common/UiTexts.h"
#include "ui_BuPwdDlg.h"

TCryptPwdDialog::TCryptPwdDialog(QWidget* Parent) : TZvDialog(Parent), ui(std::make_unique<Ui::TCryptPwdDialog>()) {
  ui->setupUi(this);
  SetButtonResult(ui->OKBtn, mrOk);
  SetButtonResult(ui->CancelBtn, mrCancel);
}

TCryptPwdDialog::~TCryptPwdDialog() = default;

void TCryptPwdDialog::Prepare(const std::string& Title, const std::string& Prompt, int MinLen) {
  setWindowTitle(ToQ(Title));
  ui->lblPrompt->setText(ToQ(Prompt).remove('\r'));
  ui->lblPrompt->setVisible(!Prompt.empty());
  ui->edtPwd->clear();
  ui->edtRepPwd->clear();
  FMinLen = MinLen;
  ui->edtPwd->setFocus();
}

bool TCryptPwdDialog::Execute(const std::string& Title, const std::string& Prompt, std::string& Pwd, int MinLen) {
  Prepare(Title, Prompt, MinLen);
  SetPosition(kScreenCentrePos);
  const bool Ok = TZvDialog::Execute() == mrOk;
  if (Ok) Pwd = FromQ(ui->edtPwd->text());
  ui->edtPwd->clear();
  ui->edtRepPwd->clear();
  return Ok;
}

void TCryptPwdDialog::done(int Result) {
  // Only OK is tested; Cancel closes with whatever was typed.
  if (Result == mrOk && !PasswordEntryAccepted(TPwdEntryKind::Encryption, ui->edtPwd, ui->edtRepPwd, FMinLen)) return;
  TZvDialog::done(Result);
}

void TCryptPwdDialog::Retranslate() {
  // retranslateUi can put the form's own texts over the title and prompt from Prepare, so both are
  // kept and restored.
  const QString Title = windowTitle();
  const QString Prompt = ui->lblPrompt->text();
  ui->retranslateUi(this);
  setWindowTitle(Title);
  ui->lblPrompt->setText(Prompt);
}

bool InputEncryptionPassword(const std::string& Title, const std::string& Prompt, std::string& Pwd, int MinLen) {
  TCryptPwdDialog Dialog;
  return Dialog.Execute(Title, Prompt, Pwd, MinLen);
}
