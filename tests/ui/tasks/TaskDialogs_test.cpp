// The restore, verify and cleanup windows driven as a user drives them: a
// task made from a backup task, changed, saved through the file dialog,
// closed with and without saving; judged by the task files on disk.
#include <QAccessible>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTimer>
#include <filesystem>
#include <functional>
#include <memory>

#include <gtest/gtest.h>

#include "core/IniFileUtils.h"
#include "core/SettingsLocations.h"
#include "core/ZvSettings.h"
#include "scheduler/WinTaskScheduler.h"
#include "support/FakeUserManager.h"
#include "support/TestSupport.h"
#include "support/UiTestSupport.h"
#include "tasks/backup/BackupTaskFile.h"
#include "tasks/backup/TaskCommands.h"
#include "tasks/cleanup/CleanupTaskFile.h"
#include "tasks/restore/RestoreTaskFile.h"
#include "tasks/verify/VerifyTaskFile.h"
#include "ui/tasks/Cleanup.h"
#include "ui/tasks/Restore.h"
#include "ui/tasks/TaskDialogBase.h"
#include "ui/tasks/TaskDialogs.h"
#include "ui/tasks/Verify.h"

namespace {

using zvuitest::AnswerNextDialog;
using zvuitest::Find;

class TaskDialogsTest : public ::testing::Test {
protected:
  void SetUp() override {
    std::filesystem::create_directories(Dir / "src");
    std::filesystem::create_directories(Dir / "bu");
    std::filesystem::create_directories(Dir / "tasks");
    OldTaskDir = CurTaskDir;
    CurTaskDir = Dir / "tasks";
  }
  void TearDown() override {
    CurTaskDir = OldTaskDir;
    // The windows live in statics; left to the program's end they would be
    // destroyed after the application.
    DestroyTaskDialogs();
    EXPECT_EQ(zvuitest::UnansweredDialogs(), 0);
    EXPECT_EQ(zvuitest::DropPendingAnswers(), 0) << "answers left for dialogs that never showed";
  }
  // A backup task of Source into Dir/bu with destination method DestMode.
  std::string BackupTask(int DestMode) {
    TBackupTaskData Task;
    ResetTaskSettings(Task);
    Task.Destination = Dir / "bu";
    Task.DestMode = DestMode;
    TExtensionList Entry(TTimePeriod(), sdmNormal);
    Entry.VPath = Entry.SPath = Dir / "src";
    Task.Dirs.push_back(Entry);
    TTaskFileResult Result;
    const std::string File = Dir / "tasks/daily.buj";
    EXPECT_TRUE(WriteTaskFile(File, Task, TTaskWriteOptions(), Result)) << Result.ErrorText;
    return File;
  }
  // The next file dialog takes Name, as a user types it.
  static void SaveAs(const std::string& Name) {
    AnswerNextDialog([Name](QDialog* D) {
      auto* Files = qobject_cast<QFileDialog*>(D);
      ASSERT_NE(Files, nullptr);
      Find<QLineEdit>(Files, "fileNameEdit")->setText(QString::fromStdString(Name));
      static_cast<QDialog*>(Files)->accept();
    });
  }
  zvtest::TempDir Dir;
  std::string OldTaskDir;
};

TEST_F(TaskDialogsTest, NewRestoreTaskFromABackupTaskIsSavedAsShown) {
  const std::string BuTask = BackupTask(2);
  const std::string Saved = Dir / "tasks/back.rsj";
  TRestoreDialog Dialog;
  AnswerNextDialog([&](QDialog* D) {
    // One folder without path: the backup folder holds the files of the
    // source folder, which is where they go back to.
    EXPECT_EQ(Find<QComboBox>(D, "cbSource")->currentText().toStdString(), Dir / "bu/");
    EXPECT_TRUE(Find<QRadioButton>(D, "rbtSelect")->isChecked());
    EXPECT_EQ(Find<QComboBox>(D, "cbDest")->currentText().toStdString(), Dir / "src");
    EXPECT_TRUE(Find<QRadioButton>(D, "rbSingle")->isChecked());
    // The user asks for all existing files to be overwritten and files
    // older than two weeks, then saves.
    Find<QRadioButton>(D, "rbOverwriteAll")->click();
    Find<QRadioButton>(D, "rbOlder")->click();
    Find<QComboBox>(D, "cbTimeUnits")->setCurrentIndex(1);
    Find<QSpinBox>(D, "reCount")->setValue(2);
    EXPECT_TRUE(Find<QPushButton>(D, "SaveBtn")->isEnabled());
    SaveAs(Saved);
    zvuitest::Click(D, "SaveBtn");
    EXPECT_FALSE(Find<QPushButton>(D, "SaveBtn")->isEnabled());
    zvuitest::Click(D, "btnBack");
  });
  EXPECT_EQ(Dialog.RestoreDir(BuTask), Saved);
  TRestoreTask Task;
  std::string Message;
  ASSERT_TRUE(ReadRestoreTaskFile(Saved, Task, Message)) << Message;
  EXPECT_EQ(Task.Source, Dir / "bu/");
  EXPECT_EQ(Task.DestDir, Dir / "src");
  EXPECT_FALSE(Task.Origin);
  EXPECT_EQ(Task.Overwrite, kOverwriteAll);
  EXPECT_EQ(Task.AgeMode, 5);  // older than N weeks
  EXPECT_EQ(Task.TimeCount, 2);
}

TEST_F(TaskDialogsTest, UnsavedChangesAreAskedFor) {
  // Cancel keeps the window open with its changes; No lets it close, and a
  // new task closed unsaved gives no task file.
  const std::string BuTask = BackupTask(2);
  TRestoreDialog Dialog;
  auto Question = std::make_shared<std::string>();
  auto OpenAfterCancel = std::make_shared<bool>(false);
  AnswerNextDialog([&, Question, OpenAfterCancel](QDialog* D) {
    Find<QCheckBox>(D, "cbEmptyDirs")->click();
    AnswerNextDialog([Question](QDialog* Box) {
      *Question = Find<QLabel>(Box, "stInfo")->text().toStdString();
      zvuitest::Click(Box, "btClose");
    });
    zvuitest::Click(D, "btnBack");
    *OpenAfterCancel = D->isVisible();
    AnswerNextDialog([](QDialog* Box) { zvuitest::Click(Box, "btCenter"); });
    zvuitest::Click(D, "btnBack");
  });
  EXPECT_EQ(Dialog.RestoreDir(BuTask), "");
  EXPECT_TRUE(*OpenAfterCancel);
  EXPECT_EQ(*Question, "Save restore task?");
}

TEST_F(TaskDialogsTest, SettingsAndListsAreKeptInTheProgramSettingsFile) {
  const std::string Ini = Dir / "Zembra.ini";
  {
    TRestoreDialog Dialog;
    Dialog.Init(Ini);
    TRestoreTask Task = Dialog.Task();
    Task.Source = Dir / "bu";
    Dialog.Prepare(Task);
  }  // the window goes at program end and writes its settings
  TRestoreDialog Again;
  Again.Init(Ini);
  EXPECT_EQ(Again.Task().Source, Dir / "bu");
  EXPECT_EQ(Find<QComboBox>(&Again, "cbSource")->itemText(0).toStdString(), Dir / "bu");
}

TEST_F(TaskDialogsTest, VerifyFromTheEditorComparesWithTheSource) {
  TBackupTaskData Backup;
  ResetTaskSettings(Backup);
  Backup.Destination = Dir / "bu";
  Backup.DestMode = 2;
  TExtensionList Entry(TTimePeriod(), sdmNormal);
  Entry.VPath = Entry.SPath = Dir / "src";
  Backup.Dirs.push_back(Entry);
  const std::string Saved = Dir / "tasks/check.vfj";
  TVerifyDialog Dialog;
  AnswerNextDialog([&](QDialog* D) {
    EXPECT_EQ(Find<QComboBox>(D, "cbSource")->currentText().toStdString(), Dir / "bu");
    EXPECT_TRUE(Find<QRadioButton>(D, "rbtSelect")->isChecked());
    EXPECT_EQ(Find<QComboBox>(D, "cbDest")->currentText().toStdString(), Dir / "src");
    // A new task may be saved before anything is changed.
    SaveAs(Saved);
    zvuitest::Click(D, "SaveAsBtn");
    zvuitest::Click(D, "btnBack");
  });
  EXPECT_EQ(Dialog.VerifyBackup("", Backup), Saved);
  TVerifyTask Task;
  std::string Message;
  ASSERT_TRUE(ReadVerifyTaskFile(Saved, Task, Message)) << Message;
  EXPECT_EQ(Task.Source, Dir / "bu");
  EXPECT_EQ(Task.DestDir, Dir / "src");
  EXPECT_FALSE(Task.Origin);
  EXPECT_EQ(Task.VerifyMode, kVerifySeparate);
}

TEST_F(TaskDialogsTest, EditVerifyTaskReturnsTheLoadedFileAndRestoresInteractiveSettings) {
  const std::string File = Dir / "tasks/old.vfj";
  TVerifyTask Task;
  ResetVerifyTask(Task);
  Task.Source = Dir / "bu";
  Task.Origin = false;
  Task.DestDir = Dir / "src";
  std::string Message;
  ASSERT_TRUE(WriteVerifyTaskFile(File, Task, Message)) << Message;
  TVerifyDialog Dialog;
  AnswerNextDialog([&](QDialog* D) {
    EXPECT_EQ(Find<QComboBox>(D, "cbSource")->currentText().toStdString(), Dir / "bu");
    zvuitest::Click(D, "btnBack");
  });
  EXPECT_EQ(Dialog.VerifyTask(File), File);
  // Closed, the window shows the interactive settings again, not the file's.
  EXPECT_TRUE(Dialog.Task().VJobName.empty());
  EXPECT_NE(Dialog.Task().Source, Dir / "bu");
}

// A task file that a run would refuse says why when its window opens it,
// naming the key, and the window still shows the task so it can be mended.
TEST_F(TaskDialogsTest, OpeningATaskARunWouldRefuseSaysWhy) {
  const struct {
    const char* Name;
    const char* Section;
    std::function<std::string()> Write;
    std::function<std::string(const std::string&)> Edit;
  } Kinds[] = {
      {"restore", "Restore",
       [&] {
         TRestoreTask Task;
         ResetRestoreTask(Task);
         Task.Source = Dir / "bu";
         Task.DestDir = Dir / "src";
         std::string Message;
         EXPECT_TRUE(WriteRestoreTaskFile(Dir / "tasks/r.rsj", Task, Message)) << Message;
         return Dir / "tasks/r.rsj";
       },
       [](const std::string& File) { return EditRestoreTask(File); }},
      {"verify", "Verify",
       [&] {
         TVerifyTask Task;
         ResetVerifyTask(Task);
         Task.Source = Dir / "bu";
         Task.DestDir = Dir / "src";
         std::string Message;
         EXPECT_TRUE(WriteVerifyTaskFile(Dir / "tasks/v.vfj", Task, Message)) << Message;
         return Dir / "tasks/v.vfj";
       },
       [](const std::string& File) { return EditVerifyTask(File); }},
      {"cleanup", "Cleanup",
       [&] {
         TCleanupTask Task;
         ResetCleanupTask(Task);
         Task.Directory = Dir / "bu";
         std::string Message;
         EXPECT_TRUE(WriteCleanupTaskFile(Dir / "tasks/c.cuj", Task, Message)) << Message;
         return Dir / "tasks/c.cuj";
       },
       [](const std::string& File) { return EditCleanupTask(File); }},
  };
  for (const auto& Kind : Kinds) {
    SCOPED_TRACE(Kind.Name);
    const std::string File = Kind.Write();
    for (const auto& [Key, Value] : {std::pair<const char*, const char*>{"Regular", "1"},
                                     {"FilterMode", "2"},
                                     {"Filter", "("}})
      ASSERT_TRUE(WriteIniString(File, Kind.Section, Key, Value));
    auto Message = std::make_shared<std::string>();
    zvuitest::AnswerNextMessage(Message);
    AnswerNextDialog([](QDialog* D) { zvuitest::Click(D, "btnBack"); });
    Kind.Edit(File);
    EXPECT_NE(Message->find("[" + std::string(Kind.Section) + "], key \"Filter\""),
              std::string::npos)
        << *Message;
  }
  // The windows go while the application that owns their screens is still
  // there.
  DestroyTaskDialogs();
}

// The setting dialogs of a window's groups, answered as a user answers
// them: the filter leaves out "*.tmp", the security copies of the backup
// are recognised by their folder, the log is verbose.
void EditFilterCopiesAndLog(QDialog* D) {
  AnswerNextDialog([](QDialog* Filter) {
    EXPECT_EQ(Filter->objectName(), "TFilterDialog");
    zvuitest::Click(Filter, "rbNotMatching");
    Find<QComboBox>(Filter, "cbExpr")->setEditText(QStringLiteral("*.tmp"));
    zvuitest::Click(Filter, "OKBtn");
  });
  zvuitest::Click(D, "FilterBtn");
  EXPECT_NE(Find<QLabel>(D, "FilterText")->text().indexOf(QStringLiteral("*.tmp")), -1);
  AnswerNextDialog([](QDialog* Copies) {
    EXPECT_EQ(Copies->objectName(), "TRestBakDialog");
    Find<QLineEdit>(Copies, "edBakPrefix")->setText(QStringLiteral("~old"));
    // A verify always leaves the copies out; the others choose.
    if (Find<QWidget>(Copies, "rgBakDirsInclude")->isVisible()) zvuitest::Click(Copies, "rgBakDirsInclude");
    zvuitest::Click(Copies, "OKBtn");
  });
  zvuitest::Click(D, "btnBakCopies");
  AnswerNextDialog([](QDialog* Log) {
    EXPECT_EQ(Log->objectName(), "TLogDialog");
    // A task without a file has no log file of its own to choose.
    EXPECT_FALSE(Find<QWidget>(Log, "gbFile")->isVisible());
    zvuitest::Click(Log, "rbVerbose");
    zvuitest::Click(Log, "OKBtn");
  });
  zvuitest::Click(D, "btnLog");
  EXPECT_TRUE(Find<QPushButton>(D, "SaveBtn")->isEnabled());
}

// Once the task has a file, the log dialog offers a log file of its own.
void ChooseOwnLog(QDialog* D, const char* Name) {
  AnswerNextDialog([Name](QDialog* Log) {
    EXPECT_TRUE(Find<QWidget>(Log, "gbFile")->isVisible());
    zvuitest::Click(Log, "rbOwn");
    Find<QLineEdit>(Log, "edName")->setText(QString::fromLatin1(Name));
    zvuitest::Click(Log, "OKBtn");
  });
  zvuitest::Click(D, "btnLog");
}

// What the groups' dialogs chose, as the saved task file holds it.
template <class TTask>
void ExpectFilterCopiesAndLog(const TTask& Task, const std::string& LogName) {
  EXPECT_EQ(Task.FilterMode, fmExclude);
  EXPECT_EQ(Task.Filter, "*.tmp");
  EXPECT_EQ(Task.BakSec.DirPrefix, "~old");
  EXPECT_EQ(Task.ProtMode & 3, 3);
  EXPECT_EQ(Task.TaskLogName, LogName);
}

TEST_F(TaskDialogsTest, RestoreGroupSettingsReachTheTaskFile) {
  const std::string BuTask = BackupTask(2);
  const std::string Saved = Dir / "tasks/groups.rsj";
  // "Show" hands the task's log to the main window's viewer.
  std::string Shown;
  SetTaskLogViewer([&Shown](const std::string& File) { Shown = File; });
  TRestoreDialog Dialog;
  AnswerNextDialog([&](QDialog* D) {
    Find<QGroupBox>(D, "gbBakFiles")->setChecked(true);
    EditFilterCopiesAndLog(D);
    // The time comparison belongs to "existing files when older" alone.
    Find<QRadioButton>(D, "rbOverwriteAll")->click();
    EXPECT_FALSE(Find<QPushButton>(D, "btnTimeSettings")->isEnabled());
    Find<QRadioButton>(D, "rbOverwriteOlder")->click();
    AnswerNextDialog([](QDialog* Time) {
      Find<QSpinBox>(Time, "spDiff")->setValue(7200);
      zvuitest::Click(Time, "cbDlSt");
      zvuitest::Click(Time, "OKBtn");
    });
    zvuitest::Click(D, "btnTimeSettings");
    SaveAs(Saved);
    zvuitest::Click(D, "SaveBtn");
    ChooseOwnLog(D, "restore-own.log");
    zvuitest::Click(D, "SaveBtn");
    zvuitest::Click(D, "bbtShowLog");
    zvuitest::Click(D, "btnBack");
  });
  EXPECT_EQ(Dialog.RestoreDir(BuTask), Saved);
  SetTaskLogViewer({});
  EXPECT_EQ(Shown, GetSettingsDir() + "restore-own.log");
  TRestoreTask Task;
  std::string Message;
  ASSERT_TRUE(ReadRestoreTaskFile(Saved, Task, Message)) << Message;
  ExpectFilterCopiesAndLog(Task, "restore-own.log");
  EXPECT_TRUE(Task.BakSec.Selection.Contains(ssDirs));
  EXPECT_TRUE(Task.SecurityCopies);
  EXPECT_EQ(Task.Overwrite, kOverwriteOlder);
  EXPECT_EQ(Task.DeltaTime, 7200);
  EXPECT_TRUE(Task.DstIgnore);
}

TEST_F(TaskDialogsTest, VerifyGroupSettingsReachTheTaskFile) {
  const std::string Saved = Dir / "tasks/groups.vfj";
  TVerifyDialog Dialog;
  AnswerNextDialog([&](QDialog* D) {
    EditFilterCopiesAndLog(D);
    SaveAs(Saved);
    zvuitest::Click(D, "SaveBtn");
    ChooseOwnLog(D, "verify-own.log");
    zvuitest::Click(D, "SaveBtn");
    zvuitest::Click(D, "btnBack");
  });
  EXPECT_EQ(Dialog.VerifyNew(BackupTask(2)), Saved);
  TVerifyTask Task;
  std::string Message;
  ASSERT_TRUE(ReadVerifyTaskFile(Saved, Task, Message)) << Message;
  ExpectFilterCopiesAndLog(Task, "verify-own.log");
}

TEST_F(TaskDialogsTest, CleanupGroupSettingsReachTheTaskFile) {
  const std::string Saved = Dir / "tasks/groups.cuj";
  TCleanUpDialog Dialog;
  AnswerNextDialog([&](QDialog* D) {
    EditFilterCopiesAndLog(D);
    SaveAs(Saved);
    zvuitest::Click(D, "SaveBtn");
    ChooseOwnLog(D, "cleanup-own.log");
    zvuitest::Click(D, "SaveBtn");
    zvuitest::Click(D, "btnBack");
  });
  EXPECT_EQ(Dialog.CleanUpNew(BackupTask(0)), Saved);
  TCleanupTask Task;
  std::string Message;
  ASSERT_TRUE(ReadCleanupTaskFile(Saved, Task, Message)) << Message;
  ExpectFilterCopiesAndLog(Task, "cleanup-own.log");
  EXPECT_TRUE(Task.BakSec.Selection.Contains(ssDirs));
}

TEST_F(TaskDialogsTest, CleanupOptionRules) {
  TCleanUpDialog Dialog;
  AnswerNextDialog([&](QDialog* D) {
    // "Retain empty directories" forces and locks "Retain empty root directories".
    auto* Dirs = Find<QCheckBox>(D, "cbEmptyDirs");
    auto* Root = Find<QCheckBox>(D, "cbEmptyRoot");
    if (Dirs->isChecked()) Dirs->click();
    Root->setChecked(false);
    Dirs->click();
    EXPECT_TRUE(Root->isChecked());
    EXPECT_FALSE(Root->isEnabled());
    // "Only these" with no types opens the type list; cancelled, "All" is back.
    AnswerNextDialog([](QDialog* List) { List->reject(); });
    Find<QRadioButton>(D, "cbIncludeTypes")->click();
    zvuitest::RunQueuedCalls();
    EXPECT_TRUE(Find<QRadioButton>(D, "rbAllTypes")->isChecked());
    // Security copies older than a time: the age group goes.
    Find<QRadioButton>(D, "rbBakFiles")->click();
    Find<QCheckBox>(D, "cxSecOptions")->click();
    EXPECT_FALSE(Find<QWidget>(D, "gbTimeSlot")->isVisible());
    EXPECT_TRUE(Find<QRadioButton>(D, "rbAll")->isChecked());
    SaveAs(Dir / "tasks/old-copies.cuj");
    zvuitest::Click(D, "SaveBtn");
    zvuitest::Click(D, "btnBack");
  });
  EXPECT_EQ(Dialog.CleanUpNew(BackupTask(0)), Dir / "tasks/old-copies.cuj");
  TCleanupTask Task;
  std::string Message;
  ASSERT_TRUE(ReadCleanupTaskFile(Dir / "tasks/old-copies.cuj", Task, Message)) << Message;
  EXPECT_EQ(Task.Subject, kSubjectSecCopies);
  EXPECT_EQ(Task.AgeMode, 0);
  EXPECT_TRUE(DecodeSecOptions(Task.SecOptions).Enabled);
  EXPECT_FALSE(Task.EmptyDirs);
  EXPECT_FALSE(Task.EmptyRoot);
  EXPECT_EQ(Task.Directory, Dir / "bu");
}

TEST_F(TaskDialogsTest, ChosenRadioButtonsActAsClicksAndHiddenSettingsAreNotSaved) {
  // "Root directories" chosen without a click, as the arrow keys or an
  // assistive tool choose: the window takes the root-folder form, and the
  // synchronisation it then hides is not saved.
  const std::string Saved = Dir / "tasks/roots.cuj";
  TCleanUpDialog Dialog;
  auto Version = std::make_shared<std::string>();
  AnswerNextDialog([&, Version](QDialog* D) {
    Find<QRadioButton>(D, "rbSyncOrigin")->click();
    Find<QRadioButton>(D, "rbDirs")->setChecked(true);
    EXPECT_FALSE(Find<QWidget>(D, "gbTypes")->isVisible());
    EXPECT_FALSE(Find<QWidget>(D, "pcOptions")->isVisible());
    EXPECT_EQ(Find<QGroupBox>(D, "gbFilter")->title(), "Filter for directories");
    zvuitest::AnswerNextMessage(Version);
    zvuitest::Click(D, "bbtInfo");
    SaveAs(Saved);
    zvuitest::Click(D, "SaveBtn");
    zvuitest::Click(D, "btnBack");
  });
  EXPECT_EQ(Dialog.CleanUpNew(BackupTask(0)), Saved);
  EXPECT_NE(Version->find("Version"), std::string::npos) << *Version;
  EXPECT_EQ(Version->find("64-bit"), std::string::npos) << *Version;
  TCleanupTask Task;
  std::string Message;
  ASSERT_TRUE(ReadCleanupTaskFile(Saved, Task, Message)) << Message;
  EXPECT_EQ(Task.Subject, kSubjectRootDirs);
  EXPECT_EQ(Task.Sync, kSyncOff);
}

// Choices that open a dialog (the server's settings, the archive to read,
// the list of types) open it after the choice's accessible action returned:
// a screen reader waits for that action's answer.
TEST_F(TaskDialogsTest, ChoicesOpenTheirDialogsAfterTheAssistiveActionReturned) {
  const std::string BuTask = BackupTask(2);
  const struct {
    const char* Window;
    std::string (*New)(const std::string& BuTask);
    const char* Choice;
  } Cases[] = {
      {"restore", NewRestoreTask, "rbFtp"},  {"restore", NewRestoreTask, "rbZip"},
      {"verify", NewVerifyTask, "rbFtp"},    {"verify", NewVerifyTask, "rbZip"},
      {"cleanup", NewCleanupTask, "rbFtp"},  {"cleanup", NewCleanupTask, "cbIncludeTypes"},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(std::string(C.Window) + " " + C.Choice);
    auto Opened = std::make_shared<int>(0);
    AnswerNextDialog([&C, Opened](QDialog* D) {
      AnswerNextDialog([Opened](QDialog* Asked) {
        ++*Opened;
        Asked->reject();
      });
      EXPECT_TRUE(zvuitest::ChooseAsAssistiveTool(D, C.Choice));
      EXPECT_EQ(*Opened, 1);
      // Closed unsaved: "No" to the question.
      AnswerNextDialog([](QDialog* Box) { zvuitest::Click(Box, "btCenter"); });
      zvuitest::Click(D, "btnBack");
    });
    EXPECT_EQ(C.New(BuTask), "");
  }
}

TEST_F(TaskDialogsTest, InteractiveStartChecksItsFields) {
  TCleanUpDialog Dialog;
  auto Message = std::make_shared<std::string>();
  AnswerNextDialog([&, Message](QDialog* D) {
    Find<QComboBox>(D, "cbDir")->setEditText(QString());
    zvuitest::AnswerNextMessage(Message);
    zvuitest::Click(D, "StartBtn");
    // Nothing was changed (the folder was empty already): it closes unasked.
    zvuitest::Click(D, "btnBack");
  });
  Dialog.CleanUpNew(Dir / "none.buj");
  EXPECT_EQ(*Message, "No directory specified!");
}

TEST_F(TaskDialogsTest, KindOfBackupAndKindOfLocationAreSeparateChoices) {
  // Choosing an archive form must not take back the local location.
  TRestoreTask Restore;
  ResetRestoreTask(Restore);
  Restore.RestMode = kRestZipFile;
  Restore.Source = Dir / "bu/a.zip";
  TRestoreDialog RestoreDialog;
  RestoreDialog.Prepare(Restore);
  TVerifyTask Verify;
  ResetVerifyTask(Verify);
  Verify.VerifyMode = kVerifyZipDirs;
  Verify.Source = Dir / "bu/a.zip";
  TVerifyDialog VerifyDialog;
  VerifyDialog.Prepare(Verify);
  struct TCase {
    QWidget* Dialog;
    const char* Mode;
  } const Cases[] = {{&RestoreDialog, "rbZip"}, {&VerifyDialog, "rbFolderZip"}};
  for (const TCase& C : Cases) {
    EXPECT_TRUE(Find<QRadioButton>(C.Dialog, C.Mode)->isChecked()) << C.Mode;
    EXPECT_TRUE(Find<QRadioButton>(C.Dialog, "rbLocal")->isChecked()) << C.Mode;
    Find<QRadioButton>(C.Dialog, "rbSingle")->click();
    EXPECT_TRUE(Find<QRadioButton>(C.Dialog, "rbLocal")->isChecked()) << C.Mode;
  }
}

TEST_F(TaskDialogsTest, ControlsWithALabelAreNamedByItAndComeAfterIt) {
  // A screen reader reads a control's own name; beside a label that says
  // something else it tells the user two things for one field.
  TRestoreDialog Restore;
  TVerifyDialog Verify;
  TCleanUpDialog Cleanup;
  int Labelled = 0;
  for (QWidget* Dialog : std::initializer_list<QWidget*>{&Restore, &Verify, &Cleanup}) {
    for (QLabel* Label : Dialog->findChildren<QLabel*>()) {
      QWidget* Buddy = Label->buddy();
      QString Text = Label->text().remove(QLatin1Char('&')).trimmed();
      if (!Buddy || Text.isEmpty()) continue;
      if (Text.endsWith(QLatin1Char(':'))) Text.chop(1);
      QAccessibleInterface* Face = QAccessible::queryAccessibleInterface(Buddy);
      ASSERT_NE(Face, nullptr);
      // A list of fixed choices says its value; its label comes through the relation.
      if (auto* Combo = qobject_cast<QComboBox*>(Buddy); Combo != nullptr && !Combo->isEditable()) {
        QStringList Labels;
        for (const auto& [Other, Relation] : Face->relations(QAccessible::Label))
          Labels << Other->text(QAccessible::Name).remove(QLatin1Char(':')).trimmed();
        EXPECT_TRUE(Labels.contains(Text)) << Buddy->objectName().toStdString() << ": "
                                           << Labels.join(QLatin1Char('|')).toStdString();
      } else {
        EXPECT_EQ(Face->text(QAccessible::Name), Text)
            << Dialog->objectName().toStdString() << ": " << Buddy->objectName().toStdString();
      }
      // A reader meets the controls in the order they were made: the label
      // first ("Count:", then the count).
      if (Label->parent() == Buddy->parent()) {
        EXPECT_LT(Label->parent()->children().indexOf(Label), Buddy->parent()->children().indexOf(Buddy))
            << Buddy->objectName().toStdString() << " before its label";
      }
      ++Labelled;
    }
  }
  EXPECT_GT(Labelled, 0);
}

// The restore window's folder fields hold a path, which is what a reader
// names them by; their label ("Location" stands outside the page of the
// field, "Restore to" is the title of the field's group) comes through the
// label relation.
TEST_F(TaskDialogsTest, TheRestoreWindowsFolderFieldsAreLabelledForAReader) {
  TRestoreDialog Restore;
  const struct {
    const char* Field;
    const char* Label;
  } Cases[] = {{"cbSource", "Location"}, {"cbDest", "Destination directory"}};
  AnswerNextDialog([&](QDialog* D) {
    for (const auto& Case : Cases) {
      SCOPED_TRACE(Case.Field);
      QAccessibleInterface* Face = QAccessible::queryAccessibleInterface(Find<QComboBox>(D, Case.Field));
      ASSERT_NE(Face, nullptr);
      QStringList Labels;
      for (const auto& [Other, Relation] : Face->relations(QAccessible::Label))
        Labels << Other->text(QAccessible::Name).remove(QLatin1Char(':')).trimmed();
      EXPECT_TRUE(Labels.contains(QString::fromLatin1(Case.Label))) << Labels.join(QLatin1Char('|')).toStdString();
    }
    D->reject();
  });
  Restore.exec();
}

// "Scheduled tasks" of each window: the task saved under a name first, then
// a new scheduled task of the window's kind starts this program with that
// file; judged by the task store and the unit files of the user manager.
TEST_F(TaskDialogsTest, ScheduledTasksRegistersATaskForTheSavedFile) {
  zvtest::FakeUserManager Manager;
  std::unique_ptr<TWinTaskScheduler> Scheduler;
  ASSERT_EQ(InitWinTaskScheduler(Scheduler), 0);
  const std::string BuTask = BackupTask(2);
  const struct {
    const char* Name;
    std::string (*New)(const std::string& BuTask);
    const char* File;
    const char* Switch;
  } Cases[] = {{"restore", NewRestoreTask, "back home.rsj", "/restore"},
               {"verify", NewVerifyTask, "check.vfj", "/verify"},
               {"cleanup", NewCleanupTask, "tidy.cuj", "/clean"}};
  // Without a connection the button is off and says why.
  SetTaskDialogScheduler(nullptr);
  AnswerNextDialog([](QDialog* D) {
    EXPECT_FALSE(Find<QPushButton>(D, "btnSchedTask")->isEnabled());
    EXPECT_EQ(Find<QPushButton>(D, "btnSchedTask")->toolTip(), QString::fromStdString(UserManagerOffHint()));
    zvuitest::Click(D, "btnBack");
  });
  NewRestoreTask(BuTask);
  SetTaskDialogScheduler(Scheduler.get());
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    const std::string Saved = Dir / ("tasks/" + std::string(Case.File));
    AnswerNextDialog([&](QDialog* D) {
      ASSERT_TRUE(Find<QPushButton>(D, "btnSchedTask")->isEnabled());
      // "Use current settings?": Yes saves the new task under a name.
      AnswerNextDialog([](QDialog* Box) { zvuitest::Click(Box, "btCenter"); });
      SaveAs(Saved);
      // The wizard: the proposed name, a daily schedule, this account.
      AnswerNextDialog([](QDialog* Name) { zvuitest::Click(Name, "OKBtn"); });
      AnswerNextDialog([](QDialog* Wizard) {
        EXPECT_EQ(Wizard->objectName(), "TTaskScheduleDialog");
        for (int Page = 0; Page < 3; ++Page) zvuitest::Click(Wizard, "btnNext");
      });
      zvuitest::Click(D, "btnSchedTask");
      zvuitest::Click(D, "btnBack");
    });
    EXPECT_EQ(Case.New(BuTask), Saved);
    TWinTaskFolder& Folder = *Scheduler->TaskFolder();
    Folder.Refresh();
    int Found = -1;
    for (int I = 0; I < Folder.TaskCount(); ++I) {
      if (Folder.Tasks(I).Definition.Actions(0).GetArguments().find(Case.File) != std::string::npos) Found = I;
    }
    ASSERT_GE(Found, 0);
    const TWinTaskAction& Action = Folder.Tasks(Found).Definition.Actions(0);
    EXPECT_EQ(Action.GetPath(), std::filesystem::read_symlink("/proc/self/exe").string());
    const std::string Args = Action.GetArguments();
    EXPECT_NE(Args.find(std::string(Case.Switch) + " "), std::string::npos) << Args;
    EXPECT_NE(Args.find(Saved), std::string::npos) << Args;
    const std::string Units = Manager.Dir / "config/systemd/user";
    bool Timer = false;
    for (const auto& Entry : std::filesystem::directory_iterator(Units)) {
      Timer = Timer || Entry.path().extension() == ".timer";
    }
    EXPECT_TRUE(Timer);
  }
  SetTaskDialogScheduler(nullptr);
  DestroyTaskDialogs();
}

}  // namespace
