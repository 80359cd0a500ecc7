// The one- or two-field input: which fields show, what OK hands back and
// what the switch becomes.
#include "ui/common/TextEingabeDlg.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <gtest/gtest.h>

#include "support/UiTestSupport.h"

namespace {

using zvuitest::AnswerNextDialog;
using zvuitest::Find;

// Every row starts from the same texts "a" and "b", so the columns A and B tell which of the two a
// call overwrote.
TEST(TextEingabe, FieldsAndSwitchFollowTheCall) {
  struct Case {
    const char* Name;
    const char* Desc2;
    TSwitchMode Switch;
    bool Tick;
    bool Ok;
    const char* A;
    const char* B;
    TSwitchMode SwitchAfter;
  } Cases[] = {
      {"two fields, switch ticked", "Password:", tsOff, true, true, "A2", "B2", tsOn},
      {"two fields, switch unticked", "Password:", tsOn, true, true, "A2", "B2", tsOff},
      {"one field, no switch", "", tsNotVis, false, true, "A2", "b", tsNotVis},
      {"Cancel changes nothing", "Password:", tsOff, true, false, "a", "b", tsOff},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    // The answer is set up before Execute, because Execute returns only after the dialog has
    // closed and this lambda is what closes it.
    AnswerNextDialog([&](QDialog* D) {
      const bool Two = *C.Desc2 != 0;
      EXPECT_EQ(D->windowTitle(), "Account");
      EXPECT_EQ(Find<QLineEdit>(D, "Textfeld2")->isVisible(), Two);
      EXPECT_EQ(Find<QLabel>(D, "Descriptor2")->isVisible(), Two);
      EXPECT_EQ(Find<QCheckBox>(D, "Switch")->isVisible(), C.Switch != tsNotVis);
      auto* Field1 = Find<QLineEdit>(D, "TextFeld1");
      EXPECT_EQ(Field1->text(), "a");
      // One field takes the width of both.
      if (!Two) {
        EXPECT_GT(Field1->width(), Find<QWidget>(D, "Rahmen")->width() * 3 / 4);
      }
      // The text is changed in the Cancel row too. Without an edit, that row could not show that
      // typed text is dropped.
      Field1->setText("A2");
      if (Two) Find<QLineEdit>(D, "Textfeld2")->setText("B2");
      // A click toggles the box rather than setting it, so the same step turns tsOff into tsOn and
      // tsOn into tsOff.
      if (C.Tick) Find<QCheckBox>(D, "Switch")->click();
      zvuitest::Click(D, C.Ok ? "OKBtn" : "CancelBtn");
    });
    std::string A = "a", B = "b";
    TSwitchMode Sw = C.Switch;
    TTextEingabe Dialog;
    EXPECT_EQ(Dialog.Execute(kDefaultDialogPos, "Account", "User:", C.Desc2, "Keep", A, B, Sw), C.Ok);
    EXPECT_EQ(A, C.A);
    // With one field the second text is not touched: it goes in as "b" and comes out as "b".
    EXPECT_EQ(B, C.B);
    EXPECT_EQ(Sw, C.SwitchAfter);
  }
}

TEST(TextEingabe, InputTextLineShowsAnEmptyCaptionForAnEmptyTitle) {
  AnswerNextDialog([](QDialog* D) {
    EXPECT_EQ(D->windowTitle(), "");
    zvuitest::Type(D, "TextFeld1", "line");
    // Return must act as OK here, since no button is clicked.
    zvuitest::Key(D, Qt::Key_Return);
  });
  std::string Text;
  EXPECT_TRUE(InputTextLine(kDefaultDialogPos, "", "Text:", Text));
  EXPECT_EQ(Text, "line");
}

}  // namespace
