// The local copier decides on each file offered to it and asks its host
// for everything it does not own: a simulation writes nothing, and what it
// asks the host (a claim, a booking, an up-to-date line) follows the file's
// case.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/XlFileUtils.h"
#include "platform/TempFiles.h"
#include "support/TestSupport.h"
#include "tasks/backup/RunFixture.h"
#include "tasks/backup/run/BackupRun.h"
#include "tasks/backup/run/copy/LocalCopier.h"
#include "tasks/backup/run/copy/CopyRules.h"

namespace {

using zvrun::kBaseTime;
using zvrun::PutFile;

// A table of cases drives a local copier through one offer each, with a fake host standing in for
// the rest of the run. The fake gives fixed answers and writes down the claims, bookings and
// security copies asked of it. Each row builds its own folders and run objects, hands the fake
// over to the copier and keeps a reference to it. After the offer, the returned step, the recorded
// calls, the counters and the destination's files are compared with the row.
class TFakeCopierHost final : public ILocalCopierHost {
public:
  TLocalCopyScene Scene() const override {
    TLocalCopyScene Scene;
    // This flag makes every offer in the test a simulation; the other fields keep their defaults.
    Scene.DoBackup = false;
    return Scene;
  }
  bool Encrypts() const override { return false; }
  std::unique_ptr<TEncryption> NewEncryption() override { return nullptr; }
  // The return type is a reference, so even an empty pointer has to live in a member: a temporary
  // would be gone before the caller could read it.
  const std::shared_ptr<TUnconfirmedCopies>& Unconfirmed() override { return NoRecord; }
  const std::shared_ptr<TFolderSnapshot>& DestListing() const override { return Listing; }
  const std::string& CurDir() const override { return Dir; }
  const std::shared_ptr<const TDirHandle>& CurDirHandle() const override { return DirHandle; }
  void MoveToDestFolder(const std::string& ADir) override { Dir = ADir; }
  void NewMedium(const std::string& ADir) override {
    Dir = ADir;
    Listing.reset();
    DirHandle.reset();
  }

  TStoredForm StoredFormOf(const TCopyProps&) override { return TStoredForm(); }
  bool CompressesFile(const std::string&) override { return false; }
  bool ClaimStoredName(const TCopyProps&, TRunCounters&) override {
    // Recorded before the answer is given, so a refused claim shows up too: the row "name taken"
    // expects exactly one "claim".
    Calls.push_back("claim");
    return ClaimGranted;
  }
  void LogCopyStart(const TCopyProps&, const TStoredForm&, TCopyLetters, const std::string&,
                    TCopyReason, const std::string&) override {}
  void LogUpToDate(const TCopyProps&, const std::string&, TCopyReason,
                   const std::string&) override {}
  int FinishFileCopy(int Code, TCopyProps&, TRunCounters&, bool) override {
    // The code becomes part of the text, so a booking with code 2 reads "book 2" and a booking
    // with another code fails the comparison.
    Calls.push_back("book " + std::to_string(Code));
    return kFinishGoOn;
  }
  int BookZipEntry(TZipWrite::TPrepared&) override { return kFileNotCopied; }
  bool MarkFileBackedUp(TCopyProps&, const TArchiveEntry*) override { return false; }
  bool KeepSecurityCopy(TCopyProps&, TRunCounters&, bool*) override {
    // No row expects "keep", so a simulation that asked for a security copy would fail.
    Calls.push_back("keep");
    return true;
  }
  void PruneSecurityCopies(const TCopyProps&) override {}
  void ShowElapsedTime() override {}
  void ShowTaskProgress(int, int64_t) override {}

  bool StopsForUnwritableDestination(const std::string&) override { return false; }
  bool CreateDirWithRetry(const std::string&) override { return false; }
  uint32_t OpenDestFolder(const std::string&, std::shared_ptr<const TDirHandle>&) override {
    return 1;
  }
  uint32_t HoldDestFolder(const std::string&) override { return 1; }
  bool DestFolderUnchanged(const std::string&, const TDirHandle&) override { return false; }
  void LimitCopyFolder(const std::string&, const std::string&) override {}
  uint32_t SetAttr(const std::string&, uint32_t) override { return 0; }
  bool FileDelete(const std::string&, const std::string&, const TDirHandle*) override {
    return false;
  }
  int RenameWithRetry(const std::string&, const std::string&, const std::string&, std::string&,
                      const TDirHandle*, const TDirHandle*) override {
    return 1;
  }

  bool ClaimGranted = true;
  // The vectors are compared whole, so order and number of calls count as well.
  std::vector<std::string> Calls;

private:
  std::shared_ptr<TUnconfirmedCopies> NoRecord;
  std::shared_ptr<TFolderSnapshot> Listing;
  std::string Dir;
  std::shared_ptr<const TDirHandle> DirHandle;
};

TEST(LocalCopierTest, OfferAsksTheHostByTheFilesCase) {
  struct TCase {
    const char* Name;
    bool Stored;    // a copy with the source's time and size is there
    bool LongName;  // the stored name is longer than a folder holds
    bool ClaimGranted;
    TBuStatus Status;
    int Step;  // what the offer returns
    std::vector<std::string> Calls;
    int Errors;
  };
  const std::string Long(kMaxFileNameBytes + 1, 'n');
  // A booking follows only for the missing copy. The name that is too long is turned down before
  // any claim and counts as an error, while a cancelled run still claims its name but stops
  // without booking.
  const TCase Cases[] = {
      {"missing copy", false, false, true, bsOK, kFinishGoOn, {"claim", "book 2"}, 0},
      {"up to date", true, false, true, bsOK, kFinishGoOn, {"claim"}, 0},
      {"name taken", false, false, false, bsOK, kFinishGoOn, {"claim"}, 0},
      {"name too long", false, true, true, bsOK, kFinishGoOn, {}, 1},
      {"run cancelled", false, false, true, bsCanceled, kFinishStop, {"claim"}, 0},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    zvtest::TempDir Dir;
    const std::string Src = Dir / "src";
    const std::string Dst = Dir / "dst";
    // Only the destination name gets too long; the source stays a.txt, which the file system can
    // hold.
    const std::string Name = Case.LongName ? Long : std::string("a.txt");
    PutFile(Src + "/a.txt", "content\n", kBaseTime);
    if (Case.Stored) PutFile(Dst + "/" + Name, "content\n", kBaseTime);
    const auto Before = zvrun::FilesBelow(Dst);

    TTaskLog Log;
    THeadlessRunHost RunHost(false);
    TRunResult Result;
    TRunReport Report(RunHost, Log, Result);
    TBackupTaskData Task;
    TDateTime Start = 0;
    TWorkerWatch Watch(RunHost.Clock(), RunHost.Requests(), RunHost.Progress(), Task.CopyTimeout,
                       Start);
    TRunCounters Counters;
    TRunOptions Options;
    TPreparedRun Prepared;
    const TRunContext Context{RunHost, Log, Report, Task, Options, Prepared, Counters};
    auto Host = std::make_unique<TFakeCopierHost>();
    // Taken before the move, which leaves Host null. The fake itself stays at its address, so the
    // reference is good for as long as the copier keeps it.
    TFakeCopierHost& Fake = *Host;
    zvrun::PutStatus(Report.Outcome(), Case.Status);
    Fake.ClaimGranted = Case.ClaimGranted;
    TLocalCopier Copier(std::move(Host), Context, Watch);

    TCopyProps Props;
    Props.SRoot = Src + "/";
    Props.SName = Src + "/a.txt";
    Props.RName = Props.SName;
    Props.DDir = Dst + "/";
    Props.DName = Dst + "/" + Name;
    // The offer needs the source's real time and size to recognise the stored copy as equal.
    ASSERT_TRUE(LongGetFileInfo(Props.SName, Props.SInfo));
    EXPECT_EQ(Copier.Offer(Props, Counters, false), Case.Step);
    EXPECT_EQ(Fake.Calls, Case.Calls);
    // The file counts as selected in every row, even when it is refused or the run is cancelled.
    EXPECT_EQ(Counters.FilesSelected, 1);
    EXPECT_EQ(Counters.Errors, Case.Errors);
    // A simulation leaves the destination as it was.
    EXPECT_EQ(zvrun::FilesBelow(Dst), Before);
    EXPECT_EQ(Copier.TakeRewind(), TLocalCopier::kNoRewind);
  }
}

}  // namespace
