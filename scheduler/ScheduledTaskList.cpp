/*
 * Builds the rows of a task list from a scheduler folder, tells when they are out of date, sorts
 * them and collects the details of one task. ListScheduledTasks fills both the rows and a status
 * snapshot; the caller keeps that snapshot and hands it to ScheduledStatusChanged, which refreshes
 * the tasks and compares. The sort order travels as one integer that ClickSortTag changes and
 * SortScheduledRows reads, so nothing is stored here between calls.
 */
#include "scheduler/ScheduledTaskList.h"

#include <algorithm>

#include "core/ErrorTexts.h"
#include "core/StringUtils.h"
#include "core/Translate.h"

// LastStatus is indexed by folder position, not by row: with three tasks of which one matches
// Filter it holds three states beside one row, and FolderIndex leads from the row back to its
// task.
std::vector<TSchedListRow> ListScheduledTasks(TWinTaskFolder& Folder, const std::string& Filter,
                                              std::vector<TWinTaskStatus>& LastStatus) {
  std::vector<TSchedListRow> Rows;
  LastStatus.assign(Folder.TaskCount(), tsUnknown);
  for (int i = 0; i < Folder.TaskCount(); ++i) {
    TWinRegisteredTask& Task = Folder.Tasks(i);
    LastStatus[i] = Task.Status();
    if (Task.IndexOfApp(Filter) < 0) continue;
    TSchedListRow Row;
    Row.FolderIndex = i;
    Row.Name = Task.TaskName;
    Row.State = Task.Status();
    Row.Status = Task.StatusAsString();
    Row.LastResult = Task.LastResult();
    // The text decides whether there is a time at all; a task without one gets 0 and sorts as the
    // oldest.
    Row.LastRunTime = Task.LastRunTimeAsString().empty() ? 0 : Task.LastRunTime();
    Row.LastRun = Row.LastRunTime > 0 ? Task.LastRunTimeAsString() : std::string(_("Not yet run"));
    Row.NextRun = Task.NextRunTimeAsString();
    Row.NextRunTime = Row.NextRun.empty() ? 0 : Task.NextRunTime();
    // Event triggers have no time to show, so the kind of the first trigger stands in for it;
    // NextRunTime stays 0.
    if (Row.NextRun.empty() && Task.Definition.TriggerCount() > 0) {
      const TWinTaskTriggerType First = Task.Definition.Triggers(0).TriggerType();
      if (First == ttEvent) Row.NextRun = _("on wake up");
      if (First == ttLogon) Row.NextRun = _("at login");
    }
    Rows.push_back(std::move(Row));
  }
  return Rows;
}

// A differing count sets Changed at once, which also keeps LastStatus[i] from being read past its
// end. The loop still runs to the end so that every task is refreshed.
bool ScheduledStatusChanged(TWinTaskFolder& Folder, const std::vector<TWinTaskStatus>& LastStatus) {
  bool Changed = static_cast<int>(LastStatus.size()) != Folder.TaskCount();
  for (int i = 0; i < Folder.TaskCount(); ++i) {
    Folder.Tasks(i).Refresh();
    if (!Changed && Folder.Tasks(i).Status() != LastStatus[i]) Changed = true;
  }
  return Changed;
}

// From tag 0 a click on column 2 gives 18 (2 | 16), a second click 2, and a click on column 0 then
// 0.
int ClickSortTag(int Tag, int Column) {
  if ((Tag & 15) == Column) return Tag ^ kSchedSortDescending;
  return Column == 0 ? 0 : Column | kSchedSortDescending;
}

void SortScheduledRows(std::vector<TSchedListRow>& Rows, int Tag) {
  const int Column = Tag & 15;
  const bool Descending = (Tag & kSchedSortDescending) != 0;
  std::stable_sort(Rows.begin(), Rows.end(), [&](const TSchedListRow& A, const TSchedListRow& B) {
    int C = 0;
    switch (Column) {
      case 1: C = CompareText(A.Status, B.Status); break;
      case 2: C = A.LastRunTime < B.LastRunTime ? -1 : A.LastRunTime > B.LastRunTime ? 1 : 0; break;
      case 3: C = A.NextRunTime < B.NextRunTime ? -1 : A.NextRunTime > B.NextRunTime ? 1 : 0; break;
      default: C = CompareText(A.Name, B.Name); break;
    }
    // Both directions compare strictly, so equal rows count as equal either way and keep their
    // previous order.
    return Descending ? C > 0 : C < 0;
  });
}

TSchedTaskView ScheduledTaskView(TWinRegisteredTask& Task, const std::string& Filter) {
  TSchedTaskView View;
  TWinTask& Def = Task.Definition;
  View.Caption = std::string(_("Properties of task: ")) + Task.TaskName;
  View.UserAccount = Def.Principal.UserId;
  View.Comment = Def.Registration.Description;
  View.Created = Def.DateAsString();
  View.Creator = Def.Registration.Author;
  const int Action = Task.IndexOfApp(Filter);
  if (Action >= 0) {
    View.Application = Def.Actions(Action).GetPath();
    View.Parameters = Def.Actions(Action).GetArguments();
    View.WorkDir = Def.Actions(Action).GetWorkingDirectory();
  }
  const TWinTaskStatus State = Task.Status();
  // A running task or one in an unknown state shows its switch as on but locked.
  View.CanSwitch = State == tsReady || State == tsDisabled;
  View.SwitchOn = State != tsDisabled;
  View.CanRun = State != tsDisabled;
  View.RunStops = State == tsRunning;
  for (int i = 0; i < Def.TriggerCount(); ++i) {
    View.Triggers.push_back(std::to_string(i + 1) + ": " + Def.Triggers(i).TriggerString());
  }
  return View;
}

std::string LastResultText(int Code) {
  const char* Text = nullptr;
  switch (Code) {
    case 1: Text = N_("Task file not found"); break;
    case 2: Text = N_("Destination not accessible"); break;
    case 3: Text = N_("Source directory not found"); break;
    case 4: Text = N_("Errors during the run"); break;
    case 5: Text = N_("Aborted by the user or by an error"); break;
    case 6: Text = N_("Invalid task configuration"); break;
    default: break;
  }
  // The N_ texts are only marked for translation above and translated here: code 4 gives "Exit
  // code 4: Errors during the run", code 7 just "Exit code 7".
  const std::string Exit = SafeFormat(_("Exit code %d"), {Code});
  return Text ? Exit + ": " + _(Text) : Exit;
}
