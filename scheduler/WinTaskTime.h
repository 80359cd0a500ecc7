#pragma once
// The scheduler's small helpers: the ISO 8601 date-time and duration texts in
// which task definitions keep every time, whole seconds on our side, and the
// texts built from the masks and intervals of triggers.
#include <cstdint>
#include <string>

#include "core/ErrorTexts.h"
#include "core/ZvSettings.h"

// The run of digits after any non-digits at the front of Text, as its low 16
// bits (0 when there is none); Text loses everything up to the run's end.
uint16_t TakeNextNumber(std::string& Text);

// "2024-03-05T08:07:06" with or without a zone part ("Z", "+02:00"); the zone
// is reported in HasZone but not applied. 0 for an empty or impossible text.
TDateTime ParseIsoDateTime(const std::string& Text, bool& HasZone);
TDateTime IsoToDateTime(const std::string& Text);
// The UTC offset a date-time text names after its seconds, in seconds east
// of UTC ("Z" 0, "+02:00" 7200, "-05:30" -19800); false when it names none.
bool IsoZoneOffset(const std::string& Text, int& Seconds);
// Empty below 1.0. WithZone appends the local UTC offset of now ("Z",
// "+01:00", "-05:00").
std::string DateTimeToIso(TDateTime Value, bool WithZone);
// The local UTC offset in seconds east of UTC at the moment of the call.
int CurrentUtcOffset();
// Set by tests to pin the offset; INT32_MIN returns to the real one.
void SetUtcOffsetForTest(int Seconds);

// "P2D", "PT1H30M" to seconds. Days and a time part are not summed: a text
// with days yields the days alone; years, months and weeks give 0.
uint32_t IsoDurationToSeconds(const std::string& Text);
// Empty for 0; "PT..." below one day; whole days ("P1D") from one day on.
std::string SecondsToIsoDuration(uint32_t Seconds);

// The user's date and time text; empty before 1 January 2000.
std::string DateTimeToText(TDateTime Value);
// "hh:nn", 24 hours.
std::string TimeOfDayText(TDateTime Value);
// The short date of the user's format.
std::string ShortDateText(TDateTime Value);
// The local time now.
TDateTime NowDateTime();

// Comma lists of the masks as triggers keep them (bit 0 Sunday / day 1 /
// January / first week).
std::string DaysOfWeekText(uint32_t Mask);
std::string WeeksOfMonthText(uint32_t Mask);
std::string DaysOfMonthText(uint32_t Mask);
std::string MonthsText(uint32_t Mask);
// "every 2 hours": only the largest unit that is not zero.
std::string RepetitionText(uint32_t Seconds);

// The formatted text, or "Format error: " and Pattern.
std::string FormatOrError(const std::string& Pattern, const TFormatArgs& Args);
std::string FormatCount(const std::string& Singular, const std::string& Plural, uint32_t N);
