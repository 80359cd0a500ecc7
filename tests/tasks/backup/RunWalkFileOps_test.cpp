// Destination folders of a whole run: a link planted where a folder belongs
// never leads the run's writes or deletions out of the destination.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "core/PathUtils.h"
#include "core/VolumePaths.h"
#include "tasks/backup/RunFixture.h"

namespace {

using namespace zvrun;

class RunWalkFileOpsTest : public TRunFixture {};

// Levels folders of 200-byte names below Root, made one by one relative to
// the folder above (no path call could take the whole), and a file File in
// the deepest one. Returns the path of the deepest folder.
std::string MakeDeepFolders(const std::string& Root, int Levels, const std::string& File,
                            const std::string& Content) {
  std::string Path = Root;
  int Fd = open(Root.c_str(), O_RDONLY | O_DIRECTORY);
  for (int I = 0; I < Levels && Fd >= 0; ++I) {
    const std::string Name = std::to_string(I) + std::string(200, 'L');
    mkdirat(Fd, Name.c_str(), 0755);
    const int Next = openat(Fd, Name.c_str(), O_RDONLY | O_DIRECTORY);
    close(Fd);
    Fd = Next;
    Path += "/" + Name;
  }
  EXPECT_GE(Fd, 0);
  if (Fd < 0) return Path;
  const int Out = openat(Fd, File.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  EXPECT_GE(Out, 0);
  EXPECT_EQ(write(Out, Content.data(), Content.size()), static_cast<ssize_t>(Content.size()));
  close(Out);
  close(Fd);
  return Path;
}

// Content of the file at Path, read by walking down from its first folder.
std::string ReadDeepFile(const std::string& Path) {
  const std::string Parent = Path.substr(0, Path.rfind('/'));
  int Fd = open("/", O_RDONLY | O_DIRECTORY);
  size_t Pos = 1;
  while (Fd >= 0 && Pos < Parent.size()) {
    size_t End = Parent.find('/', Pos);
    if (End == std::string::npos) End = Parent.size();
    const int Next = openat(Fd, Parent.substr(Pos, End - Pos).c_str(), O_RDONLY | O_DIRECTORY);
    close(Fd);
    Fd = Next;
    Pos = End + 1;
  }
  if (Fd < 0) return "(missing folder)";
  const int In = openat(Fd, Path.substr(Path.rfind('/') + 1).c_str(), O_RDONLY);
  close(Fd);
  if (In < 0) return "(missing file)";
  std::string Data(4096, '\0');
  const ssize_t Got = read(In, Data.data(), Data.size());
  close(In);
  Data.resize(Got > 0 ? static_cast<size_t>(Got) : 0);
  return Data;
}

TEST_F(RunWalkFileOpsTest, FilesDeeperThanAPathCanReachAreBackedUp) {
  const std::string Deep = MakeDeepFolders(Src, 24, "deep.txt", "deep content");
  ASSERT_GT(Deep.size(), 4096u);
  PutFile(Src + "/top.txt", "top", kBaseTime);
  for (int Method : {0, 2}) {
    SCOPED_TRACE("method " + std::to_string(Method));
    const std::string Task =
        WriteTask({Src}, Dest, [Method](TBackupTaskData& T) { T.DestMode = Method; });
    EXPECT_EQ(RunTask(Task), kExitOK) << LogText();
    EXPECT_EQ(Result.Counters.FilesSelected, 2);
    EXPECT_EQ(Result.Counters.FilesCopied, 2);
    const std::string Mirror =
        RemovePathDelimiter(MakeDestinationPath(Method, "Drv?", Dest, Src));
    EXPECT_EQ(ReadDeepFile(Mirror + Deep.substr(Src.size()) + "/deep.txt"), "deep content");
    // A second run finds the deep copy up to date.
    EXPECT_EQ(RunTask(Task), kExitOK) << LogText();
    EXPECT_EQ(Result.Counters.FilesSelected, 2);
    EXPECT_EQ(Result.Counters.FilesCopied, 0);
  }
}

TEST_F(RunWalkFileOpsTest, AFolderLinkInTheDestinationIsReplacedNeverWrittenThrough) {
  struct TCase {
    const char* Name;
    bool EmptyDirs;
    bool Compress;        // the first copy plain, the later one compressed
    const char* Swapped;  // the destination folder swapped for a link
    const char* Changed;  // the source file changed, below Swapped
  } const Cases[] = {
      {"folders made by the walk", false, false, "sub", "sub/c.txt"},
      {"folders made for the first file", true, false, "sub", "sub/c.txt"},
      {"other stored form deleted", false, true, "sub", "sub/c.txt"},
      // Its parent was looked at just before, when the walk entered it.
      {"below a folder the walk is in", false, false, "sub/deeper", "sub/deeper/d.txt"},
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
    ASSERT_TRUE(fs::exists(Dest + "/" + Case.Changed));

    // Another user swaps the folder for a link to a folder of their choice.
    const std::string Swapped = Dest + "/" + Case.Swapped;
    const std::string Name = fs::path(Case.Changed).filename();
    PutFile(Outside + "/" + Name, "theirs", kBaseTime);
    PutFile(Outside + "/deeper/d.txt", "theirs too", kBaseTime);
    fs::remove_all(Swapped);
    fs::create_directory_symlink(Outside, Swapped);
    PutFile(Src + "/" + Case.Changed, "changed", kBaseTime + 1000);

    EXPECT_EQ(RunTask(WriteTask({Src}, Dest, Adjust(Case.Compress))), kExitOK) << LogText();
    EXPECT_EQ(ReadFileBytes(Outside + "/" + Name), "theirs");
    EXPECT_EQ(ReadFileBytes(Outside + "/deeper/d.txt"), "theirs too");
    EXPECT_EQ(FilesBelow(Outside), (std::set<std::string>{Name, "deeper/d.txt"}));
    EXPECT_FALSE(fs::is_symlink(Swapped));
    EXPECT_TRUE(fs::is_directory(Swapped));
    const std::string Packed = Case.Compress ? ".gz" : "";
    if (Case.Compress) {
      EXPECT_TRUE(fs::exists(Dest + "/" + Case.Changed + Packed)) << LogText();
    } else {
      EXPECT_EQ(ReadFileBytes(Dest + "/" + Case.Changed), "changed") << LogText();
    }
    if (std::string(Case.Swapped) == "sub") {
      EXPECT_TRUE(fs::exists(Dest + "/sub/deeper/d.txt" + Packed)) << LogText();
    }
    EXPECT_NE(LogText().find("Link in place of a destination folder was removed: \"" + Swapped +
                             "\""),
              std::string::npos)
        << LogText();
  }
}

}  // namespace
