// A restore writes only into the folders it opened below its target: a
// folder swapped for a link during the run is never written through, the
// files under construction are private, and what killed restores left is
// swept.
#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "RestoreFixture.h"
#include "core/ZvSettings.h"
#include "platform/TempFiles.h"

namespace zvrestore {
namespace {

// Every entry below Root, folders included.
std::set<std::string> EntriesBelow(const std::string& Root) {
  std::set<std::string> Found;
  std::error_code Ec;
  for (auto It = fs::recursive_directory_iterator(Root, Ec); !Ec && It != fs::end(It);
       It.increment(Ec))
    Found.insert(fs::relative(It->path(), Root));
  return Found;
}

struct TForm {
  const char* Name;
  bool Compress;
  int DestMode;  // 0 separate files, 4 one archive
};

const TForm kForms[] = {{"plain", false, 0}, {"gzip", true, 0}, {"one archive", false, 4}};

class RestoreTargetSafetyTest : public TRestoreFixture {
 protected:
  void BackupOf(const TForm& Form) {
    ASSERT_EQ(RunTask(WriteTask({Src}, Dest,
                                [&](TBackupTaskData& T) {
                                  T.Compress = Form.Compress;
                                  T.DestMode = Form.DestMode;
                                  T.ZipName = "arc";
                                })),
              kExitOK)
        << LogText();
  }

  // Where a restore of Form puts the folder of File (relative to Out): a
  // one-archive backup keeps the source's whole path. Out is left empty.
  std::string FolderOf(const std::string& Task, const std::string& File) {
    fs::remove_all(Out);
    EXPECT_EQ(RunRestore(Task), kExitOK) << RestoreLogText();
    std::string Found;
    for (const auto& Item : fs::recursive_directory_iterator(Out))
      if (Item.path().filename() == File) Found = fs::relative(Item.path().parent_path(), Out);
    fs::remove_all(Out);
    EXPECT_FALSE(Found.empty()) << File;
    return Found;
  }

  std::string TaskOf(const TForm& Form) {
    const bool Zip = Form.DestMode == 4;
    return WriteRestoreTask(Zip ? std::string(Dest) + "/arc.zip" : MirrorOfSrc(), Out,
                            [&](TRestoreTask& T) {
                              if (Zip) T.RestMode = kRestZipFile;
                            });
  }
};

// A process that can write to the target swaps a folder the restore writes
// to with a link to a folder outside, over and over: whichever moment the
// swap hits, nothing lands outside and the outside folder keeps its mode.
TEST_F(RestoreTargetSafetyTest, AFolderSwappedForALinkDuringTheRunIsNeverWrittenThrough) {
  for (int I = 0; I < 150; ++I)
    PutFile(Src + "/d/f" + std::to_string(I) + ".txt", std::string(2000 + I, 'x'), kBaseTime);
  PutFile(Src + "/d/e/deep.txt", "deep", kBaseTime);
  chmod((Src + "/d").c_str(), 0700);
  for (const TForm& Form : kForms) {
    SCOPED_TRACE(Form.Name);
    fs::remove_all(Dest);
    BackupOf(Form);
    const std::string Task = TaskOf(Form);
    const std::string Folder = Out + "/" + FolderOf(Task, "f0.txt");
    const std::string Swap = fs::path(Folder).parent_path() / "swap";
    constexpr int kTries = 6;
    for (int Try = 0; Try < kTries; ++Try) {
      fs::remove_all(Out);
      fs::remove_all(Outside);
      fs::create_directories(Outside);
      chmod(Outside.c_str(), 0755);
      fs::create_directories(Folder);
      fs::create_directory_symlink(Outside, Swap);
      std::atomic<bool> Stop{false};
      std::thread Swapper([&] {
        const std::string& A = Folder;
        const std::string& B = Swap;
        // Bounded: a fixed number of swaps at most, however long the run.
        for (int N = 0; N < 2000000 && !Stop.load(); ++N)
          renameat2(AT_FDCWD, A.c_str(), AT_FDCWD, B.c_str(), RENAME_EXCHANGE);
      });
      const int Code = RunRestore(Task);
      Stop = true;
      Swapper.join();
      EXPECT_TRUE(Code == kExitOK || Code == kExitErrors) << Code;
      EXPECT_TRUE(EntriesBelow(Outside).empty()) << "try " << Try << ": "
                                                 << *EntriesBelow(Outside).begin();
      EXPECT_EQ(ModeOf(Outside), 0755u) << "try " << Try;
      if (HasFailure()) break;
    }
  }
}

// A process that can write to the target swaps a folder the synchronisation
// deletes in with a link to a folder outside holding files of the same
// names: none of them goes, whenever the swap comes.
TEST_F(RestoreTargetSafetyTest, SynchronisationNeverDeletesThroughAFolderSwappedForALink) {
  PutFile(Src + "/d/kept.txt", "kept", kBaseTime);
  BackupOf(kForms[0]);
  const std::string Task = WriteRestoreTask(MirrorOfSrc(), Out, [](TRestoreTask& T) {
    T.SyncMode = true;
    T.Overwrite = kOverwriteOlder;
    T.EmptyDirs = false;
  });
  const std::string Folder = Out + "/d";
  const std::string Swap = Out + "/swap";
  constexpr int kTries = 6;
  for (int Try = 0; Try < kTries; ++Try) {
    fs::remove_all(Out);
    fs::remove_all(Outside);
    for (int I = 0; I < 300; ++I) {
      const std::string Name = "/obsolete" + std::to_string(I) + ".txt";
      PutFile(Folder + Name, "the target's", kBaseTime);
      PutFile(Outside + Name, "not the target's", kBaseTime);
    }
    const std::set<std::string> Before = FilesBelow(Outside);
    fs::create_directory_symlink(Outside, Swap);
    std::atomic<bool> Stop{false};
    std::thread Swapper([&] {
      for (int N = 0; N < 2000000 && !Stop.load(); ++N)
        renameat2(AT_FDCWD, Folder.c_str(), AT_FDCWD, Swap.c_str(), RENAME_EXCHANGE);
    });
    const int Code = RunRestore(Task);
    Stop = true;
    Swapper.join();
    EXPECT_TRUE(Code == kExitOK || Code == kExitErrors) << Code;
    EXPECT_EQ(FilesBelow(Outside), Before) << "try " << Try << "\n" << RestoreLogText();
    if (HasFailure()) break;
  }
}

// Another account made, before the run came, a folder below the backup's
// destination and below the restore's target, where the run would put its
// copies of a private folder: it gets no copy to read, and the log says why.
TEST_F(RestoreTargetSafetyTest, AnotherAccountsFolderBelowTheDestinationOrTargetGetsNoCopy) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to act as a second account";
  PutFile(Src + "/pub/secret.txt", "secret", kBaseTime);
  chmod((Src + "/pub").c_str(), 0700);
  const auto TheirsAt = [](const std::string& Folder) {
    fs::create_directories(Folder);
    EXPECT_EQ(chown(Folder.c_str(), 65534, 65534), 0);
    EXPECT_EQ(chmod(Folder.c_str(), 0777), 0);
  };
  const std::string Mirror = MirrorOfSrc();
  TheirsAt(Mirror + "/pub");
  EXPECT_NE(RunTask(WriteTask({Src}, Dest)), kExitOK);
  EXPECT_FALSE(fs::exists(Mirror + "/pub/secret.txt"));
  EXPECT_NE(LogText().find("belongs to the account \"nobody\""), std::string::npos) << LogText();
  EXPECT_EQ(ModeOf(Mirror + "/pub"), 0777u);
  // The run's own folder there is used as ever.
  fs::remove_all(Mirror + "/pub");
  ASSERT_EQ(RunTask(WriteTask({Src}, Dest)), kExitOK) << LogText();
  ASSERT_TRUE(fs::exists(Mirror + "/pub/secret.txt"));

  TheirsAt(Out + "/pub");
  const std::string Task = WriteRestoreTask(Mirror, Out);
  EXPECT_NE(RunRestore(Task), kExitOK);
  EXPECT_FALSE(fs::exists(Out + "/pub/secret.txt"));
  EXPECT_NE(RestoreLogText().find("belongs to the account \"nobody\""), std::string::npos)
      << RestoreLogText();
  fs::remove_all(Out + "/pub");
  EXPECT_EQ(RunRestore(Task), kExitOK) << RestoreLogText();
  EXPECT_EQ(zvtest::ReadFileBytes(Out + "/pub/secret.txt"), "secret");
}

// While an entry is written nobody else can read it, whatever mode the
// finished file gets: a named temporary is readable by its owner alone, and
// an output written unnamed takes its name only once whole.
TEST_F(RestoreTargetSafetyTest, AFileUnderConstructionIsPrivate) {
  // Large enough that the file is still being written when a watcher on a
  // loaded machine gets its turn.
  constexpr int64_t kSize = 32 << 20;
  // The program's block size (the tests load no settings).
  const int Block = ZvSettings.CopySettings.BufferSize;
  ZvSettings.CopySettings.BufferSize = 256 << 10;
  struct TBack {
    int Value;
    ~TBack() { ZvSettings.CopySettings.BufferSize = Value; }
  } Back{Block};
  PutFile(Src + "/big.bin", Pseudorandom(kSize, 7), kBaseTime);
  chmod((Src + "/big.bin").c_str(), 0644);
  for (const TForm& Form : kForms) {
    SCOPED_TRACE(Form.Name);
    fs::remove_all(Dest);
    BackupOf(Form);
    const std::string Task = TaskOf(Form);
    const std::string Folder = Out + "/" + FolderOf(Task, "big.bin");
    fs::create_directories(Folder);
    int Judged = 0;
    unsigned WorstMode = 0;
    std::string Names;
    // Per attempt: hidden names seen, and the target's own name made by a
    // link of the whole file (a rename shows no creation).
    int Hidden = 0;
    bool AppearedWhole = false;
    bool AppearedPart = false;
    // A watcher that gets its turn only after the data is written judges
    // nothing: on a loaded machine the restore is made again.
    for (int Attempt = 0; Attempt < 5 && Judged == 0 && !(AppearedWhole && Hidden == 0);
         ++Attempt) {
      Hidden = 0;
      AppearedWhole = false;
      fs::remove(Folder + "/big.bin");
      const int Watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
      ASSERT_GE(Watch, 0);
      ASSERT_GE(inotify_add_watch(Watch, Folder.c_str(), IN_CREATE), 0);
      std::atomic<bool> Stop{false};
      // Each new hidden file is looked at as soon as it appears, while its
      // data is still being written.
      std::thread Watcher([&] {
        alignas(inotify_event) char Buffer[4096];
        const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!Stop.load() && std::chrono::steady_clock::now() < Deadline) {
          pollfd Poll{Watch, POLLIN, 0};
          if (poll(&Poll, 1, 20) <= 0) continue;
          const ssize_t Got = read(Watch, Buffer, sizeof Buffer);
          for (ssize_t At = 0; At < Got;) {
            const auto* Event = reinterpret_cast<const inotify_event*>(Buffer + At);
            At += static_cast<ssize_t>(sizeof(inotify_event) + Event->len);
            const std::string Name = Event->len ? Event->name : "";
            struct stat St {};
            if (Name.empty() || lstat((Folder + "/" + Name).c_str(), &St) != 0) continue;
            if (Name[0] != '.') {
              if (Name != "big.bin") continue;
              (St.st_size >= kSize ? AppearedWhole : AppearedPart) = true;
              continue;
            }
            ++Hidden;
            if (St.st_size >= kSize) continue;
            ++Judged;
            WorstMode |= St.st_mode & 0077;
            Names += Name + " ";
          }
        }
      });
      const int Code = RunRestore(Task);
      Stop = true;
      Watcher.join();
      close(Watch);
      EXPECT_EQ(Code, kExitOK) << RestoreLogText();
    }
    EXPECT_TRUE(Judged > 0 || (AppearedWhole && Hidden == 0))
        << "neither a temporary nor the whole file was seen appear";
    EXPECT_FALSE(AppearedPart) << "the target had its name before it was whole";
    EXPECT_EQ(WorstMode, 0u) << Names;
    EXPECT_EQ(ModeOf(Folder + "/big.bin"), 0644u);
  }
}

// What a killed restore left under the program's temporary names goes; a
// temporary that a living writer holds stays, and so do the user's files,
// those of the same form without the program's proof included.
TEST_F(RestoreTargetSafetyTest, LeftoversOfKilledRestoresAreSwept) {
  PutFile(Src + "/sub/a.txt", "alpha", kBaseTime);
  const TForm Forms[] = {kForms[0], kForms[2]};
  for (const TForm& Form : Forms) {
    SCOPED_TRACE(Form.Name);
    fs::remove_all(Dest);
    BackupOf(Form);
    const std::string Task = TaskOf(Form);
    const std::string Folder = Out + "/" + FolderOf(Task, "a.txt");
    const std::string Left = Folder + "/" + TempFileName(".a.txt", TempUniqueValue());
    PutFile(Left, "plaintext of a killed run", kBaseTime);
    const std::string Users[] = {"/.keep.tmp", "/.draft.00000000abcd.tmp"};
    for (const std::string& User : Users) PutFile(Folder + User, "the user's", kBaseTime);
    TFsFd Held;
    std::string HeldPath;
    ASSERT_EQ(TempCreateLocked(Folder, ".b.txt", O_RDWR, 0600, Held, HeldPath), 0u);
    EXPECT_EQ(RunRestore(Task), kExitOK) << RestoreLogText();
    EXPECT_FALSE(fs::exists(Left));
    EXPECT_TRUE(fs::exists(HeldPath));
    for (const std::string& User : Users)
      EXPECT_EQ(zvtest::ReadFileBytes(Folder + User), "the user's") << User;
    EXPECT_EQ(RestoreLogText().find("00000000abcd"), std::string::npos) << RestoreLogText();
    EXPECT_EQ(zvtest::ReadFileBytes(Folder + "/a.txt"), "alpha");
  }
}

}  // namespace
}  // namespace zvrestore
