#include "ui/editor/OptionsPage.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QRadioButton>
#include <QVBoxLayout>

#include "core/MessageBox.h"
#include "core/Translate.h"
#include "ui/common/FormUtils.h"
#include "ui/common/UiTexts.h"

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
  rbSyncBefore = new QRadioButton(ZvTr("&Before backup"), gbSync);
  rbSyncBefore->setObjectName(QStringLiteral("rbSyncBefore"));
  rbSyncAfter = new QRadioButton(ZvTr("&After backup"), gbSync);
  rbSyncAfter->setObjectName(QStringLiteral("rbSyncAfter"));
  cbSyncRecycle = BoundCheck("cbSyncRecycle", ZvTr("Use &Recycle Bin"), &TBackupTaskData::UseRecycler);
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
  KeepBakCB = BoundCheck("KeepBakCB", ZvTr("During bac&kup"), &TBackupTaskData::KeepBak);
  KeepSyncCB = BoundCheck("KeepSyncCB", ZvTr("During synchroni&zation"), &TBackupTaskData::KeepSync);
  auto* SecLayout = new QVBoxLayout(gbSecCopy);
  SecLayout->addWidget(KeepBakCB);
  SecLayout->addWidget(KeepSyncCB);

  auto* Layout = new QVBoxLayout(this);
  Layout->addWidget(gbSync);
  Layout->addWidget(gbSecCopy);
  Layout->addStretch();
}

QWidget* TOptionsPage::SyncField() const { return cbSync; }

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
}
