#pragma once
// "External programs": the programs run before and after a backup, how long
// the run waits for them and what their exit codes mean, with the recently
// used commands of both.
#include <string>

#include "tasks/backup/BackupTaskFile.h"
#include "ui/common/ZvDialog.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QPushButton;
class QRadioButton;
class QSpinBox;

class TAddProgramsDialog : public TZvDialog {
  Q_OBJECT
  Q_DISABLE_COPY_MOVE(TAddProgramsDialog)
public:
  explicit TAddProgramsDialog(QWidget* Parent = nullptr);
  // Writes both histories back to the settings file given to Init.
  ~TAddProgramsDialog() override;

  // Loads the histories "PreCommands" and "PostCommands" of IniName.
  void Init(const std::string& IniName);
  // Encrypt: 0 or 1 shows "Encrypt command lines in saved task", negative
  // hides it.
  void Prepare(const std::string& APath, const TExternalProg& PreCmd, int Encrypt, const TExternalProg& PostCmd);
  // Prepare, then modal; everything changes only on OK (Encrypt only where
  // shown).
  bool Execute(const std::string& APath, TExternalProg& PreCmd, int& Encrypt, TExternalProg& PostCmd);

private:
  struct TSide {
    QGroupBox* Group;
    QComboBox* Command;
    QPushButton* Select;
    QPushButton* Placeholder;
    QRadioButton* WaitEnd;
    QRadioButton* WaitLimit;
    QSpinBox* Seconds;
    QCheckBox* IgnoreTimeout;
    QCheckBox* Elevate;
    QCheckBox* Console;
  };
  void MakeSide(TSide& Side, bool After);
  void ShowSide(TSide& Side, const TExternalProg& Prog);
  void TakeSide(TSide& Side, TExternalProg& Prog);
  void SelectProgram(TSide& Side, bool After);
  void CheckConsole(TSide& Side);
  void EditHistory(QComboBox* Combo);

  TSide FPre{};
  TSide FPost{};
  QSpinBox* spErrorLevel;
  QCheckBox* cbPostCancelled;
  QCheckBox* cbPostErrors;
  QCheckBox* cbPostNoFiles;
  QCheckBox* cbPostIgnore;
  QCheckBox* cbEncrypt;
  std::string FPath;
  std::string FIniName;
};

// The dialog on both programs of a task in TaskDir; Encrypt as Prepare
// takes it. True on OK.
bool EditExternalPrograms(const std::string& TaskDir, TExternalProg& PreCmd, TExternalProg& PostCmd, int& Encrypt,
                          QWidget* Parent = nullptr);
