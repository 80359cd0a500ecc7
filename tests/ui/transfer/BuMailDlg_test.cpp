// The mail settings dialog: recipients and their marks, the checks before
// OK and before a test mail, the TLS port, and the test mail itself against
// aiosmtpd, sent off the window's thread and cancellable when the server
// hangs.
#include "ui/transfer/BuMailDlg.h"
#include "ui/common/Accessibility.h"

#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTest>
#include <gtest/gtest.h>

#include "support/SmtpTestServer.h"
#include "support/UiTestSupport.h"
#include "ui/transfer/MailTestDlg.h"
#include "support/SilentServer.h"

namespace {

using zvuitest::Find;

// Each test starts from Sample() and changes just what it needs, then either calls Prepare and
// Collect on a dialog that never runs or goes through Execute. Execute returns only when the
// dialog closes, so its answers are queued beforehand with AnswerNextDialog, and the queued lambda
// clicks and checks while Execute is still running. What the lambda learns is kept in locals of
// the test and compared after Execute has returned. The sample holds one recipient of each kind:
// without a mark, with # and with *.
TMailData Sample() {
  TMailData Data;
  Data.SMTP = "127.0.0.1";
  Data.Port = 25;
  Data.Username = "zvmailer";
  Data.Password = "Sm-4b7e-secret";
  Data.Sender = "Backup robot";
  Data.ReplyTo = "admin@zembra-test.local";
  Data.Recipients = "anna@zembra-test.local,#ops@zembra-test.local,*peter@zembra-test.local";
  Data.Subject = "Backup %taskname%";
  return Data;
}

TEST(MailDialog, ShowsTheRecipientMarksAndWritesThemBackUnchanged) {
  TMailDialog Dialog;
  Dialog.Prepare("Daily: documents", Sample(), mmError);
  auto* List = Find<QListWidget>(&Dialog, "lvRecipients");
  ASSERT_EQ(List->count(), 3);
  // The list shows the address without its mark and turns the mark into a check state:
  // "#ops@zembra-test.local" becomes the text "ops@zembra-test.local" with a half-set box.
  const std::pair<const char*, Qt::CheckState> Shown[] = {{"anna@zembra-test.local", Qt::Checked},
                                                          {"ops@zembra-test.local", Qt::PartiallyChecked},
                                                          {"peter@zembra-test.local", Qt::Unchecked}};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(List->item(i)->text(), Shown[i].first);
    EXPECT_EQ(List->item(i)->checkState(), Shown[i].second);
  }
  // The strings are compared whole, so the order, the commas and the # and * marks must all
  // survive the way through the list.
  EXPECT_EQ(Dialog.Collect().Recipients, Sample().Recipients);
  EXPECT_EQ(Dialog.SendMode(), mmError);

  auto* Tls = Find<QComboBox>(&Dialog, "cbTls");
  auto* Port = Find<QSpinBox>(&Dialog, "edPort");
  // The sample starts with port 25. Index 3 moves it to 465, and index 2, which Collect reports as
  // stRequired, moves it back to 25.
  Tls->setCurrentIndex(3);
  EXPECT_EQ(Port->value(), 465);
  Tls->setCurrentIndex(2);
  EXPECT_EQ(Port->value(), 25);
  EXPECT_EQ(Dialog.Collect().SecureMode, stRequired);
}

TEST(MailDialog, CheckSettingsNamesTheFirstMissingSetting) {
  // Taken at the start and compared at the end, so that a count left by an earlier test does not
  // fail this one.
  const int Unanswered = zvuitest::UnansweredDialogs();
  struct Case {
    std::function<void(TMailData&)> Change;
    const char* Message;
  } Cases[] = {
      {[](TMailData& D) { D.SMTP.clear(); }, "Please specify an SMTP server!"},
      {[](TMailData& D) { D.Username.clear(); }, "Please specify a user name!"},
      {[](TMailData& D) { D.Sender = "Robot"; D.ReplyTo = "nobody"; }, "Please specify a valid reply address!"},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Message);
    TMailData Data = Sample();
    C.Change(Data);
    auto Message = std::make_shared<std::string>();
    bool StillOpen = false;
    zvuitest::AnswerNextDialog([&](QDialog* D) {
      // Queued before the click, because the message opens while the click on OK is still being
      // handled.
      zvuitest::AnswerNextMessage(Message);
      zvuitest::Click(D, "OKBtn");
      // Read between the two clicks: still visible after OK means the failed check kept the dialog
      // open. Cancel then ends Execute with false.
      StillOpen = D->isVisible();
      zvuitest::Click(D, "CancelBtn");
    });
    TMailMode Mode = mmAlways;
    TMailDialog Dialog;
    EXPECT_FALSE(Dialog.Execute("Daily", Data, Mode));
    EXPECT_TRUE(StillOpen);
    EXPECT_EQ(*Message, C.Message);
  }

  // No recipient: the error, then the entry of a new one.
  TMailData Data = Sample();
  Data.Recipients.clear();
  auto Message = std::make_shared<std::string>();
  zvuitest::AnswerNextDialog([&](QDialog* D) {
    zvuitest::AnswerNextMessage(Message);
    // OK brings up two windows here, first the error and then the input for a recipient. Escape
    // leaves the input without an address, so the list stays empty.
    zvuitest::AnswerNextDialog([](QDialog* Input) { zvuitest::Key(Input, Qt::Key_Escape); });
    zvuitest::Click(D, "OKBtn");
    zvuitest::Click(D, "CancelBtn");
  });
  TMailMode Mode = mmAlways;
  TMailDialog Dialog;
  EXPECT_FALSE(Dialog.Execute("Daily", Data, Mode));
  EXPECT_EQ(*Message, "Please specify at least one recipient!");
  EXPECT_EQ(zvuitest::UnansweredDialogs(), Unanswered);
}

TEST(MailDialog, TheTestMailReachesEveryRecipientUnderTheSendersName) {
  zvtest::SmtpServerOptions Options;
  Options.Tls = zvtest::SmtpTls::Plain;
  // The connection stays unencrypted, yet the sample has a user name and password, so the server
  // must accept a login without TLS.
  Options.AuthRequiresTls = false;
  zvtest::SmtpTestServer Server(Options);
  ASSERT_TRUE(Server.Ok()) << Server.Error();
  zvtest::TempDir Dir;
  TMailData Data = Sample();
  Data.Port = Server.Port();

  std::string Result;
  zvuitest::AnswerNextDialog([&](QDialog* D) {
    auto* Dialog = static_cast<TMailDialog*>(D);
    // The spy records only what is emitted after it was made, so it has to exist before the click
    // that starts the test mail.
    QSignalSpy Finished(Dialog, &TMailDialog::TestFinished);
    zvuitest::AnswerNextDialog([&](QDialog* ResultBox) {
      Result = Find<QLabel>(ResultBox, "laText")->text().toStdString();
      zvuitest::Click(ResultBox, "btnOK");
    });
    zvuitest::Click(D, "btnTest");
    EXPECT_TRUE(Dialog->Testing());
    // The wait runs an event loop, so the window goes on working meanwhile. A failed ASSERT leaves
    // only this lambda, before the click on OK, and not the whole test.
    ASSERT_TRUE(Finished.wait(30000));
    EXPECT_EQ(Finished.at(0).at(0).toBool(), true);
    zvuitest::Click(D, "OKBtn");
  });
  TMailMode Mode = mmAlways;
  TMailDialog Dialog;
  Dialog.SetTestLogFile(Dir / "ZvSmtp.log");
  ASSERT_TRUE(Dialog.Execute("Daily", Data, Mode));

  EXPECT_EQ(Result,
            "Mail notifications were sent to:\nanna@zembra-test.local, ops@zembra-test.local, peter@zembra-test.local");
  ASSERT_EQ(Server.MessageCount(), 1);
  const std::string Envelope = Server.Envelope(1);
  // All three must be in the envelope, so the # and * marks do not keep anyone from getting the
  // test mail.
  for (const char* To : {"anna", "ops", "peter"})
    EXPECT_NE(Envelope.find(std::string("to <") + To + "@zembra-test.local>"), std::string::npos) << Envelope;
  EXPECT_NE(Envelope.find("from <admin@zembra-test.local>"), std::string::npos) << Envelope;
  const zvtest::ParsedMail Mail = zvtest::ParseSavedMail(Server.MessageFile(1));
  ASSERT_TRUE(Mail.Error.empty()) << Mail.Error;
  // A result of 0 from rfind with position 0 means "starts with"; the rest of the subject is left
  // open.
  EXPECT_EQ(Mail.Headers.at("subject").rfind("Zembra: Mail delivery test on ", 0), 0u) << Mail.Headers.at("subject");
  // The sample's Sender is a bare name, so the address beside it comes from ReplyTo, as does the
  // envelope's sender.
  EXPECT_EQ(Mail.Headers.at("from"), "Backup robot <admin@zembra-test.local>");
  EXPECT_EQ(Mail.Headers.at("reply-to"), "admin@zembra-test.local");
  EXPECT_NE(Mail.PlainBody.find("This is a test mail from "), std::string::npos);
  // The protocol log was written where the dialog was told, without the password.
  const std::string Log = zvtest::ReadFileBytes(Dir / "ZvSmtp.log");
  // Finding a command first proves that the log has content; in an empty log the search for the
  // password would prove nothing.
  EXPECT_NE(Log.find("MAIL FROM"), std::string::npos);
  EXPECT_EQ(Log.find("Sm-4b7e-secret"), std::string::npos);
}

TEST(MailDialog, ATestMailToAServerThatHangsCanBeStopped) {
  const int Unanswered = zvuitest::UnansweredDialogs();
  zvtest::SilentServer Server;
  ASSERT_NE(Server.Port(), 0);
  zvtest::TempDir Dir;
  TMailData Data = Sample();
  Data.Port = Server.Port();
  bool Cancelled = false;
  zvuitest::AnswerNextDialog([&](QDialog* D) {
    auto* Dialog = static_cast<TMailDialog*>(D);
    QSignalSpy Finished(Dialog, &TMailDialog::TestFinished);
    zvuitest::Click(D, "btnTest");
    // The window answers while the server says nothing.
    QTest::qWait(300);
    EXPECT_TRUE(Dialog->Testing());
    // One button starts and stops the test, so its text is what tells the user which of the two a
    // click will do.
    EXPECT_EQ(WithoutMnemonic(Find<QPushButton>(D, "btnTest")->text()), "Stop test");
    EXPECT_FALSE(Find<QWidget>(D, "OKBtn")->isEnabled());
    zvuitest::Click(D, "btnTest");
    // Far less than the 30 s the mailer would wait for the greeting.
    ASSERT_TRUE(Finished.wait(10000));
    // The signal's second argument tells a cancelled test from one that ended by itself; the first
    // is the success flag read in the test above.
    Cancelled = Finished.at(0).at(1).toBool();
    EXPECT_FALSE(Dialog->Testing());
    zvuitest::Click(D, "CancelBtn");
  });
  TMailMode Mode = mmAlways;
  TMailDialog Dialog;
  Dialog.SetTestLogFile(Dir / "ZvSmtp.log");
  EXPECT_FALSE(Dialog.Execute("Daily", Data, Mode));
  EXPECT_TRUE(Cancelled);
  EXPECT_EQ(zvuitest::UnansweredDialogs(), Unanswered);
}

}  // namespace
