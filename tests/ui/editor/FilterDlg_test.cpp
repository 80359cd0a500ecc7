// The text filter dialog: what OK gives the filter, the expression it
// refuses (the dialog stays open), the AND marker and Cancel.
#include "ui/editor/FilterDlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QRadioButton>
#include <gtest/gtest.h>

#include "support/TestSupport.h"
#include "support/UiTestSupport.h"

namespace {

using zvuitest::AnswerNextDialog;
using zvuitest::Find;

void SetExpr(QDialog* D, const char* Text) { Find<QComboBox>(D, "cbExpr")->setEditText(QString::fromUtf8(Text)); }

// Each case's Edit runs inside the open dialog. AnswerNextDialog has to be armed before
// EditTextFilter, because that call returns only once the dialog has been closed.
TEST(FilterDialog, OkGivesTheFilterItsModeAndText) {
  struct Case {
    const char* Name;
    std::function<void(QDialog*)> Edit;
    TFilterMode Mode;
    const char* Text;
    bool Regular;
  } const Cases[] = {
      // A file filter gives a mask without extension its ".*".
      {"empty matches all",
       [](QDialog* D) {
         zvuitest::Click(D, "rbMatching");
         // Empty text does not come back empty: the filter ends up with the mask that matches all,
         // "*.*".
         SetExpr(D, "");
       },
       fmInclude, "*.*", false},
      {"and of two masks",
       [](QDialog* D) {
         zvuitest::Click(D, "rbNotMatching");
         SetExpr(D, "*.tmp|*.bak");
         zvuitest::Click(D, "rbAnd");
         // The AND marker is a leading "+" kept in the expression itself. rbAnd turns
         // "*.tmp|*.bak" into "+*.tmp|*.bak", and rbOr takes the plus off again, so the filter
         // gets the plain list.
         EXPECT_EQ(Find<QComboBox>(D, "cbExpr")->currentText(), "+*.tmp|*.bak");
         zvuitest::Click(D, "rbOr");
         EXPECT_EQ(Find<QComboBox>(D, "cbExpr")->currentText(), "*.tmp|*.bak");
       },
       fmExclude, "*.tmp|*.bak", false},
      {"regular expression",
       [](QDialog* D) {
         zvuitest::Click(D, "rbMatching");
         SetExpr(D, "*");
         zvuitest::Click(D, "cbRegular");
         // Ticking the box converts the mask "*" into the expression ".". The next line replaces
         // that text, so the conversion is checked here and not in the result.
         EXPECT_EQ(Find<QComboBox>(D, "cbExpr")->currentText(), ".");
         SetExpr(D, "^report-[0-9]+\\.odt$");
       },
       fmInclude, "^report-[0-9]+\\.odt$", true},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    AnswerNextDialog([&](QDialog* D) {
      C.Edit(D);
      zvuitest::Click(D, "OKBtn");
    });
    // A new filter for each case, so that no mode or text from the case before can satisfy the
    // checks.
    TTextFilter Filter(true, true);
    ASSERT_TRUE(EditTextFilter("Backup files", "Filter for filenames", true, Filter, true));
    EXPECT_EQ(Filter.Mode(), C.Mode);
    EXPECT_EQ(Filter.GetFilter(), C.Text);
    EXPECT_EQ(Filter.Regular(), C.Regular);
  }
}

TEST(FilterDialog, ABadExpressionKeepsTheDialogOpenAndCancelChangesNothing) {
  auto Message = std::make_shared<std::string>();
  bool StayedOpen = false;
  AnswerNextDialog([&](QDialog* D) {
    zvuitest::Click(D, "rbMatching");
    zvuitest::Click(D, "cbRegular");
    SetExpr(D, "a(b");
    // Armed before the click on OK, since it is that click which brings up the refusal.
    zvuitest::AnswerNextMessage(Message);
    zvuitest::Click(D, "OKBtn");
    // Visibility has to be read before Cancel closes the dialog, and is carried out in a variable
    // for the check after EditTextFilter has returned.
    StayedOpen = D->isVisible();
    zvuitest::Click(D, "CancelBtn");
  });
  TTextFilter Filter(true, true);
  // The starting values differ from what the dialog is given: exclude against matching, "*.old"
  // against "a(b", a mask against a regular expression. Anything Cancel let through would show.
  Filter.SetMode(fmExclude);
  Filter.SetFilter("*.old");
  EXPECT_FALSE(EditTextFilter("Backup files", "Filter", true, Filter, true));
  EXPECT_TRUE(StayedOpen);
  // The refusal must also explain the syntax. It is recognised by two samples from that help, \D
  // and A+[bc]., not by its full wording.
  EXPECT_NE(Message->find("\\D"), std::string::npos) << *Message;
  EXPECT_NE(Message->find("A+[bc]."), std::string::npos) << *Message;
  EXPECT_EQ(Filter.Mode(), fmExclude);
  EXPECT_EQ(Filter.GetFilter(), "*.old");
  EXPECT_FALSE(Filter.Regular());
}

TEST(FilterDialog, TheHistoryKeepsWhatWasTaken) {
  zvtest::TempDir Dir;
  const std::string Ini = Dir / "Zembra.ini";
  // The history location is a setting outside this test's objects, so the test points it into its
  // own folder and resets it at the end, while Dir still exists.
  SetFilterHistoryIni(Ini, "FileFilter");
  AnswerNextDialog([](QDialog* D) {
    zvuitest::Click(D, "rbMatching");
    SetExpr(D, "*.odt|*.ods");
    zvuitest::Click(D, "OKBtn");
  });
  TTextFilter Filter(true, true);
  ASSERT_TRUE(EditTextFilter("Backup files", "Filter", false, Filter, false));
  AnswerNextDialog([](QDialog* D) {
    auto* Box = Find<QComboBox>(D, "cbExpr");
    // This dialog edits another filter object that never held the text, so the entry can only come
    // from the history. findText gives -1 when there is no such entry.
    EXPECT_NE(Box->findText(QStringLiteral("*.odt|*.ods")), -1);
    EXPECT_FALSE(Find<QCheckBox>(D, "cbRegular")->isVisible());
    zvuitest::Click(D, "CancelBtn");
  });
  TTextFilter Other(true, true);
  EXPECT_FALSE(EditTextFilter("Backup files", "Filter", false, Other, false));
  SetFilterHistoryIni("", "");
}

}  // namespace
