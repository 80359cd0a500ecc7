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

TVerifyDialog::TVerifyDialog(QWidget* Parent) : TBackupSourceDialog(Parent) {
  setObjectName(QStringLiteral("TVerifyDialog"));
  ResetVerifyTask(FTask);
  BuildForm();
  Retranslate();
  Connect();
  ReloadControls();
  SetCaption({});
  SetEditStatus(esSaved);
}

TVerifyDialog::~TVerifyDialog() { SaveToIni(); }

const TTaskKindTexts& TVerifyDialog::Texts() const {
  static TTaskKindTexts T;
  T = {"vfj", _("Verify tasks|*.%s"), _("Load verify task"), _("Save verify task"),
       _("Save verify task"), _("Verify backed-up files"), _("Verify task"), paVerify, _("Start verify as scheduled task")};
  return T;
}

void TVerifyDialog::BuildForm() {
  BuildSourceGroup(false);

  BuildDestGroup("gbxDest", "Label5", ZvTr("Comparison directory"));
  UnpackCB = Check("UnpackCB", {});
  cbDecrypt = Check("cbDecrypt", {});
  auto* DestLay = new QGridLayout(gbDest);
  DestLay->addWidget(rbtOrigin, 0, 0);
  DestLay->addWidget(rbtSelect, 0, 1);
  DestLay->addWidget(pcDest, 1, 0, 1, 2);
  DestLay->addWidget(UnpackCB, 2, 0);
  DestLay->addWidget(cbDecrypt, 2, 1);

  gbxFilter = FilterGroup("gbxFilter", FilterText, FilterBtn);

  AddSecCopyGroup(false);

  gbTimeSlot = Group("gbTimeSlot", {});
  Age = new TAgeGroup(gbTimeSlot, false);
  AddMailGroup();
  AddLogGroup();
  bbPassword = Button("bbPassword", ZvTr("&Password"));
  bbtStart = Button("bbtStart", {});

  auto* Left = new QVBoxLayout;
  Left->addWidget(gbSource);
  Left->addWidget(gbDest);
  Left->addWidget(gbxFilter);
  Left->addStretch(1);
  auto* Right = new QGridLayout;
  Right->addWidget(gbTimeSlot, 0, 0, 1, 2);
  Right->addWidget(gbBakFiles, 1, 0, 1, 2);
  Right->addWidget(gbLog, 2, 0);
  Right->addWidget(gbMail, 2, 1);
  Right->addWidget(bbPassword, 3, 0);
  Right->setRowStretch(4, 1);
  auto* Top = new QHBoxLayout;
  Top->addLayout(Left, 3);
  Top->addLayout(Right, 2);
  auto* Main = new QVBoxLayout(this);
  Main->addLayout(Top, 1);
  Main->addLayout(TaskButtons(bbtStart));
}

void TVerifyDialog::Retranslate() {
  RetranslateSource(ZvTr("Verification of"));
  RetranslateDest(ZvTr("Compare to"), FTask.DriveIdent);
  UnpackCB->setText(ZvTr("Examine compressed single files"));
  cbDecrypt->setText(ZvTr("No decryption of *.enc files"));
  // A reader reads the star as it is.
  cbDecrypt->setAccessibleName(ZvTr("No decryption of files ending in .enc"));
  gbTimeSlot->setTitle(ZvTr("Age of files"));
  Age->Retranslate();
  gbxFilter->setTitle(ZvTr("File filter"));
  FilterBtn->setToolTip(ZvTr("Filter for filenames"));
  btnBakCopies->setToolTip(ZvTr("Settings to exclude security copies created at backup and/or synchronization"));
  gbBakFiles->setTitle(ZvTr("Exclude security copies from verification"));
  gbMail->setToolTip(ZvTr("Send mail after action"));
  bbPassword->setToolTip(ZvTr("Fixed password for verifying encrypted files"));
  bbtStart->setText(ZvTr("Verify files"));
  bbtStart->setToolTip(ZvTr("Compare all selected files to source"));
  ShowSecCopySettings();
  ShowPasswordState(bbPassword, FTask.DefPwd);
}

void TVerifyDialog::Connect() {
  OnChosen(rbSingle, [this] { SetVerifyMode(kVerifySeparate, true); });
  OnChosen(rbFolderZip, [this] { SetVerifyMode(kVerifyZipDirs, true); });
  OnChosen(rbZip, [this] { SetVerifyMode(kVerifyZipFile, true); });
  OnChosen(rbLocal, [this] {
    SetFtpSource(false, true);
    Changed();
  });
  OnChosen(rbFtp, [this] {
    SetFtpSource(true, true);
    Changed();
  });
  BindSource(FTask.FtpPar, FTask.UserAccount, FTask.UserPwd, _("Verify files"));
  ConnectSourceAndDest(FTask.DriveIdent);
  connect(bbPassword, &QPushButton::clicked, this, [this] { EditFixedPassword(bbPassword, FTask.DefPwd); });
  for (QCheckBox* B : {UnpackCB, cbDecrypt}) connect(B, &QCheckBox::clicked, this, [this] { Changed(); });
  connect(Age, &TAgeGroup::changed, this, [this] { Changed(); });
  BindMail(cbMail, MailBtn, FTask.MailMode, FTask.MailData);
  connect(FilterBtn, &QPushButton::clicked, this, [this] {
    EditNameFilter(_("Verify files"), _("Filter for filenames"), FTask.FilterRegular, FTask.FilterMode,
                   FTask.Filter, FilterText);
  });
  connect(btnBakCopies, &QPushButton::clicked, this, [this] {
    if (!EditRestoreSecCopies(taVerify, FromQ(gbBakFiles->title()), FTask.BakSec, FTask.BuJobName, FTask.SyncSec,
                              this))
      return;
    ShowSecCopySettings();
    Changed();
  });
  connect(btnLog, &QPushButton::clicked, this,
          [this] { EditTaskLog(lkVerify, FTask.ProtMode, FTask.TaskLogName, lbProt); });
  connect(bbtShowLog, &QPushButton::clicked, this, [this] {
    ShowTaskLog(FTask.TaskLogName, FTask.VfFtp ? std::string() : HistoryText(cbSource));
  });
  connect(bbtStart, &QPushButton::clicked, this, [this] { bbtStartClick(); });
}

void TVerifyDialog::LoadSettings(const TUnicodeIniFile& Ini) { LoadVerifySettings(Ini, FTask, FHistory); }

void TVerifyDialog::SaveSettings(TUnicodeIniFile& Ini) { SaveVerifySettings(Ini, FTask, FHistory); }

void TVerifyDialog::KeepHistory() {
  FHistory.Sources = HistoryItems(cbSource);
  FHistory.Dests = HistoryItems(cbDest);
}

void TVerifyDialog::StoreOptions() { FOptions = FTask; }

void TVerifyDialog::TakeBackOptions() { FTask = FOptions; }

void TVerifyDialog::ToControls() {
  const bool Was = loading_;
  loading_ = true;
  ShowHistories(FHistory.Sources, FHistory.Dests, FTask.VfFtp ? std::string() : FTask.Source, FTask.DestDir);
  (FTask.Origin ? rbtOrigin : rbtSelect)->setChecked(true);
  UnpackCB->setChecked(FTask.UnCompress);
  cbDecrypt->setChecked(FTask.NoDecrypt);
  Age->SetMode(FTask.AgeMode, FTask.TimeCount, FTask.Date);
  FilterText->setText(ToQ(NameFilterText(FTask.FilterRegular, FTask.FilterMode, FTask.Filter)));
  lbProt->setText(ToQ(LogModeText(FTask.ProtMode)));
  cbMail->setChecked(FTask.MailMode != mmNone);
  ShowDriveIdent(bbtDriveId, FTask.DriveIdent);
  SetFtpSource(FTask.VfFtp, false);
  SetVerifyMode(FTask.VerifyMode, false);
  ShowDestPage();
  ShowSecCopySettings();
  ShowPasswordState(bbPassword, FTask.DefPwd);
  loading_ = Was;
}

void TVerifyDialog::FromControls() {
  if (!FTask.VfFtp) FTask.Source = HistoryText(cbSource);
  FTask.DestDir = HistoryText(cbDest);
  FTask.Origin = rbtOrigin->isChecked() && FTask.VerifyMode != kVerifyZipFile;
  FTask.UnCompress = UnpackCB->isChecked() && FTask.VerifyMode == kVerifySeparate;
  FTask.NoDecrypt = cbDecrypt->isChecked() && FTask.VerifyMode == kVerifySeparate;
  FTask.AgeMode = Age->Mode();
  FTask.TimeCount = Age->Count();
  FTask.Date = Age->Date();
}

void TVerifyDialog::Prepare(const TVerifyTask& Task) {
  FTask = Task;
  ReloadControls();
  prepared_ = true;
  // Shown for a picture or a test, the window asks nothing by itself.
  FPickPending = false;
  SetCaption(FTask.VJobName);
  SetEditStatus(esSaved);
}

void TVerifyDialog::SetVerifyMode(int Mode, bool Interactive) {
  FTask.VerifyMode = Mode;
  (Mode == kVerifyZipDirs ? rbFolderZip : Mode == kVerifyZipFile ? rbZip : rbSingle)->setChecked(true);
  rbtOrigin->setVisible(Mode < kVerifyZipFile);
  rbtSelect->setVisible(Mode < kVerifyZipFile);
  UnpackCB->setVisible(Mode == kVerifySeparate);
  cbDecrypt->setVisible(Mode == kVerifySeparate);
  if (Mode != kVerifySeparate) cbDecrypt->setChecked(false);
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
    const std::string Cut = LocationForMode(HistoryText(cbSource), Mode);
    if (Cut != HistoryText(cbSource)) SetHistoryText(cbSource, Cut);
  }
  ShowDestPage();
  if (Interactive) Changed();
}

void TVerifyDialog::SetFtpSource(bool Ftp, bool Ask) {
  ShowFtpSource(Ftp, Ask, FTask.VfFtp, FTask.FtpPar);
  gbBakFiles->setVisible(!Ftp && FTask.VerifyMode == kVerifySeparate);
}

void TVerifyDialog::ShowDestPage() {
  pcDest->setCurrentIndex(rbtOrigin->isChecked() && FTask.VerifyMode != kVerifyZipFile ? 0 : 1);
}

void TVerifyDialog::ShowSecCopySettings() { ShowSecCopies(FTask.BakSec, FTask.SyncSec); }

void TVerifyDialog::SelectSource() {
  const std::string Current = HistoryText(cbSource);
  if (FTask.VerifyMode != kVerifySeparate) {
    const std::string Title = FTask.VerifyMode == kVerifyZipDirs
                                  ? _("Select zip archive in root folder for verification")
                                  : _("Select zip archive for verification");
    const std::string File = PickSourceArchive(Title, FTask.ZipBase.empty() ? FLastSource : FTask.ZipBase);
    if (!File.empty() && FTask.VerifyMode == kVerifyZipDirs && FTask.ZipBase.empty()) FTask.ZipBase = FLastSource;
    Changed();
    return;
  }
  std::string Dir;
  if (!PickFolder(_("Select directory for verification"), Current, Dir)) return;
  SetHistoryText(cbSource, Dir);
  Changed();
}

bool TVerifyDialog::WriteTask(const std::string& FileName, std::string& Message) {
  TVerifyTask Copy = FTask;
  return ::WriteVerifyTaskFile(FileName, Copy, Message);
}

bool TVerifyDialog::ReadTask(const std::string& FileName, std::string& Message,
                        std::vector<TTaskFileFinding>& Findings) {
  TVerifyTask Task;
  if (!ReadVerifyTaskFile(FileName, Task, Message, &Findings)) return false;
  FTask = Task;
  return true;
}

void TVerifyDialog::showEvent(QShowEvent* Event) {
  TTaskDialogBase::showEvent(Event);
  ShowSecCopySettings();
  if (FPickPending) {
    FPickPending = false;
    QTimer::singleShot(0, this, [this] { SelectSource(); });
  }
}

void TVerifyDialog::done(int Result) {
  TTaskDialogBase::done(Result);
  FTask.DefPwd.clear();
}

TBuResult TVerifyDialog::StartVerify(const std::string& TaskFile, int Wait, int SelAction,
                                     TInteraction IaMode) {
  return RunTaskFile([&](IRunHost& Host, TRunResult& Result) {
    return ::StartVerify(TaskFile, Wait, IaMode, Host, Result, SelAction);
  });
}

std::string TVerifyDialog::ShowNew(const TVerifyTask& Task) {
  FTask = Task;
  FTask.VJobName.clear();
  FTask.TaskLogName.clear();
  FTask.DefPwd.clear();
  FPickPending = false;
  ShowNewTask();
  Execute();
  return FSavedName;
}

std::string TVerifyDialog::VerifyNew(const std::string& BuTask) {
  TVerifyTask Task;
  ::VerifyNew(BuTask, Task);
  return ShowNew(Task);
}

std::string TVerifyDialog::VerifyDir(const std::string& BuTask, const std::string& ASource,
                                     const std::string& ABase, const std::string& ADest,
                                     const std::string& DriveId, int DestMode, bool UnComp) {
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
  Task.FtpPar.Directory = PathBeforePlaceholder(Task.FtpPar.Directory);
  Task.VfFtp = true;
  Task.VerifyMode = kVerifySeparate;
  Task.Origin = ADest.empty();
  if (!ADest.empty()) Task.DestDir = ADest;
  return ShowNew(Task);
}

std::string TVerifyDialog::VerifyBackup(const std::string& BuTask, const TBackupTaskData& Backup) {
  TVerifyTask Task;
  VerifyBackupData(BuTask, Backup, Task);
  return ShowNew(Task);
}

std::string TVerifyDialog::VerifyTask(const std::string& VerFile) {
  ShowTaskFile(VerFile);
  FTask.DefPwd.clear();
  Execute();
  return FSavedName;
}

void TVerifyDialog::bbtStartClick() {
  FromControls();
  if (EditStatus() == esNew) SetEditStatus(esChanged);
  // The lists take the texts; that is no change of the task.
  loading_ = true;
  if (!FTask.VfFtp && !FTask.Source.empty()) SetHistoryText(cbSource, FTask.Source);
  if (!FTask.Origin && !FTask.DestDir.empty()) SetHistoryText(cbDest, FTask.DestDir);
  loading_ = false;
  TVerifyTask Run = FTask;
  RunFromWindow([&](IRunHost& Host, TRunResult& Result) {
    return RunVerifyTask(Run, FTask.VJobName, {}, ZvSettings.ViewSettings.AutoWaitTime, iaPrompt, Host, Result);
  });
}
