// The backup editor's menus: the main menu reaches its commands (or says by
// being disabled that the program around the editor does not offer them),
// desktop shortcuts for several tasks, and the navigation menu that jumps
// to a page and its control.
#include "ui/editor/EditorMenus.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTest>
#include <QTreeView>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/logic/CommandLine.h"
#include "core/IniFileUtils.h"
#include "core/Neighbours.h"
#include "core/PathUtils.h"
#include "core/TaskSummaries.h"
#include "core/WinDevUtils.h"
#include "core/ZvSettings.h"
#include "scheduler/DesktopShortcut.h"
#include "scheduler/WinTask.h"
#include "scheduler/WinTaskScheduler.h"
#include "support/FakeUserManager.h"
#include "support/TestSupport.h"
#include "support/UiTestSupport.h"
#include "tasks/backup/TaskCommands.h"
#include "tasks/backup/TaskSettingsRules.h"
#include "ui/common/FormUtils.h"
#include "ui/editor/BackupForm.h"

namespace {

using zvtest::TempDir;
using zvuitest::AnswerNextDialog;
using zvuitest::Find;

QAction* Item(QWidget* Form, const char* Name) {
  auto* Action = Form->findChild<QAction*>(QString::fromLatin1(Name));
  EXPECT_NE(Action, nullptr) << Name;
  return Action;
}

class EditorMenusTest : public ::testing::Test {
protected:
  void SetUp() override {
    for (const char* Sub : {"src/a", "dest", "desk", "config", "tasks"}) std::filesystem::create_directories(Dir / Sub);
    TBackupTaskData Task;
    ResetTaskSettings(Task);
    Task.Destination = Dir / "dest";
    TExtensionList Entry(TTimePeriod(), sdmNormal);
    Entry.VPath = Entry.SPath = Dir / "src/a";
    Task.Dirs.push_back(Entry);
    TTaskFileResult Result;
    ASSERT_TRUE(WriteTaskFile(File(), Task, TTaskWriteOptions(), Result)) << Result.ErrorText;
    // The desktop of xdg-user-dirs, and the task folder the shortcuts'
    // option files go to.
    zvtest::WriteFileBytes(Dir / "config/user-dirs.dirs",
                           "XDG_DESKTOP_DIR=\"" + std::string(Dir / "desk") + "\"\n");
    if (const char* Old = getenv("XDG_CONFIG_HOME")) KeptConfig = Old;
    setenv("XDG_CONFIG_HOME", std::string(Dir / "config").c_str(), 1);
    KeptTaskDir = CurTaskDir;
    CurTaskDir = Dir / "tasks";
  }
  void TearDown() override {
    if (KeptConfig.empty())
      unsetenv("XDG_CONFIG_HOME");
    else
      setenv("XDG_CONFIG_HOME", KeptConfig.c_str(), 1);
    CurTaskDir = KeptTaskDir;
    SetEditorMenuLinks({});
    SetSelectTaskFiles({});
  }
  std::string File() const { return Dir / "task.buj"; }
  std::unique_ptr<TBackupForm> Open() {
    auto Form = std::make_unique<TBackupForm>();
    EXPECT_TRUE(Form->Prepare(File()));
    Form->show();
    Form->activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(Form.get()));
    EXPECT_TRUE(QTest::qWaitFor([&] { return Form->Running() == 0; }, 5000));
    return Form;
  }
  // The file dialog of "for several tasks ..." answers with Files.
  static void ChooseTasks(std::vector<std::string> Files) {
    SetSelectTaskFiles([Files](QWidget*, const std::string&, const std::string&) { return Files; });
  }

  TempDir Dir;
  std::string KeptConfig;
  std::string KeptTaskDir;
};

TEST_F(EditorMenusTest, TheMainMenuReachesItsCommands) {
  int VersionShown = 0;
  int LogsShown = 0;
  TEditorMenuLinks Links;
  Links.ShowVersionInfo = [&VersionShown] { ++VersionShown; };
  Links.ShowLog = [&LogsShown](QWidget*) { ++LogsShown; };
  SetEditorMenuLinks(Links);
  auto Form = Open();
  QMenu* Menu = Form->MainMenu();
  emit Menu->aboutToShow();
  // What the program around the editor does not offer is disabled.
  EXPECT_FALSE(Item(Form.get(), "itmScheduledItem")->isEnabled());
  EXPECT_FALSE(Item(Form.get(), "itmHomepage")->isEnabled());
  EXPECT_FALSE(Item(Form.get(), "itmDeleteLog")->isEnabled());
  ASSERT_TRUE(Item(Form.get(), "itmVersion")->isEnabled());
  Item(Form.get(), "itmVersion")->trigger();
  // The task logs nothing: the offer to change that, declined.
  zvuitest::AnswerNextQuestion(false);
  Item(Form.get(), "itmShowLog")->trigger();
  EXPECT_EQ(VersionShown, 1);
  EXPECT_EQ(LogsShown, 1);

  // "Add current backup task" is the scheduler button's command, and is
  // offered exactly when the button is.
  auto* Scheduler = Find<QPushButton>(Form.get(), "btScheduler");
  int SchedulerClicks = 0;
  QObject::connect(Scheduler, &QPushButton::clicked, [&SchedulerClicks] { ++SchedulerClicks; });
  for (const bool Enabled : {false, true}) {
    Scheduler->setEnabled(Enabled);
    emit Menu->aboutToShow();
    EXPECT_EQ(Item(Form.get(), "itmAddSchedTask")->isEnabled(), Enabled);
  }
  Item(Form.get(), "itmAddSchedTask")->trigger();
  EXPECT_EQ(SchedulerClicks, 1);

  // "Log settings" and "Task description" open their panes of "Other options".
  auto* Panes = Find<QListWidget>(Form.get(), "lbOptions");
  const struct {
    const char* Item;
    int Pane;
  } PaneItems[] = {{"itmLogSettings", 3}, {"itmTaskNote", 0}};
  for (const auto& Case : PaneItems) {
    Find<QTabWidget>(Form.get(), "pcMain")->setCurrentIndex(TBackupForm::pgDirs);
    Item(Form.get(), Case.Item)->trigger();
    EXPECT_EQ(Find<QTabWidget>(Form.get(), "pcMain")->currentIndex(), TBackupForm::pgOptions) << Case.Item;
    EXPECT_EQ(Panes->currentRow(), Case.Pane) << Case.Item;
  }

  // "Set default window size": the size of a new window and the first page;
  // the progress window forgets its stored width too.
  const std::string Settings = Dir / "Zembra.ini";
  {
    const std::unique_ptr<TUnicodeIniFile> Ini = TUnicodeIniFile::CreateForWrite(Settings, true);
    Ini->WriteInteger("StatusWindow", "Width", 999);
    Ini->WriteInteger("StatusWindow", "Top", 40);
    ASSERT_TRUE(Ini->UpdateFile());
  }
  const std::string KeptSettings = SettingsFileName;
  SettingsFileName = Settings;
  // The designed size, or what the page's controls need where their texts
  // grew (the letters given after the window showed).
  const QSize Designed = Form->size().expandedTo(Form->minimumSizeHint());
  Form->resize(Designed + QSize(200, 150));
  Item(Form.get(), "itmDefaultSize")->trigger();
  SettingsFileName = KeptSettings;
  EXPECT_EQ(Form->size(), Designed);
  EXPECT_EQ(ReadIniString(Settings, "StatusWindow", "Width", "<gone>"), "<gone>");
  EXPECT_EQ(ReadIniString(Settings, "StatusWindow", "Top", "<gone>"), "40");
  EXPECT_EQ(Find<QTabWidget>(Form.get(), "pcMain")->currentIndex(), TBackupForm::pgDirs);
}

// "Show log" and the menu's "Show ..." offer to switch logging on for a
// task that logs nothing, and show the log in any case.
TEST_F(EditorMenusTest, ShowingTheLogOfATaskWithoutLoggingOffersToSwitchItOn) {
  const struct {
    const char* Name;
    const char* Command;  // a button or a menu item
    int LogMode;          // of the task file
    int Answer;           // to the offer: -1 none asked, 0 No, 1 Yes and OK, 2 Yes and Cancel
    int ModeAfter;
    const char* NameAfter;
  } Cases[] = {
      {"button, declined", "btShowLog", 0, 0, 0, ""},
      {"menu, accepted", "itmShowLog", 0, 1, 2, "%taskname%.log"},
      {"button, dialog cancelled", "btShowLog", 0, 2, 0, ""},
      {"logging on already", "itmShowLog", 1, -1, 1, ""},
  };
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    {
      TBackupTaskData Task;
      TTaskFileResult Result;
      ASSERT_TRUE(ReadTaskFile(File(), Task, TTaskReadOptions(), Result));
      Task.TaskProtMode = Case.LogMode;
      Task.TaskLogName.clear();
      ASSERT_TRUE(WriteTaskFile(File(), Task, TTaskWriteOptions(), Result));
    }
    std::vector<std::string> Shown;
    std::string LastLog;
    TEditorMenuLinks Links;
    Links.ShowLog = [&Shown, &LastLog](QWidget*) { Shown.push_back(LastLog); };
    Links.SetLastLog = [&LastLog](const std::string& Name) { LastLog = Name; };
    SetEditorMenuLinks(Links);
    auto Form = Open();
    auto Question = std::make_shared<std::string>();
    if (Case.Answer >= 0) zvuitest::AnswerNextQuestion(Case.Answer > 0, Question);
    if (Case.Answer > 0)
      AnswerNextDialog([&Case](QDialog* D) {
        // The dialog starts from the short log.
        EXPECT_TRUE(Find<QRadioButton>(D, "rbShort")->isChecked());
        if (Case.Answer == 2) {
          zvuitest::Click(D, "CancelBtn");
          return;
        }
        zvuitest::Click(D, "rbLong");
        zvuitest::Click(D, "rbOwn");
        Find<QLineEdit>(D, "edName")->setText(QStringLiteral("%taskname%.log"));
        zvuitest::Click(D, "OKBtn");
      });
    if (Case.Command[0] == 'b')
      zvuitest::Click(Form.get(), Case.Command);
    else
      Item(Form.get(), Case.Command)->trigger();
    EXPECT_EQ(*Question, Case.Answer >= 0 ? "Logging is disabled for opened task!\nChange settings?" : "");
    EXPECT_EQ(Form->Task().TaskProtMode & 3, Case.ModeAfter);
    EXPECT_EQ(Form->Task().TaskLogName, Case.NameAfter);
    EXPECT_EQ(Form->EditStatus() == esChanged, Case.Answer == 1);
    // The log is shown whatever the answer; after switching logging on it is
    // the task's own.
    ASSERT_EQ(Shown.size(), 1u);
    EXPECT_EQ(Shown[0], Case.Answer == 1 ? ExpandTaskPlaceholders("%taskname%.log", File(), Form->Task().Destination, true)
                                         : std::string());
    zvuitest::DropPendingAnswers();
  }
}

TEST_F(EditorMenusTest, EditScheduledTaskOpensTheListOfTheSuitesTasks) {
  zvtest::FakeUserManager Manager;
  std::unique_ptr<TWinTaskScheduler> Scheduler;
  ASSERT_EQ(InitWinTaskScheduler(Scheduler), 0);
  TWinTask Task;
  // A task of this program: the wizard lists those that start its own file.
  Task.NewAction(taExec).SetPath(std::filesystem::read_symlink("/proc/self/exe").string());
  Task.Actions(0).SetArguments(File() + " /force");
  TTriggerData Daily;
  Daily.Type = 2;
  Daily.StartBoundary = "2024-12-01T03:00:00";
  Daily.DaysOfWeek = 2;
  Daily.UserId = "anna";
  Task.AddTrigger(Daily);
  ASSERT_GE(Scheduler->TaskFolder()->RegisterTask("Daily backup", Task, "", ""), 0)
      << Scheduler->TaskFolder()->ErrorMessage;
  TEditorMenuLinks Links;
  Links.Scheduler = Scheduler.get();
  SetEditorMenuLinks(Links);
  auto Form = Open();
  emit Form->MainMenu()->aboutToShow();
  ASSERT_TRUE(Item(Form.get(), "itmScheduledItem")->isEnabled());
  QString Title;
  int Rows = -1;
  AnswerNextDialog([&](QDialog* D) {
    Title = D->windowTitle();
    if (auto* Info = D->findChild<QLabel*>(QStringLiteral("stInfo"))) Title += " / " + Info->text();
    if (auto* List = D->findChild<QTreeView*>(QStringLiteral("lvTasks"))) Rows = List->model()->rowCount();
    zvuitest::Key(D, Qt::Key_Escape);
  });
  Item(Form.get(), "itmEditSchedTask")->trigger();
  EXPECT_TRUE(Title.startsWith("Select Scheduled Task")) << Title.toStdString();
  EXPECT_EQ(Rows, 1);
  SetEditorMenuLinks({});
}

TEST_F(EditorMenusTest, KeysAndTheContextMenuOpenTheMenus) {
  auto Form = Open();
  QTest::keyClick(Form.get(), Qt::Key_F10);
  ASSERT_TRUE(QTest::qWaitFor([&] { return Form->MainMenu()->isVisible(); }, 2000));
  Form->MainMenu()->close();
  QTest::keyClick(Form.get(), Qt::Key_F12);
  ASSERT_TRUE(QTest::qWaitFor([&] { return Form->DestinationMenu()->isVisible(); }, 2000));
  Form->DestinationMenu()->close();
  QContextMenuEvent Event(QContextMenuEvent::Mouse, QPoint(5, 5), Form->mapToGlobal(QPoint(5, 5)));
  QApplication::sendEvent(Form.get(), &Event);
  ASSERT_TRUE(QTest::qWaitFor([&] { return Form->NavigationMenu()->isVisible(); }, 2000));
  Form->NavigationMenu()->close();
}

TEST_F(EditorMenusTest, AShortcutForSeveralTasksStartsThemAll) {
  const std::string First = Dir / "tasks/daily.buj";
  const std::string Second = Dir / "tasks/my photos.buj";
  ChooseTasks({First, Second});
  auto Form = Open();
  std::string Proposed;
  AnswerNextDialog([&Proposed](QDialog* D) {
    Proposed = Find<QLineEdit>(D, "edShortcut")->text().toStdString();
    zvuitest::Click(D, "OKBtn");
  });
  Item(Form.get(), "itmShortcutTasks")->trigger();
  EXPECT_EQ(Proposed, "Zv-Bu-daily");
  TBackupShortcut Entry;
  ASSERT_EQ(ReadBackupShortcut(Dir / "desk/Zv-Bu-daily.desktop", Entry), 0u);
  EXPECT_EQ(Entry.TaskArgument, First + " \"" + Second + "\"");
  EXPECT_EQ(Entry.ForceSwitch, "/f");
  EXPECT_EQ(Entry.Description, "Backup: daily, my photos");
  // No option file for a short list.
  EXPECT_FALSE(std::filesystem::exists(Dir / "tasks/Zv-Bu-daily.scopt"));
}

TEST_F(EditorMenusTest, ALongListOfTasksGoesIntoAnOptionFile) {
  std::vector<std::string> Files;
  for (int I = 0; I < 30; ++I) {
    Files.push_back(std::string(Dir / "tasks") + "/a rather long task name number " + std::to_string(I) + ".buj");
  }
  // A name the option file's reader would otherwise cut at its comment sign.
  Files.push_back(std::string(Dir / "tasks") + "/odd;name.buj");
  ChooseTasks(Files);
  auto Form = Open();
  AnswerNextDialog([](QDialog* D) { zvuitest::Click(D, "OKBtn"); });
  Item(Form.get(), "itmShortcutTasks")->trigger();
  const std::string OptionFile = Dir / "tasks/Zv-Bu-a rather long task name number 0.scopt";
  TBackupShortcut Entry;
  ASSERT_EQ(ReadBackupShortcut(Dir / "desk/Zv-Bu-a rather long task name number 0.desktop", Entry), 0u);
  EXPECT_EQ(Entry.TaskArgument, "\"@" + OptionFile + "\"");
  EXPECT_TRUE(Entry.ForceSwitch.empty());
  EXPECT_TRUE(Entry.Options.empty());
  // The program's own reader of option files gives every task back whole,
  // then the force switch and the options.
  std::vector<std::string> Items;
  ASSERT_TRUE(ReadOptionsFile(OptionFile, std::string(), Items));
  ASSERT_GE(Items.size(), Files.size() + 1);
  for (size_t I = 0; I < Files.size(); ++I) EXPECT_EQ(Items[I], Files[I]);
  EXPECT_EQ(Items[Files.size()], "/f");

  // Declining to replace the shortcut leaves the option file as it was.
  zvtest::WriteFileBytes(OptionFile, "kept\n");
  AnswerNextDialog([](QDialog* D) { zvuitest::Click(D, "OKBtn"); });
  AnswerNextDialog([](QDialog* Box) { zvuitest::Key(Box, Qt::Key_Escape); });
  Item(Form.get(), "itmShortcutTasks")->trigger();
  EXPECT_EQ(zvtest::ReadFileBytes(OptionFile), "kept\n");
}

TEST_F(EditorMenusTest, TheNavigationMenuShowsThePageAndFocusesTheControl) {
  auto Form = Open();
  const struct {
    const char* Item;
    int Page;
    const char* Focus;  // the focused control or a group holding it
  } Cases[] = {
      {"itmNavDirList", TBackupForm::pgDirs, "SelectedDirBox"},
      {"itmNavSubDirsSelect", TBackupForm::pgDirs, "DirTreeView"},
      {"itmNavTimeSlot", TBackupForm::pgDirs, "cbTimeSlot"},
      {"itmNavFilesSelect", TBackupForm::pgDirs, "btFilter"},
      {"itmNavTypesSelect", TBackupForm::pgDirs, "lvInclude"},
      {"itmNavTypeListsSelect", TBackupForm::pgDirs, "FilterListe"},
      {"itmNavDestEdit", TBackupForm::pgDirs, "BuZiel"},
      {"itmNavSettingsSelect", TBackupForm::pgSettings, "gbMethod"},
      {"itmNavMode", TBackupForm::pgSettings, "BuModeCB"},
      {"itmNavProcess", TBackupForm::pgSettings, "gbProcess"},
      {"itmNavSync", TBackupForm::pgOptions, "gbSync"},
      {"itmNavMail", TBackupForm::pgOptions, "gbMail"},
  };
  for (const auto& Case : Cases) {
    Find<QTabWidget>(Form.get(), "pcMain")->setCurrentIndex(Case.Page == 0 ? 2 : 0);
    Item(Form.get(), Case.Item)->trigger();
    EXPECT_EQ(Find<QTabWidget>(Form.get(), "pcMain")->currentIndex(), Case.Page) << Case.Item;
    QWidget* Focus = QApplication::focusWidget();
    QWidget* Target = Find<QWidget>(Form.get(), Case.Focus);
    EXPECT_TRUE(Focus && (Focus == Target || Target->isAncestorOf(Focus)))
        << Case.Item << " focused " << (Focus ? Focus->objectName().toStdString() : "nothing");
  }
  // The selection page below the list follows the entry.
  EXPECT_EQ(Find<QTabWidget>(Form.get(), "pcSelection")->currentIndex(), 2);

  // A method entry chooses the kind of method first, then the method.
  Item(Form.get(), "itmNavZipRoot")->trigger();
  EXPECT_TRUE(Find<QRadioButton>(Form.get(), "rbZip")->isChecked());
  EXPECT_EQ(Form->Task().DestMode, 5);
  Item(Form.get(), "itmNavOrigin")->trigger();
  EXPECT_TRUE(Find<QRadioButton>(Form.get(), "rbSingle")->isChecked());
  EXPECT_EQ(Form->Task().DestMode, 1);

  // Every pane of "Further options" has its entry.
  Item(Form.get(), "itmNavPane14")->trigger();
  EXPECT_EQ(Find<QTabWidget>(Form.get(), "pcMain")->currentIndex(), TBackupForm::pgOptions);
  EXPECT_EQ(Find<QListWidget>(Form.get(), "lbOptions")->currentRow(), 14);

  // The destination's entries are those of its kind.
  const char* const LocalItems[] = {"itmNavDestDir", "itmNavDestEdit", "itmNavDestVolume", "itmNavDestPlaceholder",
                                    "itmNavAccount"};
  emit Form->DestinationMenu()->aboutToShow();
  for (const char* Local : LocalItems) EXPECT_TRUE(Item(Form.get(), Local)->isVisible()) << Local;
  EXPECT_FALSE(Item(Form.get(), "itmNavFtpEdit")->isVisible());
  Form->Task().BuFtp = true;
  emit Form->DestinationMenu()->aboutToShow();
  for (const char* Local : LocalItems) EXPECT_FALSE(Item(Form.get(), Local)->isVisible()) << Local;
  EXPECT_TRUE(Item(Form.get(), "itmNavFtpEdit")->isVisible());
}

TEST_F(EditorMenusTest, TheDestinationsVolumeAndPlaceholderEntriesActAsTheirButtons) {
  auto Form = Open();
  const std::string Dest = Dir / "dest";
  auto* Pages = Find<QTabWidget>(Form.get(), "pcMain");
  SetSelectPlaceholderHandler([](TPoint, TPhType, const std::string&) { return std::string("%yam%"); });
  Pages->setCurrentIndex(TBackupForm::pgOptions);
  Item(Form.get(), "itmNavDestPlaceholder")->trigger();
  SetSelectPlaceholderHandler(nullptr);
  EXPECT_EQ(Pages->currentIndex(), TBackupForm::pgDirs);
  EXPECT_EQ(Form->Task().Destination, Dest + "%yam%");
  EXPECT_EQ(QApplication::focusWidget(), Find<QWidget>(Form.get(), "BuZiel"));

  // The temporary folder's drive decides whether it has a volume form.
  InstallMountDriveRoots();
  std::string Label;
  const bool Labelled = GetVolumeLabel(Dest, Label) && !Label.empty();
  auto Message = std::make_shared<std::string>();
  if (!Labelled) zvuitest::AnswerNextMessage(Message);
  Pages->setCurrentIndex(TBackupForm::pgOptions);
  Item(Form.get(), "itmNavDestVolume")->trigger();
  EXPECT_EQ(Pages->currentIndex(), TBackupForm::pgDirs);
  if (Labelled)
    EXPECT_EQ(Form->Task().Destination.rfind(":" + Label + ":", 0), 0u) << Form->Task().Destination;
  else
    EXPECT_EQ(*Message, "No volume name available for " + ExtractFileDrive(Dest));
}

}  // namespace
