#pragma once
// The starter's checks of the start-option dialog that scheduled tasks and
// desktop shortcuts are made with: the dialog itself belongs to the
// scheduler's windows, which call these when it closes with OK.
#include <string>

enum class TShortcutField { None, Groups, Name };

struct TShortcutCheck {
  TShortcutField Field = TShortcutField::None;  // the field at fault
  std::string Message;                           // empty: the dialog may close
};

// SelectedGroups: how many groups are chosen; NameShown: the name field is
// part of the dialog.
TShortcutCheck CheckShortcutDialog(int SelectedGroups, bool NameShown, const std::string& Name);

// "Terminate all running programs before starting backups" is offered only
// for the end actions after "Prompt" (index 0 "None", 1 "Prompt").
bool TerminateOptionEnabled(int ActionIndex);
