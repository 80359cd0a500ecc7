/*
 * Builds a row of number box, up-down and unit list, and converts between the scheduler's
 * TDateTime and Qt's dates and times. MakeUnitField creates the controls, SetUnits must fill the
 * list before Show can choose a unit in it, and Position and UnitIndex read the entries back.
 */
#include "ui/scheduler/SchedFields.h"

#include <cmath>

#include "ui/common/NumberEd.h"
#include "ui/common/UiTexts.h"

void TUnitField::Show(const TUnitCount& Count) {
  Unit->setCurrentIndex(Count.Unit);
  // The maximum goes in before the value, so that the number meets its own range and not that of
  // the count shown before.
  Edit->SetMaxValue(Count.Max);
  Edit->SetValue(Count.Position);
  UpDown->SetIncrement(Count.Step);
  const QString Hint = ZvTr("Number of ") + Unit->currentText();
  Edit->setToolTip(Hint);
  Edit->setAccessibleName(Hint);
}

int TUnitField::Position() const { return static_cast<int>(Edit->Value()); }

void TUnitField::SetUnits(std::initializer_list<const char*> Units) {
  // Read before clear(), which resets the current index to -1.
  const int Index = Unit->currentIndex();
  Unit->clear();
  for (const char* Text : Units) Unit->addItem(ZvTr(Text));
  Unit->setCurrentIndex(Index < 0 ? 0 : Index);
  Unit->setAccessibleName(ZvTr("Time unit"));
}

void TUnitField::SetEnabled(bool Enabled) {
  Edit->setEnabled(Enabled);
  UpDown->setEnabled(Enabled);
  Unit->setEnabled(Enabled);
}

TUnitField MakeUnitField(QWidget* Parent, const char* EditName, const char* UpName,
                         const char* UnitName, int Min) {
  TUnitField Field;
  Field.Edit = new TRangeEdit(Parent);
  Field.Edit->setObjectName(QString::fromLatin1(EditName));
  Field.Edit->SetMinValue(Min);
  Field.UpDown = new TNumUpDown(Parent);
  Field.UpDown->setObjectName(QString::fromLatin1(UpName));
  Field.UpDown->SetAssociate(Field.Edit);
  Field.Unit = new QComboBox(Parent);
  Field.Unit->setObjectName(QString::fromLatin1(UnitName));
  // The layout has no parent yet: the caller must add it to its own.
  Field.Layout = new QHBoxLayout();
  Field.Layout->setSpacing(0);
  Field.Layout->addWidget(Field.Edit);
  Field.Layout->addWidget(Field.UpDown);
  Field.Layout->addSpacing(6);
  Field.Layout->addWidget(Field.Unit);
  Field.Layout->addStretch();
  return Field;
}

QDate DateOfDateTime(TDateTime Value) {
  int Y, Mo, D, H, Mi, S, Ms;
  DecodeDateTime(Value, Y, Mo, D, H, Mi, S, Ms);
  return QDate(Y, Mo, D);
}

QTime TimeOfDateTime(TDateTime Value) {
  int Y, Mo, D, H, Mi, S, Ms;
  DecodeDateTime(Value, Y, Mo, D, H, Mi, S, Ms);
  return QTime(H, Mi, S);
}

TDateTime DateTimeOf(QDate Date, QTime Time) {
  TDateTime Value = 0;
  if (!EncodeDateTime(Date.year(), Date.month(), Date.day(), 0, 0, 0, 0, Value)) return 0;
  // Integer division drops the milliseconds: 06:00:00.900 gives 21600 seconds, a quarter of a day.
  return Value + Time.msecsSinceStartOfDay() / 1000 / 86400.0;
}
