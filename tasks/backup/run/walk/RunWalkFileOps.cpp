// The run's side of its destination guard (DestGuard.h): what the guard
// reads of the run and the end it sets.
#include "tasks/backup/run/BackupRun.h"

class TRunDestGuardHost final : public IDestGuardHost {
public:
  explicit TRunDestGuardHost(TBackupRun& Run) : FRun(Run) {}

  std::string DeletedText(const std::string& Name) const override {
    return ::DeletedText(FRun.Options.DoBackup, Name);
  }
  TBuStatus BuStatus() const override { return FRun.BuStatus; }
  void EndForFailedMedium(const std::string& Reason) override {
    FRun.StopText = Reason;
    FRun.BuStatus = bsFull;
    FRun.MediumFailed = true;
  }

private:
  TBackupRun& FRun;
};

std::unique_ptr<IDestGuardHost> MakeRunDestGuardHost(TBackupRun& Run) {
  return std::make_unique<TRunDestGuardHost>(Run);
}
