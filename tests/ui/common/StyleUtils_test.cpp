// The light and dark look: switching, switching only once, a style that
// does not exist, the colours that follow the look, and colour distances.
#include "ui/common/StyleUtils.h"

#include <QApplication>
#include <QCheckBox>
#include <QImage>
#include <QPainter>
#include <QProxyStyle>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <algorithm>
#include <cmath>
#include <memory>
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

// Contrast of two colours as screen-reading guidelines measure it (1 to 21).
double Contrast(const QColor& A, const QColor& B) {
  auto Luminance = [](const QColor& C) {
    auto Channel = [](double V) { return V <= 0.03928 ? V / 12.92 : std::pow((V + 0.055) / 1.055, 2.4); };
    return 0.2126 * Channel(C.redF()) + 0.7152 * Channel(C.greenF()) + 0.0722 * Channel(C.blueF());
  };
  const double La = Luminance(A), Lb = Luminance(B);
  return (std::max(La, Lb) + 0.05) / (std::min(La, Lb) + 0.05);
}

// The strongest contrast any pixel of Area has against Background.
double BestContrast(const QImage& Image, const QRect& Area, const QColor& Background) {
  double Best = 1;
  for (int Y = Area.top(); Y <= Area.bottom(); ++Y)
    for (int X = Area.left(); X <= Area.right(); ++X) Best = std::max(Best, Contrast(Image.pixelColor(X, Y), Background));
  return Best;
}

// A box that cannot be ticked here ("Copy document summary") must still be
// seen, and the progress window's glyph buttons must stand out from their
// face: the non-text contrast of 3:1.
TEST_F(Looks, DarkLookShowsDisabledBoxesAndGlyphs) {
  ASSERT_TRUE(ApplyStyle(true));
  const QColor Window = QApplication::palette().color(QPalette::Window);
  for (bool Radio : {false, true}) {
    for (bool Enabled : {true, false}) {
      SCOPED_TRACE(testing::Message() << (Radio ? "radio button" : "check box") << (Enabled ? "" : ", disabled"));
      std::unique_ptr<QAbstractButton> Button;
      if (Radio)
        Button = std::make_unique<QRadioButton>("Logoff");
      else
        Button = std::make_unique<QCheckBox>("Copy document summary");
      Button->setEnabled(Enabled);
      Button->resize(Button->sizeHint());
      const QImage Image = Button->grab().toImage();
      QStyleOptionButton Option;
      Option.initFrom(Button.get());
      const QRect Indicator = Button->style()->subElementRect(
          Radio ? QStyle::SE_RadioButtonIndicator : QStyle::SE_CheckBoxIndicator, &Option, Button.get());
      ASSERT_FALSE(Indicator.isEmpty());
      EXPECT_GE(BestContrast(Image, Indicator & Image.rect(), Window), 3.0);
    }
  }
  const QColor Face = QApplication::palette().color(QPalette::Button);
  for (QStyle::StandardPixmap Glyph : {QStyle::SP_TitleBarMinButton, QStyle::SP_MediaPause, QStyle::SP_MediaPlay}) {
    SCOPED_TRACE(Glyph);
    QImage Image(16, 16, QImage::Format_ARGB32_Premultiplied);
    Image.fill(Face);
    QPainter Painter(&Image);
    QApplication::style()->standardIcon(Glyph).paint(&Painter, Image.rect());
    Painter.end();
    EXPECT_GE(BestContrast(Image, Image.rect(), Face), 4.5);
  }
}

TEST_F(Looks, StartLookFollowsTheSwitchFirst) {
  ApplyStartStyle(true, false);
  EXPECT_TRUE(IsStyled());
  ApplyStyle(false);
  ApplyStartStyle(false, false);
  EXPECT_FALSE(IsStyled());
}

}  // namespace
