#pragma once
// A set of choices laid out in one row (radio buttons side by side, a bar
// of buttons that stay pressed) answers Up and Down as it answers Left and
// Right: Qt moves among them only in the direction they are laid out, and a
// person who meets them as a list of choices presses Up and Down.

class QWidget;

// Installed once per application.
void InstallRowChoiceKeys();

// Tab reaches a set of radio choices at its checked one, and the arrow keys
// the others: Qt leaves the Tab stop with the choice that had the focus
// last, or with every choice before any had it, so Tab landed on a choice
// that is not checked while the checked one was none. Each radio button
// of Window follows that rule from now on (installed with
// InstallAccessibleRoles, as each window shows).
void FitRadioTabStops(QWidget* Window);
