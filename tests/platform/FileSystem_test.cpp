/*
 * Checks the file system wrappers against real files in a temporary folder, and the path helpers
 * against plain text. The wrappers return an error number, with 0 for success, and hand their
 * results back through reference parameters. Several cases therefore compare exact codes, because
 * callers branch on them.
 */
#include "platform/FileSystem.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "platform/SysErrors.h"
#include "support/TestSupport.h"

using zvtest::TempDir;
using zvtest::WriteFileBytes;

namespace {

// Callers tell a missing file (2) from a missing folder (3), as they would
// on the system whose error numbers the suite keeps.
TEST(FsWrappers, MissingFileAndMissingFolderDiffer) {
  TempDir dir;
  WriteFileBytes(dir / "file", "x");
  struct Case {
    std::string path;
    uint32_t code;
  } cases[] = {
      {dir / "missing", ERROR_FILE_NOT_FOUND},
      {dir / "missing/x", ERROR_PATH_NOT_FOUND},
      {dir / "file/x", ERROR_PATH_NOT_FOUND},  // a file where a folder should be
      {"", ERROR_PATH_NOT_FOUND},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    // All four wrappers have to agree on the code for a path, whichever system call stands behind
    // them.
    TFsStat st;
    EXPECT_EQ(FsStat(c.path, false, st), c.code);
    TFsFd fd;
    EXPECT_EQ(FsOpen(c.path, O_RDONLY, 0, fd), c.code);
    TFsTime t;
    EXPECT_EQ(FsSetTimes(c.path, &t, &t, true), c.code);
    std::vector<std::string> names;
    EXPECT_EQ(FsListXattrs(c.path, true, names), c.code);
  }
}

TEST(FsWrappers, TempFilesAreNewAndUniqueEvenForLongNames) {
  TempDir dir;
  // With the dot in front the wanted name is already 256 characters, so the wrapper has to shorten
  // it and still keep the names apart.
  const std::string longName(255, 'n');  // the longest name a folder takes
  std::set<std::string> seen;
  for (int i = 0; i < 20; ++i) {
    TFsFd fd;
    std::string path;
    ASSERT_EQ(FsCreateTemp(dir.path(), "." + longName, 0600, fd, path), 0u);
    // insert reports false for a path seen before, which would mean a name was handed out twice.
    EXPECT_TRUE(seen.insert(path).second) << path;
    // rfind from position 0 can match only at the start, so this checks the prefix.
    EXPECT_EQ(path.rfind(dir.path() + "/.", 0), 0u);
  }
  TFsFd fd;
  std::string path;
  EXPECT_EQ(FsCreateTemp(dir / "missing", "x", 0600, fd, path), ERROR_PATH_NOT_FOUND);
}

// The paths need not exist. A bare name has "." as its parent, and the root is its own parent.
TEST(FsWrappers, ParentDirComesFromTheText) {
  struct Case {
    std::string path, parent;
  } const cases[] = {
      {"/home/u/file", "/home/u"},
      {"/home/u/dir/", "/home/u"},  // a trailing "/" names the folder itself
      {"/file", "/"},
      {"/", "/"},
      {"file", "."},
      {"rel/file", "rel"},
  };
  for (const Case& c : cases) EXPECT_EQ(FsParentDir(c.path), c.parent) << c.path;
}

// Repeated, leading and trailing slashes yield no empty names, so "//a//b/" gives the same parts
// as "/a/b".
TEST(FsWrappers, PathComponentsAreTheNamesBetweenTheSlashes) {
  struct Case {
    std::string path;
    std::vector<std::string> parts;
  } const cases[] = {
      {"", {}},
      {"/", {}},
      {"//", {}},
      {"a", {"a"}},
      {"/a/b", {"a", "b"}},
      {"//a//b/", {"a", "b"}},
      {"a/b/", {"a", "b"}},
      {"a/./b", {"a", ".", "b"}},  // the text alone: nothing is resolved
      {"/a/../b", {"a", "..", "b"}},
  };
  for (const Case& c : cases) EXPECT_EQ(PathComponents(c.path), c.parts) << c.path;
}

TEST(FsWrappers, RemovingAnAbsentAclIsNoError) {
  TempDir dir;
  WriteFileBytes(dir / "f", "x");
  std::string acl;
  // A new file carries no stored access list, which is reported as an error of its own and not as
  // an empty list.
  EXPECT_EQ(FsGetAcl(dir / "f", false, acl), FsNoXattrError());
  // An empty text asks for removal, and finding nothing to remove counts as success.
  EXPECT_EQ(FsSetAcl(dir / "f", false, ""), 0u);
}

TEST(FsWrappers, StatReportsTimesAndIdentity) {
  TempDir dir;
  WriteFileBytes(dir / "f", "12345");
  // The relative target is looked up from the link's own folder, so it reaches the file beside it.
  ASSERT_EQ(symlink("f", (dir / "l").c_str()), 0);
  TFsStat file, link, followed;
  ASSERT_EQ(FsStat(dir / "f", false, file), 0u);
  // With false the link itself is described; with true, below, the file it leads to.
  ASSERT_EQ(FsStat(dir / "l", false, link), 0u);
  ASSERT_EQ(FsStat(dir / "l", true, followed), 0u);
  EXPECT_EQ(file.Size, 5);
  EXPECT_TRUE(S_ISLNK(link.Mode));
  EXPECT_EQ(followed.Ino, file.Ino);
  // The fraction of a second is compared as well, so a setter that kept whole seconds only would
  // fail.
  const TFsTime t{1500000000, 123456700};
  ASSERT_EQ(FsSetTimes(dir / "f", &t, &t, true), 0u);
  ASSERT_EQ(FsStat(dir / "f", false, file), 0u);
  EXPECT_EQ(file.Mtime.Sec, t.Sec);
  EXPECT_EQ(file.Mtime.Nsec, t.Nsec);
}

}  // namespace
