/*
 * Supplies the dialogs of the task scheduling wizard with sample schedules, tasks and options.
 * Most functions fill a dialog directly; the task list instead reads real task files, so a private
 * store is created and XDG_DATA_HOME points to it for as long as that dialog exists. The sample
 * dates are fixed, which keeps the pictures independent of the clock.
 */
#include "tools/screenshots/SchedWizardShots.h"

#include <QTemporaryDir>
#include <cstdlib>
#include <filesystem>

#include "core/ZvSettings.h"
#include "scheduler/TaskStore.h"
#include "scheduler/WinTaskScheduler.h"
#include "ui/scheduler/AdvancedScheduleDlg.h"
#include "ui/scheduler/ErrorActionDlg.h"
#include "ui/scheduler/SelSchedTaskDlg.h"
#include "ui/scheduler/ShortcutDlg.h"
#include "ui/scheduler/TaskSchedDlg.h"

namespace {

TDateTime At(int Y, int Mo, int D, int H, int Mi) {
  TDateTime Value = 0;
  EncodeDateTime(Y, Mo, D, H, Mi, 0, 0, Value);
  return Value;
}

// The list dialog keeps what it shows in a store of its own.
class TShotStore {
public:
  TShotStore() {
    const char* Old = std::getenv("XDG_DATA_HOME");
    // Copied at once, because the text returned by getenv may no longer be valid after setenv.
    if (Old) old_ = Old;
    had_ = Old != nullptr;
    setenv("XDG_DATA_HOME", dir_.path().toLocal8Bit().constData(), 1);
  }
  // The destructor body runs before the members are destroyed, so the variable already has its old
  // state when the temporary folder is removed.
  ~TShotStore() {
    if (had_) setenv("XDG_DATA_HOME", old_.c_str(), 1);
    else unsetenv("XDG_DATA_HOME");
  }
  TShotStore(const TShotStore&) = delete;
  TShotStore& operator=(const TShotStore&) = delete;

private:
  QTemporaryDir dir_;
  std::string old_;
  bool had_ = false;
};

// Writes into the folder that TaskStoreFolder names at that moment, so a TShotStore has to be
// alive, or the sample would go to the user's own tasks.
void StoreTask(const std::string& Name, const std::string& Args, TTriggerData Trigger) {
  TWinTask Task;
  Task.Registration.Description = "This task was created by Zembra";
  Task.Registration.Author = "anna";
  Task.Registration.Date = "2026-11-02T09:14:00";
  Task.Principal.UserId = "anna";
  Task.UserData = "Backup";
  TWinTaskAction& Action = Task.NewAction(taExec);
  Action.SetPath("/usr/bin/zembra");
  Action.SetArguments(Args);
  Task.AddTrigger(Trigger);
  const std::string Dir = TaskStoreFolder("\\");
  // Creates missing parent folders too and accepts a folder that already exists, so it can run for
  // each task.
  std::filesystem::create_directories(Dir);
  WriteTaskFile(Dir + "/" + Name + ".xml", Task);
}

// A dialog that holds the scheduler and the store it lists.
class TShotSelectDialog : public TSelectSchedTaskDialog {
public:
  // Store is declared before Scheduler, so the redirection is in place when the scheduler is
  // constructed and lasts until it has been destroyed.
  TShotStore Store;
  TWinTaskScheduler Scheduler;
};

}  // namespace

// Kind selects the schedule's cycle and Page the wizard page. The fields for days, weeks and
// months are all filled whatever the Kind, so one set of samples serves every cycle.
std::unique_ptr<QWidget> TaskScheduleShot(int Page, int Kind) {
  auto Dialog = std::make_unique<TTaskScheduleDialog>(nullptr, "/usr/bin/zembra");
  TTaskWizard& W = Dialog->Wizard();
  W.ZvAction = paBackup;
  W.ShowProgPage = true;
  W.FPath = "/home/anna/Zembra6/";
  TWizardPages& P = W.Pages;
  P.JobName = "Backup-Documents and photos";
  P.Options.Action = paBackup;
  // Tasks are separated by commas; the name with spaces is quoted, the one without is not.
  P.Options.Tasks = "\"Documents and photos.buj\",Mail.buj";
  P.Options.Hide = true;
  P.Options.Prompt = 1;
  P.Options.Wait = 3;
  P.Options.End = 4;
  P.Options.ActErr = 3;
  P.Options.LogMode = 2;
  P.Options.UserOptions = "/nosound";
  P.WorkDir = "/home/anna";
  // Sets the whole schedule, so it must come before the single values below, which it would
  // otherwise overwrite.
  SetScheduleDefaults(P.Schedule, At(2026, 12, 14, 21, 30));
  P.Schedule.Title = "1st Schedule";
  P.Schedule.Cycle = Kind;
  P.Schedule.EveryDay = false;
  P.Schedule.Days = 3;
  P.Schedule.WeekDays = 2 | 32;
  P.Schedule.Weeks = 2;
  // Three bits of the month mask are set: 0, 14 and 31. The unsigned constants keep the top bit
  // from becoming a sign.
  P.Schedule.MonthDays = 1 | (1u << 14) | 0x80000000u;
  P.Schedule.RandomDelay = true;
  P.Schedule.Random = DelayCount(600);
  P.Schedule.LogonUser = "anna";
  P.Description = "This task was created by Zembra";
  P.User = "anna";
  Dialog->Prepare(Page);
  return Dialog;
}

std::unique_ptr<QWidget> SelectSchedTaskShot() {
  // The dialog is created first, because its Store redirects the folder into which the StoreTask
  // calls below write.
  auto Dialog = std::make_unique<TShotSelectDialog>();
  TTriggerData Daily;
  Daily.Type = 2;
  Daily.StartBoundary = "2026-12-01T21:30:00";
  StoreTask("Backup-Documents and photos", "\"/home/anna/Zembra6/Documents and photos.buj\" /force "
            "/startapp:scheduler /hide /prompt:delay /wait:3", Daily);
  TTriggerData Weekly;
  Weekly.Type = 3;
  Weekly.DaysOfWeek = 2 | 32;
  Weekly.StartBoundary = "2026-12-04T12:15:00";
  StoreTask("Backup-Mail", "/home/anna/Zembra6/Mail.buj /force /startapp:scheduler", Weekly);
  TTriggerData Logon;
  Logon.Type = 9;
  Logon.UserId = "anna";
  StoreTask("Restore-Settings", "/home/anna/Zembra6/Settings.rsj /restore", Logon);
  // The scheduler was constructed while the store was still empty, so it has to read the folder
  // again before the dialog lists it.
  Dialog->Scheduler.Refresh();
  Dialog->Prepare("Backup", &Dialog->Scheduler, "zembra");
  return Dialog;
}

std::unique_ptr<QWidget> AdvancedScheduleShot() {
  auto Dialog = std::make_unique<TAdvancedScheduleDialog>();
  TAdvancedSettings A;
  A.UseEndDate = true;
  A.EndDate = At(2027, 6, 30, 18, 0);
  A.RepeatTask = true;
  // The limits are in minutes: repeated every hour and a half, for 10 hours, with a run limit of 3
  // hours.
  A.MinutesInterval = 90;
  A.MinutesDuration = 600;
  A.UseLimit = true;
  A.MinutesLimit = 180;
  A.ReRun = true;
  Dialog->Prepare(A, At(2026, 12, 14, 10, 0));
  return Dialog;
}

std::unique_ptr<QWidget> ErrorActionShot() {
  auto Dialog = std::make_unique<TErrorActionDialog>();
  // The second argument combines two separate bits, 1 and 4, into 5.
  Dialog->Prepare("Shutdown", 1 | 4);
  return Dialog;
}

std::unique_ptr<QWidget> StarterOptionsShot() {
  auto Dialog = std::make_unique<TShortcutDialog>();
  Dialog->Prepare("Create Windows Scheduled Task", "Name of task:", false,
                  "Documents,\"Photos and videos\",Mail profiles,Server settings", "Nightly backups",
                  "Documents \"Photos and videos\" /force /logmode:1 /end:shutdown", "Next");
  return Dialog;
}

