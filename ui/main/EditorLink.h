#pragma once
// Where the main window hands a task to the backup editor ("Edit", "New",
// a task file handed over by a further start) and opens the preferences.
#include <string>

class QWidget;

// Opens TaskFile in the backup editor on Page (0 first page, 1 settings,
// 2 options); an empty TaskFile makes a new task, proposed in Folder. The
// task file the editor saved, or empty when nothing was saved.
std::string EditBackupTask(QWidget* Parent, const std::string& TaskFile, int Page,
                           const std::string& Folder);

// Opens the preferences on Page (ShowPrefsDialogOn); true on OK.
bool EditPreferences(QWidget* Parent, int Page);
