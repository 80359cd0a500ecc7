/*
 * Runs the worker threads that upload one local file to an FTP server, download one, or compare a
 * remote file with its local counterpart, with gzip, zip or encryption handled on the way. Each
 * thread body binds the shared client's progress callback, runs a chain of steps that pass on an
 * error code (0 for success), and then ends the thread with that code. Packed data is staged as a
 * whole: an upload is built before it is sent, and a download is received before it is unpacked.
 * Cancelling a worker also aborts the client's current transfer.
 */
#include "transfer/FtpThreads.h"

#include <utility>

#include "core/FileTimes.h"
#include "engine/GzFormats.h"
#include "transfer/FtpUtils.h"

namespace {

// Each of these combines the error bit with a kind, so kReadFailed is 0x100 | 4 = 0x104.
constexpr TFileErrorCode kCreateFailed = errError | ekCreate;          // 0x101
constexpr TFileErrorCode kOpenFailed = errError | ekOpen;              // 0x102
constexpr TFileErrorCode kReadFailed = errError | ekRead;              // 0x104
constexpr TFileErrorCode kWriteFailed = errError | ekWrite;            // 0x105
constexpr TFileErrorCode kEncryptFailed = errError | ekEncrypt;        // 0x10A
constexpr TFileErrorCode kDecryptFailed = errError | ekDecrypt;        // 0x10B
constexpr TFileErrorCode kNotFound = errError | ekNotFound;            // 0x10E
constexpr TFileErrorCode kFtpConnectFailed = errError | ekFtpConnect;  // 0x11A
// Carries no errError bit, which keeps it distinct from kReadFailed: 4 against 0x104.
constexpr TFileErrorCode kHeaderUnreadable = ekRead;                   // 4

// The client's progress goes to the worker while its body runs, and to
// nobody afterwards: a later worker on the same client binds it anew.
class TWorkBinding {
public:
  // Holds only a reference, so the client must outlive the binding. The destructor clears the
  // callback on every way out of the block, exceptions included, because the callback captures the
  // worker's this pointer.
  TWorkBinding(TExtFtp& Ftp, TWorkEvent Event) : FFtp(Ftp) { FFtp.OnWork = std::move(Event); }
  ~TWorkBinding() { FFtp.OnWork = nullptr; }
  TWorkBinding(const TWorkBinding&) = delete;
  TWorkBinding& operator=(const TWorkBinding&) = delete;

private:
  TExtFtp& FFtp;
};

// Like the two helpers after it, turns an exception of the stream into false plus its text, so
// that callers can carry on with plain error codes. Size keeps its former value on failure.
bool SizeOf(TStream& Stream, int64_t& Size, std::string& Error) {
  try {
    Size = Stream.GetSize();
    return true;
  } catch (const std::exception& e) {
    Error = e.what();
    return false;
  }
}

bool PositionOf(TStream& Stream, int64_t& Position, std::string& Error) {
  try {
    Position = Stream.GetPosition();
    return true;
  } catch (const std::exception& e) {
    Error = e.what();
    return false;
  }
}

bool Rewind(TStream& Stream, std::string& Error) {
  try {
    Stream.SetPosition(0);
    return true;
  } catch (const std::exception& e) {
    Error = e.what();
    return false;
  }
}

// A cancelled operation becomes ekUserBreak whatever Failure the caller names; only a real error
// takes the caller's code.
TFileErrorCode FromOpResult(TOpResult Result, TFileErrorCode Failure) {
  switch (Result) {
    case orOk: return 0;
    case orUserBreak: return ekUserBreak;
    case orError: break;
  }
  return Failure;
}

}  // namespace

// --- Upload -----------------------------------------------------------------------------

TWriteFtpThread::TWriteFtpThread(TExtFtp& AFtp, const std::string& ASourceName,
                                 const std::string& ADestDir, const std::string& ADestName,
                                 TEncryption* AEncryption, TCopyOptions AOptions, bool ASuspend,
                                 int32_t ABufSize, TThreadPriority APriority)
    : TGZipThread(ASourceName, ADestName, AEncryption, ABufSize, APriority, TNoStart()),
      FFtp(AFtp),
      FDestDir(ADestDir) {
  auto has = [AOptions](TCopyOption Option) { return (AOptions & CopyOptionBit(Option)) != 0; };
  FCompress = has(coCompress);
  FZipCompress = has(coZipCompress);
  FVerify = has(coVerify);
  SetTempDir(AFtp.TempDir());
  // The first match wins, so an encrypted gzip upload reports its errors as gzip, and
  // errOriginEncrypt is left for encryption without packing.
  FErrFlag = FZipCompress ? errOriginZip
             : FCompress  ? errOriginGzip
             : FCrypting  ? errOriginEncrypt
                          : errOriginCopy;
  // Must stay the last statement: the body may run at once and reads the fields set above. The
  // base is built with TNoStart for the same reason, since this class's members do not exist yet
  // at that point.
  if (!ASuspend) Start();
}

TWriteFtpThread::~TWriteFtpThread() {
  // The body uses members of this class: it must have ended before they go.
  if (!Done()) {
    // Within the destructor this call resolves to this class's CancelThread, so a transfer in
    // progress is aborted too and the wait need not last until the whole file has gone through.
    CancelThread();
    WaitFor(-1);
  }
}

void TWriteFtpThread::CancelThread() {
  // The base takes note of the request before the transfer is aborted. SendStream, returning from
  // the aborted transfer, then finds IsUserBreak true and reports a cancellation instead of an FTP
  // error.
  TGZipThread::CancelThread();
  FFtp.AbortTransfer();
}

// Read counts turn up here as well, because VerifyUpload fetches the file back through the same
// client. Running counts go out with true; the start of a phase is announced with false and the
// negated total.
void TWriteFtpThread::FtpWork(TWorkMode AWorkMode, int64_t AWorkCount) {
  ReportProgress(AWorkMode == TWorkMode::Write ? acFtpWrite : acFtpRead, true, AWorkCount);
}

void TWriteFtpThread::Execute() {
  TFileErrorCode result = 0;
  {
    // The inner block ends the binding before FinishThread, so the client no longer refers to this
    // worker once it counts as finished.
    TWorkBinding binding(FFtp, [this](TWorkMode Mode, int64_t Count) { FtpWork(Mode, Count); });
    result = OpenSource();
    if (result == 0) result = FZipCompress ? UploadZip() : UploadFile();
  }
  ReleaseStreams();
  FinishThread(result);
}

// Sends Stream under DestName. With Reenter the client first goes back to FDestDir through
// ReConnect; if that fails, nothing is sent and the result is kFtpConnectFailed.
TFileErrorCode TWriteFtpThread::SendStream(TStream& Stream, int64_t AnnounceSize, bool Reenter) {
  // An abort asked for before the transfer starts would be forgotten by it.
  if (IsUserBreak()) return ekUserBreak;
  ReportProgress(acFtpWrite, false, -AnnounceSize);
  TFileErrorCode result = 0;
  if (Reenter && !FFtp.ReConnect(FDestDir, true, true))
    result = kFtpConnectFailed;
  else
    result = FFtp.Flush(Stream, DestName, false);
  // The server's reply is kept first, then a cancellation overrides any result, even that of a
  // transfer that went through.
  if (result != 0) FSysErrMsg = FFtp.LastResponseString();
  if (IsUserBreak()) return ekUserBreak;
  return result;
}

// Fetches the uploaded file into a staging stream and compares it with the stream that was sent.
// The comparison is of the packed or encrypted bytes, so nothing has to be unpacked. A mismatch
// only yields an error; the file on the server is not removed here.
TFileErrorCode TWriteFtpThread::VerifyUpload(TStream& Stream) {
  int64_t size = 0;
  if (!SizeOf(Stream, size, FSysErrMsg)) return kReadFailed;
  ReportProgress(acVerify, false, -size);
  std::unique_ptr<TStream> check;
  if (TFileErrorCode result = CreateStagingStream(size, kFtpPackedMemoryLimit, check))
    return result;
  if (IsUserBreak()) return ekUserBreak;
  ReportProgress(acFtpRead, false, -size);
  TFileErrorCode result = FFtp.Fill(DestName, *check);
  if (result != 0) {
    FSysErrMsg = FFtp.LastResponseString();
    return result;
  }
  if (IsUserBreak()) return ekUserBreak;
  return CompareStreams(Stream, *check, false);
}

TFileErrorCode TWriteFtpThread::UploadZip() {
  const int64_t size = SourceFileData.FileSize;
  std::unique_ptr<TStream> buffer;
  if (TFileErrorCode result = CreateStagingStream(size, kFtpBufferMemoryLimit, buffer))
    return result;
  // The zip writer works on the destination stream: the buffer stands in
  // for it while the archive is built.
  sDest = std::move(buffer);
  TFileErrorCode result = WriteSingleEntryZip(FCompress);
  // Taken back before the result is looked at, so that sDest is empty again on failure as well and
  // the buffer is freed with this method.
  buffer = std::move(sDest);
  if (result != 0) return result;
  result = SendStream(*buffer, size, false);
  if (result != 0) return result;
  FFileSize = size;
  return FVerify ? VerifyUpload(*buffer) : 0;
}

TFileErrorCode TWriteFtpThread::UploadFile() {
  const uint32_t unixTime =
      static_cast<uint32_t>(FileTimeToUnix(SourceFileData.TimeStamps.LastWriteTime));
  // -1 stands for no encryption. It goes into the gzip header, where GunzipBuffer takes any
  // negative key mode to mean a plain body.
  const int32_t keyMode = FCrypting ? FCrypting->KeyMode() : -1;
  // Compression is tested first because UploadGzip handles encryption itself; the other order
  // would send an encrypted file without compressing it.
  if (FCompress) return UploadGzip(unixTime, keyMode);
  if (FCrypting) return UploadEncrypted(unixTime, keyMode);
  return UploadPlain();
}

// Appends the encrypted body to Buffer, which already holds the gzip header. The data is deflated
// before it is encrypted, since ciphertext hardly compresses. Each step runs only while result is
// 0, so the first failure is the one returned.
TFileErrorCode TWriteFtpThread::DeflateEncrypted(TStream& Buffer) {
  const int64_t size = SourceFileData.FileSize;
  std::unique_ptr<TStream> deflated;
  TFileErrorCode result = CreateStagingStream(size, kFtpBufferMemoryLimit, deflated);
  if (result == 0) result = DeflateToStream(*sSource, *deflated, false);
  // The file changed while it was read: the upload would not be the file.
  if (result == 0 && size != UTotal) result = kReadFailed;
  int64_t deflatedSize = 0;
  if (result == 0 && !SizeOf(*deflated, deflatedSize, FSysErrMsg)) result = kReadFailed;
  if (result == 0) {
    ReportProgress(acEncrypt, false, -deflatedSize);
    // Deflating leaves the stream at its end; without the rewind the encryption would find nothing
    // to read.
    if (!Rewind(*deflated, FSysErrMsg)) result = kReadFailed;
  }
  if (result == 0)
    result = FromOpResult(FCrypting->EncryptStreamEx(*deflated, Buffer, true, CancelTest()),
                          kEncryptFailed);
  // The trailer of an encrypted body carries no CRC: the AES code vouches
  // for the data.
  FCrc = 0;
  return result;
}

// Builds header, body and trailer in one buffer and sends it only when complete, so a failure in
// packing leaves the server untouched.
TFileErrorCode TWriteFtpThread::UploadGzip(uint32_t UnixTime, int32_t KeyMode) {
  const int64_t size = SourceFileData.FileSize;
  ReportProgress(acCompress, false, -size);
  std::unique_ptr<TStream> buffer;
  TFileErrorCode result = CreateStagingStream(size, kFtpBufferMemoryLimit, buffer);
  if (result == 0) result = WriteGzHeader(*buffer, FName, UnixTime, KeyMode);
  int64_t headerEnd = 0;
  if (result == 0 && !PositionOf(*buffer, headerEnd, FSysErrMsg)) result = kWriteFailed;
  if (result == 0 && FCrypting) {
    result = DeflateEncrypted(*buffer);
  } else if (result == 0) {
    result = DeflateToStream(*sSource, *buffer, true);
    // The same test for a changed source that DeflateEncrypted makes on its own path.
    if (result == 0 && size != UTotal) result = kReadFailed;
  }
  int64_t bodyEnd = 0;
  if (result == 0 && !PositionOf(*buffer, bodyEnd, FSysErrMsg)) result = kWriteFailed;
  if (result == 0) {
    // Counts the body alone: with the header ending at 30 and the body at 1030, CTotal is 1000. It
    // has to be taken before the trailer is appended. For an encrypted body it includes the
    // encryption's own header and trailer.
    CTotal = bodyEnd - headerEnd;
    result = WriteGzTrailer(*buffer, FCrc);
  }
  int64_t bufferSize = 0;
  if (result == 0 && !SizeOf(*buffer, bufferSize, FSysErrMsg)) result = kReadFailed;
  if (result == 0) result = SendStream(*buffer, bufferSize, true);
  if (result != 0) return result;
  FFileSize = bufferSize;
  return FVerify ? VerifyUpload(*buffer) : 0;
}

TFileErrorCode TWriteFtpThread::UploadEncrypted(uint32_t UnixTime, int32_t KeyMode) {
  const int64_t size = SourceFileData.FileSize;
  ReportProgress(acEncrypt, false, -size);
  std::unique_ptr<TStream> buffer;
  TFileErrorCode result = CreateStagingStream(size, kFtpBufferMemoryLimit, buffer);
  if (result == 0) {
    try {
      // The time stored here is what DecryptBuffer later hands on as FModTime.
      const std::string header = EncodeEncHeader(KeyMode, UnixTime, StoredAttributes());
      buffer->WriteBuffer(header.data(), static_cast<int64_t>(header.size()));
    } catch (const std::exception& e) {
      result = WriteFailure(e, kWriteFailed);
    }
  }
  if (result == 0)
    result = FromOpResult(FCrypting->EncryptStreamEx(*sSource, *buffer, true, CancelTest()),
                          kEncryptFailed);
  int64_t bufferSize = 0;
  if (result == 0 && !SizeOf(*buffer, bufferSize, FSysErrMsg)) result = kReadFailed;
  if (result == 0) {
    // Works back from the buffer to the number of source bytes encrypted. Were the three overheads
    // 20, 16 and 10 bytes, a buffer of 1046 would give 1000, which must equal the size found at
    // opening. This relies on a cipher that keeps the length; one that pads would fail the test
    // below.
    UTotal = bufferSize - kEncHeaderSize - FCrypting->GetHeaderSize() -
             FCrypting->GetTrailerSize();
    CTotal = UTotal;
    // The file changed while it was read: the upload would not be the file.
    if (UTotal != size) result = kReadFailed;
  }
  if (result == 0) result = SendStream(*buffer, bufferSize, true);
  if (result != 0) return result;
  FFileSize = bufferSize;
  return FVerify ? VerifyUpload(*buffer) : 0;
}

TFileErrorCode TWriteFtpThread::UploadPlain() {
  const int64_t size = SourceFileData.FileSize;
  // No staging here: the open source is sent as it is and, when verifying, compared with what
  // comes back. It must therefore stay open until this method returns.
  TFileErrorCode result = SendStream(*sSource, size, false);
  if (result != 0) return result;
  FFileSize = size;
  UTotal = CTotal = size;
  return FVerify ? VerifyUpload(*sSource) : 0;
}

// --- Download -------------------------------------------------------------------------------

TReadFtpThread::TReadFtpThread(TExtFtp& AFtp, const std::string& ASourceName,
                               const std::string& ADestName, int64_t AFileSize,
                               TEncryption* AEncryption, bool ACompress, bool AZipCompress,
                               bool ASuspend, int32_t ABufSize, TThreadPriority APriority)
    : TReadFtpThread(AFtp, ASourceName, ADestName, AFileSize, AEncryption, ACompress,
                     AZipCompress, ABufSize, APriority, TNoStart()) {
  // Starts only after the delegated constructor is through. TCompareFtpThread uses that
  // constructor directly, so its thread cannot begin while just the base part of the object
  // exists.
  if (!ASuspend) Start();
}

TReadFtpThread::TReadFtpThread(TExtFtp& AFtp, const std::string& ASourceName,
                               const std::string& ADestName, int64_t AFileSize,
                               TEncryption* AEncryption, bool ACompress, bool AZipCompress,
                               int32_t ABufSize, TThreadPriority APriority, TNoStart)
    : TGUnZipThread(ASourceName, ADestName, AEncryption, ABufSize, APriority,
                    TGUnZipThread::TNoStart()),
      FFtp(AFtp),
      FZipCompress(AZipCompress),
      FFileSize(AFileSize) {
  FCompress = ACompress;
  // Encryption alone has no origin of its own here, unlike in an upload, and counts as a copy.
  FErrFlag = FZipCompress ? errOriginZip : FCompress ? errOriginGunzip : errOriginCopy;
  // The downloaded file replaces the local one; its time is the caller's
  // business (ModTime), its mode the one new files get.
  SetOverwrite(true);
  SetCopyTimeStamp(false);
  SetTempDir(AFtp.TempDir());
}

TReadFtpThread::~TReadFtpThread() {
  // The body uses members of this class: it must have ended before they go.
  if (!Done()) {
    CancelThread();
    WaitFor(-1);
  }
}

void TReadFtpThread::CancelThread() {
  TGUnZipThread::CancelThread();
  FFtp.AbortTransfer();
}

void TReadFtpThread::FtpWork(TWorkMode AWorkMode, int64_t AWorkCount) {
  // Only received bytes count as progress of a download; write counts are dropped.
  if (AWorkMode == TWorkMode::Read) ReportProgress(acFtpRead, true, AWorkCount);
}

void TReadFtpThread::Execute() {
  TFileErrorCode result = 0;
  {
    TWorkBinding binding(FFtp, [this](TWorkMode Mode, int64_t Count) { FtpWork(Mode, Count); });
    result = DownloadFile();
  }
  FinishThread(result);
}

// Receives the remote file into Dest and rewinds it, ready for unpacking. CTotal becomes the
// number of bytes that arrived, not the FFileSize the caller announced. A cancellation takes
// precedence over the transfer's own result.
TFileErrorCode TReadFtpThread::Download(TStream& Dest) {
  // An abort asked for before the transfer starts would be forgotten by it.
  if (IsUserBreak()) return ekUserBreak;
  ReportProgress(acFtpRead, false, -FFileSize);
  const TFileErrorCode result = FFtp.Fill(SourceName, Dest);
  if (result != 0) FSysErrMsg = FFtp.LastResponseString();
  if (IsUserBreak()) return ekUserBreak;
  if (result != 0) return result;
  int64_t size = 0;
  if (!SizeOf(Dest, size, FSysErrMsg) || !Rewind(Dest, FSysErrMsg)) return kReadFailed;
  CTotal = size;
  return 0;
}

TFileErrorCode TReadFtpThread::GunzipBuffer(TStream& Buffer, TStream& Dest) {
  TGzHeader header;
  if (TFileErrorCode result = GetGzHeader(Buffer, header)) return result;
  // Set before the body is unpacked, so it may hold the header's time even when the method then
  // fails.
  FModTime = header.UnixTime;
  if (header.KeyMode < 0) {
    ReportProgress(acUnCompress, false, -header.USize);
    // Every member is checked against its own trailer.
    return InflateGzCopy(Buffer, &Dest);
  }
  // The header says the body is encrypted, but the worker was given no encryption to open it with.
  if (!FCrypting) return kDecryptFailed;
  int64_t position = 0, size = 0;
  if (!PositionOf(Buffer, position, FSysErrMsg) || !SizeOf(Buffer, size, FSysErrMsg))
    return kReadFailed;
  // The header's size is not trusted: the body is all but the trailer.
  const int64_t length = size - position - kGzTrailerSize;
  // With 1000 bytes in all, a header of 30 and the 8-byte gzip trailer, 962 are left for the body.
  // A file cut off within header or trailer gives zero or less and is refused.
  if (length <= 0) return kReadFailed;
  ReportProgress(acDecrypt, false, -size);
  // The key mode recorded in the file replaces the one the encryption object was set to, and must
  // do so before DecryptData.
  FCrypting->SetKeyMode(header.KeyMode);
  std::unique_ptr<TStream> deflated;
  TFileErrorCode result = CreateStagingStream(length, kFtpPackedMemoryLimit, deflated);
  if (result == 0) result = DecryptData(Buffer, deflated.get(), length);
  int64_t deflatedSize = 0;
  // The inflater needs the exact length of the decrypted data and a stream standing at its start.
  if (result == 0 && (!SizeOf(*deflated, deflatedSize, FSysErrMsg) || !Rewind(*deflated, FSysErrMsg)))
    result = kReadFailed;
  if (result == 0) {
    ReportProgress(acUnCompress, false, -deflatedSize);
    result = InflateFromStream(*deflated, &Dest, deflatedSize, false);
  }
  return result;
}

// FCrypting must be set; both callers test it first. The counterpart of UploadEncrypted: file
// header, then the encrypted body up to the end of the buffer.
TFileErrorCode TReadFtpThread::DecryptBuffer(TStream& Buffer, TStream& Dest) {
  int64_t size = 0;
  if (!SizeOf(Buffer, size, FSysErrMsg)) return kReadFailed;
  ReportProgress(acDecrypt, false, -size);
  TEncHeader header;
  if (CheckEncHeaderEx(Buffer, *FCrypting, header) != 0) return kHeaderUnreadable;
  int64_t position = 0;
  if (!PositionOf(Buffer, position, FSysErrMsg)) return kReadFailed;
  const int64_t length = size - position;
  if (TFileErrorCode result = DecryptData(Buffer, &Dest, length)) return result;
  // Takes off the encryption's own header and trailer: of a body of 1026 bytes with 16 and 10 of
  // overhead, 1000 are file content.
  UTotal = length - FCrypting->GetHeaderSize() - FCrypting->GetTrailerSize();
  // A header without a time leaves FModTime as it was.
  if (header.UnixTime != 0) FModTime = header.UnixTime;
  return 0;
}

TFileErrorCode TReadFtpThread::DownloadFile() {
  if (DestName.empty()) return kCreateFailed;
  // The destination comes first, so a local path that cannot be written fails before anything is
  // transferred.
  TFileErrorCode result = CreateDestination();
  if (result == 0) {
    // Packing is tested before encryption, because GunzipBuffer decrypts an encrypted gzip itself.
    if (FCompress || FZipCompress) {
      std::unique_ptr<TStream> buffer;
      result = CreateStagingStream(FFileSize, kFtpPackedMemoryLimit, buffer);
      if (result == 0) result = Download(*buffer);
      if (result == 0 && FZipCompress) {
        uint32_t unixTime = 0;
        result = ExtractZipEntryEx(*buffer, *sDest, unixTime);
        FModTime = unixTime;
      } else if (result == 0) {
        result = GunzipBuffer(*buffer, *sDest);
      }
    } else if (FCrypting) {
      std::unique_ptr<TStream> buffer;
      result = CreateStagingStream(FFileSize, kFtpBufferMemoryLimit, buffer);
      if (result == 0) result = Download(*buffer);
      if (result == 0) result = DecryptBuffer(*buffer, *sDest);
    } else {
      // Without packing or encryption the data goes straight into the destination, so both totals
      // are the same.
      result = Download(*sDest);
      UTotal = CTotal;
    }
  }
  // A failed step closes the streams and never reaches FinishCopyEx, which is left for a
  // destination written completely.
  if (result != 0) {
    ReleaseStreams();
    return result;
  }
  return FinishCopyEx(false, false, false, TFileTimestamps{}, 0, 0);
}

// --- Compare ----------------------------------------------------------------------------------

TFileErrorCode TReadFtpThread::CompareRemote() {
  // Here the destination name is the local file to compare with. It is only read, and when it is
  // missing the method ends before any transfer.
  TFileData local;
  if (!GetFileData(DestNameXL, local)) return kNotFound;
  try {
    sSource = std::make_unique<TExtFileStream>(DestNameXL, fmOpenRead | fmShareDenyNone);
  } catch (const std::exception& e) {
    FSysErrMsg = e.what();
    return kCreateFailed;
  }
  std::unique_ptr<TStream> buffer, copy;
  TFileErrorCode result = 0;
  if (FCompress || FZipCompress) {
    result = CreateStagingStream(FFileSize, kFtpPackedMemoryLimit, buffer);
    if (result == 0) result = Download(*buffer);
    // Sized by the local file, since the unpacked remote content should be just as long if the two
    // are equal.
    if (result == 0) result = CreateStagingStream(local.FileSize, kFtpPackedMemoryLimit, copy);
    if (result == 0)
      result = FZipCompress ? ExtractZipEntry(*buffer, *copy) : GunzipBuffer(*buffer, *copy);
  } else {
    // Here copy always receives the plain content; with encryption, buffer holds the downloaded
    // bytes until DecryptBuffer has turned them into it.
    result = CreateStagingStream(FFileSize, kFtpBufferMemoryLimit, copy);
    if (result == 0 && FCrypting) {
      result = CreateStagingStream(FFileSize, kFtpBufferMemoryLimit, buffer);
      if (result == 0) result = Download(*buffer);
      if (result == 0) result = DecryptBuffer(*buffer, *copy);
    } else if (result == 0) {
      result = Download(*copy);
    }
  }
  // Both sides are unpacked content at this point, in contrast to VerifyUpload, which compares the
  // stored form.
  if (result == 0) result = CompareStreams(*sSource, *copy, true);
  return result;
}

TCompareFtpThread::TCompareFtpThread(TExtFtp& AFtp, const std::string& ASourceName,
                                     const std::string& ADestName, int64_t AFileSize,
                                     TEncryption* AEncryption, bool ACompress, bool AZipCompress,
                                     bool ASuspend, int32_t ABufSize, TThreadPriority APriority)
    : TReadFtpThread(AFtp, ASourceName, ADestName, AFileSize, AEncryption, ACompress,
                     AZipCompress, ABufSize, APriority, TNoStart()) {
  if (!ASuspend) Start();
}

void TCompareFtpThread::Execute() {
  TFileErrorCode result = 0;
  {
    TWorkBinding binding(FFtp, [this](TWorkMode Mode, int64_t Count) { FtpWork(Mode, Count); });
    result = CompareRemote();
  }
  // CompareRemote leaves the local file open on success and failure alike, so it is closed here
  // for both.
  ReleaseStreams();
  FinishThread(result);
}
