#pragma once
// The files the workers create themselves: a new output under a hidden
// unique name beside its target, and scratch data that has no name at all.
// New files start private (0600): the data of a protected source must not
// be readable by others while it is being written; an output gets its real
// mode when it is finished.
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "core/Streams.h"
#include "platform/FileSystem.h"

// A stream on a file the worker created; failures raise stream errors that
// name FileName (a write error carries the system's text alone).
class TFdStream : public TStream {
public:
  TFdStream(TFsFd AFd, std::string AFileName);

  int64_t Read(void* Buffer, int64_t Count) override;
  int64_t Write(const void* Buffer, int64_t Count) override;
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override;
  int64_t GetSize() override;
  void SetSize(int64_t NewSize) override;
  int Handle() const { return FFd.Get(); }
  uint32_t Flush();
  uint32_t Close();
  // Starts the medium's writing of every block as soon as it is written
  // (StartWriteBack), for outputs that the run makes durable once at its
  // end rather than one by one.
  void SetWriteBack(bool Value) { FWriteBack = Value; }

private:
  TFsFd FFd;
  std::string FFileName;
  bool FWriteBack = false;
  int64_t FPosition = 0;  // where the next write lands, for the write-back
};

// Asks the medium to start writing Count bytes of Fd from Offset (0: up to
// the end) without waiting for them: the one sync at the end of a run then
// finds little left to wait for, and dirty pages do not pile up while many
// files are written. The first MiB of a file waits until the file grows
// beyond it: small files are left to that sync. A hint: failures are of no
// concern here, a real one shows in that sync.
void StartWriteBack(int Fd, int64_t Offset, int64_t Count);

// Makes an output stream durable and closes it (a TFdStream or a
// TWriteFileStream; other streams are left as they are); 0 or the system
// error.
uint32_t FlushAndClose(TStream* Stream);

// Whether a source looked at as Before, and as Now after it was read, was
// written to meanwhile: the same file with another size, modification or
// change time. (Another file under its name is not: the one read was read
// whole.)
bool ChangedWhileRead(const TFsStat& Before, const TFsStat& Now);

// The permission bits a new output is created with (before the umask).
inline constexpr mode_t kOutputCreationMode = 0600;

// A new file beside Target under a unique name that hides it from file
// listings and stays within NAME_MAX, opened for writing; FILE_FLAG_WRITE_
// THROUGH in WriteMode makes every write reach the medium. 0 or the system
// error.
uint32_t CreateUniqueFile(const std::string& Target, uint32_t WriteMode, TFsFd& Fd,
                          std::string& Name);

// The same in the open folder DirFd (created relative to it, never through
// a link); Entry receives the new name in that folder.
uint32_t CreateUniqueFileAt(int DirFd, const std::string& Target, uint32_t WriteMode, TFsFd& Fd,
                            std::string& Entry);

// A new output without a name in the open folder DirFd, which takes its
// target's name only once it is whole (LinkUnnamedAt): nothing of it shows
// in the folder while it is written, and nothing is left if the process
// dies. False where the file system makes no such files; the caller then
// makes one with CreateUniqueFileAt.
bool CreateUnnamedFileAt(int DirFd, uint32_t WriteMode, TFsFd& Fd);

// The mode a new file gets from this process (the umask applied).
mode_t DefaultFileMode();
// The same for a new folder.
mode_t DefaultFolderMode();

// A stream for scratch data: memory when ExpectedSize is at most
// MemoryLimit, else a file in Folder that is unlinked at once, so nothing
// remains whatever happens. None, with the system's text in Error, when
// that file cannot be made.
std::unique_ptr<TStream> NewStagingStream(int64_t ExpectedSize, int64_t MemoryLimit,
                                          const std::string& Folder, std::string& Error);

// Whether the file found at an output's name when the output is put in
// place (a link not followed) may be replaced. A look before the write is
// old by then: a file may have appeared, or changed, since.
using TReplaceCheck = std::function<bool(const TFsStat& Existing)>;

// Puts the finished output From in place as To: entries of the open folder
// DirFd, or full paths when DirFd is negative. Without Check a file at To
// is replaced when Replace; with Check, only when Check allows it, decided
// against the file as it is then (the two trade names in one exchange, and
// trade back when the file that went must stay). ERROR_ALREADY_EXISTS when a file
// at To was kept (From is left for the caller to remove); 0 or the system
// error. BeforeReplacing, when given, runs once before a step that takes
// the place of an existing entry (the output's sync, say); its error ends
// the call with nothing replaced.
uint32_t PutOutputInPlace(int DirFd, const std::string& From, const std::string& To, bool Replace,
                          const TReplaceCheck& Check,
                          const std::function<uint32_t()>& BeforeReplacing = nullptr);
