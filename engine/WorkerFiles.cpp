#include "engine/WorkerFiles.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <fstream>

#include "core/ErrorTexts.h"
#include "core/PathUtils.h"
#include "core/Translate.h"
#include "engine/WriteStream.h"
#include "platform/Dirs.h"
#include "platform/SysErrors.h"
#include "platform/TempFiles.h"

// --- TFdStream -----------------------------------------------------------------------

TFdStream::TFdStream(TFsFd AFd, std::string AFileName)
    : FFd(std::move(AFd)), FFileName(std::move(AFileName)) {}

int64_t TFdStream::Read(void* Buffer, int64_t Count) {
  int64_t got = 0;
  if (uint32_t err = FsRead(FFd.Get(), Buffer, Count, got))
    throw EReadError(SafeFormat(_("Error reading from \"%s\""), {FFileName}), err);
  return got;
}

int64_t TFdStream::Write(const void* Buffer, int64_t Count) {
  if (Count <= 0) return 0;
  int64_t written = 0;
  if (uint32_t err = FsWriteAll(FFd.Get(), Buffer, Count, written))
    throw EWriteFileStreamError(err);
  if (FWriteBack) StartWriteBack(FFd.Get(), FPosition, written);
  FPosition += written;
  return written;
}

int64_t TFdStream::Seek(int64_t Offset, TSeekOrigin Origin) {
  const int whence = Origin == soBeginning ? SEEK_SET : Origin == soCurrent ? SEEK_CUR : SEEK_END;
  int64_t position = 0;
  if (uint32_t err = FsSeek(FFd.Get(), Offset, whence, position))
    throw EStreamError(SafeFormat(_("Error seeking in \"%s\""), {FFileName}), err);
  FPosition = position;
  return position;
}

int64_t TFdStream::GetSize() {
  TFsStat st;
  if (uint32_t err = FsStatFd(FFd.Get(), st))
    throw EStreamError(SafeFormat(_("Error reading from \"%s\""), {FFileName}), err);
  return st.Size;
}

void TFdStream::SetSize(int64_t NewSize) {
  if (uint32_t err = FsTruncate(FFd.Get(), NewSize)) throw EWriteFileStreamError(err);
}

uint32_t TFdStream::Flush() { return FFd.IsOpen() ? FsSync(FFd.Get()) : 0; }

uint32_t TFdStream::Close() { return FFd.IsOpen() ? FFd.Close() : 0; }

void StartWriteBack(int Fd, int64_t Offset, int64_t Count) {
  // A small file is left to the sync at the end: one request to the medium
  // per small file cost a restore of many of them more processor time than
  // the copying (on a virtual disk each request is a trip to the host),
  // where the sync writes them together. A large file is written back as it
  // grows, its first blocks with the step that reaches the bound.
  constexpr int64_t kSmallFile = int64_t(1) << 20;
  if (Count > 0 && Offset + Count < kSmallFile) return;
  if (Count > 0 && Offset < kSmallFile) {
    Count += Offset;
    Offset = 0;
  }
  sync_file_range(Fd, Offset, Count, SYNC_FILE_RANGE_WRITE);
}

// --- Outputs and scratch data ----------------------------------------------------------

uint32_t FlushAndClose(TStream* Stream) {
  if (auto* own = dynamic_cast<TFdStream*>(Stream)) {
    // No fsync per file: the run syncs the destination's file system once
    // before it records anything as backed up. close() still reports late
    // write errors (network file systems report them there).
    return own->Close();
  }
  if (auto* write = dynamic_cast<TWriteFileStream*>(Stream)) {
    if (uint32_t err = write->Flush()) return err;
    return write->Close();
  }
  return 0;
}

bool ChangedWhileRead(const TFsStat& Before, const TFsStat& Now) {
  if (Now.Dev != Before.Dev || Now.Ino != Before.Ino) return false;
  const auto Same = [](const TFsTime& A, const TFsTime& B) {
    return A.Sec == B.Sec && A.Nsec == B.Nsec;
  };
  return Now.Size != Before.Size || !Same(Now.Mtime, Before.Mtime) ||
         !Same(Now.Ctime, Before.Ctime);
}

uint32_t CreateUniqueFile(const std::string& Target, uint32_t WriteMode, TFsFd& Fd,
                          std::string& Name) {
  int flags = O_WRONLY;
  if (WriteMode & FILE_FLAG_WRITE_THROUGH) flags |= O_DSYNC;
  const uint32_t err = TempCreateLocked(ExtractFileDir(Target), '.' + ExtractFileName(Target),
                                        flags, kOutputCreationMode, Fd, Name);
  if (err) Name.clear();
  return err;
}

uint32_t CreateUniqueFileAt(int DirFd, const std::string& Target, uint32_t WriteMode, TFsFd& Fd,
                            std::string& Entry) {
  int flags = O_WRONLY;
  if (WriteMode & FILE_FLAG_WRITE_THROUGH) flags |= O_DSYNC;
  const uint32_t err = TempCreateLockedAt(DirFd, '.' + ExtractFileName(Target), flags,
                                          kOutputCreationMode, Fd, Entry);
  if (err) Entry.clear();
  return err;
}

bool CreateUnnamedFileAt(int DirFd, uint32_t WriteMode, TFsFd& Fd) {
  int flags = O_WRONLY;
  if (WriteMode & FILE_FLAG_WRITE_THROUGH) flags |= O_DSYNC;
  const int got = OpenUnnamedToNameAt(DirFd, flags, kOutputCreationMode);
  if (got < 0) return false;
  Fd = TFsFd(got);
  return true;
}

namespace {

mode_t ProcessUmask() {
  static const mode_t mask = [] {
    // Reading the umask through umask(2) would change it for a moment
    // under the other threads' feet.
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
      if (line.rfind("Umask:", 0) == 0)
        return static_cast<mode_t>(std::stoul(line.substr(6), nullptr, 8) & 0777);
    }
    return static_cast<mode_t>(022);
  }();
  return mask;
}

}  // namespace

mode_t DefaultFileMode() { return 0666 & ~ProcessUmask(); }

mode_t DefaultFolderMode() { return 0777 & ~ProcessUmask(); }

std::unique_ptr<TStream> NewStagingStream(int64_t ExpectedSize, int64_t MemoryLimit,
                                          const std::string& Folder, std::string& Error) {
  if (ExpectedSize <= MemoryLimit) return std::make_unique<TMemoryStream>();
  TFsFd fd;
  std::string path;
  if (uint32_t err = FsCreateTemp(RemovePathDelimiter(Folder), "zv-stage", 0600, fd, path)) {
    Error = EWriteFileStreamError(err).what();
    return nullptr;
  }
  // Unlinked at once: the data lives as long as the stream, not longer.
  FsUnlink(path);
  return std::make_unique<TFdStream>(std::move(fd), path);
}

uint32_t PutOutputInPlace(int DirFd, const std::string& From, const std::string& To, bool Replace,
                          const TReplaceCheck& Check,
                          const std::function<uint32_t()>& BeforeReplacing) {
  // Entries of DirFd, or full paths.
  const auto Rename = [&](const std::string& A, const std::string& B, bool Over) {
    if (DirFd >= 0) return FsRenameAt(DirFd, A, B, Over);
    return Over ? FsRename(A, B) : DirRenameNoReplace(A, B);
  };
  const int At = DirFd >= 0 ? DirFd : AT_FDCWD;
  const auto Exchange = [&](const std::string& A, const std::string& B) -> uint32_t {
    if (renameat2(At, A.c_str(), At, B.c_str(), RENAME_EXCHANGE) == 0) return 0;
    return SysErrorFromErrno(errno);
  };
  const auto Look = [&](const std::string& Name, TFsStat& St) {
    return DirFd >= 0 ? FsStatAt(DirFd, Name, false, St) : FsStat(Name, false, St);
  };
  const auto Remove = [&](const std::string& Name) {
    return DirFd >= 0 ? FsUnlinkAt(DirFd, Name) : FsUnlink(Name);
  };
  const auto Taken = [](uint32_t Err) {
    return Err == ERROR_ALREADY_EXISTS || Err == ERROR_FILE_EXISTS;
  };
  bool Prepared = !BeforeReplacing;
  const auto Prepare = [&]() -> uint32_t {
    if (Prepared) return 0;
    Prepared = true;
    return BeforeReplacing();
  };
  if (!Check) {
    if (!Replace || Prepared) return Rename(From, To, Replace);
    // A free name is taken without a look first, which would wait for the
    // folder's lock; a file found there is replaced once prepared for.
    const uint32_t Err = Rename(From, To, false);
    if (!Taken(Err)) return Err;
    if (const uint32_t Failed = Prepare()) return Failed;
    return Rename(From, To, true);
  }
  // The name is taken only while it is free: a file that appears between
  // two steps below is never replaced unasked.
  for (int Attempt = 0; Attempt < 3; ++Attempt) {
    uint32_t Err = Rename(From, To, false);
    if (!Taken(Err)) return Err;
    TFsStat St;
    Err = Look(To, St);
    if (Err == ERROR_FILE_NOT_FOUND) continue;  // gone again: the name is free
    if (Err != 0) return Err;
    // A folder in the way is an error of the rename, not a file to keep.
    if (S_ISDIR(St.Mode)) {
      if (const uint32_t Failed = Prepare()) return Failed;
      return Rename(From, To, true);
    }
    if (!Check(St)) return ERROR_ALREADY_EXISTS;
    if (const uint32_t Failed = Prepare()) return Failed;
    // The two files trade names in one step: the name never lacks a whole
    // file, and the file that went can be told from the file judged (one
    // saved at the name between the look and the exchange stays).
    Err = Exchange(From, To);
    if (Err == SysErrorFromErrno(EINVAL) || Err == SysErrorFromErrno(ENOSYS) ||
        Err == SysErrorFromErrno(EOPNOTSUPP))
      return Rename(From, To, true);  // no exchange here: judged just now
    if (Err == ERROR_FILE_NOT_FOUND) continue;
    if (Err != 0) return Err;
    TFsStat Gone;
    if (Look(From, Gone) == 0 && Gone.Dev == St.Dev && Gone.Ino == St.Ino) {
      Remove(From);
      return 0;
    }
    // Another file came meanwhile and must stay: the names trade back.
    Err = Exchange(From, To);
    return Err == 0 ? ERROR_ALREADY_EXISTS : Err;
  }
  return ERROR_ALREADY_EXISTS;
}
