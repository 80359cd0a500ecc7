#pragma once
// The files of a restore written side by side on the workers' pool
// (engine/CopyPipeline.h), while the run books them one after the other in
// the order of its list: its log, counters and progress read as if the
// files had been restored one at a time.
//
// Each file's record (a TRestoreTicket) travels with its worker and keeps
// open the target folder the worker writes into, so the run's folder chain
// may move on to other folders meanwhile. Only a file the run may restore
// without asking anything is handed in; a question (a password) comes only
// once every file before it is booked.
//
// Threads: the run hands in, waits and books on its own thread; pause and
// cancel reach every worker in flight while it waits.
#include <cstdint>
#include <memory>
#include <string>

#include "engine/AesLib.h"
#include "engine/CopyPipeline.h"
#include "platform/Dirs.h"
#include "tasks/backup/run/RunHost.h"

struct TRestoreTicket {
  int Index = 0;         // the entry of the run's list
  std::string Dest;      // the name restored to
  std::string Password;  // the password the worker was given, empty if none
  // The folder that holds Dest, open until the worker has ended.
  std::shared_ptr<const TDirHandle> Folder;
  // The worker's own decryption object, for a worker that does not own it.
  std::unique_ptr<TEncryption> Crypt;
};

class TRestoreAhead {
 public:
  using TJob = TCopyPipeline<TRestoreTicket>::TJob;

  TRestoreAhead(TRunRequests& ARequests, TWorkerPool& APool = TWorkerPool::Default());
  // Cancels what is in flight and waits for it: a worker's ticket holds
  // what the worker uses.
  ~TRestoreAhead();
  TRestoreAhead(const TRestoreAhead&) = delete;
  TRestoreAhead& operator=(const TRestoreAhead&) = delete;

  // Whether a file of Bytes may be handed in now.
  bool HasRoom(int64_t Bytes) const { return Pipeline.HasRoom(Bytes); }
  // Queues Worker (never started) for the pool.
  void Submit(std::unique_ptr<TCopyThread> Worker, int64_t Bytes, TRestoreTicket Ticket);
  bool Empty() const { return Pipeline.Empty(); }
  bool OldestDone() const { return Pipeline.OldestDone(); }
  // The oldest file, waited for until its worker has ended.
  TJob TakeOldest();
  // Cancels every worker in flight (the cancel of the run).
  void CancelAll();

 private:
  TRunRequests& Requests;
  TCopyPipeline<TRestoreTicket> Pipeline;
  bool Cancelled = false;
};
