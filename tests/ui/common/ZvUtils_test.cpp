// The helpers every window uses, on Qt's offscreen screen: stored places
// put back inside the work area, a dialog that opens where it was closed,
// tool tips off for a whole window, appending to edits, file types, the
// wait that keeps windows alive, and help that the desktop cannot show.
#include "ui/common/ZvUtils.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QFileDialog>
#include <QGuiApplication>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QToolTip>
#include <QVBoxLayout>
#include <cmath>
#include <filesystem>

#include "app/logic/FormPlaces.h"
#include "core/ProgramInfo.h"
#include "core/ZvSettings.h"
#include "support/TestSupport.h"
#include "support/UiTestSupport.h"
#include "ui/common/ZvDialog.h"

namespace {

namespace fs = std::filesystem;
using zvuitest::AnswerNextDialog;
using zvuitest::Find;

QRect WorkArea() { return QGuiApplication::primaryScreen()->availableGeometry(); }
// Qt reports the resolution as a floating-point number, while stored places hold a whole one, so
// it is rounded before the two are compared.
int ScreenDpi() { return static_cast<int>(std::lround(QGuiApplication::primaryScreen()->logicalDotsPerInch())); }

TEST(ApplyFormPos, PutsTheWindowBackInsideTheWorkArea) {
  // The expected places are computed from the primary screen alone, so the test stops if there are
  // more.
  ASSERT_EQ(QGuiApplication::screens().size(), 1);
  const QRect A = WorkArea();
  struct TCase {
    const char* Name;
    int X, Y, W, H, Dpi, MinWidth;
    QRect Expected;
    int WDiff;
  } Cases[] = {
      {"inside", A.x() + 100, A.y() + 80, 300, 200, ScreenDpi(), 0, QRect(A.x() + 100, A.y() + 80, 300, 200), 0},
      {"left of and above the area", A.x() - 40, A.y() - 10, 300, 200, ScreenDpi(), 0,
       QRect(A.x() + 50, A.y() + 50, 300, 200), 0},
      {"past the right and bottom edges", A.right() - 100, A.bottom() - 50, 300, 200, ScreenDpi(), 0,
       QRect(A.x() + A.width() - 350, A.y() + A.height() - 250, 300, 200), 0},
      {"larger than the area", A.x() + 10, A.y() + 10, A.width() + 500, A.height() + 500, ScreenDpi(), 0,
       QRect(A.x() + 10, A.y() + 10, A.width() - 50, A.height() - 100), 0},
      // Taken at another resolution: the window keeps its own size.
      {"another resolution", A.x() + 100, A.y() + 80, 300, 200, ScreenDpi() + 48, 0,
       QRect(A.x() + 100, A.y() + 80, 250, 150), 0},
      // The window's own minimum makes it wider; the stored width stays.
      {"narrower than the window allows", A.x() + 100, A.y() + 80, 300, 200, ScreenDpi(), 340,
       QRect(A.x() + 100, A.y() + 80, 340, 200), 40},
  };
  // A window that lies outside is put 50 pixels inside the edge it crossed: with a width of 300
  // the left edge lands at the area's width - 350, with a height of 200 the top at its height -
  // 250. One that is too large keeps its corner and shrinks to the area's width - 50 and height -
  // 100.
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    QWidget Form;
    // This size differs from every stored one. Only the row with another resolution expects it
    // back, which shows that the stored size was ignored there.
    Form.resize(250, 150);
    Form.setMinimumWidth(C.MinWidth);
    // Each coordinate is given twice, once for the primary screen and once for several screens, so
    // the result does not depend on which pair is used.
    TFormPos Pos{C.X, C.X, C.Y, C.Y, C.W, C.H, 0, C.Dpi};
    ApplyFormPos(Pos, &Form);
    EXPECT_EQ(Form.geometry(), C.Expected);
    EXPECT_EQ(Pos.wdiff, C.WDiff);
    // The stored width leaves out what the minimum added: the window is 340 wide, wdiff is 40 and
    // w stays 300.
    EXPECT_EQ(Pos.w, C.Expected.width() - C.WDiff);
    EXPECT_EQ(Pos.h, C.Expected.height());
  }
}

TEST(SaveFormPos, TakesOnlyAShownWindow) {
  QWidget Form;
  Form.setGeometry(WorkArea().x() + 60, WorkArea().y() + 70, 320, 240);
  // Eight different values, so that each field shows whether it was written.
  TFormPos Pos{1, 2, 3, 4, 5, 6, 7, 8};
  // The window has a geometry but is not shown yet, so the call must leave the stored place alone.
  SaveFormPos(Pos, &Form);
  EXPECT_EQ(Pos.xprim, 1);
  EXPECT_EQ(Pos.w, 5);
  Form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&Form));
  SaveFormPos(Pos, &Form);
  EXPECT_EQ(Pos.xprim, Form.x());
  EXPECT_EQ(Pos.yprim, Form.y());
  EXPECT_EQ(Pos.w, 320);
  EXPECT_EQ(Pos.h, 240);
  // One screen: the place of several screens and the rest stay.
  EXPECT_EQ(Pos.xmult, 2);
  EXPECT_EQ(Pos.ymult, 4);
  EXPECT_EQ(Pos.wdiff, 7);
  EXPECT_EQ(Pos.dpi, 8);
}

// A dialog with a place of its own in a settings file of the test's own.
class KeptPlace : public ::testing::Test {
protected:
  void SetUp() override { SettingsFileName = Dir / "Zembra.ini"; }
  void TearDown() override { SettingsFileName = Saved; }

  // Builds the same dialog each time. The name given to KeepPlace is the key under which the tests
  // read and write the place in the settings file, so they must agree.
  static std::unique_ptr<TZvDialog> Dialog() {
    auto D = std::make_unique<TZvDialog>();
    auto* Layout = new QVBoxLayout(D.get());
    Layout->addWidget(new QLabel(QStringLiteral("Progress of the backup"), D.get()));
    D->KeepPlace("StatusWindow");
    return D;
  }

  zvtest::TempDir Dir;
  // Initialised when the fixture is constructed, before SetUp replaces the global name, so it
  // holds the name to put back.
  const std::string Saved = SettingsFileName;
};

TEST_F(KeptPlace, OpensWhereItWasClosed) {
  const QRect A = WorkArea();
  const QRect Left(A.x() + 120, A.y() + 90, 420, 260);
  QPoint Corner;  // of the frame
  {
    // The first dialog is destroyed at the end of this block. The second one can then learn the
    // place only from the settings file.
    auto D = Dialog();
    D->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(D.get()));
    D->setGeometry(Left);
    // The geometry set above is the client area, while pos() is the corner of the frame. The
    // stored coordinates are compared with the frame corner, the stored size with the client
    // width.
    Corner = D->pos();
    D->done(mrOk);
  }
  TFormPos Stored;
  ASSERT_TRUE(LoadFormPos(SettingsFileName, "StatusWindow", Stored));
  EXPECT_EQ(Stored.xprim, Corner.x());
  // Taken from the other pair than the x above: closing fills both the primary place and the one
  // for several screens when none was stored before.
  EXPECT_EQ(Stored.ymult, Corner.y());
  EXPECT_EQ(Stored.w, 420);
  EXPECT_EQ(Stored.dpi, ScreenDpi());

  auto Again = Dialog();
  Again->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(Again.get()));
  EXPECT_EQ(Again->geometry(), Left);
  Again->reject();
}

TEST_F(KeptPlace, AStoredPlaceOffTheScreenComesBackInside) {
  TIniWriteError Error;
  // Both coordinate pairs lie far outside, so the dialog has to correct the place whichever pair
  // it reads.
  ASSERT_TRUE(StoreFormPos(SettingsFileName, "StatusWindow",
                           TFormPos{-3000, -3000, -2000, -2000, 400, 250, 0, ScreenDpi()}, Error));
  auto D = Dialog();
  D->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(D.get()));
  // The frame is checked, not just the client area, so that the title bar stays within reach too.
  EXPECT_TRUE(WorkArea().contains(D->frameGeometry())) << D->frameGeometry().x() << "," << D->frameGeometry().y();
  EXPECT_EQ(D->size(), QSize(400, 250));
  D->reject();
}

TEST_F(KeptPlace, WithoutAStoredPlaceTheCallersPositionCounts) {
  auto D = Dialog();
  // Each test has a fresh folder and so no stored place, which leaves the position set here as the
  // one to use.
  D->SetPosition(TPoint{WorkArea().x() + 30, WorkArea().y() + 40});
  D->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(D.get()));
  EXPECT_EQ(D->pos(), QPoint(WorkArea().x() + 30, WorkArea().y() + 40));
  D->reject();
}

// Counts the tool-tip requests that reach it.
class TTipButton : public QPushButton {
public:
  using QPushButton::QPushButton;
  int Tips = 0;
  bool event(QEvent* Event) override {
    if (Event->type() == QEvent::ToolTip) ++Tips;
    return QPushButton::event(Event);
  }
};

TEST(SetShowHintAll, SwitchesTheToolTipsOfAWholeWindow) {
  QWidget Window;
  auto* Layout = new QVBoxLayout(&Window);
  // The button sits inside a nested widget, not directly in the window, so the switch has to reach
  // deeper than the direct children.
  auto* Box = new QWidget(&Window);
  auto* Inner = new QVBoxLayout(Box);
  auto* Button = new TTipButton(QStringLiteral("Start"), Box);
  Button->setToolTip(QStringLiteral("Start the backup"));
  Inner->addWidget(Button);
  Layout->addWidget(Box);
  // sendEvent delivers at once, so the counter can be compared right after it. A request that is
  // filtered out on the way never reaches the button's event() and leaves the counter as it was.
  auto AskTip = [&] {
    const int Before = Button->Tips;
    QHelpEvent Event(QEvent::ToolTip, QPoint(2, 2), Button->mapToGlobal(QPoint(2, 2)));
    QApplication::sendEvent(Button, &Event);
    return Button->Tips > Before;
  };
  EXPECT_TRUE(AskTip());
  SetShowHintAll(&Window, false);
  EXPECT_FALSE(AskTip());
  SetShowHintAll(&Window, true);
  EXPECT_TRUE(AskTip());
  // The last request may have left a tip on the screen, which would outlive this test.
  QToolTip::hideText();
}

TEST(AppendEditText, AppendsAndLeavesTheCaretAtTheEnd) {
  QWidget Window;
  auto* Line = new QLineEdit(QStringLiteral("%date%"), &Window);
  auto* Memo = new QPlainTextEdit(QStringLiteral("first line\n"), &Window);
  Window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&Window));
  // With everything selected, plain insertion would replace "%date%". The call has to drop the
  // selection and append.
  Line->selectAll();
  AppendEditText(Line, QStringLiteral("_%time%"));
  EXPECT_EQ(Line->text(), "%date%_%time%");
  EXPECT_FALSE(Line->hasSelectedText());
  EXPECT_EQ(Line->cursorPosition(), Line->text().size());
  EXPECT_TRUE(Line->hasFocus());
  // No line break is added: "second" starts a new line only because the memo already ends with
  // one.
  AppendEditText(Memo, QStringLiteral("second"));
  EXPECT_EQ(Memo->toPlainText(), "first line\nsecond");
  EXPECT_TRUE(Memo->textCursor().atEnd());
  EXPECT_TRUE(Memo->hasFocus());
}

TEST(FileTypeItems, PairsOfNameAndMasks) {
  struct TCase {
    const char* Spec;
    QStringList Items;
  } Cases[] = {
      {"Task files|*.buj|All files|*", {"Task files (*.buj)", "All files (*)"}},
      {"Logs|*.log;*.txt", {"Logs (*.log *.txt)"}},
      {"Logs|*.log|Other", {"Logs (*.log)", "Other"}},
      {"", {""}},
  };
  // Names and masks alternate. The semicolons between masks become blanks, as Qt's name filters
  // expect, so "*.log;*.txt" turns into "(*.log *.txt)". A last name without a mask stands alone,
  // and an empty specification gives one empty item, not an empty list.
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Spec);
    EXPECT_EQ(FileTypeItems(C.Spec), C.Items);
  }
  QFileDialog Dialog;
  SetFileTypeItems(&Dialog, "Task files|*.buj|All files|*");
  EXPECT_EQ(Dialog.nameFilters(), (QStringList{"Task files (*.buj)", "All files (*)"}));
}

TEST(DelayWithMessages, TimersRunWhileItWaits) {
  bool Fired = false;
  // A timer of zero length still needs the event loop. It fires only if the wait processes events;
  // a plain sleep would leave Fired false.
  QTimer::singleShot(0, [&] { Fired = true; });
  DelayWithMessages(1);
  EXPECT_TRUE(Fired);
}

// The desktop cannot open the page (xdg-open ends with 3, later) or the
// page is missing (at once): either way the user is told in a box.
TEST(ShowHelpTopic, HelpThatCannotBeShownIsReported) {
  zvtest::TempDir Dir;
  const std::string SavedProgDir = ProgDir;
  // The trailing slash is needed, because folder and file names are appended directly.
  ProgDir = Dir / "prog/";
  fs::create_directories(ProgDir + "zve-help");
  zvtest::WriteFileBytes(ProgDir + "zve-help/index.html", "<html/>");
  fs::create_directories(Dir / "bin");
  zvtest::WriteFileBytes(Dir / "bin/xdg-open", "#!/bin/sh\nexit 3\n");
  fs::permissions(Dir / "bin/xdg-open", fs::perms::owner_all);
  // The folder with the failing xdg-open comes first, so it is found before one that is installed.
  zvtest::ScopedEnv Path{"PATH", Dir / "bin:/usr/bin:/bin"};
  zvtest::FakeDisplay Display(Dir / "wayland-0");

  for (const char* Topic : {"", "zv-missing.html"}) {
    SCOPED_TRACE(Topic);
    std::string Shown;
    bool Answered = false;
    AnswerNextDialog([&](QDialog* Box) {
      Shown = Find<QLabel>(Box, "stInfo")->text().toStdString();
      Answered = true;
      zvuitest::Key(Box, Qt::Key_Escape);
    });
    ShowHelpTopic(Topic);
    // The box may appear only after ShowHelpTopic has returned. The wait keeps events running, and
    // it must come before the end of this pass because the answer writes to the locals of this
    // pass.
    EXPECT_TRUE(QTest::qWaitFor([&] { return Answered; }, 60000));
    EXPECT_EQ(Shown, "Help is not available on this system!");
  }
  ProgDir = SavedProgDir;
}

// A web page the desktop cannot open (no xdg-open at all, or one that
// fails) is reported with what to install; the program goes on.
TEST(OpenWebAddress, PageThatCannotBeOpenedIsReported) {
  zvtest::TempDir Dir;
  fs::create_directories(Dir / "failing");
  zvtest::WriteFileBytes(Dir / "failing/xdg-open", "#!/bin/sh\nexit 3\n");
  fs::permissions(Dir / "failing/xdg-open", fs::perms::owner_all);
  fs::create_directories(Dir / "none");
  zvtest::FakeDisplay Display(Dir / "wayland-0");
  const std::string Url = "https://www.example.org/";
  for (const std::string& Bin : {Dir / "none", Dir / "failing"}) {
    SCOPED_TRACE(Bin);
    // The whole search path is this one folder, so an installed xdg-open cannot be found. The
    // failing script still runs, as it names its shell by full path and uses only the built-in
    // exit.
    zvtest::ScopedEnv Path{"PATH", Bin};
    std::string Shown;
    bool Answered = false;
    AnswerNextDialog([&](QDialog* Box) {
      Shown = Find<QLabel>(Box, "stInfo")->text().toStdString();
      Answered = true;
      zvuitest::Key(Box, Qt::Key_Escape);
    });
    OpenWebAddress(Url);
    EXPECT_TRUE(QTest::qWaitFor([&] { return Answered; }, 60000));
    EXPECT_NE(Shown.find(Url), std::string::npos) << Shown;
    EXPECT_NE(Shown.find("xdg-utils"), std::string::npos) << Shown;
  }
}

}  // namespace
