#pragma once
// The alternating schedule of an automatic backup edited in a dialog: the
// recurrence of the cycle, its steps and the current one, the backup mode
// that alternates with the task's own, and for a daily cycle of whole weeks
// the weekday of the full backup and whether the cycle starts at once.
#include <memory>

#include "core/AltSchedule.h"
#include "ui/common/ZvDialog.h"

namespace Ui {
class TScheduleDialog;
}

class QButtonGroup;

class TScheduleDialog : public TZvDialog {
  Q_OBJECT
public:
  explicit TScheduleDialog(QWidget* Parent = nullptr);
  ~TScheduleDialog() override;

  // Shows ASched without showing the dialog.
  void Prepare(const TSchedule& ASched);
  // Prepare, then the dialog centred on the screen; on OK ASched takes the
  // choices and the result is true. NextTime, the slot's next run, is
  // not needed here.
  bool Execute(TDateTime NextTime, TSchedule& ASched);

protected:
  void Retranslate() override;

private:
  int Recurrence() const;
  TSchedMode Mode() const;
  // The user's changes of the recurrence, of the steps per cycle and of
  // the backup mode.
  void RecurrenceChanged(int Recurrence);
  void StepsChanged(int Steps);
  void ModeChanged();
  // The current step: set by the user, or today's weekday in a daily cycle
  // of whole weeks.
  void SetCurrentStep(int Steps, int Value);
  // The full-backup day and the start choice belong to a daily cycle of
  // whole weeks that alternates.
  void ShowFullDay();
  void SetStartCaption();

  std::unique_ptr<Ui::TScheduleDialog> ui;
  QButtonGroup* Recurrences = nullptr;
  QButtonGroup* Modes = nullptr;
  int Today = 1;               // ISO weekday of today
  int LastMode = 0;            // the recurrence shown last
  int FLastZyk = kNoLastStep;  // LastZyk to return unless the cycle starts now
};

// Runs the dialog on ASched; true when the user confirmed it.
bool EditAlternatingSchedule(TSchedule& ASched, TDateTime NextTime);
