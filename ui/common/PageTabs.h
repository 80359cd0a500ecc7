#pragma once
// A tab bar answers a screen reader as a list of page tabs with a name of
// its own: its given name, else the name of the tab widget it belongs to
// ("Backup task settings"). Qt named the list by the page shown, a name
// that changed with every page and was never told as changed. The tab of
// the page shown is the selected one, as a reader expects of a page tab
// (told so when the page changes); it is the focused one only while the
// bar has the keyboard.
class QAccessibleInterface;
class QObject;
class QString;

// For QAccessible::installFactory (installed with InstallAccessibleRoles).
QAccessibleInterface* PageTabsAccessible(const QString& ClassName, QObject* Object);

class QWidget;
// The tab widgets of Window take no focus of their own: their bars do. A
// tab widget is a filler to a screen reader, a Tab stop that hands the
// focus on, which a reader that meets it first reads as nothing (installed
// with InstallAccessibleRoles, as each window shows).
void LeaveTabStopsToBars(QWidget* Window);
