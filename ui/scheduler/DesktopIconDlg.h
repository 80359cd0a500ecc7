#pragma once
// The dialog of a desktop shortcut that starts backups: its name and
// description, the status window, the splash screen, running through pkexec,
// parallel runs of several tasks, the action after the backup with its
// error handling, and for a single task an automatic backup instead. It
// hands back the start options; the caller writes the desktop entry
// (scheduler/DesktopShortcut.h).
#include <functional>
#include <memory>
#include <string>

#include "core/MessageBox.h"
#include "scheduler/DesktopShortcut.h"
#include "ui/common/ZvDialog.h"

class QComboBox;
class QRadioButton;

namespace Ui {
class TDesktopIconDialog;
}

class TDesktopIconDialog : public TZvDialog {
  Q_OBJECT
public:
  explicit TDesktopIconDialog(QWidget* Parent = nullptr);
  ~TDesktopIconDialog() override;

  // Sets the dialog up for a call without showing it. ATasks: the task or
  // tasks the shortcut starts (blank-separated, quoted items). AAutoTasks:
  // comma text of the automatic backups that can be chosen instead ("3: Daily",
  // ...), empty for none. RunAsStat -1 hides "Run as administrator".
  void Prepare(const std::string& ACaption, const std::string& ATasks, const std::string& AAutoTasks,
               const std::string& Shortcut, const std::string& Description, const std::string& Options,
               int RunAsStat);
  // Shows the dialog. On OK the in-out arguments take the name, the
  // description, the start options (beginning with a blank), the run-as
  // state (1 ticked, 0 not; unchanged while hidden) and the chosen automatic
  // backup (-1 none, 0 all "By request", n slot n); on Cancel they stay.
  bool Execute(const std::string& ACaption, const std::string& ATasks, const std::string& AAutoTasks,
               std::string& Shortcut, std::string& Description, std::string& Options, int& RunAsStat,
               int& AutoTask);

  // The options as the controls stand (what OK hands back).
  std::string Options() const;
  int AutoTaskNr() const { return FAutoTaskNr; }

protected:
  void Retranslate() override;

private:
  void ShowTasks(bool AutoAvailable);
  void FillAutoTasks(const std::string& AAutoTasks);
  void SetOptions(const std::string& Options);
  void ShowAutoTaskList();
  void AutoTaskChosen(int Index);
  void ActionClicked(QRadioButton* Button);
  void EditErrorActions();
  QRadioButton* ActionButton(int Action) const;
  QRadioButton* StatusButton(int Status) const;

  std::unique_ptr<Ui::TDesktopIconDialog> ui;
  QComboBox* cbAutoTask;
  int FAutoTaskNr = -1;
  std::string FOpt;   // switches of the input the dialog does not show
  std::string FTask;  // the tasks as given
  std::string FAct;   // caption of the chosen action
  std::string FDesc;  // the description as given
  int ActErr = 0;
  int FTaskCount = 0;
  bool FAutoAvailable = false;
};

// Creates the dialog, runs Execute, frees it.
bool ShowDesktopIconDialog(const std::string& ACaption, const std::string& ATasks, const std::string& AAutoTasks,
                           std::string& Shortcut, std::string& Description, std::string& Options, int& RunAsStat,
                           int& AutoTask);
// The run-as box shown; on OK RunAs takes its state.
bool ShowDesktopIconDialog(const std::string& ACaption, const std::string& ATasks, const std::string& AAutoTasks,
                           std::string& Shortcut, std::string& Description, std::string& Options, bool& RunAs,
                           int& AutoTask);
// Without automatic backups and without the run-as box.
bool ShowDesktopIconDialog(const std::string& ACaption, const std::string& ATasks, std::string& Shortcut,
                           std::string& Description, std::string& Options);
