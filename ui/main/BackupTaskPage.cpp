/*
 * Shows the user's list of backup tasks beside a panel about the focused one, and carries out the
 * commands on both. list_ owns entries, selection and focus; a command changes it, reloads model_
 * and then brings the view's selection into line. info_ describes the shown task:
 * ShowBackupTaskInfo reads the task file into it, fills the panel and sets the buttons, and the
 * commands check info_ before they act. Runner, starter, logs and scheduler are reached through
 * services_, whose pointers and callbacks are tested before use. The signals listChanged and
 * runStarted report to the outside.
 */
#include "ui/main/BackupTaskPage.h"

#include <QEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <algorithm>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QPalette>
#include <QShortcut>
#include <QStyle>
#include <QVBoxLayout>

#include "app/logic/AutoBackups.h"
#include "app/logic/BackupTaskStart.h"
#include "app/logic/DirectStart.h"
#include "core/ErrorTexts.h"
#include "core/FileScan.h"
#include "core/NetGetVolThread.h"
#include "core/PathUtils.h"
#include "core/ProgramInfo.h"
#include "core/Prompts.h"
#include "core/StringUtils.h"
#include "core/TaskSummaries.h"
#include "core/Translate.h"
#include "core/ZvSettings.h"
#include "tasks/backup/BackupTaskFile.h"
#include "tasks/backup/LogSettings.h"
#include "tasks/backup/TaskValidation.h"
#include "ui/common/Accessibility.h"
#include "ui/common/FormUtils.h"
#include "ui/common/GuiSession.h"
#include "ui/common/SelectDlg.h"
#include "ui/common/UiTexts.h"
#include "ui/common/WindowLetters.h"
#include "ui/common/ZvUtils.h"
#include "ui/editor/LogDlg.h"
#include "ui/main/EditorLink.h"
#include "ui/main/LogView.h"
#include "ui/main/TaskListModel.h"
#include "ui/main/TaskSymbols.h"
#include "ui/main/WindowRun.h"
#include "scheduler/WinTaskScheduler.h"

namespace {

QPushButton* NewButton(QWidget* Parent, const char* Name, const QString& Text, const QString& Hint = {}) {
  auto* Button = new QPushButton(Text, Parent);
  Button->setObjectName(QString::fromLatin1(Name));
  Button->setAutoDefault(false);
  if (!Hint.isEmpty()) {
    Button->setToolTip(Hint);
    // A button with a text is read out by that text; the hint becomes its name just where there is
    // none.
    if (Text.isEmpty()) Button->setAccessibleName(Hint);
  }
  return Button;
}

QLabel* NewLabel(QWidget* Parent, const char* Name, const QString& Text = {}) {
  auto* Label = new QLabel(Text, Parent);
  Label->setObjectName(QString::fromLatin1(Name));
  return Label;
}

QColor ToColour(TRgbColour C) { return QColor(C.R, C.G, C.B); }

// The editor's pages the task symbols lead to.
constexpr int kEditorSettingsPage = 1;
constexpr int kEditorOptionsPage = 2;

}  // namespace

// The order of the steps matters: BuildList and BuildPanel create the widgets that the layout code
// places and WireCommands connects. ClearPanel and ShowErrorStatus then bring the finished page
// into its empty starting state.
TBackupTaskPage::TBackupTaskPage(TServices Services, QWidget* Parent)
    : QWidget(Parent), services_(std::move(Services)), list_("buj") {
  setObjectName(QStringLiteral("tsBackups"));
  BuildList();
  BuildPanel();
  auto* Layout = new QHBoxLayout(this);
  Layout->setObjectName(QStringLiteral("layPage"));
  auto* Left = new QVBoxLayout();
  Left->setObjectName(QStringLiteral("layMyBackups"));
  Left->addWidget(laMyBackups);
  Left->addWidget(lbMyBackups, 1);
  auto* ListButtons = new QGridLayout();
  ListButtons->setObjectName(QStringLiteral("layListButtons"));
  ListButtons->addWidget(bbBuNew, 0, 0);
  ListButtons->addWidget(bbBuOpen, 0, 1);
  ListButtons->addWidget(bbComment, 0, 2);
  ListButtons->addWidget(bbBuSort, 0, 3);
  ListButtons->addWidget(bbBuUp, 1, 0);
  ListButtons->addWidget(bbBuDown, 1, 1);
  ListButtons->addWidget(bbBuRemove, 1, 2);
  ListButtons->addWidget(bbBuRemAll, 1, 3);
  Left->addLayout(ListButtons);
  Layout->addLayout(Left, 2);

  auto* Right = new QVBoxLayout();
  Right->setObjectName(QStringLiteral("layTaskInfo"));
  Right->addWidget(laSelected);
  auto* NameRow = new QHBoxLayout();
  NameRow->setObjectName(QStringLiteral("layTaskName"));
  NameRow->addWidget(laBackupName, 1);
  for (QLabel* L : {imgMode, imgAuto, imgSched, imgSec, imgMail, imgExec, imgUser}) NameRow->addWidget(L);
  Right->addLayout(NameRow);
  Right->addWidget(meBackupDesc);
  Right->addWidget(laBuMethod);
  auto* DestRow = new QHBoxLayout();
  DestRow->setObjectName(QStringLiteral("layDest"));
  DestRow->addWidget(laDest);
  DestRow->addWidget(edBuDest, 1);
  Right->addLayout(DestRow);
  Right->addWidget(pbInfo);
  Right->addWidget(laBuSync);
  Right->addWidget(paTaskLog, 0, Qt::AlignLeft);
  Right->addWidget(laLastBuTime);
  Right->addWidget(laTimeSched);
  auto* SchedRow = new QHBoxLayout();
  SchedRow->setObjectName(QStringLiteral("layTimeSched"));
  SchedRow->addWidget(lbTimeSched, 1);
  auto* SchedButtons = new QVBoxLayout();
  SchedButtons->setObjectName(QStringLiteral("laySchedButtons"));
  SchedButtons->addWidget(bbBuAddSchedule);
  SchedButtons->addWidget(bbBuEditSchedule);
  SchedButtons->addStretch();
  SchedRow->addLayout(SchedButtons);
  Right->addLayout(SchedRow);
  Right->addStretch(1);
  // Two rows, as the list's buttons: in one row the page would not fit a
  // screen 1024 pixels wide.
  auto* TaskButtons = new QGridLayout();
  TaskButtons->setObjectName(QStringLiteral("layTaskButtons"));
  TaskButtons->addWidget(bbBuEdit, 0, 0);
  TaskButtons->addWidget(bbBuStart, 0, 1);
  TaskButtons->addWidget(bbBuViewLog, 0, 2);
  TaskButtons->addWidget(bbBuShortcut, 1, 0);
  TaskButtons->addWidget(bbBuScheduler, 1, 1);
  // The empty column 3 takes the spare width and so pushes the error button in column 4 to the
  // right edge.
  TaskButtons->setColumnStretch(3, 1);
  TaskButtons->addWidget(sbErrorStatus, 1, 4);
  Right->addLayout(TaskButtons);
  Layout->addLayout(Right, 3);

  WireCommands();
  setTabOrder(lbMyBackups, bbBuNew);
  ClearPanel();
  ShowErrorStatus();
}

// A running free space query holds a callback that captures this page, so it is given up before
// the page's members go.
TBackupTaskPage::~TBackupTaskPage() { StopFreeSpaceQuery(); }

void TBackupTaskPage::BuildList() {
  model_ = new TTaskListModel(list_, this);
  laMyBackups = NewLabel(this, "laMyBackups", ZvTr("My backup tasks"));
  lbMyBackups = new QListView(this);
  lbMyBackups->setObjectName(QStringLiteral("lbMyBackups"));
  lbMyBackups->setModel(model_);
  lbMyBackups->setSelectionMode(QAbstractItemView::ExtendedSelection);
  lbMyBackups->setEditTriggers(QAbstractItemView::NoEditTriggers);
  lbMyBackups->setUniformItemSizes(true);
  laMyBackups->setBuddy(lbMyBackups);
  // Qt names only fields after their labels; a list gets its name here.
  lbMyBackups->setAccessibleName(ZvTr("My backup tasks"));
  bbBuNew = NewButton(this, "bbBuNew", ZvTr("New"));
  bbBuOpen = NewButton(this, "bbBuOpen", ZvTr("Open"));
  bbComment = NewButton(this, "bbComment", ZvTr("Comment"), ZvTr("Insert comment line"));
  bbBuSort = NewButton(this, "bbBuSort", ZvTr("Sort"), ZvTr("Sort tasks alphabetically"));
  bbBuUp = NewButton(this, "bbBuUp", ZvTr("Up"), ZvTr("Move selected entries up"));
  bbBuDown = NewButton(this, "bbBuDown", ZvTr("Down"), ZvTr("Move selected entries down"));
  bbBuRemove = NewButton(this, "bbBuRemove", ZvTr("Remove"), ZvTr("Remove selected items from list"));
  bbBuRemAll = NewButton(this, "bbBuRemAll", ZvTr("Remove all"), ZvTr("Remove all items from list"));
}

void TBackupTaskPage::BuildPanel() {
  laSelected = NewLabel(this, "laSelected", ZvTr("Selected backup task:"));
  laBackupName = NewLabel(this, "laBackupName");
  QFont Bold = laBackupName->font();
  Bold.setBold(true);
  // Scales the inherited size, so the heading follows the user's font: 10 points become 12.
  Bold.setPointSizeF(Bold.pointSizeF() * 1.2);
  laBackupName->setFont(Bold);
  laBackupName->setTextInteractionFlags(Qt::TextSelectableByMouse);
  meBackupDesc = new QPlainTextEdit(this);
  meBackupDesc->setObjectName(QStringLiteral("meBackupDesc"));
  meBackupDesc->setReadOnly(true);
  meBackupDesc->setToolTip(ZvTr("Task description"));
  meBackupDesc->setAccessibleName(ZvTr("Task description"));
  // Limits the field to about four lines of text, yet not below what the style needs: with a line
  // height of 17 pixels the limit is 4 * 17 + 12 = 80, unless the minimum hint is larger.
  meBackupDesc->setMaximumHeight(
      std::max(meBackupDesc->fontMetrics().height() * 4 + 12, meBackupDesc->minimumSizeHint().height()));
  // The mouse events of a text edit arrive at its viewport, not at the edit itself, so the filter
  // for the double click has to sit there.
  meBackupDesc->viewport()->installEventFilter(this);
  imgMode = NewSymbolLabel(this, "imgMode");
  imgSec = NewSymbolLabel(this, "imgSec");
  imgMail = NewSymbolLabel(this, "imgMail");
  imgExec = NewSymbolLabel(this, "imgExec");
  imgUser = NewSymbolLabel(this, "imgUser");
  imgSched = NewSymbolLabel(this, "imgSched");
  imgAuto = NewSymbolLabel(this, "imgAuto");
  laBuMethod = NewLabel(this, "laBuMethod");
  laDest = NewLabel(this, "laDest", ZvTr("Destination:"));
  edBuDest = new QLineEdit(this);
  edBuDest->setObjectName(QStringLiteral("edBuDest"));
  edBuDest->setReadOnly(true);
  laDest->setBuddy(edBuDest);
  pbInfo = NewLabel(this, "pbInfo");
  pbInfo->setAutoFillBackground(true);
  pbInfo->setBackgroundRole(QPalette::AlternateBase);
  pbInfo->setMargin(2);
  laBuSync = NewLabel(this, "laBuSync");
  paTaskLog = NewLabel(this, "paTaskLog");
  // The log text opens the log settings, by mouse or by Enter.
  paTaskLog->setCursor(Qt::PointingHandCursor);
  paTaskLog->setToolTip(ZvTr("Edit log settings ..."));
  // A QLabel has no clicked signal; its mouse and key events are caught in eventFilter. The Enter
  // key reaches it while ShowBackupTaskInfo has given it a focus policy.
  paTaskLog->installEventFilter(this);
  laLastBuTime = NewLabel(this, "laLastBuTime");
  laTimeSched = NewLabel(this, "laTimeSched", ZvTr("Time schedules:"));
  schedModel_ = new QStringListModel(this);
  lbTimeSched = new QListView(this);
  lbTimeSched->setObjectName(QStringLiteral("lbTimeSched"));
  lbTimeSched->setModel(schedModel_);
  lbTimeSched->setEditTriggers(QAbstractItemView::NoEditTriggers);
  lbTimeSched->setMaximumHeight(
      std::max(lbTimeSched->fontMetrics().height() * 4 + 8, lbTimeSched->minimumSizeHint().height()));
  laTimeSched->setBuddy(lbTimeSched);
  lbTimeSched->setAccessibleName(ZvTr("Time schedules:"));
  bbBuEdit = NewButton(this, "bbBuEdit", ZvTr("Edit"));
  bbBuStart = NewButton(this, "bbBuStart", ZvTr("Start backup"));
  bbBuViewLog = NewButton(this, "bbBuViewLog", ZvTr("Show log"));
  bbBuShortcut = NewButton(this, "bbBuShortcut", ZvTr("Shortcut"), ZvTr("Create Desktop shortcut ..."));
  bbBuScheduler = NewButton(this, "bbBuScheduler", ZvTr("systemd timers"));
  bbBuAddSchedule = NewButton(this, "bbBuAddSchedule", ZvTr("Add"), ZvTr("Add time schedule"));
  bbBuEditSchedule = NewButton(this, "bbBuEditSchedule", ZvTr("Change"), ZvTr("Edit time schedule"));
  sbErrorStatus = NewButton(this, "sbErrorStatus", ZvTr("E&rrors"), ZvTr("Errors have occurred"));
  sbErrorStatus->setIcon(style()->standardIcon(QStyle::SP_MessageBoxWarning));
  sbErrorStatus->setAccessibleName(ZvTr("Errors have occurred"));
  sbErrorStatus->setVisible(false);
  // The task's symbols open the editor where what they show is set.
  for (QLabel* Symbol : {imgMode, imgSec, imgMail, imgExec, imgUser}) {
    Symbol->setCursor(Qt::PointingHandCursor);
    Symbol->installEventFilter(this);
  }
  // Two buttons with one text would read alike to a screen reader.
  bbBuAddSchedule->setAccessibleName(ZvTr("Add time schedule"));
  bbBuEditSchedule->setAccessibleName(ZvTr("Edit time schedule"));
  // The symbol of a scheduled task opens it on the page of scheduled tasks.
  imgSched->setCursor(Qt::PointingHandCursor);
  imgSched->installEventFilter(this);
}

void TBackupTaskPage::WireCommands() {
  // Both signals are needed, as selection and current entry can change separately, for instance
  // when Ctrl and an arrow key move just the current one. The model must be set before this point,
  // because setModel gives the view a new selection model and these connections would stay on the
  // former one.
  connect(lbMyBackups->selectionModel(), &QItemSelectionModel::selectionChanged, this,
          [this] { SelectionFromView(); });
  connect(lbMyBackups->selectionModel(), &QItemSelectionModel::currentChanged, this,
          [this] { SelectionFromView(); });
  connect(lbMyBackups, &QListView::doubleClicked, this, [this](const QModelIndex& Index) { OpenEntry(Index); });
  // Enter on a list entry is handled in eventFilter, beside the double click connected above; both
  // end in OpenEntry.
  lbMyBackups->installEventFilter(this);
  connect(bbBuNew, &QPushButton::clicked, this, [this] { NewTask(); });
  connect(bbBuOpen, &QPushButton::clicked, this, [this] { OpenTasks(); });
  connect(bbComment, &QPushButton::clicked, this, [this] { InsertComment(); });
  connect(bbBuSort, &QPushButton::clicked, this, [this] { SortTasks(); });
  connect(bbBuUp, &QPushButton::clicked, this, [this] { MoveTasks(-1); });
  connect(bbBuDown, &QPushButton::clicked, this, [this] { MoveTasks(1); });
  connect(bbBuRemove, &QPushButton::clicked, this, [this] { RemoveTasks(); });
  connect(bbBuRemAll, &QPushButton::clicked, this, [this] { RemoveAllTasks(); });
  connect(bbBuEdit, &QPushButton::clicked, this, [this] { EditCurrentTask(0); });
  connect(sbErrorStatus, &QPushButton::clicked, this, [this] { ErrorStatusClicked(); });
  connect(bbBuStart, &QPushButton::clicked, this, [this] { StartBackup(); });
  connect(bbBuViewLog, &QPushButton::clicked, this, [this] { ShowTaskLog(); });
  connect(bbBuShortcut, &QPushButton::clicked, this, [this] { CreateShortcut(); });
  connect(bbBuScheduler, &QPushButton::clicked, this, [this] { NewScheduledTask(); });
  connect(bbBuAddSchedule, &QPushButton::clicked, this, [this] { AddTimeSchedule(); });
  connect(bbBuEditSchedule, &QPushButton::clicked, this, [this] { EditTimeSchedule(); });
  // Keys of the page: start and log of the selected task, moving entries.
  auto Key = [this](QKeySequence Seq, std::function<void()> Fn) {
    // The shortcut is returned so that the callers below can widen its context from this page and
    // its children to the whole window.
    auto* S = new QShortcut(Seq, this);
    S->setContext(Qt::WidgetWithChildrenShortcut);
    connect(S, &QShortcut::activated, this, std::move(Fn));
    return S;
  };
  // Alt+B and Alt+L are the buttons' own letters where their texts hold
  // them. Either works while the page shows, wherever the focus is in the
  // window (a click on a page button leaves it on the page bar); a hidden
  // page takes no keys, so other pages may give the letters to controls.
  const auto PageKey = [&Key](Qt::Key Letter, QPushButton* Button, std::function<void()> Fn) {
    QShortcut* S = Key(QKeySequence(Qt::ALT | Letter), [Button, Fn = std::move(Fn)] {
      // The shortcut is an object apart from the button and fires even when the button is
      // disabled, so the state is asked here. Without the test Alt+B could try to start a second
      // backup during a run.
      if (Button->isEnabled()) Fn();
    });
    S->setContext(Qt::WindowShortcut);
    ShareWindowKey(S, Button);
  };
  PageKey(Qt::Key_B, bbBuStart, [this] { StartBackup(); });
  PageKey(Qt::Key_L, bbBuViewLog, [this] { ShowTaskLog(); });
  // Moving and editing the selected task work while the page shows too.
  for (QShortcut* S : {Key(QKeySequence(Qt::ALT | Qt::Key_Up), [this] { MoveTasks(-1); }),
                       Key(QKeySequence(Qt::ALT | Qt::Key_Down), [this] { MoveTasks(1); }),
                       Key(QKeySequence(Qt::CTRL | Qt::Key_E), [this] {
                         // EditCurrentTask would open a new task when none is shown, so the key
                         // follows the state of the Edit button. MoveTasks needs no such test,
                         // since it returns by itself when nothing is selected.
                         if (bbBuEdit->isEnabled()) EditCurrentTask(0);
                       })})
    S->setContext(Qt::WindowShortcut);
  // The key is caught for the page and its children; the focus test keeps Delete in another
  // control from asking to remove tasks.
  Key(QKeySequence(Qt::Key_Delete), [this] { if (lbMyBackups->hasFocus()) RemoveTasks(); });
}

void TBackupTaskPage::OpenEntry(const QModelIndex& Index) {
  const int Row = Index.row();
  // A comment line has no file and no editor: its text is changed in place, and the rest of the
  // method is for tasks.
  if (list_.IsComment(Row)) {
    std::string Text = list_.Items()[Row].Name;
    if (InputText(At(lbMyBackups, 2), _("Edit comment"), _("Description:"), false, Text)) {
      list_.EditComment(Row, Text);
      model_->Reload();
      SyncSelectionToView();
      emit listChanged();
    }
    return;
  }
  // EditCurrentTask works on info_.CurrentTask and not on Index, so the focused entry is read into
  // info_ first.
  ShowFocused();
  EditCurrentTask(0);
}

TPoint TBackupTaskPage::At(QWidget* Control, int Corner) const {
  // Corner is the number of a TCorner value; the dialogs of the page open at the resulting point.
  return ToTPoint(CornerPos(Control, static_cast<TCorner>(Corner)));
}

// ---- The list and its selection ------------------------------------------------

void TBackupTaskPage::Load(const TTaskList& Items, const std::string& CurrentTask) {
  // The rows must be in the model before the selection is set, because SyncSelectionToView asks
  // the model for their indexes. Unlike the editing commands, loading does not emit listChanged.
  list_.Assign(Items);
  model_->Reload();
  info_.CurrentTask = CurrentTask;
  SelectCurrentBackupTask();
}

// Copies selection and focus from list_ to the view. The syncing_ flag makes SelectionFromView
// ignore the signals this raises; otherwise a half-set selection would be written back into list_
// and the panel would be read again on the way.
void TBackupTaskPage::SyncSelectionToView() {
  syncing_ = true;
  QItemSelectionModel* Sel = lbMyBackups->selectionModel();
  QItemSelection Selection;
  for (int Row : list_.Selection()) Selection.select(model_->index(Row), model_->index(Row));
  Sel->select(Selection, QItemSelectionModel::ClearAndSelect);
  // The current entry is set with NoUpdate after the selection, so moving it leaves the selected
  // rows as they are.
  if (list_.Focus() >= 0)
    SetCurrentIndexQuietly(lbMyBackups, model_->index(list_.Focus()), QItemSelectionModel::NoUpdate);
  else
    SetCurrentIndexQuietly(lbMyBackups, QModelIndex(), QItemSelectionModel::NoUpdate);
  if (list_.Focus() >= 0) lbMyBackups->scrollTo(model_->index(list_.Focus()));
  syncing_ = false;
}

void TBackupTaskPage::SelectionFromView() {
  if (syncing_) return;
  std::vector<int> Rows;
  for (const QModelIndex& Index : lbMyBackups->selectionModel()->selectedRows()) Rows.push_back(Index.row());
  // Qt promises no order for the selected rows. Sorted, Rows.back() is the highest row number:
  // with rows 5 and 2 selected and row 0 current, the focus below becomes 5.
  std::sort(Rows.begin(), Rows.end());
  const QModelIndex Current = lbMyBackups->selectionModel()->currentIndex();
  int Focus = Current.isValid() ? Current.row() : -1;
  // A selection made without moving the current entry (a screen reader
  // selects entries so) shows the entry selected last.
  if (!Rows.empty() && std::find(Rows.begin(), Rows.end(), Focus) == Rows.end()) Focus = Rows.back();
  list_.Select(Rows, Focus);
  ShowFocused();
}

// Fills the panel from the focus of list_ and leaves the selection alone, so it can be called in
// answer to a selection signal. An empty name ends in a cleared panel.
void TBackupTaskPage::ShowFocused() {
  const int Focus = list_.Focus();
  // A comment line, like no entry, shows no task.
  ShowBackupTaskInfo(Focus >= 0 && !list_.IsComment(Focus) ? list_.FullName(Focus) : std::string());
}

// Looks up info_.CurrentTask in list_ and makes it selected, focused and shown. The view is
// synchronised with its signals ignored, so the panel has to be filled here explicitly. A task
// that is not in the list gives a negative index, an empty panel and the result false.
bool TBackupTaskPage::SelectCurrentBackupTask() {
  const int Index = list_.SelectCurrent(info_.CurrentTask);
  SyncSelectionToView();
  ShowBackupTaskInfo(Index >= 0 ? list_.FullName(Index) : std::string());
  return Index >= 0;
}

void TBackupTaskPage::BackupsPageShown() {
  // Counts the task files in the folder, not the entries of list_: with no task file there, a new
  // task is offered, else the choice of existing ones.
  if (CountDirectoryFiles(CurTaskDir, false, "buj") == 0)
    NewTask();
  else
    OpenTasks();
}

void TBackupTaskPage::AddBackupTask(const std::string& File) {
  // EditCurrentTask comes through here as well, so a task saved in the editor becomes the current
  // one and its panel is read anew from the file.
  list_.InsertPath(File, -1);
  model_->Reload();
  info_.CurrentTask = File;
  SelectCurrentBackupTask();
  emit listChanged();
}

void TBackupTaskPage::ShowTaskFile(const std::string& File) {
  // The extension is settled before the lookup, so the search, the new entry and info_.CurrentTask
  // use the same path. A task already listed is selected without a second insertion.
  const std::string Full = SetFileExt(File, "buj", 0);
  if (list_.IndexOfTask(Full) < 0) list_.InsertPath(Full, -1);
  model_->Reload();
  info_.CurrentTask = Full;
  SelectCurrentBackupTask();
  emit listChanged();
}

// ---- The panel ------------------------------------------------------------------

void TBackupTaskPage::StopFreeSpaceQuery() {
  // The mark goes first: an answer that the query has already posted to this thread finds it false
  // and is dropped, which Abandon alone could not do for a call waiting in the event queue.
  pbInfo->setProperty("query", false);
  if (netVol_) {
    netVol_->Abandon();
    netVol_.reset();
  }
}

void TBackupTaskPage::ShowStatusLine(const std::string& Text, int State) {
  pbInfo->setText(ToQ(Text));
  QPalette P = pbInfo->palette();
  // Just the text colour is replaced in the label's own palette, so the background role chosen in
  // BuildPanel stays in force.
  P.setColor(QPalette::WindowText, ToColour(DestinationStatusColour(State, IsStyled())));
  pbInfo->setPalette(P);
}

void TBackupTaskPage::ClearPanel() {
  laBackupName->clear();
  meBackupDesc->clear();
  // The labels are passed by position, in the same order as in ShowBackupTaskInfo, which differs
  // from their order on screen. imgUser is not among them and is therefore hidden by itself.
  ShowTaskSymbols({imgMode, imgAuto, imgSched, imgExec, imgMail, imgSec}, TStartTaskInfo());
  imgUser->setVisible(false);
  laBuMethod->clear();
  edBuDest->clear();
  SetToolTipOfLines(edBuDest, {});
  ShowStatusLine({}, kDestLocal);
  laBuSync->clear();
  paTaskLog->clear();
  // An empty log text is taken out of the tab order, so the keyboard does not stop on a label that
  // shows nothing.
  paTaskLog->setFocusPolicy(Qt::NoFocus);
  laLastBuTime->clear();
  schedModel_->setStringList({});
  lbTimeSched->setEnabled(false);
}

// Also serves as the refresh after a change: callers pass info_.CurrentTask again once the task
// file has been written, and the panel then shows what the file holds. The result tells whether
// the task could be read.
bool TBackupTaskPage::ShowBackupTaskInfo(const std::string& AName) {
  // The name may be the shown task's own, which the reading below resets.
  const std::string Name = AName;
  // Stopped before the new task is read, so that the free space of the former destination cannot
  // appear under the new one.
  StopFreeSpaceQuery();
  TBackupTaskSources Sources;
  if (services_.Auto) Sources.Slots = &services_.Auto->AutoTasks;
  Sources.SchedIndex = services_.SchedIndex;
  Sources.SchedulerUsable = static_cast<bool>(services_.NewScheduledTask);
  const bool Read = ReadBackupTaskInfo(Name, Sources, info_);
  // Everything is cleared first and filled in on success, so a failed reading leaves no values of
  // the former task behind.
  ClearPanel();
  if (Read) {
    laBackupName->setText(ToQ(info_.Name));
    QStringList Lines;
    for (const std::string& Line : info_.Summary.Note) Lines << ToQ(Line);
    meBackupDesc->setPlainText(Lines.join(QLatin1Char('\n')));
    meBackupDesc->moveCursor(QTextCursor::Start);
    ShowTaskSymbols({imgMode, imgAuto, imgSched, imgExec, imgMail, imgSec}, info_.Summary);
    if (info_.OtherAccount) ShowTaskSymbol(imgUser, TTaskSymbol::tsAccount, _("Other user account"));
    laBuMethod->setText(ToQ(info_.Summary.Method));
    SetToolTipOfLines(laBuMethod, ToQ(info_.Summary.DestinationHint));
    edBuDest->setText(ToQ(info_.Summary.Destination));
    SetToolTipOfLines(edBuDest, ToQ(info_.Summary.DestinationHint));
    // Shows a long path from its beginning; setting the text leaves the cursor at its end.
    edBuDest->setCursorPosition(0);
    ShowStatusLine(info_.StatusText, info_.StatusState);
    laBuSync->setText(ToQ(info_.Summary.Mode));
    paTaskLog->setText(ToQ(info_.LogText));
    paTaskLog->setFocusPolicy(Qt::TabFocus);
    laLastBuTime->setText(ToQ(info_.Summary.LastBackup));
    SetToolTipOfLines(bbBuViewLog, ToQ(info_.LogButtonHint));
    QStringList Schedules;
    for (const TTaskScheduleEntry& E : info_.Schedules) Schedules << ToQ(E.Text);
    // This line is display text with no entry in info_.Schedules behind it, which is why
    // EditTimeSchedule checks its row against the size of that vector.
    if (Schedules.isEmpty()) Schedules << ToQ(NoScheduleText());
    schedModel_->setStringList(Schedules);
    lbTimeSched->setEnabled(info_.CanEditSchedule());
    if (info_.CanEditSchedule()) lbTimeSched->setCurrentIndex(schedModel_->index(0));
    // The free space of a network folder can take long to come: it is
    // asked off this thread, and the line shows it once it is known.
    if (info_.QueryFreeSpace) {
      // Set before the query exists, since a quick answer would otherwise find the mark missing
      // and be dropped.
      pbInfo->setProperty("query", true);
      const std::string Dest = info_.Summary.Destination;
      netVol_ = std::make_unique<TNetGetVolThread>(Dest, [this](TNetGetVolThread& Query) {
        // This callback belongs to the query's thread: it just builds the text. The label is
        // touched in the posted function, which runs on the page's own thread, and there only if
        // the query has not been stopped meanwhile.
        const std::string Text = NetFreeSpaceText(Query.Success(), Query.FreeSpace(), Query.TotalSpace());
        PostToThreadOf(this, [this, Text] {
          if (pbInfo->property("query").toBool()) ShowStatusLine(Text, kDestNetwork);
        });
      });
    }
  } else if (info_.ReadError) {
    // A task file that exists in the list but cannot be read still shows its name, so the user
    // sees which entry is meant.
    laBackupName->setText(ToQ(info_.Name));
  }
  setToolTip(ToQ(info_.CurrentTask));
  laSelected->setToolTip(ToQ(info_.CurrentTask));
  // Has to follow the reading, as the states of the buttons are derived from info_.
  EnableButtons();
  return Read;
}

// Derives the button states afresh from info_, list_ and services_, so it must run after a change
// to one of them that matters here. ShowBackupTaskInfo ends with it, and StartTaskFile calls it
// once a run is under way.
void TBackupTaskPage::EnableButtons() {
  const bool Running = services_.Run && services_.Run->Running();
  // A run blocks the start of another one, while the log of the shown task stays open to the user.
  bbBuStart->setEnabled(info_.CanStart() && !Running);
  bbBuViewLog->setEnabled(info_.CanStart());
  bbBuEdit->setEnabled(info_.CanEdit());
  bbBuShortcut->setEnabled(info_.CanStart());
  bbBuAddSchedule->setEnabled(info_.CanStart() && static_cast<bool>(services_.AddSchedule));
  bbBuEditSchedule->setEnabled(info_.CanEditSchedule() && static_cast<bool>(services_.EditSchedule));
  bbBuScheduler->setEnabled(info_.Read && info_.CanUseScheduler);
  // Off without a user manager: the tip says why.
  bbBuScheduler->setToolTip(services_.NewScheduledTask ? ZvTr("Start backup as scheduled task")
                                                       : ToQ(UserManagerOffHint()));
  const bool Any = list_.Count() > 0;
  bbBuSort->setEnabled(Any);
  bbBuRemAll->setEnabled(Any);
  bbBuRemove->setEnabled(list_.SelectedCount() > 0);
  bbBuUp->setEnabled(list_.SelectedCount() > 0);
  bbBuDown->setEnabled(list_.SelectedCount() > 0);
}

// ---- List commands ---------------------------------------------------------------

void TBackupTaskPage::NewTask() {
  // The shown task serves as the model for the proposal, from which just the folder is used. An
  // empty result from the editor means that there is no task to add.
  const TNewTaskProposal Proposal = ProposeNewTask(info_);
  const std::string Task = EditBackupTask(this, {}, 0, Proposal.Folder);
  if (!Task.empty()) AddBackupTask(Task);
}

std::vector<std::string> TBackupTaskPage::AskOpenFiles() {
  std::string Folder = ExtractFilePath(info_.CurrentTask);
  // No task shown, or its folder gone, for instance on a drive no longer mounted: the dialog
  // starts in the current task folder.
  if (Folder.empty() || !DirectoryExists(Folder, true)) Folder = CurTaskDir;
  QFileDialog Dialog(this, ZvTr("Select backup task"), ToQ(Folder));
  Dialog.setObjectName(QStringLiteral("dlgSelectBackupTask"));
  Dialog.setFileMode(QFileDialog::ExistingFiles);
  Dialog.setDefaultSuffix(QStringLiteral("buj"));
  // Name and mask alternate, split by bars. Untranslated, the whole string reads "Backup
  // tasks|*.buj|all|*.*", which makes two file types.
  SetFileTypeItems(&Dialog, SafeFormat(_("Backup tasks|*.%s"), {std::string("buj")}) + "|" + _("all|*.*"));
  if (Dialog.exec() != QDialog::Accepted) return {};
  std::vector<std::string> Files;
  for (const QString& F : Dialog.selectedFiles()) Files.push_back(FromQ(F));
  return Files;
}

void TBackupTaskPage::OpenTasks() {
  const std::vector<std::string> Files = AskOpenFiles();
  if (Files.empty()) return;
  // OpenFiles adds the chosen files and names the one to show; SelectCurrentBackupTask then finds
  // it by that path after the reload.
  info_.CurrentTask = list_.OpenFiles(Files, nullptr);
  model_->Reload();
  SelectCurrentBackupTask();
  emit listChanged();
}

void TBackupTaskPage::InsertComment() {
  std::string Text = "==> ";
  if (!InputText(At(bbBuOpen, 0), _("Insert comment line"), _("Description:"), false, Text)) return;
  const int Index = list_.InsertComment(Text);
  model_->Reload();
  // The new line is selected by its index, because SelectCurrentBackupTask looks for a task and a
  // comment is none. ShowFocused empties the panel for the same reason.
  list_.SelectOnly(Index);
  SyncSelectionToView();
  ShowFocused();
  emit listChanged();
}

void TBackupTaskPage::SortTasks() {
  if (list_.Count() == 0) return;
  if (!ConfirmDialogAt(At(bbBuSort, 1), _("Sort tasks alphabetically?"), mbYes, dmActiveForm)) return;
  list_.SortBlocks();
  model_->Reload();
  // Sorting gives the entries new rows, so the view's selection is set again. The panel is left as
  // it is.
  SyncSelectionToView();
  emit listChanged();
}

void TBackupTaskPage::MoveTasks(int Step) {
  if (list_.SelectedCount() == 0) return;
  // The selection in list_ is what gets moved, and the sync below marks the entries at their new
  // rows, so repeated steps carry the same entries on.
  list_.MoveSelected(Step);
  model_->Reload();
  SyncSelectionToView();
  emit listChanged();
}

void TBackupTaskPage::RemoveTasks() {
  if (list_.SelectedCount() == 0) return;
  if (!ConfirmDialogAt(At(bbBuRemove, 3), _("Remove selected items from list?"), mbYes, dmActiveForm)) return;
  // RemoveSelected also names the task to show next. Stored in info_.CurrentTask, it is what
  // SelectCurrentBackupTask looks up.
  info_.CurrentTask = list_.RemoveSelected();
  model_->Reload();
  SelectCurrentBackupTask();
  emit listChanged();
}

void TBackupTaskPage::RemoveAllTasks() {
  if (list_.Count() == 0) return;
  const int Answer = ButtonSelectDialogAt(
      At(bbBuRemAll, 3), _("My backup tasks"),
      std::string(_("Remove all items from list?")) + "\r\n" + _("Are you sure you wish to do this?"),
      mtConfirmation, {}, {_("Yes")}, _("Check to confirm this action"), 0, 0, "");
  if (!RemoveAllConfirmed(Answer)) return;
  list_.Clear();
  model_->Reload();
  // Without this the path of a removed task would remain in info_ and be looked up next.
  info_.CurrentTask.clear();
  SelectCurrentBackupTask();
  emit listChanged();
}

// ---- Task commands -----------------------------------------------------------------

void TBackupTaskPage::EditCurrentTask(int Page) {
  if (info_.CurrentTask.empty()) {
    NewTask();
    return;
  }
  // An open log view is closed before the editor comes up. Page is the editor page to begin on: 0
  // from the Edit button, 1 or 2 from the symbols of the panel.
  TLogView::CloseLogView();
  const std::string Task = EditBackupTask(this, info_.CurrentTask, Page, {});
  if (!Task.empty()) AddBackupTask(Task);
}

void TBackupTaskPage::ShowTaskLog() {
  if (info_.CurrentTask.empty() || !services_.Logs) return;
  services_.Logs->ShowLog(this, GetTaskLogName(info_.CurrentTask), false);
}

void TBackupTaskPage::EditDescription() {
  if (list_.Count() == 0 || !info_.Read) return;
  std::string Text;
  for (const std::string& Line : info_.Summary.Note) Text += Line + "\n";
  if (!EditMemoList(At(meBackupDesc, 2), std::string(_("Backup task")) + ": " + info_.Name,
                    _("Description for backup task:"), Text)) {
    return;
  }
  std::vector<std::string> Lines;
  // The text was built with a line end after each line, so the split yields one empty item too
  // many: "a" and "b" become "a\nb\n" and come back as "a", "b" and "". Dropping empty lines at
  // the end keeps the note from growing by a blank line with each edit.
  for (const QString& Line : ToQ(Text).split(QLatin1Char('\n'))) Lines.push_back(FromQ(Line));
  while (!Lines.empty() && Lines.back().empty()) Lines.pop_back();
  std::string Message;
  if (!WriteTaskNote(info_.CurrentTask, Lines, Message)) {
    ErrorDialog(Message);
    return;
  }
  // Reads the note back from the file, so the panel shows what was really stored.
  ShowBackupTaskInfo(info_.CurrentTask);
  bbBuEdit->setFocus();
}

void TBackupTaskPage::OfferTaskLogging() {
  // Nothing is offered when the log mode is negative or one of its level bits is already set;
  // other bits of the mode do not count as logging.
  if (!info_.Read || info_.LogMode < 0 || (info_.LogMode & kLogLevelMask) != 0) return;
  if (!ConfirmDialog(_("Logging is disabled for opened task!\r\nChange settings?"))) return;
  EditTaskLogSettings(1);  // a short log, nothing else
}

void TBackupTaskPage::EditTaskLogSettings(int StartMode) {
  if (!info_.Read || info_.LogMode < 0) return;
  // A StartMode of 0 or more is the preset for the dialog, as the 1 from OfferTaskLogging; a
  // negative one takes the mode stored in the task. Mode and Name are then changed by the dialog
  // and written just on its acceptance.
  int Mode = StartMode >= 0 ? StartMode : info_.LogMode;
  std::string Name = info_.LogName;
  if (!EditLogSettings(At(paTaskLog, static_cast<int>(TCorner::BottomLeft)),
                       info_.FtpBackup ? lkFtpBackup : lkBackup, Mode, Name, this)) {
    return;
  }
  std::string Message;
  if (!WriteTaskLogSettings(info_.CurrentTask, Mode, Name, Message)) {
    ErrorDialog(Message);
    return;
  }
  ShowBackupTaskInfo(info_.CurrentTask);
}

void TBackupTaskPage::StartBackup() {
  if (!services_.Starter) return;
  // The starter decides from the shown task and the number of selected entries. The first three
  // outcomes are finished inside the switch; sdChoose leaves it and goes on to the question about
  // several tasks.
  switch (services_.Starter->Decide(info_.CurrentTask, list_.SelectedCount())) {
    case TStartDecision::sdNew:
      NewTask();
      return;
    case TStartDecision::sdNotFound:
      ErrorDialog(NotFoundText(info_.CurrentTask));
      ShowFocused();
      return;
    case TStartDecision::sdDirect:
      StartDirect();
      ShowFocused();
      return;
    case TStartDecision::sdChoose:
      break;
  }
  // A runner is busy and nothing is selected: the shown task joins it.
  std::vector<std::string> Files = list_.SelectedTaskFiles();
  if (list_.SelectedCount() == 0) Files = {info_.CurrentTask};
  const int Answer = ButtonSelectDialogAt(
      At(bbBuStart, 0), FromQ(WithoutMnemonic(bbBuStart->text())), StartChoiceText(static_cast<int>(Files.size())),
      mtConfirmation, {}, {_("In sequence"), _("In parallel")},
      std::string(_("Status window")) + ": " + _("Close automatically"), 0, 0, "");
  // A negative answer means that no button was chosen. Otherwise the value goes on whole, since it
  // carries more than the button: ErrorStatusClicked masks the low byte to get the button's index.
  if (Answer >= 0) services_.Starter->StartTasks(Files, Answer);
  ShowFocused();
}

void TBackupTaskPage::StartDirect() {
  if (!services_.Run || !services_.Auto) return;
  const TPoint Pos = At(bbBuStart, 1);
  // The checks a start from the editor makes, with their warnings.
  const TTaskFindings Findings = ValidateTaskFile(info_.CurrentTask, _("Do you really want to execute this task?"));
  const bool Accepted = AcceptFindings(Findings, [Pos](const TTaskFinding& Finding) {
    // Only a question can let the start go on; what the editor would open
    // to mend is refused here.
    if (Finding.Kind == mdtConfirm && Finding.Check != vcFtpAccount)
      return ConfirmDialogAt(Pos, Finding.Message, mbYes, dmActiveForm);
    ErrorDialogAt(Pos, Finding.Message, dmActiveForm);
    return false;
  });
  if (Accepted) StartTaskFile(info_.CurrentTask, Pos);
}

// Starts one task in a run of its own and returns true once that run has begun. A false result
// covers missing services, a refusal, a cancelled question and a failed start, and in these cases
// neither ErrorCount nor the buttons are touched.
bool TBackupTaskPage::StartTaskFile(const std::string& Task, TPoint Pos, bool Simulate) {
  if (!services_.Run || !services_.Auto) return false;
  TDirectStartPlan Plan;
  PlanDirectStart(Task, *services_.Auto, Plan);
  std::string ZipName;
  // The plan holds at most one question for the user. Refusal ends the start, the two zip cases
  // need a yes, and dqAskZipName fetches a name; the remaining case goes straight on.
  switch (Plan.Question) {
    case TDirectStartQuestion::dqRefused:
      ErrorDialogAt(Pos, Plan.Text, dmActiveForm);
      return false;
    case TDirectStartQuestion::dqFtpZip:
    case TDirectStartQuestion::dqReplaceZip:
      if (!ConfirmDialogAt(Pos, Plan.Text, mbYes, dmActiveForm)) return false;
      break;
    case TDirectStartQuestion::dqAskZipName: {
      std::string Typed;
      if (!InputStringAt(Pos, Plan.Title, Plan.Text, Typed)) return false;
      // An empty input is accepted and passed on as an empty name, while a typed one is first
      // turned into a file name by DirectZipName.
      ZipName = Typed.empty() ? std::string() : DirectZipName(Typed, 1);
      break;
    }
    case TDirectStartQuestion::dqNone:
      break;
  }
  std::string Message;
  if (!services_.Run->Start(DirectStartCommand(services_.ProgramFile, services_.IniFile, Task, ZipName, Simulate),
                            Message)) {
    // A failed start without a message ends quietly, so an empty error box is not shown.
    if (!Message.empty()) ErrorDialog(Message);
    return false;
  }
  // A manual start that got this far clears the count of runs with errors.
  ErrorCount = 0;
  // Told while the control that started the run still has the keyboard:
  // "Start backup" goes off for the run, and Qt hands its focus on.
  emit runStarted(ToQ(Task));
  // Qt would hand the focus on to the next control ("Show log"), which a
  // reader hears just before the run's window takes the keyboard, and which
  // a window manager gives the keyboard back to after the run. The page
  // keeps none meanwhile: the run's end gives it back to its starter.
  if (window()->focusWidget() == bbBuStart) bbBuStart->clearFocus();
  // The runner is now busy, so this switches the start button off until RunFinished reads the task
  // again.
  EnableButtons();
  return true;
}

void TBackupTaskPage::AddTimeSchedule() {
  if (!info_.Read || !services_.AddSchedule) return;
  services_.AddSchedule(At(bbBuAddSchedule, static_cast<int>(TCorner::BottomLeft)), info_.CurrentTask, false);
}

void TBackupTaskPage::EditTimeSchedule() {
  if (!info_.CanEditSchedule() || !services_.EditSchedule) return;
  // With no current line the first schedule is taken.
  const int Row = lbTimeSched->currentIndex().isValid() ? lbTimeSched->currentIndex().row() : 0;
  // Also catches the placeholder line shown for a task without schedules: it is row 0 while the
  // vector has size 0.
  if (Row < 0 || Row >= static_cast<int>(info_.Schedules.size())) return;
  // Slot numbers count from 1 and the callback takes an index from 0, so slot 3 is passed as 2.
  services_.EditSchedule(info_.Schedules[static_cast<size_t>(Row)].Slot - 1);
}

void TBackupTaskPage::NewScheduledTask() {
  if (!info_.Read || !services_.NewScheduledTask) return;
  // Several selected tasks go into one scheduled task, run one after the
  // other; comment lines are no tasks.
  std::vector<std::string> Files;
  if (list_.SelectedCount() > 1)
    Files = list_.SelectedTaskFiles();
  else
    Files.push_back(info_.CurrentTask);
  std::string List;
  for (const std::string& File : Files) {
    if (!List.empty()) List += ",";
    // The comma separates the files, so a path that holds a comma or a space is quoted to stay one
    // item: "/b/my task.buj" needs the quotes, /b/x.buj goes in as it is.
    List += QuoteIfNeeded(File, " ,");
  }
  // The list is empty when several entries are selected and none of them is a task.
  if (List.empty() || !services_.NewScheduledTask(List)) return;
  // The symbol of the scheduled task is shown when the page comes back.
  ShowBackupTaskInfo(info_.CurrentTask);
}

void TBackupTaskPage::CreateShortcut() {
  if (!info_.Read) return;
  CreateTaskShortcut(bbBuShortcut, info_.CurrentTask);
}

// Gives the labels, the description and the list the mouse and key actions they lack by
// themselves. Returning true ends the handling of an event here; whatever matches none of the
// cases goes on to the base class.
bool TBackupTaskPage::eventFilter(QObject* Watched, QEvent* Event) {
  // Without a task that could be read, the symbols have nothing to open and the event passes on.
  if (Event->type() == QEvent::MouseButtonRelease && info_.Read) {
    // The run mode is a task setting; copies, mail, programs and the
    // account are task options.
    if (Watched == imgMode) {
      EditCurrentTask(kEditorSettingsPage);
      return true;
    }
    for (QLabel* Option : {imgSec, imgMail, imgExec, imgUser}) {
      if (Watched != Option) continue;
      EditCurrentTask(kEditorOptionsPage);
      return true;
    }
  }
  if (Watched == imgSched && Event->type() == QEvent::MouseButtonRelease) {
    // A negative index means that no scheduled task belongs to the shown one; the click is
    // consumed even so.
    if (info_.SchedIndex >= 0 && services_.ShowSchedulerPage) services_.ShowSchedulerPage(info_.SchedIndex);
    return true;
  }
  if (Watched == meBackupDesc->viewport() && Event->type() == QEvent::MouseButtonDblClick) {
    EditDescription();
    return true;
  }
  if (Watched == lbMyBackups && Event->type() == QEvent::KeyPress) {
    const auto* Key = static_cast<QKeyEvent*>(Event);
    const bool Enter = Key->key() == Qt::Key_Return || Key->key() == Qt::Key_Enter;
    // The Enter key of the number pad carries KeypadModifier, so that bit is masked out before the
    // test. Enter with Ctrl, Alt or Shift is left to the list view.
    if (Enter && (Key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier &&
        lbMyBackups->currentIndex().isValid()) {
      OpenEntry(lbMyBackups->currentIndex());
      return true;
    }
  }
  if (Watched == paTaskLog) {
    // The left button is required here, whereas the symbols above answer to whichever button is
    // released.
    const bool Click = Event->type() == QEvent::MouseButtonRelease &&
                       static_cast<QMouseEvent*>(Event)->button() == Qt::LeftButton;
    const bool Enter = Event->type() == QEvent::KeyPress &&
                       (static_cast<QKeyEvent*>(Event)->key() == Qt::Key_Return ||
                        static_cast<QKeyEvent*>(Event)->key() == Qt::Key_Enter);
    if (Click || Enter) {
      EditTaskLogSettings();
      return true;
    }
  }
  return QWidget::eventFilter(Watched, Event);
}

// Reading the task again also sets the buttons, so the runner must already report that it has
// ended when this is called; otherwise the start button would stay off.
void TBackupTaskPage::RunFinished() {
  // The run wrote its counters and its last run into the task file, and
  // its log grew.
  ShowBackupTaskInfo(info_.CurrentTask);
  TLogView::UpdateLogView();
  ShowErrorStatus();
}

// ErrorCount is shared with code outside the page, so the button is matched to it at construction
// and after a run. StartTaskFile and ErrorStatusClicked set it back to 0.
void TBackupTaskPage::ShowErrorStatus() { sbErrorStatus->setVisible(ErrorCount > 0); }

void TBackupTaskPage::ErrorStatusClicked() {
  const int Answer = ButtonSelectDialogAt(
      At(sbErrorStatus, 0), ProgName, _("Errors have occurred during backups!\r\nDo you want to display the error log?"),
      mtWarning, {}, {_("Yes"), _("Ignore")}, "", 0, 0, "");
  // Closing the question without an answer keeps both the count and the button, so the errors can
  // be looked at later.
  if (Answer < 0) return;
  // Yes and Ignore both clear the errors, and this happens before the log opens.
  ErrorCount = 0;
  sbErrorStatus->setVisible(false);
  if (services_.ErrorsCleared) services_.ErrorsCleared();
  // The low byte is the index of the chosen button: 0 is Yes and opens the error log, 1 is Ignore.
  if ((Answer & 0xFF) == 0 && services_.ShowErrorLog) services_.ShowErrorLog();
}
