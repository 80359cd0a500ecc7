// The select-from-list dialog: the choice and the list it hands back for
// each way of closing, editing with questions and the caller's check, and
// which buttons show for which options.
#include "ui/common/SelectFromListDlg.h"

#include <QGroupBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include "support/UiTestSupport.h"

namespace {

using zvuitest::AnswerNextDialog;
using zvuitest::Find;
using TList = std::vector<std::string>;

// Plays the user of the selection dialog and compares what the caller gets back. The dialog blocks
// inside Execute, Select, Show or SelectFromList, so a test first queues callbacks with
// AnswerNextDialog, then makes the call, and checks the list and text once it returns. Callbacks
// are used up in the order they were queued: the picker takes the first, and an input or question
// box that opens on top of it takes the next. Widgets are found by object name, so renaming one
// breaks the tests that look it up.
QListWidget* ListOf(QDialog* D) { return Find<QListWidget>(D, "lbxStringList"); }

TList Shown(QDialog* D) {
  TList Items;
  for (int i = 0; i < ListOf(D)->count(); ++i) Items.push_back(ListOf(D)->item(i)->text().toStdString());
  return Items;
}

// The current row and the selection are set apart. NoUpdate moves the current row without
// selecting it, then the selection is built from Rows alone, so {} with Current 2 leaves a current
// entry but nothing selected. Rows must exist, as item() gives null outside the list.
void Select(QDialog* D, std::initializer_list<int> Rows, int Current) {
  ListOf(D)->setCurrentRow(Current, QItemSelectionModel::NoUpdate);
  ListOf(D)->clearSelection();
  for (int Row : Rows) ListOf(D)->item(Row)->setSelected(true);
}

// An answer for the one-line input that enters Text.
std::function<void(QDialog*)> Enter(const char* Title, const char* Text) {
  // The title check reports an answer that reaches the wrong box. The two pointers are read when
  // the box opens, so the strings must outlive this call; literals do.
  return [Title, Text](QDialog* E) {
    EXPECT_EQ(E->windowTitle(), Title);
    Find<QLineEdit>(E, "TextFeld")->setText(Text);
    zvuitest::Click(E, "OKBtn");
  };
}

// An answer for a question of the message box.
std::function<void(QDialog*)> Reply(bool Yes) {
  return [Yes](QDialog* Box) { zvuitest::Click(Box, Yes ? "btCenter" : "btClose"); };
}

// Text goes in as the entry to preselect and comes out as the choice, several entries joined by
// "|". With soEdit the case conversion also rewrites the list; without it "C" comes back as "c"
// while the list keeps its "C". In the Prompt case "a" moves down one place, so a, b, C, D comes
// back as B, A, C, D, and mrYes tells that button from OK.
TEST(SelectFromListDialog, ChoiceAndListForEachWayOfClosing) {
  struct Case {
    const char* Name;
    TSelectOptions Options;
    TTextChange Convert;
    const char* Start;
    std::function<void(QDialog*)> Act;
    const char* Close;
    TModalResult Result;
    const char* Text;
    TList List;
  } Cases[] = {
      {"multiple selection", {soMulti}, tcNone, "", [](QDialog* D) { Select(D, {1, 3}, 1); }, "OKBtn", mrOk, "b|D",
       {"a", "b", "C", "D"}},
      {"multiple selection with none selected", {soMulti}, tcNone, "", [](QDialog* D) { Select(D, {}, 2); }, "OKBtn",
       mrOk, "", {"a", "b", "C", "D"}},
      {"lower case with editing", {soEdit}, tcLower, "D", [](QDialog*) {}, "OKBtn", mrOk, "d", {"a", "b", "c", "d"}},
      {"lower case without editing keeps the list", {}, tcLower, "C", [](QDialog*) {}, "OKBtn", mrOk, "c",
       {"a", "b", "C", "D"}},
      {"Cancel changes nothing", {soEdit}, tcLower, "b",
       [](QDialog* D) { Select(D, {3}, 3); }, "CancelBtn", mrCancel, "b", {"a", "b", "C", "D"}},
      {"Prompt hands back as OK does", {soPrompt, soEdit, soOrder}, tcUpper, "a",
       [](QDialog* D) { zvuitest::Click(D, "DownBtn"); }, "btnPrompt", mrYes, "A", {"B", "A", "C", "D"}},
      {"a text that is not in the list preselects nothing", {}, tcNone, "zzz",
       [](QDialog* D) { EXPECT_EQ(ListOf(D)->currentRow(), -1); }, "OKBtn", mrOk, "", {"a", "b", "C", "D"}},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    AnswerNextDialog([&](QDialog* D) {
      C.Act(D);
      zvuitest::Click(D, C.Close);
    });
    // Rebuilt for each case because Execute writes to both List and Text.
    TList List = {"a", "b", "C", "D"};
    std::string Text = C.Start;
    TSelectFromListDialog Dialog;
    EXPECT_EQ(Dialog.Execute(kDefaultDialogPos, "File types", "Types:", "", C.Options, 0, C.Convert, "", List, Text,
                             true, nullptr),
              C.Result);
    EXPECT_EQ(Text, C.Text);
    EXPECT_EQ(List, C.List);
  }
}

// Removing row 2 of three leaves a, b, and the current entry steps back to 1. Removing row 1
// leaves a, c, and 1 stays current but now means c. A move past either end, or without a current
// entry (-1), changes neither the order nor the row.
TEST(SelectFromListDialog, MovingAndRemovingKeepACurrentEntry) {
  struct Case {
    const char* Name;
    int Current;
    const char* Button;
    TList After;
    int CurrentAfter;
  } Cases[] = {
      {"down without a current entry", -1, "DownBtn", {"a", "b", "c"}, -1},
      {"up on the first entry", 0, "UpBtn", {"a", "b", "c"}, 0},
      {"down on the last entry", 2, "DownBtn", {"a", "b", "c"}, 2},
      {"up in the middle", 1, "UpBtn", {"b", "a", "c"}, 0},
      {"remove the last entry", 2, "btnDelete", {"a", "b"}, 1},
      {"remove an entry in the middle", 1, "btnDelete", {"a", "c"}, 1},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    AnswerNextDialog([&](QDialog* D) {
      ListOf(D)->setCurrentRow(C.Current);
      zvuitest::Click(D, C.Button);
      // Checked while the dialog is open, since Cancel then drops the edited list and the caller
      // sees none of it.
      EXPECT_EQ(Shown(D), C.After);
      EXPECT_EQ(ListOf(D)->currentRow(), C.CurrentAfter);
      zvuitest::Click(D, "CancelBtn");
    });
    TList List = {"a", "b", "c"};
    std::string Text;
    SelectFromList(kDefaultDialogPos, "", "", "", {soEdit, soOrder, soNoConfirm}, 0, tcNone, "", List, Text);
  }
  // Removing the sole entry leaves no row to become current. OK still counts as a choice: the call
  // returns true with List and Text both empty.
  AnswerNextDialog([](QDialog* D) {
    ListOf(D)->setCurrentRow(0);
    zvuitest::Click(D, "btnDelete");
    EXPECT_EQ(ListOf(D)->count(), 0);
    EXPECT_EQ(ListOf(D)->currentRow(), -1);
    zvuitest::Click(D, "OKBtn");
  });
  TList List = {"only"};
  std::string Text = "only";
  EXPECT_TRUE(SelectFromList(kDefaultDialogPos, "", "", "", {soEdit, soNoConfirm}, 0, tcNone, "", List, Text));
  EXPECT_TRUE(List.empty());
  EXPECT_EQ(Text, "");
}

TEST(SelectFromListDialog, QuestionsGuardRemovingAndResetting) {
  struct Case {
    const char* Name;
    const char* Button;
    bool Yes;
    TList After;
  } Cases[] = {
      {"remove, No", "btnDelete", false, {"a", "b"}},
      {"remove, Yes", "btnDelete", true, {"b"}},
      {"default, Yes", "btnDefault", true, {"x", "y", "z"}},
      {"remove all, No", "btnDelAll", false, {"a", "b"}},
      {"remove all, Yes", "btnDelAll", true, {}},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    // The click on C.Button opens the question and returns once the second queued answer has
    // closed it, so OK is pressed after the question is settled.
    AnswerNextDialog([&](QDialog* D) {
      ListOf(D)->setCurrentRow(0);
      zvuitest::Click(D, C.Button);
      zvuitest::Click(D, "OKBtn");
    });
    AnswerNextDialog(Reply(C.Yes));
    TList List = {"a", "b"};
    std::string Text;
    // The default text is split at the space and at the comma: "x y,z" gives x, y and z.
    EXPECT_TRUE(SelectFromList(kDefaultDialogPos, "", "", "", {soEdit, soDelAll}, 0, tcNone, "x y,z", List, Text));
    EXPECT_EQ(List, C.After);
  }
  // Without questions every button acts at once: no box waits for an answer.
  const int Unanswered = zvuitest::UnansweredDialogs();
  // The list goes from a, b to b, then the default replaces it with x, y, z, and btnDelAll empties
  // it.
  AnswerNextDialog([](QDialog* D) {
    ListOf(D)->setCurrentRow(0);
    zvuitest::Click(D, "btnDelete");
    zvuitest::Click(D, "btnDefault");
    EXPECT_EQ(Shown(D), (TList{"x", "y", "z"}));
    zvuitest::Click(D, "btnDelAll");
    zvuitest::Click(D, "OKBtn");
  });
  TList List = {"a", "b"};
  std::string Text;
  EXPECT_TRUE(SelectFromList(kDefaultDialogPos, "", "", "", {soEdit, soDelAll, soNoConfirm}, 0, tcNone, "x y,z", List,
                             Text));
  EXPECT_TRUE(List.empty());
  EXPECT_EQ(zvuitest::UnansweredDialogs(), Unanswered);
}

TEST(SelectFromListDialog, TheCallersCheckJudgesAddedAndChangedEntries) {
  // A search limited to position 0 is a prefix test: "*.odt" gives 0 and passes, "notes" gives
  // npos and is refused.
  const TCheckEntry OnlyMasks = [](const std::string& Text) { return Text.rfind("*.", 0) == 0; };
  AnswerNextDialog([](QDialog* D) {
    zvuitest::Click(D, "btnInsert");  // "*.odt" accepted
    EXPECT_EQ(Shown(D), (TList{"*.doc", "*.odt"}));
    EXPECT_EQ(ListOf(D)->currentRow(), 1);
    zvuitest::Click(D, "btnInsert");  // "notes" refused
    EXPECT_EQ(Shown(D), (TList{"*.doc", "*.odt"}));
    ListOf(D)->setCurrentRow(0);
    zvuitest::Click(D, "btnEdit");  // "report" refused
    zvuitest::Click(D, "btnEdit");  // "*.docx" accepted
    EXPECT_EQ(Shown(D), (TList{"*.docx", "*.odt"}));
    zvuitest::Click(D, "OKBtn");
  });
  // The queue has to follow the clicks above: one input for each accepted mask, and an input plus
  // a No for each refused text.
  AnswerNextDialog(Enter("Add item", "*.odt"));
  AnswerNextDialog(Enter("Add item", "notes"));
  AnswerNextDialog(Reply(false));
  AnswerNextDialog(Enter("Edit item", "report"));
  AnswerNextDialog(Reply(false));
  AnswerNextDialog(Enter("Edit item", "*.docx"));
  TList List = {"*.doc"};
  std::string Text;
  TSelectFromListDialog Dialog;
  EXPECT_EQ(Dialog.Execute(kDefaultDialogPos, "Masks", "Masks:", "", {soEdit}, 0, tcNone, "", List, Text, true,
                           OnlyMasks),
            mrOk);
  EXPECT_EQ(List, (TList{"*.docx", "*.odt"}));
  EXPECT_EQ(Text, "*.docx");
}

TEST(SelectFromListDialog, DoubleClickEditsOrChooses) {
  for (bool Edit : {true, false}) {
    SCOPED_TRACE(Edit ? "with editing" : "without editing");
    AnswerNextDialog([Edit](QDialog* D) {
      QListWidget* List = ListOf(D);
      // The rectangle is in viewport coordinates, so the mouse events go to the viewport and not
      // to the list.
      const QPoint At = List->visualItemRect(List->item(1)).center();
      QTest::mouseClick(List->viewport(), Qt::LeftButton, Qt::NoModifier, At);
      QTest::mouseDClick(List->viewport(), Qt::LeftButton, Qt::NoModifier, At);
      // Without editing the double click has already closed the dialog with its choice.
      if (Edit) zvuitest::Click(D, "OKBtn");
    });
    if (Edit) AnswerNextDialog(Enter("Edit item", "B2"));
    TList List = {"a", "b"};
    std::string Text;
    const TSelectOptions Options = Edit ? TSelectOptions{soEdit} : TSelectOptions{};
    EXPECT_TRUE(SelectFromList(kDefaultDialogPos, "", "", "", Options, 0, tcNone, "", List, Text));
    EXPECT_EQ(Text, Edit ? "B2" : "b");
    EXPECT_EQ(List, Edit ? (TList{"a", "B2"}) : (TList{"a", "b"}));
  }
}

TEST(SelectFromListDialog, OptionsShowTheirButtonsAndKeepTheLayout) {
  struct Case {
    const char* Name;
    TSelectOptions Options;
    const char* Default;
  } Cases[] = {
      {"everything", {soPrompt, soEdit, soOrder, soDelAll}, "x"},
      {"without default", {soEdit, soOrder, soDelAll}, ""},
      {"with edit group", {soEdit, soOrder}, "x"},
      {"without edit group", {soOrder}, "x"},
  };
  // Carried from case to case, so the order of the table matters: the first row records both
  // positions, and "without default" and "without edit group" are measured against them.
  int MoveTop = 0, DefaultTop = 0;
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    AnswerNextDialog([&](QDialog* D) {
      EXPECT_EQ(Find<QGroupBox>(D, "gbxEdit")->isVisible(), C.Options.Has(soEdit));
      EXPECT_EQ(Find<QPushButton>(D, "btnPrompt")->isVisible(), C.Options.Has(soPrompt));
      EXPECT_EQ(Find<QPushButton>(D, "btnDelAll")->isVisible(), C.Options.Has(soDelAll));
      // Without a default "Remove all" takes the place of "Default".
      if (*C.Default) DefaultTop = Find<QPushButton>(D, "btnDefault")->y();
      else EXPECT_EQ(Find<QPushButton>(D, "btnDelAll")->y(), DefaultTop);
      // The move group stays where it is when the edit group is hidden.
      const int Top = Find<QGroupBox>(D, "gbxMove")->y();
      if (C.Options.Has(soEdit)) MoveTop = Top;
      else EXPECT_EQ(Top, MoveTop);
      zvuitest::Click(D, "CancelBtn");
    });
    TList List = {"a"};
    std::string Text;
    SelectFromList(kDefaultDialogPos, "", "", "", C.Options, 0, tcNone, C.Default, List, Text);
  }
}

TEST(SelectFromListDialog, DelimitedTextComesBackSorted) {
  AnswerNextDialog([](QDialog* D) {
    // The order ignores case; by character code "Beta" would come before "a b".
    EXPECT_EQ(Shown(D), (TList{"a b", "Beta", "c"}));
    EXPECT_FALSE(Find<QGroupBox>(D, "gbxEdit")->isVisible());
    zvuitest::Click(D, "OKBtn");
  });
  std::string Text = "c;'a b';Beta";
  TSelectFromListDialog Dialog;
  // The text splits at ";" into c, a b and Beta, and the entry with the space gets its quotes back
  // when the sorted entries are joined.
  EXPECT_TRUE(Dialog.Select(kDefaultDialogPos, "Servers", "", "", 0, tcNone, "", Text, ';', '\''));
  EXPECT_EQ(Text, "'a b';Beta;c");
}

TEST(SelectFromListDialog, ShowHasOnlyOk) {
  AnswerNextDialog([](QDialog* D) {
    EXPECT_FALSE(Find<QPushButton>(D, "CancelBtn")->isVisible());
    EXPECT_EQ(Shown(D), (TList{"one", "two"}));
    // With Cancel hidden, Escape still has to close the window, or Show would not return.
    zvuitest::Key(D, Qt::Key_Escape);
  });
  TSelectFromListDialog Dialog;
  Dialog.Show(kDefaultDialogPos, "Files", "Skipped files:", "", 0, {"one", "two"});
}

}  // namespace
