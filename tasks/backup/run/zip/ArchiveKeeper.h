#pragma once
// The archive keeper: the file sink of the zip methods. It owns the archive
// of the run or of the source (methods 4 and 5) with its temporary set, the
// archive of each folder (methods 6 and 7, TDirZip in DirZip.h), the
// files stored in an archive that is not in place yet, and the judgement
// whether a new archive may replace the previous one.
//
// - Nothing of an archive is final before its rename: the writer builds the
//   set under a temporary name, and only a set that was completed (and
//   verified where asked) replaces the previous archive, as a whole with all
//   its segments. Every other way out removes the temporary set.
// - A file stored in an archive counts as copied at once, but its archive
//   mark is cleared and its source deleted only when the archive is in
//   place (Settle); otherwise it keeps both.
// - A reason to keep the previous archive (an empty or missing source, an
//   absent disk, a file that could not be read) leaves it in place of one
//   that lacks those files: the reasons are logged, exit code 3.
// The keeper never decides what is selected or how a file is copied; the
// copies in flight, their booking and the uploads belong to the run, which
// it reaches through IArchiveHost.
//
// Threads: the run's thread only; the writer's handlers only store.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/CopyErrors.h"
#include "core/FileTimes.h"
#include "core/RecordStore.h"
#include "core/ThreadPriority.h"
#include "core/ZvSettings.h"
#include "engine/ZipSourceRecord.h"
#include "engine/ZipWrite.h"
#include "tasks/backup/run/RunContext.h"

class IProgressSink;
class TArchiveFileLines;
class TCopyThread;
class TExtFtp;
class TExtensionList;
class TMountGuard;
class TRunReport;
class TTaskLog;
class TWorkerReports;
class TWorkerWatch;
struct TArchiveEntry;
struct TBackupTaskData;
struct TCopyJob;
struct TCopyProps;
struct TPreparedRun;
struct TRunCounters;

// What the keeper asks of the run: its state of the moment, the steps of
// the copies it shares with the other sinks, the destination's folders and
// the FTP connection.
class IArchiveHost {
public:
  virtual ~IArchiveHost() = default;

  // False: a simulation, which names the archive and writes nothing.
  virtual bool DoBackup() const = 0;
  virtual void SetExitCode(int Code) = 0;
  virtual TDateTime Now() = 0;
  virtual TThreadPriority CopyPriority() const = 0;

  // The source being backed up: its folder and root as resolved; the
  // volume label of the first source; the shadow-copy document (empty
  // without one).
  virtual std::string SourceDir() const = 0;
  virtual std::string SourceRoot() const = 0;
  virtual std::string SourceVolumeLabel() = 0;
  virtual std::string VssDocument() const = 0;

  // The destination line of the log, the log line of a deleted file, and
  // folders made at the destination (quietly, or with the run's retries).
  virtual void LogDestLine(const std::string& Path) = 0;
  virtual std::string DeletedText(const std::string& Name) const = 0;
  virtual void CreateDirQuiet(const std::string& Dir) = 0;
  virtual bool CreateDirWithRetry(const std::string& Dir, const std::string& Group,
                                  bool SubDir) = 0;

  // The connection of an FTP destination (none without one), and the
  // upload of a finished set: 0 or the first error code.
  virtual TExtFtp* Ftp() = 0;
  virtual TFileErrorCode UploadZipSet(const std::string& LocalZipName, const std::string& FtpDir,
                                      bool DeleteLocal, int64_t& SetSize, int& SegmentCount,
                                      const std::string& RemoteZipName) = 0;

  // The copies the sinks share: the files in flight (an entry made ahead
  // is one of them), their booking and the progress after it, and what
  // becomes of a source once its copy is in place.
  virtual bool CompressesFile(const std::string& Name) = 0;
  // The run keeps the state of the sources' archive marks.
  virtual bool TracksArchiveMarks() const = 0;
  virtual int MakeRoomForCopy(int64_t Bytes, TRunCounters& Counters, bool Interactive) = 0;
  virtual void SubmitAhead(std::unique_ptr<TCopyThread> Worker, int64_t Bytes,
                           TCopyJob&& Job) = 0;
  virtual int CompletePendingCopy(TRunCounters& Counters, bool Interactive) = 0;
  virtual int FinishFileCopy(int Code, TCopyProps& Props, TRunCounters& Counters,
                             bool Interactive) = 0;
  virtual void ShowTaskProgress(int FilesSelected, int64_t BytesSelected) = 0;
  // The copy record of the entry being booked.
  virtual TCopyProps& ActiveCopy() = 0;
  virtual bool MarkFileBackedUp(TCopyProps& Props, const TArchiveEntry* Seen) = 0;
  virtual bool RecycleSource(const TCopyProps& Props, TRunCounters& Counters,
                             bool Interactive) = 0;
};

// The run's side (ArchiveHost.cpp).
class TBackupRun;
std::unique_ptr<IArchiveHost> MakeRunArchiveHost(TBackupRun& Run);

// The run's state the keeper shares with the rest of the run while other
// steps still write it: the open writer, a simulation's open archive, the
// files the current folder added, the lines and counts of the files of a
// folder's archive booked by the run, and the reasons to keep the previous
// archive gathered by the sources.
struct TArchiveShared {
  std::unique_ptr<TZipWrite>& Writer;
  // A simulation's archive is open: files go in as into a real one, but no
  // writer exists and nothing is written.
  bool& Simulated;
  int& FolderFilesAdded;
  TArchiveFileLines& FolderLines;
  int& UnlistedFiles;
  int64_t& UnlistedBytes;
  // Each a line to log, an error (true) or a warning.
  std::vector<std::pair<std::string, bool>>& KeepReasons;
};

class TArchiveKeeper : private TRunStage {
public:
  struct TParts {
    TWorkerWatch& Watch;
    TMountGuard& MountGuard;
  };
  TArchiveKeeper(std::unique_ptr<IArchiveHost> Host, const TRunContext& Context, const TParts& Parts,
                 const TArchiveShared& Shared);
  ~TArchiveKeeper();
  TArchiveKeeper(const TArchiveKeeper&) = delete;
  TArchiveKeeper& operator=(const TArchiveKeeper&) = delete;

  // ---- The archive of the run or of the source (methods 4 and 5) ----

  // Creates (or reuses) the archive for the source about to be walked.
  bool Open();
  // Finishes it after a source (method 5) or after all sources (method 4);
  // true when it was put in place.
  bool Finish();
  // Gathers why the archive of this run or source must not replace the
  // previous one: an absent disk, a record that cannot be read, an empty
  // source.
  void NoteKeepReasons(TExtensionList& Entry, const std::string& SourcePath);

  // ---- Files and folders ----

  // Offers a file of the walk to the open archive: kFinishGoOn, or
  // kFinishStop when the walk must end its file loop.
  int OfferFile(TCopyProps& Props, TRunCounters& Counters, bool Interactive);
  // Appends the entry made ahead for the active copy, once its worker is
  // done: the outcome of the file.
  int BookEntry(TZipWrite::TPrepared& Entry);
  // Notes a stored file whose mark or source waits for the archive.
  void KeepPending(const TCopyProps& Props);
  // The entry of a selected folder in the run's archive. False when the
  // archive could not take it (logged and counted): the folder then counts
  // as not selected.
  bool AddFolderEntry(const std::string& SrcDir, bool IsRoot, TRunCounters& Counters);
  // After the files of a folder: with "Delete empty directories at
  // destination", the entry of a folder none of whose files went in goes
  // again (as long as nothing of its subfolders followed it).
  void DropEmptyFolderEntry(const std::string& SrcDir, bool IsRoot);
  // Frees the folder's archive (methods 6 and 7) with what it wrote.
  void DiscardFolderArchive();

private:
  friend class TDirZip;
  // Frees the writer and removes the temporary set on every way out of a
  // finishing step that did not put it in place.
  class TTempSetGuard;

  // The stored files waiting for the archive: with InPlace their mark is
  // cleared and their source deleted; otherwise they are forgotten and
  // those of a folder's archive no longer count as copied.
  void Settle(bool InPlace, TRunCounters& Counters);
  // True when the new archive must not replace the previous one that
  // exists (local path Final, or Name in the remote folder RemoteDir).
  bool KeepsPrevious(const std::string& Final, const std::string& RemoteDir,
                     const std::string& Name);
  // The same with the errors since the archive was opened as one more
  // reason.
  bool KeepsPreviousForErrors();
  // Numbered copies of the previous archive AZipName; false when the copy
  // the task asks for could not be made.
  bool KeepOldCopy(const std::string& AZipName);
  // Progress, pause, cancel and watchdog of the run for a writer.
  void AttachHandlers(TZipWrite& Zip, bool VerifyProgress);

  bool ShowDestination();
  std::string SourceArchiveName();
  std::string RemotePath() const;
  void SweepStagedSets();
  uint32_t CompleteArchive(bool AddVssDocument, const std::string& Shown, std::string& Text,
                           std::string& SysText);
  bool ReconnectForUpload();
  TFileErrorCode UploadArchive(int LogLevel);
  bool PutInPlace(bool CopyKept);
  bool FinishSourceArchive();
  bool UploadRunArchive(TTempSetGuard& Guard, int Segments);
  bool FinishRunArchive();
  bool FinishSimulated();
  bool PlaceSet(const std::string& From, const std::string& To);
  bool DeleteSet(const std::string& Path, bool Quiet);
  void FinishInterruptedSets(const std::string& Dir);
  void BeginAdd(TCopyProps& Props);
  int AddOutcome(TCopyProps& Props, const std::function<void(int&)>& Add);
  int Store(TCopyProps& Props);

  std::unique_ptr<IArchiveHost> FHost;
  TWorkerWatch& FWatch;
  IProgressSink& FProgress;
  TMountGuard& FMountGuard;
  TArchiveShared FShared;

  // Files of the open archive(s) waiting for Settle: what their mark and
  // their deletion need, packed, as an archive may hold a million of them.
  TRecordQueue FPending;
  // The folder's archive being written (methods 6 and 7).
  std::string FFolderTemp;
  // The archive of the methods 4 and 5: its name, its final path (local),
  // the path it is written to, the remote folder it is uploaded into (FTP),
  // a creation that failed.
  std::string FName;
  std::string FFinalPath;
  std::string FTempPath;
  std::string FRemoteDir;
  bool FCreateFailed = false;
  // The sources in the run's archive (method 4), for its comment.
  TZipSources FSources;
  // The run's errors when the archive was opened: more at its end mean
  // files it lacks.
  int FErrorsAtOpen = 0;
  std::shared_ptr<TWorkerReports> FReports;  // progress of the writer's workers
};

// " (size)" for one part of a zip set, " (size - n segments)" for more.
std::string ZipSizeText(int SegmentCount, int64_t Size);
