// Cancelling a thread's network waits from another thread: a peer that
// never answers holds the waiting thread only until the cancel.
#include "platform/Socket.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "support/SilentServer.h"

namespace {

using Clock = std::chrono::steady_clock;

TEST(NetCancel, EndsAWaitForASilentPeerAndEveryLaterWait) {
  zvtest::SilentServer Server;
  ASSERT_NE(Server.Port(), 0);
  TNetCancel Cancel;
  std::promise<void> Connected;
  auto Waiter = std::async(std::launch::async, [&] {
    TNetCancelScope Scope(Cancel);
    TSocket Socket = TSocket::Connect("127.0.0.1", Server.Port(), TIpVersion::V4, 60000);
    Connected.set_value();
    char Byte = 0;
    const auto Start = Clock::now();
    try {
      Socket.Receive(&Byte, 1, 60000);
      ADD_FAILURE() << "the silent peer sent something";
    } catch (const ENetCancelled&) {
    }
    const auto Waited = Clock::now() - Start;
    // Once cancelled, a wait ends before it begins.
    EXPECT_THROW(Socket.WaitReadable(60000), ENetCancelled);
    return Waited;
  });
  Connected.get_future().wait();
  std::this_thread::sleep_for(std::chrono::milliseconds(100));  // let the read start waiting
  EXPECT_FALSE(Cancel.Cancelled());
  Cancel.Cancel();
  EXPECT_TRUE(Cancel.Cancelled());
  // Well inside the 60 s the read would otherwise wait.
  ASSERT_EQ(Waiter.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  EXPECT_LT(Waiter.get(), std::chrono::seconds(20));
}

TEST(NetCancel, OnlyTheThreadsInItsScopeAreCancelled) {
  zvtest::SilentServer Server;
  ASSERT_NE(Server.Port(), 0);
  TSocket Socket = TSocket::Connect("127.0.0.1", Server.Port(), TIpVersion::V4, 5000);
  TNetCancel Cancel;
  Cancel.Cancel();
  {
    TNetCancelScope Scope(Cancel);
    EXPECT_THROW(Socket.WaitReadable(60000), ENetCancelled);
  }
  // Outside the scope the same thread waits as usual (here: a short time-out).
  EXPECT_FALSE(Socket.WaitReadable(50));
  // Another thread never sees this thread's cancel.
  TNetCancelScope Scope(Cancel);
  auto Other = std::async(std::launch::async, [&] { return Socket.WaitReadable(50); });
  EXPECT_FALSE(Other.get());
}

}  // namespace
