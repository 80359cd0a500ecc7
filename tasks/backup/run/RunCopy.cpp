// The per-file step of a backup to a local or mounted destination: decide
// whether the file is copied, start its worker, put the new version in
// place once the worker is done, and book the outcome. The supervision of
// the workers is in RunCopyWatch.cpp.
//
// Local copies run in the background, several side by side: the walk hands
// each copy to the pipeline of the run (RunCopyQueue.h) and goes on with
// the next files; the copies are completed and booked in walk order, each
// at the place in the log where a walk of one copy at a time would have
// booked it. The copy being completed is kept in ActiveCopy, its worker in
// CopyThread.
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <exception>

#include "core/DisplayTexts.h"
#include "core/ErrorTexts.h"
#include "core/PathUtils.h"
#include "core/SettingsLocations.h"
#include "core/ShellUtils.h"
#include "core/StringUtils.h"
#include "core/Translate.h"
#include "core/WinDevUtils.h"
#include "core/XlFileUtils.h"
#include "engine/ZipDialect.h"
#include "platform/Dirs.h"
#include "platform/Trash.h"
#include "platform/SysErrors.h"
#include "platform/TempFiles.h"
#include "platform/WriteProtect.h"
#include "tasks/backup/run/BackupRun.h"
#include "tasks/backup/run/RunCopyRules.h"
#include "tasks/backup/run/RunCopyQueue.h"
#include "tasks/backup/run/RunCopyWorker.h"
#include "tasks/backup/run/RunSync.h"

namespace {

constexpr TFileErrorCode kRenameFailed = errError | ekRename;  // 291
constexpr TFileErrorCode kDeleteFailed = errError | ekDelete;  // 294
constexpr int64_t kFatMaxFileSize = int64_t(1) << 32;

std::string RelSource(const TCopyProps& Props) {
  return MakeRelativePath(Props.SRoot, Props.SName);
}

// Whether an entry Path exists at the destination, and what it is: from
// the listing of its folder where the run has one.
// The listing that answers for Path: the folder of the decisions, or that
// of the copy being booked; none when neither covers it.
TFolderSnapshot* ListingOf(const TBackupRun& Run, const std::string& Path) {
  for (TFolderSnapshot* Listing : {Run.DestFolder.get(), Run.ActiveListing.get()})
    if (Listing && Listing->Covers(Path)) return Listing;
  return nullptr;
}

bool LookAtStoredCopy(const TBackupRun& Run, const std::string& Path, TFileInfo& Info) {
  if (Run.SimulatedClear) return false;
  // The decision compares the stored copy's UTC time, size and attributes.
  if (const TFolderSnapshot* Listing = ListingOf(Run, Path))
    return Listing->GetFileInfo(Path, Info, false);
  return LongGetFileInfo(Path, Info);
}

bool StoredEntryExists(const TBackupRun& Run, const std::string& Path) {
  if (const TFolderSnapshot* Listing = ListingOf(Run, Path)) return Listing->Exists(Path);
  return LongFileExists(Path, false);
}

// A hidden unique name beside Name that does not exist yet.
std::string UnusedTempName(const TBackupRun& Run, const std::string& Name) {
  const std::string Folder = ExtractFilePath(Name);
  std::string Candidate;
  do {
    Candidate = Folder + TempFileName('.' + ExtractFileName(Name), TempUniqueValue());
  } while (StoredEntryExists(Run, Candidate));
  return Candidate;
}

std::string SizeInParentheses(int64_t Size) { return " (" + SizeToText(false, Size) + ")"; }

std::string TimeText(TDateTime Value) { return TimestampText(Value); }

std::string LocalTimeText(FILETIME Value) {
  return TimestampText(FileTimeToLocalDateTimeDef(Value));
}

bool IsFatKind(TFileSystem Fs) { return Fs == fsFat || Fs == fsExtFat; }

// Source file systems whose modes and ACLs a copy carries over.
bool KeepsPermissions(TFileSystem Fs) {
  return Fs == fsNtfs || Fs == fsLtfs || Fs == fsRemote || Fs == fsReFS || Fs == fsBTRFS ||
         Fs == fsExt4;
}

std::string CopiedCountText(int Count) {
  if (Count == 0) return _("No files copied");
  if (Count == 1) return _("1 file copied");
  return SafeFormat(_("%u files copied"), {Count});
}

std::string StatusLine(const TRunCounters& Counters) {
  std::string Line = CopiedCountText(Counters.FilesCopied);
  if (Counters.Errors > 0)
    return Line + " - " +
           (Counters.Errors == 1 ? std::string(_("1 error"))
                                 : SafeFormat(_("%u errors"), {Counters.Errors}));
  if (Counters.Warnings > 0)
    return Line + " - " +
           (Counters.Warnings == 1 ? std::string(_("1 warning"))
                                   : SafeFormat(_("%u warnings"), {Counters.Warnings}));
  return Line;
}

// The file types the task never compresses, upper case.
bool IsNoCompType(TBackupRun& Run, const std::string& Name) {
  if (Run.AktNoComp.empty() && !Trim(Run.Task.NoCompTypes).empty()) {
    std::string Items = Run.Task.NoCompTypes;
    while (!Items.empty()) {
      std::string Item = Trim(ReadNextItem(Items, ','));
      if (!Item.empty()) Run.AktNoComp.push_back(Item == kNoExtType ? Item : AnsiUpperCase(Item));
    }
  }
  const std::string Type = FileTypeOf(ExtractFileName(Name));
  for (const std::string& Item : Run.AktNoComp)
    if (Item == Type) return true;
  return false;
}

// The form a copy record was made with, read back from its names.
TStoredForm FormOfRecord(const TCopyProps& Props) {
  TStoredForm Form;
  const std::string Ext = Props.EName.substr(std::min(Props.DName.size(), Props.EName.size()));
  Form.AsZip = Ext == ".zip";
  Form.Compress = Ext == ".gz" || Ext == ".gze";
  Form.Encrypt = Ext == ".gze" || Ext == ".enc";
  return Form;
}

void ShowElapsed(TBackupRun& Run) { Run.ShowElapsedTime(); }

// Marks the source as backed up in the task's archive state; false when
// the run keeps no state.
bool ClearArchiveBit(TBackupRun& Run, TCopyProps& Props, const TArchiveEntry* Seen) {
  if (!Run.ArchiveState || !Run.DoBackup) return false;
  if (Seen) {
    Run.ArchiveState->MarkBackedUp(Props.SName, *Seen);
  } else if (Run.ArchiveState->MarkBackedUp(Props.SName) != 0) {
    return false;
  }
  Props.SInfo.Attr &= ~faArchive;
  return true;
}

// The times of the destination folders from DDir up to the folder it
// shares with the previous destination folder, taken from their sources.
void SetFolderTimes(TBackupRun& Run, const TCopyProps& Props, const std::string& Common) {
  std::string Dest = RemovePathDelimiter(Props.DDir);
  std::string Source = RemovePathDelimiter(ExtractFileDir(Props.SName));
  const std::string Root = RemovePathDelimiter(Props.SRoot);
  const std::string Stop = RemovePathDelimiter(Common);
  while (Dest.size() > Stop.size() && !IsDriveRoot(Dest) && IsInsideDir(Root, Source)) {
    TFileTimestamps Times;
    if (LongGetDirTimestamps(Source, true, Times)) {
      uint32_t Err = LongSetDirTimestamps(Dest, Times, true, Run.Task.CopyCreationTime);
      if (Err != 0) {
        Run.Log.WriteErrorToLog(kLineWarning, "B",
                                CopyErrorText(errWarning | ekTimestamp, Dest, std::string()), Err);
      } else {
        Run.Log.WriteToLog(kLineVerbose,
                           "      " + SafeFormat(_("Set timestamp: \"%s\" => %s"),
                                                 {Dest, LocalTimeText(Times.LastWriteTime)}));
      }
    }
    Dest = ParentDirectory(Dest);
    Source = ParentDirectory(Source);
  }
}

// The folders of a copy from Props.DDir up to Common, each limited by the
// source folder it stands for, as far as the source's root reaches.
void LimitCopyFolders(TBackupRun& Run, const TCopyProps& Props, const std::string& Common) {
  std::string Dest = RemovePathDelimiter(Props.DDir);
  std::string Source = RemovePathDelimiter(ExtractFileDir(Props.SName));
  const std::string Root = RemovePathDelimiter(Props.SRoot);
  const std::string Stop = RemovePathDelimiter(Common);
  while (Dest.size() > Stop.size() && !IsDriveRoot(Dest) && IsInsideDir(Root, Source)) {
    Run.LimitCopyFolder(Dest, Source);
    Dest = ParentDirectory(Dest);
    Source = ParentDirectory(Source);
  }
}

// The size a free-space check and a full volume go by: the source's size.
// The estimate only lets a file pass with a wide margin to spare; a refusal
// always rests on a fresh reading, and a volume that fills up anyway (other
// writers) ends the copy as a full volume, as it always could.
bool EnoughSpaceFor(TBackupRun& Run, int64_t Size, const std::string& Dir) {
  constexpr int64_t kMargin = int64_t(64) << 20;
  constexpr int64_t kBlock = 4096;
  if (Run.SpaceDir != Dir || Run.SpaceLeft - Size < kMargin) {
    Run.SpaceDir = Dir;
    Run.SpaceLeft = GetDiskFreeBytes(Dir);
  }
  if (Run.SpaceLeft <= Size) return false;
  Run.SpaceLeft -= (Size + kBlock - 1) / kBlock * kBlock;
  return true;
}

}  // namespace

// ---- Starting a copy ----

// What the block buffers of the copies in flight may take together.
constexpr int64_t kBufferMemory = int64_t(32) << 20;

// Plain copies that are not read back are made by the kernel, without a
// block buffer, where it can (one file system): a buffer is only taken
// where it refuses.
static bool CopiesInKernel(const TBackupTaskData& Task) {
  return !Task.Compress && !Task.Encrypt && !Task.Verify;
}

// Bounds of the copies in flight: eight per thread of the workers' pool
// (more runners start as files queue up, and a small file is over in a
// moment), and fewer where each holds a large block buffer, so the memory
// a run takes does not grow with the tree; the bytes in flight bound how
// long a cancel or a stop waits for what is under way. Copies made by the
// kernel hold no buffer: a buffer of their share of that memory serves
// those the kernel refuses. An encrypted copy holds an encryption object
// of its own until it is booked, and each new one derives its key: two per
// thread then. A speed limit holds for the run, not for each copy: then
// one file at a time, as the limit was measured. The entries of an archive
// made ahead read in blocks no larger than their files, so the bytes in
// flight bound their memory.
static size_t CopiesInFlight(const TBackupTaskData& Task) {
  if (Task.MaxRate > 0) return 1;
  const int64_t BufSize = std::max<int64_t>(Task.TaskBufferSize, 0x40000);
  const size_t ByMemory = static_cast<size_t>(std::max<int64_t>(kBufferMemory / BufSize, 1));
  const size_t PerThread = Task.Encrypt ? 2 : 8;
  const size_t ByThreads = PerThread * static_cast<size_t>(TWorkerPool::Default().ThreadCount());
  return CopiesInKernel(Task) || Task.DestMode >= 4 ? ByThreads : std::min(ByMemory, ByThreads);
}

// The block buffer of one copy: the task's, or for copies made by the
// kernel no more than their share of the buffer memory.
static int32_t CopyBufferSize(const TBackupTaskData& Task) {
  constexpr int64_t kSmallest = 0x10000;
  const int64_t Wanted = Task.TaskBufferSize > 0 ? Task.TaskBufferSize : 0x40000;
  if (!CopiesInKernel(Task)) return static_cast<int32_t>(Wanted);
  const int64_t Share = kBufferMemory / static_cast<int64_t>(CopiesInFlight(Task));
  return static_cast<int32_t>(std::clamp(Share, std::min(kSmallest, Wanted), Wanted));
}

// Copies held for their booking, at work or ended. An ended one keeps a
// few KiB (its record and its log lines), and without a speed limit the
// walk may run well ahead of a large file that is still being copied; an
// encrypted one keeps its encryption object, so no more are held than are
// in flight.
static size_t CopiesHeld(const TBackupTaskData& Task) {
  return Task.MaxRate > 0 || Task.Encrypt ? CopiesInFlight(Task) : 1024;
}

static int64_t BytesInFlight(const TBackupTaskData& Task) {
  // Entries of a zip archive are made ahead in memory; compressed and
  // encrypted copies hold blocks of a large file in memory while they
  // deflate it on every core.
  if (Task.DestMode >= 4) return int64_t(24) << 20;
  return int64_t(Task.Compress || Task.Encrypt ? 64 : 256) << 20;
}

// The worker for the copy record Props, reporting into Reports.
// TargetLookedAt: the run has just looked at the name the worker writes
// to, and nothing is in the way there.
// Folder: the destination folder held open, which the worker writes into.
static std::unique_ptr<TRunCopyThread> MakeCopyWorker(
    TBackupRun& Run, const TCopyProps& Props, bool TargetLookedAt,
    const std::shared_ptr<TWorkerReports>& Reports,
    const std::shared_ptr<const TDirHandle>& Folder) {
  const TBackupTaskData& Task = Run.Task;
  TStoredForm Form = FormOfRecord(Props);
  // A one-entry zip is named the same whether it deflates or stores: the
  // task decides, as for every other compressed form.
  if (Form.AsZip) Form.Compress = Run.CompressesFile(Props.SName);
  TCopyOptions Options = CopyOptionBit(coTimeStamp);
  if (Form.Compress) Options |= CopyOptionBit(coCompress);
  if (Form.AsZip) Options |= CopyOptionBit(coZipCompress);
  if (Task.Verify) Options |= CopyOptionBit(coVerify);
  if (Task.NoWriteCache) Options |= CopyOptionBit(coNoCache);
  // TName is then a name of our own, not the copy of the last run.
  if (Props.DExist) Options |= CopyOptionBit(coOverwrite);
  // The metadata goes onto the new copy before it replaces anything.
  if (Task.CopyAltStreams) Options |= CopyOptionBit(coAltStreams);
  if (Task.CopyPermissions && KeepsPermissions(Run.SourceType))
    Options |= CopyOptionBit(coPermissions);
  if (!Task.CopyNoAttributes) Options |= CopyOptionBit(coAttributes);
  if (Task.CopyCreationTime) Options |= CopyOptionBit(coCreationTime);
  // A source dated in the future keeps its time on the copy: the copy given
  // the time of the run would look older than its source to every later run,
  // which would copy it again (and turn a security copy over each time).

  // Copies side by side cannot share an encryption object: each takes one
  // of its own, and gives it back for a later file when it is done.
  std::unique_ptr<TEncryption> Crypt;
  if (Run.Encryption) {
    if (!Run.SpareCrypts.empty()) {
      Crypt = std::move(Run.SpareCrypts.back());
      Run.SpareCrypts.pop_back();
    } else {
      Crypt = std::make_unique<TEncryption>(Run.ActPwd, Run.Encryption->KeyMode(),
                                            Task.TaskBufferSize);
    }
  }
  auto Worker = std::make_unique<TRunCopyThread>(Props.RName, Props.TName, Crypt.get(), Options,
                                                 CopyBufferSize(Task), Run.CopyPriority);
  if (Crypt) Worker->AdoptEncryption(std::move(Crypt));
  // Only an encrypted gzip stages its body, and only a large one on disk.
  if (Form.Compress && Form.Encrypt && Props.SInfo.Size > kGzStagingMemoryLimit)
    Worker->SetTempDir(GetProgramTempDir());
  Worker->SetVerifyDelay(static_cast<uint32_t>(ZvSettings.OtherSettings.MaxWaitTime));
  Worker->SetOnProgress(TWorkerReports::Handler(Reports));
  Worker->SetSpeedLimit(static_cast<int64_t>(Task.MaxRate) * 1000);
  Worker->SetKeepPartial(!Run.DelTemp);
  Worker->SetTargetLookedAt(TargetLookedAt);
  // The run renames it over the older copy, or deletes its source: it
  // reaches the medium first.
  Worker->SetSyncOutput(Props.DExist || Task.DeleteSource);
  Worker->SetHoldOutputLock(Props.DExist);
  // The copy is noted as unconfirmed before it takes its name; the run's
  // end clears the note once the medium confirmed it.
  if (Run.Unconfirmed && Run.DoBackup)
    Worker->SetBeforePlacing([Record = Run.Unconfirmed, Ticket = Run.Unconfirmed->Note(Props.EName)] {
      Record->MakeDurable(Ticket);
    });
  if (Folder) Worker->SetDestFolder(Folder);
  if (Run.Watch.Paused()) Worker->SetPaused(true);
  return Worker;
}

void TBackupRun::SubmitAhead(std::unique_ptr<TCopyThread> Worker, int64_t Bytes, TCopyJob&& Job) {
  if (!Copies)
    Copies = std::make_unique<TRunCopies>(CopiesInFlight(Task), BytesInFlight(Task), nullptr,
                                          CopiesHeld(Task));
  if (Watch.Paused()) Worker->SetPaused(true);
  Copies->Submit(std::move(Worker), Bytes, std::move(Job));
}

// Hands the copy record Props to the copies in flight.
static void SubmitCopy(TBackupRun& Run, const TCopyProps& Props) {
  TCopyJob Job;
  Job.Props = Props;
  Job.Listing = Run.DestFolder;
  Job.Reports = std::make_shared<TWorkerReports>();
  Job.Folder = Run.CurDirHandle;
  auto Worker = MakeCopyWorker(Run, Props, true, Job.Reports, Job.Folder);
  Run.SubmitAhead(std::move(Worker), Props.SInfo.Size, std::move(Job));
}

// Starts the copy of Run.ActiveCopy again as the worker awaited: the file
// on a new medium.
static void RestartActiveCopy(TBackupRun& Run) {
  Run.Watch.Reports() = std::make_shared<TWorkerReports>();
  Run.OpenDestFolder(RemovePathDelimiter(Run.ActiveCopy.DDir), Run.ActiveFolder);
  auto Worker = MakeCopyWorker(Run, Run.ActiveCopy, false, Run.Watch.Reports(), Run.ActiveFolder);
  Run.Watch.RestartSpeed();
  Worker->Start();
  Run.Watch.Worker() = std::move(Worker);
}

// ---- Booking copies in walk order ----

namespace {

TRunCounters operator-(const TRunCounters& A, const TRunCounters& B) {
  TRunCounters D;
  D.FilesSelected = A.FilesSelected - B.FilesSelected;
  D.FilesCopied = A.FilesCopied - B.FilesCopied;
  D.BytesSelected = A.BytesSelected - B.BytesSelected;
  D.BytesCopied = A.BytesCopied - B.BytesCopied;
  D.BytesFailed = A.BytesFailed - B.BytesFailed;
  D.Errors = A.Errors - B.Errors;
  D.Warnings = A.Warnings - B.Warnings;
  D.SyncDeleted = A.SyncDeleted - B.SyncDeleted;
  D.ClearDeleted = A.ClearDeleted - B.ClearDeleted;
  D.FilesUnsynced = A.FilesUnsynced - B.FilesUnsynced;
  D.BytesUnsynced = A.BytesUnsynced - B.BytesUnsynced;
  return D;
}

TRunCounters& operator+=(TRunCounters& A, const TRunCounters& D) {
  A.FilesSelected += D.FilesSelected;
  A.FilesCopied += D.FilesCopied;
  A.BytesSelected += D.BytesSelected;
  A.BytesCopied += D.BytesCopied;
  A.BytesFailed += D.BytesFailed;
  A.Errors += D.Errors;
  A.Warnings += D.Warnings;
  A.SyncDeleted += D.SyncDeleted;
  A.ClearDeleted += D.ClearDeleted;
  A.FilesUnsynced += D.FilesUnsynced;
  A.BytesUnsynced += D.BytesUnsynced;
  return A;
}

// Cancels every copy in flight and waits for each (at most the task's
// time-out, then it is left to end by itself), so what they wrote is gone.
// With Void the copies were decided on after the run stopped or changed
// its medium, as far as the log and the counters know: one that got done
// before its cancel is removed again, so the destination is as the stop
// found it.
void DiscardQueuedCopies(TBackupRun& Run, bool Void) {
  if (!Run.Copies) return;
  Run.Copies->ForEach([](TRunCopies::TJob& Job) {
    Job.Worker->SetPaused(false);
    Job.Worker->CancelThread();
  });
  const int64_t Limit = Run.Task.CopyTimeout > 0 ? int64_t(Run.Task.CopyTimeout) * 1000 : -1;
  while (!Run.Copies->Empty()) {
    TRunCopies::TJob Job = Run.Copies->TakeOldest();
    const bool Ended = Job.Worker->WaitFor(Limit);
    // An entry made ahead has not touched its archive: it just goes.
    if (auto* Worker = dynamic_cast<TRunCopyThread*>(Job.Worker.get())) {
      if (Ended) {
        const TFileErrorCode Code = Worker->ErrorCode();
        if (Void && (Code == 0 || (Code & 0xF00) == errWarning))
          LongDeleteFileIfExists(Job.Ticket.Props.TName, true);
        if (auto Crypt = Worker->ReleaseEncryption()) Run.SpareCrypts.push_back(std::move(Crypt));
      } else {
        Worker->SetKeepPartial(false);
      }
    }
    TCopyThread::Dispose(std::move(Job.Worker));
  }
}

}  // namespace

int TBackupRun::MakeRoomForCopy(int64_t Bytes, TRunCounters& ACounters, bool AInteractive) {
  while (Copies && !Copies->Empty()) {
    // Where only copies at work fill the room, any of them that ends makes
    // room; the oldest is waited for (under the watchdog) only when none
    // ended for a tick of it.
    const bool Full = !Copies->HasRoom(Bytes);
    if (Full && Copies->WaitForRoom(Bytes, kWatchdogTickMs)) continue;
    if (!Full && !Copies->OldestDone()) break;
    if (BookOldestCopy(ACounters, AInteractive) == kFinishStop) return kFinishStop;
    if (WalkRewind != static_cast<size_t>(-1)) break;
  }
  return kFinishGoOn;
}

int TBackupRun::BookOldestCopy(TRunCounters& ACounters, bool AInteractive) {
  if (!Copies || Copies->Empty()) return kFinishGoOn;
  TRunCopies::TJob Job = Copies->TakeOldest();
  Watch.Worker() = std::move(Job.Worker);
  ActiveCopy = Job.Ticket.Props;
  ActiveListing = std::move(Job.Ticket.Listing);
  ActiveFolder = std::move(Job.Ticket.Folder);
  Watch.Reports() = Job.Ticket.Reports;
  Watch.RestartSpeed();
  // The progress that comes now is this copy's: the line names its file,
  // not the newest one the walk handed over.
  if (Watch.Worker() && !Watch.Worker()->WaitFor(0))
    Host.Progress().UpdatePrompt(ssFile, std::string(), ActiveCopy.SName, ActiveCopy.SInfo.Size);
  const int Place = Job.Ticket.Place;
  const TRunCounters Before = ACounters;
  // A stop that arises now (the booking's own, or a cancel while it is
  // awaited) is where a walk of one copy at a time would have stopped.
  const bool WasGoing = !Report.IsStopped() && BuStatus == bsOK;
  bool Voided = false;
  const auto VoidWhatFollows = [&] {
    if (Place < 0 || Voided) return;
    DiscardQueuedCopies(*this, true);
    Log.DropAfter(Place, false);
    Voided = true;
  };
  if (Place >= 0) Log.BeginFill(Place);
  int Result = kFinishGoOn;
  if (Job.Ticket.Zip) {
    // An entry made ahead goes into the archive now, as it would have when
    // the walk met it.
    const int Code = BookZipEntry(*Job.Ticket.Zip);
    if (Code == kFileVolumeFull) VoidWhatFollows();
    Result = FinishFileCopy(Code, ActiveCopy, ACounters, AInteractive);
  }
  while (Watch.Worker()) {
    TCopyProps Props;
    int Code = CompleteFileCopy(Props);
    if (Code == kFileNoSpace) {
      if (CopyAgainIfRoom(Props)) continue;
      Code = kFileVolumeFull;
    }
    // A full volume ends the run or asks for a new medium: either way what
    // came after this file is void, and nothing may still write to the
    // medium while the user is asked to change it.
    if (Code == kFileVolumeFull) VoidWhatFollows();
    Result = FinishFileCopy(Code, Props, ACounters, AInteractive);
    if (Result != kFinishNewMedium) break;
    // The walk goes back to the file after this one.
    if (Voided) WalkRewind = Props.WalkIndex + 1;
    // The new medium holds nothing yet: the copy starts as a new file.
    ActiveCopy = Props;
    ActiveCopy.DExist = false;
    ActiveCopy.TName = ActiveCopy.EName;
    ActiveCopy.CRatio = -1;
    CurDir = Props.DDir;
    // Nothing of the old medium's listing holds for the new one.
    DestFolder.reset();
    ActiveListing.reset();
    CurDirHandle.reset();
    RestartActiveCopy(*this);
  }
  if (WasGoing && Result == kFinishStop) VoidWhatFollows();
  if (Place >= 0) Log.EndFill(Place);
  // What the walk did next comes next, unless the booking made it void.
  if (!Voided) {
    for (TCopyJob::TAfter& After : Job.Ticket.After) {
      Log.BeginFill(After.Place);
      After.Step(ACounters);
      Log.EndFill(After.Place);
    }
  }
  ActiveListing.reset();
  ActiveFolder.reset();
  const TRunCounters Booked = ACounters - Before;
  if (Voided) {
    ACounters = Job.Ticket.AtPlace;
    ACounters += Booked;
    if (WalkRewind != static_cast<size_t>(-1)) {
      --ACounters.FilesSelected;
      ACounters.BytesSelected -= Job.Ticket.OpenerSize;
    }
  }
  if (Copies) Copies->ForEach([&Booked](TRunCopies::TJob& Later) { Later.Ticket.AtPlace += Booked; });
  ShowTaskProgress(ACounters.FilesSelected, ACounters.BytesSelected);
  return Result == kFinishStop ? kFinishStop : kFinishGoOn;
}

int TBackupRun::CompletePendingCopy(TRunCounters& ACounters, bool AInteractive) {
  // A copy handed straight to CopyThread (a test's, or one restarted on a
  // new medium) comes first: it is older than anything in flight.
  while (Watch.Worker()) {
    TCopyProps Props;
    int Code = CompleteFileCopy(Props);
    if (Code == kFileNoSpace) {
      if (CopyAgainIfRoom(Props)) continue;
      Code = kFileVolumeFull;
    }
    if (FinishFileCopy(Code, Props, ACounters, AInteractive) == kFinishStop) return kFinishStop;
  }
  if (Copies) Copies->StartAll();
  while (Copies && !Copies->Empty()) {
    if (BookOldestCopy(ACounters, AInteractive) == kFinishStop) return kFinishStop;
    if (WalkRewind != static_cast<size_t>(-1)) return kFinishGoOn;
  }
  ShowTaskProgress(ACounters.FilesSelected, ACounters.BytesSelected);
  return kFinishGoOn;
}

bool TBackupRun::DeferAfterCopies(std::function<void(TRunCounters&)> Step,
                                  TRunCounters& ACounters) {
  if (!Copies || Copies->Empty()) return false;
  TCopyJob& Newest = Copies->Newest().Ticket;
  // One copy at a time, the newest copy would be booked here.
  if (Newest.Place < 0) {
    Newest.Place = Log.OpenPlace();
    Newest.AtPlace = ACounters;
    Newest.OpenerSize = 0;
  }
  Newest.After.push_back({Log.OpenPlace(), std::move(Step)});
  return true;
}

void TBackupRun::SettleStoppedCopies(TRunCounters& ACounters) {
  // Copies with a place were behind the walk: it would have booked them.
  while (Copies && !Copies->Empty() && Copies->Oldest().Ticket.Place >= 0)
    BookOldestCopy(ACounters, false);
  // The newest was the one under way when the walk stopped.
  DiscardQueuedCopies(*this, false);
  Log.ReleaseHeld();
}

// ---- The local branch ----

bool TBackupRun::StoredNamesMayMeet() const {
  return DestinationNamesChange(Task) || Task.Compress || Encryption;
}

bool TBackupRun::ClaimStoredName(const TCopyProps& Props, TRunCounters& ACounters) {
  // A folder of many files would otherwise hold a claim for each.
  if (!StoredNamesMayMeet()) return true;
  if (Props.DDir != ClaimedDir || Props.SRoot != ClaimedRoot) {
    if (Props.SRoot != ClaimedRoot)
      SharedClaims.clear();
    else if (SharedDestDirs.count(ClaimedDir) > 0)
      SharedClaims[ClaimedDir] = std::move(ClaimedNames);
    ClaimedRoot = Props.SRoot;
    ClaimedDir = Props.DDir;
    ClaimedNames = TStoredNameClaims();
    if (const auto Kept = SharedClaims.find(ClaimedDir); Kept != SharedClaims.end()) {
      ClaimedNames = std::move(Kept->second);
      SharedClaims.erase(Kept);
    }
  }
  std::string Holder;
  if (ClaimedNames.Claim(ExtractFileName(Props.EName), Props.SName, Holder)) return true;
  Log.WriteErrorToLog(
      "B", SafeFormat(_("File \"%s\" would be stored under the name of the copy of \"%s\": "
                        "\"%s\""),
                      {RelSource(Props), MakeRelativePath(Props.SRoot, Holder),
                       ExtractFileName(Props.EName)}));
  ++ACounters.Errors;
  ACounters.BytesFailed += Props.SInfo.Size;
  return false;
}

int TBackupRun::CopyLocalFile(TCopyProps& Props, TRunCounters& ACounters, bool AInteractive) {
  Watch.PollRequests();
  const TStoredForm Form = StoredFormOf(Props);
  const int64_t Size = Props.SInfo.Size;
  Props.EName = StoredFormName(Props.DName, Form);
  if (ExtractFileName(Props.EName).size() > kMaxFileNameBytes) {
    // The extension of the stored form made the name longer than any
    // folder can hold: no copy can ever be made under it.
    ++ACounters.FilesSelected;
    ACounters.BytesSelected += Size;
    ACounters.BytesFailed += Size;
    ++ACounters.Errors;
    Log.WriteErrorToLog(kLineShort, "B",
                        SafeFormat(_("Could not copy file: \"%s\" - name too long for the "
                                     "destination (%s bytes, at most %s)"),
                                   {RelSource(Props),
                                    std::to_string(ExtractFileName(Props.EName).size()),
                                    std::to_string(kMaxFileNameBytes)}));
    ShowElapsed(*this);
    return kFinishGoOn;
  }
  if (!ClaimStoredName(Props, ACounters)) {
    ++ACounters.FilesSelected;
    ACounters.BytesSelected += Size;
    return kFinishGoOn;
  }
  TFileInfo Dest;
  const bool Exists = LookAtStoredCopy(*this, Props.EName, Dest);
  Props.LwTime = Exists ? Dest.FileTime : 0;

  // The decision.
  const bool ArchiveSet = (Props.SInfo.Attr & faArchive) != 0;
  bool Copy = false;
  bool AttrDiffers = false;
  TCopyReason Reason = crMissing;
  int64_t DestSize = 0;
  if (Task.UseArch) {
    Reason = crArchiveBit;
    Copy = (Task.OnlyArch || Task.ClearDest) ? ArchiveSet : ArchiveSet || !Exists;
  } else if (!Exists) {
    Copy = true;
  } else {
    const uint32_t Compared = faReadOnly | faHidden | faSysFile;
    AttrDiffers = !Task.CopyNoAttributes && ((Props.SInfo.Attr ^ Dest.Attr) & Compared) != 0;
    TCompareInput In;
    In.CompareMode = Task.CompareMode;
    In.DeltaTime = Task.DeltaTime;
    In.IgnoreDst = IgnoresDstDifference(Task.DstIgnore, IsFatKind(SourceType),
                                        IsFatKind(TargetType), SourceType == TargetType);
    In.SourceTime = Props.SInfo.FileTime;
    In.DestTime = Props.LwTime;
    In.SourceSize = Size;
    In.DestSize = Dest.Size;
    In.CopySizeListed = !Form.Compress && !Form.AsZip && !Form.Encrypt;
    In.RunStart = RunStartUtc;
    TCompareResult Decision;
    if (In.CompareMode >= 2) {
      // The header is read only when the time stamps leave the question open.
      TCompareInput ByTime = In;
      ByTime.CompareMode = 1;
      if (In.CompareMode == 2) Decision = CompareWithCopy(ByTime);
      if (!Decision.Copy) {
        In.DestSizeKnown = StoredDataSize(Props.EName, Form, DestSize);
        In.DestSize = DestSize;
        Decision = CompareWithCopy(In);
      }
    } else {
      Decision = CompareWithCopy(In);
      // A packed copy's size is in its header: it is read only where the
      // times are close but not the same (an unchanged file's copy has its
      // time to the tick).
      if (!Decision.Copy && !In.CopySizeListed && In.SourceTime != In.DestTime) {
        In.DestSizeKnown = StoredDataSize(Props.EName, Form, DestSize);
        In.DestSize = DestSize;
        In.CopySizeListed = true;
        Decision = CompareWithCopy(In);
      }
    }
    Copy = Decision.Copy;
    Reason = Decision.Reason;
    if (!Copy && Form.AsZip && Task.EncChg) {
      // The task's encryption changed since the last run: a one-entry zip
      // of the other kind is made again.
      int KeyMode = -1;
      try {
        Copy = IsZipEncrypted(Props.EName, KeyMode) != Form.Encrypt;
      } catch (const std::exception&) {
        Copy = true;
      }
    }
  }
  // A copy the medium never confirmed proves nothing, whatever its time
  // and size say: a disk that failed, or a power loss, can leave it empty
  // under its source's time.
  if (!Copy && Exists && Unconfirmed && !Unconfirmed->Empty() &&
      Unconfirmed->Holds(Props.EName)) {
    Copy = true;
    Reason = crTimestamp;
    Props.Reproof = true;
  }
  bool TooLarge = false;
  if (Copy && !Form.Compress && (TargetType == fsFat || TargetType == fsNotAvail) &&
      Size >= kFatMaxFileSize) {
    Copy = false;
    TooLarge = true;
  }
  ++ACounters.FilesSelected;
  ACounters.BytesSelected += Size;

  if (!Copy) {
    if (AttrDiffers) {
      Log.WriteToLog(kLineVerbose, "          " + FileAttrToText(Props.SInfo.Attr) + " " +
                                       TimeText(Props.SInfo.DateTime) + " -> " +
                                       FileAttrToText(Dest.Attr) + " " +
                                       LocalTimeText(Props.LwTime));
      SetAttrWithRetry(Props.EName, Props.SInfo.Attr, "B", false);
    }
    if (TooLarge) {
      Log.WriteErrorToLog(
          "B", SafeFormat(_("File size exceeds maximum of 4GB for FAT32 destinations: \"%s\""),
                          {RelSource(Props)}) + SizeInParentheses(Size));
      ACounters.BytesFailed += Size;
      ++ACounters.Errors;
    } else {
      if (Exists && Task.KeepBak && Task.BakSec.AgeInWeeks > 0 &&
          Task.BakSec.DirMode != sdRootDate)
        PruneSecurityCopies(Props);
      std::string Cleared;
      if (Reason != crArchiveBit && Task.ArchBit && ArchiveSet &&
          ClearArchiveBit(*this, Props, nullptr))
        Cleared = " (A)";
      if (Log.Admits(kLineVerbose) || Log.Admits(kLineLong))
        LogUpToDate(Props, Cleared, Reason,
                    "          " + FileAttrToText(Props.SInfo.Attr) + " " +
                        TimeText(Props.SInfo.DateTime) +
                        " <-> " + LocalTimeText(Props.LwTime));
    }
    ShowElapsed(*this);
    ShowTaskProgress(ACounters.FilesSelected, ACounters.BytesSelected);
    return kFinishGoOn;
  }

  // One copy at a time, the copy of the previous file would be booked
  // here: its booking gets this place in the log. It waits only while the
  // copies in flight leave no room.
  if (Copies && !Copies->Empty()) {
    // (A copy whose folder ended has its place already.)
    TCopyJob& Newest = Copies->Newest().Ticket;
    if (Newest.Place < 0) {
      Newest.Place = Log.OpenPlace();
      Newest.AtPlace = ACounters;
      Newest.OpenerSize = Size;
    }
    if (MakeRoomForCopy(Size, ACounters, AInteractive) == kFinishStop) return kFinishStop;
    if (WalkRewind != static_cast<size_t>(-1)) return kFinishGoOn;
  }
  if (Report.IsStopped() || BuStatus != bsOK) return kFinishStop;

  Props.DExist = Exists;
  // The new version of an existing copy is put beside it under a hidden
  // unique name that no backed-up file has, so that the old copy goes (or
  // becomes a security copy) only once the new one is complete.
  Props.TName = Props.EName;
  if (Exists) Props.TName = UnusedTempName(*this, Props.EName);

  if (Log.CurrentLogMode() == 3) {
    TCopyLetters Letters;
    Letters.Summary = Task.CopySummary;
    Letters.AltStreams = Task.CopyAltStreams;
    Letters.Permissions = Task.CopyPermissions;
    LogCopyStart(Props, Form, Letters, Props.TName, Reason,
                 Reason == crSize ? "(" + SizeToText(false, DestSize) + ")"
                                  : LocalTimeText(Props.LwTime));
  }
  Host.Progress().UpdatePrompt(ssFile, std::string(), Props.SName, Size);
  // A simulation books the file as its copy would be booked, names the
  // security copy the old version would become, and writes nothing.
  if (!DoBackup) {
    if (Exists && Task.KeepBak && !Props.Reproof) KeepSecurityCopy(Props, ACounters);
    return FinishFileCopy(kFileCopied, Props, ACounters, AInteractive);
  }

  // The destination folder.
  const std::string DDir = RemovePathDelimiter(Props.DDir);
  if (DDir != RemovePathDelimiter(CurDir)) {
    if (!CreateDirWithRetry(DDir, "B", true)) {
      ++ACounters.Errors;
      return kFinishStop;
    }
    SetFolderTimes(*this, Props, CommonPathPrefix(DDir, CurDir));
    LimitCopyFolders(*this, Props, CommonPathPrefix(DDir, CurDir));
    CurDir = DDir;
  }
  // The copies write into the folder held open from here on.
  if (!CurDirHandle || CurDirOpened != DDir) {
    CurDirOpened = DDir;
    if (const uint32_t Err = OpenDestFolder(DDir, CurDirHandle)) {
      Log.WriteErrorToLog(kLineShort, "B",
                          SafeFormat(_("Could not create directory: \"%s\""), {DDir}), Err);
      ++ACounters.Errors;
      ACounters.BytesFailed += Size;
      ShowElapsed(*this);
      return kFinishGoOn;
    }
  }

  if (!Form.Compress && Size > 0 && !EnoughSpaceFor(*this, Size, DDir)) {
    Log.WriteErrorToLog("B", SafeFormat(_("Not enough free space on \"%s\" to copy file \"%s\""),
                                        {ExtractFileDrive(DDir), Props.EName}) +
                                 SizeInParentheses(Size));
    ++ACounters.Errors;
    ACounters.BytesFailed += Size;
    ShowElapsed(*this);
    return kFinishGoOn;
  }

  Props.CRatio = -1;
  Props.SeenEntry = TArchiveEntry();
  if (Task.ArchBit && ArchiveState) TArchiveState::ReadEntry(Props.RName, Props.SeenEntry);
  SubmitCopy(*this, Props);
  return kFinishGoOn;
}

// ---- Completing a copy ----

// Why a rename of a finished copy over its older copy failed, when what
// stands at the older copy's name refused it: a folder, an immutable file,
// a mount point. Nothing else is the target's doing.
static bool TargetRefusedRename(uint32_t Err) {
  return Err == ERROR_ACCESS_DENIED || Err == ERROR_DIRECTORY || Err == ERROR_DIR_NOT_EMPTY ||
         Err == ERROR_FILE_EXISTS || Err == ERROR_ALREADY_EXISTS || Err == ERROR_BUSY;
}

// ERROR_FILE_NOT_FOUND when the finished copy is no longer at its hidden
// name (removed by someone else since the worker ended), else 0.
static uint32_t OutputMissing(const TBackupRun& Run, const TCopyProps& Props) {
  TFsStat St;
  const uint32_t Err =
      Run.ActiveFolder ? FsStatAt(Run.ActiveFolder->Get(), ExtractFileName(Props.TName), false, St)
                       : FsStat(Props.TName, false, St);
  return Err == ERROR_FILE_NOT_FOUND || Err == ERROR_PATH_NOT_FOUND ? ERROR_FILE_NOT_FOUND : 0;
}

// The older copy stays as it is, and the file is an error of its own: the
// new copy could not take its place (Err says why). A new copy still there
// goes, unless the task keeps what failed copies wrote; one that is gone is
// not waited for.
static int KeepOlderCopy(TBackupRun& Run, TCopyProps& Props, const std::string& Rel,
                         uint32_t Err) {
  if (Err != ERROR_FILE_NOT_FOUND && Run.DelTemp && Run.DoBackup) {
    if (Run.ActiveFolder)
      FsUnlinkAt(Run.ActiveFolder->Get(), ExtractFileName(Props.TName));
    else
      FsUnlink(Props.TName);
  }
  Props.ErrMsg = SystemErrorText(Err);
  Props.DestError = Err;
  Run.Log.WriteErrorToLog(kLineVerbose, "B", CopyErrorTextFor(Rel, Props.EName, kRenameFailed),
                          Props.ErrMsg, std::string());
  return static_cast<int>(kRenameFailed);
}

int TBackupRun::CompleteFileCopy(TCopyProps& Props) {
  Props = ActiveCopy;
  if (!Watch.Worker()) return kFileNotCopied;
  std::string ErrText;
  int Ratio = -1;
  TFileErrorCode Error = WaitForCopyThread(ErrText, Ratio);
  // The finished copy stays a living run's file until it is in place.
  const struct TLockRelease {
    TFsFd& Lock;
    ~TLockRelease() { Lock.Close(); }
  } OutputLock{ActiveOutputLock};
  Props.CRatio = Ratio;
  Props.ErrMsg = ErrText;
  Props.DestError = ActiveCopy.DestError;
  const std::string Rel = RelSource(Props);
  const std::string DDir = RemovePathDelimiter(Props.DDir);

  int Outcome = static_cast<int>(Error);
  if (Error == 0) {
    Outcome = kFileCopied;
  } else if (ErrorKind(Error) == ekDiskSpace) {
    // The worker has removed what it wrote; its booking judges whether the
    // volume is full (CopyAgainIfRoom).
    return kFileNoSpace;
  }

  if (Error & (errError | ekUserBreak)) {
    // Files come and go while a run reads a live folder: a file deleted
    // after the walk looked at it is gone as one deleted before its turn,
    // not a failed copy.
    if ((Error & errError) && ErrorKind(Error) == ekNotFound && !LongFileExists(Props.RName, false))
      return kFileVanished;
    // Nothing of a failed copy is under its name: the worker removes its
    // output, or with "retain" leaves it under TName, which is never the
    // name of a complete older copy.
    Log.WriteErrorToLog(kLineVerbose, "B", CopyErrorTextFor(Rel, Props.TName, Error), ErrText,
                        std::string());
    return Outcome;
  }
  if (Error != 0)
    Log.WriteErrorToLog(kLineVerbose, "B", CopyErrorTextFor(Rel, Props.TName, Error), ErrText,
                        std::string());
  // A file that changed at every read: the worker left its older copy as
  // it was, or its first copy dated so that the next run copies it again.
  if (ErrorKind(Error) == ekChanged) return Outcome;

  // Putting the new copy in place of the old one names files of the folder
  // by path (security copies, a replacement name): the path must still lead
  // to the folder the copy went into, not through a link put there
  // meanwhile to a folder elsewhere.
  if (ActiveFolder && Props.DExist && !DestFolderUnchanged(DDir, *ActiveFolder)) {
    FsUnlinkAt(ActiveFolder->Get(), ExtractFileName(Props.TName));
    Props.ErrMsg = _("The destination folder was replaced while the file was copied");
    Log.WriteErrorToLog(kLineVerbose, "B", CopyErrorTextFor(Rel, Props.EName, kRenameFailed),
                        Props.ErrMsg, std::string());
    return static_cast<int>(kRenameFailed);
  }
  bool InPlace = !Props.DExist;
  if (Props.DExist) {
    Log.WriteToLog(kLineVerbose,
                   "      " + SafeFormat(_("Temporary file was copied successfully: \"%s\""),
                                         {Props.TName}));
    // A new copy that is gone (a temporary-file cleaner took it) replaces
    // nothing: the older copy stays as it is, and nothing moves for it.
    if (const uint32_t Gone = OutputMissing(*this, Props))
      return KeepOlderCopy(*this, Props, Rel, Gone);
    std::string Target = Props.EName;
    bool Renamed = false;
    bool Linked = false;
    uint32_t RenameErr = 0;
    if (Task.KeepBak && !Props.Reproof &&
        (!KeepSecurityCopy(Props, Counters, &Linked) || !Linked)) {
      // The old version moved to its copy's name, or stays where it is.
    } else if ((RenameErr = ActiveFolder ? FsRenameAt(ActiveFolder->Get(),
                                                      ExtractFileName(Props.TName),
                                                      ExtractFileName(Props.EName), true)
                                         : FsRename(Props.TName, Props.EName)) == 0) {
      // One step: there is no moment without a copy at the destination.
      Renamed = true;
      Log.WriteToLog(kLineVerbose, "      " + SafeFormat(_("%s was renamed: \"%s\" to \"%s\""),
                                                       {_("File"), ExtractFileName(Props.TName),
                                                        ExtractFileName(Props.EName)}));
    } else if (!TargetRefusedRename(RenameErr) || OutputMissing(*this, Props)) {
      // Only what stands at the older copy's name (a folder, an immutable
      // file) gives that copy up for the new one: a temporary gone since,
      // or a medium that fails, keeps it.
      return KeepOlderCopy(*this, Props, Rel, RenameErr);
    } else if (!FileDelete(DDir, Props.EName)) {
      Outcome = static_cast<int>(kDeleteFailed);
    }
    if (!Renamed) {
      // In the folder the copy went into, whatever its path leads to by now.
      const TDirHandle* In = ActiveFolder.get();
      const auto Here = [In](const std::string& Path) {
        return In ? DirEntryPath(*In, ExtractFileName(Path)) : Path;
      };
      if (LongFileExists(Here(Props.TName), false) && LongFileExists(Here(Props.EName), false)) {
        Target = ReplacementName(Props.DName, Props.EName);
        Log.WriteErrorToLog(kLineVerbose, "B",
                            std::string(_("Copying to replacement file")) + ": " + Target);
        if (!FileDelete(DDir, Target, In)) return static_cast<int>(kRenameFailed);
      }
      std::string RenameError;
      if (RenameWithRetry(DDir, Props.TName, Target, RenameError, kLineVerbose, -1, In, In) > 0) {
        Props.ErrMsg = RenameError;
        return static_cast<int>(kRenameFailed);
      }
      InPlace = Target == Props.EName;
    } else {
      InPlace = true;
    }
  }
  if (InPlace) {
    // The other forms of the file go only now that the new one is there.
    for (const std::string& Other : OtherStoredForms(Props.DName, Props.EName)) {
      if (!StoredEntryExists(*this, Other)) continue;
      if (ActiveFolder)
        FsUnlinkAt(ActiveFolder->Get(), ExtractFileName(Other));
      else
        LongDeleteFileIfExists(Other, true);
      if (TFolderSnapshot* Listing = ListingOf(*this, Other)) Listing->Forget(Other);
    }
  }
  if (Error == 0 && Log.CurrentLogMode() == 3) {
    std::vector<std::string> Done;
    if (Task.CopyAltStreams) Done.push_back(_("Copy extended attributes"));
    if (Task.CopyPermissions && KeepsPermissions(SourceType))
      Done.push_back(_("Copy file permissions"));
    if (!Done.empty()) {
      std::string Line = "      " + std::string(_("Options:  ")) + Done[0];
      for (size_t I = 1; I < Done.size(); ++I) Line += ", " + Done[I];
      Log.WriteToLog(kLineVerbose, Line);
    }
  }
  return Outcome;
}

// ---- Booking ----

bool TBackupRun::MarkFileBackedUp(TCopyProps& Props, const TArchiveEntry* Seen) {
  return ClearArchiveBit(*this, Props, Seen);
}

bool TBackupRun::RecycleSource(const TCopyProps& Props, TRunCounters& ACounters,
                               bool AInteractive) {
  const auto LogTrashed = [&] {
    Log.WriteToLog(kLineVerbose, "      " + SafeFormat(_("File was moved to the Trash: \"%s\""),
                                                     {Props.SName}));
  };
  // A simulation names the source the real run would move to the Trash,
  // and moves nothing.
  if (!DoBackup) {
    LogTrashed();
    return true;
  }
  // The walk enters no link unless the task follows them: a source folder
  // swapped for a link since the walk listed it leads to files the walk
  // never found, and those are not deleted.
  if (!Task.UseJunctions) {
    std::shared_ptr<const TDirHandle> Folder;
    TFsStat St;
    uint32_t Err = OpenFolderBelow(Props.SRoot, ExtractFileDir(Props.SName), Folder);
    if (Err == 0) Err = DirStatAt(*Folder, ExtractFileName(Props.SName), false, St);
    if (Err == 0 && !S_ISREG(St.Mode)) Err = SysErrorFromErrno(ELOOP);
    // Moved relative to that folder: its path may lead elsewhere by now.
    if (Err == 0) Err = MoveToTrashAt(Folder->Get(), ExtractFileName(Props.SName));
    if (Err != 0) {
      Log.WriteErrorToLog("B", std::string(_("Could not delete source file: ")) + Props.SName, Err);
      ++ACounters.Errors;
      return false;
    }
    Log.WriteToLog(kLineVerbose, "      " + SafeFormat(_("File was moved to the Trash: \"%s\""),
                                                     {Props.SName}));
    return true;
  }
  HRESULT Result = ShellDeleteFile(0, Props.SName, true, !AInteractive);
  if (Result == S_OK) {
    LogTrashed();
    return true;
  }
  Log.WriteErrorToLog("B", std::string(_("Could not delete source file: ")) + Props.SName,
                      static_cast<uint32_t>(Result) & 0xFFFF);
  ++ACounters.Errors;
  return false;
}

bool TBackupRun::CompressesFile(const std::string& Name) {
  return Task.Compress && !IsNoCompType(*this, Name);
}

TStoredForm TBackupRun::StoredFormOf(const TCopyProps& Props) {
  TStoredForm Form;
  Form.AsZip = Task.Compress && Task.ZipCompress;
  Form.Compress = CompressesFile(Props.SName);
  Form.Encrypt = Encryption != nullptr;
  return Form;
}

// ---- The verbose log of the per-file step ----

void TBackupRun::LogCopyStart(const TCopyProps& Props, const TStoredForm& Form,
                              TCopyLetters Letters, const std::string& Target,
                              TCopyReason Reason, const std::string& Held) {
  Letters.Compressed = Form.Compress;
  Letters.Encrypted = Form.Encrypt;
  Letters.Verify = Task.Verify;
  Letters.CreationTime = Task.CopyCreationTime;
  Letters.NoAttributes = Task.CopyNoAttributes;
  Log.WriteToLog(kLineVerbose,
                 "      " +
                     SafeFormat(OperationText(false, Form.Compress, Form.Encrypt),
                                {RelSource(Props), SizeToText(false, Props.SInfo.Size), Target}) +
                     " [" + CopyOptionLetters(Letters) + "]");
  const std::string Start = "          " + FileAttrToText(Props.SInfo.Attr) + " " +
                            TimeText(Props.SInfo.DateTime) + " -> ";
  switch (Reason) {
    case crArchiveBit: Log.WriteToLog(kLineVerbose, Start + _("Archive state is set")); break;
    case crSize:
    case crSizeFtp:
    case crTimestamp: Log.WriteToLog(kLineVerbose, Start + Held); break;
    default: Log.WriteToLog(kLineVerbose, Start + _("not present")); break;
  }
}

void TBackupRun::LogUpToDate(const TCopyProps& Props, const std::string& Flags,
                             TCopyReason Reason, const std::string& Compared) {
  if (!Log.Admits(kLineVerbose) && !Log.Admits(kLineLong)) return;
  const std::string Rel = RelSource(Props);
  const std::string UpToDate = SafeFormat(_("File at destination is up to date: \"%s\""), {Rel}) +
                               SizeInParentheses(Props.SInfo.Size) + Flags;
  if (Reason == crArchiveBit) {
    Log.WriteToLog(kLineVerbose,
                   "      " + SafeFormat(_("Skipped - archive state not set at source: \"%s\""),
                                         {Rel}));
  } else {
    Log.WriteToLog(kLineVerbose, "      " + UpToDate);
    Log.WriteToLog(kLineVerbose, Compared);
  }
  if (Log.CurrentLogMode() == 2 && (Log.ActMode & kLogModeExtra))
    Log.WriteToLog(kLineLong, "      * " + UpToDate);
}

bool TBackupRun::CopyAgainIfRoom(const TCopyProps& Props) {
  // A file system holds room back for what is still in memory (ext4's
  // delayed allocation); it gives it back once that is written.
  const std::string DDir = RemovePathDelimiter(Props.DDir);
  if (!Props.CopiedAgain) FsSyncFileSystem(DDir);
  const int64_t Free = GetDiskFreeBytes(DDir);
  SpaceDir.clear();
  if (!Props.CopiedAgain && Free >= std::max<int64_t>(Task.TaskBufferSize, Props.SInfo.Size)) {
    ActiveCopy = Props;
    ActiveCopy.CopiedAgain = true;
    RestartActiveCopy(*this);
    return true;
  }
  Log.WriteToLog(kLineVerbose, "   => " + SafeFormat(_("%s remaining on drive %s"),
                                                    {SizeToText(false, Free),
                                                     ExtractFileDrive(DDir)}));
  return false;
}

// The full destination of a single-file run: a new medium, or the end.
static int HandleFullVolume(TBackupRun& Run, TCopyProps& Props, bool Interactive) {
  // Its listings and the copies' folders hold destination folders open: a
  // medium the user is asked to change must be free to go.
  Run.DestFolder.reset();
  Run.ActiveListing.reset();
  Run.CurDirHandle.reset();
  Run.ActiveFolder.reset();
  const std::string CancelLine =
      kLogError + std::string(_("Canceled because of full destination volume"));
  if (Run.Task.DestMode >= 4) {
    if (Interactive)
      Run.Report.ProgressShowError(_("The destination volume is full!\r\nZip backup will be terminated!"));
    // An archive that lost a file cannot take the place of the last one.
    if (Run.Task.DestMode >= 6)
      Run.DiscardDirZip();
    else if (Run.ZipArchive)
      Run.ZipArchive->SetErrorFlag(true);
  } else if (Interactive) {
    const std::string Question =
        std::string(_("The destination volume is full!\r\nInsert new media and continue backup?"
                      "\r\nNext File: ")) +
        RelSource(Props);
    while (Run.Report.ProgressConfirm(Question)) {
      if (Run.CreateDirQuiet(Run.BaseDir, false) && Run.CreateDirQuiet(Props.DDir, true)) {
        Run.Log.WriteToLog(kLineLong, "      " + std::string(_("Storage medium changed at: ")) +
                                          RelSource(Props));
        return kFinishNewMedium;
      }
    }
  }
  Run.Log.WriteToLog(kLineShort, CancelLine);
  Run.Report.StopProgress();
  Run.BuStatus = bsFull;
  return kFinishStop;
}

int TBackupRun::FinishFileCopy(int Code, TCopyProps& Props, TRunCounters& ACounters,
                               bool AInteractive) {
  if (Code == kFileVolumeFull) return HandleFullVolume(*this, Props, AInteractive);
  ShowElapsed(*this);
  IProgressSink& Progress = Host.Progress();
  const std::string Rel = RelSource(Props);
  const int64_t Size = Props.SInfo.Size;
  const int Level = Log.CurrentLogMode();
  const bool Ftp = Task.BuFtp;
  // A simulation names what it would copy.
  const std::string CopiedPattern = !DoBackup ? _("Would be copied: \"%s\" %s")
                                    : Task.Verify && Task.DestMode < 4
                                        ? _("Copied and verified: \"%s\" %s")
                                        : _("Copied: \"%s\" %s");
  const TStoredForm Form = FormOfRecord(Props);

  if (Code == kFileVanished) {
    // As the walk books a file gone before its turn: a warning, and not
    // among the files selected.
    Log.WriteErrorToLog(kLineWarning, "B", SafeFormat(_("File no longer exists: \"%s\""), {Rel}),
                        ERROR_FILE_NOT_FOUND);
    ++ACounters.Warnings;
    --ACounters.FilesSelected;
    ACounters.BytesSelected -= Size;
    Progress.WriteStatus(1, StatusLine(ACounters));
  } else if (Code == kFileCopied) {
    ACounters.BytesCopied += Size;
    ++ACounters.FilesCopied;
    // A copy that replaced an older one, or whose source goes, reached the
    // medium on its own; a new one waits for the run's end sync.
    if (DoBackup && !Ftp && Task.DestMode < 4 && !Props.DExist && !Task.DeleteSource) {
      ++ACounters.FilesUnsynced;
      ACounters.BytesUnsynced += Size;
    }
    bool Cleared = false;
    // A file stored in a zip archive is backed up only once that archive is
    // in place: its mark and its source wait for SettleZipPendingFiles. Only
    // a file that has something waiting is kept, with only what that needs:
    // an archive of many files must not hold all their details.
    const bool InZip = Task.DestMode >= 4;
    if (InZip && ((Task.ArchBit && (Props.SInfo.Attr & faArchive)) || Task.DeleteSource))
      KeepZipPendingFile(Props);
    if (!InZip && Task.ArchBit && (Props.SInfo.Attr & faArchive))
      Cleared = ClearArchiveBit(*this, Props, &Props.SeenEntry);
    std::string Flags = CopiedFlagsText(Cleared, Props.DExist, Props.CRatio,
                                        Form.Compress || Form.AsZip || InZip);
    if (!InZip && Task.DeleteSource && RecycleSource(Props, ACounters, AInteractive))
      Flags += std::string(" - ") + _("Source deleted");
    Progress.WriteStatus(1, StatusLine(ACounters));
    if (Log.Admits(kLineLong)) {
      std::string Line = LogIndent(Level) + SafeFormat(CopiedPattern, {Rel, Flags});
      // A file in a folder's archive is copied only once that archive is in
      // place: its line waits for it.
      if (Task.DestMode >= 6)
        DirZipCopied.Add(Log.OpenPlace(DirZipCopied.LastPlace()), Line, Size);
      else
        Log.WriteToLog(kLineLong, Line);
    } else if (Task.DestMode >= 6) {
      ++DirZipUnlistedFiles;
      DirZipUnlistedBytes += Size;
    }
  } else if (Code > 4) {
    const TFileErrorCode Error = static_cast<TFileErrorCode>(Code);
    const TFileErrorCode Severity = Error & 0xF00;
    const TFileErrorKind Kind = ErrorKind(Error);
    if (Error & errError) {
      ACounters.BytesFailed += Size;
      ++ACounters.Errors;
      Progress.WriteStatus(1, StatusLine(ACounters));
    } else if (Severity == errWarning) {
      // A file that changed while it was read has no copy of this run.
      if (Kind != ekChanged) {
        ACounters.BytesCopied += Size;
        ++ACounters.FilesCopied;
      }
      ++ACounters.Warnings;
      Progress.WriteStatus(1, StatusLine(ACounters));
    }
    if (Kind == ekTimeout || Kind == ekFtpTimeout) {
      --TimeOutCount;
      bool Stop = AInteractive ? Report.ProgressConfirm(_("Time out while copying files!\r\nCancel backup?"))
                               : TimeOutCount <= 0;
      if (Stop) {
        Report.StopProgress();
        if (BuStatus == bsOK) BuStatus = bsCanceled;
      }
    }
    if (Task.DestMode >= 6 && (Kind == ekUserBreak || Kind == ekFtpClosed || Report.IsStopped())) {
      DiscardDirZip();
    } else if (Task.DestMode >= 4 && Kind == ekDiskSpace) {
      Report.StopProgress();
    }
    const std::string Text = CopyErrorTextFor(Rel, Props.TName, Error);
    if (Level < 3 || Ftp) {
      if (!(Error & errError)) {
        Log.WriteErrorToLog(kLineWarning, "B", Text, Props.ErrMsg, std::string());
        if (Severity == errWarning && Kind != ekChanged)
          Log.WriteToLog(kLineLong, "      " + SafeFormat(_("Copied: \"%s\" %s"), {Rel, ""}));
      } else if (!(Kind == ekDelete && Level == 2)) {
        Log.WriteErrorToLog(kLineShort, "B", Text, Props.ErrMsg, std::string());
      }
    } else if (Severity == errWarning && Kind != ekChanged) {
      Log.WriteToLog(kLineVerbose, "     -> " + SafeFormat(_("Copied: \"%s\" %s"), {Rel, ""}));
    }
    if (Error & errError) StopsForUnwritableDestination(Props.DDir, Props.DestError);
  }
  return Report.IsStopped() || BuStatus != bsOK ? kFinishStop : kFinishGoOn;
}

