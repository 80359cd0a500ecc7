/*
 * Exercises the values behind the schedule pages: how an amount of time is split into a unit and a
 * position, how pages become a trigger and how a trigger becomes pages again. Many tests start
 * from Defaults, change a few fields and let Written build a task, whose trigger is then read
 * directly or through LoadTrigger. The last two tests go on to render the task to systemd units,
 * which systemd-analyze checks and whose calendar lines it evaluates; they are skipped where that
 * tool is absent.
 */
#include "scheduler/SchedulePages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <set>
#include <sstream>

#include "scheduler/UnitRender.h"
#include "support/TestSupport.h"

namespace {

using zvtest::ShellQuote;

// A date that cannot be encoded is reported with EXPECT, since gtest's ASSERT does not compile in
// a function that returns a value.
TDateTime At(int Y, int Mo, int D, int H, int Mi, int S = 0) {
  TDateTime Value = 0;
  EXPECT_TRUE(EncodeDateTime(Y, Mo, D, H, Mi, S, 0, Value));
  return Value;
}

std::string Iso(TDateTime Value) { return DateTimeToIso(Value, false); }

TEST(SchedulePages, UnitsOfTheAdvancedOptions) {
  struct Case {
    int Minutes;
    TUnitCount (*Count)(int);
    int Unit, Max, Position;
  };
  // Unit 0 is the largest: hours then minutes for a repetition, days, hours, then minutes for a
  // limit. A smaller unit is taken when the larger does not divide evenly: 90 minutes stay 90
  // minutes, 1500 become 25 hours. 10140 minutes are 169 hours, above the 167 that the hours
  // allow, so they show as 7 days and the odd hour is lost.
  const Case Cases[] = {
      {90, RepetitionCount, 1, 1439, 90},  {120, RepetitionCount, 0, 167, 2},
      {0, RepetitionCount, 0, 167, 0},     {4320, LimitCount, 0, 365, 3},
      {10140, LimitCount, 0, 365, 7},      {90, LimitCount, 2, 1439, 90},
      {1500, LimitCount, 1, 167, 25},      {2880, LimitCount, 0, 365, 2},
  };
  for (const Case& C : Cases) {
    const TUnitCount U = C.Count(C.Minutes);
    EXPECT_EQ(U.Unit, C.Unit) << C.Minutes;
    EXPECT_EQ(U.Max, C.Max) << C.Minutes;
    EXPECT_EQ(U.Position, C.Position) << C.Minutes;
  }
  // A week and an hour shows as seven days and is stored so.
  const TUnitCount Week = LimitCount(10140);
  EXPECT_EQ(LimitMinutes(Week.Unit, Week.Position), 10080);
  EXPECT_EQ(RepetitionMinutes(1, 90), 90);
  EXPECT_EQ(RepetitionMinutes(0, 2), 120);
  // A change of the limit unit to minutes offers 30 in steps of 10.
  const TUnitCount Minutes = LimitUnitChanged(2);
  EXPECT_EQ(Minutes.Position, 30);
  EXPECT_EQ(Minutes.Step, 10);
  // Choosing days by hand allows up to 3650, while LimitCount above gives 365 for a stored limit;
  // the two maxima are separate values.
  EXPECT_EQ(LimitUnitChanged(0).Max, 3650);
}

TEST(SchedulePages, ExpiryOfferedAYearAheadAtNoon) {
  EXPECT_EQ(Iso(DefaultExpiry(At(2026, 3, 1, 9, 15))), "2027-03-01T12:00:00");
  // In a leap year a day more.
  EXPECT_EQ(Iso(DefaultExpiry(At(2028, 1, 10, 9, 15))), "2029-01-10T12:00:00");
  // The year of the start decides, not whether 29 February still lies ahead: 366 days from 10
  // March 2028 end on 11 March 2029, where 365 would end on the 10th.
  EXPECT_EQ(Iso(DefaultExpiry(At(2028, 3, 10, 9, 15))), "2029-03-11T12:00:00");
  // Seconds are cut off, not rounded: 59 of them still leave 17:45.
  EXPECT_EQ(Iso(WholeMinute(At(2026, 5, 1, 17, 45, 59))), "2026-05-01T17:45:00");
}

TEST(SchedulePages, DelaysInTheirLargestWholeUnit) {
  struct Case {
    uint32_t Seconds;
    int Unit, Value;
  };
  // Units are 0 for hours, 1 for minutes and 2 for seconds. A remainder can be lost: 1830 seconds
  // are 30 minutes and a half, shown as 30, and 45000 are 12 hours and a half, shown as 12. Yet
  // 5400, an hour and a half, keeps its 90 minutes.
  const Case Cases[] = {{30, 2, 30}, {5400, 1, 90}, {7200, 0, 2}, {1830, 1, 30}, {45000, 0, 12}, {0, 0, 0}};
  for (const Case& C : Cases) {
    const TUnitCount U = DelayCount(C.Seconds);
    EXPECT_EQ(U.Unit, C.Unit) << C.Seconds;
    EXPECT_EQ(U.Position, C.Value) << C.Seconds;
  }
  EXPECT_EQ(DelaySeconds(true, 1, 90), 5400u);
  // With the first argument false the delay is off, and the unit and amount left in the fields
  // count for nothing.
  EXPECT_EQ(DelaySeconds(false, 1, 90), 0u);
}

TEST(SchedulePages, WeekdayMasksBetweenSundayAndMondayFirst) {
  // With Sunday first, bits 0 and 1 are Sunday and Monday, 1 + 2 = 3. With Monday first, Monday is
  // bit 0 and Sunday bit 6, 1 + 64 = 65.
  EXPECT_EQ(DaysToMondayFirst(3), 65u);  // Sunday and Monday
  EXPECT_EQ(DaysToSundayFirst(65), 3u);
  for (uint32_t Mask = 0; Mask < 128; ++Mask) EXPECT_EQ(DaysToSundayFirst(DaysToMondayFirst(Mask)), Mask);
  // Bit 7 stands for no weekday and must not reach the result, so 255 gives 127.
  EXPECT_EQ(DaysToSundayFirst(0xFF), 127u);
}

// A task with one trigger written from the pages.
TWinTask Written(const TSchedulePages& Pages) {
  TWinTask Task;
  Task.NewAction(taExec).SetPath("/bin/true");
  // The type is derived from the pages and given when the trigger is made. Tests that call
  // WriteTrigger again on an existing trigger do not derive it anew, so they must keep to the same
  // kind of schedule.
  WriteTrigger(Pages, Task.NewTrigger(ChosenTriggerType(Pages)));
  return Task;
}

TSchedulePages Defaults(TDateTime Start) {
  TSchedulePages Pages;
  SetScheduleDefaults(Pages, Start);
  return Pages;
}

TEST(SchedulePages, StartRoundedToTheMinuteHalfToEven) {
  const struct {
    int Sec, Min;
    const char* Written;
  } Cases[] = {{30, 0, "10:00:00"}, {30, 1, "10:02:00"}, {31, 0, "10:01:00"}, {29, 0, "10:00:00"}};
  // A start exactly half way goes to the even minute: 10:00:30 falls to 10:00, but 10:01:30 rises
  // to 10:02. One second more or less than half rounds the ordinary way.
  for (const auto& C : Cases) {
    TSchedulePages Pages = Defaults(At(2026, 1, 5, 9, 0));
    // Set directly, because Defaults cuts the seconds from the start it is given and would leave
    // nothing to round.
    Pages.Start = At(2026, 1, 5, 10, C.Min, C.Sec);
    const TWinTask Task = Written(Pages);
    EXPECT_EQ(Task.Triggers(0).Data().StartBoundary, std::string("2026-01-05T") + C.Written);
  }
}

TEST(SchedulePages, TheOfferedStartHasNoHiddenSeconds) {
  // The time fields show hours and minutes: a new schedule opened at 03:17:45
  // and one loaded from a trigger at 03:17:45 both store 03:17, as shown.
  EXPECT_EQ(Iso(Defaults(At(2026, 1, 5, 3, 17, 45)).Start), "2026-01-05T03:17:00");
  // The 45 seconds have to be gone before the trigger is written; the rounding tested above would
  // otherwise turn them into 03:18.
  EXPECT_EQ(Written(Defaults(At(2026, 1, 5, 3, 17, 45))).Triggers(0).Data().StartBoundary, "2026-01-05T03:17:00");
  TWinTask Task = Written(Defaults(At(2026, 1, 5, 9, 0)));
  // Puts seconds into the trigger itself, past the pages, so that it is LoadTrigger that has to
  // drop them.
  Task.Triggers(0).SetStartTime(At(2026, 1, 6, 3, 17, 45));
  TSchedulePages Loaded;
  std::string Kind;
  ASSERT_TRUE(LoadTrigger(Task, 0, At(2026, 1, 5, 12, 0, 50), Loaded, Kind));
  EXPECT_EQ(Written(Loaded).Triggers(0).Data().StartBoundary, "2026-01-06T03:17:00");
}

TEST(SchedulePages, WrittenTriggersReadBackIntoTheSamePages) {
  TSchedulePages Pages = Defaults(At(2026, 1, 5, 21, 15));
  Pages.Cycle = skMonthly;
  Pages.DayOfMonth = false;
  Pages.MonthWeeks = 16;     // last week
  Pages.MonthWeekdays = 65;  // Monday and Sunday
  // Month n is bit n - 1, so this is January and July, 65 when read back.
  Pages.Months = 1 | 64;
  TWinTask Task = Written(Pages);
  // The trigger counts weekdays from Sunday, so the 65 of the pages is held as 3; loading has to
  // turn it back.
  EXPECT_EQ(Task.Triggers(0).DaysOfWeek(), 3);
  EXPECT_TRUE(Task.Triggers(0).RunOnLastWeekOfMonth());
  // Another start than the one written, so that the comparison below can only succeed if
  // LoadTrigger replaces it.
  TSchedulePages Back = Defaults(At(2020, 1, 1, 0, 0));
  std::string Kind;
  ASSERT_TRUE(LoadTrigger(Task, 0, At(2026, 1, 1, 0, 0), Back, Kind));
  EXPECT_EQ(Back.Cycle, skMonthly);
  EXPECT_FALSE(Back.DayOfMonth);
  EXPECT_EQ(Back.MonthWeeks, 16u);
  EXPECT_EQ(Back.MonthWeekdays, 65u);
  EXPECT_EQ(Back.Months, 65u);
  EXPECT_EQ(Iso(Back.Start), "2026-01-05T21:15:00");
  EXPECT_EQ(Back.Title, "1st Schedule");

  // Daily every 3 days, with a repetition and a limit.
  Pages = Defaults(At(2026, 1, 5, 8, 0));
  Pages.EveryDay = false;
  Pages.Days = 3;
  Pages.AdvSet.RepeatTask = true;
  Pages.AdvSet.MinutesInterval = 90;
  Pages.AdvSet.MinutesDuration = 300;
  Pages.AdvSet.UseLimit = true;
  Pages.AdvSet.MinutesLimit = 120;
  Task = Written(Pages);
  // Back still holds the monthly schedule from above, so this also shows that loading overwrites
  // the earlier cycle.
  ASSERT_TRUE(LoadTrigger(Task, 0, At(2026, 1, 1, 0, 0), Back, Kind));
  EXPECT_EQ(Back.Cycle, skDaily);
  EXPECT_FALSE(Back.EveryDay);
  EXPECT_EQ(Back.Days, 3);
  EXPECT_TRUE(Back.AdvSet.RepeatTask);
  EXPECT_EQ(Back.AdvSet.MinutesInterval, 90);
  EXPECT_EQ(Back.AdvSet.MinutesDuration, 300);
  EXPECT_EQ(Back.AdvSet.MinutesLimit, 120);
  // Every day leaves the day count as it was.
  Pages.EveryDay = true;
  Task = Written(Pages);
  ASSERT_TRUE(LoadTrigger(Task, 0, At(2026, 1, 1, 0, 0), Back, Kind));
  EXPECT_TRUE(Back.EveryDay);
}

TEST(SchedulePages, LastDayOfTheMonthIsKeptApartFromTheDays) {
  TSchedulePages Pages = Defaults(At(2026, 1, 5, 6, 0));
  Pages.Cycle = skMonthly;
  // Day n is bit n - 1. Days 1 to 31 fill bits 0 to 30, which leaves bit 31 for "Last".
  Pages.MonthDays = 1u << 14;  // the 15th
  TWinTask Task = Written(Pages);
  // Choosing "Last" alone replaces the 15th; it never keeps the old days.
  Pages.MonthDays = 0x80000000u;
  WriteTrigger(Pages, Task.Triggers(0));
  EXPECT_TRUE(Task.Triggers(0).RunOnLastDayOfMonth());
  // The trigger keeps the numbered days and the last day in separate places. DaysOfMonth() joins
  // them again, with the last day as bit 31.
  EXPECT_EQ(Task.Triggers(0).Data().DaysOfMonth, 0u);
  EXPECT_EQ(Task.Triggers(0).DaysOfMonth(), 0x80000000u);
  // No day at all is the first.
  Pages.MonthDays = 0;
  WriteTrigger(Pages, Task.Triggers(0));
  // Exactly 1 also means that the last-day flag of the previous write is gone; otherwise bit 31
  // would be set too.
  EXPECT_EQ(Task.Triggers(0).DaysOfMonth(), 1u);
}

TEST(SchedulePages, EmptyChoicesFallBackToTheirDefaults) {
  TSchedulePages Pages = Defaults(At(2026, 1, 5, 6, 0));
  Pages.Cycle = skWeekly;
  Pages.WeekDays = 0;
  // Monday, which is bit 1 when counting from Sunday.
  EXPECT_EQ(Written(Pages).Triggers(0).DaysOfWeek(), 2);
  Pages.Cycle = skMonthly;
  Pages.DayOfMonth = false;
  Pages.MonthWeeks = 0;
  Pages.MonthWeekdays = 0;
  Pages.Months = 0;
  const TWinTask Task = Written(Pages);
  // With nothing chosen, the schedule becomes the first Monday of January, so a trigger that could
  // never run is not written.
  EXPECT_EQ(Task.Triggers(0).WeeksOfMonth(), 1);
  EXPECT_EQ(Task.Triggers(0).DaysOfWeek(), 2);
  EXPECT_EQ(Task.Triggers(0).MonthsOfYear(), 1);
}

TEST(SchedulePages, ExpiryNeverBeforeTheStart) {
  TSchedulePages Pages = Defaults(At(2026, 1, 5, 6, 0));
  Pages.AdvSet.UseEndDate = true;
  Pages.AdvSet.EndDate = At(2026, 3, 1, 12, 0);
  EXPECT_EQ(Written(Pages).Triggers(0).Data().EndBoundary, "2026-03-01T12:00:00");
  Pages.AdvSet.EndDate = At(2026, 1, 1, 12, 0);
  // An end before the start is moved to one minute after it: the start is 06:00, so the end
  // becomes 06:01.
  EXPECT_EQ(Written(Pages).Triggers(0).Data().EndBoundary, "2026-01-05T06:01:00");
  Pages.AdvSet.UseEndDate = false;
  // EndDate still holds a date here; UseEndDate alone decides whether an end is written.
  EXPECT_EQ(Written(Pages).Triggers(0).Data().EndBoundary, "");
}

TEST(SchedulePages, LoadingShowsWhatTheTriggerHolds) {
  TWinTask Task;
  Task.SetDate(At(2025, 6, 1, 0, 0));
  TTriggerData Wake;
  Wake.Type = 0;  // an event, without a start
  Wake.Subscription = "<QueryList/>";
  Wake.Delay = "PT5M";
  Wake.EndBoundary = "2020-01-01T00:00:00";  // in the past
  Task.AddTrigger(Wake);
  TTriggerData AnyUser;
  AnyUser.Type = 9;
  Task.AddTrigger(AnyUser);
  TTriggerData Boot;
  Boot.Type = 8;
  Task.AddTrigger(Boot);

  TSchedulePages Pages = Defaults(At(2020, 1, 1, 0, 0));
  std::string Kind;
  // The time passed in serves twice: the trigger has no start, so this moment is offered without
  // its 40 seconds, and the stored end in 2020 counts as expired against it.
  ASSERT_TRUE(LoadTrigger(Task, 0, At(2026, 2, 3, 10, 20, 40), Pages, Kind));
  EXPECT_EQ(Pages.Cycle, skWakeUp);
  // Remembers that the trigger had no start. The time offered in Start is only a proposal and is
  // not written while this is false.
  EXPECT_FALSE(Pages.Activate);
  EXPECT_EQ(Iso(Pages.Start), "2026-02-03T10:20:00");
  EXPECT_TRUE(Pages.Delay);
  EXPECT_EQ(Pages.DelayBy.Unit, 1);
  // PT5M is 300 seconds, which DelayCount's units show as 5 minutes.
  EXPECT_EQ(Pages.DelayBy.Position, 5);
  EXPECT_EQ(Pages.Query, "<QueryList/>");
  // An expired end is shown as none; the expiry offered is a year after the
  // task's registration.
  EXPECT_FALSE(Pages.AdvSet.UseEndDate);
  EXPECT_EQ(Iso(Pages.AdvSet.EndDate), "2026-06-01T23:59:59");
  // Written back without "Activate:", it keeps no start.
  TWinTask Again = Task;
  WriteTrigger(Pages, Again.Triggers(0));
  EXPECT_EQ(Again.Triggers(0).Data().StartBoundary, "");
  EXPECT_EQ(Again.Triggers(0).Data().EndBoundary, "");

  // "At log on of any user" and a start-up trigger cannot be shown.
  EXPECT_FALSE(LoadTrigger(Task, 1, At(2026, 2, 3, 10, 20), Pages, Kind));
  // Kind is filled in even when loading fails, so a caller can still name the trigger that the
  // pages cannot show.
  EXPECT_EQ(Kind, "At log on");
  EXPECT_FALSE(LoadTrigger(Task, 2, At(2026, 2, 3, 10, 20), Pages, Kind));
  EXPECT_EQ(Kind, "At startup");
}

// ---- Each kind the wizard offers, as systemd runs it ----

// The first Count elapses of the OnCalendar lines of Timers, seen from Base
// by systemd itself ("2024-01-15 10:30:00").
std::vector<std::string> Elapses(const std::vector<TUnitFile>& Timers, const std::string& Base, int Count) {
  // The set merges the results of several calendar lines: it sorts them, which for this
  // fixed-width form is also the order in time, and drops moments that two lines share.
  std::set<std::string> Times;
  for (const TUnitFile& Timer : Timers) {
    std::istringstream In(Timer.Text);
    std::string Cmd = "TZ=UTC systemd-analyze calendar --base-time=" + ShellQuote(Base + " UTC") +
                      " --iterations=" + std::to_string(Count);
    // All calendar lines of a timer go into one command, each as its own expression; 11 is the
    // length of "OnCalendar=".
    for (std::string Line; std::getline(In, Line);) {
      if (Line.rfind("OnCalendar=", 0) == 0) Cmd += " " + ShellQuote(Line.substr(11));
    }
    const zvtest::CommandResult R = zvtest::Run(Cmd + " 2>&1");
    EXPECT_EQ(R.exitCode, 0) << R.out;
    std::istringstream Out(R.out);
    for (std::string Line; std::getline(Out, Line);) {
      // The first run is printed as "Next elapse:" and the following ones as "Iter. #2:" and so
      // on; other output lines are passed over.
      if (Line.find("Next elapse:") == std::string::npos && Line.find("Iter. #") == std::string::npos) continue;
      // "Next elapse: Mon 2024-01-15 10:30:00 UTC" -> "2024-01-15 10:30:00"
      const size_t At = Line.find(": ");
      std::string When = Line.substr(At + 2);
      // Skips the weekday and its space, 4 characters, and keeps the 19 of date and time, leaving
      // out the zone.
      When = When.substr(4, 19);
      Times.insert(When);
    }
  }
  std::vector<std::string> First(Times.begin(), Times.end());
  // Each expression was asked for Count runs, so the earliest Count of the merged set are
  // complete. A schedule that ends sooner returns fewer.
  if (static_cast<int>(First.size()) > Count) First.resize(Count);
  return First;
}

TEST(SchedulePages, EveryKindRunsWhenItsTextSays) {
  if (!zvtest::HaveTool("systemd-analyze")) GTEST_SKIP() << "no systemd-analyze";
  zvtest::ScopedEnv Tz("TZ", "UTC");
  // Makes the C library take up the changed TZ before any time is converted.
  tzset();
  // Also the base time given to Elapses below, so that rendering and evaluation look ahead from
  // the same moment, before the first run.
  const TDateTime Now = At(2024, 1, 15, 0, 0);  // a Monday
  const TDateTime Start = At(2024, 1, 15, 10, 30);
  struct Case {
    const char* Name;
    std::function<void(TSchedulePages&)> Set;
    const char* Text;  // what the wizard's lists say of it
    std::vector<std::string> Runs;
    std::vector<const char*> Lines;  // further lines the units hold
  };
  // The pages use two orders of weekdays: WeekDays counts from Sunday, so 2 | 32 is Monday and
  // Friday, while MonthWeekdays counts from Monday, so 1 is Monday and 64 is Sunday.
  const std::vector<Case> Cases = {
      {"daily", [](TSchedulePages&) {}, "At 10:30 every day",
       {"2024-01-15 10:30:00", "2024-01-16 10:30:00", "2024-01-17 10:30:00", "2024-01-18 10:30:00",
        "2024-01-19 10:30:00"}, {}},
      {"every 3 days",
       [](TSchedulePages& P) {
         P.EveryDay = false;
         P.Days = 3;
       },
       "At 10:30 every 3 days",
       {"2024-01-15 10:30:00", "2024-01-18 10:30:00", "2024-01-21 10:30:00", "2024-01-24 10:30:00",
        "2024-01-27 10:30:00"}, {}},
      {"weekly", [](TSchedulePages& P) { P.Cycle = skWeekly; P.WeekDays = 2 | 32; },
       "At 10:30 every Monday, Friday of every week, starting 2024-01-15",
       {"2024-01-15 10:30:00", "2024-01-19 10:30:00", "2024-01-22 10:30:00", "2024-01-26 10:30:00",
        "2024-01-29 10:30:00"}, {}},
      {"every 2 weeks", [](TSchedulePages& P) { P.Cycle = skWeekly; P.Weeks = 2; },
       "At 10:30 every Monday of every 2 weeks, starting 2024-01-15",
       {"2024-01-15 10:30:00", "2024-01-29 10:30:00", "2024-02-12 10:30:00", "2024-02-26 10:30:00",
        "2024-03-11 10:30:00"}, {}},
      {"monthly by days",
       [](TSchedulePages& P) {
         P.Cycle = skMonthly;
         // The 1st, the 15th and the last day. The start on 15 January leaves out the 1st of that
         // month, and in February 2024 the last day is the 29th.
         P.MonthDays = 1 | (1u << 14) | 0x80000000u;
       },
       "At 10:30 on 1, 15, Last of January, February, March, April, May, June, July, August, September, "
       "October, November, December, starting 2024-01-15",
       {"2024-01-15 10:30:00", "2024-01-31 10:30:00", "2024-02-01 10:30:00", "2024-02-15 10:30:00",
        "2024-02-29 10:30:00"}, {}},
      {"monthly by weekdays",
       [](TSchedulePages& P) {
         P.Cycle = skMonthly;
         P.DayOfMonth = false;
         // The first Monday of January 2024 is the 1st, before the start, so the runs begin on 5
         // February.
         P.MonthWeeks = 1;
         P.MonthWeekdays = 1;  // Monday
         P.Months = 4095;
       },
       "Runs on the First Monday, each January, February, March, April, May, June, July, August, "
       "September, October, November, December starting 2024-01-15",
       {"2024-02-05 10:30:00", "2024-03-04 10:30:00", "2024-04-01 10:30:00", "2024-05-06 10:30:00",
        "2024-06-03 10:30:00"}, {}},
      {"last Sunday of some months",
       [](TSchedulePages& P) {
         P.Cycle = skMonthly;
         P.DayOfMonth = false;
         P.MonthWeeks = 16;
         P.MonthWeekdays = 64;  // Sunday
         P.Months = 1 | 4;      // January, March
       },
       "Runs on the Last Sunday, each January, March starting 2024-01-15",
       {"2024-01-28 10:30:00", "2024-03-31 10:30:00", "2025-01-26 10:30:00", "2025-03-30 10:30:00",
        "2026-01-25 10:30:00"}, {}},
      {"one time with a random delay",
       [](TSchedulePages& P) {
         P.Cycle = skOneTime;
         P.RandomDelay = true;
         // 600 seconds become 10 minutes on the page and 600 seconds again in the unit. The random
         // delay is a separate setting of the timer, so the calendar still says 10:30.
         P.Random = DelayCount(600);
       },
       "At 10:30 on 2024-01-15", {"2024-01-15 10:30:00"}, {"RandomizedDelaySec=600"}},
      {"repeated, expiring, limited, on AC power, catching up, waking",
       [](TSchedulePages& P) {
         P.AdvSet.RepeatTask = true;
         P.AdvSet.MinutesInterval = 120;
         // 300 minutes from 10:30 reach to 15:30, which allows 10:30, 12:30 and 14:30 but not
         // 16:30; the next run is on the following day.
         P.AdvSet.MinutesDuration = 300;
         P.AdvSet.UseEndDate = true;
         P.AdvSet.EndDate = At(2024, 1, 16, 23, 59);
         P.AdvSet.UseLimit = true;
         // Comes out as TimeoutStartSec=5400, 90 times 60 seconds.
         P.AdvSet.MinutesLimit = 90;
         P.AdvSet.ReRun = true;
         P.AdvSet.WakeUp = true;
         P.AdvSet.PowerOnly = true;
       },
       "At 10:30 every day",
       {"2024-01-15 10:30:00", "2024-01-15 12:30:00", "2024-01-15 14:30:00", "2024-01-16 10:30:00",
        "2024-01-16 12:30:00"},
       {"Persistent=true", "WakeSystem=true", "ConditionACPower=true", "TimeoutStartSec=5400"}},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    TSchedulePages Pages = Defaults(Start);
    C.Set(Pages);
    TWinTask Task = Written(Pages);
    // Conditions such as waking the computer are stored in the task by a separate call, which has
    // to come before RenderTask reads the task.
    StoreTaskConditions(Pages.AdvSet, Task);
    // The wizard gives the task the schedule's limit (TaskWizard).
    Task.Settings.ExecutionTimeLimit = Task.Triggers(0).Data().ExecutionTimeLimit;
    EXPECT_EQ(Task.Triggers(0).TriggerString(), C.Text);
    TRenderedTask Units;
    std::string Error;
    ASSERT_TRUE(RenderTask("\\", "Wizard task", Task, Now, Units, Error)) << Error;
    ASSERT_FALSE(Units.Timers.empty());
    EXPECT_EQ(Elapses(Units.Timers, "2024-01-15 00:00:00", 5), C.Runs);
    // The whole set of units passes systemd's own check.
    zvtest::TempDir Dir;
    const std::string Runtime = Dir / "runtime";
    // systemd-analyze in user mode needs a runtime directory, which a test run outside a login
    // session may not have, so each case brings its own.
    std::filesystem::create_directories(Runtime);
    std::string Files, All = Units.Service.Text;
    std::vector<TUnitFile> ToCheck = Units.Timers;
    // An empty name means that no battery watch was rendered for this task.
    if (!Units.BatteryWatch.Name.empty()) ToCheck.push_back(Units.BatteryWatch);
    for (const TUnitFile& Unit : ToCheck) {
      zvtest::WriteFileBytes(Dir / Unit.Name, Unit.Text);
      Files += " " + ShellQuote(Dir / Unit.Name);
      // Gathers the text of all units, so that an expected line may stand in the service, a timer
      // or the battery watch.
      All += Unit.Text;
    }
    zvtest::WriteFileBytes(Dir / Units.Service.Name, Units.Service.Text);
    Files += " " + ShellQuote(Dir / Units.Service.Name);
    const zvtest::CommandResult R = zvtest::Run("cd " + ShellQuote(Dir.path()) + " && XDG_RUNTIME_DIR=" +
                                                ShellQuote(Runtime) + " systemd-analyze --user verify" + Files +
                                                " 2>&1");
    EXPECT_EQ(R.exitCode, 0) << R.out;
    // Warnings need not change the exit code, so silence is required too.
    EXPECT_EQ(R.out, "");
    // The added line break makes the value end there: RandomizedDelaySec=6000 would not pass for
    // 600.
    for (const char* Line : C.Lines) EXPECT_NE(All.find(std::string(Line) + "\n"), std::string::npos) << Line;
  }
  tzset();
}

TEST(SchedulePages, EventKindsStartWithTheSessionOrNotAtAll) {
  if (!zvtest::HaveTool("systemd-analyze")) GTEST_SKIP() << "no systemd-analyze";
  TSchedulePages Pages = Defaults(At(2024, 1, 15, 10, 30));
  Pages.Cycle = skLogon;
  Pages.LogonUser = "anna";
  TWinTask Task = Written(Pages);
  EXPECT_EQ(Task.Triggers(0).TriggerString(), "At login of anna, starting at 10:30 on 2024-01-15");
  TRenderedTask Units;
  std::string Error;
  ASSERT_TRUE(RenderTask("\\", "Logon task", Task, At(2024, 1, 15, 0, 0), Units, Error)) << Error;
  EXPECT_TRUE(Units.StartsAtLogon);
  // A logon trigger needs no calendar: the service is tied to the target that systemd starts with
  // the user's session.
  EXPECT_NE(Units.Service.Text.find("WantedBy=default.target"), std::string::npos);
  zvtest::TempDir Dir;
  std::filesystem::create_directories(Dir / "runtime");
  zvtest::WriteFileBytes(Dir / Units.Service.Name, Units.Service.Text);
  if (!Units.BatteryWatch.Name.empty()) zvtest::WriteFileBytes(Dir / Units.BatteryWatch.Name, Units.BatteryWatch.Text);
  const zvtest::CommandResult R =
      zvtest::Run("cd " + ShellQuote(Dir.path()) + " && XDG_RUNTIME_DIR=" + ShellQuote(Dir / "runtime") +
                  " systemd-analyze --user verify " + ShellQuote(Dir / Units.Service.Name) + " 2>&1");
  EXPECT_EQ(R.exitCode, 0) << R.out;

  // Waking up: a service of the user waits for it and starts the task.
  Pages.Cycle = skWakeUp;
  Task = Written(Pages);
  // No query was set on the pages, so the built-in one for waking up is written.
  EXPECT_EQ(Task.Triggers(0).Subscription(), kWakeUpQuery);
  // Cleared so that the empty lists checked below cannot be confused with results of the logon
  // task.
  Units = TRenderedTask{};
  ASSERT_TRUE(RenderTask("\\", "Wake task", Task, At(2024, 1, 15, 0, 0), Units, Error)) << Error;
  EXPECT_TRUE(Units.Timers.empty());
  EXPECT_TRUE(Units.Notes.empty());
  ASSERT_EQ(Units.WakeWatches.size(), 1u);
  // systemd writes the space in a unit name as \x20, and inside the quoted command line that
  // backslash is doubled; the C++ literal doubles both once more.
  EXPECT_NE(Units.WakeWatches[0].Text.find(" --watch-wake \"zembra-task-Wake\\\\x20task\""), std::string::npos)
      << Units.WakeWatches[0].Text;
  // A query the user wrote selects events no service here can wait for.
  Pages.Query = "<QueryList><Query Id=\"0\"><Select Path=\"Application\">*</Select></Query></QueryList>";
  Task = Written(Pages);
  // Units is not cleared this time, so the watch from the previous rendering must have been
  // removed by RenderTask itself.
  ASSERT_TRUE(RenderTask("\\", "Wake task", Task, At(2024, 1, 15, 0, 0), Units, Error)) << Error;
  EXPECT_TRUE(Units.WakeWatches.empty());
  // Rendering still succeeds for such a query; a note takes the place of the watch.
  EXPECT_FALSE(Units.Notes.empty());
}

}  // namespace
