#pragma once
// The zip steps of the directory walk: which methods write the run's
// archive (one archive for all sources, or one per source), and the archive
// of each folder when every folder gets its own.
#include <string>

#include "tasks/backup/run/BackupRun.h"

// Methods whose archives the run opens (one for all, one per source).
inline bool IsRunZipMethod(int DestMode) { return DestMode == 4 || DestMode == 5; }
// Methods that give every folder an archive of its own.
inline bool IsDirZipMethod(int DestMode) { return DestMode == 6 || DestMode == 7; }

// The archive of one folder, from before its files to the end of the
// folder. It is written under a temporary name and takes the place of the
// folder's previous archive only once it is complete (and verified, where
// the task asks); the folder's sources count as backed up only then. A walk
// that leaves the folder before Finish (stopped, cancelled) removes what
// the archive wrote and keeps the previous one.
class TDirZip {
public:
  explicit TDirZip(TArchiveKeeper& Keeper) : FKeeper(Keeper) {}
  ~TDirZip();
  TDirZip(const TDirZip&) = delete;
  TDirZip& operator=(const TDirZip&) = delete;

  // Creates the archive for the files of SrcDir (destination folder
  // DstDir, RelDir the folder below the source root). False when it cannot
  // be made (logged and counted): the folder's files are then left alone.
  bool Open(const std::string& SrcDir, const std::string& DstDir, const std::string& RelDir,
            TRunCounters& Counters);
  // Finishes, verifies and puts the archive in place (or uploads it), or
  // deletes it when no file went in and the folder is not the root.
  void Finish(bool IsRoot, TRunCounters& Counters);

private:
  // The root folder's archive of a source that lists empty: true (logged,
  // exit code 3) when a previous one exists and stays.
  bool KeepsPreviousRootArchive();
  // True (logged) when files of the folder failed to go in and a previous
  // archive exists and stays: it may hold their only copy.
  bool KeepsPreviousForErrors(const TRunCounters& Counters);
  // The remote folder the archive goes into (FTP); empty otherwise.
  std::string RemoteDir() const;

  TArchiveKeeper& FKeeper;
  bool FOpen = false;
  bool FFtp = false;
  std::string FSrcDir;   // the folder whose files go in
  std::string FTemp;     // where the archive is written
  std::string FFinal;    // its place (local)
  std::string FName;     // the archive's name
  std::string FRelName;  // folder and name, for the log
  int FErrorsAtOpen = 0;  // the folder's errors before its files went in
};
