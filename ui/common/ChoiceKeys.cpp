#include "ui/common/ChoiceKeys.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QRadioButton>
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

constexpr const char* kStopFollowsCheck = "zvStopFollowsCheck";

// The radio choices of Button's set, where they form one: two or more radio
// buttons of which one at most is checked.
QList<QAbstractButton*> RadioSetOf(QAbstractButton* Button) {
  if (qobject_cast<QRadioButton*>(Button) == nullptr) return {};
  if (const QButtonGroup* Group = Button->group(); Group != nullptr && !Group->exclusive()) return {};
  const QList<QAbstractButton*> Choices = ChoicesOf(Button);
  if (Choices.size() < 2) return {};
  for (QAbstractButton* Choice : Choices)
    if (qobject_cast<QRadioButton*>(Choice) == nullptr) return {};
  return Choices;
}

// Checked, the Tab stop of its set; where it cannot take the focus (off, or
// hidden), every choice is one, so the set stays reachable.
void FitStop(QAbstractButton* Checked) {
  const QList<QAbstractButton*> Choices = RadioSetOf(Checked);
  if (Choices.isEmpty() || !Checked->isChecked()) return;
  const bool Reachable = Checked->isEnabled() && !Checked->isHidden();
  for (QAbstractButton* Choice : Choices) {
    const Qt::FocusPolicy Policy = Choice->focusPolicy();
    const bool Stop = !Reachable || Choice == Checked;
    const auto Wanted = static_cast<Qt::FocusPolicy>(Stop ? Policy | Qt::TabFocus : Policy & ~Qt::TabFocus);
    if (Wanted != Policy) Choice->setFocusPolicy(Wanted);
  }
}

class TRowChoiceKeys : public QObject {
public:
  using QObject::QObject;

protected:
  bool eventFilter(QObject* Watched, QEvent* Event) override {
    // A checked choice that is switched on or shown again takes the stop
    // back from the others.
    if ((Event->type() == QEvent::EnabledChange || Event->type() == QEvent::ShowToParent) &&
        Watched->property(kStopFollowsCheck).toBool()) {
      FitStop(static_cast<QAbstractButton*>(Watched));
      return false;
    }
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

void FitRadioTabStops(QWidget* Window) {
  for (QRadioButton* Radio : Window->findChildren<QRadioButton*>()) {
    if (!Radio->property(kStopFollowsCheck).toBool()) {
      Radio->setProperty(kStopFollowsCheck, true);
      QObject::connect(Radio, &QAbstractButton::toggled, Radio, [Radio](bool On) {
        if (On) FitStop(Radio);
      });
    }
    if (Radio->isChecked()) FitStop(Radio);
  }
}

void InstallRowChoiceKeys() {
  QCoreApplication* App = QCoreApplication::instance();
  if (App == nullptr || App->findChild<QObject*>(QStringLiteral("zvRowChoiceKeys"))) return;
  auto* Keys = new TRowChoiceKeys(App);
  Keys->setObjectName(QStringLiteral("zvRowChoiceKeys"));
  App->installEventFilter(Keys);
}
