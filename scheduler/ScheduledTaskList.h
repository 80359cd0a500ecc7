#pragma once
// The list of the suite's scheduled tasks as the task list dialog shows it:
// one row per task that starts a given program, with the state, last and
// next run the service manager reports, its sorting, and what the dialog
// shows of the selected task.
#include <string>
#include <vector>

#include "scheduler/WinTaskScheduler.h"

struct TSchedListRow {
  int FolderIndex = -1;
  std::string Name;
  std::string Status;
  std::string LastRun;  // "Not yet run" for a task that never ran
  std::string NextRun;  // "on wake up", "at login" for event schedules
  TDateTime LastRunTime = 0;
  TDateTime NextRunTime = 0;
  int LastResult = 0;
  TWinTaskStatus State = tsUnknown;
};

// The rows of the tasks of Folder whose program action ends with Filter, in
// folder order; LastStatus gets the state of every task of the folder.
std::vector<TSchedListRow> ListScheduledTasks(TWinTaskFolder& Folder, const std::string& Filter,
                                              std::vector<TWinTaskStatus>& LastStatus);
// Reads each task's state anew; true when one differs from LastStatus.
bool ScheduledStatusChanged(TWinTaskFolder& Folder, const std::vector<TWinTaskStatus>& LastStatus);

// Sorting: the low four bits the column (0 name, 1 status, 2 last run,
// 3 next run), bit 4 descending.
inline constexpr int kSchedSortDescending = 16;
// A click on Column's header: the sort column again reverses the order;
// another sorts by name ascending, by the others descending.
int ClickSortTag(int Tag, int Column);
void SortScheduledRows(std::vector<TSchedListRow>& Rows, int Tag);

// What the details of the selected task show.
struct TSchedTaskView {
  std::string Caption;  // "Properties of task: " and the name
  std::string Application, Parameters, WorkDir;
  std::string Comment, Creator, Created, UserAccount;
  bool CanSwitch = false;  // the enabled switch can be used
  bool SwitchOn = false;
  bool CanRun = false;
  bool RunStops = false;  // the run button stops the running task
  std::vector<std::string> Triggers;  // "1: At 10:30 every day"
};
TSchedTaskView ScheduledTaskView(TWinRegisteredTask& Task, const std::string& Filter);

// The hint of a failed last run: what the exit status of the suite's
// program means.
std::string LastResultText(int Code);
