#pragma once
// Which failures of a run keep the subsequent action (standby, shutdown,
// ...) from happening: the five error classes of the error-action mask.
#include <QCheckBox>
#include <QGroupBox>
#include <QPushButton>
#include <string>

#include "ui/common/ZvDialog.h"

class TErrorActionDialog : public TZvDialog {
  Q_OBJECT
  Q_DISABLE_COPY_MOVE(TErrorActionDialog)
public:
  explicit TErrorActionDialog(QWidget* Parent = nullptr);

  void Prepare(const std::string& SubAction, int CheckMask);
  // true on OK; CheckMask then holds the ticked classes only.
  bool Execute(TPoint APos, const std::string& SubAction, int& CheckMask);

protected:
  void Retranslate() override;

private:
  std::string subAction_;
  QGroupBox* gbSettings;
  QCheckBox* cbErr[5];
  QPushButton* OKBtn;
  QPushButton* CancelBtn;
};

// The dialog at APos (its top-left corner); true on OK.
bool EditErrorActions(TPoint APos, const std::string& SubAction, int& CheckMask);
