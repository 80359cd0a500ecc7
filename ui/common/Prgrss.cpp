/*
 * Paints and animates progress bars and tells screen readers their figure. The timer or the
 * caller's nudges lead to the virtual Step, which moves FProgressCurrent and asks for a repaint;
 * painting then works out the picture from the fields. TNewProgressBar uses that position for its
 * moving block, while its normal style depends on FPos within FMin and FMax. Methods that may
 * change the figure take Percent() first and hand it to TellPercent afterwards, which reports a
 * difference.
 */
#include "ui/common/Prgrss.h"

#include <QAccessible>
#include <QAccessibleValueInterface>
#include <QAccessibleWidget>
#include <QPainter>
#include <QPolygon>
#include <QTimer>
#include <algorithm>
#include <cmath>

#include "ui/common/Accessibility.h"
#include "ui/common/StyleUtils.h"

namespace {

// The form ColorDistance compares: 0x00BBGGRR.
uint32_t StoredColor(const QColor& Color) {
  // The default bar colour (0, 112, 160) becomes 0x00A07000.
  return static_cast<uint32_t>(Color.blue()) << 16 | static_cast<uint32_t>(Color.green()) << 8 |
         static_cast<uint32_t>(Color.red());
}

// The dark look paints bars in its own colours unless bar and background
// would then hardly differ.
constexpr int kMinColorDistance = 50;

// A screen reader reads the bar as a progress bar with its figure; a moving
// block of unknown length has no figure to read, and is busy. The values are
// doubles, as AT-SPI passes them: a whole number is read there as the bits
// of a double ("1e-323" for 2).
class TProgressAccessible : public QAccessibleWidget, public QAccessibleValueInterface {
public:
  explicit TProgressAccessible(TNewProgressBar* Bar) : QAccessibleWidget(Bar, QAccessible::ProgressBar) {}

  void* interface_cast(QAccessible::InterfaceType Type) override {
    if (Type == QAccessible::ValueInterface) return static_cast<QAccessibleValueInterface*>(this);
    // Other interfaces still come from the base class, which would be lost if this returned null.
    return QAccessibleWidget::interface_cast(Type);
  }
  QString text(QAccessible::Text Type) const override {
    if (Type != QAccessible::Value) return QAccessibleWidget::text(Type);
    const int Percent = Bar()->Percent();
    return Percent < 0 ? QString() : QStringLiteral("%1 %").arg(Percent);
  }
  QAccessible::State state() const override {
    QAccessible::State S = QAccessibleWidget::state();
    S.busy = Bar()->Percent() < 0;
    return S;
  }
  // A moving block has Percent() -1, reported as 0; with minimum and maximum both 0 it shows an
  // empty range.
  QVariant currentValue() const override { return static_cast<double>(std::max(Bar()->Percent(), 0)); }
  void setCurrentValue(const QVariant&) override {}
  QVariant maximumValue() const override { return Bar()->Percent() < 0 ? 0.0 : 100.0; }
  QVariant minimumValue() const override { return 0.0; }
  QVariant minimumStepSize() const override { return 1.0; }

private:
  const TNewProgressBar* Bar() const { return static_cast<const TNewProgressBar*>(widget()); }
};

QAccessibleInterface* ProgressAccessible(const QString& ClassName, QObject* Object) {
  if (ClassName != QLatin1String("TNewProgressBar")) return nullptr;
  // The class name tested above is what makes this static_cast valid.
  return new TProgressAccessible(static_cast<TNewProgressBar*>(Object));
}

}  // namespace

// ---- TCustomProgress ----

TCustomProgress::TCustomProgress(QWidget* Parent) : QWidget(Parent), FProgressTimer(new QTimer(this)) {
  FProgressTimer->setInterval(FProgressInterval);
  // Step is virtual, so the timer moves a derived bar by that bar's own rule.
  connect(FProgressTimer, &QTimer::timeout, this, [this] { Step(); });
  FProgressForeColor = palette().color(QPalette::Highlight);
  FProgressBackColor = palette().color(QPalette::Button);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void TCustomProgress::SetProgressStatus(TProgressStatus Value) {
  // Setting the same status again does nothing, so Start() does not wake a bar paused in psOn;
  // Pause(false) does.
  if (Value == FProgressStatus) return;
  FProgressStatus = Value;
  if (Value == psOn)
    FProgressTimer->start();
  else
    FProgressTimer->stop();
  if (Value == psNudge) NudgeCounter = 0;
  update();
}

void TCustomProgress::Pause(bool Paused) {
  // The timer runs only in psOn, so resuming a bar that stands still
  // leaves it still.
  if (Paused || FProgressStatus != psOn)
    FProgressTimer->stop();
  else
    FProgressTimer->start();
}

bool TCustomProgress::Moving() const { return FProgressTimer->isActive(); }

void TCustomProgress::Nudge() {
  if (FProgressStatus != psNudge) return;
  // With an interval of 10, ten nudges only count and the eleventh makes the step.
  if (++NudgeCounter <= FProgressInterval) return;
  NudgeCounter = 0;
  Step();
}

void TCustomProgress::SetInterval(int Value) {
  if (Value == FProgressInterval) return;
  FProgressInterval = Value;
  // Only the timer's value is kept from going negative. Nudge compares with the stored one, so 0
  // or less there means a step at every nudge.
  FProgressTimer->setInterval(std::max(Value, 0));
}

void TCustomProgress::Step() {
  FProgressCurrent += FIncr;
  // The stripes repeat every two heights, so at height 14 a shift of 28 looks the same as 0 and
  // the jump back is not seen.
  if (FProgressCurrent >= 2 * height()) FProgressCurrent = 0;
  emit OnIncrement();
  update();
}

QColor TCustomProgress::BackgroundColor() const { return FProgressBackColor; }
QColor TCustomProgress::ForegroundColor() const { return FProgressForeColor; }

void TCustomProgress::paintEvent(QPaintEvent* /*Event*/) {
  // Slanted bands every two heights, shifted by the animation position.
  QPainter Paint(this);
  const int H = height();
  Paint.fillRect(rect(), BackgroundColor());
  Paint.setPen(Qt::NoPen);
  Paint.setBrush(ForegroundColor());
  // Starting two heights left of the widget and ending two heights past it keeps both edges
  // covered at each shift.
  for (int X = -2 * H; X < width() + 2 * H; X += 2 * H) {
    const int Left = X + FProgressCurrent;
    Paint.drawPolygon(QPolygon({QPoint(Left, H), QPoint(Left + H, 0), QPoint(Left + 2 * H, 0), QPoint(Left + H, H)}));
  }
}

// ---- TNewProgressBar ----

TNewProgressBar::TNewProgressBar(QWidget* Parent) : TCustomProgress(Parent) {
  FProgressForeColor = QColor(0, 112, 160);
  FProgressBackColor = palette().color(QPalette::Button);
  resize(151, 11);
  // A static local is initialised once, so the first bar installs the factory and later ones do
  // not.
  static const bool Installed = [] {
    QAccessible::installFactory(ProgressAccessible);
    return true;
  }();
  (void)Installed;
}

template <class T>
void TNewProgressBar::Repaint(T& Field, T Value) {
  // An unchanged value asks for no paint, and update() merely schedules one, so several setters in
  // a row are painted together.
  if (Value == Field) return;
  Field = Value;
  update();
}

void TNewProgressBar::Reset() {
  switch (FStyle) {
    case npsNormal: {
      const int Before = Percent();
      FPos = 0;
      SetProgressStatus(psOff);
      TellPercent(Before);
      break;
    }
    case npsReverse:
      FProgressCurrent = 0;
      FBarFwd = true;
      SetProgressStatus(psOn);
      break;
    case npsContinuous:
      // The block starts as a sliver: with width 50 the position is 5, and at an inset of 2
      // BarRect gives 3 pixels.
      FProgressCurrent = FBarWidth / 10;
      SetProgressStatus(psOn);
      break;
  }
  // SetProgressStatus returns early without a repaint when the status stays the same, so the
  // repaint is asked for here.
  update();
}

void TNewProgressBar::SetPosition(int Value) {
  const int Before = Percent();
  Repaint(FPos, Value);
  TellPercent(Before);
}

void TNewProgressBar::SetMin(int Value) {
  const int Before = Percent();
  Repaint(FMin, Value);
  TellPercent(Before);
}

void TNewProgressBar::SetMax(int Value) {
  const int Before = Percent();
  Repaint(FMax, Value);
  TellPercent(Before);
}

int TNewProgressBar::Percent() const {
  if (FStyle != npsNormal) return -1;
  // An empty or reversed range counts as 0 and keeps the division below from dividing by zero.
  if (FMax <= FMin) return 0;
  // The product is taken in long long because it can exceed an int: 30,000,000 of 50,000,000 times
  // 100 is 3,000,000,000. The division cuts off, so 2 of 3 is 66.
  const long long Share = (static_cast<long long>(FPos) - FMin) * 100 / (static_cast<long long>(FMax) - FMin);
  return static_cast<int>(std::clamp<long long>(Share, 0, 100));
}

void TNewProgressBar::TellPercent(int Before) {
  const int Now = Percent();
  // Only whole percents count: on a range of 0 to 1000, going from 10 to 19 stays at 1 and tells
  // nothing.
  if (Now == Before || !QAccessible::isActive()) return;
  // A block that starts or stops moving: the bar is busy, or no longer.
  if ((Now < 0) != (Before < 0)) TellStateChange(QAccessible::queryAccessibleInterface(this), "busy", Now < 0);
  QAccessibleValueChangeEvent Event(this, static_cast<double>(std::max(Now, 0)));
  QAccessible::updateAccessibility(&Event);
}

void TNewProgressBar::SetBarWidth(int Value) { Repaint(FBarWidth, Value); }

void TNewProgressBar::SetBorder(int Value) { Repaint(FBorder, Value); }

void TNewProgressBar::SetFlat(bool Value) { Repaint(FFlat, Value); }

void TNewProgressBar::SetTransparent(bool Value) { Repaint(FTrans, Value); }

void TNewProgressBar::SetStyle(TNewProgressBarStyle Value) {
  if (Value == FStyle) return;
  // Must be taken before the style changes. Reset compares figures of the new style only, so a
  // change between block and bar, and with it the busy state, is told by the call at the end.
  const int Before = Percent();
  FStyle = Value;
  Reset();
  TellPercent(Before);
}

void TNewProgressBar::SetBarColor(const QColor& Value) {
  FProgressForeColor = Value;
  update();
}

void TNewProgressBar::SetBackColor(const QColor& Value) {
  FProgressBackColor = Value;
  update();
}

void TNewProgressBar::Step() {
  FProgressCurrent += FIncr;
  // The block turns at the right edge, or starts again at the left.
  if (FStyle == npsReverse && FProgressCurrent >= width() - FBarWidth - 2) {
    // The position is the distance from the edge the block last left, so 0 with the direction
    // turned keeps it where it arrived. At width 151 and block 50 it turns once the position
    // reaches 99.
    FProgressCurrent = 0;
    FBarFwd = !FBarFwd;
  } else if (FStyle == npsContinuous && FProgressCurrent >= FBarWidth + width() - FBarWidth / 10) {
    // The block runs out past the right edge first: at width 151 and block 50 it starts again once
    // the position reaches 196, when only a few pixels would still show.
    FProgressCurrent = FBarWidth / 10;
  }
  emit OnIncrement();
  update();
}

QColor TNewProgressBar::BackgroundColor() const {
  if (FTrans) {
    const QWidget* Owner = parentWidget() ? parentWidget() : this;
    return Owner->palette().color(QPalette::Window);
  }
  return StyleColor(QPalette::Window, FProgressBackColor);
}

QColor TNewProgressBar::ForegroundColor() const {
  if (!IsStyled()) return FProgressForeColor;
  const QColor Bar = StyleColor(QPalette::Base, FProgressForeColor);
  if (ColorDistance(StoredColor(Bar), StoredColor(BackgroundColor())) < kMinColorDistance) return FProgressForeColor;
  return Bar;
}

int TNewProgressBar::Inset() const {
  const int PenWidth = 1;
  // The limit leaves room for the bar in a low widget: a border of 5 at height 11 gives min(6, 4)
  // = 4, so 3 rows remain.
  return std::min(PenWidth + FBorder, std::max(height() / 2 - 1, 0));
}

QRect TNewProgressBar::BarRect() const {
  const int A = Inset();
  const int W = width();
  const int H = height();
  int Left = A;
  int Right = A;
  // Right is exclusive until the end. At width 151, inset 2 and position 40 of 0 to 100, the bar
  // is 40 * 147 / 100 = 58.8, rounded to 59 pixels, so Right is 61.
  switch (FStyle) {
    case npsNormal:
      // An empty range shows no bar.
      if (FMax > FMin)
        Right = A + static_cast<int>(std::lround(double(FPos - FMin) * (W - 2 * A) / (FMax - FMin)));
      break;
    case npsReverse:
      Left = FBarFwd ? A + FProgressCurrent : W - FBarWidth - A - FProgressCurrent;
      Right = Left + FBarWidth;
      break;
    case npsContinuous:
      Left = FProgressCurrent - FBarWidth;
      // While the block comes in, its left end would lie outside the widget, so it is held at the
      // inset and the block seems to grow.
      if (Left <= 1) Left = A;
      Right = std::min(FProgressCurrent, W - A);
      break;
  }
  // QRect includes its bottom right corner, hence the 1 taken off. Right equal to Left gives width
  // 0.
  return QRect(QPoint(Left, A), QPoint(Right - 1, H - A - 1));
}

void TNewProgressBar::paintEvent(QPaintEvent* /*Event*/) {
  QPainter Paint(this);
  const QPalette& Colors = palette();
  // The outline, filled with the background.
  Paint.setPen(QPen(Colors.color(QPalette::Mid), 1));
  Paint.setBrush(BackgroundColor());
  // A one pixel pen draws the right and bottom lines just outside the rectangle's size, so it is
  // made one smaller to stay visible.
  Paint.drawRect(rect().adjusted(0, 0, -1, -1));
  if (!FFlat) {
    Paint.setPen(Colors.color(QPalette::Light));
    Paint.drawLine(width() - 1, 0, width() - 1, height() - 1);
    Paint.drawLine(width() - 1, height() - 1, 0, height() - 1);
  }
  const QRect Bar = BarRect();
  // At the minimum or below it the width is 0 or negative, and no bar is drawn.
  if (Bar.width() > 0) Paint.fillRect(Bar, ForegroundColor());
}
