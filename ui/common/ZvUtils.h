#pragma once
// Small helpers every window uses: its stored place and size, tool tips on
// or off for a whole window, values that follow the look, the manual's help
// topics, appending to an edit, the file types of a file dialog and a wait
// that keeps the windows alive.
#include <QString>
#include <QStringList>
#include <string>

#include "core/FormPos.h"
#include "ui/common/StyleUtils.h"

class QFileDialog;
class QWidget;

// ---- Stored places ----

// Places Form from Pos: on the screen that holds the stored corner (xmult,
// ymult with several screens, else xprim, yprim on the first screen), fitted
// into its work area (FitFormPos). The client size becomes Pos's when the
// screen has the dots per inch Pos was taken at; otherwise Pos takes the
// form's own size. Pos.wdiff becomes the width the form's minimum added.
void ApplyFormPos(TFormPos& Pos, QWidget* Form);
// Only for a visible Form: its corner (into xmult, ymult with several
// screens, else xprim, yprim) and client size into Pos.
void SaveFormPos(TFormPos& Pos, QWidget* Form);

// A window's place kept in a section of its own in the settings file
// (SettingsFileName).
class TFormPlace {
public:
  explicit TFormPlace(std::string Section) : FSection(std::move(Section)) {}
  // Applies the stored place; false (Form untouched) when none is stored.
  bool Restore(QWidget* Form);
  // Stores the place of the visible Form, taken at its screen's dots per
  // inch; false when nothing was stored (Form hidden, the file could not be
  // written: then said on standard error).
  bool Store(QWidget* Form);
  const std::string& Section() const { return FSection; }

private:
  std::string FSection;
  TFormPos FPos;
  bool FStored = false;  // the section holds a place
};

// ---- Hints ----

// Tool tips of every control inside Container on (Value) or off; F11 still
// shows a control's hint.
void SetShowHintAll(QWidget* Container, bool Value);

// ---- The look ----

// B in the dark look, else A (colours a window paints itself).
template <class T>
T IfStyled(const T& A, const T& B) {
  return IsStyled() ? B : A;
}

// ---- Help ----

// Opens the manual at Topic (at its start for an empty topic) in the
// desktop's browser; without a display its path goes to standard output.
// The error box "Help is not available on this system!" when the page is
// missing or the desktop cannot open it. Needs the application.
void ShowHelpTopic(const std::string& Topic);
// Opens a web address in the desktop's browser; when the desktop cannot
// open it (xdg-open missing or failing) an error box says so and what to
// install. Needs the application.
void OpenWebAddress(const std::string& Url);
// The text of that error box.
std::string WebPageNotOpenedText(const std::string& Url);

// ---- Edits and file dialogs ----

// Appends Text to a line or a text edit, gives it the focus and puts the
// caret at the end with nothing selected.
void AppendEditText(QWidget* Edit, const QString& Text);
// The file types of a file dialog from Spec, display names and masks
// separated by "|" and alternating ("Text files|*.txt;*.log|All|*"): one
// "name (masks)" per pair; an odd field gets an empty mask; at least one.
QStringList FileTypeItems(const std::string& Spec);
void SetFileTypeItems(QFileDialog* Dialog, const std::string& Spec);

// ---- Waiting ----

// Returns after Seconds (at least 1) while the windows go on handling their
// events and timers.
void DelayWithMessages(int Seconds);
