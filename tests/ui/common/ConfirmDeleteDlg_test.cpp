// The confirmation of deleting at the source: the boxes start from DelDirs,
// Yes hands back exactly the ticked boxes, No and Escape nothing.
#include "ui/common/ConfirmDeleteDlg.h"

#include <QCheckBox>
#include <gtest/gtest.h>

#include "support/UiTestSupport.h"

namespace {

using zvuitest::AnswerNextDialog;
using zvuitest::Find;

// Bit 1 of DelDirs belongs to cbDeleteDirs and bit 2 to cbDelRootDir. After OK the value is
// rebuilt from the two boxes alone: 0x11 with only the first ticked comes back as 1, so the 0x10
// bit is gone.
TEST(ConfirmDeleteDialog, BoxesFollowDelDirsAndYesHandsThemBack) {
  struct Case {
    const char* Name;
    int DelDirs;
    bool TickSub;
    bool TickRoot;
    const char* Close;
    bool Result;
    int After;
  } Cases[] = {
      {"root box only, both ticked", 2, true, true, "OKBtn", true, 3},
      {"other bits dropped", 0x11, true, false, "OKBtn", true, 1},
      {"No keeps DelDirs", 1, true, true, "CancelBtn", false, 1},
      {"Escape keeps DelDirs", 2, true, false, nullptr, false, 2},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    AnswerNextDialog([&](QDialog* D) {
      EXPECT_EQ(D->windowTitle(), "Daily documents");
      auto* Sub = Find<QCheckBox>(D, "cbDeleteDirs");
      auto* Root = Find<QCheckBox>(D, "cbDelRootDir");
      EXPECT_EQ(Sub->isChecked(), (C.DelDirs & 1) != 0);
      EXPECT_EQ(Root->isChecked(), (C.DelDirs & 2) != 0);
      // Both boxes are set before every way out. In the "No" case they would amount to 3, so an
      // unchanged 1 shows that the ticks were dropped.
      Sub->setChecked(C.TickSub);
      Root->setChecked(C.TickRoot);
      if (C.Close) zvuitest::Click(D, C.Close);
      else zvuitest::Key(D, Qt::Key_Escape);
    });
    // The call changes its argument in place, so it gets a copy and the case keeps its starting
    // value.
    int DelDirs = C.DelDirs;
    EXPECT_EQ(ConfirmSourceDelete("Daily documents", DelDirs), C.Result);
    EXPECT_EQ(DelDirs, C.After);
  }
}

}  // namespace
