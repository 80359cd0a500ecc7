#include "core/DestinationWay.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "core/FileScan.h"
#include "platform/FileTrust.h"
#include "support/SecondAccount.h"
#include "support/TestSupport.h"

namespace {

namespace fs = std::filesystem;

// The folder the hook below swaps with a link the moment the walk has
// looked at it, as another account's exchange loop does.
std::string SwapName;

void SwapWithLink(int Folder, const char* Name) {
  if (SwapName != Name) return;
  renameat2(Folder, Name, Folder, "decoy", RENAME_EXCHANGE);
  SwapName.clear();
}

struct THookReset {
  ~THookReset() {
    FolderWayBetweenLookAndOpen = nullptr;
    SwapName.clear();
  }
};

// A folder that turns into a link between the look and the open leaves the
// way unjudged: the run is refused, never let through to work by its path.
// What is this account's stays usable: its own folder, and its own folder
// inside a folder shared with another account (held for the run).
TEST(HoldFolderWay, RefusesWhatItCannotJudgeAndKeepsTheAccountsOwnFolders) {
  zvtest::TSecondAccount Other("zvway");
  if (!Other.Why.empty()) GTEST_SKIP() << Other.Why;
  zvtest::TempDir Dir;
  ASSERT_EQ(chmod(Dir.path().c_str(), 0755), 0);
  fs::create_directories(Dir / "own/dest");
  fs::create_directories(Dir / "group/dest");
  fs::create_directories(Dir / "open/dest");
  fs::create_directories(Dir / "open/theirs");
  fs::create_directories(Dir / "precious");
  ASSERT_EQ(chown((Dir / "group").c_str(), 0, Other.Gid), 0);
  ASSERT_EQ(chmod((Dir / "group").c_str(), 02770), 0);
  ASSERT_EQ(chmod((Dir / "open").c_str(), 0777), 0);
  ASSERT_EQ(chown((Dir / "open/theirs").c_str(), Other.Uid, Other.Gid), 0);
  zvtest::WriteFileBytes(Dir / "own/file", "");
  // The other account's link to a folder of this account's, ready to be
  // exchanged with the destination.
  for (const char* Shared : {"group", "open"}) {
    const std::string Decoy = Dir / (std::string(Shared) + "/decoy");
    ASSERT_EQ(symlink((Dir / "precious").c_str(), Decoy.c_str()), 0);
    ASSERT_EQ(lchown(Decoy.c_str(), Other.Uid, Other.Gid), 0);
  }
  THookReset Reset;
  FolderWayBetweenLookAndOpen = SwapWithLink;
  const struct {
    std::string Folder;
    std::string SwapAt;  // the name turned into the link after the look
    bool Passes;
    bool Held;
  } Cases[] = {
      {"own/dest", "", true, false},
      {"group/dest", "", true, true},
      {"open/dest", "", true, true},
      // Held where it will be made.
      {"open/dest/not-yet", "", true, true},
      {"group/dest", "dest", false, false},
      {"open/dest/below", "dest", false, false},
      {"open/theirs", "", false, false},
      {"open/decoy", "", false, false},
      {"own/file", "", false, false},
      {"own/file/below", "", false, false},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Folder + (C.SwapAt.empty() ? "" : " swapped"));
    SwapName = C.SwapAt;
    TFsAnchor Held;
    std::string Message;
    EXPECT_EQ(HoldFolderWay(Dir / C.Folder, Held, Message), C.Passes) << Message;
    EXPECT_EQ(Message.empty(), C.Passes) << Message;
    EXPECT_EQ(Held.IsHeld(), C.Held);
    EXPECT_TRUE(SwapName.empty()) << "the walk never looked at " << SwapName;
    if (C.Passes) continue;
    EXPECT_NE(Message.find(Dir / C.Folder), std::string::npos) << Message;
    if (C.SwapAt.empty()) continue;
    // Back as it was, for the next case.
    const std::string Shared = fs::path(Dir / C.Folder).parent_path().string();
    const std::string Parent = C.Folder.find("/below") != std::string::npos
                                   ? fs::path(Shared).parent_path().string()
                                   : Shared;
    ASSERT_EQ(renameat2(AT_FDCWD, (Parent + "/dest").c_str(), AT_FDCWD, (Parent + "/decoy").c_str(),
                        RENAME_EXCHANGE),
              0);
  }
  EXPECT_TRUE(fs::is_directory(Dir / "group/dest"));
  EXPECT_TRUE(fs::is_symlink(Dir / "group/decoy"));
}

// A folder that is not there yet, on a way another account may turn: the
// run makes it in the nearest folder of the way as judged, whatever that
// way leads to by the time it is made, and holds it once made.
TEST(HoldFolderWay, AFolderNotThereYetIsMadeWhereItsWayWasJudged) {
  zvtest::TempDir Dir;
  fs::create_directories(Dir / "open/dest");
  fs::create_directories(Dir / "precious");
  ASSERT_EQ(chmod((Dir / "open").c_str(), 0777), 0);
  ASSERT_EQ(symlink((Dir / "precious").c_str(), (Dir / "open/decoy").c_str()), 0);
  const std::string Dest = Dir / "open/dest/new/deeper";
  TFsAnchor Held;
  std::string Message;
  ASSERT_TRUE(HoldFolderWay(Dest, Held, Message)) << Message;
  EXPECT_EQ(Held.Path(), Dir / "open/dest");
  // The swap comes after the judgement, before the folders are made.
  ASSERT_EQ(renameat2(AT_FDCWD, (Dir / "open/dest").c_str(), AT_FDCWD, (Dir / "open/decoy").c_str(),
                      RENAME_EXCHANGE),
            0);
  ASSERT_TRUE(ForceDirectories(Dest));
  EXPECT_TRUE(fs::is_empty(Dir / "precious"));
  EXPECT_TRUE(fs::is_directory(Dir / "open/decoy/new/deeper"));
  // Judged again once made: from the folder held, and held itself.
  ASSERT_TRUE(HoldFolderWay(Dest, Held, Message)) << Message;
  EXPECT_EQ(Held.Path(), Dest);
}

}  // namespace
