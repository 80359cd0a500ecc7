// The run's side of its source passes (SourcePasses.h): the volume label of
// the first source.
#include <memory>
#include <string>

#include "tasks/backup/run/BackupRun.h"
#include "tasks/backup/run/sources/SourcePasses.h"

class TRunSourcePassesHost final : public ISourcePassesHost {
public:
  explicit TRunSourcePassesHost(TBackupRun& Run) : FRun(Run) {}

  std::string SourceVolumeLabel() override {
    std::string Label;
    FRun.GetSourceVolumeLabel(Label);
    return Label;
  }

private:
  TBackupRun& FRun;
};

std::unique_ptr<ISourcePassesHost> MakeRunSourcePassesHost(TBackupRun& Run) {
  return std::make_unique<TRunSourcePassesHost>(Run);
}
