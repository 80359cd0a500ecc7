#pragma once
// What a screen reader reads of a control, its name and its description, is
// one line with no blanks around it: a reader reads a line break and a
// leading blank as they are ("Mode: all files, new line, Age: ..."), and a
// text shown on several lines (a question, a label of two lines) or with a
// blank to space it on screen (" None") would be heard so.
class QString;
class QWidget;

// Text's lines, each without blanks around it, joined by one blank; empty
// lines drop out.
QString OneLineText(const QString& Text);

// The name and description a reader meets for Control, in one line each: a
// name or description given in several lines is joined; a label without a
// name of its own is named by its text in one line where that text shows
// in several (and its own name goes again when its text no longer needs
// one); a tooltip of several lines, which Qt passes on as the description,
// becomes a description in one line. Changes are told to a reader as Qt
// tells them.
void FitReaderTexts(QWidget* Control);
// FitReaderTexts for Window and every control in it.
void FitReaderTextsOfWindow(QWidget* Window);
