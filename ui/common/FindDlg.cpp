/*
 * Collects a search text and its options in a modeless dialog and emits FindNext, leaving the
 * search to the owner. The options live in the widgets alone, so the getters give their state at
 * the moment of the call.
 */
#include "ui/common/FindDlg.h"

#include "ui_FindDlg.h"

TFindDialog::TFindDialog(QWidget* Parent) : TZvDialog(Parent), ui(std::make_unique<Ui::TFindDialog>()) {
  ui->setupUi(this);
  setModal(false);
  connect(ui->btFindNext, &QPushButton::clicked, this, [this] {
    if (!FindText().isEmpty()) emit FindNext();
  });
  // Only hidden, so the text and options are still there when it is shown again.
  connect(ui->btCancel, &QPushButton::clicked, this, &QDialog::hide);
  connect(ui->edtFind, &QLineEdit::textChanged, this,
          [this](const QString& Text) { ui->btFindNext->setEnabled(!Text.isEmpty()); });
  // The field starts empty without a textChanged, so the button's first state is set by hand.
  ui->btFindNext->setEnabled(false);
}

TFindDialog::~TFindDialog() = default;

QString TFindDialog::FindText() const { return ui->edtFind->text(); }

void TFindDialog::SetFindText(const QString& Text) { ui->edtFind->setText(Text); }

bool TFindDialog::Down() const { return ui->rbDown->isChecked(); }

void TFindDialog::SetDown(bool Value) { (Value ? ui->rbDown : ui->rbUp)->setChecked(true); }

bool TFindDialog::MatchCase() const { return ui->cbMatchCase->isChecked(); }

bool TFindDialog::WholeWord() const { return ui->cbWholeWord->isChecked(); }

void TFindDialog::Retranslate() { ui->retranslateUi(this); }
