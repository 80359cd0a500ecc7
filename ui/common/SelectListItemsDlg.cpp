/*
 * Shows the caller's entries as a sorted check list and writes the ticks back into their tags.
 * Prepare stores the index of its entry with each row, so the rows can stand in another order than
 * the caller's list, and Execute finds the entry again by that index. Until OK the ticks live only
 * in the widget's items.
 */
#include "ui/common/SelectListItemsDlg.h"

#include <QListWidget>
#include <algorithm>
#include <numeric>

#include "core/StringUtils.h"
#include "ui/common/UiTexts.h"
#include "ui_SelectListItemsDlg.h"

TSelectListItemsDialog::TSelectListItemsDialog(QWidget* Parent)
    : TZvDialog(Parent), ui(std::make_unique<Ui::TSelectListItemsDialog>()) {
  ui->setupUi(this);
  SetButtonResult(ui->OKBtn, mrOk);
  SetButtonResult(ui->CancelBtn, mrCancel);
  connect(ui->btSelAll, &QPushButton::clicked, this, [this] { TickAll(true); });
  connect(ui->btSelNone, &QPushButton::clicked, this, [this] { TickAll(false); });
}

TSelectListItemsDialog::~TSelectListItemsDialog() = default;

// The caller's title is saved around retranslateUi, which would replace it with the form's own.
void TSelectListItemsDialog::Retranslate() {
  const QString Title = windowTitle();
  ui->retranslateUi(this);
  setWindowTitle(Title);
}

void TSelectListItemsDialog::TickAll(bool Ticked) {
  for (int i = 0; i < ui->clItems->count(); ++i) ui->clItems->item(i)->setCheckState(Ticked ? Qt::Checked : Qt::Unchecked);
}

void TSelectListItemsDialog::Prepare(const std::string& ATitle, const std::string& ADesc, const std::string& AName,
                                     const std::vector<TTaggedEntry>& SList) {
  setWindowTitle(ToQ(ATitle));
  ui->paTop->setVisible(!ADesc.empty());
  ui->laDesc->setText(ToQ(ADesc));
  ui->laName->setText(ToQ(AName));
  ui->laName->setVisible(!AName.empty());
  ui->clItems->setToolTip(ToQ(AName));
  ui->clItems->setAccessibleName(AName.empty() ? ZvTr("Select items") : ToQ(AName));
  // Shown sorted; each item keeps the place of its entry in the caller's list.
  std::vector<size_t> Order(SList.size());
  // Only the indexes are sorted and SList stays as it is: for the texts b, a Order becomes 1, 0,
  // and the first row carries index 1. Equal texts keep the caller's order.
  std::iota(Order.begin(), Order.end(), size_t{0});
  std::stable_sort(Order.begin(), Order.end(),
                   [&](size_t A, size_t B) { return CompareText(SList[A].Text, SList[B].Text) < 0; });
  ui->clItems->clear();
  for (size_t Index : Order) {
    // Constructing the item with the list as its parent appends it and makes the list its owner.
    auto* Item = new QListWidgetItem(ToQ(SList[Index].Text), ui->clItems);
    Item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
    Item->setCheckState((SList[Index].Tag & 1) != 0 ? Qt::Checked : Qt::Unchecked);
    Item->setData(Qt::UserRole, static_cast<qulonglong>(Index));
  }
  if (ui->clItems->count() > 0) ui->clItems->setCurrentRow(0);
  ui->clItems->setFocus();
}

bool TSelectListItemsDialog::Execute(TPoint APos, const std::string& ATitle, const std::string& ADesc,
                                     const std::string& AName, std::vector<TTaggedEntry>& SList) {
  Prepare(ATitle, ADesc, AName, SList);
  SetPosition(APos);
  if (TZvDialog::Execute() != mrOk) return false;
  for (int i = 0; i < ui->clItems->count(); ++i) {
    const QListWidgetItem* Item = ui->clItems->item(i);
    TTaggedEntry& Entry = SList.at(Item->data(Qt::UserRole).toULongLong());
    // Replaces bit 0 and keeps the rest: a Tag of 6 becomes 7 when ticked, and 7 becomes 6 when
    // not.
    Entry.Tag = (Entry.Tag & ~intptr_t{1}) | (Item->checkState() == Qt::Checked ? 1 : 0);
  }
  return true;
}

bool SelectListEntries(TPoint APos, const std::string& ATitle, const std::string& ADesc, const std::string& AName,
                       std::vector<TTaggedEntry>& SList) {
  TSelectListItemsDialog Dialog;
  return Dialog.Execute(APos, ATitle, ADesc, AName, SList);
}
