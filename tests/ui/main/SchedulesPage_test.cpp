// The page "Backup schedules" driven as a user drives it: a slot given a
// task, a start mode, a time and weekdays, judged by what the settings file
// then holds for the slot against a slot written by hand.
#include "ui/main/SchedulesPage.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QTimeEdit>
#include <QTreeView>
#include <memory>

#include <gtest/gtest.h>

#include "app/logic/AutoBackups.h"
#include "core/FileTimes.h"
#include "core/IniFileUtils.h"
#include "support/TestSupport.h"
#include "support/UiTestSupport.h"
#include "ui/common/CheckBoxes.h"

namespace {

using zvuitest::AnswerNextDialog;
using zvuitest::Find;

// Builds a day serial whose fraction is the time of day, so leaving out hour and minute gives
// midnight. V starts at 0, and a date that can't be encoded fails the EXPECT.
TDateTime At(int Y, int M, int D, int H = 0, int N = 0) {
  TDateTime V = 0;
  EXPECT_TRUE(EncodeDateTime(Y, M, D, H, N, 0, 0, V));
  return V;
}

// Wednesday, 2024-03-06, 14:23.
const TDateTime kNow = At(2024, 3, 6, 14, 23);

// Readies the reply, so it must be called before the action that opens the dialog. The text is
// copied before the click, while the box is still up, and the shared pointer keeps the string
// alive for the callback.
void Answer(bool Yes, std::shared_ptr<std::string> Message = nullptr) {
  AnswerNextDialog([Yes, Message](QDialog* Box) {
    if (Message) *Message = Find<QLabel>(Box, "stInfo")->text().toStdString();
    zvuitest::Click(Box, Yes ? "btCenter" : "btClose");
  });
}

// The page works directly on Auto, so tests act on the widgets and then read Auto.AutoTasks. Auto
// is declared before Page and therefore outlives it.
class SchedulesPageTest : public ::testing::Test {
protected:
  void SetUp() override {
    Unanswered = zvuitest::UnansweredDialogs();
    TSchedulesPage::TLinks Links;
    // A fixed clock makes the next start time the page works out predictable.
    Links.Now = [] { return kNow; };
    Page = std::make_unique<TSchedulesPage>(Auto, Links);
    Page->resize(760, 620);
    Page->show();
    // Slot 1 is the one shown, which is why the tests look at AutoTasks[1].
    Page->ShowAutoBackups(1);
  }
  // A question that a test did not expect raises the count and fails the test here, even if its
  // own checks passed.
  void TearDown() override { EXPECT_EQ(zvuitest::UnansweredDialogs(), Unanswered); }

  // The mode doubles as the index in the list. setCurrentIndex does not send activated, which Qt
  // keeps for a user's choice, so it is emitted by hand.
  void ChooseMode(TAutoStart Mode) {
    auto* Combo = Find<QComboBox>(Page.get(), "cbAutoStart");
    Combo->setCurrentIndex(Mode);
    emit Combo->activated(Mode);
  }
  // The slot's section as the settings file keeps it.
  std::string Stored(TAutoTask Slot, const std::string& Name) {
    // Both slots are saved under the same section name, so the bytes can differ only through the
    // slots' contents.
    auto Ini = TUnicodeIniFile::CreateForWrite(Dir / Name, false);
    Slot.SaveToIni(*Ini, "AutoTask1");
    Ini->UpdateFile();
    return zvtest::ReadFileBytes(Dir / Name);
  }

  zvtest::TempDir Dir;
  TAutoBackups Auto;
  std::unique_ptr<TSchedulesPage> Page;
  int Unanswered = 0;  // dialogs shown before this test that nobody answered
};

TEST_F(SchedulesPageTest, ASlotSetOnThePageIsStoredAsAHandWrittenOne) {
  const std::string Task = Dir / "daily.buj";
  Page->LoadAutoTask(Task);
  EXPECT_EQ(Find<QLineEdit>(Page.get(), "AutoTaskName")->text(), "daily");
  ChooseMode(asDailyAt);
  // Nothing has ticked this box or set the end action: choosing the daily mode alone must do it.
  // The hand-written slot below repeats both values.
  EXPECT_TRUE(Find<QCheckBox>(Page.get(), "cbRunIfMissed")->isChecked());
  EXPECT_EQ(Find<QComboBox>(Page.get(), "AutoEndCbx")->currentIndex(), 1);
  Find<QTimeEdit>(Page.get(), "dtpAutoTime")->setTime(QTime(21, 30));
  auto* Days = Find<TCheckComboBox>(Page.get(), "ccWeekdays");
  // Sets all seven days, so whatever was ticked before does not matter. Day 0 is Monday and day 4
  // Friday.
  for (int Day = 0; Day < 7; ++Day) Days->SetChecked(Day, Day == 0 || Day == 4);
  auto* Priority = Find<QComboBox>(Page.get(), "PriorityCB");
  Priority->setCurrentIndex(2);
  emit Priority->activated(2);
  // Another slot shown: the first one's edits are stored.
  zvuitest::Click(Page.get(), "AutoTaskBtn0");
  EXPECT_EQ(Page->AutoTaskNr(), 0);

  TAutoTask Hand(Task);
  Hand.BuProcess = asDailyAt;
  // At 14:23 on Wednesday 21:30 is still to come, but only Monday and Friday are ticked, so the
  // next start is two days later, on the 8th.
  Hand.NextTime = At(2024, 3, 8, 21, 30);  // Friday: Wednesday is not chosen
  // One bit per day: bit 0 for Monday and bit 4 for Friday give 1 + 16 = 0x11.
  Hand.WeekDay = 0x11;
  Hand.RunIfMissed = true;
  Hand.AutoEnd = iaDelay;
  Hand.ThPr = tpLower;
  EXPECT_EQ(Stored(Auto.AutoTasks[1], "page.ini"), Stored(Hand, "hand.ini"));
  // A daily slot needs the program to keep running.
  EXPECT_TRUE(Find<QCheckBox>(Page.get(), "cbSysTray")->isChecked());
}

TEST_F(SchedulesPageTest, EachStartModeShowsItsFieldsAndAskedChangesCanBeRefused) {
  Page->LoadAutoTask(Dir / "daily.buj");
  struct Case {
    TAutoStart Mode;
    bool Picker, Days, Missed;
    const char* TimeLabel;
  };
  // The order matters: asDailyAt comes last, and the refused change after the loop expects the
  // slot to be still in that mode.
  const Case Cases[] = {
      {asLogoff, true, false, false, "not &before"},
      {asByRequest, false, true, false, nullptr},
      {asWeekly, false, true, true, nullptr},
      {asDailyAt, true, true, true, "&at"},
  };
  bool First = true;
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Mode);
    auto Message = std::make_shared<std::string>();
    // The first choice on a freshly loaded slot must ask nothing, so no answer is readied for it;
    // each later change must ask.
    if (!First) Answer(true, Message);
    ChooseMode(C.Mode);
    if (!First) {
      EXPECT_NE(Message->find("change this automatic backup (daily)"), std::string::npos) << *Message;
    }
    First = false;
    EXPECT_EQ(Auto.AutoTasks[1].BuProcess, C.Mode);
    // isVisible is true only while the parents show too, so this relies on the page having been
    // shown in SetUp.
    EXPECT_EQ(Find<QWidget>(Page.get(), "dtpAutoTime")->isVisible(), C.Picker);
    EXPECT_EQ(Find<QWidget>(Page.get(), "ccWeekdays")->isVisible(), C.Days);
    EXPECT_EQ(Find<QWidget>(Page.get(), "cbRunIfMissed")->isVisible(), C.Missed);
    if (C.TimeLabel) {
      EXPECT_EQ(Find<QLabel>(Page.get(), "laAutoTime")->text().toStdString(), C.TimeLabel);
    }
  }
  // "Never" asks; No puts the list back and keeps the slot.
  Answer(false);
  // The list already stands on asNone when the question comes, so the page has to set it back
  // itself.
  ChooseMode(asNone);
  EXPECT_EQ(Auto.AutoTasks[1].BuProcess, asDailyAt);
  EXPECT_EQ(Find<QComboBox>(Page.get(), "cbAutoStart")->currentIndex(), asDailyAt);
}

TEST_F(SchedulesPageTest, DeleteAsksOnceAndEmptiesTheSlot) {
  Page->LoadAutoTask(Dir / "daily.buj");
  // Gives the slot a start mode first, so that finding asNone afterwards proves the deletion reset
  // it.
  ChooseMode(asLogon);
  auto Message = std::make_shared<std::string>();
  // One answer for one question: a second dialog would go unanswered and fail in TearDown.
  Answer(true, Message);
  zvuitest::Click(Page.get(), "bbRemTask");
  EXPECT_NE(Message->find("remove this automatic backup (daily)"), std::string::npos) << *Message;
  EXPECT_EQ(Auto.AutoTasks[1].TaskPath, "");
  EXPECT_EQ(Auto.AutoTasks[1].BuProcess, asNone);
  EXPECT_EQ(Find<QComboBox>(Page.get(), "cbAutoStart")->currentIndex(), asNone);
  auto* List = Find<QTreeView>(Page.get(), "lvSchedules");
  // An empty list still has one row, which carries the notice.
  ASSERT_EQ(List->model()->rowCount(), 1);
  EXPECT_EQ(List->model()->index(0, 1).data().toString(), "No automatic backups configured");
}

TEST_F(SchedulesPageTest, TheListShowsTwoRowsPerSlotAndAClickShowsTheSlot) {
  Page->LoadAutoTask(Dir / "first.buj");
  zvuitest::Click(Page.get(), "AutoTaskBtn4");
  Page->LoadAutoTask(Dir / "fifth.buj");
  auto* List = Find<QTreeView>(Page.get(), "lvSchedules");
  // Two slots make four rows: 0 and 1 belong to slot 1, 2 and 3 to slot 4.
  ASSERT_EQ(List->model()->rowCount(), 4);
  EXPECT_EQ(List->model()->index(2, 1).data().toString(), "Backup task: fifth");
  // The schedule row of the second slot listed shows that slot.
  const QModelIndex Row = List->model()->index(1, 0);
  // Scrolled into view first, so that the centre of the row's rectangle is a point the viewport
  // can be clicked at.
  List->scrollTo(Row);
  QTest::mouseClick(List->viewport(), Qt::LeftButton, {}, List->visualRect(Row).center());
  // The page stood on slot 4 after the second load, so only the click can have brought slot 1
  // back.
  EXPECT_EQ(Page->AutoTaskNr(), 1);
  // The click was on row 1, yet the selection settles on the slot's first row.
  EXPECT_EQ(List->currentIndex().row(), 0);
  EXPECT_EQ(Find<QLineEdit>(Page.get(), "AutoTaskName")->text(), "first");
}

TEST_F(SchedulesPageTest, TheWizardsChoiceShowsItsSlot) {
  TBackupTask Task;
  Task.NewTaskName = Dir / "wizard.buj";
  Task.AutoNr = 6;
  Task.AutoMode = asLogoff;
  // The time is a fraction of a day: 8/24 is 08:00, as the time field must show below.
  Task.AutoTime = 8.0 / 24;
  // Slot 1 is showing at this point, so the call must also switch the page to slot 6.
  Page->SetAutoTask(Task);
  EXPECT_EQ(Page->AutoTaskNr(), 6);
  EXPECT_TRUE(Find<QAbstractButton>(Page.get(), "AutoTaskBtn6")->isChecked());
  EXPECT_EQ(Auto.AutoTasks[6].BuProcess, asLogoff);
  EXPECT_EQ(Find<QLineEdit>(Page.get(), "AutoTaskName")->text(), "wizard");
  EXPECT_EQ(Find<QTimeEdit>(Page.get(), "dtpAutoTime")->time(), QTime(8, 0));
}

TEST_F(SchedulesPageTest, EveryControlHasANameAndTheKeyboardReachesTheSlotEditor) {
  Page->LoadAutoTask(Dir / "daily.buj");
  for (QWidget* W : Page->findChildren<QWidget*>()) {
    // Qt's own parts of a control ("qt_spinbox_lineedit") are named by it.
    if (W->focusPolicy() == Qt::NoFocus || !W->isVisible() || W->objectName().isEmpty() ||
        W->objectName().startsWith(QLatin1String("qt_")))
      continue;
    QAccessibleInterface* Face = QAccessible::queryAccessibleInterface(W);
    ASSERT_NE(Face, nullptr);
    EXPECT_FALSE(Face->text(QAccessible::Name).isEmpty()) << W->objectName().toStdString();
  }
  // Shortcuts and focusWidget depend on an active window, so the key is sent only once the page
  // has become active.
  Page->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(Page.get()));
  QTest::keyClick(Page.get(), Qt::Key_T, Qt::AltModifier);
  EXPECT_EQ(QApplication::focusWidget(), Find<QWidget>(Page.get(), "cbAutoStart"));
}

}  // namespace
