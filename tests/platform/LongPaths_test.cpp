#include "platform/LongPaths.h"

#include <fcntl.h>
#include <limits.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/Dirs.h"
#include "platform/FileSystem.h"
#include "platform/SysErrors.h"
#include "support/TestSupport.h"

namespace {

// The file calls take paths of any length: each folder of a chain longer
// than PATH_MAX is made, listed, looked at, written, renamed and removed.
TEST(LongPathsTest, FileCallsReachBeyondPathMax) {
  zvtest::TempDir Dir;
  std::string Path = Dir.path();
  std::vector<std::string> Folders;
  while (Path.size() < PATH_MAX + 600) {
    Path += "/" + std::string(230, static_cast<char>('a' + Folders.size() % 26));
    ASSERT_EQ(FsMkdir(Path, 0755), 0u) << Path.size();
    Folders.push_back(Path);
  }
  ASSERT_EQ(FsMkdir(Path, 0755), 0u);  // an existing folder is no error

  const std::string File = Path + "/file.txt";
  TFsFd Fd;
  ASSERT_EQ(FsOpen(File, O_WRONLY | O_CREAT | O_EXCL, 0644, Fd), 0u);
  int64_t Written = 0;
  ASSERT_EQ(FsWriteAll(Fd.Get(), "deep", 4, Written), 0u);
  Fd.Close();

  TFsStat St;
  ASSERT_EQ(FsStat(File, false, St), 0u);
  EXPECT_EQ(St.Size, 4);
  const TFsTime Time{1600000000, 0};
  EXPECT_EQ(FsSetTimes(File, &Time, &Time, false), 0u);
  EXPECT_EQ(FsChmod(File, 0600, false), 0u);
  ASSERT_EQ(FsStat(File, true, St), 0u);
  EXPECT_EQ(St.Mtime.Sec, 1600000000);
  EXPECT_EQ(St.Mode & 0777, 0600u);
  const uint32_t XattrErr = FsSetXattr(File, "user.zvtest", "v", false);
  EXPECT_TRUE(XattrErr == 0 || XattrErr == FsNotSupportedError()) << XattrErr;
  if (XattrErr == 0) {
    std::string Value;
    EXPECT_EQ(FsGetXattr(File, "user.zvtest", false, Value), 0u);
    EXPECT_EQ(Value, "v");
  }

  std::vector<TDirEntry> Entries;
  ASSERT_EQ(DirReadEntries(Path, Entries), 0u);
  ASSERT_EQ(Entries.size(), 1u);
  EXPECT_EQ(Entries[0].Name, "file.txt");

  ASSERT_EQ(FsRename(File, Folders.front() + "/moved.txt"), 0u);
  ASSERT_EQ(FsRename(Folders.front() + "/moved.txt", File), 0u);
  EXPECT_EQ(DirRenameNoReplace(File, Path + "/other.txt"), 0u);
  EXPECT_EQ(FsUnlink(Path + "/other.txt"), 0u);
  EXPECT_EQ(FsStat(Path + "/other.txt", false, St), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(FsStat(Path + "/missing/x", false, St), ERROR_PATH_NOT_FOUND);
  for (auto It = Folders.rbegin(); It != Folders.rend(); ++It) EXPECT_EQ(DirRemove(*It), 0u);
}

}  // namespace
