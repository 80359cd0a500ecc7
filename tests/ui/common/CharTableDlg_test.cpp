// The character table: the code of the chosen cell, the hexadecimal field
// that moves to a cell, and what cancelling gives.
#include "ui/common/CharTableDlg.h"

#include <QLineEdit>
#include <QTableWidget>
#include <QTest>
#include <gtest/gtest.h>

#include "support/UiTestSupport.h"

namespace {

using zvuitest::AnswerNextDialog;
using zvuitest::Find;

// Each row pairs a handler that works the open dialog with the code SelectCharFromTable must then
// return. The handler is queued before the call, and picks a cell directly, through the hex field
// or by double click. The grid has 16 columns, so a cell's code is row * 16 + column.
TEST(CharTableDialog, ChosenCellGivesItsCode) {
  struct Case {
    const char* Name;
    std::function<void(QDialog*)> Answer;
    int Code;
  } Cases[] = {
      {"cell of A, Select",
       [](QDialog* D) {
         auto* Grid = Find<QTableWidget>(D, "CharGrid");
         EXPECT_EQ(Grid->item(4, 1)->text(), "A");
         // Row 4, column 1 gives 4 * 16 + 1 = 65, the code of A.
         Grid->setCurrentCell(4, 1);
         zvuitest::Click(D, "OKBtn");
       },
       65},
      {"hex value moves to its cell",
       [](QDialog* D) {
         zvuitest::Type(D, "leValue", "4A");
         auto* Grid = Find<QTableWidget>(D, "CharGrid");
         // 0x4A is 74, which is 4 * 16 + 10.
         EXPECT_EQ(Grid->currentRow(), 4);
         EXPECT_EQ(Grid->currentColumn(), 10);
         zvuitest::Key(D, Qt::Key_Return);
       },
       0x4A},
      {"text that is no code in the table is ignored",
       [](QDialog* D) {
         zvuitest::Type(D, "leValue", "e9");
         // The earlier e9 selected code 233. Neither an over-long value, an empty field nor
         // non-hex letters may move the selection, so OK still returns 0xE9.
         zvuitest::Type(D, "leValue", "1FF");
         Find<QLineEdit>(D, "leValue")->clear();
         zvuitest::Type(D, "leValue", "zz");
         zvuitest::Click(D, "OKBtn");
       },
       0xE9},
      {"double click is Select",
       [](QDialog* D) {
         auto* Grid = Find<QTableWidget>(D, "CharGrid");
         // The rectangle is in viewport coordinates, so the clicks go to the viewport, not to the
         // grid.
         const QRect Cell = Grid->visualItemRect(Grid->item(15, 15));
         // An item view takes a double click after the click it follows.
         QTest::mouseClick(Grid->viewport(), Qt::LeftButton, Qt::NoModifier, Cell.center());
         QTest::mouseDClick(Grid->viewport(), Qt::LeftButton, Qt::NoModifier, Cell.center());
       },
       255},
      {"Cancel",
       [](QDialog* D) {
         // A selected cell must not leak out: cancelling returns 0, not 65.
         Find<QTableWidget>(D, "CharGrid")->setCurrentCell(4, 1);
         zvuitest::Click(D, "CancelBtn");
       },
       0},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    AnswerNextDialog(C.Answer);
    EXPECT_EQ(SelectCharFromTable(kDefaultDialogPos, "DejaVu Sans Mono"), C.Code);
  }
}

}  // namespace
