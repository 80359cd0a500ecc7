// The wizard's window driven as a user does: a new backup task through its
// three pages, a page that refuses to go on, and the way back.
#include "ui/scheduler/TaskSchedDlg.h"

#include <QTest>
#include <QPlainTextEdit>
#include <QTreeView>
#include <gtest/gtest.h>

#include <filesystem>

#include "scheduler/WinTaskScheduler.h"
#include "support/FakeUserManager.h"
#include "support/UiTestSupport.h"
#include "ui/common/CheckBoxes.h"

namespace {

using zvuitest::AnswerNextDialog;
using zvuitest::Click;
using zvuitest::Find;

// Runs the scheduled task wizard against a scheduler that writes its unit files below Manager.Dir,
// and judges it by the return code, the task folder and those files. The fixture creates the
// scheduler and one backup task file, then hands the scheduler to the wizard. For a new task two
// handlers are queued in order before Execute: the first answers the name dialog, the second walks
// through the wizard's pages. Index 0 opens the list of existing tasks instead, so there one
// handler is enough.
class TaskScheduleWindow : public ::testing::Test {
protected:
  TaskScheduleWindow() {
    // Has to succeed before the pointer is handed to the wizard below. EXPECT is used because the
    // ASSERT macros return from the function, which a constructor does not allow.
    EXPECT_EQ(InitWinTaskScheduler(Scheduler), 0);
    Tasks = Manager.Dir / "Tasks";
    std::filesystem::create_directories(Tasks);
    zvtest::WriteFileBytes(Tasks + "/Daily backup.buj", "[Global]\n");
    Wizard.InitTaskScheduler(Scheduler.get());
  }
  // Gives the current page of the inner stack, which holds the schedule and user pages. The
  // program page belongs to the outer stack pcMain, so tests that expect tsProgram ask pcMain
  // instead.
  static QWidget* Page(QDialog* D) { return Find<QStackedWidget>(D, "pcSteps")->currentWidget(); }

  // The order of the members matters: they are destroyed from the last to the first, so the
  // wizard, which was given a plain pointer to the scheduler, goes before the scheduler, and both
  // go before the manager.
  zvtest::FakeUserManager Manager;
  std::unique_ptr<TWinTaskScheduler> Scheduler;
  std::string Tasks;
  TTaskScheduleDialog Wizard{nullptr, "/opt/zembra/bin/zembra"};
};

TEST_F(TaskScheduleWindow, NewWeeklyBackupThroughThePages) {
  // The name of the new task is confirmed first.
  AnswerNextDialog([](QDialog* D) {
    EXPECT_EQ(D->objectName(), "TInputTextDialog");
    Click(D, "OKBtn");
  });
  AnswerNextDialog([](QDialog* D) {
    EXPECT_EQ(D->windowTitle(), "Scheduled Task Wizard (Backup)");
    // The suggested name is "Backup-" followed by the name of the task file without its .buj
    // extension.
    EXPECT_EQ(Find<QLineEdit>(D, "edJobName")->text(), "Backup-Daily backup");
    EXPECT_EQ(Find<QLineEdit>(D, "edOptions")->text(), "/force /startapp:scheduler /hide /prompt:delay /wait:3");
    EXPECT_FALSE(Find<QPushButton>(D, "btnBack")->isEnabled());
    // The fixed switches follow the choices.
    Find<QRadioButton>(D, "rbEnd4")->click();
    EXPECT_TRUE(Find<QPushButton>(D, "bbErrorAction")->isEnabled());
    EXPECT_EQ(Find<QPushButton>(D, "bbErrorAction")->toolTip(), "Disable Shutdown on errors");
    // The choice is appended to the default switches; /prompt:delay and /wait:3 stay.
    EXPECT_EQ(Find<QLineEdit>(D, "edOptions")->text(),
              "/force /startapp:scheduler /hide /prompt:delay /wait:3 /end:shutdown");
    Click(D, "btnNext");
    EXPECT_EQ(Page(D)->objectName(), "tsDaily");
    Find<QRadioButton>(D, "rbCycle1")->click();
    EXPECT_EQ(Page(D)->objectName(), "tsWeekly");
    // Monday is ticked from the start, so this click makes the choice Monday and Friday.
    Find<QCheckBox>(D, "cbFriday")->click();
    // The start set on one page is the start of every page.
    Find<QTimeEdit>(D, "tpStartWeekly")->setTime(QTime(6, 15));
    // tpOneTime belongs to a page that is not shown, which proves that the time is shared and not
    // copied on a change of page.
    EXPECT_EQ(Find<QTimeEdit>(D, "tpOneTime")->time(), QTime(6, 15));
    Click(D, "btnNext");
    EXPECT_EQ(Page(D)->objectName(), "tsUser");
    // The same button finishes the wizard on the last page; only its text changes.
    EXPECT_EQ(Find<QPushButton>(D, "btnNext")->text(), "Done");
    EXPECT_FALSE(Find<QLineEdit>(D, "edUser")->isEnabled());
    EXPECT_TRUE(Find<QLineEdit>(D, "edPwd")->isHidden());
    // A timer of the user never runs with root rights: the box is off and
    // says why, so "Done" is not refused for it.
    auto* RunLevel = Find<QCheckBox>(D, "cbRunLevel");
    EXPECT_FALSE(RunLevel->isEnabled());
    EXPECT_FALSE(RunLevel->isChecked());
    EXPECT_NE(RunLevel->toolTip().indexOf("root rights"), -1) << RunLevel->toolTip().toStdString();
    Click(D, "btnNext");
  });
  int TaskNr = -1, TrgNr = -1;
  // The first argument -1 asks for a new task. TaskNr is filled with the index of the registered
  // task, which the checks below use to reach it.
  ASSERT_EQ(Wizard.Execute(-1, paBackup, Tasks, Tasks + "/Daily backup.buj", "", TaskNr, TrgNr, false),
            kWizRegistered);
  TWinTaskFolder& Folder = *Scheduler->TaskFolder();
  ASSERT_EQ(TaskNr, Folder.IndexOfTask("Backup-Daily backup"));
  const TWinTask& Task = Folder.Tasks(TaskNr).Definition;
  ASSERT_EQ(Task.TriggerCount(), 1);
  EXPECT_EQ(Task.Triggers(0).TriggerType(), ttWeekly);
  // One bit per weekday, counted from Sunday as bit 0: Monday is 1 << 1 = 2 and Friday 1 << 5 =
  // 32.
  EXPECT_EQ(Task.Triggers(0).DaysOfWeek(), 2 | 32);
  // The first ten characters are the date, as in 2000-01-31; cutting them off keeps the check
  // independent of the day the test runs.
  EXPECT_EQ(Task.Triggers(0).Data().StartBoundary.substr(10), "T06:15:00");
  EXPECT_NE(Task.Actions(0).GetArguments().find("/end:shutdown"), std::string::npos);
  // The dash and the space of the task name are escaped as \x2d and \x20 in the unit's file name,
  // while the dashes around the name stay plain. The C++ literal doubles each backslash.
  const std::string Timer = zvtest::ReadFileBytes(Manager.Dir /
                                                  "config/systemd/user/zembra-task-Backup\\x2dDaily\\x20backup-1.timer");
  EXPECT_NE(Timer.find("OnCalendar=Mon,Fri *-*-* 06:15:00\n"), std::string::npos) << Timer;
}

TEST_F(TaskScheduleWindow, APageWithoutTasksStaysAndBackLeadsToTheEventPage) {
  auto Told = std::make_shared<std::string>();
  AnswerNextDialog([](QDialog* D) { Click(D, "OKBtn"); });
  AnswerNextDialog([&](QDialog* D) {
    Find<QLineEdit>(D, "edTasks")->clear();
    zvuitest::AnswerNextMessage(Told);
    Click(D, "btnNext");
    EXPECT_EQ(Find<QStackedWidget>(D, "pcMain")->currentWidget()->objectName(), "tsProgram");
    Find<QLineEdit>(D, "edTasks")->setText("Missing");
    auto Missing = std::make_shared<std::string>();
    zvuitest::AnswerNextMessage(Missing);
    Click(D, "btnNext");
    // A bare name is completed with the folder of the tasks and the .buj extension before the file
    // is looked for.
    EXPECT_EQ(*Missing, "File not found:\n" + QString::fromStdString(Tasks).toStdString() + "/Missing.buj");
    // The quotes keep the name with its space together as one entry; the fixture has created this
    // file, so the page now lets go.
    Find<QLineEdit>(D, "edTasks")->setText("\"Daily backup\"");
    Click(D, "btnNext");
    Find<QRadioButton>(D, "rbCycle5")->click();
    EXPECT_EQ(Page(D)->objectName(), "tsEvent");
    EXPECT_EQ(Find<QLabel>(D, "laEvent")->text(), "On waking up the computer:");
    EXPECT_FALSE(Find<QPushButton>(D, "btEventReset")->isHidden());
    Click(D, "btnNext");
    // Next has led to the user page; Back must return to the page of the chosen cycle and not to
    // the daily page the wizard starts with.
    Click(D, "btnBack");
    EXPECT_EQ(Page(D)->objectName(), "tsEvent");
    EXPECT_TRUE(Find<QPushButton>(D, "btnBack")->isEnabled());
    // From the schedule page Back leaves the inner stack, so the outer one shows the program page
    // again.
    Click(D, "btnBack");
    EXPECT_EQ(Find<QStackedWidget>(D, "pcMain")->currentWidget()->objectName(), "tsProgram");
    Click(D, "btnCancel");
  });
  EXPECT_EQ(Wizard.Execute(-1, paBackup, Tasks, Tasks + "/Daily backup.buj", "", false), kWizCancelled);
  EXPECT_EQ(*Told, "No tasks specified!");
  // Cancelling after all pages were visited must leave nothing registered.
  EXPECT_EQ(Scheduler->TaskFolder()->TaskCount(), 0);
}

// The way a user goes: a daily backup through the wizard, the list showing
// it with its next run, switched off, deleted; judged by the unit files.
TEST_F(TaskScheduleWindow, ScheduleListDisableDelete) {
  const std::string Units = Manager.Dir / "config/systemd/user";
  const std::string Timer = Units + "/zembra-task-Nightly-1.timer";
  AnswerNextDialog([](QDialog* D) {
    // A name without dashes or spaces needs no escaping, so the unit paths above can spell it as
    // it is.
    Find<QComboBox>(D, "TextFeld")->setEditText("Nightly");
    Click(D, "OKBtn");
  });
  AnswerNextDialog([](QDialog* D) {
    // Three clicks on btnNext finish the wizard: program page, daily page, user page.
    Click(D, "btnNext");
    Find<QTimeEdit>(D, "tpStartDaily")->setTime(QTime(23, 5));
    Click(D, "btnNext");
    Click(D, "btnNext");
  });
  ASSERT_EQ(Wizard.Execute(-1, paBackup, Tasks, Tasks + "/Daily backup.buj", "", false), kWizRegistered);
  ASSERT_TRUE(std::filesystem::exists(Timer));
  EXPECT_NE(zvtest::ReadFileBytes(Timer).find("OnCalendar=*-*-* 23:05:00\n"), std::string::npos);
  EXPECT_TRUE(std::filesystem::exists(Units + "/zembra-task-Nightly.service"));

  // The list is what the wizard opens to edit a task (index 0).
  AnswerNextDialog([](QDialog* D) {
    QAbstractItemModel* Model = Find<QTreeView>(D, "lvTasks")->model();
    ASSERT_EQ(Model->rowCount(), 1);
    EXPECT_EQ(Model->data(Model->index(0, 0)).toString(), "Nightly");
    EXPECT_EQ(Model->data(Model->index(0, 1)).toString(), "Ready");
    // Only the time is compared, since the date of the next run depends on the moment of the test.
    EXPECT_TRUE(Model->data(Model->index(0, 3)).toString().endsWith("23:05:00"))
        << Model->data(Model->index(0, 3)).toString().toStdString();
    Find<QCheckBox>(D, "tsStatus")->click();
    // The row must change at once, while the list is still open: the state becomes Disabled and
    // the next run goes blank.
    EXPECT_EQ(Model->data(Model->index(0, 1)).toString(), "Disabled");
    EXPECT_EQ(Model->data(Model->index(0, 3)).toString(), "");
    // Delete asks back in a second box while the list is open, so its answer is queued here,
    // before the click.
    AnswerNextDialog([](QDialog* Box) { Click(Box, "btCenter"); });
    Click(D, "btnDelete");
  });
  EXPECT_EQ(Wizard.Execute(0, paBackup, Tasks, "", "", false), kWizListChanged);
  // Deleting must remove the service as well as the timer; a unit left behind would still be known
  // to systemd.
  EXPECT_FALSE(std::filesystem::exists(Timer));
  EXPECT_FALSE(std::filesystem::exists(Units + "/zembra-task-Nightly.service"));
  EXPECT_EQ(Scheduler->TaskFolder()->TaskCount(), 0);
}

TEST_F(TaskScheduleWindow, TheSchedulePagesKeepTheirChoicesSound) {
  AnswerNextDialog([](QDialog* D) { Click(D, "OKBtn"); });
  AnswerNextDialog([&](QDialog* D) {
    Click(D, "btnNext");
    // The last month unticked ticks January again.
    Find<QRadioButton>(D, "rbCycle2")->click();
    // All months start ticked. After eleven clicks only December is left, and the twelfth would
    // leave none, so January comes back and December stays off.
    for (const char* Month : {"cbJan", "cbFeb", "cbMar", "cbApr", "cbMay", "cbJun", "cbJul", "cbAug", "cbSep",
                              "cbOct", "cbNov", "cbDec"}) {
      Find<QCheckBox>(D, Month)->click();
    }
    EXPECT_TRUE(Find<QCheckBox>(D, "cbJan")->isChecked());
    EXPECT_FALSE(Find<QCheckBox>(D, "cbDec")->isChecked());
    // "On:" enables the weeks and weekdays instead of the days.
    Find<QRadioButton>(D, "rbSpecialday")->click();
    EXPECT_FALSE(Find<TCheckComboBox>(D, "ccMonthDays")->isEnabled());
    EXPECT_TRUE(Find<TCheckComboBox>(D, "ccWeekdays")->isEnabled());
    // The last weekday unticked ticks Monday again.
    Find<QRadioButton>(D, "rbCycle1")->click();
    // Monday is the only weekday ticked at the start, so this one click would empty the choice.
    Find<QCheckBox>(D, "cbMonday")->click();
    EXPECT_TRUE(Find<QCheckBox>(D, "cbMonday")->isChecked());
    // The wake-up query is edited one element a line and kept on one line.
    Find<QRadioButton>(D, "rbCycle5")->click();
    AnswerNextDialog([](QDialog* Memo) {
      auto* Text = Find<QPlainTextEdit>(Memo, "Memo");
      EXPECT_TRUE(Text->toPlainText().startsWith("<QueryList>\n<Query Id=\"0\" Path=\"System\">\n"))
          << Text->toPlainText().toStdString();
      Text->setPlainText("<QueryList>\n<Query/>\n</QueryList>");
      Click(Memo, "OKBtn");
    });
    Click(D, "btEventEdit");
    Click(D, "btnCancel");
  });
  EXPECT_EQ(Wizard.Execute(-1, paBackup, Tasks, Tasks + "/Daily backup.buj", "", false), kWizCancelled);
  // Cancel registers nothing, but the wizard object still holds its page data, so the edited query
  // can be read here with its line breaks removed.
  EXPECT_EQ(Wizard.Wizard().Pages.Schedule.Query, "<QueryList><Query/></QueryList>");
}

TEST_F(TaskScheduleWindow, WithoutASchedulerNothingOpens) {
  // InitTaskScheduler is left out on purpose. Only a message is queued, as Execute must give up
  // before it opens a window.
  TTaskScheduleDialog None(nullptr, "/opt/zembra/bin/zembra");
  auto Told = std::make_shared<std::string>();
  zvuitest::AnswerNextMessage(Told);
  EXPECT_EQ(None.Execute(-1, paBackup, Tasks, Tasks + "/Daily backup.buj", "", false), kWizCancelled);
  EXPECT_EQ(*Told, "Scheduled tasks are not available on this computer!");
}

}  // namespace
