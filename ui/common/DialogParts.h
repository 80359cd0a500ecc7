#pragma once
// The parts the dialogs built in code share: a label for a text the caller
// gives, a button that closes its dialog with a result, and the row of
// buttons at a dialog's bottom.
#include <QString>
#include <initializer_list>

#include "core/MessageBox.h"

class QHBoxLayout;
class QLabel;
class QPushButton;
class QWidget;
class TZvDialog;

// A label named Name that shows its text as it stands (no markup).
QLabel* NewTextLabel(QWidget* Parent, const char* Name, bool WordWrap);
// A button named Name; Default makes it the dialog's default button (the
// others never become one). With a result other than mrNone a click closes
// Dialog with it.
QPushButton* NewDialogButton(TZvDialog* Dialog, const char* Name, bool Default, TModalResult Result);
// A row named Name: Left at the left, a stretch, Right at the right.
QHBoxLayout* NewButtonRow(const char* Name, std::initializer_list<QWidget*> Left,
                          std::initializer_list<QWidget*> Right);
