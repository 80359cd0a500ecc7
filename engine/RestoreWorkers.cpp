/*
 * Unpacks stored copies to restore them or to compare them with a reference file. A restore opens
 * the copy, reads its header, checks the password and only then creates the destination, so a
 * wrong password leaves none behind; FinishCopyEx completes it with times, attributes and mode.
 * Encrypted deflate data is decrypted into a staging stream first and inflated only once its
 * authentication code has matched. The comparisons unpack with the same routines but hold the
 * streams the other way round: sSource is the reference, sDest the copy.
 */
#include "engine/RestoreWorkers.h"

#include "core/FileTimes.h"
#include "core/PathUtils.h"
#include "engine/ZipDialect.h"

namespace {

constexpr TFileErrorCode kCreateFailed = errError | ekCreate;        // 0x101
constexpr TFileErrorCode kOpenFailed = errError | ekOpen;            // 0x102
constexpr TFileErrorCode kReadFailed = errError | ekRead;            // 0x104
constexpr TFileErrorCode kDecryptFailed = errError | ekDecrypt;      // 0x10B
constexpr TFileErrorCode kCorrupt = errError | ekCorrupt;            // 0x109
constexpr TFileErrorCode kNotFound = errError | ekNotFound;          // 0x10E
// The second file of a comparison is the copy, the first the reference; the severity part tells
// them apart, as 0x302 against 0x102.
constexpr TFileErrorCode kSecondOpenFailed = errSecondFile | ekOpen;  // 0x302
constexpr TFileErrorCode kSecondNotFound = errSecondFile | ekNotFound;  // 0x30E
constexpr TFileErrorCode kHeaderUnreadable = ekRead;                 // 4
constexpr TFileErrorCode kBadHeader = ekHeader;                      // 8

// The rest of a stream from its position, and the position.
bool RestOf(TStream& Stream, int64_t& Position, int64_t& Rest, std::string& Error) {
  try {
    Position = Stream.GetPosition();
    Rest = Stream.GetSize() - Position;
    return true;
  } catch (const std::exception& e) {
    Error = e.what();
    return false;
  }
}

// Rewinds a staging stream and tells its size.
bool Rewind(TStream& Stream, int64_t& Size, std::string& Error) {
  try {
    Size = Stream.GetSize();
    Stream.SetPosition(0);
    return true;
  } catch (const std::exception& e) {
    Error = e.what();
    return false;
  }
}

}  // namespace

// --- Shared steps ------------------------------------------------------------------------

TRestoreThread::TRestoreThread(const std::string& ASourceName, const std::string& ADestName,
                               TEncryption* AEncryption, int32_t ABufSize,
                               TThreadPriority APriority)
    : TCopyThread(ASourceName, ADestName, true, ABufSize, APriority) {
  AttachEncryption(AEncryption);
}

// Reads salt and verifier, then goes back, because DecryptData reads them again from the same
// place. FCrypting must be set and already have the copy's key mode. After an exception the
// position is not restored.
TFileErrorCode TRestoreThread::CheckPassword(TStream& Source) {
  try {
    const int64_t position = Source.GetPosition();
    const bool match = FCrypting->ReadHeader(Source);
    Source.SetPosition(position);
    return match ? 0 : kDecryptFailed;
  } catch (const std::exception& e) {
    FSysErrMsg = e.what();
    return kReadFailed;
  }
}

// Looks at the entry at the current position and returns there, so that the extraction can read
// the same local header again. An unencrypted entry passes without a password; an encrypted one
// without FCrypting counts as a wrong password.
TFileErrorCode TRestoreThread::CheckZipEntryPassword(TStream& Source) {
  int64_t position = 0;
  try {
    position = Source.GetPosition();
  } catch (const std::exception& e) {
    FSysErrMsg = e.what();
    return kReadFailed;
  }
  TZipFileInfo info;
  if (!ReadLocalHeader(Source, info)) return kBadHeader;
  TFileErrorCode result = 0;
  if (info.Flag & kZipFlagEncrypted) {
    if (!FCrypting) return kDecryptFailed;
    FCrypting->SetKeyMode(info.KeyMode);
    result = CheckPassword(Source);
  }
  // The position is restored after a wrong password as well; only the early returns above leave
  // the stream where the reading stopped.
  try {
    Source.SetPosition(position);
  } catch (const std::exception& e) {
    FSysErrMsg = e.what();
    return kReadFailed;
  }
  return result;
}

TFileErrorCode TRestoreThread::DecryptData(TStream& Source, TStream* Dest, int64_t Length) {
  // Length is that of the whole AES stream with salt, verifier and code, and Source must stand at
  // the salt. A gzip trailer has to be subtracted by the caller.
  const TFileErrorCode result =
      CryptResult(FCrypting->DecryptStreamEx(Source, Dest, Length, true, CancelTest()),
                  kDecryptFailed);
  // The password fitted but the data does not match its code: damage, which
  // asking for another password would not mend.
  return result == kDecryptFailed && FCrypting->DataDamaged() ? kCorrupt : result;
}

TFileErrorCode TRestoreThread::ExtractZipEntryEx(TStream& Source, TStream& Dest,
                                                 uint32_t& UnixTime) {
  TZipFileInfo info;
  // The start of the local header is kept because the directory lookup below identifies the entry
  // by it, and ReadLocalHeader moves the stream on.
  int64_t headerAt = 0;
  try {
    headerAt = Source.GetPosition();
  } catch (const std::exception& e) {
    FSysErrMsg = e.what();
    return kReadFailed;
  }
  if (!ReadLocalHeader(Source, info)) return kBadHeader;
  // Streaming writers leave the sizes to the directory (and a descriptor
  // behind the data); the local header's zeros would cut the entry short.
  if ((info.Flag & kZipFlagDataDescriptor) && !ReadCentralEntrySizes(Source, headerAt, info)) return kBadHeader;
  UnixTime = static_cast<uint32_t>(DosTimeToUnix(static_cast<int32_t>(info.TimeStamp)));
  FCrc = 0;
  // FCrc starts anew for each entry but UTotal runs on, so the entry's size is a difference: 500
  // before and 700 after make 200 bytes.
  const int64_t before = UTotal;

  if (info.Flag & kZipFlagEncrypted) {
    if (!FCrypting) return kDecryptFailed;
    FCrypting->SetKeyMode(info.KeyMode);
    ReportProgress(acDecrypt, false, -info.CSize);
    // The entry is decrypted completely before anything reaches Dest, so data whose code does not
    // match is never inflated into it.
    std::unique_ptr<TStream> staging;
    TFileErrorCode result = CreateStagingStream(info.CSize, kRestoreStagingMemoryLimit, staging);
    if (result == 0) result = DecryptData(Source, staging.get(), info.CSize);
    int64_t size = 0;
    if (result == 0 && !Rewind(*staging, size, FSysErrMsg)) result = kReadFailed;
    if (result == 0) ReportProgress(acUnCompress, false, -size);
    // An empty file is encrypted without deflating: nothing to inflate.
    if (result == 0 && size > 0) result = InflateFromStream(*staging, &Dest, size, false, info.USize);
    staging.reset();
    return result;
  }

  ReportProgress(acUnCompress, false, -info.USize);
  TFileErrorCode result = 0;
  if (info.Method == kZipMethodDeflated) {
    // A deflate stream is never empty; a limit of 0 would not hold the
    // inflater to the entry.
    result = info.CSize > 0 ? InflateFromStream(Source, &Dest, info.CSize, true, info.USize) : kReadFailed;
  } else {
    result = CopyBlocks(Source, &Dest, info.CSize, true);
  }
  // Deflated and stored entries share this check: CRC and byte count must both be those of the
  // entry.
  if (result == 0 && (FCrc != info.Crc || UTotal - before != info.USize)) result = kCorrupt;
  return result;
}

TFileErrorCode TRestoreThread::ExtractZipEntry(TStream& Source, TStream& Dest) {
  uint32_t unixTime = 0;
  return ExtractZipEntryEx(Source, Dest, unixTime);
}

// --- ".enc" copies ---------------------------------------------------------------------------

TDecryptThread::TDecryptThread(const std::string& ASourceName, const std::string& ADestName,
                               TEncryption* AEncryption, bool ASuspend, int32_t ABufSize,
                               TThreadPriority APriority)
    : TRestoreThread(ASourceName, ADestName, AEncryption, ABufSize, APriority) {
  FErrFlag = AEncryption ? errOriginDecrypt : errOriginCopy;
  if (!ASuspend) Start();
}

void TDecryptThread::Execute() {
  // A plain copy is copied in the kernel where it can be: nobody asks for
  // the CRC of a restored file.
  FKernelCopy = !FCrypting;
  FinishThread(FCrypting ? DecryptFile() : PlainCopy());
}

// The header comes first because it may set the key mode that CheckPassword needs. Each later step
// runs only while result is 0, and any failure releases the streams in one place.
TFileErrorCode TDecryptThread::DecryptFile() {
  TFileErrorCode result = OpenSource();
  TEncHeader header;
  if (result == 0) {
    ReportProgress(acDecrypt, true, -SourceFileData.FileSize);
    if (CheckEncHeaderEx(*sSource, *FCrypting, header) != 0) result = kHeaderUnreadable;
  }
  if (result == 0) result = CheckPassword(*sSource);
  if (result == 0) result = CreateDestination();
  int64_t position = 0, length = 0;
  // CheckPassword went back to the salt, so this length again covers the whole AES stream to the
  // end of the file.
  if (result == 0 && !RestOf(*sSource, position, length, FSysErrMsg)) result = kReadFailed;
  if (result == 0) result = DecryptData(*sSource, sDest.get(), length);
  if (result != 0) {
    ReleaseStreams();
    return result;
  }
  // The plain size is what remains without salt, verifier and code. If these took 18 and 10 bytes,
  // a length of 1028 would give 1000.
  UTotal = length - FCrypting->GetHeaderSize() - FCrypting->GetTrailerSize();
  TFileTimestamps stamps = SourceFileData.TimeStamps;
  // A time of 0 and attributes of 0xFFFF are what the header structure holds without a ten-byte
  // header; the copy's own values are used instead.
  if (header.UnixTime != 0) stamps.LastWriteTime = UnixToFileTime(header.UnixTime);
  const uint16_t attr = header.Attr == 0xFFFF
                            ? static_cast<uint16_t>(SourceFileData.FileAttr & 0xFFFF)
                            : header.Attr;
  return FinishCopyEx(false, FCopyAltStreams, FCopyAcl, stamps, attr, SourceFileData.FileMode,
                      SourceFileData.FileGroup);
}

// --- gzip copies ---------------------------------------------------------------------------------

TGUnZipThread::TGUnZipThread(const std::string& ASourceName, const std::string& ADestName,
                             TEncryption* AEncryption, bool ASuspend, int32_t ABufSize,
                             TThreadPriority APriority)
    : TGUnZipThread(ASourceName, ADestName, AEncryption, ABufSize, APriority, TNoStart()) {
  if (!ASuspend) Start();
}

// Leaves the start to the caller: TCompareThread still has its own fields to set, and its Execute
// reads them.
TGUnZipThread::TGUnZipThread(const std::string& ASourceName, const std::string& ADestName,
                             TEncryption* AEncryption, int32_t ABufSize,
                             TThreadPriority APriority, TNoStart)
    : TRestoreThread(ASourceName, ADestName, AEncryption, ABufSize, APriority) {
  FErrFlag = errOriginGunzip;
}

void TGUnZipThread::Execute() { FinishThread(GunzipFile()); }

// Unpacks an unencrypted copy with all its members. It goes back to offset 0 because
// InflateGzMembers reads the headers itself, although the callers have already read the first one.
// FCrc and UTotal are set after a failure too, to what was reported back.
TFileErrorCode TGUnZipThread::InflateGzCopy(TStream& Source, TStream* Dest) {
  try {
    Source.SetPosition(0);
  } catch (const std::exception& e) {
    FSysErrMsg = e.what();
    return kReadFailed;
  }
  // UTotal is assigned only at the end, so the running count for the progress is kept separately.
  // The callback also handles a pause, and by returning false on a user break it makes the
  // inflating stop with kGzUserBreak.
  int64_t count = 0;
  auto onBlock = [this, &count](const void*, int64_t Count) {
    count += Count;
    ReportProgress(acUnCompress, true, count);
    WaitIfPaused();
    return !IsUserBreak();
  };
  uint32_t crc = 0;
  int64_t total = 0;
  const TFileErrorCode result = InflateGzMembers(Source, Dest, onBlock, crc, total, FSysErrMsg);
  FCrc = crc;
  UTotal = total;
  return result;
}

TFileErrorCode TGUnZipThread::GunzipFile() {
  TFileErrorCode result = OpenSource();
  TGzHeader header;
  if (result == 0) result = GetGzHeader(*sSource, header);
  int64_t bodyStart = 0, rest = 0;
  if (result == 0 && !RestOf(*sSource, bodyStart, rest, FSysErrMsg)) result = kReadFailed;
  // KeyMode is -1 from the start, so a header that could not be read counts as unencrypted here;
  // result keeps both branches from running in that case.
  const bool encrypted = header.KeyMode >= 0;
  if (result == 0 && encrypted) {
    if (!FCrypting) {
      result = kDecryptFailed;
    } else {
      FCrypting->SetKeyMode(header.KeyMode);
      result = CheckPassword(*sSource);
    }
  }
  // Only now is there a reason to create the destination: header and password have been accepted.
  if (result == 0) result = CreateDestination();

  if (result == 0 && !encrypted) {
    ReportProgress(acUnCompress, false, -header.USize);
    result = InflateGzCopy(*sSource, sDest.get());
    // The header's sizes served the progress only. This count is all that follows the first
    // header, trailer and further members included.
    CTotal = rest;
  } else if (result == 0) {
    ReportProgress(acDecrypt, false, -SourceFileData.FileSize);
    // The header's size is not trusted: the body is all but the trailer.
    const int64_t length = rest - kGzTrailerSize;
    std::unique_ptr<TStream> staging;
    // Decrypting needs a stage of its own because the code stands at the end of the body; sDest
    // gets no byte before it has been checked. With 1036 bytes after the header, 1028 are
    // decrypted and the 8 of the trailer stay out.
    result = CreateStagingStream(SourceFileData.FileSize, kRestoreStagingMemoryLimit, staging);
    if (result == 0) result = DecryptData(*sSource, staging.get(), length);
    int64_t size = 0;
    if (result == 0 && !Rewind(*staging, size, FSysErrMsg)) result = kReadFailed;
    // Without the size subfield USize is only ISIZE, the size modulo 2^32: 5368709120 bytes would
    // appear as 1073741824. In that case -1 is passed in its place.
    if (result == 0) {
      ReportProgress(acUnCompress, false, -size);
      // The size subfield of the program's header states the data exactly.
      result = InflateFromStream(*staging, sDest.get(), size, false,
                                 header.HasSizes ? header.USize : -1);
      CTotal = length;
    }
    staging.reset();
  }
  if (result != 0) {
    ReleaseStreams();
    return result;
  }
  TFileTimestamps stamps = SourceFileData.TimeStamps;
  // The stored time belongs to the file the stored name names, in whole
  // seconds; the copy's own time is the file's exact one wherever it is
  // the stored time's second (the backup dated its copy so).
  if (header.UnixTime != 0 && GzStoredNameAgrees(SourceName, header.Name) &&
      FileTimeToUnix(stamps.LastWriteTime) != static_cast<int64_t>(header.UnixTime))
    stamps.LastWriteTime = UnixToFileTime(header.UnixTime);
  return FinishCopyEx(false, false, FCopyAcl, stamps,
                      static_cast<uint16_t>(SourceFileData.FileAttr & 0xFFFF),
                      SourceFileData.FileMode, SourceFileData.FileGroup);
}

// --- One-entry zips ------------------------------------------------------------------------------

TUnZipThread::TUnZipThread(const std::string& ASourceName, const std::string& ADestName,
                           TEncryption* AEncryption, bool ASuspend, int32_t ABufSize,
                           TThreadPriority APriority)
    : TRestoreThread(ASourceName, ADestName, AEncryption, ABufSize, APriority) {
  FErrFlag = errOriginGunzip;
  if (!ASuspend) Start();
}

void TUnZipThread::Execute() { FinishThread(UnzipFile()); }

// The password check returns to the start of the entry, and ExtractZipEntry reads the header a
// second time from there. The entry is expected at offset 0 of the file.
TFileErrorCode TUnZipThread::UnzipFile() {
  TFileErrorCode result = OpenSource();
  if (result == 0) result = CheckZipEntryPassword(*sSource);
  if (result == 0) result = CreateDestination();
  if (result == 0) result = ExtractZipEntry(*sSource, *sDest);
  if (result != 0) {
    ReleaseStreams();
    return result;
  }
  // The restored file takes the zip file's own time stamps and attributes,
  // and the mode its entry keeps: the zip itself is its owner's alone.
  uint32_t mode = SourceFileData.FileMode;
  TZipFileInfo central;
  // A directory that cannot be read does not fail the restore; the zip file's mode is used then.
  // The same holds for an entry without permission bits: 0100000 & 0777 is 0 and would leave a
  // file nobody may read, while 0100644 is taken over.
  if (ReadCentralEntrySizes(*sSource, 0, central) && (central.Mode & 0777) != 0) mode = central.Mode;
  return FinishCopyEx(false, false, FCopyAcl, SourceFileData.TimeStamps,
                      static_cast<uint16_t>(SourceFileData.FileAttr & 0xFFFF), mode,
                      SourceFileData.FileGroup);
}

// --- Comparisons -----------------------------------------------------------------------------------

TCompareThread::TCompareThread(const std::string& AVerifyName, const std::string& ARefName,
                               TEncryption* AEncryption, bool ACompress, bool AZipCompress,
                               bool ASuspend, int32_t ABufSize, TThreadPriority APriority)
    : TGUnZipThread(AVerifyName, ARefName, AEncryption, ABufSize, APriority, TNoStart()),
      FGzipCopy(ACompress),
      FZipCopy(AZipCompress) {
  // The order is that of the choice in Execute: zip goes before gzip, gzip before encryption. A
  // plain comparison has no origin mark.
  FErrFlag = FZipCopy     ? errOriginZip
             : FGzipCopy  ? errOriginGunzip
             : AEncryption ? errOriginDecrypt
                           : 0;
  if (!ASuspend) Start();
}

// Gives the comparison open folders in which to look up the two files; without one the full path
// is used. It has to be called before the thread starts. Ownership is shared, so a folder stays
// open at least until Execute lets go of it.
void TCompareThread::SetFolders(std::shared_ptr<const TDirHandle> ACopyDir,
                                std::shared_ptr<const TDirHandle> ARefDir) {
  FCopyDir = std::move(ACopyDir);
  FRefDir = std::move(ARefDir);
}

void TCompareThread::Execute() {
  // Both files are opened first and looked at through the open files, so a
  // path is looked up once per comparison; only a failed open asks whether
  // the file is there at all. The results are those of looking first: a
  // missing reference, then a missing copy, then a failed open.
  auto Open = [](const std::string& Path, const TDirHandle* Dir, std::unique_ptr<TStream>& Stream,
                 std::string& Error) {
    constexpr uint16_t kMode = fmOpenRead | fmShareDenyNone | fmNoAccessTime;
    try {
      // With an open folder only the last part of the path is looked up, relative to that folder.
      if (Dir)
        Stream = std::make_unique<TExtFileStream>(Dir->Get(), ExtractFileName(Path), Path, kMode);
      else
        Stream = std::make_unique<TExtFileStream>(Path, kMode);
      return true;
    } catch (const std::exception& e) {
      Error = e.what();
      return false;
    }
  };
  TFileErrorCode result = 0;
  TFileData reference;
  std::string referenceError, copyError;
  // Names and streams cross here: the destination name is the reference and becomes sSource, the
  // source name is the copy and becomes sDest. The compare methods below all rely on this.
  const bool referenceOpen = Open(DestNameXL, FRefDir.get(), sSource, referenceError);
  if (!referenceOpen && !GetFileData(DestNameXL, reference)) {
    result = kNotFound;
  } else if (Open(SourceNameXL, FCopyDir.get(), sDest, copyError)) {
    FileDataFromStat(SourceNameXL, static_cast<TExtFileStream&>(*sDest).OpenStat(), SourceFileData);
    // The reference exists but did not open. This is reported only now because a missing copy
    // takes precedence over a failed open.
    if (!referenceOpen) {
      FSysErrMsg = referenceError;
      result = kOpenFailed;
    }
  } else if (!GetFileData(SourceNameXL, SourceFileData)) {
    result = kSecondNotFound;
  } else {
    // The copy exists but did not open. When the reference failed as well, its error is the one
    // reported.
    FSysErrMsg = referenceOpen ? copyError : referenceError;
    result = referenceOpen ? kSecondOpenFailed : kOpenFailed;
  }
  if (result == 0) {
    if (FZipCopy)
      result = CompareZip();
    else if (FGzipCopy)
      result = CompareGzip();
    else if (FCrypting)
      result = CompareEncrypted();
    else
      result = CompareOpenedFiles(static_cast<TExtFileStream&>(*sSource),
                                  static_cast<TExtFileStream&>(*sDest), true);
  }
  // The streams are closed before FinishThread for the same reason as the folders: the finished
  // object may live on for a while.
  ReleaseStreams();
  // A finished comparison may wait long for its turn in the run's list:
  // it holds no open folder meanwhile.
  FCopyDir.reset();
  FRefDir.reset();
  FinishThread(result);
}

// Sized by the reference, because an intact copy unpacks to just that many bytes; the copy's own
// header is not needed for it.
TFileErrorCode TCompareThread::CreateCompareStaging(std::unique_ptr<TStream>& Stream) {
  int64_t size = 0;
  try {
    size = sSource->GetSize();
  } catch (const std::exception& e) {
    FSysErrMsg = e.what();
    return kReadFailed;
  }
  return CreateStagingStream(size, kCompareStagingMemoryLimit, Stream);
}

// Rewinds the unpacked data but not sSource, which is read from where it stands. Nothing may
// therefore have read from the reference before this call.
TFileErrorCode TCompareThread::CompareWithReference(TStream& Unpacked) {
  int64_t size = 0;
  if (!Rewind(Unpacked, size, FSysErrMsg)) return kReadFailed;
  ReportProgress(acVerify, false, -size);
  return CompareStreams(*sSource, Unpacked, false);
}

// Does without a separate password check, since there is no destination to protect: the data goes
// straight into staging and DecryptData reports a wrong password itself.
TFileErrorCode TCompareThread::CompareEncrypted() {
  std::unique_ptr<TStream> unpacked;
  TFileErrorCode result = CreateCompareStaging(unpacked);
  int64_t position = 0, length = 0;
  if (result == 0) {
    ReportProgress(acDecrypt, false, -SourceFileData.FileSize);
    if (CheckEncHeader(*sDest, *FCrypting) != 0) result = kHeaderUnreadable;
  }
  if (result == 0 && !RestOf(*sDest, position, length, FSysErrMsg)) result = kReadFailed;
  if (result == 0) result = DecryptData(*sDest, unpacked.get(), length);
  // Only data that fails its code under a fitting password is examined further, with whatever was
  // unpacked so far. A wrong password or a read error is returned as it is.
  if (result == kCorrupt) return ExplainDamage(result, *sSource, *unpacked);
  if (result == 0) result = CompareWithReference(*unpacked);
  return result;
}

// GetGzSizes leaves sDest at the start of the body. The encrypted branch goes on from there, while
// the other one rewinds inside InflateGzCopy.
TFileErrorCode TCompareThread::CompareGzip() {
  int32_t keyMode = -1;
  int64_t csize = 0, usize = 0;
  if (TFileErrorCode result = GetGzSizes(*sDest, keyMode, csize, usize)) return result;
  std::unique_ptr<TStream> unpacked;
  TFileErrorCode result = CreateCompareStaging(unpacked);
  if (result != 0) return result;
  if (keyMode < 0) {
    ReportProgress(acUnCompress, false, -usize);
    result = InflateGzCopy(*sDest, unpacked.get());
  } else if (!FCrypting) {
    result = kDecryptFailed;
  } else {
    ReportProgress(acDecrypt, false, -SourceFileData.FileSize);
    FCrypting->SetKeyMode(keyMode);
    int64_t position = 0, rest = 0;
    if (!RestOf(*sDest, position, rest, FSysErrMsg)) result = kReadFailed;
    const int64_t length = rest - kGzTrailerSize;
    // An encrypted copy needs two stages: this one for the decrypted deflate data, and unpacked
    // for the result that is compared with the reference.
    std::unique_ptr<TStream> deflated;
    if (result == 0) result = CreateCompareStaging(deflated);
    if (result == 0) result = DecryptData(*sDest, deflated.get(), length);
    int64_t size = 0;
    if (result == 0 && !Rewind(*deflated, size, FSysErrMsg)) result = kReadFailed;
    if (result == 0) {
      ReportProgress(acUnCompress, false, -length);
      result = InflateFromStream(*deflated, unpacked.get(), size, false);
    }
  }
  if (result == 0) result = CompareWithReference(*unpacked);
  return result;
}

TFileErrorCode TCompareThread::CompareZip() {
  std::unique_ptr<TStream> unpacked;
  TFileErrorCode result = CreateCompareStaging(unpacked);
  if (result == 0) result = ExtractZipEntry(*sDest, *unpacked);
  // A null stream means that the staging itself failed, so there is nothing to examine. Any
  // failure of the extraction is passed on together with the part unpacked until then.
  if (result != 0 && unpacked) return ExplainDamage(result, *sSource, *unpacked);
  if (result == 0) result = CompareWithReference(*unpacked);
  return result;
}
