#pragma once
// The choice of one Thunderbird profile when several are listed.
#include <string>

#include "ui/common/ZvDialog.h"

class QListWidget;
class QPushButton;
class TProfileList;

class TSelectProfileDialog : public TZvDialog {
  Q_OBJECT
  Q_DISABLE_COPY_MOVE(TSelectProfileDialog)
public:
  explicit TSelectProfileDialog(QWidget* Parent = nullptr);

  // Lists every profile's shown name; the row of AProfile (of the default
  // profile when empty) is selected, else the first row.
  void Prepare(const TProfileList& ProfList, const std::string& AProfile);
  // On OK AProfile becomes the list name of the chosen row.
  bool Execute(TPoint APos, const TProfileList& ProfList, std::string& AProfile);

protected:
  void Retranslate() override;

private:
  QListWidget* lbProfiles;
  QPushButton* OKBtn;
  QPushButton* CancelBtn;
  const TProfileList* FList = nullptr;
};
