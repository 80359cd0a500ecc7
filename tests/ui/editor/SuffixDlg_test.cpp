// The security-copy dialogs of a backup driven as a user drives them: what
// OK stores in the task's settings, what Cancel leaves, which suffixes are
// refused, and what an FTP or zip destination offers.
#include "ui/editor/SuffixDlg.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <gtest/gtest.h>

#include "support/UiTestSupport.h"
#include "tasks/backup/SecCopyNames.h"

namespace {

using zvuitest::AnswerNextDialog;
using zvuitest::Find;

// Drives the dialog behind EditBackupSecCopies through its widgets. Each test hands
// AnswerNextDialog a handler and then makes the call; the handler edits the open dialog and ends
// it with OK or Cancel, and the call's result and the TSecSettings record are checked afterwards.
// The handler has to be queued before the call, because the call returns once the dialog is
// closed. The fixture swaps the global ZvSettings.SecCopySettings for known defaults and puts the
// earlier value back.
class SuffixDialogTest : public ::testing::Test {
protected:
  void SetUp() override {
    Saved = ZvSettings.SecCopySettings;
    // Rows that leave the prefix or the file suffix alone expect "~" and "bak" back, the first and
    // third strings here, so changing these defaults changes the expected values below.
    ZvSettings.SecCopySettings = {"~", "_", "bak", "sync"};
  }
  void TearDown() override { ZvSettings.SecCopySettings = Saved; }
  TZvSecCopySettings Saved;
};

// A security-copy record with the fields the dialogs show.
TSecSettings SecCopies(TSecDirMode Mode, const std::string& Prefix, const std::string& DirSuffix,
                       const std::string& FileSuffix, int MaxHist = 1, int MinHist = 1, int Age = 0) {
  // The defaulted counts 1, 1 and 0 match what the OK test expects of an unedited record, so a
  // short call describes copies without a history.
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

void SetText(QDialog* D, const char* Name, const char* Text) { Find<QLineEdit>(D, Name)->setText(QString::fromUtf8(Text)); }

TEST_F(SuffixDialogTest, OkStoresTheChoicesInTheirStoredForm) {
  // Windows shown by earlier tests count too.
  const int Unanswered = zvuitest::UnansweredDialogs();
  struct Case {
    const char* Name;
    // Runs inside the open dialog, before OK is clicked; the fields after it are what the record
    // must hold once the call has returned.
    std::function<void(QDialog*)> Edit;
    TSecDirMode Mode;
    const char* FileSuffix;
    int MaxHist, MinHist, Age;
    const char* Prefix;
  } const Cases[] = {
      {"history copies",
       [](QDialog* D) {
         SetText(D, "edSuffix", "old");
         // A maximum of 5 makes this a history, so the typed "old" is expected back as "old-#";
         // the rows that keep a maximum of 1 expect their suffix without the marker.
         Find<QSpinBox>(D, "spMax")->setValue(5);
         Find<QSpinBox>(D, "spAge")->setValue(4);
         Find<QSpinBox>(D, "spMin")->setValue(2);
       },
       sdNone, "old-#", 5, 2, 4, "~"},
      {"subfolder with a date",
       [](QDialog* D) {
         zvuitest::Click(D, "rbSubDir");
         SetText(D, "edPrefix", "Older");
         // The button adds its placeholder to the text already there: "bak" becomes "bak%bdate%".
         zvuitest::Click(D, "btBDate");
       },
       sdSubDir, "bak%bdate%", 1, 1, 0, "Older"},
      {"root by backup date",
       [](QDialog* D) {
         zvuitest::Click(D, "rbRootDir");
         // The root button and this box together give one stored mode, sdRootDate. The file group
         // disappears and the suffix is stored empty, whereas the by-drive row keeps "bak".
         zvuitest::Click(D, "cbByDate");
         EXPECT_FALSE(Find<QGroupBox>(D, "gbFile")->isVisible());
         EXPECT_EQ(Find<QGroupBox>(D, "gbAge")->title(), "Maximum age of backup");
       },
       sdRootDate, "", 1, 1, 0, "~"},
      {"root by drive",
       [](QDialog* D) {
         zvuitest::Click(D, "rbRootDir");
         zvuitest::Click(D, "cbByDrive");
       },
       sdRootDrive, "bak", 1, 1, 0, "~"},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    // The handler holds C by reference, which is fine because the call below runs it within the
    // same pass of the loop.
    AnswerNextDialog([&](QDialog* D) {
      C.Edit(D);
      zvuitest::Click(D, "OKBtn");
    });
    TSecSettings S;
    // A fresh record for each row keeps one row's choices out of the next.
    ResetBakSecSettings(S);
    ASSERT_TRUE(EditBackupSecCopies(boDefault, true, S));
    EXPECT_EQ(S.DirMode, C.Mode);
    EXPECT_EQ(S.FileSuffix, C.FileSuffix);
    EXPECT_EQ(S.MaxHist, C.MaxHist);
    EXPECT_EQ(S.MinHist, C.MinHist);
    EXPECT_EQ(S.AgeInWeeks, C.Age);
    EXPECT_EQ(S.DirPrefix, C.Prefix);
  }
  EXPECT_EQ(zvuitest::UnansweredDialogs(), Unanswered);
}

TEST_F(SuffixDialogTest, ShowsAStoredHistorySuffixWithoutItsMarkerAndCancelKeepsAll) {
  TSecSettings S = SecCopies(sdSubDir, "Old", "bak", "keep-#", 7, 3, 9);
  const TSecSettings Before = S;
  AnswerNextDialog([](QDialog* D) {
    EXPECT_EQ(Find<QLineEdit>(D, "edSuffix")->text(), "keep");
    EXPECT_EQ(Find<QSpinBox>(D, "spMax")->value(), 7);
    EXPECT_TRUE(Find<QRadioButton>(D, "rbSubDir")->isChecked());
    // History copies need a fixed suffix: no placeholders offered.
    EXPECT_FALSE(Find<QPushButton>(D, "btBDate")->isEnabled());
    // The edit comes before Cancel so that an unchanged record shows the edit was dropped.
    SetText(D, "edSuffix", "changed");
    zvuitest::Click(D, "CancelBtn");
  });
  EXPECT_FALSE(EditBackupSecCopies(boDefault, false, S));
  EXPECT_EQ(S.FileSuffix, Before.FileSuffix);
  EXPECT_EQ(S.MaxHist, Before.MaxHist);
  EXPECT_EQ(S.DirPrefix, Before.DirPrefix);
}

TEST_F(SuffixDialogTest, ASuffixThatCannotNameACopyIsRefused) {
  struct Case {
    const char* Suffix;
    // True puts the copy beside the original, false in a subfolder. "a/b" is refused even in a
    // subfolder, where an empty suffix would pass.
    bool Leave;
  } const Cases[] = {{"", true}, {"a/b", false}, {"x:y", true}};
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Suffix);
    auto Message = std::make_shared<std::string>();
    bool StayedOpen = false;
    AnswerNextDialog([&](QDialog* D) {
      zvuitest::Click(D, C.Leave ? "rbLeave" : "rbSubDir");
      SetText(D, "edSuffix", C.Suffix);
      // The answer must be queued before OK, since the message opens during that click. StayedOpen
      // is read between OK and Cancel because Cancel closes the dialog in any case.
      zvuitest::AnswerNextMessage(Message);
      zvuitest::Click(D, "OKBtn");
      StayedOpen = D->isVisible();
      zvuitest::Click(D, "CancelBtn");
    });
    TSecSettings S;
    ResetBakSecSettings(S);
    EXPECT_FALSE(EditBackupSecCopies(boDefault, false, S));
    EXPECT_TRUE(StayedOpen);
    EXPECT_NE(Message->find("Invalid suffix for backup copies!"), std::string::npos) << *Message;
    EXPECT_EQ(S.FileSuffix, "bak");
  }
  // An empty suffix is no fault where the copies go to a folder of their own.
  AnswerNextDialog([](QDialog* D) {
    zvuitest::Click(D, "rbSubDir");
    SetText(D, "edSuffix", "");
    zvuitest::Click(D, "OKBtn");
  });
  TSecSettings S;
  ResetBakSecSettings(S);
  EXPECT_TRUE(EditBackupSecCopies(boDefault, false, S));
  EXPECT_EQ(S.FileSuffix, "");
}

TEST_F(SuffixDialogTest, TheDestinationDecidesWhatIsOffered) {
  struct Case {
    TBakOptions Options;
    // FarPlaces covers both the separate folder and the root folder, which are offered or hidden
    // together.
    bool Age, FarPlaces, Placeholders;
  } const Cases[] = {
      {boDefault, true, true, true},
      {boFTP, false, false, true},
      {boZip, true, false, false},
  };
  for (const Case& C : Cases) {
    AnswerNextDialog([&](QDialog* D) {
      // isVisible() is true just for widgets of a window on screen, so these checks belong inside
      // the handler and not after the call.
      EXPECT_EQ(Find<QGroupBox>(D, "gbAge")->isVisible(), C.Age);
      EXPECT_EQ(Find<QRadioButton>(D, "rbSepDir")->isVisible(), C.FarPlaces);
      EXPECT_EQ(Find<QRadioButton>(D, "rbRootDir")->isVisible(), C.FarPlaces);
      EXPECT_EQ(Find<QPushButton>(D, "btBDate")->isVisible(), C.Placeholders);
      zvuitest::Click(D, "OKBtn");
    });
    // A folder in the root is lowered to a subfolder on an FTP server.
    TSecSettings S = SecCopies(sdRootDir, "Old", "bak", "bak", 1, 1, 0);
    ASSERT_TRUE(EditBackupSecCopies(C.Options, true, S));
    if (C.Options == boFTP) {
      EXPECT_EQ(S.DirMode, sdSubDir);
    }
  }
}

}  // namespace
