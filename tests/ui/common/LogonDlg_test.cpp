// The logon prompt: where the focus starts, what each button answers and
// hands over, and the history of user names in a real INI file.
#include "ui/common/LogonDlg.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <gtest/gtest.h>

#include "core/IniFileUtils.h"
#include "core/Prompts.h"
#include "support/TestSupport.h"
#include "support/UiTestSupport.h"

namespace {

using zvuitest::AnswerNextDialog;
using zvuitest::Find;

// An empty name puts the focus on the name field, a given one on the password.
TEST(LogonDialog, FocusStartsOnTheFieldToFill) {
  for (const char* User : {"", "anna"}) {
    SCOPED_TRACE(User);
    QWidget* Focused = nullptr;
    // The answer is set up before Execute, which returns only once the dialog has been answered.
    AnswerNextDialog([&](QDialog* D) {
      // The focus is noted while the dialog is open and compared after Execute. The pointer is
      // still valid then, because Dialog lives to the end of the loop pass.
      Focused = D->focusWidget();
      EXPECT_EQ(D->windowTitle(), "Connect to nas");
      EXPECT_EQ(Find<QLabel>(D, "laHinweis")->text(), "Please log on");
      zvuitest::Click(D, "CancelBtn");
    });
    TLogonDialog Dialog;
    std::string Name = User, Pwd;
    EXPECT_EQ(Dialog.Execute("Connect to nas", "Please log on", false, Name, Pwd), mrCancel);
    // The combo box's own edit has the focus when the name is to be typed.
    if (*User) {
      EXPECT_EQ(Focused, Dialog.findChild<QWidget*>("PwdEdit"));
    } else {
      ASSERT_NE(Focused, nullptr);
      EXPECT_TRUE(Focused == Dialog.findChild<QWidget*>("cbName") || Focused->parentWidget() == Dialog.findChild<QWidget*>("cbName"));
    }
  }
}

TEST(LogonDialog, ButtonsAnswerAndOnlyOkHandsOver) {
  struct Case {
    const char* Name;
    // Decides what Escape answers: mrIgnore with the Skip button shown, as if it was clicked, and
    // mrCancel without it.
    bool ShowSkip;
    std::function<void(QDialog*)> Answer;
    TModalResult Result;
    const char* User;
    const char* Pwd;
  } Cases[] = {
      {"OK", false, [](QDialog* D) { zvuitest::Type(D, "PwdEdit", "pw"); zvuitest::Click(D, "OKBtn"); }, mrOk, "anna",
       "pw"},
      {"Enter in the password", true, [](QDialog* D) { zvuitest::Type(D, "PwdEdit", "pw2"); zvuitest::Key(D, Qt::Key_Return); },
       mrOk, "anna", "pw2"},
      {"Skip", true, [](QDialog* D) { zvuitest::Type(D, "PwdEdit", "pw"); zvuitest::Click(D, "SkipBtn"); }, mrIgnore,
       "old", "old"},
      {"Escape with Skip", true, [](QDialog* D) { zvuitest::Key(D, Qt::Key_Escape); }, mrIgnore, "old", "old"},
      {"Escape without Skip", false,
       [](QDialog* D) {
         EXPECT_FALSE(Find<QPushButton>(D, "SkipBtn")->isVisible());
         zvuitest::Key(D, Qt::Key_Escape);
       },
       mrCancel, "old", "old"},
      {"Cancel", true, [](QDialog* D) { zvuitest::Click(D, "CancelBtn"); }, mrCancel, "old", "old"},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    AnswerNextDialog([&](QDialog* D) {
      // The name is changed in every case, so "old" coming back after Skip, Cancel or Escape shows
      // that the edit was dropped.
      Find<QComboBox>(D, "cbName")->setEditText("anna");
      C.Answer(D);
    });
    // Both start with a value that no case types, so an unwanted hand-over would show.
    std::string User = "old", Pwd = "old";
    TLogonDialog Dialog;
    EXPECT_EQ(Dialog.Execute("Connect to", "", C.ShowSkip, User, Pwd), C.Result);
    EXPECT_EQ(User, C.User);
    EXPECT_EQ(Pwd, C.Pwd);
  }
}

// Choosing the second of bert, anna, carl gives anna, bert, carl: the name moves to the top and
// the others keep their order.
TEST(LogonDialog, NamesComeFromAndGoBackToTheHistorySection) {
  zvtest::TempDir Dir;
  const std::string Ini = Dir / "Zembra.ini";
  zvtest::WriteFileBytes(Ini, "[Logon]\r\nHistory0=bert\r\nHistory1=anna\r\nHistory2=carl\r\n[Other]\r\nKey=1\r\n");
  {
    // The dialog is destroyed at the end of this block, before the file is read back. The checks
    // therefore do not tell whether OK or the destructor wrote the history.
    TLogonDialog Dialog;
    Dialog.LoadFromIni(Ini, "Logon");
    AnswerNextDialog([](QDialog* D) {
      auto* Names = Find<QComboBox>(D, "cbName");
      // A failed ASSERT_EQ leaves only this lambda, and does so before OK is clicked.
      ASSERT_EQ(Names->count(), 3);
      EXPECT_EQ(Names->itemText(0), "bert");
      Names->setCurrentIndex(1);
      zvuitest::Click(D, "OKBtn");
    });
    std::string User, Pwd;
    EXPECT_EQ(Dialog.Execute("Connect to", "", false, User, Pwd), mrOk);
    EXPECT_EQ(User, "anna");
  }
  // The chosen name is on top; the other section is untouched.
  EXPECT_EQ(ReadIniString(Ini, "Logon", "History0", ""), "anna");
  EXPECT_EQ(ReadIniString(Ini, "Logon", "History1", ""), "bert");
  EXPECT_EQ(ReadIniString(Ini, "Logon", "History2", ""), "carl");
  // The default "none" comes back only if there is no fourth entry: anna was moved, not added a
  // second time.
  EXPECT_EQ(ReadIniString(Ini, "Logon", "History3", "none"), "none");
  EXPECT_EQ(ReadIniString(Ini, "Other", "Key", ""), "1");
}

// Goes through the free function of core/Prompts.h and makes no TLogonDialog itself. Only the
// password is typed, so the user name offered must come back as it was.
TEST(LogonDialog, TheInstalledPrompterShowsIt) {
  AnswerNextDialog([](QDialog* D) {
    zvuitest::Type(D, "PwdEdit", "secret");
    zvuitest::Click(D, "OKBtn");
  });
  std::string User = "ftpuser", Pwd;
  EXPECT_EQ(ShowLogonDialog("Connect to", "Server needs a logon", true, User, Pwd), mrOk);
  EXPECT_EQ(User, "ftpuser");
  EXPECT_EQ(Pwd, "secret");
}

}  // namespace
