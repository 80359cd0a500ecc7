// The FTP settings dialog: what it shows of the settings and hands back,
// the handlers that change other fields, the checks on OK, and the
// password, which the task file keeps enciphered.
#include "ui/transfer/BuFtpDlg.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include "support/TestSupport.h"
#include "support/UiTestSupport.h"
#include "ui/common/HListBox.h"

namespace {

using zvuitest::Find;

// Runs the FTP settings dialog against one set of sample parameters, in two ways. Tests that need
// OK or Cancel queue an answer before they call Execute or ShowFtpDialog, and then compare the
// caller's parameters. Tests of how the controls affect each other call Prepare, change controls
// directly and read the outcome from the controls or from Collect, with no closing button
// involved. The sample values differ from one another and are partly awkward on purpose of the
// checks: 90 as time offset is no whole number of hours, and the password's 12 characters can be
// counted in the masked field.
TFtpParams Sample() {
  TFtpParams Par;
  ResetFtpParams(Par);
  Par.Host = "ftp.example.org";
  Par.Username = "anna";
  Par.Password = "Old-Secret-1";
  Par.Directory = "/backup";
  Par.UseTimeOffset = true;
  Par.TimeOffset = 90;
  Par.CaseMode = tcUpper;
  Par.CertVerify = 2;
  Par.Fingerprint = "AB:CD";
  Par.Proxy.Server = "proxy";
  Par.Proxy.Port = 8021;
  Par.Proxy.Mode = fpcmTransparent;
  return Par;
}

// The offset of 90 is shown as 1 hour and comes back as 60, so pressing OK alone drops the odd 30.
// The upper-case choice survives for a backup, but comes back as tcNone when its box is hidden.
TEST(FtpDialog, HandsBackWhatItShowsWithItsOwnConversions) {
  struct Case {
    bool Backup;
    const char* Typed;
    const char* Directory;
    TTextChange CaseMode;
  } Cases[] = {{true, "\\data\\daily", "/data/daily", tcUpper}, {false, "/plain", "/plain", tcNone}};
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Typed);
    zvuitest::AnswerNextDialog([&](QDialog* D) {
      EXPECT_EQ(Find<QSpinBox>(D, "spHours")->value(), 1);
      // The field holds one dot per character, 12 for "Old-Secret-1", and not the password itself.
      // The check after OK proves that the dots are not handed back as the new password.
      EXPECT_EQ(Find<QLineEdit>(D, "edPwd")->text(), QString(12, QChar(0x25CF)));
      EXPECT_EQ(Find<QWidget>(D, "btnPh")->isVisibleTo(D), C.Backup);
      // A widget on a stacked page that is not current counts as invisible whatever its own state,
      // so isVisibleTo would not tell the two cases apart here. isHidden looks at the widget's own
      // flag.
      EXPECT_EQ(!Find<QWidget>(D, "cbUpper")->isHidden(), C.Backup);  // on the advanced page
      EXPECT_TRUE(Find<QCheckBox>(D, "cbProxy")->isChecked());
      EXPECT_EQ(Find<QLineEdit>(D, "edProxy")->text(), "proxy:8021");
      EXPECT_TRUE(Find<QRadioButton>(D, "rbFinger")->isChecked());
      Find<QComboBox>(D, "cbDir")->setCurrentText(C.Typed);
      zvuitest::Click(D, "OKBtn");
    });
    TFtpParams Par = Sample();
    TFtpDialog Dialog;
    ASSERT_TRUE(Dialog.Execute(Par, C.Backup, 0));
    EXPECT_EQ(Par.Directory, C.Directory);
    EXPECT_EQ(Par.TimeOffset, 60);
    EXPECT_TRUE(Par.UseTimeOffset);
    EXPECT_EQ(Par.CaseMode, C.CaseMode);
    EXPECT_EQ(Par.Password, "Old-Secret-1");
    EXPECT_EQ(Par.CertVerify, 2);
    EXPECT_EQ(Par.Fingerprint, "AB:CD");
    EXPECT_EQ(Par.Proxy.Mode, fpcmTransparent);
    EXPECT_EQ(Par.Host, "ftp.example.org");
  }
}

TEST(FtpDialog, TheTlsChoiceSetsThePortOnlyForPlainAndImplicit) {
  TFtpDialog Dialog;
  Dialog.Prepare(Sample(), true, 0);
  auto* Tls = Find<QComboBox>(&Dialog, "cbTls");
  auto* Port = Find<QSpinBox>(&Dialog, "edPort");
  EXPECT_FALSE(Find<QPushButton>(&Dialog, "btnCert")->isEnabled());
  // The order matters, as each step starts from the port the step before left. Index 2 comes up
  // twice: it keeps 990 after index 3 and 21 after index 0, which shows that it leaves the port
  // alone.
  const std::pair<int, int> Steps[] = {{3, 990}, {1, 990}, {2, 990}, {0, 21}, {2, 21}};
  for (const auto& [Index, Expected] : Steps) {
    Tls->setCurrentIndex(Index);
    EXPECT_EQ(Port->value(), Expected) << Index;
    EXPECT_EQ(Find<QPushButton>(&Dialog, "btnCert")->isEnabled(), Index > 0);
  }
  EXPECT_EQ(Dialog.Collect().SecureMode, 2);
}

TEST(FtpDialog, OpensOnTheAskedPageAndTheCertificateControlsFollowTheChecks) {
  TFtpDialog Dialog;
  Dialog.Prepare(Sample(), false, 2);
  EXPECT_EQ(Find<QStackedWidget>(&Dialog, "stPages")->currentIndex(), 2);
  EXPECT_FALSE(Find<QPushButton>(&Dialog, "btnGeneral1")->isEnabled());
  // The sample starts with CertVerify 2, the fingerprint. The interactive choice gives 1, and
  // clearing cbVerify gives 0 even though a radio button below it is still chosen.
  Find<QRadioButton>(&Dialog, "rbInteractive")->setChecked(true);
  EXPECT_FALSE(Find<QLineEdit>(&Dialog, "edFinger")->isEnabled());
  EXPECT_EQ(Dialog.Collect().CertVerify, 1);
  Find<QCheckBox>(&Dialog, "cbVerify")->setChecked(false);
  EXPECT_FALSE(Find<QRadioButton>(&Dialog, "rbFinger")->isEnabled());
  EXPECT_EQ(Dialog.Collect().CertVerify, 0);
  // Lower is checked first so that checking upper has something to clear.
  Find<QCheckBox>(&Dialog, "cbLower")->setChecked(true);
  Find<QCheckBox>(&Dialog, "cbUpper")->setChecked(true);
  EXPECT_FALSE(Find<QCheckBox>(&Dialog, "cbLower")->isChecked());
  Find<QCheckBox>(&Dialog, "cbProxy")->setChecked(false);
  EXPECT_EQ(Dialog.Collect().Proxy.Mode, fpcmNone);

  // A second dialog opened on page 0 shows that the disabled btnGeneral1 above comes from the page
  // asked for, not from the settings.
  TFtpDialog First;
  First.Prepare(Sample(), false, 0);
  EXPECT_TRUE(Find<QPushButton>(&First, "btnGeneral1")->isEnabled());
}

TEST(FtpDialog, OkNeedsServerAndUserAndBrowsingNeedsBoth) {
  struct Case {
    const char* Server;
    const char* User;
    const char* Button;
    const char* Message;
  } Cases[] = {{"", "anna", "OKBtn", "Please specify an FTP server!"},
               {"ftp.example.org", "", "OKBtn", "Please specify a user name!"},
               {"", "anna", "btnSelDir", "Please specify FTP server and username"}};
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Message);
    auto Message = std::make_shared<std::string>();
    // Stays false if the answer never runs, so the check below also fails when no dialog was
    // shown.
    bool StillOpen = false;
    zvuitest::AnswerNextDialog([&](QDialog* D) {
      Find<QComboBox>(D, "cbServer")->setCurrentText(C.Server);
      Find<QComboBox>(D, "cbUser")->setCurrentText(C.User);
      // Queued before the click, because the message appears while the click is still being
      // handled.
      zvuitest::AnswerNextMessage(Message);
      zvuitest::Click(D, C.Button);
      // Has to be read before Cancel closes the window, or a dialog wrongly closed by the refused
      // button would go unnoticed.
      StillOpen = D->isVisible();
      zvuitest::Click(D, "CancelBtn");
    });
    TFtpParams Par = Sample();
    EXPECT_FALSE(ShowFtpDialog(Par, true, 0));
    EXPECT_TRUE(StillOpen);
    EXPECT_EQ(*Message, C.Message);
    // Two of the cases emptied the server field, so this shows that Cancel throws the edits away.
    EXPECT_EQ(Par.Host, "ftp.example.org");
  }
}

TEST(FtpDialog, ANewPasswordIsKeptAndTheTaskFileStoresItEnciphered) {
  zvuitest::AnswerNextDialog([](QDialog* D) {
    // The password window opens from inside the settings dialog, so its answer is queued before
    // btnPwd is clicked.
    zvuitest::AnswerNextDialog([](QDialog* Pwd) {
      zvuitest::Type(Pwd, "edtPwd", "New-Secret-42");
      zvuitest::Click(Pwd, "OKBtn");
    });
    zvuitest::Click(D, "btnPwd");
    EXPECT_EQ(Find<QLineEdit>(D, "edPwd")->text(), QString(13, QChar(0x25CF)));
    zvuitest::Click(D, "OKBtn");
  });
  TFtpParams Par = Sample();
  ASSERT_TRUE(ShowFtpDialog(Par, true, 0));
  EXPECT_EQ(Par.Password, "New-Secret-42");

  zvtest::TempDir Dir;
  const std::string TaskFile = Dir / "task.buj";
  {
    // This object is gone before the file is opened again, so what is read below has to come from
    // the file that UpdateFile wrote.
    TMemIniFile Ini(TaskFile);
    ASSERT_TRUE(WriteFtpParams(Ini, kFtpSection, Par));
    Ini.UpdateFile();
  }
  TMemIniFile Ini(TaskFile);
  const std::string Stored = Ini.ReadString(kFtpSection, "Password", "");
  EXPECT_FALSE(Stored.empty());
  // Looks for the plain text in the stored value; reading it back through ReadFtpParams then shows
  // that the stored form can still be turned into the password.
  EXPECT_EQ(Stored.find("New-Secret-42"), std::string::npos);
  TFtpParams Back;
  ReadFtpParams(Ini, kFtpSection, Back);
  EXPECT_EQ(Back.Password, "New-Secret-42");
}

}  // namespace

namespace {

TEST(FtpDialog, TheHistoryMenuEditsTheEntriesOfItsBox) {
  TFtpDialog Dialog;
  auto* Server = Find<THistoryCombo>(&Dialog, "cbServer");
  Server->AssignList({"one.example.org", "two.example.org", "three.example.org"});
  Dialog.Prepare(Sample(), true, 0);
  Dialog.show();
  // The menu is a pop-up: it is answered once it is open.
  QTimer::singleShot(0, [] {
    // Runs from the event loop once the menu is being shown. The wait ends after 5000 ms, so a
    // menu that never opens fails the test here.
    ASSERT_TRUE(QTest::qWaitFor([] { return QApplication::activePopupWidget() != nullptr; }, 5000));
    auto* Menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_NE(Menu, nullptr);
    auto* Edit = Menu->findChild<QAction*>("miEditList");
    ASSERT_NE(Edit, nullptr);
    Menu->setActiveAction(Edit);
    QTest::keyClick(Menu, Qt::Key_Return);
  });
  zvuitest::AnswerNextDialog([](QDialog* Editor) {
    auto* List = Find<QListWidget>(Editor, "lbxStringList");
    ASSERT_EQ(List->count(), 3);
    // Rows count from 0, so row 1 is "two.example.org".
    List->setCurrentRow(1);
    zvuitest::Click(Editor, "btnDelete");
    zvuitest::Click(Editor, "OKBtn");
  });
  // Takes the place of a right click in the edit field. The list is checked straight afterwards,
  // so menu and editor must both have finished when this returns.
  emit Server->lineEdit()->customContextMenuRequested(QPoint(5, 5));
  std::vector<std::string> Left;
  for (int i = 0; i < Server->count(); ++i) Left.push_back(Server->itemText(i).toStdString());
  EXPECT_EQ(Left, (std::vector<std::string>{"one.example.org", "three.example.org"}));
  // The box shows the sample's host, which was not in the list; editing the history must leave
  // that text as it is.
  EXPECT_EQ(Server->currentText(), "ftp.example.org");
}

}  // namespace
