#include "platform/Trash.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <ctime>
#include <optional>

#include "platform/SysErrors.h"
#include "support/TestSupport.h"

namespace {


bool Exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

// The value of Key in a .trashinfo text.
std::string InfoValue(const std::string& info, const std::string& key) {
  size_t pos = info.find("\n" + key + "=");
  if (pos == std::string::npos) return std::string();
  pos += key.size() + 2;
  return info.substr(pos, info.find('\n', pos) - pos);
}

std::string RealPath(const std::string& path) {
  char buffer[PATH_MAX];
  return realpath(path.c_str(), buffer) ? std::string(buffer) : std::string();
}

class TrashTest : public ::testing::Test {
protected:
  zvtest::TempDir root_;
  std::string data_ = root_ / "data";
  std::string trash_ = root_ / "data/Trash";
  zvtest::ScopedEnv dataEnv_{"XDG_DATA_HOME", root_ / "data"};
};

TEST_F(TrashTest, FileGoesToHomeTrashWithInfo) {
  std::string file = root_ / "report 100%.txt";
  zvtest::WriteFileBytes(file, "content");
  time_t before = time(nullptr);

  ASSERT_EQ(MoveToTrash(file), 0u);

  EXPECT_FALSE(Exists(file));
  EXPECT_EQ(zvtest::ReadFileBytes(trash_ + "/files/report 100%.txt"), "content");
  std::string info = zvtest::ReadFileBytes(trash_ + "/info/report 100%.txt.trashinfo");
  EXPECT_EQ(info.rfind("[Trash Info]\n", 0), 0u) << info;
  std::string expectedPath = RealPath(root_.path()) + "/report%20100%25.txt";
  EXPECT_EQ(InfoValue(info, "Path"), expectedPath);

  struct tm parsed = {};
  std::string date = InfoValue(info, "DeletionDate");
  ASSERT_NE(strptime(date.c_str(), "%Y-%m-%dT%H:%M:%S", &parsed), nullptr) << date;
  parsed.tm_isdst = -1;
  time_t stamp = mktime(&parsed);
  EXPECT_GE(stamp, before - 1);
  EXPECT_LE(stamp, time(nullptr) + 1);

  struct stat st;
  ASSERT_EQ(stat(trash_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

// The entry moves from the folder held open, whatever the folder's path
// leads to by then: a link put in the folder's place leads nowhere.
TEST_F(TrashTest, AnEntryOfAnOpenFolderMovesFromThatFolder) {
  const std::string held = root_ / "held";
  const std::string moved = root_ / "moved";
  const std::string outside = root_ / "outside";
  ASSERT_EQ(mkdir(held.c_str(), 0700), 0);
  ASSERT_EQ(mkdir(outside.c_str(), 0700), 0);
  zvtest::WriteFileBytes(held + "/f.txt", "held");
  zvtest::WriteFileBytes(outside + "/f.txt", "outside");
  const int dir = open(held.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(dir, 0);
  ASSERT_EQ(rename(held.c_str(), moved.c_str()), 0);
  ASSERT_EQ(symlink(outside.c_str(), held.c_str()), 0);

  EXPECT_EQ(MoveToTrashAt(dir, "f.txt"), 0u);
  EXPECT_EQ(MoveToTrashAt(dir, "../outside"), static_cast<uint32_t>(ERROR_INVALID_PARAMETER));
  close(dir);

  EXPECT_EQ(zvtest::ReadFileBytes(outside + "/f.txt"), "outside");
  EXPECT_FALSE(Exists(moved + "/f.txt"));
  EXPECT_EQ(zvtest::ReadFileBytes(trash_ + "/files/f.txt"), "held");
  EXPECT_EQ(InfoValue(zvtest::ReadFileBytes(trash_ + "/info/f.txt.trashinfo"), "Path"),
            RealPath(moved) + "/f.txt");
}

TEST_F(TrashTest, SameNameTwiceKeepsBoth) {
  mkdir((root_ / "a").c_str(), 0700);
  mkdir((root_ / "b").c_str(), 0700);
  zvtest::WriteFileBytes(root_ / "a/notes.txt", "first");
  zvtest::WriteFileBytes(root_ / "b/notes.txt", "second");

  ASSERT_EQ(MoveToTrash(root_ / "a/notes.txt"), 0u);
  ASSERT_EQ(MoveToTrash(root_ / "b/notes.txt"), 0u);

  EXPECT_EQ(zvtest::ReadFileBytes(trash_ + "/files/notes.txt"), "first");
  EXPECT_EQ(zvtest::ReadFileBytes(trash_ + "/files/notes.2.txt"), "second");
  std::string info = zvtest::ReadFileBytes(trash_ + "/info/notes.2.txt.trashinfo");
  EXPECT_EQ(InfoValue(info, "Path"), RealPath(root_ / "b") + "/notes.txt");
}

TEST_F(TrashTest, FolderAndLinkAreMovedThemselves) {
  mkdir((root_ / "folder").c_str(), 0700);
  zvtest::WriteFileBytes(root_ / "folder/inner", "x");
  zvtest::WriteFileBytes(root_ / "target", "kept");
  ASSERT_EQ(symlink((root_ / "target").c_str(), (root_ / "link").c_str()), 0);

  ASSERT_EQ(MoveToTrash(root_ / "folder/"), 0u);
  ASSERT_EQ(MoveToTrash(root_ / "link"), 0u);

  EXPECT_EQ(zvtest::ReadFileBytes(trash_ + "/files/folder/inner"), "x");
  EXPECT_FALSE(Exists(root_ / "folder"));
  struct stat st;
  ASSERT_EQ(lstat((trash_ + "/files/link").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(zvtest::ReadFileBytes(root_ / "target"), "kept");
}

TEST_F(TrashTest, FailureLeavesFileInPlace) {
  // A plain file where the trash folder belongs: the trash cannot be made.
  mkdir(data_.c_str(), 0700);
  zvtest::WriteFileBytes(trash_, "in the way");
  std::string file = root_ / "precious.txt";
  zvtest::WriteFileBytes(file, "keep me");

  EXPECT_NE(MoveToTrash(file), 0u);
  EXPECT_EQ(zvtest::ReadFileBytes(file), "keep me");
}

// Trashing a folder that holds the trash itself: the info record is written
// first, the move then fails, and the record must not stay behind.
TEST(TrashFailure, FailedMoveRemovesItsInfoFile) {
  zvtest::TempDir root;
  std::string outer = root / "outer";
  zvtest::ScopedEnv dataEnv("XDG_DATA_HOME", outer + "/data");
  mkdir(outer.c_str(), 0700);
  zvtest::WriteFileBytes(outer + "/file", "1");

  EXPECT_NE(MoveToTrash(outer), 0u);
  EXPECT_EQ(zvtest::ReadFileBytes(outer + "/file"), "1");
  EXPECT_TRUE(Exists(outer + "/data/Trash/info"));
  EXPECT_FALSE(Exists(outer + "/data/Trash/info/outer.trashinfo"));
}

// A mover killed between the trash record and the move leaves its note in
// the program's state; the next move settles it: a record whose file never
// reached the trash goes, one whose file is there stays, and records
// without a note of the program's (another program's, the user's) are left.
TEST_F(TrashTest, TheNextMoveRemovesTheRecordOfAMoveThatWasKilled) {
  const zvtest::ScopedEnv state{"XDG_STATE_HOME", root_ / "state"};
  const std::string notes = root_ / "state/Zembra6/trash-pending";
  std::filesystem::create_directories(notes);
  std::filesystem::create_directories(trash_ + "/info");
  std::filesystem::create_directories(trash_ + "/files");
  struct TCase {
    const char* name;
    bool moved;  // the file reached the trash before the kill
    bool noted;  // the program noted the move
    bool stays;
  } const cases[] = {
      {"killed before the move", false, true, false},
      {"killed after the move", true, true, true},
      {"a record of someone else's", false, false, true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string info = trash_ + "/info/" + c.name + ".trashinfo";
    const std::string file = trash_ + "/files/" + c.name;
    zvtest::WriteFileBytes(info, TrashInfoText("/x", time(nullptr)));
    if (c.moved) zvtest::WriteFileBytes(file, "x");
    if (c.noted)
      zvtest::WriteFileBytes(notes + "/" + c.name + ".pending", info + "\n" + file + "\n");
  }
  const std::string other = root_ / "other.txt";
  zvtest::WriteFileBytes(other, "other");
  ASSERT_EQ(MoveToTrash(other), 0u);
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Exists(trash_ + "/info/" + c.name + ".trashinfo"), c.stays);
  }
  EXPECT_TRUE(Exists(trash_ + "/info/other.txt.trashinfo"));
  EXPECT_TRUE(std::filesystem::is_empty(notes));
}

// A move that cannot be noted first is not made: a kill after its record
// would leave a record no later move could tell from a real one.
TEST_F(TrashTest, AMoveThatCannotBeNotedIsNotMade) {
  const zvtest::ScopedEnv state{"XDG_STATE_HOME", root_ / "state"};
  std::filesystem::create_directories(root_ / "state");
  zvtest::WriteFileBytes(root_ / "state/Zembra6", "in the way of the notes");
  const std::string file = root_ / "keep.txt";
  zvtest::WriteFileBytes(file, "kept");

  EXPECT_NE(MoveToTrash(file), 0u);
  EXPECT_EQ(zvtest::ReadFileBytes(file), "kept");
  EXPECT_FALSE(Exists(trash_ + "/info/keep.txt.trashinfo"));
  EXPECT_FALSE(Exists(trash_ + "/files/keep.txt"));
}

TEST_F(TrashTest, BadArguments) {
  EXPECT_EQ(MoveToTrash(root_ / "missing"), 2u);
  EXPECT_EQ(MoveToTrash(""), 87u);
  EXPECT_EQ(MoveToTrash("/"), 87u);
  EXPECT_EQ(MoveToTrash(root_ / ".."), 87u);
  EXPECT_FALSE(Exists(trash_ + "/info"));
}

TEST(TrashInfo, PathIsPercentEncoded) {
  struct Case {
    std::string path, encoded;
  } cases[] = {
      {"/home/u/plain-name_1.txt", "/home/u/plain-name_1.txt"},
      {"/home/u/a b", "/home/u/a%20b"},
      {"/home/u/100%", "/home/u/100%25"},
      {"/home/u/Grüße", "/home/u/Gr%C3%BC%C3%9Fe"},
      {"/x/new\nline", "/x/new%0Aline"},  // a name cannot break the record
      {"rel/a#b?c", "rel/a%23b%3Fc"},
  };
  for (const Case& c : cases) {
    std::string text = TrashInfoText(c.path, 0);
    EXPECT_EQ(InfoValue(text, "Path"), c.encoded) << c.path;
  }
}

// A file on another file system goes to the trash at that file system's top.
TEST(TrashTopDir, OtherFileSystemUsesItsOwnTrash) {
  if (!zvtest::IsRoot()) GTEST_SKIP() << "needs root to mount a tmpfs";
  zvtest::TempDir root;
  zvtest::ScopedEnv dataEnv("XDG_DATA_HOME", root / "data");
  std::string mnt = root / "mnt";
  mkdir(mnt.c_str(), 0755);
  if (mount("tmpfs", mnt.c_str(), "tmpfs", 0, "size=4m") != 0) {
    GTEST_SKIP() << "tmpfs cannot be mounted here";
  }
  mkdir((mnt + "/sub").c_str(), 0755);
  zvtest::WriteFileBytes(mnt + "/sub/f.txt", "on tmpfs");

  uint32_t rc = MoveToTrash(mnt + "/sub/f.txt");
  std::string uidTrash = mnt + "/.Trash-" + std::to_string(geteuid());
  std::string info = zvtest::ReadFileBytes(uidTrash + "/info/f.txt.trashinfo");
  std::string content = zvtest::ReadFileBytes(uidTrash + "/files/f.txt");
  bool homeTrashUsed = Exists(root / "data/Trash/files/f.txt");
  umount2(mnt.c_str(), MNT_DETACH);

  ASSERT_EQ(rc, 0u);
  EXPECT_EQ(content, "on tmpfs");
  EXPECT_EQ(InfoValue(info, "Path"), "sub/f.txt");  // relative to the top
  EXPECT_FALSE(homeTrashUsed);
}

}  // namespace
