// The main of the window tests: the application on Qt's offscreen platform
// (unless the caller chose a platform), with the windowed message box and
// prompter installed as the program installs them. A test that needs a
// process without an application (the start of the program itself) runs a
// child of this program with ZV_TEST_WITHOUT_APPLICATION set.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "core/MessageBox.h"
#include "core/Prompts.h"
#include "support/UiTestSupport.h"
#include "ui/common/GuiSession.h"
#include "ui/common/QtPrompter.h"
#include "ui/common/ScreenReaderWatch.h"
#include "ui/common/ShowMessageDlg.h"

namespace {

// An answer queued for a dialog that never showed means the checks inside
// it never ran: that test fails, and the answer goes so that it cannot
// answer a dialog of the next test. Each test counts the dialogs it left
// unanswered from nought.
class TPendingAnswerCheck : public testing::EmptyTestEventListener {
  void OnTestStart(const testing::TestInfo&) override { zvuitest::ResetUnansweredDialogs(); }
  void OnTestEnd(const testing::TestInfo&) override {
    const int Pending = zvuitest::DropPendingAnswers();
    if (Pending) ADD_FAILURE() << Pending << " dialog answer(s) left for dialogs that never showed";
  }
};

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  if (std::getenv("ZV_TEST_WITHOUT_APPLICATION")) return RUN_ALL_TESTS();
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  // The developer's desktop settings (a screen reader switched on, a dark
  // colour scheme) change what the windows do; the tests pin them. A test
  // that wants the screen reader's mode sets it itself.
  setenv("GSETTINGS_BACKEND", "memory", 1);
  std::unique_ptr<QApplication> App = CreateApplication(TApplicationOptions());
  if (!App) return 2;
  SetScreenReaderMode(false);
  SetMessageBoxHandler(std::make_shared<TQtMessageBox>());
  SetPromptHandler(std::make_shared<TQtPrompter>());
  testing::UnitTest::GetInstance()->listeners().Append(new TPendingAnswerCheck);
  const int Result = RUN_ALL_TESTS();
  SetMessageBoxHandler(nullptr);
  SetPromptHandler(nullptr);
  return Result;
}
