#pragma once
// Several lines of text: a list edited one entry per line (kept as comma
// text) or a plain multi-line text.
#include <string>

#include "core/MessageBox.h"
#include "ui/common/ZvDialog.h"

class QLabel;
class QPlainTextEdit;
class QPushButton;

class TMemoDialog : public TZvDialog {
  Q_OBJECT
public:
  explicit TMemoDialog(QWidget* Parent = nullptr);

  // Sets the dialog up without showing it: AText read as comma text (one
  // entry a line) when UseCommaText, else as lines. The dialog widens for
  // its widest line, to at most half the work area.
  void Prepare(const std::string& Titel, const std::string& Desc, const std::string& AText,
               bool UseCommaText);
  // Prepare, then shows it at APos; on OK AText takes the lines back in the
  // form they came in (plain lines each end with CR LF).
  bool Execute(TPoint APos, const std::string& Titel, const std::string& Desc, std::string& AText,
               bool UseCommaText);

protected:
  void Retranslate() override;

private:
  void SetTexts();

  QLabel* Descriptor;
  QPlainTextEdit* Memo;
  QPushButton* OKBtn;
  QPushButton* CancelBtn;
  int defWidth;
};

// Creates the dialog, runs Execute and frees it.
bool EditMemoUi(TPoint APos, const std::string& Titel, const std::string& Desc, std::string& AText,
                bool UseCommaText);
