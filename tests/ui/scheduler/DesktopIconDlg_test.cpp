// The desktop-shortcut dialog on the offscreen platform: the options it hands
// back for what the user ticks, the options of the input it keeps, the task
// field for one and several tasks, the choice of an automatic backup, and
// the error actions chosen in their dialog.
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

#include <vector>

#include "support/UiTestSupport.h"
#include "ui/common/UiTexts.h"
#include "ui/scheduler/DesktopIconDlg.h"

namespace {

using zvuitest::AnswerNextDialog;
using zvuitest::Click;
using zvuitest::Find;

// The arguments of one Execute call, which serve as input and as result. The defaults describe a
// single task without automatic backups; a test changes just the fields it is about.
struct TCall {
  std::string Tasks = "\"/home/u/Tasks/daily.buj\"";
  std::string AutoTasks;
  std::string Shortcut = "Zv-Bu-daily";
  std::string Description = "Backup: daily";
  std::string Options;
  // -1 hides the run-as box, 0 shows it unticked, and 1 comes back when the user has ticked it.
  int RunAsStat = 0;
  // The number of the chosen automatic backup, 0 for all of them, or -1 when the task itself is to
  // run.
  int AutoTask = -1;
};

// Runs the dialog with Answer and gives whether it was confirmed.
bool RunDialog(TCall& Call, std::function<void(QDialog*)> Answer) {
  AnswerNextDialog(std::move(Answer));
  TDesktopIconDialog Dialog;
  return Dialog.Execute("Create Desktop shortcut to start backups", Call.Tasks, Call.AutoTasks, Call.Shortcut,
                        Call.Description, Call.Options, Call.RunAsStat, Call.AutoTask);
}

// Each case opens the dialog with Input, applies Change, confirms and compares the whole option
// string. The string is written anew and not patched, so the order of the options and the leading
// blank are part of what is checked.
TEST(DesktopIconDialog, OptionsFollowTheControls) {
  struct Case {
    const char* What;
    // Options may be shortened and mixed with other text: "/pr:q" is read as /prompt:quiet, and
    // the file name task.buj doesn't come back.
    const char* Input;
    std::function<void(QDialog*)> Change;
    const char* Options;
  } Cases[] = {
      {"defaults", "", [](QDialog*) {}, " /prompt:delay /hide"},
      {"action not changeable", "", [](QDialog* D) { Click(D, "cbAction"); }, " /prompt:delay /hide /noaction"},
      {"splash screen, wait", "",
       [](QDialog* D) {
         // Asking for the splash screen takes /hide out of the result.
         Click(D, "cbSplash");
         Click(D, "rbStatusWait");
       },
       " /prompt:wait"},
      {"shutdown", "", [](QDialog* D) { Click(D, "rbShutdown"); }, " /prompt:delay /hide /end:shutdown"},
      {"standby", "", [](QDialog* D) { Click(D, "rbStandby"); }, " /prompt:delay /hide /suspend:standby"},
      {"kept as read", "/prompt:silent /end:hybrid", [](QDialog*) {}, " /prompt:silent /hide /end:hybrid"},
      {"shown options read, others kept at the end", "task.buj /parallel /erractions:3 /suspend:hibernate /pr:q",
       [](QDialog*) {}, " /prompt:quiet /hide /suspend:hibernate /parallel /erractions:3"},
      {"an unknown end changes nothing", "/end:sometime", [](QDialog*) {}, " /prompt:delay /hide"},
      {"none after lock and shutdown", "/end:lockdown", [](QDialog* D) { Click(D, "rbNone"); },
       " /prompt:delay /hide"},
  };
  for (const Case& C : Cases) {
    TCall Call;
    Call.Options = C.Input;
    // Capturing by reference is fine here, because RunDialog comes back only when the dialog is
    // closed and C lives through the pass.
    const bool Ok = RunDialog(Call, [&](QDialog* D) {
      C.Change(D);
      Click(D, "OKBtn");
    });
    ASSERT_TRUE(Ok) << C.What;
    EXPECT_EQ(Call.Options, C.Options) << C.What;
    EXPECT_EQ(Call.AutoTask, -1) << C.What;
  }
}

// The input has no leading blank and no /hide, both of which OK would have added, so even a mere
// rewriting of the options on Cancel would be noticed.
TEST(DesktopIconDialog, CancelChangesNothing) {
  TCall Call;
  Call.Options = "/prompt:wait";
  Call.RunAsStat = 1;
  EXPECT_FALSE(RunDialog(Call, [](QDialog* D) {
    zvuitest::Type(D, "edShortcut", "Other");
    // Toggles the box, so a state written back in spite of Cancel would differ from 1.
    Click(D, "cbRunAs");
    Click(D, "CancelBtn");
  }));
  EXPECT_EQ(Call.Shortcut, "Zv-Bu-daily");
  EXPECT_EQ(Call.Options, "/prompt:wait");
  EXPECT_EQ(Call.RunAsStat, 1);
}

TEST(DesktopIconDialog, NameDescriptionAndRunAs) {
  TCall Call;
  ASSERT_TRUE(RunDialog(Call, [](QDialog* D) {
    EXPECT_TRUE(Find<QCheckBox>(D, "cbRunAs")->isVisible());
    EXPECT_FALSE(Find<QCheckBox>(D, "cbRunAs")->isChecked());
    EXPECT_FALSE(Find<QCheckBox>(D, "cbParallel")->isVisible());
    EXPECT_EQ(Find<QLineEdit>(D, "edTasks")->text(), QStringLiteral("\"/home/u/Tasks/daily.buj\""));
    // A single task is shown in full in the field, so it needs no tooltip; several tasks are
    // listed there.
    EXPECT_TRUE(Find<QLineEdit>(D, "edTasks")->toolTip().isEmpty());
    // The umlaut and, in the description, the quotes and the comma must come back unchanged as
    // UTF-8, without any escaping.
    Find<QLineEdit>(D, "edShortcut")->setText(QStringLiteral("Täglich sichern"));
    Find<QLineEdit>(D, "edDescription")->setText(QStringLiteral("Daten, \"alle\""));
    Click(D, "cbRunAs");
    Click(D, "OKBtn");
  }));
  EXPECT_EQ(Call.Shortcut, "Täglich sichern");
  EXPECT_EQ(Call.Description, "Daten, \"alle\"");
  EXPECT_EQ(Call.RunAsStat, 1);

  // Hidden run-as box: the state stays -1.
  Call.RunAsStat = -1;
  ASSERT_TRUE(RunDialog(Call, [](QDialog* D) {
    EXPECT_FALSE(Find<QCheckBox>(D, "cbRunAs")->isVisible());
    Click(D, "OKBtn");
  }));
  EXPECT_EQ(Call.RunAsStat, -1);
}

TEST(DesktopIconDialog, SeveralTasks) {
  TCall Call;
  // Quoted and bare names mixed. The blank inside the first pair of quotes belongs to the name, so
  // these are three tasks and not four; the tooltip lists them without quotes, one to a line.
  Call.Tasks = "\"/t/a b.buj\" /t/c.buj \"/t/d.buj\"";
  // Automatic backups are handed in, yet their button must stay hidden as soon as there are
  // several tasks.
  Call.AutoTasks = "\"1: daily\"";
  ASSERT_TRUE(RunDialog(Call, [](QDialog* D) {
    auto* Tasks = Find<QLineEdit>(D, "edTasks");
    EXPECT_EQ(Tasks->text(), QStringLiteral("3 selected tasks"));
    EXPECT_EQ(Tasks->toolTip(), QStringLiteral("/t/a b.buj\n/t/c.buj\n/t/d.buj"));
    EXPECT_FALSE(Find<QToolButton>(D, "btAutoTask")->isVisible());
    auto* Parallel = Find<QCheckBox>(D, "cbParallel");
    EXPECT_TRUE(Parallel->isVisible());
    Click(D, "cbAction");  // not changeable ...
    Click(D, "cbParallel");  // ... matters no more for parallel runs
    EXPECT_FALSE(Find<QCheckBox>(D, "cbAction")->isVisible());
    Click(D, "OKBtn");
  }));
  // /noaction is missing although the action was made unchangeable, because parallel runs drop
  // that choice. Here /parallel comes from its visible box and stands before /hide; for a single
  // task it is carried along at the end.
  EXPECT_EQ(Call.Options, " /prompt:delay /parallel /hide");
}

// Chooses the list entry Index after opening the list with its button.
void ChooseAutoTask(QDialog* D, int Index) {
  Click(D, "btAutoTask");
  auto* List = Find<QComboBox>(D, "cbAutoTask");
  ASSERT_TRUE(List->isVisible());
  // The list opens with nothing selected, also when an entry was chosen before.
  EXPECT_EQ(List->currentIndex(), -1);
  // Sends the signal of a user's choice by hand; a negative Index closes the list without one.
  if (Index >= 0) emit List->activated(Index);
  List->hidePopup();
  // Lets pending events run, so that the effects of closing the list are done before the caller
  // looks at the dialog.
  QTest::qWait(1);
}

// Index is the row in the list, AutoTask the number in front of the entry's name: row 3 holds "7:
// weekly, all" and gives 7. Row 1 stands for all backups and gives 0.
TEST(DesktopIconDialog, AnAutomaticBackupInsteadOfTheTask) {
  struct Case {
    int Index;
    int AutoTask;
    const char* Tasks;
    bool ActionShown;
  } Cases[] = {
      {1, 0, "Automatic backups: All \"By request\"", false},
      {3, 7, "Automatic backup 7: weekly, all", false},
      {0, -1, "\"/home/u/Tasks/daily.buj\"", true},  // the heading
      {4, -1, "\"/home/u/Tasks/daily.buj\"", true},  // "None"
      {-1, -1, "\"/home/u/Tasks/daily.buj\"", true},  // closed without a choice
  };
  for (const Case& C : Cases) {
    TCall Call;
    // The entries are quoted because a name may contain a comma: "7: weekly, all" is one entry.
    Call.AutoTasks = "\"2: daily\",\"7: weekly, all\"";
    ASSERT_TRUE(RunDialog(Call, [&](QDialog* D) {
      auto* List = Find<QComboBox>(D, "cbAutoTask");
      // The heading, the entry for all, the two backups and "None" make five.
      EXPECT_EQ(List->count(), 5);
      EXPECT_EQ(List->itemText(0), QStringLiteral("Automatic backups:"));
      EXPECT_EQ(List->itemText(2), QStringLiteral("2: daily"));
      // An earlier choice is undone by the later one.
      ChooseAutoTask(D, 2);
      ChooseAutoTask(D, C.Index);
      EXPECT_EQ(Find<QLineEdit>(D, "edTasks")->text(), QString::fromUtf8(C.Tasks)) << C.Index;
      EXPECT_EQ(Find<QCheckBox>(D, "cbAction")->isVisible(), C.ActionShown) << C.Index;
      Click(D, "OKBtn");
    }));
    EXPECT_EQ(Call.AutoTask, C.AutoTask) << C.Index;
    // Choosing an automatic backup also replaces the description with the text of the task field;
    // without one the given description stays.
    EXPECT_EQ(Call.Description, C.AutoTask >= 0 ? C.Tasks : "Backup: daily") << C.Index;
  }
}

// The error-action dialog behind the button: it names the action and edits
// the mask that the options then carry.
TEST(DesktopIconDialog, ErrorActionsOfTheChosenAction) {
  std::string Caption;
  // Sets up the answer to the inner dialog. It has to be called just before the click on
  // bbErrorAction, because that click opens the inner dialog while the outer one is still open.
  // Ticks is copied into the handler, which runs after this function has returned.
  auto AnswerErrorActions = [&Caption](std::vector<const char*> Ticks) {
    AnswerNextDialog([&Caption, Ticks](QDialog* E) {
      Caption = Find<QGroupBox>(E, "gbSettings")->title().toStdString();
      for (const char* Box : Ticks) Find<QCheckBox>(E, Box)->click();
      Click(E, "OKBtn");
    });
  };
  TCall Call;
  Call.Options = "/erractions:3";
  ASSERT_TRUE(RunDialog(Call, [&](QDialog* D) {
    auto* Button = Find<QPushButton>(D, "bbErrorAction");
    // The input carries a mask but no subsequent action, so there is nothing yet to edit.
    EXPECT_FALSE(Button->isEnabled());
    Click(D, "rbShutdown");
    EXPECT_TRUE(Button->isEnabled());
    EXPECT_EQ(Button->toolTip(), QStringLiteral("Disable Shutdown on errors"));
    // The inner dialog starts with no box ticked, not with the 3 of the input: two clicks give 1 +
    // 4 = 5, whereas starting from 3 they would give 6.
    AnswerErrorActions({"cbErr1", "cbErr4"});
    Click(D, "bbErrorAction");
    // Back to "None": the button is off, the mask set stays.
    Click(D, "rbNone");
    EXPECT_FALSE(Button->isEnabled());
    EXPECT_TRUE(Button->toolTip().isEmpty());
    Click(D, "OKBtn");
  }));
  EXPECT_EQ(Caption, "No Shutdown on these errors");
  // The mask chosen replaces the one of the input.
  EXPECT_EQ(Call.Options, " /prompt:delay /hide /erractions:5");

  // An action read from the input can have its error handling edited.
  Call = TCall{};
  Call.Options = "/end:restart";
  ASSERT_TRUE(RunDialog(Call, [&](QDialog* D) {
    EXPECT_TRUE(Find<QRadioButton>(D, "rbRestart")->isChecked());
    EXPECT_TRUE(Find<QPushButton>(D, "bbErrorAction")->isEnabled());
    AnswerErrorActions({"cbErr16"});
    Click(D, "bbErrorAction");
    Click(D, "OKBtn");
  }));
  EXPECT_EQ(Caption, "No Restart on these errors");
  EXPECT_EQ(Call.Options, " /prompt:delay /hide /end:restart /erractions:16");
}

TEST(DesktopIconDialog, OverloadsOfTheEntry) {
  // The mail-profile form: no automatic backups, no run-as box.
  std::string Shortcut = "Mail", Description = "Mail data", Options;
  AnswerNextDialog([](QDialog* D) {
    EXPECT_FALSE(Find<QToolButton>(D, "btAutoTask")->isVisible());
    EXPECT_FALSE(Find<QCheckBox>(D, "cbRunAs")->isVisible());
    EXPECT_EQ(D->windowTitle(), QStringLiteral("Backup mail data"));
    Click(D, "OKBtn");
  });
  ASSERT_TRUE(ShowDesktopIconDialog("Backup mail data", "default", Shortcut, Description, Options));
  EXPECT_EQ(Options, " /prompt:delay /hide");

  bool RunAs = false;
  // Goes in as 3 and must come back as -1, so an old value isn't taken for a choice of the user.
  int AutoTask = 3;
  AnswerNextDialog([](QDialog* D) {
    EXPECT_TRUE(Find<QCheckBox>(D, "cbRunAs")->isVisible());
    Click(D, "cbRunAs");
    Click(D, "OKBtn");
  });
  ASSERT_TRUE(ShowDesktopIconDialog("Alternating", "week", "", Shortcut, Description, Options, RunAs, AutoTask));
  EXPECT_TRUE(RunAs);
  EXPECT_EQ(AutoTask, -1);
}

}  // namespace
