// The question whether a folder leaves the backup: what each answer returns,
// and the two folders shown shortened in the middle.
#include "ui/common/ConfirmDelDirDlg.h"

#include <QCheckBox>
#include <QLabel>
#include <gtest/gtest.h>

#include "support/UiTestSupport.h"

namespace {

using zvuitest::AnswerNextDialog;
using zvuitest::Find;

// The number of clicks on the box matters, not just its final state. Untouched gives mrOk and
// ticked gives mrYes, while ticked and unticked again gives mrNo, although that box looks the same
// as an untouched one. No ignores the tick: one click followed by CancelBtn is still mrCancel.
TEST(ConfirmDelDirDialog, AnswersTellKeepStopAndDelete) {
  struct Case {
    const char* Name;
    int Ticks;
    const char* Close;
    TModalResult Result;
  } Cases[] = {
      {"Yes untouched", 0, "OKBtn", mrOk},
      {"Yes ticked", 1, "OKBtn", mrYes},
      {"Yes ticked and unticked", 2, "OKBtn", mrNo},
      {"No", 1, "CancelBtn", mrCancel},
      {"Escape", 0, nullptr, mrCancel},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    // The answer has to be queued before the call below, which returns its result only after the
    // dialog has been closed.
    AnswerNextDialog([&](QDialog* D) {
      EXPECT_FALSE(Find<QCheckBox>(D, "cbConfirm")->isChecked());
      for (int i = 0; i < C.Ticks; ++i) zvuitest::Click(D, "cbConfirm");
      // A null Close stands for leaving with Escape instead of a button.
      if (C.Close) zvuitest::Click(D, C.Close);
      else zvuitest::Key(D, Qt::Key_Escape);
    });
    EXPECT_EQ(ConfirmDeleteDirectory(kDefaultDialogPos, "/home/anna/Projects", "/media/backup/Projects"), C.Result);
  }
}

TEST(ConfirmDelDirDialog, LongFoldersAreShortenedInTheMiddle) {
  // The 300 letters sit in the middle, so both the start and the "2024" at the end must survive
  // the shortening, while the tool tip keeps the whole path.
  const std::string Source = "/home/anna/" + std::string(300, 'x') + "/reports/2024";
  AnswerNextDialog([&](QDialog* D) {
    auto* Label = Find<QLabel>(D, "laSDir");
    EXPECT_TRUE(Label->text().startsWith("/home/anna/")) << Label->text().toStdString();
    EXPECT_TRUE(Label->text().endsWith("2024"));
    EXPECT_TRUE(Label->text().contains(QChar(0x2026)) || Label->text().contains("..."));
    EXPECT_EQ(Label->toolTip().toStdString(), Source);
    EXPECT_EQ(Find<QLabel>(D, "laDDir")->text(), "/media/backup");
    zvuitest::Click(D, "CancelBtn");
  });
  ConfirmDeleteDirectory(TPoint{10, 10}, Source, "/media/backup");
}

}  // namespace
