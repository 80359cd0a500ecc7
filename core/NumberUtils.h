#pragma once
// Numbers to texts and back: decimal texts with width and digit groups,
// radix texts and their parsers, engineering notation with SI prefixes for
// measured values, and byte counts ("1.50 MiB") with the sizes users type.
//
// A decimal separator argument of 0 stands for the current locale's
// separator (LocaleDecimalSeparator); the thousands separator is always the
// locale's. Parsing and printing never depend on the C library's locale
// otherwise.
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

// Input and display modes of the number edits.
enum TNumMode { nmDecimal, nmHex, nmOctal, nmBin, nmZeroDec };

// A text that is not a number of the expected form.
class EConvertError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// --- Progress --------------------------------------------------------------------
// Done of Total as a whole percentage for a progress display, truncated
// (rounded to the nearest with Round), never below 0 nor above 100: a total
// that is still being counted lags behind what is done. 0 without a total.
int PercentOf(int64_t Done, int64_t Total, bool Round = false);

// --- Counters written back to files ----------------------------------------------
// The run counter after Stored: one more, and 1 again after the largest
// 32-bit number (or after a value no counter holds), so the file always
// gets a count its reader takes and the counter placeholders keep cycling.
int32_t NextRunCount(int32_t Stored);
// A + B for counts kept in 32 bits: held at the largest (or smallest)
// number instead of turning over to the other sign.
int32_t SaturatedSum(int32_t A, int32_t B);

// --- Integers to text ------------------------------------------------------------
// Width 0: plain. Otherwise right-aligned with blanks in at least |Width|
// characters; a negative Width groups the digits by the locale's thousands
// separator first.
std::string IntToWidthStr(int Width, int64_t Value);
// At least Digits digits, with leading zeros ("-0007").
std::string IntToZeroPadded(int Digits, int64_t Value);
// Zero padded or blank padded to Digits, the digits separated by a blank
// into groups of GroupLen from the right (0: no groups). Padding blanks and
// the sign are never split off into a group of their own.
std::string IntToDecGrouped(int64_t Value, int Digits, int GroupLen, bool ZeroPad);
// Upper-case hexadecimal, octal and binary, zero padded to Digits and
// grouped by blanks like IntToDecGrouped.
std::string IntToHexGrouped(uint32_t Value, int Digits, int GroupLen);
std::string IntToOctGrouped(uint32_t Value, int Digits, int GroupLen);
std::string IntToBinGrouped(uint32_t Value, int Digits, int GroupLen);
// The same for all 64 bits of Value in the radix of Mode (nmHex, nmOctal,
// nmBin; zero-padded decimal otherwise).
std::string IntToRadixGrouped(uint64_t Value, TNumMode Mode, int Digits, int GroupLen);

// --- Text to integers ------------------------------------------------------------
// Optional leading "-", then the optional marker ("$" hex, "%" octal, "!"
// binary), then digits; blanks anywhere are ignored. A sign or marker alone
// reads as 0. More than 64 bits of digits is not a value.
bool TryHexStrToInt64(std::string_view Text, int64_t& Value);
bool TryOctStrToInt64(std::string_view Text, int64_t& Value);
bool TryBinStrToInt64(std::string_view Text, int64_t& Value);
// The same, raising EConvertError for an invalid text.
int64_t HexStrToInt64(std::string_view Text);
int64_t OctStrToInt64(std::string_view Text);
int64_t BinStrToInt64(std::string_view Text);

// --- Measured values -------------------------------------------------------------
// Digits significant digits (limited to 2..8) and "E" with an exponent that
// is a multiple of 3 ("1.50E3"). Digits 0: 4 digits without trailing zeros;
// Digits 1: the rounded integer.
std::string FloatToEngStr(int Digits, char32_t DecSep, long double Value);
// As FloatToEngStr, with SepText and the SI prefix letter in place of the
// exponent ("4.700 k").
std::string FloatToPrefixStr(int Digits, std::string_view SepText, char32_t DecSep,
                             long double Value);
// A decimal number with an optional trailing SI prefix letter ("2.2k",
// "4.7µ"); an empty text is 0.
bool TryStrToPrefixedFloat(std::string_view Text, long double& Value, char32_t DecSep);

// --- Byte counts -----------------------------------------------------------------
// "999 B", "1.50 KiB", "12.3 kB", "250 MB"; giga is the largest unit.
std::string FormatByteSize(bool Decimal, bool DropZeroDecimals, char32_t DecSep, int64_t Count);
// A size as users type it: "1.5 GB", "3 GiB", "200k", "10". Value is the
// size in bytes, 0 when the text is not valid.
bool ParseSizeText(std::string_view Text, int64_t& Value, char32_t DecSep);

// --- Other -----------------------------------------------------------------------
// The little-endian 16-bit value at Address, which need not be aligned.
uint16_t PeekWord(const void* Address);
