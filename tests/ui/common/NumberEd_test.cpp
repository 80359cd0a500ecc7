// The number fields driven from the keyboard inside a shown window: typed
// characters the field cannot take, leaving the field (its own form, the
// range, a text that is no number), and the up/down buttons.
#include "ui/common/NumberEd.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>
#include <stdexcept>

#include "support/TestSupport.h"
#include "support/UiTestSupport.h"

namespace {

// A window with the field under test and a second field to move to.
struct TFieldWindow {
  QDialog Window;
  QLineEdit* Other;
  explicit TFieldWindow(QWidget* Field) {
    auto* Layout = new QHBoxLayout(&Window);
    Layout->addWidget(Field);
    Other = new QLineEdit(&Window);
    Other->setObjectName("edtOther");
    Layout->addWidget(Other);
    Window.show();
    EXPECT_TRUE(QTest::qWaitForWindowActive(&Window));
  }
  // Types Text into Field after selecting all of it, then presses Tab.
  void TypeAndLeave(QLineEdit* Field, const QString& Text) {
    // A message box may have taken the activation.
    Window.activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(&Window));
    Field->setFocus();
    Field->selectAll();
    QTest::keyClicks(Field, Text);
    QTest::keyClick(Field, Qt::Key_Tab);
  }
};

TEST(NumberEdit, TypedCharactersOutsideTheFieldsModeAreDropped) {
  struct Case {
    TNumMode Mode;
    bool Prefix;
    const char* Typed;
    const char* Text;
  } Cases[] = {
      {nmDecimal, true, "12a3", "123"},   {nmDecimal, true, "-4 5", "-4 5"}, {nmHex, true, "$1fz", "$1f"},
      {nmHex, true, "1f", "1"},           {nmHex, false, "1fg", "1f"},       {nmOctal, true, "%789", "%7"},
      {nmBin, true, "!1021", "!101"},     {nmBin, false, "2101", "101"},
  };
  for (const Case& C : Cases) {
    auto* Field = new TNumberEdit;
    Field->SetNumMode(C.Mode);
    Field->SetPrefix(C.Prefix);
    TFieldWindow W(Field);
    Field->setFocus();
    Field->selectAll();
    QTest::keyClicks(Field, C.Typed);
    EXPECT_EQ(Field->text().toStdString(), C.Text) << C.Typed;
  }
}

TEST(NumberEdit, LeavingTheFieldWritesTheValueInItsOwnForm) {
  auto* Field = new TNumberEdit;
  Field->SetNumMode(nmHex);
  Field->SetBits(16);
  Field->SetValue(255);
  EXPECT_EQ(Field->text(), "$00FF");
  TFieldWindow W(Field);
  W.TypeAndLeave(Field, "%17");
  EXPECT_EQ(W.Window.focusWidget(), W.Other);
  EXPECT_EQ(Field->Value(), 15);
  EXPECT_EQ(Field->text(), "$000F");
  EXPECT_TRUE(Field->isModified());

  // Without a prefix the text is decimal, whatever the mode.
  W.TypeAndLeave(Field, "12");
  EXPECT_EQ(Field->text(), "$000C");

  // Byte by byte; "_" is not typed, the field writes it.
  Field->SetBytes(true);
  Field->SetPrefix(false);
  EXPECT_EQ(Field->text(), "00_0C");
  W.TypeAndLeave(Field, "12_");
  EXPECT_EQ(Field->text(), "00_12");
  // A part that is no number counts as 0.
  Field->setText("1_x");
  EXPECT_EQ(Field->Value(), 0x100);
  EXPECT_TRUE(Field->CheckError());
}

TEST(RangeEdit, ValuesAreClampedAndLeavingOutsideTheRangeIsRefused) {
  auto* Field = new TRangeEdit;
  Field->SetMinValue(1);
  Field->SetMaxValue(9999);
  EXPECT_EQ(Field->text(), "1");  // 0 was below the new minimum
  Field->SetValue(10000);
  EXPECT_EQ(Field->text(), "9999");
  Field->SetValue(0);
  EXPECT_EQ(Field->text(), "1");
  TFieldWindow W(Field);

  auto Message = std::make_shared<std::string>();
  zvuitest::AnswerNextMessage(Message);
  W.TypeAndLeave(Field, "0");
  EXPECT_TRUE(QTest::qWaitFor([&] { return !Message->empty(); }, 5000));
  EXPECT_EQ(*Message, "Range check error (1 .. 9999)");
  EXPECT_TRUE(QTest::qWaitFor([&] { return W.Window.focusWidget() == Field; }, 2000));
  EXPECT_EQ(Field->text(), "0");
  EXPECT_TRUE(Field->RangeError());

  W.TypeAndLeave(Field, "42");
  EXPECT_EQ(W.Window.focusWidget(), W.Other);
  EXPECT_FALSE(Field->RangeError());
  EXPECT_EQ(Field->Value(), 42);

  // Without a range (minimum = maximum) every value passes.
  Field->SetMaxValue(1);
  Field->SetValue(123456);
  EXPECT_EQ(Field->text(), "123456");
  W.TypeAndLeave(Field, "-7");
  EXPECT_EQ(Field->Value(), -7);
  EXPECT_EQ(W.Window.focusWidget(), W.Other);
}

TEST(FloatEdit, StepsByTheMultiplierAndRefusesTextsThatAreNoNumber) {
  zvtest::ThreadLocale Us("en_US.UTF-8");
  ZV_NEED_LOCALE(Us);
  auto* Field = new TFloatEdit;
  Field->SetStepMultiplier(0.1L);
  Field->SetValue(1.0L);
  EXPECT_EQ(Field->text(), "1.00");
  TFieldWindow W(Field);
  auto* Buttons = new TNumUpDown(&W.Window);
  W.Window.layout()->addWidget(Buttons);
  Buttons->SetAssociate(Field);
  Buttons->UpClick();
  EXPECT_EQ(Field->text(), "1.10");

  // Letters are dropped while typing; "1e" passes but is no number.
  Field->setFocus();
  Field->selectAll();
  QTest::keyClicks(Field, "2x.5");
  EXPECT_EQ(Field->text(), "2.5");
  auto Message = std::make_shared<std::string>();
  zvuitest::AnswerNextMessage(Message);
  W.TypeAndLeave(Field, "1e");
  EXPECT_TRUE(QTest::qWaitFor([&] { return !Message->empty(); }, 5000));
  EXPECT_EQ(*Message, "'1e' is not a valid floating point value");
  EXPECT_TRUE(Field->CheckError());
  // The value typed before the text went wrong ("1").
  EXPECT_EQ(Field->Value(), 1.0L);

  W.TypeAndLeave(Field, "1234.567");
  EXPECT_EQ(Field->text(), "1234.57");
  Field->SetThSeparator(U'\'');
  EXPECT_EQ(Field->text(), "1'234.57");
  W.TypeAndLeave(Field, "1'234.5");
  EXPECT_FALSE(Field->CheckError());
  EXPECT_EQ(Field->text(), "1'234.50");
}

TEST(NumUpDown, ButtonsAndKeysStepTheBoundFieldWithinItsRange) {
  auto* Field = new TRangeEdit;
  Field->SetMaxValue(9999);
  Field->SetValue(9998);
  TFieldWindow W(Field);
  auto* Buttons = new TNumUpDown(&W.Window);
  Buttons->setObjectName("udCount");
  W.Window.layout()->addWidget(Buttons);
  Buttons->SetAssociate(Field);
  Buttons->SetIncrement(5);
  int Ups = 0, Downs = 0;
  QObject::connect(Buttons, &TNumUpDown::OnUpClick, [&] { ++Ups; });
  QObject::connect(Buttons, &TNumUpDown::OnDownClick, [&] { ++Downs; });
  EXPECT_EQ(Buttons->height(), Field->sizeHint().height());

  QTest::mouseClick(Buttons, Qt::LeftButton, {}, QPoint(Buttons->width() / 2, 2));
  EXPECT_EQ(Field->Value(), 9999);
  QTest::mouseClick(Buttons, Qt::LeftButton, {}, QPoint(Buttons->width() / 2, Buttons->height() - 2));
  EXPECT_EQ(Field->Value(), 9994);
  // Pressed on one half and released on the other: no step.
  QTest::mousePress(Buttons, Qt::LeftButton, {}, QPoint(Buttons->width() / 2, 2));
  QTest::mouseRelease(Buttons, Qt::LeftButton, {}, QPoint(Buttons->width() / 2, Buttons->height() - 2));
  EXPECT_EQ(Field->Value(), 9994);
  Buttons->setFocus();
  QTest::keyClick(Buttons, Qt::Key_Minus);
  QTest::keyClick(Buttons, Qt::Key_Minus, Qt::KeypadModifier);
  QTest::keyClick(Buttons, Qt::Key_Plus);
  EXPECT_EQ(Field->Value(), 9989);
  EXPECT_EQ(Ups, 2);
  EXPECT_EQ(Downs, 3);

  // One field, one pair of buttons.
  auto* Second = new TNumUpDown(&W.Window);
  Second->setObjectName("udSecond");
  Field->setObjectName("edtCount");
  try {
    Second->SetAssociate(Field);
    ADD_FAILURE() << "a second pair was bound";
  } catch (const std::invalid_argument& Error) {
    EXPECT_STREQ(Error.what(), "edtCount is already associated with udCount");
  }
  EXPECT_EQ(Second->Associate(), nullptr);
}

TEST(NumUpDown, IsNoTabStopAndTheFieldsUpAndDownKeysStepIt) {
  auto* Field = new TRangeEdit;
  Field->SetMaxValue(100);
  Field->SetValue(10);
  TFieldWindow W(Field);
  auto* Buttons = new TNumUpDown(&W.Window);
  Buttons->setObjectName("udCount");
  W.Window.layout()->addWidget(Buttons);
  Buttons->SetAssociate(Field);
  Buttons->SetIncrement(2);
  EXPECT_FALSE(Buttons->focusPolicy() & Qt::TabFocus);
  struct TCase {
    Qt::Key Key;
    Qt::KeyboardModifiers Modifiers;
    int Expected;
  };
  for (const TCase& C : {TCase{Qt::Key_Up, Qt::NoModifier, 12}, TCase{Qt::Key_Up, Qt::KeypadModifier, 14},
                         TCase{Qt::Key_Down, Qt::NoModifier, 12}, TCase{Qt::Key_Down, Qt::ShiftModifier, 12}}) {
    SCOPED_TRACE(C.Expected);
    QTest::keyClick(Field, C.Key, C.Modifiers);
    EXPECT_EQ(Field->Value(), C.Expected);
  }
  // A field without buttons is not stepped.
  auto* Alone = new TRangeEdit(&W.Window);
  Alone->SetMaxValue(100);
  Alone->SetValue(10);
  QTest::keyClick(Alone, Qt::Key_Up);
  EXPECT_EQ(Alone->Value(), 10);
}

}  // namespace
