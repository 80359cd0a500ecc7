#pragma once
// What the backup run adds to the engine's per-file worker: a mailbox that
// carries the worker's progress reports to the run's thread, and a worker
// that can keep the part of a failed copy it wrote (the "retain" switch) and
// can take over the encryption object when its supervisor stops waiting
// for it.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/BackupWorker.h"

struct TWorkerReport {
  TFileAction Action = acNone;
  bool SpeedLimit = false;
  int64_t Value = 0;  // negative: a step of -Value bytes starts
};

// Filled by a worker's progress handler on the worker's thread, emptied by
// the run. Reports within one step are merged (only the latest count of a
// step matters), so a worker that runs while nobody reads never makes the
// box grow beyond its few step starts. Shared between the run and the
// handler: a worker the run stopped waiting for may report after the run is
// gone.
class TWorkerReports {
public:
  void Post(TFileAction Action, int64_t Value, bool SpeedLimit);
  std::vector<TWorkerReport> Take();
  // A handler for TCopyThread::SetOnProgress that posts here.
  static TFileProgressEvent Handler(const std::shared_ptr<TWorkerReports>& Reports);

private:
  std::mutex FLock;
  std::vector<TWorkerReport> FPending;
};

class TRunCopyThread : public TWinCopyThread {
public:
  // Always created suspended: the run sets its handler and limits first.
  TRunCopyThread(const std::string& ASourceName, const std::string& ADestName,
                 TEncryption* AEncryption, TCopyOptions AOptions, int32_t ABufSize,
                 TThreadPriority APriority);
  ~TRunCopyThread() override;

  // A failed copy leaves what it wrote under the destination name, dated
  // 1970 so that no later run takes it for an up-to-date copy; it never
  // replaces a file of that name. Off again for a worker that is abandoned:
  // what it writes after that is removed.
  void SetKeepPartial(bool Keep) { FKeepPartial.store(Keep); }
  // The worker owns Encryption from now on (the one it was given): a worker
  // the run stops waiting for may still use it, so the run takes a new one.
  void AdoptEncryption(std::unique_ptr<TEncryption> Encryption);
  bool OwnsEncryption() const { return FOwnedCrypt != nullptr; }
  // A finished worker gives its own encryption object back, for the next
  // file (none when it owns none).
  std::unique_ptr<TEncryption> ReleaseEncryption();

protected:
  void FinishThread(uint32_t AError) override;

private:
  void KeepPartialOutput();

  std::atomic<bool> FKeepPartial{false};
  std::unique_ptr<TEncryption> FOwnedCrypt;
};
