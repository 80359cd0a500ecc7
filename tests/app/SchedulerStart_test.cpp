#include "app/logic/SchedulerStart.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "core/ZvSettings.h"
#include "scheduler/WinTaskScheduler.h"
#include "support/TestSupport.h"

namespace {

TEST(TaskSchedulerAtStart, WithoutAUserManagerItIsNotAvailable) {
  if (!zvtest::HaveTool("systemctl")) GTEST_SKIP() << "no systemctl";
  zvtest::TempDir Dir;
  // Neither no runtime folder at all nor an empty private one reaches a
  // manager without a bus.
  for (const std::optional<std::string>& Runtime :
       {std::optional<std::string>(), std::optional<std::string>(Dir.path())}) {
    zvtest::ScopedEnv Env("XDG_RUNTIME_DIR", Runtime);
    zvtest::ScopedEnv Bus("DBUS_SESSION_BUS_ADDRESS", std::nullopt);
    TaskSchedulerAvailable = true;  // from an earlier connection
    const TTaskSchedulerConnection Connection;
    EXPECT_EQ(Connection.Status, kSchedServiceNotRunning);
    EXPECT_EQ(Connection.Scheduler, nullptr);
    EXPECT_FALSE(TaskSchedulerAvailable);
  }
}

}  // namespace
