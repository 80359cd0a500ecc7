/*
 * Runs a modal dialog that loads a TSecSettings into widgets and writes it back on OK. Prepare
 * fills the fields and hides what the destination cannot offer, the signal handlers keep dependent
 * fields in step while the user works, CheckInput decides whether OK may close, and TakeInput
 * collects the result. FFilling is the shared switch: while it is true, the handlers ignore
 * changes made by code. Visibility is tested with isVisibleTo(this), which gives the right answer
 * even while the dialog itself is hidden, before and after the modal run.
 */
#include "ui/editor/SuffixDlg.h"

#include <QButtonGroup>
#include <algorithm>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "core/MessageBox.h"
#include "core/Translate.h"
#include "ui/common/DialogParts.h"
#include "ui/common/UiTexts.h"
#include "ui/editor/DialogBuild.h"

using namespace editordlg;

TSuffixDialog::TSuffixDialog(QWidget* Parent) : TZvDialog(Parent) {
  setObjectName(QStringLiteral("TSuffixDialog"));
  setWindowTitle(ZvTr("Security copies during backups"));
  HelpKey(this, "zv-options.html#save");

  gbFile = Group(this, "gbFile", N_("Rename older file versions"));
  edSuffix = Edit(gbFile, "edSuffix", N_("Suffix"));
  auto* lblSuffix = Label(gbFile, "lblSuffix", N_("&Filename suffix:"), edSuffix);
  btFDate = Button(gbFile, "btFDate", N_("Insert placeholder for file &timestamp"));
  btBDate = Button(gbFile, "btBDate", N_("Insert placeholder for backup &date"));
  btBTime = Button(gbFile, "btBTime", N_("Insert placeholder for backup t&ime"));
  auto* FileLayout = new QGridLayout(gbFile);
  FileLayout->addWidget(lblSuffix, 0, 0);
  FileLayout->addWidget(edSuffix, 0, 1);
  FileLayout->addWidget(btFDate, 1, 1);
  FileLayout->addWidget(btBDate, 2, 1);
  FileLayout->addWidget(btBTime, 3, 1);
  FileLayout->setColumnStretch(1, 1);

  gbLocation = Group(this, "gbLocation", N_("Location for older file versions"));
  rbLeave = Radio(gbLocation, "rbLeave", N_("&Leave in original directory"));
  rbSubDir = Radio(gbLocation, "rbSubDir", N_("Move to &subdirectory"));
  rbSepDir = Radio(gbLocation, "rbSepDir", N_("Move to se&parate directory"));
  rbRootDir = Radio(gbLocation, "rbRootDir", N_("Move to subdirectory in &root"));
  Locations = new QButtonGroup(this);
  int Id = 0;
  for (QRadioButton* Button : {rbLeave, rbSubDir, rbSepDir, rbRootDir}) Locations->addButton(Button, Id++);
  edPrefix = Edit(gbLocation, "edPrefix");
  lblPrefix = Label(gbLocation, "lblPrefix", N_("Directory pr&efix:"), edPrefix);
  edDirSuffix = Edit(gbLocation, "edDirSuffix", nullptr, N_("Directory suffix"));
  // Display only: Prepare fills it from Settings.DirSuffix, and TakeInput does not write it back.
  edDirSuffix->setReadOnly(true);
  cbByDate = Check(gbLocation, "cbByDate", N_("Separated by &backup date"));
  cbByDrive = Check(gbLocation, "cbByDrive", N_("Separated by dri&ve"));
  auto* LocLayout = new QGridLayout(gbLocation);
  LocLayout->addWidget(rbLeave, 0, 0, 1, 3);
  LocLayout->addWidget(rbSubDir, 1, 0, 1, 3);
  LocLayout->addWidget(rbSepDir, 2, 0, 1, 3);
  LocLayout->addWidget(rbRootDir, 3, 0, 1, 3);
  LocLayout->addWidget(lblPrefix, 4, 0);
  LocLayout->addWidget(edPrefix, 4, 1);
  LocLayout->addWidget(edDirSuffix, 4, 2);
  LocLayout->addWidget(cbByDate, 5, 0, 1, 3);
  LocLayout->addWidget(cbByDrive, 6, 0, 1, 3);
  LocLayout->setColumnStretch(1, 1);

  gbAge = Group(this, "gbAge", N_("Maximum age of older versions"));
  spAge = Count(gbAge, "spAge", 0, 999);
  spAge->setSuffix(QStringLiteral(" ") + ZvTr("weeks"));
  spAge->setAccessibleName(ZvTr("Maximum age in weeks"));
  auto* AgeLayout = new QHBoxLayout(gbAge);
  AgeLayout->addWidget(spAge);
  AgeLayout->addWidget(Note(gbAge, "lblAgeHint", N_("Set to 0 to retain all older versions")), 1);

  gbHistory = Group(this, "gbHistory", N_("History copies"));
  spMax = Count(gbHistory, "spMax", 1, 99);
  spMin = Count(gbHistory, "spMin", 1, 99);
  auto* HistLayout = new QGridLayout(gbHistory);
  HistLayout->addWidget(Label(gbHistory, "lblMax", N_("Ma&ximum number:"), spMax), 0, 0);
  HistLayout->addWidget(spMax, 0, 1);
  HistLayout->addWidget(Label(gbHistory, "lblMin", N_("Mi&nimum number:"), spMin), 1, 0);
  HistLayout->addWidget(spMin, 1, 1);
  HistLayout->addWidget(
      Note(gbHistory, "lblHistHint", N_("For automatic history copies no placeholders are allowed, use a fixed suffix.")),
      2, 0, 1, 3);
  HistLayout->setColumnStretch(2, 1);

  // mrNone leaves the closing to the click handler below, which calls done(mrOk) once CheckInput
  // accepts the input.
  auto* OKBtn = NewDialogButton(this, "OKBtn", true, mrNone);
  OKBtn->setText(ZvTr("OK"));
  auto* CancelBtn = NewDialogButton(this, "CancelBtn", false, mrCancel);
  CancelBtn->setText(ZvTr("Cancel"));
  // Names on the left, how many and how long on the right.
  auto* Left = new QVBoxLayout;
  Left->addWidget(gbFile);
  Left->addWidget(gbLocation);
  Left->addStretch(1);
  auto* Right = new QVBoxLayout;
  Right->addWidget(gbAge);
  Right->addWidget(gbHistory);
  Right->addStretch(1);
  auto* Columns = new QHBoxLayout;
  Columns->addLayout(Left, 3);
  Columns->addLayout(Right, 2);
  auto* Main = new QVBoxLayout(this);
  Main->addLayout(Columns, 1);
  Main->addLayout(NewButtonRow("layButtons", {}, {OKBtn, CancelBtn}));
  // Groups appear and vanish at run time, so the layout keeps the dialog's minimum size at what
  // its visible contents need.
  Main->setSizeConstraint(QLayout::SetMinimumSize);

  connect(btFDate, &QPushButton::clicked, this, [this] { AppendToSuffix("%fdate%"); });
  connect(btBDate, &QPushButton::clicked, this, [this] { AppendToSuffix("%bdate%"); });
  connect(btBTime, &QPushButton::clicked, this, [this] { AppendToSuffix("%btime%"); });
  // A new choice emits idToggled twice, for the button going off and for the one going on; testing
  // On runs LocationChosen once, with the new button already checked.
  connect(Locations, &QButtonGroup::idToggled, this, [this](int, bool On) {
    if (On && !FFilling) LocationChosen();
  });
  connect(cbByDate, &QCheckBox::toggled, this, [this](bool On) {
    if (!FFilling) ByDateToggled(On);
  });
  // UpdateCounters may itself set the suffix; the nested call then finds the field filled and sets
  // nothing more.
  connect(edSuffix, &QLineEdit::textChanged, this, [this] { UpdateCounters(); });
  connect(spMax, &QSpinBox::valueChanged, this, [this] { UpdateCounters(); });
  connect(spAge, &QSpinBox::valueChanged, this, [this] { UpdateCounters(); });
  connect(OKBtn, &QPushButton::clicked, this, [this] {
    if (CheckInput()) done(mrOk);
  });
}

// FFilling stays true until the values are in, because the handlers would otherwise overwrite
// them: LocationChosen, for one, clears both check boxes. What the handlers normally do, such as
// showing the prefix fields, is therefore done here directly.
void TSuffixDialog::Prepare(TBakOptions Options, bool SepDrives, const TSecSettings& Settings) {
  FFilling = true;
  FSepDrives = SepDrives;
  FDirPrefix = Settings.DirPrefix;
  edDirSuffix->setText(ToQ(Settings.DirSuffix));
  // The hidden group still takes part: spAge is loaded below and TakeInput writes it back.
  gbAge->setVisible(Options != boFTP);
  const bool FarPlaces = Options != boFTP && Options != boZip;
  rbSepDir->setVisible(FarPlaces);
  rbRootDir->setVisible(FarPlaces);
  for (QPushButton* Button : {btFDate, btBDate, btBTime}) Button->setVisible(Options != boZip);

  const TSecDirMode Mode = OfferedBakDirMode(Settings.DirMode, Options, SepDrives);
  const bool Root = Mode == sdRootDir || Mode == sdRootDate || Mode == sdRootDrive;
  QRadioButton* const Chosen = Mode == sdSubDir ? rbSubDir : Mode == sdSepDir ? rbSepDir : Root ? rbRootDir : rbLeave;
  // A mode this destination cannot show is left in the original folder.
  (Chosen->isVisibleTo(this) || Chosen == rbLeave || Chosen == rbSubDir ? Chosen : rbLeave)->setChecked(true);
  // Read from the button and not from Mode, because the fallback above may have checked rbLeave
  // instead.
  const bool RootShown = rbRootDir->isChecked();
  cbByDate->setVisible(RootShown);
  cbByDate->setChecked(RootShown && Mode == sdRootDate);
  cbByDrive->setVisible(RootShown && SepDrives);
  cbByDrive->setEnabled(Mode != sdRootDate);
  // A dated folder includes the split by drive: sdRootDate shows this box checked and locked,
  // sdRootDrive checked but free to change.
  cbByDrive->setChecked(RootShown && (Mode == sdRootDrive || Mode == sdRootDate));
  edPrefix->setText(ToQ(Settings.DirPrefix));
  lblPrefix->setVisible(!rbLeave->isChecked());
  edPrefix->setVisible(!rbLeave->isChecked());
  edDirSuffix->setVisible(!rbLeave->isChecked());

  edSuffix->setText(ToQ(BakSuffixEditText(Settings)));
  spMax->setValue(std::max(Settings.MaxHist, 1));
  // The limit goes in before the value so that setValue clamps to it: MaxHist 5 with MinHist 8
  // shows 5.
  spMin->setMaximum(spMax->value());
  spMin->setValue(std::max(Settings.MinHist, 1));
  spAge->setValue(Settings.AgeInWeeks);
  const bool ByDate = cbByDate->isChecked();
  gbFile->setVisible(!ByDate);
  gbHistory->setVisible(!ByDate);
  gbAge->setTitle(ByDate ? ZvTr("Maximum age of backup") : ZvTr("Maximum age of older versions"));
  FFilling = false;
  // Must come after FFilling is reset, since UpdateCounters returns at once while it is set.
  UpdateCounters();
  edSuffix->setFocus();
}

void TSuffixDialog::LocationChosen() {
  const bool Leave = rbLeave->isChecked();
  const bool Root = rbRootDir->isChecked();
  lblPrefix->setVisible(!Leave);
  edPrefix->setVisible(!Leave);
  edDirSuffix->setVisible(!Leave);
  // Keeps ByDateToggled from running while the boxes are cleared; the lines below bring back the
  // groups, title and suffix for the new location.
  FFilling = true;
  cbByDate->setChecked(false);
  cbByDrive->setChecked(false);
  FFilling = false;
  cbByDate->setVisible(Root);
  cbByDrive->setVisible(Root && FSepDrives);
  cbByDrive->setEnabled(true);
  gbFile->setVisible(true);
  gbHistory->setVisible(true);
  gbAge->setTitle(ZvTr("Maximum age of older versions"));
  // Choosing dated folders empties the suffix, so the global default fills the gap; text that is
  // still there is kept.
  if (edSuffix->text().isEmpty()) edSuffix->setText(ToQ(ZvSettings.SecCopySettings.BakSuffix));
}

void TSuffixDialog::ByDateToggled(bool On) {
  // Dated folders hold whole backups: no renamed files, no history.
  gbFile->setVisible(!On);
  gbHistory->setVisible(!On);
  cbByDrive->setEnabled(!On);
  // Follows On both ways: checked and locked with dated folders, unchecked and free again without
  // them.
  cbByDrive->setChecked(On);
  if (On) {
    // gbFile has to be hidden by now: clear() triggers UpdateCounters, which puts the default
    // suffix back into an empty field if spMax is above 1 and gbFile is visible.
    edSuffix->clear();
  } else if (edSuffix->text().isEmpty()) {
    edSuffix->setText(ToQ(ZvSettings.SecCopySettings.BakSuffix));
  }
  gbAge->setTitle(On ? ZvTr("Maximum age of backup") : ZvTr("Maximum age of older versions"));
}

// Keeps placeholders and multiple history copies apart: a placeholder in the suffix locks spMax,
// and spMax above 1 locks the placeholder buttons.
void TSuffixDialog::UpdateCounters() {
  if (FFilling) return;
  spMax->setEnabled(!HasSuffixPlaceholder(FromQ(edSuffix->text())));
  const bool Single = spMax->value() == 1;
  // The file time stamp also needs rbSepDir to be on offer, which Prepare hides for FTP and zip.
  // It need not be the checked choice.
  btFDate->setEnabled(Single && rbSepDir->isVisibleTo(this));
  btBDate->setEnabled(Single);
  btBTime->setEnabled(Single);
  // A lower limit pulls the value along: with spMin at 4, reducing spMax from 5 to 2 leaves spMin
  // at 2.
  spMin->setMaximum(spMax->value());
  // A minimum matters only when several copies can exist and an age limit is set; age 0 retains
  // them anyway.
  spMin->setEnabled(!Single && spAge->value() > 0);
  if (!Single && edSuffix->text().isEmpty() && gbFile->isVisibleTo(this))
    edSuffix->setText(ToQ(ZvSettings.SecCopySettings.BakSuffix));
}

// Appends at the end of the text, not at the cursor. setText emits textChanged, so UpdateCounters
// reacts to the new placeholder.
void TSuffixDialog::AppendToSuffix(const char* Placeholder) {
  edSuffix->setText(edSuffix->text() + QString::fromLatin1(Placeholder));
  edSuffix->setFocus();
}

// The prefix is checked only when copies go to another directory; with rbLeave it is not taken
// over, so its text does not matter.
bool TSuffixDialog::CheckInput() {
  if (ValidBakSuffix(FromQ(edSuffix->text()), rbLeave->isChecked()) &&
      (rbLeave->isChecked() || ValidBakSuffix(FromQ(edPrefix->text()), false)))
    return true;
  ErrorDialog(_("Invalid suffix for backup copies!"));
  edSuffix->setFocus();
  return false;
}

void TSuffixDialog::TakeInput(TSecSettings& Settings) const {
  // MaxHist is set first because the next two lines use it, as the cap for the minimum and as an
  // argument of the suffix conversion.
  Settings.MaxHist = spMax->value();
  Settings.MinHist = std::min(spMin->value(), Settings.MaxHist);
  Settings.FileSuffix = BakSuffixFromEdit(FromQ(edSuffix->text()), Settings.MaxHist);
  Settings.AgeInWeeks = spAge->value();
  if (rbSubDir->isChecked()) {
    Settings.DirMode = sdSubDir;
  } else if (rbSepDir->isChecked()) {
    Settings.DirMode = sdSepDir;
  } else if (rbRootDir->isChecked()) {
    Settings.DirMode = sdRootDir;
    if (cbByDate->isChecked()) {
      // The date takes precedence over the drive box, which is checked along with it.
      Settings.DirMode = sdRootDate;
      Settings.FileSuffix.clear();
    } else if (cbByDrive->isVisibleTo(this) && cbByDrive->isChecked()) {
      // Requiring a visible box keeps a check mark that the user cannot see from choosing this
      // mode.
      Settings.DirMode = sdRootDrive;
    }
  } else {
    Settings.DirMode = sdNone;
  }
  // With copies left in place the typed prefix is ignored: the stored one stays, or the global
  // default replaces it if empty.
  if (Settings.DirMode != sdNone) {
    Settings.DirPrefix = FromQ(edPrefix->text());
  } else if (Settings.DirPrefix.empty()) {
    Settings.DirPrefix = ZvSettings.SecCopySettings.BakPrefix;
  }
  // Comes last because it works on the finished mode, prefix and suffix.
  UpdateBDateSeparator(Settings);
}

bool TSuffixDialog::Execute(TBakOptions Options, bool SepDrives, TSecSettings& Settings) {
  Prepare(Options, SepDrives, Settings);
  if (TZvDialog::Execute() != mrOk) return false;
  TakeInput(Settings);
  return true;
}

bool EditBackupSecCopies(TBakOptions Options, bool SepDrives, TSecSettings& Settings, QWidget* Parent) {
  TSuffixDialog Dialog(Parent);
  return Dialog.Execute(Options, SepDrives, Settings);
}
