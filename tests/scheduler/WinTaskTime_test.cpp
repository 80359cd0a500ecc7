/*
 * Fixes the exact texts and numbers of the conversions between times, durations, bit masks and
 * their written forms. Most tests run through a table of inputs and print the input when a row
 * fails. Many rows hold limits that look like mistakes but are expected, such as wrapping numbers
 * and dropped remainders. The offset set with SetUtcOffsetForTest outlives the call, so a test
 * that sets it also has to put it back.
 */
#include "scheduler/WinTaskTime.h"

#include <gtest/gtest.h>

namespace {

// A date that cannot be encoded fails the calling test without stopping it.
TDateTime At(int Y, int Mo, int D, int H, int Mi, int S) {
  TDateTime value = 0;
  EXPECT_TRUE(EncodeDateTime(Y, Mo, D, H, Mi, S, 0, value));
  return value;
}

// Unreadable text and units not supported, such as weeks, give 0 just as an empty text does, so
// callers cannot tell them apart. 70000 becomes 70000 - 65536 = 4464.
TEST(IsoDuration, ReadsTheUnitsTheSchedulerWrites) {
  struct Case {
    const char* text;
    uint32_t seconds;
  } cases[] = {
      {"PT1H30M", 5400}, {"P2D", 2 * 86400}, {"PT0S", 0},     {"", 0},
      {"P1W", 0},        {"pt5m", 300},      {"PT70000S", 4464},  // the number wraps at 16 bits
      {"P1DT12H", 86400},  // days with a time part: the days alone
      {"PT23H59M59S", 86399}, {"X", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(IsoDurationToSeconds(c.text), c.seconds) << c.text;
}

// From 86400 seconds on the rest of the day is dropped: 90000 is one day and one hour but gives
// P1D, so reading it back yields 86400. Zero gives an empty text, not PT0S.
TEST(IsoDuration, WritesWholeDaysFromOneDayOn) {
  struct Case {
    uint32_t seconds;
    const char* text;
  } cases[] = {{0, ""},          {59, "PT59S"},         {3600, "PT1H"},
               {5400, "PT1H30M"}, {86399, "PT23H59M59S"}, {90000, "P1D"}};
  for (const Case& c : cases) EXPECT_EQ(SecondsToIsoDuration(c.seconds), c.text) << c.seconds;
}

TEST(IsoDateTime, ReadsWithAndWithoutZoneWithoutApplyingIt) {
  struct Case {
    const char* text;
    bool valid, zone;
  } cases[] = {
      {"2024-03-05T08:07:06", true, false},
      {"2024-03-05T08:07:06Z", true, true},
      {"2024-03-05T08:07:06+02:00", true, true},
      {"2024-02-30T08:07:06Z", false, false},  // no such day
      {"", false, false},
  };
  for (const Case& c : cases) {
    // Starts as the opposite of the expected value, so a parser that leaves it untouched fails the
    // row.
    bool zone = !c.zone;
    const TDateTime value = ParseIsoDateTime(c.text, zone);
    EXPECT_EQ(zone, c.zone) << c.text;
    // The rows with Z and +02:00 expect the same clock time as the one without: the zone is
    // reported, not added in.
    EXPECT_DOUBLE_EQ(value, c.valid ? At(2024, 3, 5, 8, 7, 6) : 0.0) << c.text;
  }
}

TEST(IsoDateTime, WritesTheOffsetOfNow) {
  struct Case {
    int offset;
    const char* text;
  } cases[] = {{3600, "2024-03-05T08:07:06+01:00"},
               {-5 * 3600, "2024-03-05T08:07:06-05:00"},
               {0, "2024-03-05T08:07:06Z"},
               {5 * 3600 + 1800, "2024-03-05T08:07:06+05:30"}};
  for (const Case& c : cases) {
    SetUtcOffsetForTest(c.offset);
    EXPECT_EQ(DateTimeToIso(At(2024, 3, 5, 8, 7, 6), true), c.text);
  }
  // Ends the series of fixed offsets, which would otherwise carry over into later tests.
  SetUtcOffsetForTest(INT32_MIN);
  EXPECT_EQ(DateTimeToIso(At(2024, 3, 5, 8, 7, 6), false), "2024-03-05T08:07:06");
  // Half a day with no whole day in front is a time without a date, and gives no text.
  EXPECT_EQ(DateTimeToIso(0.5, false), "");
}

TEST(IsoDateTime, TextIsEmptyBefore2000) {
  EXPECT_EQ(DateTimeToText(At(1999, 12, 31, 0, 0, 0)), "");
  EXPECT_NE(DateTimeToText(At(2000, 1, 1, 0, 0, 0)), "");
}

TEST(TakeNextNumber, SkipsSeparatorsAndConsumes) {
  std::string text = "2024-03-05";
  EXPECT_EQ(TakeNextNumber(text), 2024);
  EXPECT_EQ(text, "-03-05");
  // The hyphen is a separator and not a sign, so "-03-05" gives 3. Once the text is used up the
  // result is 0, the same as for a written zero.
  EXPECT_EQ(TakeNextNumber(text), 3);
  EXPECT_EQ(TakeNextNumber(text), 5);
  EXPECT_EQ(TakeNextNumber(text), 0);
  std::string big = "x65537y";
  // The number wraps at 16 bits, 65537 - 65536 = 1, yet all its digits are consumed.
  EXPECT_EQ(TakeNextNumber(big), 1);
  EXPECT_EQ(big, "y");
}

TEST(MaskTexts, NameTheSetBitsInOrder) {
  // Bit 0 is Sunday, so 0x22 with bits 1 and 5 gives Monday and Friday. "Last" is bit 31 for days
  // of the month and bit 4 for weeks, as in 17 = 1 + 16.
  EXPECT_EQ(DaysOfWeekText(0x22), "Monday, Friday");
  EXPECT_EQ(DaysOfMonthText(0x80000001u), "1, Last");
  EXPECT_EQ(WeeksOfMonthText(17), "First, Last");
  EXPECT_EQ(MonthsText(0x801), "January, December");
  EXPECT_EQ(DaysOfWeekText(0), "");
}

TEST(RepetitionText, NamesOnlyTheLargestUnit) {
  struct Case {
    uint32_t seconds;
    const char* text;
  } cases[] = {{1, "every second"},  {0, "every 0 seconds"}, {45, "every 45 seconds"},
               {60, "every minute"}, {600, "every 10 minutes"}, {5400, "every hour"},
               {7200, "every 2 hours"}, {86400, "every day"}, {3 * 86400 + 5, "every 3 days"}};
  // Smaller units are cut off, not rounded: 5400 seconds are one and a half hours and read "every
  // hour". A count of one drops the number, while zero takes the plural.
  for (const Case& c : cases) EXPECT_EQ(RepetitionText(c.seconds), c.text) << c.seconds;
}

TEST(FormatOrError, ABrokenPatternShowsThePattern) {
  // The pattern wants two values and gets one. The caller receives a readable text instead of an
  // exception.
  EXPECT_EQ(FormatOrError("At %0:s every %1:u days", {"06:30"}),
            "Format error: At %0:s every %1:u days");
  EXPECT_EQ(FormatCount("every hour", "every %u hours", 3), "every 3 hours");
}

TEST(IsoTimes, TheOffsetAfterTheSeconds) {
  struct Case {
    const char* text;
    bool zoned;
    int seconds;
  } cases[] = {
      {"2024-01-15T06:30:00", false, 0},
      {"", false, 0},
      {"2024-01-15T06:30:00Z", true, 0},
      {"2024-01-15T06:30:00+02:00", true, 7200},
      {"2024-01-15T06:30:00-05:30", true, -19800},
      {"2024-01-15T06:30:00+0530", true, 19800},
      {"2024-01-15T06:30:00.250+01:00", true, 3600},
      {"2024-01-15T06:30:00+2", false, 0},
      {"2024-01-15T06:30:00+02:0", false, 0},
      {"2024-01-15T06:30:00+15:00", false, 0},
      {"2024-01-15T06:30:00Zulu", false, 0},
  };
  for (const Case& c : cases) {
    // The offset is compared just for rows with a zone. For -05:30 the sign covers the minutes
    // too: -(5 * 3600 + 30 * 60) = -19800. Incomplete minutes, 15 hours or letters after the Z
    // count as no zone at all.
    int seconds = -1;
    EXPECT_EQ(IsoZoneOffset(c.text, seconds), c.zoned) << c.text;
    if (c.zoned) {
      EXPECT_EQ(seconds, c.seconds) << c.text;
    }
  }
}

}  // namespace
