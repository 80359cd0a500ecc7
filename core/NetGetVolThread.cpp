#include "core/NetGetVolThread.h"

#include <chrono>

#include "core/PathUtils.h"
#include "platform/Mounts.h"

namespace {
constexpr std::chrono::milliseconds kStartDelay{200};
}

TNetGetVolThread::TNetGetVolThread(const std::string& ANetPath, TNotifyEvent AOnTerminate)
    : fPath(ANetPath), fOnTerminate(std::move(AOnTerminate)), fThread([this] { Execute(); }) {}

TNetGetVolThread::~TNetGetVolThread() {
  Abandon();
  WaitFor();
}

void TNetGetVolThread::Abandon() {
  {
    std::lock_guard lock(fWaitMutex);
    fAbandoned = true;
  }
  fWaitCond.notify_all();
  std::lock_guard handler(fHandlerMutex);
  fOnTerminate = nullptr;
}

void TNetGetVolThread::WaitFor() {
  if (fThread.joinable() && fThread.get_id() != std::this_thread::get_id()) fThread.join();
}

void TNetGetVolThread::Execute() {
  bool abandoned;
  {
    std::unique_lock lock(fWaitMutex);
    abandoned = fWaitCond.wait_for(lock, kStartDelay, [this] { return fAbandoned; });
  }
  if (!abandoned) {
    TFsSpace space;
    if (FsQuerySpace(AddPathDelimiter(fPath), space) == 0) {
      nFree = static_cast<int64_t>(space.FreeBytes);
      nTotal = static_cast<int64_t>(space.TotalBytes);
      fSuccess = true;
    }
  }
  fFinished.store(true, std::memory_order_release);
  std::lock_guard handler(fHandlerMutex);
  if (fOnTerminate) fOnTerminate(*this);
}
