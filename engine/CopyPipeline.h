#pragma once
// Several files in flight at once, their results taken in the order they
// were handed in (after restic's file saver: Submit starts the work on a
// pool of long-lived threads and returns at once; the caller takes the
// finished workers in order, so what it logs and counts keeps that order
// while the copies run side by side).
//
// The caller's record of each file (a TTicket) travels with its worker.
// The number of files and the bytes in flight are bounded: a caller that
// finds no room takes the oldest file out first, waits for it and books
// it. Nothing here waits: the caller supervises the worker it takes out
// (its watchdog, pause and cancel), and reaches the others through
// ForEachWorker. A pipeline freed with files in flight cancels them and
// lets each free itself when it ends (TCopyThread::Dispose), so a worker
// stuck on a hung mount never holds up its owner.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <utility>

#include "engine/CopyThread.h"

template <typename TTicket>
class TCopyPipeline {
public:
  struct TJob {
    std::unique_ptr<TCopyThread> Worker;
    int64_t Bytes = 0;
    TTicket Ticket;
  };

  // At least one file always fits, whatever its size.
  TCopyPipeline(size_t MaxFiles, int64_t MaxBytes, TWorkerPool* Pool = nullptr)
      : FMaxFiles(MaxFiles > 0 ? MaxFiles : 1), FMaxBytes(MaxBytes), FPool(Pool) {}
  ~TCopyPipeline() {
    while (!FJobs.empty()) TCopyThread::Dispose(TakeOldest().Worker);
  }
  TCopyPipeline(const TCopyPipeline&) = delete;
  TCopyPipeline& operator=(const TCopyPipeline&) = delete;

  // Whether a file of Bytes may be handed in now.
  bool HasRoom(int64_t Bytes) const {
    return FJobs.empty() || (FJobs.size() < FMaxFiles && FBytes + Bytes <= FMaxBytes);
  }
  // Starts Worker and queues it behind the files in flight.
  void Submit(std::unique_ptr<TCopyThread> Worker, int64_t Bytes, TTicket Ticket) {
    Worker->Start(FPool);
    FBytes += Bytes;
    FJobs.push_back({std::move(Worker), Bytes, std::move(Ticket)});
  }

  bool Empty() const { return FJobs.empty(); }
  size_t Size() const { return FJobs.size(); }
  TJob& Oldest() { return FJobs.front(); }
  TJob& Newest() { return FJobs.back(); }
  // The oldest file, out of the pipeline: its worker and ticket are the
  // caller's now.
  TJob TakeOldest() {
    TJob Job = std::move(FJobs.front());
    FJobs.pop_front();
    FBytes -= Job.Bytes;
    return Job;
  }
  // Every file in flight, oldest first.
  template <typename TFn>
  void ForEach(TFn Fn) {
    for (TJob& Job : FJobs) Fn(Job);
  }

private:
  size_t FMaxFiles;
  int64_t FMaxBytes;
  TWorkerPool* FPool;
  int64_t FBytes = 0;
  std::deque<TJob> FJobs;
};
