// The placeholder dialogs: what each page returns, the pages reached
// through their switch items, the cycle of an alternating placeholder, and
// the source folder with placeholders.
#include "ui/editor/PlaceHolderDlg.h"

#include <QGroupBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QSpinBox>
#include <QTest>
#include <gtest/gtest.h>

#include "support/UiTestSupport.h"
#include "ui/common/Accessibility.h"
#include "ui/editor/PhDirDlg.h"

namespace {

using zvuitest::AnswerNextDialog;
using zvuitest::Find;

// Clicks the item with Text on the page shown.
void ClickItem(QDialog* D, const char* Text) {
  // Hidden buttons are passed over because the same text can occur on more than one page, as
  // "Other" does. The mnemonic is stripped, so callers give the text as a user reads it.
  for (QRadioButton* Button : D->findChildren<QRadioButton*>())
    if (Button->isVisible() && WithoutMnemonic(Button->text()) == QString::fromUtf8(Text)) {
      // On its text: a click beside it in the stretched cell is no click.
      QTest::mouseClick(Button, Qt::LeftButton, {}, QPoint(8, Button->height() / 2));
      return;
    }
  // Reached only when no visible item matched. The failure is recorded without ending the caller,
  // which can still go on to close its dialog.
  ADD_FAILURE() << "no item " << Text;
}

TEST(PlaceHolderDialog, EachWayOfChoosingReturnsItsPlaceholder) {
  struct Case {
    const char* Name;
    TPhType Kind;
    std::function<void(QDialog*)> Choose;
    const char* Result;
  } const Cases[] = {
      {"preselected", ptPreEx, [](QDialog*) {}, "%taskname%"},
      {"after backup", ptPostEx, [](QDialog* D) { ClickItem(D, "Backup status"); }, "%status%"},
      {"alternating weeks",
       ptTime,
       [](QDialog* D) {
         ClickItem(D, "Other");
         // The cycle box stays hidden on this page until the alternating item is chosen.
         EXPECT_FALSE(Find<QSpinBox>(D, "edCycle")->isVisible());
         ClickItem(D, "Alternating weeks:");
         auto* Cycle = Find<QSpinBox>(D, "edCycle");
         EXPECT_TRUE(Cycle->isVisible());
         EXPECT_EQ(Cycle->maximum(), 53);
         // The cycle length becomes part of the placeholder after the "#": 4 weeks give "%w#4%".
         Cycle->setValue(4);
       },
       "%w#4%"},
      {"back from time", ptTime,
       [](QDialog* D) {
         // The first "Other" leaves the opening page and the second, an item on the page reached,
         // leads back. The year item is then found among the visible ones again.
         ClickItem(D, "Other");
         ClickItem(D, "Other");
         ClickItem(D, "Year (e.g. 2010)");
       },
       "%year%"},
      {"system folders", ptPath,
       [](QDialog* D) {
         ClickItem(D, "Other environment variables");
         ClickItem(D, "System data folder (/var/lib)");
       },
       "%programdata%"},
      {"date from a command", ptPreEx,
       [](QDialog* D) {
         // The date page can be reached from a command's placeholders too, and its items return
         // the same kind of result as when time was asked for directly.
         ClickItem(D, "Date and time");
         ClickItem(D, "Week of year (01 .. 53)");
       },
       "%week%"},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    AnswerNextDialog([&](QDialog* D) {
      C.Choose(D);
      zvuitest::Click(D, "OKBtn");
    });
    EXPECT_EQ(SelectPlaceholderUi(TPoint{20, 20}, C.Kind, ""), C.Result);
  }
  AnswerNextDialog([](QDialog* D) {
    EXPECT_EQ(Find<QGroupBox>(D, "gbPlaceholder")->title(), "Placeholder for subject");
    ClickItem(D, "Status of action");
    // An item has been chosen by now, so the empty result below shows that Escape discards a
    // choice already made.
    zvuitest::Key(D, Qt::Key_Escape);
  });
  EXPECT_EQ(SelectPlaceholderUi(TPoint{-1, -1}, ptMail, "subject"), "");
}

TEST(PlaceHolderDialog, CoreAsksThroughTheInstalledDialog) {
  // The test needs a process without a handler. That is why the handler is taken out again at the
  // end: left in place, it would fail this check when the tests are repeated in one process.
  EXPECT_FALSE(HasSelectPlaceholderHandler());
  InstallPlaceholderDialog();
  EXPECT_TRUE(HasSelectPlaceholderHandler());
  AnswerNextDialog([](QDialog* D) {
    ClickItem(D, "Computer name");
    zvuitest::Click(D, "OKBtn");
  });
  // This is the core's function, not SelectPlaceholderUi, so an answer can only arrive through the
  // installed handler.
  EXPECT_EQ(SelectPlaceholder(TPoint{10, 10}, ptOtherLog, ""), "%computername%");
  SetSelectPlaceholderHandler(nullptr);
}

TEST(PhDirDialog, ThePlaceholderGoesAtTheCaretAndOnlyOkTakesTheFolder) {
  AnswerNextDialog([](QDialog* D) {
    auto* Edit = Find<QLineEdit>(D, "edDir");
    EXPECT_EQ(Edit->text(), "/data/Invoices");
    Edit->setCursorPosition(5);  // after "/data"
    // The slash makes the text "/data//Invoices" and moves the caret to position 6, between the
    // two slashes. The placeholder inserted there gives "/data/%username%/Invoices".
    Edit->insert(QStringLiteral("/"));
    // The outer answer is already in use, so the placeholder dialog needs its own, armed before
    // the button opens it.
    AnswerNextDialog([](QDialog* Ph) {
      ClickItem(Ph, "User name");
      zvuitest::Click(Ph, "OKBtn");
    });
    zvuitest::Click(D, "btPlaceholder");
    EXPECT_EQ(Edit->text(), "/data/%username%/Invoices");
    zvuitest::Click(D, "OKBtn");
  });
  std::string Dir = "/data/Invoices";
  ASSERT_TRUE(EditPlaceholderDir(TPoint{-1, -1}, "Replacement for /data/Invoices", Dir));
  EXPECT_EQ(Dir, "/data/%username%/Invoices");

  AnswerNextDialog([](QDialog* D) {
    Find<QLineEdit>(D, "edDir")->setText("/elsewhere");
    zvuitest::Click(D, "CancelBtn");
  });
  // Dir still holds the result of the first dialog, so "/elsewhere" would show if Cancel wrote
  // anything back.
  EXPECT_FALSE(EditPlaceholderDir(TPoint{-1, -1}, "", Dir));
  EXPECT_EQ(Dir, "/data/%username%/Invoices");
}

}  // namespace
