#include "ui/common/InputHold.h"

#include <QApplication>
#include <QEvent>
#include <QWidget>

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
    default:
      return false;
  }
  // A shortcut's event goes to the shortcut, which belongs to a control.
  QObject* Owner = Watched;
  while (Owner != nullptr && !Owner->isWidgetType()) Owner = Owner->parent();
  return Owner != nullptr && static_cast<QWidget*>(Owner)->window() == Window_;
}
