// The run's side of the supervision of its workers (the watch itself is
// WorkerWatch.h): what the rest of the run does when the watch pauses,
// cancels or gives up on its worker. The run's total progress is its
// booking's (FileBooking.h); the worker's result is taken over by the local
// copier (LocalCopier.h).
#include "core/DisplayTexts.h"
#include "core/NumberUtils.h"
#include "core/Translate.h"
#include "tasks/backup/run/BackupRun.h"
#include "tasks/backup/run/copy/LocalCopier.h"
#include "tasks/backup/run/ProgressState.h"
#include "tasks/backup/run/copy/CopyWorker.h"

// ---- What the rest of the run does for the watch ----

void TBackupRun::HookWorkerWatch() {
  Watch.Hooks.SizeTotal = [this]() -> int64_t {
    return ZvSettings.ViewSettings.SizeProgress && TotalSize > 0 && !TotalCounting ? TotalSize : 0;
  };
  Watch.Hooks.CancelWanted = [this](bool All) {
    const TRunOutcome& Outcome = Report.Outcome();
    return Outcome.Going() || (Outcome.Status() == bsCanceled && All);
  };
  Watch.Hooks.Cancel = [this](bool All) {
    Copier.CancelWorkers();
    if (ZipArchive) ZipArchive->Cancel();
    Report.Outcome().Cancel(All);
    Report.StopProgress();
  };
  Watch.Hooks.Pause = [this](bool Pause) {
    Copier.PauseWorkers(Pause);
    if (!ZipArchive) return;
    if (Pause)
      ZipArchive->Suspend();
    else
      ZipArchive->Resume();
  };
  Watch.Hooks.Abandoning = [this](TCopyThread& Abandoned) {
    auto* Worker = dynamic_cast<TRunCopyThread*>(&Abandoned);
    // A worker with an encryption object of its own keeps it.
    if (!Worker || !Encryption || Worker->OwnsEncryption()) return;
    // The worker may still use the run's encryption object: it keeps it,
    // and the files after it get one of their own.
    std::unique_ptr<TEncryption> Old = std::move(Encryption);
    Encryption =
        std::make_unique<TEncryption>(Prepared.ActPwd, Old->KeyMode(), Task.TaskBufferSize);
    Worker->AdoptEncryption(std::move(Old));
  };
}

// ---- Waiting ----

void TBackupRun::CancelProcess() { Host.Requests().RequestStopWaiting(); }

std::string ZipSizeText(int SegmentCount, int64_t Size) {
  if (SegmentCount <= 1) return " (" + SizeToText(false, Size) + ")";
  return " (" + SizeToText(false, Size) + " - " + std::to_string(SegmentCount) + " " +
         _("segments") + ")";
}

