/*
 * Checks which systemctl or loginctl command each power action turns into, mostly by reading the
 * log that a dry run fills instead of starting anything. The dry-run switch, its log and the
 * environment are shared by the whole process, so the fixture sets them before each test and
 * clears the log afterwards. The last test turns the dry run off and puts small scripts on PATH to
 * see real exit results.
 */
#include "platform/Power.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>

#include "support/TestSupport.h"

namespace {

// Every test runs in dry-run mode: nothing here may end the session.
class PowerTest : public ::testing::Test {
protected:
  void SetUp() override {
    SetPowerDryRun(true);
    ClearPowerDryRunLog();
    setenv("XDG_SESSION_ID", "c7", 1);
  }
  void TearDown() override { ClearPowerDryRunLog(); }
};

// Force adds --ignore-inhibitors to the systemctl commands. The loginctl commands have no such
// option, so a forced logoff reads the same as a plain one.
TEST_F(PowerTest, DryRunRecordsTheCommand) {
  struct Case {
    TPowerAction action;
    bool force;
    const char* command;
  } cases[] = {
      {TPowerAction::paPowerOff, false, "systemctl poweroff"},
      {TPowerAction::paPowerOff, true, "systemctl poweroff --ignore-inhibitors"},
      {TPowerAction::paReboot, false, "systemctl reboot"},
      {TPowerAction::paReboot, true, "systemctl reboot --ignore-inhibitors"},
      {TPowerAction::paSuspend, false, "systemctl suspend"},
      {TPowerAction::paHibernate, true, "systemctl hibernate --ignore-inhibitors"},
      {TPowerAction::paLogoff, true, "loginctl terminate-session c7"},
      {TPowerAction::paLock, false, "loginctl lock-session c7"},
  };
  for (const Case& c : cases) {
    // The log grows with each action, so it is emptied to compare against exactly one command.
    ClearPowerDryRunLog();
    EXPECT_EQ(RunPowerAction(c.action, c.force), 0u);
    EXPECT_EQ(PowerDryRunLog(), std::vector<std::string>{c.command});
  }
}

// PowerCommand returns the words without running them, so no log is involved. SetUp sets the
// session id again for the next test.
TEST_F(PowerTest, SessionOfTheCallerWithoutSessionId) {
  unsetenv("XDG_SESSION_ID");
  EXPECT_EQ(PowerCommand(TPowerAction::paLogoff, false),
            (std::vector<std::string>{"loginctl", "terminate-session", "self"}));
}

TEST_F(PowerTest, EnvironmentSwitchesDryRunOnForTheProcess) {
  // With the switch in the program off, a dry run can come only from the environment variable.
  SetPowerDryRun(false);
  setenv("ZEMBRA_POWER_DRY_RUN", "1", 1);
  EXPECT_TRUE(PowerDryRun());
  // Locking a session that does not exist is harmless should the switch fail.
  EXPECT_EQ(RunPowerAction(TPowerAction::paLock, false), 0u);
  unsetenv("ZEMBRA_POWER_DRY_RUN");
  SetPowerDryRun(true);
  EXPECT_EQ(PowerDryRunLog(), std::vector<std::string>{"loginctl lock-session c7"});
}

// The real path runs against stand-ins for systemctl and loginctl found
// first on PATH; without them PATH holds nothing that could act.
TEST_F(PowerTest, RunsTheToolAndReportsItsFailure) {
  zvtest::TempDir bin;
  std::string record = bin / "args";
  zvtest::WriteFileBytes(bin / "systemctl",
                         "#!/bin/sh\necho \"$@\" > " + zvtest::ShellQuote(record) + "\nexit 0\n");
  zvtest::WriteFileBytes(bin / "loginctl", "#!/bin/sh\nexit 1\n");
  chmod((bin / "systemctl").c_str(), 0755);
  chmod((bin / "loginctl").c_str(), 0755);
  const char* old = getenv("PATH");
  std::string saved = old ? old : "";
  // The variable alone would keep the dry run on, so it has to go as well as the switch.
  unsetenv("ZEMBRA_POWER_DRY_RUN");
  SetPowerDryRun(false);

  // PATH now holds just the two scripts. They still run because their interpreter is given by full
  // path and echo is built into the shell.
  setenv("PATH", bin.path().c_str(), 1);
  uint32_t suspend = RunPowerAction(TPowerAction::paSuspend, true);
  uint32_t logoff = RunPowerAction(TPowerAction::paLogoff, false);
  // This folder is never created, so the search for loginctl finds nothing and the result differs
  // from that of a tool that ran and failed.
  setenv("PATH", (bin / "empty").c_str(), 1);
  uint32_t missing = RunPowerAction(TPowerAction::paLock, false);

  SetPowerDryRun(true);
  setenv("PATH", saved.c_str(), 1);
  EXPECT_EQ(suspend, 0u);
  EXPECT_EQ(zvtest::ReadFileBytes(record), "suspend --ignore-inhibitors\n");
  EXPECT_EQ(logoff, 50u);
  EXPECT_EQ(missing, 2u);
  EXPECT_TRUE(PowerDryRunLog().empty());
}

}  // namespace
