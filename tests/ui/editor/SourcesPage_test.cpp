// The page "Directories to be backed up" driven as a user drives it: the
// source list, its keys and menus, and the folder tools beside it; judged
// by what the list shows and by the saved task file.
#include "ui/editor/SourcesPage.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QFileSystemModel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "core/IniFileUtils.h"
#include "core/Neighbours.h"
#include "core/PlaceHolders.h"
#include "core/VolumeTestMounts.h"
#include "core/WinDevUtils.h"
#include "support/ScopedMediumPlaces.h"
#include "support/TestSupport.h"
#include "support/UiTestSupport.h"
#include "EditorTestSupport.h"
#include "tasks/backup/TaskCommands.h"
#include "ui/editor/BackupForm.h"

namespace {

using zvtest::TempDir;
using zvuitest::AnswerNextDialog;
using zveditortest::PlaceholderAnswer;
using zvuitest::Find;

// Act runs on the next popup menu once it is open; the menu closes after.
void OnNextMenu(std::function<void(QMenu*)> Act) {
  auto* Timer = new QTimer();
  Timer->setInterval(10);
  QObject::connect(Timer, &QTimer::timeout, [Timer, Act] {
    auto* Menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    if (!Menu) return;
    Timer->stop();
    Timer->deleteLater();
    Act(Menu);
    Menu->close();
  });
  Timer->start();
}

class SourcesPageTest : public ::testing::Test {
protected:
  void SetUp() override {
    for (const char* Sub : {"src/a", "src/b", "src/c/deep", "dest"}) std::filesystem::create_directories(Dir / Sub);
    zvtest::WriteFileBytes(Dir / "src/a/one.txt", "1");
    zvtest::WriteFileBytes(Dir / "src/b/two.txt", "22");
    zveditortest::WriteTwoSourceTask(File(), Dir.path());
  }
  std::string File() const { return Dir / "task.buj"; }
  std::string Key(const char* Section, const char* Name) { return ReadIniString(File(), Section, Name, "<missing>"); }
  // The editor on the task file, shown on its sources, the folders looked at.
  std::unique_ptr<TBackupForm> Open() {
    auto Form = std::make_unique<TBackupForm>();
    EXPECT_TRUE(Form->Prepare(File()));
    Form->show();
    Form->activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(Form.get()));
    Find<QTabWidget>(Form.get(), "pcMain")->setCurrentIndex(TBackupForm::pgDirs);
    Wait(Form.get());
    return Form;
  }
  static void Wait(TBackupForm* Form) {
    EXPECT_TRUE(QTest::qWaitFor([Form] { return Form->Running() == 0; }, 5000));
  }
  static void Save(TBackupForm* Form) {
    ASSERT_TRUE(Form->SaveTaskItemClick());
    Wait(Form);
  }
  static QString Shown(TBackupForm* Form, int Row, int Role = Qt::DisplayRole) {
    auto* List = Find<QListView>(Form, "SelectedDirBox");
    return List->model()->index(Row, 0).data(Role).toString();
  }

  TempDir Dir;
};

TEST_F(SourcesPageTest, F11TellsWhetherTheSelectedDirectoryIsBackedUp) {
  auto Form = Open();
  auto* List = Find<QListView>(Form.get(), "SelectedDirBox");
  Form->Task().Dirs[1].Selected = false;
  const struct {
    int Row;
    const char* Said;
  } Cases[] = {{0, "Backup of directory enabled"}, {1, "Backup of directory disabled"}};
  for (const auto& Case : Cases) {
    Form->SourcesPage()->SelectEntry(Case.Row);
    List->setFocus();
    auto Text = std::make_shared<std::string>();
    zvuitest::AnswerNextMessage(Text);
    QTest::keyClick(List, Qt::Key_F11);
    EXPECT_NE(Text->find(Case.Said), std::string::npos) << Case.Row << ": " << *Text;
  }
}

TEST_F(SourcesPageTest, UpdateViewCountsTheSelectedDirectoryAgainAndKeepsIt) {
  auto Form = Open();
  Form->SourcesPage()->SelectEntry(1);
  Wait(Form.get());
  zvtest::WriteFileBytes(Dir / "src/b/three.txt", "333");
  // F5 anywhere in the window.
  QTest::keyClick(Form.get(), Qt::Key_F5);
  ASSERT_TRUE(QTest::qWaitFor([&] { return Form->Running() == 0 && Form->Task().Dirs[1].ICount == 2; }, 5000));
  EXPECT_EQ(Form->SourcesPage()->CurrentEntry(), 1);
  EXPECT_NE(Shown(Form.get(), 1, Qt::ToolTipRole).indexOf(QStringLiteral("2 files totaling")), -1);

  // The button on the selection pages is there for a source too big to be
  // counted after every change.
  auto* Button = Find<QPushButton>(Form.get(), "btUpdateView");
  EXPECT_TRUE(Button->isVisible());
  EXPECT_FALSE(Button->isEnabled());
  Form->Task().Dirs[0].TCount = 6000;
  Form->SourcesPage()->SelectEntry(0);
  ASSERT_TRUE(Button->isEnabled());
  zvtest::WriteFileBytes(Dir / "src/a/four.txt", "4");
  zvuitest::Click(Form.get(), "btUpdateView");
  ASSERT_TRUE(QTest::qWaitFor([&] { return Form->Running() == 0 && Form->Task().Dirs[0].ICount == 2; }, 5000));
  EXPECT_EQ(Form->SourcesPage()->CurrentEntry(), 0);
  EXPECT_FALSE(Button->isEnabled());
}

// A task written by hand has no counts: an entry is counted when it is
// shown, and the one shown when the task opens is counted anew whenever the
// preferences ask for it ("Always scan directories ...").
TEST_F(SourcesPageTest, EntriesAreCountedWhenShownAndAtOpeningAsThePreferencesSay) {
  const bool Saved = ZvSettings.StartSettings.ScanOnStart;
  for (const bool ScanOnStart : {false, true}) {
    SCOPED_TRACE(ScanOnStart ? "always scan" : "scan what lacks counts");
    ZvSettings.StartSettings.ScanOnStart = ScanOnStart;
    // The first entry with counts that are out of date, the second without.
    WriteIniString(File(), "Dir000", "FileCount", "7");
    WriteIniString(File(), "Dir000", "ByteCountL", "70");
    WriteIniString(File(), "Dir001", "FileCount", "-1");
    auto Form = Open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return Form->Running() == 0; }, 5000));
    EXPECT_EQ(Form->Task().Dirs[0].ICount, ScanOnStart ? 1 : 7);
    EXPECT_NE(Shown(Form.get(), 1, Qt::ToolTipRole).indexOf(QStringLiteral("Files not counted yet")), -1);
    Form->SourcesPage()->SelectEntry(1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return Form->Running() == 0 && Form->Task().Dirs[1].ICount == 1; }, 5000));
    EXPECT_NE(Shown(Form.get(), 1, Qt::ToolTipRole).indexOf(QStringLiteral("1 file totaling")), -1);
    EXPECT_FALSE(Form->Task().Dirs[1].DoUpdate);
    Form->hide();
  }
  ZvSettings.StartSettings.ScanOnStart = Saved;
}

TEST_F(SourcesPageTest, TheListShowsThePathAsStoredFittedToItsWidth) {
  const std::string Typed = Dir / "%username%-files";
  std::filesystem::create_directories(ExpandPathPlaceholders(Typed));
  const std::string Long = Dir / "a folder with a rather long name/and another one below it/and the last";
  std::filesystem::create_directories(Long);
  {
    TBackupTaskData Task;
    ResetTaskSettings(Task);
    Task.Destination = Dir / "dest";
    for (const std::string& Path : {Typed, Long}) {
      TExtensionList Entry(TTimePeriod(), sdmNormal);
      Entry.VPath = Path;
      Task.Dirs.push_back(Entry);
    }
    TTaskFileResult Result;
    ASSERT_TRUE(WriteTaskFile(File(), Task, TTaskWriteOptions(), Result)) << Result.ErrorText;
  }
  auto Form = Open();
  auto* List = Find<QListView>(Form.get(), "SelectedDirBox");
  List->setFixedWidth(QFontMetrics(List->font()).horizontalAdvance(QString::fromStdString(Long)));
  QTest::qWait(50);
  // The placeholder as the user wrote it; the hint names the folder it is now.
  EXPECT_TRUE(Shown(Form.get(), 0).startsWith(QString::fromStdString(Typed))) << Shown(Form.get(), 0).toStdString();
  EXPECT_TRUE(Shown(Form.get(), 0, Qt::ToolTipRole).startsWith(QString::fromStdString(ExpandPathPlaceholders(Typed))));
  // A path too long for the list is shortened in its middle.
  const QString Fitted = Shown(Form.get(), 1);
  EXPECT_NE(Fitted.indexOf(QStringLiteral("...")), -1) << Fitted.toStdString();
  EXPECT_TRUE(Fitted.endsWith(QStringLiteral("and the last [all]"))) << Fitted.toStdString();
  EXPECT_LT(QFontMetrics(List->font()).horizontalAdvance(Fitted), List->viewport()->width());
}

TEST_F(SourcesPageTest, APlaceholderGoesAtTheCaretOrInPlaceOfTheSelection) {
  const std::string Folder = Dir / "src/c";
  const struct {
    const char* Name;
    std::function<void(QLineEdit* Field, TBackupForm* Form)> Act;
    std::string Expected;
  } Cases[] = {
      {"caret at the start", [](QLineEdit* Field, TBackupForm*) { Field->setCursorPosition(0); },
       "%username%" + Folder},
      {"caret at the end", [](QLineEdit* Field, TBackupForm*) { Field->end(false); }, Folder + "%username%"},
      {"a part selected",
       [&Folder](QLineEdit* Field, TBackupForm*) { Field->setSelection(static_cast<int>(Folder.size()) - 5, 5); },
       Folder.substr(0, Folder.size() - 5) + "%username%"},
      // "2 directories selected!" is no path to insert into.
      {"several folders chosen in the tree",
       [this](QLineEdit*, TBackupForm* Form) {
         QTreeView* Tree = Form->SourcesPage()->FolderTree();
         auto* Model = qobject_cast<QFileSystemModel*>(Tree->model());
         for (const char* Sub : {"src/a", "src/b"})
           Tree->selectionModel()->select(Model->index(QString::fromStdString(Dir / Sub)),
                                          QItemSelectionModel::Select | QItemSelectionModel::Rows);
       },
       "%username%"},
  };
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    auto Form = Open();
    auto* Field = Find<QLineEdit>(Form.get(), "edFolder");
    Field->setText(QString::fromStdString(Folder));
    Field->setFocus();
    Case.Act(Field, Form.get());
    PlaceholderAnswer Answer("%username%");
    zvuitest::Click(Form.get(), "PhPathBtn");
    EXPECT_EQ(Answer.Calls, 1);
    EXPECT_EQ(Answer.AskedKind, ptPath);
    EXPECT_EQ(Field->text().toStdString(), Case.Expected);
  }
}

TEST_F(SourcesPageTest, TheFolderFieldsHintShowsATextItCutsOff) {
  auto Form = Open();
  auto* Field = Find<QLineEdit>(Form.get(), "edFolder");
  const QString Long = QString::fromStdString(Dir / std::string(200, 'x'));
  const struct {
    QString Text;
    QString Hint;
  } Cases[] = {{Long, Long}, {QStringLiteral("/srv"), QString()}};
  for (const auto& Case : Cases) {
    Field->setText(Case.Text);
    EXPECT_EQ(Field->toolTip(), Case.Hint) << Case.Text.toStdString();
  }
}

TEST_F(SourcesPageTest, SelectAndAddStartsAtTheFolderFieldAndWritesTheChoiceBack) {
  auto Form = Open();
  auto* Field = Find<QLineEdit>(Form.get(), "edFolder");
  // The field names a folder that does not exist (yet): the picker starts
  // in the deepest one that does.
  Field->setText(QString::fromStdString(Dir / "src/c/deep/not/there"));
  AnswerNextDialog([](QDialog* D) { zvuitest::Click(D, "btbOK"); });
  zvuitest::Click(Form.get(), "btFolder");
  ASSERT_TRUE(QTest::qWaitFor([&] { return Form->Running() == 0 && Form->Task().Dirs.size() == 3; }, 5000));
  const std::string Deep = Dir / "src/c/deep";
  EXPECT_EQ(Form->Task().Dirs[1].VPath, Deep);
  EXPECT_EQ(Field->text().toStdString(), Deep);
}

TEST_F(SourcesPageTest, TheFolderTreeHasItsOwnMenu) {
  auto Form = Open();
  QTreeView* Tree = Form->SourcesPage()->FolderTree();
  auto* Model = qobject_cast<QFileSystemModel*>(Tree->model());
  Tree->setCurrentIndex(Model->index(QString::fromStdString(Dir / "src/c")));
  Tree->selectionModel()->select(Tree->currentIndex(), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  QStringList Items;
  OnNextMenu([&Items](QMenu* Menu) {
    for (QAction* Action : Menu->actions()) Items << Action->text();
    Menu->findChild<QAction*>(QStringLiteral("itmTreeAdd"))->trigger();
  });
  QContextMenuEvent Event(QContextMenuEvent::Mouse, QPoint(5, 5), Tree->viewport()->mapToGlobal(QPoint(5, 5)));
  QApplication::sendEvent(Tree->viewport(), &Event);
  EXPECT_EQ(Items, QStringList({QStringLiteral("&Add to task"), QStringLiteral("&Update")}));
  EXPECT_FALSE(Form->NavigationMenu()->isVisible());
  ASSERT_TRUE(QTest::qWaitFor([&] { return Form->Running() == 0 && Form->Task().Dirs.size() == 3; }, 5000));
  EXPECT_EQ(Form->Task().Dirs[1].VPath, std::string(Dir / "src/c"));

  // F6 reads the selected folder again and keeps it in view.
  std::filesystem::create_directories(Dir / "src/c/new");
  Tree->setFocus();
  QTest::keyClick(Tree, Qt::Key_F6);
  auto* Fresh = qobject_cast<QFileSystemModel*>(Tree->model());
  EXPECT_EQ(Fresh->filePath(Tree->currentIndex()).toStdString(), std::string(Dir / "src/c"));
  EXPECT_TRUE(QTest::qWaitFor([&] { return Fresh->index(QString::fromStdString(Dir / "src/c/new")).isValid(); }, 5000));
}

// A source on a medium, typed as ":LABEL:/folder", is read where the medium
// is mounted and stays in the task as typed.
TEST_F(SourcesPageTest, ASourceTypedInVolumeFormIsReadFromItsMedium) {
  const std::string Label = zvtest::UniqueLabel("ZvEd");
  zvtest::LabelledImage Medium(Dir, "ext4", Label);
  if (!Medium.Mounted()) GTEST_SKIP() << Medium.Why();
  InstallMountDriveRoots();
  std::filesystem::create_directories(Medium.MountPoint() + "/photos");
  zvtest::WriteFileBytes(Medium.MountPoint() + "/photos/p.jpg", "jpeg");
  const std::string Typed = ":" + Label + ":/photos";
  {
    auto Form = Open();
    // The tree fills the field with the folder it selects once its model has
    // loaded; the path is typed over that, as a user would.
    auto* Field = Find<QLineEdit>(Form.get(), "edFolder");
    static_cast<void>(QTest::qWaitFor([Field] { return !Field->text().isEmpty(); }, 3000));
    Field->setFocus();
    Field->selectAll();
    zvuitest::Type(Form.get(), "edFolder", QString::fromStdString(Typed));
    zvuitest::Click(Form.get(), "AddBtn");
    ASSERT_TRUE(QTest::qWaitFor([&] { return Form->Running() == 0 && Form->Task().Dirs.size() == 3; }, 5000));
    const TExtensionList& Entry = Form->Task().Dirs[1];
    EXPECT_EQ(Entry.VPath, Typed);
    EXPECT_EQ(Entry.SPath, Medium.MountPoint() + "/photos");
    EXPECT_TRUE(Entry.IsAvailable);
    EXPECT_EQ(Entry.ICount, 1);
    EXPECT_TRUE(Shown(Form.get(), 1).startsWith(QString::fromStdString(Typed)));
    Save(Form.get());
  }
  EXPECT_EQ(Key("Dir001", "Source"), Typed);
  // Opened again, the entry is found on its medium.
  auto Form = Open();
  EXPECT_TRUE(Form->Task().Dirs[1].IsAvailable);
  EXPECT_EQ(Form->Task().Dirs[1].SPath, Medium.MountPoint() + "/photos");
}

// A source stored with its disk's label, the disk mounted elsewhere now:
// the editor reads and counts it where the disk is, as a run does, and
// shows it as the folder on that disk.
TEST_F(SourcesPageTest, ASourceWhoseLabelledDiskMovedIsCountedWhereTheDiskIs) {
  const std::string Label = zvtest::UniqueLabel("ZvMv");
  zvtest::LabelledImage Medium(Dir, "ext4", Label);
  if (!Medium.Mounted()) GTEST_SKIP() << Medium.Why();
  InstallMountDriveRoots();
  std::filesystem::create_directories(Medium.MountPoint() + "/photos");
  zvtest::WriteFileBytes(Medium.MountPoint() + "/photos/p.jpg", "jpeg");
  // Stored where the desktop mounted the disk before: a media folder whose
  // disk is away now. Only such a place follows the label.
  const zvtest::ScopedMediumPlaces Places(Dir / "places");
  WriteIniString(File(), "Dir000", "Source", Places.MediaOfUser() + "/" + Label + "/photos");
  WriteIniString(File(), "Dir000", "Volume", Label);
  WriteIniString(File(), "Dir000", "FileCount", "-1");
  auto Form = Open();
  ASSERT_TRUE(QTest::qWaitFor([&] { return Form->Running() == 0 && Form->Task().Dirs[0].ICount == 1; }, 5000))
      << Form->Task().Dirs[0].ICount;
  EXPECT_EQ(Form->Task().Dirs[0].SPath, Medium.MountPoint() + "/photos");
  EXPECT_TRUE(Shown(Form.get(), 0).startsWith(QString::fromStdString(":" + Label + ":/photos")))
      << Shown(Form.get(), 0).toStdString();
}

}  // namespace
