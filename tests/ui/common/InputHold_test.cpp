#include "ui/common/InputHold.h"

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>
#include <gtest/gtest.h>

namespace {

// A window that waits for its work drops the keys and clicks meant for it,
// as a disabled one would, but stays enabled with its focus where it was
// (disabling the editor told a reader of a thousand controls going off and
// on, and moved the focus from "Start backup"). Other windows, and the
// window once the wait is over, take their input.
TEST(InputHold, AWaitingWindowDropsItsInputAndKeepsItsFocus) {
  QWidget Window;
  auto* Layout = new QVBoxLayout(&Window);
  auto* Start = new QPushButton(QStringLiteral("Start backup"), &Window);
  auto* Field = new QLineEdit(&Window);
  Layout->addWidget(Start);
  Layout->addWidget(Field);
  QWidget Other;
  auto* OtherField = new QLineEdit(&Other);
  Other.show();
  Window.show();
  QApplication::setActiveWindow(&Window);
  ASSERT_TRUE(QTest::qWaitForWindowActive(&Window));
  Start->setFocus();
  int Clicks = 0;
  QObject::connect(Start, &QPushButton::clicked, [&Clicks] { ++Clicks; });
  {
    TInputHold Hold(&Window);
    QTest::mouseClick(Start, Qt::LeftButton);
    QTest::keyClick(Start, Qt::Key_Space);
    QTest::keyClicks(Field, QStringLiteral("abc"));
    QTest::keyClicks(OtherField, QStringLiteral("xy"));
    EXPECT_EQ(Clicks, 0);
    EXPECT_EQ(Field->text(), QString());
    EXPECT_EQ(OtherField->text(), QStringLiteral("xy"));
    EXPECT_TRUE(Window.isEnabled());
    EXPECT_TRUE(Start->isEnabled());
    EXPECT_TRUE(Start->hasFocus());
    EXPECT_NE(QApplication::overrideCursor(), nullptr);
  }
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  QTest::mouseClick(Start, Qt::LeftButton);
  QTest::keyClicks(Field, QStringLiteral("abc"));
  EXPECT_EQ(Clicks, 1);
  EXPECT_EQ(Field->text(), QStringLiteral("abc"));
}

// A screen reader's "press" is input too: refused while the window waits,
// the button up again and a box unticked; taken again once the wait is over.
TEST(InputHold, AScreenReadersPressIsRefusedWhileTheWindowWaits) {
  QWidget Window;
  auto* Layout = new QVBoxLayout(&Window);
  auto* Check = new QPushButton(QStringLiteral("Check"), &Window);
  auto* Box = new QCheckBox(QStringLiteral("Verify"), &Window);
  Layout->addWidget(Check);
  Layout->addWidget(Box);
  Window.show();
  int Clicks = 0;
  QObject::connect(Check, &QPushButton::clicked, [&Clicks] { ++Clicks; });
  const auto Press = [](QWidget* Control) {
    QAccessibleInterface* Face = QAccessible::queryAccessibleInterface(Control);
    ASSERT_NE(Face, nullptr);
    ASSERT_NE(Face->actionInterface(), nullptr);
    Face->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    QTest::qWait(400);
  };
  {
    TInputHold Hold(&Window);
    Press(Check);
    Press(Box);
    EXPECT_EQ(Clicks, 0);
    EXPECT_FALSE(Check->isDown());
    EXPECT_FALSE(Box->isChecked());
  }
  Press(Check);
  Press(Box);
  EXPECT_EQ(Clicks, 1);
  EXPECT_TRUE(Box->isChecked());
}

}  // namespace
