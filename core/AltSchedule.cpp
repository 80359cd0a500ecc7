/*
 * Turns the choices for a stepped schedule into TSchedule fields, and a stored step count back
 * into the shown one, which is half as large for smDiff2 and smIncr2.
 */
#include "core/AltSchedule.h"

namespace {

bool RunsStepsTwice(TSchedMode Mode) { return Mode == smDiff2 || Mode == smIncr2; }

}  // namespace

int ShownStepCount(const TSchedule& Sched) {
  return RunsStepsTwice(Sched.SchedMode) ? Sched.NumZyk / 2 : Sched.NumZyk;
}

int StoredStepCount(int Steps, TSchedMode Mode) { return RunsStepsTwice(Mode) ? Steps * 2 : Steps; }

int MaxStepCount(int StepMode) { return StepMode == 2 || StepMode == 3 ? 52 : 366; }

bool StepFollowsWeekday(int StepMode, int NumZyk) { return StepMode == 1 && NumZyk % 7 == 0; }

void StoreAltSchedule(const TAltScheduleChoice& Choice, int TodayWeekday, TSchedule& Sched) {
  Sched.StepMode = Choice.StepMode;
  Sched.SchedMode = Choice.StepMode == 0 ? smNormal : Choice.Mode;
  // Relies on SchedMode set just above: 7 steps in smDiff2 become 14, still a multiple of 7 for
  // the weekday test that follows.
  Sched.NumZyk = StoredStepCount(Choice.Steps, Sched.SchedMode);
  Sched.AktZyk =
      StepFollowsWeekday(Sched.StepMode, Sched.NumZyk) ? TodayWeekday : Choice.CurrentStep;
  Sched.FullZyk = Choice.StepMode == 1 ? Choice.FullDay : 0;
  if (Choice.FullDayShown && Choice.StartNow) {
    Sched.WeekZyk = 0;
    Sched.LastZyk = 0;
    return;
  }
  // WeekZyk keeps its earlier value on this path.
  Sched.LastZyk = Choice.LastZyk;
}
