#include "engine/WorkerPool.h"

#include <malloc.h>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <system_error>

#include "platform/Process.h"

// --- TWorkerPool ----------------------------------------------------------------

namespace {

// The C library gives each thread that meets a busy heap an arena of its
// own (up to eight per core) and keeps what was freed there: with a pool
// thread per core, peak memory grew with the number of cores rather than
// with the work in flight. A few shared arenas cost no measurable time.
constexpr int kAllocatorArenas = 4;

void LimitAllocatorArenas() {
  static std::once_flag once;
  std::call_once(once, [] { mallopt(M_ARENA_MAX, kAllocatorArenas); });
}

}  // namespace

TWorkerPool::TWorkerPool(int AThreadCount) : FMaxThreads(std::max(AThreadCount, 1)) {
  LimitAllocatorArenas();
  FThreads.reserve(static_cast<size_t>(FMaxThreads));
}

TWorkerPool::~TWorkerPool() {
  {
    std::lock_guard<std::mutex> lock(FLock);
    FStopping = true;
  }
  FQueued.notify_all();
  // A task that ends meanwhile may still hand in another, and start a
  // thread for it.
  for (;;) {
    std::vector<std::thread> threads;
    {
      std::lock_guard<std::mutex> lock(FLock);
      threads.swap(FThreads);
    }
    if (threads.empty()) break;
    for (std::thread& thread : threads) thread.join();
  }
}

void TWorkerPool::Submit(std::function<void()> Task) {
  {
    std::lock_guard<std::mutex> lock(FLock);
    FTasks.push_back(std::move(Task));
    if (FTasks.size() > FIdle && FThreads.size() < static_cast<size_t>(FMaxThreads)) {
      try {
        FThreads.emplace_back([this] { Run(); });
      } catch (const std::system_error&) {
        // The threads running take the task in their turn; with none, it
        // could never run.
        if (FThreads.empty()) {
          FTasks.pop_back();
          throw;
        }
      }
    }
  }
  FQueued.notify_one();
}

void TWorkerPool::Run() {
  std::unique_lock<std::mutex> lock(FLock);
  for (;;) {
    ++FIdle;
    FQueued.wait(lock, [this] { return FStopping || !FTasks.empty(); });
    --FIdle;
    // Queued work still runs when the pool is told to stop: a worker left
    // in the queue would never report itself done.
    if (FTasks.empty()) return;
    std::function<void()> task = std::move(FTasks.front());
    FTasks.pop_front();
    lock.unlock();
    task();
    // The task's captures go before the lock is taken again.
    task = nullptr;
    lock.lock();
  }
}

TWorkerPool& TWorkerPool::Default() {
  // A run's copies side by side, the parallel transfers and a worker that
  // the watchdog has given up on share these threads.
  static TWorkerPool* const pool = [] {
    const int cores = static_cast<int>(std::thread::hardware_concurrency());
    // Never destroyed, see the header.
    return new TWorkerPool(std::clamp(cores, 4, 8));
  }();
  return *pool;
}

TWorkerPool& ComputePool() {
  static TWorkerPool* const pool = new TWorkerPool(UsableCpuCount());
  return *pool;
}

// --- TTokenBucket ---------------------------------------------------------------

namespace {
// The bucket holds this many seconds' worth of bytes.
constexpr double kBurstSeconds = 0.1;
}  // namespace

TTokenBucket::TTokenBucket(int64_t ABytesPerSecond)
    : FRate(std::max<int64_t>(ABytesPerSecond, 0)), FLast(TClock::now()) {
  FTokens = FRate * kBurstSeconds;
}

void TTokenBucket::SetRate(int64_t ABytesPerSecond) {
  {
    std::lock_guard<std::mutex> lock(FLock);
    Refill(TClock::now());
    FRate = std::max<int64_t>(ABytesPerSecond, 0);
    FTokens = std::min(FTokens, FRate * kBurstSeconds);
  }
  FChanged.notify_all();
}

int64_t TTokenBucket::Rate() const {
  std::lock_guard<std::mutex> lock(FLock);
  return FRate;
}

void TTokenBucket::Refill(TClock::time_point Now) {
  const double seconds = std::chrono::duration<double>(Now - FLast).count();
  FLast = Now;
  if (FRate <= 0) return;
  FTokens = std::min(FTokens + seconds * FRate, FRate * kBurstSeconds);
}

bool TTokenBucket::Consume(int64_t Count, const std::function<bool()>& Stop) {
  std::unique_lock<std::mutex> lock(FLock);
  Refill(TClock::now());
  if (FRate <= 0) return true;
  FTokens -= static_cast<double>(std::max<int64_t>(Count, 0));
  while (FTokens < 0) {
    if (Stop && Stop()) return false;
    const auto wait = std::chrono::duration<double>(-FTokens / FRate);
    FChanged.wait_for(lock, std::chrono::duration_cast<TClock::duration>(wait));
    Refill(TClock::now());
    // Lifting the limit lets the waiting bytes through.
    if (FRate <= 0) {
      FTokens = 0;
      return true;
    }
  }
  return !(Stop && Stop());
}

void TTokenBucket::Wake() {
  { std::lock_guard<std::mutex> lock(FLock); }
  FChanged.notify_all();
}
