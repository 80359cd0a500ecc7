// The schedule dialog driven as a user drives it: what it shows for a
// stored schedule, how the recurrence, the steps and the mode change each
// other, and what OK and Cancel leave in the schedule.
#include "ui/common/Schedule.h"

#include <gtest/gtest.h>
#include <QComboBox>
#include <QDate>
#include <QGroupBox>
#include <QRadioButton>
#include <QSpinBox>
#include <QTest>
#include <functional>

#include "support/UiTestSupport.h"

namespace {

using zvuitest::AnswerNextDialog;
using zvuitest::Find;

// Checks how the schedule dialog turns one stored schedule into another. Sched and StartedNow
// build the schedules before and after; a handler queued ahead of the blocking
// EditAlternatingSchedule call works the dialog and closes it, in the table test reading it
// through Shown before and after the user's action. The schedule is edited in place, so the
// outcome is judged by the return value and, where fields matter, by comparing them as text
// through Fields. Some expected values hold the current weekday and are therefore built from
// today's date.
TSchedule Sched(int StepMode, TSchedMode Mode, int NumZyk, int AktZyk, int LastZyk, int FullZyk = 4) {
  TSchedule S;
  S.StepMode = StepMode;
  S.SchedMode = Mode;
  S.NumZyk = NumZyk;
  S.AktZyk = AktZyk;
  S.LastZyk = LastZyk;
  S.WeekZyk = 1;
  S.FullZyk = FullZyk;
  return S;
}

// A cycle that starts at once: no step has run, the first week.
TSchedule StartedNow(int StepMode, TSchedMode Mode, int NumZyk, int AktZyk) {
  TSchedule S = Sched(StepMode, Mode, NumZyk, AktZyk, 0);
  S.WeekZyk = 0;
  return S;
}

QSpinBox* Spin(QDialog* D, const char* Name) { return Find<QSpinBox>(D, Name); }

// What the dialog shows: "steps/max current(enabled or -) full-day".
std::string Shown(QDialog* D) {
  QSpinBox* Steps = Spin(D, "reZyklus");
  QSpinBox* Current = Spin(D, "reAktZyk");
  // On a Wednesday a daily cycle of 14 steps reads "14/366 day3 full start": the current-step box
  // is disabled and holds the weekday. With 10 steps the box is enabled and the text is "10/366
  // 3".
  std::string Out =
      std::to_string(Steps->value()) + "/" + std::to_string(Steps->maximum()) + " " +
      (Current->isEnabled() ? std::to_string(Current->value()) : "day" + std::to_string(Current->value()));
  if (!Steps->isEnabled()) Out += " off";
  // isVisible is true only while the dialog itself is on the screen, so Shown has to run before OK
  // closes it.
  if (Find<QGroupBox>(D, "gbFull")->isVisible()) Out += " full";
  if (Find<QGroupBox>(D, "gbStart")->isVisible()) Out += " start";
  return Out;
}

void SetSteps(QDialog* D, const char* Name, const char* Typed) {
  QSpinBox* Box = Spin(D, Name);
  Box->setFocus();
  // Selecting first makes the typed digits replace the old number: "10" typed over 14 gives 10
  // instead of adding digits to it.
  Box->selectAll();
  QTest::keyClicks(Box, Typed);
}

// The fields of a schedule, as text that a failure shows readably.
std::string Fields(const TSchedule& S) {
  return "step mode " + std::to_string(S.StepMode) + ", mode " + std::to_string(S.SchedMode) + ", steps " +
         std::to_string(S.NumZyk) + ", current " + std::to_string(S.AktZyk) + ", last " + std::to_string(S.LastZyk) +
         ", week " + std::to_string(S.WeekZyk) + ", full day " + std::to_string(S.FullZyk);
}

TEST(ScheduleDialog, ShowsAndStoresWhatTheUserChose) {
  // Qt counts Monday as 1 and Sunday as 7. For daily cycles of 7 or 14 steps the same number is
  // shown as the current step and stored in AktZyk.
  const int Today = QDate::currentDate().dayOfWeek();
  const std::string Day = "day" + std::to_string(Today);
  struct TCase {
    const char* Name;
    TSchedule Start;
    std::function<void(QDialog*)> Act;
    std::string ShownAtStart, ShownAtEnd;
    // Sched fills in FullZyk 4 unless told otherwise. The daily rows keep it, or the day the user
    // picks, while the weekly rows and the one without recurrence expect 0 after OK, even where
    // nothing was touched.
    TSchedule Expected;
  } Cases[] = {
      {"daily, two weeks, differential: by weekday, started now", Sched(1, smDiff, 14, 2, 9), [](QDialog*) {},
       "14/366 " + Day + " full start", "14/366 " + Day + " full start", StartedNow(1, smDiff, 14, Today)},
      {"daily, started on the next full-backup day keeps the last step", Sched(1, smDiff, 14, 2, 9),
       [](QDialog* D) {
         // Index 5 is Saturday, and the same 5 is expected in FullZyk. Starting on that day
         // instead of at once keeps LastZyk 9 and WeekZyk 1, where the row above has both go to 0;
         // AktZyk becomes today's weekday in both rows.
         Find<QComboBox>(D, "cbFull")->setCurrentIndex(5);
         EXPECT_EQ(Find<QRadioButton>(D, "rbSched")->text(), "On next Saturday");
         zvuitest::Click(D, "rbSched");
       },
       "14/366 " + Day + " full start", "14/366 " + Day + " full start", Sched(1, smDiff, 14, Today, 9, 5)},
      {"steps run twice are shown once and stored twice", Sched(2, smIncr2, 8, 3, 2), [](QDialog*) {}, "4/52 3",
       "4/52 3", Sched(2, smIncr2, 8, 3, 2, 0)},
      {"daily to weekly: four weeks from step one, a fresh cycle", Sched(1, smDiff, 14, 2, 9),
       [](QDialog* D) { zvuitest::Click(D, "rbSchedWeekly"); }, "14/366 " + Day + " full start", "4/52 1",
       Sched(2, smDiff, 4, 1, kNoLastStep, 0)},
      {"weekly to daily: one week by weekday, a fresh cycle", Sched(3, smIncr, 6, 2, 1),
       [](QDialog* D) { zvuitest::Click(D, "rbSchedDaily"); }, "6/52 2", "7/366 " + Day + " full start",
       StartedNow(1, smIncr, 7, Today)},
      {"none: nothing to set, no alternation", Sched(1, smDiff2, 14, 2, 9),
       [](QDialog* D) { zvuitest::Click(D, "rbSchedNone"); }, "7/366 " + Day + " full start", "7/366 " + Day + " off",
       Sched(0, smNormal, 7, Today, kNoLastStep, 0)},
      {"a daily cycle of ten steps: the user sets the current step", Sched(1, smDiff, 14, 2, 9),
       [](QDialog* D) {
         // The step count has to come first: at 14 steps the current-step box is disabled and
         // shows the weekday, and only a count such as 10 opens it for typing the 3.
         SetSteps(D, "reZyklus", "10");
         SetSteps(D, "reAktZyk", "3");
       },
       "14/366 " + Day + " full start", "10/366 3", Sched(1, smDiff, 10, 3, 9, 4)},
      {"a new mode starts a week", Sched(1, smNormal, 10, 4, 9), [](QDialog* D) { zvuitest::Click(D, "rbModeIncr"); },
       "10/366 4", "7/366 " + Day + " full start", StartedNow(1, smIncr, 7, Today)},
      {"a new mode under a weekly recurrence keeps weekly limits", Sched(2, smNormal, 10, 4, 9),
       [](QDialog* D) { zvuitest::Click(D, "rbModeDiff"); }, "10/52 4", "7/52 1", Sched(2, smDiff, 7, 1, 9, 0)},
      // A long daily cycle is not cut to another recurrence's limit.
      {"sixty days", Sched(1, smIncr, 60, 30, 29), [](QDialog*) {}, "60/366 30", "60/366 30",
       Sched(1, smIncr, 60, 30, 29, 4)},
      // Weekly cycles have no full-backup day: confirming leaves the cycle alone.
      {"weekly of two weeks", Sched(2, smDiff, 14, 5, 4), [](QDialog*) {}, "14/52 5", "14/52 5",
       Sched(2, smDiff, 14, 5, 4, 0)},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    std::string AtStart, AtEnd;
    AnswerNextDialog([&](QDialog* D) {
      EXPECT_EQ(D->windowTitle(), "Alternating schedule");
      AtStart = Shown(D);
      C.Act(D);
      AtEnd = Shown(D);
      zvuitest::Click(D, "OKBtn");
    });
    // The dialog writes its result into the schedule it is given, so the constant table row is
    // copied first.
    TSchedule S = C.Start;
    EXPECT_TRUE(EditAlternatingSchedule(S, 0));
    EXPECT_EQ(AtStart, C.ShownAtStart);
    EXPECT_EQ(AtEnd, C.ShownAtEnd);
    EXPECT_EQ(Fields(S), Fields(C.Expected));
  }
}

TEST(ScheduleDialog, CancelLeavesTheScheduleAlone) {
  for (const char* Way : {"CancelBtn", "Escape"}) {
    SCOPED_TRACE(Way);
    AnswerNextDialog([&](QDialog* D) {
      // Recurrence and mode are both changed before leaving, so an edit written through to the
      // schedule ahead of OK would show in the comparison below.
      zvuitest::Click(D, "rbSchedWeekly");
      zvuitest::Click(D, "rbModeIncr2");
      // Way is a plain char pointer; wrapping it in a string compares the text, not the address.
      if (std::string(Way) == "Escape")
        zvuitest::Key(D, Qt::Key_Escape);
      else
        zvuitest::Click(D, Way);
    });
    const TSchedule Before = Sched(1, smDiff, 14, 2, 9);
    TSchedule S = Before;
    EXPECT_FALSE(EditAlternatingSchedule(S, 0));
    EXPECT_EQ(Fields(S), Fields(Before));
  }
}

TEST(ScheduleDialog, NoRecurrenceDisablesStepsAndMode) {
  AnswerNextDialog([](QDialog* D) {
    EXPECT_FALSE(Spin(D, "reAktZyk")->isEnabled());
    EXPECT_FALSE(Spin(D, "reZyklus")->isEnabled());
    EXPECT_FALSE(Find<QGroupBox>(D, "rgMode")->isEnabled());
    EXPECT_FALSE(Find<QGroupBox>(D, "gbFull")->isVisible());
    // Steps and mode must come back as soon as a recurrence is chosen, within the same open
    // dialog.
    zvuitest::Click(D, "rbSchedDaily");
    EXPECT_TRUE(Spin(D, "reZyklus")->isEnabled());
    EXPECT_TRUE(Find<QGroupBox>(D, "rgMode")->isEnabled());
    zvuitest::Click(D, "CancelBtn");
  });
  TSchedule S = Sched(0, smNormal, 7, 1, kNoLastStep);
  EXPECT_FALSE(EditAlternatingSchedule(S, 0));
}

}  // namespace
