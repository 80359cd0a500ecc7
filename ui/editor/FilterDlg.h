#pragma once
// "Text filter dialog": the name filter of a source entry (file masks or a
// regular expression; all names, the matching ones or the others), with
// a history of the expressions typed.
#include <string>

#include "core/MessageBox.h"
#include "core/TextFilter.h"
#include "ui/common/ZvDialog.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QRadioButton;

class TFilterDialog : public TZvDialog {
  Q_OBJECT
  Q_DISABLE_COPY_MOVE(TFilterDialog)
public:
  explicit TFilterDialog(QWidget* Parent = nullptr);
  // Writes the history back to its section (erased first).
  ~TFilterDialog() override;

  // Keeps the file and section; loads the history when both are given.
  void LoadFromIni(const std::string& IniName, const std::string& IniSection);
  void Prepare(const std::string& Titel, const std::string& Desc, bool ShowRegular, bool ShowListBtn,
               const TTextFilter& Filter);
  // Prepare, then modal at APos; Filter changes only on OK, which is
  // refused (with a message) while the filter cannot take the text.
  bool Execute(TPoint APos, const std::string& Titel, const std::string& Desc, bool ShowRegular,
               bool ShowListBtn, TTextFilter& Filter);

private:
  void ModeChanged();
  void RegularToggled(bool On);
  void EditExpressions();
  TFilterMode CheckedMode() const;

  QGroupBox* gbFilter;
  QRadioButton* rbAll;
  QRadioButton* rbMatching;
  QRadioButton* rbNotMatching;
  QLabel* lblExpr;
  QComboBox* cbExpr;
  QGroupBox* gbOperation;
  QRadioButton* rbOr;
  QRadioButton* rbAnd;
  QPushButton* btEdit;
  QCheckBox* cbRegular;
  TTextFilter* FFilter = nullptr;
  std::string FIniName;
  std::string FIniSection;
};

// The history of every filter dialog: the settings file and section (the
// editor sets them when it reads its settings).
void SetFilterHistoryIni(const std::string& IniName, const std::string& Section);
bool EditTextFilter(const std::string& Titel, const std::string& Desc, bool ShowRegular, TTextFilter& Filter,
                    bool ShowListBtn, QWidget* Parent = nullptr);
bool EditTextFilterAt(TPoint APos, const std::string& Titel, const std::string& Desc, TTextFilter& Filter,
                      bool ShowRegular, bool ShowListBtn, QWidget* Parent = nullptr);
