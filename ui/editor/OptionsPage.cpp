/*
 * Builds the option groups of a backup task and keeps them in step with the task data in both
 * directions. User input goes from a handler straight into Task and is then announced with
 * Change(), while Show() runs the other way and fills the widgets from Task and from the computed
 * enabled states. Setting a box or radio button in code also fires its toggled signal, so those
 * handlers do nothing while Showing is set. Dialogs work mostly on copies that are written back
 * only after they are accepted. The panes in FPanes differ: their edits wait for their own apply
 * button, and Show() spares them until then.
 */
#include "ui/editor/OptionsPage.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QLabel>
#include <QRadioButton>
#include <QTimer>
#include <QVBoxLayout>

#include "core/MessageBox.h"
#include "core/Neighbours.h"
#include "core/PathUtils.h"
#include "core/ZvSettings.h"
#include "core/Translate.h"
#include "ui/common/FormUtils.h"
#include "ui/common/AccountDlg.h"
#include "ui/common/UiTexts.h"
#include "core/SettingsLocations.h"
#include "ui/editor/AddProgramsDlg.h"
#include "ui/editor/FilterDlg.h"
#include "ui/editor/OptionPanes.h"
#include "ui/editor/PlaceHolderDlg.h"
#include "ui/editor/SuffixDlg.h"
#include "ui/editor/SyncSuffixDlg.h"
#include "ui/editor/TimeCompareDlg.h"
#include "ui/transfer/BuMailDlg.h"

TOptionsPage::TOptionsPage(TBackupTaskData& ATask, QWidget* Parent) : TEditorPage(ATask, Parent) {
  setObjectName(QStringLiteral("tsOptions"));
  gbSync = new QGroupBox(ZvTr("Synchronize backup directory"), this);
  gbSync->setObjectName(QStringLiteral("gbSync"));
  auto* lblSync = new QLabel(ZvTr("S&ynchronization:"), gbSync);
  lblSync->setObjectName(QStringLiteral("lblSync"));
  cbSync = new QComboBox(gbSync);
  cbSync->setObjectName(QStringLiteral("cbSync"));
  // The item order is the stored value: the index is written to Task.SyncMode as it is, so 0 is
  // "Off" and 3 is "Selected files, delete other". Reordering the items would change the meaning
  // of existing tasks.
  cbSync->addItems({ZvTr("Off"), ZvTr("All files"), ZvTr("Selected files, retain other"),
                    ZvTr("Selected files, delete other")});
  lblSync->setBuddy(cbSync);
  rbSyncBefore = new QRadioButton(ZvTr("Before bac&kup"), gbSync);
  rbSyncBefore->setObjectName(QStringLiteral("rbSyncBefore"));
  rbSyncAfter = new QRadioButton(ZvTr("After &backup"), gbSync);
  rbSyncAfter->setObjectName(QStringLiteral("rbSyncAfter"));
  // The member pointer names the task flag this box stands for, so no handler is connected for it
  // here. The same goes for KeepBakCB and KeepSyncCB.
  cbSyncRecycle = BoundCheck("cbSyncRecycle", ZvTr("&Use Trash"), &TBackupTaskData::UseRecycler);
  auto* SyncLayout = new QGridLayout(gbSync);
  SyncLayout->addWidget(lblSync, 0, 0);
  SyncLayout->addWidget(cbSync, 0, 1, 1, 2);
  SyncLayout->addWidget(rbSyncBefore, 1, 1);
  SyncLayout->addWidget(rbSyncAfter, 1, 2);
  SyncLayout->addWidget(cbSyncRecycle, 2, 1, 1, 2);
  SyncLayout->setColumnStretch(3, 1);
  // activated comes only from a choice by the user, not from setCurrentIndex() in Show(), so this
  // handler needs no test of Showing.
  connect(cbSync, &QComboBox::activated, this, [this](int Mode) { SyncChosen(Mode); });
  // One handler serves both radio buttons. They exclude each other, so choosing "After backup"
  // toggles this one off and stores false.
  connect(rbSyncBefore, &QRadioButton::toggled, this, [this](bool On) {
    if (Showing) return;
    Task.SyncBefore = On;
    Change();
  });

  gbSecCopy = new QGroupBox(ZvTr("Security backup of old file versions"), this);
  gbSecCopy->setObjectName(QStringLiteral("gbSecCopy"));
  KeepBakCB = BoundCheck("KeepBakCB", ZvTr("Durin&g backup"), &TBackupTaskData::KeepBak);
  KeepSyncCB = BoundCheck("KeepSyncCB", ZvTr("During synchroni&zation"), &TBackupTaskData::KeepSync);
  // The page has no letters left for them: they are reached with Tab.
  const auto SettingsButton = [this](const char* Name, const QString& Accessible) {
    auto* Button = new QPushButton(ZvTr("Settings"), gbSecCopy);
    Button->setObjectName(QString::fromLatin1(Name));
    // Inside a dialog, Enter could otherwise press this button while the focus is in another
    // field.
    Button->setAutoDefault(false);
    // Both buttons carry the same caption "Settings"; the accessible name and the tooltip tell
    // them apart.
    Button->setAccessibleName(Accessible);
    Button->setToolTip(Accessible);
    return Button;
  };
  btBakSettings = SettingsButton("btBakSettings", ZvTr("Security copies during backups"));
  btSyncSettings = SettingsButton("btSyncSettings", ZvTr("Security copies during synchronization"));
  auto* SecLayout = new QGridLayout(gbSecCopy);
  SecLayout->addWidget(KeepBakCB, 0, 0);
  SecLayout->addWidget(btBakSettings, 0, 1);
  SecLayout->addWidget(KeepSyncCB, 1, 0);
  SecLayout->addWidget(btSyncSettings, 1, 1);
  SecLayout->setColumnStretch(2, 1);
  // Each box, then its button, as they read.
  setTabOrder(KeepBakCB, btBakSettings);
  // Each call places its second widget right behind its first, so the pairs have to run in this
  // sequence to form one chain.
  setTabOrder(btBakSettings, KeepSyncCB);
  setTabOrder(KeepSyncCB, btSyncSettings);
  connect(btBakSettings, &QPushButton::clicked, this, [this] {
    // FTP is tested first and wins: with BuFtp set and DestMode 4 the result is boFTP, not boZip.
    const TBakOptions Options = Task.BuFtp ? boFTP : Task.DestMode == 4 ? boZip : boDefault;
    if (EditBackupSecCopies(Options, Task.DestMode == 0, Task.BakSec, this)) Change();
  });
  connect(btSyncSettings, &QPushButton::clicked, this, [this] {
    if (EditSyncSecCopies(Task.BuFtp, Task.DestMode == 0, Task.SyncSec, this)) Change();
  });

  gbLog = new QGroupBox(ZvTr("Log file"), this);
  gbLog->setObjectName(QStringLiteral("gbLog"));
  rbDefaultLog = new QRadioButton(ZvTr("Use de&fault log file"), gbLog);
  rbDefaultLog->setObjectName(QStringLiteral("rbDefaultLog"));
  rbTaskLog = new QRadioButton(ZvTr("Use follo&wing log file for current task"), gbLog);
  rbTaskLog->setObjectName(QStringLiteral("rbTaskLog"));
  edLogName = new QLineEdit(gbLog);
  edLogName->setObjectName(QStringLiteral("edLogName"));
  edLogName->setToolTip(ZvTr("Name of log file"));
  edLogName->setAccessibleName(ZvTr("Name of log file"));
  btLogPlaceholder = new QPushButton(ZvTr("Insert place&holder"), gbLog);
  btLogPlaceholder->setObjectName(QStringLiteral("btLogPlaceholder"));
  btLogPlaceholder->setAutoDefault(false);
  btLogTaskName = new QPushButton(ZvTr("Set to na&me of task"), gbLog);
  btLogTaskName->setObjectName(QStringLiteral("btLogTaskName"));
  btLogTaskName->setAutoDefault(false);
  cbDeleteLog = new QCheckBox(ZvTr("Delete p&revious log entries"), gbLog);
  cbDeleteLog->setObjectName(QStringLiteral("cbDeleteLog"));
  lblLogDir = new QLabel(gbLog);
  lblLogDir->setObjectName(QStringLiteral("lblLogDir"));
  // A folder name may contain characters that look like markup; as plain text they are displayed
  // literally.
  lblLogDir->setTextFormat(Qt::PlainText);
  auto* LogLayout = new QGridLayout(gbLog);
  LogLayout->addWidget(rbDefaultLog, 0, 0, 1, 3);
  LogLayout->addWidget(rbTaskLog, 1, 0, 1, 3);
  LogLayout->addWidget(edLogName, 2, 0);
  LogLayout->addWidget(btLogPlaceholder, 2, 1);
  LogLayout->addWidget(btLogTaskName, 2, 2);
  LogLayout->addWidget(cbDeleteLog, 3, 0, 1, 3);
  LogLayout->addWidget(lblLogDir, 4, 0, 1, 3);
  LogLayout->setRowStretch(5, 1);
  LogLayout->setColumnStretch(0, 1);
  // Switching between the two radio buttons fires toggled twice, once for each. Testing On lets
  // only the newly chosen one act, so UseTaskLog() runs once per switch.
  connect(rbDefaultLog, &QRadioButton::toggled, this, [this](bool On) {
    if (!Showing && On) UseTaskLog(false);
  });
  connect(rbTaskLog, &QRadioButton::toggled, this, [this](bool On) {
    if (!Showing && On) UseTaskLog(true);
  });
  connect(edLogName, &QLineEdit::textEdited, this, [this](const QString& Text) {
    Task.TaskLogName = FromQ(Text);
    Change();
  });
  // Runs on Enter or when the field loses the focus, not on each key, so a half-typed name is not
  // given an extension. An empty name stays empty, and a name that already fits does not count as
  // a change.
  connect(edLogName, &QLineEdit::editingFinished, this, [this] {
    // A log file is a ".log" file.
    if (Task.TaskLogName.empty()) return;
    const std::string Named = SetFileExt(Task.TaskLogName, "log", 0);
    if (Named == Task.TaskLogName) return;
    Task.TaskLogName = Named;
    Change();
  });
  connect(btLogTaskName, &QPushButton::clicked, this, [this] {
    Task.TaskLogName = "%taskname%.log";
    Change();
    edLogName->setFocus(Qt::OtherFocusReason);
  });
  connect(btLogPlaceholder, &QPushButton::clicked, this, [this] {
    const std::string Placeholder = SelectPlaceholderBelow(btLogPlaceholder, ptBuLog);
    if (Placeholder.empty()) return;
    // The placeholder goes in at the cursor and replaces any selected text, so the complete text
    // is read back into the task afterwards.
    edLogName->insert(ToQ(Placeholder));
    Task.TaskLogName = FromQ(edLogName->text());
    Change();
  });
  connect(cbDeleteLog, &QCheckBox::toggled, this, [this](bool On) {
    if (Showing) return;
    // Only this one flag is set or cleared; the other bits of TaskProtMode keep their values.
    Task.TaskProtMode = On ? Task.TaskProtMode | kLogDeletePrevious : Task.TaskProtMode & ~kLogDeletePrevious;
    Change();
  });

  gbPrograms = new QGroupBox(ZvTr("External programs"), this);
  gbPrograms->setObjectName(QStringLiteral("gbPrograms"));
  cbPreProg = new QCheckBox(ZvTr("Before backup"), gbPrograms);
  cbPreProg->setObjectName(QStringLiteral("cbPreProg"));
  cbPostProg = new QCheckBox(ZvTr("After backup"), gbPrograms);
  cbPostProg->setObjectName(QStringLiteral("cbPostProg"));
  btProgSettings = new QPushButton(ZvTr("Settings"), gbPrograms);
  btProgSettings->setObjectName(QStringLiteral("btProgSettings"));
  btProgSettings->setAutoDefault(false);
  btProgSettings->setAccessibleName(ZvTr("Settings for external programs"));
  auto* ProgLayout = new QVBoxLayout(gbPrograms);
  for (QWidget* W : std::initializer_list<QWidget*>{cbPreProg, cbPostProg, btProgSettings}) ProgLayout->addWidget(W);
  // Toggled, not clicked: a screen reader toggles the box without a click.
  connect(cbPreProg, &QCheckBox::toggled, this, [this](bool On) {
    // ProgramClicked() may open a dialog, so it waits until the toggle has been fully handled.
    // Showing is tested now, not when the timer fires, because by then it may have changed. With
    // the page as context, the call is dropped if the page is destroyed first.
    if (!Showing) QTimer::singleShot(0, this, [this, On] { ProgramClicked(false, On); });
  });
  connect(cbPostProg, &QCheckBox::toggled, this, [this](bool On) {
    if (!Showing) QTimer::singleShot(0, this, [this, On] { ProgramClicked(true, On); });
  });
  connect(btProgSettings, &QPushButton::clicked, this, [this] { EditPrograms(); });

  gbMail = new QGroupBox(ZvTr("Mail settings"), this);
  gbMail->setObjectName(QStringLiteral("gbMail"));
  cbMail = new QCheckBox(ZvTr("Send mail after backup"), gbMail);
  cbMail->setObjectName(QStringLiteral("cbMail"));
  btMailEdit = new QPushButton(ZvTr("Edit"), gbMail);
  btMailEdit->setObjectName(QStringLiteral("btMailEdit"));
  btMailEdit->setAutoDefault(false);
  btMailEdit->setAccessibleName(ZvTr("Edit mail settings"));
  btnAccount = new QPushButton(ZvTr("Connect to network resource using different credentials"), gbMail);
  btnAccount->setObjectName(QStringLiteral("btnAccount"));
  btnAccount->setAutoDefault(false);
  // A stored account cannot connect a share here; the keys stay in the file.
  btnAccount->setEnabled(false);
  btnAccount->setToolTip(ZvTr("Not available here: mount the share with its account, then use its mount point"));
  auto* MailLayout = new QVBoxLayout(gbMail);
  for (QWidget* W : std::initializer_list<QWidget*>{cbMail, btMailEdit, btnAccount}) MailLayout->addWidget(W);
  // The questions open once the click has been answered: a screen reader
  // that ticked the box waits for that answer.
  connect(cbMail, &QCheckBox::toggled, this, [this](bool On) {
    if (!Showing) QTimer::singleShot(0, this, [this, On] { MailClicked(On); });
  });
  connect(btMailEdit, &QPushButton::clicked, this, [this] { QTimer::singleShot(0, this, [this] { EditMail(); }); });
  connect(btnAccount, &QPushButton::clicked, this, [this] { EditAccount(); });

  // The log group must be complete here, as it is handed over to become a pane and is not added to
  // the page layout below. The page keeps its pointers to the fields and goes on filling them in
  // Show().
  FPanes = new TOptionPanes(Task, gbLog, this);
  connect(FPanes, &TOptionPanes::Changed, this, [this] { Change(); });
  connect(FPanes, &TOptionPanes::JunctionsApplied, this, [this] { emit JunctionsApplied(); });
  connect(FPanes, &TOptionPanes::SourceTextsChanged, this, [this] { emit SourceTextsChanged(); });

  auto* Layout = new QGridLayout(this);
  Layout->addWidget(gbSync, 0, 0);
  Layout->addWidget(gbSecCopy, 0, 1);
  Layout->addWidget(gbPrograms, 1, 0);
  Layout->addWidget(gbMail, 1, 1);
  Layout->addWidget(FPanes, 2, 0, 1, 2);
  // Spare height goes to the panes; the four groups above keep their natural height.
  Layout->setRowStretch(2, 1);
}

// Loads the current pane from the task unconditionally, so edits not yet applied are lost, unlike
// in Show().
void TOptionsPage::Reload() { FPanes->ShowOptionPane(FPanes->CurrentPane()); }

// ---- External programs ----

void TOptionsPage::ShowProgramBoxes() {
  // Whether a program runs is a flag in Wait, not the presence of a command: a program switched
  // off can still have its command.
  const bool Pre = (Task.BuPreCmd.Wait & kExtProgActive) != 0;
  const bool Post = (Task.BuPostCmd.Wait & kExtProgActive) != 0;
  // This fires toggled, so callers must have Showing set, or a ProgramClicked() would be queued
  // for a change the user did not make.
  cbPreProg->setChecked(Pre);
  cbPostProg->setChecked(Post);
  // The empty text also removes the tooltip of a program that has been switched off.
  cbPreProg->setToolTip(Pre ? ToQ(Task.BuPreCmd.Command) : QString());
  cbPostProg->setToolTip(Post ? ToQ(Task.BuPostCmd.Command) : QString());
}

void TOptionsPage::ProgramClicked(bool Post, bool On) {
  TExternalProg& Prog = Post ? Task.BuPostCmd : Task.BuPreCmd;
  if (!On) {
    // The flags of a program that is off go with it; its command stays.
    Prog.Wait &= kExtProgActive - 1;
    Change();
    return;
  }
  // Set before the copies below are taken, so that the dialog receives the program as active. Prog
  // refers into Task, which is why a cancelled dialog has to take the flag back.
  Prog.Wait |= kExtProgActive;
  // A program that still has its command is simply switched on again; the dialog is needed only
  // when there is nothing to run.
  if (Prog.Command.empty()) {
    TExternalProg Pre = Task.BuPreCmd;
    TExternalProg PostProg = Task.BuPostCmd;
    int Encrypt = Task.CmdEnc ? 1 : 0;
    if (!EditExternalPrograms(TaskFolder, Pre, PostProg, Encrypt)) {
      // The mask keeps just the bits below the active flag. If the flag were 16, a Wait of 19
      // would become 3.
      Prog.Wait &= kExtProgActive - 1;
      // Unticking the box fires toggled again. Without this guard a second ProgramClicked() would
      // be queued and would report a change although the user cancelled.
      Showing = true;
      ShowProgramBoxes();
      Showing = false;
      return;
    }
    // The dialog edits both programs whichever box was ticked, so both are written back.
    Task.BuPreCmd = Pre;
    Task.BuPostCmd = PostProg;
    // Encrypt travels as a number; only exactly 1 counts as on.
    Task.CmdEnc = Encrypt == 1;
  }
  Change();
}

// Uses copies as ProgramClicked() does, but sets no active flag beforehand. Cancelling therefore
// leaves nothing to undo.
void TOptionsPage::EditPrograms() {
  TExternalProg Pre = Task.BuPreCmd;
  TExternalProg Post = Task.BuPostCmd;
  int Encrypt = Task.CmdEnc ? 1 : 0;
  if (!EditExternalPrograms(TaskFolder, Pre, Post, Encrypt)) return;
  Task.BuPreCmd = Pre;
  Task.BuPostCmd = Post;
  Task.CmdEnc = Encrypt == 1;
  Change();
}

// ---- Report mail ----

void TOptionsPage::MailClicked(bool On) {
  if (!On || Task.MailMode != mmNone) {
    Task.MailMode = mmNone;
    Change();
    return;
  }
  // RunMailDialog() copies the mode from the task, so the dialog starts with mmAlways. On
  // acceptance it stores the result and calls Change() itself, which is why nothing follows here
  // for that case.
  Task.MailMode = mmAlways;
  if (!RunMailDialog()) {
    // Cancelled: the mail stays off, as it was before the tick; the task
    // is no more changed than it was.
    Task.MailMode = mmNone;
    // Keeps the unticking from queuing MailClicked(false), which would report a change.
    Showing = true;
    cbMail->setChecked(false);
    Showing = false;
  }
}

void TOptionsPage::EditMail() {
  // With the box unticked, ticking it queues MailClicked(true), and that opens the dialog.
  // Returning afterwards avoids opening it twice.
  if (!cbMail->isChecked()) {
    cbMail->setChecked(true);  // which opens the dialog
    return;
  }
  RunMailDialog();
}

bool TOptionsPage::RunMailDialog() {
  // Data and Mode are copies; a cancelled dialog leaves the task as it was and returns false,
  // which MailClicked() needs to take back its preset mode.
  TMailData Data = Task.MailData;
  TMailMode Mode = Task.MailMode;
  if (!ShowMailDialog(TaskCaption, Data, Mode, window())) return false;
  Task.MailData = Data;
  Task.MailMode = Mode;
  Change();
  return true;
}

// ---- Account of the destination ----

void TOptionsPage::EditAccount() {
  // User and password are edited as copies and stored together, only when the dialog is accepted.
  std::string User = Task.UserAccount;
  std::string Password = Task.UserPwd;
  if (!AccountDialog(_("Data backup"), _("User account for connection to") + std::string("\n") + Task.Destination,
                     User, Password, false, false, 0))
    return;
  Task.UserAccount = User;
  Task.UserPwd = Password;
  Change();
}

QWidget* TOptionsPage::SyncField() const { return cbSync; }

void TOptionsPage::UseTaskLog(bool On) {
  // The choice has no field of its own: an empty TaskLogName means the default log. Switching to
  // the default must therefore clear the name, and switching to a task log must supply one if it
  // is empty, or Show() could fall back to the default. An existing name is kept.
  if (!On) {
    Task.TaskLogName.clear();
    Task.TaskProtMode &= ~kLogDeletePrevious;
  } else if (Task.TaskLogName.empty()) {
    Task.TaskLogName = "%taskname%.log";
  }
  Change();
}

void TOptionsPage::SyncChosen(int Mode) {
  // activated also fires when the current item is chosen again; that must not raise the questions
  // below.
  if (Mode == Task.SyncMode) return;
  const TPoint At = ToTPoint(CornerPos(cbSync, TCorner::BottomLeft));
  if (Mode != 0 && Task.DeleteSource) {
    if (!ConfirmDialogAt(At,
                         _("Deleting of files at source and synchronization are incompatible!") +
                             std::string("\r\n") +
                             _("Deleting of files at source will be disabled by the program - continue?"),
                         mbYes, dmActiveForm)) {
      // The combo box already displays the new choice while Task.SyncMode still holds the old one,
      // so the page is shown again from the task.
      ShowTask(OptionStates(Task, {}));
      return;
    }
    Task.DeleteSource = false;
  }
  // Asked only when synchronization goes from off to on. A change from 1 to 3 passes without this
  // question.
  if (Mode != 0 && Task.SyncMode == 0 &&
      !ConfirmDialogAt(At,
                       _("Enabling synchronization will delete files at your backup directory.\r\n"
                         "Files at the backup directory that no longer exist at the source are "
                         "removed; a security copy \"<name>.sync.<ext>\" or the Trash can "
                         "keep them.\r\n=> Enable synchronization?"),
                       mbYes, dmActiveForm)) {
    ShowTask(OptionStates(Task, {}));
    return;
  }
  // The counters start anew only on switching on; a change between two active modes leaves them
  // alone.
  if (Mode != 0 && Task.SyncMode == 0) {
    for (TExtensionList& Entry : Task.Dirs) Entry.SyncCount = 0;
  }
  Task.SyncMode = Mode;
  Change();
}

// Does not set Showing itself, so the caller must have done so: the setChecked() calls below fire
// the toggled handlers, which would otherwise write back to the task.
void TOptionsPage::Show(const TOptionStates& S) {
  gbSync->setEnabled(S.SyncGroup);
  // A value outside the four items, such as 7, is displayed as "Off" instead of leaving the box
  // blank; the task keeps its value.
  cbSync->setCurrentIndex(Task.SyncMode >= 0 && Task.SyncMode <= 3 ? Task.SyncMode : 0);
  // Both buttons have to be set: unchecking the checked one of an exclusive pair has no effect, so
  // the switch happens through whichever call passes true.
  rbSyncBefore->setChecked(Task.SyncBefore);
  rbSyncAfter->setChecked(!Task.SyncBefore);
  rbSyncBefore->setEnabled(S.SyncTiming);
  rbSyncAfter->setEnabled(S.SyncTiming);
  ShowCheck(cbSyncRecycle, Task.UseRecycler, S.UseRecycler);
  gbSecCopy->setEnabled(S.KeepBak || S.KeepSync);
  ShowCheck(KeepBakCB, Task.KeepBak, S.KeepBak);
  ShowCheck(KeepSyncCB, Task.KeepSync, S.KeepSync);
  // The settings are reachable only when the option is both permitted and ticked.
  btBakSettings->setEnabled(S.KeepBak && Task.KeepBak);
  btSyncSettings->setEnabled(S.KeepSync && Task.KeepSync);

  // A name emptied while it is being typed keeps its choice.
  const bool Own = !Task.TaskLogName.empty() || edLogName->hasFocus();
  rbTaskLog->setChecked(Own);
  rbDefaultLog->setChecked(!Own);
  // setText() would move the cursor to the end. Skipping it for equal text lets the user go on
  // typing in the middle of a name.
  if (edLogName->text() != ToQ(Task.TaskLogName)) edLogName->setText(ToQ(Task.TaskLogName));
  edLogName->setEnabled(Own);
  // The placeholder dialog is the task-settings dialogs'; without it the
  // button has nothing to offer.
  btLogPlaceholder->setEnabled(Own && HasSelectPlaceholderHandler());
  // With the default log the box appears unticked whatever the stored flag says.
  cbDeleteLog->setChecked(Own && (Task.TaskProtMode & kLogDeletePrevious) != 0);
  cbDeleteLog->setEnabled(Own);
  // The folder a relative name refers to.
  const std::string Name = Task.TaskLogName;
  // For a task log "/srv/logs/a.log" this is the folder of that file; for "a.log", and for the
  // default log, it is the settings directory.
  const std::string Folder = Own && IsAbsolutePath(Name) ? ExtractFilePath(Name) : GetSettingsDir();
  lblLogDir->setText(ZvTr("Directory:") + QLatin1Char(' ') + ToQ(Folder));

  ShowProgramBoxes();
  cbMail->setChecked(Task.MailMode != mmNone);
  btnAccount->setVisible(!Task.BuFtp);
  // This only stores the flag, so it has to come before the pane is loaded for the pane to take it
  // into account.
  FPanes->SetLocalDestination(!Task.BuFtp);
  // A pane with edits not yet applied keeps them.
  if (!FPanes->ApplyButton()->isEnabled()) FPanes->ShowOptionPane(FPanes->CurrentPane());
}
