#pragma once
// A backup started from the main window runs in a child instance of the
// program: its progress window and questions are the child's, so the main
// window goes on answering, and a crash of the run cannot take the window
// down. A thread of this object waits for the child on its pidfd and tells
// the window by a queued signal when it has ended.
//
// Cancel asks the child to stop as Ctrl+C would (SIGTERM): the run cancels
// cooperatively, removes its temporary files and ends with exit code 5.
#include <QObject>
#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/Process.h"

class TWindowRun : public QObject {
  Q_OBJECT
  Q_DISABLE_COPY_MOVE(TWindowRun)
public:
  explicit TWindowRun(QObject* Parent = nullptr);
  // Cancels a child that still runs and waits until it has ended.
  ~TWindowRun() override;

  // Starts Args (the program first); false with Message set when it could
  // not be started, or while a run is still going.
  bool Start(const std::vector<std::string>& Args, std::string& Message);
  bool Running() const { return running_.load(); }
  // Asks the running child to stop; finished() follows once it has.
  void Cancel();

signals:
  // The child ended with ExitCode (4 when a signal ended it).
  void finished(int ExitCode);

private:
  void Wait(TChildProcess Child);

  std::thread waiter_;
  TWaitCancel cancel_;
  std::atomic<bool> running_{false};
  std::atomic<bool> stop_{false};
};
