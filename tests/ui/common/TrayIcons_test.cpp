// Notification-area icons on a desktop without a notification area (the
// offscreen platform has none): no icon is shown, balloons reach the
// program log as one escaped line each, icons can still be changed and
// removed by their number.
#include "ui/common/TrayIcons.h"

#include <QSystemTrayIcon>
#include <QWidget>
#include <gtest/gtest.h>

#include "core/ZvSettings.h"
#include "support/TestSupport.h"

namespace {

class TrayIconsTest : public ::testing::Test {
protected:
  void SetUp() override {
    if (QSystemTrayIcon::isSystemTrayAvailable()) GTEST_SKIP() << "this desktop has a notification area";
    ProgLogFile = Dir / "Zembra.log";
  }
  void TearDown() override { ProgLogFile.clear(); }
  std::string Log() { return zvtest::ReadFileBytes(Dir / "Zembra.log"); }

  zvtest::TempDir Dir;
  QWidget Wnd;
};

TEST_F(TrayIconsTest, BalloonsGoToTheProgramLog) {
  EXPECT_FALSE(AddTrayIcon(&Wnd, 1, nullptr, QIcon(), QIcon(), "Zembra", "Backup \"daily\"\r\nfinished", "Zembra", false));
  EXPECT_TRUE(ShowTrayBalloon(&Wnd, 1, std::string(70, 'T'), std::string(300, 'x'), false));
  // No title, no balloon.
  EXPECT_FALSE(ShowTrayBalloon(&Wnd, 1, "", "nothing", false));
  const std::string Text = Log();
  const size_t First = Text.find('\n');
  ASSERT_NE(First, std::string::npos);
  // The balloon's lines read as one line of words, without escaped breaks.
  EXPECT_NE(Text.substr(0, First).find(" Zembra: Backup \"daily\" - finished"), std::string::npos) << Text;
  const std::string Second = Text.substr(First + 1);
  EXPECT_NE(Second.find(" " + std::string(63, 'T') + ": " + std::string(255, 'x') + "\n"), std::string::npos) << Second;
  EXPECT_EQ(Second.find("nothing"), std::string::npos);
  EXPECT_EQ(Second.find('\n'), Second.size() - 1);
}

TEST_F(TrayIconsTest, IconsAreChangedAndRemovedByNumber) {
  EXPECT_FALSE(ModifyTrayIcon(&Wnd, 7, QIcon(), "tip", false));
  AddTrayIconNoBalloon(&Wnd, 7, nullptr, QIcon(), "", "", "first", false);
  AddTrayIconNoBalloon(&Wnd, 7, nullptr, QIcon(), "", "", "again", false);
  EXPECT_EQ(Wnd.findChildren<QSystemTrayIcon*>().size(), 1);
  EXPECT_TRUE(ModifyTrayIcon(&Wnd, 7, QIcon(), std::string(200, 'w'), false));
  EXPECT_EQ(Wnd.findChild<QSystemTrayIcon*>()->toolTip(), QString(127, 'w'));
  // An empty tip leaves the tip.
  EXPECT_TRUE(SetTrayIcon(&Wnd, 7, QIcon(), false));
  EXPECT_EQ(Wnd.findChild<QSystemTrayIcon*>()->toolTip(), QString(127, 'w'));
  EXPECT_TRUE(DeleteTrayIcon(&Wnd, 7));
  EXPECT_FALSE(DeleteTrayIcon(&Wnd, 7));
  EXPECT_EQ(Log(), "");
}

}  // namespace
