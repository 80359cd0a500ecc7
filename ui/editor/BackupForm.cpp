/*
 * Builds the task editor window and drives it. One FTask is shared by reference with the
 * destination panel and the three pages; an edit there ends in Changed, which adjusts dependent
 * options, marks the task as changed and lets the pages show it again. LoadTask and ClearTask
 * replace the content of FTask, WriteTask stores it, and QuerySaveChanges stands before steps that
 * would drop edits. Lookups that may block run on another thread, and the functions in FAutoLinks
 * connect the editor to schedules and backup runs.
 */
#include "ui/editor/BackupForm.h"

#include <unistd.h>

#include <QAbstractButton>
#include <QEventLoop>
#include <QGroupBox>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QShortcut>
#include <QTabWidget>
#include <QTreeWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <thread>

#include "core/FileScan.h"
#include "core/IniFileUtils.h"
#include "core/MessageBox.h"
#include "core/PathUtils.h"
#include "core/PlaceHolders.h"
#include "core/ProgramInfo.h"
#include "core/Prompts.h"
#include "core/ShellUtils.h"
#include "core/StringUtils.h"
#include "core/Translate.h"
#include "core/VolumePaths.h"
#include "core/ZvSettings.h"
#include "platform/SysErrors.h"
#include "platform/XdgDirs.h"
#include "scheduler/DesktopShortcut.h"
#include "ui/scheduler/DesktopIconDlg.h"
#include "tasks/backup/ExtensionList.h"
#include "tasks/backup/SourceTexts.h"
#include "tasks/backup/TaskCommands.h"
#include "ui/common/FormUtils.h"
#include "ui/common/InputHold.h"
#include "ui/common/NewPwdDlg.h"
#include "ui/common/SelectDlg.h"
#include "ui/common/ShellDirDlg.h"
#include "ui/common/SelectListItemsDlg.h"
#include "ui/common/UiTexts.h"
#include "ui/common/ZvUtils.h"
#include "ui/editor/DestinationPanel.h"
#include "ui/editor/FilesPanel.h"
#include "ui/editor/SubDirPanel.h"
#include "ui/editor/MethodPage.h"
#include "ui/editor/VerifyHandOver.h"
#include "ui/editor/OptionsPage.h"
#include "ui/editor/ShowFilePreview.h"
#include "ui/editor/SourcesPage.h"
#include "ui/editor/TypeLists.h"
#include "scheduler/WinTaskScheduler.h"

namespace {

constexpr int kRecentTasks = 25;
constexpr int kDestinationHistory = 50;
const char* const kRecentSection = "RecentBuTasks";
const char* const kDestinationSection = "BDestination";
const char* const kWindowSection = "MainWindow";
// Panel proportions are kept in thousandths of the page, marked so.
const char* const kPerMille = "\u2030";

// "350‰" gives 350; a value without the mark or out of range gives -1.
int ReadPerMille(const std::string& Text) {
  const std::string Mark = kPerMille;
  // Text no longer than the mark has no digits, so "‰" alone ends here and std::stoi below never
  // gets an empty string.
  if (Text.size() <= Mark.size() || !Text.ends_with(Mark)) return -1;
  const std::string Number = Text.substr(0, Text.size() - Mark.size());
  // The digit check and the limit of four characters keep std::stoi from throwing. "1000‰" passes
  // this line and is refused by the range check after it.
  if (Number.find_first_not_of("0123456789") != std::string::npos || Number.size() > 4) return -1;
  const int Value = std::stoi(Number);
  return Value > 0 && Value < 1000 ? Value : -1;
}

// "/tasks/docs.buj" gives "docs.buj". A path ending in a slash gives an empty name.
std::string FileNameOnly(const std::string& Path) {
  const size_t Slash = Path.find_last_of('/');
  return Slash == std::string::npos ? Path : Path.substr(Slash + 1);
}

// Cuts at the last dot only, so "docs.old.buj" gives "docs.old". A leading dot belongs to the
// name: ".docs" stays whole.
std::string WithoutExtension(const std::string& Name) {
  const size_t Dot = Name.find_last_of('.');
  return Dot == std::string::npos || Dot == 0 ? Name : Name.substr(0, Dot);
}

// "/tasks/docs.buj" gives "/tasks" and "/docs.buj" gives "/". A bare name has no folder and gives
// an empty string, which callers must expect.
std::string FolderOf(const std::string& Path) {
  const size_t Slash = Path.find_last_of('/');
  if (Slash == std::string::npos) return std::string();
  return Slash == 0 ? std::string("/") : Path.substr(0, Slash);
}

// A task file chosen in Qt's own file dialog, not the desktop's: it looks
// the same on every desktop and a screen reader reaches every control of it.
// Empty when the user cancelled.
QString AskTaskFile(QWidget* Parent, const std::string& Title, const std::string& Start, bool Save) {
  QFileDialog Dialog(Parent, ToQ(Title));
  Dialog.setObjectName(QString::fromLatin1(Save ? "dlgSaveTask" : "dlgOpenTask"));
  Dialog.setOption(QFileDialog::DontUseNativeDialog, true);
  Dialog.setAcceptMode(Save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  Dialog.setFileMode(Save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
  Dialog.setDefaultSuffix(QStringLiteral("buj"));
  SetFileTypeItems(&Dialog, SafeFormat(_("Backup tasks|*.%s"), {std::string("buj")}) + "|" + _("all|*.*"));
  // Start may be a folder, which is simply opened, or a file, whose folder is opened with its name
  // filled in. The file itself need not exist.
  if (DirectoryExists(Start, true)) {
    Dialog.setDirectory(ToQ(Start));
  } else {
    Dialog.setDirectory(ToQ(FolderOf(Start)));
    Dialog.selectFile(ToQ(FileNameOnly(Start)));
  }
  if (Dialog.exec() != QDialog::Accepted || Dialog.selectedFiles().isEmpty()) return {};
  return Dialog.selectedFiles().first();
}

// Work that may wait on a mount, done while the window keeps painting; the
// window takes no input meanwhile (its state is what the work looks at).
template <class R>
R WaitOffThread(QWidget* Window, std::function<R()> Work) {
  QEventLoop Loop;
  R Result{};
  // Holds back input until the function returns. The nested event loop below would otherwise let
  // the user edit the task or start a second command in the middle of the first.
  const TInputHold Hold(Window);
  // Captures by reference, which holds because the thread is joined before these locals go away.
  // Work must not throw, since an exception leaving a std::thread ends the program.
  std::thread Worker([&] {
    Result = Work();
    // Queued on purpose: if Work ends before exec() has started, the request waits in the event
    // queue and still ends the loop. A direct quit() at that moment would be lost and the window
    // would wait forever.
    QMetaObject::invokeMethod(&Loop, &QEventLoop::quit, Qt::QueuedConnection);
  });
  Loop.exec();
  // Joining ensures that the worker is finished with Loop and Result before one is destroyed and
  // the other returned.
  Worker.join();
  return Result;
}

}  // namespace

// The order matters. FTask gets its defaults before the pages are given a reference to it,
// LoadSettings fills widgets that BuildWindow has made, and ClearTask comes last because it
// reloads the pages.
TBackupForm::TBackupForm(QWidget* Parent) : TZvDialog(Parent) {
  setObjectName(QStringLiteral("TBackupForm"));
  setWindowFlag(Qt::WindowMaximizeButtonHint, true);
  setSizeGripEnabled(true);
  FTaskList.SetMaxLen(kRecentTasks);
  FTaskList.SetCaseSensitive(true);
  ResetTaskSettings(FTask);
  BuildWindow();
  BuildShortcuts();
  LoadSettings();
  KeepPlace("MainWindow");
  Retranslate();
  ClearTask();
}

TBackupForm::~TBackupForm() {
  // Hidden while the task still exists: hiding lays the pages' views out
  // once more, and their models read the task.
  hide();
}

// Creates the widgets, the layouts and the connections. Most button texts and the tab titles are
// left empty here and are set by Retranslate.
void TBackupForm::BuildWindow() {
  auto Button = [this](const char* Name) {
    auto* B = new QPushButton(this);
    B->setObjectName(QString::fromLatin1(Name));
    // In a QDialog push buttons are auto-default, so Enter in a field could press one of them.
    // Switching it off keeps Enter from starting a command.
    B->setAutoDefault(false);
    return B;
  };
  lblTask = new QLabel(this);
  lblTask->setObjectName(QStringLiteral("lblTask"));
  QFont Bold = lblTask->font();
  Bold.setBold(true);
  lblTask->setFont(Bold);
  btNew = Button("btNew");
  btOpen = Button("btOpen");
  btRecent = Button("btRecent");
  btSave = Button("btSave");
  btSaveAs = Button("btSaveAs");
  btTask = Button("btTask");
  btVerify = Button("btVerify");
  btSchedule = Button("btSchedule");
  btScheduler = Button("btScheduler");
  btShortcut = Button("btShortcut");
  btShowLog = Button("btShowLog");
  btStart = Button("btStart");
  btClose = Button("btClose");
  FRecentMenu = new QMenu(btRecent);
  FRecentMenu->setObjectName(QStringLiteral("pmRecent"));
  btRecent->setMenu(FRecentMenu);
  auto* TaskMenu = new QMenu(btTask);
  TaskMenu->setObjectName(QStringLiteral("pmTask"));
  TaskMenu->addAction(ZvTr("Open from task directory ..."), this, [this] {
    if (QuerySaveChanges() == 2) return;
    // Starts in the general task directory even if the open task lies elsewhere, unlike btOpen,
    // which starts in the folder of that task.
    const std::string Folder = CurTaskDir.empty() ? DefaultTaskDir() : CurTaskDir;
    const QString Name = AskTaskFile(this, _("Select backup task"), Folder, false);
    if (!Name.isEmpty()) LoadTask(FromQ(Name));
  });
  TaskMenu->addAction(ZvTr("New for T&hunderbird ..."), this, [this] { TbTaskItemClick(); })
      ->setObjectName(QStringLiteral("itmTbTask"));
  TaskMenu->addAction(ZvTr("Import ..."), this, [this] { ImportItemClick(); });
  TaskMenu->addAction(ZvTr("Export ..."), this, [this] { ExportItemClick(); });
  TaskMenu->addAction(ZvTr("Reset count ..."), this, [this] { ResetCountItemClick(); });
  TaskMenu->addAction(ZvTr("Show all files to be backed up ..."), this, [this] {
    if (FTask.Dirs.empty()) return;
    ShowTaskPreview(FTask, FActTaskName, this);
  });
  btTask->setMenu(TaskMenu);

  FDestination = new TDestinationPanel(FTask, this);
  pcMain = new QTabWidget(this);
  pcMain->setObjectName(QStringLiteral("pcMain"));
  // The pages take the keyboard's focus: a screen reader needs a name for them.
  pcMain->setAccessibleName(ZvTr("Backup task settings"));
  FSources = new TSourcesPage(FTask, pcMain);
  FMethod = new TMethodPage(FTask, pcMain);
  FOptions = new TOptionsPage(FTask, pcMain);
  // The tabs must be added in the order of the TPage values, because ShowPage and Retranslate use
  // pgDirs, pgSettings and pgOptions as tab indexes.
  pcMain->addTab(FSources, QString());
  pcMain->addTab(FMethod, QString());
  pcMain->addTab(FOptions, QString());

  auto* Top = new QHBoxLayout();
  Top->addWidget(lblTask, 1);
  for (QPushButton* B : {btNew, btOpen, btRecent, btSave, btSaveAs, btTask}) Top->addWidget(B);
  btMenu = new QToolButton(this);
  btMenu->setObjectName(QStringLiteral("btMenu"));
  Top->addWidget(btMenu);
  auto* Bottom = new QHBoxLayout();
  for (QPushButton* B : {btVerify, btSchedule, btScheduler, btShortcut, btShowLog}) Bottom->addWidget(B);
  Bottom->addStretch();
  Bottom->addWidget(btStart);
  Bottom->addWidget(btClose);
  auto* Layout = new QVBoxLayout(this);
  Layout->addLayout(Top);
  Layout->addWidget(FDestination);
  Layout->addWidget(pcMain, 1);
  Layout->addLayout(Bottom);
  resize(ScaleByMonitor(900, this), ScaleByMonitor(640, this));

  // The list's type is spelled out because the four pointers are of different classes and the
  // compiler could not deduce a common one. A new page has to be added here and in RefreshPages.
  for (TEditorPage* Page : std::initializer_list<TEditorPage*>{FDestination, FSources, FMethod, FOptions})
    connect(Page, &TEditorPage::Changed, this, [this] { Changed(); });
  connect(FMethod, &TMethodPage::MethodChanged, this, [this] { CheckMethod(); });
  // The receiver answers through the reference, so this must stay a direct connection: the sender
  // can read Pos as soon as the signal returns.
  connect(FSources, &TSourcesPage::MessagePlace, this, [this](TPoint& Pos) { Pos = MessagePos(); });
  connect(FSources, &TSourcesPage::PreviewRequested, this, [this](int Entry, int Kind) {
    ShowSelectionPreview(FTask, FActTaskName, static_cast<size_t>(Entry), static_cast<TEntryPreview>(Kind), this);
  });
  connect(FOptions, &TOptionsPage::JunctionsApplied, this, [this] { FSources->RebuildSubDirTree(); });
  connect(FOptions, &TOptionsPage::SourceTextsChanged, this, [this] { FSources->Reload(); });
  connect(btNew, &QPushButton::clicked, this, [this] { NewTaskItemClick(); });
  connect(btOpen, &QPushButton::clicked, this, [this] { OpenTaskItemClick(); });
  connect(btSave, &QPushButton::clicked, this, [this] { SaveTaskItemClick(); });
  connect(btSaveAs, &QPushButton::clicked, this, [this] { SaveTaskAsItemClick(); });
  connect(btVerify, &QPushButton::clicked, this, [this] { VerifyBackupClick(); });
  connect(btShortcut, &QPushButton::clicked, this, [this] { CreateShortcut(); });
  connect(btSchedule, &QPushButton::clicked, this, [this] { TimeScheduleClick(); });
  connect(btScheduler, &QPushButton::clicked, this, [this] { TaskSchedulerClick(); });
  connect(btClose, &QPushButton::clicked, this, [this] { reject(); });
  connect(btShowLog, &QPushButton::clicked, this, [this] { ShowLogClick(); });
  connect(btStart, &QPushButton::clicked, this, [this] { StartBtnClick(); });
  connect(pcMain, &QTabWidget::currentChanged, this, [this] { RefreshPages(); });

  // The destination's file system decides some options; it is asked for
  // once the typing has paused, off the window's thread.
  FTargetTimer = new QTimer(this);
  // Each start() begins the 400 ms anew, so several changes in quick succession lead to one lookup
  // after the last of them.
  FTargetTimer->setSingleShot(true);
  FTargetTimer->setInterval(400);
  connect(FTargetTimer, &QTimer::timeout, this, [this] { CheckDestinationType(); });
  BuildMenus();
}

// Sets up the keys of the editor. The local lambdas combine the recurring steps: bring a page to
// the front, find a control by its object name, then click or focus it. The names are plain
// strings, so renaming a control elsewhere silently disables its key.
void TBackupForm::BuildShortcuts() {
  auto Key = [this](const QKeySequence& Keys, std::function<void()> Action) {
    auto* Shortcut = new QShortcut(Keys, this);
    connect(Shortcut, &QShortcut::activated, this, std::move(Action));
  };
  // Ctrl+S and Ctrl+O lead to the settings and options pages here; they do not save or open a
  // task.
  Key(QKeySequence(Qt::CTRL | Qt::Key_S), [this] { ShowPage(pgSettings, FMethod->MethodButton()); });
  Key(QKeySequence(Qt::CTRL | Qt::Key_O), [this] { ShowPage(pgOptions, FOptions->SyncField()); });
  // The selection pages below the source list, and a control on them.
  auto Control = [this](const char* Name) { return findChild<QWidget*>(QString::fromLatin1(Name)); };
  // A missing control and one of another class both give null in the cast, and a disabled button
  // is left alone, so a key never does what its button would refuse.
  auto Click = [Control](const char* Name) {
    if (auto* Button = qobject_cast<QAbstractButton*>(Control(Name)); Button && Button->isEnabled()) Button->click();
  };
  // The pages are brought forward before the focus is set, because a control on a hidden page is
  // not visible and would be skipped.
  auto Selection = [this](TSourcesPage::TSelectionPage Page, QWidget* Focus) {
    ShowPage(pgDirs, nullptr);
    FSources->ShowSelectionPage(Page);
    if (Focus && Focus->isVisible() && Focus->isEnabled()) Focus->setFocus(Qt::ShortcutFocusReason);
  };
  // The page of types exists only for a folder entry.
  auto Types = [this, Selection](QWidget* Focus) {
    ShowPage(pgDirs, nullptr);
    auto* Pages = findChild<QTabWidget*>(QStringLiteral("pcSelection"));
    if (!Pages || !Pages->isTabVisible(TSourcesPage::spTypes)) return false;
    Selection(TSourcesPage::spTypes, Focus);
    return true;
  };
  Key(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_A), [Selection, Click] {
    Selection(TSourcesPage::spSubDirs, nullptr);
    Click("ApplyDirFilterBtn");
  });
  Key(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_B), [this, Selection] {
    Selection(TSourcesPage::spSubDirs, nullptr);
    // The preview needs a selected source. A negative entry means there is none, and it must be
    // caught before the conversion to size_t would turn it into a huge index.
    const int Entry = FSources->CurrentEntry();
    if (Entry >= 0) ShowSelectionPreview(FTask, FActTaskName, static_cast<size_t>(Entry), epToBackup, this);
  });
  Key(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_D), [Selection, Click] {
    Selection(TSourcesPage::spSubDirs, nullptr);
    Click("EditDirFilterBtn");
  });
  Key(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_F), [Selection, Click] {
    Selection(TSourcesPage::spFiles, nullptr);
    Click("btFilter");
  });
  Key(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Y), [Types, Click, Control] {
    if (!Types(nullptr)) return;
    Click("ExtFilterBtn");
    // Looked up after the click, as the button's action may change which controls are visible and
    // enabled.
    if (QWidget* Only = Control("rbOnly"); Only && Only->isVisible() && Only->isEnabled()) Only->setFocus();
  });
  Key(QKeySequence(Qt::CTRL | Qt::Key_F), [Selection, Control] { Selection(TSourcesPage::spFiles, Control("btFilter")); });
  Key(QKeySequence(Qt::CTRL | Qt::Key_U),
      [Selection, Control] { Selection(TSourcesPage::spSubDirs, Control("rbAllExcept")); });
  Key(QKeySequence(Qt::CTRL | Qt::Key_Y), [this, Types, Control] {
    if (!Types(Control("FilterListe"))) ShowPage(pgDirs, nullptr);
  });
  Key(QKeySequence(Qt::CTRL | Qt::Key_B),
      [this, Selection] { Selection(TSourcesPage::spSubDirs, FSources->SourceList()); });
  Key(QKeySequence(Qt::CTRL | Qt::Key_D), [this] {
    ShowPage(pgDirs, FSources->SourceList());
    FSources->AddFolderFromPicker();
  });
  Key(QKeySequence(Qt::CTRL | Qt::Key_T), [this] {
    ShowPage(pgDirs, FDestination->DestinationField());
    FDestination->SelectDestination();
  });
  Key(QKeySequence(Qt::Key_F5), [this] {
    ShowPage(pgDirs, nullptr);
    // Refreshes the list and the folder tree separately, since neither call is made by ShowPage.
    FSources->UpdateView();
    FSources->UpdateFolderTree();
  });
  Key(QKeySequence(Qt::Key_F1), [this] { ShowPageHelp(); });
  Key(QKeySequence(Qt::Key_F2), [] { ShowHelpTopic("zv-task.html"); });
}

// Sets the visible texts from the current language and the current links. It can be repeated at
// any time after BuildWindow, and SetAutoTaskLinks does so because two tooltips depend on which
// links are set.
void TBackupForm::Retranslate() {
  setWindowTitle(ZvTr("Configure backup task"));
  btNew->setText(ZvTr("&New"));
  btOpen->setText(ZvTr("&Open ..."));
  btRecent->setText(ZvTr("Re&cently-opened tasks"));
  btSave->setText(ZvTr("&Save"));
  btSaveAs->setText(ZvTr("Save &as ..."));
  btTask->setText(ZvTr("Backup &task"));
  btVerify->setText(ZvTr("Verify backup ..."));
  btSchedule->setText(ZvTr("Time schedule"));
  btScheduler->setText(ZvTr("systemd timers"));
  btShortcut->setText(ZvTr("Create Desktop shortcut ..."));
  btSchedule->setToolTip(ZvTr("Add time schedule"));
  // Without a user manager the button says why it is off.
  btScheduler->setToolTip(FAutoLinks.NewScheduledTask ? ZvTr("Start backup as scheduled task")
                                                      : ToQ(UserManagerOffHint()));
  btClose->setText(ZvTr("Close"));
  btShowLog->setText(ZvTr("Show log"));
  btShowLog->setAccessibleName(ZvTr("Show log"));
  btShowLog->setToolTip(ZvTr("Show log file"));
  btStart->setText(ZvTr("Start backup"));
  btStart->setAccessibleName(ZvTr("Start backup"));
  // Runs are started by the main window, which shows their progress.
  btStart->setToolTip(FAutoLinks.StartBackup ? QString() : ZvTr("Start the backup from the main window."));
  pcMain->setTabText(pgDirs, ZvTr("&Directories to be backed up"));
  pcMain->setTabText(pgSettings, ZvTr("Task s&ettings"));
  pcMain->setTabText(pgOptions, ZvTr("Other o&ptions"));
  RetranslateMenus();
  UpdateTaskCaption();
}

// ---- Settings of the editor ----

void TBackupForm::LoadSettings() {
  // Comes before the test for an empty name, so the type lists are set up even without a settings
  // file.
  FSources->TypeLists()->LoadLists(SettingsFileName);
  if (SettingsFileName.empty()) return;
  FTaskList.LoadFromIni(SettingsFileName, kRecentSection);
  THistoryList Destinations;
  Destinations.SetMaxLen(kDestinationHistory);
  Destinations.SetCaseSensitive(true);
  Destinations.LoadFromIni(SettingsFileName, kDestinationSection);
  QStringList Items;
  for (const THistoryItem& Item : Destinations.Items()) Items << ToQ(Item.Text);
  FDestination->SetHistory(Items);
  RebuildRecentMenu();
  // Shares that are missing or malformed arrive as -1, the result ReadPerMille gives for a value
  // it cannot use.
  FSources->SetPanelShares(ReadPerMille(ReadIniString(SettingsFileName, kWindowSection, "AutoWidth", "")),
                           ReadPerMille(ReadIniString(SettingsFileName, kWindowSection, "SelectionsHeight", "")));
}

void TBackupForm::SaveSettings() {
  // The editor's part of the settings file; a failed write costs only the
  // lists, so it is not reported.
  if (SettingsFileName.empty()) return;
  FTaskList.SaveToIni(SettingsFileName, kRecentSection, true);
  THistoryList Destinations;
  Destinations.SetMaxLen(kDestinationHistory);
  Destinations.SetCaseSensitive(true);
  std::vector<std::string> Items;
  for (const QString& Item : FDestination->History()) Items.push_back(FromQ(Item));
  Destinations.AssignList(Items);
  Destinations.SaveToIni(SettingsFileName, kDestinationSection, true);
  // Shares are written in the form ReadPerMille expects, 350 as "350‰". A share of 0 or less is
  // not written, which leaves the value already in the file.
  for (const auto& [Key, Share] : {std::pair{"AutoWidth", FSources->PanelWidthShare()},
                                   std::pair{"SelectionsHeight", FSources->SelectionsShare()}}) {
    if (Share > 0) WriteIniString(SettingsFileName, kWindowSection, Key, std::to_string(Share) + kPerMille);
  }
}

void TBackupForm::AddRecent(const std::string& FileName) {
  FTaskList.AddString(FileName);
  RebuildRecentMenu();
}

// Builds the menu anew from the list, so it has to be called after each change of FTaskList. Every
// action holds its own copy of the name and does not depend on the list's order later.
void TBackupForm::RebuildRecentMenu() {
  FRecentMenu->clear();
  for (int i = 0; i < FTaskList.Count(); ++i) {
    const std::string Name = FTaskList.Strings(i);
    FRecentMenu->addAction(ToQ(HistoryMenuCaption(i, Name, false)), this,
                           [this, Name] { LoadFromListClick(Name); });
  }
  btRecent->setEnabled(FTaskList.Count() > 0);
}

// Prefers the folder of the open task if it still exists, then the configured task directory, then
// the default one.
std::string TBackupForm::TaskFolder() const {
  if (!FActTaskName.empty() && DirectoryExists(FolderOf(FActTaskName), true)) return FolderOf(FActTaskName);
  return CurTaskDir.empty() ? DefaultTaskDir() : CurTaskDir;
}

// ---- State ----

int TBackupForm::Running() const { return FWorker.Running() + FSources->Running(); }

// The one place that changes the status, so that the buttons follow it. Save stays enabled for a
// new task without edits, but QuerySaveChanges asks only about a changed one.
void TBackupForm::SetEditStatus(TEditStatus Status) {
  FEditStatus = Status;
  btSave->setEnabled(Status != esSaved);
  UpdateScheduleButtons();
}

void TBackupForm::SetAutoTaskLinks(TAutoTaskLinks Links) {
  FAutoLinks = std::move(Links);
  Retranslate();
  UpdateScheduleButtons();
}

void TBackupForm::UpdateScheduleButtons() {
  // A task never saved has no file a schedule could start.
  const bool Saved = FEditStatus != esNew || (!FActTaskName.empty() && FileExists(FActTaskName, true));
  btSchedule->setEnabled(Saved && FAutoLinks.AddSchedule && FAutoLinks.AutoTaskIndexOf && FAutoLinks.ShowAutoBackups);
  // The links are functions that may be empty, and calling an empty one would throw. The buttons
  // are therefore tied to them, and the click handlers test them again.
  btScheduler->setEnabled(Saved && static_cast<bool>(FAutoLinks.NewScheduledTask));
  btStart->setEnabled(static_cast<bool>(FAutoLinks.StartBackup));
}

// Checks the task, sees to it that the file matches the window and then hands the file name to the
// link. A refusal at one of these steps ends it without a run.
void TBackupForm::StartDirectBackup(bool Simulate) {
  if (!FAutoLinks.StartBackup) return;
  if (!ValidateTask(_("Do you really want to execute this task?"))) return;
  const TPoint At = ToTPoint(CornerPos(btStart, TCorner::BottomLeft));
  if (FActTaskName.empty() || FEditStatus == esChanged || !FileExists(FActTaskName, true)) {
    // The run reads the task from its file: what is not saved would not
    // take part, so the start waits for the save.
    const std::string Question =
        FActTaskName.empty() ? _("Save new backup task?")
                             : SafeFormat(_("Save changed task to \"%s\"?"), {FileNameOnly(FActTaskName)});
    if (!ConfirmDialogAt(At, Question, mbYes, dmActiveForm)) return;
    std::string FileName = FActTaskName;
    // Without a name the user has to choose one and SaveAs writes it; with a name SaveTask writes
    // the same file. Both successful ways leave the final name in FActTaskName, which the start
    // below uses.
    if (FileName.empty() ? !SelectSaveName(_("Save current task"), FileName) || !SaveAs(FileName) : !SaveTask())
      return;
  }
  FAutoLinks.StartBackup(FActTaskName, At, Simulate);
}

// Called after each edit of FTask. Dependent options are adjusted first, so that the pages show
// the corrected values, and the timer then checks whether the destination's file system is still
// the same.
void TBackupForm::Changed() {
  ApplyOptionStates(FTask, OptionStates(FTask, {FTargetType}));
  SetEditStatus(esChanged);
  RefreshPages();
  FTargetTimer->start();
}

// Shows FTask again on all pages without changing it or its status. The states are computed once,
// so the pages agree on which options are available.
void TBackupForm::RefreshPages() {
  const TOptionStates States = OptionStates(FTask, {FTargetType});
  for (TEditorPage* Page : std::initializer_list<TEditorPage*>{FDestination, FSources, FMethod, FOptions})
    Page->ShowTask(States);
  UpdateTaskCaption();
}

void TBackupForm::UpdateTaskCaption() {
  QString Caption;
  QString Hint;
  switch (FCaptType) {
    case ctNew:
      Caption = Hint = ZvTr("New backup task");
      break;
    case ctNewTask:
      // "/tasks/docs.buj" appears as "docs" in the caption, while the tooltip gives the full path.
      Caption = ZvTr("New task: ") + ToQ(WithoutExtension(FileNameOnly(FActTaskName)));
      Hint = ZvTr("New task: ") + ToQ(FActTaskName);
      break;
    case ctBuTask:
      Caption = ZvTr("Backup task") + QStringLiteral(": ") + ToQ(WithoutExtension(FileNameOnly(FActTaskName)));
      Hint = ZvTr("Backup task") + QStringLiteral(": ") + ToQ(FActTaskName);
      // The replacement applies to the note alone, so a comma in the path above it is kept. The
      // note "daily,keep" takes two lines.
      if (!FTask.TaskNote.empty()) Hint += QStringLiteral("\n") + ToQ(FTask.TaskNote).replace(QLatin1Char(','), QLatin1Char('\n'));
      break;
  }
  // Added after the tooltip was composed, so the mark appears in the caption only.
  if (FTask.SyncMode != 0) Caption += QStringLiteral(" (S)");
  FOptions->SetTaskCaption(FromQ(Caption));
  FOptions->SetTaskFolder(TaskFolder());
  lblTask->setText(Caption);
  lblTask->setToolTip(Hint);
}

// The tab is switched first, because a control on a page in the background is not visible and
// would not get the focus. Focus may be null.
void TBackupForm::ShowPage(TPage Page, QWidget* Focus) {
  pcMain->setCurrentIndex(Page);
  if (Focus && Focus->isVisible()) Focus->setFocus(Qt::ShortcutFocusReason);
}

void TBackupForm::CheckDestinationType() {
  if (FTask.BuFtp) return;
  // A copy for the worker, which must not read FTask while the window can change it. The reply
  // compares it with the destination of that moment.
  const std::string Destination = FTask.Destination;
  FWorker.Run<TFileSystem>([Destination] { return GetPathFileSystem(Destination); },
                           [this, Destination](TFileSystem Type) {
                             // A reply for a destination that has since been edited is dropped;
                             // the timer started by that edit brings a new one. An unchanged type
                             // needs no refresh.
                             if (Destination != FTask.Destination || Type == FTargetType) return;
                             FTargetType = Type;
                             RefreshPages();
                           });
}

// Checks in the background whether the sources suit the method just chosen. The worker gets a copy
// of the task, so editing can go on meanwhile.
void TBackupForm::CheckMethod() {
  const TBackupTaskData Copy = FTask;
  FWorker.Run<std::optional<TTaskFinding>>(
      [Copy] { return CheckMethodSources(Copy, std::string(), std::string(), -1); },
      [this, Mode = Copy.DestMode](std::optional<TTaskFinding> Finding) {
        // No finding means the method is fine. If the user has already picked another method, the
        // answer no longer applies and is dropped.
        if (!Finding || FTask.DestMode != Mode) return;
        ErrorDialogAt(MessagePos(), Finding->Message, dmActiveForm);
        // Back to the method of the same kind that takes any sources.
        ApplyMethodChange(FTask, IsZipMethod(Mode) ? 6 : 0);
        Changed();
      });
}

TPoint TBackupForm::MessagePos() const {
  return ToTPoint(CornerPos(FMethod->ProcessGroup(), TCorner::TopLeft));
}

// ---- Validation ----

bool TBackupForm::AnswerFinding(const TTaskFinding& Finding) {
  QWidget* Focus = nullptr;
  TPage Page = pgDirs;
  switch (Finding.Check) {
    case vcDestChars:
    case vcDestOnSourceRoot:
    case vcOverlap:
    case vcNoDestination:
    case vcFtpAccount:
      Focus = FDestination->DestinationField();
      break;
    case vcNoSource:
      Focus = FSources->AddButton();
      break;
    case vcUniqueRootNames:
    case vcOneSourceDrive:
      Page = pgSettings;
      Focus = FMethod->MethodButton();
      break;
    case vcDeleteSource:
      Page = pgSettings;
      Focus = FMethod->findChild<QWidget*>(QStringLiteral("cbSourceDelete"));
      break;
    case vcClearDest:
      Page = pgSettings;
      Focus = FMethod->findChild<QWidget*>(QStringLiteral("BuModeCB"));
      break;
  }
  ShowPage(Page, Focus);
  // Done after the page is in front, so the entry concerned is seen behind the message. A negative
  // index marks a finding that belongs to no single entry.
  if (Finding.DirIndex >= 0) FSources->SelectEntry(Finding.DirIndex);
  const TPoint At = MessagePos();
  switch (Finding.Kind) {
    case mdtConfirm:
      if (!ConfirmDialogAt(At, Finding.Message, mbYes, dmActiveForm)) return false;
      // "Yes" to a missing server or user means: let me enter them now.
      if (Finding.Check == vcFtpAccount) return FDestination->EditFtpSettings();
      return true;
    case mdtConfirmError:
      if (!ConfirmErrorDialogAt(At, Finding.Message, mbYes, dmActiveForm)) return false;
      // A confirmed error can be settled only here, by choosing a destination now. After the other
      // confirmed errors the command still stops.
      if (Finding.Check == vcNoDestination) return FDestination->SelectDestination();
      return false;
    default:
      ErrorDialogAt(At, Finding.Message, dmActiveForm);
      return false;
  }
}

void TBackupForm::ShowFileFinding(const TTaskFileFinding& Finding) {
  // Without an entry there is nothing to select, so the page and the focus stay as they are.
  if (Finding.DirIndex < 0) return;
  // A value of an entry's selection is mended on its page below the list.
  FSources->SelectEntry(Finding.DirIndex);
  // The three time keys lead to the page of files and SubCount to the page of subfolders. A
  // finding with another key ends at the source list.
  const bool Time = Finding.Key == "DateFrom" || Finding.Key == "DateTo" || Finding.Key == "DayTime";
  const bool Tags = Finding.Key == "SubCount";
  if (!Time && !Tags) {
    ShowPage(pgDirs, FSources->SourceList());
    return;
  }
  FSources->ShowSelectionPage(Time ? TSourcesPage::spFiles : TSourcesPage::spSubDirs);
  pcMain->setCurrentIndex(pgDirs);
  // A task read before the window shows gets the focus there when it does.
  QWidget* Focus = FSources->SubDirs()->TreeView();
  if (Time) Focus = FSources->Files()->TimeField();
  Focus->setFocus(Qt::OtherFocusReason);
}

bool TBackupForm::ValidateTask(const std::string& AppendText) {
  // The checks resolve the sources' paths: off the window's thread.
  TBackupTaskData Copy = FTask;
  // Refers to the server and user of the task; the checks receive them separately from the copy.
  const TValidationContext Context{FTask.FtpPar.Host, FTask.FtpPar.Username};
  // The leading colons in the call select the free function. Without them the name would mean this
  // method again.
  const TTaskFindings Findings = WaitOffThread<TTaskFindings>(
      this, [&Copy, &Context, &AppendText] { return ::ValidateTask(Copy, Context, AppendText); });
  // The checks may rewrite the destination in the copy. That is the only value taken back into
  // FTask; other changes to the copy are discarded.
  if (Copy.Destination != FTask.Destination) {
    FTask.Destination = Copy.Destination;
    RefreshPages();
  }
  return AcceptFindings(Findings, [this](const TTaskFinding& Finding) { return AnswerFinding(Finding); });
}

// ---- File commands ----

void TBackupForm::ClearTask() {
  const std::string Destination = FTask.Destination;
  FTask = TBackupTaskData();
  FTask.Destination = Destination;
  ResetTaskSettings(FTask);
  FActTaskName.clear();
  FOpened = TOpenedTaskFile();
  FCaptType = ctNew;
  FSources->Reload();
  FOptions->Reload();
  SetEditStatus(esNew);
  RefreshPages();
  FTargetTimer->start();
  pcMain->setCurrentIndex(pgDirs);
}

// Sets up the window without showing it. An existing file is loaded; a name without a file becomes
// the name of a new task.
bool TBackupForm::Prepare(const std::string& TaskName, int Page) {
  bool Ok = true;
  if (!TaskName.empty() && FileExists(TaskName, true)) {
    Ok = LoadTask(TaskName);
  } else {
    ClearTask();
    // Must follow ClearTask, which empties the name and sets the caption type for an unnamed task.
    FActTaskName = TaskName;
    FCaptType = TaskName.empty() ? ctNew : ctNewTask;
    UpdateTaskCaption();
  }
  // The page number comes from the caller; one outside the range of tabs opens the first page.
  pcMain->setCurrentIndex(Page >= pgDirs && Page <= pgOptions ? Page : pgDirs);
  return Ok;
}

std::string TBackupForm::EditBackupTask(const std::string& TaskName, int Page) {
  if (!TaskName.empty()) AddRecent(TaskName);
  Prepare(TaskName, Page);
  Execute();
  // The result names the file the window ended with, which may differ from TaskName after saving
  // under another name or opening another task. It does not tell whether something was changed.
  return !FActTaskName.empty() && FileExists(FActTaskName, true) ? FActTaskName : std::string();
}

std::string TBackupForm::NewBackupTask() {
  Prepare(std::string());
  // Leaving the wizard by Cancel ends the whole command, and the editor window is not shown.
  if (ZvSettings.OtherSettings.UseWizard && NewTaskFromWizard() == mrCancel) return {};
  Execute();
  return !FActTaskName.empty() && FileExists(FActTaskName, true) ? FActTaskName : std::string();
}

// QDialog also comes here for Esc and for the window's close button, so these ask about unsaved
// edits just like btClose. Cancel in the question keeps the window open.
void TBackupForm::reject() {
  if (QuerySaveChanges() == 2) return;
  SaveSettings();
  TZvDialog::reject();
}

// Returns 0 if the caller may go on, 1 if an unnamed task was given up with No, and 2 if the user
// cancelled or saving failed. Most callers stop only at 2, while a schedule needs 0 because it
// cannot work without a file. A hidden window does not ask.
int TBackupForm::QuerySaveChanges() {
  if (!isVisible() || FEditStatus != esChanged) return 0;
  pcMain->setCurrentIndex(pgDirs);
  const std::string Question =
      FActTaskName.empty() ? _("Save new backup task?")
                           : SafeFormat(_("Save changed task to \"%s\"?"), {FileNameOnly(FActTaskName)});
  switch (YesNoCancelDialogAt(MessagePos(), Question, mbNo, dmActiveForm)) {
    case mrYes:
      // A save that was refused or failed counts as Cancel, so the caller does not go on to
      // replace edits that are in no file.
      return SaveTaskItemClick() ? 0 : 2;
    case mrNo:
      if (FActTaskName.empty()) return 1;
      SetEditStatus(esSaved);
      return 0;
    default:
      return 2;
  }
}

void TBackupForm::NewTaskItemClick() {
  if (QuerySaveChanges() == 2) return;
  if (ZvSettings.OtherSettings.UseWizard) {
    NewTaskFromWizard();
    return;
  }
  ClearTask();
}

void TBackupForm::TbTaskItemClick() {
  if (QuerySaveChanges() == 2) return;
  pcMain->setCurrentIndex(pgDirs);
  // Works on a copy, because SelectSaveName empties the name when the user cancels and the open
  // task has to keep its own.
  std::string Name = FActTaskName;
  if (NewTbTask(Name)) LoadTask(Name);
}

// Asks for the profile, the destination and the file name in turn and writes a finished task file.
// FTask is only read here; the caller loads the new file into the editor. Each cancelled step ends
// it before something is written.
bool TBackupForm::NewTbTask(std::string& TaskName) {
  const std::string ProfileRoot = AddPathDelimiter(HomeDir()) + ".thunderbird/";
  std::string Profile = ProfileRoot;
  if (!SelectFolder(_("Select Thunderbird profile folder to be backed up"), true, true, GetDocumentsFolder(), Profile))
    return false;
  // The destination starts where the current one points, as far as it exists.
  const std::string Before = PathBeforePlaceholder(FTask.Destination);
  std::string Dest = Before.empty() ? GetDocumentsFolder()
                                    : NearestExistingDir(ExpandPathPlaceholders(Before), GetDocumentsFolder());
  if (!SelectFolder(_("Select destination directory"), false, false, GetDocumentsFolder(), Dest)) return false;
  if (!SelectSaveName(_("Save current task"), TaskName)) return false;
  TTaskFileResult Result;
  if (!WriteMailProfileTask(TaskName, RemovePathDelimiter(Profile), RemovePathDelimiter(Dest), ProfileRoot,
                            ZvSettings.OtherSettings.DefDriveId, Result)) {
    ErrorDialog(Result.ErrorText);
    return false;
  }
  return true;
}

void TBackupForm::OpenTaskItemClick() {
  if (QuerySaveChanges() == 2) return;
  const QString Name = AskTaskFile(this, _("Select backup task"), TaskFolder(), false);
  if (!Name.isEmpty()) LoadTask(FromQ(Name));
}

// Reads into a local object first, so a file that cannot be read leaves the open task, its name
// and its status as they were.
bool TBackupForm::LoadTask(const std::string& FileName) {
  TBackupTaskData Read;
  TTaskReadOptions Options;
  Options.Interaction = iaNone;
  Options.NewPeriod = NewEntryPeriod();
  // The sources are looked at later, off the window's thread.
  Options.CheckSources = false;
  TTaskFileResult Result;
  if (!ReadTaskFile(FileName, Read, Options, Result)) {
    ErrorDialog(Result.ErrorText.empty() ? SafeFormat(_("File\r\n\"%s\"\r\nnot found!"), {FileName})
                                         : Result.ErrorText);
    return false;
  }
  FTask = std::move(Read);
  FActTaskName = FileName;
  // Remembers the state of the file as it was read. WriteTask passes it on when saving, so that a
  // file changed on disk in the meantime is noticed.
  FOpened = RememberTaskFile(FileName, FTask);
  FCaptType = ctBuTask;
  AddRecent(FileName);
  FSources->Reload();
  FOptions->Reload();
  SetEditStatus(esSaved);
  RefreshPages();
  FTargetTimer->start();
  // Findings do not make loading fail. The messages are shown together, and the window moves to
  // the place of the first one.
  if (!Result.Findings.empty()) {
    std::string Text;
    for (const TTaskFileFinding& Finding : Result.Findings) Text += (Text.empty() ? "" : "\r\n") + Finding.Message;
    ShowFileFinding(Result.Findings.front());
    ErrorDialogAt(MessagePos(), Text, dmActiveForm);
  }
  return true;
}

void TBackupForm::LoadFromListClick(const std::string& FileName) {
  // Checked before the question about unsaved edits, so nobody is asked to save for a file that
  // cannot be opened. The dead entry is removed from the list at once.
  if (!FileExists(FileName, true)) {
    ErrorDialog(SafeFormat(_("File\r\n\"%s\"\r\nnot found!"), {FileName}));
    FTaskList.RemString(FileName);
    RebuildRecentMenu();
    return;
  }
  if (QuerySaveChanges() == 2) return;
  LoadTask(FileName);
}

// Writes to the present file if it has a name and can be written; otherwise the user chooses a new
// name. Validation comes first, and refusing it leaves the file untouched.
bool TBackupForm::SaveTaskItemClick() {
  if (!ValidateTask(_("Do you really want to save this task?"))) return false;
  // An unnamed task is saved without the question about a fixed password, which is meant for a
  // further copy of a task that already has a file.
  if (FActTaskName.empty()) return SaveTaskAsItemClick(false);
  if (FileExists(FActTaskName, true) && access(FActTaskName.c_str(), W_OK) != 0) {
    InfoDialog(_("The loaded task file is read only, save task using another name!"));
    return SaveTaskAsItemClick();
  }
  return SaveTask();
}

bool TBackupForm::SaveTask() {
  // Compares the task's password with the one in the file about to be overwritten. SaveAs skips
  // this for another name and goes to WriteTask directly.
  if (!CheckTaskPassword(FTask.TaskPwd, FActTaskName)) {
    ErrorDialog(_("Unauthorized attempt to overwrite the taskfile!"));
    return false;
  }
  return WriteTask(FActTaskName);
}

// The one place where the edited task is stored. It saves cautiously first and overwrites a file
// changed on disk only after the user agrees. The name, the caption and the status change only
// after success, so a failed save under a new name leaves the editor on the old file.
bool TBackupForm::WriteTask(const std::string& FileName) {
  TTaskFileResult Result;
  TTaskSaveResult Save = SaveEditedTask(FileName, FTask, FOpened, false, Result);
  if (Save == tsChangedOnDisk) {
    if (!ConfirmDialogAt(MessagePos(), TaskSaveResultText(Save, FileName), mbNo, dmActiveForm)) return false;
    // The repeated attempt can fail as well, for instance on a lock, so its result goes through
    // the same tests below.
    Save = SaveEditedTask(FileName, FTask, FOpened, true, Result);
  }
  if (Save == tsLocked) {
    ErrorDialog(TaskSaveResultText(Save, FileName));
    return false;
  }
  if (Save != tsSaved) {
    ErrorDialog(Result.ErrorText);
    return false;
  }
  FActTaskName = FileName;
  FCaptType = ctBuTask;
  FSaved = true;
  AddRecent(FileName);
  SetEditStatus(esSaved);
  RefreshPages();
  return true;
}

// FileName serves both ways: its value on entry is the proposal, and it returns the chosen path.
// On Cancel it is emptied, so callers pass a copy of a name they still need.
bool TBackupForm::SelectSaveName(const std::string& Title, std::string& FileName) {
  const std::string Folder = !FileName.empty() && DirectoryExists(FolderOf(FileName), true) ? FolderOf(FileName)
                                                                                           : TaskFolder();
  const std::string Proposed = FileName.empty() ? Folder : Folder + "/" + FileNameOnly(FileName);
  QString Name = AskTaskFile(this, Title, Proposed, true);
  if (Name.isEmpty()) {
    FileName.clear();
    return false;
  }
  if (!Name.contains(QLatin1Char('.'))) Name += QStringLiteral(".buj");
  FileName = FromQ(Name);
  return true;
}

bool TBackupForm::SaveTaskAsItemClick(bool AskFixedPwd) {
  // The question comes early, but the answer is applied only after a name was chosen. Cancelling
  // the file dialog therefore leaves the password in the open task unchanged.
  const int Answer = AskFixedPwd ? AskFixedPwdHandling() : 0;
  if (Answer < 0) return false;
  if (!ValidateTask(_("Do you really want to save this task?"))) return false;
  std::string FileName = FActTaskName;
  if (!SelectSaveName(_("Save current task"), FileName)) return false;
  if (!ApplyFixedPwdAnswer(Answer)) return false;
  return SaveAs(FileName);
}

int TBackupForm::AskFixedPwdHandling() {
  if (!HasFixedPassword(FTask)) return 0;
  const std::string Name = FActTaskName.empty() ? _("New backup task") : FileNameOnly(FActTaskName);
  // The result is the index of the button, 0 for Retain, 1 for Edit and 2 for Clear, or negative
  // without a choice. ApplyFixedPwdAnswer casts it to TFixedPwdHandling, so the order of the
  // captions must match that type.
  return ButtonSelectDialogAt(ToTPoint(CornerPos(btSaveAs, TCorner::BottomRight)), _("Backup task: ") + Name,
                              _("This task is using a fixed password for encryption!\r\n"
                                "How should the password be processed?"),
                              mtConfirmation, {}, {_("Retain"), _("Edit"), _("Clear")}, std::string(), 0, 0,
                              std::string());
}

bool TBackupForm::ApplyFixedPwdAnswer(int Answer) {
  std::string Password;
  if (Answer == fhEdit &&
      !InputNewPassword(_("File encryption"), Password, true, false, ZvSettings.OtherSettings.MinPwdLength))
    return false;
  // Retain, and a task without a fixed password, give 0 and need no work. Returning true lets the
  // save continue.
  if (Answer != fhEdit && Answer != fhClear) return true;
  const TPasswordCheck Check = ApplyFixedPwdHandling(FTask, static_cast<TFixedPwdHandling>(Answer), Password,
                                                     ZvSettings.OtherSettings.MinPwdLength);
  if (Check != pcOk) {
    ErrorDialog(PasswordCheckText(Check, ZvSettings.OtherSettings.MinPwdLength));
    return false;
  }
  RefreshPages();
  return true;
}

bool TBackupForm::SaveAs(const std::string& FileName) {
  const std::string OldName = FActTaskName;
  // A copy under another name is not protected by the task password.
  if (!PrepareSaveAs(FTask, FActTaskName, FileName)) return SaveTask();
  // The automatic backups that run the old file may take the new one.
  std::vector<int> Slots;
  if (!OldName.empty() && FAutoLinks.AutoTaskSlotsOf && FAutoLinks.ReplaceAutoTask) {
    // The slots are looked up and the question is asked before writing, while the old name is
    // still the current one. A No empties the list, and the task is then saved without touching
    // the automatic backups.
    Slots = FAutoLinks.AutoTaskSlotsOf(OldName);
    const std::string TaskDir = CurTaskDir.empty() ? DefaultTaskDir() : CurTaskDir;
    if (!Slots.empty() &&
        !ConfirmDialogAt(MessagePos(), AutoTaskReplaceQuestion(OldName, Slots, FileName, TaskDir), mbYes, dmActiveForm))
      Slots.clear();
  }
  // A file under a new name starts its own series of backups, so its count begins at 1 again.
  FTask.BackupCount = 1;
  if (!WriteTask(FileName)) return false;
  // Only a file that was written is handed to the slots.
  if (!Slots.empty()) FAutoLinks.ReplaceAutoTask(Slots, FileName);
  return true;
}

void TBackupForm::ResetCountItemClick() {
  if (ConfirmDialog(_("Reset backup version count?"))) FTask.BackupCount = 1;
}

void TBackupForm::ImportItemClick() {
  const QString Name = AskTaskFile(this, _("Import directories from other task"), TaskFolder(), false);
  if (!Name.isEmpty()) Import(FromQ(Name));
}

bool TBackupForm::Import(const std::string& FileName) {
  TTaskReadOptions Options;
  // Without a reset the entries are read into the present task behind its own ones, and the rest
  // of the editing state stays in place.
  Options.Reset = false;
  Options.Interaction = iaNone;
  Options.NewPeriod = NewEntryPeriod();
  Options.CheckSources = false;
  TTaskFileResult Result;
  // Marks where the imported entries begin. With three entries before and two imported, the loop
  // below clears the sections at index 3 and 4.
  const size_t Before = FTask.Dirs.size();
  if (!ReadTaskFile(FileName, FTask, Options, Result)) {
    ErrorDialog(Result.ErrorText.empty() ? SafeFormat(_("File\r\n\"%s\"\r\nnot found!"), {FileName})
                                         : Result.ErrorText);
    return false;
  }
  // The imported entries' sections are the other file's: a run's counters
  // in this file are no business of theirs.
  for (size_t i = Before; i < FTask.Dirs.size(); ++i) FTask.Dirs[i].Section.clear();
  AddRecent(FileName);
  FSources->Reload();
  Changed();
  return true;
}

// Writes selected sources into a task file of their own. The open task keeps its name, its status
// and its password; the new file is not loaded.
void TBackupForm::ExportItemClick() {
  std::vector<TTaggedEntry> Lines;
  for (const TExtensionList& Entry : FTask.Dirs) Lines.push_back({GetSourceText(Entry, {}), 0});
  if (!SelectListEntries(ToTPoint(CornerPos(btTask, TCorner::BottomLeft)), _("Select directories to be exported"),
                         _("A new backup task containing all selected directories will be created"),
                         _("Directories:"), Lines))
    return;
  TTaskWriteOptions Options;
  Options.ExportLines = true;
  for (size_t i = 0; i < Lines.size(); ++i) {
    // Bit 0 of the tag marks a chosen line. Lines was filled in the order of FTask.Dirs, so the
    // position of a line is also the index of its entry.
    if ((Lines[i].Tag & 1) != 0) Options.Lines.push_back(static_cast<int>(i));
  }
  if (Options.Lines.empty()) {
    ErrorDialog(_("No directories selected!"));
    return;
  }
  const int Answer = AskFixedPwdHandling();
  if (Answer < 0) return;
  std::string FileName;
  if (!SelectSaveName(_("Save as new task for selected directories"), FileName)) return;
  // The answer applies to the exported file only.
  const TBackupTaskData Kept = FTask;
  if (!ApplyFixedPwdAnswer(Answer)) return;
  TBackupTaskData Copy = FTask;
  // ApplyFixedPwdAnswer works on FTask itself, so its result is copied out and the open task is
  // put back. The refresh is needed because the pages were already shown the altered one.
  FTask = Kept;
  RefreshPages();
  TTaskFileResult Result;
  if (!WriteTaskFile(FileName, Copy, Options, Result)) ErrorDialog(Result.ErrorText);
}

// ---- Schedules ----

bool TBackupForm::TaskSavedForSchedule() {
  if (FEditStatus == esNew) return false;
  if (FEditStatus == esChanged && QuerySaveChanges() != 0) return false;
  return !FActTaskName.empty() && FileExists(FActTaskName, true);
}

void TBackupForm::TimeScheduleClick() {
  if (!FAutoLinks.AddSchedule || !FAutoLinks.AutoTaskIndexOf || !FAutoLinks.ShowAutoBackups) return;
  if (!TaskSavedForSchedule()) return;
  const TPoint At = ToTPoint(CornerPos(btSchedule, TCorner::BottomRight));
  const int Slot = FAutoLinks.AutoTaskIndexOf(FActTaskName);
  bool NoQuestion = false;
  if (Slot >= 0) {
    const int Answer = ButtonSelectDialogAt(
        At, _("Backup task: ") + FileNameOnly(FActTaskName),
        _("This task has already a time schedule!\r\nAdd new or edit existing time schedule?"), mtConfirmation, {},
        {_("Add"), _("Edit")}, std::string(), 0, 0, std::string());
    if (Answer < 0) return;
    // Button 0 adds a further schedule and button 1 edits the existing one. A closed question is
    // negative and was handled before.
    if (Answer == 1) {
      FAutoLinks.ShowAutoBackups(Slot);
      SaveSettings();
      done(mrOk);
      return;
    }
    // The user has just chosen to add a schedule, and the link is told so.
    NoQuestion = true;
  }
  if (!FAutoLinks.AddSchedule(At, FActTaskName, NoQuestion)) return;
  // done() does not pass through reject(), which otherwise stores the lists and panel sizes, so
  // they have to be saved here.
  SaveSettings();
  done(mrOk);
}

void TBackupForm::TaskSchedulerClick() {
  if (!FAutoLinks.NewScheduledTask || !TaskSavedForSchedule()) return;
  // A path with a space or a comma is quoted, so that it can stand as one item in a list of
  // arguments. The editor stays open, unlike after TimeScheduleClick.
  FAutoLinks.NewScheduledTask(QuoteIfNeeded(FActTaskName, " ,"));
}

// ---- Verify, desktop shortcut ----

namespace {

// A static inside the function is created at its first use, so SetVerifyHandOver can be called
// early without depending on the order in which globals are set up.
TVerifyHandOver& VerifyHandOverSlot() {
  static TVerifyHandOver HandOver;
  return HandOver;
}

}  // namespace

void SetVerifyHandOver(TVerifyHandOver HandOver) { VerifyHandOverSlot() = std::move(HandOver); }

const TVerifyHandOver& GetVerifyHandOver() { return VerifyHandOverSlot(); }

void TBackupForm::VerifyBackupClick() {
  const TVerifyHandOver& HandOver = GetVerifyHandOver();
  if (!HandOver) {
    // A program without the verify window (the editor alone).
    InfoDialogAt(ToTPoint(CornerPos(btVerify, TCorner::TopLeft)),
                 _("The verify window is not available in this version."), dmActiveForm);
    return;
  }
  // Passes the task as it stands in the window, including edits that are not in the file yet.
  HandOver(FActTaskName, FTask);
}

bool TBackupForm::CreateShortcut() {
  const std::string AutoTasks = FAutoLinks.AutoTaskList ? FAutoLinks.AutoTaskList() : std::string();
  return CreateBackupShortcut(FActTaskName, AutoTasks, ToTPoint(CornerPos(btShortcut, TCorner::TopLeft)));
}


// Does not use the editor's state, so it can be called with a task file alone. For
// "/tasks/docs.buj" the dialog proposes the name "Zv-Bu-docs". False covers an empty file name, a
// cancelled dialog and an emptied name as well as a failed write.
bool CreateBackupShortcut(const std::string& TaskFile, const std::string& AutoTasks, TPoint At) {
  if (TaskFile.empty()) return false;
  const std::string Task = WithoutExtension(FileNameOnly(TaskFile));
  std::string Name = "Zv-Bu-" + Task;
  std::string Description = _("Backup: ") + Task;
  std::string Options;
  bool RunAs = false;
  int AutoTask = -1;
  if (!ShowDesktopIconDialog(_("Create Desktop shortcut to start backups"), "\"" + TaskFile + "\"", AutoTasks,
                             Name, Description, Options, RunAs, AutoTask) ||
      Name.empty())
    return false;
  TBackupShortcut Shortcut;
  Shortcut.Name = Name;
  Shortcut.Description = Description;
  Shortcut.Program = ProgDir + "zembra";
  // A chosen automatic backup is passed by its number, 3 as "#3". Without one AutoTask stays at
  // -1, and the task file is passed in quotes so that spaces in the path do not split it.
  Shortcut.TaskArgument = AutoTask >= 0 ? '#' + std::to_string(AutoTask) : '"' + TaskFile + '"';
  Shortcut.Options = Options;
  Shortcut.RunAsAdmin = RunAs;
  return WriteShortcutFiles(Shortcut, At);
}
