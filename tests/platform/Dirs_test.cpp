#include "platform/Dirs.h"

#include <gtest/gtest.h>

#include "platform/FileSystem.h"
#include "support/TestSupport.h"

namespace {

// A folder looked at through its parent's handle and by its path is the
// same folder: callers match identities from both calls.
TEST(DirsTest, StatAtAndStatByPathGiveTheSameIdentity) {
  zvtest::TempDir Dir;
  ASSERT_EQ(FsMkdir(Dir / "sub", 0755), 0u);
  TDirHandle Parent;
  ASSERT_EQ(DirOpen(Dir.path(), false, Parent), 0u);
  TFsStat At, ByPath;
  ASSERT_EQ(DirStatAt(Parent, "sub", false, At), 0u);
  ASSERT_EQ(FsStat(Dir / "sub", false, ByPath), 0u);
  EXPECT_EQ(At.Dev, ByPath.Dev);
  EXPECT_EQ(At.Ino, ByPath.Ino);
}

}  // namespace
