// The progress window as a run and a user see it: the run's calls fill the
// controls, the end state waits as asked and returns the user's choice,
// the buttons reach the run's requests, the window keeps its place, and a
// real backup run on a worker thread shows its figures and obeys Pause and
// Cancel.
#include "ui/common/Anzeige.h"
#include "ui/common/Accessibility.h"

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>

#include "core/DisplayTexts.h"
#include "core/IniFileUtils.h"
#include "core/Neighbours.h"
#include "core/ZvSettings.h"
#include "support/TestSupport.h"
#include "support/UiTestSupport.h"
#include "tasks/backup/RunFixture.h"
#include "tasks/backup/run/end/RunResult.h"
#include "ui/common/DialogRunHost.h"
#include "ui/common/Prgrss.h"
#include "ui/common/UiTexts.h"

namespace {

namespace fs = std::filesystem;
using zvuitest::AnswerNextDialog;
using zvuitest::Find;

QString Text(QWidget* W, const char* Name) { return Find<QLabel>(W, Name)->text(); }
// As read: the letter its text is given for Alt is no part of it.
QString ButtonText(QWidget* W) { return WithoutMnemonic(Find<QPushButton>(W, "Button")->text()); }
int BarPosition(QWidget* W, const char* Name) { return W->findChild<TNewProgressBar*>(Name)->Position(); }

constexpr TProgressOptions kAllOptions{poBackup, poAction, poMinimize, poPause};

// Waits (with the GUI running) until Done is true.
bool WaitFor(const std::function<bool()>& Done, int Ms = 120000) { return QTest::qWaitFor(Done, Ms); }

TEST(ProgressWindow, RunsCallsFillTheControls) {
  TZeigFortschritt W;
  W.ShowProgress("daily", "Destination", "/media/b/daily", kAllOptions, 0, 0, false);
  ASSERT_TRUE(W.isVisible());
  // A dash joins the title's parts: "=>" is read aloud as signs.
  EXPECT_TRUE(W.windowTitle().endsWith(" - daily")) << W.windowTitle().toStdString();
  EXPECT_EQ(Text(&W, "laDesc"), "Destination:");
  EXPECT_EQ(Text(&W, "ZielLabel"), "/media/b/daily");

  W.SetSourceType(ssFile);
  W.SetAction(acCopy);
  W.SetAction(acAddVerify);
  W.UpdatePrompt(ssFile, "", "/home/ann/report.odt", 2 << 20);
  W.SetStepProgress(42);
  W.SetTotalProgress(100);
  W.SetTotalAmount("12 files");
  W.SetSpeed("3.0 MB/s");
  W.SetElapsedTime(65.0 / 86400);
  W.WriteStatus(2, "first line");
  W.WriteStatus(1, "primary line");
  W.WriteStatus(2, "second line");
  W.UpdateView();

  EXPECT_EQ(Text(&W, "FileLabel"), "File ");
  EXPECT_EQ(Text(&W, "ActionLabel"), "is being copied and verified");
  EXPECT_EQ(Text(&W, "SpeedLabel"), "3.0 MB/s - 00:01:05");
  EXPECT_EQ(Text(&W, "FilePercentLabel").toStdString(), "42% of " + SizeToText(false, 2 << 20));
  EXPECT_EQ(BarPosition(&W, "EinzelBalken"), 42);
  // Only the end state shows 100.
  EXPECT_EQ(BarPosition(&W, "GesamtBalken"), 99);
  EXPECT_EQ(Text(&W, "TotalPercentLabel"), "99% of 12 files");
  EXPECT_EQ(Text(&W, "StatusLabel1"), "primary line");
  EXPECT_EQ(Text(&W, "StatusLabel2"), "second line");
  EXPECT_EQ(Text(&W, "HinweisLabel"), "/home/ann/report.odt");
  EXPECT_EQ(Find<QLabel>(&W, "HinweisLabel")->toolTip(), "");
  EXPECT_EQ(ButtonText(&W), "Cancel");
  EXPECT_TRUE(Find<QWidget>(&W, "rgAction")->isVisible());
  EXPECT_FALSE(Find<QWidget>(&W, "ViewLog")->isVisible());
}

// A total still being counted has no share to show: its bar is busy, with no
// figure for a reader, and its text is the count so far, moving with it; the
// bar stands still while the run is paused. Once every file is done the bar
// and its text have their figure again.
TEST(ProgressWindow, ATotalStillCountedIsABusyBarWithTheCountSoFar) {
  TRunRequests Requests;
  TZeigFortschritt W;
  W.SetRequests(&Requests);
  W.ShowProgress("daily", "Destination", "/media/b", kAllOptions, 0, 0, false);
  auto* Bar = W.findChild<TNewProgressBar*>("GesamtBalken");
  QAccessibleInterface* Access = QAccessible::queryAccessibleInterface(Bar);
  ASSERT_NE(Access, nullptr);
  W.SetTotalCounting();
  for (int Count : {1, 2, 3}) {
    const std::string SoFar = CountingAmountText(FileCountText(Count, false));
    W.SetTotalAmount(SoFar);
    W.UpdateView();
    EXPECT_EQ(Text(&W, "TotalPercentLabel").toStdString(), SoFar);
    EXPECT_EQ(Bar->Percent(), -1);
    EXPECT_EQ(Access->text(QAccessible::Value), "");
  }
  EXPECT_TRUE(Bar->Moving());
  zvuitest::Click(&W, "PauseBtn");
  ASSERT_TRUE(Requests.PauseRequested());
  EXPECT_FALSE(Bar->Moving());
  zvuitest::Click(&W, "PauseBtn");
  EXPECT_TRUE(Bar->Moving());

  W.SetTotalAmount("3 files");
  W.SetTotalDone();
  W.UpdateView();
  EXPECT_FALSE(Bar->Moving());
  EXPECT_EQ(Bar->Percent(), 100);
  EXPECT_EQ(Access->text(QAccessible::Value), "100 %");
  EXPECT_EQ(Text(&W, "TotalPercentLabel"), "100% of 3 files");
}

TEST(ProgressWindow, LongPromptIsShortenedAndWholeInItsHint) {
  const std::string LongFolder = "/home/ann/" + std::string(300, 'x') + "/report.odt";
  const std::string LongName = "/home/ann/" + std::string(300, 'y') + ".odt";
  struct Case {
    std::string Prompt;
    const char* Starts;
    const char* Ends;
  } Cases[] = {{LongFolder, "/.../", "/report.odt"}, {LongName, "...", "yy.odt"}};
  TZeigFortschritt W;
  W.ShowProgress("daily", "Destination", "/media/b", kAllOptions, 0, 0, false);
  auto* Prompt = Find<QLabel>(&W, "HinweisLabel");
  for (const Case& C : Cases) {
    W.UpdatePrompt(ssFile, "", C.Prompt, 100);
    EXPECT_TRUE(Prompt->text().startsWith(C.Starts)) << Prompt->text().toStdString();
    EXPECT_TRUE(Prompt->text().endsWith(C.Ends)) << Prompt->text().toStdString();
    EXPECT_LE(Prompt->fontMetrics().horizontalAdvance(Prompt->text()), Prompt->width());
    EXPECT_EQ(Prompt->toolTip().toStdString(), C.Prompt);
  }
}

// A run on a worker thread shows its end state; Answer acts on the window
// once it waits. The end state's result.
int EndStateOf(TZeigFortschritt& W, TResultStatus Mode, int Wait, const std::function<void(TZeigFortschritt&)>& Answer) {
  std::atomic<int> Result{-1};
  zvuitest::TJoinedThread Run(
      [&] { Result = W.ShowStatus(Mode, "Backup completed", "4 of 4 files copied", "", kStatusColorOK, Wait); },
      [&W] {
        if (W.isVisible()) zvuitest::Click(&W, "Button");
      });
  EXPECT_TRUE(WaitFor([&] { return W.isVisible() && ButtonText(&W).startsWith("Done"); }));
  if (Answer) Answer(W);
  EXPECT_TRUE(WaitFor([&] { return Result.load() != -1; }));
  Run.join();
  EXPECT_FALSE(W.isVisible());
  return Result;
}

// A run started by hand: the window takes the focus on Cancel (a timed
// run's does not); at its end the caption is the run's own, whatever the
// program showed in the background, and the focused button describes the
// result.
TEST(ProgressWindow, ARunStartedByHandTakesTheFocusAndSaysItsResult) {
  for (const bool ByHand : {true, false}) {
    SCOPED_TRACE(ByHand);
    QWidget Other;
    Other.show();
    QApplication::setActiveWindow(&Other);
    TZeigFortschritt W;
    W.SetStartedByHand(ByHand);
    W.ShowProgress("daily", "Destination", "/media/b/daily", kAllOptions, 0, 0, false);
    auto* Button = Find<QPushButton>(&W, "Button");
    // (The test platform activates every window it shows: the timed run's
    // window is told by the attribute a window manager obeys.)
    EXPECT_EQ(W.testAttribute(Qt::WA_ShowWithoutActivating), !ByHand);
    if (ByHand) {
      EXPECT_TRUE(WaitFor([&] { return QApplication::activeWindow() == &W && Button->hasFocus(); }, 5000));
    }
    const QString Caption = W.windowTitle();
    // What the caption shows while the program is in the background.
    W.setWindowTitle(QStringLiteral("78% - /media/b/daily"));
    EXPECT_EQ(EndStateOf(W, psOK, 0,
                         [&](TZeigFortschritt& Shown) {
                           EXPECT_EQ(Shown.windowTitle(), Caption);
                           EXPECT_EQ(Button->accessibleDescription(), "4 of 4 files copied");
                           zvuitest::Click(&Shown, "Button");
                         }),
              kProgressNone);
    // The next run starts without the last one's result.
    W.ShowProgress("daily", "Destination", "/media/b/daily", kAllOptions, 0, 0, false);
    EXPECT_EQ(Button->accessibleDescription(), "");
  }
}

TEST(ProgressWindow, EndStateWaitsAsAskedAndReturnsTheChoice) {
  const auto Click = [](const char* Name) { return [Name](TZeigFortschritt& W) { zvuitest::Click(&W, Name); }; };
  struct Case {
    const char* Name;
    int SelectedAction;
    const char* ChosenDuringRun;
    TResultStatus Mode;
    int Wait;
    std::function<void(TZeigFortschritt&)> Answer;
    int Result;
  } Cases[] = {
      {"Done after errors", 0, nullptr, psError, 0, Click("Button"), kProgressNone},
      {"Enter", 0, nullptr, psOK, 0, [](TZeigFortschritt& W) { zvuitest::Key(&W, Qt::Key_Return); }, kProgressNone},
      // Escape closes the end state as "Done" does.
      {"Escape", 0, nullptr, psError, 0, [](TZeigFortschritt& W) { zvuitest::Key(&W, Qt::Key_Escape); }, kProgressNone},
      {"Escape after a stop", 1, nullptr, psCancel, 0, [](TZeigFortschritt& W) { zvuitest::Key(&W, Qt::Key_Escape); },
       kProgressCancel},
      {"Repeat", 2, nullptr, psError, 0,
       [](TZeigFortschritt& W) {
         zvuitest::Click(&W, "cbRepeat");
         zvuitest::Click(&W, "Button");
       },
       kProgressRepeat},
      {"Log", 0, nullptr, psWarning, 0, Click("ViewLog"), kProgressNone + kProgressShowLog},
      {"cancelled", 1, nullptr, psCancel, 0, Click("Button"), kProgressCancel},
      {"preselected end action", 1, nullptr, psOK, 0, Click("Button"), kProgressShutdown},
      {"count-down", 0, nullptr, psOK, 1, nullptr, kProgressNone},
      // The seconds show on the button; a screen reader is not told its
      // name anew each second.
      {"count-down read once", 0, nullptr, psOK, 5,
       [](TZeigFortschritt& W) {
         const auto* Button = Find<QPushButton>(&W, "Button");
         EXPECT_EQ(ButtonText(&W), "Done (5 s)");
         EXPECT_EQ(Button->accessibleName(), "Done");
         zvuitest::Click(&W, "Button");
       },
       kProgressNone},
      {"count-down stops for errors", 0, nullptr, psError, kWaitStopOnError + 1,
       [](TZeigFortschritt& W) {
         EXPECT_EQ(ButtonText(&W), "Done");
         EXPECT_TRUE(Find<QWidget>(&W, "ViewLog")->isVisible());
         EXPECT_TRUE(Find<QWidget>(&W, "cbRepeat")->isVisible());
         zvuitest::Click(&W, "Button");
       },
       kProgressNone},
      // An end action picked during the run counts down the program's wait.
      {"end action chosen", 0, "rbLogoff", psOK, 0, nullptr, kProgressLogOff},
  };
  const int SavedWait = ZvSettings.ViewSettings.AutoWaitTime;
  ZvSettings.ViewSettings.AutoWaitTime = 1;
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    TZeigFortschritt W;
    W.ShowProgress("daily", "Destination", "/media/b", kAllOptions, C.SelectedAction, 0, false);
    if (C.ChosenDuringRun) zvuitest::Click(&W, C.ChosenDuringRun);
    EXPECT_EQ(EndStateOf(W, C.Mode, C.Wait, C.Answer), C.Result);
  }
  ZvSettings.ViewSettings.AutoWaitTime = SavedWait;
}

TEST(ProgressWindow, ButtonsReachTheRun) {
  struct Case {
    const char* Name;
    TProgressOptions Options;
    int Lock;
    bool Idle;
    const char* Pressed;
    const char* Answer;  // the button of the question, or none asked
    TRunRequests::TCancel Cancel;
    bool StopWaiting;
  } Cases[] = {
      {"cancel, confirmed", kAllOptions, kLockNone, false, "Button", "btCenter", TRunRequests::crThisTask, false},
      {"cancel, declined", kAllOptions, kLockNone, false, "Button", "btClose", TRunRequests::crNone, false},
      {"Escape, confirmed", kAllOptions, kLockNone, false, "Escape", "btCenter", TRunRequests::crThisTask, false},
      {"automatic task: only this one", {poBackup, poAutoTask}, kLockNone, false, "Button", "btAnswer0",
       TRunRequests::crThisTask, false},
      {"automatic task: all", {poBackup, poAutoTask}, kLockNone, false, "Button", "btAnswer1",
       TRunRequests::crAllTasks, false},
      {"automatic task: continue", {poBackup, poAutoTask}, kLockNone, false, "Button", "btCancel",
       TRunRequests::crNone, false},
      {"a question is open", kAllOptions, kLockQuestion, false, "Button", nullptr, TRunRequests::crNone, false},
      {"an external program runs", kAllOptions, kLockExternal, false, "Button", nullptr, TRunRequests::crNone, true},
      {"backup at the end of the session", kAllOptions, kLockNone, true, "Button", nullptr, TRunRequests::crNone,
       false},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    TRunRequests Requests;
    TZeigFortschritt W(&Requests);
    W.ShowProgress("daily", "Destination", "/media/b", C.Options, 0, 0, false);
    W.SetLockStatus(C.Lock);
    IdleBackup = C.Idle;
    const int Unanswered = zvuitest::UnansweredDialogs();
    bool Asked = false;
    if (C.Answer)
      AnswerNextDialog([&](QDialog* D) {
        Asked = true;
        // The run waits while the user decides.
        EXPECT_TRUE(Requests.PauseRequested());
        zvuitest::Click(D, C.Answer);
      });
    if (std::string(C.Pressed) == "Escape") {
      // Keys act in the active window; the window does not take the focus
      // when it opens.
      W.activateWindow();
      ASSERT_TRUE(QTest::qWaitForWindowActive(&W));
      zvuitest::Key(&W, Qt::Key_Escape);
    }
    else
      zvuitest::Click(&W, C.Pressed);
    IdleBackup = false;
    EXPECT_EQ(Asked, C.Answer != nullptr);
    EXPECT_EQ(zvuitest::UnansweredDialogs(), Unanswered);
    EXPECT_EQ(Requests.CancelRequested(), C.Cancel);
    EXPECT_EQ(W.Stopped(), C.Cancel != TRunRequests::crNone);
    EXPECT_FALSE(Requests.PauseRequested());
    EXPECT_EQ(Requests.StopWaitingRequested(), C.StopWaiting);
  }
}

TEST(ProgressWindow, PauseHoldsTheRunAndTheCancelButton) {
  TRunRequests Requests;
  TZeigFortschritt W(&Requests);
  W.ShowProgress("daily", "Destination", "/media/b", kAllOptions, 0, 0, false);
  auto* Pause = Find<QPushButton>(&W, "PauseBtn");
  zvuitest::Click(&W, "PauseBtn");
  EXPECT_TRUE(Requests.PauseRequested());
  EXPECT_TRUE(W.Paused());
  EXPECT_FALSE(Find<QPushButton>(&W, "Button")->isEnabled());
  EXPECT_EQ(Pause->toolTip(), "Continue");
  zvuitest::Click(&W, "PauseBtn");
  EXPECT_FALSE(Requests.PauseRequested());
  EXPECT_TRUE(Find<QPushButton>(&W, "Button")->isEnabled());
  EXPECT_EQ(Pause->toolTip(), "Pause");

  // Not while a question is open.
  W.SetLockStatus(kLockQuestion);
  zvuitest::Click(&W, "PauseBtn");
  EXPECT_FALSE(Requests.PauseRequested());
}

TEST(ProgressWindow, F11TellsTheProgressOrTheResult) {
  TZeigFortschritt W;
  W.ShowProgress("daily", "Destination", "/media/b", kAllOptions, 0, 0, false);
  W.SetTotalProgress(30);
  W.SetTotalAmount("12 files");
  W.UpdateView();
  W.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&W));
  QString Shown;
  AnswerNextDialog([&](QDialog* D) {
    Shown = Find<QLabel>(D, "stInfo")->text();
    D->reject();
  });
  zvuitest::Key(&W, Qt::Key_F11);
  EXPECT_EQ(Shown, "Total progress: 30% of 12 files");

  EXPECT_EQ(EndStateOf(W, psOK, 0,
                       [&](TZeigFortschritt& Window) {
                         AnswerNextDialog([&](QDialog* D) {
                           Shown = Find<QLabel>(D, "stInfo")->text();
                           D->reject();
                         });
                         zvuitest::Key(&Window, Qt::Key_F11);
                         zvuitest::Click(&Window, "Button");
                       }),
            kProgressNone);
  EXPECT_EQ(Shown, "Backup completed: 4 of 4 files copied");
}

TEST(ProgressWindow, KeepsItsPlaceAndWidthInTheSettingsFile) {
  zvtest::TempDir Dir;
  const std::string Ini = Dir / "Zembra.ini";
  struct Case {
    const char* Name;
    int Width;       // stored
    bool Kept;       // the stored width is taken
  } Cases[] = {{"a width of its own", 480, true}, {"less than half the width", 250, false}};
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    {
      auto File = TUnicodeIniFile::CreateForWrite(Ini, true);
      File->WriteInteger("StatusWindow", "Left", 120);
      File->WriteInteger("StatusWindow", "Top", 90);
      File->WriteInteger("StatusWindow", "Width", C.Width);
    }
    TZeigFortschritt W;
    const int Design = W.width();
    W.LoadFromIni(Ini);
    W.ShowProgress("daily", "Destination", "/media/b", kAllOptions, 0, 0, false);
    EXPECT_EQ(W.width(), C.Kept ? C.Width : Design);
    EXPECT_EQ(W.pos(), QPoint(120, 90));
    W.move(150, 110);
    W.Close();
    EXPECT_FALSE(W.isVisible());
    const auto Saved = TUnicodeIniFile::CreateForRead(Ini);
    EXPECT_EQ(Saved->ReadInteger("StatusWindow", "Left", -1), 150);
    EXPECT_EQ(Saved->ReadInteger("StatusWindow", "Top", -1), 110);
    EXPECT_EQ(Saved->ReadInteger("StatusWindow", "Width", -1), W.width());
  }

  // A child instance of parallel runs tiles its window by its number and
  // leaves the file alone.
  const std::string Before = zvtest::ReadFileBytes(Ini);
  ZvInstance = 2;
  TZeigFortschritt W;
  W.LoadFromIni(Ini);
  W.ShowProgress("daily", "Destination", "/media/b", kAllOptions, 0, 0, false);
  const QRect Area = W.screen()->availableGeometry();
  const QSize Size = W.frameGeometry().size();
  const int Rows = Area.height() / (Size.height() + 10);
  ASSERT_GT(Rows, 0);
  EXPECT_EQ(W.pos(), Area.topLeft() + QPoint(1 / Rows * (Size.width() + 10) + 10, 1 % Rows * (Size.height() + 10) + 10));
  W.Close();
  ZvInstance = 0;
  EXPECT_EQ(zvtest::ReadFileBytes(Ini), Before);
}

// ---- A real backup run behind the window ----

class ProgressWindowRun : public zvrun::TRunFixture {
protected:
  // What ends a run that a failed test left behind: cancelled, its end
  // state answered.
  static std::function<void()> ReleaseRun(TDialogRunHost& Host) {
    return [&Host] {
      Host.Requests().RequestCancel(true);
      TZeigFortschritt* W = Host.Progress().Window();
      if (W && W->isVisible() && ButtonText(W).startsWith("Done")) zvuitest::Click(W, "Button");
    };
  }
  std::string Task() {
    return WriteTask({Src}, Dest, [](TBackupTaskData& T) { T.DestMode = 3; });
  }
  // The run ends waiting for the user (as a run started by hand does).
  TRunOptions Options() {
    TRunOptions O;
    O.Interaction = iaPrompt;
    return O;
  }
  // No temporary name is left at the destination, and every file there is
  // a whole copy of its source.
  void ExpectNothingHalfWritten() {
    for (const std::string& Rel : zvrun::FilesBelow(Dest)) {
      const std::string Name = fs::path(Rel).filename();
      EXPECT_FALSE(Name.size() > 4 && Name[0] == '.' && Name.ends_with(".tmp")) << Rel;
      const std::string Source = Src + "/" + Rel.substr(Rel.find('/') + 1);
      if (!fs::exists(Source)) continue;
      EXPECT_EQ(zvtest::ReadFileBytes(Dest + "/" + Rel), zvtest::ReadFileBytes(Source)) << Rel;
    }
  }
};

TEST_F(ProgressWindowRun, ShowsTheFiguresOfARunToItsEnd) {
  struct Case {
    const char* Name;
    bool BlockOneFile;  // a folder at the destination holds a file's name
    int ExitCode;
  } Cases[] = {{"all copied", false, kExitOK}, {"one error", true, kExitErrors}};
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    fs::remove_all(Dest);
    MakeTree();
    if (C.BlockOneFile) fs::create_directories(Dest + "/src/a.txt/x");
    const std::string File = Task();
    TDialogRunHost WindowHost;
    std::atomic<int> Code{-1};
    TRunResult RunResult;
    zvuitest::TJoinedThread Run([&] { Code = RunBackupTaskFile(File, Options(), WindowHost, RunResult); },
                              ReleaseRun(WindowHost));
    ASSERT_TRUE(WaitFor([&] {
      TZeigFortschritt* W = WindowHost.Progress().Window();
      return W && W->isVisible() && ButtonText(W).startsWith("Done");
    }));
    TZeigFortschritt* W = WindowHost.Progress().Window();
    const QString Status = Text(W, "StatusLabel1");
    EXPECT_EQ(Text(W, "ActionLabel"), "Backup completed");
    EXPECT_EQ(Text(W, "TotalLabel"), "Status:");
    EXPECT_EQ(BarPosition(W, "GesamtBalken"), 100);
    EXPECT_EQ(Text(W, "TotalPercentLabel"), "100% of 4 files");
    zvuitest::Click(W, "Button");
    ASSERT_TRUE(WaitFor([&] { return Code.load() != -1; }));
    Run.join();
    EXPECT_EQ(Code.load(), C.ExitCode);
    EXPECT_FALSE(W->isVisible());
    // The end state's line holds the run's own result and counters.
    const TRunCounters& N = RunResult.Counters;
    EXPECT_EQ(N.FilesCopied, C.BlockOneFile ? 3 : 4);
    EXPECT_EQ(N.Errors, C.BlockOneFile ? 1 : 0);
    const std::string Copied = CopyProgressText(N.FilesCopied, N.FilesSelected, N.BytesCopied, N.BytesSelected);
    const std::string Result = C.BlockOneFile ? RunResult.ResultText + " - " : std::string();
    EXPECT_EQ(Status.toStdString(), Result + Copied);
    ExpectNothingHalfWritten();
  }
}

// Once every file is done the total reads 100 % of what was selected, also
// while the program after the backup still runs and the task file's counts
// from the run before were too low.
TEST_F(ProgressWindowRun, TheLastCountReachesAHundred) {
  MakeTree();
  const std::string Go = Dir / "go";
  const std::string File = WriteTask({Src}, Dest, [&](TBackupTaskData& T) {
    T.DestMode = 3;
    T.Dirs[0].ICount = 3;  // the last run saw one file less
    T.BuPostCmd.Command = "/bin/sh -c \"while [ ! -e " + Go + " ]; do sleep 0.05; done\"";
    T.BuPostCmd.Wait = kExtProgActive;
  });
  TDialogRunHost WindowHost;
  std::atomic<int> Code{-1};
  TRunResult RunResult;
  zvuitest::TJoinedThread Run([&] { Code = RunBackupTaskFile(File, Options(), WindowHost, RunResult); },
                              ReleaseRun(WindowHost));
  ASSERT_TRUE(WaitFor([&] {
    TZeigFortschritt* W = WindowHost.Progress().Window();
    return W && W->isVisible() && Text(W, "ActionLabel").contains("External program after backup");
  }));
  TZeigFortschritt* W = WindowHost.Progress().Window();
  EXPECT_TRUE(WaitFor([&] { return Text(W, "TotalPercentLabel") == "100% of 4 files"; }))
      << Text(W, "TotalPercentLabel").toStdString();
  EXPECT_EQ(BarPosition(W, "GesamtBalken"), 100);
  zvtest::WriteFileBytes(Go, "");
  ASSERT_TRUE(WaitFor([&] { return ButtonText(W).startsWith("Done"); }));
  zvuitest::Click(W, "Button");
  ASSERT_TRUE(WaitFor([&] { return Code.load() != -1; }));
  Run.join();
  EXPECT_EQ(Code.load(), kExitOK);
}

// A question of the run (here: a source that is missing) opens while the
// window shows; the window's buttons are locked until it is answered.
TEST_F(ProgressWindowRun, QuestionsOfTheRunLockTheWindow) {
  MakeTree();
  const std::string Missing = Dir / "data/missing";
  const std::string File = WriteTask({Src, Missing}, Dest, [](TBackupTaskData& T) { T.DestMode = 3; });
  TDialogRunHost WindowHost;
  std::atomic<int> Code{-1};
  TRunResult RunResult;
  bool Asked = false;
  AnswerNextDialog([&](QDialog* D) {
    Asked = true;
    EXPECT_NE(Find<QLabel>(D, "stInfo")->text().toStdString().find(Missing), std::string::npos);
    TZeigFortschritt* W = WindowHost.Progress().Window();
    ASSERT_TRUE(W && W->isVisible());
    EXPECT_EQ(W->LockStatus(), kLockQuestion);
    zvuitest::Click(D, "btClose");
  });
  zvuitest::TJoinedThread Run([&] { Code = RunBackupTaskFile(File, Options(), WindowHost, RunResult); },
                              ReleaseRun(WindowHost));
  ASSERT_TRUE(WaitFor([&] {
    TZeigFortschritt* W = WindowHost.Progress().Window();
    return W && W->isVisible() && ButtonText(W).startsWith("Done");
  }));
  TZeigFortschritt* W = WindowHost.Progress().Window();
  EXPECT_TRUE(Asked);
  EXPECT_EQ(W->LockStatus(), kLockNone);
  EXPECT_TRUE(Text(W, "StatusLabel1").startsWith("1 error during backup")) << Text(W, "StatusLabel1").toStdString();
  zvuitest::Click(W, "Button");
  ASSERT_TRUE(WaitFor([&] { return Code.load() != -1; }));
  Run.join();
  EXPECT_EQ(Code.load(), kExitSourceUnavailable);
}

// A window whose run waits, once it has opened the display, until the test
// lets it go on: what the user does meanwhile reaches the run before it
// copies anything.
class TGatedWindow : public TZeigFortschritt {
public:
  using TZeigFortschritt::TZeigFortschritt;
  void ShowProgress(const std::string& Task, const std::string& Desc, const std::string& Dest,
                    TProgressOptions Options, int SelectedAction, int Wait, bool Swapped) override {
    TZeigFortschritt::ShowProgress(Task, Desc, Dest, Options, SelectedAction, Wait, Swapped);
    std::unique_lock<std::mutex> Guard(Gate);
    Waiting = true;
    Opened.wait(Guard, [this] { return Open; });
  }
  void Release() {
    {
      std::lock_guard<std::mutex> Guard(Gate);
      Open = true;
    }
    Opened.notify_all();
  }
  bool RunWaits() {
    std::lock_guard<std::mutex> Guard(Gate);
    return Waiting;
  }

private:
  std::mutex Gate;
  std::condition_variable Opened;
  bool Open = false;
  bool Waiting = false;
};

class TWindowHost : public IRunHost {
public:
  TWindowHost() : Window(&requests_) {}
  IProgressSink& Progress() override { return Window; }
  TRunRequests& Requests() override { return requests_; }
  IPromptHandler& Prompter() override { return prompter_; }
  IMessageBoxHandler& MessageBox() override { return box_; }
  IRunClock& Clock() override { return clock_; }
  ISystemHooks& System() override { return hooks_; }

private:
  TRunRequests requests_;

public:
  TGatedWindow Window;

private:
  TQtPrompter prompter_;
  TQtMessageBox box_;
  TSystemClock clock_;
  ISystemHooks hooks_;
};

TEST_F(ProgressWindowRun, CancelAndPauseReachTheRun) {
  MakeTree();
  zvrun::PutFile(Src + "/big.bin", std::string(8 << 20, 'z'), zvrun::kBaseTime);
  const std::string File = Task();
  struct Case {
    const char* Name;
    bool Cancel;
    int ExitCode;
    const char* Status;
  } Cases[] = {{"cancel", true, kExitCancelled, "Canceled by user"}, {"pause", false, kExitOK, "5 of 5 files copied"}};
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    fs::remove_all(Dest);
    TWindowHost WindowHost;
    TGatedWindow& W = WindowHost.Window;
    std::atomic<int> Code{-1};
    TRunResult RunResult;
    zvuitest::TJoinedThread Run([&] { Code = RunBackupTaskFile(File, Options(), WindowHost, RunResult); },
                                [&] {
                                  WindowHost.Requests().RequestCancel(true);
                                  W.Release();
                                  if (W.isVisible() && ButtonText(&W).startsWith("Done")) zvuitest::Click(&W, "Button");
                                });
    ASSERT_TRUE(WaitFor([&] { return W.RunWaits() && W.isVisible(); }));
    if (C.Cancel) {
      AnswerNextDialog([](QDialog* D) { zvuitest::Click(D, "btCenter"); });
      zvuitest::Click(&W, "Button");
      EXPECT_EQ(WindowHost.Requests().CancelRequested(), TRunRequests::crThisTask);
      W.Release();
    } else {
      zvuitest::Click(&W, "PauseBtn");
      EXPECT_TRUE(WindowHost.Requests().PauseRequested());
      W.Release();
      // The run holds while paused; the display stays as it is.
      zvuitest::Click(&W, "PauseBtn");
      EXPECT_FALSE(WindowHost.Requests().PauseRequested());
    }
    ASSERT_TRUE(WaitFor([&] { return W.isVisible() && ButtonText(&W).startsWith("Done"); }));
    EXPECT_TRUE(Text(&W, "StatusLabel1").startsWith(C.Status)) << Text(&W, "StatusLabel1").toStdString();
    zvuitest::Click(&W, "Button");
    ASSERT_TRUE(WaitFor([&] { return Code.load() != -1; }));
    Run.join();
    EXPECT_EQ(Code.load(), C.ExitCode);
    if (C.Cancel) {
      EXPECT_EQ(RunResult.BuStatus, bsCanceled);
    }
    ExpectNothingHalfWritten();
  }
}

}  // namespace
