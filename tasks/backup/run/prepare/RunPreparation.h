#pragma once
// The preparation of a backup run: everything between a task read and its
// first source. It judges whether the task may run at all, asks for the
// password, writes the head of the log, checks the start conditions, runs
// the program before the backup, takes the shadow copy, sets the counters
// to zero, checks the destination and settles the mode of the run with
// the subfolder of its schedule step.
//
// - What it decides it builds as a value of its own (TPreparedRun) and
//   stores into the run's value once, on every way out, an exception's
//   too. Its steps are handed the value being built; a folder made at the
//   destination in the middle of it is judged by that value, through a
//   destination guard of its own over it.
// - It is given the host, the log, the report, the task (whose mode
//   settings a schedule step or the command line changes), the options,
//   the frame, the watch, the FTP destination, the stages it calls on its
//   way (the source passes, the booking, the external programs), the
//   counters, the run's prepared value and the run's fields it sets for the
//   rest of the run (TPreparationShared). What it asks of the run itself
//   (the volume label of the first source, the run's side of a destination
//   guard) goes through IRunPreparationHost.
// - It owns what only it reads: what became of storing a password typed
//   at the start.
//
// Threads: the run's thread only.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/FileTimes.h"
#include "core/TimePeriod.h"
#include "core/ZvSettings.h"
#include "tasks/backup/run/RunContext.h"

class IDestGuardHost;
class IRunHost;
class TEncryption;
class TFsAnchor;
class TExternalPrograms;
class TFileBooking;
class TFtpDestination;
class TSourcePasses;
class TRunFrame;
class TRunReport;
class TTaskLog;
class TVssThread;
class TWorkerWatch;
class TZipWrite;
struct TBackupTaskData;
struct TExternalProg;
struct TPreparedRun;
struct TRunCounters;
struct TRunMode;
struct TRunOptions;

// How the preparation left the run.
enum TPrepareOutcome : std::uint8_t {
  prContinue,            // go on with the sources
  prInvalidTask,         // the task cannot run: nothing more to do
  prPasswordDeclined,    // no password: straight to the cleanup
  prCancelledStart,      // cancelled before the first source: to the cleanup
  prDestUnavailable,     // continue with the failure end of the run
  prSubfolderFailed,     // continue with the subfolder failure end
};

// The log line of a file deleted (Trash: moved to the Trash); a
// simulation (DoBackup false) names what it would delete, as it deletes
// nothing.
std::string DeletedText(bool DoBackup, const std::string& Name, bool Trash = false);

// What the preparation asks of the run itself.
class IRunPreparationHost {
public:
  virtual ~IRunPreparationHost() = default;

  // The volume label of the first source (the "%volume%" of the
  // destination).
  virtual std::string SourceVolumeLabel() = 0;
  // The run's side of a destination guard (what it reads of the run and
  // the end it sets).
  virtual std::unique_ptr<IDestGuardHost> DestGuardOwner() = 0;
};

// The run's fields the preparation sets (or reads) for the rest of the run,
// which other steps read and write as well.
struct TPreparationShared {
  // The run's options, of which the preparation sets the time slot asked
  // for and the drive mapping of a shadow copy.
  TRunOptions& Options;
  // The task file and its name without folder and extension.
  const std::string& ActTaskName;
  const std::string& TaskName;
  // Times of the run.
  TDateTime& StartTime;
  FILETIME& RunStartUtc;
  TDateTime& Heute;
  // Time-outs an unattended run still bears (the task's maximum at the start).
  int& TimeOutCount;
  // The encryption of the single-file methods, and the FTP and proxy
  // passwords typed for this run.
  std::unique_ptr<TEncryption>& Encryption;
  std::vector<std::pair<std::string, std::string>>& TypedFtpPasswords;
  // The archive of an earlier run of this object, let go.
  std::unique_ptr<TZipWrite>& ZipArchive;
  bool& ZipSimulated;
  // The shadow copy and its saved components document.
  std::unique_ptr<TVssThread>& VssThread;
  std::string& VssDocument;
  // The destination folder as judged, held against a path turned elsewhere.
  TFsAnchor& DestHeld;
  // Counters besides the run's: those before the current source, and the
  // total of the progress display.
  TRunCounters& SourceStart;
  int64_t& TotalSize;
  bool& TotalCounting;
};

class TRunPreparation : private TRunStage {
public:
  // The task of the context is the run's own copy: the command line and a
  // schedule step change its mode settings.
  struct TParts {
    TRunFrame& Frame;
    TWorkerWatch& Watch;
    TFtpDestination& FtpDest;
    // The stages the preparation calls on its way: the zip name and the
    // write test of the first source's folder, the total being counted,
    // the program before the backup.
    TSourcePasses& Passes;
    TFileBooking& Booking;
    TExternalPrograms& ExtPrograms;
    // The run's value, which PrepareRun stores once.
    TPreparedRun& Prepared;
  };
  TRunPreparation(std::unique_ptr<IRunPreparationHost> RunSide, const TRunContext& Context,
                  const TParts& Parts, const TPreparationShared& Shared);
  ~TRunPreparation();
  TRunPreparation(const TRunPreparation&) = delete;
  TRunPreparation& operator=(const TRunPreparation&) = delete;

  // ---- The preparation (RunPreparation.cpp) ----

  // Prepares the run and stores what it decided in the run's value, on
  // every way out (an exception's too).
  // The slot and the interaction are the options'.
  TPrepareOutcome PrepareRun(const std::string& ATaskPath);
  // The preparation itself: what it decides goes into Out.
  TPrepareOutcome PrepareRun(const std::string& ATaskPath, TPreparedRun& Out);
  // "Automatic backup %u: ..." / "Backup task: ..." / "New backup task".
  std::string BuildRunDescription(int Nr, const std::string& ATaskPath) const;
  // false when the run has no password: the user declined, or nobody could
  // be asked (Unaskable).
  // The password goes into Out.ActPwd.
  bool AskEncryptionPassword(TPreparedRun& Out, const std::string& ATaskPath, bool& Unaskable);
  // Why a password in the task file was not used; empty when none was there.
  std::string UnusedPasswordNote(const std::string& ATaskPath) const;
  // Stores Password in the task file when the prompter's user wants it.
  void OfferToStorePassword(const std::string& ATaskPath, const std::string& Password);
  // Ends a run whose password nobody can give: log, report mail, exit 6.
  void EndWithoutPassword(const TPreparedRun& Decided, const std::string& ATaskPath);
  void WriteLogHead(int Nr, const std::string& ATaskPath, const TPreparedRun& Decided);
  // False when the start is cancelled.
  bool CheckStartConditions(const TPreparedRun& Decided);
  // Sets Out.StarterCode.
  void OpenProgress(int Nr, TPreparedRun& Out);
  // The destination text with "%volume%", environment, date, time and
  // counter placeholders expanded; empty for an FTP destination.
  void GetExpandedDestination(std::string& Dest);
  // False when the start is cancelled.
  bool RunPreProgram(const TPreparedRun& Decided);
  // The short end of a cancelled start.
  void EndCancelledStart(int Nr, const TPreparedRun& Decided);
  void CreateShadowCopy(const TPreparedRun& Decided);
  void ResetCounters();

  // ---- Modes and schedules (PrepareModes.cpp) ----

  // Mode tag, index, text and flags.
  TRunMode DetermineMode(int Nr) const;
  // The synchronisation flag of the task.
  bool SyncFlag() const;
  // Index of the task's own backup mode and its text.
  int BuModeIndex() const;
  std::string BuModeText(int Index) const;
  // False when the schedule subfolder cannot be made. Moves Out.BaseDir
  // into it and sets Out.ScheduleText; without Out, those of the run.
  bool ApplyScheduleSettings(int Nr, TPreparedRun& Out);
  bool ApplyScheduleSettings(int Nr);
  // Sets Out.PrevRunTime.
  void WriteModeLine(TPreparedRun& Out);

  // ---- The local destination (PrepareDestination.cpp) ----

  // Local or network destination: false when it cannot be used;
  // Message receives the reason for the log. Sets Out.DestDev and
  // Out.TargetType; without Out, those of the run.
  bool CheckLocalDestination(TPreparedRun& Out, std::string& Path, std::string& Message);
  bool CheckLocalDestination(std::string& Path, std::string& Message);

private:
  TDateTime Now();
  // The destination text of the run with its placeholders expanded.
  std::string ExpandRunDestination(int ModeIndex);
  // The refusals the editor gives for the path this run will write to.
  std::vector<std::string> ValidationErrors();
  // Makes the folder Dir at the destination as the run's guard does, judged
  // by Building (its base folder and kind of destination).
  bool CreateDirWithRetry(const TPreparedRun& Building, const std::string& Dir);

  std::unique_ptr<IRunPreparationHost> FRun;
  TRunFrame& FFrame;
  TWorkerWatch& FWatch;
  TFtpDestination& FFtpDest;
  TSourcePasses& FPasses;
  TFileBooking& FBooking;
  TExternalPrograms& FExtPrograms;
  // The run's prepared value (FPrepared reads it), stored once.
  TPreparedRun& FStored;
  TPreparationShared FShared;

  // What became of storing the password just entered, for the log.
  std::string FPasswordStoredNote;
  bool FPasswordNotStored = false;  // storing it was asked for and failed
};

class TBackupRun;
// The run's side of its preparation (RunPreparationHost.cpp).
std::unique_ptr<IRunPreparationHost> MakeRunPreparationHost(TBackupRun& Run);

// Every "%mode%" of Text (any letter case) replaced by the word of the mode
// index: "Updt", "Full", "Diff", "Incr" (PrepareModes.cpp).
std::string ReplaceModePlaceholder(const std::string& Text, int ModeIndex);
