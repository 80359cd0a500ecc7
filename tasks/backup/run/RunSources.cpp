// The run's side of its source passes (SourcePasses.h): the
// synchronisation and clearing of a source's destination, and the volume
// label of the first source.
#include <functional>
#include <memory>
#include <string>

#include "tasks/backup/run/BackupRun.h"
#include "tasks/backup/run/SourcePasses.h"

namespace {

// Lets the source passes reach the run through an interface, by forwarding each call to the
// TBackupRun it refers to. It keeps no state of its own, so results and side effects are those of
// the run.
class TRunSourcePassesHost final : public ISourcePassesHost {
public:
  explicit TRunSourcePassesHost(TBackupRun& Run) : FRun(Run) {}

  bool SyncLocalDestination(TExtensionList& Entry, const std::string& SourcePath,
                            const std::string& DestDir) override {
    return FRun.SyncLocalDestination(Entry, SourcePath, DestDir);
  }
  bool SyncFtpDestination(TExtensionList& Entry, const std::string& SourcePath,
                          const std::string& RemoteDir) override {
    return FRun.SyncFtpDestination(Entry, SourcePath, RemoteDir);
  }
  void ClearLocalDestination(const std::string& DestDir, const std::string& SourcePath,
                             int Index) override {
    // No result comes back: the run may leave the folder untouched, for instance when it overlaps
    // a source, and reports that itself.
    FRun.ClearLocalDestination(DestDir, SourcePath, Index);
  }
  bool SourceStopsClearing(TExtensionList& Entry, const std::string& SourcePath,
                           const std::function<bool(const std::string&)>& DestHolds) override {
    // True means the destination must not be cleared. DestHolds is asked with a path relative to
    // the destination, empty for the destination itself.
    return FRun.SourceStopsClearing(Entry, SourcePath, DestHolds);
  }
  std::string SourceVolumeLabel() override {
    std::string Label;
    // The run fills Label in place; it stays empty if nothing is written to it.
    FRun.GetSourceVolumeLabel(Label);
    return Label;
  }

private:
  TBackupRun& FRun;
};

}  // namespace

// The caller owns the returned host, which must not be used after Run is gone.
std::unique_ptr<ISourcePassesHost> MakeRunSourcePassesHost(TBackupRun& Run) {
  return std::make_unique<TRunSourcePassesHost>(Run);
}
