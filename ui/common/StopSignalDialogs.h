#pragma once
// A process whose windows are only questions (a further start's start
// dialog, a run that shows its questions and errors) ends on a stop signal
// as it does without a display: the question open at that moment is
// cancelled, and every later one as soon as it shows, a progress window's
// end state no longer waits for "Done", so the run ends with
// its exit code instead of waiting for somebody who has gone (the session
// ended, `kill`, a service manager's stop).
#include <QObject>

class QSocketNotifier;

class TStopSignalDialogs : public QObject {
  Q_OBJECT
  Q_DISABLE_COPY_MOVE(TStopSignalDialogs)
public:
  // Watches App's windows from now on; App owns the watch.
  explicit TStopSignalDialogs(QObject* App);

protected:
  bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
  void CancelOpenQuestions();

  QSocketNotifier* notifier_ = nullptr;
};
