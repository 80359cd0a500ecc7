// The update question and the check from the menu through to the verified
// download, against a real HTTPS server on 127.0.0.1 with a certificate of
// the test's own CA.
#include "ui/main/UpdateDlg.h"

#include <QFileDialog>
#include <QTest>
#include <gtest/gtest.h>

#include <filesystem>

#include "core/IniFileUtils.h"
#include "core/PathUtils.h"
#include "platform/FileDigest.h"
#include "support/HttpTestServer.h"
#include "support/TestSupport.h"
#include "support/UiTestSupport.h"

namespace {

using zvuitest::AnswerNextDialog;
using zvuitest::Find;

// Finds the button by its caption, for a question whose buttons are addressed by text and not by
// object name. Mnemonic ampersands and outer blanks are taken off first, so "&No" matches "No",
// and hidden buttons are passed over. It returns right after the click, because the click may
// close the dialog and the list of children must not be used further. Without a match a failure is
// recorded and the dialog stays open.
void ClickText(QDialog* D, const QString& Text) {
  for (QPushButton* B : D->findChildren<QPushButton*>()) {
    if (B->isVisible() && B->text().remove(QLatin1Char('&')).trimmed() == Text) {
      B->click();
      return;
    }
  }
  ADD_FAILURE() << "no button " << Text.toStdString() << " in " << D->objectName().toStdString();
}

// In each case the handler ticks the clean-up box and MD5 before it presses the button, so the
// button alone explains a different outcome. With false and SHA256 going in, Yes gives back true
// and MD5, while Later and No leave both values as they were.
TEST(UpdateDialog, OnlyYesTakesTheChoices) {
  struct TCase {
    const char* Button;
    int Result;
    bool Clean;
    int Hash;
  } Cases[] = {{"btYes", kUpdateYes, true, kHashMd5}, {"btLater", kUpdateLater, false, kHashSha256},
               {"btNo", kUpdateNo, false, kHashSha256}};
  for (const TCase& C : Cases) {
    // The answer is set up before Execute, which comes back only after the handler has pressed a
    // button.
    AnswerNextDialog([&C](QDialog* D) {
      EXPECT_EQ(D->windowTitle(), "Zembra update");
      EXPECT_TRUE(Find<QLabel>(D, "laVersion")->text().contains("6.3.14.0"));
      EXPECT_TRUE(Find<QPushButton>(D, "btNo")->isVisible());
      Find<QCheckBox>(D, "cbCleanUp")->setChecked(true);
      Find<QRadioButton>(D, "rbHashMd5")->setChecked(true);
      zvuitest::Click(D, C.Button);
    });
    // Fresh values for each case; otherwise the true and MD5 of the Yes case would run on into
    // Later and No.
    bool Clean = false;
    int Hash = kHashSha256;
    TUpdateDialog Dialog;
    // The second argument decides whether btNo is shown: true here, false in the call at the end
    // of the test.
    EXPECT_EQ(Dialog.Execute("6.3.14.0", true, false, Clean, Hash), C.Result) << C.Button;
    EXPECT_EQ(Clean, C.Clean) << C.Button;
    EXPECT_EQ(Hash, C.Hash) << C.Button;
  }
  // The check the user asked for offers no "No"; Escape is "Later".
  AnswerNextDialog([](QDialog* D) {
    EXPECT_FALSE(Find<QPushButton>(D, "btNo")->isVisible());
    zvuitest::Key(D, Qt::Key_Escape);
  });
  bool Clean = false;
  int Hash = kHashNone;
  TUpdateDialog Dialog;
  EXPECT_EQ(Dialog.Execute("6.3.14.0", false, false, Clean, Hash), kUpdateLater);
}

class UpdateCheckWindows : public ::testing::Test {
protected:
  // HOME and the configuration folder are moved into the temporary folder before a test body runs,
  // so settings are not looked up in the home of whoever runs the tests. The three folders made
  // here are the server's root, the place of the settings file and the download target.
  UpdateCheckWindows()
      : home_("HOME", Dir.path()), config_("XDG_CONFIG_HOME", Dir / "config"), Ca(Dir) {
    Root = Dir / "www";
    std::filesystem::create_directories(Root);
    std::filesystem::create_directories(Dir / "settings");
    std::filesystem::create_directories(Dir / "downloads");
    DefaultSettings(Record);
  }
  // Writes a file below the server's root. The tests call it while the server is already running,
  // also between two checks, so a file counts from the next request on.
  void Put(const std::string& Name, const std::string& Content) {
    zvtest::WriteFileBytes(Root + "/" + Name, Content);
  }

  // Declared first because the environment values and the CA take their paths from it: members are
  // built in this order and destroyed in reverse, so the folder outlives its users.
  zvtest::TempDir Dir;
  zvtest::ScopedEnv home_, config_;
  zvtest::TTestCa Ca;
  std::string Root;
  TZvSettings Record;
};

// The three passes share one server and one package and differ in the digest file alone: a
// matching one, a wrong one and none. Only the matching digest may leave the package in the
// download folder.
TEST_F(UpdateCheckWindows, MenuCheckDownloadsAndVerifiesThePackage) {
  if (!zvtest::HaveTool("openssl")) GTEST_SKIP() << "openssl not installed";
  ASSERT_TRUE(Ca.Ok);
  zvtest::THttpTestServer Server(Dir, Root, "serve", "127.0.0.1", "", Ca.Cert, Ca.Key);
  ASSERT_TRUE(Server.Ok());
  const std::string Package(300000, 'z');
  // Taken as a starting value, so that the comparison at the end shows just what this test added.
  const int Unanswered = zvuitest::UnansweredDialogs();
  Put(kUpdateVersionFile, "6.3.13.0\r\n");
  Put("zv-setup-63.loc", "zembra_6.3.13_amd64.deb\r\n");
  Put("zembra_6.3.13_amd64.deb", Package);

  struct TCase {
    const char* Digest;  // the digest file's text; nullptr: none
    bool Kept;
    const char* Told;
  } Cases[] = {
      {"", true, nullptr},
      {"0000", false, "SHA256 verification failed!"},
      {nullptr, false, "SHA256 hash file not found!"},
  };
  for (const TCase& C : Cases) {
    // Clears what the pass before left. An old digest file would spoil the case without one, and
    // an old package would falsify the check whether the target exists. Removing a file that isn't
    // there is no error.
    std::filesystem::remove(Root + "/zembra_6.3.13_amd64.sha256");
    std::filesystem::remove(Dir / "downloads/zembra_6.3.13_amd64.deb");
    if (C.Digest != nullptr) {
      std::string Hex = C.Digest;
      // An empty text is replaced by the real SHA256 of the served package, followed by a line
      // end.
      if (Hex.empty()) {
        ASSERT_EQ(FileDigestHex(Root + "/zembra_6.3.13_amd64.deb", TDigestKind::dkSha256, Hex), 0u);
        Hex += "\n";
      }
      Put("zembra_6.3.13_amd64.sha256", Hex);
    }
    TProgramSettings Program(Record);
    Program.LangFile = Dir / "settings/Zembra.cfg";
    TAutoUpdateCheck Check(Program, true);
    Check.ProgramVersion = "6.3.12.0";
    Check.BaseUrl = [&Server] { return Server.Base; };
    Check.Http = [this] {
      THttpOptions Http = UpdateHttpOptions(TProxyParams{});
      // Without this CA the server's certificate is refused, which the next test uses as a case of
      // its own.
      Http.CaFile = Ca.Ca;
      Http.ReadTimeoutMs = 5000;
      return Http;
    };
    // Replaces the hand-over of the package with a function that starts nothing.
    Check.Install.HandOver = [](const std::string&, std::string&) { return THandOver::hoPrinted; };

    const std::string Target = Dir / "downloads/zembra_6.3.13_amd64.deb";
    // The answers are queued in the order in which the dialogs come up: the question, the file
    // dialog, the download, then the closing question or message. Changing the order here would
    // give a handler the wrong dialog.
    AnswerNextDialog([](QDialog* D) {
      EXPECT_FALSE(Find<QPushButton>(D, "btNo")->isVisible());
      Find<QRadioButton>(D, "rbHashSha256")->setChecked(true);
      zvuitest::Click(D, "btYes");
    });
    AnswerNextDialog([Target](QDialog* D) {
      auto* Files = qobject_cast<QFileDialog*>(D);
      ASSERT_NE(Files, nullptr);
      Files->selectFile(QString::fromStdString(Target));
      // QFileDialog narrows accept() to protected, so it is called through QDialog, where it is
      // public. Being virtual, it still runs the file dialog's own version.
      static_cast<QDialog*>(Files)->accept();
    });
    // Shared ownership keeps the string valid for the handler, whenever that runs.
    auto Title = std::make_shared<QString>();
    AnswerNextDialog([Title](QDialog* D) { *Title = D->windowTitle(); });
    auto Told = std::make_shared<std::string>();
    if (C.Kept) {
      // "Install now?": not now.
      AnswerNextDialog([Told](QDialog* D) {
        *Told = "asked";
        ClickText(D, QStringLiteral("No"));
      });
    } else {
      zvuitest::AnswerNextMessage(Told);
    }
    RunUpdateCheck(nullptr, Check);
    if (C.Kept) {
      EXPECT_EQ(*Told, "asked");
      EXPECT_EQ(zvtest::ReadFileBytes(Target), Package);
    } else {
      EXPECT_NE(Told->find(C.Told), std::string::npos) << *Told;
      EXPECT_FALSE(std::filesystem::exists(Target));
    }
    if (!Title->isEmpty()) {
      EXPECT_EQ(*Title, "Download Zembra Version 6.3.13.0");
    }
    // The state of the update is kept for the next start in every case.
    TMemIniFile Lang(Dir / "settings/Zembra.cfg");
    EXPECT_EQ(Lang.ReadString("Updates", "LastCheckedVersion", ""), "6.3.13.0");
    // The delimiter is added before comparing, so a stored folder matches with or without a slash
    // at its end.
    EXPECT_EQ(AddPathDelimiter(Lang.ReadString("Updates", "DownloadDir", "")), Dir / "downloads/");
  }
  EXPECT_EQ(zvuitest::UnansweredDialogs(), Unanswered);
}

TEST_F(UpdateCheckWindows, NoNewerVersionAndNoServerAreTold) {
  if (!zvtest::HaveTool("openssl")) GTEST_SKIP() << "openssl not installed";
  ASSERT_TRUE(Ca.Ok);
  zvtest::THttpTestServer Server(Dir, Root, "serve", "127.0.0.1", "", Ca.Cert, Ca.Key);
  ASSERT_TRUE(Server.Ok());
  Put(kUpdateVersionFile, "6.3.12\r\n");
  struct TCase {
    std::string Base;
    bool Trusted;
    const char* Told;
  } Cases[] = {{Server.Base, true, "There is no new update available!"},
               {Server.Base, false, "Update server is not available!"},
               {"https://127.0.0.1:" + std::to_string(zvtest::ClosedPort()) + "/", true,
                "Update server is not available!"}};
  for (const TCase& C : Cases) {
    TProgramSettings Program(Record);
    Program.LangFile = Dir / "settings/Zembra.cfg";
    TAutoUpdateCheck Check(Program, true);
    Check.ProgramVersion = "6.3.12.0";
    Check.BaseUrl = [&C] { return C.Base; };
    Check.Http = [this, &C] {
      THttpOptions Http = UpdateHttpOptions(TProxyParams{});
      // Without the CA the running server fails the certificate check, and the user is told the
      // same as for a closed port.
      if (C.Trusted) Http.CaFile = Ca.Ca;
      Http.ReadTimeoutMs = 5000;
      return Http;
    };
    auto Told = std::make_shared<std::string>();
    zvuitest::AnswerNextMessage(Told);
    RunUpdateCheck(nullptr, Check);
    EXPECT_NE(Told->find(C.Told), std::string::npos) << *Told;
  }
}

}  // namespace
