// The start screen: the logo at once, the three texts shortly after it,
// borderless and in the middle of the screen.
#include "ui/main/StartScreen.h"

#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QTest>
#include <gtest/gtest.h>

#include "support/UiTestSupport.h"

namespace {

using zvuitest::Find;

TEST(StartScreen, ShowsTheLogoThenItsTexts) {
  TStartScreen Screen;
  Screen.ShowMsg("Zembra 6.0.1", "(c) the makers\r\naddress", "Starting Zembra");
  ASSERT_TRUE(Screen.isVisible());
  EXPECT_TRUE(Screen.windowFlags() & Qt::FramelessWindowHint);
  EXPECT_FALSE(Find<QLabel>(&Screen, "imgLogo")->pixmap().isNull());
  auto* Version = Find<QLabel>(&Screen, "laVersion");
  auto* Legal = Find<QLabel>(&Screen, "laLegal");
  auto* Hint = Find<QLabel>(&Screen, "laHint");
  EXPECT_FALSE(Hint->isVisible());
  const QSize Before = Screen.size();
  for (int I = 0; I < 50 && !Hint->isVisible(); ++I) QTest::qWait(100);
  EXPECT_TRUE(Hint->isVisible());
  EXPECT_TRUE(Version->isVisible());
  EXPECT_EQ(Version->text(), "Zembra 6.0.1");
  EXPECT_EQ(Legal->text(), "(c) the makers\naddress");
  EXPECT_EQ(Hint->text(), "Starting Zembra");
  // The texts had their room from the start: the screen did not grow.
  EXPECT_EQ(Screen.size(), Before);
  const QRect Area = QGuiApplication::primaryScreen()->geometry();
  EXPECT_LE(std::abs(Screen.geometry().center().x() - Area.center().x()), 1);
  EXPECT_LE(std::abs(Screen.geometry().center().y() - Area.center().y()), 1);
}

}  // namespace
