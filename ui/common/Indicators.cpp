/*
 * Paints two kinds of small round lamp that show an on or off state. The base class holds the
 * colours and the state, and its setters ask for a repaint; each derived class sets its start
 * values and draws itself. The circles are sized by the widget's height alone, so it should be no
 * narrower than it is high.
 */
#include "ui/common/Indicators.h"

#include <QEvent>
#include <QPainter>

namespace {

const QColor kRimShadow(128, 128, 128);
const QColor kRimLight(192, 192, 192);

}  // namespace

TCustomIndicator::TCustomIndicator(QWidget* Parent) : QWidget(Parent) {
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  resize(16, 16);
}

void TCustomIndicator::SetColorOn(const QColor& Value) {
  FColorOn = Value;
  update();
}

void TCustomIndicator::SetColorOff(const QColor& Value) {
  FColorOff = Value;
  update();
}

void TCustomIndicator::SetIndicate(bool Value) {
  FIndicate = Value;
  update();
}

void TCustomIndicator::changeEvent(QEvent* Event) {
  // Qt reports a change of the enabled state only when it changed.
  if (Event->type() == QEvent::EnabledChange) update();
  QWidget::changeEvent(Event);
}

TSpotIndicator::TSpotIndicator(QWidget* Parent) : TCustomIndicator(Parent) {
  FColorOff = Qt::white;
  FColorOn = Qt::red;
}

void TSpotIndicator::SetBorder(int Value) {
  FBorder = Value;
  update();
}

void TSpotIndicator::paintEvent(QPaintEvent* /*Event*/) {
  QPainter Paint(this);
  const int H = height();
  // The rim: dark all round, light on its lower right half.
  Paint.setPen(QPen(kRimShadow, 1));
  Paint.setBrush(Qt::white);
  Paint.drawEllipse(QRect(0, 0, H - 1, H - 1));
  Paint.setPen(QPen(kRimLight, 1));
  // Qt counts angles in sixteenths of a degree, anticlockwise from three o'clock: this arc runs
  // from -135 degrees, lower left, to 45, upper right.
  Paint.drawArc(QRect(0, 0, H - 1, H - 1), -135 * 16, 180 * 16);
  Paint.drawEllipse(QRect(1, 1, H - 3, H - 3));
  // The spot.
  const QColor Spot = !isEnabled() ? palette().color(QPalette::Button) : FIndicate ? FColorOn : FColorOff;
  // A border of 2 in a height of 16 gives an inset of 3 and a spot 10 pixels across.
  const int Inset = FBorder + 1;
  Paint.setPen(Qt::NoPen);
  Paint.setBrush(Spot);
  Paint.drawEllipse(QRect(Inset, Inset, H - 2 * Inset, H - 2 * Inset));
}

TLamp::TLamp(QWidget* Parent) : TCustomIndicator(Parent) {
  FColorOff = QColor(128, 128, 128);
  FColorOn = QColor(228, 188, 27);
  FIndicate = true;
}

void TLamp::paintEvent(QPaintEvent* /*Event*/) {
  QPainter Paint(this);
  Paint.setRenderHint(QPainter::Antialiasing);
  const int H = height();
  Paint.setPen(QPen(kRimShadow, 0));
  Paint.setBrush(FIndicate ? FColorOn : FColorOff);
  Paint.drawEllipse(QRectF(0.5, 0.5, H - 2, H - 2));
}
