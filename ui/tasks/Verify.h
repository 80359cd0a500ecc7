#pragma once
// The verify window: edits a verify task (where the backup lies and in
// which form, what each copy is compared with, which files), loads and
// saves verify task files and starts verify runs, from the window or from a
// task file. One window serves the program run (ui/tasks/TaskDialogs.h).
#include <string>

#include "tasks/backup/BackupTaskFile.h"
#include "tasks/backup/run/end/RunResult.h"
#include "tasks/verify/VerifyTaskFile.h"
#include "ui/tasks/BackupSourceDialog.h"
#include "ui/tasks/TaskForm.h"
#include "ui/tasks/TaskKinds.h"

class TVerifyDialog : public TTaskForm<TBackupSourceDialog, TVerifyKind> {
  Q_OBJECT
  Q_DISABLE_COPY_MOVE(TVerifyDialog)
public:
  explicit TVerifyDialog(QWidget* Parent = nullptr);
  ~TVerifyDialog() override;

  TBuResult StartVerify(const std::string& TaskFile, int Wait, int SelAction, TInteraction IaMode);
  // New tasks, shown modally; each returns the verify task file saved or
  // loaded in the window, or empty.
  std::string VerifyNew(const std::string& BuTask);
  std::string VerifyDir(const std::string& BuTask, const std::string& ASource, const std::string& ABase,
                        const std::string& ADest, const std::string& DriveId, int DestMode, bool UnComp);
  std::string VerifyFTP(const TFtpParams& AFtpPar, const std::string& BuTask, const std::string& ADest,
                        const std::string& DriveId);
  // The settings of a backup task as they stand (the editor's).
  std::string VerifyBackup(const std::string& BuTask, const TBackupTaskData& Backup);
  std::string VerifyTask(const std::string& VerFile) { return ShowTaskModal(VerFile); }
  void bbtStartClick();

protected:
  // Shown for a picture or a test, the window asks nothing by itself.
  void Prepared() override { FPickPending = false; }
  void showEvent(QShowEvent* Event) override;
  void Retranslate() override;

private:
  void BuildForm() override;
  void Connect() override;
  void ToControls() override;
  void FromControls() override;
  void SetVerifyMode(int Mode, bool Interactive);
  void SetFtpSource(bool Ftp, bool Ask) override;
  void ShowDestPage() override;
  void SelectSource() override;
  std::string ShowNew(const TVerifyTask& Task);

  bool FPickPending = false;  // the archive picker opens once the window shows

  QCheckBox *UnpackCB, *cbDecrypt;
  QPushButton* bbtStart;
};
