/*
 * Runs a small modal dialog for the comparison mode and the time tolerance. The mode is the id of
 * the checked radio button, 0 to 3, so Prepare and Execute convert between number and button
 * through the group Modes. EditCompareMode offers the full form; EditTimeTolerance uses the same
 * dialog with the mode group hidden.
 */
#include "ui/editor/TimeCompareDlg.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QVBoxLayout>

#include "core/Translate.h"
#include "ui/common/DialogParts.h"
#include "ui/common/UiTexts.h"
#include "ui/editor/DialogBuild.h"

using namespace editordlg;

TTimeCompareDialog::TTimeCompareDialog(QWidget* Parent) : TZvDialog(Parent) {
  setObjectName(QStringLiteral("TTimeCompareDialog"));
  setWindowTitle(ZvTr("Settings for file comparison"));
  gbMode = Group(this, "gbMode", N_("Compare mode"));
  Modes = new QButtonGroup(this);
  const char* const Names[] = {"rbNewer", "rbDiffer", "rbSizes", "rbSizesOnly"};
  const char* const Texts[] = {N_("Backup only files with &newer timestamps"),
                               N_("Backup all files with &differing timestamps"),
                               N_("Backup all files with differing timestamps or differing &sizes"),
                               N_("Backup all files with differing si&zes, ignore timsteamps")};
  auto* ModeLayout = new QVBoxLayout(gbMode);
  for (int I = 0; I < 4; ++I) {
    QRadioButton* Button = Radio(gbMode, Names[I], Texts[I]);
    // The id is the mode value that Execute returns, so the order of Names and Texts must not
    // change on its own; ids 2 and 3 are also looked up below as the two choices by size.
    Modes->addButton(Button, I);
    ModeLayout->addWidget(Button);
  }
  rbSizes = static_cast<QRadioButton*>(Modes->button(2));
  rbSizesOnly = static_cast<QRadioButton*>(Modes->button(3));
  QGroupBox* gbTolerance = Group(this, "gbTolerance", N_("Time comparison"));
  spDiff = Count(gbTolerance, "spDiff", 1, 7200);
  cbDlSt = Check(gbTolerance, "cbDlSt", N_("&Ignore 1 hour winter/summer time difference"));
  auto* TolLayout = new QGridLayout(gbTolerance);
  TolLayout->addWidget(Label(gbTolerance, "lblDiff", N_("&Time comparison tolerance in s:"), spDiff), 0, 0);
  TolLayout->addWidget(spDiff, 0, 1);
  TolLayout->addWidget(cbDlSt, 1, 0, 1, 3);
  TolLayout->setColumnStretch(2, 1);
  // Closes directly with mrOk: the radio buttons and the bounded spin box leave no input to check.
  auto* OKBtn = NewDialogButton(this, "OKBtn", true, mrOk);
  OKBtn->setText(ZvTr("OK"));
  auto* CancelBtn = NewDialogButton(this, "CancelBtn", false, mrCancel);
  CancelBtn->setText(ZvTr("Cancel"));
  auto* Main = new QVBoxLayout(this);
  Main->addWidget(gbMode);
  Main->addWidget(gbTolerance);
  Main->addStretch(1);
  Main->addLayout(NewButtonRow("layButtons", {}, {OKBtn, CancelBtn}));
  // Ties the dialog to its size hint, so it shrinks when Prepare hides the mode group or the size
  // choices.
  Main->setSizeConstraint(QLayout::SetFixedSize);
}

void TTimeCompareDialog::Prepare(bool IsBackup, bool NoSzComp, int Mode, int Diff, bool DlSt) {
  gbMode->setVisible(IsBackup);
  rbSizes->setVisible(!NoSzComp);
  rbSizesOnly->setVisible(!NoSzComp);
  // Falls back to mode 0 for a number out of range or a choice that is hidden: mode 2 with
  // NoSzComp becomes 0, mode 1 stays 1.
  const int Shown = Mode >= 1 && Mode <= 3 && !(NoSzComp && Mode >= 2) ? Mode : 0;
  Modes->button(Shown)->setChecked(true);
  // The spin box clamps to its range, so a Diff of 0 shows as 1 and comes back as 1 on OK.
  spDiff->setValue(Diff);
  cbDlSt->setChecked(DlSt);
  (IsBackup ? static_cast<QWidget*>(Modes->button(Shown)) : spDiff)->setFocus();
}

bool TTimeCompareDialog::Execute(TPoint Pos, bool BottomPos, bool IsBackup, bool NoSzComp, int& Mode, int& Diff,
                                 bool& DlSt) {
  Prepare(IsBackup, NoSzComp, Mode, Diff, DlSt);
  // One negative coordinate is enough to centre the dialog: (-1, 200) is treated as no position.
  SetPosition(Pos.X < 0 || Pos.Y < 0 ? kScreenCentrePos : Pos, BottomPos);
  if (TZvDialog::Execute() != mrOk) return false;
  Diff = spDiff->value();
  DlSt = cbDlSt->isChecked();
  Mode = IsBackup ? Modes->checkedId() : 0;
  return true;
}

bool EditCompareMode(TPoint Pos, bool BottomPos, bool IsBackup, bool NoSzComp, int& Mode, int& Diff, bool& DlSt,
                     QWidget* Parent) {
  TTimeCompareDialog Dialog(Parent);
  return Dialog.Execute(Pos, BottomPos, IsBackup, NoSzComp, Mode, Diff, DlSt);
}

bool EditTimeTolerance(TPoint Pos, int& Diff, bool& DlSt, QWidget* Parent) {
  // Execute needs a mode to write to; this local one takes the 0 and is dropped.
  int Mode = 0;
  TTimeCompareDialog Dialog(Parent);
  return Dialog.Execute(Pos, false, false, false, Mode, Diff, DlSt);
}
