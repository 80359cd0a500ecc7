#pragma once
// The guard of a backup run's local destination: every folder the run
// opens or makes there, and every file it renames, deletes or gives its
// attributes, goes through it.
// - Below the run's base folder every folder is the run's own: it is
//   reached and made from the base down, one level relative to the one
//   above, never through a link. A link planted where a folder belongs is
//   removed, never followed; links in the base and above it are the
//   user's way to the medium and stay.
// - Slow shares, removable media and virus scanners briefly holding a file
//   make a single attempt fail where a second works: a rename, a folder
//   made and attributes set are tried again after a pause (a fifth of the
//   settings' longest wait) until they succeed, their attempts are spent
//   or the run stops. A deletion is tried once; what is gone already
//   counts as deleted.
// - A simulation names what would change and changes nothing.
// - A destination that no longer takes writes as a whole (read-only, a
//   failing medium, gone) stops the run, once; a single file that
//   cannot be written does not.
// Every change leaves its line in the task log. The guard never decides
// what is copied, and never touches a source.
//
// Threads: the run's thread only.
#include <cstdint>
#include <memory>
#include <string>

#include "core/ZvSettings.h"
#include "tasks/backup/run/RunContext.h"

class IRunHost;
class TBackupRun;
class TDirHandle;
class TRunReport;
class TTaskLog;
struct TBackupTaskData;
struct TPreparedRun;

// Opens the folder Dir: below Base part by part without following a link
// (links in Base and above it lead there as the user made them). 0 or the
// error; a link on the way is ELOOP's or ENOTDIR's. With OnlyOwnFolders (a
// destination), a folder below Base of another account than this one or
// root is ERROR_ACCESS_DENIED's (core/DestinationWay.h, OthersFolder).
uint32_t OpenFolderBelow(const std::string& Base, const std::string& Dir,
                         std::shared_ptr<const TDirHandle>& Handle, bool OnlyOwnFolders);

// What the guard needs of the run besides its log, report and host (a
// medium that stops taking writes it tells the report's outcome).
class IDestGuardHost {
public:
  virtual ~IDestGuardHost() = default;
  // The log line of a file deleted (a simulation's: would be deleted).
  virtual std::string DeletedText(const std::string& Name) const = 0;
};

// The run's side of its guard (DestGuardHost.cpp).
std::unique_ptr<IDestGuardHost> MakeRunDestGuardHost(TBackupRun& Run);

class TDestGuard : private TRunStage {
public:
  // Owner: the run's side. Task and Prepared are the run's, read as they
  // are at each call (the base folder, the kind of destination); DoBackup
  // false for a simulation.
  TDestGuard(std::unique_ptr<IDestGuardHost> Owner, const TRunContext& Context);
  TDestGuard(const TDestGuard&) = delete;
  TDestGuard& operator=(const TDestGuard&) = delete;

  // ---- Open ----
  // Opens the destination folder Dir for the copies into it: below the
  // base folder part by part without following a link. 0 or the error.
  uint32_t OpenDestFolder(const std::string& Dir, std::shared_ptr<const TDirHandle>& Handle);
  // Whether Dir, opened as OpenDestFolder does, is still the folder Handle
  // holds: not swapped for a link or another folder since.
  bool DestFolderUnchanged(const std::string& Dir, const TDirHandle& Handle);

  // ---- Make folders ----
  // Makes Dir with its missing parents; false (logged under Group, the run
  // stopped where the destination takes no writes) when it cannot.
  bool CreateDirWithRetry(const std::string& Dir, const std::string& Group, bool SubDir);
  // The log line of a destination folder made for the walk.
  void LogFolderMade(const std::string& Dir, bool SubDir);
  // The folder Dest below the base folder, the copy of the source folder
  // Source: no more open to its group and others than Source, and open to
  // its group only where that is Source's group.
  void LimitCopyFolder(const std::string& Dest, const std::string& Source);

  // ---- Rename and attributes ----
  // 0, > 0 the error of the rename, < 0 the negated error of setting the
  // attributes Attr (-1: none) afterwards. FromDir/ToDir: the open folders
  // that hold OldName and NewName; given, the entries are reached through
  // them (the paths name them in the log), never through a folder's path,
  // which may lead elsewhere by now.
  int RenameWithRetry(const std::string& BaseDir, const std::string& OldName,
                      const std::string& NewName, std::string& ErrorText, int LogMode,
                      int64_t Attr, const TDirHandle* FromDir = nullptr,
                      const TDirHandle* ToDir = nullptr);
  // RenameWithRetry keeping the file's attributes (unless the task copies
  // none), an error or a warning counted.
  int FileRename(const std::string& BaseDir, const std::string& OldName,
                 const std::string& NewName, int& ErrorCount, int& WarningCount,
                 const TDirHandle* FromDir = nullptr, const TDirHandle* ToDir = nullptr);
  // 0 done or nothing to do; 2 path not found; else the system error.
  // Current: the attributes the caller has just read, taken instead of
  // reading them again.
  uint32_t SetAttrWithRetry(const std::string& Path, uint32_t Attr, const std::string& Group,
                            bool SetWithoutReading, const uint32_t* Current = nullptr);

  // ---- Delete ----
  // Dir: the open folder that holds the file, as for RenameWithRetry. A
  // file already gone counts as deleted.
  bool FileDelete(const std::string& BaseDir, const std::string& FileName,
                  const TDirHandle* Dir = nullptr);
  // The files of Dir matching Mask older than Date.
  void DeleteOldFiles(const std::string& Dir, const std::string& Mask, TDateTime Date);
  // What lies in the folder SubDir of BaseDir (empty: BaseDir itself) and
  // the folders it empties; SubDir goes as well, BaseDir only with
  // DeleteRoot, and without DeleteFiles only empty folders go. Links go as
  // entries and are never entered; a folder with another disk mounted on
  // it stays, and so does the record of those disks in the run's base
  // folder. Log: each deletion and error in the log. The deletions are
  // counted from CountOffset towards Total in the progress display.
  bool DeleteDirTreeEx(const std::string& BaseDir, const std::string& SubDir, int& ErrorCount,
                       int& DeletedCount, int CountOffset, int Total, bool Log,
                       bool DeleteFiles, bool DeleteRoot, const std::string& Group);

  // ---- An unwritable destination ----
  // After a failed write into Dir (Failure: its system error, 0 unknown):
  // when the whole destination no longer takes writes (read-only, a
  // failing medium, or neither it nor Dir ours to write any more), logs
  // that once and stops the run, which would otherwise fail every further
  // file the same way. True when it stopped.
  bool StopsForUnwritableDestination(const std::string& Dir, uint32_t Failure = 0);

  // ---- Retries ----
  // Pauses Ms, ending early when the run is cancelled or stopped.
  void RetryPause(uint32_t Ms);

private:
  class TTreeDeleter;

  // The pause between two attempts of a file operation (MaxWaitTime / 5).
  uint32_t RetryPauseMs() const;
  // The run's base folder at the destination.
  const std::string& RunBase() const;

  std::unique_ptr<IDestGuardHost> FOwner;
};
