// Security copies a restore, verify or cleanup recognises: the choices and
// names OK hands back, the import from a backup task, and a verify that
// chooses nothing.
#include "ui/editor/RestBakDlg.h"

#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QTest>
#include <gtest/gtest.h>

#include "support/TestSupport.h"
#include "support/UiTestSupport.h"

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
  // Selection is left as constructed. A test that depends on it sets it itself.
  return S;
}

TEST(RestBakDialog, OkTakesChoicesAndNamesCancelNothing) {
  TSecSettings Bak = SecCopies(sdNone, "~bak", "", "bak-#"), Sync = SecCopies(sdNone, "_sync", "", "sync");
  AnswerNextDialog([](QDialog* D) {
    EXPECT_EQ(D->windowTitle(), "Copies");
    EXPECT_EQ(Find<QLabel>(D, "lblHint")->text(), "Specify the same settings used for the backup to be cleaned up.");
    // One choice is made for each record, folders for Bak and files for Sync, so that a mix-up
    // between the two records or the two kinds would show.
    zvuitest::Click(D, "rgBakDirsInclude");
    zvuitest::Click(D, "rgSyncFilesInclude");
    // The buttons add to the text in the field, so the old "bak-#" has to go first. Date and then
    // history number give "%bdate%-#".
    Find<QLineEdit>(D, "edBakSuffix")->clear();
    zvuitest::Click(D, "btBakBDate");
    zvuitest::Click(D, "btBakHist");
    zvuitest::Click(D, "OKBtn");
  });
  ASSERT_TRUE(EditRestoreSecCopies(taCleanup, "Copies", Bak, "", Sync));
  EXPECT_TRUE(Bak.Selection.Contains(ssDirs));
  EXPECT_FALSE(Bak.Selection.Contains(ssFiles));
  EXPECT_TRUE(Sync.Selection.Contains(ssFiles));
  EXPECT_EQ(Bak.FileSuffix, "%bdate%-#");

  AnswerNextDialog([](QDialog* D) {
    Find<QLineEdit>(D, "edSyncPrefix")->setText("x");
    zvuitest::Click(D, "CancelBtn");
  });
  // Runs on the records the first dialog changed. The "x" typed there must not reach Sync.
  EXPECT_FALSE(EditRestoreSecCopies(taRestore, "Copies", Bak, "", Sync));
  EXPECT_EQ(Sync.DirPrefix, "_sync");
}

TEST(RestBakDialog, AVerifyKeepsItsSelectionAndImportFillsTheNames) {
  zvtest::TempDir Dir;
  const std::string Task = Dir / "daily.buj";
  zvtest::WriteFileBytes(Task, "[Global]\nBakPrefix=old\nBakSuffix=v-#5/4/2\nSyncSuffix=+del\n");
  TSecSettings Bak = SecCopies(sdNone, "~bak", "", "bak"), Sync = SecCopies(sdNone, "_sync", "", "sync");
  // A verify does not show the choice of folders, so this selection has to pass through OK
  // unchanged.
  Bak.Selection = {ssFiles};
  AnswerNextDialog([&](QDialog* D) {
    EXPECT_FALSE(Find<QWidget>(D, "rgBakDirs")->isVisible());
    // The file picker opens from within the dialog, so its answer is armed before btImport is
    // clicked.
    AnswerNextDialog([&](QDialog* Files) {
      auto* Picker = qobject_cast<QFileDialog*>(Files);
      ASSERT_NE(Picker, nullptr);
      Picker->selectFile(QString::fromStdString(Task));
      // accept() is protected in QFileDialog. Calling it by name through the meta-object gets
      // round that.
      QMetaObject::invokeMethod(Picker, "accept");
    });
    zvuitest::Click(D, "btImport");
    // The task file has "v-#5/4/2", but the field shows only the name part; the numbers after the
    // "#" are left out.
    EXPECT_EQ(Find<QLineEdit>(D, "edBakSuffix")->text(), "v-#");
    EXPECT_EQ(Find<QLineEdit>(D, "edSyncSuffix")->text(), "+del");
    zvuitest::Click(D, "OKBtn");
  });
  ASSERT_TRUE(EditRestoreSecCopies(taVerify, "Copies", Bak, Task, Sync));
  EXPECT_TRUE(Bak.Selection.Contains(ssFiles));
  // rfind with position 0 tests for a beginning: the prefix must start with "old", and whatever
  // follows is not checked.
  EXPECT_EQ(Bak.DirPrefix.rfind("old", 0), 0u);
  EXPECT_EQ(Sync.FileSuffix, "+del");
}

}  // namespace
