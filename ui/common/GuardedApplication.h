#pragma once
// The application object of every program with windows. A fault that
// escapes a window's event handler (a program that cannot be started, a
// failed allocation) is shown to the user in an error box and the event
// loop goes on: the program keeps running with its tasks and settings
// instead of ending on the spot.
#include <QApplication>
#include <string>

class TGuardedApplication : public QApplication {
  Q_OBJECT
  Q_DISABLE_COPY_MOVE(TGuardedApplication)
public:
  TGuardedApplication(int& Argc, char** Argv) : QApplication(Argc, Argv) {}

  bool notify(QObject* Receiver, QEvent* Event) override;

private:
  void Report(const std::string& What);
  // A box is shown already: a fault inside it is only written to stderr.
  bool reporting_ = false;
};
