/*
 * Lets the user choose, with five check boxes, the error kinds held as bits in a mask. Prepare
 * spreads the mask over the boxes, and Execute gathers it again after OK. The constructor,
 * Retranslate and Execute all walk kErrActionBits in the same order, which ties each box to its
 * bit and its text.
 */
#include "ui/scheduler/ErrorActionDlg.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "scheduler/StartOptions.h"
#include "ui/common/DialogParts.h"
#include "ui/common/FormUtils.h"
#include "ui/common/UiTexts.h"

TErrorActionDialog::TErrorActionDialog(QWidget* Parent) : TZvDialog(Parent) {
  setObjectName(QStringLiteral("TErrorActionDialog"));
  auto* Main = new QVBoxLayout(this);
  gbSettings = new QGroupBox(this);
  gbSettings->setObjectName(QStringLiteral("gbSettings"));
  auto* Boxes = new QVBoxLayout(gbSettings);
  for (int i = 0; i < 5; ++i) {
    cbErr[i] = new QCheckBox(gbSettings);
    // The object name carries the bit value, not the index of the box.
    cbErr[i]->setObjectName(QStringLiteral("cbErr%1").arg(kErrActionBits[i]));
    Boxes->addWidget(cbErr[i]);
  }
  Main->addWidget(gbSettings);
  OKBtn = NewDialogButton(this, "OKBtn", true, mrOk);
  CancelBtn = NewDialogButton(this, "CancelBtn", false, mrCancel);
  Main->addLayout(NewButtonRow("layButtons", {}, {OKBtn, CancelBtn}));
  setMinimumWidth(ScaleByMonitor(326, this));
  Retranslate();
}

void TErrorActionDialog::Retranslate() {
  setWindowTitle(ZvTr("Subsequent action"));
  gbSettings->setTitle(ToQ(ErrorActionCaption(subAction_)));
  for (int i = 0; i < 5; ++i) cbErr[i]->setText(ToQ(ErrorActionText(kErrActionBits[i])));
  OKBtn->setText(ZvTr("OK"));
  CancelBtn->setText(ZvTr("Cancel"));
}

// Keeps the action name so that Retranslate can build the group title again in another language.
void TErrorActionDialog::Prepare(const std::string& SubAction, int CheckMask) {
  subAction_ = SubAction;
  gbSettings->setTitle(ToQ(ErrorActionCaption(SubAction)));
  for (int i = 0; i < 5; ++i) cbErr[i]->setChecked((CheckMask & kErrActionBits[i]) != 0);
}

bool TErrorActionDialog::Execute(TPoint APos, const std::string& SubAction, int& CheckMask) {
  Prepare(SubAction, CheckMask);
  SetPosition(APos);
  if (TZvDialog::Execute() != mrOk) return false;
  // The mask is built from zero, so it holds only bits that have a box; with none ticked it is 0.
  // On Cancel the caller's mask stays.
  int Mask = 0;
  for (int i = 0; i < 5; ++i) {
    if (cbErr[i]->isChecked()) Mask |= kErrActionBits[i];
  }
  CheckMask = Mask;
  return true;
}

bool EditErrorActions(TPoint APos, const std::string& SubAction, int& CheckMask) {
  TErrorActionDialog Dialog;
  return Dialog.Execute(APos, SubAction, CheckMask);
}
