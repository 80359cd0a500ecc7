#include "core/TaskLock.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "platform/SysErrors.h"
#include "support/TestSupport.h"

namespace {

// The lock files go below a state folder of the test's own.
class TaskLockTest : public ::testing::Test {
protected:
  void SetUp() override {
    const char* Old = getenv("XDG_STATE_HOME");
    HadState = Old != nullptr;
    if (HadState) OldState = Old;
    setenv("XDG_STATE_HOME", (Dir / "state").c_str(), 1);
    std::filesystem::create_directories(Dir / "tasks/sub");
    zvtest::WriteFileBytes(Dir / "tasks/daily.buj", "[Global]\n");
    std::filesystem::create_symlink(Dir / "tasks", Dir / "link");
  }
  void TearDown() override {
    if (HadState) {
      setenv("XDG_STATE_HOME", OldState.c_str(), 1);
    } else {
      unsetenv("XDG_STATE_HOME");
    }
  }
  zvtest::TempDir Dir;
  bool HadState = false;
  std::string OldState;
};

TEST_F(TaskLockTest, EverySpellingOfOneTaskMeetsOnOneLock) {
  TTaskLock First;
  ASSERT_EQ(First.TryAcquire(Dir / "tasks/daily.buj"), 0u);
  for (const std::string& Other : {Dir / "tasks//daily.buj", Dir / "tasks/./sub/../daily.buj",
                                   Dir / "link/daily.buj"}) {
    SCOPED_TRACE(Other);
    TTaskLock Second;
    EXPECT_EQ(Second.TryAcquire(Other), ERROR_LOCK_VIOLATION);
    EXPECT_FALSE(Second.Held());
  }
  // Another task is not held up.
  TTaskLock Else;
  EXPECT_EQ(Else.TryAcquire(Dir / "tasks/weekly.buj"), 0u);

  First.Release();
  TTaskLock Next;
  EXPECT_EQ(Next.TryAcquire(Dir / "link//daily.buj"), 0u);
}

TEST_F(TaskLockTest, CanonicalPathsCollapseWhatTheFileSystemWouldNot) {
  EXPECT_EQ(TTaskLock::CanonicalTaskPath(Dir / "link/daily.buj"),
            std::filesystem::canonical(Dir / "tasks/daily.buj").string());
  // A missing file keeps its name, its spelling made plain.
  EXPECT_EQ(TTaskLock::CanonicalTaskPath("/x//y/./z/../gone.buj"), "/x/y/gone.buj");
}

}  // namespace
