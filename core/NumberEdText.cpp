#include "core/NumberEdText.h"

#include <langinfo.h>
#include <locale.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "core/ErrorTexts.h"
#include "core/StringUtils.h"
#include "core/Translate.h"

namespace {

char32_t FirstChar(std::string_view Text) {
  const std::u32string Chars = Utf8ToCodePoints(Text.substr(0, std::min<size_t>(Text.size(), 4)));
  return Chars.empty() ? 0 : Chars.front();
}

TNumMode ModeOfPrefix(char32_t C) {
  switch (C) {
    case U'$':
      return nmHex;
    case U'%':
      return nmOctal;
    case U'!':
      return nmBin;
    default:
      return nmDecimal;
  }
}

const char* PrefixOf(TNumMode Mode) {
  switch (Mode) {
    case nmHex:
      return "$";
    case nmOctal:
      return "%";
    case nmBin:
      return "!";
    default:
      return "";
  }
}

// A decimal part as the 32-bit conversion reads it: an optional sign and
// digits, within the range of a 32-bit integer.
bool TryDecimal32(std::string_view Text, int64_t& Value) {
  size_t i = 0;
  bool Negative = false;
  if (!Text.empty() && (Text[0] == '+' || Text[0] == '-')) Negative = Text[i++] == '-';
  if (i == Text.size()) return false;
  int64_t Magnitude = 0;
  for (; i < Text.size(); ++i) {
    if (Text[i] < '0' || Text[i] > '9') return false;
    Magnitude = Magnitude * 10 + (Text[i] - '0');
    if (Magnitude > int64_t{INT32_MAX} + 1) return false;
  }
  Value = Negative ? -Magnitude : Magnitude;
  return Value >= INT32_MIN && Value <= INT32_MAX;
}

bool TryPart(TNumMode Mode, const std::string& Part, int64_t& Value) {
  switch (Mode) {
    case nmHex:
      return !Part.empty() && TryHexStrToInt64(Part, Value);
    case nmOctal:
      return !Part.empty() && TryOctStrToInt64(Part, Value);
    case nmBin:
      return !Part.empty() && TryBinStrToInt64(Part, Value);
    default:
      return TryDecimal32(RemoveBlanks(Part), Value);
  }
}

// The text of one byte of a byte-wise field.
std::string ByteText(const TNumberFormat& Format, uint8_t Byte) {
  static constexpr int kByteDigits[] = {3, 2, 3, 8, 3};
  const int Digits = kByteDigits[Format.NumMode];
  switch (Format.NumMode) {
    case nmDecimal:
    case nmZeroDec:
      return IntToDecGrouped(Byte, Digits, 0, Format.NumMode == nmZeroDec);
    default:
      return std::string(Format.Prefix ? PrefixOf(Format.NumMode) : "").append(IntToRadixGrouped(Byte, Format.NumMode, Digits, 0));
  }
}

// --- Floating point -------------------------------------------------------------------

// A value rounded to Precision significant digits: its digits (exactly
// Precision of them) and the power of ten of the first one.
struct TDecimalDigits {
  std::string Digits;
  int Exponent = 0;
};

TDecimalDigits Decompose(long double Magnitude, int Precision) {
  char Buffer[128];
  const auto Result = std::to_chars(Buffer, Buffer + sizeof Buffer, Magnitude, std::chars_format::scientific,
                                    Precision - 1);
  const std::string Text(Buffer, Result.ptr);
  const size_t E = Text.find('e');
  TDecimalDigits D;
  for (size_t i = 0; i < E; ++i)
    if (Text[i] != '.') D.Digits += Text[i];
  D.Exponent = std::atoi(Text.c_str() + E + 1);
  return D;
}

std::string DecSepText() { return CodePointToUtf8(LocaleDecimalSeparator()); }

std::string NonFinite(long double Value) {
  if (std::isnan(Value)) return "NAN";
  return Value < 0 ? "-INF" : "INF";
}

std::string ExponentText(int Exponent, int MinDigits, bool WithPlus) {
  std::string Digits = std::to_string(std::abs(Exponent));
  if (static_cast<int>(Digits.size()) < MinDigits) Digits.insert(0, MinDigits - Digits.size(), '0');
  if (Exponent < 0) return "E-" + Digits;
  return (WithPlus ? "E+" : "E") + Digits;
}

std::string WithSign(bool Negative, std::string Text) {
  const bool AllZero = Text.find_first_of("123456789") == std::string::npos;
  return Negative && !AllZero ? "-" + Text : Text;
}

// Shortest fixed or scientific form; Digits is the least exponent width.
std::string GeneralText(long double Value, int Precision, int Digits) {
  if (Value == 0) return "0";
  TDecimalDigits D = Decompose(std::fabs(Value), Precision);
  while (D.Digits.size() > 1 && D.Digits.back() == '0') D.Digits.pop_back();
  const int Count = static_cast<int>(D.Digits.size());
  std::string Text;
  if (D.Exponent < Precision && D.Exponent >= -5) {
    if (D.Exponent < 0) {
      Text = '0' + DecSepText() + std::string(-D.Exponent - 1, '0') + D.Digits;
    } else if (Count <= D.Exponent + 1) {
      Text = D.Digits + std::string(D.Exponent + 1 - Count, '0');
    } else {
      Text = D.Digits.substr(0, D.Exponent + 1) + DecSepText() + D.Digits.substr(D.Exponent + 1);
    }
  } else {
    Text = D.Digits.substr(0, 1);
    if (Count > 1) Text += DecSepText() + D.Digits.substr(1);
    Text += ExponentText(D.Exponent, Digits, false);
  }
  return WithSign(Value < 0, Text);
}

std::string ExponentFormText(long double Value, int Precision, int Digits) {
  const TDecimalDigits D = Decompose(std::fabs(Value), Precision);
  std::string Text = D.Digits.substr(0, 1);
  if (D.Digits.size() > 1) Text += DecSepText() + D.Digits.substr(1);
  return WithSign(Value < 0, Text + ExponentText(Value == 0 ? 0 : D.Exponent, Digits, true));
}

// Fixed point with Decimals decimals, the value first rounded to Precision
// significant digits; the integer digits grouped by GroupChar (0: none).
// Empty when the integer part needs more digits than Precision.
std::string FixedText(long double Value, int Precision, int Decimals, char32_t GroupChar) {
  long double Magnitude = std::fabs(Value);
  if (Magnitude != 0) {
    const TDecimalDigits D = Decompose(Magnitude, Precision);
    if (D.Exponent + 1 > Precision) return std::string();
    Magnitude = std::strtold((D.Digits + "e" + std::to_string(D.Exponent - Precision + 1)).c_str(), nullptr);
  }
  char Buffer[128];
  const auto Result = std::to_chars(Buffer, Buffer + sizeof Buffer, Magnitude, std::chars_format::fixed, Decimals);
  std::string Text(Buffer, Result.ptr);
  const size_t Point = std::min(Text.find('.'), Text.size());
  std::string Integer = Text.substr(0, Point);
  if (GroupChar != 0) Integer = GroupDigits(Integer, GroupChar);
  if (Point < Text.size()) Integer += DecSepText() + Text.substr(Point + 1);
  return WithSign(Value < 0, Integer);
}

// The currency sign of the user's locale and where it stands.
struct TCurrency {
  std::string Symbol;
  bool Before = true;
};

TCurrency LocaleCurrency() {
  static const locale_t Locale = newlocale(LC_MONETARY_MASK, "", static_cast<locale_t>(nullptr));
  const std::string Spec = Locale ? nl_langinfo_l(CRNCYSTR, Locale) : "";
  if (Spec.empty()) return TCurrency{};
  return TCurrency{Spec.substr(1), Spec[0] != '+'};
}

}  // namespace

TNumMode NumInputMode(const TNumberFormat& Format, std::string_view Text, char32_t Typed, bool WholeSelected) {
  if (!Format.Prefix) return Format.NumMode;
  const std::string Trimmed = Trim(Text);
  return ModeOfPrefix(Trimmed.empty() || WholeSelected ? Typed : FirstChar(Trimmed));
}

bool IsValidNumChar(TNumMode InputMode, char32_t C) {
  if (C < 33) return true;
  if (C > 255) return false;
  const auto In = [C](std::string_view Set) { return Set.find(static_cast<char>(C)) != std::string_view::npos; };
  switch (InputMode) {
    case nmHex:
      return In("$0123456789ABCDEFabcdef");
    case nmOctal:
      return In("%01234567");
    case nmBin:
      return In("!01");
    default:
      return In(" +-0123456789");
  }
}

int NumberDigitCount(const TNumberFormat& Format) {
  if (Format.NumMode == nmDecimal || Format.Digits != 0) return Format.Digits;
  const double Bits = std::clamp(Format.Bits, 0, 63);
  double Needed = 0;
  switch (Format.NumMode) {
    case nmHex:
      Needed = Bits / 4;
      break;
    case nmOctal:
      Needed = Bits / 3;
      break;
    case nmBin:
      Needed = Bits;
      break;
    default:
      Needed = Bits * std::log10(2.0);
      break;
  }
  // Halves go to the even neighbour: 32 bits take 8 hexadecimal digits.
  return static_cast<int>(std::nearbyint(Needed + 0.5));
}

std::string FormatNumber(const TNumberFormat& Format, int64_t Value) {
  if (Format.Bytes) {
    const int Count = Format.Bits <= 0 ? 1 : (Format.Bits - 1) / 8 + 1;
    std::vector<std::string> Bytes;
    for (int i = 0; i < Count; ++i) {
      Bytes.insert(Bytes.begin(), ByteText(Format, static_cast<uint8_t>(Value & 0xFF)));
      // Two's complement bytes, so a negative value shows its real bytes.
      Value >>= 8;
    }
    std::string Text;
    for (const std::string& Byte : Bytes) Text += (Text.empty() ? "" : "_") + Byte;
    return Text;
  }
  const int Digits = NumberDigitCount(Format);
  if (Format.NumMode == nmDecimal || Format.NumMode == nmZeroDec)
    return IntToDecGrouped(Value, Digits, Format.GroupDigits, Format.NumMode == nmZeroDec);
  uint64_t Bits = static_cast<uint64_t>(Value);
  if (Format.Bits <= 32) Bits &= 0xFFFFFFFFu;
  else if (Format.Bits < 64) Bits &= (uint64_t{1} << Format.Bits) - 1;
  return std::string(Format.Prefix ? PrefixOf(Format.NumMode) : "")
      .append(IntToRadixGrouped(Bits, Format.NumMode, Digits, Format.GroupDigits));
}

int64_t ParseNumber(const TNumberFormat& Format, std::string_view Text, bool& ConvertError) {
  ConvertError = false;
  const std::string Trimmed = Trim(Text);
  if (Trimmed.empty() || Trimmed == "+" || Trimmed == "-") return 0;
  const TNumMode Mode = Format.Prefix ? ModeOfPrefix(FirstChar(Trimmed)) : Format.NumMode;
  uint64_t Result = 0;
  size_t Start = 0;
  for (;;) {
    const size_t End = std::min(Trimmed.find('_', Start), Trimmed.size());
    int64_t Part = 0;
    if (!TryPart(Mode, Trimmed.substr(Start, End - Start), Part)) {
      ConvertError = true;
      Part = 0;
    }
    Result = Result * 256 + static_cast<uint64_t>(Part);
    if (End == Trimmed.size()) break;
    Start = End + 1;
  }
  return static_cast<int64_t>(Result);
}

int64_t ClampToRange(int64_t Value, int64_t Min, int64_t Max) {
  if (Min == Max) return Value;
  if (Value < Min) return Min;
  if (Value > Max) return Max;
  return Value;
}

bool InRange(int64_t Value, int64_t Min, int64_t Max) { return Min == Max || (Min <= Value && Value <= Max); }

std::string RangeErrorText(int32_t Min, int32_t Max, TNumMode Mode) {
  std::string Range;
  switch (Mode) {
    case nmHex:
    case nmOctal:
    case nmBin: {
      const std::string Prefix = PrefixOf(Mode);
      Range = Prefix + IntToRadixGrouped(static_cast<uint32_t>(Min), Mode, 1, 0) + " .. " + Prefix +
              IntToRadixGrouped(static_cast<uint32_t>(Max), Mode, 1, 0);
      break;
    }
    default:
      Range = std::to_string(Min) + " .. " + std::to_string(Max);
      break;
  }
  return _("Range check error") + std::string(" (") + Range + ")";
}

// --- Floating point -------------------------------------------------------------------

std::string NumFloatToStr(long double Value, TNumFloatFormat Format, int Precision, int Digits) {
  if (!std::isfinite(Value)) return NonFinite(Value);
  if (Format == ffNormalized) return FloatToEngStr(Precision, 0, Value);
  if (Format == ffPrefix) return FloatToPrefixStr(Precision, " ", 0, Value);
  Precision = std::clamp(Precision, 1, 18);
  switch (Format) {
    case ffExponent:
      return ExponentFormText(Value, Precision, std::clamp(Digits, 0, 4));
    case ffFixed:
    case ffNumber:
    case ffCurrency: {
      const char32_t Group = Format == ffFixed ? 0 : LocaleThousandSeparator();
      const std::string Fixed = FixedText(Value, Precision, std::clamp(Digits, 0, 18), Group);
      if (Fixed.empty()) return GeneralText(Value, Precision, 0);
      if (Format != ffCurrency) return Fixed;
      const TCurrency Currency = LocaleCurrency();
      if (Currency.Symbol.empty()) return Fixed;
      const bool Negative = Fixed[0] == '-';
      const std::string Number = Negative ? Fixed.substr(1) : Fixed;
      return std::string(Negative ? "-" : "").append(Currency.Before ? Currency.Symbol + Number : Number + " " + Currency.Symbol);
    }
    default:
      return GeneralText(Value, Precision, std::clamp(Digits, 0, 4));
  }
}

bool IsValidFloatChar(char32_t C) {
  if (C < 33) return true;
  if (C == LocaleDecimalSeparator()) return true;
  return C < 128 && std::string_view("+-0123456789Ee").find(static_cast<char>(C)) != std::string_view::npos;
}

std::string FormatFloat(const TFloatFormat& Format, long double Value) {
  const std::string Text = NumFloatToStr(Value, Format.FloatFormat, Format.Digits, Format.Decimal);
  return Format.ThSep != 0 ? GroupDigits(Text, Format.ThSep) : Text;
}

bool ParseFloat(const TFloatFormat& Format, std::string_view Text, long double& Value) {
  if (Text.empty() || Text == " " || Text == "+" || Text == "-") return true;
  if (Format.FloatFormat == ffPrefix) {
    std::string Plain(Text);
    if (Format.ThSep != 0) Plain = RemoveChar(Plain, Format.ThSep);
    long double Parsed = 0;
    if (!TryStrToPrefixedFloat(Plain, Parsed, 0)) return false;
    Value = Parsed;
    return true;
  }
  // The field's own text reads back: its group and currency signs go first.
  std::string Plain = RemoveBlanks(Text);
  if (Format.ThSep != 0) Plain = RemoveChar(Plain, Format.ThSep);
  if (Format.FloatFormat == ffNumber || Format.FloatFormat == ffCurrency) {
    if (LocaleThousandSeparator() != 0) Plain = RemoveChar(Plain, LocaleThousandSeparator());
    if (Format.FloatFormat == ffCurrency && !LocaleCurrency().Symbol.empty())
      Plain = ReplaceAllText(Plain, LocaleCurrency().Symbol, "", false);
  }
  // Only the locale's separator marks decimals.
  if (LocaleDecimalSeparator() != U'.' && Plain.find('.') != std::string::npos) return false;
  Plain = ReplaceAllText(Plain, DecSepText(), ".", false);
  size_t Start = 0;
  bool Negative = false;
  if (!Plain.empty() && (Plain[0] == '+' || Plain[0] == '-')) Negative = Plain[Start++] == '-';
  // Digits or a point first: no "inf" or "nan" words.
  if (Start == Plain.size() || !(IsDigitChar(static_cast<unsigned char>(Plain[Start])) || Plain[Start] == '.'))
    return false;
  long double Parsed = 0;
  const char* End = Plain.data() + Plain.size();
  const auto Result = std::from_chars(Plain.data() + Start, End, Parsed, std::chars_format::general);
  if (Result.ec != std::errc() || Result.ptr != End) return false;
  Value = Negative ? -Parsed : Parsed;
  return true;
}

std::string InvalidFloatText(std::string_view Text) {
  return SafeFormat(_("'%s' is not a valid floating point value"), {std::string(Text)});
}
