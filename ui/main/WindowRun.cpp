#include "ui/main/WindowRun.h"

#include <csignal>

#include "app/logic/ParallelRuns.h"

namespace {

// A run that a signal ended counts as a run with errors.
constexpr int kExitErrors = 4;

}  // namespace

TWindowRun::TWindowRun(QObject* Parent) : QObject(Parent) {}

TWindowRun::~TWindowRun() {
  if (running_.load()) Cancel();
  if (waiter_.joinable()) waiter_.join();
}

bool TWindowRun::Start(const std::vector<std::string>& Args, std::string& Message) {
  if (running_.load()) return false;
  if (waiter_.joinable()) waiter_.join();
  TChildProcess Child;
  if (StartChildProcess(Args, Child, Message) != 0) return false;
  cancel_.Reset();
  stop_ = false;
  running_ = true;
  waiter_ = std::thread([this, C = std::move(Child)]() mutable { Wait(std::move(C)); });
  return true;
}

void TWindowRun::Cancel() {
  stop_ = true;
  cancel_.Set();
}

void TWindowRun::Wait(TChildProcess Child) {
  TChildExit Exit;
  bool Signalled = false;
  for (;;) {
    TWaitOptions Options;
    Options.Cancel = Signalled ? nullptr : &cancel_;
    const uint32_t Rc = WaitChild(Child, Options, Exit);
    if (Rc == 0) break;
    if (Rc == WAIT_TIMEOUT && stop_.load() && !Signalled) {
      // The child is still ours (not reaped), so its id cannot have been
      // given to another process.
      // As Ctrl+C would: the user is there to see the run's end state.
      SignalChild(Child, SIGINT);
      Signalled = true;
      continue;
    }
    Exit.Signaled = true;  // the wait itself failed: the end is unknown
    break;
  }
  const int Code = Exit.Signaled ? kExitErrors : Exit.Code;
  running_ = false;
  QMetaObject::invokeMethod(this, [this, Code] { emit finished(Code); }, Qt::QueuedConnection);
}
