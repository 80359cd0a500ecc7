#include "programs/mail_backup/ui/MailBackupForm.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>

#include "../MailTestSupport.h"
#include "core/IniFileUtils.h"
#include "core/VolumePaths.h"
#include "programs/mail_backup/ui/SelectProfileDlg.h"
#include "support/FakeUserManager.h"
#include "support/UiLabelOrder.h"
#include "support/UiTestSupport.h"
#include "ui/common/FormUtils.h"
#include "core/ShellUtils.h"
#include "ui/scheduler/TaskSchedDlg.h"

using namespace mailtest;
using namespace zvmailbackup;

namespace {

// The window over the fixture's profiles, as the program opens it.
struct TWindow {
  TFixture F;
  TProgramEnv Env{F.Home};
  TQtMailBackupHost Host;
  TMailBackup App{Host};
  std::unique_ptr<TMainForm> Form;
  // StoredTask: the lines of the default profile's task file, when it has one.
  explicit TWindow(TMailBackupSeams Seams = DefaultMailBackupSeams(),
                   const std::string& StoredTask = {}) {
    if (!StoredTask.empty()) {
      fs::create_directories(F.Home + "/Documents/Zembra");
      zvtest::WriteFileBytes(
          BackupTaskFileName(F.Home + "/Documents/Zembra", "default-release"), StoredTask);
    }
    App.Init(TMailBackupCommandLine(), F.Places());
    App.SetDestDir(F.Dest);
    Form = std::make_unique<TMainForm>(App, std::move(Seams));
    Host.SetForm(Form.get());
    EXPECT_TRUE(Form->FormShow());
    Form->show();
  }
  template <class T>
  T* Get(const char* Name) {
    return zvuitest::Find<T>(Form.get(), Name);
  }
};

// A click on a command and the command it queued.
void RunCommand(QWidget* Form, const char* Button) {
  zvuitest::Click(Form, Button);
  QCoreApplication::processEvents();
}

}  // namespace

TEST(SelectProfileDialog, GivesTheListNameOfTheChosenRow) {
  TFixture F;
  TProfileList List;
  ASSERT_TRUE(List.LoadProfiles(F.TbDir));
  TSelectProfileDialog Dialog;
  Dialog.Prepare(List, "");
  auto* Rows = zvuitest::Find<QListWidget>(&Dialog, "lbProfiles");
  ASSERT_EQ(Rows->count(), 2);
  // The default profile is preselected under its shown name.
  EXPECT_EQ(Rows->currentItem()->text(), "Default user");

  zvuitest::AnswerNextDialog([](QDialog* D) {
    zvuitest::Find<QListWidget>(D, "lbProfiles")->setCurrentRow(0);
    zvuitest::Click(D, "OKBtn");
  });
  std::string Profile = "work";
  ASSERT_TRUE(Dialog.Execute(kDefaultDialogPos, List, Profile));
  EXPECT_EQ(Profile, "default-release");

  zvuitest::AnswerNextDialog([](QDialog* D) { zvuitest::Click(D, "CancelBtn"); });
  Profile = "work";
  EXPECT_FALSE(Dialog.Execute(kDefaultDialogPos, List, Profile));
  EXPECT_EQ(Profile, "work");
}

TEST(MailBackupForm, ShowsTheProfileAndTheOptionsOfItsTask) {
  TWindow W;
  EXPECT_EQ(W.Get<QLineEdit>("leMailDir")->text().toStdString(), W.F.DefaultDir);
  EXPECT_EQ(W.Get<QLineEdit>("leProfile")->text(), "Default user");
  EXPECT_EQ(W.Get<QLineEdit>("leBackupDir")->text(), QString::fromStdString(W.F.Dest));
  EXPECT_TRUE(W.Get<QCheckBox>("cbCalendar")->isChecked());
  EXPECT_EQ(W.Get<QListWidget>("lbExclFiles")->count(), 2);
}

// A reader meets a window's controls in the order of their parent's list:
// each label before the field it names.
TEST(MailBackupForm, LabelsComeBeforeTheirFields) {
  TWindow W;
  int Labelled = 0;
  for (QLabel* Label : W.Form->findChildren<QLabel*>()) {
    QWidget* Field = Label->buddy();
    if (Field == nullptr || Field->parent() != Label->parent()) continue;
    const QObjectList& Order = Label->parent()->children();
    EXPECT_LT(Order.indexOf(Label), Order.indexOf(Field)) << Label->objectName().toStdString();
    ++Labelled;
  }
  EXPECT_GE(Labelled, 3);
  // And with a screen reader, in the order Tab takes.
  SetStaticTabStops(W.Form.get(), true);
  EXPECT_EQ(zvuitest::LabelsAfterTheirFields(W.Form.get(), &Labelled), std::vector<std::string>{});
  EXPECT_GE(Labelled, 3);
}

// Without a destination the window asks for one first; Escape there ends
// the program, never without a word.
TEST(MailBackupForm, NoDestinationChosenSaysWhyTheProgramEnds) {
  TFixture F;
  TProgramEnv Env{F.Home};
  TQtMailBackupHost Host;
  TMailBackup App{Host};
  App.Init(TMailBackupCommandLine(), F.Places());
  TMainForm Form(App, DefaultMailBackupSeams());
  Host.SetForm(&Form);
  auto Message = std::make_shared<std::string>();
  zvuitest::AnswerNextDialog([Message](QDialog* Picker) {
    zvuitest::AnswerNextMessage(Message);
    zvuitest::Key(Picker, Qt::Key_Escape);
  });
  EXPECT_FALSE(Form.FormShow());
  EXPECT_EQ(*Message, "No destination directory selected: the program ends.");
  Host.SetForm(nullptr);
}

TEST(MailBackupForm, OptionsDependOnEachOther) {
  TWindow W;
  auto* Sync = W.Get<QCheckBox>("cbSync");
  auto* Recycle = W.Get<QCheckBox>("cbSyncRecycle");
  Sync->setChecked(true);
  EXPECT_TRUE(Recycle->isEnabled());
  Recycle->setChecked(true);
  Sync->setChecked(false);
  EXPECT_FALSE(Recycle->isChecked());
  EXPECT_FALSE(Recycle->isEnabled());

  // The seconds are shown for "Close automatically" and "Wait only on
  // error" only.
  auto* Status = W.Get<QComboBox>("cbxStatus");
  auto* Wait = W.Get<QSpinBox>("edWait");
  const bool Visible[] = {false, true, false, true, false};
  for (int I = 0; I < 5; ++I) {
    Status->setCurrentIndex(I);
    EXPECT_EQ(!Wait->isHidden(), Visible[I]) << I;
  }

  // Cancelling the password leaves "Use fixed password" off and no password.
  W.Get<QGroupBox>("gbEncrypt")->setChecked(true);
  auto* Fix = W.Get<QCheckBox>("cbFixPwd");
  ASSERT_TRUE(Fix->isEnabled());
  const int Unanswered = zvuitest::UnansweredDialogs();
  zvuitest::AnswerNextDialog([](QDialog* D) { D->reject(); });
  Fix->click();
  QCoreApplication::processEvents();
  EXPECT_FALSE(Fix->isChecked());
  EXPECT_EQ(W.App.Options.CryptPwd, "");
  EXPECT_EQ(zvuitest::UnansweredDialogs(), Unanswered);
}

TEST(MailBackupForm, StartBackupRunsTheMainProgramOnTheProfile) {
  TWindow W;
  W.Get<QCheckBox>("cbNoComp")->setChecked(true);
  W.Get<QComboBox>("cbxStatus")->setCurrentIndex(stHidden);
  W.Form->show();
  QApplication::setActiveWindow(W.Form.get());
  ASSERT_TRUE(QTest::qWaitForWindowActive(W.Form.get()));
  auto* Start = W.Get<QPushButton>("btStartBackup");
  Start->setFocus();
  RunCommand(W.Form.get(), "btStartBackup");
  // The keyboard is back on the button the run was started from (the
  // window was not disabled meanwhile, which moved it to "Mail directory").
  EXPECT_TRUE(Start->hasFocus()) << (QApplication::focusWidget() != nullptr
                                         ? QApplication::focusWidget()->objectName().toStdString()
                                         : std::string("nothing"));
  const std::string Backup =
      MakeDestinationPath(0, W.App.Options.DriveId, W.F.Dest + "/", W.F.DefaultDir + "/");
  EXPECT_EQ(ReadTree(Backup), WithoutExcluded(ProfileFiles("default")));
  auto Task = TUnicodeIniFile::CreateForRead(W.App.BuTaskName);
  EXPECT_EQ(Task->ReadInteger("Global", "Compress", 1), 0);
  EXPECT_TRUE(W.Form->isEnabled());
}

TEST(MailBackupForm, QuitSavesChangedOptionsIntoTheTaskAndTheSettings) {
  TWindow W;
  W.Get<QCheckBox>("cbCalendar")->setChecked(false);
  RunCommand(W.Form.get(), "btQuit");
  auto Task = TUnicodeIniFile::CreateForRead(W.App.BuTaskName);
  EXPECT_FALSE(Task->ReadBool("Dir001", "Enabled", true));
  TMailBackupSettings Saved;
  ASSERT_TRUE(ReadMailBackupSettings(W.App.IniName, Saved));
  EXPECT_FALSE(Saved.BackupCalendar);
  EXPECT_EQ(Saved.MailProfile, "default-release");
  EXPECT_EQ(Saved.BackupDirectory, W.F.Dest);
}

// The window knows synchronisation only as on or off and the log as short or
// long: saving other changes keeps the task's own modes and Trash.
TEST(MailBackupForm, QuitKeepsTheTasksSynchronisationModeTheWindowDoesNotShow) {
  TWindow W(DefaultMailBackupSeams(), "[Global]\nSyncMode=3\nUseRecycler=1\nLogFile=1026\n");
  ASSERT_TRUE(W.Get<QCheckBox>("cbSync")->isChecked());
  ASSERT_TRUE(W.Get<QCheckBox>("cbSyncRecycle")->isChecked());
  W.Get<QCheckBox>("cbCalendar")->setChecked(false);
  RunCommand(W.Form.get(), "btQuit");
  auto Task = TUnicodeIniFile::CreateForRead(W.App.BuTaskName);
  EXPECT_FALSE(Task->ReadBool("Dir001", "Enabled", true));
  EXPECT_EQ(Task->ReadInteger("Global", "SyncMode", -1), 3);
  EXPECT_EQ(Task->ReadInteger("Global", "UseRecycler", -1), 1);
  EXPECT_EQ(Task->ReadInteger("Global", "LogFile", -1), 1026);
}

TEST(MailBackupForm, RestoreFromTheWindowSwitchesToTheRestoredFolder) {
  TWindow W;
  W.App.ConfirmRestoreFiles = false;  // the main program has no display here
  W.Get<QComboBox>("cbxStatus")->setCurrentIndex(stHidden);
  RunCommand(W.Form.get(), "btStartBackup");
  zvtest::WriteFileBytes(W.F.DefaultDir + "/prefs.js", "changed");

  // "Continue" in the choice dialog, then the message naming both folders.
  zvuitest::AnswerNextDialog([](QDialog* D) {
    for (QPushButton* B : D->findChildren<QPushButton*>())
      if (B->text().remove('&') == "Continue") B->click();
  });
  auto Message = std::make_shared<std::string>();
  zvuitest::AnswerNextMessage(Message);
  RunCommand(W.Form.get(), "btStartRestore");
  EXPECT_NE(W.App.MailDir, W.F.DefaultDir);
  EXPECT_EQ(ReadTree(W.App.MailDir), WithoutExcluded(ProfileFiles("default")));
  EXPECT_NE(Message->find(W.F.DefaultDir), std::string::npos) << *Message;
  // The field shows the profile's new folder.
  EXPECT_EQ(W.Get<QLineEdit>("leMailDir")->text().toStdString(), W.App.MailDir);
}

namespace {

void ClickButtonText(QDialog* D, const QString& Text) {
  for (QPushButton* B : D->findChildren<QPushButton*>())
    if (B->isVisible() && B->text().remove('&') == Text) {
      B->click();
      return;
    }
  ADD_FAILURE() << "no button " << Text.toStdString();
}

}  // namespace

// The profile's scheduled task through the suite's wizard: made when there
// is none, then offered to run, edit or remove.
TEST(MailBackupForm, ScheduledTaskOfTheProfileThroughTheWizard) {
  zvtest::FakeUserManager Manager;
  TWindow W(WizardMailBackupSeams());
  const int Unanswered = zvuitest::UnansweredDialogs();
  std::string Title, Options;
  auto Wizard = [&](QDialog* D) {
    ASSERT_EQ(D->objectName().toStdString(), "TTaskScheduleDialog") << D->windowTitle().toStdString();
    Title = D->windowTitle().toStdString();
    Options = zvuitest::Find<QLineEdit>(D, "edOptions")->text().toStdString();
    // Through its pages with what it proposes, up to "Done".
    for (int Page = 0; Page < 3 && D->isVisible(); ++Page) zvuitest::Click(D, "btnNext");
  };
  zvuitest::AnswerNextDialog([&](QDialog* D) {
    // A new task's name may be confirmed first.
    if (D->objectName() == "TInputTextDialog") {
      zvuitest::AnswerNextDialog(Wizard);
      zvuitest::Click(D, "OKBtn");
      return;
    }
    Wizard(D);
  });
  RunCommand(W.Form.get(), "btSchedule");
  EXPECT_EQ(Title, "Scheduled Task Wizard (Thunderbird mail backup)");
  EXPECT_NE(Options.find("/prompt:"), std::string::npos) << Options;
  // The task file was written before the wizard opened.
  EXPECT_TRUE(fs::exists(W.App.BuTaskName));
  EXPECT_NE(Manager.Calls().find("enable"), std::string::npos);

  std::string ChoiceTitle;
  zvuitest::AnswerNextDialog([&](QDialog* D) {
    ChoiceTitle = D->windowTitle().toStdString();
    ClickButtonText(D, "Remove");
  });
  RunCommand(W.Form.get(), "btSchedule");
  EXPECT_EQ(ChoiceTitle, "Scheduled task for mail profile: default-release");
  EXPECT_EQ(TaskScheduleDialog(nullptr).GetUserTask(paZvMailBackup, "default-release"), 0);
  EXPECT_EQ(zvuitest::UnansweredDialogs(), Unanswered);
}

// Without a user service manager no timer can be made: the command is off
// from the start with the reason as its hint, as in the main window, and
// nothing is written.
TEST(MailBackupForm, SchedulerThatDidNotStartTurnsTheCommandOffWithTheReason) {
  zvtest::TempDir NoTools;
  zvtest::ScopedEnv Path("PATH", NoTools.path());
  TWindow W(WizardMailBackupSeams());
  const int Unanswered = zvuitest::UnansweredDialogs();
  auto* Schedule = W.Get<QPushButton>("btSchedule");
  EXPECT_FALSE(Schedule->isEnabled());
  EXPECT_NE(Schedule->toolTip().toStdString().find("systemd user manager"), std::string::npos)
      << Schedule->toolTip().toStdString();
  RunCommand(W.Form.get(), "btSchedule");
  EXPECT_FALSE(fs::exists(W.App.BuTaskName));
  EXPECT_EQ(zvuitest::UnansweredDialogs(), Unanswered);
}

// The status line names the program and the user it runs for.
TEST(MailBackupForm, StatusLineNamesTheUser) {
  TWindow W;
  const std::string Text = W.Get<QLabel>("lbProgram")->text().toStdString();
  const size_t At = Text.find("User name: ");
  ASSERT_NE(At, std::string::npos) << Text;
  EXPECT_GT(Text.size(), At + std::string("User name: ").size()) << Text;
}

// The shortcut's name, description and options through the suite's
// desktop-shortcut dialog; Cancel makes none.
TEST(MailBackupForm, ShortcutEditedInTheDesktopShortcutDialog) {
  TWindow W(WizardMailBackupSeams());
  W.Form->DesktopDir = W.F.Home + "/Desktop";
  W.Form->ProgramFile = "/usr/bin/zvmailbackup";
  const int Unanswered = zvuitest::UnansweredDialogs();
  zvuitest::AnswerNextDialog([](QDialog* D) { zvuitest::Click(D, "CancelBtn"); });
  RunCommand(W.Form.get(), "btShortcut");
  EXPECT_FALSE(fs::exists(W.F.Home + "/Desktop"));

  std::string Caption, Tasks;
  zvuitest::AnswerNextDialog([&](QDialog* D) {
    Caption = D->windowTitle().toStdString();
    Tasks = zvuitest::Find<QLineEdit>(D, "edTasks")->text().toStdString();
    zvuitest::Find<QLineEdit>(D, "edShortcut")->setText("Mail now");
    zvuitest::Find<QLineEdit>(D, "edDescription")->setText("Back up my mail");
    zvuitest::Click(D, "OKBtn");
  });
  auto Message = std::make_shared<std::string>();
  zvuitest::AnswerNextMessage(Message);
  RunCommand(W.Form.get(), "btShortcut");
  EXPECT_NE(Caption.find("Backup mail data"), std::string::npos) << Caption;
  EXPECT_EQ(Tasks, "\"" + W.Get<QLineEdit>("leProfile")->text().toStdString() + "\"");
  std::string Target, Args, WorkDir, Description;
  bool Admin = false;
  ASSERT_EQ(ReadShellLink(W.F.Home + "/Desktop/Mail now.desktop", Target, Args, WorkDir, Description, Admin), 0);
  EXPECT_EQ(Target, "/usr/bin/zvmailbackup");
  EXPECT_EQ(Description, "Back up my mail");
  EXPECT_EQ(Args.rfind("default-release ", 0), 0u) << Args;
  EXPECT_NE(Message->find("Mail now"), std::string::npos) << *Message;
  EXPECT_EQ(zvuitest::UnansweredDialogs(), Unanswered);
}
