// The main window's page of scheduled tasks on the offscreen platform, over
// the real task store and the stand-in user manager that answers as systemd
// 252 does: what the list shows of the manager's times and results, the
// details of a task, run, delete and export, the wizard's seam, and the
// window without a manager.
#include <QAction>
#include <QComboBox>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QToolButton>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include <filesystem>

#include "app/logic/ProgramSettings.h"
#include "core/DisplayTexts.h"
#include "core/SettingsLocations.h"
#include "core/ZvSettings.h"
#include "scheduler/WinTaskScheduler.h"
#include "support/FakeUserManager.h"
#include "support/TestSupport.h"
#include "support/UiTestSupport.h"
#include "ui/main/BackupTaskPage.h"
#include "ui/main/BuMainForm.h"
#include "ui/main/ToolsPage.h"
#include "ui/main/LogView.h"
#include "ui/main/SchedTasksPage.h"

namespace {

namespace fs = std::filesystem;
using zvuitest::AnswerNextDialog;
using zvuitest::Click;
using zvuitest::Find;

// The mnemonic ampersand is stripped from a temporary copy of the text, so "&Yes" matches "Yes"
// and the button keeps its label. Hidden buttons are passed over, and the search ends with the
// first click because that click may close the dialog. A missing button is recorded as a failure
// without ending the caller.
void ClickText(QDialog* D, const QString& Text) {
  for (QPushButton* B : D->findChildren<QPushButton*>()) {
    if (B->isVisible() && B->text().remove(QLatin1Char('&')).trimmed() == Text) {
      B->click();
      return;
    }
  }
  ADD_FAILURE() << "no button " << Text.toStdString();
}

// Texts come back in display order, top to bottom, so the same helper checks both the content of
// the list and its sorting. Child items are not visited.
QStringList Column(QTreeWidget* List, int Column) {
  QStringList Result;
  for (int I = 0; I < List->topLevelItemCount(); ++I) Result << List->topLevelItem(I)->text(Column);
  return Result;
}

// Looks the task up by its name in column 0. Making the row current is what the details and the
// task buttons act on; if the name is missing, the earlier selection stays and the test records a
// failure.
void SelectRow(QTreeWidget* List, const QString& Name) {
  for (int I = 0; I < List->topLevelItemCount(); ++I) {
    if (List->topLevelItem(I)->text(0) == Name) {
      List->setCurrentItem(List->topLevelItem(I));
      return;
    }
  }
  ADD_FAILURE() << "no row " << Name.toStdString();
}

// Each test gets its own user manager, directory and task store, but CurTaskDir, ProgLogFile and
// ZvSettings are globals shared with the program code, so SetUp fills them anew before every test.
class SchedTasksPageTest : public ::testing::Test {
protected:
  // CurTaskDir has to be set before the first Register, because Daily's arguments contain the full
  // path of its task file. A fatal failure of the scheduler's start here keeps the test body from
  // running with an empty Scheduler.
  void SetUp() override {
    SetDefaultSettings(ZvSettings);
    ZvSettings.ViewSettings.ShowNotifications = false;
    CurTaskDir = Manager.Dir.path() + "/tasks/";
    fs::create_directories(CurTaskDir);
    ProgLogFile = Manager.Dir / "Zembra.log";
    ASSERT_EQ(InitWinTaskScheduler(Scheduler), 0);
    // Daily ran and failed with 4; "Logon sync" starts at logon and never
    // ran; Broken cannot start; Other starts another program.
    Register("Daily", "/usr/bin/zembra", "\"" + CurTaskDir + "my task.buj\" /force", 2);
    Register("Logon sync", "/usr/bin/zembra", "sync.buj /force", 9);
    Register("Broken", "/usr/bin/zembra", "x.buj", 2);
    Register("Other", "/usr/bin/zvrestore", "x.buj", 2);
    // The stamp 1705300200 is 2024-01-15 06:30:00 UTC, the same clock reading as the StartBoundary
    // in Register. The 4 is the exit code that the tooltip test expects. Only this task gets a
    // run, so the others stay "Not yet run".
    Manager.Fire("zembra-task-Daily-1.timer", 1705300200, 4);
    Manager.Calls();
  }
  // The two paths lie under this test's Manager.Dir, so they are emptied before the fixture goes
  // away and cannot lead a later test there.
  void TearDown() override {
    CurTaskDir.clear();
    ProgLogFile.clear();
    TLogView::CloseLogView();
  }

  // Builds a task with one program action and one trigger; type 9 is the logon trigger, and a zero
  // or positive result counts as registered. The assertion leaves only this helper when it fails,
  // so the calling test carries on.
  void Register(const std::string& Name, const std::string& Program, const std::string& Args, int Type) {
    TWinTask Task;
    Task.NewAction(taExec).SetPath(Program);
    Task.Actions(0).SetArguments(Args);
    TTriggerData T;
    T.Type = Type;
    T.StartBoundary = "2024-01-15T06:30:00";
    Task.AddTrigger(T);
    ASSERT_GE(Scheduler->TaskFolder()->RegisterTask(Name, Task, "", ""), 0) << Scheduler->TaskFolder()->ErrorMessage;
  }
  // The index is looked up after Refresh, since a refresh may change the list it refers to. Name
  // must be a registered task: the index goes on to Tasks unchecked, and an unknown name gives a
  // negative one.
  TWinRegisteredTask& Task(const std::string& Name) {
    Scheduler->TaskFolder()->Refresh();
    return Scheduler->TaskFolder()->Tasks(Scheduler->TaskFolder()->IndexOfTask(Name));
  }
  // The program is given as /opt/zv/zembra although the tasks start /usr/bin/zembra: the list
  // still has to show them, so the file name decides and not the folder. The page is shown first
  // because isVisible is false for any child of a hidden parent.
  std::unique_ptr<TSchedTasksPage> Page(TSchedTasksPage::TLinks Links = {}) {
    auto P = std::make_unique<TSchedTasksPage>(Scheduler.get(), "/opt/zv/zembra", std::move(Links));
    P->resize(800, 600);
    P->show();
    P->UpdateView();
    return P;
  }
  std::string Units() { return Manager.Dir / "config/systemd/user"; }

  zvtest::FakeUserManager Manager;
  // Declared after Manager, so it is destroyed first and the store never outlives the manager and
  // the directory it works on.
  std::unique_ptr<TWinTaskScheduler> Scheduler;
};

TEST_F(SchedTasksPageTest, TheListShowsWhatTheManagerReports) {
  auto P = Page();
  auto* List = Find<QTreeWidget>(P.get(), "lvTasks");
  // "Other" is absent because it starts zvrestore. The rows come sorted by name, and the checks
  // below count on that: row 0 is Broken, row 1 Daily, row 2 Logon sync.
  EXPECT_EQ(Column(List, 0), (QStringList{"Broken", "Daily", "Logon sync"}));
  EXPECT_FALSE(Find<QLabel>(P.get(), "laService")->isVisible());
  const TWinRegisteredTask& Daily = Task("Daily");
  // Without this check, a next run time of zero could appear on both sides of the comparison below
  // and still match.
  ASSERT_GT(Daily.NextRunTime(), 0);
  // The last run is the timer's firing, the next one what the manager
  // computed from the calendar line, both in local time.
  EXPECT_EQ(Column(List, 1)[1], QString::fromStdString(DateTimeShortText(UnixStampToLocal("@1705300200"))));
  EXPECT_EQ(Column(List, 2)[1], QString::fromStdString(DateTimeShortText(Daily.NextRunTime())));
  // Row 2 has neither a firing nor a calendar time, so words stand where the other rows have
  // times.
  EXPECT_EQ(Column(List, 1)[2], QStringLiteral("Not yet run"));
  EXPECT_EQ(Column(List, 2)[2], QStringLiteral("at login"));
  EXPECT_EQ(List->topLevelItem(1)->toolTip(0), QStringLiteral("The last run ended with exit code 4."));
  EXPECT_TRUE(List->topLevelItem(0)->toolTip(0).isEmpty());

  // "Last run time" sorts newest first, then oldest first.
  List->header()->sectionClicked(1);
  // Only Daily has a run time. The other two rows tie, so the test looks at the end where Daily
  // must be and leaves the order of the tied rows open.
  EXPECT_EQ(Column(List, 0).first(), QStringLiteral("Daily"));
  EXPECT_EQ(List->header()->sortIndicatorOrder(), Qt::DescendingOrder);
  List->header()->sectionClicked(1);
  EXPECT_EQ(Column(List, 0).last(), QStringLiteral("Daily"));
  EXPECT_EQ(List->header()->sortIndicatorOrder(), Qt::AscendingOrder);
}

TEST_F(SchedTasksPageTest, DetailsOfTheSelectedTask) {
  auto P = Page();
  auto* List = Find<QTreeWidget>(P.get(), "lvTasks");
  SelectRow(List, QStringLiteral("Daily"));
  EXPECT_EQ(Find<QLabel>(P.get(), "laTrigger")->text(), QStringLiteral("Daily: 1 schedule"));
  EXPECT_EQ(Find<QLabel>(P.get(), "laBuTask")->text(), QStringLiteral("Backup task:"));
  // The stored arguments are the quoted full path followed by /force. The field shows just the
  // file, without the task folder and the switch, and keeps the quotes because the name contains a
  // space.
  EXPECT_EQ(Find<QLineEdit>(P.get(), "edBuTask")->text(), QStringLiteral("\"my task.buj\""));
  EXPECT_EQ(Find<QLabel>(P.get(), "paTrgNr")->text(), QStringLiteral("Schedule 1:"));
  EXPECT_FALSE(Find<QLabel>(P.get(), "laTriggerProp")->text().isEmpty());
  // With a single schedule there is nothing to step to in either direction, while deleting it is
  // still possible.
  EXPECT_FALSE(Find<QPushButton>(P.get(), "bbTrgPrev")->isEnabled());
  EXPECT_FALSE(Find<QPushButton>(P.get(), "bbTrgNext")->isEnabled());
  EXPECT_TRUE(Find<QPushButton>(P.get(), "bbTrgDelete")->isEnabled());
  EXPECT_TRUE(Find<QPushButton>(P.get(), "bbEditBuTask")->isEnabled());
  EXPECT_FALSE(Find<QLineEdit>(P.get(), "edStatus")->text().isEmpty());

  // A task without a schedule: only "Add" of the schedule buttons works.
  TWinTask Bare;
  Bare.NewAction(taExec).SetPath("/usr/bin/zembra");
  Bare.Actions(0).SetArguments("bare.buj");
  ASSERT_GE(Scheduler->TaskFolder()->RegisterTask("Bare", Bare, "", ""), 0);
  // The task went straight into the store, behind the page's back, so the page has to be told to
  // read it again. The list widget stays the same one, which is why List can still be used.
  P->UpdateView();
  SelectRow(List, QStringLiteral("Bare"));
  EXPECT_EQ(Find<QLabel>(P.get(), "laTrigger")->text(), QStringLiteral("Bare: No schedule"));
  EXPECT_EQ(Find<QLabel>(P.get(), "paTrgNr")->text(), QString());
  for (const char* Button : {"bbTrgPrev", "bbTrgNext", "bbTrgDelete"}) {
    EXPECT_FALSE(Find<QPushButton>(P.get(), Button)->isEnabled()) << Button;
  }
  EXPECT_TRUE(Find<QPushButton>(P.get(), "bbTrgAdd")->isEnabled());

  // "Edit backup task" opens the file at the caret in its editor.
  std::string Edited;
  TSchedTasksPage::TLinks Links;
  Links.EditTaskFile = [&](TSchedFileKind Kind, const std::string& File) {
    EXPECT_EQ(Kind, sfBackup);
    Edited = File;
  };
  // The assignment destroys the first page together with its widgets, so List must not be used
  // from here on and the list is looked up again in the new page.
  P = Page(std::move(Links));
  SelectRow(Find<QTreeWidget>(P.get(), "lvTasks"), QStringLiteral("Daily"));
  // Position 3 is right after the opening quote and "my", just before the space. The whole quoted
  // name must be taken as one file, and the handler gets it with the task folder in front and
  // without quotes.
  Find<QLineEdit>(P.get(), "edBuTask")->setCursorPosition(3);
  Click(P.get(), "bbEditBuTask");
  EXPECT_EQ(Edited, CurTaskDir + "my task.buj");
}

TEST_F(SchedTasksPageTest, RunDeleteAndExport) {
  auto P = Page();
  auto* List = Find<QTreeWidget>(P.get(), "lvTasks");
  SelectRow(List, QStringLiteral("Daily"));
  Click(P.get(), "bbSchedRun");
  // With --no-block the start is only queued, so the window does not wait until the backup has
  // finished.
  EXPECT_NE(Manager.Calls().find("start --no-block zembra-task-Daily.service"), std::string::npos);

  // A task that cannot start says so; the list stays.
  SelectRow(List, QStringLiteral("Broken"));
  auto Message = std::make_shared<std::string>();
  // The answer has to be set up before the click, because the message box runs inside Click, which
  // returns only once the box is closed. The same order holds for AnswerNextDialog throughout.
  zvuitest::AnswerNextMessage(Message);
  Click(P.get(), "bbSchedRun");
  EXPECT_EQ(*Message, "Could not start task: Broken");
  EXPECT_EQ(List->topLevelItemCount(), 3);

  // Export in the encoding chosen in the save dialog.
  SelectRow(List, QStringLiteral("Daily"));
  const std::string Exported = Manager.Dir / "daily export.xml";
  // The assertion inside the handler leaves only the handler, not the test. The widget name
  // fileNameEdit belongs to Qt's own file dialog, so a native dialog would not offer it.
  AnswerNextDialog([&](QDialog* D) {
    auto* Dialog = qobject_cast<QFileDialog*>(D);
    ASSERT_NE(Dialog, nullptr);
    EXPECT_EQ(Dialog->windowTitle(), QStringLiteral("Export Scheduled Task to file"));
    Find<QComboBox>(D, "cbEncoding")->setCurrentIndex(xcUnicode);
    Dialog->setDirectory(QString::fromStdString(Manager.Dir.path()));
    Find<QLineEdit>(D, "fileNameEdit")->setText(QStringLiteral("daily export.xml"));
    // QFileDialog declares accept as protected, so the slot is called by name through the meta
    // object. It takes the typed name relative to the directory set above.
    QMetaObject::invokeMethod(Dialog, "accept");
  });
  Click(P.get(), "bbSchedExport");
  const std::string Bytes = zvtest::ReadFileBytes(Exported);
  ASSERT_GE(Bytes.size(), 2u);
  // FF FE is the byte order mark of little-endian UTF-16, which shows that the choice in
  // cbEncoding reached the writer.
  EXPECT_EQ(Bytes.substr(0, 2), "\xFF\xFE");
  TWinTask Back;
  ASSERT_TRUE(Scheduler->TaskFolder()->ImportTask(Exported, Back)) << Scheduler->TaskFolder()->ErrorMessage;
  // Reading the file back and comparing it with the live task checks the content as well,
  // including the quotes around the path with a space.
  EXPECT_EQ(Back.Actions(0).GetArguments(), Task("Daily").Definition.Actions(0).GetArguments());

  // Delete asks; No keeps the task, Yes removes it with its units.
  ASSERT_TRUE(fs::exists(Units() + "/zembra-task-Daily.service"));
  AnswerNextDialog([](QDialog* D) { ClickText(D, QStringLiteral("No")); });
  Click(P.get(), "bbSchedDelete");
  EXPECT_EQ(List->topLevelItemCount(), 3);
  AnswerNextDialog([](QDialog* D) { ClickText(D, QStringLiteral("Yes")); });
  Click(P.get(), "bbSchedDelete");
  // The test does not call UpdateView here: the page itself must refresh the list after deleting.
  EXPECT_EQ(Column(List, 0), (QStringList{"Broken", "Logon sync"}));
  EXPECT_FALSE(fs::exists(Units() + "/zembra-task-Daily.service"));
  EXPECT_FALSE(fs::exists(Units() + "/zembra-task-Daily-1.timer"));
  // Removing the files alone would leave a loaded timer running; --now stops it in addition to
  // disabling it.
  EXPECT_NE(Manager.Calls().find("disable --now zembra-task-Daily-1.timer"), std::string::npos);
}

TEST_F(SchedTasksPageTest, CreateAndEditGoThroughTheWizardSeam) {
  int Picks = 0;
  TSchedTasksPage::TLinks Links;
  // Counts how often the page asks for files, and answers with two paths joined by "|", one of
  // them containing a space.
  Links.SelectBackupTaskFiles = [&] {
    ++Picks;
    return CurTaskDir + "a b.buj|" + CurTaskDir + "c.buj";
  };
  Links.CurrentTask = [&] { return CurTaskDir + "cur task.buj"; };
  auto P = Page(std::move(Links));

  // Nothing connected: the page says so before asking for task files.
  for (const char* Button : {"bbSchedNew", "bbSchedImport"}) {
    auto Message = std::make_shared<std::string>();
    zvuitest::AnswerNextMessage(Message);
    Click(P.get(), Button);
    EXPECT_EQ(*Message, "The scheduled-task wizard is not available in this version.") << Button;
  }
  EXPECT_EQ(Picks, 0);

  std::vector<TSchedWizardRequest> Requests;
  // Stands in for the wizard. A TaskIndex of -1 asks for a new task, which is registered here;
  // other requests leave the store alone. The result goes back through the two references, and the
  // page selects the task they name.
  P->SetWizard(
      [&](const TSchedWizardRequest& R, int& TaskIndex, int& Trigger) {
        Requests.push_back(R);
        if (R.TaskIndex == -1) Register("New one", "/usr/bin/zembra", R.TaskFiles, 2);
        TaskIndex = Scheduler->TaskFolder()->IndexOfTask("New one");
        Trigger = 0;
        return 1;
      },
      {});
  Click(P.get(), "bbSchedNew");
  ASSERT_EQ(Requests.size(), 1u);
  // The "|" list becomes a comma list in which only paths with spaces are quoted: "a b.buj" gets
  // quotes, "c.buj" does not.
  EXPECT_EQ(Requests[0].TaskFiles, "\"" + CurTaskDir + "a b.buj\"," + CurTaskDir + "c.buj");
  EXPECT_EQ(Requests[0].TaskFolder, CurTaskDir);
  auto* List = Find<QTreeWidget>(P.get(), "lvTasks");
  ASSERT_NE(List->currentItem(), nullptr);
  EXPECT_EQ(List->currentItem()->text(0), QStringLiteral("New one"));

  Click(P.get(), "bbSchedEdit");
  ASSERT_EQ(Requests.size(), 2u);
  // An existing task is passed counting from 1, while the store counts from 0: a task at store
  // index 3 arrives as 4.
  EXPECT_EQ(Requests[1].TaskIndex, Scheduler->TaskFolder()->IndexOfTask("New one") + 1);
  EXPECT_EQ(Requests[1].TaskFiles, "\"" + CurTaskDir + "cur task.buj\"");
  Click(P.get(), "bbTrgAdd");
  ASSERT_EQ(Requests.size(), 3u);
  // For a schedule to be added, Trigger is -1, as TaskIndex is for a new task.
  EXPECT_EQ(Requests[2].Trigger, -1);
}

TEST_F(SchedTasksPageTest, TheWindowOpensThePageOnlyWithAManager) {
  TProgramSettings Settings(ZvSettings);
  Settings.LoadFromIni(Manager.Dir / "Zembra.ini");
  CurTaskDir = Manager.Dir.path() + "/tasks/";
  // The link /proc/self/exe names the running test binary, which is the window's own program here.
  // The four tasks from SetUp start other files and must therefore not show up.
  Register("Own", fs::read_symlink("/proc/self/exe").string(), "own.buj", 2);
  {
    TBuMainForm Window(Settings, nullptr, Scheduler.get());
    Window.show();
    auto* Button = Find<QToolButton>(&Window, "sbScheduler");
    EXPECT_TRUE(Button->isEnabled());
    QAction* Item = Window.menuBar()->findChild<QAction*>(QStringLiteral("itmTaskScheduler"));
    ASSERT_NE(Item, nullptr);
    EXPECT_TRUE(Item->isEnabled());
    Item->trigger();
    EXPECT_EQ(Window.CurrentPage(), TBuMainForm::mpScheduler);
    EXPECT_EQ(Find<QLabel>(&Window, "pnTitle")->text(), QStringLiteral("Scheduled tasks"));
    // The window lists the tasks that start its own program file.
    EXPECT_EQ(Column(Find<QTreeWidget>(&Window, "lvTasks"), 0), (QStringList{"Own"}));
    // Edit opens the scheduled-task wizard on the selected task; cancelled,
    // it leaves the list as it was.
    SelectRow(Find<QTreeWidget>(&Window, "lvTasks"), QStringLiteral("Own"));
    std::string Opened;
    AnswerNextDialog([&Opened](QDialog* D) {
      Opened = D->objectName().toStdString();
      Click(D, "btnCancel");
    });
    Click(&Window, "bbSchedEdit");
    EXPECT_EQ(Opened, "TTaskScheduleDialog");
    EXPECT_EQ(Column(Find<QTreeWidget>(&Window, "lvTasks"), 0), (QStringList{"Own"}));
    Find<QToolButton>(&Window, "sbTools")->click();
    EXPECT_EQ(Window.CurrentPage(), TBuMainForm::mpTools);
    Button->click();
    EXPECT_EQ(Window.CurrentPage(), TBuMainForm::mpScheduler);
    Window.EndProgram();
  }
  {
    TBuMainForm Window(Settings);
    Window.show();
    auto* Button = Find<QToolButton>(&Window, "sbScheduler");
    EXPECT_FALSE(Button->isEnabled());
    EXPECT_EQ(Button->toolTip(), QString::fromStdString(UserManagerOffHint()));
    QAction* Item = Window.menuBar()->findChild<QAction*>(QStringLiteral("itmTaskScheduler"));
    EXPECT_FALSE(Item->isEnabled());
    EXPECT_EQ(Item->toolTip(), QString::fromStdString(UserManagerOffHint()));
    // Triggering the disabled item must leave the window on the page it opened with.
    Item->trigger();
    EXPECT_EQ(Window.CurrentPage(), TBuMainForm::mpBackup);
    EXPECT_EQ(Window.SchedTasksPage()->UpdateView(), -1);
    // The scheduler page is not the current one, so isVisible would be false whatever the label's
    // state. isHidden asks only about the label itself.
    EXPECT_FALSE(Find<QLabel>(&Window, "laService")->isHidden());
    Window.EndProgram();
  }
}

// The wizard's answers for a new task: the proposed name, a daily
// schedule, this account.
void AnswerWizardDaily() {
  // Two dialogs follow each other, so two answers are queued in that order: the one for the name,
  // then the wizard. The third btnNext click completes the wizard. This must be called before the
  // click that starts it all.
  AnswerNextDialog([](QDialog* Name) { Click(Name, "OKBtn"); });
  AnswerNextDialog([](QDialog* Wizard) {
    EXPECT_EQ(Wizard->objectName(), "TTaskScheduleDialog");
    for (int Page = 0; Page < 3; ++Page) Click(Wizard, "btnNext");
  });
}

// The buttons that schedule the window's tasks: "systemd timers" of the
// backups page, of the editor and of a tools panel register a task for
// their file (judged by the store and the units), the symbol of the backup
// task then shows it, and "Add time schedule" gives the task a slot.
TEST_F(SchedTasksPageTest, TheWindowsButtonsScheduleTheirTaskFiles) {
  TProgramSettings Settings(ZvSettings);
  Settings.LoadFromIni(Manager.Dir / "Zembra.ini");
  const std::string Night = CurTaskDir + "night job.buj";
  const std::string Second = CurTaskDir + "second.buj";
  const std::string Back = CurTaskDir + "back.rsj";
  for (const std::string& File : {Night, Second}) zvtest::WriteFileBytes(File, "[Global]\r\nDestination=/tmp\r\n");
  zvtest::WriteFileBytes(Back, "[Restore]\r\nSource=/tmp\r\n");
  auto ArgumentsOf = [&](const std::string& Name) {
    TWinTaskFolder& Folder = *Scheduler->TaskFolder();
    Folder.Refresh();
    const int Index = Folder.IndexOfTask(Name);
    return Index < 0 ? std::string("<none>") : Folder.Tasks(Index).Definition.Actions(0).GetArguments();
  };
  TBuMainForm Window(Settings, nullptr, Scheduler.get());
  Window.show();
  Window.BackupPage()->AddBackupTask(Night);
  EXPECT_TRUE(Find<QLabel>(&Window, "imgSched")->isHidden());

  AnswerWizardDaily();
  Click(&Window, "bbBuScheduler");
  // The proposed name is "Backup-" plus the file name without its extension, and the path is
  // quoted because of its space.
  EXPECT_NE(ArgumentsOf("Backup-night job").find("\"" + Night + "\""), std::string::npos);
  // In unit names the task's own dash becomes \x2d and its space \x20, which keeps them apart from
  // the dashes that separate the parts. The final 1 is the number of the schedule.
  EXPECT_TRUE(fs::exists(Units() + "/zembra-task-Backup\\x2dnight\\x20job-1.timer"));
  EXPECT_EQ(Window.CurrentPage(), TBuMainForm::mpScheduler);
  EXPECT_TRUE(Column(Find<QTreeWidget>(&Window, "lvTasks"), 0).contains(QStringLiteral("Backup-night job")));
  Window.ShowBackupsPage();
  auto* Symbol = Find<QLabel>(&Window, "imgSched");
  EXPECT_FALSE(Symbol->isHidden());
  EXPECT_EQ(Symbol->toolTip(), QStringLiteral("Triggered by a scheduled task"));

  // "Add time schedule" asks, then the first free slot takes the task.
  AnswerNextDialog([](QDialog* Box) { Click(Box, "btCenter"); });
  Click(&Window, "bbBuAddSchedule");
  EXPECT_EQ(Window.CurrentPage(), TBuMainForm::mpAuto);
  EXPECT_EQ(Window.Auto().AutoTasks[0].TaskPath, Night);
  EXPECT_EQ(Window.Auto().AutoTasks[0].TaskName, "night job");
  Window.ShowBackupsPage();
  EXPECT_TRUE(Find<QPushButton>(&Window, "bbBuEditSchedule")->isEnabled());

  // The editor's "systemd timers" on a saved task.
  Window.BackupPage()->AddBackupTask(Second);
  // The wizard's answers are queued only once the editor is open, since otherwise the editor would
  // take the one meant for the name dialog. Closing the editor at the end lets the click on
  // bbBuEdit return.
  AnswerNextDialog([](QDialog* Editor) {
    AnswerWizardDaily();
    Click(Editor, "btScheduler");
    Click(Editor, "btClose");
  });
  Click(&Window, "bbBuEdit");
  EXPECT_NE(ArgumentsOf("Backup-second").find(Second), std::string::npos);

  // A restore panel's "systemd timers".
  TToolPanel* Panel = Window.ToolsPage()->Panel(tkRestore);
  Panel->Load({{Back, false}}, Back);
  Window.ShowToolsPage(tkRestore);
  AnswerWizardDaily();
  Click(&Window, "bbRestSched");
  const std::string Args = ArgumentsOf("Restore-back");
  EXPECT_EQ(Args.rfind("/restore ", 0), std::string::npos);
  EXPECT_NE(Args.find("/restore"), std::string::npos) << Args;
  EXPECT_NE(Args.find(Back), std::string::npos) << Args;
  EXPECT_EQ(zvuitest::UnansweredDialogs(), 0);
  Window.EndProgram();
}

}  // namespace
