// The progress bar as it is seen: the share of the bar a position fills,
// the moving block that turns at the edges or starts again, nudges, and the
// normal style that stops the animation.
#include "ui/common/Prgrss.h"

#include <QAccessible>
#include <QAccessibleValueInterface>
#include <QImage>
#include <QSignalSpy>
#include <gtest/gtest.h>

namespace {

TEST(NewProgressBar, NormalBarFillsTheShareOfThePosition) {
  struct Case {
    const char* Name;
    int Min, Max, Position, Border;
    int Left, Right;  // of the filled area, Right exclusive
  } Cases[] = {
      // The inner 149 pixels between the outline, half of them.
      {"half", 0, 100, 50, 0, 1, 76},
      {"empty", 0, 100, 0, 0, 1, 1},
      {"full", 0, 100, 100, 0, 1, 150},
      {"border 1", 0, 100, 100, 1, 2, 149},
      {"other range", 10, 20, 15, 0, 1, 76},
      // Not clamped: beyond the inner area.
      {"beyond the maximum", 0, 100, 120, 0, 1, 180},
      // An empty range shows no bar (and divides by nothing).
      {"empty range", 5, 5, 5, 0, 1, 1},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    TNewProgressBar Bar;
    Bar.resize(151, 11);
    Bar.SetBorder(C.Border);
    Bar.SetMin(C.Min);
    Bar.SetMax(C.Max);
    Bar.SetPosition(C.Position);
    const QRect R = Bar.BarRect();
    EXPECT_EQ(R.left(), C.Left);
    EXPECT_EQ(R.right() + 1, C.Right);
    EXPECT_EQ(R.top(), 1 + C.Border);
    EXPECT_EQ(R.bottom() + 1, 11 - 1 - C.Border);
  }
}

TEST(NewProgressBar, PaintsTheBarInsideTheOutline) {
  TNewProgressBar Bar;
  Bar.resize(151, 11);
  Bar.SetBorder(0);
  Bar.SetTransparent(false);
  Bar.SetBackColor(Qt::white);
  Bar.SetBarColor(QColor(0, 112, 160));
  Bar.SetPosition(50);
  const QImage Image = Bar.grab().toImage();
  EXPECT_EQ(Image.pixelColor(10, 5), QColor(0, 112, 160));
  EXPECT_EQ(Image.pixelColor(74, 5), QColor(0, 112, 160));
  EXPECT_EQ(Image.pixelColor(78, 5), QColor(Qt::white));
  EXPECT_EQ(Image.pixelColor(140, 5), QColor(Qt::white));
  EXPECT_NE(Image.pixelColor(0, 5), QColor(0, 112, 160));
  EXPECT_NE(Image.pixelColor(0, 5), QColor(Qt::white));
}

// A step per nudge: psNudge with no nudges to count.
void Steps(TNewProgressBar& Bar, int Count) {
  for (int I = 0; I < Count; ++I) Bar.Nudge();
}

TEST(NewProgressBar, ReverseBlockTurnsAtTheEdges) {
  TNewProgressBar Bar;
  Bar.resize(151, 11);
  Bar.SetBorder(0);
  Bar.SetStyle(npsReverse);
  EXPECT_EQ(Bar.ProgressStatus(), psOn);
  Bar.SetProgressStatus(psNudge);
  Bar.SetInterval(0);
  EXPECT_EQ(Bar.BarRect().left(), 1);
  EXPECT_EQ(Bar.BarRect().width(), 50);
  Steps(Bar, 49);
  EXPECT_EQ(Bar.BarRect().left(), 1 + 98);
  // The 50th step of 2 pixels reaches the right edge: the block turns.
  Steps(Bar, 1);
  EXPECT_EQ(Bar.BarRect().left(), 151 - 50 - 1);
  Steps(Bar, 1);
  EXPECT_EQ(Bar.BarRect().left(), 151 - 50 - 1 - 2);
  Steps(Bar, 49);
  EXPECT_EQ(Bar.BarRect().left(), 1);
}

TEST(NewProgressBar, ContinuousBlockRunsOutAndStartsAgain) {
  TNewProgressBar Bar;
  Bar.resize(151, 11);
  Bar.SetBorder(0);
  Bar.SetStyle(npsContinuous);
  Bar.SetProgressStatus(psNudge);
  Bar.SetInterval(0);
  // It grows from the left edge, then runs with its full width.
  EXPECT_EQ(Bar.BarRect().left(), 1);
  EXPECT_EQ(Bar.BarRect().right() + 1, 5);
  Steps(Bar, 40);
  EXPECT_EQ(Bar.BarRect().left(), 85 - 50);
  EXPECT_EQ(Bar.BarRect().width(), 50);
  // Cut at the right edge while it leaves the bar ...
  Steps(Bar, 40);
  EXPECT_EQ(Bar.BarRect().left(), 165 - 50);
  EXPECT_EQ(Bar.BarRect().right() + 1, 150);
  Steps(Bar, 15);
  EXPECT_EQ(Bar.BarRect().left(), 195 - 50);
  // ... and once gone it starts again at the left.
  Steps(Bar, 1);
  EXPECT_EQ(Bar.BarRect().left(), 1);
  EXPECT_EQ(Bar.BarRect().right() + 1, 5);
}

TEST(NewProgressBar, NudgesMakeAStepAfterMoreThanTheInterval) {
  TNewProgressBar Bar;
  QSignalSpy Increments(&Bar, &TCustomProgress::OnIncrement);
  Bar.SetInterval(10);
  // Not counted outside psNudge.
  for (int I = 0; I < 20; ++I) Bar.Nudge();
  EXPECT_EQ(Increments.count(), 0);
  Bar.SetProgressStatus(psNudge);
  for (int I = 0; I < 10; ++I) Bar.Nudge();
  EXPECT_EQ(Increments.count(), 0);
  Bar.Nudge();
  EXPECT_EQ(Increments.count(), 1);
  EXPECT_EQ(Bar.ProgressCurrent(), 2);
  for (int I = 0; I < 11; ++I) Bar.Nudge();
  EXPECT_EQ(Increments.count(), 2);
}

TEST(NewProgressBar, TimerMovesAMovingStyleAndTheNormalStyleStopsIt) {
  TNewProgressBar Bar;
  Bar.SetPosition(40);
  Bar.SetStyle(npsContinuous);
  QSignalSpy Increments(&Bar, &TCustomProgress::OnIncrement);
  EXPECT_TRUE(Increments.wait(5000));
  // Paused, the timer stands; resumed, it runs again.
  Bar.Pause(true);
  EXPECT_FALSE(Bar.Moving());
  EXPECT_EQ(Bar.ProgressStatus(), psOn);
  Bar.Pause(false);
  EXPECT_TRUE(Bar.Moving());

  Bar.SetStyle(npsNormal);
  EXPECT_EQ(Bar.ProgressStatus(), psOff);
  EXPECT_FALSE(Bar.Moving());
  EXPECT_EQ(Bar.Position(), 0);
  // Resuming a bar that stands still leaves it still.
  Bar.Pause(false);
  EXPECT_FALSE(Bar.Moving());
}

// A screen reader reads the bar as a progress bar with its figure, never
// above 100 %, and nothing for a block of unknown length.
TEST(NewProgressBar, ScreenReaderReadsTheFigure) {
  struct Case {
    const char* Name;
    TNewProgressBarStyle Style;
    int Min, Max, Position;
    const char* Text;
    int Value, Maximum;
    bool Busy;  // a total still being counted
  } Cases[] = {
      {"half", npsNormal, 0, 100, 50, "50 %", 50, 100, false},
      {"other range", npsNormal, 10, 20, 12, "20 %", 20, 100, false},
      {"beyond the maximum", npsNormal, 0, 100, 120, "100 %", 100, 100, false},
      {"below the minimum", npsNormal, 10, 20, 3, "0 %", 0, 100, false},
      {"empty range", npsNormal, 5, 5, 5, "0 %", 0, 100, false},
      {"moving block", npsReverse, 0, 100, 50, "", 0, 0, true},
      {"running block", npsContinuous, 0, 100, 0, "", 0, 0, true},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    TNewProgressBar Bar;
    Bar.setAccessibleName(QStringLiteral("Total progress"));
    Bar.SetMin(C.Min);
    Bar.SetMax(C.Max);
    Bar.SetPosition(C.Position);
    Bar.SetStyle(C.Style);
    QAccessibleInterface* Iface = QAccessible::queryAccessibleInterface(&Bar);
    ASSERT_NE(Iface, nullptr);
    EXPECT_EQ(Iface->role(), QAccessible::ProgressBar);
    EXPECT_EQ(Iface->text(QAccessible::Name), QStringLiteral("Total progress"));
    EXPECT_EQ(Iface->text(QAccessible::Value), QString::fromUtf8(C.Text));
    QAccessibleValueInterface* Value = Iface->valueInterface();
    ASSERT_NE(Value, nullptr);
    // AT-SPI takes the values as doubles: a whole number would be read as
    // the bits of one.
    EXPECT_EQ(Value->currentValue().typeId(), QMetaType::Double);
    EXPECT_EQ(Value->currentValue().toInt(), C.Value);
    EXPECT_EQ(Value->maximumValue().typeId(), QMetaType::Double);
    EXPECT_EQ(Value->maximumValue().toInt(), C.Maximum);
    EXPECT_EQ(Iface->state().busy, C.Busy);
  }
}

}  // namespace
