/*
 * Turns %word% placeholders into text by repeated search-and-replace passes over a copy of the
 * input. The date side first breaks one moment down into calendar facts, then replaces the date
 * table, the cyclic counters and the time words, and last erases what is left of the time table.
 * That order matters, because the erasing pass would also remove words that have no value yet. The
 * folder side works the same way with two tables of its own. Values are functions paired with the
 * header's tables by index, so a table and its list must change together.
 */
#include "core/PlaceHolders.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <functional>
#include <string_view>

#include "core/FileTimes.h"
#include "core/NumberUtils.h"
#include "core/PathUtils.h"
#include "core/ProgramInfo.h"
#include "core/ShellUtils.h"
#include "core/StringUtils.h"
#include "core/WinApiUtils.h"

namespace {

bool ContainsNoCase(std::string_view Text, std::string_view Sub) {
  return FindAsciiNoCase(Text, Sub) != std::string::npos;
}

// Computes a value only when its placeholder occurs: some values ask the
// system (folders, host name).
void ReplaceIfPresent(std::string& Text, std::string_view Placeholder,
                      const std::function<std::string()>& Value) {
  // Value runs once even when the placeholder occurs several times, so every occurrence gets the
  // same text.
  if (ContainsNoCase(Text, Placeholder)) Text = ReplaceAllText(Text, Placeholder, Value(), true);
}

// Strips every trailing "/", not just one as RemovePathDelimiter does, so that "%desktop%/x" gets
// no doubled slash. A lone "/" stays, since an empty text would no longer name the root; an empty
// folder stays empty.
std::string WithoutTrailingDelimiter(std::string Folder) {
  while (Folder.size() > 1 && Folder.back() == '/') Folder.pop_back();
  return Folder;
}

TDateTime CurrentLocalTime() { return FileTimeToLocalDateTimeDef(CurrentFileTime()); }

// The calendar facts of one day that the placeholders show.
struct TCalendarDay {
  int Year = 0, Month = 0, Day = 0;
  int Hour = 0, Minute = 0, Second = 0;
  int DayOfYear = 0;
  int IsoDayOfWeek = 0;  // 1 Monday ... 7 Sunday
  // Can differ from Year in the days around New Year, so IsoWeek must be shown with this year and
  // not with Year.
  int IsoYear = 0;
  int IsoWeek = 0;
  int WeekOfMonth = 0;
};

// The % operator takes the sign of its left operand, so a negative A would give a negative
// remainder. Adding B moves it into 0 to B - 1 for a positive B: -2 and 7 give 5.
int64_t FloorMod(int64_t A, int64_t B) { return ((A % B) + B) % B; }

// Counts from 1 for 1 January. DayStart must be a midnight, so that the difference is whole days;
// the rounding absorbs floating-point residue. A year that EncodeDateTime refuses gives 0.
int DayOfYearOf(TDateTime DayStart, int Year) {
  TDateTime NewYear = 0;
  if (!EncodeDateTime(Year, 1, 1, 0, 0, 0, 0, NewYear)) return 0;
  return static_cast<int>(std::llround(DayStart - NewYear)) + 1;
}

TCalendarDay CalendarDayOf(TDateTime Time) {
  TCalendarDay Result;
  int MSec = 0;
  DecodeDateTime(Time, Result.Year, Result.Month, Result.Day, Result.Hour, Result.Minute,
                 Result.Second, MSec);
  // The whole part of a TDateTime is the day and the fraction is the time, so this drops the time.
  const int64_t DayNumber = static_cast<int64_t>(std::floor(Time));
  // Day 0, 1899-12-30, was a Saturday.
  Result.IsoDayOfWeek = static_cast<int>(FloorMod(DayNumber + 5, 7)) + 1;
  Result.DayOfYear = DayOfYearOf(static_cast<TDateTime>(DayNumber), Result.Year);

  // A week (Monday to Sunday) belongs to the year and the month that hold
  // its Thursday.
  const int64_t Thursday = DayNumber - (Result.IsoDayOfWeek - 1) + 3;
  // Example: 2024-12-30 is day 45656, and (45656 + 5) mod 7 is 0, so it is a Monday. Its Thursday
  // is day 45659, 2025-01-02, which puts the week into 2025 as number (2 - 1) / 7 + 1 = 1.
  int ThYear = 0, ThMonth = 0, ThDay = 0, Unused = 0;
  DecodeDateTime(static_cast<TDateTime>(Thursday), ThYear, ThMonth, ThDay, Unused, Unused,
                 Unused, Unused);
  Result.IsoYear = ThYear;
  // The nth Thursday of a year lies in week n, so dividing by 7 is enough and years of 53 weeks
  // need no special case.
  Result.IsoWeek = (DayOfYearOf(static_cast<TDateTime>(Thursday), ThYear) - 1) / 7 + 1;
  // The same count within the month of the Thursday: 2024-12-30 is in week 1, that of January,
  // although %month% shows 12 for it.
  Result.WeekOfMonth = (ThDay - 1) / 7 + 1;
  return Result;
}

std::string Digits(int Width, int64_t Value) { return IntToZeroPadded(Width, Value); }

// The cycle length between "#" and the closing "%"; false when it is no
// whole number or 0 (a cycle of no steps has no position).
bool ParseCycleLength(std::string_view Text, int& Length) {
  if (Text.empty()) return false;
  const char* First = Text.data();
  const char* Last = Text.data() + Text.size();
  const auto [End, Error] = std::from_chars(First, Last, Length);
  // from_chars stops at the first character that is no digit, so End must have reached Last: "7a"
  // is refused, and so is a number too large for an int.
  return Error == std::errc() && End == Last && Length != 0;
}

// Replaces the first counter beginning with Start ("%d#") wherever its whole
// form occurs. Without a closing "%" the form runs to the end of the text.
void ExpandCounter(std::string& Text, std::string_view Start, int64_t Position) {
  const size_t Pos = FindAsciiNoCase(Text, Start);
  if (Pos == std::string::npos) return;
  const size_t LengthStart = Pos + Start.size();
  // Start brings its own "%", so the search for the closing one begins behind it.
  const size_t Close = Text.find('%', LengthStart);
  const std::string Form =
      Close == std::string::npos ? Text.substr(Pos) : Text.substr(Pos, Close - Pos + 1);

  // Stays empty when the closing "%" or a usable length is lacking, and the replacement at the end
  // then deletes the form.
  std::string Value;
  int Length = 0;
  if (Close != std::string::npos &&
      ParseCycleLength(std::string_view(Text).substr(LengthStart, Close - LengthStart), Length)) {
    // Position counts from 1, so it is shifted to 0 for the remainder and back again: day 200 with
    // "%d#7%" gives 199 % 7 + 1 = 4, and day 7 gives 7 rather than 0.
    const int64_t Step = (Position - 1) % Length + 1;
    // The width follows the cycle length and not the step, so that the numbers of one cycle sort
    // in order as text: day 200 with "%d#14%" gives "04".
    const int Width = Length < 10 ? 1 : Length < 100 ? 2 : 3;
    Value = Digits(Width, Step);
  }
  Text = ReplaceAllText(Text, Form, Value, true);
}

// Both land in paths (logs, destinations), and a host name is whatever the
// network handed out: neither may add or climb a folder.
const std::string& UserName() {
  // Filled on the first call and kept, so the system is asked once per process and the returned
  // reference stays valid.
  static const std::string Name = PathComponentValue(GetCurrentUserName());
  return Name;
}

const std::string& ComputerName() {
  static const std::string Name = PathComponentValue(GetLocalComputerName());
  return Name;
}

std::string SpecialFolder(int Csidl) { return WithoutTrailingDelimiter(GetSpecialFolderPath(Csidl)); }

std::string ProgramFilesFolder(int Kind) {
  return WithoutTrailingDelimiter(GetProgramFilesDir(Kind));
}

}  // namespace

std::string ExpandDateTimePlaceholders(const std::string& Text,
                                       const TFormatSettings& FormatSettings, int Counter) {
  // The clock is read once here, so the date and the time in one text belong to the same moment.
  return ExpandDateTimePlaceholders(Text, FormatSettings, Counter, CurrentLocalTime());
}

std::string ExpandDateTimePlaceholders(const std::string& Text,
                                       const TFormatSettings& FormatSettings, int Counter,
                                       TDateTime Time) {
  if (Text.find('%') == std::string::npos) return Text;
  const TCalendarDay D = CalendarDayOf(Time);
  // Monday to Saturday keep 1 to 6, and Sunday, 7, becomes 0.
  const int WeekdayIndex = D.IsoDayOfWeek % 7;  // the name lists begin with Sunday

  std::string Result = Text;
  // Entry i belongs to DatePlaceholders[i]. A surplus entry does not compile, but a missing one
  // leaves an empty std::function, which throws once its placeholder occurs. The functions hold
  // references to D and FormatSettings, so they must not outlive this call.
  const std::function<std::string()> DateValues[DatePlaceholders.size()] = {
      [&] { return Digits(4, D.Year) + "-" + Digits(2, D.Month) + "-" + Digits(2, D.Day); },
      // The year of the week, not of the day: 2024-12-30 lies in 2025's
      // first week, 2021-01-02 in 2020's last.
      [&] { return Digits(4, D.IsoYear) + "-" + Digits(2, D.IsoWeek); },
      [&] { return RemoveChar(FormatSettings.ShortDayNames[WeekdayIndex], '.'); },
      [&] { return RemoveChar(FormatSettings.LongDayNames[WeekdayIndex], '.'); },
      [&] { return Digits(1, D.IsoDayOfWeek); },
      [&] { return Digits(3, D.DayOfYear); },
      [&] { return Digits(2, D.IsoWeek); },
      [&] { return Digits(2, D.Day); },
      [&] { return Digits(1, D.WeekOfMonth); },
      [&] { return Digits(2, D.Month); },
      [&] { return RemoveChar(FormatSettings.LongMonthNames[D.Month - 1], '.'); },
      [&] { return Digits(4, D.Year); },
      [] { return UserName(); },
      [] { return ComputerName(); },
  };
  for (size_t i = 0; i < DatePlaceholders.size(); ++i) {
    ReplaceIfPresent(Result, DatePlaceholders[i], DateValues[i]);
  }

  // The day, week, month and year counters need a positive Counter too, although only %v# takes
  // its value from it.
  if (Counter > 0) {
    ExpandCounter(Result, "%d#", D.DayOfYear);
    ExpandCounter(Result, "%w#", D.IsoWeek);
    ExpandCounter(Result, "%m#", D.Month);
    ExpandCounter(Result, "%y#", D.Year);
    ExpandCounter(Result, "%v#", Counter);
  }

  ReplaceIfPresent(Result, "%time%", [&] {
    return Digits(2, D.Hour) + Digits(2, D.Minute) + Digits(2, D.Second);
  });
  ReplaceIfPresent(Result, "%hour%", [&] { return Digits(2, D.Hour); });
  ReplaceIfPresent(Result, "%minute%", [&] { return Digits(2, D.Minute); });
  // This and %computername% stand in the time table, not in the date table, so they must get their
  // values before the loop below erases that table's words.
  ReplaceIfPresent(Result, "%username%", [] { return UserName(); });
  ReplaceIfPresent(Result, "%computername%", [] { return ComputerName(); });
  // Whatever of the table is still there has no value here: the bare
  // counter forms, and %volume% and %mode% the callers did not fill in.
  for (const char* Leftover : TimePlaceholders) {
    Result = ReplaceAllText(Result, Leftover, std::string(), true);
  }
  return Result;
}

std::string ExpandDatePlaceholders(const std::string& Text, int Counter) {
  return ExpandDateTimePlaceholders(Text, DefFormatSettings, Counter);
}

std::string ExpandDatePlaceholders(const std::string& Text, int Counter, TDateTime Time) {
  return ExpandDateTimePlaceholders(Text, DefFormatSettings, Counter, Time);
}

std::string ExpandPathPlaceholders(const std::string& Text) {
  if (Text.find('%') == std::string::npos) return Text;
  std::string Result = Text;
  const std::function<std::string()> PathValues[PathPlaceholders.size()] = {
      [] { return SpecialFolder(CSIDL_PERSONAL); },
      [] { return SpecialFolder(CSIDL_APPDATA); },
      [] { return SpecialFolder(CSIDL_PROFILE); },
      [] { return SpecialFolder(CSIDL_DESKTOP); },
      [] { return SpecialFolder(CSIDL_FAVORITES); },
      [] { return ProgramFilesFolder(0); },
      [] { return WithoutTrailingDelimiter(ProgDir); },
      [] { return UserName(); },
      [] { return ComputerName(); },
      [] { return UserName(); },
      [] { return ComputerName(); },
  };
  for (size_t i = 0; i < PathPlaceholders.size(); ++i) {
    ReplaceIfPresent(Result, PathPlaceholders[i], PathValues[i]);
  }

  // This table runs over the result of the first one. Some words share a folder: %appdata% gives
  // the same as %apppath%, and %programdata% the same as %allusersprofile%.
  const std::function<std::string()> SysPathValues[SysPathPlaceholders.size()] = {
      [] { return SpecialFolder(CSIDL_APPDATA); },
      [] { return SpecialFolder(CSIDL_LOCAL_APPDATA); },
      [] { return WithoutTrailingDelimiter(GetAllUsersProfileDir()); },
      [] { return WithoutTrailingDelimiter(GetPublicDir()); },
      [] { return ProgramFilesFolder(4); },
      [] { return ProgramFilesFolder(5); },
      [] { return ProgramFilesFolder(2); },
      [] { return ProgramFilesFolder(3); },
      [] { return WithoutTrailingDelimiter(GetAllUsersProfileDir()); },
      [] { return SpecialFolder(CSIDL_PROFILE); },
  };
  for (size_t i = 0; i < SysPathPlaceholders.size(); ++i) {
    ReplaceIfPresent(Result, SysPathPlaceholders[i], SysPathValues[i]);
  }
  return Result;
}

std::string PathBeforePlaceholder(const std::string& Path) {
  if (Path.find('%') == std::string::npos) return Path;
  std::string Result;
  size_t Start = 0;
  for (;;) {
    const size_t Slash = Path.find('/', Start);
    const std::string_view Component = std::string_view(Path).substr(
        Start, Slash == std::string::npos ? std::string::npos : Slash - Start);
    // For "/backup/%date%/x" the empty part before the first "/" adds "/", the next adds
    // "backup/", and "%date%" ends the loop, which leaves "/backup/". A "%" in the first part
    // gives an empty text.
    if (Component.find('%') != std::string_view::npos || Slash == std::string::npos) break;
    Result.append(Component);
    Result += '/';
    Start = Slash + 1;
  }
  return Result;
}

bool HasTimePlaceholders(const std::string& Text) {
  if (Text.find('%') == std::string::npos) return false;
  for (const char* Placeholder : DatePlaceholders) {
    if (ContainsNoCase(Text, Placeholder)) return true;
  }
  // TimePlaceholders would not do here: its counters hold a literal "?", so they would miss a
  // typed one such as "%d#7%".
  static constexpr const char* kVarying[] = {
      "%time%", "%hour%", "%minute%", "%username%", "%computername%", "%volume%", "%mode%",
      // Counters in any length; %v# counts runs, so its names vary as well.
      "%d#", "%w#", "%m#", "%y#", "%v#"};
  for (const char* Placeholder : kVarying) {
    if (ContainsNoCase(Text, Placeholder)) return true;
  }
  return false;
}
