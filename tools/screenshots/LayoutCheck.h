#pragma once
// What a reviewer looks for in a screenshot, checked on the shown window:
// a control smaller than it needs (a cut-off text), a control reaching out
// of the window, two controls on top of each other, a control that takes
// the focus but has no accessible name, a mnemonic label without its field,
// a window with no control at all, a window larger than a screen of
// 1024 x 768, a column header narrower than its title and a name cut short
// in a list or tree.
#include <QStringList>

class QWidget;

// One line per fault; empty when the window passes.
QStringList CheckLayout(QWidget* Window);
