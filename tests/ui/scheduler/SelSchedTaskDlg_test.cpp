// The list of the suite's scheduled tasks: what the manager reports of them,
// picking one with a schedule, switching, deleting, and the answers of the
// dialog.
#include "ui/scheduler/SelSchedTaskDlg.h"

#include <QTest>
#include <gtest/gtest.h>

#include <filesystem>

#include "core/MessageBox.h"
#include "support/FakeUserManager.h"
#include "support/UiTestSupport.h"

namespace {

using zvuitest::AnswerNextDialog;
using zvuitest::Find;

// Each test gets its own fake user manager and a scheduler working on it. Tests register tasks
// first and then open the list, with the answer to the dialog queued beforehand.
class SelectSchedTask : public ::testing::Test {
protected:
  SelectSchedTask() { EXPECT_EQ(InitWinTaskScheduler(Scheduler), 0); }

  // Registers a task with one program and any number of triggers. The path decides whether the
  // list shows the task, since the tests ask for "zembra". A negative result of RegisterTask is a
  // failure, but the ASSERT leaves this helper alone and not the calling test.
  void Register(const std::string& Name, const std::string& Program, std::vector<TTriggerData> Triggers) {
    TWinTask Task;
    Task.NewAction(taExec).SetPath(Program);
    Task.Actions(0).SetArguments("/home/anna/a.buj /force");
    for (const TTriggerData& T : Triggers) Task.AddTrigger(T);
    ASSERT_GE(Scheduler->TaskFolder()->RegisterTask(Name, Task, "", ""), 0)
        << Scheduler->TaskFolder()->ErrorMessage;
  }
  // Fills the weekday and the user whatever the type is, so one helper serves all the types used
  // here: type 2 is listed as "every day", type 9 as "at login".
  static TTriggerData Trigger(int Type, const char* Start) {
    TTriggerData T;
    T.Type = Type;
    T.StartBoundary = Start;
    T.DaysOfWeek = 2;
    T.UserId = "anna";
    return T;
  }
  // Reads the model behind the list. The row is that of the sorted list, not the position in the
  // task folder; a cell without data for the role gives an empty text.
  static QString Cell(QDialog* D, int Row, int Column, int Role = Qt::DisplayRole) {
    QAbstractItemModel* Model = Find<QTreeView>(D, "lvTasks")->model();
    return Model->data(Model->index(Row, Column), Role).toString();
  }

  // Must stand before Scheduler: the manager has to be there when the scheduler is set up, and is
  // destroyed after it.
  zvtest::FakeUserManager Manager;
  std::unique_ptr<TWinTaskScheduler> Scheduler;
};

// With no task of the program there is nothing to choose from, so mrNo comes back without a dialog
// and both indexes keep their 5.
TEST_F(SelectSchedTask, NothingOfTheProgramIsNotShown) {
  Register("Other", "/usr/bin/other", {Trigger(2, "2024-12-01T03:00:00")});
  const int Before = zvuitest::UnansweredDialogs();
  int Index = 5, Trg = 5;
  EXPECT_EQ(SelectScheduledTask("Backup", Scheduler.get(), "zembra", Index, Trg), mrNo);
  EXPECT_EQ(zvuitest::UnansweredDialogs(), Before);
  EXPECT_EQ(Index, 5);
  EXPECT_EQ(Trg, 5);
}

TEST_F(SelectSchedTask, ShowsWhatTheManagerReportsAndPicksASchedule) {
  Register("Daily backup", "/opt/zembra/bin/zembra",
           {Trigger(2, "2024-12-01T03:00:00"), Trigger(3, "2024-12-02T04:00:00")});
  Register("At logon", "/opt/zembra/bin/zembra", {Trigger(9, "")});
  Register("Other", "/usr/bin/other", {Trigger(2, "2024-12-01T03:00:00")});
  // The unit name carries the blank of "Daily backup" as \x20, the escape systemd uses, and the
  // number of the trigger at its end. The 4 is the exit code that the tooltip shows later.
  Manager.Fire("zembra-task-Daily\\x20backup-1.timer", 1733022000, 4);
  // Makes the scheduler take in the run just reported before the list is filled.
  Scheduler->Refresh();
  AnswerNextDialog([&](QDialog* D) {
    EXPECT_EQ(D->windowTitle(), "Select Scheduled Task (Backup)");
    EXPECT_TRUE(Find<QLabel>(D, "laService")->isHidden());
    QTreeView* List = Find<QTreeView>(D, "lvTasks");
    ASSERT_EQ(List->model()->rowCount(), 2);
    // Sorted by name: "At logon", "Daily backup".
    EXPECT_EQ(Cell(D, 0, 0), "At logon");
    EXPECT_EQ(Cell(D, 0, 1), "Ready");
    EXPECT_EQ(Cell(D, 0, 2), "Not yet run");
    EXPECT_EQ(Cell(D, 0, 3), "at login");
    EXPECT_EQ(Cell(D, 1, 0), "Daily backup");
    EXPECT_NE(Cell(D, 1, 2), "Not yet run");
    EXPECT_NE(Cell(D, 1, 3), "");
    EXPECT_EQ(Cell(D, 1, 0, Qt::ToolTipRole), "Exit code 4: Errors during the run");
    EXPECT_EQ(Cell(D, 0, 0, Qt::ToolTipRole), "");
    List->setCurrentIndex(List->model()->index(1, 0));
    EXPECT_EQ(Find<QGroupBox>(D, "gbDetails")->title(), "Properties of task: Daily backup");
    EXPECT_EQ(Find<QLineEdit>(D, "edApplication")->text(), "/opt/zembra/bin/zembra");
    QListWidget* Lines = Find<QListWidget>(D, "lbTriggers");
    ASSERT_EQ(Lines->count(), 2);
    EXPECT_EQ(Lines->item(0)->text(), "1: At 03:00 every day");
    // The second line. Lines are labelled from 1, but the index handed back counts from 0, so Trg
    // becomes 1.
    Lines->setCurrentRow(1);
    EXPECT_EQ(Find<QToolButton>(D, "btbRun")->toolTip(), "Run task");
    zvuitest::Click(D, "btbEdit");
  });
  int Index = -1, Trg = -1;
  EXPECT_EQ(SelectScheduledTask("Backup", Scheduler.get(), "zembra", Index, Trg), mrOk);
  // Index is the position in the task folder, which needn't be the row in the sorted list, hence
  // the lookup by name.
  EXPECT_EQ(Index, Scheduler->TaskFolder()->IndexOfTask("Daily backup"));
  EXPECT_EQ(Trg, 1);

  // A task without schedules gives -1, one with no line chosen 0.
  AnswerNextDialog([&](QDialog* D) { zvuitest::Click(D, "btbEdit"); });
  EXPECT_EQ(SelectScheduledTask("Backup", Scheduler.get(), "zembra", Index, Trg), mrOk);
  EXPECT_EQ(Index, Scheduler->TaskFolder()->IndexOfTask("At logon"));
  EXPECT_EQ(Trg, 0);
}

// Runs through switching off, a refused deletion and two confirmed ones in a single opening of the
// dialog. The handler never closes the list itself; deleting the last task does that and gives
// mrYes.
TEST_F(SelectSchedTask, SwitchesOffAndDeletesUntilNothingIsLeft) {
  Register("Daily backup", "/opt/zembra/bin/zembra", {Trigger(2, "2024-12-01T03:00:00")});
  Register("Weekly backup", "/opt/zembra/bin/zembra", {Trigger(3, "2024-12-01T03:00:00")});
  const std::string Units = Manager.Dir / "config/systemd/user";
  AnswerNextDialog([&](QDialog* D) {
    QCheckBox* Switch = Find<QCheckBox>(D, "tsStatus");
    EXPECT_TRUE(Switch->isEnabled());
    EXPECT_TRUE(Switch->isChecked());
    Switch->click();
    EXPECT_EQ(Cell(D, 0, 1), "Disabled");
    // A disabled task can't be started from here, but its switch stays usable so that it can be
    // turned on again.
    EXPECT_FALSE(Find<QToolButton>(D, "btbRun")->isEnabled());
    EXPECT_TRUE(Find<QCheckBox>(D, "tsStatus")->isEnabled());
    EXPECT_FALSE(Find<QCheckBox>(D, "tsStatus")->isChecked());
    // Delete asks first; No keeps the task.
    AnswerNextDialog([](QDialog* Box) { zvuitest::Click(Box, "btClose"); });
    zvuitest::Click(D, "btnDelete");
    EXPECT_EQ(Find<QTreeView>(D, "lvTasks")->model()->rowCount(), 2);
    // btCenter is the Yes of the question. The answer must be queued before the click on
    // btnDelete, because that click doesn't return until the question is closed.
    AnswerNextDialog([](QDialog* Box) { zvuitest::Click(Box, "btCenter"); });
    zvuitest::Click(D, "btnDelete");
    EXPECT_EQ(Find<QTreeView>(D, "lvTasks")->model()->rowCount(), 1);
    AnswerNextDialog([](QDialog* Box) { zvuitest::Click(Box, "btCenter"); });
    zvuitest::Click(D, "btnDelete");
  });
  int Index = 3, Trg = 3;
  // The last one deleted closes the list.
  EXPECT_EQ(SelectScheduledTask("Backup", Scheduler.get(), "zembra", Index, Trg), mrYes);
  EXPECT_EQ(Scheduler->TaskFolder()->TaskCount(), 0);
  // Deleting must also remove the unit files from the user's systemd folder, for the task switched
  // off before as well as for the other one.
  EXPECT_FALSE(std::filesystem::exists(Units + "/zembra-task-Daily\\x20backup.service"));
  EXPECT_FALSE(std::filesystem::exists(Units + "/zembra-task-Weekly\\x20backup-1.timer"));
}

TEST_F(SelectSchedTask, WithoutAManagerTheListSaysSo) {
  Register("Daily backup", "/opt/zembra/bin/zembra", {Trigger(2, "2024-12-01T03:00:00")});
  Scheduler->Refresh();
  // Set only after registering and refreshing, so the task is known and just the state of the
  // manager is missing. The old value returns at the end of the test.
  zvtest::ScopedEnv NoRuntime("XDG_RUNTIME_DIR", "");
  AnswerNextDialog([&](QDialog* D) {
    EXPECT_FALSE(Find<QLabel>(D, "laService")->isHidden());
    EXPECT_EQ(Find<QLabel>(D, "laService")->text(), "The systemd user manager is not running.");
    EXPECT_EQ(Cell(D, 0, 1), "Service not running");
    zvuitest::Key(D, Qt::Key_Escape);
  });
  int Index = 3, Trg = 3;
  EXPECT_EQ(SelectScheduledTask("Backup", Scheduler.get(), "zembra", Index, Trg), mrCancel);
  // Even with Cancel, Index comes back as 0, the position of the one task in the list, while Trg
  // keeps the value it went in with.
  EXPECT_EQ(Index, 0);
  EXPECT_EQ(Trg, 3);
}

}  // namespace
