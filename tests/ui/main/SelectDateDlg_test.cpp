// The date choice: a relative date counts back from now and is previewed;
// a fixed date is stored as the whole day; Cancel changes nothing.
#include "ui/main/SelectDateDlg.h"

#include <QTest>
#include <gtest/gtest.h>

#include "support/UiTestSupport.h"
#include "ui/common/NumberEd.h"

namespace {

using zvuitest::AnswerNextDialog;
using zvuitest::Find;

TEST(SelectDateDialog, RelativeAndFixedChoices) {
  TDateSelection Sel{0, 3, 2, 46000.75};  // a fixed date with a time of day
  AnswerNextDialog([](QDialog* D) {
    EXPECT_EQ(D->windowTitle(), "Delete old logs");
    EXPECT_TRUE(Find<QRadioButton>(D, "rbFixed")->isChecked());
    EXPECT_TRUE(Find<QDateEdit>(D, "dtpDate")->isVisible());
    zvuitest::Click(D, "btOk");
  });
  ASSERT_TRUE(SelectDate(kDefaultDialogPos, "Delete old logs", Sel));
  EXPECT_EQ(Sel.Mode, 0);
  EXPECT_EQ(Sel.Date, 46000.0);
  EXPECT_EQ(Sel.Auto, 2);

  AnswerNextDialog([](QDialog* D) {
    Find<QRadioButton>(D, "rbRelative")->click();
    Find<QComboBox>(D, "cbUnit")->setCurrentIndex(1);
    Find<TRangeEdit>(D, "edCount")->SetValue(2);
    EXPECT_EQ(Find<TRangeEdit>(D, "edCount")->toolTip(), "Number of week(s)");
    EXPECT_TRUE(Find<QLabel>(D, "laPreview")->text().startsWith("< "));
    zvuitest::Click(D, "btOk");
  });
  ASSERT_TRUE(SelectDate(kDefaultDialogPos, "Delete old logs", Sel));
  EXPECT_EQ(Sel.Mode, 2);
  EXPECT_EQ(Sel.Count, 2);

  const TDateSelection Before = Sel;
  AnswerNextDialog([](QDialog* D) {
    Find<QRadioButton>(D, "rbFixed")->click();
    zvuitest::Click(D, "btCancel");
  });
  EXPECT_FALSE(SelectDate(kDefaultDialogPos, "Delete old logs", Sel));
  EXPECT_EQ(Sel.Mode, Before.Mode);
  EXPECT_EQ(Sel.Count, Before.Count);
}

TEST(SelectDateDialog, PreviewCountsBackFromNow) {
  // 2026-12-13 12:00; two weeks back is 2026-11-29.
  TDateTime Now = 0;
  ASSERT_TRUE(EncodeDateTime(2026, 12, 13, 12, 0, 0, 0, Now));
  TSelectDateDialog Dialog;
  Dialog.Prepare("Title", TDateSelection{2, 2, 1, 0}, Now);
  EXPECT_EQ(Find<QLabel>(&Dialog, "laPreview")->text().toStdString(),
            "< " + FormatDateTime(DateFormat, Now - 14));
}

}  // namespace
