#pragma once
// The scheduled-task wizard: the program page (task files and start
// options), the schedule pages (the kind of schedule and its values) and
// the account page. What a call does lives in TTaskWizard
// (scheduler/TaskWizard.h); this window shows its pages and writes the
// user's entries back into them.
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTimeEdit>
#include <QToolButton>
#include <string>
#include <utility>
#include <vector>

#include "scheduler/TaskWizard.h"
#include "ui/common/ZvDialog.h"
#include "ui/scheduler/SchedFields.h"

class TCheckComboBox;
class TRangeEdit;
class TNumUpDown;
struct TSchedWizardRequest;

class TTaskScheduleDialog : public TZvDialog {
  Q_OBJECT
  Q_DISABLE_COPY_MOVE(TTaskScheduleDialog)
public:
  // ProgramFile: the program the tasks start; empty for this program.
  explicit TTaskScheduleDialog(QWidget* Parent = nullptr, const std::string& ProgramFile = {});
  ~TTaskScheduleDialog() override;

  // The scheduler the wizard works with (not owned); nullptr: scheduled
  // tasks are not available.
  void InitTaskScheduler(TWinTaskScheduler* ATaskSchedule) { FWizard.InitTaskScheduler(ATaskSchedule); }
  bool IsAvailable() const { return FWizard.IsAvailable(); }
  TTaskWizard& Wizard() { return FWizard; }

  // Creates, edits (AIndex > 0, or 0 to pick one from the list) or imports
  // (AIndex -2, ATask the XML file) a scheduled task; 1 registered,
  // 2 cancelled or failed, 4 refused for the account (call again with
  // Retry), 6 the list was left without a choice, 7 no task of the
  // program. ATaskNr and ATrgNr: the task's folder index and the schedule
  // the call ended with.
  int Execute(int AIndex, int ATrgIndex, TZvAction AZvAction, const std::string& APath,
              const std::string& ATask, const std::string& AOptions, int& ATaskNr, int& ATrgNr,
              bool Retry);
  int Execute(int AIndex, TZvAction AZvAction, const std::string& APath, const std::string& ATask,
              const std::string& AOptions, int& ATaskNr, int& ATrgNr, bool Retry);
  int Execute(int AIndex, TZvAction AZvAction, const std::string& APath, const std::string& ATask,
              const std::string& AOptions, bool Retry);
  int DeleteTrigger(int AIndex, int ATrgIndex) { return FWizard.DeleteTrigger(AIndex, ATrgIndex); }
  std::vector<std::pair<std::string, int>> GetActiveTasks(const std::string& AFilter) {
    return FWizard.GetActiveTasks(AFilter);
  }
  int GetUserTask(TZvAction AZvAction, const std::string& UserId) {
    return FWizard.GetUserTask(AZvAction, UserId);
  }
  std::string GetStatus(int AIndex) { return FWizard.GetStatus(AIndex); }
  void RunTask(int AIndex) { FWizard.RunTask(AIndex); }
  void DeleteTask(int AIndex) { FWizard.DeleteTask(AIndex); }

  // Shows the wizard's pages as they stand, at Page (0 the program page,
  // 1 the schedule page of the chosen kind, 2 the account page), without
  // showing the window (screenshots and tests).
  void Prepare(int Page);

protected:
  void Retranslate() override;

private:
  bool ShowPages();
  void PagesToControls();
  void ControlsToPages();
  void ShowActionTexts();
  void ShowCyclePage();
  void ShowStep(int Page);
  void NextClick();
  void BackClick();
  void OptionsClick();
  void UpdateWaitControls();
  void UpdateAccountControls();
  void TaskClick();
  void WorkDirClick();
  void ErrorActionClick();
  void AdvancedClick();
  void EventEditClick();
  void SetStart(TDateTime Start);
  void SyncStart(QObject* Sender);
  void SetButtonNext(bool Done);
  void ShowDaily();
  void ShowMonthly();

  TTaskWizard FWizard;
  bool FUpdating = false;

  QLabel* laJobName;
  QLineEdit* edJobName;
  QStackedWidget* pcMain;
  // Program page.
  QWidget* tsProgram;
  QLabel* laTasks;
  QLineEdit* edTasks;
  QToolButton* btnTask;
  QLabel* laOptions;
  QLineEdit* edOptions;
  QLineEdit* edUserOptions;
  QLabel* laWorkDir;
  QLineEdit* edWorkDir;
  QToolButton* btWorkDir;
  QLabel* laIniFile;
  QLineEdit* edIniFile;
  QLabel* laStatus;
  QComboBox* cbxPrompt;
  QLabel* laWait;
  TRangeEdit* reWait;
  TNumUpDown* udWait;
  QLabel* laSecond;
  QGroupBox* rgEnd;
  QRadioButton* rbEnd[6];
  QPushButton* bbErrorAction;
  QCheckBox* cbHide;
  QLabel* laLog;
  QComboBox* cbLog;
  QCheckBox* cbParallel;
  QLabel* laPriority;
  QComboBox* cbxPriority;
  // Schedule page.
  QWidget* tsSchedule;
  QLabel* laTrigger;
  QGroupBox* rgCycle;
  QRadioButton* rbCycle[kScheduleKinds];
  QCheckBox* cbEnabled;
  QStackedWidget* pcSteps;
  std::vector<QDateEdit*> FDates;
  std::vector<QTimeEdit*> FTimes;
  std::vector<QLabel*> FStartLabels;
  std::vector<QPushButton*> FAdvButtons;
  // Daily.
  QLabel* laDay;
  QGroupBox* pnlDaily;
  QRadioButton* rbEveryDay;
  QRadioButton* rbSkipDays;
  TRangeEdit* reDays;
  TNumUpDown* udDays;
  QLabel* laDays;
  // Weekly.
  QLabel* laWeek;
  QLabel* laEvery;
  TRangeEdit* reWeeks;
  TNumUpDown* udWeeks;
  QLabel* laWeeks;
  QGroupBox* pnlWeekDays;
  QCheckBox* cbWeekDay[7];  // Sunday first, as the trigger counts
  // Monthly.
  QLabel* laMonth;
  QRadioButton* rbDayOfMonth;
  TCheckComboBox* ccMonthDays;
  QRadioButton* rbSpecialday;
  TCheckComboBox* ccMonthStart;
  TCheckComboBox* ccWeekdays;
  QGroupBox* pnlMonths;
  QCheckBox* cbMonth[12];
  // One time.
  QLabel* laSingle;
  QCheckBox* cbRandom;
  TUnitField Random;
  // Events.
  QLabel* laEvent;
  QLabel* laUser;
  QPushButton* btEventEdit;
  QPushButton* btEventReset;
  QCheckBox* cbActivate;
  QCheckBox* cbDelay;
  TUnitField Delay;
  // Account page.
  QWidget* tsUser;
  QLabel* laDesc;
  QLineEdit* leDesc;
  QGroupBox* gbSecurity;
  QRadioButton* rbLoggedUser;
  QRadioButton* rbAnyUser;
  QLabel* laUserName;
  QLineEdit* edUser;
  QLabel* laPwd;
  QLineEdit* edPwd;
  QCheckBox* cbRunLevel;
  // Buttons.
  QPushButton* btnBack;
  QPushButton* btnNext;
  QPushButton* btnCancel;
};

// The wizard of this program: made on first use, kept until the program
// ends, and handed the program's scheduler (nullptr when it could not
// connect) on every call.
TTaskScheduleDialog& TaskScheduleDialog(TWinTaskScheduler* Scheduler);

// The request of the main window's scheduler page (app/logic/SchedulerPage)
// run through the wizard; the answer as TSchedulerPage::Wizard expects it.
int RunScheduleWizard(TWinTaskScheduler* Scheduler, const TSchedWizardRequest& Request, int& TaskIndex,
                      int& Trigger);
