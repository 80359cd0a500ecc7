#pragma once
// System error texts, the formatter that never fails, slash conversion, the
// progress actions and callback types of the engine, and stream digests.
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

class TStream;

// ---------------------------------------------------------------------------
// Formatting

// One argument of SafeFormat. Signed integers narrower than 64 bits remember
// it, so "%x" and "%u" of a negative 32-bit value show 32 bits, not 64.
class TFormatArg {
public:
  enum TKind { fkInt, fkUInt, fkFloat, fkString };

  template <typename T>
    requires(std::is_integral_v<T> && !std::is_same_v<T, bool> && std::is_signed_v<T>)
  TFormatArg(T v) : kind_(fkInt), int_(v), narrow_(sizeof(T) <= 4) {}
  template <typename T>
    requires(std::is_integral_v<T> && !std::is_same_v<T, bool> && std::is_unsigned_v<T>)
  TFormatArg(T v) : kind_(fkUInt), uint_(v) {}
  template <typename T>
    requires std::is_enum_v<T>
  TFormatArg(T v) : TFormatArg(static_cast<std::underlying_type_t<T>>(v)) {}
  TFormatArg(double v) : kind_(fkFloat), float_(v) {}
  TFormatArg(const char* s) : kind_(fkString), str_(s ? s : "") {}
  TFormatArg(std::string s) : kind_(fkString), str_(std::move(s)) {}
  TFormatArg(std::string_view s) : kind_(fkString), str_(s) {}
  // A flag is not a format argument: format it as a text or a number.
  TFormatArg(bool) = delete;

  TKind Kind() const { return kind_; }
  int64_t AsInt() const { return int_; }
  uint64_t AsUInt() const { return uint_; }
  double AsFloat() const { return float_; }
  const std::string& AsString() const { return str_; }
  bool IsNarrow() const { return narrow_; }

private:
  TKind kind_;
  int64_t int_ = 0;
  uint64_t uint_ = 0;
  double float_ = 0;
  std::string str_;
  bool narrow_ = false;
};

using TFormatArgs = std::vector<TFormatArg>;

// The one formatter of the system. Pattern language:
//   "%" [index ":"] ["-"] [width] ["." precision] type
// index, width and precision may be "*" (taken from the next argument, which
// must be an integer); indexes count from 0 and the following unindexed
// specifiers go on behind the indexed one. Types (either case): s text,
// d u integers, x hexadecimal (upper-case digits), f e g n floating point
// (n with thousands separators), "%%" a percent sign. A precision zero-pads
// integers to that many digits and cuts texts to that many characters.
// Returns false (result then holds nothing useful) for a bad pattern, a missing
// argument or an argument of the wrong type.
bool TryFormat(std::string_view pattern, const TFormatArgs& args, std::string& result);

// TryFormat's text, or "Format error: " followed by the pattern when it
// fails. Never raises.
std::string SafeFormat(std::string_view pattern, const TFormatArgs& args);

// ---------------------------------------------------------------------------
// System error codes (Windows-numbered, see platform/SysErrors.h)

// The system text of Code, or "Error code = 0x%.8x" when the system has no
// text for it.
std::string SystemErrorText(uint32_t code);

// Tests on combined error codes: only the low 16 bits carry the error number.
inline bool IsNoErrorCode(uint32_t code) { return (code & 0xFFFF) == 0; }
inline bool IsErrorNumber(uint32_t code, uint32_t number) { return (code & 0xFFFF) == number; }
inline bool HasErrorCode(uint32_t code) { return (code & 0xFFFF) != 0; }

std::string SlashToBackslash(std::string text);
std::string BackslashToSlash(std::string text);

// ---------------------------------------------------------------------------
// Progress actions and callback types of the engine and the dialogs

// The numbers travel in the progress protocol: do not reorder.
enum TFileAction {
  acNone = 0,
  acCopy = 1,
  acCompress = 2,
  acUnCompress = 3,
  acEncrypt = 4,
  acDecrypt = 5,
  acVerify = 6,
  acZipVerify = 7,  // counts files, not bytes
  acAddVerify = 8,
  acFtpWrite = 9,
  acFtpRead = 10,
  acScan = 11,
  acZipCopy = 12,
  acSegmentCopy = 13,
  acPrepare = 14,
};

// Progress of copy threads, zip classes and encryption: bytes done for the
// action; a negative count starts a step and gives its total. speedLimit
// asks the receiver to apply the speed limit.
using TFileProgressEvent = std::function<void(TFileAction action, int64_t count, bool speedLimit)>;
// Numbered status texts (reading a zip directory).
using TGetNumStrProc = std::function<void(int value, const std::string& s)>;
// Cancel question of long operations: true asks to stop.
using TStatusEvent = std::function<bool()>;
// Time-out question while waiting for a worker: true stops waiting.
using TTimeOutEvent = std::function<bool()>;
// Confirmation question (a full medium while writing a split archive): true gives up.
using TConfirmEvent = std::function<bool()>;
// A handler that fills a list.
using TGetStrings = std::function<void(std::vector<std::string>& list)>;

// ---------------------------------------------------------------------------
// Stream digests

enum THashKind { hkMd5 = 0, hkSha1 = 1, hkSha256 = 2 };

// Progress of GetStreamHash: (0, size) at the start, (3, bytes read) and
// (2, position) after each block, (1, size) at the end.
using THashProgress = std::function<void(int step, int64_t value)>;

// Digest becomes the lower-case hexadecimal digest (kind 1 SHA-1, 2 SHA-256,
// any other MD5) of the stream's bytes from its current position to its end.
// Returns false, with Digest empty, when the stream delivers fewer bytes
// than its size promised (a file that shrank while it was read) or when a
// read fails: a digest of part of the data must not pass as the file's.
bool GetStreamHash(int kind, TStream& stream, int64_t blockSize, std::string& digest,
                   const THashProgress& progress = nullptr);
