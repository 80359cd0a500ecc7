/*
 * Checks the conversions between numbers and text: integers with width, grouping or radix,
 * measured values with exponents or unit prefixes, and byte counts. Most tests walk a table and,
 * where a parser exists, feed written text back into it. Functions that take a decimal separator
 * get it as an argument, and 0 makes them ask the locale, so tests that depend on the locale set
 * one for the thread and need it installed. Byte sizes are also compared with the numfmt tool when
 * it is present.
 */
#include "core/NumberUtils.h"

#include <gtest/gtest.h>
#include <locale.h>

#include <cmath>
#include <cstdlib>
#include <string>

#include "core/StringUtils.h"
#include "support/TestSupport.h"

namespace {




// --- Integers to text ------------------------------------------------------------

TEST(NumberUtilsInt, WidthAndZeroPadding) {
  // The C locale has no thousands separator, so a negative width only pads.
  zvtest::ThreadLocale c("C");
  struct Case {
    // The width is a minimum that includes the sign: longer numbers are never cut, and 0 pads
    // nothing. INT64_MIN is listed because its magnitude does not fit in int64_t.
    int width;
    int64_t value;
    const char* text;
  } cases[] = {
      {6, 42, "    42"},   {0, -42, "-42"},       {2, 12345, "12345"},
      {-6, -42, "   -42"}, {-8, 123456, "  123456"},
      {4, INT64_MIN, "-9223372036854775808"},
  };
  for (const Case& c : cases) EXPECT_EQ(IntToWidthStr(c.width, c.value), c.text) << c.width << " " << c.value;

  // Here the width counts digits only, so -7 with 4 becomes "-0007", five characters long.
  EXPECT_EQ(IntToZeroPadded(4, 7), "0007");
  EXPECT_EQ(IntToZeroPadded(4, -7), "-0007");
  EXPECT_EQ(IntToZeroPadded(2, 12345), "12345");
  EXPECT_EQ(IntToZeroPadded(0, 0), "0");
  EXPECT_EQ(IntToZeroPadded(3, INT64_MIN), "-9223372036854775808");
}

TEST(NumberUtilsInt, NegativeWidthGroupsDigitsBeforePadding) {
  zvtest::ThreadLocale de("de_DE.UTF-8");
  ZV_NEED_LOCALE(de);
  struct Case {
    // A negative width turns grouping on, and its magnitude is the whole length with sign and
    // separators: "-1.234.567" fills 10 exactly, while 1234 in 12 gets seven blanks. A positive
    // width leaves the digits ungrouped.
    int width;
    int64_t value;
    const char* text;
  } cases[] = {
      {-4, -123, "-123"},  // not "-.123": the sign is no digit
      {-6, 123, "   123"},  // nor "  .123": padding is no digit either
      {-10, -1234567, "-1.234.567"},
      {-12, 1234, "       1.234"},
      {-2, 1234567, "1.234.567"},
      {8, 1234567, " 1234567"},
  };
  for (const Case& c : cases) EXPECT_EQ(IntToWidthStr(c.width, c.value), c.text) << c.width << " " << c.value;
}

TEST(NumberUtilsInt, WidthCountsCharactersOfAWideSeparator) {
  zvtest::ThreadLocale fr("fr_FR.UTF-8");
  ZV_NEED_LOCALE(fr);
  const std::string sep = CodePointToUtf8(LocaleThousandSeparator());
  // With a one-byte separator, counting bytes and counting characters would give the same result
  // and the check below would prove nothing.
  ASSERT_GT(sep.size(), 1u) << "fr_FR should group with a no-break space";
  // Seven digits and two separators make nine characters, so two blanks fill up to 11 however many
  // bytes a separator takes.
  EXPECT_EQ(IntToWidthStr(-11, 1234567), "  1" + sep + "234" + sep + "567");
}

TEST(NumberUtilsInt, GroupedRadixTexts) {
  // The second argument is the least number of digits, filled with zeros, and the third the group
  // size counted from the right. A group size of 0 means no grouping.
  EXPECT_EQ(IntToHexGrouped(0xBEEF, 6, 2), "00 BE EF");
  EXPECT_EQ(IntToHexGrouped(0xBEEF, 0, 0), "BEEF");
  EXPECT_EQ(IntToHexGrouped(0xFFFFFFFF, 8, 4), "FFFF FFFF");
  EXPECT_EQ(IntToHexGrouped(0x12345, 0, 2), "1 23 45");
  EXPECT_EQ(IntToBinGrouped(5, 8, 4), "0000 0101");
  EXPECT_EQ(IntToBinGrouped(0, 0, 4), "0");
  EXPECT_EQ(IntToOctGrouped(8, 4, 0), "0010");
  EXPECT_EQ(IntToOctGrouped(0xFFFFFFFF, 0, 3), "37 777 777 777");
  // Fields wider than 32 bits keep their upper bits.
  EXPECT_EQ(IntToRadixGrouped(0x123456789AULL, nmHex, 12, 4), "0012 3456 789A");
  EXPECT_EQ(IntToRadixGrouped(~0ULL, nmHex, 0, 0), "FFFFFFFFFFFFFFFF");
  // The literal is octal too: a one and twelve zeros, or 2 to the 36th, which lies beyond 32 bits.
  EXPECT_EQ(IntToRadixGrouped(01000000000000ULL, nmOctal, 0, 0), "1000000000000");
  EXPECT_EQ(IntToRadixGrouped(1ULL << 40, nmBin, 0, 8), "1 00000000 00000000 00000000 00000000 00000000");
  EXPECT_EQ(IntToRadixGrouped(42, nmZeroDec, 5, 0), "00042");

  // With zeros, digits counts digits alone: 1234 with 8 gives "00 001 234", ten characters. With
  // blanks it is the length of the whole text, so the same number gets three blanks before "1
  // 234".
  struct Case {
    int64_t value;
    int digits;
    int group;
    bool zeroPad;
    const char* text;
  } cases[] = {
      {1234567, 0, 3, false, "1 234 567"},
      {1234, 8, 3, true, "00 001 234"},
      {-1234, 6, 3, true, "-001 234"},
      {-123, 0, 3, false, "-123"},  // the sign is not a group of its own
      {1234, 8, 3, false, "   1 234"},
      {42, 6, 0, false, "    42"},
      {42, 6, 0, true, "000042"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(IntToDecGrouped(c.value, c.digits, c.group, c.zeroPad), c.text) << c.value;
}

// --- Text to integers ------------------------------------------------------------

TEST(NumberUtilsParse, RadixTexts) {
  using TryFn = bool (*)(std::string_view, int64_t&);
  // Blanks are skipped anywhere, the prefix is optional and a sign must come before it. A lone
  // prefix or sign reads as 0, but an empty text is an error. Up to 64 bits are taken as a bit
  // pattern, so sixteen F digits give -1. In octal the limit is 22 digits starting with 1, since a
  // leading 2 would be 2 to the 64th.
  struct Case {
    TryFn fn;
    const char* text;
    bool ok;
    int64_t value;
  } cases[] = {
      {TryHexStrToInt64, "-$FF", true, -255},
      {TryHexStrToInt64, "1A 2B", true, 6699},
      {TryHexStrToInt64, "$ff", true, 255},
      {TryHexStrToInt64, " - $ 1 0 ", true, -16},
      {TryHexStrToInt64, "FFFFFFFFFFFFFFFF", true, -1},
      {TryHexStrToInt64, "7FFFFFFFFFFFFFFF", true, INT64_MAX},
      {TryHexStrToInt64, "10000000000000000", false, 0},  // 65 bits
      {TryHexStrToInt64, "", false, 0},
      {TryHexStrToInt64, "$", true, 0},
      {TryHexStrToInt64, "FG", false, 0},
      {TryHexStrToInt64, "$-1", false, 0},
      {TryHexStrToInt64, "1-", false, 0},
      {TryHexStrToInt64, "0x1F", false, 0},
      {TryOctStrToInt64, "%17", true, 15},
      {TryOctStrToInt64, "%", true, 0},
      {TryOctStrToInt64, "8", false, 0},
      {TryOctStrToInt64, "1777777777777777777777", true, -1},
      {TryOctStrToInt64, "2000000000000000000000", false, 0},
      {TryBinStrToInt64, "!1 01", true, 5},
      {TryBinStrToInt64, "-", true, 0},
      {TryBinStrToInt64, "-!110", true, -6},
      {TryBinStrToInt64, "102", false, 0},
      {TryBinStrToInt64, std::string(65, '1').c_str(), false, 0},
  };
  for (const Case& c : cases) {
    int64_t v = 99;
    EXPECT_EQ(c.fn(c.text, v), c.ok) << c.text;
    // The output is compared on success only, so these rows promise nothing about it after a
    // failure.
    if (c.ok) {
      EXPECT_EQ(v, c.value) << c.text;
    }
  }
}

TEST(NumberUtilsParse, RaisingParsersNameTheText) {
  EXPECT_EQ(HexStrToInt64("-$FF"), -255);
  EXPECT_EQ(OctStrToInt64("%"), 0);
  EXPECT_EQ(BinStrToInt64("-"), 0);
  struct Case {
    int64_t (*fn)(std::string_view);
    const char* text;
    // The message starts with the text as it was given, which is why the one for an empty text
    // starts with a blank.
    const char* message;
  } cases[] = {
      {HexStrToInt64, "", " is not a valid hex value"},
      {HexStrToInt64, "xyz", "xyz is not a valid hex value"},
      {OctStrToInt64, "9", "9 is not a valid octal value"},
      {BinStrToInt64, "12", "12 is not a valid binary value"},
  };
  for (const Case& c : cases) {
    try {
      c.fn(c.text);
      // Reached only when the parser accepted the text without raising.
      ADD_FAILURE() << "no error for " << c.text;
    } catch (const EConvertError& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
  }
}

// --- Measured values -------------------------------------------------------------

TEST(NumberUtilsFloat, EngineeringNotation) {
  // Digits of 0 writes as many as the value needs, 1 rounds to a whole number, and larger counts
  // are significant digits. Exponents are multiples of three, so 47e3 with 4 digits becomes
  // "47.00E3". Zero has no significant digits and gets that many decimals instead.
  struct Case {
    int digits;
    long double value;
    const char* text;
  } cases[] = {
      {0, 1500, "1.5E3"},
      {0, 0.5L, "0.5"},
      {3, 0.00123L, "1.23E-3"},
      {0, 0, "0"},
      {4, 0, "0.0000"},
      {0, 1000, "1E3"},
      {0, 100, "100"},
      {0, -2.2e-9L, "-2.2E-9"},
      {1, 1234.5L, "1234"},  // halves to even
      {1, 1235.5L, "1236"},
      {1, -7.6L, "-8"},
      {2, 123.4L, "120"},
      {4, 47e3L, "47.00E3"},
      {8, 1.0L / 3, "0.33333333"},
      {8, 1.0L / 30, "33.333333E-3"},
      {3, 1e-15L, "1.00E-15"},
      {3, 5e12L, "5.00E12"},
      // Rounding that carries into a new digit keeps the value:
      // 0.99995 k with 4 digits is 1.000 k, not 0.10000 k.
      {4, 999.95L, "1.000E3"},
      {2, 999.0L, "1.0E3"},
      {8, 9.99995L, "9.9999500"},
      {4, 0.0999L, "0.0999"},
      // Beyond the largest prefix the exponent goes on in steps of three.
      {0, 1.5e18L, "1.5E18"},
      {3, 2.5e20L, "250E18"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(FloatToEngStr(c.digits, U'.', c.value), c.text) << c.digits << " " << static_cast<double>(c.value);
  EXPECT_EQ(FloatToEngStr(0, U',', 1500), "1,5E3");
  EXPECT_EQ(FloatToEngStr(0, U'.', NAN), "NAN");
}

TEST(NumberUtilsFloat, PrefixNotation) {
  // The step to the next prefix comes at 999 rather than 1000, so 999 is "0.9990 k" while 998.9
  // stays without one. A value such as 2e18, too large for the prefixes, falls back to exponent
  // form.
  struct Case {
    int digits;
    long double value;
    const char* text;
  } cases[] = {
      {4, 4700, "4.700 k"},
      {4, 999, "0.9990 k"},
      {4, 998.9L, "998.9"},
      {3, 4.7e-6L, "4.70 \u00B5"},
      {3, 2.2e-12L, "2.20 p"},
      {3, 1e-15L, "1.00 f"},
      {3, -3.3e9L, "-3.30 G"},
      {2, 1.5e13L, "15 T"},
      {0, 1500, "1.5 k"},  // fewer than 2 digits count as 2
      {1, 1500.4L, "1500"},
      {3, 2e18L, "2.00E18"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(FloatToPrefixStr(c.digits, " ", U'.', c.value), c.text) << static_cast<double>(c.value);
  // The second argument goes between number and prefix, so an empty one joins them.
  EXPECT_EQ(FloatToPrefixStr(4, "", U',', 4700), "4,700k");
}

TEST(NumberUtilsFloat, PrefixedTextsReadBack) {
  struct Case {
    const char* text;
    bool ok;
    long double value;
  } cases[] = {
      {"2.2k", true, 2200},
      {"4.7\u00B5", true, 4.7e-6L},
      {" 4.7 \u00B5 ", true, 4.7e-6L},
      {"10", true, 10},
      {"-3m", true, -0.003L},
      {"1.5 T", true, 1.5e12L},
      {"1e3", true, 1000},
      {"", true, 0},
      {"  ", true, 0},
      {"5x", false, 0},
      {"k", false, 0},
      {"1.2.3", false, 0},
      {"1,5k", false, 0},
      {"2.", false, 0},
      {"K", false, 0},  // prefix letters are case-sensitive: K is no prefix
  };
  for (const Case& c : cases) {
    // Starts at -1 so that the blank texts, which read as 0, show that the output was written.
    long double v = -1;
    EXPECT_EQ(TryStrToPrefixedFloat(c.text, v, U'.'), c.ok) << c.text;
    if (c.ok) {
      // The tolerance is relative because fractions such as 4.7e-6 have no exact binary form. For
      // an expected 0 it is 0 as well, so those rows must match exactly.
      EXPECT_NEAR(static_cast<double>(v), static_cast<double>(c.value),
                  std::fabs(static_cast<double>(c.value)) * 1e-12)
          << c.text;
    }
  }
  long double v = 0;
  EXPECT_TRUE(TryStrToPrefixedFloat("1,5k", v, U','));
  EXPECT_DOUBLE_EQ(static_cast<double>(v), 1500);

  // What FloatToPrefixStr writes reads back to the value, within its digits.
  for (long double x : {4700.0L, 0.0123L, 3.3e9L, 5.6e-13L, -12.5L}) {
    ASSERT_TRUE(TryStrToPrefixedFloat(FloatToPrefixStr(4, " ", U'.', x), v, U'.'));
    // Four significant digits are off by at most 0.05 percent, half of what is allowed here.
    EXPECT_NEAR(static_cast<double>(v), static_cast<double>(x), std::fabs(static_cast<double>(x)) * 1e-3);
  }
}

// --- Byte counts -----------------------------------------------------------------

TEST(NumberUtilsBytes, FormatByteSize) {
  // Values below one unit, and negative ones, stay in plain bytes without decimals. Above that,
  // two decimals are used below 10, one below 100 and none from 100 on, but figures of 1000 or
  // more in the largest unit get two again. For example, 1152 / 1024 = 1.125 is written as "1.13
  // KiB".
  struct Case {
    bool decimal;
    bool drop;
    int64_t count;
    const char* text;
  } cases[] = {
      {false, false, 1536, "1.50 KiB"},
      {true, false, 1500000, "1.50 MB"},
      {false, true, 3LL << 30, "3 GiB"},
      {false, false, 3LL << 30, "3.00 GiB"},
      {true, false, 999, "999 B"},
      {false, false, 1023, "1023 B"},
      {false, false, 0, "0 B"},
      {false, false, -5000, "-5000 B"},
      {true, false, 12345, "12.3 kB"},
      {true, false, 250000000, "250 MB"},
      {true, true, 12000, "12 kB"},
      {true, true, 12050, "12.1 kB"},  // half a unit rounds away from zero
      {false, false, 1152, "1.13 KiB"},
      // Giga is the largest unit.
      {true, false, 5000000000000LL, "5000.00 GB"},
      {false, false, INT64_MAX, "8589934592.00 GiB"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(FormatByteSize(c.decimal, c.drop, U'.', c.count), c.text) << c.count;
  EXPECT_EQ(FormatByteSize(false, false, U',', 1536), "1,50 KiB");
}

TEST(NumberUtilsBytes, DropZeroDecimalsOnlyWhenAllPrintedDecimalsAreZero) {
  // 1.004 kB prints as "1.00", so the decimals go.
  EXPECT_EQ(FormatByteSize(true, true, U'.', 1004), "1 kB");
  // One decimal that is not zero keeps them all.
  EXPECT_EQ(FormatByteSize(true, true, U'.', 1010), "1.01 kB");
  EXPECT_EQ(FormatByteSize(true, true, U'.', 99960), "100 kB");  // 99.96 rounds to 100.0
}

// numfmt is the Linux user's reference for such texts. It is asked for the
// same number of decimals; it differs by design in three places, which the
// table avoids and the cases below state: numfmt moves to the next unit when
// rounding reaches the base (we print "1024 KiB"), it goes on beyond giga,
// and it writes kilo as "K" without the "B".
TEST(NumberUtilsBytes, AgreesWithNumfmt) {
  // The tool may be absent on a build machine, and then there is nothing to compare with.
  if (!zvtest::HaveTool("numfmt")) GTEST_SKIP() << "numfmt not installed";
  const int64_t counts[] = {1024,        1536,        1152,         10239,      20000,
                            99999,       123456,      999000,       1048576,    1500000,
                            9999999,     52428800,    123456789,    1000000000, 1073741824,
                            5368709120,  99999999999, 123456789012, 987654321098};
  for (bool decimal : {false, true}) {
    for (int64_t count : counts) {
      const std::string ours = FormatByteSize(decimal, false, U'.', count);
      const size_t blank = ours.find(' ');
      const size_t point = ours.find('.');
      // Counts the decimals in our own text so that numfmt can be asked for the same number: in
      // "12.3 kB" the point is at 2 and the blank at 4, which gives 1. Without a point it is 0.
      const int decimals = point == std::string::npos ? 0 : static_cast<int>(blank - point - 1);
      // The si scale steps by 1000; iec-i steps by 1024 and writes the unit with an i, as in "Ki".
      const std::string cmd = std::string("numfmt --round=nearest --to=") + (decimal ? "si" : "iec-i") +
                              " --format=%." + std::to_string(decimals) + "f " + std::to_string(count);
      const zvtest::CommandResult r = zvtest::Run(cmd);
      ASSERT_EQ(r.exitCode, 0) << cmd << "\n" << r.out;
      std::string theirs = r.out.substr(0, r.out.find('\n'));
      // "1.50Ki" -> "1.50 KiB", "12.3K" -> "12.3 kB"
      size_t unitAt = theirs.find_first_not_of("0123456789.");
      // Every count in the list is at least 1024, so a unit must follow the figures in both
      // scales. Without one, the substr below would throw.
      ASSERT_NE(unitAt, std::string::npos) << theirs;
      std::string unit = theirs.substr(unitAt);
      if (decimal && unit == "K") unit = "k";
      theirs = theirs.substr(0, unitAt) + " " + unit + "B";
      EXPECT_EQ(ours, theirs) << count << (decimal ? " decimal" : " binary");
    }
  }
  // The places where the two differ by design.
  EXPECT_EQ(FormatByteSize(false, false, U'.', 1048575), "1024 KiB");  // numfmt: 1.0Mi
  EXPECT_EQ(FormatByteSize(true, false, U'.', 999999), "1000 kB");     // numfmt: 1.0M
  EXPECT_EQ(FormatByteSize(true, false, U'.', 2000000000000), "2000.00 GB");  // numfmt: 2.0T
}

TEST(NumberUtilsBytes, ParseSizeText) {
  // Units with an i step by 1024, the others by 1000, in upper or lower case and with or without
  // the B. Fractions are allowed as long as the result is rounded to whole bytes, and a unit
  // without a number is refused.
  struct Case {
    const char* text;
    bool ok;
    int64_t value;
  } cases[] = {
      {"1.5 GB", true, 1500000000},
      {"3 GiB", true, 3221225472},
      {"200k", true, 200000},
      {"200 kib", true, 204800},
      {"2T", true, 2000000000000},
      {"10", true, 10},
      {"10 B", true, 10},
      {"", true, 0},
      {"  7 MB  ", true, 7000000},
      {"0.5 KiB", true, 512},
      {"2.5", true, 2},  // halves round to even
      {"3.5", true, 4},
      {"5 X", false, 0},
      {"B", false, 0},
      {"KB", false, 0},
      {"1 2 K", false, 0},
      {"1,5 GB", false, 0},
      {"-1", true, -1},
      {"9999999 TB", false, 0},  // beyond 64 bits
      {"5 #", false, 0},
  };
  for (const Case& c : cases) {
    int64_t v = -99;
    EXPECT_EQ(ParseSizeText(c.text, v, U'.'), c.ok) << c.text;
    // Unlike ParseFloat, a failed call sets the output to 0, so the -99 must be gone in every row.
    EXPECT_EQ(v, c.ok ? c.value : 0) << c.text;
  }
  int64_t v = 0;
  EXPECT_TRUE(ParseSizeText("1,5 GB", v, U','));
  EXPECT_EQ(v, 1500000000);

  // What FormatByteSize writes, ParseSizeText reads as the same unit.
  for (int64_t count : {1536LL, 3LL << 30, 250000000LL}) {
    for (bool decimal : {false, true}) {
      ASSERT_TRUE(ParseSizeText(FormatByteSize(decimal, false, U'.', count), v, U'.'));
      // At least three significant digits are written, so the error stays within half a percent:
      // 1536 becomes "1.54 kB" and reads back as 1540, off by 4 where 7.68 is allowed.
      EXPECT_NEAR(static_cast<double>(v), static_cast<double>(count), count * 0.005);
    }
  }
}

TEST(NumberUtilsBytes, LocaleSeparatorWhenNoneIsGiven) {
  zvtest::ThreadLocale de("de_DE.UTF-8");
  ZV_NEED_LOCALE(de);
  EXPECT_EQ(FormatByteSize(false, false, 0, 1536), "1,50 KiB");
  int64_t v = 0;
  EXPECT_TRUE(ParseSizeText("1,5 GB", v, 0));
  EXPECT_EQ(v, 1500000000);
  EXPECT_EQ(FloatToEngStr(0, 0, 1500), "1,5E3");
}

// Batch runs never call setlocale: the environment's locale must decide
// then. The check runs in a fresh process, before anything has looked at
// the locale.
TEST(NumberUtilsLocaleDeathTest, WithoutAThreadLocaleTheEnvironmentDecides) {
  {
    // Only finds out whether the locale is installed. The inner block ends the thread locale
    // again, since the check below must run without one.
    zvtest::ThreadLocale de("de_DE.UTF-8");
    ZV_NEED_LOCALE(de);
  }
  // This style starts the test program anew for the checked statement, where a plain fork would
  // inherit whatever this process already knows about the locale.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Has to come before the statement so that the new process sees the variable.
  setenv("LC_ALL", "de_DE.UTF-8", 1);
  // The new process can report back only through its exit code, so the three checks are folded
  // into 0 or 1.
  EXPECT_EXIT(std::exit(FormatByteSize(false, false, 0, 1536) == "1,50 KiB" &&
                                LocaleThousandSeparator() == U'.' && IntToWidthStr(-6, 1234) == " 1.234"
                            ? 0
                            : 1),
              ::testing::ExitedWithCode(0), "");
  // Later tests must not run under the German environment.
  unsetenv("LC_ALL");
}

// --- Other -----------------------------------------------------------------------

TEST(NumberUtilsOther, PeekWordReadsUnalignedLittleEndian) {
  const unsigned char bytes[] = {0x00, 0x34, 0x12, 0xFF};
  // The two offsets are neighbours, so one of them is an odd address. The lower byte comes first:
  // 0x34 then 0x12 is 0x1234.
  EXPECT_EQ(PeekWord(bytes + 1), 0x1234);
  EXPECT_EQ(PeekWord(bytes + 2), 0xFF12);
}

TEST(NumberUtilsOther, PercentOfStaysWithinAHundred) {
  struct TCase {
    int64_t Done, Total;
    // False cuts the fraction off and true rounds to the nearest: 2 of 3 is 66.67, so 66 or 67.
    bool Round;
    int Percent;
  } const Cases[] = {
      {1, 3, false, 33},
      {2, 3, false, 66},
      {2, 3, true, 67},
      {3, 3, false, 100},
      // A total still being counted lags behind what is done.
      {2, 1, false, 100},
      {2, 1, true, 100},
      {-1, 10, false, 0},
      {5, 0, false, 0},
      {5, -1, true, 0},
      // Byte counts whose hundredfold leaves 64 bits.
      {INT64_MAX / 2, INT64_MAX, false, 49},
      {INT64_MAX - 1, INT64_MAX, false, 99},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(std::to_string(C.Done) + " of " + std::to_string(C.Total));
    // In the last two rows, multiplying by 100 first would overflow. The result must still be cut
    // downwards, so one byte short of the total is 99, not 100.
    EXPECT_EQ(PercentOf(C.Done, C.Total, C.Round), C.Percent);
  }
}

}  // namespace
