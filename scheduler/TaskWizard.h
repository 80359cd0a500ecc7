#pragma once
// The scheduled-task wizard without its window: which task a call works
// on, the name and the arguments of a new task, what the three pages show,
// the checks of its pages, and the registration of what they hold. The
// window (ui/scheduler/TaskSchedDlg) shows Pages through ShowPages and the
// list of tasks through SelectTask; questions and errors go through the
// message box, so every path runs headless in tests.
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "scheduler/SchedulePages.h"
#include "scheduler/StartOptions.h"

class TWinTaskScheduler;
class TWinTaskFolder;

// What a kind of call is called and where its files are.
struct TZvActionInfo {
  const char* KindName;    // the user data of its tasks
  const char* Extension;   // ".buj", or "" for a name
  const char* ActionText;  // shown translated
  const char* TaskLabel;   // shown translated
  const char* NamePrefix;  // of a new task's name
  bool ProgramPage;
};
const TZvActionInfo& ZvActionInfo(TZvAction Action);
// The translated texts of a kind: its name, the label of the task field,
// the window caption and the file dialog's filter.
std::string ZvActionText(TZvAction Action);
std::string ZvTaskLabel(TZvAction Action);
std::string ZvWizardCaption(TZvAction Action);
std::string ZvTaskFilter(TZvAction Action);
// The user data that marks a task of the suite.
std::string ZvTaskUserData(TZvAction Action, const std::string& Name);
// The program whose tasks a kind lists ("Zembra", "ZvPlaner", ...).
std::string ZvProgramName(TZvAction Action);
// A registration refused for the account (wrong password, locked account):
// the caller asks again.
bool IsLogonErrorCode(uint32_t Code);

// Answers of Execute and DeleteTrigger.
inline constexpr int kWizRegistered = 1;
inline constexpr int kWizCancelled = 2;
inline constexpr int kWizLogonError = 4;
inline constexpr int kWizListChanged = 6;
inline constexpr int kWizNoTasks = 7;

// Everything the three pages show.
struct TWizardPages {
  std::string JobName;
  // The program page: Options.Tasks is the task field, Options.UserOptions
  // the user's own switches.
  TScheduleOptions Options;
  std::string WorkDir;
  TSchedulePages Schedule;
  // The account page.
  std::string Description;
  bool LoggedUser = true;
  std::string User;
  std::string Password;
  bool RunLevel = false;
};

class TTaskWizard {
public:
  // ProgramFile: the program the registered tasks start (this one).
  TTaskWizard(TWinTaskScheduler* Scheduler, std::string ProgramFile);

  // Shows the pages modally; true when the user finished with "Done".
  std::function<bool(TTaskWizard& Wizard)> ShowPages;
  // The list of the program's tasks (SelectScheduledTask): its result and
  // the chosen task's folder index and trigger.
  std::function<int(const std::string& Title, const std::string& Filter, int& TaskIndex,
                    int& TrgIndex)>
      SelectTask;
  // Edits the arguments of a starter task (name and command line); false
  // on Cancel. Unset where the program has no starter dialog: the
  // arguments stay as stored.
  std::function<bool(const std::string& Groups, std::string& Name, std::string& CmdLine)> EditStarter;
  // Asks the name of a new task (Title, the description, the proposal);
  // false on Cancel. Unset: the program's text input.
  std::function<bool(const std::string& Title, const std::string& Desc, std::string& Name)> AskName;
  // The clock of the defaults (tests set it).
  std::function<TDateTime()> Now;

  void InitTaskScheduler(TWinTaskScheduler* Scheduler) { FScheduler = Scheduler; }
  bool IsAvailable() const { return FScheduler != nullptr; }
  TWinTaskScheduler* Scheduler() const { return FScheduler; }

  // AIndex above 0 edits that (1-based) task of the folder, 0 lets the user
  // pick one, -1 makes a new task, -2 a new task from the XML file ATask.
  // Results 1, 2, 4, 6, 7 (the constants above). A registration the system
  // refuses shows the pages again with what was entered, until it succeeds
  // or they are cancelled; a refused account returns for the caller to ask.
  int Execute(int AIndex, int ATrgIndex, TZvAction AZvAction, const std::string& APath,
              const std::string& ATask, const std::string& AOptions, int& ATaskNr, int& ATrgNr,
              bool Retry);
  // Removes one schedule of task AIndex (1-based) and registers it again.
  int DeleteTrigger(int AIndex, int ATrgIndex);

  // Names and folder indexes of the tasks that start a program ending in
  // AFilter.
  std::vector<std::pair<std::string, int>> GetActiveTasks(const std::string& AFilter);
  // The 1-based index of the task with the user data of Action and UserId
  // (any case), 0 when none.
  int GetUserTask(TZvAction Action, const std::string& UserId);
  // Status, last and next run of task AIndex (1-based); empty outside.
  std::string GetStatus(int AIndex);
  void RunTask(int AIndex);
  void DeleteTask(int AIndex);

  // ---- For the window ----
  TWizardPages Pages;
  TZvAction ZvAction = paBackup;
  bool ShowProgPage = true;
  std::string FPath;  // the task folder, with a trailing "/"
  // The program page's check on "Next": empty, or the error to show.
  std::string CheckProgramPage() const;
  // The fixed switches shown on the program page.
  std::string FixedOptions() const;
  // The logged-on user's account fills the user field.
  void UpdateAccount();
  // Notes of the last registration: schedules the system cannot serve.
  std::vector<std::string> Notes;

private:
  TWinTaskFolder* Folder();
  // The arguments the registered program action gets.
  std::string RegisteredArguments(const std::string& ATask, const std::string& ArgumentText) const;

  TWinTaskScheduler* FScheduler;
  std::string FProgramFile;
};
