// The starter's options: groups and switches as the command line holds
// them, and OK refused while an entry is missing or wrong.
#include "ui/scheduler/ShortcutDlg.h"

#include <QTest>
#include <gtest/gtest.h>

#include "support/UiTestSupport.h"
#include "ui/common/Accessibility.h"

namespace {

using zvuitest::AnswerNextDialog;
using zvuitest::Find;

// Drives the options window of a scheduled task or desktop shortcut through its controls and
// compares the command line that comes back. A handler is queued with AnswerNextDialog before
// Execute is called, since Execute returns only once the window has been answered. Checks inside
// the handler judge the open window; those after Execute judge CmdLine, which is passed in and
// rewritten by reference.
const char* const kGroups = "Documents,\"Photos and videos\",Mail";

TEST(ShortcutDialog, GroupsAndSwitchesInAndOut) {
  AnswerNextDialog([](QDialog* D) {
    EXPECT_EQ(D->windowTitle(), "Create scheduled task (systemd timer)");
    EXPECT_EQ(WithoutMnemonic(Find<QPushButton>(D, "OKBtn")->text()), "Next");
    EXPECT_TRUE(Find<QCheckBox>(D, "cbLockScreen")->isHidden());
    QListWidget* List = Find<QListWidget>(D, "lbConfigs");
    ASSERT_EQ(List->count(), 3);
    // The group of the command line that is no longer there is dropped.
    EXPECT_TRUE(List->item(0)->isSelected());
    EXPECT_FALSE(List->item(1)->isSelected());
    List->item(1)->setSelected(true);
    Find<QCheckBox>(D, "cbWritelog")->click();
    Find<QRadioButton>(D, "rbAction5")->click();
    zvuitest::Click(D, "OKBtn");
  });
  TShortcutDialog Dialog;
  std::string Name = "Nightly";
  std::string CmdLine = "Documents Gone /force /prompt";
  ASSERT_TRUE(Dialog.Execute("Create scheduled task (systemd timer)", "Name of task:", false, kGroups, Name, CmdLine,
                             "Next"));
  EXPECT_EQ(Name, "Nightly");
  // Documents stays, Gone is dropped, and the group selected in the handler is added in quotes
  // because its name holds spaces. The log box gives /logmode:1, and rbAction5 puts /end:shutdown
  // in place of /prompt.
  EXPECT_EQ(CmdLine, "Documents \"Photos and videos\" /force /logmode:1 /end:shutdown");
}

TEST(ShortcutDialog, TerminateOnlyBeforeAnEndOfTheSession) {
  AnswerNextDialog([](QDialog* D) {
    QCheckBox* Term = Find<QCheckBox>(D, "cbTerm");
    EXPECT_TRUE(Term->isChecked());
    Find<QRadioButton>(D, "rbAction2")->click();  // standby
    EXPECT_TRUE(Term->isEnabled());
    Find<QRadioButton>(D, "rbAction1")->click();  // prompt
    EXPECT_FALSE(Term->isEnabled());
    EXPECT_FALSE(Term->isChecked());
    EXPECT_FALSE(Find<QCheckBox>(D, "cbLockScreen")->isHidden());
    Find<QCheckBox>(D, "cbLockScreen")->click();
    zvuitest::Click(D, "OKBtn");
  });
  TShortcutDialog Dialog;
  Dialog.SetTermUnavailable("");  // as in an X11 session
  std::string Name = "Backups";
  std::string CmdLine = "Mail /force /end:restart /term /erractions:3";
  ASSERT_TRUE(Dialog.Execute("Create Desktop shortcut", "Name of shortcut:", true, kGroups, Name, CmdLine, ""));
  // Choosing the prompt removes both /end:restart and /term, which has no meaning without an end
  // of the session. /erractions:3 has no control touched here and must come through unchanged.
  EXPECT_EQ(CmdLine, "Mail /force /lockscreen /prompt /erractions:3");
}

TEST(ShortcutDialog, WhereProgramsCannotBeEndedTheBoxSaysWhyAndKeepsTheTask) {
  AnswerNextDialog([](QDialog* D) {
    QCheckBox* Term = Find<QCheckBox>(D, "cbTerm");
    EXPECT_FALSE(Term->isEnabled());
    EXPECT_TRUE(Term->isChecked());
    EXPECT_EQ(Term->toolTip(), "No windows here.");
    Find<QRadioButton>(D, "rbAction5")->click();  // shutdown
    EXPECT_FALSE(Term->isEnabled());
    zvuitest::Click(D, "OKBtn");
  });
  TShortcutDialog Dialog;
  Dialog.SetTermUnavailable("No windows here.");
  std::string Name = "Backups";
  std::string CmdLine = "Mail /force /end:restart /term";
  ASSERT_TRUE(Dialog.Execute("Create Desktop shortcut", "Name of shortcut:", true, kGroups, Name, CmdLine, ""));
  // The box is disabled but still ticked, so /term has to survive; leaving out the switches of
  // disabled boxes would change an existing task.
  EXPECT_EQ(CmdLine, "Mail /force /end:shutdown /term");
}

TEST(ShortcutDialog, OkIsRefusedUntilTheEntriesAreRight) {
  auto NoGroup = std::make_shared<std::string>();
  auto BadName = std::make_shared<std::string>();
  AnswerNextDialog([&](QDialog* D) {
    Find<QListWidget>(D, "lbConfigs")->clearSelection();
    // The answer is queued before the click, because the message box opens while the click is
    // still being handled.
    zvuitest::AnswerNextMessage(NoGroup);
    zvuitest::Click(D, "OKBtn");
    QTest::qWait(50);
    EXPECT_TRUE(D->isVisible());
    // With Mail selected the group check passes, so the next refusal can only come from the name.
    Find<QListWidget>(D, "lbConfigs")->item(2)->setSelected(true);
    Find<QLineEdit>(D, "edName")->setText("a/b");
    zvuitest::AnswerNextMessage(BadName);
    zvuitest::Click(D, "OKBtn");
    // Lets the event loop run, so that a window about to close would be gone before the check.
    QTest::qWait(50);
    EXPECT_TRUE(D->isVisible());
    zvuitest::Click(D, "CancelBtn");
  });
  TShortcutDialog Dialog;
  std::string Name = "x", CmdLine = "Mail";
  EXPECT_FALSE(Dialog.Execute("Title", "Name of task:", false, kGroups, Name, CmdLine, ""));
  EXPECT_EQ(CmdLine, "Mail");
  EXPECT_EQ(*NoGroup, "Please select at least one backup group!");
  EXPECT_EQ(*BadName, "\"a/b\" contains invalid characters (* ? < > : \" / \\ |)!");
}

}  // namespace
