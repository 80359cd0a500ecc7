#pragma once
// The single-file forms of a backup besides a plain copy: gzip (".gz"),
// gzip with an encrypted body (".gze") and the suite's own encrypted form
// (".enc"). Header and trailer routines for the workers that write and read
// them, and the info functions that tell what a stored file holds without
// unpacking it.
//
// gzip member as written (all numbers little-endian):
//   0  ID 1F 8B          2  CM 8           3  FLG: 04 extra, 08 name, 20 encrypted
//   4  MTIME (Unix)      8  XFL 0          9  OS: 0 name in Windows-1252, 11 UTF-8
//   10 XLEN 48, or 54 when encrypted (20 and 26 from earlier versions)
//   12 subfield 01 00, length 16: 16 CSize, 24 USize (64 bits each)
//   32 subfield "KQ", length 2: 36 key mode (only when encrypted)
//   then subfield "ZV", length 24: the proof (GzCopyProof)
//   then the name and a 0 byte (when not empty), the raw deflate body (or
//   that body as one AES stream), CRC-32 (0 when encrypted) and ISIZE.
//
// ".enc" file: 0 "KQE", 3 flags (0x43 + 8 x key mode), 4 Unix time, 8 the
// attributes (16 bits), 10 the AES stream (salt, verifier, data, code).
// Readers also take a four-byte header (flags bit 0 clear) and a bare AES
// stream without any header.
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "core/Streams.h"
#include "engine/ZipDialect.h"

class TEncryption;

inline constexpr uint8_t kGzId1 = 0x1F;
inline constexpr uint8_t kGzId2 = 0x8B;
inline constexpr uint8_t kGzMethodDeflate = 8;
inline constexpr uint8_t kGzFlagText = 0x01;
inline constexpr uint8_t kGzFlagHeaderCrc = 0x02;
inline constexpr uint8_t kGzFlagExtra = 0x04;
inline constexpr uint8_t kGzFlagName = 0x08;
inline constexpr uint8_t kGzFlagComment = 0x10;
inline constexpr uint8_t kGzFlagEncrypted = 0x20;
inline constexpr uint8_t kGzOsAnsi = 0;
inline constexpr uint8_t kGzOsUtf8 = 11;
// Names of Unix systems are their bytes, UTF-8 or not (gzip -N on Linux).
inline constexpr uint8_t kGzOsUnix = 3;

// Field offsets of the header as written.
inline constexpr int kGzFixedSize = 10;   // ID to OS
inline constexpr int kGzXLenOffset = 10;  // XLEN
inline constexpr int kGzCSizeOffset = 16;
inline constexpr int kGzUSizeOffset = 24;
inline constexpr int kGzSizeFieldSize = 20;  // ID, length, two 64-bit sizes
inline constexpr int kGzKeyFieldSize = 6;    // "KQ", length, key mode
inline constexpr int kGzProofDigits = 24;
inline constexpr int kGzProofFieldSize = 4 + kGzProofDigits;  // "ZV", length, proof
inline constexpr int kGzTrailerSize = 8;     // CRC-32, ISIZE

inline constexpr int kEncHeaderSize = 10;
inline constexpr int kEncShortHeaderSize = 4;

// Result codes (error kinds of the copy error code, with severity where the
// workers report them so).
inline constexpr uint32_t kGzOk = 0;
inline constexpr uint32_t kGzReadFailed = 4;   // the header could not be read
inline constexpr uint32_t kGzBadHeader = 8;    // no gzip header
inline constexpr uint32_t kGzErrRead = 0x104;
inline constexpr uint32_t kGzErrWrite = 0x105;
inline constexpr uint32_t kGzErrDiskFull = 0x107;
inline constexpr uint32_t kGzErrCorrupt = 0x109;
inline constexpr uint32_t kGzUserBreak = 128;

// --- Names by extension (case-insensitive, from the last ".") ---------------------
bool IsGzFile(const std::string& FileName);
bool IsGzeFile(const std::string& FileName);
bool IsEncFile(const std::string& FileName);
bool IsZipFile(const std::string& FileName);

// --- gzip -----------------------------------------------------------------------------

// One member header as read.
struct TGzHeader {
  std::string Name;       // UTF-8, or the bytes a Unix system stored
  uint32_t UnixTime = 0;
  uint8_t Flags = 0;
  uint8_t Os = 0;
  int32_t KeyMode = -1;   // -1 unless FLG has 0x20
  int64_t CSize = 0;      // from the size subfield, 0 without it
  int64_t USize = 0;
  bool HasSizes = false;  // the size subfield was there: both sizes exact
  // What tells the program's own copies: the name's bytes as stored, the
  // extra field's length, its first subfield being the size subfield, and
  // the proof subfield (empty without one).
  std::string StoredName;
  uint8_t Xfl = 0;
  uint16_t ExtraLength = 0;
  bool SizeFieldFirst = false;
  bool HasProofField = false;
  std::string Proof;
  int64_t HeaderLength = 0;  // up to the body
};

// Reads one member header at the stream's position and leaves the stream at
// the start of its body. Sizes are those of the size subfield only.
// 0, kGzBadHeader (no gzip magic) or kGzReadFailed (the stream ended, or a
// method or flag this reader does not know).
uint32_t ReadGzMemberHeader(TStream& Stream, TGzHeader& Header);
// ReadGzMemberHeader plus the sizes of a file without the size subfield:
// CSize = the rest of the stream but the trailer, USize = the ISIZE at the
// end of the stream (the low 32 bits only; HasSizes stays false).
uint32_t ReadGzHeader(TStream& Stream, TGzHeader& Header);
uint32_t ReadGzHeader(TStream& Stream, std::string& Name, uint32_t& UnixTime, int32_t& KeyMode,
                      int64_t& CSize, int64_t& USize);
// ReadGzHeader with name and time discarded.
uint32_t GetGzSizes(TStream& Stream, int32_t& KeyMode, int64_t& CSize, int64_t& USize);

// Writes the header at the stream's position (0 in every caller: the
// trailer fills in the sizes at offsets 16 and 24). KeyMode -1 writes an
// unencrypted header; 0 and above set the encrypted flag, and the key-mode
// subfield is written for key modes 1 to 3. The name goes in Windows-1252
// with OS 0 when it is Latin-1 text Windows-1252 can hold, else in UTF-8 with
// OS 11; a name that is no UTF-8 goes as its bytes with OS 3 (Unix). 0, kGzErrDiskFull (short write or full disk) or kGzErrWrite;
// SysErrorMsg gets the failure's text.
uint32_t WriteGzHeader(TStream& Stream, const std::string& Name, uint32_t UnixTime,
                       int32_t KeyMode, std::string& SysErrorMsg);
// Writes CRC and ISIZE (the low 32 bits of UTotal) at the stream's position,
// then CTotal and UTotal into the size subfield; the stream stays after the
// size subfield. 0, kGzErrDiskFull or kGzErrWrite.
uint32_t WriteGzTrailer(TStream& Stream, uint32_t Crc, int64_t CTotal, int64_t UTotal,
                        std::string& SysErrorMsg);
// Reads the trailer at the end of the body and checks it against the CRC and
// byte count of the data inflated. With SizeKnown, USize is the header's
// 64-bit size and must equal UTotal; without it only ISIZE is there, and it
// is compared with UTotal modulo 2^32. 0, kGzErrRead or kGzErrCorrupt.
uint32_t CheckGzTrailer(TStream& Stream, uint32_t Crc, int64_t USize, bool SizeKnown,
                        int64_t UTotal, std::string& SysErrorMsg);

// Called with each block of data inflated; false stops with kGzUserBreak.
using TGzBlockEvent = std::function<bool(const void* Data, int64_t Count)>;
// Reads an unencrypted gzip file member by member from the stream's
// position to its end: header, body and trailer of each, checking the CRC
// and ISIZE of every member. A gzip file made by concatenating members
// yields all their data; zero bytes after the last member are ignored. The
// data goes to Dest (none: checked only) and to OnBlock; UTotal gets the
// byte count and Crc the CRC-32 of all the data.
// 0; the header codes for a damaged first header; kGzErrCorrupt for damaged
// data, a later damaged header or an encrypted member; kGzErrRead;
// kGzErrWrite/kGzErrDiskFull for Dest; kGzUserBreak.
uint32_t InflateGzMembers(TStream& Source, TStream* Dest, const TGzBlockEvent& OnBlock,
                          uint32_t& Crc, int64_t& UTotal, std::string& SysErrorMsg);

// Info from the gzip header of a ".gz" or ".gze" file: Count 1, the header's
// name, time, sizes and key mode, Encrypted = a key mode was named, Attr =
// the file's own attributes. false when the header cannot be read; an open
// failure raises the file stream's error.
bool GetGzFileInfo(const std::string& FileName, TGzFileInfo& Info);

// What a ".gz" or ".gze" file of a backup is, where the task says its gzip
// copies are unpacked. Only a copy the program packed is: one that carries
// its proof (a tag of the header under the account's key), or one in the
// exact form earlier versions wrote, which had no proof. A file a user made
// (with gzip or anything else) is a file, and comes back as it is.
enum class TGzCopyKind {
  Packed,      // a copy the program packed
  UsersFile,   // a user's own file of that name
  Damaged,     // a copy cut short or emptied: nothing of it can be read
  Unreadable,  // the medium did not give its bytes
  // In the exact form of the program's copies, but proven under another
  // key (another account's, or this one's before its state was lost):
  // never unpacked, and never passed over without a word.
  OtherKey,
};
// The proof of a header: its stored name, time and whether it is encrypted.
std::string GzCopyProof(std::string_view StoredName, uint32_t UnixTime, bool Encrypted);
// The same judged on Head, the first bytes of a file of FileSize bytes (at
// least kGzHeadBytes of them, or the whole file): Header gets what the
// header says.
inline constexpr int64_t kGzHeadBytes = 4096;
TGzCopyKind ClassifyGzHead(std::string_view Head, int64_t FileSize, TGzHeader& Header);
// The same for the file FileName: for a packed copy Info as GetGzFileInfo
// fills it; Error says why a copy is damaged or unreadable.
TGzCopyKind ClassifyGzCopy(const std::string& FileName, TGzFileInfo& Info, std::string& Error);

// The name a gzip copy comes back under: its own file name (CopyPath's last
// part) without ".gz"/".gze", as gunzip names it. The name stored inside
// may be another file's: a security copy keeps the name of the file it was
// made from, a renamed copy its old name, members joined into one file the
// first member's. So the stored name and time count only where that name
// agrees with the copy's own (GzStoredNameAgrees); an empty one never does.
std::string GzRestoredName(const std::string& CopyPath);
bool GzStoredNameAgrees(const std::string& CopyPath, const std::string& StoredName);

// --- Own encrypted form (".enc") ----------------------------------------------------

struct TEncHeader {
  std::array<uint8_t, kEncHeaderSize> Bytes{};  // as read; unused bytes 0
  int Length = 0;          // 10, 4, or 0 for a bare AES stream
  uint32_t UnixTime = 0;   // 0 without a ten-byte header
  uint16_t Attr = 0xFFFF;  // 0xFFFF without a ten-byte header
};

// The ten header bytes: "KQE", 0x43 + 8 x key mode, time, attributes.
std::string EncodeEncHeader(int KeyMode, uint32_t UnixTime, uint16_t Attr);
// Reads the header at the stream's start and leaves the stream at the AES
// stream. KeyMode = the key mode of the flags byte; a file without the magic
// is taken as a bare AES stream from offset 0 with KeyMode 0. false when the
// stream cannot be read.
bool ReadEncHeader(TStream& Stream, uint8_t& KeyMode, TEncHeader& Header);
// ReadEncHeader for a reading worker: 4 when it fails; a key mode other than
// 0 is set on Encryption, 0 leaves Encryption's own. Else 0.
uint32_t CheckEncHeaderEx(TStream& Stream, TEncryption& Encryption, TEncHeader& Header);
uint32_t CheckEncHeader(TStream& Stream, TEncryption& Encryption);
// Time and attributes from the header and the data size the file length
// leaves (length - header - salt - verifier - code). true only for a header
// that names a key mode; Info's other fields are left alone. An open
// failure raises the file stream's error.
bool GetEncFileInfo(const std::string& FileName, TGzFileInfo& Info);
