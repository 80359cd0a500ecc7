// The folder picker on a home folder of its own: where it starts, what it
// hands back, the history and geometry it keeps in its INI section, the
// buttons and keys, the file list, and deleting a folder to the trash or
// for good without following a link.
#include "ui/common/ShellDirDlg.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFileSystemModel>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QSortFilterProxyModel>
#include <QTest>
#include <QToolButton>
#include <QTreeView>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/IniFileUtils.h"
#include "support/TestSupport.h"
#include "support/UiTestSupport.h"

namespace {

using zvuitest::AnswerNextDialog;
using zvuitest::Find;

// Runs the folder picker against real folders in a temporary directory and checks both the window
// and what is left on disk. The fixture builds the folders and points the environment at them,
// then a test queues callbacks and calls Execute, which blocks until the picker closes; boxes the
// picker opens take the later callbacks in order. The tree reads folders in the background, so
// tests wait for rows or paths instead of expecting them at once. Existence is tested with lstat,
// which looks at a link itself and not at its target.
bool Exists(const std::string& Path) {
  struct stat St;
  return lstat(Path.c_str(), &St) == 0;
}

class ShellDirDialogTest : public testing::Test {
protected:
  // HOME and the XDG variables point into the temporary directory, so the desktop, the documents
  // folder, the configuration and the trash used by the tests lie there and not in the real home
  // of whoever runs them.
  ShellDirDialogTest()
      : home_("HOME", Dir.path()), config_("XDG_CONFIG_HOME", Dir / ".config"), data_("XDG_DATA_HOME", Dir / "data"),
        runtime_("XDG_RUNTIME_DIR", Dir / "run") {
    // The braces stand outside the single quotes because bash does not expand them inside quotes,
    // and bash is called by name because a plain sh need not expand them at all.
    const std::string Make = "mkdir -p '" + Dir.path() + "'/{Desktop/Work,Documents,data,run,.config} '" +
                             Dir.path() + "'/disk/{a/b,c,.hidden} && touch '" + Dir.path() + "'/disk/c/{x.txt,y.zip}";
    EXPECT_EQ(zvtest::Run("bash -c \"" + Make + "\"").exitCode, 0);
  }

  // Runs the picker on Dir with Answer.
  bool Pick(std::function<void(QDialog*)> Answer, std::string& Result, const std::string& Home = "",
            bool FileView = false, bool ZipAsFiles = true) {
    AnswerNextDialog(std::move(Answer));
    return Picker.Execute("Destination folder", false, FileView, ZipAsFiles, Home, Result);
  }

  std::string Disk(const std::string& Name) const { return Dir / ("disk/" + Name); }

  // The order of these members matters: they are constructed from top to bottom, so the directory
  // exists before the variables take its path, and the variables are set before the picker is
  // constructed.
  zvtest::TempDir Dir;
  zvtest::ScopedEnv home_, config_, data_, runtime_;
  TShellDirDialog Picker;
};

QTreeView* Tree(QDialog* D) { return Find<QTreeView>(D, "ShellTreeView"); }
QFileSystemModel* TreeModel(QDialog* D) { return D->findChild<QFileSystemModel*>("TreeModel"); }
QString Field(QDialog* D) { return Find<QComboBox>(D, "cbxSelectedDir")->currentText(); }
bool OkEnabled(QDialog* D) { return Find<QPushButton>(D, "btbOK")->isEnabled(); }
// Empty when the tree has no current row, as filePath gives an empty string for an invalid index.
std::string TreePath(QDialog* D) { return TreeModel(D)->filePath(Tree(D)->currentIndex()).toStdString(); }

// The names the tree shows below Path, once it has read them.
QStringList TreeNames(QDialog* D, const std::string& Path, int Wanted) {
  QFileSystemModel* Model = TreeModel(D);
  const QModelIndex Parent = Model->index(QString::fromStdString(Path));
  // QFileSystemModel reads folders in a thread of its own and delivers rows through the event
  // loop, which qWaitFor keeps running for up to five seconds. Wanted is a lower bound, and on a
  // timeout the names found so far are returned, so the caller's comparison shows what is there.
  Model->fetchMore(Parent);
  QStringList Names;
  (void)QTest::qWaitFor([&] { return Model->rowCount(Parent) >= Wanted; }, 5000);
  for (int i = 0; i < Model->rowCount(Parent); ++i) Names << Model->fileName(Model->index(i, 0, Parent));
  Names.sort();
  return Names;
}

TEST_F(ShellDirDialogTest, StartsOnTheFolderAndHandsItBackWithADelimiter) {
  std::string Result = Disk("a/b");
  EXPECT_TRUE(Pick(
      [&](QDialog* D) {
        EXPECT_EQ(D->windowTitle(), "Destination folder");
        EXPECT_TRUE(Find<QToolButton>(D, "spbComputer")->isChecked());
        EXPECT_EQ(Field(D).toStdString(), Disk("a/b"));
        EXPECT_EQ(TreePath(D), Disk("a/b"));
        EXPECT_TRUE(OkEnabled(D));
        EXPECT_NE(Find<QLabel>(D, "laVolHint")->text().indexOf(" free of "), -1);
        zvuitest::Click(D, "btbOK");
      },
      Result));
  EXPECT_EQ(Result, Disk("a/b") + "/");

  // Cancel must leave the caller's string untouched, even one that is no folder. The history then
  // holds just the folder confirmed before, stored without the delimiter that the result carries.
  Result = "unchanged";
  EXPECT_FALSE(Pick([](QDialog* D) { zvuitest::Click(D, "btbCancel"); }, Result, Disk("a")));
  EXPECT_EQ(Result, "unchanged");
  EXPECT_EQ(Picker.History(), std::vector<std::string>{Disk("a/b")});
}

TEST_F(ShellDirDialogTest, WithoutFolderStartsOnTheDesktopWithNothingChosen) {
  // An empty start folder means the desktop is shown with no current row, so OK stays disabled
  // until a folder is chosen. The empty Home hides the button for the default folder.
  std::string Result;
  EXPECT_TRUE(Pick(
      [&](QDialog* D) {
        EXPECT_TRUE(Find<QToolButton>(D, "spbDesktop")->isChecked());
        EXPECT_FALSE(Tree(D)->currentIndex().isValid());
        EXPECT_FALSE(OkEnabled(D));
        EXPECT_FALSE(Find<QToolButton>(D, "spbHome")->isVisible());
        // Also waits until the desktop has been read, before one of its folders is made current.
        EXPECT_EQ(TreeNames(D, Dir / "Desktop", 1), QStringList{"Work"});
        Tree(D)->setCurrentIndex(TreeModel(D)->index(QString::fromStdString(Dir / "Desktop/Work")));
        EXPECT_TRUE(OkEnabled(D));
        EXPECT_EQ(Field(D).toStdString(), Dir / "Desktop/Work");
        zvuitest::Click(D, "btbOK");
      },
      Result));
  EXPECT_EQ(Result, Dir / "Desktop/Work/");
}

TEST_F(ShellDirDialogTest, MissingFolderStartsInTheDocumentsFolder) {
  // The fixture never makes this folder, so the picker has to fall back.
  std::string Result = Disk("gone");
  Pick(
      [&](QDialog* D) {
        EXPECT_EQ(Field(D).toStdString(), Dir / "Documents");
        zvuitest::Click(D, "btbCancel");
      },
      Result);
}

TEST_F(ShellDirDialogTest, TypedFolderMovesTheTreeAndEnterTakesAFolderStillToBeMade) {
  std::string Result = Disk("a");
  EXPECT_TRUE(Pick(
      [&](QDialog* D) {
        QLineEdit* Edit = Find<QComboBox>(D, "cbxSelectedDir")->lineEdit();
        Edit->clear();
        zvuitest::Type(D, "cbxSelectedDir", QString::fromStdString(Disk("c")));
        EXPECT_EQ(TreePath(D), Disk("c"));
        EXPECT_TRUE(OkEnabled(D));
        // Typed behind the text already there, so the field reads "c/new". That folder does not
        // exist, which disables OK.
        zvuitest::Type(D, "cbxSelectedDir", "/new");
        EXPECT_EQ(Field(D).toStdString(), Disk("c/new"));
        EXPECT_FALSE(OkEnabled(D));
        // Enter works where OK does not: the call returns true and hands back the path with its
        // delimiter.
        zvuitest::Key(D, Qt::Key_Return);
      },
      Result));
  EXPECT_EQ(Result, Disk("c/new/"));
}

TEST_F(ShellDirDialogTest, HistoryAndGeometryLiveInTheIniSection) {
  const std::string Ini = Dir / "Zembra.ini";
  std::string Entries;
  // Fifteen entries fill the history, so the pick below has to push one out.
  for (int i = 0; i < 15; ++i) Entries += "History" + std::to_string(i) + "=/old/" + std::to_string(i) + "\r\n";
  zvtest::WriteFileBytes(Ini, "[Directories]\r\n" + Entries + "Top=0\r\nDirWidth=420\r\nFileWidth=250\r\nFileview=1\r\n");
  Picker.LoadFromIni(Ini, "Directories");
  std::string Result = Disk("c");
  EXPECT_TRUE(Pick(
      [&](QDialog* D) {
        auto* Combo = Find<QComboBox>(D, "cbxSelectedDir");
        EXPECT_EQ(Combo->count(), 15);
        EXPECT_EQ(Combo->itemText(0), "/old/0");
        // A stored top of 0 centres the window on the screen.
        const QRect Screen = QGuiApplication::primaryScreen()->availableGeometry();
        EXPECT_NEAR(D->frameGeometry().center().x(), Screen.center().x(), 2);
        // Without the file view offered the window is as wide as the tree.
        EXPECT_FALSE(Find<QWidget>(D, "PanelRight")->isVisible());
        EXPECT_EQ(Find<QWidget>(D, "PanelLeft")->width(), 420);
        zvuitest::Click(D, "btbOK");
      },
      Result));
  // Read from disk after Execute has returned, so these checks see what the picker wrote. The
  // chosen folder goes to History0, each old entry moves down by one, and "/old/14" drops off the
  // end, which keeps the count at 15.
  const TMemIniFile File(Ini);
  EXPECT_EQ(File.ReadString("Directories", "History0", ""), Disk("c"));
  EXPECT_EQ(File.ReadString("Directories", "History1", ""), "/old/0");
  EXPECT_EQ(File.ReadString("Directories", "History14", ""), "/old/13");
  EXPECT_FALSE(File.ValueExists("Directories", "History15"));
  // The real position replaces the stored 0. FileWidth and Fileview come through unchanged
  // although this run did not offer the file view, so the next run that does can use them.
  EXPECT_NE(File.ReadInteger("Directories", "Top", 0), 0);
  EXPECT_EQ(File.ReadInteger("Directories", "DirWidth", 0), 420);
  EXPECT_EQ(File.ReadInteger("Directories", "FileWidth", 0), 250);
  EXPECT_TRUE(File.ReadBool("Directories", "Fileview", false));

  // The next picker of the program starts with that history and geometry.
  TShellDirDialog Next;
  Next.LoadFromIni(Ini, "Directories");
  EXPECT_EQ(Next.History().front(), Disk("c"));
  // Fileview=1 opens the right panel at once in this run, since the Execute below offers the file
  // view.
  AnswerNextDialog([&](QDialog* D) {
    EXPECT_TRUE(Find<QWidget>(D, "PanelRight")->isVisible());
    EXPECT_EQ(Find<QWidget>(D, "PanelRight")->width(), 250);
    zvuitest::Click(D, "btbCancel");
  });
  Result = Disk("a");
  Next.Execute("", false, true, true, "", Result);
}

TEST_F(ShellDirDialogTest, FileListShowsTheFilesOfTheFolderAndZipArchivesGoWhereAsked) {
  for (bool ZipAsFiles : {true, false}) {
    SCOPED_TRACE(ZipAsFiles ? "zip as file" : "zip in the tree");
    std::string Result = Disk("c");
    Pick(
        [&](QDialog* D) {
          const int Narrow = D->width();
          Find<QCheckBox>(D, "cbxFiles")->setChecked(true);
          EXPECT_TRUE(Find<QWidget>(D, "PanelRight")->isVisible());
          EXPECT_GT(D->width(), Narrow + 300);
          auto* List = Find<QTreeView>(D, "ShellListView");
          const QStringList Want = ZipAsFiles ? QStringList{"x.txt", "y.zip"} : QStringList{"x.txt"};
          QStringList Names;
          // The rows arrive in the background, so the list is collected anew on each poll. Names
          // lives outside the lambda so that the last state can be printed on failure.
          EXPECT_TRUE(QTest::qWaitFor(
              [&] {
                Names.clear();
                for (int i = 0; i < List->model()->rowCount(List->rootIndex()); ++i)
                  Names << List->model()->index(i, 0, List->rootIndex()).data().toString();
                Names.sort();
                return Names == Want;
              },
              5000))
              << Names.join(',').toStdString();
          // The tree holds the archive only when the list does not.
          EXPECT_EQ(TreeNames(D, Disk("c"), ZipAsFiles ? 0 : 1), ZipAsFiles ? QStringList{} : QStringList{"y.zip"});
          if (!ZipAsFiles) {
            // An archive shown in the tree can be made current, but it is no folder to hand back,
            // so OK stays off.
            Tree(D)->setCurrentIndex(TreeModel(D)->index(QString::fromStdString(Disk("c/y.zip"))));
            EXPECT_FALSE(OkEnabled(D));
          }
          Find<QCheckBox>(D, "cbxFiles")->setChecked(false);
          EXPECT_FALSE(Find<QWidget>(D, "PanelRight")->isVisible());
          // Back to the tree's width (the splitter may have moved a little).
          EXPECT_NEAR(D->width(), Narrow, 10);
          zvuitest::Click(D, "btbCancel");
        },
        Result, "", true, ZipAsFiles);
  }
}

TEST_F(ShellDirDialogTest, UpHomeAndNewFolder) {
  std::string Result = Disk("a/b");
  // The path runs from a/b up to a by key, up to disk by button, down into the new folder, and
  // then to c, which was passed to Execute as the default folder.
  AnswerNextDialog([&](QDialog* D) {
    zvuitest::Key(D, Qt::Key_U, Qt::ControlModifier);
    EXPECT_EQ(TreePath(D), Disk("a"));
    zvuitest::Click(D, "spbUp");
    EXPECT_EQ(TreePath(D), Dir / "disk");
    // The input box opens during this key press and takes the second callback, so the folder is
    // there when the next line runs. Both levels of "new/inner" are made in one go, below the
    // folder that was current.
    zvuitest::Key(D, Qt::Key_N, Qt::ControlModifier);  // "new/inner"
    EXPECT_TRUE(Exists(Disk("new/inner")));
    EXPECT_EQ(TreePath(D), Disk("new/inner"));
    zvuitest::Click(D, "spbHome");
    EXPECT_EQ(TreePath(D), Disk("c"));
    // Keys act in the active window; the offscreen platform has no window
    // manager to give the picker back the activation after the input.
    D->activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(D));
    zvuitest::Key(D, Qt::Key_D, Qt::ControlModifier);
    EXPECT_TRUE(Find<QToolButton>(D, "spbMyFiles")->isChecked());
    zvuitest::Click(D, "btbOK");
  });
  AnswerNextDialog([&](QDialog* Input) {
    // The title names the folder that the new one goes into.
    EXPECT_EQ(Input->windowTitle().toStdString(), Dir / "disk");
    Find<QLineEdit>(Input, "TextFeld")->setText("new/inner");
    zvuitest::Click(Input, "OKBtn");
  });
  EXPECT_TRUE(Picker.Execute("", false, false, true, Disk("c"), Result));
}

TEST_F(ShellDirDialogTest, ChosenFolderStaysChosenWhileTheTreeRereadsItsFolder) {
  std::string Result = Disk("c");
  Pick(
      [&](QDialog* D) {
        QTreeView* View = Tree(D);
        QFileSystemModel* Model = TreeModel(D);
        const QModelIndex Sibling = Model->index(QString::fromStdString(Disk("a")));
        // The model moves the current row to a neighbour while it rebuilds
        // the folder's rows; the next change of the folder puts it back.
        View->selectionModel()->setCurrentIndex(Sibling, QItemSelectionModel::ClearAndSelect);
        ASSERT_EQ(zvtest::Run("mkdir '" + Disk("new1") + "'").exitCode, 0);
        // Waiting runs the event loop, through which the model hears of the new folder. The field
        // has to agree with the tree once the row is back on "c".
        EXPECT_TRUE(QTest::qWaitFor([&] { return TreePath(D) == Disk("c"); }, 5000)) << TreePath(D);
        EXPECT_EQ(Field(D).toStdString(), Disk("c"));
        // A folder the user picks stays picked ("a" is the row above "c").
        View->setFocus();
        QTest::keyClick(View, Qt::Key_Up);
        EXPECT_EQ(TreePath(D), Disk("a"));
        ASSERT_EQ(zvtest::Run("mkdir '" + Disk("new2") + "'").exitCode, 0);
        // The names are not needed here; the call gives the model time to read the folder again
        // before the choice is checked.
        TreeNames(D, Dir / "disk", 4);
        EXPECT_EQ(TreePath(D), Disk("a"));
        zvuitest::Click(D, "btbCancel");
      },
      Result);
}

TEST_F(ShellDirDialogTest, MissingDefaultFolderIsReportedAndLeavesTheHistory) {
  const std::string Gone = Disk("gone");
  // The folder has to exist for the first pick, which puts it into the history. It is removed
  // afterwards, so that it is remembered but missing.
  ASSERT_EQ(zvtest::Run("mkdir '" + Gone + "'").exitCode, 0);
  std::string Result = Gone;
  Pick([](QDialog* D) { zvuitest::Click(D, "btbOK"); }, Result);
  ASSERT_EQ(Picker.History().front(), Gone);
  ASSERT_EQ(rmdir(Gone.c_str()), 0);

  QString Message;
  AnswerNextDialog([&](QDialog* D) {
    EXPECT_EQ(Find<QToolButton>(D, "spbHome")->toolTip().toStdString(), "Default: " + Gone);
    zvuitest::Click(D, "spbHome");
    // The message box has been answered by the time the click returns, and the entry must already
    // be gone from the open window. It stays out of the history even though this picker is then
    // cancelled.
    EXPECT_EQ(Find<QComboBox>(D, "cbxSelectedDir")->findText(QString::fromStdString(Gone)), -1);
    zvuitest::Click(D, "btbCancel");
  });
  AnswerNextDialog([&](QDialog* Box) {
    Message = Find<QLabel>(Box, "stInfo")->text();
    zvuitest::Click(Box, "btClose");
  });
  Result = Disk("a");
  Picker.Execute("", false, false, true, Gone, Result);
  EXPECT_EQ(Message.toStdString(), "Directory not found:\n" + Gone + "!");
  EXPECT_TRUE(std::find(Picker.History().begin(), Picker.History().end(), Gone) == Picker.History().end());
}

TEST_F(ShellDirDialogTest, DeleteGoesToTheTrashOrForGoodAndNeverFollowsALink) {
  struct Case {
    const char* Name;
    const char* Answer;  // button of the question
    bool Gone;
    bool InTrash;
    const char* Message;
  } Cases[] = {
      {"cancel", "btCancel", false, false, nullptr},
      // sub, the link (removed itself) and the folder; the file in sub.
      {"definitely", "btAnswer0", true, false, "3 directories with 1 files deleted!"},
      {"to the trash", "btAnswer1", true, true, " moved to the Trash!"},
  };
  // A folder outside that a link inside the doomed folder points to.
  const std::string Outside = Dir / "outside";
  ASSERT_EQ(zvtest::Run("mkdir -p '" + Outside + "' && touch '" + Outside + "/keep.txt'").exitCode, 0);
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    // A name of its own for each case: the tree still knows a folder that
    // went a moment ago.
    const std::string Name = std::string("doomed-") + C.Answer;
    const std::string Doomed = Disk(Name);
    // The doomed folder holds sub with one file, and a link to a folder outside. Following that
    // link while deleting would take keep.txt with it.
    ASSERT_EQ(zvtest::Run("mkdir -p '" + Doomed + "/sub' && touch '" + Doomed + "/sub/f1' && ln -sfn '" + Outside +
                          "' '" + Doomed + "/link'")
                  .exitCode,
              0);
    QString Question, Message;
    AnswerNextDialog([&](QDialog* D) {
      // The trigger returns after the question, and the message if there is one, have been
      // answered by the callbacks queued below.
      D->findChild<QAction*>("itmDelete")->trigger();
      // The tree went up before the folder went.
      if (C.Gone) { EXPECT_EQ(TreePath(D), Dir / "disk"); }
      zvuitest::Click(D, "btbCancel");
    });
    AnswerNextDialog([&](QDialog* Ask) {
      Question = Find<QLabel>(Ask, "stCaption")->text();
      // Enter alone would answer Cancel.
      EXPECT_EQ(Ask->focusWidget(), Ask->findChild<QWidget*>("btCancel"));
      zvuitest::Click(Ask, C.Answer);
    });
    // Cancel deletes nothing and brings no message, so no answer is queued for one.
    if (C.Message)
      AnswerNextDialog([&](QDialog* Box) {
        Message = Find<QLabel>(Box, "stInfo")->text();
        zvuitest::Click(Box, "btClose");
      });
    std::string Result = Doomed;
    Picker.Execute("", false, false, true, "", Result);
    EXPECT_EQ(Question.toStdString(), "Delete \"" + Doomed + "\"");
    EXPECT_EQ(Exists(Doomed), !C.Gone);
    EXPECT_TRUE(Exists(Outside + "/keep.txt"));
    // The trash lies below data because the fixture sets XDG_DATA_HOME to it. A definite delete
    // must leave nothing there.
    EXPECT_EQ(Exists(Dir / ("data/Trash/files/" + Name + "/sub/f1")), C.InTrash);
    if (C.Message) { EXPECT_TRUE(Message.endsWith(C.Message)) << Message.toStdString(); }
    // The cancelled case leaves its folder behind; clearing it and the trash gives the next case a
    // fresh start.
    zvtest::Run("rm -rf '" + Doomed + "' '" + Dir.path() + "/data/Trash'");
  }
}

}  // namespace

namespace {

TEST_F(ShellDirDialogTest, TheProgramsPickerKeepsItsSettingsInTheSectionItWasGiven) {
  const std::string Ini = Dir / "ZvMailBackup.ini";
  zvtest::WriteFileBytes(Ini, "[Directories]\r\nHistory0=/srv/mail\r\n");
  // Sets the INI file and section for SelectFolder, which takes neither as a parameter. It has to
  // come first, as the history entry is expected when the window opens.
  SetFolderDialogIni(Ini, "Directories");
  AnswerNextDialog([](QDialog* D) {
    EXPECT_EQ(Find<QComboBox>(D, "cbxSelectedDir")->itemText(0), "/srv/mail");
    zvuitest::Click(D, "btbOK");
  });
  std::string Result = Disk("c");
  EXPECT_TRUE(SelectFolder("Export folder", false, false, "", Result));
  EXPECT_EQ(Result, Disk("c") + "/");
  // The pick must be in the file as soon as SelectFolder returns, with the old entry moved to
  // History1.
  const TMemIniFile File(Ini);
  EXPECT_EQ(File.ReadString("Directories", "History0", ""), Disk("c"));
  EXPECT_EQ(File.ReadString("Directories", "History1", ""), "/srv/mail");
}

}  // namespace
