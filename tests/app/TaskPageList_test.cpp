// The list commands of the main window's task lists: comment lines, sorting
// by blocks, moving selected entries, removing them, opening files and what
// the commands take from the selection.
#include "app/logic/TaskPageList.h"

#include <gtest/gtest.h>

#include "core/HistoryList.h"
#include "core/ZvSettings.h"
#include "support/TestSupport.h"

namespace {

// The tests fill a TTaskPageList from short name lists, run one command or a few in a row, and
// compare the entries, selection and focus that result. Entries and Names translate between the
// list's items and plain strings in which "#" marks a comment line, so a whole list can be
// compared at once. Within a test the commands build on each other, so the indexes in later steps
// depend on the earlier ones. Names are stored relative to the global CurTaskDir, which the
// fixture points at a temporary folder.
class TaskPageListTest : public ::testing::Test {
protected:
  // The trailing slash is needed, as the expected paths are made by putting a file name directly
  // behind it. The variable is global and is therefore cleared again after each test.
  void SetUp() override { CurTaskDir = Dir.path() + "/"; }
  void TearDown() override { CurTaskDir.clear(); }

  // Entries written as "name" for a task, "#text" for a comment line.
  static TTaskList Entries(const std::vector<std::string>& Names) {
    TTaskList Items;
    for (const std::string& Name : Names) {
      // The mark is cut off for the item and put back by Names, so text that went through both
      // comes out unchanged.
      if (!Name.empty() && Name[0] == '#') {
        Items.push_back({Name.substr(1), true});
      } else {
        Items.push_back({Name, false});
      }
    }
    return Items;
  }
  static std::vector<std::string> Names(const TTaskPageList& List) {
    std::vector<std::string> Result;
    for (const TTaskListItem& Item : List.Items()) {
      Result.push_back((Item.Comment ? "#" : "") + Item.Name);
    }
    return Result;
  }

  zvtest::TempDir Dir;
};

// Comment lines divide the list into blocks, and each block is sorted by itself: "b.buj" behind
// "#tail" stays last although "alpha.buj" and "Zeta.buj" stand above it. Case is ignored, since by
// character codes "Zeta.buj" would come before "alpha.buj".
TEST_F(TaskPageListTest, SortingKeepsCommentLinesInPlace) {
  struct TCase {
    std::vector<std::string> Before;
    int Focus;
    std::vector<std::string> After;
    int Selected;  // -1: nothing selected afterwards
  } Cases[] = {
      {{"b.buj", "a.buj", "#comment", "d.buj", "c.buj"}, 3,
       {"a.buj", "b.buj", "#comment", "c.buj", "d.buj"}, 4},
      {{"#head", "Zeta.buj", "alpha.buj", "#mid", "#tail", "b.buj"}, -1,
       {"#head", "alpha.buj", "Zeta.buj", "#mid", "#tail", "b.buj"}, -1},
      {{"c.buj", "B.buj", "a.buj"}, 0, {"a.buj", "B.buj", "c.buj"}, 2},
      {{}, -1, {}, -1},
  };
  for (const TCase& C : Cases) {
    TTaskPageList List("buj");
    List.Assign(Entries(C.Before));
    // Two entries are selected, but only the focused one is followed. In the first row the focus
    // is on d.buj at 3, which is sorted to 4 and is then the sole selection.
    List.Select({0, 1}, C.Focus);
    List.SortBlocks();
    EXPECT_EQ(Names(List), C.After);
    EXPECT_EQ(List.Focus(), C.Selected);
    EXPECT_EQ(List.Selection(), C.Selected < 0 ? std::vector<int>{} : std::vector<int>{C.Selected});
  }
}

// An entry at the edge stays and the others close up behind it: with 0 and 2 selected, a step up
// leaves "a" at 0 and moves "c" to 1. With 0 and 1 selected nothing can move.
TEST_F(TaskPageListTest, SelectedEntriesMoveOnePlace) {
  struct TCase {
    std::vector<int> Selected;
    int Step;
    std::vector<std::string> After;
    std::vector<int> SelectedAfter;
    int Focus;
  } Cases[] = {
      {{1, 3}, -1, {"b", "a", "d", "c", "e"}, {0, 2}, 0},
      {{0, 1}, -1, {"a", "b", "c", "d", "e"}, {0, 1}, 0},
      {{0, 2}, -1, {"a", "c", "b", "d", "e"}, {0, 1}, 0},
      {{3, 4}, 1, {"a", "b", "c", "d", "e"}, {3, 4}, 4},
      {{1, 2}, 1, {"a", "d", "b", "c", "e"}, {2, 3}, 3},
      {{2, 4}, 1, {"a", "b", "d", "c", "e"}, {3, 4}, 4},
      {{}, 1, {"a", "b", "c", "d", "e"}, {}, -1},
  };
  for (const TCase& C : Cases) {
    TTaskPageList List("buj");
    List.Assign(Entries({"a", "b", "c", "d", "e"}));
    // No focus is given, so the one checked below is set by the move: the topmost selected entry
    // on the way up, the lowest on the way down.
    List.Select(C.Selected, -1);
    List.MoveSelected(C.Step);
    EXPECT_EQ(Names(List), C.After);
    EXPECT_EQ(List.Selection(), C.SelectedAfter);
    EXPECT_EQ(List.Focus(), C.Focus);
  }
}

TEST_F(TaskPageListTest, CommentLinesAndRemoval) {
  TTaskPageList List("buj");
  List.Assign(Entries({"a.buj", "b.buj", "c.buj"}));
  // Nothing is selected yet, so the line goes to the end.
  EXPECT_EQ(List.InsertComment("==> daily"), 3);
  List.SelectOnly(1);
  // The line goes in front of the selected entry, and the focus moves on from 1 to 2 with b.buj.
  // The line break becomes a space, as an entry is a single line.
  EXPECT_EQ(List.InsertComment("==> weekly\r\nsecond"), 1);
  EXPECT_EQ(Names(List),
            (std::vector<std::string>{"a.buj", "#==> weekly second", "b.buj", "c.buj", "#==> daily"}));
  EXPECT_EQ(List.Focus(), 2);
  EXPECT_TRUE(List.EditComment(1, "==> week"));
  EXPECT_FALSE(List.EditComment(0, "not a comment"));
  // A comment line has no file, so its path is empty.
  EXPECT_EQ(List.FullName(1), "");
  EXPECT_EQ(List.FullName(0), CurTaskDir + "a.buj");

  // The entry that takes the place of the first removed one is shown next;
  // a comment line there shows none.
  List.Select({0, 3}, 3);
  EXPECT_EQ(List.RemoveSelected(), "");
  EXPECT_EQ(Names(List), (std::vector<std::string>{"#==> week", "b.buj", "#==> daily"}));
  List.Select({1}, 1);
  EXPECT_EQ(List.RemoveSelected(), "");
  List.Assign(Entries({"a.buj", "b.buj"}));
  List.Select({1}, 1);
  // The last entry is removed and nothing moves into its place, so the entry above it is shown
  // instead.
  EXPECT_EQ(List.RemoveSelected(), CurTaskDir + "a.buj");
  List.SelectOnly(0);
  // An emptied list has no entry to show.
  EXPECT_EQ(List.RemoveSelected(), "");
  EXPECT_EQ(List.Count(), 0);

  // "Remove all" needs its check box ticked.
  EXPECT_TRUE(RemoveAllConfirmed(256));
  EXPECT_FALSE(RemoveAllConfirmed(0));
  EXPECT_FALSE(RemoveAllConfirmed(-1));
}

TEST_F(TaskPageListTest, OpeningFilesAndTheCurrentTask) {
  const std::string Folder = CurTaskDir;
  TTaskPageList List("buj");
  List.Assign(Entries({"#head", "a.buj", "b.buj"}));
  EXPECT_EQ(List.SelectCurrent(Folder + "b.buj"), 2);
  // A file that is not listed selects the first task, which is 1 because place 0 is a comment
  // line. The earlier selection of 2 is not kept.
  EXPECT_EQ(List.SelectCurrent(Folder + "gone.buj"), 1);
  EXPECT_EQ(List.SelectCurrent(""), 1);
  // The list's own ending "buj" is added to a name without one.
  EXPECT_EQ(List.IndexOfTask("b"), 2);

  // One file takes the focused place; one listed already stays.
  List.SelectOnly(2);
  // new.buj takes place 2 and pushes b.buj to 3; the null pointer means that no recent list is
  // kept.
  EXPECT_EQ(List.OpenFiles({Folder + "new.buj"}, nullptr), Folder + "new.buj");
  EXPECT_EQ(Names(List), (std::vector<std::string>{"#head", "a.buj", "new.buj", "b.buj"}));
  List.SelectOnly(0);
  List.OpenFiles({Folder + "b.buj"}, nullptr);
  EXPECT_EQ(Names(List), (std::vector<std::string>{"#head", "a.buj", "new.buj", "b.buj"}));

  // Several files end at the top in the dialog's order; the editor's recent
  // list gets all but the first. A file outside the task folder keeps its
  // full name.
  THistoryList Recent;
  Recent.SetCaseSensitive(true);
  // b.buj, listed at 3 before, is moved to the top and not entered twice. The recent list holds
  // names in the same short form as the task list.
  List.OpenFiles({Folder + "b.buj", "/elsewhere/x.buj", Folder + "c.buj"}, &Recent);
  EXPECT_EQ(Names(List), (std::vector<std::string>{"b.buj", "/elsewhere/x.buj", "c.buj", "#head",
                                                   "a.buj", "new.buj"}));
  ASSERT_EQ(Recent.Count(), 2);
  EXPECT_EQ(Recent.Strings(0), "/elsewhere/x.buj");
  EXPECT_EQ(Recent.Strings(1), "c.buj");

  // AddBackupTask of the editor puts a new file on top and leaves a listed
  // one where it is.
  EXPECT_EQ(List.InsertPath(Folder + "a.buj", 0), 4);
  EXPECT_EQ(List.InsertPath(Folder + "edited.buj", 0), 0);
  // With -1 a listed file does not keep its place: a.buj stood at 5 after the insertion above, and
  // the call answers 0.
  EXPECT_EQ(List.InsertPath(Folder + "a.buj", -1), 0);
}

TEST_F(TaskPageListTest, WhatCommandsTakeFromTheSelection) {
  const std::string Folder = CurTaskDir;
  TTaskPageList List("buj");
  List.Assign(Entries({"a b.buj", "#note", "c,d", "/x/e.buj"}));
  List.Select({0, 1, 2, 3}, 0);
  // The comment line is skipped although it is selected, and "c,d" gets its ending.
  EXPECT_EQ(List.SelectedTaskFiles(), (std::vector<std::string>{Folder + "a b.buj", Folder + "c,d.buj",
                                                                "/x/e.buj"}));
  // With several entries selected the given file is ignored. Names with a space or a comma are
  // quoted, since the comma separates the entries; /x/e.buj needs no quotes.
  EXPECT_EQ(List.SchedulerTaskList("/ignored.buj"),
            "\"" + Folder + "a b.buj\",\"" + Folder + "c,d.buj\",/x/e.buj");
  List.SelectOnly(3);
  // With one entry selected the given file is taken, not the selected /x/e.buj.
  EXPECT_EQ(List.SchedulerTaskList("/t/my task.buj"), "\"/t/my task.buj\"");
  List.SelectOnly(-1);
  EXPECT_EQ(List.SchedulerTaskList(""), "");

  List.Select({0, 1, 3}, 0);
  const TTaskPageList::TMultiShortcut Shortcut = List.MultiShortcut(Folder + "a b.buj");
  // The name comes from the file passed in, and the description lists the selected tasks without
  // folder and ending. The task list separates with spaces, not commas, and quotes each path, even
  // /x/e.buj.
  EXPECT_EQ(Shortcut.Name, "Zv-Bu-a b");
  EXPECT_EQ(Shortcut.Description, "Backup: a b, e");
  EXPECT_EQ(Shortcut.TaskList, "\"" + Folder + "a b.buj\" \"/x/e.buj\"");
}

TEST_F(TaskPageListTest, PanelListFollowsItsHistory) {
  TTaskPageList List("rsj");
  List.Assign(Entries({"a.rsj", "b.rsj", "a.rsj", "c.rsj"}));
  THistoryList History;
  // The limit has to be set before mirroring. The second a.rsj is dropped as a duplicate, and
  // c.rsj no longer fits into two places, so list and history both end with a and b.
  History.SetMaxLen(2);
  List.MirrorHistory(History);
  EXPECT_EQ(Names(List), (std::vector<std::string>{"a.rsj", "b.rsj"}));
  EXPECT_EQ(History.Strings(0), "a.rsj");
  EXPECT_EQ(List.FullName(1), CurTaskDir + "b.rsj");
}

}  // namespace
