// A tab bar is read as a list of page tabs with a name that stays, the tab
// of the page shown selected; the tab widget around it is no Tab stop.
#include "ui/common/PageTabs.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QApplication>
#include <QGroupBox>
#include <QLineEdit>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>
#include <gtest/gtest.h>

#include "ui/common/Accessibility.h"

namespace {

// A tab widget without a name of its own in a titled box: the list is
// named by the box, never left without a name.
TEST(PageTabs, PagesOfATitledBoxAreNamedByIt) {
  InstallAccessibleRoles();
  QWidget Window;
  auto* Box = new QGroupBox(QStringLiteral("&Backup mail data"), &Window);
  auto* Inner = new QWidget(Box);
  auto* Pages = new QTabWidget(Inner);
  Pages->addTab(new QLineEdit(Pages), QStringLiteral("Settings"));
  QAccessibleInterface* List = QAccessible::queryAccessibleInterface(Pages->tabBar());
  ASSERT_NE(List, nullptr);
  EXPECT_EQ(List->text(QAccessible::Name), "Backup mail data");
  Pages->setAccessibleName(QStringLiteral("Options"));
  EXPECT_EQ(List->text(QAccessible::Name), "Options");
}

TEST(PageTabs, TheListKeepsItsNameAndTheShownPageIsSelected) {
  InstallAccessibleRoles();
  QWidget Window;
  auto* Layout = new QVBoxLayout(&Window);
  auto* Field = new QLineEdit(&Window);
  auto* Pages = new QTabWidget(&Window);
  Pages->setAccessibleName(QStringLiteral("Backup task settings"));
  for (const char* Page : {"&Directories to be backed up", "Task s&ettings", "Other o&ptions"})
    Pages->addTab(new QLineEdit(Pages), QString::fromLatin1(Page));
  Layout->addWidget(Field);
  Layout->addWidget(Pages);
  Window.show();
  QApplication::setActiveWindow(&Window);

  QAccessibleInterface* List = QAccessible::queryAccessibleInterface(Pages->tabBar());
  ASSERT_NE(List, nullptr);
  EXPECT_EQ(List->role(), QAccessible::PageTabList);
  ASSERT_GE(List->childCount(), 3);
  const auto Tab = [List](int I) { return List->child(I); };
  for (int Shown : {0, 2}) {
    SCOPED_TRACE(Shown);
    Pages->setCurrentIndex(Shown);
    EXPECT_EQ(List->text(QAccessible::Name), "Backup task settings");
    for (int I = 0; I < 3; ++I) {
      EXPECT_EQ(Tab(I)->role(), QAccessible::PageTab);
      EXPECT_EQ(Tab(I)->state().selected, I == Shown) << I;
      EXPECT_TRUE(Tab(I)->state().selectable);
      // Focused only where the bar has the keyboard.
      EXPECT_FALSE(Tab(I)->state().focused) << I;
      EXPECT_EQ(List->indexOfChild(Tab(I)), I);
    }
  }
  EXPECT_EQ(Tab(1)->text(QAccessible::Name), "Task settings");
  EXPECT_EQ(Tab(1)->text(QAccessible::Accelerator), "Alt+E");
  Tab(1)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
  EXPECT_EQ(Pages->currentIndex(), 1);

  // The bar is the Tab stop, the tab widget none.
  EXPECT_EQ(Pages->focusPolicy(), Qt::NoFocus);
  EXPECT_TRUE(Pages->tabBar()->focusPolicy() & Qt::TabFocus);
  Field->setFocus();
  QTest::keyClick(Field, Qt::Key_Tab);
  EXPECT_TRUE(Pages->tabBar()->hasFocus());
  EXPECT_TRUE(Tab(1)->state().focused);
  EXPECT_EQ(List->focusChild(), Tab(1));
}

// Ctrl+Tab and Ctrl+Shift+Tab change the page and put the keyboard on its
// tab, so a reader says the page's name; no control of a page has the
// focus on the way. A page that is off is passed over.
TEST(PageTabs, CtrlTabPutsTheKeyboardOnTheNewPagesTab) {
  InstallAccessibleRoles();
  // Outlives the window, whose end moves the focus once more.
  QList<QWidget*> Focused;
  QWidget Window;
  auto* Layout = new QVBoxLayout(&Window);
  auto* Pages = new QTabWidget(&Window);
  for (const char* Page : {"Sources", "Task settings", "Off", "Options"})
    Pages->addTab(new QLineEdit(Pages), QString::fromLatin1(Page));
  Pages->setTabEnabled(2, false);
  Layout->addWidget(Pages);
  Window.show();
  QApplication::setActiveWindow(&Window);
  QAccessibleInterface* List = QAccessible::queryAccessibleInterface(Pages->tabBar());
  ASSERT_NE(List, nullptr);
  QObject::connect(qApp, &QApplication::focusChanged, &Window, [&Focused](QWidget*, QWidget* Now) { Focused << Now; });
  Pages->widget(0)->setFocus();
  Focused.clear();
  struct TStep {
    Qt::Key Key;
    Qt::KeyboardModifiers Modifiers;
    int Page;
  };
  for (const TStep& Step : {TStep{Qt::Key_Tab, Qt::ControlModifier, 1}, TStep{Qt::Key_Tab, Qt::ControlModifier, 3},
                            TStep{Qt::Key_Tab, Qt::ControlModifier, 0},
                            TStep{Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier, 3}}) {
    SCOPED_TRACE(Step.Page);
    QTest::keyClick(QApplication::focusWidget(), Step.Key, Step.Modifiers);
    EXPECT_EQ(Pages->currentIndex(), Step.Page);
    EXPECT_TRUE(Pages->tabBar()->hasFocus());
    EXPECT_EQ(List->focusChild(), List->child(Step.Page));
    for (QWidget* Now : Focused) {
      if (Now != nullptr) {
        EXPECT_EQ(Now, Pages->tabBar());
      }
    }
  }
}

}  // namespace
