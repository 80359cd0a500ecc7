// A bar of buttons where one is chosen reads as radio buttons, answers the
// chosen state and its Alt key, chooses through the accessible action, and
// leaves one Tab stop: the chosen button.
#include "ui/common/ChoiceButtons.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QApplication>
#include <QButtonGroup>
#include <QHBoxLayout>
#include <QToolButton>
#include <QWidget>
#include <gtest/gtest.h>

#include <array>

namespace {

TEST(ChoiceButtons, ABarReadsAsRadioButtonsWithOneTabStop) {
  QWidget Window;
  auto* Row = new QHBoxLayout(&Window);
  auto* Group = new QButtonGroup(&Window);
  Group->setExclusive(true);
  std::array<QToolButton*, 3> Buttons{};
  const char* const Texts[] = {"&Backups", "Time schedules", "Tools"};
  for (int I = 0; I < 3; ++I) {
    auto* B = new QToolButton(&Window);
    ReadAsChoice(B);
    B->setText(QString::fromLatin1(Texts[I]));
    B->setCheckable(true);
    Group->addButton(B, I);
    Row->addWidget(B);
    Buttons[static_cast<size_t>(I)] = B;
  }
  ReadAsChoices(Group);
  Buttons[0]->setChecked(true);

  QAccessibleInterface* First = QAccessible::queryAccessibleInterface(Buttons[0]);
  QAccessibleInterface* Last = QAccessible::queryAccessibleInterface(Buttons[2]);
  ASSERT_NE(First, nullptr);
  ASSERT_NE(Last, nullptr);
  EXPECT_EQ(First->role(), QAccessible::RadioButton);
  EXPECT_EQ(First->text(QAccessible::Name), QStringLiteral("Backups"));
  EXPECT_TRUE(First->state().checkable);
  EXPECT_TRUE(First->state().checked);
  EXPECT_FALSE(Last->state().checked);
  QAccessibleActionInterface* Actions = First->actionInterface();
  ASSERT_NE(Actions, nullptr);
  EXPECT_EQ(Actions->keyBindingsForAction(QAccessibleActionInterface::pressAction()),
            QStringList{QStringLiteral("Alt+B")});

  // Only the chosen one is reached with Tab.
  EXPECT_TRUE(Buttons[0]->focusPolicy() & Qt::TabFocus);
  EXPECT_FALSE(Buttons[2]->focusPolicy() & Qt::TabFocus);

  // A screen reader's press chooses: the Tab stop moves along.
  Last->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
  EXPECT_TRUE(Buttons[2]->isChecked());
  EXPECT_FALSE(Buttons[0]->isChecked());
  EXPECT_TRUE(Last->state().checked);
  EXPECT_FALSE(Buttons[0]->focusPolicy() & Qt::TabFocus);
  EXPECT_TRUE(Buttons[2]->focusPolicy() & Qt::TabFocus);

  // A disabled choice offers nothing to press.
  Buttons[1]->setEnabled(false);
  QAccessibleInterface* Middle = QAccessible::queryAccessibleInterface(Buttons[1]);
  EXPECT_FALSE(Middle->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()));
}

// A bar chosen by the window (a key of its own, a menu entry) while another
// of its buttons has the keyboard: the keyboard goes with the choice.
TEST(ChoiceButtons, TheKeyboardGoesWithAChoiceTheWindowMakes) {
  QWidget Window;
  auto* Row = new QHBoxLayout(&Window);
  auto* Group = new QButtonGroup(&Window);
  std::array<QToolButton*, 3> Buttons{};
  for (int I = 0; I < 3; ++I) {
    auto* B = new QToolButton(&Window);
    ReadAsChoice(B);
    B->setText(QStringLiteral("Tool %1").arg(I));
    B->setCheckable(true);
    Group->addButton(B, I);
    Row->addWidget(B);
    Buttons[static_cast<size_t>(I)] = B;
  }
  auto* Other = new QToolButton(&Window);
  Row->addWidget(Other);
  ReadAsChoices(Group);
  Buttons[0]->setChecked(true);
  Window.show();
  QApplication::setActiveWindow(&Window);
  Buttons[0]->setFocus();
  ASSERT_TRUE(Buttons[0]->hasFocus());

  Buttons[1]->setChecked(true);
  EXPECT_TRUE(Buttons[1]->hasFocus());
  // Elsewhere in the window the keyboard stays where it is.
  Other->setFocus();
  Buttons[2]->setChecked(true);
  EXPECT_TRUE(Other->hasFocus());
}

}  // namespace
