/*
 * Builds and serves the source and destination groups of a restore or verify window. A derived
 * window first calls the build methods, then the connecting and text methods, and passes in the
 * task values to show, because no task is kept here. Clicks come back through SelectSource() and
 * ShowDestPage(), which the derived window implements, and edits end in Changed(). The one value
 * remembered between calls is FLastSource, the folder of the archive picked last.
 */
#include "ui/tasks/BackupSourceDialog.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QHBoxLayout>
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

// Most control pointers have no initial value, so BuildSourceGroup() and BuildDestGroup() must run
// before other methods touch them. FLastSource is UserDocDir until an archive has been picked.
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
  // Must come before the button groups and the layout, which use rbLocal, rbFtp, cbSource and
  // pcSource.
  AddSourcePages("rbLocal", "pcSource", "cbSource", "btSource", ZvTr("FTP server directory"));
  // The kind of backup and the kind of location are two choices in one group.
  for (auto Buttons : {std::initializer_list<QRadioButton*>{rbSingle, rbFolderZip, rbZip},
                       std::initializer_list<QRadioButton*>{rbLocal, rbFtp}}) {
    // The layout makes gbSource the parent of all five radio buttons, and Qt lets only one button
    // per parent be checked. With a QButtonGroup for each question, choosing rbFtp does not clear
    // rbZip.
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
    // With the label, rbLocal and rbFtp take columns 1 and 2; without it, columns 0 and 1. Either
    // way they fit the three columns that pcSource spans.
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
  pcDest = new QStackedWidget(this);
  pcDest->setObjectName(QStringLiteral("pcDest"));
  auto* tsOrigin = new QWidget(pcDest);
  tsOrigin->setObjectName(QStringLiteral("tsOrigin"));
  lblOrigin = new QLabel(tsOrigin);
  lblOrigin->setObjectName(QString::fromLatin1(OriginName));
  lblOrigin->setWordWrap(true);
  bbtDriveId = Button("bbtDriveId", ZvTr("Se&ttings"));
  auto* OriginRow = new QHBoxLayout(tsOrigin);
  OriginRow->setContentsMargins(0, 0, 0, 0);
  OriginRow->addWidget(lblOrigin, 1);
  OriginRow->addWidget(bbtDriveId);
  auto* tsSelection = new QWidget(pcDest);
  tsSelection->setObjectName(QStringLiteral("tsSelection"));
  cbDest = HistoryCombo(tsSelection, "cbDest", DirHint);
  btDest = Button("btDest", ZvTr("B&rowse ..."));
  auto* DestRow = new QHBoxLayout(tsSelection);
  DestRow->setContentsMargins(0, 0, 0, 0);
  DestRow->addWidget(cbDest, 1);
  DestRow->addWidget(btDest);
  // The order sets the page numbers an implementation of ShowDestPage() has to use: 0 for the
  // original places, 1 for the chosen folder.
  pcDest->addWidget(tsOrigin);
  pcDest->addWidget(tsSelection);
}

void TBackupSourceDialog::RetranslateSource(const QString& Title) {
  gbSource->setTitle(Title);
  rbSingle->setText(ZvTr("Separated files"));
  rbFolderZip->setText(ZvTr("Zip archives per directory"));
  rbZip->setText(ZvTr("Single zip archive"));
  // Null when the group was built without the label.
  if (lblLocation != nullptr) {
    lblLocation->setText(ZvTr("Location:"));
    // The folder field below the label is what it names.
    cbSource->setAccessibleName(ZvTr("Location"));
  }
  rbLocal->setText(ZvTr("Local or network directory"));
  rbFtp->setText(ZvTr("FTP server directory"));
  RetranslateShared();
  btSource->setToolTip(ZvTr("Select backup directory"));
  gbFilter->setTitle(ZvTr("File filter"));
  FilterBtn->setToolTip(ZvTr("Filter for filenames"));
  btnBakCopies->setToolTip(ZvTr("Settings to exclude security copies created at backup and/or synchronization"));
  gbTimeSlot->setTitle(ZvTr("Age of files"));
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

void TBackupSourceDialog::ConnectSourceAndDest() {
  connect(btSource, &QPushButton::clicked, this, [this] { SelectSource(); });
  connect(btDest, &QPushButton::clicked, this, [this] { SelectDest(); });
  // toggled fires when rbtOrigin is switched on and when it is switched off, so this one
  // connection also covers a change to rbtSelect.
  connect(rbtOrigin, &QRadioButton::toggled, this, [this] {
    ShowDestPage();
    Changed();
  });
  // editTextChanged also fires when code sets the text, so filling these fields reaches Changed()
  // as well.
  connect(cbSource, &QComboBox::editTextChanged, this, [this] { Changed(); });
  connect(cbDest, &QComboBox::editTextChanged, this, [this] { Changed(); });
}

void TBackupSourceDialog::ShowHistories(const std::vector<std::string>& Sources,
                                        const std::vector<std::string>& Dests, const std::string& Source,
                                        const std::string& Dest) {
  cbSource->AssignList(Sources);
  cbDest->AssignList(Dests);
  // Set after the lists, so that the fields end with the given paths whatever filling the lists
  // left in them.
  SetHistoryText(cbSource, Source);
  SetHistoryText(cbDest, Dest);
}

void TBackupSourceDialog::ShowFtpSource(bool Ftp, bool Ask, bool& IsFtp, TFtpParams& Par) {
  TTaskDialogBase::ShowFtpSource(Ftp, Ask, IsFtp, Par);
  // The two zip kinds follow Ftp in both directions: they are disabled for an FTP directory and
  // enabled again for a folder.
  rbFolderZip->setEnabled(!Ftp);
  rbZip->setEnabled(!Ftp);
}

std::string TBackupSourceDialog::PickSourceArchive(const std::string& Title, const std::string& Start) {
  const std::string File = PickArchive(this, Title, HistoryText(cbSource), Start);
  SetHistoryText(cbSource, File);
  // An empty result keeps the folder remembered so far.
  if (!File.empty()) FLastSource = ExtractFileDir(File);
  return File;
}

void TBackupSourceDialog::SelectDest() {
  std::string Dir;
  // When no folder is picked, the field stays as it is and no edit is reported.
  if (!PickFolder(_("Select directory to which to restore files"), HistoryText(cbDest), Dir)) return;
  SetHistoryText(cbDest, Dir);
  Changed();
}
