/*
 * Runs real volume queries on threads of their own and checks when the handler is called and with
 * which figures. Each test hands a handler to the thread's constructor, waits for the call with a
 * time limit, then joins through WaitFor before reading results. The remaining tests cover
 * Abandon: before the query, during the handler and from inside it.
 */
#include "core/NetGetVolThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "support/TestSupport.h"

namespace {

using namespace std::chrono_literals;

// What a window would do: remember the figures the handler reports.
struct Reports {
  // Guards the fields below while the query thread may write them; after WaitFor the tests read
  // them without it.
  std::mutex mutex;
  std::condition_variable changed;
  int calls = 0;
  bool success = false;
  // Starting at -1 tells "never reported" apart from the 0 that a failed query reports.
  int64_t free = -1;
  int64_t total = -1;

  // The returned function holds a pointer to this object, which must therefore outlive any call.
  TNetGetVolThread::TNotifyEvent Handler() {
    return [this](TNetGetVolThread& sender) {
      std::lock_guard lock(mutex);
      ++calls;
      success = sender.Success();
      free = sender.FreeSpace();
      total = sender.TotalSpace();
      changed.notify_all();
    };
  }
  bool WaitForCall() {
    std::unique_lock lock(mutex);
    // The predicate also covers a call that came before the wait began, and the limit turns a lost
    // call into a failure instead of a hang.
    return changed.wait_for(lock, 10s, [this] { return calls > 0; });
  }
};

TEST(NetGetVolThreadTest, ReportsTheSpaceOfAFolderGivenWithoutTrailingSlash) {
  zvtest::TempDir dir;
  Reports reports;
  TNetGetVolThread thread(dir.path(), reports.Handler());
  ASSERT_TRUE(reports.WaitForCall());
  // The handler has reported by now, but the thread may still be ending, so Finished is checked
  // after the join.
  thread.WaitFor();
  EXPECT_TRUE(thread.Finished());
  EXPECT_EQ(reports.calls, 1);
  EXPECT_TRUE(reports.success);
  EXPECT_GT(reports.total, 0);
  EXPECT_GE(reports.free, 0);
  EXPECT_LE(reports.free, reports.total);
}

TEST(NetGetVolThreadTest, AnUnreachablePathReportsFailureAndNoSizes) {
  Reports reports;
  TNetGetVolThread thread("/no/such/share", reports.Handler());
  ASSERT_TRUE(reports.WaitForCall());
  thread.WaitFor();
  EXPECT_FALSE(reports.success);
  EXPECT_EQ(reports.free, 0);
  EXPECT_EQ(reports.total, 0);
}

TEST(NetGetVolThreadTest, AnAbandonedQueryNeverCallsItsOwner) {
  zvtest::TempDir dir;
  auto owner = std::make_unique<Reports>();
  // Lives outside the owner so that it can still be read once the owner is gone.
  std::atomic<int> calls{0};
  TNetGetVolThread thread(dir.path(), [&calls, owner = owner.get()](TNetGetVolThread& sender) {
    ++calls;
    owner->Handler()(sender);  // would use a destroyed owner
  });
  // The selection changes before the start delay is over: the owner goes
  // away and the query is never made.
  thread.Abandon();
  // Must follow Abandon, which guarantees that no call comes later.
  owner.reset();
  thread.WaitFor();
  EXPECT_TRUE(thread.Finished());
  EXPECT_EQ(calls.load(), 0);
  // The start delay was cut short, not slept through.
  EXPECT_FALSE(thread.Success());
}

TEST(NetGetVolThreadTest, AbandonWaitsForAHandlerThatIsRunning) {
  zvtest::TempDir dir;
  std::mutex mutex;
  std::condition_variable started;
  bool inHandler = false;
  std::atomic<bool> handlerDone{false};
  TNetGetVolThread thread(dir.path(), [&](TNetGetVolThread&) {
    {
      std::lock_guard lock(mutex);
      inHandler = true;
    }
    started.notify_all();
    // Keeps the handler busy long enough for Abandon to arrive while it is running.
    std::this_thread::sleep_for(100ms);
    handlerDone = true;
  });
  {
    std::unique_lock lock(mutex);
    ASSERT_TRUE(started.wait_for(lock, 10s, [&] { return inHandler; }));
  }
  thread.Abandon();
  // Would be false if Abandon had returned before the handler ended.
  EXPECT_TRUE(handlerDone.load());
}

TEST(NetGetVolThreadTest, TheHandlerMayAbandonItsOwnThread) {
  zvtest::TempDir dir;
  Reports reports;
  auto handler = reports.Handler();
  TNetGetVolThread thread(dir.path(), [&](TNetGetVolThread& sender) {
    // Abandon normally waits for a running handler; here that would mean waiting for itself.
    sender.Abandon();  // must not deadlock
    handler(sender);
  });
  ASSERT_TRUE(reports.WaitForCall());
  thread.WaitFor();
  EXPECT_EQ(reports.calls, 1);
}

}  // namespace
