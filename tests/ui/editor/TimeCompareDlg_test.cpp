// The comparison settings: the mode and tolerance OK writes, the short form
// that never touches the mode, and Cancel.
#include "ui/editor/TimeCompareDlg.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QRadioButton>
#include <QSpinBox>
#include <gtest/gtest.h>

#include "support/UiTestSupport.h"

namespace {

using zvuitest::AnswerNextDialog;
using zvuitest::Find;

TEST(TimeCompareDialog, FullAndShortForm) {
  AnswerNextDialog([](QDialog* D) {
    EXPECT_TRUE(Find<QRadioButton>(D, "rbDiffer")->isChecked());
    zvuitest::Click(D, "rbSizesOnly");
    Find<QSpinBox>(D, "spDiff")->setValue(7200);
    zvuitest::Click(D, "cbDlSt");
    zvuitest::Click(D, "OKBtn");
  });
  int Mode = 1, Diff = 2;
  bool DlSt = false;
  ASSERT_TRUE(EditCompareMode(TPoint{10, 200}, true, true, false, Mode, Diff, DlSt));
  EXPECT_EQ(Mode, 3);
  EXPECT_EQ(Diff, 7200);
  EXPECT_TRUE(DlSt);

  // Without size comparison a size mode shows as the first choice.
  AnswerNextDialog([](QDialog* D) {
    EXPECT_FALSE(Find<QRadioButton>(D, "rbSizes")->isVisible());
    EXPECT_TRUE(Find<QRadioButton>(D, "rbNewer")->isChecked());
    zvuitest::Click(D, "CancelBtn");
  });
  EXPECT_FALSE(EditCompareMode(TPoint{-1, -1}, false, true, true, Mode, Diff, DlSt));
  EXPECT_EQ(Mode, 3);

  AnswerNextDialog([](QDialog* D) {
    EXPECT_FALSE(Find<QGroupBox>(D, "gbMode")->isVisible());
    Find<QSpinBox>(D, "spDiff")->setValue(5);
    zvuitest::Click(D, "OKBtn");
  });
  ASSERT_TRUE(EditTimeTolerance(TPoint{10, 10}, Diff, DlSt));
  EXPECT_EQ(Diff, 5);
  EXPECT_EQ(Mode, 3);
}

}  // namespace
