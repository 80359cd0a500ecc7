// The advanced options: each number shown in its unit, the dependent
// controls following their boxes, and only OK writing the record back.
#include "ui/scheduler/AdvancedScheduleDlg.h"

#include <QComboBox>
#include <QTest>
#include <gtest/gtest.h>

#include "support/UiTestSupport.h"
#include "ui/common/NumberEd.h"

namespace {

using zvuitest::AnswerNextDialog;
using zvuitest::Find;

// Builds a date value from its parts. An impossible date is recorded as a failure and the function
// still returns, since a fatal ASSERT can't be used in a function that gives back a value.
TDateTime At(int Y, int Mo, int D, int H, int Mi, int S = 0) {
  TDateTime Value = 0;
  EXPECT_TRUE(EncodeDateTime(Y, Mo, D, H, Mi, S, 0, Value));
  return Value;
}

TEST(AdvancedScheduleDialog, ShowsAndStoresTheRecord) {
  TAdvancedSettings A;
  A.UseEndDate = true;
  A.EndDate = At(2027, 6, 30, 18, 0);
  A.RepeatTask = true;
  // 90 minutes are no whole number of hours, so the dialog keeps them as 90 in the minutes unit.
  A.MinutesInterval = 90;
  A.MinutesDuration = 0;
  A.UseLimit = true;
  // 10140 is 7 * 1440 + 60, seven days and one hour. The field shows the 7 whole days, and OK
  // writes back what is shown, 7 * 1440 = 10080, so the odd hour is lost.
  A.MinutesLimit = 10140;
  A.PowerOnly = false;
  // Contradicts PowerOnly on purpose: the dialog shows the battery box unticked, and OK stores
  // false.
  A.StopBattery = true;
  AnswerNextDialog([](QDialog* D) {
    EXPECT_EQ(Find<QComboBox>(D, "cbRepUnit")->currentIndex(), 1);
    EXPECT_EQ(Find<TRangeEdit>(D, "edInterval")->Value(), 90);
    EXPECT_EQ(Find<QComboBox>(D, "cbDurUnit")->currentIndex(), 0);
    EXPECT_EQ(Find<TRangeEdit>(D, "edDuration")->Value(), 0);
    EXPECT_EQ(Find<QComboBox>(D, "cbLimitUnit")->currentIndex(), 0);
    EXPECT_EQ(Find<TRangeEdit>(D, "edLimit")->Value(), 7);
    // Without the power condition, stopping on battery is off and cannot be set.
    EXPECT_FALSE(Find<QCheckBox>(D, "cbOnBatteries")->isEnabled());
    EXPECT_FALSE(Find<QCheckBox>(D, "cbOnBatteries")->isChecked());
    EXPECT_TRUE(Find<QDateEdit>(D, "dpExpire")->isEnabled());
    // The 59 seconds must not reach the record; the end time comes back as 17:45:00.
    Find<QTimeEdit>(D, "dtExpire")->setTime(QTime(17, 45, 59));
    zvuitest::Click(D, "OKBtn");
  });
  ASSERT_TRUE(EditAdvancedScheduleSettings(A));
  EXPECT_EQ(DateTimeToIso(A.EndDate, false), "2027-06-30T17:45:00");
  EXPECT_EQ(A.MinutesInterval, 90);
  EXPECT_EQ(A.MinutesDuration, 0);
  EXPECT_EQ(A.MinutesLimit, 10080);
  EXPECT_FALSE(A.StopBattery);
  EXPECT_TRUE(A.RepeatTask);
}

TEST(AdvancedScheduleDialog, ControlsFollowTheirBoxes) {
  TAdvancedSettings A;  // no expiry, no repetition, no limit
  // An end date in the past that isn't in use. The dialog offers 12:00 instead of its 08:00, yet
  // OK must leave the stored date alone.
  A.EndDate = At(2020, 1, 1, 8, 0);
  AnswerNextDialog([](QDialog* D) {
    EXPECT_FALSE(Find<QDateEdit>(D, "dpExpire")->isEnabled());
    EXPECT_EQ(Find<QTimeEdit>(D, "dtExpire")->time(), QTime(12, 0));
    EXPECT_FALSE(Find<QWidget>(D, "pnlRepeat")->isEnabled());
    EXPECT_FALSE(Find<QWidget>(D, "pnlLimit")->isEnabled());
    // click() acts like the user and also emits clicked(), which setChecked() would not.
    Find<QCheckBox>(D, "cbRepeat")->click();
    EXPECT_TRUE(Find<QWidget>(D, "pnlRepeat")->isEnabled());
    Find<QCheckBox>(D, "cbLimit")->click();
    // A change of the limit unit to minutes offers 30 in steps of 10; the
    // interval's step stays.
    QComboBox* Unit = Find<QComboBox>(D, "cbLimitUnit");
    Unit->setCurrentIndex(2);
    // setCurrentIndex() doesn't emit activated(), the signal for a choice made by the user, so it
    // is sent by hand.
    emit Unit->activated(2);
    EXPECT_EQ(Find<TRangeEdit>(D, "edLimit")->Value(), 30);
    EXPECT_EQ(Find<TNumUpDown>(D, "udLimit")->Increment(), 10);
    EXPECT_EQ(Find<TNumUpDown>(D, "udInterval")->Increment(), 1);
    EXPECT_EQ(Find<TRangeEdit>(D, "edLimit")->toolTip(), "Number of minute(s)");
    // The box starts ticked, so this click takes the power condition away and the battery box must
    // go off with it.
    Find<QCheckBox>(D, "cbPower")->click();
    EXPECT_FALSE(Find<QCheckBox>(D, "cbOnBatteries")->isEnabled());
    EXPECT_FALSE(Find<QCheckBox>(D, "cbOnBatteries")->isChecked());
    zvuitest::Click(D, "OKBtn");
  });
  ASSERT_TRUE(EditAdvancedScheduleSettings(A));
  EXPECT_FALSE(A.UseEndDate);
  EXPECT_EQ(DateTimeToIso(A.EndDate, false), "2020-01-01T08:00:00");  // kept while unused
  EXPECT_TRUE(A.RepeatTask);
  EXPECT_TRUE(A.UseLimit);
  EXPECT_EQ(A.MinutesLimit, 30);
  EXPECT_FALSE(A.PowerOnly);
  EXPECT_FALSE(A.StopBattery);

  // A copy to compare with after Cancel. The two boxes clicked next belong to the two fields
  // compared below.
  const TAdvancedSettings Before = A;
  AnswerNextDialog([](QDialog* D) {
    Find<QCheckBox>(D, "cbExpire")->click();
    Find<QCheckBox>(D, "cbWakeUp")->click();
    zvuitest::Click(D, "CancelBtn");
  });
  EXPECT_FALSE(EditAdvancedScheduleSettings(A));
  EXPECT_EQ(A.UseEndDate, Before.UseEndDate);
  EXPECT_EQ(A.WakeUp, Before.WakeUp);
}

}  // namespace
