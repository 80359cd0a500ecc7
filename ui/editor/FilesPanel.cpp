/*
 * Builds and runs the panel that limits which files of one directory entry take part in a backup:
 * by attributes, size, time and name masks. ShowEntry picks the entry by its index in Task.Dirs
 * and fills the controls from it; the handlers write the user's choices straight into that entry
 * and emit EntryChanged. Showing is the shared guard: while it is set, controls filled by code do
 * not write back or report. Dates and day counts are stored by ApplyTimeSlot, whereas a time of
 * day is stored as soon as it is edited. The mode must be in the entry or its control before the
 * helpers that show, hide or read fields are called.
 */
#include "ui/editor/FilesPanel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <cmath>

#include "core/DisplayTexts.h"
#include "core/MessageBox.h"
#include "core/NumberUtils.h"
#include "core/Translate.h"
#include "ui/common/FormUtils.h"
#include "ui/common/UiTexts.h"

namespace {

// The position in this table is the attribute's number throughout the panel: cbOnly, cbNot and the
// constructor's text arrays use the same index, so reordering one means reordering them together.
constexpr TAttrMode TAttributes::* kAttributes[] = {&TAttributes::Archive, &TAttributes::ReadOnly,
                                                    &TAttributes::Hidden, &TAttributes::System};

// A date the entry does not hold (day 0) shows as that of a new entry's
// period, so that choosing a mode that uses it does not start from today.
QDate DateOf(TDateTime Value, TDateTime Default) {
  if (Value <= 0) Value = Default;
  int Year, Month, Day, Hour, Min, Sec, MSec;
  // The time part is decoded but dropped, since the field this feeds shows whole days.
  DecodeDateTime(Value, Year, Month, Day, Hour, Min, Sec, MSec);
  return QDate(Year, Month, Day);
}

// Midnight gives a value without a fraction, so two dates compare by day alone.
TDateTime WholeDay(QDate Date) {
  TDateTime Value = 0;
  EncodeDateTime(Date.year(), Date.month(), Date.day(), 0, 0, 0, 0, Value);
  return Value;
}

// A time of day as the fraction of a day, to the whole minute.
TDateTime DayFraction(QTime Time) { return (Time.hour() * 60 + Time.minute()) / 1440.0; }

// Reverses DayFraction and ignores whole days: 13:45 is stored as 825 / 1440 = 0.5729..., and
// times 1440 that rounds back to 825, so 13:45. Rounding matters because the product may come out
// just below 825. The remainder catches the last half minute of a day: 0.9999 gives 1439.86,
// rounds to 1440 and becomes 00:00 instead of an invalid hour 24.
QTime TimeOf(TDateTime DayTime) {
  const double Fraction = DayTime - std::floor(DayTime);
  const int Minutes = static_cast<int>(std::lround(Fraction * 1440)) % 1440;
  return QTime(Minutes / 60, Minutes % 60);
}

}  // namespace

// Creates the controls and connects them before anything is shown, then leaves the panel without
// an entry. Object names are set so that controls can be found by name.
TFilesPanel::TFilesPanel(TBackupTaskData& ATask, QWidget* Parent) : QWidget(Parent), Task(ATask) {
  setObjectName(QStringLiteral("tsFiles"));

  // Attributes: a file must carry those ticked under "Only" and must not
  // carry those ticked under "Not".
  gbAttributes = new QGroupBox(ZvTr("Attributes"), this);
  gbAttributes->setObjectName(QStringLiteral("gbAttributes"));
  auto* AttrLayout = new QGridLayout(gbAttributes);
  AttrLayout->addWidget(new QLabel(ZvTr("Only"), gbAttributes), 0, 0);
  AttrLayout->addWidget(new QLabel(ZvTr("Not"), gbAttributes), 0, 1);
  // The attributes as this system has them: the archive state is the
  // task's record of what changed since the last backup, a hidden file is
  // one whose name starts with a dot, and no file is a system file. Each
  // box says in its name what it asks for, since a screen reader does not
  // read the column's title with it.
  const char* const Names[] = {"Archive", "ReadOnly", "Hidden", "System"};
  const QString Texts[] = {ZvTr("Archive state"), ZvTr("Read only"), ZvTr("Hidden"), ZvTr("System")};
  const QString OnlyNames[] = {ZvTr("Only files changed since the last backup"), ZvTr("Only read-only files"),
                               ZvTr("Only hidden files (name starts with a dot)"), ZvTr("Only system files")};
  const QString NotNames[] = {ZvTr("No files changed since the last backup"), ZvTr("No read-only files"),
                              ZvTr("No hidden files (name starts with a dot)"), ZvTr("No system files")};
  for (int i = 0; i < 4; ++i) {
    cbOnly[i] = new QCheckBox(Texts[i], gbAttributes);
    cbOnly[i]->setObjectName(QStringLiteral("cbOnly") + QLatin1String(Names[i]));
    cbNot[i] = new QCheckBox(gbAttributes);
    cbNot[i]->setObjectName(QStringLiteral("cbNot") + QLatin1String(Names[i]));
    cbNot[i]->setAccessibleName(NotNames[i]);
    cbOnly[i]->setAccessibleName(OnlyNames[i]);
    AttrLayout->addWidget(cbOnly[i], i + 1, 0);
    AttrLayout->addWidget(cbNot[i], i + 1, 1);
    // The index is captured by value because the loop variable is gone when the box is clicked.
    // The flag tells AttributeClicked which box of the pair changed and therefore which one has to
    // give way.
    connect(cbOnly[i], &QCheckBox::toggled, this, [this, i] { AttributeClicked(i, true); });
    connect(cbNot[i], &QCheckBox::toggled, this, [this, i] { AttributeClicked(i, false); });
  }
  // The title takes row 0 and the attributes rows 1 to 4, so the empty row 5 takes up spare height
  // and keeps the boxes together.
  AttrLayout->setRowStretch(5, 1);
  // No file carries the system attribute here: both boxes stay off, and
  // their hint says why.
  for (QCheckBox* System : {cbOnly[3], cbNot[3]}) {
    // A widget disabled by itself stays disabled when its parent is enabled, so ShowEntry can
    // enable the whole group without bringing these two back.
    System->setEnabled(false);
    System->setToolTip(ZvTr("Not available: Linux files have no system attribute"));
  }

  gbSize = new QGroupBox(ZvTr("File size"), this);
  gbSize->setObjectName(QStringLiteral("gbSize"));
  rbSizeAll = new QRadioButton(ZvTr("All"), gbSize);
  rbSizeAll->setObjectName(QStringLiteral("rbSizeAll"));
  rbSmaller = new QRadioButton(ZvTr("Smaller than"), gbSize);
  rbSmaller->setObjectName(QStringLiteral("rbSmaller"));
  rbLarger = new QRadioButton(ZvTr("Larger than"), gbSize);
  rbLarger->setObjectName(QStringLiteral("rbLarger"));
  rbBetween = new QRadioButton(ZvTr("Between"), gbSize);
  rbBetween->setObjectName(QStringLiteral("rbBetween"));
  edMin = new QLineEdit(gbSize);
  edMin->setObjectName(QStringLiteral("edMin"));
  edMin->setAccessibleName(ZvTr("Minimum size"));
  edMax = new QLineEdit(gbSize);
  edMax->setObjectName(QStringLiteral("edMax"));
  edMax->setAccessibleName(ZvTr("Maximum size"));
  lblAnd = new QLabel(ZvTr("and"), gbSize);
  lblAnd->setObjectName(QStringLiteral("lblAnd"));
  // The choices in one row and the sizes they need below them: stacked,
  // the editor would not fit a screen 768 pixels high.
  auto* SizeLayout = new QGridLayout(gbSize);
  SizeLayout->addWidget(rbSizeAll, 0, 0);
  SizeLayout->addWidget(rbSmaller, 0, 1);
  SizeLayout->addWidget(rbLarger, 0, 2);
  SizeLayout->addWidget(rbBetween, 0, 3);
  auto* SizeValues = new QHBoxLayout();
  SizeValues->addWidget(edMin, 1);
  SizeValues->addWidget(lblAnd);
  SizeValues->addWidget(edMax, 1);
  SizeLayout->addLayout(SizeValues, 1, 0, 1, 5);
  // Column 4 holds no radio button; it takes the spare width so that the four choices stay
  // together at the left.
  SizeLayout->setColumnStretch(4, 1);
  SizeLayout->setRowStretch(2, 1);
  // Changing the choice toggles two buttons, the old one off and the new one on. Reacting to the
  // one switched on handles the change once.
  connect(rbSizeAll, &QRadioButton::toggled, this, [this](bool On) {
    if (On) SizeModeClicked(szAll);
  });
  connect(rbSmaller, &QRadioButton::toggled, this, [this](bool On) {
    if (On) SizeModeClicked(szSmaller);
  });
  connect(rbLarger, &QRadioButton::toggled, this, [this](bool On) {
    if (On) SizeModeClicked(szLarger);
  });
  connect(rbBetween, &QRadioButton::toggled, this, [this](bool On) {
    if (On) SizeModeClicked(szBetween);
  });
  // This signal comes with Enter or when the field loses the focus, not with each key, so a
  // half-typed size is not parsed.
  connect(edMin, &QLineEdit::editingFinished, this, [this] { SizeEditLeft(false); });
  connect(edMax, &QLineEdit::editingFinished, this, [this] { SizeEditLeft(true); });

  gbTime = new QGroupBox(ZvTr("File time"), this);
  gbTime->setObjectName(QStringLiteral("gbTime"));
  cbTimeSlot = new QComboBox(gbTime);
  cbTimeSlot->setObjectName(QStringLiteral("cbTimeSlot"));
  // The order is that of the TTimeMode values: TimeSlotChosen casts the index to a mode and
  // ShowEntry sets the index from one. A text inserted in between would shift the meaning of those
  // after it.
  cbTimeSlot->addItems({ZvTr("All"), ZvTr("All since"), ZvTr("All before"), ZvTr("Time period"), ZvTr("Today from"),
                        ZvTr("Not older than"), ZvTr("Older than"), ZvTr("Since last backup")});
  cbTimeSlot->setAccessibleName(ZvTr("File time"));
  btCopyTime = new QPushButton(ZvTr("Copy settings from previous directory entry"), gbTime);
  btCopyTime->setObjectName(QStringLiteral("btCopyTime"));
  // In a QDialog, Enter presses an auto-default button; without this, Enter in one of the fields
  // could copy over the entry's period.
  btCopyTime->setAutoDefault(false);
  lblFrom = new QLabel(ZvTr("from:"), gbTime);
  lblFrom->setObjectName(QStringLiteral("lblFrom"));
  FromDate = new QDateTimeEdit(gbTime);
  FromDate->setObjectName(QStringLiteral("FromDate"));
  FromDate->setCalendarPopup(true);
  lblFrom->setBuddy(FromDate);
  lblTo = new QLabel(ZvTr("to:"), gbTime);
  lblTo->setObjectName(QStringLiteral("lblTo"));
  ToDate = new QDateTimeEdit(gbTime);
  ToDate->setObjectName(QStringLiteral("ToDate"));
  ToDate->setCalendarPopup(true);
  ToDate->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
  lblTo->setBuddy(ToDate);
  reDays = new QSpinBox(gbTime);
  reDays->setObjectName(QStringLiteral("reDays"));
  // The spin box clamps what it is given: a stored 12000 shows as 9999, and the entry takes that
  // number the next time ApplyTimeSlot runs.
  reDays->setRange(1, 9999);
  lblDays = new QLabel(ZvTr("days"), gbTime);
  lblDays->setObjectName(QStringLiteral("lblDays"));
  reDays->setAccessibleName(ZvTr("Number of days"));
  lbSince = new QLabel(gbTime);
  lbSince->setObjectName(QStringLiteral("lbSince"));
  bbApplyTimeslot = new QPushButton(ZvTr("Apply settings"), gbTime);
  bbApplyTimeslot->setObjectName(QStringLiteral("bbApplyTimeslot"));
  bbApplyTimeslot->setAutoDefault(false);
  rgTimeSelect = new QGroupBox(ZvTr("Timestamp"), gbTime);
  rgTimeSelect->setObjectName(QStringLiteral("rgTimeSelect"));
  auto* RefLayout = new QHBoxLayout(rgTimeSelect);
  const QString RefTexts[] = {ZvTr("Modified"), ZvTr("Created"), ZvTr("Both")};
  // As with the time modes, the position is the stored value: ApplyTimeSlot casts the index of the
  // checked button to TTimeRef.
  for (int i = 0; i < 3; ++i) {
    rbTimeRef[i] = new QRadioButton(RefTexts[i], rgTimeSelect);
    rbTimeRef[i]->setObjectName(QStringLiteral("rbTimeRef%1").arg(i));
    RefLayout->addWidget(rbTimeRef[i]);
    // Choosing a timestamp stores the whole period, including dates that were edited but not yet
    // applied.
    connect(rbTimeRef[i], &QRadioButton::toggled, this, [this](bool On) {
      if (On) ApplyTimeSlot();
    });
  }
  RefLayout->addStretch();
  auto* Values = new QHBoxLayout();
  for (QWidget* W : std::initializer_list<QWidget*>{lblFrom, FromDate, lblTo, ToDate, reDays, lblDays, lbSince,
                                                    bbApplyTimeslot})
    Values->addWidget(W);
  Values->addStretch();
  auto* TimeLayout = new QGridLayout(gbTime);
  TimeLayout->addWidget(cbTimeSlot, 0, 0);
  TimeLayout->addWidget(btCopyTime, 0, 1);
  TimeLayout->addLayout(Values, 1, 0, 1, 2);
  TimeLayout->addWidget(rgTimeSelect, 2, 0, 1, 2);
  TimeLayout->setColumnStretch(2, 1);
  TimeLayout->setRowStretch(3, 1);
  // QComboBox emits activated for the user's choice and not for setCurrentIndex, so filling the
  // panel does not come through here.
  connect(cbTimeSlot, &QComboBox::activated, this, [this](int Index) { TimeSlotChosen(Index); });
  connect(bbApplyTimeslot, &QPushButton::clicked, this, [this] { ApplyTimeSlot(); });
  connect(btCopyTime, &QPushButton::clicked, this, [this] { CopyTimeFromPrevious(); });
  connect(FromDate, &QDateTimeEdit::dateTimeChanged, this, [this] {
    TExtensionList* Shown = Entry();
    if (Showing || !Shown) return;
    if (Shown->TmPeriod.Mode == tmToday) {
      // A time of day counts at once.
      Shown->TmPeriod.DayTime = DayFraction(FromDate->time());
      emit EntryChanged();
      return;
    }
    // The period must not end before it starts, so a later start takes the end with it. From the
    // 5th to the 8th, a start on the 10th moves the end to the 10th; the end's own handler then
    // finds both equal and stops. The entry itself waits for ApplyTimeSlot.
    if (FromDate->date() > ToDate->date()) ToDate->setDate(FromDate->date());
  });
  // The counterpart for the end date. "Today from" is left out because FromDate then stands for a
  // time of day and its date has no meaning to the user.
  connect(ToDate, &QDateTimeEdit::dateChanged, this, [this] {
    if (!Showing && Entry() && Entry()->TmPeriod.Mode != tmToday && ToDate->date() < FromDate->date())
      FromDate->setDate(ToDate->date());
  });

  gbNameFilter = new QGroupBox(ZvTr("File name filter"), this);
  gbNameFilter->setObjectName(QStringLiteral("gbNameFilter"));
  btFilter = new QPushButton(gbNameFilter);
  btFilter->setObjectName(QStringLiteral("btFilter"));
  btFilter->setAutoDefault(false);
  lblRegular = new QLabel(ZvTr("As regular expression"), gbNameFilter);
  lblRegular->setObjectName(QStringLiteral("lblRegular"));
  paFilterMask = new QLabel(gbNameFilter);
  paFilterMask->setObjectName(QStringLiteral("paFilterMask"));
  paFilterMask->setFrameShape(QFrame::StyledPanel);
  // Left to itself, QLabel guesses the format and could take a mask containing angle brackets for
  // rich text.
  paFilterMask->setTextFormat(Qt::PlainText);
  // A long mask wraps instead of widening the editor.
  paFilterMask->setWordWrap(true);
  // A label normally cannot take the focus; this lets keyboard users reach the mask.
  paFilterMask->setFocusPolicy(Qt::TabFocus);
  btCopyFilter = new QPushButton(ZvTr("Copy settings from previous directory entry"), gbNameFilter);
  btCopyFilter->setObjectName(QStringLiteral("btCopyFilter"));
  btCopyFilter->setAutoDefault(false);
  auto* FilterLayout = new QGridLayout(gbNameFilter);
  // The mask and its buttons share a row, as the editor must fit a screen
  // 768 pixels high.
  FilterLayout->addWidget(paFilterMask, 0, 0);
  FilterLayout->addWidget(btCopyFilter, 0, 1);
  FilterLayout->addWidget(btFilter, 0, 2);
  FilterLayout->addWidget(lblRegular, 1, 0, 1, 3);
  FilterLayout->setColumnStretch(0, 1);
  // The filter is not edited here: the panel asks for it by signal, and ShowNameFilter displays
  // what the entry then holds.
  connect(btFilter, &QPushButton::clicked, this, [this] { emit EditNameFilter(); });
  connect(btCopyFilter, &QPushButton::clicked, this, [this] { CopyFilterFromPrevious(); });

  auto* Layout = new QGridLayout(this);
  Layout->addWidget(gbAttributes, 0, 0, 2, 1);
  Layout->addWidget(gbTime, 0, 1);
  Layout->addWidget(gbSize, 1, 1);
  Layout->addWidget(gbNameFilter, 2, 0, 1, 2);
  Layout->setColumnStretch(1, 1);
  // Must stay last, since ShowEntry touches controls of all four groups. With no entry they are
  // filled with defaults and disabled.
  ShowEntry(-1);
}

QWidget* TFilesPanel::TimeSlotBox() const { return cbTimeSlot; }

// Finds the control that holds the value of the entry's stored mode; for a period that is its
// start. Modes without a value, and a panel without an entry, give the mode box, so the result is
// not null.
QWidget* TFilesPanel::TimeField() const {
  const TExtensionList* Shown = Entry();
  if (!Shown) return cbTimeSlot;
  switch (Shown->TmPeriod.Mode) {
    case tmNewer:
    case tmSpan:
    case tmToday:
      return FromDate;
    case tmOlder:
      return ToDate;
    case tmLastDays:
    case tmPrevDays:
      return reDays;
    default:
      return cbTimeSlot;
  }
}

// Looked up anew at each call instead of being kept, so an index that lies past the end after
// entries were removed gives nullptr rather than a stale address. Handlers test for that before
// writing.
TExtensionList* TFilesPanel::Entry() const {
  return Current >= 0 && Current < static_cast<int>(Task.Dirs.size()) ? &Task.Dirs[static_cast<size_t>(Current)]
                                                                        : nullptr;
}

void TFilesPanel::ShowEntry(int Index) {
  Current = Index;
  const TExtensionList* Shown = Entry();
  // An index out of range is forgotten, or it would start to name an entry once the list grew long
  // enough.
  if (!Shown) Current = -1;
  // Setting the controls fires their signals. Without the guard, checking a timestamp button would
  // run ApplyTimeSlot and store dates of the entry shown before, and a new start date could push
  // the end date along.
  Showing = true;
  for (QGroupBox* Group : {gbAttributes, gbSize, gbTime, gbNameFilter}) Group->setEnabled(Shown != nullptr);
  // Stands in when there is no entry, so one path fills the controls in both cases.
  const TExtensionList Blank(TTimePeriod(), sdmNormal);
  const TExtensionList& E = Shown ? *Shown : Blank;
  btFilter->setText(E.SubDirMode == sdmFiles ? ZvTr("Files") : ZvTr("Settings"));
  ShowNameFilter();
  // The first entry has no predecessor to copy from. The sdmFiles condition is tested here alone;
  // the copy methods check just the index and rely on the disabled button.
  btCopyTime->setEnabled(Current > 0 && E.SubDirMode != sdmFiles);
  btCopyFilter->setEnabled(Current > 0 && E.SubDirMode != sdmFiles);

  const TTimePeriod& Period = E.TmPeriod;
  const TTimePeriod Default = NewEntryPeriod();
  FromDate->setDateTime(QDateTime(DateOf(Period.Dat1, Default.Dat1), TimeOf(Period.DayTime)));
  ToDate->setDate(DateOf(Period.Dat2, Default.Dat2));
  // A stored count of 0 shows as 1, the smallest number the field takes; the entry keeps its 0
  // until ApplyTimeSlot runs.
  reDays->setValue(std::max(1, Period.Days));
  // A mode beyond those listed shows as "All" but stays in the entry, as ApplyTimeSlot does not
  // write the mode.
  cbTimeSlot->setCurrentIndex(Period.Mode <= tmUpdate ? Period.Mode : tmAll);
  rbTimeRef[std::min<int>(Period.TmRef, 2)]->setChecked(true);

  edMin->setText(ToQ(SizeToText(true, E.SizeLimits.MinSize)));
  edMax->setText(ToQ(SizeToText(true, E.SizeLimits.MaxSize)));
  // Qt ignores unchecking the checked button of an exclusive group, so it is the one call with
  // true that moves the choice and clears the old button.
  rbSizeAll->setChecked(E.SizeLimits.Mode == szAll);
  rbSmaller->setChecked(E.SizeLimits.Mode == szSmaller);
  rbLarger->setChecked(E.SizeLimits.Mode == szLarger);
  rbBetween->setChecked(E.SizeLimits.Mode == szBetween);
  // Both helpers go by the mode box and the radio buttons, not by the entry, so these must be set
  // first.
  ShowTimeSlotControls();
  ShowSizeControls();

  for (int i = 0; i < 4; ++i) {
    const TAttrMode Mode = E.Attributes.*kAttributes[i];
    cbOnly[i]->setChecked(Mode == amInclude);
    cbNot[i]->setChecked(Mode == amExclude);
  }
  Showing = false;
}

void TFilesPanel::ShowNameFilter() {
  const TExtensionList* Shown = Entry();
  // One branch is a temporary, so the expression yields a copy in either case; the reference keeps
  // it alive to the end of the method, and changes to it would not reach the entry.
  const TTextFilter& Filter = Shown ? Shown->FFilter : TTextFilter(true, true);
  lblRegular->setVisible(Shown && Filter.Regular() && Filter.Mode() != fmOff);
  const QString Masks = ToQ(Filter.GetFilter());
  switch (Filter.Mode()) {
    case fmInclude:
      paFilterMask->setText(ZvTr("only %1").arg(Masks));
      break;
    case fmExclude:
      paFilterMask->setText(ZvTr("all except %1").arg(Masks));
      break;
    default:
      paFilterMask->setText(ZvTr("All files"));
      break;
  }
  QString Hint = Masks;
  // Plain masks are separated by "|" and get a line each in the hint: "*.txt|*.doc" becomes two
  // lines. In a regular expression the same sign means "or", so the text stays whole.
  if (!Filter.Regular()) Hint.replace(QLatin1Char('|'), QLatin1Char('\n'));
  paFilterMask->setToolTip(Filter.Mode() == fmOff ? QString() : Hint);
}

// ---- Attributes ----

void TFilesPanel::AttributeClicked(int Attribute, bool Only) {
  TExtensionList* Shown = Entry();
  if (Showing || !Shown) return;
  // "Only" and "Not" of one attribute exclude each other.
  Showing = true;
  // The guard makes the partner's handler return at once. Ticking "Only" while "Not" is on thus
  // clears "Not" silently, stores amInclude and reports one change instead of two.
  if (Only && cbOnly[Attribute]->isChecked()) cbNot[Attribute]->setChecked(false);
  if (!Only && cbNot[Attribute]->isChecked()) cbOnly[Attribute]->setChecked(false);
  Showing = false;
  const TAttrMode Mode = cbOnly[Attribute]->isChecked()  ? amInclude
                         : cbNot[Attribute]->isChecked() ? amExclude
                                                         : amIgnore;
  TAttrMode& Stored = Shown->Attributes.*kAttributes[Attribute];
  if (Stored == Mode) return;
  Stored = Mode;
  emit EntryChanged();
}

// ---- Size ----

int TFilesPanel::ReadSizeLimits(int Which) {
  // Which is a set of bits, 1 for the minimum and 2 for the maximum. A field is read if its bit is
  // set and the stored mode uses it, and one call reads at most one field, the maximum first. The
  // result is 0 when nothing failed, otherwise the bit of the unreadable field.
  TExtensionList* Shown = Entry();
  if (!Shown) return 0;
  const TSizeMode Mode = Shown->SizeLimits.Mode;
  auto Read = [&](QLineEdit* Edit, int64_t& Value) {
    // Parsed into a local first, so text that cannot be read leaves the entry's limit as it was.
    int64_t Size = 0;
    if (!ParseSizeText(FromQ(Edit->text().trimmed()), Size, U'.')) {
      ErrorDialogAt(ToTPoint(CornerPos(gbSize, TCorner::TopRight)), _("Invalid size value!"), dmActiveForm);
      // SizeModeClicked reads before it shows the fields of the new mode, so the field may still
      // be hidden here and could not take the focus.
      if (Edit->isVisible()) Edit->setFocus(Qt::OtherFocusReason);
      return false;
    }
    Value = Size;
    Edit->setText(ToQ(SizeToText(true, Size)));
    return true;
  };
  if ((Which & 2) && (Mode == szSmaller || Mode == szBetween))
    return Read(edMax, Shown->SizeLimits.MaxSize) ? 0 : 2;
  if ((Which & 1) && (Mode == szLarger || Mode == szBetween))
    return Read(edMin, Shown->SizeLimits.MinSize) ? 0 : 1;
  return 0;
}

void TFilesPanel::SizeModeClicked(TSizeMode Mode) {
  TExtensionList* Shown = Entry();
  if (Showing || !Shown || Shown->SizeLimits.Mode == Mode) return;
  // Stored before reading, because ReadSizeLimits decides by the entry's mode which field counts.
  Shown->SizeLimits.Mode = Mode;
  int Read = 0;
  switch (Mode) {
    case szSmaller:
      ReadSizeLimits(2);
      break;
    case szLarger:
      ReadSizeLimits(1);
      break;
    case szBetween:
      Read = ReadSizeLimits(3);
      break;
    default:
      break;
  }
  ShowSizeControls();
  // An unreadable maximum of "Between" waits for a size that can be read.
  if (Read == 0) emit EntryChanged();
}

void TFilesPanel::SizeEditLeft(bool Maximum) {
  if (Showing || !Entry() || !sender()) return;
  auto* Edit = Maximum ? edMax : edMin;
  // The modified flag is set by typing and cleared by setText, so passing through a field neither
  // parses it nor reports a change.
  if (!Edit->isModified()) return;
  // Cleared before reading: the error dialog takes the focus from the field, which can emit
  // editingFinished again, and a flag still set would bring up the message a second time.
  Edit->setModified(false);
  if (ReadSizeLimits(Maximum ? 2 : 1) == 0) emit EntryChanged();
}

void TFilesPanel::ShowSizeControls() {
  const TSizeMode Mode = rbSmaller->isChecked()   ? szSmaller
                         : rbLarger->isChecked()  ? szLarger
                         : rbBetween->isChecked() ? szBetween
                                                  : szAll;
  lblAnd->setVisible(Mode == szBetween);
  edMin->setVisible(Mode == szLarger || Mode == szBetween);
  edMax->setVisible(Mode == szSmaller || Mode == szBetween);
}

// ---- Time ----

void TFilesPanel::ShowTimeSlotControls() {
  // Taken from the box, which ShowEntry has set or the user has just changed. One field serves two
  // purposes: a date in most modes that show it, a time of day in "Today from".
  const int Mode = cbTimeSlot->currentIndex();
  const bool Dates = Mode == tmNewer || Mode == tmSpan || Mode == tmToday;
  FromDate->setDisplayFormat(Mode == tmToday ? QStringLiteral("HH:mm") : QStringLiteral("yyyy-MM-dd"));
  // A date-only format drops the field's time: the entry's time of day comes
  // back when the field shows it again.
  if (const TExtensionList* Shown = Entry(); Shown && Mode == tmToday) {
    // When the user picks a mode, Showing is not set, so the field's own handler would take this
    // refill for an edit and report a change.
    const QSignalBlocker Quiet(FromDate);
    FromDate->setTime(TimeOf(Shown->TmPeriod.DayTime));
  }
  FromDate->setCalendarPopup(Mode != tmToday);
  FromDate->setAccessibleName(Mode == tmToday ? ZvTr("Time of day") : ZvTr("from:"));
  lblFrom->setVisible(Mode == tmSpan);
  FromDate->setVisible(Dates);
  lblTo->setVisible(Mode == tmSpan);
  ToDate->setVisible(Mode == tmOlder || Mode == tmSpan);
  ToDate->setAccessibleName(ZvTr("to:"));
  reDays->setVisible(Mode == tmLastDays || Mode == tmPrevDays);
  lblDays->setVisible(Mode == tmLastDays || Mode == tmPrevDays);
  lbSince->setVisible(Mode == tmUpdate);
  // The last backup belongs to the task, so the text is the same for each of its entries.
  lbSince->setText(Task.LastBackup > 0 ? ToQ(FormatDateTime("yyyy-mm-dd hh:nn", Task.LastBackup))
                                       : ZvTr("No backup yet"));
  bbApplyTimeslot->setVisible(Mode != tmAll && Mode != tmUpdate);
  rgTimeSelect->setVisible(Mode != tmAll);
}

void TFilesPanel::TimeSlotChosen(int Index) {
  TExtensionList* Shown = Entry();
  if (Showing || !Shown || Index < 0 || Index > tmUpdate) return;
  // The box reports a choice even when the same item is picked again; that must not apply dates
  // still waiting for the button.
  if (Shown->TmPeriod.Mode == static_cast<TTimeMode>(Index)) return;
  Shown->TmPeriod.Mode = static_cast<TTimeMode>(Index);
  // Has to come before ApplyTimeSlot, which stores the field's time for "Today from". A field that
  // showed a date has lost its time, so an entry with 13:45 would be stored as 00:00 if the time
  // were not put back first.
  ShowTimeSlotControls();
  ApplyTimeSlot();
}

void TFilesPanel::ApplyTimeSlot() {
  TExtensionList* Shown = Entry();
  if (Showing || !Shown) return;
  TTimePeriod& Period = Shown->TmPeriod;
  for (int i = 0; i < 3; ++i)
    if (rbTimeRef[i]->isChecked()) Period.TmRef = static_cast<TTimeRef>(i);
  // FromDate stands for either a time or a date, so just the matching value is stored and the
  // other keeps what the entry had.
  if (Period.Mode == tmToday) {
    Period.DayTime = DayFraction(FromDate->time());
  } else {
    Period.Dat1 = WholeDay(FromDate->date());
  }
  // The end date and the day count are stored even if the mode does not use them, so they are
  // there when the user changes to one that does.
  Period.Dat2 = WholeDay(ToDate->date());
  Period.Days = reDays->value();
  ShowTimeSlotControls();
  emit EntryChanged();
}

void TFilesPanel::CopyFilterFromPrevious() {
  if (Current <= 0 || !Entry()) return;
  Entry()->FFilter.Assign(Task.Dirs[static_cast<size_t>(Current - 1)].FFilter);
  // Fills the whole panel again, which also drops dates edited but not applied. Showing suppresses
  // the controls' reports meanwhile, so the change is reported explicitly afterwards.
  ShowEntry(Current);
  emit EntryChanged();
}

void TFilesPanel::CopyTimeFromPrevious() {
  if (Current <= 0 || !Entry()) return;
  // Copies the period as a whole, with its mode, dates, day count, time of day and timestamp
  // choice.
  Entry()->TmPeriod = Task.Dirs[static_cast<size_t>(Current - 1)].TmPeriod;
  ShowEntry(Current);
  emit EntryChanged();
}
