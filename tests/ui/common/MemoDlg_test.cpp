// The multi-line input: comma text and plain text in and out, and the width
// it takes for long lines.
#include "ui/common/MemoDlg.h"

#include <QGuiApplication>
#include <QPlainTextEdit>
#include <QScreen>
#include <gtest/gtest.h>

#include "core/Prompts.h"
#include "support/UiTestSupport.h"

namespace {

using zvuitest::AnswerNextDialog;
using zvuitest::Find;

// Comma text is shown one item a line and quoted again on OK: the line x, y needs quotes for its
// comma and space, and the quotes around q are doubled inside an outer pair. The line break at the
// end adds no empty item. Plain text keeps its empty lines and comes back with CR LF after each
// line, the last included, so even an unedited "one, two" grows by a line end.
TEST(MemoDialog, ListsAndTextsComeBackInTheirForm) {
  struct Case {
    const char* Name;
    bool Comma;
    const char* In;
    const char* Shown;
    const char* Edited;
    const char* Out;
  } Cases[] = {
      {"comma text unchanged", true, "a,\"b c\"", "a\nb c", nullptr, "a,\"b c\""},
      {"comma text edited", true, "a", "a", "a\nx, y\n\"q\"\n", "a,\"x, y\",\"\"\"q\"\"\""},
      {"plain text", false, "one\r\ntwo", "one\ntwo", nullptr, "one\r\ntwo\r\n"},
      {"plain text edited", false, "", "", "first\n\nthird", "first\r\n\r\nthird\r\n"},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    AnswerNextDialog([&](QDialog* D) {
      auto* Memo = Find<QPlainTextEdit>(D, "Memo");
      EXPECT_EQ(Memo->toPlainText(), QString::fromUtf8(C.Shown));
      // A null Edited leaves the text as shown, which tests the way in and out alone.
      if (C.Edited) Memo->setPlainText(QString::fromUtf8(C.Edited));
      zvuitest::Click(D, "OKBtn");
    });
    std::string Text = C.In;
    EXPECT_TRUE(C.Comma ? EditMemoList(kDefaultDialogPos, "Masks", "One mask a line:", Text)
                        : EditMemoText(kDefaultDialogPos, "Note", "Note:", Text));
    EXPECT_EQ(Text, C.Out);
  }
}

TEST(MemoDialog, CancelAndEscapeChangeNothing) {
  // Key_unknown is never pressed; it stands for the Cancel button.
  for (Qt::Key Key : {Qt::Key_Escape, Qt::Key_unknown}) {
    AnswerNextDialog([Key](QDialog* D) {
      EXPECT_EQ(D->windowTitle(), "");
      Find<QPlainTextEdit>(D, "Memo")->setPlainText("changed");
      if (Key == Qt::Key_Escape) zvuitest::Key(D, Key);
      else zvuitest::Click(D, "CancelBtn");
    });
    std::string Text = "kept";
    EXPECT_FALSE(EditMemoText(kDefaultDialogPos, "", "", Text));
    EXPECT_EQ(Text, "kept");
  }
}

// Prepare sets the width without the dialog being shown. The bounds depend on the screen: 25 wide
// letters must need more than the designed width but less than half the work area, while 600 must
// hit that cap exactly.
TEST(MemoDialog, WidensForLongLinesUpToHalfTheWorkArea) {
  const int Half = QGuiApplication::primaryScreen()->availableGeometry().width() / 2;
  TMemoDialog Short;
  Short.Prepare("Masks", "", "a,b", true);
  const int Designed = Short.width();
  TMemoDialog Long;
  Long.Prepare("Masks", "", std::string(600, 'W'), false);
  EXPECT_EQ(Long.width(), Half);
  TMemoDialog Medium;
  Medium.Prepare("Masks", "", std::string(25, 'W'), false);
  EXPECT_GT(Medium.width(), Designed);
  EXPECT_LT(Medium.width(), Half);
}

}  // namespace
