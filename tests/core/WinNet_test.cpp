#include "core/WinNet.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <cstdio>
#include <thread>
#include <vector>

#include "core/PathUtils.h"
#include "core/WinDevUtils.h"
#include "platform/SysErrors.h"
#include "support/TestSupport.h"

namespace {

using zvtest::TempDir;

std::string TestFileName(int number) {
  char name[32];
  std::snprintf(name, sizeof name, "test-%03d.tmp", number);
  return name;
}

bool Exists(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0;
}

// A folder nobody may write in: a read-only tmpfs for root (who ignores
// modes), a folder without write permission for everyone else. Empty when
// it cannot be made.
class ReadOnlyFolder {
public:
  explicit ReadOnlyFolder(const TempDir& dir) : path_(dir / "read-only") {
    mkdir(path_.c_str(), 0755);
    if (zvtest::IsRoot()) {
      mounted_ = zvtest::Run("mount -t tmpfs -o ro,size=1m zvtest " + zvtest::ShellQuote(path_))
                     .exitCode == 0;
      if (!mounted_) path_.clear();
      return;
    }
    chmod(path_.c_str(), 0555);
  }
  ~ReadOnlyFolder() {
    if (mounted_) zvtest::Run("umount " + zvtest::ShellQuote(path_));
  }
  const std::string& path() const { return path_; }

private:
  std::string path_;
  bool mounted_ = false;
};

// The test writes a file without a name: the user's own files of any name
// stay as they are, and nothing of the test is left in the folder.
TEST(WinNetTest, TheWriteTestNeverTouchesTheUsersOwnTestFilesNorLeavesOne) {
  TempDir dir;
  for (int n = 0; n < 1000; ++n)
    zvtest::WriteFileBytes(dir / TestFileName(n), "mine " + std::to_string(n));
  EXPECT_TRUE(CheckWriteAccess(dir.path()));
  int entries = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    (void)entry;
    ++entries;
  }
  EXPECT_EQ(entries, 1000);
  for (int n = 0; n < 1000; ++n)
    ASSERT_EQ(zvtest::ReadFileBytes(dir / TestFileName(n)), "mine " + std::to_string(n)) << n;
}

TEST(WinNetTest, TheWriteTestRemovesEveryFolderItCreated) {
  TempDir dir;
  EXPECT_TRUE(CheckWriteAccess(dir / "a/b/c"));
  EXPECT_FALSE(Exists(dir / "a"));
  // An existing folder stays, and so does what it held.
  zvtest::WriteFileBytes(dir / "keep.txt", "x");
  EXPECT_TRUE(CheckWriteAccess(dir.path() + "/"));
  EXPECT_TRUE(Exists(dir / "keep.txt"));
  EXPECT_FALSE(CheckWriteAccess(""));
}

// Runs started together test the same missing destination: each makes and
// removes the folders on the way while the others walk down the same path.
TEST(WinNetTest, WriteTestsOfOneDestinationAtOnceAllSucceed) {
  TempDir dir;
  for (int round = 0; round < 50; ++round) {
    const std::string target = dir / ("dest" + std::to_string(round) + "/Drv/a");
    std::atomic<int> failed{0};
    std::vector<std::thread> runs;
    for (int run = 0; run < 6; ++run)
      runs.emplace_back([&] {
        if (!CheckWriteAccess(target)) ++failed;
      });
    for (std::thread& run : runs) run.join();
    ASSERT_EQ(failed.load(), 0) << "round " << round;
  }
}

TEST(WinNetTest, TheWriteTestFailsWhereNothingCanBeWritten) {
  TempDir dir;
  ReadOnlyFolder readOnly(dir);
  if (readOnly.path().empty()) GTEST_SKIP() << "could not mount a read-only tmpfs";
  EXPECT_FALSE(CheckWriteAccess(readOnly.path()));
  EXPECT_FALSE(CheckWriteAccess(readOnly.path() + "/new/folder"));
}

TEST(WinNetTest, AReachableFolderIsConnectedAndRemembered) {
  TempDir dir;
  TUserAccount none;
  ASSERT_EQ(ConnectNetworkPath(dir.path(), "someone", none, true, false), 0u);
  InstallMountDriveRoots();
  EXPECT_EQ(GetConnectedShare(), ExtractFileDrive(dir.path()));

  std::string share = "old", user = "old";
  std::string connectedUser = "old";
  EXPECT_FALSE(GetConnectedUser(connectedUser));
  EXPECT_EQ(connectedUser, "");
  // No connection was made with an account, so there is none to cancel.
  EXPECT_EQ(DisconnectNetShareEx(share, user), -1);
  EXPECT_EQ(share, ExtractFileDrive(dir.path()));
  EXPECT_EQ(user, "");
  EXPECT_EQ(GetConnectedShare(), "");
  EXPECT_TRUE(Exists(dir.path()));
}

TEST(WinNetTest, AMissingShareIsNotConnected) {
  TempDir dir;
  TUserAccount account;
  SetUserAccount("backup", "secret", account);
  EXPECT_EQ(account.Username, "backup");
  EXPECT_EQ(account.Password, "secret");

  ASSERT_EQ(ConnectNetworkPath(dir.path(), "", TUserAccount(), true, false), 0u);
  // Logging on with an account is not available here.
  EXPECT_EQ(ConnectNetworkPath(dir / "missing", "", account, true, true), ERROR_NOT_SUPPORTED);
  EXPECT_EQ(GetConnectedShare(), "");  // a failed attempt forgets the previous share
  EXPECT_NE(ConnectNetworkPath(dir / "missing", "", TUserAccount(), true, false), 0u);
}

TEST(WinNetTest, AShareThatCannotBeWrittenFailsTheWriteTest) {
  TempDir dir;
  ReadOnlyFolder readOnly(dir);
  if (readOnly.path().empty()) GTEST_SKIP() << "could not mount a read-only tmpfs";
  if (!zvtest::IsRoot()) GTEST_SKIP() << "the share of a folder is its mount point: needs a mount";
  EXPECT_EQ(ConnectNetworkPath(readOnly.path(), "", TUserAccount(), false, false),
            ERROR_ACCESS_DENIED);
  EXPECT_EQ(ConnectNetworkPath(readOnly.path(), "", TUserAccount(), true, false), 0u);
}

TEST(WinNetTest, AvailabilityAndReconnection) {
  TempDir dir;
  EXPECT_TRUE(IsPathAvailable(dir.path()));
  EXPECT_TRUE(IsPathAvailable("relative"));
  EXPECT_FALSE(IsPathAvailable(":ZvNoSuchLabel:/x"));
  EXPECT_TRUE(IsDiskReady(dir / "not/yet/there"));
  EXPECT_FALSE(IsDiskReady(":ZvNoSuchLabel:/x"));

  EXPECT_EQ(ReconnectNetworkPathEx(dir.path()), 0u);
  // A folder still to be made answers through its mount point.
  EXPECT_EQ(ReconnectNetworkPathEx(dir / "later"), 0u);
  EXPECT_EQ(ReconnectNetworkPathEx("relative"), ERROR_INVALID_PARAMETER);
  EXPECT_TRUE(ReconnectNetworkPath(dir.path()));
}

}  // namespace
