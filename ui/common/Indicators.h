#pragma once
// Small round indicators: a spot with a raised rim (whether a server's
// certificate is valid) and a flat lamp (administrator rights). Each shows
// one of two colours; a disabled spot shows the button colour.
#include <QColor>
#include <QWidget>

class TCustomIndicator : public QWidget {
  Q_OBJECT
public:
  explicit TCustomIndicator(QWidget* Parent = nullptr);

  QColor ColorOn() const { return FColorOn; }
  void SetColorOn(const QColor& Value);
  QColor ColorOff() const { return FColorOff; }
  void SetColorOff(const QColor& Value);
  bool Indicate() const { return FIndicate; }
  void SetIndicate(bool Value);

  QSize sizeHint() const override { return QSize(16, 16); }

protected:
  void changeEvent(QEvent* Event) override;

  QColor FColorOff = Qt::black;
  QColor FColorOn = Qt::white;
  bool FIndicate = false;
};

// A spot inside a rim that looks pressed into the surface.
class TSpotIndicator : public TCustomIndicator {
  Q_OBJECT
public:
  explicit TSpotIndicator(QWidget* Parent = nullptr);

  // Space between the rim and the spot.
  int Border() const { return FBorder; }
  void SetBorder(int Value);

protected:
  void paintEvent(QPaintEvent* Event) override;

private:
  int FBorder = 2;
};

// A flat round lamp.
class TLamp : public TCustomIndicator {
  Q_OBJECT
public:
  explicit TLamp(QWidget* Parent = nullptr);

  bool LightOn() const { return Indicate(); }
  void SetLightOn(bool Value) { SetIndicate(Value); }

protected:
  void paintEvent(QPaintEvent* Event) override;
};
