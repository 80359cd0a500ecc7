#pragma once
// The state one backup run shares among its stages: the task as the run
// reads and changes it, what the preparation decided, the destination and
// source of the moment, the times, the counters and the archive being
// written (the options and the outcome are the run's and its report's).
//
// Only the run (BackupRun.h) holds it, and only the run's own code and its
// stages' adapters name it; a stage is given references to the few fields
// it reads or writes, at its construction.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/ArchiveState.h"
#include "core/UnconfirmedCopies.h"
#include "core/ZvSettings.h"
#include "engine/AesLib.h"
#include "engine/ZipWrite.h"
#include "platform/LongPaths.h"
#include "tasks/backup/BackupTaskFile.h"
#include "tasks/backup/FileSelection.h"
#include "tasks/backup/run/zip/ArchiveFileLines.h"
#include "tasks/backup/run/prepare/PreparedRun.h"
#include "tasks/backup/run/end/RunResult.h"
#include "tasks/backup/run/RunHost.h"
#include "tasks/backup/run/prepare/ShadowCopies.h"
#include "transfer/FtpParams.h"

class TDirHandle;

struct TRunState {
  // The task as read from its file (the run's own copy) and the task-wide
  // settings kept beside it.
  TBackupTaskData Task;
  TFtpParams FtpPar;
  std::string ActTaskName;  // task file of the run
  std::string TaskName;     // its name without folder and extension
  // Set by the editor's preview, which lists on a thread of its own and
  // may be closed before the listing ends.
  const std::atomic<bool>* ListCancel = nullptr;

  // What the preparation decided: Preparation writes it, the rest of the
  // run only reads it.
  TPreparedRun Prepared;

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
  // The destination folder, held where another account may turn its path
  // elsewhere (core/DestinationWay.h).
  TFsAnchor DestHeld;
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

  // The "Copied" lines of files in a folder's archive (methods 6 and 7).
  TArchiveFileLines DirZipCopied;
  // The files of the folder's archive that wait with no line of their own,
  // and those of the run's or a source's archive (methods 4 and 5), whose
  // lines are written at once: counted together, not kept each, as a folder
  // may hold a million.
  int DirZipUnlistedFiles = 0;
  int64_t DirZipUnlistedBytes = 0;
  int ZipFilesAdded = 0;  // files of the current folder added to a zip archive

  // The zip archive being written (methods 4 to 7).
  std::unique_ptr<TZipWrite> ZipArchive;
  // A simulation's archive is open: the walk adds to it as to a real one,
  // but no writer exists and nothing is written.
  bool ZipSimulated = false;
  // A simulation takes the destination folder of the current source as
  // cleared, as the real run would have left it: no copy is there.
  bool SimulatedClear = false;
  // Why the archive being written must not replace the previous one: the
  // lines to log, each an error (true) or a warning.
  std::vector<std::pair<std::string, bool>> ArchiveKeepReasons;
  std::unique_ptr<TVssThread> VssThread;
  std::string VssDocument;  // the saved components document, empty without one
  std::unique_ptr<TArchiveState> ArchiveState;
  // The copies this run and earlier ones wrote that the medium has not
  // confirmed: every one is made again (single files, local or on a server).
  std::shared_ptr<TUnconfirmedCopies> Unconfirmed;

  // How many more copies that time out the run lets go before it stops
  // (the task's maximum at the start).
  int TimeOutCount = 0;
};
