#include "platform/MountRecord.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "support/ScopedTmpfs.h"
#include "support/TestSupport.h"

namespace {

namespace fs = std::filesystem;

class MountRecordTest : public ::testing::Test {
protected:
  zvtest::TempDir Dir;
  zvtest::ScopedEnv State{"XDG_STATE_HOME", Dir / "state"};
};

TEST_F(MountRecordTest, ADiskThatWasMountedInsideIsKnownByItsEmptyFolder) {
  const std::string Root = fs::canonical(Dir.path()).string() + "/src";
  const std::string Blank = Root + "/a disk";
  const std::string Deep = Root + "/x/deep";
  auto First = std::make_unique<zvtest::ScopedTmpfs>(Blank, "1m");
  if (!First->Mounted()) GTEST_SKIP() << "cannot mount a tmpfs here";
  auto Second = std::make_unique<zvtest::ScopedTmpfs>(Deep, "1m");
  ASSERT_TRUE(Second->Mounted());

  // Nothing recorded yet: nothing is missing, and no record is written for
  // a folder without mounts below it.
  EXPECT_TRUE(UnmountedRecordedFolders(Root).empty());
  ASSERT_EQ(RecordMountPointsBelow(Root + "/x/deep"), 0u);
  EXPECT_FALSE(fs::exists(MountRecordFile()));
  ASSERT_EQ(RecordMountPointsBelow(Root), 0u);
  EXPECT_EQ(zvtest::ReadFileBytes(MountRecordFile()),
            Root + "/a\\040disk\n" + Deep + "\n");
  EXPECT_TRUE(UnmountedRecordedFolders(Root).empty());

  // Unmounted, the folders are there and empty.
  First.reset();
  Second.reset();
  EXPECT_EQ(UnmountedRecordedFolders(Root), (std::vector<std::string>{Blank, Deep}));
  EXPECT_EQ(UnmountedRecordedFolders(Root + "/x"), (std::vector<std::string>{Deep}));
  // A link to the source is judged where it leads.
  fs::create_directory_symlink(Root, Dir / "link");
  EXPECT_EQ(UnmountedRecordedFolders(Dir / "link"), (std::vector<std::string>{Blank, Deep}));
  // A folder that is gone, or one that holds something, is a folder.
  fs::remove(Deep);
  zvtest::WriteFileBytes(Blank + "/f", "x");
  EXPECT_TRUE(UnmountedRecordedFolders(Root).empty());
  // A later record keeps what was recorded before.
  zvtest::ScopedTmpfs Third(Root + "/y", "1m");
  ASSERT_TRUE(Third.Mounted());
  ASSERT_EQ(RecordMountPointsBelow(Root), 0u);
  EXPECT_EQ(zvtest::ReadFileBytes(MountRecordFile()),
            Root + "/a\\040disk\n" + Deep + "\n" + Root + "/y\n");
}

}  // namespace
