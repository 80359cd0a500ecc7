// The time-slot dialog driven as a user drives it: each mode with the
// controls it shows, the pickers and the day count, the two days kept in
// order, Cancel, modes the dialog does not offer, the F11 hint, and the
// question a run asks from its worker thread.
#include "ui/common/TimeSlotDlg.h"

#include <QDateTimeEdit>
#include <QEventLoop>
#include <QLabel>
#include <QRadioButton>
#include <QSpinBox>
#include <QTest>
#include <gtest/gtest.h>
#include <thread>

#include "core/Prompts.h"
#include "support/UiTestSupport.h"

namespace {

using zvuitest::AnswerNextDialog;
using zvuitest::Find;

// Gives midnight of the day. EXPECT is used because ASSERT returns without a value, which does not
// compile in a function that returns one.
TDateTime Day(int Y, int M, int D) {
  TDateTime Value = 0;
  EXPECT_TRUE(EncodeDateTime(Y, M, D, 0, 0, 0, 0, Value));
  return Value;
}

// The common starting period. The tests pass in only the mode, so any other field that differs
// afterwards was changed by the dialog.
TTimePeriod Stored(TTimeMode Mode) {
  TTimePeriod P;
  P.Mode = Mode;
  P.TmRef = trCreate;
  P.Days = 5;
  P.DayTime = 0.25;  // 06:00
  P.Dat1 = Day(2024, 3, 5);
  P.Dat2 = Day(2024, 3, 20);
  return P;
}

QDateTimeEdit* Picker(QDialog* D, const char* Name) { return Find<QDateTimeEdit>(D, Name); }

// Which of the pickers, labels and the day count are shown.
std::string Shown(QDialog* D) {
  std::string Out;
  // The names are joined in this fixed order, so the expected strings in the mode table must list
  // them the same way, for example "reDays lbDays".
  for (const char* Name : {"lbFrom", "FromDate", "lbTo", "ToDate", "reDays", "lbDays"})
    if (Find<QWidget>(D, Name)->isVisible()) Out += std::string(Out.empty() ? "" : " ") + Name;
  return Out;
}

TEST(TimeSlotDialog, EachModeShowsItsControlsAndIsReturned) {
  struct TCase {
    const char* Button;
    const char* Shown;
    TTimeMode Mode;
  } Cases[] = {
      {"rbTmAll", "", tmAll},
      {"rbTmNewer", "FromDate", tmNewer},
      {"rbTmOlder", "ToDate", tmOlder},
      {"rbTmSpan", "lbFrom FromDate lbTo ToDate", tmSpan},
      {"rbTmToday", "FromDate", tmToday},
      {"rbTmPrevDays", "reDays lbDays", tmPrevDays},
      {"rbTmLastDays", "reDays lbDays", tmLastDays},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Button);
    std::string ShownControls;
    AnswerNextDialog([&](QDialog* D) {
      EXPECT_EQ(D->windowTitle(), "Select time slot for backup");
      zvuitest::Click(D, C.Button);
      // Visibility has to be read while the dialog is open, since the controls of a closed dialog
      // no longer count as visible. The result is kept in a local and compared after the call.
      ShownControls = Shown(D);
      // The stored reference is trCreate, so trBoth in the result can only come from this click.
      zvuitest::Click(D, "rbTsBoth");
      zvuitest::Click(D, "OKBtn");
    });
    TTimePeriod P = Stored(tmOlder);
    EXPECT_TRUE(SelectTimeSlot(P));
    EXPECT_EQ(ShownControls, C.Shown);
    EXPECT_EQ(P.Mode, C.Mode);
    EXPECT_EQ(P.TmRef, trBoth);
    // What the dialog was given comes back unchanged.
    EXPECT_EQ(P.Dat1, Day(2024, 3, 5));
    EXPECT_EQ(P.Dat2, Day(2024, 3, 20));
    EXPECT_DOUBLE_EQ(P.DayTime, 0.25);
    EXPECT_EQ(P.Days, 5);
  }
}

TEST(TimeSlotDialog, OpensWithTheStoredModeAndModesNotOfferedBecomeAll) {
  struct TCase {
    TTimeMode Stored;
    const char* Checked;
    TTimeMode Returned;
  } Cases[] = {
      {tmSpan, "rbTmSpan", tmSpan}, {tmToday, "rbTmToday", tmToday}, {tmLastDays, "rbTmLastDays", tmLastDays},
      {tmUpdate, "rbTmAll", tmAll}, {tmError, "rbTmAll", tmAll},     {tmPrompt, "rbTmAll", tmAll},
      {tmOff, "rbTmAll", tmAll},
  };
  // The last four rows store a mode without a radio button of its own. They open on rbTmAll, and
  // OK then returns tmAll instead of the stored mode.
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Checked);
    AnswerNextDialog([&](QDialog* D) {
      EXPECT_TRUE(Find<QRadioButton>(D, C.Checked)->isChecked());
      EXPECT_TRUE(Find<QRadioButton>(D, "rbTsCreated")->isChecked());
      // Nothing is clicked before Return, so the returned mode is the one the dialog chose when it
      // opened.
      zvuitest::Key(D, Qt::Key_Return);
    });
    TTimePeriod P = Stored(C.Stored);
    EXPECT_TRUE(SelectTimeSlot(P));
    EXPECT_EQ(P.Mode, C.Returned);
    EXPECT_EQ(P.TmRef, trCreate);
  }
}

TEST(TimeSlotDialog, CancelOnlyTurnsTheSlotOff) {
  for (const char* Way : {"CancelBtn", "Escape"}) {
    SCOPED_TRACE(Way);
    AnswerNextDialog([&](QDialog* D) {
      // Mode and day count are changed first, so that a value leaking out on Cancel would show: 40
      // days instead of the stored 5.
      zvuitest::Click(D, "rbTmLastDays");
      Find<QSpinBox>(D, "reDays")->setValue(40);
      if (std::string(Way) == "Escape")
        zvuitest::Key(D, Qt::Key_Escape);
      else
        zvuitest::Click(D, Way);
    });
    TTimePeriod P = Stored(tmSpan);
    EXPECT_FALSE(SelectTimeSlot(P));
    // A second call builds the same values again, so the doubles can be compared exactly. The mode
    // is left out, as Cancel replaces it with tmOff.
    const TTimePeriod Before = Stored(tmSpan);
    EXPECT_EQ(P.Mode, tmOff);
    EXPECT_EQ(P.TmRef, Before.TmRef);
    EXPECT_EQ(P.Days, Before.Days);
    EXPECT_EQ(P.DayTime, Before.DayTime);
    EXPECT_EQ(P.Dat1, Before.Dat1);
    EXPECT_EQ(P.Dat2, Before.Dat2);
  }
}

TEST(TimeSlotDialog, TodayFromTakesWholeMinutesAndKeepsTheDay) {
  AnswerNextDialog([](QDialog* D) {
    zvuitest::Click(D, "rbTmToday");
    QDateTimeEdit* From = Picker(D, "FromDate");
    // A time picker now, beside its button.
    EXPECT_FALSE(From->displayFormat().contains("yy"));
    // The 42 seconds are there to be dropped: 7:30 is 7 * 60 + 30 = 450 minutes, which is 450 /
    // 1440 = 0.3125 of a day.
    From->setTime(QTime(7, 30, 42));
    zvuitest::Click(D, "OKBtn");
  });
  TTimePeriod P = Stored(tmAll);
  EXPECT_TRUE(SelectTimeSlot(P));
  EXPECT_EQ(P.Mode, tmToday);
  EXPECT_DOUBLE_EQ(P.DayTime, 450.0 / 1440);
  // In this mode FromDate edits a time of day. The stored start day must not be overwritten by the
  // date part of that picker.
  EXPECT_EQ(P.Dat1, Day(2024, 3, 5));
}

TEST(TimeSlotDialog, TheTwoDaysStayInOrder) {
  struct TCase {
    const char* Name;
    const char* Changed;
    QDate To;
    TDateTime Dat1, Dat2;
  } Cases[] = {
      {"from after to moves to along", "FromDate", QDate(2024, 4, 2), Day(2024, 4, 2), Day(2024, 4, 2)},
      {"to before from moves from back", "ToDate", QDate(2024, 2, 1), Day(2024, 2, 1), Day(2024, 2, 1)},
      {"in order: nothing moves", "ToDate", QDate(2024, 3, 9), Day(2024, 3, 5), Day(2024, 3, 9)},
  };
  // The stored days are 5 and 20 March. Setting the start to 2 April passes the end, so the end
  // follows to 2 April. Setting the end to 1 February pulls the start back to that day. 9 March
  // lies between the two, so the start stays on the 5th.
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    AnswerNextDialog([&](QDialog* D) {
      zvuitest::Click(D, "rbTmSpan");
      Picker(D, C.Changed)->setDate(C.To);
      zvuitest::Click(D, "OKBtn");
    });
    TTimePeriod P = Stored(tmAll);
    EXPECT_TRUE(SelectTimeSlot(P));
    EXPECT_EQ(P.Dat1, C.Dat1);
    EXPECT_EQ(P.Dat2, C.Dat2);
  }
}

// A period of one day admits every moment of that day.
TEST(TimeSlotDialog, APeriodOfOneDayTakesTheWholeDay) {
  AnswerNextDialog([](QDialog* D) {
    zvuitest::Click(D, "rbTmSpan");
    // Moving the start to the 12th keeps it before the stored end, the 20th. The end then moves
    // onto the start, and equal days count as in order, so neither picker pushes the other.
    Picker(D, "FromDate")->setDate(QDate(2024, 3, 12));
    Picker(D, "ToDate")->setDate(QDate(2024, 3, 12));
    zvuitest::Click(D, "OKBtn");
  });
  TTimePeriod P = Stored(tmAll);
  ASSERT_TRUE(SelectTimeSlot(P));
  // The last millisecond of the day. The period has to admit it although its start and end are the
  // same day, so the end cannot be taken as that day's midnight.
  TDateTime LastMoment = 0;
  ASSERT_TRUE(EncodeDateTime(2024, 3, 12, 23, 59, 59, 999, LastMoment));
  const TDateTime Today = Day(2024, 3, 30);
  // 0.0001 of a day is 8.64 seconds, so this moment still belongs to 11 March. Together with
  // midnight of the 13th it checks both outer edges.
  EXPECT_FALSE(TimeInPeriod(Day(2024, 3, 12) - 0.0001, P, Today, 0));
  EXPECT_TRUE(TimeInPeriod(Day(2024, 3, 12), P, Today, 0));
  EXPECT_TRUE(TimeInPeriod(LastMoment, P, Today, 0));
  EXPECT_FALSE(TimeInPeriod(Day(2024, 3, 13), P, Today, 0));
}

TEST(TimeSlotDialog, TheDayCountTakesOneTo9999Only) {
  struct TCase {
    const char* Typed;
    int Days;
  } Cases[] = {
      {"12", 12}, {"9999", 9999}, {"12345", 1234}, {"0", 5}, {"-3", 3}, {"x7", 7},
  };
  // Characters the box cannot accept are dropped one by one: the 5 of "12345" would exceed 9999,
  // and the minus and the x are no digits. "0" can be typed but is below the range, so the stored
  // 5 comes back.
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Typed);
    AnswerNextDialog([&](QDialog* D) {
      zvuitest::Click(D, "rbTmPrevDays");
      auto* Days = Find<QSpinBox>(D, "reDays");
      Days->setFocus();
      // Typing must replace the shown number. Without the selection the keys would be added to the
      // stored 5.
      Days->selectAll();
      QTest::keyClicks(Days, C.Typed);
      zvuitest::Click(D, "OKBtn");
    });
    TTimePeriod P = Stored(tmAll);
    EXPECT_TRUE(SelectTimeSlot(P));
    EXPECT_EQ(P.Mode, tmPrevDays);
    EXPECT_EQ(P.Days, C.Days);
  }
}

TEST(TimeSlotDialog, F11ShowsTheHintOfTheDayCount) {
  std::string HintShown;
  AnswerNextDialog([](QDialog* D) {
    zvuitest::Click(D, "rbTmLastDays");
    Find<QSpinBox>(D, "reDays")->setFocus();
    zvuitest::Key(D, Qt::Key_F11);
    zvuitest::Click(D, "CancelBtn");
  });
  // Two answers are waiting before the call: the first is for the time-slot dialog, this one for
  // the hint that F11 opens on top of it.
  AnswerNextDialog([&](QDialog* Hint) {
    HintShown = Find<QLabel>(Hint, "stInfo")->text().toStdString();
    zvuitest::Key(Hint, Qt::Key_Escape);
  });
  TTimePeriod P = Stored(tmAll);
  EXPECT_FALSE(SelectTimeSlot(P));
  EXPECT_EQ(HintShown, "Number of days");
}

// A run asks from its worker thread through the installed prompter; the
// dialog opens on the GUI thread.
TEST(TimeSlotDialog, ARunsWorkerAsksThroughThePrompter) {
  AnswerNextDialog([](QDialog* D) {
    zvuitest::Click(D, "rbTmLastDays");
    Find<QSpinBox>(D, "reDays")->setValue(12);
    zvuitest::Click(D, "OKBtn");
  });
  // The GUI thread must process events while the worker asks, otherwise the dialog could never
  // open and the worker would wait forever.
  QEventLoop Loop;
  TTimePeriod P = Stored(tmPrompt);
  bool Confirmed = false;
  std::thread Worker([&] {
    Confirmed = GetPromptHandler()->SelectTimeSlot(P);
    // The quit is queued to the loop's own thread. It is therefore handled inside exec, even if it
    // is posted before exec has started; a direct quit at that point would be lost.
    QMetaObject::invokeMethod(&Loop, &QEventLoop::quit, Qt::QueuedConnection);
  });
  Loop.exec();
  // Confirmed and P are written on behalf of the worker, so they are read only after it has ended.
  Worker.join();
  EXPECT_TRUE(Confirmed);
  EXPECT_EQ(P.Mode, tmLastDays);
  EXPECT_EQ(P.Days, 12);
}

}  // namespace
