#pragma once
// One backup run: a task file turned into a backup at its destination, with
// its log, its end state and its exit code.
//
// TBackupRun is the composition root of the run: it owns the state of one
// run and the stages that work on it (docs/backup-run-stages.md), wires them
// together in its constructor (BackupRun.cpp) and runs them in order:
// preparation, source passes, end, cleanup. Each stage is given the few
// things it uses; what it needs of the run beyond them it asks through the
// host interface of its header, which the run answers with an adapter in the
// stage's wiring file. Only the entry points are public.
//
// Threads: the run and its stages run on the thread that called the entry
// point. Workers (copy threads, the zip writer, FTP transfers) run on their
// own threads and report through atomics and handlers that only store;
// pause and cancel arrive as flags of the host's TRunRequests.
#include <atomic>
#include <string>

#include "tasks/backup/run/zip/ArchiveKeeper.h"
#include "tasks/backup/run/copy/CopyProps.h"
#include "tasks/backup/run/dest/DestGuard.h"
#include "tasks/backup/run/external/ExternalPrograms.h"
#include "tasks/backup/run/booking/FileBooking.h"
#include "tasks/backup/run/ftp/FtpDestination.h"
#include "tasks/backup/run/copy/LocalCopier.h"
#include "tasks/backup/run/sources/MountGuard.h"
#include "tasks/backup/run/end/RunEnd.h"
#include "tasks/backup/run/RunFrame.h"
#include "tasks/backup/run/RunContext.h"
#include "tasks/backup/run/RunHost.h"
#include "tasks/backup/run/RunOptions.h"
#include "tasks/backup/run/prepare/RunPreparation.h"
#include "tasks/backup/run/RunReport.h"
#include "tasks/backup/run/dest/SecCopyKeeper.h"
#include "tasks/backup/run/RunState.h"
#include "tasks/backup/run/sources/SourcePasses.h"
#include "tasks/backup/run/sync/SourceSync.h"
#include "tasks/backup/run/walk/SourceWalker.h"
#include "tasks/backup/run/TaskLog.h"
#include "tasks/backup/run/copy/WorkerWatch.h"

struct TPreviewRequest;
struct TPreviewResult;

// The state the stages share (RunState.h) is a private base: the run's own
// code and its stages' adapters name its fields directly, nothing else does.
class TBackupRun : private TRunState {
public:
  TBackupRun(IRunHost& AHost, const TRunOptions& AOptions, TRunResult& AResult);
  ~TBackupRun();
  TBackupRun(const TBackupRun&) = delete;
  TBackupRun& operator=(const TBackupRun&) = delete;

  // Takes the task's lock, waiting for it when the options say so; false
  // (with the exit code and log line set) when this run must not go on.
  bool TakeTaskLock(const std::string& ATaskPath);
  // Runs the task file ATaskPath: reads it, opens its log, runs it and
  // writes the run data back into it.
  TBuResult DoBackupJob(int Nr, TInteraction InterAct, TThreadPriority Priority,
                        const std::string& ATaskPath);
  // The run itself: preparation, sources, end, cleanup. Expects the task
  // loaded and the log open; leaves the log open.
  TBuResult RunBackupTask(int Nr, const std::string& ATaskPath, TInteraction IaMode);

private:
  // The run's sides of its stages (each in the stage's wiring file), the
  // editor's preview, which lists a task's files as its run would, and the
  // tests, which look at the state the stages leave.
  friend class TRunArchiveHost;
  friend class TRunCopierHost;
  friend class TRunDestGuardHost;
  friend class TRunFileBookingHost;
  friend class TRunFtpHost;
  friend class TRunPreparationHost;
  friend class TRunSecCopyHost;
  friend class TRunSourcePassesHost;
  friend class TRunSourceSyncHost;
  friend class TRunSyncHost;
  friend class TRunWalkHost;
  friend class TBackupRunProbe;
  friend TPreviewResult ListPreview(const TPreviewRequest& Request,
                                    const std::atomic<bool>& Cancelled);

  // The clock of the host; the time taken so far on the display (at most
  // ten times a second: a walk of many small files would spend more on the
  // clock than on the files).
  TDateTime Now();
  void ShowElapsedTime();
  // Volume label of the drive of the first source (empty when none).
  void GetSourceVolumeLabel(std::string& Label);
  // The selection context of this run (command-line period, today, last
  // backup) for the file selection (FileSelection.h).
  TSelectionContext SelectionContext() const;
  // What the rest of the run does when the watch pauses, cancels or gives
  // up on its worker.
  void HookWorkerWatch();
  void CancelProcess();
  // A task that cannot run: the program's log says why.
  void LogTaskFailure(const std::string& Description, const std::string& Line);
  // What the caller reads of the run, into its result.
  void StoreResult();
  // An exception stopped the run.
  void EndUnexpectedly(const std::string& Reason);

  IRunHost& Host;
  TRunOptions Options;
  TRunResult& Result;
  TTaskLog Log;
  // What the run tells and asks: messages, questions, the report mail, the
  // stop and the exit code.
  TRunReport Report;
  // The parts every stage is given: host, log, report, task, options,
  // prepared run, counters.
  TRunContext Context;
  // Every folder made or opened and every file renamed, deleted or given
  // its attributes at the local destination, with the run's retries.
  TDestGuard DestGuard;
  // The FTP destination: the connection, the remote folder the run stands
  // in, the uploads.
  TFtpDestination FtpDest;
  // The disks mounted inside the sources and the destination's record of them.
  TMountGuard MountGuard;
  // The synchronisation and the clearing of each source's destination.
  TSourceSync SourceSync;
  // The security copies of the files the run replaces, and their ageing.
  TSecCopyKeeper SecCopies;
  // Copy supervision: the worker awaited, its watchdog, pause and speed.
  TWorkerWatch Watch;
  // The zip archives: the run's or the source's, each folder's, and the
  // files that wait for theirs to be in place.
  TArchiveKeeper Archives;
  // The local copies: decided, started side by side, booked in walk order.
  TLocalCopier Copier;
  // The booking the three sinks share: the outcome of a file, its stored
  // name and form, its log lines, and the total progress after it.
  TFileBooking Booking;
  // The walk of the sources' folders, which offers their files to the run.
  TSourceWalker Walker;
  // The passes over the sources: each resolved, walked into its
  // destination folder and finished there.
  TSourcePasses Passes;
  // Resources held from the start of the run to the cleanup. The task's
  // lock is held from before the task file is read until its counters are
  // written back, so two runs of one task never overlap.
  TRunFrame Frame;
  // The programs before and after the backup.
  TExternalPrograms ExtPrograms;
  // The end of the run, and the cleanup every way out of it shares.
  TRunEnd End;
  // The preparation: whether the task may run, its password, the log head,
  // the start, the destination and the mode; it builds Prepared.
  TRunPreparation Preparation;
};

// Runs one backup task file headless or under a display: SIGINT and SIGTERM
// cancel it cleanly while it runs. Returns the exit code of this run (0-6);
// Result holds the rest, and the program's exit code has it folded in.
int RunBackupTaskFile(const std::string& TaskFile, const TRunOptions& Options, IRunHost& Host,
                      TRunResult& Result);
