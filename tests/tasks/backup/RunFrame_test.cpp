#include "tasks/backup/run/RunFrame.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/SettingsLocations.h"
#include "tasks/backup/run/RunHost.h"
#include "support/TestSupport.h"

namespace {

using zvtest::TempDir;

class TRecordingHooks : public ISystemHooks {
public:
  bool KeepAwake(bool) override {
    Calls.push_back("keep awake");
    return Takes;
  }
  void AllowSleep() override { Calls.push_back("allow sleep"); }
  void StartIconAnimate(int) override { Calls.push_back("icon"); }
  void StopIconAnimate() override { Calls.push_back("icon stop"); }
  bool Takes = true;
  std::vector<std::string> Calls;
};

// Whatever a run let go of itself is never let go twice, and whatever it
// did not is let go when the frame goes, in the order of a run's end.
TEST(RunFrame, LetsGoOfEachHoldOnceInTheOrderOfTheRunsEnd) {
  struct TCase {
    const char* Name;
    bool SystemTakes;
    bool LetGo;  // the run lets go of everything itself before the frame goes
    std::vector<std::string> Calls;
  };
  const TCase Cases[] = {
      {"held to the end", true, false, {"icon", "keep awake", "icon stop", "allow sleep"}},
      {"let go by the run", true, true, {"icon", "keep awake", "icon stop", "allow sleep"}},
      {"hold the system refused", false, false, {"icon", "keep awake", "icon stop"}},
      {"refused, let go by the run", false, true, {"icon", "keep awake", "icon stop"}},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    TempDir Dir;
    TRecordingHooks Hooks;
    Hooks.Takes = Case.SystemTakes;
    {
      TRunFrame Frame(Hooks);
      Frame.AnimateIcon(66);
      EXPECT_EQ(Frame.KeepAwake(false), Case.SystemTakes);
      Frame.CreateMarker(Dir.path(), "/home/u/daily.buj");
      EXPECT_TRUE(LockFileExists(Dir.path()));
      if (Case.LetGo) {
        Frame.StopIcon();
        Frame.AllowSleep();
        Frame.ReleaseMarker();
        EXPECT_FALSE(LockFileExists(Dir.path()));
        Frame.StopIcon();
        Frame.AllowSleep();
        Frame.ReleaseMarker();
      }
    }
    EXPECT_EQ(Hooks.Calls, Case.Calls);
    EXPECT_FALSE(LockFileExists(Dir.path()));
  }
}

TEST(RunFrame, TheTaskFileGoesWithTheLock) {
  TempDir Dir;
  const std::string Task = Dir / "daily.buj";
  TRecordingHooks Hooks;
  {
    TRunFrame Frame(Hooks);
    ASSERT_EQ(Frame.TryLockTask(Task), 0u);
    EXPECT_TRUE(TTaskLock::HeldByARun(Task));
    Frame.TaskBytes() = "[Global]";
    Frame.ReleaseTask();
    EXPECT_FALSE(TTaskLock::HeldByARun(Task));
    EXPECT_TRUE(Frame.TaskBytes().empty());
    ASSERT_EQ(Frame.TryLockTask(Task), 0u);
  }
  // A run that ends by any other way out keeps no task locked.
  EXPECT_FALSE(TTaskLock::HeldByARun(Task));
  EXPECT_TRUE(Hooks.Calls.empty());
}

}  // namespace
