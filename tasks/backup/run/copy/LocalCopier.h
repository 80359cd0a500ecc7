#pragma once
// The file sink of a local or mounted destination: decides whether a file
// offered by the walk is copied, starts its worker, puts the new version in
// place once the worker is done, and has the run book the outcome.
//
// Copies run side by side (CopyQueue.h): the walk offers a file and goes
// on; the copier books the copies (and the zip entries made ahead, which
// share its queue) in walk order, each at the place in the log where a walk
// of one copy at a time would have booked it. A booking that stops the run
// or asks for a new medium makes void what came after it, and the copier
// tells the walk where to go on (TakeRewind).
//
// The copier owns the copies in flight, the copy being booked and what it
// holds (its listing, its folder, its output's lock), and the encryption
// objects of finished copies. It never books an outcome, keeps a security
// copy or touches a file outside the copy it completes on its own: those
// are the run's, reached through ILocalCopierHost.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/CopyErrors.h"
#include "core/FileTimes.h"
#include "core/ThreadPriority.h"
#include "core/ZvSettings.h"
#include "engine/ZipWrite.h"
#include "platform/FileSystem.h"
#include "tasks/backup/run/RunContext.h"

class IRunHost;
class TDirHandle;
class TEncryption;
class TFolderSnapshot;
class TCopyThread;
class TRunCopies;
class TRunCopyThread;
class TRunReport;
class TTaskLog;
class TUnconfirmedCopies;
class TWorkerReports;
class TWorkerWatch;
struct TArchiveEntry;
struct TBackupTaskData;
struct TCopyJob;
struct TCopyLetters;
struct TCopyProps;
struct TFileInfo;
struct TRunCounters;
struct TStoredForm;
enum TCopyReason : int;

// What the run's state says about the copies of the moment.
struct TLocalCopyScene {
  // False: a simulation, which decides and books but writes nothing.
  bool DoBackup = true;
  // False with the switch "retain": a failed copy's partial file stays.
  bool DelTemp = true;
  TThreadPriority Priority = tpNormal;
  TFileSystem SourceType = fsNotAvail;
  TFileSystem TargetType = fsNotAvail;
  // Copies dated later than the run's start are judged by it.
  FILETIME RunStartUtc = 0;
  // The source's destination folder counts as cleared (a simulation).
  bool SimulatedClear = false;
  // The run keeps the archive state of its sources.
  bool KeepsArchiveState = false;
};

// What the copier asks of the run: its state of the moment, the outcome's
// booking and its log lines, the security copies, and the destination's
// file operations with their retries.
class ILocalCopierHost {
public:
  virtual ~ILocalCopierHost() = default;

  virtual TLocalCopyScene Scene() const = 0;
  // Whether the run encrypts; a new encryption object like the run's, for
  // a copy that runs beside others.
  virtual bool Encrypts() const = 0;
  virtual std::unique_ptr<TEncryption> NewEncryption() = 0;
  // The copies the medium has not confirmed; none without a record.
  virtual const std::shared_ptr<TUnconfirmedCopies>& Unconfirmed() = 0;
  // The listing of the destination folder the walk decides in.
  virtual const std::shared_ptr<TFolderSnapshot>& DestListing() const = 0;
  // The destination folder of the last copy, and that folder held open.
  virtual const std::string& CurDir() const = 0;
  virtual const std::shared_ptr<const TDirHandle>& CurDirHandle() const = 0;
  // The copies go on in Dir.
  virtual void MoveToDestFolder(const std::string& Dir) = 0;
  // A new medium: the copies go on in Dir, and nothing of the old medium's
  // listing or open folder holds.
  virtual void NewMedium(const std::string& Dir) = 0;

  // How the task stores the file, and whether it compresses one of Name.
  virtual TStoredForm StoredFormOf(const TCopyProps& Props) = 0;
  virtual bool CompressesFile(const std::string& Name) = 0;
  virtual bool ClaimStoredName(const TCopyProps& Props, TRunCounters& Counters) = 0;
  virtual void LogCopyStart(const TCopyProps& Props, const TStoredForm& Form,
                            TCopyLetters Letters, const std::string& Target, TCopyReason Reason,
                            const std::string& Held) = 0;
  virtual void LogUpToDate(const TCopyProps& Props, const std::string& Flags, TCopyReason Reason,
                           const std::string& Compared) = 0;
  // Books an outcome: kFinishGoOn, kFinishStop or kFinishNewMedium.
  virtual int FinishFileCopy(int Code, TCopyProps& Props, TRunCounters& Counters,
                             bool Interactive) = 0;
  // Appends an entry of the run's zip archive made ahead: its outcome.
  virtual int BookZipEntry(TZipWrite::TPrepared& Entry) = 0;
  virtual bool MarkFileBackedUp(TCopyProps& Props, const TArchiveEntry* Seen) = 0;
  virtual bool KeepSecurityCopy(TCopyProps& Props, TRunCounters& Counters, bool* Linked) = 0;
  virtual void PruneSecurityCopies(const TCopyProps& Props) = 0;
  virtual void ShowElapsedTime() = 0;
  virtual void ShowTaskProgress(int FilesSelected, int64_t BytesSelected) = 0;

  // The destination's file operations (TBackupRun's, with their retries).
  // A destination that no longer takes writes (gone with its disk, read
  // only) stops the run with one line: true then.
  virtual bool StopsForUnwritableDestination(const std::string& Dir) = 0;
  virtual bool CreateDirWithRetry(const std::string& Dir) = 0;
  virtual uint32_t OpenDestFolder(const std::string& Dir,
                                  std::shared_ptr<const TDirHandle>& Handle) = 0;
  // Opens Dir as the folder the copies write into (CurDirHandle).
  virtual uint32_t HoldDestFolder(const std::string& Dir) = 0;
  virtual bool DestFolderUnchanged(const std::string& Dir, const TDirHandle& Handle) = 0;
  virtual void LimitCopyFolder(const std::string& Dest, const std::string& Source) = 0;
  virtual uint32_t SetAttr(const std::string& Path, uint32_t Attr) = 0;
  virtual bool FileDelete(const std::string& BaseDir, const std::string& FileName,
                          const TDirHandle* Dir) = 0;
  virtual int RenameWithRetry(const std::string& BaseDir, const std::string& OldName,
                              const std::string& NewName, std::string& ErrorText,
                              const TDirHandle* FromDir, const TDirHandle* ToDir) = 0;
};

// The run's side (LocalCopierHost.cpp).
class TBackupRun;
std::unique_ptr<ILocalCopierHost> MakeRunCopierHost(TBackupRun& Run);

class TLocalCopier : private TRunStage {
public:
  // Counters: the run's own, which a copy's security copy and a discard
  // book into.
  TLocalCopier(std::unique_ptr<ILocalCopierHost> Host, const TRunContext& Context,
               TWorkerWatch& Watch);
  ~TLocalCopier();
  TLocalCopier(const TLocalCopier&) = delete;
  TLocalCopier& operator=(const TLocalCopier&) = delete;

  // ---- Offer a file ----
  // Decides on the copy record Props and starts its copy, booking older
  // copies where they leave no room: kFinishGoOn, or kFinishStop when the
  // walk must end its file loop.
  int Offer(TCopyProps& Props, TRunCounters& Counters, bool Interactive);
  // Hands a worker and its record to the copies in flight.
  void SubmitAhead(std::unique_ptr<TCopyThread> Worker, int64_t Bytes, TCopyJob&& Job);
  // Makes room for a file of Bytes among the copies in flight, booking
  // those at the head that have ended: kFinishStop when a booking stopped
  // the run; with kFinishGoOn the walk goes back where TakeRewind says.
  int MakeRoom(int64_t Bytes, TRunCounters& Counters, bool Interactive);

  // ---- End a folder ----
  // Completes and books the outstanding copies in walk order (a new medium
  // copies the first of them again, and sends the walk back to the file
  // after it), then shows the total progress: kFinishGoOn or kFinishStop.
  int CompletePending(TRunCounters& Counters, bool Interactive);
  // Step runs after the copies in flight are booked, where the log would
  // have had it; false (Step not taken) when no copy is in flight.
  bool DeferAfterCopies(std::function<void(TRunCounters&)> Step, TRunCounters& Counters);
  // After a walk that stopped: the copies the walk had got past are
  // booked, the newest is cancelled and its output removed.
  void SettleStopped(TRunCounters& Counters);
  // Cancels an outstanding copy (a stopped walk leaves it), waits for it
  // and so removes what it wrote.
  void Discard();

  // ---- Rewind ----
  // The position in the folder's listing where the walk goes on, when a
  // booking made void what came after it; npos otherwise. Taking it clears it.
  static constexpr size_t kNoRewind = static_cast<size_t>(-1);
  size_t TakeRewind();

  // ---- What the run's watch of the worker does ----
  // Waits for the worker awaited; its error code (273 on a time-out).
  TFileErrorCode WaitForWorker(std::string& ErrText, int& Ratio);
  void CancelWorkers();
  void PauseWorkers(bool Pause);
  // Frees the destination folders its copies hold (a medium to change).
  void ReleaseFolders();

  // The copy being booked, which a zip entry made ahead books its outcome
  // on, and the folder it was written into, where the security copy of its
  // older version is made.
  TCopyProps& ActiveCopy() { return *FActiveCopy; }
  const std::shared_ptr<const TDirHandle>& ActiveFolder() const { return FActiveFolder; }
  // Drops the encryption objects kept for the next copies (the run's end).
  void DropSpareCrypts() { FSpareCrypts.clear(); }

private:
  int BookOldest(TRunCounters& Counters, bool Interactive);
  int CompleteFileCopy(TCopyProps& Props);
  bool CopyAgainIfRoom(const TCopyProps& Props);
  // Completes the copy awaited into Props: its outcome, kFileVolumeFull for
  // a copy the disk refused for want of space and no room left. Where room
  // is left that copy is made once more: kFileNoSpace, and the new copy is
  // the one awaited.
  int CompleteOrCopyAgain(TCopyProps& Props);
  void DiscardQueued(bool Void);
  // Makes the notes of the copies handed to workers durable, one sync for
  // all of them: before the walk waits for a copy that may wait for its
  // note.
  void SyncNotes();
  void SubmitCopy(const TCopyProps& Props);
  void RestartActiveCopy();
  std::unique_ptr<TRunCopyThread> MakeWorker(const TCopyProps& Props, bool TargetLookedAt,
                                             const std::shared_ptr<TWorkerReports>& Reports,
                                             const std::shared_ptr<const TDirHandle>& Folder);
  TFolderSnapshot* ListingOf(const std::string& Path) const;
  bool LookAtStoredCopy(const std::string& Path, TFileInfo& Info) const;
  bool StoredEntryExists(const std::string& Path) const;
  std::string UnusedTempName(const std::string& Name) const;
  // Room below this is read again for every file.
  static constexpr int64_t kRoomMargin = int64_t(64) << 20;
  bool RoomLeftFor(int64_t Size, const std::string& Dir);
  bool EnoughSpaceFor(int64_t Size);
  void SetFolderTimes(const TCopyProps& Props, const std::string& Common);
  void LimitCopyFolders(const TCopyProps& Props, const std::string& Common);
  uint32_t OutputMissing(const TCopyProps& Props) const;
  int KeepOlderCopy(TCopyProps& Props, const std::string& Rel, uint32_t Err);

  std::unique_ptr<ILocalCopierHost> FHost;
  TWorkerWatch& FWatch;

  // The copies in flight, oldest first.
  std::unique_ptr<TRunCopies> FCopies;
  // Encryption objects of finished copies, for the next ones: copies in
  // flight side by side need one each.
  std::vector<std::unique_ptr<TEncryption>> FSpareCrypts;
  size_t FWalkRewind = kNoRewind;
  // Notes of copies handed to workers since the last SyncNotes.
  int FNotesUnsynced = 0;
  // The copy being booked (its worker is the watch's), the listing of its
  // own folder (which the walk may have left meanwhile), the folder it was
  // written into, and the lock of its output awaited at its hidden name
  // until it takes its older copy's place: a living run's file to every
  // sweep and cleanup.
  std::unique_ptr<TCopyProps> FActiveCopy;
  std::shared_ptr<TFolderSnapshot> FActiveListing;
  std::shared_ptr<const TDirHandle> FActiveFolder;
  TFsFd FActiveOutputLock;
  // CurDir as opened for the copies into it.
  std::string FCurDirOpened;
  // The free space of FSpaceDir as last read, less what was copied there
  // since and what the copies in flight then were to write: spares reading
  // it again for every file. Not known where the reading failed.
  std::string FSpaceDir;
  int64_t FSpaceLeft = 0;
  bool FSpaceKnown = false;
};

// The form a copy record was made with, read back from its names.
TStoredForm StoredFormOfRecord(const TCopyProps& Props);
