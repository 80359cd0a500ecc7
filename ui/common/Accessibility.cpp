#include "ui/common/Accessibility.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QSet>
#include <QWidget>

#include "core/SystemInfo.h"
#include "core/ZvSettings.h"
#include "ui/common/FormUtils.h"

namespace {

constexpr const char* kDialogRole = "zvAccessibleDialog";
constexpr const char* kAlertRole = "zvAccessibleAlert";
constexpr const char* kMnemonicsHooked = "zvMnemonicsHooked";
constexpr const char* kNamedByLabel = "zvNamedByLabel";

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

class TFieldNamer : public QObject {
public:
  using QObject::QObject;

protected:
  bool eventFilter(QObject* Watched, QEvent* Event) override {
    if (Event->type() == QEvent::Show && Watched->isWidgetType()) {
      auto* Widget = static_cast<QWidget*>(Watched);
      if (!Widget->isWindow()) return false;
      NameComboTexts(Widget);
      // With a screen reader, texts and read-only fields are read on the way
      // through the window with Tab.
      if (ScreenReaderActive) SetStaticTabStops(Widget, true);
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
