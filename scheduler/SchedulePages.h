#pragma once
// What the schedule pages of the scheduled-task wizard and its advanced
// options dialog hold, as plain values: the defaults of a new schedule, a
// stored trigger shown in them, and the pages written back into a trigger.
// The windows show these records and change them; every rule lives here so
// that it runs without a display.
#include <cstdint>
#include <string>

#include "scheduler/WinTask.h"

// ---- Advanced options ----

struct TAdvancedSettings {
  bool UseEndDate = false;
  bool RepeatTask = false;
  bool StopEndDuration = false;
  bool UseLimit = false;
  bool ReRun = false;
  bool PowerOnly = true;
  bool StopBattery = true;
  bool WakeUp = false;
  bool NetworkOnly = false;
  TDateTime EndDate = 0;
  int MinutesLimit = 4320;
  int MinutesInterval = 60;
  int MinutesDuration = 480;
};

// A number shown as a count of a unit, with the range of its up-down.
struct TUnitCount {
  int Unit = 0;
  int Max = 0;
  int Position = 0;
  int Step = 1;
};

// Repetition interval and duration: unit 0 hours, 1 minutes.
TUnitCount RepetitionCount(int Minutes);
int RepetitionMinutes(int Unit, int Position);
// What a change of the repetition unit shows.
TUnitCount RepetitionUnitChanged(int Unit);
// Run-time limit: unit 0 days, 1 hours, 2 minutes.
TUnitCount LimitCount(int Minutes);
int LimitMinutes(int Unit, int Position);
TUnitCount LimitUnitChanged(int Unit);
// The expiry the dialog offers when none is set: a year from today, 12:00.
TDateTime DefaultExpiry(TDateTime Now);
// A date-time cut to the whole minute (the pickers show no seconds).
TDateTime WholeMinute(TDateTime Value);

// ---- Delays (random delay of a one-time schedule, delay of an event) ----

// Unit 0 hours, 1 minutes, 2 seconds.
TUnitCount DelayCount(uint32_t Seconds);
uint32_t DelaySeconds(bool Checked, int Unit, int Value);
TUnitCount DelayUnitChanged(int Unit);

// ---- Masks ----

// Trigger weekdays count from Sunday (bit 0); the weekday list of the
// monthly page counts from Monday.
uint32_t DaysToMondayFirst(uint32_t Mask);
uint32_t DaysToSundayFirst(uint32_t Mask);

// ---- The pages ----

// The kinds of the "Perform this task:" list.
enum TScheduleKind { skDaily, skWeekly, skMonthly, skOneTime, skLogon, skWakeUp };
inline constexpr int kScheduleKinds = 6;

// The events that tell that the computer woke up, as the wake-up trigger
// asks for them.
extern const char* const kWakeUpQuery;

struct TSchedulePages {
  int Cycle = skDaily;
  bool Enabled = true;
  // Every page shows the same start: changing it on one page changes it on
  // all of them.
  TDateTime Start = 0;
  // Daily.
  bool EveryDay = true;
  int Days = 2;
  // Weekly: the weekday mask from Sunday (bit 0).
  int Weeks = 1;
  uint32_t WeekDays = 2;
  // Monthly: "Days:" (bit i day i+1, bit 31 the last day) or "On:" weeks
  // (bit 0 first ... bit 4 last) and weekdays (from Monday).
  bool DayOfMonth = true;
  uint32_t MonthDays = 0;
  uint32_t MonthWeeks = 1;
  uint32_t MonthWeekdays = 1;
  uint32_t Months = 4095;
  // One time: random delay.
  bool RandomDelay = false;
  TUnitCount Random;
  // Events: start from the activation date on, with a delay.
  bool Activate = true;
  bool Delay = false;
  TUnitCount DelayBy;
  std::string LogonUser;
  std::string Query = kWakeUpQuery;
  TAdvancedSettings AdvSet;
  std::string Title;  // "New schedule", "2nd Schedule"
};

// The defaults of a new schedule, starting at Now. The query, the days of
// the month and the logon user are kept.
void SetScheduleDefaults(TSchedulePages& Pages, TDateTime Now);

// The trigger kind the pages write.
TWinTaskTriggerType ChosenTriggerType(const TSchedulePages& Pages);

// Shows trigger Index of Task (TaskDate: the task's registration date, for
// the expiry offered when it has none). False with Kind set (the trigger's
// kind text) when the pages cannot show that kind.
bool LoadTrigger(const TWinTask& Task, int Index, TDateTime Now, TSchedulePages& Pages,
                 std::string& Kind);

// Writes the pages into Trigger (of the chosen kind, or another kind whose
// values it then ignores). The end boundary never lies before the start.
void WriteTrigger(const TSchedulePages& Pages, TWinTaskTrigger& Trigger);

// The conditions of the task that the advanced dialog edits, read from and
// written to its settings.
void LoadTaskConditions(const TWinTask& Task, TAdvancedSettings& AdvSet);
void StoreTaskConditions(const TAdvancedSettings& AdvSet, TWinTask& Task);
