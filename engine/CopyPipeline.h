#pragma once
// Several files in flight at once, their results taken in the order they
// were handed in (after restic's file saver: Submit hands the work over
// and returns at once; the caller takes the finished workers in order, so
// what it logs and counts keeps that order while the copies run side by
// side).
//
// The caller's record of each file (a TTicket) travels with its worker.
// Three bounds hold: the files still at work, the files held (at work or
// ended, not yet taken out) and their bytes. A file at work at the head
// would otherwise hold up the files behind it: they end and wait for it
// while the walk waits too. A caller that finds no room waits a little for
// any file to end where only files at work fill it (WaitForRoom), and
// otherwise takes the oldest file out, waits for it and books it. Nothing
// else here waits: the caller supervises the worker it takes out (its
// watchdog, pause and cancel), and reaches the others through ForEach. A
// pipeline freed with files in flight cancels them and lets each free
// itself when it ends (TCopyThread::Dispose), so a worker stuck on a hung
// mount never holds up its owner.
//
// Threads: waking a sleeping pool thread costs more than copying a small
// file, so files are not handed to the pool one by one. Runners (tasks on
// the pool) take the waiting files in order, one after the other; a runner
// is started for a few waiting files at a time, and another one only while
// files queue up behind the ones running. A file taken out before any
// runner reached it starts on a pool thread of its own, so a runner stuck
// in a hung file holds up nobody. A runner keeps to the folder it writes
// in, and another runner takes the files of another folder: files made
// side by side in one folder take turns at that folder's lock in the
// kernel.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "engine/CopyThread.h"

// What the runners share with their pipeline, which may go first.
class TCopyRunners {
public:
  TCopyRunners(TWorkerPool& APool, int AMaxRunners) : FPool(APool), FMaxRunners(AMaxRunners) {}

  // Queues Worker (a file of Bytes) for the runners, starting one where
  // files queue up.
  static void Add(const std::shared_ptr<TCopyRunners>& Self, TCopyThread* Worker, int64_t Bytes);
  // Takes Worker off the queue; a worker no runner reached is started on a
  // pool thread of its own, and a runner for the files behind it.
  static void Remove(const std::shared_ptr<TCopyRunners>& Self, TCopyThread* Worker);
  // Where files wait, starts one more runner (as far as runners may be
  // added): their owner is about to wait for any file to end.
  static void Hurry(const std::shared_ptr<TCopyRunners>& Self);
  // Starts runners for every waiting file, as far as runners may be added:
  // their owner is about to take out and wait for every file in turn, and
  // a file it takes out before a runner reached it would run alone.
  static void HurryAll(const std::shared_ptr<TCopyRunners>& Self);
  // Forgets every queued worker (their owner frees them, never started).
  void Clear();

private:
  // Small files that wait before a runner is woken for them; a large file
  // is worth a runner by itself.
  static constexpr size_t kFilesPerWake = 4;
  static constexpr int64_t kLargeFile = int64_t(1) << 20;
  struct TWaiting {
    TCopyThread* Worker;
    size_t Weight;
    int Folder;  // the destination folder's descriptor, -1 when none
  };
  static void Run(const std::shared_ptr<TCopyRunners>& Self);
  // The next worker for a runner last in Folder: one of that folder first,
  // else one of a folder no other runner is in, else the oldest. Under
  // FLock; FWaiting is not empty.
  std::deque<TWaiting>::iterator NextFor(int Folder);

  TWorkerPool& FPool;
  const int FMaxRunners;
  std::mutex FLock;
  std::deque<TWaiting> FWaiting;
  size_t FWeight = 0;  // of the files waiting
  int FRunners = 0;
  std::vector<int> FBusyFolders;  // the folder of each worker a runner runs
};

template <typename TTicket>
class TCopyPipeline {
public:
  struct TJob {
    std::unique_ptr<TCopyThread> Worker;
    int64_t Bytes = 0;
    TTicket Ticket;
  };

  // MaxFiles files at work at most, MaxHeld held (no fewer than MaxFiles),
  // MaxBytes bytes held. At least one file always fits, whatever its size.
  TCopyPipeline(size_t MaxFiles, int64_t MaxBytes, TWorkerPool* Pool = nullptr,
                size_t MaxHeld = 0)
      : FMaxFiles(MaxFiles > 0 ? MaxFiles : 1),
        FMaxHeld(std::max(MaxHeld, FMaxFiles)),
        FMaxBytes(MaxBytes),
        FRunners(std::make_shared<TCopyRunners>(
            Pool ? *Pool : TWorkerPool::Default(),
            (Pool ? *Pool : TWorkerPool::Default()).ThreadCount())) {}
  ~TCopyPipeline() {
    FRunners->Clear();
    for (TJob& Job : FJobs) TCopyThread::Dispose(std::move(Job.Worker));
  }
  TCopyPipeline(const TCopyPipeline&) = delete;
  TCopyPipeline& operator=(const TCopyPipeline&) = delete;

  // Whether a file of Bytes may be handed in now.
  bool HasRoom(int64_t Bytes) const {
    return FJobs.empty() ||
           (HeldRoom(Bytes) && (FJobs.size() < FMaxFiles || AtWork(FDone->Count()) < FMaxFiles));
  }
  // Where only files at work keep a file of Bytes out: waits at most
  // TimeoutMs for one of them to end. Returns HasRoom(Bytes); false at
  // once where the oldest file must be taken out to make room.
  bool WaitForRoom(int64_t Bytes, int64_t TimeoutMs) {
    if (HasRoom(Bytes)) return true;
    if (!HeldRoom(Bytes)) return false;
    TCopyRunners::Hurry(FRunners);
    return FDone->WaitUntil(TimeoutMs, [&](size_t Done) { return AtWork(Done) < FMaxFiles; });
  }
  // The caller is about to take out every file in flight: the files still
  // waiting start side by side now.
  void StartAll() { TCopyRunners::HurryAll(FRunners); }
  // Queues Worker behind the files in flight; it starts when a runner
  // reaches it.
  void Submit(std::unique_ptr<TCopyThread> Worker, int64_t Bytes, TTicket Ticket) {
    TCopyThread* Raw = Worker.get();
    Raw->CountDoneIn(FDone);
    FBytes += Bytes;
    FJobs.push_back({std::move(Worker), Bytes, std::move(Ticket)});
    TCopyRunners::Add(FRunners, Raw, Bytes);
  }

  bool Empty() const { return FJobs.empty(); }
  // Whether the oldest file has ended: taking it out waits for nothing.
  bool OldestDone() const { return !FJobs.empty() && FJobs.front().Worker->Done(); }
  size_t Size() const { return FJobs.size(); }
  TJob& Oldest() { return FJobs.front(); }
  TJob& Newest() { return FJobs.back(); }
  // The oldest file, out of the pipeline and started: its worker and
  // ticket are the caller's now.
  TJob TakeOldest() {
    TJob Job = std::move(FJobs.front());
    FJobs.pop_front();
    FBytes -= Job.Bytes;
    Job.Worker->LeaveDoneCount();
    TCopyRunners::Remove(FRunners, Job.Worker.get());
    return Job;
  }
  // Every file in flight, oldest first.
  template <typename TFn>
  void ForEach(TFn Fn) {
    for (TJob& Job : FJobs) Fn(Job);
  }

private:
  bool HeldRoom(int64_t Bytes) const {
    return FJobs.size() < FMaxHeld && FBytes + Bytes <= FMaxBytes;
  }
  // The files held that have not ended, Done of them having ended.
  size_t AtWork(size_t Done) const { return FJobs.size() - std::min(Done, FJobs.size()); }

  size_t FMaxFiles;
  size_t FMaxHeld;
  int64_t FMaxBytes;
  int64_t FBytes = 0;
  std::deque<TJob> FJobs;
  std::shared_ptr<TDoneCount> FDone = std::make_shared<TDoneCount>();
  std::shared_ptr<TCopyRunners> FRunners;
};
