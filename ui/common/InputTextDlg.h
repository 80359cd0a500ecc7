#pragma once
// One text with a drop-down history of earlier entries and, where asked
// for, the character table to insert characters that the keyboard lacks.
// Enter answers OK, Escape Cancel.
#include <string>
#include <vector>

#include "core/MessageBox.h"
#include "ui/common/ZvDialog.h"

class QComboBox;
class QLabel;
class QPushButton;

class TInputTextDialog : public TZvDialog {
  Q_OBJECT
public:
  explicit TInputTextDialog(QWidget* Parent = nullptr);
  // Writes the history back when LoadFromIni bound one.
  ~TInputTextDialog() override;

  // Binds a history kept in an INI section ("History<n>"); it fills the
  // drop-down list now and is written back, the section emptied first,
  // when the dialog goes.
  void LoadFromIni(const std::string& AIniName, const std::string& AIniSection);
  // The drop-down list (most recent first); Sorted keeps it in alphabetical
  // order instead.
  void SetHistory(const std::vector<std::string>& Items, bool Sorted);
  std::vector<std::string> History() const;

  // Sets the dialog up without showing it. An empty title keeps "Edit text".
  void Prepare(const std::string& Titel, const std::string& Desc, bool ShowTable,
               const std::string& AFontName, const std::string& AText);
  // Prepare, then shows it at APos. On OK AText becomes the field's text and
  // the text heads the history (an equal entry moves up, at most 15).
  bool Execute(TPoint APos, const std::string& Titel, const std::string& Desc, bool ShowTable,
               const std::string& AFontName, std::string& AText);

protected:
  void Retranslate() override;

private:
  void SetTexts();
  void ShowCharTable();

  QLabel* Descriptor;
  QComboBox* TextFeld;
  QPushButton* CharTabBtn;
  QPushButton* OKBtn;
  QPushButton* CancelBtn;
  QString FTitel;
  bool FSorted = false;
  std::string FIniName;
  std::string FIniSection;
  int defWidth;
};

// Creates the dialog, runs Execute and frees it. A given HistList fills the
// drop-down list and, on OK, takes its items back with AText on top.
bool InputTextWithHistoryUi(TPoint APos, const std::string& Titel, const std::string& Desc,
                            bool ShowTable, const std::string& AFontName,
                            std::vector<std::string>* HistList, bool Sorted, std::string& AText);
