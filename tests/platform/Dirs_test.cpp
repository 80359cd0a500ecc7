#include "platform/Dirs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/DirListing.h"
#include "platform/FileSystem.h"
#include "platform/SysErrors.h"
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

// A file looked at through its folder's handle reads as by its path, birth
// time included: selections by creation date rely on it, and the walk looks
// at files only through their folder.
TEST(DirsTest, StatAtSeesWhatStatByPathSees) {
  zvtest::TempDir Dir;
  zvtest::WriteFileBytes(Dir / "file", "12345");
  TDirHandle Folder;
  ASSERT_EQ(DirOpen(Dir.path(), false, Folder), 0u);
  TFsStat At, ByPath;
  ASSERT_EQ(DirStatAt(Folder, "file", false, At), 0u);
  ASSERT_EQ(FsStat(Dir / "file", false, ByPath), 0u);
  EXPECT_EQ(At.Size, 5);
  EXPECT_EQ(At.Mode, ByPath.Mode);
  EXPECT_EQ(At.Mtime.Sec, ByPath.Mtime.Sec);
  EXPECT_EQ(At.Mtime.Nsec, ByPath.Mtime.Nsec);
  EXPECT_EQ(At.HasBtime, ByPath.HasBtime);
  EXPECT_EQ(At.Btime.Sec, ByPath.Btime.Sec);
  EXPECT_EQ(At.Btime.Nsec, ByPath.Btime.Nsec);
  // A name the folder does not hold is a missing file, not a missing path.
  EXPECT_EQ(DirStatAt(Folder, "none", false, At), static_cast<uint32_t>(ERROR_FILE_NOT_FOUND));
}

// One handle listed again lists the folder from the top, with what came
// since: a walk lists a folder it holds open again after writing into it.
TEST(DirsTest, ListingAHandleAgainStartsAtTheTop) {
  zvtest::TempDir Dir;
  zvtest::WriteFileBytes(Dir / "a", "1");
  TDirHandle Folder;
  ASSERT_EQ(DirOpen(Dir.path(), false, Folder), 0u);
  std::vector<TDirEntry> First, Second;
  ASSERT_EQ(DirReadEntries(Folder, First), 0u);
  zvtest::WriteFileBytes(Dir / "b", "2");
  ASSERT_EQ(DirReadEntries(Folder, Second), 0u);
  ASSERT_EQ(First.size(), 1u);
  EXPECT_EQ(First[0].Name, "a");
  std::vector<std::string> Names;
  for (const TDirEntry& Entry : Second) Names.push_back(Entry.Name);
  std::sort(Names.begin(), Names.end());
  EXPECT_EQ(Names, (std::vector<std::string>{"a", "b"}));
}

// Whether a folder is empty is told from its first entry, whatever it is,
// also on a handle listed before; a folder that cannot be listed holds
// nothing anyone can show.
TEST(DirsTest, AFolderHoldsAnEntryOnlyWhereItListsOne) {
  zvtest::TempDir Dir;
  ASSERT_EQ(FsMkdir(Dir / "empty", 0755), 0u);
  ASSERT_EQ(FsMkdir(Dir / "folder", 0755), 0u);
  ASSERT_EQ(FsMkdir(Dir / "folder/sub", 0755), 0u);
  ASSERT_EQ(FsMkdir(Dir / "file", 0755), 0u);
  zvtest::WriteFileBytes(Dir / "file/.hidden", "1");
  ASSERT_EQ(FsMkdir(Dir / "link", 0755), 0u);
  ASSERT_EQ(DirCreateSymlink("nowhere", Dir / "link/dangling"), 0u);
  struct {
    const char* Folder;
    uint32_t Error;
    bool Has;
  } const Cases[] = {
      {"empty", 0, false},   {"folder", 0, true},
      {"file", 0, true},     {"link", 0, true},
      {"missing", ERROR_FILE_NOT_FOUND, false},
  };
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Folder);
    bool Has = !Case.Has;
    EXPECT_EQ(DirHasEntry(Dir / Case.Folder, Has), Case.Error);
    EXPECT_EQ(Has, Case.Has);
  }
  TDirHandle Folder;
  ASSERT_EQ(DirOpen(Dir / "file", false, Folder), 0u);
  std::vector<TDirEntry> Entries;
  ASSERT_EQ(DirReadEntries(Folder, Entries), 0u);
  bool Has = false;
  EXPECT_EQ(DirHasEntry(Folder, Has), 0u);
  EXPECT_TRUE(Has);
}

// The folder of the files one after the other is opened once; another
// folder gets its own, and a path whose folder cannot be opened (or that
// has none) gets none, so the caller goes by the path and meets its error.
TEST(DirsTest, ARecentFolderIsOpenedOncePerRunOfItsFiles) {
  zvtest::TempDir Dir;
  ASSERT_EQ(FsMkdir(Dir / "a", 0755), 0u);
  ASSERT_EQ(FsMkdir(Dir / "b", 0755), 0u);
  TRecentFolder Recent;
  const auto A = Recent.Of(Dir / "a/one");
  ASSERT_NE(A, nullptr);
  EXPECT_EQ(Recent.Of(Dir / "a/two"), A);
  const auto B = Recent.Of(Dir / "b/one");
  ASSERT_NE(B, nullptr);
  EXPECT_NE(B, A);
  TFsStat Open, ByPath;
  ASSERT_EQ(FsStatFd(B->Get(), Open), 0u);
  ASSERT_EQ(FsStat(Dir / "b", true, ByPath), 0u);
  EXPECT_EQ(Open.Ino, ByPath.Ino);
  EXPECT_TRUE(A->IsOpen());  // kept by whoever still holds it
  EXPECT_EQ(Recent.Of(Dir / "missing/one"), nullptr);
  EXPECT_EQ(Recent.Of(Dir / "missing/two"), nullptr);
  EXPECT_EQ(Recent.Of("one"), nullptr);
  EXPECT_EQ(Recent.Of("/one"), nullptr);
  EXPECT_NE(Recent.Of(Dir / "a/three"), nullptr);
}

}  // namespace
