/*
 * Turns zip structures into little-endian byte strings and back, converts entry names between
 * UTF-8, code page 437 and Windows-1252, and answers questions about archive files. The encoders
 * append fields in disk order and the decoders pick them up at the matching offsets, so the two
 * sides of a record must change together. A 32-bit field holding kZip32Mark stands for a value
 * kept in a zip64 extra field, which ApplyZip64Extra puts in place once the fixed header is
 * decoded. The file routines at the end build on this: they find the end record, follow it to the
 * zip64 records or the directory where needed, and report failure by their result in most cases.
 */
#include "engine/ZipDialect.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <exception>
#include <memory>
#include <random>

#include "core/FileTimes.h"
#include "core/FileUtils.h"
#include "core/StringUtils.h"
#include "core/TextCodec.h"
#include "core/XlFileUtils.h"
#include "engine/AesLib.h"

void PutLE16(std::string& Out, uint16_t Value) {
  Out.push_back(static_cast<char>(Value & 0xFF));
  Out.push_back(static_cast<char>(Value >> 8));
}

// The low half goes first, so 0x11223344 comes out as 44 33 22 11. Built on PutLE16, the result
// does not depend on the byte order of the machine.
void PutLE32(std::string& Out, uint32_t Value) {
  PutLE16(Out, static_cast<uint16_t>(Value & 0xFFFF));
  PutLE16(Out, static_cast<uint16_t>(Value >> 16));
}

void PutLE64(std::string& Out, uint64_t Value) {
  PutLE32(Out, static_cast<uint32_t>(Value & 0xFFFFFFFF));
  PutLE32(Out, static_cast<uint32_t>(Value >> 32));
}

// A value equal to the mark is written as the mark too, since a reader could not tell the two
// apart. EncodeCentralZip64Extra uses the same limit, so a field marked here finds its real value
// there.
uint32_t Zip32Field(uint64_t Value) {
  return Value >= kZip32Mark ? kZip32Mark : static_cast<uint32_t>(Value);
}

// The value -1 stands for "no usable time" and is replaced by kZipDosEpoch; any other value keeps
// its bits unchanged.
uint32_t ZipTimeStamp(int32_t DosDateTime) {
  return DosDateTime == -1 ? kZipDosEpoch : static_cast<uint32_t>(DosDateTime);
}

namespace {

// Reads Count bytes at Pos, checking first that the stream holds them.
// false (never an exception) when it does not or the read fails.
bool ReadAt(TStream& Stream, int64_t Pos, int64_t Count, std::string& Out) {
  try {
    const int64_t size = Stream.GetSize();
    // Written as a subtraction because Pos may come from a damaged archive, and Pos + Count could
    // overflow. With a size of 100, Pos 90 and Count 22 the test is 22 > 10, which fails. It also
    // stands before the assign, so a false length cannot request more memory than the stream has
    // bytes.
    if (Pos < 0 || Count < 0 || Pos > size || Count > size - Pos) return false;
    Out.assign(static_cast<size_t>(Count), '\0');
    Stream.SetPosition(Pos);
    Stream.ReadBuffer(Out.data(), Count);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

// --- Name tables -------------------------------------------------------------
// Built once from the code-page tables, with the deviations of the dialect:
// characters whose nearest form would read back as another character map to
// a blank (ANSI to OEM) or to 0xD7 (OEM to ANSI), and § and ¶ take the
// control-range bytes code page 437 shows them with.

struct TNameTables {
  std::array<uint8_t, 128> AnsiToOem{};
  std::array<uint8_t, 128> OemToAnsi{};
  TNameTables() {
    for (int b = 128; b < 256; ++b) {
      const std::string one(1, static_cast<char>(b));
      std::string out;
      // A conversion counts only if it yields a single byte of the upper half; otherwise the slot
      // gets the blank. For example, é is 0xE9 in Windows-1252 and 0x82 in code page 437, so slot
      // 0xE9 - 128 receives 0x82, and the other table gets the reverse.
      AnsiToOem[b - 128] = Utf8ToCp437(Windows1252ToUtf8(one), out) && out.size() == 1 &&
                                   static_cast<uint8_t>(out[0]) >= 128
                               ? static_cast<uint8_t>(out[0])
                               : 0x20;
      OemToAnsi[b - 128] = Utf8ToWindows1252(Cp437ToUtf8(one), out) && out.size() == 1 &&
                                   static_cast<uint8_t>(out[0]) >= 128
                               ? static_cast<uint8_t>(out[0])
                               : 0xD7;
    }
    // The overrides must follow the loop, which fills all 128 slots of both tables and would wipe
    // them out. The values 0x15 and 0x14 lie below 128, so the loop could not have produced them.
    for (uint8_t b : {0x83, 0xA0, 0xAA, 0xB7, 0xBA, 0xE1}) AnsiToOem[b - 128] = 0x20;
    AnsiToOem[0xA7 - 128] = 0x15;
    AnsiToOem[0xB6 - 128] = 0x14;
    for (uint8_t b : {0x9F, 0xA6, 0xA7}) OemToAnsi[b - 128] = 0xD7;
    // Together with 0x14 and 0x15, which OemToAnsiName handles itself, these slots make two OEM
    // bytes lead to ¶ and two to §. The table therefore cannot be inverted.
    OemToAnsi[0xB3 - 128] = 0xA6;
    OemToAnsi[0xF4 - 128] = 0xB6;
    OemToAnsi[0xF5 - 128] = 0xA7;
  }
};

// The tables are built at the first call. C++ guards the initialization of a local static against
// concurrent callers, and the tables are constant afterwards, so threads can share them without a
// lock.
const TNameTables& NameTables() {
  static const TNameTables tables;
  return tables;
}

}  // namespace

// --- Local header ---------------------------------------------------------------

std::string EncodeLocalHeader(const TZipLocalHeader& h) {
  std::string out;
  out.reserve(kZipLocalHeaderSize);
  PutLE32(out, kZipLocalHeaderSig);
  PutLE16(out, h.VersionNeeded);
  PutLE16(out, h.Flags);
  PutLE16(out, h.Method);
  PutLE32(out, h.TimeStamp);
  PutLE32(out, h.Crc);
  PutLE32(out, h.CSize);
  PutLE32(out, h.USize);
  PutLE16(out, h.NameLength);
  PutLE16(out, h.ExtraLength);
  return out;
}

// Accepts a longer buffer and looks only at its start; on false, h is unchanged. The sizes are the
// raw 32-bit fields and may hold kZip32Mark, which ReadLocalHeader resolves from the extra field.
bool DecodeLocalHeader(std::string_view b, TZipLocalHeader& h) {
  if (b.size() < kZipLocalHeaderSize || GetLE32(b, 0) != kZipLocalHeaderSig) return false;
  h.VersionNeeded = GetLE16(b, kLhVersionNeeded);
  h.Flags = GetLE16(b, kLhFlags);
  h.Method = GetLE16(b, kLhMethod);
  h.TimeStamp = GetLE32(b, kLhTimeStamp);
  h.Crc = GetLE32(b, kLhCrc);
  h.CSize = GetLE32(b, kLhCSize);
  h.USize = GetLE32(b, kLhUSize);
  h.NameLength = GetLE16(b, kLhNameLength);
  h.ExtraLength = GetLE16(b, kLhExtraLength);
  return true;
}

// --- Data descriptor ----------------------------------------------------------------

bool DecodeDataDescriptor(std::string_view b, bool Zip64, TZipDataDescriptor& d, size_t& Used) {
  const size_t at = b.size() >= 4 && GetLE32(b, 0) == kZipDataDescriptorSig ? 4 : 0;
  const size_t sizes = Zip64 ? 16 : 8;
  if (b.size() < at + 4 + sizes) return false;
  d.Crc = GetLE32(b, at);
  d.CSize = Zip64 ? GetLE64(b, at + 4) : GetLE32(b, at + 4);
  d.USize = Zip64 ? GetLE64(b, at + 12) : GetLE32(b, at + 8);
  Used = at + 4 + sizes;
  return true;
}

// --- Central directory entry -------------------------------------------------------

std::string EncodeCentralHeader(const TZipCentralHeader& h) {
  std::string out;
  out.reserve(kZipCentralHeaderSize);
  PutLE32(out, kZipCentralHeaderSig);
  PutLE16(out, h.VersionMadeBy);
  PutLE16(out, h.VersionNeeded);
  PutLE16(out, h.Flags);
  PutLE16(out, h.Method);
  PutLE32(out, h.TimeStamp);
  PutLE32(out, h.Crc);
  PutLE32(out, h.CSize);
  PutLE32(out, h.USize);
  PutLE16(out, h.NameLength);
  PutLE16(out, h.ExtraLength);
  PutLE16(out, h.CommentLength);
  PutLE16(out, h.DiskStart);
  PutLE16(out, h.InternalAttr);
  PutLE32(out, h.ExternalAttr);
  PutLE32(out, h.LocalOffset);
  return out;
}

// The offsets are the running sums of the field widths in EncodeCentralHeader; the last field
// starts at 42 and ends at 46. Name, extra field and comment follow in that order and are left to
// the caller. A failed check leaves h as it was.
bool DecodeCentralHeader(std::string_view b, TZipCentralHeader& h) {
  if (b.size() < kZipCentralHeaderSize || GetLE32(b, 0) != kZipCentralHeaderSig) return false;
  h.VersionMadeBy = GetLE16(b, 4);
  h.VersionNeeded = GetLE16(b, 6);
  h.Flags = GetLE16(b, 8);
  h.Method = GetLE16(b, 10);
  h.TimeStamp = GetLE32(b, 12);
  h.Crc = GetLE32(b, 16);
  h.CSize = GetLE32(b, 20);
  h.USize = GetLE32(b, 24);
  h.NameLength = GetLE16(b, 28);
  h.ExtraLength = GetLE16(b, 30);
  h.CommentLength = GetLE16(b, 32);
  h.DiskStart = GetLE16(b, 34);
  h.InternalAttr = GetLE16(b, 36);
  h.ExternalAttr = GetLE32(b, 38);
  h.LocalOffset = GetLE32(b, 42);
  return true;
}

// The host goes into the high byte and the version into the low one: with host 3, version 45 gives
// 0x032D. ZipEntryMode relies on this host value to find a mode in the external attributes.
uint16_t ZipVersionMadeBy(uint16_t VersionNeeded) {
  return static_cast<uint16_t>((kZipHostUnix << 8) | (VersionNeeded & 0xFF));
}

// The Unix mode takes the upper 16 bits and the DOS attributes the lowest 8. A plain file with
// mode 0100644 (0x81A4) and attribute 0x20 gives 0x81A40020.
uint32_t ZipExternalAttributes(uint32_t Mode, uint32_t Attr) {
  return ((Mode & 0xFFFF) << 16) | (Attr & 0xFF);
}

// The upper half is a mode only if the entry names Unix as its host; for other hosts the result is
// 0, which callers must read as "no mode known".
uint32_t ZipEntryMode(uint16_t VersionMadeBy, uint32_t ExternalAttr) {
  return (VersionMadeBy >> 8) == kZipHostUnix ? ExternalAttr >> 16 : 0;
}

// Any one sign is enough: a separator at the end of the name, the DOS directory bit, or the
// directory type in the Unix mode. For a host other than Unix the mode is 0, so the last test
// cannot match by chance.
bool IsZipDirEntry(std::string_view Name, uint16_t VersionMadeBy, uint32_t ExternalAttr) {
  if (!Name.empty() && (Name.back() == '/' || Name.back() == '\\')) return true;
  if (ExternalAttr & faDirectory) return true;
  constexpr uint32_t kTypeMask = 0170000, kTypeDir = 0040000;
  return (ZipEntryMode(VersionMadeBy, ExternalAttr) & kTypeMask) == kTypeDir;
}

// --- Extra fields ---------------------------------------------------------------------

bool NextZipExtra(std::string_view Extra, size_t& Pos, uint16_t& Tag, std::string_view& Data) {
  // Pos is compared first because the subtraction is unsigned and would wrap to a huge number if
  // Pos lay past the end.
  if (Pos > Extra.size() || Extra.size() - Pos < 4) return false;
  const uint16_t size = GetLE16(Extra, Pos + 2);
  if (Extra.size() - Pos - 4 < size) {
    // A record that claims more bytes than remain ends the walk for good: with Pos at the end, a
    // further call returns false as well.
    Pos = Extra.size();
    return false;
  }
  Tag = GetLE16(Extra, Pos);
  Data = Extra.substr(Pos + 4, size);
  Pos += 4 + size;
  return true;
}

// The first record with the tag wins. Data is a view into Extra, and keeps its old value when
// nothing is found.
bool FindZipExtra(std::string_view Extra, uint16_t Tag, std::string_view& Data) {
  size_t pos = 0;
  uint16_t tag = 0;
  std::string_view data;
  while (NextZipExtra(Extra, pos, tag, data)) {
    if (tag != Tag) continue;
    Data = data;
    return true;
  }
  return false;
}

// Result: 100-nanosecond ticks since 1601, or 0 if no time is found. An NTFS time is returned at
// once, while a Unix time is only remembered until the walk ends, so the finer NTFS value wins
// whichever record comes first.
uint64_t ZipExtraModTime(std::string_view Extra) {
  // Seconds between 1601-01-01 and 1970-01-01.
  constexpr uint64_t kUnixEpochTicks = 116444736000000000ULL;
  uint64_t unixTicks = 0;
  size_t pos = 0;
  uint16_t tag = 0;
  std::string_view data;
  while (NextZipExtra(Extra, pos, tag, data)) {
    if (tag == kZipExtraNtfsTimes) {
      // Four reserved bytes, then attributes of tag, size and value; tag 1
      // holds modification, access and creation time.
      size_t at = 4;
      // Each attribute has a 4-byte head, so one with 24 bytes of times moves at from 4 to 32. A
      // time of 0 counts as not set and the search goes on; an attribute that overruns the record
      // ends only this inner loop.
      while (at + 4 <= data.size()) {
        const uint16_t attr = GetLE16(data, at), size = GetLE16(data, at + 2);
        if (data.size() - at - 4 < size) break;
        if (attr == 1 && size >= 8) {
          const uint64_t ticks = GetLE64(data, at + 4);
          if (ticks != 0) return ticks;
        }
        at += 4 + size;
      }
    } else if (tag == kZipExtraUnixTime && data.size() >= 5 && (data[0] & 1) != 0) {
      // A signed 32-bit count of seconds since 1970.
      const auto seconds = static_cast<int32_t>(GetLE32(data, 1));
      const int64_t ticks = static_cast<int64_t>(kUnixEpochTicks) + int64_t(seconds) * 10000000;
      if (ticks > 0) unixTicks = static_cast<uint64_t>(ticks);
    }
  }
  return unixTicks;
}

// Both sizes are written whatever their value, so the field has a fixed length of 20 bytes: 4 for
// tag and size, 16 for the numbers. The central form below differs and leaves out what fits its
// 32-bit field.
std::string EncodeLocalZip64Extra(uint64_t USize, uint64_t CSize) {
  std::string out;
  PutLE16(out, kZipExtraZip64);
  PutLE16(out, 16);
  PutLE64(out, USize);
  PutLE64(out, CSize);
  return out;
}

// Holds only the values that do not fit, in the fixed order of uncompressed size, compressed size,
// offset. If just the offset is too large, the field has 12 bytes. If all of them fit, the result
// is empty and no field is needed.
std::string EncodeCentralZip64Extra(uint64_t USize, uint64_t CSize, uint64_t Offset) {
  std::string values;
  for (uint64_t v : {USize, CSize, Offset})
    if (v >= kZip32Mark) PutLE64(values, v);
  if (values.empty()) return values;
  std::string out;
  PutLE16(out, kZipExtraZip64);
  PutLE16(out, static_cast<uint16_t>(values.size()));
  return out + values;
}

// On entry the values must hold the 32-bit header fields, because those decide what Data contains:
// each one equal to the mark takes the next 8 bytes. With USize 10 and the other two marked, the
// first 8 bytes are CSize and the next 8 the offset. Offset is null for a local header, which has
// none. If Data runs out, the remaining values keep the mark.
void ApplyZip64Extra(std::string_view Data, uint64_t& USize, uint64_t& CSize, uint64_t* Offset) {
  size_t at = 0;
  for (uint64_t* v : {&USize, &CSize, Offset}) {
    if (!v || *v != kZip32Mark) continue;
    if (Data.size() - at < 8) return;
    *v = GetLE64(Data, at);
    at += 8;
  }
}

// The 7 data bytes are the version (2), the letters AE (2), the strength (1) and the method (2);
// DecodeAesExtra reads them at offsets 0, 2, 4 and 5.
std::string EncodeAesExtra(const TPKExtraEncField& f) {
  std::string out;
  PutLE16(out, kZipExtraAes);
  PutLE16(out, 7);
  PutLE16(out, f.Version);
  out += "AE";
  out.push_back(static_cast<char>(f.Strength));
  PutLE16(out, f.Method);
  return out;
}

bool DecodeAesExtra(std::string_view Data, TPKExtraEncField& f) {
  if (Data.size() < 7 || Data.substr(2, 2) != "AE") return false;
  f.Version = GetLE16(Data, 0);
  f.Strength = static_cast<uint8_t>(Data[4]);
  f.Method = GetLE16(Data, 5);
  return true;
}

// The size is stored in 16 bits, so Blob must not be longer than that allows. EncryptZipName keeps
// to 0xFFFF - 4, which leaves room for tag and size within an extra area whose own length is a
// 16-bit field.
std::string EncodeEncryptedNameExtra(std::string_view Blob) {
  std::string out;
  PutLE16(out, kZipExtraEncName);
  PutLE16(out, static_cast<uint16_t>(Blob.size()));
  out.append(Blob);
  return out;
}

// At least eight hexadecimal digits, filled with zeros: position 4660 gives 00001234. Larger
// positions simply take more digits, at most 16 for a 64-bit value, which the buffer holds with
// its terminator.
std::string EncryptedNamePlaceholder(int64_t Position) {
  char text[24];
  std::snprintf(text, sizeof text, "%08llX", static_cast<unsigned long long>(Position));
  return text;
}

// The blob is the encryption header, the encrypted text and the trailer, in the order in which
// DecryptZipName takes them apart. The text begins with the true length of the name in two bytes,
// so that the padding can be cut off again. Blob may already be filled when the result is false
// because it is too long.
bool EncryptZipName(TEncryption& Encryption, std::string_view NameBytes, std::string& Blob) {
  if (NameBytes.size() > 0xFFFF) return false;
  std::string plain;
  PutLE16(plain, static_cast<uint16_t>(NameBytes.size()));
  plain.append(NameBytes);
  if (NameBytes.size() < 32) {
    // The padding hides the length of short names.
    thread_local std::mt19937 rng{std::random_device{}()};
    std::uniform_int_distribution<int> filler(33, 96);
    // Fills short names up to 31 bytes: a 5-byte name gets 26 filler bytes. With the length
    // prefix, names of 0 to 31 bytes all give a text of 33 bytes.
    for (size_t i = NameBytes.size(); i < 31; ++i) plain.push_back(static_cast<char>(filler(rng)));
  }
  TMemoryStream out;
  if (!Encryption.WriteHeader(out)) return false;
  Encryption.EncryptBlock(plain.data(), static_cast<uint32_t>(plain.size()));
  try {
    out.WriteBuffer(plain.data(), static_cast<int64_t>(plain.size()));
  } catch (const std::exception&) {
    return false;
  }
  if (!Encryption.WriteTrailer(out)) return false;
  Blob = out.ToString();
  // A blob that does not fit an extra field cannot be stored.
  return Blob.size() <= 0xFFFF - 4;
}

// Mirrors EncryptZipName: what lies between header and trailer is decrypted and must at least hold
// the two length bytes. NameBytes is assigned only after the trailer has been accepted and the
// length checked, so a failure leaves it alone.
bool DecryptZipName(TEncryption& Encryption, std::string_view Blob, std::string& NameBytes) {
  const int64_t overhead = Encryption.GetHeaderSize() + Encryption.GetTrailerSize();
  const int64_t dataLen = static_cast<int64_t>(Blob.size()) - overhead;
  if (dataLen < 2) return false;
  TMemoryStream in{std::string(Blob)};
  if (!Encryption.ReadHeader(in)) return false;
  std::string plain(static_cast<size_t>(dataLen), '\0');
  try {
    in.ReadBuffer(plain.data(), dataLen);
  } catch (const std::exception&) {
    return false;
  }
  Encryption.DecryptBlock(plain.data(), static_cast<uint32_t>(dataLen));
  if (!Encryption.ReadTrailer(in)) return false;
  const size_t len = GetLE16(plain, 0);
  // The subtraction cannot wrap, because at least two bytes were required above. A length beyond
  // the decrypted text means damaged data; otherwise a 5-byte name is cut out of its 33 bytes as
  // bytes 2 to 6.
  if (len > plain.size() - 2) return false;
  NameBytes = plain.substr(2, len);
  return true;
}

// --- End records -------------------------------------------------------------------------

std::string EncodeZip64EndRecord(const TZip64EndRecord& r) {
  std::string out;
  out.reserve(kZip64EndRecordSize);
  PutLE32(out, kZip64EndRecordSig);
  // The record states its size without the signature (4 bytes) and without this field (8 bytes).
  // The fields written here add up to 56 bytes, so the number is 44.
  PutLE64(out, kZip64EndRecordSize - 12);
  PutLE16(out, r.VersionMadeBy);
  PutLE16(out, r.VersionNeeded);
  PutLE32(out, r.ThisSegment);
  PutLE32(out, r.DirSegment);
  PutLE64(out, r.EntriesThisSegment);
  PutLE64(out, r.EntriesTotal);
  PutLE64(out, r.DirSize);
  PutLE64(out, r.DirOffset);
  return out;
}

// The size field at offset 4 is passed over: only the fixed part is read, and whatever a longer
// record holds behind it is ignored.
bool DecodeZip64EndRecord(std::string_view b, TZip64EndRecord& r) {
  if (b.size() < kZip64EndRecordSize || GetLE32(b, 0) != kZip64EndRecordSig) return false;
  r.VersionMadeBy = GetLE16(b, 12);
  r.VersionNeeded = GetLE16(b, 14);
  r.ThisSegment = GetLE32(b, 16);
  r.DirSegment = GetLE32(b, 20);
  r.EntriesThisSegment = GetLE64(b, 24);
  r.EntriesTotal = GetLE64(b, 32);
  r.DirSize = GetLE64(b, 40);
  r.DirOffset = GetLE64(b, 48);
  return true;
}

std::string EncodeZip64Locator(const TZip64Locator& l) {
  std::string out;
  out.reserve(kZip64LocatorSize);
  PutLE32(out, kZip64LocatorSig);
  PutLE32(out, l.EndRecordSegment);
  PutLE64(out, l.EndRecordOffset);
  PutLE32(out, l.TotalSegments);
  return out;
}

bool DecodeZip64Locator(std::string_view b, TZip64Locator& l) {
  if (b.size() < kZip64LocatorSize || GetLE32(b, 0) != kZip64LocatorSig) return false;
  l.EndRecordSegment = GetLE32(b, 4);
  l.EndRecordOffset = GetLE64(b, 8);
  l.TotalSegments = GetLE32(b, 16);
  return true;
}

std::string EncodeEndRecord(const TZipEndRecord& r) {
  std::string out;
  out.reserve(kZipEndRecordSize);
  PutLE32(out, kZipEndRecordSig);
  PutLE16(out, r.ThisSegment);
  PutLE16(out, r.DirSegment);
  PutLE16(out, r.EntriesThisSegment);
  PutLE16(out, r.EntriesTotal);
  PutLE32(out, r.DirSize);
  PutLE32(out, r.DirOffset);
  PutLE16(out, r.CommentLength);
  return out;
}

bool DecodeEndRecord(std::string_view b, TZipEndRecord& r) {
  if (b.size() < kZipEndRecordSize || GetLE32(b, 0) != kZipEndRecordSig) return false;
  r.ThisSegment = GetLE16(b, 4);
  r.DirSegment = GetLE16(b, 6);
  r.EntriesThisSegment = GetLE16(b, 8);
  r.EntriesTotal = GetLE16(b, 10);
  r.DirSize = GetLE32(b, 12);
  r.DirOffset = GetLE32(b, 16);
  r.CommentLength = GetLE16(b, 20);
  return true;
}

// Tells from a record read back whether the zip64 records must be consulted; one marked field
// suffices. EncodeDirectoryEnd marks DirOffset whenever it writes zip64 records, so this test
// recognizes them even if a segment number was the sole reason.
bool EndRecordNeedsZip64(const TZipEndRecord& r) {
  return r.DirOffset == kZip32Mark || r.DirSize == kZip32Mark || r.EntriesTotal == kZip16Mark;
}

// EndOfDirectory is the position right behind the directory. A count or offset equal to its mark
// already calls for zip64, since a reader would take the plain number for the mark.
bool NeedsZip64EndRecords(const TZipDirectoryEnd& e, uint64_t EndOfDirectory) {
  // The offset and segment conditions cover a directory that starts in an
  // earlier, large segment: its 32- and 16-bit fields would overflow too.
  return EndOfDirectory > kZip32Mark || e.EntriesTotal >= kZip16Mark || e.DirSize > kZip32Mark ||
         e.DirOffset >= kZip32Mark || e.ThisSegment >= kZip16Mark || e.DirSegment >= kZip16Mark;
}

// Returns everything that follows the directory, in disk order: the zip64 record and its locator
// if needed, the end record, the comment. The caller must write it exactly at EndOfDirectory, as
// the locator points there. Comment must fit a 16-bit length.
std::string EncodeDirectoryEnd(const TZipDirectoryEnd& e, uint64_t EndOfDirectory,
                               std::string_view Comment) {
  const bool zip64 = NeedsZip64EndRecords(e, EndOfDirectory);
  std::string out;
  if (zip64) {
    TZip64EndRecord r;
    r.ThisSegment = e.ThisSegment;
    r.DirSegment = e.DirSegment;
    r.EntriesThisSegment = e.EntriesThisSegment;
    r.EntriesTotal = e.EntriesTotal;
    r.DirSize = e.DirSize;
    r.DirOffset = e.DirOffset;
    out += EncodeZip64EndRecord(r);
    TZip64Locator l;
    l.EndRecordSegment = e.ThisSegment;
    l.EndRecordOffset = EndOfDirectory;
    // Segments are numbered from 0, so the number of the last one plus 1 is their count;
    // GetSegmentCount takes the 1 off again.
    l.TotalSegments = e.ThisSegment + 1;
    out += EncodeZip64Locator(l);
  }
  // The entry counts are marked only when they are too large themselves. A huge archive of 10
  // entries therefore still says 10 in its end record, although its segment numbers and directory
  // offset carry marks.
  const bool manyEntries = e.EntriesTotal >= kZip16Mark;
  TZipEndRecord r;
  r.ThisSegment = zip64 ? kZip16Mark : static_cast<uint16_t>(e.ThisSegment);
  r.DirSegment = zip64 ? kZip16Mark : static_cast<uint16_t>(e.DirSegment);
  r.EntriesThisSegment = manyEntries ? kZip16Mark : static_cast<uint16_t>(e.EntriesThisSegment);
  r.EntriesTotal = manyEntries ? kZip16Mark : static_cast<uint16_t>(e.EntriesTotal);
  r.DirSize = Zip32Field(e.DirSize);
  r.DirOffset = zip64 ? kZip32Mark : static_cast<uint32_t>(e.DirOffset);
  r.CommentLength = static_cast<uint16_t>(Comment.size());
  return out + EncodeEndRecord(r) + std::string(Comment);
}

// --- Names -------------------------------------------------------------------------------

bool IsOemName(std::string_view Name) {
  const auto& table = NameTables().AnsiToOem;
  for (char32_t c : Utf8ToCodePoints(Name)) {
    if (c >= 256) return false;
    if (c >= 128 && table[c - 128] < 33) return false;
  }
  return true;
}

// Works on single Windows-1252 bytes, so UTF-8 must be converted beforehand. The length stays the
// same, but characters without an OEM form become blanks and cannot be recovered.
std::string AnsiToOemName(std::string_view Name) {
  const auto& table = NameTables().AnsiToOem;
  std::string out(Name);
  for (char& ch : out) {
    const auto b = static_cast<uint8_t>(ch);
    if (b >= 128) ch = static_cast<char>(table[b - 128]);
  }
  return out;
}

// The bytes 0x14 and 0x15 get cases of their own because the table covers only the upper half;
// they undo what AnsiToOemName does with ¶ and §. Other bytes below 128 pass unchanged.
std::string OemToAnsiName(std::string_view Name) {
  const auto& table = NameTables().OemToAnsi;
  std::string out(Name);
  for (char& ch : out) {
    const auto b = static_cast<uint8_t>(ch);
    if (b >= 128)
      ch = static_cast<char>(table[b - 128]);
    else if (b == 0x15)
      ch = static_cast<char>(0xA7);
    else if (b == 0x14)
      ch = static_cast<char>(0xB6);
  }
  return out;
}

bool IsLatin1Text(std::string_view Text) {
  for (char32_t c : Utf8ToCodePoints(Text))
    if (c >= 256) return false;
  return true;
}

// Strips every leading slash, so the name is relative, and marks a directory by a slash at the
// end: "//a/b" becomes "a/b/". A path of slashes alone gives an empty name, even for a directory.
std::string ZipEntryName(std::string_view RelativePath, bool IsDir) {
  while (!RelativePath.empty() && RelativePath.front() == '/') RelativePath.remove_prefix(1);
  std::string name(RelativePath);
  if (IsDir && !name.empty() && name.back() != '/') name += '/';
  return name;
}

TZipNameBytes EncodeZipName(std::string_view Name) {
  TZipNameBytes result;
  result.Bytes = std::string(Name);
  // Entries say they come from Unix (host 3), and extractors on Unix take
  // name bytes without bit 11 as they are: a code page 437 byte would become
  // a file name of its own. Only ASCII reads the same either way. A Linux
  // name is bytes: one that is no UTF-8 (named in another code page) is
  // stored as those bytes without bit 11, as Info-ZIP's zip stores it; the
  // flag would promise UTF-8, and readers refuse such archives.
  const bool ascii = std::all_of(Name.begin(), Name.end(), [](char c) { return static_cast<uint8_t>(c) < 0x80; });
  if (!ascii && IsValidUtf8(Name)) result.Flags = kZipFlagUtf8;
  return result;
}

std::string DecodeZipName(std::string_view Bytes, uint16_t Flags, bool UnixHost) {
  // Bytes that bit 11 calls UTF-8 but are none are still the file name's
  // own bytes (earlier versions flagged every name that was not ASCII):
  // they stay as they are, for a replacement character would make two
  // names one. Unix hosts store the bytes of the name as they stand.
  if ((Flags & kZipFlagUtf8) || UnixHost) return std::string(Bytes);
  // Code page 437 through the OEM-to-ANSI table. A character that the table
  // has no ANSI form for (its "×": box drawing, Greek letters) is taken as
  // the code page 437 character itself, so two names that differ only there
  // stay two files.
  const auto& table = NameTables().OemToAnsi;
  std::string name;
  for (const char ch : Bytes) {
    const std::string one(1, ch);
    const auto b = static_cast<uint8_t>(ch);
    name += b >= 128 && table[b - 128] == 0xD7 ? Cp437ToUtf8(one) : Windows1252ToUtf8(OemToAnsiName(one));
  }
  return name;
}

// Only the high byte, the host, matters; 0x0B14 is host 11 with version 20 and counts as DOS. Unix
// and hosts not listed give false.
bool IsDosZipHost(uint16_t VersionMadeBy) {
  switch (VersionMadeBy >> 8) {
    case 0:   // MS-DOS, FAT
    case 10:  // Windows NTFS
    case 11:  // VFAT
    case 14:  // VFAT as some tools write it
      return true;
    default: return false;
  }
}

// True for an empty name, one with a zero byte, an absolute path, or one with a component that is
// exactly "..". So "a/../b" is caught, while "a..b" and "..." are ordinary names. Components are
// split at '/' alone.
bool IsUnsafeArchiveName(std::string_view Name) {
  if (Name.empty() || Name.find('\0') != std::string_view::npos) return true;
  if (Name.front() == '/') return true;
  size_t start = 0;
  while (start <= Name.size()) {
    size_t end = Name.find('/', start);
    if (end == std::string_view::npos) end = Name.size();
    if (Name.substr(start, end - start) == "..") return true;
    start = end + 1;
  }
  return false;
}

// --- Plain routines over archive files ------------------------------------------------------

bool ReadLocalHeader(TStream& Stream, TZipFileInfo& Info) {
  try {
    std::string fixed(kZipLocalHeaderSize, '\0');
    Stream.ReadBuffer(fixed.data(), kZipLocalHeaderSize);
    TZipLocalHeader h;
    if (!DecodeLocalHeader(fixed, h)) return false;
    Info.TimeStamp = h.TimeStamp;
    Info.Crc = h.Crc;
    Info.Flag = h.Flags;
    Info.Method = h.Method;
    Info.KeyMode = 0;
    std::string name(h.NameLength, '\0');
    Stream.ReadBuffer(name.data(), h.NameLength);
    std::string extra(h.ExtraLength, '\0');
    Stream.ReadBuffer(extra.data(), h.ExtraLength);
    // A one-entry copy (flag bit 7) is the suite's own: made on Unix.
    Info.Filename = DecodeZipName(name, h.Flags, (h.Flags & kZipFlagSingleCopy) != 0);

    // Widened to 64 bits so that a zip64 field can replace a marked value. A local header has no
    // offset, hence the null pointer below.
    uint64_t usize = h.USize, csize = h.CSize;
    size_t pos = 0;
    uint16_t tag = 0;
    std::string_view data;
    while (NextZipExtra(extra, pos, tag, data)) {
      TPKExtraEncField aes;
      if (tag == kZipExtraZip64)
        ApplyZip64Extra(data, usize, csize, nullptr);
      else if (tag == kZipExtraAes && DecodeAesExtra(data, aes))
        Info.KeyMode = aes.Strength;
    }
    // Sizes beyond 2^63 are no sizes: the header is damaged.
    if (usize > static_cast<uint64_t>(INT64_MAX) || csize > static_cast<uint64_t>(INT64_MAX))
      return false;
    Info.USize = static_cast<int64_t>(usize);
    Info.CSize = static_cast<int64_t>(csize);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

// Returns the number of entries or -1. The end record is expected in the very last bytes, so an
// archive with a comment gives -1 here; FindEndRecord is the routine that searches behind
// comments.
int64_t ReadEndRecord(TStream& Stream) {
  try {
    const int64_t size = Stream.GetSize();
    std::string bytes;
    TZipEndRecord end;
    if (!ReadAt(Stream, size - kZipEndRecordSize, kZipEndRecordSize, bytes) ||
        !DecodeEndRecord(bytes, end))
      return -1;
    int64_t count = end.EntriesTotal;
    if (EndRecordNeedsZip64(end)) {
      TZip64Locator locator;
      TZip64EndRecord end64;
      // The locator stands directly in front of the end record; with their 20 and 22 bytes it
      // begins 42 bytes before the end of the file.
      const int64_t locatorPos = size - kZipEndRecordSize - kZip64LocatorSize;
      if (!ReadAt(Stream, locatorPos, kZip64LocatorSize, bytes) ||
          !DecodeZip64Locator(bytes, locator))
        return -1;
      // The zip64 end record lies in front of the locator.
      if (locator.EndRecordOffset > static_cast<uint64_t>(locatorPos) ||
          !ReadAt(Stream, static_cast<int64_t>(locator.EndRecordOffset), kZip64EndRecordSize,
                  bytes) ||
          !DecodeZip64EndRecord(bytes, end64) ||
          end64.EntriesTotal > static_cast<uint64_t>(INT64_MAX))
        return -1;
      count = static_cast<int64_t>(end64.EntriesTotal);
    }
    // Rewinds so that GetZipFileInfo can read the first local header straight away.
    Stream.SetPosition(0);
    return count;
  } catch (const std::exception&) {
    return -1;
  }
}

// The position of the end record, searched for backwards over a comment:
// a candidate counts only when its comment reaches exactly to the end. -1
// when there is none.
static int64_t FindEndRecord(TStream& Stream, TZipEndRecord& End) {
  const int64_t size = Stream.GetSize();
  // The comment length is a 16-bit field, so the record cannot begin further back than its own
  // size plus 65535 bytes. One read of that tail covers every possible place.
  const int64_t tailLength = std::min<int64_t>(size, kZipEndRecordSize + 0xFFFF);
  std::string tail;
  if (tailLength < kZipEndRecordSize || !ReadAt(Stream, size - tailLength, tailLength, tail))
    return -1;
  // In a 1000-byte file with a 10-byte comment the search starts at 978 and stops at 968, where
  // 968 + 22 + 10 = 1000. End is overwritten by each candidate with the right signature, so it
  // means nothing when the result is -1.
  for (int64_t at = tailLength - kZipEndRecordSize; at >= 0; --at) {
    if (DecodeEndRecord(std::string_view(tail).substr(static_cast<size_t>(at), kZipEndRecordSize),
                        End) &&
        at + kZipEndRecordSize + End.CommentLength == tailLength)
      return size - tailLength + at;
  }
  return -1;
}

// Walks the central directory for the entry whose local header lies at LocalOffset, and takes
// checksum, sizes and mode from there; other fields of Info are not touched. The stream returns to
// its position when the walk completes, found or not, but not after a read error or a damaged
// record.
bool ReadCentralEntrySizes(TStream& Stream, int64_t LocalOffset, TZipFileInfo& Info) {
  try {
    const int64_t position = Stream.GetPosition();
    const int64_t size = Stream.GetSize();
    TZipEndRecord end;
    const int64_t endAt = FindEndRecord(Stream, end);
    if (endAt < 0) return false;
    uint64_t dirOffset = end.DirOffset, entries = end.EntriesTotal;
    if (EndRecordNeedsZip64(end)) {
      std::string bytes;
      TZip64Locator locator;
      TZip64EndRecord end64;
      if (!ReadAt(Stream, endAt - kZip64LocatorSize, kZip64LocatorSize, bytes) ||
          !DecodeZip64Locator(bytes, locator) || locator.EndRecordOffset > static_cast<uint64_t>(size) ||
          !ReadAt(Stream, static_cast<int64_t>(locator.EndRecordOffset), kZip64EndRecordSize, bytes) ||
          !DecodeZip64EndRecord(bytes, end64))
        return false;
      dirOffset = end64.DirOffset;
      entries = end64.EntriesTotal;
    }
    // Limiting the offset to the file size keeps the cast from turning negative; an offset that
    // was too large then fails at the first ReadAt.
    int64_t at = static_cast<int64_t>(std::min<uint64_t>(dirOffset, static_cast<uint64_t>(size)));
    bool found = false;
    for (uint64_t i = 0; i < entries && !found; ++i) {
      std::string fixed, extra;
      TZipCentralHeader h;
      if (!ReadAt(Stream, at, kZipCentralHeaderSize, fixed) || !DecodeCentralHeader(fixed, h) ||
          !ReadAt(Stream, at + kZipCentralHeaderSize + h.NameLength, h.ExtraLength, extra))
        return false;
      uint64_t usize = h.USize, csize = h.CSize, offset = h.LocalOffset;
      size_t pos = 0;
      uint16_t tag = 0;
      std::string_view data;
      // The zip64 values must be in place before the comparison, since an entry far into the
      // archive has only the mark in its 32-bit offset.
      while (NextZipExtra(extra, pos, tag, data))
        if (tag == kZipExtraZip64) ApplyZip64Extra(data, usize, csize, &offset);
      if (offset == static_cast<uint64_t>(LocalOffset)) {
        if (usize > static_cast<uint64_t>(INT64_MAX) || csize > static_cast<uint64_t>(INT64_MAX)) return false;
        Info.Crc = h.Crc;
        Info.CSize = static_cast<int64_t>(csize);
        Info.USize = static_cast<int64_t>(usize);
        Info.Mode = ZipEntryMode(h.VersionMadeBy, h.ExternalAttr);
        found = true;
      }
      // The next entry follows the fixed part and the three variable ones. As at grows by at least
      // the fixed size each time, a false entry count ends at the end of the file, where ReadAt
      // fails.
      at += kZipCentralHeaderSize + h.NameLength + h.ExtraLength + h.CommentLength;
    }
    Stream.SetPosition(position);
    return found;
  } catch (const std::exception&) {
    return false;
  }
}

// Result: 0 for an archive with exactly one entry that carries the single-copy flag, 1 for another
// archive with a readable first entry, 2 if the file is missing, empty of entries or unreadable.
// UnixTime is preset to the current time and stays so unless an entry is read.
int GetZipFileInfo(const std::string& FileName, TGzFileInfo& Info) {
  Info.UnixTime = static_cast<uint32_t>(FileTimeToUnix(CurrentFileTime()));
  const std::string path = AddLongPathPrefix(FileName);
  if (!LongFileExists(path, true)) return 2;
  int result = 2;
  try {
    TExtFileStream stream(path, fmOpenRead | fmShareDenyNone | fmNoAccessTime);
    Info.Count = ReadEndRecord(stream);
    TZipFileInfo entry;
    if (Info.Count > 0 && ReadLocalHeader(stream, entry)) {
      Info.Filename = entry.Filename;
      Info.UnixTime = static_cast<uint32_t>(DosTimeToUnix(static_cast<int32_t>(entry.TimeStamp)));
      Info.Encrypted = (entry.Flag & kZipFlagEncrypted) != 0;
      Info.CSize = entry.CSize;
      Info.USize = entry.USize;
      Info.EncMode = entry.KeyMode;
      result = Info.Count == 1 && (entry.Flag & kZipFlagSingleCopy) ? 0 : 1;
    }
  } catch (const EStreamError&) {
    return 2;
  }
  Info.Attr = static_cast<uint16_t>(LongFileGetAttr(path, false) & 0xFFFF);
  return result;
}

// Looks at the first bytes only, so it also recognizes a copy that broke off before its end record
// was written, where GetZipFileInfo would return 2.
bool StartsAsZipCopy(const std::string& FileName) {
  try {
    TExtFileStream stream(AddLongPathPrefix(FileName), fmOpenRead | fmShareDenyNone | fmNoAccessTime);
    // The signature and the flags are enough: a copy cut inside its header
    // (its name or extra field) is still the program's copy.
    std::string head;
    return ReadAt(stream, 0, kLhFlags + 2, head) && GetLE32(head, 0) == kZipLocalHeaderSig &&
           (GetLE16(head, kLhFlags) & kZipFlagSingleCopy) != 0;
  } catch (const EStreamError&) {
    return false;
  }
}

bool ZipCopyExists(const std::string& FileName) {
  TGzFileInfo info;
  return GetZipFileInfo(FileName + ".zip", info) == 0;
}

// Judges by the first entry. KeyMode is -1 if no header could be read, 0 without an AES field,
// otherwise its strength. In a split set that entry lies in segment 0, not in the file ZipName
// names. An exception from opening a file passes to the caller.
bool IsZipEncrypted(const std::string& ZipName, int& KeyMode) {
  KeyMode = -1;
  const std::string first = GetSegmentCount(ZipName) > 0 ? SegmentName(ZipName, 0)
                                                         : AddLongPathPrefix(ZipName);
  TExtFileStream stream(first, fmOpenRead | fmShareDenyNone | fmNoAccessTime);
  // A split set may begin with a 4-byte marker. If it is there, the stream already stands behind
  // it, at the local header; otherwise it has to go back to 0.
  std::string marker;
  if (!ReadAt(stream, 0, 4, marker) || GetLE32(marker, 0) != kZipSplitMarker)
    stream.SetPosition(0);
  TZipFileInfo info;
  if (!ReadLocalHeader(stream, info)) return false;
  KeyMode = info.KeyMode;
  return (info.Flag & kZipFlagEncrypted) != 0;
}

// Counts the segments in front of the last file, which equals the number of the last segment:
// .z01, .z02 and .zip give 2. An undivided archive gives 0, and so does one whose end records
// cannot be read.
int GetSegmentCount(const std::string& ZipName) {
  TExtFileStream stream(AddLongPathPrefix(ZipName), fmOpenRead | fmShareDenyNone | fmNoAccessTime);
  try {
    std::string bytes;
    TZipEndRecord end;
    // An archive of a whole run ends in a comment.
    const int64_t endAt = FindEndRecord(stream, end);
    if (endAt < 0) return 0;
    if (!EndRecordNeedsZip64(end)) return end.ThisSegment;
    TZip64Locator locator;
    if (!ReadAt(stream, endAt - kZip64LocatorSize, kZip64LocatorSize, bytes) ||
        !DecodeZip64Locator(bytes, locator))
      return 0;
    // A damaged count must not send the set routines over billions of names.
    if (locator.TotalSegments == 0 || locator.TotalSegments - 1 > 0xFFFFu) return 0;
    return static_cast<int>(locator.TotalSegments - 1);
  } catch (const std::exception&) {
    return 0;
  }
}

// Returns the comment's bytes undecoded. An archive without a comment gives true and an empty
// string; false means that no end record was found or the file could not be read.
bool ReadZipComment(const std::string& ZipName, std::string& Comment) {
  try {
    TExtFileStream stream(AddLongPathPrefix(ZipName),
                          fmOpenRead | fmShareDenyNone | fmNoAccessTime);
    TZipEndRecord end;
    const int64_t endAt = FindEndRecord(stream, end);
    return endAt >= 0 && ReadAt(stream, endAt + kZipEndRecordSize, end.CommentLength, Comment);
  } catch (const std::exception&) {
    return false;
  }
}

void SegmentName(const std::string& ZipName, int Index, std::string& Name) {
  const size_t slash = ZipName.rfind('/');
  const size_t dot = ZipName.rfind('.');
  // A dot counts as the start of an extension only behind the last slash; "dir.d/file" therefore
  // becomes "dir.d/file.z01" and is not cut inside the directory name.
  const bool hasExt = dot != std::string::npos && (slash == std::string::npos || dot > slash);
  char ext[16];
  // Index starts at 0 while the names start at 1: index 0 gives .z01, and index 99 gives .z100, as
  // two digits are only the minimum.
  std::snprintf(ext, sizeof ext, ".z%.2d", Index + 1);
  Name = AddLongPathPrefix((hasExt ? ZipName.substr(0, dot) : ZipName) + ext);
}

std::string SegmentName(const std::string& ZipName, int Index) {
  std::string name;
  SegmentName(ZipName, Index, name);
  return name;
}
