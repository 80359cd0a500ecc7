// The list window: shown modally with its status line, or without modality
// in a corner while a run on another thread adds entries and closes it.
#include "ui/common/ShowStringListDlg.h"

#include <QApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QListWidget>
#include <QScreen>
#include <QTest>
#include <gtest/gtest.h>
#include <thread>

#include "support/UiTestSupport.h"

namespace {

using zvuitest::AnswerNextDialog;
using zvuitest::Find;

TShowStringListDialog* OpenWindow() {
  for (QWidget* Window : QApplication::topLevelWidgets())
    if (auto* List = qobject_cast<TShowStringListDialog*>(Window); List && List->isVisible()) return List;
  return nullptr;
}

TEST(StringListWindow, ModalListShowsEntriesAndStatus) {
  AnswerNextDialog([](QDialog* D) {
    EXPECT_EQ(D->windowTitle(), "Skipped files");
    EXPECT_EQ(Find<QLabel>(D, "laStatus")->text(), "2 files were skipped.");
    EXPECT_EQ(Find<QListWidget>(D, "lbStrings")->count(), 2);
    zvuitest::Click(D, "CancelBtn");
  });
  ViewStringList(kDefaultDialogPos, "Skipped files", "Files in use:", "2 files were skipped.", {"/a", "/b"});
}

TEST(StringListWindow, RunFillsTheWindowFromItsThreadAndClosesIt) {
  for (const char* Run : {"first", "second"}) {
    SCOPED_TRACE(Run);
    AnswerNextDialog([](QDialog*) {});
    OpenStringListView(spTopRight, "Backup", "Tasks started:");
    TShowStringListDialog* Window = OpenWindow();
    ASSERT_NE(Window, nullptr);
    // Each run starts with an empty list and no buttons.
    auto* List = Find<QListWidget>(Window, "lbStrings");
    EXPECT_EQ(List->count(), 0);
    EXPECT_FALSE(Find<QWidget>(Window, "paBottom")->isVisible());
    // Five pixels from the right edge and the top of the work area.
    const QRect Area = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_EQ(Window->frameGeometry().right() + 1, Area.width() - 5);
    EXPECT_EQ(Window->frameGeometry().top(), 5);
    // Escape does not close the window of a run.
    QTest::keyClick(Window, Qt::Key_Escape);
    EXPECT_TRUE(Window->isVisible());

    std::thread Worker([] {
      for (int i = 0; i < 50; ++i) AddStringListItem("task " + std::to_string(i));
      CloseStringListView();
    });
    Worker.join();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !Window->isVisible(); }, 5000));
    ASSERT_EQ(List->count(), 50);
    EXPECT_EQ(List->item(0)->text(), "task 0");
    EXPECT_EQ(List->item(49)->text(), "task 49");
  }
}

}  // namespace
