/*
 * Packs one source file into a new destination and reads the result back. A body writes a header,
 * sends the data through deflate, AES or both, then writes the closing records; UTotal, CTotal and
 * FCrc carry the counts from the data step to those records. The gzip and zip forms go back to
 * fill in sizes known only after the data, so the destination must be seekable. The verifications
 * reopen the output by name, and VerifyGzip also needs the FCrc and UTotal the writing left.
 */
#include "engine/GzipWorker.h"

#include "core/FileTimes.h"
#include "core/PathUtils.h"
#include "engine/GzFormats.h"
#include "engine/ZipDialect.h"

namespace {

// A code is a severity joined with an error kind: 0x100 | 4 = 0x104. The first two equal
// kGzErrRead and kGzErrWrite, so results of the free gzip functions can be passed on unchanged.
constexpr TFileErrorCode kReadFailed = errError | ekRead;        // 0x104
constexpr TFileErrorCode kWriteFailed = errError | ekWrite;      // 0x105
constexpr TFileErrorCode kEncryptFailed = errError | ekEncrypt;  // 0x10A
constexpr TFileErrorCode kVerifyFailed = errError | ekVerify;    // 0x10C
// These two are the bare kind without a severity, so a caller has to tell 5 from 0x105.
constexpr TFileErrorCode kZipWriteFailed = ekWrite;              // 5
constexpr TFileErrorCode kBadHeader = ekHeader;                  // 8

// The gzip and ".enc" headers have four bytes for the time, so only the low 32 bits are kept.
uint32_t UnixTimeOf(FILETIME LastWrite) {
  return static_cast<uint32_t>(FileTimeToUnix(LastWrite));
}

}  // namespace

// Delegating first means the name and the encryption are in place before the thread can run. A
// descendant must not come through here unsuspended: Execute could then run before its own part is
// constructed.
TGZipThread::TGZipThread(const std::string& ASourceName, const std::string& ADestName,
                         TEncryption* AEncryption, bool ASuspend, int32_t ABufSize,
                         TThreadPriority APriority)
    : TGZipThread(ASourceName, ADestName, AEncryption, ABufSize, APriority, TNoStart()) {
  if (!ASuspend) Start();
}

// The stored name starts as the last part of the source path. SetFilename changes it in time only
// while the thread has not been started.
TGZipThread::TGZipThread(const std::string& ASourceName, const std::string& ADestName,
                         TEncryption* AEncryption, int32_t ABufSize, TThreadPriority APriority,
                         TNoStart)
    : TCopyThread(ASourceName, ADestName, true, ABufSize, APriority),
      FName(ExtractFileName(ASourceName)) {
  FCompress = true;
  FErrFlag = errOriginGzip;
  AttachEncryption(AEncryption);
}

// This class by itself writes gzip; the ".enc" and zip bodies are protected and serve descendants
// with an Execute of their own.
void TGZipThread::Execute() { FinishThread(GzipFile()); }

uint16_t TGZipThread::StoredAttributes() const {
  // The formats keep 16 bits. With FResetArchive the archive bit is left out of the stored word,
  // so 0x21 is stored as 0x01; SourceFileData itself stays unchanged.
  uint16_t attr = static_cast<uint16_t>(SourceFileData.FileAttr & 0xFFFF);
  if (FResetArchive) attr &= static_cast<uint16_t>(~faArchive);
  return attr;
}

// --- gzip ------------------------------------------------------------------------------

TFileErrorCode TGZipThread::WriteGzHeader(TStream& Stream, const std::string& Name,
                                          uint32_t UnixTime, int32_t KeyMode) {
  // The :: is needed: a plain name would find this member first, and its four parameters do not
  // take the five arguments.
  return ::WriteGzHeader(Stream, Name, UnixTime, KeyMode, FSysErrMsg);
}

TFileErrorCode TGZipThread::WriteGzTrailer(TStream& Stream, uint32_t Crc) {
  return ::WriteGzTrailer(Stream, Crc, CTotal, UTotal, FSysErrMsg);
}

// Writes header, body and trailer in that order, each step only while result is 0. The failure
// paths release both streams here; after success FinishCopy takes over.
TFileErrorCode TGZipThread::GzipFile() {
  if (TFileErrorCode result = OpenStreams()) {
    ReleaseStreams();
    return result;
  }
  const bool encrypted = FCrypting != nullptr;
  const int64_t size = SourceFileData.FileSize;
  TFileErrorCode result =
      WriteGzHeader(*sDest, FName, UnixTimeOf(SourceFileData.TimeStamps.LastWriteTime),
                    encrypted ? FCrypting->KeyMode() : -1);
  // The header's length varies with the name and the key mode, so the start of the body is read
  // from the stream and not computed.
  int64_t headerEnd = 0;
  if (result == 0) {
    try {
      headerEnd = sDest->GetPosition();
    } catch (const std::exception& e) {
      result = WriteFailure(e, kWriteFailed);
    }
  }
  if (result == 0) {
    // The expected total is passed negated, while the running counts are passed as positive
    // numbers.
    ReportProgress(acCompress, false, -size);
    result = encrypted ? DeflateEncrypted(*sSource) : DeflateToStream(*sSource, *sDest, true);
  }
  // The file changed while it was read: the copy would not be the file.
  if (result == 0 && size != UTotal) result = kReadFailed;
  if (result == 0) {
    try {
      // The body length is what the position moved by. An unencrypted header for "a.txt" takes 10
      // + 2 + 48 + 6 = 66 bytes; with the body ending at 1066, CTotal is 1000. For an encrypted
      // body this includes salt, verifier and code. It must be set before WriteGzTrailer, which
      // stores it.
      CTotal = sDest->GetPosition() - headerEnd;
    } catch (const std::exception& e) {
      result = WriteFailure(e, kWriteFailed);
    }
  }
  // The trailer lies outside the encrypted body, where a CRC of the plain data could be read
  // without the key; an encrypted member therefore gets 0.
  if (result == 0) result = WriteGzTrailer(*sDest, encrypted ? 0 : FCrc);
  if (result != 0) {
    ReleaseStreams();
    return result;
  }
  return FinishCopy(FCopyStorage, FCopyAltStreams, FCopyAcl);
}

TFileErrorCode TGZipThread::VerifyGzip() {
  if (TFileErrorCode result = OpenForVerify(DestNameXL)) return result;
  // Inflating counts into the same FCrc and UTotal, so the values from the writing are set aside
  // before these are cleared.
  const uint32_t keptCrc = FCrc;
  const int64_t keptTotal = UTotal;
  TGzHeader header;
  TFileErrorCode result = ReadGzHeader(*sDest, header);
  if (result == 0 && header.KeyMode < 0) {
    FCrc = 0;
    UTotal = 0;
    ReportProgress(acVerify, false, -header.USize);
    result = InflateGzBody(*sDest, nullptr, true);
    if (result == 0 && FCrc != keptCrc) result = kVerifyFailed;
    // The trailer is part of what was written: a damaged one would fail
    // every later restore.
    if (result == 0 && CheckGzTrailer(*sDest, keptCrc, header.USize, header.HasSizes, keptTotal,
                                      FSysErrMsg) != 0)
      result = kVerifyFailed;
  } else if (result == 0) {
    // Without inflating, the authentication code vouches for the body.
    ReportProgress(acVerify, false, -header.CSize);
    if (!FCrypting) {
      result = kVerifyFailed;
    } else {
      // Decrypts without a destination, only to check the code. CSize ends the AES stream before
      // the eight trailer bytes, which would otherwise be taken for part of it.
      result =
          CryptResult(FCrypting->DecryptStreamEx(*sDest, nullptr, header.CSize, true, CancelTest()),
                      kVerifyFailed);
    }
  }
  sDest.reset();
  return result;
}

// Chains the deflater to an encrypting stream that writes into sDest, so the compressed data
// exists only block by block. FCrypting must be set, and sDest must stand where the salt belongs.
TFileErrorCode TGZipThread::DeflateEncrypted(TStream& Source) {
  std::unique_ptr<TEncryptStream> encrypted;
  try {
    encrypted = std::make_unique<TEncryptStream>(*FCrypting, *sDest);
  } catch (const std::exception& e) {
    return WriteFailure(e, kEncryptFailed);
  }
  TFileErrorCode result = DeflateToStream(Source, *encrypted, true);
  if (result != 0) return result;
  try {
    // Finish has to come after the deflater's last output, since it completes the AES stream with
    // its authentication code. After a failed deflate it is skipped, as the output is given up
    // anyway.
    encrypted->Finish();
  } catch (const std::exception& e) {
    return WriteFailure(e, kEncryptFailed);
  }
  return 0;
}

// --- Own encrypted form --------------------------------------------------------------------

TFileErrorCode TGZipThread::EncryptFile() {
  if (TFileErrorCode result = OpenStreams()) {
    ReleaseStreams();
    return result;
  }
  ReportProgress(acEncrypt, false, -SourceFileData.FileSize);
  TFileErrorCode result = 0;
  try {
    // These ten bytes stay unencrypted in front of the AES stream: a reader needs the key mode in
    // them before it can decrypt.
    const std::string header =
        EncodeEncHeader(FCrypting->KeyMode(), UnixTimeOf(SourceFileData.TimeStamps.LastWriteTime),
                        StoredAttributes());
    sDest->WriteBuffer(header.data(), static_cast<int64_t>(header.size()));
  } catch (const std::exception& e) {
    result = WriteFailure(e, kWriteFailed);
  }
  if (result == 0 && !FCrypting->WriteHeader(*sDest)) result = kEncryptFailed;
  // Starting with a full block gets the loop going, and the first short one ends it. With a
  // 65536-byte buffer, 100000 bytes are read as 65536 and 34464; exactly 131072 bytes need a third
  // read that returns 0. An empty file passes through once with 0 bytes.
  int64_t got = FBufSize;
  while (result == 0 && got == static_cast<int64_t>(FBufSize)) {
    WaitIfPaused();
    try {
      got = sSource->ReadFull(FBuffer.data(), FBufSize);
    } catch (const std::exception& e) {
      FSysErrMsg = e.what();
      result = kReadFailed;
      break;
    }
    UTotal += got;
    ReportProgress(acEncrypt, true, UTotal);
    // The buffer is encrypted in place, so its plain text is gone after this call; UTotal has
    // already been counted.
    FCrypting->EncryptBlock(FBuffer.data(), static_cast<uint32_t>(got));
    try {
      sDest->WriteBuffer(FBuffer.data(), got);
    } catch (const std::exception& e) {
      result = WriteFailure(e, kEncryptFailed);
    }
    if (result == 0 && IsUserBreak()) result = ekUserBreak;
  }
  // The code covers the data encrypted so far and so can only follow the last block. The size test
  // after it refuses a source that grew or shrank while it was read.
  if (result == 0 && !FCrypting->WriteTrailer(*sDest)) result = kEncryptFailed;
  if (result == 0 && SourceFileData.FileSize != UTotal) result = kReadFailed;
  if (result != 0) {
    ReleaseStreams();
    return result;
  }
  return FinishCopy(FCopyStorage, FCopyAltStreams, FCopyAcl);
}

// Compares nothing with the source: the authentication code at the end of the AES stream decides.
TFileErrorCode TGZipThread::VerifyEncrypted() {
  if (TFileErrorCode result = OpenForVerify(DestNameXL)) return result;
  ReportProgress(acVerify, false, -UTotal);
  TFileErrorCode result = 0;
  if (CheckEncHeader(*sDest, *FCrypting) != 0) result = ekRead;
  if (result == 0) {
    int64_t length = 0;
    try {
      // This form has no length field, so the AES stream is all that follows the header: a file of
      // 1038 bytes with a ten-byte header leaves 1028.
      length = sDest->GetSize() - sDest->GetPosition();
    } catch (const std::exception& e) {
      FSysErrMsg = e.what();
      result = kVerifyFailed;
    }
    if (result == 0) {
      result = CryptResult(FCrypting->DecryptStreamEx(*sDest, nullptr, length, true, CancelTest()),
                           kVerifyFailed);
    }
  }
  sDest.reset();
  return result;
}

// --- One-entry zip ---------------------------------------------------------------------------

TFileErrorCode TGZipThread::WriteZipEntryData(TStream& Source, bool Compress) {
  // On success UTotal is the plain size and CTotal the bytes the entry takes in sDest, which for
  // an encrypted entry include salt, verifier and code. The caller's header patch depends on both.
  int64_t start = 0, size = 0;
  try {
    start = sDest->GetPosition();
    size = Source.GetSize() - Source.GetPosition();
  } catch (const std::exception& e) {
    FSysErrMsg = e.what();
    return kReadFailed;
  }
  auto encrypt = [this](TStream& Plain) {
    return CryptResult(FCrypting->EncryptStreamEx(Plain, *sDest, true, CancelTest()),
                       kEncryptFailed);
  };
  TFileErrorCode result = 0;
  if (FCrypting && size > 0 && Compress) {
    ReportProgress(acCompress, false, -size);
    result = DeflateEncrypted(Source);
    if (result == 0 && size != UTotal) result = kReadFailed;
  } else if (FCrypting) {
    // Here UTotal is taken from the measured size, not counted, so no comparison follows.
    // WriteSingleEntryZip forces Compress for encryption and thus comes here only with an empty
    // source.
    UTotal = size;
    ReportProgress(acEncrypt, false, -size);
    result = encrypt(Source);
  } else {
    if (size > 0 && Compress) {
      ReportProgress(acCompress, false, -size);
      result = DeflateToStream(Source, *sDest, true);
    } else {
      ReportProgress(acCopy, false, -size);
      result = CopyBlocks(Source, sDest.get(), size, true);
    }
    if (result == 0 && size != UTotal) result = kReadFailed;
  }
  if (result != 0) return result;
  try {
    CTotal = sDest->GetPosition() - start;
  } catch (const std::exception& e) {
    return WriteFailure(e, kWriteFailed);
  }
  return 0;
}

// Writes a provisional local header, the data, the real CRC and sizes over the provisional ones,
// and then the directory. sSource and sDest must be open; the caller closes them, also after an
// error.
TFileErrorCode TGZipThread::WriteSingleEntryZip(bool Compress) {
  const bool encrypted = FCrypting != nullptr;
  if (encrypted) Compress = true;
  const int64_t size = SourceFileData.FileSize;
  // This is decided from the source size before any data is written, because the Zip64 extra field
  // needs its room in the local header and cannot be inserted later.
  const bool zip64 = size > kZip64Threshold;
  const bool small = size < kZipAe2Limit;
  const bool deflated = size > 0 && Compress;
  const TZipNameBytes name = EncodeZipName(ExtractFileName(SourceName));

  TZipLocalHeader local;
  local.Flags = kZipFlagSingleCopy | name.Flags;
  if (encrypted) {
    local.VersionNeeded = kZipVersionAes;
    local.Flags |= kZipFlagEncrypted;
    local.Method = kZipMethodAes;
  } else {
    local.VersionNeeded = zip64 ? kZipVersionZip64 : kZipVersionDefault;
    local.Method = deflated ? kZipMethodDeflated : kZipMethodStored;
    if (deflated) local.Flags |= kZipFlagDeflated;
  }
  local.TimeStamp = ZipTimeStamp(FileTimeToLocalDosTime(SourceFileData.TimeStamps.LastWriteTime));
  local.CSize = local.USize = zip64 ? kZip32Mark : 0;
  local.NameLength = static_cast<uint16_t>(name.Bytes.size());
  TPKExtraEncField aes;
  if (encrypted) {
    // AE-2 leaves the CRC out, since the CRC of a very small file can give away its content;
    // larger entries use AE-1 and keep it. The real method goes into this field because the
    // header's method says only AES.
    aes.Version = small ? 2 : 1;
    aes.Strength = static_cast<uint8_t>(FCrypting->KeyMode());
    aes.Method = size > 0 ? kZipMethodDeflated : kZipMethodStored;
  }
  std::string localExtra;
  // The Zip64 field has to be the first extra field: the size patch below finds it at a fixed
  // distance behind the name.
  if (zip64) localExtra += EncodeLocalZip64Extra(0, 0);
  if (encrypted) localExtra += EncodeAesExtra(aes);
  local.ExtraLength = static_cast<uint16_t>(localExtra.size());

  int64_t start = 0;
  try {
    start = sDest->GetPosition();
    const std::string record = EncodeLocalHeader(local) + name.Bytes + localExtra;
    sDest->WriteBuffer(record.data(), static_cast<int64_t>(record.size()));
  } catch (const std::exception& e) {
    FSysErrMsg = e.what();
    return kZipWriteFailed;
  }

  if (TFileErrorCode result = WriteZipEntryData(*sSource, Compress)) return result;

  // AE-2 entries store no CRC: only the authentication code protects them.
  const bool ae2 = encrypted && small;
  const uint32_t crc = ae2 ? 0 : FCrc;
  try {
    const int64_t dirStart = sDest->GetPosition();
    std::string patch;
    // CRC, packed size and plain size lie side by side at 14, 18 and 22 in a local header. One
    // write of 12 bytes from 14 fills them in, or of 8 bytes from 18 when AE-2 leaves the CRC at
    // 0.
    if (!ae2) PutLE32(patch, crc);
    if (!zip64) {
      PutLE32(patch, static_cast<uint32_t>(CTotal));
      PutLE32(patch, static_cast<uint32_t>(UTotal));
      sDest->SetPosition(start + (ae2 ? kLhCSize : kLhCrc));
      sDest->WriteBuffer(patch.data(), static_cast<int64_t>(patch.size()));
    } else {
      if (!patch.empty()) {
        sDest->SetPosition(start + kLhCrc);
        sDest->WriteBuffer(patch.data(), static_cast<int64_t>(patch.size()));
      }
      std::string sizes;
      PutLE64(sizes, static_cast<uint64_t>(UTotal));
      PutLE64(sizes, static_cast<uint64_t>(CTotal));
      // The 4 skips the extra field's ID and length. With a five-byte name the sizes begin at 30 +
      // 5 + 4 = 39 from the entry's start, plain size first, the reverse of the header's order.
      sDest->SetPosition(start + kZipLocalHeaderSize + local.NameLength + 4);
      sDest->WriteBuffer(sizes.data(), static_cast<int64_t>(sizes.size()));
    }
    // The patching left the position inside the local header; without this return the directory
    // would overwrite the entry.
    sDest->SetPosition(dirStart);

    TZipCentralHeader central;
    central.VersionMadeBy = ZipVersionMadeBy(local.VersionNeeded);
    central.VersionNeeded = local.VersionNeeded;
    central.Flags = local.Flags;
    central.Method = local.Method;
    central.TimeStamp = local.TimeStamp;
    central.Crc = crc;
    central.CSize = Zip32Field(static_cast<uint64_t>(CTotal));
    central.USize = Zip32Field(static_cast<uint64_t>(UTotal));
    central.NameLength = local.NameLength;
    central.ExternalAttr = ZipExternalAttributes(SourceFileData.FileMode, StoredAttributes());
    central.LocalOffset = Zip32Field(static_cast<uint64_t>(start));
    std::string centralExtra = EncodeCentralZip64Extra(static_cast<uint64_t>(UTotal),
                                                       static_cast<uint64_t>(CTotal),
                                                       static_cast<uint64_t>(start));
    if (encrypted) centralExtra += EncodeAesExtra(aes);
    central.ExtraLength = static_cast<uint16_t>(centralExtra.size());
    const std::string directory = EncodeCentralHeader(central) + name.Bytes + centralExtra;
    sDest->WriteBuffer(directory.data(), static_cast<int64_t>(directory.size()));

    TZipDirectoryEnd end;
    end.EntriesThisSegment = 1;
    end.EntriesTotal = 1;
    end.DirSize = directory.size();
    end.DirOffset = static_cast<uint64_t>(dirStart);
    // The second argument is the position at which the closing records begin, directly behind the
    // directory.
    const std::string closing =
        EncodeDirectoryEnd(end, static_cast<uint64_t>(dirStart) + directory.size());
    sDest->WriteBuffer(closing.data(), static_cast<int64_t>(closing.size()));
  } catch (const std::exception& e) {
    FSysErrMsg = e.what();
    return kZipWriteFailed;
  }
  return 0;
}

// Reads the sizes and the CRC from the patched local header, so a wrong patch shows up too. An
// encrypted entry is judged by its authentication code, any other by its CRC and size. FCrc and
// UTotal are overwritten for an unencrypted entry.
TFileErrorCode TGZipThread::VerifySingleEntryZip() {
  if (TFileErrorCode result = OpenForVerify(DestNameXL)) return result;
  TFileErrorCode result = 0;
  TZipFileInfo info;
  if (!ReadLocalHeader(*sDest, info)) result = kBadHeader;
  if (result == 0 && (info.Flag & kZipFlagEncrypted)) {
    ReportProgress(acVerify, false, -info.CSize);
    if (!FCrypting) {
      result = kVerifyFailed;
    } else {
      FCrypting->SetKeyMode(info.KeyMode);
      result =
          CryptResult(FCrypting->DecryptStreamEx(*sDest, nullptr, info.CSize, true, CancelTest()),
                      kVerifyFailed);
    }
  } else if (result == 0) {
    FCrc = 0;
    UTotal = 0;
    ReportProgress(acVerify, false, -info.USize);
    result = info.Method == kZipMethodDeflated
                 ? InflateFromStream(*sDest, nullptr, info.CSize, true)
                 : CopyBlocks(*sDest, nullptr, info.CSize, true);
    if (result == 0 && (FCrc != info.Crc || UTotal != info.USize)) result = kVerifyFailed;
  }
  sDest.reset();
  return result;
}
