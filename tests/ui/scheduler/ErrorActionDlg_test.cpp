// The error-action mask: the five classes as boxes, only they come back on
// OK, and Cancel changes nothing.
#include "ui/scheduler/ErrorActionDlg.h"

#include <gtest/gtest.h>

#include "support/UiTestSupport.h"

namespace {

using zvuitest::AnswerNextDialog;
using zvuitest::Find;

// Bits beyond the five boxes are dropped on OK: 33 is 32 + 1 and comes back as 1. Shown records
// the boxes before the toggle, so mask 6 reads "01100" and gives 4 once cbErr2 is cleared.
TEST(ErrorActionDialog, MaskInAndOut) {
  const struct {
    int In;
    const char* Tick;  // a box to toggle before OK, or nullptr
    int Out;
    const char* Ticked;
  } Cases[] = {
      {0, nullptr, 0, "00000"},   {31, nullptr, 31, "11111"}, {33, nullptr, 1, "10000"},
      {32, nullptr, 0, "00000"},  {0, "cbErr8", 8, "00000"},  {6, "cbErr2", 4, "01100"},
  };
  for (const auto& C : Cases) {
    std::string Shown;
    AnswerNextDialog([&](QDialog* D) {
      // The order of the names sets the order of the digits in Ticked, with the box for 1
      // leftmost.
      for (const char* Box : {"cbErr1", "cbErr2", "cbErr4", "cbErr8", "cbErr16"}) {
        Shown += Find<QCheckBox>(D, Box)->isChecked() ? "1" : "0";
      }
      if (C.Tick) Find<QCheckBox>(D, C.Tick)->click();
      zvuitest::Click(D, "OKBtn");
    });
    int Mask = C.In;
    EXPECT_TRUE(EditErrorActions(kDefaultDialogPos, "Shutdown", Mask));
    EXPECT_EQ(Mask, C.Out) << C.In;
    EXPECT_EQ(Shown, C.Ticked) << C.In;
  }
}

TEST(ErrorActionDialog, CancelKeepsTheMaskAndTheCaptionNamesTheAction) {
  AnswerNextDialog([](QDialog* D) {
    EXPECT_EQ(D->windowTitle(), "Subsequent action");
    EXPECT_EQ(Find<QGroupBox>(D, "gbSettings")->title(), "No Hibernate on these errors");
    // Would turn the 3 into 19 if Cancel stored the boxes.
    Find<QCheckBox>(D, "cbErr16")->click();
    zvuitest::Click(D, "CancelBtn");
  });
  int Mask = 3;
  EXPECT_FALSE(EditErrorActions(kDefaultDialogPos, "Hibernate", Mask));
  EXPECT_EQ(Mask, 3);
  AnswerNextDialog([](QDialog* D) {
    // With an empty action name the two blanks around it remain in the caption.
    EXPECT_EQ(Find<QGroupBox>(D, "gbSettings")->title(), "No  on these errors");
    // Escape must count as Cancel and leave the mask alone.
    zvuitest::Key(D, Qt::Key_Escape);
  });
  EXPECT_FALSE(EditErrorActions(kDefaultDialogPos, "", Mask));
  EXPECT_EQ(Mask, 3);
}

}  // namespace
