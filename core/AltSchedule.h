#pragma once
// The alternating schedule of an automatic backup (TSchedule) as the user
// edits it: the steps per cycle as shown, the limits of a cycle, when the
// current step follows the weekday, and how the choices are stored. The
// automatic-task code runs the cycle; its dialog only edits it.
#include "core/ZvSettings.h"

// LastZyk of a cycle that starts afresh: no step has run yet.
inline constexpr int kNoLastStep = 1000;

// The steps per cycle as the user sees them: NumZyk, or half of it in the
// modes that run each step twice (smDiff2, smIncr2).
int ShownStepCount(const TSchedule& Sched);
// NumZyk for Steps steps as shown.
int StoredStepCount(int Steps, TSchedMode Mode);
// The most steps a cycle may have: 52 for the weekly recurrences, else
// 366.
int MaxStepCount(int StepMode);
// A daily cycle of whole weeks runs by the weekday: its current step is
// today's weekday, not one the user sets.
bool StepFollowsWeekday(int StepMode, int NumZyk);

// What the schedule dialog holds when the user confirms it.
struct TAltScheduleChoice {
  int StepMode = 0;  // 0 none, 1 daily, 2 weekly, 3 once per week
  TSchedMode Mode = smNormal;
  int Steps = 7;              // steps per cycle as shown
  int CurrentStep = 1;        // from 1
  int FullDay = 0;            // weekday of the full backup, 0 = Monday
  bool FullDayShown = false;  // the full-backup day and the start choice were offered
  bool StartNow = true;       // "Immediately" rather than on the next full-backup day
  int LastZyk = kNoLastStep;  // what LastZyk becomes unless the cycle starts now
};

// Stores Choice into Sched. TodayWeekday: ISO day of the week of today
// (1 Monday .. 7 Sunday). Without a recurrence the mode is always
// smNormal, so no alternation can be left behind in a schedule that is off.
void StoreAltSchedule(const TAltScheduleChoice& Choice, int TodayWeekday, TSchedule& Sched);
