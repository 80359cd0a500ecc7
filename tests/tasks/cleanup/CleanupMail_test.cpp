// The report mail of cleanup runs, received by a real SMTP server on
// 127.0.0.1.
#include <gtest/gtest.h>

#include "CleanupFixture.h"
#include "support/SmtpTestServer.h"

namespace zvcleanup {
namespace {

// The cases share one server and one folder and build on each other, so their order matters: each
// writes its own task, runs it and checks the mail that run added.
TEST_F(CleanupTest, TheReportMailTellsTheStatus) {
  zvtest::SmtpTestServer Server;
  ASSERT_TRUE(Server.Ok()) << Server.Error();
  struct TCase {
    const char* Name;
    bool Missing;
    int Exit;
    const char* Text;
  } const Cases[] = {
      {"deleted", false, 0, "Status: OK (1 file deleted)"},
      {"nothing found", false, 0, "No matching files for Cleanup found!"},
      {"missing location", true, kExitSourceUnavailable, "Could not find directory"},
  };
  // Put once, not per case: the first run deletes it, which leaves the second with nothing to
  // find.
  Put("old.txt", 100);
  int Count = 0;
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    const std::string File = WriteTask([&](TCleanupTask& T) {
      if (Case.Missing) T.Directory = Tmp / "gone";
      T.MailMode = mmAlways;
      T.MailData.SMTP = "127.0.0.1";
      T.MailData.Port = Server.Port();
      T.MailData.SecureMode = stNone;
      T.MailData.Sender = "cleanup@zembra-test.local";
      T.MailData.Recipients = "admin@zembra-test.local";
    });
    EXPECT_EQ(RunTask(File), Case.Exit) << LogText();
    // The server's count runs on across the cases, so they expect 1, 2 and 3. A missing mail ends
    // the test here, before its file is read.
    ASSERT_EQ(Server.MessageCount(), ++Count) << LogText();
    const std::string Message = zvtest::ReadFileBytes(Server.MessageFile(Count));
    EXPECT_TRUE(Contains(Message, Case.Text)) << Message;
    EXPECT_TRUE(Contains(Message, "Cleanup on ")) << Message;
  }
}

}  // namespace
}  // namespace zvcleanup
