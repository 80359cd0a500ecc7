#pragma once
// The main window's page of the system scheduler's tasks (systemd user
// timers) that start this program: the list with the last and next run and
// the last result as the user manager reports them, the details and
// schedules of the selected task, and the commands create, edit, run,
// delete, export and import. What the page lists and what a command does is
// app/logic/SchedulerPage's; creating and editing go through the
// scheduled-task wizard, which whoever builds the page connects
// (SetWizard). Without a user manager the page says that the service is not
// running.
#include <QWidget>
#include <functional>
#include <memory>
#include <string>

#include "app/logic/SchedulerPage.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QTreeWidget;
class TWinTaskScheduler;

class TSchedTasksPage : public QWidget {
  Q_OBJECT
  Q_DISABLE_COPY_MOVE(TSchedTasksPage)
public:
  // What the page asks of the main window; any may stay empty.
  struct TLinks {
    // Lets the user pick backup task files for a new scheduled task: the
    // full names, "|"-separated; empty when cancelled.
    std::function<std::string()> SelectBackupTaskFiles;
    // The current backup task of the window (offered to the wizard).
    std::function<std::string()> CurrentTask;
    // Opens a task file of the selected task in its editor.
    std::function<void(TSchedFileKind Kind, const std::string& File)> EditTaskFile;
  };
  // The scheduled-task wizard: runs a request and gives its answer (1
  // registered, kWizardCancelled, kWizardLogonError); TaskIndex and Trigger
  // come in as the selection and leave as what to select afterwards.
  using TWizard = std::function<int(const TSchedWizardRequest& Request, int& TaskIndex, int& Trigger)>;
  // Removes a schedule through the wizard (task index + 1, trigger, repeat).
  using TDeleteTrigger = std::function<int(int TaskIndex, int Trigger, bool Repeat)>;

  // Scheduler: the program's connection; nullptr without a user manager.
  // The list is read when UpdateView is called (the window does so when it
  // shows the page).
  TSchedTasksPage(TWinTaskScheduler* Scheduler, const std::string& ProgramFile, TLinks Links,
                  QWidget* Parent = nullptr);
  ~TSchedTasksPage() override;

  // Connects the wizard. Until then creating, editing, importing and
  // deleting a schedule say that the wizard is not available.
  void SetWizard(TWizard Wizard, TDeleteTrigger DeleteTrigger);
  bool HasWizard() const { return static_cast<bool>(logic_.Wizard); }

  // "The task scheduler service is not running.", as the scheduler words it.
  static QString NotRunningText();
  // True when the scheduler can be used (the page can be opened).
  bool Available() const { return scheduler_ != nullptr; }
  // Reads the list anew, keeping the selected task; the number of rows, -1
  // without the scheduler.
  int UpdateView();
  // A new scheduled task for TaskFiles (comma list); the page then shows
  // it. false when the wizard was cancelled or is not connected.
  bool NewScheduledTask(const std::string& TaskFiles);
  // The focus on "New" (a scheduled task for backups).
  void FocusNewTask();
  // Selects the task with FolderIndex (the first row when it is not listed).
  void SelectTask(int FolderIndex);
  // The folder index of the task that starts TaskFile, -1 for none.
  int GetSchedIndex(const std::string& TaskFile) { return logic_.GetSchedIndex(TaskFile); }
  TSchedulerPage& Logic() { return logic_; }

  // The commands of the buttons.
  void NewTask();
  void EditTask(int Trigger);
  void DeleteTask();
  void RunTask();
  void ExportTask();
  void ImportTask();
  void DeleteTrigger();
  void EditBackupTask();

protected:
  void changeEvent(QEvent* Event) override;

private:
  void Build();
  void Retranslate();
  void ShowRows();
  void ShowDetails();
  // Says so and gives false when the wizard is not connected.
  bool WizardReady(QWidget* Anchor);

  TWinTaskScheduler* scheduler_;
  TSchedulerPage logic_;
  TLinks links_;
  bool filling_ = false;
  QLabel* laService = nullptr;
  QTreeWidget* lvTasks = nullptr;
  QLabel* laTrigger = nullptr;
  QLabel* laBuTask = nullptr;
  QLineEdit* edBuTask = nullptr;
  QLabel* lblCreated = nullptr;
  QLineEdit* edCreated = nullptr;
  QLabel* lblUserAccount = nullptr;
  QLineEdit* edUserAccount = nullptr;
  QLabel* lblStatus = nullptr;
  QLineEdit* edStatus = nullptr;
  QLabel* paTrgNr = nullptr;
  QLabel* laTriggerProp = nullptr;
  QPushButton* bbSchedNew = nullptr;
  QPushButton* bbSchedEdit = nullptr;
  QPushButton* bbSchedDelete = nullptr;
  QPushButton* bbSchedRun = nullptr;
  QPushButton* bbSchedExport = nullptr;
  QPushButton* bbSchedImport = nullptr;
  QPushButton* bbSchedUpdate = nullptr;
  QPushButton* bbEditBuTask = nullptr;
  QPushButton* bbTrgPrev = nullptr;
  QPushButton* bbTrgNext = nullptr;
  QPushButton* bbTrgAdd = nullptr;
  QPushButton* bbTrgDelete = nullptr;
};
