/*
 * These tests pin the log settings rules as pure input-to-output checks. A packed mode word is
 * unpacked into a view for one task kind, and the view is packed back into a mode word. Separate
 * checks cover how a typed log name is stored and which folder it resolves against.
 */
#include "tasks/backup/LogSettings.h"

#include <gtest/gtest.h>

#include <string>

#include "core/ZvSettings.h"

namespace {

TEST(LogSettings, OptionsOfferedByLevelAndKind) {
  struct Case {
    TTaskLogKind Kind;
    int Mode;
    // An option that is not shown must read false even when its bit is set: verify at level 1
    // carries kLogErrorSummary, yet Summary is false.
    bool ExtraShown, Extra, SummaryShown, Summary;
  } const Cases[] = {
      {lkCleanup, 2 | kLogExtraMessages | kLogErrorSummary, false, false, true, true},
      {lkBackup, 2 | kLogExtraMessages, true, true, true, false},
      {lkVerify, 2 | kLogExtraMessages, false, false, true, false},
      {lkVerify, 1 | kLogExtraMessages | kLogErrorSummary, true, true, false, false},
      {lkBackup, 3 | kLogExtraMessages, false, false, true, false},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Mode);
    const TLogModeView V = LogModeView(C.Kind, C.Mode);
    EXPECT_EQ(V.ExtraShown, C.ExtraShown);
    EXPECT_EQ(V.Extra, C.Extra);
    EXPECT_EQ(V.SummaryShown, C.SummaryShown);
    EXPECT_EQ(V.Summary, C.Summary);
  }
}

TEST(LogSettings, ModeWordKeepsOnlyTheDialogsBits) {
  // kLogPerTask goes in but must be absent from both rebuilt words.
  TLogModeView V = LogModeView(lkBackup, 2 | kLogPrint | kLogExtraMessages | kLogErrorSummary | kLogPerTask);
  EXPECT_EQ(BuildLogMode(V, true, true), 2 | kLogPrint | kLogExtraMessages | kLogErrorSummary | kLogDeletePrevious);
  // The default log is never emptied by a task.
  EXPECT_EQ(BuildLogMode(V, false, true), 2 | kLogPrint | kLogExtraMessages | kLogErrorSummary);
  int Mode = 0;
  // The non-empty start value proves that the call clears Name.
  std::string Name = "x";
  GlobalLogDefaults(57, Mode, Name);
  const TLogModeView G = LogModeView(lkBackup, Mode);
  EXPECT_EQ(G.Level, 1);
  EXPECT_FALSE(G.Extra);
  EXPECT_FALSE(G.Print);
  EXPECT_EQ(Name, "");
  GlobalLogDefaults(1 | kLogPerTask, Mode, Name);
  EXPECT_EQ(Name, "%taskname%.log");
}

TEST(LogSettings, NamesAreLogFilesRelativeToTheLogFolder) {
  struct Case {
    const char* Typed;
    const char* Stored;
  } const Cases[] = {
      {"mylog.txt", "mylog.txt.log"},
      {"mylog", "mylog.log"},
      {"/var/log/zv/daily.log", "daily.log"},
      {"/var/log/zv/sub/daily", "sub/daily.log"},
      {"/home/u/daily.LOG", "/home/u/daily.LOG"},
      {"%dest%/run.log", "%dest%/run.log"},
  };
  // The log folder prefix is stripped but subfolders stay, and ".log" is appended unless already
  // there in either case.
  for (const Case& C : Cases) EXPECT_EQ(StoredLogName(C.Typed, "/var/log/zv/"), C.Stored) << C.Typed;
  EXPECT_EQ(LogNameFolder("%DEST%/a.log", "/var/log/zv/"), "");
  EXPECT_EQ(LogNameFolder("/tmp/a.log", "/var/log/zv/"), "");
  EXPECT_EQ(LogNameFolder("a.log", "/var/log/zv/"), "/var/log/zv/");
  EXPECT_EQ(TaskLogNameFor(lkCleanup), "C-%taskname%.log");
}

}  // namespace
