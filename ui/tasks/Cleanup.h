#pragma once
// The cleanup window: edits a cleanup task (which folder or FTP folder,
// what goes: files, root folders or only security copies, chosen by age,
// type, name, by comparison with the source or by the space to free),
// loads and saves cleanup task files and starts cleanups, from the window
// or from a task file. One window serves the program run
// (ui/tasks/TaskDialogs.h).
#include <functional>
#include <string>

#include "tasks/backup/run/end/RunResult.h"
#include "tasks/cleanup/CleanupTaskFile.h"
#include "tasks/restore/FileTransferList.h"
#include "ui/tasks/TaskDialogBase.h"
#include "ui/tasks/TaskForm.h"
#include "ui/tasks/TaskKinds.h"

// The confirmation of what an interactive cleanup deletes: may change the
// selection; true to delete.
using TCleanupConfirm = std::function<bool(TFileTransferList& List, int Count)>;

class TCleanUpDialog : public TTaskForm<TTaskDialogBase, TCleanupKind> {
  Q_OBJECT
  Q_DISABLE_COPY_MOVE(TCleanUpDialog)
public:
  explicit TCleanUpDialog(QWidget* Parent = nullptr);
  ~TCleanUpDialog() override;

  void SetConfirm(TCleanupConfirm Confirm) { FConfirm = std::move(Confirm); }

  TBuResult StartClean(const std::string& TaskFile, int Wait, int SelAction, TInteraction IaMode);
  std::string CleanUpNew(const std::string& BuTask);
  std::string CleanupTask(const std::string& CleanFile) { return ShowTaskModal(CleanFile); }
  void StartBtnClick();

protected:
  void KeepHistory() override;
  std::pair<std::string, std::string> FilterTitles() const override;
  void SecCopiesEdited() override;
  void showEvent(QShowEvent* Event) override;
  void Retranslate() override;

private:
  void BuildForm() override;
  void Connect() override;
  void ToControls() override;
  void FromControls() override;
  void SetFtpSource(bool Ftp, bool Ask) override;
  void UpdateSubjectControls();
  void ShowSyncPage();
  void UpdateTypeControls();
  bool EditTypes();

  TCleanupConfirm FConfirm;

  QGroupBox* gbObject;
  QRadioButton *rbFiles, *rbDirs, *rbBakFiles;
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
  QPushButton* btSyncDir;
  QLabel* lblOrigin;
  QCheckBox* cbDelVol;
  QLineEdit* edVolSize;
  QGroupBox* gbSecOptions;
  QCheckBox* cxSecOptions;
  QSpinBox* reSecCount;
  QRadioButton *rbSecWeeks, *rbSecMonths, *rbSecYears;
  QLabel* lblSecNote;
  QGroupBox* gbOptions;
  QCheckBox *cbEmptyDirs, *cbEmptyRoot, *RecycleCB;
  QPushButton* StartBtn;
};
