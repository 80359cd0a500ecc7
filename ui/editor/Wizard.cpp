/*
 * Leads the user through five pages (start, destination, directories, method, schedule) and turns
 * the controls' state into a backup task. Execute calls Prepare to reset each page from the
 * caller's task, runs the dialog, and copies the result of Answers back only when it ended with
 * Done. ShowStep is the one place that switches pages and sets which buttons show; NextClick lets
 * a page go only after its check has passed. The controls themselves hold most answers, while
 * FtpPar, Pwd, FName, AtNr and FAutoMode keep what no control can give. SetLinks must come before
 * Execute, because Prepare already reads the links.
 */
#include "ui/editor/Wizard.h"

#include <algorithm>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QShortcut>
#include <QRadioButton>
#include <QStackedWidget>
#include <QStringListModel>
#include <QHelpEvent>
#include <QToolTip>
#include <QTime>
#include <QTimeEdit>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/logic/SchedulesPage.h"
#include "core/FileScan.h"
#include "core/MessageBox.h"
#include "core/Neighbours.h"
#include "core/PathUtils.h"
#include "core/PlaceHolders.h"
#include "core/ProgramInfo.h"
#include "core/ShellUtils.h"
#include "core/StringUtils.h"
#include "core/Translate.h"
#include "core/VolumePaths.h"
#include "ui/common/ZvUtils.h"
#include "transfer/FtpParams.h"
#include "ui/common/Accessibility.h"
#include "ui/common/CheckBoxes.h"
#include "ui/common/FormUtils.h"
#include "ui/common/NewPwdDlg.h"
#include "ui/common/ShellDirDlg.h"
#include "ui/common/UiTexts.h"
#include "ui/editor/PlaceHolderDlg.h"
#include "ui/transfer/BuFtpDlg.h"

namespace {

// The user folders of the directories step, in box order. A folder this
// system does not have leaves its box hidden.
struct TUserFolder {
  // Marked for translation in the table and translated where it is shown, so the table can be
  // built before a language is chosen.
  const char* Caption;
  // Called anew at each use; an empty result means there is no such folder.
  std::string (*Folder)();
};
// These wrappers bind the argument of GetKnownFolderPath, so that the table can hold plain
// functions without parameters.
std::string KnownDownloads() { return GetKnownFolderPath(TKnownFolder::kfDownloads); }
std::string KnownSavedGames() { return GetKnownFolderPath(TKnownFolder::kfSavedGames); }
std::string KnownContacts() { return GetKnownFolderPath(TKnownFolder::kfContacts); }
std::string KnownLinks() { return GetKnownFolderPath(TKnownFolder::kfLinks); }
std::string KnownSearches() { return GetKnownFolderPath(TKnownFolder::kfSavedSearches); }
// The position in this table is also the index into cbFolders. Prepare ticks the first five,
// Documents to Videos, so a new order here changes the preset as well.
const TUserFolder kUserFolders[12] = {
    {N_("Documents"), GetDocumentsFolder}, {N_("Settings (~/.config)"), GetAppDataFolder},
    {N_("Music"), GetMusicFolder},         {N_("Pictures"), GetPicturesFolder},
    {N_("Videos"), GetVideosFolder},       {N_("Desktop"), GetDesktopFolder},
    {N_("Downloads"), KnownDownloads},     {N_("Saved Games"), KnownSavedGames},
    {N_("Favorites"), GetFavoritesFolder}, {N_("Contacts"), KnownContacts},
    {N_("Links"), KnownLinks},             {N_("Searches"), KnownSearches},
};

// The parent given here owns the label; callers hand the result straight to a layout and keep no
// pointer. Word wrap lets the long notes follow the width of the dialog.
QLabel* Note(const QString& Text, QWidget* Parent, const char* Name) {
  auto* Label = new QLabel(Text, Parent);
  Label->setObjectName(QString::fromLatin1(Name));
  Label->setWordWrap(true);
  return Label;
}

// The button's text is a single sign such as "%" or ":", so the hint serves as its accessible name
// too; a screen reader would otherwise have only the sign to read.
QToolButton* ToolButton(const QString& Text, const QString& Hint, QWidget* Parent, const char* Name) {
  auto* Button = new QToolButton(Parent);
  Button->setObjectName(QString::fromLatin1(Name));
  Button->setText(Text);
  Button->setToolTip(Hint);
  Button->setAccessibleName(Hint);
  return Button;
}

// Without autoDefault the focused button does not become the one Enter presses, as Qt would
// arrange in a dialog. Enter stays with the default button that ShowStep sets for the step.
QPushButton* PushButton(const QString& Text, QWidget* Parent, const char* Name) {
  auto* Button = new QPushButton(Text, Parent);
  Button->setObjectName(QString::fromLatin1(Name));
  Button->setAutoDefault(false);
  return Button;
}

// Radio buttons with the same parent exclude each other in Qt, so the parent passed here decides
// which choices form a group.
QRadioButton* Radio(const QString& Text, QWidget* Parent, const char* Name) {
  auto* Button = new QRadioButton(Text, Parent);
  Button->setObjectName(QString::fromLatin1(Name));
  return Button;
}

QCheckBox* Check(const QString& Text, QWidget* Parent, const char* Name) {
  auto* Box = new QCheckBox(Text, Parent);
  Box->setObjectName(QString::fromLatin1(Name));
  return Box;
}

// Now in whole minutes.
QTime NowInMinutes() {
  // Seconds are dropped so that the value equals what the HH:mm field shows: 14:37:52 becomes
  // 14:37:00.
  const QTime Now = QTime::currentTime();
  return QTime(Now.hour(), Now.minute());
}

}  // namespace

// BuildWindow has to come first, since Retranslate writes into the version label and the schedule
// combo box that it creates.
TWizardDialog::TWizardDialog(QWidget* Parent) : TZvDialog(Parent) {
  setObjectName(QStringLiteral("TWizardDialog"));
  BuildWindow();
  Retranslate();
  auto* Help = new QShortcut(QKeySequence(Qt::Key_F1), this);
  connect(Help, &QShortcut::activated, this, [] { ShowHelpTopic("zv-intro.html"); });
}

TWizardDialog::~TWizardDialog() = default;

// The pages are built before the connections are made, because btStart and btConfigure are created
// by BuildStartPage.
void TWizardDialog::BuildWindow() {
  pcWizard = new QStackedWidget(this);
  pcWizard->setObjectName(QStringLiteral("pcWizard"));
  // The order of these calls fixes the step numbers: Step returns the index of the stacked page,
  // and it is compared with the ws constants. A page inserted here needs its constant at the same
  // place.
  pcWizard->addWidget(BuildStartPage());
  pcWizard->addWidget(BuildDestPage());
  pcWizard->addWidget(BuildDirsPage());
  pcWizard->addWidget(BuildMethodPage());
  pcWizard->addWidget(BuildSchedulePage());

  btBack = PushButton(ZvTr("< &Back"), this, "btBack");
  btNext = PushButton(ZvTr("&Next >"), this, "btNext");
  btDone = PushButton(ZvTr("&Done"), this, "btDone");
  btCancel = PushButton(ZvTr("Cancel"), this, "btCancel");
  auto* Buttons = new QHBoxLayout();
  Buttons->setObjectName(QStringLiteral("layButtons"));
  Buttons->addStretch(1);
  for (QPushButton* B : {btBack, btNext, btDone, btCancel}) Buttons->addWidget(B);
  auto* Layout = new QVBoxLayout(this);
  Layout->setObjectName(QStringLiteral("layWizard"));
  Layout->addWidget(pcWizard, 1);
  Layout->addLayout(Buttons);

  // These two buttons need no handler here: their results end the dialog, and Execute tells them
  // apart from kWizardDone. The other buttons have handlers that may refuse to go on.
  SetButtonResult(btCancel, mrCancel);
  SetButtonResult(btConfigure, kWizardConfigureTask);
  connect(btStart, &QPushButton::clicked, this, [this] { ShowStep(wsDest); });
  connect(btNext, &QPushButton::clicked, this, [this] { NextClick(); });
  connect(btBack, &QPushButton::clicked, this, [this] { BackClick(); });
  connect(btDone, &QPushButton::clicked, this, [this] { DoneClick(); });
  setMinimumWidth(ScaleByMonitor(660, this));
}

// The version label stays empty here and gets its text from Retranslate. The two buttons are wired
// in BuildWindow.
QWidget* TWizardDialog::BuildStartPage() {
  auto* Page = new QWidget(pcWizard);
  Page->setObjectName(QStringLiteral("tsStart"));
  lblVersion = new QLabel(Page);
  lblVersion->setObjectName(QStringLiteral("lblVersion"));
  QFont Bold = lblVersion->font();
  Bold.setBold(true);
  lblVersion->setFont(Bold);
  btStart = PushButton(ZvTr("&Start wizard"), Page, "btStart");
  btConfigure = PushButton(ZvTr("&Configure task"), Page, "btConfigure");
  auto* Grid = new QGridLayout(Page);
  Grid->setObjectName(QStringLiteral("layStart"));
  Grid->addWidget(lblVersion, 0, 0, 1, 3);
  Grid->addWidget(Note(ZvTr("Create and configure a new backup task:"), Page, "lblHeading"), 1, 0, 1, 3);
  Grid->addWidget(Note(ZvTr("For beginners:"), Page, "lblBeginners"), 2, 0);
  Grid->addWidget(Note(ZvTr("Use the wizard to create a new backup task"), Page, "lblUseWizard"), 2, 1);
  Grid->addWidget(btStart, 2, 2);
  Grid->addWidget(Note(ZvTr("For experienced users:"), Page, "lblExperienced"), 3, 0);
  Grid->addWidget(Note(ZvTr("Configure the backup task manually"), Page, "lblManually"), 3, 1);
  Grid->addWidget(btConfigure, 3, 2);
  Grid->addWidget(Note(ZvTr("Three things need to be specified for backup:"), Page, "lblThree"), 4, 0, 1, 3);
  Grid->addWidget(Note(ZvTr("Where:"), Page, "lblWhere"), 5, 0);
  Grid->addWidget(Note(ZvTr("Destination directory to which data will be backed up."), Page, "lblWhereText"), 5, 1,
                  1, 2);
  Grid->addWidget(Note(ZvTr("What:"), Page, "lblWhat"), 6, 0);
  Grid->addWidget(Note(ZvTr("Selection of the directories and files to be backed up."), Page, "lblWhatText"), 6, 1,
                  1, 2);
  Grid->addWidget(Note(ZvTr("How:"), Page, "lblHow"), 7, 0);
  Grid->addWidget(
      Note(ZvTr("Copy direct or compress to save space. Encrypt data for increased security."), Page, "lblHowText"),
      7, 1, 1, 2);
  Grid->setColumnStretch(1, 1);
  Grid->setRowStretch(8, 1);
  return Page;
}

// Holds two inner pages, local at index 0 and FTP at index 1; DestKindClick relies on these
// numbers when it switches between them.
QWidget* TWizardDialog::BuildDestPage() {
  auto* Page = new QWidget(pcWizard);
  Page->setObjectName(QStringLiteral("tsDest"));
  auto* Group = new QGroupBox(ZvTr("Backup destination on"), Page);
  Group->setObjectName(QStringLiteral("gbDestKind"));
  rbLocal = Radio(ZvTr("&Local folder or mounted network share"), Group, "rbLocal");
  rbFtp = Radio(ZvTr("&FTP server"), Group, "rbFtp");
  auto* GroupLayout = new QHBoxLayout(Group);
  GroupLayout->addWidget(rbLocal);
  GroupLayout->addWidget(rbFtp);
  GroupLayout->addStretch(1);

  pcDest = new QStackedWidget(Page);
  pcDest->setObjectName(QStringLiteral("pcDest"));
  auto* Local = new QWidget(pcDest);
  Local->setObjectName(QStringLiteral("tsLocal"));
  auto* lblDest = new QLabel(ZvTr("Destination d&irectory:"), Local);
  lblDest->setObjectName(QStringLiteral("lblDest"));
  edDest = new QLineEdit(Local);
  edDest->setObjectName(QStringLiteral("edDest"));
  lblDest->setBuddy(edDest);
  btSelectDest = ToolButton(QStringLiteral("..."), ZvTr("Select destination directory"), Local, "btSelectDest");
  btDestPlaceholder = ToolButton(QStringLiteral("%"),
                                 ZvTr("Insert placeholder for date and/or time into name of the destination directory"),
                                 Local, "btDestPlaceholder");
  btVolume = ToolButton(QStringLiteral(":"), ZvTr("Use volume label instead of mount point"), Local, "btVolume");
  auto* LocalGrid = new QGridLayout(Local);
  LocalGrid->setContentsMargins(0, 0, 0, 0);
  LocalGrid->addWidget(lblDest, 0, 0, 1, 4);
  LocalGrid->addWidget(edDest, 1, 0);
  LocalGrid->addWidget(btSelectDest, 1, 1);
  LocalGrid->addWidget(btDestPlaceholder, 1, 2);
  LocalGrid->addWidget(btVolume, 1, 3);
  LocalGrid->addWidget(Note(ZvTr("The destination directory should not be on the disk that holds the system. Best "
                                 "practice is to use a second internal disk, an external disk (e.g. USB) or a "
                                 "network location."),
                            Local, "lblLocalNote"),
                       2, 0, 1, 4);
  LocalGrid->setRowStretch(3, 1);
  pcDest->addWidget(Local);

  auto* Ftp = new QWidget(pcDest);
  Ftp->setObjectName(QStringLiteral("tsFtp"));
  auto* lblFtp = new QLabel(ZvTr("Destination on FTP ser&ver:"), Ftp);
  lblFtp->setObjectName(QStringLiteral("lblFtp"));
  edFtp = new QLineEdit(Ftp);
  edFtp->setObjectName(QStringLiteral("edFtp"));
  // The address can be changed only through the settings dialog, so the text stays the address
  // form of FtpPar and never has to be parsed back.
  edFtp->setReadOnly(true);
  lblFtp->setBuddy(edFtp);
  btFtpSettings = PushButton(ZvTr("FTP &settings"), Ftp, "btFtpSettings");
  auto* FtpGrid = new QGridLayout(Ftp);
  FtpGrid->setContentsMargins(0, 0, 0, 0);
  FtpGrid->addWidget(lblFtp, 0, 0, 1, 2);
  FtpGrid->addWidget(edFtp, 1, 0);
  FtpGrid->addWidget(btFtpSettings, 1, 1);
  FtpGrid->addWidget(Note(ZvTr("To use such a backup destination, an account on an FTP server is required. Please "
                               "enter the appropriate server, username, password and security settings."),
                          Ftp, "lblFtpNote"),
                     2, 0, 1, 2);
  FtpGrid->setRowStretch(3, 1);
  pcDest->addWidget(Ftp);

  auto* Layout = new QVBoxLayout(Page);
  Layout->addWidget(Note(ZvTr("Select the location where you want to save your files."), Page, "lblDestHead"));
  Layout->addWidget(Group);
  Layout->addWidget(pcDest, 1);

  // A change between the two radio buttons toggles both, so this connection alone covers either
  // direction.
  connect(rbLocal, &QRadioButton::toggled, this, [this] { DestKindClick(); });
  connect(rbFtp, &QRadioButton::toggled, this, [this](bool On) {
    // A server not yet named is asked for at once, however the choice was
    // made (a screen reader toggles the button without a click); not while
    // Prepare sets the caller's choice up. The settings open after the
    // choice's own action returned, so that a screen reader is not held.
    if (!On || !isVisible() || !FtpPar.Host.empty()) return;
    // Choice and server are tested again when the timer fires, because the user may have gone back
    // to the local folder in the meantime.
    QTimer::singleShot(0, this, [this] {
      if (rbFtp->isChecked() && FtpPar.Host.empty()) FtpSettingsClick();
    });
  });
  connect(btFtpSettings, &QPushButton::clicked, this, [this] { FtpSettingsClick(); });
  connect(btSelectDest, &QToolButton::clicked, this, [this] { SelectTargetDir(); });
  connect(btDestPlaceholder, &QToolButton::clicked, this, [this] { DestPlaceholderClick(); });
  connect(btVolume, &QToolButton::clicked, this, [this] { VolumeNameClick(); });
  return Page;
}

// FDirs is the only store of the chosen folders; the view shows it, and DirVector reads it for the
// checks and for the task.
QWidget* TWizardDialog::BuildDirsPage() {
  auto* Page = new QWidget(pcWizard);
  Page->setObjectName(QStringLiteral("tsDirs"));
  auto* lblDirs = new QLabel(ZvTr("Di&rectories to be backed up:"), Page);
  lblDirs->setObjectName(QStringLiteral("lblDirs"));
  FDirs = new QStringListModel(this);
  lvDirs = new QListView(Page);
  lvDirs->setObjectName(QStringLiteral("lvDirs"));
  lvDirs->setModel(FDirs);
  lvDirs->setSelectionMode(QAbstractItemView::ExtendedSelection);
  // Rows cannot be edited in place, so a folder enters the list only through AddDirectory with its
  // test for duplicates.
  lvDirs->setEditTriggers(QAbstractItemView::NoEditTriggers);
  lvDirs->setAccessibleName(ZvTr("Directories to be backed up:"));
  // Tooltip events of a list view arrive at its viewport, so the filter has to sit there and not
  // on the view itself.
  lvDirs->viewport()->installEventFilter(this);
  lblDirs->setBuddy(lvDirs);
  btAddDir = PushButton(ZvTr("Select and &add another directory"), Page, "btAddDir");
  btAddProgData = PushButton(ZvTr("Select and add a &system data subdirectory (/var/lib)"), Page, "btAddProgData");
  btRemove = PushButton(ZvTr("Re&move"), Page, "btRemove");
  btRemove->setToolTip(ZvTr("Remove directory from list"));
  btAddUser = PushButton(ZvTr("Add selected &user directories"), Page, "btAddUser");
  btAddUser->setToolTip(ZvTr("Add the ticked user directories to the list"));

  auto* Users = new QGroupBox(ZvTr("Select user directories"), Page);
  Users->setObjectName(QStringLiteral("gbUserDirs"));
  auto* UserGrid = new QGridLayout(Users);
  for (int i = 0; i < 12; ++i) {
    cbFolders[static_cast<size_t>(i)] =
        Check(ZvTr(kUserFolders[i].Caption), Users, ("cbFolder" + std::to_string(i)).c_str());
    // Twelve boxes fill two columns of six from top to bottom: box 7 goes to row 1 (7 % 6), column
    // 1 (7 / 6).
    UserGrid->addWidget(cbFolders[static_cast<size_t>(i)], i % 6, i / 6);
    // The box is still created for a folder the system lacks, which keeps the indexes of cbFolders
    // and kUserFolders in step.
    cbFolders[static_cast<size_t>(i)]->setVisible(!kUserFolders[i].Folder().empty());
  }

  auto* Side = new QVBoxLayout();
  for (QPushButton* B : {btAddDir, btAddProgData, btRemove}) Side->addWidget(B);
  Side->addStretch(1);
  auto* Grid = new QGridLayout(Page);
  Grid->addWidget(lblDirs, 0, 0);
  Grid->addWidget(lvDirs, 1, 0);
  Grid->addLayout(Side, 1, 1);
  Grid->addWidget(Note(ZvTr("All directories to be backed up with this task must be added to the list."), Page,
                       "lblDirsNote"),
                  2, 0, 1, 2);
  Grid->addWidget(Users, 3, 0);
  Grid->addWidget(btAddUser, 3, 1, Qt::AlignBottom);
  Grid->setRowStretch(1, 1);

  connect(btAddDir, &QPushButton::clicked, this, [this] { AddDirClick(); });
  connect(btAddProgData, &QPushButton::clicked, this, [this] { AddProgramDataClick(); });
  connect(btRemove, &QPushButton::clicked, this, [this] { RemoveClick(); });
  connect(btAddUser, &QPushButton::clicked, this, [this] { AddUserDirsClick(); });
  return Page;
}

// Two inner pages carry the methods: 0 for separate files, 1 for zip archives. Each has its own
// group box, so each keeps its own selected method while the other is shown.
QWidget* TWizardDialog::BuildMethodPage() {
  auto* Page = new QWidget(pcWizard);
  Page->setObjectName(QStringLiteral("tsMethod"));
  auto* Kind = new QGroupBox(ZvTr("Back up data"), Page);
  Kind->setObjectName(QStringLiteral("gbBackupKind"));
  rbFiles = Radio(ZvTr("As separate &files"), Kind, "rbFiles");
  rbZipFiles = Radio(ZvTr("Into &zip archive(s)"), Kind, "rbZipFiles");
  auto* KindLayout = new QHBoxLayout(Kind);
  KindLayout->addWidget(rbFiles);
  KindLayout->addWidget(rbZipFiles);
  KindLayout->addStretch(1);

  pcMethod = new QStackedWidget(Page);
  pcMethod->setObjectName(QStringLiteral("pcMethod"));
  // The position in both arrays is the target mode stored in the task: 0 to 3 for separate files,
  // 4 to 7 for zip archives. TargetMode, SetTargetMode and the zip name rules count on this order.
  const char* Names[8] = {"rbDrives", "rbOrigin", "rbOneDir", "rbRoot", "rbZip", "rbZipRoot", "rbZipDir", "rbZipOrg"};
  const char* Captions[8] = {N_("Separate directories for vo&lumes"), N_("F&ull original directory structure"),
                             N_("One directory &without full path"), N_("Separated by roo&t directory"),
                             N_("All files into &one zip archive"),  N_("Separated by roo&t directory"),
                             N_("Separated by vo&lume and subdirectory"), N_("Separated by &subdirectory")};
  auto* FilesPage = new QWidget(pcMethod);
  FilesPage->setObjectName(QStringLiteral("tsFiles"));
  auto* FilesMethod = new QGroupBox(ZvTr("Backup method"), FilesPage);
  FilesMethod->setObjectName(QStringLiteral("gbFilesMethod"));
  auto* FilesGrid = new QGridLayout(FilesMethod);
  auto* ZipPage = new QWidget(pcMethod);
  ZipPage->setObjectName(QStringLiteral("tsZip"));
  auto* ZipMethod = new QGroupBox(ZvTr("Backup method"), ZipPage);
  ZipMethod->setObjectName(QStringLiteral("gbZipMethod"));
  auto* ZipGrid = new QGridLayout(ZipMethod);
  for (int i = 0; i < 8; ++i) {
    // The first four buttons get one parent and the last four another, which makes two exclusive
    // groups. Button 6 lands in the zip group at row 2 (6 % 4).
    QGroupBox* Owner = i < 4 ? FilesMethod : ZipMethod;
    rbMethod[static_cast<size_t>(i)] = Radio(ZvTr(Captions[i]), Owner, Names[i]);
    (i < 4 ? FilesGrid : ZipGrid)->addWidget(rbMethod[static_cast<size_t>(i)], i % 4, 0);
  }
  // The note is part of the first method's text: a label of its own would
  // be met by a screen reader alone, "(recommended)" of nothing.
  rbMethod[0]->setText(rbMethod[0]->text() + QLatin1Char(' ') + ZvTr("(recommended)"));
  FilesGrid->setColumnStretch(1, 1);
  auto* Processing = new QGroupBox(ZvTr("File processing"), FilesPage);
  Processing->setObjectName(QStringLiteral("gbProcessing"));
  rbCopy = Radio(ZvTr("Cop&y without compression"), Processing, "rbCopy");
  rbCompZip = Radio(ZvTr("Compress as z&ip"), Processing, "rbCompZip");
  rbCompGz = Radio(ZvTr("Compress as &gz"), Processing, "rbCompGz");
  auto* ProcessingLayout = new QVBoxLayout(Processing);
  for (QRadioButton* B : {rbCopy, rbCompZip, rbCompGz}) ProcessingLayout->addWidget(B);
  auto* FilesLayout = new QHBoxLayout(FilesPage);
  FilesLayout->setContentsMargins(0, 0, 0, 0);
  FilesLayout->addWidget(FilesMethod, 1);
  FilesLayout->addWidget(Processing);
  pcMethod->addWidget(FilesPage);

  auto* lblZipName = new QLabel(ZvTr("N&ame of zip archive:"), ZipMethod);
  lblZipName->setObjectName(QStringLiteral("lblZipName"));
  edZipName = new QLineEdit(ZipMethod);
  edZipName->setObjectName(QStringLiteral("edZipName"));
  lblZipName->setBuddy(edZipName);
  btZipPlaceholder = ToolButton(QStringLiteral("%"),
                                ZvTr("Insert placeholder for date and/or time into name of the zip archive"),
                                ZipMethod, "btZipPlaceholder");
  auto* NameRow = new QHBoxLayout();
  NameRow->addWidget(edZipName, 1);
  NameRow->addWidget(btZipPlaceholder);
  // Rows 0 to 3 of this grid are taken by the four zip methods, so the name starts at row 4.
  ZipGrid->addWidget(lblZipName, 4, 0);
  ZipGrid->addLayout(NameRow, 5, 0);
  auto* ZipLayout = new QVBoxLayout(ZipPage);
  ZipLayout->setContentsMargins(0, 0, 0, 0);
  ZipLayout->addWidget(ZipMethod);
  pcMethod->addWidget(ZipPage);

  cbVerify = Check(ZvTr("&Verify files after backup"), Page, "cbVerify");
  cbEncrypt = Check(ZvTr("&Encrypt files"), Page, "cbEncrypt");
  auto* Layout = new QVBoxLayout(Page);
  Layout->addWidget(Kind);
  Layout->addWidget(pcMethod);
  Layout->addWidget(cbVerify);
  Layout->addWidget(cbEncrypt);
  Layout->addWidget(Note(ZvTr("Best practice is to back up data in separate directories to keep the original file "
                              "structure and mount point. This will facilitate a later restore."),
                         Page, "lblMethodNote"));
  Layout->addStretch(1);

  // Watching rbFiles is enough, since choosing rbZipFiles switches it off and so toggles it too.
  connect(rbFiles, &QRadioButton::toggled, this, [this] { MethodKindClick(); });
  // A change of method toggles the button left and the button entered, so ZipMethodClick can run
  // twice; it only reads the present state, which makes the repetition harmless.
  for (QRadioButton* B : rbMethod) connect(B, &QRadioButton::toggled, this, [this] { ZipMethodClick(); });
  connect(btZipPlaceholder, &QToolButton::clicked, this, [this] { ZipPlaceholderClick(); });
  return Page;
}

// Which of the time, weekday and missed-start controls show depends on the start mode and is
// decided in ShowAutoMode, not here.
QWidget* TWizardDialog::BuildSchedulePage() {
  auto* Page = new QWidget(pcWizard);
  Page->setObjectName(QStringLiteral("tsSchedule"));
  auto* Start = new QGroupBox(ZvTr("Start this task automatically"), Page);
  Start->setObjectName(QStringLiteral("gbAutoStart"));
  rbAutoNo = Radio(ZvTr("N&o"), Start, "rbAutoNo");
  rbAutoYes = Radio(ZvTr("&Using following time schedule"), Start, "rbAutoYes");
  auto* StartLayout = new QHBoxLayout(Start);
  StartLayout->addWidget(rbAutoNo);
  StartLayout->addWidget(rbAutoYes);
  StartLayout->addStretch(1);

  gbSchedule = new QGroupBox(ZvTr("Time schedule"), Page);
  gbSchedule->setObjectName(QStringLiteral("gbSchedule"));
  cbAutoStart = new QComboBox(gbSchedule);
  cbAutoStart->setObjectName(QStringLiteral("cbAutoStart"));
  cbAutoStart->setAccessibleName(ZvTr("Time schedule for backup"));
  laAutoTime = new QLabel(gbSchedule);
  laAutoTime->setObjectName(QStringLiteral("laAutoTime"));
  dtpAutoTime = new QTimeEdit(gbSchedule);
  dtpAutoTime->setObjectName(QStringLiteral("dtpAutoTime"));
  dtpAutoTime->setDisplayFormat(QStringLiteral("HH:mm"));
  laAutoTime->setBuddy(dtpAutoTime);
  laWeekdays = new QLabel(ZvTr("on these days of the &week"), gbSchedule);
  laWeekdays->setObjectName(QStringLiteral("laWeekdays"));
  ccWeekdays = new TCheckComboBox(gbSchedule);
  ccWeekdays->setObjectName(QStringLiteral("ccWeekdays"));
  ccWeekdays->SetHintPrefix(ZvTr("Selected days: "));
  for (const std::string& Day : WeekdayItems()) ccWeekdays->AddChecked(Day, true);
  laWeekdays->setBuddy(ccWeekdays);
  cbRunIfMissed = Check(ZvTr("&Run at next login if scheduled start was missed"), gbSchedule, "cbRunIfMissed");
  auto* Grid = new QGridLayout(gbSchedule);
  Grid->addWidget(cbAutoStart, 0, 0, 1, 2);
  Grid->addWidget(laAutoTime, 1, 0);
  Grid->addWidget(dtpAutoTime, 1, 1);
  Grid->addWidget(laWeekdays, 2, 0);
  Grid->addWidget(ccWeekdays, 2, 1);
  Grid->addWidget(cbRunIfMissed, 3, 0, 1, 2);
  Grid->setColumnStretch(2, 1);

  auto* Layout = new QVBoxLayout(Page);
  Layout->addWidget(Note(ZvTr("You can configure the new backup task such that it will start automatically on the "
                              "given condition."),
                         Page, "lblScheduleNote"));
  Layout->addWidget(Start);
  Layout->addWidget(gbSchedule);
  Layout->addWidget(Note(ZvTr("It is good practice to start a backup on logout (or shutdown) to save all "
                              "recently-changed data. A logout or shutdown started elsewhere on the desktop gives it "
                              "only the few seconds the system waits; the tray menu's \"with backup\" entries let "
                              "it finish first."),
                         Page, "lblLogoffNote"));
  Layout->addStretch(1);

  // Covers "No" as well, because choosing it switches this button off.
  connect(rbAutoYes, &QRadioButton::toggled, this, [this] { AutoStartClick(); });
  // The activated signal comes only from a choice by the user. Code that sets the combo box's
  // index must therefore call ShowAutoMode itself, as Prepare and AutoStartClick do. The index is
  // cast to the mode, so StartModeCaptions has to list the captions in the order of TAutoStart.
  connect(cbAutoStart, &QComboBox::activated, this,
          [this](int Index) { ShowAutoMode(static_cast<TAutoStart>(Index)); });
  return Page;
}

void TWizardDialog::Retranslate() {
  setWindowTitle(ZvTr("Backup wizard"));
  lblVersion->setText(ToQ(ProgramVersionText(3)));
  // Clearing the combo box loses the current choice, so it is remembered and set again. On the
  // first call the box is empty and gives -1, which becomes entry 0.
  const int Mode = cbAutoStart->currentIndex();
  cbAutoStart->clear();
  for (const std::string& Caption : StartModeCaptions()) cbAutoStart->addItem(ToQ(Caption));
  cbAutoStart->setCurrentIndex(Mode < 0 ? 0 : Mode);
}

// ---- Start and end ----

void TWizardDialog::Prepare(const TBackupTask& BuTa) {
  // The caller's task is kept whole, so that Answers can return the fields the wizard does not ask
  // for unchanged.
  FTask = BuTa;
  FTask.NewTaskName.clear();
  rbLocal->setChecked(true);
  FDirs->setStringList({});
  // Ticks the first five folders even where their box is hidden; AddUserDirsClick leaves hidden
  // ones out.
  for (size_t i = 0; i < cbFolders.size(); ++i) cbFolders[i]->setChecked(i < 5);

  rbFiles->setChecked(true);
  pcMethod->setCurrentIndex(0);
  // Both method groups get a preset, mode 0 and mode 4. They are separate groups, so the two
  // buttons stay checked side by side, and rbFiles decides which one counts.
  rbMethod[0]->setChecked(true);
  rbMethod[4]->setChecked(true);
  // 0 selects plain copying and 2 gz; any other value of the setting falls to zip.
  const int CompMode = ZvSettings.CopySettings.CompMode;
  (CompMode == 0 ? rbCopy : CompMode == 2 ? rbCompGz : rbCompZip)->setChecked(true);
  edZipName->clear();
  cbVerify->setChecked(false);
  cbEncrypt->setChecked(false);

  // Checking "No" reaches AutoStartClick only if "Yes" was on before. On a new dialog it was not,
  // so the lines below put the schedule page into its idle state themselves.
  rbAutoNo->setChecked(true);
  AtNr = -1;
  ShowAutoMode(asNone);
  cbAutoStart->setCurrentIndex(asNone);
  gbSchedule->setEnabled(false);
  dtpAutoTime->setTime(NowInMinutes());
  // Has to follow ShowAutoMode(asNone), which leaves only the lowest day selected.
  ccWeekdays->SetSelected(0x7F);
  // Without a function that hands out schedule numbers no schedule can be set up, so the choice is
  // barred.
  rbAutoYes->setEnabled(static_cast<bool>(FLinks.GetFreeAutoTask));

  edDest->setText(ToQ(BuTa.TargetDir));
  FtpPar = BuTa.FtpSettings;
  // The caller's FTP directory is replaced by a fixed preset before the address is formed, so that
  // the field shows the new one.
  FtpPar.Directory = "Backup";
  edFtp->setText(ToQ(FtpParamsToUrl(FtpPar)));
  (BuTa.FtpTarget ? rbFtp : rbLocal)->setChecked(true);
  // Called directly because setChecked sends no signal when the button already had that state; the
  // inner page must match the choice in either case.
  DestKindClick();

  // What an earlier run left behind is dropped, so a second Prepare starts without its folder,
  // password or name.
  LastPath.clear();
  Pwd.clear();
  FName.clear();
  ShowStep(wsStart);
}

// BuTa is filled only on kWizardDone. kWizardConfigureTask is passed on so that the caller can
// open the manual configuration, and any other way of closing counts as mrCancel. In these two
// cases BuTa changes only in NewTaskName, which is emptied.
TModalResult TWizardDialog::Execute(TBackupTask& BuTa) {
  Prepare(BuTa);
  const TModalResult Result = TZvDialog::Execute();
  BuTa.NewTaskName.clear();
  if (Result != kWizardDone) return Result == kWizardConfigureTask ? Result : mrCancel;
  BuTa = Answers();
  return Result;
}

// Reads the controls without checking them again: the checks ran when each step was left with
// Next.
TBackupTask TWizardDialog::Answers() const {
  TBackupTask BuTa = FTask;
  BuTa.NewTaskName = FName;
  BuTa.TargetDir = FromQ(edDest->text());
  BuTa.FtpTarget = rbFtp->isChecked();
  // For a local target the caller's FTP settings stay as they came, without the "Backup" preset
  // that Prepare put into FtpPar.
  if (BuTa.FtpTarget) BuTa.FtpSettings = FtpPar;
  BuTa.DirList = JoinCommaText(DirVector());
  // Options of the caller's task are not carried over; the bits set below are the whole result.
  BuTa.Options = 0;
  BuTa.TargetMode = TargetMode();
  // Compression of single files applies to separate files only. The buttons for it keep their
  // state on the hidden page, so they must not be read for a zip method. Plain copying sets
  // neither bit.
  if (rbFiles->isChecked()) {
    if (rbCompZip->isChecked()) BuTa.Options |= BackupOptionBit(boZipComp);
    if (rbCompGz->isChecked()) BuTa.Options |= BackupOptionBit(boGzComp);
  }
  if (cbVerify->isChecked()) BuTa.Options |= BackupOptionBit(boVerify);
  if (cbEncrypt->isChecked()) BuTa.Options |= BackupOptionBit(boEncrypt);
  BuTa.EncPwd = Pwd;
  // Only modes 4, 6 and 7 have a name of their own. In mode 5 the field holds the "<root
  // directory>" caption, which must not get into the task as a file name.
  BuTa.ZipName = BuTa.TargetMode < 4 || BuTa.TargetMode == 5 ? std::string() : FromQ(edZipName->text());
  // Stays -1 when no automatic start was chosen.
  BuTa.AutoNr = AtNr;
  BuTa.AutoMode = FAutoMode;
  const QTime Time = dtpAutoTime->time();
  // Stored as a fraction of the day: 18:00 is 1080 minutes, and 1080 / 1440 gives 0.75.
  BuTa.AutoTime = (Time.hour() * 60 + Time.minute()) / 1440.0;
  BuTa.AutoDays = ccWeekdays->Selected();
  BuTa.Resume = cbRunIfMissed->isChecked();
  return BuTa;
}

int TWizardDialog::Step() const { return pcWizard->currentIndex(); }

void TWizardDialog::ShowStep(int Step) {
  // A destination is what its step is for: without one the folder picker
  // comes up at once, and no control of the step takes the focus before it.
  const bool PickerFirst = Step == wsDest && !rbFtp->isChecked() && edDest->text().trimmed().isEmpty();
  // The field that matches the chosen destination kind gets the focus; the last branch serves the
  // schedule step.
  QWidget* Focus = Step == wsStart      ? static_cast<QWidget*>(btStart)
                   : Step == wsDest     ? (rbFtp->isChecked() ? static_cast<QWidget*>(edFtp) : edDest)
                   : Step == wsDirs     ? static_cast<QWidget*>(btAddDir)
                   : Step == wsMethod   ? static_cast<QWidget*>(rbFiles)
                                        : static_cast<QWidget*>(rbAutoNo);
  // The step first: a button that hides with the focus would hand it on.
  ShowStackPage(pcWizard, Step, PickerFirst ? nullptr : Focus, PickerFirst);
  // The destination step has no way back to the start page, which BackClick observes as well.
  btBack->setVisible(Step >= wsDirs);
  btNext->setVisible(Step >= wsDest && Step <= wsMethod);
  btDone->setVisible(Step == wsSchedule);
  // Each step has one default button: Start on the first page, Next on the three in the middle,
  // Done on the last.
  btDone->setDefault(Step == wsSchedule);
  btNext->setDefault(Step >= wsDest && Step <= wsMethod);
  btStart->setDefault(Step == wsStart);
  // The timer lets the page change finish before the picker opens. All conditions are tested again
  // at that moment, because events handled in between can change the step or the destination.
  if (PickerFirst)
    QTimer::singleShot(0, this, [this] {
      // Not over a message the step is showing, nor once the server was chosen instead.
      if (this->Step() == wsDest && isVisible() && QApplication::activeModalWidget() == this &&
          !rbFtp->isChecked() && edDest->text().trimmed().isEmpty())
        SelectTargetDir();
      // Closed with or without a choice, the field has the keyboard (the
      // wizard too, where no window manager hands it back).
      if (this->Step() == wsDest) TakeBackLostFocus(edDest);
    });
}

// Each case asks its own check first; after a refusal the step stays as it is, with the input kept
// for correction.
void TWizardDialog::NextClick() {
  switch (Step()) {
    case wsDest:
      if (DestinationNext()) ShowStep(wsDirs);
      return;
    case wsDirs:
      if (DirectoriesNext()) ShowStep(wsMethod);
      return;
    case wsMethod:
      if (!MethodNext()) return;
      // The schedule page is shown before the password is asked for, so the password dialog
      // appears over the new step.
      ShowStep(wsSchedule);
      cbAutoStart->setEnabled(rbAutoYes->isChecked());
      if (cbEncrypt->isChecked()) {
        // The dialog works on a copy: when it is cancelled, the password from an earlier pass
        // through this step remains.
        std::string Typed = Pwd;
        if (InputNewPassword(_("File encryption"), Typed, true, false, ZvSettings.OtherSettings.MinPwdLength))
          Pwd = Typed;
      }
      return;
    default:
      return;
  }
}

// Goes back without any check, and the input on the page left is kept.
void TWizardDialog::BackClick() {
  if (Step() > wsDest) ShowStep(Step() - 1);
}

// The name is chosen by the caller's function. If there is none, if it returns false or if the
// name is empty, the wizard stays open and FName keeps its former value.
void TWizardDialog::DoneClick() {
  std::string Name = FName;
  if (!FLinks.SelectSaveName || !FLinks.SelectSaveName(Name) || Name.empty()) return;
  FName = Name;
  done(kWizardDone);
}

// ---- Destination ----

std::string TWizardDialog::Destination() const { return FromQ((rbFtp->isChecked() ? edFtp : edDest)->text()); }

// The check gives two kinds of answer: a message forbids the step, while a question leaves the
// decision to the user. When both are empty the step goes on without a dialog.
bool TWizardDialog::DestinationNext() {
  std::string Question;
  const std::string Message = CheckWizardDestination(Destination(), rbFtp->isChecked(), FtpPar, Question);
  if (!Message.empty()) {
    ErrorDialog(Message);
    return false;
  }
  return Question.empty() || ConfirmDialog(Question);
}

void TWizardDialog::DestKindClick() {
  const bool Ftp = rbFtp->isChecked();
  pcDest->setCurrentIndex(Ftp ? 1 : 0);
}

// If the dialog is not accepted, the destination returns to the local folder; checking that button
// also brings back its page through DestKindClick.
void TWizardDialog::FtpSettingsClick() {
  if (ShowFtpDialog(FtpPar, true, 0, this)) {
    edFtp->setText(ToQ(FtpParamsToUrl(FtpPar)));
    return;
  }
  rbLocal->setChecked(true);
}

// Returns false when no folder was chosen and then leaves the field alone, so callers know whether
// there is a text to work on.
bool TWizardDialog::SelectTargetDir() {
  std::string Start = PathBeforePlaceholder(FromQ(edDest->text()));
  // The part before the first placeholder is expanded and reduced to a folder that exists, because
  // the picker needs a real place to start. An empty field gives an empty start.
  Start = Start.empty() ? std::string() : NearestExistingDir(ExpandPathPlaceholders(Start), std::string());
  std::string Chosen = Start;
  if (!SelectFolder(_("Select destination directory"), false, false, GetDocumentsFolder(), Chosen)) return false;
  // The chosen folder replaces the whole text, including placeholders typed after the old path.
  edDest->setText(ToQ(WizardTargetDir(Chosen)));
  return true;
}

// Shared by the destination and the zip name. An empty placeholder means nothing was chosen, and
// the text stays as it is.
void TWizardDialog::InsertPlaceholder(QLineEdit* Edit, QWidget* Button) {
  const std::string Placeholder = SelectPlaceholderBelow(Button, ptTime);
  if (Placeholder.empty()) return;
  // A selection is replaced, and a cursor inside the text takes the placeholder at its place. With
  // the cursor at 0 and nothing selected it goes to the end, so that it does not land in front of
  // the path: "/mnt/b" keeps its beginning.
  if (Edit->hasSelectedText() || Edit->cursorPosition() > 0) {
    Edit->insert(ToQ(Placeholder));
  } else {
    Edit->setText(Edit->text() + ToQ(Placeholder));
  }
}

void TWizardDialog::DestPlaceholderClick() {
  // A placeholder needs a path to belong to, so an empty field first leads to the picker; giving
  // up there ends the command.
  if (edDest->text().isEmpty()) {
    ErrorDialog(_("Please select a destination directory for your backup!"));
    if (!SelectTargetDir()) return;
  }
  InsertPlaceholder(edDest, btDestPlaceholder);
}

void TWizardDialog::VolumeNameClick() {
  if (edDest->text().isEmpty()) {
    ErrorDialog(_("Please select a destination directory for your backup!"));
    if (!SelectTargetDir()) return;
  }
  // An empty result means no volume form of the path was found, and the typed path is left
  // standing.
  const std::string Volume = MakeVolumePath(FromQ(edDest->text()));
  if (!Volume.empty()) edDest->setText(ToQ(Volume));
}

// ---- Directories ----

bool TWizardDialog::eventFilter(QObject* Watched, QEvent* Event) {
  // Other events and other objects must reach the base class, or its own filtering would be lost.
  if (Watched != lvDirs->viewport() || Event->type() != QEvent::ToolTip) return TZvDialog::eventFilter(Watched, Event);
  auto* Help = static_cast<QHelpEvent*>(Event);
  const QModelIndex Index = lvDirs->indexAt(Help->pos());
  const QString Text = Index.data().toString();
  // The width left for the text is measured from the row's left edge. In a viewport 300 pixels
  // wide with the row at 0, a text of 320 gets the hint and one of 300 does not. Outside the rows
  // the index is invalid and an old hint is hidden. Returning true in both cases keeps the view's
  // own tooltip handling out.
  const QRect Line = lvDirs->visualRect(Index);
  // Only a folder the list cuts off needs it.
  if (!Index.isValid() || lvDirs->fontMetrics().horizontalAdvance(Text) <= lvDirs->viewport()->width() - Line.left()) {
    QToolTip::hideText();
    return true;
  }
  QToolTip::showText(Help->globalPos(), Text, lvDirs->viewport(), Line);
  return true;
}

QStringList TWizardDialog::Directories() const { return FDirs->stringList(); }

std::vector<std::string> TWizardDialog::DirVector() const {
  std::vector<std::string> Dirs;
  for (const QString& Dir : FDirs->stringList()) Dirs.push_back(FromQ(Dir));
  return Dirs;
}

// The single way into the list. Empty and already listed folders are dropped without a message, so
// callers can pass whole selections or press the same command twice.
void TWizardDialog::AddDirectory(const std::string& Folder) {
  // The delimiter is removed before the comparison, because the list holds its entries in that
  // form.
  const QString Dir = ToQ(RemovePathDelimiter(Folder));
  // Folder names are case-sensitive here: "/data" and "/Data" are two.
  if (Dir.isEmpty() || FDirs->stringList().contains(Dir)) return;
  // The row count before the insertion is the index of the new last row, which setData then fills.
  const int Row = FDirs->rowCount();
  FDirs->insertRows(Row, 1);
  FDirs->setData(FDirs->index(Row), Dir);
}

void TWizardDialog::AddDirClick() {
  QFileDialog Dialog(this, ZvTr("Select directory to be backed up"));
  Dialog.setObjectName(QStringLiteral("dlgSelectDirs"));
  Dialog.setFileMode(QFileDialog::Directory);
  Dialog.setOption(QFileDialog::ShowDirsOnly);
  Dialog.setLabelText(QFileDialog::Accept, ZvTr("Select"));
  // Opens where the last folder was picked in this run. If that is empty or gone, the search falls
  // back to an existing folder above it or to the documents folder.
  Dialog.setDirectory(ToQ(NearestExistingDir(LastPath, GetDocumentsFolder())));
  if (Dialog.exec() != QDialog::Accepted) return;
  const QStringList Chosen = Dialog.selectedFiles();
  if (Chosen.isEmpty()) return;
  LastPath = FromQ(Chosen.front());
  for (const QString& Dir : Chosen) AddDirectory(FromQ(Dir));
}

// Starts at the system data folder each time and leaves LastPath alone, so the next AddDirClick
// still opens at its own last place.
void TWizardDialog::AddProgramDataClick() {
  QFileDialog Dialog(this, ZvTr("Select directory to be backed up"));
  Dialog.setObjectName(QStringLiteral("dlgSelectDirs"));
  Dialog.setFileMode(QFileDialog::Directory);
  Dialog.setOption(QFileDialog::ShowDirsOnly);
  Dialog.setLabelText(QFileDialog::Accept, ZvTr("Select"));
  Dialog.setDirectory(ToQ(GetCommonAppDataFolder()));
  if (Dialog.exec() != QDialog::Accepted) return;
  for (const QString& Dir : Dialog.selectedFiles()) AddDirectory(FromQ(Dir));
}

void TWizardDialog::AddUserDirsClick() {
  for (size_t i = 0; i < cbFolders.size(); ++i) {
    // isHidden tells whether the box itself was hidden, independent of its page. Prepare may have
    // ticked such a box, so the tick alone is not enough.
    if (cbFolders[i]->isHidden() || !cbFolders[i]->isChecked()) continue;
    // The folder is looked up again, since it may have gone after the page was built. A missing
    // one is reported, and the remaining boxes are still handled.
    const std::string Folder = kUserFolders[i].Folder();
    if (Folder.empty()) {
      ErrorDialog(SafeFormat(_("Directory for \"%s\" not found!"), {_(kUserFolders[i].Caption)}));
      continue;
    }
    AddDirectory(Folder);
  }
}

void TWizardDialog::RemoveClick() {
  QModelIndexList Selected = lvDirs->selectionModel()->selectedIndexes();
  if (Selected.isEmpty()) return;
  if (!ConfirmDialogAt(ToTPoint(CornerPos(btRemove, TCorner::BottomLeft)), _("Remove selected directories from list?"),
                       mbNo, dmActiveForm))
    return;
  // Removal runs from the last row up, because each removal moves the rows below it. With rows 1
  // and 3 selected, taking 1 first would turn row 3 into row 2, and the stored index would hit the
  // wrong folder.
  std::sort(Selected.begin(), Selected.end(),
            [](const QModelIndex& A, const QModelIndex& B) { return A.row() > B.row(); });
  for (const QModelIndex& Index : Selected) FDirs->removeRows(Index.row(), 1);
}

// The sources are checked against the destination, so the destination step must have been passed
// before.
bool TWizardDialog::DirectoriesNext() {
  const std::string Message = CheckWizardSources(DirVector(), FromQ(edDest->text()), rbFtp->isChecked());
  if (Message.empty()) return true;
  ErrorDialog(Message);
  return false;
}

// ---- Method ----

int TWizardDialog::TargetMode() const {
  // Only the group of the chosen kind is searched, as the other one also has a checked button.
  // With rbZipFiles on and the third zip button checked, the loop starts at 4 and returns 6.
  const int First = rbFiles->isChecked() ? 0 : 4;
  for (int i = First; i < First + 4; ++i) {
    if (rbMethod[static_cast<size_t>(i)]->isChecked()) return i;
  }
  return First;
}

void TWizardDialog::SetTargetMode(int Mode) {
  (Mode < 4 ? rbFiles : rbZipFiles)->setChecked(true);
  // Mode is used as an index and has to lie between 0 and 7. Mode 5, for example, checks
  // rbZipFiles and then rbZipRoot; the method chosen in the other group is untouched.
  rbMethod[static_cast<size_t>(Mode)]->setChecked(true);
}

void TWizardDialog::MethodKindClick() { pcMethod->setCurrentIndex(rbFiles->isChecked() ? 0 : 1); }

// With mode 5 the field shows a caption in place of a name and is locked. On leaving that mode the
// caption is recognised by its first character and removed, so each translation of it has to begin
// with "<".
void TWizardDialog::ZipMethodClick() {
  const bool RootZip = rbMethod[5]->isChecked();
  edZipName->setEnabled(!RootZip);
  btZipPlaceholder->setEnabled(!RootZip);
  if (RootZip) {
    edZipName->setText(ZvTr("<root directory>"));
  } else if (edZipName->text().startsWith(QLatin1Char('<'))) {
    edZipName->clear();
  }
}

void TWizardDialog::ZipPlaceholderClick() { InsertPlaceholder(edZipName, btZipPlaceholder); }

// The checks run from the method to the name, and the first message stops them. The later ones
// read TargetMode, which the first has already accepted for these folders.
bool TWizardDialog::MethodNext() {
  const std::vector<std::string> Dirs = DirVector();
  const TPoint At = ToTPoint(CornerPos(btNext, TCorner::BottomLeft));
  int Fallback = 0;
  std::string Message = CheckWizardMethodSources(Dirs, TargetMode(), Fallback);
  if (!Message.empty()) {
    ErrorDialogAt(At, Message, dmActiveForm);
    // The method that does not suit the folders is exchanged for the one the check proposes. The
    // step stays, so the user sees the change before going on.
    SetTargetMode(Fallback);
    return false;
  }
  Message = CheckWizardDestIsSourceRoot(Dirs, FromQ(edDest->text()), rbFtp->isChecked(), TargetMode());
  if (!Message.empty()) {
    ErrorDialogAt(At, Message, dmActiveForm);
    return false;
  }
  Message = CheckWizardZipName(TargetMode(), FromQ(edZipName->text()));
  if (!Message.empty()) {
    ErrorDialog(Message);
    return false;
  }
  return true;
}

// ---- Schedule ----

void TWizardDialog::AutoStartClick() {
  const bool Auto = rbAutoYes->isChecked();
  // The group is enabled before ShowAutoMode runs, because that method gives the time field the
  // focus only when the field is enabled.
  gbSchedule->setEnabled(Auto);
  cbAutoStart->setEnabled(Auto);
  if (!Auto) {
    // The number taken for the schedule is forgotten; -1 in the task means no automatic start.
    AtNr = -1;
    cbAutoStart->setCurrentIndex(asNone);
    ShowAutoMode(asNone);
    return;
  }
  // A new number is asked for each time "Yes" is switched on. A missing function and a negative
  // answer are treated alike.
  AtNr = FLinks.GetFreeAutoTask ? FLinks.GetFreeAutoTask() : -1;
  if (AtNr < 0) {
    ErrorDialog(_("The maximum number of 16 backup schedules is exceeded!"));
    // Switching to "No" toggles "Yes" off and so calls this method again; that inner call resets
    // the mode and the controls, and nothing is left to do here.
    rbAutoNo->setChecked(true);
    return;
  }
  // A new schedule starts as a daily one. Setting the index sends no activated signal, hence the
  // separate call of ShowAutoMode.
  cbAutoStart->setCurrentIndex(asDailyAt);
  ShowAutoMode(asDailyAt);
}

// Sets the mode that Answers will store and fits the controls to it. It also presets their values,
// so a change of mode overwrites the days chosen for the mode before.
void TWizardDialog::ShowAutoMode(TAutoStart Mode) {
  FAutoMode = Mode;
  const bool Picker = ShowsTimePicker(Mode);
  // Only these two modes bring a time of their own: the present minute for the daily start and
  // 8:00 as the earliest time for the logout start. Other modes keep what the field held.
  if (Mode == asDailyAt) dtpAutoTime->setTime(NowInMinutes());
  if (Mode == asLogoff) dtpAutoTime->setTime(QTime(8, 0));
  laAutoTime->setText(Mode == asLogoff ? ZvTr("Start backup &not before") : ZvTr("Start backup &at"));
  dtpAutoTime->setVisible(Picker);
  laAutoTime->setVisible(Picker);
  // In a disabled group isEnabled is false for the field too, so the focus is not pulled to it
  // while automatic start is off.
  if (Picker && dtpAutoTime->isEnabled()) dtpAutoTime->setFocus();
  // One bit stands for each weekday: 0x7F sets all seven, 0x01 only the lowest. The value is set
  // even when the day list is hidden for the mode, and Answers reads it in that case too.
  ccWeekdays->SetSelected(Mode == asDailyAt || Mode == asByRequest ? 0x7F : 0x01);
  const bool Days = ShowsWeekdays(Mode);
  ccWeekdays->setVisible(Days);
  laWeekdays->setVisible(Days);
  const bool Missed = ShowsRunIfMissed(Mode);
  cbRunIfMissed->setVisible(Missed);
  // The box is ticked by default wherever it is offered and cleared where it is hidden, so Answers
  // cannot pass on a tick from a mode that showed it.
  cbRunIfMissed->setChecked(Missed);
}

// The links go in before Execute, since Prepare disables automatic start when it finds no
// GetFreeAutoTask. BuTa receives the answers only if the result is kWizardDone.
TModalResult ShowBackupWizard(TBackupTask& BuTa, const TWizardDialog::TLinks& Links, QWidget* Parent) {
  TWizardDialog Wizard(Parent);
  Wizard.SetLinks(Links);
  return Wizard.Execute(BuTa);
}
