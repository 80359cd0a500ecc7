/*
 * Waits for stop signals on a thread of its own and emits each one on the thread the watch belongs
 * to.
 */
#include "ui/main/StopSignalWatch.h"

#include "tasks/backup/run/RunHost.h"
#include "ui/common/GuiSession.h"

TStopSignalWatch::TStopSignalWatch(QObject* Parent) : QObject(Parent) {
  InstallStopSignals();
  waiter_ = std::thread([this] {
    for (;;) {
      const int Signal = WaitStopSignal(-1);
      if (ending_.load()) return;
      if (Signal == 0) continue;
      PostToThreadOf(this, [this, Signal] { emit stopRequested(Signal); });
    }
  });
}

TStopSignalWatch::~TStopSignalWatch() {
  // Set before the wake: the woken thread then returns, where it would otherwise wait again and
  // the join would not end.
  ending_.store(true);
  WakeStopSignalWait();
  waiter_.join();
}
