#pragma once
// The window of zvmailbackup: the profile and the backup folder, the
// options of the profile's backup task, and the commands backup, restore,
// move, scheduled task, desktop shortcut, log and about. The window only
// wires: every rule lives in TMailBackup (programs/mail_backup/).
#include <functional>
#include <string>

#include "programs/mail_backup/MailBackup.h"
#include "ui/common/ZvDialog.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTabWidget;
class QToolButton;

namespace zvmailbackup {
class TMainForm;

// Questions of the logic answered with the suite's dialogs; the main
// program runs on a thread of its own while the window's events go on.
class TQtMailBackupHost : public IMailBackupHost {
public:
  void SetForm(TMainForm* Form) { FForm = Form; }
  void ShowError(const std::string& Text) override;
  void ShowInfo(const std::string& Text) override;
  bool AskYesNo(const std::string& Text) override;
  bool SelectFolder(const std::string& Title, const std::string& Root,
                    std::string& Folder) override;
  int Choose(const std::string& Title, const std::string& Text,
             const std::vector<std::string>& Buttons, int DefaultButton,
             const std::string& CheckText, bool& Checked) override;
  bool AskToCloseThunderbird(const std::string& Text) override;
  bool SelectProfile(const TProfileList& Profiles, std::string& Profile) override;
  TMainRunOutcome RunMainProgram(const std::vector<std::string>& Args) override;

private:
  TPoint MessagePos() const;
  TMainForm* FForm = nullptr;
};

// Where the window hands over the scheduled task and the shortcut's
// dialog. WizardMailBackupSeams connects the suite's scheduled-task wizard
// and desktop-shortcut dialog; DefaultMailBackupSeams says that scheduled
// tasks are not available and takes the shortcut's proposals as they are.
struct TMailBackupSeams {
  // Why scheduled tasks cannot be made (the scheduler did not start);
  // empty when they can. Asked before anything is written.
  std::function<std::string()> SchedulerError;
  // Profile, task file and start options of the backup to schedule.
  std::function<void(TMainForm& Form, const std::string& Profile, const std::string& Options)>
      ScheduleTask;
  // Lets the user edit the shortcut's name, description and options;
  // false for Cancel.
  std::function<bool(TMainForm& Form, TMailShortcut& Shortcut)> EditShortcut;
};
TMailBackupSeams DefaultMailBackupSeams();
// The suite's wizard and shortcut dialog. The scheduler is connected when
// the window is prepared, so that its command can be off with the reason.
TMailBackupSeams WizardMailBackupSeams();

class TMainForm : public TZvDialog {
  Q_OBJECT
  Q_DISABLE_COPY_MOVE(TMainForm)
public:
  TMainForm(TMailBackup& App, TMailBackupSeams Seams, QWidget* Parent = nullptr);

  // Shows the application's state without asking anything (tests and
  // screenshots); FormShow then asks for what is missing.
  void Prepare();
  // The start checks and questions when the window opens; false when the
  // window is to close at once.
  bool FormShow();

  QWidget* TopPanel() const { return pnTop; }
  // The caption of the group "Backup mail data" and the text of the field
  // "Mail profile", as the shortcut's dialog shows them.
  std::string BackupGroupCaption() const;
  std::string ProfileFieldText() const;
  TMailBackup& App() { return FApp; }
  // Where the desktop shortcuts go (tests point it elsewhere).
  std::string DesktopDir;
  // The program a shortcut starts.
  std::string ProgramFile;

protected:
  void Retranslate() override;
  void closeEvent(QCloseEvent* Event) override;
  void reject() override;

private:
  void BuildForm();
  void ShowProfile();
  void ShowOptions();
  void ReadOptions();
  void ShowExcludedLists();
  void UpdateEnabled();
  void SetChanged();
  // Commands.
  void SelectBackupDir();
  void UseVolumeName();
  void InsertPlaceholder();
  void SelectProfileCmd();
  void ShowFiles();
  void StartBackup();
  void CreateScheduledTask();
  void CreateShortcut();
  void ShowLog();
  void FixPasswordClicked(bool Checked);
  void EnterPassword();
  void MailClicked(bool Checked);
  void EditMail();
  void EditExcluded(bool Files);
  void StartRestore();
  void MoveMailData();
  void ShowAbout();
  void ShowHelp();
  void Quit();

  TMailBackup& FApp;
  TMailBackupSeams FSeams;
  bool FUpdating = false;
  bool FClosing = false;
  int FCaretPos = -1;

  QWidget* pnTop;
  QLineEdit* leMailDir;
  QLineEdit* leProfile;
  QLineEdit* leBackupDir;
  QToolButton* btSelectDir;
  QToolButton* btVolume;
  QToolButton* btPlaceholder;
  QToolButton* btSelectProfile;
  QToolButton* btShowFiles;
  QGroupBox* gbBackup;
  QPushButton* btStartBackup;
  QPushButton* btSchedule;
  QPushButton* btShortcut;
  QPushButton* btShowLog;
  QCheckBox* cbCalendar;
  QTabWidget* pcOptions;
  QGroupBox* gbEncrypt;
  QCheckBox* cbFixPwd;
  QToolButton* btPwd;
  QGroupBox* rgLog;
  QRadioButton* rbShort;
  QRadioButton* rbLong;
  QCheckBox* cbSync;
  QCheckBox* cbSyncRecycle;
  QCheckBox* cbMail;
  QPushButton* btMailEdit;
  QCheckBox* cbNoComp;
  QComboBox* cbxStatus;
  QLabel* lblWait;
  QSpinBox* edWait;
  QCheckBox* cbOnTop;
  QListWidget* lbExclFiles;
  QListWidget* lbExclTypes;
  QPushButton* btExclFiles;
  QPushButton* btExclTypes;
  QGroupBox* gbRestore;
  QPushButton* btStartRestore;
  QGroupBox* gbTools;
  QPushButton* btMove;
  QLabel* lbProgram;
  QPushButton* btInfo;
  QPushButton* btHelp;
  QPushButton* btQuit;
};

// Runs the window until it closes; the program's exit code.
int RunMailBackupWindow(TMailBackup& App, TQtMailBackupHost& Host);

}  // namespace zvmailbackup
