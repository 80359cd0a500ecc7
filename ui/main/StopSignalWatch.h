#pragma once
// The program's stop signals (SIGTERM from the session or `kill`, SIGINT,
// SIGHUP) while the main window runs: a thread waits for them and hands each
// to the window's thread, where the window ends the program in order (a run
// it started is stopped first, the settings are stored). Without it the
// signals would only be queued for a wait the window never makes, and the
// program would go on until killed.
#include <QObject>
#include <atomic>
#include <thread>

class TStopSignalWatch : public QObject {
  Q_OBJECT
  Q_DISABLE_COPY_MOVE(TStopSignalWatch)
public:
  explicit TStopSignalWatch(QObject* Parent = nullptr);
  ~TStopSignalWatch() override;

signals:
  // On the thread that made the watch.
  void stopRequested(int Signal);

private:
  std::atomic<bool> ending_{false};
  std::thread waiter_;
};
