#pragma once
// Where the main window hands a task to the backup editor ("Edit", "New",
// a task file handed over by a further start) and opens the preferences.
#include <functional>
#include <string>

class QWidget;
struct TBackupTask;

// What the new-task wizard needs of the automatic-backup slots: a free
// slot's index (-1 for none) and the place for its choice. The main window
// gives them while it exists; without them the wizard offers no automatic
// start.
struct TEditorSlotLinks {
  std::function<int()> GetFreeAutoTask;
  std::function<void(const TBackupTask& Task)> SetAutoTask;
  std::function<std::string()> AutoTaskList;
};
void SetEditorSlotLinks(TEditorSlotLinks Links);
const TEditorSlotLinks& EditorSlotLinks();

// Opens TaskFile in the backup editor on Page (0 first page, 1 settings,
// 2 options); an empty TaskFile makes a new task, proposed in Folder. The
// task file the editor saved, or empty when nothing was saved.
std::string EditBackupTask(QWidget* Parent, const std::string& TaskFile, int Page,
                           const std::string& Folder);

// Opens the preferences on Page (ShowPrefsDialogOn); true on OK.
bool EditPreferences(QWidget* Parent, int Page);
