// Scheduled tasks and desktop shortcuts that start a schedule's step.
#include "programs/planner/PlanerLinks.h"

#include <gtest/gtest.h>

#include "core/ShellUtils.h"
#include "scheduler/WinTask.h"
#include "scheduler/WinTaskScheduler.h"
#include "support/FakeUserManager.h"
#include "support/TestSupport.h"

using namespace zvtest;

TEST(PlanerLinks, ScheduledTasksOfThePlannerNameTheirSchedules) {
  FakeUserManager Manager;
  std::unique_ptr<TWinTaskScheduler> Scheduler;
  ASSERT_EQ(InitWinTaskScheduler(Scheduler), 0);
  TWinTaskFolder& Folder = *Scheduler->TaskFolder();
  // A task as the wizard registers it for the schedule "Week A".
  TWinTask Planned;
  Planned.UserData = "Schedule-Week A";
  Planned.NewAction(taExec).SetPath("/opt/zv/bin/zvplaner");
  Planned.Actions(0).SetArguments("\"Week A\" /hide /logmode:1");
  TTriggerData Daily;
  Daily.Type = 2;
  Daily.StartBoundary = "2025-12-01T20:00:00";
  Planned.AddTrigger(Daily);
  ASSERT_GE(Folder.RegisterTask("Schedule-Week A", Planned, "", ""), 0) << Folder.ErrorMessage;
  // A task of the main program, and one of the planner not made for a schedule.
  TWinTask Other;
  Other.NewAction(taExec).SetPath("/opt/zv/bin/zembra");
  Other.Actions(0).SetArguments("Schedule-x.buj");
  ASSERT_GE(Folder.RegisterTask("Schedule-Main", Other, "", ""), 0) << Folder.ErrorMessage;
  Other.Actions(0).SetPath("/opt/zv/bin/zvplaner");
  ASSERT_GE(Folder.RegisterTask("Nightly", Other, "", ""), 0) << Folder.ErrorMessage;

  EXPECT_EQ(ActiveScheduleNames(Folder, "/usr/bin/zvplaner"), std::vector<std::string>{"Week A"});
}

TEST(PlanerLinks, DesktopShortcutStartsTheScheduleInteractively) {
  TempDir Dir;
  const TPlanerShortcut Shortcut = DefaultPlanerShortcut("My Daily", "/hide /logmode:1");
  EXPECT_EQ(Shortcut.Name, "ZvSched-My Daily");
  EXPECT_EQ(Shortcut.Description, "My Daily");
  const std::string File = PlanerShortcutFile(Dir.path(), Shortcut.Name);
  EXPECT_EQ(File, Dir / "ZvSched-My Daily.desktop");
  EXPECT_EQ(PlanerShortcutArguments("say \"hi\"", ""), "\"say \"\"hi\"\"\" /interactive");
  ASSERT_EQ(CreatePlanerShortcut(File, "/opt/zv/bin/zvplaner", "My Daily", Shortcut, Dir.path()), 0);
  std::string Target, Args, WorkDir, Description;
  bool Admin = true;
  ASSERT_EQ(ReadShellLink(File, Target, Args, WorkDir, Description, Admin), 0);
  EXPECT_EQ(Target, "/opt/zv/bin/zvplaner");
  EXPECT_EQ(Args, "\"My Daily\" /hide /logmode:1 /interactive");
  EXPECT_EQ(Description, "My Daily");
  EXPECT_FALSE(Admin);
  EXPECT_EQ(WorkDir, Dir.path());
  // The schedules' folder exists only after the main program's first run:
  // until then the shortcut starts without it instead of not at all.
  ASSERT_EQ(CreatePlanerShortcut(File, "/opt/zv/bin/zvplaner", "My Daily", Shortcut, Dir / "jobs-not-yet"), 0);
  ASSERT_EQ(ReadShellLink(File, Target, Args, WorkDir, Description, Admin), 0);
  EXPECT_EQ(WorkDir, "");
  EXPECT_EQ(Args, "\"My Daily\" /hide /logmode:1 /interactive");
}
