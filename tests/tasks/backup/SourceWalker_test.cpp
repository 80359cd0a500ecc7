// The walk of a source as its file sink sees it: which files are offered,
// in which order, and how a sink sends the walk back in a folder.
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/FolderSnapshot.h"
#include "core/PathUtils.h"
#include "support/TestSupport.h"
#include "tasks/backup/BackupTaskFile.h"
#include "tasks/backup/run/BackupRun.h"
#include "tasks/backup/run/walk/SourceWalker.h"

namespace {

namespace fs = std::filesystem;
using zvtest::TempDir;
using zvtest::WriteFileBytes;

// The cast gives the largest size_t, which no position in a listing reaches, so it can mean that
// no send back is waiting.
constexpr size_t kNoRewind = static_cast<size_t>(-1);

// The remote side of a run that has none: Used answers false, and the calls that could fail report
// success without touching a counter.
class TNoRemoteFolder final : public IWalkRemoteFolder {
public:
  bool Used() const override { return false; }
  bool Enter(const std::string&, const std::string&, bool, bool&, TRunCounters&) override {
    return true;
  }
  bool List(TRunCounters&) override { return true; }
};

class TNoFolderArchive final : public IWalkFolderArchive {
public:
  bool Open(const std::string&, const std::string&, const std::string&, TRunCounters&) override {
    return true;
  }
  void Finish(bool, TRunCounters&) override {}
};

// A simulated run's host that copies nothing: its sink notes each file
// offered (relative to the source) and sends the walk back once, where the
// case says.
class TFakeWalkHost final : public ISourceWalkHost, public IFileSink {
public:
  // The root is kept with its closing delimiter so that OfferFile can cut it off by length and
  // leave "sub/c.txt" rather than "/sub/c.txt".
  explicit TFakeWalkHost(std::string Root) : FRoot(AddPathDelimiter(Root)) {}

  std::vector<std::string> Offered;
  // Where a file of the root was in its listing, by name.
  std::map<std::string, size_t> Index;
  // After this file is offered for the first time (or, with AtBooking, at
  // the first booking after it), the walk goes back to the file BackTo.
  std::string Trigger;
  // This must name a file offered before the send back happens, because SendBack looks its
  // position up in Index.
  std::string BackTo;
  bool AtBooking = false;

  // Host and sink are one object, so the files noted here last just as long as the host that the
  // walker owns.
  IFileSink& FileSink() override { return *this; }
  bool DoBackup() const override { return false; }
  TSelectionContext SelectionContext() const override { return TSelectionContext(); }
  TDateTime Today() override { return 0; }
  const std::string& ReplSourceDrv() const override { return FNone; }
  TFileSystem SourceType() const override { return fsExt4; }
  const TArchiveState* ArchiveState() const override { return nullptr; }
  std::string SourceDest() const override { return std::string(); }
  bool ListCancelled() const override { return false; }
  void ShowElapsedTime() override {}
  int64_t TotalSize() const override { return FTotal; }
  void CountTotal(int64_t Selected) override { FTotal = Selected; }
  bool CreateDestFolder(const std::string&, bool) override { return true; }
  void LogFolderMade(const std::string&, bool) override {}
  void LimitCopyFolder(const std::string&, const std::string&) override {}
  uint32_t SetAttrWithRetry(const std::string&, uint32_t, const uint32_t*) override { return 0; }
  uint32_t OpenDestFolder(const std::string&, std::shared_ptr<const TDirHandle>&) override {
    return 5;
  }
  bool UploadFtpLinkInfo(const std::string&, const std::string&) override { return false; }
  std::unique_ptr<IWalkRemoteFolder> RemoteFolder() override {
    return std::make_unique<TNoRemoteFolder>();
  }
  bool AddZipFolderEntry(const std::string&, bool, TRunCounters&) override { return true; }
  void DropEmptyZipFolderEntry(const std::string&, bool) override {}
  std::unique_ptr<IWalkFolderArchive> FolderArchive() override {
    return std::make_unique<TNoFolderArchive>();
  }
  void NoteSharedDestFolder(const std::string&) override {}
  bool IsSharedDestFolder(const std::string&) const override { return false; }

  // Notes the file and its place in the listing, then arms the send back if this is the trigger.
  // Without AtBooking the send back is set within the same call, otherwise it waits for
  // CompletePending. An empty Trigger matches no file, as an offered name is not empty.
  int OfferFile(TCopyProps& Props, TRunCounters&, bool) override {
    const std::string Name = Props.SName.substr(FRoot.size());
    Offered.push_back(Name);
    Index[Name] = Props.WalkIndex;
    // The trigger is itself offered again after the walk went back. Without FSent, z.txt would arm
    // a second send back and the walk would go round between b.txt and z.txt without end.
    if (!FSent && Name == Trigger) FArmed = true;
    if (FArmed && !AtBooking) SendBack();
    return kFinishGoOn;
  }
  int CompletePending(TRunCounters&, bool) override {
    if (FArmed && AtBooking) SendBack();
    return kFinishGoOn;
  }
  // The callback is neither run nor kept; false tells the caller that nothing was deferred.
  bool DeferUntilBooked(std::function<void(TRunCounters&)>, TRunCounters&) override {
    return false;
  }
  // Reading the position also resets it, so one send back is handed out a single time and the next
  // call gets kNoRewind.
  size_t TakeRewind() override { return std::exchange(FRewind, kNoRewind); }
  void HoldFolderListing(std::shared_ptr<TFolderSnapshot> Listing) override {
    FListing = std::move(Listing);
  }
  std::shared_ptr<TFolderSnapshot> ReleaseFolderListing() override { return std::move(FListing); }

private:
  // Turns the name in BackTo into the position the walk is to resume from. Both flags change
  // first, so neither a later offer nor a later booking repeats it. The lookup with at() throws if
  // BackTo was not offered yet.
  void SendBack() {
    FArmed = false;
    FSent = true;
    FRewind = Index.at(BackTo);
  }

  std::string FRoot;
  // ReplSourceDrv returns a reference, so the empty string it answers with has to be a member and
  // not a temporary.
  std::string FNone;
  int64_t FTotal = 0;
  bool FArmed = false;
  bool FSent = false;
  size_t FRewind = kNoRewind;
  std::shared_ptr<TFolderSnapshot> FListing;
};

class SourceWalkerTest : public ::testing::Test {
protected:
  void SetUp() override {
    Src = Dir.path() + "/src";
    Dst = Dir.path() + "/dst";
    // Three files in the root and one at each of two levels below it, so a wrong order between a
    // folder's files and its subfolders shows in the list.
    for (const char* Name : {"a.txt", "b.txt", "z.txt", "sub/c.txt", "sub/deep/d.txt"}) {
      fs::create_directories(fs::path(Src + "/" + Name).parent_path());
      WriteFileBytes(Src + "/" + Name, "data\n");
    }
    Task.EmptyDirs = true;  // nothing is made at the destination
  }

  // Walks the source as an unattended or an interactive run: the files the
  // sink was offered.
  std::vector<std::string> Walk(std::unique_ptr<TFakeWalkHost> Host, bool Interactive) {
    // The host moves into the walker on the next line, so the reference is taken before. It stays
    // valid until Walker is destroyed, and the returned list is copied out before that happens.
    const TFakeWalkHost& Sink = *Host;
    TSourceWalker Walker(Context, std::move(Host));
    TExtensionList Entry(TTimePeriod(), sdmNormal);
    Entry.SPath = Src;
    TWalkParams P;
    P.SourceRoot = Src;
    P.DestRoot = Dst;
    P.Entry = &Entry;
    P.VisitedPath = Src;
    P.DirAttr = faDirectory;
    P.Interactive = Interactive;
    TRunCounters Counters;
    Walker.BackupDirectory(P, Counters);
    return Sink.Offered;
  }

  TempDir Dir;
  std::string Src, Dst;
  THeadlessRunHost RunHost{false};
  TTaskLog Log;
  TRunResult Result;
  TRunReport Report{RunHost, Log, Result};
  TBackupTaskData Task;
  TRunOptions Options;
  TPreparedRun Prepared;
  TRunCounters RunCounters;
  // Members are built in the order they are declared, so Report and Context have to stay below the
  // members they are built from.
  TRunContext Context{RunHost, Log, Report, Task, Options, Prepared, RunCounters};
};

TEST_F(SourceWalkerTest, TheSinkGetsEachFileOnceInWalkOrderAndASendBackRepeatsTheRestOnce) {
  const std::vector<std::string> Plain = {"sub/deep/d.txt", "sub/c.txt", "a.txt", "b.txt",
                                          "z.txt"};
  const std::vector<std::string> Repeated = {"sub/deep/d.txt", "sub/c.txt", "a.txt", "b.txt",
                                             "z.txt", "b.txt", "z.txt"};
  struct TCase {
    const char* Name;
    bool Interactive;
    const char* Trigger;  // empty: the sink never sends the walk back
    bool AtBooking;
    std::vector<std::string> Offered;
  } const Cases[] = {
      {"unattended, subfolders before the files", false, "", false, Plain},
      {"interactive, subfolders before the files", true, "", false, Plain},
      {"sent back right after a file", false, "z.txt", false, Repeated},
      {"sent back at the booking that ends the folder", true, "z.txt", true, Repeated},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    auto Host = std::make_unique<TFakeWalkHost>(Src);
    Host->Trigger = Case.Trigger;
    // Set for the plain cases too, where it has no effect because nothing arms the send back.
    Host->BackTo = "b.txt";
    Host->AtBooking = Case.AtBooking;
    EXPECT_EQ(Walk(std::move(Host), Case.Interactive), Case.Offered);
  }
}

TEST_F(SourceWalkerTest, LinksBackIntoTheTreeOrToAFolderWalkedAlreadyAreNotWalkedAgain) {
  Task.UseJunctions = true;
  // The first link leads to the source itself, an ancestor of the folder it lies in, and would
  // make the walk endless if it were followed.
  ASSERT_EQ(symlink(Src.c_str(), (Src + "/sub/back").c_str()), 0);
  // The second link makes no loop but would offer d.txt twice, once below sub/deep and once below
  // sub/twin. The expected list is the same as without links.
  ASSERT_EQ(symlink((Src + "/sub/deep").c_str(), (Src + "/sub/twin").c_str()), 0);
  EXPECT_EQ(Walk(std::make_unique<TFakeWalkHost>(Src), false),
            (std::vector<std::string>{"sub/deep/d.txt", "sub/c.txt", "a.txt", "b.txt", "z.txt"}));
}

}  // namespace
