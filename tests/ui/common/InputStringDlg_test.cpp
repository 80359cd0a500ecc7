// The one-line input: what each way of closing hands back, the caption it
// keeps, and the prompt that logic asks from its own thread.
#include "ui/common/InputStringDlg.h"

#include <QEventLoop>
#include <QLabel>
#include <QLineEdit>
#include <QThread>
#include <gtest/gtest.h>
#include <thread>

#include "core/Prompts.h"
#include "support/UiTestSupport.h"

namespace {

using zvuitest::AnswerNextDialog;
using zvuitest::Find;

// Opens the one-line input and answers it from a function registered beforehand, since Execute
// returns only once the dialog is closed. The text goes in and out through one string, which must
// stay "old" when the dialog is cancelled or escaped. The last test asks from a worker thread
// while the GUI thread runs an event loop that shows the dialog.
TEST(InputStringDialog, OnlyOkHandsTheTextOver) {
  struct Case {
    const char* Name;
    std::function<void(QDialog*)> Answer;
    bool Result;
    const char* Text;
  } Cases[] = {
      {"OK", [](QDialog* D) { zvuitest::Type(D, "TextFeld", "new"); zvuitest::Click(D, "OKBtn"); }, true, "new"},
      {"Enter", [](QDialog* D) { zvuitest::Type(D, "TextFeld", "typed"); zvuitest::Key(D, Qt::Key_Return); }, true,
       "typed"},
      {"Cancel", [](QDialog* D) { zvuitest::Type(D, "TextFeld", "x"); zvuitest::Click(D, "CancelBtn"); }, false, "old"},
      {"Escape", [](QDialog* D) { zvuitest::Type(D, "TextFeld", "x"); zvuitest::Key(D, Qt::Key_Escape); }, false, "old"},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    AnswerNextDialog([&](QDialog* D) {
      // The field starts with the old text, all of it selected, so typing
      // replaces it.
      EXPECT_EQ(Find<QLineEdit>(D, "TextFeld")->text(), "old");
      EXPECT_EQ(Find<QLabel>(D, "SuffixText")->text(), "MiB");
      C.Answer(D);
    });
    std::string Text = "old";
    TInputStringDialog Dialog;
    EXPECT_EQ(Dialog.Execute(kDefaultDialogPos, "Split size", "Size of a part:", "MiB", Text), C.Result);
    EXPECT_EQ(Text, C.Text);
  }
}

TEST(InputStringDialog, EmptyTitleKeepsTheCaptionAndNoSuffixHidesItsLabel) {
  AnswerNextDialog([](QDialog* D) {
    EXPECT_EQ(D->windowTitle(), "Edit text");
    EXPECT_FALSE(Find<QLabel>(D, "SuffixText")->isVisible());
    EXPECT_EQ(Find<QLabel>(D, "Descriptor")->text(), "Name:");
    zvuitest::Click(D, "CancelBtn");
  });
  std::string Text;
  EXPECT_FALSE(InputStringSuffixAtUi(kDefaultDialogPos, "", "Name:", "", Text));
}

TEST(InputStringDialog, LogicAsksFromItsOwnThread) {
  const QThread* GuiThread = QThread::currentThread();
  bool ShownOnGuiThread = false;
  AnswerNextDialog([&](QDialog* D) {
    ShownOnGuiThread = QThread::currentThread() == GuiThread;
    EXPECT_EQ(D->windowTitle(), "Add item");
    Find<QLineEdit>(D, "TextFeld")->insert("Grüße *.odt");
    zvuitest::Click(D, "OKBtn");
  });
  QEventLoop Loop;
  bool Result = false;
  std::string Text;
  std::thread Worker([&] {
    Result = InputStringAt(kDefaultDialogPos, "Add item", "File types:", Text);
    // Queued, because the loop belongs to the GUI thread: a direct quit before exec has started
    // would have no effect, while the queued one waits until the loop runs.
    QMetaObject::invokeMethod(&Loop, &QEventLoop::quit, Qt::QueuedConnection);
  });
  // The loop has to run before join: the worker waits for an answer that only the GUI thread can
  // give, so joining first would block both.
  Loop.exec();
  // After join the worker has ended, so Result and Text can be read here without a lock.
  Worker.join();
  EXPECT_TRUE(ShownOnGuiThread);
  EXPECT_TRUE(Result);
  EXPECT_EQ(Text, "Grüße *.odt");
}

}  // namespace
