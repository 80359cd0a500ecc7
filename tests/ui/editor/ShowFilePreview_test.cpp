// The selection preview: the listing of the run shown through the model,
// the folder choice, finding, and a listing stopped or left by closing.
#include "ui/editor/ShowFilePreview.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTreeView>
#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>

#include "support/TestSupport.h"
#include "support/UiTestSupport.h"

namespace {

using zvuitest::AnswerNextDialog;
using zvuitest::Find;

class ShowFilePreviewTest : public ::testing::Test {
protected:
  // The rule on "TMP" takes out b.tmp and .keep.tmp, although their endings are in small letters.
  // Two files remain, a.txt and c.txt, and src/empty counts as empty because its only file is
  // excluded.
  void SetUp() override {
    for (const char* Name : {"src/a.txt", "src/b.tmp", "src/sub/c.txt", "src/empty/.keep.tmp"}) {
      std::filesystem::create_directories(std::filesystem::path(Dir / Name).parent_path());
      zvtest::WriteFileBytes(Dir / Name, "12345");
    }
    TExtensionList Entry(TTimePeriod(), sdmNormal);
    Entry.SPath = Entry.VPath = Dir / "src";
    Entry.Exclude.Add("TMP");
    Task.Dirs.push_back(Entry);
  }
  // Reads the first column in the model's own order. Callers that do not depend on that order sort
  // the names or search them.
  static std::vector<std::string> Names(TShowFilePreview* D) {
    std::vector<std::string> Out;
    auto* Model = D->Model();
    for (int Row = 0; Row < Model->rowCount(); ++Row)
      Out.push_back(Model->index(Row, 0).data().toString().toStdString());
    return Out;
  }
  zvtest::TempDir Dir;
  // Declared after Dir because it uses Dir's path. Members are destroyed in reverse order, so the
  // variable is restored before the folder object goes.
  zvtest::ScopedEnv State{"XDG_STATE_HOME", Dir / "state"};
  TBackupTaskData Task;
};

TEST_F(ShowFilePreviewTest, ListsWhatTheRulesSelectAndHidesEmptyFoldersOnRequest) {
  // Windows shown by earlier tests count too.
  const int Unanswered = zvuitest::UnansweredDialogs();
  AnswerNextDialog([](QDialog* Dialog) {
    auto* D = static_cast<TShowFilePreview*>(Dialog);
    // The listing goes on while the dialog is open, and qWaitFor keeps events running meanwhile.
    // Rows read any earlier could be incomplete.
    ASSERT_TRUE(QTest::qWaitFor([D] { return !D->Scanning(); }, 10000));
    EXPECT_EQ(D->windowTitle(), "Preview of backup selection");
    // The first 17 characters are exactly "2 files totaling "; the size after them is not
    // compared.
    EXPECT_EQ(Find<QLabel>(D, "lblHint")->text().left(17), "2 files totaling ");
    auto Rows = Names(D);
    std::sort(Rows.begin(), Rows.end());
    EXPECT_EQ(Rows, (std::vector<std::string>{"./", "./empty/", "./sub/", "a.txt", "c.txt"}));
    zvuitest::Click(D, "rbDirsNotEmpty");
    // Five rows become four: only "./empty/" goes, since "./" and "./sub/" each have a selected
    // file.
    EXPECT_EQ(D->Model()->rowCount(), 4);
    // A folder's row tells its count.
    EXPECT_EQ(D->Model()->index(0, 1).data().toString(), "1 file");
    zvuitest::Click(D, "OKBtn");
  });
  ShowSelectionPreview(Task, "", 0, epSelected);

  AnswerNextDialog([](QDialog* Dialog) {
    auto* D = static_cast<TShowFilePreview*>(Dialog);
    ASSERT_TRUE(QTest::qWaitFor([D] { return !D->Scanning(); }, 10000));
    EXPECT_EQ(D->windowTitle(), "Preview of excluded files");
    const auto Rows = Names(D);
    EXPECT_NE(std::find(Rows.begin(), Rows.end(), "b.tmp"), Rows.end());
    EXPECT_EQ(std::find(Rows.begin(), Rows.end(), "a.txt"), Rows.end());
    zvuitest::Click(D, "OKBtn");
  });
  ShowSelectionPreview(Task, "", 0, epExcluded);
  // Compared with the count from the start, so the check covers just the two dialogs of this test.
  EXPECT_EQ(zvuitest::UnansweredDialogs(), Unanswered);
}

TEST_F(ShowFilePreviewTest, FindGoesOnFromTheLastHitAndSaysWhenNoneIsLeft) {
  auto Message = std::make_shared<std::string>();
  AnswerNextDialog([&](QDialog* Dialog) {
    auto* D = static_cast<TShowFilePreview*>(Dialog);
    auto* View = Find<QTreeView>(D, "lvFiles");
    Find<QLineEdit>(D, "edFind")->setText("doc");
    zvuitest::Click(D, "btFind");
    // The rows are 0 "./", 1 "a.doc", 2 "b.txt" and 3 "c.DOC". Searching for "doc" hits row 1,
    // then row 3, because case is ignored. The third search finds nothing further and leaves row 3
    // current instead of starting over.
    EXPECT_EQ(View->currentIndex().row(), 1);
    zvuitest::Click(D, "btFindNext");
    EXPECT_EQ(View->currentIndex().row(), 3);
    zvuitest::AnswerNextMessage(Message);
    zvuitest::Click(D, "btFindNext");
    EXPECT_EQ(View->currentIndex().row(), 3);
    zvuitest::Click(D, "OKBtn");
  });
  ShowFilePreview("Files selected for restore", "/data", "3 files",
                  {"*./", " a.doc|t|1", " b.txt|t|1", " c.DOC|t|1"}, TPreviewOptions{});
  EXPECT_EQ(*Message, "No more matches found!");
}

TEST_F(ShowFilePreviewTest, StopAndCloseEndTheListingWithoutWaitingForIt) {
  // Windows shown by earlier tests count too.
  const int Unanswered = zvuitest::UnansweredDialogs();
  // A tree big enough to be still listing when the buttons are pressed.
  for (int I = 0; I < 40; ++I) {
    const std::string Sub = Dir / ("src/many/d" + std::to_string(I));
    std::filesystem::create_directories(Sub);
    for (int J = 0; J < 50; ++J) zvtest::WriteFileBytes(Sub + "/f" + std::to_string(J) + ".txt", "x");
  }
  AnswerNextDialog([](QDialog* Dialog) {
    auto* D = static_cast<TShowFilePreview*>(Dialog);
    // On a fast machine the listing may be over already, and then there is nothing to stop. For
    // the same reason no number of rows is checked: it would depend on timing.
    if (D->Scanning()) zvuitest::Click(D, "btStop");
    ASSERT_TRUE(QTest::qWaitFor([D] { return !D->Scanning(); }, 10000));
    EXPECT_FALSE(Find<QPushButton>(D, "btStop")->isVisible());
    zvuitest::Click(D, "OKBtn");
  });
  ShowSelectionPreview(Task, "", 0, epSelected);
  // Closed at once: the dialog ends the listing and is gone.
  AnswerNextDialog([](QDialog* D) { zvuitest::Click(D, "OKBtn"); });
  ShowTaskPreview(Task, "");
  EXPECT_EQ(zvuitest::UnansweredDialogs(), Unanswered);
}

}  // namespace
