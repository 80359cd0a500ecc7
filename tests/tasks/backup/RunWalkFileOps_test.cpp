// Destination folders of a whole run: a link planted where a folder belongs
// never leads the run's writes or deletions out of the destination.
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <utility>

#include "core/PathUtils.h"
#include "core/VolumePaths.h"
#include "tasks/backup/RunFixture.h"

namespace {

using namespace zvrun;

class RunWalkFileOpsTest : public TRunFixture {
protected:
  void ExpectOutsideAloneWhileSwapping(const std::string& Folder, const std::string& Outside,
                                       bool AtDeletion, const std::function<void()>& Fill,
                                       const std::function<void(TBackupTaskData&)>& Adjust);
};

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

// Every file below Root with its content; links are listed, never followed.
std::map<std::string, std::string> ContentsBelow(const std::string& Root) {
  std::map<std::string, std::string> Files;
  for (const auto& Item : fs::recursive_directory_iterator(Root)) {
    const std::string Rel = fs::relative(Item.path(), Root);
    if (Item.is_symlink())
      Files[Rel] = "-> " + fs::read_symlink(Item.path()).string();
    else if (Item.is_regular_file())
      Files[Rel] = ReadFileBytes(Item.path());
  }
  return Files;
}

// A folder swapped for a link while the run works in it (between two of its
// files, after the run has looked at the folder, or between two deletions
// of the synchronisation): nothing the run does afterwards reaches the
// folder the link leads to.
TEST_F(RunWalkFileOpsTest, AFolderSwappedForALinkDuringTheRunIsNotWrittenOrDeletedThrough) {
  zvtest::ScopedEnv Data("XDG_DATA_HOME", Dir / "home/.local/share");
  struct TCase {
    const char* Name;
    bool SwapSource;  // else its destination folder
    bool AtDeletion;  // else at the second file of the folder
    void (*Adjust)(TBackupTaskData&);
  } const Cases[] = {
      {"copies into the destination folder", false, false, [](TBackupTaskData&) {}},
      {"copies and synchronisation", false, false, [](TBackupTaskData& T) { T.SyncMode = 1; }},
      {"synchronisation", false, true, [](TBackupTaskData& T) { T.SyncMode = 1; }},
      {"synchronisation into the Trash", false, true,
       [](TBackupTaskData& T) {
         T.SyncMode = 1;
         T.UseRecycler = true;
       }},
      {"compressed copies replacing plain ones", false, false,
       [](TBackupTaskData& T) {
         T.Compress = true;
         T.NoCompTypes.clear();
       }},
      {"security copies of replaced files", false, false,
       [](TBackupTaskData& T) { T.KeepBak = true; }},
      {"source files deleted after the backup", true, false,
       [](TBackupTaskData& T) { T.DeleteSource = true; }},
  };
  const std::string Outside = Dir / "outside";
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    for (const std::string& Folder : {Src, Dest, Outside, Dir / "moved"}) fs::remove_all(Folder);
    MakeTree();
    for (const char* Name : {"c1.txt", "c2.txt", "c3.txt"})
      PutFile(Src + "/sub/" + Name, "first", kBaseTime);
    ASSERT_EQ(RunTask(WriteTask({Src}, Dest, [](TBackupTaskData& T) { T.DestMode = 2; })),
              kExitOK)
        << LogText();
    for (const char* Name : {"gone.txt", "gone2.txt", "old/x1.txt", "old/x2.txt"})
      PutFile(Dest + "/sub/" + Name, "no longer in the source", kBaseTime);
    for (const char* Name : {"c1.txt", "c2.txt", "c3.txt", "c.txt"})
      PutFile(Src + "/sub/" + Name, "second", kBaseTime + 1000);
    // The folder the link will lead to holds files of the same names.
    for (const char* Name : {"c1.txt", "c2.txt", "c3.txt", "c.txt", "gone.txt", "gone2.txt",
                             "old/x1.txt", "old/x2.txt", "c1.txt.gz", "c2.txt.gz", "c3.txt.gz",
                             "deeper/d.txt"})
      PutFile(Outside + "/" + Name, std::string("theirs: ") + Name, kBaseTime);
    const auto Before = ContentsBelow(Outside);

    // At the second file of the folder the run has made or checked the
    // destination folder and read the source folder; at the first deletion
    // (of an obsolete folder's files) the synchronisation has listed the
    // folder.
    const std::string Swapped = (Case.SwapSource ? Src : Dest) + "/sub";
    bool Done = false;
    const auto Swap = [&] {
      Done = true;
      fs::rename(Swapped, Dir / "moved");
      fs::create_directory_symlink(Outside, Swapped);
    };
    int Shown = 0;
    Host.Sink.OnPrompt = [&](const std::string& Prompt) {
      if (!Case.AtDeletion && fs::path(Prompt).parent_path() == Src + "/sub" && ++Shown == 2)
        Swap();
    };
    Host.Sink.OnStatus = [&](int Index, const std::string& Text) {
      if (Case.AtDeletion && !Done && Index == 2 && Text != "No files deleted") Swap();
    };
    RunTask(WriteTask({Src}, Dest, [&Case](TBackupTaskData& T) {
      T.DestMode = 2;
      Case.Adjust(T);
    }));
    Host.Sink.OnPrompt = nullptr;
    Host.Sink.OnStatus = nullptr;
    EXPECT_TRUE(Done) << LogText();
    EXPECT_EQ(ContentsBelow(Outside), Before) << LogText();
  }
}

void KeepBak(TBackupTaskData& T, TSecDirMode DirMode, int MaxHist) {
  T.KeepBak = true;
  T.BakSec.DirMode = DirMode;
  T.BakSec.DirPrefix = DirMode == sdNone ? "" : "old";
  T.BakSec.DirSuffix.clear();
  T.BakSec.FileSuffix = MaxHist > 1 ? "bak-#" : "bak";
  T.BakSec.MaxHist = MaxHist;
  T.BakSec.MinHist = MaxHist > 1 ? 1 : 0;
}

void KeepCopies(TBackupTaskData& T, TSecDirMode DirMode) {
  T.KeepSync = true;
  T.SyncSec.DirMode = DirMode;
  T.SyncSec.DirPrefix = "Del-";
  T.SyncSec.FileSuffix = "sync";
  T.SyncSec.DirSuffix = "";
}

// Swaps a folder with a link beside it, over and over, on a thread of its
// own from Start() until Stop().
class TFolderSwapper {
public:
  TFolderSwapper(std::string Folder, std::string Link)
      : Folder(std::move(Folder)), Link(std::move(Link)) {}
  ~TFolderSwapper() { Stop(); }

  // Starts the swapping unless it runs; returns once a first swap was tried.
  void Start() {
    if (Thread.joinable()) return;
    Thread = std::thread([this] {
      for (int N = 0; N < 2000000 && !Stopping.load(); ++N, ++Swaps)
        renameat2(AT_FDCWD, Folder.c_str(), AT_FDCWD, Link.c_str(), RENAME_EXCHANGE);
    });
    while (Swaps.load() == 0) std::this_thread::yield();
  }

  // Ends the swapping; false when it never started.
  bool Stop() {
    Stopping = true;
    if (!Thread.joinable()) return false;
    Thread.join();
    return true;
  }

private:
  const std::string Folder;
  const std::string Link;
  std::atomic<bool> Stopping{false};
  std::atomic<int> Swaps{0};  // tried
  std::thread Thread;
};

// Three tries: Fill makes the source, the destination and the folder Outside
// afresh, then the task of Adjust runs while a process swaps Folder with a
// link to Outside over and over, from the run's first deletion (AtDeletion)
// or else from the first file of the source's folder sub on. Nothing below
// Outside may change.
void RunWalkFileOpsTest::ExpectOutsideAloneWhileSwapping(
    const std::string& Folder, const std::string& Outside, bool AtDeletion,
    const std::function<void()>& Fill, const std::function<void(TBackupTaskData&)>& Adjust) {
  const std::string Swap = Dir / "swap";
  constexpr int kTries = 3;
  for (int Try = 0; Try < kTries; ++Try) {
    for (const std::string& Gone : {Src, Dest, Outside, Swap}) fs::remove_all(Gone);
    Fill();
    if (HasFatalFailure()) return;
    const auto Before = ContentsBelow(Outside);
    fs::create_directory_symlink(Outside, Swap);
    TFolderSwapper Swapper(Folder, Swap);
    Host.Sink.OnPrompt = [&](const std::string& Prompt) {
      if (!AtDeletion && fs::path(Prompt).parent_path() == Src + "/sub") Swapper.Start();
    };
    Host.Sink.OnStatus = [&](int Index, const std::string& Text) {
      if (AtDeletion && Index == 2 && Text != "No files deleted") Swapper.Start();
    };
    RunTask(WriteTask({Src}, Dest, Adjust));
    Host.Sink.OnPrompt = nullptr;
    Host.Sink.OnStatus = nullptr;
    ASSERT_TRUE(Swapper.Stop()) << LogText();
    EXPECT_EQ(ContentsBelow(Outside), Before) << "try " << Try;
    if (HasFailure()) break;
  }
}

// From the first deletion of the synchronisation on, a process swaps the
// destination folder with a link to a folder outside holding entries of the
// same names, over and over: whichever step of a deletion a swap hits,
// nothing outside is deleted, moved into the Trash or renamed as a kept copy.
TEST_F(RunWalkFileOpsTest, SynchronisationWithAFolderSwappedOverAndOverLeavesTheOutsideAlone) {
  zvtest::ScopedEnv Data("XDG_DATA_HOME", Dir / "home/.local/share");
  struct TCase {
    const char* Name;
    void (*Adjust)(TBackupTaskData&);
  } const Cases[] = {
      {"deleted", [](TBackupTaskData&) {}},
      {"into the Trash", [](TBackupTaskData& T) { T.UseRecycler = true; }},
      {"kept as synchronisation copies beside", [](TBackupTaskData& T) { KeepCopies(T, sdNone); }},
      {"kept as synchronisation copies in a subfolder",
       [](TBackupTaskData& T) { KeepCopies(T, sdSubDir); }},
      {"deleted with their security copies",
       [](TBackupTaskData& T) { KeepBak(T, sdSubDir, 0); }},
  };
  const std::string Outside = Dir / "outside";
  const std::string Folder = Dest + "/sub";
  const auto Fill = [&] {
    PutFile(Src + "/sub/keep.txt", "kept", kBaseTime);
    ASSERT_EQ(RunTask(WriteTask({Src}, Dest, [](TBackupTaskData& T) { T.DestMode = 2; })),
              kExitOK)
        << LogText();
    for (int I = 0; I < 300; ++I) {
      const std::string Name = "/gone" + std::to_string(I) + ".txt";
      PutFile(Folder + Name, "no longer in the source", kBaseTime);
      PutFile(Outside + Name, "theirs", kBaseTime);
    }
    for (int I = 0; I < 20; ++I) {
      const std::string Name = "/old" + std::to_string(I) + "/x.txt";
      PutFile(Folder + Name, "no longer in the source", kBaseTime);
      PutFile(Outside + Name, "theirs", kBaseTime);
    }
    // Security copies of the obsolete files, and files of their names
    // in the folder of that name outside.
    for (int I = 0; I < 100; ++I) {
      const std::string Name = "/old/gone" + std::to_string(I) + ".bak.txt";
      PutFile(Folder + Name, "a security copy", kBaseTime);
      PutFile(Outside + Name, "theirs", kBaseTime);
    }
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    ExpectOutsideAloneWhileSwapping(Folder, Outside, true, Fill, [&Case](TBackupTaskData& T) {
      T.DestMode = 2;
      T.SyncMode = 1;
      Case.Adjust(T);
    });
    if (HasFatalFailure()) return;
  }
}

// From the first file of a folder on, a process swaps its destination folder
// with a link to a folder outside holding files of the same names, over and
// over, while the run replaces each file there: nothing outside is renamed
// as a security copy, replaced or written.
TEST_F(RunWalkFileOpsTest, ReplacingWithAFolderSwappedOverAndOverLeavesTheOutsideAlone) {
  struct TCase {
    const char* Name;
    void (*Adjust)(TBackupTaskData&);
  } const Cases[] = {
      {"security copies beside", [](TBackupTaskData& T) { KeepBak(T, sdNone, 0); }},
      {"numbered security copies", [](TBackupTaskData& T) { KeepBak(T, sdNone, 3); }},
      {"security copies in a subfolder", [](TBackupTaskData& T) { KeepBak(T, sdSubDir, 0); }},
  };
  const std::string Outside = Dir / "outside";
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    const auto Adjust = [&Case](TBackupTaskData& T) {
      T.DestMode = 2;
      Case.Adjust(T);
    };
    const auto Fill = [&] {
      for (int I = 0; I < 120; ++I)
        PutFile(Src + "/sub/f" + std::to_string(I) + ".txt", "first", kBaseTime);
      ASSERT_EQ(RunTask(WriteTask({Src}, Dest, Adjust)), kExitOK) << LogText();
      for (int I = 0; I < 120; ++I) {
        const std::string Name = "/f" + std::to_string(I) + ".txt";
        PutFile(Src + "/sub" + Name, "second", kBaseTime + 1000);
        PutFile(Outside + Name, "theirs", kBaseTime);
      }
    };
    ExpectOutsideAloneWhileSwapping(Dest + "/sub", Outside, false, Fill, Adjust);
    if (HasFatalFailure()) return;
  }
}

// "Delete source files after backup" with a process that swaps the source
// folder with a link to a folder outside holding files of the same names,
// over and over, from the folder's first file on: nothing outside goes to
// the Trash.
TEST_F(RunWalkFileOpsTest, SourceFilesGoToTheTrashNeverThroughAFolderSwappedOverAndOver) {
  zvtest::ScopedEnv Data("XDG_DATA_HOME", Dir / "home/.local/share");
  const std::string Outside = Dir / "outside";
  const std::string Folder = Src + "/sub";
  const auto Fill = [&] {
    for (int I = 0; I < 150; ++I) {
      const std::string Name = "/f" + std::to_string(I) + ".txt";
      PutFile(Folder + Name, "the source's", kBaseTime);
      PutFile(Outside + Name, "theirs", kBaseTime);
    }
  };
  ExpectOutsideAloneWhileSwapping(Folder, Outside, false, Fill, [](TBackupTaskData& T) {
    T.DestMode = 2;
    T.DeleteSource = true;
  });
}

}  // namespace
