// The light and dark look: switching, switching only once, a style that
// does not exist, the colours that follow the look, and colour distances.
#include "ui/common/StyleUtils.h"

#include <QApplication>
#include <QProxyStyle>
#include <QStyle>
#include <gtest/gtest.h>

namespace {

TEST(ColorDistance, ChannelsAndSystemColours) {
  struct Case {
    uint32_t A, B;
    int Distance;
  } Cases[] = {
      {0x0000FF, 0xFF0000, 208},  // red and blue
      {0x123456, 0x123456, 0},
      {0x000000, 0xFFFFFF, 255},
      {0x000000, 0x000003, 2},  // sqrt(9 / 3) = 1.73
      {0xFF00000F, 0x000000, 255},  // a system colour reference and a colour
      {0xFF00000F, 0xFF00000F, 0},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(testing::Message() << std::hex << C.A << " " << C.B);
    EXPECT_EQ(ColorDistance(C.A, C.B), C.Distance);
    EXPECT_EQ(ColorDistance(C.B, C.A), C.Distance);
  }
}

class Looks : public ::testing::Test {
protected:
  void SetUp() override { InitStyleNames(kDarkStyleName); }
  void TearDown() override { ApplyStyle(false); }
};

TEST_F(Looks, DarkAndBackSwitchingOnlyOnce) {
  const QColor LightWindow = QApplication::palette().color(QPalette::Window);
  EXPECT_FALSE(IsStyled());
  EXPECT_EQ(StyleColor(QPalette::Window, Qt::magenta), QColor(Qt::magenta));

  ASSERT_TRUE(ApplyStyle(true));
  EXPECT_TRUE(IsStyled());
  const QStyle* Dark = QApplication::style();
  // The dark look wraps the style to draw visible indicator edges.
  const auto* Wrapped = qobject_cast<const QProxyStyle*>(Dark);
  ASSERT_NE(Wrapped, nullptr);
  EXPECT_EQ(Wrapped->baseStyle()->name().toLower(), QString(kDarkStyleName).toLower());
  const QPalette Palette = QApplication::palette();
  EXPECT_LT(Palette.color(QPalette::Window).lightness(), Palette.color(QPalette::WindowText).lightness());
  EXPECT_EQ(StyleColor(QPalette::Window, Qt::magenta), Palette.color(QPalette::Window));
  // Asked again, nothing is replaced.
  EXPECT_TRUE(ApplyStyle(true));
  EXPECT_EQ(QApplication::style(), Dark);

  ASSERT_TRUE(ApplyStyle(false));
  EXPECT_FALSE(IsStyled());
  EXPECT_EQ(QApplication::palette().color(QPalette::Window), LightWindow);
}

TEST_F(Looks, AStyleQtDoesNotHaveIsReportedAndChangesNothing) {
  InitStyleNames("NoSuchStyle");
  const QStyle* Before = QApplication::style();
  QString Error;
  EXPECT_FALSE(ApplyStyle(true, &Error));
  EXPECT_TRUE(Error.contains("NoSuchStyle")) << Error.toStdString();
  EXPECT_EQ(QApplication::style(), Before);
  EXPECT_FALSE(IsStyled());
}

TEST_F(Looks, StartLookFollowsTheSwitchFirst) {
  ApplyStartStyle(true, false);
  EXPECT_TRUE(IsStyled());
  ApplyStyle(false);
  ApplyStartStyle(false, false);
  EXPECT_FALSE(IsStyled());
}

}  // namespace
