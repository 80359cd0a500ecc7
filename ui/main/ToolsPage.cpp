/*
 * Builds the tools page: a stack of three task panels, chosen by exclusive buttons, and a log
 * button for the panel shown. In a panel list_ holds the entries, the model shows them, and the
 * selection is copied between list and view. Commands that add or remove entries change list_ and
 * current_, then call ShowPanel, which reloads the rows, selects the current task and reads its
 * details; EnableButtons sets the buttons from these. Changed then makes the page update its log
 * button and the buttons of each panel.
 */
#include "ui/main/ToolsPage.h"

#include <QButtonGroup>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPointer>
#include <QPushButton>
#include <QShortcut>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "core/FileScan.h"
#include "core/Neighbours.h"
#include "core/PathUtils.h"
#include "core/SettingsLocations.h"
#include "core/ShellUtils.h"
#include "core/StringUtils.h"
#include "core/TaskSummaries.h"
#include "core/Translate.h"
#include "ui/common/Accessibility.h"
#include "ui/common/ChoiceButtons.h"
#include "ui/common/FormUtils.h"
#include "ui/common/UiTexts.h"
#include "ui/common/WindowLetters.h"
#include "ui/common/ZvUtils.h"
#include "ui/main/LogView.h"
#include "ui/main/TaskListModel.h"
#include "scheduler/WinTaskScheduler.h"

namespace {

// What the controls of a panel are called, by kind.
struct TPanelNames {
  const char* Prefix;      // of the buttons' object names
  const char* List;
  const char* ListLabel;   // untranslated
  const char* Task;
  const char* From;
  const char* To;          // nullptr for cleanup
  const char* FromLabel;   // the source kind label (restore, verify)
  const char* Info;
};

// The tool kind is the index, so the rows stay in the order restore, verify, cleanup. A null To
// makes BuildPanel leave out the second path field.
const TPanelNames kNames[] = {
    {"Rest", "lbMyRestores", N_("My restore tasks"), "edRestTask", "edRestFrom", "edRestTo", "laRestore",
     "laRestInfo"},
    {"Verify", "lbMyVerify", N_("My verify tasks"), "edVerifyTask", "edVerifyFrom", "edVerifyTo", "laVerify",
     "laVerifyInfo"},
    {"Clean", "lbMyCleanup", N_("My cleanup tasks"), "edCleanTask", "edCleanDir", nullptr, "lblCleanDir",
     "laCleanInfo"},
};

QPushButton* NewButton(QWidget* Parent, const std::string& Name, const QString& Text, const QString& Hint = {}) {
  auto* Button = new QPushButton(Text, Parent);
  Button->setObjectName(ToQ(Name));
  // Inside a dialog Qt would otherwise let the Enter key press such a button.
  Button->setAutoDefault(false);
  if (!Hint.isEmpty()) Button->setToolTip(Hint);
  return Button;
}

QLineEdit* NewField(QWidget* Parent, const char* Name) {
  auto* Field = new QLineEdit(Parent);
  Field->setObjectName(QString::fromLatin1(Name));
  Field->setReadOnly(true);
  return Field;
}

// "File "x" not found!" of a panel.
std::string MissingText(const std::string& File) {
  return SafeFormat(_("File\r\n\"%s\"\r\nnot found!"), {File});
}

}  // namespace

// ---- TToolPanel -------------------------------------------------------------------------

TToolPanel::TToolPanel(TToolKind Kind, TToolDialogs& Dialogs, QWidget* Parent)
    : QWidget(Parent), kind_(Kind), def_(ToolPanelDef(Kind)), dialogs_(Dialogs), list_(def_.Ext) {
  setObjectName(QStringLiteral("tsTool%1").arg(QString::fromLatin1(kNames[Kind].Prefix)));
  history_.SetMaxLen(kToolHistoryMax);
  // Names that differ only in case stay separate entries, as they can be two files on a
  // case-sensitive file system.
  history_.SetCaseSensitive(true);
  // The order counts: WireCommands connects the widgets that BuildPanel makes, and ShowTaskInfo
  // fills the fields and sets the buttons.
  BuildPanel();
  WireCommands();
  ShowTaskInfo({});
}

TToolPanel::~TToolPanel() = default;

void TToolPanel::BuildPanel() {
  const TPanelNames& N = kNames[kind_];
  // With the prefix "Rest" the buttons are named bbRestNew, bbRestOpen and so on.
  const std::string P = std::string("bb") + N.Prefix;
  // The model refers to list_ itself, so a change of list_ is followed by a Reload before the
  // view's selection is set.
  model_ = new TTaskListModel(list_, this);
  laList = new QLabel(ZvTr(N.ListLabel), this);
  laList->setObjectName(QStringLiteral("lbl%1List").arg(QString::fromLatin1(N.Prefix)));
  lbList = new QListView(this);
  lbList->setObjectName(QString::fromLatin1(N.List));
  lbList->setModel(model_);
  lbList->setSelectionMode(QAbstractItemView::SingleSelection);
  lbList->setEditTriggers(QAbstractItemView::NoEditTriggers);
  lbList->setUniformItemSizes(true);
  lbList->setAccessibleName(ZvTr(N.ListLabel));
  laList->setBuddy(lbList);
  bbNew = NewButton(this, P + "New", ZvTr("New"), ZvTr("Create a new task from the current backup task"));
  bbOpen = NewButton(this, P + "Open", ZvTr("Open"), ZvTr("Add task files to the list"));
  bbSort = NewButton(this, P + "Sort", ZvTr("Sort"), ZvTr("Sort tasks alphabetically"));
  bbUp = NewButton(this, P + "Up", ZvTr("Up"), ZvTr("Move selected entries up"));
  bbDown = NewButton(this, P + "Down", ZvTr("Down"), ZvTr("Move selected entries down"));
  bbRemove = NewButton(this, P + "Remove", ZvTr("Remove"), ZvTr("Remove selected items from list"));
  bbRemAll = NewButton(this, P + "RemAll", ZvTr("Remove all"), ZvTr("Remove all items from list"));

  laTitle = new QLabel(ZvTr(def_.Title), this);
  laTitle->setObjectName(QStringLiteral("lbl%1Title").arg(QString::fromLatin1(N.Prefix)));
  QFont Bold = laTitle->font();
  Bold.setBold(true);
  Bold.setPointSizeF(Bold.pointSizeF() * 1.2);
  laTitle->setFont(Bold);
  auto* laTask = new QLabel(ZvTr("Task:"), this);
  laTask->setObjectName(QStringLiteral("lbl%1Task").arg(QString::fromLatin1(N.Prefix)));
  edTask = NewField(this, N.Task);
  laTask->setBuddy(edTask);
  // Only cleanup has a fixed label here. For restore and verify ShowTaskInfo sets it, because the
  // text depends on the task's source.
  laFrom = new QLabel(kind_ == tkCleanup ? ZvTr("Directory:") : QString(), this);
  laFrom->setObjectName(QString::fromLatin1(N.FromLabel));
  edFrom = NewField(this, N.From);
  laFrom->setBuddy(edFrom);
  // Cleanup has no target, so neither the label nor the field is made; code that fills the field
  // tests edTo first.
  if (N.To) {
    laTo = new QLabel(kind_ == tkRestore ? ZvTr("Restore to:") : ZvTr("Compare with:"), this);
    laTo->setObjectName(QStringLiteral("lbl%1To").arg(QString::fromLatin1(N.Prefix)));
    edTo = NewField(this, N.To);
    laTo->setBuddy(edTo);
  }
  laInfo = new QLabel(this);
  laInfo->setObjectName(QString::fromLatin1(N.Info));
  laInfo->setWordWrap(true);
  laInfo->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  laInfo->setTextInteractionFlags(Qt::TextSelectableByMouse);
  laInfo->setAutoFillBackground(true);
  laInfo->setBackgroundRole(QPalette::AlternateBase);
  laInfo->setMargin(4);
  // Four lines plus the margin of 4 above and below: a font height of 16 gives 72. The box so
  // keeps a fair size when the text is short.
  laInfo->setMinimumHeight(laInfo->fontMetrics().height() * 4 + 8);
  bbEdit = NewButton(this, P + "Edit", ZvTr("Edit"), ZvTr("Edit the selected task"));
  bbStart = NewButton(this, P + "Start", ZvTr("Start"), ZvTr("Start the selected task"));
  bbShortcut = NewButton(this, P + "Shortcut", ZvTr("Shortcut"), ZvTr("Create a desktop shortcut for the task"));
  // Made without a tip: EnableButtons sets it, since it depends on whether ScheduleTask is there.
  bbSched = NewButton(this, P + "Sched", ZvTr("systemd timers"));

  auto* Layout = new QHBoxLayout(this);
  Layout->setObjectName(QStringLiteral("lay%1Panel").arg(QString::fromLatin1(N.Prefix)));
  auto* Left = new QVBoxLayout();
  Left->addWidget(laList);
  Left->addWidget(lbList, 1);
  auto* ListButtons = new QGridLayout();
  ListButtons->addWidget(bbNew, 0, 0);
  ListButtons->addWidget(bbOpen, 0, 1);
  ListButtons->addWidget(bbSort, 0, 2);
  ListButtons->addWidget(bbUp, 1, 0);
  ListButtons->addWidget(bbDown, 1, 1);
  ListButtons->addWidget(bbRemove, 1, 2);
  ListButtons->addWidget(bbRemAll, 2, 2);
  Left->addLayout(ListButtons);
  Layout->addLayout(Left, 2);

  auto* Right = new QVBoxLayout();
  Right->addWidget(laTitle);
  auto* Fields = new QGridLayout();
  Fields->addWidget(laTask, 0, 0);
  Fields->addWidget(edTask, 0, 1);
  Fields->addWidget(laFrom, 1, 0, 1, 2);
  Fields->addWidget(edFrom, 2, 0, 1, 2);
  if (edTo) {
    Fields->addWidget(laTo, 3, 0, 1, 2);
    Fields->addWidget(edTo, 4, 0, 1, 2);
  }
  Fields->setColumnStretch(1, 1);
  Right->addLayout(Fields);
  Right->addWidget(laInfo);
  Right->addStretch(1);
  auto* TaskButtons = new QHBoxLayout();
  TaskButtons->addWidget(bbEdit);
  TaskButtons->addWidget(bbStart);
  TaskButtons->addWidget(bbShortcut);
  TaskButtons->addWidget(bbSched);
  TaskButtons->addStretch();
  Right->addLayout(TaskButtons);
  // The task side gets three parts of the width and the list side two.
  Layout->addLayout(Right, 3);
  setTabOrder(lbList, bbNew);
}

void TToolPanel::WireCommands() {
  // This signal comes for the mouse, the keyboard and changes made by code alike.
  // SelectionFromView ignores the last kind while syncing_ is set.
  connect(lbList->selectionModel(), &QItemSelectionModel::selectionChanged, this,
          [this] { SelectionFromView(true); });
  // EditTask works on current_, so the selected row is taken over first. Passing false leaves out
  // the check that takes a missing restore file off the list.
  connect(lbList, &QListView::doubleClicked, this, [this] {
    SelectionFromView(false);
    EditTask();
  });
  connect(bbNew, &QPushButton::clicked, this, [this] { NewTask(); });
  connect(bbOpen, &QPushButton::clicked, this, [this] { OpenTasks(); });
  connect(bbEdit, &QPushButton::clicked, this, [this] { EditTask(); });
  connect(bbSort, &QPushButton::clicked, this, [this] { SortTasks(); });
  connect(bbUp, &QPushButton::clicked, this, [this] { MoveTask(-1); });
  connect(bbDown, &QPushButton::clicked, this, [this] { MoveTask(1); });
  connect(bbRemove, &QPushButton::clicked, this, [this] { RemoveTask(); });
  connect(bbRemAll, &QPushButton::clicked, this, [this] { RemoveAllTasks(); });
  connect(bbShortcut, &QPushButton::clicked, this, [this] { CreateShortcut(); });
  connect(bbStart, &QPushButton::clicked, this, [this] { StartTask(); });
  connect(bbSched, &QPushButton::clicked, this, [this] { NewScheduledTask(); });
  // Makes a shortcut that works while the focus is inside the panel, and returns it so that the
  // caller can widen it to the window. Delete keeps the narrow reach.
  auto Key = [this](QKeySequence Seq, std::function<void()> Fn) {
    auto* S = new QShortcut(Seq, this);
    S->setContext(Qt::WidgetWithChildrenShortcut);
    connect(S, &QShortcut::activated, this, std::move(Fn));
    return S;
  };
  // The start, move and edit keys work while the panel shows, wherever the
  // focus is in the window, as the backups page's keys do.
  const Qt::Key StartKeys[] = {Qt::Key_R, Qt::Key_V, Qt::Key_C};
  // The kind picks the letter: Alt+R, Alt+V or Alt+C. The shortcut calls the handler whatever
  // state the button is in, so the handler asks whether Start is enabled.
  QShortcut* StartKey =
      Key(QKeySequence(Qt::ALT | StartKeys[kind_]), [this] { if (bbStart->isEnabled()) StartTask(); });
  StartKey->setContext(Qt::WindowShortcut);
  ShareWindowKey(StartKey, bbStart);
  for (QShortcut* S : {Key(QKeySequence(Qt::ALT | Qt::Key_Up), [this] { MoveTask(-1); }),
                       Key(QKeySequence(Qt::ALT | Qt::Key_Down), [this] { MoveTask(1); }),
                       Key(QKeySequence(Qt::CTRL | Qt::Key_E), [this] { EditTask(); })})
    S->setContext(Qt::WindowShortcut);
  // Delete pressed in another control of the panel must not remove an entry.
  Key(QKeySequence(Qt::Key_Delete), [this] { if (lbList->hasFocus()) RemoveTask(); });
}

TPoint TToolPanel::At(QWidget* Control, TCorner Corner) const { return ToTPoint(CornerPos(Control, Corner)); }

// Takes over the entries and the current task but leaves the selection and the fields alone; the
// next ShowPanel brings them in line.
void TToolPanel::Load(const TTaskList& Items, const std::string& Current) {
  list_.Assign(Items);
  model_->Reload();
  current_ = Current;
  list_.MirrorHistory(history_);
}

// Copies the list's focus row to the view, or clears the view's selection when there is none. The
// signals this sets off must not come back through SelectionFromView, which would read the task
// again and could even report a missing restore file; syncing_ holds them off.
void TToolPanel::SyncSelectionToView() {
  syncing_ = true;
  const int Focus = list_.Focus();
  QItemSelectionModel* Sel = lbList->selectionModel();
  if (Focus >= 0) {
    Sel->setCurrentIndex(model_->index(Focus), QItemSelectionModel::ClearAndSelect);
    lbList->scrollTo(model_->index(Focus));
  } else {
    Sel->clear();
  }
  syncing_ = false;
}

void TToolPanel::SelectionFromView(bool Clicked) {
  if (syncing_) return;
  const QModelIndexList Rows = lbList->selectionModel()->selectedRows();
  // An empty selection in the view changes nothing: the list and the fields keep the task they
  // had.
  if (Rows.isEmpty()) return;
  const int Row = Rows.front().row();
  list_.SelectOnly(Row);
  const std::string File = list_.FullName(Row);
  // A restore entry whose file has gone is taken off the list at once.
  if (Clicked && kind_ == tkRestore && !FileExists(File, true)) {
    ErrorDialog(MissingText(File));
    // SelectOnly above left just this row selected, so it alone is removed. current_ has not been
    // changed here, so ShowPanel looks for the task shown before the click.
    list_.RemoveSelected();
    model_->Reload();
    ShowPanel();
    Changed();
    return;
  }
  ShowTaskInfo(File);
  Changed();
}

void TToolPanel::Changed() { emit listChanged(); }

// Brings the panel in line with list_ and current_. The reload comes first because it drops the
// view's selection, which SyncSelectionToView then sets again by row number. The fields follow
// last, from the row that was chosen. The result is false for an empty list.
bool TToolPanel::ShowPanel() {
  list_.MirrorHistory(history_);
  model_->Reload();
  if (list_.Count() == 0) {
    ShowTaskInfo({});
    SyncSelectionToView();
    return false;
  }
  // A negative index means that no row was chosen; the fields are then filled for an empty name,
  // as with an empty list.
  const int Index = list_.SelectCurrent(current_);
  SyncSelectionToView();
  ShowTaskInfo(Index >= 0 ? list_.FullName(Index) : std::string());
  return true;
}

// Fills info_, on which the buttons, the log tip and the start command rely until the next call.
bool TToolPanel::ShowTaskInfo(const std::string& Name) {
  // Without a task it still gives the label of the backup's field, so that
  // the field keeps a name.
  const bool Exists = ReadToolTaskInfo(kind_, Name, static_cast<bool>(ScheduleTask), info_);
  // current_ follows what was read and not Name, so the commands work on the task that the fields
  // show.
  current_ = info_.CurrentTask;
  edTask->setText(ToQ(info_.TaskName));
  edTask->setToolTip(ToQ(info_.TaskHint));
  // Setting the text leaves the cursor at its end, so a long text would show its tail; position 0
  // shows the beginning.
  edTask->setCursorPosition(0);
  if (kind_ != tkCleanup) laFrom->setText(ToQ(info_.SourceLabel));
  edFrom->setText(ToQ(info_.Source));
  edFrom->setCursorPosition(0);
  if (edTo) {
    edTo->setText(ToQ(info_.Target));
    edTo->setCursorPosition(0);
  }
  laInfo->setText(ToQ(ReplaceAllText(info_.Info, "\r\n", "\n")));
  EnableButtons();
  return Exists;
}

void TToolPanel::EnableButtons() {
  // Without a RunFree callback the window counts as free. Only Start depends on this: a shortcut
  // or a scheduled task can be made during a run, as neither starts the task now.
  const bool Free = !RunFree || RunFree();
  bbStart->setEnabled(info_.CanStart && Free);
  bbShortcut->setEnabled(info_.CanStart);
  // Edit needs no more than a name, so a task that cannot be started can still be opened.
  bbEdit->setEnabled(!current_.empty());
  bbSched->setEnabled(info_.CanStart && info_.CanUseScheduler);
  // Off without a user manager: the tip says why.
  bbSched->setToolTip(ScheduleTask ? ZvTr("Start task as scheduled task")
                                   : ToQ(UserManagerOffHint()));
  // Sorting and removing all need entries; the moves and Remove need a selected one.
  const bool Any = list_.Count() > 0;
  bbSort->setEnabled(Any);
  bbRemAll->setEnabled(Any);
  bbRemove->setEnabled(list_.SelectedCount() > 0);
  bbUp->setEnabled(list_.SelectedCount() > 0);
  bbDown->setEnabled(list_.SelectedCount() > 0);
}

// ---- Commands ---------------------------------------------------------------------------

void TToolPanel::NewTask() {
  if (!dialogs_.NewTask) return;
  // An empty name is passed when no callback tells the current backup task. An empty answer means
  // that nothing was saved, and the list stays as it is.
  const std::string Task = dialogs_.NewTask(kind_, CurrentBackupTask ? CurrentBackupTask() : std::string(), this);
  if (Task.empty()) return;
  // Set before ShowPanel, which selects the new entry by this name.
  current_ = Task;
  list_.InsertPath(Task, -1);
  ShowPanel();
  Changed();
}

void TToolPanel::OpenTasks() {
  // The dialog opens in the current task's folder, or in CurTaskDir when there is no current task
  // or its folder is gone.
  std::string Folder = ExtractFilePath(current_);
  if (Folder.empty() || !DirectoryExists(Folder, true)) Folder = CurTaskDir;
  QFileDialog Dialog(this, ZvTr(def_.OpenTitle), ToQ(Folder));
  Dialog.setObjectName(QStringLiteral("dlgOpenToolTask"));
  Dialog.setFileMode(QFileDialog::ExistingFiles);
  Dialog.setDefaultSuffix(QString::fromLatin1(def_.Ext));
  // The panel's extension is put into the filter text, and an entry for all files is added after a
  // "|".
  SetFileTypeItems(&Dialog, SafeFormat(_(def_.OpenFilter), {std::string(def_.Ext)}) + "|" + _("all|*.*"));
  if (Dialog.exec() != QDialog::Accepted) return;
  std::vector<std::string> Files;
  for (const QString& F : Dialog.selectedFiles()) Files.push_back(FromQ(F));
  if (Files.empty()) return;
  // The name that OpenFiles returns becomes the current task, which ShowPanel then looks for.
  current_ = list_.OpenFiles(Files, nullptr);
  ShowPanel();
  Changed();
}

void TToolPanel::EditTask() {
  if (current_.empty() || !dialogs_.EditTask) return;
  const std::string Task = dialogs_.EditTask(kind_, current_, this);
  if (Task.empty()) return;
  // The dialog may save under another name than it was given, so the file it returns becomes the
  // current task and goes into the list.
  current_ = Task;
  list_.InsertPath(Task, -1);
  ShowPanel();
  Changed();
}

// Does what EditTask does for a file that need not be current or in the list. current_ changes
// only once the dialog has saved a task, and only then is the result true.
bool TToolPanel::EditFile(const std::string& File) {
  if (!FileExists(File, true)) {
    ErrorDialog(MissingText(File));
    return false;
  }
  if (!dialogs_.EditTask) return false;
  const std::string Task = dialogs_.EditTask(kind_, File, this);
  if (Task.empty()) return false;
  current_ = Task;
  list_.InsertPath(Task, -1);
  ShowPanel();
  Changed();
  return true;
}

// Opens a task picked from the history for editing. When its file is gone, the user is told so at
// Pos, the name leaves the history, and the entry leaves the list if it is there.
void TToolPanel::OpenFromHistory(const std::string& Name, TPoint Pos) {
  const std::string File = MakeTaskFileName(Name, def_.Ext);
  if (FileExists(File, true)) {
    EditFile(File);
    return;
  }
  ErrorDialogAt(Pos, MissingText(File), dmActiveForm);
  history_.RemString(Name);
  // The history is searched by the name as picked, the list by the file name made from it.
  const int Index = list_.IndexOfTask(File);
  if (Index >= 0) {
    list_.SelectOnly(Index);
    list_.RemoveSelected();
  }
  ShowPanel();
  Changed();
}

void TToolPanel::RemoveFile(const std::string& File) {
  const int Index = list_.IndexOfTask(File);
  // A file that is not in the list leaves the selection and the fields untouched, and no change is
  // reported.
  if (Index < 0) return;
  // RemoveSelected goes by the selection, so the entry is selected alone first; otherwise the row
  // the user had selected would go.
  list_.SelectOnly(Index);
  const std::string Next = list_.RemoveSelected();
  // The name returned by RemoveSelected takes over only if the removed file was the current one.
  // In other cases ShowPanel goes back to the task that was current, although the selection was
  // moved above.
  if (current_ == File) current_ = Next;
  ShowPanel();
  Changed();
}

void TToolPanel::SortTasks() {
  if (list_.Count() == 0) return;
  if (!ConfirmDialogAt(At(bbSort, TCorner::TopRight), _("Sort tasks alphabetically?"), mbYes, dmActiveForm)) return;
  list_.SortBlocks();
  // The order changes but not the task shown, so the fields are not read again. The reload drops
  // the view's selection, and SyncSelectionToView sets it at the row where the focus is now.
  model_->Reload();
  list_.MirrorHistory(history_);
  SyncSelectionToView();
  Changed();
}

void TToolPanel::MoveTask(int Step) {
  // Alt+Up and Alt+Down arrive here without a look at the buttons, so the selection is checked
  // again. Step is -1 for up and 1 for down.
  if (list_.SelectedCount() == 0) return;
  list_.MoveSelected(Step);
  model_->Reload();
  list_.MirrorHistory(history_);
  SyncSelectionToView();
  Changed();
}

void TToolPanel::RemoveTask() {
  // The Delete key comes here too, even while the Remove button is off.
  if (list_.Count() == 0 || list_.SelectedCount() == 0) return;
  if (!ConfirmDialogAt(At(bbRemove, TCorner::BottomRight), _("Remove selected items from list?"), mbYes,
                       dmActiveForm)) {
    return;
  }
  // The name returned is the task to show next, and ShowPanel looks for it.
  current_ = list_.RemoveSelected();
  ShowPanel();
  Changed();
}

void TToolPanel::RemoveAllTasks() {
  if (list_.Count() == 0) return;
  if (!ConfirmDialogAt(At(bbRemAll, TCorner::BottomRight), _("Remove all items from list?"), mbYes, dmActiveForm))
    return;
  list_.Clear();
  // current_ goes with the entries, so that no command works on a task that is no longer listed.
  current_.clear();
  ShowPanel();
  Changed();
}

void TToolPanel::NewScheduledTask() {
  // ScheduleTask is empty when there is no user manager, so it is tested before it is called.
  if (current_.empty() || !ScheduleTask || !info_.CanStart) return;
  ScheduleTask(kind_, current_);
}

void TToolPanel::CreateShortcut() {
  if (current_.empty()) return;
  // The plan holds both the question and the link file, so the user is asked before anything is
  // written, and the file made is the planned one.
  const TToolShortcut Plan = PlanToolShortcut(kind_, current_, GetDesktopFolder());
  QWidget* Anchor = edFrom;
  if (!ConfirmDialogAt(At(Anchor, TCorner::BottomLeft), Plan.Question, mbYes, dmActiveForm)) return;
  const int32_t Result = CreateToolShortcut(kind_, current_, Plan.LinkFile, ProgramFile);
  // Zero means success and shows nothing; another result is turned into a text for the user.
  if (Result != 0) ErrorDialogAt(At(Anchor, TCorner::BottomLeft), ToolShortcutErrorText(Result), dmActiveForm);
}

void TToolPanel::StartTask() {
  if (!info_.CanStart || !dialogs_.StartTask) return;
  // A copy, because an implementation may call Done before StartTask returns, and Done sets
  // current_ anew. OnRunStarted still gets the task that was started.
  const std::string Task = current_;
  if (kind_ == tkVerify &&
      !ConfirmDialogAt(At(bbStart, TCorner::BottomRight),
                       SafeFormat(_("Start verify task \"%s\"?"), {ExtractFileName(Task)}), mbYes, dmActiveForm)) {
    return;
  }
  std::string Message;
  // The control the run was started from has the keyboard again at its
  // end: Start goes off for the run, and Qt hands its focus on.
  const QPointer<QWidget> Starter = ControlWithTheKeyboard();
  // Done reads current_ and not Task: the user may have selected another entry during the run, and
  // the panel should keep showing that one.
  const bool Started = dialogs_.StartTask(
      kind_, Task,
      [this, Starter](int) {
        // The run wrote its log and may have changed the task's counters.
        ShowTaskInfo(current_);
        TLogView::UpdateLogView();
        // Starter is null when no control had the focus or when that control has been deleted
        // since; the window is passed in its place.
        TakeBackLostFocus(Starter ? Starter.data() : window());
      },
      Message);
  if (!Started) {
    // A start can fail without a message, and then no box is shown.
    if (!Message.empty()) ErrorDialog(Message);
    return;
  }
  if (OnRunStarted) OnRunStarted(Task);
  // RunFree is asked again now that the run has started. The panel does this itself, since
  // starting a task does not emit listChanged.
  EnableButtons();
}

// ---- TToolsPage ---------------------------------------------------------------------------

TToolsPage::TToolsPage(TToolDialogs& Dialogs, TLogView& Logs, QWidget* Parent) : QWidget(Parent), logs_(Logs) {
  setObjectName(QStringLiteral("tsTools"));
  auto* Bar = new QHBoxLayout();
  Bar->setObjectName(QStringLiteral("layToolButtons"));
  auto* Group = new QButtonGroup(this);
  Group->setExclusive(true);
  const char* Names[] = {"sbRestore", "sbVerify", "sbCleanup"};
  const char* Texts[] = {N_("Restore"), N_("Verify"), N_("Clean up")};
  const char* Hints[] = {N_("Restore files"), N_("Verify files"), N_("Clean up backup directory")};
  pcTools = new QStackedWidget(this);
  pcTools->setObjectName(QStringLiteral("pcTools"));
  for (int I = 0; I < 3; ++I) {
    auto* B = new QToolButton(this);
    B->setObjectName(QString::fromLatin1(Names[I]));
    ReadAsChoice(B);
    B->setText(ZvTr(Texts[I]));
    B->setToolTip(ZvTr(Hints[I]));
    B->setCheckable(true);
    B->setToolButtonStyle(Qt::ToolButtonTextOnly);
    Group->addButton(B, I);
    Bar->addWidget(B);
    buttons_[static_cast<size_t>(I)] = B;
    panels_[static_cast<size_t>(I)] = new TToolPanel(static_cast<TToolKind>(I), Dialogs, pcTools);
    pcTools->addWidget(panels_[static_cast<size_t>(I)]);
  }
  ReadAsChoices(Group);
  Bar->addStretch(1);
  sbViewLog = new QToolButton(this);
  sbViewLog->setObjectName(QStringLiteral("sbViewLog"));
  sbViewLog->setText(ZvTr("Show log"));
  sbViewLog->setToolButtonStyle(Qt::ToolButtonTextOnly);
  Bar->addWidget(sbViewLog);
  auto* Layout = new QVBoxLayout(this);
  Layout->setObjectName(QStringLiteral("layTools"));
  Layout->setContentsMargins(0, 0, 0, 0);
  Layout->addLayout(Bar);
  Layout->addWidget(pcTools, 1);
  // Toggled, not clicked: a screen reader toggles the buttons.
  connect(Group, &QButtonGroup::idToggled, this, [this](int Id, bool Checked) {
    // A switch toggles two buttons, one off and one on, and only the one going on counts. While
    // ShowPanel itself checks a button, switching_ keeps this from calling it a second time.
    if (Checked && !switching_) ShowPanel(Id);
  });
  connect(sbViewLog, &QToolButton::clicked, this, [this] { ShowLog(); });
  // The log button depends on a panel's current task, so a change in a panel updates the page's
  // buttons as well.
  for (TToolPanel* P : panels_) connect(P, &TToolPanel::listChanged, this, [this] { EnableButtons(); });
}

TToolsPage::~TToolsPage() = default;

// A stack without pages gives -1, which is raised to 0, the first panel.
TToolKind TToolsPage::Shown() const { return static_cast<TToolKind>(std::max(pcTools->currentIndex(), 0)); }

void TToolsPage::ShowPanel(int Index) {
  // An index outside 0 to 2 stands for the panel shown now: ShowPanel(-1) reads that one again.
  const int I = Index < 0 || Index > 2 ? static_cast<int>(Shown()) : Index;
  switching_ = true;
  buttons_[static_cast<size_t>(I)]->setChecked(true);
  switching_ = false;
  ShowStackPage(pcTools, I);
  // Switching also refreshes the panel, so entries put in by Load show up here.
  panels_[static_cast<size_t>(I)]->ShowPanel();
  // Comes after the switch, because the log button goes by the panel that is shown.
  EnableButtons();
  const TToolPanelDef& Def = ToolPanelDef(static_cast<TToolKind>(I));
  // Help names the panel as its button does: the cleanup panel's title
  // ("Delete files") would read as a command there.
  emit panelShown(ZvTr(Def.Title), WithoutMnemonic(buttons_[static_cast<size_t>(I)]->text()), Def.HelpContext);
}

std::string TToolsPage::CurrentLogName() const {
  const TToolPanel* P = panels_[Shown()];
  // Without a current task the name is empty, and ShowLog then does nothing.
  if (P->CurrentTask().empty()) return {};
  // The log name is made from the section of the panel's kind and the task, so it follows both the
  // panel shown and its current task.
  return GetSectionLogName(ToolPanelDef(Shown()).Section, P->CurrentTask());
}

void TToolsPage::ShowLog() {
  const std::string Log = CurrentLogName();
  if (Log.empty()) return;
  logs_.ShowLog(this, Log, false);
}

void TToolsPage::EnableButtons() {
  // The hidden panels are included: a run started in one of them affects Start in the others too.
  for (TToolPanel* P : panels_) P->EnableButtons();
  const TToolPanel* P = panels_[Shown()];
  sbViewLog->setEnabled(!P->CurrentTask().empty());
  // The task's own log hint comes first; the general text stands in when it is empty.
  SetToolTipOfLines(sbViewLog,
                    ToQ(P->Info().LogHint.empty() ? std::string(_("Show log file")) : P->Info().LogHint));
}
