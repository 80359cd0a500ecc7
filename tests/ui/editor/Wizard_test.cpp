// The new-task wizard driven as a user drives it, step by step, judged by
// the answers it hands back and, through the editor, by the saved task file.
#include "ui/editor/Wizard.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QComboBox>
#include <QFileDialog>
#include <QLabel>
#include <QApplication>
#include <QHelpEvent>
#include <QLineEdit>
#include <QListView>
#include <QToolTip>
#include <QStackedWidget>
#include <QTest>
#include <QTimeEdit>
#include <filesystem>
#include <map>
#include <memory>

#include <gtest/gtest.h>

#include "core/IniFileUtils.h"
#include "core/PathUtils.h"
#include "core/ZvSettings.h"
#include "support/TestSupport.h"
#include "support/UiTestSupport.h"
#include "ui/common/CheckBoxes.h"
#include "ui/editor/BackupForm.h"

namespace {

using zvtest::TempDir;
using zvuitest::AnswerNextDialog;
using zvuitest::Click;
using zvuitest::Find;

// gtest's ASSERT macros need a void function, so the cast is checked with EXPECT; a dialog of
// another class is reported by its object name.
TWizardDialog* AsWizard(QDialog* D) {
  auto* Wizard = qobject_cast<TWizardDialog*>(D);
  EXPECT_NE(Wizard, nullptr) << D->objectName().toStdString();
  return Wizard;
}

// Setting the index alone does not emit activated(), which Qt keeps for a choice made by the user,
// so it is emitted by hand. The enum value doubles as the row, so the combo's rows must follow the
// order of TAutoStart.
void ChooseMode(QDialog* D, TAutoStart Mode) {
  auto* Combo = Find<QComboBox>(D, "cbAutoStart");
  Combo->setCurrentIndex(Mode);
  emit Combo->activated(Mode);
}

// Dir and Links are shared by the tests. Links stands in for the slot lookup and the save dialog,
// and a test that needs another answer replaces a link before it opens the wizard.
class WizardTest : public ::testing::Test {
protected:
  void SetUp() override {
    // The helper's count runs on from test to test, so the start value is kept and TearDown looks
    // for a difference, not for zero.
    Unanswered = zvuitest::UnansweredDialogs();
    for (const char* Sub : {"docs", "photos", "dest"}) std::filesystem::create_directories(Dir / Sub);
    // Two made-up drive roots let a path below /mnt/usb count as a second drive without anything
    // being mounted there.
    SetDriveRootsProvider([] { return std::vector<std::string>{"/", "/mnt/usb"}; });
    Links.GetFreeAutoTask = [] { return 3; };
    Links.SelectSaveName = [this](std::string& Name) {
      Name = Dir / "new.buj";
      return true;
    };
  }
  void TearDown() override {
    // The provider outlives the fixture object, so it is taken out here; otherwise later tests
    // would still see the two made-up drives.
    SetDriveRootsProvider({});
    EXPECT_EQ(zvuitest::UnansweredDialogs(), Unanswered);
  }
  // From the start page to the method page with a destination and two
  // folders.
  void WalkToMethod(QDialog* D) {
    Click(D, "btStart");
    auto* Dest = Find<QLineEdit>(D, "edDest");
    Dest->setText(QString::fromStdString(Dir / "dest"));
    Click(D, "btNext");
    // The three calls leave two entries: docs given again is dropped, and photos/ loses its
    // trailing slash. The first test compares the resulting list with exactly docs and photos.
    AsWizard(D)->AddDirectory(Dir / "docs");
    AsWizard(D)->AddDirectory(Dir / "photos/");
    AsWizard(D)->AddDirectory(Dir / "docs");
    Click(D, "btNext");
    // A step that refused to go on is reported here, before the caller clicks controls of a page
    // that is not shown.
    EXPECT_EQ(AsWizard(D)->Step(), TWizardDialog::wsMethod);
  }

  TempDir Dir;
  TWizardDialog::TLinks Links;
  int Unanswered = 0;  // dialogs shown before this test that nobody answered
};

// The answer is queued first because ShowBackupWizard returns only after the dialog has closed;
// the lambda runs while it is open. The record can therefore be judged only after the call.
TEST_F(WizardTest, TheFiveStepsFillTheRecord) {
  AnswerNextDialog([this](QDialog* D) {
    WalkToMethod(D);
    // This choice brings up the zip view, so it comes before rbZipDir and the archive name, which
    // belong to that view.
    Click(D, "rbZipFiles");
    Click(D, "rbZipDir");
    zvuitest::Type(D, "edZipName", "daily");
    Click(D, "cbVerify");
    Click(D, "btNext");
    // Choosing "yes" looks up a free slot through Links.GetFreeAutoTask, which is where AutoNr 3
    // below comes from.
    Click(D, "rbAutoYes");
    EXPECT_TRUE(Find<QWidget>(D, "dtpAutoTime")->isVisible());
    Click(D, "btDone");
  });
  TBackupTask BuTa;
  // An old destination is put in to show that a finished wizard replaces it.
  BuTa.TargetDir = "/old";
  ASSERT_EQ(ShowBackupWizard(BuTa, Links), kWizardDone);
  EXPECT_EQ(BuTa.NewTaskName, Dir / "new.buj");
  EXPECT_EQ(BuTa.TargetDir, Dir / "dest");
  EXPECT_FALSE(BuTa.FtpTarget);
  EXPECT_EQ(SplitCommaText(BuTa.DirList), (std::vector<std::string>{Dir / "docs", Dir / "photos"}));
  EXPECT_EQ(BuTa.TargetMode, 6);
  EXPECT_EQ(BuTa.ZipName, "daily");
  // Compared as a whole, not by testing one bit: an option switched on without being chosen would
  // fail here too.
  EXPECT_EQ(BuTa.Options, BackupOptionBit(boVerify));
  EXPECT_EQ(BuTa.AutoNr, 3);
  // No start mode was picked after "yes", so this and the days below are the wizard's defaults.
  EXPECT_EQ(BuTa.AutoMode, asDailyAt);
  // One bit for each weekday: 1+2+4+8+16+32+64 = 127 means that the task runs on all seven days.
  EXPECT_EQ(BuTa.AutoDays, 127u);
  EXPECT_TRUE(BuTa.Resume);
}

TEST_F(WizardTest, ConfigureTaskAndCancelKeepTheCallersValues) {
  for (const char* Button : {"btConfigure", "btCancel"}) {
    SCOPED_TRACE(Button);
    AnswerNextDialog([Button](QDialog* D) { Click(D, Button); });
    TBackupTask BuTa;
    BuTa.TargetDir = "/media/backup";
    // Unlike the destination and the mode, a name left over from before does not survive: it comes
    // back empty with either button.
    BuTa.NewTaskName = "stale.buj";
    BuTa.TargetMode = 2;
    const TModalResult Result = ShowBackupWizard(BuTa, Links);
    EXPECT_EQ(Result, std::string(Button) == "btConfigure" ? kWizardConfigureTask : mrCancel);
    EXPECT_EQ(BuTa.NewTaskName, "");
    EXPECT_EQ(BuTa.TargetDir, "/media/backup");
    EXPECT_EQ(BuTa.TargetMode, 2);
  }
}

TEST_F(WizardTest, AStepWithAFaultStaysWithItsMessage) {
  // One string serves all the messages and is overwritten by each. The answer has to be queued
  // before the click, because the click returns only when the message has been closed.
  auto Message = std::make_shared<std::string>();
  AnswerNextDialog([this, Message](QDialog* D) {
    Click(D, "btStart");
    // No destination.
    zvuitest::AnswerNextMessage(Message);
    Click(D, "btNext");
    EXPECT_NE(Message->find("select a destination"), std::string::npos) << *Message;
    EXPECT_EQ(AsWizard(D)->Step(), TWizardDialog::wsDest);
    // This destination passes for now, as no source folder is listed yet. Adding docs in the next
    // step makes it lie inside a source, and the overlap is reported there.
    Find<QLineEdit>(D, "edDest")->setText(QString::fromStdString(Dir / "docs/backup"));
    Click(D, "btNext");
    // No folder, then a folder that holds the destination.
    zvuitest::AnswerNextMessage(Message);
    Click(D, "btNext");
    EXPECT_NE(Message->find("at least one directory"), std::string::npos) << *Message;
    AsWizard(D)->AddDirectory(Dir / "docs");
    zvuitest::AnswerNextMessage(Message);
    Click(D, "btNext");
    EXPECT_NE(Message->find("Overlapping"), std::string::npos) << *Message;
    EXPECT_EQ(AsWizard(D)->Step(), TWizardDialog::wsDirs);
    // Two drives with a method for one: the drive method is chosen instead.
    Click(D, "btBack");
    Find<QLineEdit>(D, "edDest")->setText(QString::fromStdString(Dir / "dest"));
    Click(D, "btNext");
    // docs is still listed after going back and lies under the root "/", while this folder lies
    // under "/mnt/usb": two source drives.
    AsWizard(D)->AddDirectory("/mnt/usb/music");
    Click(D, "btNext");
    Click(D, "rbOrigin");
    zvuitest::AnswerNextMessage(Message);
    Click(D, "btNext");
    EXPECT_NE(Message->find("more than one source drive"), std::string::npos) << *Message;
    EXPECT_EQ(AsWizard(D)->Step(), TWizardDialog::wsMethod);
    // The test did not click rbDrives; the wizard moved the choice there along with the message.
    EXPECT_TRUE(Find<QAbstractButton>(D, "rbDrives")->isChecked());
    // A zip archive without a name.
    Click(D, "rbZipFiles");
    Click(D, "rbZipDir");
    zvuitest::AnswerNextMessage(Message);
    Click(D, "btNext");
    EXPECT_EQ(*Message, "No name specified for zip archive!");
    Click(D, "btCancel");
  });
  TBackupTask BuTa;
  EXPECT_EQ(ShowBackupWizard(BuTa, Links), mrCancel);
}

TEST_F(WizardTest, EachStartModeShowsItsFields) {
  // What the schedule page should show for one mode. Days is the weekday mask, which is checked
  // even where the weekday box is hidden.
  struct Case {
    TAutoStart Mode;
    bool Picker;
    const char* Time;  // the picker's time, when it has a fixed one
    uint32_t Days;
    bool DaysShown, Missed;
  };
  // The rows run in one dialog, so each mode starts from what the one before left. Weekly, for
  // example, follows a row with mask 127 and must bring it back to 1.
  const Case Cases[] = {
      {asLogoff, true, "08:00", 1, false, false},
      {asByRequest, false, nullptr, 127, true, false},
      {asWeekly, false, nullptr, 1, true, true},
      {asLogon, false, nullptr, 1, false, false},
  };
  AnswerNextDialog([this, &Cases](QDialog* D) {
    WalkToMethod(D);
    Click(D, "btNext");
    Click(D, "rbAutoYes");
    for (const Case& C : Cases) {
      SCOPED_TRACE(C.Mode);
      ChooseMode(D, C.Mode);
      auto* Picker = Find<QTimeEdit>(D, "dtpAutoTime");
      EXPECT_EQ(Picker->isVisible(), C.Picker);
      // Modes without a fixed time have a null pointer here, and the picker's time is then not
      // compared.
      if (C.Time) {
        EXPECT_EQ(Picker->time().toString(QStringLiteral("HH:mm")).toStdString(), C.Time);
      }
      auto* Days = Find<TCheckComboBox>(D, "ccWeekdays");
      EXPECT_EQ(Days->Selected(), C.Days);
      EXPECT_EQ(Days->isVisible(), C.DaysShown);
      EXPECT_EQ(Find<QWidget>(D, "cbRunIfMissed")->isVisible(), C.Missed);
    }
    // "No" at the end gives up the slot looked up before.
    Click(D, "rbAutoNo");
    Click(D, "btDone");
  });
  TBackupTask BuTa;
  ASSERT_EQ(ShowBackupWizard(BuTa, Links), kWizardDone);
  EXPECT_EQ(BuTa.AutoNr, -1);
  // The last mode chosen was asLogon; "no" discards it together with slot 3.
  EXPECT_EQ(BuTa.AutoMode, asNone);
}

TEST_F(WizardTest, WithAllSlotsTakenTheTaskStartsByHand) {
  // -1 tells the wizard that no slot is free. The link is replaced before the dialog opens, since
  // the lookup happens at the click on "yes".
  Links.GetFreeAutoTask = [] { return -1; };
  auto Message = std::make_shared<std::string>();
  AnswerNextDialog([this, Message](QDialog* D) {
    WalkToMethod(D);
    Click(D, "btNext");
    zvuitest::AnswerNextMessage(Message);
    Click(D, "rbAutoYes");
    // After the message the choice falls back to "no", so the page does not promise a start that
    // has no slot.
    EXPECT_TRUE(Find<QAbstractButton>(D, "rbAutoNo")->isChecked());
    Click(D, "btCancel");
  });
  TBackupTask BuTa;
  ShowBackupWizard(BuTa, Links);
  EXPECT_EQ(*Message, "The maximum number of 16 backup schedules is exceeded!");
}

TEST_F(WizardTest, TheKeyboardWalksTheStepsAndEveryControlHasAName) {
  AnswerNextDialog([this](QDialog* D) {
    auto* Pages = Find<QStackedWidget>(D, "pcWizard");
    // All pages are walked, not just the current one, so controls of later steps are checked
    // without going there.
    for (int Page = 0; Page < Pages->count(); ++Page) {
      for (QWidget* W : Pages->widget(Page)->findChildren<QWidget*>()) {
        // Qt's own parts of a control ("qt_spinbox_lineedit") are named by it.
        if (W->focusPolicy() == Qt::NoFocus || W->isHidden() || W->objectName().isEmpty() ||
            W->objectName().startsWith(QLatin1String("qt_")))
          continue;
        QAccessibleInterface* Face = QAccessible::queryAccessibleInterface(W);
        ASSERT_NE(Face, nullptr);
        EXPECT_FALSE(Face->text(QAccessible::Name).isEmpty()) << W->objectName().toStdString();
      }
    }
    // The empty destination brings up the folder picker; typed instead.
    auto Picked = std::make_shared<bool>(false);
    // Queued before the key is pressed, because the picker opens by itself once the destination
    // step is shown with an empty field.
    AnswerNextDialog([Picked](QDialog* Picker) {
      *Picked = Picker->windowTitle() == QStringLiteral("Select destination directory");
      Picker->reject();
    });
    // No control of the wizard takes the focus before the picker opens (a
    // reader would hear Cancel, a choice and the field go by).
    auto Focused = std::make_shared<QStringList>();
    // D is the context object, so the connection cannot outlive the wizard.
    const QMetaObject::Connection Watch =
        QObject::connect(qApp, &QApplication::focusChanged, D, [D, Focused, Picked](QWidget*, QWidget* Now) {
          // Focus inside the picker is ignored by the window test. Once the picker has been seen
          // nothing more is recorded, since the focus returning to the field is wanted.
          if (!*Picked && Now != nullptr && Now->window() == D) *Focused << Now->objectName();
        });
    zvuitest::Key(D, Qt::Key_S, Qt::AltModifier);
    ASSERT_TRUE(QTest::qWaitFor([D] { return AsWizard(D)->Step() == TWizardDialog::wsDest; }, 2000));
    ASSERT_TRUE(QTest::qWaitFor([Picked] { return *Picked; }, 2000));
    QObject::disconnect(Watch);
    EXPECT_TRUE(Focused->isEmpty()) << Focused->join(QLatin1Char(' ')).toStdString();
    // A desktop's window manager gives the wizard back the activation the
    // picker took; offscreen the test does, or Alt shortcuts go nowhere.
    D->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(D));
    EXPECT_EQ(D->focusWidget(), Find<QWidget>(D, "edDest"));
    // The keys go to whatever holds the focus, as a user's would; setting the text of edDest
    // directly would hide a misplaced focus.
    QTest::keyClicks(D->focusWidget(), QString::fromStdString(Dir / "dest"));
    zvuitest::Key(D, Qt::Key_N, Qt::AltModifier);
    ASSERT_TRUE(QTest::qWaitFor([D] { return AsWizard(D)->Step() == TWizardDialog::wsDirs; }, 2000));
    // Escape ends the wizard like its Cancel button, hence mrCancel below.
    zvuitest::Key(D, Qt::Key_Escape);
  });
  TBackupTask BuTa;
  EXPECT_EQ(ShowBackupWizard(BuTa, Links), mrCancel);
}

// Alt and a letter reach one control of the step shown: the step's controls
// and the wizard's buttons never share a letter, in each view of a step.
// A folder the list cuts off shows whole in a hint under the mouse; one
// that fits needs none.
TEST_F(WizardTest, AFolderWiderThanTheListShowsWholeInAHint) {
  // The folder need not exist: it is merely listed, and the wizard is cancelled afterwards.
  const std::string Long = "/" + std::string(300, 'x') + "/photos of the summer";
  std::vector<QString> Hints;
  AnswerNextDialog([this, &Long, &Hints](QDialog* D) {
    Click(D, "btStart");
    Find<QLineEdit>(D, "edDest")->setText(QString::fromStdString(Dir / "dest"));
    Click(D, "btNext");
    AsWizard(D)->AddDirectory("/srv");
    AsWizard(D)->AddDirectory(Long);
    auto* List = Find<QListView>(D, "lvDirs");
    // The long folder comes first, so the short one must also take down a hint that is still
    // showing.
    for (const int Row : {1, 0}) {
      const QPoint At = List->visualRect(List->model()->index(Row, 0)).center();
      // An item view gets its tooltip events on the viewport, so the position is given in viewport
      // coordinates and the event is sent there.
      QHelpEvent Event(QEvent::ToolTip, At, List->viewport()->mapToGlobal(At));
      QApplication::sendEvent(List->viewport(), &Event);
      QTest::qWaitFor([] { return !QToolTip::isVisible() || !QToolTip::text().isEmpty(); }, 500);
      // QToolTip hides with a short delay; without this wait the long folder's hint could be taken
      // for one of the short folder.
      if (Row == 0) QTest::qWaitFor([] { return !QToolTip::isVisible(); }, 1000);
      Hints.push_back(QToolTip::isVisible() ? QToolTip::text() : QString());
    }
    Click(D, "btCancel");
  });
  TBackupTask BuTa;
  EXPECT_EQ(ShowBackupWizard(BuTa, Links), mrCancel);
  EXPECT_EQ(Hints, (std::vector<QString>{QString::fromStdString(Long), QString()}));
}

TEST_F(WizardTest, EveryMnemonicOfAStepIsUnique) {
  // This wizard is filled and switched between steps but not shown or executed, so no answer has
  // to be queued.
  TWizardDialog Wizard;
  Wizard.SetLinks(Links);
  Wizard.Prepare(TBackupTask());
  struct View {
    const char* Name;
    int Step;
    const char* Choose;  // the radio button that shows this view
  };
  const View Views[] = {
      {"start", TWizardDialog::wsStart, nullptr},      {"local", TWizardDialog::wsDest, "rbLocal"},
      {"ftp", TWizardDialog::wsDest, "rbFtp"},         {"dirs", TWizardDialog::wsDirs, nullptr},
      {"files", TWizardDialog::wsMethod, "rbFiles"},   {"zip", TWizardDialog::wsMethod, "rbZipFiles"},
      {"schedule", TWizardDialog::wsSchedule, "rbAutoYes"},
  };
  for (const View& V : Views) {
    SCOPED_TRACE(V.Name);
    Wizard.ShowStep(V.Step);
    if (V.Choose) Find<QAbstractButton>(&Wizard, V.Choose)->setChecked(true);
    // Started afresh for each view, since a letter may be used again in another step.
    std::map<QChar, QString> Seen;
    for (QWidget* W : Wizard.findChildren<QWidget*>()) {
      // isVisible() would be false throughout, as the window is not shown. isVisibleTo() asks
      // whether the control would show along with the wizard, which leaves out other pages and
      // hidden fields.
      if (!W->isVisibleTo(&Wizard)) continue;
      QString Text;
      if (auto* B = qobject_cast<QAbstractButton*>(W)) Text = B->text();
      if (auto* L = qobject_cast<QLabel*>(W)) Text = L->text();
      const int Amp = Text.indexOf(QLatin1Char('&'));
      if (Amp < 0 || Amp + 1 >= Text.size()) continue;
      // For "Save &As" the mark is at 5 and the letter is "A", kept as "a" because Alt shortcuts
      // ignore case.
      const QChar Letter = Text.at(Amp + 1).toLower();
      EXPECT_FALSE(Seen.count(Letter)) << W->objectName().toStdString() << " and " << Seen[Letter].toStdString()
                                       << " share &" << QString(Letter).toStdString();
      Seen[Letter] = W->objectName();
    }
  }
}

// "New" in the editor with the wizard switched on: the task is saved at
// once and its automatic start handed to the slots' keeper.
TEST_F(WizardTest, TheEditorSavesTheWizardsTaskAndHandsOverItsSlot) {
  // The settings are global, so the user's choice is put back after the run for the tests that
  // follow.
  const bool Before = ZvSettings.OtherSettings.UseWizard;
  ZvSettings.OtherSettings.UseWizard = true;
  TBackupTask Handed;
  TBackupForm Form;
  Form.Prepare(std::string());
  // These links belong to the form and hide the fixture's member of the same name. Slot 5 instead
  // of 3 shows which of the two was asked.
  TBackupForm::TAutoTaskLinks Links;
  Links.GetFreeAutoTask = [] { return 5; };
  Links.SetAutoTask = [&Handed](const TBackupTask& Task) { Handed = Task; };
  Form.SetAutoTaskLinks(std::move(Links));
  const std::string Saved = Dir / "wizard.buj";
  AnswerNextDialog([this](QDialog* D) {
    WalkToMethod(D);
    Click(D, "rbCompGz");
    Click(D, "btNext");
    Click(D, "rbAutoYes");
    Click(D, "btDone");
  });
  // The second queued answer meets the second dialog: after the wizard is done, the editor asks
  // for the file name.
  AnswerNextDialog([Saved](QDialog* D) {
    auto* Files = qobject_cast<QFileDialog*>(D);
    ASSERT_NE(Files, nullptr) << D->objectName().toStdString();
    Files->selectFile(QString::fromStdString(Saved));
    // accept() is protected in QFileDialog but public in QDialog. The call is virtual, so the file
    // dialog's own version still runs.
    static_cast<QDialog*>(Files)->accept();
  });
  EXPECT_EQ(Form.NewTaskFromWizard(), kWizardDone);
  ZvSettings.OtherSettings.UseWizard = Before;
  EXPECT_EQ(Form.ActTaskName(), Saved);
  // The default "?" makes a missing key fail, so the value must really have been written to the
  // file.
  EXPECT_EQ(ReadIniString(Saved, "Global", "Destination", "?"), Dir / "dest");
  EXPECT_EQ(ReadIniString(Saved, "Global", "Compress", "?"), "1");
  // Here the default equals the expected value: a missing key is as good as a written 0.
  EXPECT_EQ(ReadIniString(Saved, "Global", "CompressAsZip", "0"), "0");
  EXPECT_EQ(Form.Task().Dirs.size(), 2u);
  EXPECT_EQ(Handed.AutoNr, 5);
  EXPECT_EQ(Handed.NewTaskName, Saved);
  EXPECT_EQ(Handed.AutoMode, asDailyAt);
}

}  // namespace

TEST_F(WizardTest, AnFtpDestinationIsTakenFromTheServersSettings) {
  AnswerNextDialog([](QDialog* D) {
    Click(D, "btStart");
    // Cancelled settings go back to the local destination.
    AnswerNextDialog([](QDialog* Ftp) { Click(Ftp, "CancelBtn"); });
    Click(D, "rbFtp");
    // The server's settings open from a queued call after the click has returned. Running the
    // queue lets them open and be answered before the choice is checked.
    zvuitest::RunQueuedCalls();
    EXPECT_TRUE(Find<QAbstractButton>(D, "rbLocal")->isChecked());
    AnswerNextDialog([](QDialog* Ftp) {
      Find<QComboBox>(Ftp, "cbServer")->setCurrentText(QStringLiteral("ftp.example.org"));
      Find<QComboBox>(Ftp, "cbUser")->setCurrentText(QStringLiteral("ann"));
      Click(Ftp, "OKBtn");
    });
    Click(D, "rbFtp");
    zvuitest::RunQueuedCalls();
    EXPECT_TRUE(Find<QAbstractButton>(D, "rbFtp")->isChecked());
    // Only the server's name is looked for, so the test does not depend on how the field words the
    // rest.
    EXPECT_TRUE(Find<QLineEdit>(D, "edFtp")->text().contains(QStringLiteral("ftp.example.org")));
    Click(D, "btCancel");
  });
  TBackupTask BuTa;
  EXPECT_EQ(ShowBackupWizard(BuTa, Links), mrCancel);
}

// A screen reader chooses "FTP server" through the button's toggle action,
// which clicks nothing: the server's settings open all the same, after the
// action returned.
TEST_F(WizardTest, TheFtpChoiceOfAScreenReaderAsksForTheServer) {
  // Shared with both lambdas and read again after the wizard has closed.
  auto Opened = std::make_shared<int>(0);
  AnswerNextDialog([Opened](QDialog* D) {
    Click(D, "btStart");
    AnswerNextDialog([Opened](QDialog* Ftp) {
      ++*Opened;
      Click(Ftp, "CancelBtn");
    });
    // The settings have been opened and cancelled by the time this returns, so the count and the
    // fall back to "local" can be checked at once.
    EXPECT_TRUE(zvuitest::ChooseAsAssistiveTool(D, "rbFtp"));
    EXPECT_EQ(*Opened, 1);
    EXPECT_TRUE(Find<QAbstractButton>(D, "rbLocal")->isChecked());
    Click(D, "btCancel");
  });
  TBackupTask BuTa;
  EXPECT_EQ(ShowBackupWizard(BuTa, Links), mrCancel);
  // Still one: closing the wizard did not ask for the server a second time.
  EXPECT_EQ(*Opened, 1);
}
