#pragma once
// The texts of the number edits (counts, sizes, ports, time-outs, margins):
// which typed characters a field takes, how its text reads as a value and
// how a value is written, for integer fields in decimal, hexadecimal ("$"),
// octal ("%") or binary ("!"), optionally byte by byte ("12_34"), with a
// range, and for floating-point fields.
#include <cstdint>
#include <string>
#include <string_view>

#include "core/NumberUtils.h"

// How an integer field writes its value.
struct TNumberFormat {
  TNumMode NumMode = nmDecimal;
  int Bits = 32;         // width of the value, 1 .. 64
  int Digits = 0;        // at least this many digits; 0: as many as Bits need (decimal: none)
  int GroupDigits = 0;   // a blank between groups of this many digits; 0: none
  bool Prefix = true;    // "$", "%", "!" written and read
  bool Bytes = false;    // byte by byte, highest first, joined by "_"
};

// The mode of the text being typed: decided by the first character of the
// trimmed text, or by the typed character when the text is empty or wholly
// selected. With Prefix, "$" is hexadecimal, "%" octal, "!" binary and
// anything else decimal; without, the field's NumMode.
TNumMode NumInputMode(const TNumberFormat& Format, std::string_view Text, char32_t Typed,
                      bool WholeSelected);
// Whether a typed character may go into a text of that mode. Control
// characters always may.
bool IsValidNumChar(TNumMode InputMode, char32_t C);

// The digits a value is written with: Digits for decimal or when set, else
// enough for Bits in the radix (32 bits: 8 hexadecimal, 11 octal, 32 binary).
int NumberDigitCount(const TNumberFormat& Format);
std::string FormatNumber(const TNumberFormat& Format, int64_t Value);
// The value of a field's text; an empty text (or a sign alone) is 0. Parts
// between "_" combine as bytes (value x 256 + part). A part that is no
// number counts as 0 and sets ConvertError. Decimal parts are limited to
// 32 bits.
int64_t ParseNumber(const TNumberFormat& Format, std::string_view Text, bool& ConvertError);

// --- Ranges ---------------------------------------------------------------------------
// Min = Max means no range.
int64_t ClampToRange(int64_t Value, int64_t Min, int64_t Max);
bool InRange(int64_t Value, int64_t Min, int64_t Max);
// "Range check error (1 .. 9999)", the bounds in the field's radix
// ("($0001 .. $FFFF)" as "$1 .. $FFFF").
std::string RangeErrorText(int32_t Min, int32_t Max, TNumMode Mode);

// --- Floating point -------------------------------------------------------------------
// The class library's formats, then engineering notation and a unit prefix.
enum TNumFloatFormat { ffGeneral, ffExponent, ffFixed, ffNumber, ffCurrency, ffNormalized, ffPrefix };

// Value by Format with Precision significant digits and Digits decimals
// (exponent digits for ffGeneral and ffExponent), in the locale's decimal
// separator: "1.10" (ffFixed 15, 2), "1,234.50" (ffNumber), "1.2346E+003"
// (ffExponent 5, 3), "4.700 k" (ffPrefix 4).
std::string NumFloatToStr(long double Value, TNumFloatFormat Format, int Precision, int Digits);

// A floating-point field: typed characters, text and value.
struct TFloatFormat {
  TNumFloatFormat FloatFormat = ffFixed;
  int Digits = 10;       // precision
  int Decimal = 2;       // decimals
  char32_t ThSep = 0;    // inserted every three digits; 0: none
};
bool IsValidFloatChar(char32_t C);
std::string FormatFloat(const TFloatFormat& Format, long double Value);
// false when Text is no number of the field. A text of one blank or a sign,
// and an empty text, keep Value.
bool ParseFloat(const TFloatFormat& Format, std::string_view Text, long double& Value);
// "'%s' is not a valid floating point value" with Text.
std::string InvalidFloatText(std::string_view Text);
