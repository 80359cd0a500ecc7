// The list-entry editor: removing, moving and editing entries, the entry
// index it hands back, and that Cancel keeps the caller's list.
#include "ui/common/EditHistListDlg.h"

#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <gtest/gtest.h>

#include "core/Prompts.h"
#include "support/UiTestSupport.h"

namespace {

using zvuitest::AnswerNextDialog;
using zvuitest::Find;
using TList = std::vector<std::string>;

// Selects exactly the given rows and makes the first of them current. With no rows the selection
// is cleared and the current row stays as it was.
void SelectRows(QDialog* D, std::initializer_list<int> Rows) {
  auto* List = Find<QListWidget>(D, "lbxStringList");
  List->clearSelection();
  for (int Row : Rows) List->item(Row)->setSelected(true);
  // NoUpdate moves the current row without touching the selection. A plain setCurrentRow would
  // select again by the list's own selection mode and could undo the loop above.
  if (Rows.size() > 0) List->setCurrentRow(*Rows.begin(), QItemSelectionModel::NoUpdate);
}

TList Shown(QDialog* D) {
  TList Items;
  auto* List = Find<QListWidget>(D, "lbxStringList");
  for (int i = 0; i < List->count(); ++i) Items.push_back(List->item(i)->text().toStdString());
  return Items;
}

// Each case starts from a to e with Index naming "c" (2). The index handed back follows that entry
// to its new place, or is -1 once the entry has been removed.
TEST(EditHistListDialog, RemovingAndMovingReviseTheList) {
  struct Case {
    const char* Name;
    std::function<void(QDialog*)> Act;
    TList After;
    int Index;  // AIndex after OK, AIndex 2 ("c") handed in, AEdit false
  } Cases[] = {
      {"first two and fourth up",
       [](QDialog* D) {
         // Rows 0 and 1 are already at the top and stay there. Only "d" moves, changing places
         // with "c", which goes from index 2 to 3.
         SelectRows(D, {0, 1, 3});
         zvuitest::Click(D, "UpBtn");
       },
       {"a", "b", "d", "c", "e"}, 3},
      {"block down twice",
       [](QDialog* D) {
         // The rows are selected once for two clicks, so the selection has to travel with the
         // entries: a d b c e after the first click, a d e b c after the second.
         SelectRows(D, {1, 2});
         zvuitest::Click(D, "DownBtn");
         zvuitest::Click(D, "DownBtn");
       },
       {"a", "d", "e", "b", "c"}, 4},
      {"remove the named entry",
       [](QDialog* D) {
         SelectRows(D, {2});
         zvuitest::Click(D, "btnDelete");
       },
       {"a", "b", "d", "e"}, -1},
      {"remove the last entries selects the new last",
       [](QDialog* D) {
         // With rows 3 and 4 gone, the selection falls back to row 2, the new last one, so a
         // further click would have an entry to act on.
         SelectRows(D, {3, 4});
         zvuitest::Click(D, "btnDelete");
         auto* List = Find<QListWidget>(D, "lbxStringList");
         EXPECT_EQ(List->currentRow(), 2);
         EXPECT_TRUE(List->item(2)->isSelected());
       },
       {"a", "b", "c"}, 2},
      {"remove everything",
       [](QDialog* D) {
         SelectRows(D, {0, 1, 2, 3, 4});
         zvuitest::Click(D, "btnDelete");
         // An emptied list has no row left to fall back to, so neither a current row nor a
         // selection may remain.
         EXPECT_EQ(Find<QListWidget>(D, "lbxStringList")->currentRow(), -1);
         EXPECT_TRUE(Find<QListWidget>(D, "lbxStringList")->selectedItems().isEmpty());
       },
       {}, -1},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    AnswerNextDialog([&](QDialog* D) {
      EXPECT_FALSE(Find<QPushButton>(D, "btnEdit")->isVisible());
      C.Act(D);
      zvuitest::Click(D, "OKBtn");
    });
    TList Items = {"a", "b", "c", "d", "e"};
    int Index = 2;
    EXPECT_TRUE(EditListEntries(kDefaultDialogPos, "Servers", "Servers:", Items, true, false, Index));
    EXPECT_EQ(Items, C.After);
    EXPECT_EQ(Index, C.Index);
  }
}

// Origins runs parallel to the returned list and holds each entry's index in the list handed in.
// Removing "b" leaves a c d e, and moving row 2 up gives a d c e, hence 0, 3, 2, 4. Changing the
// text of the first entry does not change its origin 0.
TEST(EditHistListDialog, OriginsNameEachRemainingEntrysPlaceInTheGivenList) {
  AnswerNextDialog([](QDialog* D) {
    SelectRows(D, {1});
    zvuitest::Click(D, "btnDelete");  // b
    SelectRows(D, {2});
    zvuitest::Click(D, "UpBtn");  // d before c
    Find<QListWidget>(D, "lbxStringList")->item(0)->setText("changed");
    zvuitest::Click(D, "OKBtn");
  });
  TList Items = {"a", "b", "c", "d", "e"};
  int Index = -1;
  std::vector<int> Origins;
  EXPECT_TRUE(EditListEntriesUi(kDefaultDialogPos, "Groups", "Groups:", Items, true, true, Index, &Origins));
  EXPECT_EQ(Items, (TList{"changed", "d", "c", "e"}));
  EXPECT_EQ(Origins, (std::vector<int>{0, 3, 2, 4}));
}

// The entry is really removed inside the dialog before Cancel, so the unchanged list shows that
// the dialog works on its own copy until OK.
TEST(EditHistListDialog, CancelKeepsListAndIndex) {
  AnswerNextDialog([](QDialog* D) {
    SelectRows(D, {0});
    zvuitest::Click(D, "btnDelete");
    zvuitest::Click(D, "CancelBtn");
  });
  TList Items = {"a", "b"};
  int Index = 0;
  EXPECT_FALSE(EditListEntries(kDefaultDialogPos, "", "", Items, true, true, Index));
  EXPECT_EQ(Items, (TList{"a", "b"}));
  EXPECT_EQ(Index, 0);
}

// Four dialogs open one after another, and the answers must be queued in that order: the list, the
// editor given "A", the box that refuses it, and the editor given "B". The outer answer is still
// running while the other three are used up by its two clicks on btnEdit.
TEST(EditHistListDialog, EditRefusesADuplicateAndGivesTheCurrentEntry) {
  AnswerNextDialog([](QDialog* D) {
    EXPECT_EQ(D->windowTitle(), "Edit list entries");
    SelectRows(D, {1});
    // The comparison ignores case, so "A" collides with "a". "B" differs from "b" only in case
    // too, but that is the entry being edited and does not count as a duplicate.
    zvuitest::Click(D, "btnEdit");  // "b" becomes "A": refused
    EXPECT_EQ(Shown(D), (TList{"a", "b", "c"}));
    zvuitest::Click(D, "btnEdit");  // "b" becomes "B": its own entry
    EXPECT_EQ(Shown(D), (TList{"a", "B", "c"}));
    zvuitest::Click(D, "OKBtn");
  });
  auto Edit = [](const char* Text) {
    return [Text](QDialog* E) {
      EXPECT_EQ(E->windowTitle(), "Edit item");
      auto* Field = Find<QComboBox>(E, "TextFeld");
      // Holds for both rounds: after the refusal the editor starts from "b" again, not from the
      // rejected "A".
      EXPECT_EQ(Field->currentText(), "b");
      Field->lineEdit()->setText(Text);
      zvuitest::Click(E, "OKBtn");
    };
  };
  AnswerNextDialog(Edit("A"));
  // Noted in a flag so that the test can check, after everything has closed, that a box with a
  // stInfo control came between the two edits.
  bool Refused = false;
  AnswerNextDialog([&](QDialog* Box) {
    Refused = Box->findChild<QWidget*>("stInfo") != nullptr;
    zvuitest::Click(Box, "btClose");
  });
  AnswerNextDialog(Edit("B"));
  TList Items = {"a", "b", "c"};
  int Index = -1;
  EXPECT_TRUE(EditListEntries(kDefaultDialogPos, "", "Names:", Items, false, true, Index));
  EXPECT_TRUE(Refused);
  EXPECT_EQ(Items, (TList{"a", "B", "c"}));
  EXPECT_EQ(Index, 1);
}

// Opens with nothing selected and no current row, so a row has to be chosen before btnDelete has
// anything to remove.
TEST(EditHistListDialog, HistoryListEditorOffersRemoveButNotEdit) {
  AnswerNextDialog([](QDialog* D) {
    EXPECT_TRUE(Find<QPushButton>(D, "btnDelete")->isVisible());
    EXPECT_FALSE(Find<QPushButton>(D, "btnEdit")->isVisible());
    EXPECT_TRUE(Find<QListWidget>(D, "lbxStringList")->selectedItems().isEmpty());
    EXPECT_EQ(Find<QListWidget>(D, "lbxStringList")->currentRow(), -1);
    SelectRows(D, {0});
    zvuitest::Click(D, "btnDelete");
    zvuitest::Click(D, "OKBtn");
  });
  TList Items = {"/srv/a", "/srv/b"};
  EXPECT_TRUE(EditHistoryList(kDefaultDialogPos, "History", "Recent folders:", Items));
  EXPECT_EQ(Items, TList{"/srv/b"});
}

}  // namespace
