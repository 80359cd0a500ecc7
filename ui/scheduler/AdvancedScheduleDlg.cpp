/*
 * Builds the dialog in code and moves one TAdvancedSettings record through it. Execute fills the
 * controls with Prepare, runs the modal loop and reads them back with Values, so the caller's
 * record changes only after OK. The record holds interval, duration and limit in minutes, while
 * the controls show a number with a unit; helper functions convert in both directions. The expiry,
 * repeat, limit and AC power boxes enable the controls that depend on them.
 */
#include "ui/scheduler/AdvancedScheduleDlg.h"

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "scheduler/WinTaskTime.h"
#include "ui/common/DialogParts.h"
#include "ui/common/FormUtils.h"
#include "ui/common/NumberEd.h"
#include "ui/common/UiTexts.h"

namespace {

// Only the object name is set here; the caption comes from Retranslate, so a change of language
// needs no second place.
QCheckBox* CheckBox(QWidget* Parent, const char* Name) {
  auto* Box = new QCheckBox(Parent);
  Box->setObjectName(QString::fromLatin1(Name));
  return Box;
}

}  // namespace

TAdvancedScheduleDialog::TAdvancedScheduleDialog(QWidget* Parent) : TZvDialog(Parent) {
  setObjectName(QStringLiteral("TAdvancedScheduleDialog"));
  auto* Main = new QVBoxLayout(this);
  auto* Columns = new QHBoxLayout();
  auto* Left = new QVBoxLayout();
  auto* Right = new QVBoxLayout();

  cbExpire = CheckBox(this, "cbExpire");
  dpExpire = new QDateEdit(this);
  dpExpire->setObjectName(QStringLiteral("dpExpire"));
  dpExpire->setCalendarPopup(true);
  dpExpire->setDisplayFormat(ToQ(PickerDateFormat));
  dtExpire = new QTimeEdit(this);
  dtExpire->setObjectName(QStringLiteral("dtExpire"));
  dtExpire->setDisplayFormat(ToQ(PickerTimeFormat));
  auto* Expire = new QHBoxLayout();
  Expire->addWidget(cbExpire);
  Expire->addWidget(dpExpire);
  Expire->addWidget(dtExpire);
  Expire->addStretch();
  Left->addLayout(Expire);

  cbRepeat = CheckBox(this, "cbRepeat");
  Left->addWidget(cbRepeat);
  // The repeat controls are children of one panel, so enabling or disabling the panel reaches them
  // all at once.
  pnlRepeat = new QWidget(this);
  pnlRepeat->setObjectName(QStringLiteral("pnlRepeat"));
  auto* RepeatL = new QGridLayout(pnlRepeat);
  RepeatL->setContentsMargins(ScaleByMonitor(18, this), 0, 0, 0);
  laEvery = new QLabel(pnlRepeat);
  laEvery->setObjectName(QStringLiteral("laEvery"));
  Interval = MakeUnitField(pnlRepeat, "edInterval", "udInterval", "cbRepUnit", 1);
  laEvery->setBuddy(Interval.Edit);
  laDuration = new QLabel(pnlRepeat);
  laDuration->setObjectName(QStringLiteral("laDuration"));
  Duration = MakeUnitField(pnlRepeat, "edDuration", "udDuration", "cbDurUnit", 0);
  laDuration->setBuddy(Duration.Edit);
  cbStopAtEnd = CheckBox(pnlRepeat, "cbStopAtEnd");
  RepeatL->addWidget(laEvery, 0, 0);
  RepeatL->addLayout(Interval.Layout, 0, 1);
  RepeatL->addWidget(laDuration, 1, 0);
  RepeatL->addLayout(Duration.Layout, 1, 1);
  RepeatL->addWidget(cbStopAtEnd, 2, 0, 1, 2);
  Left->addWidget(pnlRepeat);

  cbLimit = CheckBox(this, "cbLimit");
  Left->addWidget(cbLimit);
  pnlLimit = new QWidget(this);
  pnlLimit->setObjectName(QStringLiteral("pnlLimit"));
  Limit = MakeUnitField(pnlLimit, "edLimit", "udLimit", "cbLimitUnit", 1);
  Limit.Layout->setContentsMargins(ScaleByMonitor(18, this), 0, 0, 0);
  // This panel holds a single field, so the field's own layout becomes the panel's layout and
  // carries the indent itself.
  pnlLimit->setLayout(Limit.Layout);
  Left->addWidget(pnlLimit);
  Left->addStretch();

  cbReRun = CheckBox(this, "cbReRun");
  cbPower = CheckBox(this, "cbPower");
  cbOnBatteries = CheckBox(this, "cbOnBatteries");
  cbWakeUp = CheckBox(this, "cbWakeUp");
  cbNetwork = CheckBox(this, "cbNetwork");
  Right->addWidget(cbReRun);
  Right->addWidget(cbPower);
  // The indent marks the battery box as subordinate to the AC power box above it.
  auto* Indent = new QHBoxLayout();
  Indent->addSpacing(ScaleByMonitor(18, this));
  Indent->addWidget(cbOnBatteries);
  Right->addLayout(Indent);
  Right->addWidget(cbWakeUp);
  Right->addWidget(cbNetwork);
  Right->addStretch();

  Columns->addLayout(Left);
  auto* Line = new QFrame(this);
  Line->setObjectName(QStringLiteral("lnColumns"));
  Line->setFrameShape(QFrame::VLine);
  Line->setFrameShadow(QFrame::Sunken);
  Columns->addWidget(Line);
  Columns->addLayout(Right);
  Main->addLayout(Columns);

  // OK gets mrNone because its click handler below decides whether the dialog may close; Cancel
  // closes with its own result.
  OKBtn = NewDialogButton(this, "OKBtn", true, mrNone);
  CancelBtn = NewDialogButton(this, "CancelBtn", false, mrCancel);
  Main->addLayout(NewButtonRow("layButtons", {}, {OKBtn, CancelBtn}));

  // The first enabled field with a number out of range takes the focus and keeps the dialog open.
  // Fields in a disabled panel count as disabled too, so a bad number under an unticked repeat or
  // limit box does not block OK.
  connect(OKBtn, &QPushButton::clicked, this, [this] {
    for (TUnitField* Field : {&Interval, &Duration, &Limit}) {
      if (Field->Edit->isEnabled() && Field->Edit->RangeError()) {
        Field->Edit->setFocus();
        return;
      }
    }
    done(mrOk);
  });
  connect(cbExpire, &QCheckBox::toggled, this, [this](bool On) {
    dpExpire->setEnabled(On);
    dtExpire->setEnabled(On);
  });
  connect(cbRepeat, &QCheckBox::toggled, this, [this] { EnableRepeatControls(); });
  connect(cbLimit, &QCheckBox::toggled, this, [this] { EnableLimitControls(); });
  // The clicked signal comes from the user only, not from setChecked, so Prepare can load a record
  // with AC power on and battery stop off. A user's click makes the battery box follow: ticking
  // enables and ticks it, unticking clears and disables it.
  connect(cbPower, &QCheckBox::clicked, this, [this](bool On) {
    cbOnBatteries->setEnabled(On);
    cbOnBatteries->setChecked(On);
  });
  // The activated signal is sent for a choice by the user, not for an index set in code, so Show
  // can set the unit list without calling this handler again.
  connect(Interval.Unit, &QComboBox::activated, this,
          [this](int Unit) { Interval.Show(RepetitionUnitChanged(Unit)); });
  connect(Duration.Unit, &QComboBox::activated, this,
          [this](int Unit) { Duration.Show(RepetitionUnitChanged(Unit)); });
  connect(Limit.Unit, &QComboBox::activated, this, [this](int Unit) { Limit.Show(LimitUnitChanged(Unit)); });
  // Retranslate touches every control and fills the unit lists, so it must come after all of them
  // exist and before Prepare shows numbers with units.
  Retranslate();
  // A default record gives the controls a defined state even before Execute loads the caller's
  // record.
  Prepare(TAdvancedSettings{}, NowDateTime());
}

void TAdvancedScheduleDialog::Retranslate() {
  setWindowTitle(ZvTr("Advanced Schedule Options"));
  cbExpire->setText(ZvTr("Expire:"));
  dpExpire->setToolTip(ZvTr("Select date"));
  dpExpire->setAccessibleName(ZvTr("Select date"));
  dtExpire->setToolTip(ZvTr("Select time"));
  dtExpire->setAccessibleName(ZvTr("Select time"));
  cbRepeat->setText(ZvTr("Repeat task:"));
  laEvery->setText(ZvTr("Every:"));
  laDuration->setText(ZvTr("for a duration of:"));
  Interval.SetUnits({N_("hour(s)"), N_("minute(s)")});
  Duration.SetUnits({N_("hour(s)"), N_("minute(s)")});
  Limit.SetUnits({N_("day(s)"), N_("hour(s)"), N_("minute(s)")});
  cbStopAtEnd->setText(ZvTr("Stop all running tasks at end of repetition duration"));
  cbLimit->setText(ZvTr("Stop task if it runs longer than:"));
  cbReRun->setText(ZvTr("Run task as soon as possible after a scheduled start is missed"));
  cbPower->setText(ZvTr("Start the task only if the computer is on AC power"));
  cbOnBatteries->setText(ZvTr("Stop if the computer switches to battery power"));
  cbWakeUp->setText(ZvTr("Wake the computer to run this task"));
  cbNetwork->setText(ZvTr("Start the task only if a network connection is available"));
  OKBtn->setText(ZvTr("OK"));
  CancelBtn->setText(ZvTr("Cancel"));
}

void TAdvancedScheduleDialog::EnableRepeatControls() { pnlRepeat->setEnabled(cbRepeat->isChecked()); }

void TAdvancedScheduleDialog::EnableLimitControls() { pnlLimit->setEnabled(cbLimit->isChecked()); }

// Loads every control from the record, so nothing from an earlier showing remains. Without an end
// date the expiry fields still get a proposal based on Now, ready for when the user ticks the box.
void TAdvancedScheduleDialog::Prepare(const TAdvancedSettings& AdvSet, TDateTime Now) {
  cbExpire->setChecked(AdvSet.UseEndDate);
  const TDateTime Expiry = AdvSet.UseEndDate ? AdvSet.EndDate : DefaultExpiry(Now);
  dpExpire->setDate(DateOfDateTime(Expiry));
  dtExpire->setTime(TimeOfDateTime(Expiry));
  // Set directly, because toggled is not sent when setChecked leaves the state as it was: a box
  // that is already unticked and stays so would not update its fields.
  dpExpire->setEnabled(AdvSet.UseEndDate);
  dtExpire->setEnabled(AdvSet.UseEndDate);
  cbRepeat->setChecked(AdvSet.RepeatTask);
  Interval.Show(RepetitionCount(AdvSet.MinutesInterval));
  Duration.Show(RepetitionCount(AdvSet.MinutesDuration));
  cbStopAtEnd->setChecked(AdvSet.StopEndDuration);
  // Called directly for the same reason as with the expiry fields: an unchanged tick sends no
  // signal.
  EnableRepeatControls();
  cbLimit->setChecked(AdvSet.UseLimit);
  cbReRun->setChecked(AdvSet.ReRun);
  cbPower->setChecked(AdvSet.PowerOnly);
  cbOnBatteries->setEnabled(AdvSet.PowerOnly);
  // Battery stop counts only together with AC power. A record with StopBattery set but PowerOnly
  // off shows the box empty, and Values then returns StopBattery as false.
  cbOnBatteries->setChecked(AdvSet.PowerOnly && AdvSet.StopBattery);
  cbWakeUp->setChecked(AdvSet.WakeUp);
  cbNetwork->setChecked(AdvSet.NetworkOnly);
  EnableLimitControls();
  Limit.Show(LimitCount(AdvSet.MinutesLimit));
}

// Starts from a copy of Old, so whatever the controls do not cover passes through unchanged.
TAdvancedSettings TAdvancedScheduleDialog::Values(const TAdvancedSettings& Old) const {
  TAdvancedSettings AdvSet = Old;
  AdvSet.UseEndDate = cbExpire->isChecked();
  // With the expiry box unticked the old EndDate stays in the record; the date merely proposed by
  // Prepare is not stored.
  if (AdvSet.UseEndDate) AdvSet.EndDate = WholeMinute(DateTimeOf(dpExpire->date(), dtExpire->time()));
  // Interval, duration and limit are stored even while their boxes are unticked, so the numbers
  // are still there when the record is edited again. RepeatTask and UseLimit tell whether they
  // apply.
  AdvSet.MinutesInterval = RepetitionMinutes(Interval.UnitIndex(), Interval.Position());
  AdvSet.RepeatTask = cbRepeat->isChecked();
  AdvSet.MinutesDuration = RepetitionMinutes(Duration.UnitIndex(), Duration.Position());
  AdvSet.StopEndDuration = cbStopAtEnd->isChecked();
  AdvSet.MinutesLimit = LimitMinutes(Limit.UnitIndex(), Limit.Position());
  AdvSet.UseLimit = cbLimit->isChecked();
  AdvSet.ReRun = cbReRun->isChecked();
  AdvSet.PowerOnly = cbPower->isChecked();
  AdvSet.StopBattery = cbOnBatteries->isChecked();
  AdvSet.WakeUp = cbWakeUp->isChecked();
  AdvSet.NetworkOnly = cbNetwork->isChecked();
  return AdvSet;
}

bool TAdvancedScheduleDialog::Execute(TAdvancedSettings& AdvSet) {
  Prepare(AdvSet, NowDateTime());
  SetPosition(kScreenCentrePos);
  // The qualified call is needed, since this class's own Execute hides the one of the base class.
  if (TZvDialog::Execute() != mrOk) return false;
  AdvSet = Values(AdvSet);
  return true;
}

// The dialog lives on the stack without a parent and is gone when the call returns; the result is
// true only after OK.
bool EditAdvancedScheduleSettings(TAdvancedSettings& AdvSet) {
  TAdvancedScheduleDialog Dialog;
  return Dialog.Execute(AdvSet);
}
