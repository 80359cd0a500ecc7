// Choices side by side answer Up and Down as Left and Right; choices in a
// column keep Qt's own answer, and a check box none. Tab reaches a set of
// radio choices at its checked one.
#include "ui/common/ChoiceKeys.h"

#include <QApplication>
#include <QBoxLayout>
#include <QCheckBox>
#include <QRadioButton>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>

#include <array>

namespace {

struct TChoices {
  QWidget Window;
  std::array<QRadioButton*, 3> Radio{};
  QCheckBox* Box = nullptr;

  explicit TChoices(QBoxLayout::Direction Direction) {
    auto* Layout = new QBoxLayout(Direction, &Window);
    const char* const Texts[] = {"No", "Using following time schedule", "Later"};
    for (size_t I = 0; I < Radio.size(); ++I) {
      Radio[I] = new QRadioButton(QString::fromLatin1(Texts[I]), &Window);
      Layout->addWidget(Radio[I]);
    }
    Box = new QCheckBox(QStringLiteral("Shut down"), &Window);
    Layout->addWidget(Box);
    Radio[0]->setChecked(true);
    Window.show();
    QApplication::setActiveWindow(&Window);
    Radio[0]->setFocus();
  }
};

TEST(ChoiceKeys, UpAndDownMoveAlongARowAsAlongAColumn) {
  InstallRowChoiceKeys();
  for (const auto Direction : {QBoxLayout::LeftToRight, QBoxLayout::TopToBottom}) {
    TChoices C(Direction);
    const bool Row = Direction == QBoxLayout::LeftToRight;
    QTest::keyClick(C.Radio[0], Qt::Key_Down);
    EXPECT_TRUE(C.Radio[1]->isChecked()) << Row;
    EXPECT_TRUE(C.Radio[1]->hasFocus()) << Row;
    QTest::keyClick(C.Radio[1], Qt::Key_Down);
    EXPECT_TRUE(C.Radio[2]->isChecked()) << Row;
    QTest::keyClick(C.Radio[2], Qt::Key_Up);
    QTest::keyClick(C.Radio[1], Qt::Key_Up);
    EXPECT_TRUE(C.Radio[0]->isChecked()) << Row;
    EXPECT_TRUE(C.Radio[0]->hasFocus()) << Row;
    // A check box beside them is no choice of theirs.
    C.Box->setFocus();
    QTest::keyClick(C.Box, Qt::Key_Up);
    EXPECT_FALSE(C.Box->isChecked()) << Row;
    EXPECT_TRUE(C.Radio[0]->isChecked()) << Row;
  }
}

bool TabStop(const QWidget* Control) { return (Control->focusPolicy() & Qt::TabFocus) != 0; }

// The window checks a choice itself (a task read into it, "Zip archive"
// where the first choice is "Separate files"): Tab lands on that one, not
// on the first choice nor on the one that had the focus before; a set whose
// checked choice is off keeps every choice a stop.
TEST(RadioTabStops, TabReachesTheCheckedChoice) {
  InstallRowChoiceKeys();
  TChoices C(QBoxLayout::TopToBottom);
  FitRadioTabStops(&C.Window);
  EXPECT_TRUE(TabStop(C.Radio[0]));
  EXPECT_FALSE(TabStop(C.Radio[1]));
  EXPECT_FALSE(TabStop(C.Radio[2]));
  EXPECT_TRUE(TabStop(C.Box));

  C.Radio[2]->setChecked(true);
  EXPECT_FALSE(TabStop(C.Radio[0]));
  EXPECT_TRUE(TabStop(C.Radio[2]));
  C.Box->setFocus();
  QTest::keyClick(C.Box, Qt::Key_Backtab);
  EXPECT_TRUE(C.Radio[2]->hasFocus());

  C.Radio[2]->setEnabled(false);
  for (QRadioButton* Radio : C.Radio) EXPECT_TRUE(TabStop(Radio));
  C.Radio[2]->setEnabled(true);
  EXPECT_FALSE(TabStop(C.Radio[0]));
  EXPECT_TRUE(TabStop(C.Radio[2]));
}

}  // namespace
