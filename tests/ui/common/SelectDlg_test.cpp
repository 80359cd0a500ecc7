// The select dialog answered as a user answers it: answer buttons, the
// cancel button, Escape, the close button, the check box, Enter on the
// preselected button; where the buttons sit; captions and the bold message;
// the question asked from a worker thread and without a display.
#include "ui/common/SelectDlg.h"

#include <QAccessible>
#include <QCheckBox>
#include <QEventLoop>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <set>
#include <thread>

#include "support/TestSupport.h"
#include "support/UiTestSupport.h"
#include "ui/common/FormUtils.h"

namespace {

using zvuitest::AnswerNextDialog;
using zvuitest::Find;

// Checks the select dialog's answer code and its looks. Answers are numbered from 0 in the order
// of the button array, 256 is added when the check box is ticked, and -1 stands for cancel; the
// same coding is used for the preselection. Most tests queue a handler first and then make the
// blocking call, directly or through Ask, since the handler is what closes the dialog. The last
// ones ask from a worker thread, and from a second process of this same program that has no
// display.
const TButtonArray kTwo = {"Only current", "Cancel all"};
const TButtonArray kThree = {"Definitely", "To recycle bin", "Keep"};

// Keeps title, message, type, bold format and cancel text fixed so that a test varies only
// buttons, check box text and preselection. The handler is queued before Execute, which returns
// only after the dialog has closed.
int Ask(const TButtonArray& Buttons, const std::string& Option, int PreSelection,
        std::function<void(QDialog*)> Answer) {
  AnswerNextDialog(std::move(Answer));
  TSelectDialog Dialog;
  return Dialog.Execute(kDefaultDialogPos, "Backup", "An automatic backup is running!\r\nCancel it?", mtConfirmation,
                        TFontStyles{fsBold}, Buttons, Option, 0, PreSelection, "Continue");
}

// Ticked, the second answer gives 1 + 256 = 257, but the cancel button stays -1 whether ticked or
// not. With an empty button array the cancel button is the only answer and counts as number 0: a
// click gives 0, or 256 when ticked, and Escape gives 0 too, while closing the window still gives
// -1. In the "unticked again" row the preselection 256 has ticked the box already, so Tick clears
// it and the result is 1.
TEST(SelectDialog, ResultIsThePressedButtonPlus256WhenTicked) {
  // The box reaches across the dialog: a click in its middle may miss its
  // text, so it is ticked with the space bar.
  const auto Tick = [](QDialog* D) {
    auto* Box = Find<QCheckBox>(D, "cbOption");
    Box->setFocus();
    QTest::keyClick(Box, Qt::Key_Space);
  };
  struct Case {
    const char* Name;
    TButtonArray Buttons;
    std::string Option;
    int PreSelection;
    std::function<void(QDialog*)> Answer;
    int Result;
  } Cases[] = {
      {"first answer", kThree, "", 0, [](QDialog* D) { zvuitest::Click(D, "btAnswer0"); }, 0},
      {"last answer", kThree, "", 0, [](QDialog* D) { zvuitest::Click(D, "btAnswer2"); }, 2},
      {"answer ticked", kTwo, "For all tasks", 0, [&](QDialog* D) { Tick(D); zvuitest::Click(D, "btAnswer1"); }, 257},
      {"answer unticked again", kTwo, "For all tasks", 256,
       [&](QDialog* D) { Tick(D); zvuitest::Click(D, "btAnswer1"); }, 1},
      {"cancel button, ticked", kTwo, "For all tasks", 0, [&](QDialog* D) { Tick(D); zvuitest::Click(D, "btCancel"); },
       -1},
      {"Escape", kTwo, "", 0, [](QDialog* D) { zvuitest::Key(D, Qt::Key_Escape); }, -1},
      {"close button", kTwo, "", 0, [](QDialog* D) { D->close(); }, -1},
      {"Enter on the preselected answer", kThree, "", 2, [](QDialog* D) { zvuitest::Key(D, Qt::Key_Return); }, 2},
      {"Enter on the preselected cancel button", kThree, "", -1, [](QDialog* D) { zvuitest::Key(D, Qt::Key_Return); },
       -1},
      {"only button", {}, "", 0, [](QDialog* D) { zvuitest::Click(D, "btCancel"); }, 0},
      {"only button, ticked", {}, "Do not ask again", 0, [&](QDialog* D) { Tick(D); zvuitest::Click(D, "btCancel"); },
       256},
      {"only button, Escape", {}, "", 0, [](QDialog* D) { zvuitest::Key(D, Qt::Key_Escape); }, 0},
      {"only button, close button", {}, "", 0, [](QDialog* D) { D->close(); }, -1},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    EXPECT_EQ(Ask(C.Buttons, C.Option, C.PreSelection, C.Answer), C.Result);
  }
}

TEST(SelectDialog, PreselectionFocusesAButtonAndMayTickTheBox) {
  struct Case {
    const char* Name;
    std::string Option;
    // 257 means answer 1 with the box ticked. A negative number, or one not below the number of
    // answers, such as 2 or 9 with two buttons, falls to the cancel button and leaves the box
    // unticked.
    int PreSelection;
    const char* Focused;
    bool Ticked;
    int Result;  // of Enter
  } Cases[] = {
      {"second answer, ticked", "For all tasks", 256 + 1, "btAnswer1", true, 257},
      {"first answer, ticked", "For all tasks", 256, "btAnswer0", true, 256},
      {"negative", "For all tasks", -1, "btCancel", false, -1},
      {"the number of answers", "For all tasks", 2, "btCancel", false, -1},
      {"past the answers", "For all tasks", 9, "btCancel", false, -1},
      {"no check box", "", 256 + 1, "btAnswer1", false, 1},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    const int Result = Ask(kTwo, C.Option, C.PreSelection, [&](QDialog* D) {
      // Stops the handler here when nothing has the focus, as the next line would follow a null
      // pointer.
      ASSERT_NE(D->focusWidget(), nullptr);
      EXPECT_EQ(D->focusWidget()->objectName(), C.Focused);
      auto* Box = Find<QCheckBox>(D, "cbOption");
      // Without an option text the box exists but is hidden and unticked, so a preselection of 257
      // still focuses answer 1 and Enter gives a plain 1.
      EXPECT_EQ(Box->isVisible(), !C.Option.empty());
      EXPECT_EQ(Box->isChecked(), C.Ticked);
      zvuitest::Key(D, Qt::Key_Return);
    });
    EXPECT_EQ(Result, C.Result);
  }
}

// Row and column of every button: rows by height on the screen, columns
// counted from the right-most one (all buttons are equally wide).
std::map<QString, std::pair<int, int>> ButtonCells(QDialog* D) {
  const QList<QPushButton*> Buttons = D->findChildren<QPushButton*>();
  // The set sorts the distinct heights, so a button's place in it is its row, with 0 at the top.
  std::set<int> Tops;
  int Right = 0;
  for (QPushButton* B : Buttons) {
    Tops.insert(B->y());
    Right = std::max(Right, B->x());
  }
  std::map<QString, std::pair<int, int>> Cells;
  for (QPushButton* B : Buttons) {
    // The column below is worked out by dividing by the button's width, which only means something
    // if the widths are equal.
    EXPECT_EQ(B->width(), Buttons.front()->width()) << B->objectName().toStdString();
    const int Row = static_cast<int>(std::distance(Tops.begin(), Tops.find(B->y())));
    // Rounding swallows the gaps between buttons. With buttons 100 wide and 6 apart, the
    // right-most has distance 0 and is column 2, the next 106 / 100, rounded to 1, is column 1,
    // and the third 212 / 100, rounded to 2, is column 0.
    const int Column = 2 - static_cast<int>(std::lround(double(Right - B->x()) / B->width()));
    Cells[B->objectName()] = {Row, Column};
  }
  return Cells;
}

// Cancel keeps column 2 of the last row, and answers fill the cells before it. Five answers and
// cancel make two full rows; three answers fill the first row, so cancel stands alone in the
// second; a single answer moves to column 1, next to cancel.
TEST(SelectDialog, AnswersFillRowsOfThreeAndCancelIsRightMost) {
  using Cells = std::map<QString, std::pair<int, int>>;
  struct Case {
    TButtonArray Buttons;
    Cells Expected;
  } Cases[] = {
      {{"A", "B", "C", "D", "E"},
       {{"btAnswer0", {0, 0}}, {"btAnswer1", {0, 1}}, {"btAnswer2", {0, 2}},
        {"btAnswer3", {1, 0}}, {"btAnswer4", {1, 1}}, {"btCancel", {1, 2}}}},
      {{"A", "B", "C"}, {{"btAnswer0", {0, 0}}, {"btAnswer1", {0, 1}}, {"btAnswer2", {0, 2}}, {"btCancel", {1, 2}}}},
      {{"A"}, {{"btAnswer0", {0, 1}}, {"btCancel", {0, 2}}}},
      {{}, {{"btCancel", {0, 2}}}},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Buttons.size());
    Cells Seen;
    EXPECT_EQ(Ask(C.Buttons, "", 0, [&](QDialog* D) {
                // The cells are read while the dialog is open, when its layout has placed the
                // buttons, and kept outside for the comparison afterwards.
                Seen = ButtonCells(D);
                D->close();
              }),
              -1);
    EXPECT_EQ(Seen, C.Expected);
  }
}

TEST(SelectDialog, CaptionsIconAndCancelText) {
  struct Case {
    // An empty title is replaced by a caption that follows from the type, except for mtCustom,
    // which leaves it empty; a given title wins. An empty DefaultButton likewise becomes "Cancel".
    std::string Title;
    TMsgDlgType Type;
    std::string DefaultButton;
    const char* Caption;
    const char* Icon;  // its name; "": none shown
    const char* Cancel;
  } Cases[] = {
      {"", mtConfirmation, "", "Confirm", "Question", "Cancel"},
      {"", mtWarning, "", "Warning", "Warning", "Cancel"},
      {"", mtError, "", "Error", "Error", "Cancel"},
      {"", mtInformation, "", "Information", "Information", "Cancel"},
      {"", mtCustom, "Close", "", "", "Close"},
      {"Delete directory", mtConfirmation, "Continue", "Delete directory", "Question", "Continue"},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Caption);
    AnswerNextDialog([&](QDialog* D) {
      EXPECT_EQ(D->windowTitle(), C.Caption);
      EXPECT_EQ(Find<QLabel>(D, "imgIcon")->isVisible(), *C.Icon != 0);
      EXPECT_EQ(Find<QLabel>(D, "imgIcon")->accessibleName(), C.Icon);
      // A screen reader meets an alert that says its message, in one line.
      QAccessibleInterface* Face = QAccessible::queryAccessibleInterface(D);
      ASSERT_NE(Face, nullptr);
      EXPECT_EQ(Face->role(), QAccessible::AlertMessage);
      // The \r\n of the message becomes a blank for the screen reader but a line break in the
      // visible caption.
      EXPECT_EQ(Face->text(QAccessible::Description), "Delete \"/home/ann/old\"");
      // Qt marks a button's shortcut letter with & in its text, so the mark is taken out before
      // comparing.
      EXPECT_EQ(Find<QPushButton>(D, "btCancel")->text().remove(QLatin1Char('&')), C.Cancel);
      EXPECT_EQ(Find<QLabel>(D, "stCaption")->text(), "Delete\n\"/home/ann/old\"");
      zvuitest::Click(D, "btAnswer0");
    });
    TSelectDialog Dialog;
    EXPECT_EQ(Dialog.Execute(kDefaultDialogPos, C.Title, "Delete\r\n\"/home/ann/old\"", C.Type, TFontStyles{fsBold},
                             kTwo, "", 0, 0, C.DefaultButton),
              0);
  }
}

TEST(SelectDialog, BoldMessageIsGivenAQuarterMoreRoom) {
  const std::string Long = "The destination /media/backup/weekly/2024 holds files of another task";
  const auto CaptionWidth = [&](TFontStyles Format) {
    TSelectDialog Dialog;
    // Prepare alone sets the caption's minimum width, so the dialog need not be shown and no
    // handler is queued.
    Dialog.Prepare("", Long, mtConfirmation, Format, kTwo, "", 0, 0, "");
    return Find<QLabel>(&Dialog, "stCaption")->minimumWidth();
  };
  // This dialog only lends its font, so that the text is measured in the font the dialogs start
  // with.
  TSelectDialog Plain;
  const int TextWidth = MaxLineWidthInFont(QString::fromStdString(Long), Plain.font());
  EXPECT_EQ(CaptionWidth(TFontStyles{}), TextWidth);
  // Multiplied before dividing, as whole numbers: a width of 401 gives 2005 / 4 = 501, while 5 / 4
  // taken first would be 1.
  EXPECT_EQ(CaptionWidth(TFontStyles{fsBold}), TextWidth * 5 / 4);
}

TEST(SelectDialog, AskedFromAWorkerThread) {
  AnswerNextDialog([](QDialog* D) { zvuitest::Click(D, "btAnswer1"); });
  QEventLoop Loop;
  // -2 is no answer code the tests expect, so a result that was not written cannot pass for one.
  int Result = -2;
  std::thread Worker([&] {
    Result = ButtonSelectDialog("", "Delete \"/tmp/x\"", mtConfirmation, TFontStyles{fsBold}, kTwo, "", 0, 0, "");
    // Posted to the loop's thread, so it also works when the worker finishes before exec begins.
    QMetaObject::invokeMethod(&Loop, &QEventLoop::quit, Qt::QueuedConnection);
  });
  Loop.exec();
  Worker.join();
  EXPECT_EQ(Result, 1);
}

// Without an application: the question goes to standard error and the
// answer is the cancel button's.
TEST(SelectDialogHelper, Main) {
  // In a normal run of all tests this one is skipped; it does its work only in the process started
  // by the test below, which sets the variable.
  if (!std::getenv("ZV_SELECT_HELPER")) GTEST_SKIP() << "only runs as the helper of the other tests";
  const int Result =
      ButtonSelectDialog("Backup", "Cancel the running backup?", mtConfirmation, TFontStyles{}, kTwo, "", 0, 1, "");
  // Ends the process at once, without static destructors or exit handlers, and turns the answer
  // into the exit code. The preselection was 1, so a -1 shows that cancel was answered and not the
  // preselected button.
  std::_Exit(Result == -1 ? 0 : 1);
}

TEST(SelectDialog, WithoutADisplayAnswersCancelAndSaysSo) {
  // On Linux this link names the running program, so the helper is the same test binary.
  const std::string Self = std::filesystem::read_symlink("/proc/self/exe");
  // The display variables are removed for the child alone, and standard error is joined to
  // standard output so that the question can be found in R.out.
  const auto R = zvtest::Run("env -u QT_QPA_PLATFORM -u DISPLAY -u WAYLAND_DISPLAY ZV_TEST_WITHOUT_APPLICATION=1 "
                             "ZV_SELECT_HELPER=1 " +
                             zvtest::ShellQuote(Self) + " --gtest_filter=SelectDialogHelper.Main 2>&1");
  EXPECT_EQ(R.exitCode, 0) << R.out;
  // A skipped test also ends with exit code 0, so the printed question is what proves that the
  // helper really asked.
  EXPECT_NE(R.out.find("Backup: Cancel the running backup?"), std::string::npos) << R.out;
}

}  // namespace
