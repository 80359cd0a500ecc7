/*
 * Shows the mail backup window and answers the questions TMailBackup asks through its host.
 * RunMailBackupWindow builds the form, hands it to the host and runs it. Form and TMailBackup
 * share FApp.Options: ShowOptions copies it into the widgets, ReadOptions copies it back. A change
 * by the user ends in SetChanged, which reads the widgets and marks the task as changed, while
 * FUpdating keeps the program's own widget updates out of that path. Scheduling and shortcut
 * editing go through the seams, functions that can be replaced.
 */
#include "programs/mail_backup/ui/MailBackupForm.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QEventLoop>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QShortcut>
#include <QSpinBox>
#include <QStyle>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <thread>

#include "app/logic/SchedulerStart.h"
#include "core/ErrorTexts.h"
#include "core/IniFileUtils.h"
#include "core/MessageBox.h"
#include "core/Neighbours.h"
#include "core/PathUtils.h"
#include "core/PlaceHolders.h"
#include "core/PrinterSettings.h"
#include "core/ProgramInfo.h"
#include "core/StringListText.h"
#include "core/StringUtils.h"
#include "core/TaskSummaries.h"
#include "core/Translate.h"
#include "core/VolumePaths.h"
#include "platform/XdgDirs.h"
#include "programs/common/CompanionHelpers.h"
#include "programs/mail_backup/ui/SelectProfileDlg.h"
#include "scheduler/WinTaskScheduler.h"
#include "ui/scheduler/DesktopIconDlg.h"
#include "ui/scheduler/TaskSchedDlg.h"
#include "ui/common/Accessibility.h"
#include "ui/common/FormUtils.h"
#include "ui/common/InputHold.h"
#include "ui/common/NewPwdDlg.h"
#include "ui/common/SelectDlg.h"
#include "ui/common/SelectFromListDlg.h"
#include "ui/common/ShellDirDlg.h"
#include "ui/common/ShowFilesDlg.h"
#include "ui/common/ShowMemo.h"
#include "ui/common/UiTexts.h"
#include "ui/common/ZvUtils.h"
#include "ui/editor/PlaceHolderDlg.h"
#include "ui/transfer/BuMailDlg.h"

namespace zvmailbackup {

namespace fs = std::filesystem;

// ---- Host ----

TPoint TQtMailBackupHost::MessagePos() const {
  // There is no form before SetForm, and it is still hidden while FormShow runs, so messages of
  // the start phase take the default position. Later ones sit 20 pixels right of and 5 above the
  // lower left corner of the top panel.
  if (FForm == nullptr || !FForm->isVisible()) return kDefaultDialogPos;
  return ToTPoint(CornerPos(FForm->TopPanel(), TCorner::BottomLeft, QPoint(20, -5)));
}

void TQtMailBackupHost::ShowError(const std::string& Text) {
  // Without a visible window nothing on the screen tells whose error this is, so the program name
  // goes in front of the text.
  if (FForm == nullptr || !FForm->isVisible()) {
    ErrorDialogAt(kDefaultDialogPos, std::string(kMailBackupProgramName) + "\r\n" + Text,
                  dmActiveForm);
    return;
  }
  ErrorDialogAt(MessagePos(), Text, dmActiveForm);
}

void TQtMailBackupHost::ShowInfo(const std::string& Text) {
  InfoDialogAt(MessagePos(), Text, dmActiveForm);
}

bool TQtMailBackupHost::AskYesNo(const std::string& Text) {
  return ConfirmDialogAt(MessagePos(), Text, mbYes, dmActiveForm);
}

// Folder is both the proposal and the result. The dialog works on the copy Dir, so a cancelled
// dialog leaves the caller's folder as it was. An empty Root lets the dialog start from Folder
// itself, and the result comes back without a trailing delimiter.
bool TQtMailBackupHost::SelectFolder(const std::string& Title, const std::string& Root,
                                     std::string& Folder) {
  TShellDirDialog Dialog(FForm);
  // The settings file of the dialog is known through the form's TMailBackup, so without a form the
  // dialog runs with its own defaults.
  if (FForm != nullptr) Dialog.LoadFromIni(FForm->App().IniName, "Directories");
  std::string Dir = Folder;
  if (!Dialog.Execute(Title, false, false, false, Root.empty() ? Folder : Root, Dir)) return false;
  Folder = RemovePathDelimiter(Dir);
  return true;
}

// Returns the index of the pressed button, or -1 when the dialog was cancelled. Checked goes in as
// the preset of the check box and comes back as the user left it; on a cancel it keeps its value.
int TQtMailBackupHost::Choose(const std::string& Title, const std::string& Text,
                              const std::vector<std::string>& Buttons, int DefaultButton,
                              const std::string& CheckText, bool& Checked) {
  // Button and check box travel in one number: the low byte is the button index, kSelectOptionBit
  // the check box. Button 1 with a ticked box goes in as 1 | kSelectOptionBit.
  const int Pre = DefaultButton | (Checked ? kSelectOptionBit : 0);
  const int Result = ButtonSelectDialogAt(MessagePos(), Title, Text, mtConfirmation, TFontStyles(),
                                          Buttons, CheckText, 0, Pre, std::string());
  if (Result < 0) return -1;
  // The bit is taken out first, then the mask cuts it off the index: kSelectOptionBit | 2 gives
  // Checked true and button 2.
  Checked = (Result & kSelectOptionBit) != 0;
  const int Button = Result & 0xFF;
  // An index beyond the given buttons is treated like a cancel, so callers can use the result as
  // an index into Buttons after testing for -1.
  return Button < static_cast<int>(Buttons.size()) ? Button : -1;
}

bool TQtMailBackupHost::AskToCloseThunderbird(const std::string& Text) {
  const std::string Title = FForm != nullptr ? FromQ(FForm->windowTitle()) : std::string();
  // "Continue" is the one button and has index 0. Any other result, such as the negative one of a
  // closed dialog, counts as a refusal.
  return ButtonSelectDialogAt(MessagePos(), Title, Text, mtWarning, TFontStyles(),
                              {_("Continue")}, std::string(), 0, 0, std::string()) == 0;
}

bool TQtMailBackupHost::SelectProfile(const TProfileList& Profiles, std::string& Profile) {
  TSelectProfileDialog Dialog(FForm);
  return Dialog.Execute(MessagePos(), Profiles, Profile);
}

TMainRunOutcome TQtMailBackupHost::RunMainProgram(const std::vector<std::string>& Args) {
  // The wait runs on a thread; the window keeps drawing but takes no
  // commands until the main program has ended. Then the control the run was
  // started from has the keyboard again, in the window that has it back
  // (the run's window, another program's, took it).
  TMainRunOutcome Outcome;
  // The loop must exist before the thread starts, since the thread posts its quit to it.
  QEventLoop Loop;
  // A guarded pointer, because the control could be deleted while the loop below handles events;
  // it then reads as null and the form takes the focus instead.
  const QPointer<QWidget> Starter = ControlWithTheKeyboard();
  {
    // The hold lives in this inner block, so input is allowed again before the focus is given back
    // below. Without a form there is nothing to hold.
    std::optional<TInputHold> Hold;
    if (FForm != nullptr) Hold.emplace(FForm);
    std::thread Waiter([&] {
      // The leading :: picks the free function; without it the name would mean this method, which
      // would call itself.
      Outcome = ::RunMainProgram(Args);
      // Queued, so quit runs in the thread of the loop. If the main program ends before exec has
      // started, the event waits in the queue and still ends the loop.
      QMetaObject::invokeMethod(&Loop, "quit", Qt::QueuedConnection);
    });
    Loop.exec();
    // The join comes before Outcome is read and before Loop goes out of scope. It makes the
    // thread's write visible here, and a std::thread destroyed unjoined would end the program.
    Waiter.join();
  }
  if (FForm != nullptr) TakeBackLostFocus(Starter ? Starter.data() : FForm);
  return Outcome;
}

// Seams that work without a scheduler. SchedulerError stays unset, which the form takes as "no
// error", so the task button is enabled and its command ends in the message below. The shortcut
// proposal is accepted unchanged.
TMailBackupSeams DefaultMailBackupSeams() {
  TMailBackupSeams S;
  S.ScheduleTask = [](TMainForm& Form, const std::string&, const std::string&) {
    InfoDialogAt(ToTPoint(CornerPos(Form.TopPanel(), TCorner::BottomLeft, QPoint(20, -5))),
                 _("The scheduled-task wizard is not available in this version."), dmActiveForm);
  };
  S.EditShortcut = [](TMainForm&, TMailShortcut&) { return true; };
  return S;
}

// The seams of the real window: scheduling through the task wizard and shortcuts through the
// desktop icon dialog.
TMailBackupSeams WizardMailBackupSeams() {
  TMailBackupSeams S;
  // Connected once, when the window first asks (it shows whether the
  // command can work before anything is clicked).
  auto Connection = std::make_shared<std::unique_ptr<TTaskSchedulerConnection>>();
  // The lambdas copy Connected and with it the shared pointer, so SchedulerError and ScheduleTask
  // use the same connection. It lives as long as one of the copies does.
  auto Connected = [Connection]() -> TTaskSchedulerConnection& {
    if (!*Connection) *Connection = std::make_unique<TTaskSchedulerConnection>();
    return **Connection;
  };
  // An empty text means that scheduling works. The form uses it to switch the button off and asks
  // again before it starts the wizard.
  S.SchedulerError = [Connected] {
    const TTaskSchedulerConnection& C = Connected();
    return C.Scheduler ? std::string() : SchedulingOffText(C.Status);
  };
  // For a profile with a task the user first chooses between running, editing and removing it;
  // without one the wizard opens for a new task. The wizard is repeated while it returns 4, from
  // the second time with Retry set; any other result ends the command.
  S.ScheduleTask = [Connected](TMainForm& Form, const std::string& Profile, const std::string& Options) {
    TTaskScheduleDialog& Wizard = TaskScheduleDialog(Connected().Scheduler.get());
    // 1-based; 0 when the profile has no task yet.
    int Index = Wizard.GetUserTask(paZvMailBackup, Profile);
    if (Index > 0) {
      const int Choice = ButtonSelectDialogAt(
          ToTPoint(CornerPos(Form.TopPanel(), TCorner::BottomLeft, QPoint(20, -5))),
          _("Scheduled task for mail profile: ") + Profile, Wizard.GetStatus(Index), mtConfirmation,
          TFontStyles(), {_("Run"), _("Edit"), _("Remove")}, std::string(), 0, 0, std::string());
      // A cancelled dialog is kept apart before the mask is applied: -1 & 0xFF would be 255, while
      // -1 goes to the default branch directly.
      switch (Choice < 0 ? -1 : Choice & 0xFF) {
        case 0: Wizard.RunTask(Index); return;
        // Leaves just the switch: Index keeps the number of the task found, and the wizard below
        // opens on it.
        case 1: break;
        case 2: Wizard.DeleteTask(Index); return;
        default: return;
      }
    } else {
      // The wizard is told of a new task by -1, whereas GetUserTask reports a missing one as 0.
      Index = -1;
    }
    // A registration refused for the account is asked again with the
    // account page.
    bool Retry = false;
    while (Wizard.Execute(Index, paZvMailBackup, "", Profile, Options, Retry) == 4) Retry = true;
  };
  // A false result makes TMainForm::CreateShortcut return before a shortcut is written.
  S.EditShortcut = [](TMainForm& Form, TMailShortcut& Shortcut) {
    return ShowDesktopIconDialog(Form.BackupGroupCaption(), QuoteIfBlank(Form.ProfileFieldText()),
                                 Shortcut.Name, Shortcut.Description, Shortcut.Options);
  };
  return S;
}

// ---- Window ----

namespace {

QToolButton* IconButton(QWidget* Parent, const char* Name, QStyle::StandardPixmap Icon) {
  auto* B = new QToolButton(Parent);
  B->setObjectName(Name);
  B->setIcon(Parent->style()->standardIcon(Icon));
  B->setAutoRaise(false);
  return B;
}

// The icon buttons carry no text, so the tip doubles as the name a screen reader announces.
void SetButtonTip(QAbstractButton* B, const QString& Text) {
  B->setToolTip(Text);
  B->setAccessibleName(Text);
}

QPushButton* TextButton(QWidget* Parent, const char* Name) {
  auto* B = new QPushButton(Parent);
  B->setObjectName(Name);
  // Push buttons in a dialog are auto-default in Qt, so Enter in the folder field could press one
  // of them. Switched off, a command needs a click or its own key.
  B->setAutoDefault(false);
  return B;
}

}  // namespace

// BuildForm creates the widgets without texts and Retranslate fills them in, so the two must run
// in this order.
TMainForm::TMainForm(TMailBackup& App, TMailBackupSeams Seams, QWidget* Parent)
    : TZvDialog(Parent), FApp(App), FSeams(std::move(Seams)) {
  setObjectName("TMainForm");
  DesktopDir = XdgUserDir(TXdgUserDir::udDesktop);
  std::error_code ec;
  // The link names the running program file, which CreateShortcut later passes on. The error code
  // overload does not throw for an unreadable link; ProgramFile is then empty.
  ProgramFile = fs::read_symlink("/proc/self/exe", ec).string();
  BuildForm();
  Retranslate();
  setMinimumSize(ScaleByMonitor(526, this), ScaleByMonitor(446, this));
}

// Creates the widgets, lays them out and connects them. The object names are more than labels for
// debugging: Retranslate, ShowFiles and EditExcluded look up the QLabels by them, so a renamed
// label would give a null pointer there.
void TMainForm::BuildForm() {
  auto* Main = new QVBoxLayout(this);

  pnTop = new QWidget(this);
  pnTop->setObjectName("pnTop");
  auto* Top = new QGridLayout(pnTop);
  Top->setContentsMargins(0, 0, 0, 0);
  // Makes a label of the top panel and ties it to its field, so the field has to be created before
  // the label.
  auto Label = [&](const char* Name, QWidget* Buddy) {
    auto* L = new QLabel(pnTop);
    L->setObjectName(Name);
    SetLabelOf(L, Buddy);
    return L;
  };
  leMailDir = new QLineEdit(pnTop);
  leMailDir->setObjectName("leMailDir");
  // The mail folder and the profile are shown and not typed; they change through the profile
  // selection and the commands that call ShowProfile.
  leMailDir->setReadOnly(true);
  leProfile = new QLineEdit(pnTop);
  leProfile->setObjectName("leProfile");
  leProfile->setReadOnly(true);
  leBackupDir = new QLineEdit(pnTop);
  leBackupDir->setObjectName("leBackupDir");
  btShowFiles = IconButton(pnTop, "btShowFiles", QStyle::SP_FileDialogContentsView);
  btSelectProfile = IconButton(pnTop, "btSelectProfile", QStyle::SP_FileDialogDetailedView);
  btSelectDir = IconButton(pnTop, "btSelectDir", QStyle::SP_DirOpenIcon);
  btVolume = IconButton(pnTop, "btVolume", QStyle::SP_DriveHDIcon);
  btPlaceholder = IconButton(pnTop, "btPlaceholder", QStyle::SP_FileDialogListView);
  Top->addWidget(Label("lblMailDir", leMailDir), 0, 0);
  Top->addWidget(leMailDir, 0, 1);
  Top->addWidget(btShowFiles, 0, 2);
  Top->addWidget(Label("lblProfile", leProfile), 1, 0);
  Top->addWidget(leProfile, 1, 1);
  Top->addWidget(btSelectProfile, 1, 2);
  Top->addWidget(Label("lblBackupDir", leBackupDir), 2, 0);
  auto* DirRow = new QHBoxLayout();
  DirRow->addWidget(leBackupDir, 1);
  DirRow->addWidget(btVolume);
  DirRow->addWidget(btPlaceholder);
  Top->addLayout(DirRow, 2, 1);
  Top->addWidget(btSelectDir, 2, 2);
  Top->setColumnStretch(1, 1);
  Main->addWidget(pnTop);

  // Backup group: commands on the left, the option pages on the right.
  gbBackup = new QGroupBox(this);
  gbBackup->setObjectName("gbBackup");
  auto* BackupLayout = new QVBoxLayout(gbBackup);
  auto* Commands = new QGridLayout();
  btStartBackup = TextButton(gbBackup, "btStartBackup");
  btSchedule = TextButton(gbBackup, "btSchedule");
  btShortcut = TextButton(gbBackup, "btShortcut");
  btShowLog = TextButton(gbBackup, "btShowLog");
  cbCalendar = new QCheckBox(gbBackup);
  cbCalendar->setObjectName("cbCalendar");
  Commands->addWidget(btStartBackup, 0, 0);
  Commands->addWidget(btShowLog, 0, 1);
  Commands->addWidget(btSchedule, 1, 0);
  Commands->addWidget(btShortcut, 1, 1);
  Commands->addWidget(cbCalendar, 2, 0, 1, 2);
  BackupLayout->addLayout(Commands);

  pcOptions = new QTabWidget(gbBackup);
  pcOptions->setObjectName("pcOptions");
  // Settings
  auto* tsSettings = new QWidget();
  tsSettings->setObjectName("tsSettings");
  auto* SettingsLayout = new QVBoxLayout(tsSettings);
  gbEncrypt = new QGroupBox(tsSettings);
  gbEncrypt->setObjectName("gbEncrypt");
  // The tick in the group's title is the encryption option itself, so there is no separate check
  // box for it.
  gbEncrypt->setCheckable(true);
  auto* EncLayout = new QHBoxLayout(gbEncrypt);
  cbFixPwd = new QCheckBox(gbEncrypt);
  cbFixPwd->setObjectName("cbFixPwd");
  btPwd = new QToolButton(gbEncrypt);
  btPwd->setObjectName("btPwd");
  EncLayout->addWidget(cbFixPwd, 1);
  EncLayout->addWidget(btPwd);
  rgLog = new QGroupBox(tsSettings);
  rgLog->setObjectName("rgLog");
  auto* LogLayout = new QHBoxLayout(rgLog);
  rbShort = new QRadioButton(rgLog);
  rbShort->setObjectName("rbShort");
  rbLong = new QRadioButton(rgLog);
  rbLong->setObjectName("rbLong");
  LogLayout->addWidget(rbShort);
  LogLayout->addWidget(rbLong);
  LogLayout->addStretch(1);
  SettingsLayout->addWidget(gbEncrypt);
  SettingsLayout->addWidget(rgLog);
  SettingsLayout->addStretch(1);
  // The page titles stay empty here. Retranslate sets them by index, 0 to 3, so a new page or
  // another order needs the same change there.
  pcOptions->addTab(tsSettings, QString());
  // Options
  auto* tsOptions = new QWidget();
  tsOptions->setObjectName("tsOptions");
  auto* OptLayout = new QGridLayout(tsOptions);
  cbSync = new QCheckBox(tsOptions);
  cbSync->setObjectName("cbSync");
  cbSyncRecycle = new QCheckBox(tsOptions);
  cbSyncRecycle->setObjectName("cbSyncRecycle");
  cbMail = new QCheckBox(tsOptions);
  cbMail->setObjectName("cbMail");
  btMailEdit = TextButton(tsOptions, "btMailEdit");
  cbNoComp = new QCheckBox(tsOptions);
  cbNoComp->setObjectName("cbNoComp");
  OptLayout->addWidget(cbSync, 0, 0, 1, 2);
  OptLayout->addWidget(cbSyncRecycle, 1, 0, 1, 2);
  OptLayout->addWidget(cbMail, 2, 0);
  OptLayout->addWidget(btMailEdit, 2, 1);
  OptLayout->addWidget(cbNoComp, 3, 0, 1, 2);
  OptLayout->setRowStretch(4, 1);
  OptLayout->setColumnStretch(0, 1);
  pcOptions->addTab(tsOptions, QString());
  // Status window
  auto* tsStatus = new QWidget();
  tsStatus->setObjectName("tsStatus");
  auto* StatusLayout = new QGridLayout(tsStatus);
  // Filled in Retranslate, since its entries are translated texts.
  cbxStatus = new QComboBox(tsStatus);
  cbxStatus->setObjectName("cbxStatus");
  auto* lblStatus = new QLabel(tsStatus);
  lblStatus->setObjectName("lblStatus");
  SetLabelOf(lblStatus, cbxStatus);
  lblWait = new QLabel(tsStatus);
  lblWait->setObjectName("lblWait");
  edWait = new QSpinBox(tsStatus);
  edWait->setObjectName("edWait");
  // The spin box clamps what ShowOptions puts in: a stored delay of 0 is shown as 1 and one of 120
  // as 99, and the next ReadOptions takes the shown number into the options.
  edWait->setRange(1, 99);
  SetLabelOf(lblWait, edWait);
  cbOnTop = new QCheckBox(tsStatus);
  cbOnTop->setObjectName("cbOnTop");
  StatusLayout->addWidget(lblStatus, 0, 0, 1, 2);
  StatusLayout->addWidget(cbxStatus, 1, 0, 1, 2);
  StatusLayout->addWidget(lblWait, 2, 0);
  StatusLayout->addWidget(edWait, 2, 1);
  StatusLayout->addWidget(cbOnTop, 3, 0, 1, 2);
  StatusLayout->setRowStretch(4, 1);
  StatusLayout->setColumnStretch(0, 1);
  pcOptions->addTab(tsStatus, QString());
  // Selections
  auto* tsSelections = new QWidget();
  tsSelections->setObjectName("tsSelections");
  auto* SelLayout = new QGridLayout(tsSelections);
  auto* lblExclFiles = new QLabel(tsSelections);
  lblExclFiles->setObjectName("lblExclFiles");
  auto* lblExclTypes = new QLabel(tsSelections);
  lblExclTypes->setObjectName("lblExclTypes");
  lbExclFiles = new QListWidget(tsSelections);
  lbExclFiles->setObjectName("lbExclFiles");
  lbExclTypes = new QListWidget(tsSelections);
  lbExclTypes->setObjectName("lbExclTypes");
  SetLabelOf(lblExclFiles, lbExclFiles);
  SetLabelOf(lblExclTypes, lbExclTypes);
  btExclFiles = TextButton(tsSelections, "btExclFiles");
  btExclTypes = TextButton(tsSelections, "btExclTypes");
  SelLayout->addWidget(lblExclFiles, 0, 0);
  SelLayout->addWidget(lblExclTypes, 0, 1);
  SelLayout->addWidget(lbExclFiles, 1, 0);
  SelLayout->addWidget(lbExclTypes, 1, 1);
  SelLayout->addWidget(btExclFiles, 2, 0);
  SelLayout->addWidget(btExclTypes, 2, 1);
  pcOptions->addTab(tsSelections, QString());
  pcOptions->setUsesScrollButtons(false);
  BackupLayout->addWidget(pcOptions, 1);
  Main->addWidget(gbBackup, 1);

  auto* Lower = new QHBoxLayout();
  gbRestore = new QGroupBox(this);
  gbRestore->setObjectName("gbRestore");
  auto* RestoreLayout = new QHBoxLayout(gbRestore);
  btStartRestore = TextButton(gbRestore, "btStartRestore");
  RestoreLayout->addWidget(btStartRestore);
  gbTools = new QGroupBox(this);
  gbTools->setObjectName("gbTools");
  auto* ToolsLayout = new QHBoxLayout(gbTools);
  btMove = TextButton(gbTools, "btMove");
  ToolsLayout->addWidget(btMove);
  Lower->addWidget(gbRestore, 1);
  Lower->addWidget(gbTools, 1);
  Main->addLayout(Lower);

  auto* Bottom = new QHBoxLayout();
  lbProgram = new QLabel(this);
  lbProgram->setObjectName("lbProgram");
  btInfo = TextButton(this, "btInfo");
  btInfo->setIcon(style()->standardIcon(QStyle::SP_MessageBoxInformation));
  btHelp = TextButton(this, "btHelp");
  btHelp->setIcon(style()->standardIcon(QStyle::SP_DialogHelpButton));
  btQuit = TextButton(this, "btQuit");
  btQuit->setIcon(style()->standardIcon(QStyle::SP_DialogCloseButton));
  Bottom->addWidget(lbProgram, 1);
  Bottom->addWidget(btInfo);
  Bottom->addWidget(btHelp);
  Bottom->addWidget(btQuit);
  Main->addLayout(Bottom);

  // Commands run after the click has been delivered: many open a modal
  // dialog, and a click through the accessibility interface waits for its
  // answer until the slot returns.
  const auto Queued = Qt::QueuedConnection;
  connect(btSelectDir, &QToolButton::clicked, this, &TMainForm::SelectBackupDir, Queued);
  connect(btVolume, &QToolButton::clicked, this, &TMainForm::UseVolumeName, Queued);
  connect(btPlaceholder, &QToolButton::clicked, this, &TMainForm::InsertPlaceholder, Queued);
  connect(btSelectProfile, &QToolButton::clicked, this, &TMainForm::SelectProfileCmd, Queued);
  connect(btShowFiles, &QToolButton::clicked, this, &TMainForm::ShowFiles, Queued);
  connect(btStartBackup, &QPushButton::clicked, this, &TMainForm::StartBackup, Queued);
  connect(btSchedule, &QPushButton::clicked, this, &TMainForm::CreateScheduledTask, Queued);
  connect(btShortcut, &QPushButton::clicked, this, &TMainForm::CreateShortcut, Queued);
  connect(btShowLog, &QPushButton::clicked, this, &TMainForm::ShowLog, Queued);
  connect(btPwd, &QToolButton::clicked, this, &TMainForm::EnterPassword, Queued);
  connect(btMailEdit, &QPushButton::clicked, this, &TMainForm::EditMail, Queued);
  connect(btExclFiles, &QPushButton::clicked, this, [this] { EditExcluded(true); }, Queued);
  connect(btExclTypes, &QPushButton::clicked, this, [this] { EditExcluded(false); }, Queued);
  connect(btStartRestore, &QPushButton::clicked, this, &TMainForm::StartRestore, Queued);
  connect(btMove, &QPushButton::clicked, this, &TMainForm::MoveMailData, Queued);
  connect(btInfo, &QPushButton::clicked, this, &TMainForm::ShowAbout, Queued);
  connect(btHelp, &QPushButton::clicked, this, &TMainForm::ShowHelp, Queued);
  connect(btQuit, &QPushButton::clicked, this, &TMainForm::Quit, Queued);
  auto* Help = new QShortcut(QKeySequence(Qt::Key_F1), this);
  connect(Help, &QShortcut::activated, this, &TMainForm::ShowHelp);

  // Options: each change counts, so that "Quit" saves the task.
  connect(leBackupDir, &QLineEdit::textEdited, this, [this](const QString& Text) {
    FApp.SetDestDir(FromQ(Text));
    SetChanged();
  });
  // Remembers the caret for InsertPlaceholder, which puts its text there after the button was
  // clicked.
  connect(leBackupDir, &QLineEdit::cursorPositionChanged, this,
          [this](int, int New) { FCaretPos = New; });
  // Switching encryption on turns a CryptMode of 0 into 1, while another mode is kept. Switching
  // it off leaves CryptMode alone, so the mode is still there when encryption comes back.
  connect(gbEncrypt, &QGroupBox::toggled, this, [this](bool On) {
    if (FUpdating) return;
    if (On && FApp.Options.CryptMode == 0) FApp.Options.CryptMode = 1;
    FApp.Options.Encrypt = On;
    UpdateEnabled();
    SetChanged();
  });
  // clicked comes from the user and not from setChecked, so ShowOptions can tick the box without
  // opening the password dialog. The same holds for cbMail and its mail dialog below.
  connect(cbFixPwd, &QCheckBox::clicked, this, &TMainForm::FixPasswordClicked,
          Qt::QueuedConnection);
  connect(cbSync, &QCheckBox::toggled, this, [this](bool On) {
    if (FUpdating) return;
    FApp.Options.Sync = On;
    // The Trash option depends on synchronisation, so it is cleared along with it and does not
    // come back by itself when cbSync is ticked again.
    if (!On) cbSyncRecycle->setChecked(false);
    UpdateEnabled();
    SetChanged();
  });
  connect(cbMail, &QCheckBox::clicked, this, &TMainForm::MailClicked, Qt::QueuedConnection);
  // These boxes have no rule of their own: SetChanged reads their state through ReadOptions.
  for (QCheckBox* Box : {cbSyncRecycle, cbNoComp, cbCalendar, cbOnTop})
    connect(Box, &QCheckBox::toggled, this, [this] {
      if (!FUpdating) SetChanged();
    });
  // The two radio buttons share a parent and exclude each other, so choosing "Long" also toggles
  // "Short". One connection covers both directions.
  connect(rbShort, &QRadioButton::toggled, this, [this] {
    if (!FUpdating) SetChanged();
  });
  connect(cbxStatus, &QComboBox::currentIndexChanged, this, [this] {
    if (FUpdating) return;
    UpdateEnabled();
    SetChanged();
  });
  connect(edWait, &QSpinBox::valueChanged, this, [this] {
    if (!FUpdating) SetChanged();
  });
}

// Sets the visible texts, and can run again on a form in use because the selected status entry is
// carried over.
void TMainForm::Retranslate() {
  setWindowTitle(ZvTr("Backup and restore Thunderbird mail data"));
  findChild<QLabel*>("lblMailDir")->setText(ZvTr("&Mail directory"));
  findChild<QLabel*>("lblProfile")->setText(ZvTr("Mail &profile"));
  findChild<QLabel*>("lblBackupDir")->setText(ZvTr("&Backup directory"));
  SetButtonTip(btSelectDir, ZvTr("Select backup directory"));
  SetButtonTip(btVolume, ZvTr("Use volume label instead of mount point"));
  SetButtonTip(btPlaceholder, ZvTr("Insert placeholder"));
  SetButtonTip(btSelectProfile, ZvTr("Select Thunderbird profile"));
  SetButtonTip(btShowFiles, ZvTr("Show files"));
  gbBackup->setTitle(ZvTr("Backup mail data"));
  btStartBackup->setText(ZvTr("&Start backup"));
  btSchedule->setText(ZvTr("Create scheduled &task"));
  btShortcut->setText(ZvTr("Create &desktop shortcut to start backup"));
  btShowLog->setText(ZvTr("Show backup &log file"));
  cbCalendar->setText(ZvTr("Include &calendar data"));
  pcOptions->setTabText(0, ZvTr("Settings"));
  pcOptions->setTabText(1, ZvTr("Options"));
  pcOptions->setTabText(2, ZvTr("Status window"));
  pcOptions->setTabText(3, ZvTr("Selections"));
  gbEncrypt->setTitle(ZvTr("Encrypt files"));
  cbFixPwd->setText(ZvTr("Use fixed password"));
  btPwd->setText(ZvTr("Password..."));
  btPwd->setToolTip(ZvTr("Enter fixed password for this task"));
  rgLog->setTitle(ZvTr("Log file"));
  rbShort->setText(ZvTr("Short"));
  rbLong->setText(ZvTr("Long"));
  cbSync->setText(ZvTr("Synchronize backup directory"));
  cbSyncRecycle->setText(ZvTr("Use Trash"));
  cbMail->setText(ZvTr("Send mail after backup"));
  btMailEdit->setText(ZvTr("Edit"));
  cbNoComp->setText(ZvTr("No compression"));
  findChild<QLabel*>("lblStatus")->setText(ZvTr("Status &window:"));
  // Read before clear() drops the entries. On the first run the box is empty and the index is -1,
  // which becomes stDelay below.
  const int Index = cbxStatus->currentIndex();
  // clear(), the first addItem and setCurrentIndex can change the current index; without the flag
  // the handler would copy a passing state into the options and mark the task as changed.
  FUpdating = true;
  cbxStatus->clear();
  // The position of an entry is the status mode: ShowOptions selects by O.StatusMode and
  // ReadOptions stores currentIndex(). The order here must therefore match the st... constants.
  for (const char* Item : {N_("Wait for prompt"), N_("Close automatically"), N_("Not visible"),
                           N_("Wait only on error"), N_("Not visible except on errors")})
    cbxStatus->addItem(ZvTr(Item));
  cbxStatus->setCurrentIndex(Index < 0 ? stDelay : Index);
  FUpdating = false;
  lblWait->setText(ZvTr("Status display time:"));
  edWait->setSuffix(" s");
  cbOnTop->setText(ZvTr("Show always on top"));
  findChild<QLabel*>("lblExclFiles")->setText(ZvTr("Excluded files"));
  findChild<QLabel*>("lblExclTypes")->setText(ZvTr("Excluded file types"));
  lbExclFiles->setAccessibleName(ZvTr("Excluded files"));
  lbExclTypes->setAccessibleName(ZvTr("Excluded file types"));
  btExclFiles->setText(ZvTr("Edit"));
  btExclFiles->setAccessibleName(ZvTr("Edit excluded files"));
  btExclTypes->setText(ZvTr("Edit"));
  btExclTypes->setAccessibleName(ZvTr("Edit excluded file types"));
  gbRestore->setTitle(ZvTr("Restore mail data"));
  btStartRestore->setText(ZvTr("Start &restore"));
  gbTools->setTitle(ZvTr("Tools"));
  btMove->setText(ZvTr("Mo&ve mail data"));
  btInfo->setText(ZvTr("Info"));
  btInfo->setToolTip(ZvTr("Info about the program"));
  btHelp->setText(ZvTr("Help"));
  btHelp->setToolTip(ZvTr("Program help"));
  btQuit->setText(ZvTr("&Quit"));
  btQuit->setToolTip(ZvTr("Quit program and save settings"));
}

// Fills the form from TMailBackup. It runs twice at the start, from RunMailBackupWindow and again
// from FormShow, which does no harm since it just shows values.
void TMainForm::Prepare() {
  lbProgram->setText(ToQ(ProgramVersionText(3) + "\n" + UserNameText()));
  // Without a user manager no timer can be made: the button is off and
  // says why, as in the main window.
  const std::string SchedulerOff = FSeams.SchedulerError ? FSeams.SchedulerError() : std::string();
  // SchedulerOff is empty both when scheduling works and when the seam is not set; in either case
  // the button is enabled and its tip is cleared.
  btSchedule->setEnabled(SchedulerOff.empty());
  btSchedule->setToolTip(ToQ(SchedulerOff));
  leBackupDir->setText(ToQ(FApp.DestDir));
  ShowProfile();
  ShowOptions();
}

void TMainForm::ShowProfile() {
  leMailDir->setText(ToQ(FApp.MailDirText()));
  leProfile->setText(ToQ(FApp.ProfileDisplayName()));
}

void TMainForm::ShowOptions() {
  // Without the flag the first setChecked that changes a box would lead to SetChanged, and
  // ReadOptions would overwrite O, a reference to the live options, with widgets that still show
  // the old values.
  FUpdating = true;
  const TProfileTaskOptions& O = FApp.Options;
  cbCalendar->setChecked(O.Calendar);
  gbEncrypt->setChecked(O.Encrypt);
  cbFixPwd->setChecked(O.FixPassword);
  (O.LogOption == 1 ? rbLong : rbShort)->setChecked(true);
  cbSync->setChecked(O.Sync);
  // A stored Trash option is shown ticked just together with synchronisation, matching what
  // ReadOptions would read back.
  cbSyncRecycle->setChecked(O.Sync && O.UseRecycler);
  cbMail->setChecked(O.MailMode != mmNone);
  cbNoComp->setChecked(O.NoCompression);
  cbxStatus->setCurrentIndex(O.StatusMode);
  edWait->setValue(O.WaitDelay);
  cbOnTop->setChecked(O.OnTop);
  ShowExcludedLists();
  FUpdating = false;
  // The handlers returned early while the flag was set, so the dependent controls are brought up
  // to date here.
  UpdateEnabled();
}

void TMainForm::ShowExcludedLists() {
  lbExclFiles->clear();
  for (const std::string& S : CommaTextToList(FApp.Options.ExcludedFiles))
    lbExclFiles->addItem(ToQ(S));
  lbExclTypes->clear();
  for (const std::string& S : CommaTextToList(FApp.Options.ExcludedTypes))
    lbExclTypes->addItem(ToQ(S));
}

// Copies the widgets into the options. Passwords, mail data, mail mode and the exclusion lists are
// not read here, because their commands write them into the options directly.
void TMainForm::ReadOptions() {
  TProfileTaskOptions& O = FApp.Options;
  O.Calendar = cbCalendar->isChecked();
  O.Encrypt = gbEncrypt->isChecked();
  // A dependent option counts only with the one above it: with encryption off and cbFixPwd still
  // ticked, FixPassword becomes false. UseRecycler follows Sync in the same way.
  O.FixPassword = O.Encrypt && cbFixPwd->isChecked();
  O.LogOption = rbLong->isChecked() ? 1 : 0;
  O.Sync = cbSync->isChecked();
  O.UseRecycler = O.Sync && cbSyncRecycle->isChecked();
  O.NoCompression = cbNoComp->isChecked();
  O.StatusMode = cbxStatus->currentIndex();
  O.WaitDelay = edWait->value();
  O.OnTop = cbOnTop->isChecked();
}

void TMainForm::UpdateEnabled() {
  cbFixPwd->setEnabled(gbEncrypt->isChecked());
  btPwd->setEnabled(gbEncrypt->isChecked() && cbFixPwd->isChecked());
  cbSyncRecycle->setEnabled(cbSync->isChecked());
  // Stays enabled even while cbMail is off, because EditMail ticks the box itself before it opens
  // the dialog.
  btMailEdit->setEnabled(true);
  const int Mode = cbxStatus->currentIndex();
  // The display time matters for the two modes that wait for a while; for the others its label and
  // field are hidden, though their value is still read.
  const bool Wait = Mode == stDelay || Mode == stErrorWait;
  lblWait->setVisible(Wait);
  edWait->setVisible(Wait);
}

// The end of each change made by the user. Quit relies on the mark: SaveTaskIfChanged is called
// there without a comparison of its own.
void TMainForm::SetChanged() {
  ReadOptions();
  FApp.Changed = true;
}

// The last checks before the window opens, in the order prerequisites, backup folder, profile.
// False ends the window's start, and RunMailBackupWindow returns 1.
bool TMainForm::FormShow() {
  Prepare();
  if (!FApp.CheckPrerequisites()) return false;
  if (FApp.DestDir.empty()) {
    std::string Folder = FApp.Places.Documents;
    TShellDirDialog Dialog(this);
    Dialog.LoadFromIni(FApp.IniName, "Directories");
    std::string Dir = Folder;
    if (!Dialog.Execute(_("Select destination directory"), false, false, false, Folder, Dir)) {
      // The program cannot go on without one: it says so before it ends.
      const std::string Why = _("No destination directory selected: the program ends.");
      // Written to the error stream as well as shown, so a start from a terminal leaves the reason
      // there too.
      std::fprintf(stderr, "%s\n", Why.c_str());
      InfoDialog(Why);
      return false;
    }
    FApp.SetDestDir(RemovePathDelimiter(Dir));
    leBackupDir->setText(ToQ(FApp.DestDir));
  }
  // A profile must be chosen when none is stored, when the stored one is no longer in the list, or
  // when it has no task name. Giving up the choice ends the start.
  if (FApp.MailProfile.empty() || FApp.Profiles.NotInList(FApp.MailProfile) ||
      FApp.BuTaskName.empty()) {
    if (!FApp.ChooseProfile()) return false;
  }
  // Shown again because the folder and the profile may have changed since Prepare filled the form.
  ShowProfile();
  ShowOptions();
  return true;
}

// ---- Commands ----

void TMainForm::SelectBackupDir() {
  TShellDirDialog Dialog(this);
  Dialog.LoadFromIni(FApp.IniName, "Directories");
  // The dialog opens at the part of the folder that PathBeforePlaceholder returns. The choice then
  // replaces the whole field, including placeholders typed into it.
  std::string Dir = PathBeforePlaceholder(FApp.RealDir);
  if (!Dialog.Execute(_("Select destination directory"), false, false, false,
                      FApp.Places.Documents, Dir))
    return;
  FApp.SetDestDir(RemovePathDelimiter(Dir));
  leBackupDir->setText(ToQ(FApp.DestDir));
  SetChanged();
}

void TMainForm::UseVolumeName() {
  const std::string Volume = MakeVolumePath(FromQ(leBackupDir->text()));
  // No volume path for this folder: the field and the options stay as they are.
  if (Volume.empty()) return;
  FApp.SetDestDir(Volume);
  leBackupDir->setText(ToQ(Volume));
  SetChanged();
}

void TMainForm::InsertPlaceholder() {
  const std::string Ph = SelectPlaceholderUi(
      ToTPoint(CornerPos(btPlaceholder, TCorner::BottomLeft)), ptTime, std::string());
  if (Ph.empty()) return;
  // Refused before the text is touched when the mail folder itself has no volume path.
  if (Ph == "%volume%" && MakeVolumePath(FApp.MailDir).empty()) {
    ErrorDialogAt(ToTPoint(CornerPos(btPlaceholder, TCorner::BottomLeft)),
                  _("Placeholder for volume name is only available for source directories on "
                    "same drive!"),
                  dmActiveForm);
    return;
  }
  QString Text = leBackupDir->text();
  // A caret that was not yet reported or lies beyond the text means the end. In "/mnt/backup" with
  // its 11 characters, caret 5 gives "/mnt/%volume%backup", while caret 20 appends at 11.
  const int At = FCaretPos < 0 || FCaretPos > Text.size() ? Text.size() : FCaretPos;
  Text.insert(At, ToQ(Ph));
  leBackupDir->setText(Text);
  leBackupDir->setFocus();
  // setText sends no textEdited, so the new folder is handed over here.
  FApp.SetDestDir(FromQ(Text));
  SetChanged();
}

void TMainForm::SelectProfileCmd() {
  // False has two meanings: the user cancelled, and the window goes on with the old profile, or no
  // profile was found at all, and the window closes after the message.
  if (!FApp.ChooseProfile()) {
    if (!FApp.ProfFound) {
      ErrorDialogAt(kDefaultDialogPos, FApp.NoProfilesText(), dmActiveForm);
      close();
    }
    return;
  }
  ShowProfile();
  ShowOptions();
}

void TMainForm::ShowFiles() {
  // The label's text serves as the caption, without the "&" that marks its access key: "Mail
  // &profile" becomes "Mail profile: " and the name.
  ShowDirectoryFiles(FromQ(findChild<QLabel*>("lblProfile")->text().remove('&')) + ": " +
                         FApp.MailProfile,
                     FApp.MailDir);
}

void TMainForm::StartBackup() {
  // Read once more so that the run uses what the window shows at this moment, whether or not a
  // change handler has run.
  ReadOptions();
  FApp.RunBackup(false);
}

std::string TMainForm::BackupGroupCaption() const { return FromQ(gbBackup->title()); }

std::string TMainForm::ProfileFieldText() const { return FromQ(leProfile->text()); }

// Each check ends the command before the wizard opens: no task name (without a message), no backup
// folder, no working scheduler, or a start that PrepareStartOfBackup turns down.
void TMainForm::CreateScheduledTask() {
  ReadOptions();
  if (FApp.BuTaskName.empty()) return;
  if (FApp.RealDir.empty()) {
    ErrorDialogAt(ToTPoint(CornerPos(pnTop, TCorner::BottomLeft, QPoint(20, -5))),
                  std::string(_("Destination")) + ": " + _("No directory specified!"), dmActiveForm);
    return;
  }
  if (FSeams.SchedulerError) {
    if (const std::string Error = FSeams.SchedulerError(); !Error.empty()) {
      ErrorDialogAt(ToTPoint(CornerPos(pnTop, TCorner::BottomLeft, QPoint(20, -5))), Error, dmActiveForm);
      return;
    }
  }
  if (!FApp.PrepareStartOfBackup()) return;
  // The option text is the profile name followed directly by the status options. No blank is added
  // between them, so the status options have to begin with one.
  if (FSeams.ScheduleTask)
    FSeams.ScheduleTask(*this, FApp.MailProfile,
                        QuoteIfBlank(FApp.MailProfile) + FApp.WindowStatusOptions());
}

void TMainForm::CreateShortcut() {
  ReadOptions();
  if (FApp.BuTaskName.empty()) return;
  if (FApp.RealDir.empty()) {
    ErrorDialogAt(ToTPoint(CornerPos(pnTop, TCorner::BottomLeft, QPoint(20, -5))),
                  std::string(_("Destination")) + ": " + _("No directory specified!"),
                  dmActiveForm);
    return;
  }
  TMailShortcut Shortcut = FApp.ShortcutProposal();
  // The dialog gets the proposal by reference and may change it. A seam that is not set takes the
  // proposal as it stands.
  if (FSeams.EditShortcut && !FSeams.EditShortcut(*this, Shortcut)) return;
  // The message is shown on success; nothing is reported here when CreateShortcut returns false.
  if (FApp.CreateShortcut(Shortcut, DesktopDir, ProgramFile))
    InfoDialogAt(ToTPoint(CornerPos(pnTop, TCorner::BottomLeft, QPoint(20, -5))),
                 SafeFormat(_("Desktop shortcut \"%s\" created."), {Shortcut.Name}),
                 dmActiveForm);
}

void TMainForm::ShowLog() {
  const std::string Log = GetTaskLogName(FApp.BuTaskName);
  std::error_code ec;
  // With an error code instead of an exception, a path that cannot be examined is reported as a
  // missing log.
  if (!fs::exists(Log, ec)) {
    ErrorDialogAt(ToTPoint(CornerPos(pnTop, TCorner::BottomLeft, QPoint(20, -5))),
                  std::string(_("Log file not found: ")) + Log, dmActiveForm);
    return;
  }
  TShowTextCall Call = LogFileCall(_("Show log file"), Log, "Zembra -");
  Call.Pos = ToTPoint(CornerPos(pnTop, TCorner::BottomLeft));
  // The log prints as the main program prints it.
  TPrinterSettings Printer;
  // Printer exists before the try block, so the log is shown whether or not the settings could be
  // read.
  try {
    LoadPrinterSettings(TMemIniFile(FApp.MainIni), "Printer", Printer);
  } catch (const std::exception&) {
    // An unreadable settings file leaves the viewer's defaults.
  }
  ShowTextFile(Call, Printer);
}

// Ticking the box asks for a password at once. Unticking it clears the password, so the next tick
// asks anew.
void TMainForm::FixPasswordClicked(bool Checked) {
  if (Checked) {
    std::string Pwd;
    if (!InputNewPasswordAt(ToTPoint(CornerPos(cbFixPwd, TCorner::BottomLeft)),
                            _("File encryption"), Pwd, true, false, 8)) {
      // A cancelled entry puts the box back to the unticked state it had before the click.
      // setChecked sends no clicked, so this method is not entered again, and the task is not
      // marked as changed.
      cbFixPwd->setChecked(false);
      FApp.Options.CryptPwd.clear();
      UpdateEnabled();
      return;
    }
    FApp.Options.CryptPwd = Pwd;
  } else {
    FApp.Options.CryptPwd.clear();
  }
  UpdateEnabled();
  SetChanged();
}

// Replaces the fixed password while the option stays on. Unlike in FixPasswordClicked, a cancelled
// dialog keeps the password already set.
void TMainForm::EnterPassword() {
  std::string Pwd;
  if (!InputNewPasswordAt(ToTPoint(CornerPos(btPwd, TCorner::BottomLeft)), _("File encryption"),
                          Pwd, true, false, 8))
    return;
  FApp.Options.CryptPwd = Pwd;
  SetChanged();
}

void TMainForm::MailClicked(bool Checked) {
  if (!Checked) {
    // Switching mail off drops the mode and keeps MailData, so the dialog shows the earlier
    // entries when the box is ticked again.
    FApp.Options.MailMode = mmNone;
    SetChanged();
    return;
  }
  TMailMode Mode = mmAlways;
  // The dialog edits copies, and both are taken over together when it is confirmed. A cancelled
  // dialog thus cannot leave half of a change in the options.
  TMailData Data = FApp.Options.MailData;
  if (ShowMailDialog(FromQ(gbBackup->title()), Data, Mode, this)) {
    FApp.Options.MailData = Data;
    FApp.Options.MailMode = Mode;
  }
  // The box follows the mode and not the click: after a cancelled dialog with mail off it goes
  // back to unticked.
  cbMail->setChecked(FApp.Options.MailMode != mmNone);
  SetChanged();
}

void TMainForm::EditMail() {
  if (!cbMail->isChecked()) {
    cbMail->setChecked(true);
    // setChecked sends no clicked, so the dialog has to be started by a direct call.
    MailClicked(true);
    return;
  }
  TMailMode Mode = FApp.Options.MailMode;
  TMailData Data = FApp.Options.MailData;
  if (!ShowMailDialog(FromQ(gbBackup->title()), Data, Mode, this)) return;
  FApp.Options.MailData = Data;
  FApp.Options.MailMode = Mode;
  cbMail->setChecked(Mode != mmNone);
  SetChanged();
}

void TMainForm::EditExcluded(bool Files) {
  // A reference into the options: assigning to Text below changes the excluded files or types of
  // the task itself, and a cancelled dialog returns before that.
  std::string& Text = Files ? FApp.Options.ExcludedFiles : FApp.Options.ExcludedTypes;
  const QString Title = findChild<QLabel*>(Files ? "lblExclFiles" : "lblExclTypes")->text();
  std::vector<std::string> List = CommaTextToList(Text);
  std::string Result = Text;
  TSelectOptions Options;
  if (!SelectFromList(ToTPoint(mapToGlobal(QPoint(0, 0))), FromQ(Title), _("Filter expressions:"),
                      std::string(), Options, 1, tcNone,
                      Files ? kDefaultExcludedFiles : kDefaultExcludedTypes, List, Result))
    return;
  Text = ListToCommaText(List);
  // The lists show the options and not the dialog's result, so they are refreshed after Text has
  // been written.
  ShowExcludedLists();
  SetChanged();
}

void TMainForm::StartRestore() {
  ReadOptions();
  FApp.StartRestore();
  // The profile fields are refreshed whatever the restore did; the option widgets are left alone.
  ShowProfile();
}

void TMainForm::MoveMailData() {
  FApp.MoveMailData();
  // The move can give the profile another mail folder, which the read-only fields would otherwise
  // not show.
  ShowProfile();
}

void TMainForm::ShowAbout() {
  InfoDialogAt(ToTPoint(CornerPos(btInfo, TCorner::TopLeft, QPoint(30, 0))),
               AboutText(FApp.Places.MainProgram, GetAppVersionText(3, "6.0.0"), 3), dmActiveForm);
}

void TMainForm::ShowHelp() { ShowHelpTopic("zv-mabu.html"); }

// Of the ways to close the window this is the one that calls SaveTaskIfChanged; closing it by the
// title bar or Escape goes straight to closeEvent, which calls SaveSettings.
void TMainForm::Quit() {
  ReadOptions();
  FApp.SaveTaskIfChanged();
  close();
}

// Escape reaches a Qt dialog as reject(), which by default hides it without a close event. Going
// through close() makes closeEvent store the window position in that case too.
void TMainForm::reject() { close(); }

void TMainForm::closeEvent(QCloseEvent* Event) {
  // The flag is set before saving, so a second close event neither stores the position again nor
  // calls SaveSettings twice.
  if (!FClosing) {
    FClosing = true;
    FApp.Settings.Left = x();
    FApp.Settings.Top = y();
    FApp.SaveSettings();
  }
  TZvDialog::closeEvent(Event);
  // Ends the dialog with mrCancel whichever way it was closed, so Execute returns to
  // RunMailBackupWindow.
  done(mrCancel);
}

int RunMailBackupWindow(TMailBackup& App, TQtMailBackupHost& Host) {
  TMainForm Form(App, WizardMailBackupSeams());
  // The host keeps a plain pointer to this local form. It must be cleared on each way out, or the
  // host would go on using a form that no longer exists.
  Host.SetForm(&Form);
  // A negative coordinate stands for no stored position, and the form is then placed by default. 0
  // and 0 is a valid corner and is used.
  if (App.Settings.Left >= 0 && App.Settings.Top >= 0)
    Form.SetPosition(TPoint{App.Settings.Left, App.Settings.Top});
  // Done before FormShow and before Execute shows the window, so the form is filled when it
  // appears.
  Form.Prepare();
  if (!Form.FormShow()) {
    Host.SetForm(nullptr);
    return 1;
  }
  Form.Execute();
  Host.SetForm(nullptr);
  return 0;
}

}  // namespace zvmailbackup
