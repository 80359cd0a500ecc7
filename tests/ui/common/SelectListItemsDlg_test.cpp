// The check list: ticks land on bit 0 of the right entries of the caller's
// unsorted list, the other bits stay, and Cancel changes nothing.
#include "ui/common/SelectListItemsDlg.h"

#include <QListWidget>
#include <gtest/gtest.h>

#include "support/UiTestSupport.h"

namespace {

using zvuitest::AnswerNextDialog;
using zvuitest::Find;

// Ticks and unticks rows by name of button or by row, then reads the caller's tags after
// SelectListEntries returns. Rows in the dialog are in sorted order while the entries keep the
// caller's order, so a row number and an entry index mean different things. The callback queued
// with AnswerNextDialog runs while the call blocks.
QListWidgetItem* Row(QDialog* D, int Index) { return Find<QListWidget>(D, "clItems")->item(Index); }

TEST(SelectListItemsDialog, TicksLandOnBitZeroOfTheirEntries) {
  AnswerNextDialog([](QDialog* D) {
    auto* List = Find<QListWidget>(D, "clItems");
    ASSERT_EQ(List->count(), 3);
    // Sorted for the eye, whatever the caller's order.
    EXPECT_EQ(Row(D, 0)->text(), "alpha");
    EXPECT_EQ(Row(D, 1)->text(), "Mid");
    EXPECT_EQ(Row(D, 2)->text(), "zeta");
    EXPECT_EQ(Row(D, 0)->checkState(), Qt::Unchecked);
    EXPECT_EQ(Row(D, 1)->checkState(), Qt::Checked);
    Row(D, 1)->setCheckState(Qt::Unchecked);
    Row(D, 2)->setCheckState(Qt::Checked);
    EXPECT_TRUE(Find<QWidget>(D, "paTop")->isVisible());
    zvuitest::Click(D, "OKBtn");
  });
  // Row 2 is "zeta", entry 0: ticking it turns 4 into 5. Row 1 is "Mid", entry 2: unticking turns
  // 7 into 6. "alpha" keeps its 2.
  std::vector<TTaggedEntry> Entries = {{"zeta", 4}, {"alpha", 2}, {"Mid", 7}};
  EXPECT_TRUE(SelectListEntries(kDefaultDialogPos, "Select items", "Tasks to run:", "Tasks", Entries));
  EXPECT_EQ(Entries[0].Tag, 5);
  EXPECT_EQ(Entries[1].Tag, 2);
  EXPECT_EQ(Entries[2].Tag, 6);
}

TEST(SelectListItemsDialog, SelectAllAndNoneAndCancel) {
  struct Case {
    const char* Name;
    const char* Button;
    const char* Close;
    bool Result;
    intptr_t Tags[2];
  } Cases[] = {
      {"all", "btSelAll", "OKBtn", true, {3, 5}},
      {"none", "btSelNone", "OKBtn", true, {2, 4}},
      {"cancel", "btSelAll", "CancelBtn", false, {2, 5}},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    AnswerNextDialog([&](QDialog* D) {
      // The heading passed below is empty, so its panel stays hidden.
      EXPECT_FALSE(Find<QWidget>(D, "paTop")->isVisible());
      zvuitest::Click(D, C.Button);
      zvuitest::Click(D, C.Close);
    });
    // From 2 and 5, all gives 3 and 5, none gives 2 and 4.
    std::vector<TTaggedEntry> Entries = {{"b", 2}, {"a", 5}};
    EXPECT_EQ(SelectListEntries(kDefaultDialogPos, "Select items", "", "Tasks", Entries), C.Result);
    EXPECT_EQ(Entries[0].Tag, C.Tags[0]);
    EXPECT_EQ(Entries[1].Tag, C.Tags[1]);
  }
}

}  // namespace
