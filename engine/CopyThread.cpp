#include "engine/CopyThread.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <algorithm>
#include <functional>
#include <chrono>
#include <cmath>
#include <cstring>

#include "core/PathUtils.h"
#include "core/ShellUtils.h"
#include "core/Translate.h"
#include "core/WinApiUtils.h"
#include "core/XlFileUtils.h"
#include "engine/BlockDeflate.h"
#include "engine/WorkerFiles.h"
#include "engine/WriteStream.h"
#include "platform/TempFiles.h"
#include "platform/FileSystem.h"
#include "platform/SysErrors.h"

namespace {

constexpr TFileErrorCode kCreateFailed = errError | ekCreate;      // 0x101
constexpr TFileErrorCode kOpenFailed = errError | ekOpen;          // 0x102
constexpr TFileErrorCode kReadFailed = errError | ekRead;          // 0x104
constexpr TFileErrorCode kWriteFailed = errError | ekWrite;        // 0x105
constexpr TFileErrorCode kDiskFull = errError | ekDiskSpace;       // 0x107
constexpr TFileErrorCode kVerifyFailed = errError | ekVerify;      // 0x10C
constexpr TFileErrorCode kNotFound = errError | ekNotFound;        // 0x10E
constexpr TFileErrorCode kTargetKept = errError | ekExists;        // 0x114
constexpr TFileErrorCode kSizeMismatch = errError | ekSizeMismatch;  // 0x115
constexpr TFileErrorCode kVerifyOpen = errError | ekVerifyOpen;    // 0x116
constexpr TFileErrorCode kContent = errError | ekContent;          // 0x11E
constexpr TFileErrorCode kRenameFailed = errError | ekRename;      // 0x123
constexpr TFileErrorCode kSecondRead = errSecondFile | ekRead;     // 0x304

// The text of a stored system error; codes of the COM form that wrap a
// system error read as that error.
std::string StoredErrorText(uint32_t Code) {
  const uint32_t number = (Code & 0x07FF0000u) == 0x00070000u ? (Code & 0xFFFF) : Code;
  std::string text = SysErrorMessage(number);
  while (!text.empty() && (text.back() == '.' || text.back() == ' ' || text.back() == '\n'))
    text.pop_back();
  // Its number only where no text says what happened: a Windows number
  // means nothing to a reader on this system.
  if (text.empty()) text = _("Error code") + SafeFormat(" = 0x%.8x", {Code});
  return SafeFormat(_("System error: %s"), {text});
}

}  // namespace

// --- Construction and thread control -----------------------------------------

TCopyThread::TCopyThread(const std::string& ASourceName, const std::string& ADestName,
                         bool ASuspend, int32_t ABufSize, TThreadPriority APriority)
    : SourceName(ASourceName),
      DestName(ADestName),
      SourceNameXL(AddLongPathPrefix(ASourceName)),
      DestNameXL(ADestName.empty() ? std::string() : AddLongPathPrefix(ADestName)),
      fTmpDir(GetTempDir()),
      FBuffer(static_cast<size_t>(std::max<int32_t>(ABufSize, 1))),
      FWriteMode(FILE_FLAG_SEQUENTIAL_SCAN),
      FBufSize(static_cast<uint32_t>(std::max<int32_t>(ABufSize, 1))),
      FPriority(APriority) {
  if (!ASuspend) Start();
}

TCopyThread::~TCopyThread() {
  {
    std::unique_lock<std::mutex> lock(FDoneLock);
    if (FStarted && !FDone) {
      lock.unlock();
      CancelThread();
      lock.lock();
      FDoneChanged.wait(lock, [this] { return FDone.load(); });
    }
  }
  AttachEncryption(nullptr);
  DiscardOutput();
}

void TCopyThread::Start(TWorkerPool* Pool) {
  if (FStarted.exchange(true)) return;
  (Pool ? *Pool : TWorkerPool::Default()).Submit([this] { Run(); });
}

void TCopyThread::Run() {
  try {
    Execute();
  } catch (const std::exception& e) {
    if (!FTerminated) FSysErrMsg = e.what();
  } catch (...) {
  }
  // A body that left early (out of memory while staging data, say) still
  // ends as a failure, so its supervisor is not left waiting.
  if (!FTerminated) {
    try {
      FinishThread(kWriteFailed);
    } catch (...) {
      FError = kWriteFailed | FErrFlag;
    }
  }
  // A finished worker may wait long for its booking: it keeps its results,
  // not its block.
  FBuffer.Release();
  std::unique_ptr<TCopyThread> self;
  {
    std::lock_guard<std::mutex> lock(FDoneLock);
    FDone.store(true, std::memory_order_release);
    self = std::move(FSelfOwner);
    FDoneChanged.notify_all();
    if (FDoneCount) {
      std::lock_guard<std::mutex> countLock(FDoneCount->FLock);
      ++FDoneCount->FCount;
      FDoneCount->FChanged.notify_all();
    }
  }
  // self, when Dispose handed it over, frees this object here; nothing of
  // it is touched afterwards.
}

bool TCopyThread::WaitFor(int64_t TimeoutMs) {
  std::unique_lock<std::mutex> lock(FDoneLock);
  if (!FStarted) return FDone;
  if (TimeoutMs < 0) {
    FDoneChanged.wait(lock, [this] { return FDone.load(); });
    return true;
  }
  return FDoneChanged.wait_for(lock, std::chrono::milliseconds(TimeoutMs),
                               [this] { return FDone.load(); });
}

void TCopyThread::CountDoneIn(std::shared_ptr<TDoneCount> Count) {
  std::lock_guard<std::mutex> lock(FDoneLock);
  if (FDone && Count) {
    std::lock_guard<std::mutex> countLock(Count->FLock);
    ++Count->FCount;
    Count->FChanged.notify_all();
  }
  FDoneCount = std::move(Count);
}

void TCopyThread::LeaveDoneCount() {
  std::lock_guard<std::mutex> lock(FDoneLock);
  if (!FDoneCount) return;
  if (FDone) {
    std::lock_guard<std::mutex> countLock(FDoneCount->FLock);
    --FDoneCount->FCount;
  }
  FDoneCount.reset();
}

void TCopyThread::Dispose(std::unique_ptr<TCopyThread> Worker) {
  if (!Worker || Worker->Done()) return;
  TCopyThread* worker = Worker.get();
  // Cancelled first: once handed over, it may end and free itself at any
  // moment.
  worker->CancelThread();
  {
    std::lock_guard<std::mutex> lock(worker->FDoneLock);
    if (worker->FStarted && !worker->FDone) {
      worker->FSelfOwner = std::move(Worker);
      return;
    }
  }
  // A finished worker is freed here, outside the lock its destructor takes.
}

void TCopyThread::CancelThread() {
  FUserBreak = true;
  // A stream blocked on the pause event must see the cancel.
  FPaused = false;
  FEvent.SetEvent();
  FBucket.Wake();
  { std::lock_guard<std::mutex> lock(FDoneLock); }
  FDoneChanged.notify_all();
}

void TCopyThread::SetPaused(bool Value) {
  if (Done() || FPaused == Value) return;
  FPaused = Value;
  if (Value)
    FEvent.ResetEvent();
  else
    FEvent.SetEvent();
}

bool TCopyThread::SleepUnlessCancelled(int64_t Ms) {
  std::unique_lock<std::mutex> lock(FDoneLock);
  return !FDoneChanged.wait_for(lock, std::chrono::milliseconds(Ms),
                                [this] { return FUserBreak.load(); });
}

void TCopyThread::ReleaseStreams() {
  // Stream destructors do not raise: closing is all that is left to do.
  sSource.reset();
  sDest.reset();
}

// --- Properties ----------------------------------------------------------------

void TCopyThread::SetOnProgress(TFileProgressEvent Value) { FOnProgress = std::move(Value); }

void TCopyThread::SetTempDir(const std::string& Value) {
  // The default needs no look: a missing choice would fall back to it anyway.
  // Workers of many small entries are handed it one by one.
  if (Value == fTmpDir && Value == GetTempDir()) return;
  fTmpDir = TempDirOrDefault(Value);
}

void TCopyThread::SetNoWriteCache(bool Value) {
  FWriteMode = Value ? (FILE_FLAG_WRITE_THROUGH | FILE_FLAG_SEQUENTIAL_SCAN)
                     : FILE_FLAG_SEQUENTIAL_SCAN;
}

void TCopyThread::AttachEncryption(TEncryption* AEncryption) {
  if (FCrypting) {
    FCrypting->SetOnProgress(nullptr);
    FCrypting->SetEvent(nullptr);
  }
  FCrypting = AEncryption;
  if (!FCrypting) return;
  FCrypting->SetEvent(&FEvent);
  FCrypting->SetOnProgress([this](TFileAction Action, int64_t Count, bool SpeedLimit) {
    ReportProgress(Action, SpeedLimit, Count);
  });
}

// --- Reports, errors and the end of the body -----------------------------------------

void TCopyThread::ReportProgress(TFileAction AAction, bool ASpeedLimit, int64_t ACount) {
  FAction.store(AAction);
  FCount.store(ACount);
  FReports.fetch_add(1);
  if (ACount < 0) {
    FPacedCount = 0;
  } else {
    if (ASpeedLimit && ACount > FPacedCount)
      FBucket.Consume(ACount - FPacedCount, [this] { return FUserBreak.load(); });
    // Unflagged bytes move the mark too, so they are never paid for later.
    FPacedCount = ACount;
  }
  if (FOnProgress) FOnProgress(AAction, ACount, ASpeedLimit);
}

bool TCopyThread::SetSysError(uint32_t ACode) {
  if (ACode == 0) return false;
  // Numbers of our own errno range carry bit 29 and stay as they are, so
  // their text is not lost.
  if ((ACode & 0x07FF0000u) != 0 || (ACode & kErrnoCodeBase) != 0)
    FSysError = ACode;
  else
    FSysError = 0x00070000u | (ACode & 0xFFFF);
  return true;
}

void TCopyThread::FinishThread(uint32_t AError) {
  FEvent.WaitFor();
  AError = SettleOutput(AError);
  if (FCompress && UTotal > 0)
    FRatio = static_cast<int32_t>(std::lround(1000.0 * static_cast<double>(CTotal) / UTotal));
  else
    FRatio = 1000;
  if (FSysError != 0) FSysErrMsg = StoredErrorText(FSysError);
  if (AError != 0) FError = AError | FErrFlag;
  FTerminated = true;
}

std::string TCopyThread::OwnOutputPath() const {
  return "/proc/self/fd/" + std::to_string(FOutputLock.Get());
}

std::string TCopyThread::OutputName() const {
  return FOutputName.empty() ? DestNameXL : FOutputName;
}

void TCopyThread::DiscardOutput() {
  if (FOutputName.empty()) return;
  sDest.reset();
  if (FOutputUnnamed)
    ;  // goes with its last descriptor
  else if (FDestDir >= 0)
    FsUnlinkAt(FDestDir, FOutputEntry);
  else
    FsUnlink(FOutputName);
  FOutputName.clear();
  FOutputUnnamed = false;
  FOutputLock.Close();
}

uint32_t TCopyThread::NameOutputAsTarget() {
  if (!FOutputUnnamed) return ERROR_INVALID_FUNCTION;
  return LinkUnnamedAt(FOutputLock.Get(), FDestDir, ExtractFileName(DestName), false);
}

uint32_t TCopyThread::NameUnnamedOutput(const std::string& Target, bool& Placed) {
  Placed = false;
  // Where the name is free (a first copy, a new file of a restore) the
  // whole output takes it in one step, the held one's lock first.
  uint32_t err = LinkUnnamedAt(FOutputLock.Get(), FDestDir, Target, FHoldOutputLock);
  if (err == 0) {
    Placed = true;
    FOutputUnnamed = false;
    return 0;
  }
  const bool taken = err == ERROR_ALREADY_EXISTS || err == ERROR_FILE_EXISTS;
  if (!taken || (!FReplaceCheck && !FReplaceTarget)) return err;
  // A file to replace: the output takes a hidden name of its own, locked
  // before it shows, and replaces the file as a named output does.
  err = LinkUnnamedLockedAt(FOutputLock.Get(), FDestDir, '.' + Target, FOutputEntry);
  if (err) return err;
  FOutputUnnamed = false;
  FOutputName = AddPathDelimiter(ExtractFileDir(DestName)) + FOutputEntry;
  return 0;
}

uint32_t TCopyThread::SettleOutput(uint32_t AError) {
  if (FOutputName.empty()) return AError;
  // A warning concerns the metadata of a complete copy: the copy is kept.
  const bool complete = AError == 0 || (AError & 0xF00) == errWarning;
  if (!complete) {
    DiscardOutput();
    return AError;
  }
  // A body that did not go through FinishCopy still owns the stream.
  if (sDest) {
    const uint32_t err = FlushAndClose(sDest.get());
    ReleaseStreams();
    if (SetSysError(err)) {
      DiscardOutput();
      return WriteFailure(err, kWriteFailed);
    }
  }
  // Only a rename that may replace a file needs the output on the medium
  // first (or a caller that asked for it). The output is synced once a file
  // is found at its name: no look at a name that is free, which waits for
  // the folder's lock.
  uint32_t syncError = FSyncOutput ? FsSync(FOutputLock.Get()) : 0;
  std::function<uint32_t()> syncFirst;
  if (!FSyncOutput)
    syncFirst = [this, &syncError] { return syncError = FsSync(FOutputLock.Get()); };
  const bool inFolder = FDestDir >= 0;
  const std::string& output = inFolder ? FOutputEntry : FOutputName;
  const std::string target = inFolder ? ExtractFileName(DestName) : DestNameXL;
  uint32_t err = syncError;
  if (err == 0 && FBeforePlacing) FBeforePlacing();
  bool placed = false;
  const bool unnamed = FOutputUnnamed;
  if (err == 0 && unnamed) err = NameUnnamedOutput(target, placed);
  if (err == 0 && placed) {
    // In place: nothing to rename.
  } else if (err == 0 && (FReplaceCheck || FReplaceTarget))
    err = PutOutputInPlace(inFolder ? FDestDir : -1, output, target, FReplaceTarget, FReplaceCheck,
                           syncFirst);
  else if (err == 0)
    err = inFolder ? FsRenameAt(FDestDir, output, target, false) : LongMoveFile(output, target);
  if (syncError) {
    SetSysError(syncError);
    FSysErrMsg = EWriteFileStreamError(syncError).what();
    DiscardOutput();
    return WriteFailure(syncError, kWriteFailed);
  }
  if (err == ERROR_ALREADY_EXISTS || err == ERROR_FILE_EXISTS) {
    // The target appeared while the copy ran.
    FSysErrMsg = EWriteFileStreamError(ERROR_FILE_EXISTS).what();
    DiscardOutput();
    return FReplaceCheck ? kTargetKept : kCreateFailed;
  }
  if (err) {
    // The reason goes to the log with the file (a folder in the way, say).
    SetSysError(err);
    FSysErrMsg = EWriteFileStreamError(err).what();
    DiscardOutput();
    // A folder with no room left for the name of an unnamed output is a
    // full disk, as it is for a named output when that is created.
    return unnamed ? WriteFailure(err, kRenameFailed) : kRenameFailed;
  }
  FOutputName.clear();
  if (FHoldOutputLock)
    FHeldOutputLock = std::move(FOutputLock);
  else
    FOutputLock.Close();
  return AError;
}

// --- Opening -------------------------------------------------------------------------

TFileErrorCode TCopyThread::OpenStreams() {
  if (TFileErrorCode result = OpenSource()) return result;
  return CreateDestination();
}

TFileErrorCode TCopyThread::OpenSource() {
  if (DestName.empty()) return GetFileData(SourceNameXL, SourceFileData) ? kCreateFailed : kNotFound;
  // What the copy takes from the source (size, times, mode) comes from the
  // file it has open: one look, and the same file as the data.
  std::unique_ptr<TExtFileStream> source;
  try {
    if (FSourceDirHolder)
      source = std::make_unique<TExtFileStream>(
          FSourceDirHolder->Get(), ExtractFileName(SourceNameXL), SourceNameXL, fmOpenRead);
    else
      source = std::make_unique<TExtFileStream>(SourceNameXL, fmOpenRead | fmShareDenyNone);
  } catch (const EStreamError& e) {
    SourceFileData.Reset();
    if (e.ErrorCode == ERROR_FILE_NOT_FOUND || e.ErrorCode == ERROR_PATH_NOT_FOUND)
      return kNotFound;
    FSysErrMsg = e.what();
    return kOpenFailed;
  }
  FileDataFromStat(SourceNameXL, source->OpenStat(), SourceFileData);
  FSourceStat = source->OpenStat();
  FSourceOpened = true;
  sSource = std::move(source);
  return 0;
}

bool TCopyThread::SourceChangedWhileRead() const {
  if (!FSourceOpened) return false;
  TFsStat now;
  const uint32_t err = FSourceDirHolder ? FsStatAt(FSourceDirHolder->Get(),
                                                   ExtractFileName(SourceNameXL), true, now)
                                        : FsStat(SourceNameXL, true, now);
  return err == 0 && ChangedWhileRead(FSourceStat, now);
}

void TCopyThread::StartOver() {
  ReleaseStreams();
  DiscardOutput();
  FSourceOpened = false;
  FSysError = 0;
  FSysErrMsg.clear();
  FCrc = 0;
  UTotal = 0;
  CTotal = 0;
}

TFileErrorCode TCopyThread::LeaveChangedCopy() {
  ReleaseStreams();
  // A first copy that cannot be dated so goes too: dated as its file, it
  // would pass for up to date.
  const TFsTime epoch;
  if (FOverwrite || !FOutputLock.IsOpen() ||
      FsSetTimesFd(FOutputLock.Get(), nullptr, &epoch) != 0)
    DiscardOutput();
  return errWarning | ekChanged;
}

TFileErrorCode TCopyThread::CreateDestination() {
  if (DestName.empty()) return kCreateFailed;
  // The target itself is not touched before the new copy is complete: a
  // read-only target needs no attribute change, the rename replaces it.
  TFsStat st;
  const uint32_t looked = FTargetLookedAt ? 1
                          : FDestDir >= 0 ? FsStatAt(FDestDir, ExtractFileName(DestName), false, st)
                                          : FsStat(DestNameXL, false, st);
  if (looked == 0) {
    if (FReplaceCheck && !S_ISDIR(st.Mode) && !FReplaceCheck(st)) {
      FSysErrMsg = EWriteFileStreamError(ERROR_FILE_EXISTS).what();
      return kTargetKept;
    }
    const uint32_t refusal = S_ISDIR(st.Mode)                ? ERROR_ACCESS_DENIED
                             : !FOverwrite && !FReplaceCheck ? ERROR_FILE_EXISTS
                                                             : 0;
    if (refusal) {
      FSysErrMsg = EWriteFileStreamError(refusal).what();
      return kCreateFailed;
    }
  }
  DiscardOutput();
  TFsFd fd;
  std::string name;
  // In a folder held open the output is written without a name, and named
  // once whole (SettleOutput): no hidden name to make, lock and rename
  // away, and nothing of it for a sweep or cleanup to judge meanwhile. A
  // shell copy writes to a path.
  const bool unnamed = FDestDir >= 0 && !(FShellCopy & ShellModeBit(scmCopy)) &&
                       CreateUnnamedFileAt(FDestDir, FWriteMode, fd);
  const uint32_t err = unnamed ? 0
                       : FDestDir >= 0
                           ? CreateUniqueFileAt(FDestDir, DestName, FWriteMode, fd, FOutputEntry)
                           : CreateUniqueFile(DestNameXL, FWriteMode, fd, name);
  if (err) {
    FSysErrMsg = EWriteFileStreamError(err).what();
    return kCreateFailed;
  }
  if (FDestDir >= 0) name = AddPathDelimiter(ExtractFileDir(DestName)) + FOutputEntry;
  FReplaceTarget = FOverwrite;
  // An unnamed output is named through that descriptor: without it, it
  // could never take its name.
  if (const uint32_t kept = TempKeepLock(fd, FOutputLock); kept && unnamed) {
    FSysErrMsg = EWriteFileStreamError(kept).what();
    return kCreateFailed;
  }
  FOutputUnnamed = unnamed;
  if (unnamed) FOutputEntry.clear();
  FOutputName = unnamed ? OwnOutputPath() : name;
  auto out = std::make_unique<TFdStream>(std::move(fd), unnamed ? DestName : name);
  out->SetWriteBack(FWriteBack);
  sDest = std::move(out);
  return 0;
}

TFileErrorCode TCopyThread::CreateStagingStream(int64_t ExpectedSize, int64_t MemoryLimit,
                                                std::unique_ptr<TStream>& Stream) {
  Stream = NewStagingStream(ExpectedSize, MemoryLimit, fTmpDir, FSysErrMsg);
  return Stream ? 0 : kCreateFailed;
}

TFileErrorCode TCopyThread::OpenForVerify(const std::string& AFileName) {
  const std::string name = AFileName != DestNameXL || FOutputName.empty() ? AFileName
                           : FDestDir >= 0 ? OwnOutputPath()
                                           : FOutputName;
  const int64_t delay = static_cast<int64_t>(FMaxWait) * 1000 / 25;
  std::string lastError;
  for (int attempt = 0; attempt < 26; ++attempt) {
    if (attempt > 0 && !SleepUnlessCancelled(delay)) return ekUserBreak;
    try {
      sDest = std::make_unique<TExtFileStream>(name, fmOpenRead | fmShareDenyNone);
      return 0;
    } catch (const EStreamError& e) {
      lastError = e.what();
    }
  }
  FSysErrMsg = lastError + " (" + std::to_string(25 * delay) + "ms)";
  return kVerifyOpen;
}

TFileErrorCode TCopyThread::WriteFailure(uint32_t SysCode, TFileErrorCode Other) {
  return IsErrorNumber(SysCode, ERROR_DISK_FULL) ? kDiskFull : Other;
}

TFileErrorCode TCopyThread::WriteFailure(const std::exception& E, TFileErrorCode Other) {
  FSysErrMsg = E.what();
  const auto* stream = dynamic_cast<const EStreamError*>(&E);
  return stream ? WriteFailure(stream->ErrorCode, Other) : Other;
}

TFileErrorCode TCopyThread::CryptResult(TOpResult Result, TFileErrorCode Failure) {
  switch (Result) {
    case orOk: return 0;
    case orUserBreak: return ekUserBreak;
    case orError: break;
  }
  return Failure;
}

// --- Block engines ---------------------------------------------------------------------

TFileErrorCode TCopyThread::CopyBlocks(TStream& Source, TStream* Dest, int64_t ALength,
                                       bool ASpeedLimit) {
  TFileErrorCode result = 0;
  int64_t left = ALength;
  while (left > 0 && result == 0) {
    WaitIfPaused();
    const int64_t n = std::min<int64_t>(FBufSize, left);
    int64_t got = 0;
    try {
      SetLastError(0);
      got = Source.ReadFull(FBuffer.data(), n);
    } catch (const std::exception& e) {
      FSysErrMsg = e.what();
      return kReadFailed;
    }
    if (got < n) {
      FSysError = GetLastError();
      return kReadFailed;
    }
    UTotal += got;
    ReportProgress(Dest ? acCopy : acPrepare, ASpeedLimit, UTotal);
    FCrc = Crc32(FCrc, FBuffer.data(), got);
    if (Dest) {
      try {
        if (Dest->Write(FBuffer.data(), got) < got) result = kDiskFull;
      } catch (const std::exception& e) {
        result = WriteFailure(e, kWriteFailed);
      }
    }
    left -= got;
    if (result == 0 && IsUserBreak()) result = ekUserBreak;
  }
  CTotal = UTotal;
  return result;
}

TFileErrorCode TCopyThread::CopyInKernel(int64_t& ALeft) {
  // Large enough to spare the system calls, small enough that a pause, a
  // cancel or the watchdog of a hung copy still sees a report in time. A
  // restore's copy (its outputs are written back as they go) reports in
  // steps of its block, as its block copy would: many of them run side by
  // side, and each should show its progress at the pace the others do.
  const int64_t kChunk =
      FWriteBack ? std::clamp<int64_t>(FBufSize, 256 << 10, 8 << 20) : int64_t(8) << 20;
  const auto* source = dynamic_cast<const TExtFileStream*>(sSource.get());
  auto* dest = dynamic_cast<TFdStream*>(sDest.get());
  if (!source || !dest) return 0;
  while (ALeft > 0 && SpeedLimit() == 0) {
    WaitIfPaused();
    const ssize_t got =
        copy_file_range(source->Handle(), nullptr, dest->Handle(), nullptr,
                        static_cast<size_t>(std::min(kChunk, ALeft)), 0);
    if (got < 0 && errno == EINTR) continue;
    // Refused (another file system on an old kernel, a special file) or
    // failed: the user-space copy carries on from the same positions and
    // reports a real failure with its usual code and text.
    if (got <= 0) return 0;
    // The medium starts writing what was copied while the copies go on:
    // the one sync at the end of a run then finds little left to wait for.
    StartWriteBack(dest->Handle(), UTotal, got);
    UTotal += got;
    ALeft -= got;
    CTotal = UTotal;
    ReportProgress(acCopy, true, UTotal);
    if (IsUserBreak()) return ekUserBreak;
  }
  return 0;
}

TFileErrorCode TCopyThread::CompareStreams(TStream& Source, TStream& Dest, bool ASpeedLimit) {
  int64_t size = 0;
  try {
    size = Source.GetSize();
    ReportProgress(acVerify, false, -size);
    if (size != Dest.GetSize()) return kSizeMismatch;
    Source.SetPosition(0);
    Dest.SetPosition(0);
  } catch (const std::exception& e) {
    FSysErrMsg = e.what();
    return kReadFailed;
  }
  return CompareContents(Source, Dest, size, ASpeedLimit);
}

TFileErrorCode TCopyThread::CompareOpenedFiles(TExtFileStream& Source, TExtFileStream& Dest,
                                               bool ASpeedLimit) {
  // A verify of many small files spends more on looking at them than on
  // reading them: the sizes and positions are known without asking again.
  const int64_t size = Source.OpenStat().Size;
  ReportProgress(acVerify, false, -size);
  if (size != Dest.OpenStat().Size) return kSizeMismatch;
  return CompareContents(Source, Dest, size, ASpeedLimit);
}

TFileErrorCode TCopyThread::CompareContents(TStream& Source, TStream& Dest, int64_t size,
                                            bool ASpeedLimit) {
  // The second buffer only as large as the file needs, and not zeroed.
  const auto otherSize = static_cast<size_t>(std::clamp<int64_t>(size, 1, FBufSize));
  const std::unique_ptr<uint8_t[]> other = std::make_unique_for_overwrite<uint8_t[]>(otherSize);
  TFileErrorCode result = 0;
  int64_t left = size, count = 0;
  while (left > 0 && result == 0) {
    WaitIfPaused();
    const int64_t n = std::min<int64_t>(FBufSize, left);
    try {
      if (Source.ReadFull(FBuffer.data(), n) < n) return kReadFailed;
    } catch (const std::exception& e) {
      FSysErrMsg = e.what();
      return kReadFailed;
    }
    count += n;
    ReportProgress(acVerify, ASpeedLimit, count);
    try {
      if (Dest.ReadFull(other.get(), n) < n) result = kSecondRead;
    } catch (const std::exception& e) {
      FSysErrMsg = e.what();
      result = kSecondRead;
    }
    if (result == 0 && IsUserBreak()) result = ekUserBreak;
    if (result == 0 && std::memcmp(FBuffer.data(), other.get(), n) != 0) {
      result = kContent;
      int64_t at = 0;
      while (at < n && FBuffer[at] == other[at]) ++at;
      FDiffOffset = count - n + at;
    }
    left -= n;
  }
  return result;
}

TFileErrorCode TCopyThread::ExplainDamage(TFileErrorCode Result, TStream& Reference,
                                          TStream& Unpacked) {
  const TFileErrorKind kind = ErrorKind(Result);
  if (kind != ekCorrupt && kind != ekRead) return Result;
  try {
    const int64_t size = std::min(Reference.GetSize(), Unpacked.GetSize());
    Reference.SetPosition(0);
    Unpacked.SetPosition(0);
    const auto otherSize = static_cast<size_t>(std::clamp<int64_t>(size, 1, FBufSize));
    const std::unique_ptr<uint8_t[]> other = std::make_unique_for_overwrite<uint8_t[]>(otherSize);
    for (int64_t done = 0; done < size;) {
      const int64_t n = std::min<int64_t>(FBufSize, size - done);
      if (Reference.ReadFull(FBuffer.data(), n) < n || Unpacked.ReadFull(other.get(), n) < n)
        return Result;
      if (std::memcmp(FBuffer.data(), other.get(), n) != 0) {
        int64_t at = 0;
        while (FBuffer[at] == other[at]) ++at;
        FDiffOffset = done + at;
        return Result;
      }
      done += n;
    }
  } catch (const std::exception&) {
  }
  return Result;
}

TFileErrorCode TCopyThread::DeflateToStream(TStream& Source, TStream& Dest, bool ASpeedLimit) {
  TFileErrorCode result = 0;
  int64_t startPos = 0, taken = 0;
  // A source large enough is deflated on every core, into the same kind of
  // stream; its CRC is then taken there too.
  int64_t expected = 0;
  try {
    expected = Source.GetSize() - Source.GetPosition();
  } catch (const std::exception&) {
    expected = 0;
  }
  const bool inBlocks = expected >= kBlockDeflateMinSize && ComputePool().ThreadCount() > 1;
  const uint32_t crcBefore = FCrc;
  std::unique_ptr<TZCompressionStream> zip;
  std::unique_ptr<TBlockDeflateStream> blockZip;
  try {
    startPos = Dest.GetPosition();
    if (inBlocks)
      blockZip = std::make_unique<TBlockDeflateStream>(Dest, FCompLevel);
    else
      zip = std::make_unique<TZCompressionStream>(Dest, FCompLevel, -15);
  } catch (const std::exception& e) {
    FSysErrMsg = e.what();
    return kWriteFailed;
  }
  TStream& out = inBlocks ? static_cast<TStream&>(*blockZip) : *zip;
  const auto finish = [&] {
    if (inBlocks)
      blockZip->Finish();
    else
      zip->Finish();
  };
  // Writes of the compressor, during the loop and when it flushes its last
  // output, fail alike.
  auto writeFailure = [this](auto&& write) -> TFileErrorCode {
    try {
      write();
      return 0;
    } catch (const std::exception& e) {
      return WriteFailure(e, kWriteFailed);
    }
  };
  int64_t got = 0;
  do {
    WaitIfPaused();
    try {
      got = Source.ReadFull(FBuffer.data(), FBufSize);
    } catch (const std::exception& e) {
      FSysErrMsg = e.what();
      result = kReadFailed;
      break;
    }
    taken += got;
    UTotal += got;
    ReportProgress(acCompress, ASpeedLimit, UTotal);
    if (!inBlocks) FCrc = Crc32(FCrc, FBuffer.data(), got);
    result = writeFailure([&] { out.Write(FBuffer.data(), got); });
    if (result == 0 && IsUserBreak()) result = ekUserBreak;
  } while (result == 0 && got == static_cast<int64_t>(FBufSize));
  if (result == 0) {
    result = writeFailure(finish);
    if (result == 0 && inBlocks) FCrc = Crc32Combine(crcBefore, blockZip->Crc(), taken);
  } else if (!inBlocks) {
    // The output is thrown away; only the compressor's own end must not
    // raise while it is freed.
    try {
      zip->Finish();
    } catch (...) {
    }
  }
  zip.reset();
  blockZip.reset();
  if (result != 0 || taken == 0) return result;
  try {
    if (Dest.GetPosition() <= startPos) result = kDiskFull;
  } catch (const std::exception& e) {
    FSysErrMsg = e.what();
    result = kWriteFailed;
  }
  return result;
}

TFileErrorCode TCopyThread::InflateFromStream(TStream& Source, TStream* Dest, int64_t ALength,
                                              bool ASpeedLimit, int64_t ADeclared) {
  std::unique_ptr<TZDecompressionStream> unzip;
  try {
    unzip = std::make_unique<TZDecompressionStream>(Source, ALength, -15);
  } catch (const std::exception& e) {
    FSysErrMsg = e.what();
    return kReadFailed;
  }
  TFileErrorCode result = 0;
  int64_t count = 0, got = 0;
  do {
    WaitIfPaused();
    try {
      got = unzip->ReadFull(FBuffer.data(), FBufSize);
    } catch (const EZDecompressionError& e) {
      // Data that does not inflate is damaged, however well it reads.
      FSysErrMsg = e.what();
      return errError | ekCorrupt;
    } catch (const std::exception& e) {
      FSysErrMsg = e.what();
      return kReadFailed;
    }
    // Listings and free-space checks trust the declared size: data beyond
    // it is never written, however well its checksum matches.
    if (ADeclared >= 0 && got > ADeclared - count) {
      FSysErrMsg = "The data is larger than its declared size";
      return errError | ekCorrupt;
    }
    FCrc = Crc32(FCrc, FBuffer.data(), got);
    count += got;
    ReportProgress(acUnCompress, ASpeedLimit, count);
    if (!Dest) {
      UTotal += got;
    } else {
      try {
        const int64_t written = Dest->Write(FBuffer.data(), got);
        UTotal += written;
        if (written < got) result = kDiskFull;
      } catch (const std::exception& e) {
        result = WriteFailure(e, kWriteFailed);
      }
    }
    if (result == 0 && IsUserBreak()) result = ekUserBreak;
  } while (result == 0 && got == static_cast<int64_t>(FBufSize));
  if (result == 0 && ADeclared >= 0 && count != ADeclared) {
    FSysErrMsg = "The data is smaller than its declared size";
    result = errError | ekCorrupt;
  }
  return result;
}

TFileErrorCode TCopyThread::InflateGzBody(TStream& Source, TStream* Dest, bool ASpeedLimit) {
  int64_t length = 0;
  try {
    length = Source.GetSize() - Source.GetPosition() - 8;
  } catch (const std::exception& e) {
    FSysErrMsg = e.what();
    return kReadFailed;
  }
  // No room for a body: a limit of 0 would let the inflater read the trailer.
  if (length <= 0) return kReadFailed;
  return InflateFromStream(Source, Dest, length, ASpeedLimit);
}

// --- Finishing the copy -----------------------------------------------------------------

namespace {

// The mode an output gets: the source's (CopyAttr) or this process's
// default, and in neither case more open to its group and others than the
// source was.
mode_t OutputMode(bool CopyAttr, uint32_t Mode, uint16_t Attr) {
  mode_t wanted = CopyAttr && Mode != 0 ? (Mode & 0777) : DefaultFileMode();
  if (Mode != 0) wanted &= (Mode & 0077) | 0700;
  if (CopyAttr && (Attr & faReadOnly)) wanted &= ~0222;
  return wanted;
}

// A copy made in a folder whose setgid bit gives it that folder's group
// would let that group's members read what the source kept for its own
// group: the copy takes the source's group where this account may give it
// one, else its group loses what Wanted grants it. Stat: the output as it
// is now; SetGroup gives it a group.
mode_t KeepGroupRead(mode_t Wanted, int64_t SourceGroup, const TFsStat& Output,
                     const std::function<uint32_t(gid_t)>& SetGroup) {
  if ((Wanted & 0070) == 0 || SourceGroup < 0 || Output.Gid == static_cast<gid_t>(SourceGroup))
    return Wanted;
  if (SetGroup(static_cast<gid_t>(SourceGroup)) == 0) return Wanted;
  return Wanted & ~0070;
}

}  // namespace

TFileErrorCode TCopyThread::FinishCopyEx(bool ACopyStorage, bool ACopyAltStreams, bool ACopyAcl,
                                         const TFileTimestamps& ATimeStamps, uint16_t AAttr,
                                         uint32_t AMode, int64_t AGroup) {
  TFileErrorCode result = 0;
  // An output in a folder held open is reached through its own descriptor
  // (the lock holder keeps it open until the rename): a path through that
  // name follows the magic link to the open file itself.
  const bool ownOutput = !FOutputName.empty();
  const bool viaFd = ownOutput && FDestDir >= 0 && FOutputLock.IsOpen();
  const std::string out = viaFd ? OwnOutputPath() : OutputName();
  // Our own new output written straight to its descriptor, that gets
  // nothing by its name (extended attributes, ACLs), takes its times and
  // mode on the open file: no name to look up again, and nothing written
  // after them that would change its write time.
  auto* own = dynamic_cast<TFdStream*>(sDest.get());
  const bool onFd = own && own->Handle() >= 0 && ownOutput && !ACopyAltStreams &&
                    !ACopyAcl && !ACopyStorage;
  TFileErrorCode onFdResult = 0;
  uint32_t onFdModeErr = 0;
  if (onFd) {
    if (FCopyTimeStamp &&
        SetSysError(SetFileTimestampsFd(own->Handle(), ATimeStamps, FCheckTime, true)))
      onFdResult = errWarning | ekTimestamp;
    const mode_t present = kOutputCreationMode & DefaultFileMode();
    mode_t wanted = OutputMode(FCopyAttr, AMode, AAttr);
    TFsStat st;
    if ((wanted & 0070) != 0 && AGroup >= 0 && FsStatFd(own->Handle(), st) == 0)
      wanted = KeepGroupRead(wanted, AGroup, st, [&](gid_t Group) {
        return FsChownFd(own->Handle(), static_cast<uid_t>(-1), Group);
      });
    if (wanted != present) onFdModeErr = FsChmodFd(own->Handle(), wanted);
  }
  // The data must be on the medium before it replaces the previous copy,
  // verified or not; a late write error (full disk, network file system)
  // shows only here.
  if (uint32_t err = FlushAndClose(sDest.get())) {
    SetSysError(err);
    result = WriteFailure(err, kWriteFailed);
  }
  ReleaseStreams();
  if (onFd) {
    if (result == 0) result = onFdResult;
    if (result == 0 && SetSysError(onFdModeErr)) result = errWarning | ekAttributes;
    return result;
  }
  if (result == 0 && ACopyAltStreams) {
    std::vector<std::string> names;
    // A source on a file system without extended attributes has none to copy.
    if (FsListXattrs(SourceNameXL, true, names) != FsNotSupportedError() &&
        SetSysError(LongCopyAlternateStreams(SourceNameXL, out)))
      result = errWarning | ekStreams;
  }
  if (result == 0 && ACopyStorage && CopyDocSummary() != 0) result = errWarning | ekSummary;
  if (result == 0 && ACopyAcl && SetSysError(LongCopyFileSecurity(SourceNameXL, out)))
    result = errWarning | ekPermissions;
  if (result == 0 && FCopyTimeStamp &&
      SetSysError(LongSetFileTimestamps(out, ATimeStamps, FCheckTime, true, viaFd)))
    result = errWarning | ekTimestamp;
  // The output leaves its private creation mode in any case; which mode it
  // gets depends on what was asked for.
  if (ownOutput || (result == 0 && FCopyAttr)) {
    // Our own new output is a plain file in its creation mode, unless an
    // ACL copied onto it changed that mode: no need to look again.
    const bool known = ownOutput && !(ACopyAcl && result == 0);
    TFsStat st;
    uint32_t err = known ? 0 : FsStat(out, viaFd, st);
    if (err == 0) {
      const mode_t present = known ? (kOutputCreationMode & DefaultFileMode()) : (st.Mode & 07777);
      mode_t wanted = ACopyAcl && result == 0 ? present : OutputMode(FCopyAttr, AMode, AAttr);
      if ((wanted & 0070) != 0 && AGroup >= 0 && (!known || FsStat(out, viaFd, st) == 0))
        wanted = KeepGroupRead(wanted, AGroup, st, [&](gid_t Group) {
          return FsChown(out, static_cast<uid_t>(-1), Group, viaFd);
        });
      if (wanted != present) err = FsChmod(out, wanted, known || viaFd);
    }
    if (result == 0 && SetSysError(err)) result = errWarning | ekAttributes;
  }
  return result;
}

TFileErrorCode TCopyThread::FinishCopy(bool ACopyStorage, bool ACopyAltStreams, bool ACopyAcl) {
  return FinishCopyEx(ACopyStorage, ACopyAltStreams, ACopyAcl, SourceFileData.TimeStamps,
                      static_cast<uint16_t>(SourceFileData.FileAttr & 0xFFFF),
                      SourceFileData.FileMode, SourceFileData.FileGroup);
}

TFileErrorCode TCopyThread::CopyDocSummary() {
  FSysError = CopyFileSummary(SourceName, OutputName());
  return FSysError != 0 ? errWarning | ekSummary : 0;
}

// --- Bodies ---------------------------------------------------------------------------

TFileErrorCode TCopyThread::PlainCopy() {
  if (TFileErrorCode result = OpenStreams()) {
    ReleaseStreams();
    return result;
  }
  ReportProgress(acCopy, false, -SourceFileData.FileSize);
  int64_t left = SourceFileData.FileSize;
  TFileErrorCode result = FKernelCopy ? CopyInKernel(left) : 0;
  if (result == 0 && left > 0) result = CopyBlocks(*sSource, sDest.get(), left, true);
  if (result == 0) return FinishCopy(FCopyStorage, FCopyAltStreams, FCopyAcl);
  ReleaseStreams();
  return result;
}

TFileErrorCode TCopyThread::ShellCopyFile() {
  if (!GetFileData(SourceName, SourceFileData)) return kNotFound;
  if (DestName.empty()) return kCreateFailed;
  const bool silent = (FShellCopy & ShellModeBit(scmQuiet)) || SourceFileData.FileSize < 1048576;
  ReportProgress(acCopy, false, -1);
  // The shell's copy lands on a name of ours and replaces the target
  // only when everything below has succeeded, as a shell copy would have.
  {
    const bool overwrite = FOverwrite;
    FOverwrite = true;
    const TFileErrorCode created = CreateDestination();
    FOverwrite = overwrite;
    if (created) return created;
    ReleaseStreams();
  }
  const HRESULT hr = ShellCopyItem(0, SourceName, FOutputName, silent);
  if (hr != S_OK) {
    SetSysError(static_cast<uint32_t>(hr));
    return kWriteFailed;
  }
  TFileErrorCode result = 0;
  if (FVerify) {
    UTotal = 0;
    try {
      sSource = std::make_unique<TExtFileStream>(SourceName, fmOpenRead | fmShareDenyNone);
      ReportProgress(acVerify, false, -sSource->GetSize());
    } catch (const std::exception& e) {
      FSysErrMsg = e.what();
      ReleaseStreams();
      return kVerifyFailed;
    }
    FCrc = 0;
    result = CrcOfStream(*sSource, UTotal, FCrc);
    ReleaseStreams();
  }
  if (result == 0 && FCopyTimeStamp && FCopyCrTm &&
      SetSysError(LongSetFileTimestamps(FOutputName, SourceFileData.TimeStamps, FCheckTime, true,
                                        false)))
    result = errWarning | ekTimestamp;
  return result;
}

TFileErrorCode TCopyThread::VerifyCopy() {
  if (TFileErrorCode result = OpenForVerify(DestNameXL)) return result;
  ReportProgress(acVerify, false, -UTotal);
  uint32_t crc = 0;
  int64_t count = 0;
  TFileErrorCode result = CrcOfStream(*sDest, count, crc);
  if (result == 0 && crc != FCrc) result = kVerifyFailed;
  sDest.reset();
  return result;
}

TFileErrorCode TCopyThread::CrcOfStream(TStream& Stream, int64_t& Count, uint32_t& Crc) {
  int64_t got = 0;
  do {
    WaitIfPaused();
    try {
      got = Stream.ReadFull(FBuffer.data(), FBufSize);
    } catch (const std::exception& e) {
      FSysErrMsg = e.what();
      return kVerifyFailed;
    }
    Count += got;
    ReportProgress(acVerify, true, Count);
    Crc = Crc32(Crc, FBuffer.data(), got);
    if (IsUserBreak()) return ekUserBreak;
  } while (got == static_cast<int64_t>(FBufSize));
  return 0;
}

void TCopyThread::Execute() {
  const TFileErrorCode result =
      (FShellCopy & ShellModeBit(scmCopy)) ? ShellCopyFile() : PlainCopy();
  FinishThread(result);
}
