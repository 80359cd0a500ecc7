#include "ui/common/TimeSlotDlg.h"

#include <QButtonGroup>
#include <QDateTimeEdit>
#include <QLabel>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <algorithm>
#include <cmath>

#include "core/ZvSettings.h"
#include "ui/common/UiTexts.h"
#include "ui_TimeSlotDlg.h"

namespace {

// Grid columns of the time-slot box: the mode buttons, "from:", the first
// picker or the day count, "to:" or "days", the second picker.
enum { kColButton, kColFrom, kColFirst, kColTo, kColSecond };

QDateTime ToQDateTime(TDateTime Value) {
  int Year, Month, Day, Hour, Min, Sec, MSec;
  DecodeDateTime(Value, Year, Month, Day, Hour, Min, Sec, MSec);
  return QDateTime(QDate(Year, Month, Day), QTime(Hour, Min, Sec, MSec));
}

TDateTime WholeDay(QDate Date) {
  TDateTime Value = 0;
  EncodeDateTime(Date.year(), Date.month(), Date.day(), 0, 0, 0, 0, Value);
  return Value;
}

}  // namespace

TTimeSlotDialog::TTimeSlotDialog(QWidget* Parent)
    : TZvDialog(Parent), ui(std::make_unique<Ui::TTimeSlotDialog>()), FromDay(QDate::currentDate()), FromTime(0, 0) {
  ui->setupUi(this);
  ui->ToDate->setDate(FromDay);
  SetButtonResult(ui->OKBtn, mrOk);
  SetButtonResult(ui->CancelBtn, mrCancel);

  Modes = new QButtonGroup(this);
  const std::pair<QRadioButton*, TTimeMode> ModeButtons[] = {
      {ui->rbTmAll, tmAll},     {ui->rbTmNewer, tmNewer},       {ui->rbTmOlder, tmOlder},       {ui->rbTmSpan, tmSpan},
      {ui->rbTmToday, tmToday}, {ui->rbTmPrevDays, tmPrevDays}, {ui->rbTmLastDays, tmLastDays},
  };
  for (const auto& [Button, Mode] : ModeButtons) Modes->addButton(Button, Mode);
  TimeRefs = new QButtonGroup(this);
  TimeRefs->addButton(ui->rbTsModified, trModify);
  TimeRefs->addButton(ui->rbTsCreated, trCreate);
  TimeRefs->addButton(ui->rbTsBoth, trBoth);

  ui->ToDate->setDisplayFormat(ToQ(PickerDateFormat));
  ui->FromDate->setDisplayFormat(ToQ(PickerDateFormat));
  connect(Modes, &QButtonGroup::idToggled, this, [this](int, bool Checked) {
    if (Checked) ArrangeControls();
  });
  // The two days of a period stay in order: the other one follows.
  connect(ui->FromDate, &QDateTimeEdit::dateTimeChanged, this, [this](const QDateTime& Value) {
    if (FromShowsTime) {
      FromTime = Value.time();
      return;
    }
    FromDay = Value.date();
    if (FromDay > ui->ToDate->date()) ui->ToDate->setDate(FromDay);
  });
  connect(ui->ToDate, &QDateTimeEdit::dateChanged, this, [this](QDate Date) {
    if (Date >= FromDay) return;
    FromDay = Date;
    if (!FromShowsTime) ui->FromDate->setDate(Date);
  });
  // Hidden, the pickers, labels and the day count keep their room, so no
  // column of the box ever collapses.
  for (QWidget* Control : PlacedControls()) {
    QSizePolicy Policy = Control->sizePolicy();
    Policy.setRetainSizeWhenHidden(true);
    Control->setSizePolicy(Policy);
  }
  ReserveSpace();
  ArrangeControls();
}

TTimeSlotDialog::~TTimeSlotDialog() = default;

std::array<QWidget*, 6> TTimeSlotDialog::PlacedControls() const {
  return {ui->lbFrom, ui->FromDate, ui->lbTo, ui->ToDate, ui->reDays, ui->lbDays};
}

TTimeMode TTimeSlotDialog::CheckedMode() const {
  const int Id = Modes->checkedId();
  return Id < 0 ? tmAll : static_cast<TTimeMode>(Id);
}

void TTimeSlotDialog::ReserveSpace() {
  // Every control keeps the room it needs in any mode, so the dialog does
  // not change its size while the user picks a mode.
  QGridLayout* Grid = ui->layTimeSlot;
  // ToDate always shows a date, which is wider than a time of day.
  const int First = std::max(ui->ToDate->sizeHint().width(), ui->reDays->sizeHint().width());
  const int Height = std::max(ui->ToDate->sizeHint().height(), ui->reDays->sizeHint().height());
  Grid->setColumnMinimumWidth(kColFrom, ui->lbFrom->sizeHint().width());
  Grid->setColumnMinimumWidth(kColFirst, First);
  Grid->setColumnMinimumWidth(kColTo, std::max(ui->lbTo->sizeHint().width(), ui->lbDays->sizeHint().width()));
  Grid->setColumnMinimumWidth(kColSecond, ui->ToDate->sizeHint().width());
  // The second picker sits in its column only for a period; a hidden
  // place-holder keeps the column (and the spacing before it) for every
  // mode, as a spacer would not.
  if (!SecondColumn) {
    SecondColumn = new QWidget(ui->gbTimeSlot);
    SecondColumn->setObjectName(QStringLiteral("spcSecondPicker"));
    QSizePolicy Policy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    Policy.setRetainSizeWhenHidden(true);
    SecondColumn->setSizePolicy(Policy);
    SecondColumn->setFixedSize(0, 0);
    SecondColumn->hide();
    Grid->addWidget(SecondColumn, 0, kColSecond);
  }
  for (QAbstractButton* Button : Modes->buttons()) {
    int Row, Column, RowSpan, ColumnSpan;
    Grid->getItemPosition(Grid->indexOf(Button), &Row, &Column, &RowSpan, &ColumnSpan);
    Grid->setRowMinimumHeight(Row, Height);
  }
  Grid->setColumnStretch(kColSecond + 1, 1);
}

void TTimeSlotDialog::ShowFromAs(bool TimeOfDay) {
  FromShowsTime = TimeOfDay;
  const QSignalBlocker Block(ui->FromDate);
  ui->FromDate->setDisplayFormat(ToQ(TimeOfDay ? PickerTimeFormat : PickerDateFormat));
  // A picker without a date part holds its date fixed; this one gets its
  // full range back and both values.
  ui->FromDate->clearMinimumDateTime();
  ui->FromDate->clearMaximumDateTime();
  ui->FromDate->setDateTime(QDateTime(FromDay, FromTime));
  ui->FromDate->setCalendarPopup(!TimeOfDay);
}

void TTimeSlotDialog::ArrangeControls() {
  QGridLayout* Grid = ui->layTimeSlot;
  for (QWidget* Control : PlacedControls()) Control->hide();
  const TTimeMode Mode = CheckedMode();
  ShowFromAs(Mode == tmToday);

  QAbstractButton* Checked = Modes->checkedButton();
  if (!Checked) return;
  int Row, Column, RowSpan, ColumnSpan;
  Grid->getItemPosition(Grid->indexOf(Checked), &Row, &Column, &RowSpan, &ColumnSpan);
  // Beside the checked button.
  auto Place = [&](QWidget* Control, int At) {
    Grid->removeWidget(Control);
    Grid->addWidget(Control, Row, At);
    Control->show();
  };
  switch (Mode) {
    case tmNewer:
    case tmToday:
      Place(ui->FromDate, kColFirst);
      break;
    case tmOlder:
      Place(ui->ToDate, kColFirst);
      break;
    case tmSpan:
      Place(ui->lbFrom, kColFrom);
      Place(ui->FromDate, kColFirst);
      Place(ui->lbTo, kColTo);
      Place(ui->ToDate, kColSecond);
      break;
    case tmPrevDays:
    case tmLastDays:
      Place(ui->reDays, kColFirst);
      Place(ui->lbDays, kColTo);
      break;
    default:
      break;
  }
}

void TTimeSlotDialog::Prepare(const TTimePeriod& TimeSlot) {
  {
    // The user's own changes move the other day along, not the values given.
    const QSignalBlocker BlockTo(ui->ToDate);
    ui->ToDate->setDate(ToQDateTime(std::floor(TimeSlot.Dat2)).date());
  }
  FromDay = ToQDateTime(std::floor(TimeSlot.Dat1)).date();
  FromTime = ToQDateTime(TimeSlot.DayTime - std::floor(TimeSlot.DayTime)).time();
  ui->reDays->setValue(TimeSlot.Days);
  switch (TimeSlot.Mode) {
    case tmNewer:
    case tmOlder:
    case tmSpan:
    case tmToday:
    case tmLastDays:
    case tmPrevDays:
      Modes->button(TimeSlot.Mode)->setChecked(true);
      break;
    default:
      ui->rbTmAll->setChecked(true);
      break;
  }
  if (QAbstractButton* Ref = TimeRefs->button(TimeSlot.TmRef)) Ref->setChecked(true);
  ArrangeControls();
}

bool TTimeSlotDialog::Execute(TTimePeriod& TimeSlot) {
  Prepare(TimeSlot);
  SetPosition(kScreenCentrePos);
  if (TZvDialog::Execute() != mrOk) {
    TimeSlot.Mode = tmOff;
    return false;
  }
  TimeSlot.Dat1 = WholeDay(FromDay);
  TimeSlot.Dat2 = WholeDay(ui->ToDate->date());
  TimeSlot.DayTime = (FromTime.hour() * 60 + FromTime.minute()) / 1440.0;
  TimeSlot.Days = ui->reDays->value();
  TimeSlot.Mode = CheckedMode();
  TimeSlot.TmRef = static_cast<TTimeRef>(std::max(0, TimeRefs->checkedId()));
  return true;
}

void TTimeSlotDialog::Retranslate() {
  ui->retranslateUi(this);
  ReserveSpace();
  ArrangeControls();
}

bool SelectTimeSlot(TTimePeriod& TimeSlot) {
  TTimeSlotDialog Dialog;
  return Dialog.Execute(TimeSlot);
}
