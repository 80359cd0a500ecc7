#include "core/FileTimes.h"

#include <gtest/gtest.h>

#include "support/TestSupport.h"

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

namespace {


constexpr double kHour = 1.0 / 24;
constexpr double kMs = 1.0 / 86400000;
constexpr FILETIME kSecond = kFileTimeTicksPerSecond;
constexpr FILETIME kDay = 86400 * kSecond;

FILETIME UtcSeconds(int64_t unix) { return UnixToFileTime(static_cast<uint32_t>(unix)); }

TEST(FileTimes, CalendarConversionsWithoutTimeZone) {
  zvtest::ScopedTimeZone tz("Europe/Berlin");  // must not matter here
  struct Case {
    const char* what;
    FILETIME fileTime;
    double dateTime;
  } cases[] = {
      {"first file time", 0, -109205.0},
      {"Unix epoch", kUnixEpochAsFileTime, kUnixEpochDateTime},
      {"before day 0 the time still counts forward",
       (109204ULL * 86400 + 6 * 3600) * kFileTimeTicksPerSecond, -1.25},
      {"milliseconds are kept", UtcSeconds(1705320000) + 123 * 10000, 45306.5 + 123 * kMs},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TDateTime dt = 0;
    EXPECT_TRUE(FileTimeToDateTime(c.fileTime, dt));
    EXPECT_NEAR(dt, c.dateTime, 1e-9);
    EXPECT_EQ(DateTimeToFileTime(c.dateTime), c.fileTime);
  }
}

TEST(FileTimes, CivilDaysAndMonthLengths) {
  struct Case {
    int year, month, day;
    int64_t days;  // since 1970-01-01
  } const cases[] = {
      {1970, 1, 1, 0},        {1969, 12, 31, -1},    {2000, 2, 29, 11016},
      {1899, 12, 30, -25569}, {1601, 1, 1, -134774}, {9999, 12, 31, 2932896},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DaysFromCivil(c.year, c.month, c.day), c.days) << c.year << "-" << c.month;
    int year = 0, month = 0, day = 0;
    CivilFromDays(c.days, year, month, day);
    EXPECT_EQ(year * 10000 + month * 100 + day, c.year * 10000 + c.month * 100 + c.day) << c.days;
  }
  struct Month {
    int year, month, length;
  } const months[] = {{1900, 2, 28}, {2000, 2, 29}, {2023, 2, 28},
                      {2024, 2, 29}, {2024, 4, 30}, {2024, 12, 31}};
  for (const Month& m : months) EXPECT_EQ(DaysInMonth(m.year, m.month), m.length) << m.year;
}

TEST(FileTimes, UnixSeconds) {
  EXPECT_DOUBLE_EQ(UnixToDateTime(0), 25569.0);
  EXPECT_EQ(DateTimeToUnix(25569.0), 0);
  EXPECT_EQ(UnixToFileTime(0), kUnixEpochAsFileTime);
  EXPECT_EQ(FileTimeToUnix(UtcSeconds(1705320000)), 1705320000);
  EXPECT_EQ(DateTimeToUnix(UnixToDateTime(4000000000u)), 4000000000);
  // Sub-second parts round to the nearest second.
  EXPECT_EQ(FileTimeToUnix(UtcSeconds(1705320000) + 6 * kSecond / 10), 1705320001);
}

TEST(FileTimes, InvalidValues) {
  const FILETIME tooLate = 0xFFFFFFFFFFFFFFFFULL;
  TDateTime dt = 0;
  EXPECT_FALSE(FileTimeToDateTime(tooLate, dt));
  // Falls back on the current local time.
  EXPECT_NEAR(dt, FileTimeToLocalDateTimeDef(CurrentFileTime()), 1.0 / 1440);
  EXPECT_EQ(FileTimeToStr(tooLate), "???");
  EXPECT_DOUBLE_EQ(FileTimeToLocalDateTimeDef(tooLate), kDosEpochDateTime);
  EXPECT_EQ(LocalDateTimeToFileTime(1e9), 0u);

  EXPECT_DOUBLE_EQ(FileDateToDateTimeSafe(0), kDosEpochDateTime);  // month 0
  EXPECT_EQ(FileTimeToDosTime(kUnixEpochAsFileTime), 0);            // before 1980
  EXPECT_EQ(FileTimeToLocalDosTime(0), -1);
  EXPECT_EQ(DosTimeToUnix(0), 0);
}

TEST(FileTimes, StoredTextHasNoTimeZoneConversion) {
  zvtest::ScopedTimeZone tz("Europe/Berlin");
  EXPECT_EQ(FileTimeToStr(UtcSeconds(1705320000)), "01/15/24 12:00:00");
}

TEST(FileTimes, DosDateTimeFields) {
  // 2024-01-15 12:00:10, stored without conversion.
  const int32_t dos = static_cast<int32_t>((((44u << 9) | (1u << 5) | 15u) << 16) |
                                           ((12u << 11) | (0u << 5) | 5u));
  EXPECT_EQ(FileTimeToDosTime(UtcSeconds(1705320010)), dos);
  EXPECT_NEAR(FileDateToDateTimeSafe(dos), 45306.5 + 10.0 / 86400, 1e-9);
  // Odd seconds fall to the even second below.
  EXPECT_EQ(FileTimeToDosTime(UtcSeconds(1705320011)), dos);
}

// Each local conversion uses the offset in force on the converted date, so
// a winter and a summer date both come back unchanged, whenever they are
// converted.
TEST(FileTimes, LocalTimeRoundTripsAcrossDaylightSaving) {
  zvtest::ScopedTimeZone tz("Europe/Berlin");
  struct Case {
    const char* what;
    int64_t unix;
    double offsetHours;
  } cases[] = {
      {"winter", 1705320000, 1},
      {"summer", 1721044800, 2},
      {"last second before the spring change", 1711846799, 1},
      {"first second after the spring change", 1711846800, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const FILETIME utc = UtcSeconds(c.unix) + 5000000;  // half a second on top
    const double expectedLocal = UnixToDateTime(static_cast<uint32_t>(c.unix)) +
                                 500 * kMs + c.offsetHours * kHour;

    TDateTime local = 0;
    ASSERT_TRUE(FileTimeToLocalDateTime(utc, local));
    EXPECT_NEAR(local, expectedLocal, 1e-9);
    EXPECT_EQ(LocalDateTimeToFileTime(local), utc);

    FILETIME localFt = 0, back = 0;
    ASSERT_TRUE(FileTimeToLocalFileTime(utc, localFt));
    EXPECT_EQ(localFt, utc + static_cast<FILETIME>(c.offsetHours * 3600) * kSecond);
    ASSERT_TRUE(LocalFileTimeToFileTime(localFt, back));
    EXPECT_EQ(back, utc);

    // DOS date-times keep two-second steps in local time.
    const int32_t dos = FileTimeToLocalDosTime(UtcSeconds(c.unix & ~1LL));
    ASSERT_NE(dos, -1);
    EXPECT_EQ(DosTimeToUnix(dos), c.unix & ~1LL);
    FILETIME fromDos = 0;
    ASSERT_TRUE(DosTimeToFileTime(dos, fromDos));
    EXPECT_EQ(fromDos, UtcSeconds(c.unix & ~1LL));
  }
}

// Local times are converted through remembered hours: every answer must be
// the C library's own, in zones with whole-hour, half-hour and odd offsets,
// across their changes, and after the zone itself changed within a second.
TEST(FileTimes, LocalToUtcAgreesWithTheCLibraryAcrossZoneChanges) {
  const char* zones[] = {"Europe/Berlin", "Australia/Lord_Howe", "America/St_Johns",
                         "Asia/Kathmandu", "UTC", "Europe/Berlin"};
  for (const char* zone : zones) {
    SCOPED_TRACE(zone);
    zvtest::ScopedTimeZone tz(zone);
    int mismatches = 0;
    // Wall times of 2024 (and one of 1890, before standard time), as if UTC;
    // an odd step meets every minute of many hours more than once.
    std::vector<int64_t> walls = {-2524521600 + 3600 * 11 + 17};
    // The days the zones change, closely: their hours are the ones not to
    // remember. The first of them comes again last, so the next zone starts
    // with the hours this one left behind.
    const int64_t days[] = {1730592000, 1711843200, 1729987200, 1712448000, 1728172800,
                            1710028800};
    for (const int64_t day : days)
      for (int64_t wall = day; wall < day + 86400; wall += 97) walls.push_back(wall);
    for (int64_t wall = 1704067200; wall < 1735689600; wall += 37 * 60 + 13) walls.push_back(wall);
    for (int64_t wall = days[0]; wall < days[0] + 86400; wall += 97) walls.push_back(wall);
    for (const int64_t wall : walls) {
      struct tm fields {};
      const time_t asUtc = static_cast<time_t>(wall);
      gmtime_r(&asUtc, &fields);
      fields.tm_isdst = -1;
      struct tm copy = fields;
      const time_t expected = mktime(&copy);
      const auto epoch = static_cast<int64_t>(kUnixEpochAsFileTime);
      const auto local = static_cast<FILETIME>(epoch + wall * static_cast<int64_t>(kSecond));
      FILETIME utc = 0;
      ASSERT_TRUE(LocalFileTimeToFileTime(local, utc)) << wall;
      const int64_t got = (static_cast<int64_t>(utc) - epoch) / static_cast<int64_t>(kSecond);
      if (got == expected) continue;
      // A wall time that occurs twice may take either; one that never occurs
      // may be moved either way by the change.
      const auto wallOf = [](int64_t Utc) {
        struct tm back {};
        const auto t = static_cast<time_t>(Utc);
        localtime_r(&t, &back);
        return static_cast<int64_t>(timegm(&back));
      };
      const bool ok = wallOf(expected) == wall ? wallOf(got) == wall
                                               : std::llabs(got - expected) <= 3600;
      if (!ok) ++mismatches;
    }
    EXPECT_EQ(mismatches, 0);
  }
}

// The check compares UTC with UTC: far from Greenwich a local "now" would
// shift the one-day limit by the zone offset.
TEST(FileTimes, CheckTimeLimitIsOneDayAfterUtcNow) {
  struct Case {
    const char* zone;
    FILETIME ahead;
    bool kept;
  } cases[] = {
      {"UTC", 23 * 3600 * kSecond, true},
      {"UTC", 2 * kDay, false},
      {"Pacific/Honolulu", 20 * 3600 * kSecond, true},     // UTC-10
      {"Pacific/Kiritimati", 30 * 3600 * kSecond, false},  // UTC+14
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.zone) + (c.kept ? " kept" : " replaced"));
    zvtest::ScopedTimeZone tz(c.zone);
    const FILETIME before = CurrentFileTime();
    FILETIME t = before + c.ahead;
    CheckTime(t);
    if (c.kept) {
      EXPECT_EQ(t, before + c.ahead);
    } else {
      // Replaced by the current time in UTC, not by the local wall clock.
      EXPECT_GE(t, before);
      EXPECT_LE(t, CurrentFileTime());
    }
  }
  FILETIME invalid = 0xFFFFFFFFFFFFFFFFULL;
  const FILETIME before = CurrentFileTime();
  CheckTime(invalid);
  EXPECT_GE(invalid, before);
  EXPECT_LE(invalid, CurrentFileTime());
}

}  // namespace
