// A stop signal reaches the window's thread as a Qt signal, and the watch
// ends without one.
#include "ui/main/StopSignalWatch.h"

#include <QSignalSpy>
#include <csignal>
#include <gtest/gtest.h>

namespace {

TEST(StopSignalWatch, HandsAStopSignalToTheWindowThread) {
  struct sigaction Old {};
  sigaction(SIGHUP, nullptr, &Old);
  {
    TStopSignalWatch Watch;
    QSignalSpy Spy(&Watch, &TStopSignalWatch::stopRequested);
    raise(SIGHUP);
    ASSERT_TRUE(Spy.wait(5000));
    EXPECT_EQ(Spy.at(0).at(0).toInt(), SIGHUP);
  }
  // A watch that saw nothing ends at once.
  { TStopSignalWatch Quiet; }
  sigaction(SIGHUP, &Old, nullptr);
}

}  // namespace
