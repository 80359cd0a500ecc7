// The test mail: who receives it and what its outcome says, against
// aiosmtpd.
#include "transfer/MailTest.h"

#include <gtest/gtest.h>

#include "support/SmtpTestServer.h"

namespace {

TEST(MailTest, GoesToEveryListedRecipientWhateverItsMark) {
  // The marks are stripped together with spaces around them, and items left empty are dropped. The
  // second list has three items, the middle one blank, and gives two addresses; a lone mark gives
  // none.
  const std::pair<const char*, const char*> Cases[] = {
      {"a@x.org,#b@x.org,*c@x.org", "a@x.org,b@x.org,c@x.org"},
      {" a@x.org , ,# b@x.org", "a@x.org,b@x.org"},
      {"", ""},
      {"*", ""},
  };
  for (const auto& [List, Expected] : Cases) EXPECT_EQ(TestMailRecipients(List), Expected) << List;
}

TEST(MailTest, ReportsEachFailedRecipient) {
  zvtest::SmtpServerOptions Options;
  Options.Tls = zvtest::SmtpTls::Plain;
  // Without TLS on offer, the login must be allowed in clear text, or it would fail before any
  // recipient was tried.
  Options.AuthRequiresTls = false;
  zvtest::SmtpTestServer Server(Options);
  ASSERT_TRUE(Server.Ok()) << Server.Error();
  TMailData Data;
  Data.SMTP = "127.0.0.1";
  Data.Port = Server.Port();
  Data.Username = Server.User();
  Data.Password = Server.Password();
  Data.Sender = "robot@zembra-test.local";
  // The refused address is the only recipient, so no message may arrive at all.
  Data.Recipients = Server.RejectedAddress();
  TmMailer Mailer;
  const TMailTestResult Result = SendTestMail(Mailer, Data, "");
  EXPECT_FALSE(Result.Ok);
  EXPECT_FALSE(Result.Cancelled);
  // Searching backwards from position 0 can match only there, which makes this a test of how the
  // text begins.
  EXPECT_EQ(Result.Text.rfind("Error during mail delivery (SMTP: 127.0.0.1:" + std::to_string(Server.Port()) + ")", 0),
            0u)
      << Result.Text;
  EXPECT_NE(Result.Text.find("\n - Could not deliver mail to " + Server.RejectedAddress() + "!"), std::string::npos)
      << Result.Text;
  EXPECT_EQ(Server.MessageCount(), 0);
}

}  // namespace
