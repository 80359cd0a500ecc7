#pragma once
// The copy error code: every failure inside the copy, archive, encryption
// and transfer engine travels as one 32-bit number, turned into a log line
// here. The system error behind a failure travels beside it as its own text.
#include <cstdint>
#include <string>

// bits 0-7 kind, 8-11 severity, 12-15 origin; bits 16-31 are ignored here.
using TFileErrorCode = uint32_t;

// Severities (bits 8-11), already shifted.
inline constexpr TFileErrorCode errError = 0x100;
inline constexpr TFileErrorCode errWarning = 0x200;
inline constexpr TFileErrorCode errSecondFile = 0x300;

// Origins (bits 12-15), already shifted: the operation the failure arose in.
inline constexpr TFileErrorCode errOriginCopy = 0x1000;
inline constexpr TFileErrorCode errOriginGzip = 0x2000;
inline constexpr TFileErrorCode errOriginGunzip = 0x3000;
inline constexpr TFileErrorCode errOriginZip = 0x4000;
inline constexpr TFileErrorCode errOriginEncrypt = 0x5000;
inline constexpr TFileErrorCode errOriginDecrypt = 0x6000;
inline constexpr TFileErrorCode errOriginUnzip = 0x7000;

// Kinds (bits 0-7).
enum TFileErrorKind : TFileErrorCode {
  ekNone = 0,
  ekCreate = 1,
  ekOpen = 2,
  ekClose = 3,
  ekRead = 4,
  ekWrite = 5,
  ekAttributes = 6,
  ekDiskSpace = 7,
  ekHeader = 8,
  ekCorrupt = 9,
  ekEncrypt = 10,
  ekDecrypt = 11,
  ekVerify = 12,
  ekPathTooLong = 13,
  ekNotFound = 14,
  ekTimestamp = 15,
  ekSummary = 16,
  ekTimeout = 17,
  ekNoStream = 18,
  ekPermissions = 19,
  ekExists = 20,
  ekSizeMismatch = 21,
  ekVerifyOpen = 22,
  ekCreateDir = 23,
  ekFtpRead = 24,
  ekFtpWrite = 25,
  ekFtpConnect = 26,
  ekFtpClosed = 27,
  ekFtpData = 28,
  ekFtpTimeout = 29,
  ekContent = 30,
  ekNewSegment = 31,
  ekZipSignature = 32,
  ekExtract = 33,
  ekFormat = 34,
  ekRename = 35,
  ekNextSegment = 36,
  ekStreams = 37,
  ekDelete = 38,
  ekZipFormat = 40,
  ekChanged = 41,
  ekUserBreak = 128,
};

inline constexpr TFileErrorKind ErrorKind(TFileErrorCode code) {
  return static_cast<TFileErrorKind>(code & 0xFF);
}

// The log text of a code, naming up to two files (name1 the source, name2
// the destination or the second file of a comparison). Never raises.
std::string CopyErrorText(TFileErrorCode code, const std::string& name1, const std::string& name2);

// Kinds that only ever arise at the destination of a copy: the system error
// behind one is the destination medium's answer.
bool IsDestinationKind(TFileErrorKind kind);

// CopyErrorText naming only the file the failure concerns: the destination
// (name2) for kinds that arise at the destination, else the source (name1).
std::string CopyErrorTextFor(const std::string& name1, const std::string& name2, TFileErrorCode code);
