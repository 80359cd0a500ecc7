// A worker reports on its own thread into the mailbox; the watch takes the
// reports while it waits and shows them from the run's thread. The speed
// limit is kept by the worker itself (its token bucket), so the speed shown
// is the one measured, pauses left out.
#include "tasks/backup/run/copy/WorkerWatch.h"

#include <algorithm>

#include "core/DisplayTexts.h"
#include "core/NumberUtils.h"
#include "tasks/backup/run/copy/CopyWorker.h"

namespace {

// The zip writer asks about every 100 ms while it waits; a longer pause
// between two questions means a new wait, whose watchdog starts from
// nothing.
constexpr uint64_t kNewWaitGapMs = 1000;

}  // namespace

TWorkerWatch::TWorkerWatch(IRunClock& Clock, TRunRequests& Requests, IProgressSink& Progress,
                           const int& CopyTimeout, const TDateTime& RunStart)
    : clock_(Clock),
      requests_(Requests),
      progress_(Progress),
      copyTimeout_(CopyTimeout),
      runStart_(RunStart) {}

TWorkerWatch::~TWorkerWatch() = default;

void TWorkerWatch::Restart() {
  copyVol_ = 0;
  copyTime_ = 0;
  suspTime_ = 0;
  savedSuspTime_ = clock_.TickMs();
}

void TWorkerWatch::RestartSpeed() {
  lastTick_ = clock_.TickMs();
  lastCount_ = 0;
  copySpeed_ = 0;
}

void TWorkerWatch::StartWorker(int64_t SpeedLimit) {
  TCopyThread& Worker = *worker_;
  watchdogEnabled_ = true;
  watchdogCount_ = 0;
  if (!reports_) reports_ = std::make_shared<TWorkerReports>();
  Worker.SetOnProgress(TWorkerReports::Handler(reports_));
  Worker.SetSpeedLimit(SpeedLimit);
  if (paused_) Worker.SetPaused(true);
  RestartSpeed();
  Worker.Start();
}

// ---- Progress ----

void TWorkerWatch::Progress(TFileAction Action, bool SpeedLimit, int64_t Value) {
  const int64_t TotalSize = Hooks.SizeTotal ? Hooks.SizeTotal() : 0;
  const bool BySize = TotalSize > 0;
  const uint64_t Tick = clock_.TickMs();
  watchdogCount_ = 0;
  if (Value < 0) {
    progress_.UpdateView();
    stepSize_ = -Value;
    progress_.SetStepAmount(stepSize_);
    if (Action == acSegmentCopy && BySize)
      progress_.UpdateTotalProgress(PercentOf(stepSize_, TotalSize));
    progress_.SetAction(Action);
    progress_.SetStepProgress(0);
    lastCount_ = 0;
    lastTick_ = Tick;
    return;
  }
  if (stepSize_ > 0) {
    progress_.SetStepProgress(PercentOf(Value, stepSize_, true));
    if (BySize) progress_.SetTempTotalProgress(PercentOf(Value, TotalSize));
    ShowElapsedTime();
  } else {
    progress_.SetStepProgress(0);
  }
  if (!SpeedLimit || Tick <= lastTick_) return;
  const int64_t Elapsed = static_cast<int64_t>(Tick - lastTick_);
  copyVol_ += Value - lastCount_;
  copyTime_ += std::max<int64_t>(Elapsed - suspTime_, 0);
  suspTime_ = 0;
  if (copyTime_ > 0) copySpeed_ = copyVol_ * 1000 / copyTime_;
  lastTick_ = Tick;
  lastCount_ = Value;
  if (!watchdogEnabled_ && copySpeed_ > 0) progress_.SetSpeed(SizeToText(false, copySpeed_) + "/s");
}

void TWorkerWatch::TakeReports(TWorkerReports& Box) {
  for (const TWorkerReport& Report : Box.Take())
    Progress(Report.Action, Report.SpeedLimit, Report.Value);
}

bool TWorkerWatch::TimedOut() const {
  return copyTimeout_ > 0 && watchdogCount_ > 20 * copyTimeout_;
}

void TWorkerWatch::Tick() {
  ++watchdogCount_;
  if (copySpeed_ > 0) progress_.SetSpeed(SizeToText(false, copySpeed_) + "/s");
}

bool TWorkerWatch::PolledTick(TWorkerReports& Box, uint64_t& NextTick) {
  const uint64_t Now = clock_.TickMs();
  if (NextTick == 0 || Now > NextTick + kNewWaitGapMs) {
    watchdogCount_ = 0;
    NextTick = Now + kWatchdogTickMs;
  }
  PollRequests();
  TakeReports(Box);
  // A paused worker never times out.
  if (paused_) watchdogCount_ = 0;
  while (NextTick <= Now) {
    Tick();
    NextTick += kWatchdogTickMs;
  }
  return TimedOut();
}

void TWorkerWatch::ShowElapsedTime() {
  const uint64_t Tick = clock_.TickMs();
  if (elapsedShownTick_ != 0 && Tick - elapsedShownTick_ < 100) return;
  elapsedShownTick_ = Tick;
  progress_.SetElapsedTime(clock_.Now() - runStart_);
}

// ---- Waiting ----

TWorkerWatch::TWaitEnd TWorkerWatch::Await(TTimedOut OnTimeout) {
  watchdogEnabled_ = true;
  watchdogCount_ = 0;
  uint64_t NextTick = clock_.TickMs() + kWatchdogTickMs;
  bool Done = false;
  for (;;) {
    PollRequests();
    if (reports_) TakeReports(*reports_);
    // A paused worker never times out.
    if (paused_) watchdogCount_ = 0;
    if (TimedOut()) break;
    const uint64_t Now = clock_.TickMs();
    if (worker_->WaitFor(NextTick > Now ? static_cast<int64_t>(NextTick - Now) : 0)) {
      Done = true;
      break;
    }
    if (clock_.TickMs() < NextTick) continue;
    Tick();
    // After a suspend of the machine the watchdog goes on from now instead
    // of catching up on the ticks it missed.
    NextTick += kWatchdogTickMs;
    if (NextTick <= clock_.TickMs()) NextTick = clock_.TickMs() + kWatchdogTickMs;
  }
  if (Done) {
    if (reports_) TakeReports(*reports_);
  } else if (OnTimeout == toAbandon) {
    Abandon();
  } else {
    worker_->SetPaused(false);
    worker_->CancelThread();
    worker_->WaitFor(-1);
    if (reports_) TakeReports(*reports_);
  }
  progress_.SetStepProgress(100);
  watchdogEnabled_ = false;
  return Done ? weDone : weTimedOut;
}

// Stops waiting for the worker: it is told to cancel and frees itself (and
// removes its output) when it ends, which a worker stuck in a system call
// on a hung mount may never do.
void TWorkerWatch::Abandon() {
  if (auto* Worker = dynamic_cast<TRunCopyThread*>(worker_.get())) Worker->SetKeepPartial(false);
  if (Hooks.Abandoning) Hooks.Abandoning(*worker_);
  // Late reports of the abandoned worker must not mix with the next one's.
  reports_.reset();
  TCopyThread::Dispose(std::move(worker_));
}

void TWorkerWatch::Discard() {
  if (!worker_) return;
  worker_->CancelThread();
  // A cancelled worker ends after its current block; one that does not is
  // left to end by itself, as after a time-out.
  const int64_t Limit = copyTimeout_ > 0 ? int64_t(copyTimeout_) * 1000 : -1;
  if (!worker_->WaitFor(Limit)) {
    Abandon();
    return;
  }
  if (reports_) TakeReports(*reports_);
  TCopyThread::Dispose(std::move(worker_));
}

// ---- Requests of the host ----

void TWorkerWatch::PollRequests() {
  const TRunRequests::TCancel Request = requests_.CancelRequested();
  if (Request != TRunRequests::crNone) {
    const bool All = Request == TRunRequests::crAllTasks;
    if (!Hooks.CancelWanted || Hooks.CancelWanted(All)) Cancel(All);
    return;
  }
  if (requests_.PauseRequested() != paused_) Pause(!paused_);
}

void TWorkerWatch::Pause(bool Pause) {
  if (Pause == paused_) return;
  paused_ = Pause;
  if (worker_ && !worker_->Done()) worker_->SetPaused(Pause);
  if (Hooks.Pause) Hooks.Pause(Pause);
  if (Pause) {
    savedSuspTime_ = clock_.TickMs();
  } else {
    // Left out of the next speed measurement.
    suspTime_ += static_cast<int64_t>(clock_.TickMs() - savedSuspTime_);
  }
}

void TWorkerWatch::Cancel(bool All) {
  if (worker_) {
    worker_->SetPaused(false);
    if (!worker_->Done()) worker_->CancelThread();
  }
  paused_ = false;
  if (Hooks.Cancel) Hooks.Cancel(All);
}
