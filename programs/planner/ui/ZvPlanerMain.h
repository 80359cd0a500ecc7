#pragma once
// The planner's window: the list of schedules, the fields that make and
// change one, and the buttons that schedule a plan or put a shortcut to it
// on the desktop. The window runs no steps itself.
#include <QAbstractTableModel>
#include <functional>
#include <memory>
#include <string>

#include "programs/planner/PlanerLinks.h"
#include "programs/planner/PlanerSchedules.h"
#include "ui/common/ZvDialog.h"

class TWinTaskScheduler;

// The starter's main window has the same class name: each program's window
// lives in a namespace of its own.
namespace zvplaner {

namespace Ui {
class THauptForm;
}

// The schedules as the list shows them.
class TPlanerScheduleModel : public QAbstractTableModel {
  Q_OBJECT
  Q_DISABLE_COPY_MOVE(TPlanerScheduleModel)
public:
  explicit TPlanerScheduleModel(const TSchedules& Schedules, QObject* Parent = nullptr)
      : QAbstractTableModel(Parent), schedules_(Schedules) {}
  int rowCount(const QModelIndex& Parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& Parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& Index, int Role) const override;
  QVariant headerData(int Section, Qt::Orientation Orientation, int Role) const override;
  // The schedules changed: the view reads them anew.
  void Reload();

private:
  const TSchedules& schedules_;
};

// What the window leaves to others: the scheduled-task wizard and the
// desktop-shortcut dialog belong to the scheduler's windows (main.cpp
// connects them; tests put stand-ins here). Without a
// wizard the scheduled-task buttons say it is not there; without a shortcut
// dialog shortcuts are made with their default settings.
struct TPlanerWindowHooks {
  // The wizard for the action kind "schedule": AIndex -1 for a new task,
  // 0 to choose among the suite's tasks; returns the wizard's result (4:
  // run it again).
  std::function<int(int AIndex, const std::string& APath, const std::string& ATask,
                    const std::string& AOptions)>
      TaskWizard;
  // The shortcut dialog: Caption, the schedule's name and the shortcut to
  // edit; false when the user cancelled.
  std::function<bool(const std::string& Caption, const std::string& Tasks, TPlanerShortcut& Shortcut)>
      ShortcutDialog;
  // The folder shortcuts go to; empty for the desktop.
  std::string DesktopDir;
  // Starts the main program without waiting (the task editor).
  std::function<void(const std::vector<std::string>& Args)> StartProgram;
};

// The suite's desktop-shortcut dialog for a schedule's shortcut: its name,
// description, options and "Run as administrator"; false for Cancel.
bool PlanerShortcutDialog(const std::string& Caption, const std::string& Tasks, TPlanerShortcut& Shortcut);

class THauptForm : public TZvDialog {
  Q_OBJECT
  Q_DISABLE_COPY_MOVE(THauptForm)
public:
  explicit THauptForm(QWidget* Parent = nullptr);
  ~THauptForm() override;

  // Sets the window up for the schedules of Settings. Scheduler may be
  // null: SchedStatus then says why (TaskSchedulerErrorText).
  void Prepare(const TPlanerSettings& Settings, const std::string& ZvPath,
               const std::string& OwnProgram, TWinTaskScheduler* Scheduler, int32_t SchedStatus,
               TPlanerWindowHooks Hooks = {});
  // The schedules and window place as the window leaves them.
  TPlanerSettings Settings() const;
  // The scheduled-task buttons can be used.
  bool TasksAvailable() const { return tasksAvailable_; }

  // Operations of the form, also for tests.
  void FillScheduleList(int Row);
  void ShowSchedule(int Index);
  void ClearScheduleInput();
  int FindScheduleItem(const std::string& Name) const;
  int CheckScheduleInput(int ReplaceIndex);

protected:
  void showEvent(QShowEvent* Event) override;
  void Retranslate() override;

private:
  TSchedTask ScheduleFromFields() const;
  int SelectedRow() const;
  void SelectRow(int Row);
  void RefreshActive();
  void StepsChanged(int Steps);
  void AddSchedule();
  void ReplaceSchedule();
  void RemoveSchedule();
  void SelectTask();
  void EditTask();
  void CreateTask();
  void ShowTasks();
  void CreateShortcut();
  void ShowInfo();
  void FillWeekDays();

  std::unique_ptr<Ui::THauptForm> ui;
  TPlanerScheduleModel* model_;
  TPlanerSettings settings_;
  std::string zvPath_;
  std::string ownProgram_;
  TWinTaskScheduler* scheduler_ = nullptr;
  int32_t schedStatus_ = 0;
  TPlanerWindowHooks hooks_;
  int lastWd_ = 1;
  bool tasksAvailable_ = false;
  bool shown_ = false;
};

}  // namespace zvplaner
