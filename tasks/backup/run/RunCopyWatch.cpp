// The supervision of the workers that move a run's data: waiting for them
// with a watchdog, their progress on the display, the pause and cancel
// requests of the host, and the run's total progress.
//
// A worker reports on its own thread into the run's mailbox; the run takes
// the reports while it waits and shows them from its own thread. The speed
// limit is kept by the worker itself (its token bucket), so the speed shown
// is the one measured, pauses left out.
#include "core/DisplayTexts.h"
#include "core/NumberUtils.h"
#include "core/Translate.h"
#include "tasks/backup/run/BackupRun.h"
#include "tasks/backup/run/ProgressState.h"
#include "tasks/backup/run/RunCopyQueue.h"
#include "tasks/backup/run/RunCopyWorker.h"

namespace {

constexpr TFileErrorCode kLocalTimeout = errError | ekTimeout;  // 273

void TakeWorkerReports(TBackupRun& Run) {
  if (!Run.WorkerReports) return;
  for (const TWorkerReport& Report : Run.WorkerReports->Take())
    Run.CopyProgress(Report.Action, Report.SpeedLimit, Report.Value);
}

// Stops waiting for the worker: it is told to cancel and frees itself (and
// removes its output) when it ends, which a worker stuck in a system call
// on a hung mount may never do.
void AbandonCopyThread(TBackupRun& Run) {
  if (auto* Worker = dynamic_cast<TRunCopyThread*>(Run.CopyThread.get())) {
    Worker->SetKeepPartial(false);
    // A worker with an encryption object of its own keeps it.
    if (Run.Encryption && !Worker->OwnsEncryption()) {
      // The worker may still use the run's encryption object: it keeps it,
      // and the files after it get one of their own.
      std::unique_ptr<TEncryption> Old = std::move(Run.Encryption);
      Run.Encryption =
          std::make_unique<TEncryption>(Run.ActPwd, Old->KeyMode(), Run.Task.TaskBufferSize);
      Worker->AdoptEncryption(std::move(Old));
    }
  }
  // Late reports of the abandoned worker must not mix with the next one's.
  Run.WorkerReports.reset();
  TCopyThread::Dispose(std::move(Run.CopyThread));
}

}  // namespace

// ---- Progress ----

void TBackupRun::CopyProgress(TFileAction Action, bool SpeedLimit, int64_t Value) {
  IProgressSink& Progress = Host.Progress();
  const bool BySize = ZvSettings.ViewSettings.SizeProgress && TotalSize > 0 && !TotalCounting;
  const uint64_t Tick = TickMs();
  WatchdogCount = 0;
  if (Value < 0) {
    Progress.UpdateView();
    FSize = -Value;
    Progress.SetStepAmount(FSize);
    if (Action == acSegmentCopy && BySize)
      Progress.UpdateTotalProgress(PercentOf(FSize, TotalSize));
    Progress.SetAction(Action);
    Progress.SetStepProgress(0);
    LastCount = 0;
    LastTick = Tick;
    return;
  }
  if (FSize > 0) {
    Progress.SetStepProgress(PercentOf(Value, FSize, true));
    if (BySize) Progress.SetTempTotalProgress(PercentOf(Value, TotalSize));
    ShowElapsedTime();
  } else {
    Progress.SetStepProgress(0);
  }
  if (!SpeedLimit || Tick <= LastTick) return;
  const int64_t Elapsed = static_cast<int64_t>(Tick - LastTick);
  CopyVol += Value - LastCount;
  CopyTime += std::max<int64_t>(Elapsed - SuspTime, 0);
  SuspTime = 0;
  if (CopyTime > 0) CopySpeed = CopyVol * 1000 / CopyTime;
  LastTick = Tick;
  LastCount = Value;
  if (!WatchdogEnabled && CopySpeed > 0) Progress.SetSpeed(SizeToText(false, CopySpeed) + "/s");
}

bool TBackupRun::CopyTimedOut() const {
  return Task.CopyTimeout > 0 && WatchdogCount > 20 * Task.CopyTimeout;
}

void TBackupRun::WatchdogTimer() {
  ++WatchdogCount;
  if (CopySpeed > 0) Host.Progress().SetSpeed(SizeToText(false, CopySpeed) + "/s");
}

// ---- Waiting ----

TFileErrorCode TBackupRun::WaitForCopyThread(std::string& ErrText, int& Ratio) {
  ErrText.clear();
  Ratio = -1;
  if (!CopyThread) return 0;
  if (!AwaitCopyThread()) return kLocalTimeout;
  const TFileErrorCode Code = CopyThread->ErrorCode();
  Ratio = CopyThread->Ratio();
  if (Code != 0) ErrText = CopyThread->SysErrorMsg();
  ActiveCopy.DestError = IsDestinationKind(ErrorKind(Code)) ? CopyThread->SysErrorNumber() : 0;
  ActiveOutputLock = CopyThread->TakeOutputLock();
  if (auto* Worker = dynamic_cast<TRunCopyThread*>(CopyThread.get()))
    if (auto Crypt = Worker->ReleaseEncryption()) SpareCrypts.push_back(std::move(Crypt));
  TCopyThread::Dispose(std::move(CopyThread));
  return Code;
}

bool TBackupRun::AwaitCopyThread() {
  WatchdogEnabled = true;
  WatchdogCount = 0;
  uint64_t NextTick = TickMs() + kWatchdogTickMs;
  bool Done = false;
  for (;;) {
    PollRequests();
    TakeWorkerReports(*this);
    // A paused copy never times out.
    if (CopyPaused) WatchdogCount = 0;
    if (CopyTimedOut()) break;
    const uint64_t Tick = TickMs();
    if (CopyThread->WaitFor(NextTick > Tick ? static_cast<int64_t>(NextTick - Tick) : 0)) {
      Done = true;
      break;
    }
    if (TickMs() < NextTick) continue;
    WatchdogTimer();
    // After a suspend of the machine the watchdog goes on from now instead
    // of catching up on the ticks it missed.
    NextTick += kWatchdogTickMs;
    if (NextTick <= TickMs()) NextTick = TickMs() + kWatchdogTickMs;
  }
  if (Done)
    TakeWorkerReports(*this);
  else
    AbandonCopyThread(*this);
  Host.Progress().SetStepProgress(100);
  WatchdogEnabled = false;
  return Done;
}

void TBackupRun::DiscardCopyThread() {
  // The local copies in flight first: whatever they hold back in the log
  // is written now.
  if (Copies && !Copies->Empty()) SettleStoppedCopies(Counters);
  Log.ReleaseHeld();
  if (!CopyThread) return;
  CopyThread->CancelThread();
  // A cancelled worker ends after its current block; one that does not is
  // left to end by itself, as after a time-out.
  const int64_t Limit = Task.CopyTimeout > 0 ? int64_t(Task.CopyTimeout) * 1000 : -1;
  if (!CopyThread->WaitFor(Limit)) {
    AbandonCopyThread(*this);
    return;
  }
  TakeWorkerReports(*this);
  TCopyThread::Dispose(std::move(CopyThread));
}

// ---- Requests of the host ----

void TBackupRun::PollRequests() {
  TRunRequests& Requests = Host.Requests();
  const TRunRequests::TCancel Cancel = Requests.CancelRequested();
  if (Cancel != TRunRequests::crNone) {
    const bool All = Cancel == TRunRequests::crAllTasks;
    if (BuStatus == bsOK || (BuStatus == bsCanceled && All)) CancelCopy(All);
    return;
  }
  if (Requests.PauseRequested() != CopyPaused) PauseCopy(!CopyPaused);
}

void TBackupRun::PauseCopy(bool Pause) {
  if (Pause == CopyPaused) return;
  CopyPaused = Pause;
  if (CopyThread && !CopyThread->Done()) CopyThread->SetPaused(Pause);
  if (Copies)
    Copies->ForEach([Pause](TRunCopies::TJob& Job) {
      if (!Job.Worker->Done()) Job.Worker->SetPaused(Pause);
    });
  if (ZipArchive) {
    if (Pause)
      ZipArchive->Suspend();
    else
      ZipArchive->Resume();
  }
  if (Pause) {
    SavedSuspTime = TickMs();
  } else {
    // Left out of the next speed measurement.
    SuspTime += static_cast<int64_t>(TickMs() - SavedSuspTime);
  }
}

void TBackupRun::CancelCopy(bool All) {
  if (CopyThread) {
    CopyThread->SetPaused(false);
    if (!CopyThread->Done()) CopyThread->CancelThread();
  }
  if (Copies)
    Copies->ForEach([](TRunCopies::TJob& Job) {
      Job.Worker->SetPaused(false);
      if (!Job.Worker->Done()) Job.Worker->CancelThread();
    });
  CopyPaused = false;
  if (ZipArchive) ZipArchive->Cancel();
  BuStatus = All ? bsCancelAll : bsCanceled;
  StopProgress();
}

void TBackupRun::CancelProcess() { Host.Requests().RequestStopWaiting(); }

// A total still being counted is about as large as what is done, so a share
// of it would show the run as nearly complete from its start: until the count
// is known the display's total is busy and moves with the count of every file.
// A run that passes its stored counts is counting from then on.
void TBackupRun::ShowTaskProgress(int FilesSelected, int64_t BytesSelected) {
  const int64_t Done = ZvSettings.ViewSettings.SizeProgress ? BytesSelected : FilesSelected;
  if (TotalCounting || Done > TotalSize) {
    TotalSize = std::max(Done, TotalSize);
    TotalCounting = true;
    ShowTotalCounting(TotalSize);
    return;
  }
  if (TotalSize <= 0) return;
  const int Percent = PercentOf(Done, TotalSize);
  Host.System().SetProgressInfo(TaskName, Percent);
  Host.Progress().SetTotalProgress(Percent);
  LastTotal = Percent;
}

void TBackupRun::ShowTotalCounting(int64_t Counted) {
  IProgressSink& Progress = Host.Progress();
  Progress.SetTotalCounting();
  Progress.SetTotalAmount(CountingAmountText(
      Counted <= 0                               ? std::string()
      : ZvSettings.ViewSettings.SizeProgress ? SizeToText(false, Counted)
                                                 : FileCountText(Counted, false)));
}

std::string ZipSizeText(int SegmentCount, int64_t Size) {
  if (SegmentCount <= 1) return " (" + SizeToText(false, Size) + ")";
  return " (" + SizeToText(false, Size) + " - " + std::to_string(SegmentCount) + " " +
         _("segments") + ")";
}

