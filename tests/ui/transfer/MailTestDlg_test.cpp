// The test-mail result: one dialog kept for every call, and the protocol
// log deleted only after the question and only when it exists.
#include "ui/transfer/MailTestDlg.h"

#include <QLabel>
#include <gtest/gtest.h>
#include <unistd.h>

#include "support/TestSupport.h"
#include "support/UiTestSupport.h"

namespace {

using zvuitest::Find;

// Runs the same call twice with opposite answers, then once more after the log is gone, so both
// reuse of the dialog and the missing-file case are covered in one pass.
TEST(MailTestDialog, ASecondResultReusesTheDialogAndDeleteAsksFirst) {
  // Taken before the first dialog and compared at the end, so the test only requires that the
  // count has not changed.
  const int Unanswered = zvuitest::UnansweredDialogs();
  zvtest::TempDir Dir;
  const std::string Log = Dir / "ZvSmtp.log";
  zvtest::WriteFileBytes(Log, "Stat 2024-05-01 10:00:00: Connected\n");

  // The declining step has to come first: the confirming one removes the file that both steps
  // need.
  struct Step {
    bool ConfirmDelete;
    bool LogLeft;
  } Steps[] = {{false, true}, {true, false}};
  std::vector<QDialog*> Seen;
  for (const Step& S : Steps) {
    // A fresh, empty string for each step, so the text of the first question cannot satisfy the
    // check of the second.
    auto Question = std::make_shared<std::string>();
    zvuitest::AnswerNextDialog([&](QDialog* D) {
      Seen.push_back(D);
      EXPECT_EQ(Find<QLabel>(D, "laText")->text(), "Mail notifications were sent to:\na@example.org");
      // Queued before btnDelete is clicked, because that click is what opens the question.
      zvuitest::AnswerNextDialog([&](QDialog* Box) {
        *Question = Find<QLabel>(Box, "stInfo")->text().toStdString();
        zvuitest::Click(Box, S.ConfirmDelete ? "btCenter" : "btClose");
      });
      zvuitest::Click(D, "btnDelete");
      zvuitest::Click(D, "btnOK");
    });
    ShowMailTestResult("Mail notifications were sent to:\na@example.org", Log, mdtInformation);
    EXPECT_EQ(*Question, "Delete log file \"" + Log + "\"?");
    EXPECT_EQ(::access(Log.c_str(), F_OK) == 0, S.LogLeft);
  }
  // Stops the test here on a wrong count, since the next lines index both entries.
  ASSERT_EQ(Seen.size(), 2u);
  EXPECT_EQ(Seen[0], Seen[1]);
  EXPECT_EQ(MailTestDialogInstance(), Seen[0]);

  // Without the file, Delete asks nothing.
  zvuitest::AnswerNextDialog([](QDialog* D) {
    // No answer is queued for a question this time; the count of unanswered dialogs is compared
    // afterwards.
    zvuitest::Click(D, "btnDelete");
    zvuitest::Click(D, "btnOK");
  });
  ShowMailTestResult("Error during mail delivery (SMTP: 127.0.0.1:25)", Log, mdtError);
  EXPECT_EQ(zvuitest::UnansweredDialogs(), Unanswered);
}

}  // namespace
