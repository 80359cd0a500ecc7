#include "ui/common/InputHold.h"

#include <QAbstractButton>
#include <QApplication>
#include <QEvent>
#include <QSignalBlocker>
#include <QWidget>

namespace {

// A screen reader's "press" holds the button down and clicks it when the
// button's timer runs out: that click goes by with no signal and no change
// of its checked state, and the button comes up again.
bool RefuseTimedClick(QWidget* Window, QObject* Watched, QEvent* Event) {
  auto* Button = qobject_cast<QAbstractButton*>(Watched);
  if (Button == nullptr || !Button->isDown() || Button->window() != Window) return false;
  const bool Checkable = Button->isCheckable();
  const bool Checked = Button->isChecked();
  const QSignalBlocker Quiet(Button);
  // Not checkable for the moment, the click cannot tick a box or choose a
  // radio button (which would untick its neighbours).
  Button->setCheckable(false);
  static_cast<QObject*>(Button)->event(Event);
  Button->setCheckable(Checkable);
  Button->setChecked(Checked);
  Button->setDown(false);
  return true;
}

}  // namespace

TInputHold::TInputHold(QWidget* Window) : Window_(Window) {
  QApplication::setOverrideCursor(Qt::WaitCursor);
  qApp->installEventFilter(this);
}

TInputHold::~TInputHold() {
  qApp->removeEventFilter(this);
  QApplication::restoreOverrideCursor();
}

bool TInputHold::eventFilter(QObject* Watched, QEvent* Event) {
  switch (Event->type()) {
    case QEvent::KeyPress: case QEvent::KeyRelease: case QEvent::Shortcut: case QEvent::ShortcutOverride:
    case QEvent::MouseButtonPress: case QEvent::MouseButtonRelease: case QEvent::MouseButtonDblClick:
    case QEvent::Wheel: case QEvent::ContextMenu:
      break;
    case QEvent::Timer:
      return RefuseTimedClick(Window_, Watched, Event);
    default:
      return false;
  }
  // A shortcut's event goes to the shortcut, which belongs to a control.
  QObject* Owner = Watched;
  while (Owner != nullptr && !Owner->isWidgetType()) Owner = Owner->parent();
  return Owner != nullptr && static_cast<QWidget*>(Owner)->window() == Window_;
}
