#include "core/TaskLock.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <future>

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

// Root's starter asks whether another account's task is busy by that
// account's lock file, at a name the account controls: a fifo there never
// holds it up, and only a plain file of that account (or root) can say
// "busy".
TEST_F(TaskLockTest, AskingNeverWaitsAndHearsOnlyTheStateOwnersLock) {
  const std::string Task = Dir / "tasks/daily.buj";
  const std::string Lock = TTaskLock::LockFileForTask(Task);
  std::filesystem::create_directories(std::filesystem::path(Lock).parent_path());
  ASSERT_EQ(mkfifo(Lock.c_str(), 0600), 0);
  auto Asked = std::async(std::launch::async, [&] { return TTaskLock::HeldByARun(Task); });
  if (Asked.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
    // Let the stuck question go before failing.
    const int Writer = open(Lock.c_str(), O_WRONLY | O_NONBLOCK);
    if (Writer >= 0) close(Writer);
    FAIL() << "the question waited on a fifo at the lock's name";
  }
  EXPECT_FALSE(Asked.get());
  TTaskLock Run;
  EXPECT_NE(Run.TryAcquire(Task), 0u);
  ASSERT_EQ(unlink(Lock.c_str()), 0);

  ASSERT_EQ(Run.TryAcquire(Task), 0u);
  EXPECT_TRUE(TTaskLock::HeldByARun(Task));
  if (geteuid() != 0) return;
  const passwd* Nobody = getpwnam("nobody");
  if (Nobody == nullptr) return;
  ASSERT_EQ(chown(Lock.c_str(), Nobody->pw_uid, Nobody->pw_gid), 0);
  EXPECT_TRUE(TTaskLock::HeldByARun(Task, {}, Nobody->pw_uid));
  // Not the account whose state it is, nor root.
  EXPECT_FALSE(TTaskLock::HeldByARun(Task, {}, Nobody->pw_uid + 1));
}

}  // namespace
