// Ending the session through the power executor: in dry-run mode for what
// would run, and with a stand-in systemctl that refuses for the failures.
#include "app/logic/SessionEnd.h"

#include <gtest/gtest.h>

#include "platform/Power.h"
#include "support/TestSupport.h"

namespace {

// Turns the power executor's dry-run mode on for one test, starting with an empty log. The mode
// and the log are global, so the destructor resets both, even when a failed ASSERT leaves the test
// early; otherwise the next test would inherit them.
struct TDryRun {
  TDryRun() {
    SetPowerDryRun(true);
    ClearPowerDryRunLog();
  }
  ~TDryRun() {
    ClearPowerDryRunLog();
    SetPowerDryRun(false);
  }
};

}  // namespace

TEST(SessionEnd, CommandsOfTheEndActions) {
  TDryRun DryRun;
  struct Case {
    const char* What;
    std::function<bool()> Call;
    std::string Command;
  } Cases[] = {
      {"power off, forced if hung",
       [] { return ConfirmExitWindows("", EWX_POWEROFF | EWX_FORCEIFHUNG, 0); },
       "systemctl poweroff"},
      {"hybrid shutdown powers off",
       [] { return ConfirmExitWindows("", EWX_HYBRID_SHUTDOWN | EWX_SHUTDOWN | EWX_FORCEIFHUNG, 0); },
       "systemctl poweroff"},
      {"forced shutdown ignores inhibitors",
       [] { return ConfirmExitWindows("", EWX_SHUTDOWN | EWX_FORCE, 0); },
       "systemctl poweroff --ignore-inhibitors"},
      {"restart", [] { return ConfirmExitWindows("", EWX_REBOOT, 0); }, "systemctl reboot"},
      {"immediate shutdown",
       [] { return ConfirmShutdown("", false, SHTDN_REASON_FLAG_PLANNED); },
       "systemctl poweroff --ignore-inhibitors"},
      {"immediate restart", [] { return ConfirmShutdown("", true, 0); },
       "systemctl reboot --ignore-inhibitors"},
      {"standby", [] { return StandbyOrHibernate(false); }, "systemctl suspend"},
      {"hibernate", [] { return StandbyOrHibernate(true); }, "systemctl hibernate"},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.What);
    // The rows share one log, so it is emptied first: the size of 1 below then counts this row's
    // command alone.
    ClearPowerDryRunLog();
    EXPECT_TRUE(C.Call());
    // ASSERT rather than EXPECT, because the next line reads entry 0, which an empty log does not
    // have.
    ASSERT_EQ(PowerDryRunLog().size(), 1u);
    EXPECT_EQ(PowerDryRunLog()[0], C.Command);
  }

  ClearPowerDryRunLog();
  EXPECT_TRUE(ConfirmExitWindows("", EWX_LOGOFF | EWX_FORCEIFHUNG, 0));
  ASSERT_EQ(PowerDryRunLog().size(), 1u);
  // rfind with position 0 can match only at the start, so this is a prefix test; whatever follows
  // the verb is left open.
  EXPECT_EQ(PowerDryRunLog()[0].rfind("loginctl terminate-session", 0), 0u) << PowerDryRunLog()[0];
}

TEST(SessionEnd, UnansweredQuestionEndsNothing) {
  TDryRun DryRun;
  // Without a user interface the question is answered No.
  EXPECT_FALSE(ConfirmShutdown("Shut down the computer now?", false, 0));
  // The question text is what differs from the rows above: an empty one goes straight through,
  // this one needs a Yes.
  EXPECT_FALSE(ConfirmExitWindows("Log off now?", EWX_LOGOFF, 0));
  EXPECT_TRUE(PowerDryRunLog().empty());
}

TEST(SessionEnd, RefusedSuspendIsReportedAsFailure) {
  zvtest::TempDir Dir;
  zvtest::WriteFileBytes(Dir / "systemctl", "#!/bin/sh\nexit 1\n");
  ASSERT_EQ(zvtest::Run("chmod +x " + zvtest::ShellQuote(Dir / "systemctl")).exitCode, 0);
  zvtest::ScopedEnv NoDryRun("ZEMBRA_POWER_DRY_RUN", std::nullopt);
  // PATH now holds only the folder with the script, so a lookup of systemctl finds that one. This
  // has to come after the chmod above, which is itself looked up through PATH.
  zvtest::ScopedEnv Path("PATH", Dir.path());
  SetPowerDryRun(false);
  EXPECT_FALSE(StandbyOrHibernate(false));
  EXPECT_FALSE(StandbyOrHibernate(true));
  EXPECT_FALSE(ConfirmShutdown("", true, 0));
}

TEST(SessionEnd, EndActionsOfTheMenus) {
  TDryRun DryRun;
  const struct {
    TDownMode Mode;
    const char* Command;  // the start of what runs; nullptr: nothing runs
  } Cases[] = {
      {dmPowerOff, "systemctl poweroff"},
      {dmShutdown, "systemctl poweroff --ignore-inhibitors"},
      {dmIdleOff, "systemctl poweroff --ignore-inhibitors"},
      {dmRestart, "systemctl reboot --ignore-inhibitors"},
      {dmHybrid, "systemctl poweroff"},
      {dmLogOff, "loginctl terminate-session"},
      {dmNone, nullptr},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(static_cast<int>(C.Mode));
    ClearPowerDryRunLog();
    // The expected result comes from the table: dmNone has no command, so false is expected along
    // with an empty log.
    EXPECT_EQ(EndSessionBy(C.Mode), C.Command != nullptr);
    if (!C.Command) {
      EXPECT_TRUE(PowerDryRunLog().empty());
      continue;
    }
    ASSERT_EQ(PowerDryRunLog().size(), 1u);
    EXPECT_EQ(PowerDryRunLog()[0].rfind(C.Command, 0), 0u) << PowerDryRunLog()[0];
  }
}
