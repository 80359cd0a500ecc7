// The main window's page bar with the pages "Backup schedules" and
// "Tools" on the offscreen platform: what the restore, verify and cleanup
// panels show of real task files, their lists in the settings file, a
// start that runs the task file in a child instance as the command line
// does (a script standing in for the program records how it was started),
// the history menus of the notification area, and the slots the schedules
// page and the editor's wizard store.
#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

#include <array>
#include <filesystem>

#include "app/logic/AppList.h"
#include "app/logic/ProgramSettings.h"
#include "core/SettingsLocations.h"
#include "core/ZvSettings.h"
#include "support/TestSupport.h"
#include "support/UiTestSupport.h"
#include "ui/common/ShowMemo.h"
#include "tasks/backup/WizardTask.h"
#include "ui/main/BuMainForm.h"
#include "ui/main/EditorLink.h"
#include "ui/main/LogView.h"
#include "ui/main/MainTray.h"
#include "ui/main/SchedulesPage.h"
#include "ui/main/ToolsPage.h"
#include "ui/main/WindowRun.h"

namespace {

namespace fs = std::filesystem;
using zvuitest::AnswerNextDialog;

void ClickText(QDialog* D, const QString& Text) {
  for (QPushButton* B : D->findChildren<QPushButton*>()) {
    if (B->isVisible() && B->text().remove(QLatin1Char('&')).trimmed() == Text) {
      B->click();
      return;
    }
  }
  ADD_FAILURE() << "no button " << Text.toStdString() << " in " << D->objectName().toStdString();
}

class PagesTest : public ::testing::Test {
protected:
  void SetUp() override {
    SetDefaultSettings(ZvSettings);
    ZvSettings.ViewSettings.ShowNotifications = false;
    CurTaskDir = Dir.path() + "/tasks/";
    fs::create_directories(CurTaskDir);
    ProgLogFile = Dir / "Zembra.log";
    Ini = Dir / "Zembra.ini";
  }
  void TearDown() override {
    CurTaskDir.clear();
    ProgLogFile.clear();
    TLogView::CloseLogView();
  }

  std::string TaskFile(const std::string& Name, const std::string& Text) {
    const std::string Path = CurTaskDir + Name;
    zvtest::WriteFileBytes(Path, Text);
    return Path;
  }

  // Records its arguments and ends with 0, or waits for "go" first.
  std::string FakeProgram() {
    const std::string Script = Dir / "fake-zembra";
    zvtest::WriteFileBytes(Script, "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"" + (Dir / "args") + "\"\n" +
                                       "i=0; while [ ! -e \"" + (Dir / "go") +
                                       "\" ] && [ $i -lt 600 ]; do sleep 0.1; i=$((i+1)); done\nexit 0\n");
    fs::permissions(Script, fs::perms::owner_all);
    return Script;
  }

  // A plain restore, verify and cleanup task, each listed on its panel.
  std::array<std::string, 3> ListToolTasks() {
    const std::string R = TaskFile("r.rsj", "[Restore]\r\nSource=/b\r\nDestDir=/r\r\n");
    const std::string V = TaskFile("v.vfj", "[Verify]\r\nSource=/b\r\n");
    const std::string C = TaskFile("c.cuj", "[Cleanup]\r\nDirectory=/b\r\n");
    Restores = {{"r.rsj", false}};
    Verifies = {{"v.vfj", false}};
    Cleanups = {{"c.cuj", false}};
    return {R, V, C};
  }

  std::unique_ptr<TBuMainForm> Window() {
    Settings = std::make_unique<TProgramSettings>(ZvSettings);
    Settings->LoadFromIni(Ini);
    // The settings name their own task folder; the test's stays.
    CurTaskDir = Dir.path() + "/tasks/";
    Settings->BackupTasks = Backups;
    Settings->RestoreTasks = Restores;
    Settings->VerifyTasks = Verifies;
    Settings->CleanupTasks = Cleanups;
    auto W = std::make_unique<TBuMainForm>(*Settings);
    W->show();
    return W;
  }

  static QString Field(TBuMainForm& W, const char* Name) {
    if (auto* E = W.findChild<QLineEdit*>(QString::fromLatin1(Name))) return E->text();
    return zvuitest::Find<QLabel>(&W, Name)->text();
  }
  static QListView* List(TBuMainForm& W, const char* Name) { return zvuitest::Find<QListView>(&W, Name); }
  static QStringList Rows(QListView* L) {
    QStringList R;
    for (int I = 0; I < L->model()->rowCount(); ++I) R << L->model()->index(I, 0).data().toString();
    return R;
  }
  static QMenu* TrayMenu(TBuMainForm& W, const char* Name) {
    return W.Tray()->Menu()->findChild<QMenu*>(QString::fromLatin1(Name));
  }

  zvtest::TempDir Dir;
  zvtest::ScopedEnv ConfigHome{"XDG_CONFIG_HOME", Dir / "config"};
  std::string Ini;
  std::unique_ptr<TProgramSettings> Settings;
  TTaskList Backups, Restores, Verifies, Cleanups;
};

TEST_F(PagesTest, ThePageBarSwitchesPagesWithTheirTitles) {
  // With no task listed, the backups page would open the editor.
  Backups = {{TaskFile("daily.buj", "[Global]\r\nDestination=/b\r\nDirCount=0\r\n"), false}};
  auto W = Window();
  auto* Title = zvuitest::Find<QLabel>(W.get(), "pnTitle");
  EXPECT_EQ(W->CurrentPage(), TBuMainForm::mpBackup);
  struct TCase {
    const char* Button;
    TBuMainForm::TMainPage Page;
    QString Title;
  } Cases[] = {
      {"sbAuto", TBuMainForm::mpAuto, QStringLiteral("Backup schedules (Automatic backups)")},
      {"sbTools", TBuMainForm::mpTools, QStringLiteral("Restore files")},
      {"sbBackup", TBuMainForm::mpBackup, QStringLiteral("Data backups")},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Button);
    zvuitest::Click(W.get(), C.Button);
    EXPECT_EQ(W->CurrentPage(), C.Page);
    EXPECT_EQ(Title->text(), C.Title);
    EXPECT_TRUE(zvuitest::Find<QToolButton>(W.get(), C.Button)->isChecked());
  }
  // The scheduler's page is not built: its button says so and stays off.
  auto* Sched = zvuitest::Find<QToolButton>(W.get(), "sbScheduler");
  EXPECT_FALSE(Sched->isEnabled());
  EXPECT_FALSE(Sched->toolTip().isEmpty());
  // The tools page's buttons choose the panel.
  W->ShowToolsPage(-1);
  zvuitest::Click(W.get(), "sbCleanup");
  EXPECT_EQ(Title->text(), QStringLiteral("Delete files"));
  EXPECT_EQ(W->ToolsPage()->Shown(), tkCleanup);
}

TEST_F(PagesTest, PanelsDescribeTheirTasksAndKeepTheirLists) {
  const std::string R1 = TaskFile("docs.rsj", "[Restore]\r\nSource=/b/all.zip\r\nRestoreMode=2\r\nDestDir=/r\r\n");
  const std::string V1 = TaskFile("check.vfj", "[Verify]\r\nSource=/b/daily\r\nDestDir=/home\r\n");
  const std::string C1 = TaskFile("old.cuj", "[Cleanup]\r\nDirectory=/b/daily\r\nSubject=2\r\nFilterMode=1\r\nFilter=*.zip\r\n");
  // Full names: the settings read back below take their task folder from
  // the settings file, not the test's.
  Restores = {{R1, false}, {CurTaskDir + "gone.rsj", false}};
  Verifies = {{V1, false}};
  Cleanups = {{C1, false}};
  auto W = Window();
  W->ShowToolsPage(tkRestore);
  EXPECT_EQ(Field(*W, "edRestTask"), QStringLiteral("docs"));
  EXPECT_EQ(Field(*W, "edRestFrom"), QStringLiteral("/b/all.zip"));
  EXPECT_EQ(Field(*W, "laRestore"), QStringLiteral("Restore from single zip archive:"));
  EXPECT_EQ(Field(*W, "edRestTo"), QStringLiteral("/r"));
  EXPECT_TRUE(zvuitest::Find<QPushButton>(W.get(), "bbRestStart")->isEnabled());

  W->ShowToolsPage(tkVerify);
  EXPECT_EQ(Field(*W, "edVerifyTask"), QStringLiteral("check"));
  EXPECT_EQ(Field(*W, "laVerify"), QStringLiteral("Verify separated files from:"));
  W->ShowToolsPage(tkCleanup);
  EXPECT_EQ(Field(*W, "edCleanDir"), QStringLiteral("/b/daily"));
  EXPECT_TRUE(Field(*W, "laCleanInfo").startsWith(QStringLiteral("Only security backups matching to \"*.zip\"")))
      << Field(*W, "laCleanInfo").toStdString();

  // A restore entry whose file has gone is reported and leaves the list.
  W->ShowToolsPage(tkRestore);
  QListView* L = List(*W, "lbMyRestores");
  auto Message = std::make_shared<std::string>();
  zvuitest::AnswerNextMessage(Message);
  L->selectionModel()->setCurrentIndex(L->model()->index(1, 0), QItemSelectionModel::ClearAndSelect);
  EXPECT_NE(Message->find("gone.rsj"), std::string::npos) << *Message;
  EXPECT_EQ(Rows(L), QStringList{QString::fromStdString(R1)});
  EXPECT_EQ(Field(*W, "edRestTask"), QStringLiteral("docs"));

  W->EndProgram();
  TProgramSettings Stored(ZvSettings);
  Stored.LoadFromIni(Ini);
  ASSERT_EQ(Stored.RestoreTasks.size(), 1u);
  EXPECT_EQ(Stored.RestoreTasks[0].Name, R1);
  EXPECT_EQ(Stored.CurrentRest, R1);
  EXPECT_EQ(Stored.CurrentVerify, V1);
  EXPECT_EQ(Stored.CurrentClean, C1);
}

TEST_F(PagesTest, WithoutATaskTheBackupFieldKeepsItsLabelAndName) {
  auto W = Window();
  struct TCase {
    TToolKind Kind;
    const char* Label;
    const char* Field;
    const char* Text;
  } const Cases[] = {{tkRestore, "laRestore", "edRestFrom", "Restore separated files from:"},
                     {tkVerify, "laVerify", "edVerifyFrom", "Verify separated files from:"}};
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Field);
    W->ShowToolsPage(C.Kind);
    EXPECT_EQ(Field(*W, C.Label), QString::fromLatin1(C.Text));
    QAccessibleInterface* Face =
        QAccessible::queryAccessibleInterface(zvuitest::Find<QLineEdit>(W.get(), C.Field));
    ASSERT_NE(Face, nullptr);
    EXPECT_TRUE(Face->text(QAccessible::Name).startsWith(QString::fromLatin1(C.Text).chopped(1)))
        << Face->text(QAccessible::Name).toStdString();
  }
}

// Without the restore, verify and cleanup dialogs, Start runs the task file
// as "zembra -restore -force" would; verify asks first.
TEST_F(PagesTest, StartRunsTheTaskFileInAChildAsTheCommandLineDoes) {
  const auto [R, V, C] = ListToolTasks();
  auto W = Window();
  W->SetChildProgram(FakeProgram());
  struct TCase {
    TToolKind Kind;
    const char* Start;
    const char* Switch;
    std::string File;
    bool Asks;
  } Cases[] = {
      {tkRestore, "bbRestStart", "-restore", R, false},
      {tkVerify, "bbVerifyStart", "-verify", V, true},
      {tkCleanup, "bbCleanStart", "-clean", C, false},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Switch);
    fs::remove(Dir / "go");
    fs::remove(Dir / "args");
    W->ShowToolsPage(Case.Kind);
    if (Case.Asks) AnswerNextDialog([](QDialog* D) { ClickText(D, QStringLiteral("Yes")); });
    QSignalSpy Ended(W->Run(), &TWindowRun::finished);
    zvuitest::Click(W.get(), Case.Start);
    ASSERT_TRUE(W->Run()->Running()) << zvuitest::UnansweredDialogs();
    // One run at a time: every Start waits, the backup page's too.
    EXPECT_FALSE(zvuitest::Find<QPushButton>(W.get(), Case.Start)->isEnabled());
    EXPECT_FALSE(zvuitest::Find<QPushButton>(W.get(), "bbBuStart")->isEnabled());
    ASSERT_TRUE(QTest::qWaitFor([&] { return fs::exists(Dir / "args"); }, 5000));
    zvtest::WriteFileBytes(Dir / "go", "");
    ASSERT_TRUE(Ended.wait(10000));
    EXPECT_EQ(zvtest::ReadFileBytes(Dir / "args"),
              std::string(Case.Switch) + "\n-force\n-prompt:wait\n-notray\n-ini:" + Ini + "\n" + Case.File + "\n");
    EXPECT_TRUE(zvuitest::Find<QPushButton>(W.get(), Case.Start)->isEnabled());
  }
  // "No" to the verify question starts nothing.
  W->ShowToolsPage(tkVerify);
  AnswerNextDialog([](QDialog* D) { ClickText(D, QStringLiteral("No")); });
  zvuitest::Click(W.get(), "bbVerifyStart");
  EXPECT_FALSE(W->Run()->Running());
}

// A start key works while its page shows, wherever the focus is in the
// window (a click on a page button leaves it on the page bar); the key of
// a page that does not show starts nothing.
TEST_F(PagesTest, StartKeysWorkOnTheirPageWhereverTheFocusIs) {
  zvtest::WriteFileBytes(Dir / "daily.log", "Zembra - Data backup of daily\n");
  const std::string B = TaskFile("daily.buj", "[Global]\r\nDestination=" + (Dir / "dest") +
                                                  "\r\nDestMode=3\r\nLogFile=2\r\nLogName=" + (Dir / "daily.log") +
                                                  "\r\nDirCount=1\r\n\r\n[Dir000]\r\nEnabled=1\r\nSource=" +
                                                  (Dir / "src") + "\r\n");
  Backups = {{B, false}};
  const auto [R, V, C] = ListToolTasks();
  auto W = Window();
  W->SetChildProgram(FakeProgram());
  struct TCase {
    int Page;  // a tool kind, or -1: the backups page
    const char* Focus;
    Qt::Key Key;
    const char* Switch;  // nullptr: nothing starts
    std::string File;
  } Cases[] = {
      {tkVerify, "sbVerify", Qt::Key_V, "-verify", V},
      {tkCleanup, "sbTools", Qt::Key_C, "-clean", C},
      {tkRestore, "sbRestore", Qt::Key_R, "-restore", R},
      {-1, "sbBackup", Qt::Key_B, "", B},
      // Letters no control of the page shown takes.
      {-1, "sbBackup", Qt::Key_R, nullptr, {}},
      {tkRestore, "sbRestore", Qt::Key_L, nullptr, {}},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Focus);
    fs::remove(Dir / "go");
    fs::remove(Dir / "args");
    if (Case.Page < 0)
      W->ShowBackupsPage();
    else
      W->ShowToolsPage(Case.Page);
    for (int I = 0; I < 4; ++I) zvuitest::RunQueuedCalls();
    // A question of the last run had the window inactive.
    QApplication::setActiveWindow(W.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(W.get()));
    auto* Focus = zvuitest::Find<QToolButton>(W.get(), Case.Focus);
    Focus->setFocus();
    ASSERT_EQ(QApplication::focusWidget(), Focus);
    if (Case.Page == tkVerify) AnswerNextDialog([](QDialog* D) { ClickText(D, QStringLiteral("Yes")); });
    QSignalSpy Ended(W->Run(), &TWindowRun::finished);
    QTest::keyClick(Focus, Case.Key, Qt::AltModifier);
    if (!Case.Switch) {
      QTest::qWait(300);
      EXPECT_FALSE(W->Run()->Running());
      EXPECT_TRUE(TextViewer() == nullptr || !TextViewer()->isVisible());
      continue;
    }
    // A button's own letter clicks it a moment later.
    ASSERT_TRUE(QTest::qWaitFor([&] { return W->Run()->Running(); }, 2000)) << zvuitest::UnansweredDialogs();
    ASSERT_TRUE(QTest::qWaitFor([&] { return fs::exists(Dir / "args"); }, 5000));
    zvtest::WriteFileBytes(Dir / "go", "");
    ASSERT_TRUE(Ended.wait(10000));
    const std::string Switch = *Case.Switch ? std::string(Case.Switch) + "\n" : std::string();
    EXPECT_EQ(zvtest::ReadFileBytes(Dir / "args"),
              Switch + "-force\n-prompt:wait\n-notray\n-ini:" + Ini + "\n" + Case.File + "\n");
  }
}

// Moving the selected entry and editing it work from the page bar too.
TEST_F(PagesTest, MoveAndEditKeysWorkWhereverTheFocusIs) {
  const std::string First = TaskFile("first.rsj", "[Restore]\r\nSource=/b\r\nDestDir=/r\r\n");
  const std::string Second = TaskFile("second.rsj", "[Restore]\r\nSource=/b\r\nDestDir=/r\r\n");
  Restores = {{First, false}, {Second, false}};
  auto W = Window();
  std::vector<std::string> Edited;
  W->ToolDialogs().EditTask = [&](TToolKind, const std::string& File, QWidget*) {
    Edited.push_back(File);
    return std::string();
  };
  W->ShowToolsPage(tkRestore);
  QListView* L = List(*W, "lbMyRestores");
  L->selectionModel()->setCurrentIndex(L->model()->index(0, 0), QItemSelectionModel::ClearAndSelect);
  QApplication::setActiveWindow(W.get());
  ASSERT_TRUE(QTest::qWaitForWindowActive(W.get()));
  auto* Bar = zvuitest::Find<QToolButton>(W.get(), "sbRestore");
  Bar->setFocus();
  QTest::keyClick(Bar, Qt::Key_Down, Qt::AltModifier);
  EXPECT_EQ(Rows(L), (QStringList{QString::fromStdString(Second), QString::fromStdString(First)}));
  QTest::keyClick(Bar, Qt::Key_E, Qt::ControlModifier);
  EXPECT_EQ(Edited, std::vector<std::string>{First});
}

TEST_F(PagesTest, TheTraysHistoryMenusOpenOrDropATask) {
  const std::string R = TaskFile("r.rsj", "[Restore]\r\nSource=/b\r\n");
  Restores = {{"r.rsj", false}, {"missing.rsj", false}};
  auto W = Window();
  std::vector<std::string> Edited;
  W->ToolDialogs().EditTask = [&](TToolKind Kind, const std::string& File, QWidget*) {
    EXPECT_EQ(Kind, tkRestore);
    Edited.push_back(File);
    return std::string();
  };
  QMenu* Menu = TrayMenu(*W, "itmRestore");
  ASSERT_NE(Menu, nullptr);
  auto Captions = [Menu] {
    QStringList C;
    for (QAction* A : Menu->actions())
      if (!A->isSeparator()) C << A->text();
    return C;
  };
  EXPECT_EQ(Captions(), (QStringList{QStringLiteral("Open dialog ..."), QStringLiteral("&1 r.rsj"),
                                     QStringLiteral("&2 missing.rsj")}));
  Menu->actions()[2]->trigger();
  EXPECT_EQ(Edited, std::vector<std::string>{R});
  EXPECT_EQ(W->CurrentPage(), TBuMainForm::mpTools);

  auto Message = std::make_shared<std::string>();
  zvuitest::AnswerNextMessage(Message);
  Menu->actions()[3]->trigger();
  EXPECT_NE(Message->find("missing.rsj"), std::string::npos) << *Message;
  EXPECT_EQ(Captions(), (QStringList{QStringLiteral("Open dialog ..."), QStringLiteral("&1 r.rsj")}));
  EXPECT_EQ(Rows(List(*W, "lbMyRestores")), QStringList{QStringLiteral("r.rsj")});

  // "Open dialog ..." is the panel's "New"; a task the user did not save
  // leaves the list as it was.
  int NewAsked = 0;
  W->ToolDialogs().NewTask = [&NewAsked](TToolKind Kind, const std::string&, QWidget*) {
    EXPECT_EQ(Kind, tkRestore);
    ++NewAsked;
    return std::string();
  };
  Menu->actions()[0]->trigger();
  EXPECT_EQ(NewAsked, 1);
  EXPECT_EQ(Rows(List(*W, "lbMyRestores")), QStringList{QStringLiteral("r.rsj")});
}

// A slot set on the page or by the wizard is in the settings file at once,
// in the section the automatic start reads.
TEST_F(PagesTest, SlotsOfTheSchedulesPageAndTheWizardAreStored) {
  const std::string Task = CurTaskDir + "daily.buj";
  zvtest::WriteFileBytes(Task, "[Global]\r\nDestination=/b\r\nDirCount=0\r\n");
  auto W = Window();
  W->ShowAutoBackups(2);
  EXPECT_EQ(W->SchedulesPage()->AutoTaskNr(), 2);
  W->SchedulesPage()->LoadAutoTask(Task);
  W->SchedulesPage()->ChangeAutoStartMode(asDailyAt, true);
  {
    TProgramSettings Stored(ZvSettings);
    Stored.LoadFromIni(Ini);
    ASSERT_GT(Stored.AutoTasks.size(), 2u);
    EXPECT_EQ(Stored.AutoTasks[2].TaskPath, Task);
    EXPECT_EQ(Stored.AutoTasks[2].BuProcess, asDailyAt);
  }
  // The tray's "Start backups" lists the slot.
  QMenu* Start = TrayMenu(*W, "itmStartBackups");
  ASSERT_NE(Start, nullptr);
  EXPECT_TRUE(Start->isEnabled());

  // The editor's wizard gets the window's slots.
  const TEditorSlotLinks& Links = EditorSlotLinks();
  ASSERT_TRUE(Links.GetFreeAutoTask && Links.SetAutoTask);
  const int Free = Links.GetFreeAutoTask();
  EXPECT_EQ(Free, 0);
  TBackupTask Wizard;
  Wizard.NewTaskName = CurTaskDir + "weekly.buj";
  Wizard.AutoNr = Free;
  Wizard.AutoMode = asWeekly;
  Wizard.AutoDays = 16;
  Links.SetAutoTask(Wizard);
  TProgramSettings Stored(ZvSettings);
  Stored.LoadFromIni(Ini);
  EXPECT_EQ(Stored.AutoTasks[0].TaskPath, CurTaskDir + "weekly.buj");
  EXPECT_EQ(Stored.AutoTasks[0].TaskName, "weekly");
  EXPECT_EQ(Stored.AutoTasks[0].BuProcess, asWeekly);
  EXPECT_EQ(Stored.AutoTasks[0].WeekDay, 16u);
  W.reset();
  // Without a window the wizard offers no slot.
  EXPECT_FALSE(EditorSlotLinks().GetFreeAutoTask);
}

// The utilities menu: the companion programs, then the user's own
// programs. The log commands of the
// menu work on the task of the page shown.
TEST_F(PagesTest, TheUtilitiesAndLogMenusWorkOnWhatIsThere) {
  TAppList Apps;
  Apps.AddApp("Disk usage", "/bin/true");
  ASSERT_TRUE(Apps.SaveToIni(Ini, kUtilitiesSection));
  TaskFile("r.rsj", "[Restore]\r\nSource=/b\r\nLogName=" + (Dir / "never.log") + "\r\n");
  Restores = {{CurTaskDir + "r.rsj", false}};
  auto W = Window();
  QMenu* Menu = zvuitest::Find<QToolButton>(W.get(), "bbUtilities")->menu();
  ASSERT_NE(Menu, nullptr);
  emit Menu->aboutToShow();
  // Every entry of the suite starts its program or says that it is not
  // found; the programs outside the suite are offered only when installed.
  for (const char* Name : {"itmPlaner", "itmStarter", "itmMailBackup", "itmMobrix", "itmWatchdog"}) {
    SCOPED_TRACE(Name);
    auto* A = Menu->findChild<QAction*>(QString::fromLatin1(Name));
    ASSERT_NE(A, nullptr);
    const bool Outside = std::string(Name) == "itmMobrix" || std::string(Name) == "itmWatchdog";
    EXPECT_EQ(A->isEnabled(), !Outside);
  }
  // The entries carry the mnemonics given when the menu shows.
  auto Plain = [](const QAction* A) { return A->text().remove(QLatin1Char('&')); };
  auto* Own = Menu->findChild<QAction*>(QStringLiteral("miApp00"));
  ASSERT_NE(Own, nullptr);
  EXPECT_EQ(Plain(Own), QStringLiteral("Disk usage"));
  EXPECT_TRUE(Own->isEnabled());
  // Opening the menu again does not list the program twice.
  emit Menu->aboutToShow();
  int Listed = 0;
  for (QAction* A : Menu->actions()) Listed += Plain(A) == QStringLiteral("Disk usage");
  EXPECT_EQ(Listed, 1);

  // "Delete log ..." on the tools page: the restore task's log, which is
  // not there.
  W->ShowToolsPage(tkRestore);
  EXPECT_EQ(W->CurrentTaskLogName(), Dir / "never.log");
  auto Message = std::make_shared<std::string>();
  zvuitest::AnswerNextMessage(Message);
  W->findChild<QAction*>(QStringLiteral("itmDeleteTaskLog"))->trigger();
  EXPECT_NE(Message->find("No log available!"), std::string::npos) << *Message;
}

}  // namespace
