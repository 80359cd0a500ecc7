// The editor's selection pages below the source list ("Subdirectories",
// "Files") and the page "Other options", driven as a user drives them and
// judged by the saved task file.
#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>
#include <QTreeWidget>
#include <filesystem>
#include <functional>
#include <memory>

#include <gtest/gtest.h>

#include "core/IniFileUtils.h"
#include "support/TestSupport.h"
#include "support/UiTestSupport.h"
#include "tasks/backup/DirFilters.h"
#include "tasks/backup/TaskCommands.h"
#include "ui/editor/BackupForm.h"
#include "ui/editor/FilesPanel.h"
#include "ui/editor/OptionPanes.h"
#include "ui/editor/OptionsPage.h"
#include "ui/editor/SourcesPage.h"
#include "ui/editor/SubDirPanel.h"

namespace {

using zvtest::TempDir;
using zvuitest::AnswerNextDialog;
using zvuitest::Find;

// Drives the task editor through its widgets and judges the outcome mostly by the keys of a task
// file on disk. The fixture writes a small task into a temporary folder, Open loads it into a form
// turned to one page, the test clicks or types, Save writes the form back, and Key reads single
// values from the file. A check on the file therefore covers the whole way from widget through
// task data to storage, while checks on Task() or EditStatus() stop at the form. The table-driven
// tests call SetUp again for every case, so no case inherits the edits of the one before.
class EditorPagesTest : public ::testing::Test {
protected:
  // Has to work when repeated on the same Dir, because the table-driven tests call it once more
  // per case: create_directories accepts folders that exist, and the task is built from reset
  // settings and written anew.
  void SetUp() override {
    // The tests lean on this layout: docs has two subfolders so that untagging one leaves a tagged
    // sibling, and dest lies beside src so that it does not show up in the source tree.
    for (const char* Sub : {"src/docs/old", "src/docs/new", "src/cache", "src/music", "dest"})
      std::filesystem::create_directories(Dir / Sub);
    zvtest::WriteFileBytes(Dir / "src/docs/a.txt", "a");
    TBackupTaskData Task;
    ResetTaskSettings(Task);
    Task.Destination = Dir / "dest";
    // One plain name and one expression, in this order, since a test picks the second by its row.
    // "^m.s" fits "music" (m, u, s) but neither "cache" nor "docs".
    Task.DirFilters = {"cache", "#^m.s"};
    TExtensionList Entry(TTimePeriod(), sdmNormal);
    Entry.VPath = Entry.SPath = Dir / "src";
    Task.Dirs.push_back(Entry);
    TTaskFileResult Result;
    ASSERT_TRUE(WriteTaskFile(File(), Task, TTaskWriteOptions(), Result)) << Result.ErrorText;
  }
  std::string File() const { return Dir / "task.buj"; }
  // The default keeps an absent key apart from an empty one: a test that expects "" fails with
  // "<missing>" if the key is not in the section.
  std::string Key(const char* Section, const char* Name) { return ReadIniString(File(), Section, Name, "<missing>"); }
  // The form must be idle before it is shown and the active window before a test goes on, because
  // the tests send key presses and check the focus. The checks are EXPECT, as ASSERT works only in
  // functions returning void; after a failure the caller still gets a form.
  std::unique_ptr<TBackupForm> Open(int Page) {
    auto Form = std::make_unique<TBackupForm>();
    EXPECT_TRUE(Form->Prepare(File()));
    EXPECT_TRUE(QTest::qWaitFor([&] { return Form->Running() == 0; }, 5000));
    Form->show();
    Form->activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(Form.get()));
    Find<QTabWidget>(Form.get(), "pcMain")->setCurrentIndex(Page);
    return Form;
  }
  // A failed ASSERT leaves only this function, not the test that called it, so the checks after a
  // failed save still run and read whatever the file holds. The wait keeps them from reading
  // before the form is idle again.
  static void Save(TBackupForm* Form) {
    ASSERT_TRUE(Form->SaveTaskItemClick());
    EXPECT_TRUE(QTest::qWaitFor([Form] { return Form->Running() == 0; }, 5000));
  }
  // A missing folder is recorded as a failure before Unchecked is returned, so it cannot pass for
  // an untagged one, and the test goes on without touching a null item.
  static Qt::CheckState StateOf(TSubDirPanel* Panel, const char* Path) {
    QTreeWidgetItem* Item = Panel->FindItem(Path);
    EXPECT_NE(Item, nullptr) << Path;
    return Item ? Item->checkState(0) : Qt::Unchecked;
  }

  // Lives as long as one test, so all cases of a table share this folder and the task file in it.
  TempDir Dir;
};

// ---- Subfolder tree ----

TEST_F(EditorPagesTest, TagsClickedInTheTreeAreSavedAsTheEntrysSubfolders) {
  auto Form = Open(TBackupForm::pgDirs);
  TSubDirPanel* Tree = Form->SourcesPage()->SubDirs();
  // Item 0 is the entry's own folder, the root of the tree; its state is checked below.
  ASSERT_NE(Tree->TreeView()->topLevelItem(0), nullptr);
  // The box of a folder toggles as a click on it does.
  Tree->FindItem("docs")->setCheckState(0, Qt::Checked);
  EXPECT_EQ(StateOf(Tree, "docs"), Qt::Checked);
  // Only "docs" was ticked; the folder inside shows the tag it takes from its parent. The root
  // turns partial because "cache" and "music" stay untagged.
  EXPECT_EQ(StateOf(Tree, "docs/old"), Qt::Checked);
  EXPECT_EQ(Tree->TreeView()->topLevelItem(0)->checkState(0), Qt::PartiallyChecked);
  // Untagging one folder inside splits the tag into its siblings'.
  Tree->ToggleItem(Tree->FindItem("docs/old"));
  EXPECT_EQ(StateOf(Tree, "docs"), Qt::PartiallyChecked);
  EXPECT_EQ(StateOf(Tree, "docs/new"), Qt::Checked);
  EXPECT_EQ(StateOf(Tree, "docs/old"), Qt::Unchecked);
  EXPECT_EQ(Form->EditStatus(), esChanged);
  Save(Form.get());
  // The single tag on "docs" has become a single tag on "docs/new", stored relative to the entry's
  // folder and with a closing slash. IncludeDirs 0 means that the tagged folders are left out of
  // the backup.
  EXPECT_EQ(Key("Dir000", "SubCount"), "1");
  EXPECT_EQ(Key("Dir000", "SubDir000"), "docs/new/");
  EXPECT_EQ(Key("Dir000", "IncludeDirs"), "0");

  // The tags stay as they are and only their meaning turns round: the folder that was excluded is
  // now described as included, and IncludeDirs goes from 0 to 1.
  zvuitest::Click(Form.get(), "rbTaggedOnly");
  EXPECT_EQ(Tree->FindItem("docs/new")->data(0, Qt::AccessibleDescriptionRole).toString().toStdString(),
            "included");
  Save(Form.get());
  EXPECT_EQ(Key("Dir000", "IncludeDirs"), "1");
}

// Walks one entry through four saved states: one pattern, hand tags only, both patterns, and none.
// Each step starts from what the step before left, so the order matters.
TEST_F(EditorPagesTest, APatternTagsItsFoldersUntilAHandTagFreezesThem) {
  auto Form = Open(TBackupForm::pgDirs);
  TSubDirPanel* Tree = Form->SourcesPage()->SubDirs();
  auto* Patterns = Find<QListWidget>(Form.get(), "DirFilterList");
  // Stops here if the list differs, since item(1) below would otherwise be null or another
  // pattern.
  ASSERT_EQ(Patterns->count(), 2);
  Patterns->item(1)->setSelected(true);  // "#^m.s": an expression
  zvuitest::Click(Form.get(), "ApplyDirFilterBtn");
  EXPECT_EQ(StateOf(Tree, "music"), Qt::Checked);
  EXPECT_EQ(StateOf(Tree, "cache"), Qt::Unchecked);
  Save(Form.get());
  // Only the pattern is stored: its tags are made again on every load.
  EXPECT_EQ(Key("Dir000", "DirFilter"), "#^m.s");
  EXPECT_EQ(Key("Dir000", "SubCount"), "0");

  // One hand tag turns the pattern's result into stored folders: "music", tagged by the pattern so
  // far, and "cache", tagged now, make SubCount 2, and the pattern itself is dropped from the
  // entry.
  Tree->ToggleItem(Tree->FindItem("cache"));
  Save(Form.get());
  EXPECT_EQ(Key("Dir000", "DirFilter"), "");
  EXPECT_EQ(Key("Dir000", "SubCount"), "2");

  // "Remove" with nothing selected takes every pattern's tags away.
  Patterns->clearSelection();
  zvuitest::Click(Form.get(), "ApplyDirFilterBtn");
  // Still the value of the last save: applying the patterns changes the form, and the file follows
  // only with the next Save. With nothing selected, "Apply" takes all patterns of the list, joined
  // by a comma.
  EXPECT_EQ(Key("Dir000", "DirFilter"), "");
  Save(Form.get());
  EXPECT_EQ(Key("Dir000", "DirFilter"), "cache,#^m.s");
  Patterns->clearSelection();
  zvuitest::Click(Form.get(), "RemDirFilterBtn");
  Save(Form.get());
  EXPECT_EQ(Key("Dir000", "DirFilter"), "");
}

TEST_F(EditorPagesTest, F11TellsTheStateOfTheSelectedFolder) {
  auto Form = Open(TBackupForm::pgDirs);
  TSubDirPanel* Tree = Form->SourcesPage()->SubDirs();
  // Tagging one of the two subfolders puts "docs" into the partial state that the message has to
  // name.
  Tree->ToggleItem(Tree->FindItem("docs/old"));
  Tree->TreeView()->setCurrentItem(Tree->FindItem("docs"));
  auto Text = std::make_shared<std::string>();
  // The answer must be arranged before the key press that brings up the message.
  zvuitest::AnswerNextMessage(Text);
  QTest::keyClick(Tree->TreeView(), Qt::Key_F11);
  EXPECT_NE(Text->find("docs - partially excluded"), std::string::npos) << *Text;
  // Space toggles the selected folder.
  QTest::keyClick(Tree->TreeView(), Qt::Key_Space);
  // Space on a partly tagged folder clears it and everything inside: "docs" goes from partial to
  // unchecked, and "docs/old" loses the tag set above.
  EXPECT_EQ(StateOf(Tree, "docs"), Qt::Unchecked);
  EXPECT_EQ(StateOf(Tree, "docs/old"), Qt::Unchecked);
}

TEST_F(EditorPagesTest, AScreenReadersActionOnADeeperFolderMakesThatFolderTheOneSpaceTicks) {
  auto Form = Open(TBackupForm::pgDirs);
  TSubDirPanel* Tree = Form->SourcesPage()->SubDirs();
  QTreeWidgetItem* Old = Tree->FindItem("docs/old");
  ASSERT_NE(Old, nullptr);
  // "old" is the second folder of "docs", and "cache" the second row of the
  // tree: the row action must not take one for the other.
  QAccessibleInterface* View = QAccessible::queryAccessibleInterface(Tree->TreeView());
  ASSERT_NE(View, nullptr);
  QAccessibleInterface* Cell = nullptr;
  // Looks for the cell by its accessible name and not by a position, so the test does not depend
  // on how the view numbers its children.
  for (int i = 0; i < View->childCount() && !Cell; ++i)
    if (QAccessibleInterface* Child = View->child(i); Child && Child->text(QAccessible::Name) == QStringLiteral("old"))
      Cell = Child;
  ASSERT_NE(Cell, nullptr);
  ASSERT_NE(Cell->actionInterface(), nullptr);
  // The action selects the folder and makes it current but does not tick it. That shows below:
  // Space leaves "docs/old" checked, whereas a tick made by the action would have been taken off
  // again by Space.
  Cell->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
  EXPECT_EQ(Tree->TreeView()->selectedItems(), QList<QTreeWidgetItem*>{Old});
  EXPECT_EQ(Tree->TreeView()->currentItem(), Old);
  QTest::keyClick(Tree->TreeView(), Qt::Key_Space);
  EXPECT_EQ(StateOf(Tree, "docs/old"), Qt::Checked);
  EXPECT_EQ(StateOf(Tree, "cache"), Qt::Unchecked);
}

// ---- Files ----

TEST_F(EditorPagesTest, TheFileRulesOfThePageAreSavedWithTheEntry) {
  // One edit on the page and the one key of the entry's section that must hold Value after saving.
  struct TCase {
    const char* Name;
    std::function<void(TBackupForm*)> Edit;
    const char* Key;
    const char* Value;
  };
  // Makes an edit that picks a time slot. QComboBox sends activated only when a user chooses an
  // entry, not on setCurrentIndex, so the signal is emitted by hand.
  auto Choose = [](int Index) {
    return [Index](TBackupForm* F) {
      auto* Box = Find<QComboBox>(F, "cbTimeSlot");
      Box->setCurrentIndex(Index);
      emit Box->activated(Index);
    };
  };
  const TCase Cases[] = {
      {"only archive, then not archive",
       [](TBackupForm* F) {
         // The two boxes exclude each other: ticking the second unticks the first, so only the 2
         // of "not archive" is stored.
         zvuitest::Click(F, "cbOnlyArchive");
         zvuitest::Click(F, "cbNotArchive");
         EXPECT_FALSE(Find<QCheckBox>(F, "cbOnlyArchive")->isChecked());
       },
       "Attributes", "2"},
      {"only hidden", [](TBackupForm* F) { zvuitest::Click(F, "cbOnlyHidden"); }, "Attributes", "16"},
      {"smaller than",
       [](TBackupForm* F) {
         // selectAll lets the typed text replace what the edit shows, and Tab leaves the edit as a
         // user would. 10 KiB is stored in bytes: 10 * 1024 = 10240.
         zvuitest::Click(F, "rbSmaller");
         auto* Max = Find<QLineEdit>(F, "edMax");
         Max->setFocus();
         Max->selectAll();
         QTest::keyClicks(Max, "10 KiB");
         QTest::keyClick(Max, Qt::Key_Tab);
       },
       "MaxSize", "10240"},
      {"larger than", [](TBackupForm* F) { zvuitest::Click(F, "rbLarger"); }, "SizeMode", "2"},
      {"not older than 7 days",
       [&](TBackupForm* F) {
         Choose(5)(F);
         Find<QSpinBox>(F, "reDays")->setValue(7);
         zvuitest::Click(F, "bbApplyTimeslot");
       },
       "Days", "7"},
      {"today from 08:30",
       [&](TBackupForm* F) {
         // No click on bbApplyTimeslot here, unlike in the case of days: the time must get into
         // the file without it.
         Choose(4)(F);
         Find<QDateTimeEdit>(F, "FromDate")->setTime(QTime(8, 30));
       },
       "DayTime", "08:30:00"},
      {"today from the entry's own time",
       [&](TBackupForm* F) {
         // As the reader leaves an entry without time keys.
         F->Task().Dirs[0].TmPeriod.DayTime = 0.25;
         // DayTime is a fraction of a day: 0.25 * 24 hours gives 06:00. It is set before the slot
         // is chosen, because choosing the slot is what fills the time edit from the entry.
         Choose(4)(F);
         EXPECT_EQ(Find<QDateTimeEdit>(F, "FromDate")->time(), QTime(6, 0));
       },
       "DayTime", "06:00:00"},
      {"period stored without its time",
       [&](TBackupForm* F) {
         // "From" is put on 10 March first so that the "to" of 1 March falls before it; the file
         // must then hold the moved date, as a plain date with no time behind it.
         Choose(3)(F);
         Find<QDateTimeEdit>(F, "FromDate")->setDate(QDate(2026, 3, 10));
         // A "to" before "from" moves "from".
         Find<QDateTimeEdit>(F, "ToDate")->setDate(QDate(2026, 3, 1));
         EXPECT_EQ(Find<QDateTimeEdit>(F, "FromDate")->date(), QDate(2026, 3, 1));
         zvuitest::Click(F, "bbApplyTimeslot");
       },
       "DateFrom", "2026-03-01"},
      {"created", [&](TBackupForm* F) {
         Choose(1)(F);
         zvuitest::Click(F, "rbTimeRef1");
       }, "UseCreationTime", "1"},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    // Puts the unedited task back, as the case before has saved its edit into the same file.
    SetUp();
    auto Form = Open(TBackupForm::pgDirs);
    // Compared again after saving, so a dialog that no test code answered fails the case even if
    // the stored value is right.
    const int Before = zvuitest::UnansweredDialogs();
    Find<QTabWidget>(Form.get(), "pcSelection")->setCurrentIndex(TSourcesPage::spFiles);
    Case.Edit(Form.get());
    EXPECT_EQ(Form->EditStatus(), esChanged);
    Save(Form.get());
    EXPECT_EQ(Key("Dir000", Case.Key), Case.Value);
    EXPECT_EQ(zvuitest::UnansweredDialogs(), Before);
    Form->hide();
  }
}

// "Copy settings from previous directory entry" of the name filter: the
// entry takes the filter of the entry above it; the first entry has none to
// take.
TEST_F(EditorPagesTest, TheNameFilterIsCopiedFromTheEntryAbove) {
  std::filesystem::create_directories(Dir / "more");
  {
    // Replaces the one-entry task of SetUp, since copying needs an entry above: the first entry
    // excludes two masks, the second has no filter.
    TBackupTaskData Task;
    ResetTaskSettings(Task);
    Task.Destination = Dir / "dest";
    TExtensionList First(TTimePeriod(), sdmNormal);
    First.VPath = First.SPath = Dir / "src";
    First.FFilter.SetMode(fmExclude);
    First.FFilter.SetFilter("*.tmp|*.bak");
    TExtensionList Second(TTimePeriod(), sdmNormal);
    Second.VPath = Second.SPath = Dir / "more";
    Task.Dirs = {First, Second};
    TTaskFileResult Result;
    ASSERT_TRUE(WriteTaskFile(File(), Task, TTaskWriteOptions(), Result)) << Result.ErrorText;
  }
  auto Form = Open(TBackupForm::pgDirs);
  Find<QTabWidget>(Form.get(), "pcSelection")->setCurrentIndex(TSourcesPage::spFiles);
  auto* List = Find<QListView>(Form.get(), "SelectedDirBox");
  // Goes through the selection model so that the current row and the selection move together.
  auto Select = [List](int Row) {
    List->selectionModel()->setCurrentIndex(List->model()->index(Row, 0), QItemSelectionModel::ClearAndSelect);
  };
  Select(0);
  EXPECT_FALSE(Find<QPushButton>(Form.get(), "btCopyFilter")->isEnabled());
  Select(1);
  EXPECT_EQ(Find<QLabel>(Form.get(), "paFilterMask")->text(), "All files");
  ASSERT_TRUE(Find<QPushButton>(Form.get(), "btCopyFilter")->isEnabled());
  zvuitest::Click(Form.get(), "btCopyFilter");
  EXPECT_EQ(Form->EditStatus(), esChanged);
  EXPECT_NE(Find<QLabel>(Form.get(), "paFilterMask")->text().indexOf("*.tmp"), -1);
  Save(Form.get());
  // Compares the two sections key by key, as the masks alone would not show whether their mode was
  // copied with them.
  for (const char* Name : {"Filter", "FilterMode", "Regular"}) {
    EXPECT_EQ(Key("Dir001", Name), Key("Dir000", Name)) << Name;
  }
  // The loop would also pass if a key were absent from both sections, both reading "<missing>";
  // this pins the real value.
  EXPECT_EQ(Key("Dir001", "Filter"), "*.tmp|*.bak");
}

TEST_F(EditorPagesTest, AnUnreadableSizeIsRefusedAtItsEdit) {
  auto Form = Open(TBackupForm::pgDirs);
  Find<QTabWidget>(Form.get(), "pcSelection")->setCurrentIndex(TSourcesPage::spFiles);
  zvuitest::Click(Form.get(), "rbBetween");
  auto* Max = Find<QLineEdit>(Form.get(), "edMax");
  auto Message = std::make_shared<std::string>();
  Max->setFocus();
  Max->selectAll();
  QTest::keyClicks(Max, "lots");
  // Must come before Return, the key that makes the edit check its text.
  zvuitest::AnswerNextMessage(Message);
  QTest::keyClick(Max, Qt::Key_Return);
  EXPECT_EQ(*Message, "Invalid size value!");
  // A refused size leaves the user where the mistake is: focus and typed text stay, and the entry
  // keeps its default limit.
  EXPECT_EQ(Form->focusWidget(), Max);
  EXPECT_EQ(Max->text().toStdString(), "lots");
  EXPECT_EQ(Form->Task().Dirs[0].SizeLimits.MaxSize, kDefaultMaxSize);
}

// A date of the task file that does not read selects all files, in the
// editor as in a run.
TEST_F(EditorPagesTest, AnUnreadableDateOfTheTaskFileSelectsAllFiles) {
  // Written before Open, because the form takes the entry from the file as it loads. The mode asks
  // for a time limit, but without a readable date it falls back to tmAll.
  WriteIniString(File(), "Dir000", "TimeMode", "1");
  WriteIniString(File(), "Dir000", "DateFrom", "someday");
  auto Form = Open(TBackupForm::pgDirs);
  EXPECT_EQ(Form->Task().Dirs[0].TmPeriod.Mode, tmAll);
}

// A name filter a run would refuse is said when the task opens, with its
// key, and the entry shows its filter switched off until it is mended.
TEST_F(EditorPagesTest, ANameFilterARunWouldRefuseIsSaidOnOpening) {
  // Regular makes the filter an expression, and "(" is a group that is never closed, so it cannot
  // compile.
  WriteIniString(File(), "Dir000", "Regular", "1");
  WriteIniString(File(), "Dir000", "FilterMode", "2");
  WriteIniString(File(), "Dir000", "Filter", "(");
  auto Message = std::make_shared<std::string>();
  // The message comes up while the form opens, so its answer has to be waiting before Open is
  // called.
  zvuitest::AnswerNextMessage(Message);
  auto Form = Open(TBackupForm::pgDirs);
  EXPECT_NE(Message->find("[Dir000], key \"Filter\""), std::string::npos) << *Message;
  // The switched-off state is what gets saved: FilterMode goes from the 2 written above to 0.
  Save(Form.get());
  EXPECT_EQ(Key("Dir000", "FilterMode"), "0");
}

// An entry stored without dates, or with day 0 that an entry without a
// period of its own leaves, starts "All since" and "Time period" from the
// period a new entry has (four years back to today), not from today.
TEST_F(EditorPagesTest, ATimeSlotOfAnEntryWithoutDatesStartsFromTheDefaultPeriod) {
  const TTimePeriod Default = NewEntryPeriod();
  // Slot is the row in cbTimeSlot: 1 is "All since", which has only a start date, and 3 is "Time
  // period", which has both.
  const struct {
    bool Drop;  // the keys; else they hold day 0
    int Slot;
    const char* Key;
    TDateTime Date;
  } Cases[] = {{true, 1, "DateFrom", Default.Dat1}, {true, 3, "DateFrom", Default.Dat1},
               {true, 3, "DateTo", Default.Dat2},   {false, 1, "DateFrom", Default.Dat1},
               {false, 3, "DateTo", Default.Dat2}};
  for (const auto& Case : Cases) {
    SCOPED_TRACE(std::to_string(Case.Drop) + " " + std::to_string(Case.Slot) + " " + Case.Key);
    SetUp();
    {
      // Changes the file behind the editor's back. The block ends before Open so that the ini
      // object is gone when the form reads the file.
      auto Ini = TUnicodeIniFile::CreateForWrite(File(), false);
      for (const char* Name : {"DateFrom", "DateTo"}) {
        if (Case.Drop)
          Ini->DeleteKey("Dir000", Name);
        else
          Ini->WriteString("Dir000", Name, "1899-12-30");
      }
      ASSERT_TRUE(Ini->UpdateFile());
    }
    auto Form = Open(TBackupForm::pgDirs);
    Find<QTabWidget>(Form.get(), "pcSelection")->setCurrentIndex(TSourcesPage::spFiles);
    auto* Box = Find<QComboBox>(Form.get(), "cbTimeSlot");
    Box->setCurrentIndex(Case.Slot);
    emit Box->activated(Case.Slot);
    // No date is touched before applying, so what is saved is what the editor filled in by itself.
    zvuitest::Click(Form.get(), "bbApplyTimeslot");
    Save(Form.get());
    EXPECT_EQ(Key("Dir000", Case.Key), FormatDateTime("yyyy-mm-dd", Case.Date));
    Form->hide();
  }
}

// ---- Other options ----

TEST_F(EditorPagesTest, APaneReachesTheTaskOnlyThroughApplyChanges) {
  // Value is null for a case whose key holds several flags at once; the loop then tests single
  // bits instead of the whole text.
  struct TCase {
    const char* Name;
    int Pane;
    std::function<void(TBackupForm*)> Edit;
    const char* Key;
    const char* Value;
  };
  // Some values change form on the way to the file. The lines of the description become a
  // comma-separated list, with "photos, too" quoted because it has a comma of its own, and the
  // buffer is entered in KiB but stored in bytes: 2048 * 1024 = 2097152.
  const TCase Cases[] = {
      {"description", TOptionPanes::opNote,
       [](TBackupForm* F) { Find<QPlainTextEdit>(F, "meNote")->setPlainText("daily\nphotos, too"); }, "Note",
       "daily,\"photos, too\""},
      {"log level long with summary", TOptionPanes::opLogSettings,
       [](TBackupForm* F) {
         // Both choices share one number: 0x80 for the summary plus 2 for the level gives 130.
         zvuitest::Click(F, "rbLogLevel2");
         zvuitest::Click(F, "cbLogSummary");
       },
       "LogFile", "130"},
      {"lower case names", TOptionPanes::opFileNames, [](TBackupForm* F) { zvuitest::Click(F, "rbNameCase1"); },
       "ChangeNames", "1"},
      {"links included", TOptionPanes::opJunctions,
       [](TBackupForm* F) {
         zvuitest::Click(F, "cbIgnoreJunctions");
         zvuitest::Click(F, "cbJunctions");
       },
       "AllowJunctions", "1"},
      {"buffer", TOptionPanes::opCopy, [](TBackupForm* F) { Find<QSpinBox>(F, "seBuffer")->setValue(2048); },
       "BufferSize", "2097152"},
      {"time-out", TOptionPanes::opTimeout, [](TBackupForm* F) { Find<QSpinBox>(F, "seTimeout")->setValue(120); },
       "Timeout", "120"},
      {"priority very low", TOptionPanes::opPriority,
       [](TBackupForm* F) { Find<QComboBox>(F, "cbPriority")->setCurrentIndex(1); }, "Priority", "1"},
      {"speed", TOptionPanes::opSpeed, [](TBackupForm* F) { Find<QSpinBox>(F, "seMaxRate")->setValue(900); },
       "Speed", "900"},
      {"timestamp file", TOptionPanes::opTsFile, [](TBackupForm* F) { zvuitest::Click(F, "cbTsFile"); },
       "TimestampFile", "1"},
      {"scan first", TOptionPanes::opScanDirs, [](TBackupForm* F) { zvuitest::Click(F, "cbScanDirs"); },
       "ScanDirectories", "1"},
      // The list of errors during the backup brings the error summary.
      {"list of errors", TOptionPanes::opStatus, [](TBackupForm* F) { zvuitest::Click(F, "cbShowErrors"); },
       "LogFile", nullptr},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    SetUp();
    auto Form = Open(TBackupForm::pgOptions);
    TOptionPanes* Panes = Form->findChild<TOptionPanes*>();
    Panes->ShowOptionPane(Case.Pane);
    // Read only to be printed if the flag check at the end fails.
    const std::string Before = Key("Global", Case.Key);
    auto* Apply = Find<QPushButton>(Form.get(), "btnApply");
    EXPECT_FALSE(Apply->isEnabled());
    Case.Edit(Form.get());
    EXPECT_TRUE(Apply->isEnabled());
    // Another pane shown first drops the edit.
    Panes->ShowOptionPane(Case.Pane == 0 ? 1 : 0);
    // Showing the pane loads it from the task again. The edit has to be gone by now, since it is
    // repeated below: a box clicked twice without the reload would end up as it started.
    Panes->ShowOptionPane(Case.Pane);
    EXPECT_EQ(Form->EditStatus(), esSaved);
    Case.Edit(Form.get());
    zvuitest::Click(Form.get(), "btnApply");
    // Applying brings pane and task level, which greys the button, but the task now differs from
    // the file, hence esChanged.
    EXPECT_FALSE(Apply->isEnabled());
    EXPECT_EQ(Form->EditStatus(), esChanged);
    Save(Form.get());
    if (Case.Value) {
      EXPECT_EQ(Key("Global", Case.Key), Case.Value);
    } else {
      const int Mode = std::stoi(Key("Global", Case.Key));
      // Both bits must be set; other bits of the log mode may have any value.
      EXPECT_EQ(Mode & (0x80 | kLogShowErrors), 0x80 | kLogShowErrors) << Mode << " before " << Before;
    }
    Form->hide();
  }
}

TEST_F(EditorPagesTest, DifferingTaskPasswordsAreRefusedAtTheFirstEntry) {
  auto Form = Open(TBackupForm::pgOptions);
  TOptionPanes* Panes = Form->findChild<TOptionPanes*>();
  Panes->ShowOptionPane(TOptionPanes::opSecurity);
  auto* First = Find<QLineEdit>(Form.get(), "edTaskPwd");
  QTest::keyClicks(First, "one");
  QTest::keyClicks(Find<QLineEdit>(Form.get(), "edTaskPwd2"), "two");
  auto Message = std::make_shared<std::string>();
  zvuitest::AnswerNextMessage(Message);
  zvuitest::Click(Form.get(), "btnApply");
  EXPECT_EQ(*Message, PasswordCheckText(pcMismatch));
  // Nothing is taken over on a mismatch: the focus returns to the first edit, the button stays
  // enabled for another try, and the task still has no password.
  EXPECT_EQ(Form->focusWidget(), First);
  EXPECT_TRUE(Find<QPushButton>(Form.get(), "btnApply")->isEnabled());
  EXPECT_TRUE(Form->Task().TaskPwd.empty());
}

TEST_F(EditorPagesTest, TheBufferOfAnFtpTaskIsLimitedWhenItsPaneIsShown) {
  auto Form = Open(TBackupForm::pgOptions);
  // The task counts bytes and the spin box KiB, so this shows as 20000, which is above the limit
  // for a destination that is not local.
  Form->Task().TaskBufferSize = 20000 * 1024;
  TOptionPanes* Panes = Form->findChild<TOptionPanes*>();
  Panes->ShowOptionPane(TOptionPanes::opCopy);
  EXPECT_EQ(Find<QSpinBox>(Form.get(), "seBuffer")->value(), 20000);
  // The limit takes effect as the pane is filled, so the pane is shown once more after the switch;
  // 20000 then comes down to 16384 KiB, which is 16 MiB.
  Panes->SetLocalDestination(false);
  Panes->ShowOptionPane(TOptionPanes::opCopy);
  EXPECT_EQ(Find<QSpinBox>(Form.get(), "seBuffer")->value(), 16384);
  EXPECT_FALSE(Find<QCheckBox>(Form.get(), "cbWriteCache")->isVisibleTo(Form.get()));
}

TEST_F(EditorPagesTest, TheMailBoxOpensTheMailSettingsAndCancelLeavesMailOff) {
  auto Form = Open(TBackupForm::pgOptions);
  auto* Mail = Find<QCheckBox>(Form.get(), "cbMail");
  bool Asked = false;
  AnswerNextDialog([&Asked](QDialog* D) {
    Asked = D->windowTitle() == QStringLiteral("E-Mail configuration");
    zvuitest::Key(D, Qt::Key_Escape);
  });
  zvuitest::Click(Form.get(), "cbMail");
  EXPECT_TRUE(QTest::qWaitFor([&Asked] { return Asked; }, 2000));
  // Asked is set before Escape is sent, so the wait above can end while the dialog is still open.
  // This pause lets it close and the box be unticked before the checks.
  QTest::qWait(50);
  EXPECT_FALSE(Mail->isChecked());
  EXPECT_EQ(Form->Task().MailMode, mmNone);
  EXPECT_EQ(Form->EditStatus(), esSaved);

  // The second round fills in server, user, sender and one recipient and confirms, so this time
  // the box stays ticked.
  AnswerNextDialog([](QDialog* D) {
    Find<QComboBox>(D, "cbServer")->setEditText(QStringLiteral("127.0.0.1"));
    Find<QComboBox>(D, "cbUser")->setEditText(QStringLiteral("anna"));
    Find<QComboBox>(D, "cbSender")->setEditText(QStringLiteral("anna@example.org"));
    Find<QListWidget>(D, "lvRecipients")->addItem(QStringLiteral("ben@example.org"));
    zvuitest::Click(D, "OKBtn");
  });
  zvuitest::Click(Form.get(), "cbMail");
  // Waits for the status and not for the dialog, because the status changes only once the settings
  // have been taken over.
  EXPECT_TRUE(QTest::qWaitFor([&] { return Form->EditStatus() == esChanged; }, 2000));
  EXPECT_TRUE(Mail->isChecked());
  Save(Form.get());
  // Checks only that mail is on, not which mode the dialog chose.
  EXPECT_NE(Key("Global", "SendMail"), "0");
}

}  // namespace
