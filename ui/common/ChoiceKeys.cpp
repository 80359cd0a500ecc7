#include "ui/common/ChoiceKeys.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QRect>

namespace {

// The choices Button is one of: its group's, or the exclusive buttons
// beside it in its parent.
QList<QAbstractButton*> ChoicesOf(QAbstractButton* Button) {
  if (QButtonGroup* Group = Button->group()) return Group->buttons();
  QList<QAbstractButton*> Choices;
  if (!Button->autoExclusive() || Button->parentWidget() == nullptr) return Choices;
  const QWidget* Parent = Button->parentWidget();
  for (QAbstractButton* Other : Parent->findChildren<QAbstractButton*>(QString(), Qt::FindDirectChildrenOnly))
    if (Other->autoExclusive() && Other->isCheckable()) Choices << Other;
  return Choices;
}

QRect ScreenRect(const QWidget* Widget) { return QRect(Widget->mapToGlobal(QPoint(0, 0)), Widget->size()); }

// All shown choices stand beside Button: none above or below it.
bool InOneRow(QAbstractButton* Button, const QList<QAbstractButton*>& Choices) {
  const QRect Own = ScreenRect(Button);
  int Beside = 0;
  for (const QAbstractButton* Other : Choices) {
    if (Other == Button || !Other->isVisible()) continue;
    const int Middle = ScreenRect(Other).center().y();
    if (Middle < Own.top() || Middle > Own.bottom()) return false;
    ++Beside;
  }
  return Beside > 0;
}

class TRowChoiceKeys : public QObject {
public:
  using QObject::QObject;

protected:
  bool eventFilter(QObject* Watched, QEvent* Event) override {
    if (Event->type() != QEvent::KeyPress) return false;
    auto* Key = static_cast<QKeyEvent*>(Event);
    if ((Key->key() != Qt::Key_Up && Key->key() != Qt::Key_Down) || (Key->modifiers() & ~Qt::KeypadModifier))
      return false;
    auto* Button = qobject_cast<QAbstractButton*>(Watched);
    if (Button == nullptr || !Button->isCheckable() || !InOneRow(Button, ChoicesOf(Button))) return false;
    // Up is the choice before, Down the one after, as in a column.
    const bool Before = (Key->key() == Qt::Key_Up) != (Button->layoutDirection() == Qt::RightToLeft);
    QKeyEvent Side(QEvent::KeyPress, Before ? Qt::Key_Left : Qt::Key_Right, Key->modifiers(), Key->text(),
                   Key->isAutoRepeat(), static_cast<ushort>(Key->count()));
    QCoreApplication::sendEvent(Button, &Side);
    return true;
  }
};

}  // namespace

void InstallRowChoiceKeys() {
  QCoreApplication* App = QCoreApplication::instance();
  if (App == nullptr || App->findChild<QObject*>(QStringLiteral("zvRowChoiceKeys"))) return;
  auto* Keys = new TRowChoiceKeys(App);
  Keys->setObjectName(QStringLiteral("zvRowChoiceKeys"));
  App->installEventFilter(Keys);
}
