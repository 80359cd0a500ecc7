// What the tools page's panels show of restore, verify and cleanup tasks,
// read from task files written by the test.
#include "app/logic/ToolTaskInfo.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "core/ShellUtils.h"
#include "core/TaskSummaries.h"
#include "core/WinExecute.h"
#include "core/ZvSettings.h"
#include "support/TestSupport.h"
#include "transfer/FtpParams.h"

namespace {

// Each test writes a small task file into its own temporary folder, has ReadToolTaskInfo turn it
// into the panel's texts and flags, and compares these with literal expectations. The tests share
// CurTaskDir, a global outside the fixture, so it is set before and cleared after each one.
class ToolTaskInfoTest : public ::testing::Test {
protected:
  // Tasks are looked up by bare name here, such as "t", and found as Dir/t.rsj, which needs this
  // folder set before the first read.
  void SetUp() override { CurTaskDir = Dir.path() + "/"; }
  // The value would otherwise outlive the fixture and point later tests in the same process at
  // this test's folder.
  void TearDown() override { CurTaskDir.clear(); }

  // Keys become the body of one section, and More follows them unchanged, so Keys must end with a
  // line break when More opens another section. The file name depends on the kind alone: a second
  // call for the same kind overwrites the first file, and the last one written stays on disk for
  // later checks.
  TToolTaskInfo Describe(TToolKind Kind, const std::string& Section, const std::string& Keys,
                         const std::string& More = "") {
    const std::string Name = std::string("t.") + ToolPanelDef(Kind).Ext;
    zvtest::WriteFileBytes(Dir / Name, "[" + Section + "]\r\n" + Keys + More);
    TToolTaskInfo Info;
    // A failed read is recorded without stopping, so the caller still gets Info and its own
    // comparisons run too.
    EXPECT_TRUE(ReadToolTaskInfo(Kind, "t", true, Info)) << Keys;
    return Info;
  }

  zvtest::TempDir Dir;
};

TEST_F(ToolTaskInfoTest, RestoreTasks) {
  // The label depends on RestoreMode and the source together: mode 2 means a single archive for
  // /b/all.zip, but separated files for /b/daily. Without an Overwrite key the text is "overwrite
  // no files", while 0 means all and 1 means older files. TimeCount=1 gives the singular "1 day",
  // 12 the plural "12 years".
  struct TCase {
    const char* Keys;
    const char* Label;
    const char* Info;
  } Cases[] = {
      {"Source=/b/all.zip\r\nRestoreMode=2\r\n", "Restore from single zip archive:",
       "All files\r\noverwrite no files"},
      {"Source=/b/daily\r\nRestoreMode=2\r\n", "Restore separated files from:",
       "All files\r\noverwrite no files"},
      {"Source=/b/x.ZIP\r\nRestoreMode=1\r\nOverwrite=1\r\n", "Restore from zip archives per directory:",
       "All files\r\noverwrite older files"},
      {"Source=/b\r\nMode=4\r\nTimeCount=1\r\nOverwrite=0\r\n", "Restore separated files from:",
       "All files not older than 1 day\r\noverwrite all files"},
      {"Source=/b\r\nMode=9\r\nTimeCount=12\r\n", "Restore separated files from:",
       "All files older than 12 years\r\noverwrite no files"},
      {"Source=/b\r\nMode=1\r\nDate=2024-03-05\r\nFilterMode=2\r\nFilter=*.tmp\r\n",
       "Restore separated files from:",
       "All files older than 2024-03-05\r\nnot matching to \"*.tmp\"\r\noverwrite no files"},
      {"Source=/b\r\nMode=11\r\nDate=2024-03-05\r\nFilterMode=1\r\nRegular=1\r\nFilter=^a\r\n",
       "Restore separated files from:",
       "All files from 2024-03-05\r\nmatching to \"^a\" (RE)\r\noverwrite no files"},
  };
  for (const TCase& C : Cases) {
    const TToolTaskInfo Info = Describe(tkRestore, "Restore", C.Keys);
    EXPECT_EQ(Info.SourceLabel, C.Label) << C.Keys;
    EXPECT_EQ(Info.Info, C.Info) << C.Keys;
  }

  TToolTaskInfo Info = Describe(tkRestore, "Restore", "Source=/b\r\nDestDir=/r\r\n");
  EXPECT_EQ(Info.CurrentTask, Dir / "t.rsj");
  EXPECT_EQ(Info.TaskName, "t");
  EXPECT_EQ(Info.TaskHint, Dir / "t.rsj");
  EXPECT_EQ(Info.Source, "/b");
  EXPECT_EQ(Info.Target, "/r");
  // The expected log name comes from the program's own function, so this pins the prefix and the
  // choice of section and file, not the name itself.
  EXPECT_EQ(Info.LogHint, "Show log file:\r\n" + GetSectionLogName("Restore", Dir / "t.rsj"));
  EXPECT_TRUE(Info.CanStart);
  EXPECT_TRUE(Info.CanUseScheduler);
  // DestDir is still in the file, but Origin=1 takes precedence over it.
  Info = Describe(tkRestore, "Restore", "Source=/b\r\nDestDir=/r\r\nOrigin=1\r\n");
  EXPECT_EQ(Info.Target, "Orginal source");
  const std::string Ftp = "[Ftp]\r\nHost=ftp.example.org\r\nUser=amy\r\nDirectory=/bk\r\n";
  Info = Describe(tkRestore, "Restore", "FtpBackup=1\r\n", Ftp);
  TFtpParams Params;
  // This reads the t.rsj that the Describe call above just wrote, so it has to come after it.
  LoadFtpParams(Dir / "t.rsj", Params);
  EXPECT_EQ(Info.Source, FtpParamsToUrl(Params));
}

TEST_F(ToolTaskInfoTest, VerifyTasks) {
  // Unlike in a restore, a .zip source without VerifyMode still counts as separated files. The
  // text ends with a line break unless a filter line follows, as that line has none.
  struct TCase {
    const char* Keys;
    const char* Label;
    const char* Info;
  } Cases[] = {
      {"Source=/b/all.zip\r\n", "Verify separated files from:", "All files\r\n"},
      {"Source=/b/all.zip\r\nVerifyMode=2\r\n", "Verify single zip archive:", "All files\r\n"},
      {"Source=/b/all.zip\r\nVerifyMode=1\r\nMode=6\r\nTimeCount=2\r\n",
       "Verify zip archives per directory:", "All files not older than 2 weeks\r\n"},
      // A day of its own is no verify selection.
      {"Source=/b\r\nMode=11\r\nDate=2024-03-05\r\nFilterMode=1\r\nFilter=*.doc\r\n",
       "Verify separated files from:", "All files\r\nmatching to \"*.doc\""},
  };
  for (const TCase& C : Cases) {
    const TToolTaskInfo Info = Describe(tkVerify, "Verify", C.Keys);
    EXPECT_EQ(Info.SourceLabel, C.Label) << C.Keys;
    EXPECT_EQ(Info.Info, C.Info) << C.Keys;
  }
  // The source folders are the default comparison.
  EXPECT_EQ(Describe(tkVerify, "Verify", "Source=/b\r\nDestDir=/c\r\n").Target, "Orginal source");
  // DestDir counts only with an explicit Origin=0; a restore task uses it when Origin is absent.
  EXPECT_EQ(Describe(tkVerify, "Verify", "Source=/b\r\nDestDir=/c\r\nOrigin=0\r\n").Target, "/c");
}

TEST_F(ToolTaskInfoTest, CleanupTasks) {
  // The text is built in a fixed order: subject with its filter, age, file types, synchronization.
  // A filter turns "All" into "Only", Mode=0 leaves out the age line, and Mode=5 shows the date
  // and ignores TimeCount.
  struct TCase {
    const char* Keys;
    const char* Info;
  } Cases[] = {
      {"Directory=/b\r\nSubject=2\r\nFilterMode=1\r\nFilter=*.zip\r\nMode=0\r\n",
       "Only security backups matching to \"*.zip\"\r\n"},
      {"Directory=/b\r\nSubject=1\r\nMode=1\r\nTimeCount=1\r\n",
       "All root directories\r\nolder than 1 day\r\n"},
      // Older files stored a fixed period: mode 2 without a count is 4 weeks.
      {"Directory=/b\r\nMode=2\r\n", "All files\r\nolder than 4 weeks\r\n"},
      {"Directory=/b\r\nMode=5\r\nTimeCount=1\r\nDate=2024-03-05\r\nTypes=1\r\nTypeList=tmp,bak\r\n",
       "All files\r\nolder than 2024-03-05\r\nonly these file types: \"tmp,bak\"\r\n"},
      {"Directory=/b\r\nMode=0\r\nTimeCount=1\r\nSubject=1\r\nFilterMode=2\r\nFilter=keep*\r\n"
       "Types=2\r\nTypeList=iso\r\nSync=1\r\n",
       "Only root directories not matching to \"keep*\"\r\nall except these file types: "
       "\"iso\"\r\nSynchronize with source directory"},
      {"Directory=/b\r\nMode=0\r\nTimeCount=1\r\nSync=2\r\n",
       "All files\r\nSynchronize with specified directory"},
  };
  for (const TCase& C : Cases) {
    const TToolTaskInfo Info = Describe(tkCleanup, "Cleanup", C.Keys);
    EXPECT_EQ(Info.Info, C.Info) << C.Keys;
    EXPECT_EQ(Info.Source, "/b");
    // A cleanup panel has no label for its source, whatever the keys say.
    EXPECT_EQ(Info.SourceLabel, "");
  }
}

TEST_F(ToolTaskInfoTest, NoTaskAndThePanels) {
  TToolTaskInfo Info;
  // A failed read still fills in the panel's default label, while the task, its text and CanStart
  // stay empty or false.
  EXPECT_FALSE(ReadToolTaskInfo(tkRestore, "missing", true, Info));
  EXPECT_EQ(Info.CurrentTask, "");
  EXPECT_EQ(Info.SourceLabel, "Restore separated files from:");
  EXPECT_EQ(Info.Info, "");
  EXPECT_FALSE(Info.CanStart);
  EXPECT_FALSE(ReadToolTaskInfo(tkVerify, "", true, Info));
  EXPECT_EQ(Info.SourceLabel, "Verify separated files from:");

  // A name typed without extension gets the panel's.
  zvtest::WriteFileBytes(Dir / "weekly.cuj", "[Cleanup]\r\nDirectory=/b\r\n");
  EXPECT_TRUE(ReadToolTaskInfo(tkCleanup, "weekly", false, Info));
  EXPECT_EQ(Info.CurrentTask, Dir / "weekly.cuj");
  // The third argument was false here; with true, as in Describe, the scheduler is offered.
  EXPECT_FALSE(Info.CanUseScheduler);

  EXPECT_STREQ(ToolPanelDef(tkVerify).Ext, "vfj");
  EXPECT_EQ(ToolPanelDef(tkCleanup).MissingEventId, 0xC0000010u);
  EXPECT_EQ(ToolPanelDef(tkRestore).EditResult, 1);
}

TEST_F(ToolTaskInfoTest, DesktopShortcutOfAPanelsTask) {
  const std::string Desktop = Dir / "Desktop";
  std::filesystem::create_directories(Desktop);
  // The quotes in the name must survive the link name, the question, the desktop entry and the
  // command line.
  const std::string Task = Dir / "my \"weekly\".vfj";
  zvtest::WriteFileBytes(Task, "[Verify]\r\n");
  // Planned before the link exists, so the question offers to create it; the same call after
  // creation asks about replacing it.
  TToolShortcut Plan = PlanToolShortcut(tkVerify, Task, Desktop);
  EXPECT_EQ(Plan.LinkFile, Desktop + "/Zv-Ver-my \"weekly\".lnk");
  EXPECT_FALSE(Plan.Exists);
  EXPECT_EQ(Plan.Question, "Verify task|Create desktop shortcut for \"my \"weekly\"\"?");

  ASSERT_EQ(CreateToolShortcut(tkVerify, Task, Plan.LinkFile, "/opt/zv/zembra"), S_OK);
  // The .lnk path is mapped to the desktop entry behind it, which is the file the validator has to
  // check.
  const std::string Entry = ShellLinkFileName(Plan.LinkFile);
  // A missing validator fails this test instead of skipping it.
  ASSERT_TRUE(zvtest::HaveTool("desktop-file-validate"));
  const zvtest::CommandResult Check =
      zvtest::Run("desktop-file-validate " + zvtest::ShellQuote(Entry) + " 2>&1");
  EXPECT_EQ(Check.exitCode, 0) << Check.out;
  std::string Target, Arguments, WorkDir, Description;
  ASSERT_TRUE(GetShellLinkInfo(Plan.LinkFile, Target, Arguments, WorkDir, Description));
  EXPECT_EQ(Target, "/opt/zv/zembra");
  // The task file stays one argument, its quotes included.
  EXPECT_EQ(SplitCommandLine(Arguments), (std::vector<std::string>{Task, "/v", "/h"}));
  EXPECT_EQ(Description, "Verify: my \"weekly\"");

  Plan = PlanToolShortcut(tkVerify, Task, Desktop);
  EXPECT_TRUE(Plan.Exists);
  EXPECT_EQ(Plan.Question, "Verify task|Replace existing desktop shortcut \"Zv-Ver-my \"weekly\"\"?");
  // Searching backwards from position 0 can match only at the start, so a result of 0 means the
  // text begins with this line. What follows for Windows error 5 is left open.
  EXPECT_EQ(ToolShortcutErrorText(HResultFromWin32(5)).rfind("Error creating desktop shortcut!\r\n", 0), 0u);
}

}  // namespace
