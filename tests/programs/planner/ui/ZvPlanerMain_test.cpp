// The planner's window driven as a user does: schedules added, refused,
// replaced and removed, the weekday box following the step count, and the
// scheduled task and desktop shortcut it makes for a schedule.
#include "programs/planner/ui/ZvPlanerMain.h"

#include <filesystem>

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QSpinBox>
#include <QTest>
#include <QTreeView>
#include <gtest/gtest.h>

#include "core/ShellUtils.h"
#include "scheduler/WinTaskScheduler.h"
#include "support/TestSupport.h"
#include "support/UiLabelOrder.h"
#include "support/UiTestSupport.h"
#include "ui/common/FormUtils.h"

using namespace zvtest;
using zvplaner::THauptForm;
using zvplaner::TPlanerWindowHooks;

namespace {

// Each test starts from one stored schedule, "Daily", with 3 cycles of 5 steps. A test that needs
// other schedules or hooks changes Settings or builds its hooks before it calls Open, because Open
// hands both to the window.
class PlanerWindow : public ::testing::Test {
protected:
  void SetUp() override {
    WriteFileBytes(Task, "[Global]\n");
    TSchedTask S;
    S.SName = "Daily";
    S.Task = Task;
    S.Cycles = 3;
    S.Steps = 5;
    S.FirstDay = 0;
    // NextCyc and LastDay are deliberately not 0: the replace test expects both to be 0
    // afterwards, which would prove nothing if they started there.
    S.NextCyc = 4;
    S.LastDay = 46000;
    Settings.Schedules = {S};
    // The closing slash matters: the path passed to the task wizard is compared literally, slash
    // included.
    Settings.JobDir = Dir.path() + "/";
  }

  // Hooks come by value so that DesktopDir can be overwritten here. Whatever a caller put there is
  // replaced, which keeps shortcuts inside the temporary folder and off the real desktop.
  void Open(TPlanerWindowHooks Hooks = {}) {
    zvtest::Run("mkdir -p " + ShellQuote(Dir / "Desktop"));
    Hooks.DesktopDir = Dir / "Desktop";
    Window.Prepare(Settings, "/usr/bin/zembra", "/usr/bin/zvplaner", nullptr, 0, Hooks);
    Window.show();
    // The count is taken after the window is shown. Tests compare it again at their end, so a
    // difference means that one of their own clicks raised a dialog nobody answered.
    Unanswered = zvuitest::UnansweredDialogs();
  }

  // Fills the fields of a new schedule.
  void Fields(const QString& Name, int Cycles, int Steps) {
    // The reset comes first so that nothing from the selected schedule or from an earlier refused
    // entry stays in the fields.
    zvuitest::Click(&Window, "btnReset");
    zvuitest::Find<QLineEdit>(&Window, "leName")->setText(Name);
    zvuitest::Find<QLineEdit>(&Window, "leTask")->setText(QString::fromStdString(Task));
    // QSpinBox clamps setValue to its range, so the refused cases with 100 and 125 cycles depend
    // on the box accepting these numbers.
    zvuitest::Find<QSpinBox>(&Window, "edCycles")->setValue(Cycles);
    zvuitest::Find<QSpinBox>(&Window, "edSteps")->setValue(Steps);
  }

  // Clicks Button and answers the message box it shows, keeping its text.
  std::string ClickAndAnswer(const char* Button, Qt::Key Answer) {
    std::string Text;
    // The answer is registered before the click, since Text is returned as soon as Click comes
    // back. If no box appears, or it has no stInfo, Text stays empty, so comparing it with a
    // message also proves that the box came up.
    zvuitest::AnswerNextDialog([&](QDialog* D) {
      if (auto* Info = D->findChild<QWidget*>("stInfo")) Text = Info->property("text").toString().toStdString();
      zvuitest::Key(D, Answer);
    });
    zvuitest::Click(&Window, Button);
    return Text;
  }

  // Members are built in this order and destroyed in reverse: Task needs Dir's path, and the
  // folder outlives the window that works in it.
  TempDir Dir;
  const std::string Task = Dir / "docs.buj";
  TPlanerSettings Settings;
  THauptForm Window;
  int Unanswered = 0;  // before the test's own clicks
};

}  // namespace

// Adds one valid schedule, checks every field that was set, then tries three invalid ones against
// the resulting list of two.
TEST_F(PlanerWindow, AddsWeekdaySchedulesAndRefusesWhatCannotRun) {
  Open();
  auto* WeekDay = zvuitest::Find<QComboBox>(&Window, "cbWeekDay");
  // The first schedule is shown: 5 steps, no weekday.
  EXPECT_FALSE(WeekDay->isEnabled());
  EXPECT_EQ(WeekDay->currentIndex(), 0);

  Fields("Weekly", 4, 7);
  EXPECT_TRUE(WeekDay->isEnabled());
  WeekDay->setCurrentIndex(3);
  // Qt emits activated only when a user picks an entry, not for setCurrentIndex, so the signal is
  // sent by hand to make the choice count as the user's.
  emit WeekDay->activated(3);
  // Going from 7 to 8 steps and back disables and enables the box again, which shows that the
  // choice outlives the time it is off.
  zvuitest::Find<QSpinBox>(&Window, "edSteps")->setValue(8);
  EXPECT_FALSE(WeekDay->isEnabled());
  zvuitest::Find<QSpinBox>(&Window, "edSteps")->setValue(7);
  EXPECT_EQ(WeekDay->currentIndex(), 3);  // the weekday chosen before comes back
  zvuitest::Find<QRadioButton>(&Window, "rbDiff")->setChecked(true);
  zvuitest::Find<QCheckBox>(&Window, "cbSilent")->setChecked(true);
  zvuitest::Click(&Window, "btnAdd");

  // The settings are kept in a local object because S below refers into its list.
  const TPlanerSettings After = Window.Settings();
  ASSERT_EQ(After.Schedules.size(), 2u);
  const TSchedTask& S = After.Schedules[1];
  EXPECT_EQ(S.SName, "Weekly");
  EXPECT_EQ(S.Cycles, 4);
  EXPECT_EQ(S.Steps, 7);
  // The index in the weekday box is stored unchanged as FirstDay; 0 is the entry for no weekday.
  EXPECT_EQ(S.FirstDay, 3);
  EXPECT_TRUE(S.Diff);
  EXPECT_TRUE(S.Silent);
  EXPECT_EQ(S.NextCyc, 0);
  EXPECT_EQ(zvuitest::Find<QTreeView>(&Window, "lvSchedules")->currentIndex().row(), 1);

  // "DAILY" collides with "Daily", so names are compared without regard to case. For the totals,
  // 100 * 7 = 700 is above 693, which is 99 * 7, and 125 * 8 = 1000 is just one above 999.
  struct TCase {
    const char* Name;
    int Cycles, Steps;
    const char* Message;
  } Refused[] = {
      {"DAILY", 2, 7, "Please select a unique name for this schedule!"},
      {"Big", 100, 7, "The total number of steps exceeds the maximum of 693!"},
      {"Bigger", 125, 8, "The total number of steps exceeds the maximum of 999!"},
  };
  for (const TCase& C : Refused) {
    SCOPED_TRACE(C.Name);
    Fields(C.Name, C.Cycles, C.Steps);
    EXPECT_EQ(ClickAndAnswer("btnAdd", Qt::Key_Escape), C.Message);
    // A refused entry must leave the list at the two schedules from before.
    EXPECT_EQ(Window.Settings().Schedules.size(), 2u);
  }
  EXPECT_EQ(zvuitest::UnansweredDialogs(), Unanswered);
}

TEST_F(PlanerWindow, EveryColumnHeaderHasANameForAScreenReader) {
  Open();
  // Qt owns the returned interface, so the test must not delete it. Its children include the cells
  // as well as the headers, hence the check of the role below.
  QAccessibleInterface* List = QAccessible::queryAccessibleInterface(zvuitest::Find<QTreeView>(&Window, "lvSchedules"));
  ASSERT_NE(List, nullptr);
  int Headers = 0;
  for (int i = 0; i < List->childCount(); ++i) {
    QAccessibleInterface* Cell = List->child(i);
    if (!Cell || Cell->role() != QAccessible::ColumnHeader) continue;
    ++Headers;
    // The name is trimmed first, so a header made of blanks alone fails too.
    EXPECT_FALSE(Cell->text(QAccessible::Name).trimmed().isEmpty()) << "column " << Headers;
  }
  // Without this count the test would also pass if the loop met no header at all.
  EXPECT_EQ(Headers, 7);
}

// The narrow columns show marks ("A", "Mon", "Incr"); a screen reader hears
// words, a blank mark too.
TEST_F(PlanerWindow, AScreenReaderHearsTheMarksOfARowInWords) {
  Settings.Schedules[0].Diff = false;
  // The second row is a copy of the first, taken after Diff was set, and differs in name, steps,
  // weekday and kind. Both rows must be in place before Open.
  TSchedTask Weekly = Settings.Schedules[0];
  Weekly.SName = "Weekly";
  Weekly.Steps = 7;
  Weekly.FirstDay = 1;
  Weekly.Diff = true;
  Settings.Schedules.push_back(Weekly);
  Open();
  const QAbstractItemModel* Model = zvuitest::Find<QTreeView>(&Window, "lvSchedules")->model();
  // Row 0 is "Daily" with 5 steps and no weekday, so its weekday cell is empty in both roles,
  // while the blank in column 2 still has to be spoken. The name column reads the same either way.
  struct TCase {
    int Row, Column;
    const char* Shown;
    const char* Heard;
  } Cases[] = {
      {0, 2, " ", "Not active"},
      {0, 5, "", ""},
      {0, 6, "Incr", "Incremental"},
      {1, 5, "Mon", "Monday"},
      {1, 6, "Diff", "Differential"},
      {1, 0, "Weekly", "Weekly"},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(testing::Message() << C.Row << "," << C.Column);
    const QModelIndex Cell = Model->index(C.Row, C.Column);
    EXPECT_EQ(Model->data(Cell, Qt::DisplayRole).toString().toStdString(), C.Shown);
    EXPECT_EQ(Model->data(Cell, Qt::AccessibleTextRole).toString().toStdString(), C.Heard);
  }
}

// "Add" leaves the keyboard on the new row a reader has just heard.
TEST_F(PlanerWindow, AddLeavesTheFocusOnTheNewRow) {
  Open();
  Window.activateWindow();
  // QApplication::focusWidget() is null while no window of the program is active, so the last
  // check needs the window to be active first.
  ASSERT_TRUE(QTest::qWaitForWindowActive(&Window));
  Fields("Second", 2, 5);
  auto* Add = zvuitest::Find<QWidget>(&Window, "btnAdd");
  // The focus is put on the button and the button pressed by key, so finding the focus on the list
  // afterwards shows that adding moved it.
  Add->setFocus();
  QTest::keyClick(Add, Qt::Key_Space);
  auto* List = zvuitest::Find<QTreeView>(&Window, "lvSchedules");
  ASSERT_EQ(Window.Settings().Schedules.size(), 2u);
  EXPECT_EQ(List->currentIndex().row(), 1);
  EXPECT_EQ(QApplication::focusWidget(), List);
}

// With a screen reader, Tab reads each field's label right before the field
// ("Steps per cycle:", "Start on:").
TEST_F(PlanerWindow, EachLabelIsReadBeforeItsField) {
  Open();
  // Labels are made Tab stops before the order is examined, as they would be with a screen reader
  // running.
  SetStaticTabStops(&Window, true);
  int Labelled = 0;
  EXPECT_EQ(zvuitest::LabelsAfterTheirFields(&Window, &Labelled), std::vector<std::string>{});
  // An empty list of misplaced labels would also result from finding no labels, so a minimum
  // number is required.
  EXPECT_GE(Labelled, 5);
}

// Open without arguments leaves the TaskWizard hook unset, and that alone turns both buttons off.
TEST_F(PlanerWindow, WithoutTheWizardTheTaskButtonsAreOff) {
  Open();
  EXPECT_FALSE(zvuitest::Find<QWidget>(&Window, "btnCreateTask")->isEnabled());
  EXPECT_FALSE(zvuitest::Find<QWidget>(&Window, "btnShowTasks")->isEnabled());
}

TEST_F(PlanerWindow, WithoutAUserManagerTheWindowSaysWhyAndStaysUsable) {
  std::string Title, Text;
  // Prepare is called directly because Open passes 0 where this test needs
  // kSchedServiceNotRunning.
  Window.Prepare(Settings, "/usr/bin/zembra", "/usr/bin/zvplaner", nullptr, kSchedServiceNotRunning, {});
  Window.show();
  // The box follows once the window is up.
  zvuitest::AnswerNextDialog([&](QDialog* D) {
    Title = D->windowTitle().toStdString();
    if (auto* Info = D->findChild<QWidget*>("stInfo")) Text = Info->property("text").toString().toStdString();
    zvuitest::Key(D, Qt::Key_Return);
  });
  // Waits at most 250 * 20 ms = 5 seconds and stops once the box's text has arrived. qWait
  // processes events, which lets the box open and the handler run.
  for (int I = 0; I < 250 && Text.empty(); ++I) QTest::qWait(20);
  ASSERT_FALSE(Text.empty());
  // Not an error of the planner: the session has no manager to run timers.
  EXPECT_EQ(Title, "Information");
  EXPECT_NE(Text.find("systemd user manager"), std::string::npos) << Text;
  EXPECT_EQ(Text.find("Windows"), std::string::npos) << Text;
  auto* Create = zvuitest::Find<QWidget>(&Window, "btnCreateTask");
  EXPECT_FALSE(Create->isEnabled());
  // The disabled button repeats the reason in its tooltip, so it can still be found after the box
  // is closed.
  EXPECT_NE(Create->toolTip().toStdString().find("systemd user manager"), std::string::npos);
  EXPECT_TRUE(zvuitest::Find<QWidget>(&Window, "btnAdd")->isEnabled());
}

TEST_F(PlanerWindow, ReplacingResetsTheCountersAndRemovingAsksFirst) {
  Open();
  zvuitest::Find<QSpinBox>(&Window, "edCycles")->setValue(6);
  // Return confirms and Escape declines; the removal below tries both on the same schedule.
  EXPECT_EQ(ClickAndAnswer("btnReplace", Qt::Key_Return), "Replace and reset selected backup schedule \"Daily\"?");
  TSchedTask S = Window.Settings().Schedules.at(0);
  EXPECT_EQ(S.Cycles, 6);
  // The fixture's 4 and 46000 must both be gone: a replaced schedule starts over from its first
  // cycle.
  EXPECT_EQ(S.NextCyc, 0);
  EXPECT_EQ(S.LastDay, 0);

  EXPECT_EQ(ClickAndAnswer("btnRemove", Qt::Key_Escape), "Remove selected backup schedule \"Daily\" from list?");
  EXPECT_EQ(Window.Settings().Schedules.size(), 1u);
  ClickAndAnswer("btnRemove", Qt::Key_Return);
  EXPECT_TRUE(Window.Settings().Schedules.empty());
  // With the last schedule removed there is nothing to show, so the name field has to be empty.
  EXPECT_TRUE(zvuitest::Find<QLineEdit>(&Window, "leName")->text().isEmpty());
}

TEST_F(PlanerWindow, SchedulesAPlanAndPutsAShortcutOnTheDesktop) {
  std::vector<std::string> WizardCalls;
  TPlanerWindowHooks Hooks;
  // Stands in for the real wizard: it records its four arguments joined by "|" and reports success
  // with 0, so no task is created on the machine.
  Hooks.TaskWizard = [&](int Index, const std::string& Path, const std::string& Name,
                         const std::string& Options) {
    WizardCalls.push_back(std::to_string(Index) + "|" + Path + "|" + Name + "|" + Options);
    return 0;
  };
  Open(Hooks);
  zvuitest::Find<QLineEdit>(&Window, "leName")->setText("My Daily");
  zvuitest::Click(&Window, "btnCreateTask");
  ASSERT_EQ(WizardCalls.size(), 1u);
  // The name comes from the edit field, not from the list, which still holds only "Daily".
  EXPECT_EQ(WizardCalls[0], "-1|" + Dir.path() + "/|My Daily|/hide /logmode:1");

  zvuitest::Find<QLineEdit>(&Window, "leName")->setText("My:Daily");
  EXPECT_EQ(ClickAndAnswer("btnCreateTask", Qt::Key_Escape),
            "\"My:Daily\" contains invalid characters (* ? < > : \" / \\ |)!");
  // The count is still 1, so the name with a colon was refused before the wizard was reached.
  EXPECT_EQ(WizardCalls.size(), 1u);

  zvuitest::Find<QLineEdit>(&Window, "leName")->setText("My Daily");
  zvuitest::Click(&Window, "btnShortcut");
  const std::string Link = Dir / "Desktop/ZvSched-My Daily.desktop";
  std::string Target, Args, WorkDir, Description;
  bool Admin = false;
  ASSERT_EQ(ReadShellLink(Link, Target, Args, WorkDir, Description, Admin), 0);
  EXPECT_EQ(Target, "/usr/bin/zvplaner");
  // The name is quoted because it contains a blank. The shortcut carries the same options as the
  // task, with /interactive added.
  EXPECT_EQ(Args, "\"My Daily\" /hide /logmode:1 /interactive");
  // A second one asks before it replaces the first.
  EXPECT_EQ(ClickAndAnswer("btnShortcut", Qt::Key_Escape), "Replace existing desktop shortcut: ZvSched-My Daily?");
  EXPECT_EQ(zvuitest::UnansweredDialogs(), Unanswered);
}

// The shortcut through the suite's desktop-shortcut dialog: the schedule is
// its task, the proposals can be changed, Cancel makes none.
TEST_F(PlanerWindow, ShortcutDialogEditsTheProposals) {
  TPlanerWindowHooks Hooks;
  // With this hook set, the button opens a dialog first; the test above leaves it unset and gets
  // its shortcut at once.
  Hooks.ShortcutDialog = zvplaner::PlanerShortcutDialog;
  Open(Hooks);
  zvuitest::Find<QLineEdit>(&Window, "leName")->setText("My Daily");
  zvuitest::AnswerNextDialog([](QDialog* D) { zvuitest::Click(D, "CancelBtn"); });
  zvuitest::Click(&Window, "btnShortcut");
  EXPECT_FALSE(std::filesystem::exists(Dir / "Desktop/ZvSched-My Daily.desktop"));

  std::string Caption, Tasks, Name, Description;
  // The proposals are read before the name is overwritten, since the dialog is gone once OK is
  // clicked.
  zvuitest::AnswerNextDialog([&](QDialog* D) {
    Caption = D->windowTitle().toStdString();
    Tasks = zvuitest::Find<QLineEdit>(D, "edTasks")->text().toStdString();
    Name = zvuitest::Find<QLineEdit>(D, "edShortcut")->text().toStdString();
    Description = zvuitest::Find<QLineEdit>(D, "edDescription")->text().toStdString();
    zvuitest::Find<QLineEdit>(D, "edShortcut")->setText("Rotation");
    zvuitest::Click(D, "OKBtn");
  });
  zvuitest::Click(&Window, "btnShortcut");
  EXPECT_NE(Caption.find("Create desktop shortcut for alternating backup"), std::string::npos) << Caption;
  EXPECT_EQ(Tasks, "\"My Daily\"");
  EXPECT_EQ(Name, "ZvSched-My Daily");
  EXPECT_EQ(Description, "My Daily");
  std::string Target, Args, WorkDir, Desc;
  // Starts as true so that the false expected below must have been read from the link.
  bool Admin = true;
  // The name typed in the dialog becomes the file name as it is, without the "ZvSched-" prefix of
  // the proposal.
  ASSERT_EQ(ReadShellLink(Dir / "Desktop/Rotation.desktop", Target, Args, WorkDir, Desc, Admin), 0);
  EXPECT_EQ(Target, "/usr/bin/zvplaner");
  EXPECT_EQ(Args.rfind("\"My Daily\" ", 0), 0u) << Args;
  EXPECT_NE(Args.find("/interactive"), std::string::npos) << Args;
  EXPECT_FALSE(Admin);
  EXPECT_EQ(zvuitest::UnansweredDialogs(), Unanswered);
}
