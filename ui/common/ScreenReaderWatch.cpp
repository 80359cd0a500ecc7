#include "ui/common/ScreenReaderWatch.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusVariant>
#include <QObject>
#include <QVariantMap>
#include <QWidget>

#include "core/SystemInfo.h"
#include "core/ZvSettings.h"
#include "ui/common/Accessibility.h"
#include "ui/common/FormUtils.h"

namespace {

const QString kBusService = QStringLiteral("org.a11y.Bus");
const QString kBusPath = QStringLiteral("/org/a11y/bus");
const QString kStatus = QStringLiteral("org.a11y.Status");
const QString kEnabled = QStringLiteral("ScreenReaderEnabled");

}  // namespace

// The bus launcher says each change of its properties; only the screen
// reader's switch is of interest here.
class TScreenReaderWatch : public QObject {
  Q_OBJECT
public:
  using QObject::QObject;

public Q_SLOTS:
  void PropertiesChanged(const QString& Interface, const QVariantMap& Changed, const QStringList&) {
    if (Interface != kStatus || !Changed.contains(kEnabled)) return;
    QVariant Value = Changed.value(kEnabled);
    if (Value.canConvert<QDBusVariant>()) Value = Value.value<QDBusVariant>().variant();
    // GNOME's own switch still counts where the bus says no.
    SetScreenReaderMode(Value.toBool() || IsScreenReaderActive());
  }
};

void FollowScreenReader() {
  ScreenReaderActive = ScreenReaderRunning();
  QCoreApplication* App = QCoreApplication::instance();
  if (App == nullptr || App->findChild<TScreenReaderWatch*>()) return;
  auto* Watch = new TScreenReaderWatch(App);
  QDBusConnection::sessionBus().connect(kBusService, kBusPath, QStringLiteral("org.freedesktop.DBus.Properties"),
                                        QStringLiteral("PropertiesChanged"), Watch,
                                        SLOT(PropertiesChanged(QString, QVariantMap, QStringList)));
}

void SetScreenReaderMode(bool On) {
  if (On == ScreenReaderActive) return;
  ScreenReaderActive = On;
  // Hidden windows too: one shown again keeps what it was given.
  for (QWidget* Window : QApplication::topLevelWidgets()) SetStaticTabStops(Window, On);
}

#include "ScreenReaderWatch.moc"
