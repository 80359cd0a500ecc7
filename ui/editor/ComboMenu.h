#pragma once
// The context menu of the editor's editable combo boxes (the destination
// and its kind): clipboard commands on the selected text, clearing the list
// down to the current text, and the list editor.
#include <QString>

class QComboBox;
class QMenu;

// Gives Combo that menu as its context menu; ListTitle names the list in the
// list editor.
void AttachComboMenu(QComboBox* Combo, const QString& ListTitle);
// The menu for Combo as it stands now (the clipboard and the selection
// decide what is enabled), owned by the caller.
QMenu* MakeComboMenu(QComboBox* Combo, const QString& ListTitle);
