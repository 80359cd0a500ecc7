// The main window and its page "Data backups" on the offscreen platform:
// what the list and the panel show of real task files, the list commands
// with their questions, a start that runs the task in a child instance
// (a script standing in for the program records how it was started), the
// hand-over of a task file from a further start, and closing during a run.
#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMenuBar>
#include <QPrinterInfo>
#include <QPushButton>
#include <QTabWidget>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include <filesystem>

#include <utime.h>

#include "app/logic/AutostartLink.h"
#include "app/logic/ProgramSettings.h"
#include "app/logic/SingleInstance.h"
#include "core/IniFileUtils.h"
#include "core/SettingsLocations.h"
#include "core/ZvSettings.h"
#include "platform/Power.h"
#include "support/TestSupport.h"
#include "support/UiTestSupport.h"
#include "ui/common/Accessibility.h"
#include "ui/common/ScreenReaderWatch.h"
#include "ui/common/ShowMemo.h"
#include "ui/main/BackupTaskPage.h"
#include "ui/main/BuMainForm.h"
#include "ui/main/LogView.h"
#include "ui/main/LogoffRun.h"
#include "ui/main/MainTray.h"
#include "ui/main/SchedulesPage.h"
#include "ui/main/WindowRun.h"

namespace {

namespace fs = std::filesystem;
using zvuitest::AnswerNextDialog;

// Clicks the visible button of D whose text (without "&") is Text.
void ClickText(QDialog* D, const QString& Text) {
  for (QPushButton* B : D->findChildren<QPushButton*>()) {
    if (B->isVisible() && B->text().remove(QLatin1Char('&')).trimmed() == Text) {
      B->click();
      return;
    }
  }
  ADD_FAILURE() << "no button " << Text.toStdString() << " in " << D->objectName().toStdString();
}

// The action of a menu of the window, searched through its submenus.
QAction* MenuEntry(QWidget* Menus, const char* Name) {
  QAction* A = Menus->findChild<QAction*>(QString::fromLatin1(Name));
  if (A) return A;
  for (QMenu* M : Menus->findChildren<QMenu*>())
    if ((A = M->findChild<QAction*>(QString::fromLatin1(Name)))) return A;
  return nullptr;
}

class MainWindowTest : public ::testing::Test {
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

  // A task copying Dir/<Name>-src into Dir/dest, with its own log.
  std::string Task(const std::string& Name, const std::string& Extra = "") {
    const std::string Path = Dir / (Name + ".buj");
    zvtest::WriteFileBytes(Path, "[Global]\r\n" + Extra + "Note=about " + Name + "\r\nDestination=" + (Dir / "dest") +
                                     "\r\nDestMode=3\r\nLogFile=2\r\nLogName=" + (Dir / (Name + ".log")) +
                                     "\r\nDirCount=1\r\n\r\n[Dir000]\r\nEnabled=1\r\nSource=" +
                                     (Dir / (Name + "-src")) + "\r\n");
    return Path;
  }

  // A stand-in for the program: records its arguments, then waits for the
  // file "go" (or ends at once) and ends with 3. A stop request is noted.
  std::string FakeProgram(bool Wait) {
    const std::string Script = Dir / "fake-zembra";
    zvtest::WriteFileBytes(
        Script, "#!/bin/sh\ntrap 'echo stopped > \"" + (Dir / "stopped") + "\"; exit 5' INT TERM\n" +
                    "printf '%s\\n' \"$@\" > \"" + (Dir / "args") + "\"\n" +
                    (Wait ? "i=0; while [ ! -e \"" + (Dir / "go") + "\" ] && [ $i -lt 600 ]; do sleep 0.1; i=$((i+1)); done\n"
                          : std::string()) +
                    "exit 3\n");
    fs::permissions(Script, fs::perms::owner_all);
    return Script;
  }

  std::unique_ptr<TBuMainForm> Window(const std::vector<std::string>& Tasks,
                                      const std::function<void(TProgramSettings&)>& Adjust = {}) {
    Settings = std::make_unique<TProgramSettings>(ZvSettings);
    Settings->LoadFromIni(Ini);
    if (Adjust) Adjust(*Settings);
    for (const std::string& T : Tasks) {
      if (T.rfind("&", 0) == 0)
        Settings->BackupTasks.push_back({T.substr(1), true});
      else
        Settings->BackupTasks.push_back({T, false});
    }
    auto W = std::make_unique<TBuMainForm>(*Settings);
    W->show();
    return W;
  }

  static QListView* List(TBuMainForm& W) { return zvuitest::Find<QListView>(&W, "lbMyBackups"); }
  static void SelectRow(TBuMainForm& W, int Row) {
    QListView* L = List(W);
    L->selectionModel()->setCurrentIndex(L->model()->index(Row, 0), QItemSelectionModel::ClearAndSelect);
  }
  static QString Text(TBuMainForm& W, const char* Name) {
    if (auto* E = W.findChild<QLineEdit*>(QString::fromLatin1(Name))) return E->text();
    return zvuitest::Find<QLabel>(&W, Name)->text();
  }

  zvtest::TempDir Dir;
  // The autostart entry goes to the test's own folder, never the user's.
  zvtest::ScopedEnv ConfigHome{"XDG_CONFIG_HOME", Dir / "config"};
  std::string Ini;
  std::unique_ptr<TProgramSettings> Settings;
};

TEST_F(MainWindowTest, ListAndPanelShowTheSelectedTask) {
  const std::string A = Task("alpha", "LastBackup=2026-12-01 10:00:00\r\n");
  const std::string B = Task("beta", "DestMode=5\r\nZipName=Week\r\n");
  auto W = Window({A, "&==> weekly", B});
  QListView* L = List(*W);
  ASSERT_EQ(L->model()->rowCount(), 3);
  EXPECT_EQ(L->model()->index(1, 0).data().toString(), QStringLiteral("==> weekly"));
  // The first task entry is shown when none was stored as current.
  EXPECT_EQ(Text(*W, "laBackupName"), QStringLiteral("alpha"));
  EXPECT_EQ(Text(*W, "edBuDest"), QString::fromStdString(Dir / "dest"));
  EXPECT_TRUE(Text(*W, "laBuMethod").startsWith(QStringLiteral("Method: ")));
  EXPECT_NE(Text(*W, "laLastBuTime").indexOf(QStringLiteral("2026")), -1);
  EXPECT_TRUE(zvuitest::Find<QPushButton>(W.get(), "bbBuStart")->isEnabled());

  struct TCase {
    int Row;
    QString Name;
    QString Dest;
    bool CanStart;
  } Cases[] = {
      {2, QStringLiteral("beta"), QString::fromStdString(Dir / "dest/Week.zip"), true},
      // A comment line shows no task, and nothing can be started from it.
      {1, QString(), QString(), false},
      {0, QStringLiteral("alpha"), QString::fromStdString(Dir / "dest"), true},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Row);
    SelectRow(*W, C.Row);
    EXPECT_EQ(Text(*W, "laBackupName"), C.Name);
    EXPECT_EQ(Text(*W, "edBuDest"), C.Dest);
    EXPECT_EQ(zvuitest::Find<QPushButton>(W.get(), "bbBuStart")->isEnabled(), C.CanStart);
  }
}

TEST_F(MainWindowTest, RemoveAllNeedsTheTickAndTheListIsStoredOnClose) {
  const std::string A = Task("alpha");
  const std::string B = Task("beta");
  auto W = Window({A, B});
  // Yes without the tick: nothing goes.
  AnswerNextDialog([](QDialog* D) { ClickText(D, QStringLiteral("Yes")); });
  zvuitest::Click(W.get(), "bbBuRemAll");
  EXPECT_EQ(List(*W)->model()->rowCount(), 2);
  AnswerNextDialog([](QDialog* D) {
    zvuitest::Find<QCheckBox>(D, "cbOption")->setChecked(true);
    ClickText(D, QStringLiteral("Yes"));
  });
  zvuitest::Click(W.get(), "bbBuRemAll");
  EXPECT_EQ(List(*W)->model()->rowCount(), 0);
  EXPECT_FALSE(zvuitest::Find<QPushButton>(W.get(), "bbBuStart")->isEnabled());
  W->EndProgram();
  // The empty list reached the settings file.
  TProgramSettings Stored(ZvSettings);
  Stored.LoadFromIni(Ini);
  EXPECT_TRUE(Stored.BackupTasks.empty());
}

// Closing the shown window keeps the autostart entry in step with "Keep
// running in background": written with "-stay" when the window goes into
// the notification area, removed when the program ends without it.
TEST_F(MainWindowTest, ClosingKeepsTheAutostartEntryInStep) {
  const std::string Entry = AutostartLinkFile(Dir / "config/autostart");
  auto W = Window({Task("alpha")});
  auto* Keep = zvuitest::Find<QCheckBox>(W.get(), "cbSysTray");
  Keep->setChecked(true);
  W->close();
  EXPECT_FALSE(W->isVisible());
  ASSERT_TRUE(fs::exists(Entry));
  const std::string Text = zvtest::ReadFileBytes(Entry);
  EXPECT_NE(Text.find("-auto -stay"), std::string::npos) << Text;

  W->show();
  Keep->setChecked(false);
  W->EndProgram();
  EXPECT_FALSE(fs::exists(Entry));
}

// The tray's end entries: standby at once through the power executor
// (dry run: nothing sleeps), shutdown by ending the program first, the
// machine's end left to the start-up once the window is gone.
TEST_F(MainWindowTest, TrayStandbyAndShutdownWithoutBackup) {
  SetPowerDryRun(true);
  ClearPowerDryRunLog();
  auto W = Window({Task("alpha")});
  auto Trigger = [&W](const char* Name) {
    QAction* A = W->Tray()->Menu()->findChild<QAction*>(QString::fromLatin1(Name));
    if (!A) {
      // Actions of submenus are children of their menus.
      for (QMenu* M : W->Tray()->Menu()->findChildren<QMenu*>())
        if ((A = M->findChild<QAction*>(QString::fromLatin1(Name)))) break;
    }
    ASSERT_NE(A, nullptr) << Name;
    A->trigger();
  };
  Trigger("itmStandbyNow");
  ASSERT_EQ(PowerDryRunLog().size(), 1u);
  EXPECT_EQ(PowerDryRunLog()[0], "systemctl suspend");
  EXPECT_TRUE(W->isVisible());
  EXPECT_EQ(W->PendingEnd(), dmNone);

  Trigger("itmRestartNow");
  EXPECT_FALSE(W->isVisible());
  EXPECT_EQ(W->PendingEnd(), dmRestart);
  // Nothing more ran: the restart waits for the program's end.
  EXPECT_EQ(PowerDryRunLog().size(), 1u);
  ClearPowerDryRunLog();
  SetPowerDryRun(false);
}

// The tray's "with backup": the slots set up for logoff run off the
// window's thread while the window keeps answering; then standby follows in
// any case, while a shutdown, restart or logoff follows only backups that did
// not fail, once the program has ended (dry run: nothing ends).
TEST_F(MainWindowTest, TrayEndsWithBackupsRunTheLogoffSlotsFirst) {
  SetPowerDryRun(true);
  ClearPowerDryRunLog();
  const std::string A = Task("alpha");
  const std::string Source = Dir / "alpha-src";
  fs::create_directories(Source);
  zvtest::WriteFileBytes(Source + "/evening.txt", "the day's work\n");
  auto W = Window({A}, [&A](TProgramSettings& S) {
    S.AutoTasks.resize(kAutoTaskCount, TAutoTask(std::string()));
    TAutoTask Slot(A);
    // At logoff, from midnight on: due whatever the hour the test runs.
    Slot.BuProcess = asLogoff;
    Slot.NextTime = 0;
    S.AutoTasks[0] = Slot;
  });
  // The progress window closes a second after the end.
  ZvSettings.ViewSettings.AutoWaitTime = 1;
  auto Copies = [this] {
    int Count = 0;
    if (fs::exists(Dir / "dest"))
      for (const auto& E : fs::recursive_directory_iterator(Dir / "dest")) Count += E.path().filename() == "evening.txt";
    return Count;
  };
  QSignalSpy Ended(W->LogoffRun(), &TLogoffRun::finished);
  auto Run = [&](const char* Entry) {
    QAction* A = MenuEntry(W->Tray()->Menu(), Entry);
    ASSERT_NE(A, nullptr) << Entry;
    A->trigger();
    ASSERT_TRUE(W->LogoffRun()->Running());
    // The window answers meanwhile, but starts nothing else.
    EXPECT_FALSE(W->centralWidget()->isEnabled());
    ASSERT_TRUE(Ended.wait(60000)) << zvuitest::UnansweredDialogs();
  };

  Run("itmStandbyBackup");
  EXPECT_TRUE(Ended.takeFirst().at(0).toBool());
  EXPECT_EQ(Copies(), 1);
  EXPECT_EQ(PowerDryRunLog(), std::vector<std::string>{"systemctl suspend"});
  EXPECT_TRUE(W->isVisible());
  EXPECT_TRUE(W->centralWidget()->isEnabled());
  EXPECT_EQ(W->PendingEnd(), dmNone);

  // Backups that could not run (the slot's task file is gone) keep the
  // machine running; errors of a run that did run would not.
  ClearPowerDryRunLog();
  fs::remove(A);
  auto Message = std::make_shared<std::string>();
  zvuitest::AnswerNextMessage(Message);
  Run("itmShutdownBackup");
  EXPECT_FALSE(Ended.takeFirst().at(0).toBool());
  EXPECT_NE(Message->find("not found"), std::string::npos) << *Message;
  EXPECT_TRUE(W->isVisible());
  EXPECT_EQ(W->PendingEnd(), dmNone);
  EXPECT_TRUE(PowerDryRunLog().empty());

  // Backups that ran end the program; the restart waits for its end.
  Task("alpha");
  Run("itmRestartBackup");
  EXPECT_TRUE(Ended.takeFirst().at(0).toBool());
  EXPECT_FALSE(W->isVisible());
  EXPECT_EQ(W->PendingEnd(), dmRestart);
  EXPECT_TRUE(PowerDryRunLog().empty());
  ClearPowerDryRunLog();
  SetPowerDryRun(false);
}

// The tray's "Show" / "Error log" opens the error log of the log folder.
TEST_F(MainWindowTest, TrayShowsTheErrorLog) {
  auto W = Window({Task("alpha")});
  ZvSettings.Directories.LogDir = Dir / "logs";
  fs::create_directories(Dir / "logs");
  const std::string Errors = Dir / "logs/ZvErrors.log";
  zvtest::WriteFileBytes(Errors, "Zembra - run\n  *** could not read a file\n");
  QAction* Entry = MenuEntry(W->Tray()->Menu(), "itmErrorLog");
  ASSERT_NE(Entry, nullptr);
  Entry->trigger();
  ASSERT_TRUE(QTest::qWaitFor([] { return TextViewer() != nullptr; }, 5000));
  EXPECT_EQ(TextViewer()->TextName(), Errors);
  TLogView::CloseLogView();
  ZvSettings.Directories.LogDir.clear();
}

// The tray's "Utilities" holds the utilities menu's fixed entries
// themselves: a program the window cannot start is disabled there too, with
// the same tip; the user's own programs stay in the window's menu.
TEST_F(MainWindowTest, TrayUtilitiesAreTheWindowsFixedEntries) {
  auto W = Window({Task("alpha")});
  QMenu* Tray = W->Tray()->Menu()->findChild<QMenu*>(QStringLiteral("itmUtilities"));
  ASSERT_NE(Tray, nullptr);
  QMenu* Window = W->findChild<QMenu*>(QStringLiteral("pmUtilities"));
  ASSERT_NE(Window, nullptr);
  const QList<QAction*> Entries = Tray->actions();
  ASSERT_FALSE(Entries.isEmpty());
  for (const char* Name : {"itmPlaner", "itmStarter", "itmMailBackup", "itmMobrix", "itmWatchdog"}) {
    QAction* A = MenuEntry(Window, Name);
    ASSERT_NE(A, nullptr) << Name;
    EXPECT_TRUE(Entries.contains(A)) << Name;
    if (!A->isEnabled()) {
      EXPECT_FALSE(A->toolTip().isEmpty()) << Name;
    }
  }
  // The submenu of the restore program is there too, not the heading.
  QMenu* Restore = Window->findChild<QMenu*>(QStringLiteral("itmExtRestore"));
  ASSERT_NE(Restore, nullptr);
  EXPECT_TRUE(Entries.contains(Restore->menuAction()));
  EXPECT_EQ(Entries.front()->objectName(), QStringLiteral("itmPlaner"));
}

// The utilities menu starts the suite's programs from the folder they are
// found in, with the selected task's destination for the restore program;
// a program that is not there is named in the error.
TEST_F(MainWindowTest, UtilitiesStartTheSuitesProgramsWithTheTasksDestination) {
  const std::string Progs = Dir / "progs/";
  fs::create_directories(Progs);
  for (const char* Name : {"zvplaner", "zvrestore", "zvmailbackup"}) {
    zvtest::WriteFileBytes(Progs + Name, "#!/bin/sh\n");
    fs::permissions(Progs + Name, fs::perms::owner_all);
  }
  const std::string Local = Dir / "local.buj";
  zvtest::WriteFileBytes(Local, "[Global]\r\nDestination=" + (Dir / "dest/%date%/%taskname%") +
                                    "\r\nDestMode=5\r\nZipName=all.zip\r\n");
  const std::string Ftp = Dir / "ftp.buj";
  zvtest::WriteFileBytes(Ftp, "[Global]\r\nFtpBackup=1\r\nDestination=/backups/%date%\r\nDestMode=0\r\n");
  auto W = Window({Local, Ftp});
  const int Unanswered = zvuitest::UnansweredDialogs();
  std::vector<std::string> Started;
  W->SetProgramStart({Dir / "own/", Progs}, [&](const std::vector<std::string>& Args, const std::string& WorkDir) {
    std::string Line = WorkDir;
    for (const std::string& A : Args) Line += "|" + A;
    Started.push_back(Line);
    return TProcessHandle();
  });
  QMenu* Menu = W->findChild<QMenu*>(QStringLiteral("pmUtilities"));
  ASSERT_NE(Menu, nullptr);
  const std::string Dest = Dir / "dest/";
  struct TCase {
    int Row;
    const char* Entry;
    std::string Expected;
  } Cases[] = {
      {0, "itmPlaner", Progs + "|" + Progs + "zvplaner"},
      {0, "itmExtRestoreFiles", Progs + "|" + Progs + "zvrestore|/path:" + Dest},
      {0, "itmExtRestoreZip", Progs + "|" + Progs + "zvrestore|/zip|all.zip|/path:" + Dest},
      {0, "itmMailBackup", Progs + "|" + Progs + "zvmailbackup"},
      // An FTP destination gives the restore program no folder.
      {1, "itmExtRestoreFiles", Progs + "|" + Progs + "zvrestore"},
  };
  for (const TCase& C : Cases) {
    SelectRow(*W, C.Row);
    QAction* A = MenuEntry(Menu, C.Entry);
    ASSERT_NE(A, nullptr) << C.Entry;
    EXPECT_TRUE(A->isEnabled()) << C.Entry;
    Started.clear();
    A->trigger();
    EXPECT_EQ(Started, std::vector<std::string>{C.Expected}) << C.Entry;
  }
  // Programs of their own, not part of this suite: offered only when
  // installed, else shown off with "not installed".
  const struct {
    const char* Entry;
    const char* Program;
    const char* Caption;
  } External[] = {{"itmMobrix", "mobrix", "Portable device backup"},
                  {"itmWatchdog", "zvwatchdog", "Real time backup with ZvWatchdog"}};
  for (const auto& E : External) {
    SCOPED_TRACE(E.Entry);
    QMetaObject::invokeMethod(Menu, "aboutToShow");
    QAction* A = MenuEntry(Menu, E.Entry);
    ASSERT_NE(A, nullptr);
    EXPECT_FALSE(A->isEnabled());
    EXPECT_EQ(A->text().remove('&').toStdString(), std::string(E.Caption) + " (not installed)");
    EXPECT_EQ(A->toolTip().toStdString(), "\"" + std::string(E.Program) + "\" is not installed");
    // Installed beside the suite, it is offered and started.
    const std::string File = Progs + E.Program;
    zvtest::WriteFileBytes(File, "#!/bin/sh\n");
    fs::permissions(File, fs::perms::owner_all);
    QMetaObject::invokeMethod(Menu, "aboutToShow");
    EXPECT_TRUE(A->isEnabled());
    EXPECT_EQ(A->text().remove('&').toStdString(), E.Caption);
    Started.clear();
    A->trigger();
    EXPECT_EQ(Started, std::vector<std::string>{Progs + "|" + File});
    fs::remove(File);
  }
  EXPECT_TRUE(MenuEntry(Menu, "itmStarter")->isEnabled());
  EXPECT_EQ(zvuitest::UnansweredDialogs(), Unanswered);
}

// "Close Zembra" says what closing does while "Keep running in background"
// is ticked.
TEST_F(MainWindowTest, CloseEntryFollowsKeepRunning) {
  auto W = Window({Task("alpha")});
  QAction* Close = W->findChild<QAction*>(QStringLiteral("itmClose"));
  ASSERT_NE(Close, nullptr);
  EXPECT_EQ(Close->text(), "Close Zembra");
  zvuitest::Find<QCheckBox>(W.get(), "cbSysTray")->setChecked(true);
  EXPECT_EQ(Close->text(), "Move Zembra to background");
}

TEST_F(MainWindowTest, SortAndMoveKeepCommentLinesInPlace) {
  const std::string B = Task("b"), A = Task("a"), D = Task("d"), C = Task("c");
  auto W = Window({B, A, "&mid", D, C});
  AnswerNextDialog([](QDialog* Dlg) { ClickText(Dlg, QStringLiteral("Yes")); });
  zvuitest::Click(W.get(), "bbBuSort");
  QStringList Rows;
  for (int I = 0; I < List(*W)->model()->rowCount(); ++I) Rows << List(*W)->model()->index(I, 0).data().toString();
  EXPECT_EQ(Rows, (QStringList{QString::fromStdString(A), QString::fromStdString(B), QStringLiteral("mid"),
                               QString::fromStdString(C), QString::fromStdString(D)}));
  SelectRow(*W, 4);
  zvuitest::Click(W.get(), "bbBuUp");
  EXPECT_EQ(List(*W)->model()->index(3, 0).data().toString(), QString::fromStdString(D));
  EXPECT_EQ(List(*W)->currentIndex().row(), 3);
}

TEST_F(MainWindowTest, StartRunsTheShownTaskInAChildAndTheWindowStaysFree) {
  const std::string A = Task("alpha");
  const std::string B = Task("beta");
  auto W = Window({A, B});
  W->SetChildProgram(FakeProgram(true));
  QSignalSpy Ended(W->Run(), &TWindowRun::finished);
  zvuitest::Click(W.get(), "bbBuStart");
  ASSERT_TRUE(W->Run()->Running()) << zvuitest::UnansweredDialogs();
  // One run at a time from the page.
  EXPECT_FALSE(zvuitest::Find<QPushButton>(W.get(), "bbBuStart")->isEnabled());
  // While the child runs, the window answers: selecting and showing go on.
  SelectRow(*W, 1);
  EXPECT_EQ(Text(*W, "laBackupName"), QStringLiteral("beta"));
  zvtest::WriteFileBytes(Dir / "go", "");
  ASSERT_TRUE(Ended.wait(10000));
  EXPECT_EQ(Ended.takeFirst().at(0).toInt(), 3);
  EXPECT_EQ(W->ExitCode(), 3);
  EXPECT_EQ(zvtest::ReadFileBytes(Dir / "args"), "-force\n-prompt:wait\n-notray\n-ini:" + Ini + "\n" + A + "\n");
  EXPECT_TRUE(zvuitest::Find<QPushButton>(W.get(), "bbBuStart")->isEnabled());
}

TEST_F(MainWindowTest, ClosingDuringARunAsksAndStopsTheRun) {
  const std::string A = Task("alpha");
  auto W = Window({A});
  std::string Message;
  ASSERT_TRUE(W->Run()->Start({FakeProgram(true)}, Message)) << Message;
  ASSERT_TRUE(QTest::qWaitFor([&] { return fs::exists(Dir / "args"); }, 5000));
  // No: the window stays and the run goes on.
  AnswerNextDialog([](QDialog* D) { ClickText(D, QStringLiteral("No")); });
  W->close();
  EXPECT_TRUE(W->isVisible());
  EXPECT_TRUE(W->Run()->Running());
  // Yes: the run is asked to stop, and the window closes once it has.
  QSignalSpy Ended(W->Run(), &TWindowRun::finished);
  AnswerNextDialog([](QDialog* D) { ClickText(D, QStringLiteral("Yes")); });
  W->close();
  ASSERT_TRUE(Ended.wait(10000));
  EXPECT_EQ(Ended.takeFirst().at(0).toInt(), 5);
  EXPECT_TRUE(fs::exists(Dir / "stopped"));
  EXPECT_FALSE(W->isVisible());
}

TEST_F(MainWindowTest, TaskFileFromAFurtherStartIsListedAndShown) {
  const std::string A = Task("alpha");
  const std::string Other = Task("other");
  auto W = Window({A});
  TInstanceRequest Request;
  Request.WParam = 1;
  Request.TaskFile = Other;
  W->OpenTaskFromInstance(Request);
  ASSERT_EQ(List(*W)->model()->rowCount(), 2);
  EXPECT_EQ(List(*W)->model()->index(0, 0).data().toString(), QString::fromStdString(Other));
  EXPECT_EQ(Text(*W, "laBackupName"), QStringLiteral("other"));
  // The same file again is not listed twice.
  W->OpenTaskFromInstance(Request);
  EXPECT_EQ(List(*W)->model()->rowCount(), 2);
}

// A task handed over while a backup of the window runs waits for the run,
// then opens as the further start asked: "Edit" in the editor, "Control
// Panel" in the list.
TEST_F(MainWindowTest, TaskHandedOverDuringARunOpensAsAskedAfterIt) {
  struct Case {
    uint32_t WParam;
    bool Edits;
  } Cases[] = {{0, true}, {1, false}};
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.WParam);
    fs::remove(Dir / "go");
    fs::remove(Dir / "args");
    const std::string A = Task("alpha");
    const std::string Other = Task("other");
    auto W = Window({A});
    std::string Message;
    ASSERT_TRUE(W->Run()->Start({FakeProgram(true)}, Message)) << Message;
    ASSERT_TRUE(QTest::qWaitFor([&] { return fs::exists(Dir / "args"); }, 5000));
    TInstanceRequest Request;
    Request.WParam = C.WParam;
    Request.TaskFile = Other;
    std::string Opened;
    AnswerNextDialog([&Opened](QDialog* D) {
      Opened = D->objectName().toStdString();
      D->reject();
    });
    W->OpenTaskFromInstance(Request);
    EXPECT_EQ(Opened, "") << "opened during the run";
    QSignalSpy Ended(W->Run(), &TWindowRun::finished);
    zvtest::WriteFileBytes(Dir / "go", "");
    ASSERT_TRUE(Ended.wait(10000));
    EXPECT_EQ(Opened, C.Edits ? "TBackupForm" : "");
    EXPECT_EQ(Text(*W, "laBackupName"), QStringLiteral("other"));
    if (!C.Edits) {
      EXPECT_EQ(zvuitest::DropPendingAnswers(), 1);
    }
  }
}

// A further start hands a task over while the editor is open: the editor
// keeps its own task (and its unsaved edits), and the user is told.
TEST_F(MainWindowTest, HandOverWhileTheEditorIsOpenIsRefused) {
  const std::string A = Task("alpha");
  const std::string Other = Task("other");
  auto W = Window({A});
  TInstanceRequest Request;
  Request.TaskFile = Other;
  std::string Told;
  bool Handed = false;
  AnswerNextDialog([&](QDialog* Editor) {
    // The editor on alpha; the hand-over arrives meanwhile.
    auto Message = std::make_shared<std::string>();
    zvuitest::AnswerNextMessage(Message);
    W->OpenTaskFromInstance(Request);
    Told = *Message;
    Handed = true;
    Editor->reject();
  });
  W->BackupPage()->EditCurrentTask(0);
  ASSERT_TRUE(Handed);
  EXPECT_NE(Told.find("The editor window is already opened for another task!"), std::string::npos) << Told;
  EXPECT_EQ(List(*W)->model()->rowCount(), 1);
}

// A list is written when it changes, not only when the window closes: a
// program that is killed keeps the tasks the user added.
TEST_F(MainWindowTest, ListChangesAreStoredAtOnce) {
  const std::string A = Task("alpha");
  const std::string B = Task("beta");
  auto W = Window({A});
  W->BackupPage()->AddBackupTask(B);
  TProgramSettings Stored(ZvSettings);
  Stored.LoadFromIni(Ini);
  ASSERT_EQ(Stored.BackupTasks.size(), 2u);
  EXPECT_EQ(Stored.BackupTasks[0].Name, B);
}

// "Start backup" with the shown task not selected (a screen reader moves
// the current entry without selecting it) starts the shown task, without
// the question for several tasks.
TEST_F(MainWindowTest, StartWithNothingSelectedRunsTheShownTask) {
  const std::string A = Task("alpha");
  auto W = Window({A});
  List(*W)->selectionModel()->clearSelection();
  ASSERT_TRUE(List(*W)->selectionModel()->selectedRows().isEmpty());
  ASSERT_EQ(Text(*W, "laBackupName"), QStringLiteral("alpha"));
  W->SetChildProgram(FakeProgram(false));
  QSignalSpy Ended(W->Run(), &TWindowRun::finished);
  zvuitest::Click(W.get(), "bbBuStart");
  ASSERT_TRUE(Ended.wait(10000)) << zvuitest::UnansweredDialogs();
  EXPECT_EQ(zvtest::ReadFileBytes(Dir / "args"), "-force\n-prompt:wait\n-notray\n-ini:" + Ini + "\n" + A + "\n");
}

// "Start backup" with several tasks selected asks how to run them, under
// the button's words: its mnemonic mark is no part of the question.
TEST_F(MainWindowTest, TheStartQuestionIsTitledByTheButtonsWords) {
  auto W = Window({Task("alpha"), Task("beta")});
  for (int I = 0; I < 4; ++I) zvuitest::RunQueuedCalls();
  auto* Start = zvuitest::Find<QPushButton>(W.get(), "bbBuStart");
  ASSERT_TRUE(Start->text().contains(QLatin1Char('&'))) << Start->text().toStdString();
  List(*W)->selectAll();
  QString Title;
  AnswerNextDialog([&Title](QDialog* D) {
    Title = D->windowTitle();
    D->reject();
  });
  Start->click();
  EXPECT_EQ(Title, QStringLiteral("Start backup"));
}

// The error button shows while backups have failed; either answer clears
// the count, "Yes" shows the error log as well.
TEST_F(MainWindowTest, ErrorButtonOffersTheErrorLogAndClearsTheCount) {
  fs::create_directories(Dir / "logs");
  const std::string Errors = Dir / "logs/ZvErrors.log";
  zvtest::WriteFileBytes(Errors, "Zembra - run\n  *** could not read a file\n");
  for (const char* Answer : {"Ignore", "Yes"}) {
    SCOPED_TRACE(Answer);
    // Set after the settings are read, as the preferences and a failed run
    // leave them.
    auto W = Window({Task("alpha")}, [this](TProgramSettings&) {
      ZvSettings.Directories.LogDir = Dir / "logs";
      ErrorCount = 2;
    });
    auto* Button = zvuitest::Find<QPushButton>(W.get(), "sbErrorStatus");
    ASSERT_TRUE(Button->isVisible());
    QString Question;
    AnswerNextDialog([&](QDialog* D) {
      for (QLabel* L : D->findChildren<QLabel*>()) Question += L->text();
      ClickText(D, QString::fromLatin1(Answer));
    });
    Button->click();
    EXPECT_TRUE(Question.contains(QStringLiteral("Errors have occurred during backups!"))) << Question.toStdString();
    EXPECT_EQ(ErrorCount, 0);
    EXPECT_FALSE(Button->isVisible());
    // The viewer stays after it is closed, to be shown again.
    const bool Shown = TextViewer() != nullptr && TextViewer()->isVisible();
    EXPECT_EQ(Shown, std::string(Answer) == "Yes");
    if (Shown) {
      EXPECT_EQ(TextViewer()->TextName(), Errors);
    }
    TLogView::CloseLogView();
  }
  ZvSettings.Directories.LogDir.clear();
}

// The symbols of the shown task open the editor on the page where what
// they show is set: compression and encryption on the task settings,
// copies, mail, programs and account on the other options.
TEST_F(MainWindowTest, TaskSymbolsOpenTheEditorWhereTheirSettingIs) {
  const std::string A = Task("alpha", "Compress=1\r\nSyncFiles=1\r\nSendMail=1\r\n");
  auto W = Window({A});
  struct TCase {
    const char* Symbol;
    int Page;
  } Cases[] = {{"imgMode", 1}, {"imgSec", 2}, {"imgMail", 2}};
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Symbol);
    auto* Symbol = zvuitest::Find<QLabel>(W.get(), C.Symbol);
    ASSERT_TRUE(Symbol->isVisible());
    int Page = -1;
    AnswerNextDialog([&](QDialog* Editor) {
      Page = zvuitest::Find<QTabWidget>(Editor, "pcMain")->currentIndex();
      Editor->reject();
    });
    QTest::mouseClick(Symbol, Qt::LeftButton);
    EXPECT_EQ(Page, C.Page);
  }
}

// "Logs > Show ..." while the shown task logs nothing: the question whether
// to change that; "No" shows the log all the same, the task unchanged.
TEST_F(MainWindowTest, ShowingTheLogOffersLoggingToATaskWithoutLog) {
  const std::string A = Dir / "quiet.buj";
  zvtest::WriteFileBytes(A, "[Global]\r\nDestination=" + (Dir / "dest") +
                                "\r\nDestMode=3\r\nLogFile=0\r\nDirCount=0\r\n");
  zvtest::WriteFileBytes(ProgLogFile, "Zembra - run one\n");
  auto W = Window({A});
  const std::string Before = zvtest::ReadFileBytes(A);
  QString Asked;
  AnswerNextDialog([&](QDialog* D) {
    for (QLabel* L : D->findChildren<QLabel*>()) Asked += L->text();
    ClickText(D, QStringLiteral("No"));
  });
  MenuEntry(W.get(), "itmShowLog")->trigger();
  EXPECT_TRUE(Asked.contains(QStringLiteral("Logging is disabled for opened task!"))) << Asked.toStdString();
  EXPECT_EQ(zvtest::ReadFileBytes(A), Before);
  EXPECT_TRUE(QTest::qWaitFor([] { return TextViewer() != nullptr; }, 5000));
  TLogView::CloseLogView();
}

// Alt with a number of the keypad opens the slots 11 to 16; F10 opens the
// menu bar at its first menu.
TEST_F(MainWindowTest, KeypadSlotsAndTheMenuKey) {
  auto W = Window({Task("alpha")});
  QApplication::setActiveWindow(W.get());
  ASSERT_TRUE(QTest::qWaitForWindowActive(W.get()));
  QTest::keyClick(W.get(), Qt::Key_3, Qt::AltModifier | Qt::KeypadModifier);
  EXPECT_EQ(W->CurrentPage(), TBuMainForm::mpAuto);
  EXPECT_EQ(W->SchedulesPage()->AutoTaskNr(), 12);
  QTest::keyClick(W.get(), Qt::Key_F10);
  ASSERT_NE(W->menuBar()->activeAction(), nullptr);
  EXPECT_EQ(W->menuBar()->activeAction(), W->menuBar()->actions().front());
  QTest::keyClick(W->menuBar(), Qt::Key_Escape);
}

// A menu entry or key that shows a tool of the tools page leaves the
// keyboard on that tool's choice: not on the menu bar, the hidden "Show
// log" or the choice the page had before ("Restore" for Verify).
TEST_F(MainWindowTest, AToolShownByMenuOrKeyHasTheKeyboard) {
  auto W = Window({Task("alpha")});
  QApplication::setActiveWindow(W.get());
  ASSERT_TRUE(QTest::qWaitForWindowActive(W.get()));
  const struct {
    const char* Name;
    const char* Entry;  // else Ctrl+V
    const char* Chosen;
  } Cases[] = {{"Actions > Verify", "itmVerify", "sbVerify"},
               {"Actions > Restore", "itmRestore", "sbRestore"},
               {"Ctrl+V", nullptr, "sbVerify"},
               {"Actions > Clean up", "itmCleanup", "sbCleanup"}};
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    W->ShowMainPage(TBuMainForm::mpBackup);
    QApplication::processEvents();
    if (C.Entry != nullptr)
      MenuEntry(W.get(), C.Entry)->trigger();
    else
      QTest::keyClick(W.get(), Qt::Key_V, Qt::ControlModifier);
    QApplication::processEvents();
    EXPECT_EQ(W->CurrentPage(), TBuMainForm::mpTools);
    QWidget* Focus = QApplication::focusWidget();
    ASSERT_NE(Focus, nullptr);
    EXPECT_EQ(Focus->objectName().toStdString(), C.Chosen);
  }
}

// Help's first entry names the panel shown as its button does, never by a
// title that reads as a command ("Delete files" on the cleanup panel).
TEST_F(MainWindowTest, HelpNamesTheToolPanelShown) {
  auto W = Window({Task("alpha")});
  const struct {
    const char* Entry;
    const char* Help;
  } Cases[] = {{"itmRestore", "Restore"}, {"itmVerify", "Verify"}, {"itmCleanup", "Clean up"}};
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Entry);
    MenuEntry(W.get(), C.Entry)->trigger();
    QApplication::processEvents();
    EXPECT_EQ(WithoutMnemonic(MenuEntry(W.get(), "itmHelpContext")->text()).toStdString(), C.Help);
  }
}

// Ctrl+A from the backups page's destination: the focus goes straight to
// the schedules page, never by way of the title above the pages (a Tab
// stop with a screen reader, which would read it in passing).
TEST_F(MainWindowTest, AnotherPageTakesTheFocusWithoutPassingTheTitle) {
  SetScreenReaderMode(true);
  auto W = Window({Task("alpha")});
  SelectRow(*W, 0);
  QApplication::setActiveWindow(W.get());
  ASSERT_TRUE(QTest::qWaitForWindowActive(W.get()));
  auto* Dest = zvuitest::Find<QLineEdit>(W.get(), "edBuDest");
  Dest->setFocus();
  ASSERT_TRUE(Dest->hasFocus());
  QStringList Passed;
  const QMetaObject::Connection Watch = QObject::connect(
      qApp, &QApplication::focusChanged, W.get(), [&Passed](QWidget*, QWidget* Now) {
        if (Now != nullptr) Passed << Now->objectName();
      });
  QTest::keyClick(Dest, Qt::Key_A, Qt::ControlModifier);
  QObject::disconnect(Watch);
  SetScreenReaderMode(false);
  EXPECT_EQ(W->CurrentPage(), TBuMainForm::mpAuto);
  EXPECT_FALSE(Passed.contains(QStringLiteral("pnTitle"))) << Passed.join(QLatin1Char(' ')).toStdString();
  ASSERT_NE(QApplication::focusWidget(), nullptr);
  EXPECT_TRUE(W->SchedulesPage()->isAncestorOf(QApplication::focusWidget()))
      << QApplication::focusWidget()->objectName().toStdString();
}

// The status bar names the printer the print system has; a stored name of
// a printer that does not exist is not shown as one.
TEST_F(MainWindowTest, StatusBarNamesThePrinter) {
  const QString Default = QPrinterInfo::defaultPrinterName();
  const QString Expected =
      Default.isEmpty() ? QStringLiteral("No printer available") : QStringLiteral("Printer: ") + Default;
  // Chosen after the settings are read, as the preferences choose it.
  auto W = Window({}, [](TProgramSettings&) { ZvSettings.PrinterSettings.PrtName = "Office laser"; });
  ASSERT_FALSE(QPrinterInfo::availablePrinterNames().contains(QStringLiteral("Office laser")));
  EXPECT_EQ(Text(*W, "laPrinter"), Expected);
  ZvSettings.PrinterSettings.PrtName.clear();
  W->ShowPrinter();
  EXPECT_EQ(Text(*W, "laPrinter"), Expected);
}

void SetAgeInDays(const std::string& File, int Days) {
  struct utimbuf T;
  T.actime = T.modtime = time(nullptr) - Days * 86400;
  ASSERT_EQ(utime(File.c_str(), &T), 0);
}

// "Delete old log files ...": the date dialog offers the preferences'
// period; OK deletes the logs of the log folder older than that, Cancel
// nothing, and the preferences keep their own choice.
TEST_F(MainWindowTest, DeleteOldLogFilesTakesOnlyTheOlderLogs) {
  const std::string Logs = Dir / "logs";
  fs::create_directories(Logs);
  for (const auto& [Name, Days] : std::vector<std::pair<std::string, int>>{
           {"old.log", 30}, {"older.log", 400}, {"new.log", 2}, {"old.txt", 30}}) {
    zvtest::WriteFileBytes(Logs + "/" + Name, "x");
    SetAgeInDays(Logs + "/" + Name, Days);
  }
  auto W = Window({Task("alpha")});
  // The window has read its settings; these are the user's.
  ZvSettings.Directories.LogDir = Logs;
  ZvSettings.LogSettings.LogDelSettings = {1, 10, 1, 0};  // 10 days
  QAction* Entry = MenuEntry(W.get(), "itmDeleteOldLogs");
  ASSERT_NE(Entry, nullptr);
  ASSERT_TRUE(Entry->isEnabled());

  // Cancel: nothing goes.
  bool Asked = false;
  AnswerNextDialog([&Asked](QDialog* D) {
    Asked = true;
    zvuitest::Click(D, "btCancel");
  });
  Entry->trigger();
  ASSERT_TRUE(QTest::qWaitFor([&] { return Asked; }, 5000));
  QTest::qWait(50);
  EXPECT_TRUE(fs::exists(Logs + "/old.log"));

  AnswerNextDialog([](QDialog* D) {
    EXPECT_EQ(D->windowTitle(), QStringLiteral("Delete Log files older than"));
    EXPECT_TRUE(zvuitest::Find<QRadioButton>(D, "rbRelative")->isChecked());
    zvuitest::Click(D, "btOk");
  });
  auto Message = std::make_shared<std::string>();
  zvuitest::AnswerNextMessage(Message);
  Entry->trigger();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !Message->empty(); }, 5000)) << zvuitest::UnansweredDialogs();
  EXPECT_NE(Message->find("2 files deleted"), std::string::npos) << *Message;
  EXPECT_NE(Message->find(Logs), std::string::npos) << *Message;
  EXPECT_FALSE(fs::exists(Logs + "/old.log"));
  EXPECT_FALSE(fs::exists(Logs + "/older.log"));
  EXPECT_TRUE(fs::exists(Logs + "/new.log"));
  EXPECT_TRUE(fs::exists(Logs + "/old.txt"));
  EXPECT_EQ(ZvSettings.LogSettings.LogDelSettings.Count, 10);
  ZvSettings.Directories.LogDir.clear();
}

// "Edit log settings ..." edits the shown task's log: the choice is written
// into the task file at once and the page shows it.
TEST_F(MainWindowTest, LogSettingsOfTheShownTaskAreWrittenAtOnce) {
  const std::string A = Task("alpha");
  auto W = Window({A});
  QAction* Entry = MenuEntry(W.get(), "itmLogSettings");
  ASSERT_NE(Entry, nullptr);
  bool Shown = false;
  AnswerNextDialog([&Shown](QDialog* D) {
    Shown = true;
    EXPECT_EQ(D->objectName(), QStringLiteral("TLogDialog"));
    zvuitest::Click(D, "rbVerbose");
    zvuitest::Click(D, "rbOwn");
    zvuitest::Find<QLineEdit>(D, "edName")->setText(QStringLiteral("alpha-own.log"));
    zvuitest::Click(D, "OKBtn");
  });
  Entry->trigger();
  ASSERT_TRUE(QTest::qWaitFor([&] { return Shown; }, 5000));
  ASSERT_TRUE(QTest::qWaitFor([&] { return Text(*W, "paTaskLog").contains(QStringLiteral("Verbose")); }, 5000))
      << Text(*W, "paTaskLog").toStdString();
  const std::string File = zvtest::ReadFileBytes(A);
  {
    auto Ini = TUnicodeIniFile::CreateForRead(A);
    EXPECT_EQ(Ini->ReadInteger("Global", "LogFile", 0) & 3, 3);
    EXPECT_EQ(Ini->ReadString("Global", "LogName", ""), "alpha-own.log");
    // The rest of the task is kept.
    EXPECT_EQ(Ini->ReadString("Global", "Note", ""), "about alpha");
  }

  // Cancel by a click on the log text leaves the file as it is.
  AnswerNextDialog([](QDialog* D) {
    zvuitest::Click(D, "rbOff");
    zvuitest::Click(D, "CancelBtn");
  });
  QTest::mouseClick(zvuitest::Find<QLabel>(W.get(), "paTaskLog"), Qt::LeftButton);
  EXPECT_EQ(zvtest::ReadFileBytes(A), File);
}

TEST_F(MainWindowTest, LogViewerShowsAndDeletesTheCurrentLog) {
  zvtest::WriteFileBytes(ProgLogFile, "Zembra - run one\n  *** error\n");
  const std::string TaskLog = Dir / "alpha.log";
  TLogView Logs;
  // A missing log offers another; "Default" takes the program's log.
  AnswerNextDialog([](QDialog* D) { ClickText(D, QStringLiteral("Default")); });
  EXPECT_TRUE(Logs.ShowLog(nullptr, TaskLog, false));
  ASSERT_NE(TextViewer(), nullptr);
  EXPECT_EQ(TextViewer()->TextName(), ProgLogFile);
  EXPECT_EQ(Logs.LastLogFile(), ProgLogFile);
  // An existing log is shown as it is.
  zvtest::WriteFileBytes(TaskLog, "Zembra - task run\n");
  EXPECT_TRUE(Logs.ShowLog(nullptr, TaskLog, false));
  EXPECT_EQ(TextViewer()->TextName(), TaskLog);
  // Deleting the current log: it goes, and the program's log is current.
  AnswerNextDialog([](QDialog* D) { ClickText(D, QStringLiteral("Yes")); });
  Logs.DeleteCurrentLog(kDefaultDialogPos);
  EXPECT_FALSE(fs::exists(TaskLog));
  EXPECT_EQ(Logs.LastLogFile(), ProgLogFile);
  // No: nothing is deleted.
  AnswerNextDialog([](QDialog* D) { ClickText(D, QStringLiteral("No")); });
  Logs.DeleteCurrentLog(kDefaultDialogPos);
  EXPECT_TRUE(fs::exists(ProgLogFile));
  // Without any log, the error says so.
  fs::remove(ProgLogFile);
  auto Message = std::make_shared<std::string>();
  zvuitest::AnswerNextMessage(Message);
  Logs.DeleteCurrentLog(kDefaultDialogPos);
  EXPECT_NE(Message->find("No log available!"), std::string::npos);
}

}  // namespace
