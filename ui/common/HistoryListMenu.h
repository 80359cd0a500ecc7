#pragma once
// The menu side of a most-recently-used list (core/HistoryList): the
// entries as numbered items behind the items a menu had before (after a
// separator line), their number in hexadecimal as the hot key ("&1 name",
// ..., "&f name", "&10 name"), optionally as radio items of which the one
// chosen last stays checked, and optionally copied into a second menu. A
// click hands the entry (or its index) to the owner. The list itself stays
// plain C++; after changing it the owner calls Rebuild.
#include <QObject>
#include <QPointer>
#include <functional>
#include <string>
#include <vector>

class QAction;
class QActionGroup;
class QMenu;
class THistoryList;

class THistoryListMenu : public QObject {
  Q_OBJECT
  Q_DISABLE_COPY_MOVE(THistoryListMenu)
public:
  explicit THistoryListMenu(THistoryList& List, QObject* Parent = nullptr);
  ~THistoryListMenu() override;

  // Binds Menu: the items added to the menu bound before go; Menu's own
  // items stay in front. nullptr unbinds.
  void SetMenu(QMenu* Menu);
  QMenu* Menu() const { return FMenu; }
  // A second menu that holds a copy of the entries (and only them).
  void SetMenu2(QMenu* Menu);
  // With hot keys (default) an "&" of an entry marks its letter; without,
  // it shows as itself.
  void SetShowHotKeys(bool Value);
  // Radio items; the entry chosen last stays checked across rebuilds.
  void SetRadioMenu(bool Value);

  // The list changed: the items are made again.
  void Rebuild();
  // Checks the item of the entry equal to Text; false when there is none.
  bool SelectMenuItem(const std::string& Text);
  // The entries' items of the bound menu, in list order.
  std::vector<QAction*> Items() const;

  // A click on an entry: the menu and the entry's text, else (when that is
  // not set) its index.
  std::function<void(QMenu* Sender, const std::string& Text)> OnAutoItemClick;
  std::function<void(QMenu* Sender, int Index)> OnAutoItemClickIndex;

private:
  void RemoveItems();
  void BuildItems();
  void ClearMenu2();
  void AutoItemClick(QAction* Item);

  THistoryList& FList;
  QPointer<QMenu> FMenu;
  QPointer<QMenu> FMenu2;
  QActionGroup* FGroup = nullptr;
  std::vector<QPointer<QAction>> FOwnItems;  // separator and entries in FMenu
  std::string FCheckedItem;
  bool FShowHotKeys = true;
  bool FRadioMenu = false;
};
