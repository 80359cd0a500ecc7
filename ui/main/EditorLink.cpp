#include "ui/main/EditorLink.h"

#include <utility>

#include "core/MessageBox.h"
#include "core/Translate.h"
#include "ui/editor/BackupForm.h"
#include "ui/main/PrefsDlg.h"

namespace {

TEditorSlotLinks& SlotLinks() {
  static TEditorSlotLinks Links;
  return Links;
}

}  // namespace

void SetEditorSlotLinks(TEditorSlotLinks Links) { SlotLinks() = std::move(Links); }
const TEditorSlotLinks& EditorSlotLinks() { return SlotLinks(); }

std::string EditBackupTask(QWidget* Parent, const std::string& TaskFile, int Page,
                           const std::string& /*Folder*/) {
  // The editor proposes the task folder for a new task itself.
  TBackupForm Form(Parent);
  if (SlotLinks().GetFreeAutoTask && SlotLinks().SetAutoTask)
    Form.SetAutoTaskLinks({SlotLinks().GetFreeAutoTask, SlotLinks().SetAutoTask, SlotLinks().AutoTaskList});
  const std::string Task = TaskFile.empty() ? Form.NewBackupTask() : Form.EditBackupTask(TaskFile, Page);
  return Form.Saved() ? Task : std::string();
}

bool EditPreferences(QWidget* Parent, int Page) { return ShowPrefsDialogOn(Parent, Page); }
