#include "ui/tasks/BackupSourceDialog.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>

#include "core/PathUtils.h"
#include "core/Translate.h"
#include "transfer/FtpParams.h"
#include "ui/common/HListBox.h"
#include "ui/common/UiTexts.h"
#include "ui/tasks/TaskDialogParts.h"

TBackupSourceDialog::TBackupSourceDialog(QWidget* Parent) : TTaskDialogBase(Parent) { FLastSource = UserDocDir; }

TBackupSourceDialog::~TBackupSourceDialog() = default;

void TBackupSourceDialog::BuildSourceGroup(bool LocationLabel) {
  gbSource = Group("gbSource", {});
  rbSingle = Radio("rbSingle", {});
  rbFolderZip = Radio("rbFolderZip", {});
  rbZip = Radio("rbZip", {});
  if (LocationLabel) {
    lblLocation = new QLabel(this);
    lblLocation->setObjectName(QStringLiteral("lblLocation"));
  }
  rbLocal = Radio("rbLocal", {});
  rbFtp = Radio("rbFtp", {});
  const TSourcePages Source = SourcePages("pcSource", "cbSource", "btSource", ZvTr("FTP server directory"));
  pcSource = Source.Pages;
  cbSource = Source.Dir;
  btnVolume = Source.Volume;
  btnAccount = Source.Account;
  btSource = Source.Browse;
  edtFtp = Source.FtpDir;
  btFtp = Source.Ftp;
  // The kind of backup and the kind of location are two choices in one group.
  for (auto Buttons : {std::initializer_list<QRadioButton*>{rbSingle, rbFolderZip, rbZip},
                       std::initializer_list<QRadioButton*>{rbLocal, rbFtp}}) {
    auto* Choice = new QButtonGroup(this);
    for (QRadioButton* B : Buttons) Choice->addButton(B);
  }
  auto* SourceLay = new QGridLayout(gbSource);
  SourceLay->addWidget(rbSingle, 0, 0);
  SourceLay->addWidget(rbFolderZip, 0, 1);
  SourceLay->addWidget(rbZip, 0, 2);
  // The kinds of location stand right of the label where there is one.
  int Column = 0;
  if (lblLocation != nullptr) {
    SourceLay->addWidget(lblLocation, 1, 0);
    lblLocation->setBuddy(cbSource);
    Column = 1;
  }
  SourceLay->addWidget(rbLocal, 1, Column);
  SourceLay->addWidget(rbFtp, 1, Column + 1);
  SourceLay->addWidget(pcSource, 2, 0, 1, 3);
}

void TBackupSourceDialog::BuildDestGroup(const char* Name, const char* OriginName, const QString& DirHint) {
  gbDest = Group(Name, {});
  rbtOrigin = Radio("rbtOrigin", {});
  rbtSelect = Radio("rbtSelect", {});
  const TDestPages Dest = DestPages(OriginName, DirHint);
  pcDest = Dest.Pages;
  lblOrigin = Dest.Origin;
  bbtDriveId = Dest.DriveId;
  cbDest = Dest.Dir;
  btDest = Dest.Browse;
}

void TBackupSourceDialog::AddSecCopyGroup(bool Checkable) {
  const TSecCopyGroup SecCopies = SecCopyGroup(Checkable);
  gbBakFiles = SecCopies.Box;
  lblBakSec = SecCopies.BakTitle;
  laBakSec = SecCopies.Bak;
  lblSyncSec = SecCopies.SyncTitle;
  lasyncSec = SecCopies.Sync;
  btnBakCopies = SecCopies.Settings;
}

void TBackupSourceDialog::AddLogGroup() {
  const TLogGroup Log = LogGroup();
  gbLog = Log.Box;
  lbProt = Log.Mode;
  btnLog = Log.Edit;
  bbtShowLog = Log.Show;
}

void TBackupSourceDialog::AddMailGroup() {
  const TMailGroup Mail = MailGroup();
  gbMail = Mail.Box;
  cbMail = Mail.Send;
  MailBtn = Mail.Edit;
}

void TBackupSourceDialog::RetranslateSource(const QString& Title) {
  gbSource->setTitle(Title);
  rbSingle->setText(ZvTr("Separated files"));
  rbFolderZip->setText(ZvTr("Zip archives per directory"));
  rbZip->setText(ZvTr("Single zip archive"));
  if (lblLocation != nullptr) {
    lblLocation->setText(ZvTr("Location:"));
    // The folder field below the label is what it names.
    cbSource->setAccessibleName(ZvTr("Location"));
  }
  rbLocal->setText(ZvTr("Local or network directory"));
  rbFtp->setText(ZvTr("FTP server directory"));
  RetranslateShared();
  btSource->setToolTip(ZvTr("Select backup directory"));
  btFtp->setToolTip(ZvTr("FTP connection"));
}

void TBackupSourceDialog::RetranslateDest(const QString& Title, const std::string& DriveIdent) {
  gbDest->setTitle(Title);
  rbtOrigin->setText(ZvTr("Source directory"));
  rbtSelect->setText(ZvTr("Selected directory"));
  lblOrigin->setText(ZvTr("Only available if the backup destination was separated by volumes"));
  ShowDriveIdent(bbtDriveId, DriveIdent);
  btDest->setToolTip(ZvTr("Select destination directory"));
}

void TBackupSourceDialog::ConnectSourceAndDest(std::string& DriveIdent) {
  connect(btSource, &QPushButton::clicked, this, [this] { SelectSource(); });
  connect(btDest, &QPushButton::clicked, this, [this] { SelectDest(); });
  connect(rbtOrigin, &QRadioButton::toggled, this, [this] {
    ShowDestPage();
    Changed();
  });
  connect(bbtDriveId, &QPushButton::clicked, this, [this, &DriveIdent] {
    if (EditDriveIdent(bbtDriveId, DriveIdent)) Changed();
  });
  connect(cbSource, &QComboBox::editTextChanged, this, [this] { Changed(); });
  connect(cbDest, &QComboBox::editTextChanged, this, [this] { Changed(); });
}

void TBackupSourceDialog::ShowHistories(const std::vector<std::string>& Sources,
                                        const std::vector<std::string>& Dests, const std::string& Source,
                                        const std::string& Dest) {
  cbSource->AssignList(Sources);
  cbDest->AssignList(Dests);
  SetHistoryText(cbSource, Source);
  SetHistoryText(cbDest, Dest);
}

void TBackupSourceDialog::ShowFtpSource(bool Ftp, bool Ask, bool& IsFtp, TFtpParams& Par) {
  if (Ftp && Ask && isVisible() && !loading_)
    AskFtpAfterChoice(rbFtp, Par, [this](bool Given) { SetFtpSource(Given, false); });
  IsFtp = Ftp;
  (Ftp ? rbFtp : rbLocal)->setChecked(true);
  pcSource->setCurrentIndex(Ftp ? 1 : 0);
  if (Ftp) edtFtp->setText(ToQ(BuildFtpUrl(Par, Par.Directory)));
  rbFolderZip->setEnabled(!Ftp);
  rbZip->setEnabled(!Ftp);
}

std::string TBackupSourceDialog::PickSourceArchive(const std::string& Title, const std::string& Start) {
  const std::string File = PickArchive(this, Title, HistoryText(cbSource), Start);
  SetHistoryText(cbSource, File);
  if (!File.empty()) FLastSource = ExtractFileDir(File);
  return File;
}

void TBackupSourceDialog::SelectDest() {
  std::string Dir;
  if (!PickFolder(_("Select directory to which to restore files"), HistoryText(cbDest), Dir)) return;
  SetHistoryText(cbDest, Dir);
  Changed();
}
