// The text window: shown until closed, shown for a time without buttons,
// and not at all for an empty text; logic reaches it through its handler.
#include "ui/common/ShowTextDlg.h"

#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QWidget>
#include <gtest/gtest.h>

#include "core/WinExecute.h"
#include "support/UiTestSupport.h"

namespace {

using zvuitest::AnswerNextDialog;
using zvuitest::Find;

TEST(TextWindow, ShowsTheTextUntilClosed) {
  // ShowTextWindow reaches the window only through this handler; it is taken out again at the end
  // so that it does not stay set for other tests.
  SetShowTextHandler(ShowTextWindowUi);
  AnswerNextDialog([](QDialog* D) {
    EXPECT_EQ(D->windowTitle(), "df");
    EXPECT_EQ(Find<QPlainTextEdit>(D, "memShow")->toPlainText(), "line 1\nline 2");
    EXPECT_TRUE(Find<QWidget>(D, "panButtons")->isVisible());
    zvuitest::Click(D, "btnOK");
  });
  ShowTextWindow("df", "line 1\nline 2", 0);
  SetShowTextHandler(nullptr);
}

TEST(TextWindow, TimedWindowHasNoButtonsAndClosesItself) {
  // Both flags start with the opposite of what is expected, so the test fails if the window never
  // comes up.
  bool ButtonsShown = true;
  bool Visible = false;
  AnswerNextDialog([&](QDialog* D) {
    ButtonsShown = Find<QWidget>(D, "panButtons")->isVisible();
    Visible = D->isVisible();
  });
  TfrmShow Window;
  // The answer closes nothing, so Execute returns only when the second is over.
  Window.Execute("Backup", "Finished", 1);
  EXPECT_TRUE(Visible);
  EXPECT_FALSE(ButtonsShown);
  EXPECT_FALSE(Window.isVisible());
}

TEST(TextWindow, EmptyTextOrNegativeDelayShowsNothingToAnswer) {
  // The count is compared with its earlier value, as other tests may have left it above zero.
  const int Before = zvuitest::UnansweredDialogs();
  TfrmShow Window;
  Window.Execute("Backup", "", 0);
  Window.Execute("Backup", "Finished", -1);
  EXPECT_FALSE(Window.isVisible());
  EXPECT_EQ(zvuitest::UnansweredDialogs(), Before);
}

}  // namespace
