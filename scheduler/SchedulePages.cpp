/*
 * Converts between the stored form of a scheduled task's triggers and the values its editing pages
 * show. LoadTrigger fills the pages from one trigger and WriteTrigger puts them back, with seconds
 * split into a unit and a number on the way in and multiplied out on the way back. WriteTrigger
 * goes by the type the trigger already has, not by the chosen cycle, so the trigger must first be
 * of the type ChosenTriggerType gives. Conditions such as battery and network belong to the whole
 * task and have their own pair of functions.
 */
#include "scheduler/SchedulePages.h"

#include <cmath>

#include "core/DisplayTexts.h"
#include "core/FileTimes.h"
#include "core/Translate.h"

const char* const kWakeUpQuery =
    "<QueryList><Query Id=\"0\" Path=\"System\"><Select Path=\"System\">*[System[Provider[@Name="
    "'Microsoft-Windows-Kernel-Power'] and (EventID=107 or EventID=507)]]</Select></Query>"
    "</QueryList>";

namespace {

// A TDateTime counts days, so the whole part is midnight of that day and the fraction is the time.
TDateTime DatePart(TDateTime Value) { return std::floor(Value); }

int Year(TDateTime Value) {
  int Y, Mo, D, H, Mi, S, Ms;
  DecodeDateTime(Value, Y, Mo, D, H, Mi, S, Ms);
  return Y;
}

}  // namespace

// ---- Advanced options ----

TUnitCount RepetitionCount(int Minutes) {
  // Unit 0 counts hours and unit 1 minutes. Whole hours are shown as hours: 120 becomes 2 hours,
  // while 90 stays 90 minutes.
  if (Minutes % 60 != 0) return {1, 1439, Minutes, 10};
  return {0, 167, Minutes / 60, 1};
}

int RepetitionMinutes(int Unit, int Position) { return Unit == 0 ? Position * 60 : Position; }

// A change of unit does not convert the old number; it starts again at 1 hour or 30 minutes.
TUnitCount RepetitionUnitChanged(int Unit) {
  if (Unit == 0) return {0, 167, 1, 1};
  return {1, 1439, 30, 10};
}

// Units are 0 days, 1 hours, 2 minutes. 2880 becomes 2 days, 1500 becomes 25 hours and 90 stays in
// minutes. From a day up minutes are no longer shown, so 1470 becomes 24 hours; from a week up the
// rest of a day is cut too, so 10100 becomes 7 days.
TUnitCount LimitCount(int Minutes) {
  if (Minutes % 1440 == 0 || Minutes >= 10080) return {0, 365, Minutes / 1440, 1};
  if (Minutes % 60 != 0 && Minutes < 1440) return {2, 1439, Minutes, 10};
  return {1, 167, Minutes / 60, 1};
}

int LimitMinutes(int Unit, int Position) {
  switch (Unit) {
    case 0: return Position * 1440;
    case 1: return Position * 60;
    default: return Position;
  }
}

TUnitCount LimitUnitChanged(int Unit) {
  switch (Unit) {
    case 0: return {0, 3650, 3, 1};
    case 1: return {1, 167, 6, 1};
    default: return {2, 1439, 30, 10};
  }
}

// Gives noon, not the time of Now: midnight of today plus 365 or 366 days plus half a day.
TDateTime DefaultExpiry(TDateTime Now) {
  return DatePart(Now) + (IsLeapYear(Year(Now)) ? 366 : 365) + 0.5;
}

TDateTime WholeMinute(TDateTime Value) {
  // A little above the exact minute, so that a value a rounding error below
  // it is not cut to the minute before.
  return std::floor(Value * 1440 + 1e-6) / 1440;
}

// ---- Delays ----

TUnitCount DelayCount(uint32_t Seconds) {
  // Units are 0 hours, 1 minutes, 2 seconds. The largest unit that divides evenly wins, so 5400
  // gives 90 minutes. Long delays lose their remainder: 1830 gives 30 minutes and 45000 gives 12
  // hours.
  if (Seconds % 3600 == 0 || Seconds >= 43200) return {0, 24, static_cast<int>(Seconds / 3600), 1};
  if (Seconds % 60 == 0 || Seconds >= 1800) return {1, 719, static_cast<int>(Seconds / 60), 10};
  return {2, 599, static_cast<int>(Seconds), 10};
}

uint32_t DelaySeconds(bool Checked, int Unit, int Value) {
  // Zero stands for no delay, and LoadTrigger clears the check box when it reads zero.
  if (!Checked || Value < 0) return 0;
  switch (Unit) {
    case 0: return static_cast<uint32_t>(Value) * 3600;
    case 1: return static_cast<uint32_t>(Value) * 60;
    default: return static_cast<uint32_t>(Value);
  }
}

TUnitCount DelayUnitChanged(int Unit) {
  switch (Unit) {
    case 0: return {0, 24, 1, 1};
    case 1: return {1, 719, 1, 10};
    default: return {2, 599, 30, 10};
  }
}

// ---- Masks ----

uint32_t DaysToMondayFirst(uint32_t Mask) { return ((Mask >> 1) | ((Mask & 1) << 6)) & 127; }

// The inverse of DaysToMondayFirst. Monday is 1 here and becomes 2; Sunday is 64, shifts out of
// the seven bits and comes back as 1.
uint32_t DaysToSundayFirst(uint32_t Mask) { return ((Mask << 1) | ((Mask >> 6) & 1)) & 127; }

// ---- The pages ----

void SetScheduleDefaults(TSchedulePages& Pages, TDateTime Now) {
  Pages.Enabled = true;
  // The time fields show hours and minutes only: seconds kept behind them
  // would be stored with a time the user never saw.
  Pages.Start = WholeMinute(Now);
  Pages.EveryDay = true;
  Pages.Days = 2;
  Pages.AdvSet = TAdvancedSettings{};
  Pages.AdvSet.EndDate = Now;
  Pages.Random = DelayCount(30);
  Pages.RandomDelay = false;
  Pages.Activate = true;
  Pages.DelayBy = DelayCount(30);
  Pages.Delay = false;
  Pages.Weeks = 1;
  // Both weekday defaults mean Monday: WeekDays has Sunday in its lowest bit, whereas
  // MonthWeekdays has Monday there.
  Pages.WeekDays = 2;
  Pages.DayOfMonth = true;
  Pages.MonthWeeks = 1;
  Pages.MonthWeekdays = 1;
  // All twelve month bits set.
  Pages.Months = 4095;
}

TWinTaskTriggerType ChosenTriggerType(const TSchedulePages& Pages) {
  switch (Pages.Cycle) {
    case skWeekly: return ttWeekly;
    case skMonthly: return Pages.DayOfMonth ? ttMonthly : ttMonthlyDow;
    case skOneTime: return ttTime;
    case skLogon: return ttLogon;
    case skWakeUp: return ttEvent;
    default: return ttDaily;
  }
}

// Fills the fields of the trigger's own cycle and leaves those of the others as they were, so the
// pages should hold defaults beforehand. On false the pages cannot show this trigger, though
// Title, Kind and the general settings have been set by then.
bool LoadTrigger(const TWinTask& Task, int Index, TDateTime Now, TSchedulePages& Pages,
                 std::string& Kind) {
  Pages.Title = OrdinalText(Index + 1) + _("Schedule");
  const TWinTaskTrigger& Trigger = Task.Triggers(Index);
  Kind = Trigger.TriggerTypeAsString();
  Pages.Enabled = Trigger.Data().Enabled;
  const TDateTime Start = Trigger.StartTime();
  // A value below 1 has no date part and counts as no start time; the page then offers Now.
  const bool StartValid = Start >= 1.0;
  Pages.Start = WholeMinute(StartValid ? Start : Now);
  Pages.Activate = true;

  TAdvancedSettings& Adv = Pages.AdvSet;
  const TDateTime End = Trigger.EndTime();
  // An end that has already passed is shown as no expiry.
  Adv.UseEndDate = End >= 1.0 && Now < End;
  // With an expiry, the end of its day; without one, a year from the task's
  // registration.
  Adv.EndDate = Adv.UseEndDate ? DatePart(End) + 1 - 1.0 / 86400 : Task.Date() + 366 - 1.0 / 86400;
  if (Trigger.Interval() > 0) {
    Adv.RepeatTask = true;
    Adv.MinutesInterval = static_cast<int>(Trigger.Interval() / 60);
    Adv.MinutesDuration = static_cast<int>(Trigger.Duration() / 60);
  } else {
    Adv.RepeatTask = false;
  }
  Adv.StopEndDuration = Trigger.StopAtDurationEnd();
  Adv.UseLimit = Trigger.ExecutionTimeLimit() > 0;
  if (Adv.UseLimit) Adv.MinutesLimit = static_cast<int>(Trigger.ExecutionTimeLimit() / 60);

  switch (Trigger.TriggerType()) {
    case ttEvent:
      Pages.Query = Trigger.Subscription();
      Pages.Cycle = skWakeUp;
      Pages.Activate = StartValid;
      Pages.DelayBy = DelayCount(Trigger.Delay());
      Pages.Delay = Trigger.Delay() > 0;
      return true;
    case ttTime:
      Pages.Cycle = skOneTime;
      Pages.Random = DelayCount(Trigger.RandomDelay());
      Pages.RandomDelay = Trigger.RandomDelay() > 0;
      return true;
    case ttDaily:
      Pages.Cycle = skDaily;
      Pages.EveryDay = Trigger.DaysInterval() <= 1;
      // With an interval of one day, Days keeps its earlier number for the field beside the
      // choice.
      if (!Pages.EveryDay) Pages.Days = Trigger.DaysInterval();
      return true;
    case ttWeekly:
      Pages.Cycle = skWeekly;
      Pages.Weeks = Trigger.WeeksInterval();
      Pages.WeekDays = Trigger.DaysOfWeek() & 127;
      return true;
    case ttMonthly:
      Pages.Cycle = skMonthly;
      Pages.DayOfMonth = true;
      Pages.MonthDays = Trigger.DaysOfMonth();
      Pages.Months = Trigger.MonthsOfYear();
      return true;
    case ttMonthlyDow:
      Pages.Cycle = skMonthly;
      Pages.DayOfMonth = false;
      Pages.MonthWeeks = Trigger.WeeksOfMonth();
      Pages.MonthWeekdays = DaysToMondayFirst(Trigger.DaysOfWeek());
      Pages.Months = Trigger.MonthsOfYear();
      return true;
    case ttLogon:
      // "Any user" cannot be shown: the pages name the account.
      if (Trigger.LogonUserId().empty()) return false;
      Pages.Cycle = skLogon;
      Pages.Activate = StartValid;
      Pages.DelayBy = DelayCount(Trigger.Delay());
      Pages.Delay = Trigger.Delay() > 0;
      Pages.LogonUser = Trigger.LogonUserId();
      return true;
    default: return false;
  }
}

void WriteTrigger(const TSchedulePages& Pages, TWinTaskTrigger& Trigger) {
  const TAdvancedSettings& Adv = Pages.AdvSet;
  Trigger.SetEnabled(Pages.Enabled);
  Trigger.SetStopAtDurationEnd(Adv.StopEndDuration);
  // Pages hold minutes and the trigger seconds, so 90 is stored as 5400. Zero turns a setting off.
  Trigger.SetDuration(Adv.RepeatTask ? static_cast<uint32_t>(Adv.MinutesDuration) * 60 : 0);
  Trigger.SetInterval(Adv.RepeatTask ? static_cast<uint32_t>(Adv.MinutesInterval) * 60 : 0);
  Trigger.SetExecutionTimeLimit(Adv.UseLimit ? static_cast<uint32_t>(Adv.MinutesLimit) * 60 : 0);

  TDateTime Start = Pages.Start;
  switch (Trigger.TriggerType()) {
    case ttTime:
      Trigger.SetRandomDelay(DelaySeconds(Pages.RandomDelay, Pages.Random.Unit, Pages.Random.Position));
      break;
    case ttDaily: Trigger.SetDaysInterval(Pages.EveryDay ? 1 : Pages.Days); break;
    case ttWeekly:
      Trigger.SetWeeksInterval(Pages.Weeks);
      // A schedule without a day would have nothing to run on, so an empty mask becomes Monday.
      Trigger.SetDaysOfWeek(Pages.WeekDays & 127 ? static_cast<int>(Pages.WeekDays & 127) : 2);
      break;
    case ttMonthly: {
      // "Last" is a flag of its own in the trigger: a mask holding it is
      // kept apart, so that choosing "Last" never leaves the days of
      // before.
      TTriggerData Data = Trigger.Data();
      const bool Last = (Pages.MonthDays & 0x80000000u) != 0;
      Data.DaysOfMonth = Pages.MonthDays & 0x7FFFFFFFu;
      if (Data.DaysOfMonth == 0 && !Last) Data.DaysOfMonth = 1;
      Data.RunOnLastDayOfMonth = Last;
      // UseTimeZone is not carried in Data, so it is saved across the rebuild. The general
      // settings made above are in Data, which was copied after them.
      const bool Zone = Trigger.UseTimeZone;
      Trigger = TWinTaskTrigger(Data);
      Trigger.UseTimeZone = Zone;
      Trigger.SetMonthsOfYear(Pages.Months & 4095 ? static_cast<int>(Pages.Months & 4095) : 1);
      break;
    }
    case ttMonthlyDow: {
      Trigger.SetWeeksOfMonth(Pages.MonthWeeks & 31 ? static_cast<int>(Pages.MonthWeeks & 31) : 1);
      const uint32_t Days = DaysToSundayFirst(Pages.MonthWeekdays);
      Trigger.SetDaysOfWeek(Days ? static_cast<int>(Days) : 2);
      Trigger.SetMonthsOfYear(Pages.Months & 4095 ? static_cast<int>(Pages.Months & 4095) : 1);
      break;
    }
    case ttEvent:
    case ttLogon:
      if (Trigger.TriggerType() == ttEvent) Trigger.SetSubscription(Pages.Query);
      else Trigger.SetLogonUserId(Pages.LogonUser);
      // Zero is how an unset start is stored; LoadTrigger turns it back into Activate off.
      if (!Pages.Activate) Start = 0;
      Trigger.SetDelay(DelaySeconds(Pages.Delay, Pages.DelayBy.Unit, Pages.DelayBy.Position));
      break;
    default: break;
  }
  // The time to the nearest minute, half to even, as the pickers show it.
  if (Start > 0) {
    // Rounding may carry into the next day: 23:59:45 is 1439.75 minutes, becomes 1440 and so gives
    // the following midnight.
    const double Minutes = std::nearbyint((Start - DatePart(Start)) * 1440);
    Start = DatePart(Start) + Minutes / 1440;
  }
  // Start is final from here on, so the expiry below is compared with the time really stored.
  Trigger.SetStartTime(Start);
  if (!Adv.UseEndDate) {
    Trigger.SetEndTime(0);
  } else if (Start > 0 && Adv.EndDate <= Start) {
    // An expiry at or before the start would leave a schedule that never
    // runs: it ends a minute after its start.
    Trigger.SetEndTime(Start + 1.0 / 1440);
  } else {
    Trigger.SetEndTime(Adv.EndDate);
  }
}

void LoadTaskConditions(const TWinTask& Task, TAdvancedSettings& AdvSet) {
  AdvSet.ReRun = Task.Settings.RunIfMissed;
  AdvSet.PowerOnly = Task.Settings.DisallowOnBatteries;
  AdvSet.StopBattery = Task.Settings.StopOnBatteries;
  AdvSet.WakeUp = Task.Settings.WakeToRun;
  AdvSet.NetworkOnly = Task.Settings.RunOnlyIfNetwork;
}

void StoreTaskConditions(const TAdvancedSettings& AdvSet, TWinTask& Task) {
  Task.Settings.RunIfMissed = AdvSet.ReRun;
  Task.Settings.DisallowOnBatteries = AdvSet.PowerOnly;
  // Stopping on battery is stored only together with PowerOnly; without it the choice is saved as
  // off.
  Task.Settings.StopOnBatteries = AdvSet.PowerOnly && AdvSet.StopBattery;
  Task.Settings.WakeToRun = AdvSet.WakeUp;
  Task.Settings.RunOnlyIfNetwork = AdvSet.NetworkOnly;
}
