#pragma once
// "Security copies during backups": how older versions of a file that a
// backup replaces are named, where they go, how many are kept and for how
// long.
#include "core/ZvSettings.h"
#include "tasks/backup/SecCopySettings.h"
#include "ui/common/ZvDialog.h"

class QButtonGroup;
class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;

class TSuffixDialog : public TZvDialog {
  Q_OBJECT
  Q_DISABLE_COPY_MOVE(TSuffixDialog)
public:
  explicit TSuffixDialog(QWidget* Parent = nullptr);

  // Shows Settings for a destination of kind Options; SepDrives: the method
  // keeps a folder per drive.
  void Prepare(TBakOptions Options, bool SepDrives, const TSecSettings& Settings);
  // Prepare, then modal; Settings changes only on OK.
  bool Execute(TBakOptions Options, bool SepDrives, TSecSettings& Settings);

private:
  void LocationChosen();
  void ByDateToggled(bool On);
  void UpdateCounters();
  void AppendToSuffix(const char* Placeholder);
  bool CheckInput();
  void TakeInput(TSecSettings& Settings) const;

  QGroupBox* gbFile;
  QLineEdit* edSuffix;
  QPushButton* btFDate;
  QPushButton* btBDate;
  QPushButton* btBTime;
  QGroupBox* gbLocation;
  QButtonGroup* Locations;
  QRadioButton* rbLeave;
  QRadioButton* rbSubDir;
  QRadioButton* rbSepDir;
  QRadioButton* rbRootDir;
  QLabel* lblPrefix;
  QLineEdit* edPrefix;
  QLineEdit* edDirSuffix;
  QCheckBox* cbByDate;
  QCheckBox* cbByDrive;
  QGroupBox* gbAge;
  QSpinBox* spAge;
  QGroupBox* gbHistory;
  QSpinBox* spMax;
  QSpinBox* spMin;
  bool FSepDrives = false;
  bool FFilling = false;
  std::string FDirPrefix;
};

// Edits the backup's security copies; true on OK (the caller marks the task
// changed).
bool EditBackupSecCopies(TBakOptions Options, bool SepDrives, TSecSettings& Settings,
                         QWidget* Parent = nullptr);
