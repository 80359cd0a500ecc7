#include "ui/common/Accessibility.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAbstractItemView>
#include <QAccessibleWidget>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QElapsedTimer>
#include <QEvent>
#include <QGroupBox>
#include <QGuiApplication>
#include <QtGui/qguiapplication_platform.h>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QSet>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <QKeyEvent>
#include <QPushButton>
#include <QWidget>
#include <QWindow>

#include "core/SystemInfo.h"
#include "platform/SessionWindows.h"
#include "core/ZvSettings.h"
#include "ui/common/ChoiceKeys.h"
#include "ui/common/FormUtils.h"
#include "ui/common/PageTabs.h"
#include "ui/common/ReaderTexts.h"
#include "ui/common/WindowLetters.h"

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
    // A field alone in a titled group ("Restore to") is named by the title.
    for (QWidget* Up = Combo->parentWidget(); Name.isEmpty() && Up != nullptr && Up != Window;
         Up = Up->parentWidget()) {
      if (const auto* Group = qobject_cast<QGroupBox*>(Up)) Name = Group->title().remove(QLatin1Char('&')).trimmed();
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

// An editable one is named by the text it holds; its field's name (its
// own, its label's or its group's, NameComboTexts) reaches a reader only
// through such a label too where no label beside it names it (a field
// alone in a titled group, "Restore to", or one on a page of a stack whose
// label stands outside it, "Location").
void LabelFixedLists(QWidget* Window) {
  for (QComboBox* Combo : Window->findChildren<QComboBox*>()) {
    const bool Editable = Combo->isEditable();
    const QString Name = !Editable ? Combo->accessibleName()
                         : Combo->lineEdit() != nullptr ? Combo->lineEdit()->accessibleName()
                                                        : QString();
    if (Name.isEmpty()) continue;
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
    if (Labelled || (!Editable && Group != nullptr && !Group->title().isEmpty())) {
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
    Own->setText(Name);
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

// Enter presses the focused button, as Space does, as everywhere on this
// desktop; where focus is on no button, a dialog's default button takes it.
// A check box or radio button is no button here: Enter on it goes to the
// default button.
QAbstractButton* PressedByEnter(QObject* Watched, const QKeyEvent* Key) {
  if (Key->key() != Qt::Key_Return && Key->key() != Qt::Key_Enter) return nullptr;
  if ((Key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier) return nullptr;
  if (!qobject_cast<QPushButton*>(Watched) && !qobject_cast<QToolButton*>(Watched)) return nullptr;
  auto* Button = static_cast<QAbstractButton*>(Watched);
  if (!Button->hasFocus() || !Button->isEnabled() || !Button->isVisible()) return nullptr;
  return Button;
}

// A field that cannot be typed in needs no Ctrl key but Copy: the others
// ("select all", "end of line") would swallow the window's own keys (Ctrl+E
// edit, Ctrl+A schedules) while the focus rests on a read-only field.
bool LeavesKeyToWindow(QObject* Watched, const QKeyEvent* Key) {
  if (!(Key->modifiers() & Qt::ControlModifier) || Key->matches(QKeySequence::Copy)) return false;
  if (const auto* Line = qobject_cast<QLineEdit*>(Watched)) return Line->isReadOnly();
  if (const auto* Text = qobject_cast<QTextEdit*>(Watched)) return Text->isReadOnly();
  if (const auto* Plain = qobject_cast<QPlainTextEdit*>(Watched)) return Plain->isReadOnly();
  return false;
}

// The window of ours a native window belongs to.
QWidget* WidgetOfWindow(const QWindow* Window) {
  for (QWidget* Top : QApplication::topLevelWidgets())
    if (Top->windowHandle() == Window) return Top;
  return nullptr;
}

// Qt tells a screen reader that a window lost the keyboard while that
// window is still the application's active one: the reader hears the
// window being left "activated" just before the window that takes over
// (a dialog over it, another program's window). Qt tells of the
// deactivation itself once the activation has moved on.
bool IsStaleDeactivation(QObject* Watched) {
  const QWidget* Left = WidgetOfWindow(static_cast<QWindow*>(Watched));
  return Left != nullptr && Left->isActiveWindow();
}

// The control that had the keyboard when a window opened, kept on the
// window.
constexpr const char* kOpenerNote = "zvFocusOpener";

class TOpenerNote : public QObject {
public:
  explicit TOpenerNote(QWidget* Window) : QObject(Window) { setObjectName(QLatin1String(kOpenerNote)); }
  QPointer<QWidget> Opener;
};

TOpenerNote* OpenerNoteOf(const QWidget* Window) {
  return Window->findChild<TOpenerNote*>(QLatin1String(kOpenerNote), Qt::FindDirectChildrenOnly);
}

// Windows that take the keyboard from another: dialogs and windows, not
// menus, tool tips or pop-up lists.
bool TakesTheKeyboard(const QWidget* Window) {
  const Qt::WindowType Type = Window->windowType();
  return Type == Qt::Window || Type == Qt::Dialog || Type == Qt::Sheet;
}

QWidget* ShownOpener(QWidget* Control);

// The control the last window that closed gave the keyboard back to.
QPointer<QWidget>& HandedBackTo() {
  static QPointer<QWidget> Control;
  return Control;
}

void RememberOpener(QWidget* Window) {
  // A window that shows without the keyboard (a timed run's progress) leaves
  // the focus where the user puts it meanwhile.
  if (!TakesTheKeyboard(Window) || Window->testAttribute(Qt::WA_ShowWithoutActivating)) return;
  QWidget* Opener = ControlWithTheKeyboard();
  // A window that opens as the one before it closed (the editor after the
  // wizard), before any window of ours took the keyboard again (without a
  // window manager none does): it opens where that one was opened from.
  if (Opener == nullptr) Opener = ShownOpener(HandedBackTo());
  if (Opener == nullptr || Opener->window() == Window) return;
  TOpenerNote* Note = OpenerNoteOf(Window);
  if (Note == nullptr) Note = new TOpenerNote(Window);
  Note->Opener = Opener;
}

// Control, or where it is hidden (its window closed), the control that
// opened its window, and so on.
QWidget* ShownOpener(QWidget* Control) {
  for (int Depth = 0; Control != nullptr && !Control->isVisible() && Depth < 8; ++Depth)
    Control = FocusOpener(Control->window());
  return Control != nullptr && Control->isVisible() ? Control : nullptr;
}

// The control that takes the keyboard back from Window.
QWidget* ReturnTarget(const QWidget* Window) { return ShownOpener(FocusOpener(Window)); }

constexpr int kSettleMs = 150;

// After the window closed and its caller went on: the opener takes the
// focus again, unless the caller put it elsewhere, another window took the
// keyboard or a modal window keeps the opener's window out of reach.
void GiveFocusBack(const QPointer<QWidget>& Opener, const QPointer<QWidget>& FocusAtClose) {
  if (!Opener || !Opener->isVisible()) return;
  QWidget* Window = Opener->window();
  const QWidget* Modal = QApplication::activeModalWidget();
  if (Modal != nullptr && Modal != Window) return;
  const QWidget* Active = QApplication::activeWindow();
  const bool Lost = Active == nullptr || !Active->isVisible();
  if (!Lost && Active != Window) return;
  const QWidget* Now = Window->focusWidget();
  const bool Moved = FocusAtClose != nullptr && Now != FocusAtClose.data() && Now != Opener.data();
  if (!Moved && Opener->isEnabled() && Opener->focusPolicy() != Qt::NoFocus) Opener->setFocus(Qt::OtherFocusReason);
  if (!Lost) return;
  // The window that closed may be followed at once by another (a question,
  // then a file dialog): that one takes the keyboard, so the window is
  // activated only once things have settled and nothing else has it.
  QPointer<QWidget> Guard(Window);
  QTimer::singleShot(kSettleMs, Window, [Guard] {
    const QWidget* Active = QApplication::activeWindow();
    if (Guard && (Active == nullptr || !Active->isVisible())) TakeBackLostFocus(Guard);
  });
}

void ReturnFocus(QWidget* Window) {
  if (!TakesTheKeyboard(Window)) return;
  QWidget* Target = ReturnTarget(Window);
  if (Target == nullptr) return;
  HandedBackTo() = Target;
  // Another window that has the keyboard meanwhile keeps it.
  const QWidget* Active = QApplication::activeWindow();
  if (Active != nullptr && Active->isVisible() && Active != Window && Active != Target->window()) return;
  QPointer<QWidget> Opener(Target);
  QPointer<QWidget> FocusAtClose(Target->window()->focusWidget());
  QMetaObject::invokeMethod(
      Target, [Opener, FocusAtClose] { GiveFocusBack(Opener, FocusAtClose); }, Qt::QueuedConnection);
}

// ---- What a screen reader is told ----

// Qt tells a screen reader of each new text of a label and each new value
// of a bar, and of a button's name at every setText even where its name
// stays the same. A run's window changes those many times a second; the
// controls marked here are told of at most twice a second (the last state
// always), and a name that did not change is not told again anywhere.
constexpr const char* kCalmUpdates = "zvCalmUpdates";
constexpr const char* kToldName = "zvToldName";
constexpr qint64 kCalmMs = 500;

void TellReader(QAccessibleEvent* Event);

const QElapsedTimer& Clock() {
  static const QElapsedTimer Timer = [] {
    QElapsedTimer T;
    T.start();
    return T;
  }();
  return Timer;
}

// Qt's own way on to the screen reader, past this handler.
void PassOn(QAccessibleEvent* Event) {
  QAccessible::installUpdateHandler(nullptr);
  QAccessible::updateAccessibility(Event);
  QAccessible::installUpdateHandler(TellReader);
}

bool NameTold(QAccessibleEvent* Event) {
  QObject* Object = Event->object();
  QAccessibleInterface* Iface = Event->accessibleInterface();
  if (Object == nullptr || Iface == nullptr || Event->child() >= 0) return false;
  const QString Name = Iface->text(QAccessible::Name);
  const QVariant Told = Object->property(kToldName);
  if (Told.isValid() && Told.toString() == Name) return true;
  Object->setProperty(kToldName, Name);
  return false;
}

void TellLater(QObject* Object, QAccessible::Event Type, const char* LastKey, qint64 Delay);

// A change of a calm control within the half second after the last one
// told waits for its end, and is told then with the state of that moment.
bool HeldBack(QAccessibleEvent* Event) {
  QObject* Object = Event->object();
  const QAccessible::Event Type = Event->type();
  if (Object == nullptr || Event->child() >= 0 || !Object->property(kCalmUpdates).toBool()) return false;
  if (Type != QAccessible::NameChanged && Type != QAccessible::ValueChanged) return false;
  const char* LastKey = Type == QAccessible::NameChanged ? "zvCalmNameAt" : "zvCalmValueAt";
  const qint64 Now = Clock().elapsed();
  const QVariant Last = Object->property(LastKey);
  if (!Last.isValid() || Now - Last.toLongLong() >= kCalmMs) {
    Object->setProperty(LastKey, Now);
    return false;
  }
  TellLater(Object, Type, LastKey, kCalmMs - (Now - Last.toLongLong()));
  return true;
}

void TellLater(QObject* Object, QAccessible::Event Type, const char* LastKey, qint64 Delay) {
  const QByteArray PendingKey = QByteArray(LastKey) + "Pending";
  if (Object->property(PendingKey.constData()).toBool()) return;
  Object->setProperty(PendingKey.constData(), true);
  QPointer<QObject> Guard(Object);
  QTimer::singleShot(static_cast<int>(Delay), Object, [Guard, Type, LastKey, PendingKey] {
    if (!Guard || !QAccessible::isActive()) return;
    Guard->setProperty(PendingKey.constData(), false);
    Guard->setProperty(LastKey, Clock().elapsed());
    QAccessibleInterface* Iface = QAccessible::queryAccessibleInterface(Guard);
    if (Iface == nullptr) return;
    if (Type == QAccessible::ValueChanged) {
      if (Iface->valueInterface() == nullptr) return;
      QAccessibleValueChangeEvent Value(Guard, Iface->valueInterface()->currentValue().toDouble());
      PassOn(&Value);
      return;
    }
    QAccessibleEvent Name(Guard, QAccessible::NameChanged);
    if (!NameTold(&Name)) PassOn(&Name);
  });
}

// A control of a window that is not (yet) the active one has no focus a
// reader should hear of (a file dialog's list, filled before its window
// takes the keyboard). Pop-ups are never the active window: theirs count.
bool FocusElsewhere(const QAccessibleEvent* Event) {
  if (Event->type() != QAccessible::Focus) return false;
  const auto* Control = qobject_cast<const QWidget*>(Event->object());
  const QWidget* Active = QApplication::activeWindow();
  if (Control == nullptr || Control->isWindow() || Active == nullptr) return false;
  const QWidget* Window = Control->window();
  return Window != Active && Window->windowType() != Qt::Popup && Window->windowType() != Qt::ToolTip;
}

void TellReader(QAccessibleEvent* Event) {
  // A name or description set in several lines is told in one.
  if (Event->type() == QAccessible::NameChanged || Event->type() == QAccessible::DescriptionChanged) {
    if (auto* Control = qobject_cast<QWidget*>(Event->object()); Control != nullptr && Event->child() < 0)
      FitReaderTexts(Control);
  }
  if (FocusElsewhere(Event) || HeldBack(Event)) return;
  if (Event->type() == QAccessible::NameChanged && NameTold(Event)) return;
  PassOn(Event);
}

// ---- Lists and trees ----

constexpr const char* kNoCurrentRow = "zvNoCurrentRow";

// The row a view's accessible interface counts for Index: a tree counts
// the rows shown above it, a list or table its row.
int ShownRowOf(const QAbstractItemView* View, const QModelIndex& Index) {
  const auto* Tree = qobject_cast<const QTreeView*>(View);
  if (Tree == nullptr) return Index.row();
  int Row = 0;
  for (QModelIndex Above = Tree->indexAbove(Index.siblingAtColumn(0)); Above.isValid();
       Above = Tree->indexAbove(Above))
    ++Row;
  return Row;
}

// The child of View's accessible interface that stands for Index, or -1.
int AccessibleChildOf(QAbstractItemView* View, const QModelIndex& Index) {
  QAccessibleInterface* Iface = QAccessible::queryAccessibleInterface(View);
  QAccessibleTableInterface* Table = Iface != nullptr ? Iface->tableInterface() : nullptr;
  if (Table == nullptr || !Index.isValid()) return -1;
  QAccessibleInterface* Cell = Table->cellAt(ShownRowOf(View, Index), Index.column());
  return Cell != nullptr ? Iface->indexOfChild(Cell) : -1;
}

// A list or tree reached with Tab names its current row, as the arrow keys
// do: Qt tells of the row it makes current on the way in before it tells of
// the view itself, and of a row that was current before not at all, so a
// reader heard the container only. One without a current row gets its
// first, so the first Down goes to the second.
void TellCurrentRow(QAbstractItemView* View) {
  if (!View->hasFocus() || View->model() == nullptr || View->selectionModel() == nullptr) return;
  QModelIndex Current = View->currentIndex();
  if (!Current.isValid() && View->property(kNoCurrentRow).toBool()) return;
  if (!Current.isValid()) {
    const QModelIndex First = View->model()->index(0, 0, View->rootIndex());
    if (!First.isValid()) return;
    View->selectionModel()->setCurrentIndex(First, QItemSelectionModel::NoUpdate);
    Current = View->currentIndex();
  }
  if (!QAccessible::isActive()) return;
  const int Child = AccessibleChildOf(View, Current);
  if (Child < 0) return;
  QAccessibleEvent Focus(View, QAccessible::Focus);
  Focus.setChild(Child);
  QAccessible::updateAccessibility(&Focus);
}

// A row's new expanded state, which Qt's AT-SPI bridge passes on to no
// reader (TellStateChange).
void TellExpanded(QTreeView* Tree, const QModelIndex& Index, bool Expanded) {
  if (!QAccessible::isActive() || !Index.isValid()) return;
  QAccessibleInterface* Iface = QAccessible::queryAccessibleInterface(Tree);
  QAccessibleTableInterface* Table = Iface != nullptr ? Iface->tableInterface() : nullptr;
  QAccessibleInterface* Cell = Table != nullptr ? Table->cellAt(ShownRowOf(Tree, Index), 0) : nullptr;
  if (Cell != nullptr) TellStateChange(Cell, "expanded", Expanded);
}

constexpr const char* kExpansionTold = "zvExpansionTold";

void TellExpansionOfTrees(QWidget* Window) {
  for (QTreeView* Tree : Window->findChildren<QTreeView*>()) {
    if (Tree->property(kExpansionTold).toBool()) continue;
    Tree->setProperty(kExpansionTold, true);
    QObject::connect(Tree, &QTreeView::expanded, Tree, [Tree](const QModelIndex& I) { TellExpanded(Tree, I, true); });
    QObject::connect(Tree, &QTreeView::collapsed, Tree,
                     [Tree](const QModelIndex& I) { TellExpanded(Tree, I, false); });
  }
}

bool MovesInList(const QKeyEvent* Key) {
  if ((Key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier) return false;
  switch (Key->key()) {
    case Qt::Key_Up: case Qt::Key_Down: case Qt::Key_Home: case Qt::Key_End: case Qt::Key_PageUp:
    case Qt::Key_PageDown:
      return true;
    default:
      return false;
  }
}

// An arrow key that finds no other row (a list of one row) chooses the
// current one, as a move to another row would: the buttons that act on the
// chosen row work then.
void ChooseCurrentRow(QAbstractItemView* View) {
  const QAbstractItemView::SelectionMode Mode = View->selectionMode();
  if (Mode != QAbstractItemView::SingleSelection && Mode != QAbstractItemView::ExtendedSelection &&
      Mode != QAbstractItemView::ContiguousSelection)
    return;
  QItemSelectionModel* Selection = View->selectionModel();
  if (Selection == nullptr) return;
  const QModelIndex Current = View->currentIndex();
  if (!Current.isValid() || Selection->isSelected(Current) || !(Current.flags() & Qt::ItemIsSelectable)) return;
  QItemSelectionModel::SelectionFlags Flags = QItemSelectionModel::ClearAndSelect;
  if (View->selectionBehavior() == QAbstractItemView::SelectRows) Flags |= QItemSelectionModel::Rows;
  Selection->select(Current, Flags);
}

// A pop-up menu is read by its name: a menu of the menu bar has its title,
// one that a button opens ("Backup task") the button's name.
constexpr const char* kMenuNamed = "zvMenuNamed";

void NameMenu(QMenu* Menu) {
  if (!Menu->accessibleName().isEmpty() && !Menu->property(kMenuNamed).toBool()) return;
  QString Name = WithoutMnemonic(Menu->title());
  auto* Button = qobject_cast<QAbstractButton*>(Menu->parentWidget());
  const auto* Push = qobject_cast<QPushButton*>(Button);
  const auto* Tool = qobject_cast<QToolButton*>(Button);
  if (Name.isEmpty() && ((Push != nullptr && Push->menu() == Menu) || (Tool != nullptr && Tool->menu() == Menu)))
    Name = Button->accessibleName().isEmpty() ? WithoutMnemonic(Button->text()) : Button->accessibleName();
  if (Name.isEmpty() || Name == Menu->accessibleName()) return;
  Menu->setProperty(kMenuNamed, true);
  Menu->setAccessibleName(Name);
}

// A menu opened with a key starts at its first entry, as the menus of the
// menu bar do: a reader hears where the arrow keys start, not a menu
// without a chosen entry.
void ChooseFirstEntry(QMenu* Menu) {
  if (Menu->activeAction() != nullptr) return;
  for (QAction* Entry : Menu->actions()) {
    if (Entry->isSeparator() || !Entry->isVisible() || !Entry->isEnabled()) continue;
    Menu->setActiveAction(Entry);
    return;
  }
}

// ---- The jobs of the application's event filter ----
// Each job below sees the events of one kind from every object of the
// program. A job that returns true has taken the event: neither a job after
// it nor the event's receiver sees it.

// Qt's stale "window left" (IsStaleDeactivation) does not reach a reader.
bool DropStaleDeactivation(QObject* Watched) {
  return Watched->isWindowType() && QAccessible::isActive() && IsStaleDeactivation(Watched);
}

// Texts set anew in a language change lose the letters given here, and the
// lists their name labels' texts.
void RelabelAfterLanguageChange(QObject* Watched) {
  if (!Watched->isWidgetType()) return;
  auto* Widget = static_cast<QWidget*>(Watched);
  if (!Widget->isWindow() || !Widget->isVisible()) return;
  // After the window's own handler has set its texts anew.
  QPointer<QWidget> Window(Widget);
  QMetaObject::invokeMethod(
      Window, [Window] { if (Window) LabelFixedLists(Window); }, Qt::QueuedConnection);
  QueueWindowMnemonics(Widget);
}

// A text set anew after the window gave out its letters (setText drops the
// mark and the key) is seen when the control paints it: the window's
// letters again. The check is one property per painted button or group.
void RenewTextsOnPaint(QObject* Watched) {
  if (Watched->isWidgetType() && MnemonicTextReplaced(static_cast<QWidget*>(Watched)))
    QueueWindowMnemonics(static_cast<QWidget*>(Watched)->window());
  // A label's new text is seen as it paints it: one of several lines is
  // named in one (Qt tells nothing of a new text once a label has a name,
  // nor anything at all while no reader listens).
  if (auto* Label = qobject_cast<QLabel*>(Watched)) FitReaderTexts(Label);
}

// A new tool tip of several lines is told in one.
void RenewToolTip(QObject* Watched) {
  if (Watched->isWidgetType()) FitReaderTexts(static_cast<QWidget*>(Watched));
}

// A read-only field leaves its Ctrl keys to the window (LeavesKeyToWindow).
bool LeaveKeyToWindow(QObject* Watched, QEvent* Event) {
  if (!LeavesKeyToWindow(Watched, static_cast<QKeyEvent*>(Event))) return false;
  Event->ignore();
  return true;
}

// A list or tree that gets the focus other than by the mouse names its
// current row (TellCurrentRow).
void TellRowOnFocus(QObject* Watched, const QEvent* Event) {
  if (qobject_cast<QAbstractItemView*>(Watched) == nullptr ||
      static_cast<const QFocusEvent*>(Event)->reason() == Qt::MouseFocusReason)
    return;
  // After Qt has told of the view itself.
  QPointer<QAbstractItemView> View(static_cast<QAbstractItemView*>(Watched));
  QMetaObject::invokeMethod(
      View, [View] { if (View) TellCurrentRow(View); }, Qt::QueuedConnection);
}

// An arrow key in a list or tree chooses the current row (ChooseCurrentRow).
void ChooseRowAfterMove(QObject* Watched, const QEvent* Event) {
  if (qobject_cast<QAbstractItemView*>(Watched) == nullptr || !MovesInList(static_cast<const QKeyEvent*>(Event)))
    return;
  // Once the view has moved, or found no row to move to.
  QPointer<QAbstractItemView> View(static_cast<QAbstractItemView*>(Watched));
  QMetaObject::invokeMethod(
      View, [View] { if (View) ChooseCurrentRow(View); }, Qt::QueuedConnection);
}

// Enter presses the focused button (PressedByEnter), on a key press or a
// shortcut override alike.
bool PressByEnter(QObject* Watched, QEvent* Event) {
  auto* Key = static_cast<QKeyEvent*>(Event);
  QAbstractButton* Button = PressedByEnter(Watched, Key);
  if (Button == nullptr) return false;
  // No shortcut of the window takes the key from the button.
  if (Event->type() == QEvent::ShortcutOverride) {
    Event->accept();
    return true;
  }
  if (!Key->isAutoRepeat()) Button->click();
  return true;
}

// A window that hides gives the keyboard back to the control that opened it.
void ReturnFocusOnHide(QObject* Watched, const QEvent* Event) {
  if (Event->spontaneous() || !Watched->isWidgetType() || !static_cast<QWidget*>(Watched)->isWindow()) return;
  ReturnFocus(static_cast<QWidget*>(Watched));
}

// A menu that shows is named, and one opened with a key (KeyLast) starts at
// its first entry.
void PrepareMenu(QMenu* Menu, bool KeyLast) {
  NameMenu(Menu);
  if (!KeyLast) return;
  // Once the menu has set itself up for this showing.
  QPointer<QMenu> Shown(Menu);
  QMetaObject::invokeMethod(
      Menu, [Shown] { if (Shown && Shown->isVisible()) ChooseFirstEntry(Shown); }, Qt::QueuedConnection);
}

// A window that shows tells a reader what its controls are and how to reach
// them.
void PrepareWindow(QWidget* Window) {
  TellExpansionOfTrees(Window);
  NameComboTexts(Window);
  LabelFixedLists(Window);
  FitReaderTextsOfWindow(Window);
  FitRadioTabStops(Window);
  LeaveTabStopsToBars(Window);
  // With a screen reader, texts and read-only fields are read on the way
  // through the window with Tab.
  if (ScreenReaderActive) SetStaticTabStops(Window, true);
}

// The window, a page or a choice that comes up: the window's mnemonics
// again, once the texts of this turn are set (a window sets many of its
// texts as it shows).
void RenewMnemonicsOnShow(QWidget* Widget) {
  if (!Widget->isWindow() && !qobject_cast<QStackedWidget*>(Widget->parentWidget()) &&
      !qobject_cast<QAbstractButton*>(Widget) && !qobject_cast<QGroupBox*>(Widget))
    return;
  QueueWindowMnemonics(Widget->window());
}

// The jobs a widget's showing starts; the opener is noted first, while
// nothing of the new window has touched the keyboard.
void PrepareShown(QWidget* Widget, const QEvent* Event, bool KeyLast) {
  if (Widget->isWindow() && !Event->spontaneous()) RememberOpener(Widget);
  if (auto* Menu = qobject_cast<QMenu*>(Widget); Menu != nullptr && !Event->spontaneous()) PrepareMenu(Menu, KeyLast);
  if (Widget->isWindow()) PrepareWindow(Widget);
  RenewMnemonicsOnShow(Widget);
}

// The application's event filter: hands each event to the jobs above that
// watch its kind, in the order they must act in.
class TAccessibleEvents : public QObject {
public:
  using QObject::QObject;

protected:
  bool eventFilter(QObject* Watched, QEvent* Event) override {
    switch (Event->type()) {
      case QEvent::MouseButtonPress:
        KeyLast_ = false;
        return false;
      case QEvent::KeyPress:
        KeyLast_ = true;
        ChooseRowAfterMove(Watched, Event);
        return PressByEnter(Watched, Event);
      case QEvent::ShortcutOverride:
        // A read-only field's Ctrl key goes to the window before Enter is
        // looked at.
        return LeaveKeyToWindow(Watched, Event) || PressByEnter(Watched, Event);
      case QEvent::FocusOut:
        return DropStaleDeactivation(Watched);
      case QEvent::FocusIn:
        TellRowOnFocus(Watched, Event);
        return false;
      case QEvent::LanguageChange:
        RelabelAfterLanguageChange(Watched);
        return false;
      case QEvent::Paint:
        RenewTextsOnPaint(Watched);
        return false;
      case QEvent::ToolTipChange:
        RenewToolTip(Watched);
        return false;
      case QEvent::Hide:
        ReturnFocusOnHide(Watched, Event);
        return false;
      case QEvent::Show:
        if (Watched->isWidgetType()) PrepareShown(static_cast<QWidget*>(Watched), Event, KeyLast_);
        return false;
      default:
        return false;
    }
  }

private:
  // The last press was a key's, not the mouse's.
  bool KeyLast_ = false;
};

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
    QAccessible::installFactory(PageTabsAccessible);
    QAccessible::installUpdateHandler(TellReader);
  }
  QCoreApplication* App = QCoreApplication::instance();
  if (App == nullptr || App->findChild<QObject*>(QStringLiteral("zvFieldNamer"))) return;
  auto* Namer = new TAccessibleEvents(App);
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

void TellCalmly(QWidget* Control) { Control->setProperty(kCalmUpdates, true); }

void TellStateChange(QAccessibleInterface* Object, const char* State, bool On) {
  QDBusConnection Bus(QStringLiteral("a11y"));
  if (Object == nullptr || !QAccessible::isActive() || !Bus.isConnected()) return;
  const QString Prefix = QStringLiteral("/org/a11y/atspi/accessible/");
  const QString Path = Prefix + QString::number(QAccessible::uniqueId(Object));
  const auto Reference = [&Bus](const QString& ObjectPath) {
    QDBusArgument Ref;
    Ref.beginStructure();
    Ref << Bus.baseService() << QDBusObjectPath(ObjectPath);
    Ref.endStructure();
    return Ref;
  };
  QDBusMessage Signal =
      QDBusMessage::createSignal(Path, QStringLiteral("org.a11y.atspi.Event.Object"), QStringLiteral("StateChanged"));
  Signal << QString::fromLatin1(State) << (On ? 1 : 0) << 0
         << QVariant::fromValue(QDBusVariant(QVariant::fromValue(Reference(Path))))
         << QVariant::fromValue(Reference(Prefix + QStringLiteral("root")));
  Bus.send(Signal);
}

void SetLabelOf(QLabel* Label, QWidget* Field) {
  Label->setBuddy(Field);
  if (Field != nullptr && Field->parentWidget() == Label->parentWidget()) Label->stackUnder(Field);
}

void KeepWithoutCurrentRow(QAbstractItemView* View) { View->setProperty(kNoCurrentRow, true); }

QWidget* FocusOpener(const QWidget* Window) {
  const TOpenerNote* Note = Window != nullptr ? OpenerNoteOf(Window) : nullptr;
  return Note != nullptr ? Note->Opener.data() : nullptr;
}

QWidget* ControlWithTheKeyboard() {
  QWidget* Control = QApplication::focusWidget();
  if (const QWidget* Active = QApplication::activeWindow(); Control == nullptr && Active != nullptr)
    Control = Active->focusWidget();
  return ShownOpener(Control);
}

void TakeBackLostFocus(QWidget* Control) {
  if (Control == nullptr || !Control->isVisible()) return;
  QWidget* Window = Control->window();
  // A dialog open over the window (the editor a run was started from) is
  // the one that takes the keyboard.
  if (QWidget* Modal = QApplication::activeModalWidget(); Modal != nullptr && Modal != Window) {
    Window = Modal;
    Control = Modal;
  }
  if (Window->isMinimized()) return;
  const QWidget* Active = QApplication::activeWindow();
  if (Active != nullptr && Active->isVisible() && Active != Window) return;
  if (Control != Window && Control->isEnabled() && Control->focusPolicy() != Qt::NoFocus)
    Control->setFocus(Qt::OtherFocusReason);
  if (Active == Window) return;
  auto* X11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  // A window manager may have handed the keyboard to the window while a
  // dialog of it was still closing: Qt, which did not hear of it, takes it
  // as no window of ours having the keyboard, and a request for it changes
  // nothing the server would tell.
  if (X11 != nullptr && WindowWithTheKeyboard(X11->connection()) == static_cast<uint32_t>(Window->winId())) {
    QApplication::setActiveWindow(Window);
    return;
  }
  Window->activateWindow();
  // Without a window manager Qt stamps its request with the last time it
  // saw, which the server ignores after another program's focus change.
  if (X11 != nullptr) GiveWindowTheKeyboard(X11->connection(), static_cast<uint32_t>(Window->winId()));
}

namespace {

// Qt's request, and the X server asked directly: without a window manager
// Qt stamps its request with the last time it saw, which the server ignores
// after another program's focus change.
void GiveKeyboardTo(QWidget* Window) {
  Window->activateWindow();
  auto* X11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  if (X11 != nullptr) GiveWindowTheKeyboard(X11->connection(), static_cast<uint32_t>(Window->winId()));
}

constexpr const char* kKeyboardTaker = "zvKeyboardTaker";

class TKeyboardTaker : public QObject {
public:
  explicit TKeyboardTaker(QWidget* Window) : QObject(Window), Window_(Window) {
    setObjectName(QLatin1String(kKeyboardTaker));
    Window->installEventFilter(this);
  }
  Q_DISABLE_COPY_MOVE(TKeyboardTaker)

  void Arm() {
    QWindow* Handle = Window_->windowHandle();
    if (Handle == nullptr) return;
    if (Handle->isExposed()) {
      GiveKeyboardTo(Window_);
      return;
    }
    Armed_ = true;
    if (Handle != Watched_.data()) {
      Handle->installEventFilter(this);
      Watched_ = Handle;
    }
  }

protected:
  bool eventFilter(QObject* Watched, QEvent* Event) override {
    if (Event->type() == QEvent::Expose && Armed_ && Watched == Watched_.data() && Watched_->isExposed()) {
      // A request made before the window is on the screen is one the
      // server refuses.
      Armed_ = false;
      Window_->raise();
      GiveKeyboardTo(Window_);
    } else if (Event->type() == QEvent::Hide && Watched == Window_) {
      Armed_ = false;
      HandBack();
    }
    return false;
  }

private:
  // The focus itself goes back to the opener as for every window
  // (ReturnFocus); the keyboard goes now: the window that had it is gone,
  // and without a window manager the server's keyboard would be left to
  // wherever the pointer is until then.
  void HandBack() {
    // Qt has let go of the window already as it hides; another window that
    // has the keyboard keeps it.
    const QWidget* Active = QApplication::activeWindow();
    if (Active != nullptr && Active != Window_ && Active->isVisible()) return;
    QWidget* Opener = ReturnTarget(Window_);
    if (Opener == nullptr) return;
    QWidget* Back = Opener->window();
    const QWidget* Modal = QApplication::activeModalWidget();
    if (Back->isMinimized() || (Modal != nullptr && Modal != Back)) return;
    GiveKeyboardTo(Back);
  }

  QWidget* Window_;
  QPointer<QWindow> Watched_;
  bool Armed_ = false;
};

}  // namespace

void TakeKeyboardWhenShown(QWidget* Window) {
  auto* Taker = Window->findChild<TKeyboardTaker*>(QLatin1String(kKeyboardTaker), Qt::FindDirectChildrenOnly);
  if (Taker == nullptr) Taker = new TKeyboardTaker(Window);
  Taker->Arm();
}

void GiveMnemonicsOnShow(QMenu* Menu) {
  if (Menu->property(kMnemonicsHooked).toBool()) return;
  Menu->setProperty(kMnemonicsHooked, true);
  QObject::connect(Menu, &QMenu::aboutToShow, Menu, [Menu] { AssignMnemonics(Menu); });
}
