#pragma once
// A set of choices laid out in one row (radio buttons side by side, a bar
// of buttons that stay pressed) answers Up and Down as it answers Left and
// Right: Qt moves among them only in the direction they are laid out, and a
// person who meets them as a list of choices presses Up and Down.

// Installed once per application.
void InstallRowChoiceKeys();
