/*
 * Tests the folder and file functions on real entries made in temporary folders: link and folder
 * queries, searches, folder creation, junctions and deletion. The fixtures build trees with links
 * that dangle, lead outside or lead back to an ancestor, and the tests check both what a call
 * returns and what is left on disk. The central rule is that a link is treated as an entry of its
 * own: walks may count or remove it but must not reach through it. Cases that depend on refused
 * access behave differently for root, so they switch user or use a mount instead.
 */
#include "core/FileScan.h"

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <vector>

#include "core/PathUtils.h"
#include "platform/SysErrors.h"
#include "support/TestSupport.h"

namespace {

namespace fs = std::filesystem;

void MakeDir(const std::string& path, mode_t mode = 0755) {
  fs::create_directories(path);
  // Sets the mode explicitly because the process umask may cut the mode given at creation. A
  // failed ASSERT here leaves only this helper; the calling test goes on.
  ASSERT_EQ(chmod(path.c_str(), mode), 0) << path;
}

void MakeFile(const std::string& path, const std::string& text = "x", mode_t mode = 0644) {
  fs::create_directories(fs::path(path).parent_path());
  zvtest::WriteFileBytes(path, text);
  // The mode comes after the writing, since an ordinary user could not write to a file that is
  // already 0444.
  ASSERT_EQ(chmod(path.c_str(), mode), 0) << path;
}

void MakeLink(const std::string& target, const std::string& link) {
  // symlink does not check its target, which is how the dangling links are made.
  ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0) << link;
}

bool Exists(const std::string& path) {
  struct stat st {};
  // lstat looks at the link itself, so a dangling link still exists here.
  return lstat(path.c_str(), &st) == 0;
}

mode_t ModeOf(const std::string& path) {
  struct stat st {};
  // Follows links, unlike Exists. If stat fails, the zeroed structure gives mode 0.
  stat(path.c_str(), &st);
  return st.st_mode & 07777;
}

// A folder with one entry of every kind the scans tell apart, beside an
// outside folder the links point into.
class EntryKinds : public ::testing::Test {
protected:
  void SetUp() override {
    MakeDir(outside);
    MakeFile(outside + "/keep.txt");
    MakeDir(dir);
    MakeFile(dir + "/file");
    MakeDir(dir + "/folder");
    MakeLink(outside + "/keep.txt", dir + "/linkToFile");
    MakeLink(outside, dir + "/linkToDir");
    MakeLink(tmp / "nowhere", dir + "/dangling");
  }
  // The two paths below are built from this folder, so it must stay declared first.
  zvtest::TempDir tmp;
  std::string outside = tmp / "outside";
  std::string dir = tmp / "dir";
};

TEST_F(EntryKinds, LinkAndFolderTests) {
  // A link to a folder is a junction and counts as a folder even when not followed. A dangling
  // link is a symbolic link and counts as a file until it is followed, when there is nothing to
  // find.
  struct Case {
    std::string name;
    bool reparse;
    int kind;
    bool dirNoFollow, fileNoFollow, fileFollow, dirExistsNoFollow, dirExistsFollow;
  } const cases[] = {
      {"file", false, lkNone, false, true, true, false, false},
      {"folder", false, lkNone, true, false, false, true, true},
      {"linkToFile", true, lkSymbolicLink, false, true, true, false, false},
      {"linkToDir", true, lkJunction, true, false, false, true, true},
      {"dangling", true, lkSymbolicLink, false, true, false, false, false},
      {"missing", false, lkNone, false, false, false, false, false},
  };
  for (const auto& c : cases) {
    const std::string path = dir + "/" + c.name;
    EXPECT_EQ(IsReparsePoint(path), c.reparse) << c.name;
    EXPECT_EQ(GetLinkKind(path), c.kind) << c.name;
    EXPECT_EQ(DirExistsNoFollow(path), c.dirNoFollow) << c.name;
    EXPECT_EQ(FileExists(path, false), c.fileNoFollow) << c.name;
    EXPECT_EQ(FileExists(path, true), c.fileFollow) << c.name;
    EXPECT_EQ(DirectoryExists(path, false), c.dirExistsNoFollow) << c.name;
    EXPECT_EQ(DirectoryExists(path, true), c.dirExistsFollow) << c.name;
  }
  // A trailing delimiter must not turn the question into one about the target.
  EXPECT_EQ(GetLinkKind(dir + "/linkToDir/"), lkJunction);
}

TEST_F(EntryKinds, LinkInfo) {
  // Preset values show that a failed call resets both outputs.
  std::string target = "unchanged";
  int kind = 7;
  // As a bit pattern -1 has every flag set, the link flag included, so a plain bit test would
  // accept it; it must be refused as invalid attributes.
  EXPECT_FALSE(GetLinkInfo(dir + "/linkToDir", -1, target, kind));
  EXPECT_EQ(target, "");
  EXPECT_EQ(kind, lkNone);
  // The path is a link, but the attributes passed in lack the link flag, and they decide.
  EXPECT_FALSE(GetLinkInfo(dir + "/linkToDir", faDirectory, target, kind));

  // The reported target is fully resolved, and the temporary folder may itself lie behind a link,
  // so the expected path is resolved too.
  const std::string real = fs::canonical(outside).string();
  EXPECT_TRUE(GetLinkInfo(dir + "/linkToDir/", faDirectory | faReparsePoint, target, kind));
  EXPECT_EQ(kind, lkJunction);
  EXPECT_EQ(target, real);
  EXPECT_TRUE(GetLinkTarget(dir + "/linkToFile", FileGetAttr(dir + "/linkToFile", false), target));
  EXPECT_EQ(target, real + "/keep.txt");
  // A dangling link is still a link; only its target is unknown.
  EXPECT_TRUE(GetLinkInfo(dir + "/dangling", faReparsePoint, target, kind));
  EXPECT_EQ(kind, lkSymbolicLink);
  EXPECT_EQ(target, "");
}

TEST_F(EntryKinds, FolderContents) {
  uint32_t err = 99;
  // A missing folder counts as empty, so a true result does not prove that the folder exists.
  EXPECT_TRUE(IsDirectoryEmpty(tmp / "missing"));
  EXPECT_FALSE(IsDirectoryReadableEx(tmp / "missing", err));
  EXPECT_EQ(err, ERROR_PATH_NOT_FOUND);
  EXPECT_FALSE(IsDirectoryReadable(dir + "/file"));

  MakeDir(tmp / "empty");
  EXPECT_TRUE(IsDirectoryEmpty(tmp / "empty"));
  EXPECT_TRUE(IsDirectoryReadableEx(tmp / "empty", err));
  // Success must reset the code left by the failed call above.
  EXPECT_EQ(err, 0u);
  EXPECT_TRUE(HasNoSubDirectories(tmp / "empty"));

  MakeDir(tmp / "hiddenOnly");
  MakeFile(tmp / "hiddenOnly/.profile");
  EXPECT_FALSE(IsDirectoryEmpty(tmp / "hiddenOnly"));
  EXPECT_TRUE(HasNoSubDirectories(tmp / "hiddenOnly"));

  MakeDir(tmp / "linkOnly");
  MakeLink(outside, tmp / "linkOnly/l");
  EXPECT_FALSE(HasNoSubDirectories(tmp / "linkOnly"));  // a link to a folder is a folder entry
  EXPECT_TRUE(IsDirectoryReadable(dir + "/linkToDir"));
}

TEST(FileScanTest, UnlistableFolder) {
  zvtest::TempDir tmp;
  // Permission bits do not stop root, so the rest has meaning only for an ordinary user.
  if (!zvtest::RunAsNobody(tmp.path())) return;
  MakeDir(tmp / "closed");
  MakeFile(tmp / "closed/f");
  // Mode 0 forbids both listing the folder and looking up names in it. It is set last, because the
  // file inside could not be made afterwards.
  ASSERT_EQ(chmod((tmp / "closed").c_str(), 0), 0);
  uint32_t err = 0;
  EXPECT_FALSE(IsDirectoryReadableEx(tmp / "closed", err));
  EXPECT_EQ(err, ERROR_ACCESS_DENIED);
  // A folder that cannot be listed also counts as empty; callers who must know the difference need
  // IsDirectoryReadableEx.
  EXPECT_TRUE(IsDirectoryEmpty(tmp / "closed"));
  EXPECT_TRUE(DirectoryExists(tmp / "closed/f", true));  // the refused look cannot tell
  // Refused access is not proof of absence, so only the missing-entry errors may answer true.
  EXPECT_FALSE(PathNotFound(tmp / "closed/f"));
}

TEST_F(EntryKinds, SearchesFilterByAttributeAndMask) {
  MakeFile(dir + "/.hidden");
  // Joins the names in the order found, each followed by a space, so the comparisons below check
  // the order as well as the filter.
  auto names = [&](const std::string& pattern, uint32_t attr) {
    std::string all;
    TSearchRec rec;
    if (FindFirst(pattern, attr, rec) != 0) return all;
    do all += rec.Name + " ";
    while (FindNext(rec) == 0);
    FindClose(rec);
    return all;
  };
  // "*.*" also matches names without a dot, such as "file".
  EXPECT_EQ(names(dir + "/*.*", faFilesOnly), ".hidden dangling file linkToFile ");
  EXPECT_EQ(names(dir + "/*", faAnyFile), ".hidden dangling file folder linkToDir linkToFile ");
  // Attribute 0 leaves out hidden entries and folders, links to folders included, but keeps links
  // to files and dangling ones.
  EXPECT_EQ(names(dir + "/*", 0), "dangling file linkToFile ");
  EXPECT_EQ(names(dir + "/LINK*", faAnyFile), "linkToDir linkToFile ");

  TSearchRec rec;
  // A missing folder and a mask without a match give different codes.
  EXPECT_EQ(FindFirst(tmp / "missing/*", faAnyFile, rec), ERROR_PATH_NOT_FOUND);
  EXPECT_EQ(FindFirst(dir + "/*.none", faAnyFile, rec), ERROR_FILE_NOT_FOUND);
  ASSERT_EQ(FindFirst(dir + "/link*", faAnyFile, rec), 0u);
  EXPECT_TRUE(rec.Attr & faDirectory);
  // The first match is linkToDir, which carries the folder flag and the mount point tag together.
  EXPECT_EQ(rec.FindData.ReparseTag, IO_REPARSE_TAG_MOUNT_POINT);
  EXPECT_EQ(FindNext(rec), 0u);
  // 18 marks the end of a search that did find something.
  EXPECT_EQ(FindNext(rec), 18u);
  FindClose(rec);

  TWin32FindData data;
  EXPECT_TRUE(FindFileData(dir + "/file", data));
  EXPECT_EQ(data.FileName, "file");
  EXPECT_EQ(data.FileSize, 1);
  // Only files are reported; a folder, or a link to one, gives false just as a missing name does.
  EXPECT_FALSE(FindFileData(dir + "/folder", data));
  EXPECT_FALSE(FindFileData(dir + "/linkToDir", data));
  EXPECT_FALSE(FindFileData(dir + "/missing", data));

  // Each entry is looked at in its turn: one gone before it is left out.
  ASSERT_EQ(FindFirst(dir + "/*", 0, rec), 0u);
  EXPECT_EQ(rec.Name, "dangling");
  ASSERT_EQ(unlink((dir + "/file").c_str()), 0);
  EXPECT_EQ(FindNext(rec), 0u);
  EXPECT_EQ(rec.Name, "linkToFile");
  EXPECT_EQ(FindNext(rec), 18u);
  FindClose(rec);
}

// A search over a folder listed ahead answers as a search at the moment of
// the listing: the same entries and attributes, a look taken then stands
// for the entry, and an entry not looked at that is gone since is left out.
TEST_F(EntryKinds, ASearchOverAListingTakenAheadAnswersAsASearchThen) {
  MakeFile(dir + "/.hidden");
  MakeFile(dir + "/gone");
  // The search is started in the argument list, so rec already holds the first entry when the loop
  // begins. Attributes and size go into the text, so a wrong look shows up even when the names
  // agree.
  const auto all = [](TSearchRec& rec, uint32_t err) {
    std::string text;
    for (; err == 0; err = FindNext(rec))
      text += rec.Name + ":" + std::to_string(rec.Attr) + ":" + std::to_string(rec.Size) + " ";
    FindClose(rec);
    return text;
  };
  TSearchRec rec;
  const std::string before = all(rec, FindFirst(dir + "/*", faAnyFile, rec));

  TDirHandle folder;
  ASSERT_EQ(DirOpen(dir, true, folder), 0u);
  TFolderNames names;
  ASSERT_EQ(ListFolderNames(folder, names), 0u);
  // Both vectors run parallel to names: index i describes the same entry in all three.
  std::vector<TFsStat> stats(names.size());
  std::vector<char> looked(names.size(), 0);
  for (size_t i = 0; i < names.size(); ++i) {
    // "gone" was looked at before it went; "file" was not looked at.
    if (IsListedFolder(names[i]) || names[i].Name == "file") continue;
    // Marked only if the look succeeded; otherwise stats[i] holds nothing the search may use.
    looked[i] = DirStatAt(folder, std::string(names[i].Name), false, stats[i]) == 0;
  }
  ASSERT_EQ(unlink((dir + "/gone").c_str()), 0);
  // "gone" must still appear, with the attributes and size noted before it was deleted.
  EXPECT_EQ(all(rec, FindFirstListed(folder, dir + "/*", names, stats, looked, faAnyFile, rec)),
            before);

  looked.assign(names.size(), 0);  // nothing looked at: "gone" is gone
  const std::string now = all(rec, FindFirst(dir + "/*", faAnyFile, rec));
  EXPECT_EQ(all(rec, FindFirstListed(folder, dir + "/*", names, stats, looked, faAnyFile, rec)),
            now);
  EXPECT_EQ(now.find("gone"), std::string::npos);
  EXPECT_EQ(all(rec, FindFirstListed(folder, dir + "/link*", names, stats, looked, 0, rec)),
            all(rec, FindFirst(dir + "/link*", 0, rec)));
}

TEST(FileScanTest, PathNotFoundOnlyForMissingEntries) {
  zvtest::TempDir tmp;
  MakeFile(tmp / "f");
  MakeLink(tmp / "nowhere", tmp / "dangling");
  EXPECT_TRUE(PathNotFound(tmp / "missing"));
  EXPECT_TRUE(PathNotFound(tmp / "f/below"));  // a file where a folder should be
  EXPECT_FALSE(PathNotFound(tmp / "f"));
  // The link itself is there; only its target is missing.
  EXPECT_FALSE(PathNotFound(tmp / "dangling"));
  EXPECT_FALSE(PathNotFound(tmp.path()));
}

TEST(FileScanTest, ForceDirectories) {
  zvtest::TempDir tmp;
  EXPECT_TRUE(ForceDirectories(tmp / "a/b/c/"));
  EXPECT_TRUE(fs::is_directory(tmp / "a/b/c"));
  // A folder that already exists is a success, but a plain file of that name, tested below, is
  // not.
  EXPECT_TRUE(ForceDirectories(tmp / "a/b"));
  MakeFile(tmp / "file");
  EXPECT_FALSE(ForceDirectories(tmp / "file/sub"));
  EXPECT_FALSE(ForceDirectories(tmp / "file"));
  try {
    // An empty path raises an exception instead of returning false.
    ForceDirectories("");
    FAIL() << "an empty path must raise";
  } catch (const EExtFileStreamError& e) {
    EXPECT_EQ(e.ErrorCode, ERROR_PATH_NOT_FOUND);
  }
}

TEST(FileScanTest, CreateJunction) {
  zvtest::TempDir tmp;
  MakeDir(tmp / "target");
  MakeFile(tmp / "target/inside.txt");

  // A folder that holds something is never replaced.
  MakeDir(tmp / "full");
  MakeFile(tmp / "full/f");
  // The refusal must come before anything is removed, as the two checks below confirm.
  EXPECT_EQ(CreateJunction(tmp / "full", tmp / "target"), ERROR_DIR_NOT_EMPTY);
  EXPECT_TRUE(Exists(tmp / "full/f"));
  EXPECT_FALSE(IsReparsePoint(tmp / "full"));

  // A missing folder is made with its parents, then becomes the link.
  EXPECT_EQ(CreateJunction(tmp / "new/parent/link", tmp / "target"), 0u);
  EXPECT_EQ(GetLinkKind(tmp / "new/parent/link"), lkJunction);
  EXPECT_TRUE(Exists(tmp / "new/parent/link/inside.txt"));

  // An empty folder is replaced; a relative target is made absolute.
  MakeDir(tmp / "empty");
  // The current folder belongs to the whole process, so it is put back before later tests can
  // depend on it.
  const auto oldCwd = fs::current_path();
  fs::current_path(tmp.path());
  EXPECT_EQ(CreateJunction(tmp / "empty", "target"), 0u);
  // The folder is made before the target is checked, so this failure leaves an empty ordinary
  // folder behind.
  EXPECT_EQ(CreateJunction(tmp / "norel", "no-such-folder"), ERROR_PATH_NOT_FOUND);
  fs::current_path(oldCwd);
  // read_symlink returns the stored text, which shows that the absolute path was written, not just
  // "target".
  EXPECT_EQ(fs::read_symlink(tmp / "empty").string(), tmp / "target");
  EXPECT_TRUE(fs::is_directory(tmp / "norel"));
  EXPECT_FALSE(IsReparsePoint(tmp / "norel"));
  EXPECT_TRUE(IsDirectoryEmpty(tmp / "norel"));

  // The raw form is taken as it stands, existing or not.
  EXPECT_EQ(CreateJunction(tmp / "raw", "\\??\\" + (tmp / "later")), 0u);
  // The prefix is cut off and the rest is stored, although "later" does not exist.
  EXPECT_EQ(fs::read_symlink(tmp / "raw").string(), tmp / "later");

  // A junction needs a folder; a file as target is refused with the same code as a missing one.
  EXPECT_EQ(CreateJunction(tmp / "nontarget", tmp / "target/inside.txt"), ERROR_PATH_NOT_FOUND);
}

// root/ holds plain files, read-only entries, and links out of the tree and
// back up to itself; outside/ must survive every walk untouched.
class LinkedTree : public ::testing::Test {
protected:
  void SetUp() override {
    MakeDir(outside);
    MakeFile(outside + "/keep.buj");
    MakeDir(outside + "/sub");
    MakeFile(outside + "/sub/keep2.buj");

    MakeDir(root);
    MakeFile(root + "/a.buj");
    MakeFile(root + "/B.BUJ", "x", 0444);
    MakeFile(root + "/notes.txt");
    MakeFile(root + "/.hidden.buj");
    MakeDir(root + "/sub/deep");
    MakeFile(root + "/sub/c.buj");
    MakeFile(root + "/sub/deep/d.buj");
    MakeLink(outside, root + "/out");                  // link to a folder outside
    MakeLink(root, root + "/sub/loop");                // link to an ancestor
    MakeLink(outside + "/keep.buj", root + "/lf.buj");  // link to a file outside
    MakeLink(tmp / "nowhere", root + "/dangling");
    MakeFile(root + "/ro/r.buj", "x", 0444);
    // Comes after the file is made. For an ordinary user, r.buj cannot be removed until the walk
    // makes this folder writable again.
    ASSERT_EQ(chmod((root + "/ro").c_str(), 0555), 0);
  }

  void ExpectOutsideUntouched() {
    EXPECT_TRUE(Exists(outside + "/keep.buj"));
    EXPECT_TRUE(Exists(outside + "/sub/keep2.buj"));
    // Modes are checked as well as existence: a walk that clears read-only flags through a link
    // would change the target's mode and delete nothing.
    EXPECT_EQ(ModeOf(outside), 0755u);
    EXPECT_EQ(ModeOf(outside + "/keep.buj"), 0644u);
  }

  zvtest::TempDir tmp;
  std::string outside = tmp / "outside";
  std::string root = tmp / "root";
};

TEST_F(LinkedTree, CountingNeverEntersLinks) {
  // Extensions match in any case, with or without the dot; empty and "*" take every file. Links to
  // files and dangling links count, links to folders do not. With recursion the six files of the
  // root gain c.buj, d.buj and r.buj, making nine.
  struct Case {
    bool recursive;
    std::string ext;
    int expected;
  } const cases[] = {
      // a.buj B.BUJ .hidden.buj lf.buj
      {false, "buj", 4},
      {false, ".buj", 4},
      // + sub/c.buj sub/deep/d.buj ro/r.buj
      {true, "buj", 7},
      // + notes.txt dangling
      {false, "", 6},
      {false, "*", 6},
      {true, "", 9},
      {true, "txt", 1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CountDirectoryFiles(root, c.recursive, c.ext), c.expected)
        << c.recursive << " " << c.ext;
  }
  EXPECT_EQ(CountDirectoryFiles(tmp / "missing", true, ""), 0);
}

TEST_F(LinkedTree, DeletingTheContentsKeepsTheRootAndEverythingOutside) {
  TDeleteTreeCounts counts;
  EXPECT_TRUE(DeleteDirectoryTree(root, false, counts));
  EXPECT_TRUE(fs::is_directory(root));
  EXPECT_TRUE(IsDirectoryEmpty(root));
  ExpectOutsideUntouched();
  // files: a.buj B.BUJ notes.txt .hidden.buj lf.buj dangling sub/c.buj
  //        sub/deep/d.buj ro/r.buj
  EXPECT_EQ(counts.Files, 9);
  // folders: sub sub/deep ro, and the links out and sub/loop
  EXPECT_EQ(counts.Folders, 5);
  EXPECT_EQ(counts.Failures, 0);
}

TEST_F(LinkedTree, DeletingTheRootToo) {
  TDeleteTreeCounts counts;
  // The trailing slash must not change which folder is removed.
  EXPECT_TRUE(DeleteDirectoryTree(root + "/", true, counts));
  EXPECT_FALSE(Exists(root));
  ExpectOutsideUntouched();
  EXPECT_EQ(counts.Files, 9);
  // The five folders and folder links inside, plus the root itself.
  EXPECT_EQ(counts.Folders, 6);
  // A root that is already gone counts as success.
  EXPECT_TRUE(DeleteDirectoryTree(root, true));  // nothing left to do
}

TEST_F(LinkedTree, ARootThatIsALinkIsRemovedNotFollowed) {
  MakeLink(outside, tmp / "rootlink");
  TDeleteTreeCounts counts;
  // Keeping the root means that the link stays, and its target's contents must not be taken for
  // the link's own.
  EXPECT_TRUE(DeleteDirectoryTree(tmp / "rootlink", false, counts));
  EXPECT_TRUE(IsReparsePoint(tmp / "rootlink"));
  EXPECT_TRUE(DeleteDirectoryTree(tmp / "rootlink", true, counts));
  EXPECT_FALSE(Exists(tmp / "rootlink"));
  // The removed link counts as one folder; nothing behind it is counted.
  EXPECT_EQ(counts.Folders, 1);
  ExpectOutsideUntouched();
}

TEST_F(LinkedTree, DeletingByMaskTakesFilesAndLinksOnly) {
  // Matches the mask by name, yet must stay because it is a folder.
  MakeDir(root + "/folder.buj");
  EXPECT_EQ(DeleteFilesByMask(root, "*.BUJ"), 4);  // a.buj B.BUJ .hidden.buj lf.buj
  EXPECT_TRUE(fs::is_directory(root + "/folder.buj"));
  EXPECT_TRUE(Exists(root + "/notes.txt"));
  EXPECT_TRUE(Exists(root + "/sub/c.buj"));
  ExpectOutsideUntouched();
  EXPECT_EQ(DeleteFilesByMask(tmp / "missing", "*"), 0);
}

TEST(FileScanTest, DeleteOlderFiles) {
  zvtest::TempDir tmp;
  MakeFile(tmp / "old.log");
  MakeFile(tmp / "new.log");
  MakeFile(tmp / "old.txt");
  const auto twoDaysAgo = fs::file_time_type::clock::now() - std::chrono::hours(48);
  fs::last_write_time(tmp / "old.log", twoDaysAgo);
  fs::last_write_time(tmp / "old.txt", twoDaysAgo);
  TDateTime now = 0;
  // The limit passed below is a local date-time, so the current UTC file time is converted first.
  ASSERT_TRUE(FileTimeToLocalDateTime(CurrentFileTime(), now));
  // Date-times count days, so the limit lies 24 hours back: the 48-hour-old log goes and the new
  // one stays. old.txt is old enough, but the mask leaves it out.
  EXPECT_EQ(DeleteOlderFiles(tmp.path(), "*.log", now - 1.0), 1);
  EXPECT_FALSE(Exists(tmp / "old.log"));
  EXPECT_TRUE(Exists(tmp / "new.log"));
  EXPECT_TRUE(Exists(tmp / "old.txt"));
}

TEST(FileScanTest, SingleFileDeletion) {
  zvtest::TempDir tmp;
  MakeDir(tmp / "outside");
  MakeFile(tmp / "outside/target");
  // A true result means that no file is left under the name, not that something was deleted: it is
  // also given for a missing name and for a folder left in place.
  struct Case {
    std::string name;
    bool result, stays;
  } const cases[] = {
      {"missing", true, false},
      {"readonly", true, false},
      {"folder", true, true},
      {"linkToFile", true, false},
      {"dangling", true, false},
      {"linkToDir", true, true},
  };
  // Both functions must behave alike. The entries are made anew in each pass, because the pass
  // before deleted them.
  for (auto deleter : {&ForceDeleteFile, &DeleteFileIfExists}) {
    MakeFile(tmp / "readonly", "x", 0444);
    MakeDir(tmp / "folder");
    MakeLink(tmp / "outside/target", tmp / "linkToFile");
    MakeLink(tmp / "nowhere", tmp / "dangling");
    MakeLink(tmp / "outside", tmp / "linkToDir");
    for (const auto& c : cases) {
      EXPECT_EQ(deleter(tmp / c.name), c.result) << c.name;
      EXPECT_EQ(Exists(tmp / c.name), c.stays) << c.name;
    }
    EXPECT_TRUE(Exists(tmp / "outside/target"));
    // Removes the link, not the folder behind it; otherwise making the same link in the next pass
    // would fail.
    fs::remove(tmp / "linkToDir");
    fs::remove(tmp / "folder");
  }
}

// A folder the walk cannot empty keeps its parents; everything else goes.
TEST(FileScanTest, TreeDeletionFailureKeepsParents) {
  zvtest::TempDir tmp;
  const std::string root = tmp / "root";
  MakeFile(root + "/a/b/stuck/inner.txt");
  MakeFile(root + "/a/b/gone.txt");
  MakeFile(root + "/other/gone.txt");
  MakeFile(root + "/top.txt");

  // root cannot empty a mounted folder, and the walk must not try.
  bool mounted = false;
  // Mode 0 would not hold root back, so root gets a mounted folder as the obstacle and an ordinary
  // user a closed one.
  if (zvtest::IsRoot()) {
    // The mount hides inner.txt for as long as it lasts.
    mounted = mount("zvtest", (root + "/a/b/stuck").c_str(), "tmpfs", 0, "size=64k") == 0;
    if (mounted) MakeFile(root + "/a/b/stuck/on-mount.txt");
  }
  if (!mounted) {
    // Without the mount nothing would stop root from emptying the folder, so the test would prove
    // nothing.
    if (zvtest::IsRoot()) GTEST_SKIP() << "cannot mount a tmpfs here";
    ASSERT_EQ(chmod((root + "/a/b/stuck").c_str(), 0), 0);
  }

  TDeleteTreeCounts counts;
  EXPECT_FALSE(DeleteDirectoryTree(root, true, counts));
  EXPECT_GT(counts.Failures, 0);
  EXPECT_TRUE(fs::is_directory(root + "/a/b/stuck"));
  EXPECT_FALSE(Exists(root + "/a/b/gone.txt"));
  // One failure must not end the walk: siblings of the stuck branch still go.
  EXPECT_FALSE(Exists(root + "/other"));
  EXPECT_FALSE(Exists(root + "/top.txt"));
  if (mounted) {
    EXPECT_TRUE(Exists(root + "/a/b/stuck/on-mount.txt"));
    // Must come before the check of inner.txt, which is visible again only now, and before the
    // temporary folder is cleaned up.
    umount((root + "/a/b/stuck").c_str());
  } else {
    // Opens the folder again, since the check below could not look inside it at mode 0.
    chmod((root + "/a/b/stuck").c_str(), 0755);
  }
  EXPECT_TRUE(Exists(root + "/a/b/stuck/inner.txt"));
}

}  // namespace
