/*
 * Runs a modal dialog that edits a TDateSelection as either a calendar date or a number of units
 * counted back from now. Prepare loads the selection and the reference moment into the widgets,
 * and changes to the count or unit then refresh the preview through signals. The radio buttons
 * switch a two-page stack, whose current index also tells the OK handler whether the count
 * matters. Execute writes the widgets back into the caller's selection only after OK.
 */
#include "ui/main/SelectDateDlg.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "app/logic/MenuCommands.h"
#include "core/Translate.h"
#include "ui/common/FormUtils.h"
#include "ui/common/NumberEd.h"
#include "ui/common/UiTexts.h"

namespace {

// The order defines TDateSelection::Mode as index + 1, with 0 left for a fixed date: "month(s)" at
// index 2 is Mode 3. The texts are only marked here and translated in Retranslate.
constexpr const char* kUnits[4] = {N_("day(s)"), N_("week(s)"), N_("month(s)"), N_("year(s)")};

QDate ToQDate(TDateTime Value) {
  int Year, Month, Day, Hour, Min, Sec, MSec;
  DecodeDateTime(Value, Year, Month, Day, Hour, Min, Sec, MSec);
  return QDate(Year, Month, Day);
}

TDateTime WholeDay(QDate Date) {
  TDateTime Value = 0;
  EncodeDateTime(Date.year(), Date.month(), Date.day(), 0, 0, 0, 0, Value);
  return Value;
}

}  // namespace

TSelectDateDialog::TSelectDateDialog(QWidget* Parent) : TZvDialog(Parent) {
  setObjectName(QStringLiteral("TSelectDateDialog"));
  auto* Main = new QVBoxLayout(this);
  auto* Modes = new QHBoxLayout();
  rbFixed = new QRadioButton(this);
  rbFixed->setObjectName(QStringLiteral("rbFixed"));
  rbRelative = new QRadioButton(this);
  rbRelative->setObjectName(QStringLiteral("rbRelative"));
  Modes->addWidget(rbFixed);
  Modes->addWidget(rbRelative);
  Modes->addStretch();
  Main->addLayout(Modes);
  pcMode = new QStackedWidget(this);
  pcMode->setObjectName(QStringLiteral("pcMode"));
  auto* Fixed = new QWidget(pcMode);
  Fixed->setObjectName(QStringLiteral("tsFixed"));
  auto* FixedL = new QHBoxLayout(Fixed);
  dtpDate = new QDateEdit(Fixed);
  dtpDate->setObjectName(QStringLiteral("dtpDate"));
  dtpDate->setCalendarPopup(true);
  dtpDate->setDisplayFormat(ToQ(PickerDateFormat));
  laDate = new QLabel(Fixed);
  laDate->setObjectName(QStringLiteral("laDate"));
  laDate->setBuddy(dtpDate);
  FixedL->addWidget(laDate);
  FixedL->addWidget(dtpDate);
  FixedL->addStretch();
  auto* Relative = new QWidget(pcMode);
  Relative->setObjectName(QStringLiteral("tsRelative"));
  auto* RelL = new QHBoxLayout(Relative);
  edCount = new TRangeEdit(Relative);
  edCount->setObjectName(QStringLiteral("edCount"));
  edCount->SetMinValue(1);
  edCount->SetMaxValue(999);
  auto* Up = new TNumUpDown(Relative);
  Up->setObjectName(QStringLiteral("udCount"));
  Up->SetAssociate(edCount);
  cbUnit = new QComboBox(Relative);
  cbUnit->setObjectName(QStringLiteral("cbUnit"));
  laPreview = new QLabel(Relative);
  laPreview->setObjectName(QStringLiteral("laPreview"));
  // No automatic spacing, so the up-down sits flush against its edit; the wanted gaps are added by
  // hand.
  RelL->setSpacing(0);
  RelL->addWidget(edCount);
  RelL->addWidget(Up);
  RelL->addSpacing(ScaleByMonitor(6, this));
  RelL->addWidget(cbUnit);
  RelL->addSpacing(ScaleByMonitor(12, this));
  RelL->addWidget(laPreview);
  RelL->addStretch();
  // The order of the pages matters: ModeChanged and the OK handler take index 0 as fixed and 1 as
  // relative.
  pcMode->addWidget(Fixed);
  pcMode->addWidget(Relative);
  Main->addWidget(pcMode);
  auto* Buttons = new QHBoxLayout();
  btOk = new QPushButton(this);
  btOk->setObjectName(QStringLiteral("btOk"));
  btOk->setAutoDefault(false);
  btOk->setDefault(true);
  btCancel = new QPushButton(this);
  btCancel->setObjectName(QStringLiteral("btCancel"));
  btCancel->setAutoDefault(false);
  Buttons->addStretch();
  Buttons->addWidget(btOk);
  Buttons->addWidget(btCancel);
  Main->addLayout(Buttons);
  // The count is checked only while the relative page shows, so a bad value on the hidden page
  // can't block OK.
  connect(btOk, &QPushButton::clicked, this, [this] {
    if (pcMode->currentIndex() == 1 && edCount->RangeError()) {
      edCount->setFocus();
      return;
    }
    done(mrOk);
  });
  SetButtonResult(btCancel, mrCancel);
  // One connection is enough: the radio buttons share a parent and exclude each other, so choosing
  // rbRelative also toggles rbFixed.
  connect(rbFixed, &QRadioButton::toggled, this, [this] { ModeChanged(); });
  connect(cbUnit, &QComboBox::currentIndexChanged, this, [this] { UpdatePreview(); });
  connect(edCount, &QLineEdit::textChanged, this, [this] { UpdatePreview(); });
  // Must come last, since it ends in UpdatePreview, which uses the unit list, the count and the
  // preview label.
  Retranslate();
}

void TSelectDateDialog::Retranslate() {
  rbFixed->setText(ZvTr("Fixed date"));
  rbRelative->setText(ZvTr("Relative date"));
  laDate->setText(ZvTr("Select date:"));
  dtpDate->setToolTip(ZvTr("Select date"));
  // Refilling the list loses the choice, so the index is kept and restored. On the call from the
  // constructor the list is still empty, the index is -1, and the first unit is taken.
  const int Unit = cbUnit->currentIndex();
  cbUnit->clear();
  for (const char* U : kUnits) cbUnit->addItem(ZvTr(U));
  cbUnit->setAccessibleName(ZvTr("Time unit"));
  cbUnit->setCurrentIndex(Unit < 0 ? 0 : Unit);
  btOk->setText(ZvTr("OK"));
  btCancel->setText(ZvTr("Cancel"));
  UpdatePreview();
}

void TSelectDateDialog::ModeChanged() {
  pcMode->setCurrentIndex(rbFixed->isChecked() ? 0 : 1);
}

// Counts back from now_, not from the running clock, so the preview stays steady while the dialog
// is open. "week(s)" at index 1 with a count of 2 gives Mode 2, Count 2.
void TSelectDateDialog::UpdatePreview() {
  const QString Unit = cbUnit->currentText();
  edCount->setToolTip(ZvTr("Number of ") + Unit);
  edCount->setAccessibleName(ZvTr("Number of ") + Unit);
  TDateSelection Sel;
  Sel.Mode = cbUnit->currentIndex() + 1;
  Sel.Count = static_cast<int>(edCount->Value());
  laPreview->setText(QStringLiteral("< ") + ToQ(FormatDateTime(DateFormat, OldLogsCutOff(Sel, now_))));
}

void TSelectDateDialog::Prepare(const std::string& ATitle, const TDateSelection& DateSel, TDateTime Now) {
  // Set first, because filling the widgets below can already trigger UpdatePreview, which reads
  // it.
  now_ = Now;
  setWindowTitle(ToQ(ATitle));
  edCount->SetValue(DateSel.Count);
  // A date of 0 or below counts as not set and shows the day of Now instead.
  dtpDate->setDate(DateSel.Date > 0 ? ToQDate(DateSel.Date) : ToQDate(Now));
  if (DateSel.Mode >= 1 && DateSel.Mode <= 4) cbUnit->setCurrentIndex(DateSel.Mode - 1);
  (DateSel.Mode == 0 ? rbFixed : rbRelative)->setChecked(true);
  // Called directly because toggled fires only on a change: in a new dialog opened in relative
  // mode rbFixed was never checked, and the stack would stay on the fixed page. The preview
  // likewise needs its own call when only now_ has changed.
  ModeChanged();
  UpdatePreview();
}

bool TSelectDateDialog::Execute(TPoint APos, const std::string& ATitle, TDateSelection& DateSel) {
  Prepare(ATitle, DateSel, LocalNow());
  SetPosition(APos);
  if (TZvDialog::Execute() != mrOk) return false;
  // Count and Date are stored in both modes, so the values of the page not chosen are kept too.
  DateSel.Mode = rbFixed->isChecked() ? 0 : cbUnit->currentIndex() + 1;
  DateSel.Count = static_cast<int>(edCount->Value());
  DateSel.Date = WholeDay(dtpDate->date());
  return true;
}

bool SelectDate(TPoint Pos, const std::string& Title, TDateSelection& DateSel) {
  TSelectDateDialog Dialog;
  return Dialog.Execute(Pos, Title, DateSel);
}
