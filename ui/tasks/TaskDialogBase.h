#pragma once
// What the restore, verify and cleanup windows share: the edit state and
// the save button that follows it, the question before unsaved changes are
// lost, the task-file pickers, the groups their forms have in common (where
// the backup lies, where the files go, filter, security copies, log, mail,
// age), and the run of a task on a thread of its own while the window waits
// in its event loop.
#include <QPointer>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/TextFilter.h"
#include "scheduler/StartOptions.h"
#include "core/ZvSettings.h"
#include "tasks/backup/BackupTaskFile.h"
#include "tasks/backup/LogSettings.h"
#include "tasks/backup/run/RunHost.h"
#include "tasks/backup/run/RunResult.h"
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
class TDialogRunHost;
class THistoryCombo;
class TUnicodeIniFile;
class TWinTaskScheduler;
struct TFtpParams;

// The two pages of "where the backup lies": a folder with its history and
// buttons, or an FTP directory with the connection button.
struct TSourcePages {
  QStackedWidget* Pages;
  THistoryCombo* Dir;
  QPushButton *Volume, *Account, *Browse;
  QLineEdit* FtpDir;
  QPushButton* Ftp;
};

// The two pages of where restored or compared files are: the original
// places with the drive settings, or a chosen folder.
struct TDestPages {
  QStackedWidget* Pages;
  QLabel* Origin;
  QPushButton* DriveId;
  THistoryCombo* Dir;
  QPushButton* Browse;
};

// The security copies of a backup and of a synchronization: a title and a
// description each.
struct TSecCopyGroup {
  QGroupBox* Box;
  QLabel *BakTitle, *Bak, *SyncTitle, *Sync;
  QPushButton* Settings;  // btnBakCopies
};

// The log group: the mode text, its settings and the log itself.
struct TLogGroup {
  QGroupBox* Box;
  QLabel* Mode;        // lbProt
  QPushButton* Edit;   // btnLog
  QPushButton* Show;   // bbtShowLog
};

// Where the windows' "Show" sends a task's log: the main window's viewer
// (it installs this). Without one the button is hidden.
void SetTaskLogViewer(std::function<void(const std::string& LogFile)> Viewer);

struct TMailGroup {
  QGroupBox* Box;
  QCheckBox* Send;
  QPushButton* Edit;
};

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
  virtual const TTaskKindTexts& Texts() const = 0;
  virtual std::string& TaskFileName() = 0;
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
  // The folder page (PagesName, DirName, BrowseName) and the FTP page.
  TSourcePages SourcePages(const char* PagesName, const char* DirName, const char* BrowseName,
                           const QString& FtpHint);
  // The original-places page (its label OriginName) and the folder page.
  TDestPages DestPages(const char* OriginName, const QString& DirHint);
  // The group Name that shows the file filter in Text, with FilterBtn.
  QGroupBox* FilterGroup(const char* Name, QLabel*& Text, QPushButton*& Edit);
  // Checkable: the group's check box turns the security copies on.
  TSecCopyGroup SecCopyGroup(bool Checkable);
  // The group that shows the log mode, with its buttons (ShowName: the
  // object name of "Show").
  TLogGroup LogGroup(const char* ShowName = "bbtShowLog");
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
  TMailGroup MailGroup();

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
  // The parts the builders made.
  TSourcePages FSource{};
  TLogGroup FLog{};
  TMailGroup FMail{};
  TSecCopyGroup FSecCopies{};
  QLabel* FFilterText = nullptr;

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
