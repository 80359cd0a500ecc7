#pragma once
// Copies compared ahead of the one being reported, in batches. A batch is
// a few consecutive copies that one job on the workers' pool compares one
// after the other, so a folder of small files costs one hand-over to a pool
// thread and one wake-up of the run per batch rather than per file. The run
// takes the results in the order it added the copies: its log keeps the
// order of its list whatever finishes first.
//
// Threads: the run adds, sends and takes on its own thread; a batch's
// workers are marked started when it is sent and then run on one pool
// thread. Pause and cancel reach every worker in flight while the run
// waits, and each worker looks at them between its blocks.
#include <cstdint>
#include <deque>
#include <memory>
#include <string>

#include "engine/RestoreWorkers.h"
#include "engine/WorkerPool.h"
#include "tasks/backup/run/RunHost.h"

// What a copy is compared with and how.
struct TComparePlan {
  std::string Ref;
  bool Comp = false, Zip = false, Enc = false;
  uint32_t Origin = 0;  // of the error codes: unpacked or decrypted copy
};

class TCompareAhead {
 public:
  // A copy whose comparison has ended: its list index, plan and worker,
  // and what the worker reads when it opens no file itself (an archive
  // entry's view), which outlives it.
  struct TDone {
    int Index = 0;
    TComparePlan Plan;
    std::unique_ptr<TStream> Data;
    std::unique_ptr<TCopyThread> Worker;
  };

  // MaxBatches: batches in flight at most (at least 1).
  TCompareAhead(TRunRequests& ARequests, int MaxBatches,
                TWorkerPool& APool = TWorkerPool::Default());
  // Cancels the workers in flight and waits for those already sent.
  ~TCompareAhead();
  TCompareAhead(const TCompareAhead&) = delete;
  TCompareAhead& operator=(const TCompareAhead&) = delete;

  // Whether another copy may be added now.
  bool HasRoom() const;
  // Adds the worker (never started) of list entry Index to the open batch,
  // which is sent when it is full. Bytes: what the copy takes to compare;
  // Data: what the worker reads, kept until it has ended.
  void Add(int Index, TComparePlan Plan, std::unique_ptr<TCopyThread> Worker, int64_t Bytes,
           std::unique_ptr<TStream> Data = nullptr);
  // Sends the open batch, when there is one.
  void Send();
  // The list index of the next result; -1 when none is pending.
  int FrontIndex() const { return Entries.empty() ? -1 : Entries.front().Done.Index; }
  // Whether the next result's comparison has ended: TakeFront then hands
  // it over without waiting.
  bool FrontDone() const;
  // Waits until the next result's comparison has ended and hands it over.
  // Precondition: FrontIndex() >= 0.
  TDone TakeFront();

 private:
  struct TEntry {
    TDone Done;
    uint64_t Batch = 0;
  };
  // Waits for Worker; pause and cancel reach every worker in flight.
  void Await(TCopyThread& Worker);

  TRunRequests& Requests;
  TWorkerPool& Pool;
  const size_t MaxBatches;
  std::deque<TEntry> Entries;
  uint64_t NextBatch = 0;   // the open batch's number
  size_t OpenFiles = 0;     // copies in the open batch
  int64_t OpenBytes = 0;
  size_t SentBatches = 0;   // batches sent of which an entry is still held
};
