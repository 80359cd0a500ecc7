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
#include <QDialog>
#include <QShortcut>
#include <QStackedWidget>
#include <QStringListModel>
#include <QListView>
#include <QTimer>
#include <QApplication>
#include <QTest>
#include <QMenu>
#include <gtest/gtest.h>
#include <memory>
#include <set>
#include <string_view>

#include "core/ZvSettings.h"
#include "support/UiTestSupport.h"
#include "ui/common/StatWind.h"
#include "ui/common/WindowLetters.h"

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

// A reader names an editable combo box by the text it holds and takes its
// name from a label beside it only: one alone in a titled group, or one on
// a page whose label stands outside the page, gets an unseen label with its
// name; one with a label beside it gets none.
TEST(AccessibleRoles, EditableCombosWithoutALabelBesideThemGetAnUnseenOne) {
  QWidget Window;
  auto* Layout = new QVBoxLayout(&Window);
  auto* Group = new QGroupBox(QStringLiteral("Restore to"), &Window);
  auto* InGroup = new QComboBox(Group);
  InGroup->setEditable(true);
  InGroup->addItem(QStringLiteral("/home/ann/restored"));
  (new QVBoxLayout(Group))->addWidget(InGroup);
  auto* Location = new QLabel(QStringLiteral("Location:"), &Window);
  auto* Pages = new QStackedWidget(&Window);
  auto* OnPage = new QComboBox(Pages);
  OnPage->setEditable(true);
  OnPage->setAccessibleName(QStringLiteral("Location"));
  Pages->addWidget(OnPage);
  Location->setBuddy(OnPage);
  auto* Beside = new QLabel(QStringLiteral("Destination:"), &Window);
  auto* Labelled = new QComboBox(&Window);
  Labelled->setEditable(true);
  Beside->setBuddy(Labelled);
  for (QWidget* W : {static_cast<QWidget*>(Group), static_cast<QWidget*>(Location), static_cast<QWidget*>(Pages),
                     static_cast<QWidget*>(Beside), static_cast<QWidget*>(Labelled)})
    Layout->addWidget(W);
  Window.show();
  const auto UnseenLabelOf = [](QComboBox* Combo) -> QLabel* {
    for (QLabel* L : Combo->parentWidget()->findChildren<QLabel*>(Qt::FindDirectChildrenOnly))
      if (L->buddy() == Combo && L->isHidden()) return L;
    return nullptr;
  };
  ASSERT_NE(UnseenLabelOf(InGroup), nullptr);
  EXPECT_EQ(UnseenLabelOf(InGroup)->text(), "Restore to");
  ASSERT_NE(UnseenLabelOf(OnPage), nullptr);
  EXPECT_EQ(UnseenLabelOf(OnPage)->text(), "Location");
  EXPECT_EQ(UnseenLabelOf(Labelled), nullptr);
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
    if (Reader) {
      EXPECT_EQ(Field->focusPolicy(), Qt::StrongFocus);
    }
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
// in its text: the letter the program's text gives where it is free (those
// of labels of fields stay), else a free letter of its text, the first of a
// word where free; a literal "&&" stays; a text without a free letter gets
// one after it, read without it; an icon alone gets an Alt shortcut of its
// name; a control hidden at first, and a text set later, get a letter too.
TEST(WindowMnemonics, EveryShownButtonAndChoiceGetsAMnemonicOfItsOwn) {
  QWidget Window(nullptr, Qt::Window);
  auto* Layout = new QHBoxLayout(&Window);
  auto* Target = new QLabel(QStringLiteral("&Target:"), &Window);
  auto* Field = new QLineEdit(&Window);
  Target->setBuddy(Field);
  auto* Origin = new QLabel(QStringLiteral("&Origin:"), &Window);
  auto* OriginField = new QLineEdit(&Window);
  Origin->setBuddy(OriginField);
  auto* Next = new QPushButton(QStringLiteral("Find &next"), &Window);
  auto* Open = new QPushButton(QStringLiteral("&Open"), &Window);
  auto* Plain = new QPushButton(QStringLiteral("Nothing && more"), &Window);
  auto* Only = new QCheckBox(QStringLiteral("Only new"), &Window);
  auto* Newest = new QRadioButton(QStringLiteral("Newest"), &Window);
  auto* Encrypt = new QGroupBox(QStringLiteral("Encrypt files"), &Window);
  Encrypt->setCheckable(true);
  auto* On = new QPushButton(QStringLiteral("To"), &Window);
  auto* Icon = new QToolButton(&Window);
  Icon->setAccessibleName(QStringLiteral("Help"));
  auto* Later = new QCheckBox(QStringLiteral("Keep later"), &Window);
  Later->hide();
  for (QWidget* W :
       std::initializer_list<QWidget*>{Target, Field, Origin, OriginField, Next, Open, Plain, Only, Newest, Encrypt, On,
                                       Icon, Later})
    Layout->addWidget(W);
  Window.show();
  Settle();
  const std::pair<QAbstractButton*, QString> Expected[] = {
      {Next, "Find &next"},        {Open, "O&pen"},       {Plain, "Nothing && &more"},
      {Only, "On&ly new"},         {Newest, "Ne&west"},   {On, "To (&A)"}};
  for (const auto& [Button, Text] : Expected) EXPECT_EQ(Button->text(), Text);
  EXPECT_EQ(Encrypt->title(), "&Encrypt files");
  EXPECT_EQ(On->accessibleName(), "To");  // read without the letter after it
  EXPECT_EQ(Only->accessibleName(), "");
  EXPECT_EQ(Icon->shortcut(), QKeySequence(QStringLiteral("Alt+H")));
  // The keys do what the marks say.
  EXPECT_EQ(Only->shortcut(), QKeySequence(QStringLiteral("Alt+L")));

  Later->show();
  Settle();
  EXPECT_EQ(Later->text(), "&Keep later");
  // A text the program sets anew (the mark and key gone) gets a letter
  // again once it paints; one with the program's own free letter keeps it.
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
// run short, radio choices give up theirs, whatever is enabled.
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

  // The labels of two fields shown together: the first keeps the letter
  // both mark, and a button gives way to a label.
  QWidget Fields(nullptr, Qt::Window);
  auto* Grid = new QVBoxLayout(&Fields);
  auto* Prefix = new QLabel(QStringLiteral("&Prefix:"), &Fields);
  auto* Pattern = new QLabel(QStringLiteral("&Pattern:"), &Fields);
  auto* Paste = new QPushButton(QStringLiteral("&Paste"), &Fields);
  for (QLabel* Label : {Prefix, Pattern}) {
    auto* Field = new QLineEdit(&Fields);
    Label->setBuddy(Field);
    Grid->addWidget(Label);
    Grid->addWidget(Field);
  }
  Grid->addWidget(Paste);
  Fields.show();
  Settle();
  EXPECT_EQ(Prefix->text(), "&Prefix:");
  EXPECT_EQ(Pattern->text(), "P&attern:");
  EXPECT_EQ(Paste->text(), "Pa&ste");

  // A choice whose only letter a button holds moves the button to another
  // letter of its text.
  QWidget Sizes(nullptr, Qt::Window);
  auto* SizesLayout = new QVBoxLayout(&Sizes);
  auto* Copy = new QPushButton(QStringLiteral("Copy"), &Sizes);
  auto* Unit = new QGroupBox(QStringLiteral("Unit"), &Sizes);
  auto* UnitLayout = new QVBoxLayout(Unit);
  auto* Centi = new QRadioButton(QStringLiteral("C"), Unit);
  auto* Milli = new QRadioButton(QStringLiteral("M"), Unit);
  UnitLayout->addWidget(Centi);
  UnitLayout->addWidget(Milli);
  SizesLayout->addWidget(Copy);
  SizesLayout->addWidget(Unit);
  Sizes.show();
  Settle();
  EXPECT_EQ(Copy->text(), "C&opy");
  EXPECT_EQ(Centi->text(), "&C");
  EXPECT_EQ(Milli->text(), "&M");

  // All keys but k, m and s to boxes; the radio choices mark k and m, three
  // boxes want one of k, m, s or a letter a box holds.
  QWidget Crowded(nullptr, Qt::Window);
  auto* Column = new QVBoxLayout(&Crowded);
  for (const char C : std::string_view("abcdefghijlnopqrtuvwxyz0123456789"))
    Column->addWidget(new QCheckBox(QStringLiteral("Box ") + QLatin1Char(C), &Crowded));
  auto* Kilo = new QRadioButton(QStringLiteral("&Kilo"), &Crowded);
  auto* Mega = new QRadioButton(QStringLiteral("&Mega"), &Crowded);
  auto* Km = new QCheckBox(QStringLiteral("Km"), &Crowded);
  auto* Seen = new QCheckBox(QStringLiteral("Seen"), &Crowded);
  auto* Ended = new QCheckBox(QStringLiteral("Ended"), &Crowded);
  Ended->setEnabled(false);
  for (QWidget* W : std::initializer_list<QWidget*>{Kilo, Mega, Km, Seen, Ended}) Column->addWidget(W);
  Crowded.show();
  Settle();
  EXPECT_EQ(Kilo->text(), "Kilo");
  EXPECT_EQ(Mega->text(), "Mega");
  std::set<char> Letters;
  for (QCheckBox* B : Crowded.findChildren<QCheckBox*>()) {
    const char L = MarkOf(B->text());
    EXPECT_NE(L, '\0') << B->text().toStdString();
    EXPECT_TRUE(Letters.insert(L).second) << B->text().toStdString();
  }
}

// The texts of a window's buttons and choices, in the order they were made.
QStringList TextsOf(const QWidget& Window) {
  QStringList Texts;
  for (const QAbstractButton* B : Window.findChildren<QAbstractButton*>()) Texts << B->text();
  for (const QGroupBox* G : Window.findChildren<QGroupBox*>()) Texts << G->title();
  return Texts;
}

// A window of the kind the main window is: a list's buttons, a start
// button, an end button, choices; some disabled or hidden as a state has
// them (an empty list: nothing to start, nothing to remove).
struct TStateWindow {
  QWidget Window{nullptr, Qt::Window};
  QList<QAbstractButton*> Buttons;

  explicit TStateWindow(const std::set<std::string_view>& Off, const std::set<std::string_view>& Hidden) {
    auto* Layout = new QVBoxLayout(&Window);
    for (const char* Text : {"Tools", "End", "New", "Open", "Remove", "Remove all", "Edit", "Start backup",
                             "Show log", "Shortcut", "Errors", "Keep running"}) {
      QAbstractButton* B = std::string_view(Text) == "Keep running" ? static_cast<QAbstractButton*>(new QCheckBox(&Window))
                                                                    : new QPushButton(&Window);
      B->setText(QString::fromLatin1(Text));
      B->setEnabled(!Off.count(Text));
      B->setVisible(!Hidden.count(Text));
      Layout->addWidget(B);
      Buttons << B;
    }
    auto* Unit = new QGroupBox(QStringLiteral("Unit"), &Window);
    auto* UnitLayout = new QVBoxLayout(Unit);
    for (const char* Text : {"Days", "Weeks"}) UnitLayout->addWidget(new QRadioButton(QString::fromLatin1(Text), Unit));
    Layout->addWidget(Unit);
    Window.show();
    Settle();
  }
};

// A window's letters are the same at every start and in every state: a
// control disabled or hidden at the start (an empty task list) takes the
// letter it has when enabled and shown, and enabling, disabling, hiding or
// showing one later moves no letter.
TEST(WindowMnemonics, LettersAreTheSameInEveryState) {
  const QStringList Plain = TextsOf(TStateWindow({}, {}).Window);
  // The buttons have a letter each (the choices may go without where their
  // group's title has one: it reaches the checked choice).
  std::set<char> Seen;
  for (const QString& Text : Plain.mid(0, 12)) EXPECT_NE(MarkOf(Text), '\0') << Text.toStdString();
  for (const QString& Text : Plain) {
    if (MarkOf(Text) != '\0') {
      EXPECT_TRUE(Seen.insert(MarkOf(Text)).second) << Text.toStdString();
    }
  }
  const struct {
    std::set<std::string_view> Off, Hidden;
  } States[] = {
      {{"Start backup", "Remove", "Remove all", "Edit", "Show log", "Shortcut"}, {"Errors"}},
      {{"Tools"}, {}},
      {{}, {"Start backup", "New", "Keep running"}},
  };
  for (const auto& State : States) {
    TStateWindow Started(State.Off, State.Hidden);
    EXPECT_EQ(TextsOf(Started.Window), Plain);
    // Each control changes its state once more, at once.
    for (QAbstractButton* B : Started.Buttons) {
      B->setEnabled(!B->isEnabled());
      B->setVisible(!B->isVisible());
    }
    Settle();
    EXPECT_EQ(TextsOf(Started.Window), Plain);
  }
}

// Controls on two pages of a stack are never shown together and may share
// a letter; those shown with every page keep free the letters the fields
// of the pages hold, and keep theirs whichever page shows.
TEST(WindowMnemonics, PagesShareLettersAndTheControlsRoundThemKeepTheirs) {
  QWidget Window(nullptr, Qt::Window);
  auto* Layout = new QVBoxLayout(&Window);
  auto* Finish = new QPushButton(QStringLiteral("Finish"), &Window);
  auto* Stack = new QStackedWidget(&Window);
  auto* First = new QWidget(Stack);
  auto* FirstLayout = new QHBoxLayout(First);
  auto* Folder = new QLabel(QStringLiteral("&Folder:"), First);
  auto* Field = new QLineEdit(First);
  Folder->setBuddy(Field);
  auto* Find = new QPushButton(QStringLiteral("Find"), First);
  FirstLayout->addWidget(Folder);
  FirstLayout->addWidget(Field);
  FirstLayout->addWidget(Find);
  auto* Second = new QWidget(Stack);
  auto* SecondLayout = new QHBoxLayout(Second);
  auto* Filter = new QPushButton(QStringLiteral("Filter"), Second);
  SecondLayout->addWidget(Filter);
  Stack->addWidget(First);
  Stack->addWidget(Second);
  Layout->addWidget(Finish);
  Layout->addWidget(Stack);
  Window.show();
  Settle();
  for (const int Page : {0, 1, 0}) {
    SCOPED_TRACE(Page);
    Stack->setCurrentIndex(Page);
    Settle();
    EXPECT_EQ(Finish->text(), "F&inish");  // f is the field's on the first page
    EXPECT_EQ(Find->text(), "Fi&nd");
    EXPECT_EQ(Filter->text(), "&Filter");
  }
}

// A window whose pages hold more controls than there are letters: those
// round the pages take theirs first, then each page the rest; no letter
// moves when another page shows or a control comes and goes.
TEST(WindowMnemonics, ACrowdedWindowKeepsItsLettersOnEveryPage) {
  QWidget Window(nullptr, Qt::Window);
  auto* Layout = new QVBoxLayout(&Window);
  QList<QPushButton*> Round;
  for (const char* Text : {"Save", "Close", "Start backup", "Show log"}) {
    Round.append(new QPushButton(QString::fromLatin1(Text), &Window));
    Layout->addWidget(Round.back());
  }
  auto* Stack = new QStackedWidget(&Window);
  QList<QList<QCheckBox*>> Pages;
  for (const char* Name : {"Copy", "Mail"}) {
    auto* Page = new QWidget(Stack);
    auto* PageLayout = new QVBoxLayout(Page);
    Pages.append(QList<QCheckBox*>());
    for (int I = 0; I < 34; ++I) {
      Pages.back().append(new QCheckBox(QString::fromLatin1(Name) + QStringLiteral(" option ") + QString::number(I), Page));
      PageLayout->addWidget(Pages.back().back());
    }
    Stack->addWidget(Page);
  }
  Layout->addWidget(Stack);
  Window.show();
  Settle();
  const auto Letters = [&Round, &Pages] {
    QStringList Texts;
    for (QPushButton* B : Round) Texts.append(B->text());
    for (const auto& Page : Pages)
      for (QCheckBox* Box : Page) Texts.append(Box->text());
    return Texts.join(QLatin1Char('|')).toStdString();
  };
  const std::string First = Letters();
  EXPECT_EQ(First.substr(0, First.find("|Copy")), "&Save|&Close|Start &backup|Show &log");
  for (const auto& Page : Pages) {
    // No page control shares a letter with one round the pages.
    std::set<char> Seen{'s', 'c', 'b', 'l'};
    int Without = 0;
    for (QCheckBox* Box : Page) {
      const char Letter = MarkOf(Box->text());
      if (Letter == '\0') ++Without;
      else EXPECT_TRUE(Seen.insert(Letter).second) << Box->text().toStdString();
    }
    EXPECT_EQ(Without, 34 - 32);
  }
  for (const int Shown : {1, 0, 1}) {
    SCOPED_TRACE(Shown);
    Stack->setCurrentIndex(Shown);
    Round[2]->setEnabled(Shown == 0);
    Pages[Shown][0]->setVisible(Shown == 0);
    Settle();
    EXPECT_EQ(Letters(), First);
  }
}

// The window's own Alt keys are taken first. A key that does what a
// button does is that button's letter where its text holds the letter (its
// shortcut then rests: one key, seen in the text); otherwise the key stays
// a shortcut of the page and the button takes another letter. No other
// control of the page, nor one round the pages, takes either key.
TEST(WindowMnemonics, TheWindowsOwnKeysComeFirstAndDoTheirAction) {
  QWidget Window(nullptr, Qt::Window);
  auto* Layout = new QVBoxLayout(&Window);
  auto* Back = new QPushButton(QStringLiteral("Back"), &Window);
  auto* Stack = new QStackedWidget(&Window);
  auto* Page = new QWidget(Stack);
  auto* PageLayout = new QHBoxLayout(Page);
  auto* Blank = new QPushButton(QStringLiteral("Blank"), Page);
  auto* Start = new QPushButton(QStringLiteral("Start backup"), Page);
  auto* View = new QPushButton(QStringLiteral("View"), Page);
  for (QWidget* W : {Blank, Start, View}) PageLayout->addWidget(W);
  Stack->addWidget(Page);
  Layout->addWidget(Back);
  Layout->addWidget(Stack);
  int Started = 0, Viewed = 0;
  const auto Key = [Page](Qt::Key Letter, int& Count) {
    auto* Shortcut = new QShortcut(QKeySequence(Qt::ALT | Letter), Page);
    Shortcut->setContext(Qt::WidgetWithChildrenShortcut);
    QObject::connect(Shortcut, &QShortcut::activated, [&Count] { ++Count; });
    return Shortcut;
  };
  QShortcut* StartKey = Key(Qt::Key_B, Started);
  QShortcut* ViewKey = Key(Qt::Key_L, Viewed);
  ShareWindowKey(StartKey, Start);
  ShareWindowKey(ViewKey, View);
  QObject::connect(Start, &QPushButton::clicked, [&Started] { ++Started; });
  QObject::connect(View, &QPushButton::clicked, [&Viewed] { ++Viewed; });
  Window.show();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&Window));
  Settle();
  EXPECT_EQ(Start->text(), "Start &backup");
  EXPECT_FALSE(StartKey->isEnabled());
  EXPECT_EQ(View->text(), "&View");
  EXPECT_TRUE(ViewKey->isEnabled());
  EXPECT_EQ(Back->text(), "B&ack");
  EXPECT_EQ(Blank->text(), "Bla&nk");
  Blank->setFocus();
  QTest::keyClick(Blank, Qt::Key_B, Qt::AltModifier);
  QTest::qWait(300);  // a mnemonic clicks as its button shows the press
  QTest::keyClick(Blank, Qt::Key_L, Qt::AltModifier);
  EXPECT_EQ(Started, 1);
  EXPECT_EQ(Viewed, 1);
}

// Enter presses the focused button, as Space does, in every kind of window
// and whatever the button's default settings; on a check box, and where
// focus is on no button, a dialog's default button takes it. No shortcut
// of the window on Enter takes it from a focused button.
TEST(EnterKey, PressesTheFocusedButton) {
  enum TKind { Push, PushNotAuto, Tool, Check, Field };
  const struct {
    const char* Name;
    bool Dialog;
    TKind Focused;
    bool FocusedPressed, DefaultPressed;
  } Cases[] = {
      {"push button in a main window", false, Push, true, false},
      {"push button without auto default in a dialog", true, PushNotAuto, true, false},
      {"push button in a dialog", true, Push, true, false},
      {"tool button in a dialog", true, Tool, true, false},
      {"check box in a dialog", true, Check, false, true},
      {"field in a dialog", true, Field, false, true},
  };
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    std::unique_ptr<QWidget> Window(Case.Dialog ? new QDialog() : new QWidget());
    auto* Layout = new QVBoxLayout(Window.get());
    QWidget* Focused = nullptr;
    switch (Case.Focused) {
      case Push:
      case PushNotAuto: {
        auto* B = new QPushButton(QStringLiteral("Show log"), Window.get());
        if (Case.Focused == PushNotAuto) B->setAutoDefault(false);
        Focused = B;
        break;
      }
      case Tool:
        Focused = new QToolButton(Window.get());
        static_cast<QToolButton*>(Focused)->setText(QStringLiteral("Select"));
        break;
      case Check:
        Focused = new QCheckBox(QStringLiteral("Keep"), Window.get());
        break;
      case Field:
        Focused = new QLineEdit(Window.get());
        break;
    }
    Layout->addWidget(Focused);
    auto* Next = new QPushButton(QStringLiteral("Next"), Window.get());
    Next->setDefault(true);
    Layout->addWidget(Next);
    // A shortcut of the window on Enter, as a list's "open" has.
    auto* Open = new QShortcut(QKeySequence(Qt::Key_Return), Window.get());
    int FocusedClicks = 0, NextClicks = 0, Opened = 0;
    if (auto* B = qobject_cast<QAbstractButton*>(Focused))
      QObject::connect(B, &QAbstractButton::clicked, [&FocusedClicks] { ++FocusedClicks; });
    QObject::connect(Next, &QPushButton::clicked, [&NextClicks] { ++NextClicks; });
    QObject::connect(Open, &QShortcut::activated, [&Opened] { ++Opened; });
    // Elsewhere than on a button, the shortcut would take it.
    Open->setEnabled(Case.FocusedPressed);
    Window->show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(Window.get()));
    Focused->setFocus();
    for (const Qt::Key Enter : {Qt::Key_Return, Qt::Key_Enter}) QTest::keyClick(Focused, Enter);
    EXPECT_EQ(FocusedClicks, Case.FocusedPressed ? 2 : 0);
    EXPECT_EQ(NextClicks, Case.DefaultPressed ? 2 : 0);
    if (Case.FocusedPressed) {
      EXPECT_EQ(Opened, 0);
    }
  }
}
}  // namespace

// ---- The keyboard back where a closed window was opened ----

// A window with a control that opens a dialog, and another control.
struct TOpenerWindow {
  QWidget Window;
  QLineEdit* Field = new QLineEdit(&Window);
  QPushButton* Opener = new QPushButton(QStringLiteral("Open"), &Window);
  TOpenerWindow() {
    auto* Layout = new QVBoxLayout(&Window);
    Layout->addWidget(Field);
    Layout->addWidget(Opener);
    Window.show();
    Window.activateWindow();
  }
};

TEST(FocusReturn, AClosedWindowGivesTheKeyboardBackToTheControlThatOpenedIt) {
  const struct {
    const char* Name;
    bool NoWindowManager;  // nobody hands the keyboard on: no window is active
    bool CallerMovesFocus;
  } Cases[] = {
      {"a window manager hands it on", false, false},
      {"no window manager", true, false},
      {"the caller puts it elsewhere", false, true},
      {"the caller puts it elsewhere, no window manager", true, true},
  };
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    TOpenerWindow W;
    ASSERT_TRUE(QTest::qWaitForWindowActive(&W.Window));
    W.Opener->setFocus();
    QObject::connect(W.Opener, &QPushButton::clicked, &W.Window, [&] {
      QDialog Dialog(&W.Window);
      auto* Close = new QPushButton(QStringLiteral("Close"), &Dialog);
      QObject::connect(Close, &QPushButton::clicked, &Dialog, &QDialog::reject);
      QTimer::singleShot(0, &Dialog, [&] {
        Close->setFocus();
        QTest::keyClick(Close, Qt::Key_Escape);
        if (Case.NoWindowManager) QApplication::setActiveWindow(nullptr);
      });
      Dialog.exec();
      if (Case.CallerMovesFocus) W.Field->setFocus();
    });
    W.Opener->click();
    QWidget* Expected = Case.CallerMovesFocus ? static_cast<QWidget*>(W.Field) : W.Opener;
    EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == Expected; }, 5000))
        << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className() : "nothing");
    EXPECT_EQ(QApplication::activeWindow(), &W.Window);
  }
}

// A window that closes as the next one opens (a question before a run's
// progress): the one that opens gives the keyboard back to the control
// that opened the first.
TEST(FocusReturn, AWindowOpenedAsAnotherClosedGoesBackToTheFirstOpener) {
  TOpenerWindow W;
  ASSERT_TRUE(QTest::qWaitForWindowActive(&W.Window));
  W.Opener->setFocus();
  QDialog Question(&W.Window);
  auto* Yes = new QPushButton(QStringLiteral("Yes"), &Question);
  QWidget Progress(nullptr, Qt::Window);
  auto* Cancel = new QPushButton(QStringLiteral("Cancel"), &Progress);
  QObject::connect(Yes, &QPushButton::clicked, &Question, [&] {
    Question.accept();
    Progress.show();
    Progress.activateWindow();
    Cancel->setFocus();
  });
  Question.show();
  Question.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&Question));
  Yes->setFocus();
  Yes->click();
  EXPECT_EQ(FocusOpener(&Progress), W.Opener);
  ASSERT_TRUE(QTest::qWaitForWindowActive(&Progress));
  Progress.hide();
  QApplication::setActiveWindow(nullptr);
  EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == W.Opener; }, 5000));
}

// A window that opens once the one before it closed and no window of ours
// has the keyboard (the editor after the wizard, on a desktop without a
// window manager): it gives the keyboard back where the first was opened
// from.
TEST(FocusReturn, AWindowOpenedWhileNoneHasTheKeyboardGoesBackToTheLastOpener) {
  TOpenerWindow W;
  ASSERT_TRUE(QTest::qWaitForWindowActive(&W.Window));
  W.Opener->setFocus();
  QDialog Wizard(&W.Window);
  auto* Done = new QPushButton(QStringLiteral("Done"), &Wizard);
  Wizard.show();
  Wizard.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&Wizard));
  Done->setFocus();
  Wizard.hide();
  QApplication::setActiveWindow(nullptr);
  ASSERT_EQ(QApplication::focusWidget(), nullptr);
  QDialog Editor(&W.Window);
  auto* Close = new QPushButton(QStringLiteral("Close"), &Editor);
  Editor.show();
  EXPECT_EQ(FocusOpener(&Editor), W.Opener);
  Editor.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&Editor));
  Close->setFocus();
  Editor.hide();
  QApplication::setActiveWindow(nullptr);
  EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == W.Opener; }, 5000));
  EXPECT_EQ(QApplication::activeWindow(), &W.Window);
}

// A window shown without the keyboard (a timed run's progress) leaves the
// focus where the user puts it meanwhile.
TEST(FocusReturn, AWindowShownWithoutTheKeyboardGivesNothingBack) {
  TOpenerWindow W;
  ASSERT_TRUE(QTest::qWaitForWindowActive(&W.Window));
  W.Opener->setFocus();
  QWidget Progress(nullptr, Qt::Window);
  Progress.setAttribute(Qt::WA_ShowWithoutActivating);
  Progress.show();
  EXPECT_EQ(FocusOpener(&Progress), nullptr);
  W.Window.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&W.Window));
  W.Field->setFocus();
  Progress.hide();
  QTest::qWait(50);
  EXPECT_EQ(QApplication::focusWidget(), W.Field);
}

// The run of another program ended: the control it was started from takes
// the keyboard again, in a dialog over the window where one is open.
TEST(FocusReturn, TakeBackLostFocusFocusesTheStarterAndActivatesItsWindow) {
  TOpenerWindow W;
  ASSERT_TRUE(QTest::qWaitForWindowActive(&W.Window));
  W.Opener->setFocus();
  QWidget* Starter = ControlWithTheKeyboard();
  EXPECT_EQ(Starter, W.Opener);
  // Another program's window took the keyboard, and the starter's window
  // moved it on meanwhile (a control disabled while the run went on).
  QWidget Other(nullptr, Qt::Window);
  Other.setAttribute(Qt::WA_ShowWithoutActivating);
  Other.show();
  Other.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&Other));
  W.Field->setFocus();
  Other.hide();
  QApplication::setActiveWindow(nullptr);
  TakeBackLostFocus(Starter);
  EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == W.Opener; }, 5000));
  EXPECT_EQ(QApplication::activeWindow(), &W.Window);
}

// ---- Menus ----

// A menu a button opens is read by the button's name; opened with a key it
// starts at its first entry it can offer, opened with the mouse at none.
TEST(Menus, AButtonsMenuIsNamedAndAKeyOpensItAtItsFirstEntry) {
  InstallAccessibleRoles();
  QWidget Window;
  auto* Layout = new QVBoxLayout(&Window);
  auto* Button = new QPushButton(QStringLiteral("Backup &task"), &Window);
  auto* Menu = new QMenu(Button);
  QAction* Off = Menu->addAction(QStringLiteral("Open from task directory ..."));
  Off->setEnabled(false);
  Menu->addSeparator();
  QAction* First = Menu->addAction(QStringLiteral("Import ..."));
  Menu->addAction(QStringLiteral("Export ..."));
  Button->setMenu(Menu);
  Layout->addWidget(Button);
  Window.show();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&Window));
  for (const bool ByKey : {true, false}) {
    SCOPED_TRACE(ByKey);
    QAction* Active = nullptr;
    QString Name;
    QTimer::singleShot(100, Menu, [&] {
      Active = Menu->activeAction();
      QAccessibleInterface* Face = QAccessible::queryAccessibleInterface(Menu);
      Name = Face != nullptr ? Face->text(QAccessible::Name) : QString();
      Menu->close();
    });
    if (ByKey) {
      Button->setFocus();
      QTest::keyClick(Button, Qt::Key_Space);
    } else {
      QTest::mouseClick(Button, Qt::LeftButton);
    }
    EXPECT_EQ(Name, "Backup task");
    EXPECT_EQ(Active, ByKey ? First : nullptr);
  }
}

// ---- Lists and trees reached with Tab ----

TEST(ListFocus, TabIntoAListMakesItsFirstRowCurrentAndArrowsChooseASingleRow) {
  const struct {
    const char* Name;
    QStringList Rows;
    bool KeepsNone;
    int CurrentAfterTab;
    int CurrentAfterDown;
  } Cases[] = {
      {"three rows", {"a", "b", "c"}, false, 0, 1},
      {"one row", {"a"}, false, 0, 0},
      {"a list whose empty choice counts", {"a", "b"}, true, -1, 0},
  };
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    QWidget Window;
    auto* Layout = new QVBoxLayout(&Window);
    auto* Before = new QPushButton(QStringLiteral("Before"), &Window);
    auto* List = new QListView(&Window);
    auto* Model = new QStringListModel(Case.Rows, &Window);
    List->setModel(Model);
    List->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // A current row set and cleared before the window shows: Qt's own view
    // then sets none on the way in.
    List->setCurrentIndex(Model->index(0));
    List->setCurrentIndex(QModelIndex());
    if (Case.KeepsNone) KeepWithoutCurrentRow(List);
    Layout->addWidget(Before);
    Layout->addWidget(List);
    Window.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&Window));
    Before->setFocus();
    QTest::keyClick(Before, Qt::Key_Tab);
    ASSERT_TRUE(List->hasFocus());
    QTest::qWait(10);
    EXPECT_EQ(List->currentIndex().row(), Case.CurrentAfterTab);
    QTest::keyClick(List, Qt::Key_Down);
    QTest::qWait(10);
    EXPECT_EQ(List->currentIndex().row(), Case.CurrentAfterDown);
    // The row the arrow reached is chosen, also where it found no other.
    EXPECT_TRUE(List->selectionModel()->isSelected(List->currentIndex()));
  }
}
