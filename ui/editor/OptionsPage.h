#pragma once
// The page "Other options": synchronisation of the backup folder, the
// security copies of old file versions, the programs run before and after
// the backup, the report mail, the destination's account and the list of
// further options with their panes (the task's log file among them).
#include <string>

#include "ui/editor/EditorPage.h"

class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class TOptionPanes;

class TOptionsPage : public TEditorPage {
  Q_OBJECT
  Q_DISABLE_COPY_MOVE(TOptionsPage)
public:
  TOptionsPage(TBackupTaskData& Task, QWidget* Parent);
  QWidget* SyncField() const;
  TOptionPanes* Panes() const { return FPanes; }
  // A task read or started anew: the shown pane from it.
  void Reload();
  // The folder of the task file (external programs start there).
  void SetTaskFolder(const std::string& Folder) { TaskFolder = Folder; }
  // The caption the mail dialog shows for the task.
  void SetTaskCaption(const std::string& Caption) { TaskCaption = Caption; }

signals:
  // The folder tree of the entries is due again (link options applied).
  void JunctionsApplied();
  void SourceTextsChanged();

protected:
  void Show(const TOptionStates& States) override;

private:
  void SyncChosen(int Mode);
  void UseTaskLog(bool On);
  void ProgramClicked(bool Post, bool On);
  void EditPrograms();
  void MailClicked(bool On);
  void EditMail();
  bool RunMailDialog();
  void EditAccount();
  void ShowProgramBoxes();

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
  QLabel* lblLogDir;
  QGroupBox* gbPrograms;
  QCheckBox* cbPreProg;
  QCheckBox* cbPostProg;
  QPushButton* btProgSettings;
  QGroupBox* gbMail;
  QCheckBox* cbMail;
  QPushButton* btMailEdit;
  QPushButton* btnAccount;
  TOptionPanes* FPanes;
  std::string TaskFolder;
  std::string TaskCaption;
};
