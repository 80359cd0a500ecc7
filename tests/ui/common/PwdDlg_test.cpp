// The password prompt driven as a user drives it: typing, OK, Cancel, Skip,
// Enter, the paste button, the F11 hint, and the prompt asked by a run's
// worker thread through the installed prompter.
#include "ui/common/PwdDlg.h"

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>
#include <thread>

#include "core/Prompts.h"
#include "support/UiTestSupport.h"

namespace {

using zvuitest::AnswerNextDialog;
using zvuitest::Find;

// Runs the modal password prompt against scripted users. A handler queued with AnswerNextDialog
// must be in place before Run is called, because Run comes back only once the dialog has been
// closed, and it is the handler that types, clicks and closes it. Run returns the modal result and
// hands the password over through the caller's string, and the tests compare both. The last test
// asks from a second thread through InputPassword, while an event loop on the test's own thread
// serves the dialog.
TEST(PasswordDialog, ButtonsAnswerAndOnlyOkHandsThePasswordOver) {
  struct Case {
    const char* Name;
    bool WithSkip;
    std::function<void(QDialog*)> Answer;
    TModalResult Result;
    const char* Password;
  } Cases[] = {
      {"OK", false,
       [](QDialog* D) {
         zvuitest::Type(D, "edtPwd", "s3cret w");
         // Typed through an input method: the password goes over as UTF-8.
         Find<QLineEdit>(D, "edtPwd")->insert(QStringLiteral("\u00f6rd"));
         zvuitest::Click(D, "OKBtn");
       },
       mrOk, "s3cret w\xc3\xb6rd"},
      {"Enter", false, [](QDialog* D) { zvuitest::Type(D, "edtPwd", "typed"); zvuitest::Key(D, Qt::Key_Return); }, mrOk,
       "typed"},
      {"empty OK", false, [](QDialog* D) { zvuitest::Click(D, "OKBtn"); }, mrOk, ""},
      {"Cancel", true, [](QDialog* D) { zvuitest::Type(D, "edtPwd", "x"); zvuitest::Click(D, "CancelBtn"); }, mrCancel,
       "unchanged"},
      {"Escape", false, [](QDialog* D) { zvuitest::Type(D, "edtPwd", "x"); zvuitest::Key(D, Qt::Key_Escape); }, mrCancel,
       "unchanged"},
      {"Skip", true, [](QDialog* D) { zvuitest::Type(D, "edtPwd", "x"); zvuitest::Click(D, "btnSkip"); }, mrYes,
       "unchanged"},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    AnswerNextDialog([&](QDialog* D) {
      EXPECT_EQ(D->windowTitle(), "File encryption");
      // Run is given \r\n inside the prompt; the label must hold a bare \n.
      EXPECT_EQ(Find<QLabel>(D, "lblPrompt")->text(), "Password for\nthe archive:");
      EXPECT_EQ(Find<QPushButton>(D, "btnSkip")->isVisible(), C.WithSkip);
      // The field starts empty and has the focus.
      EXPECT_EQ(Find<QLineEdit>(D, "edtPwd")->text(), "");
      EXPECT_EQ(D->focusWidget(), D->findChild<QWidget*>("edtPwd"));
      EXPECT_EQ(Find<QLineEdit>(D, "edtPwd")->echoMode(), QLineEdit::Password);
      C.Answer(D);
    });
    // The string starts with a known text so that Cancel, Escape and Skip can be seen to leave it
    // alone, while an empty OK has to overwrite it with "".
    std::string Password = "unchanged";
    TPasswordDialog Dialog;
    EXPECT_EQ(Dialog.Run(kDefaultDialogPos, "File encryption", "Password for\r\nthe archive:", C.WithSkip, Password),
              C.Result);
    EXPECT_EQ(Password, C.Password);
  }
}

TEST(PasswordDialog, PasteReplacesTheFieldWithTheClipboard) {
  QApplication::clipboard()->setText("from-clipboard");
  AnswerNextDialog([](QDialog* D) {
    zvuitest::Type(D, "edtPwd", "old");
    // Pasting must replace "old"; appending would give "oldfrom-clipboard".
    zvuitest::Click(D, "bbPaste");
    zvuitest::Click(D, "OKBtn");
  });
  std::string Password;
  TPasswordDialog Dialog;
  EXPECT_EQ(Dialog.Run(kDefaultDialogPos, "FTP connection", "Password:", false, Password), mrOk);
  EXPECT_EQ(Password, "from-clipboard");
}

TEST(PasswordDialog, F11ShowsTheFieldsHint) {
  std::string HintShown;
  // Handlers are used up in the order they are queued: this one meets the password dialog, the
  // next one the hint that F11 opens.
  AnswerNextDialog([](QDialog* D) {
    zvuitest::Key(D, Qt::Key_F11);
    zvuitest::Click(D, "CancelBtn");
  });
  // The hint box, above the password dialog, closes itself; a key closes it at once.
  AnswerNextDialog([&](QDialog* Hint) {
    HintShown = Find<QLabel>(Hint, "stInfo")->text().toStdString();
    zvuitest::Key(Hint, Qt::Key_Escape);
  });
  std::string Password;
  TPasswordDialog Dialog;
  EXPECT_EQ(Dialog.Run(kDefaultDialogPos, "Title", "Prompt", false, Password), mrCancel);
  EXPECT_EQ(HintShown, "Password");
}

TEST(PasswordDialog, AWorkerAsksThroughThePrompter) {
  AnswerNextDialog([](QDialog* D) {
    zvuitest::Type(D, "edtPwd", "from the GUI thread");
    zvuitest::Click(D, "OKBtn");
  });
  QEventLoop Loop;
  std::string Password;
  TModalResult Result = mrNone;
  std::thread Worker([&] {
    Result = InputPassword(kDefaultDialogPos, "File encryption", "Password:", true, Password);
    // Queued, so the quit waits for the loop even if the worker is done before exec starts; a
    // direct quit at that point would be lost and exec would not return.
    QMetaObject::invokeMethod(&Loop, &QEventLoop::quit, Qt::QueuedConnection);
  });
  Loop.exec();
  // Joining first makes the worker's writes to Result and Password complete before they are
  // compared here.
  Worker.join();
  EXPECT_EQ(Result, mrOk);
  EXPECT_EQ(Password, "from the GUI thread");
}

}  // namespace
