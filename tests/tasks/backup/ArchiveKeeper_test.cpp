// The archive keeper through its narrow way in: the files of a folder's
// archive count as backed up only once the archive is finished; a walk
// that leaves the folder before takes them back. Simulated archives, so
// that nothing is written.
#include "tasks/backup/run/zip/ArchiveKeeper.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tasks/backup/RunFixture.h"
#include "tasks/backup/run/copy/CopyQueue.h"
#include "tasks/backup/run/zip/DirZip.h"

namespace {

using zvrun::TTestHost;

// The fake host keeps a reference to the bench, and the bench owns the keeper that owns the fake.
// The declaration breaks that circle, and FinishFileCopy, which reaches into the bench's members,
// is therefore defined below the bench.
struct TKeeperBench;

// A run that books each file as the real one does for a folder's archive:
// copied at once, its line (here: its count) waiting with the archive, its
// mark kept pending.
class TFakeArchiveHost final : public IArchiveHost {
public:
  explicit TFakeArchiveHost(TKeeperBench& ABench) : Bench(ABench) {}

  bool DoBackup() const override { return false; }
  void SetExitCode(int) override {}
  TDateTime Now() override { return 0; }
  TThreadPriority CopyPriority() const override { return tpNormal; }
  std::string SourceDir() const override { return "/src"; }
  std::string SourceRoot() const override { return "/"; }
  std::string SourceVolumeLabel() override { return std::string(); }
  std::string VssDocument() const override { return std::string(); }
  void LogDestLine(const std::string&) override {}
  std::string DeletedText(const std::string& Name) const override { return Name; }
  void CreateDirQuiet(const std::string&) override {}
  bool CreateDirWithRetry(const std::string&, const std::string&, bool) override { return true; }
  TExtFtp* Ftp() override { return nullptr; }
  TFileErrorCode UploadZipSet(const std::string&, const std::string&, bool, int64_t&, int&,
                              const std::string&) override {
    return 0;
  }
  bool CompressesFile(const std::string&) override { return true; }
  bool TracksArchiveMarks() const override { return false; }
  int MakeRoomForCopy(int64_t, TRunCounters&, bool) override { return kFinishGoOn; }
  void SubmitAhead(std::unique_ptr<TCopyThread>, int64_t, TCopyJob&&) override {}
  int CompletePendingCopy(TRunCounters&, bool) override { return kFinishGoOn; }
  int FinishFileCopy(int Code, TCopyProps& Props, TRunCounters& Counters, bool) override;
  void ShowTaskProgress(int, int64_t) override {}
  TCopyProps& ActiveCopy() override { return Active; }
  // Records the name in place of setting a mark, so the test can count which sources were marked
  // and see that none was while the archive was still open.
  bool MarkFileBackedUp(TCopyProps& Props, const TArchiveEntry*) override {
    Marked.push_back(Props.SName);
    return true;
  }
  bool RecycleSource(const TCopyProps&, TRunCounters&, bool) override { return true; }

  TKeeperBench& Bench;
  TCopyProps Active;
  std::vector<std::string> Marked;
};

// The order of the members matters: Report, Context, Watch and Guard are built from members
// declared above them. Keeper comes last, so it is destroyed first, while the counters and the log
// it was given still exist.
struct TKeeperBench {
  TTestHost Host;
  TTaskLog Log;
  TRunResult Result;
  TRunReport Report{Host, Log, Result};
  TBackupTaskData Task;
  TRunOptions Options;
  TPreparedRun Prepared;
  TRunCounters Counters;
  TRunContext Context{Host, Log, Report, Task, Options, Prepared, Counters};
  TDateTime Start = 0;
  TWorkerWatch Watch{Host.Clock(), Host.Requests(), Host.Progress(), Task.CopyTimeout, Start};
  TMountGuard Guard{Task, false, Log, Counters, {}};
  std::unique_ptr<TZipWrite> Writer;
  bool Simulated = false;
  int FilesAdded = 0;
  TArchiveFileLines Lines;
  int UnlistedFiles = 0;
  int64_t UnlistedBytes = 0;
  std::vector<std::pair<std::string, bool>> KeepReasons;
  TFakeArchiveHost* Fake = nullptr;
  std::unique_ptr<TArchiveKeeper> Keeper;

  TKeeperBench() {
    Task.DestMode = 6;
    Task.ArchBit = true;
    Prepared.ZipName = "folder.zip";
    auto AHost = std::make_unique<TFakeArchiveHost>(*this);
    // The raw pointer is taken before the move, because the keeper owns the host from then on. It
    // is valid only as long as Keeper lives.
    Fake = AHost.get();
    Keeper = std::make_unique<TArchiveKeeper>(
        std::move(AHost), Context, TArchiveKeeper::TParts{Watch, Guard},
        TArchiveShared{Writer, Simulated, FilesAdded, Lines, UnlistedFiles, UnlistedBytes,
                       KeepReasons});
  }
};

int TFakeArchiveHost::FinishFileCopy(int Code, TCopyProps& Props, TRunCounters& Counters, bool) {
  // Any other code books nothing, so a file that was not copied leaves the counters, the unlisted
  // sums and the pending marks as they were.
  if (Code != kFileCopied) return kFinishGoOn;
  ++Counters.FilesCopied;
  Counters.BytesCopied += Props.SInfo.Size;
  // These two are the variables handed to the keeper by reference in TArchiveShared. Their return
  // to zero at the end of the test therefore shows that the keeper settled them, whether the
  // folder was finished or left.
  ++Bench.UnlistedFiles;
  Bench.UnlistedBytes += Props.SInfo.Size;
  Bench.Keeper->KeepPending(Props);
  return kFinishGoOn;
}

TEST(ArchiveKeeper, FilesOfAFolderArchiveCountOnlyOnceItIsFinished) {
  struct TCase {
    const char* Name;
    int Files;
    bool IsRoot;
    bool Finished;    // false: the walk leaves the folder before its end
    int Marked;       // sources marked as backed up
    int FilesCopied;  // the run's count after the folder
    int64_t BytesCopied;
  } const Cases[] = {
      {"finished with files", 3, false, true, 3, 3, 30},
      {"left before its end", 3, false, false, 0, 0, 0},
      {"root left before its end", 2, true, false, 0, 0, 0},
      {"finished without files", 0, false, true, 0, 0, 0},
      {"root finished without files", 0, true, true, 0, 0, 0},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    TKeeperBench Bench;
    {
      // The inner block ends the life of DirZip before the counts are checked. In the cases that
      // never call Finish, leaving the block is the only event that can take the files back;
      // without the block they would still be booked when the expectations run.
      TDirZip DirZip(*Bench.Keeper);
      ASSERT_TRUE(DirZip.Open("/src/dir/", "/dest/dir/", "dir/", Bench.Counters));
      // Opening the archive sets the flag through the shared reference, as the fake's DoBackup
      // answers false.
      EXPECT_TRUE(Bench.Simulated);
      for (int I = 0; I < Case.Files; ++I) {
        TCopyProps Props;
        Props.SName = Props.RName = "/src/dir/f" + std::to_string(I);
        Props.DName = "dir/f" + std::to_string(I);
        Props.SRoot = "/src/";
        // Ten bytes a file make the sums easy to follow: three files in a finished archive give 30
        // bytes copied, and the same three in an archive left early give 0.
        Props.SInfo.Size = 10;
        Props.SInfo.Attr = faArchive;
        EXPECT_EQ(Bench.Keeper->OfferFile(Props, Bench.Counters, false), kFinishGoOn);
      }
      EXPECT_EQ(Bench.FilesAdded, Case.Files);
      // Selection is counted as files are offered, so it is checked before the folder ends and
      // does not depend on Finished.
      EXPECT_EQ(Bench.Counters.FilesSelected, Case.Files);
      if (Case.Finished) DirZip.Finish(Case.IsRoot, Bench.Counters);
    }
    EXPECT_EQ(static_cast<int>(Bench.Fake->Marked.size()), Case.Marked);
    EXPECT_EQ(Bench.Counters.FilesCopied, Case.FilesCopied);
    EXPECT_EQ(Bench.Counters.BytesCopied, Case.BytesCopied);
    // Nothing waits for the next folder's archive.
    EXPECT_EQ(Bench.UnlistedFiles, 0);
    EXPECT_FALSE(Bench.Simulated);
  }
}

}  // namespace
