#pragma once
// "Settings for log": the level and options of a task's log and, where
// the caller asks, the task's own log file.
#include <string>

#include "core/MessageBox.h"
#include "tasks/backup/LogSettings.h"
#include "ui/common/ZvDialog.h"

class QButtonGroup;
class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

class TLogDialog : public TZvDialog {
  Q_OBJECT
  Q_DISABLE_COPY_MOVE(TLogDialog)
public:
  explicit TLogDialog(QWidget* Parent = nullptr);

  // FileSelect shows the group "Log file".
  void Prepare(TTaskLogKind Kind, bool FileSelect, int LogMode, const std::string& LogName);
  // Prepare, then modal at APos; the mode word and the name change only on
  // OK (every bit the dialog does not show is cleared).
  bool Execute(TPoint APos, TTaskLogKind Kind, bool FileSelect, int& LogMode, std::string& LogName);

private:
  void Fill(int Mode, const std::string& Name);
  void ShowLevel(int Level, bool KeepStates);
  void UseOwnFile(bool On);
  void ShowFolder();
  int TakeMode() const;

  QButtonGroup* Levels;
  QGroupBox* gbOptions;
  QCheckBox* cbExtra;
  QCheckBox* cbPrint;
  QCheckBox* cbSummary;
  QGroupBox* gbFile;
  QRadioButton* rbDefault;
  QRadioButton* rbOwn;
  QLineEdit* edName;
  QPushButton* btPlaceholder;
  QPushButton* btTaskName;
  QCheckBox* cbDelete;
  QLabel* lblDir;
  QLabel* lblDirName;
  TTaskLogKind FKind = lkBackup;
  bool FFilling = false;
};

bool EditLogSettings(TPoint APos, TTaskLogKind Kind, int& LogMode, std::string& LogName, QWidget* Parent = nullptr);
bool EditLogMode(TPoint APos, TTaskLogKind Kind, int& LogMode, QWidget* Parent = nullptr);
