/*
 * Checks which file times a period admits, with rows placed on and just beside each limit. The
 * first test feeds write times straight to TimeInPeriod with a fixed start day and last backup, so
 * no result depends on the clock. The second goes through IsInTimePeriod, which first picks the
 * written time, the created time or both by the period's TmRef. Both build their periods with
 * Period and their dates with At, and loop over a table whose row is named in the failure text.
 */
#include "core/TimePeriod.h"

#include <gtest/gtest.h>

namespace {

// EXPECT_TRUE does not stop the test, so an impossible date is reported here and the caller still
// goes on with whatever Value holds.
TDateTime At(int Y, int M, int D, int H = 0, int N = 0, int S = 0, int Z = 0) {
  TDateTime Value = 0;
  EXPECT_TRUE(EncodeDateTime(Y, M, D, H, N, S, Z, Value));
  return Value;
}

// TmRef is not set here and keeps the type's own default; a test that depends on it must set it
// afterwards.
TTimePeriod Period(TTimeMode Mode, int Days = 0, TDateTime DayTime = 0, TDateTime Dat1 = 0,
                   TDateTime Dat2 = 0) {
  TTimePeriod Result;
  Result.Mode = Mode;
  Result.Days = Days;
  Result.DayTime = DayTime;
  Result.Dat1 = Dat1;
  Result.Dat2 = Dat2;
  return Result;
}

// The run started on 2024-03-10; the task's last backup was 2024-03-09 18:00.
TEST(TimeInPeriod, EachModeAtItsBoundaries) {
  const TDateTime Today = At(2024, 3, 10);
  const TDateTime LastBackup = At(2024, 3, 9, 18);
  const TDateTime March5 = At(2024, 3, 5);
  // TDateTime counts in days, so a time of day is a fraction: 450 minutes of 1440 is 0.3125, or
  // 07:30.
  const TDateTime HalfPastSeven = 450.0 / 1440;
  struct TCase {
    const char* Name;
    TTimePeriod Period;
    TDateTime Time;
    bool Expected;
  };
  // The two "since" modes differ at their limit: tmNewer admits March5 itself, while tmUpdate
  // refuses LastBackup itself and starts just after it. The last three modes admit nothing, not
  // even noon of the current day.
  const TCase Cases[] = {
      {"all, long ago", Period(tmAll), At(1980, 1, 1), true},
      {"since: the moment itself", Period(tmNewer, 0, 0, March5), March5, true},
      {"since: a millisecond before", Period(tmNewer, 0, 0, March5), At(2024, 3, 4, 23, 59, 59, 999), false},
      {"before: the end day is out", Period(tmOlder, 0, 0, 0, March5), March5, false},
      {"before: the evening ahead", Period(tmOlder, 0, 0, 0, March5), At(2024, 3, 4, 23, 59), true},
      // A period of one day admits that whole day.
      {"span: midnight", Period(tmSpan, 0, 0, March5, March5), March5, true},
      {"span: last second", Period(tmSpan, 0, 0, March5, March5), At(2024, 3, 5, 23, 59, 59), true},
      {"span: next midnight", Period(tmSpan, 0, 0, March5, March5), At(2024, 3, 6), false},
      {"span: evening before", Period(tmSpan, 0, 0, March5, March5), At(2024, 3, 4, 23, 59), false},
      {"today from 07:30: on time", Period(tmToday, 0, HalfPastSeven), At(2024, 3, 10, 7, 30), true},
      {"today from 07:30: a minute early", Period(tmToday, 0, HalfPastSeven), At(2024, 3, 10, 7, 29), false},
      {"today from 07:30: yesterday late", Period(tmToday, 0, HalfPastSeven), At(2024, 3, 9, 23), false},
      // Whole days count: three days back from the 10th is the 7th at any hour.
      {"not older than 3: early on the 7th", Period(tmLastDays, 3), At(2024, 3, 7, 0, 0, 1), true},
      {"not older than 3: late on the 6th", Period(tmLastDays, 3), At(2024, 3, 6, 23, 59), false},
      {"older than 3: late on the 6th", Period(tmPrevDays, 3), At(2024, 3, 6, 23, 59), true},
      {"older than 3: early on the 7th", Period(tmPrevDays, 3), At(2024, 3, 7), false},
      {"since last backup: same moment", Period(tmUpdate), LastBackup, false},
      {"since last backup: a second later", Period(tmUpdate), At(2024, 3, 9, 18, 0, 1), true},
      {"off", Period(tmOff), At(2024, 3, 10, 12), false},
      {"invalid", Period(tmError), At(2024, 3, 10, 12), false},
      {"prompt", Period(tmPrompt), At(2024, 3, 10, 12), false},
  };
  for (const TCase& C : Cases) {
    EXPECT_EQ(TimeInPeriod(C.Time, C.Period, Today, LastBackup), C.Expected) << C.Name;
  }
}

TEST(IsInTimePeriod, TestsTheTimesTheReferenceNames) {
  const TDateTime Today = At(2024, 3, 10);
  const TDateTime Old = At(2020, 1, 1);
  const TDateTime New = At(2024, 3, 10, 9);
  struct TCase {
    TTimeRef Ref;
    TDateTime WriteTime, CreationTime;
    bool Expected;
  };
  const TCase Cases[] = {
      {trModify, New, Old, true},  {trModify, Old, New, false},
      {trCreate, New, Old, false}, {trCreate, Old, New, true},
      {trBoth, New, Old, true},    {trBoth, Old, New, true},
      {trBoth, Old, Old, false},
  };
  // One day back from March 10 starts at midnight of March 9, so New is inside and Old is outside.
  // With trBoth one time inside is enough; the row with two old times shows that the mode can
  // still refuse.
  TTimePeriod LastDay = Period(tmLastDays, 1);
  for (const TCase& C : Cases) {
    LastDay.TmRef = C.Ref;
    EXPECT_EQ(IsInTimePeriod(LastDay, C.WriteTime, C.CreationTime, Today, 0), C.Expected)
        << "reference " << int(C.Ref) << ", written " << C.WriteTime << ", created "
        << C.CreationTime;
  }
}

}  // namespace
