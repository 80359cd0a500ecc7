/*
 * Shows the scheduler's tasks in a list with a details area below it and turns button clicks into
 * calls on logic_, which holds the rows, the selection and the texts to show. A command changes
 * logic_ first; ShowRows then rebuilds the list from it and ends in ShowDetails, which fills the
 * fields and enables the buttons. Each list item carries its task's folder index, which is how a
 * click finds its way back to logic_. While filling_ is set, selection signals caused by the
 * rebuild are ignored. Build has to run before Retranslate and ShowRows, since both use the
 * widgets it creates.
 */
#include "ui/main/SchedTasksPage.h"

#include <QComboBox>
#include <QCursor>
#include <QEvent>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>
#include <QStyle>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "core/FileScan.h"
#include "core/MessageBox.h"
#include "core/PathUtils.h"
#include "core/SettingsLocations.h"
#include "core/StringUtils.h"
#include "core/Translate.h"
#include "scheduler/WinTaskScheduler.h"
#include "ui/common/FormUtils.h"
#include "ui/common/UiTexts.h"

namespace {

// With auto-default off, Enter does not press the button merely because it has the focus, should
// the page sit in a dialog.
QPushButton* NewButton(QWidget* Parent, const char* Name) {
  auto* Button = new QPushButton(Parent);
  Button->setObjectName(QString::fromLatin1(Name));
  Button->setAutoDefault(false);
  return Button;
}

// Makes a read-only field together with its label: the field is returned, the label comes back
// through Label. Both belong to Parent; the label's text is left empty for Retranslate or
// ShowDetails.
QLineEdit* NewField(QWidget* Parent, const char* Name, QLabel*& Label) {
  auto* Field = new QLineEdit(Parent);
  Field->setObjectName(QString::fromLatin1(Name));
  Field->setReadOnly(true);
  Label = new QLabel(Parent);
  // Skips the two-letter prefix of the field's name: "edCreated" gives "lblCreated". Name must
  // therefore have at least two characters.
  Label->setObjectName(QStringLiteral("lbl") + QString::fromLatin1(Name + 2));
  Label->setBuddy(Field);
  return Field;
}

TPoint At(const QWidget* Control, TCorner Corner) { return ToTPoint(CornerPos(Control, Corner)); }

// The XML filter of the export and the import.
QString XmlFilter() {
  // QFileDialog separates filters by ";;". With untranslated texts the result reads "XML files
  // (*.xml);;all (*)".
  return ToQ(SafeFormat(_("XML files (*.%s)"), {"xml"})) + QStringLiteral(";;") + ZvTr("all") +
         QStringLiteral(" (*)");
}

}  // namespace

// Scheduler may be null. The page keeps the bare pointer without taking ownership and hands the
// same one to logic_.
TSchedTasksPage::TSchedTasksPage(TWinTaskScheduler* Scheduler, const std::string& ProgramFile, TLinks Links,
                                 QWidget* Parent)
    : QWidget(Parent), scheduler_(Scheduler), logic_(Scheduler, ProgramFile, CurTaskDir), links_(std::move(Links)) {
  setObjectName(QStringLiteral("tsScheduler"));
  Build();
  Retranslate();
  // The manager is asked when the page is shown, not while the window is
  // built: each task costs calls of systemctl.
  laService->setVisible(scheduler_ == nullptr);
  // Shows what logic_ holds before its first UpdateView. The call is needed even for an empty
  // list, because ShowDetails at its end sets which buttons are enabled.
  ShowRows();
}

TSchedTasksPage::~TSchedTasksPage() = default;

QString TSchedTasksPage::NotRunningText() { return ToQ(UserManagerOffHint()); }

// Both functions move into logic_, and the page keeps no copy. They are tested separately:
// WizardReady looks at Wizard, DeleteTrigger() at WizardDeleteTrigger.
void TSchedTasksPage::SetWizard(TWizard Wizard, TDeleteTrigger DeleteTrigger) {
  logic_.Wizard = std::move(Wizard);
  logic_.WizardDeleteTrigger = std::move(DeleteTrigger);
}

// Creates the widgets, connects them and lays them out, once per page. Texts are left to
// Retranslate, so that a change of language can set them again without new widgets.
void TSchedTasksPage::Build() {
  laService = new QLabel(this);
  laService->setObjectName(QStringLiteral("laService"));
  laService->setWordWrap(true);
  laService->hide();

  lvTasks = new QTreeWidget(this);
  lvTasks->setObjectName(QStringLiteral("lvTasks"));
  lvTasks->setColumnCount(3);
  lvTasks->setRootIsDecorated(false);
  lvTasks->setUniformRowHeights(true);
  lvTasks->setSelectionMode(QAbstractItemView::SingleSelection);
  lvTasks->setSelectionBehavior(QAbstractItemView::SelectRows);
  lvTasks->setEditTriggers(QAbstractItemView::NoEditTriggers);
  // Sections must be clickable for sectionClicked to arrive. The tree's own sorting stays off: the
  // header just draws the arrow, and the order of the rows comes from logic_.
  lvTasks->header()->setSectionsClickable(true);
  lvTasks->header()->setSortIndicatorShown(true);
  lvTasks->header()->setStretchLastSection(false);
  lvTasks->header()->setSectionResizeMode(0, QHeaderView::Stretch);
  // The sample has the 16 characters of a date with time. Both time columns get its width plus 24
  // pixels, and the name column takes the rest.
  const int TimeWidth = lvTasks->fontMetrics().horizontalAdvance(QStringLiteral("0000-00-00 00:00")) + 24;
  lvTasks->header()->resizeSection(1, TimeWidth);
  lvTasks->header()->resizeSection(2, TimeWidth);
  // ClickColumn changes the order inside logic_; ShowRows then reads back both the rows and the
  // arrow to draw.
  connect(lvTasks->header(), &QHeaderView::sectionClicked, this, [this](int Column) {
    logic_.ClickColumn(Column);
    ShowRows();
  });
  // A screen reader selects rows without moving the current one: the row
  // selected last is shown.
  connect(lvTasks, &QTreeWidget::itemSelectionChanged, this, [this] {
    // ShowRows clears and reselects, which emits this signal too. Without the test, a rebuild
    // would change the selection in logic_ while the list is half filled.
    if (filling_) return;
    const QList<QTreeWidgetItem*> Selected = lvTasks->selectedItems();
    // When nothing is selected any more, logic_ and the details keep the last task.
    if (Selected.isEmpty()) return;
    // The folder index identifies the task, since row numbers change with the sorting; 0 shows its
    // first schedule. ShowDetails is enough here: a rebuild would delete the very items whose
    // selection is being reported.
    logic_.Select(Selected.last()->data(0, Qt::UserRole).toInt(), 0);
    ShowDetails();
  });
  // The press that begins the double click has already selected the row, so the details, and with
  // them CurrentTrigger, belong to that task.
  connect(lvTasks, &QTreeWidget::itemDoubleClicked, this,
          [this] { EditTask(logic_.Details().CurrentTrigger); });

  bbSchedNew = NewButton(this, "bbSchedNew");
  bbSchedEdit = NewButton(this, "bbSchedEdit");
  bbSchedDelete = NewButton(this, "bbSchedDelete");
  bbSchedRun = NewButton(this, "bbSchedRun");
  bbSchedExport = NewButton(this, "bbSchedExport");
  bbSchedImport = NewButton(this, "bbSchedImport");
  bbSchedUpdate = NewButton(this, "bbSchedUpdate");
  connect(bbSchedNew, &QPushButton::clicked, this, [this] { NewTask(); });
  connect(bbSchedEdit, &QPushButton::clicked, this, [this] { EditTask(logic_.Details().CurrentTrigger); });
  connect(bbSchedDelete, &QPushButton::clicked, this, [this] { DeleteTask(); });
  connect(bbSchedRun, &QPushButton::clicked, this, [this] { RunTask(); });
  connect(bbSchedExport, &QPushButton::clicked, this, [this] { ExportTask(); });
  connect(bbSchedImport, &QPushButton::clicked, this, [this] { ImportTask(); });
  connect(bbSchedUpdate, &QPushButton::clicked, this, [this] { UpdateView(); });
  auto* Update = new QShortcut(QKeySequence(Qt::Key_F5), this);
  // F5 works while the focus is on the page or one of its children, so other pages of the window
  // can use the key for themselves.
  Update->setContext(Qt::WidgetWithChildrenShortcut);
  connect(Update, &QShortcut::activated, this, [this] { UpdateView(); });

  laTrigger = new QLabel(this);
  laTrigger->setObjectName(QStringLiteral("laTrigger"));
  QFont Bold = laTrigger->font();
  Bold.setBold(true);
  laTrigger->setFont(Bold);
  edBuTask = NewField(this, "edBuTask", laBuTask);
  // Replaces the name NewField derived, "lblBuTask".
  laBuTask->setObjectName(QStringLiteral("laBuTask"));
  bbEditBuTask = NewButton(this, "bbEditBuTask");
  connect(bbEditBuTask, &QPushButton::clicked, this, [this] { EditBackupTask(); });
  edCreated = NewField(this, "edCreated", lblCreated);
  edUserAccount = NewField(this, "edUserAccount", lblUserAccount);
  edStatus = NewField(this, "edStatus", lblStatus);

  paTrgNr = new QLabel(this);
  paTrgNr->setObjectName(QStringLiteral("paTrgNr"));
  paTrgNr->setFont(Bold);
  laTriggerProp = new QLabel(this);
  laTriggerProp->setObjectName(QStringLiteral("laTriggerProp"));
  laTriggerProp->setWordWrap(true);
  laTriggerProp->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  laTriggerProp->setTextInteractionFlags(Qt::TextSelectableByMouse);
  // Reserves three text lines plus 8 pixels, so that stepping between schedules with short and
  // longer texts does not move the rest of the page.
  laTriggerProp->setMinimumHeight(laTriggerProp->fontMetrics().height() * 3 + 8);
  bbTrgPrev = NewButton(this, "bbTrgPrev");
  bbTrgNext = NewButton(this, "bbTrgNext");
  bbTrgAdd = NewButton(this, "bbTrgAdd");
  bbTrgDelete = NewButton(this, "bbTrgDelete");
  // Stepping changes the schedule shown and not the rows, so ShowDetails suffices. It also
  // disables this button or "Next" when CanPrevious or CanNext says there is nowhere to go.
  connect(bbTrgPrev, &QPushButton::clicked, this, [this] {
    logic_.PreviousTrigger();
    ShowDetails();
  });
  connect(bbTrgNext, &QPushButton::clicked, this, [this] {
    logic_.NextTrigger();
    ShowDetails();
  });
  // -1 stands for a schedule yet to be made; EditTask passes it on to logic_ as it is.
  connect(bbTrgAdd, &QPushButton::clicked, this, [this] { EditTask(-1); });
  connect(bbTrgDelete, &QPushButton::clicked, this, [this] { DeleteTrigger(); });

  auto* Commands = new QHBoxLayout();
  Commands->setObjectName(QStringLiteral("layCommands"));
  for (QPushButton* B : {bbSchedNew, bbSchedEdit, bbSchedDelete, bbSchedRun}) Commands->addWidget(B);
  Commands->addStretch(1);
  for (QPushButton* B : {bbSchedExport, bbSchedImport, bbSchedUpdate}) Commands->addWidget(B);

  auto* Fields = new QGridLayout();
  Fields->setObjectName(QStringLiteral("layFields"));
  Fields->addWidget(laBuTask, 0, 0);
  auto* TaskRow = new QHBoxLayout();
  TaskRow->setObjectName(QStringLiteral("layBuTask"));
  TaskRow->addWidget(edBuTask, 1);
  TaskRow->addWidget(bbEditBuTask);
  Fields->addLayout(TaskRow, 0, 1, 1, 3);
  Fields->addWidget(lblCreated, 1, 0);
  Fields->addWidget(edCreated, 1, 1);
  Fields->addWidget(lblUserAccount, 1, 2);
  Fields->addWidget(edUserAccount, 1, 3);
  Fields->addWidget(lblStatus, 2, 0);
  Fields->addWidget(edStatus, 2, 1);
  Fields->setColumnStretch(1, 1);
  Fields->setColumnStretch(3, 1);

  auto* Trigger = new QHBoxLayout();
  Trigger->setObjectName(QStringLiteral("layTrigger"));
  auto* TriggerText = new QVBoxLayout();
  TriggerText->setObjectName(QStringLiteral("layTriggerText"));
  TriggerText->addWidget(paTrgNr);
  TriggerText->addWidget(laTriggerProp, 1);
  Trigger->addLayout(TriggerText, 1);
  auto* TriggerButtons = new QGridLayout();
  TriggerButtons->setObjectName(QStringLiteral("layTriggerButtons"));
  TriggerButtons->addWidget(bbTrgPrev, 0, 0);
  TriggerButtons->addWidget(bbTrgNext, 0, 1);
  TriggerButtons->addWidget(bbTrgAdd, 1, 0);
  TriggerButtons->addWidget(bbTrgDelete, 1, 1);
  Trigger->addLayout(TriggerButtons);

  // Given the page as parent, this layout becomes the page's own. The layouts made without a
  // parent above are taken over by addLayout.
  auto* Layout = new QVBoxLayout(this);
  Layout->setObjectName(QStringLiteral("laySchedPage"));
  Layout->setContentsMargins(0, 0, 0, 0);
  Layout->addWidget(laService);
  Layout->addWidget(lvTasks, 1);
  Layout->addLayout(Commands);
  Layout->addWidget(laTrigger);
  Layout->addLayout(Fields);
  Layout->addLayout(Trigger);
}

// Sets the fixed texts. Those that depend on the selected task come from logic_ through
// ShowDetails, so a change of language needs a refresh of the view after this.
void TSchedTasksPage::Retranslate() {
  lvTasks->setHeaderLabels({ZvTr("Name"), ZvTr("Last run time"), ZvTr("Next run time")});
  lvTasks->setAccessibleName(ZvTr("Scheduled tasks"));
  laService->setText(NotRunningText());
  // N_ marks the literals for translation and leaves them as they are; ZvTr in the loop looks them
  // up in the language current at that moment. The second text of each pair is the tool tip.
  const std::pair<QPushButton*, std::pair<const char*, const char*>> Buttons[] = {
      {bbSchedNew, {N_("New"), N_("New backup as scheduled task")}},
      {bbSchedEdit, {N_("Edit"), N_("Edit scheduled task")}},
      {bbSchedDelete, {N_("Delete"), N_("Delete scheduled task")}},
      {bbSchedRun, {N_("Run now"), N_("Run selected task immediately")}},
      {bbSchedExport, {N_("Export"), N_("Export")}},
      {bbSchedImport, {N_("Import"), N_("Import")}},
      {bbSchedUpdate, {N_("Update view"), N_("Update view")}},
      {bbEditBuTask, {N_("Edit backup task"), N_("Edit backup task")}},
      {bbTrgPrev, {N_("Previous"), N_("Previous schedule")}},
      {bbTrgNext, {N_("Next"), N_("Next schedule")}},
      {bbTrgAdd, {N_("Add"), N_("Add new schedule")}},
      {bbTrgDelete, {N_("Remove"), N_("Delete schedule")}},
  };
  for (const auto& [Button, Texts] : Buttons) {
    Button->setText(ZvTr(Texts.first));
    Button->setToolTip(ZvTr(Texts.second));
  }
  lblCreated->setText(ZvTr("Created:"));
  lblUserAccount->setText(ZvTr("User account:"));
  lblStatus->setText(ZvTr("Status:"));
  // ShowDetails puts the kind of the selected task here, so the general text is set just while the
  // label is still empty.
  if (laBuTask->text().isEmpty()) laBuTask->setText(ZvTr("Backup task") + QStringLiteral(":"));
}

// Qt sends LanguageChange when a translator is installed or removed. The base class gets the event
// in either case.
void TSchedTasksPage::changeEvent(QEvent* Event) {
  if (Event->type() == QEvent::LanguageChange) {
    Retranslate();
    // The rows and details carry texts of the logic ("Not yet run", ...).
    UpdateView();
  }
  QWidget::changeEvent(Event);
}

// Has logic_ read the tasks again, unlike ShowRows, which shows what logic_ already holds. The
// result -1 lets a caller tell a missing scheduler from an empty list, which gives 0.
int TSchedTasksPage::UpdateView() {
  logic_.UpdateView();
  // The manager may have gone since the program connected: the states it
  // would report are then unknown, and the page says why.
  laService->setVisible(scheduler_ == nullptr || !TWinTaskScheduler::IsRunning());
  ShowRows();
  return scheduler_ == nullptr ? -1 : static_cast<int>(logic_.Rows().size());
}

void TSchedTasksPage::FocusNewTask() { bbSchedNew->setFocus(Qt::ShortcutFocusReason); }

// The list is shown again whether or not a task was made, so that it agrees with logic_ after a
// cancelled wizard too.
bool TSchedTasksPage::NewScheduledTask(const std::string& TaskFiles) {
  if (!WizardReady(bbSchedNew)) return false;
  const bool Done = logic_.NewScheduledTask(TaskFiles);
  ShowRows();
  return Done;
}

// Rebuilds the whole list from logic_ and restores the selection from it. Existing items are
// deleted, so no pointer to one may be kept across this call.
void TSchedTasksPage::ShowRows() {
  filling_ = true;
  lvTasks->clear();
  const std::vector<TSchedTaskRow>& Rows = logic_.Rows();
  for (const TSchedTaskRow& Row : Rows) {
    auto* Item = new QTreeWidgetItem(lvTasks, {ToQ(Row.Name), ToQ(Row.LastRun), ToQ(Row.NextRun)});
    // The selection handler reads this value back to tell logic_ which task was chosen.
    Item->setData(0, Qt::UserRole, Row.FolderIndex);
    if (Row.LastResult != 0) {
      // The last run failed: its exit code says how (docs/error-codes.md).
      Item->setIcon(0, style()->standardIcon(QStyle::SP_MessageBoxWarning));
      Item->setToolTip(0, ToQ(SafeFormat(_("The last run ended with exit code %d."), {Row.LastResult})));
    }
  }
  for (int Column = 0; Column < 3; ++Column) {
    // A negative value means no arrow for this column, 1 means descending, and other values
    // ascending.
    const int Image = logic_.SortImage(Column);
    if (Image >= 0) lvTasks->header()->setSortIndicator(Column, Image == 1 ? Qt::DescendingOrder : Qt::AscendingOrder);
  }
  const int Selected = logic_.SelectedRow();
  // Items were appended in the order of Rows and the tree does not sort them, so the row number of
  // logic_ is also the item's index. With no selection (negative) no item is made current.
  if (Selected >= 0 && Selected < lvTasks->topLevelItemCount()) {
    lvTasks->setCurrentItem(lvTasks->topLevelItem(Selected));
  }
  // The guard kept the selection handler quiet, so the details have to be refreshed by hand.
  filling_ = false;
  ShowDetails();
}

// Goes through ShowRows, which moves the highlight in the list as well as the details.
void TSchedTasksPage::SelectTask(int FolderIndex) {
  logic_.Select(FolderIndex, 0);
  ShowRows();
}

// Copies the details from logic_ into the fields and decides which buttons work. Three conditions
// apply: the Can... flags of the details, whether a row is selected, and whether there is a
// scheduler at all.
void TSchedTasksPage::ShowDetails() {
  const TSchedTaskDetails& D = logic_.Details();
  const bool Selected = logic_.SelectedRow() >= 0;
  laTrigger->setText(ToQ(D.Headline));
  // A task without a kind gets the general label, the same one Retranslate begins with.
  laBuTask->setText(D.TaskKind.empty() ? ZvTr("Backup task") + QStringLiteral(":") : ToQ(D.TaskKind));
  edBuTask->setText(ToQ(D.TaskFiles));
  edCreated->setText(ToQ(D.Created));
  edUserAccount->setText(ToQ(D.Account));
  edStatus->setText(ToQ(D.Status));
  paTrgNr->setText(ToQ(D.TriggerNumber));
  laTriggerProp->setText(ToQ(D.TriggerText));
  bbEditBuTask->setEnabled(D.CanEditTaskFiles);
  bbTrgPrev->setEnabled(D.CanPrevious);
  bbTrgNext->setEnabled(D.CanNext);
  bbTrgDelete->setEnabled(D.CanDeleteTrigger);
  bbTrgAdd->setEnabled(Selected);
  for (QPushButton* B : {bbSchedDelete, bbSchedRun, bbSchedExport}) B->setEnabled(Selected);
  // Edit without a selection lets the wizard pick one of the suite's tasks.
  for (QPushButton* B : {bbSchedNew, bbSchedEdit, bbSchedImport, bbSchedUpdate}) B->setEnabled(Available());
}

// Tests Wizard alone. Anchor is the control below which the message opens, normally the button
// just pressed.
bool TSchedTasksPage::WizardReady(QWidget* Anchor) {
  if (logic_.Wizard) return true;
  InfoDialogAt(At(Anchor, TCorner::BottomLeft), _("The scheduled-task wizard is not available in this version."),
               dmActiveForm);
  return false;
}

// Turns the "|"-separated names of the picker into the comma list NewScheduledTask takes:
// "/a/x.buj|/a/y.buj" becomes "/a/x.buj,/a/y.buj". A cancelled choice gives an empty list and ends
// without the wizard.
void TSchedTasksPage::NewTask() {
  // The wizard is tested before the picker opens, so nobody chooses files for a task that cannot
  // be made.
  if (!WizardReady(bbSchedNew) || !links_.SelectBackupTaskFiles) return;
  std::string Rest = links_.SelectBackupTaskFiles();
  std::string Files;
  while (!Rest.empty()) {
    // ReadNextItem takes the item off the front of Rest, which is what ends the loop.
    const std::string File = ReadNextItem(Rest, U'|');
    if (File.empty()) continue;
    if (!Files.empty()) Files += ",";
    // Names with a space or a comma need quoting, or the list would be split in the wrong places.
    Files += QuoteIfNeeded(File, " ,");
  }
  if (!Files.empty()) NewScheduledTask(Files);
}

// A negative Trigger adds a schedule; otherwise it is the index of the schedule to edit. The sign
// also decides under which button a missing wizard is reported.
void TSchedTasksPage::EditTask(int Trigger) {
  if (!WizardReady(Trigger < 0 ? bbTrgAdd : bbSchedEdit)) return;
  // Without the link the wizard is offered an empty name.
  const std::string Current = links_.CurrentTask ? links_.CurrentTask() : std::string();
  logic_.EditScheduledTask(Trigger, QuoteIfNeeded(Current, " ,"));
  ShowRows();
}

// Does nothing without a selection. After the question the list is shown again whether or not the
// deletion worked; a failure is reported if it comes with a message.
void TSchedTasksPage::DeleteTask() {
  if (logic_.SelectedRow() < 0) return;
  if (!ConfirmDialogAt(At(bbSchedDelete, TCorner::BottomLeft), _("Delete selected task?"), mbNo, dmActiveForm)) {
    return;
  }
  std::string Message;
  if (!logic_.DeleteSelectedTask(Message) && !Message.empty()) ErrorDialog(Message);
  ShowRows();
}

// A failed start leaves the view as it was, and its message opens at the mouse pointer. After a
// start ShowRows would not be enough, since the new state has to be read from the manager.
void TSchedTasksPage::RunTask() {
  std::string Message;
  if (!logic_.RunSelectedTask(Message)) {
    if (!Message.empty()) ErrorDialogAt(ToTPoint(QCursor::pos()), Message, dmActiveForm);
    return;
  }
  // The state the manager reports now ("Running", or the run's result).
  UpdateView();
}

void TSchedTasksPage::ExportTask() {
  // An empty name means that no task is selected.
  const std::string Name = logic_.SelectedTaskName();
  if (Name.empty()) return;
  QFileDialog Dialog(this, ZvTr("Export Scheduled Task to file"), ToQ(CurTaskDir));
  Dialog.setObjectName(QStringLiteral("dlgExportTask"));
  // The encoding box is added to the dialog's layout below, which is possible with Qt's own dialog
  // and not with the platform's.
  Dialog.setOption(QFileDialog::DontUseNativeDialog, true);
  // The question about replacing a file is asked further down; left on, the dialog would ask it as
  // well.
  Dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
  Dialog.setAcceptMode(QFileDialog::AcceptSave);
  Dialog.setNameFilter(XmlFilter());
  // Added to a name typed without an extension: "daily" is saved as "daily.xml".
  Dialog.setDefaultSuffix(QStringLiteral("xml"));
  Dialog.selectFile(ToQ(Name + ".xml"));
  // The encoding is chosen in the dialog itself, below the file type.
  auto* Coding = new QComboBox(&Dialog);
  Coding->setObjectName(QStringLiteral("cbEncoding"));
  // The index is cast to TXmlExportCoding below, and xcUtf8 serves as an index here, so the items
  // must stay in the order of that enum.
  Coding->addItems({ZvTr("Unicode"), ZvTr("UTF-8"), ZvTr("ANSI"), ZvTr("ASCII")});
  Coding->setCurrentIndex(xcUtf8);
  auto* CodingLabel = new QLabel(ZvTr("Encoding:"), &Dialog);
  CodingLabel->setBuddy(Coding);
  if (auto* Grid = qobject_cast<QGridLayout*>(Dialog.layout())) {
    // Taken once before adding, since the first addWidget raises the row count and the box would
    // land a row below its label.
    const int Row = Grid->rowCount();
    Grid->addWidget(CodingLabel, Row, 0);
    Grid->addWidget(Coding, Row, 1);
  }
  if (Dialog.exec() != QDialog::Accepted || Dialog.selectedFiles().isEmpty()) return;
  const std::string File = FromQ(Dialog.selectedFiles().first());
  if (FileExists(File, false) &&
      !ConfirmDialogAt(At(bbSchedExport, TCorner::BottomLeft),
                       SafeFormat(_("File \"%s\" exists. Replace it?"), {File}), mbNo, dmActiveForm)) {
    return;
  }
  std::string Message;
  // Coding is a child of Dialog, which lives until the end of the method, so the choice can still
  // be read after the dialog has closed.
  if (!logic_.ExportSelectedTask(File, static_cast<TXmlExportCoding>(Coding->currentIndex()), Message)) {
    ErrorDialog(SafeFormat(_("Could not write \"%s\":"), {File}) + "\r\n" + Message);
  }
}

// The import needs the wizard, so its absence is reported before a file is asked for. The list is
// shown again whatever the import gives.
void TSchedTasksPage::ImportTask() {
  if (!WizardReady(bbSchedImport)) return;
  QFileDialog Dialog(this, ZvTr("Import Scheduled Task from file"), ToQ(CurTaskDir));
  Dialog.setObjectName(QStringLiteral("dlgImportTask"));
  Dialog.setOption(QFileDialog::DontUseNativeDialog, true);
  Dialog.setAcceptMode(QFileDialog::AcceptOpen);
  Dialog.setFileMode(QFileDialog::ExistingFile);
  Dialog.setNameFilter(XmlFilter());
  if (Dialog.exec() != QDialog::Accepted || Dialog.selectedFiles().isEmpty()) return;
  logic_.ImportScheduledTask(FromQ(Dialog.selectedFiles().first()));
  ShowRows();
}

// Removes the schedule shown in the details and leaves the task itself. Nothing happens without a
// selection or when the question is declined.
void TSchedTasksPage::DeleteTrigger() {
  if (logic_.SelectedRow() < 0) return;
  if (!ConfirmDialogAt(At(edBuTask, TCorner::BottomLeft), _("Delete selected schedule?"), mbNo, dmActiveForm)) {
    return;
  }
  if (!logic_.WizardDeleteTrigger) {
    WizardReady(bbTrgDelete);
    return;
  }
  logic_.DeleteShownTrigger();
  ShowRows();
}

// The field can name several files; the caret decides which of them is opened. When no file is
// found at the caret, nothing happens.
void TSchedTasksPage::EditBackupTask() {
  if (!links_.EditTaskFile) return;
  const QString Text = edBuTask->text();
  // The caret's place in the UTF-8 text, counted from 1.
  const int Pos = static_cast<int>(FromQ(Text.left(edBuTask->cursorPosition())).size()) + 1;
  std::string File;
  const TSchedFileKind Kind = TaskFileAtCaret(FromQ(Text), Pos, File);
  if (!File.empty()) links_.EditTaskFile(Kind, File);
}
