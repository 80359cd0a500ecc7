#pragma once

class QAbstractButton;
class QChar;
class QShortcut;
class QString;
class QWidget;

// The letter after a single "&" ("&&" is a plain "&"), in lower case, or
// none.
QChar MnemonicOf(const QString& Text);

// Shortcut, an Alt key of the window's own, does what Button does. Where
// Button's text holds the key's letter, the button's mnemonic is that key
// and Shortcut rests (one key, seen in the text); otherwise Shortcut keeps
// the key and the button takes another letter.
void ShareWindowKey(QShortcut* Shortcut, QAbstractButton* Button);

// Every button, check box, radio choice and checkable group of Window gets
// a mnemonic, the same at every start and in every state: the letters are
// given over all of its controls, shown or hidden, enabled or not; controls
// on different pages of a stack may share one. Letters of page tabs, the
// menu bar and Alt keys of the window's own are taken first, then those the
// labels of fields mark. Where the letters run short for the whole window,
// the controls shown with every page take theirs first, then each page in
// turn. Run again whenever a control comes up or a text given a letter here
// is set anew: the same controls and texts give the same letters.
void GiveWindowMnemonics(QWidget* Window);

// Control (a button, group or label) shows a text set after its letter was
// given.
bool MnemonicTextReplaced(const QWidget* Control);
