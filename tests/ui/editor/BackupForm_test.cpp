// The backup editor driven as a user drives it: a task file opened, a page
// changed, the task saved; judged by the file on disk.
#include "ui/editor/BackupForm.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QItemSelectionModel>
#include <QMenu>
#include <QTreeView>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QMimeData>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>
#include <QUrl>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <functional>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "scheduler/DesktopShortcut.h"
#include "ui/common/Accessibility.h"

#include "core/IniFileUtils.h"
#include "core/Neighbours.h"
#include "core/PathUtils.h"
#include "core/PlaceHolders.h"
#include "core/VolumeTestMounts.h"
#include "core/WinDevUtils.h"
#include "core/ZvSettings.h"
#include "tasks/backup/TaskSettingsRules.h"
#include "core/TextCodec.h"
#include "tasks/backup/TaskCommands.h"
#include "support/TestSupport.h"
#include "support/UiTestSupport.h"
#include "EditorTestSupport.h"
#include "tasks/backup/ExtensionListScan.h"
#include "ui/editor/ComboMenu.h"
#include "ui/editor/OptionPanes.h"
#include "ui/editor/PlaceHolderDlg.h"
#include "ui/editor/ShowFilePreview.h"
#include "ui/editor/SourcesPage.h"
#include "ui/editor/TypeLists.h"
#include "scheduler/WinTaskScheduler.h"

namespace {

using zvtest::ReadFileBytes;
using zvtest::TempDir;
using zvuitest::AnswerNextDialog;
using zvuitest::Find;

// Fixture for the editor's tests. Each test gets a temporary folder with two sources, an empty
// destination and a task file written without the editor. Open() loads that file into a real form,
// the test works its widgets by object name and saves, and Key() reads the result back from disk,
// so what counts is the file and not the form's own state.
class BackupFormTest : public ::testing::Test {
protected:
  // Also called directly, once per case, by the test that walks through the page edits. Every step
  // therefore has to work over what an earlier call left: existing folders are accepted, and the
  // task file is written again from a freshly reset task, which takes back the previous case's
  // change.
  void SetUp() override {
    for (const char* Sub : {"src/a", "src/b", "dest"}) std::filesystem::create_directories(Dir / Sub);
    zvtest::WriteFileBytes(Dir / "src/a/one.txt", "1");
    zvtest::WriteFileBytes(Dir / "src/a/two.txt", "22");
    TBackupTaskData Task;
    ResetTaskSettings(Task);
    Task.Destination = Dir / "dest";
    // The quotes and the comma belong to the note. Tests compare the stored value with this text
    // exactly, so a reader or writer that strips or splits at them is noticed.
    Task.TaskNote = "Daily \"papers\", photos";
    // Server and user are filled in although the task still backs up to a local folder. The FTP
    // tests can then confirm the server's settings with OK alone, and one of them removes the user
    // name again to provoke the question about it.
    Task.FtpPar.Host = "ftp.example.org";
    Task.FtpPar.Username = "ann";
    for (const char* Sub : {"src/a", "src/b"}) {
      TExtensionList Entry(TTimePeriod(), sdmNormal);
      // VPath is the path as entered, SPath the one it stands for once placeholders are expanded.
      // Without placeholders the two are equal; a test that replaces a source checks them apart.
      Entry.VPath = Entry.SPath = Dir / Sub;
      Entry.ICount = 3;
      Task.Dirs.push_back(Entry);
    }
    TTaskFileResult Result;
    // A fatal failure here keeps gtest from running the test body. When SetUp() is called from
    // inside a test it only leaves SetUp(), and the calling loop goes on.
    ASSERT_TRUE(WriteTaskFile(File(), Task, TTaskWriteOptions(), Result)) << Result.ErrorText;
  }
  std::string File() const { return Dir / "task.buj"; }
  std::string Key(const char* Section, const char* Name) {
    // The default marks a key that is not in the file. An absent key thus differs from one stored
    // empty, which matters where a test expects an empty LogName.
    return ReadIniString(File(), Section, Name, "<missing>");
  }
  // The editor on the task file, its sources looked at.
  std::unique_ptr<TBackupForm> Open() {
    // Looking at the sources goes on in the background after Prepare() returns, so the form is
    // handed out only when Running() is back to 0. Without the wait a late result could arrive in
    // the middle of a test's own changes. The checks are EXPECT because gtest's ASSERT macros
    // cannot be used in a function that returns a value.
    auto Form = std::make_unique<TBackupForm>();
    EXPECT_TRUE(Form->Prepare(File()));
    EXPECT_TRUE(QTest::qWaitFor([&] { return Form->Running() == 0; }, 5000));
    return Form;
  }
  static QTabWidget* Pages(TBackupForm* Form) { return Find<QTabWidget>(Form, "pcMain"); }
  static void Save(TBackupForm* Form) {
    // ASSERT leaves only this helper, not the test that called it: after a failed save the caller
    // still runs on and its own checks on the file fail as well.
    ASSERT_TRUE(Form->SaveTaskItemClick());
    EXPECT_TRUE(QTest::qWaitFor([Form] { return Form->Running() == 0; }, 5000));
  }
  // Shown and active, as a user meets it, on Page.
  static void ShowOn(TBackupForm* Form, int Page) {
    // The window has to be active before a test looks at the focus: QApplication::focusWidget() is
    // null while no window of the program is active. The page is chosen last, so that the focus it
    // sets lands in an active window.
    Form->show();
    Form->activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(Form));
    Pages(Form)->setCurrentIndex(Page);
  }

  TempDir Dir;
};

TEST_F(BackupFormTest, ATaskOpenedAndSavedUnchangedStaysByteForByte) {
  // Other tests of this process may have left dialogs unanswered.
  const int UnansweredBefore = zvuitest::UnansweredDialogs();
  // The program's own first rewrite: the editor writes every key it knows.
  {
    // The fixture wrote the file without the editor, so its bytes are no fair measure. The file is
    // compared with what this first save of the editor makes of it; the form is closed again
    // before the bytes are read.
    auto Form = Open();
    ASSERT_TRUE(Form->SaveTaskItemClick());
  }
  const std::string Written = ReadFileBytes(File());
  // Both rounds compare with the same bytes. The second one opens what the first one saved, so a
  // value that drifts a little with each opening and saving is caught too.
  for (int Round = 0; Round < 2; ++Round) {
    auto Form = Open();
    // Filling the controls from the file must not count as an edit. If it did, closing an
    // untouched task would ask whether to save it.
    EXPECT_EQ(Form->EditStatus(), esSaved);
    ASSERT_TRUE(Form->SaveTaskItemClick());
    EXPECT_EQ(ReadFileBytes(File()), Written) << "round " << Round;
  }
  EXPECT_EQ(zvuitest::UnansweredDialogs(), UnansweredBefore);
}

// Each case changes one control of a page; the key is what the task file
// holds afterwards, as the task file's manual page names it.
struct TPageEdit {
  const char* Name;
  int Page;
  // Runs on the shown editor with Page in front. It may queue answers to dialogs, and has to wait
  // itself for whatever its clicks leave to be done later.
  std::function<void(TBackupForm*)> Edit;
  const char* Section;
  const char* Key;
  // Null stands for the path of src/b. That path contains the temporary folder's name, known only
  // at run time, so the loop puts it together.
  const char* Value;
  int Questions = 0;  // questions the change or the save asks (answered Yes)
};

// Table test: each case starts from a fresh task file and a fresh editor, changes one thing,
// saves, and reads one key. Since the file is reset in between, a case can rely on the fixture's
// defaults, and the order of the cases does not matter.
TEST_F(BackupFormTest, EveryKeyAPageEditsIsWrittenWhereTheFileKeepsIt) {
  auto Click = [](const char* Name) { return [Name](TBackupForm* F) { zvuitest::Click(F, Name); }; };
  // Qt sends activated only when a user picks an entry, not when setCurrentIndex() is called. The
  // signal is sent by hand after the index is set, so that handlers connected to either signal run
  // as they do for a real choice.
  auto Choose = [](const char* Name, int Index) {
    return [Name, Index](TBackupForm* F) {
      auto* Box = Find<QComboBox>(F, Name);
      Box->setCurrentIndex(Index);
      emit Box->activated(Index);
    };
  };
  // Name may be a plain line edit or a combo box; for the latter the text goes into the combo's
  // inner line edit. Selecting everything first makes the typed text replace the old one, and the
  // final Tab leaves the field, which is when an edit counts as finished.
  auto TypeInto = [](const char* Name, const char* Text) {
    return [Name, Text](TBackupForm* F) {
      auto* Edit = F->findChild<QLineEdit*>(QString::fromLatin1(Name));
      if (!Edit) Edit = Find<QComboBox>(F, Name)->lineEdit();
      Edit->setFocus();
      Edit->selectAll();
      QTest::keyClicks(Edit, Text);
      QTest::keyClick(Edit, Qt::Key_Tab);
    };
  };
  const TPageEdit Cases[] = {
      // Destination
      {"destination typed", TBackupForm::pgDirs, TypeInto("BuZiel", "/tmp/zv-editor-dest"), "Global", "Destination",
       "/tmp/zv-editor-dest"},
      {"FTP server",
       TBackupForm::pgDirs,
       [&](TBackupForm* F) {
         // The answer is queued before the click because the dialog, once open, holds up the code
         // that opened it. This order is the same wherever a test expects a dialog.
         AnswerNextDialog([](QDialog* D) { zvuitest::Click(D, "OKBtn"); });
         zvuitest::Click(F, "rbFtp");
         // The settings open only after the click has returned, and BuFtp becomes true once they
         // are confirmed. Saving without this wait would still write the local destination.
         EXPECT_TRUE(QTest::qWaitFor([F] { return F->Task().BuFtp; }, 5000));
       },
       "Global", "FtpBackup", "1"},
      {"FTP server changed",
       TBackupForm::pgDirs,
       [&](TBackupForm* F) {
         AnswerNextDialog([](QDialog* D) {
           Find<QComboBox>(D, "cbServer")->setCurrentText(QStringLiteral("ftp2.example.org"));
           zvuitest::Click(D, "OKBtn");
         });
         zvuitest::Click(F, "rbFtp");
         EXPECT_TRUE(QTest::qWaitFor([F] { return F->Task().BuFtp; }, 5000));
       },
       "Ftp", "Host", "ftp2.example.org"},
      // Task settings
      {"one folder method", TBackupForm::pgSettings, Click("rbOrigin"), "Global", "DestMode", "1"},
      {"zip method", TBackupForm::pgSettings, Click("rbZip"), "Global", "DestMode", "4"},
      {"incremental", TBackupForm::pgSettings, Choose("BuModeCB", 3), "Global", "ClearDest", "1", 1},
      {"incremental uses the archive bit", TBackupForm::pgSettings, Choose("BuModeCB", 3), "Global", "UseArch", "1",
       1},
      {"verify", TBackupForm::pgSettings, Click("cbVerify"), "Global", "Verify", "1"},
      {"compress", TBackupForm::pgSettings, Click("cbCompress"), "Global", "Compress", "1"},
      // Compressing starts with zip.
      {"compress as zip", TBackupForm::pgSettings, Click("cbCompress"), "Global", "CompressAsZip", "1"},
      {"creation time off", TBackupForm::pgSettings, Click("cbCreationTime"), "Global", "CreationTime", "0"},
      {"empty folders", TBackupForm::pgSettings, Click("cbDelDir"), "Global", "EmptyDirs", "1"},
      {"delete source",
       TBackupForm::pgSettings,
       [&](TBackupForm* F) {
         // The deletion is confirmed first; the save asks once more.
         AnswerNextDialog([](QDialog* D) { zvuitest::Click(D, "OKBtn"); });
         zvuitest::Click(F, "cbSourceDelete");
         EXPECT_TRUE(QTest::qWaitFor([F] { return F->Task().DeleteSource; }, 5000));
         // Queued only after the first confirmation has been dealt with, so this answer is still
         // there when the save asks its own question.
         zvuitest::AnswerNextQuestion(true);
       },
       "Global", "DeleteFile", "1"},
      {"zip size",
       TBackupForm::pgSettings,
       [&](TBackupForm* F) {
         zvuitest::Click(F, "rbZip");
         // The unit is part of the typed text and the file stores plain bytes: 650 times 1048576
         // is 681574400.
         TypeInto("cbZipSize", "650 MiB")(F);
       },
       "Global", "ZipSize", "681574400"},
      {"zip name",
       TBackupForm::pgSettings,
       [&](TBackupForm* F) {
         zvuitest::Click(F, "rbZip");
         TypeInto("ZipNameEdit", "docs-%date%")(F);
       },
       "Global", "ZipName", "docs-%date%"},
      // Other options
      {"synchronise", TBackupForm::pgOptions, Choose("cbSync", 2), "Global", "SyncMode", "2", 1},
      {"security copies", TBackupForm::pgOptions, Click("KeepBakCB"), "Global", "BakFiles", "1"},
      {"security copy settings",
       TBackupForm::pgOptions,
       [&](TBackupForm* F) {
         zvuitest::Click(F, "KeepBakCB");
         AnswerNextDialog([](QDialog* D) {
           // Both fields end up in a single key: the suffix "old" and a maximum of 3 copies are
           // stored as "old-#3".
           Find<QLineEdit>(D, "edSuffix")->setText("old");
           Find<QSpinBox>(D, "spMax")->setValue(3);
           zvuitest::Click(D, "OKBtn");
         });
         zvuitest::Click(F, "btBakSettings");
       },
       "Global", "BakSuffix", "old-#3"},
      // Sources
      {"source moved down",
       TBackupForm::pgDirs,
       [&](TBackupForm* F) {
         // Moving entry 0 down swaps the two sources, so Dir000 afterwards names src/b. That is
         // the path a null Value stands for.
         F->SourcesPage()->SelectEntry(0);
         zvuitest::Click(F, "btDown");
       },
       "Dir000", "Source", nullptr},
      {"source unticked",
       TBackupForm::pgDirs,
       [](TBackupForm* F) {
         auto* List = Find<QListView>(F, "SelectedDirBox");
         // Setting the check state through the model is what a click on the tick box comes down
         // to. Row 1 is the second source and so is stored in section Dir001.
         List->model()->setData(List->model()->index(1, 0), Qt::Unchecked, Qt::CheckStateRole);
       },
       "Dir001", "Enabled", "0"},
      {"source removed",
       TBackupForm::pgDirs,
       [&](TBackupForm* F) {
         F->SourcesPage()->SelectEntry(0);
         auto* Remove = Find<QPushButton>(F, "RemBtn");
         // The button follows the selection with a delay, and a click on a disabled button does
         // nothing. On a timeout the current entry and the number of running jobs are printed to
         // tell which of the two was missing.
         EXPECT_TRUE(QTest::qWaitFor([Remove] { return Remove->isEnabled(); }, 5000)) << F->SourcesPage()->CurrentEntry() << " " << F->SourcesPage()->Running();
         // The method keeps a folder per source: the question offers its
         // copies too; Yes with the box unticked removes the entry only.
         AnswerNextDialog([](QDialog* D) { zvuitest::Click(D, "OKBtn"); });
         zvuitest::Click(F, "RemBtn");
         EXPECT_TRUE(QTest::qWaitFor([F] { return F->Task().Dirs.size() == 1; }, 5000));
       },
       "Global", "DirCount", "1"},
  };
  for (const TPageEdit& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    // Puts the file back to the fixture's state. Without it, the cases would pile up: once a
    // source has been removed, a case working on the second entry would have none.
    SetUp();
    auto Form = Open();
    ShowOn(Form.get(), Case.Page);
    // Counted from here, so that dialogs left over from earlier cases or tests are not held
    // against this one. An unexpected question during the edit or the save raises the count and
    // fails the case.
    const int Before = zvuitest::UnansweredDialogs();
    // Queued ahead of the edit because the question may come with the change itself or only with
    // the save. The number has to be exact: an answer too many would be waiting for a later case's
    // question.
    for (int i = 0; i < Case.Questions; ++i) zvuitest::AnswerNextQuestion(true);
    Case.Edit(Form.get());
    EXPECT_EQ(Form->EditStatus(), esChanged);
    ASSERT_TRUE(Form->SaveTaskItemClick());
    EXPECT_EQ(zvuitest::UnansweredDialogs(), Before);
    const std::string Expected = Case.Value ? Case.Value : Dir / "src/b";
    EXPECT_EQ(Key(Case.Section, Case.Key), Expected);
    Form->hide();
  }
}

// The editor notices that the file is no longer the one it read. On No, the save reports failure,
// the file keeps every byte and the form stays changed, so nothing is lost on either side; on Yes,
// the editor's version replaces the file.
TEST_F(BackupFormTest, AFileChangedOnDiskIsOverwrittenOnlyAfterTheUserSaysSo) {
  auto Form = Open();
  ShowOn(Form.get(), TBackupForm::pgSettings);
  // The note is a value the editor holds too. After Yes the old note is back, which shows that the
  // editor's whole task was written and not just the box that was clicked.
  ASSERT_TRUE(WriteIniString(File(), "Global", "Note", "changed elsewhere"));
  const std::string Changed = ReadFileBytes(File());
  zvuitest::Click(Form.get(), "cbVerify");

  // Shared with the queued answer, which fills in the question's text when it opens. If no
  // question comes, the string stays empty and the search in it fails, so a silent save cannot
  // pass.
  auto Message = std::make_shared<std::string>();
  zvuitest::AnswerNextQuestion(false, Message);
  EXPECT_FALSE(Form->SaveTaskItemClick());
  EXPECT_NE(Message->find("changed on disk"), std::string::npos) << *Message;
  EXPECT_EQ(ReadFileBytes(File()), Changed);
  EXPECT_EQ(Form->EditStatus(), esChanged);

  zvuitest::AnswerNextQuestion(true);
  EXPECT_TRUE(Form->SaveTaskItemClick());
  EXPECT_EQ(Key("Global", "Verify"), "1");
  EXPECT_EQ(Key("Global", "Note"), "Daily \"papers\", photos");
}

// The counterpart of the test above: what a backup run writes into the file is not a conflict. The
// save goes through with no answer queued, and the file ends up with the run's counters next to
// the editor's change.
TEST_F(BackupFormTest, ARunsCountersWrittenWhileTheEditorWasOpenAreKept) {
  auto Form = Open();
  TBackupTaskData Run;
  TTaskReadOptions Options;
  TTaskFileResult Result;
  // Run plays the part of a backup that reads the task and updates it while the editor is open.
  // The form still holds the older numbers, so a plain overwrite would put them back in place of 2
  // and 77.
  ASSERT_TRUE(ReadTaskFile(File(), Run, Options, Result));
  Run.Dirs[0].ICount = 77;
  ASSERT_TRUE(UpdateTaskFile(File(), Run, 45000.25, Result));
  ShowOn(Form.get(), TBackupForm::pgSettings);
  zvuitest::Click(Form.get(), "cbVerify");
  ASSERT_TRUE(Form->SaveTaskItemClick());
  EXPECT_EQ(Key("Global", "BackupCount"), "2");
  EXPECT_EQ(Key("Dir000", "FileCount"), "77");
  EXPECT_EQ(Key("Global", "Verify"), "1");
}

TEST_F(BackupFormTest, ATypedEncryptionPasswordIsStoredEnciphered) {
  const std::string Password = "Tr0ub4dor&3xyz";
  auto Form = Open();
  ShowOn(Form.get(), TBackupForm::pgSettings);
  zvuitest::Click(Form.get(), "rbZip");
  zvuitest::Click(Form.get(), "cbEncrypt");
  // Both fields get the same text, since the dialog asks for the password and its repetition. The
  // answer must be queued before "cbFixPwd" is clicked, as that click is what leads to the dialog.
  AnswerNextDialog([&](QDialog* D) {
    Find<QLineEdit>(D, "edtPwd")->setText(QString::fromStdString(Password));
    Find<QLineEdit>(D, "edtRepPwd")->setText(QString::fromStdString(Password));
    zvuitest::Click(D, "OKBtn");
  });
  // "Use fixed password" asks for the password it needs.
  zvuitest::Click(Form.get(), "cbFixPwd");
  // The question opens once the click has been handled.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !Form->Task().CryptPwd.empty(); }, 5000));
  ASSERT_TRUE(Form->SaveTaskItemClick());

  const std::string Bytes = ReadFileBytes(File());
  // The file is UTF-16LE with a two-byte mark in front, which substr(2) skips. The search needs
  // the decoded text: in the raw bytes a zero follows each of these letters, so the password would
  // not be found there even if it were stored in the clear.
  const std::string Text = Utf16LEToUtf8(Bytes.substr(2));
  EXPECT_EQ(Text.find(Password), std::string::npos);
  // The absence of the plain text alone would also hold if nothing had been saved. Together with
  // this check and the reading back below, it shows that a value is stored and that it can be
  // turned into the password again.
  EXPECT_NE(ReadIniString(File(), "Global", "Password", ""), "");
  EXPECT_EQ(Key("Global", "FixPassword"), "1");
  TBackupTaskData Back;
  TTaskFileResult Result;
  ASSERT_TRUE(ReadTaskFile(File(), Back, TTaskReadOptions(), Result));
  EXPECT_EQ(Back.CryptPwd, Password);
  EXPECT_TRUE(Back.Encrypt);
}

// Break spoils the task held by the open editor, not the file. The save then has to refuse, name
// the fault in a message, and have brought up the page and the control concerned by the time the
// message is read.
TEST_F(BackupFormTest, AFaultIsShownOnThePageAndAtTheControlThatMendsIt) {
  struct {
    const char* Name;
    std::function<void(TBackupTaskData&)> Break;
    int Page;
    const char* Focus;
    const char* Message;
  } const Cases[] = {
      {"destination inside a source", [&](TBackupTaskData& T) { T.Destination = Dir / "src/a/backup"; },
       TBackupForm::pgDirs, "BuZiel", "Overlapping"},
      {"illegal character", [](TBackupTaskData& T) { T.Destination += "/a|b"; }, TBackupForm::pgDirs, "BuZiel",
       "Illegal character"},
      {"no source", [](TBackupTaskData& T) { T.Dirs.clear(); }, TBackupForm::pgDirs, "btFolder",
       "at least one directory"},
      {"same last folder names",
       [&](TBackupTaskData& T) {
         // Method 3 names each source's folder in the destination after the source's last folder.
         // src/a and src/b/a would both become "a", so their copies would mix. Only another method
         // helps, hence the settings page and its method button.
         T.DestMode = 3;
         T.Dirs[1].VPath = T.Dirs[1].SPath = Dir / "src/b/a";
       },
       TBackupForm::pgSettings, "rbRoot", "unique names"},
  };
  // The last case's second source exists on disk, so the shared last name is the only thing that
  // sets it apart from a task in order.
  std::filesystem::create_directories(Dir / "src/b/a");
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    auto Form = Open();
    // Every case starts on the directories page. For the last one the editor has to change to the
    // settings page by itself.
    ShowOn(Form.get(), TBackupForm::pgDirs);
    Case.Break(Form->Task());
    auto Message = std::make_shared<std::string>();
    std::string Focused;
    // No page has this index. If the message never opens, the comparison with Case.Page fails
    // instead of passing with a leftover value.
    int Page = -1;
    // The handler runs while the message is open, which is the moment that counts: the user reads
    // the text with the faulty control already in view behind it.
    AnswerNextDialog([&](QDialog* Box) {
      *Message = Find<QLabel>(Box, "stInfo")->text().toStdString();
      Page = Pages(Form.get())->currentIndex();
      // The form's own focusWidget() is asked, not the application's. The message box is the
      // active window now, so the application's focus lies in the box, while the form still
      // remembers which of its controls has the focus.
      if (QWidget* W = Form->focusWidget()) Focused = W->objectName().toStdString();
      zvuitest::Key(Box, Qt::Key_Escape);
    });
    const std::string Before = ReadFileBytes(File());
    EXPECT_FALSE(Form->SaveTaskItemClick());
    EXPECT_NE(Message->find(Case.Message), std::string::npos) << *Message;
    EXPECT_EQ(Page, Case.Page);
    EXPECT_EQ(Focused, Case.Focus);
    EXPECT_EQ(ReadFileBytes(File()), Before);
    Form->hide();
  }
}

// Three dropped paths make two new entries: the folder becomes a normal entry, and the two files
// from one folder share a single file-list entry. With the fixture's two sources that gives the
// four the test waits for.
TEST_F(BackupFormTest, FoldersAndFilesDroppedFromAFileManagerBecomeEntries) {
  std::filesystem::create_directories(Dir / "more/inner");
  zvtest::WriteFileBytes(Dir / "more/x.doc", "x");
  zvtest::WriteFileBytes(Dir / "more/y.doc", "yy");
  auto Form = Open();
  Form->show();
  auto* List = Find<QListView>(Form.get(), "SelectedDirBox");
  QMimeData Data;
  Data.setUrls({QUrl::fromLocalFile(QString::fromStdString(Dir / "more/inner")),
                QUrl::fromLocalFile(QString::fromStdString(Dir / "more/x.doc")),
                QUrl::fromLocalFile(QString::fromStdString(Dir / "more/y.doc"))});
  // As a file manager's drag arrives: entering, then the drop.
  QDragEnterEvent Enter(QPoint(5, 5), Qt::CopyAction, &Data, Qt::LeftButton, Qt::NoModifier);
  // Item views take drag and drop events on their viewport, so both events are sent there and not
  // to the list itself.
  QCoreApplication::sendEvent(List->viewport(), &Enter);
  EXPECT_TRUE(Enter.isAccepted());
  QDropEvent Drop(QPointF(5, 5), Qt::CopyAction, &Data, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(List->viewport(), &Drop);
  ASSERT_TRUE(QTest::qWaitFor([&] { return Form->Task().Dirs.size() == 4 && Form->Running() == 0; }, 5000));
  ASSERT_TRUE(Form->SaveTaskItemClick());

  TBackupTaskData Back;
  TTaskFileResult Result;
  ASSERT_TRUE(ReadTaskFile(File(), Back, TTaskReadOptions(), Result));
  bool Folder = false, Files = false;
  for (const TExtensionList& Entry : Back.Dirs) {
    if (Entry.VPath == Dir / "more/inner") Folder = Entry.SubDirMode == sdmNormal;
    if (Entry.VPath == Dir / "more") {
      Files = Entry.SubDirMode == sdmFiles;
      // The names of the dropped files become the entry's filter, joined by a bar; the entry's
      // path is the folder that holds them.
      EXPECT_EQ(Entry.FFilter.GetFilter(), "x.doc|y.doc");
      EXPECT_EQ(Entry.ICount, 2);
    }
  }
  EXPECT_TRUE(Folder);
  EXPECT_TRUE(Files);
}

TEST_F(BackupFormTest, SaveAsUnderANewNameDropsTheTaskPasswordAndCountsFromOne) {
  auto Form = Open();
  // Password and counter are set in the editor's task only. The new file must show neither: an
  // empty password, and a count of 1 in place of 9.
  Form->Task().TaskPwd = "guard";
  Form->Task().BackupCount = 9;
  const std::string Other = Dir / "copy.buj";
  ASSERT_TRUE(Form->SaveAs(Other));
  EXPECT_EQ(Form->ActTaskName(), Other);
  // The task just saved stands at the head of the list of tasks, at index 0.
  EXPECT_EQ(Form->TaskList().Strings(0), Other);
  EXPECT_EQ(ReadIniString(Other, "Global", "BackupCount", ""), "1");
  TBackupTaskData Back;
  TTaskFileResult Result;
  ASSERT_TRUE(ReadTaskFile(Other, Back, TTaskReadOptions(), Result));
  EXPECT_EQ(Back.TaskPwd, "");
}

// Slots 1 and 4 run the task being saved under another name. The copy is written whatever the
// answer is; only Yes hands the slots over to the new file.
TEST_F(BackupFormTest, SaveAsOfATaskOfAutomaticBackupsMovesTheSlotsOnlyOnYes) {
  for (const bool Yes : {true, false}) {
    SCOPED_TRACE(Yes);
    auto Form = Open();
    std::vector<int> Moved;
    std::string MovedTo;
    TBackupForm::TAutoTaskLinks Links;
    // Slots are found by task file, so only the original path has any. If the form asked for the
    // new name, it would get an empty list and no question would come.
    Links.AutoTaskSlotsOf = [this](const std::string& Task) {
      return Task == File() ? std::vector<int>{1, 4} : std::vector<int>{};
    };
    Links.ReplaceAutoTask = [&](const std::vector<int>& Slots, const std::string& NewFile) {
      Moved = Slots;
      MovedTo = NewFile;
    };
    Form->SetAutoTaskLinks(std::move(Links));
    auto Question = std::make_shared<std::string>();
    zvuitest::AnswerNextQuestion(Yes, Question);
    // Each round uses a name of its own. Both rounds share the temporary folder, so with a single
    // name the second check for the file would be met by the first round's copy.
    const std::string Other = Dir / (Yes ? "moved.buj" : "kept.buj");
    ASSERT_TRUE(Form->SaveAs(Other));
    // Slots are numbered from 0 inside the program and from 1 for the user: 1 and 4 appear as
    // "2,5".
    EXPECT_NE(Question->find("automatic backup 2,5"), std::string::npos) << *Question;
    EXPECT_TRUE(std::filesystem::exists(Other));
    EXPECT_EQ(Moved, Yes ? std::vector<int>({1, 4}) : std::vector<int>{});
    EXPECT_EQ(MovedTo, Yes ? Other : std::string());
  }
}

TEST_F(BackupFormTest, StartBackupRunsTheTaskFileOnlyAsItIsShown) {
  auto Form = Open();
  ShowOn(Form.get(), TBackupForm::pgSettings);
  std::vector<std::string> Started;
  std::vector<bool> Simulated;
  // The control with the keyboard when the run starts takes it back when
  // the run's window closes: the task's checks leave it where it was.
  std::vector<std::string> Focused;
  TBackupForm::TAutoTaskLinks Links;
  // Takes the place of the real run and only notes what it was given. The focus is noted here
  // because it must still be on the pressed button at the moment the run begins.
  Links.StartBackup = [&Started, &Simulated, &Focused](const std::string& Task, TPoint, bool Simulate) {
    Started.push_back(Task);
    Simulated.push_back(Simulate);
    Focused.push_back(QApplication::focusWidget() ? QApplication::focusWidget()->objectName().toStdString() : "");
    return true;
  };
  Form->SetAutoTaskLinks(std::move(Links));
  zvuitest::Click(Form.get(), "btStart");
  EXPECT_EQ(Started, std::vector<std::string>{File()});
  EXPECT_EQ(Focused, std::vector<std::string>{"btStart"});
  // The hidden menu item starts the same task for a run that writes nothing.
  Form->findChild<QAction*>(QStringLiteral("itmSimBackup"))->trigger();
  EXPECT_EQ(Started, (std::vector<std::string>{File(), File()}));
  EXPECT_EQ(Simulated, (std::vector<bool>{false, true}));
  // Drops the simulated start, so that the counts below speak of real starts only: still 1 after
  // No, 2 after Yes.
  Started.pop_back();

  // A change must reach the file before the run reads it: No starts nothing.
  zvuitest::Click(Form.get(), "cbVerify");
  // With No, neither the file nor the list of starts may change. With Yes further down, the task
  // is saved first and then started, so the run reads the new setting.
  zvuitest::AnswerNextQuestion(false);
  zvuitest::Click(Form.get(), "btStart");
  EXPECT_EQ(Started.size(), 1u);
  EXPECT_EQ(Key("Global", "Verify"), "0");
  zvuitest::AnswerNextQuestion(true);
  zvuitest::Click(Form.get(), "btStart");
  EXPECT_EQ(Started.size(), 2u);
  EXPECT_EQ(Key("Global", "Verify"), "1");
  EXPECT_EQ(Form->EditStatus(), esSaved);
}

TEST_F(BackupFormTest, TheTypesNotCompressedAreEditedShownAndSaved) {
  auto Form = Open();
  ShowOn(Form.get(), TBackupForm::pgSettings);
  auto* Compress = Find<QCheckBox>(Form.get(), "cbCompress");
  // A click toggles the box, so it is given only when compression is off. Otherwise this step
  // would switch it off and hide the button needed next.
  if (!Compress->isChecked()) zvuitest::Click(Form.get(), "cbCompress");
  ASSERT_TRUE(Compress->isChecked());
  ASSERT_TRUE(Find<QWidget>(Form.get(), "btNoComp")->isVisible());
  AnswerNextDialog([](QDialog* D) {
    EXPECT_EQ(D->windowTitle(), QStringLiteral("File types not to be compressed"));
    auto* List = Find<QListWidget>(D, "lbxStringList");
    List->clear();
    // Four entries that test the clean-up: they come back in upper case and sorted, "zip" and
    // "Zip" fall together, and the empty type is written as "<ohne>". What remains is
    // "<ohne>,JPG,ZIP", three items, with ZIP at index 2.
    List->addItems({QStringLiteral("zip"), QString(), QStringLiteral("JPG"), QStringLiteral("Zip")});
    zvuitest::Click(D, "OKBtn");
  });
  zvuitest::Click(Form.get(), "btNoComp");
  EXPECT_EQ(Form->Task().NoCompTypes, "<ohne>,JPG,ZIP");
  auto* Shown = Find<QListWidget>(Form.get(), "NoCompList");
  ASSERT_EQ(Shown->count(), 3);
  EXPECT_EQ(Shown->item(2)->text(), QStringLiteral("ZIP"));
  Save(Form.get());
  EXPECT_EQ(Key("Global", "NoCompTypes"), "<ohne>,JPG,ZIP");
  // Without compression the list has nothing to say.
  zvuitest::Click(Form.get(), "cbCompress");
  EXPECT_FALSE(Find<QWidget>(Form.get(), "btNoComp")->isVisible());
  EXPECT_FALSE(Shown->isVisible());
}

// The modes that empty the destination set the archive boxes themselves
// and disable them; the boxes still show what the task stores and a run
// uses.
TEST_F(BackupFormTest, DisabledArchiveBoxesShowWhatTheTaskStores) {
  const struct {
    const char* Mode;
    bool Use;
    bool Reset;
  } Cases[] = {{"Full (new)", false, true}, {"Differential", true, false}, {"Incremental", true, true}};
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Mode);
    TBackupTaskData Task;
    TTaskFileResult Result;
    ASSERT_TRUE(ReadTaskFile(File(), Task, TTaskReadOptions(), Result));
    // The mode follows from the two archive settings once the destination is to be emptied: use
    // off and reset on is "Full (new)", use on and reset off "Differential", both on
    // "Incremental". The file is written directly, so the boxes are tested on loading and not on a
    // click.
    Task.ClearDest = true;
    Task.UseArch = Case.Use;
    Task.ArchBit = Case.Reset;
    ASSERT_TRUE(WriteTaskFile(File(), Task, TTaskWriteOptions(), Result)) << Result.ErrorText;
    auto Form = Open();
    ShowOn(Form.get(), TBackupForm::pgSettings);
    EXPECT_EQ(Find<QComboBox>(Form.get(), "BuModeCB")->currentText().toStdString(), Case.Mode);
    auto* Use = Find<QCheckBox>(Form.get(), "UseArchivCB");
    auto* Reset = Find<QCheckBox>(Form.get(), "ResArchivCB");
    EXPECT_EQ(Use->isChecked(), Case.Use);
    EXPECT_EQ(Reset->isChecked(), Case.Reset);
    EXPECT_FALSE(Use->isEnabled());
    EXPECT_FALSE(Reset->isEnabled());
  }
}

TEST_F(BackupFormTest, ASourceReplacedKeepsItsPlaceholders) {
  const std::string Typed = Dir / "%username%-files";
  // The folder on disk has the expanded name, while the dialog is given the text with the
  // placeholder. Only the expanded path can be scanned, and only the typed one may reach the file.
  std::filesystem::create_directories(ExpandPathPlaceholders(Typed));
  zvtest::WriteFileBytes(ExpandPathPlaceholders(Typed) + "/mine.txt", "m");
  auto Form = Open();
  ShowOn(Form.get(), TBackupForm::pgDirs);
  Form->SourcesPage()->SelectEntry(1);
  auto Hint = std::make_shared<std::string>();
  AnswerNextDialog([Typed, Hint](QDialog* D) {
    *Hint = Find<QLabel>(D, "lblHint")->text().toStdString();
    Find<QLineEdit>(D, "edDir")->setText(QString::fromStdString(Typed));
    zvuitest::Click(D, "OKBtn");
  });
  zvuitest::Click(Form.get(), "btReplace");
  // Waits for the new path as well as for Running() to be 0. The count alone could be 0 before the
  // replacement's scan has begun.
  ASSERT_TRUE(QTest::qWaitFor([&] { return Form->Running() == 0 && Form->Task().Dirs[1].VPath == Typed; }, 5000));
  EXPECT_EQ(*Hint, "Replacement for " + std::string(Dir / "src/b"));
  EXPECT_EQ(Form->Task().Dirs[1].SPath, ExpandPathPlaceholders(Typed));
  Save(Form.get());
  EXPECT_EQ(Key("Dir001", "Source"), Typed);
}

TEST_F(BackupFormTest, EntriesSortedAndThoseNoLongerAvailableRemoved) {
  auto Form = Open();
  ShowOn(Form.get(), TBackupForm::pgDirs);
  // A reference to the editor's own list, so Paths() further down shows its order after each step
  // without fetching it again.
  std::vector<TExtensionList>& Dirs = Form->Task().Dirs;
  TExtensionList Gone(TTimePeriod(), sdmNormal);
  Gone.VPath = Gone.SPath = Dir / "gone";
  Gone.IsAvailable = false;
  // Together with the insertion below this makes the order b, gone, a. Sorting then has something
  // to do, and the missing entry is neither first nor last.
  std::swap(Dirs[0], Dirs[1]);
  Dirs.insert(Dirs.begin() + 1, Gone);
  Form->SourcesPage()->Reload();
  ASSERT_TRUE(QTest::qWaitFor([&] { return Form->Running() == 0; }, 5000));
  auto Paths = [&Dirs] {
    std::vector<std::string> Result;
    for (const TExtensionList& Entry : Dirs) Result.push_back(Entry.VPath);
    return Result;
  };
  // Entry 2 is src/a here. Sorting gives gone, a, b, and the selection moves along with src/a to
  // index 1.
  Form->SourcesPage()->SelectEntry(2);
  Form->SourcesPage()->SetSortDirs(true);
  EXPECT_EQ(Paths(), (std::vector<std::string>{Dir / "gone", Dir / "src/a", Dir / "src/b"}));
  EXPECT_EQ(Form->SourcesPage()->CurrentEntry(), 1);
  Form->SourcesPage()->RemoveMissing();
  // Taking out "gone" moves src/a to 0 and src/b to 1. The selection is expected at index 1, now
  // src/b; moving that up gives b, a, and so src/b in Dir000.
  EXPECT_EQ(Paths(), (std::vector<std::string>{Dir / "src/a", Dir / "src/b"}));
  EXPECT_EQ(Form->EditStatus(), esChanged);
  // Moving an entry is the user's own order.
  ASSERT_EQ(Form->SourcesPage()->CurrentEntry(), 1);
  Form->SourcesPage()->MoveCurrent(-1);
  EXPECT_FALSE(Form->SourcesPage()->SortedDirs());
  Save(Form.get());
  EXPECT_EQ(Key("Global", "DirCount"), "2");
  EXPECT_EQ(Key("Dir000", "Source"), std::string(Dir / "src/b"));
}

TEST_F(BackupFormTest, ThePanelProportionsAreKeptInThousandths) {
  const std::string Saved = SettingsFileName;
  // The settings file's name is global to the process. It points into the temporary folder for
  // this test, so the user's own settings stay as they are, and is set back at the end for the
  // tests that follow.
  SettingsFileName = Dir / "Zembra.ini";
  // One life of the window: opened, shown wide, its share read, closed. Closing writes the share
  // to the settings file, so the value can be read only after reject(); it has to carry the per
  // mille sign.
  auto ShownShare = [this] {
    auto Form = Open();
    // Wide enough for either share: at the designed width the selection
    // pages and the folder tools both stand at their least widths.
    Form->resize(2000, Form->height());
    ShowOn(Form.get(), TBackupForm::pgDirs);
    QTest::qWait(50);
    const int Share = Form->SourcesPage()->PanelWidthShare();
    Form->reject();
    const std::string Written = ReadIniString(SettingsFileName, "MainWindow", "AutoWidth", "");
    EXPECT_EQ(Written, std::to_string(Share) + "\u2030");
    return Share;
  };
  const int Designed = ShownShare();
  ASSERT_GT(Designed, 0);
  // The comparison below allows 15 either way. Only if the two shares lie more than 30 apart can a
  // result not fit both, so that a stored share that was ignored is told from one that was used.
  ASSERT_GT(std::abs(Designed - 600), 30) << "the stored share would not be told from the designed one";
  const struct {
    const char* Stored;
    bool Taken;
  } Cases[] = {{"600\u2030", true}, {"600", false}, {"1200\u2030", false}};
  // "600" without the sign is not taken as thousandths, and 1200 would be more than the whole
  // width. In both cases the designed share has to come back.
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Stored);
    // Without the place the last window kept, which a small screen narrows.
    std::remove(SettingsFileName.c_str());
    ASSERT_TRUE(WriteIniString(SettingsFileName, "MainWindow", "AutoWidth", C.Stored));
    const int Share = ShownShare();
    EXPECT_LE(std::abs(Share - (C.Taken ? 600 : Designed)), 15) << Share;
  }
  SettingsFileName = Saved;
}

TEST_F(BackupFormTest, ImportAppendsTheOtherTasksSourcesOnly) {
  auto Form = Open();
  const std::string Destination = Form->Task().Destination;
  // The task imports its own file, so its two sources appear twice and make four. The added
  // entries come without a section name; the sections are given out when the task is saved.
  ASSERT_TRUE(Form->Import(File()));
  EXPECT_EQ(Form->Task().Dirs.size(), 4u);
  EXPECT_EQ(Form->Task().Dirs[3].Section, "");
  EXPECT_EQ(Form->Task().Destination, Destination);
  EXPECT_EQ(Form->EditStatus(), esChanged);
}

}  // namespace

namespace {

// The first three keys each lead to another page than the one shown, starting from the directories
// page. The last three stay on that page and move only the focus, so for them the control's name
// is the real check.
TEST_F(BackupFormTest, TheKeyboardReachesEveryPageAndItsFirstControl) {
  auto Form = Open();
  ShowOn(Form.get(), TBackupForm::pgDirs);
  const struct {
    QKeySequence Keys;
    int Page;
    const char* Focus;
  } Cases[] = {
      {QKeySequence(Qt::CTRL | Qt::Key_S), TBackupForm::pgSettings, "rbDrives"},
      {QKeySequence(Qt::CTRL | Qt::Key_O), TBackupForm::pgOptions, "cbSync"},
      {QKeySequence(Qt::CTRL | Qt::Key_B), TBackupForm::pgDirs, "SelectedDirBox"},
      // The selection pages below the list.
      {QKeySequence(Qt::CTRL | Qt::Key_U), TBackupForm::pgDirs, "rbAllExcept"},
      {QKeySequence(Qt::CTRL | Qt::Key_F), TBackupForm::pgDirs, "btFilter"},
      {QKeySequence(Qt::CTRL | Qt::Key_Y), TBackupForm::pgDirs, "FilterListe"},
  };
  for (const auto& Case : Cases) {
    QTest::keySequence(Form.get(), Case.Keys);
    EXPECT_EQ(Pages(Form.get())->currentIndex(), Case.Page) << Case.Focus;
    ASSERT_NE(Form->focusWidget(), nullptr);
    EXPECT_EQ(Form->focusWidget()->objectName().toStdString(), Case.Focus);
  }
}

TEST_F(BackupFormTest, ClosingWithChangesAsksAndCancelKeepsTheEditorOpen) {
  auto Form = Open();
  ShowOn(Form.get(), TBackupForm::pgSettings);
  zvuitest::Click(Form.get(), "cbVerify");
  const std::string Before = ReadFileBytes(File());

  // The queued answers press buttons by object name. Cancel must leave the window open with its
  // changes, because the second part closes the same form again.
  AnswerNextDialog([](QDialog* Box) { zvuitest::Click(Box, "btClose"); });  // Cancel
  Form->reject();
  EXPECT_TRUE(Form->isVisible());

  auto Message = std::make_shared<std::string>();
  AnswerNextDialog([Message](QDialog* Box) {
    *Message = Find<QLabel>(Box, "stInfo")->text().toStdString();
    // The button's name tells its place and not its meaning: here it is No, while in the question
    // about clearing the destination list the same name is Yes.
    zvuitest::Click(Box, "btCenter");  // No
  });
  Form->reject();
  EXPECT_FALSE(Form->isVisible());
  EXPECT_NE(Message->find("Save changed task to \"task.buj\"?"), std::string::npos) << *Message;
  EXPECT_EQ(ReadFileBytes(File()), Before);
}

}  // namespace

namespace {

// The copies a run with "Separated by root directory" made of both sources.
class RemoveWithBackupTest : public BackupFormTest {
protected:
  // Adds to the base fixture what an earlier run would have left: one folder per source in the
  // destination, named after the source's last folder. The base SetUp() must come first, since the
  // task file is read and changed here.
  void SetUp() override {
    BackupFormTest::SetUp();
    for (const char* Copy : {"dest/a/one.txt", "dest/a/two.txt", "dest/b/keep.txt"}) {
      std::filesystem::create_directories(std::filesystem::path(Dir / Copy).parent_path());
      zvtest::WriteFileBytes(Dir / Copy, "c");
    }
    TBackupTaskData Task;
    TTaskFileResult Result;
    ASSERT_TRUE(ReadTaskFile(File(), Task, TTaskReadOptions(), Result));
    // Method 3 is what makes dest/a belong to src/a alone. Only with such a folder can the copies
    // of one source be told from those of another, and be offered for removal.
    Task.DestMode = 3;
    ASSERT_TRUE(WriteTaskFile(File(), Task, TTaskWriteOptions(), Result));
  }
  // Removes the first entry, answering the question with Tick and Yes.
  void Remove(TBackupForm* Form, bool Tick, std::shared_ptr<std::string> Report) {
    // Checks that the question is the one offering the copies, then ticks the box only if asked
    // to. The box starts unticked, so without a click only the entry goes.
    AnswerNextDialog([Tick](QDialog* D) {
      EXPECT_EQ(D->objectName().toStdString(), "TConfirmDelDirDialog");
      if (Tick) zvuitest::Click(D, "cbConfirm");
      zvuitest::Click(D, "OKBtn");
    });
    // A report is expected only when files are deleted. Queuing an answer without a message to
    // come would leave it waiting for the next one.
    if (Report) zvuitest::AnswerNextMessage(Report);
    Form->SourcesPage()->SelectEntry(0);
    Form->SourcesPage()->RemoveCurrent();
    // The removal goes on in the background, and the report may come after the entry has gone; all
    // three conditions have to hold. A timeout leaves only this helper, which is why the tests
    // check the number of entries again.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return Form->Running() == 0 && Form->Task().Dirs.size() == 1 && (!Report || !Report->empty()); },
        5000));
  }
};

TEST_F(RemoveWithBackupTest, TickedTheSourcesCopiesGoAndNoOtherFile) {
  auto Form = Open();
  ShowOn(Form.get(), TBackupForm::pgDirs);
  auto Report = std::make_shared<std::string>();
  Remove(Form.get(), true, Report);
  EXPECT_NE(Report->find("2 files deleted"), std::string::npos) << *Report;
  // The emptied folder goes together with its two files. The copy of the other source and the
  // original of the removed one must still be there.
  EXPECT_FALSE(std::filesystem::exists(Dir / "dest/a"));
  EXPECT_TRUE(std::filesystem::exists(Dir / "dest/b/keep.txt"));
  EXPECT_TRUE(std::filesystem::exists(Dir / "src/a/one.txt"));
  ASSERT_EQ(Form->Task().Dirs.size(), 1u);
  EXPECT_EQ(Form->Task().Dirs[0].VPath, Dir / "src/b");
  EXPECT_EQ(Form->EditStatus(), esChanged);
}

TEST_F(RemoveWithBackupTest, UntickedOnlyTheEntryGoesAndAZipTaskIsNeverOffered) {
  {
    // This form is closed without saving, so the file still lists both sources when the second
    // form opens it.
    auto Form = Open();
    ShowOn(Form.get(), TBackupForm::pgDirs);
    Remove(Form.get(), false, nullptr);
    EXPECT_EQ(Form->Task().Dirs.size(), 1u);
    EXPECT_TRUE(std::filesystem::exists(Dir / "dest/a/one.txt"));
  }
  auto Form = Open();
  ShowOn(Form.get(), TBackupForm::pgDirs);
  // Changes the method in the open editor only. The copies from the fixture are still on disk, so
  // it is the method that must keep them from being offered: another question appears, and the
  // copies stay.
  ApplyMethodChange(Form->Task(), 5);
  auto Question = std::make_shared<std::string>();
  AnswerNextDialog([Question](QDialog* D) {
    *Question = D->objectName().toStdString();
    zvuitest::Click(D, "btCenter");
  });
  Form->SourcesPage()->SelectEntry(0);
  Form->SourcesPage()->RemoveCurrent();
  ASSERT_TRUE(QTest::qWaitFor([&] { return Form->Running() == 0 && Form->Task().Dirs.size() == 1; }, 5000));
  EXPECT_NE(*Question, "TConfirmDelDirDialog");
  EXPECT_EQ(Form->Task().Dirs.size(), 1u);
  EXPECT_TRUE(std::filesystem::exists(Dir / "dest/a/one.txt"));
}

TEST_F(BackupFormTest, TypesMovedBetweenTheListsAreSaved) {
  // With this file the source holds three: one of type DOC and two of type TXT. Moving TXT out
  // therefore has to leave 1 included and 2 excluded.
  zvtest::WriteFileBytes(Dir / "src/a/three.doc", "333");
  auto Form = Open();
  ShowOn(Form.get(), TBackupForm::pgDirs);
  Form->SourcesPage()->ShowSelectionPage(TSourcesPage::spTypes);
  // A scan of the entry fills its type lists.
  Form->SourcesPage()->SelectEntry(0);
  TExtensionList& Entry = Form->Task().Dirs[0];
  // The scan is called directly and finishes before it returns; the flag could stop it and stays
  // false. ShowEntry() then has to load the lists anew, because the entry was filled without the
  // page's doing.
  std::atomic<bool> Cancel{false};
  ASSERT_TRUE(RescanDirEntry(Entry, TDirScanOptions(), Cancel));
  Form->SourcesPage()->Types()->ShowEntry(0);
  auto* Include = Form->SourcesPage()->Types()->IncludeView();
  ASSERT_EQ(Include->model()->rowCount(), 2);  // DOC, TXT (sorted)
  EXPECT_EQ(Include->model()->index(1, 0).data().toString().toStdString(), "TXT");
  Include->selectionModel()->select(Include->model()->index(1, 0),
                                    QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  zvuitest::Click(Form.get(), "AusBtn");
  EXPECT_EQ(Entry.ICount, 1);
  EXPECT_EQ(Entry.ECount, 2);
  EXPECT_EQ(Form->SourcesPage()->Types()->ExcludeView()->model()->rowCount(), 1);
  EXPECT_EQ(Form->EditStatus(), esChanged);
  ASSERT_TRUE(Form->SaveTaskItemClick());
  EXPECT_EQ(Key("Dir000", "Exclude"), "TXT");

  // "Only these" switches the entry's mode; a file-list entry has no types.
  zvuitest::Click(Form.get(), "rbOnly");
  EXPECT_EQ(Entry.InclMode, buInclude);
  ASSERT_TRUE(Form->SaveTaskItemClick());
  EXPECT_EQ(Key("Dir000", "Include"), "DOC");
  Form->Task().Dirs[1].SubDirMode = sdmFiles;
  Form->SourcesPage()->Types()->ShowEntry(1);
  EXPECT_FALSE(Find<QWidget>(Form.get(), "gbTypes")->isEnabled());
}

TEST_F(BackupFormTest, SaveAsWithAFixedPasswordAsksWhatBecomesOfIt) {
  {
    auto Form = Open();
    // Gives the task file itself a fixed password. The cases below save only to copies, so each of
    // them opens the same protected task.
    Form->Task().Encrypt = true;
    Form->Task().FixPassword = true;
    Form->Task().CryptPwd = "Kept-Secret-9";
    ASSERT_TRUE(Form->SaveTaskItemClick());
  }
  const struct {
    const char* Answer;  // button of the question
    bool Saved;
    // Null when nothing is saved. The loop moves on before this value is used, as no string can be
    // made from a null pointer.
    const char* FixPassword;
  } Cases[] = {{"btAnswer0", true, "1"}, {"btAnswer2", true, "0"}, {"btCancel", false, nullptr}};
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Answer);
    const std::string Copy = Dir / (std::string(Case.Answer) + ".buj");
    auto Form = Open();
    ShowOn(Form.get(), TBackupForm::pgDirs);
    auto Question = std::make_shared<std::string>();
    AnswerNextDialog([&, Question](QDialog* D) {
      *Question = Find<QLabel>(D, "stCaption")->text().toStdString();
      zvuitest::Click(D, Case.Answer);
    });
    // The file dialog comes after the question and only if the user did not cancel. An answer
    // queued for the cancelled case would hit some later dialog.
    if (Case.Saved) {
      AnswerNextDialog([&](QDialog* D) {
        auto* Files = qobject_cast<QFileDialog*>(D);
        ASSERT_NE(Files, nullptr);
        // Typed into the dialog's name field, as a user does.
        Find<QLineEdit>(Files, "fileNameEdit")->setText(QString::fromStdString(Copy));
        // accept() is protected in QFileDialog but public in QDialog. The call through the base
        // class compiles and, being virtual, still runs the file dialog's own version.
        static_cast<QDialog*>(Files)->accept();
      });
    }
    EXPECT_EQ(Form->SaveTaskAsItemClick(), Case.Saved);
    EXPECT_NE(Question->find("fixed password"), std::string::npos) << *Question;
    if (!Case.Saved) {
      EXPECT_FALSE(std::filesystem::exists(Copy));
      continue;
    }
    EXPECT_EQ(ReadIniString(Copy, "Global", "FixPassword", "?"), Case.FixPassword);
    // Flag and password have to agree: a copy without the fixed password must not carry the old
    // one along, and a copy that keeps it must have it stored.
    EXPECT_EQ(ReadIniString(Copy, "Global", "Password", "").empty(), std::string(Case.FixPassword) == "0");
    Form->hide();
  }
}

TEST_F(BackupFormTest, TheLogFileControlsWriteTheTasksLogName) {
  auto Form = Open();
  ShowOn(Form.get(), TBackupForm::pgOptions);
  Form->findChild<TOptionPanes*>()->ShowOptionPane(TOptionPanes::opLogFile);
  auto* Name = Find<QLineEdit>(Form.get(), "edLogName");
  EXPECT_FALSE(Name->isEnabled());
  zvuitest::Click(Form.get(), "rbTaskLog");
  EXPECT_EQ(Name->text().toStdString(), "%taskname%.log");
  EXPECT_TRUE(Find<QCheckBox>(Form.get(), "cbDeleteLog")->isEnabled());
  zvuitest::Click(Form.get(), "cbDeleteLog");
  ASSERT_TRUE(Form->SaveTaskItemClick());
  EXPECT_EQ(Key("Global", "LogName"), "%taskname%.log");
  // LogFile holds several settings as bits of one number, so only the bit in question is tested. A
  // missing key would make stoi throw, which also fails the test.
  EXPECT_NE(std::stoi(Key("Global", "LogFile")) & kLogDeletePrevious, 0);

  // Going back to the default log has to clear both the name and the deletion flag; left behind,
  // they would still be in the file while their controls look unused.
  zvuitest::Click(Form.get(), "rbDefaultLog");
  EXPECT_TRUE(Name->text().isEmpty());
  EXPECT_FALSE(Find<QCheckBox>(Form.get(), "cbDeleteLog")->isChecked());
  ASSERT_TRUE(Form->SaveTaskItemClick());
  EXPECT_EQ(Key("Global", "LogName"), "");
  EXPECT_EQ(std::stoi(Key("Global", "LogFile")) & kLogDeletePrevious, 0);
}

TEST_F(BackupFormTest, ThePlaceholderButtonOfTheLogNameInsertsTheChoice) {
  InstallPlaceholderDialog();
  auto Form = Open();
  ShowOn(Form.get(), TBackupForm::pgOptions);
  Form->findChild<TOptionPanes*>()->ShowOptionPane(TOptionPanes::opLogFile);
  zvuitest::Click(Form.get(), "rbTaskLog");
  auto* Name = Find<QLineEdit>(Form.get(), "edLogName");
  // In this field position 0 counts: the placeholder goes in front and gives
  // "%yam%%taskname%.log". The destination field treats position 0 differently, as its own test
  // shows.
  Name->setCursorPosition(0);
  AnswerNextDialog([](QDialog* D) {
    EXPECT_EQ(D->objectName(), "TPlaceHolderDialog");
    for (QRadioButton* Item : D->findChildren<QRadioButton*>())
      if (WithoutMnemonic(Item->text()) == "Year and month (e.g. 2019-07)") Item->click();
    zvuitest::Click(D, "OKBtn");
  });
  zvuitest::Click(Form.get(), "btLogPlaceholder");
  // The handler is shared by the whole process and is taken out again, so that later tests do not
  // open this dialog unawares.
  SetSelectPlaceholderHandler(nullptr);
  EXPECT_EQ(Name->text().toStdString(), "%yam%%taskname%.log");
  ASSERT_TRUE(Form->SaveTaskItemClick());
  EXPECT_EQ(Key("Global", "LogName"), "%yam%%taskname%.log");
}

TEST_F(BackupFormTest, ASourcesPreviewListsItsFilesAsTheTaskNowStands) {
  auto Form = Open();
  ShowOn(Form.get(), TBackupForm::pgDirs);
  std::vector<std::string> Rows;
  // The preview fills its list in the background. The rows are copied only after the scan has
  // ended and before OK closes the dialog that owns them.
  AnswerNextDialog([&](QDialog* Dialog) {
    auto* D = static_cast<TShowFilePreview*>(Dialog);
    ASSERT_TRUE(QTest::qWaitFor([D] { return !D->Scanning(); }, 10000));
    EXPECT_EQ(D->windowTitle(), "Preview of files to be backed up");
    for (int Row = 0; Row < D->Model()->rowCount(); ++Row)
      Rows.push_back(D->Model()->index(Row, 0).data().toString().toStdString());
    zvuitest::Click(D, "OKBtn");
  });
  // Sends the signal the page itself would send for its first entry. The call returns when the
  // preview has been closed, so Rows is complete on the next line.
  emit Form->findChild<TSourcesPage*>()->PreviewRequested(0, epToBackup);
  EXPECT_EQ(Rows, (std::vector<std::string>{"./", "one.txt", "two.txt"}));
}

TEST_F(BackupFormTest, TheDestinationsContextMenuActsOnItsTextAndList) {
  auto Form = Open();
  ShowOn(Form.get(), TBackupForm::pgDirs);
  auto* Combo = Find<QComboBox>(Form.get(), "BuZiel");
  Combo->addItems({"/one", "/two"});
  Combo->setEditText(QString::fromStdString(Dir / "dest"));
  auto Item = [](QMenu* Menu, const char* Name) { return Menu->findChild<QAction*>(QString::fromLatin1(Name)); };

  std::unique_ptr<QMenu> Menu(MakeComboMenu(Combo, "Recent used directories"));
  EXPECT_FALSE(Item(Menu.get(), "itmCut")->isEnabled());  // nothing selected
  EXPECT_TRUE(Item(Menu.get(), "itmClearList")->isEnabled());
  Combo->lineEdit()->setSelection(0, 4);
  // The menu is made anew after the selection: the first one was built while nothing was selected,
  // and its items were disabled accordingly.
  Menu.reset(MakeComboMenu(Combo, "Recent used directories"));
  ASSERT_TRUE(Item(Menu.get(), "itmDelete")->isEnabled());
  Item(Menu.get(), "itmDelete")->trigger();
  // The selection covered the first four characters, so the path from index 4 on remains. It has
  // to reach the task as if it had been typed.
  EXPECT_EQ(Form->Task().Destination, std::string(Dir / "dest").substr(4));
  EXPECT_EQ(Form->EditStatus(), esChanged);

  AnswerNextDialog([](QDialog* Box) { zvuitest::Click(Box, "btCenter"); });  // Yes
  Item(Menu.get(), "itmClearList")->trigger();
  // Clearing keeps the text in the field as the one remaining entry, so the destination itself
  // does not change.
  ASSERT_EQ(Combo->count(), 1);
  EXPECT_EQ(Combo->itemText(0), Combo->currentText());
  EXPECT_EQ(Form->Task().Destination, std::string(Dir / "dest").substr(4));
}

using zveditortest::PlaceholderAnswer;

TEST_F(BackupFormTest, ADestinationPlaceholderGoesWhereTheUserLeftTheCaret) {
  const QString Dest = QString::fromStdString(Dir / "dest");
  // Builds the expected text on a copy: the destination with "%date%" put in at the given
  // position. Insert(Dest.size()) thus means at the end, Insert(3) after the third character.
  auto Insert = [&Dest](int At) { return QString(Dest).insert(At, QStringLiteral("%date%")).toStdString(); };
  const struct {
    const char* Name;
    // What the user did in the field before the button; Away takes the
    // focus elsewhere.
    std::function<void(QComboBox* Field, QWidget* Away)> Act;
    std::string Expected;
  } Cases[] = {
      {"never in the field", [](QComboBox*, QWidget*) {}, Insert(Dest.size())},
      {"left with the caret inside",
       [](QComboBox* Field, QWidget* Away) {
         Field->setFocus();
         Field->lineEdit()->setCursorPosition(5);
         Away->setFocus();
       },
       Insert(5)},
      // Position 0 is no position: the placeholder goes to the end.
      {"left with the caret at the start",
       [](QComboBox* Field, QWidget* Away) {
         Field->setFocus();
         Field->lineEdit()->setCursorPosition(0);
         Away->setFocus();
       },
       Insert(Dest.size())},
      // A key moves the caret without leaving the field.
      {"caret moved by a key",
       [](QComboBox* Field, QWidget*) {
         Field->setFocus();
         Field->lineEdit()->end(false);
         // The key goes to the combo box, which passes it on to its line edit. From the end one
         // step left gives size minus 1, so the caret is followed while the field still has the
         // focus.
         QTest::keyClick(Field, Qt::Key_Left);
       },
       Insert(Dest.size() - 1)},
      // A selection is not replaced: the placeholder goes before it.
      {"left with a selection",
       [](QComboBox* Field, QWidget* Away) {
         Field->setFocus();
         // Selects the characters 3 to 6, which puts the caret at 7. The expected position 3 shows
         // that the start of the selection counts and not the caret.
         Field->lineEdit()->setSelection(3, 4);
         Away->setFocus();
       },
       Insert(3)},
  };
  for (const auto& Case : Cases) {
    auto Form = Open();
    ShowOn(Form.get(), TBackupForm::pgDirs);
    auto* Field = Find<QComboBox>(Form.get(), "BuZiel");
    Case.Act(Field, Find<QWidget>(Form.get(), "rbWin"));
    // Answers in place of the placeholder menu with a fixed text, and records how often it was
    // asked, for which kind, and at which screen position.
    PlaceholderAnswer Answer("%date%");
    zvuitest::Click(Form.get(), "PhDirBtn");
    auto* Button = Find<QWidget>(Form.get(), "PhDirBtn");
    // The choice has to open at the button's lower right corner, in screen coordinates.
    const QPoint Corner = Button->mapToGlobal(QPoint(Button->width(), Button->height()));
    EXPECT_EQ(Answer.Calls, 1) << Case.Name;
    EXPECT_EQ(Answer.AskedKind, ptTime) << Case.Name;
    EXPECT_EQ(QPoint(Answer.At.X, Answer.At.Y), Corner) << Case.Name;
    EXPECT_EQ(Field->currentText().toStdString(), Case.Expected) << Case.Name;
    EXPECT_EQ(Form->Task().Destination, Case.Expected) << Case.Name;
    EXPECT_EQ(Form->EditStatus(), esChanged) << Case.Name;
    EXPECT_EQ(QApplication::focusWidget(), Field) << Case.Name;
  }
}

TEST_F(BackupFormTest, NoChoiceAndAVolumeOfSourcesOnSeveralDrivesInsertNothing) {
  auto Form = Open();
  ShowOn(Form.get(), TBackupForm::pgDirs);
  auto* Field = Find<QComboBox>(Form.get(), "BuZiel");
  const std::string Dest = Dir / "dest";
  const TEditStatus Before = Form->EditStatus();
  // The checks further down compare with this status. They prove that nothing was changed only if
  // it is not already esChanged.
  ASSERT_NE(Before, esChanged);
  {
    // An empty answer is what a user gives who closes the choice without taking anything.
    PlaceholderAnswer Answer("");
    zvuitest::Click(Form.get(), "PhDirBtn");
    EXPECT_EQ(Answer.Calls, 1);
  }
  EXPECT_EQ(Field->currentText().toStdString(), Dest);
  EXPECT_EQ(Form->EditStatus(), Before);
  EXPECT_EQ(QApplication::focusWidget(), Field);  // only the focus moves

  // /proc is a drive of its own wherever this runs.
  TExtensionList Other(TTimePeriod(), sdmNormal);
  Other.VPath = Other.SPath = "/proc/self";
  // The sources now lie on two drives, so "the volume of the sources" has no single meaning. The
  // editor must say so and leave text, task and status alone.
  Form->Task().Dirs.push_back(Other);
  auto Message = std::make_shared<std::string>();
  zvuitest::AnswerNextQuestion(false, Message);
  {
    PlaceholderAnswer Answer("%volume%");
    zvuitest::Click(Form.get(), "PhDirBtn");
  }
  EXPECT_EQ(*Message, "Placeholder for volume name is only available for source directories on same drive!");
  EXPECT_EQ(Field->currentText().toStdString(), Dest);
  EXPECT_EQ(Form->Task().Destination, Dest);
  EXPECT_EQ(Form->EditStatus(), Before);
}

TEST_F(BackupFormTest, ADestinationOnADriveWithoutLabelHasNoVolumeForm) {
  InstallMountDriveRoots();
  std::string Label;
  // The test needs a drive without a label. Where the temporary folder's drive has one the button
  // would work, so the test is skipped and does not fail.
  if (GetVolumeLabel(Dir.path(), Label) && !Label.empty())
    GTEST_SKIP() << "the temporary folder's drive has the label " << Label;
  auto Form = Open();
  ShowOn(Form.get(), TBackupForm::pgDirs);
  const TEditStatus Before = Form->EditStatus();
  auto Message = std::make_shared<std::string>();
  zvuitest::AnswerNextQuestion(false, Message);
  zvuitest::Click(Form.get(), "btnVolume");
  EXPECT_EQ(*Message, "No volume name available for " + ExtractFileDrive(Dir / "dest"));
  EXPECT_EQ(Find<QComboBox>(Form.get(), "BuZiel")->currentText().toStdString(), std::string(Dir / "dest"));
  EXPECT_EQ(Form->EditStatus(), Before);
}

TEST_F(BackupFormTest, ADestinationOnALabelledDriveTakesItsVolumeForm) {
  // A label of its own for each run, so that another volume carrying the same name cannot be
  // mistaken for this one.
  const std::string Label = zvtest::UniqueLabel("ZvDest");
  zvtest::LabelledImage Image(Dir, "ext4", Label);
  if (!Image.Mounted()) GTEST_SKIP() << Image.Why();
  // Links in the mount point's path are resolved, so that every path built from Stick starts with
  // the real place of the volume.
  const std::string Stick = std::filesystem::canonical(Image.MountPoint()).string();
  for (const char* Sub : {"/backups", "/a", "/b"}) std::filesystem::create_directories(Stick + Sub);
  auto Form = Open();
  ShowOn(Form.get(), TBackupForm::pgDirs);
  auto* Combo = Find<QComboBox>(Form.get(), "BuZiel");
  Combo->setEditText(QString::fromStdString(Stick + "/backups"));
  // Saved first to bring the status to esSaved; only then does esChanged after the click show that
  // the button made the change.
  ASSERT_TRUE(Form->SaveTaskItemClick());
  ASSERT_EQ(Form->EditStatus(), esSaved);

  zvuitest::Click(Form.get(), "btnVolume");
  // The mount point in front of the path is replaced by the label between colons, and the rest
  // stays: the folder "backups" on the stick becomes ":label:/backups".
  const std::string Volume = ":" + Label + ":/backups";
  EXPECT_EQ(Combo->currentText().toStdString(), Volume);
  EXPECT_EQ(Form->EditStatus(), esChanged);
  ASSERT_TRUE(Form->SaveTaskItemClick());
  EXPECT_EQ(Key("Global", "Destination"), Volume);

  // With every source on the stick its label can name the destination.
  Form->Task().Dirs[0].SPath = Stick + "/a";
  Form->Task().Dirs[1].SPath = Stick + "/b";
  {
    PlaceholderAnswer Answer("%volume%");
    zvuitest::Click(Form.get(), "PhDirBtn");
  }
  EXPECT_EQ(Form->Task().Destination, Volume + "%volume%");
}

TEST_F(BackupFormTest, ADesktopShortcutStartsTheTask) {
  const std::string Config = Dir / "config";
  std::filesystem::create_directories(Config);
  // Sends the desktop folder to "Desk" in the temporary folder. Together with XDG_CONFIG_HOME this
  // keeps the shortcuts off the real desktop of whoever runs the test.
  zvtest::WriteFileBytes(Config + "/user-dirs.dirs", "XDG_DESKTOP_DIR=\"" + std::string(Dir / "Desk") + "\"\n");
  const char* Old = getenv("XDG_CONFIG_HOME");
  // Copied at once, because the text getenv() points to may no longer be valid after setenv().
  const std::string Kept = Old ? Old : "";
  setenv("XDG_CONFIG_HOME", Config.c_str(), 1);
  auto Form = Open();
  ShowOn(Form.get(), TBackupForm::pgDirs);
  AnswerNextDialog([](QDialog* D) { zvuitest::Click(D, "OKBtn"); });  // the proposed name
  bool Made = Form->CreateShortcut();
  TBackupShortcut Entry;
  ASSERT_TRUE(Made);
  ASSERT_EQ(ReadBackupShortcut(Dir / "Desk/Zv-Bu-task.desktop", Entry), 0u);
  EXPECT_EQ(Entry.TaskArgument, File());
  EXPECT_EQ(Entry.Options, " /prompt:delay /hide");
  EXPECT_EQ(Entry.Description, "Backup: task");
  EXPECT_FALSE(Entry.RunAsAdmin);

  // The slots in use are offered instead of the task; the entry then starts
  // the chosen slot, with the options and the run-as state chosen.
  TBackupForm::TAutoTaskLinks Links;
  // One quoted item per slot in use, separated by commas, each with the number the user sees. Slot
  // 5 comes back below as "#5" in the shortcut's argument and in its description.
  Links.AutoTaskList = [] { return std::string("\"2: daily\",\"5: weekly\""); };
  Form->SetAutoTaskLinks(std::move(Links));
  AnswerNextDialog([](QDialog* D) {
    zvuitest::Type(D, "edShortcut", "Weekly");
    zvuitest::Click(D, "btAutoTask");
    auto* List = zvuitest::Find<QComboBox>(D, "cbAutoTask");
    emit List->activated(3);
    List->hidePopup();
    QTest::qWait(1);
    zvuitest::Click(D, "rbStatusWait");
    zvuitest::Click(D, "cbRunAs");
    zvuitest::Click(D, "OKBtn");
  });
  Made = Form->CreateShortcut();
  // Restored before the result is asserted, as a failing ASSERT leaves the test at once. A
  // variable that was not set is removed again, not set to an empty text.
  if (Old) setenv("XDG_CONFIG_HOME", Kept.c_str(), 1); else unsetenv("XDG_CONFIG_HOME");
  ASSERT_TRUE(Made);
  ASSERT_EQ(ReadBackupShortcut(Dir / "Desk/Weekly.desktop", Entry), 0u);
  EXPECT_EQ(Entry.TaskArgument, "#5");
  EXPECT_EQ(Entry.Options, " /prompt:wait /hide");
  EXPECT_EQ(Entry.Description, "Automatic backup 5: weekly");
  EXPECT_TRUE(Entry.RunAsAdmin);
}

// "Time schedule" on the saved task: a new slot is asked for, or, when a
// slot runs the task already, the user chooses between a new one and the
// page of that slot; either closes the editor with OK. A task never saved
// has no file to schedule.
TEST_F(BackupFormTest, TimeScheduleGivesTheSavedTaskASlotAndClosesTheEditor) {
  // Other tests of this process may have left dialogs unanswered.
  const int UnansweredBefore = zvuitest::UnansweredDialogs();
  struct TCall {
    std::string Kind;  // "add", "add unasked", "show"
    std::string File;
    int Slot = -1;
  };
  std::vector<TCall> Calls;
  int ExistingSlot = -1;
  // Makes a fresh set for each form, because SetAutoTaskLinks() is handed one of its own. All sets
  // write to the same Calls and read ExistingSlot when asked, so a case only has to set that
  // variable beforehand.
  auto Links = [&] {
    TBackupForm::TAutoTaskLinks L;
    L.AutoTaskIndexOf = [&](const std::string&) { return ExistingSlot; };
    L.AddSchedule = [&](TPoint, const std::string& File, bool NoQuestion) {
      Calls.push_back({NoQuestion ? "add unasked" : "add", File});
      return true;
    };
    L.ShowAutoBackups = [&](int Slot) { Calls.push_back({"show", {}, Slot}); };
    return L;
  };
  {
    TBackupForm Fresh;
    Fresh.SetAutoTaskLinks(Links());
    // An empty name opens a task that has no file yet.
    Fresh.Prepare(std::string());
    EXPECT_FALSE(Find<QPushButton>(&Fresh, "btSchedule")->isEnabled());
    // Without a task scheduler the other button is off and says why.
    EXPECT_FALSE(Find<QPushButton>(&Fresh, "btScheduler")->isEnabled());
    EXPECT_EQ(Find<QPushButton>(&Fresh, "btScheduler")->toolTip(), QString::fromStdString(UserManagerOffHint()));
  }
  const struct {
    const char* Name;
    int Slot;             // the slot that runs the task already
    const char* Answer;   // button of the question "Add or edit"
    const char* Expected; // the call made, empty for none
    TModalResult Result;  // the editor's
  } Cases[] = {
      {"no slot yet", -1, nullptr, "add", mrOk},
      {"a slot, Add", 3, "btAnswer0", "add unasked", mrOk},
      {"a slot, Edit", 3, "btAnswer1", "show", mrOk},
      {"a slot, closed", 3, "btCancel", "", mrCancel},
  };
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    Calls.clear();
    ExistingSlot = Case.Slot;
    auto Form = Open();
    Form->SetAutoTaskLinks(Links());
    auto Question = std::make_shared<std::string>();
    // Execute() runs the editor as a dialog, so the editor itself is the first thing to be
    // answered. The answer to its question is queued from inside, right before the click that
    // raises it.
    AnswerNextDialog([&, Question](QDialog* D) {
      ASSERT_TRUE(Find<QPushButton>(D, "btSchedule")->isEnabled());
      if (Case.Answer) {
        AnswerNextDialog([&, Question](QDialog* Box) {
          *Question = Find<QLabel>(Box, "stCaption")->text().toStdString();
          zvuitest::Click(Box, Case.Answer);
        });
      }
      zvuitest::Click(D, "btSchedule");
      // Still open after a closed question: the user leaves it.
      if (D->isVisible()) zvuitest::Click(D, "btClose");
    });
    EXPECT_EQ(Form->Execute(), Case.Result);
    if (Case.Answer) {
      EXPECT_NE(Question->find("already a time schedule"), std::string::npos) << *Question;
    }
    // The closed question must have no effect: no call is made, the editor stays open, and closing
    // it by its own button gives mrCancel.
    if (*Case.Expected == 0) {
      EXPECT_TRUE(Calls.empty());
      continue;
    }
    ASSERT_EQ(Calls.size(), 1u);
    EXPECT_EQ(Calls[0].Kind, Case.Expected);
    if (Calls[0].Kind == "show") {
      EXPECT_EQ(Calls[0].Slot, 3);
    } else {
      EXPECT_EQ(Calls[0].File, File());
    }
  }
  EXPECT_EQ(zvuitest::UnansweredDialogs(), UnansweredBefore);
}

// Alt and a letter reach one control of the page shown: the window's own
// controls and those of the page never share a letter.
TEST_F(BackupFormTest, EveryMnemonicOfAPageIsUnique) {
  auto Form = Open();
  ShowOn(Form.get(), TBackupForm::pgDirs);
  // Encryption and the zip method are switched on so that controls shown only with them take part
  // in the comparison as well.
  Form->Task().Encrypt = true;
  Form->Task().DestMode = 4;
  Form->SourcesPage()->Reload();
  // The directories page once with each selection page below its list.
  const std::pair<int, TSourcesPage::TSelectionPage> Shown[] = {
      {TBackupForm::pgDirs, TSourcesPage::spSubDirs}, {TBackupForm::pgDirs, TSourcesPage::spFiles},
      {TBackupForm::pgDirs, TSourcesPage::spTypes},   {TBackupForm::pgSettings, TSourcesPage::spSubDirs},
      {TBackupForm::pgOptions, TSourcesPage::spSubDirs}};
  for (const auto& [Page, Selection] : Shown) {
    Pages(Form.get())->setCurrentIndex(Page);
    Form->SourcesPage()->ShowSelectionPage(Selection);
    // The window gives out its letters once the page is up.
    for (int I = 0; I < 4; ++I) zvuitest::RunQueuedCalls();
    // Started anew for each page: two pages may use the same letter, as they are not shown
    // together.
    std::map<QChar, QString> Seen;
    // Notes the letter after the first ampersand, in lower case because Alt and a letter makes no
    // difference between the two. "&Verify" gives v; a text without an ampersand, or with one at
    // its very end, has no letter and is passed over.
    auto Take = [&](const QString& Text, const QString& Who) {
      const int Amp = Text.indexOf(QLatin1Char('&'));
      if (Amp < 0 || Amp + 1 >= Text.size()) return;
      const QChar Letter = Text.at(Amp + 1).toLower();
      EXPECT_FALSE(Seen.count(Letter)) << "page " << Page << ": " << Who.toStdString() << " and "
                                       << Seen[Letter].toStdString() << " share &" << QString(Letter).toStdString();
      Seen[Letter] = Who;
    };
    for (QWidget* W : Form->findChildren<QWidget*>()) {
      // Controls on hidden pages are left out, since their letters cannot be reached while another
      // page is shown.
      if (!W->isVisibleTo(Form.get())) continue;
      if (auto* B = qobject_cast<QAbstractButton*>(W)) Take(B->text(), B->objectName());
      if (auto* L = qobject_cast<QLabel*>(W)) Take(L->text(), L->objectName());
    }
    // The texts of all tabs count on every page, because the tabs stay in reach whichever page is
    // in front.
    for (int Tab = 0; Tab < Pages(Form.get())->count(); ++Tab) Take(Pages(Form.get())->tabText(Tab), "tab");
  }
}

}  // namespace

TEST_F(BackupFormTest, TheFtpDestinationIsTakenOnlyWithSettingsTheUserConfirmed) {
  // Cancelling the server's settings goes back to the local destination.
  auto Form = Open();
  ShowOn(Form.get(), TBackupForm::pgDirs);
  const int Before = zvuitest::UnansweredDialogs();
  auto Asked = std::make_shared<bool>(false);
  AnswerNextDialog([Asked](QDialog* D) {
    *Asked = true;
    zvuitest::Click(D, "CancelBtn");
  });
  // Toggled as a screen reader does: the settings open only after the
  // toggle has returned, so the reader gets its answer.
  Find<QRadioButton>(Form.get(), "rbFtp")->toggle();
  EXPECT_FALSE(*Asked);
  // Both have to come true: the settings were opened, and after Cancel the local destination is
  // ticked again. The tick alone would not show that the dialog was ever there.
  ASSERT_TRUE(QTest::qWaitFor([&] { return *Asked && Find<QRadioButton>(Form.get(), "rbWin")->isChecked(); }, 5000));
  EXPECT_FALSE(Form->Task().BuFtp);
  EXPECT_EQ(zvuitest::UnansweredDialogs(), Before);

  // A server without its account: saving asks, and Yes opens the settings
  // where the user name is entered before anything is written.
  AnswerNextDialog([](QDialog* D) { zvuitest::Click(D, "OKBtn"); });
  zvuitest::Click(Form.get(), "rbFtp");
  ASSERT_TRUE(QTest::qWaitFor([&] { return Form->Task().BuFtp; }, 5000));
  // Cleared in the open task only, after the settings were confirmed, so that the save is the
  // first to notice it.
  Form->Task().FtpPar.Username.clear();
  auto Message = std::make_shared<std::string>();
  zvuitest::AnswerNextQuestion(true, Message);
  // Comes into play only after the question has been answered with Yes. The save goes on with the
  // name entered here, so one call to SaveTaskItemClick() covers question, settings and writing.
  AnswerNextDialog([](QDialog* D) {
    Find<QComboBox>(D, "cbUser")->setCurrentText(QStringLiteral("bob"));
    zvuitest::Click(D, "OKBtn");
  });
  ASSERT_TRUE(Form->SaveTaskItemClick());
  EXPECT_EQ(*Message, "Please specify FTP server and username");
  EXPECT_EQ(Key("Ftp", "Username"), "bob");
  EXPECT_EQ(Key("Global", "FtpBackup"), "1");
}

// The pages are shown again whenever something changes, and when the
// destination's file system has been looked at, which may come just after
// the click on "FTP server": the choice stays and its settings open.
TEST_F(BackupFormTest, TheServerChosenStaysWhenThePagesAreShownAgainBeforeItsSettingsOpen) {
  auto Form = Open();
  ShowOn(Form.get(), TBackupForm::pgDirs);
  auto Asked = std::make_shared<bool>(false);
  AnswerNextDialog([Asked](QDialog* D) {
    *Asked = true;
    zvuitest::Click(D, "OKBtn");
  });
  zvuitest::Click(Form.get(), "rbFtp");
  // Changing the page shows all pages again while the settings are still waiting to open. BuFtp is
  // not yet set at this point, so a display that followed the task alone would put the tick back
  // to the local destination.
  Pages(Form.get())->setCurrentIndex(TBackupForm::pgSettings);
  EXPECT_TRUE(Find<QRadioButton>(Form.get(), "rbFtp")->isChecked());
  ASSERT_TRUE(QTest::qWaitFor([&] { return *Asked && Form->Task().BuFtp; }, 5000));
  EXPECT_TRUE(Find<QRadioButton>(Form.get(), "rbFtp")->isChecked());
}
