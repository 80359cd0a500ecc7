/*
 * Shows a history list as actions at the end of one menu, with copies in a second menu if one is
 * set. Rebuilding means RemoveItems, then BuildItems: the first saves the text of the checked
 * entry, the second checks the entry with that text again. An action carries its full text as data
 * and its position in the caption; a click reads the position back and looks the entry up in the
 * list. The list is held by reference, so it must exist whenever items are built or clicked.
 */
#include "ui/common/HistoryListMenu.h"

#include <QAction>
#include <QActionGroup>
#include <QMenu>

#include "core/HistoryList.h"
#include "ui/common/UiTexts.h"

THistoryListMenu::THistoryListMenu(THistoryList& List, QObject* Parent) : QObject(Parent), FList(List) {}

THistoryListMenu::~THistoryListMenu() { RemoveItems(); }

void THistoryListMenu::SetMenu(QMenu* Menu) {
  // Must run while FMenu is still the old menu, since the items are taken out of FMenu.
  RemoveItems();
  FMenu = Menu;
  BuildItems();
}

void THistoryListMenu::SetMenu2(QMenu* Menu) {
  FMenu2 = Menu;
  Rebuild();
}

void THistoryListMenu::SetShowHotKeys(bool Value) {
  if (Value == FShowHotKeys) return;
  FShowHotKeys = Value;
  Rebuild();
}

void THistoryListMenu::SetRadioMenu(bool Value) {
  if (Value == FRadioMenu) return;
  FRadioMenu = Value;
  Rebuild();
}

void THistoryListMenu::Rebuild() {
  RemoveItems();
  BuildItems();
}

std::vector<QAction*> THistoryListMenu::Items() const {
  std::vector<QAction*> Result;
  for (const QPointer<QAction>& A : FOwnItems) {
    // The menu is the parent of its entries, so they die with it; their pointers are then null and
    // are skipped.
    if (A && !A->isSeparator()) Result.push_back(A);
  }
  return Result;
}

void THistoryListMenu::RemoveItems() {
  // The checked entry is remembered by its text, so it stays checked when
  // the list has moved it.
  const std::vector<QAction*> Entries = Items();
  // Without entries the remembered text stays, so the check survives unbinding one menu and
  // binding another.
  if (!Entries.empty()) FCheckedItem.clear();
  for (size_t I = 0; I < Entries.size(); ++I) {
    if (Entries[I]->isChecked()) FCheckedItem = FromQ(Entries[I]->data().toString());
  }
  // A click on an entry may change the list, and so rebuild the items
  // while the clicked one is still sending its signal: items go later.
  for (const QPointer<QAction>& A : FOwnItems) {
    if (!A) continue;
    if (FMenu) FMenu->removeAction(A);
    A->deleteLater();
  }
  FOwnItems.clear();
  if (FGroup) FGroup->deleteLater();
  FGroup = nullptr;
  ClearMenu2();
}

void THistoryListMenu::ClearMenu2() {
  if (!FMenu2) return;
  // Empties the whole menu, so it can hold no items of its own.
  for (QAction* A : FMenu2->actions()) {
    FMenu2->removeAction(A);
    A->deleteLater();
  }
}

void THistoryListMenu::BuildItems() {
  if (!FMenu) return;
  // Our own items are gone by now, so whatever is left belongs to the menu; an empty menu needs no
  // line.
  if (!FMenu->actions().isEmpty()) FOwnItems.emplace_back(FMenu->addSeparator());
  if (FRadioMenu) {
    FGroup = new QActionGroup(this);
    FGroup->setExclusive(true);
  }
  for (int I = 0; I < FList.Count(); ++I) {
    const std::string& Text = FList.Strings(I);
    auto* Item = new QAction(ToQ(HistoryMenuCaption(I, Text, FShowHotKeys)), FMenu);
    Item->setObjectName(QStringLiteral("itmHistory%1").arg(I));
    Item->setData(ToQ(Text));
    if (FRadioMenu) {
      Item->setCheckable(true);
      Item->setChecked(Text == FCheckedItem);
      FGroup->addAction(Item);
    }
    connect(Item, &QAction::triggered, this, [this, Item] { AutoItemClick(Item); });
    FMenu->addAction(Item);
    FOwnItems.emplace_back(Item);
  }
  if (!FMenu2) return;
  ClearMenu2();
  for (const QPointer<QAction>& A : FOwnItems) {
    if (A->isSeparator()) {
      FMenu2->addSeparator();
      continue;
    }
    QAction* Copy = FMenu2->addAction(A->text());
    Copy->setObjectName(A->objectName());
    Copy->setData(A->data());
    Copy->setCheckable(A->isCheckable());
    Copy->setChecked(A->isChecked());
    Copy->setEnabled(A->isEnabled());
    QAction* Original = A;
    // The click is passed on as one on the original, so the owner gets the same menu and index
    // either way.
    connect(Copy, &QAction::triggered, this, [this, Original] { AutoItemClick(Original); });
  }
}

bool THistoryListMenu::SelectMenuItem(const std::string& Text) {
  for (QAction* A : Items()) {
    if (FromQ(A->data().toString()) != Text) continue;
    A->setChecked(true);
    FCheckedItem = Text;
    return true;
  }
  return false;
}

void THistoryListMenu::AutoItemClick(QAction* Item) {
  // A click on a copy does not toggle the original, so it is checked here.
  if (Item->isCheckable()) Item->setChecked(true);
  const int Index = HistoryIndexFromCaption(FromQ(Item->text()));
  // The number comes from the caption, and the list may have become shorter since that was made;
  // such a click is ignored.
  if (Index < 0 || Index >= FList.Count()) return;
  if (OnAutoItemClick) {
    OnAutoItemClick(FMenu, FList.Strings(Index));
    return;
  }
  if (OnAutoItemClickIndex) OnAutoItemClickIndex(FMenu, Index);
}
