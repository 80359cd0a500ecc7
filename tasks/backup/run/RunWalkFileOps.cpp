// The run's side of its destination guard (DestGuard.h): what the guard
// reads of the run and the end it sets, and the run's members that still
// forward to it.
#include "tasks/backup/run/BackupRun.h"

namespace {

// Adapter that lets the guard work on a run through IDestGuardHost alone. It holds no state of its
// own: both getters read the run at the moment of the call, so the guard sees a status changed
// since the host was made.
class TRunDestGuardHost final : public IDestGuardHost {
public:
  explicit TRunDestGuardHost(TBackupRun& Run) : FRun(Run) {}

  std::string DeletedText(const std::string& Name) const override {
    return FRun.DeletedText(Name);
  }
  TBuStatus BuStatus() const override { return FRun.BuStatus; }
  // Only records the end; nothing is halted here, so code that walks or copies has to look at
  // these fields. The three are set together and without a check, so a reason or status set
  // earlier is replaced by this one.
  void EndForFailedMedium(const std::string& Reason) override {
    FRun.StopText = Reason;
    FRun.BuStatus = bsFull;
    FRun.MediumFailed = true;
  }

private:
  // A plain reference, not ownership: the run has to outlive this host.
  TBackupRun& FRun;
};

}  // namespace

// The class above is local to this file, so other code gets a host only through this factory. The
// caller owns the result, typed as the interface.
std::unique_ptr<IDestGuardHost> MakeRunDestGuardHost(TBackupRun& Run) {
  return std::make_unique<TRunDestGuardHost>(Run);
}

// Transition: callers not yet moved to TDestGuard.

bool TBackupRun::StopsForUnwritableDestination(const std::string& Dir, uint32_t Failure) {
  // The guard can call back into the run through its host and set BuStatus, so a status read
  // before such a call may be out of date after it.
  return DestGuard.StopsForUnwritableDestination(Dir, Failure);
}

void TBackupRun::RetryPause(uint32_t Ms) { DestGuard.RetryPause(Ms); }

int TBackupRun::RenameWithRetry(const std::string& BaseDir, const std::string& OldName,
                                const std::string& NewName, std::string& ErrorText, int LogMode,
                                int64_t Attr, const TDirHandle* FromDir,
                                const TDirHandle* ToDir) {
  return DestGuard.RenameWithRetry(BaseDir, OldName, NewName, ErrorText, LogMode, Attr, FromDir,
                                   ToDir);
}

bool TBackupRun::CreateDirWithRetry(const std::string& Dir, const std::string& Group,
                                    bool SubDir) {
  return DestGuard.CreateDirWithRetry(Dir, Group, SubDir);
}

uint32_t TBackupRun::OpenDestFolder(const std::string& Dir,
                                    std::shared_ptr<const TDirHandle>& Handle) {
  return DestGuard.OpenDestFolder(Dir, Handle);
}

bool TBackupRun::DestFolderUnchanged(const std::string& Dir, const TDirHandle& Handle) {
  return DestGuard.DestFolderUnchanged(Dir, Handle);
}

// Both arguments are strings, so the compiler accepts them swapped: the destination comes first.
void TBackupRun::LimitCopyFolder(const std::string& Dest, const std::string& Source) {
  DestGuard.LimitCopyFolder(Dest, Source);
}

void TBackupRun::LogFolderMade(const std::string& Dir, bool SubDir) {
  DestGuard.LogFolderMade(Dir, SubDir);
}

// Differs from CreateDirWithRetry only in the fixed group "B"; the result is passed on, so a false
// still needs handling by the caller.
bool TBackupRun::CreateDirQuiet(const std::string& Dir, bool SubDir) {
  return DestGuard.CreateDirWithRetry(Dir, "B", SubDir);
}

uint32_t TBackupRun::SetAttrWithRetry(const std::string& Path, uint32_t Attr,
                                      const std::string& Group, bool SetWithoutReading,
                                      const uint32_t* Current) {
  return DestGuard.SetAttrWithRetry(Path, Attr, Group, SetWithoutReading, Current);
}

bool TBackupRun::FileDelete(const std::string& BaseDir, const std::string& FileName,
                            const TDirHandle* Dir) {
  return DestGuard.FileDelete(BaseDir, FileName, Dir);
}

int TBackupRun::FileRename(const std::string& BaseDir, const std::string& OldName,
                           const std::string& NewName, int& ErrorCount, int& WarningCount,
                           const TDirHandle* FromDir, const TDirHandle* ToDir) {
  return DestGuard.FileRename(BaseDir, OldName, NewName, ErrorCount, WarningCount, FromDir,
                              ToDir);
}

void TBackupRun::DeleteOldFiles(const std::string& Dir, const std::string& Mask, TDateTime Date) {
  DestGuard.DeleteOldFiles(Dir, Mask, Date);
}

// CountOffset and Total sit next to each other as ints, and Log, DeleteFiles and DeleteRoot as
// bools, so a change of order here would compile unnoticed.
bool TBackupRun::DeleteDirTreeEx(const std::string& BaseDir, const std::string& SubDir,
                                 int& ErrorCount, int& DeletedCount, int CountOffset, int Total,
                                 bool Log, bool DeleteFiles, bool DeleteRoot,
                                 const std::string& Group) {
  return DestGuard.DeleteDirTreeEx(BaseDir, SubDir, ErrorCount, DeletedCount, CountOffset, Total,
                                   Log, DeleteFiles, DeleteRoot, Group);
}

bool TBackupRun::DeleteDirTree(const std::string& BaseDir, const std::string& SubDir,
                               int& DeletedCount, bool Log, bool DeleteFiles, bool DeleteRoot,
                               const std::string& Group) {
  // Needed only to satisfy the longer call and dropped on return. A caller that wants the number
  // of errors has to use DeleteDirTreeEx; here it gets the bool and DeletedCount.
  int ErrorCount = 0;
  // The two zeros are CountOffset and Total.
  return DestGuard.DeleteDirTreeEx(BaseDir, SubDir, ErrorCount, DeletedCount, 0, 0, Log,
                                   DeleteFiles, DeleteRoot, Group);
}
