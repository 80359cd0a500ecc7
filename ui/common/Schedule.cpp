/*
 * Lets the user edit an alternating backup schedule and writes it back only on confirmation.
 * Prepare fills the controls from a schedule, and the change handlers then keep the step limit,
 * the current step and the visible groups in line with the user's choices. Execute prepares, runs
 * the dialog and on OK gathers the controls into one choice for StoreAltSchedule. Today, LastMode
 * and FLastZyk carry what the controls don't hold between these calls.
 */
#include "ui/common/Schedule.h"

#include <QButtonGroup>
#include <QDate>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QSpinBox>

#include "ui/common/UiTexts.h"
#include "ui_Schedule.h"

TScheduleDialog::TScheduleDialog(QWidget* Parent) : TZvDialog(Parent), ui(std::make_unique<Ui::TScheduleDialog>()) {
  ui->setupUi(this);
  SetButtonResult(ui->OKBtn, mrOk);
  SetButtonResult(ui->CancelBtn, mrCancel);

  // The ids are the StepMode values themselves: Prepare looks a button up by StepMode, and
  // Recurrence returns the checked id as it is.
  Recurrences = new QButtonGroup(this);
  Recurrences->addButton(ui->rbSchedNone, 0);
  Recurrences->addButton(ui->rbSchedDaily, 1);
  Recurrences->addButton(ui->rbSchedWeekly, 2);
  Recurrences->addButton(ui->rbSchedOnce, 3);
  Modes = new QButtonGroup(this);
  Modes->addButton(ui->rbModeNormal, smNormal);
  Modes->addButton(ui->rbModeDiff, smDiff);
  Modes->addButton(ui->rbModeIncr, smIncr);
  Modes->addButton(ui->rbModeDiff2, smDiff2);
  Modes->addButton(ui->rbModeIncr2, smIncr2);
  // The groups that come and go keep their room, so the dialog keeps its size.
  for (QWidget* Group : {static_cast<QWidget*>(ui->gbFull), static_cast<QWidget*>(ui->gbStart)}) {
    QSizePolicy Policy = Group->sizePolicy();
    Policy.setRetainSizeWhenHidden(true);
    Group->setSizePolicy(Policy);
  }

  // Only the user's changes: the dialog's own settings signal nothing.
  connect(Recurrences, &QButtonGroup::idClicked, this, &TScheduleDialog::RecurrenceChanged);
  connect(Modes, &QButtonGroup::idClicked, this, [this](int) { ModeChanged(); });
  connect(ui->reZyklus, &QSpinBox::valueChanged, this, &TScheduleDialog::StepsChanged);
  connect(ui->cbFull, &QComboBox::currentIndexChanged, this, [this](int) { SetStartCaption(); });
  Prepare(TSchedule());
}

// Defined here because the unique_ptr needs the complete Ui class to delete it, and the header
// only declares that class.
TScheduleDialog::~TScheduleDialog() = default;

// checkedId is -1 while no button is checked, which counts as 0, no recurrence.
int TScheduleDialog::Recurrence() const { return std::max(0, Recurrences->checkedId()); }

TSchedMode TScheduleDialog::Mode() const { return static_cast<TSchedMode>(std::max(0, Modes->checkedId())); }

// The range comes before the value, as a spin box cuts a value to the range in effect. On a
// Wednesday a daily cycle of 14 steps gets the range 1 to 14 and a locked 3, whatever Value says.
void TScheduleDialog::SetCurrentStep(int Steps, int Value) {
  const bool ByWeekday = StepFollowsWeekday(Recurrence(), Steps);
  ui->reAktZyk->setRange(1, std::max(1, Steps));
  ui->reAktZyk->setEnabled(!ByWeekday);
  ui->reAktZyk->setValue(ByWeekday ? Today : Value);
}

void TScheduleDialog::ShowFullDay() {
  const bool Shown = Recurrence() != 0 && Mode() != smNormal && StepFollowsWeekday(Recurrence(), ui->reZyklus->value());
  ui->gbFull->setVisible(Shown);
  ui->gbStart->setVisible(Shown);
}

void TScheduleDialog::SetStartCaption() { ui->rbSched->setText(ZvTr("On next ") + ui->cbFull->currentText()); }

void TScheduleDialog::Prepare(const TSchedule& ASched) {
  // Taken once per Prepare, so the weekday shown and the one handed to StoreAltSchedule agree even
  // if midnight passes while the dialog is open.
  Today = QDate::currentDate().dayOfWeek();
  // Both controls also signal values set by code; unblocked, their handlers would run while the
  // dialog is only half filled.
  const QSignalBlocker BlockSteps(ui->reZyklus);
  const QSignalBlocker BlockDay(ui->cbFull);
  if (QAbstractButton* Button = Modes->button(ASched.SchedMode)) Button->setChecked(true);
  // The limit first, so a long cycle is not cut to the one in effect before.
  ui->reZyklus->setMaximum(MaxStepCount(ASched.StepMode));
  ui->reZyklus->setValue(ShownStepCount(ASched));
  LastMode = ASched.StepMode;
  if (QAbstractButton* Button = Recurrences->button(ASched.StepMode))
    Button->setChecked(true);
  else
    ui->rbSchedNone->setChecked(true);
  ui->cbFull->setCurrentIndex(ASched.FullZyk >= 0 && ASched.FullZyk < 7 ? ASched.FullZyk : 0);

  // Asks the buttons, not ASched: a StepMode without a button has fallen back to none and must
  // lock the fields too.
  const bool Recurring = Recurrence() != 0;
  SetCurrentStep(ui->reZyklus->value(), ASched.AktZyk);
  // Has to follow SetCurrentStep, which may have enabled the field again.
  if (!Recurring) {
    ui->reAktZyk->setValue(1);
    ui->reAktZyk->setEnabled(false);
  }
  ui->reZyklus->setEnabled(Recurring);
  ui->rgMode->setEnabled(Recurring);
  ui->rbImmediate->setChecked(true);
  ShowFullDay();
  SetStartCaption();
  FLastZyk = ASched.LastZyk;
}

void TScheduleDialog::RecurrenceChanged(int NewRecurrence) {
  // A click on the button already checked is signalled too, and must not reset the steps the user
  // has set.
  if (NewRecurrence == LastMode) return;
  LastMode = NewRecurrence;
  // The last step done belongs to the old recurrence and means nothing in the new one.
  FLastZyk = kNoLastStep;
  const QSignalBlocker BlockSteps(ui->reZyklus);
  if (NewRecurrence == 0) {
    ui->reAktZyk->setEnabled(false);
    ui->reZyklus->setEnabled(false);
    ui->rgMode->setEnabled(false);
    ui->rbModeNormal->setChecked(true);
  } else {
    // A daily cycle starts as one week, a weekly one as four weeks.
    const int Steps = NewRecurrence == 1 ? 7 : 4;
    ui->reZyklus->setEnabled(true);
    ui->reZyklus->setMaximum(MaxStepCount(NewRecurrence));
    ui->reZyklus->setValue(Steps);
    // With the steps' signal blocked StepsChanged does not run, so the current step is set here: 1
    // for a weekly cycle, today's weekday for the seven daily steps.
    SetCurrentStep(Steps, 1);
    ui->rgMode->setEnabled(true);
  }
  ShowFullDay();
}

void TScheduleDialog::StepsChanged(int Steps) {
  SetCurrentStep(Steps, 1);
  ShowFullDay();
}

void TScheduleDialog::ModeChanged() {
  // A new mode starts a cycle of one week.
  const QSignalBlocker BlockSteps(ui->reZyklus);
  ui->reZyklus->setMaximum(MaxStepCount(Recurrence()));
  ui->reZyklus->setValue(7);
  SetCurrentStep(7, 1);
  ShowFullDay();
}

bool TScheduleDialog::Execute(TDateTime /*NextTime*/, TSchedule& ASched) {
  Prepare(ASched);
  SetPosition(kScreenCentrePos);
  if (TZvDialog::Execute() != mrOk) return false;
  TAltScheduleChoice Choice;
  Choice.StepMode = Recurrence();
  Choice.Mode = Mode();
  Choice.Steps = ui->reZyklus->value();
  Choice.CurrentStep = ui->reAktZyk->value();
  Choice.FullDay = ui->cbFull->currentIndex();
  // isHidden tells whether ShowFullDay hid the group; isVisible would be false for every control
  // once the dialog has closed.
  Choice.FullDayShown = !ui->gbFull->isHidden();
  Choice.StartNow = ui->rbImmediate->isChecked();
  Choice.LastZyk = FLastZyk;
  StoreAltSchedule(Choice, Today, ASched);
  return true;
}

void TScheduleDialog::Retranslate() {
  ui->retranslateUi(this);
  // retranslateUi puts the form's own text back on the button, so the day is added again
  // afterwards.
  SetStartCaption();
}

bool EditAlternatingSchedule(TSchedule& ASched, TDateTime NextTime) {
  TScheduleDialog Dialog;
  return Dialog.Execute(NextTime, ASched);
}
