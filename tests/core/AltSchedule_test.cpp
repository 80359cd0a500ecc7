#include "core/AltSchedule.h"

#include <gtest/gtest.h>

namespace {

TSchedule Sched(int StepMode, TSchedMode Mode, int NumZyk, int AktZyk = 1, int LastZyk = 3,
                int WeekZyk = 2, int FullZyk = 4) {
  TSchedule S;
  S.StepMode = StepMode;
  S.SchedMode = Mode;
  S.NumZyk = NumZyk;
  S.AktZyk = AktZyk;
  S.LastZyk = LastZyk;
  S.WeekZyk = WeekZyk;
  S.FullZyk = FullZyk;
  return S;
}

// The fields of a schedule, as text that a failure shows readably.
std::string Fields(const TSchedule& S) {
  return "step mode " + std::to_string(S.StepMode) + ", mode " + std::to_string(S.SchedMode) +
         ", steps " + std::to_string(S.NumZyk) + ", current " + std::to_string(S.AktZyk) +
         ", last " + std::to_string(S.LastZyk) + ", week " + std::to_string(S.WeekZyk) +
         ", full day " + std::to_string(S.FullZyk);
}

TEST(AltSchedule, StepsShownAndStored) {
  EXPECT_EQ(ShownStepCount(Sched(1, smIncr2, 8)), 4);
  EXPECT_EQ(ShownStepCount(Sched(1, smDiff2, 14)), 7);
  EXPECT_EQ(ShownStepCount(Sched(1, smDiff, 14)), 14);
  EXPECT_EQ(StoredStepCount(4, smIncr2), 8);
  EXPECT_EQ(StoredStepCount(4, smIncr), 4);
  EXPECT_EQ(MaxStepCount(1), 366);
  EXPECT_EQ(MaxStepCount(0), 366);
  EXPECT_EQ(MaxStepCount(2), 52);
  EXPECT_EQ(MaxStepCount(3), 52);
  EXPECT_TRUE(StepFollowsWeekday(1, 14));
  EXPECT_FALSE(StepFollowsWeekday(1, 10));
  EXPECT_FALSE(StepFollowsWeekday(2, 14));
}

// Today is a Wednesday (3) in every case.
TEST(AltSchedule, StoredChoices) {
  struct TCase {
    const char* Name;
    TAltScheduleChoice Choice;
    TSchedule Expected;
  };
  const TCase Cases[] = {
      // A daily cycle of two weeks runs by the weekday; starting now resets it.
      {"daily, whole weeks, now",
       {1, smDiff, 14, 5, 2, true, true, 3},
       Sched(1, smDiff, 14, 3, 0, 0, 2)},
      // Starting on the next full-backup day keeps the last step.
      {"daily, whole weeks, later",
       {1, smDiff, 14, 5, 2, true, false, 3},
       Sched(1, smDiff, 14, 3, 3, 2, 2)},
      {"daily, odd length",
       {1, smIncr, 10, 5, 6, false, true, 3},
       Sched(1, smIncr, 10, 5, 3, 2, 6)},
      // Twice each step: the stored count is doubled, still by the weekday.
      {"daily, steps twice",
       {1, smIncr2, 7, 5, 0, true, false, kNoLastStep},
       Sched(1, smIncr2, 14, 3, kNoLastStep, 2, 0)},
      {"weekly",
       {2, smIncr2, 4, 2, 6, false, true, kNoLastStep},
       Sched(2, smIncr2, 8, 2, kNoLastStep, 2, 0)},
      {"once per week", {3, smDiff, 4, 1, 6, false, true, 3}, Sched(3, smDiff, 4, 1, 3, 2, 0)},
      // No recurrence leaves no alternation behind.
      {"none", {0, smDiff2, 7, 1, 0, false, true, 3}, Sched(0, smNormal, 7, 1, 3, 2, 0)},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    TSchedule S = Sched(2, smNormal, 5);
    StoreAltSchedule(C.Choice, 3, S);
    EXPECT_EQ(Fields(S), Fields(C.Expected));
  }
}

}  // namespace
