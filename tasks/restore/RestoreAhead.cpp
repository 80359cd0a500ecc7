#include "tasks/restore/RestoreAhead.h"

#include <utility>

namespace {

// Files at work at once: enough to keep every pool thread busy while small
// files end faster than one thread can hand them in, and to reach past the
// folder being written into the next ones, so that the runners keep to
// folders of their own (a folder of forty files held them all at its lock
// with a quarter of this). A worker holds its block only while it runs, so
// memory goes with the pool's threads.
constexpr size_t kFilesPerThread = 16;
// Files held for their booking, at work or ended, and their bytes: the
// data is the kernel's (page cache), not ours. An ended file gives back
// its folder, so open folders stay few whatever waits for its booking.
constexpr size_t kFilesHeld = 256;
constexpr int64_t kBytesHeld = int64_t(256) << 20;

}  // namespace

TRestoreAhead::TRestoreAhead(TRunRequests& ARequests, TWorkerPool& APool)
    : Requests(ARequests),
      Pipeline(kFilesPerThread * static_cast<size_t>(APool.ThreadCount()), kBytesHeld, &APool,
               kFilesHeld) {}

TRestoreAhead::~TRestoreAhead() {
  CancelAll();
  while (!Pipeline.Empty()) {
    TJob Job = Pipeline.TakeOldest();
    Job.Worker->WaitFor();
    // The worker goes before its ticket: it may use the ticket's
    // encryption object and folder up to its end.
    Job.Worker.reset();
  }
}

void TRestoreAhead::Submit(std::unique_ptr<TCopyThread> Worker, int64_t Bytes,
                           TRestoreTicket Ticket) {
  if (Requests.PauseRequested()) Worker->SetPaused(true);
  // The folders of files that ended are closed now, not at their booking.
  Pipeline.ForEach([](TJob& Job) {
    if (Job.Ticket.Folder && Job.Worker->Done()) Job.Ticket.Folder.reset();
  });
  Pipeline.Submit(std::move(Worker), Bytes, std::move(Ticket));
}

void TRestoreAhead::CancelAll() {
  Cancelled = true;
  Pipeline.ForEach([](TJob& Job) {
    Job.Worker->SetPaused(false);
    Job.Worker->CancelThread();
  });
}

TRestoreAhead::TJob TRestoreAhead::TakeOldest() {
  TJob Job = Pipeline.TakeOldest();
  TCopyThread& Worker = *Job.Worker;
  while (!Worker.WaitFor(200)) {
    if (!Cancelled && Requests.CancelRequested() != TRunRequests::crNone) {
      Worker.CancelThread();
      CancelAll();
    }
    if (Cancelled) continue;
    const bool Paused = Requests.PauseRequested();
    Worker.SetPaused(Paused);
    Pipeline.ForEach([Paused](TJob& Other) { Other.Worker->SetPaused(Paused); });
  }
  return Job;
}
