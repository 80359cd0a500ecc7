/*
 * Carries two option bits into check boxes and back around a modal run. Prepare sets the boxes,
 * and Execute rebuilds the caller's value from them after mrOk.
 */
#include "ui/common/ConfirmDeleteDlg.h"

#include <QStyle>

#include "ui/common/UiTexts.h"
#include "ui_ConfirmDeleteDlg.h"

TConfirmDeleteDialog::TConfirmDeleteDialog(QWidget* Parent)
    : TZvDialog(Parent), ui(std::make_unique<Ui::TConfirmDeleteDialog>()) {
  ui->setupUi(this);
  ui->imConfirm->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(32, 32));
  SetButtonResult(ui->OKBtn, mrOk);
  SetButtonResult(ui->CancelBtn, mrCancel);
}

TConfirmDeleteDialog::~TConfirmDeleteDialog() = default;

void TConfirmDeleteDialog::Retranslate() {
  // The title comes from Prepare's caller, and retranslateUi may put the form's own in its place,
  // so it is kept across the call.
  const QString Title = windowTitle();
  ui->retranslateUi(this);
  setWindowTitle(Title);
}

void TConfirmDeleteDialog::Prepare(const std::string& Titel, int DelDirs) {
  setWindowTitle(ToQ(Titel));
  ui->cbDeleteDirs->setChecked((DelDirs & kDelEmptySubDirs) != 0);
  ui->cbDelRootDir->setChecked((DelDirs & kDelEmptyRootDirs) != 0);
  ui->OKBtn->setFocus();
}

bool TConfirmDeleteDialog::Execute(const std::string& Titel, int& DelDirs) {
  Prepare(Titel, DelDirs);
  if (TZvDialog::Execute() != mrOk) return false;
  // Built from zero, not merged: a DelDirs of 5 ticks only the first box and, confirmed unchanged,
  // comes back as 1.
  DelDirs = (ui->cbDeleteDirs->isChecked() ? kDelEmptySubDirs : 0) |
            (ui->cbDelRootDir->isChecked() ? kDelEmptyRootDirs : 0);
  return true;
}

bool ConfirmSourceDelete(const std::string& Titel, int& DelDirs) {
  TConfirmDeleteDialog Dialog;
  return Dialog.Execute(Titel, DelDirs);
}
