#pragma once
// The threads the per-file workers run on, and the pacing of their data.
//
// A backup touches many thousands of files; starting an operating-system
// thread for each would cost more than copying a small file. The workers
// are queued on a few long-lived threads instead.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

// A fixed number of threads that run queued tasks in the order queued.
// A task must not wait for a later task of the same pool: with every
// thread busy waiting, the later one would never start.
class TWorkerPool {
public:
  // AThreadCount below 1 counts as 1.
  explicit TWorkerPool(int AThreadCount);
  // Runs what is queued to its end, then joins the threads.
  ~TWorkerPool();
  TWorkerPool(const TWorkerPool&) = delete;
  TWorkerPool& operator=(const TWorkerPool&) = delete;

  void Submit(std::function<void()> Task);
  // The threads it runs at most; each is started when a task finds no idle
  // one, so a run with little to do starts few.
  int ThreadCount() const { return FMaxThreads; }

  // The pool the workers use unless told otherwise. It lives until the
  // process ends and is never joined, so that a worker stuck in a system
  // call on a hung mount does not hold up the end of the process.
  static TWorkerPool& Default();

private:
  void Run();

  std::mutex FLock;
  std::condition_variable FQueued;
  std::deque<std::function<void()>> FTasks;
  bool FStopping = false;
  const int FMaxThreads;
  size_t FIdle = 0;  // threads waiting for a task
  std::vector<std::thread> FThreads;
};

// The threads for the processor-bound parts of one stream (deflate blocks,
// key derivations): one per usable core. They are not the workers'
// threads, so a worker may wait for what it queued there. Never joined,
// like the workers' pool.
TWorkerPool& ComputePool();

// Holds a data stream to a rate in bytes per second. Bytes are taken from
// a bucket that refills at the rate and holds at most a tenth of a second's
// worth, so a stream that was idle (paused, waiting for a medium) does not
// make up for it in a burst. A block larger than the bucket is let through
// and paid for by the wait before the next one.
class TTokenBucket {
public:
  explicit TTokenBucket(int64_t ABytesPerSecond = 0);

  // 0 or less: no limit. A change applies to a waiting Consume at once.
  void SetRate(int64_t ABytesPerSecond);
  int64_t Rate() const;

  // Takes Count bytes, waiting as long as the rate demands. Stop is asked
  // before and during the wait (under the bucket's lock: keep it short);
  // when it answers true the wait ends and the result is false.
  bool Consume(int64_t Count, const std::function<bool()>& Stop = nullptr);
  // Makes a waiting Consume ask Stop again.
  void Wake();

private:
  using TClock = std::chrono::steady_clock;
  void Refill(TClock::time_point Now);

  mutable std::mutex FLock;
  std::condition_variable FChanged;
  int64_t FRate;
  double FTokens = 0;
  TClock::time_point FLast;
};
