#pragma once
// The booking of a backup run: the steps the three file sinks (the local
// copies, the uploads, the zip archives) share once a file is decided.
// - The outcome of a file is booked in one place: its counters, its log
//   lines, its archive mark and its source (moved to the Trash where the
//   task says so), a full medium (a new one, or the end of the run) and a
//   time-out (go on or stop).
// - A copy is stored in the form the task gives it (compressed unless its
//   type is never compressed, zipped, encrypted), under a name no other
//   file of its destination folder took in this run.
// - The run's total progress moves after each booked file; a total still
//   being counted shows as busy.
// It owns the stored names taken in the destination folder of the moment
// (and those of folders two source folders share, kept aside until the
// source root changes), the listing of that folder as the walk came to
// its files, and the types the task never compresses as read once. It is
// given the host, the log, the report, the task and the prepared run read
// as they are at each call, the destination guard, the archive keeper and
// the local copier, and the run's fields it reads or writes
// (TBookingShared). It never decides what is copied, and never copies.
//
// Threads: the run's thread only.
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/ZvSettings.h"
#include "tasks/backup/run/booking/StoredNameClaims.h"
#include "tasks/backup/run/RunContext.h"

class IRunHost;
class TArchiveFileLines;
class TArchiveKeeper;
class TArchiveState;
class TBackupRun;
class TDestGuard;
class TDirHandle;
class TEncryption;
class TFolderSnapshot;
class TLocalCopier;
class TRunReport;
class TTaskLog;
class TZipWrite;
struct TArchiveEntry;
struct TBackupTaskData;
struct TCopyLetters;
struct TCopyProps;
struct TPreparedRun;
struct TRunCounters;
struct TStoredForm;
enum TCopyReason : int;

// What the booking asks of the run beyond its fields.
class IFileBookingHost {
public:
  virtual ~IFileBookingHost() = default;
  // The time the run has taken so far on the display.
  virtual void ShowElapsedTime() = 0;
};

// The run's side of its booking (FileBookingHost.cpp).
std::unique_ptr<IFileBookingHost> MakeRunFileBookingHost(TBackupRun& Run);

// The run's fields the booking reads or writes while other steps of the
// run write them too.
struct TBookingShared {
  // Time-outs an unattended run still bears before it stops.
  int& TimeOutCount;
  // The total the run's progress is a share of (files or bytes), and
  // whether it is still being counted.
  int64_t& TotalSize;
  bool& TotalCounting;
  // The task's name on the system's progress.
  const std::string& TaskName;
  const std::unique_ptr<TEncryption>& Encryption;
  // None when the run keeps no archive state.
  const std::unique_ptr<TArchiveState>& ArchiveState;
  // The destination folder of the last copy held open: let go on a full
  // medium.
  std::shared_ptr<const TDirHandle>& CurDirHandle;
  // The writer of the run's archive, and the lines and counts of the files
  // of a folder's archive.
  std::unique_ptr<TZipWrite>& ZipArchive;
  TArchiveFileLines& DirZipCopied;
  int& DirZipUnlistedFiles;
  int64_t& DirZipUnlistedBytes;
};

class TFileBooking : private TRunStage {
public:
  struct TParts {
    TDestGuard& DestGuard;
    TArchiveKeeper& Archives;
    TLocalCopier& Copier;
  };
  TFileBooking(std::unique_ptr<IFileBookingHost> Owner, const TRunContext& Context, const TParts& Parts,
               const TBookingShared& Shared);
  ~TFileBooking();
  TFileBooking(const TFileBooking&) = delete;
  TFileBooking& operator=(const TFileBooking&) = delete;

  // ---- Booking ----
  // Books an outcome: kFinishGoOn, kFinishStop or kFinishNewMedium.
  int FinishFileCopy(int Code, TCopyProps& Props, TRunCounters& Counters, bool Interactive);
  // Marking a copied file as backed up, and moving its source to the trash
  // (false: failed, logged and counted); also for files settled from a zip.
  bool MarkFileBackedUp(TCopyProps& Props, const TArchiveEntry* Seen);
  bool RecycleSource(const TCopyProps& Props, TRunCounters& Counters, bool Interactive);

  // ---- Stored form and name ----
  // The task compresses a file of this name.
  bool CompressesFile(const std::string& Name);
  // Takes the stored name of a copy for its source file. False (an error
  // logged and counted) when another file of the same source folder took
  // it in this run: "x" compressed to "x.gz" beside a "x.gz" never
  // compressed.
  bool ClaimStoredName(const TCopyProps& Props, TRunCounters& Counters);
  // How the task stores the file of a copy record at the destination.
  TStoredForm StoredFormOf(const TCopyProps& Props);

  // ---- The verbose log of the per-file step ----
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

  // ---- Progress ----
  // The run's total progress after each booked file.
  void ShowTaskProgress(int FilesSelected, int64_t BytesSelected);
  // A total still being counted: Counted (files or bytes, as the total
  // counts) is its amount so far.
  void ShowTotalCounting(int64_t Counted);

  // ---- The destination folder the walk decides in ----
  // Its listing, held as the walk came to its files: the stored copies the
  // decisions ask about. The copier reads it, hands it to a copy, and
  // drops it on a new medium; the walk holds it and takes it back.
  const std::shared_ptr<TFolderSnapshot>& DestListing() const { return FDestFolder; }
  void ForgetDestListing() { FDestFolder.reset(); }
  void HoldFolderListing(std::shared_ptr<TFolderSnapshot> Listing);
  std::shared_ptr<TFolderSnapshot> ReleaseFolderListing();
  // A destination folder two source folders are stored into (where names
  // change), noted as its parent is listed: its claims are kept aside
  // while the walk is elsewhere.
  void NoteSharedDestFolder(const std::string& Dir);
  bool IsSharedDestFolder(const std::string& Dir) const;

private:
  // Whether two files of a run may claim one stored name: only where
  // names change or a stored form adds to them. Otherwise each copy bears
  // its source's name, which no other file of its folder has.
  bool StoredNamesMayMeet() const;
  // The file types the task never compresses, upper case.
  bool IsNoCompType(const std::string& Name);
  // Marks the source as backed up in the task's archive state; false when
  // the run keeps no state.
  bool ClearArchiveBit(TCopyProps& Props, const TArchiveEntry* Seen);
  // The full destination of a single-file run: a new medium, or the end.
  int HandleFullVolume(TCopyProps& Props, bool Interactive);

  std::unique_ptr<IFileBookingHost> FOwner;
  TDestGuard& FDestGuard;
  TArchiveKeeper& FArchives;
  TLocalCopier& FCopier;
  TBookingShared FShared;

  // The stored names taken in the destination folder the files of one
  // source folder go to, with the source file that took each. Where names
  // change, two source folders may be stored into one destination folder
  // (FSharedDestDirs, noted as their parent is listed): its claims are kept
  // aside while the walk is elsewhere, until the source root changes.
  std::string FClaimedRoot, FClaimedDir;
  TStoredNameClaims FClaimedNames;
  std::set<std::string> FSharedDestDirs;
  std::map<std::string, TStoredNameClaims> FSharedClaims;
  // That destination folder as listed once when the walk came to its files:
  // the stored copies the decisions ask about. The copy being booked keeps
  // the listing of its own folder (the copier's), which the walk may have
  // left meanwhile.
  std::shared_ptr<TFolderSnapshot> FDestFolder;
  std::vector<std::string> FAktNoComp;  // upper-case types never compressed
  int FLastTotal = 0;                   // the total's share last shown
};
