// The run's side of the local copier (LocalCopier.h): what the copier is
// given of the run.
#include "tasks/backup/run/BackupRun.h"
#include "tasks/backup/run/booking/FileBooking.h"
#include "tasks/backup/run/copy/LocalCopier.h"
#include "tasks/backup/run/copy/CopyRules.h"

// Gives the local copier its access to the run: most calls are handed on to the part of the run
// that does the work, such as its booking, security copies or destination guard. The adapter holds
// nothing but a reference to the run, so the current folder, its open handle and the destination
// listing are the run's own state. The path and the handle change separately: a move or a new
// medium sets the path, and HoldDestFolder opens the handle. The run must outlive the adapter.
class TRunCopierHost final : public ILocalCopierHost {
public:
  explicit TRunCopierHost(TBackupRun& Run) : FRun(Run) {}

  // The values are copied at the time of the call, so a scene kept by the caller does not follow
  // later changes of the run.
  TLocalCopyScene Scene() const override {
    TLocalCopyScene Scene;
    Scene.DoBackup = FRun.Options.DoBackup;
    Scene.DelTemp = FRun.Options.DelTemp;
    Scene.Priority = FRun.Options.Priority;
    Scene.SourceType = FRun.SourceType;
    Scene.TargetType = FRun.Prepared.TargetType;
    Scene.RunStartUtc = FRun.RunStartUtc;
    Scene.SimulatedClear = FRun.SimulatedClear;
    Scene.KeepsArchiveState = FRun.ArchiveState != nullptr;
    return Scene;
  }
  bool Encrypts() const override { return FRun.Encryption != nullptr; }
  // Reads the key mode from the run's own encryption object, so Encrypts() must be true before
  // this is called.
  std::unique_ptr<TEncryption> NewEncryption() override {
    return std::make_unique<TEncryption>(FRun.Prepared.ActPwd, FRun.Encryption->KeyMode(),
                                         FRun.Task.TaskBufferSize);
  }
  const std::shared_ptr<TUnconfirmedCopies>& Unconfirmed() override { return FRun.Unconfirmed; }
  const std::shared_ptr<TFolderSnapshot>& DestListing() const override {
    return FRun.Booking.DestListing();
  }
  // A reference to the run's member, not a copy: its text changes with the next MoveToDestFolder
  // or NewMedium.
  const std::string& CurDir() const override { return FRun.CurDir; }
  const std::shared_ptr<const TDirHandle>& CurDirHandle() const override {
    return FRun.CurDirHandle;
  }
  // CurDirHandle stays as it was, still open on the previous folder until HoldDestFolder replaces
  // it.
  void MoveToDestFolder(const std::string& Dir) override { FRun.CurDir = Dir; }
  // The listing and the handle describe the folder on the medium before, so both go with it; the
  // handle is empty until HoldDestFolder succeeds.
  void NewMedium(const std::string& Dir) override {
    FRun.CurDir = Dir;
    FRun.Booking.ForgetDestListing();
    FRun.CurDirHandle.reset();
  }

  TStoredForm StoredFormOf(const TCopyProps& Props) override {
    return FRun.Booking.StoredFormOf(Props);
  }
  bool CompressesFile(const std::string& Name) override {
    return FRun.Booking.CompressesFile(Name);
  }
  bool ClaimStoredName(const TCopyProps& Props, TRunCounters& Counters) override {
    return FRun.Booking.ClaimStoredName(Props, Counters);
  }
  void LogCopyStart(const TCopyProps& Props, const TStoredForm& Form, TCopyLetters Letters,
                    const std::string& Target, TCopyReason Reason,
                    const std::string& Held) override {
    FRun.Booking.LogCopyStart(Props, Form, Letters, Target, Reason, Held);
  }
  void LogUpToDate(const TCopyProps& Props, const std::string& Flags, TCopyReason Reason,
                   const std::string& Compared) override {
    FRun.Booking.LogUpToDate(Props, Flags, Reason, Compared);
  }
  int FinishFileCopy(int Code, TCopyProps& Props, TRunCounters& Counters,
                     bool Interactive) override {
    return FRun.Booking.FinishFileCopy(Code, Props, Counters, Interactive);
  }
  int BookZipEntry(TZipWrite::TPrepared& Entry) override { return FRun.Archives.BookEntry(Entry); }
  bool MarkFileBackedUp(TCopyProps& Props, const TArchiveEntry* Seen) override {
    return FRun.Booking.MarkFileBackedUp(Props, Seen);
  }
  bool KeepSecurityCopy(TCopyProps& Props, TRunCounters& Counters, bool* Linked) override {
    return FRun.SecCopies.Keep(Props, Counters, Linked);
  }
  void PruneSecurityCopies(const TCopyProps& Props) override { FRun.SecCopies.Prune(Props); }
  void ShowElapsedTime() override { FRun.ShowElapsedTime(); }
  void ShowTaskProgress(int FilesSelected, int64_t BytesSelected) override {
    FRun.Booking.ShowTaskProgress(FilesSelected, BytesSelected);
  }

  bool StopsForUnwritableDestination(const std::string& Dir) override {
    return FRun.DestGuard.StopsForUnwritableDestination(Dir);
  }
  // With true for a subdirectory, a folder made is logged at the verbose level only. A simulation
  // makes nothing and gets true.
  bool CreateDirWithRetry(const std::string& Dir) override {
    return FRun.DestGuard.CreateDirWithRetry(Dir, "B", true);
  }
  uint32_t OpenDestFolder(const std::string& Dir,
                          std::shared_ptr<const TDirHandle>& Handle) override {
    return FRun.DestGuard.OpenDestFolder(Dir, Handle);
  }
  // The guard empties the handle before it opens Dir, so after an error (a result other than 0)
  // the run holds no folder rather than the old one.
  uint32_t HoldDestFolder(const std::string& Dir) override {
    return FRun.DestGuard.OpenDestFolder(Dir, FRun.CurDirHandle);
  }
  bool DestFolderUnchanged(const std::string& Dir, const TDirHandle& Handle) override {
    return FRun.DestGuard.DestFolderUnchanged(Dir, Handle);
  }
  void LimitCopyFolder(const std::string& Dest, const std::string& Source) override {
    FRun.DestGuard.LimitCopyFolder(Dest, Source);
  }
  // With false the present attributes are read first: if read-only does not differ, nothing is
  // written and the result is 0.
  uint32_t SetAttr(const std::string& Path, uint32_t Attr) override {
    return FRun.DestGuard.SetAttrWithRetry(Path, Attr, "B", false);
  }
  // A file already gone counts as deleted.
  bool FileDelete(const std::string& BaseDir, const std::string& FileName,
                  const TDirHandle* Dir) override {
    return FRun.DestGuard.FileDelete(BaseDir, FileName, Dir);
  }
  // The -1 leaves the attributes alone after the move. The handles count for the move only when
  // both are given; otherwise it goes by the full paths.
  int RenameWithRetry(const std::string& BaseDir, const std::string& OldName,
                      const std::string& NewName, std::string& ErrorText,
                      const TDirHandle* FromDir, const TDirHandle* ToDir) override {
    return FRun.DestGuard.RenameWithRetry(BaseDir, OldName, NewName, ErrorText, kLineVerbose, -1,
                                          FromDir, ToDir);
  }

private:
  TBackupRun& FRun;
};

std::unique_ptr<ILocalCopierHost> MakeRunCopierHost(TBackupRun& Run) {
  return std::make_unique<TRunCopierHost>(Run);
}
