/*
 * Checks the logic behind number fields without any control: which characters may be typed, how
 * values become text, and how text becomes a value again. A TNumberFormat or TFloatFormat carries
 * the field's settings into both directions, so several tests write a value and read it back. The
 * tests on floating point values switch the thread's locale first, because the separators come
 * from it, and are tied to that locale being installed.
 */
#include "core/NumberEdText.h"

#include <gtest/gtest.h>

#include "core/StringUtils.h"
#include "support/TestSupport.h"

namespace {

TEST(NumberEdText, TypedCharactersFollowTheModeOfTheText) {
  TNumberFormat Hex;
  Hex.NumMode = nmHex;
  // A prefix of $ means hex, % octal and ! binary. Leading blanks are passed over, so " %7" is
  // octal and refuses an 8.
  struct Case {
    bool Prefix;
    const char* Text;
    bool WholeSelected;
    char32_t Typed;
    bool Valid;
  } Cases[] = {
      // With prefixes the first character decides; without one it is decimal.
      {true, "", false, U'$', true},     {true, "$1", false, U'F', true},   {true, "1", false, U'F', false},
      {true, " %7", false, U'8', false}, {true, "%7", false, U'7', true},   {true, "!1", false, U'2', false},
      {true, "!1", false, U'0', true},   {true, "12", false, U'-', true},   {true, "12", false, U'x', false},
      // A wholly selected text is replaced: the typed character decides.
      {true, "12", true, U'$', true},    {true, "$12", true, U'A', false},
      // Without prefixes the field's mode holds.
      {false, "", false, U'F', true},    {false, "12", false, U'$', true},  {false, "12", false, U'G', false},
      // Control characters always pass, characters beyond Latin-1 never.
      {true, "1", false, U'\b', true},   {false, "1", false, U'\x663', false},
  };
  for (const Case& C : Cases) {
    Hex.Prefix = C.Prefix;
    // Two steps: the text and the selection choose the mode, then the character is tested against
    // it. "$1" chooses hex, so F passes; "1" chooses decimal, so F fails.
    const TNumMode Mode = NumInputMode(Hex, C.Text, C.Typed, C.WholeSelected);
    // The character is printed as a number because control characters would not show.
    EXPECT_EQ(IsValidNumChar(Mode, C.Typed), C.Valid)
        << C.Prefix << " '" << C.Text << "' " << static_cast<uint32_t>(C.Typed);
  }
}

TEST(NumberEdText, ValuesAreWrittenInTheFieldsRadixWidthAndGroups) {
  struct Case {
    // The rows give mode, bits, minimum width, group size, prefix and splitting into bytes, in
    // that order; what is left out keeps its default. Without a width, zero-padded modes take it
    // from the bits: 16 bits give four hex digits, or five decimal ones since 65535 has five.
    // Split texts handle each byte alone, so 0x0105 becomes "  1_  5", and 9 bits are rounded up
    // to two bytes.
    TNumberFormat Format;
    int64_t Value;
    const char* Text;
  } Cases[] = {
      {{nmDecimal}, 1234, "1234"},
      {{nmDecimal, 32, 6}, 42, "    42"},
      {{nmZeroDec, 32, 6}, 42, "000042"},
      {{nmZeroDec, 16}, 42, "00042"},
      {{nmDecimal, 32, 0, 3}, 1234567, "1 234 567"},
      {{nmHex, 16}, 255, "$00FF"},
      {{nmHex, 32}, 255, "$000000FF"},
      {{nmHex, 32, 0, 4}, 0xBEEF, "$0000 BEEF"},
      {{nmHex, 32, 0, 0, false}, -1, "FFFFFFFF"},
      {{nmOctal, 32}, 8, "%00000000010"},
      {{nmBin, 8}, 5, "!00000101"},
      {{nmBin, 32}, 5, "!00000000000000000000000000000101"},
      {{nmHex, 40}, 0x123456789ALL, "$123456789A"},
      {{nmHex, 64}, -2, "$FFFFFFFFFFFFFFFE"},
      {{nmHex, 16, 0, 0, false, true}, 0x1234, "12_34"},
      {{nmHex, 16, 0, 0, true, true}, 0x1234, "$12_$34"},
      {{nmDecimal, 16, 0, 0, true, true}, 0x0105, "  1_  5"},
      {{nmZeroDec, 24, 0, 0, true, true}, 0x010203, "001_002_003"},
      {{nmBin, 9, 0, 0, false, true}, 0x1FF, "00000001_11111111"},
  };
  for (const Case& C : Cases) EXPECT_EQ(FormatNumber(C.Format, C.Value), C.Text) << C.Text;
  TNumberFormat Hex{nmHex};
  // All three counts are for the default 32 bits. An octal digit holds three bits, so 32 / 3 is
  // rounded up to 11.
  EXPECT_EQ(NumberDigitCount(Hex), 8);
  Hex.NumMode = nmOctal;
  EXPECT_EQ(NumberDigitCount(Hex), 11);
  Hex.NumMode = nmBin;
  EXPECT_EQ(NumberDigitCount(Hex), 32);
}

TEST(NumberEdText, TextsReadBackInTheModeTheirPrefixGives) {
  struct Case {
    TNumberFormat Format;
    const char* Text;
    // Also checked when an error is expected. "1_x_3" gives 1 * 65536 + 0 * 256 + 3 = 0x010003,
    // because just the bad middle part counts as 0.
    int64_t Value;
    bool Error;
  } Cases[] = {
      {{nmHex, 16}, "%17", 15, false},
      {{nmHex, 16}, "$00FF", 255, false},
      // Without a prefix the text is decimal, whatever the field's mode.
      {{nmHex, 16}, "12", 12, false},
      {{nmHex, 16, 0, 0, false}, "12", 0x12, false},
      {{nmHex, 16, 0, 0, false, true}, "12_34", 0x1234, false},
      {{nmHex, 16, 0, 0, true, true}, "$12_$34", 0x1234, false},
      {{nmDecimal}, " 1 234 ", 1234, false},
      {{nmDecimal}, "-17", -17, false},
      {{nmDecimal}, "2147483647", 2147483647, false},
      {{nmDecimal}, "-2147483648", -2147483648LL, false},
      {{nmDecimal}, "", 0, false},
      {{nmDecimal}, " - ", 0, false},
      {{nmDecimal}, "+", 0, false},
      // Decimal input is limited to 32 bits: beyond it the text counts as 0.
      {{nmDecimal}, "4294967296", 0, true},
      {{nmDecimal}, "2147483648", 0, true},
      {{nmDecimal}, "12a", 0, true},
      // A bad part counts as 0, the others keep their place.
      {{nmDecimal}, "1_x_3", 0x010003, true},
      {{nmHex, 16, 0, 0, false, true}, "12_", 0x1200, true},
      {{nmBin}, "!101", 5, false},
      {{nmBin}, "!102", 0, true},
      {{nmOctal}, "%0000 0017", 15, false},
  };
  for (const Case& C : Cases) {
    // Starts false here, so the failing rows prove that ParseNumber sets it; the round trip below
    // starts with true to prove that it clears it.
    bool Error = false;
    EXPECT_EQ(ParseNumber(C.Format, C.Text, Error), C.Value) << C.Text;
    EXPECT_EQ(Error, C.Error) << C.Text;
  }
}

TEST(NumberEdText, EveryWrittenTextReadsBackAsItsValue) {
  const TNumberFormat Formats[] = {
      {nmDecimal}, {nmDecimal, 32, 8, 3}, {nmZeroDec, 32, 0, 2}, {nmHex, 32, 0, 4}, {nmHex, 16, 0, 0, false},
      {nmOctal, 32, 0, 3}, {nmBin, 16, 0, 4}, {nmHex, 32, 0, 0, true, true}, {nmBin, 16, 0, 0, false, true},
      {nmZeroDec, 24, 0, 0, true, true}, {nmHex, 48},
  };
  // None exceeds 65535, the largest value that the 16-bit formats in the list can hold.
  const int64_t Values[] = {0, 1, 7, 255, 256, 4660, 65535};
  for (const TNumberFormat& Format : Formats) {
    for (int64_t Value : Values) {
      const std::string Text = FormatNumber(Format, Value);
      bool Error = true;
      EXPECT_EQ(ParseNumber(Format, Text, Error), Value) << Text;
      EXPECT_FALSE(Error) << Text;
    }
  }
  // A value that needs all 48 bits, to show that nothing is cut to 32 on the way out or back.
  TNumberFormat Wide{nmHex, 48};
  bool Error = true;
  EXPECT_EQ(ParseNumber(Wide, FormatNumber(Wide, 0x123456789ABCLL), Error), 0x123456789ABCLL);
}

// Equal bounds mean that there is no range: -5 passes 0 .. 0 unchanged, and 123456 passes 7 .. 7.
// Otherwise both bounds belong to the range.
TEST(NumberEdText, RangesClampAndNameTheirBoundsInTheFieldsRadix) {
  struct Case {
    int64_t Value, Min, Max, Clamped;
    bool InRange;
  } Cases[] = {
      {0, 1, 9999, 1, false},      {10000, 1, 9999, 9999, false}, {5, 1, 9999, 5, true},
      {1, 1, 9999, 1, true},       {9999, 1, 9999, 9999, true},   {-5, 0, 0, -5, true},
      {123456, 7, 7, 123456, true}, {-3, -10, -1, -3, true},      {INT64_MIN, -10, -1, -10, false},
  };
  for (const Case& C : Cases) {
    EXPECT_EQ(ClampToRange(C.Value, C.Min, C.Max), C.Clamped) << C.Value;
    EXPECT_EQ(InRange(C.Value, C.Min, C.Max), C.InRange) << C.Value;
  }
  EXPECT_EQ(RangeErrorText(1, 9999, nmDecimal), "Range check error (1 .. 9999)");
  EXPECT_EQ(RangeErrorText(1, 9999, nmZeroDec), "Range check error (1 .. 9999)");
  EXPECT_EQ(RangeErrorText(-5, 5, nmDecimal), "Range check error (-5 .. 5)");
  // Bounds carry the prefix of the radix but no padding, so 0 is "$0" even in a hex field.
  EXPECT_EQ(RangeErrorText(0, 0xFFFF, nmHex), "Range check error ($0 .. $FFFF)");
  EXPECT_EQ(RangeErrorText(8, 64, nmOctal), "Range check error (%10 .. %100)");
  EXPECT_EQ(RangeErrorText(1, 5, nmBin), "Range check error (!1 .. !101)");
}

TEST(NumberEdText, FloatTextsInEveryFormat) {
  zvtest::ThreadLocale Us("en_US.UTF-8");
  ZV_NEED_LOCALE(Us);
  struct Case {
    long double Value;
    TNumFloatFormat Format;
    // Precision counts significant digits and is applied first: 123.456 with 4 becomes 123.5, then
    // three decimals give "123.500". For ffExponent, Digits is instead the least number of
    // exponent digits, so 2 gives "E+03" and 0 gives "E-4". A fixed value too large for the
    // precision turns to exponent form, and one that rounds to zero loses its minus sign.
    int Precision, Digits;
    const char* Text;
  } Cases[] = {
      {1.1L, ffFixed, 10, 2, "1.10"},
      {-1.005L, ffFixed, 10, 0, "-1"},
      {-0.001L, ffFixed, 10, 2, "0.00"},
      {123.456L, ffFixed, 4, 3, "123.500"},
      {1234567.891L, ffNumber, 15, 2, "1,234,567.89"},
      {-1234.5L, ffNumber, 15, 1, "-1,234.5"},
      {1e15L, ffFixed, 10, 2, "1E15"},
      {1234.56L, ffExponent, 4, 2, "1.235E+03"},
      {-0.00012L, ffExponent, 3, 0, "-1.20E-4"},
      {0, ffExponent, 3, 1, "0.00E+0"},
      {1.5L, ffGeneral, 15, 0, "1.5"},
      {100, ffGeneral, 15, 0, "100"},
      {0.00012L, ffGeneral, 15, 0, "0.00012"},
      {1.5e20L, ffGeneral, 15, 0, "1.5E20"},
      {1e-7L, ffGeneral, 15, 2, "1E-07"},
      {2.0L / 3, ffGeneral, 4, 0, "0.6667"},
      {1500, ffNormalized, 3, 0, "1.50E3"},
      {4700, ffPrefix, 4, 0, "4.700 k"},
  };
  for (const Case& C : Cases)
    EXPECT_EQ(NumFloatToStr(C.Value, C.Format, C.Precision, C.Digits), C.Text) << C.Text;

  TFloatFormat Grouped;
  // A separator set in the format groups the digits even though the format does not ask for
  // ffNumber.
  Grouped.ThSep = U'\'';
  EXPECT_EQ(FormatFloat(Grouped, 1234567.5L), "1'234'567.50");
}

TEST(NumberEdText, FloatFieldsReadTheirOwnTextsAndRefuseOthers) {
  zvtest::ThreadLocale De("de_DE.UTF-8");
  ZV_NEED_LOCALE(De);
  TFloatFormat Formats[4];
  Formats[1].ThSep = U'\'';
  Formats[2].FloatFormat = ffNumber;
  Formats[3].FloatFormat = ffPrefix;
  Formats[3].Digits = 4;
  for (const TFloatFormat& Format : Formats) {
    // Texts are compared rather than values, since rounding may lose digits on the first writing
    // but must not change the text on the second.
    for (long double Value : {0.0L, 1.5L, -1234567.25L, 4700.0L}) {
      // The value read writes the same text (a unit prefix rounds).
      const std::string Text = FormatFloat(Format, Value);
      long double Read = 99;
      EXPECT_TRUE(ParseFloat(Format, Text, Read)) << Text;
      EXPECT_EQ(FormatFloat(Format, Read), Text);
    }
  }
  struct Case {
    const char* Text;
    bool Valid;
    long double Value;
  } Cases[] = {
      {"1,5", true, 1.5L},   {"-2,25E2", true, -225},  {"+3", true, 3},      {" 1 000 ", true, 1000},
      {"", true, 42},        {" ", true, 42},          {"-", true, 42},      {"+", true, 42},
      {"1.5", false, 42},    {"abc", false, 42},       {"inf", false, 42},   {"1E", false, 42},
      {"1,5,5", false, 42},  {"  ", false, 42},
  };
  for (const Case& C : Cases) {
    // The starting value shows which texts leave the output alone: refused ones do, and so do an
    // empty text, a single blank and a lone sign, although these count as valid.
    long double Value = 42;
    EXPECT_EQ(ParseFloat(TFloatFormat{}, C.Text, Value), C.Valid) << C.Text;
    EXPECT_EQ(Value, C.Value) << C.Text;
  }
  EXPECT_EQ(InvalidFloatText("1x"), "'1x' is not a valid floating point value");
  // The comma is the decimal separator of the German locale set above.
  EXPECT_TRUE(IsValidFloatChar(U','));
  EXPECT_TRUE(IsValidFloatChar(U'e'));
  EXPECT_FALSE(IsValidFloatChar(U'x'));
  EXPECT_TRUE(IsValidFloatChar(U'\b'));
}

}  // namespace
