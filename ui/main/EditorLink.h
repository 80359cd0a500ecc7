#pragma once
// Where the main window hands a task to the backup editor ("Edit", "New",
// a task file handed over by a further start) and opens the preferences.
#include <functional>
#include <string>
#include <vector>

#include "core/MessageBox.h"

class QWidget;
struct TBackupTask;

// What the editor needs of the main window's schedules: for the new-task
// wizard a free slot's index (-1 for none) and the place for its choice;
// for "Time schedule" the slot of a task file, a new slot for it and the
// page of the slots; for "systemd timers" a new scheduled task. The main
// window gives them while it exists; without them the wizard offers no
// automatic start and the two buttons stay disabled.
struct TEditorSlotLinks {
  std::function<int()> GetFreeAutoTask;
  std::function<void(const TBackupTask& Task)> SetAutoTask;
  std::function<std::string()> AutoTaskList;
  // The first slot that runs TaskFile, -1 for none.
  std::function<int(const std::string& TaskFile)> AutoTaskIndexOf;
  // A free slot for TaskFile (asking at At first unless NoQuestion), shown
  // on the page of the slots; false when none was given.
  std::function<bool(TPoint At, const std::string& TaskFile, bool NoQuestion)> AddSchedule;
  // The page of the slots at Slot.
  std::function<void(int Slot)> ShowAutoBackups;
  // A scheduled task for TaskFiles (comma list); false when cancelled.
  // Empty while the system's task scheduler cannot be used.
  std::function<bool(const std::string& TaskFiles)> NewScheduledTask;
  // "Save as" of a task some slots run: those slots (from 0), and the same
  // slots pointed to NewFile.
  std::function<std::vector<int>(const std::string& TaskFile)> AutoTaskSlotsOf;
  std::function<void(const std::vector<int>& Slots, const std::string& NewFile)> ReplaceAutoTask;
  // The editor's "Start backup": TaskFile run as the window starts one,
  // its questions at At (Simulate: a run that writes nothing); false when it
  // did not start.
  std::function<bool(const std::string& TaskFile, TPoint At, bool Simulate)> StartBackup;
};
void SetEditorSlotLinks(TEditorSlotLinks Links);
const TEditorSlotLinks& EditorSlotLinks();

// Opens TaskFile in the backup editor on Page (0 first page, 1 settings,
// 2 options); an empty TaskFile makes a new task, proposed in Folder. The
// task file the editor saved, or empty when nothing was saved.
std::string EditBackupTask(QWidget* Parent, const std::string& TaskFile, int Page,
                           const std::string& Folder);

// The backup editor's window is shown (it is modal: one at a time).
bool BackupEditorOpen();

// The desktop shortcut of TaskFile (the editor's dialog, with the slots in
// use); true when one was written.
bool CreateTaskShortcut(QWidget* Anchor, const std::string& TaskFile);

// Opens the preferences on Page (ShowPrefsDialogOn); true on OK.
bool EditPreferences(QWidget* Parent, int Page);
