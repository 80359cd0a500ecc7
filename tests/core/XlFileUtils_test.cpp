/*
 * Runs the file helpers on real files and folders, with a temporary folder for each test that
 * touches the disk. Most helpers answer with a system error code, 0 for success, so the tests
 * compare codes and then look at the disk to see what is left. The drive-root test also installs a
 * program-wide list of mount points, which has to be taken out again before other tests run.
 */
#include "core/XlFileUtils.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "core/PathUtils.h"
#include "platform/SysErrors.h"
#include "support/TestSupport.h"

namespace {

namespace fs = std::filesystem;

// lstat does not follow a link, so a link whose target is missing still counts as existing; with
// stat the check after deleting the dangling link would prove nothing.
bool Exists(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0;
}

TEST(XlFileUtilsTest, PathsPassUnchangedAtAnyLength) {
  const std::string cases[] = {
      "",
      "/home/u/file",
      "/" + std::string(300, 'a'),
      "relative/" + std::string(400, 'b'),
      "/a/./b/../c//d",
  };
  for (const auto& path : cases) EXPECT_EQ(AddLongPathPrefix(path), path);
}

TEST(XlFileUtilsTest, DeletingFiles) {
  zvtest::TempDir tmp;
  // Missing: the presence check and the deletion give the same code.
  EXPECT_EQ(LongDeleteFile(tmp / "missing", true), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(LongDeleteFile(tmp / "missing", false), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(LongDeleteFileIfExists(tmp / "missing", true), 0u);
  EXPECT_FALSE(LongTryDeleteFile(tmp / "missing", false));

  zvtest::WriteFileBytes(tmp / "ro", "x");
  ASSERT_EQ(chmod((tmp / "ro").c_str(), 0444), 0);
  EXPECT_EQ(LongDeleteFile(tmp / "ro", true), 0u);
  EXPECT_FALSE(Exists(tmp / "ro"));

  // A dangling link goes too, so nothing written under the name later can
  // land where it pointed.
  ASSERT_EQ(symlink((tmp / "elsewhere").c_str(), (tmp / "dangling").c_str()), 0);
  EXPECT_EQ(LongDeleteFileIfExists(tmp / "dangling", true), 0u);
  EXPECT_FALSE(Exists(tmp / "dangling"));

  // A folder is not a file to delete.
  fs::create_directory(tmp / "dir");
  // The two calls differ on a folder: the first finds no file and reports success, the second
  // returns an error. Neither may remove it.
  EXPECT_EQ(LongDeleteFileIfExists(tmp / "dir", false), 0u);
  EXPECT_NE(LongDeleteFile(tmp / "dir", false), 0u);
  EXPECT_TRUE(fs::is_directory(tmp / "dir"));
}

TEST(XlFileUtilsTest, DeletingFolders) {
  zvtest::TempDir tmp;
  EXPECT_EQ(LongDeleteDirectory(tmp / "missing", true), ERROR_FILE_NOT_FOUND);
  fs::create_directories(tmp / "full/sub");
  EXPECT_EQ(LongDeleteDirectory(tmp / "full", true), ERROR_DIR_NOT_EMPTY);
  fs::create_directory(tmp / "empty");
  // Taking away write permission on the folder itself must not stop its removal.
  ASSERT_EQ(chmod((tmp / "empty").c_str(), 0555), 0);
  EXPECT_EQ(LongDeleteDirectory(tmp / "empty", true), 0u);
  EXPECT_FALSE(Exists(tmp / "empty"));
}

TEST(XlFileUtilsTest, MovingNeverReplacesAFile) {
  zvtest::TempDir tmp;
  zvtest::WriteFileBytes(tmp / "a", "first");
  zvtest::WriteFileBytes(tmp / "b", "second");
  EXPECT_EQ(LongMoveFile(tmp / "a", tmp / "b"), ERROR_ALREADY_EXISTS);
  EXPECT_EQ(zvtest::ReadFileBytes(tmp / "a"), "first");
  EXPECT_EQ(zvtest::ReadFileBytes(tmp / "b"), "second");
  EXPECT_EQ(LongMoveFile(tmp / "missing", tmp / "c"), ERROR_FILE_NOT_FOUND);

  EXPECT_EQ(LongMoveFileSetAttr(tmp / "a", tmp / "c", faReadOnly | faDirectory), 0);
  EXPECT_FALSE(Exists(tmp / "a"));
  EXPECT_EQ(zvtest::ReadFileBytes(tmp / "c"), "first");
  EXPECT_TRUE(LongFileGetAttr(tmp / "c", false) & faReadOnly);
  // The refusal comes back as the plain error code in a signed 64-bit result, hence the cast.
  EXPECT_EQ(LongMoveFileSetAttr(tmp / "c", tmp / "b", 0), static_cast<int64_t>(ERROR_ALREADY_EXISTS));
}

TEST(XlFileUtilsTest, DriveRootsKeepTheirTimes) {
  zvtest::TempDir tmp;
  const std::string mountPoint = tmp / "mnt";
  const std::string folder = tmp / "mnt/folder";
  fs::create_directories(folder);
  // The provider keeps its own copy of the path, so it does not depend on the local variable.
  SetDriveRootsProvider([mountPoint] { return std::vector<std::string>{"/", mountPoint}; });

  TFileTimestamps ts;
  ts.Valid = true;
  ts.LastWriteTime = UnixToFileTime(1000000000);
  ts.LastAccessTime = ts.LastWriteTime;
  ts.CreationTime = ts.LastWriteTime;
  const FILETIME before = LongGetFileWriteTime(mountPoint);
  // A root is recognised with a trailing slash too, and skipping it counts as success; only the
  // unchanged time below shows that nothing was set.
  EXPECT_EQ(LongSetDirTimestamps(mountPoint + "/", ts, false, true), 0u);
  EXPECT_EQ(LongSetDirTimestamps("/", ts, false, true), 0u);
  EXPECT_EQ(LongGetFileWriteTime(mountPoint), before);
  EXPECT_EQ(LongSetDirTimestamps(folder, ts, false, true), 0u);
  EXPECT_EQ(LongGetFileWriteTime(folder), ts.LastWriteTime);
  // A failed EXPECT lets the test go on, so this reset is still reached.
  SetDriveRootsProvider(nullptr);
}

TEST(XlFileUtilsTest, FileAgeFallsBackToTheDefault) {
  zvtest::TempDir tmp;
  EXPECT_EQ(LongFileAgeDef(tmp / "missing", 42.5), 42.5);
  zvtest::WriteFileBytes(tmp / "f", "x");
  FILETIME local = 0;
  // The setter takes local time while the getter returns UTC, so the same instant must come back
  // in any time zone.
  ASSERT_TRUE(FileTimeToLocalFileTime(UnixToFileTime(1500000000), local));
  EXPECT_EQ(LongSetFileLocalTime(tmp / "f", local, false), 0u);
  EXPECT_EQ(LongGetFileWriteTime(tmp / "f"), UnixToFileTime(1500000000));
  // The age is a local date-time counted in days; 1e-6 of a day is about 0.09 seconds.
  EXPECT_NEAR(LongFileAgeDef(tmp / "f", 42.5), FileTimeToLocalDateTimeDef(UnixToFileTime(1500000000)),
              1e-6);
}

}  // namespace
