#pragma once
// The starter's main window: the backup groups edited, the shown group run
// at once, a task opened in the main program's editor under the account,
// the error mail set up, another program started under the account, the
// logs shown, and scheduled tasks and desktop shortcuts made through a seam.
#include <QWidget>

#include <functional>
#include <string>
#include <vector>

#include "programs/starter/StarterGroups.h"
#include "programs/starter/StarterRun.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;
class QButtonGroup;
class QSpinBox;
class QGroupBox;
class QWidget;

// The starter's windows carry the names the main program's own use too.
namespace zvstarter {

// What the window asks of the scheduler: the program connects the
// scheduled-task wizard and the start-option dialog here (RunStarterWindow);
// empty functions do nothing. StartOptions are the starter's
// own switches ("/ini:..." when given, "/logmode:1"); Groups all group names.
struct TStarterSchedulerSeam {
  std::function<void(QWidget* Parent, const std::string& StartOptions,
                     const std::vector<std::string>& Groups)>
      NewScheduledTask;
  std::function<void(QWidget* Parent, const std::vector<std::string>& Groups)> EditScheduledTask;
  std::function<void(QWidget* Parent, const std::string& StartOptions,
                     const std::vector<std::string>& Groups)>
      DesktopShortcut;
};

class TMainForm : public QWidget {
  Q_OBJECT
public:
  TMainForm(TStarterSettings& Settings, const TStarterPlaces& Places, std::string ZvPath,
            QWidget* Parent = nullptr);
  ~TMainForm() override;

  TStarterSchedulerSeam Scheduler;
  // No systemd timer can be made here (Reason says why): the timer
  // commands are off with the reason as their hint.
  void SetSchedulingOff(const std::string& Reason);
  // How group runs reach the account launcher (tests put their own in).
  TStarterRunHooks RunHooks;

  void ShowGroup(int Index);
  void StoreGroup();
  void UpdateDelayControls();
  int TaskIndex() const { return taskIndex_; }
  // Runs the shown group on a worker thread; Done is called on the window's
  // thread when it ended.
  void StartGroup(std::function<void()> Done = {});
  bool Running() const { return running_; }
  // StoreGroup, then the settings file is written; false (and an error box)
  // when it could not be.
  bool SaveSettings();
  // The starter's own switches for a scheduled task or a shortcut.
  std::string StartOptions() const;

protected:
  void closeEvent(QCloseEvent* Event) override;
  void showEvent(QShowEvent* Event) override;

private:
  void BuildForm();
  void FillGroupCombo();
  void NewGroup();
  void EditGroups();
  void AddTasks();
  void RemoveTask();
  void MoveTask(int Step);
  void EditTask();
  void ShowStarterLog();
  void ShowBackupLog();
  void SelectLogDir();
  void MailClicked();
  void MailSettings();
  void PwdPromptClicked();
  void PwdFixedClicked();
  void UserPwdClicked();
  void StartApp();
  void ShowInfo();
  std::vector<std::string> GroupNames() const;

  TStarterSettings& settings_;
  TStarterPlaces places_;
  std::string zvPath_;
  int taskIndex_ = -1;
  std::string userPwd_;
  std::string jobDir_;
  bool running_ = false;
  bool shownOnce_ = false;
  bool showing_ = false;  // a group, or the mail state, is being put into the controls

  QComboBox* cbTasks;
  QPushButton *bbNewGroup, *bbEditGroups;
  QLineEdit* edAccount;
  QPushButton* btnUserPwd;
  QRadioButton *rbPwdPrompt, *rbPwdFixed;
  QCheckBox* cbRunAs;
  QGroupBox* rgStatus;
  QButtonGroup* statusButtons;
  QWidget* paStat;
  QSpinBox* reWait;
  QCheckBox *cbSplash, *cbSound, *cbParallel, *cbDelay;
  QSpinBox* reDelay;
  QListWidget* lbTasks;
  QPushButton *bbAddTask, *bbRemTask, *bbEdit, *bbShowZvLog, *UpBtn, *DownBtn;
  QLineEdit* edLogDir;
  QPushButton* bbLogDir;
  QCheckBox* cbMail;
  QPushButton* MailBtn;
  QPushButton *bbNewWinTask, *bbEditWinTask, *bbDesktop, *bbStartApp, *bbStart, *bbShowLog,
      *bbHelp, *bbInfo, *bbQuit;
  QLabel* laVersion;
  QLabel* laRefused;  // why the shown group cannot be used or edited
  // What the window sets of the shown group; disabled for a group whose
  // stored values did not read, as its stored section must stay as it is.
  std::vector<QWidget*> groupControls_;
};

}  // namespace zvstarter
