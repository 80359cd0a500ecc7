/*
 * Runs the editor on a named or new task and hands back file name and outcome.
 */
#include "ui/editor/EditorEntry.h"

#include "ui/editor/BackupForm.h"
#include "ui/editor/PlaceHolderDlg.h"

extern "C" bool ZvEditBackupTask(std::string& TaskFile) {
  InstallPlaceholderDialog();
  TBackupForm Form;
  TaskFile = TaskFile.empty() ? Form.NewBackupTask() : Form.EditBackupTask(TaskFile);
  return Form.Saved();
}
