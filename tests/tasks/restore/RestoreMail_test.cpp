// The report mail of restore runs, received by a real SMTP server on
// 127.0.0.1.
#include <gtest/gtest.h>

#include "RestoreFixture.h"
#include "support/SmtpTestServer.h"

namespace zvrestore {
namespace {

class RestoreMailTest : public TRestoreFixture {};

TEST_F(RestoreMailTest, ARunReportsByMailAsItsModeSays) {
  zvtest::SmtpTestServer Server;
  ASSERT_TRUE(Server.Ok()) << Server.Error();
  // One backup serves the whole table; only the restore task changes from case to case.
  PutFile(Src + "/a.txt", "alpha\n", kBaseTime);
  ASSERT_EQ(RunTask(WriteTask({Src}, Dest)), kExitOK) << LogText();
  struct TCase {
    const char* Name;
    TMailMode Mode;
    bool MissingBackup;
    int Exit;
    bool Mailed;
    const char* Text;
  } const Cases[] = {
      {"always, success", mmAlways, false, kExitOK, true, "Status: OK"},
      {"on errors, success", mmError, false, kExitOK, false, ""},
      {"on errors, missing backup", mmError, true, kExitSourceUnavailable, true,
       "Could not find directory"},
  };
  // The server keeps the mails of all cases, so the expected number runs on: 1 after the first
  // case, still 1 after the second, 2 after the third.
  int Count = 0;
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    fs::remove_all(Out);
    // Nothing in this test creates the folder "gone", so a task pointing there finds no backup.
    const std::string Task = WriteRestoreTask(
        Case.MissingBackup ? std::string(Dir / "gone") : MirrorOfSrc(), Out, [&](TRestoreTask& T) {
          T.MailMode = Case.Mode;
          T.MailData.SMTP = "127.0.0.1";
          T.MailData.Port = Server.Port();
          T.MailData.SecureMode = stNone;
          T.MailData.Sender = "restore@zembra-test.local";
          T.MailData.Recipients = "admin@zembra-test.local";
        });
    EXPECT_EQ(RunRestore(Task), Case.Exit) << RestoreLogText();
    if (Case.Mailed) ++Count;
    // Checked before the skip below, so a mail sent against the mode fails here too. The assertion
    // also ends the test before a message that never came would be read.
    ASSERT_EQ(Server.MessageCount(), Count) << RestoreLogText();
    if (!Case.Mailed) continue;
    // Messages are numbered from 1, so Count names the newest one.
    const std::string Message = zvtest::ReadFileBytes(Server.MessageFile(Count));
    EXPECT_NE(Message.find(Case.Text), std::string::npos) << Message;
    EXPECT_NE(RestoreLogText().find("Mail notifications were sent to: admin@zembra-test.local"),
              std::string::npos)
        << RestoreLogText();
  }
}

}  // namespace
}  // namespace zvrestore
