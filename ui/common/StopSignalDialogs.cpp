/*
 * Rejects modal dialogs once a stop signal has arrived. The notifier on the signal's descriptor
 * handles the windows open at that moment, through CancelOpenQuestions, and the event filter on
 * the application handles each dialog shown afterwards.
 */
#include "ui/common/StopSignalDialogs.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QSocketNotifier>

#include "tasks/backup/run/RunHost.h"
#include "ui/common/Anzeige.h"

namespace {

// Queued because the event filter runs while the dialog is still being shown: a reject at that
// point would come before exec has started its loop and could not end it.
void CancelLater(QDialog* Dialog) {
  QMetaObject::invokeMethod(Dialog, &QDialog::reject, Qt::QueuedConnection);
}

}  // namespace

TStopSignalDialogs::TStopSignalDialogs(QObject* App) : QObject(App) {
  App->installEventFilter(this);
  const int Fd = StopSignalArrivedFd();
  if (Fd < 0) return;
  notifier_ = new QSocketNotifier(Fd, QSocketNotifier::Read, this);
  connect(notifier_, &QSocketNotifier::activated, this, [this] {
    // The descriptor stays readable: one call is all it takes.
    notifier_->setEnabled(false);
    CancelOpenQuestions();
  });
  // A signal that came before the application existed counts as well.
  if (StopSignalArrived()) {
    notifier_->setEnabled(false);
    QMetaObject::invokeMethod(this, &TStopSignalDialogs::CancelOpenQuestions, Qt::QueuedConnection);
  }
}

bool TStopSignalDialogs::eventFilter(QObject* Watched, QEvent* Event) {
  if (Event->type() == QEvent::Show && StopSignalArrived()) {
    auto* Dialog = qobject_cast<QDialog*>(Watched);
    if (Dialog && Dialog->isModal()) CancelLater(Dialog);
  }
  return QObject::eventFilter(Watched, Event);
}

void TStopSignalDialogs::CancelOpenQuestions() {
  for (QWidget* Window : QApplication::topLevelWidgets()) {
    // A progress window is told to stop waiting instead of being rejected, so its run can finish.
    if (auto* Progress = qobject_cast<TZeigFortschritt*>(Window)) {
      QMetaObject::invokeMethod(Progress, &TZeigFortschritt::StopWaitingForUser, Qt::QueuedConnection);
      continue;
    }
    auto* Dialog = qobject_cast<QDialog*>(Window);
    if (Dialog && Dialog->isVisible() && Dialog->isModal()) CancelLater(Dialog);
  }
}
