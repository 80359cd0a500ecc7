#pragma once
// One line of text, with a short text to the right of the field (a unit, an
// extension). Enter answers OK, Escape Cancel.
#include <string>

#include "core/MessageBox.h"
#include "ui/common/ZvDialog.h"

class QLabel;
class QLineEdit;
class QPushButton;

class TInputStringDialog : public TZvDialog {
  Q_OBJECT
public:
  explicit TInputStringDialog(QWidget* Parent = nullptr);

  // Sets the dialog up without showing it. An empty title keeps "Edit text".
  void Prepare(const std::string& Titel, const std::string& Desc, const std::string& Suffix,
               const std::string& AText);
  // Prepare, then shows it at APos; AText becomes the field's text on OK.
  bool Execute(TPoint APos, const std::string& Titel, const std::string& Desc,
               const std::string& Suffix, std::string& AText);

protected:
  void Retranslate() override;

private:
  void SetTexts();

  QLabel* Descriptor;
  QLineEdit* TextFeld;
  QLabel* SuffixText;
  QPushButton* OKBtn;
  QPushButton* CancelBtn;
  QString FTitel;
  int defWidth;
};

// Creates the dialog, runs Execute and frees it.
bool InputStringSuffixAtUi(TPoint APos, const std::string& Titel, const std::string& Desc,
                           const std::string& Suffix, std::string& AText);
