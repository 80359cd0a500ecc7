/*
 * Shows and edits groups of backup tasks and starts them under another account. settings_ refers
 * to the caller's settings, while the controls hold an edited copy of the group at taskIndex_.
 * ShowGroup moves a group into the controls and StoreGroup moves it back, so StoreGroup comes
 * first where edits are to survive a change of group. showing_ is set while code fills the
 * controls, so that handlers which ask questions or change data do not take this for a user's
 * choice. StartGroup saves, then runs the group on its own thread with the window disabled until
 * the end.
 */
#include "programs/starter/ui/StarterMain.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QShortcut>
#include <QSpinBox>
#include <QVBoxLayout>

#include <thread>

#include "BuildInfo.h"
#include "core/ErrorTexts.h"
#include "core/FileScan.h"
#include "core/MessageBox.h"
#include "core/PathUtils.h"
#include "core/ProgramInfo.h"
#include "core/Prompts.h"
#include "core/SettingsLocations.h"
#include "core/StringUtils.h"
#include "core/ZvSettings.h"
#include "programs/common/CompanionHelpers.h"
#include "programs/starter/ui/AppDlg.h"
#include "programs/starter/ui/MailDlg.h"
#include "ui/common/EditHistListDlg.h"
#include "ui/common/FormUtils.h"
#include "ui/common/GuiSession.h"
#include "ui/common/NewPwdDlg.h"
#include "ui/common/ShellDirDlg.h"
#include "ui/common/ShowMemo.h"
#include "ui/common/UiTexts.h"
#include "ui/common/ZvUtils.h"

namespace zvstarter {

namespace {

QPushButton* Button(const char* Name, const char* Text, QWidget* Parent) {
  auto* b = new QPushButton(ZvTr(Text), Parent);
  b->setObjectName(QString::fromLatin1(Name));
  b->setAutoDefault(false);
  return b;
}

// Returns the widget it was given, with its concrete type, so creation, naming and assignment fit
// in one expression.
template <typename T>
T* Named(T* W, const char* Name) {
  W->setObjectName(QString::fromLatin1(Name));
  return W;
}

// Gives the lower right corner of a control in the form the prompts take, so a prompt opens beside
// the button that asked for it.
TPoint At(QWidget* W) { return ToTPoint(CornerPos(W, TCorner::BottomRight)); }

// The index of an entry is both the id of its radio button and the Status stored in a group, so a
// new order would change the meaning of stored settings. Entries 1 and 3 are the ones with a
// display time.
const char* const kStatusItems[] = {"None", "Close automatically", "Always wait for prompt",
                                    "Wait for prompt only on errors", "Show only on errors"};

}  // namespace

// Settings is edited in place and has to outlive the window. When the constructor ends there is at
// least one group and taskIndex_ points to one, which the other methods build on.
TMainForm::TMainForm(TStarterSettings& Settings, const TStarterPlaces& Places, std::string ZvPath,
                     QWidget* Parent)
    : QWidget(Parent), settings_(Settings), places_(Places), zvPath_(std::move(ZvPath)) {
  setObjectName(QStringLiteral("TMainForm"));
  setWindowTitle(ZvTr("Start Zembra under different user account"));
  std::string dataDir, docDir, progDir;
  GetProgramDirs(dataDir, docDir, progDir);
  jobDir_ = docDir + "Zembra/";
  // The runners made by EditTask and StartGroup take these hooks, so their errors and password
  // questions appear as dialogs.
  RunHooks = DefaultRunHooks();
  RunHooks.ErrorBox = [](const std::string& Text) { ErrorDialog(Text); };
  RunHooks.QueryPassword = [](const std::string& Title, const std::string& Text, std::string& Pwd) {
    return QueryPasswordAnsi(kDefaultDialogPos, Title, Text, Pwd);
  };
  BuildForm();
  // Goes back to the group shown last, found by its name. If that name is gone the first group is
  // taken, and with no groups at all one is created, so the index is 0 in both cases.
  taskIndex_ = Settings.FindGroup(Settings.LastTask);
  if (taskIndex_ < 0 && !Settings.Groups.empty()) taskIndex_ = 0;
  if (Settings.Groups.empty()) {
    Settings.Groups.emplace_back(_("New group"));
    taskIndex_ = 0;
  }
  FillGroupCombo();
  // cbMail belongs to the settings as a whole and not to a group, hence it is filled here and not
  // in ShowGroup. Without showing_, a stored true would queue MailClicked while the window is
  // being built.
  showing_ = true;
  cbMail->setChecked(Settings.MailData.Enabled);
  showing_ = false;
  laVersion->setText(ToQ(std::string(kStarterName) + BitnessText() + " (" + VersionText(ZV_VERSION_TEXT, 3) + ")"));
  ShowGroup(taskIndex_);
}

TMainForm::~TMainForm() = default;

// Creates the controls from top to bottom and connects them at the end, so the initial values set
// on the way trigger no handler. The constructor has to call this before ShowGroup, which writes
// to nearly all of them.
void TMainForm::BuildForm() {
  auto* main = new QVBoxLayout(this);
  // Groups
  auto* groups = new QHBoxLayout;
  cbTasks = Named(new QComboBox(this), "cbTasks");
  cbTasks->setMaxVisibleItems(15);
  cbTasks->setToolTip(ZvTr("Group name"));
  cbTasks->setAccessibleName(ZvTr("Group name"));
  cbTasks->setMinimumWidth(260);
  // A list of fixed choices is read by its value alone: its label says what it is.
  auto* laGroup = Named(new QLabel(ZvTr("Group:"), this), "lblGroup");
  laGroup->setBuddy(cbTasks);
  bbNewGroup = Button("bbNewGroup", "Add new group", this);
  bbEditGroups = Button("bbEditGroups", "Edit group list", this);
  groups->addWidget(laGroup);
  groups->addWidget(cbTasks, 1);
  groups->addWidget(bbNewGroup);
  groups->addWidget(bbEditGroups);
  main->addLayout(groups);
  // Stays hidden until ShowGroup meets a group whose values did not read. The text can be selected
  // so that the reason can be copied.
  laRefused = Named(new QLabel(this), "laRefused");
  laRefused->setWordWrap(true);
  laRefused->setTextInteractionFlags(Qt::TextSelectableByMouse);
  laRefused->setVisible(false);
  main->addWidget(laRefused);

  // Account and password
  auto* account = new QGridLayout;
  auto* laAccount = Named(new QLabel(ZvTr("&User account:"), this), "lblAccount");
  edAccount = Named(new QLineEdit(this), "edAccount");
  laAccount->setBuddy(edAccount);
  btnUserPwd = Button("btnUserPwd", "Enter fixed password for user account", this);
  auto* pwdBox = Named(new QGroupBox(ZvTr("Password"), this), "gbPassword");
  auto* pwdLay = new QHBoxLayout(pwdBox);
  rbPwdPrompt = Named(new QRadioButton(ZvTr("Prompt for password"), pwdBox), "rbPwdPrompt");
  rbPwdFixed = Named(new QRadioButton(ZvTr("Use fixed password"), pwdBox), "rbPwdFixed");
  rbPwdPrompt->setChecked(true);
  pwdLay->addWidget(rbPwdPrompt);
  pwdLay->addWidget(rbPwdFixed);
  pwdLay->addWidget(btnUserPwd);
  cbRunAs = Named(new QCheckBox(ZvTr("Run with root rights (pkexec)"), this), "cbRunAs");
  account->addWidget(laAccount, 0, 0);
  account->addWidget(edAccount, 0, 1);
  account->addWidget(cbRunAs, 0, 2);
  account->addWidget(pwdBox, 1, 0, 1, 3);
  main->addLayout(account);

  // Options
  auto* options = new QHBoxLayout;
  rgStatus = Named(new QGroupBox(ZvTr("Status window"), this), "rgStatus");
  auto* statusLay = new QVBoxLayout(rgStatus);
  statusButtons = new QButtonGroup(this);
  // The bound has to match the length of kStatusItems and the check for 0 to 4 in ShowGroup. The
  // loop index becomes the button's id, which StoreGroup writes to Status unchanged.
  for (int i = 0; i < 5; ++i) {
    auto* rb = new QRadioButton(ZvTr(kStatusItems[i]), rgStatus);
    rb->setObjectName(QStringLiteral("rbStatus%1").arg(i));
    statusButtons->addButton(rb, i);
    statusLay->addWidget(rb);
  }
  paStat = Named(new QWidget(rgStatus), "paStat");
  auto* statLay = new QHBoxLayout(paStat);
  statLay->setContentsMargins(0, 0, 0, 0);
  auto* laWait = Named(new QLabel(ZvTr("Status display time:"), paStat), "lblWait");
  reWait = Named(new QSpinBox(paStat), "reWait");
  // A value outside the range moves to the nearer end: a stored Delay of 0 appears as 1, and the
  // next StoreGroup writes 1.
  reWait->setRange(1, 99);
  reWait->setSuffix(ZvTr(" s"));
  // A reader would say the unit's letter.
  reWait->setAccessibleDescription(ZvTr("seconds"));
  laWait->setBuddy(reWait);
  statLay->addWidget(laWait);
  statLay->addWidget(reWait);
  statLay->addStretch();
  statusLay->addWidget(paStat);
  options->addWidget(rgStatus);
  auto* flags = new QVBoxLayout;
  cbSplash = Named(new QCheckBox(ZvTr("No splash screen"), this), "cbSplash");
  cbSound = Named(new QCheckBox(ZvTr("Play sound"), this), "cbSound");
  cbParallel = Named(new QCheckBox(ZvTr("Parallel processing of tasks"), this), "cbParallel");
  auto* delayLay = new QHBoxLayout;
  cbDelay = Named(new QCheckBox(ZvTr("Delay between tasks"), this), "cbDelay");
  reDelay = Named(new QSpinBox(this), "reDelay");
  // Here 0 is allowed and stands for no delay; UpdateDelayControls derives the tick in cbDelay
  // from it.
  reDelay->setRange(0, 3600);
  reDelay->setSingleStep(5);
  reDelay->setSuffix(ZvTr(" s"));
  reDelay->setAccessibleDescription(ZvTr("seconds"));
  reDelay->setAccessibleName(ZvTr("Delay between tasks"));
  delayLay->addSpacing(20);
  delayLay->addWidget(cbDelay);
  delayLay->addWidget(reDelay);
  delayLay->addStretch();
  flags->addWidget(cbSplash);
  flags->addWidget(cbSound);
  flags->addWidget(cbParallel);
  flags->addLayout(delayLay);
  flags->addStretch();
  options->addLayout(flags, 1);
  main->addLayout(options);

  // Tasks
  auto* tasksBox = Named(new QGroupBox(ZvTr("Selected backup tasks"), this), "gbTasks");
  auto* tasksLay = new QHBoxLayout(tasksBox);
  lbTasks = Named(new QListWidget(tasksBox), "lbTasks");
  lbTasks->setAccessibleName(ZvTr("Selected backup tasks"));
  lbTasks->setMinimumSize(300, 100);
  tasksLay->addWidget(lbTasks, 1);
  // The buttons in pairs: one column of six made the window taller than a
  // screen 768 pixels high leaves room for.
  auto* taskButtons = new QGridLayout;
  bbAddTask = Button("bbAddTask", "Add backup task to list", tasksBox);
  bbRemTask = Button("bbRemTask", "Remove backup task from list", tasksBox);
  bbEdit = Button("bbEdit", "Edit backup task", tasksBox);
  bbShowZvLog = Button("bbShowZvLog", "Show backup log file", tasksBox);
  UpBtn = Button("UpBtn", "Move backup task one up", tasksBox);
  DownBtn = Button("DownBtn", "Move backup task one down", tasksBox);
  int place = 0;
  for (QPushButton* b : {bbAddTask, bbRemTask, bbEdit, bbShowZvLog, UpBtn, DownBtn}) {
    // The quotient is the row and the remainder the column: bbShowZvLog, at place 3, lands in row
    // 1, column 1.
    taskButtons->addWidget(b, place / 2, place % 2);
    ++place;
  }
  // The six buttons fill rows 0 to 2; the empty row 3 takes the spare height, so they stay
  // together at the top.
  taskButtons->setRowStretch(3, 1);
  tasksLay->addLayout(taskButtons);
  main->addWidget(tasksBox, 1);

  auto* logLay = new QHBoxLayout;
  auto* laLogDir = Named(new QLabel(ZvTr("Directory for log files:"), this), "lblLogDir");
  edLogDir = Named(new QLineEdit(this), "edLogDir");
  laLogDir->setBuddy(edLogDir);
  bbLogDir = Button("bbLogDir", "Select log directory", this);
  logLay->addWidget(laLogDir);
  logLay->addWidget(edLogDir, 1);
  logLay->addWidget(bbLogDir);
  main->addLayout(logLay);

  auto* mailLay = new QHBoxLayout;
  cbMail = Named(new QCheckBox(ZvTr("Send mail on errors"), this), "cbMail");
  MailBtn = Button("MailBtn", "Settings for automatic E-Mail delivery after backup", this);
  mailLay->addWidget(cbMail);
  mailLay->addWidget(MailBtn);
  mailLay->addStretch();
  main->addLayout(mailLay);

  auto* bottom = new QGridLayout;
  bbNewWinTask = Button("bbNewWinTask", "Create scheduled task (systemd timer)", this);
  bbEditWinTask = Button("bbEditWinTask", "Edit scheduled task (systemd timer)", this);
  bbDesktop = Button("bbDesktop", "Create Desktop shortcut to start backups", this);
  bbStartApp = Button("bbStartApp", "Start an application under different user account", this);
  bbStart = Button("bbStart", "Start backup", this);
  bbShowLog = Button("bbShowLog", "Show ZvStarter log file", this);
  bbHelp = Button("bbHelp", "Program help", this);
  bbInfo = Button("bbInfo", "Info about the program", this);
  bbQuit = Button("bbQuit", "Quit program and save settings", this);
  bottom->addWidget(bbNewWinTask, 0, 0);
  bottom->addWidget(bbEditWinTask, 0, 1);
  bottom->addWidget(bbDesktop, 0, 2);
  bottom->addWidget(bbStartApp, 1, 0);
  bottom->addWidget(bbShowLog, 1, 1);
  bottom->addWidget(bbStart, 1, 2);
  bottom->addWidget(bbHelp, 2, 0);
  bottom->addWidget(bbInfo, 2, 1);
  bottom->addWidget(bbQuit, 2, 2);
  main->addLayout(bottom);
  laVersion = Named(new QLabel(this), "laVersion");
  main->addWidget(laVersion);
  // ShowGroup switches these off for a group that cannot be used. cbTasks, bbNewGroup and
  // bbEditGroups are left out on purpose, so the user can still move to another group or edit the
  // list. bbShowZvLog is left out because it depends on the log directory instead, and reWait
  // follows rgStatus, which contains it.
  groupControls_ = {edAccount, btnUserPwd, rbPwdPrompt, rbPwdFixed, cbRunAs,  rgStatus,
                    cbSplash,  cbSound,    cbParallel,  cbDelay,    reDelay,  lbTasks,
                    bbAddTask, bbRemTask,  bbEdit,      UpBtn,      DownBtn,  edLogDir,
                    bbLogDir,  bbStart};

  // activated comes from the user, so the setCurrentIndex in ShowGroup does not lead back here.
  // The edits have to be stored first, while taskIndex_ still names the group they belong to.
  connect(cbTasks, QOverload<int>::of(&QComboBox::activated), this, [this](int Index) {
    StoreGroup();
    ShowGroup(Index);
  });
  connect(bbNewGroup, &QPushButton::clicked, this, &TMainForm::NewGroup);
  connect(bbEditGroups, &QPushButton::clicked, this, &TMainForm::EditGroups);
  // Choices react to the change, however it came (mouse, keyboard, a
  // screen reader's toggle), but not to a group being shown. A dialog they
  // open waits for the change to be over.
  connect(rbPwdPrompt, &QRadioButton::toggled, this, [this](bool On) {
    // A change of choice toggles both radio buttons; the test for On lets just the newly selected
    // one act.
    if (On && !showing_) PwdPromptClicked();
  });
  connect(rbPwdFixed, &QRadioButton::toggled, this, [this](bool On) {
    if (On && !showing_) QMetaObject::invokeMethod(this, [this] { PwdFixedClicked(); }, Qt::QueuedConnection);
  });
  connect(btnUserPwd, &QPushButton::clicked, this, &TMainForm::UserPwdClicked);
  // Needs no showing_ check, since it does nothing but show or hide the wait time.
  connect(statusButtons, &QButtonGroup::idToggled, this, [this](int Id, bool On) {
    if (On) paStat->setVisible(Id == 1 || Id == 3);
  });
  connect(cbParallel, &QCheckBox::toggled, this, [this] { UpdateDelayControls(); });
  connect(cbDelay, &QCheckBox::toggled, this, [this](bool On) {
    // Ticking the box with a delay of 0 fills in 20 seconds, because 0 would mean no delay. A
    // value already there is kept.
    if (On && !showing_ && reDelay->value() == 0) reDelay->setValue(20);
  });
  connect(bbAddTask, &QPushButton::clicked, this, &TMainForm::AddTasks);
  connect(bbRemTask, &QPushButton::clicked, this, &TMainForm::RemoveTask);
  connect(UpBtn, &QPushButton::clicked, this, [this] { MoveTask(-1); });
  connect(DownBtn, &QPushButton::clicked, this, [this] { MoveTask(1); });
  connect(bbEdit, &QPushButton::clicked, this, &TMainForm::EditTask);
  connect(lbTasks, &QListWidget::itemDoubleClicked, this, [this] { EditTask(); });
  connect(bbShowZvLog, &QPushButton::clicked, this, &TMainForm::ShowBackupLog);
  connect(bbLogDir, &QPushButton::clicked, this, &TMainForm::SelectLogDir);
  connect(cbMail, &QCheckBox::toggled, this, [this] {
    if (!showing_) QMetaObject::invokeMethod(this, [this] { MailClicked(); }, Qt::QueuedConnection);
  });
  connect(MailBtn, &QPushButton::clicked, this, &TMainForm::MailSettings);
  // The lambda drops the bool that clicked carries; StartGroup takes a callback in its place.
  connect(bbStart, &QPushButton::clicked, this, [this] { StartGroup(); });
  connect(bbShowLog, &QPushButton::clicked, this, &TMainForm::ShowStarterLog);
  connect(bbStartApp, &QPushButton::clicked, this, &TMainForm::StartApp);
  connect(bbInfo, &QPushButton::clicked, this, &TMainForm::ShowInfo);
  connect(bbHelp, &QPushButton::clicked, this, [] { ShowHelpTopic("zv-starter.html"); });
  InstallHintKey(this);
  auto* help = new QShortcut(QKeySequence(Qt::Key_F1), this);
  connect(help, &QShortcut::activated, this, [] { ShowHelpTopic("zv-starter.html"); });
  connect(bbQuit, &QPushButton::clicked, this, &QWidget::close);
  // The Scheduler callbacks are assigned from outside after construction, so each is tested first:
  // calling an empty std::function throws.
  connect(bbNewWinTask, &QPushButton::clicked, this, [this] {
    StoreGroup();
    if (Scheduler.NewScheduledTask) Scheduler.NewScheduledTask(this, StartOptions(), GroupNames());
  });
  connect(bbEditWinTask, &QPushButton::clicked, this, [this] {
    StoreGroup();
    if (Scheduler.EditScheduledTask) Scheduler.EditScheduledTask(this, GroupNames());
  });
  connect(bbDesktop, &QPushButton::clicked, this, [this] {
    StoreGroup();
    if (Scheduler.DesktopShortcut) Scheduler.DesktopShortcut(this, StartOptions(), GroupNames());
  });
}

// bbDesktop stays usable, as a shortcut needs no scheduler. Neither of the two buttons is in
// groupControls_, so ShowGroup does not switch them on again.
void TMainForm::SetSchedulingOff(const std::string& Reason) {
  for (QPushButton* Command : {bbNewWinTask, bbEditWinTask}) {
    Command->setEnabled(false);
    Command->setToolTip(ToQ(Reason));
  }
}

// Entries follow the order of settings_.Groups, so a combo index is also a group index. Callers go
// on to ShowGroup, which selects the right entry after the clear.
void TMainForm::FillGroupCombo() {
  cbTasks->clear();
  for (const TTaskProperties& g : settings_.Groups) cbTasks->addItem(ToQ(g.Desc));
}

// Makes the group at Index current and overwrites the controls with its values. An index outside
// the list changes nothing. The previous contents are not stored here; that is up to the caller.
void TMainForm::ShowGroup(int Index) {
  if (Index < 0 || Index >= static_cast<int>(settings_.Groups.size())) return;
  taskIndex_ = Index;
  showing_ = true;
  TTaskProperties& g = settings_.Groups[Index];
  settings_.LastTask = g.Desc;
  cbTasks->setCurrentIndex(Index);
  edLogDir->setText(ToQ(g.AltLogDir));
  bbShowZvLog->setEnabled(!g.AltLogDir.empty() && DirectoryExists(g.AltLogDir, true));
  edAccount->setText(ToQ(g.User));
  // The window has no field for the password, so userPwd_ carries it until StoreGroup.
  userPwd_ = g.Pwd;
  // Without a stored password the fixed choice has nothing to use, so the group itself is switched
  // to prompting.
  if (g.Pwd.empty()) g.PwdPrompt = true;
  rbPwdPrompt->setChecked(g.PwdPrompt);
  rbPwdFixed->setChecked(!g.PwdPrompt);
  // A Status outside 0 to 4 selects entry 1: a stored 7 appears as "Close automatically".
  if (QAbstractButton* b = statusButtons->button(g.Status >= 0 && g.Status <= 4 ? g.Status : 1)) b->setChecked(true);
  cbSplash->setChecked(g.NoSplash);
  cbSound->setChecked(g.PlaySound);
  cbParallel->setChecked(g.ParProc);
  cbRunAs->setChecked(g.RunAs);
  reDelay->setValue(g.StartDelay);
  reWait->setValue(g.Delay);
  lbTasks->clear();
  for (const TStarterTask& t : g.Tasks) {
    // Giving the list as parent appends the item to it and makes the list its owner.
    auto* item = new QListWidgetItem(ToQ(t.File), lbTasks);
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    item->setCheckState(t.Checked ? Qt::Checked : Qt::Unchecked);
  }
  if (lbTasks->count() > 0) lbTasks->setCurrentRow(0);
  // Set here as well, because idToggled does not fire when the button for this status was already
  // checked.
  paStat->setVisible(g.Status == 1 || g.Status == 3);
  // Unread holds the reason why a group's values could not be read and is empty for a usable
  // group.
  const bool usable = g.Unread.empty();
  for (QWidget* w : groupControls_) w->setEnabled(usable);
  // Has to follow the loop, which would otherwise enable cbDelay and reDelay for a group without
  // parallel processing. It also needs the new value in reDelay.
  UpdateDelayControls();
  laRefused->setText(usable ? QString() : ZvTr("This group cannot be started or edited:") + " " + ToQ(g.Unread));
  laRefused->setAccessibleName(laRefused->text());
  laRefused->setVisible(!usable);
  showing_ = false;
}

// The counterpart of ShowGroup: writes the controls into the group at taskIndex_ in memory. The
// settings file is written by SaveSettings alone.
void TMainForm::StoreGroup() {
  if (taskIndex_ < 0 || taskIndex_ >= static_cast<int>(settings_.Groups.size())) return;
  TTaskProperties& g = settings_.Groups[taskIndex_];
  settings_.LastTask = g.Desc;
  // The controls show defaults in place of the values that did not read.
  if (!g.Unread.empty()) return;
  g.AltLogDir = FromQ(edLogDir->text());
  g.User = FromQ(edAccount->text());
  g.Pwd = userPwd_;
  // A fixed password has to exist to be used: with an empty userPwd_ the group is stored as
  // prompting, whichever radio button is selected.
  g.PwdPrompt = rbPwdPrompt->isChecked() || g.Pwd.empty();
  // checkedId is -1 when no button is checked; 1 is then stored, the fallback ShowGroup uses too.
  g.Status = statusButtons->checkedId() < 0 ? 1 : statusButtons->checkedId();
  g.NoSplash = cbSplash->isChecked();
  g.PlaySound = cbSound->isChecked();
  g.ParProc = cbParallel->isChecked();
  g.RunAs = cbRunAs->isChecked();
  g.StartDelay = reDelay->value();
  g.Delay = reWait->value();
  // The tasks are rebuilt from the rows, so the order and the ticks on screen are what gets
  // stored. That is why AddTasks, RemoveTask and MoveTask need not touch the group.
  g.Tasks.clear();
  for (int i = 0; i < lbTasks->count(); ++i)
    g.AddTask(FromQ(lbTasks->item(i)->text()), lbTasks->item(i)->checkState() == Qt::Checked);
}

// The delay belongs to parallel processing, so both controls follow cbParallel; testing isEnabled
// keeps them grey for a group that cannot be used. The tick mirrors the number: 0 clears it, 20
// sets it.
void TMainForm::UpdateDelayControls() {
  cbDelay->setEnabled(cbParallel->isEnabled() && cbParallel->isChecked());
  reDelay->setEnabled(cbDelay->isEnabled());
  cbDelay->setChecked(reDelay->value() > 0);
}

void TMainForm::NewGroup() {
  std::string name;
  if (!InputText(At(bbNewGroup), _("Add new group"), _("Name:"), false, name) || Trim(name).empty()) return;
  name = Trim(name);
  // A second group of the same name could not be told apart by FindGroup, which the constructor
  // uses to return to LastTask. So a known name leads to the offer to show that group.
  const int existing = settings_.FindGroup(name);
  if (existing >= 0) {
    if (ConfirmDialogAt(At(bbNewGroup), SafeFormat(_("Group \"%s\" already exists - Edit?"), {name}), mbYes,
                        dmActiveForm)) {
      ShowGroup(existing);
    }
    return;
  }
  // The edits of the group shown so far are not kept.
  settings_.Groups.emplace_back(name);
  // Index equals the position in the list, as in EditGroups: with two groups present, the new one
  // gets 2.
  settings_.Groups.back().Index = static_cast<int>(settings_.Groups.size()) - 1;
  FillGroupCombo();
  ShowGroup(static_cast<int>(settings_.Groups.size()) - 1);
}

void TMainForm::EditGroups() {
  // The groups are copied out of settings_ below, so the edits on screen have to be in there
  // first.
  StoreGroup();
  std::vector<std::string> names = GroupNames();
  int index = taskIndex_;
  // Receives the former position of each entry, which ties a renamed entry to its group. From
  // groups A, B and C, with A removed and C renamed to D, names is {B, D} and origins {1, 2}, so D
  // takes over the settings of C.
  std::vector<int> origins;
  if (!EditListEntriesUi(At(bbEditGroups), _("Edit group list"), _("Backup groups"), names, true, true, index,
                         &origins))
    return;
  // Every remaining entry names its group, whatever its text now is.
  std::vector<TTaskProperties> kept;
  for (size_t i = 0; i < names.size() && i < origins.size(); ++i) {
    TTaskProperties g = settings_.Groups[static_cast<size_t>(origins[i])];
    g.Desc = names[i];
    g.Index = static_cast<int>(kept.size());
    kept.push_back(std::move(g));
  }
  // From here on taskIndex_ may point to a different group than the controls show. A StoreGroup
  // before ShowGroup would write the old controls into the wrong one.
  settings_.Groups = std::move(kept);
  // Deleting the last group leaves a fresh one, so taskIndex_ still has something to point to.
  if (settings_.Groups.empty()) settings_.Groups.emplace_back(_("New group"));
  taskIndex_ = index < 0 || index >= static_cast<int>(settings_.Groups.size()) ? 0 : index;
  FillGroupCombo();
  ShowGroup(taskIndex_);
}

void TMainForm::AddTasks() {
  QFileDialog dialog(this, ZvTr("Select backup task"));
  dialog.setObjectName(QStringLiteral("OpenDialog"));
  dialog.setOption(QFileDialog::DontUseNativeDialog, true);
  dialog.setFileMode(QFileDialog::ExistingFiles);
  dialog.setDefaultSuffix(QStringLiteral("buj"));
  SetFileTypeItems(&dialog, SafeFormat(_("Backup tasks|*.%s|all|*.*"), {"buj"}));
  // Starts in the folder of the last pick, or in jobDir_ when none is remembered.
  dialog.setDirectory(ToQ(settings_.LastDir.empty() ? jobDir_ : settings_.LastDir));
  if (dialog.exec() != QDialog::Accepted) return;
  // New rows go to the end of the list, already ticked. After several files LastDir is the folder
  // of the last one.
  for (const QString& file : dialog.selectedFiles()) {
    auto* item = new QListWidgetItem(file, lbTasks);
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    item->setCheckState(Qt::Checked);
    settings_.LastDir = ExtractFilePath(FromQ(file));
  }
}

// Takes the row out of the list on screen; the task file itself is not touched, and the group
// follows with the next StoreGroup.
void TMainForm::RemoveTask() {
  const int row = lbTasks->currentRow();
  if (row < 0) return;
  delete lbTasks->takeItem(row);
  if (lbTasks->count() > 0) lbTasks->setCurrentRow(std::min(row, lbTasks->count() - 1));
}

// Step is -1 for up and 1 for down. Moving the first row up gives target -1 and the last row down
// gives count(), and both are ignored.
void TMainForm::MoveTask(int Step) {
  const int row = lbTasks->currentRow();
  const int target = row + Step;
  if (row < 0 || target < 0 || target >= lbTasks->count()) return;
  QListWidgetItem* item = lbTasks->takeItem(row);
  lbTasks->insertItem(target, item);
  // Taking the row out moved the selection elsewhere. Selecting the target lets repeated clicks
  // carry the same task further.
  lbTasks->setCurrentRow(target);
}

void TMainForm::EditTask() {
  // Rebuilds the group's tasks from the rows, so the row number read below is also the index into
  // the copied group's tasks.
  StoreGroup();
  if (taskIndex_ < 0) return;
  const TTaskProperties group = settings_.Groups[taskIndex_];
  const int row = lbTasks->currentRow();
  TGroupRunner runner(zvPath_, places_.AIniPath, RunHooks);
  runner.Caption = FromQ(windowTitle());
  runner.EditTask(group, row);
}

// Runs the current group on a separate thread and calls Done on the window's thread afterwards.
// running_ blocks a second start and makes closeEvent refuse to close, because the thread works
// with this window through its captured pointer.
void TMainForm::StartGroup(std::function<void()> Done) {
  if (running_ || taskIndex_ < 0) return;
  // Also stores the controls, so the copy taken below has the latest edits. After a failed save
  // the message is shown and the run continues with the values in memory.
  SaveSettings();
  running_ = true;
  setEnabled(false);
  TTaskProperties group = settings_.Groups[taskIndex_];
  // Shared because the thread goes on after this function has returned; the runner is released
  // with the thread's lambda.
  auto runner = std::make_shared<TGroupRunner>(zvPath_, places_.AIniPath, RunHooks);
  runner->Caption = FromQ(windowTitle());
  // The run waits for the main program; it must not stop the window from
  // drawing, and its questions come back to this thread.
  std::thread([this, runner, group, Done]() mutable {
    runner->RunGroup(group);
    // Widgets may be used from their own thread alone, so the end of the run is posted there.
    // running_ is thus read and written on that one thread.
    PostToThreadOf(this, [this, Done] {
      running_ = false;
      setEnabled(true);
      if (Done) Done();
    });
  }).detach();
}

// Adds the controls and the window's place and size to settings_ and writes the file. False means
// the write failed and the user has seen the reason; settings_ holds the new values either way.
bool TMainForm::SaveSettings() {
  StoreGroup();
  settings_.Top = y();
  settings_.Left = x();
  settings_.Height = height();
  settings_.Width = width();
  std::string error;
  if (SaveStarterSettings(places_.IniName, settings_, error)) return true;
  ErrorDialog(error);
  return false;
}

void TMainForm::ShowStarterLog() {
  if (!FileExists(places_.LogName, true)) {
    ErrorDialogAt(At(bbShowLog), _("Log file not found: ") + places_.LogName, dmActiveForm);
    return;
  }
  TShowTextCall call = LogFileCall(FromQ(windowTitle()), places_.LogName, kStarterName);
  TPrinterSettings printer;
  ShowTextFile(call, printer);
}

void TMainForm::ShowBackupLog() {
  const int row = lbTasks->currentRow();
  if (row < 0) return;
  // Uses the log directory as it stands in the field, stored or not. An empty result means no log
  // name could be found for the task.
  std::string log = FindBackupLogFile(FromQ(lbTasks->item(row)->text()), FromQ(edLogDir->text()),
                                      places_.MainIniName);
  if (log.empty()) {
    ErrorDialogAt(At(bbShowZvLog), _("Log not available"), dmActiveForm);
    return;
  }
  // The log's name is known but the file is not there: the user may pick another one, starting in
  // the expected folder if it exists and in the settings folder otherwise.
  if (!FileExists(log, true)) {
    QFileDialog dialog(this, ZvTr("Select log file"));
    dialog.setObjectName(QStringLiteral("OpenDialog"));
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setFileMode(QFileDialog::ExistingFile);
    SetFileTypeItems(&dialog, SafeFormat(_("Log files|*.%s|all|*.*"), {"log"}));
    const std::string dir = ExtractFileDir(log);
    dialog.setDirectory(ToQ(DirectoryExists(dir, true) ? dir : places_.SettingsDir));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
    log = FromQ(dialog.selectedFiles().first());
  }
  TShowTextCall call = LogFileCall(ProgramVersionText(3), log, "Zembra -");
  TPrinterSettings printer;
  ShowTextFile(call, printer);
}

void TMainForm::SelectLogDir() {
  // dir is the starting folder and then takes the choice; the field changes on confirmation alone.
  std::string dir = NearestExistingDir(FromQ(edLogDir->text()), places_.SettingsDir);
  if (SelectFolder(_("Select log directory"), false, false, "", dir)) edLogDir->setText(ToQ(dir));
}

// Turning mail on while it is off in the settings opens the mail dialog, since a server and a
// recipient are needed. The tick remains if the dialog ended with OK and its own box was ticked.
// Turning it off just stores the new state and keeps the other mail settings.
void TMainForm::MailClicked() {
  if (cbMail->isChecked() && !settings_.MailData.Enabled) {
    TMailDialog dialog(this);
    dialog.LoadFromIni(places_.MainIniName);
    const bool ok = dialog.Execute(_("Send mail on errors"), false, settings_.MailData);
    // Keeps this correction of the tick from queueing MailClicked a second time.
    showing_ = true;
    cbMail->setChecked(ok && settings_.MailData.Enabled);
    showing_ = false;
    return;
  }
  settings_.MailData.Enabled = cbMail->isChecked();
}

void TMainForm::MailSettings() {
  TMailDialog dialog(this);
  dialog.LoadFromIni(places_.MainIniName);
  // With an empty prompt the dialog hides its box for switching mail on, so Enabled comes back as
  // it went in.
  if (!dialog.Execute("", false, settings_.MailData)) return;
  showing_ = true;
  cbMail->setChecked(settings_.MailData.Enabled);
  showing_ = false;
}

// Choosing the prompt forgets the fixed password at once. Going back to the fixed choice therefore
// asks again, as PwdFixedClicked then finds userPwd_ empty.
void TMainForm::PwdPromptClicked() { userPwd_.clear(); }

// Asks for a password if none is held yet. Cancel or an empty input goes back to rbPwdPrompt, so
// the fixed choice does not stand without a password.
void TMainForm::PwdFixedClicked() {
  if (!userPwd_.empty()) return;
  std::string pwd;
  if (InputNewPasswordAt(At(btnUserPwd), _("User name: ") + FromQ(edAccount->text()), pwd, true, false, 2) &&
      !pwd.empty()) {
    userPwd_ = pwd;
  } else {
    rbPwdPrompt->setChecked(true);
  }
}

void TMainForm::UserPwdClicked() {
  std::string pwd;
  if (!InputNewPasswordAt(At(btnUserPwd), _("User name: ") + FromQ(edAccount->text()), pwd, true, false, 2))
    return;
  // Set before the radio button is checked: the queued PwdFixedClicked would ask again if it found
  // this empty. An empty input selects the prompt instead.
  userPwd_ = pwd;
  (pwd.empty() ? rbPwdPrompt : rbPwdFixed)->setChecked(true);
}

void TMainForm::StartApp() {
  if (taskIndex_ < 0) return;
  // Copies, so an account and password chosen in the dialog apply to this one start and do not
  // alter the group.
  std::string user = settings_.Groups[taskIndex_].User;
  std::string pwd = settings_.Groups[taskIndex_].Pwd;
  std::string program;
  TAppDialog dialog(this);
  dialog.LoadFromIni(places_.IniName, "Applications");
  if (!dialog.Execute(user, pwd, program)) return;
  // A failed start arrives as an exception, which must not leave a slot called by Qt, so it
  // becomes a message here.
  try {
    StartAppAsUser(user, pwd, program);
  } catch (const EProcessError& e) {
    ErrorDialogAt(At(bbEdit), SafeFormat(_("Error starting application: %s"), {e.what()}), dmActiveForm);
  }
}

void TMainForm::ShowInfo() {
  InfoDialogAt(At(bbInfo), AboutText(zvPath_, "", 3), dmActiveForm);
}

// Builds the command line offered for scheduled tasks and shortcuts. The path /tmp/z.ini gives
// "/ini:/tmp/z.ini /logmode:1", and no path gives "/logmode:1". A path with a blank is quoted so
// that it remains one argument.
std::string TMainForm::StartOptions() const {
  std::string options;
  if (!places_.AIniPath.empty()) options += "/ini:" + QuoteIfNeeded(places_.AIniPath, " ") + " ";
  return options + "/logmode:1";
}

// Keeps the order of settings_.Groups; EditGroups depends on this when it uses the origins as
// positions.
std::vector<std::string> TMainForm::GroupNames() const {
  std::vector<std::string> names;
  for (const TTaskProperties& g : settings_.Groups) names.push_back(g.Desc);
  return names;
}

// The saved position is applied the first time the window is shown; later on it stays where the
// user moved it. A negative Left or Top leaves the placing to the system.
void TMainForm::showEvent(QShowEvent* Event) {
  QWidget::showEvent(Event);
  if (shownOnce_) return;
  shownOnce_ = true;
  if (settings_.Left >= 0 && settings_.Top >= 0) SetFormPosition(this, TPoint{settings_.Left, settings_.Top});
}

// During a run the close is refused, since the run's thread still needs this window. Otherwise the
// settings are saved first, and the window closes even if that failed. bbQuit ends up here too,
// through close.
void TMainForm::closeEvent(QCloseEvent* Event) {
  if (running_) {
    Event->ignore();
    return;
  }
  SaveSettings();
  QWidget::closeEvent(Event);
}

}  // namespace zvstarter
