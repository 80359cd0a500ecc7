#pragma once

class QAbstractItemView;
class QAccessibleInterface;
class QLabel;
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
// Window may be a control: the control the run was started from, which takes
// the focus again in its window (a dialog open over the main window, such as
// the backup editor, is the one that takes the keyboard).
void TakeBackLostFocus(QWidget* Window);

// Window, shown beside the others (not modal: the log viewer), takes the
// keyboard once the X server shows it, with a window manager or without one
// (which hands it to nobody); its own focus stays where it put it. Closed
// while no other window has the keyboard, it hands it at once to the window
// of the control that opened it, before the next key arrives.
void TakeKeyboardWhenShown(QWidget* Window);

// Every window of ours that opens while a control of another window has the
// keyboard (a dialog, a message box, a file dialog, a run's progress window)
// gives it back to that control when it closes, with a window manager or
// without (installed with InstallAccessibleRoles). A control that is gone or
// hidden by then hands on to the control that opened its own window. The
// focus stays where the caller put it once the window closed.
// FocusOpener gives the control that opened Window, or nullptr.
QWidget* FocusOpener(const QWidget* Window);
// The control that has the keyboard now; where its window is closing (a
// question answered just before), the control that opened that window. For
// a run that another program shows: TakeBackLostFocus gives it back.
QWidget* ControlWithTheKeyboard();

// A list or tree reached with Tab names its current row to a screen reader
// (Qt names the view only); one without a current row gets its first
// (installed with InstallAccessibleRoles). An arrow key that finds no other
// row chooses the current one. A list whose empty choice means something
// (no entry named) stays without a current row: KeepWithoutCurrentRow.
void KeepWithoutCurrentRow(QAbstractItemView* View);

// A control that changes many times a second (a run's labels and bars) is
// told to a screen reader at most twice a second, its last state always.
// Anywhere, a name told again unchanged (a button's text changing under a
// fixed name) is not told (installed with InstallAccessibleRoles).
void TellCalmly(QWidget* Control);

// Tells a reader Object's new State ("expanded", "busy"), which Qt's AT-SPI
// bridge passes on to no reader: it is sent on Qt's own connection to the
// accessibility bus, as Qt sends the states it does pass on.
void TellStateChange(QAccessibleInterface* Object, const char* State, bool On);

// Label names Field (its buddy) and comes before it where a reader meets
// them, in their parent's list: a label made after its field is stacked
// under it, which changes nothing on screen.
void SetLabelOf(QLabel* Label, QWidget* Field);
