/*
 * Answers a screen reader for tab bars and moves the Tab stop of tab widgets to their bars.
 * PageTabsAccessible is the factory that wraps a QTabBar in a TPageTabs, which makes a TPageTab
 * the first time an index is asked for and keeps its id. A tab holds just the bar and its index
 * and reads the rest from the bar at each call, so changed texts and states need no update here.
 * LeaveTabStopsToBars works on the widgets themselves: it hands the focus policy to the bar and
 * installs a TPageKeys filter, which needs that policy on the bar to act.
 */
#include "ui/common/PageTabs.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QGroupBox>
#include <QHash>
#include <QKeyEvent>
#include <QKeySequence>
#include <QPointer>
#include <QTabBar>
#include <QTabWidget>
#include <QToolButton>

#include "ui/common/Accessibility.h"

namespace {

class TPageTab : public QAccessibleInterface, public QAccessibleActionInterface {
public:
  TPageTab(QTabBar* Bar, int Index) : Bar_(Bar), Index_(Index) {}

  // The pointer turns null when the bar is destroyed, and the index runs out of range when tabs
  // are removed: tab 3 is invalid once the count is 3.
  bool isValid() const override { return Bar_ && Index_ < Bar_->count(); }
  QObject* object() const override { return nullptr; }
  QWindow* window() const override { return Bar_ ? Bar_->window()->windowHandle() : nullptr; }
  QAccessible::Role role() const override { return QAccessible::PageTab; }

  QAccessible::State state() const override {
    QAccessible::State S;
    if (!isValid()) {
      S.invalid = true;
      return S;
    }
    const bool Shown = Bar_->isVisible() && Bar_->isTabVisible(Index_);
    S.invisible = !Shown;
    S.offscreen = !Shown;
    S.disabled = !Bar_->isEnabled() || !Bar_->isTabEnabled(Index_);
    // Focus belongs to the bar, so the tab borrows the bar's policy, the one LeaveTabStopsToBars
    // puts there.
    S.focusable = (Bar_->focusPolicy() & Qt::TabFocus) != 0;
    S.selectable = true;
    S.selected = Index_ == Bar_->currentIndex();
    S.focused = S.selected && Bar_->hasFocus();
    return S;
  }

  QRect rect() const override {
    if (!isValid()) return {};
    const QRect Tab = Bar_->tabRect(Index_);
    // tabRect is in the bar's coordinates, while accessibility clients expect screen coordinates.
    return QRect(Bar_->mapToGlobal(Tab.topLeft()), Tab.size());
  }

  QString text(QAccessible::Text Type) const override {
    if (!isValid()) return {};
    switch (Type) {
      case QAccessible::Name: {
        const QString Named = Bar_->accessibleTabName(Index_);
        return Named.isEmpty() ? WithoutMnemonic(Bar_->tabText(Index_)) : Named;
      }
      case QAccessible::Accelerator:
        // A text of "&Options" gives Alt+O; a text without a mnemonic gives an empty string.
        return QKeySequence::mnemonic(Bar_->tabText(Index_)).toString(QKeySequence::NativeText);
      case QAccessible::Description:
        return Bar_->tabToolTip(Index_);
      default:
        return {};
    }
  }
  void setText(QAccessible::Text, const QString&) override {}

  // The query returns the interface Qt has cached for the bar, so indexOfChild can compare it with
  // its own address.
  QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(Bar_.data()); }
  QAccessibleInterface* child(int) const override { return nullptr; }
  QAccessibleInterface* childAt(int, int) const override { return nullptr; }
  int childCount() const override { return 0; }
  int indexOfChild(const QAccessibleInterface*) const override { return -1; }

  void* interface_cast(QAccessible::InterfaceType Type) override {
    // The cast must be made here: the action base lies at another address than the object's first
    // base, and a void pointer can't be adjusted later.
    return Type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this) : nullptr;
  }
  QStringList actionNames() const override { return {pressAction()}; }
  void doAction(const QString& Action) override {
    if (isValid() && Action == pressAction()) Bar_->setCurrentIndex(Index_);
  }
  QStringList keyBindingsForAction(const QString&) const override { return {}; }

  int Index() const { return Index_; }

private:
  QPointer<QTabBar> Bar_;
  int Index_;
};

// The bar's scroll buttons, after its tabs.
QList<QToolButton*> ScrollButtons(const QTabBar* Bar) {
  return Bar->findChildren<QToolButton*>(QString(), Qt::FindDirectChildrenOnly);
}

class TPageTabs : public QAccessibleWidget {
public:
  // Qt tells of the tab of a new page as selected itself (its selection
  // event, passed on as the tab's selected state).
  explicit TPageTabs(QTabBar* Bar) : QAccessibleWidget(Bar, QAccessible::PageTabList) {}
  ~TPageTabs() override {
    // The tabs were registered by hand in child() and have no QObject whose end would remove them
    // from Qt's cache.
    for (const QAccessible::Id Id : std::as_const(Tabs_)) QAccessible::deleteAccessibleInterface(Id);
  }

  QString text(QAccessible::Text Type) const override {
    if (Type != QAccessible::Name) return QAccessibleWidget::text(Type);
    if (!Bar()->accessibleName().isEmpty()) return Bar()->accessibleName();
    const auto* Pages = qobject_cast<const QTabWidget*>(Bar()->parentWidget());
    if (Pages == nullptr) return {};
    if (!Pages->accessibleName().isEmpty()) return Pages->accessibleName();
    // Pages of a titled box (the mail window's "Backup mail data") are its.
    for (const QWidget* Up = Pages->parentWidget(); Up != nullptr && !Up->isWindow(); Up = Up->parentWidget())
      if (const auto* Box = qobject_cast<const QGroupBox*>(Up); Box != nullptr && !Box->title().isEmpty())
        return WithoutMnemonic(Box->title());
    return {};
  }

  // Tabs take the first indexes and scroll buttons the rest: with 4 tabs and 2 buttons there are 6
  // children, and child 4 is the first button. child() and indexOfChild() must keep the same
  // order.
  int childCount() const override { return Bar()->count() + static_cast<int>(ScrollButtons(Bar()).size()); }

  QAccessibleInterface* child(int Index) const override {
    if (Index < 0) return nullptr;
    if (Index < Bar()->count()) {
      // An index not asked for before gives 0, which is no registered id, so a tab is made. Later
      // calls return the same interface.
      if (const QAccessible::Id Id = Tabs_.value(Index)) return QAccessible::accessibleInterface(Id);
      auto* Tab = new TPageTab(Bar(), Index);
      Tabs_.insert(Index, QAccessible::registerAccessibleInterface(Tab));
      return Tab;
    }
    const QList<QToolButton*> Buttons = ScrollButtons(Bar());
    const int Button = Index - Bar()->count();
    return Button < Buttons.size() ? QAccessible::queryAccessibleInterface(Buttons.at(Button)) : nullptr;
  }

  int indexOfChild(const QAccessibleInterface* Child) const override {
    if (Child == nullptr) return -1;
    // All three tests come before the static_cast: a tab of this bar has the role, no object, and
    // this list as its parent.
    if (Child->role() == QAccessible::PageTab && Child->object() == nullptr && Child->parent() == this)
      return static_cast<const TPageTab*>(Child)->Index();
    // A child without an object casts to null, which is not in the list, so the result is -1.
    const int Button = static_cast<int>(ScrollButtons(Bar()).indexOf(qobject_cast<QToolButton*>(Child->object())));
    return Button < 0 ? -1 : Bar()->count() + Button;
  }

  QAccessibleInterface* focusChild() const override {
    const int Current = Bar()->currentIndex();
    return Bar()->hasFocus() && Current >= 0 ? child(Current) : nullptr;
  }

private:
  QTabBar* Bar() const { return static_cast<QTabBar*>(widget()); }
  mutable QHash<int, QAccessible::Id> Tabs_;
};

}  // namespace

namespace {

// Ctrl+Tab and Ctrl+Shift+Tab change the page as Qt's tab widget does, but
// the keyboard goes to the new page's tab, not to the first control of the
// page: a reader says the page's name ("Options, page tab") where it said
// only that control. Tab goes on into the page.
constexpr const char* kPageKeys = "zvPageKeys";

class TPageKeys : public QObject {
public:
  explicit TPageKeys(QObject* Parent) : QObject(Parent) { setObjectName(QLatin1String(kPageKeys)); }

protected:
  // Returning false lets the tab widget handle the key as usual; true ends the event here. The
  // filter is installed on tab widgets alone, which the cast of Watched relies on.
  bool eventFilter(QObject* Watched, QEvent* Event) override {
    if (Event->type() != QEvent::KeyPress) return false;
    const auto* Key = static_cast<QKeyEvent*>(Event);
    if ((Key->key() != Qt::Key_Tab && Key->key() != Qt::Key_Backtab) || !(Key->modifiers() & Qt::ControlModifier))
      return false;
    auto* Pages = static_cast<QTabWidget*>(Watched);
    QTabBar* Bar = Pages->tabBar();
    const int Count = Pages->count();
    if (Count < 2 || !(Bar->focusPolicy() & Qt::TabFocus) || !Bar->isVisible()) return false;
    // Qt usually reports Shift+Tab as Key_Backtab; Key_Tab with Shift counts as backward too.
    const int Step = Key->key() == Qt::Key_Backtab || (Key->modifiers() & Qt::ShiftModifier) ? -1 : 1;
    int Page = Pages->currentIndex();
    // Adding Count keeps the sum from going negative: one step back from page 0 of 4 is (0 - 1 +
    // 4) % 4 = 3. Disabled and hidden pages are passed over, and after Count passes the search is
    // back at the page it started from.
    for (int Pass = 0; Pass < Count; ++Pass) {
      Page = (Page + Step + Count) % Count;
      if (Pages->isTabEnabled(Page) && Pages->isTabVisible(Page)) break;
    }
    if (Page == Pages->currentIndex()) return false;
    // The control on the page that goes lets go first, so that Qt hands the
    // focus to no control of the new page on the way.
    if (QWidget* Focus = Pages->window()->focusWidget(); Focus != nullptr && Pages->isAncestorOf(Focus))
      Focus->clearFocus();
    Pages->setCurrentIndex(Page);
    Bar->setFocus(Qt::TabFocusReason);
    // Qt tells the bar focused, which a reader names by the whole bar; the
    // new page's own tab is what it should say.
    if (QAccessible::isActive()) {
      QAccessibleEvent Told(Bar, QAccessible::Focus);
      // The tab index serves as the child index because TPageTabs lists the tabs first.
      Told.setChild(Bar->currentIndex());
      QAccessible::updateAccessibility(&Told);
    }
    return true;
  }
};

}  // namespace

void LeaveTabStopsToBars(QWidget* Window) {
  for (QTabWidget* Pages : Window->findChildren<QTabWidget*>()) {
    // The filter is found again by its object name, so calling this at each show of a window adds
    // no second one. The tab widget owns it.
    if (Pages->findChild<QObject*>(QLatin1String(kPageKeys), Qt::FindDirectChildrenOnly) == nullptr)
      Pages->installEventFilter(new TPageKeys(Pages));
    const Qt::FocusPolicy Policy = Pages->focusPolicy();
    // On a second call the policy is already NoFocus; without this test it would be copied to the
    // bar and take away its Tab stop.
    if (Policy == Qt::NoFocus) continue;
    Pages->setFocusPolicy(Qt::NoFocus);
    Pages->tabBar()->setFocusPolicy(Policy);
  }
}

QAccessibleInterface* PageTabsAccessible(const QString& ClassName, QObject* Object) {
  // Null leaves the object to other factories. Qt also asks with the names of base classes, so a
  // class derived from QTabBar can get here too.
  if (ClassName != QLatin1String("QTabBar")) return nullptr;
  auto* Bar = qobject_cast<QTabBar*>(Object);
  return Bar != nullptr ? new TPageTabs(Bar) : nullptr;
}
