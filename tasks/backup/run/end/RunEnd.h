#pragma once
// The end of a backup run, also after an early failure, and the cleanup
// that every way out of a run shares.
// - Owns nothing that outlives a call: it finishes what the run holds
//   (the run's archive, the archive state, the record of unconfirmed
//   copies, the destination base and its time-stamp file, the volume
//   snapshot, the connections) and lets go of it, once.
// - Is given the host, the log, the report, the task (its source counters
//   are put back after a run that did not complete), the prepared run and
//   the options (read), the counters, the result, the run's frame and the
//   stages it ends (archives, FTP destination, local copier, external
//   programs); and references to the run's status and texts, which other
//   steps write as well (TRunEndShared).
// - Hands back the run's end state: the status and texts, the exit code
//   and run state in the result, the status block of the log, the report
//   mail, and the end action the display asked for (Result.Result).
//
// Threads: the run's thread only.
#include <cstdint>
#include <memory>
#include <string>

#include "core/ZvSettings.h"
#include "tasks/backup/run/RunHost.h"
#include "tasks/backup/run/RunContext.h"

class TArchiveKeeper;
class TArchiveState;
class TEncryption;
class TExternalPrograms;
class TFtpDestination;
class TLocalCopier;
class TRunFrame;
class TRunReport;
class TTaskLog;
class TUnconfirmedCopies;
class TVssThread;
class TZipWrite;
struct TBackupTaskData;
struct TPreparedRun;
struct TRunCounters;
struct TRunOptions;
struct TRunResult;
enum TPrepareOutcome : std::uint8_t;

// The run's state the end reads and writes while other steps of the run
// write it as well.
struct TRunEndShared {
  // The run's options, whose drive mapping of a shadow copy ends with the
  // snapshot.
  TRunOptions& Options;
  const std::string& ActTaskName;  // the task file of the run
  // Times and the total of the progress display.
  const TDateTime& StartTime;
  TDateTime& EndTime;
  const int64_t& TotalSize;
  const bool& TotalCounting;
  // The destination: the copies are on the medium, the base and
  // destination folder of the last source.
  bool& DestSynced;
  const std::string& LastDestBase;
  const std::string& LastSourceDest;
  // The volume snapshot and its saved document.
  std::unique_ptr<TVssThread>& VssThread;
  const std::string& VssDocument;
  // What the run lets go at its end.
  std::unique_ptr<TArchiveState>& ArchiveState;
  std::shared_ptr<TUnconfirmedCopies>& Unconfirmed;
  std::unique_ptr<TEncryption>& Encryption;
  std::unique_ptr<TZipWrite>& ZipArchive;
};

class TRunEnd : private TRunStage {
public:
  struct TParts {
    TRunResult& Result;
    TRunFrame& Frame;
    TArchiveKeeper& Archives;
    TFtpDestination& FtpDest;
    TLocalCopier& Copier;
    TExternalPrograms& ExtPrograms;
  };
  TRunEnd(const TRunContext& Context, const TParts& Parts, const TRunEndShared& Shared);
  TRunEnd(const TRunEnd&) = delete;
  TRunEnd& operator=(const TRunEnd&) = delete;

  // The end of the run, also after an early failure.
  void FinishRun(TPrepareOutcome HowPrepared);
  // On every way out once the run marker is held.
  void CleanupRun();
  // Shows the end state through the display; its result.
  int ShowRunStatus(TResultStatus Mode, const std::string& Hinweis, const std::string& AStatus1,
                    const std::string& AStatus2, int64_t Count, int64_t Bytes, uint32_t AColor,
                    int Wait);

private:
  int DetermineRunState() const;
  // The progress display's total at the end of the passes: the files
  // selected, all of them done.
  void ShowFinalTotal();
  // Shows the log (flushed first).
  void ProtView(bool Modal, bool Errors);
  // A disk unmounted under the run left its mount point behind.
  bool DestinationLeftItsDisk() const;
  // The record of unconfirmed copies, once a run.
  void SettleUnconfirmedCopies(bool Confirmed);
  // The marks of the files this run backed up become the archive state.
  void CommitArchiveState();
  // The destination folder of the run, for a local destination.
  void FinishDestinationBase();

  TRunResult& FResult;
  TRunFrame& FFrame;
  TArchiveKeeper& FArchives;
  TFtpDestination& FFtpDest;
  TLocalCopier& FCopier;
  TExternalPrograms& FExtPrograms;
  TRunEndShared FShared;
};
