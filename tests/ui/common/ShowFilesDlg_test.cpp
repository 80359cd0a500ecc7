// The file view: a missing folder is reported instead of shown, folders open
// with a double click, and the up button never leaves the start folder.
#include "ui/common/ShowFilesDlg.h"

#include <QFileSystemModel>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTreeView>
#include <gtest/gtest.h>

#include "support/TestSupport.h"
#include "support/UiTestSupport.h"

namespace {

using zvuitest::AnswerNextDialog;
using zvuitest::Find;

// The row of Name in the view once the folder has been read.
QModelIndex RowOf(QTreeView* View, const QString& Name) {
  auto* Model = qobject_cast<QFileSystemModel*>(View->model());
  QModelIndex Found;
  EXPECT_TRUE(QTest::qWaitFor(
      [&] {
        // Rows are searched again on each poll, because the folder is read in the background and
        // the view's root changes when a folder is opened. On a timeout the test is marked failed
        // and an invalid index comes back.
        const QModelIndex Root = View->rootIndex();
        for (int i = 0; i < Model->rowCount(Root); ++i)
          if (Model->fileName(Model->index(i, 0, Root)) == Name) Found = Model->index(i, 0, Root);
        return Found.isValid();
      },
      5000))
      << Name.toStdString();
  return Found;
}

void DoubleClick(QTreeView* View, const QModelIndex& Index) {
  // Scrolling comes first, since a row outside the visible part has no place in the viewport to
  // click on.
  View->scrollTo(Index);
  const QPoint At = View->visualRect(Index).center();
  QTest::mouseClick(View->viewport(), Qt::LeftButton, Qt::NoModifier, At);
  QTest::mouseDClick(View->viewport(), Qt::LeftButton, Qt::NoModifier, At);
}

TEST(ShowFilesDialog, FoldersOpenAndUpStopsAtTheStartFolder) {
  zvtest::TempDir Dir;
  ASSERT_EQ(zvtest::Run("mkdir -p " + Dir.path() + "/photos/2024 && touch " + Dir.path() + "/notes.txt").exitCode, 0);
  AnswerNextDialog([&](QDialog* D) {
    EXPECT_EQ(D->windowTitle(), "Show files");
    auto* View = Find<QTreeView>(D, "lvFiles");
    auto* Up = Find<QPushButton>(D, "btnDirUp");
    auto* Top = Find<QLabel>(D, "pnTop");
    EXPECT_FALSE(Up->isEnabled());
    // The index is dropped; the call checks that files are listed beside folders.
    RowOf(View, "notes.txt");
    DoubleClick(View, RowOf(View, "photos"));
    EXPECT_EQ(Top->text().toStdString(), Dir / "photos");
    EXPECT_TRUE(Up->isEnabled());
    DoubleClick(View, RowOf(View, "2024"));
    EXPECT_EQ(Top->text().toStdString(), Dir / "photos/2024");
    // Two steps lead from photos/2024 through photos to the start folder, where the button must be
    // disabled again.
    zvuitest::Click(D, "btnDirUp");
    zvuitest::Click(D, "btnDirUp");
    EXPECT_EQ(Top->text().toStdString(), Dir.path());
    EXPECT_FALSE(Up->isEnabled());
    zvuitest::Click(D, "OKBtn");
  });
  // The empty title makes the window use "Show files".
  ShowDirectoryFiles("", Dir.path());
}

TEST(ShowFilesDialog, MissingFolderIsReportedWithoutAWindow) {
  zvtest::TempDir Dir;
  QString Message;
  // One callback is enough, because the message box is the first dialog to open. Its label is
  // looked up by name, so the file view in its place would not pass.
  AnswerNextDialog([&](QDialog* Box) {
    Message = Find<QLabel>(Box, "stInfo")->text();
    zvuitest::Click(Box, "btClose");
  });
  ShowDirectoryFiles("Backup files", Dir / "missing");
  EXPECT_TRUE(Message.startsWith("Directory not found:")) << Message.toStdString();
  EXPECT_TRUE(Message.contains(QString::fromStdString(Dir / "missing")));
}

}  // namespace
