// Whether a folder still takes writes, as a run asks after a failed write.
#include "platform/WriteProtect.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>

#include "platform/FileSystem.h"
#include "support/ScopedTmpfs.h"
#include "support/TestSupport.h"

namespace {

TEST(FolderWriteBlock, TellsWhyAFolderTakesNoWrites) {
  zvtest::TempDir Dir;
  std::filesystem::create_directories(Dir / "open");
  struct TCase {
    const char* Name;
    std::string Folder;
    int Failure;
    int Block;
  } const Cases[] = {
      {"a folder that takes writes", Dir / "open", 0, 0},
      {"the failed write said read-only", Dir / "open", EROFS, EROFS},
      {"the medium failed the write", Dir / "open", EIO, EIO},
      {"another failure of the write", Dir / "open", EFBIG, 0},
      {"a folder gone (its disk unmounted)", Dir / "gone", 0, ENOENT},
      {"a folder whose parent is gone", Dir / "missing/x", 0, ENOENT},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    EXPECT_EQ(FolderWriteBlock(Case.Folder, Case.Failure), Case.Block);
  }
}

TEST(FolderWriteBlock, AFileSystemMountedReadOnlyOrWithoutRoomForAFile) {
  if (!zvtest::IsRoot()) GTEST_SKIP() << "mounting needs root";
  zvtest::TempDir Dir;
  {
    zvtest::ScopedTmpfs Disk(Dir / "ro", "64k");
    if (!Disk.Mounted()) GTEST_SKIP() << "no tmpfs here";
    ASSERT_EQ(zvtest::Run("mount -o remount,ro " + zvtest::ShellQuote(Dir / "ro")).exitCode, 0);
    EXPECT_EQ(FolderWriteBlock(Dir / "ro"), EROFS);
  }
  {
    // A tmpfs of two inodes: its root and one file.
    std::filesystem::create_directories(Dir / "full");
    ASSERT_EQ(zvtest::Run("mount -t tmpfs -o size=64k,nr_inodes=2 tmpfs " +
                          zvtest::ShellQuote(Dir / "full")).exitCode, 0);
    zvtest::WriteFileBytes(Dir / "full/only", "x");
    EXPECT_EQ(FolderWriteBlock(Dir / "full"), ENOSPC);
    zvtest::Run("umount " + zvtest::ShellQuote(Dir / "full"));
  }
}

// A target that was never there is no stop of the run (its files tell why
// they failed); one that was there and is gone is.
TEST(TWriteRoot, OnlyARootThatWasThereIsGone) {
  zvtest::TempDir Dir;
  TWriteRoot Root;
  Root.Start(Dir / "never");
  EXPECT_EQ(Root.Block(Dir / "never"), 0);
  std::filesystem::create_directories(Dir / "never");
  Root.Made(Dir / "never");
  EXPECT_EQ(Root.Block(Dir / "never"), 0);
  std::filesystem::remove(Dir / "never");
  EXPECT_EQ(Root.Block(Dir / "never"), ENOENT);
}

// The folder a disk leaves behind when it is unmounted takes writes, into
// the disk below it: a run that knew the location's device stops there.
TEST(RunWriteBlock, AMountPointWhoseDiskWasUnmountedIsGone) {
  if (!zvtest::IsRoot()) GTEST_SKIP() << "mounting needs root";
  zvtest::TempDir Dir;
  const std::string Mount = Dir / "disk";
  uint64_t Dev = 0;
  {
    zvtest::ScopedTmpfs Disk(Mount, "64k");
    if (!Disk.Mounted()) GTEST_SKIP() << "no tmpfs here";
    TFsStat St;
    ASSERT_EQ(FsStat(Mount, true, St), 0u);
    Dev = St.Dev;
    EXPECT_EQ(RunWriteBlock(Mount, Dev, Mount), 0);
  }
  EXPECT_EQ(RunWriteBlock(Mount, Dev, Mount), ENOENT);
  EXPECT_EQ(RunWriteBlock(Mount, 0, Mount), 0);
}

}  // namespace
