/*
 * Lists scheduled tasks in a sortable table and lets the user run, stop, switch, delete or pick
 * one. Execute calls Prepare, which stores the caller's scheduler and loads the list, then shows
 * the window while tmUpdate polls once a second. FillTaskList rebuilds the rows, and
 * ShowTaskDetails stores the current row's folder index in SelectedTaskIndex, which SelectedTask
 * turns into a task for the click handlers. The rows are sorted, so a row number and a folder
 * index must not be mixed up.
 */
#include "ui/scheduler/SelSchedTaskDlg.h"

#include <QApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QShortcut>
#include <QHeaderView>
#include <QStyle>
#include <QVBoxLayout>

#include "core/MessageBox.h"
#include "core/Translate.h"
#include "scheduler/SystemdDriver.h"
#include "ui/common/FormUtils.h"
#include "ui/common/UiTexts.h"
#include "ui/common/ZvUtils.h"

namespace {

// The position is the column number that data() switches on and HeaderClick receives, so a new
// order has to be made in all these places.
constexpr const char* kColumns[4] = {N_("Name"), N_("Status"), N_("Last run time"), N_("Next run time")};

QLineEdit* ReadOnlyEdit(QWidget* Parent, const char* Name) {
  auto* Edit = new QLineEdit(Parent);
  Edit->setObjectName(QString::fromLatin1(Name));
  Edit->setReadOnly(true);
  return Edit;
}

}  // namespace

// ---- The model ----

TSchedTaskListModel::TSchedTaskListModel(QObject* Parent) : QAbstractTableModel(Parent) {}

// The reset makes the view forget its current row, so FillTaskList has to choose one again after
// each call.
void TSchedTaskListModel::SetRows(std::vector<TSchedListRow> Rows) {
  beginResetModel();
  FRows = std::move(Rows);
  endResetModel();
}

void TSchedTaskListModel::SetSortTag(int Tag) {
  FSortTag = Tag;
  emit headerDataChanged(Qt::Horizontal, 0, 3);
}

// The table is flat: rows exist only under the invalid root index, so a valid parent has neither
// rows nor columns.
int TSchedTaskListModel::rowCount(const QModelIndex& Parent) const {
  return Parent.isValid() ? 0 : static_cast<int>(FRows.size());
}

int TSchedTaskListModel::columnCount(const QModelIndex& Parent) const { return Parent.isValid() ? 0 : 4; }

QVariant TSchedTaskListModel::data(const QModelIndex& Index, int Role) const {
  if (!Index.isValid() || Index.row() >= static_cast<int>(FRows.size())) return {};
  const TSchedListRow& Row = FRows[Index.row()];
  if (Role == Qt::DisplayRole) {
    switch (Index.column()) {
      case 0: return ToQ(Row.Name);
      case 1: return ToQ(Row.Status);
      case 2: return ToQ(Row.LastRun);
      default: return ToQ(Row.NextRun);
    }
  }
  // Past this point only the name column answers. The icon needs a recorded run (LastRunTime above
  // 0), the hint just a nonzero LastResult.
  if (Index.column() != 0) return {};
  // The last run's outcome beside the name; a failure names its exit code.
  if (Role == Qt::DecorationRole && Row.LastRunTime > 0) {
    return QApplication::style()->standardIcon(Row.LastResult != 0 ? QStyle::SP_MessageBoxCritical
                                                                   : QStyle::SP_DialogApplyButton);
  }
  if (Role == Qt::ToolTipRole && Row.LastResult != 0) return ToQ(LastResultText(Row.LastResult));
  return {};
}

QVariant TSchedTaskListModel::headerData(int Section, Qt::Orientation Orientation, int Role) const {
  if (Orientation != Qt::Horizontal || Section < 0 || Section > 3) return {};
  if (Role == Qt::DisplayRole) return ZvTr(kColumns[Section]);
  if (Role == Qt::InitialSortOrderRole) return {};
  return {};
}

// ---- The dialog ----

TSelectSchedTaskDialog::TSelectSchedTaskDialog(QWidget* Parent) : TZvDialog(Parent) {
  setObjectName(QStringLiteral("TSelectSchedTaskDialog"));
  auto* Main = new QVBoxLayout(this);
  laService = new QLabel(this);
  laService->setObjectName(QStringLiteral("laService"));
  laService->setWordWrap(true);
  laService->hide();
  Main->addWidget(laService);
  FModel = new TSchedTaskListModel(this);
  lvTasks = new QTreeView(this);
  lvTasks->setObjectName(QStringLiteral("lvTasks"));
  // The model has to be set before the lines below: without it the header has no sections 0 to 3
  // to size, and this call also creates the selection model that is connected further down.
  lvTasks->setModel(FModel);
  lvTasks->setRootIsDecorated(false);
  lvTasks->setUniformRowHeights(true);
  lvTasks->setAllColumnsShowFocus(true);
  lvTasks->setEditTriggers(QAbstractItemView::NoEditTriggers);
  lvTasks->setSelectionBehavior(QAbstractItemView::SelectRows);
  lvTasks->setSelectionMode(QAbstractItemView::SingleSelection);
  lvTasks->header()->setSortIndicatorShown(true);
  lvTasks->header()->setSectionsClickable(true);
  lvTasks->header()->setStretchLastSection(false);
  lvTasks->header()->setSectionResizeMode(0, QHeaderView::Stretch);
  lvTasks->header()->resizeSection(1, ScaleByMonitor(150, this));
  lvTasks->header()->resizeSection(2, ScaleByMonitor(130, this));
  lvTasks->header()->resizeSection(3, ScaleByMonitor(130, this));
  lvTasks->setMinimumHeight(ScaleByMonitor(120, this));
  Main->addWidget(lvTasks, 1);

  gbDetails = new QGroupBox(this);
  gbDetails->setObjectName(QStringLiteral("gbDetails"));
  auto* Grid = new QGridLayout(gbDetails);
  // Puts a label at Col and its field beside it over Span columns: Col 0 with Span 3 fills grid
  // columns 1 to 3, while Col 2 with Span 1 fills column 3. The labels gather in FLabels in the
  // order of the calls, and Retranslate assigns their texts by that position.
  auto AddRow = [&](int Row, int Col, const char* LabelName, QWidget* Field, int Span = 1) {
    auto* Label = new QLabel(gbDetails);
    Label->setObjectName(QString::fromLatin1(LabelName));
    Label->setBuddy(Field);
    FLabels.push_back(Label);
    Grid->addWidget(Label, Row, Col);
    Grid->addWidget(Field, Row, Col + 1, 1, Span);
  };
  edApplication = ReadOnlyEdit(gbDetails, "edApplication");
  edParameters = ReadOnlyEdit(gbDetails, "edParameters");
  edWorkDir = ReadOnlyEdit(gbDetails, "edWorkDir");
  edComment = ReadOnlyEdit(gbDetails, "edComment");
  edCreator = ReadOnlyEdit(gbDetails, "edCreator");
  edStatus = ReadOnlyEdit(gbDetails, "edStatus");
  edUserAccount = ReadOnlyEdit(gbDetails, "edUserAccount");
  AddRow(0, 0, "lblApplication", edApplication, 3);
  AddRow(1, 0, "lblParameters", edParameters, 3);
  AddRow(2, 0, "lblWorkDir", edWorkDir, 3);
  AddRow(3, 0, "lblComment", edComment, 3);
  AddRow(4, 0, "lblCreator", edCreator);
  AddRow(4, 2, "lblStatus", edStatus);
  AddRow(5, 0, "lblUserAccount", edUserAccount);
  tsStatus = new QCheckBox(gbDetails);
  tsStatus->setObjectName(QStringLiteral("tsStatus"));
  laEnabled = new QLabel(gbDetails);
  laEnabled->setObjectName(QStringLiteral("laEnabled"));
  laEnabled->setBuddy(tsStatus);
  Grid->addWidget(laEnabled, 5, 2);
  Grid->addWidget(tsStatus, 5, 3);
  lbTriggers = new QListWidget(gbDetails);
  lbTriggers->setObjectName(QStringLiteral("lbTriggers"));
  lbTriggers->setMaximumHeight(ScaleByMonitor(70, this));
  laSchedule = new QLabel(gbDetails);
  laSchedule->setObjectName(QStringLiteral("laSchedule"));
  laSchedule->setBuddy(lbTriggers);
  Grid->addWidget(laSchedule, 6, 0, Qt::AlignTop);
  Grid->addWidget(lbTriggers, 6, 1, 1, 3);
  Main->addWidget(gbDetails);

  auto* Buttons = new QHBoxLayout();
  btbRun = new QToolButton(this);
  btbRun->setObjectName(QStringLiteral("btbRun"));
  btbRun->setAutoRaise(false);
  btbEdit = new QPushButton(this);
  btbEdit->setObjectName(QStringLiteral("btbEdit"));
  // With auto-default off on the push buttons the focus does not move the default role, so Enter
  // keeps meaning Edit.
  btbEdit->setAutoDefault(false);
  btbEdit->setDefault(true);
  btnDelete = new QPushButton(this);
  btnDelete->setObjectName(QStringLiteral("btnDelete"));
  btnDelete->setAutoDefault(false);
  btbCancel = new QPushButton(this);
  btbCancel->setObjectName(QStringLiteral("btbCancel"));
  btbCancel->setAutoDefault(false);
  Buttons->addWidget(btbRun);
  Buttons->addStretch();
  Buttons->addWidget(btbEdit);
  Buttons->addWidget(btnDelete);
  Buttons->addWidget(btbCancel);
  Main->addLayout(Buttons);

  tmUpdate = new QTimer(this);
  tmUpdate->setObjectName(QStringLiteral("tmUpdate"));
  tmUpdate->setInterval(1000);

  connect(btbEdit, &QPushButton::clicked, this, [this] { done(mrOk); });
  SetButtonResult(btbCancel, mrCancel);
  connect(btnDelete, &QPushButton::clicked, this, [this] { DeleteClick(); });
  connect(btbRun, &QToolButton::clicked, this, [this] { RunClick(); });
  // clicked comes only from the user, unlike toggled, so ShowTaskDetails can set the box with
  // setChecked without switching the task.
  connect(tsStatus, &QCheckBox::clicked, this, [this](bool On) { SwitchClick(On); });
  connect(lvTasks, &QTreeView::doubleClicked, this, [this] { done(mrOk); });
  connect(lvTasks->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
          [this] { ShowTaskDetails(); });
  connect(lvTasks->header(), &QHeaderView::sectionClicked, this, [this](int Column) { HeaderClick(Column); });
  connect(tmUpdate, &QTimer::timeout, this, [this] { StatusWatch(); });
  resize(ScaleByMonitor(700, this), ScaleByMonitor(480, this));
  auto* Help = new QShortcut(QKeySequence::HelpContents, this);
  connect(Help, &QShortcut::activated, this, [] { ShowHelpTopic("zv-sched.html#tasks"); });
  // Has to come last: Retranslate goes on to ShowTaskDetails, which writes to the detail fields
  // and buttons made above.
  Retranslate();
}

TSelectSchedTaskDialog::~TSelectSchedTaskDialog() = default;

void TSelectSchedTaskDialog::Retranslate() {
  setWindowTitle(ZvTr("Select Scheduled Task") + QStringLiteral(" (") + ToQ(FTitle) + QStringLiteral(")"));
  laService->setText(ZvTr("The systemd user manager is not running."));
  // In the order of the AddRow calls in the constructor. The sixth text belongs to lblStatus,
  // whose field edStatus shows View.Created.
  static const char* const kLabels[] = {N_("Application:"), N_("Command line parameters:"),
                                        N_("Start in (optional):"), N_("Description:"),
                                        N_("Creator:"), N_("Created:"), N_("User account:")};
  for (size_t i = 0; i < FLabels.size() && i < 7; ++i) FLabels[i]->setText(ZvTr(kLabels[i]));
  laEnabled->setText(ZvTr("Enabled:"));
  laSchedule->setText(ZvTr("Time schedule:"));
  lbTriggers->setAccessibleName(ZvTr("Time schedule:"));
  btbEdit->setText(ZvTr("Edit task"));
  btnDelete->setText(ZvTr("Delete task"));
  btbCancel->setText(ZvTr("Close"));
  lvTasks->setAccessibleName(ZvTr("Scheduled tasks"));
  // The group title, the Yes or No of the check box and the run button's hint are translated
  // there, so they need a new pass as well.
  ShowTaskDetails();
}

// Null without a scheduler, without a folder, or when the index lies outside the folder's tasks,
// so this is the one check the handlers need. The pointer leads into the folder; fetch it anew
// instead of keeping it across a refresh.
TWinRegisteredTask* TSelectSchedTaskDialog::SelectedTask() {
  if (!FWinTask || !FWinTask->TaskFolder()) return nullptr;
  TWinTaskFolder* Folder = FWinTask->TaskFolder();
  if (SelectedTaskIndex < 0 || SelectedTaskIndex >= Folder->TaskCount()) return nullptr;
  return &Folder->Tasks(SelectedTaskIndex);
}

// With Refresh the folder is reloaded and the first row becomes current; without it the tasks
// already loaded are listed again and the selection is kept. Returns the number of rows, and 0
// also when there is no scheduler or folder.
int TSelectSchedTaskDialog::FillTaskList(bool Refresh) {
  if (!FWinTask) return 0;
  if (Refresh || !FWinTask->TaskFolder()) FWinTask->Refresh();
  TWinTaskFolder* Folder = FWinTask->TaskFolder();
  if (!Folder) {
    FModel->SetRows({});
    return 0;
  }
  // Read before the rows are replaced, because ShowTaskDetails overwrites SelectedTaskIndex later.
  // After a reload, for instance following a deletion, an old folder index may mean another task,
  // so nothing is kept then.
  const int Keep = Refresh ? -1 : SelectedTaskIndex;
  std::vector<TSchedListRow> Rows = ListScheduledTasks(*Folder, FFilter, LastStatus);
  // Without a manager nobody can say what a task does: say why.
  if (!FManager) {
    for (TSchedListRow& Row : Rows) Row.Status = _("Service not running");
  }
  SortScheduledRows(Rows, FSortTag);
  FModel->SetRows(std::move(Rows));
  const std::vector<TSchedListRow>& Listed = FModel->Rows();
  // The first row unless the kept task is still listed: with Keep 4 and the sorted folder indexes
  // 2, 4, 0 the loop sets Row to 1. An empty list gives -1, and no row is made current.
  int Row = Listed.empty() ? -1 : 0;
  for (size_t i = 0; i < Listed.size(); ++i) {
    if (Listed[i].FolderIndex == Keep) Row = static_cast<int>(i);
  }
  if (Row >= 0) {
    lvTasks->setCurrentIndex(FModel->index(Row, 0));
  }
  // Needed besides the currentRowChanged connection: with an empty list no row becomes current, no
  // signal comes, and the details of the former task would stay on display.
  ShowTaskDetails();
  return static_cast<int>(Listed.size());
}

// Takes the view's current row as the truth and derives everything else from it: first
// SelectedTaskIndex, then the task, then the texts and the state of the buttons. Without a task
// the default View empties the fields, and the Task tests disable the controls.
void TSelectSchedTaskDialog::ShowTaskDetails() {
  const QModelIndex Current = lvTasks->currentIndex();
  const std::vector<TSchedListRow>& Rows = FModel->Rows();
  // Translates the row on display into the folder's index; -1 stands for no selection.
  SelectedTaskIndex =
      Current.isValid() && Current.row() < static_cast<int>(Rows.size()) ? Rows[Current.row()].FolderIndex : -1;
  TWinRegisteredTask* Task = SelectedTask();
  TSchedTaskView View;
  if (Task) View = ScheduledTaskView(*Task, FFilter);
  gbDetails->setTitle(ToQ(Task ? View.Caption : std::string(_("Properties of task: "))));
  const std::pair<QLineEdit*, const std::string*> Fields[] = {
      {edApplication, &View.Application}, {edParameters, &View.Parameters}, {edWorkDir, &View.WorkDir},
      {edComment, &View.Comment},         {edCreator, &View.Creator},       {edStatus, &View.Created},
      {edUserAccount, &View.UserAccount}};
  for (const auto& [Edit, Text] : Fields) {
    Edit->setText(ToQ(*Text));
    Edit->setCursorPosition(0);
    // A text longer than its field shows whole in the hint.
    const bool Cut = Edit->fontMetrics().horizontalAdvance(Edit->text()) > Edit->width() - 8;
    Edit->setToolTip(Cut ? Edit->text() : QString());
  }
  tsStatus->setEnabled(Task && View.CanSwitch);
  tsStatus->setChecked(View.SwitchOn);
  tsStatus->setText(View.SwitchOn ? ZvTr("Yes") : ZvTr("No"));
  lbTriggers->clear();
  for (const std::string& Line : View.Triggers) lbTriggers->addItem(ToQ(Line));
  UpdateRunButton(View);
  btbEdit->setEnabled(Task != nullptr);
  btnDelete->setEnabled(Task != nullptr);
  btbRun->setEnabled(Task && View.CanRun);
}

// The button has two roles, and View.RunStops picks icon and hint together. The hint doubles as
// the accessible name because the button has no text.
void TSelectSchedTaskDialog::UpdateRunButton(const TSchedTaskView& View) {
  const QString Hint = View.RunStops ? ZvTr("Stop task") : ZvTr("Run task");
  btbRun->setIcon(style()->standardIcon(View.RunStops ? QStyle::SP_MediaStop : QStyle::SP_MediaPlay));
  btbRun->setToolTip(Hint);
  btbRun->setAccessibleName(Hint);
}

// Goes by the state Status() gives at the click, not by the icon on the button: a running task can
// be stopped, a disabled one is left alone, and any other can be run. Declining the question
// leaves without a refill.
void TSelectSchedTaskDialog::RunClick() {
  TWinRegisteredTask* Task = SelectedTask();
  if (!Task) return;
  try {
    const TWinTaskStatus State = Task->Status();
    if (State == tsRunning) {
      if (!ConfirmDialog(_("Stop selected task?"))) return;
      Task->Stop();
    } else if (State != tsDisabled) {
      if (!ConfirmDialog(_("Run selected task?"))) return;
      Task->Run();
    } else {
      return;
    }
  } catch (const ETaskSchedulerError& E) {
    ErrorDialog(std::string("|") + E.what());
  }
  // Reached after success and after an error alike, so that the list shows the resulting state.
  // The task is looked up again because the list may have been refilled by tmUpdate while a
  // message was open.
  if (TWinRegisteredTask* Again = SelectedTask()) Again->Refresh();
  FillTaskList(false);
}

void TSelectSchedTaskDialog::SwitchClick(bool On) {
  TWinRegisteredTask* Task = SelectedTask();
  if (!Task) return;
  try {
    Task->SetEnabled(On);
  } catch (const ETaskSchedulerError& E) {
    ErrorDialog(std::string("|") + E.what());
  }
  // Done after an error too: the click has already flipped the check box, and the refill sets it
  // back to what the task itself reports.
  Task->Refresh();
  FillTaskList(false);
}

void TSelectSchedTaskDialog::DeleteClick() {
  TWinRegisteredTask* Task = SelectedTask();
  if (!Task || !ConfirmDialog(_("Delete selected task?"))) return;
  TWinTaskFolder* Folder = FWinTask->TaskFolder();
  if (!Folder->DeleteTask(Task->TaskName)) {
    ErrorDialog("|" + Folder->ErrorMessage);
    return;
  }
  // From here on Execute returns mrYes however the dialog is closed, which is how the caller
  // learns of the deletion.
  Changed = true;
  // The folder is reloaded since its indexes may have moved. When no task is left to show, the
  // dialog closes by itself.
  if (FillTaskList(true) == 0) done(mrYes);
}

// The new tag must be stored before the refill, because FillTaskList sorts by FSortTag. The refill
// works on the loaded tasks and keeps the selected one, wherever the new order puts it.
void TSelectSchedTaskDialog::HeaderClick(int Column) {
  FSortTag = ClickSortTag(FSortTag, Column);
  FModel->SetSortTag(FSortTag);
  lvTasks->header()->setSortIndicator(Column, (FSortTag & kSchedSortDescending) ? Qt::DescendingOrder
                                                                               : Qt::AscendingOrder);
  FillTaskList(false);
}

// Called by tmUpdate. The list is rebuilt only when the folder's states differ from LastStatus, so
// that an unchanged list is not reset under the user's hands every second.
void TSelectSchedTaskDialog::StatusWatch() {
  if (!FWinTask || !FWinTask->TaskFolder()) return;
  if (ScheduledStatusChanged(*FWinTask->TaskFolder(), LastStatus)) FillTaskList(false);
}

// The order matters: FTitle goes into the caption that Retranslate sets, and FManager decides
// which status texts FillTaskList writes. The scheduler is held as a plain pointer, so it has to
// live as long as the dialog uses it.
int TSelectSchedTaskDialog::Prepare(const std::string& ATitle, TWinTaskScheduler* ATaskSchedule,
                                    const std::string& AFilter) {
  FTitle = ATitle;
  FWinTask = ATaskSchedule;
  FFilter = AFilter;
  SelectedTaskIndex = -1;
  Changed = false;
  FManager = TSystemdDriver::ManagerReachable();
  laService->setVisible(!FManager);
  // The low four bits of the tag hold the column, kSchedSortDescending the direction. The tag is
  // not reset here, so a second Prepare keeps the order the user chose.
  lvTasks->header()->setSortIndicator(FSortTag & 15, (FSortTag & kSchedSortDescending) ? Qt::DescendingOrder
                                                                                     : Qt::AscendingOrder);
  Retranslate();
  return FillTaskList(true);
}

// ShowTaskDetails compares each text with the width of its field, so the full-text hints have to
// be worked out anew after a resize.
void TSelectSchedTaskDialog::resizeEvent(QResizeEvent* Event) {
  TZvDialog::resizeEvent(Event);
  ShowTaskDetails();
}

// On OK without a task, agreeing to rectify keeps the window open, and the timer runs on because
// the return comes before the stop. Declining closes with mrOk, which Execute then turns into
// mrYes as SelectedTaskIndex is -1.
void TSelectSchedTaskDialog::done(int Result) {
  if (Result == mrOk && !SelectedTask() && ConfirmDialog(_("No task selected - rectify?"))) return;
  tmUpdate->stop();
  TZvDialog::done(Result);
}

TModalResult TSelectSchedTaskDialog::Execute(const std::string& ATitle, TWinTaskScheduler* ATaskSchedule,
                                             const std::string& AFilter, int& ATaskIndex, int& ATrgIndex) {
  // Nothing to choose from: the window is not shown, and both index parameters keep the caller's
  // values.
  if (Prepare(ATitle, ATaskSchedule, AFilter) == 0) return mrNo;
  SetPosition(kScreenCentrePos);
  tmUpdate->start();
  TModalResult Result = TZvDialog::Execute();
  tmUpdate->stop();
  ATaskIndex = SelectedTaskIndex;
  // ATrgIndex is written on OK only. A task without schedules gives -1; otherwise the chosen line
  // counts, so the third line gives 2, and no chosen line gives 0, the first schedule.
  if (Result == mrOk) {
    TWinRegisteredTask* Task = SelectedTask();
    if (!Task || Task->Definition.TriggerCount() == 0) {
      ATrgIndex = -1;
    } else {
      const int Line = lbTriggers->currentRow();
      ATrgIndex = Line < 0 ? 0 : Line;
    }
  }
  // Outranks every other result, OK included, so the caller must look at the result before it uses
  // the indexes.
  if (SelectedTaskIndex < 0 || Changed) Result = mrYes;
  return Result;
}

// Each call makes its own dialog, so the sort order starts again from tag 0.
TModalResult SelectScheduledTask(const std::string& ATitle, TWinTaskScheduler* ATaskSchedule,
                                 const std::string& AFilter, int& ATaskIndex, int& ATrgIndex) {
  TSelectSchedTaskDialog Dialog;
  return Dialog.Execute(ATitle, ATaskSchedule, AFilter, ATaskIndex, ATrgIndex);
}
