// A file of the walk added to the open zip archive, and the files of an
// archive that becomes the backup once it is in place.
//
// The zip writer waits for its workers on the run's thread and asks its
// time-out query every 100 ms meanwhile: that query is where the run takes
// the workers' progress reports, applies pause and cancel, and keeps the
// watchdog. A stored file counts as copied at once, but it is backed up only
// when its archive is finished and in place: until then its archive mark
// stays and its source is kept.
#include <exception>
#include <functional>
#include <set>

#include "core/PathUtils.h"
#include "core/Translate.h"
#include "core/XlFileUtils.h"
#include "tasks/backup/run/BackupRun.h"
#include "tasks/backup/run/copy/CopyQueue.h"
#include "tasks/backup/run/copy/CopyWorker.h"

namespace {

constexpr TFileErrorCode kLocalTimeout = errError | ekTimeout;  // 273

// The find data the writer stores with an entry, from what the walk read.
TWin32FindData FindDataOf(const TCopyProps& Props) {
  TWin32FindData Data;
  Data.FileAttributes = Props.SInfo.Attr;
  Data.FileSize = Props.SInfo.Size;
  Data.FileName = ExtractFileName(Props.SName);
  Data.LastWriteTime = Props.SInfo.FileTime;
  if (Props.Timestamps.Valid) {
    Data.CreationTime = Props.Timestamps.CreationTime;
    Data.LastAccessTime = Props.Timestamps.LastAccessTime;
    if (Props.Timestamps.LastWriteTime != 0) Data.LastWriteTime = Props.Timestamps.LastWriteTime;
  }
  return Data;
}

}  // namespace

// What comes before a file goes into the run's archive: the display, the
// verbose line, the state of the source as it went in (the archive mark
// and the deletion of the source, both due only when the archive is in
// place, refer to this version and no later one).
void TArchiveKeeper::BeginAdd(TCopyProps& Props) {
  FProgress.UpdatePrompt(ssFile, std::string(), Props.SName, Props.SInfo.Size);
  FLog.WriteToLog(kLineVerbose, "      " + std::string(_("Add to zip archive: ")) + Props.DName);
  Props.SeenEntry = TArchiveEntry();
  if ((FTask.ArchBit && FHost->TracksArchiveMarks()) || FTask.DeleteSource)
    TArchiveState::ReadEntry(Props.RName, Props.SeenEntry);
}

// The outcome of adding the file of Props to the run's archive through
// Add, which raises the writer's errors.
int TArchiveKeeper::AddOutcome(TCopyProps& Props, const std::function<void(int&)>& Add) {
  const std::string Rel = MakeRelativePath(Props.SRoot, Props.SName);
  TFileErrorCode Code = 0;
  std::string What;
  try {
    int Ratio = -1;
    Add(Ratio);
    Props.CRatio = Ratio;
  } catch (const EZipError& E) {
    Code = E.ZipError;
    What = E.what();
    Props.ErrMsg = E.SysErrorMsg;
  } catch (const std::exception& E) {
    Code = errError | ekWrite;
    What = E.what();
  }
  // Checked before the last reports come in: a late report of the worker
  // given up on would reset the watchdog.
  if (Code != 0 && FWatch.TimedOut()) Code = kLocalTimeout;
  if (FReports) FWatch.TakeReports(*FReports);
  FProgress.SetStepProgress(100);
  if (Code == 0) {
    ++FShared.FolderFilesAdded;
    return kFileCopied;
  }
  if (Props.ErrMsg.empty()) Props.ErrMsg = What;
  FLog.WriteErrorToLog(kLineVerbose, "B", CopyErrorTextFor(Rel, std::string(), Code), What,
                       Props.ErrMsg == What ? std::string() : Props.ErrMsg);
  if (ErrorKind(Code) == ekDiskSpace) return kFileVolumeFull;
  return static_cast<int>(Code);
}

// Adds the file of Props to the run's archive: its outcome code.
int TArchiveKeeper::Store(TCopyProps& Props) {
  BeginAdd(Props);
  if (!FReports) FReports = std::make_shared<TWorkerReports>();
  FWatch.ResetWatchdog();
  FWatch.RestartSpeed();
  return AddOutcome(Props, [this, &Props](int& Ratio) {
    FShared.Writer->AddFileFrom(Props.RName, Props.SName, FindDataOf(Props), Ratio,
                                FHost->CompressesFile(Props.SName));
  });
}

namespace {

// Files up to this size are read and deflated by workers of their own
// ahead of the archive, side by side, and appended in walk order; a larger
// one is deflated on every core as it goes in. A speed limit holds for the
// run: then every file goes in as it comes.
constexpr int64_t kZipAheadSize = int64_t(8) << 20;

bool MadeAhead(const TBackupTaskData& Task, const TCopyProps& Props) {
  return Task.MaxRate <= 0 && Props.SInfo.Size <= kZipAheadSize;
}

// The folders below its source root that held a deleted source: each
// with its parents up to the root.
void NoteEmptiedFolders(const TCopyProps& Props, std::set<std::string, std::greater<>>& Folders) {
  const std::string Root = RemovePathDelimiter(Props.SRoot);
  std::string Dir = RemovePathDelimiter(ExtractFileDir(Props.SName));
  while (Dir.size() > Root.size() && IsInsideDir(Root, Dir) && Folders.insert(Dir).second)
    Dir = RemovePathDelimiter(ParentDirectory(Dir));
}

// The folders that held deleted sources, deepest first; a link is never
// removed in place of its folder.
void RemoveEmptiedSourceFolders(TTaskLog& Log,
                                const std::set<std::string, std::greater<>>& Folders) {
  // Reverse order puts every folder before its parent.
  for (const std::string& Dir : Folders) {
    if (LongIsReparsePoint(Dir) || !LongDirectoryExists(Dir, false)) continue;
    const uint32_t Err = LongRemoveDirectory(Dir);
    if (Err == 0) {
      Log.WriteToLog(kLineVerbose,
                     "      " + SafeFormat(_("Empty directory was deleted: \"%s\""), {Dir}));
      continue;
    }
    const int32_t Attr = LongFileGetAttr(Dir, false);
    Log.WriteErrorToLog(kLineLong, "B",
                        SafeFormat(_("Error deleting directory: \"%s\""), {Dir}) + " (" +
                            FileAttrToText(Attr < 0 ? 0 : static_cast<uint32_t>(Attr)) + ")",
                        Err);
  }
}

// What a file waiting for its archive keeps: its paths (the path read only
// where it is not the walked one), attributes and the source as read.
std::string PendingRecord(const TCopyProps& Props) {
  std::string Record;
  AppendText(Record, Props.SName);
  AppendText(Record, Props.RName == Props.SName ? std::string_view() : Props.RName);
  AppendText(Record, Props.SRoot);
  AppendVarint(Record, Props.SInfo.Attr);
  AppendSignedVarint(Record, Props.SeenEntry.Size);
  AppendSignedVarint(Record, Props.SeenEntry.MtimeSec);
  AppendVarint(Record, Props.SeenEntry.MtimeNsec);
  AppendVarint(Record, Props.SeenEntry.Inode);
  return Record;
}

void ReadPendingRecord(std::string_view Record, TCopyProps& Props) {
  const char* P = Record.data();
  const char* End = P + Record.size();
  Props.SName = ReadText(P, End);
  Props.RName = ReadText(P, End);
  if (Props.RName.empty()) Props.RName = Props.SName;
  Props.SRoot = ReadText(P, End);
  Props.SInfo.Attr = static_cast<uint32_t>(ReadVarint(P, End));
  Props.SeenEntry.Size = ReadSignedVarint(P, End);
  Props.SeenEntry.MtimeSec = ReadSignedVarint(P, End);
  Props.SeenEntry.MtimeNsec = static_cast<uint32_t>(ReadVarint(P, End));
  Props.SeenEntry.Inode = ReadVarint(P, End);
}

}  // namespace

void TArchiveKeeper::AttachHandlers(TZipWrite& Zip, bool VerifyProgress) {
  if (!FReports) FReports = std::make_shared<TWorkerReports>();
  std::shared_ptr<TWorkerReports> Box = FReports;
  Zip.SetOnProgress(TWorkerReports::Handler(Box));
  // Verification reports on the run's own thread.
  TWorkerWatch& Watch = FWatch;
  if (VerifyProgress)
    Zip.SetOnVerifyProgress([&Watch](TFileAction Action, int64_t Value, bool SpeedLimit) {
      Watch.Progress(Action, SpeedLimit, Value);
    });
  Zip.SetOnTimeout([&Watch, Box, NextTick = uint64_t(0)]() mutable {
    return Watch.PolledTick(*Box, NextTick);
  });
}

int TArchiveKeeper::OfferFile(TCopyProps& Props, TRunCounters& ACounters, bool AInteractive) {
  FWatch.PollRequests();
  ++ACounters.FilesSelected;
  ACounters.BytesSelected += Props.SInfo.Size;
  Props.DExist = false;
  Props.TName.clear();
  Props.EName = Props.DName;
  Props.CRatio = -1;
  Props.ErrMsg.clear();
  if (FShared.Simulated) {
    // A simulation books the file as its entry would be booked, and reads
    // and writes nothing.
    int Outcome = kFileNotCopied;
    if (!FReport.IsStopped() && FReport.Outcome().Going()) {
      BeginAdd(Props);
      ++FShared.FolderFilesAdded;
      Outcome = kFileCopied;
    }
    const int Result = FHost->FinishFileCopy(Outcome, Props, ACounters, AInteractive);
    FHost->ShowTaskProgress(ACounters.FilesSelected, ACounters.BytesSelected);
    return Result == kFinishGoOn ? kFinishGoOn : kFinishStop;
  }
  const std::unique_ptr<TZipWrite>& Writer = FShared.Writer;
  const bool Going = Writer && !FReport.IsStopped() && FReport.Outcome().Going();
  if (Going && MadeAhead(FTask, Props)) {
    TCopyJob Job;
    Job.Reports = std::make_shared<TWorkerReports>();
    std::unique_ptr<TCopyThread> Worker;
    Job.Zip = Writer->PrepareFile(Props.RName, Props.SName, FindDataOf(Props),
                                  FHost->CompressesFile(Props.SName),
                                  TWorkerReports::Handler(Job.Reports), Worker);
    // An entry that cannot be planned fails as it would going in at once.
    if (Worker) {
      if (FHost->MakeRoomForCopy(Props.SInfo.Size, ACounters, AInteractive) == kFinishStop)
        return kFinishStop;
      if (FReport.IsStopped() || !FReport.Outcome().Going()) return kFinishStop;
      BeginAdd(Props);
      // The file is booked as soon as it went in: right here in the log.
      Job.Props = Props;
      Job.Place = FLog.OpenPlace();
      Job.AtPlace = ACounters;
      FHost->SubmitAhead(std::move(Worker), Props.SInfo.Size, std::move(Job));
      return kFinishGoOn;
    }
  }
  // The entries made ahead go in first.
  if (FHost->CompletePendingCopy(ACounters, AInteractive) == kFinishStop) return kFinishStop;
  int Outcome = kFileNotCopied;
  if (Writer && !FReport.IsStopped() && FReport.Outcome().Going()) Outcome = Store(Props);
  const int Result = FHost->FinishFileCopy(Outcome, Props, ACounters, AInteractive);
  FHost->ShowTaskProgress(ACounters.FilesSelected, ACounters.BytesSelected);
  return Result == kFinishGoOn ? kFinishGoOn : kFinishStop;
}

int TArchiveKeeper::BookEntry(TZipWrite::TPrepared& Entry) {
  // The archive went (a per-folder archive given up on): nothing goes in.
  if (!FShared.Writer) {
    TCopyThread::Dispose(std::move(FWatch.Worker()));
    return kFileNotCopied;
  }
  const int Outcome = AddOutcome(FHost->ActiveCopy(), [this, &Entry](int& Ratio) {
    // A worker given up on is gone: its entry fails as a time-out.
    const bool Done = FWatch.Await(TWorkerWatch::toAbandon) == TWorkerWatch::weDone;
    FShared.Writer->AddPrepared(Entry, Done ? FWatch.Worker().get() : nullptr, Ratio);
  });
  if (FWatch.Worker()) TCopyThread::Dispose(std::move(FWatch.Worker()));
  return Outcome;
}

void TArchiveKeeper::KeepPending(const TCopyProps& Props) { FPending.Append(PendingRecord(Props)); }

void TArchiveKeeper::Settle(bool InPlace, TRunCounters& ACounters) {
  // The files of a folder's archive that did not come to be were not
  // copied: no line says so, and they do not count.
  int Filling = -1;
  FShared.FolderLines.ForEach([&](int Place, std::string_view Line, int64_t Size) {
    if (Place != Filling) {
      if (Filling >= 0) FLog.EndFill(Filling);
      Filling = Place;
      FLog.BeginFill(Place);
    }
    if (InPlace) FLog.WriteToLog(kLineLong, std::string(Line));
    if (!InPlace) {
      --ACounters.FilesCopied;
      ACounters.BytesCopied -= Size;
    }
  });
  if (Filling >= 0) FLog.EndFill(Filling);
  FShared.FolderLines.Clear();
  if (!InPlace) {
    ACounters.FilesCopied -= FShared.UnlistedFiles;
    ACounters.BytesCopied -= FShared.UnlistedBytes;
  }
  FShared.UnlistedFiles = 0;
  FShared.UnlistedBytes = 0;
  if (!InPlace) {
    FPending.Clear();
    return;
  }
  // The walk left the source folders of the run's archive that still held
  // files; those the deletions emptied go at the end. Folders of
  // per-folder archives are settled before the walk leaves them.
  const bool RemoveFolders =
      (FTask.DestMode == 4 || FTask.DestMode == 5) && (FTask.DelSourceDelDir & 1) != 0;
  std::set<std::string, std::greater<>> Emptied;
  TCopyProps Props;
  FPending.ForEach([&](std::string_view Record) {
    ReadPendingRecord(Record, Props);
    if (FTask.ArchBit && (Props.SInfo.Attr & faArchive))
      FHost->MarkFileBackedUp(Props, &Props.SeenEntry);
    if (!FTask.DeleteSource) return;
    // A source written to after it went into the archive holds data the
    // archive lacks: it stays.
    TArchiveEntry Now;
    if (TArchiveState::ReadEntry(Props.RName, Now) != 0 || !(Now == Props.SeenEntry)) {
      FLog.WriteErrorToLog(kLineWarning, "B",
                           SafeFormat(_("Source file changed during backup, not deleted: \"%s\""),
                                      {Props.SName}));
      ++ACounters.Warnings;
      return;
    }
    if (FHost->RecycleSource(Props, ACounters, FPrepared.Interaction.Interactive) &&
        RemoveFolders)
      NoteEmptiedFolders(Props, Emptied);
  });
  FPending.Clear();
  RemoveEmptiedSourceFolders(FLog, Emptied);
}
