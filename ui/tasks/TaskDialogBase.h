#pragma once
// What the restore, verify and cleanup windows share: the edit state and
// the save button that follows it, the question before unsaved changes are
// lost, the task-file pickers, the groups their forms have in common (where
// the backup lies, where the files go, filter, security copies, log, mail,
// age), and the run of a task on a thread of its own while the window waits
// in its event loop.
#include <QPointer>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "core/TextFilter.h"
#include "scheduler/StartOptions.h"
#include "core/ZvSettings.h"
#include "tasks/backup/BackupTaskFile.h"
#include "tasks/backup/LogSettings.h"
#include "tasks/backup/run/RunHost.h"
#include "tasks/backup/run/end/RunResult.h"
#include "transfer/MailData.h"
#include "ui/common/ZvDialog.h"

class QBoxLayout;
class QCheckBox;
class QComboBox;
class QGridLayout;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QDateEdit;
class QStackedWidget;
class QWidget;
class TAgeGroup;
class TDialogRunHost;
class THistoryCombo;
class TUnicodeIniFile;
class TWinTaskScheduler;
struct TFtpParams;

// Where the windows' "Show" sends a task's log: the main window's viewer
// (it installs this). Without one the button is hidden.
void SetTaskLogViewer(std::function<void(const std::string& LogFile)> Viewer);

// The texts that differ per kind of task.
struct TTaskKindTexts {
  std::string Ext;         // "rsj"
  std::string FilterSpec;  // "Restore tasks|*.%s"
  std::string LoadTitle;   // "Load restore task"
  std::string SaveTitle;   // "Save restore task"
  std::string Unnamed;     // the save question of a task without a file
  std::string Caption;     // "Restore files from backup"
  std::string MailTitle;   // "Restore task"
  TZvAction Action;        // the kind of a scheduled task for the file
  std::string ScheduleHint;  // "Start restore as scheduled task"
  std::string WorkTitle;   // "Restore files": its account and filter questions
};

// What the program does when a run started in a window ends with an end
// action (brShutdown, brLogOff, brStandby, brHibernate): the main window
// installs it; without one the action is not carried out.
void SetTaskEndAction(std::function<void(TBuResult Action)> Perform);

// The program's connection to the task scheduler, which "Scheduled tasks"
// hands to the scheduled-task wizard (the main window installs it; nullptr
// without a user manager, and then the button is off).
void SetTaskDialogScheduler(TWinTaskScheduler* Scheduler);
TWinTaskScheduler* TaskDialogScheduler();

class TTaskDialogBase : public TZvDialog {
  Q_OBJECT
  Q_DISABLE_COPY_MOVE(TTaskDialogBase)
public:
  explicit TTaskDialogBase(QWidget* Parent = nullptr);
  ~TTaskDialogBase() override;

  // Top 50, left 50.
  void ResetPosition();
  TEditStatus EditStatus() const { return editStatus_; }
  // Runs Work on a thread of its own with the dialog's run host; the window
  // takes no input meanwhile and waits in its event loop, so the run's
  // questions and progress window are shown.
  void RunOffThread(const std::function<void(IRunHost&)>& Work);
  // The program settings file is no longer written when the window goes.
  void ForgetIni() { FIniName.clear(); }
  // The result of the last run started in the window.
  const TRunResult& LastRun() const { return FLastRun; }

  // The interactive settings and lists of the program settings file.
  void Init(const std::string& IniName);
  void SaveToIni();

protected:
  virtual TTaskKindTexts Texts() const = 0;
  virtual std::string& TaskFileName() = 0;
  // Builds the form, its texts and connections, and shows the task (the
  // windows' constructors end with it, so each part is its window's own).
  void SetUp();
  virtual void BuildForm() = 0;
  virtual void Connect() = 0;
  // Shows the task in the controls.
  virtual void ToControls() = 0;
  // The controls into the task.
  virtual void FromControls() = 0;
  // The task's file read into the task (nothing changes on failure) or
  // written from it; false with the reason in Message. Findings: the values
  // a run of the file would refuse.
  virtual bool ReadTask(const std::string& FileName, std::string& Message,
                        std::vector<TTaskFileFinding>& Findings) = 0;
  virtual bool WriteTask(const std::string& FileName, std::string& Message) = 0;
  // The program settings file: the interactive settings and the lists.
  virtual void LoadSettings(const TUnicodeIniFile& Ini) = 0;
  virtual void SaveSettings(TUnicodeIniFile& Ini) = 0;
  // The lists of the history boxes into the settings kept.
  virtual void KeepHistory() = 0;
  // The interactive settings kept while a task file is shown, and back.
  virtual void StoreOptions() = 0;
  virtual void TakeBackOptions() = 0;
  // The source becomes the task's FTP directory (Ftp) or its folder; Ask:
  // a choice of the user, whose server settings are asked once the
  // choice's own action returned.
  virtual void SetFtpSource(bool Ftp, bool Ask) = 0;

  // Reads the controls into the task and writes it; false with the error shown.
  bool WriteTaskFile(const std::string& FileName);
  bool ReadTaskFile(const std::string& FileName);
  // The task file FileName shown in the window, as loaded.
  void ShowTaskFile(const std::string& FileName);
  // A task file run from the program: Run on the window's run host.
  TBuResult RunTaskFile(const std::function<TBuResult(IRunHost& Host, TRunResult& Result)>& Run);
  // A run of the start button: Run as RunTaskFile, then the end action the
  // user chose for it (the window closes before the program ends).
  void RunFromWindow(const std::function<TBuResult(IRunHost& Host, TRunResult& Result)>& Run);

  // ToControls without the changes it makes counting as edits.
  void ReloadControls() {
    loading_ = true;
    ToControls();
    loading_ = false;
  }
  // The task now lives in FileName, as saved.
  void TaskFileWritten(const std::string& FileName);
  // A new task without a file, shown with the save button off.
  void ShowNewTask();

  void SetEditStatus(TEditStatus Status);
  // The server's settings for a source just switched to FTP by Choice:
  // SetSource(true) once they are given, SetSource(false) when cancelled.
  void AskFtpAfterChoice(QRadioButton* Choice, TFtpParams& Ftp,
                         std::function<void(bool Ftp)> SetSource);
  void Changed() {
    if (!loading_) SetEditStatus(esChanged);
  }
  // 0 go on, 1 go on (a task without file was not saved), 2 stay.
  int QuerySaveChanges(QWidget* At);
  bool LoadTask();
  bool SaveTaskAs();
  void SaveTask();
  void SetCaption(const std::string& FileName);
  void reject() override;
  // The history lists kept, and a task file's settings replaced by the
  // interactive ones.
  void done(int Result) override;

  // Builders.
  QPushButton* Button(const char* Name, const QString& Text, const QString& Hint = QString());
  QRadioButton* Radio(const char* Name, const QString& Text);
  QCheckBox* Check(const char* Name, const QString& Text);
  QGroupBox* Group(const char* Name, const QString& Title);
  // The row of task buttons, "Scheduled tasks", "Version info" and "Close";
  // Start is the start button.
  QBoxLayout* TaskButtons(QPushButton* Start);
  // The form every task window has: the groups of Left in a column, Right
  // beside it, the task buttons with Start below.
  void PlaceForm(std::initializer_list<QWidget*> Left, QGridLayout* Right, QPushButton* Start);
  // "Scheduled tasks": the task saved (or another task file loaded), then
  // a new scheduled task for its file through the wizard.
  void ScheduleTaskClick();
  void showEvent(QShowEvent* Event) override;
  // The buttons of the folder page and the FTP page: the FTP connection of
  // Ftp, the volume form of the folder, and the account (User, Pwd) for it,
  // asked under AccountTitle.
  void BindSource(TFtpParams& Ftp, std::string& User, std::string& Pwd, const std::string& AccountTitle);
  // The texts the source pages, the filter, log, mail and security-copy
  // groups have alike in every window.
  void RetranslateShared();
  // The drive identifier Ident as the hint of Button.
  static void ShowDriveIdent(QPushButton* Button, const std::string& Ident);
  // The descriptions of the security copies (a checkable group off: "Disabled").
  void ShowSecCopies(const TSecSettings& Bak, const TSecSettings& Sync);
  // The fixed password Pwd asked at Button; the button tells whether one is set.
  void EditFixedPassword(QPushButton* Button, std::string& Pwd);
  static void ShowPasswordState(QPushButton* Button, const std::string& Pwd);
  // Fn when Button becomes the chosen one, by a click, the arrow keys or an
  // assistive tool alike; not while the controls show a task.
  void OnChosen(QRadioButton* Button, std::function<void()> Fn);
  // Mail check box and button bound to Mode and Data.
  void BindMail(QCheckBox* Box, QPushButton* Edit, TMailMode& Mode, TMailData& Data);
  // The choice between a folder (LocalName) and an FTP directory, over the
  // folder page (PagesName, DirName, BrowseName) and the FTP page.
  void AddSourcePages(const char* LocalName, const char* PagesName, const char* DirName, const char* BrowseName,
                      const QString& FtpHint);
  // The source shown as the FTP directory of Par (Ftp) or the folder; IsFtp
  // follows. Ask: see SetFtpSource.
  void ShowFtpSource(bool Ftp, bool Ask, bool& IsFtp, TFtpParams& Par);
  // The group Name that shows the file filter, with its button.
  QGroupBox* AddFilterGroup(const char* Name);
  // Checkable: the group's check box turns the security copies on.
  void AddSecCopyGroup(bool Checkable);
  // The group that shows the log mode, with its buttons (ShowName: the
  // object name of "Show").
  void AddLogGroup(const char* ShowName = "bbtShowLog");
  void AddMailGroup();
  // The age selection in the group "gbTimeSlot" (Cleanup: see TAgeGroup).
  void AddAgeGroup(bool Cleanup);
  // The name filter dialog (Title, Desc) on the task's filter; OK takes the
  // choice into Regular, Mode and Filter, shows it in Label and counts as
  // an edit.
  // The label text of a name filter as the task holds it, also of one that
  // does not compile (opening the task said so).
  static std::string NameFilterText(bool Regular, TFilterMode Mode, const std::string& Filter);
  bool EditNameFilter(const std::string& Title, const std::string& Desc, bool& Regular, TFilterMode& Mode,
                      std::string& Filter, QLabel* Label);
  // The log settings at the load button: with a task file shown the mode
  // and the task's log file, else the mode alone. OK shows the mode in
  // Label and counts as an edit.
  bool EditTaskLog(TTaskLogKind Kind, int& Mode, std::string& LogName, QLabel* Label);
  // "Show": the task's log (LogName with the task's placeholders, Dest the
  // backup location; the program's log without a name of its own).
  void ShowTaskLog(const std::string& LogName, const std::string& Dest);
  // The manual's page of the window (F1).
  virtual std::string HelpTopic() const = 0;
  void keyPressEvent(QKeyEvent* Event) override;

  QPushButton* LoadBtn = nullptr;
  QPushButton* SaveBtn = nullptr;
  QPushButton* SaveAsBtn = nullptr;
  QPushButton* btnBack = nullptr;
  QPushButton* btnSchedTask = nullptr;
  QPushButton* bbtInfo = nullptr;
  bool loading_ = false;
  bool prepared_ = false;
  bool FLoadedTask = false;  // a task file is shown, not the interactive settings
  std::string FIniName;
  std::string FSavedName;  // the task file saved or loaded last
  TRunResult FLastRun;

  // The parts every task window has, made by the builders above.
  QGroupBox* gbSource = nullptr;
  QRadioButton *rbLocal = nullptr, *rbFtp = nullptr;
  QStackedWidget* pcSource = nullptr;
  THistoryCombo* cbSource = nullptr;
  QPushButton *btnVolume = nullptr, *btnAccount = nullptr, *btSource = nullptr, *btFtp = nullptr;
  QLineEdit* edtFtp = nullptr;
  QPushButton* bbtDriveId = nullptr;  // the drive identifier of the task
  QGroupBox* gbFilter = nullptr;
  QLabel* FilterText = nullptr;
  QPushButton* FilterBtn = nullptr;
  QGroupBox* gbBakFiles = nullptr;
  QLabel *lblBakSec = nullptr, *laBakSec = nullptr, *lblSyncSec = nullptr, *lasyncSec = nullptr;
  QPushButton* btnBakCopies = nullptr;
  QGroupBox* gbLog = nullptr;
  QLabel* lbProt = nullptr;
  QPushButton *btnLog = nullptr, *bbtShowLog = nullptr;
  QGroupBox* gbMail = nullptr;
  QCheckBox* cbMail = nullptr;
  QPushButton* MailBtn = nullptr;
  QGroupBox* gbTimeSlot = nullptr;
  TAgeGroup* Age = nullptr;
  QPushButton* bbPassword = nullptr;  // the fixed password, where the task has one

private:
  void UpdateScheduleButton();

  TEditStatus editStatus_ = esSaved;
  std::unique_ptr<TDialogRunHost> host_;
};

// The age selection of restore and verify (modes 0 to 11) or of a cleanup
// (0 to 6): the buttons, the count with its unit and the date.
class TAgeGroup : public QObject {
  Q_OBJECT
  Q_DISABLE_COPY_MOVE(TAgeGroup)
public:
  // Cleanup: the four buttons of a cleanup, else the six of restore and verify.
  TAgeGroup(QGroupBox* Box, bool Cleanup);
  void SetMode(int Mode, int Count, TDateTime Date);
  int Mode() const;
  int Count() const;
  TDateTime Date() const;
  void Retranslate();
  QGroupBox* Box() const { return box_; }

signals:
  void changed();

private:
  void Update();
  QGroupBox* box_;
  bool cleanup_;
  std::vector<QRadioButton*> buttons_;
  QStackedWidget* pages_;
  QSpinBox* reCount;
  QComboBox* cbTimeUnits;
  QDateEdit* dpDate;
  QLabel* laCount;
  QLabel* laUnit;
  QLabel* laDate;
  bool setting_ = false;
};
