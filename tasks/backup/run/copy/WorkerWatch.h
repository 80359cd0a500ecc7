#pragma once
// The supervision of the worker a backup run awaits: one owner for its
// watchdog, its pause, its speed and the worker itself while it is awaited.
//
// The rule: a worker is awaited on the run's thread, which meanwhile takes
// the worker's progress reports into the display, applies the host's pause
// and cancel requests, and counts watchdog ticks of kWatchdogTickMs. A
// worker that reports nothing for longer than the task's time-out has timed
// out (a paused one never does); the await then ends with weTimedOut, and
// the worker is given up on or cancelled and awaited to its end. The speed
// shown is the one measured, pauses left out.
//
// What the run owns beside the worker (copies in flight, a zip writer, its
// status) follows a pause or a cancel through the hooks; the watch never
// sees the run.
#include <cstdint>
#include <functional>
#include <memory>

#include "engine/CopyThread.h"
#include "tasks/backup/run/RunHost.h"

class TWorkerReports;

// The watchdog of a copy counts in ticks of this length; its time-out is
// 20 ticks a second.
inline constexpr uint64_t kWatchdogTickMs = 50;

class TWorkerWatch {
public:
  // How an await ended: the worker is done, or it timed out.
  enum TWaitEnd : std::uint8_t { weDone, weTimedOut };
  // What becomes of a worker that timed out: it is given up on (it frees
  // itself when it ends), or it is cancelled and awaited still (it uses
  // what nobody else may touch meanwhile).
  enum TTimedOut : std::uint8_t { toAbandon, toCancelAndWait };

  struct THooks {
    // The run's total in bytes while the display shows the total by size
    // and the total is known; 0 otherwise.
    std::function<int64_t()> SizeTotal;
    // Whether a cancel request (All: of every task) still changes the run.
    std::function<bool(bool All)> CancelWanted;
    // The rest of the run follows a cancel that the watch applied to its
    // worker: the other workers end, the run's status says so.
    std::function<void(bool All)> Cancel;
    // The rest of the run follows a pause (true) or a resume.
    std::function<void(bool Pause)> Pause;
    // The worker is about to be given up on, still running.
    std::function<void(TCopyThread& Worker)> Abandoning;
  };

  // CopyTimeout: the task's time-out in seconds (0: none), read at every
  // tick; RunStart: the start of the run, for the elapsed time.
  TWorkerWatch(IRunClock& Clock, TRunRequests& Requests, IProgressSink& Progress,
               const int& CopyTimeout, const TDateTime& RunStart);
  ~TWorkerWatch();
  TWorkerWatch(const TWorkerWatch&) = delete;
  TWorkerWatch& operator=(const TWorkerWatch&) = delete;

  THooks Hooks;

  // The worker awaited, and the mailbox of its progress reports.
  std::unique_ptr<TCopyThread>& Worker() { return worker_; }
  std::shared_ptr<TWorkerReports>& Reports() { return reports_; }

  // A run begins: nothing copied yet, no pause.
  void Restart();
  // A new worker's step: its speed is measured from now.
  void RestartSpeed();
  // Starts the worker (created suspended) under the watch: its reports
  // come to the mailbox, SpeedLimit (bytes a second, 0 none) holds, a
  // pause in force holds for it too.
  void StartWorker(int64_t SpeedLimit);
  // Awaits the worker with the watchdog, pause and cancel. A worker given
  // up on is gone when this returns.
  TWaitEnd Await(TTimedOut OnTimeout);
  // Cancels the worker and waits for it (at most the time-out, then it is
  // given up on); it is gone then.
  void Discard();

  // One progress report of a worker, turned into the display.
  void Progress(TFileAction Action, bool SpeedLimit, int64_t Value);
  // Takes the reports of Box into the display.
  void TakeReports(TWorkerReports& Box);
  // No progress for longer than the task's time-out.
  bool TimedOut() const;
  // The watchdog starts from nothing.
  void ResetWatchdog() { watchdogCount_ = 0; }
  // For a waiter that asks now and then instead of awaiting the worker
  // here (the zip writer): the reports of Box, the requests and the
  // watchdog ticks due since NextTick (0 at first; a long gap since the
  // last question starts a new wait). True when the worker timed out.
  bool PolledTick(TWorkerReports& Box, uint64_t& NextTick);

  // Applies the host's pause and cancel requests.
  void PollRequests();
  const bool& Paused() const { return paused_; }
  // Bytes a second, as last measured.
  const int64_t& Speed() const { return copySpeed_; }

  // The time the run has taken so far, at most ten times a second.
  void ShowElapsedTime();

private:
  void Pause(bool Pause);
  void Cancel(bool All);
  void Abandon();
  // One watchdog tick while a worker is awaited.
  void Tick();

  IRunClock& clock_;
  TRunRequests& requests_;
  IProgressSink& progress_;
  const int& copyTimeout_;
  const TDateTime& runStart_;

  std::unique_ptr<TCopyThread> worker_;
  std::shared_ptr<TWorkerReports> reports_;
  uint64_t elapsedShownTick_ = 0;  // when the elapsed time was last shown
  int watchdogCount_ = 0;
  bool watchdogEnabled_ = false;
  int64_t stepSize_ = 0;
  uint64_t lastTick_ = 0;
  int64_t lastCount_ = 0;
  int64_t copyVol_ = 0;
  int64_t copyTime_ = 0;
  int64_t suspTime_ = 0;
  uint64_t savedSuspTime_ = 0;  // tick at which the pause began
  int64_t copySpeed_ = 0;       // bytes per second
  bool paused_ = false;         // the pause request applied to the worker
};
