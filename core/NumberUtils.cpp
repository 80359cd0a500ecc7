/*
 * Turns integers, measured values and byte counts into text and reads typed text back into
 * numbers. The hexadecimal, octal and binary functions share RadixText for output and
 * TryRadixToInt64 for input, differing in bits per digit and marker. Measured values are first
 * scaled by ScaleClass and then written by Mantissa, and text with a fraction is read by
 * ParseDecimal. Nothing is remembered between calls, so results depend on the arguments and, where
 * a separator is left open, on the locale. The Try and Parse functions report bad text by
 * returning false, while the plain StrToInt64 ones throw.
 */
#include "core/NumberUtils.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/ErrorTexts.h"
#include "core/StringUtils.h"
#include "core/Translate.h"

int PercentOf(int64_t Done, int64_t Total, bool Round) {
  if (Total <= 0 || Done <= 0) return 0;
  // From here on 0 < Done < Total holds, which makes the unsigned casts below valid and keeps the
  // quotient at 100 or less.
  if (Done >= Total) return 100;
  // In 128 bits: byte counts times 100 leave 64 bits behind.
  using Wide = unsigned __int128;
  // Half of Total is added before the truncating division to round: 2 of 3 gives 200 / 3 = 66, but
  // 201 / 3 = 67 with Round. Rounding can reach 100 early, as with 999 of 1000.
  const Wide Scaled = static_cast<Wide>(Done) * 100 + (Round ? static_cast<Wide>(Total) / 2 : 0);
  return static_cast<int>(Scaled / static_cast<Wide>(Total));
}

int32_t NextRunCount(int32_t Stored) {
  // INT32_MAX is caught before the addition, because adding 1 to it would be signed overflow,
  // which is undefined.
  if (Stored < 0 || Stored == INT32_MAX) return 1;
  return Stored + 1;
}

int32_t SaturatedSum(int32_t A, int32_t B) {
  // The sum is formed in 64 bits so that it exists before it is clamped: INT32_MAX + 1 is
  // 2147483648 here and comes back as 2147483647.
  const int64_t Sum = static_cast<int64_t>(A) + B;
  return static_cast<int32_t>(std::clamp<int64_t>(Sum, INT32_MIN, INT32_MAX));
}

namespace {

// The separator is returned as UTF-8 text because it may take several bytes; callers must step
// over it by its size, not by one.
std::string DecSepText(char32_t decSep) {
  return CodePointToUtf8(decSep ? decSep : LocaleDecimalSeparator());
}

// Negation is done on the unsigned value, since the magnitude of INT64_MIN, 2^63, does not fit
// into int64_t.
uint64_t Magnitude(int64_t v) { return v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v); }

// Width is a minimum: a longer text is returned whole. It is compared with Utf8Length rather than
// the byte count, so a separator of several bytes does not cost padding.
std::string PadLeft(std::string s, size_t width, char pad) {
  const size_t have = Utf8Length(s);
  if (have < width) s.insert(0, width - have, pad);
  return s;
}

// A blank before every groupLen characters of digits, counted from the right.
std::string GroupByBlanks(const std::string& digits, int groupLen) {
  if (groupLen <= 0) return digits;
  std::string r = digits;
  // Working from the right keeps the insert positions still to come valid. With groups of 4,
  // "12345678" gets one blank at 4 and the loop ends there, so no blank leads the text.
  for (size_t i = digits.size(); i > static_cast<size_t>(groupLen);) {
    i -= static_cast<size_t>(groupLen);
    r.insert(i, 1, ' ');
  }
  return r;
}

// Takes digits from the low end, at least one, so 0 gives "0". Zeros are added before grouping and
// are grouped too: 31 with 4 bits per digit, 4 digits and groups of 2 becomes "1F", "001F", "00
// 1F".
std::string RadixText(uint64_t value, unsigned bitsPerDigit, int digits, int groupLen) {
  static const char kDigits[] = "0123456789ABCDEF";
  const uint64_t mask = (uint64_t{1} << bitsPerDigit) - 1;
  std::string r;
  do {
    r.insert(r.begin(), kDigits[value & mask]);
    value >>= bitsPerDigit;
  } while (value != 0);
  return GroupByBlanks(PadLeft(std::move(r), static_cast<size_t>(std::max(digits, 0)), '0'), groupLen);
}

int DigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  // 99 is above every radix used here, so the one comparison in TryRadixToInt64 rejects both
  // foreign characters and digits too large for the radix.
  return 99;
}

// Digits beyond 64 bits are rejected rather than wrapped: a wrapped value
// would pass for what the user typed.
bool TryRadixToInt64(std::string_view text, char marker, unsigned bitsPerDigit, int64_t& value) {
  value = 0;
  const std::string s = RemoveBlanks(text);
  if (s.empty()) return false;
  size_t i = 0;
  const bool negative = s[0] == '-';
  if (negative) ++i;
  // The marker is taken only after the sign: "-$1F" is read, while in "$-1F" the "-" fails as a
  // digit.
  if (i < s.size() && s[i] == marker) ++i;
  uint64_t v = 0;
  for (; i < s.size(); ++i) {
    const int d = DigitValue(s[i]);
    if (d >= (1 << bitsPerDigit)) return false;
    // The bits about to be shifted out must still be zero. Leading zeros therefore never count
    // against the limit, and a 22-digit octal number passes if its first digit is 1 but not if it
    // is 2.
    if ((v >> (64 - bitsPerDigit)) != 0) return false;
    v = (v << bitsPerDigit) | static_cast<uint64_t>(d);
  }
  // All 64 bits are taken as a two's complement pattern, so sixteen hexadecimal F digits read as
  // -1 rather than being refused.
  value = static_cast<int64_t>(negative ? 0 - v : v);
  return true;
}

int64_t RadixToInt64OrRaise(std::string_view text, char marker, unsigned bitsPerDigit,
                            const char* message) {
  int64_t v;
  if (!TryRadixToInt64(text, marker, bitsPerDigit, v))
    throw EConvertError(SafeFormat(_(message), {std::string(text)}));
  return v;
}

// An n of zero or less gives 1, so callers scaling down must divide by the positive power instead
// of passing a negative n.
long double Pow10(int n) {
  long double r = 1;
  for (int k = 0; k < n; ++k) r *= 10;
  return r;
}

// A decimal number: sign, digits, the separator and digits, an exponent.
bool ParseDecimal(std::string_view text, char32_t decSep, long double& value) {
  // Builds a copy in the form std::from_chars reads: "." as separator and no leading "+". Blanks
  // and thousands separators are not skipped, they make the text invalid. The value may be used
  // only when the result is true.
  const std::string sep = DecSepText(decSep);
  std::string c;
  size_t i = 0;
  auto digitsAt = [&]() {
    size_t n = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i, ++n) c += text[i];
    return n;
  };
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) {
    if (text[i] == '-') c += '-';
    ++i;
  }
  size_t mantissaDigits = digitsAt();
  if (text.substr(i).starts_with(sep)) {
    i += sep.size();
    c += '.';
    mantissaDigits += digitsAt();
  }
  // One digit on either side of the separator is enough, but a sign or separator alone is no
  // number.
  if (mantissaDigits == 0) return false;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    c += 'e';
    ++i;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) c += text[i++];
    if (digitsAt() == 0) return false;
  }
  if (i != text.size()) return false;
  const auto [ptr, ec] = std::from_chars(c.data(), c.data() + c.size(), value);
  return ec == std::errc() && ptr == c.data() + c.size() && std::isfinite(value);
}

// Indexed by the prefix index of ScaleClass minus 1. The blank holds the place of index 6, no
// prefix, and keeps the letters after it aligned. The micro sign takes two bytes in UTF-8.
const char* const kPrefixLetters[] = {"f", "p", "n", "\u00B5", "m", " ", "k", "M", "G", "T"};

std::string RoundedIntText(long double v) {
  v = std::nearbyint(v);
  // The bound lies just below 2^63, so the cast cannot overflow. Going through an integer also
  // turns a rounded -0.4 into "0" instead of "-0".
  if (std::fabs(v) < 9.2e18L) return std::to_string(static_cast<int64_t>(v));
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.0Lf", v);
  return buf;
}

std::string NonFiniteText(long double v) {
  if (std::isnan(v)) return "NAN";
  return v < 0 ? "-INF" : "INF";
}

// The prefix index (1 f .. 6 none .. 10 T) of a = |x|, with a scaled into
// [0.0999, 999). Values beyond the T prefix get index 11 and exponent
// receives their power of ten (a multiple of 3).
int ScaleClass(long double& a, int& exponent) {
  exponent = 0;
  // Values this small stay unscaled and come out of Mantissa as zero.
  if (a < 1e-15L) return 6;
  if (a > 1e15L) {
    a /= 1e15L;
    exponent = 15;
    while (a >= 999) {
      a /= 1000;
      exponent += 3;
    }
    return 11;
  }
  static const long double kThresholds[] = {9.99e-14L, 9.99e-11L, 9.99e-8L, 9.99e-5L, 0.0999L,
                                            999.0L,    999000.0L, 9.99e8L,   9.99e11L};
  // Each threshold reached moves the index up by one. 4700 passes six of them, giving index 7, a
  // scaled value of 4.7 and exponent 7 * 3 - 18 = 3.
  int c = 1;
  for (long double t : kThresholds)
    if (a >= t) ++c;
  // Powers of ten up to 1e15 are exact, so scale with them rather than by
  // the inexact small factors.
  if (c < 6) a *= Pow10(3 * (6 - c));
  if (c > 6) a /= Pow10(3 * (c - 6));
  exponent = c * 3 - 18;
  return c;
}

// a (>= 0) with n significant digits. The integer digits are counted on the
// rounded value, so 0.99995 with 4 digits is "1.000", not "0.10000".
std::string Mantissa(long double a, int n, const std::string& sep) {
  // k is the number of integer digits: 2 for 47.1 and 0 for 0.5. The limit of 40 bounds the loop.
  int k = 0;
  for (long double t = 1; a >= t && k < 40; t *= 10) ++k;
  auto rounded = [&](int intDigits) {
    if (intDigits <= n) return std::nearbyint(a * Pow10(n - intDigits));
    return std::nearbyint(a / Pow10(intDigits - n)) * Pow10(intDigits - n);
  };
  long double m = rounded(k);
  // Rounding can carry into a new digit: 9.9996 with 4 digits gives 10000, so k becomes 2 and
  // rounding again gives 1000, written "10.00".
  if (k <= n && m >= Pow10(n)) m = rounded(++k);
  if (m == 0) return "0" + sep + std::string(static_cast<size_t>(n), '0');
  std::string digits = RoundedIntText(m);
  if (k == 0) return "0" + sep + PadLeft(digits, static_cast<size_t>(n), '0');
  if (k < n) digits.insert(static_cast<size_t>(k), sep);
  return digits;
}

// Lets the callers drop the minus of a value that rounded to zero. They must ask before the
// exponent is appended, whose digits would count as well.
bool IsZeroText(const std::string& t) {
  return std::none_of(t.begin(), t.end(), [](char c) { return c >= '1' && c <= '9'; });
}

}  // namespace

// --- Integers to text ------------------------------------------------------------

std::string IntToWidthStr(int Width, int64_t Value) {
  std::string r = std::to_string(Value);
  if (Width == 0) return r;
  // The digits are grouped before padding, so a separator never lands
  // between the sign or the padding and the first digit.
  if (Width < 0) r = GroupDigits(r, LocaleThousandSeparator());
  // The width is widened before std::abs, because the absolute value of the smallest int does not
  // fit into an int.
  return PadLeft(std::move(r), static_cast<size_t>(std::abs(static_cast<int64_t>(Width))), ' ');
}

std::string IntToZeroPadded(int Digits, int64_t Value) {
  const std::string digits = PadLeft(std::to_string(Magnitude(Value)), static_cast<size_t>(std::max(Digits, 0)), '0');
  return Value < 0 ? "-" + digits : digits;
}

std::string IntToDecGrouped(int64_t Value, int Digits, int GroupLen, bool ZeroPad) {
  const size_t width = static_cast<size_t>(std::max(Digits, 0));
  std::string digits = std::to_string(Magnitude(Value));
  // Zeros go in before grouping, blanks after grouping and sign. For -1234 with 8 digits in groups
  // of 3 that gives "-00 001 234" or "  -1 234"; only the blank-padded width includes sign and
  // group blanks.
  if (ZeroPad) digits = PadLeft(std::move(digits), width, '0');
  std::string r = std::string(Value < 0 ? "-" : "").append(GroupByBlanks(digits, GroupLen));
  return ZeroPad ? r : PadLeft(std::move(r), width, ' ');
}

std::string IntToHexGrouped(uint32_t Value, int Digits, int GroupLen) { return RadixText(Value, 4, Digits, GroupLen); }
std::string IntToOctGrouped(uint32_t Value, int Digits, int GroupLen) { return RadixText(Value, 3, Digits, GroupLen); }
std::string IntToBinGrouped(uint32_t Value, int Digits, int GroupLen) { return RadixText(Value, 1, Digits, GroupLen); }

std::string IntToRadixGrouped(uint64_t Value, TNumMode Mode, int Digits, int GroupLen) {
  switch (Mode) {
    case nmHex:
      return RadixText(Value, 4, Digits, GroupLen);
    case nmOctal:
      return RadixText(Value, 3, Digits, GroupLen);
    case nmBin:
      return RadixText(Value, 1, Digits, GroupLen);
    default:
      return GroupByBlanks(PadLeft(std::to_string(Value), static_cast<size_t>(std::max(Digits, 0)), '0'), GroupLen);
  }
}

// --- Text to integers ------------------------------------------------------------

bool TryHexStrToInt64(std::string_view Text, int64_t& Value) { return TryRadixToInt64(Text, '$', 4, Value); }
bool TryOctStrToInt64(std::string_view Text, int64_t& Value) { return TryRadixToInt64(Text, '%', 3, Value); }
bool TryBinStrToInt64(std::string_view Text, int64_t& Value) { return TryRadixToInt64(Text, '!', 1, Value); }

int64_t HexStrToInt64(std::string_view Text) {
  return RadixToInt64OrRaise(Text, '$', 4, N_("%s is not a valid hex value"));
}
int64_t OctStrToInt64(std::string_view Text) {
  return RadixToInt64OrRaise(Text, '%', 3, N_("%s is not a valid octal value"));
}
int64_t BinStrToInt64(std::string_view Text) {
  return RadixToInt64OrRaise(Text, '!', 1, N_("%s is not a valid binary value"));
}

// --- Measured values -------------------------------------------------------------

std::string FloatToEngStr(int Digits, char32_t DecSep, long double Value) {
  // This must come before ScaleClass, whose division loop would never end on infinity.
  if (!std::isfinite(Value)) return NonFiniteText(Value);
  if (Digits == 1) return RoundedIntText(Value);
  const std::string sep = DecSepText(DecSep);
  const int n = Digits == 0 ? 4 : std::clamp(Digits, 2, 8);
  long double a = std::fabs(Value);
  int exponent;
  const int c = ScaleClass(a, exponent);
  std::string r = Mantissa(a, n, sep);
  // Zeros are stripped only behind a separator, since otherwise they would be integer digits. 1000
  // goes from "1.000" to "1." to "1" and ends as "1E3".
  if (Digits == 0 && r.find(sep) != std::string::npos) {
    while (r.ends_with('0')) r.pop_back();
    if (r.ends_with(sep)) r.resize(r.size() - sep.size());
  }
  if (Value < 0 && !IsZeroText(r)) r.insert(0, 1, '-');
  if (c != 6) r += 'E' + std::to_string(exponent);
  return r;
}

std::string FloatToPrefixStr(int Digits, std::string_view SepText, char32_t DecSep, long double Value) {
  if (!std::isfinite(Value)) return NonFiniteText(Value);
  if (Digits == 1) return RoundedIntText(Value);
  long double a = std::fabs(Value);
  int exponent;
  const int c = ScaleClass(a, exponent);
  std::string r = Mantissa(a, std::clamp(Digits, 2, 8), DecSepText(DecSep));
  if (Value < 0 && !IsZeroText(r)) r.insert(0, 1, '-');
  // Without a prefix SepText is left off too, so no separator trails the number.
  if (c == 6) return r;
  // No prefix letter exists beyond T: such values keep their exponent.
  if (c == 11) return r + "E" + std::to_string(exponent);
  return r + std::string(SepText) + kPrefixLetters[c - 1];
}

bool TryStrToPrefixedFloat(std::string_view Text, long double& Value, char32_t DecSep) {
  Value = 0;
  std::string t(Text);
  const auto notBlank = [](char c) { return static_cast<unsigned char>(c) > ' '; };
  t.erase(t.begin(), std::find_if(t.begin(), t.end(), notBlank));
  t.erase(std::find_if(t.rbegin(), t.rend(), notBlank).base(), t.end());
  if (t.empty()) return true;

  int prefix = 6;
  if (!IsDigitChar(static_cast<unsigned char>(t.back()))) {
    prefix = 0;
    // The comparison is case-sensitive because "m" and "M" are different prefixes.
    for (int k = 0; k < 10 && !prefix; ++k)
      if (t.ends_with(kPrefixLetters[k])) prefix = k + 1;
    if (!prefix) return false;
    t.erase(t.size() - std::strlen(kPrefixLetters[prefix - 1]));
    while (!t.empty() && t.back() == ' ') t.pop_back();
  }
  long double number;
  if (!ParseDecimal(t, DecSep, number)) return false;
  // Small prefixes divide by an exact power of ten instead of multiplying by an inexact fraction:
  // "4.7µ" has index 4 and becomes 4.7 / 10^6.
  Value = prefix < 6 ? number / Pow10(3 * (6 - prefix)) : number * Pow10(3 * (prefix - 6));
  return true;
}

// --- Byte counts -----------------------------------------------------------------

std::string FormatByteSize(bool Decimal, bool DropZeroDecimals, char32_t DecSep, int64_t Count) {
  static const char* const kBinaryUnits[] = {"KiB", "MiB", "GiB"};
  static const char* const kDecimalUnits[] = {"kB", "MB", "GB"};
  const int64_t base = Decimal ? 1000 : 1024;
  // Negative counts also leave here as plain bytes, so the unsigned arithmetic below sees only
  // positive ones.
  if (Count < base) return std::to_string(Count) + " B";

  // Exact integer arithmetic: the printed value is Count / unit rounded
  // half away from zero to the chosen decimals.
  using u128 = unsigned __int128;
  const u128 count = static_cast<u128>(Count);
  u128 unitSize = static_cast<u128>(base);
  int unit = 0;
  while (unit < 2 && count >= unitSize * static_cast<u128>(base)) {
    unitSize *= static_cast<u128>(base);
    ++unit;
  }
  int decimals = 2;
  // Below giga about three significant digits are kept; giga always gets two decimals, as its
  // number can grow without a larger unit.
  if (unit < 2) decimals = count < 10 * unitSize ? 2 : count < 100 * unitSize ? 1 : 0;
  u128 scale = 1;
  for (int k = 0; k < decimals; ++k) scale *= 10;
  // The value is held as a whole number of its last decimal: 1536 bytes give 153600 / 1024 = 150
  // with scale 100, printed as "1.50".
  u128 printed = count * scale / unitSize;
  if (2 * (count * scale % unitSize) >= unitSize) ++printed;
  if (DropZeroDecimals && printed % scale == 0) {
    printed /= scale;
    scale = 1;
    decimals = 0;
  }

  std::string r = std::to_string(static_cast<uint64_t>(printed / scale));
  if (decimals > 0) {
    r += DecSepText(DecSep);
    // The remainder needs its leading zeros back: 105 with scale 100 leaves 5, which must read
    // "05".
    r += PadLeft(std::to_string(static_cast<uint64_t>(printed % scale)), static_cast<size_t>(decimals), '0');
  }
  return r + " " + (Decimal ? kDecimalUnits : kBinaryUnits)[unit];
}

bool ParseSizeText(std::string_view Text, int64_t& Value, char32_t DecSep) {
  Value = 0;
  const auto notBlank = [](char c) { return static_cast<unsigned char>(c) > ' '; };
  auto trim = [&](std::string& s) {
    s.erase(s.begin(), std::find_if(s.begin(), s.end(), notBlank));
    s.erase(std::find_if(s.rbegin(), s.rend(), notBlank).base(), s.end());
  };
  std::string t(Text);
  trim(t);
  // Blank text counts as size 0, while a unit without a number, such as "B", is refused further
  // down.
  if (t.empty()) t = '0';
  if (t.back() == 'B' || t.back() == 'b') t.pop_back();
  long double base = 1000;
  if (!t.empty() && (t.back() == 'i' || t.back() == 'I')) {
    t.pop_back();
    base = 1024;
  }
  trim(t);
  if (t.empty()) return false;

  const char last = static_cast<char>(std::toupper(static_cast<unsigned char>(t.back())));
  long double factor = 1;
  if (!IsDigitChar(static_cast<unsigned char>(last))) {
    const char* units = "KMGT";
    const char* at = std::strchr(units, last);
    // std::strchr also finds the terminating zero, so a zero character in the text has to be
    // excluded separately.
    if (last == '\0' || !at) return false;
    // Multiplies once per unit up to the one found: "3 GiB" gets 1024 three times, "200k" gets
    // 1000 once.
    for (const char* u = units; u <= at; ++u) factor *= base;
    // Only blanks may stand between the number and its unit: "1 2 K" is
    // not a size.
    t.pop_back();
    trim(t);
  }
  long double number;
  if (!ParseDecimal(t, DecSep, number)) return false;
  const long double bytes = std::nearbyint(number * factor);
  // Checked before the cast, which would be undefined for a value outside int64_t.
  if (std::fabs(bytes) >= 9.2e18L) return false;
  Value = static_cast<int64_t>(bytes);
  return true;
}

// --- Other -----------------------------------------------------------------------

uint16_t PeekWord(const void* Address) {
  // Copying bytes avoids an unaligned access, and the shift fixes the order on any machine: bytes
  // 34 12 give 0x1234. Two readable bytes are required.
  unsigned char b[2];
  std::memcpy(b, Address, 2);
  return static_cast<uint16_t>(b[0] | (b[1] << 8));
}
