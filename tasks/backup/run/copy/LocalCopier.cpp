// The local copies of a run: the decision, the workers side by side, and
// the completion of each copy in walk order (LocalCopier.h).
#include "tasks/backup/run/copy/LocalCopier.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <exception>

#include "core/DisplayTexts.h"
#include "core/ErrorTexts.h"
#include "core/PathUtils.h"
#include "core/SettingsLocations.h"
#include "core/StringUtils.h"
#include "core/Translate.h"
#include "core/WinDevUtils.h"
#include "core/XlFileUtils.h"
#include "engine/ZipDialect.h"
#include "platform/Dirs.h"
#include "platform/Mounts.h"
#include "platform/SysErrors.h"
#include "platform/TempFiles.h"
#include "tasks/backup/run/BackupRun.h"
#include "tasks/backup/run/copy/CopyQueue.h"
#include "tasks/backup/run/copy/CopyRules.h"
#include "tasks/backup/run/copy/CopyWorker.h"
#include "core/FolderSnapshot.h"

namespace {

constexpr TFileErrorCode kRenameFailed = errError | ekRename;   // 291
constexpr TFileErrorCode kDeleteFailed = errError | ekDelete;   // 294
constexpr TFileErrorCode kLocalTimeout = errError | ekTimeout;  // 273
constexpr int64_t kFatMaxFileSize = int64_t(1) << 32;

std::string RelSource(const TCopyProps& Props) {
  return MakeRelativePath(Props.SRoot, Props.SName);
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

}  // namespace

TStoredForm StoredFormOfRecord(const TCopyProps& Props) {
  TStoredForm Form;
  const std::string Ext = Props.EName.substr(std::min(Props.DName.size(), Props.EName.size()));
  Form.AsZip = Ext == ".zip";
  Form.Compress = Ext == ".gz" || Ext == ".gze";
  Form.Encrypt = Ext == ".gze" || Ext == ".enc";
  return Form;
}

TLocalCopier::TLocalCopier(std::unique_ptr<ILocalCopierHost> Host, const TRunContext& Context,
                           TWorkerWatch& Watch)
    : TRunStage(Context),
      FHost(std::move(Host)),
      FWatch(Watch),
      FActiveCopy(std::make_unique<TCopyProps>()) {}

TLocalCopier::~TLocalCopier() = default;

// ---- The destination as the decisions see it ----

// Whether an entry Path exists at the destination, and what it is: from
// the listing of its folder where the run has one.
// The listing that answers for Path: the folder of the decisions, or that
// of the copy being booked; none when neither covers it.
TFolderSnapshot* TLocalCopier::ListingOf(const std::string& Path) const {
  for (TFolderSnapshot* Listing : {FHost->DestListing().get(), FActiveListing.get()})
    if (Listing && Listing->Covers(Path)) return Listing;
  return nullptr;
}

bool TLocalCopier::LookAtStoredCopy(const std::string& Path, TFileInfo& Info) const {
  if (FHost->Scene().SimulatedClear) return false;
  // The decision compares the stored copy's UTC time, size and attributes.
  if (const TFolderSnapshot* Listing = ListingOf(Path))
    return Listing->GetFileInfo(Path, Info, false);
  return LongGetFileInfo(Path, Info);
}

bool TLocalCopier::StoredEntryExists(const std::string& Path) const {
  if (const TFolderSnapshot* Listing = ListingOf(Path)) return Listing->Exists(Path);
  return LongFileExists(Path, false);
}

// A hidden unique name beside Name that does not exist yet.
std::string TLocalCopier::UnusedTempName(const std::string& Name) const {
  const std::string Folder = ExtractFilePath(Name);
  std::string Candidate;
  do {
    Candidate = Folder + TempFileName('.' + ExtractFileName(Name), TempUniqueValue());
  } while (StoredEntryExists(Candidate));
  return Candidate;
}

// Each destination folder of a copy from Props.DDir up to the folder Common
// it shares with the previous one, with the source folder it stands for, as
// far as the source's root reaches.
template <class TStep>
static void ForEachCopyFolder(const TCopyProps& Props, const std::string& Common, TStep&& Step) {
  std::string Dest = RemovePathDelimiter(Props.DDir);
  std::string Source = RemovePathDelimiter(ExtractFileDir(Props.SName));
  const std::string Root = RemovePathDelimiter(Props.SRoot);
  const std::string Stop = RemovePathDelimiter(Common);
  while (Dest.size() > Stop.size() && !IsDriveRoot(Dest) && IsInsideDir(Root, Source)) {
    Step(Dest, Source);
    Dest = ParentDirectory(Dest);
    Source = ParentDirectory(Source);
  }
}

// Those folders get the times of their sources.
void TLocalCopier::SetFolderTimes(const TCopyProps& Props, const std::string& Common) {
  ForEachCopyFolder(Props, Common, [&](const std::string& Dest, const std::string& Source) {
    TFileTimestamps Times;
    if (!LongGetDirTimestamps(Source, true, Times)) return;
    uint32_t Err = LongSetDirTimestamps(Dest, Times, true, FTask.CopyCreationTime);
    if (Err != 0) {
      FLog.WriteErrorToLog(kLineWarning, "B",
                           CopyErrorText(errWarning | ekTimestamp, Dest, std::string()), Err);
    } else {
      FLog.WriteToLog(kLineVerbose,
                      "      " + SafeFormat(_("Set timestamp: \"%s\" => %s"),
                                            {Dest, LocalTimeText(Times.LastWriteTime)}));
    }
  });
}

// Those folders are each limited by the source folder they stand for.
void TLocalCopier::LimitCopyFolders(const TCopyProps& Props, const std::string& Common) {
  ForEachCopyFolder(Props, Common, [&](const std::string& Dest, const std::string& Source) {
    FHost->LimitCopyFolder(Dest, Source);
  });
}

// The size a free-space check and a full volume go by: the source's size.
// Copies in flight hold room a reading does not show yet (what they are
// still to write) or shows as taken (what they wrote of a copy that may
// still fail), so a reading beside them counts their whole sizes as taken:
// it only lets a file pass with a wide margin to spare. False where that
// margin is not there: the room is to be read again with no copy in
// flight. A reading that fails (a destination gone) refuses nothing: the
// copy itself says what is wrong.
bool TLocalCopier::RoomLeftFor(int64_t Size, const std::string& Dir) {
  if (FSpaceDir != Dir || FSpaceLeft - Size < kRoomMargin) {
    FSpaceDir = Dir;
    TFsSpace Space;
    FSpaceKnown = FsQuerySpace(AddPathDelimiter(Dir), Space) == 0;
    FSpaceLeft = static_cast<int64_t>(Space.FreeBytes);
    if (!FCopies || FCopies->Empty()) return true;
    FCopies->ForEach([this](TRunCopies::TJob& Job) { FSpaceLeft -= Job.Bytes; });
  }
  return !FSpaceKnown || FSpaceLeft - Size >= kRoomMargin;
}

// Whether a file of Size fits, on a reading RoomLeftFor took (a refusal
// always rests on one with no copy in flight): the room must exceed it.
bool TLocalCopier::EnoughSpaceFor(int64_t Size) {
  constexpr int64_t kBlock = 4096;
  if (FSpaceKnown && FSpaceLeft <= Size) return false;
  FSpaceLeft -= (Size + kBlock - 1) / kBlock * kBlock;
  return true;
}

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

// How long a copy that ended waits for its note to be synced with those of
// the copies after it before it syncs the record itself: the notes the walk
// makes meanwhile share that one sync.
constexpr std::chrono::milliseconds kNoteWindow{4};

// The worker for the copy record Props, reporting into Reports.
// TargetLookedAt: the run has just looked at the name the worker writes
// to, and nothing is in the way there.
// Folder: the destination folder held open, which the worker writes into.
std::unique_ptr<TRunCopyThread> TLocalCopier::MakeWorker(
    const TCopyProps& Props, bool TargetLookedAt, const std::shared_ptr<TWorkerReports>& Reports,
    const std::shared_ptr<const TDirHandle>& Folder) {
  const TBackupTaskData& Task = FTask;
  const TLocalCopyScene Scene = FHost->Scene();
  TStoredForm Form = StoredFormOfRecord(Props);
  // A one-entry zip is named the same whether it deflates or stores: the
  // task decides, as for every other compressed form.
  if (Form.AsZip) Form.Compress = FHost->CompressesFile(Props.SName);
  TCopyOptions Options = CopyOptionBit(coTimeStamp);
  if (Form.Compress) Options |= CopyOptionBit(coCompress);
  if (Form.AsZip) Options |= CopyOptionBit(coZipCompress);
  if (Task.Verify) Options |= CopyOptionBit(coVerify);
  if (Task.NoWriteCache) Options |= CopyOptionBit(coNoCache);
  // TName is then a name of our own, not the copy of the last run.
  if (Props.DExist) Options |= CopyOptionBit(coOverwrite);
  // The metadata goes onto the new copy before it replaces anything.
  if (Task.CopyAltStreams) Options |= CopyOptionBit(coAltStreams);
  if (Task.CopyPermissions && KeepsPermissions(Scene.SourceType))
    Options |= CopyOptionBit(coPermissions);
  if (!Task.CopyNoAttributes) Options |= CopyOptionBit(coAttributes);
  if (Task.CopyCreationTime) Options |= CopyOptionBit(coCreationTime);
  // A source dated in the future keeps its time on the copy: the copy given
  // the time of the run would look older than its source to every later run,
  // which would copy it again (and turn a security copy over each time).

  // Copies side by side cannot share an encryption object: each takes one
  // of its own, and gives it back for a later file when it is done.
  std::unique_ptr<TEncryption> Crypt;
  if (FHost->Encrypts()) {
    if (!FSpareCrypts.empty()) {
      Crypt = std::move(FSpareCrypts.back());
      FSpareCrypts.pop_back();
    } else {
      Crypt = FHost->NewEncryption();
    }
  }
  auto Worker = std::make_unique<TRunCopyThread>(Props.RName, Props.TName, Crypt.get(), Options,
                                                 CopyBufferSize(Task), Scene.Priority);
  if (Crypt) Worker->AdoptEncryption(std::move(Crypt));
  // Only an encrypted gzip stages its body, and only a large one on disk.
  if (Form.Compress && Form.Encrypt && Props.SInfo.Size > kGzStagingMemoryLimit)
    Worker->SetTempDir(GetProgramTempDir());
  Worker->SetVerifyDelay(static_cast<uint32_t>(ZvSettings.OtherSettings.MaxWaitTime));
  Worker->SetOnProgress(TWorkerReports::Handler(Reports));
  Worker->SetSpeedLimit(static_cast<int64_t>(Task.MaxRate) * 1000);
  Worker->SetKeepPartial(!Scene.DelTemp);
  Worker->SetTargetLookedAt(TargetLookedAt);
  // The run renames it over the older copy, or deletes its source: it
  // reaches the medium first.
  Worker->SetSyncOutput(Props.DExist || Task.DeleteSource);
  Worker->SetHoldOutputLock(Props.DExist);
  // The copy is noted as unconfirmed before it takes its name; the run's
  // end clears the note once the medium confirmed it. A copy that ends
  // waits a moment for the notes after its own, so that one sync serves a
  // batch; a walk about to wait syncs for it (SyncNotes).
  const std::shared_ptr<TUnconfirmedCopies> Unconfirmed = FHost->Unconfirmed();
  if (Unconfirmed && Scene.DoBackup) {
    Worker->SetBeforePlacing([Record = Unconfirmed, Ticket = Unconfirmed->Note(Props.EName)] {
      Record->AwaitDurable(Ticket, kNoteWindow);
    });
    ++FNotesUnsynced;
  }
  if (Folder) Worker->SetDestFolder(Folder);
  if (FWatch.Paused()) Worker->SetPaused(true);
  return Worker;
}

void TLocalCopier::SyncNotes() {
  if (FNotesUnsynced == 0) return;
  FNotesUnsynced = 0;
  // Its error stays with the record: the run's end reports it.
  if (const std::shared_ptr<TUnconfirmedCopies>& Record = FHost->Unconfirmed())
    Record->MakeAllDurable();
}

void TLocalCopier::SubmitAhead(std::unique_ptr<TCopyThread> Worker, int64_t Bytes,
                               TCopyJob&& Job) {
  if (!FCopies)
    FCopies = std::make_unique<TRunCopies>(CopiesInFlight(FTask), BytesInFlight(FTask), nullptr,
                                           CopiesHeld(FTask));
  if (FWatch.Paused()) Worker->SetPaused(true);
  FCopies->Submit(std::move(Worker), Bytes, std::move(Job));
}

// Hands the copy record Props to the copies in flight.
void TLocalCopier::SubmitCopy(const TCopyProps& Props) {
  TCopyJob Job;
  Job.Props = Props;
  Job.Listing = FHost->DestListing();
  Job.Reports = std::make_shared<TWorkerReports>();
  Job.Folder = FHost->CurDirHandle();
  auto Worker = MakeWorker(Props, true, Job.Reports, Job.Folder);
  SubmitAhead(std::move(Worker), Props.SInfo.Size, std::move(Job));
}

// Starts the copy of the active record again as the worker awaited: the
// file on a new medium.
void TLocalCopier::RestartActiveCopy() {
  FWatch.Reports() = std::make_shared<TWorkerReports>();
  FHost->OpenDestFolder(RemovePathDelimiter(FActiveCopy->DDir), FActiveFolder);
  auto Worker = MakeWorker(*FActiveCopy, false, FWatch.Reports(), FActiveFolder);
  FWatch.RestartSpeed();
  Worker->Start();
  FWatch.Worker() = std::move(Worker);
}

// ---- Booking copies in walk order ----

// Cancels every copy in flight and waits for each (at most the task's
// time-out, then it is left to end by itself), so what they wrote is gone.
// With Void the copies were decided on after the run stopped or changed
// its medium, as far as the log and the counters know: one that got done
// before its cancel is removed again, so the destination is as the stop
// found it.
void TLocalCopier::DiscardQueued(bool Void) {
  if (!FCopies) return;
  FCopies->ForEach([](TRunCopies::TJob& Job) {
    Job.Worker->SetPaused(false);
    Job.Worker->CancelThread();
  });
  const int64_t Limit = FTask.CopyTimeout > 0 ? int64_t(FTask.CopyTimeout) * 1000 : -1;
  while (!FCopies->Empty()) {
    TRunCopies::TJob Job = FCopies->TakeOldest();
    const bool Ended = Job.Worker->WaitFor(Limit);
    // An entry made ahead has not touched its archive: it just goes.
    if (auto* Worker = dynamic_cast<TRunCopyThread*>(Job.Worker.get())) {
      if (Ended) {
        const TFileErrorCode Code = Worker->ErrorCode();
        if (Void && (Code == 0 || (Code & 0xF00) == errWarning))
          LongDeleteFileIfExists(Job.Ticket.Props.TName, true);
        if (auto Crypt = Worker->ReleaseEncryption()) FSpareCrypts.push_back(std::move(Crypt));
      } else {
        Worker->SetKeepPartial(false);
      }
    }
    TCopyThread::Dispose(std::move(Job.Worker));
  }
}

int TLocalCopier::MakeRoom(int64_t Bytes, TRunCounters& ACounters, bool AInteractive) {
  while (FCopies && !FCopies->Empty()) {
    // Where only copies at work fill the room, any of them that ends makes
    // room; the oldest is waited for (under the watchdog) only when none
    // ended for a tick of it.
    const bool Full = !FCopies->HasRoom(Bytes);
    // A walk that waits anyway syncs for a copy that waits for its note.
    if (Full && FNotesUnsynced > 0 && FHost->Unconfirmed() && FHost->Unconfirmed()->Awaited())
      SyncNotes();
    if (Full && FCopies->WaitForRoom(Bytes, kWatchdogTickMs)) continue;
    if (!Full && !FCopies->OldestDone()) break;
    if (BookOldest(ACounters, AInteractive) == kFinishStop) return kFinishStop;
    if (FWalkRewind != kNoRewind) break;
  }
  return kFinishGoOn;
}

int TLocalCopier::BookOldest(TRunCounters& ACounters, bool AInteractive) {
  if (!FCopies || FCopies->Empty()) return kFinishGoOn;
  TRunCopies::TJob Job = FCopies->TakeOldest();
  FWatch.Worker() = std::move(Job.Worker);
  *FActiveCopy = Job.Ticket.Props;
  FActiveListing = std::move(Job.Ticket.Listing);
  FActiveFolder = std::move(Job.Ticket.Folder);
  FWatch.Reports() = Job.Ticket.Reports;
  FWatch.RestartSpeed();
  // The progress that comes now is this copy's: the line names its file,
  // not the newest one the walk handed over.
  if (FWatch.Worker() && !FWatch.Worker()->WaitFor(0))
    FRunHost.Progress().UpdatePrompt(ssFile, std::string(), FActiveCopy->SName, FActiveCopy->SInfo.Size);
  const int Place = Job.Ticket.Place;
  const TRunCounters Before = ACounters;
  // A stop that arises now (the booking's own, or a cancel while it is
  // awaited) is where a walk of one copy at a time would have stopped.
  const bool WasGoing = !FReport.IsStopped() && FReport.Outcome().Going();
  bool Voided = false;
  const auto VoidWhatFollows = [&] {
    if (Place < 0 || Voided) return;
    DiscardQueued(true);
    FLog.DropAfter(Place, false);
    Voided = true;
  };
  if (Place >= 0) FLog.BeginFill(Place);
  int Result = kFinishGoOn;
  if (Job.Ticket.Zip) {
    // An entry made ahead goes into the archive now, as it would have when
    // the walk met it.
    const int Code = FHost->BookZipEntry(*Job.Ticket.Zip);
    if (Code == kFileVolumeFull) VoidWhatFollows();
    Result = FHost->FinishFileCopy(Code, *FActiveCopy, ACounters, AInteractive);
  }
  while (FWatch.Worker()) {
    TCopyProps Props;
    const int Code = CompleteOrCopyAgain(Props);
    if (Code == kFileNoSpace) continue;
    // A full volume ends the run or asks for a new medium: either way what
    // came after this file is void, and nothing may still write to the
    // medium while the user is asked to change it.
    if (Code == kFileVolumeFull) VoidWhatFollows();
    Result = FHost->FinishFileCopy(Code, Props, ACounters, AInteractive);
    if (Result != kFinishNewMedium) break;
    // The walk goes back to the file after this one.
    if (Voided) FWalkRewind = Props.WalkIndex + 1;
    // The new medium holds nothing yet: the copy starts as a new file.
    *FActiveCopy = Props;
    FActiveCopy->DExist = false;
    FActiveCopy->TName = FActiveCopy->EName;
    FActiveCopy->CRatio = -1;
    // Nothing of the old medium's listing holds for the new one.
    FHost->NewMedium(Props.DDir);
    FActiveListing.reset();
    RestartActiveCopy();
  }
  if (WasGoing && Result == kFinishStop) VoidWhatFollows();
  if (Place >= 0) FLog.EndFill(Place);
  // What the walk did next comes next, unless the booking made it void.
  if (!Voided) {
    for (TCopyJob::TAfter& After : Job.Ticket.After) {
      FLog.BeginFill(After.Place);
      After.Step(ACounters);
      FLog.EndFill(After.Place);
    }
  }
  FActiveListing.reset();
  FActiveFolder.reset();
  const TRunCounters Booked = ACounters - Before;
  if (Voided) {
    ACounters = Job.Ticket.AtPlace;
    ACounters += Booked;
    if (FWalkRewind != kNoRewind) {
      --ACounters.FilesSelected;
      ACounters.BytesSelected -= Job.Ticket.OpenerSize;
    }
  }
  if (FCopies) FCopies->ForEach([&Booked](TRunCopies::TJob& Later) { Later.Ticket.AtPlace += Booked; });
  FHost->ShowTaskProgress(ACounters.FilesSelected, ACounters.BytesSelected);
  return Result == kFinishStop ? kFinishStop : kFinishGoOn;
}

int TLocalCopier::CompletePending(TRunCounters& ACounters, bool AInteractive) {
  // A copy handed straight to CopyThread (a test's, or one restarted on a
  // new medium) comes first: it is older than anything in flight.
  while (FWatch.Worker()) {
    TCopyProps Props;
    const int Code = CompleteOrCopyAgain(Props);
    if (Code == kFileNoSpace) continue;
    if (FHost->FinishFileCopy(Code, Props, ACounters, AInteractive) == kFinishStop) return kFinishStop;
  }
  if (FCopies) FCopies->StartAll();
  while (FCopies && !FCopies->Empty()) {
    if (BookOldest(ACounters, AInteractive) == kFinishStop) return kFinishStop;
    if (FWalkRewind != kNoRewind) return kFinishGoOn;
  }
  FHost->ShowTaskProgress(ACounters.FilesSelected, ACounters.BytesSelected);
  return kFinishGoOn;
}

bool TLocalCopier::DeferAfterCopies(std::function<void(TRunCounters&)> Step,
                                    TRunCounters& ACounters) {
  if (!FCopies || FCopies->Empty()) return false;
  TCopyJob& Newest = FCopies->Newest().Ticket;
  // One copy at a time, the newest copy would be booked here.
  if (Newest.Place < 0) {
    Newest.Place = FLog.OpenPlace();
    Newest.AtPlace = ACounters;
    Newest.OpenerSize = 0;
  }
  Newest.After.push_back({FLog.OpenPlace(), std::move(Step)});
  return true;
}

void TLocalCopier::SettleStopped(TRunCounters& ACounters) {
  // Copies with a place were behind the walk: it would have booked them.
  while (FCopies && !FCopies->Empty() && FCopies->Oldest().Ticket.Place >= 0)
    BookOldest(ACounters, false);
  // The newest was the one under way when the walk stopped.
  DiscardQueued(false);
  FLog.ReleaseHeld();
}

int TLocalCopier::Offer(TCopyProps& Props, TRunCounters& ACounters, bool AInteractive) {
  FWatch.PollRequests();
  const TLocalCopyScene Scene = FHost->Scene();
  const TStoredForm Form = FHost->StoredFormOf(Props);
  const int64_t Size = Props.SInfo.Size;
  Props.EName = StoredFormName(Props.DName, Form);
  if (ExtractFileName(Props.EName).size() > kMaxFileNameBytes) {
    // The extension of the stored form made the name longer than any
    // folder can hold: no copy can ever be made under it.
    ++ACounters.FilesSelected;
    ACounters.BytesSelected += Size;
    ACounters.BytesFailed += Size;
    ++ACounters.Errors;
    FLog.WriteErrorToLog(kLineShort, "B",
                         SafeFormat(_("Could not copy file: \"%s\" - name too long for the "
                                      "destination (%s bytes, at most %s)"),
                                    {RelSource(Props),
                                     std::to_string(ExtractFileName(Props.EName).size()),
                                     std::to_string(kMaxFileNameBytes)}));
    FHost->ShowElapsedTime();
    return kFinishGoOn;
  }
  if (!FHost->ClaimStoredName(Props, ACounters)) {
    ++ACounters.FilesSelected;
    ACounters.BytesSelected += Size;
    return kFinishGoOn;
  }
  TFileInfo Dest;
  const bool Exists = LookAtStoredCopy(Props.EName, Dest);
  Props.LwTime = Exists ? Dest.FileTime : 0;

  // The decision.
  const bool ArchiveSet = (Props.SInfo.Attr & faArchive) != 0;
  bool Copy = false;
  bool AttrDiffers = false;
  TCopyReason Reason = crMissing;
  int64_t DestSize = 0;
  if (FTask.UseArch) {
    Reason = crArchiveBit;
    Copy = (FTask.OnlyArch || FTask.ClearDest) ? ArchiveSet : ArchiveSet || !Exists;
  } else if (!Exists) {
    Copy = true;
  } else {
    const uint32_t Compared = faReadOnly | faHidden | faSysFile;
    AttrDiffers = !FTask.CopyNoAttributes && ((Props.SInfo.Attr ^ Dest.Attr) & Compared) != 0;
    TCompareInput In;
    In.CompareMode = FTask.CompareMode;
    In.DeltaTime = FTask.DeltaTime;
    In.IgnoreDst = IgnoresDstDifference(FTask.DstIgnore, IsFatKind(Scene.SourceType),
                                        IsFatKind(Scene.TargetType), Scene.SourceType == Scene.TargetType);
    In.SourceTime = Props.SInfo.FileTime;
    In.DestTime = Props.LwTime;
    In.SourceSize = Size;
    In.DestSize = Dest.Size;
    In.CopySizeListed = !Form.Compress && !Form.AsZip && !Form.Encrypt;
    In.RunStart = Scene.RunStartUtc;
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
    if (!Copy && Form.AsZip && FTask.EncChg) {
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
  const std::shared_ptr<TUnconfirmedCopies>& Unconfirmed = FHost->Unconfirmed();
  if (!Copy && Exists && Unconfirmed && !Unconfirmed->Empty() &&
      Unconfirmed->Holds(Props.EName)) {
    Copy = true;
    Reason = crTimestamp;
    Props.Reproof = true;
  }
  bool TooLarge = false;
  if (Copy && !Form.Compress && (Scene.TargetType == fsFat || Scene.TargetType == fsNotAvail) &&
      Size >= kFatMaxFileSize) {
    Copy = false;
    TooLarge = true;
  }
  ++ACounters.FilesSelected;
  ACounters.BytesSelected += Size;

  if (!Copy) {
    if (AttrDiffers) {
      FLog.WriteToLog(kLineVerbose, "          " + FileAttrToText(Props.SInfo.Attr) + " " +
                                        TimeText(Props.SInfo.DateTime) + " -> " +
                                        FileAttrToText(Dest.Attr) + " " +
                                        LocalTimeText(Props.LwTime));
      FHost->SetAttr(Props.EName, Props.SInfo.Attr);
    }
    if (TooLarge) {
      FLog.WriteErrorToLog(
          "B", SafeFormat(_("File size exceeds maximum of 4GB for FAT32 destinations: \"%s\""),
                          {RelSource(Props)}) +
                   SizeInParentheses(Size));
      ACounters.BytesFailed += Size;
      ++ACounters.Errors;
    } else {
      if (Exists && FTask.KeepBak && FTask.BakSec.AgeInWeeks > 0 &&
          FTask.BakSec.DirMode != sdRootDate)
        FHost->PruneSecurityCopies(Props);
      std::string Cleared;
      if (Reason != crArchiveBit && FTask.ArchBit && ArchiveSet &&
          FHost->MarkFileBackedUp(Props, nullptr))
        Cleared = " (A)";
      if (FLog.Admits(kLineVerbose) || FLog.Admits(kLineLong))
        FHost->LogUpToDate(Props, Cleared, Reason,
                           "          " + FileAttrToText(Props.SInfo.Attr) + " " +
                               TimeText(Props.SInfo.DateTime) +
                               " <-> " + LocalTimeText(Props.LwTime));
    }
    FHost->ShowElapsedTime();
    FHost->ShowTaskProgress(ACounters.FilesSelected, ACounters.BytesSelected);
    return kFinishGoOn;
  }

  // One copy at a time, the copy of the previous file would be booked
  // here: its booking gets this place in the log. It waits only while the
  // copies in flight leave no room.
  if (FCopies && !FCopies->Empty()) {
    // (A copy whose folder ended has its place already.)
    TCopyJob& Newest = FCopies->Newest().Ticket;
    if (Newest.Place < 0) {
      Newest.Place = FLog.OpenPlace();
      Newest.AtPlace = ACounters;
      Newest.OpenerSize = Size;
    }
    if (MakeRoom(Size, ACounters, AInteractive) == kFinishStop) return kFinishStop;
    if (FWalkRewind != kNoRewind) return kFinishGoOn;
  }
  if (FReport.IsStopped() || !FReport.Outcome().Going()) return kFinishStop;

  Props.DExist = Exists;
  // The new version of an existing copy is put beside it under a hidden
  // unique name that no backed-up file has, so that the old copy goes (or
  // becomes a security copy) only once the new one is complete.
  Props.TName = Props.EName;
  if (Exists) Props.TName = UnusedTempName(Props.EName);

  if (FLog.CurrentLogMode() == 3) {
    TCopyLetters Letters;
    Letters.Summary = FTask.CopySummary;
    Letters.AltStreams = FTask.CopyAltStreams;
    Letters.Permissions = FTask.CopyPermissions;
    FHost->LogCopyStart(Props, Form, Letters, Props.TName, Reason,
                        Reason == crSize ? "(" + SizeToText(false, DestSize) + ")"
                                         : LocalTimeText(Props.LwTime));
  }
  FRunHost.Progress().UpdatePrompt(ssFile, std::string(), Props.SName, Size);
  // A simulation books the file as its copy would be booked, names the
  // security copy the old version would become, and writes nothing.
  if (!Scene.DoBackup) {
    if (Exists && FTask.KeepBak && !Props.Reproof) FHost->KeepSecurityCopy(Props, ACounters, nullptr);
    return FHost->FinishFileCopy(kFileCopied, Props, ACounters, AInteractive);
  }

  // The destination folder.
  const std::string DDir = RemovePathDelimiter(Props.DDir);
  if (DDir != RemovePathDelimiter(FHost->CurDir())) {
    if (!FHost->CreateDirWithRetry(DDir)) {
      ++ACounters.Errors;
      return kFinishStop;
    }
    SetFolderTimes(Props, CommonPathPrefix(DDir, FHost->CurDir()));
    LimitCopyFolders(Props, CommonPathPrefix(DDir, FHost->CurDir()));
    FHost->MoveToDestFolder(DDir);
  }
  // The copies write into the folder held open from here on.
  if (!FHost->CurDirHandle() || FCurDirOpened != DDir) {
    FCurDirOpened = DDir;
    if (const uint32_t Err = FHost->HoldDestFolder(DDir)) {
      FLog.WriteErrorToLog(kLineShort, "B",
                           SafeFormat(_("Could not create directory: \"%s\""), {DDir}), Err);
      ++ACounters.Errors;
      ACounters.BytesFailed += Size;
      FHost->ShowElapsedTime();
      return kFinishGoOn;
    }
  }

  if (Size > 0 && !RoomLeftFor(Size, DDir)) {
    // Near a full destination the room is read when no copy in flight
    // holds any of it: the copies before this one are booked first.
    if (FCopies) FCopies->StartAll();
    while (FCopies && !FCopies->Empty()) {
      if (BookOldest(ACounters, AInteractive) == kFinishStop) return kFinishStop;
      if (FWalkRewind != kNoRewind) return kFinishGoOn;
    }
    if (FReport.IsStopped() || !FReport.Outcome().Going()) return kFinishStop;
    FSpaceDir.clear();
    RoomLeftFor(Size, DDir);
  }
  if (!Form.Compress && Size > 0 && !EnoughSpaceFor(Size)) {
    // A disk unmounted under the run leaves the room of what it was: the
    // destination is gone, not full.
    if (FHost->StopsForUnwritableDestination(DDir)) return kFinishStop;
    FLog.WriteErrorToLog("B", SafeFormat(_("Not enough free space on \"%s\" to copy file \"%s\""),
                                         {ExtractFileDrive(DDir), Props.EName}) +
                                  SizeInParentheses(Size));
    ++ACounters.Errors;
    ACounters.BytesFailed += Size;
    FHost->ShowElapsedTime();
    return kFinishGoOn;
  }

  Props.CRatio = -1;
  Props.SeenEntry = TArchiveEntry();
  if (FTask.ArchBit && Scene.KeepsArchiveState) TArchiveState::ReadEntry(Props.RName, Props.SeenEntry);
  SubmitCopy(Props);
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
uint32_t TLocalCopier::OutputMissing(const TCopyProps& Props) const {
  TFsStat St;
  const uint32_t Err =
      FActiveFolder ? FsStatAt(FActiveFolder->Get(), ExtractFileName(Props.TName), false, St)
                    : FsStat(Props.TName, false, St);
  return Err == ERROR_FILE_NOT_FOUND || Err == ERROR_PATH_NOT_FOUND ? ERROR_FILE_NOT_FOUND : 0;
}

// The older copy stays as it is, and the file is an error of its own: the
// new copy could not take its place (Err says why). A new copy still there
// goes, unless the task keeps what failed copies wrote; one that is gone is
// not waited for.
int TLocalCopier::KeepOlderCopy(TCopyProps& Props, const std::string& Rel, uint32_t Err) {
  const TLocalCopyScene Scene = FHost->Scene();
  if (Err != ERROR_FILE_NOT_FOUND && Scene.DelTemp && Scene.DoBackup) {
    if (FActiveFolder)
      FsUnlinkAt(FActiveFolder->Get(), ExtractFileName(Props.TName));
    else
      FsUnlink(Props.TName);
  }
  Props.ErrMsg = SystemErrorText(Err);
  Props.DestError = Err;
  FLog.WriteErrorToLog(kLineVerbose, "B", CopyErrorTextFor(Rel, Props.EName, kRenameFailed),
                       Props.ErrMsg, std::string());
  return static_cast<int>(kRenameFailed);
}

int TLocalCopier::CompleteFileCopy(TCopyProps& Props) {
  Props = *FActiveCopy;
  if (!FWatch.Worker()) return kFileNotCopied;
  std::string ErrText;
  int Ratio = -1;
  TFileErrorCode Error = WaitForWorker(ErrText, Ratio);
  // The finished copy stays a living run's file until it is in place.
  const struct TLockRelease {
    TFsFd& Lock;
    ~TLockRelease() { Lock.Close(); }
  } OutputLock{FActiveOutputLock};
  Props.CRatio = Ratio;
  Props.ErrMsg = ErrText;
  Props.DestError = FActiveCopy->DestError;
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
    FLog.WriteErrorToLog(kLineVerbose, "B", CopyErrorTextFor(Rel, Props.TName, Error), ErrText,
                         std::string());
    return Outcome;
  }
  if (Error != 0)
    FLog.WriteErrorToLog(kLineVerbose, "B", CopyErrorTextFor(Rel, Props.TName, Error), ErrText,
                         std::string());
  // A file that changed at every read: the worker left its older copy as
  // it was, or its first copy dated so that the next run copies it again.
  if (ErrorKind(Error) == ekChanged) return Outcome;

  // Putting the new copy in place of the old one names files of the folder
  // by path (security copies, a replacement name): the path must still lead
  // to the folder the copy went into, not through a link put there
  // meanwhile to a folder elsewhere.
  if (FActiveFolder && Props.DExist && !FHost->DestFolderUnchanged(DDir, *FActiveFolder)) {
    FsUnlinkAt(FActiveFolder->Get(), ExtractFileName(Props.TName));
    Props.ErrMsg = _("The destination folder was replaced while the file was copied");
    FLog.WriteErrorToLog(kLineVerbose, "B", CopyErrorTextFor(Rel, Props.EName, kRenameFailed),
                         Props.ErrMsg, std::string());
    return static_cast<int>(kRenameFailed);
  }
  bool InPlace = !Props.DExist;
  if (Props.DExist) {
    FLog.WriteToLog(kLineVerbose,
                    "      " + SafeFormat(_("Temporary file was copied successfully: \"%s\""),
                                          {Props.TName}));
    // A new copy that is gone (a temporary-file cleaner took it) replaces
    // nothing: the older copy stays as it is, and nothing moves for it.
    if (const uint32_t Gone = OutputMissing(Props))
      return KeepOlderCopy(Props, Rel, Gone);
    std::string Target = Props.EName;
    bool Renamed = false;
    bool Linked = false;
    uint32_t RenameErr = 0;
    if (FTask.KeepBak && !Props.Reproof &&
        (!FHost->KeepSecurityCopy(Props, FCounters, &Linked) || !Linked)) {
      // The old version moved to its copy's name, or stays where it is.
    } else if ((RenameErr = FActiveFolder ? FsRenameAt(FActiveFolder->Get(),
                                                       ExtractFileName(Props.TName),
                                                       ExtractFileName(Props.EName), true)
                                          : FsRename(Props.TName, Props.EName)) == 0) {
      // One step: there is no moment without a copy at the destination.
      Renamed = true;
      FLog.WriteToLog(kLineVerbose, "      " + SafeFormat(_("%s was renamed: \"%s\" to \"%s\""),
                                                          {_("File"), ExtractFileName(Props.TName),
                                                           ExtractFileName(Props.EName)}));
    } else if (!TargetRefusedRename(RenameErr) || OutputMissing(Props)) {
      // Only what stands at the older copy's name (a folder, an immutable
      // file) gives that copy up for the new one: a temporary gone since,
      // or a medium that fails, keeps it.
      return KeepOlderCopy(Props, Rel, RenameErr);
    } else if (!FHost->FileDelete(DDir, Props.EName, nullptr)) {
      Outcome = static_cast<int>(kDeleteFailed);
    }
    if (!Renamed) {
      // In the folder the copy went into, whatever its path leads to by now.
      const TDirHandle* In = FActiveFolder.get();
      const auto Here = [In](const std::string& Path) {
        return In ? DirEntryPath(*In, ExtractFileName(Path)) : Path;
      };
      if (LongFileExists(Here(Props.TName), false) && LongFileExists(Here(Props.EName), false)) {
        Target = ReplacementName(Props.DName, Props.EName);
        FLog.WriteErrorToLog(kLineVerbose, "B",
                             std::string(_("Copying to replacement file")) + ": " + Target);
        if (!FHost->FileDelete(DDir, Target, In)) return static_cast<int>(kRenameFailed);
      }
      std::string RenameError;
      if (FHost->RenameWithRetry(DDir, Props.TName, Target, RenameError, In, In) > 0) {
        Props.ErrMsg = RenameError;
        return static_cast<int>(kRenameFailed);
      }
      InPlace = Target == Props.EName;
    } else {
      InPlace = true;
    }
  }
  if (InPlace) {
    // An earlier run's note of this copy goes once this run is confirmed;
    // a copy that ends elsewhere leaves the older one, and its note.
    if (const std::shared_ptr<TUnconfirmedCopies>& Record = FHost->Unconfirmed())
      Record->Placed(Props.EName);
    // The other forms of the file go only now that the new one is there.
    for (const std::string& Other : OtherStoredForms(Props.DName, Props.EName)) {
      if (!StoredEntryExists(Other)) continue;
      if (FActiveFolder)
        FsUnlinkAt(FActiveFolder->Get(), ExtractFileName(Other));
      else
        LongDeleteFileIfExists(Other, true);
      if (TFolderSnapshot* Listing = ListingOf(Other)) Listing->Forget(Other);
    }
  }
  if (Error == 0 && FLog.CurrentLogMode() == 3) {
    std::vector<std::string> Done;
    if (FTask.CopyAltStreams) Done.push_back(_("Copy extended attributes"));
    if (FTask.CopyPermissions && KeepsPermissions(FHost->Scene().SourceType))
      Done.push_back(_("Copy file permissions"));
    if (!Done.empty()) {
      std::string Line = "      " + std::string(_("Options:  ")) + Done[0];
      for (size_t I = 1; I < Done.size(); ++I) Line += ", " + Done[I];
      FLog.WriteToLog(kLineVerbose, Line);
    }
  }
  return Outcome;
}

bool TLocalCopier::CopyAgainIfRoom(const TCopyProps& Props) {
  // A file system holds room back for what is still in memory (ext4's
  // delayed allocation); it gives it back once that is written.
  const std::string DDir = RemovePathDelimiter(Props.DDir);
  if (!Props.CopiedAgain && FCopies) {
    // The copies in flight hold room until they end: a copy that fails
    // gives its room back, and one that ends whole keeps it. The room is
    // read when none holds any, so a full disk keeps every finished copy
    // and this one is judged by what is really left.
    const int64_t Limit = FTask.CopyTimeout > 0 ? int64_t(FTask.CopyTimeout) * 1000 : -1;
    SyncNotes();
    FCopies->StartAll();
    FCopies->ForEach([Limit](TRunCopies::TJob& Job) { Job.Worker->WaitFor(Limit); });
  }
  if (!Props.CopiedAgain) FsSyncFileSystem(DDir);
  const int64_t Free = GetDiskFreeBytes(DDir);
  FSpaceDir.clear();
  if (!Props.CopiedAgain && Free >= std::max<int64_t>(FTask.TaskBufferSize, Props.SInfo.Size)) {
    *FActiveCopy = Props;
    FActiveCopy->CopiedAgain = true;
    RestartActiveCopy();
    return true;
  }
  FLog.WriteToLog(kLineVerbose, "   => " + SafeFormat(_("%s remaining on drive %s"),
                                                      {SizeToText(false, Free),
                                                       ExtractFileDrive(DDir)}));
  return false;
}

int TLocalCopier::CompleteOrCopyAgain(TCopyProps& Props) {
  const int Code = CompleteFileCopy(Props);
  if (Code != kFileNoSpace) return Code;
  return CopyAgainIfRoom(Props) ? kFileNoSpace : kFileVolumeFull;
}

// ---- Waiting, cancelling, discarding ----

TFileErrorCode TLocalCopier::WaitForWorker(std::string& ErrText, int& Ratio) {
  ErrText.clear();
  Ratio = -1;
  if (!FWatch.Worker()) return 0;
  if (!FWatch.Worker()->Done()) SyncNotes();
  if (FWatch.Await(TWorkerWatch::toAbandon) == TWorkerWatch::weTimedOut) return kLocalTimeout;
  const TFileErrorCode Code = FWatch.Worker()->ErrorCode();
  Ratio = FWatch.Worker()->Ratio();
  if (Code != 0) ErrText = FWatch.Worker()->SysErrorMsg();
  FActiveCopy->DestError =
      IsDestinationKind(ErrorKind(Code)) ? FWatch.Worker()->SysErrorNumber() : 0;
  FActiveOutputLock = FWatch.Worker()->TakeOutputLock();
  if (auto* Worker = dynamic_cast<TRunCopyThread*>(FWatch.Worker().get()))
    if (auto Crypt = Worker->ReleaseEncryption()) FSpareCrypts.push_back(std::move(Crypt));
  TCopyThread::Dispose(std::move(FWatch.Worker()));
  return Code;
}

void TLocalCopier::CancelWorkers() {
  if (!FCopies) return;
  FCopies->ForEach([](TRunCopies::TJob& Job) {
    Job.Worker->SetPaused(false);
    if (!Job.Worker->Done()) Job.Worker->CancelThread();
  });
}

void TLocalCopier::PauseWorkers(bool Pause) {
  if (!FCopies) return;
  FCopies->ForEach([Pause](TRunCopies::TJob& Job) {
    if (!Job.Worker->Done()) Job.Worker->SetPaused(Pause);
  });
}

void TLocalCopier::ReleaseFolders() {
  FActiveListing.reset();
  FActiveFolder.reset();
}

void TLocalCopier::Discard() {
  // The local copies in flight first: whatever they hold back in the log
  // is written now.
  if (FCopies && !FCopies->Empty()) SettleStopped(FCounters);
  FLog.ReleaseHeld();
  FWatch.Discard();
}

size_t TLocalCopier::TakeRewind() {
  const size_t Rewind = FWalkRewind;
  FWalkRewind = kNoRewind;
  return Rewind;
}
