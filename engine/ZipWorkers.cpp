/*
 * Runs the data work for one zip entry per worker object: writing, verifying, extracting or
 * comparing it. Each Execute runs one routine that returns an error code, and passes that code to
 * FinishThread. Work starts at the archive stream's current position, so the zip object must place
 * the stream first and leave it alone until the worker has finished. Extraction and comparison
 * share ExtractEntry, which differs only in the stream it fills. Encrypted data is decrypted into
 * a staging stream before it is unpacked, and comparison also stages the unpacked result.
 */
#include "engine/ZipWorkers.h"

#include <algorithm>

#include "core/Translate.h"
#include "core/XlFileUtils.h"
#include "engine/ZLibEx.h"

namespace {

// The low byte is the kind and errError adds 0x100, so ekOpen gives 0x102. Callers such as
// RunWriteWorker mask with 0xFF to get the kind back. The zip origin is not part of these values;
// the constructors set it through FErrFlag.
constexpr TFileErrorCode kOpenFailed = errError | ekOpen;             // 0x102 (258)
constexpr TFileErrorCode kReadFailed = errError | ekRead;             // 0x104 (260)
constexpr TFileErrorCode kDecryptFailed = errError | ekDecrypt;       // 0x10B (267)
constexpr TFileErrorCode kCorrupt = errError | ekCorrupt;             // 0x109 (265)
constexpr TFileErrorCode kVerifyFailed = errError | ekVerify;         // 0x10C (268)
constexpr TFileErrorCode kNotFound = errError | ekNotFound;           // 0x10E (270)
constexpr TFileErrorCode kNoStream = errError | ekNoStream;           // 0x112 (274)

// The first Limit bytes of another stream from the position it had when
// the window was made, and not one byte more, however the stream grows.
// Keeps the CRC of what was read through it: data that is encrypted
// without being deflated passes no other place that would compute it.
class TStreamWindow : public TStream {
public:
  // Limit below 0: up to the end the stream had at that moment.
  TStreamWindow(std::unique_ptr<TStream> AStream, int64_t Limit) : FStream(std::move(AStream)) {
    FStart = FStream->GetPosition();
    // With a stream of 1000 bytes at position 100, the rest is 900. A Limit of 500 makes FSize
    // 500, -1 leaves 900, and 0 gives an empty window. A position beyond the end counts as empty
    // rather than negative.
    FSize = std::max<int64_t>(FStream->GetSize() - FStart, 0);
    if (Limit >= 0) FSize = std::min(FSize, Limit);
  }

  // Relies on the inner stream standing at FStart + FPos; this method and Seek both keep that
  // true. At FPos 450 of 500, a request for 4096 bytes is cut to 50, and the next one returns 0 as
  // the end of data.
  int64_t Read(void* Buffer, int64_t Count) override {
    const int64_t n = std::min(Count, FSize - FPos);
    if (n <= 0) return 0;
    const int64_t got = FStream->Read(Buffer, n);
    // Only bytes really delivered enter the CRC and move the position, so a short read stays
    // consistent and a zero or negative result changes nothing.
    if (got > 0) {
      FCrc = Crc32(FCrc, Buffer, got);
      FPos += got;
    }
    return got;
  }
  int64_t Write(const void*, int64_t) override {
    throw EWriteError(_("The source of an entry cannot be written to"));
  }
  // Positions are relative to the window, so -10 from the end of a 500-byte window gives 490.
  // Targets outside the window are clamped to its edges. The CRC is not rewound, so reading a
  // stretch again would count it twice.
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override {
    const int64_t base = Origin == soBeginning ? 0 : Origin == soCurrent ? FPos : FSize;
    const int64_t target = std::clamp<int64_t>(base + Offset, 0, FSize);
    if (target != FPos) FStream->SetPosition(FStart + target);
    FPos = target;
    return FPos;
  }
  int64_t GetSize() override { return FSize; }
  // Meaningful when the window was read once from its start to its end.
  uint32_t Crc() const { return FCrc; }

private:
  std::unique_ptr<TStream> FStream;
  uint32_t FCrc = 0;
  int64_t FStart = 0;
  int64_t FSize = 0;
  int64_t FPos = 0;
};

// The archive stream as a worker's destination: the worker writes through
// it, the zip object keeps owning the stream.
class TStreamRef : public TStream {
public:
  // Holds a plain reference, so destroying the wrapper leaves the archive stream open. The archive
  // stream must outlive the wrapper.
  explicit TStreamRef(TStream& AStream) : FStream(AStream) {}
  int64_t Read(void* Buffer, int64_t Count) override { return FStream.Read(Buffer, Count); }
  int64_t Write(const void* Buffer, int64_t Count) override { return FStream.Write(Buffer, Count); }
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override { return FStream.Seek(Offset, Origin); }
  int64_t GetSize() override { return FStream.GetSize(); }
  void SetSize(int64_t NewSize) override { FStream.SetSize(NewSize); }

private:
  TStream& FStream;
};

}  // namespace

// --- Writing ---------------------------------------------------------------------------

TZipThread::TZipThread(const std::string& ASourceName, TEncryption* AEncryption,
                       bool ASpeedLimit, int32_t ABufSize, TThreadPriority APriority,
                       TFileProgressEvent AOnProgress)
    : TGZipThread(ASourceName, std::string(), AEncryption, ABufSize, APriority, TNoStart()),
      FSpeedLimit(ASpeedLimit) {
  FErrFlag = errOriginZip;
  SetOnProgress(std::move(AOnProgress));
}

void TZipThread::ReportProgress(TFileAction AAction, bool ASpeedLimit, int64_t ACount) {
  // The limit applies only when both the report and this worker ask for it; a worker built with
  // ASpeedLimit off never passes the flag on.
  TGZipThread::ReportProgress(AAction, ASpeedLimit && FSpeedLimit, ACount);
}

TZipWriteThread::TZipWriteThread(const std::string& AFileName, TEncryption* AEncryption,
                                 TStream* ZStream, bool ACompress, bool ASuspend,
                                 bool ASpeedLimit, int32_t ABufSize, TThreadPriority APriority,
                                 TFileProgressEvent AOnProgress, int64_t AMaxSize)
    : TZipThread(AFileName, AEncryption, ASpeedLimit, ABufSize, APriority, std::move(AOnProgress)),
      FZStream(ZStream),
      FEntryCompress(ACompress),
      FMaxSize(AMaxSize) {
  // Starting is the last step because the thread may call Execute at once: every field must be set
  // and the object must already be of its final type.
  if (!ASuspend) Start();
}

TZipWriteThread::TZipWriteThread(std::unique_ptr<TStream> ASource, TEncryption* AEncryption,
                                 TStream* ZStream, bool ACompress, bool ASuspend,
                                 bool ASpeedLimit, int32_t ABufSize, TThreadPriority APriority,
                                 TFileProgressEvent AOnProgress, int64_t AMaxSize)
    : TZipThread(std::string(), AEncryption, ASpeedLimit, ABufSize, APriority,
                 std::move(AOnProgress)),
      FZStream(ZStream),
      FEntryCompress(ACompress),
      FMaxSize(AMaxSize) {
  // Parked here until WriteEntry takes it. As SourceName is empty for this constructor, WriteEntry
  // does not open a file in its place.
  sSource = std::move(ASource);
  if (!ASuspend) Start();
}

void TZipWriteThread::Execute() {
  const TFileErrorCode result = WriteEntry();
  // The source goes in every case, also one the caller handed over.
  ReleaseStreams();
  FinishThread(result);
}

// Finds the source, wraps it in a window that fixes its length, then either writes the entry into
// the archive or only reads the source through. A failure before the last step returns its code
// with nothing written to the archive.
TFileErrorCode TZipWriteThread::WriteEntry() {
  std::unique_ptr<TStream> source = std::move(sSource);
  if (!SourceName.empty()) {
    try {
      // Other programs may keep writing to the file while it is read. That is tolerable because
      // the window built below fixes how many bytes are taken.
      source = std::make_unique<TExtFileStream>(SourceNameXL, fmOpenRead | fmShareDenyNone);
    } catch (const std::exception& e) {
      FSysErrMsg = e.what();
      return kOpenFailed;
    }
  }
  if (!source) return kNoStream;
  // sSource only knows the base stream type, so this pointer is kept to reach Crc(). It stays
  // valid as long as sSource holds the window, which is until Execute releases the streams.
  TStreamWindow* window = nullptr;
  try {
    auto windowed = std::make_unique<TStreamWindow>(std::move(source), FMaxSize);
    window = windowed.get();
    sSource = std::move(windowed);
  } catch (const std::exception& e) {
    FSysErrMsg = e.what();
    return kReadFailed;
  }
  if (FZStream) {
    // sDest owns what it holds, so it gets a wrapper: releasing it frees the wrapper and not the
    // zip object's stream.
    sDest = std::make_unique<TStreamRef>(*FZStream);
    const TFileErrorCode result = WriteZipEntryData(*sSource, FEntryCompress);
    // The window saw the source bytes before deflating or encryption, so this CRC is right for
    // each way of storing them. After a failure it would cover only part of the source and is not
    // taken.
    if (result == 0) FCrc = window->Crc();
    return result;
  }
  const int64_t size = sSource->GetSize();
  // A negative count announces the size of the step that follows; the reports during the work
  // carry positive running totals.
  ReportProgress(acPrepare, false, -size);
  return CopyBlocks(*sSource, nullptr, size, true);
}

// --- Verifying -------------------------------------------------------------------------

TZipVerifyThread::TZipVerifyThread(TEncryption* AEncryption, uint32_t ACrc, TStream& ZStream,
                                   int64_t ALength, int64_t USize, bool ACompress,
                                   bool ASuspend, bool ASpeedLimit, int32_t ABufSize,
                                   TThreadPriority APriority, TFileProgressEvent AOnProgress)
    : TZipThread(std::string(), AEncryption, ASpeedLimit, ABufSize, APriority,
                 std::move(AOnProgress)),
      FZStream(ZStream),
      FExpectedCrc(ACrc),
      FEntryCompress(ACompress),
      FLength(ALength),
      FSize(USize) {
  if (!ASuspend) Start();
}

void TZipVerifyThread::Execute() { FinishThread(VerifyEntry()); }

TFileErrorCode TZipVerifyThread::VerifyEntry() {
  FCrc = 0;
  // For encrypted data the decryption result alone decides. FExpectedCrc and FSize are not
  // compared here, which matters for AE-2 entries, whose headers hold 0 as CRC.
  if (FCrypting) {
    ReportProgress(acVerify, false, -FLength);
    return CryptResult(FCrypting->DecryptStreamEx(FZStream, nullptr, FLength, true, CancelTest()),
                       kVerifyFailed);
  }
  // Announces the unpacked size, not FLength, because the reports that follow count unpacked
  // bytes, as UTotal in ReadStored does.
  ReportProgress(acVerify, false, -FSize);
  TFileErrorCode result = 0;
  // An inflater handed no data at all would take the end for damage.
  if (FLength > 0)
    result = FEntryCompress ? InflateFromStream(FZStream, nullptr, FLength, true) : ReadStored();
  // The size is checked as well as the CRC, so a wrong recorded size fails even when the data is
  // intact. An earlier read error or cancel keeps its own code. An entry with no data skips both
  // readers and passes only with a CRC and size of 0.
  if (result == 0 && (FCrc != FExpectedCrc || UTotal != FSize)) result = kVerifyFailed;
  return result;
}

// Reads in blocks of at most FBufSize: 150000 bytes with a buffer of 65536 go as 65536, 65536 and
// 18928. Pausing and cancelling take effect between blocks.
TFileErrorCode TZipVerifyThread::ReadStored() {
  int64_t left = FLength;
  while (left > 0) {
    WaitIfPaused();
    const int64_t n = std::min<int64_t>(FBufSize, left);
    int64_t got = 0;
    try {
      got = FZStream.ReadFull(FBuffer.data(), n);
    } catch (const std::exception& e) {
      FSysErrMsg = e.what();
      return kReadFailed;
    }
    // A short read means the archive ends inside the entry. No exception was thrown, so there is
    // no system message to keep.
    if (got < n) return kReadFailed;
    UTotal += got;
    ReportProgress(acVerify, true, UTotal);
    FCrc = Crc32(FCrc, FBuffer.data(), got);
    left -= got;
    // Also tested after the last block, so a cancel that arrives then still ends the check as
    // cancelled instead of passed.
    if (IsUserBreak()) return ekUserBreak;
  }
  return 0;
}

// --- Extracting ------------------------------------------------------------------------

TZipReadThread::TZipReadThread(TStream& ZStream, const std::string& AFileName,
                               TStream* ADest, TEncryption* AEncryption,
                               const TZipFileInfo& AZipInfo, bool ARdLocalHeader,
                               bool ASpeedLimit, int32_t ABufSize, TThreadPriority APriority,
                               TFileProgressEvent AOnProgress, TNoStart)
    : TUnZipThread(std::string(), AFileName, AEncryption, true, ABufSize, APriority),
      FZStream(ZStream),
      FDestStream(ADest),
      FZipInfo(AZipInfo),
      RdLocalHeader(ARdLocalHeader),
      FSpeedLimit(ASpeedLimit) {
  FErrFlag = errOriginZip;
  // The zip reader stamps the entry's own time and attributes afterwards.
  FCopyTimeStamp = false;
  FCopyAttr = false;
  SetOnProgress(std::move(AOnProgress));
}

TZipReadThread::TZipReadThread(TStream& ZStream, const std::string& AFileName,
                               TEncryption* AEncryption, const TZipFileInfo& AZipInfo,
                               bool ASuspend, bool ASpeedLimit, int32_t ABufSize,
                               TThreadPriority APriority, TFileProgressEvent AOnProgress)
    : TZipReadThread(ZStream, AFileName, nullptr, AEncryption, AZipInfo, false, ASpeedLimit,
                     ABufSize, APriority, std::move(AOnProgress), TNoStart()) {
  if (!ASuspend) Start();
}

TZipReadThread::TZipReadThread(TStream& ZStream, TStream* ADest, TEncryption* AEncryption,
                               const TZipFileInfo& AZipInfo, bool ASuspend, bool ASpeedLimit,
                               int32_t ABufSize, TThreadPriority APriority,
                               TFileProgressEvent AOnProgress)
    : TZipReadThread(ZStream, std::string(), ADest, AEncryption, AZipInfo, false, ASpeedLimit,
                     ABufSize, APriority, std::move(AOnProgress), TNoStart()) {
  if (!ASuspend) Start();
}

// FZipInfo starts out empty and is filled from the local header before extraction. With no
// encryption object, an entry whose header is flagged as encrypted ends with kDecryptFailed.
TZipReadThread::TZipReadThread(TStream& ZStream, TStream* ADest, bool ASuspend,
                               bool ASpeedLimit, int32_t ABufSize, TThreadPriority APriority,
                               TFileProgressEvent AOnProgress)
    : TZipReadThread(ZStream, std::string(), ADest, nullptr, TZipFileInfo(), true, ASpeedLimit,
                     ABufSize, APriority, std::move(AOnProgress), TNoStart()) {
  if (!ASuspend) Start();
}

void TZipReadThread::ReportProgress(TFileAction AAction, bool ASpeedLimit, int64_t ACount) {
  TUnZipThread::ReportProgress(AAction, ASpeedLimit && FSpeedLimit, ACount);
}

void TZipReadThread::Execute() {
  TFileErrorCode result = 0;
  // A file name takes precedence over a stream. Only the stream branch can read the local header;
  // the constructor that takes a file name expects a complete AZipInfo.
  if (!DestName.empty()) {
    result = ExtractToOwnFile();
  } else if (!FDestStream) {
    result = kNoStream;
  } else {
    result = ReadHeaderIfAsked();
    if (result == 0) result = ExtractEntry(*FDestStream);
  }
  FinishThread(result);
}

TFileErrorCode TZipReadThread::ExtractToOwnFile() {
  if ((FZipInfo.Flag & kZipFlagEncrypted) != 0) {
    if (!FCrypting) return kDecryptFailed;
    // The key mode has to be set before the password is tested, since the entry may have been
    // written with another strength than the one the encryption object was set up for.
    UseEntryKeyMode();
    if (TFileErrorCode result = CheckPassword(FZStream)) return result;
  }
  // The new file replaces a former one of that name only once complete.
  FOverwrite = true;
  if (TFileErrorCode result = CreateDestination()) return result;
  // Any failure, a CRC mismatch included, leaves before FinishCopyEx, so an existing file of that
  // name is kept.
  if (TFileErrorCode result = ExtractEntry(*sDest)) {
    ReleaseStreams();
    return result;
  }
  // Puts the data on the medium and gives the file its ordinary mode.
  return FinishCopyEx(false, false, false, TFileTimestamps(), 0, 0);
}

// FCrypting must not be null; both callers test it first. A key mode outside the AES range leaves
// the object's own setting in force.
void TZipReadThread::UseEntryKeyMode() {
  if (FZipInfo.KeyMode >= kAesMinKeyMode && FZipInfo.KeyMode <= kAesMaxKeyMode)
    FCrypting->SetKeyMode(FZipInfo.KeyMode);
}

TFileErrorCode TZipReadThread::ReadHeaderIfAsked() {
  if (!RdLocalHeader) return 0;
  return ReadLocalHeader(FZStream, FZipInfo) ? 0 : kReadFailed;
}

// A plain entry goes straight to Dest and is judged by its CRC afterwards, so Dest may already
// hold bad data when an error returns. An encrypted entry is decrypted completely first, so a
// wrong password leaves Dest untouched.
TFileErrorCode TZipReadThread::ExtractEntry(TStream& Dest) {
  FCrc = 0;
  if ((FZipInfo.Flag & kZipFlagEncrypted) == 0) {
    ReportProgress(acUnCompress, false, -FZipInfo.USize);
    TFileErrorCode result = 0;
    // An entry without data skips both readers; FCrc stays 0, and the entry passes only if its
    // recorded CRC is 0 too.
    if (FZipInfo.CSize > 0) {
      result = FZipInfo.Method == kZipMethodDeflated
                   ? InflateFromStream(FZStream, &Dest, FZipInfo.CSize, true, FZipInfo.USize)
                   : CopyBlocks(FZStream, &Dest, FZipInfo.USize, true);
    }
    if (result == 0 && FCrc != FZipInfo.Crc) result = kCorrupt;
    return result;
  }
  if (!FCrypting) return kDecryptFailed;
  UseEntryKeyMode();
  ReportProgress(acDecrypt, false, -FZipInfo.CSize);
  std::unique_ptr<TStream> plain;
  if (TFileErrorCode result =
          CreateStagingStream(FZipInfo.CSize, kZipExtractMemoryLimit, plain))
    return result;
  const TFileErrorCode decrypted =
      CryptResult(FCrypting->DecryptStreamEx(FZStream, plain.get(), FZipInfo.CSize, true,
                                             CancelTest()),
                  kDecryptFailed);
  // The password fitted but the data does not match its code: damage, not
  // a wrong password. What was decrypted is still unpacked, for a
  // comparison to tell where it differs; the entry stays a failure.
  const bool damaged = decrypted == kDecryptFailed && FCrypting->DataDamaged();
  if (decrypted != 0 && !damaged) return decrypted;
  int64_t size = 0;
  try {
    size = plain->GetSize();
    // Decrypting left the stage positioned after the data it wrote; without this the unpacking
    // below would start at the end and find nothing.
    plain->SetPosition(0);
  } catch (const std::exception& e) {
    FSysErrMsg = e.what();
    return kReadFailed;
  }
  ReportProgress(acUnCompress, false, -size);
  TFileErrorCode result = 0;
  // An empty file is encrypted without being deflated: nothing to inflate.
  // Other tools also encrypt data they did not deflate.
  if (size > 0)
    result = FZipInfo.Method == kZipMethodStored
                 ? CopyBlocks(*plain, &Dest, size, false)
                 : InflateFromStream(*plain, &Dest, size, false, FZipInfo.USize);
  // Damage outranks what unpacking reported, success as well as an inflate error, so altered data
  // cannot pass as good. Only a cancel is kept, because then the user ended the work.
  return damaged && ErrorKind(result) != ekUserBreak ? kCorrupt : result;
}

// --- Comparing -------------------------------------------------------------------------

TZipCompareThread::TZipCompareThread(TStream& ZStream, const std::string& ARefName,
                                     TEncryption* AEncryption, const TZipFileInfo& AZipInfo,
                                     bool ASuspend, bool ASpeedLimit, int32_t ABufSize,
                                     TThreadPriority APriority, TFileProgressEvent AOnProgress)
    : TZipReadThread(ZStream, ARefName, nullptr, AEncryption, AZipInfo, false, ASpeedLimit,
                     ABufSize, APriority, std::move(AOnProgress), TNoStart()) {
  if (!ASuspend) Start();
}

TZipCompareThread::TZipCompareThread(TStream& ZStream, std::unique_ptr<TStream> ARef,
                                     TEncryption* AEncryption, const TZipFileInfo& AZipInfo,
                                     bool ASuspend, bool ASpeedLimit, int32_t ABufSize,
                                     TThreadPriority APriority, TFileProgressEvent AOnProgress)
    : TZipReadThread(ZStream, std::string(), nullptr, AEncryption, AZipInfo, false,
                     ASpeedLimit, ABufSize, APriority, std::move(AOnProgress), TNoStart()) {
  sSource = std::move(ARef);
  if (!ASuspend) Start();
}

// Replaces the extracting Execute altogether. That is essential: DestName holds the reference file
// here, and the inherited version would extract over it.
void TZipCompareThread::Execute() {
  const TFileErrorCode result = CompareEntry();
  // The reference goes in every case, also one the caller handed over.
  ReleaseStreams();
  FinishThread(result);
}

TFileErrorCode TZipCompareThread::CompareEntry() {
  if (!DestName.empty()) {
    // Opened first; only a failed open asks whether the reference is there
    // at all (a lookup less per entry).
    try {
      sSource = std::make_unique<TExtFileStream>(DestNameXL, fmOpenRead | fmShareDenyNone | fmNoAccessTime);
    } catch (const std::exception& e) {
      // A missing reference gets its own code without a system message; a file that exists but
      // cannot be opened keeps the message of the failed open.
      if (!LongFileExists(DestNameXL, true)) return kNotFound;
      FSysErrMsg = e.what();
      return kOpenFailed;
    }
  }
  if (!sSource) return kNoStream;
  if (TFileErrorCode result = ReadHeaderIfAsked()) return result;
  // Staged by the size it unpacks to: a highly compressed entry must not
  // fill the memory.
  std::unique_ptr<TStream> extracted;
  // An entry of 60 KB that unpacks to 50 MB is staged as 50 MB, which is over the 1 MB memory
  // limit. The larger of the two sizes is used because small or encrypted data can take more room
  // packed than unpacked.
  const int64_t expected = std::max(FZipInfo.USize, FZipInfo.CSize);
  if (TFileErrorCode result = CreateStagingStream(expected, kZipExtractMemoryLimit, extracted))
    return result;
  // ExtractEntry may have filled part of the stage before failing, so the error goes on together
  // with both streams for a closer look at where they differ.
  if (TFileErrorCode result = ExtractEntry(*extracted))
    return ExplainDamage(result, *sSource, *extracted);
  return CompareStreams(*sSource, *extracted, false);
}
