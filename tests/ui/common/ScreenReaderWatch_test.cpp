// The screen-reader mode switched while the program runs reaches every
// window, shown or hidden: its texts become Tab stops, and none again.
#include "ui/common/ScreenReaderWatch.h"

#include <QLabel>
#include <QWidget>
#include <gtest/gtest.h>

#include "core/ZvSettings.h"

namespace {

TEST(ScreenReaderMode, ReachesShownAndHiddenWindows) {
  const bool Before = ScreenReaderActive;
  SetScreenReaderMode(false);
  QWidget Shown, Hidden;
  QLabel ShownText(QStringLiteral("Data backups"), &Shown), HiddenText(QStringLiteral("Destination:"), &Hidden);
  Shown.show();
  SetScreenReaderMode(true);
  EXPECT_TRUE(ScreenReaderActive);
  EXPECT_TRUE(ShownText.focusPolicy() & Qt::TabFocus);
  EXPECT_TRUE(HiddenText.focusPolicy() & Qt::TabFocus);
  SetScreenReaderMode(false);
  EXPECT_EQ(ShownText.focusPolicy(), Qt::NoFocus);
  EXPECT_EQ(HiddenText.focusPolicy(), Qt::NoFocus);
  SetScreenReaderMode(Before);
}

}  // namespace
