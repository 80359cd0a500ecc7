#pragma once
// The page "Other options": synchronisation of the backup folder, the
// security copies of old file versions and the task's log file.
#include "ui/editor/EditorPage.h"

class QComboBox;
class QGroupBox;
class QLineEdit;
class QPushButton;
class QRadioButton;

class TOptionsPage : public TEditorPage {
  Q_OBJECT
  Q_DISABLE_COPY_MOVE(TOptionsPage)
public:
  TOptionsPage(TBackupTaskData& Task, QWidget* Parent);
  QWidget* SyncField() const;

protected:
  void Show(const TOptionStates& States) override;

private:
  void SyncChosen(int Mode);
  void UseTaskLog(bool On);

  QGroupBox* gbSync;
  QComboBox* cbSync;
  QRadioButton* rbSyncBefore;
  QRadioButton* rbSyncAfter;
  QCheckBox* cbSyncRecycle;
  QGroupBox* gbSecCopy;
  QCheckBox* KeepBakCB;
  QCheckBox* KeepSyncCB;
  QPushButton* btBakSettings;
  QPushButton* btSyncSettings;
  QGroupBox* gbLog;
  QRadioButton* rbDefaultLog;
  QRadioButton* rbTaskLog;
  QLineEdit* edLogName;
  QPushButton* btLogPlaceholder;
  QPushButton* btLogTaskName;
  QCheckBox* cbDeleteLog;
};
