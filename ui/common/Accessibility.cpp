#include "ui/common/Accessibility.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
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
#include <QToolButton>
#include <QKeyEvent>
#include <QPushButton>
#include <QWidget>
#include <QWindow>

#include "core/SystemInfo.h"
#include "platform/SessionWindows.h"
#include "core/ZvSettings.h"
#include "ui/common/FormUtils.h"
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

class TFieldNamer : public QObject {
public:
  using QObject::QObject;

protected:
  bool eventFilter(QObject* Watched, QEvent* Event) override {
    if (Event->type() == QEvent::FocusOut && Watched->isWindowType() && QAccessible::isActive())
      return IsStaleDeactivation(Watched);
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
    if (Event->type() == QEvent::Paint) {
      if (Watched->isWidgetType() && MnemonicTextReplaced(static_cast<QWidget*>(Watched)))
        QueueWindowMnemonics(static_cast<QWidget*>(Watched)->window());
      return false;
    }
    if (Event->type() == QEvent::ShortcutOverride && LeavesKeyToWindow(Watched, static_cast<QKeyEvent*>(Event))) {
      Event->ignore();
      return true;
    }
    if (Event->type() == QEvent::KeyPress || Event->type() == QEvent::ShortcutOverride) {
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

void TakeBackLostFocus(QWidget* Window) {
  if (Window == nullptr || !Window->isVisible() || Window->isMinimized()) return;
  if (QApplication::activeWindow() != nullptr || QApplication::activeModalWidget() != nullptr) return;
  Window->activateWindow();
  // Without a window manager Qt stamps its request with the last time it
  // saw, which the server ignores after another program's focus change.
  if (auto* X11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>())
    GiveWindowTheKeyboard(X11->connection(), static_cast<uint32_t>(Window->winId()));
}

void GiveMnemonicsOnShow(QMenu* Menu) {
  if (Menu->property(kMnemonicsHooked).toBool()) return;
  Menu->setProperty(kMnemonicsHooked, true);
  QObject::connect(Menu, &QMenu::aboutToShow, Menu, [Menu] { AssignMnemonics(Menu); });
}
