// The account dialog: name and password handed over on OK only; with the
// repeat field an empty password needs a zero minimum.
#include "ui/common/AccountDlg.h"

#include <QLabel>
#include <QLineEdit>
#include <gtest/gtest.h>
#include <memory>

#include "support/UiTestSupport.h"

namespace {

using zvuitest::Find;

// Each case queues a callback, then opens the dialog; the callback checks the starting values,
// edits them and presses the buttons, and the caller's strings are compared once the call returns.
TEST(AccountDialog, NameAndPasswordAreTakenOnOkWhenTheEntriesPass) {
  struct Case {
    bool Confirm;
    // Without the repeat field it does not apply: the last case passes 8 and an empty password is
    // still taken.
    int MinLen;
    const char* Pwd;
    bool Taken;
    const char* Message;
  } Cases[] = {
      {true, 8, "", false, "Minimum length of password is 8 characters"},
      {true, 0, "", true, ""},
      {true, 8, "long enough", true, ""},
      {false, 8, "", true, ""},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(testing::Message() << C.Confirm << " " << C.MinLen << " '" << C.Pwd << "'");
    // Stays empty when no message is expected, which matches the "" of the accepted cases.
    auto Message = std::make_shared<std::string>();
    zvuitest::AnswerNextDialog([&](QDialog* D) {
      EXPECT_EQ(Find<QLabel>(D, "laHint")->text(), "The task runs under this account.");
      EXPECT_EQ(Find<QLineEdit>(D, "edtName")->text(), "backup");
      EXPECT_EQ(Find<QLineEdit>(D, "edtPwd")->text(), "old");
      EXPECT_EQ(Find<QWidget>(D, "edtRepPwd")->isVisible(), C.Confirm);
      EXPECT_EQ(D->focusWidget(), D->findChild<QWidget*>("edtName"));
      // Drops any selection, so typing appends: "backup" becomes "backup-user".
      Find<QLineEdit>(D, "edtName")->end(false);
      zvuitest::Type(D, "edtName", "-user");
      // Both fields get the same text, so a mismatch cannot be what refuses the entries.
      for (const char* Name : {"edtPwd", "edtRepPwd"}) {
        Find<QLineEdit>(D, Name)->clear();
        zvuitest::Type(D, Name, C.Pwd);
      }
      // Queued before the click, since the message opens while OK is being handled.
      if (!C.Taken) zvuitest::AnswerNextMessage(Message);
      zvuitest::Click(D, "OKBtn");
      // A refused OK leaves the dialog open; Cancel ends it, so the call returns false.
      if (D->isVisible()) zvuitest::Click(D, "CancelBtn");
    });
    std::string User = "backup", Pwd = "old";
    EXPECT_EQ(AccountDialog("Scheduled task", "The task runs under this account.", User, Pwd, C.Confirm, true,
                            C.MinLen),
              C.Taken);
    EXPECT_EQ(User, C.Taken ? "backup-user" : "backup");
    EXPECT_EQ(Pwd, C.Taken ? C.Pwd : "old");
    EXPECT_EQ(*Message, C.Message);
  }
}

}  // namespace
