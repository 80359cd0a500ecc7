#include "ui/main/BuMainForm.h"

#include <QApplication>
#include <QButtonGroup>
#include <QStackedWidget>
#include <QToolButton>
#include <QCloseEvent>
#include <QFileDialog>
#include <QCursor>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMenuBar>
#include <QPrinterInfo>
#include <QStatusBar>
#include <QTimer>
#include <QVBoxLayout>
#include <unistd.h>
#include <utility>

#include "app/logic/AutostartLink.h"
#include "app/logic/BackupTaskStart.h"
#include "app/logic/ProgramSettings.h"
#include "app/logic/RunControl.h"
#include "app/logic/SchedulesPage.h"
#include "app/logic/SessionEnd.h"
#include "app/logic/StartUp.h"
#include "app/logic/TrayTexts.h"
#include "core/ErrorTexts.h"
#include "core/SettingsLocations.h"
#include "core/PathUtils.h"
#include "core/ProgramInfo.h"
#include "core/ShellUtils.h"
#include "core/StringUtils.h"
#include "core/Translate.h"
#include "core/ZvSettings.h"
#include "platform/SysErrors.h"
#include "platform/XdgDirs.h"
#include "tasks/backup/run/TaskLog.h"
#include "ui/common/Accessibility.h"
#include "ui/common/ChoiceButtons.h"
#include "ui/common/FormUtils.h"
#include "ui/common/UiTexts.h"
#include "ui/common/ZvUtils.h"
#include "ui/main/BackupTaskPage.h"
#include "ui/main/LogoffRun.h"
#include "ui/main/SchedTasksPage.h"
#include "ui/scheduler/TaskSchedDlg.h"
#include "ui/main/SchedulesPage.h"
#include "ui/main/ToolsPage.h"
#include "ui/editor/EditorMenus.h"
#include "ui/main/EditorLink.h"
#include "ui/main/AppListDlg.h"
#include "ui/main/MainTray.h"
#include "ui/main/PrefsDlg.h"
#include "ui/main/UpdateDlg.h"
#include "ui/main/StartDlg.h"
#include "ui/main/WindowRun.h"
#include "ui/tasks/TaskDialogBase.h"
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

TBuMainForm::TBuMainForm(TProgramSettings& Settings, QWidget* Parent, TWinTaskScheduler* Scheduler)
    : QMainWindow(Parent), settings_(Settings), place_(std::make_unique<TFormPlace>(kPlaceSection)),
      scheduler_(Scheduler) {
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
  logoff_ = new TLogoffRun(this);
  connect(logoff_, &TLogoffRun::finished, this, [this](bool Ok) { LogoffPassEnded(Ok); });
  // The timed slots run while the program lives, whether its window is
  // shown or waits in the notification area: closing into the background
  // promises that they do (StartSchedules).
  timed_ = new TLogoffRun(this);
  connect(timed_, &TLogoffRun::finished, this, [this](bool) { TimedPassEnded(); });
  tmSchedule_ = new QTimer(this);
  tmSchedule_->setObjectName(QStringLiteral("tmSchedule"));
  tmSchedule_->setInterval(kScheduleTickMs);
  connect(tmSchedule_, &QTimer::timeout, this, [this] { ScheduleTick(); });

  toolDialogs_ = DefaultToolDialogs(*run_, [this] { return childProgram_; }, Settings.FileName());
  // Tasks are made and edited in the restore, verify and cleanup windows;
  // they run as the command line runs them, in a child, so the window
  // stays free.
  toolDialogs_.NewTask = [](TToolKind Kind, const std::string& BackupTask, QWidget*) {
    switch (Kind) {
      case tkRestore: return NewRestoreTask(BackupTask);
      case tkVerify: return NewVerifyTask(BackupTask);
      case tkCleanup: return NewCleanupTask(BackupTask);
    }
    return std::string();
  };
  toolDialogs_.EditTask = [](TToolKind Kind, const std::string& TaskFile, QWidget*) {
    switch (Kind) {
      case tkRestore: return EditRestoreTask(TaskFile);
      case tkVerify: return EditVerifyTask(TaskFile);
      case tkCleanup: return EditCleanupTask(TaskFile);
    }
    return std::string();
  };

  auto* Central = new QWidget(this);
  Central->setObjectName(QStringLiteral("paMain"));
  BuildPages(Central);
  setCentralWidget(Central);
  connect(page_, &TBackupTaskPage::runStarted, this, [this](const QString& Task) { RunStarted(Task); });

  TMainTray::TCommands Commands;
  Commands.ShowMainWindow = [this] { ShowMainWindow(); };
  Commands.StartSlots = [this](int Tag, const std::string& Task) { StartSlots(Tag, Task); };
  Commands.ShowLog = [this] { logs_.ProtView(this, false, true); };
  Commands.ShowErrorLog = [this] { ShowProtocolLog(kErrorLogName, 0); };
  Commands.ShowHelp = [] { ShowHelpTopic(""); };
  Commands.ShowLicense = [] { ShowHelpTopic("zv-info.html#license"); };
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
  Commands.ContextClicked = [this] { return TrayContextClicked(); };
  Commands.StandbyNow = [this] { StandbyNow(); };
  Commands.EndNow = [this](TDownMode Mode) { EndProgramWith(Mode); };
  Commands.BackupThenEnd = [this](TDownMode Mode) { BackupThenEnd(Mode); };
  Commands.BackupThenSuspend = [this](TSuspendMode Mode) { BackupThenEnd(dmNone, Mode); };
  Commands.NewToolTask = [this](int Kind) {
    ShowToolsPage(Kind);
    tools_->Panel(static_cast<TToolKind>(Kind))->NewTask();
  };
  Commands.OpenToolTask = [this](int Kind, const std::string& Name) {
    TToolPanel* Panel = tools_->Panel(static_cast<TToolKind>(Kind));
    Panel->OpenFromHistory(Name, ToTPoint(QCursor::pos()));
    if (isVisible()) ShowToolsPage(Kind);
  };
  tray_ = new TMainTray(this, Commands);
  // "Show" of the restore, verify and cleanup windows: they are modal, so
  // the viewer is too.
  SetTaskLogViewer([this](const std::string& File) { logs_.ShowLog(this, File, true); });
  // The end action chosen for a run of those windows.
  SetTaskEndAction([this](TBuResult Action) {
    switch (Action) {
      case brShutdown: EndProgramWith(dmShutdown); break;
      case brLogOff: EndProgramWith(dmLogOff); break;
      case brStandby: StandbyNow(); break;
      case brHibernate:
        if (!StandbyOrHibernate(true))
          ErrorDialog(SafeFormat(_("Error on suspending system!\r\n%s"), {SystemErrorText(GetLastError())}));
        break;
      default: break;
    }
  });
  tray_->SetRestingIcon(Settings.OldIcon, ErrorCount);
  tray_->BuildTaskMenu(auto_.AutoTasks);
  const TTaskList* ToolLists[] = {&Settings.RestoreTasks, &Settings.VerifyTasks, &Settings.CleanupTasks};
  const std::string* ToolCurrent[] = {&Settings.CurrentRest, &Settings.CurrentVerify, &Settings.CurrentClean};
  for (int Kind = 0; Kind < 3; ++Kind) {
    TToolPanel* Panel = tools_->Panel(static_cast<TToolKind>(Kind));
    Panel->Load(*ToolLists[Kind], *ToolCurrent[Kind]);
    tray_->AttachHistoryMenu(Kind, Panel->History());
    connect(Panel, &TToolPanel::listChanged, this, [this] {
      tray_->UpdateHistoryMenus();
      SaveTaskLists();
    });
  }
  // A list is written as it changes: a program that ends without closing
  // its window (killed, the session gone) keeps what the user added.
  connect(page_, &TBackupTaskPage::listChanged, this, [this] { SaveTaskLists(); });

  // The wizard's "schedule" step puts its choice into a free slot here,
  // whichever command opened the editor.
  TEditorSlotLinks Links;
  Links.GetFreeAutoTask = [this] { return auto_.GetFreeAutoTask(); };
  Links.SetAutoTask = [this](const TBackupTask& Task) {
    schedules_->SetAutoTask(Task);
    SlotsChanged();
  };
  // A desktop shortcut may start a slot instead of its task.
  Links.AutoTaskList = [this] {
    std::string List;
    for (size_t I = 0; I < auto_.AutoTasks.size(); ++I) {
      const TAutoTask& Slot = auto_.AutoTasks[I];
      if (Slot.TaskPath.empty()) continue;
      if (!List.empty()) List += ",";
      List += QuoteIfNeeded(std::to_string(I + 1) + ": " + Slot.TaskName, "");
    }
    return List;
  };
  Links.AutoTaskIndexOf = [this](const std::string& File) { return auto_.AutoTaskIndexOf(File, 0); };
  Links.AddSchedule = [this](TPoint At, const std::string& Task, bool NoQuestion) {
    return AddSchedule(At, Task, NoQuestion);
  };
  Links.ShowAutoBackups = [this](int Slot) { ShowAutoBackups(Slot); };
  Links.AutoTaskSlotsOf = [this](const std::string& File) {
    std::vector<int> Slots;
    for (int I = auto_.AutoTaskIndexOf(File, 0); I >= 0; I = auto_.AutoTaskIndexOf(File, I + 1)) Slots.push_back(I);
    return Slots;
  };
  Links.ReplaceAutoTask = [this](const std::vector<int>& Slots, const std::string& NewFile) {
    // The slot the page shows keeps its pending edits, then shows the new name.
    const int Shown = schedules_->AutoTaskNr();
    schedules_->LeavePage();
    for (const int I : Slots) {
      TAutoTask& Slot = auto_.AutoTasks[static_cast<size_t>(I)];
      Slot.TaskPath = NewFile;
      Slot.TaskName = TAutoTask(NewFile).TaskName;
    }
    SlotsChanged();
    if (Shown >= 0) schedules_->ShowAutoBackups(Shown);
  };
  Links.StartBackup = [this](const std::string& File, TPoint At, bool Simulate) {
    return page_->StartTaskFile(File, At, Simulate);
  };
  if (scheduler_ != nullptr) {
    Links.NewScheduledTask = [this](const std::string& Files) { return NewScheduledTask(Files); };
  }
  SetEditorSlotLinks(std::move(Links));
  // The restore, verify and cleanup windows' "Scheduled tasks".
  SetTaskDialogScheduler(scheduler_);

  BuildMenus();
  BuildStatusBar();
  BuildKeys();
  Retranslate();
  resize(ScaleByMonitor(kDefWidth, this), ScaleByMonitor(kDefHeight, this));
  page_->Load(Settings.BackupTasks, Settings.CurrentTask);
  ShowBackupsPage();
}

void TBuMainForm::BuildPages(QWidget* Central) {
  TBackupTaskPage::TServices Services;
  Services.Auto = &auto_;
  Services.Starter = starter_.get();
  Services.Run = run_;
  Services.Logs = &logs_;
  Services.ProgramFile = childProgram_;
  Services.IniFile = settings_.FileName();
  Services.AddSchedule = [this](TPoint At, const std::string& Task, bool NoQuestion) {
    return AddSchedule(At, Task, NoQuestion);
  };
  Services.EditSchedule = [this](int Slot) { EditSchedule(Slot, page_->CurrentTask()); };
  Services.SchedIndex = [this](const std::string& File) { return sched_ ? sched_->GetSchedIndex(File) : -1; };
  Services.ShowSchedulerPage = [this](int Index) { ShowSchedulerPage(Index); };
  Services.ShowErrorLog = [this] { ShowProtocolLog(kErrorLogName, 0); };
  Services.ErrorsCleared = [this] {
    tray_->SetRestingIcon(settings_.OldIcon, ErrorCount);
    settings_.SaveErrorCount();
  };
  if (scheduler_ != nullptr) {
    Services.NewScheduledTask = [this](const std::string& Files) {
      if (!NewScheduledTask(Files)) return false;
      ShowSchedulerPage();
      return true;
    };
  }
  pcMain = new QStackedWidget(Central);
  pcMain->setObjectName(QStringLiteral("pcMain"));
  page_ = new TBackupTaskPage(Services, pcMain);
  pcMain->addWidget(page_);

  TSchedulesPage::TLinks Links;
  Links.EditTask = [this](const std::string& Path) {
    const std::string Task = EditTask(Path, 0);
    if (!Task.empty()) page_->AddBackupTask(Task);
  };
  Links.RunSlot = [this](int SlotNumber) { RunSlot(SlotNumber); };
  Links.ShowLog = [this](const std::string& Log) { logs_.ShowLog(this, Log, false); };
  schedules_ = new TSchedulesPage(auto_, std::move(Links), pcMain);
  pcMain->addWidget(schedules_);
  TSchedTasksPage::TLinks SchedLinks;
  SchedLinks.SelectBackupTaskFiles = [this] { return SelectBackupTaskFiles(); };
  SchedLinks.CurrentTask = [this] { return page_->CurrentTask(); };
  SchedLinks.EditTaskFile = [this](TSchedFileKind Kind, const std::string& File) {
    if (Kind != sfBackup) {
      EditToolFile(File);
      return;
    }
    const std::string Task = EditTask(File, 0);
    if (!Task.empty()) page_->AddBackupTask(Task);
  };
  sched_ = new TSchedTasksPage(scheduler_, childProgram_, std::move(SchedLinks), pcMain);
  if (scheduler_ != nullptr) {
    sched_->SetWizard(
        [this](const TSchedWizardRequest& Request, int& TaskIndex, int& Trigger) {
          return RunScheduleWizard(scheduler_, Request, TaskIndex, Trigger);
        },
        [this](int TaskIndex, int Trigger, bool) {
          return TaskScheduleDialog(scheduler_).DeleteTrigger(TaskIndex, Trigger);
        });
  }
  pcMain->addWidget(sched_);
  tools_ = new TToolsPage(toolDialogs_, logs_, pcMain);
  pcMain->addWidget(tools_);
  for (int Kind = 0; Kind < 3; ++Kind) {
    TToolPanel* Panel = tools_->Panel(static_cast<TToolKind>(Kind));
    Panel->CurrentBackupTask = [this] { return page_->CurrentTask(); };
    Panel->ProgramFile = OwnProgramFile();
    Panel->RunFree = [this] { return !run_->Running(); };
    if (scheduler_ != nullptr) {
      Panel->ScheduleTask = [this](TToolKind Kind, const std::string& File) { ScheduleToolTask(Kind, File); };
    }
    Panel->OnRunStarted = [this, Kind](const std::string& Task) {
      const char* Actions[] = {N_("Restore task"), N_("Verify task"), N_("Cleanup task")};
      tray_->StartAnimation(ProgressInfoText(_(Actions[Kind]), ExtractFileName(Task), -1));
      page_->RunFinished();  // reads the panel again: its Start waits for the run
    };
  }
  connect(tools_, &TToolsPage::panelShown, this, [this](const QString& Title, const QString& Topic, int Help) {
    pnTitle->setText(Title);
    SetHelpContext(Topic, Help);
  });

  pnTitle = new QLabel(Central);
  pnTitle->setObjectName(QStringLiteral("pnTitle"));
  QFont TitleFont = pnTitle->font();
  TitleFont.setBold(true);
  TitleFont.setPointSizeF(TitleFont.pointSizeF() * 1.3);
  pnTitle->setFont(TitleFont);

  auto* Bar = new QVBoxLayout();
  Bar->setObjectName(QStringLiteral("layPageBar"));
  auto* Group = new QButtonGroup(this);
  Group->setExclusive(true);
  const char* Names[] = {"sbBackup", "sbAuto", "sbScheduler", "sbTools"};
  for (int I = 0; I < 4; ++I) {
    auto* B = new QToolButton(Central);
    B->setObjectName(QString::fromLatin1(Names[I]));
    ReadAsChoice(B);
    B->setCheckable(true);
    B->setToolButtonStyle(Qt::ToolButtonTextOnly);
    B->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    B->setMinimumHeight(ScaleByMonitor(40, this));
    Group->addButton(B, I);
    Bar->addWidget(B);
    pageButtons_[static_cast<size_t>(I)] = B;
  }
  ReadAsChoices(Group);
  // Without a user manager the scheduler's page cannot be opened.
  pageButtons_[mpScheduler]->setEnabled(sched_->Available());
  // A screen reader toggles a page button rather than clicking it: the
  // page follows the button that became checked, unless the window is
  // checking it itself.
  connect(Group, &QButtonGroup::idToggled, this, [this](int Id, bool Checked) {
    if (!Checked || switching_) return;
    switch (Id) {
      case mpBackup:
        ShowBackupsPage();
        break;
      case mpAuto:
        ShowAutoBackups(auto_.AutoTaskIndexOf(page_->CurrentTask(), 0));
        break;
      case mpScheduler:
        ShowSchedulerPage();
        break;
      case mpTools:
        ShowToolsPage(-1);
        break;
      default:
        break;
    }
  });
  Bar->addStretch(1);
  sbExit = new QToolButton(Central);
  sbExit->setObjectName(QStringLiteral("sbExit"));
  sbExit->setToolButtonStyle(Qt::ToolButtonTextOnly);
  sbExit->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  sbExit->setMinimumHeight(ScaleByMonitor(40, this));
  connect(sbExit, &QToolButton::clicked, this,
          [this] { QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection); });
  Bar->addWidget(sbExit);

  auto* Right = new QVBoxLayout();
  Right->setObjectName(QStringLiteral("layPages"));
  Right->addWidget(pnTitle);
  Right->addWidget(pcMain, 1);
  auto* Bottom = new QHBoxLayout();
  Bottom->setObjectName(QStringLiteral("layBottom"));
  cbSysTray = new QCheckBox(ZvTr("&Keep running in background"), Central);
  cbSysTray->setObjectName(QStringLiteral("cbSysTray"));
  cbSysTray->setChecked(settings_.SysTray);
  connect(cbSysTray, &QCheckBox::toggled, this, [this] { UpdateQuitCaptions(); });
  schedules_->UseKeepRunningBox(cbSysTray);
  Bottom->addStretch();
  Bottom->addWidget(cbSysTray);
  bbUtilities = new QToolButton(Central);
  bbUtilities->setObjectName(QStringLiteral("bbUtilities"));
  bbUtilities->setText(ZvTr("&Utilities"));
  bbUtilities->setToolTip(ZvTr("Run utility program"));
  bbUtilities->setPopupMode(QToolButton::InstantPopup);
  Bottom->addWidget(bbUtilities);
  Right->addLayout(Bottom);

  auto* Layout = new QHBoxLayout(Central);
  Layout->setObjectName(QStringLiteral("layMain"));
  Layout->addLayout(Bar);
  Layout->addLayout(Right, 1);
  connect(schedules_, &TSchedulesPage::SlotsChanged, this, [this] { SlotsChanged(); });
}

void TBuMainForm::SetHelpContext(const QString& Caption, int Tag) {
  if (!itmHelpContext) return;
  itmHelpContext->setText(Caption);
  itmHelpContext->setData(Tag);
}

TBuMainForm::TMainPage TBuMainForm::CurrentPage() const { return static_cast<TMainPage>(pcMain->currentIndex()); }

void TBuMainForm::ShowMainPage(TMainPage Page) {
  // The slot shown keeps the edits made to it.
  if (CurrentPage() == mpAuto && Page != mpAuto) schedules_->LeavePage();
  switching_ = true;
  pageButtons_[static_cast<size_t>(Page)]->setChecked(true);
  switching_ = false;
  ShowStackPage(pcMain, Page);
}

void TBuMainForm::ShowBackupsPage() {
  ShowMainPage(mpBackup);
  pnTitle->setText(ZvTr("Data backups"));
  SetHelpContext(ZvTr("Backup"), 0);
  if (!page_->SelectCurrentBackupTask() && isVisible()) page_->BackupsPageShown();
}

void TBuMainForm::ShowAutoBackups(int Index) {
  const bool Shown = CurrentPage() == mpAuto;
  ShowMainPage(mpAuto);
  pnTitle->setText(ZvTr("Backup schedules") + QStringLiteral(" (") + ZvTr("Automatic backups") + QStringLiteral(")"));
  SetHelpContext(ZvTr("Backup schedules"), 1);
  if (!Shown || schedules_->AutoTaskNr() < 0 || Index >= 0) schedules_->ShowAutoBackups(std::max(Index, 0));
}

void TBuMainForm::ShowSchedulerPage(int Index) {
  if (!sched_->Available()) return;
  const bool Shown = CurrentPage() == mpScheduler;
  ShowMainPage(mpScheduler);
  pnTitle->setText(ZvTr("Scheduled tasks"));
  SetHelpContext(ZvTr("Scheduled tasks"), 2);
  // What the manager reports changes by itself (runs, next times).
  if (!Shown) sched_->UpdateView();
  if (Index >= 0) sched_->SelectTask(Index);
}

bool TBuMainForm::AddSchedule(TPoint At, const std::string& Task, bool NoQuestion) {
  if (Task.empty()) return false;
  if (!NoQuestion && !ConfirmDialogAt(At, _("Add new schedule for this backup?"), mbYes, dmActiveForm)) return false;
  // The slot shown keeps its edits before another one is given away.
  if (CurrentPage() == mpAuto) schedules_->LeavePage();
  const int Slot = AddScheduleSlot(auto_.AutoTasks, Task);
  if (Slot < 0) {
    ErrorDialog(_("The maximum number of 16 backup schedules is exceeded!"));
    return false;
  }
  SlotsChanged();
  ShowAutoBackups(Slot);
  return true;
}

void TBuMainForm::EditSchedule(int Index, const std::string& Task) {
  if (Task.empty() || Index < 0 || Index >= static_cast<int>(auto_.AutoTasks.size())) return;
  if (CurrentPage() == mpAuto) schedules_->LeavePage();
  TAutoTask& Slot = auto_.AutoTasks[static_cast<size_t>(Index)];
  Slot.TaskPath = Task;
  Slot.TaskName = TAutoTask(Task).TaskName;
  SlotsChanged();
  ShowAutoBackups(Index);
}

bool TBuMainForm::NewScheduledTask(const std::string& TaskFiles) {
  if (!sched_->Available()) return false;
  return sched_->NewScheduledTask(TaskFiles);
}

void TBuMainForm::ScheduleToolTask(TToolKind Kind, const std::string& TaskFile) {
  if (scheduler_ == nullptr || TaskFile.empty()) return;
  const TZvAction Actions[] = {paRestore, paVerify, paCleanup};
  TTaskScheduleDialog& Wizard = TaskScheduleDialog(scheduler_);
  // A refusal for the account asks for it again.
  bool Retry = false;
  int Answer = 0;
  while ((Answer = Wizard.Execute(-1, Actions[Kind], CurTaskDir, TaskFile, "", Retry)) ==
         kWizLogonError)
    Retry = true;
  if (Answer == kWizRegistered) sched_->UpdateView();
}

std::string TBuMainForm::SelectBackupTaskFiles() {
  QFileDialog Dialog(this, ZvTr("Select one or more backup tasks"), ToQ(CurTaskDir));
  Dialog.setObjectName(QStringLiteral("dlgSelectTasks"));
  Dialog.setOption(QFileDialog::DontUseNativeDialog, true);
  Dialog.setFileMode(QFileDialog::ExistingFiles);
  Dialog.setNameFilter(ZvTr("Backup tasks") + QStringLiteral(" (*.buj)"));
  if (Dialog.exec() != QDialog::Accepted) return {};
  std::string Files;
  for (const QString& File : Dialog.selectedFiles()) {
    if (!Files.empty()) Files += "|";
    Files += FromQ(File);
  }
  return Files;
}

void TBuMainForm::ShowToolsPage(int Index) {
  // The panel first: the page shows with its tool chosen, which takes the
  // keyboard where the page takes it.
  tools_->ShowPanel(Index);
  ShowMainPage(mpTools);
}

int TBuMainForm::EditToolFile(const std::string& File) {
  const std::string Ext = AnsiLowerCase(GetFileExtNoDot(File));
  const TToolKind Kind = Ext == "vfj" ? tkVerify : Ext == "cuj" ? tkCleanup : tkRestore;
  if (!tools_->Panel(Kind)->EditFile(File)) return 4;
  ShowToolsPage(Kind);
  return ToolPanelDef(Kind).EditResult;
}

std::string TBuMainForm::EditTask(const std::string& TaskFile, int Page) {
  return EditBackupTask(this, TaskFile, Page, {});
}

void TBuMainForm::SlotsChanged() {
  auto_.UpdateAutoFlags();
  settings_.AutoTasks = auto_.AutoTasks;
  tray_->BuildTaskMenu(auto_.AutoTasks);
  // A slot set here is what "zembra -auto" reads: it is stored at once.
  StoreSettings();
  UpdateQuitCaptions();
}

void TBuMainForm::RunSlot(int SlotNumber) {
  if (Busy()) {
    ErrorDialog(_("A backup is running already."));
    return;
  }
  const std::string Request = TaskMenuRequest(SlotNumber, static_cast<int>(auto_.AutoTasks.size()));
  if (Request.empty()) return;
  std::string Message;
  if (!run_->Start({childProgram_, "-force", "-prompt:wait", "-notray", "-ini:" + settings_.FileName(), Request},
                   Message)) {
    if (!Message.empty()) ErrorDialog(Message);
    return;
  }
  RunStarted(ToQ(auto_.AutoTasks[static_cast<size_t>(SlotNumber - 1)].TaskName));
}

TBuMainForm::~TBuMainForm() {
  SetEditorSlotLinks({});
  SetTaskDialogScheduler(nullptr);
  SetEditorMenuLinks({});
  SetTaskLogViewer({});
  SetTaskEndAction({});
}

void TBuMainForm::SetChildProgram(const std::string& File) {
  childProgram_ = File;
  page_->SetChildProgram(File);
}

void TBuMainForm::UpdateQuitCaptions() {
  // With "Keep running in background" ticked, closing keeps the program.
  const bool Keep = cbSysTray->isChecked();
  if (itmClose) itmClose->setText(Keep ? ZvTr("Move Zembra to background") : ZvTr("Close Zembra"));
  // The button keeps the program in the background: it suspends nothing.
  sbExit->setText(Keep ? ZvTr("To background") : ZvTr("End"));
  sbExit->setToolTip(Keep ? ZvTr("Move Zembra to background") : ZvTr("Close Zembra"));
}

void TBuMainForm::BuildStatusBar() {
  laVersion = new QLabel(this);
  laVersion->setObjectName(QStringLiteral("laVersion"));
  laUser = new QLabel(this);
  laUser->setObjectName(QStringLiteral("laUser"));
  statusBar()->setObjectName(QStringLiteral("StatusBar"));
  statusBar()->addWidget(laVersion);
  statusBar()->addWidget(laUser);
  laPrinter = new QLabel(this);
  laPrinter->setObjectName(QStringLiteral("laPrinter"));
  statusBar()->addWidget(laPrinter);
}

void TBuMainForm::ShowPrinter() {
  // The printer the program prints on, as the print system knows it: the
  // one chosen in the preferences while it exists, else the system's
  // default printer. A stored name of a printer that is gone is no printer.
  const std::string& Chosen = ZvSettings.PrinterSettings.PrtName;
  QPrinterInfo Info = Chosen.empty() ? QPrinterInfo() : QPrinterInfo::printerInfo(ToQ(Chosen));
  if (Info.isNull()) Info = QPrinterInfo::defaultPrinter();
  const QString Name = Info.isNull() ? QString() : Info.printerName();
  laPrinter->setText(Name.isEmpty() ? ZvTr("No printer available") : ZvTr("Printer") + QStringLiteral(": ") + Name);
}

void TBuMainForm::Retranslate() {
  setWindowTitle(ToQ(MakeWindowCaption(_("Control Panel"), "")));
  const char* Texts[] = {N_("Backups"), N_("Time schedules"), N_("systemd timers"), N_("Tools")};
  const char* Hints[] = {N_("Manage backup tasks"), N_("Configure backup time schedules"),
                         N_("Use systemd timers"), N_("Restore, Verify and Cleanup")};
  for (size_t I = 0; I < pageButtons_.size(); ++I) {
    pageButtons_[I]->setText(ZvTr(Texts[I]));
    pageButtons_[I]->setToolTip(ZvTr(Hints[I]));
  }
  if (!sched_->Available()) {
    pageButtons_[mpScheduler]->setToolTip(TSchedTasksPage::NotRunningText());
  }
  // The page shown names itself again in the new language.
  if (itmHelpContext) {
    switch (CurrentPage()) {
      case mpAuto:
        pnTitle->setText(ZvTr("Backup schedules") + QStringLiteral(" (") + ZvTr("Automatic backups") + QStringLiteral(")"));
        SetHelpContext(ZvTr("Backup schedules"), 1);
        break;
      case mpScheduler:
        pnTitle->setText(ZvTr("Scheduled tasks"));
        SetHelpContext(ZvTr("Scheduled tasks"), 2);
        break;
      case mpTools:
        tools_->ShowPanel(-1);
        break;
      default:
        pnTitle->setText(ZvTr("Data backups"));
        SetHelpContext(ZvTr("Backup"), 0);
        break;
    }
  }
  UpdateQuitCaptions();
  laVersion->setText(ToQ(ProgramVersionText(4)));
  laUser->setText(ToQ(UserNameText()));
  ShowPrinter();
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
  // The backups for logoff hold the window until the program ends.
  if (logoff_->Running()) return;
  // A run from the window takes the task when it is over, as asked: the
  // editor for "Edit", the list for "Control Panel".
  if (run_->Running() || timed_->Running()) {
    pendingRequests_.push_back(Request);
    return;
  }
  // The editor may hold unsaved changes of its own task.
  if (BackupEditorOpen()) {
    ErrorDialog(_("The editor window is already opened for another task!"));
    return;
  }
  ShowMainWindow();
  // The task joins the list before its page shows: a page that shows an
  // empty list asks for tasks to open.
  if (Request.WParam == 1) {
    page_->ShowTaskFile(Request.TaskFile);
    ShowBackupsPage();
    return;
  }
  const std::string Ext = AnsiLowerCase(GetFileExtNoDot(Request.TaskFile));
  if (Ext == "rsj" || Ext == "vfj" || Ext == "cuj") {
    if (EditToolFile(Request.TaskFile) == 4) ShowBackupsPage();
    return;
  }
  page_->ShowTaskFile(Request.TaskFile);
  ShowBackupsPage();
  const std::string Task = EditTask(page_->CurrentTask(), 0);
  if (!Task.empty()) page_->AddBackupTask(Task);
}

void TBuMainForm::RunStarted(const QString& TaskFile) {
  runStarter_ = ControlWithTheKeyboard();
  tray_->StartAnimation(ProgressInfoText(_("Backup task"), ExtractFileName(FromQ(TaskFile)), -1));
  tools_->EnableButtons();  // the panels' Start waits for the run
}

void TBuMainForm::RunEnded(int ExitCode) {
  exitCode_ = ExitCode;
  // A failed run in the child raised the stored error counter.
  ErrorCount = settings_.StoredErrorCount();
  tray_->StopAnimation();
  tray_->SetRestingIcon(settings_.OldIcon, ErrorCount);
  page_->RunFinished();
  tools_->EnableButtons();
  TakeBackLostFocus(runStarter_ ? runStarter_.data() : this);
  runStarter_ = nullptr;
  if (quitting_) {
    close();
    return;
  }
  OpenPendingRequests();
}

void TBuMainForm::OpenPendingRequests() {
  for (const TInstanceRequest& Request : std::exchange(pendingRequests_, {})) OpenTaskFromInstance(Request);
}

bool TBuMainForm::Busy() const { return run_->Running() || logoff_->Running() || timed_->Running(); }

void TBuMainForm::StartSchedules() { tmSchedule_->start(); }

void TBuMainForm::ScheduleTick() {
  if (Busy() || !auto_.TimedSlotsDue(auto_.Now())) return;
  // The pass reads the slots as the window has them now.
  settings_.AutoTasks = auto_.AutoTasks;
  timedBefore_ = auto_.AutoTasks;
  if (!timed_->Start(settings_, [](TRunControl& Control) {
        Control.ScheduleTick();
        return true;
      })) {
    return;
  }
  tray_->StartAnimation(std::string(_("Automatic backups")));
}

void TBuMainForm::TimedPassEnded() {
  tray_->StopAnimation();
  // The slots the pass moved on keep their new times; what the user
  // changed meanwhile stays.
  const bool Ran = TakeSlotRunState(auto_.AutoTasks, timedBefore_, timed_->Slots());
  auto_.AutoTasks.resize(kAutoTaskCount, TAutoTask(std::string()));
  settings_.AutoTasks = auto_.AutoTasks;
  if (Ran || timed_->ExitCode() != 0) exitCode_ = timed_->ExitCode();
  // A failed run raised the stored error counter.
  ErrorCount = settings_.StoredErrorCount();
  tray_->SetRestingIcon(settings_.OldIcon, ErrorCount);
  tray_->BuildTaskMenu(auto_.AutoTasks);
  if (CurrentPage() == mpAuto) schedules_->ShowAutoBackups(std::max(schedules_->AutoTaskNr(), 0));
  if (quitting_) {
    close();
    return;
  }
  OpenPendingRequests();
}

void TBuMainForm::StartSlots(int Tag, const std::string& TaskName) {
  const std::string Request = TaskMenuRequest(Tag, static_cast<int>(auto_.AutoTasks.size()));
  if (Request.empty()) return;
  const int Answer = AskStartImmediate(ToTPoint(QCursor::pos()), TaskName);
  if (Answer == kStartImmCancel || Answer < 0) return;
  if (Busy()) {
    ErrorDialog(_("A backup is running already."));
    return;
  }
  std::vector<std::string> Args = {childProgram_, "-force", "-prompt:wait", "-notray",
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

bool TBuMainForm::TrayContextClicked() {
  // Without a window of the program shown the icon's menu opens.
  if (!isVisible() && !BackupEditorOpen()) return false;
  // An open box is answered first.
  if (QWidget* Modal = QApplication::activeModalWidget()) {
    Modal->raise();
    Modal->activateWindow();
    return true;
  }
  if (ConfirmDialogAt(ToTPoint(QCursor::pos()),
                      ProgramVersionText(3) + "\r\n" + _("Reset program windows to default position?"), mbYes,
                      dmActiveForm)) {
    settings_.ResetWindows(kResetPosition);
    placed_ = true;  // the stored place is the default now
    move(50, 50);
  }
  if (isVisible()) ShowMainWindow();
  return true;
}

void TBuMainForm::CollectTaskLists() {
  settings_.BackupTasks = page_->Items();
  settings_.CurrentTask = page_->CurrentTask();
  settings_.RestoreTasks = tools_->Panel(tkRestore)->Items();
  settings_.CurrentRest = tools_->Panel(tkRestore)->CurrentTask();
  settings_.VerifyTasks = tools_->Panel(tkVerify)->Items();
  settings_.CurrentVerify = tools_->Panel(tkVerify)->CurrentTask();
  settings_.CleanupTasks = tools_->Panel(tkCleanup)->Items();
  settings_.CurrentClean = tools_->Panel(tkCleanup)->CurrentTask();
}

void TBuMainForm::SaveTaskLists() {
  CollectTaskLists();
  settings_.SaveToIni();
}

void TBuMainForm::StoreSettings() {
  CollectTaskLists();
  auto_.UpdateAutoFlags();
  settings_.AutoTasks = auto_.AutoTasks;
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

void TBuMainForm::SessionEnding() {
  auto_.UpdateAutoFlags();
  if (!auto_.LogOffActive || Busy()) {
    EndProgram();
    return;
  }
  // The pass reads the settings as the window has them now.
  StoreSettings();
  quitting_ = true;  // the window closes once the pass has ended
  const bool Started = logoff_->Start(settings_, [](TRunControl& Control) {
    return Control.RunLogoffBackups(tpNormal, iaNone) != brError;
  });
  if (!Started) {
    close();
    return;
  }
  logoffEnd_ = dmNone;
  tray_->StartAnimation(std::string(_("Automatic backups")));
}

void TBuMainForm::EndProgramWith(TDownMode Mode) {
  pendingEnd_ = Mode;
  EndProgram();
}

void TBuMainForm::BackupThenEnd(TDownMode Mode, TSuspendMode Suspend) {
  if (Busy()) {
    ErrorDialog(_("A backup is running already."));
    return;
  }
  // The pass reads the settings as the window has them now.
  StoreSettings();
  const bool Started = logoff_->Start(settings_, [Mode, Suspend](TRunControl& Control) {
    if (Suspend != smNone) return Control.BackupAndSuspend(Suspend);
    return Control.BackupAndEnd(Mode);
  });
  if (!Started) return;
  logoffEnd_ = Suspend != smNone ? dmNone : Mode;
  // The window keeps answering but takes no command that could start
  // another run meanwhile.
  centralWidget()->setEnabled(false);
  menuBar()->setEnabled(false);
  tray_->StartAnimation(std::string(_("Automatic backups")));
}

void TBuMainForm::LogoffPassEnded(bool Ok) {
  centralWidget()->setEnabled(true);
  menuBar()->setEnabled(true);
  tray_->StopAnimation();
  // What the pass moved on (last runs, next times, its error) is the
  // window's now, and its later saves keep it.
  auto_.AutoTasks = logoff_->Slots();
  auto_.AutoTasks.resize(kAutoTaskCount, TAutoTask(std::string()));
  auto_.UpdateAutoFlags();
  settings_.AutoTasks = auto_.AutoTasks;
  settings_.LastError = logoff_->LastError();
  exitCode_ = logoff_->ExitCode();
  tray_->SetRestingIcon(settings_.OldIcon, ErrorCount);
  tray_->BuildTaskMenu(auto_.AutoTasks);
  page_->RunFinished();
  const TDownMode End = std::exchange(logoffEnd_, dmNone);
  if (quitting_) {
    close();
    return;
  }
  if (Ok && End != dmNone) EndProgramWith(End);
}

void TBuMainForm::StandbyNow() {
  if (StandbyOrHibernate(false)) return;
  ErrorDialog(SafeFormat(_("Error on suspending system!\r\n%s"), {SystemErrorText(GetLastError())}));
}

bool TBuMainForm::eventFilter(QObject* Watched, QEvent* Event) {
  const QEvent::Type Type = Event->type();
  if (Type != QEvent::KeyPress && Type != QEvent::ShortcutOverride)
    return QMainWindow::eventFilter(Watched, Event);
  auto* Target = qobject_cast<QWidget*>(Watched);
  if (!Target || Target->window() != this) return QMainWindow::eventFilter(Watched, Event);
  auto* Key = static_cast<QKeyEvent*>(Event);
  // The keypad's digits with Alt alone (Num Lock on); the digit row and
  // the keypad's arrows keep their own meaning.
  const Qt::KeyboardModifiers Wanted = Qt::AltModifier | Qt::KeypadModifier;
  if ((Key->modifiers() & ~Qt::GroupSwitchModifier) != Wanted || Key->key() < Qt::Key_1 || Key->key() > Qt::Key_6)
    return QMainWindow::eventFilter(Watched, Event);
  // Claimed before the shortcuts are asked: a button's Alt+digit mnemonic
  // would otherwise take the key, as Qt matches it without the keypad.
  if (Type == QEvent::ShortcutOverride) {
    Key->accept();
    return true;
  }
  ShowAutoBackups(10 + Key->key() - Qt::Key_1);
  return true;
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
  if (Busy()) {
    // The run is a child of its own; ending the program stops it first, so
    // it removes what it had begun to write instead of being left behind.
    // The backups for logoff stop the same way, with every slot after them.
    if (!quitting_ &&
        !ConfirmDialog(std::string(_("A backup is running.")) + "\r\n" + _("Cancel the backup and close the program?"))) {
      Event->ignore();
      return;
    }
    quitting_ = true;
    StoreSettings();
    run_->Cancel();
    logoff_->Cancel();
    timed_->Cancel();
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
