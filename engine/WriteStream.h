#pragma once
// What the copy workers and the zip classes share for writing: file streams
// whose failed writes raise the system error number (so a full disk, 112,
// can be told from other failures), the text of such errors, and the worker
// that copies a byte range from one open stream to another.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/ErrorTexts.h"
#include "core/FileUtils.h"
#include "core/Streams.h"
#include "engine/AesLib.h"
#include "platform/FileSystem.h"

// "System error: " followed by the system text of the code.
std::string FormatSystemError(uint32_t ErrorCode);
// The same for the calling thread's last error (platform/SysErrors.h).
std::string FormatLastSystemError();

// A failed write or creation of a write stream. ErrorCode (inherited) is the
// Windows-numbered system error; it is also an EWriteError, so a handler of
// stream errors in general sees the code too.
class EWriteFileStreamError : public EWriteError {
public:
  // Message: FormatSystemError(ECode).
  explicit EWriteFileStreamError(uint32_t ECode);
  EWriteFileStreamError(const std::string& Message, uint32_t ECode) : EWriteError(Message, ECode) {}
};

// Creation flags of TWriteFileStream (WriteMode). Write-through makes every
// write reach the medium before it returns (O_DSYNC), so that a verifying
// re-read sees the disk; the sequential-scan hint has no effect on a file
// that is only written.
inline constexpr uint32_t FILE_FLAG_WRITE_THROUGH = 0x80000000;
inline constexpr uint32_t FILE_FLAG_SEQUENTIAL_SCAN = 0x08000000;

// A write-only file stream.
class TWriteFileStream : public TStream {
public:
  // Overwrite: create or truncate; otherwise fail when the file exists
  // (ErrorCode 80). ShareMode is accepted for the callers' sake; Linux
  // enforces no sharing modes. Raises EWriteFileStreamError.
  TWriteFileStream(const std::string& AFileName, bool Overwrite, uint32_t WriteMode,
                   uint16_t ShareMode);
  ~TWriteFileStream() override = default;
  TWriteFileStream(const TWriteFileStream&) = delete;
  TWriteFileStream& operator=(const TWriteFileStream&) = delete;

  // Raises EReadError: the file is open for writing only.
  int64_t Read(void* Buffer, int64_t Count) override;
  // Writes all of Buffer, or raises EWriteFileStreamError with the system
  // error (112 when the disk is full).
  int64_t Write(const void* Buffer, int64_t Count) override;
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override;
  int64_t GetSize() override;
  void SetSize(int64_t NewSize) override;

  const std::string& FileName() const { return FFileName; }
  int Handle() const { return FHandle.Get(); }
  // Flushes the file's data to the medium; 0 or the system error.
  uint32_t Flush();
  // Closes the file now; 0 or the error the close reported (network file
  // systems report late write failures only here). Later calls return 0.
  uint32_t Close();

private:
  std::string FFileName;
  TFsFd FHandle;
};

// The archive file of the zip classes: a file stream (modes as
// TExtFileStream takes them) whose failed writes raise
// EWriteFileStreamError with the system error. It knows its position
// without asking the system: the writer takes it for every entry's header.
class TZipStream : public TExtFileStream {
public:
  TZipStream(const std::string& AFileName, uint16_t Mode, uint32_t Rights = 0)
      : TExtFileStream(AFileName, Mode, Rights) {}
  int64_t Read(void* Buffer, int64_t Count) override;
  int64_t Write(const void* Buffer, int64_t Count) override;
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override;
  uint32_t Read(void* Buffer, int64_t Count, int64_t& ReadCount);
  uint32_t Write(const void* Buffer, int64_t Count, int64_t& WriteCount);

private:
  // Negative where a failed or partial call left it unknown.
  int64_t FPosition = 0;
};

// Copies Length bytes from the current position of Source to the current
// position of Dest in a thread of its own. The owner starts it (unless it
// was started by the constructor), waits with WaitFor, then reads ErrorCode
// and SysErrorMsg. It can be paused, not cancelled.
//
// OnProgress runs on the copying thread, once per block, with (acCopy,
// bytes copied so far, the speed-limit flag); the copy waits for it, so a
// handler can slow the copy down by returning late. Handlers must be
// thread-safe.
class TCopyStreamThread {
public:
  // ABufSize: the block size (at least 1); memory stays at one block
  // whatever Length is. Starts at once unless ASuspend.
  TCopyStreamThread(TStream& ASource, TStream& ADest, int64_t ALength, bool ASuspend,
                    bool ASpeedLimit, uint32_t ABufSize);
  // Waits for the copy to end; a paused copy is resumed first.
  ~TCopyStreamThread();
  TCopyStreamThread(const TCopyStreamThread&) = delete;
  TCopyStreamThread& operator=(const TCopyStreamThread&) = delete;

  // Starts a thread created suspended; later calls do nothing.
  void Start();
  // Set before Start.
  void SetOnProgress(TFileProgressEvent Handler) { FOnSProgress = std::move(Handler); }

  bool Paused() const { return FPaused.load(); }
  // Ignored once the copy has ended or when unchanged.
  void SetPaused(bool Value);

  // The copy has ended (successfully or not).
  bool Done() const { return FDone.load(); }
  // Waits until Done, at most TimeoutMs milliseconds (negative: without
  // limit); returns Done.
  bool WaitFor(int64_t TimeoutMs = -1);

  // Valid once Done: 0, or 0x1004 (read), 0x1005 (write), 0x1007 (short
  // write or full disk); SysErrorMsg holds the system text or the
  // exception's message.
  uint32_t ErrorCode() const { return FError; }
  const std::string& SysErrorMsg() const { return FSysErrMsg; }

private:
  void Execute();
  uint32_t CopyBlocks();

  TFileProgressEvent FOnSProgress;
  uint32_t FError = 0;
  std::string FSysErrMsg;
  int64_t FLength;
  int64_t FTotal = 0;
  bool FSpeedLimit;
  std::atomic<bool> FPaused{false};
  TEvent FEvent{true};
  uint32_t FBufSize;
  std::vector<uint8_t> FBuffer;
  TStream& sSource;
  TStream& sDest;

  std::mutex FDoneLock;
  std::condition_variable FDoneChanged;
  std::atomic<bool> FDone{false};
  std::thread FThread;
};
