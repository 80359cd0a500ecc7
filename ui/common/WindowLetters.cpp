#include "ui/common/WindowLetters.h"

#include <QAbstractButton>
#include <QAction>
#include <QButtonGroup>
#include <QDialog>
#include <QGroupBox>
#include <QHash>
#include <QKeySequence>
#include <QLabel>
#include <QMenuBar>
#include <QRadioButton>
#include <QSet>
#include <QShortcut>
#include <QStackedWidget>
#include <QTabBar>
#include <QToolButton>
#include <algorithm>
#include <deque>
#include <functional>
#include <iterator>
#include <string_view>
#include <tuple>
#include <vector>

#include "ui/common/Accessibility.h"

namespace {

constexpr const char* kGivenText = "zvMnemonicGivenText";
constexpr const char* kGivenBase = "zvMnemonicGivenBase";
// The Alt key given here to a control read by its name, and the one the
// program gave it.
constexpr const char* kGivenKey = "zvMnemonicGivenKey";
constexpr const char* kProgramKey = "zvMnemonicProgramKey";
constexpr const char* kNamedHere = "zvMnemonicNamedHere";
// On a window's own shortcut: the button whose action it runs.
constexpr const char* kKeyOf = "zvWindowKeyOf";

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

// The letters of Text a mnemonic could take, each where it stands (a
// marked letter and a literal "&&" are skipped), the first letters of words
// first.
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

// One control that takes part in its window's letters: a button, a
// checkable group, a group's title, or the label of a field.
struct TLetterUser {
  QWidget* Control = nullptr;
  QAbstractButton* Button = nullptr;
  QGroupBox* Group = nullptr;
  QLabel* Label = nullptr;
  bool Radio = false;
  // Shown by its name (an icon, or a text without a letter or digit): the
  // mnemonic is an Alt shortcut of its own, not a mark in a text.
  bool ByName = false;
  // Its letter is the window's own key for its action.
  bool Keyed = false;
  // Its letter was given in an earlier round and stays.
  bool Locked = false;
  QList<QWidget*> Pages;  // the pages of stacks it sits on, the outermost first
  QString Program;  // the text as the program set it
  QString Base;     // that text without its mark
  QChar Own;        // the letter the program's text marks: its first wish
  QChar Letter;     // the letter given here
  qsizetype At = -1;  // where in Base the mark goes; -1: appended
  // The letters it may take: the program's, then the first letters of its
  // words, then the others; each with where it stands in Base.
  QList<std::pair<QChar, qsizetype>> Options;
  QSet<QChar> Off;  // letters of labels, tabs, menus and keys shown with it
};

QString CurrentText(const TLetterUser& C) {
  if (C.Button != nullptr) return C.Button->text();
  return C.Group != nullptr ? C.Group->title() : C.Label->text();
}

// Fills in C from the text the program set (the text shown, unless it is
// the one given here): its letter, as the first wish, and the others.
void ReadLetterUser(TLetterUser& C) {
  if (C.ByName) {
    C.Base = C.Button->accessibleName().isEmpty() ? C.Button->toolTip() : C.Button->accessibleName();
    if (C.Base.isEmpty()) C.Base = WithoutMnemonic(C.Button->text());
    C.Program = C.Base;
    const QChar Key = AltLetter(C.Button->shortcut());
    if (Key != C.Button->property(kGivenKey).toChar()) C.Button->setProperty(kProgramKey, Key);
    C.Own = C.Button->property(kProgramKey).toChar();
    C.Options = LettersOf(C.Base);
  } else {
    const QString Text = CurrentText(C);
    const QVariant Given = C.Control->property(kGivenText);
    C.Program = Given.isValid() && Given.toString() == Text ? C.Control->property(kGivenBase).toString() : Text;
    C.Own = MnemonicOf(C.Program);
    C.Base = C.Program;
    qsizetype MarkAt = -1;
    for (qsizetype I = C.Base.indexOf(QLatin1Char('&')); I >= 0 && I + 1 < C.Base.size();
         I = C.Base.indexOf(QLatin1Char('&'), I + 2)) {
      if (C.Base.at(I + 1) == QLatin1Char('&')) continue;
      C.Base.remove(I, 1);
      MarkAt = I;
      break;
    }
    C.Options = LettersOf(C.Base);
    // The letter the program marks, where it marks it, first.
    const auto Marked = std::find_if(C.Options.begin(), C.Options.end(),
                                     [MarkAt](const auto& Option) { return Option.second == MarkAt; });
    if (Marked != C.Options.end()) std::rotate(C.Options.begin(), Marked, Marked + 1);
  }
  const QChar Own = C.Own;
  std::stable_partition(C.Options.begin(), C.Options.end(), [Own](const auto& Option) { return Option.first == Own; });
}

// Two controls may show at once, unless they sit on two pages of one stack.
bool ShownTogether(const QList<QWidget*>& A, const QList<QWidget*>& B) {
  for (qsizetype I = 0; I < A.size() && I < B.size(); ++I) {
    if (A[I] == B[I]) continue;
    return A[I]->parentWidget() != B[I]->parentWidget();
  }
  return true;
}

// Shows the letter given: a mark in the text, or an Alt shortcut for a
// control read by its name. A text without a free letter of its own gets
// " (&X)" after it rather than a shortcut alone: a hidden key is seen by
// nobody, and a check box or radio button tells a screen reader only the
// key its text marks. The program's text is kept, so that a text the
// program sets anew is told from the one given here.
void ShowMnemonic(const TLetterUser& C) {
  if (C.ByName) {
    const auto Key = static_cast<Qt::Key>(C.Letter.toUpper().unicode());
    const QKeySequence Keys = C.Letter.isNull() ? QKeySequence() : QKeySequence(QKeyCombination(Qt::AltModifier, Key));
    C.Button->setProperty(kGivenKey, C.Letter);
    if (AltLetter(C.Button->shortcut()) != C.Letter) C.Button->setShortcut(Keys);
    return;
  }
  QString Text = C.Base;
  if (!C.Letter.isNull() && C.At >= 0)
    Text.insert(C.At, QLatin1Char('&'));
  else if (!C.Letter.isNull())
    Text += QStringLiteral(" (&") + C.Letter.toUpper() + QLatin1Char(')');
  if (CurrentText(C) != Text) {
    if (C.Button != nullptr)
      C.Button->setText(Text);
    else if (C.Group != nullptr)
      C.Group->setTitle(Text);
    else
      C.Label->setText(Text);
  }
  // A text that grew by its letter gets the room it needs where the window
  // held the control (or the group round it) to the width of its old text.
  for (QWidget* W = C.Control; W != nullptr && !W->isWindow(); W = W->parentWidget()) {
    const int Needed = W->minimumSizeHint().width();
    if (W->maximumWidth() >= Needed) continue;
    W->setMaximumWidth(Needed);
    if (W->minimumWidth() > 0) W->setMinimumWidth(Needed);
  }
  C.Control->setProperty(kGivenText, Text);
  C.Control->setProperty(kGivenBase, C.Program);
  if (C.Label != nullptr) return;  // a label is read as its field's name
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

// The cost of a way of giving out letters that left a button without.
constexpr int kWentWithout = 100000;

// The order in which the controls take their letters where they run short.
struct TAssignWay {
  bool ButtonsFirst = false;  // buttons take appended letters before choices match
  bool QuietTitled = false;   // choices in a titled group go without: the title's key reaches them
  bool QuietBar = false;      // choices without a title (a bar of pages) go without
};

// The letters of one window. Its controls sit on pages of stacks (tab
// pages too), pages within pages; the controls of two pages of one stack
// are never shown together and may share letters.
class TWindowLetters {
public:
  explicit TWindowLetters(QWidget* Window);
  // Gives out the letters; false where a button or check box went without.
  bool Assign();
  // Gives out the letters where they run short for the whole window: first
  // to the controls shown on every page, then page by page, so that no
  // control's letter hangs on the page that shows.
  // Follows a failed Assign(): the round of the whole window is not tried
  // again.
  void AssignInLayers() { AssignLayer({}, false); }
  void Show() const;

private:
  struct TFixed {
    QChar Letter;
    QList<QWidget*> Pages;
  };

  QList<QWidget*> PagesOf(QWidget* Widget) const;
  void Fix(QWidget* Where, QChar Letter);
  void Walk(QWidget* Within, const QHash<QAbstractButton*, QShortcut*>& Keys);
  void Collect(QWidget* Control, const QHash<QAbstractButton*, QShortcut*>& Keys);
  QList<TLetterUser*> HoldersFor(const TLetterUser& C, QChar Letter) const;
  void Take(TLetterUser& C, QChar Letter, qsizetype At);
  void Release(TLetterUser& C);
  bool Place(TLetterUser& C, const QList<TLetterUser*>& Movable, const QList<TLetterUser*>& Wishers,
             QSet<std::pair<QChar, QWidget*>>& Visited);
  void Match(const QList<TLetterUser*>& Group, const QList<TLetterUser*>& Wishers,
             const QList<TLetterUser*>& Movable);
  void Append(const QList<TLetterUser*>& Group);
  int Assign(TAssignWay Way);
  int AssignBest();
  void AssignLayer(const QList<QWidget*>& Pages, bool TryWhole = true);
  bool InRound(const TLetterUser& C) const { return !inRound_ || inRound_(C); }

  QWidget* window_;
  // Those that take part in the round of giving out letters; none: all.
  std::function<bool(const TLetterUser&)> inRound_;
  std::deque<TLetterUser> users_;  // stable addresses
  QList<TFixed> fixed_;
  QHash<QChar, QList<TLetterUser*>> holders_;
};

TWindowLetters::TWindowLetters(QWidget* Window) : window_(Window) {
  // The window's own Alt keys; one that runs a button's action may become
  // the button's mnemonic.
  QHash<QAbstractButton*, QShortcut*> Keys;
  for (QShortcut* Shortcut : Window->findChildren<QShortcut*>()) {
    auto* Owner = qobject_cast<QWidget*>(Shortcut->parent());
    const QChar Letter = AltLetter(Shortcut->key());
    if (Owner == nullptr || Owner->window() != Window || Letter.isNull()) continue;
    auto* Button = qobject_cast<QAbstractButton*>(Shortcut->property(kKeyOf).value<QObject*>());
    if (Button != nullptr && Button->window() == Window)
      Keys.insert(Button, Shortcut);
    else if (Shortcut->isEnabled())
      Fix(Owner, Letter);
  }
  Walk(Window, Keys);
  for (TLetterUser& C : users_)
    for (const TFixed& F : fixed_)
      if (ShownTogether(C.Pages, F.Pages)) C.Off.insert(F.Letter);
}

// The controls of Within in the order they were made, the pages of a
// stack in their order: a page that shows is raised, which moves it among
// its parent's children, and the letters must not follow that.
void TWindowLetters::Walk(QWidget* Within, const QHash<QAbstractButton*, QShortcut*>& Keys) {
  QList<QWidget*> Children;
  for (QObject* Child : Within->children())
    if (Child->isWidgetType() && !static_cast<QWidget*>(Child)->isWindow()) Children.append(static_cast<QWidget*>(Child));
  if (const auto* Stack = qobject_cast<QStackedWidget*>(Within))
    std::stable_sort(Children.begin(), Children.end(),
                     [Stack](QWidget* A, QWidget* B) { return Stack->indexOf(A) < Stack->indexOf(B); });
  for (QWidget* Child : Children) {
    Collect(Child, Keys);
    Walk(Child, Keys);
  }
}

QList<QWidget*> TWindowLetters::PagesOf(QWidget* Widget) const {
  QList<QWidget*> Pages;
  for (QWidget* Page = Widget; Page != nullptr && Page != window_; Page = Page->parentWidget())
    if (qobject_cast<QStackedWidget*>(Page->parentWidget())) Pages.prepend(Page);
  return Pages;
}

void TWindowLetters::Fix(QWidget* Where, QChar Letter) {
  if (KeyLetter(Letter)) fixed_.append({Letter, PagesOf(Where)});
}

void TWindowLetters::Collect(QWidget* Control, const QHash<QAbstractButton*, QShortcut*>& Keys) {
  TLetterUser C;
  C.Control = Control;
  if (auto* Label = qobject_cast<QLabel*>(Control)) {
    // A field's label whose text marks a letter: the letter reaches the
    // field.
    if (Label->buddy() == nullptr) return;
    C.Label = Label;
    ReadLetterUser(C);
    if (C.Own.isNull()) return;
    C.Pages = PagesOf(Control);
    users_.push_back(C);
    return;
  }
  if (auto* Tabs = qobject_cast<QTabBar*>(Control)) {
    for (int I = 0; I < Tabs->count(); ++I) Fix(Tabs, MnemonicOf(Tabs->tabText(I)));
    return;
  }
  if (auto* Bar = qobject_cast<QMenuBar*>(Control)) {
    for (const QAction* Title : Bar->actions())
      if (Title->isVisible()) Fix(Bar, MnemonicOf(Title->text()));
    return;
  }
  if (qobject_cast<QTabBar*>(Control->parentWidget())) return;  // its scroll arrows
  if (auto* Group = qobject_cast<QGroupBox*>(Control)) {
    if (Group->title().trimmed().isEmpty()) return;
    C.Group = Group;
  } else if (auto* Button = qobject_cast<QAbstractButton*>(Control)) {
    C.Button = Button;
    C.Radio = IsRadioChoice(Button);
    const bool Letterless = LettersOf(WithoutMnemonic(Button->text())).isEmpty();
    C.ByName = !ShowsItsText(Button) || Letterless;
    if (C.ByName && Button->accessibleName().isEmpty() && Button->toolTip().isEmpty() && Letterless) return;
    // A key of the program's own (not a letter with Alt) stays.
    const QKeySequence Keys = Button->shortcut();
    if (MnemonicOf(Button->text()).isNull() && !Keys.isEmpty() && AltLetter(Keys).isNull()) return;
  } else {
    return;
  }
  ReadLetterUser(C);
  C.Pages = PagesOf(Control);
  if (QShortcut* Shortcut = C.ByName ? nullptr : Keys.value(C.Button)) {
    const QChar Key = AltLetter(Shortcut->key());
    const auto Found =
        std::find_if(C.Options.begin(), C.Options.end(), [Key](const auto& Option) { return Option.first == Key; });
    const bool Shared = Found != C.Options.end();
    if (Shortcut->isEnabled() == Shared) Shortcut->setEnabled(!Shared);
    if (Shared) {
      C.Keyed = true;
      C.Options = {*Found};
    } else {
      Fix(qobject_cast<QWidget*>(Shortcut->parent()), Key);
    }
  }
  users_.push_back(C);
}

// Those that hold Letter and may show with C.
QList<TLetterUser*> TWindowLetters::HoldersFor(const TLetterUser& C, QChar Letter) const {
  QList<TLetterUser*> Found;
  for (TLetterUser* H : holders_.value(Letter))
    if (H != &C && ShownTogether(H->Pages, C.Pages)) Found.append(H);
  return Found;
}

void TWindowLetters::Take(TLetterUser& C, QChar Letter, qsizetype At) {
  C.Letter = Letter;
  C.At = At;
  holders_[Letter].append(&C);
}

void TWindowLetters::Release(TLetterUser& C) {
  if (C.Letter.isNull()) return;
  holders_[C.Letter].removeOne(&C);
  C.Letter = QChar();
  C.At = -1;
}

// Gives C one of its Options, a free one where there is one, else one held
// by others of Movable that can all take another (each page of a stack
// holds its own). Where that fails, everything stays as it was. A letter
// the text of one of Wishers shown with C marks is left to it.
bool TWindowLetters::Place(TLetterUser& C, const QList<TLetterUser*>& Movable, const QList<TLetterUser*>& Wishers,
                           QSet<std::pair<QChar, QWidget*>>& Visited) {
  QWidget* Where = C.Pages.isEmpty() ? nullptr : C.Pages.back();
  const auto Wished = [&C, &Wishers](QChar Letter) {
    return Letter != C.Own && std::any_of(Wishers.begin(), Wishers.end(), [&C, Letter](const TLetterUser* W) {
             return W->Own == Letter && ShownTogether(W->Pages, C.Pages);
           });
  };
  for (const bool Free : {true, false}) {
    for (const auto& [Letter, At] : C.Options) {
      if (C.Off.contains(Letter) || Visited.contains({Letter, Where}) || Wished(Letter)) continue;
      const QList<TLetterUser*> In = HoldersFor(C, Letter);
      if (Free != In.isEmpty()) continue;
      Visited.insert({Letter, Where});
      if (!Free) {
        // The letter a program's text marks stays with it.
        if (!std::all_of(In.begin(), In.end(),
                         [&Movable](TLetterUser* H) { return Movable.contains(H) && H->Letter != H->Own; }))
          continue;
        const QHash<QChar, QList<TLetterUser*>> Holders = holders_;
        std::vector<std::pair<TLetterUser*, std::pair<QChar, qsizetype>>> Before;
        for (TLetterUser* M : Movable) Before.push_back({M, {M->Letter, M->At}});
        // None of them takes this letter again, nor another control while
        // they move: C holds it from now.
        for (const TLetterUser* H : In) Visited.insert({Letter, H->Pages.isEmpty() ? nullptr : H->Pages.back()});
        Take(C, Letter, At);
        bool Moved = true;
        for (TLetterUser* H : In) {
          Release(*H);
          if (!Place(*H, Movable, Wishers, Visited)) {
            Moved = false;
            break;
          }
        }
        if (!Moved) {
          holders_ = Holders;
          for (const auto& [M, Was] : Before) std::tie(M->Letter, M->At) = Was;
          continue;
        }
        return true;
      }
      Take(C, Letter, At);
      return true;
    }
  }
  return false;
}

// Gives each of Group (in the order of their claim) one of its Options, as
// many of them as the letters allow: a control may move others of Movable
// placed before it to another of their letters. The letters Wishers' texts
// mark are taken only where no other is left.
void TWindowLetters::Match(const QList<TLetterUser*>& Group, const QList<TLetterUser*>& Wishers,
                           const QList<TLetterUser*>& Movable) {
  for (const QList<TLetterUser*>* Leaving : {&Wishers, static_cast<const QList<TLetterUser*>*>(nullptr)}) {
    for (TLetterUser* C : Group) {
      if (!C->Letter.isNull()) continue;
      QSet<std::pair<QChar, QWidget*>> Visited;
      Place(*C, Movable, Leaving != nullptr ? *Leaving : QList<TLetterUser*>(), Visited);
    }
  }
}

// Those of Group left without a letter of their own text get a free letter
// or digit after it.
void TWindowLetters::Append(const QList<TLetterUser*>& Group) {
  for (TLetterUser* C : Group) {
    for (const char L : std::string_view("abcdefghijklmnopqrstuvwxyz0123456789")) {
      if (!C->Letter.isNull()) break;
      const QChar Letter = QLatin1Char(L);
      if (!C->Off.contains(Letter) && HoldersFor(*C, Letter).isEmpty()) Take(*C, Letter, -1);
    }
  }
}

// Gives out the letters: the window's own keys first, then buttons, check
// boxes and checkable groups, then radio choices (each the letter its
// program's text marks where it can keep it); then texts without a free
// letter of their own get one after them, and a plain group title takes a
// letter for radio choices in it that found none. Gives what the way costs
// the reader: letters after texts and choices without one.
int TWindowLetters::Assign(TAssignWay Way) {
  holders_.clear();
  QList<TLetterUser*> Labels, Buttons, Choices, Titles;
  const auto TitleOf = [this](const TLetterUser& C) {
    return std::any_of(users_.begin(), users_.end(), [&C](const TLetterUser& T) {
      return T.Group != nullptr && !T.Group->isCheckable() && T.Group->isAncestorOf(C.Control);
    });
  };
  for (TLetterUser& C : users_) {
    if (C.Locked) {
      if (!C.Letter.isNull()) holders_[C.Letter].append(&C);
      continue;
    }
    C.Letter = QChar();
    C.At = -1;
    if (!InRound(C)) continue;
    if (C.Keyed)
      Take(C, C.Options.front().first, C.Options.front().second);
    else if (C.Label != nullptr)
      Labels.append(&C);
    else if (C.Group != nullptr && !C.Group->isCheckable())
      Titles.append(&C);
    else if (!C.Radio)
      Buttons.append(&C);
    else if (!Way.QuietTitled || !TitleOf(C))
      Choices.append(&C);
  }
  // The program's letters claim first.
  const auto OwnFirst = [](QList<TLetterUser*>& Group) {
    std::stable_partition(Group.begin(), Group.end(), [](const TLetterUser* C) { return !C->Own.isNull(); });
  };
  OwnFirst(Labels);
  OwnFirst(Buttons);
  OwnFirst(Choices);
  // The labels of fields keep the letters their texts mark, before the
  // buttons; one that finds none of its own goes without (Tab reaches its
  // field) rather than read a letter after it.
  Match(Labels + Buttons, Choices, Labels + Buttons);
  if (Way.ButtonsFirst) Append(Buttons);
  // A choice may move a label or button to another letter of its own text.
  Match(Choices, {}, Labels + Buttons + Choices);
  Append(Buttons);
  // A choice in a titled group gets no letter after its text: Tab reaches
  // the group's checked choice, the arrow keys the others, and the title's
  // letter the group.
  QList<TLetterUser*> Untitled;
  for (TLetterUser* C : Choices)
    if (!TitleOf(*C)) Untitled.append(C);
  QList<TLetterUser*> Needed;
  for (TLetterUser* Title : Titles) {
    const bool Wanting = std::any_of(users_.begin(), users_.end(), [this, Title](const TLetterUser& C) {
      return C.Radio && C.Letter.isNull() && InRound(C) && Title->Group->isAncestorOf(C.Control);
    });
    if (Wanting) Needed.append(Title);
  }
  Match(Needed, {}, Needed);
  // A bar's choices are reached with Tab (its checked one) and the arrow
  // keys.
  if (!Way.QuietBar) Append(Untitled);
  // A button's letter after its text weighs more than a choice's, or a
  // choice without a letter of its own.
  int Cost = 0;
  for (const TLetterUser& C : users_) {
    if (C.Locked || !InRound(C)) continue;
    const bool Title = C.Group != nullptr && !C.Group->isCheckable();
    if (C.Label != nullptr && C.Letter.isNull()) Cost += 3;
    if (!Title && C.Label == nullptr && !C.Radio && C.Letter.isNull()) Cost += kWentWithout;
    if (C.Radio && C.Letter.isNull()) ++Cost;
    if (!C.Letter.isNull() && C.At < 0 && !C.ByName) Cost += C.Radio ? 2 : 4;
  }
  return Cost;
}

// Gives out the letters of this round in the way that leaves the fewest
// controls without, texts with a letter after them and choices without a
// letter of their own; gives its cost.
int TWindowLetters::AssignBest() {
  int Fewest = -1;
  TAssignWay Best;
  for (const bool QuietBar : {false, true}) {
    for (const bool QuietTitled : {false, true}) {
      for (const bool ButtonsFirst : {false, true}) {
        const TAssignWay Way{ButtonsFirst, QuietTitled, QuietBar};
        const int Cost = Assign(Way);
        if (Fewest >= 0 && Cost >= Fewest) continue;
        Fewest = Cost;
        Best = Way;
        if (Cost == 0) return 0;
      }
    }
  }
  Assign(Best);
  return Fewest;
}

bool TWindowLetters::Assign() {
  inRound_ = nullptr;
  return AssignBest() < kWentWithout;
}

void TWindowLetters::AssignLayer(const QList<QWidget*>& Pages, bool TryWhole) {
  const auto Below = [&Pages](const TLetterUser& C) {
    return C.Pages.size() >= Pages.size() && std::equal(Pages.begin(), Pages.end(), C.Pages.begin());
  };
  const auto Lock = [this] {
    for (TLetterUser& C : users_)
      if (InRound(C)) C.Locked = true;
  };
  inRound_ = Below;
  if (TryWhole && AssignBest() < kWentWithout) {
    Lock();
    return;
  }
  // Those on this page first, then each page of the stacks on it in turn.
  inRound_ = [&Pages](const TLetterUser& C) { return C.Pages == Pages; };
  AssignBest();
  Lock();
  QList<QWidget*> Inner;
  for (const TLetterUser& C : users_)
    if (Below(C) && C.Pages.size() > Pages.size() && !Inner.contains(C.Pages[Pages.size()]))
      Inner.append(C.Pages[Pages.size()]);
  for (QWidget* Page : Inner) AssignLayer(QList<QWidget*>(Pages) << Page);
  inRound_ = nullptr;
}

void TWindowLetters::Show() const {
  for (const TLetterUser& C : users_) ShowMnemonic(C);
}

}  // namespace

QChar MnemonicOf(const QString& Text) {
  for (qsizetype I = Text.indexOf(QLatin1Char('&')); I >= 0 && I + 1 < Text.size();
       I = Text.indexOf(QLatin1Char('&'), I + 2)) {
    if (Text.at(I + 1) != QLatin1Char('&')) return Text.at(I + 1).toLower();
  }
  return {};
}

void ShareWindowKey(QShortcut* Shortcut, QAbstractButton* Button) {
  Shortcut->setProperty(kKeyOf, QVariant::fromValue<QObject*>(Button));
}

void GiveWindowMnemonics(QWidget* Window) {
  // Qt's own dialogs keep their texts.
  if (qobject_cast<QDialog*>(Window) && QLatin1String(Window->metaObject()->className()).startsWith(QLatin1Char('Q')))
    return;
  TWindowLetters Letters(Window);
  if (!Letters.Assign()) Letters.AssignInLayers();
  Letters.Show();
}

bool MnemonicTextReplaced(const QWidget* Control) {
  const QVariant Given = Control->property(kGivenText);
  if (!Given.isValid()) return false;
  if (const auto* Button = qobject_cast<const QAbstractButton*>(Control)) return Given.toString() != Button->text();
  if (const auto* Group = qobject_cast<const QGroupBox*>(Control)) return Given.toString() != Group->title();
  if (const auto* Label = qobject_cast<const QLabel*>(Control)) return Given.toString() != Label->text();
  return false;
}
