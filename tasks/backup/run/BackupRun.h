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
#include "tasks/backup/run/FtpDestination.h"
#include "tasks/backup/run/MountGuard.h"
#include "tasks/backup/run/PreparedRun.h"
#include "tasks/backup/run/RunFrame.h"
#include "tasks/backup/run/RunHost.h"
#include "tasks/backup/run/RunPreparation.h"
#include "tasks/backup/run/RunReport.h"
#include "tasks/backup/run/RunResult.h"
#include "tasks/backup/run/RunSecCopy.h"
#include "tasks/backup/run/ShadowCopies.h"
#include "tasks/backup/run/SourceWalker.h"
#include "tasks/backup/run/StoredNameClaims.h"
#include "tasks/backup/run/TaskLog.h"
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

// Results of ResolveSourcePath besides system errors.
inline constexpr int kResolveNotAvailable = 15;
inline constexpr int kResolveSkipped = 1246;
inline constexpr int kResolveCancelled = 1223;

// Name of the time-stamp file at a destination.
inline constexpr const char* kTimeStampFileName = "$TimeStamp.zvu";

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

  // Write test of the folder the first source will use below Dest.
  bool CheckFirstDestination(const std::string& Dest, const std::string& SourcePath);
  // Resolves a source through its volume label: 0, kResolveNotAvailable,
  // kResolveSkipped, kResolveCancelled or a system error.
  int ResolveSourcePath(const std::string& Path, const std::string& VolumeName,
                        std::string& RelPath, std::string& Root, std::string& FullPath,
                        bool Interactive);
  // False when a source before Index lies inside Path.
  bool NoEarlierSourceInside(const std::string& Path, int Index) const;
  // Clearing the destination of one source (local and FTP).
  void ClearLocalDestination(const std::string& DestDir, const std::string& SourcePath,
                             int Index);
  // True (reported) when SourcePath lists empty while its destination
  // holds a backup, when a disk mounted inside it is not there while its
  // copies are, or when the record of such disks cannot be read: nothing is
  // cleared then. DestHolds(Rel): the destination folder Rel (relative to
  // the source's destination folder, empty for itself) holds a backup.
  bool SourceStopsClearing(TExtensionList& Entry, const std::string& SourcePath,
                           const std::function<bool(const std::string&)>& DestHolds);

  // =====================================================================
  // Disks mounted inside the sources: the run's mount guard (MountGuard.h,
  // wired in RunMountRecord.cpp); the previous archive they keep
  // (RunZipArchive.cpp)
  // =====================================================================

  // The run's side of the guard: each gives it where the record lies (the
  // base folder or the server), which the run knows.
  // Reads the record (TMountGuard::Load), then sweeps the server's base
  // folder of the run's own upload leftovers.
  void LoadMountRecord();
  void RecordSourceMounts(const std::string& SourcePath);
  void PutBackFtpMountRecord();

  // =====================================================================
  // Directory walk and file operations (RunWalk.cpp)
  // =====================================================================

  // The selection context of this run (command-line period, today, last
  // backup) for IsFileSelected and CheckFileSelection of FileSelection.h.
  TSelectionContext SelectionContext() const;

  // =====================================================================
  // Per-file copy and copy supervision (RunCopy.cpp)
  // =====================================================================

  // Books an outcome: kFinishGoOn, kFinishStop or kFinishNewMedium.
  int FinishFileCopy(int Code, TCopyProps& Props, TRunCounters& Counters, bool Interactive);
  // Marking a copied file as backed up, and moving its source to the trash
  // (false: failed, logged and counted); also for files settled from a zip.
  bool MarkFileBackedUp(TCopyProps& Props, const TArchiveEntry* Seen);
  bool RecycleSource(const TCopyProps& Props, TRunCounters& Counters, bool Interactive);
  // The task compresses a file of this name.
  bool CompressesFile(const std::string& Name);
  // Takes the stored name of a copy for its source file. False (an error
  // logged and counted) when another file of the same source folder took
  // it in this run: "x" compressed to "x.gz" beside a "x.gz" never
  // compressed.
  bool ClaimStoredName(const TCopyProps& Props, TRunCounters& Counters);
  // How the task stores the file of a copy record at the destination.
  TStoredForm StoredFormOf(const TCopyProps& Props);
  // The verbose lines before a copy starts: the file, its size, Target and
  // the option letters, then why it is copied. Letters holds the options
  // only the caller's branch shows; the form's and the task's common ones
  // are added here. Held is what the destination holds where Reason is
  // about it: "(size)" or its time.
  void LogCopyStart(const TCopyProps& Props, const TStoredForm& Form, TCopyLetters Letters,
                    const std::string& Target, TCopyReason Reason, const std::string& Held);
  // The lines of a file that is not copied: up to date (Flags after its
  // size, Compared the line that compares it with its copy), or skipped
  // for its archive bit.
  void LogUpToDate(const TCopyProps& Props, const std::string& Flags, TCopyReason Reason,
                   const std::string& Compared);

  // What the rest of the run does when the watch (Watch) pauses, cancels
  // or gives up on its worker.
  void HookWorkerWatch();
  void CancelProcess();
  // The run's total progress after each booked file.
  void ShowTaskProgress(int FilesSelected, int64_t BytesSelected);
  // A total still being counted: Counted (files or bytes, as the total
  // counts) is its amount so far.
  void ShowTotalCounting(int64_t Counted);
  bool CancelQuery() const { return BuStatus != bsOK; }

  // =====================================================================
  // Sources, end of the run, time stamps (RunSources.cpp)
  // =====================================================================

  // One pass per source; a cancelled volume question ends the
  // loop at once.
  void RunSourcePasses(int Nr);
  // The end of the run, also after an early failure.
  void FinishRun(int Nr, TPrepareOutcome Outcome);
  // On every way out once the run marker is held.
  void CleanupRun();
  int DetermineRunState() const;
  // Shows the end state through the display; its result.
  int ShowRunStatus(TResultStatus Mode, const std::string& Hinweis, const std::string& AStatus1,
                    const std::string& AStatus2, int64_t Count, int64_t Bytes, uint32_t AColor,
                    int Wait);
  // Synchronisation step of one source: false when it failed.
  bool SyncLocalDestination(TExtensionList& Entry, const std::string& SourcePath,
                            const std::string& DestDir);
  bool SyncFtpDestination(TExtensionList& Entry, const std::string& SourcePath,
                          const std::string& RemoteDir);
  void LogSourceLine(int N, const std::string& Path, const std::string& VolumeName);
  void LogDestLine(const std::string& Path);
  // The steps of a source that a local and an FTP destination share;
  // DestDir is the source's destination folder as its synchronisation
  // takes it.
  //
  // Before the walk: the synchronisation when the task has it come first,
  // then the line that the backup begins.
  void SyncBeforeWalk(TExtensionList& Entry, const std::string& SourcePath,
                      const std::string& DestDir);
  // The walk of a source into Params.DestRoot (Params: what the kind of
  // destination adds; StartDir: the folder the walk counts as current at
  // first), then the status line of the source.
  void WalkSource(TExtensionList& Entry, const std::string& SourcePath,
                  const std::string& StartDir, TWalkParams& Params);
  // After the walk: the synchronisation when it comes last, and the end of
  // an archive of this source alone.
  void FinishSourceWalk(TExtensionList& Entry, const std::string& SourcePath,
                        const std::string& DestDir);
  // The drive folder of a source root, as the destination methods that keep
  // the drive name it: a mount point, a volume form, or (for a source found
  // through its volume label) the bare label.
  std::string DriveFolderOf(const std::string& Root) const;
  // The folder of a source below the destination base, with its trailing
  // "/" (empty for the base itself): from its stored path SPath and, as
  // ResolveSourcePath gives them, its root and the path below that root.
  std::string SourceFolderBelowBase(const std::string& SPath, const std::string& Root,
                                    const std::string& RelPath) const;
  // The same for an entry of the task without resolving it: what its
  // folder is whenever it can be backed up.
  std::string EntryFolderBelowBase(const TExtensionList& Entry) const;
  // Time-stamp file and security-copy folders.
  void WriteTimeStampFile(const std::string& Dir, TDateTime Time);
  TDateTime ReadTimeStampFile(const std::string& Dir);
  bool HoldsOnlyTimeStampFile(const std::string& Dir);
  // Folder, a path at the destination, is the copy of a folder that exists
  // in a source of the task, or holds the destination folder of a source:
  // never a folder of security copies, whatever its name.
  bool MirrorsSourceFolder(const std::string& Folder) const;
  // The zip name of the run from the name edit or the command line.
  std::string MakeZipName(const std::string& zs);

  // =====================================================================
  // Zip archives of the methods 4 and 5 (RunZipArchive.cpp), files added to
  // a zip (RunCopyZip.cpp), security copies (RunSecCopy.cpp), the FTP
  // destination (RunFtpDest.cpp) and its uploads (RunCopyFtp.cpp),
  // synchronisation (RunSync.cpp), external programs (RunExtProgram.cpp),
  // report mail (RunMail.cpp); the log viewer comes with the user interface.
  // =====================================================================

  // One source at an FTP destination, from its remote folder to the end of its walk; false ends the loop.
  bool RunFtpSourcePass(TExtensionList& Entry, int Index, const std::string& FullPath, const std::string& RelPath, const std::string& Root);
  // Synchronisation of one source; Deleted receives the files removed.
  bool SyncDirectory(TExtensionList& Entry, const std::string& SourcePath,
                     const std::string& DestDir, int& Deleted);
  bool SyncFtpDirectory(TExtensionList& Entry, const std::string& SourcePath,
                        const std::string& RemoteDir, int& Deleted);
  uint32_t CountSyncFiles(const TExtensionList& Entry, const std::string& DestDir);
  // External program before (State -1) or after the backup: 0 nothing run,
  // 1 success, 2 could not run, 3 error level reached, 4 not found.
  // Decided: the run's destination and zip name for the placeholders.
  int RunExternalProgram(const TExternalProg& Prog, TInteraction IaMode, int State,
                         const TPreparedRun& Decided);
  void ShowExternalProgramPrompt(const std::string& Prompt, const std::string& Command,
                                 const TPreparedRun& Decided);
  // The command as shown (a password as "<password prompt>"), Status for "%status%".
  std::string ExpandProgramPlaceholders(const std::string& Command, const std::string& Status,
                                        const TPreparedRun& Decided) const;
  // The program after the backup for the run state, or its "was skipped" line.
  // The log line of a program that is set but not switched on.
  // The progress display's total at the end of the passes: the files
  // selected, all of them done.
  void ShowFinalTotal();
  void LogInactiveProgram(const TExternalProg& Prog, const char* WaitKey,
                          const TPreparedRun& Decided);
  void RunPostProgram(int RunState);
  // Shows the log (flushed first).
  void ProtView(bool Modal, bool Errors);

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
  int ExtProgCode = 0;  // exit code (or system error) of the last external program
  int StatusResult = kProgressNone;
  bool Completed = false;

  // The "Copied" lines of files in a folder's archive (methods 6 and 7).
  TArchiveFileLines DirZipCopied;
  // The files of the folder's archive that wait with no line of their own:
  // counted together, not kept each, as a folder may hold a million.
  int DirZipUnlistedFiles = 0;
  int64_t DirZipUnlistedBytes = 0;
  int ZipFilesAdded = 0;    // files of the current folder added to a zip archive
  std::string CurSourceDir;  // resolved folder of the source being backed up
  std::string CurSourceRoot;  // and its root (ResolveSourcePath)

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
  int LastTotal = 0;
  // The local copies: decided, started side by side, booked in walk order.
  TLocalCopier Copier{MakeRunCopierHost(*this), Log, Report, Watch, Host, Task, Counters};

  // The stored names taken in the destination folder the files of one
  // source folder go to, with the source file that took each. Where names
  // change, two source folders may be stored into one destination folder
  // (SharedDestDirs, noted as their parent is listed): its claims are kept
  // aside while the walk is elsewhere, until the source root changes.
  std::string ClaimedRoot, ClaimedDir;
  TStoredNameClaims ClaimedNames;
  std::set<std::string> SharedDestDirs;
  std::map<std::string, TStoredNameClaims> SharedClaims;
  // Whether two files of a run may claim one stored name: only where
  // names change or a stored form adds to them. Otherwise each copy bears
  // its source's name, which no other file of its folder has.
  bool StoredNamesMayMeet() const;
  // That destination folder as listed once when the walk came to its files:
  // the stored copies the decisions ask about. The copy being booked keeps
  // the listing of its own folder (the copier's), which the walk may have
  // left meanwhile.
  std::shared_ptr<TFolderSnapshot> DestFolder;

  // Walk.
  std::vector<std::string> AktNoComp;  // upper-case types never compressed
  // The walk of the sources' folders, which offers their files to the run.
  TSourceWalker Walker{Host, Log, Report, Task, Prepared, MakeRunWalkHost(*this)};

  // Resources held from the start of the run to the cleanup. The task's
  // lock is held from before the task file is read until its counters are
  // written back, so two runs of one task never overlap.
  TRunFrame Frame{Host.System()};

  // The preparation: whether the task may run, its password, the log head,
  // the start, the destination and the mode; it builds Prepared.
  TRunPreparation Preparation{
      MakeRunPreparationHost(*this),
      {Host, Log, Report, Task, Options, Frame, Watch, FtpDest, Counters, Prepared},
      {.Nr = Nr, .IaMode = IaMode, .ActTaskName = ActTaskName, .TaskName = TaskName,
       .CmdTmPeriod = CmdTmPeriod, .BuAction = BuAction, .ReplSourceDrv = ReplSourceDrv,
       .StartTime = StartTime, .RunStartUtc = RunStartUtc, .Heute = Heute,
       .TimeOutCount = TimeOutCount, .BuStatus = BuStatus, .FailureText = FailureText,
       .ResultText = ResultText, .SyncError = SyncError, .ExtProgCode = ExtProgCode,
       .ExtProgFailed = ExtProgFailed, .Encryption = Encryption,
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
