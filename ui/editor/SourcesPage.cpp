#include "ui/editor/SourcesPage.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QTabWidget>
#include <QUrl>
#include <cmath>
#include <QVBoxLayout>

#include "core/DisplayTexts.h"
#include "core/FileScan.h"
#include "core/FileTimes.h"
#include "core/MessageBox.h"
#include "core/PathUtils.h"
#include "core/Prompts.h"
#include "core/PlaceHolders.h"
#include "core/ShellUtils.h"
#include "core/StringUtils.h"
#include "core/TextFilter.h"
#include "core/Translate.h"
#include "tasks/backup/ExtensionListScan.h"
#include "tasks/backup/SelectionPreview.h"
#include "tasks/backup/SourceBackupDir.h"
#include "tasks/backup/SourceTexts.h"
#include "tasks/backup/TaskValidation.h"
#include "ui/common/FormUtils.h"
#include "ui/common/ConfirmDelDirDlg.h"
#include "ui/common/ShellDirDlg.h"
#include "ui/common/ZvUtils.h"
#include "ui/editor/FilesPanel.h"
#include "ui/editor/FilterDlg.h"
#include "ui/editor/SubDirPanel.h"
#include "ui/editor/TypeLists.h"
#include "ui/common/UiTexts.h"

namespace {

// A source of more files is counted again only when the user asks: every
// change of its rules would otherwise wait for a long scan.
constexpr int kAutoScanFiles = 5000;

// What the checks of a new source found, off the window's thread.
struct TAddCheck {
  std::optional<TTaskFinding> Method;
  int Overlap = -1;
  bool Available = false;
};

// The entry with its counts, or nothing when its folder could not be read.
struct TScanned {
  bool Ok = false;
  TExtensionList Entry{TTimePeriod(), sdmNormal};
};

std::string ParentFolder(const std::string& Path) {
  const size_t Slash = Path.find_last_of('/');
  if (Slash == std::string::npos) return std::string();
  return Slash == 0 ? std::string("/") : Path.substr(0, Slash);
}

std::string WithoutTrailingSlash(std::string Path) {
  while (Path.size() > 1 && Path.back() == '/') Path.pop_back();
  return Path;
}

// The question before a folder that overlaps entry Overlap (counted from 0)
// is added or put in another's place.
std::string OverlapQuestion(const std::string& VPath, int Overlap, const std::string& OtherVPath) {
  return _("Overlapping directories:") + std::string("\r\n") + VPath + "\r\n" +
         SafeFormat(_("overlaps existing entry %u:"), {Overlap + 1}) + "\r\n" + OtherVPath + "\r\n" +
         _("=> Add directory anyway?");
}

}  // namespace

// ---- The model ----

int TSourceListModel::rowCount(const QModelIndex& Parent) const {
  return Parent.isValid() ? 0 : static_cast<int>(Task.Dirs.size());
}

QVariant TSourceListModel::data(const QModelIndex& Index, int Role) const {
  if (!Index.isValid() || Index.row() >= rowCount()) return {};
  const TExtensionList& Entry = Task.Dirs[static_cast<size_t>(Index.row())];
  TSourceTextOptions Options;
  Options.NoVolCheck = Task.NoVolCheck;
  switch (Role) {
    case Qt::DisplayRole:
      return ToQ(GetSourceText(Entry, Options));
    case Qt::ToolTipRole:
      Options.WithCounts = Entry.IsAvailable;
      return ToQ(GetSourceText(Entry, Options));
    case Qt::CheckStateRole:
      return Entry.Selected ? Qt::Checked : Qt::Unchecked;
    case Qt::AccessibleDescriptionRole:
      return Entry.IsAvailable ? ZvTr("Backup of directory enabled") : ZvTr("Backup of directory disabled");
    default:
      return {};
  }
}

bool TSourceListModel::setData(const QModelIndex& Index, const QVariant& Value, int Role) {
  if (!Index.isValid() || Role != Qt::CheckStateRole) return false;
  Task.Dirs[static_cast<size_t>(Index.row())].Selected =
      static_cast<Qt::CheckState>(Value.toInt()) == Qt::Checked;
  emit dataChanged(Index, Index);
  emit TickChanged();
  return true;
}

Qt::ItemFlags TSourceListModel::flags(const QModelIndex& Index) const {
  if (!Index.isValid()) return Qt::ItemIsDropEnabled;
  Qt::ItemFlags Flags = Qt::ItemIsSelectable | Qt::ItemIsUserCheckable | Qt::ItemNeverHasChildren;
  // An unavailable entry is shown greyed, but it can still be chosen to be
  // replaced or removed.
  Flags |= Qt::ItemIsEnabled;
  return Flags;
}

// ---- The page ----

TSourcesPage::TSourcesPage(TBackupTaskData& ATask, QWidget* Parent) : TEditorPage(ATask, Parent) {
  setObjectName(QStringLiteral("tsDirs"));
  Model = new TSourceListModel(Task, this);
  auto* lblList = new QLabel(ZvTr("List of directories to be &backed up:"), this);
  lblList->setObjectName(QStringLiteral("lblList"));
  SelectedDirBox = new QListView(this);
  SelectedDirBox->setObjectName(QStringLiteral("SelectedDirBox"));
  SelectedDirBox->setModel(Model);
  SelectedDirBox->setSelectionMode(QAbstractItemView::SingleSelection);
  SelectedDirBox->setAcceptDrops(true);
  SelectedDirBox->viewport()->setAcceptDrops(true);
  SelectedDirBox->setDropIndicatorShown(false);
  SelectedDirBox->viewport()->installEventFilter(this);
  lblList->setBuddy(SelectedDirBox);
  SelectedDirBox->setAccessibleName(ZvTr("List of directories to be backed up"));
  // What the rules of the entry select, listed as a backup would list it.
  SelectedDirBox->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(SelectedDirBox, &QWidget::customContextMenuRequested, this, [this](const QPoint& At) {
    const int Entry = CurrentEntry();
    if (Entry < 0) return;
    QMenu Menu(this);
    Menu.setObjectName(QStringLiteral("pmSource"));
    const std::pair<const char*, TEntryPreview> Items[] = {
        {N_("Show all selected files ..."), epSelected},
        {N_("Show all excluded files ..."), epExcluded},
        {N_("Show all files to be backed up ..."), epToBackup},
        {N_("Show all files not to be backed up ..."), epNotToBackup},
    };
    for (const auto& [Text, Kind] : Items)
      Menu.addAction(ZvTr(Text), this, [this, Entry, Kind = Kind] { emit PreviewRequested(Entry, Kind); });
    Menu.exec(SelectedDirBox->viewport()->mapToGlobal(At));
  });

  auto Button = [this](const char* Name, const QString& Text) {
    auto* B = new QPushButton(Text, this);
    B->setObjectName(QString::fromLatin1(Name));
    B->setAutoDefault(false);
    return B;
  };
  btFolder = Button("btFolder", ZvTr("Select and add director&y to task ..."));
  btAddFile = Button("btAddFile", ZvTr("Select and add &files to task ..."));
  btReplace = Button("btReplace", ZvTr("&Replace selected directory ..."));
  btUp = Button("btUp", ZvTr("Move directory one &up"));
  btDown = Button("btDown", ZvTr("Move directory one do&wn"));
  RemBtn = Button("RemBtn", ZvTr("Re&move selected directory from task"));
  lblSum = new QLabel(this);
  lblSum->setObjectName(QStringLiteral("lblSum"));
  pcSelection = new QTabWidget(this);
  pcSelection->setObjectName(QStringLiteral("pcSelection"));
  pcSelection->setToolTip(ZvTr("Selections for backup task"));
  FSubDirs = new TSubDirPanel(Task, pcSelection);
  FFiles = new TFilesPanel(Task, pcSelection);
  auto* TypesPage = new QWidget(pcSelection);
  TypesPage->setObjectName(QStringLiteral("tsTypes"));
  FTypes = new TTypesPanel(Task, TypesPage);
  FTypeLists = new TTypeListsPanel(Task, TypesPage);
  auto* TypesLayout = new QHBoxLayout(TypesPage);
  TypesLayout->setContentsMargins(0, 0, 0, 0);
  TypesLayout->addWidget(FTypes, 3);
  TypesLayout->addWidget(FTypeLists, 1);
  pcSelection->addTab(FSubDirs, ZvTr("Subdirectories"));
  pcSelection->addTab(FFiles, ZvTr("Files"));
  pcSelection->addTab(TypesPage, ZvTr("Types"));

  auto* Buttons = new QVBoxLayout();
  for (QPushButton* B : {btFolder, btAddFile, btReplace, btUp, btDown, RemBtn}) Buttons->addWidget(B);
  Buttons->addStretch();
  auto* Layout = new QGridLayout(this);
  Layout->addWidget(lblList, 0, 0);
  Layout->addWidget(SelectedDirBox, 1, 0);
  Layout->addLayout(Buttons, 1, 1);
  Layout->addWidget(lblSum, 2, 0, 1, 2);
  Layout->addWidget(pcSelection, 3, 0, 1, 2);
  Layout->setRowStretch(1, 1);
  Layout->setRowStretch(3, 3);
  Layout->setColumnStretch(0, 1);

  connect(btFolder, &QPushButton::clicked, this, [this] { AddFolderFromPicker(); });
  connect(btAddFile, &QPushButton::clicked, this, [this] { AddFilesFromDialog(); });
  connect(btReplace, &QPushButton::clicked, this, [this] { ReplaceCurrent(); });
  connect(btUp, &QPushButton::clicked, this, [this] { MoveCurrent(-1); });
  connect(btDown, &QPushButton::clicked, this, [this] { MoveCurrent(1); });
  connect(RemBtn, &QPushButton::clicked, this, [this] { RemoveCurrent(); });
  connect(Model, &TSourceListModel::TickChanged, this, [this] {
    ShowCounts();
    Change();
  });
  connect(SelectedDirBox->selectionModel(), &QItemSelectionModel::currentChanged, this, [this] {
    UpdateButtons();
    ShowSelection();
  });
  connect(FSubDirs, &TSubDirPanel::EntryChanged, this, [this](bool Rescan) { SelectionEntryChanged(Rescan); });
  connect(FSubDirs, &TSubDirPanel::Changed, this, [this] { Change(); });
  connect(FFiles, &TFilesPanel::EntryChanged, this, [this] { SelectionEntryChanged(true); });
  connect(FFiles, &TFilesPanel::EditNameFilter, this, [this] { EditNameFilter(); });
  connect(pcSelection, &QTabWidget::currentChanged, this, [this](int Page) {
    // The types count what the tags let through: tags changed since the
    // last count are counted first.
    if (Page == spTypes && FSubDirs->TagsChanged()) {
      FSubDirs->TagsCounted();
      RescanEntry(CurrentEntry(), true);
    }
    if (Page == spFiles) FFiles->ShowEntry(CurrentEntry());
  });
  connect(FTypes, &TTypesPanel::Changed, this, [this] {
    const int Current = CurrentEntry();
    if (Current >= 0) Model->RowChanged(Current);
    ShowCounts();
    Change();
  });
  connect(FTypes, &TTypesPanel::TypeFilterEdited, this, [this](bool Ok) {
    const int Current = CurrentEntry();
    if (Current < 0) return;
    Model->RowChanged(Current);
    if (!Ok) return;
    FTypeLists->ShowEntry(Current);
    RescanEntry(Current, true);
    Change();
  });
  connect(FTypeLists, &TTypeListsPanel::Applied, this, [this](int Entry, int FilesBefore) {
    Model->RowChanged(Entry);
    FTypes->ShowEntry(Entry);
    FFiles->ShowEntry(Entry);
    ShowCounts();
    Change();
    // The entry is marked to be counted; a large source waits for the user.
    if (FilesBefore <= kAutoScanFiles) RescanEntry(Entry, true);
  });
}

QWidget* TSourcesPage::SourceList() const { return SelectedDirBox; }
QWidget* TSourcesPage::AddButton() const { return btFolder; }

int TSourcesPage::CurrentEntry() const {
  const QModelIndex Current = SelectedDirBox->currentIndex();
  return Current.isValid() ? Current.row() : -1;
}

void TSourcesPage::SelectEntry(int Index) {
  if (Index < 0 || Index >= Model->rowCount()) return;
  SelectedDirBox->setCurrentIndex(Model->index(Index));
}

void TSourcesPage::Reload() {
  Model->Reload();
  ShowSelection();
  if (!Task.Dirs.empty()) SelectEntry(0);
  ShowCounts();
  UpdateButtons();
  // The folders are looked at off this thread; a list changed meanwhile
  // (another task read) takes no stale answer.
  const int Asked = ++Generation;
  std::vector<TExtensionList> Dirs = Task.Dirs;
  Worker.Run<std::vector<uint32_t>>(
      [Dirs]() mutable {
        std::vector<uint32_t> Codes;
        CheckDirAvailability(Dirs, TSourceResolver(), &Codes);
        return Codes;
      },
      [this, Asked](std::vector<uint32_t> Codes) {
        if (Asked != Generation || Codes.size() != Task.Dirs.size()) return;
        for (size_t i = 0; i < Codes.size(); ++i) Task.Dirs[i].IsAvailable = Codes[i] == 0;
        Model->Reload();
        SelectEntry(0);
        ShowSelection();
        UpdateButtons();
      });
}

void TSourcesPage::Show(const TOptionStates&) {
  ShowCounts();
  UpdateButtons();
}

void TSourcesPage::ShowCounts() {
  int Files = 0;
  int64_t Bytes = 0;
  for (const TExtensionList& Entry : Task.Dirs) {
    if (!Entry.Selected) continue;
    Files += Entry.ICount;
    Bytes += Entry.IBytes;
  }
  lblSum->setText(ToQ(CountTextStr(_("No files"), _("1 file totaling %s"), _("%u files totaling %s"),
                                   Files, SizeToText(true, Bytes), true)));
}

void TSourcesPage::UpdateButtons() {
  const int Current = CurrentEntry();
  const bool Busy = Worker.Running() > 0;
  btFolder->setEnabled(true);
  btAddFile->setEnabled(true);
  btReplace->setEnabled(Current >= 0);
  btUp->setEnabled(Current > 0);
  btDown->setEnabled(Current >= 0 && Current + 1 < Model->rowCount());
  RemBtn->setEnabled(Current >= 0 && !Busy);
}

void TSourcesPage::AddDirectory(const std::string& Folder, const std::vector<std::string>& Names) {
  const std::string VPath = WithoutTrailingSlash(Folder);
  const std::string SPath = ExpandPathPlaceholders(VPath);
  const bool AsFiles = !Names.empty();
  TBackupTaskData Copy = Task;
  const int Asked = Generation;
  Worker.Run<TAddCheck>(
      [Copy, SPath, AsFiles] {
        TAddCheck Check;
        Check.Method = CheckMethodSources(Copy, SPath, std::string(), -1);
        Check.Overlap = FindSourceOverlap(Copy, SPath, !AsFiles, -1);
        Check.Available = IsDirectoryReadable(SPath);
        return Check;
      },
      [this, VPath, SPath, Names, Asked](TAddCheck Check) {
        if (Asked != Generation) return;
        TPoint At = ToTPoint(CornerPos(btFolder, TCorner::BottomLeft, QPoint(0, 20)));
        if (Check.Method) {
          TPoint Place = At;
          emit MessagePlace(Place);
          ErrorDialogAt(Place, Check.Method->Message, dmActiveForm);
          return;
        }
        if (Check.Overlap >= 0) {
          const std::string& Other = Task.Dirs[static_cast<size_t>(Check.Overlap)].VPath;
          if (!ConfirmDialogAt(At, OverlapQuestion(VPath, Check.Overlap, Other), mbYes, dmActiveForm))
            return;
        }
        TExtensionList Entry(TTimePeriod(), Names.empty() ? sdmNormal : sdmFiles);
        Entry.VPath = VPath;
        Entry.SPath = SPath;
        Entry.IsAvailable = Check.Available;
        if (!Names.empty()) {
          // The files of one folder: no subfolder, only these names.
          Entry.DirMask = {"*"};
          if (std::find(Task.DirFilters.begin(), Task.DirFilters.end(), "*") == Task.DirFilters.end())
            Task.DirFilters.push_back("*");
          try {
            Entry.FFilter.SetRegular(false);
            Entry.FFilter.SetMode(fmInclude);
            Entry.FFilter.SetSeparator('|');
            std::string Joined;
            for (const std::string& Name : Names) Joined += (Joined.empty() ? "" : "|") + Name;
            Entry.FFilter.SetFilter(Joined);
          } catch (const std::exception& E) {
            ErrorDialog(E.what());
            return;
          }
        }
        if (!Entry.IsAvailable) {
          Insert(std::move(Entry));
          return;
        }
        TDirScanOptions Options;
        Options.UseJunctions = Task.UseJunctions;
        Worker.Run<TScanned>(
            [Entry, Options]() mutable {
              TScanned Scanned;
              std::atomic<bool> Cancel{false};
              Scanned.Ok = RescanDirEntry(Entry, Options, Cancel);
              Scanned.Entry = std::move(Entry);
              return Scanned;
            },
            [this, Asked](TScanned Scanned) {
              if (Asked != Generation) return;
              if (!Scanned.Ok) {
                ErrorDialog(SafeFormat(_("Directory \"%s\" not found!"), {Scanned.Entry.VPath}));
                return;
              }
              Insert(std::move(Scanned.Entry));
            });
      });
}

void TSourcesPage::Insert(TExtensionList Entry) {
  const int Current = CurrentEntry();
  const int Row = Current < 0 ? 0 : Current + 1;
  const bool Available = Entry.IsAvailable;
  Model->beginInsertRows(QModelIndex(), Row, Row);
  Task.Dirs.insert(Task.Dirs.begin() + Row, std::move(Entry));
  Model->endInsertRows();
  if (Available || Current < 0) SelectEntry(Row);
  ShowSelection();
  ShowCounts();
  UpdateButtons();
  Change();
}

void TSourcesPage::AddFolderFromPicker() {
  std::string Dir = LastFolder.empty() ? GetDocumentsFolder() : LastFolder;
  if (!DirectoryExists(Dir, true)) Dir = GetDocumentsFolder();
  if (!SelectFolder(_("Select directory to be backed up"), true, false, Dir, Dir)) return;
  LastFolder = Dir;
  AddDirectory(Dir);
}

void TSourcesPage::AddFilesFromDialog() {
  // Qt's own dialog, the same on every desktop and open to a screen reader.
  QFileDialog Dialog(this, ZvTr("Select files to be backed up"), ToQ(LastFolder));
  Dialog.setObjectName(QStringLiteral("dlgAddFiles"));
  Dialog.setOption(QFileDialog::DontUseNativeDialog, true);
  Dialog.setFileMode(QFileDialog::ExistingFiles);
  SetFileTypeItems(&Dialog, "*.*|*.*");
  if (Dialog.exec() != QDialog::Accepted) return;
  const QStringList Files = Dialog.selectedFiles();
  if (Files.isEmpty()) return;
  std::vector<std::string> Names;
  for (const QString& File : Files) Names.push_back(FromQ(QFileInfo(File).fileName()));
  LastFolder = ParentFolder(FromQ(Files.first()));
  AddDirectory(LastFolder, Names);
}

void TSourcesPage::DropUrls(const QList<QUrl>& Urls) {
  std::string FilesFolder;
  std::vector<std::string> Names;
  for (const QUrl& Url : Urls) {
    if (!Url.isLocalFile()) continue;
    const std::string Path = WithoutTrailingSlash(FromQ(Url.toLocalFile()));
    if (QFileInfo(ToQ(Path)).isDir()) {
      AddDirectory(Path);
      continue;
    }
    // Single files become one entry of the first file's folder.
    if (FilesFolder.empty()) FilesFolder = ParentFolder(Path);
    if (ParentFolder(Path) == FilesFolder) Names.push_back(Path.substr(Path.find_last_of('/') + 1));
  }
  if (!Names.empty()) AddDirectory(FilesFolder, Names);
}

bool TSourcesPage::eventFilter(QObject* Watched, QEvent* Event) {
  if (Watched != SelectedDirBox->viewport()) return false;
  if (Event->type() == QEvent::DragEnter || Event->type() == QEvent::DragMove) {
    auto* Drag = static_cast<QDragMoveEvent*>(Event);
    if (!Drag->mimeData()->hasUrls()) return false;
    Drag->acceptProposedAction();
    return true;
  }
  if (Event->type() == QEvent::Drop) {
    auto* Drop = static_cast<QDropEvent*>(Event);
    if (!Drop->mimeData()->hasUrls()) return false;
    Drop->acceptProposedAction();
    DropUrls(Drop->mimeData()->urls());
    return true;
  }
  return false;
}

void TSourcesPage::ReplaceCurrent() {
  const int Index = CurrentEntry();
  if (Index < 0) {
    AddFolderFromPicker();
    return;
  }
  const TExtensionList Old = Task.Dirs[static_cast<size_t>(Index)];
  std::string Dir = Old.SPath;
  while (!Dir.empty() && Dir != "/" && !DirectoryExists(Dir, true)) Dir = ParentFolder(Dir);
  if (Dir.empty()) Dir = GetDocumentsFolder();
  if (!SelectFolder(SafeFormat(_("Replacement for %s"), {Old.VPath}), true, false, Dir, Dir)) return;
  const std::string VPath = WithoutTrailingSlash(Dir);
  const std::string SPath = ExpandPathPlaceholders(VPath);
  TBackupTaskData Copy = Task;
  const int Asked = Generation;
  Worker.Run<TAddCheck>(
      [Copy, SPath, Index] {
        TAddCheck Check;
        Check.Method = CheckMethodSources(Copy, SPath, std::string(), Index);
        Check.Overlap = FindAnySourceOverlap(Copy, SPath, Index);
        Check.Available = IsDirectoryReadable(SPath);
        return Check;
      },
      [this, Index, VPath, SPath, Asked](TAddCheck Check) {
        if (Asked != Generation || Index >= static_cast<int>(Task.Dirs.size())) return;
        TPoint Place = ToTPoint(CornerPos(btReplace, TCorner::TopLeft));
        emit MessagePlace(Place);
        if (Check.Method) {
          ErrorDialogAt(Place, Check.Method->Message, dmActiveForm);
          return;
        }
        if (Check.Overlap >= 0) {
          const std::string& Other = Task.Dirs[static_cast<size_t>(Check.Overlap)].VPath;
          if (!ConfirmDialogAt(Place, OverlapQuestion(VPath, Check.Overlap, Other), mbYes, dmActiveForm))
            return;
        }
        if (!Check.Available) {
          ErrorDialog(SafeFormat(_("Directory \"%s\" not found!"), {VPath}));
          return;
        }
        TExtensionList& Entry = Task.Dirs[static_cast<size_t>(Index)];
        Entry.Clear();
        Entry.VPath = VPath;
        Entry.SPath = SPath;
        Entry.VName.clear();
        Entry.IsAvailable = true;
        Entry.Selected = true;
        Entry.DoUpdate = true;
        Model->RowChanged(Index);
        ShowSelection();
        RescanEntry(Index, true);
        ShowCounts();
        Change();
      });
}

void TSourcesPage::MoveCurrent(int Delta) {
  const int From = CurrentEntry();
  const int To = From + Delta;
  if (From < 0 || To < 0 || To >= static_cast<int>(Task.Dirs.size())) return;
  std::swap(Task.Dirs[static_cast<size_t>(From)], Task.Dirs[static_cast<size_t>(To)]);
  Model->RowChanged(From);
  Model->RowChanged(To);
  SelectEntry(To);
  ShowSelection();
  UpdateButtons();
  Change();
}

void TSourcesPage::RemoveCurrent() {
  const int Index = CurrentEntry();
  if (Index < 0) return;
  // Whether the copies can be offered resolves the paths (a hung mount
  // must not freeze the window).
  const TBackupTaskData Copy = Task;
  const std::string VPath = Task.Dirs[static_cast<size_t>(Index)].VPath;
  const int Asked = Generation;
  RemBtn->setEnabled(false);
  Worker.Run<TSourceBackup>(
      [Copy, Index] { return SourceBackupOf(Copy, Index); },
      [this, Index, VPath, Asked](TSourceBackup Backup) {
        UpdateButtons();
        if (Asked != Generation || Index >= static_cast<int>(Task.Dirs.size()) ||
            Task.Dirs[static_cast<size_t>(Index)].VPath != VPath)
          return;
        const TPoint At = ToTPoint(CornerPos(RemBtn, TCorner::TopLeft));
        bool DeleteCopies = false;
        if (Backup.Offer) {
          const TModalResult Answer = ConfirmDeleteDirectory(At, VPath, RemovePathDelimiter(Backup.Dir()));
          if (Answer == mrCancel) return;
          DeleteCopies = Answer == mrYes;
        } else {
          const std::string Question = _("Remove selected directory from task") + std::string("?") + "\r\n" + VPath;
          if (!ConfirmDialogAt(At, Question, mbYes, dmActiveForm)) return;
        }
        RemoveEntry(Index);
        if (!DeleteCopies) return;
        TFtpParams FtpPar = Task.FtpPar;
        if (Backup.Ftp && !AskFtpPasswords(FtpPar)) {
          ErrorDialogAt(ToTPoint(CornerPos(RemBtn, TCorner::BottomRight)), _("Connection to FTP server failed"),
                        dmActiveForm);
          return;
        }
        Worker.Run<std::pair<bool, std::string>>(
            [Backup, FtpPar, Confirm = FCertQuestion.Confirm()] {
              bool Ok = false;
              std::string Message =
                  Backup.Ftp ? DeleteSourceBackupFtp(FtpPar, Backup, Confirm, Ok) : DeleteSourceBackup(Backup, Ok);
              return std::make_pair(Ok, std::move(Message));
            },
            [this](std::pair<bool, std::string> Result) {
              const TPoint Place = ToTPoint(CornerPos(RemBtn, TCorner::BottomRight));
              if (Result.first)
                InfoDialogAt(Place, Result.second, dmActiveForm);
              else
                ErrorDialogAt(Place, Result.second, dmActiveForm);
            });
      });
}

bool TSourcesPage::AskFtpPasswords(TFtpParams& FtpPar) {
  const TPoint At = ToTPoint(CornerPos(RemBtn, TCorner::BottomLeft));
  const std::string Title = _("FTP connection");
  if (!FtpPar.Username.empty() && FtpPar.Password.empty() &&
      !QueryPassword(At, Title,
                     SafeFormat(_("Connection to FTP server: %s:%u\r\nfor user: %s\r\nrequires a password!"),
                                {FtpPar.Host, static_cast<unsigned>(FtpPar.Port), FtpPar.Username}),
                     FtpPar.Password))
    return false;
  TFtpProxyParams& Proxy = FtpPar.Proxy;
  return Proxy.Mode == fpcmNone || Proxy.Username.empty() || !Proxy.Password.empty() ||
         QueryPassword(At, Title,
                       SafeFormat(_("Connection to FTP proxy server: %s:%u\r\nfor user: %s\r\nrequires a password!"),
                                  {Proxy.Server, static_cast<unsigned>(Proxy.Port), Proxy.Username}),
                       Proxy.Password);
}

TSourcesPage::~TSourcesPage() {
  // A deletion waiting for the certificate question goes on with No, so the
  // worker can be joined.
  FCertQuestion.Abort();
}

void TSourcesPage::RemoveEntry(int Index) {
  Model->beginRemoveRows(QModelIndex(), Index, Index);
  Task.Dirs.erase(Task.Dirs.begin() + Index);
  Model->endRemoveRows();
  int Next = std::min(Index, Model->rowCount() - 1);
  // An unavailable entry gives way to the first available one.
  if (Next >= 0 && !Task.Dirs[static_cast<size_t>(Next)].IsAvailable) {
    for (size_t i = 0; i < Task.Dirs.size(); ++i) {
      if (!Task.Dirs[i].IsAvailable) continue;
      Next = static_cast<int>(i);
      break;
    }
  }
  SelectEntry(Next);
  ShowSelection();
  ShowCounts();
  UpdateButtons();
  Change();
}

// ---- The selection pages ----

void TSourcesPage::ShowSelection() {
  const int Current = CurrentEntry();
  FSubDirs->ShowEntry(Current);
  FFiles->ShowEntry(Current);
  FTypes->ShowEntry(Current);
  FTypeLists->ShowEntry(Current);
  // Types belong to folder entries; single files are named by the filter.
  const bool Folder = Current < 0 || Task.Dirs[static_cast<size_t>(Current)].SubDirMode == sdmNormal;
  pcSelection->setTabVisible(spTypes, Folder);
}

void TSourcesPage::ShowSelectionPage(TSelectionPage Page) {
  if (pcSelection->isTabVisible(Page)) pcSelection->setCurrentIndex(Page);
}

void TSourcesPage::RebuildSubDirTree() { FSubDirs->Rebuild(); }

void TSourcesPage::SelectionEntryChanged(bool Rescan) {
  const int Current = CurrentEntry();
  if (Current < 0) return;
  Model->RowChanged(Current);
  ShowCounts();
  Change();
  if (Rescan) RescanEntry(Current);
}

void TSourcesPage::RescanEntry(int Index, bool Force) {
  if (Index < 0 || Index >= static_cast<int>(Task.Dirs.size())) return;
  const TExtensionList& Entry = Task.Dirs[static_cast<size_t>(Index)];
  if (!Entry.IsAvailable || (!Force && Entry.TCount > kAutoScanFiles)) {
    Task.Dirs[static_cast<size_t>(Index)].DoUpdate = true;
    return;
  }
  TDirScanOptions Options;
  Options.UseJunctions = Task.UseJunctions;
  Options.Selection.Today = std::floor(FileTimeToLocalDateTimeDef(CurrentFileTime()));
  Options.Selection.LastBackupTime = Task.LastBackup;
  const int Asked = Generation;
  const int Round = ++ScanRound[Entry.VPath];
  Worker.Run<TScanned>(
      [Entry = TExtensionList(Entry), Options]() mutable {
        TScanned Scanned;
        std::atomic<bool> Cancel{false};
        Scanned.Ok = RescanDirEntry(Entry, Options, Cancel);
        Scanned.Entry = std::move(Entry);
        return Scanned;
      },
      [this, Index, Asked, Round](TScanned Scanned) {
        // Only the last count of an entry still in its place is taken, and
        // only its counts: the rules may have changed meanwhile.
        if (!Scanned.Ok || Asked != Generation || Index >= static_cast<int>(Task.Dirs.size())) return;
        TExtensionList& Entry = Task.Dirs[static_cast<size_t>(Index)];
        if (Entry.VPath != Scanned.Entry.VPath || ScanRound[Entry.VPath] != Round) return;
        Entry.Include = std::move(Scanned.Entry.Include);
        Entry.Exclude = std::move(Scanned.Entry.Exclude);
        Entry.InclMode = Scanned.Entry.InclMode;
        Entry.TCount = Scanned.Entry.TCount;
        Entry.ICount = Scanned.Entry.ICount;
        Entry.ECount = Scanned.Entry.ECount;
        Entry.IBytes = Scanned.Entry.IBytes;
        Entry.EBytes = Scanned.Entry.EBytes;
        Entry.DoUpdate = false;
        Model->RowChanged(Index);
        ShowCounts();
        if (Index == CurrentEntry()) FTypes->ShowEntry(Index);
      });
}

void TSourcesPage::EditNameFilter() {
  const int Current = CurrentEntry();
  if (Current < 0) return;
  TExtensionList& Entry = Task.Dirs[static_cast<size_t>(Current)];
  TTextFilter Filter = Entry.FFilter;
  if (!EditTextFilterAt(ToTPoint(CornerPos(FFiles, TCorner::TopLeft)), _("File name filter"), _("Files"), Filter,
                        true, Entry.SubDirMode == sdmFiles))
    return;
  Entry.FFilter = Filter;
  FFiles->ShowEntry(Current);
  SelectionEntryChanged(true);
}
