/*
 * Lets the user pick one placeholder from pages of radio buttons that are rebuilt in place.
 * Prepare shows the first page for the requested kind; a click then goes to ItemChosen, which
 * either moves to another page through ShowPage or offers a cycle length for the item. FPage and
 * the button ids together identify the entry, and Choice turns them into text once the dialog is
 * accepted. The free functions at the end run the dialog directly or through the handler
 * registered with core.
 */
#include "ui/editor/PlaceHolderDlg.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "core/Translate.h"
#include "ui/common/DialogParts.h"
#include "ui/common/FormUtils.h"
#include "ui/common/UiTexts.h"
#include "ui/editor/DialogBuild.h"

TPlaceHolderDialog::TPlaceHolderDialog(QWidget* Parent) : TZvDialog(Parent) {
  setObjectName(QStringLiteral("TPlaceHolderDialog"));
  setWindowTitle(ZvTr("Insert placeholder"));
  gbPlaceholder = editordlg::Group(this, "gbPlaceholder", N_("Placeholder for"));
  ItemLayout = new QGridLayout(gbPlaceholder);
  ItemLayout->setColumnStretch(0, 1);
  Items = new QButtonGroup(this);
  edCycle = editordlg::Count(gbPlaceholder, "edCycle", kMinPhCycle, 99);
  edCycle->setAccessibleName(ZvTr("Length of the cycle"));
  edCycle->hide();
  auto* OKBtn = NewDialogButton(this, "OKBtn", true, mrOk);
  OKBtn->setText(ZvTr("OK"));
  auto* CancelBtn = NewDialogButton(this, "CancelBtn", false, mrCancel);
  CancelBtn->setText(ZvTr("Cancel"));
  auto* Main = new QVBoxLayout(this);
  Main->addWidget(gbPlaceholder);
  Main->addLayout(NewButtonRow("layButtons", {}, {OKBtn, CancelBtn}));
  // The window follows its size hint, so it grows and shrinks with the number of buttons on each
  // page.
  Main->setSizeConstraint(QLayout::SetFixedSize);
  connect(Items, &QButtonGroup::idClicked, this, [this](int Item) { ItemChosen(Item); });
}

void TPlaceHolderDialog::ShowPage(TPhPage Page, int Item) {
  FPage = Page;
  // The button clicked may be among them: it goes once its signal is done.
  for (QRadioButton* Button : FButtons) {
    Items->removeButton(Button);
    ItemLayout->removeWidget(Button);
    Button->hide();
    // Detached at once, since deletion comes later and the new page reuses the object names
    // rbItem0, rbItem1 and so on.
    Button->setParent(nullptr);
    Button->deleteLater();
  }
  FButtons.clear();
  edCycle->hide();
  const TPhPageDef& Def = PhPage(Page);
  QString Caption = ZvTr(Def.Caption);
  // Only the mail page names the action in its title; without an action it shows its own caption
  // alone, while other pages put "Placeholder for:" before theirs.
  if (Page == ppMail && !FAction.empty()) Caption = ZvTr("Placeholder for") + " " + ToQ(FAction);
  gbPlaceholder->setTitle(Page == ppMail ? Caption : ZvTr("Placeholder for") + ": " + ZvTr(Def.Caption));
  for (size_t I = 0; I < Def.Items.size(); ++I) {
    auto* Button = new QRadioButton(ZvTr(Def.Items[I].Text), gbPlaceholder);
    Button->setObjectName(QStringLiteral("rbItem%1").arg(I));
    // The id is the index in Def.Items and also the grid row. ItemChosen and Choice look entries
    // up by it, so the three must stay in step.
    Items->addButton(Button, static_cast<int>(I));
    ItemLayout->addWidget(Button, static_cast<int>(I), 0);
    // Made while the dialog shows, a button shows only when told.
    Button->show();
    FButtons.push_back(Button);
  }
  // An index outside the page leaves nothing checked. Checking by code does not emit idClicked, so
  // ItemChosen does not run and the cycle field stays hidden until a click.
  if (Item >= 0 && Item < static_cast<int>(FButtons.size())) {
    FButtons[Item]->setChecked(true);
    FButtons[Item]->setFocus();
  }
}

void TPlaceHolderDialog::ItemChosen(int Item) {
  const TPhItem& Chosen = PhPage(FPage).Items[Item];
  // An entry with an empty placeholder is a link to another page, not a result.
  if (Chosen.Placeholder[0] == '\0') {
    // Another page, on its first entry.
    ShowPage(Chosen.Target, 0);
    return;
  }
  edCycle->setVisible(Chosen.MaxCycle > 0);
  if (Chosen.MaxCycle == 0) return;
  // Beside its item, so it reads as that item's length.
  ItemLayout->addWidget(edCycle, Item, 1);
  // A lower maximum also pulls the current value down: with 50 in the field and a MaxCycle of 31,
  // it becomes 31.
  edCycle->setMaximum(Chosen.MaxCycle);
  setTabOrder(FButtons[Item], edCycle);
}

std::string TPlaceHolderDialog::Choice() const {
  // The cycle value is passed for items without a cycle too, and checkedId is -1 when no button is
  // checked.
  return PhChoice(FPage, Items->checkedId(), edCycle->value());
}

void TPlaceHolderDialog::Prepare(TPhType Kind, const std::string& Action) {
  FAction = Action;
  const TPhPage Page = FirstPhPage(Kind);
  ShowPage(Page, PhPage(Page).Preselected);
}

std::string TPlaceHolderDialog::Execute(TPoint APos, TPhType Kind, const std::string& Action) {
  Prepare(Kind, Action);
  SetPosition(APos.X < 0 || APos.Y < 0 ? kScreenCentrePos : APos);
  if (TZvDialog::Execute() != mrOk) return {};
  return Choice();
}

std::string SelectPlaceholderUi(TPoint APos, TPhType Kind, const std::string& Action) {
  TPlaceHolderDialog Dialog;
  return Dialog.Execute(APos, Kind, Action);
}

std::string SelectPlaceholderBelow(const QWidget* Button, TPhType Kind, const std::string& Action) {
  // This asks core's handler, not SelectPlaceholderUi, so it opens this dialog only after
  // InstallPlaceholderDialog has set it.
  return SelectPlaceholder(ToTPoint(CornerPos(Button, TCorner::BottomRight)), Kind, Action);
}

void InstallPlaceholderDialog() { SetSelectPlaceholderHandler(SelectPlaceholderUi); }
