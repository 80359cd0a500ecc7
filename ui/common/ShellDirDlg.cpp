/*
 * Lets the user pick a folder from a tree, a history field or typed text, with an optional list of
 * the files in it. The tree's current row and the text field are kept in step: a move in the tree
 * rewrites the field, and typing an existing folder moves the tree. The folder returned is the one
 * in the field. Since the tree model loads in the background, FPendingPath remembers the folder
 * asked for and KeepChosenFolder restores it after each change of rows, until the user picks
 * another. SelectFolder and SelectFolderEx at the end share one dialog, which keeps its settings
 * and history between calls.
 */
#include "ui/common/ShellDirDlg.h"

#include <QApplication>
#include <QButtonGroup>
#include <QEvent>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QGuiApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QScreen>
#include <QShortcut>
#include <QSortFilterProxyModel>
#include <QStyle>
#include <QTimer>

#include "core/ErrorTexts.h"
#include "core/FileScan.h"
#include "core/MessageBox.h"
#include "core/PathUtils.h"
#include "core/ShellUtils.h"
#include "core/ZvSettings.h"
#include "platform/Trash.h"
#include "ui/common/ChoiceButtons.h"
#include "ui/common/FormUtils.h"
#include "ui/common/InputStringDlg.h"
#include "ui/common/ListColumns.h"
#include "ui/common/SelectDlg.h"
#include "ui/common/UiTexts.h"
#include "ui_ShellDirDlg.h"

// The file list shows the files of one folder: no folders, and zip archives
// only when they are not shown in the tree.
class TFileListFilter : public QSortFilterProxyModel {
public:
  using QSortFilterProxyModel::QSortFilterProxyModel;

  // Both fields decide which rows pass, so the filter must run again after they change.
  void SetFolder(const QString& Folder, bool HideZip) {
    FFolder = Folder;
    FHideZip = HideZip;
    invalidateFilter();
  }

protected:
  // Only rows directly inside FFolder are judged. The paths are compared as text, so FFolder must
  // have the form filePath gives, without a slash at the end; otherwise no parent would match and
  // every row would pass.
  bool filterAcceptsRow(int Row, const QModelIndex& Parent) const override {
    auto* Model = static_cast<const QFileSystemModel*>(sourceModel());
    // The folders on the way to the shown one stay, or the view could not
    // reach it.
    if (Model->filePath(Parent) != FFolder) return true;
    const QModelIndex Entry = Model->index(Row, 0, Parent);
    if (Model->isDir(Entry)) return false;
    return !(FHideZip && Model->fileName(Entry).endsWith(QStringLiteral(".zip"), Qt::CaseInsensitive));
  }

private:
  QString FFolder;
  bool FHideZip = false;
};

namespace {

// The design size of the window and of the file panel.
constexpr int kDesignWidth = 801;
constexpr int kDesignHeight = 406;
constexpr int kFilePanelWidth = 390;

// A link to a folder counts as one, since QFileInfo follows links.
bool IsFolder(const QString& Path) { return !Path.isEmpty() && QFileInfo(Path).isDir(); }

// Strictly below: a folder is not below itself. The added slash keeps /home/ab from counting as
// below /home/a. The root is handled apart, because adding a slash to it would give two.
bool IsBelow(const QString& Path, const QString& Folder) {
  if (Folder == QStringLiteral("/")) return Path.startsWith('/') && Path != Folder;
  return Path.startsWith(Folder + '/');
}

}  // namespace

TShellDirDialog::TShellDirDialog(QWidget* Parent) : TZvDialog(Parent), ui(std::make_unique<Ui::TShellDirDialog>()) {
  ui->setupUi(this);
  SetButtonResult(ui->btbOK, mrOk);
  SetButtonResult(ui->btbCancel, mrCancel);

  const QStyle* Look = style();
  ui->spbDesktop->setIcon(Look->standardIcon(QStyle::SP_DesktopIcon));
  ui->spbMyFiles->setIcon(Look->standardIcon(QStyle::SP_DirHomeIcon));
  ui->spbComputer->setIcon(Look->standardIcon(QStyle::SP_ComputerIcon));
  ui->spbNetwork->setIcon(Look->standardIcon(QStyle::SP_DriveNetIcon));
  ui->spbHome->setIcon(Look->standardIcon(QStyle::SP_DirHomeIcon));
  ui->spbUp->setIcon(Look->standardIcon(QStyle::SP_FileDialogToParent));
  ui->spbNew->setIcon(Look->standardIcon(QStyle::SP_FileDialogNewFolder));

  TreeModel = new QFileSystemModel(this);
  TreeModel->setObjectName(QStringLiteral("TreeModel"));
  // The name filter works on files only, since Prepare always sets AllDirs. With
  // nameFilterDisables off, files that are not zip archives are left out instead of greyed.
  TreeModel->setNameFilters({QStringLiteral("*.zip")});
  TreeModel->setNameFilterDisables(false);
  // The model covers the whole file system; SetRoot only chooses which part of it the view shows.
  TreeModel->setRootPath(QStringLiteral("/"));
  ui->ShellTreeView->setModel(TreeModel);
  for (int Column = 1; Column < TreeModel->columnCount(); ++Column) ui->ShellTreeView->hideColumn(Column);
  ShowWholeNames(ui->ShellTreeView);
  ui->ShellTreeView->setSortingEnabled(true);
  ui->ShellTreeView->sortByColumn(0, Qt::AscendingOrder);

  // A second model, because Prepare gives the list other filters than the tree.
  ListModel = new QFileSystemModel(this);
  ListModel->setObjectName(QStringLiteral("ListModel"));
  ListFilter = new TFileListFilter(this);
  ListFilter->setSourceModel(ListModel);
  ui->ShellListView->setModel(ListFilter);
  ui->ShellListView->setSortingEnabled(true);
  ui->ShellListView->sortByColumn(0, Qt::AscendingOrder);
  ui->ShellListView->header()->setStretchLastSection(false);
  ui->ShellListView->viewport()->installEventFilter(this);
  // The columns fit the names once a folder's entries have been read.
  connect(ListModel, &QFileSystemModel::directoryLoaded, this, [this] { FitListColumns(); });

  // Retranslate and ShowMenu find these actions by their object names, so a name changed here must
  // be changed there too. The texts stay empty until Retranslate sets them.
  PopupMenu = new QMenu(this);
  PopupMenu->setObjectName(QStringLiteral("PopupMenu"));
  QAction* Create = PopupMenu->addAction(QString());
  Create->setObjectName(QStringLiteral("itmCreate"));
  QAction* Delete = PopupMenu->addAction(QString());
  Delete->setObjectName(QStringLiteral("itmDelete"));
  PopupMenu->addSeparator();
  QAction* Update = PopupMenu->addAction(QString());
  Update->setObjectName(QStringLiteral("itmUpdate"));
  QAction* Cancel = PopupMenu->addAction(QString());
  Cancel->setObjectName(QStringLiteral("cancel1"));
  connect(Create, &QAction::triggered, this, &TShellDirDialog::CreateFolder);
  connect(Delete, &QAction::triggered, this, &TShellDirDialog::DeleteFolder);
  connect(Update, &QAction::triggered, this, &TShellDirDialog::Refresh);
  connect(ui->ShellTreeView, &QTreeView::customContextMenuRequested, this, &TShellDirDialog::ShowMenu);

  const std::pair<QToolButton*, TRoot> Roots[] = {
      {ui->spbDesktop, rtDesktop}, {ui->spbMyFiles, rtDocuments}, {ui->spbComputer, rtComputer}, {ui->spbNetwork, rtNetwork}};
  // The places are one choice: a screen reader meets them as radio buttons,
  // as it meets the main window's page bar.
  auto* Places = new QButtonGroup(this);
  // The group is exclusive by default, so checking one button in SetRoot releases the others.
  for (const auto& [Button, Root] : Roots) Places->addButton(Button);
  ReadAsChoices(Places);
  for (const auto& [Button, Root] : Roots)
    connect(Button, &QToolButton::clicked, this, [this, Root = Root] {
      // Forgotten first, or KeepChosenFolder would bring back the folder chosen before the click.
      FPendingPath.clear();
      SetRoot(Root);
    });
  connect(ui->spbHome, &QToolButton::clicked, this, &TShellDirDialog::GoHome);
  connect(ui->spbUp, &QToolButton::clicked, this, &TShellDirDialog::GoUp);
  connect(ui->spbNew, &QToolButton::clicked, this, &TShellDirDialog::CreateFolder);
  connect(ui->cbxFiles, &QCheckBox::toggled, this, &TShellDirDialog::ShowFiles);
  connect(ui->cbxSelectedDir, &QComboBox::textActivated, this, [this](const QString& Text) { NavigateTo(Text); });
  // textEdited comes only from the user's typing. The text that TreeSelectionChanged puts into the
  // field does not raise it, so the two do not call each other in a circle.
  connect(ui->cbxSelectedDir->lineEdit(), &QLineEdit::textEdited, this, &TShellDirDialog::DirTextEdited);
  connect(ui->ShellTreeView->selectionModel(), &QItemSelectionModel::currentChanged, this,
          &TShellDirDialog::TreeSelectionChanged);
  // The model reads folders in the background and rebuilds the rows of a
  // folder it reads again; the current row may then move to a neighbour.
  // Once a folder is read, the folder asked for is shown again, and the
  // folder the picker chose stays chosen until the user picks another: a
  // question to delete it must never name a folder beside it.
  const auto KeepLater = [this] { QTimer::singleShot(0, this, &TShellDirDialog::KeepChosenFolder); };
  // The call waits for the event loop, when the model has finished the change it is reporting.
  // Several signals may queue several calls; once the row is right, the later ones only scroll.
  for (auto Signal : {&QAbstractItemModel::rowsRemoved, &QAbstractItemModel::rowsInserted})
    connect(TreeModel, Signal, this, KeepLater);
  connect(TreeModel, &QAbstractItemModel::layoutChanged, this, KeepLater);
  connect(TreeModel, &QFileSystemModel::directoryLoaded, this, KeepLater);
  connect(ui->ShellTreeView, &QTreeView::pressed, this, [this] { FPendingPath.clear(); });
  ui->ShellTreeView->installEventFilter(this);

  const std::pair<QKeySequence, QToolButton*> Keys[] = {
      {QKeySequence(Qt::CTRL | Qt::Key_C), ui->spbComputer}, {QKeySequence(Qt::CTRL | Qt::Key_D), ui->spbMyFiles},
      {QKeySequence(Qt::CTRL | Qt::Key_H), ui->spbHome},     {QKeySequence(Qt::CTRL | Qt::Key_N), ui->spbNew},
      {QKeySequence(Qt::CTRL | Qt::Key_T), ui->spbDesktop},  {QKeySequence(Qt::CTRL | Qt::Key_U), ui->spbUp},
      {QKeySequence(Qt::CTRL | Qt::Key_W), ui->spbNetwork},
  };
  for (const auto& [Key, Button] : Keys) {
    auto* Shortcut = new QShortcut(Key, this);
    connect(Shortcut, &QShortcut::activated, Button, [Button] {
      // A shortcut takes the same way as a click. The test keeps it from reaching a place whose
      // button is hidden, such as the network without a folder.
      if (Button->isVisible() && Button->isEnabled()) Button->click();
    });
  }
  connect(new QShortcut(QKeySequence(Qt::Key_F5), this), &QShortcut::activated, this, &TShellDirDialog::Refresh);

  ui->spbNetwork->setVisible(IsFolder(RootPath(rtNetwork)));
  ui->PanelRight->resize(ScaleByMonitor(kFilePanelWidth, this), ui->PanelRight->height());
  // Starting values, used when LoadFromIni is not called or finds nothing: before scaling the tree
  // gets 801 - 390 = 411 and the file list 390.
  FSettings.Height = ScaleByMonitor(kDesignHeight, this);
  FSettings.FileWidth = ScaleByMonitor(kFilePanelWidth, this);
  FSettings.DirWidth = ScaleByMonitor(kDesignWidth - kFilePanelWidth, this);
  ApplySettings();
  // Comes after the menu has been built, because it looks up the menu's actions and uses them
  // without a test for null.
  Retranslate();
}

TShellDirDialog::~TShellDirDialog() = default;

void TShellDirDialog::Retranslate() {
  const QString Title = windowTitle();
  ui->retranslateUi(this);
  setWindowTitle(Title);
  PopupMenu->findChild<QAction*>(QStringLiteral("itmCreate"))->setText(ZvTr("Create folder"));
  PopupMenu->findChild<QAction*>(QStringLiteral("itmDelete"))->setText(ZvTr("Delete folder"));
  PopupMenu->findChild<QAction*>(QStringLiteral("itmUpdate"))->setText(ZvTr("Update"));
  PopupMenu->findChild<QAction*>(QStringLiteral("cancel1"))->setText(ZvTr("Cancel"));
  if (!FDefaultDir.isEmpty()) ui->spbHome->setToolTip(ZvTr("Default: ") + FDefaultDir);
}

// ---- Settings ----

void TShellDirDialog::LoadFromIni(const std::string& IniName, const std::string& Section) {
  // Stored before the load, so that SaveSettings writes to the same place even when there was
  // nothing to read.
  FIniName = IniName;
  FIniSection = Section;
  FSettings.Left = x();
  if (!LoadShellDirSettings(IniName, Section, FSettings)) return;
  ApplySettings();
}

// A stored Top of 0 stands for no stored position and centres the window, whatever Left holds.
// Setting the check box may run ShowFiles through its toggled signal.
void TShellDirDialog::ApplySettings() {
  FillHistory();
  SetPosition(FSettings.Top == 0 ? kScreenCentrePos : TPoint{FSettings.Left, FSettings.Top});
  ui->Splitter->setSizes({FSettings.DirWidth, FSettings.FileWidth});
  ui->PanelLeft->resize(FSettings.DirWidth, ui->PanelLeft->height());
  ui->PanelRight->resize(FSettings.FileWidth, ui->PanelRight->height());
  ui->cbxFiles->setChecked(FSettings.FileView);
}

// Must run while the window is still shown, as done does it: a panel counts as visible only then.
// With the file list closed, FileWidth keeps the width it last had.
void TShellDirDialog::SaveSettings() {
  FSettings.Top = frameGeometry().top();
  FSettings.Left = frameGeometry().left();
  FSettings.Height = height();
  FSettings.DirWidth = ui->PanelLeft->width();
  if (ui->PanelRight->isVisible()) FSettings.FileWidth = ui->PanelRight->width();
  FSettings.FileView = ui->cbxFiles->isChecked();
  // A settings file that cannot be written costs only the picker's memory.
  SaveShellDirSettings(FIniName, FIniSection, FSettings);
}

void TShellDirDialog::ResetPosition() {
  FSettings.Top = 50;
  FSettings.Left = 50;
  SetPosition(TPoint{50, 50});
}

// Clearing and refilling the box changes the text in its field, so the text is saved and put back.
void TShellDirDialog::FillHistory() {
  const QString Text = ui->cbxSelectedDir->currentText();
  ui->cbxSelectedDir->clear();
  for (const std::string& Dir : FSettings.History) ui->cbxSelectedDir->addItem(ToQ(Dir));
  ui->cbxSelectedDir->setEditText(Text);
}

// ---- Roots and navigation ----

QString TShellDirDialog::RootPath(TRoot Root) const {
  // A place may have no folder on this system, so callers test the result before they use it.
  switch (Root) {
    case rtDesktop: return ToQ(GetDesktopFolder());
    case rtDocuments: return ToQ(GetDocumentsFolder());
    case rtComputer: return QStringLiteral("/");
    case rtNetwork: return ToQ(GetNetworkFolder());
  }
  return QStringLiteral("/");
}

// Gives only the network or the whole computer, never the desktop or the documents folder. A
// folder inside the documents is thus shown in the full tree, with its parents in reach.
TShellDirDialog::TRoot TShellDirDialog::RootFor(const QString& Path) const {
  const QString Network = RootPath(rtNetwork);
  return !Network.isEmpty() && (Path == Network || IsBelow(Path, Network)) ? rtNetwork : rtComputer;
}

// Buttons is indexed by Root, so its order must be that of the TRoot values. setChecked does not
// emit clicked, so the handler that calls this is not run again. A place without a folder falls
// back to the root of the file system.
void TShellDirDialog::SetRoot(TRoot Root) {
  FRoot = Root;
  QToolButton* Buttons[] = {ui->spbDesktop, ui->spbMyFiles, ui->spbComputer, ui->spbNetwork};
  Buttons[Root]->setChecked(true);
  QString Path = RootPath(Root);
  if (!IsFolder(Path)) Path = QStringLiteral("/");
  ui->ShellTreeView->setRootIndex(TreeModel->index(Path));
}

// Path should lie within the tree's present root, which is why callers that may leave it call
// SetRoot first. FPendingPath is set before the row changes, so a reload in between comes back to
// this folder. If the model does not know the path, the earlier choice stays.
void TShellDirDialog::SelectFolder(const QString& Path) {
  const QModelIndex Index = TreeModel->index(Path);
  if (!Index.isValid()) return;
  FPendingPath = Path;
  SetCurrentIndexQuietly(ui->ShellTreeView, Index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  ui->ShellTreeView->expand(Index);
  ui->ShellTreeView->scrollTo(Index, QAbstractItemView::PositionAtCenter);
}

// An empty text means the default folder, and without one the desktop opens with nothing chosen. A
// folder that does not exist is replaced by the documents folder, then by the current directory.
void TShellDirDialog::NavigateTo(QString Text) {
  if (Text.isEmpty()) Text = FDefaultDir;
  if (Text.isEmpty()) {
    SetRoot(rtDesktop);
    FPendingPath.clear();
    ui->ShellTreeView->setCurrentIndex(QModelIndex());
    ui->ShellTreeView->selectionModel()->clearSelection();
    return;
  }
  // The tree's paths have no slash at the end, so /home/ becomes /home and compares equal to them.
  // The root alone keeps its slash.
  if (Text.size() > 1 && Text.endsWith('/')) Text.chop(1);
  if (!IsFolder(Text)) {
    Text = ToQ(GetDocumentsFolder());
    if (!IsFolder(Text)) Text = QDir::currentPath();
  }
  SetRoot(RootFor(Text));
  SelectFolder(Text);
}

// Puts the current row back on the folder asked for. A folder that is gone from the disk is
// forgotten; one that the model cannot find yet stays pending for the next signal.
void TShellDirDialog::KeepChosenFolder() {
  if (FPendingPath.isEmpty()) return;
  if (!QFileInfo::exists(FPendingPath)) {
    FPendingPath.clear();
    return;
  }
  const QModelIndex Index = TreeModel->index(FPendingPath);
  if (!Index.isValid()) return;
  if (ui->ShellTreeView->currentIndex() != Index) ui->ShellTreeView->setCurrentIndex(Index);
  ui->ShellTreeView->scrollTo(Index, QAbstractItemView::PositionAtCenter);
}

QString TShellDirDialog::TreePath() const {
  const QModelIndex Current = ui->ShellTreeView->currentIndex();
  return Current.isValid() ? TreeModel->filePath(Current) : QString();
}

// An existing folder in the field goes before the one in the tree; while the typed text is no
// folder, the tree's counts.
QString TShellDirDialog::CurrentPath() const {
  const QString Text = ui->cbxSelectedDir->currentText();
  return IsFolder(Text) ? Text : TreePath();
}

// Runs for moves by the user and by the code alike. The file list follows only while it is
// visible; ShowFiles loads it when it opens.
void TShellDirDialog::TreeSelectionChanged() {
  const QString Path = TreePath();
  // Typing in the field moves the tree; the typed text stays as it is.
  if (!FTyping) ui->cbxSelectedDir->setEditText(Path);
  UpdateOkButton();
  UpdateHint();
  if (ui->PanelRight->isVisible()) SetListFolder(Path);
}

// The tree moves once the text names an existing folder, so a half-typed name leaves it where it
// is. FTyping must cover SelectFolder, because currentChanged arrives during that call and would
// otherwise overwrite the text being typed.
void TShellDirDialog::DirTextEdited(const QString& Text) {
  FTyping = true;
  if (IsFolder(Text)) {
    SetRoot(RootFor(Text));
    SelectFolder(Text);
  }
  FTyping = false;
  UpdateOkButton();
  UpdateHint();
}

// While the field shows the tree's own path, the model answers: a zip archive in the tree is no
// folder and disables OK, and so does an empty field with no row chosen. Any other text is looked
// up on disk.
void TShellDirDialog::UpdateOkButton() {
  const QModelIndex Current = ui->ShellTreeView->currentIndex();
  const bool TreeFolder = Current.isValid() && TreeModel->isDir(Current);
  const QString Text = ui->cbxSelectedDir->currentText();
  ui->btbOK->setEnabled(Text == TreePath() ? TreeFolder : IsFolder(Text));
}

void TShellDirDialog::UpdateHint() {
  const QString Text = ui->cbxSelectedDir->currentText();
  ui->laVolHint->setText(IsFolder(Text) ? ToQ(FreeSpaceHint(FromQ(Text))) : QString());
}

// ---- The file list ----

void TShellDirDialog::ShowFiles(bool Show) {
  // Once the window is shown, a hidden check box means the caller wants no file list. Before that
  // the call goes through, so that a stored setting can take effect.
  if (!ui->cbxFiles->isVisible() && isVisible()) return;
  const int Left = ui->PanelLeft->width();
  const int Right = FSettings.FileWidth > 0 ? FSettings.FileWidth : ScaleByMonitor(kFilePanelWidth, this);
  // What the window needs around the splitter. With a window of 801, a splitter of 781, a tree of
  // 391, a handle of 5 and a list of 390, the window grows to 20 + 391 + 5 + 390 = 806; closing
  // the list makes it 20 + 391 = 411.
  const int Frame = width() - ui->Splitter->width();
  ui->PanelRight->setVisible(Show);
  if (Show) {
    // The window grows first, so the splitter does not share the growth out.
    resize(Frame + Left + ui->Splitter->handleWidth() + Right, height());
    ui->Splitter->setSizes({Left, Right});
    SetListFolder(TreePath());
  } else {
    if (ui->PanelRight->width() > 0 && isVisible()) FSettings.FileWidth = ui->PanelRight->width();
    resize(Frame + Left, height());
  }
  // The field goes back to the tree's folder, also when other text had been typed.
  const QString Path = TreePath();
  if (!Path.isEmpty()) ui->cbxSelectedDir->setEditText(Path);
  UpdateHint();
  UpdateOkButton();
}

void TShellDirDialog::SetListFolder(const QString& Path) {
  if (Path.isEmpty() || !IsFolder(Path)) {
    ui->ShellListView->setRootIndex(ListFilter->mapFromSource(ListModel->index(QStringLiteral("/"))));
    return;
  }
  // The filter must know the new folder before the index is mapped. When going from /a to /a/b,
  // the old filter rejects b as a folder inside /a, and mapFromSource would give an invalid index.
  ListModel->setRootPath(Path);
  // The tree's filter holds Files only when Prepare was told to show zip archives among the
  // folders; the list then leaves them out.
  ListFilter->SetFolder(Path, !TreeModel->nameFilters().isEmpty() && TreeModel->filter().testFlag(QDir::Files));
  ui->ShellListView->setRootIndex(ListFilter->mapFromSource(ListModel->index(Path)));
  FitListColumns();
}

void TShellDirDialog::FitListColumns() { FitNameColumn(ui->ShellListView, {12, 15, 17}); }

// The events are only observed and still go on to the base class, so the key also moves the tree.
bool TShellDirDialog::eventFilter(QObject* Watched, QEvent* Event) {
  if (Watched == ui->ShellListView->viewport() && Event->type() == QEvent::Resize) FitListColumns();
  // A key in the tree is the user choosing.
  if (Watched == ui->ShellTreeView && Event->type() == QEvent::KeyPress) FPendingPath.clear();
  return TZvDialog::eventFilter(Watched, Event);
}

// ---- The call ----

void TShellDirDialog::Prepare(const std::string& ATitle, bool Hidden, bool FileView, bool ZipAsFiles,
                              const std::string& HomeDir, const std::string& Dir) {
  setWindowTitle(ToQ(ATitle));
  // Without its end slash the default folder compares equal to the paths of the tree.
  FDefaultDir = ToQ(RemovePathDelimiter(HomeDir));
  const QDir::Filters Shown = Hidden ? QDir::Hidden | QDir::System : QDir::Filters();
  // Zip archives that are no files appear among the folders.
  TreeModel->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot | Shown | (ZipAsFiles ? QDir::Filters() : QDir::Files));
  ListModel->setFilter(QDir::AllDirs | QDir::Files | QDir::NoDotAndDotDot | Shown);
  ui->cbxSelectedDir->setEditText(QString());
  NavigateTo(ToQ(Dir));
  // Filled by hand, because NavigateTo may have settled on another folder than Dir, and because
  // currentChanged does not come when the tree already stood on that folder in the last call.
  ui->cbxSelectedDir->setEditText(TreePath());
  UpdateHint();
  UpdateOkButton();
  ui->cbxFiles->setVisible(FileView);
  // The check box keeps its state while hidden, so a call without FileView does not lose the
  // user's setting.
  const bool Files = FileView && ui->cbxFiles->isChecked();
  ui->PanelRight->setVisible(Files);
  const int Frame = layout()->contentsMargins().left() + layout()->contentsMargins().right();
  const int Left = FSettings.DirWidth > 0 ? FSettings.DirWidth : ui->PanelLeft->width();
  // Never below what the controls need, so the window opens where it is
  // placed for its real size.
  const QSize Least = minimumSizeHint();
  // With margins of 10 on each side, a tree of 411, a handle of 5 and a list of 390, the width is
  // 20 + 411 = 431 without files and 826 with them.
  resize(std::max(Least.width(), Frame + Left + (Files ? ui->Splitter->handleWidth() + FSettings.FileWidth : 0)),
         std::max(Least.height(), FSettings.Height > 0 ? FSettings.Height : height()));
  ui->Splitter->setSizes({Left, FSettings.FileWidth});
  if (Files) SetListFolder(TreePath());
  ui->spbHome->setVisible(!FDefaultDir.isEmpty());
  ui->spbHome->setToolTip(ZvTr("Default: ") + FDefaultDir);
  FillHistory();
}

// Dir is written only on OK and then ends with a slash. It may name a folder that does not exist
// yet, because Enter accepts any text in the field, so the caller must be ready for that.
bool TShellDirDialog::Execute(const std::string& ATitle, bool Hidden, bool FileView, bool ZipAsFiles,
                              const std::string& HomeDir, std::string& Dir) {
  Prepare(ATitle, Hidden, FileView, ZipAsFiles, HomeDir, Dir);
  if (TZvDialog::Execute() != mrOk) return false;
  Dir = AddPathDelimiter(FromQ(ui->cbxSelectedDir->currentText()));
  return true;
}

// Between Prepare and showing, the tree may have lost the folder while loading, so it is chosen
// again. Scrolling is repeated now that the view is on screen.
void TShellDirDialog::showEvent(QShowEvent* Event) {
  TZvDialog::showEvent(Event);
  const QString Text = ui->cbxSelectedDir->currentText();
  if (IsFolder(Text) && Text != TreePath()) SelectFolder(Text);
  if (ui->ShellTreeView->currentIndex().isValid()) ui->ShellTreeView->scrollTo(ui->ShellTreeView->currentIndex());
  ui->ShellTreeView->setFocus();
}

void TShellDirDialog::keyPressEvent(QKeyEvent* Event) {
  // Enter chooses the folder in the field, also one that does not exist yet.
  const bool Enter = Event->key() == Qt::Key_Return || Event->key() == Qt::Key_Enter;
  if (Enter && Event->modifiers() == Qt::NoModifier) {
    if (!ui->cbxSelectedDir->currentText().isEmpty()) done(mrOk);
    // Enter with an empty field is used up here, so that it does not reach the base class.
    return;
  }
  TZvDialog::keyPressEvent(Event);
}

// The OK button and Enter both end here, so the history is kept in one place. Position and widths
// are saved after Cancel too, and before the base class closes the window.
void TShellDirDialog::done(int Result) {
  if (Result == mrOk) {
    AddFolderToHistory(FSettings.History, FromQ(ui->cbxSelectedDir->currentText()));
    FillHistory();
  }
  SaveSettings();
  TZvDialog::done(Result);
}

// ---- Buttons and menu ----

void TShellDirDialog::GoUp() {
  // With nothing chosen the whole computer is shown, and at the root of the file system nothing
  // moves.
  const QString Current = TreePath();
  if (Current.isEmpty()) {
    SetRoot(rtComputer);
  } else if (Current != QStringLiteral("/")) {
    const QString Parent = ToQ(ParentDirectory(FromQ(Current)));
    // Within the root the tree just moves up; above it the root changes.
    const QString Root = TreeModel->filePath(ui->ShellTreeView->rootIndex());
    // A parent equal to the root counts as outside, because the view shows only what lies inside
    // its root. From /a/b with the root /a, the parent /a needs a wider root before it can be
    // chosen.
    if (IsBelow(Parent, Root)) {
      SelectFolder(Parent);
    } else {
      SetRoot(RootFor(Parent));
      SelectFolder(Parent);
    }
  }
  ui->ShellTreeView->setFocus();
}

// A folder must also be executable, which on Unix means it may be entered. If it fails, it is
// taken out of the history in both spellings, with and without the slash at the end.
void TShellDirDialog::GoHome() {
  const QFileInfo Info(FDefaultDir);
  if (!Info.isDir() || !Info.isExecutable()) {
    ErrorDialog(SafeFormat(_("Directory not found:\r\n%s!"), {FromQ(FDefaultDir)}));
    RemoveFolderFromHistory(FSettings.History, FromQ(FDefaultDir));
    RemoveFolderFromHistory(FSettings.History, AddPathDelimiter(FromQ(FDefaultDir)));
    FillHistory();
  } else {
    SetRoot(RootFor(FDefaultDir));
    SelectFolder(FDefaultDir);
  }
  ui->ShellTreeView->setFocus();
}

// The new folder goes into the chosen one, or into the tree's root when none is chosen. The
// delimiter is removed before the selection, so that a name typed with a slash at the end still
// compares equal to the tree's path.
void TShellDirDialog::CreateFolder() {
  QString Base = TreePath();
  if (Base.isEmpty()) Base = TreeModel->filePath(ui->ShellTreeView->rootIndex());
  std::string Name;
  if (InputStringSuffixAtUi(kDefaultDialogPos, FromQ(Base), _("New subdirectory:"), {}, Name) && !Name.empty()) {
    const std::string Path = CombinePath(FromQ(Base), Name);
    if (ForceDirectories(Path)) {
      SetRoot(RootFor(ToQ(Path)));
      SelectFolder(ToQ(RemovePathDelimiter(Path)));
    } else {
      ErrorDialog(SafeFormat(_("Could not create directory:\r\n%s!"), {Path}));
    }
  }
  ui->ShellTreeView->setFocus();
}

// The root of the file system and zip archives shown in the tree are refused. Dir is copied at the
// start, because GoUp changes what TreePath returns.
void TShellDirDialog::DeleteFolder() {
  const QString Path = TreePath();
  if (Path.isEmpty() || Path == QStringLiteral("/") || !TreeModel->isDir(ui->ShellTreeView->currentIndex())) return;
  const std::string Dir = FromQ(Path);
  // The focus starts on Cancel: Enter alone deletes nothing.
  const int Choice = ButtonSelectDialog(_("Delete directory"), SafeFormat(_("Delete \"%s\""), {Dir}), mtConfirmation,
                                        TFontStyles{fsBold}, {_("Definitely"), _("To Trash")}, "", 0, 2, "");
  if (Choice < 0) return;
  // Leaves the folder before it disappears: the tree and FPendingPath then stand on the parent,
  // and no later reload tries to keep the deleted folder chosen.
  GoUp();
  // The choice is the index of the button: 0 is Definitely, which deletes for good, and 1 is To
  // Trash.
  if (Choice == 1) {
    if (MoveToTrash(Dir) == 0) InfoDialog(SafeFormat(_("%s moved to the Trash!"), {Dir}));
    else ErrorDialog(SafeFormat(_("Error deleting directory:\r\n%s!"), {Dir}));
  } else {
    TDeleteTreeCounts Counts;
    if (DeleteDirectoryTree(Dir, true, Counts))
      InfoDialog(SafeFormat(_("%u directories with %u files deleted!"), {Counts.Folders, Counts.Files}));
    else ErrorDialog(SafeFormat(_("Error deleting directory:\r\n%s!"), {Dir}));
  }
  Refresh();
}

void TShellDirDialog::Refresh() {
  // The models follow the file system themselves; the hint is asked anew.
  UpdateHint();
  UpdateOkButton();
}

// The row under the pointer becomes current first, because the menu's actions work on the current
// row. A click on empty space keeps the row that was chosen. popup returns at once, and the
// actions run later through their signals.
void TShellDirDialog::ShowMenu(const QPoint& Pos) {
  const QModelIndex At = ui->ShellTreeView->indexAt(Pos);
  if (At.isValid()) ui->ShellTreeView->setCurrentIndex(At);
  Refresh();
  const QString Path = TreePath();
  PopupMenu->findChild<QAction*>(QStringLiteral("itmDelete"))
      ->setEnabled(!Path.isEmpty() && Path != QStringLiteral("/") && TreeModel->isDir(ui->ShellTreeView->currentIndex()));
  PopupMenu->popup(ui->ShellTreeView->viewport()->mapToGlobal(Pos));
}

// ---- The program's picker ----

namespace {

// A QPointer turns null when the dialog is deleted, so the next call makes a new one instead of
// using a dead pointer.
QPointer<TShellDirDialog> gFolderDialog;
std::string gFolderIniName;
std::string gFolderIniSection;

}  // namespace

bool SelectFolder(const std::string& ATitle, bool Hidden, bool FileView, const std::string& HomeDir,
                  std::string& Dir) {
  return SelectFolderEx(ATitle, Hidden, FileView, true, HomeDir, Dir);
}

// The dialog is made on first use and then kept, and it is asked to delete itself when the
// application is about to quit. The settings are read only when it is made.
bool SelectFolderEx(const std::string& ATitle, bool Hidden, bool FileView, bool ZipAsFiles,
                    const std::string& HomeDir, std::string& Dir) {
  if (!gFolderDialog) {
    gFolderDialog = new TShellDirDialog;
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, gFolderDialog, &QObject::deleteLater);
    gFolderDialog->LoadFromIni(gFolderIniName, gFolderIniSection);
  }
  return gFolderDialog->Execute(ATitle, Hidden, FileView, ZipAsFiles, HomeDir, Dir);
}

// Must be called before the first folder is picked. Once the dialog exists, new names have no
// effect on it.
void SetFolderDialogIni(const std::string& IniName, const std::string& Section) {
  gFolderIniName = IniName;
  gFolderIniSection = Section;
}
