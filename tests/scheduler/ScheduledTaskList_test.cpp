/*
 * Checks how a click on a column header yields the next sort tag, how rows are ordered by such a
 * tag, and how an exit code becomes a text.
 */
#include "scheduler/ScheduledTaskList.h"

#include <gtest/gtest.h>

namespace {

TEST(ScheduledTaskList, SortingByTheHeaders) {
  // Name ascending first; a time column newest first, then oldest first.
  EXPECT_EQ(ClickSortTag(0, 0), kSchedSortDescending);
  EXPECT_EQ(ClickSortTag(kSchedSortDescending, 0), 0);
  EXPECT_EQ(ClickSortTag(0, 3), 3 | kSchedSortDescending);
  EXPECT_EQ(ClickSortTag(3 | kSchedSortDescending, 3), 3);
  EXPECT_EQ(ClickSortTag(3, 1), 1 | kSchedSortDescending);

  std::vector<TSchedListRow> Rows(3);
  Rows[0].Name = "b";
  Rows[0].LastRunTime = 45000;
  Rows[1].Name = "A";
  Rows[1].LastRunTime = 0;  // never ran: the oldest
  Rows[2].Name = "c";
  Rows[2].LastRunTime = 46000;
  auto Names = [&] {
    std::string S;
    for (const TSchedListRow& R : Rows) S += R.Name;
    return S;
  };
  SortScheduledRows(Rows, 0);
  EXPECT_EQ(Names(), "Abc");
  // Column 2 compares LastRunTime: 46000, 45000 and 0 in descending order give c, b, A.
  SortScheduledRows(Rows, 2 | kSchedSortDescending);
  EXPECT_EQ(Names(), "cbA");
  SortScheduledRows(Rows, 2);
  EXPECT_EQ(Names(), "Abc");
}

TEST(ScheduledTaskList, LastResultTexts) {
  EXPECT_EQ(LastResultText(2), "Exit code 2: Destination not accessible");
  // A code with no text of its own is shown as the bare number.
  EXPECT_EQ(LastResultText(137), "Exit code 137");
}

}  // namespace
