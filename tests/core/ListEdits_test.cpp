/*
 * Checks the editing of a list by index: moving selected entries one place up or down, and
 * removing them while keeping a sensible entry current. The functions change the list in place and
 * return the new positions, so a caller can restore its selection.
 */
#include "core/ListEdits.h"

#include <gtest/gtest.h>

namespace {

using TList = std::vector<std::string>;

TEST(ListEdits, SelectedEntriesMoveAsABlock) {
  // Selected entries already at the edge stay and hold back those next to them: with 0, 1 and 3
  // going up, only "d" moves. Places come back in ascending order for up and descending for down,
  // whatever the order of Selected.
  struct Case {
    const char* Name;
    bool Up;
    std::vector<int> Selected;
    TList After;
    std::vector<int> Places;
  } Cases[] = {
      {"first two stay, fourth moves up", true, {0, 1, 3}, {"a", "b", "d", "c", "e"}, {0, 1, 2}},
      {"a block moves up together", true, {3, 2}, {"a", "c", "d", "b", "e"}, {1, 2}},
      {"gaps close at the top", true, {0, 2, 4}, {"a", "c", "b", "e", "d"}, {0, 1, 3}},
      {"nothing selected", true, {}, {"a", "b", "c", "d", "e"}, {}},
      {"last two stay, second moves down", false, {1, 3, 4}, {"a", "c", "b", "d", "e"}, {4, 3, 2}},
      {"a block moves down together", false, {1, 2}, {"a", "d", "b", "c", "e"}, {3, 2}},
      {"the last entry stays", false, {4}, {"a", "b", "c", "d", "e"}, {4}},
      {"indices outside the list are ignored", false, {7, -1, 0}, {"b", "a", "c", "d", "e"}, {1}},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    TList Items = {"a", "b", "c", "d", "e"};
    const std::vector<int> Places = C.Up ? MoveEntriesUp(Items, C.Selected) : MoveEntriesDown(Items, C.Selected);
    EXPECT_EQ(Items, C.After);
    EXPECT_EQ(Places, C.Places);
  }
}

TEST(ListEdits, RemovingKeepsAnEntryCurrent) {
  // The current index stays if an entry still follows there, else it becomes the last one, or -1
  // for an empty list. Removed entries are listed in the order of Selected, so {3, 2} gives "d",
  // "c".
  struct Case {
    const char* Name;
    TList Items;
    std::vector<int> Selected;
    int Current;
    TList After;
    int NewCurrent;
    TList Removed;
  } Cases[] = {
      {"the next entry takes the place", {"a", "b", "c"}, {1}, 1, {"a", "c"}, 1, {"b"}},
      {"the last entry removed", {"a", "b", "c"}, {2}, 2, {"a", "b"}, 1, {"c"}},
      {"the last entries removed", {"a", "b", "c", "d"}, {3, 2}, 2, {"a", "b"}, 1, {"d", "c"}},
      {"the only entry removed", {"a"}, {0}, 0, {}, -1, {"a"}},
      {"no current entry", {"a", "b"}, {0}, -1, {"b"}, -1, {"a"}},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    TList Items = C.Items, Removed;
    EXPECT_EQ(RemoveEntries(Items, C.Selected, C.Current, &Removed), C.NewCurrent);
    EXPECT_EQ(Items, C.After);
    EXPECT_EQ(Removed, C.Removed);
  }
}

}  // namespace
