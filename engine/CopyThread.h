#pragma once
// The base of every per-file worker: one object copies, packs, encrypts,
// unpacks, decrypts, verifies or compares exactly one file while its
// supervisor waits for it.
//
// Threads: a worker does not own a thread. Start() queues its body on a
// TWorkerPool; the supervisor waits with WaitFor (a condition variable),
// reads the progress atomics when it likes, pauses, resumes and cancels.
//
// Output: what a worker writes goes to a new file under a unique name in
// the target's folder. FinishThread renames it over the target only when
// the whole body succeeded (verification included); on any failure or
// cancel the file is removed and the previous target stays as it was.
// Until then the destination name stands for that file in OpenForVerify
// and the metadata steps; OutputName() tells its real name.
//
// Driving a worker:
//   1. construct it (suspended), 2. set OnProgress, TempDir, VerifyDelay,
//   NoWriteCache, the copy properties, Overwrite, SpeedLimit, 3. Start(),
//   4. WaitFor(timeout) in a loop (a watchdog compares ProgressReports()
//   between waits), 5. Paused / CancelThread at any time, 6. after Done()
//   read ErrorCode, ErrorType, SysErrorMsg, Ratio, Crc and the totals, then
//   free it. A worker that never ends is handed to Dispose instead.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/AutoTasks.h"
#include "core/CopyErrors.h"
#include "core/ErrorTexts.h"
#include "core/FileUtils.h"
#include "core/Streams.h"
#include "engine/AesLib.h"
#include "engine/FileData.h"
#include "engine/WorkerFiles.h"
#include "engine/WorkerPool.h"
#include "engine/ZLibEx.h"
#include "platform/Dirs.h"
#include "platform/FileSystem.h"

enum TShellCopyMode : uint8_t {
  scmCopy,   // copy through the shell's file operation instead of streams
  scmQuiet,  // the shell shows no progress, confirmation or error
};
// Set of TShellCopyMode: bit (1 << mode).
using TShellCopyModes = uint8_t;
inline constexpr TShellCopyModes ShellModeBit(TShellCopyMode Mode) { return 1u << Mode; }

// The block buffer of a worker, allocated at its first use: a copy made in
// the kernel never needs one, and a block of some 256 KiB per file would
// cost more than copying a small file.
class TBlockBuffer {
public:
  explicit TBlockBuffer(size_t Size) : FSize(Size) {}
  uint8_t* data() {
    if (!FData) FData = std::make_unique_for_overwrite<uint8_t[]>(FSize);
    return FData.get();
  }
  size_t size() const { return FSize; }
  uint8_t& operator[](size_t Index) { return data()[Index]; }
  // Frees the block; the next use allocates it again.
  void Release() { FData.reset(); }

private:
  size_t FSize;
  std::unique_ptr<uint8_t[]> FData;
};

// Counts the workers handed to it that have ended, for an owner that waits
// for any of several workers (TCopyThread::CountDoneIn).
class TDoneCount {
public:
  size_t Count() {
    std::lock_guard<std::mutex> Lock(FLock);
    return FCount;
  }
  // Waits at most TimeoutMs while Pred(count) is false; returns Pred(count).
  template <typename TPred>
  bool WaitUntil(int64_t TimeoutMs, TPred Pred) {
    std::unique_lock<std::mutex> Lock(FLock);
    return FChanged.wait_for(Lock, std::chrono::milliseconds(TimeoutMs),
                             [&] { return Pred(FCount); });
  }

private:
  friend class TCopyThread;
  std::mutex FLock;
  std::condition_variable FChanged;
  size_t FCount = 0;
};

class TCopyThread {
public:
  // ABufSize: the block size (at least 1); a worker holds one block (two
  // while comparing) whatever the file size. APriority is kept for the
  // callers' sake: pool threads run at the priority of the process.
  // Descendants pass ASuspend = true and, when their own caller asked for
  // an immediate start, call Start() at the end of their constructor: a
  // body started from here would run before the descendant exists.
  TCopyThread(const std::string& ASourceName, const std::string& ADestName, bool ASuspend,
              int32_t ABufSize, TThreadPriority APriority = tpNormal);
  // Precondition: the worker was never started or is Done (see Dispose).
  // Detaches the encryption object (progress handler and pause event) and
  // removes an output that was never committed.
  virtual ~TCopyThread();
  TCopyThread(const TCopyThread&) = delete;
  TCopyThread& operator=(const TCopyThread&) = delete;

  // Queues the body on Pool (none: TWorkerPool::Default()); later calls
  // do nothing.
  void Start(TWorkerPool* Pool = nullptr);
  // For a caller that runs workers on threads of its own choosing: ClaimStart
  // marks the worker started (false when it was started already), and the
  // claimer then runs the body on its thread with RunClaimed.
  bool ClaimStart() { return !FStarted.exchange(true); }
  void RunClaimed() { Run(); }
  // The body has ended; everything below is final from here on.
  bool Done() const { return FDone.load(std::memory_order_acquire); }
  // The end of this worker counts in Count (once, whether it ended before
  // or ends later) until LeaveDoneCount takes it back out: the two happen
  // under one lock, so an end is never counted for a worker that left.
  void CountDoneIn(std::shared_ptr<TDoneCount> Count);
  void LeaveDoneCount();
  // Waits until Done, at most TimeoutMs milliseconds (negative: without
  // limit); returns Done. A worker never started returns at once.
  bool WaitFor(int64_t TimeoutMs = -1);
  // Frees a finished worker now; an unfinished one is cancelled and freed
  // by its pool thread when its body ends (its output is removed then).
  static void Dispose(std::unique_ptr<TCopyThread> Worker);

  // Ends the body after its current block with 128 (or-ed with the origin);
  // a paused worker is resumed to see it.
  virtual void CancelThread();
  // Frees the source, then the destination stream.
  void ReleaseStreams();

  // --- Progress (read from any thread) --------------------------------------
  // The last report: its action and count (negative: a step starts, minus
  // its total in bytes), and how many reports there were so far.
  TFileAction ProgressAction() const { return static_cast<TFileAction>(FAction.load()); }
  int64_t ProgressCount() const { return FCount.load(); }
  uint64_t ProgressReports() const { return FReports.load(); }
  // Called on the worker's thread after every report. It must be
  // thread-safe and must not block (no waiting for a user interface): the
  // worker stands still while it runs. The speed limit belongs in
  // SetSpeedLimit, not in a handler that returns late.
  const TFileProgressEvent& OnProgress() const { return FOnProgress; }
  // Set before Start. The attached encryption object reports through the
  // worker, so its blocks count and are paced like the worker's own.
  void SetOnProgress(TFileProgressEvent Value);
  // Bytes per second for the blocks reported with the speed-limit flag;
  // 0: no limit. May be changed while the worker runs.
  void SetSpeedLimit(int64_t BytesPerSecond) { FBucket.SetRate(BytesPerSecond); }
  int64_t SpeedLimit() const { return FBucket.Rate(); }

  // --- Properties (set before Start) ----------------------------------------
  bool CheckTime() const { return FCheckTime; }
  void SetCheckTime(bool Value) { FCheckTime = Value; }
  bool CopyAttr() const { return FCopyAttr; }
  void SetCopyAttr(bool Value) { FCopyAttr = Value; }
  // Creation (birth) times cannot be set on Linux: kept for the callers.
  bool CopyCreationTime() const { return FCopyCrTm; }
  void SetCopyCreationTime(bool Value) { FCopyCrTm = Value; }
  bool CopyPermissions() const { return FCopyAcl; }
  void SetCopyPermissions(bool Value) { FCopyAcl = Value; }
  bool CopyStorage() const { return FCopyStorage; }
  void SetCopyStorage(bool Value) { FCopyStorage = Value; }
  bool CopyAltStreams() const { return FCopyAltStreams; }
  void SetCopyAltStreams(bool Value) { FCopyAltStreams = Value; }
  bool CopyTimeStamp() const { return FCopyTimeStamp; }
  void SetCopyTimeStamp(bool Value) { FCopyTimeStamp = Value; }
  uint32_t VerifyDelay() const { return FMaxWait; }  // seconds
  void SetVerifyDelay(uint32_t Value) { FMaxWait = Value; }
  TShellCopyModes ShellCopy() const { return FShellCopy; }
  void SetShellCopy(TShellCopyModes Value) { FShellCopy = Value; }
  bool Overwrite() const { return FOverwrite; }
  void SetOverwrite(bool Value) { FOverwrite = Value; }
  // With a check, a file at the destination name is replaced only when the
  // check allows it, asked again when the output is put in place (whatever
  // Overwrite says). A file it keeps ends the worker with ekExists and no
  // trace of the output.
  void SetReplaceCheck(TReplaceCheck Check) { FReplaceCheck = std::move(Check); }
  // The caller has just looked at the destination name: no folder is in
  // the way there and, without Overwrite, no file either. The worker then
  // does not look again before it writes (its final rename still refuses
  // to replace a file that appeared meanwhile).
  void SetTargetLookedAt(bool Value) { FTargetLookedAt = Value; }
  // The output is on the medium before the worker ends, whatever its name:
  // the caller renames it over an older copy itself, or deletes its source.
  // (An output that replaces a file at its own name is synced before its
  // rename in any case; one that takes a free name is left to the run.)
  void SetSyncOutput(bool Value) { FSyncOutput = Value; }
  // The output's lock stays held once the output is at the destination
  // name, until the caller takes it (TakeOutputLock): a caller that renames
  // the output once more (over an older copy) keeps it a living run's file
  // until then, so no sweep or cleanup beside the run takes it for a
  // leftover.
  void SetHoldOutputLock(bool Value) { FHoldOutputLock = Value; }
  // Called once the output is complete, just before it takes its name: a
  // caller's record of what it wrote must be on its own medium first.
  void SetBeforePlacing(std::function<void()> Step) { FBeforePlacing = std::move(Step); }
  // The lock SetHoldOutputLock kept (none when the output did not get its
  // name); closing it releases the lock.
  TFsFd TakeOutputLock() { return std::move(FHeldOutputLock); }
  // The open folder that holds the destination (not owned: it stays open
  // until the worker is Done). The output is then created, renamed and
  // removed relative to that folder under the destination's last name, and
  // its metadata set through its own descriptor: no path is looked up
  // again, so a folder of the destination's path swapped for a link while
  // the worker runs changes nothing.
  void SetDestFolder(int DirFd) { FDestDir = DirFd; }
  // The open folder set above; -1 when none.
  int DestFolder() const { return FDestDir; }
  // The same for a folder the worker holds itself: a worker given up on
  // (Dispose) may outlive whoever opened the folder.
  void SetDestFolder(std::shared_ptr<const TDirHandle> Dir) {
    FDestDirHolder = std::move(Dir);
    FDestDir = FDestDirHolder ? FDestDirHolder->Get() : -1;
  }
  // The open folder of the source: the source is opened in it rather than
  // by its whole path (null: by the path).
  void SetSourceFolder(std::shared_ptr<const TDirHandle> Dir) { FSourceDirHolder = std::move(Dir); }
  // The run makes its outputs durable once at its end (a sync of the file
  // system) instead of one by one: the output's blocks are handed to the
  // medium as they are written, so that sync finds little left to wait for.
  void SetWriteBack(bool Value) { FWriteBack = Value; }
  // The archive bit lives in the per-task state, not on files: kept for
  // the callers and for the attribute words the formats store.
  bool ResetArchiveBit() const { return FResetArchive; }
  void SetResetArchiveBit(bool Value) { FResetArchive = Value; }
  const std::string& TempDir() const { return fTmpDir; }
  // An existing folder (stored with a trailing "/"); anything else: the
  // user's temporary folder.
  void SetTempDir(const std::string& Value);
  // A folder its owner took from TempDirOrDefault already: the zip writer
  // hands it to one worker per entry, and a look for each would cost a
  // system call per file of the walk's own thread.
  void AdoptTempDir(const std::string& Checked) { fTmpDir = Checked; }
  void SetNoWriteCache(bool Value);
  TZCompressionLevel CompressionLevel() const { return FCompLevel; }
  void SetCompressionLevel(TZCompressionLevel Value) { FCompLevel = Value; }

  bool Paused() const { return FPaused.load(); }
  // Ignored once Done or when unchanged. A paused worker holds before its
  // next block and before it finishes.
  void SetPaused(bool Value);

  // --- Results (final once Done) --------------------------------------------
  TFileErrorCode ErrorCode() const { return FError; }  // 0: success
  TFileErrorCode ErrorType() const { return FErrFlag; }  // the origin
  const std::string& SysErrorMsg() const { return FSysErrMsg; }
  // Offset of the first byte that differed in a comparison; -1 when none did.
  int64_t DiffOffset() const { return FDiffOffset; }
  uint32_t SysError() const { return FSysError; }
  // SysError as the system's own number, without the form that wraps it.
  uint32_t SysErrorNumber() const {
    return (FSysError & 0x07FF0000u) == 0x00070000u ? (FSysError & 0xFFFF) : FSysError;
  }
  int32_t Ratio() const { return FRatio; }  // per mille; -1 until finished
  uint32_t Crc() const { return FCrc; }
  int64_t GetUTotal() const { return UTotal; }
  int64_t GetCTotal() const { return CTotal; }

  const std::string SourceName, DestName;
  const std::string SourceNameXL, DestNameXL;

protected:
  // The body; the base copies (through the shell with scmCopy), then
  // finishes. Whatever a descendant does, FinishThread comes last.
  virtual void Execute();
  // Holds while paused; commits or removes the output; computes Ratio and
  // the system error text; or-s the origin into a non-zero AError.
  virtual void FinishThread(uint32_t AError);
  // Stores the report in the atomics, paces flagged blocks to the speed
  // limit and calls the handler.
  virtual void ReportProgress(TFileAction AAction, bool ASpeedLimit, int64_t ACount);

  // false for 0; otherwise stores ACode as the system error behind the
  // failure and returns true. Codes of the system's own numbering are
  // kept in the COM form (0x0007xxxx) unless they carry a facility.
  bool SetSysError(uint32_t ACode);

  // The steps the bodies combine; each returns an error code without the
  // origin (0: success). A Dest of none reads, counts and checks the data
  // but writes it nowhere.
  TFileErrorCode OpenStreams();
  // The source part of OpenStreams: the source as sSource, its data in
  // SourceFileData; 0x10E when it is missing, 0x101 without a destination
  // name, 0x102 when it cannot be opened.
  TFileErrorCode OpenSource();
  // The destination part of OpenStreams, for bodies that open their source
  // themselves: refuses an existing target unless Overwrite, then creates
  // the new output file as sDest.
  TFileErrorCode CreateDestination();
  TFileErrorCode CopyBlocks(TStream& Source, TStream* Dest, int64_t ALength, bool ASpeedLimit);
  // Copies from the source's to the output's position in the kernel, in
  // chunks that are reported (and paused, cancelled) like blocks, while no
  // speed limit is set; ALeft is what remains for CopyBlocks afterwards.
  // Refusals and failures leave the rest to CopyBlocks, which reports them
  // as it always did. The CRC is not computed: only for FKernelCopy bodies.
  TFileErrorCode CopyInKernel(int64_t& ALeft);
  TFileErrorCode CompareStreams(TStream& Source, TStream& Dest, bool ASpeedLimit);
  // Two files opened a moment ago and not read yet: their sizes are those the
  // open looked at, their positions their starts.
  TFileErrorCode CompareOpenedFiles(TExtFileStream& Source, TExtFileStream& Dest, bool ASpeedLimit);
  // Result of an unpacking that broke off on damaged or unreadable data
  // (kinds "corrupt" and "read"), which stays the failure: the copy is
  // damaged, whatever the reference holds. When the part unpacked into
  // Unpacked already differs from Reference, DiffOffset tells the first
  // such byte.
  TFileErrorCode ExplainDamage(TFileErrorCode Result, TStream& Reference, TStream& Unpacked);
  TFileErrorCode DeflateToStream(TStream& Source, TStream& Dest, bool ASpeedLimit);
  // ADeclared (when not negative): the size the data is declared to have;
  // more or less than that is damage, and nothing beyond it is written.
  TFileErrorCode InflateFromStream(TStream& Source, TStream* Dest, int64_t ALength,
                                   bool ASpeedLimit, int64_t ADeclared = -1);
  // Inflates from the present position up to the 8-byte gzip trailer.
  TFileErrorCode InflateGzBody(TStream& Source, TStream* Dest, bool ASpeedLimit);
  // The metadata step after the data: makes the output durable, closes
  // both streams, then alternate streams, summary, permissions, time
  // stamps and attributes of the output. AMode: permission bits to give
  // the output (0: keep them, only the read-only bit of AAttr applies);
  // the output is never more open to its group and others than AMode.
  // AGroup: the source's group (-1 unknown); the output's group may read it
  // only where it is that group.
  TFileErrorCode FinishCopyEx(bool ACopyStorage, bool ACopyAltStreams, bool ACopyAcl,
                              const TFileTimestamps& ATimeStamps, uint16_t AAttr,
                              uint32_t AMode = 0, int64_t AGroup = -1);
  // FinishCopyEx with the source's time stamps, attributes and mode.
  TFileErrorCode FinishCopy(bool ACopyStorage, bool ACopyAltStreams, bool ACopyAcl);
  TFileErrorCode CopyDocSummary();
  bool IsUserBreak() const { return FUserBreak.load(); }
  TFileErrorCode PlainCopy();
  TFileErrorCode ShellCopyFile();
  // Opens AFileName for reading as sDest, retrying for VerifyDelay seconds.
  TFileErrorCode OpenForVerify(const std::string& AFileName);
  // Re-reads the output and compares its CRC-32 with FCrc.
  TFileErrorCode VerifyCopy();

  // The file being written: the new output while it is not committed,
  // else DestNameXL.
  std::string OutputName() const;
  // The uncommitted output through its lock holder's descriptor.
  std::string OwnOutputPath() const;
  // Whether the uncommitted output has no name yet (one written in a folder
  // held open, see CreateDestination).
  bool OutputUnnamed() const { return FOutputUnnamed; }
  // Links such an output as it is under the destination's name where that
  // is free, for a caller that keeps what a failed copy wrote; the worker
  // still lets go of it as of an unnamed one. 0 or the error of the link.
  uint32_t NameOutputAsTarget();
  // Attaches the caller's encryption object (none detaches): it waits on
  // this worker's pause event and reports through ReportProgress. The
  // caller owns it; it serves the next worker afterwards.
  void AttachEncryption(TEncryption* AEncryption);
  // A scratch stream of a body: memory when ExpectedSize is at most
  // MemoryLimit, else a file in TempDir under a unique name that is
  // removed at once, so nothing remains whatever happens. 0, or 0x101
  // with the message in FSysErrMsg.
  TFileErrorCode CreateStagingStream(int64_t ExpectedSize, int64_t MemoryLimit,
                                     std::unique_ptr<TStream>& Stream);
  // The unbounded wait of every block loop.
  void WaitIfPaused() { FEvent.WaitFor(); }
  // The cancel test handed to the encryption object's stream operations.
  TStatusEvent CancelTest() {
    return [this] { return IsUserBreak(); };
  }
  // A failed write as an error code: 0x107 for a full disk, else Other.
  static TFileErrorCode WriteFailure(uint32_t SysCode, TFileErrorCode Other);
  // The same for a raised failure, whose text is kept as the system text.
  TFileErrorCode WriteFailure(const std::exception& E, TFileErrorCode Other);
  // The result of an encryption object's stream operation as an error
  // code: 0, 128 for a cancel, else Failure.
  static TFileErrorCode CryptResult(TOpResult Result, TFileErrorCode Failure);

  TFileProgressEvent FOnProgress;
  bool FCheckTime = true;
  TShellCopyModes FShellCopy = 0;
  bool FCompress = false;
  uint32_t FSysError = 0;
  std::atomic<bool> FPaused{false};
  TEvent FEvent{true};
  TFileErrorCode FError = 0;
  TFileErrorCode FErrFlag = errOriginCopy;
  std::string FSysErrMsg;
  int64_t FDiffOffset = -1;
  std::string fTmpDir;
  TFileData SourceFileData;
  TBlockBuffer FBuffer;
  std::unique_ptr<TStream> sSource, sDest;
  uint32_t FMaxWait = 5;
  uint32_t FWriteMode;
  uint32_t FBufSize;
  std::atomic<bool> FUserBreak{false};
  bool FCopyTimeStamp = true, FCopyAttr = true, FResetArchive = false, FCopyCrTm = false,
       FCopyStorage = false, FCopyAltStreams = false, FCopyAcl = false, FOverwrite = false,
       FVerify = false, FTargetLookedAt = false;
  // PlainCopy may copy in the kernel: nobody reads Crc() of the copy.
  bool FKernelCopy = false;
  bool FWriteBack = false;  // SetWriteBack
  TZCompressionLevel FCompLevel = zcDefault;
  uint32_t FCrc = 0;
  int64_t UTotal = 0, CTotal = 0;
  int32_t FRatio = -1;
  TEncryption* FCrypting = nullptr;  // not owned
  TThreadPriority FPriority;

  // The source this worker read was written to while it was read (see
  // ChangedWhileRead): the copy holds no one version of it.
  bool SourceChangedWhileRead() const;
  // Sleeps Ms milliseconds unless cancelled; false when cancelled.
  bool SleepUnlessCancelled(int64_t Ms);
  // Removes the output so far and sets the counts back, for one more read.
  void StartOver();
  // The end of a source that changed at every read: an older copy stays as
  // it is (the output goes); a first copy stays, dated 1970-01-01 so that no
  // later run takes it for an up-to-date copy. A warning.
  TFileErrorCode LeaveChangedCopy();

private:
  void Run();
  // Compares the next Size bytes of both streams, from where they stand.
  TFileErrorCode CompareContents(TStream& Source, TStream& Dest, int64_t size, bool ASpeedLimit);
  // CRC-32 of the rest of Stream, reported as verified bytes from Count on.
  TFileErrorCode CrcOfStream(TStream& Stream, int64_t& Count, uint32_t& Crc);
  // Renames the output over the target (AError 0) or removes it; returns
  // the error to report.
  uint32_t SettleOutput(uint32_t AError);
  // Names an unnamed output: Target itself where it is free (Placed), else
  // a hidden name of its own where it is to replace a file there. 0 or the
  // error of the link (the name taken, for an output that replaces nothing).
  uint32_t NameUnnamedOutput(const std::string& Target, bool& Placed);
  void DiscardOutput();

  std::atomic<int> FAction{acNone};
  std::atomic<int64_t> FCount{0};
  std::atomic<uint64_t> FReports{0};
  int64_t FPacedCount = 0;  // count of the step at the last paced report
  TTokenBucket FBucket;

  std::string FOutputName;  // the uncommitted output; empty when none
  int FDestDir = -1;         // SetDestFolder
  std::shared_ptr<const TDirHandle> FDestDirHolder;
  std::shared_ptr<const TDirHandle> FSourceDirHolder;
  std::string FOutputEntry;  // FOutputName's entry in FDestDir
  bool FOutputUnnamed = false;  // no entry yet; FOutputName its /proc path
  bool FReplaceTarget = false;
  bool FSyncOutput = false;  // SetSyncOutput
  TFsStat FSourceStat;        // the source as OpenSource opened it
  bool FSourceOpened = false;
  TReplaceCheck FReplaceCheck;
  // Holds the output's lock until it is renamed or removed, so a sweep of
  // another run never takes it for a leftover.
  TFsFd FOutputLock;
  bool FHoldOutputLock = false;  // SetHoldOutputLock
  std::function<void()> FBeforePlacing;
  TFsFd FHeldOutputLock;

  std::mutex FDoneLock;
  std::condition_variable FDoneChanged;  // done, and cancels for sleepers
  std::atomic<bool> FStarted{false};
  std::atomic<bool> FDone{false};
  bool FTerminated = false;  // FinishThread has run
  std::unique_ptr<TCopyThread> FSelfOwner;  // set by Dispose while running
  std::shared_ptr<TDoneCount> FDoneCount;   // under FDoneLock
};
