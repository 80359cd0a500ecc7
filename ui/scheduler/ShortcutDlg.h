#pragma once
// The options of the alternate-account starter for a desktop shortcut or a
// scheduled task: the backup groups to run, the action after the backups,
// the log, and the name of the shortcut or task.
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <string>

#include "scheduler/StartOptions.h"
#include "ui/common/ZvDialog.h"

class TShortcutDialog : public TZvDialog {
  Q_OBJECT
  Q_DISABLE_COPY_MOVE(TShortcutDialog)
public:
  explicit TShortcutDialog(QWidget* Parent = nullptr);

  // Shows the call's values without showing the window.
  void Prepare(const std::string& ATitle, const std::string& ACaption, bool AShowLock,
               const std::string& ConfigList, const std::string& AName, const std::string& CmdLine,
               const std::string& APrompt);
  // The selected groups and the switches, as OK hands them back.
  std::string GetCmdLine() const;
  // Why the programs of this session cannot be ended (the check box is then
  // off, with the reason as its hint); empty when they can. The dialog asks
  // the session when it is made.
  void SetTermUnavailable(const std::string& Reason);
  // true on OK; AName and CmdLine then hold the entries.
  bool Execute(const std::string& ATitle, const std::string& ACaption, bool AShowLock,
               const std::string& ConfigList, std::string& AName, std::string& CmdLine,
               const std::string& APrompt);

protected:
  void Retranslate() override;

private:
  void UpdateTerm();
  bool CheckEntries();
  TStarterOptions Options() const;

  TStarterOptions FOptions;
  std::string FPrompt;
  QString FTermOff;
  QLabel* Label1;
  QLabel* laConfigs;
  QListWidget* lbConfigs;
  QLabel* Label2;
  QLineEdit* edName;
  QGroupBox* rgAction;
  QRadioButton* rbAction[7];
  QCheckBox* cbWritelog;
  QCheckBox* cbTerm;
  QCheckBox* cbLockScreen;
  QLabel* Label3;
  QLabel* lbIniPath;
  QPushButton* OKBtn;
  QPushButton* CancelBtn;
};
