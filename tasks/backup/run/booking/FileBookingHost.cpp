// The run's side of its booking (FileBooking.h): the elapsed time the
// booking shows after each file.
#include "tasks/backup/run/BackupRun.h"
#include "tasks/backup/run/booking/FileBooking.h"

class TRunFileBookingHost final : public IFileBookingHost {
public:
  explicit TRunFileBookingHost(TBackupRun& Run) : FRun(Run) {}

  void ShowElapsedTime() override { FRun.ShowElapsedTime(); }

private:
  TBackupRun& FRun;
};

std::unique_ptr<IFileBookingHost> MakeRunFileBookingHost(TBackupRun& Run) {
  return std::make_unique<TRunFileBookingHost>(Run);
}
