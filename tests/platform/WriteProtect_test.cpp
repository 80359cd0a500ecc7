// Whether a folder still takes writes, as a run asks after a failed write.
#include "platform/WriteProtect.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>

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
      {"another failure of the write", Dir / "open", EIO, 0},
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

}  // namespace
