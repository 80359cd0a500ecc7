// The new-password dialog driven as a user drives it: typing twice, the
// checks on OK with their messages, the show button and the quality meter.
#include "ui/common/NewPwdDlg.h"

#include <QLabel>
#include <QLineEdit>
#include <QToolButton>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

#include "support/UiTestSupport.h"

namespace {

using zvuitest::Find;

// Types both entries and presses OK. When the entries are refused, the
// message box's text goes to Message and the dialog is cancelled after the
// box (the name of the field with the focus then goes to Focus).
void TypeBothAndConfirm(QDialog* D, const char* Pwd, const char* Repeated, bool Refused,
                        std::shared_ptr<std::string> Message, std::string* Focus) {
  // The fields may hold an incoming password, and typing would add to it.
  Find<QLineEdit>(D, "edtPwd")->clear();
  zvuitest::Type(D, "edtPwd", Pwd);
  Find<QLineEdit>(D, "edtRepPwd")->clear();
  zvuitest::Type(D, "edtRepPwd", Repeated);
  // Set up before the click, since the click brings up the message box, and only where a refusal
  // is expected.
  if (Refused) zvuitest::AnswerNextMessage(Message);
  zvuitest::Click(D, "OKBtn");
  // Accepted entries close the dialog. Focus then stays empty, as the accepted cases expect.
  if (!D->isVisible()) return;
  *Focus = D->focusWidget() ? D->focusWidget()->objectName().toStdString() : "";
  // A refusal leaves the dialog open, so it has to be cancelled for the input call to return.
  zvuitest::Click(D, "CancelBtn");
}

// The length is checked before the match: "short" and "other" fail both checks, but only the
// length is reported. Two empty entries pass in spite of the minimum of 8. The comparison minds
// the case of letters, and a mismatch puts the focus on the repeat field.
TEST(NewPwdDialog, OkTakesMatchingEntriesOfTheMinimumLengthOrNone) {
  struct Case {
    const char* Pwd;
    const char* Repeated;
    bool Taken;
    const char* Message;
    const char* Focus;
  } Cases[] = {
      {"correct horse", "correct horse", true, "", ""},
      {"", "", true, "", ""},
      {"short", "short", false, "Minimum length of password is 8 characters", "edtPwd"},
      {"short", "other", false, "Minimum length of password is 8 characters", "edtPwd"},
      {"long enough", "long Enough", false, "Passwords do not match!", "edtRepPwd"},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Pwd);
    // Stays empty if no message box appears, which is what the accepted cases compare with.
    auto Message = std::make_shared<std::string>();
    std::string Focus;
    zvuitest::AnswerNextDialog([&](QDialog* D) {
      EXPECT_EQ(D->windowTitle(), "New password");
      EXPECT_TRUE(Find<QWidget>(D, "edtRepPwd")->isVisible());
      EXPECT_FALSE(Find<QWidget>(D, "btnShow")->isVisible());
      EXPECT_EQ(D->focusWidget(), D->findChild<QWidget*>("edtPwd"));
      TypeBothAndConfirm(D, C.Pwd, C.Repeated, !C.Taken, Message, &Focus);
    });
    std::string Pwd = "unchanged";
    EXPECT_EQ(InputNewPassword("New password", Pwd, true, false, 8), C.Taken);
    // A refused and then cancelled dialog must not touch the caller's password.
    EXPECT_EQ(Pwd, C.Taken ? C.Pwd : "unchanged");
    EXPECT_EQ(*Message, C.Message);
    EXPECT_EQ(Focus, C.Focus);
  }
}

// The meter only informs: "abc" is rated 0 and OK still takes it.
TEST(NewPwdDialog, WithoutRepeatFieldAnyPasswordIsTakenAndTheMeterShowsZeroBelowTheMinimum) {
  zvuitest::AnswerNextDialog([](QDialog* D) {
    EXPECT_FALSE(Find<QWidget>(D, "edtRepPwd")->isVisible());
    zvuitest::Type(D, "edtPwd", "abc");
    // The cast is not checked at run time, so the dialog answered here has to be a TNewPwdDialog.
    EXPECT_EQ(static_cast<TNewPwdDialog*>(D)->Quality(), 0);
    EXPECT_EQ(Find<QLabel>(D, "imgBar")->accessibleDescription(), "0%");
    zvuitest::Click(D, "OKBtn");
  });
  std::string Pwd;
  EXPECT_TRUE(InputNewPasswordMinAt(kDefaultDialogPos, "Password", Pwd));
  EXPECT_EQ(Pwd, "abc");
}

TEST(NewPwdDialog, MeterRatesAsTypedAndTheShowButtonRevealsBothFields) {
  zvuitest::AnswerNextDialog([](QDialog* D) {
    auto* Dialog = static_cast<TNewPwdDialog*>(D);
    // The incoming password is rated at once, before the minimum applies.
    EXPECT_EQ(Dialog->Quality(), 1);
    EXPECT_EQ(Find<QLineEdit>(D, "edtPwd")->text(), "abc");
    EXPECT_EQ(Find<QLineEdit>(D, "edtRepPwd")->text(), "abc");
    Find<QLineEdit>(D, "edtPwd")->clear();
    // Clearing the field rates it anew at once, without leaving it.
    EXPECT_EQ(Dialog->Quality(), 0);
    zvuitest::Type(D, "edtPwd", "P@ss w0rd");
    // Nine characters, so the minimum of 8 passed below no longer holds the rating at 0.
    EXPECT_EQ(Dialog->Quality(), 49);
    EXPECT_EQ(Find<QLineEdit>(D, "edtPwd")->echoMode(), QLineEdit::Password);
    // One button switches both fields, and a second click hides them again.
    zvuitest::Click(D, "btnShow");
    EXPECT_EQ(Find<QLineEdit>(D, "edtPwd")->echoMode(), QLineEdit::Normal);
    EXPECT_EQ(Find<QLineEdit>(D, "edtRepPwd")->echoMode(), QLineEdit::Normal);
    zvuitest::Click(D, "btnShow");
    EXPECT_EQ(Find<QLineEdit>(D, "edtRepPwd")->echoMode(), QLineEdit::Password);
    zvuitest::Key(D, Qt::Key_Escape);
  });
  std::string Pwd = "abc";
  EXPECT_FALSE(InputNewPasswordAt(kDefaultDialogPos, "Password", Pwd, true, true, 8));
  // Escape drops the new text, though it was long enough to be rated.
  EXPECT_EQ(Pwd, "abc");
}

// Inside the black outline lie columns 1 to 234, so a value of 50 fills up to about column 117:
// 116 is coloured, 120 is background. The colours are spread over the whole width, not over the
// filled part, so a half-full bar ends in yellow and only a full one reaches green.
TEST(NewPwdDialog, MeterImageRunsFromRedToGreenUpToItsValue) {
  const QImage Bar = QualityBarImage(QSize(236, 21), 50, Qt::white, 1).toImage();
  const QColor Start = Bar.pixelColor(2, 1);
  EXPECT_EQ(Start.red(), 255);
  EXPECT_LT(Start.green(), 10);
  EXPECT_EQ(Bar.pixelColor(116, 1).red(), 255);
  EXPECT_GT(Bar.pixelColor(116, 1).green(), 240);
  EXPECT_EQ(Bar.pixelColor(120, 1), QColor(Qt::white));
  EXPECT_EQ(Bar.pixelColor(200, 1), QColor(Qt::white));
  EXPECT_EQ(Bar.pixelColor(0, 0), QColor(Qt::black));
  const QImage Full = QualityBarImage(QSize(236, 21), 100, Qt::white, 1).toImage();
  // The middle of a full bar has the colour at which the half-full one ended.
  EXPECT_EQ(Full.pixelColor(118, 1), QColor(Qt::yellow));
  EXPECT_EQ(Full.pixelColor(234, 1).green(), 255);
  EXPECT_LT(Full.pixelColor(234, 1).red(), 10);
}

}  // namespace
