#include "ui/main/BuMainForm.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QHBoxLayout>
#include <QMenuBar>
#include <QStatusBar>
#include <QVBoxLayout>
#include <unistd.h>
#include <utility>

#include "app/logic/AutostartLink.h"
#include "app/logic/BackupTaskStart.h"
#include "app/logic/ProgramSettings.h"
#include "app/logic/SessionEnd.h"
#include "app/logic/StartUp.h"
#include "app/logic/TrayTexts.h"
#include "core/ErrorTexts.h"
#include "core/PathUtils.h"
#include "core/ProgramInfo.h"
#include "core/ShellUtils.h"
#include "core/StringUtils.h"
#include "core/Translate.h"
#include "core/ZvSettings.h"
#include "platform/SysErrors.h"
#include "platform/XdgDirs.h"
#include "ui/common/FormUtils.h"
#include "ui/common/UiTexts.h"
#include "ui/common/ZvUtils.h"
#include "ui/main/BackupTaskPage.h"
#include "ui/main/EditorLink.h"
#include "ui/main/AppListDlg.h"
#include "ui/main/MainTray.h"
#include "ui/main/PrefsDlg.h"
#include "ui/main/UpdateDlg.h"
#include "ui/main/StartDlg.h"
#include "ui/main/WindowRun.h"
#include "ui/tasks/TaskDialogs.h"

namespace {

// The section of the settings file that keeps the window's place.
constexpr char kPlaceSection[] = "MainWindow";

// The program file the children run: this process's own.
std::string OwnProgramFile() {
  char Path[4096];
  const ssize_t N = readlink("/proc/self/exe", Path, sizeof(Path) - 1);
  return N > 0 ? std::string(Path, static_cast<size_t>(N)) : std::string("zembra");
}

}  // namespace

TBuMainForm::TBuMainForm(TProgramSettings& Settings, QWidget* Parent)
    : QMainWindow(Parent), settings_(Settings), place_(std::make_unique<TFormPlace>(kPlaceSection)) {
  setObjectName(QStringLiteral("TBuMainForm"));
  setWindowIcon(ApplicationIcon());
  auto_.AutoTasks = Settings.AutoTasks;
  auto_.AutoTasks.resize(kAutoTaskCount, TAutoTask(std::string()));
  auto_.UpdateAutoFlags();
  auto_.SettingsFile = Settings.FileName();
  childProgram_ = OwnProgramFile();
  starter_ = std::make_unique<TBackupTaskStarter>(childProgram_, Settings.FileName());
  run_ = new TWindowRun(this);
  connect(run_, &TWindowRun::finished, this, [this](int Code) { RunEnded(Code); });

  TBackupTaskPage::TServices Services;
  Services.Auto = &auto_;
  Services.Starter = starter_.get();
  Services.Run = run_;
  Services.Logs = &logs_;
  Services.ProgramFile = childProgram_;
  Services.IniFile = Settings.FileName();
  auto* Central = new QWidget(this);
  Central->setObjectName(QStringLiteral("paMain"));
  auto* Layout = new QVBoxLayout(Central);
  Layout->setObjectName(QStringLiteral("layMain"));
  page_ = new TBackupTaskPage(Services, Central);
  Layout->addWidget(page_, 1);
  auto* Bottom = new QHBoxLayout();
  Bottom->setObjectName(QStringLiteral("layBottom"));
  cbSysTray = new QCheckBox(ZvTr("Keep running in background"), Central);
  cbSysTray->setObjectName(QStringLiteral("cbSysTray"));
  cbSysTray->setChecked(Settings.SysTray);
  connect(cbSysTray, &QCheckBox::toggled, this, [this] { Retranslate(); });
  Bottom->addWidget(cbSysTray);
  Bottom->addStretch();
  Layout->addLayout(Bottom);
  setCentralWidget(Central);
  connect(page_, &TBackupTaskPage::runStarted, this, [this](const QString& Task) { RunStarted(Task); });

  TMainTray::TCommands Commands;
  Commands.ShowMainWindow = [this] { ShowMainWindow(); };
  Commands.StartSlots = [this](int Tag, const std::string& Task) { StartSlots(Tag, Task); };
  Commands.ShowLog = [this] { logs_.ProtView(this, false, true); };
  Commands.ShowVersion = [] { InfoDialog(ProgramVersionText(4) + "\r\n" + CopyrightLine()); };
  Commands.ResetProgram = [this] {
    settings_.ResetWindows(kResetPosition | kResetSize);
    placed_ = true;  // the stored place is the default now, not the shown one
    move(50, 50);
    UpdateAutostart();
    ShowMainWindow();
  };
  Commands.Quit = [this] { EndProgram(); };
  Commands.CheckForUpdate = [this] {
    QMetaObject::invokeMethod(this, [this] { ShowUpdateDialog(isVisible() ? this : nullptr); }, Qt::QueuedConnection);
  };
  Commands.SetIconStyle = [this](int Style) {
    settings_.OldIcon = Style;
    tray_->SetRestingIcon(Style, ErrorCount);
  };
  Commands.Clicked = [this](bool) { TrayClicked(); };
  Commands.StandbyNow = [this] { StandbyNow(); };
  Commands.EndNow = [this](TDownMode Mode) { EndProgramWith(Mode); };
  tray_ = new TMainTray(this, Commands);
  tray_->SetRestingIcon(Settings.OldIcon, ErrorCount);
  tray_->BuildTaskMenu(auto_.AutoTasks);

  BuildMenus();
  BuildStatusBar();
  Retranslate();
  resize(ScaleByMonitor(860, this), ScaleByMonitor(560, this));
  page_->Load(Settings.BackupTasks, Settings.CurrentTask);
}

TBuMainForm::~TBuMainForm() = default;

void TBuMainForm::SetChildProgram(const std::string& File) {
  childProgram_ = File;
  page_->SetChildProgram(File);
}

void TBuMainForm::BuildMenus() {
  QMenu* Actions = menuBar()->addMenu(ZvTr("&Actions"));
  Actions->setObjectName(QStringLiteral("mmActions"));
  QAction* Manage = Actions->addAction(ZvTr("Manage backup tasks"));
  Manage->setObjectName(QStringLiteral("itmManageBackups"));
  connect(Manage, &QAction::triggered, this, [this] {
    if (!page_->SelectCurrentBackupTask()) page_->BackupsPageShown();
  });
  Actions->addSeparator();
  QAction* Start = Actions->addAction(ZvTr("Start selected backup tasks"));
  Start->setObjectName(QStringLiteral("itmStartBackups"));
  connect(Start, &QAction::triggered, page_, &TBackupTaskPage::StartBackup);
  QAction* Edit = Actions->addAction(ZvTr("Edit selected backup task"));
  Edit->setObjectName(QStringLiteral("itmEditBackup"));
  connect(Edit, &QAction::triggered, this, [this] { page_->EditCurrentTask(0); });
  QAction* New = Actions->addAction(ZvTr("Create new backup task"));
  New->setObjectName(QStringLiteral("itmNewBackup"));
  connect(New, &QAction::triggered, page_, &TBackupTaskPage::NewTask);
  Actions->addSeparator();
  itmClose = Actions->addAction(ZvTr("Close Zembra"));
  itmClose->setObjectName(QStringLiteral("itmClose"));
  // Closing may ask first; the question waits for the next turn of the
  // event loop, so whoever triggered the entry (a screen reader too) gets
  // its answer at once instead of waiting for the question's.
  connect(itmClose, &QAction::triggered, this, [this] { QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection); });
  // The task entries follow the page's buttons.
  connect(Actions, &QMenu::aboutToShow, this, [this, Start, Edit] {
    Start->setEnabled(page_->CanStart());
    Edit->setEnabled(page_->CanStart());
  });

  QMenu* Logs = menuBar()->addMenu(ZvTr("&Logs"));
  Logs->setObjectName(QStringLiteral("itmLogs"));
  QMenu* Selected = Logs->addMenu(ZvTr("Selected task"));
  Selected->setObjectName(QStringLiteral("itmTaskLog"));
  QAction* TaskLog = Selected->addAction(ZvTr("Show log ..."));
  TaskLog->setObjectName(QStringLiteral("itmShowTaskLog"));
  connect(TaskLog, &QAction::triggered, page_, &TBackupTaskPage::ShowTaskLog);
  connect(Logs, &QMenu::aboutToShow, this, [this, Selected] { Selected->setEnabled(page_->CanStart()); });
  Logs->addSeparator();
  QAction* Show = Logs->addAction(ZvTr("Show ..."));
  Show->setObjectName(QStringLiteral("itmShowLog"));
  connect(Show, &QAction::triggered, this, [this] { logs_.ProtView(this, false, true); });
  QAction* Delete = Logs->addAction(ZvTr("Delete ..."));
  Delete->setObjectName(QStringLiteral("itmDeleteLog"));
  connect(Delete, &QAction::triggered, this, [this] {
    logs_.DeleteCurrentLog(ToTPoint(mapToGlobal(QPoint(250, 50))));
  });
  QAction* Other = Logs->addAction(ZvTr("Show other log ..."));
  Other->setObjectName(QStringLiteral("itmShowOtherLog"));
  connect(Other, &QAction::triggered, this, [this] { logs_.ShowOtherLog(this); });

  QMenu* View = menuBar()->addMenu(ZvTr("&View"));
  View->setObjectName(QStringLiteral("itmView"));
  QAction* DefPos = View->addAction(ZvTr("Set to default position"));
  DefPos->setObjectName(QStringLiteral("itmDefaultPosition"));
  connect(DefPos, &QAction::triggered, this, [this] {
    settings_.ResetWindows(kResetPosition);
    move(50, 50);
  });
  QAction* DefSize = View->addAction(ZvTr("Set to default size"));
  DefSize->setObjectName(QStringLiteral("itmDefaultSize"));
  connect(DefSize, &QAction::triggered, this, [this] {
    settings_.ResetWindows(kResetSize);
    resize(ScaleByMonitor(860, this), ScaleByMonitor(560, this));
  });

  // The dialogs open on the next turn of the event loop: whoever chose the
  // entry (a screen reader too) gets its answer at once.
  QMenu* Prefs = menuBar()->addMenu(ZvTr("&Preferences"));
  Prefs->setObjectName(QStringLiteral("itmPreferences"));
  const char* const PrefsEntries[] = {N_("View ..."),         N_("Program start ..."),
                                      N_("Shutdown ..."),     N_("Copy options ..."),
                                      N_("Security copies ..."), N_("Log file ..."),
                                      N_("Printer ..."),      N_("Directories ..."),
                                      N_("Other ...")};
  for (int Page = 0; Page < 9; ++Page) {
    QAction* Entry = Prefs->addAction(ZvTr(PrefsEntries[Page]));
    Entry->setObjectName(QStringLiteral("itmPrefs%1").arg(Page));
    connect(Entry, &QAction::triggered, this, [this, Page] {
      QMetaObject::invokeMethod(this, [this, Page] { ShowPrefsDialogOn(this, Page); }, Qt::QueuedConnection);
    });
  }
  Prefs->addSeparator();
  QAction* Utilities = Prefs->addAction(ZvTr("Utility programs ..."));
  Utilities->setObjectName(QStringLiteral("itmUtilities"));
  connect(Utilities, &QAction::triggered, this, [this] {
    QMetaObject::invokeMethod(this, [this] { ShowAppListDialog(this); }, Qt::QueuedConnection);
  });

  QMenu* Help = menuBar()->addMenu(ZvTr("&Help"));
  Help->setObjectName(QStringLiteral("itmHelp"));
  QAction* Update = Help->addAction(ZvTr("Check for update ..."));
  Update->setObjectName(QStringLiteral("itmCheckUpdate"));
  connect(Update, &QAction::triggered, this, [this] {
    QMetaObject::invokeMethod(this, [this] { ShowUpdateDialog(this); }, Qt::QueuedConnection);
  });
  QAction* Version = Help->addAction(ZvTr("Version"));
  Version->setObjectName(QStringLiteral("itmVersion"));
  connect(Version, &QAction::triggered, this, [] { InfoDialog(ProgramVersionText(4) + "\r\n" + CopyrightLine()); });
}

void TBuMainForm::BuildStatusBar() {
  laVersion = new QLabel(this);
  laVersion->setObjectName(QStringLiteral("laVersion"));
  laUser = new QLabel(this);
  laUser->setObjectName(QStringLiteral("laUser"));
  statusBar()->setObjectName(QStringLiteral("StatusBar"));
  statusBar()->addWidget(laVersion);
  statusBar()->addWidget(laUser);
}

void TBuMainForm::Retranslate() {
  setWindowTitle(ToQ(MakeWindowCaption(_("Control Panel"), "")));
  // With "Keep running in background" ticked, closing keeps the program.
  itmClose->setText(cbSysTray->isChecked() ? ZvTr("Move Zembra to background") : ZvTr("Close Zembra"));
  laVersion->setText(ToQ(ProgramVersionText(4)));
  laUser->setText(ToQ(UserNameText()));
}

void TBuMainForm::changeEvent(QEvent* Event) {
  if (Event->type() == QEvent::LanguageChange) Retranslate();
  QMainWindow::changeEvent(Event);
}

void TBuMainForm::showEvent(QShowEvent* Event) {
  if (!placed_) {
    place_->Restore(this);
    placed_ = true;
  }
  QMainWindow::showEvent(Event);
}

void TBuMainForm::ShowMainWindow() {
  showNormal();
  raise();
  activateWindow();
}

void TBuMainForm::OpenTaskFromInstance(const TInstanceRequest& Request) {
  if (Request.Message == kMsgShowMainWindow) {
    ShowMainWindow();
    return;
  }
  // A run from the window takes the task when it is over.
  if (run_->Running()) {
    pendingTask_ = Request.TaskFile;
    return;
  }
  ShowMainWindow();
  if (Request.WParam == 1) {
    page_->ShowTaskFile(Request.TaskFile);
    return;
  }
  const std::string Ext = AnsiLowerCase(GetFileExtNoDot(Request.TaskFile));
  if (Ext == "rsj") {
    EditRestoreTask(Request.TaskFile);
    return;
  }
  if (Ext == "vfj") {
    EditVerifyTask(Request.TaskFile);
    return;
  }
  if (Ext == "cuj") {
    EditCleanupTask(Request.TaskFile);
    return;
  }
  page_->ShowTaskFile(Request.TaskFile);
  const std::string Task = EditBackupTask(this, page_->CurrentTask(), 0, {});
  if (!Task.empty()) page_->AddBackupTask(Task);
}

void TBuMainForm::RunStarted(const QString& TaskFile) {
  tray_->StartAnimation(ProgressInfoText(_("Backup task"), ExtractFileName(FromQ(TaskFile)), -1));
}

void TBuMainForm::RunEnded(int ExitCode) {
  exitCode_ = ExitCode;
  tray_->StopAnimation();
  tray_->SetRestingIcon(settings_.OldIcon, ErrorCount);
  page_->RunFinished();
  if (quitting_) {
    close();
    return;
  }
  if (!pendingTask_.empty()) {
    TInstanceRequest Request;
    Request.TaskFile = std::exchange(pendingTask_, std::string());
    Request.WParam = 1;
    OpenTaskFromInstance(Request);
  }
}

void TBuMainForm::StartSlots(int Tag, const std::string& TaskName) {
  const std::string Request = TaskMenuRequest(Tag, static_cast<int>(auto_.AutoTasks.size()));
  if (Request.empty()) return;
  const int Answer = AskStartImmediate(ToTPoint(QCursor::pos()), TaskName);
  if (Answer == kStartImmCancel || Answer < 0) return;
  if (run_->Running()) {
    ErrorDialog(_("A backup is running already."));
    return;
  }
  std::vector<std::string> Args = {childProgram_, "-force", "-prompt:wait",
                                   "-ini:" + settings_.FileName()};
  if (Answer == kStartImmStandby) Args.push_back("-end:standby");
  if (Answer == kStartImmHibernate) Args.push_back("-end:hibernate");
  Args.push_back(Request);
  std::string Message;
  if (!run_->Start(Args, Message)) {
    if (!Message.empty()) ErrorDialog(Message);
    return;
  }
  RunStarted(ToQ(TaskName));
}

void TBuMainForm::TrayClicked() {
  if (isVisible() && cbSysTray->isChecked() && !QApplication::activeModalWidget()) {
    hide();
    return;
  }
  if (!isVisible()) {
    ShowMainWindow();
    return;
  }
  QApplication::setActiveWindow(this);
  raise();
}

void TBuMainForm::StoreSettings() {
  settings_.BackupTasks = page_->Items();
  settings_.CurrentTask = page_->CurrentTask();
  settings_.SysTray = cbSysTray->isChecked();
  if (isVisible()) {
    place_->Store(this);
    UpdateAutostart();
  }
  settings_.SaveToIni();
}

void TBuMainForm::UpdateAutostart() {
  TAutostartWish Wish;
  Wish.NoAutoMenu = noAutoMenu_;
  auto_.UpdateAutoFlags();
  Wish.AutoActive = auto_.AutoActive;
  Wish.KeepRunning = cbSysTray->isChecked();
  // The entry starts this program's own file, never a stand-in for runs.
  UpdateAutostartLink(Wish, GetStartupFolder(), OwnProgramFile(), HomeDir(), ProgramVersionText(3));
}

void TBuMainForm::EndProgram() {
  quitting_ = true;
  close();
}

void TBuMainForm::EndProgramWith(TDownMode Mode) {
  pendingEnd_ = Mode;
  EndProgram();
}

void TBuMainForm::StandbyNow() {
  if (StandbyOrHibernate(false)) return;
  ErrorDialog(SafeFormat(_("Error on suspending system!\r\n%s"), {SystemErrorText(GetLastError())}));
}

void TBuMainForm::closeEvent(QCloseEvent* Event) {
  // Closed into the notification area: the program goes on with its icon.
  if (!quitting_ && cbSysTray->isChecked() && isVisible()) {
    StoreSettings();
    hide();
    tray_->Show();
    tray_->ShowBalloon(ProgramVersionText(3) + "\r\n" + _("will remain active to perform scheduled backups!"));
    Event->ignore();
    return;
  }
  if (run_->Running()) {
    // The run is a child of its own; ending the program stops it first, so
    // it removes what it had begun to write instead of being left behind.
    if (!quitting_ &&
        !ConfirmDialog(std::string(_("A backup is running.")) + "\r\n" + _("Cancel the backup and close the program?"))) {
      Event->ignore();
      return;
    }
    quitting_ = true;
    StoreSettings();
    run_->Cancel();
    hide();
    Event->ignore();  // closed again once the run has ended
    return;
  }
  if (isVisible()) StoreSettings();
  TLogView::CloseLogView();
  tray_->Remove();
  Event->accept();
  QApplication::quit();
}
