#include "platform/LongPaths.h"

#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <memory>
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

namespace {

bool IsFolder(const std::string& Path) {
  TFsStat St;
  return FsStat(Path, false, St) == 0 && S_ISDIR(St.Mode);
}

}  // namespace

// A held folder stands for its path: the folder renamed and a link put at
// its name, what is written below the path still lands in the folder held,
// until it is released. The deeper of two held folders counts, and a ".."
// below one is never climbed from its descriptor.
TEST(FsAnchor, PathsBelowAHeldFolderLeadIntoIt) {
  zvtest::TempDir Dir;
  ASSERT_EQ(FsMkdir(Dir / "dest", 0700), 0u);
  ASSERT_EQ(FsMkdir(Dir / "dest/sub", 0700), 0u);
  ASSERT_EQ(FsMkdir(Dir / "other", 0700), 0u);
  TFsFd Held;
  ASSERT_EQ(FsOpen(Dir / "dest", O_PATH | O_DIRECTORY | O_NOFOLLOW, 0, Held), 0u);
  TFsFd HeldSub;
  ASSERT_EQ(FsOpen(Dir / "dest/sub", O_PATH | O_DIRECTORY | O_NOFOLLOW, 0, HeldSub), 0u);
  auto Anchor = std::make_unique<TFsAnchor>(Dir / "dest/", std::move(Held));
  ASSERT_TRUE(Anchor->IsHeld());
  EXPECT_EQ(Anchor->Path(), Dir / "dest");
  ASSERT_EQ(rename((Dir / "dest").c_str(), (Dir / "moved").c_str()), 0);
  ASSERT_EQ(symlink("other", (Dir / "dest").c_str()), 0);

  EXPECT_TRUE(IsFolder(Dir / "dest"));
  TFsFd Fd;
  ASSERT_EQ(FsOpen(Dir / "dest/file", O_WRONLY | O_CREAT | O_EXCL, 0600, Fd), 0u);
  Fd.Close();
  ASSERT_EQ(FsMkdir(Dir / "dest//made", 0700), 0u);
  EXPECT_TRUE(IsFolder(Dir / "moved/made"));
  EXPECT_TRUE(zvtest::ReadFileBytes(Dir / "moved/file").empty());
  EXPECT_FALSE(IsFolder(Dir / "other/made"));
  TDirHandle Listed;
  ASSERT_EQ(DirOpen(Dir / "dest", false, Listed), 0u);
  std::vector<TDirEntry> Entries;
  ASSERT_EQ(DirReadEntries(Listed, Entries), 0u);
  EXPECT_EQ(Entries.size(), 3u);  // sub, file, made
  // A name beside the held folder that only begins like it is no path below it.
  EXPECT_NE(FsMkdir(Dir / "destination/x", 0700), 0u);
  // ".." is not climbed from the descriptor: the path goes as written.
  ASSERT_EQ(FsMkdir(Dir / "other/sub", 0700), 0u);
  zvtest::WriteFileBytes(Dir / "other/up", "");
  TFsStat St;
  EXPECT_EQ(FsStat(Dir / "dest/sub/../up", false, St), 0u);

  // The deeper held folder counts below it.
  {
    TFsAnchor Deeper(Dir / "dest/sub", std::move(HeldSub));
    ASSERT_EQ(rename((Dir / "moved/sub").c_str(), (Dir / "moved/sub2").c_str()), 0);
    ASSERT_EQ(FsOpen(Dir / "dest/sub/deep", O_WRONLY | O_CREAT | O_EXCL, 0600, Fd), 0u);
    Fd.Close();
    EXPECT_EQ(FsStat(Dir / "moved/sub2/deep", false, St), 0u);
  }
  Anchor.reset();
  EXPECT_EQ(FsStat(Dir / "dest", false, St), 0u);
  EXPECT_TRUE(S_ISLNK(St.Mode));
}

// Below a held folder, paths of any length still reach their entries.
TEST(FsAnchor, LongPathsBelowAHeldFolder) {
  zvtest::TempDir Dir;
  ASSERT_EQ(FsMkdir(Dir / "dest", 0700), 0u);
  TFsFd Held;
  ASSERT_EQ(FsOpen(Dir / "dest", O_PATH | O_DIRECTORY, 0, Held), 0u);
  TFsAnchor Anchor(Dir / "dest", std::move(Held));
  ASSERT_EQ(rename((Dir / "dest").c_str(), (Dir / "moved").c_str()), 0);
  std::string Path = Dir / "dest";
  std::string Real = Dir / "moved";
  while (Path.size() < PATH_MAX + 300) {
    const std::string Name = "/" + std::string(200, 'x');
    Path += Name;
    Real += Name;
    ASSERT_EQ(FsMkdir(Path, 0700), 0u);
  }
  TFsFd Fd;
  ASSERT_EQ(FsOpen(Path + "/f", O_WRONLY | O_CREAT | O_EXCL, 0600, Fd), 0u);
  Fd.Close();
  TFsPathAt At(Real + "/f");
  ASSERT_EQ(At.Error(), 0u);
  struct stat St {};
  EXPECT_EQ(fstatat(At.Dir(), At.Name(), &St, AT_SYMLINK_NOFOLLOW), 0);
}
