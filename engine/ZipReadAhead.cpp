// Entries of one archive extracted side by side: each worker reads its
// entry through a position of its own on the archive's descriptor, so any
// number of them read the archive at once while the reader's own stream
// stays untouched. The entries of a zip are independent of each other;
// only their booking (log, counters) keeps the archive's order, and that is
// the caller's.
#include <fcntl.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/FileTimes.h"
#include "core/Translate.h"
#include "core/XlFileUtils.h"
#include "engine/WorkerFiles.h"
#include "engine/ZipRead.h"
#include "engine/ZipWorkers.h"
#include "platform/FileSystem.h"
#include "platform/SysErrors.h"

namespace {

constexpr TFileErrorCode kReadFailed = errError | ekRead;
constexpr TFileErrorCode kWriteFailed = errError | ekWrite;
constexpr TFileErrorCode kDiskFull = errError | ekDiskSpace;
constexpr TFileErrorCode kDecryptFailed = errError | ekDecrypt;
constexpr TFileErrorCode kUnsupported = errError | ekFormat;
constexpr TFileErrorCode kCorrupt = errError | ekCorrupt;

// The archive file read at a position of this stream's own: pread on a
// descriptor that others read at the same time. Small reads are served from
// one read of AWindow bytes, so the local header, its name and the data of a
// small entry cost one call instead of three.
class TPreadStream : public TStream {
public:
  TPreadStream(int AFd, int64_t ASize, std::string AName, int64_t AWindow)
      : FFd(AFd), FSize(ASize), FName(std::move(AName)), FWindow(AWindow) {}

  int64_t Read(void* Buffer, int64_t Count) override {
    const int64_t want = std::min(Count, FSize - FPosition);
    if (want <= 0) return 0;
    if (FPosition < FBufStart || FPosition >= FBufStart + static_cast<int64_t>(FBuf.size())) {
      if (want >= FWindow) return ReadAt(Buffer, want);
      if (Fill() == 0) return 0;
    }
    const int64_t at = FPosition - FBufStart;
    const int64_t got = std::min(want, static_cast<int64_t>(FBuf.size()) - at);
    std::memcpy(Buffer, FBuf.data() + at, static_cast<size_t>(got));
    FPosition += got;
    return got;
  }
  int64_t Write(const void*, int64_t) override { throw EWriteError("archive is read-only"); }
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override {
    const int64_t target = Origin == soBeginning ? Offset
                           : Origin == soCurrent ? FPosition + Offset
                                                 : FSize + Offset;
    if (target < 0) throw EReadError("seek before the start of the archive");
    FPosition = target;
    return FPosition;
  }
  int64_t GetSize() override { return FSize; }

private:
  int64_t ReadAt(void* Buffer, int64_t Count) {
    int64_t got = 0;
    if (const uint32_t err = FsReadAt(FFd, Buffer, Count, FPosition, got))
      throw EReadError(SafeFormat(_("Error reading from \"%s\""), {FName}), err);
    FPosition += got;
    return got;
  }
  int64_t Fill() {
    FBuf.resize(static_cast<size_t>(std::min(FWindow, FSize - FPosition)));
    int64_t got = 0;
    if (const uint32_t err =
            FsReadAt(FFd, FBuf.data(), static_cast<int64_t>(FBuf.size()), FPosition, got)) {
      FBuf.clear();
      throw EReadError(SafeFormat(_("Error reading from \"%s\""), {FName}), err);
    }
    FBuf.resize(static_cast<size_t>(got));
    FBufStart = FPosition;
    return got;
  }

  int FFd;
  int64_t FSize;
  std::string FName;
  int64_t FWindow;
  int64_t FPosition = 0;
  std::vector<uint8_t> FBuf;
  int64_t FBufStart = 0;
};

// One entry into its file in the open folder DirFd: the local header read
// on the worker's thread, the data extracted under a hidden unique name,
// the entry's mode and time set on the open file, and the rename at the
// end (TCopyThread::FinishThread). The encryption object is the worker's.
class TZipEntryFileThread : public TZipReadThread {
public:
  TZipEntryFileThread(std::unique_ptr<TStream> AArchive, const TPkHeader& AHeader,
                      std::string AErrText, const std::string& ADest, int ADirFd,
                      std::unique_ptr<TEncryption> ACrypt, int32_t ABufSize,
                      TFileProgressEvent AOnProgress)
      : TZipReadThread(*AArchive, ADest, ACrypt.get(), TZipFileInfo(), true, true, ABufSize,
                       tpNormal, std::move(AOnProgress)),
        FArchive(std::move(AArchive)),
        FHeader(AHeader),
        FErrText(std::move(AErrText)),
        FCryptOwned(std::move(ACrypt)) {
    SetDestFolder(ADirFd);
    // As the reader's own extraction: nothing is looked at before the
    // rename, which replaces a file and fails on a folder in the way.
    SetTargetLookedAt(true);
  }
  ~TZipEntryFileThread() override {
    // The archive view and the encryption object are this object's: the
    // body must be over before they go.
    if (!Done()) {
      CancelThread();
      WaitFor();
    }
    AttachEncryption(nullptr);
  }

protected:
  void Execute() override {
    TFileErrorCode result = Extract();
    // A failure without a text of its own names the archive, as the
    // reader's own extraction does; so does the archive's damage.
    if (ErrorKind(result) == ekCorrupt)
      FSysErrMsg = ArchiveDamageText(FErrText, FSysErrMsg);
    else if (result != 0 && (result & 0xF00) != errWarning && ErrorKind(result) != ekUserBreak &&
             FSysErrMsg.empty())
      FSysErrMsg = FErrText;
    FinishThread(result);
  }

private:
  // The local header, checked as the reader's own extraction checks it.
  TFileErrorCode OpenEntry() {
    try {
      FZStream.SetPosition(FHeader.Offset);
      if (const TFileErrorCode result = ReadEntryHeader(FZStream, FHeader, FZipInfo, FSysErrMsg))
        return result;
    } catch (const EStreamError& e) {
      FSysErrMsg = e.what();
      return kReadFailed;
    }
    if (FZipInfo.Flag & kZipFlagEncrypted) {
      if (FHeader.CompMethod != kZipMethodAes || FHeader.EncVers == 0 ||
          (FHeader.EncMeth != kZipMethodStored && FHeader.EncMeth != kZipMethodDeflated))
        return kUnsupported;
      if (!FCrypting) return kDecryptFailed;
      FCrypting->SetKeyMode(FZipInfo.KeyMode);
      FZipInfo.Method = FHeader.EncMeth;
    }
    return 0;
  }

  TFileErrorCode Extract() {
    if (TFileErrorCode result = OpenEntry()) return result;
    // A wrong password is found before anything is created.
    if ((FZipInfo.Flag & kZipFlagEncrypted) != 0) {
      if (TFileErrorCode result = CheckPassword(FZStream)) return result;
    }
    // The new file replaces a former one of that name only once complete.
    FOverwrite = true;
    if (TFileErrorCode result = CreateDestination()) return result;
    TFileErrorCode result = ExtractEntry(*sDest);
    // The authentication code covers the encrypted bytes; an AE-1 entry
    // also carries the CRC of what they decompress to, which must hold.
    if (result == 0 && (FZipInfo.Flag & kZipFlagEncrypted) && FHeader.EncVers == 1 &&
        FCrc != FZipInfo.Crc)
      result = kCorrupt;
    if (result != 0) {
      ReleaseStreams();
      return result;
    }
    // Mode and time on the open file, the time last: nothing written after
    // it changes it.
    auto* out = static_cast<TFdStream*>(sDest.get());
    const uint32_t permError = ApplyEntryPermissions(out->Handle(), FHeader);
    uint32_t timeError = ERROR_INVALID_PARAMETER;
    TFsTime mtime;
    if (EntryModTime(FHeader, mtime)) timeError = FsSetTimesFd(out->Handle(), nullptr, &mtime);
    // Not synced here: the run makes its files durable once at its end.
    // A late write error (network file systems) shows at the close.
    if (const uint32_t err = FlushAndClose(sDest.get())) {
      ReleaseStreams();
      FSysErrMsg = FormatSystemError(err);
      return err == ERROR_DISK_FULL ? kDiskFull : kWriteFailed;
    }
    ReleaseStreams();
    if (timeError != 0) {
      FSysErrMsg = FormatSystemError(timeError);
      return errWarning | ekTimestamp;
    }
    if (permError != 0) {
      FSysErrMsg = FormatSystemError(permError);
      return errWarning | ekAttributes;
    }
    return 0;
  }

  std::unique_ptr<TStream> FArchive;
  // A copy: the directory hands out its entries as copies, which end
  // before the worker does.
  const TPkHeader FHeader;
  const std::string FErrText;
  std::unique_ptr<TEncryption> FCryptOwned;
};

// A block no larger than the entry needs: allocating the reader's whole
// block costs more than a small entry's data.
int32_t BlockFor(const TPkHeader& Header, int32_t BufferSize) {
  const int64_t smallest = std::min<int64_t>(64 << 10, BufferSize);
  return static_cast<int32_t>(
      std::clamp<int64_t>(std::max(Header.USize, Header.CSize) + 1, smallest, BufferSize));
}

}  // namespace

std::unique_ptr<TCopyThread> TZipRead::NewExtractWorker(int Index,
                                                         const std::string& DestFilename,
                                                         int DirFd,
                                                         std::unique_ptr<TEncryption> Crypt) {
  if (Index < 0 || Index >= static_cast<int>(FEntries.size()) || DirFd < 0) return nullptr;
  const TZipDirEntry entry = FEntries[static_cast<size_t>(Index)];
  const TPkHeader& header = *entry.Header;
  if (header.IsDir || header.IsLink() || IsUnsafeArchiveName(entry.Name)) return nullptr;
  const bool supported = [](uint16_t Method) {
    return Method == kZipMethodStored || Method == kZipMethodDeflated;
  }(header.CompMethod == kZipMethodAes ? header.EncMeth : header.CompMethod);
  if (!supported) return nullptr;
  if ((header.GpFlag & kZipFlagEncrypted) &&
      (header.CompMethod != kZipMethodAes || !Crypt))
    return nullptr;
  if (!(header.GpFlag & kZipFlagEncrypted)) Crypt.reset();
  const int32_t block = BlockFor(header, FBufferSize);
  // A split set is read across its parts, each worker through a view of
  // its own on the parts held since the directory was read.
  if (FNumSeg != 0) {
    std::unique_ptr<TStream> set = HeldSetView(header.Segment);
    if (!set) return nullptr;
    auto worker = std::make_unique<TZipEntryFileThread>(
        std::move(set), header, SafeFormat(_("Error reading from \"%s\""), {ZName}),
        AddLongPathPrefix(DestFilename), DirFd, std::move(Crypt), block, FOnProgress);
    worker->SetReplaceCheck(FReplaceCheck);
    return worker;
  }
  // The archive's size, looked up once for all its workers.
  if (FAheadSize < 0) {
    try {
      FAheadSize = FStream->GetSize();
    } catch (const EStreamError&) {
      return nullptr;
    }
  }
  // The header's fixed part, a name and extra field of usual length, and the
  // data of a small entry, or the start of a larger one's.
  const int64_t window =
      std::clamp<int64_t>(kZipLocalHeaderSize + 512 + header.CSize, 4096, 256 << 10);
  auto view = std::make_unique<TPreadStream>(FStream->Handle(), FAheadSize, ZName, window);
  auto worker = std::make_unique<TZipEntryFileThread>(
      std::move(view), header, SafeFormat(_("Error reading from \"%s\""), {ZName}),
      AddLongPathPrefix(DestFilename), DirFd, std::move(Crypt), block, FOnProgress);
  worker->SetReplaceCheck(FReplaceCheck);
  return worker;
}
