/*
 * Lets the user edit a verify task and start it, and builds new verify tasks from backup data.
 * FTask holds the state: ToControls shows it, FromControls reads it back, and SetVerifyMode and
 * SetFtpSource adapt the visible controls to the chosen form of backup. The functions for new
 * tasks fill a TVerifyTask and pass it to ShowNew, which shows it modally and returns the saved
 * file. An archive mode without a fitting archive asks for one, at once or, through FPickPending,
 * when the window shows.
 */
#include "ui/tasks/Verify.h"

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
#include "core/PlaceHolders.h"
#include "core/StringUtils.h"
#include "core/TextFilter.h"
#include "core/Translate.h"
#include "core/VolumePaths.h"
#include "tasks/common/TaskDialogRules.h"
#include "tasks/verify/NewVerifyTask.h"
#include "tasks/verify/VerifyRun.h"
#include "transfer/FtpParams.h"
#include "ui/common/AccountDlg.h"
#include "ui/common/FormUtils.h"
#include "ui/common/UiTexts.h"
#include "ui/common/HListBox.h"
#include "ui/common/NewPwdDlg.h"
#include "ui/editor/RestBakDlg.h"
#include "ui/transfer/BuFtpDlg.h"
#include "ui/tasks/TaskDialogParts.h"

TVerifyDialog::TVerifyDialog(QWidget* Parent) : TTaskForm(Parent) {
  setObjectName(QStringLiteral("TVerifyDialog"));
  // The task gets its defaults before SetUp, which works on a window whose FTask must already have
  // defined values.
  ResetVerifyTask(FTask);
  SetUp();
}

// Saved here because the task and histories are members of the base class and are gone once its
// destructor has run.
TVerifyDialog::~TVerifyDialog() { SaveToIni(); }

void TVerifyDialog::BuildForm() {
  BuildSourceGroup(false);

  BuildDestGroup("gbxDest", "Label5", ZvTr("Comparison directory"));
  // These boxes start without a caption; Retranslate gives them their text.
  UnpackCB = Check("UnpackCB", {});
  cbDecrypt = Check("cbDecrypt", {});
  auto* DestLay = new QGridLayout(gbDest);
  DestLay->addWidget(rbtOrigin, 0, 0);
  DestLay->addWidget(rbtSelect, 0, 1);
  DestLay->addWidget(pcDest, 1, 0, 1, 2);
  DestLay->addWidget(UnpackCB, 2, 0);
  DestLay->addWidget(cbDecrypt, 2, 1);

  AddFilterGroup("gbxFilter");

  AddSecCopyGroup(false);

  AddAgeGroup(false);
  AddMailGroup();
  AddLogGroup();
  bbPassword = Button("bbPassword", ZvTr("&Password"));
  bbtStart = Button("bbtStart", {});

  auto* Right = new QGridLayout;
  Right->addWidget(gbTimeSlot, 0, 0, 1, 2);
  Right->addWidget(gbBakFiles, 1, 0, 1, 2);
  Right->addWidget(gbLog, 2, 0);
  Right->addWidget(gbMail, 2, 1);
  Right->addWidget(bbPassword, 3, 0);
  PlaceForm({gbSource, gbDest, gbFilter}, Right, bbtStart);
}

void TVerifyDialog::Retranslate() {
  RetranslateSource(ZvTr("Verification of"));
  RetranslateDest(ZvTr("Compare to"), FTask.DriveIdent);
  UnpackCB->setText(ZvTr("Examine compressed single files"));
  cbDecrypt->setText(ZvTr("No decryption of *.enc files"));
  // A reader reads the star as it is.
  cbDecrypt->setAccessibleName(ZvTr("No decryption of files ending in .enc"));
  gbBakFiles->setTitle(ZvTr("Exclude security copies from verification"));
  gbMail->setToolTip(ZvTr("Send mail after action"));
  bbPassword->setToolTip(ZvTr("Fixed password for verifying encrypted files"));
  bbtStart->setText(ZvTr("Verify files"));
  bbtStart->setToolTip(ZvTr("Compare all selected files to source"));
  // These two displays depend on the task as well as the language, so they are made anew from
  // FTask.
  ShowSecCopySettings();
  ShowPassword();
}

void TVerifyDialog::Connect() {
  OnChosen(rbSingle, [this] { SetVerifyMode(kVerifySeparate, true); });
  OnChosen(rbFolderZip, [this] { SetVerifyMode(kVerifyZipDirs, true); });
  OnChosen(rbZip, [this] { SetVerifyMode(kVerifyZipFile, true); });
  BindSharedGroups();
  ConnectSourceAndDest();
  // clicked comes from the user alone, not from setChecked, so filling the controls does not mark
  // the task as changed.
  for (QCheckBox* B : {UnpackCB, cbDecrypt}) connect(B, &QCheckBox::clicked, this, [this] { Changed(); });
  connect(bbtStart, &QPushButton::clicked, this, [this] { bbtStartClick(); });
}

void TVerifyDialog::ToControls() {
  // The former value is put back at the end, so a call made during an outer load does not end that
  // load's state.
  const bool Was = loading_;
  loading_ = true;
  ShowHistories(FHistory.Sources, FHistory.Dests, FTask.VfFtp ? std::string() : FTask.Source, FTask.DestDir);
  (FTask.Origin ? rbtOrigin : rbtSelect)->setChecked(true);
  UnpackCB->setChecked(FTask.UnCompress);
  cbDecrypt->setChecked(FTask.NoDecrypt);
  ShowSharedGroups();
  SetFtpSource(FTask.VfFtp, false);
  // Comes after the histories and check boxes are filled, because it reads the location from
  // cbSource and may clear cbDecrypt again.
  SetVerifyMode(FTask.VerifyMode, false);
  ShowDestPage();
  ShowSecCopySettings();
  loading_ = Was;
}

void TVerifyDialog::FromControls() {
  // With an FTP source the folder box says nothing about the task, so the local folder in FTask
  // stays as it was.
  if (!FTask.VfFtp) FTask.Source = HistoryText(cbSource);
  FTask.DestDir = HistoryText(cbDest);
  FTask.Origin = rbtOrigin->isChecked() && FTask.VerifyMode != kVerifyZipFile;
  // A hidden box can still be checked. If UnpackCB was ticked for separate files and the mode then
  // became kVerifyZipDirs, the task gets false here.
  FTask.UnCompress = UnpackCB->isChecked() && FTask.VerifyMode == kVerifySeparate;
  FTask.NoDecrypt = cbDecrypt->isChecked() && FTask.VerifyMode == kVerifySeparate;
  TakeSharedGroups();
}

// Puts the mode into the task and fits the controls to it. Interactive is true for a user's
// choice, which counts as a change of the task, and false when a task is being shown.
void TVerifyDialog::SetVerifyMode(int Mode, bool Interactive) {
  FTask.VerifyMode = Mode;
  (Mode == kVerifyZipDirs ? rbFolderZip : Mode == kVerifyZipFile ? rbZip : rbSingle)->setChecked(true);
  rbtOrigin->setVisible(Mode < kVerifyZipFile);
  rbtSelect->setVisible(Mode < kVerifyZipFile);
  UnpackCB->setVisible(Mode == kVerifySeparate);
  cbDecrypt->setVisible(Mode == kVerifySeparate);
  if (Mode != kVerifySeparate) cbDecrypt->setChecked(false);
  // FTP sources are offered for separately stored files alone; VerifyFTP sets that mode
  // accordingly.
  rbFtp->setEnabled(Mode == kVerifySeparate);
  gbBakFiles->setVisible(Mode == kVerifySeparate && !FTask.VfFtp);
  btSource->setText(Mode == kVerifySeparate ? ZvTr("&Browse ...") : ZvTr("&Archive ..."));
  if (Mode != kVerifySeparate) {
    rbtSelect->setChecked(true);
    if (LocationNeedsArchive(HistoryText(cbSource), Mode)) {
      // After the choice's own action returned, as when the window shows.
      if (isVisible()) QTimer::singleShot(0, this, [this] { SelectSource(); });
      else FPickPending = true;
    }
  } else {
    // Back to separate files, the location is turned into one that fits this mode; the box is
    // touched only if that differs from what it shows.
    const std::string Cut = LocationForMode(HistoryText(cbSource), Mode);
    if (Cut != HistoryText(cbSource)) SetHistoryText(cbSource, Cut);
  }
  ShowDestPage();
  if (Interactive) Changed();
}

void TVerifyDialog::SetFtpSource(bool Ftp, bool Ask) {
  ShowFtpSource(Ftp, Ask, FTask.VfFtp, FTask.FtpPar);
  // The same condition stands in SetVerifyMode, since either the mode or the kind of source can
  // change first. Keep both in step.
  gbBakFiles->setVisible(!Ftp && FTask.VerifyMode == kVerifySeparate);
}

void TVerifyDialog::ShowDestPage() {
  // Page 0 belongs to the original source folders, page 1 to a chosen folder. A single archive
  // gets page 1 even if rbtOrigin is still checked, matching what FromControls stores in Origin.
  pcDest->setCurrentIndex(rbtOrigin->isChecked() && FTask.VerifyMode != kVerifyZipFile ? 0 : 1);
}

void TVerifyDialog::SelectSource() {
  const std::string Current = HistoryText(cbSource);
  if (FTask.VerifyMode != kVerifySeparate) {
    const std::string Title = FTask.VerifyMode == kVerifyZipDirs
                                  ? _("Select zip archive in root folder for verification")
                                  : _("Select zip archive for verification");
    const std::string File = PickSourceArchive(Title, FTask.ZipBase.empty() ? FLastSource : FTask.ZipBase);
    // The first archive picked in this mode settles the root folder; a root already known is kept
    // when another archive is picked.
    if (!File.empty() && FTask.VerifyMode == kVerifyZipDirs && FTask.ZipBase.empty()) FTask.ZipBase = FLastSource;
    Changed();
    return;
  }
  std::string Dir;
  if (!PickFolder(_("Select directory for verification"), Current, Dir)) return;
  SetHistoryText(cbSource, Dir);
  Changed();
}

void TVerifyDialog::showEvent(QShowEvent* Event) {
  TTaskDialogBase::showEvent(Event);
  ShowSecCopySettings();
  if (FPickPending) {
    // Cleared before the timer fires, so showing the window again does not open a second picker.
    // The delay lets the show event finish first.
    FPickPending = false;
    QTimer::singleShot(0, this, [this] { SelectSource(); });
  }
}

TBuResult TVerifyDialog::StartVerify(const std::string& TaskFile, int Wait, int SelAction,
                                     TInteraction IaMode) {
  return RunTaskFile([&](IRunHost& Host, TRunResult& Result) {
    // The leading :: is needed, as the plain name would find this method itself. Note that
    // SelAction moves to the last place in the call.
    return ::StartVerify(TaskFile, Wait, IaMode, Host, Result, SelAction);
  });
}

std::string TVerifyDialog::ShowNew(const TVerifyTask& Task) {
  // A request left over from an earlier task must not open the picker for this one; SetVerifyMode
  // sets it again if the new location needs an archive.
  FPickPending = false;
  return ShowNewModal(Task);
}

std::string TVerifyDialog::VerifyNew(const std::string& BuTask) {
  TVerifyTask Task;
  ::VerifyNew(BuTask, Task);
  return ShowNew(Task);
}

std::string TVerifyDialog::VerifyDir(const std::string& BuTask, const std::string& ASource,
                                     const std::string& ABase, const std::string& ADest,
                                     const std::string& DriveId, int DestMode, bool UnComp) {
  // Unlike the other new tasks, this one starts from the task in the window, so any field that
  // ResetVerifyTask leaves alone carries over.
  TVerifyTask Task = FTask;
  ResetVerifyTask(Task);
  ::VerifyDir(BuTask, ASource, ABase, ADest, DriveId, DestMode, UnComp, Task);
  return ShowNew(Task);
}

std::string TVerifyDialog::VerifyFTP(const TFtpParams& AFtpPar, const std::string& BuTask,
                                     const std::string& ADest, const std::string& DriveId) {
  TVerifyTask Task;
  ResetVerifyTask(Task);
  Task.BuJobName = BuTask;
  Task.DriveIdent = WithDrivePlaceholder(DriveId);
  Task.FtpPar = AFtpPar;
  Task.FtpPar.CaseMode = tcNone;
  // A directory with a placeholder has no fixed name on the server, so the task starts at the part
  // before it.
  Task.FtpPar.Directory = PathBeforePlaceholder(Task.FtpPar.Directory);
  Task.VfFtp = true;
  Task.VerifyMode = kVerifySeparate;
  // Without a comparison folder the copies are compared with the original source folders, and
  // DestDir keeps its reset value.
  Task.Origin = ADest.empty();
  if (!ADest.empty()) Task.DestDir = ADest;
  return ShowNew(Task);
}

std::string TVerifyDialog::VerifyBackup(const std::string& BuTask, const TBackupTaskData& Backup) {
  TVerifyTask Task;
  VerifyBackupData(BuTask, Backup, Task);
  return ShowNew(Task);
}

void TVerifyDialog::bbtStartClick() {
  // Must come first: StartShown copies FTask for the run, and edits still in the controls would be
  // missing from that copy.
  FromControls();
  StartShown([this](TVerifyTask& Run, IRunHost& Host, TRunResult& Result) {
    return RunVerifyTask(Run, FTask.VJobName, {}, ZvSettings.ViewSettings.AutoWaitTime, iaPrompt, Host, Result);
  });
}
