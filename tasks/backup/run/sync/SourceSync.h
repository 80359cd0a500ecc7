#pragma once
// The synchronisation and the clearing of one source's destination folder:
// the steps around the walk of a source that take away what its backup
// holds.
// - The synchronisation step of a source (local or mounted, or on the
//   server) announces itself, has the sync deleter (TSyncPass, SyncRules.h)
//   walk the destination, counts what went into the run's counters and
//   reports how many files went; false when it failed.
// - The clearing of a source's destination folder deletes what that folder
//   holds before the source is written into it, unless it overlaps a
//   source, the archive bit allows one clearing a day only, or the source
//   looks like a medium that is not there (SourceStopsClearing): then
//   nothing goes.
// The stage owns nothing of the run: it is given the host, the log, the
// report, the task, the options, the prepared run, the counters, the
// destination guard, the mount guard and the FTP destination, and the run's
// fields it reads or writes (TSourceSyncFields). What it asks of the run
// beyond that, and what a synchronisation is given of it, go through
// ISourceSyncHost. The local walk of a synchronisation is in LocalSync.cpp,
// the FTP one in FtpSync.cpp; the run's side of the host is in
// LocalSync.cpp.
//
// Threads: the run's thread only.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "core/FileTimes.h"
#include "tasks/backup/run/RunContext.h"

class IRunHost;
class ISyncHost;
class TBackupRun;
class TDestGuard;
class TExtensionList;
class TFtpDestination;
class TMountGuard;
class TRunReport;
class TTaskLog;
struct TBackupTaskData;
struct TPreparedRun;
struct TRunCounters;
struct TRunOptions;

// What the stage asks of the run.
class ISourceSyncHost {
public:
  virtual ~ISourceSyncHost() = default;
  // What a synchronisation of this run is given of it (SyncRules.h).
  virtual ISyncHost& Sync() = 0;
  // False when a source before Index lies inside Path.
  virtual bool NoEarlierSourceInside(const std::string& Path, int Index) const = 0;
};

// The run's side of the stage (SourceSyncHost.cpp).
std::unique_ptr<ISourceSyncHost> MakeRunSourceSyncHost(TBackupRun& Run);

// The run's fields the stage reads or writes while other steps share them.
struct TSourceSyncFields {
  // The start of the run: with the archive bit in use, one clearing a day.
  const TDateTime& StartTime;
  // A simulation takes the destination folder it cleared as empty.
  bool& SimulatedClear;
};

class TSourceSync : private TRunStage {
public:
  struct TParts {
    TDestGuard& DestGuard;
    TMountGuard& MountGuard;
    TFtpDestination& FtpDest;
  };
  TSourceSync(std::unique_ptr<ISourceSyncHost> Owner, const TRunContext& Context, const TParts& Parts,
              const TSourceSyncFields& Fields);
  TSourceSync(const TSourceSync&) = delete;
  TSourceSync& operator=(const TSourceSync&) = delete;

  // ---- Synchronisation (SourceSync.cpp) ----

  // Synchronisation step of one source: false when it failed.
  bool SyncLocalDestination(TExtensionList& Entry, const std::string& SourcePath,
                            const std::string& DestDir);
  bool SyncFtpDestination(TExtensionList& Entry, const std::string& SourcePath,
                          const std::string& RemoteDir);

  // ---- Clearing (SourceSync.cpp) ----

  // Clearing the destination folder of one source at a local destination
  // (an FTP destination's is cleared by the run, which asks
  // SourceStopsClearing as well).
  void ClearLocalDestination(const std::string& DestDir, const std::string& SourcePath,
                             int Index);
  // True (reported) when SourcePath lists empty while its destination
  // holds a backup, when a disk mounted inside it is not there while its
  // copies are, or when the record of such disks cannot be read: nothing is
  // cleared then. DestHolds(Rel): the destination folder Rel (relative to
  // the source's destination folder, empty for itself) holds a backup.
  bool SourceStopsClearing(TExtensionList& Entry, const std::string& SourcePath,
                           const std::function<bool(const std::string&)>& DestHolds);

private:
  // Synchronisation of one source; Deleted receives the files removed
  // (LocalSync.cpp, FtpSync.cpp).
  bool SyncDirectory(TExtensionList& Entry, const std::string& SourcePath,
                     const std::string& DestDir, int& Deleted);
  bool SyncFtpDirectory(TExtensionList& Entry, const std::string& SourcePath,
                        const std::string& RemoteDir, int& Deleted);
  uint32_t CountSyncFiles(const TExtensionList& Entry, const std::string& DestDir);

  std::unique_ptr<ISourceSyncHost> FOwner;
  TDestGuard& FDestGuard;
  TMountGuard& FMountGuard;
  TFtpDestination& FFtpDest;
  TSourceSyncFields FFields;
};
