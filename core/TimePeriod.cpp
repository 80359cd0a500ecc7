/*
 * Decides whether a file's times fall in a selection window. IsInTimePeriod picks the time or
 * times to test and TimeInPeriod compares each with the window; both work on their arguments
 * alone, with day numbers whose fraction is the time of day.
 */
#include "core/TimePeriod.h"

#include <cmath>

namespace {

// Date-times before day 0 count their fraction forward from midnight of a
// negative day, so cutting towards zero gives the date there as well.
TDateTime DateOf(TDateTime Value) { return std::trunc(Value); }

}  // namespace

bool TimeInPeriod(TDateTime Time, const TTimePeriod& Period, TDateTime Today,
                  TDateTime LastBackupTime) {
  switch (Period.Mode) {
    case tmAll:
      return true;
    case tmNewer:
      return Time >= Period.Dat1;
    case tmOlder:
      return Time < Period.Dat2;
    case tmSpan:
      // Dat2 is a midnight, so one day is added: with Dat2 45000, 45000.9 still passes and 45001
      // does not.
      return Period.Dat1 <= Time && Time < Period.Dat2 + 1;
    case tmToday:
      return Time >= Today + Period.DayTime;
    case tmLastDays:
      // Whole days count: with Today 45000 and Days 2, everything from 44998.0 on passes.
      return DateOf(Time) >= Today - Period.Days;
    case tmPrevDays:
      return DateOf(Time) < Today - Period.Days;
    case tmUpdate:
      return Time > LastBackupTime;
    default:
      return false;
  }
}

bool IsInTimePeriod(const TTimePeriod& Period, TDateTime WriteTime, TDateTime CreationTime,
                    TDateTime Today, TDateTime LastBackupTime) {
  switch (Period.TmRef) {
    case trCreate:
      return TimeInPeriod(CreationTime, Period, Today, LastBackupTime);
    case trBoth:
      return TimeInPeriod(WriteTime, Period, Today, LastBackupTime) ||
             TimeInPeriod(CreationTime, Period, Today, LastBackupTime);
    default:
      return TimeInPeriod(WriteTime, Period, Today, LastBackupTime);
  }
}
