#pragma once
// Entries of the main window's dialogs that are not part of this build yet:
// the preferences, the update check and the list of utility programs. Each
// tells the user so; the real dialogs take these names over.
class QWidget;

// The preferences; true when they were changed.
bool ShowPrefsDialog(QWidget* Parent);
// The update check the user asked for.
void ShowUpdateDialog(QWidget* Parent);
// The list of utility programs; true when it was changed.
bool ShowAppListDialog(QWidget* Parent);
