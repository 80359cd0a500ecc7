#pragma once
// What the pages of the backup editor share: each edits the one task the
// window holds, shows it again whenever the window asks (without reporting
// that as a change) and reports every change the user makes.
#include <QCheckBox>
#include <QWidget>

#include "tasks/backup/BackupTaskFile.h"
#include "tasks/backup/TaskSettingsRules.h"

class TEditorPage : public QWidget {
  Q_OBJECT
  Q_DISABLE_COPY_MOVE(TEditorPage)
public:
  TEditorPage(TBackupTaskData& ATask, QWidget* Parent) : QWidget(Parent), Task(ATask) {}

  // Shows the task with the enabling rules of States.
  void ShowTask(const TOptionStates& States) {
    Showing = true;
    Show(States);
    Showing = false;
  }

signals:
  // The user changed the task.
  void Changed();

protected:
  virtual void Show(const TOptionStates& States) = 0;
  // Reports a change unless the page is being filled.
  void Change() {
    if (!Showing) emit Changed();
  }
  // A check box bound to a flag of the task.
  QCheckBox* BoundCheck(const char* Name, const QString& Text, bool TBackupTaskData::* Flag);
  // Value shows whether the option is Enabled or not.
  void ShowCheck(QCheckBox* Box, bool Value, bool Enabled, bool Visible = true);

  TBackupTaskData& Task;
  bool Showing = false;
};
