// Single files of a folder: added and removed by button or double click,
// taken as an include or exclude list, and never an empty include list.
#include "ui/editor/SelectFilesDlg.h"

#include <QListWidget>
#include <QRadioButton>
#include <QTest>
#include <gtest/gtest.h>

#include "support/TestSupport.h"
#include "support/UiTestSupport.h"

namespace {

using zvuitest::AnswerNextDialog;
using zvuitest::Find;

class SelectFilesTest : public ::testing::Test {
protected:
  // The fixture is built anew for each test, so each has its own folder with these three files.
  // One name contains a space, which must survive the way through the filter text.
  void SetUp() override {
    for (const char* Name : {"a.txt", "b c.odt", "z.pdf"}) zvtest::WriteFileBytes(Dir / Name, "1");
  }
  zvtest::TempDir Dir;
};

void Select(QListWidget* List, const char* Text) {
  const auto Items = List->findItems(QString::fromUtf8(Text), Qt::MatchExactly);
  ASSERT_EQ(Items.size(), 1);
  // Adds to the selection instead of replacing it, so calls in a row can mark several entries for
  // one click on a button.
  Items.first()->setSelected(true);
}

TEST_F(SelectFilesTest, OkTakesTheListAndItsMode) {
  AnswerNextDialog([](QDialog* D) {
    auto* Existing = Find<QListWidget>(D, "lbExisting");
    auto* Selected = Find<QListWidget>(D, "lbSelected");
    EXPECT_EQ(Existing->count(), 3);
    EXPECT_EQ(Selected->count(), 1);  // a.txt from the filter
    Select(Existing, "a.txt");
    Select(Existing, "b c.odt");
    zvuitest::Click(D, "btAdd");
    EXPECT_EQ(Selected->count(), 2);  // a.txt only once
    Select(Selected, "a.txt");
    // The list held "a.txt" and "b c.odt". Taking out the first leaves the single name expected in
    // the filter.
    zvuitest::Click(D, "btRemove");
    zvuitest::Click(D, "rbExclude");
    zvuitest::Click(D, "OKBtn");
  });
  TTextFilter Filter(true, true);
  Filter.SetMode(fmInclude);
  // Fills the right-hand list when the dialog opens, which is why that list already has one entry
  // before anything is added.
  Filter.SetFilter("a.txt");
  ASSERT_TRUE(SelectFilesAt(TPoint{10, 10}, Dir.path(), Filter));
  EXPECT_EQ(Filter.Mode(), fmExclude);
  EXPECT_EQ(Filter.GetFilter(), "b c.odt");
}

TEST_F(SelectFilesTest, AnEmptyIncludeListIsRefusedAndCancelKeepsTheFilter) {
  auto Message = std::make_shared<std::string>();
  bool StayedOpen = false;
  AnswerNextDialog([&](QDialog* D) {
    auto* Selected = Find<QListWidget>(D, "lbSelected");
    Select(Selected, "a.txt");
    // Removes the only name while the mode is still include, which makes the list one that OK must
    // refuse.
    zvuitest::Click(D, "btRemove");
    zvuitest::AnswerNextMessage(Message);
    zvuitest::Click(D, "OKBtn");
    StayedOpen = D->isVisible();
    zvuitest::Click(D, "CancelBtn");
  });
  TTextFilter Filter(true, true);
  Filter.SetMode(fmInclude);
  Filter.SetFilter("a.txt");
  EXPECT_FALSE(SelectFilesAt(TPoint{10, 10}, Dir.path(), Filter));
  EXPECT_TRUE(StayedOpen);
  // Only the fact that a message came is checked, not its wording.
  EXPECT_FALSE(Message->empty());
  EXPECT_EQ(Filter.GetFilter(), "a.txt");
  EXPECT_EQ(Filter.Mode(), fmInclude);
}

}  // namespace
