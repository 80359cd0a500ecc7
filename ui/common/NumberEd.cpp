/*
 * Provides entry fields for whole and floating-point numbers and a pair of buttons that step them.
 * The shared base filters keystrokes through IsValidChar; the fields parse their text on key
 * release and in Value, and SetValue writes the stored number back formatted. When the focus moves
 * to another control, the text is rewritten in that form, or the range and float fields refuse it
 * and call the focus back. Buttons and arrow keys both end in the field's IncrementValue, the
 * arrow keys by way of the sibling buttons, so the click signals fire for them too.
 */
#include "ui/common/NumberEd.h"

#include <QApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QStyleOption>
#include <QTimer>
#include <stdexcept>

#include "core/ErrorTexts.h"
#include "core/MessageBox.h"
#include "ui/common/FormUtils.h"
#include "ui/common/UiTexts.h"

namespace {

// The error box after the focus change is over: the field takes the focus
// back and the box shows, unless the window went in the meantime.
void RefuseLeaving(QLineEdit* Field, const QString& Message) {
  QApplication::beep();
  QPointer<QLineEdit> Guard(Field);
  // A zero timer waits for the event loop, since setting the focus inside focusOutEvent would be
  // undone by the change still in progress. Field as context cancels the call if the field is
  // destroyed first.
  QTimer::singleShot(0, Field, [Guard, Message] {
    if (!Guard || !Guard->isVisible()) return;
    // The focus is set before the modal box opens, so it is back in the field when the box closes.
    Guard->setFocus(Qt::OtherFocusReason);
    ErrorDialog(FromQ(Message));
  });
}

}  // namespace

// ---- TCustomNumEdit ----

TCustomNumEdit::TCustomNumEdit(QWidget* Parent) : QLineEdit(Parent) {}

void TCustomNumEdit::keyPressEvent(QKeyEvent* Event) {
  // The buttons beside the field take no focus of their own: Up and Down
  // in the field step it through them.
  if ((Event->key() == Qt::Key_Up || Event->key() == Qt::Key_Down) &&
      (Event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier && parentWidget()) {
    // Searches direct children of the field's parent only, which matches SetAssociate, where field
    // and buttons must share a parent. A field with no buttons falls through to the normal key
    // handling.
    for (TNumUpDown* Buttons : parentWidget()->findChildren<TNumUpDown*>(Qt::FindDirectChildrenOnly)) {
      if (Buttons->Associate() != this) continue;
      if (Event->key() == Qt::Key_Up) Buttons->UpClick();
      else Buttons->DownClick();
      Event->accept();
      return;
    }
  }
  const QString Typed = Event->text();
  // Shortcuts skip the filter so that copy and paste work; pasted text is therefore not tested
  // character by character but only when it is parsed. Keys such as Backspace also carry a text,
  // so IsValidChar has to accept their control characters.
  const bool Shortcut = Event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
  if (!Typed.isEmpty() && !Shortcut) {
    // One refused character drops the whole key event. UCS-4 makes a surrogate pair count as one
    // character.
    for (char32_t C : Typed.toUcs4()) {
      if (IsValidChar(C)) continue;
      QApplication::beep();
      Event->accept();
      return;
    }
  }
  QLineEdit::keyPressEvent(Event);
}

// Opening a context menu or switching windows must not rewrite a half-typed text. It also keeps
// the error box of RefuseLeaving, which activates another window, from counting as leaving the
// field again.
bool TCustomNumEdit::LeftForControl(const QFocusEvent* Event) {
  switch (Event->reason()) {
    case Qt::ActiveWindowFocusReason:
    case Qt::PopupFocusReason:
    case Qt::MenuBarFocusReason:
      return false;
    default:
      return true;
  }
}

// ---- TNumberEdit ----

TNumberEdit::TNumberEdit(QWidget* Parent) : TCustomNumEdit(Parent) {
  setText(QStringLiteral("0"));
  setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
}

// Unlike in TFloatEdit, the parsed result replaces the stored value even when the error flag is
// set.
void TNumberEdit::Refresh() {
  FValue = ParseNumber(FFormat, FromQ(text()), FConvertError);
  if (FConvertError) QApplication::beep();
}

// Not a plain getter: it parses the text again, updates the stored value and the error flag, and
// may beep.
int64_t TNumberEdit::Value() {
  Refresh();
  return FValue;
}

void TNumberEdit::SetValue(int64_t Value) {
  // Writing the text keeps what the user changed marked as changed.
  const bool Changed = Value != FValue || isModified();
  FValue = Value;
  setText(ToQ(FormatNumber(FFormat, Value)));
  end(false);
  // setText clears the modified flag, so it is put back last. Writing 7 over 5 marks the field,
  // writing 5 over an untouched 5 does not.
  if (Changed) setModified(true);
}

// Rewrite starts from the stored value, not from the text, and calls the virtual SetValue, so a
// range field also clamps here.
void TNumberEdit::ChangeFormat(const TNumberFormat& Format) {
  FFormat = Format;
  Rewrite();
}

template <class T>
void TNumberEdit::SetField(T TNumberFormat::*Field, T Value) {
  // An unchanged setting returns early and leaves the text and the cursor alone.
  if (FFormat.*Field == Value) return;
  TNumberFormat Format = FFormat;
  Format.*Field = Value;
  ChangeFormat(Format);
}

void TNumberEdit::SetBits(int Bits) { SetField(&TNumberFormat::Bits, Bits == 0 ? 32 : Bits); }
void TNumberEdit::SetDigits(int Digits) { SetField(&TNumberFormat::Digits, Digits); }
void TNumberEdit::SetGroupDigits(int GroupDigits) { SetField(&TNumberFormat::GroupDigits, GroupDigits); }
void TNumberEdit::SetPrefix(bool Prefix) { SetField(&TNumberFormat::Prefix, Prefix); }
void TNumberEdit::SetBytes(bool Bytes) { SetField(&TNumberFormat::Bytes, Bytes); }
void TNumberEdit::SetNumMode(TNumMode Mode) { SetField(&TNumberFormat::NumMode, Mode); }

// Steps from what the text says now. The virtual SetValue keeps a range field within its limits:
// at 100 in 0 to 100, a step of 1 gives 101 and is clamped to 100.
void TNumberEdit::IncrementValue(int Delta) { SetValue(Value() + Delta); }

bool TNumberEdit::IsValidChar(char32_t C) {
  // A character typed over a full selection replaces the whole text, so NumInputMode has to know
  // about it.
  const bool WholeSelected = hasSelectedText() && selectedText() == text();
  return IsValidNumChar(NumInputMode(FFormat, FromQ(text()), C, WholeSelected), C);
}

void TNumberEdit::keyReleaseEvent(QKeyEvent* Event) {
  TCustomNumEdit::keyReleaseEvent(Event);
  // Parses without rewriting, so the cursor stays put while typing; a held key is read once, when
  // it is finally released.
  if (!Event->isAutoRepeat() && !isReadOnly()) Refresh();
}

void TNumberEdit::focusOutEvent(QFocusEvent* Event) {
  TCustomNumEdit::focusOutEvent(Event);
  // Value has already stored the parsed number by the time SetValue compares, so only the modified
  // flag decides whether the rewrite counts as a change.
  if (LeftForControl(Event)) SetValue(Value());
}

// ---- TRangeEdit ----

TRangeEdit::TRangeEdit(QWidget* Parent) : TNumberEdit(Parent) {}

void TRangeEdit::SetValue(int64_t Value) { TNumberEdit::SetValue(ClampToRange(Value, FMinValue, FMaxValue)); }

// A new limit applies to the stored value at once, so set the range before the value: 500 written
// while the maximum is still 100 becomes 100, and raising the maximum later does not bring it
// back.
void TRangeEdit::SetMinValue(int64_t Value) {
  FMinValue = Value;
  Rewrite();
}

void TRangeEdit::SetMaxValue(int64_t Value) {
  FMaxValue = Value;
  Rewrite();
}

// Value does not clamp, so a typed 150 in a range of 0 to 100 is still seen as 150 here.
bool TRangeEdit::RangeError() { return !InRange(Value(), FMinValue, FMaxValue); }

void TRangeEdit::focusOutEvent(QFocusEvent* Event) {
  // Not TNumberEdit's: a value out of range is refused, not rewritten.
  TCustomNumEdit::focusOutEvent(Event);
  if (!LeftForControl(Event)) return;
  const int64_t Typed = Value();
  // With the check on, a typed 150 in 0 to 100 stays in the field for correction; with it off,
  // SetValue below turns it into 100.
  if (FRangeCheck && !InRange(Typed, FMinValue, FMaxValue)) {
    const QString Message = ToQ(RangeErrorText(static_cast<int32_t>(FMinValue), static_cast<int32_t>(FMaxValue),
                                               Format().NumMode));
    // This only queues the box, so RangeFailed reaches its slots before the message appears.
    RefuseLeaving(this, Message);
    emit RangeFailed(Message);
    return;
  }
  SetValue(Typed);
}

// ---- TFloatEdit ----

TFloatEdit::TFloatEdit(QWidget* Parent) : TCustomNumEdit(Parent) { setText(ToQ(FormatFloat(FFormat, 0))); }

long double TFloatEdit::Value() {
  // Parses into a copy, so a failed attempt cannot disturb the stored value: after 2.5, the text
  // "1e" sets the error flag and still returns 2.5.
  long double Read = FValue;
  FConvertError = !ParseFloat(FFormat, FromQ(text()), Read);
  if (!FConvertError) FValue = Read;
  return FValue;
}

void TFloatEdit::SetValue(long double Value) {
  // Writing the text keeps what the user changed marked as changed.
  const bool Changed = Value != FValue || isModified();
  FValue = Value;
  setText(ToQ(FormatFloat(FFormat, Value)));
  end(false);
  if (Changed) setModified(true);
}

void TFloatEdit::ChangeFormat(const TFloatFormat& Format) {
  FFormat = Format;
  SetValue(FValue);
}

template <class T>
void TFloatEdit::SetField(T TFloatFormat::*Field, T Value) {
  if (FFormat.*Field == Value) return;
  TFloatFormat Format = FFormat;
  Format.*Field = Value;
  ChangeFormat(Format);
}

void TFloatEdit::SetDigits(int Digits) { SetField(&TFloatFormat::Digits, Digits); }
void TFloatEdit::SetDecimal(int Decimal) { SetField(&TFloatFormat::Decimal, Decimal); }
void TFloatEdit::SetThSeparator(char32_t Separator) { SetField(&TFloatFormat::ThSep, Separator); }
void TFloatEdit::SetFloatFormat(TNumFloatFormat Format) { SetField(&TFloatFormat::FloatFormat, Format); }

// With a multiplier of 0.1, one step down takes 2.5 to 2.4.
void TFloatEdit::IncrementValue(int Delta) { SetValue(Value() + Delta * FMult); }

bool TFloatEdit::IsValidChar(char32_t C) { return IsValidFloatChar(C); }

void TFloatEdit::keyReleaseEvent(QKeyEvent* Event) {
  TCustomNumEdit::keyReleaseEvent(Event);
  // A text half typed ("1e") keeps the last value until the field is left.
  if (!Event->isAutoRepeat()) Value();
}

void TFloatEdit::focusOutEvent(QFocusEvent* Event) {
  TCustomNumEdit::focusOutEvent(Event);
  if (!LeftForControl(Event)) return;
  // Called for its effect on FConvertError. On failure the text is left as typed, so the user can
  // correct it.
  Value();
  if (FConvertError) {
    const QString Message = ToQ(InvalidFloatText(FromQ(text())));
    RefuseLeaving(this, Message);
    emit ConvertFailed(Message);
    return;
  }
  SetValue(FValue);
}

// ---- TNumUpDown ----

TNumUpDown::TNumUpDown(QWidget* Parent) : QWidget(Parent) {
  // Not a stop of its own on the way through the window (a screen reader
  // would meet an unnamed filler there): the field's Up and Down step it.
  setFocusPolicy(Qt::NoFocus);
  setFixedWidth(ScaleByMonitor(16, this));
  setAccessibleName(ZvTr("Up and down"));
}

QSize TNumUpDown::sizeHint() const {
  const int Height = FAssociate ? FAssociate->sizeHint().height() : ScaleByMonitor(21, this);
  return QSize(ScaleByMonitor(16, this), Height);
}

void TNumUpDown::SetAssociate(TCustomNumEdit* Edit) {
  if (Edit && parentWidget()) {
    for (TNumUpDown* Other : parentWidget()->findChildren<TNumUpDown*>(Qt::FindDirectChildrenOnly)) {
      if (Other == this || Other->Associate() != Edit) continue;
      throw std::invalid_argument(SafeFormat("%s is already associated with %s",
                                             {FromQ(Edit->objectName()), FromQ(Other->objectName())}));
    }
  }
  // Reached only after the duplicate test, so an exception keeps the earlier binding. Null, or a
  // field with another parent, leaves the buttons unbound without an error.
  FAssociate = nullptr;
  if (Edit && Edit->parentWidget() == parentWidget()) {
    FAssociate = Edit;
    setFixedHeight(Edit->sizeHint().height());
  }
  update();
}

// The halves share one row: at height 21 this one covers rows 0 to 10 and the lower one rows 10 to
// 20. The mouse handlers test this half first, so the shared row counts as up.
QRect TNumUpDown::UpRect() const { return QRect(0, 0, width(), height() / 2 + 1); }

QRect TNumUpDown::DownRect() const { return QRect(0, height() / 2, width(), height() - height() / 2); }

// The signal follows the step, so slots can read the new value; it is also sent when no field is
// bound.
void TNumUpDown::UpClick() {
  if (FAssociate) FAssociate->IncrementValue(FIncrement);
  emit OnUpClick();
}

void TNumUpDown::DownClick() {
  if (FAssociate) FAssociate->IncrementValue(-FIncrement);
  emit OnDownClick();
}

void TNumUpDown::paintEvent(QPaintEvent*) {
  QPainter Painter(this);
  const struct {
    QRect Rect;
    bool Down;
    QStyle::PrimitiveElement Arrow;
  } Halves[] = {{UpRect(), FUpDown, QStyle::PE_IndicatorArrowUp},
                {DownRect(), FDownDown, QStyle::PE_IndicatorArrowDown}};
  for (const auto& Half : Halves) {
    QStyleOptionButton Option;
    Option.initFrom(this);
    Option.rect = Half.Rect;
    Option.state |= Half.Down ? QStyle::State_Sunken : QStyle::State_Raised;
    if (!isEnabled()) Option.state &= ~QStyle::State_Enabled;
    style()->drawPrimitive(QStyle::PE_PanelButtonBevel, &Option, &Painter, this);
    Option.rect = Half.Rect.adjusted(3, 2, -3, -2);
    style()->drawPrimitive(Half.Arrow, &Option, &Painter, this);
  }
  if (hasFocus()) {
    QStyleOptionFocusRect Focus;
    Focus.initFrom(this);
    Focus.rect = rect().adjusted(1, 1, -1, -1);
    style()->drawPrimitive(QStyle::PE_FrameFocusRect, &Focus, &Painter, this);
  }
}

// Only records and shows which half is down; the step itself waits for the release.
void TNumUpDown::mousePressEvent(QMouseEvent* Event) {
  if (Event->button() != Qt::LeftButton || !isEnabled()) return;
  const QPoint At = Event->position().toPoint();
  FUpDown = UpRect().contains(At);
  FDownDown = !FUpDown && DownRect().contains(At);
  update();
}

void TNumUpDown::mouseReleaseEvent(QMouseEvent* Event) {
  if (Event->button() != Qt::LeftButton || !isEnabled()) return;
  const QPoint At = Event->position().toPoint();
  // A click counts only when press and release fall on the same half, so dragging away cancels it.
  const bool Up = FUpDown && UpRect().contains(At);
  const bool Down = !Up && FDownDown && DownRect().contains(At);
  // Cleared before the clicks run, so slots find both buttons raised again.
  FUpDown = FDownDown = false;
  update();
  if (Up) UpClick();
  if (Down) DownClick();
}

void TNumUpDown::keyPressEvent(QKeyEvent* Event) {
  switch (Event->key()) {
    case Qt::Key_Plus:
      UpClick();
      return;
    case Qt::Key_Minus:
      DownClick();
      return;
    default:
      QWidget::keyPressEvent(Event);
  }
}
