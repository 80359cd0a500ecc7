#include "ui/common/LanguageMenu.h"

#include <QAction>
#include <QActionGroup>
#include <QEvent>
#include <QMenu>

#include "ui/common/UiTexts.h"

TLanguageMenu::TLanguageMenu(QObject* Parent) : TLanguageMenu(LanguageListDir(), kLanguageListName, Parent) {}

TLanguageMenu::TLanguageMenu(const std::string& Dir, const std::string& FileName, QObject* Parent)
    : QObject(Parent), FList(Dir, FileName) {
  Reload();
}

TLanguageMenu::~TLanguageMenu() { SetMenu(nullptr); }

void TLanguageMenu::SetMenu(QMenu* Menu) {
  RemoveItems();
  if (FMenu) FMenu->removeEventFilter(this);
  FMenu = Menu;
  if (!FMenu) return;
  // The menu is a window of its own, so it hears of every change of the
  // language.
  FMenu->installEventFilter(this);
  BuildLanguageMenu();
}

void TLanguageMenu::Reload() {
  FList.ReadLanguageList();
  FList.LoadLanguageNames(CurrentLangCode);
  FList.SetSelectedLanguageCode(CurrentLangCode);
}

void TLanguageMenu::RemoveItems() {
  // Deleted later: a click on one of the items is still being handled.
  if (FGroup) {
    for (QAction* Item : FGroup->actions())
      if (FMenu) FMenu->removeAction(Item);
    FGroup->deleteLater();  // with its items
    FGroup = nullptr;
  }
  if (FSeparator) {
    if (FMenu) FMenu->removeAction(FSeparator);
    FSeparator->deleteLater();
    FSeparator = nullptr;
  }
}

void TLanguageMenu::BuildLanguageMenu() {
  RemoveItems();
  if (!FMenu) return;
  if (!FMenu->actions().isEmpty()) FSeparator = FMenu->addSeparator();
  FGroup = new QActionGroup(this);
  FGroup->setExclusive(true);
  for (int I = 0; I < FList.Count(); ++I) {
    QString Name = ToQ(FList.Names(I));
    // Only "System default" carries a mnemonic; a language's own name is
    // shown as it is.
    if (I > 0) Name.replace('&', QStringLiteral("&&"));
    auto* Item = new QAction(Name, FGroup);
    const std::string Code = FList.GetLangCode(I);
    Item->setObjectName(ToQ("miLanguage" + Code));
    Item->setCheckable(true);
    Item->setChecked(Code == FList.SelectedLanguageCode());
    Item->setData(I);
    FMenu->addAction(Item);
  }
  connect(FGroup, &QActionGroup::triggered, this, &TLanguageMenu::LangItemClick);
}

void TLanguageMenu::LangItemClick(QAction* Item) {
  const int Index = Item->data().toInt();
  const TLangCodeString Code = FList.GetLangCode(Index);
  TLangCodeString Effective;
  SetUserLanguage(Code, Effective);
  Reload();
  BuildLanguageMenu();
  emit LanguageChosen(ToQ(Effective));
}

bool TLanguageMenu::eventFilter(QObject* Watched, QEvent* Event) {
  if (Watched == FMenu && Event->type() == QEvent::LanguageChange) {
    Reload();
    BuildLanguageMenu();
  }
  return QObject::eventFilter(Watched, Event);
}
