/*
 * Provides a write-only file stream, an archive stream that remembers its position, and a thread
 * that copies one stream to another in blocks. File stream failures become exceptions carrying the
 * system error. The copy thread turns exceptions from its streams into a result code and text,
 * because none may leave a thread. Its event gates each block for pausing, and its done flag, set
 * last under a lock, releases the waiters.
 */
#include "engine/WriteStream.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>

#include "core/CopyErrors.h"
#include "core/Translate.h"
#include "platform/SysErrors.h"

std::string FormatSystemError(uint32_t ErrorCode) {
  return SafeFormat(_("System error: %s"), {SystemErrorText(ErrorCode)});
}

std::string FormatLastSystemError() { return FormatSystemError(GetLastError()); }

EWriteFileStreamError::EWriteFileStreamError(uint32_t ECode)
    : EWriteError(FormatSystemError(ECode), ECode) {}

// --- TWriteFileStream -------------------------------------------------------------

TWriteFileStream::TWriteFileStream(const std::string& AFileName, bool Overwrite,
                                   uint32_t WriteMode, uint16_t /*ShareMode*/)
    : FFileName(AFileName) {
  // Without Overwrite an existing name makes the open fail, so no file is replaced by accident.
  // With it the old content is gone as soon as the stream exists.
  int flags = O_WRONLY | O_CREAT | (Overwrite ? O_TRUNC : O_EXCL);
  if (WriteMode & FILE_FLAG_WRITE_THROUGH) flags |= O_DSYNC;
  if (uint32_t err = FsOpen(AFileName, flags, 0666, FHandle)) throw EWriteFileStreamError(err);
}

// The handle is opened for writing alone, so a read is refused without a system call.
int64_t TWriteFileStream::Read(void*, int64_t) {
  throw EReadError(SafeFormat(_("Error reading from \"%s\""), {FFileName}), ERROR_ACCESS_DENIED);
}

int64_t TWriteFileStream::Write(const void* Buffer, int64_t Count) {
  if (Count <= 0) return 0;
  int64_t written = 0;
  if (uint32_t err = FsWriteAll(FHandle.Get(), Buffer, Count, written))
    throw EWriteFileStreamError(err);
  return written;
}

int64_t TWriteFileStream::Seek(int64_t Offset, TSeekOrigin Origin) {
  const int whence = Origin == soBeginning ? SEEK_SET : Origin == soCurrent ? SEEK_CUR : SEEK_END;
  int64_t position = 0;
  if (uint32_t err = FsSeek(FHandle.Get(), Offset, whence, position))
    throw EStreamError(SafeFormat(_("Error seeking in \"%s\""), {FFileName}), err);
  return position;
}

int64_t TWriteFileStream::GetSize() {
  TFsStat st;
  if (uint32_t err = FsStatFd(FHandle.Get(), st))
    throw EStreamError(SafeFormat(_("Error reading from \"%s\""), {FFileName}), err);
  return st.Size;
}

void TWriteFileStream::SetSize(int64_t NewSize) {
  if (uint32_t err = FsTruncate(FHandle.Get(), NewSize)) throw EWriteFileStreamError(err);
}

uint32_t TWriteFileStream::Flush() { return FsSync(FHandle.Get()); }

uint32_t TWriteFileStream::Close() {
  // A second call returns 0, so a late write error is reported only by the call that really
  // closes.
  if (!FHandle.IsOpen()) return 0;
  return FHandle.Close();
}

// --- TZipStream -------------------------------------------------------------------

int64_t TZipStream::Read(void* Buffer, int64_t Count) {
  // A negative FPosition means unknown. A read moves the file pointer without being tracked, so
  // the next position query has to ask the system.
  FPosition = -1;
  return TExtFileStream::Read(Buffer, Count);
}

uint32_t TZipStream::Read(void* Buffer, int64_t Count, int64_t& ReadCount) {
  FPosition = -1;
  return TExtFileStream::Read(Buffer, Count, ReadCount);
}

uint32_t TZipStream::Write(const void* Buffer, int64_t Count, int64_t& WriteCount) {
  const uint32_t Err = TExtFileStream::Write(Buffer, Count, WriteCount);
  // A failed write may have moved the pointer by an unknown amount, so the position is dropped.
  // After a good one it advances: 100 known and 50 written gives 150. An unknown position stays
  // unknown until a Seek.
  if (Err != 0 || FPosition < 0)
    FPosition = -1;
  else
    FPosition += WriteCount;
  return Err;
}

int64_t TZipStream::Write(const void* Buffer, int64_t Count) {
  int64_t written = 0;
  // Goes through the overload above, which keeps FPosition in step.
  if (uint32_t err = Write(Buffer, Count, written)) throw EWriteFileStreamError(err);
  return written;
}

int64_t TZipStream::Seek(int64_t Offset, TSeekOrigin Origin) {
  // Asking for the current position costs no system call while it is known.
  if (Origin == soCurrent && Offset == 0 && FPosition >= 0) return FPosition;
  // Forgotten first, so a Seek that throws leaves no stale position behind.
  FPosition = -1;
  FPosition = TExtFileStream::Seek(Offset, Origin);
  return FPosition;
}

// --- TCopyStreamThread ------------------------------------------------------------

TCopyStreamThread::TCopyStreamThread(TStream& ASource, TStream& ADest, int64_t ALength,
                                     bool ASuspend, bool ASpeedLimit, uint32_t ABufSize)
    : FLength(ALength),
      FSpeedLimit(ASpeedLimit),
      FBufSize(std::max<uint32_t>(ABufSize, 1)),
      FBuffer(FBufSize),
      sSource(ASource),
      sDest(ADest) {
  // Started in the body, once the initialisers above have set up the buffer and stream references
  // the thread uses.
  if (!ASuspend) Start();
}

TCopyStreamThread::~TCopyStreamThread() {
  // The destructor blocks until the copy has run to its end or failed, so both streams must
  // outlive this object.
  if (!FThread.joinable()) return;
  // A paused copy would never end: let it run out.
  FPaused = false;
  FEvent.SetEvent();
  FThread.join();
}

void TCopyStreamThread::Start() {
  // A copy runs once: a call while it runs or after it ended does nothing.
  if (FThread.joinable() || FDone) return;
  FThread = std::thread([this] { Execute(); });
}

void TCopyStreamThread::SetPaused(bool Value) {
  if (FDone || FPaused == Value) return;
  // The thread meets the event between blocks, so a block under way is still finished after a
  // pause.
  FPaused = Value;
  if (Value)
    FEvent.ResetEvent();
  else
    FEvent.SetEvent();
}

bool TCopyStreamThread::WaitFor(int64_t TimeoutMs) {
  std::unique_lock<std::mutex> lock(FDoneLock);
  // A negative timeout waits without limit; otherwise the result tells whether the copy ended in
  // time.
  if (TimeoutMs < 0) {
    FDoneChanged.wait(lock, [this] { return FDone.load(); });
    return true;
  }
  return FDoneChanged.wait_for(lock, std::chrono::milliseconds(TimeoutMs),
                               [this] { return FDone.load(); });
}

uint32_t TCopyStreamThread::CopyBlocks() {
  uint32_t result = 0;
  do {
    // With a buffer of 65536 and a length of 150000 the blocks are 65536, 65536 and 18928. A
    // length of 0 makes one pass that moves nothing but still reports progress.
    const int64_t n = std::min<int64_t>(FBufSize, FLength);
    FEvent.WaitFor();
    int64_t got = 0;
    try {
      // Cleared so that an older error is not taken for the cause of a short read.
      SetLastError(0);
      got = sSource.ReadFull(FBuffer.data(), n);
      if (got < n) {
        // A plain end of data leaves no system error behind.
        if (GetLastError() == 0) SetLastError(ERROR_HANDLE_EOF);
        FSysErrMsg = FormatLastSystemError();
        result = ekRead;
      }
    } catch (const std::exception& e) {
      FSysErrMsg = e.what();
      result = ekRead;
    }
    // A block that came up short is neither counted nor written.
    if (result != 0) break;

    // Counted before the write, so the total reported includes the block about to be written.
    FTotal += got;
    if (FOnSProgress) FOnSProgress(acCopy, FTotal, FSpeedLimit);
    try {
      int64_t written = 0;
      // A destination may take part of a block; the rest is offered again. One that takes nothing
      // without raising an error counts as a full disk.
      while (written < got) {
        const int64_t w = sDest.Write(FBuffer.data() + written, got - written);
        if (w <= 0) break;
        written += w;
      }
      if (written < got) result = ekDiskSpace;
    } catch (const EStreamError& e) {
      FSysErrMsg = e.what();
      // A full disk is told apart, as in every other copy of the engine.
      result = IsErrorNumber(e.ErrorCode, ERROR_DISK_FULL) ? ekDiskSpace : ekWrite;
    } catch (const std::exception& e) {
      FSysErrMsg = e.what();
      result = ekWrite;
    }
    FLength -= got;
  } while (FLength > 0 && result == 0);
  return result;
}

void TCopyStreamThread::Execute() {
  const uint32_t result = CopyBlocks();
  // The buffer is released now, since the object may live on long after the copy.
  FBuffer.clear();
  FBuffer.shrink_to_fit();
  // A copy paused during its last block reports itself done only when resumed.
  FEvent.WaitFor();
  // Set before FDone, so whoever sees the copy done also sees its error.
  if (result != 0) FError = result | errOriginCopy;
  {
    // The lock keeps the change from falling between a waiter's check of FDone and its sleep,
    // where the notification would be lost.
    std::lock_guard<std::mutex> lock(FDoneLock);
    FDone = true;
  }
  FDoneChanged.notify_all();
}
