#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QRadioButton>
#include <QListWidget>
#include <QMouseEvent>
#include <QScreen>
#include <QToolTip>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTreeView>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include <filesystem>

#include "engine/ZipWrite.h"

#include "programs/restore_tool/ui/DetailInfoDlg.h"
#include "programs/restore_tool/ui/RestoreMain.h"
#include "support/OwnGzCopy.h"
#include "support/TestSupport.h"
#include "support/UiTestSupport.h"

namespace {

namespace fs = std::filesystem;
using zvtest::ShellQuote;

// The state image the zip list keeps beside each row's icon.
constexpr int kStateRole = Qt::UserRole + 2;

QTreeWidgetItem* Row(QTreeWidget* List, const QString& Name) {
  for (int I = 0; I < List->topLevelItemCount(); ++I)
    if (List->topLevelItem(I)->text(0) == Name) return List->topLevelItem(I);
  return nullptr;
}

QTreeWidgetItem* ChildNode(QTreeWidgetItem* Node, const QString& Start) {
  for (int I = 0; I < Node->childCount(); ++I)
    if (Node->child(I)->text(0).startsWith(Start)) return Node->child(I);
  return nullptr;
}

void MoveOver(QTreeWidget* List, QTreeWidgetItem* Item) {
  const QPoint Pos = List->visualItemRect(Item).center();
  QMouseEvent Move(QEvent::MouseMove, Pos, List->viewport()->mapToGlobal(Pos), Qt::NoButton, Qt::NoButton,
                   Qt::NoModifier);
  QCoreApplication::sendEvent(List->viewport(), &Move);
}

TEST(DetailInfoDialogTest, TheDetailsOpenAndCloseAgain) {
  TDetailInfoDialog Dialog;
  Dialog.Prepare("", "2 files copied - 1 errors", iiError, {"Error restoring file: a", "   Error - b"});
  EXPECT_EQ(Dialog.windowTitle(), QStringLiteral("Information"));
  auto* List = zvuitest::Find<QListWidget>(&Dialog, "lbDetails");
  ASSERT_NE(List, nullptr);
  EXPECT_EQ(List->count(), 2);
  Dialog.show();
  EXPECT_FALSE(List->isVisible());
  const int Closed = Dialog.height();
  zvuitest::Click(&Dialog, "btDetails");
  EXPECT_TRUE(List->isVisible());
  EXPECT_GT(Dialog.height(), Closed);
  zvuitest::Click(&Dialog, "btDetails");
  EXPECT_FALSE(List->isVisible());
  Dialog.Prepare("My title", "x", iiInfo, {});
  EXPECT_EQ(Dialog.windowTitle(), QStringLiteral("My title"));
}

// The zip page: an archive is loaded, one of its files deselected, the
// restore runs on its own thread and ends with the summary; the log names
// what was restored.
TEST(RestoreMainTest, TheZipPageRestoresTheTickedFiles) {
  if (!zvtest::HaveTool("zip")) GTEST_SKIP() << "zip is not installed";
  zvtest::TempDir Dir;
  const std::string Src = Dir / "src";
  fs::create_directories(Src + "/docs");
  zvtest::WriteFileBytes(Src + "/a.txt", "alpha");
  zvtest::WriteFileBytes(Src + "/b.txt", "beta");
  zvtest::WriteFileBytes(Src + "/docs/c.txt", "gamma");
  const std::string Arc = Dir / "backup.zip";
  ASSERT_EQ(zvtest::Run("cd " + ShellQuote(Src) + " && zip -qr " + ShellQuote(Arc) + " .").exitCode, 0);

  TRestoreStart Start;
  Start.ZipMode = Start.SingleZip = true;
  Start.ZipArchive = Arc;
  zvrestore::TMainForm Form(Dir / "ZvRestore.ini", Start);
  Form.show();
  EXPECT_TRUE(Form.ZipPage());
  EXPECT_EQ(Form.windowTitle().toStdString().rfind("Restore files from zip archive", 0), 0u);
  auto* List = zvuitest::Find<QTreeWidget>(&Form, "lvFiles");
  ASSERT_NE(List, nullptr);
  ASSERT_EQ(List->topLevelItemCount(), 2);
  // b.txt stays in the archive.
  for (int I = 0; I < List->topLevelItemCount(); ++I)
    if (List->topLevelItem(I)->text(0) == QStringLiteral("b.txt")) List->topLevelItem(I)->setCheckState(0, Qt::Unchecked);
  // The archive's node now stands for a part of its files.
  auto* Tree = zvuitest::Find<QTreeWidget>(&Form, "tvFiles");
  ASSERT_NE(Tree, nullptr);
  EXPECT_EQ(Tree->topLevelItem(0)->checkState(0), Qt::PartiallyChecked);
  EXPECT_EQ(zvuitest::Find<QLabel>(&Form, "lbCount")->text().toStdString().rfind("2 files selected", 0), 0u);
  Form.SetTarget(Dir / "out");
  auto Message = std::make_shared<std::string>();
  zvuitest::AnswerNextMessage(Message);
  zvuitest::Click(&Form, "btRestore");
  ASSERT_TRUE(QTest::qWaitFor([&] { return !Form.Restoring(); }, 30000));
  EXPECT_EQ(*Message, "2 files copied");
  EXPECT_EQ(zvtest::ReadFileBytes(Dir / "out/a.txt"), "alpha");
  EXPECT_EQ(zvtest::ReadFileBytes(Dir / "out/docs/c.txt"), "gamma");
  EXPECT_FALSE(fs::exists(Dir / "out/b.txt"));
  const std::string Log = zvtest::ReadFileBytes(Dir / "ZvRestore.log");
  EXPECT_NE(Log.find("Restore files from zip archive: " + Arc), std::string::npos) << Log;
  EXPECT_NE(Log.find("Restore: docs/c.txt"), std::string::npos) << Log;
  Form.close();
  EXPECT_TRUE(fs::exists(Dir / "ZvRestore.ini"));
}

// Files named on the command line (as the desktop hands them over) are
// preselected on "selected files"; a gzip copy among them is unpacked, a
// user's own gzip file comes back as it is.
TEST(RestoreMainTest, FilesNamedAtStartAreSelectedAndRestored) {
  if (!zvtest::HaveTool("gzip")) GTEST_SKIP() << "gzip is not installed";
  zvtest::TempDir Dir;
  const std::string Backup = Dir / "backup";
  fs::create_directories(Backup);
  zvtest::WriteFileBytes(Backup + "/a.txt.gz", zvtest::OwnGzCopy("a.txt", "alpha", 1700000000));
  zvtest::WriteFileBytes(Backup + "/b.txt", "beta");
  zvtest::WriteFileBytes(Backup + "/c.txt", "gamma");
  zvtest::WriteFileBytes(Backup + "/notes", "notes");
  ASSERT_EQ(zvtest::Run("gzip -n " + ShellQuote(Backup + "/notes")).exitCode, 0);
  const std::string Notes = zvtest::ReadFileBytes(Backup + "/notes.gz");

  const TRestoreStart Start =
      ParseRestoreCommandLine({Backup + "/a.txt.gz", "b.txt", "notes.gz"});
  zvrestore::TMainForm Form(Dir / "ZvRestore.ini", Start);
  Form.show();
  auto* Files = zvuitest::Find<QTreeView>(&Form, "FileView");
  ASSERT_NE(Files, nullptr);
  ASSERT_TRUE(QTest::qWaitFor([&] { return Files->selectionModel()->selectedRows().size() == 3; }, 10000));
  Form.SetTarget(Dir / "out");
  auto Message = std::make_shared<std::string>();
  zvuitest::AnswerNextDialog([](QDialog* D) { zvuitest::Key(D, Qt::Key_Return); });  // make the folder
  zvuitest::AnswerNextMessage(Message);
  zvuitest::Click(&Form, "btRestore");
  ASSERT_TRUE(QTest::qWaitFor([&] { return !Form.Restoring(); }, 30000));
  EXPECT_EQ(*Message, "3 of 3 files restored");
  EXPECT_EQ(zvtest::ReadFileBytes(Dir / "out/a.txt"), "alpha");
  EXPECT_EQ(zvtest::ReadFileBytes(Dir / "out/b.txt"), "beta");
  EXPECT_EQ(zvtest::ReadFileBytes(Dir / "out/notes.gz"), Notes);
  EXPECT_FALSE(fs::exists(Dir / "out/notes"));
  EXPECT_FALSE(fs::exists(Dir / "out/c.txt"));
}

// Closing the window while a run asks a question stops the run; the window
// closes once the run has ended, and the log of the stopped run is saved.
TEST(RestoreMainTest, ClosingDuringARunStopsItAndKeepsItsLog) {
  zvtest::TempDir Dir;
  const std::string Backup = Dir / "backup";
  fs::create_directories(Backup);
  zvtest::WriteFileBytes(Backup + "/a.txt", "alpha");
  TRestoreStart Start = ParseRestoreCommandLine({"-dir", "-path:" + Backup});
  zvrestore::TMainForm Form(Dir / "ZvRestore.ini", Start);
  Form.show();
  Form.SetTarget(Dir / "out");
  zvuitest::AnswerNextDialog([&Form](QDialog* D) {
    Form.close();  // while the run waits for "create?"
    zvuitest::Key(D, Qt::Key_Return);
  });
  auto Message = std::make_shared<std::string>();
  zvuitest::AnswerNextMessage(Message);
  zvuitest::Click(&Form, "btRestore");
  ASSERT_TRUE(QTest::qWaitFor([&] { return !Form.Restoring() && !Form.isVisible(); }, 30000));
  EXPECT_FALSE(fs::exists(Dir / "out/a.txt"));
  EXPECT_NE(zvtest::ReadFileBytes(Dir / "ZvRestore.log").find("  ==> Start: "), std::string::npos);
  EXPECT_TRUE(fs::exists(Dir / "ZvRestore.ini"));
}

// The child of Parent in the folder tree named Name (read on the way).
QModelIndex Child(QTreeView* Tree, const QModelIndex& Parent, const QString& Name) {
  QAbstractItemModel* Model = Tree->model();
  if (Model->canFetchMore(Parent)) Model->fetchMore(Parent);
  for (int R = 0; R < Model->rowCount(Parent); ++R) {
    const QModelIndex Index = Model->index(R, 0, Parent);
    if (Index.data().toString() == Name) return Index;
  }
  return {};
}

QStringList ListedFiles(QTreeView* View) {
  QStringList Names;
  for (int R = 0; R < View->model()->rowCount(); ++R) Names << View->model()->index(R, 0).data().toString();
  return Names;
}

std::string FolderText(QWidget* Form) {
  return zvuitest::Find<QComboBox>(Form, "edFolder")->currentText().toStdString();
}

// A backup folder holding a zip backup: the archive is a folder of the
// tree, its inner folders below it; choosing one lists its files, hides
// the unpack boxes (its entries are neither gzip nor encrypted copies) and
// restores from inside the archive, the chosen files or the whole folder.
class DirectoryPageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!zvtest::HaveTool("zip")) GTEST_SKIP() << "zip is not installed";
    fs::create_directories(Src + "/docs/sub");
    zvtest::WriteFileBytes(Src + "/docs/a.txt", "alpha");
    zvtest::WriteFileBytes(Src + "/docs/b.txt", "beta");
    zvtest::WriteFileBytes(Src + "/docs/sub/c.txt", "gamma");
    zvtest::WriteFileBytes(Src + "/top.txt", "top");
    fs::create_directories(Backup);
    ASSERT_EQ(zvtest::Run("cd " + ShellQuote(Src) + " && zip -qr " + ShellQuote(Arc) + " .").exitCode, 0);
    zvtest::WriteFileBytes(Backup + "/x.txt.gz", "not really");
  }
  zvtest::TempDir Dir;
  const std::string Src = Dir / "src";
  const std::string Backup = Dir / "backup";
  const std::string Arc = Backup + "/arc.zip";
};

TEST_F(DirectoryPageTest, AnArchiveIsAFolderOfTheTreeAndItsFilesAreRestored) {
  TRestoreStart Start;
  Start.RMode = 0;
  Start.Source = Backup;
  zvrestore::TMainForm Form(Dir / "ZvRestore.ini", Start);
  Form.show();
  auto* Tree = zvuitest::Find<QTreeView>(&Form, "ShellTree");
  auto* Files = zvuitest::Find<QTreeView>(&Form, "FileView");
  auto* Gz = zvuitest::Find<QCheckBox>(&Form, "GzUnPackCB");
  ASSERT_TRUE(Tree && Files && Gz);
  EXPECT_EQ(FolderText(&Form), Backup);
  EXPECT_TRUE(Gz->isChecked());  // the folder holds a ".gz" file
  // The archive is a folder here, so the file view leaves it out.
  EXPECT_EQ(ListedFiles(Files), QStringList{QStringLiteral("x.txt.gz")});
  const QModelIndex ArcNode = Child(Tree, Tree->currentIndex(), QStringLiteral("arc.zip"));
  ASSERT_TRUE(ArcNode.isValid());
  Tree->expand(ArcNode);
  const QModelIndex Docs = Child(Tree, ArcNode, QStringLiteral("docs"));
  ASSERT_TRUE(Docs.isValid());
  EXPECT_EQ(Tree->model()->rowCount(ArcNode), 1);
  Tree->setCurrentIndex(Docs);
  EXPECT_EQ(FolderText(&Form), Arc + "/docs");
  EXPECT_EQ(ListedFiles(Files), (QStringList{QStringLiteral("a.txt"), QStringLiteral("b.txt")}));
  EXPECT_TRUE(zvuitest::Find<QWidget>(&Form, "pnUnpack")->isHidden());
  EXPECT_FALSE(Gz->isChecked());
  EXPECT_FALSE(zvuitest::Find<QCheckBox>(&Form, "cbDecrypt")->isChecked());
  EXPECT_TRUE(zvuitest::Find<QCheckBox>(&Form, "cbSubDirs")->isHidden());
  EXPECT_TRUE(zvuitest::Find<QGroupBox>(&Form, "gbBakCopies")->isHidden());

  // "selected files": b.txt alone, with its path in the archive.
  Files->selectionModel()->select(Files->model()->index(1, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
  fs::create_directories(Dir / "picked");
  Form.SetTarget(Dir / "picked");
  auto Message = std::make_shared<std::string>();
  zvuitest::AnswerNextMessage(Message);
  zvuitest::Click(&Form, "btRestore");
  ASSERT_TRUE(QTest::qWaitFor([&] { return !Form.Restoring(); }, 30000));
  EXPECT_EQ(*Message, "1 of 1 files restored");
  EXPECT_EQ(zvtest::ReadFileBytes(Dir / "picked/docs/b.txt"), "beta");
  EXPECT_FALSE(fs::exists(Dir / "picked/docs/a.txt"));

  // "whole directory": the folder with its subfolder; the tree stays.
  zvuitest::Click(&Form, "rbDirs");
  EXPECT_EQ(FolderText(&Form), Arc + "/docs");
  fs::create_directories(Dir / "whole");
  Form.SetTarget(Dir / "whole");
  zvuitest::AnswerNextMessage(Message);
  zvuitest::Click(&Form, "btRestore");
  ASSERT_TRUE(QTest::qWaitFor([&] { return !Form.Restoring(); }, 30000));
  EXPECT_EQ(*Message, "3 of 3 files restored");
  const zvtest::CommandResult Diff =
      zvtest::Run("diff -r " + ShellQuote(Src + "/docs") + " " + ShellQuote(Dir / "whole/docs") + " 2>&1");
  EXPECT_EQ(Diff.exitCode, 0) << Diff.out;
  EXPECT_FALSE(fs::exists(Dir / "whole/top.txt"));

  // A schedule is never read from an archive.
  zvuitest::AnswerNextMessage(Message);
  zvuitest::Click(&Form, "rbSched");
  EXPECT_EQ(*Message, "Zip archives are not supported to restore files from schedule!");
  EXPECT_TRUE(zvuitest::Find<QRadioButton>(&Form, "rbDirs")->isChecked());

  // Unpacking one-entry zip copies shows archives as files again: the tree
  // leaves the archive for its folder.
  zvuitest::Click(&Form, "rbFiles");
  zvuitest::Find<QCheckBox>(&Form, "ZipUnpackCB")->setChecked(true);
  EXPECT_EQ(FolderText(&Form), Backup);
  EXPECT_FALSE(Child(Tree, Tree->currentIndex(), QStringLiteral("arc.zip")).isValid());
  EXPECT_EQ(ListedFiles(Files), (QStringList{QStringLiteral("arc.zip"), QStringLiteral("x.txt.gz")}));
  EXPECT_FALSE(zvuitest::Find<QWidget>(&Form, "pnUnpack")->isHidden());
}

// Started on a folder inside an archive with the schedule mode stored, the
// page opens on that folder with "whole directory".
TEST_F(DirectoryPageTest, AStartInsideAnArchiveOpensThereOnWholeDirectory) {
  TRestoreStart Start;
  Start.RMode = 2;
  Start.Source = Arc + "/docs/sub";
  zvrestore::TMainForm Form(Dir / "ZvRestore.ini", Start);
  Form.show();
  EXPECT_TRUE(zvuitest::Find<QRadioButton>(&Form, "rbDirs")->isChecked());
  EXPECT_EQ(FolderText(&Form), Arc + "/docs/sub");
  auto* Tree = zvuitest::Find<QTreeView>(&Form, "ShellTree");
  EXPECT_EQ(Tree->currentIndex().data().toString(), QStringLiteral("sub"));
  EXPECT_TRUE(zvuitest::Find<QCheckBox>(&Form, "cbSubDirs")->isHidden());
  auto* Files = zvuitest::Find<QTreeView>(&Form, "FileView");
  EXPECT_EQ(ListedFiles(Files), QStringList{QStringLiteral("c.txt")});

  // A later backup into the same archive shows after F5, in the same place.
  zvtest::WriteFileBytes(Src + "/docs/sub/d.txt", "delta");
  ASSERT_EQ(zvtest::Run("cd " + ShellQuote(Src) + " && zip -qr " + ShellQuote(Arc) + " .").exitCode, 0);
  QTest::keyClick(&Form, Qt::Key_F5);
  EXPECT_EQ(FolderText(&Form), Arc + "/docs/sub");
  EXPECT_EQ(ListedFiles(Files), (QStringList{QStringLiteral("c.txt"), QStringLiteral("d.txt")}));
}

// An archive that cannot be read says so when it is opened in the tree and
// shows no folders; the page goes on working.
TEST_F(DirectoryPageTest, ADamagedArchiveInTheTreeIsAnError) {
  const std::string Bytes = zvtest::ReadFileBytes(Arc);
  zvtest::WriteFileBytes(Backup + "/cut.zip", Bytes.substr(0, Bytes.size() / 2));
  TRestoreStart Start;
  Start.RMode = 1;
  Start.Source = Backup;
  zvrestore::TMainForm Form(Dir / "ZvRestore.ini", Start);
  Form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&Form));
  auto* Tree = zvuitest::Find<QTreeView>(&Form, "ShellTree");
  Tree->expand(Tree->currentIndex());
  const QModelIndex Cut = Child(Tree, Tree->currentIndex(), QStringLiteral("cut.zip"));
  ASSERT_TRUE(Cut.isValid());
  auto Message = std::make_shared<std::string>();
  zvuitest::AnswerNextMessage(Message);
  Tree->expand(Cut);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !Message->empty(); }, 10000));
  EXPECT_NE(Message->find(Backup + "/cut.zip"), std::string::npos) << *Message;
  EXPECT_FALSE(Tree->model()->hasChildren(Cut));
  // Choosing it lists nothing and asks nothing again.
  Tree->setCurrentIndex(Cut);
  EXPECT_EQ(FolderText(&Form), Backup + "/cut.zip");
  EXPECT_EQ(Tree->model()->rowCount(Cut), 0);
  QTest::qWait(50);
  EXPECT_EQ(zvuitest::UnansweredDialogs(), 0);
  EXPECT_TRUE(Child(Tree, Tree->model()->parent(Cut), QStringLiteral("arc.zip")).isValid());
}

// Before the first restore there is no log to show: the box names it.
TEST(RestoreMainTest, TheLogButtonSaysWhenThereIsNoLog) {
  zvtest::TempDir Dir;
  zvrestore::TMainForm Form(Dir / "ZvRestore.ini", TRestoreStart());
  Form.show();
  auto Message = std::make_shared<std::string>();
  zvuitest::AnswerNextMessage(Message);
  zvuitest::Click(&Form, "btLog");
  EXPECT_EQ(*Message, "Log file not found: " + std::string(Dir / "ZvRestore.log"));
}


// The rows of the zip list show the kind of each entry and whether it is
// selected; the pointer resting on a row (its second move there) shows
// where the entry goes, another row or leaving the list hides that.
TEST(RestoreMainTest, TheZipListShowsEachEntrysKindAndWhereItGoes) {
  zvtest::TempDir Dir;
  const std::string Src = Dir / "src";
  fs::create_directories(Src + "/docs");
  zvtest::WriteFileBytes(Src + "/packed.txt", std::string(4000, 'a'));
  zvtest::WriteFileBytes(Src + "/stored.txt", "beta");
  zvtest::WriteFileBytes(Src + "/docs/c.txt", "gamma");
  const std::string Arc = Dir / "backup.zip";
  {
    TZipWrite Zip(Arc, Src, "");
    Zip.AddFile(Src + "/packed.txt", true);
    Zip.AddFile(Src + "/stored.txt", false);
    Zip.AddFile(Src + "/docs/c.txt", true);
    Zip.WriteDirectory();
  }
  TRestoreStart Start;
  Start.ZipMode = Start.SingleZip = true;
  Start.ZipArchive = Arc;
  zvrestore::TMainForm Form(Dir / "ZvRestore.ini", Start);
  Form.show();
  Form.SetTarget(Dir / "out");
  auto* List = zvuitest::Find<QTreeWidget>(&Form, "lvFiles");
  auto* Tree = zvuitest::Find<QTreeWidget>(&Form, "tvFiles");
  ASSERT_NE(List, nullptr);
  ASSERT_NE(Tree, nullptr);
  QTreeWidgetItem* Packed = Row(List, QStringLiteral("packed.txt"));
  QTreeWidgetItem* Stored = Row(List, QStringLiteral("stored.txt"));
  ASSERT_NE(Packed, nullptr);
  ASSERT_NE(Stored, nullptr);
  EXPECT_EQ(Packed->data(0, kStateRole).toInt(), 5);
  EXPECT_EQ(Stored->data(0, kStateRole).toInt(), 1);
  EXPECT_FALSE(Packed->icon(0).isNull());
  Stored->setCheckState(0, Qt::Unchecked);
  EXPECT_EQ(Stored->data(0, kStateRole).toInt(), 0);
  // A listing of few folders counts the files of each.
  QTreeWidgetItem* Docs = ChildNode(Tree->topLevelItem(0), QStringLiteral("docs (1+0)"));
  ASSERT_NE(Docs, nullptr);
  // A screen reader hears the counts in words, not "one plus zero".
  EXPECT_EQ(Docs->data(0, Qt::AccessibleTextRole).toString(), "docs, 1 file");

  EXPECT_TRUE(Form.ZipBalloonText().isEmpty());
  MoveOver(List, Packed);
  EXPECT_TRUE(Form.ZipBalloonText().isEmpty()) << "the first move only notes the row";
  MoveOver(List, Packed);
  const QString Text = QString::fromStdString("Restore to: " + Dir / "out/packed.txt");
  EXPECT_EQ(Form.ZipBalloonText(), Text);
  EXPECT_EQ(QToolTip::text(), Text);
  // Below the middle of the name, at the row's bottom edge (a row lower in
  // the lower half of the screen).
  const QRect Rect = List->visualItemRect(Packed);
  QPoint Edge = List->viewport()->mapToGlobal(QPoint(0, Rect.bottom()));
  if (Edge.y() > List->screen()->geometry().center().y()) Edge.ry() += Rect.height();
  EXPECT_EQ(Form.ZipBalloonPos().y(), Edge.y());
  const int NameMiddle = List->viewport()->mapToGlobal(QPoint(List->header()->sectionViewportPosition(0), 0)).x() +
                         List->fontMetrics().horizontalAdvance(QStringLiteral("packed.txt")) / 2;
  EXPECT_GT(Form.ZipBalloonPos().x(), NameMiddle) << "the check box and the image come first";
  EXPECT_LT(Form.ZipBalloonPos().x(), NameMiddle + 60);

  MoveOver(List, Stored);
  EXPECT_TRUE(Form.ZipBalloonText().isEmpty());
  MoveOver(List, Stored);
  EXPECT_EQ(Form.ZipBalloonText(), QString::fromStdString("Restore to: " + Dir / "out/stored.txt"));
  QEvent Leave(QEvent::Leave);
  QCoreApplication::sendEvent(List->viewport(), &Leave);
  EXPECT_TRUE(Form.ZipBalloonText().isEmpty());

  // An entry in a folder goes to that folder below the destination.
  Tree->setCurrentItem(ChildNode(Tree->topLevelItem(0), QStringLiteral("docs")));
  QTreeWidgetItem* Inner = Row(List, QStringLiteral("c.txt"));
  ASSERT_NE(Inner, nullptr);
  MoveOver(List, Inner);
  MoveOver(List, Inner);
  EXPECT_EQ(Form.ZipBalloonText(), QString::fromStdString("Restore to: " + Dir / "out/docs/c.txt"));
}

// With more than 5000 folders the tree counts no files, and only a folder
// without subfolders can be ticked or cleared as a whole.
TEST(RestoreMainTest, MoreThanFiveThousandFoldersAllowOnlyTheLowestBranch) {
  zvtest::TempDir Dir;
  const std::string One = Dir / "f.txt";
  zvtest::WriteFileBytes(One, "x");
  const std::string Arc = Dir / "many.zip";
  {
    TZipWrite Zip(Arc, Dir.path(), "");
    for (int I = 0; I < 5001; ++I) Zip.AddFile(One, "top/d" + std::to_string(10000 + I) + "/f.txt", false);
    Zip.WriteDirectory();
  }
  TRestoreStart Start;
  Start.ZipMode = Start.SingleZip = true;
  Start.ZipArchive = Arc;
  zvrestore::TMainForm Form(Dir / "ZvRestore.ini", Start);
  Form.show();
  auto* Tree = zvuitest::Find<QTreeWidget>(&Form, "tvFiles");
  auto* Count = zvuitest::Find<QLabel>(&Form, "lbCount");
  ASSERT_NE(Tree, nullptr);
  QTreeWidgetItem* Top = ChildNode(Tree->topLevelItem(0), QStringLiteral("top"));
  ASSERT_NE(Top, nullptr);
  EXPECT_EQ(Top->text(0), QStringLiteral("top"));
  ASSERT_EQ(Top->childCount(), 5001);
  EXPECT_EQ(Top->child(0)->text(0), QStringLiteral("d10000"));
  EXPECT_EQ(Count->text().toStdString().rfind("5001 files selected", 0), 0u);

  auto Message = std::make_shared<std::string>();
  zvuitest::AnswerNextMessage(Message);
  Top->setCheckState(0, Qt::Unchecked);
  EXPECT_EQ(*Message, "Since there are too many subdirectories\nonly selection of the lowest branch is possible!");
  EXPECT_EQ(Top->checkState(0), Qt::Checked);
  EXPECT_EQ(Count->text().toStdString().rfind("5001 files selected", 0), 0u);

  Top->child(0)->setCheckState(0, Qt::Unchecked);
  EXPECT_EQ(Count->text().toStdString().rfind("5000 files selected", 0), 0u);
  EXPECT_EQ(Top->checkState(0), Qt::PartiallyChecked);
  EXPECT_EQ(zvuitest::UnansweredDialogs(), 0);
}


// Archives per folder: a folder without archive and an archive without
// files at its top level are empty folders of the tree, below the root.
// Clearing such a folder keeps it cleared, and the restore leaves it out.
TEST(RestoreMainTest, AnEmptyFolderOfTheTreeKeepsItsTick) {
  zvtest::TempDir Dir;
  const std::string Root = Dir / "backup";
  fs::create_directories(Root + "/empty");
  fs::create_directories(Root + "/nested");
  zvtest::WriteFileBytes(Dir / "a.txt", "alpha");
  for (const auto& [Arc, Name] : {std::pair<std::string, std::string>{Root + "/arc.zip", "a.txt"},
                                  {Root + "/nested/arc.zip", "deep/a.txt"}}) {
    TZipWrite Zip(Arc, Dir.path(), "");
    Zip.AddFile(Dir / "a.txt", Name, true);
    Zip.WriteDirectory();
  }
  TRestoreStart Start;
  Start.ZipMode = true;
  zvrestore::TMainForm Form(Dir / "ZvRestore.ini", Start);
  Form.show();
  zvuitest::Find<QRadioButton>(&Form, "rbZipDir")->setChecked(true);
  ASSERT_TRUE(Form.LoadZipArchives(Root + "/arc.zip"));
  auto* Tree = zvuitest::Find<QTreeWidget>(&Form, "tvFiles");
  ASSERT_EQ(Tree->topLevelItemCount(), 1);
  QTreeWidgetItem* Top = Tree->topLevelItem(0);
  QTreeWidgetItem* Empty = ChildNode(Top, QStringLiteral("empty"));
  QTreeWidgetItem* Nested = ChildNode(Top, QStringLiteral("nested"));
  ASSERT_NE(Empty, nullptr);
  ASSERT_NE(Nested, nullptr);
  EXPECT_EQ(Top->childCount(), 2);
  EXPECT_NE(ChildNode(Nested, QStringLiteral("arc.zip")), nullptr);

  Empty->setCheckState(0, Qt::Unchecked);
  EXPECT_EQ(Empty->checkState(0), Qt::Unchecked);
  EXPECT_EQ(Top->checkState(0), Qt::PartiallyChecked);
  Form.SetTarget(Dir / "out");
  auto Message = std::make_shared<std::string>();
  zvuitest::AnswerNextMessage(Message);
  zvuitest::Click(&Form, "btRestore");
  ASSERT_TRUE(QTest::qWaitFor([&] { return !Form.Restoring(); }, 30000));
  EXPECT_EQ(*Message, "1 file copied");
  EXPECT_EQ(zvtest::ReadFileBytes(Dir / "out/a.txt"), "alpha");
  EXPECT_FALSE(fs::exists(Dir / "out/empty"));
  EXPECT_TRUE(fs::is_directory(Dir / "out/nested"));
}

}  // namespace
