// The external programs dialog: the flag words OK writes, a program without
// a command switched off, the encryption box only where the caller asks.
#include "ui/editor/AddProgramsDlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QRadioButton>
#include <QSpinBox>
#include <gtest/gtest.h>

#include "support/TestSupport.h"
#include "support/UiTestSupport.h"
#include "tasks/backup/run/external/ProgramCommand.h"

namespace {

using zvuitest::AnswerNextDialog;
using zvuitest::Find;

TEST(AddProgramsDialog, OkWritesCommandsAndTheirFlagWords) {
  AnswerNextDialog([](QDialog* D) {
    auto* Pre = Find<QGroupBox>(D, "gbExecPre");
    EXPECT_TRUE(Pre->isChecked());
    // The program stays ticked while its command is removed, so the cleared active flag below
    // results from the empty command alone.
    Find<QComboBox>(D, "cbCmdPre")->setEditText("");
    auto* Post = Find<QGroupBox>(D, "gbExecPost");
    Post->setChecked(true);
    Find<QComboBox>(D, "cbCmdPost")->setEditText("/usr/bin/true %status%");
    // The limit has to be chosen for the seconds to count.
    zvuitest::Click(D, "rbWaitLimitPost");
    Find<QSpinBox>(D, "spSecondsPost")->setValue(3600);
    zvuitest::Click(D, "cbIgnoreTimeoutPost");
    zvuitest::Click(D, "cbPostErrors");
    zvuitest::Click(D, "cbPostCancelled");  // was ticked
    Find<QSpinBox>(D, "spErrorLevel")->setValue(4);
    zvuitest::Click(D, "cbEncrypt");
    zvuitest::Click(D, "OKBtn");
  });
  TExternalProg Pre{"/usr/local/bin/mount-disk", kExtProgActive | 30, 1};
  TExternalProg Post{"", 0, 1};
  int Encrypt = 0;
  ASSERT_TRUE(EditExternalPrograms("/tmp", Pre, Post, Encrypt));
  // An empty command cannot run: its program is off.
  EXPECT_EQ(Pre.Command, "");
  // Only the active flag is checked; what becomes of the 30 seconds in the same word is left open.
  EXPECT_EQ(Pre.Wait & kExtProgActive, 0);
  EXPECT_EQ(Pre.ErrorLevel, 4);
  EXPECT_EQ(Post.Command, "/usr/bin/true %status%");
  // The wait word holds the flags and the seconds together, so 3600 is simply combined with the
  // two flags.
  EXPECT_EQ(Post.Wait, kExtProgActive | kExtProgIgnoreTimeout | 3600);
  // The level starts at 1 with cbPostCancelled ticked. Unticking that box and ticking cbPostErrors
  // leaves 2.
  EXPECT_EQ(Post.ErrorLevel, 2);
  EXPECT_EQ(Encrypt, 1);
}

TEST(AddProgramsDialog, WithoutAnEncryptionValueTheBoxIsHiddenAndCancelKeepsAll) {
  AnswerNextDialog([](QDialog* D) {
    EXPECT_FALSE(Find<QCheckBox>(D, "cbEncrypt")->isVisible());
    // The wait word holds the active flag and no seconds, which the dialog shows as waiting for
    // the end, with the seconds field disabled.
    EXPECT_TRUE(Find<QRadioButton>(D, "rbWaitEndPre")->isChecked());
    EXPECT_FALSE(Find<QSpinBox>(D, "spSecondsPre")->isEnabled());
    zvuitest::Click(D, "OKBtn");
  });
  TExternalProg Pre{"run", kExtProgActive, 1}, Post{"", 0, 1};
  // -1 hides the box and must come back unchanged; the test above passes 0 to have it shown.
  int Encrypt = -1;
  ASSERT_TRUE(EditExternalPrograms("/tmp", Pre, Post, Encrypt));
  EXPECT_EQ(Encrypt, -1);
  // OK without an edit must write back the word it was given.
  EXPECT_EQ(Pre.Wait, kExtProgActive);

  AnswerNextDialog([](QDialog* D) {
    Find<QComboBox>(D, "cbCmdPre")->setEditText("other");
    zvuitest::Click(D, "CancelBtn");
  });
  EXPECT_FALSE(EditExternalPrograms("/tmp", Pre, Post, Encrypt));
  EXPECT_EQ(Pre.Command, "run");
}

TEST(AddProgramsDialog, UsedCommandsAreRememberedInTheSettingsFile) {
  zvtest::TempDir Dir;
  const std::string Saved = SettingsFileName;
  SettingsFileName = Dir / "Zembra.ini";
  AnswerNextDialog([](QDialog* D) {
    // The quotes keep the blank in "my tools" from splitting the path.
    Find<QComboBox>(D, "cbCmdPre")->setEditText("\"/opt/my tools/prepare.sh\"");
    zvuitest::Click(D, "OKBtn");
  });
  TExternalProg Pre{"", 0, 1}, Post{"", 0, 1};
  int Encrypt = -1;
  ASSERT_TRUE(EditExternalPrograms("/tmp", Pre, Post, Encrypt));
  AnswerNextDialog([](QDialog* D) {
    auto* Box = Find<QComboBox>(D, "cbCmdPre");
    // Kept without its quotes; chosen again, it is a path with blanks.
    ASSERT_GE(Box->count(), 1);
    EXPECT_EQ(Box->itemText(0), "/opt/my tools/prepare.sh");
    Box->setCurrentIndex(0);
    // Setting the index in code does not emit activated, which Qt sends only for a choice by the
    // user. The signal is emitted by hand so that the dialog puts the quotes back.
    emit Box->activated(0);
    EXPECT_EQ(Box->currentText(), "\"/opt/my tools/prepare.sh\"");
    zvuitest::Click(D, "CancelBtn");
  });
  EXPECT_FALSE(EditExternalPrograms("/tmp", Pre, Post, Encrypt));
  SettingsFileName = Saved;
}

}  // namespace
