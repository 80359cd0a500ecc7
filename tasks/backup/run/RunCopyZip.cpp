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
#include "tasks/backup/run/RunCopyQueue.h"
#include "tasks/backup/run/RunCopyWorker.h"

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

// What comes before a file goes into the run's archive: the display, the
// verbose line, the state of the source as it went in (the archive mark
// and the deletion of the source, both due only when the archive is in
// place, refer to this version and no later one).
void BeginZipAdd(TBackupRun& Run, TCopyProps& Props) {
  Run.Host.Progress().UpdatePrompt(ssFile, std::string(), Props.SName, Props.SInfo.Size);
  Run.Log.WriteToLog(kLineVerbose, "      " + std::string(_("Add to zip archive: ")) + Props.DName);
  Props.SeenEntry = TArchiveEntry();
  if ((Run.Task.ArchBit && Run.ArchiveState) || Run.Task.DeleteSource)
    TArchiveState::ReadEntry(Props.RName, Props.SeenEntry);
}

// The outcome of adding the file of Props to the run's archive through
// Add, which raises the writer's errors.
int ZipAddOutcome(TBackupRun& Run, TCopyProps& Props, const std::function<void(int&)>& Add) {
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
  if (Code != 0 && Run.Watch.TimedOut()) Code = kLocalTimeout;
  if (Run.ZipReports) Run.Watch.TakeReports(*Run.ZipReports);
  Run.Host.Progress().SetStepProgress(100);
  if (Code == 0) {
    ++Run.ZipFilesAdded;
    return kFileCopied;
  }
  if (Props.ErrMsg.empty()) Props.ErrMsg = What;
  Run.Log.WriteErrorToLog(kLineVerbose, "B", CopyErrorTextFor(Rel, std::string(), Code), What,
                          Props.ErrMsg == What ? std::string() : Props.ErrMsg);
  if (ErrorKind(Code) == ekDiskSpace) return kFileVolumeFull;
  return static_cast<int>(Code);
}

// Adds the file of Props to the run's archive: its outcome code.
int StoreInZip(TBackupRun& Run, TCopyProps& Props) {
  BeginZipAdd(Run, Props);
  if (!Run.ZipReports) Run.ZipReports = std::make_shared<TWorkerReports>();
  Run.Watch.ResetWatchdog();
  Run.Watch.RestartSpeed();
  return ZipAddOutcome(Run, Props, [&Run, &Props](int& Ratio) {
    Run.ZipArchive->AddFileFrom(Props.RName, Props.SName, FindDataOf(Props), Ratio,
                                Run.CompressesFile(Props.SName));
  });
}

// Files up to this size are read and deflated by workers of their own
// ahead of the archive, side by side, and appended in walk order; a larger
// one is deflated on every core as it goes in. A speed limit holds for the
// run: then every file goes in as it comes.
constexpr int64_t kZipAheadSize = int64_t(8) << 20;

bool MadeAhead(const TBackupRun& Run, const TCopyProps& Props) {
  return Run.Task.MaxRate <= 0 && Props.SInfo.Size <= kZipAheadSize;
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
void RemoveEmptiedSourceFolders(TBackupRun& Run,
                                const std::set<std::string, std::greater<>>& Folders) {
  // Reverse order puts every folder before its parent.
  for (const std::string& Dir : Folders) {
    if (LongIsReparsePoint(Dir) || !LongDirectoryExists(Dir, false)) continue;
    const uint32_t Err = LongRemoveDirectory(Dir);
    if (Err == 0) {
      Run.Log.WriteToLog(kLineVerbose,
                         "      " + SafeFormat(_("Empty directory was deleted: \"%s\""), {Dir}));
      continue;
    }
    const int32_t Attr = LongFileGetAttr(Dir, false);
    Run.Log.WriteErrorToLog(kLineLong, "B",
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

void TBackupRun::AttachZipHandlers(TZipWrite& Zip, bool VerifyProgress) {
  if (!ZipReports) ZipReports = std::make_shared<TWorkerReports>();
  std::shared_ptr<TWorkerReports> Box = ZipReports;
  Zip.SetOnProgress(TWorkerReports::Handler(Box));
  // Verification reports on the run's own thread.
  if (VerifyProgress)
    Zip.SetOnVerifyProgress([this](TFileAction Action, int64_t Value, bool SpeedLimit) {
      Watch.Progress(Action, SpeedLimit, Value);
    });
  Zip.SetOnTimeout([this, Box, NextTick = uint64_t(0)]() mutable {
    return Watch.PolledTick(*Box, NextTick);
  });
}

int TBackupRun::AddFileToZip(TCopyProps& Props, TRunCounters& ACounters, bool AInteractive) {
  Watch.PollRequests();
  ++ACounters.FilesSelected;
  ACounters.BytesSelected += Props.SInfo.Size;
  Props.DExist = false;
  Props.TName.clear();
  Props.EName = Props.DName;
  Props.CRatio = -1;
  Props.ErrMsg.clear();
  if (ZipSimulated) {
    // A simulation books the file as its entry would be booked, and reads
    // and writes nothing.
    int Outcome = kFileNotCopied;
    if (!Report.IsStopped() && BuStatus == bsOK) {
      BeginZipAdd(*this, Props);
      ++ZipFilesAdded;
      Outcome = kFileCopied;
    }
    const int Result = FinishFileCopy(Outcome, Props, ACounters, AInteractive);
    ShowTaskProgress(ACounters.FilesSelected, ACounters.BytesSelected);
    return Result == kFinishGoOn ? kFinishGoOn : kFinishStop;
  }
  const bool Going = ZipArchive && !Report.IsStopped() && BuStatus == bsOK;
  if (Going && MadeAhead(*this, Props)) {
    TCopyJob Job;
    Job.Reports = std::make_shared<TWorkerReports>();
    std::unique_ptr<TCopyThread> Worker;
    Job.Zip = ZipArchive->PrepareFile(Props.RName, Props.SName, FindDataOf(Props),
                                      CompressesFile(Props.SName),
                                      TWorkerReports::Handler(Job.Reports), Worker);
    // An entry that cannot be planned fails as it would going in at once.
    if (Worker) {
      if (MakeRoomForCopy(Props.SInfo.Size, ACounters, AInteractive) == kFinishStop)
        return kFinishStop;
      if (Report.IsStopped() || BuStatus != bsOK) return kFinishStop;
      BeginZipAdd(*this, Props);
      // The file is booked as soon as it went in: right here in the log.
      Job.Props = Props;
      Job.Place = Log.OpenPlace();
      Job.AtPlace = ACounters;
      SubmitAhead(std::move(Worker), Props.SInfo.Size, std::move(Job));
      return kFinishGoOn;
    }
  }
  // The entries made ahead go in first.
  if (CompletePendingCopy(ACounters, AInteractive) == kFinishStop) return kFinishStop;
  int Outcome = kFileNotCopied;
  if (ZipArchive && !Report.IsStopped() && BuStatus == bsOK) Outcome = StoreInZip(*this, Props);
  const int Result = FinishFileCopy(Outcome, Props, ACounters, AInteractive);
  ShowTaskProgress(ACounters.FilesSelected, ACounters.BytesSelected);
  return Result == kFinishGoOn ? kFinishGoOn : kFinishStop;
}

int TBackupRun::BookZipEntry(TZipWrite::TPrepared& Entry) {
  // The archive went (a per-folder archive given up on): nothing goes in.
  if (!ZipArchive) {
    TCopyThread::Dispose(std::move(Watch.Worker()));
    return kFileNotCopied;
  }
  const int Outcome = ZipAddOutcome(*this, ActiveCopy, [this, &Entry](int& Ratio) {
    // A worker given up on is gone: its entry fails as a time-out.
    const bool Done = Watch.Await(TWorkerWatch::toAbandon) == TWorkerWatch::weDone;
    ZipArchive->AddPrepared(Entry, Done ? Watch.Worker().get() : nullptr, Ratio);
  });
  if (Watch.Worker()) TCopyThread::Dispose(std::move(Watch.Worker()));
  return Outcome;
}

void TBackupRun::KeepZipPendingFile(const TCopyProps& Props) {
  ZipPendingFiles.Append(PendingRecord(Props));
}

void TBackupRun::SettleZipPendingFiles(bool InPlace, TRunCounters& ACounters) {
  // The files of a folder's archive that did not come to be were not
  // copied: no line says so, and they do not count.
  int Filling = -1;
  DirZipCopied.ForEach([&](int Place, std::string_view Line, int64_t Size) {
    if (Place != Filling) {
      if (Filling >= 0) Log.EndFill(Filling);
      Filling = Place;
      Log.BeginFill(Place);
    }
    if (InPlace) Log.WriteToLog(kLineLong, std::string(Line));
    if (!InPlace) {
      --ACounters.FilesCopied;
      ACounters.BytesCopied -= Size;
    }
  });
  if (Filling >= 0) Log.EndFill(Filling);
  DirZipCopied.Clear();
  if (!InPlace) {
    ACounters.FilesCopied -= DirZipUnlistedFiles;
    ACounters.BytesCopied -= DirZipUnlistedBytes;
  }
  DirZipUnlistedFiles = 0;
  DirZipUnlistedBytes = 0;
  if (!InPlace) {
    ZipPendingFiles.Clear();
    return;
  }
  // The walk left the source folders of the run's archive that still held
  // files; those the deletions emptied go at the end. Folders of
  // per-folder archives are settled before the walk leaves them.
  const bool RemoveFolders =
      (Task.DestMode == 4 || Task.DestMode == 5) && (Task.DelSourceDelDir & 1) != 0;
  std::set<std::string, std::greater<>> Emptied;
  TCopyProps Props;
  ZipPendingFiles.ForEach([&](std::string_view Record) {
    ReadPendingRecord(Record, Props);
    if (Task.ArchBit && (Props.SInfo.Attr & faArchive)) MarkFileBackedUp(Props, &Props.SeenEntry);
    if (!Task.DeleteSource) return;
    // A source written to after it went into the archive holds data the
    // archive lacks: it stays.
    TArchiveEntry Now;
    if (TArchiveState::ReadEntry(Props.RName, Now) != 0 || !(Now == Props.SeenEntry)) {
      Log.WriteErrorToLog(kLineWarning, "B",
                          SafeFormat(_("Source file changed during backup, not deleted: \"%s\""),
                                     {Props.SName}));
      ++ACounters.Warnings;
      return;
    }
    if (RecycleSource(Props, ACounters, Interactive) && RemoveFolders)
      NoteEmptiedFolders(Props, Emptied);
  });
  ZipPendingFiles.Clear();
  RemoveEmptiedSourceFolders(*this, Emptied);
}
