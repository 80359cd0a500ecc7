// The run's side of its preparation (RunPreparation.h).
#include "tasks/backup/run/BackupRun.h"

// Answers the preparation's questions by forwarding each to the run, and keeps no answer of its
// own.
class TRunPreparationHost final : public IRunPreparationHost {
public:
  explicit TRunPreparationHost(TBackupRun& Run) : FRun(Run) {}

  std::string SourceVolumeLabel() override {
    std::string Label;
    FRun.GetSourceVolumeLabel(Label);
    return Label;
  }
  std::unique_ptr<IDestGuardHost> DestGuardOwner() override { return MakeRunDestGuardHost(FRun); }

private:
  // Not owned: the run must outlive this host, which dereferences it at each call.
  TBackupRun& FRun;
};

std::unique_ptr<IRunPreparationHost> MakeRunPreparationHost(TBackupRun& Run) {
  return std::make_unique<TRunPreparationHost>(Run);
}
