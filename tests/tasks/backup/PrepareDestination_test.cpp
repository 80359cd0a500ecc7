// The way to a local destination: another account's link or folder at the
// destination's name is refused before anything is written, and a path that
// another account may turn elsewhere during the run leads nowhere but into
// the folder the run judged.
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "RunFixture.h"
#include "support/TestSupport.h"

namespace zvrun {
namespace {

std::string Joined(const std::set<std::string>& Names) {
  std::string Text;
  for (const std::string& Name : Names) Text += Name + " ";
  return Text;
}

class RunPrepareDestTest : public TRunFixture {
protected:
  // A folder every account may change (no sticky bit), as a shared group
  // folder is to the group's members.
  const std::string Shared = Dir / "shared";
  const std::string Into = Shared + "/dest";
  // A folder of the user's that a swapped path would lead to.
  const std::string Other = Dir / "other";

  void MakePlaces() {
    MakeTree();
    fs::create_directories(Shared);
    ASSERT_EQ(chmod(Shared.c_str(), 0777), 0);
    PutFile(Other + "/keep.txt", "the user's own", kBaseTime);
    PutFile(Other + "/sub/keep2.txt", "the user's own", kBaseTime);
  }
};

// The destination's folder renamed and a link put in its place while the
// run copies: what the run writes and deletes stays in the folder it judged
// at its start, and the folder the link leads to is not touched.
TEST_F(RunPrepareDestTest, ASwapDuringTheRunLeadsNowhereButIntoTheFolderJudged) {
  MakePlaces();
  const auto Sync = [](TBackupTaskData& T) {
    T.DestMode = 2;
    T.SyncMode = 1;
  };
  const std::string Task = WriteTask({Src}, Into, Sync);
  ASSERT_EQ(RunTask(Task), 0) << LogText();
  PutFile(Into + "/stray.txt", "gone with the sync", kBaseTime);
  PutFile(Src + "/new.txt", "new", kBaseTime + 50);
  bool Swapped = false;
  Host.Sink.OnPrompt = [&](const std::string&) {
    if (Swapped) return;
    Swapped = true;
    fs::rename(Into, Shared + "/dest.moved");
    fs::create_directory_symlink(Other, Into);
  };
  EXPECT_EQ(RunTask(Task), 0) << LogText();
  ASSERT_TRUE(Swapped);
  EXPECT_EQ(Joined(FilesBelow(Other)), "keep.txt sub/keep2.txt ");
  EXPECT_EQ(Joined(FilesBelow(Shared + "/dest.moved")),
            "a.txt b.dat new.txt sub/c.txt sub/deeper/d.txt ");
}

// Another account's link or folder at the destination's name, or a link of
// its on the way, refuses the run before anything is written or deleted;
// the user's own link is the user's way and is followed.
TEST_F(RunPrepareDestTest, AnotherAccountsLinkOrFolderOnTheWayIsRefused) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give files away";
  const passwd* Nobody = getpwnam("nobody");
  if (Nobody == nullptr) GTEST_SKIP() << "no user nobody";
  MakePlaces();
  const uid_t Theirs = Nobody->pw_uid;
  const struct {
    const char* Name;
    std::function<void()> Plant;
    std::string Dest;
    bool Refused;
  } Cases[] = {
      {"their link at the name",
       [&] {
         fs::create_directory_symlink(Other, Into);
         lchown(Into.c_str(), Theirs, static_cast<gid_t>(-1));
       },
       Into, true},
      {"their folder at the name",
       [&] {
         fs::create_directory(Into);
         chown(Into.c_str(), Theirs, static_cast<gid_t>(-1));
       },
       Into, true},
      {"their link one level up",
       [&] {
         fs::create_directory_symlink(Other, Shared + "/par");
         lchown((Shared + "/par").c_str(), Theirs, static_cast<gid_t>(-1));
       },
       Shared + "/par/dest", true},
      {"the user's own link", [&] { fs::create_directory_symlink(Dir / "mine", Into); }, Into,
       false},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    fs::remove_all(Dir / "mine");
    fs::create_directories(Dir / "mine");
    for (const auto& Entry : fs::directory_iterator(Shared)) fs::remove_all(Entry.path());
    C.Plant();
    const std::string Task = WriteTask({Src}, C.Dest, [](TBackupTaskData& T) {
      T.DestMode = 2;
      T.SyncMode = 1;
    });
    fs::remove(TaskLog);
    const int Code = RunTask(Task);
    EXPECT_EQ(Joined(FilesBelow(Other)), "keep.txt sub/keep2.txt ");
    if (!C.Refused) {
      EXPECT_EQ(Code, 0) << LogText();
      EXPECT_EQ(Joined(FilesBelow(Dir / "mine")), "a.txt b.dat sub/c.txt sub/deeper/d.txt ");
      continue;
    }
    EXPECT_EQ(Code, kExitDestUnavailable) << LogText();
    EXPECT_NE(LogText().find("Refused \""), std::string::npos) << LogText();
    EXPECT_NE(LogText().find("belongs to the account \"" + std::string(Nobody->pw_name) + "\""),
              std::string::npos)
        << LogText();
  }
}

}  // namespace
}  // namespace zvrun
