#pragma once
// The one zip dialect every archive of the suite is written in: backup
// archives and their split sets, one-entry copies of single files, the
// settings export. Each record has a structure with its byte offsets named
// and one encoder and one decoder; decoders check the length of what they
// are given before reading a field and never raise.
//
// Entries carry "version made by" host 3 (Unix): the file mode in the upper
// 16 bits of the external attributes, the DOS attribute bits in the low
// byte. Names use "/" and directory names end in "/"; the readers also take
// "\" as separator and the directory attribute as the mark of a directory.
// Names are written as their bytes: UTF-8 with flag bit 11 unless they are
// ASCII, a name that is no UTF-8 without the flag. Names without bit 11
// from Unix hosts are read as their bytes, from other hosts as code page
// 437 (via Windows-1252).
//
// All numbers are little-endian.
#include <cstdint>
#include <string>
#include <string_view>

#include "core/Streams.h"

class TEncryption;

// --- Little-endian fields ----------------------------------------------------
// The Get functions read from a buffer whose length the caller has checked.
inline uint16_t GetLE16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint32_t GetLE32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
inline uint64_t GetLE64(const uint8_t* p) {
  return static_cast<uint64_t>(GetLE32(p)) | (static_cast<uint64_t>(GetLE32(p + 4)) << 32);
}
inline uint16_t GetLE16(std::string_view s, size_t at) {
  return GetLE16(reinterpret_cast<const uint8_t*>(s.data()) + at);
}
inline uint32_t GetLE32(std::string_view s, size_t at) {
  return GetLE32(reinterpret_cast<const uint8_t*>(s.data()) + at);
}
inline uint64_t GetLE64(std::string_view s, size_t at) {
  return GetLE64(reinterpret_cast<const uint8_t*>(s.data()) + at);
}
// The Put functions append to Out.
void PutLE16(std::string& Out, uint16_t Value);
void PutLE32(std::string& Out, uint32_t Value);
void PutLE64(std::string& Out, uint64_t Value);

// --- Constants of the dialect --------------------------------------------------
inline constexpr uint32_t kZipLocalHeaderSig = 0x04034b50;
inline constexpr uint32_t kZipCentralHeaderSig = 0x02014b50;
inline constexpr uint32_t kZipEndRecordSig = 0x06054b50;
inline constexpr uint32_t kZip64EndRecordSig = 0x06064b50;
inline constexpr uint32_t kZip64LocatorSig = 0x07064b50;
inline constexpr uint32_t kZipDataDescriptorSig = 0x08074b50;
// First four bytes of the first segment of a split set (same value as the
// data-descriptor signature).
inline constexpr uint32_t kZipSplitMarker = 0x08074b50;

inline constexpr int kZipLocalHeaderSize = 30;
inline constexpr int kZipCentralHeaderSize = 46;
inline constexpr int kZipEndRecordSize = 22;
inline constexpr int kZip64EndRecordSize = 56;
inline constexpr int kZip64LocatorSize = 20;

// Marks in the 32- and 16-bit fields whose value lies in a zip64 record.
inline constexpr uint32_t kZip32Mark = 0xFFFFFFFF;
inline constexpr uint16_t kZip16Mark = 0xFFFF;
// What a 32-bit size or offset field holds for Value: the mark from where
// the value belongs in the zip64 extra.
uint32_t Zip32Field(uint64_t Value);

// Versions ("version needed"; the low byte of "version made by").
inline constexpr uint16_t kZipVersionDefault = 20;
inline constexpr uint16_t kZipVersionZip64 = 45;
inline constexpr uint16_t kZipVersionAes = 51;
inline constexpr uint8_t kZipHostUnix = 3;

// General purpose flags.
inline constexpr uint16_t kZipFlagEncrypted = 0x0001;
inline constexpr uint16_t kZipFlagDeflated = 0x0002;
inline constexpr uint16_t kZipFlagDataDescriptor = 0x0008;
inline constexpr uint16_t kZipFlagStrongEncryption = 0x0040;
inline constexpr uint16_t kZipFlagSingleCopy = 0x0080;
inline constexpr uint16_t kZipFlagEncryptedName = 0x0100;
inline constexpr uint16_t kZipFlagUtf8 = 0x0800;

// Methods.
inline constexpr uint16_t kZipMethodStored = 0;
inline constexpr uint16_t kZipMethodDeflated = 8;
inline constexpr uint16_t kZipMethodAes = 99;

// Extra field tags.
inline constexpr uint16_t kZipExtraZip64 = 0x0001;
inline constexpr uint16_t kZipExtraAes = 0x9901;
inline constexpr uint16_t kZipExtraEncName = 0x9909;
inline constexpr uint16_t kZipExtraNtfsTimes = 0x000a;
inline constexpr uint16_t kZipExtraUnixTime = 0x5455;

// A file larger than this gets a local zip64 extra (decided before
// compression, so the compressed size fits the decision too).
inline constexpr int64_t kZip64Threshold = 0xFF000000LL;
// Encrypted files below this size are AE-2 (no CRC stored).
inline constexpr int64_t kZipAe2Limit = 20;

// --- Local header (30 bytes, then name and extra fields) ------------------------
// offset 0 signature, 4 version needed, 6 flags, 8 method, 10 DOS time and
// date, 14 CRC-32, 18 compressed size, 22 uncompressed size, 26 name length,
// 28 extra length.
inline constexpr int kLhVersionNeeded = 4;
inline constexpr int kLhFlags = 6;
inline constexpr int kLhMethod = 8;
inline constexpr int kLhTimeStamp = 10;
inline constexpr int kLhCrc = 14;
inline constexpr int kLhCSize = 18;
inline constexpr int kLhUSize = 22;
inline constexpr int kLhNameLength = 26;
inline constexpr int kLhExtraLength = 28;

// DOS date and time of 1980-01-01 00:00, the earliest an entry can carry.
inline constexpr uint32_t kZipDosEpoch = 0x00210000;
// A DOS date and time as an entry stores it: one that has no DOS form (-1,
// before 1980 or after 2107) becomes kZipDosEpoch.
uint32_t ZipTimeStamp(int32_t DosDateTime);

struct TZipLocalHeader {
  uint16_t VersionNeeded = kZipVersionDefault;
  uint16_t Flags = 0;
  uint16_t Method = kZipMethodStored;
  uint32_t TimeStamp = 0;  // DOS time in the low word, date in the high word
  uint32_t Crc = 0;
  uint32_t CSize = 0;
  uint32_t USize = 0;
  uint16_t NameLength = 0;
  uint16_t ExtraLength = 0;
};
std::string EncodeLocalHeader(const TZipLocalHeader& Header);  // 30 bytes
// false when Bytes is shorter than 30 or the signature is wrong.
bool DecodeLocalHeader(std::string_view Bytes, TZipLocalHeader& Header);

// --- Data descriptor (never written; read only to step over one) ---------------
// offset 0 signature (optional), then CRC-32 and the two sizes, 4 bytes each,
// or 8 bytes each in a zip64 entry.
struct TZipDataDescriptor {
  uint32_t Crc = 0;
  uint64_t CSize = 0;
  uint64_t USize = 0;
};
// Zip64 selects 8-byte sizes. Used tells how many bytes the descriptor took
// (with or without signature). false when Bytes is too short.
bool DecodeDataDescriptor(std::string_view Bytes, bool Zip64, TZipDataDescriptor& Descriptor,
                          size_t& Used);

// --- Central directory entry (46 bytes, then name, extra fields, comment) -------
// offset 0 signature, 4 version made by, 6 version needed, 8 flags, 10 method,
// 12 DOS time and date, 16 CRC-32, 20 compressed size, 24 uncompressed size,
// 28 name length, 30 extra length, 32 comment length, 34 disk number start,
// 36 internal attributes, 38 external attributes, 42 local header offset.
struct TZipCentralHeader {
  uint16_t VersionMadeBy = 0;
  uint16_t VersionNeeded = kZipVersionDefault;
  uint16_t Flags = 0;
  uint16_t Method = kZipMethodStored;
  uint32_t TimeStamp = 0;
  uint32_t Crc = 0;
  uint32_t CSize = 0;
  uint32_t USize = 0;
  uint16_t NameLength = 0;
  uint16_t ExtraLength = 0;
  uint16_t CommentLength = 0;
  uint16_t DiskStart = 0;
  uint16_t InternalAttr = 0;
  uint32_t ExternalAttr = 0;
  uint32_t LocalOffset = 0;
};
std::string EncodeCentralHeader(const TZipCentralHeader& Header);  // 46 bytes
bool DecodeCentralHeader(std::string_view Bytes, TZipCentralHeader& Header);

// "Version made by" of this system's entries: host 3, the entry's version.
uint16_t ZipVersionMadeBy(uint16_t VersionNeeded);
// External attributes: the mode (type and permission bits) in the upper 16
// bits, the DOS attribute bits (read-only, hidden, system, directory,
// archive) in the low byte.
uint32_t ZipExternalAttributes(uint32_t Mode, uint32_t Attr);
// The mode stored by a Unix host, 0 for entries of other hosts.
uint32_t ZipEntryMode(uint16_t VersionMadeBy, uint32_t ExternalAttr);
// A directory entry: its name ends in "/" (or "\"), or the directory
// attribute is set, or a Unix host stored a directory mode. The sizes do not
// decide: an empty file is a file.
bool IsZipDirEntry(std::string_view Name, uint16_t VersionMadeBy, uint32_t ExternalAttr);

// --- Extra fields ----------------------------------------------------------------
// Walks the extra fields of a header: each call gives the next field's tag
// and data and advances Pos. false at the end, and also when a field's
// declared size runs past the end (the rest is then ignored).
bool NextZipExtra(std::string_view Extra, size_t& Pos, uint16_t& Tag, std::string_view& Data);
// The data of the first field with Tag; false when there is none.
bool FindZipExtra(std::string_view Extra, uint16_t Tag, std::string_view& Data);

// The entry's modification time as exactly as its extra fields give it, in
// 100-ns ticks since 1601-01-01 UTC: from an NTFS field (0x000a, 100 ns),
// else from an extended timestamp (0x5455, seconds). 0 when neither holds
// one; the DOS time of the header is then all there is.
uint64_t ZipExtraModTime(std::string_view Extra);

// Local zip64 extra: tag 1, size 16, uncompressed then compressed size.
inline constexpr int kZip64LocalExtraSize = 20;
std::string EncodeLocalZip64Extra(uint64_t USize, uint64_t CSize);
// Central zip64 extra with those of the three values that are 0xFFFFFFFF or
// larger, in the order uncompressed size, compressed size, offset; empty
// when none is.
std::string EncodeCentralZip64Extra(uint64_t USize, uint64_t CSize, uint64_t Offset);
// Replaces, in the order uncompressed size, compressed size, offset, each
// value that holds 0xFFFFFFFF by the next 8 bytes of Data, as far as Data has
// room (Offset may be null for a local header).
void ApplyZip64Extra(std::string_view Data, uint64_t& USize, uint64_t& CSize, uint64_t* Offset);

// AES extra (tag 0x9901, size 7): version 1 (AE-1) or 2 (AE-2), vendor "AE",
// strength (the key mode 1 to 3), the method of the data before encryption.
inline constexpr int kZipAesExtraSize = 11;
struct TPKExtraEncField {
  uint16_t Version = 2;
  uint8_t Strength = 1;
  uint16_t Method = kZipMethodDeflated;
};
std::string EncodeAesExtra(const TPKExtraEncField& Field);  // 11 bytes with tag and size
// Data is the field's data (7 bytes); false when shorter or not vendor "AE".
bool DecodeAesExtra(std::string_view Data, TPKExtraEncField& Field);

// Encrypted-name extra (tag 0x9909): the blob made by EncryptZipName.
std::string EncodeEncryptedNameExtra(std::string_view Blob);

// The name field of an entry whose name is encrypted: its 1-based position
// in the archive as 8 upper-case hexadecimal digits.
std::string EncryptedNamePlaceholder(int64_t Position);
// Blob of an encrypted name: the stored name bytes prefixed with their
// length (2 bytes) and, for names below 32 bytes, padded with 31 - length
// random characters from "!" to "`", encrypted as one complete AES stream
// with Encryption's password and key mode. false when the encryption fails
// or the name is longer than 65535 bytes.
bool EncryptZipName(TEncryption& Encryption, std::string_view NameBytes, std::string& Blob);
// The stored name bytes again; false for a wrong password, a damaged blob or
// a length that does not fit the blob.
bool DecryptZipName(TEncryption& Encryption, std::string_view Blob, std::string& NameBytes);

// --- End records -------------------------------------------------------------------
// Zip64 end record (56 bytes): offset 0 signature, 4 size of the rest (44),
// 12 version made by, 14 version needed, 16 this segment, 20 segment of the
// directory start, 24 entries in this segment, 32 entries in total, 40 size of
// the directory, 48 offset of the directory.
struct TZip64EndRecord {
  uint16_t VersionMadeBy = kZipVersionZip64;
  uint16_t VersionNeeded = kZipVersionZip64;
  uint32_t ThisSegment = 0;
  uint32_t DirSegment = 0;
  uint64_t EntriesThisSegment = 0;
  uint64_t EntriesTotal = 0;
  uint64_t DirSize = 0;
  uint64_t DirOffset = 0;
};
std::string EncodeZip64EndRecord(const TZip64EndRecord& Record);
bool DecodeZip64EndRecord(std::string_view Bytes, TZip64EndRecord& Record);

// Zip64 locator (20 bytes): offset 0 signature, 4 segment of the zip64 end
// record, 8 its offset, 16 total number of segments.
struct TZip64Locator {
  uint32_t EndRecordSegment = 0;
  uint64_t EndRecordOffset = 0;
  uint32_t TotalSegments = 1;
};
std::string EncodeZip64Locator(const TZip64Locator& Locator);
bool DecodeZip64Locator(std::string_view Bytes, TZip64Locator& Locator);

// End record (22 bytes): offset 0 signature, 4 this segment, 6 segment of the
// directory start, 8 entries in this segment, 10 entries in total, 12 size of
// the directory, 16 offset of the directory, 20 comment length.
struct TZipEndRecord {
  uint16_t ThisSegment = 0;
  uint16_t DirSegment = 0;
  uint16_t EntriesThisSegment = 0;
  uint16_t EntriesTotal = 0;
  uint32_t DirSize = 0;
  uint32_t DirOffset = 0;
  uint16_t CommentLength = 0;
};
std::string EncodeEndRecord(const TZipEndRecord& Record);
bool DecodeEndRecord(std::string_view Bytes, TZipEndRecord& Record);
// The end record holds a mark whose value lies in the zip64 records.
bool EndRecordNeedsZip64(const TZipEndRecord& Record);

// What closes an archive, in full width.
struct TZipDirectoryEnd {
  uint32_t ThisSegment = 0;
  uint32_t DirSegment = 0;
  uint64_t EntriesThisSegment = 0;
  uint64_t EntriesTotal = 0;
  uint64_t DirSize = 0;
  uint64_t DirOffset = 0;  // within DirSegment
};
// Zip64 records are needed when the position after the directory lies above
// 0xFFFFFFFF, or there are 0xFFFF entries or more, or the directory is larger
// than 0xFFFFFFFF bytes.
bool NeedsZip64EndRecords(const TZipDirectoryEnd& End, uint64_t EndOfDirectory);
// The bytes that follow the central directory: the zip64 end record and
// locator when needed, then the end record with its marks. EndOfDirectory is
// the position (in the last segment) where these bytes are written. Comment
// (at most 0xFFFF bytes) ends the archive.
std::string EncodeDirectoryEnd(const TZipDirectoryEnd& End, uint64_t EndOfDirectory,
                               std::string_view Comment = {});

// --- Names -------------------------------------------------------------------------
// Characters 128 to 255 mean Windows-1252 bytes on the ANSI side and code
// page 437 bytes on the OEM side.

// Every character below 256, and each one from 128 to 255 maps through the
// ANSI-to-OEM table to a byte of 33 or more. Name is UTF-8.
bool IsOemName(std::string_view Name);
// Byte-wise through the ANSI-to-OEM table.
std::string AnsiToOemName(std::string_view Name);
// Byte-wise through the OEM-to-ANSI table; 0x15 and 0x14 become 0xA7 and 0xB6.
std::string OemToAnsiName(std::string_view Name);
// Every character below U+0100. Text is UTF-8.
bool IsLatin1Text(std::string_view Text);

// The name an entry is stored under: the relative path with "/", no leading
// "/", and a trailing "/" for a directory.
std::string ZipEntryName(std::string_view RelativePath, bool IsDir);
// Stored bytes of a name and the flag bits they need: the name's bytes, with
// kZipFlagUtf8 when they are UTF-8 and not ASCII.
struct TZipNameBytes {
  std::string Bytes;
  uint16_t Flags = 0;
};
TZipNameBytes EncodeZipName(std::string_view Name);
// The name an entry stores: its bytes as they are when Flags has bit 11
// (UTF-8, or the bytes of a name that is none) or when the archive was made
// on a Unix host (UnixHost), else code page 437 read through the
// OEM-to-ANSI table as Windows-1252 and given as UTF-8 (a character the
// table maps to its "×" as the code page 437 character itself). A "\" stays: only
// the archive's host tells whether it separates folders (IsDosZipHost).
std::string DecodeZipName(std::string_view Bytes, uint16_t Flags, bool UnixHost = false);

// A stored name (with "/" as its separator) that must not be used as a path
// below a target folder: empty, absolute, or with a ".." component. Readers
// and extractors call it before creating anything.
bool IsUnsafeArchiveName(std::string_view Name);
// The archive's "version made by" names an MS-DOS or Windows host (0, 10,
// 11, 14): its names separate folders with "\" as well and may carry drives.
bool IsDosZipHost(uint16_t VersionMadeBy);

// --- Plain routines over archive files ------------------------------------------------

// The first local header of an archive, as the plain readers see it.
struct TZipFileInfo {
  std::string Filename;  // decoded, "/" as separator
  uint16_t Flag = 0;
  uint16_t Method = 0;
  uint32_t TimeStamp = 0;  // DOS time in the low word, date in the high word
  uint32_t Crc = 0;
  int64_t CSize = 0;
  int64_t USize = 0;
  int KeyMode = 0;  // AES strength from the local AES extra, 0 without
  uint32_t Mode = 0;  // type and permission bits of the central record; 0 without
};

// What a stored single file holds (gzip, encrypted gzip, ".enc" or a
// one-entry zip copy), read without unpacking it.
struct TGzFileInfo {
  std::string Filename;
  uint32_t UnixTime = 0;
  uint16_t Attr = 0;
  int64_t Count = 0;
  int64_t CSize = 0;
  int64_t USize = 0;
  bool Encrypted = false;
  int32_t EncMode = -1;  // key mode, -1 when not encrypted
};

// Reads a local header at the stream's position, leaving the stream at the
// entry's data. false for a wrong signature or a read that fails.
bool ReadLocalHeader(TStream& Stream, TZipFileInfo& Info);
// For an entry written with a data descriptor (its local header holds no
// sizes): CRC, sizes and mode from the central record of the entry whose
// local header starts at LocalOffset (one-segment archives). The stream's
// position is kept; false when no such record is found.
bool ReadCentralEntrySizes(TStream& Stream, int64_t LocalOffset, TZipFileInfo& Info);
// Number of entries from the end record (and the zip64 records where it
// points to them), or -1; the stream is at position 0 when a count is
// returned. Archives with a comment are not of this dialect: -1.
int64_t ReadEndRecord(TStream& Stream);
// 0 for a one-entry copy (one entry, flag bit 7), 1 for another zip file, 2
// for a missing, empty or unreadable one.
int GetZipFileInfo(const std::string& FileName, TGzFileInfo& Info);
// The file begins with the local header of a one-entry copy (flag bit 7),
// whatever follows: a copy whose end was cut off, even inside its header,
// still tells what it is.
bool StartsAsZipCopy(const std::string& FileName);
// GetZipFileInfo of FileName + ".zip" is 0.
bool ZipCopyExists(const std::string& FileName);
// Whether the first local header of the archive (of its first segment in a
// split set) is encrypted, and its key mode (-1 when it has none). A missing
// archive raises the file stream's open error.
bool IsZipEncrypted(const std::string& ZipName, int& KeyMode);
// Number of numbered segments in front of the ".zip" file; 0 for an archive
// that is not split or whose end record cannot be read. A missing archive
// raises the file stream's open error.
int GetSegmentCount(const std::string& ZipName);
// The comment at the end of the archive ZipName (of a set: its last part);
// false when it cannot be read or no end record is found.
bool ReadZipComment(const std::string& ZipName, std::string& Comment);
// ZipName with its extension replaced by "z" and Index + 1 as two digits at
// least: x.zip, 0 -> x.z01; 99 -> x.z100.
void SegmentName(const std::string& ZipName, int Index, std::string& Name);
std::string SegmentName(const std::string& ZipName, int Index);
