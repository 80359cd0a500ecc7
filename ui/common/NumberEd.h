#pragma once
// The numeric fields of every dialog that asks for a count, a size, a port,
// a time-out or a margin: an integer field in decimal, hexadecimal,
// octal or binary (TNumberEdit), the same with a range (TRangeEdit), a
// floating-point field (TFloatEdit), and a pair of up/down buttons that
// steps such a field (TNumUpDown). The texts come from core/NumberEdText.
//
// A typed character the field cannot take is dropped with a beep. Leaving
// a field writes its value again in the field's own form. A range field
// left with a value outside its range, or a floating-point field left with
// no number, says so in an error box and takes the focus back; a dialog
// that closes on OK reads RangeError() / CheckError() before it takes the
// value, as the focus may have left the field for that very button.
#include <QLineEdit>
#include <QWidget>
#include <cstdint>
#include <string>

#include "core/NumberEdText.h"

class TCustomNumEdit : public QLineEdit {
  Q_OBJECT
public:
  explicit TCustomNumEdit(QWidget* Parent = nullptr);

  // Steps the value by Delta (the up/down buttons).
  virtual void IncrementValue(int Delta) = 0;

protected:
  virtual bool IsValidChar(char32_t C) = 0;
  void keyPressEvent(QKeyEvent* Event) override;
  // Whether the focus left the field for another control of the window
  // (not for another window or a pop-up).
  static bool LeftForControl(const QFocusEvent* Event);
};

class TNumberEdit : public TCustomNumEdit {
  Q_OBJECT
public:
  explicit TNumberEdit(QWidget* Parent = nullptr);

  // Reads the text (CheckError tells whether a part was no number).
  int64_t Value();
  virtual void SetValue(int64_t Value);
  bool CheckError() const { return FConvertError; }

  const TNumberFormat& Format() const { return FFormat; }
  // Each writes the value again in the new form. Bits 0 stands for 32.
  void SetBits(int Bits);
  void SetDigits(int Digits);
  void SetGroupDigits(int GroupDigits);
  void SetPrefix(bool Prefix);
  void SetBytes(bool Bytes);
  void SetNumMode(TNumMode Mode);

  void IncrementValue(int Delta) override;

protected:
  bool IsValidChar(char32_t C) override;
  void keyReleaseEvent(QKeyEvent* Event) override;
  void focusOutEvent(QFocusEvent* Event) override;
  // The stored value without parsing the text.
  int64_t StoredValue() const { return FValue; }
  void Rewrite() { SetValue(FValue); }
  void ChangeFormat(const TNumberFormat& Format);

private:
  template <class T>
  void SetField(T TNumberFormat::*Field, T Value);
  void Refresh();

  TNumberFormat FFormat;
  int64_t FValue = 0;
  bool FConvertError = false;
  bool FFormatted = false;  // the text was written at least once
};

class TRangeEdit : public TNumberEdit {
  Q_OBJECT
public:
  explicit TRangeEdit(QWidget* Parent = nullptr);

  // Clamped into the range unless MinValue equals MaxValue.
  void SetValue(int64_t Value) override;
  int64_t MinValue() const { return FMinValue; }
  int64_t MaxValue() const { return FMaxValue; }
  void SetMinValue(int64_t Value);
  void SetMaxValue(int64_t Value);
  // The range is tested when the field is left.
  void SetRangeCheck(bool Value) { FRangeCheck = Value; }
  bool RangeCheck() const { return FRangeCheck; }
  // The text's value lies outside the range.
  bool RangeError();

signals:
  // The field was left with a value outside its range; Message is the
  // text of the error box.
  void RangeFailed(const QString& Message);

protected:
  void focusOutEvent(QFocusEvent* Event) override;

private:
  int64_t FMinValue = 0;
  int64_t FMaxValue = 100;
  bool FRangeCheck = true;
};

class TFloatEdit : public TCustomNumEdit {
  Q_OBJECT
public:
  explicit TFloatEdit(QWidget* Parent = nullptr);

  // The text's value; a text that is no number keeps the stored value and
  // sets CheckError.
  long double Value();
  void SetValue(long double Value);
  bool CheckError() const { return FConvertError; }

  const TFloatFormat& Format() const { return FFormat; }
  void SetDigits(int Digits);
  void SetDecimal(int Decimal);
  void SetThSeparator(char32_t Separator);
  void SetFloatFormat(TNumFloatFormat Format);
  // The step of IncrementValue: Delta x StepMultiplier.
  void SetStepMultiplier(long double Value) { FMult = Value; }

  void IncrementValue(int Delta) override;

signals:
  // The field was left with a text that is no number.
  void ConvertFailed(const QString& Message);

protected:
  bool IsValidChar(char32_t C) override;
  void keyReleaseEvent(QKeyEvent* Event) override;
  void focusOutEvent(QFocusEvent* Event) override;

private:
  template <class T>
  void SetField(T TFloatFormat::*Field, T Value);
  void ChangeFormat(const TFloatFormat& Format);

  TFloatFormat FFormat;
  long double FValue = 0;
  long double FMult = 1.0L;
  bool FConvertError = false;
};

// Two buttons, up and down, that step their field (Associate) by
// Increment; "+" and "-" do the same while they have the focus.
class TNumUpDown : public QWidget {
  Q_OBJECT
public:
  explicit TNumUpDown(QWidget* Parent = nullptr);

  // Binds a field of the same window; it takes the field's height. A field
  // already bound to another pair raises std::invalid_argument ("%s is
  // already associated with %s").
  void SetAssociate(TCustomNumEdit* Edit);
  TCustomNumEdit* Associate() const { return FAssociate; }
  void SetIncrement(int Value) { FIncrement = Value; }
  int Increment() const { return FIncrement; }

  void UpClick();
  void DownClick();

  QSize sizeHint() const override;

signals:
  void OnUpClick();
  void OnDownClick();

protected:
  void paintEvent(QPaintEvent* Event) override;
  void mousePressEvent(QMouseEvent* Event) override;
  void mouseReleaseEvent(QMouseEvent* Event) override;
  void keyPressEvent(QKeyEvent* Event) override;

private:
  QRect UpRect() const;
  QRect DownRect() const;

  TCustomNumEdit* FAssociate = nullptr;
  int FIncrement = 1;
  bool FUpDown = false;
  bool FDownDown = false;
};
