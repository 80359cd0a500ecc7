#include "ui/editor/OptionsPage.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QLabel>
#include <QRadioButton>
#include <QVBoxLayout>

#include "core/MessageBox.h"
#include "core/Neighbours.h"
#include "core/PathUtils.h"
#include "core/ZvSettings.h"
#include "core/Translate.h"
#include "ui/common/FormUtils.h"
#include "ui/common/UiTexts.h"
#include "ui/editor/SuffixDlg.h"
#include "ui/editor/SyncSuffixDlg.h"

TOptionsPage::TOptionsPage(TBackupTaskData& ATask, QWidget* Parent) : TEditorPage(ATask, Parent) {
  setObjectName(QStringLiteral("tsOptions"));
  gbSync = new QGroupBox(ZvTr("Synchronize backup directory"), this);
  gbSync->setObjectName(QStringLiteral("gbSync"));
  auto* lblSync = new QLabel(ZvTr("S&ynchronization:"), gbSync);
  lblSync->setObjectName(QStringLiteral("lblSync"));
  cbSync = new QComboBox(gbSync);
  cbSync->setObjectName(QStringLiteral("cbSync"));
  cbSync->addItems({ZvTr("Off"), ZvTr("All files"), ZvTr("Selected files, retain other"),
                    ZvTr("Selected files, delete other")});
  lblSync->setBuddy(cbSync);
  rbSyncBefore = new QRadioButton(ZvTr("Before bac&kup"), gbSync);
  rbSyncBefore->setObjectName(QStringLiteral("rbSyncBefore"));
  rbSyncAfter = new QRadioButton(ZvTr("After &backup"), gbSync);
  rbSyncAfter->setObjectName(QStringLiteral("rbSyncAfter"));
  cbSyncRecycle = BoundCheck("cbSyncRecycle", ZvTr("&Use Recycle Bin"), &TBackupTaskData::UseRecycler);
  auto* SyncLayout = new QGridLayout(gbSync);
  SyncLayout->addWidget(lblSync, 0, 0);
  SyncLayout->addWidget(cbSync, 0, 1, 1, 2);
  SyncLayout->addWidget(rbSyncBefore, 1, 1);
  SyncLayout->addWidget(rbSyncAfter, 1, 2);
  SyncLayout->addWidget(cbSyncRecycle, 2, 1, 1, 2);
  SyncLayout->setColumnStretch(3, 1);
  connect(cbSync, &QComboBox::activated, this, [this](int Mode) { SyncChosen(Mode); });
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
    Button->setAutoDefault(false);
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
  setTabOrder(btBakSettings, KeepSyncCB);
  setTabOrder(KeepSyncCB, btSyncSettings);
  connect(btBakSettings, &QPushButton::clicked, this, [this] {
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
  auto* LogLayout = new QGridLayout(gbLog);
  LogLayout->addWidget(rbDefaultLog, 0, 0, 1, 3);
  LogLayout->addWidget(rbTaskLog, 1, 0, 1, 3);
  LogLayout->addWidget(edLogName, 2, 0);
  LogLayout->addWidget(btLogPlaceholder, 2, 1);
  LogLayout->addWidget(btLogTaskName, 2, 2);
  LogLayout->addWidget(cbDeleteLog, 3, 0, 1, 3);
  LogLayout->setColumnStretch(0, 1);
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
    const std::string Placeholder = SelectPlaceholder(ToTPoint(CornerPos(btLogPlaceholder, TCorner::BottomRight)),
                                                      ptBuLog, std::string());
    if (Placeholder.empty()) return;
    edLogName->insert(ToQ(Placeholder));
    Task.TaskLogName = FromQ(edLogName->text());
    Change();
  });
  connect(cbDeleteLog, &QCheckBox::toggled, this, [this](bool On) {
    if (Showing) return;
    Task.TaskProtMode = On ? Task.TaskProtMode | kLogDeletePrevious : Task.TaskProtMode & ~kLogDeletePrevious;
    Change();
  });

  auto* Layout = new QVBoxLayout(this);
  Layout->addWidget(gbSync);
  Layout->addWidget(gbSecCopy);
  Layout->addWidget(gbLog);
  Layout->addStretch();
}

QWidget* TOptionsPage::SyncField() const { return cbSync; }

void TOptionsPage::UseTaskLog(bool On) {
  if (!On) {
    Task.TaskLogName.clear();
    Task.TaskProtMode &= ~kLogDeletePrevious;
  } else if (Task.TaskLogName.empty()) {
    Task.TaskLogName = "%taskname%.log";
  }
  Change();
}

void TOptionsPage::SyncChosen(int Mode) {
  if (Mode == Task.SyncMode) return;
  const TPoint At = ToTPoint(CornerPos(cbSync, TCorner::BottomLeft));
  if (Mode != 0 && Task.DeleteSource) {
    if (!ConfirmDialogAt(At,
                         _("Deleting of files at source and synchronization are incompatible!") +
                             std::string("\r\n") +
                             _("Deleting of files at source will be disabled by the program - continue?"),
                         mbYes, dmActiveForm)) {
      ShowTask(OptionStates(Task, {}));
      return;
    }
    Task.DeleteSource = false;
  }
  if (Mode != 0 && Task.SyncMode == 0 &&
      !ConfirmDialogAt(At,
                       _("Enabling synchronization will delete files at your backup directory.\r\n"
                         "Files at the backup directory that no longer exist at the source are "
                         "removed; a security copy \"<name>.sync.<ext>\" or the Recycle Bin can "
                         "keep them.\r\n=> Enable synchronization?"),
                       mbYes, dmActiveForm)) {
    ShowTask(OptionStates(Task, {}));
    return;
  }
  if (Mode != 0 && Task.SyncMode == 0) {
    for (TExtensionList& Entry : Task.Dirs) Entry.SyncCount = 0;
  }
  Task.SyncMode = Mode;
  Change();
}

void TOptionsPage::Show(const TOptionStates& S) {
  gbSync->setEnabled(S.SyncGroup);
  cbSync->setCurrentIndex(Task.SyncMode >= 0 && Task.SyncMode <= 3 ? Task.SyncMode : 0);
  rbSyncBefore->setChecked(Task.SyncBefore);
  rbSyncAfter->setChecked(!Task.SyncBefore);
  rbSyncBefore->setEnabled(S.SyncTiming);
  rbSyncAfter->setEnabled(S.SyncTiming);
  ShowCheck(cbSyncRecycle, Task.UseRecycler, S.UseRecycler);
  gbSecCopy->setEnabled(S.KeepBak || S.KeepSync);
  ShowCheck(KeepBakCB, Task.KeepBak, S.KeepBak);
  ShowCheck(KeepSyncCB, Task.KeepSync, S.KeepSync);
  btBakSettings->setEnabled(S.KeepBak && Task.KeepBak);
  btSyncSettings->setEnabled(S.KeepSync && Task.KeepSync);

  // A name emptied while it is being typed keeps its choice.
  const bool Own = !Task.TaskLogName.empty() || edLogName->hasFocus();
  rbTaskLog->setChecked(Own);
  rbDefaultLog->setChecked(!Own);
  if (edLogName->text() != ToQ(Task.TaskLogName)) edLogName->setText(ToQ(Task.TaskLogName));
  edLogName->setEnabled(Own);
  // The placeholder dialog is the task-settings dialogs'; without it the
  // button has nothing to offer.
  btLogPlaceholder->setEnabled(Own && HasSelectPlaceholderHandler());
  cbDeleteLog->setChecked(Own && (Task.TaskProtMode & kLogDeletePrevious) != 0);
  cbDeleteLog->setEnabled(Own);
}
