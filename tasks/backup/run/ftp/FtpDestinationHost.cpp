// The run's side of its FTP destination (FtpDestination.h).
#include "tasks/backup/run/BackupRun.h"
#include "tasks/backup/run/copy/CopyRules.h"

// Answers an FTP destination's questions about the run and passes its bookkeeping on to that run.
// Settings are read from the run's Options, while logging, name claims and finishing a copy go to
// Booking, and old versions go to SecCopies. The host holds no state beyond its reference, so
// changes made through it land in the run itself.
class TRunFtpHost final : public IFtpDestinationHost {
public:
  explicit TRunFtpHost(TBackupRun& Run) : FRun(Run) {}

  TInteraction Interaction() const override { return FRun.Options.Interaction; }
  int SlotNr() const override { return FRun.Options.Nr; }
  void RetryPause(uint32_t Ms) override { FRun.DestGuard.RetryPause(Ms); }
  TWorkerWatch& Watch() override { return FRun.Watch; }
  std::string SourceVolumeLabel() override {
    std::string Label;
    FRun.GetSourceVolumeLabel(Label);
    return Label;
  }
  std::string DeletedText(const std::string& Name) const override {
    // The leading :: picks the free function; without it the name would find this one-argument
    // member and not compile.
    return ::DeletedText(FRun.Options.DoBackup, Name);
  }

  TThreadPriority CopyPriority() const override { return FRun.Options.Priority; }
  // The run keeps ownership, and the pointer is null when it holds no encryption.
  TEncryption* Encryption() override { return FRun.Encryption.get(); }
  TUnconfirmedCopies* Unconfirmed() override { return FRun.Unconfirmed.get(); }
  bool KeepsArchiveState() const override { return FRun.ArchiveState != nullptr; }
  FILETIME RunStartUtc() const override { return FRun.RunStartUtc; }
  bool SimulatedClear() const override { return FRun.SimulatedClear; }
  void SetSimulatedClear() override { FRun.SimulatedClear = true; }
  std::vector<std::pair<std::string, std::string>>& TypedPasswords() override {
    return FRun.TypedFtpPasswords;
  }

  TStoredForm StoredFormOf(const TCopyProps& Props) override {
    return FRun.Booking.StoredFormOf(Props);
  }
  bool ClaimStoredName(const TCopyProps& Props, TRunCounters& Counters) override {
    return FRun.Booking.ClaimStoredName(Props, Counters);
  }
  void LogUpToDate(const TCopyProps& Props, const std::string& Flags, TCopyReason Reason,
                   const std::string& Compared) override {
    FRun.Booking.LogUpToDate(Props, Flags, Reason, Compared);
  }
  void LogCopyStart(const TCopyProps& Props, const TStoredForm& Form, TCopyLetters Letters,
                    const std::string& Target, TCopyReason Reason,
                    const std::string& Held) override {
    FRun.Booking.LogCopyStart(Props, Form, Letters, Target, Reason, Held);
  }
  int FinishFileCopy(int Code, TCopyProps& Props, TRunCounters& Counters,
                     bool Interactive) override {
    return FRun.Booking.FinishFileCopy(Code, Props, Counters, Interactive);
  }
  void ShowTaskProgress(int FilesSelected, int64_t BytesSelected) override {
    FRun.Booking.ShowTaskProgress(FilesSelected, BytesSelected);
  }
  // With a non-empty RemoteT, a true result in a real backup means RemoteT has already been
  // renamed to the file's name, so the caller must not rename it again. A simulation also returns
  // true but only logs the steps.
  bool KeepSecurityCopy(TCopyProps& Props, const std::string& RemoteT, bool* Recorded) override {
    return FRun.SecCopies.KeepOnFtp(Props, RemoteT, Recorded);
  }

private:
  // Not owned: the run must outlive this host.
  TBackupRun& FRun;
};

std::unique_ptr<IFtpDestinationHost> MakeRunFtpHost(TBackupRun& Run) {
  return std::make_unique<TRunFtpHost>(Run);
}
