// The run's side of its destination guard (DestGuard.h): the log line of
// a file deleted, as the run names it.
#include "tasks/backup/run/BackupRun.h"

class TRunDestGuardHost final : public IDestGuardHost {
public:
  explicit TRunDestGuardHost(TBackupRun& Run) : FRun(Run) {}

  std::string DeletedText(const std::string& Name) const override {
    return ::DeletedText(FRun.Options.DoBackup, Name);
  }

private:
  TBackupRun& FRun;
};

std::unique_ptr<IDestGuardHost> MakeRunDestGuardHost(TBackupRun& Run) {
  return std::make_unique<TRunDestGuardHost>(Run);
}
