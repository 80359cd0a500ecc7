// The certificate question: what it shows of a certificate, the expiry
// lamp, the copy button, and that only "Yes" trusts.
#include "ui/transfer/ConfirmCertDlg.h"

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>

#include "support/FtpTestServer.h"
#include "support/UiTestSupport.h"
#include "transfer/FtpParams.h"
#include "ui/common/Indicators.h"

namespace {

using zvuitest::Find;

TCerticateInfo SampleCert(TDateTime ValidUntil) {
  TCerticateInfo Info;
  Info.Server = "ftps://127.0.0.1:2121";
  Info.Version = 3;
  Info.SerialNumber = "12:67";
  Info.Issuer = "/C=DE/O=Example/CN=Test";
  Info.Fingerprint = "AB:CD:EF:01:23:45:67:89:AB:CD:EF:01:23:45:67:89";
  Info.ValidUntil = ValidUntil;
  return Info;
}

TEST(ConfirmCertDialog, ShowsTheCertificateAndLightsTheLampOnlyWhenExpired) {
  struct Case {
    TDateTime ValidUntil;
    bool Expired;
  } Cases[] = {{45000.0, true}, {47000.0, false}};
  for (const Case& C : Cases) {
    TConfirmCertDialog Dialog;
    Dialog.Prepare(SampleCert(C.ValidUntil), 46000.0);
    EXPECT_EQ(Find<QLineEdit>(&Dialog, "edServer")->text(), "ftps://127.0.0.1:2121");
    EXPECT_EQ(Find<QLineEdit>(&Dialog, "edVersion")->text(), "3");
    EXPECT_EQ(Find<QLineEdit>(&Dialog, "edSerial")->text(), "12:67");
    EXPECT_EQ(Find<QPlainTextEdit>(&Dialog, "mmIssuer")->toPlainText(), "C=DE\nO=Example\nCN=Test");
    EXPECT_EQ(Find<QLineEdit>(&Dialog, "edFinger")->text(), "AB:CD:EF:01:23:45:67:89:AB:CD:EF:01:23:45:67:89");
    EXPECT_FALSE(Find<QLineEdit>(&Dialog, "edValid")->text().isEmpty());
    EXPECT_EQ(Find<TLamp>(&Dialog, "lmpExpired")->LightOn(), C.Expired);
  }
}

// A serial number of 20 bytes (the most a certificate has) and the
// fingerprint are shown whole: nothing of them lies outside their fields.
TEST(ConfirmCertDialog, ShowsTheLongestSerialAndTheFingerprintWhole) {
  TCerticateInfo Info = SampleCert(47000.0);
  Info.SerialNumber = "DB:E1:02:93:44:A5:B6:07:C8:D9:DA:2B:3C:4D:5E:6F:70:81:92:A3";
  Info.Fingerprint = "3A:7F:12:9C:E4:55:B0:61:AF:28:CD:90:1E:77:4B:D2";
  TConfirmCertDialog Dialog;
  Dialog.Prepare(Info, 46000.0);
  Dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&Dialog));
  // As narrow as the window lets itself be made.
  Dialog.resize(Dialog.minimumSizeHint().expandedTo(Dialog.minimumSize()));
  QApplication::processEvents();
  for (const char* Name : {"edSerial", "edFinger"}) {
    SCOPED_TRACE(Name);
    auto* Edit = Find<QLineEdit>(&Dialog, Name);
    // With the cursor at the end, a text wider than its field scrolls: the
    // cursor then stands left of where the whole text would end.
    Edit->end(false);
    const QRect Cursor = Edit->inputMethodQuery(Qt::ImCursorRectangle).toRect();
    EXPECT_GE(Cursor.center().x(), Edit->fontMetrics().horizontalAdvance(Edit->text()));
    EXPECT_LE(Cursor.right(), Edit->width());
  }
  Dialog.hide();
}

TEST(ConfirmCertDialog, TrustsOnYesOnlyAndCopiesTheFingerprint) {
  struct Case {
    const char* Button;  // nullptr: Enter, Escape for key answers
    Qt::Key Key;
    bool Trusted;
  } Cases[] = {{"btnYes", Qt::Key_unknown, true},
               {"btnNo", Qt::Key_unknown, false},
               // Enter alone does not accept an unknown certificate.
               {nullptr, Qt::Key_Return, false},
               {nullptr, Qt::Key_Escape, false}};
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Button ? C.Button : "key");
    QApplication::clipboard()->clear();
    zvuitest::AnswerNextDialog([&](QDialog* D) {
      zvuitest::Click(D, "btnCopy");
      EXPECT_FALSE(Find<QLineEdit>(D, "edFinger")->hasSelectedText());
      if (C.Button) {
        zvuitest::Click(D, C.Button);
      } else {
        // From a field: Enter on a focused button presses that button.
        Find<QLineEdit>(D, "edFinger")->setFocus();
        zvuitest::Key(D, C.Key);
      }
    });
    // An expired certificate can still be trusted on purpose.
    EXPECT_EQ(ShowConfirmCertDialog(SampleCert(1000.0)), C.Trusted);
    EXPECT_EQ(QApplication::clipboard()->text(), "AB:CD:EF:01:23:45:67:89:AB:CD:EF:01:23:45:67:89");
  }
}

// Restore, verify and cleanup connect through the connection factory: with
// the dialog installed, a self-signed server's certificate is shown in it,
// the whole serial number in hex, and only "Yes" lets the login go on.
TEST(ConfirmCertDialog, IsTheQuestionOfEveryConnectionAndShowsTheWholeSerial) {
  zvtest::FtpTestServer Server(zvtest::FtpTls::Explicit, true);
  ASSERT_TRUE(Server.Ok()) << Server.Error();
  const zvtest::CommandResult Serial =
      zvtest::Run("openssl x509 -noout -serial -in " + zvtest::ShellQuote(Server.CertFile()));
  ASSERT_EQ(Serial.exitCode, 0);
  std::string SerialHex = Serial.out.substr(Serial.out.find('=') + 1);
  while (!SerialHex.empty() && std::isspace(static_cast<unsigned char>(SerialHex.back()))) SerialHex.pop_back();
  ASSERT_GT(SerialHex.size(), 8u) << "a serial wider than 32 bits";

  const TCertDialogQuestion Question;
  for (const bool Trust : {false, true}) {
    SCOPED_TRACE(Trust ? "trusted" : "refused");
    QString Shown, Issuer;
    bool Expired = true;
    zvuitest::AnswerNextDialog([&](QDialog* D) {
      Shown = Find<QLineEdit>(D, "edSerial")->text();
      Issuer = Find<QPlainTextEdit>(D, "mmIssuer")->toPlainText();
      Expired = Find<TLamp>(D, "lmpExpired")->LightOn();
      zvuitest::Click(D, Trust ? "btnYes" : "btnNo");
    });
    TFtpParams Par;
    ResetFtpParams(Par);
    Par.Host = "127.0.0.1";
    Par.Port = Server.Port();
    Par.Username = Server.User();
    Par.Password = Server.Password();
    Par.SecureMode = kFtpSecureRequired;
    Par.CertVerify = kVerifyAsk;
    std::unique_ptr<TExtFtp> Ftp;
    EXPECT_EQ(OpenFtpConnection(Par, Ftp), Trust);
    EXPECT_EQ(zvuitest::UnansweredDialogs(), 0);
    std::string Hex = Shown.toStdString();
    Hex.erase(std::remove(Hex.begin(), Hex.end(), ':'), Hex.end());
    EXPECT_EQ(Hex, SerialHex);
    EXPECT_EQ(Issuer, "C=DE\nO=Zembra Test\nCN=127.0.0.1");
    EXPECT_FALSE(Expired);
  }
}

}  // namespace
