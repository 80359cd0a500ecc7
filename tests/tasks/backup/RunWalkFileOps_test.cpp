// Destination folders of a whole run: a link planted where a folder belongs
// never leads the run's writes or deletions out of the destination.
#include <gtest/gtest.h>

#include "tasks/backup/RunFixture.h"

namespace {

using namespace zvrun;

class RunWalkFileOpsTest : public TRunFixture {};

TEST_F(RunWalkFileOpsTest, AFolderLinkInTheDestinationIsReplacedNeverWrittenThrough) {
  struct TCase {
    const char* Name;
    bool EmptyDirs;
    bool Compress;  // the first copy plain, the later one compressed
  } const Cases[] = {
      {"folders made by the walk", false, false},
      {"folders made for the first file", true, false},
      {"other stored form deleted", false, true},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    fs::remove_all(Dest);
    fs::remove_all(Src);
    const std::string Outside = Dir / "outside";
    fs::remove_all(Outside);
    MakeTree();
    auto Adjust = [&Case](bool Compress) {
      return [&Case, Compress](TBackupTaskData& T) {
        T.DestMode = 2;
        T.EmptyDirs = Case.EmptyDirs;
        T.Compress = Compress;
        T.NoCompTypes.clear();
      };
    };
    ASSERT_EQ(RunTask(WriteTask({Src}, Dest, Adjust(false))), kExitOK) << LogText();
    ASSERT_TRUE(fs::exists(Dest + "/sub/c.txt"));

    // Another user swaps the folder for a link to a folder of their choice.
    PutFile(Outside + "/c.txt", "theirs", kBaseTime);
    PutFile(Outside + "/deeper/d.txt", "theirs too", kBaseTime);
    fs::remove_all(Dest + "/sub");
    fs::create_directory_symlink(Outside, Dest + "/sub");
    PutFile(Src + "/sub/c.txt", "changed", kBaseTime + 1000);

    EXPECT_EQ(RunTask(WriteTask({Src}, Dest, Adjust(Case.Compress))), kExitOK) << LogText();
    EXPECT_EQ(ReadFileBytes(Outside + "/c.txt"), "theirs");
    EXPECT_EQ(ReadFileBytes(Outside + "/deeper/d.txt"), "theirs too");
    EXPECT_EQ(FilesBelow(Outside), (std::set<std::string>{"c.txt", "deeper/d.txt"}));
    EXPECT_FALSE(fs::is_symlink(Dest + "/sub"));
    EXPECT_TRUE(fs::is_directory(Dest + "/sub"));
    const std::string Copy = Dest + "/sub/c.txt" + (Case.Compress ? ".gz" : "");
    EXPECT_TRUE(fs::exists(Copy)) << LogText();
    EXPECT_TRUE(fs::exists(Dest + "/sub/deeper/d.txt" + std::string(Case.Compress ? ".gz" : "")));
    EXPECT_NE(LogText().find("Link in place of a destination folder was removed: \"" + Dest +
                             "/sub\""),
              std::string::npos)
        << LogText();
  }
}

}  // namespace
