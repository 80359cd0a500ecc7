// The proxy dialog: the method shown for a stored mode, the port check and
// what OK hands back.
#include "ui/transfer/FtpProxyDlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <gtest/gtest.h>

#include "support/UiTestSupport.h"

namespace {

using zvuitest::Find;

// ShowFtpProxyDialog is called with an answer queued beforehand, which reads and fills the fields
// while the call is running. The caller's TFtpProxyParams is both input and result: OK with a
// valid port writes the fields into it and returns true, while a refused port followed by Cancel
// returns false and leaves the port as it was.
TEST(FtpProxyDialog, ShowsTheStoredMethodAndTakesTheFieldsOnOk) {
  struct Case {
    TFtpProxyType Mode;
    const char* Shown;
  } Cases[] = {{fpcmTransparent, "Transparent"},
               {fpcmNone, "Send command USER user@hostname"},
               {fpcmUserHostFireWallID, "USER hostuserID@hostname firewallUsername"}};
  for (const Case& C : Cases) {
    TFtpProxyParams Proxy;
    Proxy.Server = "proxy.local";
    Proxy.Port = 2121;
    Proxy.Mode = C.Mode;
    zvuitest::AnswerNextDialog([&](QDialog* D) {
      EXPECT_EQ(Find<QComboBox>(D, "cbMethod")->currentText(), C.Shown);
      EXPECT_FALSE(Find<QCheckBox>(D, "cbShowPwd")->isVisible());
      // The same index is chosen for each stored mode, so fpcmSite below must come from the box
      // and not from the mode passed in.
      Find<QComboBox>(D, "cbMethod")->setCurrentIndex(1);
      Find<QLineEdit>(D, "edPort")->setText("8021");
      zvuitest::Type(D, "edUser", "fwuser");
      zvuitest::Type(D, "edPwd", "fwpass");
      zvuitest::Click(D, "OKBtn");
    });
    ASSERT_TRUE(ShowFtpProxyDialog(Proxy, false));
    EXPECT_EQ(Proxy.Mode, fpcmSite);
    EXPECT_EQ(Proxy.Port, 8021);
    EXPECT_EQ(Proxy.Server, "proxy.local");
    EXPECT_EQ(Proxy.Username, "fwuser");
    EXPECT_EQ(Proxy.Password, "fwpass");
  }
}

TEST(FtpProxyDialog, ABadPortKeepsTheDialogOpen) {
  // One value above 65535, one negative, one with a letter after valid digits, and an empty field.
  for (const char* Port : {"70000", "-1", "21a", ""}) {
    SCOPED_TRACE(Port);
    auto Message = std::make_shared<std::string>();
    bool StillOpen = false;
    zvuitest::AnswerNextDialog([&](QDialog* D) {
      Find<QLineEdit>(D, "edPort")->setText(Port);
      zvuitest::AnswerNextMessage(Message);
      zvuitest::Click(D, "OKBtn");
      StillOpen = D->isVisible();
      zvuitest::Click(D, "CancelBtn");
    });
    TFtpProxyParams Proxy;
    Proxy.Port = 2121;
    EXPECT_FALSE(ShowFtpProxyDialog(Proxy, true));
    EXPECT_TRUE(StillOpen);
    EXPECT_EQ(*Message, std::string("Invalid port number (") + Port + ")");
    // Still 2121, so the refused text never reached the caller's data.
    EXPECT_EQ(Proxy.Port, 2121);
  }
}

}  // namespace
