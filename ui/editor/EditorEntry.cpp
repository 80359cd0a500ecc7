#include "ui/editor/EditorEntry.h"

#include "ui/editor/BackupForm.h"

extern "C" bool ZvEditBackupTask(std::string& TaskFile) {
  TBackupForm Form;
  TaskFile = TaskFile.empty() ? Form.NewBackupTask() : Form.EditBackupTask(TaskFile);
  return Form.Saved();
}
