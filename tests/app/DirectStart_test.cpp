// What "Start backup " of the page asks before the one task shown runs, and
// the child instance that then runs it.
#include "app/logic/DirectStart.h"

#include <gtest/gtest.h>

#include "core/ZvSettings.h"
#include "support/TestSupport.h"

namespace {

// The tests write small task files, pass their paths to PlanDirectStart and look at the plan it
// fills in; no backup is run here.
class DirectStartTest : public ::testing::Test {
protected:
  // Global must end with a line break, since DirCount follows it directly. A second call with the
  // same Name replaces the file, which the loop over the cases relies on.
  std::string Put(const std::string& Name, const std::string& Global) {
    const std::string Path = Dir / Name;
    zvtest::WriteFileBytes(Path, "[Global]\r\n" + Global + "DirCount=0\r\n");
    return Path;
  }
  zvtest::TempDir Dir;
};

TEST_F(DirectStartTest, QuestionsByMethodAndDestination) {
  // The cases need an old.zip that exists and a new.zip that does not; two bytes are enough for
  // that.
  zvtest::WriteFileBytes(Dir / "old.zip", "PK");
  struct TCase {
    std::string Global;
    TDirectStartQuestion Question;
    const char* TextPart;
  } Cases[] = {
      // Plain copies and archives per source ask nothing.
      {"Destination=" + Dir.path() + "\r\nDestMode=3\r\n", TDirectStartQuestion::dqNone, ""},
      {"Destination=" + Dir.path() + "\r\nDestMode=5\r\nZipName=old\r\n", TDirectStartQuestion::dqNone, ""},
      // One archive for the task: an existing one is replaced only when the
      // user agrees, unless security copies keep the old one.
      {"Destination=" + Dir.path() + "\r\nDestMode=4\r\nZipName=old\r\n", TDirectStartQuestion::dqReplaceZip,
       "Archive \"old.zip\" already exists."},
      {"Destination=" + Dir.path() + "\r\nDestMode=4\r\nZipName=old\r\nBakFiles=1\r\n",
       TDirectStartQuestion::dqNone, ""},
      {"Destination=" + Dir.path() + "\r\nDestMode=4\r\nZipName=new\r\n", TDirectStartQuestion::dqNone, ""},
      // An archive on an FTP server is confirmed.
      {"FtpBackup=1\r\nDestMode=4\r\nZipName=up\r\n", TDirectStartQuestion::dqFtpZip,
       "Write to zip archive: up.zip"},
  };
  // No slot is filled, so the answers depend on the task file alone.
  TAutoBackups Auto;
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Global);
    TDirectStartPlan Plan;
    EXPECT_TRUE(PlanDirectStart(Put("t.buj", C.Global), Auto, Plan));
    EXPECT_EQ(Plan.Question, C.Question);
    // An empty TextPart is found in any text, so the rows that expect no question leave the text
    // unchecked.
    EXPECT_NE(Plan.Text.find(C.TextPart), std::string::npos) << Plan.Text;
  }
}

TEST_F(DirectStartTest, TaskOfAnAlternatingSlotIsRefused) {
  const std::string Task = Put("alt.buj", "Destination=" + Dir.path() + "\r\nDestMode=3\r\n");
  TAutoBackups Auto;
  Auto.AutoTasks[2].TaskPath = Task;
  Auto.AutoTasks[2].TaskName = "alt";
  Auto.AutoTasks[2].BuProcess = asDaily;
  Auto.AutoTasks[2].SchedProps.StepMode = 1;
  TDirectStartPlan Plan;
  // The call returns true although the start is refused: the task could be read, and the refusal
  // is told by Question.
  ASSERT_TRUE(PlanDirectStart(Task, Auto, Plan));
  EXPECT_EQ(Plan.Question, TDirectStartQuestion::dqRefused);
  EXPECT_NE(Plan.Text.find("alternating"), std::string::npos);
  // Switched off, or without alternating steps, the slot is no hindrance.
  for (auto Change : {+[](TAutoTask& S) { S.BuProcess = asNone; }, +[](TAutoTask& S) { S.SchedProps.StepMode = 0; }}) {
    // A fresh copy for each change shows that either one alone lifts the refusal. The plus signs
    // turn the two lambdas into function pointers of one type, which the braced list needs.
    TAutoBackups Other = Auto;
    Change(Other.AutoTasks[2]);
    EXPECT_TRUE(PlanDirectStart(Task, Other, Plan));
    EXPECT_EQ(Plan.Question, TDirectStartQuestion::dqNone);
  }
}

TEST_F(DirectStartTest, UnreadableTaskIsRefused) {
  TDirectStartPlan Plan;
  // Here the result is false, yet the plan is still filled with a refusal and a text to show.
  EXPECT_FALSE(PlanDirectStart(Dir / "missing.buj", TAutoBackups(), Plan));
  EXPECT_EQ(Plan.Question, TDirectStartQuestion::dqRefused);
  EXPECT_FALSE(Plan.Text.empty());
}

// The arguments are a list, not a shell line, so the blank in "a b.buj" needs no quotes. An empty
// ini path or zip name leaves its switch out, and the task file comes last.
TEST(DirectStartCommand, RunsTheTaskInAChildThatWaitsAtItsEnd) {
  EXPECT_EQ(DirectStartCommand("/usr/bin/zembra", "/home/u/Zembra.ini", "/t/a b.buj", ""),
            (std::vector<std::string>{"/usr/bin/zembra", "-force", "-prompt:wait", "-notray", "-ini:/home/u/Zembra.ini",
                                      "/t/a b.buj"}));
  EXPECT_EQ(DirectStartCommand("zembra", "", "/t/a.buj", "x.zip"),
            (std::vector<std::string>{"zembra", "-force", "-prompt:wait", "-notray", "-zipname:x.zip", "/t/a.buj"}));
  EXPECT_EQ(DirectStartCommand("zembra", "", "/t/a.buj", "", true),
            (std::vector<std::string>{"zembra", "-force", "-prompt:wait", "-notray", "-simulate", "/t/a.buj"}));
  // The ending is added once: a name that already has it comes back unchanged.
  EXPECT_EQ(DirectZipName("Daily", 1), "Daily.zip");
  EXPECT_EQ(DirectZipName("Daily.zip", 1), "Daily.zip");
}

}  // namespace
