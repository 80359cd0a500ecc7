// The run's side of its source sync (SourceSync.h) and of the sync deleter
// the source sync drives (SyncRules.h).
#include "tasks/backup/run/BackupRun.h"
#include "tasks/backup/run/sync/SyncRules.h"

// Adapts the run to two narrow interfaces, through which the source sync stage and its deleter
// reach the task, counters, guards and progress. MakeRunSourceSyncHost builds the stage's host,
// which holds the deleter's host as a member and hands it out through Sync(). Both refer to the
// same run and keep no copy of its state, so the run must outlive them and an answer reflects the
// run at the time of the call.
class TRunSyncHost final : public ISyncHost {
public:
  explicit TRunSyncHost(TBackupRun& Run) : FRun(Run) {}

  const TBackupTaskData& Task() const override { return FRun.Task; }
  bool DoBackup() const override { return FRun.Options.DoBackup; }
  bool Encrypts() const override { return FRun.Encryption != nullptr; }
  bool Interactive() const override { return FRun.Prepared.Interaction.Interactive; }
  TSelectionContext SelectionContext() const override { return FRun.SelectionContext(); }
  // Covers the steps already ended: the stage adds a step's deletions after its walk, so
  // ShowDeleted puts the running pass's own count on top.
  int SyncDeleted() const override { return FRun.Counters.SyncDeleted; }
  TDateTime ElapsedTime() override { return FRun.Now() - FRun.StartTime; }

  int TaskNr() const override { return FRun.Options.Nr; }
  void CountError() override { ++FRun.Counters.Errors; }

  IProgressSink& Progress() override { return FRun.Host.Progress(); }
  void WaitWhilePaused() override { FRun.Host.Requests().WaitWhilePaused(); }

  // An unreadable record must not pass for "no absent disks": the result is then false with the
  // reason in Unread, and Disks stays as the caller gave it.
  bool AbsentDisks(TExtensionList& Entry, const std::string& SourceRoot,
                   std::vector<std::pair<std::string, std::string>>& Disks,
                   std::string& Unread) override {
    if (FRun.MountGuard.RecordUnread()) {
      Unread = FRun.MountGuard.UnreadText();
      return false;
    }
    Disks = FRun.MountGuard.AbsentDisks(Entry, SourceRoot);
    return true;
  }
  void ReportAbsentDisk(const std::string& Prefix, const std::string& Disk) override {
    FRun.MountGuard.ReportAbsentDisk(kSyncGroup, Prefix, Disk);
  }

  std::string DeletedText(const std::string& Name, bool Trash) const override {
    // The leading :: is needed, since this method's own name hides the free function.
    return ::DeletedText(FRun.Options.DoBackup, Name, Trash);
  }
  uint32_t OpenDestFolder(const std::string& Dir,
                          std::shared_ptr<const TDirHandle>& Handle) override {
    return FRun.DestGuard.OpenDestFolder(Dir, Handle);
  }
  bool CreateDestFolder(const std::string& Dir) override {
    return FRun.DestGuard.CreateDirWithRetry(Dir, kSyncGroup, true);
  }
  bool DeleteDestTree(const std::string& Dir, int& Count, bool Log) override {
    // This count is dropped on return, so the caller learns of a failure from the result alone.
    int ErrorCount = 0;
    return FRun.DestGuard.DeleteDirTreeEx(Dir, std::string(), ErrorCount, Count, 0, 0, Log, true,
                                          true, kSyncGroup);
  }
  bool MirrorsSourceFolder(const std::string& Folder) const override {
    return FRun.Passes.MirrorsSourceFolder(Folder);
  }
  bool FtpFolderHoldsBackup(const std::string& Dir) override {
    return FRun.FtpDest.FolderHoldsBackup(Dir);
  }

private:
  TBackupRun& FRun;
};

// The run's side of the source sync stage: the host its synchronisations
// are given, and what it asks of the run.
class TRunSourceSyncHost final : public ISourceSyncHost {
public:
  explicit TRunSourceSyncHost(TBackupRun& Run) : FRun(Run), FSync(Run) {}

  ISyncHost& Sync() override { return FSync; }
  bool NoEarlierSourceInside(const std::string& Path, int Index) const override {
    return FRun.Passes.NoEarlierSourceInside(Path, Index);
  }

private:
  TBackupRun& FRun;
  TRunSyncHost FSync;
};

std::unique_ptr<ISourceSyncHost> MakeRunSourceSyncHost(TBackupRun& Run) {
  return std::make_unique<TRunSourceSyncHost>(Run);
}
