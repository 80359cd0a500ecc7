// What a backup run tells and asks through its report: when the report
// mail collects lines, and when the run counts as stopped.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tasks/backup/RunFixture.h"
#include "tasks/backup/run/RunReport.h"
#include "tasks/backup/run/TaskLog.h"

namespace {

using zvrun::TTestHost;

// A report with a host, a log and a result of its own.
struct TReportBench {
  TTestHost Host;
  TTaskLog Log;
  TRunResult Result;
  TRunReport Report{Host, Log, Result};
};

TEST(RunReport, StoppedByItsOwnStopOrByACancel) {
  struct TCase {
    const char* Name;
    bool OwnStop;
    TRunRequests::TCancel Cancel;
    bool Stopped;
  } const Cases[] = {
      {"nothing", false, TRunRequests::crNone, false},
      {"its own stop", true, TRunRequests::crNone, true},
      {"this task cancelled", false, TRunRequests::crThisTask, true},
      {"every task cancelled", false, TRunRequests::crAllTasks, true},
      {"both", true, TRunRequests::crThisTask, true},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    TReportBench Bench;
    TRunReport& Report = Bench.Report;
    if (Case.OwnStop) Report.StopProgress();
    if (Case.Cancel != TRunRequests::crNone)
      Bench.Host.Requests().RequestCancel(Case.Cancel == TRunRequests::crAllTasks);
    EXPECT_EQ(Report.IsStopped(), Case.Stopped);
  }
}

TEST(RunReport, MailCollectsOnlyWhileSwitchedOnAndOneLinePerEvent) {
  struct TCase {
    const char* Name;
    // The modes InitMail is called with, in order (none: never called).
    std::vector<TMailMode> Inits;
    // The lines collected after the last InitMail.
    std::vector<std::string> Mail;
  } const Cases[] = {
      {"never switched on", {}, {}},
      {"switched off", {mmNone}, {}},
      {"always", {mmAlways}, {"  Source: /a", "two\\nlines"}},
      {"after errors only", {mmError}, {"  Source: /a", "two\\nlines"}},
      {"switched on, then off", {mmAlways, mmNone}, {}},
      {"started again", {mmAlways, mmAlways}, {"  Source: /a", "two\\nlines"}},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    TReportBench Bench;
    TRunReport& Report = Bench.Report;
    size_t Head = 0;
    for (TMailMode Mode : Case.Inits) {
      Report.AddToMail("before");
      Report.InitMail(Mode, 0, "Data backup", "Backup task: t.buj");
      Head = Report.MailLines().size();
    }
    Report.WriteToLogAndMail(kLineShort, "  Source: /a");
    Report.AddToMail("two\nlines");
    const std::vector<std::string>& Lines = Report.MailLines();
    ASSERT_GE(Lines.size(), Head);
    EXPECT_EQ(std::vector<std::string>(Lines.begin() + Head, Lines.end()), Case.Mail);
  }
}

}  // namespace
