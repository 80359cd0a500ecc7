/*
 * Holds what the task windows share: common controls, loading and saving of task files, runs off
 * the window's thread, and closing. SetUp builds a window in a fixed order; afterwards
 * FromControls and ReloadControls move settings between the controls and the task data.
 * FLoadedTask tells whether the window shows a task file or the interactive settings, which
 * StoreOptions puts aside when a file takes over and TakeBackOptions brings back. The edit status
 * decides whether Save is enabled and whether QuerySaveChanges asks. TAgeGroup turns buttons,
 * count, unit and date into one mode number.
 */
#include "ui/tasks/TaskDialogBase.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QEventLoop>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QKeyEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QShowEvent>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <thread>

#include "core/DisplayTexts.h"
#include "core/FileScan.h"
#include "core/IniFileUtils.h"
#include "core/MessageBox.h"
#include "core/PathUtils.h"
#include "core/ProgramInfo.h"
#include "core/StringUtils.h"
#include "core/TaskSummaries.h"
#include "core/Translate.h"
#include "core/VolumePaths.h"
#include "tasks/common/TaskDialogRules.h"
#include "transfer/FtpParams.h"
#include "transfer/MailData.h"
#include "ui/common/Accessibility.h"
#include "ui/common/AccountDlg.h"
#include "ui/common/DialogRunHost.h"
#include "ui/common/FormUtils.h"
#include "ui/common/HListBox.h"
#include "ui/common/NewPwdDlg.h"
#include "ui/common/UiTexts.h"
#include "ui/common/ZvUtils.h"
#include "ui/editor/FilterDlg.h"
#include "ui/editor/LogDlg.h"
#include "ui/scheduler/TaskSchedDlg.h"
#include "ui/tasks/TaskDialogParts.h"
#include "ui/transfer/BuFtpDlg.h"
#include "ui/transfer/BuMailDlg.h"
#include "scheduler/WinTaskScheduler.h"

namespace {

// Works on the text alone, without touching the disk: "/home/x/daily.ini" gives "/home/x",
// "/daily.ini" gives "/", and a name without a slash gives an empty string.
std::string FolderOf(const std::string& Path) {
  const size_t Slash = Path.find_last_of('/');
  if (Slash == std::string::npos) return std::string();
  return Slash == 0 ? std::string("/") : Path.substr(0, Slash);
}

std::string TaskFolder() { return CurTaskDir.empty() ? UserDocDir : CurTaskDir; }

// The static lives inside the function, so it is constructed on first use and does not depend on
// the order in which source files are initialised. The returned reference serves both the setter
// and the readers; an empty function means there is no viewer.
std::function<void(const std::string&)>& LogViewer() {
  static std::function<void(const std::string&)> Viewer;
  return Viewer;
}

// The time of day is decoded but dropped, because the date field holds whole days.
QDate ToQDate(TDateTime Value) {
  int Year, Month, Day, Hour, Min, Sec, MSec;
  DecodeDateTime(Value, Year, Month, Day, Hour, Min, Sec, MSec);
  return QDate(Year, Month, Day);
}

// Gives midnight at the start of the day, so a value taken through ToQDate and back loses its time
// of day.
TDateTime FromQDate(QDate Date) {
  TDateTime Value = 0;
  EncodeDateTime(Date.year(), Date.month(), Date.day(), 0, 0, 0, 0, Value);
  return Value;
}

}  // namespace

void SetTaskLogViewer(std::function<void(const std::string& LogFile)> Viewer) { LogViewer() = std::move(Viewer); }

namespace {

// Empty until SetTaskEndAction is called; RunFromWindow then leaves the window open and performs
// nothing.
std::function<void(TBuResult)>& EndAction() {
  static std::function<void(TBuResult)> Perform;
  return Perform;
}

}  // namespace

void SetTaskEndAction(std::function<void(TBuResult Action)> Perform) { EndAction() = std::move(Perform); }

namespace {

// Holds a plain pointer that nothing here deletes: whoever sets it keeps the ownership and must
// clear the slot before the object goes.
TWinTaskScheduler*& SchedulerSlot() {
  static TWinTaskScheduler* Scheduler = nullptr;
  return Scheduler;
}

}  // namespace

void SetTaskDialogScheduler(TWinTaskScheduler* Scheduler) { SchedulerSlot() = Scheduler; }
// May return null, which both UpdateScheduleButton and ScheduleTaskClick test before they use it.
TWinTaskScheduler* TaskDialogScheduler() { return SchedulerSlot(); }

TTaskDialogBase::TTaskDialogBase(QWidget* Parent) : TZvDialog(Parent) {}

TTaskDialogBase::~TTaskDialogBase() = default;

void TTaskDialogBase::ResetPosition() { move(50, 50); }

// Must run after the derived object is constructed, because the virtual calls would not reach the
// derived class from this constructor. The order matters too: Retranslate and Connect need the
// controls BuildForm makes, and ReloadControls fills them last. The status is set at the end, so
// whatever the filling reported as a change does not count as one.
void TTaskDialogBase::SetUp() {
  BuildForm();
  Retranslate();
  Connect();
  ReloadControls();
  SetCaption({});
  SetEditStatus(esSaved);
}

void TTaskDialogBase::RunOffThread(const std::function<void(IRunHost&)>& Work) {
  // Made on the first run and kept for later ones, so every run of this window shares one host and
  // its requests have to be reset before each start.
  if (!host_) host_ = std::make_unique<TDialogRunHost>();
  // A run from the window was started by hand: its progress window takes
  // the keyboard, with the focus on Cancel.
  host_->Progress().SetStartedByHand(true);
  host_->Requests().Reset();
  IRunHost& Host = *host_;
  QEventLoop Loop;
  // Disabling the window takes the focus from the control that started the
  // run; it gets it back after the run, and the window the keyboard where
  // no window manager handed it on.
  QPointer<QWidget> Starter(focusWidget());
  // The event loop below keeps handling input while the worker runs; the disabled window stops its
  // own buttons from starting a second run or changing the settings in use.
  setEnabled(false);
  // The worker holds references to Work, Host and Loop, which stay valid only because this method
  // does not return before the join.
  std::thread Worker([&Work, &Host, &Loop] {
    Work(Host);
    // Queued, so the quit is carried out by the thread that owns the loop. If Work ends before
    // exec has started, the event waits in the queue; a direct call at that moment would be lost
    // and the loop would never end.
    QMetaObject::invokeMethod(&Loop, &QEventLoop::quit, Qt::QueuedConnection);
  });
  Loop.exec();
  Worker.join();
  setEnabled(true);
  // Starter is a QPointer and turns null if the control was deleted during the run; the window
  // itself then takes the focus.
  TakeBackLostFocus(Starter ? Starter.data() : this);
}

// The name is kept even if the file cannot be opened, so SaveToIni can still write it later. With
// an empty name nothing is loaded here and nothing is saved there.
void TTaskDialogBase::Init(const std::string& IniName) {
  FIniName = IniName;
  if (IniName.empty()) return;
  auto Ini = TUnicodeIniFile::CreateForRead(IniName);
  if (!Ini) return;
  LoadSettings(*Ini);
  ReloadControls();
  SetEditStatus(esSaved);
}

void TTaskDialogBase::SaveToIni() {
  if (FIniName.empty()) return;
  // With a task file loaded, the controls show the file's settings. Reading them here would put
  // the task into the program's own settings, so the interactive ones put aside earlier are
  // written instead.
  if (FLoadedTask) TakeBackOptions();
  else FromControls();
  KeepHistory();
  auto Ini = TUnicodeIniFile::CreateForWrite(FIniName, false);
  if (!Ini) return;
  SaveSettings(*Ini);
  Ini->UpdateFile();
}

// Writes what the controls show now. On failure the message is shown, and the file name, the
// loaded state and the edit status stay as they were, so the changes still count as unsaved.
bool TTaskDialogBase::WriteTaskFile(const std::string& FileName) {
  FromControls();
  std::string Message;
  if (!WriteTask(FileName, Message)) {
    ErrorDialog(Message);
    return false;
  }
  // The first save turns interactive settings into a task file's settings. They are put aside
  // here, before TaskFileWritten sets FLoadedTask, because done later calls TakeBackOptions on the
  // strength of that flag.
  if (!FLoadedTask) StoreOptions();
  TaskFileWritten(FileName);
  return true;
}

bool TTaskDialogBase::ReadTaskFile(const std::string& FileName) {
  // Only the step from interactive settings to a file puts them aside. When one file replaces
  // another, the controls hold the first file's settings, and storing those would overwrite the
  // interactive ones.
  if (!FLoadedTask) {
    FromControls();
    StoreOptions();
  }
  KeepHistory();
  std::string Message;
  std::vector<TTaskFileFinding> Findings;
  if (!ReadTask(FileName, Message, Findings)) {
    ErrorDialog(Message);
    return false;
  }
  // Name and flag change only after a successful read, so a refused file leaves the window
  // attached to the task it had before.
  TaskFileName() = FileName;
  FSavedName = FileName;
  FLoadedTask = true;
  ReloadControls();
  // What a run of the file would refuse is said when it is opened, so it
  // can be mended before the next timer runs it.
  if (!Findings.empty()) {
    // All findings go into one message, one to a line, and the file stays loaded: the method still
    // returns true.
    std::string Text;
    for (const TTaskFileFinding& Finding : Findings)
      Text += (Text.empty() ? "" : "\r\n") + Finding.Message;
    ErrorDialog(Text);
  }
  return true;
}

// FSavedName is cleared first and set again only by a successful read, so it stays empty after a
// failed one.
void TTaskDialogBase::ShowTaskFile(const std::string& FileName) {
  FSavedName.clear();
  if (!ReadTaskFile(FileName)) return;
  SetCaption(FileName);
  SetEditStatus(esSaved);
}

// Blocks until the run is over, though the window keeps repainting. The worker writes Outcome and
// FLastRun; reading them afterwards needs no lock, because RunOffThread joins the thread before it
// returns. Outcome starts as brError and is replaced by what Run returns.
TBuResult TTaskDialogBase::RunTaskFile(const std::function<TBuResult(IRunHost& Host, TRunResult& Result)>& Run) {
  TBuResult Outcome = brError;
  RunOffThread([&](IRunHost& Host) { Outcome = Run(Host, FLastRun); });
  return Outcome;
}

// Starts a run from the window's own controls and then carries out its end action. Results other
// than shutdown, log off, standby and hibernate end here with the window left open.
void TTaskDialogBase::RunFromWindow(const std::function<TBuResult(IRunHost& Host, TRunResult& Result)>& Run) {
  const TBuResult Action = RunTaskFile(Run);
  const bool Ends = Action == brShutdown || Action == brLogOff;
  if (!Ends && Action != brStandby && Action != brHibernate) return;
  if (!EndAction()) return;
  // Before a shutdown or log off the window is closed, which also puts the interactive settings
  // back. For standby and hibernate it stays open, as the session goes on afterwards. Calling done
  // directly skips the question about unsaved changes that reject would ask.
  if (Ends) done(QDialog::Rejected);
  EndAction()(Action);
}

void TTaskDialogBase::done(int Result) {
  // Has to come before ReloadControls below, which fills the fields with other values.
  KeepHistory();
  if (FLoadedTask) {
    // The settings a task file brought go; the interactive ones come back.
    TakeBackOptions();
    TaskFileName().clear();
    FLoadedTask = false;
    ReloadControls();
  }
  // Clears any change mark, including one set by the reload above, so the next showing starts
  // without unsaved changes.
  SetEditStatus(esSaved);
  TZvDialog::done(Result);
}

void TTaskDialogBase::SetEditStatus(TEditStatus Status) {
  editStatus_ = Status;
  // Only esChanged enables Save; a new task (esNew) and a saved one both leave it off. The test
  // for null allows a call before TaskButtons has made the button.
  if (SaveBtn) SaveBtn->setEnabled(Status == esChanged);
}

// Asks only when something changed. The result is 0 when the caller may go on, 1 when changes
// without a file were declined, and 2 when the window must stay as it is. LoadTask and reject stop
// only on 2.
int TTaskDialogBase::QuerySaveChanges(QWidget* At) {
  if (editStatus_ != esChanged) return 0;
  const std::string& File = TaskFileName();
  const TModalResult Answer =
      YesNoCancelDialogAt(ToTPoint(CornerPos(At, TCorner::TopLeft)),
                          SaveChangesQuestion(File, Texts().Unnamed), mbNo, dmActiveForm);
  // A question closed without an answer counts as Cancel, so changes are not dropped by accident.
  if (Answer == mrCancel || Answer == mrNone) return 2;
  if (Answer == mrYes) {
    // A save that fails or is cancelled gives 2 as well: after a Yes, the caller must not go on
    // while the changes are still unsaved.
    if (File.empty()) return SaveTaskAs() ? 0 : 2;
    return WriteTaskFile(File) ? 0 : 2;
  }
  // After a No, a task with a file is marked saved, which stops a second question about the same
  // changes. Without a file the status stays esChanged and the caller gets 1.
  if (File.empty()) return 1;
  SetEditStatus(esSaved);
  return 0;
}

namespace {

// Qt's own file dialog, not the desktop's: it looks the same everywhere and
// a screen reader reaches every control of it. Empty when cancelled.
std::string AskFile(QWidget* Parent, const TTaskKindTexts& T, const std::string& Current,
                    bool Save) {
  QFileDialog Dialog(Parent, ToQ(Save ? T.SaveTitle : T.LoadTitle));
  Dialog.setObjectName(QString::fromLatin1(Save ? "dlgSaveTask" : "dlgOpenTask"));
  Dialog.setOption(QFileDialog::DontUseNativeDialog, true);
  Dialog.setAcceptMode(Save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  Dialog.setFileMode(Save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
  Dialog.setDefaultSuffix(ToQ(T.Ext));
  SetFileTypeItems(&Dialog, SafeFormat(T.FilterSpec, {T.Ext}) + "|" + _("all|*.*"));
  // Starts in the folder of the current task file if that folder still exists, otherwise in the
  // general task folder. A bare file name has no folder part and also leads to the task folder.
  const std::string Folder =
      !Current.empty() && DirectoryExists(FolderOf(Current), true) ? FolderOf(Current) : TaskFolder();
  Dialog.setDirectory(ToQ(Folder));
  if (!Current.empty()) Dialog.selectFile(ToQ(ExtractFileName(Current)));
  if (Dialog.exec() != QDialog::Accepted || Dialog.selectedFiles().isEmpty()) return {};
  std::string Name = FromQ(Dialog.selectedFiles().first());
  // Adds the extension only to a name without any dot: "daily" gets it, "daily.v2" stays as typed.
  // Just the file name is searched, so a dot in a folder name does not count.
  if (Save && ExtractFileName(Name).find('.') == std::string::npos) Name += "." + T.Ext;
  return Name;
}

}  // namespace

// The question about unsaved changes comes before the file dialog. True means that a new file is
// loaded; ScheduleTaskClick relies on this to give up after a cancel or a failed read.
bool TTaskDialogBase::LoadTask() {
  if (QuerySaveChanges(LoadBtn) == 2) return false;
  const std::string Name = AskFile(this, Texts(), TaskFileName(), false);
  if (Name.empty()) return false;
  if (!ReadTaskFile(Name)) return false;
  SetCaption(Name);
  SetEditStatus(esSaved);
  return true;
}

bool TTaskDialogBase::SaveTaskAs() {
  const std::string Name = AskFile(this, Texts(), TaskFileName(), true);
  if (Name.empty()) return false;
  // WriteTaskFile has already recorded the new name and the saved status when it succeeds, so only
  // the caption is left to set. False covers both a cancelled dialog and a failed write.
  if (!WriteTaskFile(Name)) return false;
  SetCaption(Name);
  return true;
}

void TTaskDialogBase::SaveTask() {
  if (TaskFileName().empty()) {
    SaveTaskAs();
    return;
  }
  WriteTaskFile(TaskFileName());
}

void TTaskDialogBase::SetCaption(const std::string& FileName) {
  const std::string Name = FileName.empty() ? std::string() : ExtractFileName(FileName);
  // Only the last extension is cut: "daily.v2.ini" shows as "daily.v2". An empty name leaves the
  // caption without a task name.
  const size_t Dot = Name.find_last_of('.');
  setWindowTitle(ToQ(MakeWindowCaption(Texts().Caption, Dot == std::string::npos ? Name : Name.substr(0, Dot))));
}

// The Close button comes through here, so unsaved changes are asked about first; the window stays
// open when the answer is Cancel or the save did not succeed.
void TTaskDialogBase::reject() {
  if (QuerySaveChanges(btnBack) == 2) return;
  TZvDialog::reject();
}

// From here on the window belongs to this file: Save writes to it without asking for a name, and
// done brings the interactive settings back.
void TTaskDialogBase::TaskFileWritten(const std::string& FileName) {
  TaskFileName() = FileName;
  FSavedName = FileName;
  FLoadedTask = true;
  SetEditStatus(esSaved);
}

// esNew is set after the reload, so changes reported by the filling cannot replace it. showEvent
// leaves this status alone, whereas it turns any other one into esSaved.
void TTaskDialogBase::ShowNewTask() {
  FLoadedTask = false;
  ReloadControls();
  SetCaption({});
  SetEditStatus(esNew);
  FSavedName.clear();
}

QPushButton* TTaskDialogBase::Button(const char* Name, const QString& Text, const QString& Hint) {
  auto* B = new QPushButton(Text, this);
  B->setObjectName(QString::fromLatin1(Name));
  // Qt makes push buttons in a dialog auto-default, so Enter in an input field could press one of
  // them; this switches that off.
  B->setAutoDefault(false);
  if (!Hint.isEmpty()) {
    B->setToolTip(Hint);
    // A button without a text would have no name for a screen reader, so its hint serves as one.
    if (Text.isEmpty()) B->setAccessibleName(Hint);
  }
  return B;
}

QRadioButton* TTaskDialogBase::Radio(const char* Name, const QString& Text) {
  auto* B = new QRadioButton(Text, this);
  B->setObjectName(QString::fromLatin1(Name));
  return B;
}

QCheckBox* TTaskDialogBase::Check(const char* Name, const QString& Text) {
  auto* B = new QCheckBox(Text, this);
  B->setObjectName(QString::fromLatin1(Name));
  return B;
}

QGroupBox* TTaskDialogBase::Group(const char* Name, const QString& Title) {
  auto* G = new QGroupBox(Title, this);
  G->setObjectName(QString::fromLatin1(Name));
  return G;
}

// Call this after the right grid is filled: the stretch goes to the row after its last one, which
// takes up the spare height and keeps the groups at the top. Left and right share the width 3 to
// 2.
void TTaskDialogBase::PlaceForm(std::initializer_list<QWidget*> Left, QGridLayout* Right, QPushButton* Start) {
  auto* Column = new QVBoxLayout;
  for (QWidget* Part : Left) Column->addWidget(Part);
  Column->addStretch(1);
  Right->setRowStretch(Right->rowCount(), 1);
  auto* Top = new QHBoxLayout;
  Top->addLayout(Column, 3);
  Top->addLayout(Right, 2);
  auto* Main = new QVBoxLayout(this);
  Main->addLayout(Top, 1);
  Main->addLayout(TaskButtons(Start));
}

// Makes the button row and wires it; only Start comes from the derived window, which handles its
// click itself. LoadBtn and btnBack also serve as anchors for questions and dialogs, so this must
// have run before those can open.
QBoxLayout* TTaskDialogBase::TaskButtons(QPushButton* Start) {
  LoadBtn = Button("LoadBtn", ZvTr("&Load ..."), ToQ(Texts().LoadTitle));
  SaveBtn = Button("SaveBtn", ZvTr("&Save"), ToQ(Texts().SaveTitle));
  SaveAsBtn = Button("SaveAsBtn", ZvTr("Save &as ..."), ToQ(Texts().SaveTitle + " " + _("as new file")));
  btnBack = Button("btnBack", ZvTr("Close"));
  btnSchedTask = Button("btnSchedTask", ZvTr("Scheduled tasks"));
  bbtInfo = Button("bbtInfo", ZvTr("Version info"));
  UpdateScheduleButton();
  connect(bbtInfo, &QPushButton::clicked, this,
          [] { InfoDialog(ProgramVersionText(4) + "\r\n" + CopyrightAddressLines()); });
  connect(btnSchedTask, &QPushButton::clicked, this, [this] { ScheduleTaskClick(); });
  connect(LoadBtn, &QPushButton::clicked, this, [this] { LoadTask(); });
  connect(SaveBtn, &QPushButton::clicked, this, [this] { SaveTask(); });
  connect(SaveAsBtn, &QPushButton::clicked, this, [this] { SaveTaskAs(); });
  connect(btnBack, &QPushButton::clicked, this, [this] { reject(); });
  auto* Row = new QHBoxLayout;
  Row->setObjectName(QStringLiteral("layButtons"));
  for (QPushButton* B : {LoadBtn, SaveBtn, SaveAsBtn, btnSchedTask}) Row->addWidget(B);
  Row->addStretch(1);
  Row->addWidget(Start);
  Row->addWidget(bbtInfo);
  Row->addWidget(btnBack);
  return Row;
}

void TTaskDialogBase::UpdateScheduleButton() {
  // Null until TaskButtons has made the button.
  if (!btnSchedTask) return;
  const bool Usable = TaskDialogScheduler() != nullptr;
  btnSchedTask->setEnabled(Usable);
  btnSchedTask->setToolTip(Usable ? ToQ(Texts().ScheduleHint) : ToQ(UserManagerOffHint()));
}

void TTaskDialogBase::showEvent(QShowEvent* Event) {
  // The connection may have come since the window was made.
  UpdateScheduleButton();
  TZvDialog::showEvent(Event);
  // Showing the window sets the state to unchanged, whatever was reported while it was hidden. A
  // new task keeps esNew, so that its state is not lost before the user sees it.
  if (EditStatus() != esNew) SetEditStatus(esSaved);
  else SaveBtn->setEnabled(false);
}

// The scheduler is given a file name, not the settings in the window, so there must be a task file
// first. No loads another file, Yes saves the current settings, and anything else ends the action.
void TTaskDialogBase::ScheduleTaskClick() {
  TWinTaskScheduler* Scheduler = TaskDialogScheduler();
  if (!Scheduler) return;
  TPoint At = ToTPoint(CornerPos(btnSchedTask, TCorner::TopLeft));
  switch (ExecuteMessageDialog(At, _("Use current settings?"), 0, mdtConfirm, mbYes, dmActiveForm)) {
    case mrNo:
      if (!LoadTask()) return;
      break;
    case mrYes:
      // Without a file name the user is asked for one, otherwise the known file is rewritten. A
      // cancelled or failed save stops here, so no task is scheduled with an outdated file.
      if (TaskFileName().empty() ? !SaveTaskAs() : !WriteTaskFile(TaskFileName())) return;
      break;
    default:
      return;
  }
  const std::string File = TaskFileName();
  if (File.empty()) return;
  TTaskScheduleDialog& Wizard = TaskScheduleDialog(Scheduler);
  // A refusal for the account asks for it again.
  bool Retry = false;
  // Repeats only for kWizLogonError, now with Retry set; success, cancel and other results end the
  // loop.
  while (Wizard.Execute(-1, Texts().Action, CurTaskDir, File, "", Retry) == kWizLogonError)
    Retry = true;
}

void TTaskDialogBase::AskFtpAfterChoice(QRadioButton* Choice, TFtpParams& Ftp,
                                        std::function<void(bool Ftp)> SetSource) {
  // The settings open after the choice's own action returned: an assistive
  // tool that chose the button is not held by the dialog.
  QTimer::singleShot(0, this, [this, Choice, &Ftp, SetSource = std::move(SetSource)] {
    // The user may have picked another source before the timer fired; the settings are then not
    // opened. With this window as context, Qt drops the call if the window is gone by that time.
    if (!Choice->isChecked()) return;
    if (!ShowFtpDialog(Ftp, false, 0, this)) {
      // Cancelling the settings undoes the choice: the source goes back to the local one and no
      // change is recorded.
      SetSource(false);
      return;
    }
    SetSource(true);
    Changed();
  });
}

// The handlers keep references to Ftp, User and Pwd, so these must live as long as the window. The
// controls used here come from AddSourcePages, which has to run first.
void TTaskDialogBase::BindSource(TFtpParams& Ftp, std::string& User, std::string& Pwd, const std::string& AccountTitle) {
  THistoryCombo* Dir = cbSource;
  QLineEdit* FtpDir = edtFtp;
  connect(btFtp, &QPushButton::clicked, this, [this, FtpDir, &Ftp] {
    if (!ShowFtpDialog(Ftp, false, 0, this)) return;
    FtpDir->setText(ToQ(BuildFtpUrl(Ftp, Ftp.Directory)));
    Changed();
  });
  connect(btnVolume, &QPushButton::clicked, this, [this, Dir] {
    const std::string Volume = MakeVolumePath(HistoryText(Dir));
    // An empty result means there is no volume path for the entry; the field then keeps its text.
    if (Volume.empty()) return;
    SetHistoryText(Dir, Volume);
    Changed();
  });
  connect(btnAccount, &QPushButton::clicked, this, [this, Dir, &User, &Pwd, AccountTitle] {
    // The dialog edits copies, so cancelling it leaves the stored user and password untouched.
    std::string NewUser = User, NewPwd = Pwd;
    if (!AccountDialog(AccountTitle, std::string(_("User account for connection to")) + "\r\n" + HistoryText(Dir),
                       NewUser, NewPwd, false, false, 0))
      return;
    User = NewUser;
    Pwd = NewPwd;
    Changed();
  });
}

// Uses the shared controls without testing for null. A window that calls this must have added the
// source, filter, copies, log, mail and age groups in BuildForm.
void TTaskDialogBase::RetranslateShared() {
  btnVolume->setToolTip(ZvTr("Replace the mount point by the volume label"));
  btnAccount->setToolTip(ZvTr("Not available here: mount the share with its account, then use its mount point"));
  FilterText->setToolTip(ZvTr("Filename and extension filter"));
  lblBakSec->setText(ZvTr("from backup:"));
  lblSyncSec->setText(ZvTr("from synchronization:"));
  gbLog->setTitle(ZvTr("Log"));
  btnLog->setToolTip(ZvTr("Settings for log"));
  bbtShowLog->setToolTip(ZvTr("Show log file"));
  gbMail->setTitle(ZvTr("Mail settings"));
  cbMail->setText(ZvTr("Send mail"));
  Age->Retranslate();
}

void TTaskDialogBase::ShowDriveIdent(QPushButton* Button, const std::string& Ident) {
  Button->setToolTip(ToQ(DrivePlaceholderHint(Ident)));
}

void TTaskDialogBase::ShowSecCopies(const TSecSettings& Bak, const TSecSettings& Sync) {
  // A group that cannot be checked is always treated as active; only a checkable one that is
  // switched off shows "Disabled" in place of the two descriptions.
  if (gbBakFiles->isCheckable() && !gbBakFiles->isChecked()) {
    laBakSec->setText(ZvTr("Disabled"));
    lasyncSec->setText(ZvTr("Disabled"));
    return;
  }
  laBakSec->setText(ToQ(SecCopyDescription(Bak)));
  lasyncSec->setText(ToQ(SecCopyDescription(Sync)));
}

// Works on a copy: a cancelled dialog changes neither the password nor the edit status. The button
// shows only whether a password is set, not the password.
void TTaskDialogBase::EditFixedPassword(QPushButton* Button, std::string& Pwd) {
  std::string NewPwd = Pwd;
  if (!InputNewPassword(_("Use fixed password"), NewPwd, false, false, ZvSettings.OtherSettings.MinPwdLength))
    return;
  Pwd = NewPwd;
  ShowPasswordState(Button, Pwd);
  Changed();
}

void TTaskDialogBase::ShowPasswordState(QPushButton* Button, const std::string& Pwd) {
  Button->setText(Pwd.empty() ? ZvTr("&Password") : ZvTr("&Password (set)"));
}

// toggled is also sent by the button that loses the choice, so only the one switched on calls Fn.
// While loading_ is set the choice comes from the program and Fn is left out.
void TTaskDialogBase::OnChosen(QRadioButton* Button, std::function<void()> Fn) {
  connect(Button, &QRadioButton::toggled, this, [this, Fn = std::move(Fn)](bool On) {
    if (On && !loading_) Fn();
  });
}

void TTaskDialogBase::BindMail(QCheckBox* Box, QPushButton* Edit, TMailMode& Mode, TMailData& Data) {
  // Built anew at each click, so the title names the task file loaded at that moment and not the
  // one present when the handlers were connected.
  const auto Title = [this] {
    const std::string File = TaskFileName();
    std::string Name = ExtractFileName(File);
    const size_t Dot = Name.find_last_of('.');
    if (Dot != std::string::npos) Name.resize(Dot);
    return Texts().MailTitle + ": " + Name;
  };
  // Uses clicked rather than toggled, because clicked is not sent for setChecked; the correction
  // of the box below therefore does not call this handler again.
  connect(Box, &QCheckBox::clicked, this, [this, Box, &Mode, &Data, Title](bool On) {
    if (!On) {
      Mode = mmNone;
    } else if (Mode == mmNone) {
      // mmAlways is the proposal the dialog opens with. If the dialog is cancelled, or is left
      // with mmNone chosen, the box is unchecked again.
      Mode = mmAlways;
      if (!ShowMailDialog(Title(), Data, Mode, this)) Mode = mmNone;
      Box->setChecked(Mode != mmNone);
    }
    Changed();
  });
  connect(Edit, &QPushButton::clicked, this, [this, Box, &Mode, &Data, Title] {
    if (ShowMailDialog(Title(), Data, Mode, this)) {
      Box->setChecked(Mode != mmNone);
      Changed();
    }
  });
}

// Makes two pages, directory at index 0 and FTP at index 1; ShowFtpSource selects them by these
// numbers, so the order of the two addWidget calls must stay. The radio buttons are only made here
// and have to be placed by the derived window.
void TTaskDialogBase::AddSourcePages(const char* LocalName, const char* PagesName, const char* DirName,
                                     const char* BrowseName, const QString& FtpHint) {
  rbLocal = Radio(LocalName, {});
  rbFtp = Radio("rbFtp", {});
  pcSource = new QStackedWidget(this);
  pcSource->setObjectName(QString::fromLatin1(PagesName));
  auto* tsDir = new QWidget(pcSource);
  tsDir->setObjectName(QStringLiteral("tsDir"));
  cbSource = HistoryCombo(tsDir, DirName, ZvTr("Directories"));
  btnVolume = Button("btnVolume", ZvTr("&Volume"));
  // "Volume" alone does not say what the button does to the field.
  btnVolume->setAccessibleName(ZvTr("Replace the mount point by the volume label"));
  btnAccount = Button("btnAccount", ZvTr("Acco&unt"));
  // A stored account cannot connect a share here; the keys stay in the file.
  btnAccount->setEnabled(false);
  btSource = Button(BrowseName, ZvTr("&Browse ..."));
  auto* DirRow = new QHBoxLayout(tsDir);
  DirRow->setContentsMargins(0, 0, 0, 0);
  DirRow->addWidget(cbSource, 1);
  for (QPushButton* B : {btnVolume, btnAccount, btSource}) DirRow->addWidget(B);
  auto* tsFtp = new QWidget(pcSource);
  tsFtp->setObjectName(QStringLiteral("tsFtp"));
  edtFtp = UrlField(tsFtp, "edtFtp", FtpHint);
  btFtp = Button("btFtp", ZvTr("FTP &connection"));
  auto* FtpRow = new QHBoxLayout(tsFtp);
  FtpRow->setContentsMargins(0, 0, 0, 0);
  FtpRow->addWidget(edtFtp, 1);
  FtpRow->addWidget(btFtp);
  pcSource->addWidget(tsDir);
  pcSource->addWidget(tsFtp);
}

// Brings flag, radio button, page and address field into line. Ask should be true only for a
// choice by the user; a hidden window or one being loaded does not open the settings.
void TTaskDialogBase::ShowFtpSource(bool Ftp, bool Ask, bool& IsFtp, TFtpParams& Par) {
  // The dialog is only queued, so the page changes at once. Its answer comes back through
  // SetFtpSource with Ask false, which keeps it from opening the dialog a second time.
  if (Ftp && Ask && isVisible() && !loading_)
    AskFtpAfterChoice(rbFtp, Par, [this](bool Given) { SetFtpSource(Given, false); });
  IsFtp = Ftp;
  (Ftp ? rbFtp : rbLocal)->setChecked(true);
  pcSource->setCurrentIndex(Ftp ? 1 : 0);
  if (Ftp) edtFtp->setText(ToQ(BuildFtpUrl(Par, Par.Directory)));
}

QGroupBox* TTaskDialogBase::AddFilterGroup(const char* Name) {
  gbFilter = Group(Name, {});
  FilterText = new QLabel(gbFilter);
  FilterText->setObjectName(QStringLiteral("FilterText"));
  FilterText->setWordWrap(true);
  FilterBtn = Button("FilterBtn", ZvTr("&Filter ..."));
  auto* Row = new QHBoxLayout(gbFilter);
  Row->addWidget(FilterText, 1);
  Row->addWidget(FilterBtn, 0, Qt::AlignTop);
  return gbFilter;
}

// Describes a filter without changing it. If the text is refused, the description is put together
// by hand: the regular expression "a(" in include mode gives "RE: only a(".
std::string TTaskDialogBase::NameFilterText(bool Regular, TFilterMode Mode,
                                            const std::string& Filter) {
  TTextFilter Shown(true, true);
  Shown.SetRegular(Regular);
  Shown.SetMode(Mode);
  try {
    Shown.SetFilter(Filter);
  } catch (const EFilterError&) {
    // The text as it stands, not the pattern the filter fell back on.
    if (Mode == fmOff) return FilterDescription(Shown);
    const std::string Text =
        SafeFormat(Mode == fmInclude ? _("only %s") : _("all except %s"), {Filter});
    return Regular ? "RE: " + Text : Text;
  }
  return FilterDescription(Shown);
}

bool TTaskDialogBase::EditNameFilter(const std::string& Title, const std::string& Desc, bool& Regular,
                                     TFilterMode& Mode, std::string& Filter, QLabel* Label) {
  // The dialog edits this local filter. Regular, Mode, Filter and the label change together and
  // only after OK, so a cancel leaves a filter that could not be applied as it was.
  TTextFilter Edit(true, true);
  Edit.SetRegular(Regular);
  Edit.SetMode(Mode);
  try {
    Edit.SetFilter(Filter);
  } catch (const EFilterError&) {
    // A filter the task file holds but nobody can apply: the dialog starts
    // from one that passes everything, and the user sees why on OK.
  }
  if (!EditTextFilter(Title, Desc, true, Edit, false, this)) return false;
  Regular = Edit.Regular();
  Mode = Edit.Mode();
  Filter = Edit.GetFilter();
  Label->setText(ToQ(FilterDescription(Edit)));
  Changed();
  return true;
}

bool TTaskDialogBase::EditTaskLog(TTaskLogKind Kind, int& Mode, std::string& LogName, QLabel* Label) {
  const TPoint At = ToTPoint(CornerPos(LoadBtn, TCorner::TopLeft));
  // A task file has its own log name, so with one loaded both mode and name can be edited. For the
  // interactive settings only the mode is offered and LogName stays unchanged.
  const bool Ok = FLoadedTask ? EditLogSettings(At, Kind, Mode, LogName, this) : EditLogMode(At, Kind, Mode, this);
  if (!Ok) return false;
  Label->setText(ToQ(LogModeText(Mode)));
  Changed();
  return true;
}

void TTaskDialogBase::ShowTaskLog(const std::string& LogName, const std::string& Dest) {
  if (!LogViewer()) return;
  // The name may hold placeholders, filled in here from the task file and the destination. If
  // nothing is left, the program's own log is shown.
  std::string File = ExpandTaskPlaceholders(LogName, TaskFileName(), Dest, true);
  if (File.empty()) File = ProgLogFile;
  LogViewer()(File);
}

void TTaskDialogBase::keyPressEvent(QKeyEvent* Event) {
  // Only F1 without modifiers opens the help; combinations such as Shift+F1 go on to the base
  // class.
  if (Event->key() == Qt::Key_F1 && Event->modifiers() == Qt::NoModifier) {
    ShowHelpTopic(HelpTopic());
    return;
  }
  TZvDialog::keyPressEvent(Event);
}

// The labels stay empty here: RetranslateShared fills the captions and ShowSecCopies the
// descriptions. With Checkable set, the group's check box also decides whether ShowSecCopies
// writes "Disabled".
void TTaskDialogBase::AddSecCopyGroup(bool Checkable) {
  gbBakFiles = Group("gbBakFiles", {});
  if (Checkable) gbBakFiles->setCheckable(true);
  lblBakSec = new QLabel(gbBakFiles);
  laBakSec = new QLabel(gbBakFiles);
  lblSyncSec = new QLabel(gbBakFiles);
  lasyncSec = new QLabel(gbBakFiles);
  lblBakSec->setObjectName(QStringLiteral("lblBakSec"));
  laBakSec->setObjectName(QStringLiteral("laBakSec"));
  lblSyncSec->setObjectName(QStringLiteral("lblSyncSec"));
  lasyncSec->setObjectName(QStringLiteral("lasyncSec"));
  btnBakCopies = Button("btnBakCopies", ZvTr("Sett&ings ..."));
  auto* SecLay = new QGridLayout(gbBakFiles);
  SecLay->addWidget(lblBakSec, 0, 0, Qt::AlignTop);
  SecLay->addWidget(laBakSec, 0, 1);
  SecLay->addWidget(lblSyncSec, 1, 0, Qt::AlignTop);
  SecLay->addWidget(lasyncSec, 1, 1);
  SecLay->addWidget(btnBakCopies, 0, 2, 2, 1, Qt::AlignTop);
  SecLay->setColumnStretch(1, 1);
}

void TTaskDialogBase::AddLogGroup(const char* ShowName) {
  gbLog = Group("gbLog", {});
  lbProt = new QLabel(gbLog);
  lbProt->setObjectName(QStringLiteral("lbProt"));
  btnLog = Button("btnLog", ZvTr("Lo&g settings ..."));
  bbtShowLog = Button(ShowName, ZvTr("S&how"));
  // Decided once, when the group is built. SetTaskLogViewer must have been called before that, or
  // the button stays hidden in this window.
  bbtShowLog->setVisible(static_cast<bool>(LogViewer()));
  auto* Lay = new QGridLayout(gbLog);
  Lay->addWidget(lbProt, 0, 0, 1, 2);
  Lay->addWidget(btnLog, 1, 0);
  Lay->addWidget(bbtShowLog, 1, 1);
}

void TTaskDialogBase::AddMailGroup() {
  gbMail = Group("gbMail", {});
  cbMail = Check("cbMail", {});
  MailBtn = Button("MailBtn", ZvTr("&Edit"));
  auto* MailLay = new QHBoxLayout(gbMail);
  MailLay->addWidget(cbMail);
  MailLay->addWidget(MailBtn);
}

void TTaskDialogBase::AddAgeGroup(bool Cleanup) {
  gbTimeSlot = Group("gbTimeSlot", {});
  Age = new TAgeGroup(gbTimeSlot, Cleanup);
}

// ---- Age group ----

TAgeGroup::TAgeGroup(QGroupBox* Box, bool Cleanup) : QObject(Box), box_(Box), cleanup_(Cleanup) {
  auto* Grid = new QGridLayout(Box);
  Grid->setObjectName(QStringLiteral("layAge"));
  // The position in these lists is the button's number: Mode casts it to TAgeButton or
  // TCleanAgeButton, and Retranslate takes the text at the same position. A change of order has to
  // be made in all these places together.
  const char* const Names[] = {"rbAll", "rbNewer", "rbSince", "rbOlder", "rbBefore", "rbDate"};
  const char* const CleanNames[] = {"rbAll", "rbOlder", "rbBefore", "rbSince"};
  const int Count = Cleanup ? 4 : 6;
  for (int I = 0; I < Count; ++I) {
    auto* B = new QRadioButton(Box);
    B->setObjectName(QString::fromLatin1(Cleanup ? CleanNames[I] : Names[I]));
    buttons_.push_back(B);
    // Fills columns of three from top to bottom: button 4 goes to row 1, column 1. In the cleanup
    // form, button 3 starts the second column.
    Grid->addWidget(B, I % 3, I / 3);
    connect(B, &QRadioButton::toggled, this, [this](bool On) {
      // Each change toggles two buttons; reacting only to the one switched on gives a single
      // signal. setting_ keeps SetMode from being reported as a change by the user.
      if (!On || setting_) return;
      Update();
      emit changed();
    });
  }
  pages_ = new QStackedWidget(Box);
  pages_->setObjectName(QStringLiteral("pcDate"));
  auto* Period = new QWidget(pages_);
  Period->setObjectName(QStringLiteral("tsPeriod"));
  auto* Row = new QHBoxLayout(Period);
  Row->setContentsMargins(0, 0, 0, 0);
  // Each field has a visible label a screen reader names it by, made before
  // it: a reader meets the controls in the order they were made.
  laCount = new QLabel(Period);
  laCount->setObjectName(QStringLiteral("laCount"));
  reCount = new QSpinBox(Period);
  reCount->setObjectName(QStringLiteral("reCount"));
  // QSpinBox limits values to its range, so a count above 999 that SetMode passes in becomes 999.
  reCount->setRange(1, 999);
  laUnit = new QLabel(Period);
  laUnit->setObjectName(QStringLiteral("laUnit"));
  cbTimeUnits = new QComboBox(Period);
  cbTimeUnits->setObjectName(QStringLiteral("cbTimeUnits"));
  // Four empty entries keep the places for the units; Retranslate fills in their texts, so a
  // change of language does not alter the selection.
  for (int U = 0; U < 4; ++U) cbTimeUnits->addItem(QString());
  laCount->setBuddy(reCount);
  laUnit->setBuddy(cbTimeUnits);
  Row->addWidget(laCount);
  Row->addWidget(reCount);
  Row->addWidget(laUnit);
  Row->addWidget(cbTimeUnits);
  Row->addStretch(1);
  auto* Dated = new QWidget(pages_);
  Dated->setObjectName(QStringLiteral("tsDate"));
  auto* DateRow = new QHBoxLayout(Dated);
  DateRow->setContentsMargins(0, 0, 0, 0);
  laDate = new QLabel(Dated);
  laDate->setObjectName(QStringLiteral("laDate"));
  dpDate = new QDateEdit(Dated);
  dpDate->setObjectName(QStringLiteral("dpDate"));
  dpDate->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
  dpDate->setCalendarPopup(true);
  dpDate->setDate(QDate::currentDate());
  // Reckoned once from the day the group is made. QDateEdit does not accept a later date, so a
  // stored one beyond this limit would not be shown as it is.
  dpDate->setMaximumDate(QDate::currentDate().addDays(365));
  laDate->setBuddy(dpDate);
  DateRow->addWidget(laDate);
  DateRow->addWidget(dpDate);
  DateRow->addStretch(1);
  pages_->addWidget(Period);
  pages_->addWidget(Dated);
  Grid->addWidget(pages_, 3, 0, 1, 2);
  connect(cbTimeUnits, &QComboBox::currentIndexChanged, this, [this] {
    if (setting_) return;
    Update();
    emit changed();
  });
  connect(reCount, &QSpinBox::valueChanged, this, [this] {
    if (!setting_) emit changed();
  });
  connect(dpDate, &QDateEdit::dateChanged, this, [this] {
    if (!setting_) emit changed();
  });
  // Comes after the buttons, units and pages exist, as it writes to all of them. No button is
  // checked yet at this point; Mode then falls back to button 0, and SetMode makes the first real
  // choice.
  Retranslate();
  SetMode(0, 1, 0);
}

void TAgeGroup::Retranslate() {
  const char* const Texts[] = {N_("All"), N_("All newer than"), N_("All since"), N_("All older than"),
                               N_("All before"), N_("Only this date")};
  const char* const CleanTexts[] = {N_("All"), N_("All older than"), N_("All before"), N_("All since")};
  for (size_t I = 0; I < buttons_.size(); ++I) buttons_[I]->setText(ZvTr(cleanup_ ? CleanTexts[I] : Texts[I]));
  for (int U = 0; U < 4; ++U) cbTimeUnits->setItemText(U, ToQ(AgeUnitText(U)));
  laCount->setText(ZvTr("Count:"));
  laUnit->setText(ZvTr("Unit:"));
  laDate->setText(ZvTr("Date:"));
  reCount->setAccessibleName(ZvTr("Count"));
  cbTimeUnits->setAccessibleName(ZvTr("Unit"));
  dpDate->setAccessibleName(ZvTr("Date"));
  Update();
}

// Shows a stored mode without emitting changed: setting_ silences the handlers, which would
// otherwise report each control while the others still hold old values. Update then runs once,
// when all of them are set.
void TAgeGroup::SetMode(int Mode, int Count, TDateTime Date) {
  setting_ = true;
  int Button = 0;
  int Unit = -1;
  if (cleanup_) {
    Button = CleanAgeButtonOfMode(Mode);
    Unit = CleanAgeUnitOfMode(Mode);
  } else {
    Button = AgeButtonOfMode(Mode);
    Unit = AgeUnitOfMode(Mode);
  }
  buttons_[Button]->setChecked(true);
  // A mode without a unit gives -1 and leaves the unit list as it was, so the last unit is still
  // there when the user returns to a period.
  if (Unit >= 0) cbTimeUnits->setCurrentIndex(Unit);
  // A count of 0 or less, as a mode without a count may carry, becomes 1. A date that is not above
  // 0 leaves the date field alone in the same way.
  reCount->setValue(Count < 1 ? 1 : Count);
  if (Date > 0) dpDate->setDate(ToQDate(Date));
  setting_ = false;
  Update();
}

// Derived from the controls at every call, not stored. The unit is passed along for every button,
// including those that show a date or nothing.
int TAgeGroup::Mode() const {
  int Button = 0;
  for (size_t I = 0; I < buttons_.size(); ++I)
    if (buttons_[I]->isChecked()) Button = static_cast<int>(I);
  const int Unit = cbTimeUnits->currentIndex();
  if (cleanup_) return CleanAgeModeOfButton(static_cast<TCleanAgeButton>(Button), Unit);
  return AgeModeOfButton(static_cast<TAgeButton>(Button), Unit);
}

int TAgeGroup::Count() const { return reCount->value(); }

TDateTime TAgeGroup::Date() const { return FromQDate(dpDate->date()); }

// Shows only the fields the mode needs: count and unit for a mode with a unit, the date for the
// listed date modes, neither for the rest. The cleanup form numbers its modes differently, hence
// the separate lists.
void TAgeGroup::Update() {
  const int M = Mode();
  const int Unit = cleanup_ ? CleanAgeUnitOfMode(M) : AgeUnitOfMode(M);
  const bool Period = Unit >= 0;
  const bool Dated = cleanup_ ? (M == 5 || M == 6) : (M == 1 || M == 2 || M == 11);
  pages_->setVisible(Period || Dated);
  // Page 0 holds the period and page 1 the date, in the order the constructor added them. Page 1
  // is also selected when neither applies, which has no visible effect because the pages are
  // hidden then.
  pages_->setCurrentIndex(Period ? 0 : 1);
  if (Period) reCount->setToolTip(ToQ(AgeCountHint(Unit)));
}
