// The drop-down list: its size from its entries, the number of the entry
// clicked, and closing.
#include "ui/common/ListSelectDlg.h"

#include <QListWidget>
#include <QTest>
#include <gtest/gtest.h>

#include "support/UiTestSupport.h"

namespace {

// Three entries give 3 * 17 + 6 = 57 pixels, one gives 17 + 6 = 23. A limit caps the height: 30
// entries would need 516 and get 200. A limit of 0 means no cap.
TEST(ListSelectDialog, HeightIs17PerEntryOrTheLimit) {
  struct Case {
    int Entries;
    int Limit;
    int Height;
  } Cases[] = {{3, 0, 57}, {30, 200, 200}, {3, 200, 57}, {1, 0, 23}};
  for (const Case& C : Cases) {
    TListSelectDialog List;
    for (int i = 0; i < C.Entries; ++i) List.Add("entry " + std::to_string(i));
    List.ShowList(TPoint{100, 100}, C.Limit);
    EXPECT_TRUE(List.isVisible());
    EXPECT_EQ(List.height(), C.Height) << C.Entries << " " << C.Limit;
    List.hide();
  }
  // Without entries ShowList leaves the list hidden.
  TListSelectDialog Empty;
  Empty.ShowList(TPoint{100, 100}, 0);
  EXPECT_FALSE(Empty.isVisible());
}

TEST(ListSelectDialog, WidthIsThePresetWhenTheTextsAreNarrower) {
  TListSelectDialog List;
  List.Add("a");
  List.SetMinWidth(300);
  List.ShowList(TPoint{10, 10}, 0);
  EXPECT_EQ(List.width(), 300);
  List.hide();
  // The preset is only a lower bound: a text that needs more room widens the list beyond 300.
  List.Add(std::string(80, 'w'));
  List.ShowList(TPoint{10, 10}, 0);
  EXPECT_GT(List.width(), 300);
}

TEST(ListSelectDialog, ClickReportsTheEntrysNumberAndCloses) {
  TListSelectDialog List;
  // The 1 is the row selected when the list opens, checked below; it is not an entry's number.
  List.Assign({{"Automatic", 0}, {"ANSI - Latin I - (1252)", 1252}, {"UTF-8 - (65001)", 65001}}, 1);
  List.AddList({"x", "y"}, "more ");
  // Three assigned entries and "more x" come first, so "more y" has index 4. An index past the end
  // gives an empty text.
  EXPECT_EQ(List.GetItem(4), "more y");
  EXPECT_EQ(List.GetItem(9), "");
  int Chosen = -1;
  List.OnSelect = [&](int Number) { Chosen = Number; };
  List.ShowList(TPoint{50, 50}, 0);
  auto* Box = zvuitest::Find<QListWidget>(&List, "lbSelect");
  EXPECT_EQ(Box->currentRow(), 1);
  // visualItemRect is in viewport coordinates, so the click goes to the viewport, not to the list
  // widget.
  QTest::mouseClick(Box->viewport(), Qt::LeftButton, {}, Box->visualItemRect(Box->item(2)).center());
  EXPECT_EQ(Chosen, 65001);
  EXPECT_FALSE(List.isVisible());

  // Numbered by position: the entries added later.
  List.ShowList(TPoint{50, 50}, 0);
  QTest::mouseClick(Box->viewport(), Qt::LeftButton, {}, Box->visualItemRect(Box->item(4)).center());
  EXPECT_EQ(Chosen, 4);

  List.SetSorted(true);
  EXPECT_EQ(List.GetItem(0), "ANSI - Latin I - (1252)");
}

}  // namespace
