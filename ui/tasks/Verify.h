#pragma once
// The verify window: edits a verify task (where the backup lies and in
// which form, what each copy is compared with, which files), loads and
// saves verify task files and starts verify runs, from the window or from a
// task file. One window serves the program run (ui/tasks/TaskDialogs.h).
#include <string>

#include "tasks/backup/BackupTaskFile.h"
#include "tasks/backup/run/RunResult.h"
#include "tasks/verify/VerifyTaskFile.h"
#include "ui/tasks/BackupSourceDialog.h"

class QCheckBox;
class QGroupBox;
class QLabel;
class QPushButton;

class TVerifyDialog : public TBackupSourceDialog {
  Q_OBJECT
  Q_DISABLE_COPY_MOVE(TVerifyDialog)
public:
  explicit TVerifyDialog(QWidget* Parent = nullptr);
  ~TVerifyDialog() override;

  void Prepare(const TVerifyTask& Task);
  const TVerifyTask& Task() const { return FTask; }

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
  std::string VerifyTask(const std::string& VerFile);
  void bbtStartClick();

protected:
  const TTaskKindTexts& Texts() const override;
  std::string& TaskFileName() override { return FTask.VJobName; }
  bool ReadTask(const std::string& FileName, std::string& Message,
                std::vector<TTaskFileFinding>& Findings) override;
  bool WriteTask(const std::string& FileName, std::string& Message) override;
  void LoadSettings(const TUnicodeIniFile& Ini) override;
  void SaveSettings(TUnicodeIniFile& Ini) override;
  void KeepHistory() override;
  void StoreOptions() override;
  void TakeBackOptions() override;
  std::string HelpTopic() const override { return "zv-verify.html"; }
  void showEvent(QShowEvent* Event) override;
  void done(int Result) override;
  void Retranslate() override;

private:
  void BuildForm();
  void Connect();
  void ToControls() override;
  void FromControls() override;
  void SetVerifyMode(int Mode, bool Interactive);
  void SetFtpSource(bool Ftp, bool Ask) override;
  void ShowDestPage() override;
  void ShowSecCopySettings();
  void SelectSource() override;
  std::string ShowNew(const TVerifyTask& Task);

  TVerifyTask FTask;
  TVerifyTask FOptions;  // the interactive settings while a task file is shown
  TVerifyHistory FHistory;
  bool FPickPending = false;  // the archive picker opens once the window shows

  QCheckBox *UnpackCB, *cbDecrypt;
  QGroupBox* gbTimeSlot;
  TAgeGroup* Age;
  QGroupBox* gbxFilter;
  QLabel* FilterText;
  QPushButton* FilterBtn;
  QPushButton* bbPassword;
  QPushButton* bbtStart;
};
