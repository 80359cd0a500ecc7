// What a screen reader is told about windows and fields, and the mnemonics
// menu entries get: the roles of plain top-level widgets, the names of the
// texts inside editable combo boxes, the first free letter of an entry.
#include "ui/common/Accessibility.h"

#include <QAccessible>
#include <QComboBox>
#include <QKeySequence>
#include <QCheckBox>
#include <QGroupBox>
#include <QRadioButton>
#include <QVBoxLayout>
#include <QToolButton>
#include <QPushButton>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <gtest/gtest.h>
#include <memory>
#include <set>
#include <string_view>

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

// The letter a control's text marks, or '\0'.
char MarkOf(const QString& Text) {
  for (qsizetype I = Text.indexOf(QLatin1Char('&')); I >= 0 && I + 1 < Text.size();
       I = Text.indexOf(QLatin1Char('&'), I + 2))
    if (Text.at(I + 1) != QLatin1Char('&')) return Text.at(I + 1).toLower().toLatin1();
  return '\0';
}

// Runs the window's turns until the letters given after a paint are done.
void Settle() {
  for (int I = 0; I < 4; ++I) zvuitest::RunQueuedCalls();
}

// Every button and choice a window shows gets a mnemonic of its own, shown
// in its text: the letters the program's texts give stay (as do those of
// labels of fields), the others get a free letter of their text, the first
// of a word where free; a literal "&&" stays; a text without a free letter
// gets one after it, read without it; an icon alone gets an Alt shortcut
// of its name; a control that comes up later, and a text set later, get a
// letter again.
TEST(WindowMnemonics, EveryShownButtonAndChoiceGetsAMnemonicOfItsOwn) {
  QWidget Window(nullptr, Qt::Window);
  auto* Layout = new QHBoxLayout(&Window);
  auto* Target = new QLabel(QStringLiteral("&Target:"), &Window);
  auto* Field = new QLineEdit(&Window);
  Target->setBuddy(Field);
  auto* Next = new QPushButton(QStringLiteral("Find &next"), &Window);
  auto* Open = new QPushButton(QStringLiteral("&Open"), &Window);
  auto* Plain = new QPushButton(QStringLiteral("Nothing && more"), &Window);
  auto* Only = new QCheckBox(QStringLiteral("Only new"), &Window);
  auto* Newest = new QRadioButton(QStringLiteral("Newest"), &Window);
  auto* Encrypt = new QGroupBox(QStringLiteral("Encrypt files"), &Window);
  Encrypt->setCheckable(true);
  auto* On = new QPushButton(QStringLiteral("On"), &Window);
  auto* Icon = new QToolButton(&Window);
  Icon->setAccessibleName(QStringLiteral("Help"));
  auto* Later = new QCheckBox(QStringLiteral("Keep later"), &Window);
  Later->hide();
  for (QWidget* W :
       std::initializer_list<QWidget*>{Target, Field, Next, Open, Plain, Only, Newest, Encrypt, On, Icon, Later})
    Layout->addWidget(W);
  Window.show();
  Settle();
  const std::pair<QAbstractButton*, QString> Expected[] = {
      {Next, "Find &next"},        {Open, "&Open"},       {Plain, "Nothing && &more"},
      {Only, "On&ly new"},         {Newest, "Ne&west"},   {On, "On (&A)"}};
  for (const auto& [Button, Text] : Expected) EXPECT_EQ(Button->text(), Text);
  EXPECT_EQ(Encrypt->title(), "&Encrypt files");
  EXPECT_EQ(On->accessibleName(), "On");  // read without the letter after it
  EXPECT_EQ(Only->accessibleName(), "");
  EXPECT_EQ(Icon->shortcut(), QKeySequence(QStringLiteral("Alt+H")));
  // The keys do what the marks say.
  EXPECT_EQ(Only->shortcut(), QKeySequence(QStringLiteral("Alt+L")));

  Later->show();
  Settle();
  EXPECT_EQ(Later->text(), "&Keep later");
  // A text the program sets anew (the mark and key gone) gets a letter
  // again once it shows; one with the program's own letter keeps it.
  Plain->setText(QStringLiteral("Move to background"));
  On->setText(QStringLiteral("Off"));
  Settle();
  EXPECT_EQ(Plain->text(), "&Move to background");
  EXPECT_EQ(On->text(), "O&ff");
  EXPECT_EQ(On->accessibleName(), "");
  Only->setText(QStringLiteral("&Unchanged only"));
  Settle();
  EXPECT_EQ(Only->text(), "&Unchanged only");
  std::set<char> Seen;
  for (QAbstractButton* B : Window.findChildren<QAbstractButton*>()) {
    const char Letter = B == Icon ? 'h' : MarkOf(B->text());
    EXPECT_NE(Letter, '\0') << B->text().toStdString();
    EXPECT_TRUE(Seen.insert(Letter).second) << B->text().toStdString();
  }
}

// More buttons and choices than letters and digits: every button and check
// box keeps one, radio choices (reached with Tab and the arrow keys) go
// without, and their group's title gets a free letter instead.
TEST(WindowMnemonics, ACrowdedWindowLeavesOnlyRadioChoicesWithout) {
  QWidget Window(nullptr, Qt::Window);
  auto* Layout = new QVBoxLayout(&Window);
  QList<QCheckBox*> Boxes;
  for (const char C : std::string_view("abcdefghijklmnopqrstvwxyz0123456789")) {  // all but u
    Boxes.append(new QCheckBox(QStringLiteral("Box ") + QLatin1Char(C), &Window));
    Layout->addWidget(Boxes.back());
  }
  auto* Unit = new QGroupBox(QStringLiteral("Unit"), &Window);
  auto* UnitLayout = new QVBoxLayout(Unit);
  auto* Kilo = new QRadioButton(QStringLiteral("Kilo"), Unit);
  auto* Mega = new QRadioButton(QStringLiteral("Mega"), Unit);
  UnitLayout->addWidget(Kilo);
  UnitLayout->addWidget(Mega);
  Layout->addWidget(Unit);
  // Taken letters first: each box is given its own digit or letter.
  Window.show();
  Settle();
  std::set<char> Seen;
  for (QCheckBox* Box : Boxes) {
    const char Letter = MarkOf(Box->text());
    EXPECT_NE(Letter, '\0') << Box->text().toStdString();
    EXPECT_TRUE(Seen.insert(Letter).second) << Box->text().toStdString();
  }
  EXPECT_EQ(Kilo->text(), "Kilo");
  EXPECT_EQ(Mega->text(), "Mega");
  EXPECT_EQ(Unit->title(), "&Unit");
}

// Letters the program's texts give stay unless they cannot: of two texts
// marking one letter the later gets another; where buttons and check boxes
// run short, radio choices give up theirs; a disabled control goes without
// first and gets a letter once enabled.
TEST(WindowMnemonics, TheProgramsLettersGiveWayWhereTheyCannotStay) {
  QWidget Window(nullptr, Qt::Window);
  auto* Layout = new QVBoxLayout(&Window);
  auto* Save = new QPushButton(QStringLiteral("&Save"), &Window);
  auto* Search = new QPushButton(QStringLiteral("&Search"), &Window);
  Layout->addWidget(Save);
  Layout->addWidget(Search);
  Window.show();
  Settle();
  EXPECT_EQ(Save->text(), "&Save");
  EXPECT_EQ(Search->text(), "S&earch");

  // All keys but k, m and s to boxes; the radio choices mark k and m, a box
  // wants one of them.
  QWidget Crowded(nullptr, Qt::Window);
  auto* Column = new QVBoxLayout(&Crowded);
  QList<QCheckBox*> Boxes;
  for (const char C : std::string_view("abcdefghijlnopqrtuvwxyz0123456789")) {
    Boxes.append(new QCheckBox(QStringLiteral("Box ") + QLatin1Char(C), &Crowded));
    Column->addWidget(Boxes.back());
  }
  auto* Kilo = new QRadioButton(QStringLiteral("&Kilo"), &Crowded);
  auto* Mega = new QRadioButton(QStringLiteral("&Mega"), &Crowded);
  auto* Km = new QCheckBox(QStringLiteral("Km"), &Crowded);
  auto* Seen = new QCheckBox(QStringLiteral("Seen"), &Crowded);
  auto* Ended = new QCheckBox(QStringLiteral("Ended"), &Crowded);
  Ended->setEnabled(false);
  for (QWidget* W : std::initializer_list<QWidget*>{Kilo, Mega, Km, Seen, Ended}) Column->addWidget(W);
  Crowded.show();
  Settle();
  EXPECT_NE(MarkOf(Km->text()), '\0') << Km->text().toStdString();
  EXPECT_NE(MarkOf(Seen->text()), '\0') << Seen->text().toStdString();
  EXPECT_EQ(int(MarkOf(Kilo->text()) != '\0') + int(MarkOf(Mega->text()) != '\0'), 1)
      << Kilo->text().toStdString() << " " << Mega->text().toStdString();
  EXPECT_EQ(Ended->text(), "Ended");
  // Enabled, with a box that gives way: its letter goes to the one enabled.
  Seen->setEnabled(false);
  Ended->setEnabled(true);
  Settle();
  EXPECT_NE(MarkOf(Ended->text()), '\0') << Ended->text().toStdString();
  std::set<char> Letters;
  for (QAbstractButton* B : Crowded.findChildren<QAbstractButton*>())
    if (const char L = MarkOf(B->text()); L != '\0' && B->isEnabled()) {
      EXPECT_TRUE(Letters.insert(L).second) << B->text().toStdString();
    }
}

}  // namespace
