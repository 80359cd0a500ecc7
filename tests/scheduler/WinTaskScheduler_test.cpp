/*
 * Takes tasks through registering, running, editing and deleting, and checks three things against
 * each other: the unit files and task XML below a temporary directory, the commands noted by the
 * fake service manager, and what a folder reads back. Most steps go through a TWinTaskFolder,
 * which turns a TWinTask into files and systemctl calls; Refresh then brings the manager's run
 * results into the folder's list. Steps within a test build on one another, so their order
 * matters. The last test does without the fake and looks at what remains when no user manager
 * answers.
 */
#include "scheduler/WinTaskScheduler.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <ctime>
#include <filesystem>
#include <optional>
#include <sstream>

#include "platform/UserHost.h"
#include "scheduler/SchedulePages.h"
#include "scheduler/TaskStore.h"
#include "support/FakeUserManager.h"
#include "support/TestSupport.h"

namespace {

namespace fs = std::filesystem;

// The task store and the service manager of the tests (a stand-in that notes
// its calls).
class FakeManager : public ::testing::Test {
protected:
  // Reading the log also empties it, so each result holds just the commands since the previous
  // call. A bare Calls() in a test throws away what the setup caused, which exact comparisons
  // depend on.
  std::string Calls() { return manager_.Calls(); }

  // The shared sample has one program action and one daily trigger, type 2. The quoted argument
  // with a space must survive the way into the files. The start date lies in the past, so the next
  // run has to be worked out from the time of day.
  static TWinTask DailyTask() {
    TWinTask task;
    task.NewAction(taExec).SetPath("/usr/bin/zembra");
    task.Actions(0).SetArguments("\"a b.zvt\" /force");
    TTriggerData t;
    t.Type = 2;
    t.StartBoundary = "2024-01-15T06:30:00";
    task.AddTrigger(t);
    return task;
  }

  zvtest::FakeUserManager manager_;
  // Refers into manager_, and members are initialised in the order of declaration, so it has to
  // stay below manager_.
  const zvtest::TempDir& dir_ = manager_.Dir;
};

// One task lives through all its states here, and each block relies on the state left by the one
// before. It is the only task in the folder, hence index 0 throughout.
TEST_F(FakeManager, RegisterRunStopDisableDelete) {
  std::unique_ptr<TWinTaskScheduler> scheduler;
  ASSERT_EQ(InitWinTaskScheduler(scheduler), 0);
  ASSERT_NE(scheduler, nullptr);
  TWinTaskFolder& folder = *scheduler->TaskFolder();
  EXPECT_EQ(folder.TaskCount(), 0);
  EXPECT_EQ(folder.FolderName(), "");
  Calls();

  int index = folder.RegisterTask("Daily backup", DailyTask(), "", "");
  ASSERT_EQ(index, 0) << folder.ErrorMessage;
  const std::string unitDir = dir_ / "config/systemd/user";
  // The space in the task name becomes \x20 in unit names, while the XML file keeps the plain
  // name. The timer also carries the number of its trigger, here -1.
  EXPECT_TRUE(fs::exists(unitDir + "/zembra-task-Daily\\x20backup.service"));
  EXPECT_TRUE(fs::exists(unitDir + "/zembra-task-Daily\\x20backup-1.timer"));
  EXPECT_TRUE(fs::exists(dir_ / "data/Zembra6/tasks/Daily backup.xml"));
  std::string calls = Calls();
  // The two commands must follow each other directly in this order: systemd has to reload before
  // it knows the new timer that is then enabled.
  EXPECT_NE(calls.find("systemctl --user daemon-reload\n"
                       "systemctl --user enable --now zembra-task-Daily\\x20backup-1.timer\n"),
            std::string::npos)
      << calls;

  // The timer ran once; the backup ended with 3.
  manager_.Fire("zembra-task-Daily\\x20backup-1.timer", 1705300200, 3);
  // Firing changes just the manager's side. The folder shows the run after Refresh, so the task is
  // looked up afterwards.
  ASSERT_EQ(folder.Refresh(), 0u);
  index = folder.IndexOfTask("Daily backup");
  TWinRegisteredTask& task = folder.Tasks(index);
  // A failed run leaves the task ready for its next one; the exit status 3 shows up in LastResult
  // alone.
  EXPECT_EQ(task.Status(), tsReady);
  EXPECT_EQ(task.LastResult(), 3);
  // The stamp 1705300200 is 06:30 UTC on 2024-01-15. It is compared after conversion to local
  // time, so the test holds in other time zones too.
  EXPECT_EQ(task.LastRunTime(), UnixStampToLocal("@1705300200"));
  EXPECT_GT(task.NextRunTime(), NowDateTime());  // tomorrow's run
  EXPECT_EQ(task.Path(), "\\Daily backup");
  EXPECT_EQ(folder.IndexOfTask("DAILY BACKUP"), 0);
  EXPECT_EQ(folder.IndexOfTask("other"), -1);
  EXPECT_EQ(task.IndexOfApp("zembra"), 0);

  Calls();
  task.Run();
  task.Stop();
  // The whole log is compared, so Run and Stop may each issue one command and no more. With
  // --no-block the start returns without waiting for the backup to end.
  EXPECT_EQ(Calls(), "systemctl --user start --no-block zembra-task-Daily\\x20backup.service\n"
                     "systemctl --user stop zembra-task-Daily\\x20backup.service\n");

  task.SetEnabled(false);
  calls = Calls();
  EXPECT_NE(calls.find("systemctl --user disable --now zembra-task-Daily\\x20backup-1.timer "
                       "zembra-task-Daily\\x20backup.service\n"),
            std::string::npos)
      << calls;
  // The new status is read through a fresh lookup after Refresh, not through the reference taken
  // earlier.
  folder.Refresh();
  EXPECT_EQ(folder.Tasks(0).Status(), tsDisabled);

  // Replacing the task with one without timers removes the old timer.
  TWinTask logon = DailyTask();
  // A logon trigger, type 9, has no point in time and so gets no timer. Registering under another
  // spelling of the name replaces the stored task at index 0 and leaves the unit names as they
  // were.
  logon.ClearTriggers();
  TTriggerData t;
  t.Type = 9;
  logon.AddTrigger(t);
  ASSERT_EQ(folder.RegisterTask("daily BACKUP", logon, "", ""), 0) << folder.ErrorMessage;
  EXPECT_FALSE(fs::exists(unitDir + "/zembra-task-Daily\\x20backup-1.timer"));
  calls = Calls();
  // With no timer to start it, the service itself is enabled.
  EXPECT_NE(calls.find("enable --now zembra-task-Daily\\x20backup.service\n"), std::string::npos) << calls;

  EXPECT_TRUE(folder.DeleteTask("Daily backup")) << folder.ErrorMessage;
  EXPECT_EQ(folder.TaskCount(), 0);
  EXPECT_FALSE(fs::exists(unitDir + "/zembra-task-Daily\\x20backup.service"));
  calls = Calls();
  // The timer went with the replacement, so the service is the one unit left to disable.
  EXPECT_NE(calls.find("systemctl --user disable --now zembra-task-Daily\\x20backup.service\n"),
            std::string::npos)
      << calls;
  // Deleting a name that is no longer there is reported by false and a message, not by an
  // exception.
  EXPECT_FALSE(folder.DeleteTask("Daily backup"));
  EXPECT_NE(folder.ErrorMessage, "");
}

// The watches beside a task's service come and go with the task and its
// triggers, and never touch the units of another task whose name ends like
// theirs.
TEST_F(FakeManager, WatchesComeAndGoWithTheirTask) {
  // The names are chosen to collide: trigger 1 of "Daily backup" and task "1" in the folder "Daily
  // backup" share the stem zembra-task-Daily\x20backup-1. Cleaning up by the start of a name alone
  // would take units of the wrong task.
  const std::string unitDir = dir_ / "config/systemd/user/";
  TWinTask task = DailyTask();
  TTriggerData wake;
  wake.Type = 0;
  wake.Subscription = kWakeUpQuery;
  task.AddTrigger(wake);
  TWinTaskFolder folder("\\");
  ASSERT_EQ(folder.RegisterTask("Daily backup", task, "", ""), 0) << folder.ErrorMessage;
  // Task "1" of the folder "Daily backup".
  TWinTaskFolder sub("\\Daily backup");
  ASSERT_EQ(sub.RegisterTask("1", DailyTask(), "", ""), 0) << sub.ErrorMessage;
  // These three belong to the task "1" of the subfolder and have to outlive every change to the
  // task "Daily backup".
  const std::vector<std::string> others{"zembra-task-Daily\\x20backup-1.service",
                                        "zembra-task-Daily\\x20backup-1-1.timer",
                                        "zembra-battery-Daily\\x20backup-1.service"};
  for (const std::string& name : others) EXPECT_TRUE(fs::exists(unitDir + name)) << name;
  // The battery watch comes from StopOnBatteries, which a new task has switched on; DailyTask does
  // not set it.
  EXPECT_TRUE(fs::exists(unitDir + "zembra-battery-Daily\\x20backup.service"));
  EXPECT_TRUE(fs::exists(unitDir + "zembra-wake-Daily\\x20backup-1.service"));
  std::string calls = Calls();
  EXPECT_NE(calls.find("enable --now zembra-task-Daily\\x20backup-1.timer zembra-wake-Daily\\x20backup-1.service\n"),
            std::string::npos)
      << calls;

  folder.Tasks(folder.IndexOfTask("Daily backup")).SetEnabled(false);
  calls = Calls();
  // Timers and watches are named ahead of the service, all in one command.
  EXPECT_NE(calls.find("disable --now zembra-task-Daily\\x20backup-1.timer zembra-wake-Daily\\x20backup-1.service "
                       "zembra-task-Daily\\x20backup.service\n"),
            std::string::npos)
      << calls;

  // Without the wake-up trigger and the battery condition their watches go.
  task = DailyTask();
  task.Settings.StopOnBatteries = false;
  // Registering over the old task must also remove the files that the new definition no longer
  // asks for.
  ASSERT_EQ(folder.RegisterTask("Daily backup", task, "", ""), 0) << folder.ErrorMessage;
  EXPECT_FALSE(fs::exists(unitDir + "zembra-wake-Daily\\x20backup-1.service"));
  EXPECT_FALSE(fs::exists(unitDir + "zembra-battery-Daily\\x20backup.service"));
  for (const std::string& name : others) EXPECT_TRUE(fs::exists(unitDir + name)) << name;

  ASSERT_TRUE(sub.DeleteTask("1")) << sub.ErrorMessage;
  for (const std::string& name : others) EXPECT_FALSE(fs::exists(unitDir + name)) << name;
  // The reverse check: this timer has the stem of the deleted task's service but belongs to
  // trigger 1 of the other task, so it stays.
  EXPECT_TRUE(fs::exists(unitDir + "zembra-task-Daily\\x20backup-1.timer"));
}

// A one-time task that ran and is then given a new time runs again then; the
// manager keeps a fired timer elapsed over a reload and a start.
TEST_F(FakeManager, AOneTimeTaskRunsAgainAfterAnEdit) {
  if (!zvtest::HaveTool("systemd-analyze")) GTEST_SKIP() << "no systemd-analyze";
  const long long now = static_cast<long long>(time(nullptr));
  // Both times are counted from the present, one and two days ahead, because a fixed date would
  // one day lie in the past and have no next run.
  const long long first = now + 86400, second = now + 2 * 86400;
  auto OneTime = [](long long At) {
    TWinTask task;
    task.NewAction(taExec).SetPath("/usr/bin/zembra");
    TTriggerData t;
    t.Type = 1;
    t.StartBoundary = DateTimeToIso(UnixStampToLocal("@" + std::to_string(At)), false);
    task.AddTrigger(t);
    task.Settings.RunIfMissed = true;
    return task;
  };
  const std::string timer = "zembra-task-once-1.timer";
  TWinTaskFolder folder("\\");
  // The rows run in order on the same task, and each starts from the state the row before left.
  // After "edited" the next run is the second time while the last run is still the first: a new
  // time must not wipe out the history.
  struct Step {
    const char* what;
    long long registerAt;  // 0: none
    long long fireAt;      // 0: none
    int status;
    long long next, last;  // seen afterwards; 0: none
    int result;
  } steps[] = {
      {"registered", first, 0, 0, first, 0, 0},
      {"fired", 0, first, 0, 0, first, 0},
      {"edited", second, 0, 0, second, first, 0},
      {"fired again", 0, second, 3, 0, second, 3},
  };
  for (const Step& step : steps) {
    if (step.registerAt != 0) {
      ASSERT_EQ(folder.RegisterTask("once", OneTime(step.registerAt), "", ""), 0) << folder.ErrorMessage;
    }
    if (step.fireAt != 0) manager_.Fire(timer, step.fireAt, step.status);
    ASSERT_EQ(folder.Refresh(), 0u);
    const TWinRegisteredTask& task = folder.Tasks(0);
    // A one-time task that has fired has no next run and gives 0, as a task that never ran gives 0
    // for its last run.
    EXPECT_EQ(task.NextRunTime(), step.next ? UnixStampToLocal("@" + std::to_string(step.next)) : 0) << step.what;
    EXPECT_EQ(task.LastRunTime(), step.last ? UnixStampToLocal("@" + std::to_string(step.last)) : 0) << step.what;
    EXPECT_EQ(task.LastResult(), step.result) << step.what;
  }
  // Only the changed timer was restarted; registering it unchanged restarts nothing.
  Calls();
  ASSERT_EQ(folder.RegisterTask("once", OneTime(second), "", ""), 0) << folder.ErrorMessage;
  EXPECT_EQ(Calls().find("restart"), std::string::npos);
}

TEST_F(FakeManager, AStartHandsOnlyChangedTasksToTheManager) {
  TWinTaskFolder folder("\\");
  ASSERT_EQ(folder.RegisterTask("t", DailyTask(), "", ""), 0) << folder.ErrorMessage;
  Calls();
  std::unique_ptr<TWinTaskScheduler> scheduler;
  ASSERT_EQ(InitWinTaskScheduler(scheduler), 0);
  // The unit files already match the stored task, so a start has nothing to hand over and spares
  // the reload.
  EXPECT_EQ(Calls().find("daemon-reload"), std::string::npos);
  // A unit file changed by hand is written again.
  zvtest::WriteFileBytes(dir_ / "config/systemd/user/zembra-task-t.service", "[Service]\n");
  ASSERT_EQ(scheduler->Init(), 0);
  EXPECT_NE(Calls().find("daemon-reload"), std::string::npos);
  // A task file disabled or enabled again outside the program (an edit, a
  // copy from a backup) stops or starts its timers at the next start.
  for (const bool Enabled : {false, true}) {
    // WriteTaskFile goes around RegisterTask, so the units and the manager learn of the change at
    // the next Init. False has to come first: the task was registered enabled, and writing true at
    // once would change nothing.
    TWinTask task = DailyTask();
    task.Settings.Enabled = Enabled;
    ASSERT_EQ(WriteTaskFile(TaskStoreFolder("\\") + "/t.xml", task), 0u);
    ASSERT_EQ(scheduler->Init(), 0);
    const std::string calls = Calls();
    EXPECT_NE(calls.find(Enabled ? "enable --now zembra-task-t-1.timer" : "disable --now zembra-task-t-1.timer"),
              std::string::npos)
        << Enabled << calls;
    // A second start without a change in between must stay quiet, or each start would cause a
    // reload.
    ASSERT_EQ(scheduler->Init(), 0);
    EXPECT_EQ(Calls().find("daemon-reload"), std::string::npos) << Enabled;
  }
}

TEST_F(FakeManager, ANameInOtherCaseMeansTheStoredTask) {
  ASSERT_EQ(TWinTaskFolder("\\").RegisterTask("Daily", DailyTask(), "", ""), 0);
  // This object has no list in memory, so the match between DAILY and Daily has to come from the
  // stored files. The first spelling wins, and no second task appears.
  TWinTaskFolder unlisted("\\");  // never refreshed
  ASSERT_EQ(unlisted.RegisterTask("DAILY", DailyTask(), "", ""), 0) << unlisted.ErrorMessage;
  EXPECT_EQ(unlisted.TaskCount(), 1);
  EXPECT_EQ(unlisted.Tasks(0).TaskName, "Daily");
  EXPECT_TRUE(TWinTaskFolder("\\").DeleteTask("daily"));
  EXPECT_FALSE(fs::exists(dir_ / "data/Zembra6/tasks/Daily.xml"));
}

TEST_F(FakeManager, AFailedStartRaisesWithTheManagersText) {
  TWinTaskFolder folder("\\");
  ASSERT_EQ(folder.RegisterTask("broken", DailyTask(), "", ""), 0) << folder.ErrorMessage;
  try {
    // Registering went through and the start is what fails. Run reports that by throwing, unlike
    // the folder methods, which return a value and fill ErrorMessage.
    folder.Tasks(0).Run();
    FAIL() << "no error";
  } catch (const ETaskSchedulerError& e) {
    EXPECT_NE(std::string(e.what()).find("Job failed."), std::string::npos);
  }
}

TEST_F(FakeManager, LogonWithPasswordAsksForLingering) {
  TWinTask task = DailyTask();
  task.SetLogonType(ltPassword);
  TWinTaskFolder folder("\\");
  ASSERT_EQ(folder.RegisterTask("t", task, "", "secret"), 0) << folder.ErrorMessage;
  // Lingering keeps a user's systemd manager running without a login session, which a task that
  // runs while nobody is logged on needs.
  EXPECT_NE(Calls().find("loginctl enable-linger "), std::string::npos);
  task.Principal.HighestRunLevel = true;
  EXPECT_EQ(folder.RegisterTask("t", task, "", ""), -1);
  EXPECT_NE(folder.ErrorMessage, "");
  // Taken back so that the foreign account is the one reason left for the next refusal.
  task.Principal.HighestRunLevel = false;
  EXPECT_EQ(folder.RegisterTask("t", task, "somebody-else", "pw"), -1);
  EXPECT_NE(folder.ErrorMessage, "");
  // The part before the backslash does not count against the user: HOST\name passes as the present
  // account.
  EXPECT_EQ(folder.RegisterTask("t", task, "HOST\\" + EffectiveUserName(), "pw"), 0) << folder.ErrorMessage;
  // An interactive token never names an account.
  task.SetLogonType(ltToken);
  EXPECT_EQ(folder.RegisterTask("t", task, "somebody-else", ""), 0) << folder.ErrorMessage;
}

TEST_F(FakeManager, FoldersExportImportAndDamagedFiles) {
  TWinTaskFolder root("\\");
  ASSERT_EQ(root.CreateFolder("Zembra"), 0) << root.ErrorMessage;
  EXPECT_EQ(root.CreateFolder("Zembra"), -1);
  TWinTaskFolder sub("\\Zembra");
  ASSERT_EQ(sub.RegisterTask("one", DailyTask(), "", ""), 0) << sub.ErrorMessage;
  // RegisterTask returns the place in the list, so the second task gives 1, not 0 for success.
  ASSERT_EQ(sub.RegisterTask("two", DailyTask(), "", ""), 1) << sub.ErrorMessage;
  EXPECT_EQ(sub.FolderName(), "Zembra");
  // The folder becomes part of the unit name, which keeps tasks of the same name in different
  // folders apart.
  EXPECT_TRUE(fs::exists(dir_ / "config/systemd/user/zembra-task-Zembra-one.service"));

  ASSERT_TRUE(sub.ExportTask("one", dir_ / "one.xml")) << sub.ErrorMessage;
  TWinTask imported;
  ASSERT_TRUE(sub.ImportTask(dir_ / "one.xml", imported)) << sub.ErrorMessage;
  // The definitions are compared by their written XML, which covers the fields that reach the
  // file.
  EXPECT_EQ(imported.GetXmlText(), sub.Tasks(0).Definition.GetXmlText());
  zvtest::WriteFileBytes(dir_ / "bad.xml", "<Task>");
  EXPECT_FALSE(sub.ImportTask(dir_ / "bad.xml", imported));
  EXPECT_NE(sub.ErrorMessage.find("bad.xml"), std::string::npos);

  zvtest::WriteFileBytes(dir_ / "data/Zembra6/tasks/Zembra/damaged.xml", "<Task><Triggers>");
  // One unreadable file must not hide the rest: Refresh still succeeds, both good tasks are
  // listed, and the message names the file left out.
  EXPECT_EQ(sub.Refresh(), 0u);
  EXPECT_EQ(sub.TaskCount(), 2);
  EXPECT_NE(sub.ErrorMessage.find("damaged.xml"), std::string::npos);

  // Two tasks and the damaged file are still inside, so the folder is refused and has to show up
  // again after the refresh.
  EXPECT_FALSE(root.DeleteFolder("Zembra"));  // not empty
  ASSERT_TRUE(root.Refresh() == 0);
  EXPECT_EQ(root.FolderCount(), 1);
  EXPECT_EQ(root.Folders(0).Path, "\\Zembra");
}

TEST(SchedulerService, NotRunningWithoutAUserManager) {
  if (!zvtest::HaveTool("systemctl")) GTEST_SKIP() << "no systemctl";
  // The directories are set by hand here because the fixture's fake manager would answer the
  // calls.
  zvtest::TempDir dir;
  zvtest::ScopedEnv data("XDG_DATA_HOME", dir / "data");
  zvtest::ScopedEnv config("XDG_CONFIG_HOME", dir / "config");
  for (const std::optional<std::string>& runtime :
       {std::optional<std::string>(), std::optional<std::string>(dir.path())}) {
    zvtest::ScopedEnv env("XDG_RUNTIME_DIR", runtime);
    // Without this the real session bus of the person running the tests could be found and the
    // expected error would not come. The loop tries both no runtime directory and one that holds
    // no manager.
    zvtest::ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", std::nullopt);
    std::unique_ptr<TWinTaskScheduler> scheduler;
    EXPECT_EQ(InitWinTaskScheduler(scheduler), kSchedServiceNotRunning);
    EXPECT_EQ(scheduler, nullptr);
    EXPECT_EQ(TaskSchedulerErrorText(kSchedServiceNotRunning),
              "Error on connecting to the systemd user manager:\r\nThe systemd user manager is not running.");
    // The store works all the same; the units wait for the manager.
    TWinTaskFolder folder("\\");
    TWinTask task;
    task.NewAction(taExec).SetPath("/bin/true");
    // Both passes share the same directory, so the second one replaces the task of the first and
    // still gets index 0.
    ASSERT_EQ(folder.RegisterTask("kept", task, "", ""), 0) << folder.ErrorMessage;
    EXPECT_TRUE(fs::exists(dir / "config/systemd/user/zembra-task-kept.service"));
    // No manager can be asked, so the status is unknown rather than ready.
    EXPECT_EQ(folder.Tasks(0).Status(), tsUnknown);
  }
}

}  // namespace
