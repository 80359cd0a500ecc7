#pragma once
// The text window: a text (a program's output, a report) in a read-only
// view, either until the user closes it or for a few seconds without
// buttons.
#include <string>

#include "ui/common/ZvDialog.h"

class QPlainTextEdit;
class QPushButton;
class QWidget;

class TfrmShow : public TZvDialog {
  Q_OBJECT
public:
  explicit TfrmShow(QWidget* Parent = nullptr);

  // Sets the window up without showing it; Timed hides the button panel.
  void Prepare(const std::string& ATitle, const std::string& AText, bool Timed);
  // Nothing for an empty text. Delay 0: shown modally until closed; Delay
  // above 0: shown without buttons for Delay seconds (the call returns
  // then); below 0: closed at once.
  void Execute(const std::string& ATitle, const std::string& AText, int Delay);

protected:
  void Retranslate() override;

private:
  QPlainTextEdit* memShow;
  QWidget* panButtons;
  QPushButton* btnOK;
};

// The text window for logic (core's ShowTextWindow): shown on the GUI
// thread whichever thread asks; without a display the text goes to the
// message box, which answers as a run without a display does.
void ShowTextWindowUi(const std::string& Title, const std::string& Text, int Delay);
