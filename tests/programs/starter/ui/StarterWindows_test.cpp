// The starter's windows: groups shown and stored, the controls that depend
// on each other, a group run from the window (with the account launcher
// replaced), and the checks of the mail and program-start dialogs.
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTest>
#include <gtest/gtest.h>

#include "core/IniFileUtils.h"
#include "programs/starter/ui/AppDlg.h"
#include "programs/starter/ui/MailDlg.h"
#include "programs/starter/ui/StarterMain.h"
#include "scheduler/WinTaskScheduler.h"
#include "support/TestSupport.h"
#include "support/UiTestSupport.h"

namespace {

using zvuitest::Find;
using namespace zvstarter;

// The form works directly on Settings, so tests read the result of a click there. Groups have to
// be added before the form is built, because with an empty list it adds a group of its own. No
// settings file exists at the start, so one found later was written by the form or by the test.
class StarterWindow : public ::testing::Test {
protected:
  void SetUp() override {
    Places.SettingsDir = Dir.path() + "/";
    Places.IniName = Dir / "ZvStarter.ini";
    Places.LogName = Dir / "ZvStarter.log";
    Places.MainIniName = Dir / "Zembra.ini";
  }
  // Writes a minimal task file and returns its full path, ready for AddTask.
  std::string Task(const std::string& Name) {
    zvtest::WriteFileBytes(Dir / Name, "[Global]\r\n");
    return Dir / Name;
  }
  zvtest::TempDir Dir;
  TStarterPlaces Places;
  TStarterSettings Settings;
};

// Nothing here calls for saving; closing the window does it. The inner block also destroys the
// form before the file is read.
TEST_F(StarterWindow, WithoutGroupsANewGroupIsShownAndWrittenOnClose) {
  {
    TMainForm Form(Settings, Places, "/z");
    ASSERT_EQ(Settings.Groups.size(), 1u);
    EXPECT_EQ(Find<QComboBox>(&Form, "cbTasks")->currentText(), "New group");
    EXPECT_TRUE(Find<QRadioButton>(&Form, "rbPwdPrompt")->isChecked());
    Form.show();
    Form.close();
  }
  auto Ini = TUnicodeIniFile::CreateForRead(Places.IniName);
  EXPECT_EQ(Ini->ReadInteger("Config", "TaskCount", 0), 1);
  EXPECT_EQ(Ini->ReadString("Task00", "Description", ""), "New group");
  // The default -1 differs from the expected 1, so a missing key cannot pass for a stored value.
  EXPECT_EQ(Ini->ReadInteger("Task00", "StatusWindow", -1), 1);
}

TEST_F(StarterWindow, ShowAndStoreAGroup) {
  TTaskProperties G("Nightly");
  G.User = "backup";
  G.Pwd = "pw";
  G.PwdPrompt = false;
  G.AltLogDir = Dir.path();
  G.Status = 2;
  G.ParProc = true;
  G.StartDelay = 0;
  G.AddTask(Task("a.buj"), true);
  G.AddTask(Task("b.buj"), false);
  Settings.Groups.push_back(G);
  TTaskProperties Other("Other");
  // This folder is never created. It is the counterpart to the existing folder of the first group:
  // the button for the backup log must go off when this group is shown.
  Other.AltLogDir = Dir / "missing";
  Settings.Groups.push_back(Other);
  TMainForm Form(Settings, Places, "/z");
  Form.show();
  EXPECT_TRUE(Find<QRadioButton>(&Form, "rbPwdFixed")->isChecked());
  // An existing log folder makes the backup log available.
  EXPECT_TRUE(Find<QPushButton>(&Form, "bbShowZvLog")->isEnabled());
  auto* List = Find<QListWidget>(&Form, "lbTasks");
  ASSERT_EQ(List->count(), 2);
  EXPECT_EQ(List->item(1)->checkState(), Qt::Unchecked);

  // The delay: checking it with 0 seconds gives 20; unchecking keeps them.
  auto* Delay = Find<QCheckBox>(&Form, "cbDelay");
  auto* Seconds = Find<QSpinBox>(&Form, "reDelay");
  EXPECT_TRUE(Delay->isEnabled());
  EXPECT_FALSE(Delay->isChecked());
  Delay->click();
  EXPECT_EQ(Seconds->value(), 20);
  Delay->click();
  EXPECT_EQ(Seconds->value(), 20);

  // Moving entries and their marks.
  List->setCurrentRow(1);
  zvuitest::Click(&Form, "UpBtn");
  EXPECT_EQ(List->currentRow(), 0);
  zvuitest::Click(&Form, "UpBtn");  // nothing at the top
  // The controls reach Settings only when the group is stored; until then the old task order is
  // still there.
  Form.StoreGroup();
  const TTaskProperties& S = Settings.Groups[0];
  // The seconds are stored although the delay is unchecked at this point, so the number is there
  // again when it is switched back on.
  EXPECT_EQ(S.StartDelay, 20);
  ASSERT_EQ(S.Tasks.size(), 2u);
  EXPECT_EQ(S.Tasks[0].File, Dir / "b.buj");
  EXPECT_FALSE(S.Tasks[0].Checked);
  EXPECT_EQ(S.Status, 2);

  // Switching groups keeps the edits of the one left.
  zvuitest::Type(&Form, "edAccount", "x");
  auto* Combo = Find<QComboBox>(&Form, "cbTasks");
  Combo->setCurrentIndex(1);
  // Qt sends activated only for a choice made by the user and not for setCurrentIndex, so the test
  // has to send it for the form to change groups.
  emit Combo->activated(1);
  EXPECT_EQ(Settings.Groups[0].User, "backupx");
  EXPECT_FALSE(Find<QPushButton>(&Form, "bbShowZvLog")->isEnabled());
  // A group without a password is shown with the prompt.
  EXPECT_TRUE(Find<QRadioButton>(&Form, "rbPwdPrompt")->isChecked());
}

// A group whose rights did not read is shown as unusable with the reason and
// cannot be edited; closing the window writes it as stored while the edits
// of another group are saved.
TEST_F(StarterWindow, AGroupWhoseValuesDidNotReadIsShownRefusedAndKeptOnClose) {
  const std::string A = Task("a.buj");
  // The file is written by hand because it needs a value that does not read: RunAs=yes. The second
  // group is sound and serves to show that the refusal concerns the first one alone.
  zvtest::WriteFileBytes(Places.IniName, "[Config]\nTaskCount=2\nLastTask=Rights\n"
                                         "[Task00]\nDescription=Rights\nRunAs=yes\nCount=1\n"
                                         "TaskFile00=" + A + "\nUsername=backup\n"
                                         "[Task01]\nDescription=Fine\nUsername=old\n");
  LoadStarterSettings(Places.IniName, Settings, false);
  {
    TMainForm Form(Settings, Places, "/z");
    Form.show();
    auto* Reason = Find<QLabel>(&Form, "laRefused");
    // A label counts as visible only while its window is shown, so this check has to follow
    // show().
    EXPECT_TRUE(Reason->isVisible());
    EXPECT_NE(Reason->text().indexOf("key \"RunAs\""), -1);
    // Besides the input fields this covers the start button: a refused group can be neither
    // changed nor run.
    for (const char* Name : {"edAccount", "cbRunAs", "lbTasks", "bbAddTask", "bbRemTask", "cbDelay",
                             "bbStart", "edLogDir"})
      EXPECT_FALSE(Find<QWidget>(&Form, Name)->isEnabled()) << Name;

    auto* Combo = Find<QComboBox>(&Form, "cbTasks");
    Combo->setCurrentIndex(1);
    emit Combo->activated(1);
    EXPECT_FALSE(Reason->isVisible());
    EXPECT_TRUE(Find<QWidget>(&Form, "edAccount")->isEnabled());
    // This changes the field only. Closing the form has to store the group before it writes the
    // file.
    Find<QLineEdit>(&Form, "edAccount")->setText("new");
    Form.close();
  }
  auto Ini = TUnicodeIniFile::CreateForRead(Places.IniName);
  // The unreadable value must survive as text. If a default were written in its place, the group
  // would read as usable next time, with rights nobody chose. Count and the task file are checked
  // for the same reason.
  EXPECT_EQ(Ini->ReadString("Task00", "RunAs", ""), "yes");
  EXPECT_EQ(Ini->ReadString("Task00", "Count", ""), "1");
  EXPECT_EQ(Ini->ReadString("Task00", "TaskFile00", ""), A);
  EXPECT_EQ(Ini->ReadString("Task01", "Username", ""), "new");
}

// Adding a group differs from switching groups, which stores the edits of the group being left.
TEST_F(StarterWindow, AddingAGroupDiscardsTheShownGroupsEdits) {
  Settings.Groups.emplace_back("First");
  TMainForm Form(Settings, Places, "/z");
  Form.show();
  zvuitest::Type(&Form, "edAccount", "edited");
  // The answer is prepared before the click, because the click returns only after the dialog has
  // been closed.
  zvuitest::AnswerNextDialog([](QDialog* D) {
    Find<QComboBox>(D, "TextFeld")->setCurrentText("Second");
    zvuitest::Click(D, "OKBtn");
  });
  zvuitest::Click(&Form, "bbNewGroup");
  ASSERT_EQ(Settings.Groups.size(), 2u);
  EXPECT_EQ(Settings.Groups[0].User, "");
  EXPECT_EQ(Form.TaskIndex(), 1);
  EXPECT_EQ(Find<QComboBox>(&Form, "cbTasks")->currentText(), "Second");
  // An existing name (any case) offers to show that group.
  zvuitest::AnswerNextDialog([](QDialog* D) {
    Find<QComboBox>(D, "TextFeld")->setCurrentText("first");
    zvuitest::Click(D, "OKBtn");
  });
  // Two answers wait now and are used in the order given: the first enters the name, this one
  // accepts the default button of the question that follows.
  zvuitest::AnswerNextDialog([](QDialog* D) { zvuitest::Key(D, Qt::Key_Return); });
  zvuitest::Click(&Form, "bbNewGroup");
  EXPECT_EQ(Settings.Groups.size(), 2u);
  EXPECT_EQ(Form.TaskIndex(), 0);
  // No answer is left over, so every dialog expected here did appear.
  EXPECT_EQ(zvuitest::UnansweredDialogs(), 0);
}

TEST_F(StarterWindow, TheGroupListEditorRenamesAndRemovesGroups) {
  for (const char* Name : {"Alpha", "Beta", "Gamma"}) {
    TTaskProperties G(Name);
    // A different user in each group shows afterwards which settings stayed with which name.
    G.User = std::string("user-") + Name;
    Settings.Groups.push_back(G);
  }
  TMainForm Form(Settings, Places, "/z");
  Form.show();
  // Beta removed, Gamma renamed: each remaining group keeps its own settings.
  zvuitest::AnswerNextDialog([](QDialog* D) {
    auto* List = Find<QListWidget>(D, "lbxStringList");
    // Delete works on the selected rows, so a row selected when the dialog opened must not be
    // removed as well.
    List->clearSelection();
    List->setCurrentRow(1);
    List->item(1)->setSelected(true);
    zvuitest::Click(D, "btnDelete");
    // With Beta gone Gamma has moved from row 2 to row 1, so this renames Gamma.
    List->item(1)->setText("Gamma 2");
    zvuitest::Click(D, "OKBtn");
  });
  zvuitest::Click(&Form, "bbEditGroups");
  ASSERT_EQ(Settings.Groups.size(), 2u);
  EXPECT_EQ(Settings.Groups[1].Desc, "Gamma 2");
  // Gamma has changed both its name and its position, so neither can be used alone to find its
  // settings; the editor has to keep track of where each entry came from.
  EXPECT_EQ(Settings.Groups[1].User, "user-Gamma");
  // All removed: one new group stands in.
  zvuitest::AnswerNextDialog([](QDialog* D) {
    auto* List = Find<QListWidget>(D, "lbxStringList");
    List->selectAll();
    zvuitest::Click(D, "btnDelete");
    zvuitest::Click(D, "OKBtn");
  });
  zvuitest::Click(&Form, "bbEditGroups");
  ASSERT_EQ(Settings.Groups.size(), 1u);
  EXPECT_EQ(Settings.Groups[0].Desc, "New group");
  // The new group starts empty and takes nothing over from those removed.
  EXPECT_EQ(Settings.Groups[0].User, "");
  EXPECT_EQ(Find<QComboBox>(&Form, "cbTasks")->currentText(), "New group");
  EXPECT_EQ(zvuitest::UnansweredDialogs(), 0);
}

TEST_F(StarterWindow, FixedPasswordAndMailAskFirst) {
  TTaskProperties G("Nightly");
  G.User = "backup";
  Settings.Groups.push_back(G);
  TMainForm Form(Settings, Places, "/z");
  Form.show();
  auto* Fixed = Find<QRadioButton>(&Form, "rbPwdFixed");
  auto* Prompt = Find<QRadioButton>(&Form, "rbPwdPrompt");
  // Cancelled: back to the prompt.
  zvuitest::AnswerNextDialog([](QDialog* D) { zvuitest::Click(D, "CancelBtn"); });
  Fixed->click();
  // The radio button may change back only after the click has returned, so the test lets events
  // run until it does, for at most five seconds.
  EXPECT_TRUE(QTest::qWaitFor([Prompt] { return Prompt->isChecked(); }, 5000));
  // Typed twice: the group keeps it as its fixed password.
  zvuitest::AnswerNextDialog([](QDialog* D) {
    EXPECT_EQ(D->windowTitle(), "User name: backup");
    zvuitest::Type(D, "edtPwd", "Fixed-pw-99");
    zvuitest::Type(D, "edtRepPwd", "Fixed-pw-99");
    zvuitest::Click(D, "OKBtn");
  });
  Fixed->click();
  EXPECT_TRUE(QTest::qWaitFor([] { return zvuitest::UnansweredDialogs() == 0; }, 5000));
  // An empty queue shows only that the dialog was answered. The short wait lets the remaining
  // events run before the group is stored.
  QTest::qWait(50);
  Form.StoreGroup();
  EXPECT_TRUE(Fixed->isChecked());
  EXPECT_EQ(Settings.Groups[0].Pwd, "Fixed-pw-99");
  EXPECT_FALSE(Settings.Groups[0].PwdPrompt);
  // Back to the prompt: the fixed password goes.
  Prompt->click();
  // Storing must now clear the password in the settings; a leftover one would be kept for a group
  // that is meant to ask.
  Form.StoreGroup();
  EXPECT_EQ(Settings.Groups[0].Pwd, "");
  EXPECT_TRUE(Settings.Groups[0].PwdPrompt);

  // Mail switched on without settings: the settings dialog first; Cancel
  // leaves it off.
  auto* Mail = Find<QCheckBox>(&Form, "cbMail");
  bool Asked = false;
  zvuitest::AnswerNextDialog([&Asked](QDialog* D) {
    // The object name makes sure that it was the mail dialog that opened and not some other
    // question.
    Asked = D->objectName() == "TMailDialog";
    zvuitest::Click(D, "CancelBtn");
  });
  Mail->click();
  EXPECT_TRUE(QTest::qWaitFor([&Asked] { return Asked; }, 5000));
  EXPECT_TRUE(QTest::qWaitFor([Mail] { return !Mail->isChecked(); }, 5000));
  EXPECT_FALSE(Settings.MailData.Enabled);
}

TEST_F(StarterWindow, StartRunsTheShownGroupAndSavesFirst) {
  TTaskProperties G("Nightly");
  G.User = "backup";
  G.Pwd = "pw";
  G.PwdPrompt = false;
  G.Status = 0;
  G.AddTask(Task("a.buj"), true);
  Settings.Groups.push_back(G);
  TMainForm Form(Settings, Places, "/z");
  std::vector<std::vector<std::string>> Started;
  // Set before the start, so that the run uses this hook in place of the account launcher. It
  // records the whole command line.
  Form.RunHooks.Start = [&Started](const std::string&, const std::string&, const std::string&,
                                   const std::vector<std::string>& Args) {
    Started.push_back(Args);
    // The child lives for 0.2 seconds, which keeps the group running while the test looks at the
    // disabled window.
    return StartProcess(std::vector<std::string>{"/bin/sh", "-c", "sleep 0.2"}, "");
  };
  Form.show();
  bool Done = false;
  // StartGroup returns while the group is still running and reports the end through the callback,
  // so the test has to let events run until Done is set.
  Form.StartGroup([&Done] { Done = true; });
  // The window keeps drawing but takes no input while the group runs.
  EXPECT_FALSE(Form.isEnabled());
  EXPECT_TRUE(QTest::qWaitFor([&Done] { return Done; }, 10000));
  EXPECT_TRUE(Form.isEnabled());
  ASSERT_EQ(Started.size(), 1u);
  EXPECT_EQ(Started[0].back(), Dir / "a.buj");
  // The form is still open and the fixture began without a settings file, so this section can only
  // come from the save made by the start.
  EXPECT_TRUE(TUnicodeIniFile::CreateForRead(Places.IniName)->SectionExists("Task00"));
}

// Without a user service manager the systemd-timer commands are off with
// the reason as their hint; the desktop shortcut stays.
TEST_F(StarterWindow, TimerCommandsAreOffWithoutAUserManager) {
  TMainForm Form(Settings, Places, "/z");
  int Asked = 0;
  Form.Scheduler.NewScheduledTask = [&](QWidget*, const std::string&, const std::vector<std::string>&) { ++Asked; };
  Form.Scheduler.EditScheduledTask = [&](QWidget*, const std::vector<std::string>&) { ++Asked; };
  const std::string Reason = SchedulingOffText(kSchedServiceNotRunning);
  // With an empty reason the comparison with the hint below would prove nothing.
  ASSERT_FALSE(Reason.empty());
  Form.SetSchedulingOff(Reason);
  Form.show();
  for (const char* Name : {"bbNewWinTask", "bbEditWinTask"}) {
    SCOPED_TRACE(Name);
    auto* Command = zvuitest::Find<QPushButton>(&Form, Name);
    EXPECT_FALSE(Command->isEnabled());
    EXPECT_EQ(Command->toolTip().toStdString(), Reason);
    // A disabled button sends no click signal, so neither scheduler hook may be called and Asked
    // stays 0.
    zvuitest::Click(&Form, Name);
  }
  EXPECT_EQ(Asked, 0);
  EXPECT_TRUE(zvuitest::Find<QPushButton>(&Form, "bbDesktop")->isEnabled());
}

TEST(StarterMailDialog, PortFollowsTheTlsChoiceAndOkNeedsServerAndRecipient) {
  TMailDialog Dialog;
  TStarterMailData Mail;
  Dialog.Prepare("Send mail on errors", false, Mail);
  auto* Tls = Find<QComboBox>(&Dialog, "cbSecure");
  auto* Port = Find<QSpinBox>(&Dialog, "edPort");
  Tls->setCurrentIndex(3);
  emit Tls->activated(3);
  EXPECT_EQ(Port->value(), 465);
  // A port entered by hand does not survive a new TLS choice: entry 0 puts 25 in its place, as
  // entry 3 put 465 before.
  Port->setValue(2525);
  Tls->setCurrentIndex(0);
  emit Tls->activated(0);
  EXPECT_EQ(Port->value(), 25);
  EXPECT_FALSE(Find<QCheckBox>(&Dialog, "cbShowPwd")->isVisible());

  // No server: the dialog stays open; no recipient: the input opens at once,
  // also when mail delivery is off.
  auto Message = std::make_shared<std::string>();
  // OK is clicked three times in the same dialog: the first time the server is missing, the second
  // time the recipient, and the third time it closes. The outer answer runs inside Execute and
  // prepares the inner ones just before the click that needs them.
  zvuitest::AnswerNextDialog([Message](QDialog* D) {
    auto Box = std::make_shared<std::string>();
    zvuitest::AnswerNextMessage(Message);
    zvuitest::Click(D, "OKBtn");
    EXPECT_NE(Message->find("Please specify an SMTP server!"), std::string::npos) << *Message;
    Find<QComboBox>(D, "cbServer")->setCurrentText("127.0.0.1");
    zvuitest::AnswerNextMessage(Box);
    // The message and the input for the recipient both come from the next click, so both answers
    // must be waiting before it.
    zvuitest::AnswerNextDialog([](QDialog* Input) {
      Find<QComboBox>(Input, "TextFeld")->setCurrentText("admin@example.org");
      zvuitest::Click(Input, "OKBtn");
    });
    zvuitest::Click(D, "OKBtn");
    EXPECT_NE(Box->find("Please specify at least one recipient!"), std::string::npos) << *Box;
    zvuitest::Click(D, "OKBtn");
  });
  ASSERT_TRUE(Dialog.Execute("", false, Mail));
  EXPECT_EQ(Mail.SMTP, "127.0.0.1");
  EXPECT_EQ(Mail.Recipients, "admin@example.org");
  // Delivery was passed in as off and stays off; filling in server and recipient does not switch
  // it on.
  EXPECT_FALSE(Mail.Enabled);
  EXPECT_EQ(zvuitest::UnansweredDialogs(), 0);
}

TEST(StarterAppDialog, AnApplicationWithArgumentsIsAcceptedAndANewAccountAsksItsPassword) {
  TAppDialog Dialog;
  // User and Pwd go in as the present account and come back changed, while Program only comes
  // back.
  std::string User = "backup", Pwd = "fixed", Program;
  auto Message = std::make_shared<std::string>();
  zvuitest::AnswerNextDialog([Message](QDialog* D) {
    // A program that does not exist is refused with a message and the dialog stays open, so the
    // same dialog can be used for the second try.
    Find<QComboBox>(D, "cbApp")->setCurrentText("/nonexistent/app --x");
    zvuitest::AnswerNextMessage(Message);
    zvuitest::Click(D, "bbStartApp");
    Find<QComboBox>(D, "cbApp")->setCurrentText("/bin/echo \"two words\"");
    // The password passed in belongs to "backup". With another account it no longer fits, so the
    // start asks for a new one before the dialog closes.
    Find<QLineEdit>(D, "edAccount")->setText("Other");
    zvuitest::AnswerNextDialog([](QDialog* Pwd) {
      // The password is typed once here; the repeat field is filled in only where a group gets a
      // fixed password.
      zvuitest::Type(Pwd, "edtPwd", "new-password");
      zvuitest::Click(Pwd, "OKBtn");
    });
    zvuitest::Click(D, "bbStartApp");
  });
  ASSERT_TRUE(Dialog.Execute(User, Pwd, Program));
  EXPECT_NE(Message->find("Please specify an application!"), std::string::npos) << *Message;
  EXPECT_EQ(User, "Other");
  EXPECT_EQ(Pwd, "new-password");
  // The command line comes back exactly as entered, quotes included, so "two words" can still be
  // recognised as one argument.
  EXPECT_EQ(Program, "/bin/echo \"two words\"");
  EXPECT_EQ(zvuitest::UnansweredDialogs(), 0);
}

}  // namespace
