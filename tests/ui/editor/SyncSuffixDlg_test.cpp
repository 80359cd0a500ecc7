// The synchronisation's security copies: both prefix fields are one
// setting, each location stores its mode, an FTP server offers no separate
// or root folder, and a suffix that cannot be a name is refused.
#include "ui/editor/SyncSuffixDlg.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <gtest/gtest.h>

#include "support/UiTestSupport.h"
#include "tasks/backup/SecCopyNames.h"

namespace {

using zvuitest::AnswerNextDialog;
using zvuitest::Find;

// A security-copy record with the fields the dialogs show.
TSecSettings SecCopies(TSecDirMode Mode, const std::string& Prefix, const std::string& DirSuffix,
                       const std::string& FileSuffix, int MaxHist = 1, int MinHist = 1, int Age = 0) {
  TSecSettings S;
  S.DirMode = Mode;
  S.DirPrefix = Prefix;
  S.DirSuffix = DirSuffix;
  S.FileSuffix = FileSuffix;
  S.MaxHist = MaxHist;
  S.MinHist = MinHist;
  S.AgeInWeeks = Age;
  return S;
}

// Gives the tests the same global defaults whatever ran before them. TearDown also runs after a
// failed ASSERT, so the earlier settings come back in that case too.
class SyncSuffixDialogTest : public ::testing::Test {
protected:
  void SetUp() override {
    Saved = ZvSettings.SecCopySettings;
    // The tests get "_" and "sync", the second and fourth strings, back when the prefix or the
    // file suffix is left blank.
    ZvSettings.SecCopySettings = {"~", "_", "bak", "sync"};
  }
  void TearDown() override { ZvSettings.SecCopySettings = Saved; }
  TZvSecCopySettings Saved;
};

TEST_F(SyncSuffixDialogTest, OkStoresLocationPrefixAndSuffixes) {
  AnswerNextDialog([](QDialog* D) {
    zvuitest::Click(D, "rbRootDir");
    // The prefix typed in the location group is the one setting.
    Find<QLineEdit>(D, "edLocPrefix")->setFocus();
    // Real key presses are sent because setText() does not emit textEdited, the signal for input
    // by the user. The field already holds "_", so typing "Gone" gives "_Gone", read here from the
    // other prefix field.
    QTest::keyClicks(Find<QLineEdit>(D, "edLocPrefix"), "Gone");
    EXPECT_EQ(Find<QLineEdit>(D, "edDirPrefix")->text(), "_Gone");
    zvuitest::Click(D, "cbByDrive");
    // Leading dots are dropped on storing: "..del" is expected as "del".
    Find<QLineEdit>(D, "edFileSuffix")->setText("..del");
    // The folder suffix was empty, so the placeholder alone is stored.
    zvuitest::Click(D, "btDirBDate");
    zvuitest::Click(D, "OKBtn");
  });
  TSecSettings S;
  ResetSyncSecSettings(S);
  ASSERT_TRUE(EditSyncSecCopies(false, true, S));
  EXPECT_EQ(S.DirMode, sdRootDrive);
  EXPECT_EQ(S.DirPrefix, "_Gone");
  EXPECT_EQ(S.FileSuffix, "del");
  EXPECT_EQ(S.DirSuffix, "%bdate%");

  // Beside the file an empty suffix is the default one; Cancel keeps all.
  AnswerNextDialog([](QDialog* D) {
    // S still holds the first dialog's result, so sdNone, "sync" and "_" below replace
    // sdRootDrive, "del" and "_Gone".
    zvuitest::Click(D, "rbLeave");
    Find<QLineEdit>(D, "edFileSuffix")->clear();
    Find<QLineEdit>(D, "edDirPrefix")->clear();
    zvuitest::Click(D, "OKBtn");
  });
  ASSERT_TRUE(EditSyncSecCopies(false, true, S));
  EXPECT_EQ(S.DirMode, sdNone);
  EXPECT_EQ(S.FileSuffix, "sync");
  EXPECT_EQ(S.DirPrefix, "_");
  const TSecSettings Before = S;
  AnswerNextDialog([](QDialog* D) {
    Find<QLineEdit>(D, "edFileSuffix")->setText("x");
    // Escape has to act like Cancel: the call returns false and the typed "x" is dropped.
    zvuitest::Key(D, Qt::Key_Escape);
  });
  EXPECT_FALSE(EditSyncSecCopies(false, true, S));
  EXPECT_EQ(S.FileSuffix, Before.FileSuffix);
}

TEST_F(SyncSuffixDialogTest, FtpOffersNoSeparateFolderAndBadSuffixesAreRefused) {
  AnswerNextDialog([](QDialog* D) {
    EXPECT_FALSE(Find<QRadioButton>(D, "rbSepDir")->isVisible());
    EXPECT_FALSE(Find<QRadioButton>(D, "rbRootDir")->isVisible());
    EXPECT_TRUE(Find<QRadioButton>(D, "rbSubDir")->isChecked());
    EXPECT_FALSE(Find<QPushButton>(D, "btFileFDate")->isEnabled());
    zvuitest::Click(D, "OKBtn");
  });
  // The record asks for a separate folder, which FTP does not offer. The dialog opens with the
  // subfolder chosen, and OK stores sdSubDir without an edit.
  TSecSettings S = SecCopies(sdSepDir, "_", "", "sync");
  ASSERT_TRUE(EditSyncSecCopies(true, false, S));
  EXPECT_EQ(S.DirMode, sdSubDir);

  // Both suffix fields are checked on their own. "..del" passed above, but "../up" also holds a
  // slash and is refused in either field.
  for (const char* Field : {"edFileSuffix", "edDirSuffix"}) {
    SCOPED_TRACE(Field);
    auto Message = std::make_shared<std::string>();
    bool StayedOpen = false;
    AnswerNextDialog([&](QDialog* D) {
      Find<QLineEdit>(D, Field)->setText("../up");
      // Queued before OK because the message opens during the click; the dialog must still be open
      // afterwards, and Cancel then ends the call.
      zvuitest::AnswerNextMessage(Message);
      zvuitest::Click(D, "OKBtn");
      StayedOpen = D->isVisible();
      zvuitest::Click(D, "CancelBtn");
    });
    EXPECT_FALSE(EditSyncSecCopies(false, false, S));
    EXPECT_TRUE(StayedOpen);
    EXPECT_FALSE(Message->empty());
  }
}

}  // namespace
