/*
 * Runs a modal prompt for a user name and password, with earlier names offered in a combo box.
 * Execute goes through Prepare, shows the dialog and, on OK, copies both entries out and adds the
 * name to the history. A LoadFromIni call beforehand supplies the stored names, and the file and
 * section it remembers are where the destructor saves them.
 */
#include "ui/common/LogonDlg.h"

#include <QComboBox>
#include <QLineEdit>

#include "ui/common/UiTexts.h"
#include "ui_LogonDlg.h"

TLogonDialog::TLogonDialog(QWidget* Parent) : TZvDialog(Parent), ui(std::make_unique<Ui::TLogonDialog>()) {
  ui->setupUi(this);
  SetButtonResult(ui->SkipBtn, mrIgnore);
  SetButtonResult(ui->OKBtn, mrOk);
  SetButtonResult(ui->CancelBtn, mrCancel);
  FNames.SetMaxLen(ui->cbName->maxVisibleItems());
}

TLogonDialog::~TLogonDialog() {
  if (!FIniName.empty()) FNames.SaveToIni(FIniName, FSection, true);
}

void TLogonDialog::FillNames() {
  // The typed text is held over the refill, because clear() empties the edit line and adding the
  // first item to an empty box selects it.
  const QString Current = ui->cbName->currentText();
  ui->cbName->clear();
  for (const THistoryItem& Item : FNames.Items()) ui->cbName->addItem(ToQ(Item.Text));
  ui->cbName->setEditText(Current);
}

void TLogonDialog::LoadFromIni(const std::string& IniName, const std::string& IniSection) {
  FIniName = IniName;
  FSection = IniSection;
  FNames.LoadFromIni(IniName, IniSection);
  FillNames();
}

void TLogonDialog::Prepare(const std::string& Titel, const std::string& Hinweis, bool ShowSkip,
                           const std::string& User) {
  setWindowTitle(ToQ(Titel));
  ui->laHinweis->setText(ToQ(Hinweis).remove('\r'));
  ui->laHinweis->setVisible(!Hinweis.empty());
  ui->cbName->setEditText(ToQ(User));
  ui->PwdEdit->clear();
  ui->SkipBtn->setVisible(ShowSkip);
  // Skip is the cancel button; without it Escape cancels.
  SetCancelResult(ShowSkip ? mrIgnore : mrCancel);
}

TModalResult TLogonDialog::Execute(const std::string& Titel, const std::string& Hinweis, bool ShowSkip,
                                   std::string& User, std::string& Pwd) {
  Prepare(Titel, Hinweis, ShowSkip, User);
  const TModalResult Result = TZvDialog::Execute();
  if (Result == mrOk) {
    User = FromQ(ui->cbName->currentText());
    Pwd = FromQ(ui->PwdEdit->text());
    FNames.AddString(User);
    FillNames();
  }
  // Runs for every result, after the copy above, so the field holds no password once the call
  // returns.
  ui->PwdEdit->clear();
  return Result;
}

void TLogonDialog::showEvent(QShowEvent* Event) {
  TZvDialog::showEvent(Event);
  // With a name already filled in, the password is the next thing to type.
  if (ui->cbName->currentText().isEmpty()) ui->cbName->setFocus();
  else ui->PwdEdit->setFocus();
}

void TLogonDialog::Retranslate() {
  // retranslateUi can put the form's own title back, so the caller's title is kept and set again.
  const QString Title = windowTitle();
  ui->retranslateUi(this);
  setWindowTitle(Title);
}

TModalResult ShowLogonDialogUi(const std::string& Titel, const std::string& Hinweis, bool ShowSkip,
                               std::string& User, std::string& Pwd) {
  TLogonDialog Dialog;
  return Dialog.Execute(Titel, Hinweis, ShowSkip, User, Pwd);
}
