// The log settings dialog: the mode word and log name OK hands back, what
// each kind of task offers, the global defaults, and Cancel.
#include "ui/editor/LogDlg.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QRadioButton>
#include <gtest/gtest.h>

#include "core/SettingsLocations.h"
#include "core/ZvSettings.h"
#include "support/TestSupport.h"
#include "support/UiTestSupport.h"

namespace {

using zvuitest::AnswerNextDialog;
using zvuitest::Find;

// Mode and Name go in as the starting values and come back as the result. Both are set anew for
// each case, so an expected value shows what the dialog kept as well as what the case changed.
TEST(LogDialog, OkStoresTheWordAndTheNameOfTheLog) {
  struct Case {
    const char* Name;
    std::function<void(QDialog*)> Edit;
    int Mode;
    std::string LogName;
  } const Cases[] = {
      {"a name of another type gets .log",
       [](QDialog* D) {
         zvuitest::Click(D, "rbOwn");
         // The ending is added, not exchanged: "mylog.txt" becomes "mylog.txt.log".
         Find<QLineEdit>(D, "edName")->setText("mylog.txt");
       },
       2 | 0x80 | kLogDeletePrevious, "mylog.txt.log"},
      {"default log",
       [](QDialog* D) {
         zvuitest::Click(D, "rbDefault");
         // With the default log the delete option cannot be used, and its bit is missing from the
         // expected mode although the starting word has it.
         EXPECT_FALSE(Find<QCheckBox>(D, "cbDelete")->isEnabled());
       },
       2 | 0x80, ""},
      {"in the log folder",
       [](QDialog* D) {
         // A full path below the settings folder comes back without that folder, here as
         // "sub/x.log".
         Find<QLineEdit>(D, "edName")->setText(QString::fromStdString(GetSettingsDir() + "sub/x.log"));
       },
       2 | 0x80 | kLogDeletePrevious, "sub/x.log"},
      {"extra lines raise Off to Short",
       [](QDialog* D) {
         // Off is chosen twice, with Short in between, so that Off is the current level when the
         // extra box is ticked. The tick moves the level to Short, which gives the 1 in the
         // expected word. The 0x80 of the starting word is gone, and the name stays "old.log"
         // because nothing touches it.
         zvuitest::Click(D, "rbOff");
         EXPECT_FALSE(Find<QCheckBox>(D, "cbSummary")->isVisible());
         zvuitest::Click(D, "rbShort");
         zvuitest::Click(D, "rbOff");
         Find<QCheckBox>(D, "cbExtra")->setChecked(true);
         EXPECT_TRUE(Find<QRadioButton>(D, "rbShort")->isChecked());
         zvuitest::Click(D, "cbPrint");
       },
       1 | kLogExtraMessages | kLogPrint | kLogDeletePrevious, "old.log"},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    AnswerNextDialog([&](QDialog* D) {
      C.Edit(D);
      zvuitest::Click(D, "OKBtn");
    });
    // Bits the dialog does not show (0x400, 0x200) are dropped.
    int Mode = 2 | 0x80 | kLogDeletePrevious | 0x400 | kLogPerTask;
    std::string Name = "old.log";
    ASSERT_TRUE(EditLogSettings(TPoint{10, 10}, lkBackup, Mode, Name));
    EXPECT_EQ(Mode, C.Mode);
    EXPECT_EQ(Name, C.LogName);
  }
}

TEST(LogDialog, KindsOfferTheirOptionsAndCancelChangesNothing) {
  AnswerNextDialog([](QDialog* D) {
    EXPECT_EQ(D->windowTitle(), "Settings for Cleanup log");
    EXPECT_FALSE(Find<QWidget>(D, "gbFile")->isVisible());
    // A level other than the starting one, so that Cancel has a change to throw away.
    zvuitest::Click(D, "rbLong");
    EXPECT_FALSE(Find<QCheckBox>(D, "cbExtra")->isVisible());
    EXPECT_TRUE(Find<QCheckBox>(D, "cbSummary")->isVisible());
    zvuitest::Click(D, "CancelBtn");
  });
  int Mode = 1 | kLogExtraMessages;
  EXPECT_FALSE(EditLogMode(TPoint{10, 10}, lkCleanup, Mode));
  EXPECT_EQ(Mode, 1 | kLogExtraMessages);

  // btGlobal takes its values from these shared settings. The old mode is kept aside and put back
  // after the dialog, so that other tests do not see the 57.
  const int SavedDefault = ZvSettings.LogSettings.LogMode;
  ZvSettings.LogSettings.LogMode = 57;
  AnswerNextDialog([](QDialog* D) {
    zvuitest::Click(D, "btGlobal");
    EXPECT_TRUE(Find<QRadioButton>(D, "rbShort")->isChecked());
    EXPECT_FALSE(Find<QCheckBox>(D, "cbExtra")->isChecked());
    EXPECT_FALSE(Find<QCheckBox>(D, "cbPrint")->isChecked());
    EXPECT_TRUE(Find<QRadioButton>(D, "rbDefault")->isChecked());
    // The button fills in a name built on the task's placeholder. That name is what OK returns,
    // although the global defaults had just selected the default log.
    zvuitest::Click(D, "btTaskName");
    EXPECT_EQ(Find<QLineEdit>(D, "edName")->text(), "R-%taskname%.log");
    zvuitest::Click(D, "OKBtn");
  });
  // Starts at a level other than the expected 1, so the result must come from the global defaults
  // loaded in the dialog.
  Mode = 3;
  std::string Name;
  ASSERT_TRUE(EditLogSettings(TPoint{10, 10}, lkRestore, Mode, Name));
  ZvSettings.LogSettings.LogMode = SavedDefault;
  EXPECT_EQ(Mode, 1);
  EXPECT_EQ(Name, "R-%taskname%.log");
}

}  // namespace
