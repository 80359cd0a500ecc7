#pragma once
// The time formats the suite meets: file times (100-ns ticks since
// 1601-01-01 UTC), date-times (days since 1899-12-30 with the time as the
// fraction), DOS date-times of zip entries (local time) and Unix seconds of
// gzip and our own headers (UTC).
//
// "Local" conversions use the UTC offset in force on the date being
// converted, so a summer date and a winter date each round-trip exactly.
#include <cstdint>
#include <string>

using FILETIME = uint64_t;  // 100-ns ticks since 1601-01-01 00:00 UTC; 0 = cleared
using TDateTime = double;   // days since 1899-12-30 00:00; fraction = time of day

// Ticks between 1601-01-01 and 1970-01-01.
constexpr uint64_t kUnixEpochAsFileTime = 116444736000000000ULL;
constexpr uint64_t kFileTimeTicksPerSecond = 10000000ULL;
// Day number of 1970-01-01 and of 1980-01-01 as date-times.
constexpr double kUnixEpochDateTime = 25569.0;
constexpr double kDosEpochDateTime = 29221.0;

// The proleptic Gregorian calendar: days since 1970-01-01 of a date and
// back, leap years, and the length of a month (1 to 12).
int64_t DaysFromCivil(int64_t year, int month, int day);
void CivilFromDays(int64_t days, int& year, int& month, int& day);
bool IsLeapYear(int year);
int DaysInMonth(int year, int month);

// Calendar conversions without any time-zone conversion. On failure (not a
// valid calendar time) the date-time is the current local time and the
// result false.
bool FileTimeToDateTime(FILETIME fileTime, TDateTime& dateTime);
TDateTime FileTimeAsDateTime(FILETIME fileTime);
// Milliseconds are kept; a date-time outside the years 1601 to 9999 gives 0.
FILETIME DateTimeToFileTime(TDateTime dateTime);

// UTC file time <-> local date-time.
bool FileTimeToLocalDateTime(FILETIME fileTime, TDateTime& dateTime);
TDateTime FileTimeToLocalDateTimeDef(FILETIME fileTime);  // 1980-01-01 on failure
FILETIME LocalDateTimeToFileTime(TDateTime dateTime);     // 0 on failure

// UTC file time -> local file time (the local wall clock stored as if it
// were UTC) and back; false when the value cannot be converted.
bool FileTimeToLocalFileTime(FILETIME utc, FILETIME& local);
bool LocalFileTimeToFileTime(FILETIME local, FILETIME& utc);

// DOS date-times: date in the high 16 bits, time (2-second steps) in the low.
TDateTime FileDateToDateTimeSafe(int32_t dosDateTime);  // 1980-01-01 when invalid
int32_t FileTimeToLocalDosTime(FILETIME fileTime);      // -1 on failure
int32_t FileTimeToDosTime(FILETIME fileTime);           // no conversion; 0 on failure
// Local DOS date-time -> UTC file time; false when it is no valid DOS value.
bool DosTimeToFileTime(int32_t dosDateTime, FILETIME& utc);
int64_t DosTimeToUnix(int32_t dosDateTime);  // 0 on failure

// Unix seconds (UTC).
int64_t FileTimeToUnix(FILETIME fileTime);
FILETIME UnixToFileTime(uint32_t unixTime);
int64_t DateTimeToUnix(TDateTime dateTime);  // rounded, halves to even
TDateTime UnixToDateTime(uint32_t unixTime);

FILETIME ClearFileTime();
// The locale's date and time text of the stored value; "???" when invalid.
std::string FileTimeToStr(FILETIME fileTime);

// The current time as a UTC file time.
FILETIME CurrentFileTime();

// Plausibility check of a time about to be stored on a file: a value that is
// no valid calendar time or lies more than one day after the current time
// becomes the current time.
void CheckTime(FILETIME& fileTime);
