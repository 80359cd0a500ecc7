/*
 * Checks the dialog's values in a fixed order and reports only the first fault, as a field and a
 * message; a result left at its defaults means none was found.
 */
#include "programs/starter/StarterShortcut.h"

#include "core/ErrorTexts.h"
#include "core/PathUtils.h"
#include "core/Translate.h"

TShortcutCheck CheckShortcutDialog(int SelectedGroups, bool NameShown, const std::string& Name) {
  TShortcutCheck check;
  if (SelectedGroups <= 0) {
    check.Field = TShortcutField::Groups;
    check.Message = _("Please select at least one backup group!");
  } else if (NameShown && Name.empty()) {
    // Tested before IsValidFileName, so a blank name gets its own message.
    check.Field = TShortcutField::Name;
    check.Message = _("Please specify a name for this task!");
  } else if (NameShown && !IsValidFileName(Name)) {
    check.Field = TShortcutField::Name;
    check.Message = SafeFormat(_("\"%s\" contains invalid characters (%s)!"), {Name, "* ? < > : \" / \\ |"});
  }
  return check;
}

bool TerminateOptionEnabled(int ActionIndex) { return ActionIndex > 1; }
