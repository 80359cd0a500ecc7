#pragma once
// "Security copies during synchronization": how files and folders that a
// synchronisation would delete are kept instead, and where.
#include "core/ZvSettings.h"
#include "ui/common/ZvDialog.h"

class QButtonGroup;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

class TSyncSuffixDialog : public TZvDialog {
  Q_OBJECT
  Q_DISABLE_COPY_MOVE(TSyncSuffixDialog)
public:
  explicit TSyncSuffixDialog(QWidget* Parent = nullptr);

  void Prepare(bool IsFtp, bool SepDrives, const TSecSettings& Settings);
  // Prepare, then modal; Settings changes only on OK.
  bool Execute(bool IsFtp, bool SepDrives, TSecSettings& Settings);

private:
  void ShowLocation();
  bool CheckInput();
  void TakeInput(TSecSettings& Settings) const;

  QLineEdit* edDirPrefix;
  QLabel* lblDirPrefix;
  QLineEdit* edDirSuffix;
  QPushButton* btDirFDate;
  QLineEdit* edFileSuffix;
  QPushButton* btFileFDate;
  QButtonGroup* Locations;
  QRadioButton* rbLeave;
  QRadioButton* rbSubDir;
  QRadioButton* rbSepDir;
  QRadioButton* rbRootDir;
  QLabel* lblLocPrefix;
  QLineEdit* edLocPrefix;
  QLineEdit* edLocSuffix;
  QCheckBox* cbByDrive;
  bool FSepDrives = false;
  bool FFilling = false;
};

// Edits the synchronisation's security copies; true on OK.
bool EditSyncSecCopies(bool IsFtp, bool SepDrives, TSecSettings& Settings, QWidget* Parent = nullptr);
