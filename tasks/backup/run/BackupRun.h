#pragma once
// One backup run: a task file turned into a backup at its destination, with
// its log, its end state and its exit code.
//
// TBackupRun holds the state of one run: the task as read from its file (the
// run changes its own copy only: the mode settings of a schedule step, the
// source counters), what the command line or the automatic slot asked for,
// the destination and source of the moment, the counters, the workers, the
// log and the host through which it shows progress and asks questions. The
// procedures of the run are its members, grouped below by the file that
// implements them, so several people can work on the run at once.
//
// Threads: the run's procedures all run on the thread that called the entry
// point. Workers (copy threads, the zip writer, FTP transfers) run on their
// own threads and report through atomics and handlers that only store;
// pause and cancel arrive as flags of the host's TRunRequests.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/ArchiveState.h"
#include "core/AutoTasks.h"
#include "core/CopyErrors.h"
#include "core/ErrorTexts.h"
#include "core/FileUtils.h"
#include "core/FolderLookAhead.h"
#include "core/FolderSnapshot.h"
#include "core/RecordStore.h"
#include "core/UnconfirmedCopies.h"
#include "platform/FileTrust.h"
#include "core/TimePeriod.h"
#include "core/ZvSettings.h"
#include "engine/AesLib.h"
#include "engine/CopyThread.h"
#include "engine/ZipWrite.h"
#include "platform/LongPaths.h"
#include "platform/MountRecord.h"
#include "tasks/backup/BackupTaskFile.h"
#include "tasks/backup/ExtensionList.h"
#include "tasks/backup/FileSelection.h"
#include "tasks/backup/run/ArchiveFileLines.h"
#include "tasks/backup/run/ArchiveKeeper.h"
#include "tasks/backup/run/LocalCopier.h"
#include "tasks/backup/run/DestGuard.h"
#include "tasks/backup/run/ExternalPrograms.h"
#include "tasks/backup/run/FileBooking.h"
#include "tasks/backup/run/FtpDestination.h"
#include "tasks/backup/run/MountGuard.h"
#include "tasks/backup/run/PreparedRun.h"
#include "tasks/backup/run/RunEnd.h"
#include "tasks/backup/run/RunFrame.h"
#include "tasks/backup/run/RunHost.h"
#include "tasks/backup/run/RunPreparation.h"
#include "tasks/backup/run/RunReport.h"
#include "tasks/backup/run/RunResult.h"
#include "tasks/backup/run/RunSecCopy.h"
#include "tasks/backup/run/ShadowCopies.h"
#include "tasks/backup/run/SourcePasses.h"
#include "tasks/backup/run/SourceSync.h"
#include "tasks/backup/run/SourceWalker.h"
#include "tasks/backup/run/TaskLog.h"
#include "tasks/backup/run/TimeStampFile.h"
#include "tasks/backup/run/WorkerWatch.h"
#include "transfer/FtpParams.h"
#include "transfer/FtpUtils.h"

// ---- What the caller asks of a run ----

struct TRunOptions {
  // Automatic slot number (1-16); -1 a start whose end state offers an end
  // action; 0 any other start.
  int Nr = 0;
  TInteraction Interaction = iaQuiet;
  TThreadPriority Priority = tpNormal;
  // Backup mode forced by the command line: 0 none, 1 full, 2 differential,
  // 3 incremental.
  int SpecMode = 0;
  // Time slot of the command line; tmOff when none, tmError when invalid,
  // tmPrompt to ask for one.
  TTimePeriod CmdTmPeriod = TSelectionContext::OffPeriod();
  // Backup subfolder (absolute, or a name below the destination).
  std::string BuDir;
  // Zip name of the command line, empty when none.
  std::string CmdZip;
  // Source-drive replacement ("root=new root") and source-folder
  // replacement of the command line.
  std::string ReplSourceDrv;
  std::string ReplSourceDir;
  // Preselected end action: 0 none, 1 shut down, 2 log off, 3 standby,
  // 4 hibernate.
  int BuAction = 0;
  // Log mode of the command line; negative when none.
  int CmdProtMode = -1;
  // Account of the command line for a network destination.
  bool CmdAccount = false;
  std::string CmdUser;
  std::string CmdPassword;
  // False with the switch "retain": a failed copy's partial file stays.
  bool DelTemp = true;
  // The slot that started the run (Nr > 0), and whether it is the last slot
  // that starts at logon (its end state then offers an end action).
  std::optional<TAutoTask> Slot;
  bool LastLogonSlot = false;
  // Started by a slot or a timer: a run of the same task that is under way
  // is waited for. Otherwise the run ends at once with exit code 4.
  bool WaitForTask = false;
  // False: a simulated run (the editor's "Simulate backup"), which walks,
  // selects, decides and logs, but writes nothing at the destination or the
  // sources.
  bool DoBackup = true;
};

// ---- Records of the run's procedures ----

// The copy record of one file, reused for each file of a walk call.
struct TCopyProps {
  std::string SName;  // full source path as walked
  std::string RName;  // path actually read (drive mapping applied)
  std::string DName;  // destination path with the name as changed
  std::string EName;  // final name (".zip", ".gze", ".gz", ".enc" added)
  std::string TName;  // name written to: EName, or a hidden unique name beside it
  std::string DDir;   // destination folder
  std::string ErrMsg;
  // The destination's own answer (a Windows-numbered system error) behind a
  // failed copy, where it is known: whether the medium as a whole failed.
  uint32_t DestError = 0;
  // The copy is made again only because the medium never confirmed the one
  // there: that one is no older version to keep as a security copy.
  bool Reproof = false;
  bool CopiedAgain = false;  // made once more after kFileNoSpace
  std::string SRoot;  // source root (relative names of the log)
  TFileInfo SInfo;
  TFileTimestamps Timestamps;
  bool DExist = false;
  bool Valid = false;
  FILETIME LwTime = 0;
  int CRatio = -1;
  TArchiveEntry SeenEntry;  // the source as read when its copy started
  size_t WalkIndex = 0;     // the file's position in its folder's listing
};

// Outcome codes of one file.
inline constexpr int kFileNotCopied = 1;
inline constexpr int kFileCopied = 2;
inline constexpr int kFileVolumeFull = 3;
// The source file was gone when its copy came to open it.
inline constexpr int kFileVanished = 4;
// The disk refused the copy for want of space: whether the volume is full
// is judged at its booking (TLocalCopier::CopyAgainIfRoom).
inline constexpr int kFileNoSpace = -2;

// Results of FinishFileCopy.
inline constexpr int kFinishGoOn = 0;
inline constexpr int kFinishStop = 1;
inline constexpr int kFinishNewMedium = 2;

// ---- The run ----

class TWorkerReports;  // RunCopyWorker.h
class TRunCopies;      // RunCopyQueue.h
struct TCopyJob;
// RunCopyRules.h
struct TStoredForm;
struct TCopyLetters;
struct TLinkPlaceholder;  // core/LinkPlaceholder.h
enum TCopyReason : int;
// The run's side of its archive keeper (RunZipArchive.cpp).
class TBackupRun;
std::unique_ptr<IArchiveHost> MakeRunArchiveHost(TBackupRun& Run);

class TBackupRun;
// The run's side of its local copier (RunCopy.cpp).
std::unique_ptr<ILocalCopierHost> MakeRunCopierHost(TBackupRun& Run);

class TBackupRun {
public:
  TBackupRun(IRunHost& AHost, const TRunOptions& AOptions, TRunResult& AResult);
  ~TBackupRun();
  TBackupRun(const TBackupRun&) = delete;
  TBackupRun& operator=(const TBackupRun&) = delete;

  // =====================================================================
  // Entry and orchestration (BackupRun.cpp)
  // =====================================================================

  // Takes the task's lock, waiting for it when Options say so; false (with
  // the exit code and log line set) when this run must not go on.
  bool TakeTaskLock(const std::string& ATaskPath);
  // Runs the task file ATaskPath: reads it, opens its log, runs it and
  // writes the run data back into it.
  TBuResult DoBackupJob(int Nr, TInteraction InterAct, TThreadPriority Priority,
                        const std::string& ATaskPath);
  // The run itself: preparation, sources, end, cleanup. Expects the task
  // loaded and the log open; leaves the log open.
  TBuResult RunBackupTask(int Nr, const std::string& ATaskPath, TInteraction IaMode);

  // Current local time and the monotonic tick of the host's clock.
  TDateTime Now();
  uint64_t TickMs();
  // The time the run has taken so far on the display: at most ten times a
  // second, since a walk of many small files would spend more on the clock
  // than on the files.
  void ShowElapsedTime();

  // Volume label of the drive of the first source (empty when none).
  void GetSourceVolumeLabel(std::string& Label);

  // =====================================================================
  // Destination checks and source resolution (RunPrepareDest.cpp), the
  // clearing of a source's destination (RunPrepareModes.cpp)
  // =====================================================================


  // =====================================================================
  // Directory walk and file operations (RunWalk.cpp)
  // =====================================================================

  // The selection context of this run (command-line period, today, last
  // backup) for IsFileSelected and CheckFileSelection of FileSelection.h.
  TSelectionContext SelectionContext() const;

  // =====================================================================
  // Copy supervision (RunCopyWatch.cpp)
  // =====================================================================

  // What the rest of the run does when the watch (Watch) pauses, cancels
  // or gives up on its worker.
  void HookWorkerWatch();
  void CancelProcess();
  bool CancelQuery() const { return BuStatus != bsOK; }

  // =====================================================================

  // =====================================================================
  // State of the run
  // =====================================================================

  IRunHost& Host;
  TRunOptions Options;
  TRunResult& Result;
  TTaskLog Log;
  // What the run tells and asks: messages, questions, the report mail, the
  // stop and the exit code.
  TRunReport Report;
  // The task as read from its file (the run's own copy) and the task-wide
  // settings kept beside it.
  TBackupTaskData Task;
  TFtpParams FtpPar;
  std::string ActTaskName;  // task file of the run
  std::string TaskName;     // its name without folder and extension
  // Set by the editor's preview, which lists on a thread of its own and
  // may be closed before the listing ends.
  const std::atomic<bool>* ListCancel = nullptr;

  // What the command line and the slot asked for (copied from Options).
  int Nr = 0;
  TInteraction IaMode = iaQuiet;
  // False: a simulated run that decides everything and copies nothing (the
  // editor's hidden "Simulate backup").
  bool DoBackup = true;
  int SpecMode = 0;
  TTimePeriod CmdTmPeriod = TSelectionContext::OffPeriod();
  std::string BuDir;
  std::string CmdZip;
  std::string ReplSourceDrv;
  std::string ReplSourceDir;
  int BuAction = 0;
  bool DelTemp = true;
  TThreadPriority CopyPriority = tpNormal;

  // What the preparation decided: Preparation writes it, the rest of the
  // run only reads it.
  TPreparedRun Prepared;

  // Encryption.
  // FTP and proxy passwords typed for this run (section, password): offered
  // for storing only once the server accepted them.
  std::vector<std::pair<std::string, std::string>> TypedFtpPasswords;
  std::unique_ptr<TEncryption> Encryption;  // single-file methods only

  // Destination.
  std::string CurDir;    // destination folder of the last copied file
  // CurDir as OpenDestFolder opened it (the copier notes for which), held
  // by the copies into it.
  std::shared_ptr<const TDirHandle> CurDirHandle;
  bool DestSynced = false;  // the copies of the run are on the medium
  bool MediumFailed = false;  // the destination stopped taking writes
  // The destination folder, held where another account may turn its path
  // elsewhere (core/DestinationWay.h).
  TFsAnchor DestHeld;
  // Every folder made or opened and every file renamed, deleted or given
  // its attributes at the local destination, with the run's retries.
  TDestGuard DestGuard{MakeRunDestGuardHost(*this), Host, Log, Report, Task, Prepared,
                       Options.DoBackup};
  TFileSystem SourceType = fsNotAvail;
  std::string LastDestBase;   // destination base of the last source
  std::string LastSourceDest;  // destination folder of the last source

  // Times.
  TDateTime StartTime = 0;
  FILETIME RunStartUtc = 0;  // StartTime, UTC: copies dated later are judged by it
  TDateTime EndTime = 0;
  TDateTime Heute = 0;

  // Counters of the run and their values before the current source.
  TRunCounters Counters;
  TRunCounters SourceStart;
  int64_t TotalSize = 0;
  // A source without stored counts: TotalSize is only what the walk has
  // found so far, and the files done follow right behind it.
  bool TotalCounting = false;

  // Status and end.
  TBuStatus BuStatus = bsOK;
  std::string FailureText;
  std::string ResultText;
  // Why a run stopped early where its status does not say it.
  std::string StopText;
  bool SyncError = false;
  bool ExtProgFailed = false;
  int StatusResult = kProgressNone;
  bool Completed = false;

  // The "Copied" lines of files in a folder's archive (methods 6 and 7).
  TArchiveFileLines DirZipCopied;
  // The files of the folder's archive that wait with no line of their own:
  // counted together, not kept each, as a folder may hold a million.
  int DirZipUnlistedFiles = 0;
  int64_t DirZipUnlistedBytes = 0;
  int ZipFilesAdded = 0;  // files of the current folder added to a zip archive

  // Workers and connections. The worker awaited is the watch's (Watch);
  // the local copies in flight are the copier's (Copier).
  std::unique_ptr<TZipWrite> ZipArchive;
  // A simulation's archive is open: the walk adds to it as to a real one,
  // but no writer exists and nothing is written.
  bool ZipSimulated = false;
  // The FTP destination: the connection, the remote folder the run stands
  // in, the uploads.
  TFtpDestination FtpDest{Host, Log, Report, Task, FtpPar,
                          Options, Prepared, Counters, MakeRunFtpHost(*this)};
  // A simulation takes the destination folder of the current source as
  // cleared, as the real run would have left it: no copy is there.
  bool SimulatedClear = false;
  // The disks mounted inside the sources and the destination's record of them.
  TMountGuard MountGuard{Task, Options.DoBackup, Log, Counters,
                         {.AddToMail = [this](const std::string& Text) { Report.AddToMail(Text); },
                          .SetExitCode = [this](int Code) { Report.SetExitCode(Code, Nr); },
                          .Stopped = [this] { return Report.IsStopped(); },
                          .MakeBaseDir = [this](const std::string& Dir) {
                            DestGuard.CreateDirWithRetry(Dir, "B", false);
                          }}};
  // The synchronisation and the clearing of each source's destination.
  TSourceSync SourceSync{MakeRunSourceSyncHost(*this),
                         {Host, Log, Report, Task, Options, Prepared, Counters, DestGuard,
                          MountGuard, FtpDest},
                         {StartTime, Nr, SimulatedClear}};
  // Why the archive being written must not replace the previous one: the
  // lines to log, each an error (true) or a warning.
  std::vector<std::pair<std::string, bool>> ArchiveKeepReasons;
  std::unique_ptr<TVssThread> VssThread;
  std::string VssDocument;  // the saved components document, empty without one
  std::unique_ptr<TArchiveState> ArchiveState;
  // The copies this run and earlier ones wrote that the medium has not
  // confirmed: every one is made again (single files, local or on a server).
  std::shared_ptr<TUnconfirmedCopies> Unconfirmed;
  // The security copies of the files the run replaces, and their ageing.
  TSecCopyKeeper SecCopies{MakeRunSecCopyHost(*this)};

  // Copy supervision: the worker awaited, its watchdog, pause and speed.
  TWorkerWatch Watch{Host.Clock(), Host.Requests(), Host.Progress(), Task.CopyTimeout, StartTime};
  // The zip archives: the run's or the source's, each folder's, and the
  // files that wait for theirs to be in place.
  TArchiveKeeper Archives{MakeRunArchiveHost(*this),
                          {Task, Prepared, Log, Report, Watch, Host.Progress(), MountGuard, Counters},
                          {ZipArchive, ZipSimulated, ZipFilesAdded, DirZipCopied,
                           DirZipUnlistedFiles, DirZipUnlistedBytes, ArchiveKeepReasons}};

  int TimeOutCount = 0;
  // The local copies: decided, started side by side, booked in walk order.
  TLocalCopier Copier{MakeRunCopierHost(*this), Log, Report, Watch, Host, Task, Counters};

  // The booking the three sinks share: the outcome of a file, its stored
  // name and form, its log lines, and the total progress after it.
  TFileBooking Booking{MakeRunFileBookingHost(*this),
                       {Host, Log, Report, Task, Prepared, DestGuard, Archives, Copier},
                       {BuStatus, TimeOutCount, TotalSize, TotalCounting, DoBackup, TaskName,
                        Encryption, ArchiveState, CurDirHandle, ZipArchive, DirZipCopied,
                        DirZipUnlistedFiles, DirZipUnlistedBytes}};

  // The walk of the sources' folders, which offers their files to the run.
  TSourceWalker Walker{Host, Log, Report, Task, Prepared, MakeRunWalkHost(*this)};

  // The passes over the sources: each resolved, walked into its
  // destination folder and finished there.
  TSourcePasses Passes{MakeRunSourcePassesHost(*this),
                       {Host, Log, Report, Task, Options, Prepared, Counters},
                       {DestGuard, FtpDest, MountGuard, Archives, Copier, Walker, Watch, SecCopies,
                        SourceSync},
                       {Nr, ReplSourceDrv, ActTaskName, StartTime, BuStatus, ArchiveState,
                        Unconfirmed, ArchiveKeepReasons, SourceStart, SourceType, SimulatedClear,
                        LastDestBase, LastSourceDest, CurDir, CurDirHandle, SyncError}};

  // Resources held from the start of the run to the cleanup. The task's
  // lock is held from before the task file is read until its counters are
  // written back, so two runs of one task never overlap.
  TRunFrame Frame{Host.System()};

  // The programs before and after the backup.
  TExternalPrograms ExtPrograms{Host, Log, Report, Task,
                                Prepared, Counters, {ActTaskName, IaMode, ExtProgFailed}};
  // The end of the run, and the cleanup every way out of it shares.
  TRunEnd End{{Host, Log, Report, Task, Prepared, Options, Counters, Result, Frame, Archives,
               FtpDest, Copier, ExtPrograms},
              {.Nr = Nr, .IaMode = IaMode, .BuAction = BuAction, .ActTaskName = ActTaskName,
               .BuStatus = BuStatus, .FailureText = FailureText, .ResultText = ResultText,
               .StopText = StopText, .StatusResult = StatusResult, .Completed = Completed,
               .SyncError = SyncError, .ExtProgFailed = ExtProgFailed, .StartTime = StartTime,
               .EndTime = EndTime, .TotalSize = TotalSize, .TotalCounting = TotalCounting,
               .DestSynced = DestSynced, .MediumFailed = MediumFailed, .LastDestBase = LastDestBase,
               .LastSourceDest = LastSourceDest, .VssThread = VssThread, .VssDocument = VssDocument,
               .ReplSourceDrv = ReplSourceDrv, .ArchiveState = ArchiveState,
               .Unconfirmed = Unconfirmed, .Encryption = Encryption, .ZipArchive = ZipArchive}};
  // The preparation: whether the task may run, its password, the log head,
  // the start, the destination and the mode; it builds Prepared.
  TRunPreparation Preparation{
      MakeRunPreparationHost(*this),
      {Host, Log, Report, Task, Options, Frame, Watch, FtpDest, Passes, Booking, ExtPrograms,
        Counters, Prepared},
      {.Nr = Nr, .IaMode = IaMode, .ActTaskName = ActTaskName, .TaskName = TaskName,
       .CmdTmPeriod = CmdTmPeriod, .BuAction = BuAction, .ReplSourceDrv = ReplSourceDrv,
       .StartTime = StartTime, .RunStartUtc = RunStartUtc, .Heute = Heute,
       .TimeOutCount = TimeOutCount, .BuStatus = BuStatus, .FailureText = FailureText,
       .ResultText = ResultText, .SyncError = SyncError, .ExtProgFailed = ExtProgFailed, .Encryption = Encryption,
       .TypedFtpPasswords = TypedFtpPasswords, .ZipArchive = ZipArchive,
       .ZipSimulated = ZipSimulated, .VssThread = VssThread, .VssDocument = VssDocument,
       .DestHeld = DestHeld, .SourceStart = SourceStart, .TotalSize = TotalSize,
       .TotalCounting = TotalCounting}};
};

// Every "%mode%" of Text (any letter case) replaced by the word of the mode
// index: "Updt", "Full", "Diff", "Incr" (RunPrepareModes.cpp).
std::string ReplaceModePlaceholder(const std::string& Text, int ModeIndex);

// " (size)" for one part of a zip set, " (size - n segments)" for more
// (RunCopy.cpp).
std::string ZipSizeText(int SegmentCount, int64_t Size);

// Runs one backup task file headless or under a display: SIGINT and SIGTERM
// cancel it cleanly while it runs. Returns the exit code of this run (0-6);
// Result holds the rest, and the program's exit code has it folded in.
int RunBackupTaskFile(const std::string& TaskFile, const TRunOptions& Options, IRunHost& Host,
                      TRunResult& Result);
