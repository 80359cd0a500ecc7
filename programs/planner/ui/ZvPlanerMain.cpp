/*
 * Edits the list of backup schedules in memory and hands the result back to the caller. Prepare
 * must run before the window is shown: it copies the settings into settings_, whose schedule
 * vector the list model reads by reference. Picking a row copies that schedule into the input
 * fields; Add and Replace check the fields, build a schedule from them and store it in the vector.
 * After such a change the list is refilled, which also selects a row and loads it again. Nothing
 * is written to the settings file here; main.cpp fetches the edited copy through Settings() when
 * the window has closed.
 */
#include "programs/planner/ui/ZvPlanerMain.h"

#include <sys/stat.h>

#include <QFileDialog>
#include <QKeyEvent>
#include <QShortcut>
#include <QShowEvent>
#include <QTimer>
#include <ctime>

#include "BuildInfo.h"
#include "core/ErrorTexts.h"
#include "core/FileScan.h"
#include "core/MessageBox.h"
#include "core/PathUtils.h"
#include "core/ProgramInfo.h"
#include "core/ShellUtils.h"
#include "core/StringUtils.h"
#include "core/Translate.h"
#include "core/WinExecute.h"
#include "core/ZvSettings.h"
#include "programs/common/CompanionHelpers.h"
#include "programs/planner/PlanerCommandLine.h"
#include "programs/planner/PlanerStep.h"
#include "scheduler/WinTaskScheduler.h"
#include "ui/common/FormUtils.h"
#include "ui/common/UiTexts.h"
#include "ui/common/ZvUtils.h"
#include "ui/scheduler/DesktopIconDlg.h"
#include "ui_ZvPlanerMain.h"

namespace zvplaner {

namespace {

// The value of the steps field that turns the weekday choice on; with other values the schedule
// has no first day.
constexpr int kWeekdayMode = 7;

// Message boxes of texts that hold a name or a path: the empty caption keeps
// a "|" in them from being taken for the caption's end.
void Error(const std::string& Text) { ErrorDialog("|" + Text); }
void Info(const std::string& Text) { InfoDialog("|" + Text); }
bool Confirm(const std::string& Text) { return ConfirmDialog("|" + Text); }

// The date of the running program file, for the about box.
std::string ProgramDate() {
  // stat follows the /proc/self/exe link, so the time is that of the program file itself. If it
  // fails, the date is left empty.
  struct stat St {};
  if (stat("/proc/self/exe", &St) != 0) return {};
  struct tm Tm {};
  localtime_r(&St.st_mtime, &Tm);
  char Text[16];
  std::strftime(Text, sizeof Text, "%Y-%m-%d", &Tm);
  return Text;
}

}  // namespace

// --- List model -------------------------------------------------------------

int TPlanerScheduleModel::rowCount(const QModelIndex& Parent) const {
  // A flat table: rows have no children, so a valid parent gets 0. The count comes from the
  // window's vector at the moment of the call.
  return Parent.isValid() ? 0 : static_cast<int>(schedules_.size());
}

int TPlanerScheduleModel::columnCount(const QModelIndex& Parent) const {
  return Parent.isValid() ? 0 : static_cast<int>(ScheduleColumnTitles().size());
}

QVariant TPlanerScheduleModel::data(const QModelIndex& Index, int Role) const {
  // The row is checked against the vector as it is now, because the window changes the vector
  // before it calls Reload.
  if (!Index.isValid() || Index.row() >= rowCount()) return {};
  // The row number itself, whatever the column.
  if (Role == Qt::UserRole) return Index.row();
  if (Role != Qt::DisplayRole && Role != Qt::AccessibleTextRole) return {};
  const TSchedTask& Sched = schedules_[Index.row()];
  // A screen reader reads the short marks of the narrow columns in words.
  if (Role == Qt::AccessibleTextRole) {
    switch (Index.column()) {
      case 2: return ToQ(Sched.Active ? _("Active") : _("Not active"));
      case 5:
        // FirstDay 0 means no weekday; the break then leads to the same text the list displays.
        if (Sched.FirstDay > 0) return ToQ(LongDayName(Sched.FirstDay));
        break;
      case 6: return ToQ(Sched.Diff ? _("Differential") : _("Incremental"));
      default: break;
    }
  }
  const auto Texts = ScheduleRowTexts(Sched);
  return Index.column() < static_cast<int>(Texts.size()) ? ToQ(Texts[Index.column()]) : QVariant();
}

QVariant TPlanerScheduleModel::headerData(int Section, Qt::Orientation Orientation, int Role) const {
  if (Orientation != Qt::Horizontal || (Role != Qt::DisplayRole && Role != Qt::AccessibleTextRole)) return {};
  const auto Titles = ScheduleColumnTitles();
  // The titles are indexed by section below, so a section past the last title ends here.
  if (Section >= static_cast<int>(Titles.size())) return {};
  // The narrow column of the "A" marks shows no title; a screen reader
  // still reads what it holds.
  if (Role == Qt::AccessibleTextRole && Titles[Section].empty()) return ToQ(_("Active"));
  return ToQ(Titles[Section]);
}

void TPlanerScheduleModel::Reload() {
  // The window has already changed the vector, so there are no single row changes to report and
  // the whole model is reset. The view loses its current row by this; FillScheduleList selects one
  // again afterwards.
  beginResetModel();
  endResetModel();
}

// --- Window -----------------------------------------------------------------

THauptForm::THauptForm(QWidget* Parent) : TZvDialog(Parent), ui(std::make_unique<Ui::THauptForm>()) {
  ui->setupUi(this);
  setWindowFlag(Qt::WindowMinMaxButtonsHint, false);
  // The model keeps a reference to this vector. Prepare assigns new contents to settings_ but the
  // member stays the same object, so the reference holds for the window's life.
  model_ = new TPlanerScheduleModel(settings_.Schedules, this);
  ui->lvSchedules->setModel(model_);
  ui->lvSchedules->setSelectionMode(QAbstractItemView::SingleSelection);
  ui->btnStart->hide();
  FillWeekDays();
  Retranslate();

  // A click loads the row even if it is already the current one; activated adds the keyboard's
  // way. Setting the current row from code sends neither signal, so FillScheduleList calls
  // ShowSchedule itself.
  connect(ui->lvSchedules, &QTreeView::clicked, this, [this](const QModelIndex& I) { ShowSchedule(I.row()); });
  connect(ui->lvSchedules, &QTreeView::activated, this, [this](const QModelIndex& I) { ShowSchedule(I.row()); });
  connect(ui->lvSchedules, &QTreeView::doubleClicked, this, [this](const QModelIndex&) { EditTask(); });
  connect(ui->edSteps, &QSpinBox::valueChanged, this, &THauptForm::StepsChanged);
  connect(ui->cbWeekDay, &QComboBox::activated, this, [this](int Index) {
    // The blank item means "no weekday"; closing the list on it picks Monday.
    if (Index == 0 && ui->cbWeekDay->isEnabled()) ui->cbWeekDay->setCurrentIndex(1);
    // activated comes only from the user's choice, so the blank that StepsChanged sets from code
    // does not overwrite the remembered day.
    if (ui->cbWeekDay->currentIndex() > 0) lastWd_ = ui->cbWeekDay->currentIndex();
  });
  connect(ui->btnAdd, &QPushButton::clicked, this, &THauptForm::AddSchedule);
  connect(ui->btnReplace, &QPushButton::clicked, this, &THauptForm::ReplaceSchedule);
  connect(ui->btnRemove, &QPushButton::clicked, this, &THauptForm::RemoveSchedule);
  connect(ui->btnReset, &QPushButton::clicked, this, &THauptForm::ClearScheduleInput);
  connect(ui->btnSelTask, &QPushButton::clicked, this, &THauptForm::SelectTask);
  connect(ui->bbEdit, &QPushButton::clicked, this, &THauptForm::EditTask);
  connect(ui->btnCreateTask, &QPushButton::clicked, this, &THauptForm::CreateTask);
  connect(ui->btnShowTasks, &QPushButton::clicked, this, &THauptForm::ShowTasks);
  connect(ui->btnShortcut, &QPushButton::clicked, this, &THauptForm::CreateShortcut);
  connect(ui->btInfo, &QPushButton::clicked, this, &THauptForm::ShowInfo);
  connect(ui->bbHelp, &QPushButton::clicked, this, [] { ShowHelpTopic("zv-planer.html"); });
  auto* Help = new QShortcut(QKeySequence(Qt::Key_F1), this);
  connect(Help, &QShortcut::activated, this, [] { ShowHelpTopic("zv-planer.html"); });
  // Quitting and cancelling give the same result: changes are already in settings_ when a button
  // has made them, and there is no way out that discards them.
  connect(ui->btnQuit, &QPushButton::clicked, this, [this] { done(mrOk); });
  SetCancelResult(mrOk);
}

// Defined here because the unique_ptr needs the complete Ui::THauptForm to delete it, and the
// header only declares that class.
THauptForm::~THauptForm() = default;

void THauptForm::Retranslate() {
  ui->retranslateUi(this);
  setWindowTitle(ZvTr("Configure backup schedules") + ToQ(BitnessText()) + " (" +
                 ToQ(VersionText(ZV_VERSION_TEXT, 3)) + ")");
  // The weekday names come from LongDayName and not from the form, so retranslateUi does not renew
  // them.
  FillWeekDays();
}

void THauptForm::FillWeekDays() {
  // Read before clear(), which drops the current index. The first filling finds -1 and picks
  // Monday; later ones keep the old choice, the blank item included.
  const int Current = ui->cbWeekDay->currentIndex();
  ui->cbWeekDay->clear();
  // The names as they are: a screen reader reads a blank before them too.
  ui->cbWeekDay->addItem(QString());
  // With the blank item at index 0, the index equals the weekday number: day 3 stands at index 3.
  // ScheduleFromFields and ShowSchedule rely on this.
  for (int Day = 1; Day <= 7; ++Day) ui->cbWeekDay->addItem(ToQ(LongDayName(Day)));
  ui->cbWeekDay->setCurrentIndex(Current < 0 ? 1 : Current);
}

void THauptForm::Prepare(const TPlanerSettings& Settings, const std::string& ZvPath,
                         const std::string& OwnProgram, TWinTaskScheduler* Scheduler,
                         int32_t SchedStatus, TPlanerWindowHooks Hooks) {
  settings_ = Settings;
  zvPath_ = ZvPath;
  ownProgram_ = OwnProgram;
  scheduler_ = Scheduler;
  schedStatus_ = SchedStatus;
  hooks_ = std::move(Hooks);
  // Either a working scheduler or a wizard is enough to enable the buttons. Without both, their
  // tooltips give the reason from the status.
  tasksAvailable_ = (scheduler_ != nullptr && schedStatus_ >= 0) || hooks_.TaskWizard != nullptr;
  ui->btnCreateTask->setEnabled(tasksAvailable_);
  ui->btnShowTasks->setEnabled(tasksAvailable_);
  const QString Off = tasksAvailable_ ? QString() : ToQ(SchedulingOffText(schedStatus_));
  ui->btnCreateTask->setToolTip(Off);
  ui->btnShowTasks->setToolTip(Off);
  // A negative coordinate stands for no stored place; the window then stays where it would open by
  // itself.
  if (settings_.Left >= 0 && settings_.Top >= 0) SetPosition(TPoint{settings_.Left, settings_.Top});
  // The active marks are set before the list is filled, so the first filling already shows them.
  if (tasksAvailable_) RefreshActive();
  FillScheduleList(0);
}

void THauptForm::showEvent(QShowEvent* Event) {
  TZvDialog::showEvent(Event);
  // Spontaneous events come from the window system, for example when a minimized window returns.
  // Only the first show by the program goes on, so the message below appears once.
  if (shown_ || Event->spontaneous()) return;
  shown_ = true;
  if (schedStatus_ >= 0) return;
  // Without a user service manager the schedules can still be edited and
  // run from shortcuts; only scheduling them waits for the manager.
  QTimer::singleShot(0, this, [this] {
    // The zero timer runs this from the event loop, after the show event has ended, so the message
    // box does not open in the middle of showing the window.
    if (schedStatus_ != kSchedServiceNotRunning) {
      Error(ProgramVersionText(3) + "\r\n" + TaskSchedulerErrorText(schedStatus_));
      return;
    }
    // A session without a user manager is common (a container, a remote
    // desktop): nothing is wrong with the planner, so it informs.
    Info(SchedulingOffText(schedStatus_) + "\r\n" +
         _("The schedules can still be made here, and run with a desktop shortcut or with "
           "\"zvplaner <name>\"."));
  });
}

TPlanerSettings THauptForm::Settings() const {
  TPlanerSettings Result = settings_;
  // A window that was never shown has no real position; the stored one is then passed on
  // unchanged.
  if (shown_) {
    Result.Left = pos().x();
    Result.Top = pos().y();
  }
  return Result;
}

void THauptForm::RefreshActive() {
  // Without a task folder the marks stay as they are.
  if (!scheduler_ || !scheduler_->TaskFolder()) return;
  TWinTaskFolder& Folder = *scheduler_->TaskFolder();
  // The folder is read anew first, since the wizard may have added or removed tasks since the last
  // look.
  Folder.Refresh();
  SetActiveSchedules(settings_.Schedules, ActiveScheduleNames(Folder, ownProgram_));
}

void THauptForm::FillScheduleList(int Row) {
  // Reload comes first because it drops the selection. Loading the row at the end replaces
  // whatever stood in the input fields.
  model_->Reload();
  for (int Column = 0; Column < model_->columnCount(); ++Column)
    ui->lvSchedules->resizeColumnToContents(Column);
  if (settings_.Schedules.empty()) {
    ClearScheduleInput();
    return;
  }
  // Lets callers pass a row that no longer exists: after the last of three schedules is removed,
  // row 2 becomes row 1.
  Row = std::clamp(Row, 0, static_cast<int>(settings_.Schedules.size()) - 1);
  SelectRow(Row);
  ShowSchedule(Row);
}

void THauptForm::SelectRow(int Row) {
  const QModelIndex Index = model_->index(Row, 0);
  ui->lvSchedules->setCurrentIndex(Index);
  ui->lvSchedules->scrollTo(Index);
}

int THauptForm::SelectedRow() const {
  // -1 when no row is current; callers test for that before they index the vector.
  const QModelIndex Index = ui->lvSchedules->currentIndex();
  return Index.isValid() ? Index.row() : -1;
}

void THauptForm::ShowSchedule(int Index) {
  if (Index < 0 || Index >= static_cast<int>(settings_.Schedules.size())) return;
  const TSchedTask& S = settings_.Schedules[Index];
  ui->leName->setText(ToQ(S.SName));
  ui->leTask->setText(ToQ(S.Task));
  ui->edCycles->setValue(S.Cycles);
  (S.Diff ? ui->rbDiff : ui->rbIncr)->setChecked(true);
  // Must be set before the steps, because StepsChanged takes the day from lastWd_. A schedule
  // without a weekday gets 1, so Monday is offered if the user switches to weekday mode.
  lastWd_ = S.FirstDay >= 1 && S.FirstDay <= 7 ? S.FirstDay : 1;
  ui->edSteps->setValue(S.Steps);
  // Called directly as well, since the spin box sends no signal when the value stays the same.
  // Between two weekday schedules the day would otherwise not follow.
  StepsChanged(S.Steps);
  if (S.Steps == kWeekdayMode) ui->cbWeekDay->setCurrentIndex(lastWd_);
  ui->cbSilent->setChecked(S.Silent);
  ui->leName->setFocus();
}

void THauptForm::ClearScheduleInput() {
  ui->leName->clear();
  ui->leTask->clear();
  ui->edCycles->setValue(2);
  // As in ShowSchedule, the day comes before the steps that read it.
  lastWd_ = 1;
  ui->edSteps->setValue(kWeekdayMode);
  StepsChanged(kWeekdayMode);
  ui->cbSilent->setChecked(false);
  ui->rbIncr->setChecked(true);
  ui->leName->setFocus();
}

void THauptForm::StepsChanged(int Steps) {
  // The day survives a change of mode: with Wednesday chosen, 7 shows index 3, 5 shows the
  // disabled blank item, and 7 again brings Wednesday back.
  const bool Weekdays = Steps == kWeekdayMode;
  ui->cbWeekDay->setEnabled(Weekdays);
  ui->cbWeekDay->setCurrentIndex(Weekdays ? lastWd_ : 0);
}

int THauptForm::FindScheduleItem(const std::string& Name) const {
  return FindSchedule(settings_.Schedules, Name);
}

TSchedTask THauptForm::ScheduleFromFields() const {
  // Only the input fields are carried over. The rest, such as the active mark, starts with its
  // default, which is why Add and Replace call RefreshActive afterwards.
  TSchedTask S;
  S.SName = Trim(FromQ(ui->leName->text()));
  S.Task = FromQ(ui->leTask->text());
  S.Cycles = ui->edCycles->value();
  S.Steps = ui->edSteps->value();
  S.FirstDay = ui->cbWeekDay->isEnabled() ? ui->cbWeekDay->currentIndex() : 0;
  S.Diff = ui->rbDiff->isChecked();
  S.Silent = ui->cbSilent->isChecked();
  return S;
}

int THauptForm::CheckScheduleInput(int ReplaceIndex) {
  std::string Message;
  // The leading :: calls the free function; without it the name would mean this method.
  // ReplaceIndex is -1 for a new schedule, otherwise the row about to be replaced.
  const int Result = ::CheckScheduleInput(settings_.Schedules, ReplaceIndex, ScheduleFromFields(), Message);
  if (Result == 0) return 0;
  Error(Message);
  switch (Result) {
    case 1: ui->leName->setFocus(); break;
    // Postponed to the event loop, so the check returns its failure first and the caller stops.
    // Choosing a file then only fills the field; the user presses the button again.
    case 2: QTimer::singleShot(0, this, &THauptForm::SelectTask); break;
    case 3: ui->edCycles->setFocus(); break;
    default: ui->edSteps->setFocus(); break;
  }
  return Result;
}

void THauptForm::AddSchedule() {
  if (CheckScheduleInput(-1) != 0) return;
  settings_.Schedules.push_back(ScheduleFromFields());
  RefreshActive();
  FillScheduleList(static_cast<int>(settings_.Schedules.size()) - 1);
  // The reader goes on from the row it has just read, not from a field.
  ui->lvSchedules->setFocus(Qt::OtherFocusReason);
}

void THauptForm::ReplaceSchedule() {
  // The selected row is replaced, whatever name the field holds, so a schedule can be renamed this
  // way. The question names the stored schedule, not the new input.
  const int Row = SelectedRow();
  if (Row < 0 || CheckScheduleInput(Row) != 0) return;
  if (!Confirm(SafeFormat(_("Replace and reset selected backup schedule \"%s\"?"),
                                {settings_.Schedules[Row].SName})))
    return;
  // New settings start the rotation afresh: the counters are reset.
  settings_.Schedules[Row] = ScheduleFromFields();
  RefreshActive();
  FillScheduleList(Row);
}

void THauptForm::RemoveSchedule() {
  const int Row = SelectedRow();
  if (Row < 0) return;
  if (!Confirm(SafeFormat(_("Remove selected backup schedule \"%s\" from list?"),
                                {settings_.Schedules[Row].SName})))
    return;
  // The next schedule moves up into the same row and gets selected; if the last one was removed,
  // FillScheduleList falls back to the one before it.
  settings_.Schedules.erase(settings_.Schedules.begin() + Row);
  FillScheduleList(Row);
}

void THauptForm::SelectTask() {
  const std::string Current = FromQ(ui->leTask->text());
  // Browsing starts beside the task already named in the field, or in the job folder when the
  // field is empty.
  const std::string Dir = Current.empty() ? settings_.JobDir : ExtractFilePath(Current);
  QFileDialog Dialog(this, ZvTr("Select backup task"), ToQ(Dir));
  Dialog.setOption(QFileDialog::DontUseNativeDialog, true);
  Dialog.setFileMode(QFileDialog::ExistingFile);
  Dialog.setDefaultSuffix("buj");
  Dialog.setNameFilters({ZvTr("Backup tasks") + " (*.buj)", ZvTr("all") + " (*)"});
  if (Dialog.exec() != QDialog::Accepted || Dialog.selectedFiles().isEmpty()) return;
  ui->leTask->setText(Dialog.selectedFiles().first());
}

void THauptForm::EditTask() {
  const int Row = SelectedRow();
  if (Row < 0 || zvPath_.empty()) return;
  // The task comes from the stored schedule, not from the input field, so a path not yet added or
  // replaced is not the one opened.
  const std::vector<std::string> Args = {zvPath_, settings_.Schedules[Row].Task, "/startapp:zvplaner",
                                         "/edit"};
  if (hooks_.StartProgram) {
    hooks_.StartProgram(Args);
    return;
  }
  try {
    StartProcess(Args, "").Reset();
  } catch (const EProcessError& E) {
    Error(E.what());
  }
}

void THauptForm::CreateTask() {
  const std::string Name = Trim(FromQ(ui->leName->text()));
  // An empty name is let through to the wizard; only a name with forbidden characters is refused.
  if (!IsValidFileName(Name) && !Name.empty()) {
    Error(SafeFormat(_("\"%s\" contains invalid characters (%s)!"),
                           {Name, std::string("* ? < > : \" / \\ |")}));
    return;
  }
  if (!hooks_.TaskWizard) {
    Info(_("The scheduled-task wizard is not available in this program yet."));
    return;
  }
  hooks_.TaskWizard(-1, settings_.JobDir, Name, DefaultStepOptions());
  // Done whatever the wizard returned, because the marks follow the tasks found in the folder. The
  // selected row is read before the refill resets it; without a selection, row 0 is taken.
  RefreshActive();
  FillScheduleList(std::max(SelectedRow(), 0));
}

void THauptForm::ShowTasks() {
  const std::string Name = Trim(FromQ(ui->leName->text()));
  if (!hooks_.TaskWizard) {
    Info(_("The scheduled-task wizard is not available in this program yet."));
    return;
  }
  // Result 4 asks for another run. The hook in main.cpp remembers it and passes it on as Retry, so
  // results of 4 and then 0 mean two runs, the second one as a retry.
  while (hooks_.TaskWizard(0, settings_.JobDir, Name, DefaultStepOptions()) == 4) {
  }
  RefreshActive();
  FillScheduleList(std::max(SelectedRow(), 0));
}

bool PlanerShortcutDialog(const std::string& Caption, const std::string& Tasks, TPlanerShortcut& Shortcut) {
  // A shortcut starts a schedule, never an automatic backup instead.
  int AutoTask = -1;
  // The dialog takes blank-separated task names.
  return ShowDesktopIconDialog(Caption, QuoteIfBlank(Tasks), std::string(), Shortcut.Name, Shortcut.Description,
                               Shortcut.Options, Shortcut.RunAsAdmin, AutoTask);
}

void THauptForm::CreateShortcut() {
  const std::string Name = Trim(FromQ(ui->leName->text()));
  if (Name.empty()) return;
  TPlanerShortcut Shortcut = DefaultPlanerShortcut(Name, DefaultStepOptions());
  // Without a dialog the default shortcut is used as it is; a cancelled dialog ends here before
  // anything is written.
  if (hooks_.ShortcutDialog &&
      !hooks_.ShortcutDialog(_("Create desktop shortcut for alternating backup"), Name, Shortcut))
    return;
  const std::string Desktop = hooks_.DesktopDir.empty() ? GetDesktopFolder() : hooks_.DesktopDir;
  // The file follows the shortcut's name, which the dialog may have changed, while Name still says
  // which schedule it starts.
  const std::string File = PlanerShortcutFile(Desktop, Shortcut.Name);
  if (FileExists(File, false) &&
      !Confirm(SafeFormat(_("Replace existing desktop shortcut: %s?"), {Shortcut.Name})))
    return;
  const HRESULT Result = CreatePlanerShortcut(File, ownProgram_, Name, Shortcut, settings_.JobDir);
  if (Result < 0) {
    // A negative HRESULT means failure. Its low 16 bits hold the error code: 0x80070005 gives 5.
    Error(_("Error creating desktop shortcut!") + std::string("\r\n") +
                SystemErrorText(static_cast<uint32_t>(Result) & 0xFFFF));
    return;
  }
  NotifyShellChanged();
}

void THauptForm::ShowInfo() {
  InfoDialogAt(ToTPoint(CornerPos(ui->rgMode, TCorner::BottomRight)),
               AboutText(zvPath_, ProgramDate(), 3), dmActiveForm);
}

}  // namespace zvplaner
