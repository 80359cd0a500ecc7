#pragma once
// The source passes of a backup run: one pass per source of the task, in
// the task's order. A pass resolves the source (through the volume label
// the task stores with it, asking for a missing medium where the run may
// ask), checks that it is there and readable, logs its lines, finds its
// destination folder (local, or its remote folder on an FTP destination),
// runs the synchronisation and the clearing the task asks for, walks the
// source into that folder and finishes the folder after the walk.
//
// - A source that cannot be backed up (not there, unreadable, the empty
//   folder of a disk that is not mounted) is an error of the run and keeps
//   the run's archive from replacing the previous one; the passes go on.
//   A declined medium question, a stopped run or a broken one ends them.
// - The passes own the current source as resolved (its folder and root)
//   and the run's record of the disks mounted inside the sources (they
//   give TMountGuard where the record lies).
// - They are given the host, the log, the report, the task (whose sources
//   they update: their counts, where they were mounted, whether they were
//   there), the options, the prepared run, the counters, the stages a pass
//   drives (the source sync among them: the synchronisation and the
//   clearing), and references to the run's fields they read or write
//   (TSourcePassFields). The volume label of the first source is the
//   run's, asked through ISourcePassesHost.
// - They hand back the sources' counts in the task, their lines in log and
//   mail, the destination folders of the last source, and the current
//   source to the stages that ask for it.
//
// Threads: the run's thread only.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/ZvSettings.h"
#include "tasks/backup/run/RunContext.h"

class IRunHost;
class TArchiveKeeper;
class TArchiveState;
class TBackupRun;
class TDestGuard;
class TDirHandle;
class TExtensionList;
class TFtpDestination;
class TLocalCopier;
class TMountGuard;
class TRunReport;
class TSecCopyKeeper;
class TSourceSync;
class TSourceWalker;
class TTaskLog;
class TUnconfirmedCopies;
class TWorkerWatch;
struct TBackupTaskData;
struct TFileTimestamps;
struct TPreparedRun;
struct TRunCounters;
struct TRunOptions;
struct TWalkParams;

// Results of ResolveSourcePath besides system errors.
inline constexpr int kResolveNotAvailable = 15;
inline constexpr int kResolveSkipped = 1246;
inline constexpr int kResolveCancelled = 1223;

// What the passes ask of the run: the volume label of the first source.
class ISourcePassesHost {
public:
  virtual ~ISourcePassesHost() = default;

  // The volume label of the first source (empty when none).
  virtual std::string SourceVolumeLabel() = 0;
};

// The run's side of its source passes (SourcePassesHost.cpp).
std::unique_ptr<ISourcePassesHost> MakeRunSourcePassesHost(TBackupRun& Run);

// The run's fields the passes read or write while other steps of the run
// share them.
struct TSourcePassFields {
  // The task file of the run (its archive state and unconfirmed copies lie
  // beside it).
  const std::string& ActTaskName;
  const TDateTime& StartTime;
  // Made by the passes when the task needs them and the run has none yet.
  std::unique_ptr<TArchiveState>& ArchiveState;
  std::shared_ptr<TUnconfirmedCopies>& Unconfirmed;
  // Why the archive being written must not replace the previous one: each
  // a line to log, an error (true) or a warning.
  std::vector<std::pair<std::string, bool>>& ArchiveKeepReasons;
  // The counters as they were before the current source.
  TRunCounters& SourceStart;
  // The file system of the current source.
  TFileSystem& SourceType;
  // A simulation's destination folder of the current source counts as
  // cleared.
  bool& SimulatedClear;
  // The destination base and folder of the last source.
  std::string& LastDestBase;
  std::string& LastSourceDest;
  // The destination folder of the last copied file and its open folder:
  // a walk starts in the source's own.
  std::string& CurDir;
  std::shared_ptr<const TDirHandle>& CurDirHandle;
};

class TSourcePasses : private TRunStage {
public:
  // The stages a pass drives.
  struct TStages {
    TDestGuard& DestGuard;
    TFtpDestination& FtpDest;
    TMountGuard& MountGuard;
    TArchiveKeeper& Archives;
    TLocalCopier& Copier;
    TSourceWalker& Walker;
    TWorkerWatch& Watch;
    TSecCopyKeeper& SecCopies;
    TSourceSync& SourceSync;
  };

  TSourcePasses(std::unique_ptr<ISourcePassesHost> Host, const TRunContext& Context,
                const TStages& Stages, const TSourcePassFields& Fields);
  ~TSourcePasses();
  TSourcePasses(const TSourcePasses&) = delete;
  TSourcePasses& operator=(const TSourcePasses&) = delete;

  // ---- The passes (SourcePasses.cpp) ----

  // One pass per source; a cancelled volume question ends the
  // loop at once.
  void RunSourcePasses();

  // The source and destination lines of the log and the mail.
  void LogSourceLine(int N, const std::string& Path, const std::string& VolumeName);
  void LogDestLine(const std::string& Path);

  // The zip name of the run from the name edit or the command line.
  std::string MakeZipName(const std::string& zs);

  // The source being backed up: its folder and root as resolved (the
  // archives of the zip methods take their names and roots from here).
  const std::string& SourceDir() const { return FCurSourceDir; }
  const std::string& SourceRoot() const { return FCurSourceRoot; }

  // Folder, a path at the destination, is the copy of a folder that exists
  // in a source of the task, or holds the destination folder of a source:
  // never a folder of security copies, whatever its name.
  bool MirrorsSourceFolder(const std::string& Folder) const;

  // ---- Resolution of a source (SourceResolve.cpp) ----

  // Write test of the folder the first source will use below Dest.
  bool CheckFirstDestination(const std::string& Dest, const std::string& SourcePath);
  // Resolves a source through its volume label: 0, kResolveNotAvailable,
  // kResolveSkipped, kResolveCancelled or a system error.
  int ResolveSourcePath(const std::string& Path, const std::string& VolumeName,
                        std::string& RelPath, std::string& Root, std::string& FullPath,
                        bool Interactive);
  // False when a source before Index lies inside Path.
  bool NoEarlierSourceInside(const std::string& Path, int Index) const;

private:
  // One source at an FTP destination, from its remote folder to the end of
  // its walk; false ends the loop (SourcePassFtp.cpp).
  bool RunFtpSourcePass(TExtensionList& Entry, int Index, const std::string& FullPath,
                        const std::string& RelPath, const std::string& Root);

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
  // The local destination folder of a source after its walk, and the
  // source folder that "Delete source files after backup" emptied.
  void FinishSourceDestination(const std::string& DestDir, const std::string& SourceDir,
                               const std::string& RelPath, uint32_t DirAttr,
                               const TFileTimestamps& DirTimes);
  void RemoveEmptySourceRoot(const std::string& SourceDir);

  // The drive folder of a source root, as the destination methods that keep
  // the drive name it: a mount point, a volume form, or (for a source found
  // through its volume label) the bare label.
  std::string DriveFolderOf(const std::string& Root) const;
  // The folder of a source below the destination base, with its trailing
  // "/" (empty for the base itself): from its stored path SPath and, as
  // ResolveSourcePath gives them, its root and the path below that root.
  std::string SourceFolderBelowBase(const std::string& SPath, const std::string& Root,
                                    const std::string& RelPath) const;

  // The record of the disks mounted inside the sources: each gives the
  // mount guard where the record lies (the base folder or the server).
  // Reads the record (TMountGuard::Load), then sweeps the server's base
  // folder of the run's own upload leftovers.
  void LoadMountRecord();
  void RecordSourceMounts(const std::string& SourcePath);
  void PutBackFtpMountRecord();

  std::unique_ptr<ISourcePassesHost> FHost;
  TDestGuard& FDestGuard;
  TFtpDestination& FFtpDest;
  TMountGuard& FMountGuard;
  TArchiveKeeper& FArchives;
  TLocalCopier& FCopier;
  TSourceWalker& FWalker;
  TWorkerWatch& FWatch;
  TSecCopyKeeper& FSecCopies;
  TSourceSync& FSourceSync;
  TSourcePassFields FShared;

  std::string FCurSourceDir;   // resolved folder of the source being backed up
  std::string FCurSourceRoot;  // and its root (ResolveSourcePath)
};
