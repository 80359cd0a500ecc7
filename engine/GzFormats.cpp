#include "engine/GzFormats.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <vector>

#include "core/FileTimes.h"
#include "core/FileUtils.h"
#include "core/PathUtils.h"
#include "core/StringUtils.h"
#include "core/TextCodec.h"
#include "core/XlFileUtils.h"
#include "engine/AesLib.h"
#include "engine/ZLibEx.h"
#include "platform/OwnNames.h"

namespace {

constexpr uint32_t kErrorDiskFull = 112;
// A stored name longer than this is no name but a damaged header.
constexpr size_t kGzMaxName = 0x10000;
constexpr uint16_t kGzSizeFieldId = 0x0001;
constexpr uint16_t kGzKeyFieldId = 'K' | ('Q' << 8);
constexpr uint16_t kGzProofFieldId = 'Z' | ('V' << 8);
constexpr char kGzProofKind[] = "gzip copy";
constexpr int kGzSizeFieldData = 16;
constexpr int kGzKeyFieldData = 2;

std::string FileExtLower(const std::string& FileName) {
  const size_t slash = FileName.rfind('/');
  const size_t dot = FileName.rfind('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
  return AnsiLowerCase(FileName.substr(dot));
}

// The code of a failed write: a full disk is told apart from the rest.
uint32_t WriteFailure(const std::exception& e, std::string& SysErrorMsg) {
  SysErrorMsg = e.what();
  const auto* stream = dynamic_cast<const EStreamError*>(&e);
  return stream && stream->ErrorCode == kErrorDiskFull ? kGzErrDiskFull : kGzErrWrite;
}

// Writes all of Bytes; false when the stream takes fewer.
bool WriteAll(TStream& Stream, const std::string& Bytes) {
  return Stream.Write(Bytes.data(), static_cast<int64_t>(Bytes.size())) ==
         static_cast<int64_t>(Bytes.size());
}

// Reads up to and without a 0 byte in blocks, then steps back to just
// behind it. With Out null the bytes are skipped without a length limit.
// Raises EReadError when the stream ends first; false when Out would grow
// beyond MaxLength.
bool ReadZeroTerminated(TStream& Stream, std::string* Out, size_t MaxLength) {
  char block[256];
  for (;;) {
    const int64_t got = Stream.Read(block, sizeof block);
    if (got <= 0) throw EReadError("Stream read error");
    const void* zero = std::memchr(block, 0, static_cast<size_t>(got));
    const size_t used = zero ? static_cast<size_t>(static_cast<const char*>(zero) - block)
                             : static_cast<size_t>(got);
    if (Out) {
      if (Out->size() + used > MaxLength) return false;
      Out->append(block, used);
    }
    if (zero) {
      Stream.Seek(static_cast<int64_t>(used) + 1 - got, soCurrent);
      return true;
    }
  }
}

// Walks the extra field of a header. A subfield that runs past the end
// ends the walk; the rest of the field is passed over with it.
void ParseGzExtra(std::string_view Extra, TGzHeader& Header, int32_t& KeyValue) {
  size_t pos = 0;
  while (Extra.size() - pos > 2) {
    if (Extra.size() - pos < 4) return;
    const uint16_t id = GetLE16(Extra, pos);
    const uint16_t len = GetLE16(Extra, pos + 2);
    if (Extra.size() - pos - 4 < len) return;
    const std::string_view data = Extra.substr(pos + 4, len);
    if (pos == 0) Header.SizeFieldFirst = id == kGzSizeFieldId && len == kGzSizeFieldData;
    if (id == kGzProofFieldId) {
      Header.HasProofField = true;
      Header.Proof = std::string(data);
    }
    if (id == kGzSizeFieldId && len >= kGzSizeFieldData) {
      const uint64_t csize = GetLE64(data, 0), usize = GetLE64(data, 8);
      if (csize <= static_cast<uint64_t>(INT64_MAX) && usize <= static_cast<uint64_t>(INT64_MAX)) {
        Header.CSize = static_cast<int64_t>(csize);
        Header.USize = static_cast<int64_t>(usize);
        Header.HasSizes = true;
      }
    } else if (id == kGzKeyFieldId && len >= kGzKeyFieldData) {
      KeyValue = GetLE16(data, 0);
    }
    pos += 4 + len;
  }
}

// true when the stream holds only zero bytes from its position on.
bool OnlyZerosFollow(TStream& Stream) {
  char block[4096];
  for (;;) {
    const int64_t got = Stream.Read(block, sizeof block);
    if (got <= 0) return true;
    for (int64_t i = 0; i < got; ++i)
      if (block[i] != 0) return false;
  }
}

}  // namespace

// --- Names by extension ----------------------------------------------------------

bool IsGzFile(const std::string& FileName) { return FileExtLower(FileName) == ".gz"; }
bool IsGzeFile(const std::string& FileName) { return FileExtLower(FileName) == ".gze"; }
bool IsEncFile(const std::string& FileName) { return FileExtLower(FileName) == ".enc"; }
bool IsZipFile(const std::string& FileName) { return FileExtLower(FileName) == ".zip"; }

// --- gzip ---------------------------------------------------------------------------

uint32_t ReadGzMemberHeader(TStream& Stream, TGzHeader& Header) {
  Header = TGzHeader();
  try {
    uint8_t fixed[kGzFixedSize];
    const int64_t start = Stream.GetPosition();
    Stream.ReadBuffer(fixed, kGzFixedSize);
    if (fixed[0] != kGzId1 || fixed[1] != kGzId2) return kGzBadHeader;
    const uint8_t flags = fixed[3];
    // Deflate is the one method; of the reserved flags only ours, whose key
    // travels in the extra field, is known. A gzip file with anything else
    // is one this reader cannot read, never one it may call whole.
    if (fixed[2] != kGzMethodDeflate || (flags & 0xC0) != 0 ||
        ((flags & kGzFlagEncrypted) && !(flags & kGzFlagExtra)))
      return kGzReadFailed;
    Header.Flags = flags;
    Header.UnixTime = GetLE32(fixed + 4);
    Header.Xfl = fixed[8];
    Header.Os = fixed[9];
    int32_t keyValue = 0;
    if (flags & kGzFlagExtra) {
      uint8_t xlen[2];
      Stream.ReadBuffer(xlen, 2);
      Header.ExtraLength = GetLE16(xlen);
      std::string extra(Header.ExtraLength, '\0');
      Stream.ReadBuffer(extra.data(), static_cast<int64_t>(extra.size()));
      ParseGzExtra(extra, Header, keyValue);
    }
    std::string name;
    if ((flags & kGzFlagName) && !ReadZeroTerminated(Stream, &name, kGzMaxName))
      return kGzBadHeader;
    if (flags & kGzFlagComment) ReadZeroTerminated(Stream, nullptr, 0);
    if (flags & kGzFlagHeaderCrc) {
      // The low half of the CRC-32 of every header byte before it: a header
      // that fails it tells nothing true, its name and time included.
      const int64_t end = Stream.GetPosition();
      std::string bytes(static_cast<size_t>(end - start), '\0');
      Stream.SetPosition(start);
      Stream.ReadBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
      uint8_t crc16[2];
      Stream.ReadBuffer(crc16, 2);
      const uint32_t crc = Crc32(0, bytes.data(), static_cast<int64_t>(bytes.size()));
      if (GetLE16(crc16) != (crc & 0xFFFF)) return kGzReadFailed;
    }
    Header.KeyMode = (flags & kGzFlagEncrypted) ? keyValue : -1;
    Header.HeaderLength = Stream.GetPosition() - start;
    Header.StoredName = name;
    // OS 0 marks our Windows-1252 names; a Unix system stored the name's
    // bytes, which stay as they are, UTF-8 or not; any other system its
    // own bytes, UTF-8 as a rule.
    if (Header.Os == kGzOsAnsi)
      Header.Name = Windows1252ToUtf8(name);
    else if (Header.Os == kGzOsUnix)
      Header.Name = name;
    else
      Header.Name = AnsiToUtf8(name);
    return kGzOk;
  } catch (const std::exception&) {
    return kGzReadFailed;
  }
}

uint32_t ReadGzHeader(TStream& Stream, TGzHeader& Header) {
  const uint32_t result = ReadGzMemberHeader(Stream, Header);
  if (result != kGzOk) return result;
  try {
    const int64_t pos = Stream.GetPosition();
    const int64_t size = Stream.GetSize();
    if (size - pos < kGzTrailerSize) return kGzReadFailed;
    if (Header.CSize == 0) Header.CSize = size - pos - kGzTrailerSize;
    if (Header.USize == 0) {
      uint8_t isize[4];
      Stream.SetPosition(size - 4);
      Stream.ReadBuffer(isize, 4);
      Header.USize = GetLE32(isize);
      Stream.SetPosition(pos);
    }
    return kGzOk;
  } catch (const std::exception&) {
    return kGzReadFailed;
  }
}

uint32_t ReadGzHeader(TStream& Stream, std::string& Name, uint32_t& UnixTime, int32_t& KeyMode,
                      int64_t& CSize, int64_t& USize) {
  TGzHeader h;
  const uint32_t result = ReadGzHeader(Stream, h);
  Name = h.Name;
  UnixTime = h.UnixTime;
  KeyMode = h.KeyMode;
  CSize = h.CSize;
  USize = h.USize;
  return result;
}

uint32_t GetGzSizes(TStream& Stream, int32_t& KeyMode, int64_t& CSize, int64_t& USize) {
  std::string name;
  uint32_t time = 0;
  return ReadGzHeader(Stream, name, time, KeyMode, CSize, USize);
}

uint32_t WriteGzHeader(TStream& Stream, const std::string& Name, uint32_t UnixTime,
                       int32_t KeyMode, std::string& SysErrorMsg) {
  std::string nameBytes;
  const bool ansi = IsLatin1Text(Name) && Utf8ToWindows1252(Name, nameBytes);
  if (!ansi) nameBytes = Name;
  // One test decides both the extra length and the subfield it counts.
  const bool keyField = KeyMode >= kAesMinKeyMode && KeyMode <= kAesMaxKeyMode;

  std::string fixed{static_cast<char>(kGzId1), static_cast<char>(kGzId2),
                    static_cast<char>(kGzMethodDeflate)};
  fixed.push_back(static_cast<char>(kGzFlagExtra | (Name.empty() ? 0 : kGzFlagName) |
                                    (KeyMode >= 0 ? kGzFlagEncrypted : 0)));
  PutLE32(fixed, UnixTime);
  fixed.push_back(0);
  fixed.push_back(static_cast<char>(ansi                ? kGzOsAnsi
                                    : IsValidUtf8(Name) ? kGzOsUtf8
                                                        : kGzOsUnix));

  std::string sizes;
  PutLE16(sizes, static_cast<uint16_t>(kGzSizeFieldSize + (keyField ? kGzKeyFieldSize : 0) +
                                       kGzProofFieldSize));
  PutLE16(sizes, kGzSizeFieldId);
  PutLE16(sizes, kGzSizeFieldData);
  sizes.append(kGzSizeFieldData, '\0');

  std::string key;
  PutLE16(key, kGzKeyFieldId);
  PutLE16(key, kGzKeyFieldData);
  PutLE16(key, static_cast<uint16_t>(KeyMode));

  std::string proof;
  PutLE16(proof, kGzProofFieldId);
  PutLE16(proof, kGzProofDigits);
  proof += GzCopyProof(Name.empty() ? std::string() : nameBytes, UnixTime, KeyMode >= 0);
  try {
    if (!WriteAll(Stream, fixed) || !WriteAll(Stream, sizes)) return kGzErrDiskFull;
    if (keyField && !WriteAll(Stream, key)) return kGzErrDiskFull;
    if (!WriteAll(Stream, proof)) return kGzErrDiskFull;
    if (!Name.empty() && !WriteAll(Stream, nameBytes + '\0')) return kGzErrDiskFull;
    return kGzOk;
  } catch (const std::exception& e) {
    return WriteFailure(e, SysErrorMsg);
  }
}

uint32_t WriteGzTrailer(TStream& Stream, uint32_t Crc, int64_t CTotal, int64_t UTotal,
                        std::string& SysErrorMsg) {
  std::string trailer;
  PutLE32(trailer, Crc);
  PutLE32(trailer, static_cast<uint32_t>(UTotal & 0xFFFFFFFF));
  std::string sizes;
  PutLE64(sizes, static_cast<uint64_t>(CTotal));
  PutLE64(sizes, static_cast<uint64_t>(UTotal));
  try {
    if (!WriteAll(Stream, trailer)) return kGzErrDiskFull;
    Stream.SetPosition(kGzCSizeOffset);
    if (!WriteAll(Stream, sizes)) return kGzErrDiskFull;
    return kGzOk;
  } catch (const std::exception& e) {
    return WriteFailure(e, SysErrorMsg);
  }
}

uint32_t CheckGzTrailer(TStream& Stream, uint32_t Crc, int64_t USize, bool SizeKnown,
                        int64_t UTotal, std::string& SysErrorMsg) {
  uint8_t trailer[kGzTrailerSize];
  try {
    Stream.ReadBuffer(trailer, kGzTrailerSize);
  } catch (const std::exception& e) {
    SysErrorMsg = e.what();
    return kGzErrRead;
  }
  if (GetLE32(trailer) != Crc) return kGzErrCorrupt;
  const uint32_t isize = GetLE32(trailer + 4);
  // Without the size subfield the file knows its length only modulo 2^32.
  if (!SizeKnown) return isize == static_cast<uint32_t>(UTotal) ? kGzOk : kGzErrCorrupt;
  if (isize != static_cast<uint32_t>(USize) || USize != UTotal) return kGzErrCorrupt;
  return kGzOk;
}

uint32_t InflateGzMembers(TStream& Source, TStream* Dest, const TGzBlockEvent& OnBlock,
                          uint32_t& Crc, int64_t& UTotal, std::string& SysErrorMsg) {
  Crc = 0;
  UTotal = 0;
  std::vector<uint8_t> block(0x10000);
  for (bool first = true;; first = false) {
    TGzHeader header;
    const uint32_t headerResult = ReadGzMemberHeader(Source, header);
    if (headerResult != kGzOk) {
      SysErrorMsg = "Invalid gzip header";
      return first ? headerResult : kGzErrCorrupt;
    }
    if (header.KeyMode >= 0) {
      SysErrorMsg = "Encrypted gzip data";
      return kGzErrCorrupt;
    }
    uint32_t memberCrc = 0;
    int64_t memberSize = 0;
    try {
      // The limit keeps the inflater off the trailer; at least one byte of
      // body must be there, or the member is cut off.
      const int64_t limit = Source.GetSize() - Source.GetPosition() - kGzTrailerSize;
      if (limit < 1) {
        SysErrorMsg = "Unexpected end of gzip data";
        return kGzErrCorrupt;
      }
      TZDecompressionStream inflater(Source, limit, -15);
      for (;;) {
        const int64_t got = inflater.Read(block.data(), static_cast<int64_t>(block.size()));
        if (got == 0) break;
        memberCrc = Crc32(memberCrc, block.data(), got);
        Crc = Crc32(Crc, block.data(), got);
        memberSize += got;
        UTotal += got;
        if (Dest) Dest->WriteBuffer(block.data(), got);
        if (OnBlock && !OnBlock(block.data(), got)) return kGzUserBreak;
      }
    } catch (const EWriteError& e) {
      return WriteFailure(e, SysErrorMsg);
    } catch (const EZLibError& e) {
      SysErrorMsg = e.what();
      return kGzErrCorrupt;
    } catch (const std::exception& e) {
      SysErrorMsg = e.what();
      return kGzErrRead;
    }
    // The program's size subfield states the member's size exactly; other
    // members know it modulo 2^32 only.
    const uint32_t trailerResult = CheckGzTrailer(
        Source, memberCrc, header.HasSizes ? header.USize : memberSize, header.HasSizes,
        memberSize, SysErrorMsg);
    if (trailerResult == kGzErrCorrupt && SysErrorMsg.empty())
      SysErrorMsg = "The gzip data does not match its stored checksum or size";
    if (trailerResult != kGzOk) return trailerResult;
    try {
      const int64_t pos = Source.GetPosition();
      const int64_t rest = Source.GetSize() - pos;
      if (rest == 0) return kGzOk;
      uint8_t magic[2] = {0, 0};
      Source.ReadBuffer(magic, std::min<int64_t>(rest, 2));
      Source.SetPosition(pos);
      if (rest >= 2 && magic[0] == kGzId1 && magic[1] == kGzId2) continue;
      // Padding from a tape or a block device; anything else may be a
      // damaged member whose data would be lost without a word.
      if (OnlyZerosFollow(Source)) return kGzOk;
      SysErrorMsg = "Unexpected data after the gzip data";
      return kGzErrCorrupt;
    } catch (const std::exception& e) {
      SysErrorMsg = e.what();
      return kGzErrRead;
    }
  }
}

bool GetGzFileInfo(const std::string& FileName, TGzFileInfo& Info) {
  const std::string path = AddLongPathPrefix(FileName);
  TExtFileStream stream(path, fmOpenRead | fmShareDenyNone | fmNoAccessTime);
  Info.Count = 1;
  Info.Attr = 0xFFFF;
  Info.UnixTime = static_cast<uint32_t>(FileTimeToUnix(CurrentFileTime()));
  TGzHeader h;
  if (ReadGzHeader(stream, h) != kGzOk) return false;
  Info.Filename = h.Name;
  Info.UnixTime = h.UnixTime;
  Info.EncMode = h.KeyMode;
  Info.CSize = h.CSize;
  Info.USize = h.USize;
  Info.Encrypted = h.KeyMode >= 0;
  Info.Attr = static_cast<uint16_t>(LongFileGetAttr(path, false) & 0xFFFF);
  return true;
}

std::string GzCopyProof(std::string_view StoredName, uint32_t UnixTime, bool Encrypted) {
  std::string message(StoredName);
  message.push_back('\0');
  PutLE32(message, UnixTime);
  message.push_back(Encrypted ? 'e' : 'p');
  return CopyProof(kGzProofKind, message, kGzProofDigits);
}

namespace {

// The exact header earlier versions wrote, which carried no proof: the
// extra field holds the size subfield first and, only when encrypted, the
// key-mode subfield; nothing but a name follows it.
bool HasEarlierCopyForm(const TGzHeader& Header) {
  const bool encrypted = (Header.Flags & kGzFlagEncrypted) != 0;
  const uint8_t allowed = kGzFlagExtra | kGzFlagName | kGzFlagEncrypted;
  return !Header.HasProofField && (Header.Flags & ~allowed) == 0 &&
         (Header.Flags & kGzFlagExtra) != 0 && Header.Xfl == 0 && Header.SizeFieldFirst &&
         (Header.ExtraLength == kGzSizeFieldSize ||
          (encrypted && Header.ExtraLength == kGzSizeFieldSize + kGzKeyFieldSize));
}

// The exact header the program writes now, whatever key its proof was
// made with: the size subfield, the key-mode subfield only when
// encrypted, the proof subfield, then nothing but a name.
bool HasCopyFormUnproven(const TGzHeader& Header) {
  const bool encrypted = (Header.Flags & kGzFlagEncrypted) != 0;
  const uint8_t allowed = kGzFlagExtra | kGzFlagName | kGzFlagEncrypted;
  return Header.HasProofField && Header.Proof.size() == kGzProofDigits &&
         (Header.Flags & ~allowed) == 0 && Header.Xfl == 0 && Header.SizeFieldFirst &&
         Header.ExtraLength == kGzSizeFieldSize + kGzProofFieldSize +
                                   (encrypted ? kGzKeyFieldSize : 0);
}

// Whether Head, a header that cannot be read whole, holds the first 16
// bytes of the program's header form (earlier or now): what a copy cut
// short in its header leaves. Fewer bytes than that tell nothing.
bool BeginsAsCopyHeader(std::string_view Head) {
  if (Head.size() < 16) return false;
  const auto byte = [&Head](size_t I) { return static_cast<uint8_t>(Head[I]); };
  const uint8_t flags = byte(3);
  const uint8_t allowed = kGzFlagExtra | kGzFlagName | kGzFlagEncrypted;
  const uint16_t xlen = GetLE16(Head, kGzXLenOffset);
  return byte(2) == kGzMethodDeflate && (flags & ~allowed) == 0 && (flags & kGzFlagExtra) != 0 &&
         byte(8) == 0 && (byte(9) == kGzOsAnsi || byte(9) == kGzOsUtf8 || byte(9) == kGzOsUnix) &&
         (xlen == kGzSizeFieldSize || xlen == kGzSizeFieldSize + kGzKeyFieldSize ||
          xlen == kGzSizeFieldSize + kGzProofFieldSize ||
          xlen == kGzSizeFieldSize + kGzKeyFieldSize + kGzProofFieldSize) &&
         GetLE16(Head, 12) == kGzSizeFieldId && GetLE16(Head, 14) == kGzSizeFieldData;
}

bool CarriesGzProof(const TGzHeader& Header) {
  return Header.HasProofField && Header.Proof.size() == kGzProofDigits &&
         IsCopyProof(kGzProofKind,
                    [&Header] {
                      std::string message(Header.StoredName);
                      message.push_back('\0');
                      PutLE32(message, Header.UnixTime);
                      message.push_back(Header.KeyMode >= 0 ? 'e' : 'p');
                      return message;
                    }(),
                    Header.Proof);
}

}  // namespace

TGzCopyKind ClassifyGzHead(std::string_view Head, int64_t FileSize, TGzHeader& Header) {
  Header = TGzHeader();
  // Nothing left of the file: what a failed disk or a killed copy of an
  // earlier version leaves of a copy, never a user's gzip data.
  if (FileSize <= 0) return TGzCopyKind::Damaged;
  if (Head.size() < 2 || static_cast<uint8_t>(Head[0]) != kGzId1 ||
      static_cast<uint8_t>(Head[1]) != kGzId2)
    return TGzCopyKind::UsersFile;
  TMemoryStream stream{std::string(Head)};
  if (ReadGzMemberHeader(stream, Header) != kGzOk) {
    // A header longer than the head is none the program writes; one that
    // does not begin as the program's does (a cut download, another
    // method, a name without its end) is a user's file, whatever its size.
    return static_cast<int64_t>(Head.size()) < FileSize || !BeginsAsCopyHeader(Head)
               ? TGzCopyKind::UsersFile
               : TGzCopyKind::Damaged;
  }
  if (!CarriesGzProof(Header) && !HasEarlierCopyForm(Header))
    return HasCopyFormUnproven(Header) ? TGzCopyKind::OtherKey : TGzCopyKind::UsersFile;
  // The program's copy, but without room for a body and its trailer.
  if (FileSize - Header.HeaderLength < kGzTrailerSize) return TGzCopyKind::Damaged;
  return TGzCopyKind::Packed;
}

TGzCopyKind ClassifyGzCopy(const std::string& FileName, TGzFileInfo& Info, std::string& Error) {
  Error.clear();
  const std::string path = AddLongPathPrefix(FileName);
  // One open for the judgement and the info: a restore looks at every copy.
  try {
    TExtFileStream stream(path, fmOpenRead | fmShareDenyNone | fmNoAccessTime);
    const int64_t size = stream.GetSize();
    std::string head(static_cast<size_t>(std::min<int64_t>(size, kGzHeadBytes)), '\0');
    stream.ReadBuffer(head.data(), static_cast<int64_t>(head.size()));
    TGzHeader header;
    const TGzCopyKind kind = ClassifyGzHead(head, size, header);
    if (kind == TGzCopyKind::Damaged)
      Error = size == 0 ? "the file is empty" : "the gzip header is cut short";
    if (kind != TGzCopyKind::Packed) return kind;
    Info.Count = 1;
    Info.Filename = header.Name;
    Info.UnixTime = header.UnixTime;
    Info.EncMode = header.KeyMode;
    Info.Encrypted = header.KeyMode >= 0;
    // As ReadGzHeader counts them: a size subfield still 0 (an earlier
    // version's copy cut short) gives way to the file's own length.
    Info.CSize = header.CSize != 0 ? header.CSize : size - header.HeaderLength - kGzTrailerSize;
    Info.USize = header.USize;
    if (Info.USize == 0) {
      uint8_t isize[4];
      stream.SetPosition(size - 4);
      stream.ReadBuffer(isize, 4);
      Info.USize = GetLE32(isize);
    }
    Info.Attr = static_cast<uint16_t>(LongFileGetAttr(path, false) & 0xFFFF);
    return kind;
  } catch (const std::exception& e) {
    Error = e.what();
    return TGzCopyKind::Unreadable;
  }
}

std::string GzRestoredName(const std::string& CopyPath) {
  const std::string Name = ExtractFileName(CopyPath);
  return IsGzFile(Name) || IsGzeFile(Name) ? RemoveFileExt(Name) : Name;
}

bool GzStoredNameAgrees(const std::string& CopyPath, const std::string& StoredName) {
  return !StoredName.empty() && StoredName == GzRestoredName(CopyPath);
}

// --- Own encrypted form -----------------------------------------------------------------

std::string EncodeEncHeader(int KeyMode, uint32_t UnixTime, uint16_t Attr) {
  std::string out = "KQE";
  out.push_back(static_cast<char>(0x43 + 8 * KeyMode));
  PutLE32(out, UnixTime);
  PutLE16(out, Attr);
  return out;
}

bool ReadEncHeader(TStream& Stream, uint8_t& KeyMode, TEncHeader& Header) {
  Header = TEncHeader();
  try {
    uint8_t start[kEncShortHeaderSize];
    Stream.ReadBuffer(start, kEncShortHeaderSize);
    KeyMode = (start[3] >> 3) & 3;
    if (std::memcmp(start, "KQE", 3) != 0 || (start[3] & 0xE6) != 0x42) {
      KeyMode = 0;
      Stream.SetPosition(0);
      return true;
    }
    if (!(start[3] & 1)) {
      std::memcpy(Header.Bytes.data(), start, kEncShortHeaderSize);
      Header.Length = kEncShortHeaderSize;
      return true;
    }
    Stream.SetPosition(0);
    Stream.ReadBuffer(Header.Bytes.data(), kEncHeaderSize);
    Header.Length = kEncHeaderSize;
    Header.UnixTime = GetLE32(Header.Bytes.data() + 4);
    Header.Attr = GetLE16(Header.Bytes.data() + 8);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

uint32_t CheckEncHeaderEx(TStream& Stream, TEncryption& Encryption, TEncHeader& Header) {
  uint8_t keyMode = 0;
  if (!ReadEncHeader(Stream, keyMode, Header)) return kGzReadFailed;
  if (keyMode != 0) Encryption.SetKeyMode(keyMode);
  return kGzOk;
}

uint32_t CheckEncHeader(TStream& Stream, TEncryption& Encryption) {
  TEncHeader header;
  return CheckEncHeaderEx(Stream, Encryption, header);
}

bool GetEncFileInfo(const std::string& FileName, TGzFileInfo& Info) {
  TExtFileStream stream(AddLongPathPrefix(FileName), fmOpenRead | fmShareDenyNone | fmNoAccessTime);
  uint8_t keyMode = 0;
  TEncHeader header;
  if (!ReadEncHeader(stream, keyMode, header) || keyMode == 0) return false;
  // The header's real length counts: a four-byte header leaves six more
  // bytes of data than a ten-byte one.
  const int64_t size = stream.GetSize() - header.Length - AesSaltLength(keyMode) -
                       kAesVerifierSize - kAesCodeSize;
  if (size < 0) return false;
  Info.UnixTime = header.UnixTime;
  Info.Attr = header.Attr;
  Info.USize = size;
  return true;
}
