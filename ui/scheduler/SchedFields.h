#pragma once
// Parts the scheduler's dialogs share: a number with its up-down and a unit
// list, and the dates and times of the pickers as the scheduler keeps them.
#include <QComboBox>
#include <QDate>
#include <QHBoxLayout>
#include <QTime>
#include <initializer_list>

#include "core/ZvSettings.h"
#include "scheduler/SchedulePages.h"

class TRangeEdit;
class TNumUpDown;

struct TUnitField {
  TRangeEdit* Edit = nullptr;
  TNumUpDown* UpDown = nullptr;
  QComboBox* Unit = nullptr;
  QHBoxLayout* Layout = nullptr;

  // Shows Count: unit, range and value, the step, and the field's hint
  // "Number of " and the unit.
  void Show(const TUnitCount& Count);
  int Position() const;
  int UnitIndex() const { return Unit->currentIndex(); }
  // The unit list's entries (untranslated texts), keeping the choice.
  void SetUnits(std::initializer_list<const char*> Units);
  void SetEnabled(bool Enabled);
};

// The three controls in one row, named EditName, UpName, UnitName; Min is
// the lowest number.
TUnitField MakeUnitField(QWidget* Parent, const char* EditName, const char* UpName,
                         const char* UnitName, int Min);

QDate DateOfDateTime(TDateTime Value);
QTime TimeOfDateTime(TDateTime Value);
// The date's day plus the time of day (whole seconds).
TDateTime DateTimeOf(QDate Date, QTime Time);
