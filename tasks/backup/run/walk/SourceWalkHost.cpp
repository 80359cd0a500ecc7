// The run's side of the walk of its sources (SourceWalker.h): the adapter
// through which the walker reaches the run's destination, its archive and
// its file sinks.
#include <cmath>
#include <functional>
#include <memory>
#include <utility>

#include "core/FolderSnapshot.h"
#include "tasks/backup/run/BackupRun.h"
#include "tasks/backup/run/zip/DirZip.h"
#include "tasks/backup/run/walk/SourceWalker.h"

namespace {

// Passes the walker's calls to an FTP folder object that it owns. BackupDirectory makes one on
// each folder's call, also for tasks without a server, so it asks Used() before it calls Enter;
// the object lives until that call returns.
class TRunRemoteFolder final : public IWalkRemoteFolder {
public:
  explicit TRunRemoteFolder(TFtpDestination& Dest) : FFolder(Dest) {}
  bool Used() const override { return FFolder.Used(); }
  // Selected goes in and out: the walker goes on with whatever value is left in it. A false result
  // ends the folder at once, before its subfolders are walked.
  bool Enter(const std::string& FtpRoot, const std::string& DstDir, bool IsRoot, bool& Selected,
             TRunCounters& Counters) override {
    return FFolder.Enter(FtpRoot, DstDir, IsRoot, Selected, Counters);
  }
  bool List(TRunCounters& Counters) override { return FFolder.List(Counters); }

private:
  TFtpWalkFolder FFolder;
};

// Made for each folder whose files are reached, whatever the method. The walker calls Open only
// for methods with an archive per folder, but Finish for the others too, so Finish has to cope
// with an archive that was not opened.
class TRunFolderArchive final : public IWalkFolderArchive {
public:
  explicit TRunFolderArchive(TArchiveKeeper& Archives) : FZip(Archives) {}
  bool Open(const std::string& SrcDir, const std::string& DstDir, const std::string& RelDir,
            TRunCounters& Counters) override {
    return FZip.Open(SrcDir, DstDir, RelDir, Counters);
  }
  void Finish(bool IsRoot, TRunCounters& Counters) override { FZip.Finish(IsRoot, Counters); }

private:
  TDirZip FZip;
};

// The run as the walker's host and its file sink: each file goes where the
// task's method sends it.
}  // namespace

// One object serves as host and file sink, so the sink reference the walker keeps stays valid as
// long as the host it owns.
class TRunWalkHost final : public ISourceWalkHost, public IFileSink {
public:
  explicit TRunWalkHost(TBackupRun& Run) : FRun(Run) {}

  IFileSink& FileSink() override { return *this; }

  bool DoBackup() const override { return FRun.Options.DoBackup; }
  TSelectionContext SelectionContext() const override { return FRun.SelectionContext(); }
  // Without a stored day the time of day is cut off: 45000.75 gives 45000. The result is not
  // stored, so such calls on both sides of midnight give different days.
  TDateTime Today() override { return FRun.Heute > 0 ? FRun.Heute : std::floor(FRun.Now()); }
  const std::string& ReplSourceDrv() const override { return FRun.Options.ReplSourceDrv; }
  TFileSystem SourceType() const override { return FRun.SourceType; }
  // Null when the run has no archive state; the walker then leaves the file's attributes as read.
  // The run keeps ownership.
  const TArchiveState* ArchiveState() const override { return FRun.ArchiveState.get(); }
  std::string SourceDest() const override { return FRun.LastSourceDest; }
  // Without a flag the listing cannot be cancelled. Relaxed order is enough, since only the flag
  // itself is read.
  bool ListCancelled() const override {
    return FRun.ListCancel && FRun.ListCancel->load(std::memory_order_relaxed);
  }

  void ShowElapsedTime() override { FRun.ShowElapsedTime(); }
  int64_t TotalSize() const override { return FRun.TotalSize; }
  // Selected replaces the total and is not added to it: with a total of 100, a walk that has found
  // 101 sets 101.
  void CountTotal(int64_t Selected) override {
    FRun.TotalSize = Selected;
    FRun.TotalCounting = true;
    FRun.Booking.ShowTotalCounting(Selected);
  }

  bool CreateDestFolder(const std::string& Dir, bool SubDir) override {
    return FRun.DestGuard.CreateDirWithRetry(Dir, "B", SubDir);
  }
  void LogFolderMade(const std::string& Dir, bool SubDir) override {
    FRun.DestGuard.LogFolderMade(Dir, SubDir);
  }
  void LimitCopyFolder(const std::string& Dest, const std::string& Source) override {
    FRun.DestGuard.LimitCopyFolder(Dest, Source);
  }
  // Current is null where the present attributes are not known, as after a failed folder removal,
  // which may have changed them just before.
  uint32_t SetAttrWithRetry(const std::string& Path, uint32_t Attr,
                            const uint32_t* Current) override {
    return FRun.DestGuard.SetAttrWithRetry(Path, Attr, "B", false, Current);
  }
  uint32_t OpenDestFolder(const std::string& Dir,
                          std::shared_ptr<const TDirHandle>& Handle) override {
    return FRun.DestGuard.OpenDestFolder(Dir, Handle);
  }
  bool UploadFtpLinkInfo(const std::string& FileName, const std::string& Content) override {
    return FRun.FtpDest.UploadLinkInfo(FileName, Content);
  }
  std::unique_ptr<IWalkRemoteFolder> RemoteFolder() override {
    return std::make_unique<TRunRemoteFolder>(FRun.FtpDest);
  }
  bool AddZipFolderEntry(const std::string& SrcDir, bool IsRoot, TRunCounters& Counters) override {
    return FRun.Archives.AddFolderEntry(SrcDir, IsRoot, Counters);
  }
  void DropEmptyZipFolderEntry(const std::string& SrcDir, bool IsRoot) override {
    FRun.Archives.DropEmptyFolderEntry(SrcDir, IsRoot);
  }
  // The count restarts with each folder's files. The subfolders are walked before this call, so
  // their own restarts cannot disturb it.
  std::unique_ptr<IWalkFolderArchive> FolderArchive() override {
    FRun.ZipFilesAdded = 0;
    return std::make_unique<TRunFolderArchive>(FRun.Archives);
  }

  void NoteSharedDestFolder(const std::string& Dir) override {
    FRun.Booking.NoteSharedDestFolder(Dir);
  }
  bool IsSharedDestFolder(const std::string& Dir) const override {
    return FRun.Booking.IsSharedDestFolder(Dir);
  }

  // The file sink.
  int OfferFile(TCopyProps& Props, TRunCounters& Counters, bool Interactive) override {
    // Zip archives are written locally, also for a server.
    if (FRun.Task.DestMode >= 4) return FRun.Archives.OfferFile(Props, Counters, Interactive);
    // Only methods below 4 get here, so a server task that writes archives does not upload file by
    // file from this point.
    if (FRun.Task.BuFtp) return FRun.FtpDest.OfferFile(Props, Counters, Interactive);
    return FRun.Copier.Offer(Props, Counters, Interactive);
  }
  // Queued uploads go first, and a stop there returns before the copier is asked to finish.
  int CompletePending(TRunCounters& Counters, bool Interactive) override {
    if (FRun.Task.BuFtp && FRun.FtpDest.SendQueuedUploads() == kFinishStop) return kFinishStop;
    return FRun.Copier.CompletePending(Counters, Interactive);
  }
  // True means the step was taken over and may run after the caller has returned, so it must own
  // what it uses; on false the caller finishes the folder itself.
  bool DeferUntilBooked(std::function<void(TRunCounters&)> Step,
                        TRunCounters& Counters) override {
    return FRun.Copier.DeferAfterCopies(std::move(Step), Counters);
  }
  // The largest size_t value means no rewind; any other is the index of the entry to walk next.
  size_t TakeRewind() override {
    return FRun.Copier.TakeRewind();
  }
  // Ownership is moved along, so that the walker keeps no second owner that would hold the folder
  // open during a medium change.
  void HoldFolderListing(std::shared_ptr<TFolderSnapshot> Listing) override {
    FRun.Booking.HoldFolderListing(std::move(Listing));
  }
  // Asked at the end of each folder's files, also where no listing was handed over before.
  std::shared_ptr<TFolderSnapshot> ReleaseFolderListing() override {
    return FRun.Booking.ReleaseFolderListing();
  }

private:
  TBackupRun& FRun;
};

// The host keeps only a reference, so the run must outlive it.
std::unique_ptr<ISourceWalkHost> MakeRunWalkHost(TBackupRun& Run) {
  return std::make_unique<TRunWalkHost>(Run);
}
