// The encryption-password dialog: both fields start empty, OK is checked
// always, and the password is handed over only on OK.
#include "ui/common/BuPwdDlg.h"

#include <QLabel>
#include <QLineEdit>
#include <gtest/gtest.h>
#include <memory>

#include "support/UiTestSupport.h"

namespace {

using zvuitest::Find;

// Each row runs one whole password prompt: a handler is queued first, then InputEncryptionPassword
// opens the dialog and the handler types, presses OK and, if refused, cancels. Result, output
// string and message are compared after the call returns.
TEST(CryptPwdDialog, EmptyOrMatchingLongEnoughIsTakenElseTheDialogSaysWhy) {
  struct Case {
    const char* Pwd;
    const char* Repeated;
    bool Taken;
    const char* Message;
  } Cases[] = {
      {"", "", true, ""},
      {"s3cret-key", "s3cret-key", true, ""},
      {"s3cret-key", "s3cret-kez", false, "Passwords do not match!"},
      {"abc", "abc", false, "Minimum length of password is 8 characters"},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Pwd);
    auto Message = std::make_shared<std::string>();
    zvuitest::AnswerNextDialog([&](QDialog* D) {
      EXPECT_EQ(Find<QLabel>(D, "lblPrompt")->text(), "Password for the task\n\"daily\":");
      EXPECT_EQ(Find<QLineEdit>(D, "edtPwd")->text(), "");
      EXPECT_EQ(D->focusWidget(), D->findChild<QWidget*>("edtPwd"));
      zvuitest::Type(D, "edtPwd", C.Pwd);
      zvuitest::Type(D, "edtRepPwd", C.Repeated);
      // Queued before OK is clicked, because the refusal message appears during that click. For
      // accepted rows Message stays empty.
      if (!C.Taken) zvuitest::AnswerNextMessage(Message);
      zvuitest::Click(D, "OKBtn");
      // A refused OK leaves the dialog open, so Cancel has to end it.
      if (D->isVisible()) zvuitest::Click(D, "CancelBtn");
    });
    std::string Pwd = "unchanged";
    // The minimum is 8: "abc" has 3 characters and fails, yet an empty pair passes.
    EXPECT_EQ(InputEncryptionPassword("Encryption", "Password for the task\r\n\"daily\":", Pwd, 8), C.Taken);
    EXPECT_EQ(Pwd, C.Taken ? C.Pwd : "unchanged");
    EXPECT_EQ(*Message, C.Message);
  }
}

}  // namespace
