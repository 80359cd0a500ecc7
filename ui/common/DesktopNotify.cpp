#include "ui/common/DesktopNotify.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QStringList>
#include <QVariantMap>

#include "ui/common/UiTexts.h"

namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");
// A server that does not answer must not hold up the run for long.
constexpr int kCallTimeoutMs = 3000;

QDBusMessage Call(const QString& Method, const QVariantList& Args) {
  QDBusMessage Message = QDBusMessage::createMethodCall(kService, kPath, kInterface, Method);
  Message.setArguments(Args);
  return QDBusConnection::sessionBus().call(Message, QDBus::Block, kCallTimeoutMs);
}

}  // namespace

bool TDesktopNotifier::Notify(const std::string& Title, const std::string& Text, bool Sound) {
  if (absent_ || !QDBusConnection::sessionBus().isConnected()) return false;
  if (markup_ < 0) {
    const QDBusMessage Reply = Call(QStringLiteral("GetCapabilities"), {});
    if (Reply.type() != QDBusMessage::ReplyMessage) {
      // No server, or one that does not answer: the later balloons do not
      // wait for it again.
      absent_ = true;
      return false;
    }
    const QStringList Caps = Reply.arguments().value(0).toStringList();
    markup_ = Caps.contains(QStringLiteral("body-markup")) ? 1 : 0;
  }
  QString Body = ToQ(Text);
  Body.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  // A file name with "<" or "&" is text, not markup.
  if (markup_ == 1) Body = Body.toHtmlEscaped();
  QVariantMap Hints;
  Hints.insert(QStringLiteral("desktop-entry"), QStringLiteral("zembra"));
  Hints.insert(QStringLiteral("urgency"), QVariant::fromValue(static_cast<uchar>(1)));
  if (!Sound) Hints.insert(QStringLiteral("suppress-sound"), true);
  const QDBusMessage Reply =
      Call(QStringLiteral("Notify"),
           {QStringLiteral("Zembra"), QVariant::fromValue(id_), QStringLiteral("zembra"), ToQ(Title), Body,
            QStringList(), Hints, -1});
  if (Reply.type() != QDBusMessage::ReplyMessage) return false;
  id_ = Reply.arguments().value(0).toUInt();
  return true;
}
