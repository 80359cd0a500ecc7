/*
 * Checks reading a file's name, size, attributes, mode and times into one record, and the summary
 * calls, which find no properties and refuse to write them. Each test builds its entries in a
 * TempDir; links are followed, so a link is described by its target and a dangling one counts as
 * missing.
 */
#include "engine/FileData.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "core/FileTimes.h"
#include "platform/FileSystem.h"
#include "support/TestSupport.h"

using zvtest::TempDir;
using zvtest::WriteFileBytes;

namespace {

TEST(FileDataTest, DescribesFilesFoldersAndLinkTargets) {
  TempDir dir;
  const std::string file = dir / "report.txt";
  WriteFileBytes(file, std::string(1234, 'x'));
  ASSERT_EQ(chmod(file.c_str(), 0444), 0);
  // Half a second is 500000000 nanoseconds here and 5000000 ticks of 100 nanoseconds in the
  // record, which the last check compares.
  TFsTime t{1577934245, 500000000};
  ASSERT_EQ(FsSetTimes(file, &t, &t, false), 0u);
  ASSERT_EQ(mkdir((dir / "folder").c_str(), 0750), 0);
  ASSERT_EQ(symlink("report.txt", (dir / "link").c_str()), 0);

  struct Case {
    std::string path;
    std::string name;
    int64_t size;
    uint32_t attrBits;  // that must be set
    uint32_t mode;
  };
  const Case cases[] = {
      {file, "report.txt", 1234, faReadOnly, S_IFREG | 0444},
      {dir / "folder", "folder", -1, faDirectory, S_IFDIR | 0750},
      // The workers read what a link points to.
      {dir / "link", "link", 1234, faReadOnly, S_IFREG | 0444},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    TFileData data;
    data.FullPath = "left over";
    ASSERT_TRUE(GetFileData(c.path, data));
    EXPECT_EQ(data.FileName, c.name);
    EXPECT_TRUE(data.FullPath.empty());
    // A folder's size depends on the file system, so -1 leaves it unchecked.
    if (c.size >= 0) {
      EXPECT_EQ(data.FileSize, c.size);
    }
    EXPECT_EQ(data.FileAttr & c.attrBits, c.attrBits);
    EXPECT_EQ(data.FileMode, c.mode);
    EXPECT_TRUE(data.TimeStamps.Valid);
  }
  TFileData data;
  ASSERT_TRUE(GetFileData(file, data));
  EXPECT_EQ(FileTimeToUnix(data.TimeStamps.LastWriteTime), 1577934245);
  EXPECT_EQ(data.TimeStamps.LastWriteTime % kFileTimeTicksPerSecond, 5000000u);
}

TEST(FileDataTest, MissingEntryGivesFalseAndAResetRecord) {
  TempDir dir;
  ASSERT_EQ(symlink("nowhere", (dir / "dangling").c_str()), 0);
  for (const std::string& path : {dir / "missing", dir / "dangling"}) {
    SCOPED_TRACE(path);
    TFileData data;
    // The fields are dirtied first, so the failed call has to put the defaults back itself.
    data.FileSize = 99;
    data.FileAttr = 0;
    data.TimeStamps.Valid = true;
    data.StreamData.BufferSize = 7;
    EXPECT_FALSE(GetFileData(path, data));
    EXPECT_EQ(data.FileSize, 0);
    EXPECT_EQ(data.FileAttr, faArchive);
    EXPECT_FALSE(data.TimeStamps.Valid);
    EXPECT_EQ(data.StreamData.BufferSize, 0u);
  }
}

TEST(FileDataTest, SummariesAreEmptyAndCannotBeWritten) {
  TempDir dir;
  const std::string file = dir / "doc";
  WriteFileBytes(file, "text");

  TFileSummary summary(1);
  EXPECT_EQ(ReadFileSummary(file, summary), 0u);
  EXPECT_TRUE(summary.empty());
  // 0x80070002 is the Windows result for a file not found, 0x80070032 the one for an unsupported
  // request.
  EXPECT_EQ(ReadFileSummary(dir / "missing", summary), 0x80070002u);

  // Nothing to write touches nothing, even where no file is.
  EXPECT_EQ(WriteFileSummary(dir / "missing", TFileSummary()), 0u);
  TFileSummary one(1);
  one[0].PropArray.push_back(TFileProperty{2, TPropVariant{31, {'a', 0}}});
  EXPECT_EQ(WriteFileSummary(file, one), 0x80070032u);

  // The source has no properties, so there is nothing to write and the copy succeeds though its
  // target does not exist; a missing source still fails.
  EXPECT_EQ(CopyFileSummary(file, dir / "copy"), 0u);
  EXPECT_EQ(CopyFileSummary(dir / "missing", file), 0x80070002u);
}

}  // namespace
