/*
 * Edits the list of source folders of a backup task, with the selection pages for the current
 * entry below it and a folder tree beside it. The list model reads and writes Task.Dirs directly,
 * so code that changes an entry must tell the model, the pages and Change itself. Whatever touches
 * folders on disk runs in Worker on copies of the data, and its result comes back in a second
 * function that may change the task. Generation marks the state of the list such a job was started
 * for: Reload, sorting and removing the missing entries raise it, and answers with an older number
 * are dropped.
 */
#include "ui/editor/SourcesPage.h"

#include <QCursor>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QGridLayout>
#include <QGuiApplication>
#include <QPalette>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QShortcut>
#include <QStyle>
#include <QSignalBlocker>
#include <QSplitter>
#include <QTabWidget>
#include <QTimer>
#include <QTreeView>
#include <QUrl>
#include <cmath>
#include <limits>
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
#include "core/ZvSettings.h"
#include "core/WinDevUtils.h"
#include "core/Translate.h"
#include "platform/XdgDirs.h"
#include "tasks/backup/ExtensionListScan.h"
#include "tasks/backup/SelectionPreview.h"
#include "tasks/backup/SourceBackupDir.h"
#include "tasks/backup/SourceTexts.h"
#include "tasks/backup/TaskValidation.h"
#include "ui/common/FormUtils.h"
#include "ui/common/ListColumns.h"
#include "ui/common/ConfirmDelDirDlg.h"
#include "ui/common/SelectListItemsDlg.h"
#include "ui/common/ShellDirDlg.h"
#include "ui/common/ZvUtils.h"
#include "ui/editor/FilesPanel.h"
#include "ui/editor/FilterDlg.h"
#include "ui/editor/PhDirDlg.h"
#include "ui/editor/PlaceHolderDlg.h"
#include "ui/editor/SubDirPanel.h"
#include "ui/editor/TypeLists.h"
#include "ui/common/UiTexts.h"

namespace {

// What an entry dragged from the source list carries: its row.
constexpr const char* kSourceEntryMime = "application/x-zembra-source-entry";

// A source of more files is counted again only when the user asks: every
// change of its rules would otherwise wait for a long scan.
constexpr int kAutoScanFiles = 5000;

// What the checks of a new source found, off the window's thread.
struct TAddCheck {
  // Filled when the sources do not suit the task's backup method; this ends the adding or
  // replacing with its message.
  std::optional<TTaskFinding> Method;
  // Index of the entry the new folder overlaps, counted from 0, or -1 for none. The user may
  // accept an overlap, unlike a finding in Method.
  int Overlap = -1;
  bool Available = false;
  // The folder the entry reads from (a volume form looked up on its
  // medium) and the label of a removable disk it is tied to.
  std::string SPath;
  std::string VName;
};

// Where a source typed as SPath lies now, and its medium's label where the
// medium is a removable disk. Off the window's thread: it reads the mounts.
void LocateSource(const std::string& SPath, TAddCheck& Check) {
  // An empty Folder means the source cannot be found at present. The path is then kept as typed,
  // the label stays empty and the entry counts as unavailable, so that it can still be added to
  // the task.
  const std::string Folder = SourceFolderNow(SPath);
  Check.SPath = Folder.empty() ? SPath : Folder;
  std::string Label, Rest;
  // A volume form names its medium already.
  if (!Folder.empty() && !SplitVolumePath(SPath, Label, Rest))
    Check.VName = SourceVolumeName(Folder, GetPathDriveKind(Folder));
  Check.Available = !Folder.empty() && IsDirectoryReadable(Folder);
}

// The entry with its counts, or nothing when its folder could not be read.
struct TScanned {
  bool Ok = false;
  TExtensionList Entry{TTimePeriod(), sdmNormal};
};

// "/home/a.txt" gives "/home", "/a.txt" gives "/", and a name without any slash gives an empty
// string.
std::string ParentFolder(const std::string& Path) {
  const size_t Slash = Path.find_last_of('/');
  if (Slash == std::string::npos) return std::string();
  return Slash == 0 ? std::string("/") : Path.substr(0, Slash);
}

// Strips every slash at the end but never the root itself: "/data//" becomes "/data", "/" stays
// "/".
std::string WithoutTrailingSlash(std::string Path) {
  while (Path.size() > 1 && Path.back() == '/') Path.pop_back();
  return Path;
}

// The question before a folder that overlaps entry Overlap (counted from 0)
// is added or put in another's place.
std::string OverlapQuestion(const std::string& VPath, int Overlap, const std::string& OtherVPath) {
  // Users count entries from 1, so Overlap 0 is shown as entry 1.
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
  // The row is the index into Task.Dirs. Nothing is cached here, so each repaint shows the entry
  // as it is at that moment.
  const TExtensionList& Entry = Task.Dirs[static_cast<size_t>(Index.row())];
  TSourceTextOptions Options;
  Options.NoVolCheck = Task.NoVolCheck;
  switch (Role) {
    case Qt::DisplayRole: {
      // The list shows the path as stored, placeholders and all, shortened
      // to its width; until it has a width, whole.
      Options.FitWidth = FitWidth > 0 ? FitWidth : std::numeric_limits<int>::max();
      Options.TextWidth = TextWidth ? TextWidth : [](const std::string&) { return 0; };
      return ToQ(GetSourceText(Entry, Options));
    }
    case Qt::ToolTipRole:
      // The tooltip leaves FitWidth and TextWidth at their defaults and adds the counts, but only
      // for an entry whose folder can be read now.
      Options.WithCounts = Entry.IsAvailable;
      return ToQ(GetSourceText(Entry, Options));
    case Qt::CheckStateRole:
      return Entry.Selected ? Qt::Checked : Qt::Unchecked;
    case Qt::ForegroundRole:
      // The greyed text comes from the palette's disabled colour, not from a disabled item: flags
      // keeps the entry enabled so that it can still be selected.
      if (!Entry.IsAvailable) return QGuiApplication::palette().brush(QPalette::Disabled, QPalette::Text);
      return {};
    case Qt::AccessibleDescriptionRole:
      return TickText(Entry);
    default:
      return {};
  }
}

QString TSourceListModel::TickText(const TExtensionList& Entry) {
  return Entry.Selected ? ZvTr("Backup of directory enabled") : ZvTr("Backup of directory disabled");
}

void TSourceListModel::SetFit(int Width, std::function<int(const std::string&)> Measure) {
  // A list only made taller shows the same texts.
  const bool Same = Width == FitWidth && TextWidth;
  FitWidth = Width;
  TextWidth = std::move(Measure);
  if (!Same) AllChanged();
}

void TSourceListModel::AllChanged() {
  // An empty list has no first and last row to name in the signal, so it is left out.
  if (rowCount() > 0) emit dataChanged(index(0), index(rowCount() - 1));
}

// Only the check box is edited through the view. The tick goes straight into the task, dataChanged
// repaints the row, and TickChanged lets the page update its sum and report the change of the
// task.
bool TSourceListModel::setData(const QModelIndex& Index, const QVariant& Value, int Role) {
  if (!Index.isValid() || Role != Qt::CheckStateRole) return false;
  Task.Dirs[static_cast<size_t>(Index.row())].Selected =
      static_cast<Qt::CheckState>(Value.toInt()) == Qt::Checked;
  emit dataChanged(Index, Index);
  emit TickChanged();
  return true;
}

QStringList TSourceListModel::mimeTypes() const { return {QLatin1String(kSourceEntryMime)}; }

QMimeData* TSourceListModel::mimeData(const QModelIndexList& Indexes) const {
  if (Indexes.isEmpty()) return nullptr;
  auto* Data = new QMimeData();
  // The row number is the payload, but receivers in this page look only at the format: it tells an
  // entry of this list from anything else that is dragged.
  Data->setData(QLatin1String(kSourceEntryMime), QByteArray::number(Indexes.front().row()));
  return Data;
}

// Copy only: after a move the view would remove the dragged rows by itself, past the question
// RemoveCurrent asks.
Qt::DropActions TSourceListModel::supportedDragActions() const { return Qt::CopyAction; }

Qt::ItemFlags TSourceListModel::flags(const QModelIndex& Index) const {
  // The invalid index stands for the free area below the entries. It takes drops, while an entry
  // itself does not.
  if (!Index.isValid()) return Qt::ItemIsDropEnabled;
  Qt::ItemFlags Flags =
      Qt::ItemIsSelectable | Qt::ItemIsUserCheckable | Qt::ItemNeverHasChildren | Qt::ItemIsDragEnabled;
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
  // An entry dragged onto the folder tree is removed.
  SelectedDirBox->setDragEnabled(true);
  SelectedDirBox->setDefaultDropAction(Qt::CopyAction);
  // Both objects need the filter: key events go to the list itself, drag, drop and resize events
  // to its viewport. The tree is built later, so eventFilter has to cope with events that arrive
  // before it exists.
  SelectedDirBox->viewport()->installEventFilter(this);
  SelectedDirBox->installEventFilter(this);
  lblList->setBuddy(SelectedDirBox);
  SelectedDirBox->setAccessibleName(ZvTr("List of directories to be backed up"));
  // What the rules of the entry select, listed as a backup would list it.
  SelectedDirBox->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(SelectedDirBox, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& At) { ShowSourceMenu(SelectedDirBox->viewport()->mapToGlobal(At)); });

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
  pcSelection->setAccessibleName(ZvTr("Selections for backup task"));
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
  // One button for the three pages: each shows the current entry.
  btUpdateView = new QPushButton(ZvTr("Update view"), pcSelection);
  btUpdateView->setObjectName(QStringLiteral("btUpdateView"));
  btUpdateView->setAccessibleName(ZvTr("Update view"));
  btUpdateView->setAutoDefault(false);
  btUpdateView->setEnabled(false);
  pcSelection->setCornerWidget(btUpdateView, Qt::TopRightCorner);
  connect(btUpdateView, &QPushButton::clicked, this, [this] { UpdateView(); });

  auto* Buttons = new QVBoxLayout();
  for (QPushButton* B : {btFolder, btAddFile, btReplace, btUp, btDown, RemBtn}) Buttons->addWidget(B);
  Buttons->addStretch();
  auto* ListPart = new QWidget(this);
  ListPart->setObjectName(QStringLiteral("pnList"));
  auto* ListLayout = new QGridLayout(ListPart);
  ListLayout->setContentsMargins(0, 0, 0, 0);
  ListLayout->addWidget(lblList, 0, 0);
  ListLayout->addWidget(SelectedDirBox, 1, 0);
  ListLayout->addLayout(Buttons, 1, 1);
  ListLayout->addWidget(lblSum, 2, 0, 1, 2);
  ListLayout->setRowStretch(1, 1);
  ListLayout->setColumnStretch(0, 1);
  spSelections = new QSplitter(Qt::Vertical, this);
  spSelections->setObjectName(QStringLiteral("spSelections"));
  spSelections->setChildrenCollapsible(false);
  spSelections->addWidget(ListPart);
  spSelections->addWidget(pcSelection);
  spSelections->setStretchFactor(0, 1);
  spSelections->setStretchFactor(1, 3);
  // Creates pnDirTools with the tree and the folder field, so it must come before the splitter
  // that takes it in.
  BuildDirTools();
  spRight = new QSplitter(Qt::Horizontal, this);
  spRight->setObjectName(QStringLiteral("spRight"));
  spRight->setChildrenCollapsible(false);
  spRight->addWidget(spSelections);
  spRight->addWidget(pnDirTools);
  spRight->setStretchFactor(0, 3);
  spRight->setStretchFactor(1, 1);
  auto* Layout = new QVBoxLayout(this);
  Layout->addWidget(spRight);

  connect(btFolder, &QPushButton::clicked, this, [this] { AddFolderFromPicker(); });
  connect(btAddFile, &QPushButton::clicked, this, [this] { AddFilesFromDialog(); });
  connect(btReplace, &QPushButton::clicked, this, [this] { ReplaceCurrent(); });
  connect(btUp, &QPushButton::clicked, this, [this] { MoveCurrent(-1); });
  connect(btDown, &QPushButton::clicked, this, [this] { MoveCurrent(1); });
  connect(RemBtn, &QPushButton::clicked, this, [this] { RemoveCurrent(); });
  // A tick changes what the sum below the list counts, but not the files found, so nothing is
  // scanned again.
  connect(Model, &TSourceListModel::TickChanged, this, [this] {
    ShowCounts();
    Change();
  });
  // Another entry became current: buttons, sum, pages and tree follow it. Counting waits until the
  // first look at the folders since Reload has answered (LookedGeneration), because before that
  // IsAvailable is not settled. After it only a ticked entry marked DoUpdate is counted.
  connect(SelectedDirBox->selectionModel(), &QItemSelectionModel::currentChanged, this, [this] {
    UpdateButtons();
    ShowCounts();
    ShowSelection();
    SyncShellTree();
    if (LookedGeneration == Generation) CountShownEntry(false);
  });
  connect(FSubDirs, &TSubDirPanel::EntryChanged, this, [this](bool Rescan) { SelectionEntryChanged(Rescan); });
  connect(FSubDirs, &TSubDirPanel::Changed, this, [this] { Change(); });
  connect(FFiles, &TFilesPanel::EntryChanged, this, [this] { SelectionEntryChanged(true); });
  connect(FFiles, &TFilesPanel::EditNameFilter, this, [this] { EditNameFilter(); });
  connect(pcSelection, &QTabWidget::currentChanged, this, [this](int Page) {
    // The types count what the tags let through: tags changed since the
    // last count are counted first.
    if (Page == spTypes && FSubDirs->TagsChanged()) {
      // The tags are marked as counted before the scan starts, so switching to and from the page
      // meanwhile does not start a second one. The scan is forced because the numbers on this page
      // would be wrong without it, even for a large source.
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
  // Ok is false when the edited type filter cannot be used. Then only the line in the list is
  // refreshed: no scan starts and the task is not reported as changed.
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

void TSourcesPage::BuildDirTools() {
  pnDirTools = new QWidget(this);
  pnDirTools->setObjectName(QStringLiteral("pnDirTools"));
  auto* lblTree = new QLabel(ZvTr("Folder tree:"), pnDirTools);
  lblTree->setObjectName(QStringLiteral("lblTree"));
  ShellTreeView = new QTreeView(pnDirTools);
  ShellTreeView->setObjectName(QStringLiteral("ShellTreeView"));
  SetFolderModel();
  ShellTreeView->setAccessibleName(ZvTr("Folder tree"));
  ShellTreeView->setHeaderHidden(true);
  // The tree has a menu of its own, not the window's.
  ShellTreeView->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(ShellTreeView, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& At) { ShowFolderTreeMenu(ShellTreeView->viewport()->mapToGlobal(At)); });
  auto* F6 = new QShortcut(QKeySequence(Qt::Key_F6), ShellTreeView);
  // F6 works only while the tree itself has the focus; elsewhere in the window the key keeps its
  // meaning.
  F6->setContext(Qt::WidgetShortcut);
  connect(F6, &QShortcut::activated, this, [this] { UpdateFolderTree(); });
  ShellTreeView->setSelectionMode(QAbstractItemView::ExtendedSelection);
  ShellTreeView->setDragEnabled(true);
  ShellTreeView->setDragDropMode(QAbstractItemView::DragOnly);
  ShellTreeView->viewport()->setAcceptDrops(true);
  ShellTreeView->viewport()->installEventFilter(this);
  lblTree->setBuddy(ShellTreeView);
  const QModelIndex Home = FolderModel->index(ToQ(HomeDir()));
  ShellTreeView->expand(Home);
  ShellTreeView->scrollTo(Home);
  auto* lblFolder = new QLabel(ZvTr("Folder:"), pnDirTools);
  lblFolder->setObjectName(QStringLiteral("lblFolder"));
  edFolder = new QLineEdit(pnDirTools);
  edFolder->setObjectName(QStringLiteral("edFolder"));
  edFolder->setAccessibleName(ZvTr("Folder"));
  // The selection it had when the placeholder button took the focus.
  edFolder->installEventFilter(this);
  lblFolder->setBuddy(edFolder);
  AddBtn = new QPushButton(ZvTr("Add to task"), pnDirTools);
  AddBtn->setObjectName(QStringLiteral("AddBtn"));
  AddBtn->setAccessibleName(ZvTr("Add to task"));
  AddBtn->setAutoDefault(false);
  PhPathBtn = new QPushButton(ZvTr("Insert placeholder"), pnDirTools);
  PhPathBtn->setObjectName(QStringLiteral("PhPathBtn"));
  // The destination has a button of this text too: this one says where.
  PhPathBtn->setAccessibleName(ZvTr("Insert placeholder into folder"));
  PhPathBtn->setAutoDefault(false);
  auto* ToolButtons = new QHBoxLayout();
  ToolButtons->addWidget(AddBtn);
  ToolButtons->addWidget(PhPathBtn);
  auto* ToolLayout = new QVBoxLayout(pnDirTools);
  ToolLayout->setContentsMargins(0, 0, 0, 0);
  ToolLayout->addWidget(lblTree);
  ToolLayout->addWidget(ShellTreeView, 1);
  ToolLayout->addWidget(lblFolder);
  ToolLayout->addWidget(edFolder);
  ToolLayout->addLayout(ToolButtons);

  connect(edFolder, &QLineEdit::textChanged, this, [this] {
    UpdateButtons();
    UpdateFolderHint();
  });
  connect(AddBtn, &QPushButton::clicked, this, [this] { AddFromTree(); });
  connect(PhPathBtn, &QPushButton::clicked, this, [this] {
    // Asks for a placeholder and puts it into the folder field. Clicking the button took the
    // focus, and with it the field's selection, so eventFilter saved that in FolderSelection at
    // FocusOut. It is restored first, and insert then replaces the selected part. With
    // "/home/me/Docs" and "/home/me" selected, the placeholder takes the place of "/home/me" and
    // "/Docs" stays.
    const std::string Placeholder = SelectPlaceholderBelow(PhPathBtn, ptPath);
    if (Placeholder.empty()) return;
    // The text "n directories selected!" is no folder to insert into.
    if (TreeSelection().size() > 1) {
      edFolder->setText(ToQ(Placeholder));
    } else {
      if (FolderSelection.second > 0) edFolder->setSelection(FolderSelection.first, FolderSelection.second);
      edFolder->insert(ToQ(Placeholder));
    }
    FolderSelection = {-1, 0};
    // With several folders still selected, AddFromTree would take those and ignore the field.
    // Clearing leaves the text alone, as TreeSelectionChanged does not write for an empty
    // selection.
    ShellTreeView->clearSelection();
    edFolder->setFocus();
  });
}

void TSourcesPage::UpdateFolderHint() {
  // The whole text as a hint while the field cuts it off.
  const QString Text = edFolder->text();
  // Two average characters are taken off for the frame and cursor, so the hint appears slightly
  // before the text is really cut. Called on each change of the text and on each resize of the
  // field.
  const int Room = edFolder->contentsRect().width() - 2 * edFolder->fontMetrics().averageCharWidth();
  edFolder->setToolTip(edFolder->fontMetrics().horizontalAdvance(Text) > Room ? Text : QString());
}

// Builds the folder model and hangs it into the tree, at the start and for each refresh. The view
// gets a new selection model with every setModel, so the old one is fetched beforehand and the
// connection to TreeSelectionChanged is made anew. The old objects go by deleteLater, after the
// view has let go of them and any event in progress has ended.
void TSourcesPage::SetFolderModel() {
  QFileSystemModel* Old = FolderModel;
  QItemSelectionModel* OldSelection = Old ? ShellTreeView->selectionModel() : nullptr;
  FolderModel = new QFileSystemModel(this);
  FolderModel->setObjectName(QStringLiteral("FolderModel"));
  FolderModel->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
  // Folders are only looked at here: a drop must never move one.
  FolderModel->setReadOnly(true);
  FolderModel->setRootPath(QStringLiteral("/"));
  ShellTreeView->setModel(FolderModel);
  // Column 0 is the name; size, type and date say nothing useful about a folder here.
  for (int Column = 1; Column < FolderModel->columnCount(); ++Column) ShellTreeView->hideColumn(Column);
  ShowWholeNames(ShellTreeView);
  connect(ShellTreeView->selectionModel(), &QItemSelectionModel::selectionChanged, this,
          [this] { TreeSelectionChanged(); });
  // The view leaves the old selection model to its owner.
  if (OldSelection) OldSelection->deleteLater();
  if (Old) Old->deleteLater();
}

// The current folder and the selection are read as paths first: their indexes belong to the old
// model and mean nothing to the new one. A folder that is gone gives an invalid index, and the
// fresh tree is then left without a selection.
void TSourcesPage::UpdateFolderTree() {
  const QModelIndex Current = ShellTreeView->currentIndex();
  const QString Path = Current.isValid() ? FolderModel->filePath(Current) : ToQ(HomeDir());
  const std::vector<std::string> Selected = TreeSelection();
  // The model reads folders once and keeps them: a new model reads them again.
  SetFolderModel();
  const QModelIndex Index = FolderModel->index(Path);
  if (!Index.isValid()) return;
  {
    // The restored selection would otherwise run TreeSelectionChanged and overwrite what the user
    // typed into the folder field.
    const QSignalBlocker Quiet(ShellTreeView->selectionModel());
    ShellTreeView->setCurrentIndex(Index);
    for (const std::string& Other : Selected)
      ShellTreeView->selectionModel()->select(FolderModel->index(ToQ(Other)), QItemSelectionModel::Select);
  }
  ShellTreeView->expand(Index);
  ShellTreeView->scrollTo(Index);
}

void TSourcesPage::ShowFolderTreeMenu(const QPoint& At) {
  QMenu Menu(this);
  Menu.setObjectName(QStringLiteral("pmFolderTree"));
  QAction* Add = Menu.addAction(ZvTr("&Add to task"), this, [this] { AddFromTree(); });
  Add->setObjectName(QStringLiteral("itmTreeAdd"));
  // Follows the button, so the menu offers adding under the same condition: several folders
  // selected or some text in the field.
  Add->setEnabled(AddBtn->isEnabled());
  QAction* Update = Menu.addAction(ZvTr("&Update"), this, [this] { UpdateFolderTree(); });
  Update->setObjectName(QStringLiteral("itmTreeUpdate"));
  Update->setShortcut(QKeySequence(Qt::Key_F6));
  Menu.exec(At);
}

std::vector<std::string> TSourcesPage::TreeSelection() const {
  std::vector<std::string> Paths;
  for (const QModelIndex& Index : ShellTreeView->selectionModel()->selectedRows())
    Paths.push_back(FromQ(FolderModel->filePath(Index)));
  return Paths;
}

// One folder puts its path into the field, several put a count there, which AddFromTree never
// reads as a path. With nothing selected the text stays, so clearing the selection does not lose a
// typed folder.
void TSourcesPage::TreeSelectionChanged() {
  const std::vector<std::string> Paths = TreeSelection();
  if (Paths.size() > 1)
    edFolder->setText(ToQ(SafeFormat(_("%u directories selected!"), {static_cast<int>(Paths.size())})));
  else if (Paths.size() == 1)
    edFolder->setText(ToQ(Paths.front()));
  UpdateButtons();
}

// Several selected folders are offered in a list with all lines ticked, and those still ticked are
// added one by one. With one or none selected the text of the field counts, not the tree.
void TSourcesPage::AddFromTree() {
  const std::vector<std::string> Paths = TreeSelection();
  if (Paths.size() > 1) {
    std::vector<TTaggedEntry> Lines;
    for (const std::string& Path : Paths) Lines.push_back({Path, 1});
    if (!SelectListEntries(ToTPoint(CornerPos(AddBtn, TCorner::BottomRight, QPoint(20, 10))),
                           _("Add selected directories to task"),
                           _("All selected items will be added to the list of the directories to be backed-up"),
                           _("Directories:"), Lines))
      return;
    // From here on the selection is only in Lines. Clearing it first means that the next click on
    // the button takes the field again.
    ShellTreeView->clearSelection();
    for (const TTaggedEntry& Line : Lines)
      if ((Line.Tag & 1) != 0) AddDirectory(Line.Text);
  } else {
    // The text may have been edited or hold placeholders since the tree
    // put a folder there.
    const std::string Typed = Trim(FromQ(edFolder->text()));
    if (Typed.empty()) return;
    AddDirectory(Typed);
  }
  ShowSelectionPage(spSubDirs);
  ShellTreeView->setFocus();
}

// Shows the current entry's folder in the tree. Entries of single files and unavailable ones are
// left out. The signal is blocked so that walking through the list does not overwrite the folder
// field.
void TSourcesPage::SyncShellTree() {
  const int Current = CurrentEntry();
  if (Current < 0) return;
  const TExtensionList& Entry = Task.Dirs[static_cast<size_t>(Current)];
  if (!Entry.IsAvailable || Entry.SubDirMode == sdmFiles) return;
  const QModelIndex Index = FolderModel->index(ToQ(Entry.SPath));
  if (!Index.isValid()) return;
  const QSignalBlocker Quiet(ShellTreeView->selectionModel());
  ShellTreeView->setCurrentIndex(Index);
  ShellTreeView->scrollTo(Index);
}

namespace {

// The second part's share of a splitter in thousandths; -1 before a layout.
int SecondShare(const QSplitter* Splitter) {
  // Parts of 600 and 200 pixels give 200 * 1000 / 800 = 250. A second part without any size counts
  // as not laid out yet.
  const QList<int> Sizes = Splitter->sizes();
  const int Total = Sizes.value(0) + Sizes.value(1);
  return Total > 0 && Sizes.value(1) > 0 ? Sizes.value(1) * 1000 / Total : -1;
}

void SetSecondShare(QSplitter* Splitter, int Share) {
  // The reverse of SecondShare: a share of 250 at 1000 pixels gives 750 and 250. The total is the
  // whole extent of the splitter, and setSizes adapts the two values to the room there is.
  const int Total = Splitter->orientation() == Qt::Horizontal ? Splitter->width() : Splitter->height();
  const int Second = Total * Share / 1000;
  Splitter->setSizes({Total - Second, Second});
}

}  // namespace

// Until the page has been shown the splitters have no useful sizes. The stored share is handed
// back instead, so settings survive a session in which this page never opened.
int TSourcesPage::PanelWidthShare() const { return SharesShown ? SecondShare(spRight) : PendingWidth; }

int TSourcesPage::SelectionsShare() const {
  return SharesShown ? SecondShare(spSelections) : PendingHeight;
}

void TSourcesPage::SetPanelShares(int WidthShare, int SelectionsHeight) {
  // Splitters share out a resize by their stretch, not by proportion: the
  // stored proportions are applied once the page has its size.
  PendingWidth = WidthShare > 0 && WidthShare < 1000 ? WidthShare : -1;
  PendingHeight = SelectionsHeight > 0 && SelectionsHeight < 1000 ? SelectionsHeight : -1;
  SharesShown = false;
  if (isVisible()) ApplyPanelShares();
}

void TSourcesPage::ApplyPanelShares() {
  if (PendingWidth > 0) SetSecondShare(spRight, PendingWidth);
  if (PendingHeight > 0) SetSecondShare(spSelections, PendingHeight);
  SharesShown = true;
}

void TSourcesPage::showEvent(QShowEvent* Event) {
  TEditorPage::showEvent(Event);
  // Once the window has taken its own size as well.
  if (!SharesShown) QTimer::singleShot(0, this, [this] {
      // Both conditions are tested again because the timer fires later: the shares may have been
      // applied or the page hidden in between.
      if (!SharesShown && isVisible()) ApplyPanelShares();
    });
}

QWidget* TSourcesPage::SourceList() const { return SelectedDirBox; }
QWidget* TSourcesPage::AddButton() const { return btFolder; }

int TSourcesPage::CurrentEntry() const {
  const QModelIndex Current = SelectedDirBox->currentIndex();
  return Current.isValid() ? Current.row() : -1;
}

// A row outside the list is ignored, so callers may pass -1 for an emptied list.
void TSourcesPage::SelectEntry(int Index) {
  if (Index < 0 || Index >= Model->rowCount()) return;
  SetCurrentIndexQuietly(SelectedDirBox, Model->index(Index), QItemSelectionModel::ClearAndSelect);
}

// For a task just read into Task. Generation is raised before CheckAvailability, which notes the
// new number for its own answer; everything still under way for the old task is dropped on
// arrival.
void TSourcesPage::Reload() {
  Model->Reload();
  ShowSelection();
  if (!Task.Dirs.empty()) SelectEntry(0);
  ShowCounts();
  UpdateButtons();
  ++Generation;
  CheckAvailability(true);
}

// Looks up every source in the worker and takes over whether it can be read. First is set after
// Reload: the list is then rebuilt, its first entry selected and perhaps counted. Later calls only
// repaint, and only when some entry changed between available and not.
void TSourcesPage::CheckAvailability(bool First) {
  // The folders are looked at off this thread; a list changed meanwhile
  // (another task read) takes no stale answer.
  const int Asked = Generation;
  // The worker gets a copy: the window goes on changing Task.Dirs while the folders are being
  // looked at.
  std::vector<TExtensionList> Dirs = Task.Dirs;
  struct TLooked {
    std::vector<uint32_t> Codes;
    std::vector<std::string> Folders;
  };
  Worker.Run<TLooked>(
      [Dirs] {
        TLooked Looked;
        for (const TExtensionList& Entry : Dirs) {
          std::string Folder;
          Looked.Codes.push_back(CheckSourceDir(Entry, ResolveSourceQuietly, Folder));
          Looked.Folders.push_back(Folder);
        }
        return Looked;
      },
      [this, Asked, First](TLooked Looked) {
        // Entries are matched by position. Inserting or removing a single one does not raise
        // Generation, so the size is compared as well.
        if (Asked != Generation || Looked.Codes.size() != Task.Dirs.size()) return;
        bool Changed = false;
        for (size_t i = 0; i < Looked.Codes.size(); ++i) {
          TExtensionList& Entry = Task.Dirs[i];
          // CheckSourceDir gives 0 for a usable folder; each other code means unavailable here.
          const bool Available = Looked.Codes[i] == 0;
          Changed = Changed || Available != Entry.IsAvailable;
          Entry.IsAvailable = Available;
          // A source typed in volume form, or tied to a disk mounted
          // elsewhere now, is read where its disk is, as a run reads it.
          std::string Label, Rest;
          if (Available && !Looked.Folders[i].empty() &&
              (SplitVolumePath(Entry.SPath, Label, Rest) || !Entry.VName.empty()))
            Entry.SPath = Looked.Folders[i];
        }
        if (First) {
          Model->Reload();
          SelectEntry(0);
          ShowSelection();
          LookedGeneration = Asked;
          // A task just opened: its first entry is counted as the
          // preferences say, or at least when it lacks its counts.
          CountShownEntry(ZvSettings.StartSettings.ScanOnStart);
        } else if (Changed) {
          Model->AllChanged();
          // A single entry is the one on show, so its pages and counts follow the change at once.
          // In a longer list a change only repaints the lines.
          if (Task.Dirs.size() == 1) {
            ShowSelection();
            RescanEntry(0, true);
          }
        }
        UpdateButtons();
      });
}

// The button's forced scan, for sources too large to be counted after each change. The folders are
// looked at again in any case, also without a current entry.
void TSourcesPage::UpdateView() {
  const int Current = CurrentEntry();
  if (Current >= 0) {
    RescanEntry(Current, true);
    FSubDirs->Rebuild();
  }
  CheckAvailability(false);
}

void TSourcesPage::FitSourceTexts() {
  const QFontMetrics Metrics(SelectedDirBox->font());
  // The check box takes the start of a line; one line's height is left free.
  const int Check = SelectedDirBox->style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, SelectedDirBox) +
                    SelectedDirBox->style()->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, nullptr, SelectedDirBox);
  // An empty list has no row to ask for its height (-1), so the font's height is the least. With a
  // viewport of 400, a check box of 22 and a line of 20 the texts get 358 pixels.
  const int Line = std::max(SelectedDirBox->sizeHintForRow(0), Metrics.height());
  // The measuring function outlives this call inside the model, so it holds the font metrics by
  // value.
  Model->SetFit(SelectedDirBox->viewport()->width() - Check - Line,
                [Metrics](const std::string& Text) { return Metrics.horizontalAdvance(ToQ(Text)); });
}

void TSourcesPage::Show(const TOptionStates&) {
  ShowCounts();
  UpdateButtons();
}

void TSourcesPage::ShowCounts() {
  lblSum->setText(ToQ(CheckedCountText(Task.Dirs)));
  // A source that is counted after every change needs no button for it.
  const int Current = CurrentEntry();
  // The button opens only above kAutoScanFiles: at 5000 files it is off, at 5001 on. It rests on
  // the last count, so this must be called again after each scan.
  btUpdateView->setEnabled(Current >= 0 && Task.Dirs[static_cast<size_t>(Current)].TCount > kAutoScanFiles);
}

void TSourcesPage::UpdateButtons() {
  const int Current = CurrentEntry();
  const bool Busy = Worker.Running() > 0;
  btFolder->setEnabled(true);
  btAddFile->setEnabled(true);
  btReplace->setEnabled(Current >= 0);
  btUp->setEnabled(Current > 0);
  btDown->setEnabled(Current >= 0 && Current + 1 < Model->rowCount());
  // Removing stays off while any job runs in the worker, not only one that concerns this entry.
  RemBtn->setEnabled(Current >= 0 && !Busy);
  // The tree and the folder field report changes while BuildDirTools is still at work, before the
  // button exists.
  if (AddBtn) AddBtn->setEnabled(TreeSelection().size() > 1 || !Trim(FromQ(edFolder->text())).empty());
}

// Adds a folder, or with Names only those files of it, in stages: the worker locates and checks
// the source, the window shows errors or asks about an overlap, the worker counts the files, and
// Insert puts the entry into the task. Nothing is in the list before the last stage. Added runs
// only after Insert, so it does not run when the user declines or an error ends the way.
void TSourcesPage::AddDirectory(const std::string& Folder, const std::vector<std::string>& Names,
                                std::function<void()> Added) {
  // VPath is what the user wrote, placeholders included, and is kept for display and for later
  // runs. SPath is where it leads now and is what gets checked and scanned.
  const std::string VPath = WithoutTrailingSlash(Folder);
  const std::string SPath = ExpandPathPlaceholders(VPath);
  const bool AsFiles = !Names.empty();
  // The checks run against the task as it is now; -1 says that no existing entry is to be left out
  // of the comparison.
  TBackupTaskData Copy = Task;
  const int Asked = Generation;
  Worker.Run<TAddCheck>(
      [Copy, SPath, AsFiles] {
        TAddCheck Check;
        LocateSource(SPath, Check);
        Check.Method = CheckMethodSources(Copy, Check.SPath, Check.VName, -1);
        Check.Overlap = FindSourceOverlap(Copy, Check.SPath, !AsFiles, -1);
        return Check;
      },
      [this, VPath, Names, Asked, Added](TAddCheck Check) {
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
        TExtensionList Entry(NewEntryPeriod(), Names.empty() ? sdmNormal : sdmFiles);
        Entry.VPath = VPath;
        Entry.SPath = Check.SPath;
        Entry.VName = Check.VName;
        Entry.IsAvailable = Check.Available;
        if (!Names.empty()) {
          // The files of one folder: no subfolder, only these names.
          Entry.DirMask = {"*"};
          if (std::find(Task.DirFilters.begin(), Task.DirFilters.end(), "*") == Task.DirFilters.end())
            Task.DirFilters.push_back("*");
          try {
            Entry.FFilter.SetRegular(false);
            Entry.FFilter.SetMode(fmInclude);
            // The separator must match the one used to join the names: "a.txt" and "b.txt" become
            // "a.txt|b.txt". A space or comma in a file name thus does not split it.
            Entry.FFilter.SetSeparator('|');
            std::string Joined;
            for (const std::string& Name : Names) Joined += (Joined.empty() ? "" : "|") + Name;
            Entry.FFilter.SetFilter(Joined);
          } catch (const std::exception& E) {
            ErrorDialog(E.what());
            return;
          }
        }
        // There is nothing to count in a folder that cannot be read, so the entry goes in at once,
        // without counts and shown greyed.
        if (!Entry.IsAvailable) {
          Insert(std::move(Entry));
          if (Added) Added();
          return;
        }
        TDirScanOptions Options;
        Options.UseJunctions = Task.UseJunctions;
        // The lambda is mutable because the scan writes its counts into the captured copy, which
        // is then moved out as the result. Nobody sets Cancel: the scan runs to its end, and if
        // the list was replaced meanwhile, the answer is dropped by the Generation test.
        Worker.Run<TScanned>(
            [Entry, Options]() mutable {
              TScanned Scanned;
              std::atomic<bool> Cancel{false};
              Scanned.Ok = RescanDirEntry(Entry, Options, Cancel);
              Scanned.Entry = std::move(Entry);
              return Scanned;
            },
            [this, Asked, Added](TScanned Scanned) {
              if (Asked != Generation) return;
              if (!Scanned.Ok) {
                ErrorDialog(SafeFormat(_("Directory \"%s\" not found!"), {Scanned.Entry.VPath}));
                return;
              }
              Insert(std::move(Scanned.Entry));
              if (Added) Added();
            });
      });
}

// Puts a finished entry below the current one, or at the top without a current one. In a sorted
// list the place is the number of entries that do not come after it: "/b" into "/a", "/c" gives
// row 1, and an equal path goes behind the one already there.
void TSourcesPage::Insert(TExtensionList Entry) {
  const int Current = CurrentEntry();
  int Row = Current < 0 ? 0 : Current + 1;
  if (SortDirs) {
    Row = static_cast<int>(std::ranges::count_if(
        Task.Dirs, [&Entry](const TExtensionList& Other) { return CompareText(Other.VPath, Entry.VPath) <= 0; }));
  }
  // Read now, because the entry is moved into the list two lines below.
  const bool Available = Entry.IsAvailable;
  // The model's begin and end calls must enclose the change of Task.Dirs itself: rowCount reads
  // its size directly, and the view would otherwise see the new row too early.
  Model->beginInsertRows(QModelIndex(), Row, Row);
  Task.Dirs.insert(Task.Dirs.begin() + Row, std::move(Entry));
  Model->endInsertRows();
  // An unavailable entry does not take the selection away from the current one, but it is selected
  // when there is none.
  if (Available || Current < 0) SelectEntry(Row);
  ShowSelection();
  ShowCounts();
  UpdateButtons();
  Change();
}

void TSourcesPage::AddFolderFromPicker() {
  // The picker starts where the folder field points, as near as exists.
  const std::string Typed = Trim(FromQ(edFolder->text()));
  const std::string Folder = Typed.empty() ? std::string() : SourceFolderNow(ExpandPathPlaceholders(Typed));
  std::string Dir = NearestExistingDir(Folder, GetDocumentsFolder());
  if (!SelectFolder(_("Select directory to be backed up"), true, false, Dir, Dir)) return;
  Dir = WithoutTrailingSlash(Dir);
  // Field, page and focus follow only once the folder really is in the task. After a declined
  // overlap or an error they stay as they were.
  AddDirectory(Dir, {}, [this, Dir] {
    edFolder->setText(ToQ(Dir));
    ShowSelectionPage(spSubDirs);
    if (ShellTreeView->isVisible()) ShellTreeView->setFocus();
  });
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
  // One entry holds files of one folder, so the first file's folder stands for all and the names
  // go without a path. The folder is kept as the starting point for the next time.
  LastFolder = ParentFolder(FromQ(Files.first()));
  AddDirectory(LastFolder, Names);
}

// Each dropped folder becomes an entry of its own, the loose files together one more. Dropping
// /a/x.txt, /a/y.txt and /b/z.txt gives one entry of /a with x.txt and y.txt; the file from /b is
// not in it. What is not on a local path is passed over.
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

// Handles the events of four objects: keys of the list, focus and size of the folder field, drops
// on the tree, and drops and size of the list's viewport. Returning true ends the event here;
// false lets the widget go on with it.
bool TSourcesPage::eventFilter(QObject* Watched, QEvent* Event) {
  if (Watched == SelectedDirBox) {
    // F11 on the list tells whether the selected line is backed up, not
    // the window's hint.
    const bool F11 = (Event->type() == QEvent::ShortcutOverride || Event->type() == QEvent::KeyPress) &&
                     static_cast<QKeyEvent*>(Event)->key() == Qt::Key_F11;
    if (!F11) return false;
    // Qt sends ShortcutOverride first. Accepting it turns the key into a normal KeyPress for the
    // list instead of firing a shortcut of the window, and only that second event shows the
    // message.
    Event->accept();
    const int Current = CurrentEntry();
    if (Event->type() == QEvent::KeyPress && Current >= 0)
      MessageDialog(FromQ(TSourceListModel::TickText(Task.Dirs[static_cast<size_t>(Current)])), mdtCustom);
    return true;
  }
  // The width decides how the paths are shortened. The event is not ended here, as the view needs
  // it too.
  if (Watched == SelectedDirBox->viewport() && Event->type() == QEvent::Resize) FitSourceTexts();
  if (Watched == edFolder) {
    if (Event->type() == QEvent::Resize) UpdateFolderHint();
    if (Event->type() == QEvent::FocusOut)
      FolderSelection = {edFolder->selectionStart(), static_cast<int>(edFolder->selectedText().size())};
    else if (Event->type() == QEvent::FocusIn)
      FolderSelection = {-1, 0};
    return false;
  }
  const bool DragEvent = Event->type() == QEvent::DragEnter || Event->type() == QEvent::DragMove;
  if (ShellTreeView && Watched == ShellTreeView->viewport() && (DragEvent || Event->type() == QEvent::Drop)) {
    // An entry dragged from the list onto the tree leaves the task, as
    // the remove button does; nothing else is dropped on the tree.
    auto* Drop = static_cast<QDropEvent*>(Event);
    if (!Drop->mimeData()->hasFormat(QLatin1String(kSourceEntryMime))) {
      Drop->ignore();
      return true;
    }
    // Reporting a copy keeps the list view from removing the row by itself when the drag ends; the
    // row goes only by way of RemoveCurrent.
    Drop->setDropAction(Qt::CopyAction);
    Drop->accept();
    // Delayed until the drop event and the drag are over, because RemoveCurrent leads to a
    // question, and a modal window should not open inside them.
    if (Event->type() == QEvent::Drop) QTimer::singleShot(0, this, [this] { RemoveCurrent(); });
    return true;
  }
  if (Watched != SelectedDirBox->viewport()) return false;
  if (DragEvent) {
    auto* Drag = static_cast<QDragMoveEvent*>(Event);
    if (Drag->mimeData()->hasFormat(QLatin1String(kSourceEntryMime))) {
      // Entries are not sorted by dragging: their own format is refused over the list. Returning
      // true keeps the view from accepting it after all.
      Drag->ignore();
      return true;
    }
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

// The button is off without a current entry, but the menu can lead here without one; then a folder
// is added instead.
void TSourcesPage::ReplaceCurrent() {
  const int Index = CurrentEntry();
  if (Index < 0) {
    AddFolderFromPicker();
    return;
  }
  ReplaceDirectory(Index, std::string());
}

// Puts another folder in the place of entry Index, which keeps its row. An empty Title stands for
// the usual "Replacement for" with the old path. The way is the same as in AddDirectory, with two
// differences: the checks leave out the entry being replaced, and a folder that cannot be read is
// refused.
void TSourcesPage::ReplaceDirectory(int Index, const std::string& Title) {
  if (Index < 0 || Index >= static_cast<int>(Task.Dirs.size())) return;
  ShowSelectionPage(spSubDirs);
  const TExtensionList Old = Task.Dirs[static_cast<size_t>(Index)];
  // The folder may be written with placeholders ("%perspath%/Projects"):
  // the entry keeps them and a run expands them.
  std::string Dir = Old.VPath;
  if (!EditPlaceholderDir(ToTPoint(QCursor::pos()),
                          Title.empty() ? SafeFormat(_("Replacement for %s"), {Old.VPath}) : Title, Dir, this))
    return;
  const std::string VPath = WithoutTrailingSlash(Trim(Dir));
  if (VPath.empty()) return;
  const std::string SPath = ExpandPathPlaceholders(VPath);
  TBackupTaskData Copy = Task;
  const int Asked = Generation;
  Worker.Run<TAddCheck>(
      [Copy, SPath, Index] {
        TAddCheck Check;
        LocateSource(SPath, Check);
        Check.Method = CheckMethodSources(Copy, Check.SPath, Check.VName, Index);
        Check.Overlap = FindAnySourceOverlap(Copy, Check.SPath, Index);
        return Check;
      },
      [this, Index, VPath, Asked](TAddCheck Check) {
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
        // The old selection rules belonged to the other folder, so the entry starts afresh and
        // ticked. DoUpdate marks it as not yet counted; RescanEntry below takes the mark away when
        // its count arrives.
        Entry.Clear();
        Entry.VPath = VPath;
        Entry.SPath = Check.SPath;
        Entry.VName = Check.VName;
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

// Built anew at each opening, so enabled states and ticks come from the list as it is now. The
// actions run from within exec, while Menu and the captured row are still valid.
void TSourcesPage::ShowSourceMenu(const QPoint& At) {
  const int Entry = CurrentEntry();
  QMenu Menu(this);
  Menu.setObjectName(QStringLiteral("pmSource"));
  auto Item = [this, &Menu](const char* Name, const QString& Text, bool Enabled, std::function<void()> Action) {
    QAction* Added = Menu.addAction(Text, this, std::move(Action));
    Added->setObjectName(QString::fromLatin1(Name));
    Added->setEnabled(Enabled);
    return Added;
  };
  if (Entry >= 0) {
    // What the rules of the entry select, listed as a backup would list it.
    const std::tuple<const char*, const char*, TEntryPreview> Previews[] = {
        {"itmPreviewSelected", N_("Show all selected files ..."), epSelected},
        {"itmPreviewExcluded", N_("Show all excluded files ..."), epExcluded},
        {"itmPreviewBackup", N_("Show all files to be backed up ..."), epToBackup},
        {"itmPreviewNoBackup", N_("Show all files not to be backed up ..."), epNotToBackup},
    };
    // The Kind is copied into the lambda by name, as it is only a binding to the tuple of this
    // loop.
    for (const auto& [Name, Text, Kind] : Previews)
      Item(Name, ZvTr(Text), true, [this, Entry, Kind = Kind] { emit PreviewRequested(Entry, Kind); });
    Menu.addSeparator();
  }
  const auto Missing = std::ranges::count_if(Task.Dirs, [](const TExtensionList& E) { return !E.IsAvailable; });
  // False for an empty list too: 0 missing of 0 entries is not less than 0.
  const bool AnyAvailable = static_cast<size_t>(Missing) < Task.Dirs.size();
  Item("itmReplaceDir", ZvTr("&Replace selected directory ..."), AnyAvailable, [this] { ReplaceCurrent(); });
  Item("itmReplaceMissing", ZvTr("Replace directories &no longer available ..."), Missing > 0,
       [this] { ReplaceMissing(); });
  Item("itmRemoveMissing", ZvTr("Re&move all directories no longer available"), Missing > 0,
       [this] { RemoveMissing(); });
  Menu.addSeparator();
  // Stays enabled while sorting is on, so it can be switched off again even when fewer than two
  // entries are left.
  QAction* Sort = Item("itmSortDirs", ZvTr("&Sort alphabetically"), Task.Dirs.size() > 1 || SortDirs,
                       [this] { SetSortDirs(!SortDirs); });
  Sort->setCheckable(true);
  Sort->setChecked(SortDirs);
  Item("itmRescanDir", ZvTr("R&escan selected directory ..."), Entry >= 0, [this, Entry] {
    RescanEntry(Entry, true);
  });
  Menu.exec(At);
}

void TSourcesPage::ReplaceMissing() {
  std::vector<int> Missing;
  for (size_t i = 0; i < Task.Dirs.size(); ++i)
    if (!Task.Dirs[i].IsAvailable) Missing.push_back(static_cast<int>(i));
  if (Missing.empty()) return;
  // A single missing entry needs no list to choose from: its replacement is asked for at once.
  if (Missing.size() == 1) {
    ReplaceDirectory(Missing.front(), SafeFormat(_("Replacement for %s"), {Task.Dirs[static_cast<size_t>(Missing.front())].VPath}));
    return;
  }
  std::vector<TTaggedEntry> Lines;
  for (const int Index : Missing) Lines.push_back({Task.Dirs[static_cast<size_t>(Index)].VPath, 1});
  if (!SelectListEntries(ToTPoint(CornerPos(btReplace, TCorner::BottomRight, QPoint(20, 10))),
                         _("Replace selected directories"),
                         _("Select which directories no longer available you want to replace"), _("Directories:"),
                         Lines))
    return;
  // Lines and Missing run in parallel, so the chosen line i belongs to row Missing[i]. Replacing
  // keeps every entry in its row, so the indexes collected above hold through the whole loop.
  for (size_t i = 0; i < Lines.size(); ++i)
    if ((Lines[i].Tag & 1) != 0) ReplaceDirectory(Missing[i], std::string());
}

// Removes all greyed entries without a question; copies already made of them are not touched.
// Generation goes up because the rows behind them move, and answers still under way were meant for
// the old rows.
void TSourcesPage::RemoveMissing() {
  const int Current = CurrentEntry();
  const size_t Before = Task.Dirs.size();
  std::erase_if(Task.Dirs, [](const TExtensionList& Entry) { return !Entry.IsAvailable; });
  if (Task.Dirs.size() == Before) return;
  ++Generation;
  Model->Reload();
  // The old row is kept within the new list: row 4 with 3 entries left becomes 2, and no row at
  // all (-1) becomes 0.
  if (!Task.Dirs.empty()) SelectEntry(std::min(std::max(Current, 0), static_cast<int>(Task.Dirs.size()) - 1));
  ShowSelection();
  ShowCounts();
  UpdateButtons();
  Change();
}

// Switched on, it sorts the list now and makes Insert keep the order later. Switched off, it
// leaves the entries as they stand. The flag is set even when there is nothing to sort yet.
void TSourcesPage::SetSortDirs(bool On) {
  SortDirs = On;
  if (!On || Task.Dirs.size() < 2) return;
  const int Current = CurrentEntry();
  const std::string CurrentPath = Current >= 0 ? Task.Dirs[static_cast<size_t>(Current)].VPath : std::string();
  std::ranges::stable_sort(Task.Dirs, [](const TExtensionList& A, const TExtensionList& B) {
    return CompareText(A.VPath, B.VPath) < 0;
  });
  // The answers still out name entries by their old places.
  ++Generation;
  Model->Reload();
  // The current entry moved with the sort, so it is looked up by its path. If that is not found,
  // the first row becomes current.
  const auto Found = std::ranges::find(Task.Dirs, CurrentPath, &TExtensionList::VPath);
  SelectEntry(Found == Task.Dirs.end() ? 0 : static_cast<int>(Found - Task.Dirs.begin()));
  ShowSelection();
  UpdateButtons();
  Change();
}

// Swaps the current entry with its neighbour: Delta -1 takes row 2 to row 1. At either end nothing
// moves. Generation stays as it is; a scan started for one of the two rows is dropped because it
// compares the path as well.
void TSourcesPage::MoveCurrent(int Delta) {
  // The user's own order ends the sorting.
  SortDirs = false;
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

// Takes the current entry out of the task, in steps: the worker finds out whether copies of this
// source exist that could be deleted, the user is asked, the entry goes, and then, if wanted, its
// copies are deleted by the worker. The entry is gone before the copies are, so a failed deletion
// does not bring it back.
void TSourcesPage::RemoveCurrent() {
  const int Index = CurrentEntry();
  if (Index < 0) return;
  // Whether the copies can be offered resolves the paths (a hung mount
  // must not freeze the window).
  const TBackupTaskData Copy = Task;
  const std::string VPath = Task.Dirs[static_cast<size_t>(Index)].VPath;
  const int Asked = Generation;
  // Keeps a second click from asking twice; the answer below restores the button through
  // UpdateButtons before it can leave early.
  RemBtn->setEnabled(false);
  Worker.Run<TSourceBackup>(
      [Copy, Index] { return SourceBackupOf(Copy, Index); },
      [this, Index, VPath, Asked](TSourceBackup Backup) {
        UpdateButtons();
        // Rows can shift without a new Generation, so the path must match too. Otherwise the
        // answer could remove another entry than the one the user meant.
        if (Asked != Generation || Index >= static_cast<int>(Task.Dirs.size()) ||
            Task.Dirs[static_cast<size_t>(Index)].VPath != VPath)
          return;
        const TPoint At = ToTPoint(CornerPos(RemBtn, TCorner::TopLeft));
        bool DeleteCopies = false;
        if (Backup.Offer) {
          // Three answers: Cancel keeps everything, Yes removes the entry and its copies, and
          // anything else removes only the entry.
          const TModalResult Answer = ConfirmDeleteDirectory(At, VPath, RemovePathDelimiter(Backup.Dir()));
          if (Answer == mrCancel) return;
          DeleteCopies = Answer == mrYes;
        } else {
          const std::string Question = _("Remove selected directory from task") + std::string("?") + "\r\n" + VPath;
          if (!ConfirmDialogAt(At, Question, mbYes, dmActiveForm)) return;
        }
        RemoveEntry(Index);
        if (!DeleteCopies) return;
        // A copy of the connection: passwords typed now serve this deletion only and do not get
        // into the task.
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

// Asks for the passwords that are missing, first for the server, then for the proxy. A login
// without a user name or with a stored password needs no question, nor does a proxy that is not
// used. False means a question was not answered, and the caller then gives up the deletion.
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

// The body runs before the members are destroyed, so the question is answered while the worker
// still exists.
TSourcesPage::~TSourcesPage() {
  // A deletion waiting for the certificate question goes on with No, so the
  // worker can be joined.
  FCertQuestion.Abort();
}

void TSourcesPage::RemoveEntry(int Index) {
  Model->beginRemoveRows(QModelIndex(), Index, Index);
  Task.Dirs.erase(Task.Dirs.begin() + Index);
  Model->endRemoveRows();
  // The entry that moved up becomes current, or the new last one: removing row 2 of 3 gives min(2,
  // 1) = 1. An emptied list gives -1, which SelectEntry ignores. If no entry is available, the
  // search below finds nothing and Next stays.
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
  // With no current entry each page gets -1 and shows none. Called after every change of the
  // current row or of the entry in it.
  const int Current = CurrentEntry();
  FSubDirs->ShowEntry(Current);
  FFiles->ShowEntry(Current);
  FTypes->ShowEntry(Current);
  FTypeLists->ShowEntry(Current);
  // Types belong to folder entries; single files are named by the filter.
  const bool Folder = Current < 0 || Task.Dirs[static_cast<size_t>(Current)].SubDirMode == sdmNormal;
  pcSelection->setTabVisible(spTypes, Folder);
}

// A request for a hidden page, such as the types of a single-file entry, is ignored.
void TSourcesPage::ShowSelectionPage(TSelectionPage Page) {
  if (pcSelection->isTabVisible(Page)) pcSelection->setCurrentIndex(Page);
}

void TSourcesPage::RebuildSubDirTree() { FSubDirs->Rebuild(); }

// The user changed the rules of the current entry on one of the pages. The scan is not forced, so
// a source of more than kAutoScanFiles files is only marked and waits for "Update view".
void TSourcesPage::SelectionEntryChanged(bool Rescan) {
  const int Current = CurrentEntry();
  if (Current < 0) return;
  Model->RowChanged(Current);
  ShowCounts();
  Change();
  if (Rescan) RescanEntry(Current);
}

// Counts an entry again in the worker. Force passes over the size limit but not over an
// unavailable folder. An entry that is not scanned gets DoUpdate, so CountShownEntry makes up for
// it when the entry is shown again.
void TSourcesPage::RescanEntry(int Index, bool Force) {
  if (Index < 0 || Index >= static_cast<int>(Task.Dirs.size())) return;
  const TExtensionList& Entry = Task.Dirs[static_cast<size_t>(Index)];
  if (!Entry.IsAvailable || (!Force && Entry.TCount > kAutoScanFiles)) {
    Task.Dirs[static_cast<size_t>(Index)].DoUpdate = true;
    return;
  }
  TDirScanOptions Options;
  Options.UseJunctions = Task.UseJunctions;
  // Rounded down to midnight of the local day: the days a rule counts start at the date, not at
  // the time of the scan.
  Options.Selection.Today = std::floor(FileTimeToLocalDateTimeDef(CurrentFileTime()));
  Options.Selection.LastBackupTime = Task.LastBackup;
  const int Asked = Generation;
  // Numbers the scans of each path. Two quick changes of the rules start rounds 1 and 2; when
  // round 1 answers, the stored number is already 2 and its counts are dropped, whichever finishes
  // first.
  const int Round = ++ScanRound[Entry.VPath];
  // The entry is captured by an explicit copy: a plain capture of the const reference would give a
  // const member, which the scan could not write to.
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
        // The row may hold another entry by now, after a move, an insertion or a removal; the path
        // tells. Only after that is the round looked up for it.
        if (Entry.VPath != Scanned.Entry.VPath || ScanRound[Entry.VPath] != Round) return;
        Entry.Include = std::move(Scanned.Entry.Include);
        Entry.Exclude = std::move(Scanned.Entry.Exclude);
        Entry.InclMode = Scanned.Entry.InclMode;
        Entry.TCount = Scanned.Entry.TCount;
        Entry.ICount = Scanned.Entry.ICount;
        Entry.ECount = Scanned.Entry.ECount;
        Entry.IBytes = Scanned.Entry.IBytes;
        Entry.EBytes = Scanned.Entry.EBytes;
        // Reached only with valid counts. After a failed or dropped scan the mark keeps the value
        // it had.
        Entry.DoUpdate = false;
        Model->RowChanged(Index);
        ShowCounts();
        // The types page shows these counts, but only those of the current entry.
        if (Index == CurrentEntry()) FTypes->ShowEntry(Index);
      });
}

// Counts the current entry if it is ticked and available. With Always false it does so only when
// its counts are marked as out of date, so walking through the list does not scan every folder
// again.
void TSourcesPage::CountShownEntry(bool Always) {
  const int Current = CurrentEntry();
  if (Current < 0) return;
  const TExtensionList& Entry = Task.Dirs[static_cast<size_t>(Current)];
  if (Entry.Selected && Entry.IsAvailable && (Always || Entry.DoUpdate)) RescanEntry(Current, true);
}

void TSourcesPage::EditNameFilter() {
  const int Current = CurrentEntry();
  if (Current < 0) return;
  TExtensionList& Entry = Task.Dirs[static_cast<size_t>(Current)];
  // The dialog works on a copy, so cancelling it leaves the entry's filter alone. The last
  // argument tells it whether the entry is one of single files.
  TTextFilter Filter = Entry.FFilter;
  if (!EditTextFilterAt(ToTPoint(CornerPos(FFiles, TCorner::TopLeft)), _("File name filter"), _("Files"), Filter,
                        true, Entry.SubDirMode == sdmFiles))
    return;
  Entry.FFilter = Filter;
  FFiles->ShowEntry(Current);
  SelectionEntryChanged(true);
}
