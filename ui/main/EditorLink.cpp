#include "ui/main/EditorLink.h"

#include "core/MessageBox.h"
#include "core/Translate.h"
#include "ui/editor/BackupForm.h"
#include "ui/main/PrefsDlg.h"

std::string EditBackupTask(QWidget* Parent, const std::string& TaskFile, int Page,
                           const std::string& /*Folder*/) {
  // The editor proposes the task folder for a new task itself.
  TBackupForm Form(Parent);
  const std::string Task = TaskFile.empty() ? Form.NewBackupTask() : Form.EditBackupTask(TaskFile, Page);
  return Form.Saved() ? Task : std::string();
}

bool EditPreferences(QWidget* Parent, int Page) { return ShowPrefsDialogOn(Parent, Page); }
