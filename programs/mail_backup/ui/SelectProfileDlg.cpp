/*
 * Lets the user pick one profile from a list and hands back its list name. Execute fills the list
 * through Prepare, places the dialog, runs it modally and turns the chosen row into an index of
 * the same profile list. Rows and profiles share one order, so sorting or filtering the rows would
 * return the wrong profile.
 */
#include "programs/mail_backup/ui/SelectProfileDlg.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "programs/mail_backup/MailProfiles.h"
#include "ui/common/FormUtils.h"
#include "ui/common/UiTexts.h"

TSelectProfileDialog::TSelectProfileDialog(QWidget* Parent) : TZvDialog(Parent) {
  setObjectName("TSelectProfileDialog");
  auto* Layout = new QVBoxLayout(this);
  auto* lblProfiles = new QLabel(this);
  lblProfiles->setObjectName("lblProfiles");
  lbProfiles = new QListWidget(this);
  lbProfiles->setObjectName("lbProfiles");
  lblProfiles->setBuddy(lbProfiles);
  Layout->addWidget(lblProfiles);
  Layout->addWidget(lbProfiles, 1);
  auto* Buttons = new QHBoxLayout();
  Buttons->addStretch(1);
  OKBtn = new QPushButton(this);
  OKBtn->setObjectName("OKBtn");
  OKBtn->setDefault(true);
  CancelBtn = new QPushButton(this);
  CancelBtn->setObjectName("CancelBtn");
  for (QPushButton* B : {OKBtn, CancelBtn}) {
    // With auto-default off, focus on Cancel does not take the default role from OK, so Enter
    // still accepts.
    B->setAutoDefault(false);
    Buttons->addWidget(B);
  }
  Layout->addLayout(Buttons);
  SetButtonResult(OKBtn, mrOk);
  SetButtonResult(CancelBtn, mrCancel);
  connect(lbProfiles, &QListWidget::itemDoubleClicked, this, [this] { done(mrOk); });
  setMinimumSize(ScaleByMonitor(311, this), ScaleByMonitor(141, this));
  // Has to follow the creation of the widgets: it sets texts through their pointers and finds the
  // label by its object name.
  Retranslate();
}

void TSelectProfileDialog::Retranslate() {
  setWindowTitle(ZvTr("Multiple profiles found"));
  findChild<QLabel*>("lblProfiles")->setText(ZvTr("Select &Thunderbird profile:"));
  lbProfiles->setAccessibleName(ZvTr("Select Thunderbird profile:"));
  OKBtn->setText(ZvTr("OK"));
  CancelBtn->setText(ZvTr("Cancel"));
}

void TSelectProfileDialog::Prepare(const TProfileList& ProfList, const std::string& AProfile) {
  FList = &ProfList;
  lbProfiles->clear();
  for (size_t I = 0; I < ProfList.Count(); ++I) lbProfiles->addItem(ToQ(ProfList[I].ProfileName));
  const std::string Shown =
      ProfList.GetProfileName(AProfile.empty() ? ProfList.DefProfile() : AProfile);
  int Row = 0;
  // The loop does not stop at a match: of two profiles with the same shown name the later row is
  // selected. Without a match row 0 stays.
  for (int I = 0; I < lbProfiles->count(); ++I)
    if (lbProfiles->item(I)->text() == ToQ(Shown)) Row = I;
  if (lbProfiles->count() > 0) lbProfiles->setCurrentRow(Row);
}

bool TSelectProfileDialog::Execute(TPoint APos, const TProfileList& ProfList,
                                   std::string& AProfile) {
  Prepare(ProfList, AProfile);
  SetPosition(APos);
  if (TZvDialog::Execute() != mrOk) return false;
  // A selection made through the accessibility interface need not move
  // the current row.
  const QList<QListWidgetItem*> Selected = lbProfiles->selectedItems();
  const int Row = Selected.isEmpty() ? lbProfiles->currentRow() : lbProfiles->row(Selected.front());
  // An empty list has current row -1, so OK then returns false and leaves AProfile as it was.
  if (Row < 0 || static_cast<size_t>(Row) >= ProfList.Count()) return false;
  AProfile = ProfList[static_cast<size_t>(Row)].Name;
  return true;
}
