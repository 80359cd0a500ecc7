// The confirmation dialog driven as a user would: what it lists, ticking
// files and branches, Yes with nothing ticked, the search, sorting by a
// header, "Show file" and "Compare file", and the run's confirmation
// through the dialog.
#include "ui/tasks/ConfirmFilesDlg.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QEventLoop>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QTest>
#include <QTreeView>
#include <gtest/gtest.h>

#include <filesystem>
#include <thread>
#include <utility>

#include "support/TestSupport.h"
#include "ui/common/FormUtils.h"
#include "support/UiLabelOrder.h"
#include "support/UiTestSupport.h"

namespace {

using zvuitest::AnswerNextDialog;
using zvuitest::AnswerNextMessage;
using zvuitest::Find;

// root: a.txt, b.txt; sub: c.txt.
struct TSample {
  TFileTransferList List;
  // The indexes AddItem returned, kept to ask the list for the ticks after the dialog has closed.
  int A, B, C;
  TSample() {
    // The order of the calls builds the tree: a file belongs to the folder entry added before it,
    // so c.txt must follow "./sub/". The last argument true ticks an entry, which is why the
    // dialog starts with three files selected.
    List.AddItem("/bu", ftRoot, "/bu", "/out", 0, 0);
    List.AddItem("./", ftDir, "/bu", "/out", 0, 0, 0, 0, 0, false, false, false, true);
    A = List.AddItem("a.txt", ftFile, "/bu/a.txt", "/out/a.txt", 45000, 0, 0, 10, 10, false, false,
                     false, true);
    // The numbers rise from a.txt to b.txt to c.txt, so sorting by one of them upwards gives a
    // known order.
    B = List.AddItem("b.txt", ftFile, "/bu/b.txt", "/out/b.txt", 45001, 0, 0, 20, 20, false, false,
                     false, true);
    List.AddItem("./sub/", ftDir, "/bu/sub", "/out/sub", 0, 0, 0, 0, 0, false, false, false, true);
    C = List.AddItem("c.txt", ftFile, "/bu/sub/c.txt", "/out/sub/c.txt", 45002, 0, 0, 30, 30, false,
                     false, false, true);
  }
};

// The request the tests start from. Anzahl matches the three files of TSample; it is what decides
// whether there is anything to confirm, so a test of the empty case sets it to 0.
TConfirmRequest Restore() {
  TConfirmRequest R;
  R.CMode = cmRestore;
  R.ContextMode = cmAll;
  R.Taskname = "daily.rsj";
  R.Source = "/bu/";
  R.sDest = "to: /out";
  R.Anzahl = 3;
  return R;
}

// Reads the file list as it stands, which holds only the files of the folder chosen in the tree:
// row 0 is a.txt under the root and c.txt under sub.
QString Cell(QDialog* D, int Row, int Column = 0) {
  auto* List = Find<QTreeView>(D, "lvFiles");
  return List->model()->index(Row, Column).data().toString();
}

// Flips the tick through the model's check state, the way the view does for its check box, so
// neither focus nor a current row is needed.
void ToggleRow(QDialog* D, int Row) {
  auto* List = Find<QTreeView>(D, "lvFiles");
  const QModelIndex Index = List->model()->index(Row, 0);
  const bool Ticked = Index.data(Qt::CheckStateRole).toInt() == Qt::Checked;
  List->model()->setData(Index, Ticked ? Qt::Unchecked : Qt::Checked, Qt::CheckStateRole);
}

TEST(ConfirmFilesDialog, ListsTicksAndAnswers) {
  TSample S;
  AnswerNextDialog([](QDialog* D) {
    EXPECT_EQ(D->windowTitle(), "Restore files [daily.rsj ]");
    EXPECT_EQ(Find<QLabel>(D, "lblDir")->text(), "From directory:");
    EXPECT_EQ(Find<QLabel>(D, "lblBase")->text(), "/bu");
    EXPECT_EQ(Find<QLabel>(D, "lblDest")->text(), "to: /out");
    // "From directory:" names the backup folder, and the target comes after
    // it, on screen and in the order a screen reader reads the labels.
    auto* Base = Find<QLabel>(D, "lblBase");
    auto* Dest = Find<QLabel>(D, "lblDest");
    EXPECT_EQ(Find<QLabel>(D, "lblDir")->buddy(), Base);
    EXPECT_LT(Base->y(), Dest->y());
    // Positions among the children can only be compared under one parent, so a difference here has
    // to end the handler.
    ASSERT_EQ(Base->parent(), Dest->parent());
    EXPECT_LT(Base->parent()->children().indexOf(Base), Dest->parent()->children().indexOf(Dest));
    // With a screen reader Tab reads them in that order too.
    SetStaticTabStops(D, true);
    EXPECT_EQ(zvuitest::LabelsAfterTheirFields(D), std::vector<std::string>{});
    EXPECT_EQ(Base->nextInFocusChain(), Dest);
    // Taken back before the focus is checked below, so that the labels no longer take part in the
    // Tab order.
    SetStaticTabStops(D, false);
    EXPECT_EQ(Cell(D, 0), "a.txt");
    EXPECT_EQ(Cell(D, 1), "b.txt");
    EXPECT_EQ(Find<QLabel>(D, "lbCount")->text(), "3 files selected");
    // The focus starts on No, so confirming takes a deliberate step.
    EXPECT_TRUE(Find<QWidget>(D, "btNo")->hasFocus());
    ToggleRow(D, 1);
    // The count covers all folders, not just the one shown: a.txt and c.txt remain.
    EXPECT_EQ(Find<QLabel>(D, "lbCount")->text(), "2 files selected");
    // The root folder is now partly ticked.
    auto* Tree = Find<QTreeView>(D, "tvFiles");
    EXPECT_EQ(Tree->model()->index(0, 0).data(Qt::CheckStateRole).toInt(), Qt::PartiallyChecked);
    zvuitest::Click(D, "btYes");
  });
  TConfirmFiles Dialog;
  EXPECT_TRUE(Dialog.Execute(Restore(), S.List));
  // Execute writes the ticks back into the caller's list, and this is how the caller learns which
  // files to restore.
  EXPECT_TRUE(S.List.GetSelected(S.A));
  EXPECT_FALSE(S.List.GetSelected(S.B));
  EXPECT_TRUE(S.List.GetSelected(S.C));

  // The same dialog object is used again; Escape counts as No.
  AnswerNextDialog([](QDialog* D) { zvuitest::Key(D, Qt::Key_Escape); });
  EXPECT_FALSE(Dialog.Execute(Restore(), S.List));
}

TEST(ConfirmFilesDialog, SpaceTicksRowsAndBranches) {
  TSample S;
  AnswerNextDialog([](QDialog* D) {
    auto* Files = Find<QTreeView>(D, "lvFiles");
    Files->setFocus();
    Files->setCurrentIndex(Files->model()->index(0, 0));
    QTest::keyClick(Files, Qt::Key_Space);
    // Only a.txt loses its tick, which leaves b.txt and c.txt and the root partly ticked.
    EXPECT_EQ(Find<QLabel>(D, "lbCount")->text(), "2 files selected");
    auto* Tree = Find<QTreeView>(D, "tvFiles");
    Tree->setFocus();
    Tree->setCurrentIndex(Tree->model()->index(0, 0));
    QTest::keyClick(Tree, Qt::Key_Space);  // the root was partly ticked: all of it now
    EXPECT_EQ(Find<QLabel>(D, "lbCount")->text(), "3 files selected");
    // The root is fully ticked now, so Space clears the whole branch, c.txt in sub included, and
    // the count goes blank.
    QTest::keyClick(Tree, Qt::Key_Space);
    EXPECT_EQ(Find<QLabel>(D, "lbCount")->text(), "");
    zvuitest::Click(D, "btNo");
  });
  TConfirmFiles Dialog;
  EXPECT_FALSE(Dialog.Execute(Restore(), S.List));
  // The ticks reach the list even when the answer is No. A caller must go by the return value and
  // not expect an unchanged list.
  EXPECT_FALSE(S.List.GetSelected(S.C));
}

TEST(ConfirmFilesDialog, AssistiveSelectionShowsFoldersAndTogglesTicks) {
  // A screen reader selects a cell without making it the current one: a
  // folder so selected shows its files, a file row so selected or
  // unselected ("Toggle") changes its tick; moving the current row does not.
  TSample S;
  AnswerNextDialog([](QDialog* D) {
    auto* Files = Find<QTreeView>(D, "lvFiles");
    auto* Tree = Find<QTreeView>(D, "tvFiles");
    const QModelIndex Sub = Tree->model()->index(0, 0, Tree->model()->index(0, 0));
    // Selects through the selection model alone, so the current index stays where it was, as with
    // a screen reader.
    Tree->selectionModel()->select(Sub, QItemSelectionModel::ClearAndSelect);
    EXPECT_EQ(Cell(D, 0), "c.txt");
    // Back to the root, so that the rows used below are a.txt and b.txt again.
    Tree->setCurrentIndex(Tree->model()->index(0, 0));
    Files->setCurrentIndex(Files->model()->index(0, 0));
    // Gives the event loop a turn, so that a tick changed late by moving the current row would
    // show up in the count.
    QTest::qWait(1);
    EXPECT_EQ(Find<QLabel>(D, "lbCount")->text(), "3 files selected");
    // Select without Clear adds row 1 and leaves the rest of the selection alone, so b.txt is the
    // only tick to change: 3 becomes 2, and the Deselect below makes it 3 again.
    Files->selectionModel()->select(Files->model()->index(1, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    QTest::qWait(1);
    EXPECT_EQ(Find<QLabel>(D, "lbCount")->text(), "2 files selected");
    Files->selectionModel()->select(Files->model()->index(1, 0), QItemSelectionModel::Deselect | QItemSelectionModel::Rows);
    QTest::qWait(1);
    EXPECT_EQ(Find<QLabel>(D, "lbCount")->text(), "3 files selected");
    zvuitest::Click(D, "btNo");
  });
  TConfirmFiles Dialog;
  EXPECT_FALSE(Dialog.Execute(Restore(), S.List));
}

TEST(ConfirmFilesDialog, TheRowsAccessibleToggleTicksTheCurrentRowToo) {
  // The toggle a screen reader offers on a row changes that row's tick,
  // whether or not it is the current row; a click on another row does not.
  TSample S;
  AnswerNextDialog([](QDialog* D) {
    auto* Files = Find<QTreeView>(D, "lvFiles");
    Files->setFocus();
    // Clicks in column 1, because the check box is in column 0 and a click there could change the
    // tick. visualRect is given in the coordinates of the viewport, which therefore receives the
    // click.
    auto ClickRow = [Files](int Row) {
      QTest::mouseClick(Files->viewport(), Qt::LeftButton, Qt::NoModifier,
                        Files->visualRect(Files->model()->index(Row, 1)).center());
      QTest::qWait(1);
    };
    ClickRow(0);
    EXPECT_EQ(Find<QLabel>(D, "lbCount")->text(), "3 files selected");
    QAccessibleInterface* View = QAccessible::queryAccessibleInterface(Files);
    ASSERT_NE(View, nullptr);
    // Finds a cell by the name a screen reader would read. Column headers are skipped, and nullptr
    // is returned when no cell has that name; it is called again for each step rather than keeping
    // an interface across changes.
    auto CellOf = [View](const QString& Name) -> QAccessibleInterface* {
      for (int i = 0; i < View->childCount(); ++i)
        if (QAccessibleInterface* Child = View->child(i);
            Child && Child->role() != QAccessible::ColumnHeader && Child->text(QAccessible::Name) == Name)
          return Child;
      return nullptr;
    };
    struct TStep {
      const char* Row;
      const char* Count;
    };
    // Starting from three ticks: a.txt off gives 2, a.txt on gives 3, b.txt off gives 2, a.txt off
    // gives 1. The list covers the current row, a row that is not current, and the singular form
    // of the text.
    for (const TStep& Step : {TStep{"a.txt", "2 files selected"}, TStep{"a.txt", "3 files selected"},
                              TStep{"b.txt", "2 files selected"}, TStep{"a.txt", "1 file selected"}}) {
      SCOPED_TRACE(Step.Row);
      QAccessibleInterface* Cell = CellOf(QString::fromUtf8(Step.Row));
      ASSERT_NE(Cell, nullptr);
      ASSERT_NE(Cell->actionInterface(), nullptr);
      // Checked before the action is run, so that a missing action can be told from one without
      // effect.
      EXPECT_TRUE(Cell->actionInterface()->actionNames().contains(QAccessibleActionInterface::toggleAction()));
      Cell->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
      QTest::qWait(1);
      // Row 0 stays current even in the step that toggles b.txt in row 1.
      EXPECT_EQ(Files->currentIndex().row(), 0);
      EXPECT_EQ(Find<QLabel>(D, "lbCount")->text(), Step.Count);
    }
    // A mouse click moves the current row without ticking anything.
    ClickRow(1);
    EXPECT_EQ(Files->currentIndex().row(), 1);
    EXPECT_EQ(Find<QLabel>(D, "lbCount")->text(), "1 file selected");
    zvuitest::Click(D, "btNo");
  });
  TConfirmFiles Dialog;
  EXPECT_FALSE(Dialog.Execute(Restore(), S.List));
}

TEST(ConfirmFilesDialog, SpaceOnARowGivesTheRowTheNewCount) {
  // Space on a folder row ticks or unticks all of its files: the row's
  // description, which a screen reader is told of, holds the new count, as
  // a file row's does; nothing chosen is said too (the count label is blank).
  TSample S;
  AnswerNextDialog([](QDialog* D) {
    struct TCase {
      const char* List;
      int Row;
      const char* Said;
    };
    // Each case starts from the ticks the one before left: Space on the root clears all three
    // files, a second Space ticks them again, and Space on b.txt leaves two.
    for (const TCase& C : {TCase{"tvFiles", 0, "No files selected"}, TCase{"tvFiles", 0, "3 files selected"},
                           TCase{"lvFiles", 1, "2 files selected"}}) {
      SCOPED_TRACE(std::string(C.List) + " " + C.Said);
      auto* List = Find<QTreeView>(D, C.List);
      List->setFocus();
      List->setCurrentIndex(List->model()->index(C.Row, 0));
      QTest::keyClick(List, Qt::Key_Space);
      QTest::qWait(1);
      // The model supplies the description; the check on the accessible cell below makes sure the
      // same text reaches a screen reader.
      EXPECT_EQ(List->model()->index(C.Row, 0).data(Qt::AccessibleDescriptionRole).toString(), C.Said);
      QAccessibleInterface* View = QAccessible::queryAccessibleInterface(List);
      QAccessibleInterface* Cell = View->tableInterface()->cellAt(C.Row, 0);
      ASSERT_NE(Cell, nullptr);
      EXPECT_EQ(Cell->text(QAccessible::Description), C.Said);
    }
    zvuitest::Click(D, "btNo");
  });
  TConfirmFiles Dialog;
  EXPECT_FALSE(Dialog.Execute(Restore(), S.List));
}

TEST(ConfirmFilesDialog, EveryButtonHasAnAltKeyOfItsOwn) {
  TSample S;
  AnswerNextDialog([](QDialog* D) {
    // Maps each Alt key to the text of the button that has it, so that a clash can name both
    // buttons.
    QMap<QChar, QString> Taken;
    for (QAbstractButton* B : D->findChildren<QAbstractButton*>()) {
      const QString Text = B->text();
      const qsizetype At = Text.indexOf('&');
      // Skips a button without a mnemonic, and one whose text ends in the ampersand, where no key
      // follows.
      if (At < 0 || At + 1 >= Text.size()) continue;
      // Alt keys do not depend on case, so "&S" and "&s" have to count as the same key.
      const QChar Key = Text.at(At + 1).toLower();
      EXPECT_FALSE(Taken.contains(Key)) << Text.toStdString() << " and " << Taken.value(Key).toStdString();
      Taken.insert(Key, Text);
    }
    // A lower bound, so that the test cannot pass just because the buttons have lost their
    // mnemonics.
    EXPECT_GE(Taken.size(), 9);
    zvuitest::Click(D, "btNo");
  });
  TConfirmFiles Dialog;
  EXPECT_FALSE(Dialog.Execute(Restore(), S.List));
}

TEST(ConfirmFilesDialog, YesWithNothingTickedStaysOpen) {
  TSample S;
  auto Message = std::make_shared<std::string>();
  AnswerNextDialog([Message](QDialog* D) {
    auto* Tree = Find<QTreeView>(D, "tvFiles");
    // Unticking the root branch unticks everything.
    Tree->model()->setData(Tree->model()->index(0, 0), Qt::Unchecked, Qt::CheckStateRole);
    EXPECT_EQ(Find<QLabel>(D, "lbCount")->text(), "");
    // Queued before the click on Yes, which opens the message box and does not return until it is
    // answered.
    AnswerNextMessage(Message);
    zvuitest::Click(D, "btYes");
    // The refusal must leave the dialog open with its controls working, which the clicks that
    // follow then use.
    EXPECT_TRUE(D->isVisible());
    zvuitest::Click(D, "btSelectAll");
    EXPECT_EQ(Find<QLabel>(D, "lbCount")->text(), "3 files selected");
    zvuitest::Click(D, "btYes");
  });
  TConfirmFiles Dialog;
  EXPECT_TRUE(Dialog.Execute(Restore(), S.List));
  EXPECT_EQ(*Message, "No files selected!");
}

TEST(ConfirmFilesDialog, NothingToConfirmShowsOnlyABox) {
  TSample S;
  auto Message = std::make_shared<std::string>();
  // Only a message is queued, with no handler for the dialog, because Execute must return before
  // showing it. The list still holds three files: the zero in the request decides.
  AnswerNextMessage(Message);
  TConfirmRequest R = Restore();
  R.Anzahl = 0;
  TConfirmFiles Dialog;
  EXPECT_FALSE(Dialog.Execute(R, S.List));
  EXPECT_EQ(*Message, "No matching files found!");
}

TEST(ConfirmFilesDialog, SearchAndSort) {
  TSample S;
  auto Message = std::make_shared<std::string>();
  AnswerNextDialog([Message](QDialog* D) {
    // Part of a name is enough. The file lies in sub while the root is shown, so the search has to
    // look beyond the visible folder.
    zvuitest::Type(D, "edSearch", "c.t");
    zvuitest::Click(D, "btFind");
    // The hit's folder is shown and the hit is the current row.
    auto* List = Find<QTreeView>(D, "lvFiles");
    EXPECT_EQ(List->currentIndex().data().toString(), "c.txt");
    // The tree's caption for a folder carries a file count after the name; sub holds one file.
    EXPECT_EQ(Find<QTreeView>(D, "tvFiles")->currentIndex().data().toString(), "sub (1)");
    AnswerNextMessage(Message);
    Find<QLineEdit>(D, "edSearch")->setText("nothing");
    zvuitest::Click(D, "btFindNext");
    // Back to the root folder, sorted by name descending at the first click.
    Find<QTreeView>(D, "tvFiles")->setCurrentIndex(Find<QTreeView>(D, "tvFiles")->model()->index(0, 0));
    // Emits the header's signal directly, which runs the connected sorting without a mouse click.
    // The list starts sorted by name upwards, so the first click turns it round.
    List->header()->sectionClicked(0);
    EXPECT_EQ(Cell(D, 0), "b.txt");
    // A change to another column starts upwards again, and a.txt has the lowest values.
    List->header()->sectionClicked(2);
    EXPECT_EQ(Cell(D, 0), "a.txt");
    zvuitest::Click(D, "btNo");
  });
  TConfirmFiles Dialog;
  EXPECT_FALSE(Dialog.Execute(Restore(), S.List));
  EXPECT_EQ(*Message, "No matching files for Cleanup found!");
}

// Return and the keypad's Enter in the search field search; the dialog's
// default button ("Yes", which restores what is ticked) never takes them.
TEST(ConfirmFilesDialog, ReturnInSearchSearchesAndAnswersNothing) {
  TSample S;
  AnswerNextDialog([](QDialog* D) {
    auto* Search = Find<QLineEdit>(D, "edSearch");
    auto* Tree = Find<QTreeView>(D, "tvFiles");
    Search->setFocus();
    Search->setText("c.t");
    // The two keys differ for Qt: Return is the main key, while Enter comes from the keypad and
    // carries the keypad modifier.
    for (const auto& [Key, Modifiers] : {std::pair{Qt::Key_Return, Qt::NoModifier},
                                         std::pair{Qt::Key_Enter, Qt::KeypadModifier}}) {
      // Goes back to the root before each key; otherwise the second pass would find the result of
      // the first and prove nothing.
      Tree->setCurrentIndex(Tree->model()->index(0, 0));
      QTest::keyClick(Search, Key, Modifiers);
      EXPECT_TRUE(D->isVisible());
      EXPECT_EQ(Tree->currentIndex().data().toString(), "sub (1)");
      EXPECT_EQ(Find<QTreeView>(D, "lvFiles")->currentIndex().data().toString(), "c.txt");
    }
    zvuitest::Click(D, "btNo");
  });
  TConfirmFiles Dialog;
  EXPECT_FALSE(Dialog.Execute(Restore(), S.List));
}

TEST(ConfirmFilesDialog, ShowAndCompareStartTheProgramsWithTheFiles) {
  zvtest::TempDir Tmp;
  // Real files are needed, since comparing checks that the original exists before it starts a
  // program.
  zvtest::WriteFileBytes(Tmp / "saved.txt", "then\n");
  zvtest::WriteFileBytes(Tmp / "now.txt", "now\n");
  TFileTransferList List;
  List.AddItem("./", ftDir, Tmp.path(), Tmp.path(), 0, 0, 0, 0, 0, false, false, false, true);
  List.AddItem("saved.txt", ftFile, Tmp / "saved.txt", Tmp / "now.txt", 45000, 0, 0, 5, 5, false,
               false, false, true);
  // The saved side exists but the target gone.txt was never written, so comparing this entry must
  // fail on the original alone.
  List.AddItem("gone.txt", ftFile, Tmp / "saved.txt", Tmp / "gone.txt", 45000, 0, 0, 5, 5, false,
               false, false, true);
  std::vector<std::vector<std::string>> Started;
  auto Message = std::make_shared<std::string>();
  TConfirmFiles Dialog;
  TViewerSettings Viewer;
  Viewer.CompareProg = "/bin/true";
  Viewer.CompareOptions = "-x";
  Dialog.SetViewer(Viewer);
  // Takes the place of the real program start: the arguments are recorded and nothing is run. It
  // has to be set before Execute, as the handler calls ShowFile and CompareFile while the dialog
  // is open.
  Dialog.StartProgram = [&](const std::vector<std::string>& Args, const std::string&) {
    Started.push_back(Args);
  };
  AnswerNextDialog([&](QDialog* D) {
    auto* Files = Find<QTreeView>(D, "lvFiles");
    Files->setCurrentIndex(Files->model()->index(0, 0));
    // Both methods work on the current row, so the index has to be set first.
    Dialog.ShowFile();
    Dialog.CompareFile();
    Files->setCurrentIndex(Files->model()->index(1, 0));
    AnswerNextMessage(Message);
    Dialog.CompareFile();
    zvuitest::Click(D, "btNo");
  });
  TConfirmRequest R = Restore();
  R.Source = Tmp.path();
  Dialog.Execute(R, List);
  // Three calls but two starts: the last comparison ends in the message. ASSERT guards the element
  // access below.
  ASSERT_EQ(Started.size(), 2u);
  EXPECT_EQ(Started[0], (std::vector<std::string>{"xdg-open", Tmp / "saved.txt"}));
  // The original comes first, then the saved file, and the options after both.
  EXPECT_EQ(Started[1],
            (std::vector<std::string>{"/bin/true", Tmp / "now.txt", Tmp / "saved.txt", "-x"}));
  EXPECT_EQ(*Message, "Original file not found: \"" + (Tmp / "gone.txt") + "\"");
}

TEST(ConfirmFilesDialog, ARunOnAnotherThreadIsConfirmedThroughTheDialog) {
  TSample S;
  TQtFileConfirmer Confirmer;
  ASSERT_TRUE(Confirmer.CanConfirm());
  AnswerNextDialog([](QDialog* D) {
    ToggleRow(D, 0);
    zvuitest::Click(D, "btYes");
  });
  // Written by the worker thread and read only after the join, so no lock is needed.
  bool Yes = false;
  QEventLoop Loop;
  // ConfirmFiles is called from the worker as a real run would do it, and holds that thread until
  // the dialog is answered. The dialog itself has to live on the main thread, as Qt allows widgets
  // only there.
  std::thread Run([&] {
    Yes = Confirmer.ConfirmFiles(Restore(), S.List);
    // A queued call is carried out by the thread of Loop. Should the worker finish before exec
    // starts, the call waits in the queue, whereas a direct quit would be lost.
    QMetaObject::invokeMethod(&Loop, &QEventLoop::quit, Qt::QueuedConnection);
  });
  // The loop must run before the join: joining first would block the main thread, which the dialog
  // needs, and neither thread could go on.
  Loop.exec();
  Run.join();
  EXPECT_TRUE(Yes);
  // The tick removed in the dialog must also reach the list the worker passed in.
  EXPECT_FALSE(S.List.GetSelected(S.A));
}

}  // namespace
