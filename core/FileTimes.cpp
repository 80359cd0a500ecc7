/*
 * Converts between 100-nanosecond file times, floating-point day numbers, packed DOS words and
 * Unix seconds. Conversions that need date fields go through TCalendar, which two day-count
 * functions translate to and from a linear day number. UTC becomes local by adding the offset
 * localtime_r reports; local becomes UTC through mktime, with a per-thread cache of whole hours in
 * front of it. A file time is checked against the end of year 9999 before it is treated as signed,
 * which keeps the arithmetic within 64 bits.
 */
#include "core/FileTimes.h"

#include <array>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <string>

// H. Hinnant's civil-date algorithms.
int64_t DaysFromCivil(int64_t y, int m, int d) {
  // The year is counted from March, so that a leap day falls at its very end. 1970-01-01 thus
  // belongs to year 1969: era 4, year 369 of the era, day 306 of the year, day 135080 of the era,
  // and 4 * 146097 + 135080 - 719468 = 0.
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

void CivilFromDays(int64_t z, int& year, int& month, int& day) {
  z += 719468;
  // Subtracting 146096 first makes the division round down for negative day numbers too, so the
  // day within the 400-year era stays in 0 to 146096.
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  // January and February were counted at the end of the previous March-based year, so they get one
  // year added back.
  year = static_cast<int>(yoe + era * 400 + (month <= 2));
}

bool IsLeapYear(int year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

int DaysInMonth(int year, int month) {
  static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

namespace {

constexpr int64_t kTicksPerMs = 10000;
constexpr int64_t kMsPerDay = 86400000;
constexpr int64_t kTicksPerDay = kTicksPerMs * kMsPerDay;
// Days from 1601-01-01 to 1899-12-30 (day 0 of a date-time).
constexpr int64_t kFileTimeDayOfDateTimeZero = 109205;
constexpr int64_t kUnixEpochSeconds = 11644473600;  // 1601 -> 1970

struct TCalendar {
  int Year = 0, Month = 0, Day = 0, Hour = 0, Min = 0, Sec = 0;
  int64_t SubSecTicks = 0;  // 0 .. 9,999,999
};

// Days from 1601-01-01 to 1970-01-01.
constexpr int64_t kDays1601To1970 = kUnixEpochSeconds / 86400;

// The largest file time a date-time can hold: 9999-12-31 23:59:59.9999999.
FILETIME MaxCalendarFileTime() {
  // One tick before 10000-01-01 00:00.
  int64_t days = DaysFromCivil(10000, 1, 1) + kDays1601To1970;
  return static_cast<FILETIME>(days * kTicksPerDay - 1);
}

// Only an upper bound is needed: the type is unsigned and 0 is 1601-01-01 itself. Values above the
// bound include those that would turn negative when cast to int64_t.
bool IsCalendarFileTime(FILETIME ft) { return ft <= MaxCalendarFileTime(); }

// Expects a value that passed IsCalendarFileTime. The ticks are then not negative, so quotients
// and remainders need no correction.
TCalendar FileTimeToCalendar(FILETIME ft) {
  TCalendar c;
  const int64_t ticks = static_cast<int64_t>(ft);
  const int64_t days = ticks / kTicksPerDay;
  int64_t rest = ticks % kTicksPerDay;
  CivilFromDays(days - kDays1601To1970, c.Year, c.Month, c.Day);
  const int64_t secs = rest / static_cast<int64_t>(kFileTimeTicksPerSecond);
  c.SubSecTicks = rest % static_cast<int64_t>(kFileTimeTicksPerSecond);
  c.Hour = static_cast<int>(secs / 3600);
  c.Min = static_cast<int>(secs / 60 % 60);
  c.Sec = static_cast<int>(secs % 60);
  return c;
}

bool CalendarToFileTime(const TCalendar& c, FILETIME& ft) {
  // The month is tested before DaysInMonth is called because that function uses it as an array
  // index. A rejected calendar leaves ft untouched.
  if (c.Year < 1601 || c.Year > 9999 || c.Month < 1 || c.Month > 12 || c.Day < 1 ||
      c.Day > DaysInMonth(c.Year, c.Month) || c.Hour < 0 || c.Hour > 23 || c.Min < 0 ||
      c.Min > 59 || c.Sec < 0 || c.Sec > 59)
    return false;
  const int64_t days = DaysFromCivil(c.Year, c.Month, c.Day) + kDays1601To1970;
  const int64_t secs = days * 86400 + c.Hour * 3600 + c.Min * 60 + c.Sec;
  ft = static_cast<FILETIME>(secs * static_cast<int64_t>(kFileTimeTicksPerSecond) + c.SubSecTicks);
  return true;
}

// Seconds since 1970 (floored) and the ticks left over.
void SplitUnix(FILETIME ft, int64_t& secs, int64_t& subTicks) {
  const int64_t ticks = static_cast<int64_t>(ft);
  const int64_t tps = static_cast<int64_t>(kFileTimeTicksPerSecond);
  // The division is done before the epoch is subtracted. Times before 1970 therefore get a
  // negative second with a positive tick remainder, as when half a second before the epoch splits
  // into -1 and 5,000,000.
  secs = ticks / tps - kUnixEpochSeconds;
  subTicks = ticks % tps;
}

// The UTC offset in seconds in force at the given UTC second.
bool LocalOffsetAt(int64_t unixSecs, int64_t& offset) {
  time_t t = static_cast<time_t>(unixSecs);
  struct tm tm {};
  if (!localtime_r(&t, &tm)) return false;
  // tm_gmtoff counts seconds east of UTC, daylight saving included, so adding it to UTC gives
  // local time.
  offset = tm.tm_gmtoff;
  return true;
}

// The date and time fields of c for the C library; the other fields are 0.
struct tm CalendarToTm(const TCalendar& c) {
  struct tm tm {};
  tm.tm_year = c.Year - 1900;
  tm.tm_mon = c.Month - 1;
  tm.tm_mday = c.Day;
  tm.tm_hour = c.Hour;
  tm.tm_min = c.Min;
  tm.tm_sec = c.Sec;
  return tm;
}

// FileTimeToDateTime falls back to this function, yet the two cannot call each other endlessly:
// the local conversion passes on only values that have already met the calendar check. If it
// fails, the result is 0.
TDateTime CurrentLocalDateTime() {
  TDateTime dt = 0;
  FileTimeToLocalDateTime(CurrentFileTime(), dt);
  return dt;
}

}  // namespace

bool FileTimeToDateTime(FILETIME fileTime, TDateTime& dateTime) {
  if (!IsCalendarFileTime(fileTime)) {
    dateTime = CurrentLocalDateTime();
    return false;
  }
  // Ticks below a millisecond are cut off, not rounded.
  const int64_t totalMs = static_cast<int64_t>(fileTime) / kTicksPerMs;
  const int64_t day = totalMs / kMsPerDay - kFileTimeDayOfDateTimeZero;
  const double time = static_cast<double>(totalMs % kMsPerDay) / kMsPerDay;
  // Before day 0 the fraction still counts forward from midnight, so it is
  // subtracted from the negative day number.
  dateTime = day >= 0 ? static_cast<double>(day) + time : static_cast<double>(day) - time;
  return true;
}

TDateTime FileTimeAsDateTime(FILETIME fileTime) {
  TDateTime dt = 0;
  FileTimeToDateTime(fileTime, dt);
  return dt;
}

FILETIME DateTimeToFileTime(TDateTime dateTime) {
  if (!std::isfinite(dateTime)) return 0;
  // Undoes the mirrored fraction of negative date-times: -1.25 splits into day -1 and 0.25 of a
  // day, or 21,600,000 ms, which is 1899-12-29 06:00.
  double dayPart = std::trunc(dateTime);
  int64_t ms = std::llround(std::fabs(dateTime - dayPart) * kMsPerDay);
  int64_t day = static_cast<int64_t>(dayPart);
  if (ms >= kMsPerDay) {  // rounding reached the next midnight
    ms -= kMsPerDay;
    day += dateTime >= 0 ? 1 : -1;
  }
  const int64_t fileDay = day + kFileTimeDayOfDateTimeZero;
  // Days before 1601 have no file time. Since 0 also marks failure, 1601-01-01 00:00 cannot be
  // told apart from it.
  if (fileDay < 0) return 0;
  FILETIME ft = static_cast<FILETIME>(fileDay * kTicksPerDay + ms * kTicksPerMs);
  return IsCalendarFileTime(ft) ? ft : 0;
}

bool FileTimeToLocalFileTime(FILETIME utc, FILETIME& local) {
  if (!IsCalendarFileTime(utc)) return false;
  int64_t secs = 0, sub = 0, offset = 0;
  SplitUnix(utc, secs, sub);
  if (!LocalOffsetAt(secs, offset)) return false;
  const int64_t ticks = static_cast<int64_t>(utc) + offset * static_cast<int64_t>(kFileTimeTicksPerSecond);
  // West of UTC, the first hours of 1601 would fall before tick 0 and wrap to a huge unsigned
  // value.
  if (ticks < 0) return false;
  local = static_cast<FILETIME>(ticks);
  return IsCalendarFileTime(local);
}

namespace {

// The UTC second of a local calendar time, the zone rules of that date
// deciding; false when the C library cannot place it.
bool MakeUtc(const TCalendar& c, time_t& t) {
  struct tm tm = CalendarToTm(c);
  // A negative tm_isdst makes mktime work out for itself whether daylight saving applies on that
  // date.
  tm.tm_isdst = -1;
  // mktime returns -1 both on error and for the valid second 1969-12-31 23:59:59 UTC. Clearing
  // errno beforehand is what lets the last line tell the two apart.
  errno = 0;
  t = mktime(&tm);
  return !(t == static_cast<time_t>(-1) && errno != 0);
}

// mktime reads the zone file's state anew on every call (a stat of
// /etc/localtime each time), and a scan of a large archive converts the
// times of thousands of files stamped within the same few hours. Hours whose
// offset does not change inside them are remembered per thread; the whole
// table is dropped every second and whenever TZ changes, so a change of the
// zone is still seen.
class TLocalHourCache {
public:
  // An hour's slot holds the UTC second of its first minute, so 14:05:07 is answered as the base
  // plus 307.
  bool Find(const TCalendar& c, time_t& t) {
    Expire();
    const TSlot& slot = FSlots[SlotOf(KeyOf(c))];
    if (slot.Generation != FGeneration || slot.Key != KeyOf(c)) return false;
    t = slot.Base + c.Min * 60 + c.Sec;
    return true;
  }
  // Relies on Find having run just before, since the slot is stamped with the current generation
  // and only Find renews it.
  void Learn(const TCalendar& c) {
    TCalendar first = c, last = c;
    first.Min = first.Sec = 0;
    last.Min = last.Sec = 59;
    time_t base = 0, end = 0;
    // An hour holding a change of offset (or a leap second) stays with mktime.
    if (!MakeUtc(first, base) || !MakeUtc(last, end) || end - base != 3599) return;
    TSlot& slot = FSlots[SlotOf(KeyOf(c))];
    slot = {KeyOf(c), base, FGeneration};
  }

private:
  struct TSlot {
    int64_t Key = -1;
    time_t Base = 0;
    uint64_t Generation = 0;
  };
  // Each factor exceeds the largest value of the field added after it, so two different hours
  // never share a key. Keys of valid dates are positive and cannot match the initial -1.
  static int64_t KeyOf(const TCalendar& c) {
    return ((static_cast<int64_t>(c.Year) * 13 + c.Month) * 32 + c.Day) * 24 + c.Hour;
  }
  // Consecutive hours of a month land in consecutive slots. Hours with the same remainder
  // overwrite each other, which costs only another mktime lookup.
  static size_t SlotOf(int64_t Key) { return static_cast<size_t>(Key) % kSlots; }
  void Expire() {
    const auto now = std::chrono::steady_clock::now();
    const char* zone = std::getenv("TZ");
    // An unset TZ and an empty one are kept apart, because the C library treats them differently.
    const bool sameZone = zone ? FZoneSet && FZone == zone : !FZoneSet;
    if (now < FUntil && sameZone) return;
    // Raising the generation invalidates all slots at once without writing to them. The first call
    // always gets here, as FUntil starts at the clock's epoch, so generation 0 of untouched slots
    // is never current.
    ++FGeneration;
    FUntil = now + std::chrono::seconds(1);
    FZoneSet = zone != nullptr;
    FZone = zone ? zone : "";
  }

  static constexpr size_t kSlots = 256;
  std::array<TSlot, kSlots> FSlots{};
  uint64_t FGeneration = 0;  // slots of older generations are empty
  std::chrono::steady_clock::time_point FUntil{};
  bool FZoneSet = false;
  std::string FZone;
};

bool LocalCalendarToUtc(const TCalendar& c, time_t& t) {
  // One table per thread, so lookups need no lock.
  thread_local TLocalHourCache cache;
  if (c.Sec >= 0 && c.Sec <= 59 && cache.Find(c, t)) return true;
  if (!MakeUtc(c, t)) return false;
  if (c.Sec >= 0 && c.Sec <= 59) cache.Learn(c);
  return true;
}

}  // namespace

bool LocalFileTimeToFileTime(FILETIME local, FILETIME& utc) {
  if (!IsCalendarFileTime(local)) return false;
  const TCalendar c = FileTimeToCalendar(local);
  time_t t = 0;
  if (!LocalCalendarToUtc(c, t)) return false;
  // mktime works in whole seconds; the fraction bypasses it and is added back unchanged.
  const int64_t ticks = (static_cast<int64_t>(t) + kUnixEpochSeconds) *
                            static_cast<int64_t>(kFileTimeTicksPerSecond) +
                        c.SubSecTicks;
  if (ticks < 0) return false;
  utc = static_cast<FILETIME>(ticks);
  return IsCalendarFileTime(utc);
}

bool FileTimeToLocalDateTime(FILETIME fileTime, TDateTime& dateTime) {
  FILETIME local = 0;
  // Failure gives 0 here, not the current time that FileTimeToDateTime falls back to.
  if (!FileTimeToLocalFileTime(fileTime, local)) {
    dateTime = 0;
    return false;
  }
  return FileTimeToDateTime(local, dateTime);
}

TDateTime FileTimeToLocalDateTimeDef(FILETIME fileTime) {
  TDateTime dt = 0;
  return FileTimeToLocalDateTime(fileTime, dt) ? dt : kDosEpochDateTime;
}

FILETIME LocalDateTimeToFileTime(TDateTime dateTime) {
  const FILETIME local = DateTimeToFileTime(dateTime);
  FILETIME utc = 0;
  if (local == 0 || !LocalFileTimeToFileTime(local, utc)) return 0;
  return utc;
}

namespace {

bool DosToCalendar(int32_t dosDateTime, TCalendar& c) {
  // Years from 2044 on set the top bit. Shifting the signed value would then smear the sign into
  // the year.
  const uint32_t v = static_cast<uint32_t>(dosDateTime);
  const uint32_t date = v >> 16, time = v & 0xFFFF;
  // For example, 0x58E673CA has date word 0x58E6 and time word 0x73CA: year 44, month 7, day 6,
  // hour 14, minute 30, two-second count 10, so 2024-07-06 14:30:20.
  c.Year = 1980 + static_cast<int>(date >> 9);
  c.Month = static_cast<int>((date >> 5) & 0x0F);
  c.Day = static_cast<int>(date & 0x1F);
  c.Hour = static_cast<int>(time >> 11);
  c.Min = static_cast<int>((time >> 5) & 0x3F);
  c.Sec = static_cast<int>((time & 0x1F) * 2);
  c.SubSecTicks = 0;
  FILETIME unused = 0;
  // Run only for its range check: the bit fields can also hold month 0 or 15, day 0, or second 60
  // and 62.
  return CalendarToFileTime(c, unused);
}

// The year must lie in 1980 to 2107 to fit its seven bits, which FileTimeToDos checks first. Odd
// seconds are rounded down, 21 becoming 20.
int32_t CalendarToDos(const TCalendar& c) {
  const uint32_t date = (static_cast<uint32_t>(c.Year - 1980) << 9) |
                        (static_cast<uint32_t>(c.Month) << 5) | static_cast<uint32_t>(c.Day);
  const uint32_t time = (static_cast<uint32_t>(c.Hour) << 11) |
                        (static_cast<uint32_t>(c.Min) << 5) | static_cast<uint32_t>(c.Sec / 2);
  return static_cast<int32_t>((date << 16) | time);
}

bool FileTimeToDos(FILETIME ft, int32_t& dos) {
  if (!IsCalendarFileTime(ft)) return false;
  const TCalendar c = FileTimeToCalendar(ft);
  if (c.Year < 1980 || c.Year > 2107) return false;
  dos = CalendarToDos(c);
  return true;
}

}  // namespace

TDateTime FileDateToDateTimeSafe(int32_t dosDateTime) {
  TCalendar c;
  FILETIME ft = 0;
  if (!DosToCalendar(dosDateTime, c) || !CalendarToFileTime(c, ft)) return kDosEpochDateTime;
  return FileTimeAsDateTime(ft);
}

int32_t FileTimeToLocalDosTime(FILETIME fileTime) {
  FILETIME local = 0;
  int32_t dos = 0;
  if (!FileTimeToLocalFileTime(fileTime, local) || !FileTimeToDos(local, dos)) return -1;
  return dos;
}

// Neither failure value can be a real result: 0 would mean month 0, and the -1 of
// FileTimeToLocalDosTime month 15.
int32_t FileTimeToDosTime(FILETIME fileTime) {
  int32_t dos = 0;
  return FileTimeToDos(fileTime, dos) ? dos : 0;
}

bool DosTimeToFileTime(int32_t dosDateTime, FILETIME& utc) {
  TCalendar c;
  FILETIME local = 0;
  if (!DosToCalendar(dosDateTime, c) || !CalendarToFileTime(c, local)) return false;
  return LocalFileTimeToFileTime(local, utc);
}

int64_t DosTimeToUnix(int32_t dosDateTime) {
  FILETIME utc = 0;
  if (!DosTimeToFileTime(dosDateTime, utc)) return 0;
  return FileTimeToUnix(utc);
}

int64_t FileTimeToUnix(FILETIME fileTime) { return DateTimeToUnix(FileTimeAsDateTime(fileTime)); }

FILETIME UnixToFileTime(uint32_t unixTime) {
  // Widened before multiplying, as the product exceeds 32 bits after 429 seconds.
  return kUnixEpochAsFileTime + static_cast<FILETIME>(unixTime) * kFileTimeTicksPerSecond;
}

// Most seconds have no exact binary fraction of a day, so the product is rounded rather than cut
// off, which could lose a second.
int64_t DateTimeToUnix(TDateTime dateTime) {
  // nearbyint follows the default rounding mode: halves go to the even second.
  return static_cast<int64_t>(std::nearbyint((dateTime - kUnixEpochDateTime) * 86400.0));
}

TDateTime UnixToDateTime(uint32_t unixTime) {
  return static_cast<double>(unixTime) / 86400.0 + kUnixEpochDateTime;
}

FILETIME ClearFileTime() { return 0; }

std::string FileTimeToStr(FILETIME fileTime) {
  if (!IsCalendarFileTime(fileTime)) return "???";
  const TCalendar c = FileTimeToCalendar(fileTime);
  struct tm tm = CalendarToTm(c);
  // Day 0 was a Thursday, weekday 4, and 11 % 7 is 4. Using 11 instead of 4 keeps the sum positive
  // for dates before 1970, where the remainder can be as low as -6.
  tm.tm_wday = static_cast<int>(((DaysFromCivil(c.Year, c.Month, c.Day) % 7) + 11) % 7);
  char buf[128];
  size_t n = strftime(buf, sizeof buf, "%x %X", &tm);
  // strftime returns 0 when the text does not fit, leaving the buffer contents unspecified.
  return n ? std::string(buf, n) : "???";
}

FILETIME CurrentFileTime() {
  timespec ts {};
  clock_gettime(CLOCK_REALTIME, &ts);
  return kUnixEpochAsFileTime + static_cast<FILETIME>(ts.tv_sec) * kFileTimeTicksPerSecond +
         static_cast<FILETIME>(ts.tv_nsec / 100);
}

void CheckTime(FILETIME& fileTime) {
  // Compared in UTC on both sides: a local "now" would let times up to a
  // day plus the zone offset through, or reject valid ones east of UTC.
  const FILETIME now = CurrentFileTime();
  // A time exactly one day ahead is kept, and so is 0, which counts as a valid calendar time.
  if (!IsCalendarFileTime(fileTime) || fileTime > now + static_cast<FILETIME>(kTicksPerDay))
    fileTime = now;
}
