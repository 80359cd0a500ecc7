// The run's side of its archive keeper (ArchiveKeeper.h).
#include "tasks/backup/run/BackupRun.h"

// Adapts a TBackupRun to the IArchiveHost interface, so the archive keeper can use the run's
// services without knowing the run's type. Each call is forwarded to the part of the run that does
// the work: the passes, destination guard, FTP destination, copier or booking. The adapter caches
// nothing, so an answer reflects the run at the moment of the call, and the counters and copy
// records passed by reference are the caller's own.
class TRunArchiveHost final : public IArchiveHost {
public:
  explicit TRunArchiveHost(TBackupRun& Run) : FRun(Run) {}

  bool DoBackup() const override { return FRun.Options.DoBackup; }
  void SetExitCode(int Code) override { FRun.Report.SetExitCode(Code, FRun.Options.Nr); }
  TDateTime Now() override { return FRun.Now(); }
  TThreadPriority CopyPriority() const override { return FRun.Options.Priority; }

  std::string SourceDir() const override { return FRun.Passes.SourceDir(); }
  std::string SourceRoot() const override { return FRun.Passes.SourceRoot(); }
  std::string SourceVolumeLabel() override {
    std::string Label;
    // The label comes back through an out parameter; if the call leaves it untouched, the caller
    // gets an empty string.
    FRun.GetSourceVolumeLabel(Label);
    return Label;
  }
  std::string VssDocument() const override { return FRun.VssDocument; }

  void LogDestLine(const std::string& Path) override { FRun.Passes.LogDestLine(Path); }
  std::string DeletedText(const std::string& Name) const override {
    // The leading :: is needed: inside the class the one-argument member hides the free function,
    // and this two-argument call would not compile.
    return ::DeletedText(FRun.Options.DoBackup, Name);
  }
  void CreateDirQuiet(const std::string& Dir) override {
    FRun.DestGuard.CreateDirWithRetry(Dir, "B", false);
  }
  bool CreateDirWithRetry(const std::string& Dir, const std::string& Group,
                          bool SubDir) override {
    return FRun.DestGuard.CreateDirWithRetry(Dir, Group, SubDir);
  }

  TExtFtp* Ftp() override { return FRun.FtpDest.Connection(); }
  TFileErrorCode UploadZipSet(const std::string& LocalZipName, const std::string& FtpDir,
                              bool DeleteLocal, int64_t& SetSize, int& SegmentCount,
                              const std::string& RemoteZipName) override {
    return FRun.FtpDest.UploadZipSet(LocalZipName, FtpDir, DeleteLocal, SetSize, SegmentCount,
                                     RemoteZipName);
  }

  bool CompressesFile(const std::string& Name) override {
    return FRun.Booking.CompressesFile(Name);
  }
  // Tested on each call, so the answer follows the pointer if the run sets or clears it later.
  bool TracksArchiveMarks() const override { return FRun.ArchiveState != nullptr; }
  int MakeRoomForCopy(int64_t Bytes, TRunCounters& Counters, bool Interactive) override {
    return FRun.Copier.MakeRoom(Bytes, Counters, Interactive);
  }
  void SubmitAhead(std::unique_ptr<TCopyThread> Worker, int64_t Bytes, TCopyJob&& Job) override {
    // Worker and Job are named parameters and thus lvalues here, so both need std::move to pass
    // ownership on to the copier.
    FRun.Copier.SubmitAhead(std::move(Worker), Bytes, std::move(Job));
  }
  int CompletePendingCopy(TRunCounters& Counters, bool Interactive) override {
    return FRun.Copier.CompletePending(Counters, Interactive);
  }
  int FinishFileCopy(int Code, TCopyProps& Props, TRunCounters& Counters,
                     bool Interactive) override {
    return FRun.Booking.FinishFileCopy(Code, Props, Counters, Interactive);
  }
  void ShowTaskProgress(int FilesSelected, int64_t BytesSelected) override {
    FRun.Booking.ShowTaskProgress(FilesSelected, BytesSelected);
  }
  // Returns the copier's own record, not a copy: changes made through it are seen by the copier.
  TCopyProps& ActiveCopy() override { return FRun.Copier.ActiveCopy(); }
  bool MarkFileBackedUp(TCopyProps& Props, const TArchiveEntry* Seen) override {
    return FRun.Booking.MarkFileBackedUp(Props, Seen);
  }
  bool RecycleSource(const TCopyProps& Props, TRunCounters& Counters, bool Interactive) override {
    return FRun.Booking.RecycleSource(Props, Counters, Interactive);
  }

private:
  // Not owned; the run must outlive this object and the keeper that holds it.
  TBackupRun& FRun;
};

// The only way to obtain the adapter from other units, whose class stays local to this source
// file; callers need just a forward declaration of TBackupRun.
std::unique_ptr<IArchiveHost> MakeRunArchiveHost(TBackupRun& Run) {
  return std::make_unique<TRunArchiveHost>(Run);
}
