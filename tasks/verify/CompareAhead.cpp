#include "tasks/verify/CompareAhead.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace {

// A batch ends at so many copies or bytes: small files share a job, a large
// file has one of its own and the others go on beside it. Each batch wakes
// a pool thread, which on a virtual machine costs the run's own thread
// about as much as a comparison of a small file.
constexpr size_t kBatchFiles = 64;
constexpr int64_t kBatchBytes = 1048576;

}  // namespace

TCompareAhead::TCompareAhead(TRunRequests& ARequests, int AMaxBatches, TWorkerPool& APool)
    : Requests(ARequests), Pool(APool), MaxBatches(static_cast<size_t>(std::max(AMaxBatches, 1))) {}

TCompareAhead::~TCompareAhead() {
  // Every sent worker is over before any entry goes: a worker's own
  // destructor would wait only after its members had gone, and a later
  // worker of the batch still reads through the view its entry holds. One
  // still waiting for its turn ends at once when cancelled.
  for (TEntry& Entry : Entries) {
    Entry.Done.Worker->SetPaused(false);
    Entry.Done.Worker->CancelThread();
  }
  for (TEntry& Entry : Entries) Entry.Done.Worker->WaitFor();
}

bool TCompareAhead::HasRoom() const {
  // The open batch still takes copies; else another batch may be opened.
  if (OpenFiles > 0) return OpenFiles < kBatchFiles && OpenBytes < kBatchBytes;
  return SentBatches < MaxBatches;
}

void TCompareAhead::Add(int Index, TComparePlan Plan, std::unique_ptr<TCopyThread> Worker,
                        int64_t Bytes, std::unique_ptr<TStream> Data) {
  Entries.push_back(
      TEntry{TDone{Index, std::move(Plan), std::move(Data), std::move(Worker)}, NextBatch});
  ++OpenFiles;
  OpenBytes += std::max<int64_t>(Bytes, 0);
  if (OpenFiles >= kBatchFiles || OpenBytes >= kBatchBytes) Send();
}

void TCompareAhead::Send() {
  if (OpenFiles == 0) return;
  std::vector<TCopyThread*> Batch;
  for (auto It = Entries.end() - static_cast<std::ptrdiff_t>(OpenFiles); It != Entries.end(); ++It) {
    // Started here, so that its destructor waits for the job that runs it.
    It->Done.Worker->ClaimStart();
    Batch.push_back(It->Done.Worker.get());
  }
  Pool.Submit([Batch = std::move(Batch)] {
    for (TCopyThread* Worker : Batch) Worker->RunClaimed();
  });
  ++NextBatch;
  ++SentBatches;
  OpenFiles = 0;
  OpenBytes = 0;
}

bool TCompareAhead::FrontDone() const {
  return !Entries.empty() && Entries.front().Batch != NextBatch &&
         Entries.front().Done.Worker->Done();
}

TCompareAhead::TDone TCompareAhead::TakeFront() {
  const uint64_t Batch = Entries.front().Batch;
  if (Batch == NextBatch) Send();
  if (!Entries.front().Done.Worker->Done()) {
    // The batch runs in order: once its last copy has ended, all have.
    // One wake-up for the whole batch.
    auto Last = Entries.begin();
    while (Last + 1 != Entries.end() && (Last + 1)->Batch == Batch) ++Last;
    Await(*Last->Done.Worker);
  }
  TDone Done = std::move(Entries.front().Done);
  Entries.pop_front();
  if (Entries.empty() || Entries.front().Batch != Batch) --SentBatches;
  return Done;
}

void TCompareAhead::Await(TCopyThread& Worker) {
  bool Cancelled = false;
  while (!Worker.WaitFor(200)) {
    if (!Cancelled && Requests.CancelRequested() != TRunRequests::crNone) {
      for (TEntry& Entry : Entries) Entry.Done.Worker->CancelThread();
      Cancelled = true;
    }
    if (Cancelled) continue;
    const bool Paused = Requests.PauseRequested();
    for (TEntry& Entry : Entries) Entry.Done.Worker->SetPaused(Paused);
  }
}
