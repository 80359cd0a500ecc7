#pragma once
// The time slot of a backup's file selection, edited in a dialog: which
// files a run takes by the time of their last change or creation (all,
// since a day, before a day, between two days, today from a time of day,
// older or not older than a number of days) and which file time counts.
#include <QDate>
#include <QTime>
#include <array>
#include <memory>

#include "core/TimePeriod.h"
#include "ui/common/ZvDialog.h"

namespace Ui {
class TTimeSlotDialog;
}

class QAbstractButton;
class QButtonGroup;

class TTimeSlotDialog : public TZvDialog {
  Q_OBJECT
public:
  explicit TTimeSlotDialog(QWidget* Parent = nullptr);
  ~TTimeSlotDialog() override;

  // Shows TimeSlot without showing the dialog: the pickers hold its dates
  // and time of day, the button of its mode is checked (modes the dialog
  // does not offer check "All").
  void Prepare(const TTimePeriod& TimeSlot);
  // Prepare, then the dialog centred on the screen. OK: TimeSlot takes the
  // choice (whole days, the time of day in whole minutes) and true. Cancel:
  // only the mode changes, to tmOff, and false.
  bool Execute(TTimePeriod& TimeSlot);

protected:
  void Retranslate() override;

private:
  // Shows the pickers, labels and the day count the checked mode needs,
  // beside its button.
  void ArrangeControls();
  // Keeps the dialog's size whichever mode places its controls.
  void ReserveSpace();
  // FromDate as a date or as a time-of-day picker; it keeps both values.
  void ShowFromAs(bool TimeOfDay);
  TTimeMode CheckedMode() const;
  // The controls placed beside the checked mode's button.
  std::array<QWidget*, 6> PlacedControls() const;

  std::unique_ptr<Ui::TTimeSlotDialog> ui;
  // The day and the time of day of FromDate, whichever of them it shows
  // (a picker without a date or time part drops that part).
  QDate FromDay;
  QTime FromTime;
  bool FromShowsTime = false;
  QButtonGroup* Modes = nullptr;
  QButtonGroup* TimeRefs = nullptr;
  QWidget* SecondColumn = nullptr;
};

// Runs the dialog on TimeSlot; true when the user confirmed it.
bool SelectTimeSlot(TTimePeriod& TimeSlot);
