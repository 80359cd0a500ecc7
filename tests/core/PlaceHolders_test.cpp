/*
 * Checks how %name% placeholders turn into text: dates, times, names and cyclic counters in one
 * expander, folders in another, plus the helpers that cut a path before a placeholder or tell
 * whether a text varies. Expected values come from tables worked out by hand and from commands
 * such as date, id and hostname, so the tests need those tools and a date that understands -d.
 * Apart from the one clock test, the date tests pass a fixed moment, so their results don't depend
 * on the day of the run.
 */
#include "core/PlaceHolders.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "core/DateTestUtil.h"
#include "core/ProgramInfo.h"
#include "support/TestSupport.h"

namespace {

using zvtest::EnglishNames;
using zvtest::MakeDateTime;

// Returns the output without its line end, so that it compares equal to an expanded text. A failed
// command is reported but doesn't end the test: the fatal ASSERT macros work only in functions
// that return void.
std::string CommandOutput(const std::string& CommandLine) {
  const zvtest::CommandResult Result = zvtest::Run(CommandLine);
  EXPECT_EQ(Result.exitCode, 0) << CommandLine << ": " << Result.out;
  std::string Out = Result.out;
  while (!Out.empty() && (Out.back() == '\n' || Out.back() == '\r')) Out.pop_back();
  return Out;
}


// Every date and time placeholder at once against what `date` prints for the
// same moment: ISO weeks at the turn of the year, a leap day, a Sunday.
TEST(ExpandDateTimePlaceholders, MatchesDateForFixedMoments) {
  struct TCase {
    int Y, M, D, H, N, S;
  };
  const TCase Cases[] = {
      {2024, 12, 30, 13, 7, 9},  // Monday of ISO week 2025-01
      {2019, 12, 30, 0, 0, 0},   // Monday of ISO week 2020-01
      {2021, 1, 2, 23, 59, 59},  // Saturday of ISO week 2020-53
      {2023, 1, 1, 8, 30, 0},    // Sunday of ISO week 2022-52
      {2024, 2, 29, 6, 5, 4},    // leap day
      {2024, 12, 31, 12, 0, 0},  // day 366
      {2026, 7, 15, 17, 45, 30},
  };
  const std::string Text =
      "%date%|%yaw%|%dow%|%ldow%|%dnw%|%day%|%week%|%dom%|%month%|%lmonth%|%year%|"
      "%time%|%hour%|%minute%";
  // The fields stand in the same order as in Text, so a shifted entry in either string breaks the
  // comparison. %yaw% pairs with the ISO year and week (%G-%V), not the calendar year: 2024-12-30
  // gives 2025-01. %dnw% runs from Monday as 1 to Sunday as 7 (%u), and %day% is the three-digit
  // day of the year (%j).
  const std::string Format = "+%Y-%m-%d|%G-%V|%a|%A|%u|%j|%V|%d|%m|%B|%Y|%H%M%S|%H|%M";
  for (const TCase& C : Cases) {
    char Moment[32];
    snprintf(Moment, sizeof Moment, "%04d-%02d-%02d %02d:%02d:%02d", C.Y, C.M, C.D, C.H, C.N, C.S);
    // LC_ALL=C makes date print English day and month names; under the user's own locale %a, %A
    // and %B could differ from EnglishNames().
    const std::string Expected = CommandOutput("LC_ALL=C date -d " +
                                               zvtest::ShellQuote(Moment) + " " +
                                               zvtest::ShellQuote(Format));
    const TDateTime Time = MakeDateTime(C.Y, C.M, C.D, C.H, C.N, C.S);
    EXPECT_EQ(ExpandDateTimePlaceholders(Text, EnglishNames(), 0, Time), Expected) << Moment;
  }
}

// A week belongs to the month its Thursday falls in, and its number is (Thursday's day - 1) / 7 +
// 1 in whole numbers. 2026-05-31 is a Sunday whose Thursday is the 28th: 27 / 7 + 1 = 4, although
// the 31st itself would give 5.
TEST(ExpandDateTimePlaceholders, WeekOfMonthFollowsTheThursday) {
  struct TCase {
    int Y, M, D;
    const char* Expected;
  };
  const TCase Cases[] = {
      {2024, 12, 30, "1"},  // its Thursday is 2025-01-02
      {2021, 1, 2, "5"},    // its Thursday is 2020-12-31
      {2024, 2, 29, "5"},
      {2024, 3, 1, "5"},    // still February's week
      {2024, 3, 4, "1"},
      {2024, 3, 14, "2"},
      {2026, 5, 31, "4"},
  };
  for (const TCase& C : Cases) {
    EXPECT_EQ(ExpandDateTimePlaceholders("%wom%", EnglishNames(), 0, MakeDateTime(C.Y, C.M, C.D)),
              C.Expected)
        << C.Y << "-" << C.M << "-" << C.D;
  }
}

TEST(ExpandDateTimePlaceholders, CyclicCounters) {
  // 2024-02-14: day 45, ISO week 7, month 2, year 2024.
  const TDateTime Day45 = MakeDateTime(2024, 2, 14, 10, 0, 0);
  struct TCase {
    const char* Text;
    int Counter;
    const char* Expected;
  };
  // A counter runs from 1 up to its length and doesn't show 0: the value is (n - 1) mod length +
  // 1, padded with zeros to the width of the length. Day 45 with length 7 gives 44 mod 7 + 1 = 3;
  // with length 12 it gives 44 mod 12 + 1 = 9, written 09. %v# counts the Counter argument
  // instead, and a Counter of 0 leaves counters with a number in place.
  const TCase Cases[] = {
      {"%d#7%", 1, "3"},
      {"%d#12%", 1, "09"},
      {"%d#100%", 1, "045"},
      {"%D#7%", 1, "3"},
      {"%w#4%", 1, "3"},
      {"%m#2%", 1, "2"},
      {"%y#4%", 1, "4"},
      {"Bak%v#3%", 5, "Bak2"},
      {"Bak%v#3%", 3, "Bak3"},
      {"Bak%v#3%", 0, "Bak%v#3%"},
      {"%v#20%", 25, "05"},
      {"%d#7%-%d#7%", 1, "3-3"},
      // A cycle length that is no number, or none at all, gives nothing.
      {"a%d#x%b", 1, "ab"},
      {"a%d#%b", 1, "ab"},
      {"a%d#0%b", 1, "ab"},
      {"a%v#0%b", 9, "ab"},
      {"a%d#7", 1, "a"},
      // The forms the dialog inserts go whether or not counters are asked for.
      {"a%d#?%b", 1, "ab"},
      {"a%d#?%%v#?%b", 0, "ab"},
      {"a%d#7%b", 0, "a%d#7%b"},
  };
  for (const TCase& C : Cases) {
    EXPECT_EQ(ExpandDateTimePlaceholders(C.Text, EnglishNames(), C.Counter, Day45), C.Expected)
        << C.Text << " with counter " << C.Counter;
  }
}

TEST(ExpandDateTimePlaceholders, NamesCaseAndLeftovers) {
  const TDateTime Time = MakeDateTime(2024, 5, 8, 9, 4, 3);  // a Wednesday
  TFormatSettings Dotted = EnglishNames();
  // The name arrays count from 0 with Sunday and January first, so 3 is Wednesday and 4 is May.
  // Dots are taken out of a name wherever they stand, at its end or inside.
  Dotted.ShortDayNames[3] = "Mi.";
  Dotted.LongDayNames[3] = "Mitt.woch";
  Dotted.LongMonthNames[4] = "Mai.";
  EXPECT_EQ(ExpandDateTimePlaceholders("%dow% %ldow% %lmonth%", Dotted, 0, Time), "Mi Mittwoch Mai");

  EXPECT_EQ(ExpandDateTimePlaceholders("%DATE%_%Date%", EnglishNames(), 0, Time),
            "2024-05-08_2024-05-08");
  EXPECT_EQ(ExpandDateTimePlaceholders("x%volume%y%MODE%z", EnglishNames(), 0, Time), "xyz");
  // Unlike %volume% and %mode%, which vanish, %taskname% is left in the text, and so is a lone
  // percent sign.
  EXPECT_EQ(ExpandDateTimePlaceholders("Sicherung ä %taskname% 100%", EnglishNames(), 0, Time),
            "Sicherung ä %taskname% 100%");

  const std::string User = CommandOutput("id -un");
  const std::string Host = CommandOutput("hostname");
  EXPECT_EQ(ExpandDateTimePlaceholders("%user%@%computer%", EnglishNames(), 0, Time),
            User + "@" + Host);
  EXPECT_EQ(ExpandDateTimePlaceholders("%USERNAME%@%computername%", EnglishNames(), 0, Time),
            User + "@" + Host);
}

TEST(ExpandDateTimePlaceholders, WithoutTimeUsesTheClock) {
  const std::string Before = CommandOutput("date +%Y-%m-%d");
  // A time of 0 asks for the present moment. Midnight may pass between the calls, so the date read
  // before and the one read after are both accepted.
  const std::string Value = ExpandDatePlaceholders("%date%", 0);
  const std::string After = CommandOutput("date +%Y-%m-%d");
  EXPECT_TRUE(Value == Before || Value == After) << Value;
}

TEST(ExpandPathPlaceholders, FoldersAndNames) {
  zvtest::TempDir Home;
  zvtest::ScopedEnv HomeGuard("HOME", Home.path());
  // A trailing "/" in the variable must not reach the expanded path.
  zvtest::ScopedEnv ConfigGuard("XDG_CONFIG_HOME", Home / "cfg/");
  zvtest::ScopedEnv DataGuard("XDG_DATA_HOME", Home / "data");

  // ProgDir ends in a slash, but folder placeholders expand without one, so that the text around
  // them supplies the separator.
  const std::string ProgFolder = ProgDir.substr(0, ProgDir.size() - 1);
  const std::string User = CommandOutput("id -un");
  struct TCase {
    std::string Text;
    std::string Expected;
  };
  const TCase Cases[] = {
      {"", ""},
      {"/plain/path", "/plain/path"},
      {"%progpath%/tools", ProgFolder + "/tools"},
      {"%PROFILE%/x", Home.path() + "/x"},
      {"%userprofile%", Home.path()},
      {"%apppath%/Zembra6", Home / "cfg/Zembra6"},
      {"%appdata%/Zembra6", Home / "cfg/Zembra6"},
      {"%localappdata%", Home / "data"},
      {"%programdata%", "/var/lib"},
      {"%allusersprofile%", "/var/lib"},
      // No such folder here: the placeholder goes, the rest stays.
      {"%favorites%/x", "/x"},
      {"%programfiles(x86)%/x", "/x"},
      {"/b/%user%/%username%", "/b/" + User + "/" + User},
      {"%date%", "%date%"},
  };
  for (const TCase& C : Cases) EXPECT_EQ(ExpandPathPlaceholders(C.Text), C.Expected) << C.Text;
}

TEST(PathBeforePlaceholder, CutsBeforeTheFirstPlaceholderFolder) {
  struct TCase {
    const char* Path;
    const char* Expected;
  };
  // The cut falls after the last slash before the first percent sign, so a folder that is only
  // partly a placeholder goes as a whole: /home/u/Bak-%date% leaves /home/u/. A single percent
  // sign counts too, and a path without one comes back unchanged.
  const TCase Cases[] = {
      {"/home/u/Backup/%date%/Files", "/home/u/Backup/"},
      {"/home/u/Bak-%date%", "/home/u/"},
      {"%perspath%/x", ""},
      {"/home/u/Backup", "/home/u/Backup"},
      {"/home/u/Backup/", "/home/u/Backup/"},
      {"/%user%", "/"},
      {"rel/a%b/c", "rel/"},
      {"/a/b/c%", "/a/b/"},
  };
  for (const TCase& C : Cases) EXPECT_EQ(PathBeforePlaceholder(C.Path), C.Expected) << C.Path;
}

TEST(HasTimePlaceholders, KnowsWhatVaries) {
  struct TCase {
    const char* Text;
    bool Expected;
  };
  // User and computer names count as varying although no clock changes them, and so does %v#?%
  // with its length still open. Folder placeholders, %dest%, %taskname% and a lone percent sign
  // don't.
  const TCase Cases[] = {
      {"/b/%date%", true},   {"/b/%DOW%", true},       {"/b/%wom%", true},
      {"/b/%time%", true},   {"/b/%minute%", true},    {"/b/%user%", true},
      {"/b/%computername%", true}, {"/b/%volume%", true}, {"/b/%mode%", true},
      {"/b/%d#7%", true},    {"/b/%Y#3%", true},       {"/b/%v#3%", true},
      {"/b/%v#?%", true},    {"/b/%perspath%", false}, {"%progpath%/x", false},
      {"/b/%dest%", false},  {"/b/%taskname%", false}, {"/b/plain", false},
      {"", false},           {"50% off", false},
  };
  for (const TCase& C : Cases) EXPECT_EQ(HasTimePlaceholders(C.Text), C.Expected) << C.Text;
}

// Pins entries by index: one inserted or moved ahead of them shifts the positions and fails here.
TEST(PlaceholderTables, DialogOrder) {
  EXPECT_STREQ(DatePlaceholders[1], "%yaw%");
  EXPECT_STREQ(DatePlaceholders[13], "%computer%");
  EXPECT_STREQ(TimePlaceholders[7], "%v#?%");
  EXPECT_STREQ(SysPathPlaceholders[7], "%commonprogramfiles(x86)%");
  EXPECT_STREQ(MailPlaceholders[3], "%start%");
  // The device page is %device% and the date page without the names.
  EXPECT_STREQ(DevicePlaceholders[0], "%device%");
  // Entry 0 is the device itself, so the others sit one place later than in the date table: entry
  // 1 must equal date entry 0.
  for (size_t i = 1; i < DevicePlaceholders.size(); ++i) {
    EXPECT_STREQ(DevicePlaceholders[i], DatePlaceholders[i - 1]);
  }
}

}  // namespace
