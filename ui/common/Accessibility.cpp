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
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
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

// A button whose text is not shown (an icon alone) is read by its name;
// its mnemonic is a shortcut of its own.
bool ShowsItsText(const QAbstractButton* Button) {
  const auto* Tool = qobject_cast<const QToolButton*>(Button);
  return !Button->text().trimmed().isEmpty() && (Tool == nullptr || Tool->toolButtonStyle() != Qt::ToolButtonIconOnly);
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

// Where a control keeps the text its mnemonic lives in: a button's text, a
// checkable group's title.
QString MnemonicText(QWidget* Control) {
  if (auto* Button = qobject_cast<QAbstractButton*>(Control)) return Button->text();
  if (auto* Group = qobject_cast<QGroupBox*>(Control); Group != nullptr && Group->isCheckable()) return Group->title();
  return {};
}

// Text without its mnemonic marks ("&&" stays a plain "&").
QString WithoutMnemonic(const QString& Text) {
  QString Out;
  for (qsizetype I = 0; I < Text.size(); ++I) {
    if (Text.at(I) == QLatin1Char('&') && I + 1 < Text.size()) ++I;
    Out += Text.at(I);
  }
  return Out;
}

// Every button and choice the window shows gets a mnemonic no other shown
// control has: the letters given in the texts, labels of fields and tabs
// first, then a free letter for those without. Run again whenever a control
// comes up.
void GiveWindowMnemonics(QWidget* Window) {
  // Qt's own dialogs keep their texts.
  if (qobject_cast<QDialog*>(Window) && QLatin1String(Window->metaObject()->className()).startsWith(QLatin1Char('Q')))
    return;
  QSet<QChar> Taken;
  QList<QWidget*> Candidates;
  for (QWidget* Control : Window->findChildren<QWidget*>()) {
    if (Control->window() != Window || !Control->isVisibleTo(Window)) continue;
    if (auto* Label = qobject_cast<QLabel*>(Control)) {
      if (Label->buddy() != nullptr && !MnemonicOf(Label->text()).isNull()) Taken.insert(MnemonicOf(Label->text()));
      continue;
    }
    if (auto* Tabs = qobject_cast<QTabBar*>(Control)) {
      for (int I = 0; I < Tabs->count(); ++I)
        if (!MnemonicOf(Tabs->tabText(I)).isNull()) Taken.insert(MnemonicOf(Tabs->tabText(I)));
      continue;
    }
    if (qobject_cast<QTabBar*>(Control->parentWidget())) continue;  // its scroll arrows
    auto* Button = qobject_cast<QAbstractButton*>(Control);
    const bool IconOnly = Button != nullptr && !ShowsItsText(Button);
    if (IconOnly && Button->accessibleName().isEmpty() && Button->toolTip().isEmpty()) continue;
    if (!IconOnly && MnemonicText(Control).trimmed().isEmpty()) continue;
    Candidates.append(Control);
  }
  // Where letters run short, a choice among radio buttons (reached with the
  // arrow keys from its neighbours) goes without before a button does.
  std::stable_partition(Candidates.begin(), Candidates.end(),
                        [](QWidget* Control) { return qobject_cast<QRadioButton*>(Control) == nullptr; });
  QList<QAbstractButton*> Wanting;
  for (QWidget* Control : Candidates) {
    auto* Button = qobject_cast<QAbstractButton*>(Control);
    const bool IconOnly = Button != nullptr && !ShowsItsText(Button);
    QChar Letter = IconOnly ? QChar() : MnemonicOf(MnemonicText(Control));
    if (Letter.isNull() && Button != nullptr) Letter = AltLetter(Button->shortcut());
    if (!Letter.isNull()) {
      Taken.insert(Letter);
      continue;
    }
    if (Button != nullptr) Wanting.append(Button);
  }
  // The texts stay as they are (some are values, not only words): a button
  // without a mnemonic gets an Alt shortcut, a letter of its text or name
  // where one is free, else any free letter or digit.
  for (QAbstractButton* Button : Wanting) {
    const QString Text = ShowsItsText(Button) ? WithoutMnemonic(Button->text())
                         : Button->accessibleName().isEmpty() ? Button->toolTip()
                                                              : Button->accessibleName();
    const auto Free = [&Taken](QChar Letter) {
      return Letter.unicode() < 0x80 && Letter.isLetterOrNumber() && !Taken.contains(Letter);
    };
    QChar Letter;
    for (const QChar C : Text)
      if (Letter.isNull() && Free(C.toLower())) Letter = C.toLower();
    for (const char C : std::string_view("abcdefghijklmnopqrstuvwxyz0123456789"))
      if (Letter.isNull() && Free(QLatin1Char(C))) Letter = QLatin1Char(C);
    if (Letter.isNull()) continue;
    Taken.insert(Letter);
    Button->setShortcut(QKeySequence(QKeyCombination(Qt::AltModifier, static_cast<Qt::Key>(Letter.toUpper().unicode()))));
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

void GiveMnemonicsOnShow(QMenu* Menu) {
  if (Menu->property(kMnemonicsHooked).toBool()) return;
  Menu->setProperty(kMnemonicsHooked, true);
  QObject::connect(Menu, &QMenu::aboutToShow, Menu, [Menu] { AssignMnemonics(Menu); });
}
