/*
 * Converts between TDateTime values, ISO 8601 texts and whole seconds, and builds the readable
 * texts for trigger masks and intervals. The parsers share TakeNextNumber, which eats a string
 * from the front, so the order of the calls decides which part is read. The mask texts go through
 * JoinBits and the counted ones through FormatCount. The only state of its own is the offset
 * pinned for tests, which CurrentUtcOffset looks at first.
 */
#include "scheduler/WinTaskTime.h"

#include <climits>
#include <cmath>
#include <ctime>
#include <functional>

#include "core/StringUtils.h"
#include "core/Translate.h"

namespace {

// INT_MIN stands for "not pinned"; 0 cannot, because it is the real offset of UTC.
int gTestOffset = INT_MIN;

std::string TwoDigits(int N) {
  std::string s = std::to_string(N);
  return s.size() < 2 ? "0" + s : s;
}

// Day and month names of the user's locale; English when the locale has none.
std::string DayName(int Index) {
  static const char* const kDays[] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                      "Thursday", "Friday", "Saturday"};
  const std::string& name = DefFormatSettings.LongDayNames[Index];
  return name.empty() ? kDays[Index] : name;
}

std::string MonthName(int Index) {
  static const char* const kMonths[] = {"January", "February", "March",     "April",
                                        "May",     "June",     "July",      "August",
                                        "September", "October", "November", "December"};
  const std::string& name = DefFormatSettings.LongMonthNames[Index];
  return name.empty() ? kMonths[Index] : name;
}

// Looks at the low Count bits and ignores higher ones; Count must not exceed 32, the width of the
// mask. Mask 5 with DayName gives Sunday and Tuesday, and mask 0 an empty text.
std::string JoinBits(uint32_t Mask, int Count, const std::function<std::string(int)>& Name) {
  std::string text;
  for (int i = 0; i < Count; ++i) {
    if ((Mask & (1u << i)) == 0) continue;
    if (!text.empty()) text += ", ";
    text += Name(i);
  }
  return text;
}

}  // namespace

uint16_t TakeNextNumber(std::string& Text) {
  if (Text.empty()) return 0;
  size_t pos = 0;
  while (pos < Text.size() && (Text[pos] < '0' || Text[pos] > '9')) ++pos;
  uint32_t value = 0;
  while (pos < Text.size() && Text[pos] >= '0' && Text[pos] <= '9') {
    // Cutting to 24 bits at each digit keeps a long run from overflowing and leaves the low 16
    // bits exact. 70000 comes back as 4464.
    value = (value * 10 + static_cast<uint32_t>(Text[pos] - '0')) & 0xFFFFFFu;
    ++pos;
  }
  Text.erase(0, pos);
  return static_cast<uint16_t>(value & 0xFFFFu);
}

TDateTime ParseIsoDateTime(const std::string& Text, bool& HasZone) {
  HasZone = false;
  if (Text.empty()) return 0;
  std::string rest = Text;
  int parts[6];
  // Separators are skipped, not checked, and absent parts read as 0, so "2024-03-05" means
  // midnight of that day. EncodeDateTime then rejects impossible values.
  for (int& part : parts) part = TakeNextNumber(rest);
  TDateTime value = 0;
  if (!EncodeDateTime(parts[0], parts[1], parts[2], parts[3], parts[4], parts[5], 0, value)) {
    return 0;
  }
  // Any text left after the sixth number counts; IsoZoneOffset is the one that reads it.
  HasZone = !rest.empty();
  return value;
}

TDateTime IsoToDateTime(const std::string& Text) {
  bool hasZone = false;
  return ParseIsoDateTime(Text, hasZone);
}

bool IsoZoneOffset(const std::string& Text, int& Seconds) {
  Seconds = 0;
  std::string rest = Text;
  // Drops the six date and time numbers so that only what follows the seconds is left.
  for (int i = 0; i < 6; ++i) TakeNextNumber(rest);
  auto digit = [&rest](size_t At) { return At < rest.size() && rest[At] >= '0' && rest[At] <= '9'; };
  size_t pos = 0;
  if (pos < rest.size() && rest[pos] == '.') {  // fractions of a second
    ++pos;
    while (digit(pos)) ++pos;
  }
  if (pos >= rest.size()) return false;
  const char sign = rest[pos++];
  // Nothing may follow the "Z". Seconds is still 0 here, which is its offset.
  if (sign == 'Z' || sign == 'z') return pos == rest.size();
  if (sign != '+' && sign != '-') return false;
  std::string digits;
  for (; pos < rest.size(); ++pos) {
    // Collects the digits and allows a colon only right after the second one: "+02:00", "+0200"
    // and "+02" pass, "+2:00" does not.
    if (digit(pos)) {
      digits += rest[pos];
    } else if (rest[pos] != ':' || digits.size() != 2) {
      return false;
    }
  }
  if (digits.size() != 2 && digits.size() != 4) return false;
  const int hours = std::stoi(digits.substr(0, 2));
  const int minutes = digits.size() == 4 ? std::stoi(digits.substr(2, 2)) : 0;
  if (hours > 14 || minutes > 59) return false;
  // The sign covers hours and minutes alike: "+05:45" gives 18000 + 2700 = 20700.
  Seconds = (hours * 3600 + minutes * 60) * (sign == '-' ? -1 : 1);
  return true;
}

int CurrentUtcOffset() {
  if (gTestOffset != INT_MIN) return gTestOffset;
  const time_t now = time(nullptr);
  struct tm local {};
  localtime_r(&now, &local);
  // tm_gmtoff already includes daylight saving time when it is in force.
  return static_cast<int>(local.tm_gmtoff);
}

void SetUtcOffsetForTest(int Seconds) { gTestOffset = Seconds; }

std::string DateTimeToIso(TDateTime Value, bool WithZone) {
  if (Value < 1.0) return {};
  // In this format "nn" is the minutes, as "mm" is the month; the quoted T is copied as it stands.
  std::string text = FormatDateTime("yyyy-mm-dd\"T\"hh:nn:ss", Value);
  if (!WithZone) return text;
  const int offset = CurrentUtcOffset();
  if (offset == 0) return text + "Z";
  // The sign is taken off before dividing and written separately: -19800 gives 330 minutes and so
  // "-05:30".
  const int minutes = std::abs(offset) / 60;
  return text + (offset < 0 ? "-" : "+") + TwoDigits(minutes / 60) + ":" + TwoDigits(minutes % 60);
}

uint32_t IsoDurationToSeconds(const std::string& Text) {
  if (Text.empty() || (Text[0] != 'P' && Text[0] != 'p')) return 0;
  std::string rest = Text.substr(1);
  auto startsWith = [&rest](char Unit) {
    return !rest.empty() && (rest[0] == Unit || rest[0] == Unit + ('a' - 'A'));
  };
  // Without a "T" right after the "P" only a leading day count is read: "P2D" gives 172800,
  // "P1DT2H" 86400 and "P1Y" 0.
  if (!startsWith('T')) {
    const uint32_t days = TakeNextNumber(rest);
    return startsWith('D') ? days * 86400u : 0;
  }
  uint32_t seconds = 0;
  // Each round takes one number and the unit letter behind it; the first also skips the "T".
  // "PT1H30M" adds 3600 and 1800 to 5400. A number with an unknown unit adds nothing.
  while (!rest.empty()) {
    const uint32_t number = TakeNextNumber(rest);
    if (startsWith('H')) {
      seconds += number * 3600u;
    } else if (startsWith('M')) {
      seconds += number * 60u;
    } else if (startsWith('S')) {
      seconds += number;
    }
    if (!rest.empty()) rest.erase(0, 1);
  }
  return seconds;
}

std::string SecondsToIsoDuration(uint32_t Seconds) {
  if (Seconds == 0) return {};
  // From one day on the rest is dropped, so 90000 gives "P1D". This fits IsoDurationToSeconds,
  // which does not add a time part to days.
  if (Seconds >= 86400) return 'P' + std::to_string(Seconds / 86400) + "D";
  std::string text = "PT";
  if (Seconds / 3600 != 0) text += std::to_string(Seconds / 3600) + "H";
  // Whole minutes less the full hours: 5400 / 60 is 90, and 90 % 60 leaves 30, for "PT1H30M".
  // Parts that are zero are left out.
  if (Seconds / 60 % 60 != 0) text += std::to_string(Seconds / 60 % 60) + "M";
  if (Seconds % 60 != 0) text += std::to_string(Seconds % 60) + "S";
  return text;
}

std::string DateTimeToText(TDateTime Value) {
  // 36526 is 1 January 2000.
  if (Value < 36526.0) return {};
  return FormatDateTime(DefFormatSettings.ShortDateFormat + " hh:nn:ss", Value);
}

std::string TimeOfDayText(TDateTime Value) { return FormatDateTime("hh:nn", Value); }

std::string ShortDateText(TDateTime Value) {
  // The whole part of the value is the day; floor removes the time of day.
  return FormatDateTime(DefFormatSettings.ShortDateFormat, std::floor(Value));
}

TDateTime NowDateTime() {
  const time_t now = time(nullptr);
  struct tm local {};
  localtime_r(&now, &local);
  TDateTime value = 0;
  // struct tm counts years from 1900 and months from 0, hence the two additions.
  EncodeDateTime(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                 local.tm_min, local.tm_sec, 0, value);
  return value;
}

std::string DaysOfWeekText(uint32_t Mask) { return JoinBits(Mask, 7, DayName); }

// Bit 4 is the last week of the month, not a fifth one: mask 17 gives "First, Last".
std::string WeeksOfMonthText(uint32_t Mask) {
  return JoinBits(Mask, 5, [](int I) {
    static const char* const kWeeks[] = {N_("First"), N_("Second"), N_("Third"), N_("Fourth"),
                                         N_("Last")};
    return std::string(_(kWeeks[I]));
  });
}

// Bits 0 to 30 are days 1 to 31 and bit 31 is the last day, whatever its number: 0x80000001 gives
// "1, Last".
std::string DaysOfMonthText(uint32_t Mask) {
  return JoinBits(Mask, 32,
                  [](int I) { return I == 31 ? std::string(_("Last")) : std::to_string(I + 1); });
}

std::string MonthsText(uint32_t Mask) { return JoinBits(Mask, 12, MonthName); }

// Smaller units are dropped, not rounded: 5400 seconds read "every hour" and 90 "every minute". 0
// falls through to the seconds.
std::string RepetitionText(uint32_t Seconds) {
  if (Seconds >= 86400) return FormatCount(_("every day"), _("every %u days"), Seconds / 86400);
  const uint32_t hours = Seconds / 3600;
  const uint32_t minutes = Seconds / 60 % 60;
  if (hours != 0) return FormatCount(_("every hour"), _("every %u hours"), hours);
  if (minutes != 0) return FormatCount(_("every minute"), _("every %u minutes"), minutes);
  return FormatCount(_("every second"), _("every %u seconds"), Seconds % 60);
}

// A pattern that does not fit its arguments, such as a faulty translation, is shown with the error
// text instead of raising.
std::string FormatOrError(const std::string& Pattern, const TFormatArgs& Args) {
  std::string result;
  if (TryFormat(Pattern, Args, result)) return result;
  return std::string(_("Format error: ")) + Pattern;
}

// N is passed for the singular too, although texts like "every hour" have no place for it. 0 takes
// the plural.
std::string FormatCount(const std::string& Singular, const std::string& Plural, uint32_t N) {
  return FormatOrError(N == 1 ? Singular : Plural, {N});
}
