/*
 * Edits the slots of automatic backups in FAuto through a list of coming runs, a row of numbered
 * buttons and an editor for one slot, whose index is FAutoTaskNr (-1 when none is shown).
 * ShowAutoTask copies a slot into the widgets by way of a TSlotEditor, and Editor reads the
 * widgets back for storing. The slot shown has to be stored before another one takes its place, or
 * its pending edits are lost. FAtShowing is set while widgets are filled, so that their signals
 * are not taken for the user's edits. SlotsChanged tells the outside that an edit has reached the
 * slots.
 */
#include "ui/main/SchedulesPage.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QColor>
#include <QPalette>
#include <QPushButton>
#include <QTime>
#include <QStyle>
#include <QTimeEdit>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>
#include <cmath>

#include "app/logic/AutoBackups.h"
#include "app/logic/MenuCommands.h"
#include "core/DisplayTexts.h"
#include "core/FileScan.h"
#include "core/MessageBox.h"
#include "core/ShellUtils.h"
#include "core/StringUtils.h"
#include "core/TaskSummaries.h"
#include "core/ZvSettings.h"
#include "core/Translate.h"
#include "ui/common/ChoiceButtons.h"
#include "ui/common/CheckBoxes.h"
#include "ui/common/FormUtils.h"
#include "ui/common/Schedule.h"
#include "ui/common/UiTexts.h"

namespace {

// Bits in the Data of a schedule row, next to the slot that ScheduleRowSlot reads from the same
// value. They choose the colour and the warning icon in data() and have to match what ScheduleRows
// sets.
constexpr int kActiveFlag = 128;
constexpr int kErrorFlag = 256;

QTime TimeOfDay(TDateTime Value) {
  const double Fraction = Value - std::floor(Value);
  // The small addition makes up for rounding: 07:15 is minute 435, and a product of 434.99999999
  // would otherwise show 07:14. The remainder turns a value just short of midnight, which this
  // lifts to 1440, into 00:00 instead of an invalid 24:00.
  const int Minutes = static_cast<int>(std::floor(Fraction * 1440 + 1e-6)) % 1440;
  return QTime(Minutes / 60, Minutes % 60);
}

// The way back from TimeOfDay, in whole minutes: 18:30 is 1110 / 1440, about 0.7708. The result is
// at least 0 and below 1.
TDateTime FractionOf(QTime Time) { return (Time.hour() * 60 + Time.minute()) / 1440.0; }

QLabel* Label(const QString& Text, QWidget* Parent, const char* Name) {
  auto* L = new QLabel(Text, Parent);
  L->setObjectName(QString::fromLatin1(Name));
  return L;
}

QPushButton* Button(const QString& Text, const QString& Hint, QWidget* Parent, const char* Name) {
  auto* B = new QPushButton(Text, Parent);
  B->setObjectName(QString::fromLatin1(Name));
  B->setToolTip(Hint);
  B->setAutoDefault(false);
  return B;
}

// Keeps the order of Items, because choices are set and read by index.
QComboBox* List(const std::vector<std::string>& Items, QWidget* Parent, const char* Name) {
  auto* Box = new QComboBox(Parent);
  Box->setObjectName(QString::fromLatin1(Name));
  for (const std::string& Item : Items) Box->addItem(ToQ(Item));
  return Box;
}

}  // namespace

// ---- TScheduleListModel ----

TScheduleListModel::TScheduleListModel(QObject* Parent) : QAbstractTableModel(Parent) {}

// The reset makes the view drop its current row and old indexes, so UpdateSchedules selects a row
// again afterwards.
void TScheduleListModel::SetRows(std::vector<TScheduleRow> Rows) {
  beginResetModel();
  FRows = std::move(Rows);
  endResetModel();
}

// A valid Parent is a row of this flat table and has no children. Answering with the row count
// there would make the tree view find the whole list again below each row.
int TScheduleListModel::rowCount(const QModelIndex& Parent) const {
  return Parent.isValid() ? 0 : static_cast<int>(FRows.size());
}

int TScheduleListModel::columnCount(const QModelIndex& Parent) const { return Parent.isValid() ? 0 : 2; }

QVariant TScheduleListModel::data(const QModelIndex& Index, int Role) const {
  if (!Index.isValid() || Index.row() >= static_cast<int>(FRows.size())) return {};
  const TScheduleRow& Row = FRows[static_cast<size_t>(Index.row())];
  // Rows come in two kinds: a title with a caption, which heads a slot, and the schedule rows
  // without one.
  const bool Title = !Row.Caption.empty();
  switch (Role) {
    case Qt::DisplayRole:
      // Column 0 carries the caption and stays empty for schedule rows; the other column has the
      // text with its detail.
      if (Index.column() == 0) return ToQ(Row.Caption);
      return ToQ(Row.Text + Row.Detail);
    case Qt::AccessibleTextRole:
      // Screen readers get the same full text in both columns, so a title is read with its caption
      // wherever the focus stands.
      return ToQ(Title ? Row.Caption + " " + Row.Text : Row.Text + Row.Detail);
    case Qt::FontRole: {
      if (!Title) return {};
      QFont Bold = QApplication::font();
      Bold.setBold(true);
      return Bold;
    }
    case Qt::ForegroundRole:
      // A schedule row: green while the slot has a start mode, red when off.
      if (Title || Row.Data == 0) return {};
      return QColor((Row.Data & kActiveFlag) != 0 ? QColor(0x1B, 0x8A, 0x2F) : QColor(0xC6, 0x28, 0x28));
    case Qt::DecorationRole:
      // The warning belongs to schedule rows with the error bit and is drawn once, in the first
      // column.
      if (Title || Index.column() != 0 || (Row.Data & kErrorFlag) == 0) return {};
      return QApplication::style()->standardIcon(QStyle::SP_MessageBoxWarning);
    case SlotRole:
      // Answered for titles and schedule rows alike, so a click on either kind leads to the slot.
      return ScheduleRowSlot(Row.Data);
    default:
      return {};
  }
}

// Finds the title heading Slot, or -1 when the list has none. Schedule rows of the same slot are
// passed over.
int TScheduleListModel::TitleRow(int Slot) const {
  for (size_t i = 0; i < FRows.size(); ++i) {
    if (!FRows[i].Caption.empty() && ScheduleRowSlot(FRows[i].Data) == Slot) return static_cast<int>(i);
  }
  return -1;
}

// ---- TSchedulesPage ----

TSchedulesPage::TSchedulesPage(TAutoBackups& Auto, TLinks Links, QWidget* Parent)
    : QWidget(Parent), FAuto(Auto), FLinks(std::move(Links)) {
  setObjectName(QStringLiteral("TSchedulesPage"));
  BuildPage();
}

TSchedulesPage::~TSchedulesPage() = default;

// Creates the page's widgets, lays them out and connects them at the very end. No slot is shown
// yet; that takes ShowAutoBackups or ShowAutoTask.
void TSchedulesPage::BuildPage() {
  auto* lblSchedules = Label(ZvTr("Schedule for coming backups"), this, "lblSchedules");
  FModel = new TScheduleListModel(this);
  lvSchedules = new QTreeView(this);
  lvSchedules->setObjectName(QStringLiteral("lvSchedules"));
  lvSchedules->setModel(FModel);
  lvSchedules->setHeaderHidden(true);
  lvSchedules->setRootIsDecorated(false);
  lvSchedules->setSelectionBehavior(QAbstractItemView::SelectRows);
  lvSchedules->setEditTriggers(QAbstractItemView::NoEditTriggers);
  lvSchedules->setAccessibleName(ZvTr("Schedule for coming backups"));
  lvSchedules->header()->setStretchLastSection(true);
  lvSchedules->setColumnWidth(0, ScaleByMonitor(60, this));
  lblSchedules->setBuddy(lvSchedules);
  bbSchedList = Button(ZvTr("&Copy list"), ZvTr("Copy list of schedules to clipboard"), this, "bbSchedList");

  pnButtons = new QWidget(this);
  pnButtons->setObjectName(QStringLiteral("pnButtons"));
  FSlotButtons = new QButtonGroup(this);
  FSlotButtons->setExclusive(true);
  auto* SlotRow = new QHBoxLayout(pnButtons);
  SlotRow->setContentsMargins(0, 0, 0, 0);
  SlotRow->setSpacing(2);
  // The id of a button is the slot's index from 0, while its text counts from 1: button "3" has id
  // 2 and opens FAuto.AutoTasks[2]. AutoTaskBtn needs room for these 16 entries.
  for (int i = 0; i < 16; ++i) {
    auto* B = new QToolButton(pnButtons);
    B->setObjectName(QStringLiteral("AutoTaskBtn%1").arg(i));
    ReadAsChoice(B);
    B->setText(QString::number(i + 1));
    B->setCheckable(true);
    B->setAccessibleName(ToQ(SafeFormat(_("Backup schedule %d"), {i + 1})));
    FSlotButtons->addButton(B, i);
    SlotRow->addWidget(B);
    AutoTaskBtn[static_cast<size_t>(i)] = B;
  }
  ReadAsChoices(FSlotButtons);
  SlotRow->addStretch(1);

  gbAutoStart = new QGroupBox(this);
  gbAutoStart->setObjectName(QStringLiteral("gbAutoStart"));
  auto* lblName = Label(ZvTr("&Name:"), gbAutoStart, "lblAutoTaskName");
  AutoTaskName = new QLineEdit(gbAutoStart);
  AutoTaskName->setObjectName(QStringLiteral("AutoTaskName"));
  AutoTaskName->setPlaceholderText(ZvTr("Name of automatic backup"));
  lblName->setBuddy(AutoTaskName);
  bbEditTask = Button(ZvTr("&Edit"), ZvTr("Edit backup task"), gbAutoStart, "bbEditTask");
  bbLoadAutoTask = Button(ZvTr("&Select"), ZvTr("Select backup task"), gbAutoStart, "bbLoadAutoTask");
  bbRemTask = Button(ZvTr("&Delete"), ZvTr("Delete backup schedule"), gbAutoStart, "bbRemTask");
  auto* lblStart = Label(ZvTr("S&tart:"), gbAutoStart, "lblAutoStart");
  // The item index is cast to TAutoStart and back, so the captions have to follow the order of
  // that enum.
  cbAutoStart = List(StartModeCaptions(), gbAutoStart, "cbAutoStart");
  cbAutoStart->setToolTip(ZvTr("Time schedule for backup"));
  lblStart->setBuddy(cbAutoStart);
  btbRunAuto = Button(ZvTr("&Run now"), ZvTr("Run unscheduled backup"), gbAutoStart, "btbRunAuto");
  laAutoTime = Label(ZvTr("at"), gbAutoStart, "laAutoTime");
  dtpAutoTime = new QTimeEdit(gbAutoStart);
  dtpAutoTime->setObjectName(QStringLiteral("dtpAutoTime"));
  dtpAutoTime->setDisplayFormat(QStringLiteral("HH:mm"));
  dtpAutoTime->setToolTip(ZvTr("Time of day"));
  laAutoTime->setBuddy(dtpAutoTime);
  laWeekdays = Label(ZvTr("on these days of the &week"), gbAutoStart, "laWeekdays");
  ccWeekdays = new TCheckComboBox(gbAutoStart);
  ccWeekdays->setObjectName(QStringLiteral("ccWeekdays"));
  ccWeekdays->SetHintPrefix(ZvTr("Selected days: "));
  // The days begin checked; ShowEditor replaces this by the slot's own days.
  for (const std::string& Day : WeekdayItems()) ccWeekdays->AddChecked(Day, true);
  laWeekdays->setBuddy(ccWeekdays);
  cbRunIfMissed = new QCheckBox(ZvTr("Run at next login if scheduled start was &missed"), gbAutoStart);
  cbRunIfMissed->setObjectName(QStringLiteral("cbRunIfMissed"));

  gbSchedInfo = new QGroupBox(ZvTr("Alternating schedule"), gbAutoStart);
  gbSchedInfo->setObjectName(QStringLiteral("gbSchedInfo"));
  laSchedInfo = Label(ZvTr("No schedule"), gbSchedInfo, "laSchedInfo");
  laSchedInfo->setWordWrap(true);
  bbAltSched = Button(ZvTr("Setti&ngs"), ZvTr("Alternating schedule"), gbSchedInfo, "bbAltSched");
  auto* InfoLayout = new QHBoxLayout(gbSchedInfo);
  InfoLayout->addWidget(laSchedInfo, 1);
  InfoLayout->addWidget(bbAltSched, 0, Qt::AlignTop);

  auto* lblEnd = Label(ZvTr("Status &window"), gbAutoStart, "lblAutoEnd");
  AutoEndCbx = List(AutoEndCaptions(), gbAutoStart, "AutoEndCbx");
  lblEnd->setBuddy(AutoEndCbx);
  auto* lblPriority = Label(ZvTr("Backup &priority"), gbAutoStart, "lblPriority");
  PriorityCB = List(PriorityCaptions(), gbAutoStart, "PriorityCB");
  PriorityCB->setToolTip(ZvTr("Process priority for automatic backup"));
  lblPriority->setBuddy(PriorityCB);
  auto* lblLast = Label(ZvTr("Last backed up:"), gbAutoStart, "lblLastBackup");
  LastAutoBuTime = Label(QString(), gbAutoStart, "LastAutoBuTime");
  LastBackupStatus = Label(QString(), gbAutoStart, "LastBackupStatus");
  QPalette Red = LastBackupStatus->palette();
  Red.setColor(QPalette::WindowText, QColor(0xC6, 0x28, 0x28));
  LastBackupStatus->setPalette(Red);
  laAutoLog = Label(QString(), gbAutoStart, "laAutoLog");
  bbShowLog = Button(ZvTr("Show &log"), ZvTr("Show log file"), gbAutoStart, "bbShowLog");

  auto* Grid = new QGridLayout(gbAutoStart);
  Grid->setObjectName(QStringLiteral("layAutoStart"));
  Grid->addWidget(lblName, 0, 0);
  Grid->addWidget(AutoTaskName, 0, 1, 1, 2);
  auto* TaskButtons = new QHBoxLayout();
  for (QPushButton* B : {bbEditTask, bbLoadAutoTask, bbRemTask}) TaskButtons->addWidget(B);
  Grid->addLayout(TaskButtons, 0, 3);
  Grid->addWidget(lblStart, 1, 0);
  Grid->addWidget(cbAutoStart, 1, 1, 1, 2);
  Grid->addWidget(btbRunAuto, 1, 3, Qt::AlignLeft);
  Grid->addWidget(laAutoTime, 2, 0);
  Grid->addWidget(dtpAutoTime, 2, 1);
  Grid->addWidget(laWeekdays, 3, 0);
  Grid->addWidget(ccWeekdays, 3, 1);
  Grid->addWidget(cbRunIfMissed, 4, 0, 1, 2);
  // Spans the three rows of time, weekdays and missed start. ShowFields hides some of those by
  // mode, while this box stays.
  Grid->addWidget(gbSchedInfo, 2, 2, 3, 2);
  Grid->addWidget(lblEnd, 5, 0);
  Grid->addWidget(AutoEndCbx, 5, 1);
  Grid->addWidget(lblPriority, 5, 2, Qt::AlignRight);
  Grid->addWidget(PriorityCB, 5, 3, Qt::AlignLeft);
  Grid->addWidget(lblLast, 6, 0);
  Grid->addWidget(LastAutoBuTime, 6, 1);
  Grid->addWidget(LastBackupStatus, 6, 2, 1, 2);
  Grid->addWidget(laAutoLog, 7, 0, 1, 2);
  Grid->addWidget(bbShowLog, 7, 3, Qt::AlignLeft);
  Grid->setColumnStretch(1, 1);
  Grid->setColumnStretch(3, 1);

  // Stands in until UseKeepRunningBox puts another box in its place, so code should go through the
  // member and not keep the pointer.
  cbSysTray = new QCheckBox(ZvTr("&Keep running in background"), this);
  cbSysTray->setObjectName(QStringLiteral("cbSysTray"));

  auto* Top = new QHBoxLayout();
  Top->addWidget(lblSchedules, 1);
  Top->addWidget(bbSchedList);
  auto* Layout = new QVBoxLayout(this);
  Layout->setObjectName(QStringLiteral("laySchedules"));
  Layout->addWidget(cbSysTray, 0, Qt::AlignRight);
  Layout->addLayout(Top);
  Layout->addWidget(lvSchedules, 1);
  Layout->addWidget(pnButtons);
  Layout->addWidget(gbAutoStart);

  // The connections come after the widgets have been filled, so the initial values above reach no
  // handler.
  connect(FSlotButtons, &QButtonGroup::idClicked, this, [this](int Id) { SlotButtonClick(Id); });
  connect(lvSchedules, &QTreeView::clicked, this, [this](const QModelIndex& I) { ListClick(I); });
  // Enter arrives as activated. Where a mouse click activates as well, ListClick runs a second
  // time for the same slot and merely shows it again.
  connect(lvSchedules, &QTreeView::activated, this, [this](const QModelIndex& I) { ListClick(I); });
  connect(lvSchedules, &QTreeView::doubleClicked, this, [this](const QModelIndex& I) { ListDoubleClick(I); });
  // QComboBox::activated comes from the user's choice and not from setCurrentIndex, so ShowEditor
  // can set the box without starting a change of mode.
  connect(cbAutoStart, &QComboBox::activated, this,
          [this](int Item) { ChangeAutoStartMode(static_cast<TAutoStart>(Item), false); });
  // timeChanged, like toggled of the check box below, is also emitted when the program sets the
  // value; the handlers rely on FAtShowing to tell the two apart.
  connect(dtpAutoTime, &QTimeEdit::timeChanged, this, [this] { TimeChange(); });
  connect(ccWeekdays, &TCheckComboBox::OnCheckClick, this, [this] { TimeChange(); });
  connect(cbRunIfMissed, &QCheckBox::toggled, this, [this] { Changed(); });
  connect(AutoEndCbx, &QComboBox::activated, this, [this] { Changed(); });
  connect(PriorityCB, &QComboBox::activated, this, [this] { Changed(); });
  // Stores the name when Enter is pressed or the focus leaves, not at each key.
  connect(AutoTaskName, &QLineEdit::editingFinished, this, [this] { Changed(); });
  connect(bbLoadAutoTask, &QPushButton::clicked, this, [this] { SelectTaskClick(); });
  connect(bbRemTask, &QPushButton::clicked, this, [this] { RemoveTaskClick(); });
  connect(btbRunAuto, &QPushButton::clicked, this, [this] { RunClick(); });
  connect(bbEditTask, &QPushButton::clicked, this, [this] {
    // With no slot shown (-1) this falls back to the first one, which keeps the index valid.
    const TAutoTask& Slot = FAuto.AutoTasks[static_cast<size_t>(std::max(FAutoTaskNr, 0))];
    if (!Slot.TaskName.empty() && FLinks.EditTask) FLinks.EditTask(Slot.TaskPath);
  });
  connect(bbShowLog, &QPushButton::clicked, this, [this] {
    const TAutoTask& Slot = FAuto.AutoTasks[static_cast<size_t>(std::max(FAutoTaskNr, 0))];
    if (FLinks.ShowLog) FLinks.ShowLog(GetTaskLogName(Slot.TaskPath));
  });
  // Opens the settings of the alternating schedule for the slot shown and, if they are accepted,
  // refreshes the summary, the list and the flags.
  connect(bbAltSched, &QPushButton::clicked, this, [this] {
    if (FAutoTaskNr < 0) return;
    // Stores the widgets first, so the dialog starts from the time and mode now on screen and not
    // from older values of the slot.
    StoreAutoTask(FAutoTaskNr);
    TAutoTask& Slot = FAuto.AutoTasks[static_cast<size_t>(FAutoTaskNr)];
    // The dialog works on the slot's own properties and next time. When it is cancelled, what was
    // stored above remains.
    if (!EditAlternatingSchedule(Slot.SchedProps, Slot.NextTime)) return;
    laSchedInfo->setText(ToQ(Slot.GetScheduleInfo()));
    UpdateSchedules(FAutoTaskNr);
    Changed();
  });
  connect(bbSchedList, &QPushButton::clicked, this,
          [this] { QApplication::clipboard()->setText(ToQ(ScheduleListText())); });
  // clicked reports the user's action; setChecked does not emit it. ChangeAutoStartMode therefore
  // emits KeepRunningChanged itself when it ticks the box.
  connect(cbSysTray, &QCheckBox::clicked, this, [this](bool Keep) { emit KeepRunningChanged(Keep); });
}

// Storing, changes of mode and the list take the time from here, so a clock supplied in FLinks
// governs them together.
TDateTime TSchedulesPage::Now() const { return FLinks.Now ? FLinks.Now() : LocalNow(); }

// Common end of the simple edits: writes the widgets to the slot, then has the flags worked out
// from the stored values, then tells the outside. It returns early while widgets are being filled
// and when no slot is shown. The list is not rebuilt.
void TSchedulesPage::Changed() {
  if (FAtShowing || FAutoTaskNr < 0) return;
  StoreAutoTask(FAutoTaskNr);
  FAuto.UpdateAutoFlags();
  emit SlotsChanged();
}

bool TSchedulesPage::KeepRunning() const { return cbSysTray->isChecked(); }

// Lets a box from elsewhere take over from the page's own. The old box is deleted, which also
// takes it out of the layout and ends its connection; its state is not carried over. Passing the
// current box again must change nothing, as it would be deleted and then used. The new box has to
// exist as long as the page uses it, and a later call with another box deletes it.
void TSchedulesPage::UseKeepRunningBox(QCheckBox* Box) {
  if (!Box || Box == cbSysTray) return;
  delete cbSysTray;
  cbSysTray = Box;
  connect(cbSysTray, &QCheckBox::clicked, this, [this](bool Keep) { emit KeepRunningChanged(Keep); });
}
// Sets the box silently: setChecked emits no clicked, so KeepRunningChanged does not follow.
void TSchedulesPage::SetKeepRunning(bool Keep) { cbSysTray->setChecked(Keep); }

// ---- Showing and storing a slot ----

TSlotEditor TSchedulesPage::Editor() const {
  // Collects the widgets' values in the form in which the slot functions take them. Fields hidden
  // for the current mode are read as well.
  TSlotEditor E;
  E.TaskName = FromQ(AutoTaskName->text());
  // Taken from the member and not from cbAutoStart: once the user picks an item, the box already
  // shows the new mode, while FAutoMode keeps the old one until the change has been accepted.
  E.AutoMode = FAutoMode;
  E.WeekDay = ccWeekdays->Selected();
  E.RunIfMissed = cbRunIfMissed->isChecked();
  E.PickerTime = FractionOf(dtpAutoTime->time());
  E.AutoEnd = AutoEndOfItem(AutoEndCbx->currentIndex());
  E.ThPr = PriorityOfItem(PriorityCB->currentIndex());
  return E;
}

// Shows the fields that Mode uses. Hidden ones keep their values. For asLogoff the time is a lower
// limit, so its label changes from "at" to "not before".
void TSchedulesPage::ShowFields(TAutoStart Mode) {
  const bool Picker = ShowsTimePicker(Mode);
  laAutoTime->setText(Mode == asLogoff ? ZvTr("not &before") : ZvTr("&at"));
  laAutoTime->setVisible(Picker);
  dtpAutoTime->setVisible(Picker);
  const bool Days = ShowsWeekdays(Mode);
  laWeekdays->setVisible(Days);
  ccWeekdays->setVisible(Days);
  cbRunIfMissed->setVisible(ShowsRunIfMissed(Mode));
}

// Fills the widgets from E and makes its mode the current one. The task name is not among them;
// ShowAutoTask sets that itself.
void TSchedulesPage::ShowEditor(const TSlotEditor& E) {
  // ShowAutoTask calls this with the flag already set. Restoring the earlier value, instead of
  // clearing it, keeps the guard up for the rest of that method.
  const bool Was = FAtShowing;
  FAtShowing = true;
  FAutoMode = E.AutoMode;
  cbAutoStart->setCurrentIndex(E.AutoMode);
  // A negative time leaves the picker as it stands.
  if (E.PickerTime >= 0) dtpAutoTime->setTime(TimeOfDay(E.PickerTime));
  ccWeekdays->SetSelected(E.WeekDay);
  cbRunIfMissed->setChecked(E.RunIfMissed);
  AutoEndCbx->setCurrentIndex(AutoEndItem(E.AutoEnd));
  PriorityCB->setCurrentIndex(PriorityItem(E.ThPr));
  ShowFields(E.AutoMode);
  FAtShowing = Was;
}

// Makes Index the current slot and loads it into the editor; an index out of range is ignored.
// Whatever the widgets held before is overwritten, so callers store the previous slot first if its
// edits matter.
void TSchedulesPage::ShowAutoTask(int Index) {
  if (Index < 0 || Index >= static_cast<int>(FAuto.AutoTasks.size())) return;
  FAutoTaskNr = Index;
  // The exclusive group releases the button checked before. setChecked does not emit idClicked, so
  // this does not come back through SlotButtonClick.
  AutoTaskBtn[static_cast<size_t>(Index)]->setChecked(true);
  FAtShowing = true;
  TAutoTask& Slot = FAuto.AutoTasks[static_cast<size_t>(Index)];
  gbAutoStart->setTitle(ToQ(OrdinalText(Index + 1) + " " + _("Backup schedule")));
  AutoTaskName->setText(ToQ(Slot.TaskName));
  AutoTaskName->setToolTip(ToQ(Slot.TaskPath));
  // A slot without a task cannot start by itself. This writes to the slot and not just to the
  // screen, so showing an empty slot also turns its start mode off.
  if (Slot.TaskName.empty()) Slot.BuProcess = asNone;
  bbEditTask->setEnabled(!Slot.TaskName.empty());
  LastAutoBuTime->setText(Slot.LastTime <= 0 ? ZvTr("Not yet run") : ToQ(DateTimeShortText(Slot.LastTime)));
  LastBackupStatus->setText(Slot.ErrStatus != 0 ? ToQ(BackupStatusText(Slot.ErrStatus)) : QString());
  laAutoLog->setText(ToQ(std::string(_("Log: ")) + LogModeText(ReadTaskLogMode(Slot.TaskPath))));
  TSlotEditor E;
  E.TaskName = Slot.TaskName;
  E.AutoMode = Slot.BuProcess;
  E.WeekDay = Slot.WeekDay;
  E.RunIfMissed = Slot.RunIfMissed;
  // Keeps the time of day and drops the date: 45000.75 gives 0.75, which the picker shows as
  // 18:00.
  E.PickerTime = Slot.NextTime - std::floor(Slot.NextTime);
  E.AutoEnd = Slot.AutoEnd;
  E.ThPr = Slot.ThPr;
  ShowEditor(E);
  laSchedInfo->setText(ToQ(Slot.GetScheduleInfo()));
  // Clears the flag outright, so a caller that had set it itself would find its guard gone after
  // this method.
  FAtShowing = false;
}

void TSchedulesPage::StoreAutoTask(int Index) {
  // An index out of range does nothing, so callers may pass FAutoTaskNr even when it is -1. The
  // call below needs its leading "::" because the method hides the free function of the same name.
  if (Index < 0 || Index >= static_cast<int>(FAuto.AutoTasks.size())) return;
  ::StoreAutoTask(FAuto.AutoTasks[static_cast<size_t>(Index)], Editor(), Now());
}

// Rebuilds the list from the slots and puts the current row on the title of Selected, as the reset
// has cleared it. Setting the current row emits no clicked, so ListClick does not run. Without a
// title for the slot, no row is chosen.
void TSchedulesPage::UpdateSchedules(int Selected) {
  FModel->SetRows(ScheduleRows(FAuto.AutoTasks, Now()));
  const int Row = FModel->TitleRow(Selected);
  if (Row < 0) return;
  const QModelIndex At = FModel->index(Row, 0);
  lvSchedules->setCurrentIndex(At);
  lvSchedules->scrollTo(At);
}

void TSchedulesPage::UpdateAutoTaskButtons() {
  for (size_t i = 0; i < AutoTaskBtn.size() && i < FAuto.AutoTasks.size(); ++i)
    AutoTaskBtn[i]->setToolTip(ToQ(FAuto.AutoTasks[i].TaskName));
}

// Entry point for showing the page; a negative Index opens the first slot. Nothing is stored
// beforehand, so the editor is loaded afresh from FAuto.
void TSchedulesPage::ShowAutoBackups(int Index) {
  UpdateSchedules(std::max(Index, 0));
  ShowAutoTask(std::max(Index, 0));
  UpdateAutoTaskButtons();
  // Ticks the box when backups are waiting, since they need the program to keep running, but does
  // not clear a tick the user has set.
  cbSysTray->setChecked(cbSysTray->isChecked() || FAuto.WaitActive);
}

void TSchedulesPage::LeavePage() {
  // The store has to come before the index is dropped. With -1 the edit handlers return early and
  // later stores do nothing, so widgets left on screen cannot alter a slot.
  StoreAutoTask(FAutoTaskNr);
  FAutoTaskNr = -1;
}

// ---- The user's choices ----

void TSchedulesPage::ChangeAutoStartMode(TAutoStart Mode, bool Forced) {
  // Gives the slot shown another start mode, after a question where StartModeQuestion has one.
  // Forced carries the change out even if the mode is the current one, which RemoveTask needs for
  // its follow-up steps.
  if (FAtShowing || FAutoTaskNr < 0) return;
  if (!Forced && Mode == FAutoMode) return;
  const std::string Question = StartModeQuestion(FAutoMode, Mode, Forced, FromQ(AutoTaskName->text()));
  if (!Question.empty() &&
      !ConfirmDialogAt(ToTPoint(CornerPos(cbAutoStart, TCorner::BottomLeft)), Question, mbYes, dmActiveForm)) {
    // The box already shows the refused choice; loading the slot again puts the old mode back.
    ShowAutoTask(FAutoTaskNr);
    return;
  }
  // Still holds the old mode, as FAutoMode has not changed yet. The call below gets both the slot
  // and E and may adjust either; ShowEditor then makes the result current.
  TSlotEditor E = Editor();
  TAutoTask& Slot = FAuto.AutoTasks[static_cast<size_t>(FAutoTaskNr)];
  ::ChangeAutoStartMode(Slot, E, Mode, Now());
  ShowEditor(E);
  // The new mode's defaults shown in the editor are the slot's from now on.
  Slot.AutoEnd = E.AutoEnd;
  // Where the mode does not show this box, the slot keeps its earlier setting.
  if (ShowsRunIfMissed(Mode)) Slot.RunIfMissed = E.RunIfMissed;
  UpdateSchedules(FAutoTaskNr);
  FAuto.UpdateAutoFlags();
  // A mode that waits for its time needs the program running, so the box is ticked and the change
  // announced here. The flags must have been updated just before.
  if (FAuto.WaitActive && !cbSysTray->isChecked()) {
    cbSysTray->setChecked(true);
    emit KeepRunningChanged(true);
  }
  // ShowEditor has already shown or hidden the picker for the new mode, so this leads the user to
  // the time just when there is one to set.
  if (dtpAutoTime->isVisible()) dtpAutoTime->setFocus();
  emit SlotsChanged();
}

// Applies the picker and the weekdays to the slot at once through ApplyEditorTime, and rebuilds
// the list because the coming runs move with them.
void TSchedulesPage::TimeChange() {
  if (FAtShowing || FAutoTaskNr < 0) return;
  ApplyEditorTime(FAuto.AutoTasks[static_cast<size_t>(FAutoTaskNr)], Editor(), Now());
  UpdateSchedules(FAutoTaskNr);
  emit SlotsChanged();
}

void TSchedulesPage::SlotButtonClick(int Index) {
  // Comes first, while the widgets and FAutoTaskNr still belong to the slot being left;
  // ShowAutoTask replaces both.
  StoreAutoTask(FAutoTaskNr);
  FAuto.UpdateAutoFlags();
  ShowAutoTask(Index);
  UpdateSchedules(FAutoTaskNr);
}

// A click on a schedule row selects the slot's title instead and opens that slot. The list is not
// rebuilt here, so the view's indexes stay valid for a double click that may follow.
void TSchedulesPage::ListClick(const QModelIndex& Index) {
  if (!Index.isValid()) return;
  const int Slot = FModel->data(Index, TScheduleListModel::SlotRole).toInt();
  if (Slot < 0) return;
  const int Title = FModel->TitleRow(Slot);
  if (Title >= 0 && Title != Index.row()) lvSchedules->setCurrentIndex(FModel->index(Title, 0));
  // Stores the slot being left. A further click on the slot already open skips this and loads it
  // again.
  if (Slot != FAutoTaskNr) StoreAutoTask(FAutoTaskNr);
  FAuto.UpdateAutoFlags();
  ShowAutoTask(Slot);
}

void TSchedulesPage::ListDoubleClick(const QModelIndex& Index) {
  const int Slot = FModel->data(Index, TScheduleListModel::SlotRole).toInt();
  if (Slot < 0) return;
  const std::string& Path = FAuto.AutoTasks[static_cast<size_t>(Slot)].TaskPath;
  // Opens the task of the row's slot if its file exists; otherwise the double click does nothing
  // beyond the selection made by the click.
  if (FileExists(Path, true) && FLinks.EditTask) FLinks.EditTask(Path);
}

// Asks before replacing when the slot already has a name; the number in the question counts from
// 1. A cancelled file dialog gives an empty name and leaves the slot alone.
void TSchedulesPage::SelectTaskClick() {
  if (FAutoTaskNr < 0) return;
  if (!AutoTaskName->text().isEmpty() &&
      !ConfirmDialogAt(ToTPoint(CornerPos(bbLoadAutoTask, TCorner::BottomRight)),
                       SafeFormat(_("Replace automatic task no. %u?"), {FAutoTaskNr + 1}), mbYes, dmActiveForm))
    return;
  // The filter text is rewritten into Qt's form: "Backup tasks|*.buj" becomes "Backup tasks
  // (*.buj", and the appended text closes the bracket, giving "Backup tasks (*.buj);;all (*)" when
  // untranslated.
  const QString Name = QFileDialog::getOpenFileName(
      this, ZvTr("Select backup task"), ToQ(CurTaskDir.empty() ? DefaultTaskDir() : CurTaskDir),
      ToQ(SafeFormat(_("Backup tasks|*.%s"), {"buj"})).replace(QLatin1Char('|'), QStringLiteral(" (")) +
          QStringLiteral(");;") + ZvTr("all") + QStringLiteral(" (*)"));
  if (!Name.isEmpty()) LoadAutoTask(FromQ(Name));
}

// Puts another task into the slot shown. Start mode, time and the other settings of the slot are
// not touched here.
void TSchedulesPage::LoadAutoTask(const std::string& TaskPath) {
  if (FAutoTaskNr < 0 || TaskPath.empty()) return;
  TAutoTask& Slot = FAuto.AutoTasks[static_cast<size_t>(FAutoTaskNr)];
  Slot.TaskPath = TaskPath;
  // A temporary slot is built from the path to get the name that belongs to it; the rest of that
  // temporary is thrown away.
  Slot.TaskName = TAutoTask(TaskPath).TaskName;
  AutoTaskName->setText(ToQ(Slot.TaskName));
  UpdateSchedules(FAutoTaskNr);
  ShowAutoTask(FAutoTaskNr);
  UpdateAutoTaskButtons();
  FAuto.UpdateAutoFlags();
  if (FAuto.WaitActive) cbSysTray->setChecked(true);
  emit SlotsChanged();
}

// Asks with the task's name before removing it; the slot's data stays if the user declines.
void TSchedulesPage::RemoveTaskClick() {
  if (FAutoTaskNr < 0) return;
  const std::string Name = FAuto.AutoTasks[static_cast<size_t>(FAutoTaskNr)].TaskName;
  if (ConfirmDialogAt(ToTPoint(CornerPos(bbRemTask, TCorner::BottomLeft)),
                      SafeFormat(_("Do you really want to remove this automatic backup (%s)?"), {Name}), mbYes,
                      dmActiveForm))
    RemoveTask();
  UpdateSchedules(FAutoTaskNr);
  FAuto.UpdateAutoFlags();
}

// Empties the slot shown without asking for confirmation here; RemoveTaskClick does that
// beforehand. The slot itself remains and can take a new task.
void TSchedulesPage::RemoveTask() {
  if (FAutoTaskNr < 0) return;
  TAutoTask& Slot = FAuto.AutoTasks[static_cast<size_t>(FAutoTaskNr)];
  Slot.TaskPath.clear();
  Slot.TaskName.clear();
  Slot.Reset();
  // Loads the emptied slot, so that the editor no longer holds the old values when the mode is
  // changed next.
  ShowAutoTask(FAutoTaskNr);
  // Showing an empty slot has already made the mode asNone, so an unforced call would return at
  // once. Forced, it goes on to refresh the list and the flags and to emit SlotsChanged.
  ChangeAutoStartMode(asNone, true);
  UpdateAutoTaskButtons();
}

void TSchedulesPage::RunClick() {
  if (FAutoTaskNr < 0) return;
  if (!ConfirmDialogAt(ToTPoint(CornerPos(bbRemTask, TCorner::BottomLeft)), _("Run unscheduled backup"), mbYes,
                       dmActiveForm))
    return;
  // RunSlot counts from 1: the slot with index 2 is started as number 3.
  if (FLinks.RunSlot) FLinks.RunSlot(FAutoTaskNr + 1);
}

// Takes over a task's automatic settings into the slots and opens the slot concerned. The slot
// shown so far is stored first, since its widgets are about to be refilled. If the slot functions
// refuse the task, the page stays as it is.
void TSchedulesPage::SetAutoTask(const TBackupTask& Task) {
  StoreAutoTask(FAutoTaskNr);
  if (!::SetAutoTask(FAuto.AutoTasks, Task)) return;
  // AutoNr is used directly as an index, so it counts from 0.
  FAutoTaskNr = Task.AutoNr;
  UpdateSchedules(FAutoTaskNr);
  ShowAutoTask(FAutoTaskNr);
  UpdateAutoTaskButtons();
  FAuto.UpdateAutoFlags();
  if (FAuto.WaitActive) cbSysTray->setChecked(true);
  emit SlotsChanged();
}

// Made from the stored slots and not from the rows on screen, so an edit still pending in the name
// field is not part of it.
std::string TSchedulesPage::ScheduleListText() const { return ::ScheduleListText(FAuto.AutoTasks); }
