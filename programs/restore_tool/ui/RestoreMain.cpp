/*
 * Runs the restore window: one page restores from folders, the other from zip archives, and
 * target, overwrite options, progress and log are shared below them. The widgets hold the choices
 * until CollectOptions copies them into FTool, which does the work; ApplySettings fills them from
 * the stored settings and the command line, and SaveSettings stores them on closing. A restore
 * runs on FWorker while FRestoring is set and the pages are disabled. THost carries its questions
 * and progress to the window, and RunFinished, posted at its end, joins the thread and gives the
 * controls back.
 */
#include "programs/restore_tool/ui/RestoreMain.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QShowEvent>
#include <QComboBox>
#include <QDateEdit>
#include <QDesktopServices>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSplitter>
#include <QStackedWidget>
#include <QTimer>
#include <QTreeView>
#include <QTreeWidget>
#include <QUrl>
#include <QVBoxLayout>
#include <functional>
#include <map>

#include "core/DisplayTexts.h"
#include "core/ErrorTexts.h"
#include "core/FileScan.h"
#include "core/FileTimes.h"
#include "core/MessageBox.h"
#include "core/PathUtils.h"
#include "core/ProgramInfo.h"
#include "core/SettingsLocations.h"
#include "core/Prompts.h"
#include "core/StringUtils.h"
#include "core/Translate.h"
#include "core/ZvSettings.h"
#include "programs/common/CompanionHelpers.h"
#include "programs/restore_tool/FileAssociations.h"
#include "programs/restore_tool/ShellFolders.h"
#include "programs/restore_tool/ui/DetailInfoDlg.h"
#include "programs/restore_tool/ui/ShellModels.h"
#include "ui/common/Accessibility.h"
#include "ui/common/FormUtils.h"
#include "ui/common/ListColumns.h"
#include "ui/common/GuiSession.h"
#include "ui/common/ShellDirDlg.h"
#include "tasks/common/TaskRunCommon.h"
#include "ui/common/ShowMemo.h"
#include "ui/common/UiTexts.h"
#include "ui/common/ZvUtils.h"
#include "ui/editor/FilterDlg.h"
#include "ui/editor/ShowFilePreview.h"
#include "ui/editor/TimeCompareDlg.h"

namespace zvrestore {

namespace {

// Text is the English source string and is translated here, while the object name stays the same
// in each language.
QPushButton* Button(QWidget* Parent, const char* Name, const char* Text) {
  auto* B = new QPushButton(ZvTr(Text), Parent);
  B->setObjectName(QString::fromLatin1(Name));
  B->setAutoDefault(false);
  return B;
}

QCheckBox* Check(QWidget* Parent, const char* Name, const char* Text) {
  auto* C = new QCheckBox(ZvTr(Text), Parent);
  C->setObjectName(QString::fromLatin1(Name));
  return C;
}

QRadioButton* Radio(QWidget* Parent, const char* Name, const char* Text) {
  auto* R = new QRadioButton(ZvTr(Text), Parent);
  R->setObjectName(QString::fromLatin1(Name));
  return R;
}

QLineEdit* Edit(QWidget* Parent, const char* Name) {
  auto* E = new QLineEdit(Parent);
  E->setObjectName(QString::fromLatin1(Name));
  return E;
}

// An editable box that offers History in the given order. NoInsert keeps Enter from adding typed
// text to the list by itself; entries are added through AddHistory, which keeps the box and the
// stored list alike.
QComboBox* HistoryBox(QWidget* Parent, const char* Name, const std::vector<std::string>& History) {
  auto* C = new QComboBox(Parent);
  C->setObjectName(QString::fromLatin1(Name));
  C->setEditable(true);
  C->setInsertPolicy(QComboBox::NoInsert);
  for (const std::string& Item : History) C->addItem(ToQ(Item));
  return C;
}

// Moves the box's text to the front of History and refills the box from it. With A, B, C stored
// and B in the box the result is B, A, C: the old copy is removed first, so the text stands there
// once. Empty text changes nothing, and beyond 20 entries the last ones drop out.
void AddHistory(QComboBox* Box, std::vector<std::string>& History) {
  const std::string Text = FromQ(Box->currentText());
  if (Text.empty()) return;
  History.erase(std::remove(History.begin(), History.end(), Text), History.end());
  History.insert(History.begin(), Text);
  if (History.size() > 20) History.resize(20);
  // Clearing and refilling changes the current text several times. With the signals blocked this
  // does not reach the window as an edit or a choice. The clearing also loses the typed text, so
  // it is put back from the copy taken at the start.
  Box->blockSignals(true);
  Box->clear();
  for (const std::string& Item : History) Box->addItem(ToQ(Item));
  Box->setCurrentText(ToQ(Text));
  Box->blockSignals(false);
}

// Gives a field its visible label. For a combo box the accessible name is the label's text without
// the mnemonic mark, so "Zip &archive:" is read as "Zip archive:".
QLabel* Buddy(QWidget* Parent, const char* Text, QWidget* Field) {
  auto* L = new QLabel(ZvTr(Text), Parent);
  SetLabelOf(L, Field);
  // A field holding a text would otherwise be named by that text.
  if (qobject_cast<QComboBox*>(Field)) Field->setAccessibleName(L->text().remove(QLatin1Char('&')));
  return L;
}

// Settings and options keep a date as the number of days since 30 December 1899, so 2 is the first
// of January 1900. Both functions must use the same base day, or a date would shift each time it
// is saved and loaded.
QDate DayToDate(int Day) { return QDate(1899, 12, 30).addDays(Day); }
int DateToDay(const QDate& Date) { return static_cast<int>(QDate(1899, 12, 30).daysTo(Date)); }

}  // namespace

// The window's side of a restore: questions through core's boxes (which
// reach the GUI thread themselves), the detail box and the running
// display through queued calls.
class TMainForm::THost : public IRestoreToolHost {
 public:
  explicit THost(TMainForm& AForm) : Form(AForm) {}
  // Password is written on OK only, so after a skip or a cancel the caller still has its old
  // value. mrYes is the answer that skips; whatever else comes back, such as from closing the box,
  // counts as a cancel.
  TPwdAnswer AskPassword(const std::string& Text, bool WithSkip, std::string& Password) override {
    std::string Given;
    const TModalResult R = InputPassword(kDefaultDialogPos, Caption(), Text, WithSkip, Given);
    if (R == mrOk) {
      Password = Given;
      return TPwdAnswer::paOK;
    }
    return R == mrYes ? TPwdAnswer::paSkip : TPwdAnswer::paCancel;
  }
  bool AskYesNo(const std::string& Text) override { return ConfirmDialog(Text); }
  void ShowError(const std::string& Text) override { ErrorDialog(Text); }
  // A run's result: its work is done, and the box gives the keyboard back
  // to a button that says so, not to "Stop" renamed as it takes it.
  void ShowInfo(const std::string& Text) override {
    RunOnGuiThread([this] { Form.ShowRunDone(); });
    InfoDialog(Text);
  }
  void ShowDetails(const std::string& Text, const std::vector<std::string>& Details) override {
    const std::string Title = Caption();
    // The lambda refers to Title, Text and Details in this frame, so it needs a call that waits
    // until the box is closed. A queued call, as used for the progress below, would find them
    // gone.
    RunOnGuiThread([&] {
      Form.ShowRunDone();
      ShowDetailInfo(kDefaultDialogPos, Title, Text, Details, iiError, &Form);
    });
  }
  void ShowFile(const std::string& Text) override {
    // Text is captured by value because the worker goes on at once, and its string may be gone
    // when the label is set.
    PostToThreadOf(&Form, [this, Text] { Form.laFile->setText(ToQ(ShortenPath(Text, 80))); });
  }
  void ShowCount(const std::string& Text) override {
    PostToThreadOf(&Form, [this, Text] { Form.laCount->setText(ToQ(Text)); });
  }
  void ShowPercent(int Percent) override {
    // A progress bar ignores a value outside its range, so 101 would leave it where it was;
    // clamped, it shows as 100.
    PostToThreadOf(&Form, [this, Percent] { Form.ProgressBar->setValue(std::clamp(Percent, 0, 100)); });
  }

 private:
  std::string Caption() const { return RestoreToolCaption(false); }
  TMainForm& Form;
};

// The settings are loaded before the pages are built, because the history boxes are filled from
// FSettings while they are made. FTool takes the host by reference, so FHost has to be declared
// before it in the class.
TMainForm::TMainForm(const std::string& IniName, const TRestoreStart& Start, QWidget* Parent)
    : QWidget(Parent),
      FIniName(IniName),
      FStart(Start),
      FHost(std::make_unique<THost>(*this)),
      FTool(*FHost) {
  setObjectName(QStringLiteral("TMainForm"));
  // RunRestoreWindow keeps the form on its stack, so closing the window must not delete it.
  setAttribute(Qt::WA_DeleteOnClose, false);
  FLogName = RestoreToolLogName(IniName);
  FTempDir = RestoreToolTempDir();
  FZvPath = FindMainProgram();
  std::string DataDir, DocDir, ProgDir;
  GetProgramDirs(DataDir, DocDir, ProgDir);
  std::string Refusal;
  LoadRestoreToolSettings(IniName, RemovePathDelimiter(DocDir), FSettings, &Refusal);
  // Said once the window is there: it starts from the defaults instead.
  if (!Refusal.empty()) QTimer::singleShot(0, this, [Refusal] { ErrorDialog(Refusal); });

  SetFolderDialogIni(IniName, "DirDialog");
  auto* Layout = new QVBoxLayout(this);
  Pages = new QStackedWidget(this);
  Pages->setObjectName(QStringLiteral("Pages"));
  auto* DirPage = new QWidget(Pages);
  DirPage->setObjectName(QStringLiteral("tsDirectories"));
  auto* ZipPageW = new QWidget(Pages);
  ZipPageW->setObjectName(QStringLiteral("tsZipArchive"));
  BuildDirectoryPage(DirPage);
  BuildZipPage(ZipPageW);
  // Page 0 is the directory page and page 1 the zip page; ZipPage and SetZipPage rely on this
  // order.
  Pages->addWidget(DirPage);
  Pages->addWidget(ZipPageW);
  Layout->addWidget(Pages, 1);
  BuildBottom(Layout);
  // Comes after all three builders, as it sets widgets of each. It also lists the start folder
  // and, for a start in zip mode, loads the archive, so both happen before the window is shown.
  ApplySettings();
  // A size saved at another resolution means another size here.
  if (FSettings.Width > 0 && FSettings.Height > 0 && FSettings.PixelsPerInch == logicalDpiX())
    resize(FSettings.Width, FSettings.Height);
  else
    resize(ScaleByMonitor(900, this), ScaleByMonitor(680, this));
  // A position with a negative part is not used; the window system then places the window.
  if (FSettings.Left >= 0 && FSettings.Top >= 0) move(FSettings.Left, FSettings.Top);
}

// The part after the check runs at the first showing only. Later show events, as after minimising,
// must not undo a splitter position the user has dragged.
void TMainForm::showEvent(QShowEvent* Event) {
  QWidget::showEvent(Event);
  if (FSplitApplied) return;
  FSplitApplied = true;
  // The file list takes the stored share of the zip page's width.
  const int Panel = VSplitter->width();
  const int List = SplitWidth(FSettings.Split, Panel);
  // The sizes go by the order in which BuildZipPage made the sides: first the folder tree, then
  // the file list.
  VSplitter->setSizes({Panel - List, List});
  // Only now has the tree the height to show the folder in its middle.
  if (ShellTree->currentIndex().isValid()) ShellTree->scrollTo(ShellTree->currentIndex(), QAbstractItemView::PositionAtCenter);
}

TMainForm::~TMainForm() {
  // Losing the focus while the window goes would leave the folder field
  // and go to its folder with the members already gone.
  edFolder->lineEdit()->disconnect(this);
  edFolder->disconnect(this);
  // The thread uses this object and FTool, so it has to end before the members go, and destroying
  // a joinable std::thread would end the program. Stop is asked for first, so that the join does
  // not wait for the whole restore.
  if (FWorker.joinable()) {
    FTool.Stop();
    FWorker.join();
  }
}

// Builds the folder field on top, the folder tree on the left, and on the right the mode buttons,
// a page for each mode and the unpack options. The tree, the field and the mode buttons are
// connected at the end, when the widgets their slots use exist.
void TMainForm::BuildDirectoryPage(QWidget* Page) {
  auto* Layout = new QVBoxLayout(Page);
  auto* FolderRow = new QHBoxLayout();
  edFolder = HistoryBox(Page, "edFolder", FSettings.SourceHistory);
  FolderRow->addWidget(Buddy(Page, "Restore from &directory:", edFolder));
  FolderRow->addWidget(edFolder, 1);
  Layout->addLayout(FolderRow);

  auto* Split = new QSplitter(Qt::Horizontal, Page);
  Split->setObjectName(QStringLiteral("DirSplitter"));
  ShellTree = new QTreeView(Split);
  ShellTree->setObjectName(QStringLiteral("ShellTree"));
  ShellTree->setAccessibleName(ZvTr("Folders"));
  DirModel = new TShellTreeModel(ShellTree);
  ShellTree->setModel(DirModel);
  ShellTree->header()->hide();
  ShowWholeNames(ShellTree);
  // An archive that cannot be read is reported once the tree has been
  // drawn, not from inside the expansion that found it.
  connect(DirModel, &TShellTreeModel::ArchiveFailed, this, [](const QString& Text) { ErrorDialog(FromQ(Text)); },
          Qt::QueuedConnection);

  auto* Right = new QWidget(Split);
  auto* RightLayout = new QVBoxLayout(Right);
  RightLayout->setContentsMargins(0, 0, 0, 0);
  auto* Modes = new QGroupBox(ZvTr("Restore"), Right);
  Modes->setObjectName(QStringLiteral("gbMode"));
  auto* ModeRow = new QHBoxLayout(Modes);
  rbFiles = Radio(Modes, "rbFiles", "&Selected files");
  rbDirs = Radio(Modes, "rbDirs", "&Whole directory");
  rbSched = Radio(Modes, "rbSched", "Files from sc&hedule");
  ModeRow->addWidget(rbFiles);
  ModeRow->addWidget(rbDirs);
  ModeRow->addWidget(rbSched);
  RightLayout->addWidget(Modes);

  // The pages are added in the order of the mode numbers: 0 selected files, 1 whole directory, 2
  // schedule. ModeChanged uses the number as page index and SaveSettings stores it, so a new page
  // in between would change the meaning of stored settings.
  ModePages = new QStackedWidget(Right);
  // Selected files.
  auto* FilesPage = new QWidget(ModePages);
  FilesPage->setObjectName(QStringLiteral("tsFiles"));
  auto* FilesLayout = new QVBoxLayout(FilesPage);
  FilesLayout->setContentsMargins(0, 0, 0, 0);
  FileView = new QTreeView(FilesPage);
  FileView->setObjectName(QStringLiteral("FileView"));
  FileView->setAccessibleName(ZvTr("Files"));
  FileView->setRootIsDecorated(false);
  FileView->setSelectionMode(QAbstractItemView::ExtendedSelection);
  FileModel = new TFolderFilesModel(FileView);
  FileView->setModel(FileModel);
  // The name takes what the size and date leave.
  FileView->header()->setStretchLastSection(false);
  FileView->header()->setSectionResizeMode(0, QHeaderView::Stretch);
  for (int C = 1; C < 3; ++C) FileView->header()->setSectionResizeMode(C, QHeaderView::ResizeToContents);
  FilesLayout->addWidget(FileView, 1);
  auto* FileButtons = new QHBoxLayout();
  btOpen = Button(FilesPage, "btOpen", "&Open selected file");
  auto* btAll = Button(FilesPage, "btSelAllFiles", "Select all");
  auto* btNone = Button(FilesPage, "btSelNoneFiles", "Deselect all");
  FileButtons->addWidget(btAll);
  FileButtons->addWidget(btNone);
  FileButtons->addStretch();
  FileButtons->addWidget(btOpen);
  FilesLayout->addLayout(FileButtons);
  connect(btAll, &QPushButton::clicked, FileView, &QTreeView::selectAll);
  connect(btNone, &QPushButton::clicked, FileView, &QTreeView::clearSelection);
  connect(btOpen, &QPushButton::clicked, this, &TMainForm::OpenSelectedFile);
  // A double click first makes its row the current one, and OpenSelectedFile takes its file from
  // there, not from the selection.
  connect(FileView, &QTreeView::doubleClicked, this, &TMainForm::OpenSelectedFile);
  ModePages->addWidget(FilesPage);

  // Whole directory.
  auto* DirsPage = new QWidget(ModePages);
  DirsPage->setObjectName(QStringLiteral("tsDirs"));
  auto* DirsLayout = new QVBoxLayout(DirsPage);
  DirsLayout->setContentsMargins(0, 0, 0, 0);
  cbSubDirs = Check(DirsPage, "cbSubDirs", "Include su&bdirectories");
  cbEmptyDirs = Check(DirsPage, "cbEmptyDirs", "Restore &empty subdirectories");
  DirsLayout->addWidget(cbSubDirs);
  DirsLayout->addWidget(cbEmptyDirs);
  auto* Bak = new QGroupBox(ZvTr("Security copies created on backup"), DirsPage);
  gbBakCopies = Bak;
  Bak->setObjectName(QStringLiteral("gbBakCopies"));
  auto* BakLayout = new QGridLayout(Bak);
  rbBakIgnore = Radio(Bak, "rbBakIgnore", "Ignore");
  rbBakExclude = Radio(Bak, "rbBakExclude", "Exclude");
  rbBakInclude = Radio(Bak, "rbBakInclude", "Include");
  edtBakSuffix = Edit(Bak, "edtBakSuffix");
  auto* btDefSuffix = Button(Bak, "btDefSuffix", "Use default placeholder");
  dtpBakDate = new QDateEdit(Bak);
  dtpBakDate->setObjectName(QStringLiteral("dtpBakDate"));
  dtpBakDate->setCalendarPopup(true);
  dtpBakDate->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
  auto* btBakToday = Button(Bak, "btBakToday", "Set to today");
  BakLayout->addWidget(rbBakIgnore, 0, 0);
  BakLayout->addWidget(rbBakExclude, 0, 1);
  BakLayout->addWidget(rbBakInclude, 0, 2);
  BakLayout->addWidget(Buddy(Bak, "Suffi&x:", edtBakSuffix), 1, 0);
  BakLayout->addWidget(edtBakSuffix, 1, 1);
  BakLayout->addWidget(btDefSuffix, 1, 2);
  BakLayout->addWidget(Buddy(Bak, "Da&te:", dtpBakDate), 2, 0);
  BakLayout->addWidget(dtpBakDate, 2, 1);
  BakLayout->addWidget(btBakToday, 2, 2);
  DirsLayout->addWidget(Bak);
  auto* BakModes = new QButtonGroup(Bak);
  BakModes->addButton(rbBakIgnore, bmIgnore);
  BakModes->addButton(rbBakExclude, bmExclude);
  BakModes->addButton(rbBakInclude, bmInclude);
  // "Ignore" disables both fields, "Exclude" leaves the suffix, and "Include" needs suffix and
  // date. idClicked reports clicks only, so ApplySettings, which checks a button by code, sets the
  // same states itself.
  auto BakEnable = [this] {
    edtBakSuffix->setEnabled(!rbBakIgnore->isChecked());
    dtpBakDate->setEnabled(rbBakInclude->isChecked());
  };
  connect(BakModes, &QButtonGroup::idClicked, this, BakEnable);
  connect(btDefSuffix, &QPushButton::clicked, this, [this] { edtBakSuffix->setText(QStringLiteral("bak-#")); });
  connect(btBakToday, &QPushButton::clicked, this, [this] { dtpBakDate->setDate(QDate::currentDate()); });
  auto* FilterRow = new QHBoxLayout();
  edDFileFilter = Edit(DirsPage, "edDFileFilter");
  // The field only describes the filter. The filter itself is FTool.FileFilter, changed through
  // the dialog, and ShowFilterText writes its description here and on the schedule page, since
  // both modes use the same one.
  edDFileFilter->setReadOnly(true);
  auto* bbDFilter = Button(DirsPage, "bbDFilter", "Settings");
  bbDFilter->setAccessibleName(ZvTr("Filter for filenames"));
  FilterRow->addWidget(Buddy(DirsPage, "&Filter:", edDFileFilter));
  FilterRow->addWidget(edDFileFilter, 1);
  FilterRow->addWidget(bbDFilter);
  DirsLayout->addLayout(FilterRow);
  auto* bbPreviewDir = Button(DirsPage, "bbPreviewDir", "&Preview");
  DirsLayout->addWidget(bbPreviewDir, 0, Qt::AlignLeft);
  DirsLayout->addStretch();
  connect(bbDFilter, &QPushButton::clicked, this, &TMainForm::EditFilter);
  connect(bbPreviewDir, &QPushButton::clicked, this, &TMainForm::PreviewDirectory);
  ModePages->addWidget(DirsPage);

  // Files from a schedule.
  auto* SchedPage = new QWidget(ModePages);
  SchedPage->setObjectName(QStringLiteral("tsSched"));
  auto* SchedLayout = new QGridLayout(SchedPage);
  SchedLayout->setContentsMargins(0, 0, 0, 0);
  dtpRest = new QDateEdit(SchedPage);
  dtpRest->setObjectName(QStringLiteral("dtpRest"));
  dtpRest->setCalendarPopup(true);
  dtpRest->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
  auto* bbToday = Button(SchedPage, "bbToday", "Set to today");
  edDirFilter = Edit(SchedPage, "edDirFilter");
  edDriveId = Edit(SchedPage, "edDriveId");
  edSFileFilter = Edit(SchedPage, "edSFileFilter");
  edSFileFilter->setReadOnly(true);
  auto* bbSFilter = Button(SchedPage, "bbSFilter", "Settings");
  bbSFilter->setAccessibleName(ZvTr("Filter for filenames"));
  auto* bbPreviewSched = Button(SchedPage, "bbPreviewSched", "Pre&view");
  SchedLayout->addWidget(Buddy(SchedPage, "Restore files as of &date:", dtpRest), 0, 0);
  SchedLayout->addWidget(dtpRest, 0, 1);
  SchedLayout->addWidget(bbToday, 0, 2);
  SchedLayout->addWidget(Buddy(SchedPage, "Scan only &matching subdirectories:", edDirFilter), 1, 0);
  SchedLayout->addWidget(edDirFilter, 1, 1);
  // The literal is split because two question marks followed by a closing parenthesis form a
  // trigraph, which a compiler that honours trigraphs would turn into a square bracket.
  SchedLayout->addWidget(new QLabel(ZvTr("(e.g. BD* or ?" "?)"), SchedPage), 1, 2);
  SchedLayout->addWidget(Buddy(SchedPage, "Only for this drive &identifier:", edDriveId), 2, 0);
  SchedLayout->addWidget(edDriveId, 2, 1);
  SchedLayout->addWidget(new QLabel(ZvTr("(e.g. DrvE)"), SchedPage), 2, 2);
  SchedLayout->addWidget(Buddy(SchedPage, "Fil&ter:", edSFileFilter), 3, 0);
  SchedLayout->addWidget(edSFileFilter, 3, 1);
  SchedLayout->addWidget(bbSFilter, 3, 2);
  SchedLayout->addWidget(bbPreviewSched, 4, 0, Qt::AlignLeft);
  // Row 5 is empty and takes the spare height, which keeps the filled rows together at the top.
  SchedLayout->setRowStretch(5, 1);
  connect(bbToday, &QPushButton::clicked, this, [this] { dtpRest->setDate(QDate::currentDate()); });
  connect(bbSFilter, &QPushButton::clicked, this, &TMainForm::EditFilter);
  connect(bbPreviewSched, &QPushButton::clicked, this, &TMainForm::PreviewSchedule);
  ModePages->addWidget(SchedPage);
  RightLayout->addWidget(ModePages, 1);

  // Lies below the mode pages and not on one of them, since its options serve more than one mode.
  pnUnpack = new QWidget(Right);
  pnUnpack->setObjectName(QStringLiteral("pnUnpack"));
  auto* Unpack = new QHBoxLayout(pnUnpack);
  Unpack->setContentsMargins(0, 0, 0, 0);
  GzUnPackCB = Check(pnUnpack, "GzUnPackCB", "g&z/gze");
  ZipUnpackCB = Check(pnUnpack, "ZipUnpackCB", "&zip files");
  cbDecrypt = Check(pnUnpack, "cbDecrypt", "e&nc files");
  cbCreationTime = Check(pnUnpack, "cbCreationTime", "Restore creation time");
  laUncompress = Buddy(pnUnpack, "Uncompress:", GzUnPackCB);
  laUncompress->setObjectName(QStringLiteral("laUncompress"));
  Unpack->addWidget(laUncompress);
  Unpack->addWidget(GzUnPackCB);
  Unpack->addWidget(ZipUnpackCB);
  Unpack->addWidget(cbDecrypt);
  Unpack->addWidget(cbCreationTime);
  Unpack->addStretch();
  RightLayout->addWidget(pnUnpack);
  Split->addWidget(ShellTree);
  Split->addWidget(Right);
  Split->setStretchFactor(1, 2);
  Layout->addWidget(Split, 1);

  auto* ModeGroup = new QButtonGroup(Page);
  ModeGroup->addButton(rbFiles, 0);
  ModeGroup->addButton(rbDirs, 1);
  ModeGroup->addButton(rbSched, 2);
  connect(ModeGroup, &QButtonGroup::idClicked, this, &TMainForm::ModeChanged);
  // setModel gives the view a new selection model, so this connection has to come after it and
  // would be lost if another model were set later.
  connect(ShellTree->selectionModel(), &QItemSelectionModel::currentChanged, this, &TMainForm::FolderChosen);
  connect(edFolder, &QComboBox::textActivated, this, [this](const QString& Text) { SetFolder(FromQ(Text)); });
  // Editing also counts as finished when the field merely loses the focus. The comparison with the
  // listed folder keeps a plain visit to the field from listing the same folder again.
  connect(edFolder->lineEdit(), &QLineEdit::editingFinished, this, [this] {
    if (FromQ(edFolder->currentText()) != FListedFolder) SetFolder(FromQ(edFolder->currentText()));
  });
  // This signal also comes when the text is set by code, so the options follow a folder chosen in
  // the tree as well as a typed one.
  connect(edFolder, &QComboBox::editTextChanged, this, &TMainForm::FolderEdited);
  // Unpacking one-entry zip copies lists the archives as files.
  connect(ZipUnpackCB, &QCheckBox::toggled, this, [this] {
    if (rbFiles->isChecked()) ShowFolder(Folder(), false);
  });
}

// Builds the archive field with its two kinds, the folder tree on the left and the file list on
// the right, and wires them: the field leads to LoadZipArchives, a new current folder to
// ListZipFolder, and changed items to ZipNodeChanged and ZipItemChanged.
void TMainForm::BuildZipPage(QWidget* Page) {
  auto* Layout = new QVBoxLayout(Page);
  auto* Kind = new QHBoxLayout();
  rbZipFile = Radio(Page, "rbZipFile", "Single zip archive");
  rbZipDir = Radio(Page, "rbZipDir", "Zip archives per directory");
  Kind->addWidget(rbZipFile);
  Kind->addWidget(rbZipDir);
  Kind->addStretch();
  Layout->addLayout(Kind);
  auto* ArchiveRow = new QHBoxLayout();
  edZipArchive = HistoryBox(Page, "edZipArchive", FSettings.ZipHistory);
  auto* bbArchive = Button(Page, "bbArchive", "...");
  bbArchive->setAccessibleName(ZvTr("Select zip archive for restore"));
  bbArchive->setToolTip(ZvTr("Select zip archive for restore"));
  auto* btReload = Button(Page, "btReload", "Reload zip archive(s)");
  ArchiveRow->addWidget(Buddy(Page, "Zip &archive:", edZipArchive));
  ArchiveRow->addWidget(edZipArchive, 1);
  ArchiveRow->addWidget(bbArchive);
  ArchiveRow->addWidget(btReload);
  Layout->addLayout(ArchiveRow);

  auto* Split = new QSplitter(Qt::Horizontal, Page);
  Split->setObjectName(QStringLiteral("VSplitter"));
  VSplitter = Split;
  auto* TreeSide = new QWidget(Split);
  auto* TreeLayout = new QVBoxLayout(TreeSide);
  TreeLayout->setContentsMargins(0, 0, 0, 0);
  tvFiles = new QTreeWidget(TreeSide);
  tvFiles->setObjectName(QStringLiteral("tvFiles"));
  tvFiles->setAccessibleName(ZvTr("Folders of the archive"));
  tvFiles->setHeaderHidden(true);
  TreeLayout->addWidget(tvFiles, 1);
  auto* TreeButtons = new QHBoxLayout();
  auto* bbExpand = Button(TreeSide, "bbExpand", "Show all directories");
  auto* bbCollaps = Button(TreeSide, "bbCollaps", "Show only root directories");
  TreeButtons->addWidget(bbExpand);
  TreeButtons->addWidget(bbCollaps);
  TreeLayout->addLayout(TreeButtons);
  auto* ListSide = new QWidget(Split);
  auto* ListLayout = new QVBoxLayout(ListSide);
  ListLayout->setContentsMargins(0, 0, 0, 0);
  lvFiles = new QTreeWidget(ListSide);
  lvFiles->setObjectName(QStringLiteral("lvFiles"));
  lvFiles->setAccessibleName(ZvTr("Files of the archive"));
  lvFiles->setRootIsDecorated(false);
  lvFiles->setHeaderLabels({ZvTr("Name"), ZvTr("Date"), ZvTr("Size")});
  lvFiles->setSortingEnabled(true);
  lvFiles->sortByColumn(0, Qt::AscendingOrder);
  // Mouse events of an item view arrive at its viewport, so tracking and filter are set there.
  // Without tracking, moves are reported only while a button is held down.
  lvFiles->viewport()->setMouseTracking(true);
  lvFiles->viewport()->installEventFilter(this);
  ListLayout->addWidget(lvFiles, 1);
  auto* ListButtons = new QHBoxLayout();
  auto* btSelAll = Button(ListSide, "btSelAll", "Select all");
  auto* btSelNone = Button(ListSide, "btSelNone", "Deselect all");
  btZipOpen = Button(ListSide, "btZipOpen", "Open selected file");
  lbCount = new QLabel(ListSide);
  lbCount->setObjectName(QStringLiteral("lbCount"));
  ListButtons->addWidget(btSelAll);
  ListButtons->addWidget(btSelNone);
  ListButtons->addWidget(btZipOpen);
  ListButtons->addSpacing(15);
  ListButtons->addWidget(lbCount, 1);
  ListLayout->addLayout(ListButtons);
  Split->setStretchFactor(0, 1);
  Split->setStretchFactor(1, 3);
  Layout->addWidget(Split, 1);

  connect(bbArchive, &QPushButton::clicked, this, &TMainForm::ChooseArchive);
  connect(btReload, &QPushButton::clicked, this, [this] { LoadZipArchives(FromQ(edZipArchive->currentText())); });
  connect(edZipArchive, &QComboBox::textActivated, this, [this](const QString& T) { LoadZipArchives(FromQ(T)); });
  connect(bbExpand, &QPushButton::clicked, tvFiles, &QTreeWidget::expandAll);
  // Opening the first top item again keeps its direct subfolders in view. An empty tree has no
  // such item, hence the count.
  connect(bbCollaps, &QPushButton::clicked, this, [this] {
    tvFiles->collapseAll();
    if (tvFiles->topLevelItemCount() > 0) tvFiles->topLevelItem(0)->setExpanded(true);
  });
  connect(btSelAll, &QPushButton::clicked, this, [this] { SelectAllZip(true); });
  connect(btSelNone, &QPushButton::clicked, this, [this] { SelectAllZip(false); });
  connect(btZipOpen, &QPushButton::clicked, this, &TMainForm::OpenZipEntry);
  // Item can be null, for instance when the tree is cleared and no folder is current any more; it
  // is passed on as it is.
  connect(tvFiles, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* Item) { ListZipFolder(Item); });
  connect(tvFiles, &QTreeWidget::itemChanged, this, &TMainForm::ZipNodeChanged);
  connect(lvFiles, &QTreeWidget::itemChanged, this, &TMainForm::ZipItemChanged);
  auto* KindGroup = new QButtonGroup(Page);
  KindGroup->addButton(rbZipFile);
  KindGroup->addButton(rbZipDir);
  // toggled comes before clicked and also for changes made by code. So the mode is already right
  // when the click handler below loads an archive, and it goes back by itself when that handler
  // checks the other button again.
  connect(rbZipDir, &QRadioButton::toggled, this, [this](bool On) { FTool.ZipDirMode = On; });
  // Choosing the other kind asks for its archive; without one the kind
  // stays as it was.
  for (QRadioButton* Kind : {rbZipFile, rbZipDir}) {
    connect(Kind, &QRadioButton::clicked, this, [this, Kind] {
      QRadioButton* Other = Kind == rbZipFile ? rbZipDir : rbZipFile;
      // By the time clicked arrives the button is checked in either case, so the state noted at
      // the press decides. A click on the kind already chosen therefore opens no file dialog.
      if (!isVisible() || Kind->property("zvWasChecked").toBool()) return;
      if (!ChooseArchive()) Other->setChecked(true);
    });
    // Before the click changes it: was this kind chosen already?
    connect(Kind, &QRadioButton::pressed, this, [Kind] { Kind->setProperty("zvWasChecked", Kind->isChecked()); });
  }
}

// Builds what both pages share. These widgets lie outside Pages, so "Stop" and "Pause" stay usable
// while a run keeps Pages disabled.
void TMainForm::BuildBottom(QVBoxLayout* Layout) {
  auto* DestRow = new QHBoxLayout();
  cbTarget = HistoryBox(this, "cbTarget", FSettings.DestHistory);
  auto* btDest = Button(this, "btDest", "...");
  btDest->setAccessibleName(ZvTr("Select where to restore files"));
  btDest->setToolTip(ZvTr("Select where to restore files"));
  DestRow->addWidget(Buddy(this, "Restore &to:", cbTarget));
  DestRow->addWidget(cbTarget, 1);
  DestRow->addWidget(btDest);
  Layout->addLayout(DestRow);
  connect(btDest, &QPushButton::clicked, this, &TMainForm::ChooseTarget);

  auto* Options = new QHBoxLayout();
  auto* Overwrite = new QGroupBox(ZvTr("Overwrite existing files"), this);
  Overwrite->setObjectName(QStringLiteral("gbOverwrite"));
  auto* OverwriteLayout = new QHBoxLayout(Overwrite);
  rbOverwriteAll = Radio(Overwrite, "rbOverwriteAll", "Always");
  rbOverwriteNone = Radio(Overwrite, "rbOverwriteNone", "Never");
  rbOverwriteOlder = Radio(Overwrite, "rbOverwriteOlder", "Only older");
  auto* btnTimeSettings = Button(Overwrite, "btnTimeSettings", "...");
  btnTimeSettings->setAccessibleName(ZvTr("Settings for file comparison by timestamp"));
  btnTimeSettings->setToolTip(ZvTr("Settings for file comparison by timestamp"));
  OverwriteLayout->addWidget(rbOverwriteAll);
  OverwriteLayout->addWidget(rbOverwriteNone);
  OverwriteLayout->addWidget(rbOverwriteOlder);
  OverwriteLayout->addWidget(btnTimeSettings);
  Options->addWidget(Overwrite);
  auto* Flags = new QVBoxLayout();
  cbProtected = Check(this, "cbProtected", "Overwrite rea&d-only files");
  cbResArchive = Check(this, "cbResArchive", "Reset arc&hive state");
  Flags->addWidget(cbProtected);
  Flags->addWidget(cbResArchive);
  Options->addLayout(Flags);
  Options->addStretch();
  Layout->addLayout(Options);
  // The dialog works directly on the two values in FTool.Options. No widget of this window shows
  // them, so CollectOptions leaves them alone, and SaveSettings stores them with the other
  // options.
  connect(btnTimeSettings, &QPushButton::clicked, this, [this, btnTimeSettings] {
    EditTimeTolerance(ToTPoint(CornerPos(btnTimeSettings, TCorner::BottomRight)), FTool.Options.DeltaTime,
                      FTool.Options.DstIgnore, this);
  });

  laFile = new QLabel(this);
  laFile->setObjectName(QStringLiteral("laFile"));
  ProgressBar = new QProgressBar(this);
  ProgressBar->setObjectName(QStringLiteral("ProgressBar"));
  ProgressBar->setAccessibleName(ZvTr("Progress"));
  ProgressBar->setRange(0, 100);
  ProgressBar->setValue(0);
  laCount = new QLabel(this);
  laCount->setObjectName(QStringLiteral("laCount"));
  auto* Status = new QHBoxLayout();
  Status->addWidget(ProgressBar, 1);
  Status->addWidget(laCount);
  Layout->addWidget(laFile);
  Layout->addLayout(Status);

  auto* Buttons = new QHBoxLayout();
  btRestore = Button(this, "btRestore", "&Restore");
  btPause = Button(this, "btPause", "&Pause");
  btPause->setEnabled(false);
  auto* btLog = Button(this, "btLog", "View Restore &log");
  auto* btOptions = Button(this, "btOptions", "Open backup files &with ZvRestore");
  btSwitch = Button(this, "btSwitch", "Switch to &zip mode");
  auto* bbHelp = Button(this, "bbHelp", "Help");
  bbHelp->setToolTip(ZvTr("Program help"));
  auto* bbInfo = Button(this, "bbInfo", "Info");
  bbInfo->setToolTip(ZvTr("Info about the program"));
  auto* bbQuit = Button(this, "bbQuit", "&Quit");
  bbQuit->setToolTip(ZvTr("Quit program and save settings"));
  Buttons->addWidget(btRestore);
  Buttons->addWidget(btPause);
  Buttons->addWidget(btLog);
  Buttons->addWidget(btOptions);
  Buttons->addWidget(btSwitch);
  Buttons->addStretch();
  Buttons->addWidget(bbHelp);
  Buttons->addWidget(bbInfo);
  Buttons->addWidget(bbQuit);
  Layout->addLayout(Buttons);
  connect(btRestore, &QPushButton::clicked, this, &TMainForm::StartRestore);
  connect(btPause, &QPushButton::clicked, this, &TMainForm::PauseClicked);
  connect(btLog, &QPushButton::clicked, this, &TMainForm::ShowLog);
  connect(btOptions, &QPushButton::clicked, this, &TMainForm::RegisterFileTypes);
  connect(btSwitch, &QPushButton::clicked, this, [this] {
    // The page has already changed when the next check asks for it. Going to the directory page
    // ends there, and so does going to a zip page that has files loaded.
    SetZipPage(!ZipPage());
    // The zip page shows the archive of its field, or asks for one.
    if (!ZipPage() || FTool.ZipFileList.Count() > 0) return;
    // An empty field and an archive that fails to load both lead to the file dialog.
    const std::string Archive = FromQ(edZipArchive->currentText());
    if (Archive.empty() || !LoadZipArchives(Archive)) ChooseArchive();
  });
  connect(bbInfo, &QPushButton::clicked, this, &TMainForm::ShowAbout);
  connect(bbQuit, &QPushButton::clicked, this, &QWidget::close);
  connect(bbHelp, &QPushButton::clicked, this,
          [this] { ShowHelpTopic(ZipPage() ? "zv-restore.html#zip" : "zv-restore.html#zvrest"); });
}

// Brings the loaded settings into FTool and the widgets, then shows the start folder, its
// preselected files and, for a start in zip mode, the archive. The order counts: the mode decides
// whether archives appear as folders, so it is set before the folder is shown, and the folder must
// be listed before file names can be found in it.
void TMainForm::ApplySettings() {
  const TRestoreToolOptions& O = FSettings.Options;
  FTool.Options = O;
  ApplyStoredFilter(FSettings, FTool.FileFilter);
  cbSubDirs->setChecked(O.SubDirs);
  cbEmptyDirs->setChecked(O.EmptyDirs);
  (O.BakMode == bmExclude ? rbBakExclude : O.BakMode == bmInclude ? rbBakInclude : rbBakIgnore)->setChecked(true);
  edtBakSuffix->setText(ToQ(O.BakSuffix));
  dtpBakDate->setDate(DayToDate(O.BakDate));
  edtBakSuffix->setEnabled(O.BakMode != bmIgnore);
  dtpBakDate->setEnabled(O.BakMode == bmInclude);
  dtpRest->setDate(DayToDate(FSettings.RestoreDate));
  edDirFilter->setText(ToQ(FSettings.SubDirMask));
  edDriveId->setText(ToQ(FSettings.DriveId));
  GzUnPackCB->setChecked(O.UnpackGz);
  ZipUnpackCB->setChecked(O.UnpackZip);
  cbDecrypt->setChecked(O.UnpackEnc);
  cbCreationTime->setChecked(O.CreationTime);
  cbProtected->setChecked(O.Protected);
  cbResArchive->setChecked(O.ArchiveBit);
  // The window starts with this choice each time; O.Overwrite is not consulted here.
  rbOverwriteOlder->setChecked(true);
  cbTarget->setCurrentText(ToQ(RemovePathDelimiter(FSettings.Target)));
  ShowFilterText();

  // The command line before the stored state.
  int Mode = FStart.RMode >= 0 ? FStart.RMode : FSettings.Mode;
  // An empty Source, like a negative RMode, means that the command line named none, and the stored
  // value is used.
  const std::string Source = FStart.Source.empty() ? FSettings.Source : FStart.Source;
  const bool InZip = IsInZipArchive(Source);
  // A schedule cannot be read from an archive: its folder is restored whole.
  if (Mode == 2 && InZip) Mode = 1;
  // Set before the mode, because ModeChanged reads this field to see whether the source lies in an
  // archive. Nothing is listed at that point, so ModeChanged skips its own listing and the first
  // one comes from ShowFolder below.
  edFolder->setCurrentText(ToQ(Source));
  SetDirMode(Mode);
  // A folder that no longer exists stays in the field but is not listed. A path in an archive is
  // no directory on disk, so it is let through without that test.
  if (InZip || (!Source.empty() && DirectoryExists(Source, true))) ShowFolder(Source, false);
  for (const std::string& Name : FStart.FileList) {
    // A name the listed folder does not hold is passed over without a message.
    const int Row = FileModel->Find(Name);
    if (Row < 0) continue;
    const QModelIndex Index = FileModel->index(Row, 0);
    // Select adds to what is already selected, so several names from the command line stay marked.
    // Rows takes in all the columns, which matters because selectedRows, used by StartRestore,
    // returns only rows that are selected in full.
    FileView->selectionModel()->select(Index, QItemSelectionModel::Select | QItemSelectionModel::Rows);
    FileView->scrollTo(Index);
  }
  (FSettings.ZipDir && !FStart.SingleZip ? rbZipDir : rbZipFile)->setChecked(true);
  // Set here as well, since toggled is not emitted when rbZipDir simply stays unchecked.
  FTool.ZipDirMode = rbZipDir->isChecked();
  edZipArchive->setCurrentText(ToQ(FStart.ZipArchive.empty() ? FSettings.LastZipArchive : FStart.ZipArchive));
  // Without zip mode the archive is only named in its field; it is loaded when btSwitch goes to
  // the zip page.
  if (FStart.ZipMode) {
    SetZipPage(true);
    const std::string Archive = FromQ(edZipArchive->currentText());
    if (!Archive.empty()) LoadZipArchives(Archive);
  } else {
    SetZipPage(false);
  }
}

// Copies the widgets into FTool.Options. Clicks on the check boxes alone do not change the
// options, so this has to run before each preview, opening, restore and save. Values without a
// widget in this window keep what they had, and an overwrite choice that is neither "Always" nor
// "Never" counts as "Only older".
void TMainForm::CollectOptions() {
  TRestoreToolOptions& O = FTool.Options;
  O.Overwrite = rbOverwriteAll->isChecked() ? owAlways : rbOverwriteNone->isChecked() ? owNever : owOlder;
  O.Protected = cbProtected->isChecked();
  O.ArchiveBit = cbResArchive->isChecked();
  O.CreationTime = cbCreationTime->isChecked();
  O.UnpackGz = GzUnPackCB->isChecked();
  O.UnpackZip = ZipUnpackCB->isChecked();
  O.UnpackEnc = cbDecrypt->isChecked();
  O.SubDirs = cbSubDirs->isChecked();
  O.EmptyDirs = cbEmptyDirs->isChecked();
  O.BakMode = rbBakExclude->isChecked() ? bmExclude : rbBakInclude->isChecked() ? bmInclude : bmIgnore;
  O.BakSuffix = FromQ(edtBakSuffix->text());
  O.BakDate = DateToDay(dtpBakDate->date());
}

// Runs when the window closes with no restore under way, since it rewrites FTool.Options, which a
// run would be using.
void TMainForm::SaveSettings() {
  CollectOptions();
  FSettings.Options = FTool.Options;
  FSettings.Mode = rbFiles->isChecked() ? 0 : rbDirs->isChecked() ? 1 : 2;
  FSettings.Source = FromQ(edFolder->currentText());
  FSettings.Target = FromQ(cbTarget->currentText());
  FSettings.RestoreDate = DateToDay(dtpRest->date());
  FSettings.SubDirMask = FromQ(edDirFilter->text());
  FSettings.DriveId = FromQ(edDriveId->text());
  FSettings.ZipDir = rbZipDir->isChecked();
  FSettings.LastZipArchive = FromQ(edZipArchive->currentText());
  FSettings.Width = width();
  FSettings.Height = height();
  // Stored with the size, because the constructor takes the size over only where this value is the
  // same.
  FSettings.PixelsPerInch = logicalDpiX();
  // The share of the file list is stored in thousandths of the splitter's width: a list of 600
  // pixels in 800 gives 600 * 1000 / 800 = 750. The checks keep the division from a zero width and
  // the index within the two sizes.
  if (VSplitter->width() > 0 && VSplitter->sizes().size() == 2)
    FSettings.Split = std::to_string(VSplitter->sizes()[1] * 1000 / VSplitter->width()) + "\xE2\x80\xB0";
  FSettings.Left = x();
  FSettings.Top = y();
  StoreFilter(FTool.FileFilter, FSettings);
  std::string Error;
  // A failed save is reported, but does not keep the window open.
  if (!SaveRestoreToolSettings(FIniName, FSettings, Error)) ErrorDialog(Error);
  // The files OpenFile unpacked for viewing are removed only now and not after each opening, since
  // the program that shows them may still be reading.
  DeleteDirectoryTree(FTempDir, false);
}

void TMainForm::closeEvent(QCloseEvent* Event) {
  if (FRestoring) {
    // The run may still show its summary, which needs this thread: it is
    // stopped, and the window closes once it has ended.
    FCloseWhenDone = true;
    FTool.Stop();
    // RunFinished calls close again. That second event finds FRestoring false, takes the path
    // below and saves the settings.
    Event->ignore();
    return;
  }
  SaveSettings();
  Event->accept();
}

// Sees the keys the focused widget has not used itself, so Ctrl+A in a text field still selects
// that field's text. Otherwise Ctrl+A selects all and Ctrl+N nothing, in the zip list or in the
// file view; the other two directory modes have no list for them.
void TMainForm::keyPressEvent(QKeyEvent* Event) {
  const bool Ctrl = Event->modifiers() & Qt::ControlModifier;
  if (Ctrl && (Event->key() == Qt::Key_A || Event->key() == Qt::Key_N)) {
    const bool All = Event->key() == Qt::Key_A;
    if (ZipPage())
      SelectAllZip(All);
    else if (rbFiles->isChecked())
      All ? FileView->selectAll() : FileView->clearSelection();
    return;
  }
  if (Event->key() == Qt::Key_F1) {
    ShowHelpTopic(ZipPage() ? "zv-restore.html#zip" : "zv-restore.html#zvrest");
    return;
  }
  if (Event->key() == Qt::Key_F11) {
    // The focused control's hint, or the text of the label naming it.
    QWidget* Focused = focusWidget();
    if (!Focused) return;
    // The first text that is not empty is shown: the tooltip, then the accessible name, then a
    // button's caption without its mnemonic mark. A control with none of them gives no box.
    QString Hint = Focused->toolTip();
    if (Hint.isEmpty()) Hint = Focused->accessibleName();
    if (Hint.isEmpty())
      if (auto* Button = qobject_cast<QAbstractButton*>(Focused)) Hint = Button->text().remove(QLatin1Char('&'));
    if (!Hint.isEmpty()) InfoDialog(FromQ(Hint), 5);
    return;
  }
  if (Event->key() == Qt::Key_F5) {
    if (ZipPage())
      LoadZipArchives(FromQ(edZipArchive->currentText()));
    else
      ShowFolder(Folder(), true);
    return;
  }
  QWidget::keyPressEvent(Event);
}

bool TMainForm::ZipPage() const { return Pages->currentIndex() == 1; }

void TMainForm::SetZipPage(bool Zip) {
  Pages->setCurrentIndex(Zip ? 1 : 0);
  btSwitch->setText(Zip ? ZvTr("Switch to &directory mode") : ZvTr("Switch to &zip mode"));
  UpdateCaption();
}

void TMainForm::UpdateCaption() { setWindowTitle(ToQ(RestoreToolCaption(ZipPage()))); }

// Checking a button by code emits no idClicked, so ModeChanged is called here. A number other than
// 0 and 2 selects the whole directory.
void TMainForm::SetDirMode(int Mode) {
  (Mode == 0 ? rbFiles : Mode == 2 ? rbSched : rbDirs)->setChecked(true);
  ModeChanged();
}

// Brings the mode page, the unpack options and the listing in line with the checked button. It is
// reached by a click or through SetDirMode.
void TMainForm::ModeChanged() {
  const bool InZip = IsInZipArchive(Folder());
  if (rbSched->isChecked() && InZip) {
    ErrorDialog(_("Zip archives are not supported to restore files from schedule!"));
    rbDirs->setChecked(true);
  }
  // Read after the fallback above, so a folder in an archive gives 1 here when the schedule was
  // asked for.
  const int Mode = rbFiles->isChecked() ? 0 : rbDirs->isChecked() ? 1 : 2;
  ModePages->setCurrentIndex(Mode);
  if (Mode == 0) pnUnpack->setVisible(!InZip);
  if (Mode == 2) pnUnpack->setVisible(true);
  // Listed again because the mode decides whether archives are folders of the tree or files of the
  // list. Before the first listing there is nothing to refresh.
  if (!FListedFolder.empty()) ShowFolder(FListedFolder, false);
}

// For selected files, archives are folders unless zip files are to be unpacked, since they must
// then be there to select as files. A whole directory can be taken from an archive, so they are
// folders there; for a schedule they are not.
bool TMainForm::ZipAsFolders() const {
  if (rbFiles->isChecked()) return !ZipUnpackCB->isChecked();
  return rbDirs->isChecked();
}

std::string TMainForm::Folder() const { return FromQ(edFolder->currentText()); }

// Takes a folder that was typed or picked from the history. In schedule mode a path in an archive
// changes the mode to the whole directory without a message, unlike a click on the schedule
// button, which reports it.
void TMainForm::SetFolder(const std::string& Dir) {
  edFolder->setCurrentText(ToQ(Dir));
  // A schedule is never read from an archive.
  if (rbSched->isChecked() && IsInZipArchive(Dir)) {
    SetDirMode(1);
    // SetDirMode has listed the old folder again; if that was Dir already, a second listing would
    // only repeat it.
    if (FListedFolder == Dir) return;
  }
  ShowFolder(Dir, false);
}

// Makes Dir the tree's current folder, or the nearest one that can be shown. If "/b/arc.zip" holds
// no "docs", then "/b/arc.zip/docs" leads to the archive itself; other paths go through
// NearestExistingDir, with the documents folder as its fallback. The files are normally listed by
// FolderChosen, which answers the change of the current index. Force makes the tree read its
// folders again.
void TMainForm::ShowFolder(const std::string& Dir, bool Force) {
  const bool ZipFolders = ZipAsFolders();
  if (Force && DirModel->ZipAsFolders() == ZipFolders) DirModel->Reload();
  DirModel->SetZipAsFolders(ZipFolders);
  // Looked up only after the calls above, since they can change the model and an index taken
  // before would no longer hold.
  QModelIndex Index;
  std::string Archive, Inner;
  if (ZipFolders && SplitZipPath(Dir, Archive, Inner)) {
    Index = DirModel->IndexOf(Dir);
    // A folder the archive does not hold: the archive itself.
    if (!Index.isValid()) Index = DirModel->IndexOf(Archive);
  }
  if (!Index.isValid()) {
    std::string DataDir, DocDir, ProgDir;
    GetProgramDirs(DataDir, DocDir, ProgDir);
    Index = DirModel->IndexOf(NearestExistingDir(Dir, RemovePathDelimiter(DocDir)));
  }
  if (!Index.isValid()) return;
  // The folders around it show where it lies.
  ShellTree->scrollTo(Index, QAbstractItemView::PositionAtCenter);
  // Setting the index that is already current emits no change, so FolderChosen would not run.
  // Field and files are refreshed here instead, and the unpack options stay as the user left them.
  if (Index == ShellTree->currentIndex()) {
    edFolder->setCurrentText(ToQ(DirModel->PathOf(Index)));
    ShowFiles(Index);
    return;
  }
  ShellTree->setCurrentIndex(Index);
}

// Answers each change of the current folder, by the user or by ShowFolder. It sets the unpack
// options from what the folder holds: with "a.txt.gz" and no ".enc" file in it, gz is checked and
// decrypting unchecked, whatever was chosen for the folder before.
void TMainForm::FolderChosen(const QModelIndex& Index) {
  if (!Index.isValid()) return;
  const std::string Path = DirModel->PathOf(Index);
  edFolder->setCurrentText(ToQ(Path));
  std::string Archive, Inner;
  const bool InZip = DirModel->ArchiveOf(Index, Archive, Inner);
  // Entries of an archive are neither gzip copies nor encrypted copies.
  pnUnpack->setVisible(!InZip);
  GzUnPackCB->setChecked(!InZip && (DirHasEntry(Path, ".gz") || DirHasEntry(Path, ".gze")));
  cbDecrypt->setChecked(!InZip && DirHasEntry(Path, ".enc"));
  ShowFiles(Index);
}

// The folder and the model's files are set together, so a file's name joined to FListedFolder
// gives its path even while the folder field holds another text.
void TMainForm::ShowFiles(const QModelIndex& Index) {
  FListedFolder = DirModel->PathOf(Index);
  FileModel->SetFiles(DirModel->FilesOf(Index));
}

// Runs with each change of the text, so the options for subdirectories and security copies
// disappear as soon as the path leads into an archive. Hiding them does not change their values.
void TMainForm::FolderEdited() {
  const bool InZip = IsInZipArchive(Folder());
  cbSubDirs->setVisible(!InZip);
  gbBakCopies->setVisible(!InZip);
}

void TMainForm::SetTarget(const std::string& Dir) { cbTarget->setCurrentText(ToQ(RemovePathDelimiter(Dir))); }

void TMainForm::ChooseTarget() {
  std::string Dir = FromQ(cbTarget->currentText());
  if (SelectFolderEx(_("Select destination directory"), true, true, false, "", Dir)) {
    SetTarget(Dir);
    AddHistory(cbTarget, FSettings.DestHistory);
  }
}

// Returns whether a file was chosen, not whether it could be loaded. The kind buttons need just
// this: on false they go back to the other kind. The dialog starts at the archive in the field, or
// at the source folder if the field is empty.
bool TMainForm::ChooseArchive() {
  const bool PerDir = rbZipDir->isChecked();
  QString Start = edZipArchive->currentText();
  if (Start.isEmpty()) Start = edFolder->currentText();
  const QString File = QFileDialog::getOpenFileName(
      this, PerDir ? ZvTr("Select zip archive in root folder for restore") : ZvTr("Select zip archive for restore"),
      Start, ZvTr("Zip archives") + QStringLiteral(" (*.zip);;") + ZvTr("all") + QStringLiteral(" (*)"));
  if (File.isEmpty()) return false;
  edZipArchive->setCurrentText(File);
  AddHistory(edZipArchive, FSettings.ZipHistory);
  LoadZipArchives(FromQ(File));
  return true;
}

void TMainForm::ShowFilterText() {
  QString Text = ToQ(FilterDisplayText(FTool.FileFilter));
  if (FTool.FileFilter.Regular() && FTool.FileFilter.Mode() != fmOff) Text += QStringLiteral(" ") + ZvTr("(As regular expression)");
  edDFileFilter->setText(Text);
  edSFileFilter->setText(Text);
}

void TMainForm::EditFilter() {
  TFilterDialog Dialog(this);
  Dialog.LoadFromIni(FIniName, "FileFilter");
  if (Dialog.Execute(kDefaultDialogPos, _("Filter for filenames"), _("Restore files"), true, true, FTool.FileFilter))
    ShowFilterText();
}

void TMainForm::PreviewDirectory() {
  CollectOptions();
  std::vector<std::string> Lines;
  std::string Text;
  if (!FTool.PreviewWholeDirectory(FromQ(edFolder->currentText()), Lines, Text)) return;
  TShowFilePreview Preview(this);
  TPreviewOptions Options;
  // With empty subdirectories left out of the restore, the preview is told to leave them out too.
  if (!FTool.Options.EmptyDirs) Options.Include(poNotEmpty);
  Preview.Prepare(_("Files selected for restore"), FromQ(edFolder->currentText()), Text, Options, Lines);
  Preview.Execute();
}

void TMainForm::PreviewSchedule() {
  CollectOptions();
  TScheduleOptions Schedule;
  Schedule.RestoreDate = DateToDay(dtpRest->date());
  Schedule.SubDirMask = FromQ(edDirFilter->text());
  Schedule.DriveId = FromQ(edDriveId->text());
  std::vector<std::string> Lines;
  std::string Text;
  // The same routine serves the preview and the run, so both choose the files by the same rules.
  // Here it is asked for the preview, with places for the lines and the text; StartRestore passes
  // false and neither.
  FTool.RestoreFromSchedule(FromQ(edFolder->currentText()), FromQ(cbTarget->currentText()), Schedule, true, &Lines,
                            &Text);
  if (Lines.empty()) return;
  TShowFilePreview Preview(this);
  Preview.Prepare(_("Files selected for restore"), FromQ(edFolder->currentText()), Text, TPreviewOptions(), Lines);
  Preview.Execute();
}

// --- Runs ---------------------------------------------------------------

void TMainForm::OpenSelectedFile() {
  const QModelIndex Index = FileView->currentIndex();
  if (!Index.isValid() || FListedFolder.empty()) return;
  OpenFile(AddPathDelimiter(FListedFolder) + FileModel->Name(Index.row()));
}

// Unpacks a file into FTempDir and lets the desktop open that copy. "/b/arc.zip/docs/a.txt" is
// split into "/b/arc.zip" and "docs/a.txt", and that entry is extracted; a file outside an archive
// goes through RestoreSingleFile with each kind of unpacking turned on.
void TMainForm::OpenFile(const std::string& Path) {
  CollectOptions();
  std::string File;
  int Code;
  std::string Archive, Inner;
  if (SplitZipPath(Path, Archive, Inner)) {
    Code = FTool.ExtractForOpen(Archive, Inner, FTempDir, File);
  } else {
    // Opening unpacks whatever the name says it is.
    const TRestoreToolOptions Saved = FTool.Options;
    FTool.Options.UnpackGz = FTool.Options.UnpackZip = FTool.Options.UnpackEnc = true;
    Code = FTool.RestoreSingleFile(Path, FTempDir, true, File);
    // The options go back to what the window shows, or the next user of FTool.Options would find
    // the unpacking still on. The password is dropped, so it does not serve for the next file.
    FTool.Options = Saved;
    FTool.CryptPwd.clear();
  }
  // Negative codes and 14 end the opening without a message here; only 0 goes on to open the file.
  if (Code > 0 && Code != 14) ErrorDialog(CopyErrorText(static_cast<uint32_t>(Code), Path, File));
  if (Code != 0) return;
  if (!FileExists(File, true)) {
    ErrorDialog(SafeFormat(_("File\r\n\"%s\"\r\nnot found!"), {File}));
    return;
  }
  if (!QDesktopServices::openUrl(QUrl::fromLocalFile(ToQ(File))))
    ErrorDialog(_("File name association not found or invalid!"));
}

// One button starts and stops: during a run a click only asks for the stop, and the window stays
// in its running state until RunFinished. For a new run all choices are read from the widgets
// here, on the GUI thread, and packed into Body, so that the worker need not touch a widget.
void TMainForm::StartRestore() {
  if (FRestoring) {
    FTool.Stop();
    return;
  }
  CollectOptions();
  FTool.StartLog();
  // A pause or stop asked of an earlier run must not reach this one, so the requests are cleared
  // before the thread starts.
  FTool.Requests.Reset();
  std::string Target = FromQ(cbTarget->currentText());
  if (Target.empty()) {
    ErrorDialog(_("Destination directory not found - create?"));
    return;
  }
  AddHistory(cbTarget, FSettings.DestHistory);
  FRestoring = true;
  btRestore->setText(ZvTr("&Stop"));
  btPause->setEnabled(true);
  btOpen->setEnabled(false);
  btZipOpen->setEnabled(false);
  btSwitch->setEnabled(false);
  // The run owns the lists and options until it ends.
  Pages->setEnabled(false);
  laCount->clear();
  // Each variant captures its values by copy, since the thread goes on after this function has
  // returned.
  std::function<void()> Body;
  if (ZipPage()) {
    AddHistory(edZipArchive, FSettings.ZipHistory);
    Body = [this, Target] { FTool.RestoreFromZip(Target); };
  } else {
    AddHistory(edFolder, FSettings.SourceHistory);
    const std::string Folder = FromQ(edFolder->currentText());
    if (rbFiles->isChecked()) {
      // The files chosen are those of the folder the view lists.
      std::vector<std::string> Names;
      for (const QModelIndex& Index : FileView->selectionModel()->selectedRows())
        Names.push_back(FileModel->Name(Index.row()));
      Body = [this, Listed = FListedFolder.empty() ? Folder : FListedFolder, Names, Target] {
        FTool.RestoreSelectedFiles(Listed, Names, Target);
      };
    } else if (rbDirs->isChecked()) {
      Body = [this, Folder, Target] { FTool.RestoreWholeDirectory(Folder, Target); };
    } else {
      // A copy of the schedule fields goes with the run, so it works with the values that stood
      // there at the click.
      TScheduleOptions Schedule;
      Schedule.RestoreDate = DateToDay(dtpRest->date());
      Schedule.SubDirMask = FromQ(edDirFilter->text());
      Schedule.DriveId = FromQ(edDriveId->text());
      Body = [this, Folder, Target, Schedule] { FTool.RestoreFromSchedule(Folder, Target, Schedule, false); };
    }
  }
  // Assigning to a std::thread that is still joinable would end the program.
  if (FWorker.joinable()) FWorker.join();
  FWorker = std::thread([this, Body] {
    Body();
    // A thread cannot join itself, so the end of the run is posted to the window's thread, where
    // RunFinished joins it and may change the widgets.
    PostToThreadOf(this, [this] { RunFinished(); });
  });
}

// Changes the caption only, so that it is right while the result box is open. The run still counts
// as active until RunFinished has set back the rest.
void TMainForm::ShowRunDone() { btRestore->setText(ZvTr("&Restore")); }

// Arrives when Body has returned, so the join takes only a moment. After it no other thread uses
// FTool, and the log can be saved and the pages enabled again.
void TMainForm::RunFinished() {
  if (FWorker.joinable()) FWorker.join();
  FTool.SaveLog(FLogName);
  FRestoring = false;
  FPaused = false;
  ShowRunDone();
  btPause->setText(ZvTr("&Pause"));
  btPause->setEnabled(false);
  btOpen->setEnabled(true);
  btZipOpen->setEnabled(true);
  btSwitch->setEnabled(true);
  Pages->setEnabled(true);
  laFile->clear();
  ProgressBar->setValue(0);
  // Comes last: closeEvent would refuse again while FRestoring was set.
  if (FCloseWhenDone) close();
}

// Blocks until the run has ended. The join alone leaves RunFinished waiting in the event queue, so
// the posted events are delivered next; if that has run it, FRestoring is false and the last step
// does nothing.
void TMainForm::WaitForRun() {
  if (FWorker.joinable()) FWorker.join();
  QCoreApplication::sendPostedEvents();
  if (FRestoring) RunFinished();
}

// FPaused holds what was last asked of the run, and the caption names what the next click will do.
// RunFinished sets both back, so the next run begins with "Pause".
void TMainForm::PauseClicked() {
  FPaused = !FPaused;
  FTool.Requests.RequestPause(FPaused);
  btPause->setText(FPaused ? ZvTr("&Continue") : ZvTr("&Pause"));
}

// The log is written when a run finishes, so before the first one there may be no file, which is
// reported instead of opening an empty view.
void TMainForm::ShowLog() {
  if (!FileExists(FLogName, true)) {
    ErrorDialog(_("Log file not found: ") + FLogName);
    return;
  }
  TShowTextCall Call = LogFileCall(FromQ(windowTitle()), FLogName, "ZvRestore");
  Call.Line = 0;
  TPrinterSettings Printer;
  ShowTextFile(Call, Printer);
}

void TMainForm::RegisterFileTypes() {
  const TModalResult Answer = YesNoCancelDialogAt(kDefaultDialogPos,
      _("Associate this program with the gz, gze and enc file extensions\r\nto open packed and encrypted files "
        "created by Zembra by double-click?"),
      mbNo, dmActiveForm);
  // Cancel leaves the associations as they are. "No" is an action of its own: it removes them.
  if (Answer == mrCancel) return;
  std::string Error;
  const bool Done = Answer == mrYes ? RegisterRestoreFileTypes(Error) : UnregisterRestoreFileTypes(Error);
  if (!Done) ErrorDialog(Error);
}

void TMainForm::ShowAbout() {
  InfoDialog(AboutText(FZvPath, GetAppVersionText(3, "0.0.0.0"), 3));
}

// Needs the application object to exist already. The form lives in this frame for the whole event
// loop, and its destructor runs before the exit code reaches the caller.
int RunRestoreWindow(const TRestoreStart& Start) {
  TMainForm Form(RestoreToolIniName(), Start);
  Form.show();
  Form.raise();
  Form.activateWindow();
  return QApplication::exec();
}

}  // namespace zvrestore
