#include "ui/common/Accessibility.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QButtonGroup>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QEvent>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QRadioButton>
#include <QSet>
#include <QStackedWidget>
#include <QTabBar>
#include <QToolButton>
#include <QDialog>
#include <QKeySequence>
#include <QWidget>
#include <algorithm>
#include <deque>
#include <functional>
#include <string_view>

#include "core/SystemInfo.h"
#include "core/ZvSettings.h"
#include "ui/common/FormUtils.h"

namespace {

constexpr const char* kDialogRole = "zvAccessibleDialog";
constexpr const char* kAlertRole = "zvAccessibleAlert";
constexpr const char* kMnemonicsHooked = "zvMnemonicsHooked";
constexpr const char* kNamedByLabel = "zvNamedByLabel";
constexpr const char* kMnemonicsQueued = "zvMnemonicsQueued";

QAccessibleInterface* PlainWindowRole(const QString& ClassName, QObject* Object) {
  // A message box answers for its most derived class, before Qt's dialog role.
  if (Object->property(kAlertRole).toBool() && ClassName == QLatin1String(Object->metaObject()->className())) {
    if (auto* Box = qobject_cast<QWidget*>(Object); Box != nullptr && Box->isWindow())
      return new QAccessibleWidget(Box, QAccessible::AlertMessage);
  }
  // Asked once per class from the most derived one up: a QDialog or
  // QMainWindow has met Qt's own answer before its QWidget part is asked.
  if (ClassName != QLatin1String("QWidget")) return nullptr;
  auto* Widget = qobject_cast<QWidget*>(Object);
  if (Widget == nullptr || !Widget->isWindow() || Widget->windowType() != Qt::Window) return nullptr;
  return new QAccessibleWidget(Widget, Widget->property(kDialogRole).toBool() ? QAccessible::Dialog
                                                                              : QAccessible::Window);
}

// On this platform an editable combo box answers a screen reader with the
// text it holds, whatever name it was given; the reader reads its editable
// text, which takes the combo box's name or its label's text here.
void NameComboTexts(QWidget* Window) {
  for (QComboBox* Combo : Window->findChildren<QComboBox*>()) {
    QLineEdit* Edit = Combo->lineEdit();
    if (Edit == nullptr) continue;
    if (!Edit->accessibleName().isEmpty() && !Edit->property(kNamedByLabel).toBool()) continue;
    QString Name = Combo->accessibleName();
    if (Name.isEmpty()) {
      for (const QLabel* Label : Window->findChildren<QLabel*>())
        if (Label->buddy() == Combo) Name = Label->text().remove(QLatin1Char('&')).trimmed();
    }
    if (Name.isEmpty()) continue;
    Edit->setAccessibleName(Name);
    Edit->setProperty(kNamedByLabel, true);
  }
}

// On this platform a list of fixed choices answers a screen reader with its
// current value ("weeks") and takes what it chooses from a label relation
// alone; its accessible name is not passed on. A list that sits beside a
// check box or radio button that says what it is (which cannot be its
// label) gets a label of its own with its name, unseen: a sibling label
// whose field it is, which the relation follows.
constexpr const char* kNameLabel = "zvNameLabelOf";

void LabelFixedLists(QWidget* Window) {
  for (QComboBox* Combo : Window->findChildren<QComboBox*>()) {
    if (Combo->isEditable() || Combo->accessibleName().isEmpty()) continue;
    QWidget* Parent = Combo->parentWidget();
    if (Parent == nullptr) continue;
    QLabel* Own = nullptr;
    bool Labelled = false;
    for (QLabel* Label : Parent->findChildren<QLabel*>(Qt::FindDirectChildrenOnly)) {
      if (Label->buddy() != Combo) continue;
      if (Label->property(kNameLabel).value<QObject*>() == Combo) Own = Label;
      else Labelled = true;
    }
    const auto* Group = qobject_cast<QGroupBox*>(Parent);
    if (Labelled || (Group != nullptr && !Group->title().isEmpty())) {
      delete Own;
      continue;
    }
    if (Own == nullptr) {
      Own = new QLabel(Parent);
      Own->setObjectName(Combo->objectName() + QStringLiteral("NameLabel"));
      Own->setProperty(kNameLabel, QVariant::fromValue<QObject*>(Combo));
      Own->setBuddy(Combo);
      Own->hide();
    }
    Own->setText(Combo->accessibleName());
  }
}

QChar MnemonicOf(const QString& Text);

constexpr const char* kGivenText = "zvMnemonicGivenText";
constexpr const char* kGivenBase = "zvMnemonicGivenBase";
constexpr const char* kNamedHere = "zvMnemonicNamedHere";
// Went without a letter (letters ran short): asks for one when enabled.
constexpr const char* kWithout = "zvMnemonicWithout";

// A button whose text is not shown (an icon alone) is read by its name;
// its mnemonic is a shortcut of its own.
bool ShowsItsText(const QAbstractButton* Button) {
  const auto* Tool = qobject_cast<const QToolButton*>(Button);
  // A tool button without an icon shows its text whatever its style.
  return !Button->text().trimmed().isEmpty() &&
         (Tool == nullptr || Tool->toolButtonStyle() != Qt::ToolButtonIconOnly || Tool->icon().isNull());
}

// The letter of an Alt shortcut, or none.
QChar AltLetter(const QKeySequence& Keys) {
  if (Keys.count() != 1) return {};
  const QKeyCombination Combo = Keys[0];
  if (Combo.keyboardModifiers() != Qt::AltModifier) return {};
  const int Key = Combo.key();
  if ((Key >= Qt::Key_A && Key <= Qt::Key_Z) || (Key >= Qt::Key_0 && Key <= Qt::Key_9))
    return QChar(Key).toLower();
  return {};
}

// A letter a mnemonic may take: Alt with a letter or digit of the plain
// keyboard.
bool KeyLetter(QChar C) { return C.unicode() < 0x80 && C.isLetterOrNumber(); }

// A choice among radio buttons: reached with Tab (its group's checked one)
// and the arrow keys, so it is the first to go without a letter.
bool IsRadioChoice(const QAbstractButton* Button) {
  if (qobject_cast<const QRadioButton*>(Button)) return true;
  if (!Button->isCheckable()) return false;
  return Button->autoExclusive() || (Button->group() != nullptr && Button->group()->exclusive());
}

// One control that takes part in its window's letters: a button, a
// checkable group, or a group's title.
struct TMnemonicControl {
  QWidget* Control = nullptr;
  QAbstractButton* Button = nullptr;
  QGroupBox* Group = nullptr;
  bool Radio = false;
  bool Paged = false;  // on a page of a stack: shown with some pages only
  // Shown by its name (an icon, or a text without a letter or digit): the
  // mnemonic is an Alt shortcut of its own, not a mark in a text.
  bool ByName = false;
  QString Base;  // the text as the program set it, without a mark of ours
  QChar Own;     // the letter the program's text gives
  QChar Before;  // the letter given here the last time
  QChar Letter;  // the letter given here
  qsizetype At = -1;  // where in Base the mark goes; -1: appended
  // The letters it may take, the one it had first, then the first letters
  // of its words, then the others; each with where it stands in Base.
  QList<std::pair<QChar, qsizetype>> Options;
};

QString CurrentText(const TMnemonicControl& C) { return C.Button != nullptr ? C.Button->text() : C.Group->title(); }

// The letters of Text a mnemonic could take, each where it stands (a
// literal "&&" is skipped), the first letters of words first.
QList<std::pair<QChar, qsizetype>> LettersOf(const QString& Text) {
  QList<std::pair<QChar, qsizetype>> Initials, Others;
  bool WordStart = true;
  for (qsizetype I = 0; I < Text.size(); ++I) {
    if (Text.at(I) == QLatin1Char('&')) {
      ++I;
      WordStart = false;
      continue;
    }
    const QChar Letter = Text.at(I).toLower();
    if (!KeyLetter(Letter)) {
      WordStart = !Text.at(I).isLetterOrNumber();
      continue;
    }
    (WordStart ? Initials : Others).append({Letter, I});
    WordStart = false;
  }
  return Initials + Others;
}

// Fills in Control: its text as the program set it, the letter that text
// gives, and the letters it may take. A text that is still the one given
// here keeps the letter it had as its first wish.
void ReadMnemonicControl(TMnemonicControl& C) {
  const QString Text = CurrentText(C);
  QChar& Before = C.Before;
  if (C.ByName) {
    C.Base = C.Button->accessibleName().isEmpty() ? C.Button->toolTip() : C.Button->accessibleName();
    if (C.Base.isEmpty()) C.Base = WithoutMnemonic(Text);
    Before = AltLetter(C.Button->shortcut());
  } else if (const QVariant Given = C.Control->property(kGivenText); Given.isValid() && Given.toString() == Text) {
    C.Base = C.Control->property(kGivenBase).toString();
    Before = MnemonicOf(Text);
  } else {
    C.Base = Text;
    C.Own = MnemonicOf(Text);
  }
  const QList<std::pair<QChar, qsizetype>> Letters = LettersOf(C.Base);
  if (!Before.isNull()) {
    const auto Found =
        std::find_if(Letters.begin(), Letters.end(), [Before](const auto& L) { return L.first == Before; });
    if (Found != Letters.end()) C.Options.append(*Found);
    else if (C.ByName) C.Options.append({Before, -1});
  }
  C.Options += Letters;
}

// Gives each of Controls (in the order of their claim) one of its Options
// not in Taken, as many of them as the letters allow: a control may move
// another of Controls placed before it to another of its letters.
void MatchLetters(const QList<TMnemonicControl*>& Controls, QHash<QChar, TMnemonicControl*>& Holder,
                  const QSet<QChar>& Taken) {
  for (TMnemonicControl* Control : Controls) {
    if (!Control->Letter.isNull()) continue;
    QSet<QChar> Visited;
    // A free letter first; only where none is, one held by another.
    std::function<bool(TMnemonicControl*)> Place = [&](TMnemonicControl* C) {
      for (const bool Free : {true, false}) {
        for (const auto& [Letter, At] : C->Options) {
          if (Taken.contains(Letter) || Visited.contains(Letter) || Free == Holder.contains(Letter)) continue;
          Visited.insert(Letter);
          if (Free || (Controls.contains(Holder.value(Letter)) && Place(Holder.value(Letter)))) {
            C->Letter = Letter;
            C->At = At;
            Holder.insert(Letter, C);
            return true;
          }
        }
      }
      return false;
    };
    Place(Control);
  }
}

// Those of Controls left without a letter of their own text get a free
// letter or digit after it.
void AppendFreeLetters(const QList<TMnemonicControl*>& Controls, QHash<QChar, TMnemonicControl*>& Holder,
                       const QSet<QChar>& Taken) {
  for (TMnemonicControl* C : Controls) {
    // The letter it had first, so that its text stays.
    for (const char L : std::string_view("_abcdefghijklmnopqrstuvwxyz0123456789")) {
      if (!C->Letter.isNull()) break;
      const QChar Letter = L == '_' ? C->Before : QLatin1Char(L);
      if (Letter.isNull() || !KeyLetter(Letter)) continue;
      if (Taken.contains(Letter) || Holder.contains(Letter)) continue;
      C->Letter = Letter;
      C->At = -1;
      Holder.insert(Letter, C);
    }
  }
}

// Shows the letter given: a mark in the text, or an Alt shortcut for a
// control read by its name. A text without a free letter of its own gets
// " (&X)" after it rather than a shortcut alone: a hidden key is seen by
// nobody, and a check box or radio button tells a screen reader only the
// key its text marks. The text as set here is kept, so that a text the
// program sets anew is told from it.
void ShowMnemonic(const TMnemonicControl& C) {
  C.Control->setProperty(kWithout, C.Letter.isNull() && (C.Button != nullptr || C.Group->isCheckable()));
  if (C.ByName) {
    const auto Key = static_cast<Qt::Key>(C.Letter.toUpper().unicode());
    const QKeySequence Keys = C.Letter.isNull() ? QKeySequence() : QKeySequence(QKeyCombination(Qt::AltModifier, Key));
    if (AltLetter(C.Button->shortcut()) != C.Letter) C.Button->setShortcut(Keys);
    return;
  }
  QString Text = C.Base;
  if (!C.Letter.isNull() && C.At >= 0)
    Text.insert(C.At, QLatin1Char('&'));
  else if (!C.Letter.isNull())
    Text += QStringLiteral(" (&") + C.Letter.toUpper() + QLatin1Char(')');
  if (C.Button != nullptr)
    C.Button->setText(Text);
  else
    C.Group->setTitle(Text);
  // A text that grew by its letter gets the room it needs where the window
  // held the control (or the group round it) to the width of its old text.
  for (QWidget* W = C.Control; W != nullptr && !W->isWindow(); W = W->parentWidget()) {
    const int Needed = W->minimumSizeHint().width();
    if (W->maximumWidth() >= Needed) continue;
    W->setMaximumWidth(Needed);
    if (W->minimumWidth() > 0) W->setMinimumWidth(Needed);
  }
  C.Control->setProperty(kGivenText, Text);
  C.Control->setProperty(kGivenBase, C.Base);
  // A screen reader reads an appended letter as words ("Close (C)"): the
  // control is named by its text alone, unless the program named it.
  const QString Named = C.Control->property(kNamedHere).toString();
  const bool Ours = C.Control->accessibleName().isEmpty() || C.Control->accessibleName() == Named;
  const QString Name = !C.Letter.isNull() && C.At < 0 ? WithoutMnemonic(C.Base).simplified() : QString();
  if (Ours && C.Control->accessibleName() != Name) {
    C.Control->setAccessibleName(Name);
    C.Control->setProperty(kNamedHere, Name);
  }
}

// Removes the mark of the program's letter from C's text: the letter is
// given out anew like those of texts without one, as its first wish.
void GiveUpOwnLetter(TMnemonicControl& C) {
  C.Base = CurrentText(C);
  for (qsizetype I = C.Base.indexOf(QLatin1Char('&')); I >= 0 && I + 1 < C.Base.size();
       I = C.Base.indexOf(QLatin1Char('&'), I + 2)) {
    if (C.Base.at(I + 1) == QLatin1Char('&')) continue;
    C.Base.remove(I, 1);
    break;
  }
  C.Options = LettersOf(C.Base);
  const QChar Own = C.Own;
  std::stable_partition(C.Options.begin(), C.Options.end(), [Own](const auto& Option) { return Option.first == Own; });
  C.Own = QChar();
}

// Gives out the letters of a window's Controls (see GiveWindowMnemonics);
// Taken holds those of labels, tabs and menus, OnOtherPages the program's
// letters on pages not shown. With ReleaseChoices the letters the
// program's texts give radio choices are given out anew too. False where
// an enabled button or check box went without.
bool AssignLetters(std::deque<TMnemonicControl>& Controls, QSet<QChar> Taken, const QSet<QChar>& OnOtherPages,
                   bool ReleaseChoices) {
  // The program's own letters, those of buttons and checkable groups first;
  // a letter already taken is given up (two texts marking one letter).
  std::stable_partition(Controls.begin(), Controls.end(), [](const TMnemonicControl& C) {
    return C.Own.isNull() || (!C.Radio && (C.Group == nullptr || C.Group->isCheckable()));
  });
  for (TMnemonicControl& C : Controls) {
    if (C.Own.isNull()) continue;
    if ((C.Radio && ReleaseChoices) || Taken.contains(C.Own))
      GiveUpOwnLetter(C);
    else
      Taken.insert(C.Own);
  }
  // Disabled controls last: a key reaches none of them.
  QList<TMnemonicControl*> Buttons, Choices, Titles, Disabled;
  for (TMnemonicControl& C : Controls) {
    if (!C.Own.isNull()) continue;
    if (C.Group != nullptr && !C.Group->isCheckable())
      Titles.append(&C);
    else if (!C.Control->isEnabled())
      Disabled.append(&C);
    else
      (C.Radio ? Choices : Buttons).append(&C);
  }
  QHash<QChar, TMnemonicControl*> Holder;
  // The controls shown with every page first, with letters no other page
  // takes where there are such (their letters, and widths, stay when the
  // page changes); then the page's own.
  const QSet<QChar> AllPages = Taken + OnOtherPages;
  const auto Give = [&](const QList<TMnemonicControl*>& Group, auto Step) {
    QList<TMnemonicControl*> Steady, OnPage;
    for (TMnemonicControl* C : Group) (C->Paged ? OnPage : Steady).append(C);
    Step(Steady, AllPages);
    Step(Steady, Taken);
    Step(OnPage, Taken);
  };
  const auto Match = [&Holder](const QList<TMnemonicControl*>& Group, const QSet<QChar>& Off) {
    MatchLetters(Group, Holder, Off);
  };
  const auto Append = [&Holder](const QList<TMnemonicControl*>& Group, const QSet<QChar>& Off) {
    AppendFreeLetters(Group, Holder, Off);
  };
  Give(Buttons, [&](const QList<TMnemonicControl*>& Group, const QSet<QChar>& Off) {
    Match(Group, Off);
    Append(Group, Off);
  });
  Give(Choices, Match);
  // A plain group title takes a letter only for radio choices in it that
  // found none in their texts; then those get a free one, where left.
  QList<TMnemonicControl*> Needed;
  for (TMnemonicControl* Title : Titles) {
    const bool Wanting = std::any_of(Choices.begin(), Choices.end(), [Title](const TMnemonicControl* C) {
      return C->Letter.isNull() && Title->Group->isAncestorOf(C->Control);
    });
    if (Wanting) Needed.append(Title);
  }
  MatchLetters(Needed, Holder, Taken);
  Give(Choices, Append);
  std::stable_partition(Disabled.begin(), Disabled.end(), [](const TMnemonicControl* C) { return !C->Radio; });
  Give(Disabled, [&](const QList<TMnemonicControl*>& Group, const QSet<QChar>& Off) {
    Match(Group, Off);
    Append(Group, Off);
  });
  return std::none_of(Buttons.begin(), Buttons.end(), [](const TMnemonicControl* C) { return C->Letter.isNull(); });
}

// Every button and choice the window shows gets a mnemonic no other shown
// control has. The letters the program's texts give stay, as do those of
// labels of fields, page tabs, group titles and the menu bar. The others
// get a letter of their text: buttons, check boxes and checkable groups
// first, then choices among radio buttons; where letters run short, radio
// choices go without (Tab reaches the checked one of a group, the arrow
// keys the others), and the title of their group gets a free letter of its
// own, which focuses the group's checked choice. Run again whenever a
// control comes up or a text given a letter here is set anew.
void GiveWindowMnemonics(QWidget* Window) {
  // Qt's own dialogs keep their texts.
  if (qobject_cast<QDialog*>(Window) && QLatin1String(Window->metaObject()->className()).startsWith(QLatin1Char('Q')))
    return;
  QSet<QChar> Taken;
  const auto Take = [&Taken](const QString& Text) {
    if (const QChar Letter = MnemonicOf(Text); !Letter.isNull()) Taken.insert(Letter);
  };
  std::deque<TMnemonicControl> Controls;  // stable addresses
  QList<QWidget*> Pages;
  for (QStackedWidget* Stack : Window->findChildren<QStackedWidget*>())
    if (Stack->window() == Window) Pages.append(Stack);
  // Letters the program gives controls on pages not shown: the controls
  // shown on every page avoid them where they can, so that their letters
  // (and widths) stay when the page changes.
  QSet<QChar> OnOtherPages;
  for (QWidget* Control : Window->findChildren<QWidget*>()) {
    if (Control->window() != Window) continue;
    if (!Control->isVisibleTo(Window)) {
      if (auto* Label = qobject_cast<QLabel*>(Control); Label != nullptr && Label->buddy() != nullptr)
        OnOtherPages.insert(MnemonicOf(Label->text()));
      else if (auto* Button = qobject_cast<QAbstractButton*>(Control);
               Button != nullptr && Button->property(kGivenText).toString() != Button->text())
        OnOtherPages.insert(MnemonicOf(Button->text()));
      continue;
    }
    if (auto* Label = qobject_cast<QLabel*>(Control)) {
      if (Label->buddy() != nullptr) Take(Label->text());
      continue;
    }
    if (auto* Tabs = qobject_cast<QTabBar*>(Control)) {
      for (int I = 0; I < Tabs->count(); ++I) Take(Tabs->tabText(I));
      continue;
    }
    if (auto* Bar = qobject_cast<QMenuBar*>(Control)) {
      for (const QAction* Title : Bar->actions())
        if (Title->isVisible()) Take(Title->text());
      continue;
    }
    if (qobject_cast<QTabBar*>(Control->parentWidget())) continue;  // its scroll arrows
    TMnemonicControl C;
    C.Control = Control;
    if (auto* Group = qobject_cast<QGroupBox*>(Control)) {
      if (Group->title().trimmed().isEmpty()) continue;
      C.Group = Group;
    } else if (auto* Button = qobject_cast<QAbstractButton*>(Control)) {
      C.Button = Button;
      C.Radio = IsRadioChoice(Button);
      C.ByName = !ShowsItsText(Button) || LettersOf(WithoutMnemonic(Button->text())).isEmpty();
      if (C.ByName && Button->accessibleName().isEmpty() && Button->toolTip().isEmpty() &&
          LettersOf(WithoutMnemonic(Button->text())).isEmpty())
        continue;
      // A key of the program's own (not a letter with Alt) stays.
      const QKeySequence Keys = Button->shortcut();
      if (MnemonicOf(Button->text()).isNull() && !Keys.isEmpty() && AltLetter(Keys).isNull()) continue;
    } else {
      continue;
    }
    ReadMnemonicControl(C);
    C.Paged =
        std::any_of(Pages.begin(), Pages.end(), [Control](const QWidget* Page) { return Page->isAncestorOf(Control); });
    Controls.push_back(C);
  }
  OnOtherPages.remove(QChar());
  // Where letters run short for buttons and check boxes, radio choices give
  // up even the letters the program's texts give them.
  std::deque<TMnemonicControl> Given = Controls;
  const bool ChoicesMarked = std::any_of(Controls.begin(), Controls.end(),
                                         [](const TMnemonicControl& C) { return C.Radio && !C.Own.isNull(); });
  if (!AssignLetters(Given, Taken, OnOtherPages, false) && ChoicesMarked) {
    Given = Controls;
    AssignLetters(Given, Taken, OnOtherPages, true);
  }
  for (const TMnemonicControl& C : Given) {
    if (!C.Own.isNull()) {
      // Its text is the program's again: no longer one to watch.
      if (C.Control->property(kGivenText).isValid()) C.Control->setProperty(kGivenText, QVariant());
      continue;
    }
    ShowMnemonic(C);
  }
}

// GiveWindowMnemonics once the changes of this turn are done.
void QueueWindowMnemonics(QWidget* Window) {
  if (Window->property(kMnemonicsQueued).toBool()) return;
  Window->setProperty(kMnemonicsQueued, true);
  QPointer<QWidget> Guard(Window);
  QMetaObject::invokeMethod(
      Window,
      [Guard] {
        if (!Guard) return;
        Guard->setProperty(kMnemonicsQueued, false);
        if (Guard->isVisible()) GiveWindowMnemonics(Guard);
      },
      Qt::QueuedConnection);
}

class TFieldNamer : public QObject {
public:
  using QObject::QObject;

protected:
  bool eventFilter(QObject* Watched, QEvent* Event) override {
    // Texts set anew in a language change lose the letters given here.
    if (Event->type() == QEvent::LanguageChange && Watched->isWidgetType() &&
        static_cast<QWidget*>(Watched)->isWindow() && static_cast<QWidget*>(Watched)->isVisible()) {
      // After the window's own handler has set its texts anew.
      QPointer<QWidget> Window(static_cast<QWidget*>(Watched));
      QMetaObject::invokeMethod(
          Window, [Window] { if (Window) LabelFixedLists(Window); }, Qt::QueuedConnection);
      QueueWindowMnemonics(static_cast<QWidget*>(Watched));
      return false;
    }
    // A text set anew after the window gave out its letters (setText drops
    // the mark and the key) is seen when the control paints it: the
    // window's letters again. The check is one property per painted
    // button or group.
    // A disabled control may have gone without a letter where they ran
    // short; enabled, it asks for one.
    if (Event->type() == QEvent::EnabledChange && Watched->isWidgetType()) {
      auto* Widget = static_cast<QWidget*>(Watched);
      if (Widget->isEnabled() && Widget->isVisible() && Widget->property(kWithout).toBool())
        QueueWindowMnemonics(Widget->window());
      return false;
    }
    if (Event->type() == QEvent::Paint) {
      if (auto* Button = qobject_cast<QAbstractButton*>(Watched)) {
        if (const QVariant Given = Button->property(kGivenText); Given.isValid() && Given.toString() != Button->text())
          QueueWindowMnemonics(Button->window());
      } else if (auto* Group = qobject_cast<QGroupBox*>(Watched)) {
        if (const QVariant Given = Group->property(kGivenText); Given.isValid() && Given.toString() != Group->title())
          QueueWindowMnemonics(Group->window());
      }
      return false;
    }
    if (Event->type() == QEvent::Show && Watched->isWidgetType()) {
      auto* Widget = static_cast<QWidget*>(Watched);
      // The window, a page or a choice that comes up: the window's
      // mnemonics again, once the texts of this turn are set (a window sets
      // many of its texts as it shows).
      const bool Window = Widget->isWindow();
      if (!Window && !qobject_cast<QStackedWidget*>(Widget->parentWidget()) &&
          !qobject_cast<QAbstractButton*>(Widget) && !qobject_cast<QGroupBox*>(Widget))
        return false;
      if (Window) {
        NameComboTexts(Widget);
        LabelFixedLists(Widget);
        // With a screen reader, texts and read-only fields are read on the
        // way through the window with Tab.
        if (ScreenReaderActive) SetStaticTabStops(Widget, true);
      }
      QueueWindowMnemonics(Widget->window());
    }
    return false;
  }
};

// The letter after a single "&" ("&&" is a plain "&"), or none.
QChar MnemonicOf(const QString& Text) {
  for (qsizetype I = Text.indexOf(QLatin1Char('&')); I >= 0 && I + 1 < Text.size();
       I = Text.indexOf(QLatin1Char('&'), I + 2)) {
    if (Text.at(I + 1) != QLatin1Char('&')) return Text.at(I + 1).toLower();
  }
  return {};
}

void AssignMnemonics(QMenu* Menu) {
  const QList<QAction*> Entries = Menu->actions();
  QSet<QChar> Taken;
  for (const QAction* Entry : Entries) {
    const QChar Letter = MnemonicOf(Entry->text());
    if (!Letter.isNull()) Taken.insert(Letter);
  }
  for (QAction* Entry : Entries) {
    if (QMenu* Sub = Entry->menu()) GiveMnemonicsOnShow(Sub);
    QString Text = Entry->text();
    if (Entry->isSeparator() || Text.isEmpty() || Text.contains(QLatin1Char('&'))) continue;
    for (qsizetype I = 0; I < Text.size(); ++I) {
      const QChar Letter = Text.at(I).toLower();
      if (!Letter.isLetterOrNumber() || Taken.contains(Letter)) continue;
      Taken.insert(Letter);
      Entry->setText(Text.insert(I, QLatin1Char('&')));
      break;
    }
  }
}

}  // namespace

void InstallAccessibleRoles() {
  static bool FactoryInstalled = false;
  if (!FactoryInstalled) {
    FactoryInstalled = true;
    QAccessible::installFactory(PlainWindowRole);
  }
  QCoreApplication* App = QCoreApplication::instance();
  if (App == nullptr || App->findChild<QObject*>(QStringLiteral("zvFieldNamer"))) return;
  auto* Namer = new TFieldNamer(App);
  Namer->setObjectName(QStringLiteral("zvFieldNamer"));
  App->installEventFilter(Namer);
}

bool ScreenReaderRunning() {
  QDBusConnection Bus = QDBusConnection::sessionBus();
  if (Bus.isConnected()) {
    QDBusMessage Get = QDBusMessage::createMethodCall(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                                                      QStringLiteral("org.freedesktop.DBus.Properties"),
                                                      QStringLiteral("Get"));
    Get << QStringLiteral("org.a11y.Status") << QStringLiteral("ScreenReaderEnabled");
    const QDBusMessage Reply = Bus.call(Get, QDBus::Block, 2000);
    if (Reply.type() == QDBusMessage::ReplyMessage && !Reply.arguments().isEmpty() &&
        Reply.arguments().first().value<QDBusVariant>().variant().toBool())
      return true;
  }
  // GNOME's own switch, where the accessibility bus does not say so.
  return IsScreenReaderActive();
}

void MarkAsDialog(QWidget* Window) { Window->setProperty(kDialogRole, true); }

void MarkAsAlert(QWidget* Box, const QString& Message) {
  Box->setProperty(kAlertRole, true);
  Box->setAccessibleDescription(Message);
}

QString WithoutMnemonic(const QString& Text) {
  QString Out;
  for (qsizetype I = 0; I < Text.size(); ++I) {
    if (Text.at(I) == QLatin1Char('&') && I + 1 < Text.size()) ++I;
    Out += Text.at(I);
  }
  return Out;
}

void GiveMnemonicsOnShow(QMenu* Menu) {
  if (Menu->property(kMnemonicsHooked).toBool()) return;
  Menu->setProperty(kMnemonicsHooked, true);
  QObject::connect(Menu, &QMenu::aboutToShow, Menu, [Menu] { AssignMnemonics(Menu); });
}
