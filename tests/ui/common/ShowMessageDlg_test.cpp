// The message box as a user meets it: which buttons a message type offers,
// what each button, Escape, Enter and the window's close button answer,
// the caption taken from the text, the box that closes itself, and a
// question asked from a worker thread.
#include "ui/common/ShowMessageDlg.h"

#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QThread>
#include <gtest/gtest.h>
#include <thread>

#include "core/MessageBox.h"
#include "support/UiTestSupport.h"

namespace {

using zvuitest::AnswerNextDialog;
using zvuitest::Find;

// One row of the table that drives the tests of buttons, Escape and Enter: a message type with a
// requested default, and what the box must then show and answer. Texts, Results and DefaultIndex
// share one index, that of kButtonNames.
struct TButtonSet {
  TMsgDialogType Type;
  TMsgDlgBtn Default;
  // Text of btLeft, btCenter, btClose; nullptr: hidden.
  const char* Texts[3];
  // The result of each button in the order of Texts. The 0 of a hidden button is never compared,
  // because the tests skip it.
  TModalResult Results[3];
  // Which button is the default (-1: none).
  int DefaultIndex;
  // Equal to the result of btClose in every row, whatever the default button is.
  TModalResult EscapeResult;
  // The caption the box takes from its type when the text brings none of its own.
  const char* Caption;
};

// Types with the same buttons can differ in their answers: "&Yes" gives mrYes for mdtConfirm but
// mrOk for mdtConfirmError. A default of mbCancel in mdtConfirmError, or of mbYes in
// mdtConfirmRetry, leaves the box without a default button. With mdtConfirmYesNo the Yes button
// moves to btLeft, and btCenter means No.
const TButtonSet kSets[] = {
    {mdtInformation, mbOK, {nullptr, nullptr, "&Close"}, {0, 0, mrCancel}, 2, mrCancel, "Information"},
    {mdtWarning, mbOK, {nullptr, nullptr, "&Close"}, {0, 0, mrCancel}, 2, mrCancel, "Warning"},
    {mdtError, mbClose, {nullptr, nullptr, "&Close"}, {0, 0, mrCancel}, 2, mrCancel, "Error"},
    {mdtConfirm, mbYes, {nullptr, "&Yes", "&No"}, {0, mrYes, mrNo}, 1, mrNo, "Confirm"},
    {mdtConfirm, mbNo, {nullptr, "&Yes", "&No"}, {0, mrYes, mrNo}, 2, mrNo, "Confirm"},
    {mdtConfirmCancel, mbYes, {nullptr, "&Yes", "&Cancel"}, {0, mrYes, mrCancel}, 1, mrCancel, "Confirm"},
    {mdtConfirmError, mbYes, {nullptr, "&Yes", "&Cancel"}, {0, mrOk, mrCancel}, 1, mrCancel, "Error"},
    {mdtConfirmError, mbCancel, {nullptr, "&Yes", "&Cancel"}, {0, mrOk, mrCancel}, -1, mrCancel, "Error"},
    {mdtConfirmRetry, mbYes, {nullptr, "&Retry", "&Cancel"}, {0, mrRetry, mrCancel}, -1, mrCancel, "Error"},
    {mdtConfirmRetry, mbRetry, {nullptr, "&Retry", "&Cancel"}, {0, mrRetry, mrCancel}, 1, mrCancel, "Error"},
    {mdtConfirmYesNo, mbNo, {"&Yes", "&No", "&Cancel"}, {mrYes, mrNo, mrCancel}, 1, mrCancel, "Confirm"},
    {mdtConfirmYesNo, mbYes, {"&Yes", "&No", "&Cancel"}, {mrYes, mrNo, mrCancel}, 0, mrCancel, "Confirm"},
};

// The order has to match Texts and Results in TButtonSet, which are read with the same index.
const char* const kButtonNames[3] = {"btLeft", "btCenter", "btClose"};

// Shows the box for Text, lets Answer act on it, and gives the result. An
// answer that leaves an untimed box open fails (and closes it with -1); a
// mnemonic clicks its button a moment later, as a button pressed by hand.
TModalResult Show(const std::string& Text, TMsgDialogType Type, TMsgDlgBtn Default,
                  std::function<void(QDialog*)> Answer, int Delay = 0) {
  // Registered first, because Execute does not return before the box is closed. The lambda holds
  // copies of Answer and Delay.
  AnswerNextDialog([Answer, Delay](QDialog* Box) {
    Answer(Box);
    // The wait lets events run, so a delayed mnemonic click can still arrive. A box with a Delay
    // is not waited for, as it may stay open until its own timer ends it.
    if (Delay == 0 && !QTest::qWaitFor([Box] { return !Box->isVisible(); }, 2000)) {
      ADD_FAILURE() << "the box stayed open";
      // Without this, Execute would never return and the whole run would hang instead of reporting
      // one failure.
      Box->done(-1);
    }
  });
  TShowMsgDialog Box;
  TPoint Pos = kDefaultDialogPos;
  return Box.Execute(Pos, Text, Delay, Type, Default, dmActiveForm);
}

TEST(ShowMsgDialog, EveryTypeShowsItsButtonsAndEachButtonAnswers) {
  for (const TButtonSet& Set : kSets) {
    SCOPED_TRACE(testing::Message() << "type " << Set.Type << " default " << Set.Default);
    // Pressing a button closes the box, so each visible button gets a box of its own. The row for
    // mdtConfirmYesNo shows three, the one for mdtError only one.
    for (int Pressed = 0; Pressed < 3; ++Pressed) {
      if (!Set.Texts[Pressed]) continue;
      const TModalResult Result = Show("Question?", Set.Type, Set.Default, [&](QDialog* Box) {
        EXPECT_EQ(Box->windowTitle().toStdString(), Set.Caption);
        for (int I = 0; I < 3; ++I) {
          auto* Button = Find<QPushButton>(Box, kButtonNames[I]);
          EXPECT_EQ(Button->isVisible(), Set.Texts[I] != nullptr) << kButtonNames[I];
          if (!Set.Texts[I]) continue;
          EXPECT_EQ(Button->text().toStdString(), Set.Texts[I]);
          // With a DefaultIndex of -1 no index is equal, so this demands that none of the visible
          // buttons is the default.
          EXPECT_EQ(Button->isDefault(), I == Set.DefaultIndex) << kButtonNames[I];
        }
        EXPECT_TRUE(Find<QLabel>(Box, "imgIcon")->isVisible());
        zvuitest::Click(Box, kButtonNames[Pressed]);
      });
      EXPECT_EQ(Result, Set.Results[Pressed]) << kButtonNames[Pressed];
    }
  }
}

TEST(ShowMsgDialog, EscapeAndTheCloseButtonGiveTheCancelButtonsResult) {
  for (const TButtonSet& Set : kSets) {
    SCOPED_TRACE(testing::Message() << "type " << Set.Type);
    // For mdtConfirm both ways of leaving give mrNo, the result of its "&No" button; for
    // mdtConfirmCancel they give mrCancel.
    EXPECT_EQ(Show("Question?", Set.Type, Set.Default, [](QDialog* Box) { zvuitest::Key(Box, Qt::Key_Escape); }),
              Set.EscapeResult);
    EXPECT_EQ(Show("Question?", Set.Type, Set.Default, [](QDialog* Box) { Box->close(); }), Set.EscapeResult);
  }
}

TEST(ShowMsgDialog, EnterChoosesOnlyTheDefaultButton) {
  for (const TButtonSet& Set : kSets) {
    SCOPED_TRACE(testing::Message() << "type " << Set.Type << " default " << Set.Default);
    // The text has the focus when the box opens; Enter goes to the default
    // button, and without one nothing happens until Escape.
    const TModalResult Result = Show("Question?", Set.Type, Set.Default, [](QDialog* Box) {
      EXPECT_EQ(Box->focusWidget(), Box->findChild<QLabel*>("stInfo"));
      zvuitest::Key(Box, Qt::Key_Return);
      // Only the rows without a default button get here with an open box; Escape then ends it, so
      // that Show does not report it as left open.
      if (Box->isVisible()) zvuitest::Key(Box, Qt::Key_Escape);
    });
    // For example, mdtConfirmYesNo with mbNo has index 1 and gives mrNo, while mdtConfirmError
    // with mbCancel has index -1 and gives its EscapeResult, mrCancel.
    EXPECT_EQ(Result, Set.DefaultIndex < 0 ? Set.EscapeResult : Set.Results[Set.DefaultIndex]);
  }
}

TEST(ShowMsgDialog, MnemonicsPressTheirButtons) {
  EXPECT_EQ(Show("Save?", mdtConfirmYesNo, mbYes, [](QDialog* Box) { zvuitest::Key(Box, Qt::Key_N, Qt::AltModifier); }),
            mrNo);
  // This box has no default button, since mbYes is not among its buttons; the mnemonic works all
  // the same.
  EXPECT_EQ(Show("Again?", mdtConfirmRetry, mbYes, [](QDialog* Box) { zvuitest::Key(Box, Qt::Key_R, Qt::AltModifier); }),
            mrRetry);
}

// A screen reader meets an alert: the title as its name, the message as
// its description, and an icon named by the kind of the message.
TEST(ShowMsgDialog, CaptionComesFromTheTextBeforeTheFirstBar) {
  // Heard: what a reader hears of the message, in one line.
  struct Case {
    const char* Text;
    TMsgDialogType Type;
    // An empty part before the bar counts as no caption: "|Body" gets "Warning" from its type.
    // Only the first bar divides, so later ones stay in the message.
    const char* Caption;
    // A CR LF pair becomes a single line break in the label, and a space in Heard.
    const char* Message;
    const char* Heard;
    const char* Icon;
  } Cases[] = {
      {"Title|Body", mdtInformation, "Title", "Body", "Body", "Information"},
      {"Title|Body|more", mdtError, "Title", "Body|more", "Body|more", "Error"},
      {"|Body", mdtWarning, "Warning", "Body", "Body", "Warning"},
      {"No caption here", mdtConfirm, "Confirm", "No caption here", "No caption here", "Question"},
      {"Line one\r\nLine two", mdtError, "Error", "Line one\nLine two", "Line one Line two", "Error"},
      {"Hint only", mdtCustom, "", "Hint only", "Hint only", ""},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Text);
    TShowMsgDialog Box;
    // Prepare fills the box without showing it, so no answer has to be registered.
    Box.Prepare(C.Text, 0, C.Type, mbYes);
    EXPECT_EQ(Box.windowTitle().toStdString(), C.Caption);
    EXPECT_EQ(Find<QLabel>(&Box, "stInfo")->text().toStdString(), C.Message);
    EXPECT_EQ(Find<QLabel>(&Box, "stInfo")->accessibleName().toStdString(), C.Heard);
    QAccessibleInterface* Face = QAccessible::queryAccessibleInterface(&Box);
    ASSERT_NE(Face, nullptr);
    EXPECT_EQ(Face->role(), QAccessible::AlertMessage);
    EXPECT_EQ(Face->text(QAccessible::Name).toStdString(), C.Caption);
    EXPECT_EQ(Face->text(QAccessible::Description).toStdString(), C.Heard);
    EXPECT_EQ(Find<QLabel>(&Box, "imgIcon")->accessibleName().toStdString(), C.Icon);
  }
}

TEST(ShowMsgDialog, AutoCloseTimeFollowsDelayOrTextLength) {
  struct Case {
    TMsgDialogType Type;
    int Delay;
    bool Runs;
    // Milliseconds. A Delay is in seconds, so 5 gives 5000. A custom message without one gets 2000
    // plus 120 for each character: ten characters make 3200. An error without a Delay runs no
    // timer at all.
    int Interval;
  } Cases[] = {
      {mdtCustom, 0, true, 2000 + 120 * 10},
      {mdtError, 5, true, 5000},
      {mdtInformation, 3, true, 3000},
      {mdtError, 0, false, 0},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(testing::Message() << C.Type << " " << C.Delay);
    TShowMsgDialog Box;
    Box.Prepare("0123456789", C.Delay, C.Type, mbYes);
    EXPECT_EQ(Box.RunTimer(), C.Runs);
    if (C.Runs) {
      EXPECT_EQ(Box.TimerInterval(), C.Interval);
    }
  }
  TShowMsgDialog Custom;
  Custom.Prepare("0123456789", 0, mdtCustom, mbYes);
  // The box has not been shown, so isVisible would be false for every child; isVisibleTo tells
  // whether the child would appear together with the box.
  for (const char* Name : kButtonNames) EXPECT_FALSE(Find<QPushButton>(&Custom, Name)->isVisibleTo(&Custom));
  EXPECT_FALSE(Find<QLabel>(&Custom, "imgIcon")->isVisibleTo(&Custom));
}

TEST(ShowMsgDialog, ClosesItselfAfterItsTime) {
  // The answer does nothing, so it is the timer of one second that makes Execute return, with the
  // same result as Cancel.
  EXPECT_EQ(Show("Closing soon", mdtError, mbClose, [](QDialog*) {}, 1), mrCancel);
}

TEST(ShowMsgDialog, AnyKeyClosesATimedBoxAndF11AnyBox) {
  // Four characters give this box 2480 ms, longer than the two seconds Show waits, so the key has
  // to close it and not the timer.
  EXPECT_EQ(Show("Hint", mdtCustom, mbYes, [](QDialog* Box) { zvuitest::Key(Box, Qt::Key_A); }), mrCancel);
  EXPECT_EQ(Show("Error", mdtError, mbClose, [](QDialog* Box) { zvuitest::Key(Box, Qt::Key_Space); }, 30), mrCancel);
  // Without a timer a plain key does nothing; F11 closes with Cancel even
  // where Escape would answer No.
  EXPECT_EQ(Show("Sure?", mdtConfirm, mbYes, [](QDialog* Box) {
              zvuitest::Key(Box, Qt::Key_A);
              EXPECT_TRUE(Box->isVisible());
              zvuitest::Key(Box, Qt::Key_F11);
            }),
            mrCancel);
}

TEST(ShowMsgDialog, LongMessagesGrowTheBoxInsideTheWorkArea) {
  TShowMsgDialog Short;
  Short.Prepare("Short", 0, mdtInformation, mbOK);
  // A box that is not shown has not been laid out yet; adjustSize gives it the size its contents
  // ask for.
  Short.adjustSize();
  std::string Long;
  for (int I = 0; I < 12; ++I) Long += "A line of the message that tells what went wrong, number " + std::to_string(I) + "\r\n";
  TShowMsgDialog Tall;
  Tall.Prepare(Long, 0, mdtInformation, mbOK);
  Tall.adjustSize();
  EXPECT_GT(Tall.width(), Short.width());
  // Twelve lines are eleven more than one; the bound asks for ten of them.
  EXPECT_GE(Tall.height() - Short.height(), 10 * Tall.fontMetrics().lineSpacing());

  // A line wider than the screen breaks, and the box stays on the screen.
  const QRect Area = QGuiApplication::primaryScreen()->availableGeometry();
  // One word without a space, so the text can only fit if it is broken inside the word.
  const std::string Wide(3000, 'W');
  EXPECT_EQ(Show(Wide, mdtError, mbClose, [Area](QDialog* Box) {
              EXPECT_TRUE(Area.contains(Box->frameGeometry())) << Box->frameGeometry().width();
              zvuitest::Key(Box, Qt::Key_Escape);
            }),
            mrCancel);
}

TEST(ShowMsgDialog, ShortcutsAnswerThroughTheInstalledBox) {
  auto Escape = [](QDialog* Box) { zvuitest::Key(Box, Qt::Key_Escape); };
  // Each registered answer serves one dialog, so every call below needs its own, set before the
  // call blocks.
  AnswerNextDialog(Escape);
  EXPECT_FALSE(ConfirmDialog("Delete?"));
  AnswerNextDialog(Escape);
  // True here stands for mrCancel: Escape and the close button both give it, whereas ConfirmDialog
  // above answers them with false.
  EXPECT_TRUE(ConfirmCancelDialog("Stop?"));
  AnswerNextDialog([](QDialog* Box) { Box->close(); });
  EXPECT_TRUE(ConfirmCancelDialog("Stop?"));
  AnswerNextDialog([](QDialog* Box) { zvuitest::Key(Box, Qt::Key_Return); });
  EXPECT_TRUE(ConfirmRetryDialogAt(kDefaultDialogPos, "Drive not ready", mbRetry, dmActiveForm));
  AnswerNextDialog([](QDialog* Box) { zvuitest::Click(Box, "btCenter"); });
  EXPECT_TRUE(ConfirmErrorDialogAt(kDefaultDialogPos, "Go on?", mbCancel, dmActiveForm));
  AnswerNextDialog([](QDialog* Box) { zvuitest::Click(Box, "btCenter"); });
  // In this box btCenter is the No button, unlike in the two before it.
  EXPECT_EQ(YesNoCancelDialogAt(kDefaultDialogPos, "Save?", mbNo, dmActiveForm), mrNo);

  // An empty text shows nothing.
  const int Before = zvuitest::UnansweredDialogs();
  EXPECT_EQ(ErrorDialog(""), mrNone);
  EXPECT_EQ(zvuitest::UnansweredDialogs(), Before);
}

TEST(ShowMsgDialog, AWorkerThreadGetsTheAnswerFromTheGuiThread) {
  QThread* GuiThread = QThread::currentThread();
  bool ShownOnGuiThread = false;
  AnswerNextDialog([&](QDialog* Box) {
    ShownOnGuiThread = QThread::currentThread() == GuiThread;
    zvuitest::Click(Box, "btCenter");
  });
  QEventLoop Loop;
  bool Answer = false;
  std::thread Worker([&] {
    Answer = ConfirmDialog("Continue the backup?");
    // Queued, so that quit runs in the thread that owns Loop and not in the worker.
    QMetaObject::invokeMethod(&Loop, &QEventLoop::quit, Qt::QueuedConnection);
  });
  // The loop has to run before join: the worker waits for an answer that only this thread can
  // give, and joining first would block both. After join, Answer can be read without a lock.
  Loop.exec();
  Worker.join();
  EXPECT_TRUE(ShownOnGuiThread);
  EXPECT_TRUE(Answer);
}

}  // namespace
