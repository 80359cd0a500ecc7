// The page "Types" of the backup editor beyond moving types: the type lists
// the user keeps in the settings file (taken from one entry, given to
// another, removed, loaded and saved as files) and the entry's type filter.
// Judged by the settings file, the task file and the type-list files.
#include "ui/editor/TypeLists.h"

#include <QAction>
#include <QColor>
#include <QComboBox>
#include <QImage>
#include <QPixmap>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTreeView>
#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/IniFileUtils.h"
#include "core/ZvSettings.h"
#include "support/TestSupport.h"
#include "support/UiTestSupport.h"
#include "EditorTestSupport.h"
#include "tasks/backup/ExtensionListScan.h"
#include "tasks/backup/TaskCommands.h"
#include "ui/editor/BackupForm.h"
#include "ui/editor/SourcesPage.h"

namespace {

using zvtest::TempDir;
using zvuitest::AnswerNextDialog;
using zvuitest::Find;

// The name asked for a new list.
void AnswerName(const char* Name, std::shared_ptr<std::string> Title = nullptr) {
  // The handler runs after AnswerName has returned, so it captures by value. Name must point to
  // text that outlives the dialog, as the literals passed here do, and the shared pointer keeps
  // the title's string alive.
  AnswerNextDialog([Name, Title](QDialog* D) {
    if (Title) *Title = D->windowTitle().toStdString();
    Find<QLineEdit>(D, "TextFeld")->setText(QString::fromUtf8(Name));
    zvuitest::Click(D, "OKBtn");
  });
}

// The file dialog: the name it proposed kept in Proposed, File typed.
void AnswerFile(const std::string& File, std::shared_ptr<std::string> Proposed = nullptr) {
  AnswerNextDialog([File, Proposed](QDialog* D) {
    // "fileNameEdit" is the name field inside Qt's own file dialog, so this helper works with that
    // dialog and not with a native one.
    auto* Name = Find<QLineEdit>(D, "fileNameEdit");
    if (Proposed) *Proposed = Name->text().toStdString();
    Name->setText(QString::fromStdString(File));
    D->accept();
  });
}

// Sets up a task with two sources in a temporary folder and points the global settings file name
// and task folder there, so the lists the editor keeps do not reach the real settings. Open builds
// the editor on that task; the tests then click its widgets and read the settings file, the task
// file or the task's entries.
class TypeListsTest : public ::testing::Test {
protected:
  void SetUp() override {
    for (const char* Sub : {"src/a", "src/b", "dest", "tasks"}) std::filesystem::create_directories(Dir / Sub);
    // The first source holds TXT and DOC, the second ODT and DOC. DOC is in both, so a list taken
    // from the first entry also finds one file in the second.
    zvtest::WriteFileBytes(Dir / "src/a/one.txt", "1");
    zvtest::WriteFileBytes(Dir / "src/a/two.doc", "22");
    zvtest::WriteFileBytes(Dir / "src/b/three.odt", "333");
    zvtest::WriteFileBytes(Dir / "src/b/four.doc", "4444");
    zveditortest::WriteTwoSourceTask(File(), Dir.path());
    if (HasFatalFailure()) return;
    // The old values are kept before they are overwritten. The redirection must be in place before
    // Open, because the editor takes its type lists from this file.
    KeptSettings = SettingsFileName;
    SettingsFileName = Settings();
    KeptTaskDir = CurTaskDir;
    CurTaskDir = Dir / "tasks";
  }
  void TearDown() override {
    // The form is a local of the test body and is destroyed before this runs, so it lives entirely
    // with the redirected names.
    SettingsFileName = KeptSettings;
    CurTaskDir = KeptTaskDir;
  }
  std::string File() const { return Dir / "task.buj"; }
  std::string Settings() const { return Dir / "Zembra.ini"; }
  std::string SettingsKey(const std::string& Section, const char* Name) const {
    // The fallback text tells an absent key from one stored empty, which the check for a removed
    // list relies on.
    return ReadIniString(Settings(), Section, Name, "<missing>");
  }
  // The editor on the task, shown on the page "Types" of entry Index,
  // whose types a scan found.
  std::unique_ptr<TBackupForm> Open(int Index = 0) {
    auto Form = std::make_unique<TBackupForm>();
    EXPECT_TRUE(Form->Prepare(File()));
    // Waits up to 5 seconds while handling events, so that work begun by Prepare has ended before
    // the entry is scanned below.
    EXPECT_TRUE(QTest::qWaitFor([&] { return Form->Running() == 0; }, 5000));
    Form->show();
    Form->SourcesPage()->SelectEntry(Index);
    Form->SourcesPage()->ShowSelectionPage(TSourcesPage::spTypes);
    std::atomic<bool> Cancel{false};
    // The scan fills the entry directly, behind the page's back, so ShowEntry must follow it to
    // bring the page up to date. Cancel stays false, so the scan runs to its end.
    EXPECT_TRUE(RescanDirEntry(Form->Task().Dirs[static_cast<size_t>(Index)], TDirScanOptions(), Cancel));
    Form->SourcesPage()->Types()->ShowEntry(Index);
    return Form;
  }
  static std::vector<std::string> Shown(TBackupForm* Form) {
    std::vector<std::string> Types;
    // Rows are read from top to bottom, so comparing the result with a vector checks the order of
    // the types as well.
    auto* View = Find<QListView>(Form, "TypenListe");
    for (int Row = 0; Row < View->model()->rowCount(); ++Row)
      Types.push_back(View->model()->index(Row, 0).data().toString().toStdString());
    return Types;
  }
  static std::string Mode(TBackupForm* Form) { return Find<QLabel>(Form, "FilterTyp")->text().toStdString(); }
  static void WaitIdle(TBackupForm* Form) {
    EXPECT_TRUE(QTest::qWaitFor([&] { return Form->Running() == 0; }, 5000));
  }

  TempDir Dir;
  std::string KeptSettings;
  std::string KeptTaskDir;
};

TEST_F(TypeListsTest, ListsAreTakenFromAnEntryGivenToAnotherAndKeptInTheSettingsFile) {
  auto Form = Open();
  // The counter covers the whole test program, so the test compares it with this starting value
  // and not with zero.
  const int Unanswered = zvuitest::UnansweredDialogs();
  TExtensionList& First = Form->Task().Dirs[0];
  // All types but TXT.
  MoveFileTypes(First, {First.Include.IndexOf("TXT")}, false);
  // The types were moved in the task and not through the page, so the page has to be shown anew
  // before the list is taken from it.
  Form->SourcesPage()->Types()->ShowEntry(0);
  auto Title = std::make_shared<std::string>();
  AnswerName("Office", Title);
  zvuitest::Click(Form.get(), "NeuFilterBtn");
  EXPECT_EQ(*Title, Form->windowTitle().toStdString());
  EXPECT_EQ(Shown(Form.get()), std::vector<std::string>{"TXT"});
  EXPECT_EQ(Mode(Form.get()), "all except these file types");
  EXPECT_EQ(SettingsKey("Backup", "FilterCount"), "1");
  EXPECT_EQ(SettingsKey("Filter0", "Name"), "Office");
  // Mode "1" stands for "all except" and its types are under Exclude; mode "0" stands for "only"
  // and uses Include. Here TXT was moved out, so the list holds TXT.
  EXPECT_EQ(SettingsKey("Filter0", "Mode"), "1");
  EXPECT_EQ(SettingsKey("Filter0", "Exclude"), "TXT");
  // The lists are the user's, not the task's.
  EXPECT_EQ(Form->EditStatus(), esSaved);

  // "Update" takes the entry's rule again; "New" with a known name (any
  // letter case) does the same to that list.
  zvuitest::Click(Form.get(), "rbOnly");
  zvuitest::Click(Form.get(), "UpdateFilterBtn");
  EXPECT_EQ(SettingsKey("Filter0", "Mode"), "0");
  // TXT is still excluded in the entry, so under "only" the same split is stored as its other
  // half, DOC.
  EXPECT_EQ(SettingsKey("Filter0", "Include"), "DOC");
  EXPECT_EQ(Mode(Form.get()), "only these file types");
  AnswerName("OFFICE");
  // Goes through the menu action where the first list used the button; both ask for a name. The
  // count must stay at 1, since "OFFICE" is the list "Office".
  Form->findChild<QAction*>(QStringLiteral("itmNavTypeListNew"))->trigger();
  EXPECT_EQ(Find<QComboBox>(Form.get(), "FilterListe")->count(), 1);

  // "Apply" gives the second entry the list's rule with zeroed counts and
  // switches its name filter off; a count follows.
  TExtensionList& Second = Form->Task().Dirs[1];
  // A name filter is set first so that its switching off by "Apply" can be seen.
  Second.FFilter.SetMode(fmInclude);
  Second.FFilter.SetFilter("*.odt");
  Form->SourcesPage()->SelectEntry(1);
  zvuitest::Click(Form.get(), "UseFilter");
  EXPECT_EQ(Second.InclMode, buInclude);
  EXPECT_EQ(Second.FFilter.Mode(), fmOff);
  EXPECT_EQ(Form->EditStatus(), esChanged);
  // The rule and the changed status are there at once, but the count runs on its own, so the
  // figures may be read only after this wait.
  WaitIdle(Form.get());
  EXPECT_EQ(Second.Include.Names(), std::vector<std::string>{"DOC"});
  // Just four.doc in src/b is a DOC file, hence 1. DoUpdate is cleared once the count is done.
  EXPECT_EQ(Second.ICount, 1);
  EXPECT_FALSE(Second.DoUpdate);
  ASSERT_TRUE(Form->SaveTaskItemClick());
  // Entries are numbered from 000, so Dir001 is the second one. The "0" under BackupMode means
  // "only", and the "0" under FilterMode means the name filter is off.
  EXPECT_EQ(ReadIniString(File(), "Dir001", "BackupMode", ""), "0");
  EXPECT_EQ(ReadIniString(File(), "Dir001", "Include", ""), "DOC");
  EXPECT_EQ(ReadIniString(File(), "Dir001", "FilterMode", ""), "0");

  // "Remove" asks; removing the first list leaves none chosen.
  AnswerName("Media");
  // The second entry is still selected and takes only DOC, so "Media" becomes an "only DOC" list.
  // The editor opened at the end shows exactly that.
  zvuitest::Click(Form.get(), "NeuFilterBtn");
  Find<QComboBox>(Form.get(), "FilterListe")->setCurrentIndex(0);
  // The first answer is No and both lists must remain; the same click with Yes then removes
  // "Office".
  zvuitest::AnswerNextQuestion(false);
  zvuitest::Click(Form.get(), "DelFilter");
  EXPECT_EQ(Find<QComboBox>(Form.get(), "FilterListe")->count(), 2);
  auto Question = std::make_shared<std::string>();
  zvuitest::AnswerNextQuestion(true, Question);
  zvuitest::Click(Form.get(), "DelFilter");
  EXPECT_NE(Question->find("Delete file type list:"), std::string::npos) << *Question;
  EXPECT_NE(Question->find("\"Office\"?"), std::string::npos) << *Question;
  EXPECT_EQ(Find<QComboBox>(Form.get(), "FilterListe")->currentIndex(), -1);
  EXPECT_TRUE(Shown(Form.get()).empty());
  EXPECT_EQ(Mode(Form.get()), "");
  EXPECT_FALSE(Find<QPushButton>(Form.get(), "UseFilter")->isEnabled());
  EXPECT_EQ(SettingsKey("Backup", "FilterCount"), "1");
  // The remaining list moves up to Filter0 and the section Filter1 goes, so the numbering has no
  // gaps and matches FilterCount.
  EXPECT_EQ(SettingsKey("Filter0", "Name"), "Media");
  EXPECT_EQ(SettingsKey("Filter1", "Name"), "<missing>");

  EXPECT_EQ(zvuitest::UnansweredDialogs(), Unanswered);
  // The first editor is destroyed before the second is built, so what the second shows has to come
  // from the settings file.
  Form.reset();

  // The next editor starts with the first list shown.
  Form = Open();
  EXPECT_EQ(Find<QComboBox>(Form.get(), "FilterListe")->currentText(), "Media");
  EXPECT_EQ(Shown(Form.get()), std::vector<std::string>{"DOC"});
  EXPECT_EQ(Mode(Form.get()), "only these file types");
}

TEST_F(TypeListsTest, ALargeSourceTakesAListAndIsCountedOnlyWhenAsked) {
  auto Form = Open();
  AnswerName("Office");
  zvuitest::Click(Form.get(), "NeuFilterBtn");
  TExtensionList& Entry = Form->Task().Dirs[0];
  // The folder really holds two files; the total is overwritten to make the source look large.
  // This must happen after Open, whose scan sets the real figures, and before "Apply" reads it.
  Entry.TCount = 6000;
  zvuitest::Click(Form.get(), "UseFilter");
  EXPECT_EQ(Form->Running(), 0);
  // No count has started, so the flag stays set to mark the figures as out of date, and ICount
  // stays at zero. In the test before, a small source was counted without being asked.
  EXPECT_TRUE(Entry.DoUpdate);
  EXPECT_EQ(Entry.ICount, 0);
  EXPECT_EQ(Form->EditStatus(), esChanged);
}

TEST_F(TypeListsTest, AListShowsTheTypesItsModeRulesWith) {
  {
    // The inner block ends the writer's life before the editor opens the same file.
    auto Ini = TUnicodeIniFile::CreateForWrite(Settings(), true);
    Ini->WriteInteger("Backup", "FilterCount", 2);
    Ini->WriteString("Filter0", "Name", "Office");
    Ini->WriteInteger("Filter0", "Mode", 0);
    Ini->WriteString("Filter0", "Include", "DOC,ODT");
    // An "only" list must take its types from Include, so this entry may not turn up in the view.
    Ini->WriteString("Filter0", "Exclude", "IGNORED");
    Ini->WriteString("Filter1", "Name", "No temporary files");
    Ini->WriteString("Filter1", "Exclude", "TMP,<ohne>");
    ASSERT_TRUE(Ini->UpdateFile());
  }
  const struct {
    // -1 means that no list is chosen: the view and the mode text are empty and saving is
    // disabled.
    int List;
    std::vector<std::string> Types;
    const char* Mode;
  } Cases[] = {
      {0, {"DOC", "ODT"}, "only these file types"},
      {1, {"TMP", "<none>"}, "all except these file types"},
      {-1, {}, ""},
  };
  auto Form = Open();
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.List);
    Form->SourcesPage()->TypeLists()->SelectList(Case.List);
    EXPECT_EQ(Shown(Form.get()), Case.Types);
    EXPECT_EQ(Mode(Form.get()), Case.Mode);
    EXPECT_EQ(Find<QPushButton>(Form.get(), "SaveFilterBtn")->isEnabled(), Case.List >= 0);
  }
}

TEST_F(TypeListsTest, ListsAreSavedToAndLoadedFromTypeListFiles) {
  auto Form = Open();
  const int Unanswered = zvuitest::UnansweredDialogs();
  // No type has been moved, so "only" puts both types of the first entry, TXT and DOC, into the
  // list.
  zvuitest::Click(Form.get(), "rbOnly");
  AnswerName("Office");
  zvuitest::Click(Form.get(), "NeuFilterBtn");
  const std::string Saved = Dir / "tasks/office.but";
  auto Proposed = std::make_shared<std::string>();
  AnswerFile(Saved, Proposed);
  zvuitest::Click(Form.get(), "SaveFilterBtn");
  // The dialog proposes the list's bare name, without a folder or an ending.
  EXPECT_EQ(*Proposed, "Office");
  TTypeListFile List;
  std::string Error;
  ASSERT_TRUE(ReadTypeListFile(Saved, List, Error)) << Error;
  // Compares the list read back from the file with the one in memory as a whole, not field by
  // field.
  EXPECT_EQ(List, Form->SourcesPage()->TypeLists()->Lists()[0]);

  // A new name is added and shown; a known one is replaced only after Yes.
  ASSERT_TRUE(WriteTypeListFile(Dir / "tasks/photos.but", {"Photos", buInclude, {"JPG", "RAW"}}, Error)) << Error;
  AnswerFile(Dir / "tasks/photos.but");
  Form->findChild<QAction*>(QStringLiteral("itmNavTypeListLoad"))->trigger();
  EXPECT_EQ(Find<QComboBox>(Form.get(), "FilterListe")->currentText(), "Photos");
  EXPECT_EQ(Shown(Form.get()), (std::vector<std::string>{"JPG", "RAW"}));
  // A list with a new name is appended, so it becomes Filter1 and "Office" keeps Filter0.
  EXPECT_EQ(SettingsKey("Filter1", "Include"), "JPG,RAW");

  // "office" differs from the stored name in letter case alone, which must be enough to count as
  // the same list and bring up the question.
  ASSERT_TRUE(WriteTypeListFile(Dir / "tasks/other.but", {"office", buInclude, {"PDF"}}, Error)) << Error;
  const struct {
    bool Yes;
    // No comes before Yes, because Yes replaces the types for good and the No row expects the
    // original ones.
    std::vector<std::string> Types;
  } Answers[] = {{false, List.Types}, {true, {"PDF"}}};
  for (const auto& Answer : Answers) {
    SCOPED_TRACE(Answer.Yes);
    AnswerFile(Dir / "tasks/other.but");
    auto Question = std::make_shared<std::string>();
    // One click opens two dialogs, first the file dialog and then the question, so both answers
    // are queued beforehand and in that order.
    zvuitest::AnswerNextQuestion(Answer.Yes, Question);
    zvuitest::Click(Form.get(), "LoadFilterBtn");
    EXPECT_EQ(*Question, "Overwrite existing type list?");
    const TPredefinedTypeLists& Lists = Form->SourcesPage()->TypeLists()->Lists();
    ASSERT_EQ(Lists.Count(), 2);
    // Replacing takes over the file's types but keeps the stored spelling: "Office", not "office".
    EXPECT_EQ(Lists[0].Name, "Office");
    EXPECT_EQ(Lists[0].Types, Answer.Types);
  }
  // "Photos" was the list shown before, so the replaced list has also become the chosen one.
  EXPECT_EQ(Find<QComboBox>(Form.get(), "FilterListe")->currentText(), "Office");
  EXPECT_EQ(SettingsKey("Filter0", "Include"), "PDF");
  EXPECT_EQ(zvuitest::UnansweredDialogs(), Unanswered);
}

TEST_F(TypeListsTest, TheTypeFilterDecidesTheEntrysTypesAfterOk) {
  auto Form = Open();
  const int Unanswered = zvuitest::UnansweredDialogs();
  TExtensionList& Entry = Form->Task().Dirs[0];
  // Cancel changes nothing.
  auto Title = std::make_shared<std::string>();
  AnswerNextDialog([Title](QDialog* D) {
    *Title = D->windowTitle().toStdString();
    zvuitest::Click(D, "CancelBtn");
  });
  Form->findChild<QAction*>(QStringLiteral("itmNavTypeFilter"))->trigger();
  EXPECT_EQ(*Title, "Filter for file extensions");
  EXPECT_EQ(Entry.EFilter.Mode(), fmOff);
  EXPECT_EQ(Form->EditStatus(), esSaved);

  AnswerNextDialog([](QDialog* D) {
    zvuitest::Click(D, "rbMatching");
    // Typed in lower case, yet it must match the type DOC; the task file keeps the text as it was
    // typed.
    Find<QComboBox>(D, "cbExpr")->setEditText(QStringLiteral("doc"));
    zvuitest::Click(D, "OKBtn");
  });
  zvuitest::Click(Form.get(), "ExtFilterBtn");
  EXPECT_EQ(Entry.EFilter.Mode(), fmInclude);
  EXPECT_EQ(Form->EditStatus(), esChanged);
  // Sorting the types by the filter takes a new count, so the two type lists may be read only when
  // it has ended.
  WaitIdle(Form.get());
  EXPECT_EQ(Entry.Include.Names(), std::vector<std::string>{"DOC"});
  // two.doc matches and one.txt does not, so each side gets one type and ICount is 1.
  EXPECT_EQ(Entry.Exclude.Names(), std::vector<std::string>{"TXT"});
  EXPECT_EQ(Entry.ICount, 1);
  // The filter decides: the choices and a list's "Apply" are off.
  for (const char* Name : {"rbOnly", "rbExcept", "AnBtn", "AusBtn", "UseFilter"})
    EXPECT_FALSE(Find<QWidget>(Form.get(), Name)->isEnabled()) << Name;
  // The button is disabled but still shows the outcome: a "matching" filter amounts to "only these
  // types".
  EXPECT_TRUE(Find<QRadioButton>(Form.get(), "rbOnly")->isChecked());
  ASSERT_TRUE(Form->SaveTaskItemClick());
  EXPECT_EQ(ReadIniString(File(), "Dir000", "ExtFilterMode", ""), "1");
  EXPECT_EQ(ReadIniString(File(), "Dir000", "ExtFilter", ""), "doc");
  EXPECT_EQ(zvuitest::UnansweredDialogs(), Unanswered);
}

// Each line of a type view shows a gauge of its total size beside it.
TEST_F(TypeListsTest, TypeLinesShowAGaugeOfTheirSize) {
  // Both files must exist before Open, because its scan of src/a is what gives the types their
  // sizes.
  zvtest::WriteFileBytes(Dir / "src/a/big.bin", std::string(50000, 'b'));
  zvtest::WriteFileBytes(Dir / "src/a/huge.iso", std::string(3000000, 'h'));
  auto Form = Open();
  const struct {
    const char* Type;
    QColor Box;
    // Number of filled steps, which does not rank sizes across box colours: 50,000 bytes of BIN
    // fill two steps of a green box, while 3,000,000 bytes of ISO fill one step of a red box. The
    // single byte of TXT fills none.
    int Level;
  } Cases[] = {
      {"TXT", QColor(0, 128, 0), 0},
      {"BIN", QColor(0, 128, 0), 2},
      {"ISO", QColor(Qt::red), 1},
  };
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Type);
    QImage Gauge;
    // A type may stand in either view, so both are searched; the gauge is the decoration of the
    // third column.
    for (QTreeView* View : {Form->SourcesPage()->Types()->IncludeView(), Form->SourcesPage()->Types()->ExcludeView()})
      for (int Row = 0; Row < View->model()->rowCount(); ++Row)
        if (View->model()->index(Row, 0).data().toString() == QLatin1String(Case.Type))
          Gauge = View->model()->index(Row, 2).data(Qt::DecorationRole).value<QPixmap>().toImage();
    // The image stays null if neither view has the type, and the pixel checks below would then
    // mean nothing.
    ASSERT_FALSE(Gauge.isNull());
    // A frame, ten steps inside it, filled from the bottom.
    const int Scale = Gauge.width() / 6;
    // The gauge is 6 by 12 units, and Scale is the number of pixels in a unit. A pixmap 12 pixels
    // wide gives 2 and must be 24 high, so the checks hold at other display scalings too.
    ASSERT_EQ(Gauge.height(), 12 * Scale);
    EXPECT_EQ(Gauge.pixelColor(0, 0), QColor(Qt::black));
    const int X = 2 * Scale;
    // Rows count from the top and levels from the bottom: level 1 is unit row 10 and level 10 is
    // row 1. Rows 0 and 11 belong to the frame, and X lies two units in, clear of its left edge.
    auto Step = [&Gauge, Scale, X](int Level) { return Gauge.pixelColor(X, (11 - Level) * Scale); };
    // All ten steps are checked, so one too many filled fails as well. For BIN, steps 1 and 2 must
    // be yellow and 3 to 10 green.
    for (int Level = 1; Level <= 10; ++Level)
      EXPECT_EQ(Step(Level), Level <= Case.Level ? QColor(Qt::yellow) : Case.Box) << Level;
  }
}

}  // namespace
