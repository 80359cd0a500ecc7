// The indicators as they are seen: the colour of the spot and of the lamp
// for each state, and the button colour of a disabled spot.
#include "ui/common/Indicators.h"

#include <QImage>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

namespace {

TEST(Indicators, ShowTheColourOfTheirState) {
  struct Case {
    const char* Name;
    std::function<std::unique_ptr<TCustomIndicator>()> Make;
    bool Enabled;
    bool Indicate;
    QColor Centre;  // invalid: the button colour
  } Cases[] = {
      {"spot off", [] { return std::make_unique<TSpotIndicator>(); }, true, false, Qt::white},
      {"spot on", [] { return std::make_unique<TSpotIndicator>(); }, true, true, Qt::red},
      {"disabled spot, on", [] { return std::make_unique<TSpotIndicator>(); }, false, true, QColor()},
      {"disabled spot, off", [] { return std::make_unique<TSpotIndicator>(); }, false, false, QColor()},
      {"lamp on", [] { return std::make_unique<TLamp>(); }, true, true, QColor(228, 188, 27)},
      {"lamp off", [] { return std::make_unique<TLamp>(); }, true, false, QColor(128, 128, 128)},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    std::unique_ptr<TCustomIndicator> Indicator = C.Make();
    Indicator->resize(16, 16);
    Indicator->setEnabled(C.Enabled);
    Indicator->SetIndicate(C.Indicate);
    const QImage Image = Indicator->grab().toImage();
    const QColor Expected = C.Centre.isValid() ? C.Centre : Indicator->palette().color(QPalette::Button);
    EXPECT_EQ(Image.pixelColor(8, 8), Expected);
  }
}

}  // namespace
