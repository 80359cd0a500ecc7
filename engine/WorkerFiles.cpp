#include "engine/WorkerFiles.h"

#include <fcntl.h>
#include <sys/stat.h>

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

mode_t DefaultFileMode() {
  static const mode_t mode = [] {
    // Reading the umask through umask(2) would change it for a moment
    // under the other threads' feet.
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
      if (line.rfind("Umask:", 0) == 0)
        return static_cast<mode_t>(0666 & ~std::stoul(line.substr(6), nullptr, 8));
    }
    return static_cast<mode_t>(0644);
  }();
  return mode;
}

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
                          const TReplaceCheck& Check) {
  // Entries of DirFd, or full paths; the name an entry is taken aside to
  // lies beside To.
  const auto Rename = [&](const std::string& A, const std::string& B, bool Over) {
    if (DirFd >= 0) return FsRenameAt(DirFd, A, B, Over);
    return Over ? FsRename(A, B) : DirRenameNoReplace(A, B);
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
  // The file taken aside back at its name, or, when another file took the
  // name meanwhile, beside it under a visible name: never left hidden.
  const auto PutBack = [&](const std::string& Aside) {
    const uint32_t Err = Rename(Aside, To, false);
    if (!Taken(Err)) return Err;
    TFsFd Folder;
    if (DirFd < 0 && FsOpen(ExtractFileDir(To), O_RDONLY | O_DIRECTORY, 0, Folder) != 0) return Err;
    std::string Placed;
    bool Beside = false;
    return TempRecoverAsideAt(DirFd >= 0 ? DirFd : Folder.Get(), ExtractFileName(Aside), Placed,
                              Beside) == 0 && !Placed.empty()
               ? ERROR_ALREADY_EXISTS
               : Err;
  };
  if (!Check) return Rename(From, To, Replace);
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
    if (S_ISDIR(St.Mode)) return Rename(From, To, true);
    // The file found is taken aside in one step, so the file judged is the
    // very file replaced: one written between a look and a rename over it
    // would be lost unjudged.
    // Not a temporary's name: a sweep of leftovers must never remove a
    // file of the user's that a crash or a race left aside; the restore's
    // sweep puts it back instead (TempRecoverAsideAt).
    const std::string AsideName = AsideFileName(ExtractFileName(To), TempUniqueValue());
    const std::string Aside = (DirFd >= 0 ? std::string() : ExtractFilePath(To)) + AsideName;
    Err = Rename(To, Aside, false);
    if (Err == ERROR_FILE_NOT_FOUND || Taken(Err)) continue;
    if (Err != 0) return Err;
    if (Look(Aside, St) != 0 || !Check(St)) {
      // To be kept: back in place, never over a file that appeared
      // meanwhile (that one is newer still; the kept file then goes beside
      // it under a visible name).
      Err = PutBack(Aside);
      return Err == 0 ? ERROR_ALREADY_EXISTS : Err;
    }
    Err = Rename(From, To, false);
    if (Err == 0 || Taken(Err)) {
      // In place, or a file appeared meanwhile and stays: the one taken
      // aside was older either way.
      Remove(Aside);
      return Err == 0 ? 0 : ERROR_ALREADY_EXISTS;
    }
    PutBack(Aside);
    return Err;
  }
  return ERROR_ALREADY_EXISTS;
}
