/*
 * Stands in for three dialogs with a message each; the two that report a change return false, so
 * callers have nothing to apply.
 */
#include "ui/main/PendingDialogs.h"

#include "core/MessageBox.h"
#include "core/Translate.h"

bool ShowPrefsDialog(QWidget*) { InfoDialog(_("The preferences dialog is not available in this version.")); return false; }
void ShowUpdateDialog(QWidget*) { InfoDialog(_("The update check is not available in this version.")); }
bool ShowAppListDialog(QWidget*) { InfoDialog(_("The list of utility programs is not available in this version.")); return false; }
