/*
 * Edits a restore task on a form and starts it. ToControls shows FTask, FromControls reads the
 * form back into it, and the start button reads, checks and then runs the task. The restore mode,
 * the kind of source and the file system under it decide which options are offered;
 * UpdateOptionControls applies this and has to run after a change to one of the three. The groups
 * for source, destination, filter, log and mail come from the base classes.
 */
#include "ui/tasks/Restore.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

#include "core/DisplayTexts.h"
#include "core/IniFileUtils.h"
#include "core/MessageBox.h"
#include "core/PathUtils.h"
#include "core/StringUtils.h"
#include "core/TextFilter.h"
#include "core/Translate.h"
#include "core/VolumePaths.h"
#include "tasks/common/TaskDialogRules.h"
#include "tasks/restore/NewRestoreTask.h"
#include "tasks/restore/RestoreRun.h"
#include "transfer/FtpParams.h"
#include "ui/common/AccountDlg.h"
#include "ui/common/FormUtils.h"
#include "ui/common/UiTexts.h"
#include "ui/common/HListBox.h"
#include "ui/common/NewPwdDlg.h"
#include "ui/editor/RestBakDlg.h"
#include "ui/editor/TimeCompareDlg.h"
#include "ui/transfer/BuFtpDlg.h"
#include "ui/tasks/TaskDialogParts.h"

// FTask gets its values before SetUp, because the form's methods read it, for instance to decide
// which options to show. The overwrite rule is set after the reset so that it is the one that
// stands.
TRestoreDialog::TRestoreDialog(QWidget* Parent) : TTaskForm(Parent) {
  setObjectName(QStringLiteral("TRestoreDialog"));
  ResetRestoreTask(FTask);
  FTask.Overwrite = kOverwriteOlder;
  SetUp();
}

// Saves here, while the members of this class still exist; in a base destructor FTask and the
// history would already be gone.
TRestoreDialog::~TRestoreDialog() { SaveToIni(); }

// Creates the controls first and arranges them at the end. Those made with an empty text get it in
// Retranslate, so a control added here needs a line there as well.
void TRestoreDialog::BuildForm() {
  // Where the backup lies.
  BuildSourceGroup(true);

  // Where the files go.
  BuildDestGroup("gbDest", "lblOrigin", ZvTr("Destination directory"));
  lblUncompress = new QLabel(this);
  lblUncompress->setObjectName(QStringLiteral("lblUncompress"));
  GzUnPackCB = Check("GzUnPackCB", {});
  ZipUnpackCB = Check("ZipUnpackCB", {});
  cbDecrypt = Check("cbDecrypt", {});
  cbEmptyDirs = Check("cbEmptyDirs", {});
  cbResArchive = Check("cbResArchive", {});
  cbSync = Check("cbSync", {});
  auto* DestLay = new QGridLayout(gbDest);
  DestLay->addWidget(rbtOrigin, 0, 0);
  DestLay->addWidget(rbtSelect, 0, 1);
  DestLay->addWidget(pcDest, 1, 0, 1, 3);
  auto* UnpackRow = new QHBoxLayout;
  UnpackRow->addWidget(lblUncompress);
  UnpackRow->addWidget(GzUnPackCB);
  UnpackRow->addWidget(ZipUnpackCB);
  UnpackRow->addStretch(1);
  DestLay->addLayout(UnpackRow, 2, 0, 1, 3);
  DestLay->addWidget(cbDecrypt, 3, 0);
  DestLay->addWidget(cbEmptyDirs, 3, 1);
  DestLay->addWidget(cbResArchive, 4, 0);
  DestLay->addWidget(cbSync, 4, 1);

  AddFilterGroup("gbFilter");

  AddSecCopyGroup(true);

  AddAgeGroup(false);

  gbRestoreOf = Group("gbRestoreOf", {});
  cbCreationTime = Check("cbCreationTime", {});
  cbAltStreams = Check("cbAltStreams", {});
  cbPermissions = Check("cbPermissions", {});
  cbSummary = Check("cbSummary", {});
  cbJunctions = Check("cbJunctions", {});
  auto* OfLay = new QVBoxLayout(gbRestoreOf);
  for (QCheckBox* B : {cbCreationTime, cbAltStreams, cbPermissions, cbSummary, cbJunctions}) OfLay->addWidget(B);

  OverwriteRG = Group("OverwriteRG", {});
  rbOverwriteAll = Radio("rbOverwriteAll", {});
  rbOverwriteOlder = Radio("rbOverwriteOlder", {});
  rbOverwriteNone = Radio("rbOverwriteNone", {});
  btnTimeSettings = Button("btnTimeSettings", ZvTr("Ti&me comparison ..."));
  // Adding the radio buttons to this layout makes the group box their parent. Qt keeps radio
  // buttons exclusive among siblings, so these three form a set of their own, apart from the other
  // choices on the form.
  auto* OwLay = new QVBoxLayout(OverwriteRG);
  for (QRadioButton* B : {rbOverwriteAll, rbOverwriteOlder, rbOverwriteNone}) OwLay->addWidget(B);
  OwLay->addWidget(btnTimeSettings, 0, Qt::AlignLeft);

  bbPassword = Button("bbPassword", ZvTr("&Password"));
  AddLogGroup();
  AddMailGroup();

  bbtStart = Button("bbtStart", {});

  // The groups placed here must exist by now, including those made by the shared Add calls above.
  auto* Right = new QGridLayout;
  Right->addWidget(gbTimeSlot, 0, 0, 1, 2);
  Right->addWidget(gbRestoreOf, 1, 0);
  Right->addWidget(OverwriteRG, 1, 1);
  Right->addWidget(gbLog, 2, 0);
  Right->addWidget(gbMail, 2, 1);
  Right->addWidget(bbPassword, 3, 0);
  PlaceForm({gbSource, gbDest, gbFilter, gbBakFiles}, Right, bbtStart);
}

// Needs the controls of BuildForm, as it writes to them without a test for null.
void TRestoreDialog::Retranslate() {
  RetranslateSource(ZvTr("Restore from"));
  RetranslateDest(ZvTr("Restore to"), FTask.DriveIdent);
  lblUncompress->setText(ZvTr("Uncompress:"));
  GzUnPackCB->setText(ZvTr("gz/gze"));
  // Said in words: a reader reads the marks of the short texts as they are.
  GzUnPackCB->setAccessibleName(ZvTr("gz and gze files"));
  ZipUnpackCB->setText(ZvTr("zip files"));
  cbDecrypt->setText(ZvTr("No decryption of *.enc files"));
  cbDecrypt->setAccessibleName(ZvTr("No decryption of files ending in .enc"));
  cbEmptyDirs->setText(ZvTr("Restore empty directories"));
  cbResArchive->setText(ZvTr("Reset archive state"));
  cbSync->setText(ZvTr("Synchronize"));
  btnTimeSettings->setToolTip(ZvTr("Time-comparison settings"));
  gbBakFiles->setTitle(ZvTr("Take security copies into account"));
  gbRestoreOf->setTitle(ZvTr("Restore of"));
  cbCreationTime->setText(ZvTr("Creation time"));
  cbCreationTime->setToolTip(ZvTr("The creation time of a file cannot be set on this system"));
  cbAltStreams->setText(ZvTr("Extended attributes"));
  cbPermissions->setText(ZvTr("File permissions"));
  cbSummary->setText(ZvTr("Document summaries"));
  cbSummary->setToolTip(ZvTr("Not available: Linux file systems keep no document summaries"));
  cbJunctions->setText(ZvTr("Symbolic links"));
  OverwriteRG->setTitle(ZvTr("Overwrite"));
  rbOverwriteAll->setText(ZvTr("all existing files"));
  rbOverwriteOlder->setText(ZvTr("existing files when older"));
  rbOverwriteNone->setText(ZvTr("no existing files"));
  bbPassword->setToolTip(ZvTr("Fixed password for restoring encrypted files"));
  bbtStart->setText(ZvTr("Show selected files\nand start restore"));
  // The line break is the button's layout; a screen reader reads one line.
  bbtStart->setAccessibleName(bbtStart->text().simplified());
  bbtStart->setToolTip(ZvTr("Show all selected files and confirm restore"));
  ShowSecCopySettings();
  ShowPassword();
}

void TRestoreDialog::Connect() {
  // The mode buttons pass Interactive true, which lets SetRestoreMode ask for a missing archive
  // and report the change. ToControls passes false for the same switch.
  OnChosen(rbSingle, [this] { SetRestoreMode(kRestSeparate, true); });
  OnChosen(rbFolderZip, [this] { SetRestoreMode(kRestZipDirs, true); });
  OnChosen(rbZip, [this] { SetRestoreMode(kRestZipFile, true); });
  BindSharedGroups();
  OnChosen(rbLocal, [this] { cbResArchive->setChecked(false); });
  // Looks at FTask.RsFtp and not at the button: if the task is not on FTP at this point, the box
  // stays as it was.
  OnChosen(rbFtp, [this] {
    if (FTask.RsFtp) cbResArchive->setChecked(true);
  });
  ConnectSourceAndDest();
  // toggled also fires when ToControls sets the box, so this can run while loading_ is true.
  connect(gbBakFiles, &QGroupBox::toggled, this, [this] {
    ShowSecCopySettings();
    Changed();
  });
  // clicked is not emitted by setChecked, so filling the form or unticking an unavailable option
  // does not count as a change by the user.
  for (QCheckBox* B : {GzUnPackCB, ZipUnpackCB, cbDecrypt, cbEmptyDirs, cbResArchive, cbSync, cbCreationTime,
                       cbAltStreams, cbPermissions, cbSummary, cbJunctions})
    connect(B, &QCheckBox::clicked, this, [this] { Changed(); });
  for (QRadioButton* B : {rbOverwriteAll, rbOverwriteOlder, rbOverwriteNone}) OnChosen(B, [this] { Changed(); });
  // toggled, unlike clicked, also follows a setChecked from code, so the button keeps in step
  // however the choice is made.
  connect(rbOverwriteOlder, &QRadioButton::toggled, btnTimeSettings, &QWidget::setEnabled);
  connect(btnTimeSettings, &QPushButton::clicked, this, [this] {
    if (EditTimeTolerance(ToTPoint(CornerPos(btnTimeSettings, TCorner::BottomLeft)), FTask.DeltaTime,
                          FTask.DstIgnore, this))
      Changed();
  });
  connect(bbtStart, &QPushButton::clicked, this, [this] { bbtStartClick(); });
}

std::string TRestoreDialog::SecCopiesTitle() const { return _("Take security copies into account on restore"); }

// Shows FTask on the form. The check boxes are filled before the source and mode are applied,
// because those steps untick what the source does not support.
void TRestoreDialog::ToControls() {
  // The earlier value is put back at the end, so a load inside another load does not clear the
  // flag too soon.
  const bool Was = loading_;
  loading_ = true;
  // An FTP source is passed as an empty text, since its address is shown in edtFtp and not in the
  // history box.
  ShowHistories(FHistory.Sources, FHistory.Dests, FTask.RsFtp ? std::string() : FTask.Source, FTask.DestDir);
  edtFtp->setText(ToQ(BuildFtpUrl(FTask.FtpPar, FTask.FtpPar.Directory)));
  (FTask.Origin ? rbtOrigin : rbtSelect)->setChecked(true);
  // UnCompress is a bit set, so both boxes can be ticked at once; FromControls joins the bits
  // again.
  GzUnPackCB->setChecked(FTask.UnCompress & kUnpackGz);
  ZipUnpackCB->setChecked(FTask.UnCompress & kUnpackZip);
  cbDecrypt->setChecked(FTask.NoDecrypt);
  cbEmptyDirs->setChecked(FTask.EmptyDirs);
  cbResArchive->setChecked(FTask.ArchBit);
  cbSync->setChecked(FTask.SyncMode);
  cbCreationTime->setChecked(FTask.CreationTime);
  cbAltStreams->setChecked(FTask.CopyAltStreams);
  cbPermissions->setChecked(FTask.CopyPermissions);
  cbSummary->setChecked(FTask.CopySummary);
  cbJunctions->setChecked(FTask.AllowJunctions);
  (FTask.Overwrite == kOverwriteAll     ? rbOverwriteAll
   : FTask.Overwrite == kOverwriteOlder ? rbOverwriteOlder
                                        : rbOverwriteNone)
      ->setChecked(true);
  // Set directly, because toggled fires only on a change: if rbOverwriteOlder was already
  // unticked, the connection would leave the button as it is.
  btnTimeSettings->setEnabled(FTask.Overwrite == kOverwriteOlder);
  gbBakFiles->setChecked(FTask.SecurityCopies);
  ShowSharedGroups();
  // False in both calls means nobody is at work on the form: no question about FTP, no archive
  // chooser and no Changed from the mode switch.
  SetFtpSource(FTask.RsFtp, false);
  SetRestoreMode(FTask.RestMode, false);
  ShowDestPage();
  ShowSecCopySettings();
  loading_ = Was;
}

// Reads the form back into FTask. Some ticks count only together with the mode or the source, so a
// box left ticked from an earlier choice does not slip into the task.
void TRestoreDialog::FromControls() {
  // With FTP the history box does not hold the source, so the stored one is kept.
  FTask.Source = FTask.RsFtp ? FTask.Source : HistoryText(cbSource);
  FTask.DestDir = HistoryText(cbDest);
  FTask.Origin = rbtOrigin->isChecked() && FTask.RestMode != kRestZipFile;
  FTask.UnCompress = (GzUnPackCB->isChecked() ? kUnpackGz : 0) | (ZipUnpackCB->isChecked() ? kUnpackZip : 0);
  // isHidden asks whether the box itself was hidden. isVisible would also be false while the
  // dialog is not shown, and the setting would be lost.
  FTask.NoDecrypt = cbDecrypt->isChecked() && !cbDecrypt->isHidden();
  FTask.EmptyDirs = cbEmptyDirs->isChecked();
  FTask.ArchBit = cbResArchive->isChecked();
  FTask.SyncMode = cbSync->isChecked() && FTask.RestMode == kRestSeparate && !FTask.RsFtp;
  FTask.CreationTime = cbCreationTime->isChecked();
  FTask.CopyAltStreams = cbAltStreams->isChecked();
  FTask.CopyPermissions = cbPermissions->isChecked();
  FTask.CopySummary = cbSummary->isChecked();
  FTask.AllowJunctions = cbJunctions->isChecked();
  FTask.Overwrite = rbOverwriteAll->isChecked()     ? kOverwriteAll
                    : rbOverwriteOlder->isChecked() ? kOverwriteOlder
                                                    : kOverwriteNone;
  FTask.SecurityCopies = gbBakFiles->isChecked();
  TakeSharedGroups();
}

// Switches the form to a mode; FTask.RestMode is set first because UpdateOptionControls and
// SelectSource read it. Interactive marks a choice by the user: only then is an archive asked for,
// when the source does not name one the mode needs, and only then is Changed called.
void TRestoreDialog::SetRestoreMode(int Mode, bool Interactive) {
  FTask.RestMode = Mode;
  (Mode == kRestZipDirs ? rbFolderZip : Mode == kRestZipFile ? rbZip : rbSingle)->setChecked(true);
  rbtOrigin->setVisible(Mode != kRestZipFile);
  rbtSelect->setVisible(Mode != kRestZipFile);
  // The page is set directly, as rbtOrigin can still be checked here and ShowDestPage would then
  // show page 0.
  if (Mode == kRestZipFile) pcDest->setCurrentIndex(1);
  else ShowDestPage();
  if (Mode != kRestSeparate) rbtSelect->setChecked(true);
  btSource->setText(Mode == kRestSeparate ? ZvTr("&Browse ...") : ZvTr("&Archive ..."));
  UpdateOptionControls();
  if (Mode == kRestSeparate) {
    // Going back to separate files may leave a location that suited an archive; LocationForMode
    // gives the one for this mode, and the field is written only if it differs.
    const std::string Cut = LocationForMode(HistoryText(cbSource), Mode);
    if (Cut != HistoryText(cbSource)) SetHistoryText(cbSource, Cut);
  } else if (Interactive && LocationNeedsArchive(HistoryText(cbSource), Mode)) {
    // The file dialog opens after the choice's own action returned: an
    // assistive tool that chose the button is not held by it.
    QTimer::singleShot(0, this, [this] { SelectSource(); });
  }
  if (Interactive) Changed();
}

// The options are worked out after the switch, since they depend on whether the source is FTP.
void TRestoreDialog::SetFtpSource(bool Ftp, bool Ask) {
  ShowFtpSource(Ftp, Ask, FTask.RsFtp, FTask.FtpPar);
  UpdateOptionControls();
}

// Shows, enables and unticks the options according to mode, source and file system. It reads the
// path from the field, not from FTask.Source, so it also fits a path that FromControls has not
// taken over yet.
void TRestoreDialog::UpdateOptionControls() {
  // An FTP source has no local file system to ask about, hence fsNotAvail.
  const TFileSystem Fs = FTask.RsFtp ? fsNotAvail : GetPathFileSystem(ResolveVolumePath(HistoryText(cbSource), false));
  const TRestoreOptionState S = RestoreOptionState(FTask.RestMode, FTask.RsFtp, Fs);
  lblUncompress->setVisible(S.Uncompress);
  GzUnPackCB->setVisible(S.Uncompress);
  ZipUnpackCB->setVisible(S.Uncompress);
  cbSync->setVisible(S.Uncompress && !FTask.RsFtp);
  rbFtp->setEnabled(FTask.RestMode == kRestSeparate);
  const std::pair<QCheckBox*, bool> Boxes[] = {{cbCreationTime, S.CreationTime},
                                               {cbPermissions, S.Permissions},
                                               {cbAltStreams, S.AltStreams},
                                               {cbSummary, S.Summary},
                                               {cbJunctions, S.Links}};
  // A disabled option is also unticked, so FromControls reads it as false. The tick does not come
  // back by itself: after a source without permissions and then one with them, cbPermissions is
  // enabled but empty.
  for (const auto& [Box, On] : Boxes) {
    Box->setEnabled(On);
    if (!On) Box->setChecked(false);
  }
  cbDecrypt->setVisible(S.Decrypt);
  gbBakFiles->setVisible(S.Decrypt);
}

void TRestoreDialog::ShowDestPage() { pcDest->setCurrentIndex(rbtOrigin->isChecked() ? 0 : 1); }

// Zip modes pick an archive, the other mode a folder. A cancelled folder choice leaves everything
// as it was, while Changed follows the archive choice in any case.
void TRestoreDialog::SelectSource() {
  const std::string Current = HistoryText(cbSource);
  if (FTask.RestMode != kRestSeparate) {
    const std::string Title = FTask.RestMode == kRestZipDirs ? _("Select zip archive in root folder for restore")
                                                             : _("Select zip archive for restore");
    PickSourceArchive(Title, FLastSource);
    Changed();
    return;
  }
  std::string Dir;
  if (!PickFolder(_("Select directory from which to restore files"), Current, Dir)) return;
  SetHistoryText(cbSource, Dir);
  // The new folder can lie on another file system, which may offer other options.
  UpdateOptionControls();
  Changed();
}

// Asks for the file system again at each showing, as a different one may be mounted under the path
// by then.
void TRestoreDialog::showEvent(QShowEvent* Event) {
  TTaskDialogBase::showEvent(Event);
  UpdateOptionControls();
  ShowSecCopySettings();
}

TBuResult TRestoreDialog::StartRestore(const std::string& TaskFile, int Wait, int SelAction,
                                       TInteraction IaMode) {
  // The member hides the free function of the same name, so the leading :: is needed to reach it.
  // SelAction moves to the last place in that call.
  return RunTaskFile([&](IRunHost& Host, TRunResult& Result) {
    return ::StartRestore(TaskFile, Wait, IaMode, Host, Result, SelAction);
  });
}

// Lets the free RestoreDir fill a fresh task from BuTask and hands it to the modal dialog, whose
// answer is returned; FTask is not touched.
std::string TRestoreDialog::RestoreDir(const std::string& BuTask) {
  TRestoreTask Task;
  ::RestoreDir(BuTask, Task);
  return ShowNewModal(Task);
}

// FromControls has to come first, because the check looks at FTask and not at the controls. A
// non-empty text from RestoreStartError is shown and nothing is started.
void TRestoreDialog::bbtStartClick() {
  FromControls();
  const std::string Error = RestoreStartError(FTask.RsFtp, FTask.Source, FTask.Origin, FTask.DestDir);
  if (!Error.empty()) {
    ErrorDialog(Error);
    return;
  }
  // The run works on the task that StartShown hands in as Run; only the job name is taken from
  // FTask.
  StartShown([this](TRestoreTask& Run, IRunHost& Host, TRunResult& Result) {
    return RunRestoreTask(Run, FTask.RJobName, {}, ZvSettings.ViewSettings.AutoWaitTime, iaPrompt, Host, Result);
  });
}
