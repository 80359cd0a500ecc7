/*
 * Edits a log mode, held as one integer, and optionally a log file name in a modal dialog. Prepare
 * stores the task kind and calls Fill, which splits the mode through LogModeView into level and
 * check boxes; after OK, TakeMode puts the controls together again with BuildLogMode. An empty
 * name stands for the default log file in both directions. FFilling keeps the toggle handlers
 * quiet while code sets the controls, as they would otherwise clear or replace values just loaded.
 */
#include "ui/editor/LogDlg.h"

#include <QButtonGroup>
#include <algorithm>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "core/Neighbours.h"
#include "core/SettingsLocations.h"
#include "core/Translate.h"
#include "core/ZvSettings.h"
#include "ui/common/DialogParts.h"
#include "ui/common/FormUtils.h"
#include "ui/common/UiTexts.h"
#include "ui/editor/DialogBuild.h"
#include "ui/editor/PlaceHolderDlg.h"

using namespace editordlg;

TLogDialog::TLogDialog(QWidget* Parent) : TZvDialog(Parent) {
  setObjectName(QStringLiteral("TLogDialog"));
  HelpKey(this, "zv-log.html");
  QGroupBox* gbMode = Group(this, "gbMode", N_("Mode:"));
  Levels = new QButtonGroup(this);
  auto* ModeLayout = new QHBoxLayout(gbMode);
  const char* const Names[] = {"rbOff", "rbShort", "rbLong", "rbVerbose"};
  const char* const Texts[] = {N_("O&ff"), N_("&Short"), N_("&Long"), N_("&Verbose")};
  // The button id is the log level, 0 for off up to 3 for verbose; ShowLevel and TakeMode work
  // with this number.
  for (int I = 0; I < 4; ++I) {
    QRadioButton* Button = Radio(gbMode, Names[I], Texts[I]);
    Levels->addButton(Button, I);
    ModeLayout->addWidget(Button);
  }
  ModeLayout->addStretch(1);

  gbOptions = Group(this, "gbOptions", N_("Options:"));
  cbExtra = Check(gbOptions, "cbExtra", N_("Show skipped files in log"));
  cbPrint = Check(gbOptions, "cbPrint", N_("&Print automatically after action"));
  cbSummary = Check(gbOptions, "cbSummary", N_("&Error summary"));
  auto* OptLayout = new QVBoxLayout(gbOptions);
  OptLayout->addWidget(cbExtra);
  OptLayout->addWidget(cbPrint);
  OptLayout->addWidget(cbSummary);

  gbFile = Group(this, "gbFile", N_("Log file"));
  rbDefault = Radio(gbFile, "rbDefault", N_("Use &default log file"));
  rbOwn = Radio(gbFile, "rbOwn", N_("Use following log file for current &task"));
  edName = Edit(gbFile, "edName", N_("Name of log file"), N_("Name of log file"));
  btPlaceholder = Button(gbFile, "btPlaceholder", N_("Insert place&holder"));
  btTaskName = Button(gbFile, "btTaskName", N_("Set to na&me of task"));
  cbDelete = Check(gbFile, "cbDelete", N_("Delete p&revious log entries"));
  lblDirName = NewTextLabel(gbFile, "lblDirName", false);
  lblDir = Label(gbFile, "lblDir", N_("Directory:"), nullptr);
  auto* FileLayout = new QGridLayout(gbFile);
  FileLayout->addWidget(rbDefault, 0, 0, 1, 3);
  FileLayout->addWidget(rbOwn, 1, 0, 1, 3);
  FileLayout->addWidget(edName, 2, 0, 1, 3);
  FileLayout->addWidget(btPlaceholder, 3, 0);
  FileLayout->addWidget(btTaskName, 3, 1);
  FileLayout->addWidget(cbDelete, 4, 0, 1, 3);
  auto* DirRow = new QHBoxLayout;
  DirRow->addWidget(lblDir);
  DirRow->addWidget(lblDirName, 1);
  FileLayout->addLayout(DirRow, 5, 0, 1, 3);
  FileLayout->setColumnStretch(2, 1);

  QPushButton* btGlobal = Button(this, "btGlobal", N_("Set values to &global preferences"));
  auto* OKBtn = NewDialogButton(this, "OKBtn", true, mrOk);
  OKBtn->setText(ZvTr("OK"));
  auto* CancelBtn = NewDialogButton(this, "CancelBtn", false, mrCancel);
  CancelBtn->setText(ZvTr("Cancel"));
  auto* Main = new QVBoxLayout(this);
  Main->addWidget(gbMode);
  Main->addWidget(gbOptions);
  Main->addWidget(gbFile);
  Main->addStretch(1);
  Main->addLayout(NewButtonRow("layButtons", {btGlobal}, {OKBtn, CancelBtn}));
  // Options, file group and folder line are shown and hidden at run time; this constraint lets the
  // dialog's size limits follow.
  Main->setSizeConstraint(QLayout::SetMinAndMaxSize);
  setMinimumWidth(ScaleByMonitor(420, this));

  connect(Levels, &QButtonGroup::idToggled, this, [this](int Level, bool On) {
    if (On && !FFilling) ShowLevel(Level, false);
  });
  connect(cbExtra, &QCheckBox::toggled, this, [this](bool On) {
    // Extra lines need a log to go into.
    if (!On || FFilling || Levels->checkedId() != 0) return;
    // Otherwise the level handler would call ShowLevel(1, false) and remove the tick the user has
    // just set. The call below shows level 1 with the states kept.
    FFilling = true;
    Levels->button(1)->setChecked(true);
    FFilling = false;
    ShowLevel(1, true);
  });
  connect(rbDefault, &QRadioButton::toggled, this, [this](bool On) {
    if (On && !FFilling) UseOwnFile(false);
  });
  connect(rbOwn, &QRadioButton::toggled, this, [this](bool On) {
    if (On && !FFilling) UseOwnFile(true);
  });
  connect(edName, &QLineEdit::textChanged, this, [this] { ShowFolder(); });
  connect(btTaskName, &QPushButton::clicked, this, [this] {
    // The text goes in first, so UseOwnFile finds a name and keeps it. Checking rbOwn then enables
    // the edit, which it needs to take the focus.
    edName->setText(ToQ(TaskLogNameFor(FKind)));
    rbOwn->setChecked(true);
    edName->setFocus();
  });
  connect(btPlaceholder, &QPushButton::clicked, this, [this] {
    const std::string Placeholder = SelectPlaceholderUi(ToTPoint(CornerPos(btPlaceholder, TCorner::BottomRight)),
                                                        FKind == lkBackup ? ptBuLog : ptOtherLog, {});
    if (Placeholder.empty()) return;
    // Goes in at the cursor and replaces a selection, if there is one.
    edName->insert(ToQ(Placeholder));
    edName->setFocus();
  });
  // Only fills the controls from the global settings; the caller's values change with OK alone.
  connect(btGlobal, &QPushButton::clicked, this, [this] {
    int Mode = 0;
    std::string Name;
    GlobalLogDefaults(ZvSettings.LogSettings.LogMode, Mode, Name);
    Fill(Mode, Name);
  });
}

// KeepStates is false when the user picks a level: the caption of cbExtra comes from the level's
// view, so an old tick must not carry over to it. The summary tick survives as long as its box is
// shown. Boxes that get hidden are unticked, because TakeMode reads them whether visible or not.
void TLogDialog::ShowLevel(int Level, bool KeepStates) {
  const TLogModeView View = LogModeView(FKind, Level);
  gbOptions->setVisible(Level > 0);
  cbExtra->setText(ZvTr(View.ExtraCaption));
  cbExtra->setVisible(View.ExtraShown);
  if (!KeepStates || !View.ExtraShown) cbExtra->setChecked(false);
  cbSummary->setVisible(View.SummaryShown);
  if (!View.SummaryShown) cbSummary->setChecked(false);
}

void TLogDialog::Fill(int Mode, const std::string& Name) {
  FFilling = true;
  const TLogModeView View = LogModeView(FKind, Mode);
  // View.Level must be 0 to 3; for another id the group returns a null pointer.
  Levels->button(View.Level)->setChecked(true);
  ShowLevel(View.Level, true);
  // Set after ShowLevel, which may untick boxes.
  cbExtra->setChecked(View.Extra);
  cbPrint->setChecked(View.Print);
  cbSummary->setChecked(View.Summary);
  const bool Own = !Name.empty();
  (Own ? rbOwn : rbDefault)->setChecked(true);
  edName->setText(ToQ(Name));
  edName->setEnabled(Own);
  btPlaceholder->setEnabled(Own);
  cbDelete->setEnabled(Own);
  // The delete flag counts only with an own file: a mode that has it together with an empty name
  // shows the box unticked.
  cbDelete->setChecked(Own && (Mode & kLogDeletePrevious) != 0);
  FFilling = false;
  // Needed although textChanged calls it too: setting the text the edit already holds, such as an
  // empty name in a new dialog, sends no signal.
  ShowFolder();
}

// Switching off discards the name. Going from an own file to the default and back therefore offers
// the task's log name, not the one typed before.
void TLogDialog::UseOwnFile(bool On) {
  if (!On) edName->clear();
  if (On && edName->text().isEmpty()) edName->setText(ToQ(TaskLogNameFor(FKind)));
  edName->setEnabled(On);
  btPlaceholder->setEnabled(On);
  cbDelete->setEnabled(On);
  if (!On) cbDelete->setChecked(false);
}

void TLogDialog::ShowFolder() {
  const QString Folder = ToQ(LogNameFolder(FromQ(edName->text()), GetSettingsDir()));
  lblDir->setVisible(!Folder.isEmpty());
  lblDirName->setVisible(!Folder.isEmpty());
  // Room left beside the label, but at least 200 scaled pixels. Unscaled, a group 400 wide with a
  // label of 60 leaves 310; a group 180 wide would leave 90 and gets 200. The lower bound matters
  // because Fill first runs before the dialog is shown and laid out.
  const int Width = std::max(gbFile->width() - lblDir->sizeHint().width() - ScaleByMonitor(30, this),
                             ScaleByMonitor(200, this));
  const QString Shown = MinimizeName(Folder, lblDirName->fontMetrics(), Width);
  lblDirName->setText(Shown);
  // The full path appears as a tooltip only if it had to be shortened.
  lblDirName->setToolTip(Shown == Folder ? QString() : Folder);
}

int TLogDialog::TakeMode() const {
  // Starts from the view of the checked level, so fields without a control here keep that level's
  // values.
  TLogModeView View = LogModeView(FKind, Levels->checkedId());
  View.Extra = cbExtra->isChecked();
  View.Print = cbPrint->isChecked();
  View.Summary = cbSummary->isChecked();
  return BuildLogMode(View, rbOwn->isChecked(), cbDelete->isChecked());
}

void TLogDialog::Prepare(TTaskLogKind Kind, bool FileSelect, int LogMode, const std::string& LogName) {
  // Has to precede Fill, which looks up the view for this kind.
  FKind = Kind;
  setWindowTitle(ZvTr(LogDialogCaption(Kind)));
  gbFile->setVisible(FileSelect);
  // Without file selection an empty name makes Fill choose the default file, which leaves the
  // hidden group with the delete box unticked.
  Fill(LogMode, FileSelect ? LogName : std::string());
  Levels->checkedButton()->setFocus();
}

bool TLogDialog::Execute(TPoint APos, TTaskLogKind Kind, bool FileSelect, int& LogMode, std::string& LogName) {
  Prepare(Kind, FileSelect, LogMode, LogName);
  SetPosition(APos);
  // On Cancel neither LogMode nor LogName is touched.
  if (TZvDialog::Execute() != mrOk) return false;
  LogMode = TakeMode();
  if (FileSelect) LogName = rbOwn->isChecked() ? StoredLogName(FromQ(edName->text()), GetSettingsDir()) : std::string();
  return true;
}

bool EditLogSettings(TPoint APos, TTaskLogKind Kind, int& LogMode, std::string& LogName, QWidget* Parent) {
  TLogDialog Dialog(Parent);
  return Dialog.Execute(APos, Kind, true, LogMode, LogName);
}

bool EditLogMode(TPoint APos, TTaskLogKind Kind, int& LogMode, QWidget* Parent) {
  TLogDialog Dialog(Parent);
  // Execute needs a name to refer to; with FileSelect false it neither shows nor changes it.
  std::string Unused;
  return Dialog.Execute(APos, Kind, false, LogMode, Unused);
}
