#pragma once
// The cleanup window: edits a cleanup task (which folder or FTP folder,
// what goes: files, root folders or only security copies, chosen by age,
// type, name, by comparison with the source or by the space to free),
// loads and saves cleanup task files and starts cleanups, from the window
// or from a task file. One window serves the program run
// (ui/tasks/TaskDialogs.h).
#include <functional>
#include <string>

#include "tasks/backup/run/RunResult.h"
#include "tasks/cleanup/CleanupTaskFile.h"
#include "tasks/restore/FileTransferList.h"
#include "ui/tasks/TaskDialogBase.h"

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QStackedWidget;
class THistoryCombo;

// The confirmation of what an interactive cleanup deletes: may change the
// selection; true to delete.
using TCleanupConfirm = std::function<bool(TFileTransferList& List, int Count)>;

class TCleanUpDialog : public TTaskDialogBase {
  Q_OBJECT
  Q_DISABLE_COPY_MOVE(TCleanUpDialog)
public:
  explicit TCleanUpDialog(QWidget* Parent = nullptr);
  ~TCleanUpDialog() override;

  void Prepare(const TCleanupTask& Task);
  const TCleanupTask& Task() const { return FTask; }
  void SetConfirm(TCleanupConfirm Confirm) { FConfirm = std::move(Confirm); }

  TBuResult StartClean(const std::string& TaskFile, int Wait, int SelAction, TInteraction IaMode);
  std::string CleanUpNew(const std::string& BuTask);
  std::string CleanupTask(const std::string& CleanFile);
  void StartBtnClick();

protected:
  const TTaskKindTexts& Texts() const override;
  std::string& TaskFileName() override { return FTask.CJobName; }
  bool ReadTask(const std::string& FileName, std::string& Message,
                std::vector<TTaskFileFinding>& Findings) override;
  bool WriteTask(const std::string& FileName, std::string& Message) override;
  void LoadSettings(const TUnicodeIniFile& Ini) override;
  void SaveSettings(TUnicodeIniFile& Ini) override;
  void KeepHistory() override;
  void StoreOptions() override;
  void TakeBackOptions() override;
  std::string HelpTopic() const override { return "zv-clean.html"; }
  void showEvent(QShowEvent* Event) override;
  void Retranslate() override;

private:
  void BuildForm();
  void Connect();
  void ToControls() override;
  void FromControls() override;
  void SetFtpSource(bool Ftp, bool Ask);
  void UpdateSubjectControls();
  void ShowSyncPage();
  void ShowSecCopySettings();
  void UpdateTypeControls();
  bool EditTypes();
  std::string ShowDialog();

  TCleanupTask FTask;
  TCleanupTask FOptions;  // the interactive settings while a task file is shown
  TCleanupHistory FHistory;
  TCleanupConfirm FConfirm;

  QGroupBox* gbSource;
  QRadioButton *rbDir, *rbFtp;
  QStackedWidget* pcBuDir;
  THistoryCombo* cbDir;
  QPushButton *btnVolume, *btnAccount, *btCleanDir, *btFtp;
  QLineEdit* edtFtp;
  QGroupBox* gbObject;
  QRadioButton *rbFiles, *rbDirs, *rbBakFiles;
  QGroupBox* gbFilter;
  QLabel* FilterText;
  QPushButton* FilterBtn;
  QGroupBox* gbTypes;
  QRadioButton *rbAllTypes, *cbIncludeTypes, *cbExcludeTypes;
  QLineEdit* TypenEdit;
  QPushButton* TypenBtn;
  QCheckBox *UnPackCB, *cbHasCrypt;
  QStackedWidget* pcOptions;
  QGroupBox* gbSync;
  QRadioButton *rbNoSync, *rbSyncOrigin, *rbSyncSelect;
  QStackedWidget* pcDest;
  THistoryCombo* cbSyncDir;
  QPushButton *btSyncDir, *bbtDriveId;
  QLabel* lblOrigin;
  QCheckBox* cbDelVol;
  QLineEdit* edVolSize;
  QGroupBox* gbSecOptions;
  QCheckBox* cxSecOptions;
  QSpinBox* reSecCount;
  QRadioButton *rbSecWeeks, *rbSecMonths, *rbSecYears;
  QLabel* lblSecNote;
  QGroupBox* gbBakFiles;
  QLabel *lblBakSec, *laBakSec, *lblSyncSec, *lasyncSec;
  QPushButton* btnBakCopies;
  QGroupBox* gbTimeSlot;
  TAgeGroup* Age;
  QGroupBox* gbOptions;
  QCheckBox *cbEmptyDirs, *cbEmptyRoot, *RecycleCB;
  QGroupBox* gbLog;
  QLabel* lbProt;
  QPushButton *btnLog, *bbtShowlog;
  QGroupBox* gbMail;
  QCheckBox* cbMail;
  QPushButton* MailBtn;
  QPushButton* StartBtn;
};
