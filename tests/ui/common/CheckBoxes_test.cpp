// The check combo box ticked in its open list and through its sets, and the
// check group box enabling its controls.
#include "ui/common/CheckBoxes.h"

#include <QAbstractItemView>
#include <QDialog>
#include <QLineEdit>
#include <QStyleOptionGroupBox>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace {

// Exercises the combo box and the group box both by direct calls and by simulated mouse and
// keyboard input, comparing ticks, shown texts and click signals. These entries hold the long form
// before the bar and the short form after it, and fill the combo box in several tests. Tests that
// send real input first show a window and wait until it is active.
const char* const kWeekDays[] = {"Monday|Mo", "Tuesday|Tu", "Wednesday|We", "Thursday|Th",
                                 "Friday|Fr", "Saturday|Sa", "Sunday|Su"};

void AddWeekDays(TCheckComboBox& Box) {
  for (const char* Day : kWeekDays) Box.AddChecked(Day, false);
}

TEST(CheckComboBox, ClosedBoxShowsShortFormsAndTheHintTheLongOnes) {
  TCheckComboBox Box;
  AddWeekDays(Box);
  Box.SetHintPrefix("Days: ");
  int Clicks = 0;
  QObject::connect(&Box, &TCheckComboBox::OnCheckClick, [&] { ++Clicks; });
  Box.SetChecked(0, true);
  Box.SetChecked(1, true);
  // Index 99 lies past the seven items, so it ticks nothing and raises no signal; Clicks stays at
  // 2.
  Box.SetChecked(99, true);
  EXPECT_EQ(Clicks, 2);
  EXPECT_EQ(Box.DisplayText(), "Mo,Tu");
  EXPECT_EQ(Box.toolTip(), "Days: Monday,Tuesday");
  EXPECT_EQ(Box.itemText(0), "Monday");
  EXPECT_EQ(Box.GetLongString(1), "Tuesday");
  EXPECT_EQ(Box.CheckedCount(), 2);
  // A caption replaces the joined short forms in the closed box.
  Box.SetCaption("Every day");
  EXPECT_EQ(Box.DisplayText(), "Every day");
  // Unlike SetChecked on this box, CheckAll raises no OnCheckClick, so the count below is still 2.
  Box.CheckAll(true);
  EXPECT_EQ(Box.CheckedCount(), 7);
  EXPECT_EQ(Clicks, 2);
  // An item without a short form shows its one text in both places.
  TCheckComboBox Plain;
  Plain.AddChecked("January", true);
  EXPECT_EQ(Plain.DisplayText(), "January");
}

TEST(CheckComboBox, SelectedCoversTheFirst32ItemsAndTheIndexSetTheFirst256) {
  TCheckComboBox Box;
  AddWeekDays(Box);
  // 5 is binary 101, so bits 0 and 2 tick items 0 and 2.
  Box.SetSelected(5);
  EXPECT_TRUE(Box.IsChecked(0));
  EXPECT_FALSE(Box.IsChecked(1));
  EXPECT_TRUE(Box.IsChecked(2));
  EXPECT_EQ(Box.CheckedCount(), 2);
  EXPECT_EQ(Box.Selected(), 5u);

  TCheckComboBox Days;
  for (int i = 1; i <= 40; ++i) Days.AddChecked(std::to_string(i), false);
  // All 32 bits are set, but there are 40 items: 31 is the last one the mask reaches and 32 stays
  // clear.
  Days.SetSelected(0xFFFFFFFFu);
  EXPECT_TRUE(Days.IsChecked(31));
  EXPECT_FALSE(Days.IsChecked(32));
  TCheckComboBox::TIndexSet Set;
  Set[35] = true;
  Set[39] = true;
  // The set replaces the 32 ticks made above. Both its indexes lie beyond bit 31, so Selected
  // gives 0. Texts count from 1, hence index 35 shows as "36".
  Days.SetSelectedIndexes(Set);
  EXPECT_EQ(Days.SelectedIndexes(), Set);
  EXPECT_EQ(Days.Selected(), 0u);
  EXPECT_EQ(Days.CheckedCount(), 2);
  EXPECT_EQ(Days.DisplayText(), "36,40");
  // One past the last item and a negative index both read as unticked.
  EXPECT_FALSE(Days.IsChecked(40));
  EXPECT_FALSE(Days.IsChecked(-1));
}

TEST(CheckComboBox, OpenListTicksItemsStaysOpenAndTicksTheDefaultWhenClosedEmpty) {
  QDialog Window;
  auto* Box = new TCheckComboBox;
  (new QVBoxLayout(&Window))->addWidget(Box);
  AddWeekDays(*Box);
  // With nothing ticked, setting the default ticks that item at once.
  Box->SetDefaultIndex(0);
  EXPECT_EQ(Box->DisplayText(), "Mo");
  Window.show();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&Window));
  Box->setFocus();
  // Kept to show later that ticking in the list leaves the combo box's current index alone.
  const int Current = Box->currentIndex();

  Box->showPopup();
  QAbstractItemView* List = Box->view();
  ASSERT_TRUE(QTest::qWaitFor([&] { return List->isVisible(); }, 2000));
  const auto ClickItem = [&](int Row) {
    QTest::mouseClick(List->viewport(), Qt::LeftButton, {}, List->visualRect(List->model()->index(Row, 0)).center());
  };
  // Item 0 is still ticked as the default, so the three clicks tick 2, untick 0 and untick 2. That
  // leaves the list empty with row 2 current, which is the row Space then acts on.
  ClickItem(2);
  EXPECT_TRUE(Box->IsChecked(2));
  EXPECT_TRUE(List->isVisible());
  ClickItem(0);
  ClickItem(2);
  EXPECT_FALSE(Box->IsChecked(0));
  EXPECT_FALSE(Box->IsChecked(2));
  // Space ticks the current item; the default does not come back with it.
  QTest::keyClick(List, Qt::Key_Space);
  EXPECT_TRUE(Box->IsChecked(2));
  EXPECT_FALSE(Box->IsChecked(0));
  QTest::keyClick(List, Qt::Key_Space);
  // While the list is open, nothing ticked stays so.
  EXPECT_EQ(Box->CheckedCount(), 0);
  EXPECT_TRUE(List->isVisible());
  EXPECT_EQ(Box->currentIndex(), Current);

  // Closed with nothing ticked: the default item is ticked again.
  Box->hidePopup();
  EXPECT_TRUE(Box->IsChecked(0));
  EXPECT_EQ(Box->DisplayText(), "Mo");
}

TEST(CheckGroupBox, TheCaptionEnablesTheControlsInside) {
  QDialog Window;
  auto* Group = new TCheckGroupBox("Run a program before the backup");
  auto* Command = new QLineEdit;
  (new QVBoxLayout(Group))->addWidget(Command);
  (new QVBoxLayout(&Window))->addWidget(Group);
  int Clicks = 0;
  QObject::connect(Group, &TCheckGroupBox::OnCheckClick, [&] { ++Clicks; });
  Window.show();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&Window));
  EXPECT_FALSE(Group->Checked());
  // The line edit was added after construction, and still follows the unticked caption.
  EXPECT_FALSE(Command->isEnabled());

  // The style only reports where the tick box lies for a given option, so one is filled in to
  // match the group's title and parts. The click then lands on the tick itself.
  QStyleOptionGroupBox Option;
  Option.initFrom(Group);
  Option.subControls = QStyle::SC_GroupBoxCheckBox | QStyle::SC_GroupBoxLabel;
  Option.text = Group->title();
  Option.features = QStyleOptionFrame::None;
  const QRect Tick = Group->style()->subControlRect(QStyle::CC_GroupBox, &Option, QStyle::SC_GroupBoxCheckBox, Group);
  QTest::mouseClick(Group, Qt::LeftButton, {}, Tick.center());
  EXPECT_TRUE(Group->Checked());
  EXPECT_TRUE(Command->isEnabled());
  EXPECT_EQ(Clicks, 1);

  // Set by the program: the controls follow, no click is reported.
  Group->SetChecked(false);
  // SetChecked disables the line edit again, while Clicks keeps the 1 from the mouse.
  EXPECT_FALSE(Command->isEnabled());
  EXPECT_EQ(Clicks, 1);
}

}  // namespace
