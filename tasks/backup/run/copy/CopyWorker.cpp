#include "tasks/backup/run/copy/CopyWorker.h"

#include "core/FileTimes.h"
#include "core/XlFileUtils.h"

// ---- Reports ----

void TWorkerReports::Post(TFileAction Action, int64_t Value, bool SpeedLimit) {
  std::lock_guard<std::mutex> Lock(FLock);
  if (Value >= 0 && !FPending.empty()) {
    TWorkerReport& Last = FPending.back();
    if (Last.Value >= 0 && Last.Action == Action && Last.SpeedLimit == SpeedLimit) {
      Last.Value = Value;
      return;
    }
  }
  FPending.push_back({Action, SpeedLimit, Value});
}

std::vector<TWorkerReport> TWorkerReports::Take() {
  std::lock_guard<std::mutex> Lock(FLock);
  std::vector<TWorkerReport> Taken;
  Taken.swap(FPending);
  return Taken;
}

TFileProgressEvent TWorkerReports::Handler(const std::shared_ptr<TWorkerReports>& Reports) {
  return [Reports](TFileAction Action, int64_t Count, bool SpeedLimit) {
    Reports->Post(Action, Count, SpeedLimit);
  };
}

// ---- The worker ----

TRunCopyThread::TRunCopyThread(const std::string& ASourceName, const std::string& ADestName,
                               TEncryption* AEncryption, TCopyOptions AOptions,
                               int32_t ABufSize, TThreadPriority APriority)
    : TWinCopyThread(ASourceName, ADestName, AEncryption, AOptions, true, ABufSize, APriority) {}

TRunCopyThread::~TRunCopyThread() {
  // The base detaches the encryption object too, but only after our own
  // copy of it is gone.
  AttachEncryption(nullptr);
}

void TRunCopyThread::AdoptEncryption(std::unique_ptr<TEncryption> Encryption) {
  FOwnedCrypt = std::move(Encryption);
}

std::unique_ptr<TEncryption> TRunCopyThread::ReleaseEncryption() {
  if (!Done() || !FOwnedCrypt) return nullptr;
  AttachEncryption(nullptr);
  return std::move(FOwnedCrypt);
}

void TRunCopyThread::FinishThread(uint32_t AError) {
  const bool Failed = AError != 0 && (AError & 0xF00) != errWarning;
  if (Failed && FKeepPartial.load()) KeepPartialOutput();
  TWinCopyThread::FinishThread(AError);
}

void TRunCopyThread::KeepPartialOutput() {
  if (OutputUnnamed()) {
    // Written without a name: it takes the copy's name only where that is
    // free, as any output does.
    if (NameOutputAsTarget() != 0) return;
  } else {
    const std::string Output = OutputName();
    // Nothing was created, or the copy is already under its name.
    if (Output == DestNameXL || !LongFileExists(Output, false)) return;
    if (LongMoveFile(Output, DestNameXL) != 0) return;
  }
  SetFileWriteTime(DestNameXL, UnixToFileTime(0), false);
}
