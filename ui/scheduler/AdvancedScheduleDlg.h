#pragma once
// "Advanced Schedule Options": expiry, repetition, run-time limit, start
// after a missed run, power and network conditions of a scheduled task.
// Works on a TAdvancedSettings record only.
#include <QCheckBox>
#include <QDateEdit>
#include <QLabel>
#include <QPushButton>
#include <QTimeEdit>

#include "scheduler/SchedulePages.h"
#include "ui/common/ZvDialog.h"
#include "ui/scheduler/SchedFields.h"

class TAdvancedScheduleDialog : public TZvDialog {
  Q_OBJECT
  Q_DISABLE_COPY_MOVE(TAdvancedScheduleDialog)
public:
  explicit TAdvancedScheduleDialog(QWidget* Parent = nullptr);

  // Shows AdvSet; Now decides the expiry offered when none is set.
  void Prepare(const TAdvancedSettings& AdvSet, TDateTime Now);
  // The record as the controls hold it (Old: what stays when not shown).
  TAdvancedSettings Values(const TAdvancedSettings& Old) const;
  // true on OK, and only then has AdvSet changed.
  bool Execute(TAdvancedSettings& AdvSet);

protected:
  void Retranslate() override;

private:
  void EnableRepeatControls();
  void EnableLimitControls();

  QCheckBox* cbExpire;
  QDateEdit* dpExpire;
  QTimeEdit* dtExpire;
  QCheckBox* cbRepeat;
  QWidget* pnlRepeat;
  QLabel* laEvery;
  TUnitField Interval;
  QLabel* laDuration;
  TUnitField Duration;
  QCheckBox* cbStopAtEnd;
  QCheckBox* cbLimit;
  QWidget* pnlLimit;
  TUnitField Limit;
  QCheckBox* cbReRun;
  QCheckBox* cbPower;
  QCheckBox* cbOnBatteries;
  QCheckBox* cbWakeUp;
  QCheckBox* cbNetwork;
  QPushButton* OKBtn;
  QPushButton* CancelBtn;
};

bool EditAdvancedScheduleSettings(TAdvancedSettings& AdvSet);
