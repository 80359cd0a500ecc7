/*
 * Shows a cleanup task in a form, takes the user's edits back into it and starts the cleanup.
 * FTask is the shared state: ToControls() writes it into the controls and FromControls() reads
 * them back, with loading_ set while the form is being filled. The chosen subject (files, root
 * directories or security copies), together with the FTP state, decides which groups are visible,
 * and UpdateSubjectControls() applies that after each change. The start button reads the form,
 * checks it and runs the task, while StartClean() runs a task file without using the form's
 * values.
 */
#include "ui/tasks/Cleanup.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

#include "core/DisplayTexts.h"
#include "core/IniFileUtils.h"
#include "core/MessageBox.h"
#include "core/NumberUtils.h"
#include "core/PathUtils.h"
#include "core/StringUtils.h"
#include "core/TextFilter.h"
#include "core/Translate.h"
#include "core/VolumePaths.h"
#include "tasks/cleanup/CleanupRun.h"
#include "tasks/cleanup/NewCleanupTask.h"
#include "tasks/common/TaskDialogRules.h"
#include "transfer/FtpParams.h"
#include "ui/common/AccountDlg.h"
#include "ui/common/FormUtils.h"
#include "ui/common/UiTexts.h"
#include "ui/common/HListBox.h"
#include "ui/common/SelectFromListDlg.h"
#include "ui/editor/RestBakDlg.h"
#include "ui/transfer/BuFtpDlg.h"
#include "ui/tasks/TaskDialogParts.h"

// FTask gets its defaults before SetUp(), because the form's methods read it. SetUp() is called
// from this constructor, so virtual calls made in it reach this class's overrides; from a base
// constructor they would not.
TCleanUpDialog::TCleanUpDialog(QWidget* Parent) : TTaskForm(Parent) {
  setObjectName(QStringLiteral("TCleanUpDialog"));
  ResetCleanupTask(FTask);
  SetUp();
}

// Saved here, while this class's members and overrides still exist; in a base destructor they
// would already be gone.
TCleanUpDialog::~TCleanUpDialog() { SaveToIni(); }

void TCleanUpDialog::BuildForm() {
  gbSource = Group("gbSource", {});
  // The strings are object names only. The code below reaches these controls as rbLocal, pcSource,
  // cbSource and btSource.
  AddSourcePages("rbDir", "pcBuDir", "cbDir", "btCleanDir", ZvTr("FTP remote directory"));
  auto* SourceLay = new QGridLayout(gbSource);
  SourceLay->addWidget(rbLocal, 0, 0);
  SourceLay->addWidget(rbFtp, 0, 1);
  SourceLay->addWidget(pcSource, 1, 0, 1, 2);

  gbObject = Group("gbObject", {});
  rbFiles = Radio("rbFiles", {});
  rbDirs = Radio("rbDirs", {});
  rbBakFiles = Radio("rbBakFiles", {});
  auto* ObjLay = new QHBoxLayout(gbObject);
  for (QRadioButton* B : {rbFiles, rbDirs, rbBakFiles}) ObjLay->addWidget(B);

  AddFilterGroup("gbFilter");

  gbTypes = Group("gbTypes", {});
  rbAllTypes = Radio("rbAllTypes", {});
  // This and cbExcludeTypes are radio buttons in spite of their prefix. The layout puts them under
  // gbTypes with rbAllTypes, so checking one clears the other two.
  cbIncludeTypes = Radio("cbIncludeTypes", {});
  cbExcludeTypes = Radio("cbExcludeTypes", {});
  TypenEdit = new QLineEdit(gbTypes);
  TypenEdit->setObjectName(QStringLiteral("TypenEdit"));
  TypenBtn = Button("TypenBtn", ZvTr("T&ypes ..."));
  UnPackCB = Check("UnPackCB", {});
  cbHasCrypt = Check("cbHasCrypt", {});
  auto* TypesLay = new QGridLayout(gbTypes);
  TypesLay->addWidget(rbAllTypes, 0, 0);
  TypesLay->addWidget(cbIncludeTypes, 0, 1);
  TypesLay->addWidget(cbExcludeTypes, 0, 2);
  TypesLay->addWidget(TypenEdit, 1, 0, 1, 2);
  TypesLay->addWidget(TypenBtn, 1, 2);
  TypesLay->addWidget(UnPackCB, 2, 0, 1, 2);
  TypesLay->addWidget(cbHasCrypt, 2, 2);

  pcOptions = new QStackedWidget(this);
  pcOptions->setObjectName(QStringLiteral("pcOptions"));
  gbSync = Group("gbSync", {});
  rbNoSync = Radio("rbNoSync", {});
  rbSyncOrigin = Radio("rbSyncOrigin", {});
  rbSyncSelect = Radio("rbSyncSelect", {});
  pcDest = new QStackedWidget(gbSync);
  pcDest->setObjectName(QStringLiteral("pcDest"));
  auto* tsSelection = new QWidget(pcDest);
  tsSelection->setObjectName(QStringLiteral("tsSelection"));
  cbSyncDir = HistoryCombo(tsSelection, "cbSyncDir", ZvTr("Directory for synchronization"));
  btSyncDir = Button("btSyncDir", ZvTr("Br&owse ..."));
  auto* SelRow = new QHBoxLayout(tsSelection);
  SelRow->setContentsMargins(0, 0, 0, 0);
  SelRow->addWidget(cbSyncDir, 1);
  SelRow->addWidget(btSyncDir);
  auto* tsOrigin = new QWidget(pcDest);
  tsOrigin->setObjectName(QStringLiteral("tsOrigin"));
  lblOrigin = new QLabel(tsOrigin);
  lblOrigin->setObjectName(QStringLiteral("lblOrigin"));
  lblOrigin->setWordWrap(true);
  bbtDriveId = Button("bbtDriveId", ZvTr("Se&ttings"));
  auto* OrgRow = new QHBoxLayout(tsOrigin);
  OrgRow->setContentsMargins(0, 0, 0, 0);
  OrgRow->addWidget(lblOrigin, 1);
  OrgRow->addWidget(bbtDriveId);
  auto* tsNoSync = new QWidget(pcDest);
  tsNoSync->setObjectName(QStringLiteral("tsNoSync"));
  cbDelVol = Check("cbDelVol", {});
  edVolSize = new QLineEdit(tsNoSync);
  edVolSize->setObjectName(QStringLiteral("edVolSize"));
  auto* VolRow = new QHBoxLayout(tsNoSync);
  VolRow->setContentsMargins(0, 0, 0, 0);
  VolRow->addWidget(cbDelVol, 1);
  VolRow->addWidget(edVolSize);
  // ShowSyncPage() selects these pages by number: 0 the folder field, 1 the source directory note,
  // 2 the disk space option. The radio buttons stand in a different order, so a page moved here
  // must be moved there too.
  pcDest->addWidget(tsSelection);
  pcDest->addWidget(tsOrigin);
  pcDest->addWidget(tsNoSync);
  auto* SyncLay = new QGridLayout(gbSync);
  SyncLay->addWidget(rbNoSync, 0, 0);
  SyncLay->addWidget(rbSyncOrigin, 0, 1);
  SyncLay->addWidget(rbSyncSelect, 0, 2);
  SyncLay->addWidget(pcDest, 1, 0, 1, 3);

  gbSecOptions = Group("gbSecOptions", {});
  cxSecOptions = Check("cxSecOptions", {});
  reSecCount = new QSpinBox(gbSecOptions);
  reSecCount->setObjectName(QStringLiteral("reSecCount"));
  // QSpinBox clamps to this range, so a stored count of 0 would be shown, and read back, as 1.
  reSecCount->setRange(1, 999);
  rbSecWeeks = Radio("rbSecWeeks", {});
  rbSecMonths = Radio("rbSecMonths", {});
  rbSecYears = Radio("rbSecYears", {});
  lblSecNote = new QLabel(gbSecOptions);
  lblSecNote->setObjectName(QStringLiteral("lblSecNote"));
  lblSecNote->setWordWrap(true);
  // Room for its two lines: a window does not grow for a text that wraps.
  lblSecNote->setMinimumHeight(2 * lblSecNote->fontMetrics().lineSpacing() + 2);
  auto* SecOptLay = new QGridLayout(gbSecOptions);
  // The units on a row of their own: with their mnemonics the row outgrew
  // the window's column.
  auto* SecUnits = new QHBoxLayout();
  SecUnits->addWidget(rbSecWeeks);
  SecUnits->addWidget(rbSecMonths);
  SecUnits->addWidget(rbSecYears);
  SecUnits->addStretch(1);
  SecOptLay->addWidget(cxSecOptions, 0, 0);
  SecOptLay->addWidget(reSecCount, 0, 1);
  SecOptLay->setColumnStretch(2, 1);
  SecOptLay->addLayout(SecUnits, 1, 0, 1, 3);
  SecOptLay->addWidget(lblSecNote, 2, 0, 1, 3);
  // Page 0 is synchronisation and page 1 the age of security copies; UpdateSubjectControls()
  // relies on these numbers.
  pcOptions->addWidget(gbSync);
  pcOptions->addWidget(gbSecOptions);

  AddSecCopyGroup(false);

  AddAgeGroup(true);

  gbOptions = Group("gbOptions", {});
  cbEmptyDirs = Check("cbEmptyDirs", {});
  cbEmptyRoot = Check("cbEmptyRoot", {});
  RecycleCB = Check("RecycleCB", {});
  auto* OptLay = new QVBoxLayout(gbOptions);
  for (QCheckBox* B : {cbEmptyDirs, cbEmptyRoot, RecycleCB}) OptLay->addWidget(B);

  AddLogGroup("bbtShowlog");
  AddMailGroup();
  StartBtn = Button("StartBtn", {});

  // Places the age, security copy, log and mail groups, so the Add calls above have to run first.
  auto* Right = new QGridLayout;
  Right->addWidget(gbTimeSlot, 0, 0, 1, 2);
  Right->addWidget(gbBakFiles, 1, 0, 1, 2);
  Right->addWidget(gbOptions, 2, 0, 1, 2);
  Right->addWidget(gbLog, 3, 0);
  Right->addWidget(gbMail, 3, 1);
  PlaceForm({gbSource, gbObject, gbFilter, gbTypes, pcOptions}, Right, StartBtn);
}

void TCleanUpDialog::Retranslate() {
  // The title as words: a screen reader reads the blank of the text too.
  gbSource->setTitle(ZvTr("Clean up ").trimmed());
  rbLocal->setText(ZvTr("Local or network directory"));
  rbFtp->setText(ZvTr("FTP remote directory"));
  RetranslateShared();
  btSource->setToolTip(ZvTr("Select directory to be cleaned up"));
  btFtp->setToolTip(ZvTr("Select FTP server directory to be cleaned up"));
  gbObject->setTitle(ZvTr("Delete"));
  rbFiles->setText(ZvTr("Files"));
  rbDirs->setText(ZvTr("Root directories"));
  rbBakFiles->setText(ZvTr("Only security backups"));
  FilterBtn->setToolTip(ZvTr("Edit filename filter"));
  gbTypes->setTitle(ZvTr("Types selection"));
  rbAllTypes->setText(ZvTr("All"));
  cbIncludeTypes->setText(ZvTr("Only these"));
  cbExcludeTypes->setText(ZvTr("All except"));
  TypenEdit->setAccessibleName(ZvTr("Types selection"));
  TypenBtn->setToolTip(ZvTr("Edit types selection"));
  UnPackCB->setText(ZvTr("Examine compressed single files"));
  cbHasCrypt->setText(ZvTr("Consider encrypted files (.enc)"));
  gbSync->setTitle(ZvTr("Synchronize"));
  rbNoSync->setText(ZvTr("Off"));
  rbSyncOrigin->setText(ZvTr("With source directory"));
  rbSyncSelect->setText(ZvTr("With following directory:"));
  btSyncDir->setToolTip(ZvTr("Select directory for synchronization"));
  lblOrigin->setText(ZvTr("Only available if the backup destination was separated by volumes"));
  ShowDriveIdent(bbtDriveId, FTask.DriveIdent);
  cbDelVol->setText(ZvTr("Delete only the oldest files to free at least this disk space:"));
  edVolSize->setAccessibleName(ZvTr("Disk space to free"));
  gbSecOptions->setTitle(ZvTr("Option for deleting security copies"));
  cxSecOptions->setText(ZvTr("Delete security copies older than"));
  reSecCount->setAccessibleName(ZvTr("Age of security copies"));
  rbSecWeeks->setText(ZvTr("weeks"));
  rbSecMonths->setText(ZvTr("months"));
  rbSecYears->setText(ZvTr("years"));
  lblSecNote->setText(
      ZvTr("Only applicable on backups with security copies using the placeholder for the backup date"));
  gbOptions->setTitle(ZvTr("Options"));
  cbEmptyDirs->setText(ZvTr("Retain empty directories"));
  cbEmptyRoot->setText(ZvTr("Retain empty root directories"));
  RecycleCB->setText(ZvTr("Use Trash"));
  MailBtn->setToolTip(ZvTr("Settings for automatic E-Mail delivery after cleanup"));
  StartBtn->setToolTip(ZvTr("Show all selected files or directories to confirm deleting"));
  // The titles of the age, filter and security copy groups and the text of StartBtn depend on the
  // subject. They are set there, so a change of language has to pass through it too.
  UpdateSubjectControls();
  ShowSecCopySettings();
}

void TCleanUpDialog::Connect() {
  BindSharedGroups();
  connect(btSource, &QPushButton::clicked, this, [this] {
    std::string Dir;
    // Cancelling leaves the field and the task's edit state alone.
    if (!PickFolder(_("Select backup directory"), HistoryText(cbSource), Dir)) return;
    SetHistoryText(cbSource, Dir);
    Changed();
  });
  connect(btSyncDir, &QPushButton::clicked, this, [this] {
    std::string Dir;
    if (!PickFolder(_("Select backup directory"), HistoryText(cbSyncDir), Dir)) return;
    SetHistoryText(cbSyncDir, Dir);
    Changed();
  });
  // The visible groups are adjusted before the edit is reported.
  for (QRadioButton* B : {rbFiles, rbDirs, rbBakFiles})
    OnChosen(B, [this] {
      UpdateSubjectControls();
      Changed();
    });
  for (QRadioButton* B : {rbNoSync, rbSyncOrigin, rbSyncSelect})
    OnChosen(B, [this] {
      ShowSyncPage();
      Changed();
    });
  OnChosen(rbAllTypes, [this] {
    UpdateTypeControls();
    Changed();
  });
  for (QRadioButton* B : {cbIncludeTypes, cbExcludeTypes})
    OnChosen(B, [this] {
      UpdateTypeControls();
      Changed();
      // The list opens by itself only for a choice made in the visible window with no types
      // entered yet. Without these tests, loading a task could open a dialog, and a list already
      // typed would be offered for editing unasked.
      if (!isVisible() || loading_ || !Trim(FromQ(TypenEdit->text())).empty()) return;
      // The list opens after the choice's own action returned: an assistive
      // tool that chose the button is not held until the list closes.
      QTimer::singleShot(0, this, [this] {
        // The tests are repeated because the user may have gone back to all types, or typed some,
        // before the timer fired. Cancelling the list returns to all types, since "only" or
        // "except" with no types says nothing. If the window is destroyed first, Qt drops the
        // call.
        if (rbAllTypes->isChecked() || !Trim(FromQ(TypenEdit->text())).empty() || EditTypes()) return;
        rbAllTypes->setChecked(true);
        UpdateTypeControls();
      });
    });
  connect(TypenBtn, &QPushButton::clicked, this, [this] {
    if (EditTypes()) Changed();
  });
  // Keeping empty directories includes the empty root directories, so that box is ticked and
  // locked. Unticking this one unlocks it but leaves it ticked. The clicked signal does not fire
  // for setChecked(), which is why ToControls() applies the same rule itself.
  connect(cbEmptyDirs, &QCheckBox::clicked, this, [this](bool On) {
    if (On) cbEmptyRoot->setChecked(true);
    cbEmptyRoot->setEnabled(!On);
    Changed();
  });
  // Ticking this box hides the general age group, so the layout has to be worked out again.
  connect(cxSecOptions, &QCheckBox::clicked, this, [this] {
    UpdateSubjectControls();
    Changed();
  });
  for (QCheckBox* B : {UnPackCB, cbHasCrypt, cbDelVol, RecycleCB, cbEmptyRoot})
    connect(B, &QCheckBox::clicked, this, [this] { Changed(); });
  for (QRadioButton* B : {rbSecWeeks, rbSecMonths, rbSecYears}) OnChosen(B, [this] { Changed(); });
  // textEdited reports typing only. A list set by EditTypes() does not fire it, so the handler of
  // TypenBtn calls Changed() itself.
  connect(TypenEdit, &QLineEdit::textEdited, this, [this] { Changed(); });
  connect(edVolSize, &QLineEdit::textEdited, this, [this] { Changed(); });
  // Unlike textEdited, valueChanged also fires for setValue(), so loading a task can reach
  // Changed() from here; loading_ is set at that time.
  connect(reSecCount, &QSpinBox::valueChanged, this, [this] { Changed(); });
  connect(cbSource, &QComboBox::editTextChanged, this, [this] { Changed(); });
  connect(cbSyncDir, &QComboBox::editTextChanged, this, [this] { Changed(); });
  connect(StartBtn, &QPushButton::clicked, this, [this] { StartBtnClick(); });
}

// Asks the radio button and not FTask.Subject, which keeps its old value until FromControls()
// runs. Security copies share the texts for files.
std::pair<std::string, std::string> TCleanUpDialog::FilterTitles() const {
  if (rbDirs->isChecked()) return {_("Filter for directories"), _("Delete root directories")};
  return {_("Filter for filenames"), _("Delete files")};
}

// The task holds two sets of security copy settings, and both are updated after an edit.
void TCleanUpDialog::SecCopiesEdited() {
  UpdateBDateSeparator(FTask.BakSec);
  UpdateBDateSeparator(FTask.SyncSec);
}

// Edits a trimmed copy of the list, so a cancelled dialog leaves TypenEdit untouched. Returns true
// when a list was accepted; reporting the edit is left to the caller.
bool TCleanUpDialog::EditTypes() {
  std::string List = Trim(FromQ(TypenEdit->text()));
  TSelectFromListDialog Dialog(this);
  if (!Dialog.Select(ToTPoint(CornerPos(TypenBtn, TCorner::TopRight, QPoint(100, -100))), _("Types to be deleted"),
                     _("Type"), std::string(), 2, tcNone, ZvSettings.CopySettings.NoCompress, List, ',', '"'))
    return false;
  TypenEdit->setText(ToQ(List));
  return true;
}

// Choosing all types disables the list without clearing it, so the entries are there again when
// the user returns to one of the other choices.
void TCleanUpDialog::UpdateTypeControls() {
  const bool On = !rbAllTypes->isChecked();
  TypenBtn->setEnabled(On);
  TypenEdit->setEnabled(On);
}

// The folders for synchronisation are added to what the base class keeps, because ToControls()
// refills cbSyncDir from FHistory.
void TCleanUpDialog::KeepHistory() {
  TTaskForm::KeepHistory();
  FHistory.SyncDirs = HistoryItems(cbSyncDir);
}

void TCleanUpDialog::ToControls() {
  // The old value is put back at the end instead of false, so a call made during a longer loading
  // step does not end that step's protection early.
  const bool Was = loading_;
  loading_ = true;
  cbSource->AssignList(FHistory.Sources);
  cbSyncDir->AssignList(FHistory.SyncDirs);
  // With an FTP source the folder field is left empty. FromControls() skips the field in that
  // case, so FTask.Directory is not overwritten by the empty text.
  SetHistoryText(cbSource, FTask.CuFtp ? std::string() : FTask.Directory);
  SetHistoryText(cbSyncDir, FTask.SyncDir);
  (FTask.Subject == kSubjectRootDirs ? rbDirs : FTask.Subject == kSubjectSecCopies ? rbBakFiles : rbFiles)
      ->setChecked(true);
  // A blank list counts as all types whatever mode is stored: kTypesOnly with a list of spaces
  // checks rbAllTypes.
  const int Types = Trim(FTask.TypeList).empty() ? kTypesAll : FTask.TypesMode;
  (Types == kTypesOnly ? cbIncludeTypes : Types == kTypesExcept ? cbExcludeTypes : rbAllTypes)->setChecked(true);
  TypenEdit->setText(ToQ(FTask.TypeList));
  UnPackCB->setChecked(FTask.Compressed);
  cbHasCrypt->setChecked(FTask.IgnoreEnc);
  (FTask.Sync == kSyncOrigin ? rbSyncOrigin : FTask.Sync == kSyncDir ? rbSyncSelect : rbNoSync)->setChecked(true);
  cbDelVol->setChecked(FTask.FreeSpace);
  edVolSize->setText(ToQ(SizeToText(true, FTask.SpaceSize)));
  // Unit 0 selects weeks and 2 years; other values select months, which FromControls() writes as
  // 1.
  const TSecAge SecAge = DecodeSecOptions(FTask.SecOptions);
  cxSecOptions->setChecked(SecAge.Enabled);
  reSecCount->setValue(SecAge.Count);
  (SecAge.Unit == 0 ? rbSecWeeks : SecAge.Unit == 2 ? rbSecYears : rbSecMonths)->setChecked(true);
  ShowSharedGroups();
  // The boxes say "retain" and the task's flags say the opposite. With EmptyDirs false and
  // EmptyRoot true, cbEmptyDirs is ticked, and cbEmptyRoot is ticked and locked; reading the form
  // back then makes EmptyRoot false as well.
  cbEmptyDirs->setChecked(!FTask.EmptyDirs);
  cbEmptyRoot->setChecked(!FTask.EmptyRoot || !FTask.EmptyDirs);
  cbEmptyRoot->setEnabled(FTask.EmptyDirs);
  RecycleCB->setChecked(FTask.UseRecycler);
  UpdateTypeControls();
  // Needs the subject and cxSecOptions set first, because it ends in UpdateSubjectControls(),
  // which reads both. For a subject other than security copies, that call can clear the tick just
  // taken from SecOptions.
  SetFtpSource(FTask.CuFtp, false);
  ShowSyncPage();
  ShowSecCopySettings();
  loading_ = Was;
}

// Hidden controls keep their state, so several values are combined with the conditions under which
// they apply. FTask.CuFtp is not read from a button here; SetFtpSource() hands it to
// ShowFtpSource() by reference.
void TCleanUpDialog::FromControls() {
  if (!FTask.CuFtp) FTask.Directory = HistoryText(cbSource);
  FTask.SyncDir = HistoryText(cbSyncDir);
  FTask.Subject = rbDirs->isChecked() ? kSubjectRootDirs : rbBakFiles->isChecked() ? kSubjectSecCopies : kSubjectFiles;
  FTask.TypeList = Trim(FromQ(TypenEdit->text()));
  FTask.TypesMode = cbIncludeTypes->isChecked() ? kTypesOnly : cbExcludeTypes->isChecked() ? kTypesExcept : kTypesAll;
  // Keeps mode and list consistent: "only" or "except" without types is stored as all types.
  if (FTask.TypeList.empty()) FTask.TypesMode = kTypesAll;
  FTask.Compressed = UnPackCB->isChecked();
  FTask.IgnoreEnc = cbHasCrypt->isChecked();
  FTask.Sync = rbSyncOrigin->isChecked() ? kSyncOrigin : rbSyncSelect->isChecked() ? kSyncDir : kSyncOff;
  // Only a cleanup of files shows the synchronisation; the others have none.
  if (FTask.Subject != kSubjectFiles) FTask.Sync = kSyncOff;
  // Must follow the final value of Sync. For a cleanup of files with rbSyncSelect checked, a tick
  // left on the hidden disk space page gives false, and so does an FTP source.
  FTask.FreeSpace = cbDelVol->isChecked() && !FTask.CuFtp && FTask.Sync == kSyncOff;
  int64_t Size = 0;
  // Text that cannot be read as a size, and a size of zero or less, give kDefaultSpaceSize, so the
  // stored size does not become 0 through an empty field.
  FTask.SpaceSize = ParseSizeText(Trim(FromQ(edVolSize->text())), Size, U'.') && Size > 0 ? Size : kDefaultSpaceSize;
  TSecAge SecAge;
  SecAge.Enabled = cxSecOptions->isChecked();
  SecAge.Count = reSecCount->value();
  SecAge.Unit = rbSecWeeks->isChecked() ? 0 : rbSecYears->isChecked() ? 2 : 1;
  FTask.SecOptions = EncodeSecOptions(SecAge);
  TakeSharedGroups();
  // Inverted again, as in ToControls().
  FTask.EmptyDirs = !cbEmptyDirs->isChecked();
  FTask.EmptyRoot = !cbEmptyRoot->isChecked();
  // The tick is ignored for an FTP source, where the box is hidden but may still be checked.
  FTask.UseRecycler = RecycleCB->isChecked() && !FTask.CuFtp;
}

// FTask.CuFtp and FTask.FtpPar are passed by reference, so ShowFtpSource() can change the task
// itself. UpdateSubjectControls() comes last because it tests FTask.CuFtp.
void TCleanUpDialog::SetFtpSource(bool Ftp, bool Ask) {
  ShowFtpSource(Ftp, Ask, FTask.CuFtp, FTask.FtpPar);
  // These are only hidden, so their values return with a folder source; FromControls() masks the
  // two ticks while the source is FTP.
  RecycleCB->setVisible(!Ftp);
  cbDelVol->setVisible(!Ftp);
  edVolSize->setVisible(!Ftp);
  UpdateSubjectControls();
}

// Brings texts and visible groups in line with the subject and may be called at any time after the
// form is built. Each branch sets the visibility of the age group itself, since the previous
// subject may have left it hidden.
void TCleanUpDialog::UpdateSubjectControls() {
  const bool Dirs = rbDirs->isChecked();
  const bool Sec = rbBakFiles->isChecked();
  // Root directories have no types, security copies or synchronisation to choose, so those groups
  // disappear and the age group stays.
  if (Dirs) {
    gbTimeSlot->setTitle(ZvTr("Age of root directories"));
    gbFilter->setTitle(ZvTr("Filter for directories"));
    StartBtn->setText(ZvTr("Show and delete\nselected directories"));
    StartBtn->setAccessibleName(StartBtn->text().simplified());
    gbTypes->hide();
    gbBakFiles->hide();
    pcOptions->hide();
    cbEmptyDirs->hide();
    gbTimeSlot->show();
    return;
  }
  gbTypes->show();
  gbTimeSlot->setTitle(ZvTr("Age of files"));
  gbFilter->setTitle(ZvTr("Filter for filenames"));
  StartBtn->setText(ZvTr("Show and delete\nselected files"));
  // The line break is the button's layout; a screen reader reads one line.
  StartBtn->setAccessibleName(StartBtn->text().simplified());
  // Hidden in one case only: an FTP source with files as the subject. FTP with security copies,
  // and a folder with either subject, show it.
  gbBakFiles->setVisible(!(FTask.CuFtp && !Sec));
  cbEmptyDirs->show();
  pcOptions->show();
  if (!Sec) {
    pcOptions->setCurrentIndex(0);
    gbBakFiles->setTitle(ZvTr("Preserve security copies"));
    // The option belongs to the other page. Left ticked, it would be stored by FromControls() as
    // enabled although the user cannot see it.
    cxSecOptions->setChecked(false);
    gbTimeSlot->show();
    return;
  }
  pcOptions->setCurrentIndex(1);
  gbBakFiles->setTitle(ZvTr("Delete security copies"));
  if (cxSecOptions->isChecked()) {
    gbTimeSlot->hide();
    // The general age is set to mode 0 while its group is hidden, with count and date handed back
    // unchanged. Unticking the option shows the group again but does not restore the earlier mode.
    Age->SetMode(0, Age->Count(), Age->Date());
  } else {
    gbTimeSlot->show();
  }
}

void TCleanUpDialog::ShowSyncPage() {
  // Page numbers follow the order in BuildForm(): rbSyncOrigin gives 1, rbSyncSelect 0 and
  // rbNoSync 2.
  pcDest->setCurrentIndex(rbSyncOrigin->isChecked() ? 1 : rbSyncSelect->isChecked() ? 0 : 2);
}

void TCleanUpDialog::showEvent(QShowEvent* Event) {
  TTaskDialogBase::showEvent(Event);
  // Repeated at each showing, so the groups match the subject and the FTP state even if these were
  // set while the window was hidden.
  UpdateSubjectControls();
  ShowSecCopySettings();
}

// Runs the task stored in TaskFile; FTask and the controls are not read. The lambda holds
// references to the parameters, so it may be called only until this method returns.
TBuResult TCleanUpDialog::StartClean(const std::string& TaskFile, int Wait, int SelAction,
                                     TInteraction IaMode) {
  return RunTaskFile([&](IRunHost& Host, TRunResult& Result) {
    return ::StartCleanup(TaskFile, Wait, IaMode, Host, Result, FConfirm, SelAction);
  });
}

// Fills a separate task from BuTask and hands that to ShowNewModal(), whose text is the result;
// FTask is not touched directly here.
std::string TCleanUpDialog::CleanUpNew(const std::string& BuTask) {
  TCleanupTask Task;
  ::NewCleanupTask(BuTask, Task);
  return ShowNewModal(Task);
}

void TCleanUpDialog::StartBtnClick() {
  // Must come first: the check and the run both use FTask, which would otherwise miss the latest
  // entries.
  FromControls();
  const std::string Error = CleanupStartError(FTask.CuFtp, FTask.Directory);
  // An error text ends the start before anything runs, and the window keeps the entries for
  // correction.
  if (!Error.empty()) {
    ErrorDialog(Error);
    return;
  }
  // The cleanup works on the task StartShown() passes as Run, while the job name is taken from
  // FTask. FConfirm is handed on as in StartClean(), but the interaction mode is fixed to
  // iaPrompt.
  StartShown([this](TCleanupTask& Run, IRunHost& Host, TRunResult& Result) {
    return RunCleanupTask(Run, FTask.CJobName, {}, ZvSettings.ViewSettings.AutoWaitTime, iaPrompt, Host, Result,
                          FConfirm);
  });
}
