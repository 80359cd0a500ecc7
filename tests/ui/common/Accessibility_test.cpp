// What a screen reader is told about windows and fields, and the mnemonics
// menu entries get: the roles of plain top-level widgets, the names of the
// texts inside editable combo boxes, the first free letter of an entry.
#include "ui/common/Accessibility.h"

#include <QAccessible>
#include <QComboBox>
#include <QKeySequence>
#include <QCheckBox>
#include <QToolButton>
#include <QPushButton>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <gtest/gtest.h>
#include <memory>

#include "core/ZvSettings.h"
#include "support/UiTestSupport.h"
#include "ui/common/StatWind.h"

namespace {

QAccessible::Role RoleOf(QWidget* W) {
  QAccessibleInterface* Access = QAccessible::queryAccessibleInterface(W);
  return Access ? Access->role() : QAccessible::NoRole;
}

TEST(AccessibleRoles, PlainWindowsAreFramesAndMarkedOnesDialogs) {
  QWidget Plain(nullptr, Qt::Window);
  Plain.setWindowTitle(QStringLiteral("Plain"));
  EXPECT_EQ(RoleOf(&Plain), QAccessible::Window);

  TStatusWindow Status;
  EXPECT_EQ(RoleOf(&Status), QAccessible::Dialog);
  QAccessibleInterface* Access = QAccessible::queryAccessibleInterface(&Status);
  ASSERT_NE(Access, nullptr);
  EXPECT_EQ(Access->text(QAccessible::Name), Status.windowTitle());
}

TEST(AccessibleRoles, EditableComboTextsTakeTheComboOrLabelName) {
  QWidget Window;
  auto* Layout = new QHBoxLayout(&Window);
  auto* Label = new QLabel(QStringLiteral("Backup &destination:"), &Window);
  auto* Labelled = new QComboBox(&Window);
  Labelled->setEditable(true);
  Labelled->addItem(QStringLiteral("/media/backup"));
  Label->setBuddy(Labelled);
  auto* Named = new QComboBox(&Window);
  Named->setEditable(true);
  Named->setAccessibleName(QStringLiteral("Directories"));
  auto* Own = new QComboBox(&Window);
  Own->setEditable(true);
  Own->setAccessibleName(QStringLiteral("Combo"));
  Own->lineEdit()->setAccessibleName(QStringLiteral("Own name"));
  for (QWidget* W : {static_cast<QWidget*>(Label), static_cast<QWidget*>(Labelled), static_cast<QWidget*>(Named),
                     static_cast<QWidget*>(Own)})
    Layout->addWidget(W);

  Window.show();
  EXPECT_EQ(Labelled->lineEdit()->accessibleName(), "Backup destination:");
  EXPECT_EQ(Named->lineEdit()->accessibleName(), "Directories");
  EXPECT_EQ(Own->lineEdit()->accessibleName(), "Own name");

  // A label renamed while hidden names the field when the window shows again.
  Window.hide();
  Label->setText(QStringLiteral("&Restore to:"));
  Window.show();
  EXPECT_EQ(Labelled->lineEdit()->accessibleName(), "Restore to:");
}

TEST(Mnemonics, EntriesGetTheFirstFreeLetterWhenTheMenuOpens) {
  QMenu Menu;
  QAction* Manage = Menu.addAction(QStringLiteral("Manage backup tasks"));
  QAction* Make = Menu.addAction(QStringLiteral("Make new task"));
  QAction* Help = Menu.addAction(QStringLiteral("&Help"));
  QAction* Hidden = Menu.addAction(QStringLiteral("Hide Zembra"));
  Menu.addSeparator();
  QMenu* Sub = Menu.addMenu(QStringLiteral("Logs"));
  QAction* Show = Sub->addAction(QStringLiteral("Show ..."));
  GiveMnemonicsOnShow(&Menu);
  EXPECT_EQ(Manage->text(), "Manage backup tasks");  // nothing before the menu opens

  emit Menu.aboutToShow();
  EXPECT_EQ(Manage->text(), "&Manage backup tasks");
  EXPECT_EQ(Make->text(), "M&ake new task");
  EXPECT_EQ(Help->text(), "&Help");
  EXPECT_EQ(Hidden->text(), "H&ide Zembra");  // h belongs to Help
  EXPECT_EQ(Sub->title(), "&Logs");

  // A text set while the program runs gets its letter at the next opening;
  // the submenu's entries get theirs when it opens.
  Manage->setText(QStringLiteral("Move Zembra to background"));
  emit Menu.aboutToShow();
  EXPECT_EQ(Manage->text(), "&Move Zembra to background");
  emit Sub->aboutToShow();
  EXPECT_EQ(Show->text(), "&Show ...");
}

// With a screen reader running, every window that shows makes its texts
// and read-only fields Tab stops, whatever kind of window it is.
TEST(AccessibleRoles, AScreenReaderMakesTextsTabStopsInEveryWindow) {
  for (const bool Reader : {false, true}) {
    SCOPED_TRACE(Reader);
    const bool Before = ScreenReaderActive;
    ScreenReaderActive = Reader;
    QWidget Window(nullptr, Qt::Window);
    auto* Layout = new QHBoxLayout(&Window);
    auto* Text = new QLabel(QStringLiteral("Last backup: yesterday"), &Window);
    auto* Field = new QLineEdit(QStringLiteral("/media/backup"), &Window);
    Field->setReadOnly(true);
    Layout->addWidget(Text);
    Layout->addWidget(Field);
    Window.show();
    ScreenReaderActive = Before;
    EXPECT_EQ(Text->focusPolicy() == Qt::StrongFocus, Reader);
    if (Reader) EXPECT_EQ(Field->focusPolicy(), Qt::StrongFocus);
  }
}

// Every button and choice a window shows gets a mnemonic of its own: the
// texts stay, a button without a letter takes an Alt shortcut of a free
// letter of its text (an icon alone: of its name), and a choice that comes
// up later gets one too.
TEST(WindowMnemonics, EveryShownButtonGetsAMnemonicOfItsOwn) {
  QWidget Window(nullptr, Qt::Window);
  auto* Layout = new QHBoxLayout(&Window);
  auto* Next = new QPushButton(QStringLiteral("Find &next"), &Window);
  auto* No = new QPushButton(QStringLiteral("&No"), &Window);
  auto* Plain = new QPushButton(QStringLiteral("Nothing && more"), &Window);
  auto* Icon = new QToolButton(&Window);
  Icon->setAccessibleName(QStringLiteral("Help"));
  auto* Later = new QCheckBox(QStringLiteral("Only new"), &Window);
  Later->hide();
  for (QWidget* W : {static_cast<QWidget*>(Next), static_cast<QWidget*>(No), static_cast<QWidget*>(Plain),
                     static_cast<QWidget*>(Icon), static_cast<QWidget*>(Later)})
    Layout->addWidget(W);
  Window.show();
  zvuitest::RunQueuedCalls();
  EXPECT_EQ(Next->text(), QStringLiteral("Find &next"));
  EXPECT_EQ(No->text(), QStringLiteral("&No"));
  EXPECT_EQ(Plain->text(), QStringLiteral("Nothing && more"));
  EXPECT_EQ(Plain->shortcut(), QKeySequence(QStringLiteral("Alt+O")));
  EXPECT_EQ(Icon->shortcut(), QKeySequence(QStringLiteral("Alt+H")));
  Later->show();
  zvuitest::RunQueuedCalls();
  EXPECT_EQ(Later->text(), QStringLiteral("Only new"));
  EXPECT_EQ(Later->shortcut(), QKeySequence(QStringLiteral("Alt+L")));
}

}  // namespace
