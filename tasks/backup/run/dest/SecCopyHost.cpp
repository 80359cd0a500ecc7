// The run's side of its security-copy keeper (SecCopyKeeper.h).
#include <cmath>

#include "tasks/backup/run/BackupRun.h"

// Answers the security-copy keeper's questions from the run's current state and passes its changes
// to the destination on to the run's own parts. Nothing is cached: each call reads the run afresh,
// so an answer can differ between two calls. Folder and file work goes through the run's guard, so
// its link checks, retries and simulation rule hold here too.
class TRunSecCopyHost final : public ISecCopyHost {
public:
  explicit TRunSecCopyHost(TBackupRun& Run) : FRun(Run) {}

  const TBackupTaskData& Task() const override { return FRun.Task; }
  bool DoBackup() const override { return FRun.Options.DoBackup; }
  TDateTime Now() override { return FRun.Now(); }
  // A day set in the run wins; at zero or below, the time of day is cut from the clock, so
  // 45000.75 gives 45000.
  TDateTime Today() override { return FRun.Heute > 0 ? FRun.Heute : std::floor(FRun.Now()); }
  std::string BaseDir() const override { return FRun.Prepared.BaseDir; }
  std::string SourceDest() const override { return FRun.LastSourceDest; }
  std::string SourceDir() const override { return FRun.Passes.SourceDir(); }

  TTaskLog& Log() override { return FRun.Log; }
  std::string DeletedText(const std::string& Name) const override {
    // The leading :: is needed: without it the name would find this one-argument member and not
    // compile.
    return ::DeletedText(FRun.Options.DoBackup, Name);
  }
  bool IsStopped() const override { return FRun.Report.IsStopped(); }
  void CountError() override { ++FRun.Counters.Errors; }

  std::shared_ptr<const TDirHandle> ActiveFolder() const override { return FRun.Copier.ActiveFolder(); }
  uint32_t OpenDestFolder(const std::string& Dir,
                          std::shared_ptr<const TDirHandle>& Handle) override {
    return FRun.DestGuard.OpenDestFolder(Dir, Handle);
  }
  // False means the guard has already logged the failure, under group B, and may have stopped the
  // run.
  bool CreateDestFolder(const std::string& Dir) override {
    return FRun.DestGuard.CreateDirWithRetry(Dir, "B", true);
  }
  bool FileDelete(const std::string& BaseDir, const std::string& FileName,
                  const TDirHandle* Dir) override {
    return FRun.DestGuard.FileDelete(BaseDir, FileName, Dir);
  }
  int FileRename(const std::string& BaseDir, const std::string& OldName,
                 const std::string& NewName, int& ErrorCount, int& WarningCount,
                 const TDirHandle* FromDir, const TDirHandle* ToDir) override {
    return FRun.DestGuard.FileRename(BaseDir, OldName, NewName, ErrorCount, WarningCount, FromDir,
                                     ToDir);
  }

  TExtFtp* Ftp() override { return FRun.FtpDest.Connection(); }
  void LogFtpSteps(const std::vector<TFtpStep>& Steps) override { FRun.FtpDest.LogSteps(Steps); }

private:
  // Not owned; the run must outlive this host.
  TBackupRun& FRun;
};

std::unique_ptr<ISecCopyHost> MakeRunSecCopyHost(TBackupRun& Run) {
  return std::make_unique<TRunSecCopyHost>(Run);
}
