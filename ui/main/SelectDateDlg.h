#pragma once
// The choice of a date, fixed or counted back from now ("older than 2
// week(s)"), as the deletion of old log files asks for it.
#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <string>

#include "core/ZvSettings.h"
#include "ui/common/ZvDialog.h"

class TRangeEdit;

class TSelectDateDialog : public TZvDialog {
  Q_OBJECT
  Q_DISABLE_COPY_MOVE(TSelectDateDialog)
public:
  explicit TSelectDateDialog(QWidget* Parent = nullptr);

  // Now: the moment the relative date counts back from (the preview).
  void Prepare(const std::string& ATitle, const TDateSelection& DateSel, TDateTime Now);
  // true on OK, and only then has DateSel changed (Auto stays as it is).
  bool Execute(TPoint APos, const std::string& ATitle, TDateSelection& DateSel);

protected:
  void Retranslate() override;

private:
  void ModeChanged();
  void UpdatePreview();

  TDateTime now_ = 0;
  QRadioButton* rbFixed;
  QRadioButton* rbRelative;
  QStackedWidget* pcMode;
  QLabel* laDate;
  QDateEdit* dtpDate;
  TRangeEdit* edCount;
  QComboBox* cbUnit;
  QLabel* laPreview;
  QPushButton* btOk;
  QPushButton* btCancel;
};

// SelectDate: the dialog at Pos; true on OK.
bool SelectDate(TPoint Pos, const std::string& Title, TDateSelection& DateSel);
