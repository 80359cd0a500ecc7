/*
 * Connects the main window with the backup editor, the shortcut dialog and the preferences. The
 * window leaves its schedule callbacks in a function-local static, and EditBackupTask copies them
 * into a new form for each edit, so changed links reach only editors opened later.
 */
#include "ui/main/EditorLink.h"

#include <QApplication>
#include <utility>

#include "core/MessageBox.h"
#include "core/Translate.h"
#include "ui/common/FormUtils.h"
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
  const TEditorSlotLinks& L = SlotLinks();
  TBackupForm::TAutoTaskLinks Links;
  // These two are handed on only as a pair: a free slot is of no use without the function that
  // stores the choice in it.
  if (L.GetFreeAutoTask && L.SetAutoTask) {
    Links.GetFreeAutoTask = L.GetFreeAutoTask;
    Links.SetAutoTask = L.SetAutoTask;
  }
  Links.AutoTaskList = L.AutoTaskList;
  Links.AutoTaskIndexOf = L.AutoTaskIndexOf;
  Links.AddSchedule = L.AddSchedule;
  Links.ShowAutoBackups = L.ShowAutoBackups;
  Links.NewScheduledTask = L.NewScheduledTask;
  Links.AutoTaskSlotsOf = L.AutoTaskSlotsOf;
  Links.ReplaceAutoTask = L.ReplaceAutoTask;
  Links.StartBackup = L.StartBackup;
  Form.SetAutoTaskLinks(std::move(Links));
  const std::string Task = TaskFile.empty() ? Form.NewBackupTask() : Form.EditBackupTask(TaskFile, Page);
  // Callers tell by an empty result that nothing was saved, whatever name the form returned.
  return Form.Saved() ? Task : std::string();
}

bool BackupEditorOpen() {
  for (QWidget* Window : QApplication::topLevelWidgets()) {
    if (qobject_cast<TBackupForm*>(Window) != nullptr && Window->isVisible()) return true;
  }
  return false;
}

bool CreateTaskShortcut(QWidget* Anchor, const std::string& TaskFile) {
  // Without a link the slot list is empty; calling an empty std::function would throw.
  const std::string AutoTasks = SlotLinks().AutoTaskList ? SlotLinks().AutoTaskList() : std::string();
  return CreateBackupShortcut(TaskFile, AutoTasks, ToTPoint(CornerPos(Anchor, TCorner::BottomLeft)));
}

bool EditPreferences(QWidget* Parent, int Page) { return ShowPrefsDialogOn(Parent, Page); }
