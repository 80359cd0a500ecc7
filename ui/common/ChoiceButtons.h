#pragma once

class QAbstractButton;
class QButtonGroup;

// The buttons of a bar that shows which one is chosen (the main window's
// pages, the tools, the schedule slots). A screen reader meets them as
// radio buttons with their checked state, not as check boxes; the bar is
// one Tab stop (the chosen button) and the arrow keys choose among them.
void ReadAsChoices(QButtonGroup* Group);
// Marks one such button, best as it is made, before its text is set (a
// screen reader may ask for its role as soon as it has a text); a button
// met before is met anew.
void ReadAsChoice(QAbstractButton* Button);
