/*
 * Checks that a thread pool limits how many tasks overlap, finishes its queue before it goes away
 * and lets tasks submit tasks, and that a token bucket paces bytes. The pool tests hold tasks back
 * with promises and atomics, then judge the pool by what has run. The bucket tests measure elapsed
 * time against wide bounds, or block a Consume call on a second thread and release it from the
 * first. The timeouts of ten seconds and more bound a failing run; a passing one does not wait
 * them out.
 */
#include "engine/WorkerPool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/CopyThread.h"
#include "support/TestSupport.h"

using zvtest::ReadFileBytes;
using zvtest::TempDir;
using zvtest::WriteFileBytes;

namespace {

double SecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

TEST(WorkerPoolTest, RunsMoreWorkersThanThreads) {
  TempDir dir;
  constexpr int kWorkers = 12;
  TWorkerPool pool(2);
  std::atomic<int> running{0}, mostRunning{0};
  std::vector<std::unique_ptr<TCopyThread>> workers;
  for (int i = 0; i < kWorkers; ++i) {
    const std::string name = std::to_string(i);
    // Each worker gets its own size and letter, so a file that ended up under the wrong name fails
    // the content check below.
    const int64_t size = 5000 + i;
    WriteFileBytes(dir / ("s" + name), std::string(size, static_cast<char>('a' + i)));
    auto worker = std::make_unique<TCopyThread>(dir / ("s" + name), dir / ("d" + name), true, 1024);
    // A negative count is taken as the start of a copy, and a count equal to the file's size as
    // its end. size is captured by value because it goes out of scope with this loop pass, long
    // before the callback runs.
    worker->SetOnProgress([&, size](TFileAction, int64_t count, bool) {
      if (count < 0) {
        const int now = ++running;
        int seen = mostRunning.load();
        // Raises the maximum without a lock: a failed exchange reloads seen, so the loop ends once
        // this thread has stored now or another has stored at least as much.
        while (now > seen && !mostRunning.compare_exchange_weak(seen, now)) {
        }
      } else if (count == size) {
        --running;
      }
    });
    workers.push_back(std::move(worker));
  }
  for (auto& worker : workers) worker->Start(&pool);
  for (int i = 0; i < kWorkers; ++i) {
    ASSERT_TRUE(workers[i]->WaitFor(20000)) << i;
    EXPECT_EQ(workers[i]->ErrorCode(), 0u);
    EXPECT_EQ(ReadFileBytes(dir / ("d" + std::to_string(i))),
              std::string(5000 + i, static_cast<char>('a' + i)));
  }
  EXPECT_LE(mostRunning.load(), 2);
}

TEST(WorkerPoolTest, QueuedTasksRunBeforeThePoolEnds) {
  std::atomic<int> done{0};
  {
    TWorkerPool pool(1);
    // The gate keeps the pool's only thread busy, so the five counting tasks are still queued when
    // the gate opens. The pool is destroyed right after that, and done reaches 5 only if its
    // destructor runs the queue to the end.
    std::promise<void> release;
    std::shared_future<void> gate = release.get_future().share();
    pool.Submit([gate] { gate.wait(); });
    for (int i = 0; i < 5; ++i) pool.Submit([&] { ++done; });
    release.set_value();
  }
  EXPECT_EQ(done.load(), 5);
}

// Threads start as tasks come, yet as many tasks as the pool has threads
// run at once: tasks that wait for each other all start, whatever ran
// before them, and a task handed in by a task runs too.
TEST(WorkerPoolTest, AsManyTasksRunAtOnceAsThePoolHasThreads) {
  constexpr int kThreads = 4;
  TWorkerPool pool(kThreads);
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    std::atomic<int> started{0};
    std::vector<std::future<void>> ends;
    for (int i = 0; i < kThreads; ++i) {
      // Shared ownership keeps the promise alive for the task after this loop pass has ended.
      auto end = std::make_shared<std::promise<void>>();
      ends.push_back(end->get_future());
      pool.Submit([&started, end] {
        ++started;
        // The deadline keeps a task from polling forever when the others do not start.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (started.load() < kThreads && std::chrono::steady_clock::now() < until)
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
        end->set_value();
      });
    }
    for (auto& end : ends) ASSERT_EQ(end.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    EXPECT_EQ(started.load(), kThreads);
  }
  std::promise<void> inner;
  // The outer task calls Submit on a pool thread, so Submit must not depend on being called from
  // outside the pool.
  pool.Submit([&] { pool.Submit([&] { inner.set_value(); }); });
  EXPECT_EQ(inner.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
}

TEST(WorkerPoolTest, WorkersUseTheDefaultPool) {
  EXPECT_GE(TWorkerPool::Default().ThreadCount(), 2);
  EXPECT_EQ(&TWorkerPool::Default(), &TWorkerPool::Default());
}

TEST(TokenBucketTest, HoldsTheRate) {
  struct Case {
    int64_t rate;
    int64_t bytes;
    int64_t chunk;
  };
  // Small and large chunks alike; a chunk larger than the bucket passes
  // and is paid for afterwards.
  const Case cases[] = {{1000000, 500000, 10000}, {1000000, 500000, 250000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.chunk);
    TTokenBucket bucket(c.rate);
    const auto start = std::chrono::steady_clock::now();
    for (int64_t sent = 0; sent < c.bytes; sent += c.chunk) ASSERT_TRUE(bucket.Consume(c.chunk));
    // With chunks of 10000 the expected time is 490000 / 1000000 - 0.1 = 0.39 s, so 0.195 to 1.56
    // s passes. With chunks of 250000 it is 0.15 s, so 0.075 to 0.6 s passes.
    const double seconds = SecondsSince(start);
    // What the bucket may let through at once is not paid for.
    const double expected = static_cast<double>(c.bytes - c.chunk) / c.rate - 0.1;
    EXPECT_GT(seconds, expected / 2);
    EXPECT_LT(seconds, expected * 4);
  }
}

TEST(TokenBucketTest, UnlimitedNeverWaits) {
  // Rate 0 means no limit: about 10^12 bytes go through in under a second.
  TTokenBucket bucket(0);
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < 1000; ++i) ASSERT_TRUE(bucket.Consume(1 << 30));
  EXPECT_LT(SecondsSince(start), 1.0);
}

TEST(TokenBucketTest, AWaitEndsOnStopAndOnLiftingTheLimit) {
  for (bool stop : {true, false}) {
    SCOPED_TRACE(stop);
    TTokenBucket bucket(1000);  // 10 MB would take hours
    std::atomic<bool> stopped{false};
    // The async policy forces a real thread; a deferred task would make wait_for answer deferred
    // instead of timeout.
    auto waiting = std::async(std::launch::async, [&] {
      return bucket.Consume(10000000, [&] { return stopped.load(); });
    });
    EXPECT_EQ(waiting.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
    if (stop) {
      // The flag is set before Wake, so the waiter finds it true when it asks again.
      stopped = true;
      bucket.Wake();
    } else {
      bucket.SetRate(0);
    }
    ASSERT_EQ(waiting.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    // Consume answers false when the stop test ended the wait, and true when the bytes were let
    // through.
    EXPECT_EQ(waiting.get(), !stop);
  }
}

}  // namespace
