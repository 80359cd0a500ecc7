#pragma once
// The program's own progress bar: a bar from a minimum to a position, or,
// for work of unknown length, a block that moves back and forth or runs
// from left to right, moved by a timer or by the caller's nudges. Used for
// the file and the total progress of a run, and by the status window.
#include <QColor>
#include <QRect>
#include <QWidget>

class QTimer;

// Who moves the animation: the timer (psOn), nobody (psOff), or the
// caller's nudges (psNudge).
enum TProgressStatus { psOn, psOff, psNudge };

// npsNormal: a bar from the minimum to the position; npsReverse: a block
// that moves back and forth; npsContinuous: a block that runs from left to
// right and starts again.
enum TNewProgressBarStyle { npsNormal, npsReverse, npsContinuous };

// The animation machinery: a timer or nudges move an animation position;
// on its own it paints slanted stripes that move with it.
class TCustomProgress : public QWidget {
  Q_OBJECT
public:
  explicit TCustomProgress(QWidget* Parent = nullptr);

  void Start() { SetProgressStatus(psOn); }
  void Stop() { SetProgressStatus(psOff); }
  // The timer stands still while Paused; the status stays.
  void Pause(bool Paused);
  // In psNudge: after more than Interval nudges one animation step.
  void Nudge();

  TProgressStatus ProgressStatus() const { return FProgressStatus; }
  void SetProgressStatus(TProgressStatus Value);
  // Pixels per animation step.
  int Increment() const { return FIncr; }
  void SetIncrement(int Value) { FIncr = Value; }
  // Milliseconds between timer steps, and the nudges per step.
  int Interval() const { return FProgressInterval; }
  void SetInterval(int Value);
  // The timer moves the animation now.
  bool Moving() const;
  // The animation position in pixels.
  int ProgressCurrent() const { return FProgressCurrent; }

  QSize sizeHint() const override { return QSize(150, 14); }

signals:
  // At every animation step.
  void OnIncrement();

protected:
  void paintEvent(QPaintEvent* Event) override;
  // One animation step: the position moves by Increment.
  virtual void Step();
  // The colours the control paints with.
  virtual QColor BackgroundColor() const;
  virtual QColor ForegroundColor() const;

  int FProgressCurrent = 0;
  int FIncr = 2;
  QColor FProgressForeColor;
  QColor FProgressBackColor;

private:
  TProgressStatus FProgressStatus = psOff;
  QTimer* FProgressTimer;
  int FProgressInterval = 10;
  int NudgeCounter = 0;
};

class TNewProgressBar : public TCustomProgress {
  Q_OBJECT
public:
  explicit TNewProgressBar(QWidget* Parent = nullptr);

  // Restarts the style: a normal bar goes to 0 and stops; a moving block
  // starts at the left edge and moves.
  void Reset();

  int Position() const { return FPos; }
  // Not clamped: a position beyond Max paints beyond the inner area.
  void SetPosition(int Value);
  int Min() const { return FMin; }
  void SetMin(int Value);
  int Max() const { return FMax; }
  void SetMax(int Value);
  // Width of the moving block.
  int BarWidth() const { return FBarWidth; }
  void SetBarWidth(int Value);
  // Extra inset of the bar inside the outline.
  int Border() const { return FBorder; }
  void SetBorder(int Value);
  bool Flat() const { return FFlat; }
  void SetFlat(bool Value);
  // The background is the parent's colour.
  bool Transparent() const { return FTrans; }
  void SetTransparent(bool Value);
  TNewProgressBarStyle Style() const { return FStyle; }
  void SetStyle(TNewProgressBarStyle Value);
  QColor BarColor() const { return FProgressForeColor; }
  void SetBarColor(const QColor& Value);
  QColor BackColor() const { return FProgressBackColor; }
  void SetBackColor(const QColor& Value);

  // The share of the range the position fills, 0 to 100 whatever the
  // position; -1 for a moving block (work of unknown length).
  int Percent() const;

  // The rectangle the bar or the block fills now.
  QRect BarRect() const;

  QSize sizeHint() const override { return QSize(151, 11); }
  QSize minimumSizeHint() const override { return QSize(20, 6); }

protected:
  void paintEvent(QPaintEvent* Event) override;
  void Step() override;
  QColor BackgroundColor() const override;
  QColor ForegroundColor() const override;

private:
  // Stores a changed value and repaints.
  template <class T>
  void Repaint(T& Field, T Value);
  // The inset of the bar: the outline's pen and the border, but at most
  // half the height less one.
  int Inset() const;
  // A screen reader hears of a changed figure.
  void TellPercent(int Before);

  int FBarWidth = 50;
  int FBorder = 1;
  int FPos = 0;
  int FMin = 0;
  int FMax = 100;
  bool FBarFwd = true;
  bool FFlat = true;
  bool FTrans = true;
  TNewProgressBarStyle FStyle = npsNormal;
};
