#pragma once

class QMenu;
class QString;
class QWidget;

// Top-level windows built on a plain QWidget answer a screen reader as a
// "filler" by Qt's default. Installed once per application, the roles here
// make them frames, or dialogs with their title where MarkAsDialog marked
// them (progress and status windows). Editable combo boxes pass their
// name, or their label's text, to the text a screen reader reads in them,
// each time their window shows.
// With ScreenReaderActive set, every window that shows makes its texts and
// read-only fields Tab stops.
void InstallAccessibleRoles();
// A screen reader runs: the accessibility bus's ScreenReaderEnabled, or
// GNOME's screen-reader-enabled setting.
bool ScreenReaderRunning();
void MarkAsDialog(QWidget* Window);
// A message box is read as an alert: its title, then Message as its
// description.
void MarkAsAlert(QWidget* Box, const QString& Message);

// Each time Menu (or a submenu of it) opens, its entries without a
// mnemonic get the first letter of their text that no other entry there
// uses; texts set while the program runs are covered too.
void GiveMnemonicsOnShow(QMenu* Menu);

// A text as words, without its mnemonic mark ("&&" is a plain "&"): for a
// button's text read back as a title or a question.
QString WithoutMnemonic(const QString& Text);

// After a window of another program (a run's progress window) closed: where
// no window of ours has the keyboard (no window manager handed it on), the
// window that started it takes it back, so the focus is not left nowhere.
void TakeBackLostFocus(QWidget* Window);
