#pragma once
// "Select Scheduled Task": the suite's scheduled tasks with their state,
// last and next run as the service manager reports them; run or stop,
// enable or disable, delete, or pick a task and one of its schedules for
// editing. Works on the caller's scheduler and never frees it.
#include <QAbstractTableModel>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <string>
#include <vector>

#include "scheduler/ScheduledTaskList.h"
#include "ui/common/ZvDialog.h"

class TSchedTaskListModel : public QAbstractTableModel {
  Q_OBJECT
  Q_DISABLE_COPY_MOVE(TSchedTaskListModel)
public:
  explicit TSchedTaskListModel(QObject* Parent = nullptr);

  void SetRows(std::vector<TSchedListRow> Rows);
  const std::vector<TSchedListRow>& Rows() const { return FRows; }
  // The sort column's header shows the order (Tag as ClickSortTag keeps it).
  void SetSortTag(int Tag);

  int rowCount(const QModelIndex& Parent = {}) const override;
  int columnCount(const QModelIndex& Parent = {}) const override;
  QVariant data(const QModelIndex& Index, int Role) const override;
  QVariant headerData(int Section, Qt::Orientation Orientation, int Role) const override;

private:
  std::vector<TSchedListRow> FRows;
  int FSortTag = 0;
};

class TSelectSchedTaskDialog : public TZvDialog {
  Q_OBJECT
  Q_DISABLE_COPY_MOVE(TSelectSchedTaskDialog)
public:
  explicit TSelectSchedTaskDialog(QWidget* Parent = nullptr);
  ~TSelectSchedTaskDialog() override;

  // Fills the list without showing it; the number of listed tasks.
  int Prepare(const std::string& ATitle, TWinTaskScheduler* ATaskSchedule, const std::string& AFilter);
  // 7 no task of the program (not shown), 1 a task picked for editing, 6 a
  // task was deleted or none is selected, 2 closed.
  TModalResult Execute(const std::string& ATitle, TWinTaskScheduler* ATaskSchedule,
                       const std::string& AFilter, int& ATaskIndex, int& ATrgIndex);

protected:
  void Retranslate() override;
  void done(int Result) override;
  // The details shorten to the new width.
  void resizeEvent(QResizeEvent* Event) override;

private:
  int FillTaskList(bool Refresh);
  void ShowTaskDetails();
  void UpdateRunButton(const TSchedTaskView& View);
  TWinRegisteredTask* SelectedTask();
  void RunClick();
  void SwitchClick(bool On);
  void DeleteClick();
  void HeaderClick(int Column);
  void StatusWatch();

  std::string FFilter;
  std::string FTitle;
  int SelectedTaskIndex = -1;
  bool Changed = false;
  TWinTaskScheduler* FWinTask = nullptr;
  std::vector<TWinTaskStatus> LastStatus;
  int FSortTag = 0;
  bool FManager = true;

  TSchedTaskListModel* FModel;
  QLabel* laService;
  QTreeView* lvTasks;
  QGroupBox* gbDetails;
  QLineEdit* edApplication;
  QLineEdit* edParameters;
  QLineEdit* edWorkDir;
  QLineEdit* edComment;
  QLineEdit* edCreator;
  QLineEdit* edStatus;
  QLineEdit* edUserAccount;
  QLabel* laEnabled;
  QCheckBox* tsStatus;
  QLabel* laSchedule;
  QListWidget* lbTriggers;
  QToolButton* btbRun;
  QPushButton* btbEdit;
  QPushButton* btnDelete;
  QPushButton* btbCancel;
  QTimer* tmUpdate;
  std::vector<QLabel*> FLabels;
};

// Runs the dialog for one call (ATitle names the kind of task in its
// caption); the result and the chosen task and schedule as Execute gives
// them.
TModalResult SelectScheduledTask(const std::string& ATitle, TWinTaskScheduler* ATaskSchedule,
                                 const std::string& AFilter, int& ATaskIndex, int& ATrgIndex);
