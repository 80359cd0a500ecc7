#pragma once
// The restore window: edits a restore task (where the backup lies and in
// which form, where the files go, which files, how existing files are
// treated), loads and saves restore task files, and starts restores, from
// the window or from a task file. One window serves the program run: it is
// made by the first entry that needs it (ui/tasks/TaskDialogs.h).
#include <memory>
#include <string>

#include "tasks/backup/run/end/RunResult.h"
#include "tasks/restore/RestoreTaskFile.h"
#include "ui/tasks/BackupSourceDialog.h"
#include "ui/tasks/TaskForm.h"
#include "ui/tasks/TaskKinds.h"

class TRestoreDialog : public TTaskForm<TBackupSourceDialog, TRestoreKind> {
  Q_OBJECT
  Q_DISABLE_COPY_MOVE(TRestoreDialog)
public:
  explicit TRestoreDialog(QWidget* Parent = nullptr);
  ~TRestoreDialog() override;

  // A task file run from the program (its command line or the main
  // window): the run's result as end action.
  TBuResult StartRestore(const std::string& TaskFile, int Wait, int SelAction, TInteraction IaMode);
  // A new task made from the backup task BuTask, shown modally: the task
  // file saved in the window, or empty.
  std::string RestoreDir(const std::string& BuTask);
  // The restore task RestFile shown modally: the task file in the window
  // when it closes.
  std::string RestoreTask(const std::string& RestFile) { return ShowTaskModal(RestFile); }

  // The start button.
  void bbtStartClick();

protected:
  std::string SecCopiesTitle() const override;
  void showEvent(QShowEvent* Event) override;
  void Retranslate() override;

private:
  void BuildForm() override;
  void Connect() override;
  void ToControls() override;
  void FromControls() override;
  void SetRestoreMode(int Mode, bool Interactive);
  void SetFtpSource(bool Ftp, bool Ask) override;
  void UpdateOptionControls();
  void ShowDestPage() override;
  void SelectSource() override;

  QLabel* lblUncompress;
  QCheckBox *GzUnPackCB, *ZipUnpackCB, *cbDecrypt, *cbEmptyDirs, *cbResArchive, *cbSync;
  QGroupBox* gbRestoreOf;
  QCheckBox *cbCreationTime, *cbAltStreams, *cbPermissions, *cbSummary, *cbJunctions;
  QGroupBox* OverwriteRG;
  QRadioButton *rbOverwriteAll, *rbOverwriteOlder, *rbOverwriteNone;
  QPushButton* btnTimeSettings;
  QPushButton* bbtStart;
};
