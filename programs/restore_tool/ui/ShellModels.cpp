/*
 * Supplies a tree view with folders, including those inside zip archives when wanted, and a table
 * view with the files of one folder. Tree nodes are filled on demand: hasChildren and canFetchMore
 * tell the view what to offer, fetchMore adds the children, and IndexOf uses the same fetch to
 * walk down to a path. Tree indexes carry raw node pointers, so nodes may go away only inside a
 * model reset. Archives are kept in one map, which FilesOf and fetchMore fill through Archive and
 * hasChildren only looks at. The table model just shows the list last handed to SetFiles.
 */
#include "programs/restore_tool/ui/ShellModels.h"

#include <QFileIconProvider>
#include <QFileInfo>
#include <QCursor>
#include <QGuiApplication>

#include "core/DisplayTexts.h"
#include "core/FileTimes.h"
#include "core/PathUtils.h"
#include "core/StringUtils.h"
#include "core/ZvSettings.h"
#include "platform/FileSystem.h"
#include "ui/common/UiTexts.h"

namespace zvrestore {

namespace {

// Built on the first call, not at program start, and then shared by both models.
const QFileIconProvider& Icons() {
  static const QFileIconProvider Provider;
  return Provider;
}

}  // namespace

// A node owns its children and knows its own place, so an index or a path is built without
// searching. Children are appended, or cleared all together, so Row stays equal to the position in
// the parent's list. The unique_ptr keeps a node's address fixed while that list grows, which the
// indexes rely on.
struct TShellTreeModel::TNode {
  enum TKind { nkDir, nkArchive, nkZipDir };
  std::string Name;
  TKind Kind = nkDir;
  TNode* Parent = nullptr;
  int Row = 0;
  bool Fetched = false;
  std::vector<std::unique_ptr<TNode>> Children;

  // The hidden root gives "", its child "/", and deeper nodes join the names above them: "b" below
  // "/" gives "/b", and "arc.zip" below that "/b/arc.zip". The check for "/" avoids a doubled
  // slash.
  std::string Path() const {
    if (!Parent) return "";
    if (!Parent->Parent) return "/";
    const std::string Up = Parent->Path();
    return Up == "/" ? "/" + Name : Up + "/" + Name;
  }
  TNode* Add(const std::string& AName, TKind AKind) {
    auto Child = std::make_unique<TNode>();
    Child->Name = AName;
    Child->Kind = AKind;
    Child->Parent = this;
    Child->Row = static_cast<int>(Children.size());
    Children.push_back(std::move(Child));
    return Children.back().get();
  }
};

// The hidden root counts as fetched from the start and holds the single visible node "/". Reload
// and IndexOf take that first child without a check, so it must exist for the model's whole life.
TShellTreeModel::TShellTreeModel(QObject* Parent) : QAbstractItemModel(Parent), FRoot(std::make_unique<TNode>()) {
  FRoot->Fetched = true;
  FRoot->Add("/", TNode::nkDir);
}

TShellTreeModel::~TShellTreeModel() = default;

void TShellTreeModel::SetZipAsFolders(bool On) {
  if (On == FZipAsFolders) return;
  FZipAsFolders = On;
  Reload();
}

void TShellTreeModel::Reload() {
  beginResetModel();
  // The "/" node itself stays; only what lies below it is dropped and marked unread, so the next
  // fetchMore reads the disk again.
  TNode* Top = FRoot->Children.front().get();
  Top->Children.clear();
  Top->Fetched = false;
  FArchives.clear();
  endResetModel();
}

TShellTreeModel::TNode* TShellTreeModel::NodeOf(const QModelIndex& Index) const {
  return Index.isValid() ? static_cast<TNode*>(Index.internalPointer()) : FRoot.get();
}

QModelIndex TShellTreeModel::IndexOfNode(TNode* Node) const {
  if (!Node || Node == FRoot.get()) return {};
  return createIndex(Node->Row, 0, Node);
}

// An entry holding nullptr records a failed read, which differs from no entry at all: later calls
// return nullptr without loading or signalling again.
const TZipFolderTree* TShellTreeModel::Archive(const std::string& Path) {
  auto It = FArchives.find(Path);
  if (It != FArchives.end()) return It->second.get();
  auto Tree = std::make_unique<TZipFolderTree>();
  std::string Error;
  QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
  const uint32_t Code = Tree->Load(Path, Error);
  // Put back before the failure signal, so that its receivers do not run under the wait cursor.
  QGuiApplication::restoreOverrideCursor();
  if (Code != 0) {
    FArchives[Path] = nullptr;
    emit ArchiveFailed(ToQ(Error));
    return nullptr;
  }
  return (FArchives[Path] = std::move(Tree)).get();
}

// Climbs from the node and puts each inner folder's name in front: from "a" in
// "/b/arc.zip/docs/a", Inner grows from "a" to "docs/a" until the archive node gives "/b/arc.zip".
// A file system folder ends the climb with false and leaves ArchivePath untouched.
bool TShellTreeModel::ArchiveOf(const QModelIndex& Index, std::string& ArchivePath, std::string& Inner) const {
  Inner.clear();
  for (const TNode* N = NodeOf(Index); N && N->Parent; N = N->Parent) {
    if (N->Kind == TNode::nkArchive) {
      ArchivePath = N->Path();
      return true;
    }
    if (N->Kind != TNode::nkZipDir) return false;
    Inner = Inner.empty() ? N->Name : N->Name + "/" + Inner;
  }
  return false;
}

std::string TShellTreeModel::PathOf(const QModelIndex& Index) const { return NodeOf(Index)->Path(); }

std::vector<TShellItem> TShellTreeModel::FilesOf(const QModelIndex& Index) {
  if (!Index.isValid()) return {};
  std::string ArchivePath, Inner;
  if (ArchiveOf(Index, ArchivePath, Inner)) {
    const TZipFolderTree* Tree = Archive(ArchivePath);
    return Tree ? Tree->Files(Inner) : std::vector<TShellItem>();
  }
  return ListFolderFiles(PathOf(Index), !FZipAsFolders);
}

QModelIndex TShellTreeModel::IndexOf(const std::string& Path) {
  std::string ArchivePath, Inner;
  const bool InZip = FZipAsFolders && SplitZipPath(Path, ArchivePath, Inner);
  TNode* Node = FRoot->Children.front().get();
  // Moves Node one level down to the child of that name. The fetch has to come first, as a folder
  // nobody has expanded has no children to compare yet.
  auto Descend = [&](const std::string& Name, bool AnyCase) {
    fetchMore(IndexOfNode(Node));
    for (const auto& Child : Node->Children) {
      if (Child->Name == Name || (AnyCase && SameText(Child->Name, Name))) {
        Node = Child.get();
        return true;
      }
    }
    return false;
  };
  // File system names, the archive's own among them, must match exactly; names inside the archive
  // may differ in case.
  for (const std::string& Part : PathComponents(InZip ? ArchivePath : Path))
    if (!Descend(Part, false)) return {};
  if (InZip)
    for (const std::string& Part : PathComponents(Inner))
      if (!Descend(Part, true)) return {};
  return IndexOfNode(Node);
}

QModelIndex TShellTreeModel::index(int Row, int Column, const QModelIndex& Parent) const {
  const TNode* P = NodeOf(Parent);
  if (Column != 0 || Row < 0 || Row >= static_cast<int>(P->Children.size())) return {};
  return createIndex(Row, 0, P->Children[static_cast<size_t>(Row)].get());
}

QModelIndex TShellTreeModel::parent(const QModelIndex& Index) const {
  if (!Index.isValid()) return {};
  // For "/" the parent is the hidden root, which IndexOfNode turns into an invalid index, Qt's
  // mark for a top-level item.
  return IndexOfNode(NodeOf(Index)->Parent);
}

// Counts just the children fetched so far, so an unread folder has 0 rows although hasChildren
// says true.
int TShellTreeModel::rowCount(const QModelIndex& Parent) const {
  if (Parent.column() > 0) return 0;
  return static_cast<int>(NodeOf(Parent)->Children.size());
}

int TShellTreeModel::columnCount(const QModelIndex&) const { return 1; }

QVariant TShellTreeModel::data(const QModelIndex& Index, int Role) const {
  if (!Index.isValid()) return {};
  const TNode* N = NodeOf(Index);
  if (Role == Qt::DisplayRole) return ToQ(N->Name);
  if (Role == Qt::DecorationRole) {
    if (N->Kind == TNode::nkArchive) return Icons().icon(QFileInfo(ToQ(N->Path())));
    return Icons().icon(QFileIconProvider::Folder);
  }
  return {};
}

bool TShellTreeModel::hasChildren(const QModelIndex& Parent) const {
  const TNode* N = NodeOf(Parent);
  if (N->Fetched) return !N->Children.empty();
  // An unread folder or archive claims to have children, since finding out would mean reading it;
  // fetchMore corrects this if it proves empty.
  if (N->Kind != TNode::nkZipDir) return true;
  // The archive was read with its parent: no need to guess.
  std::string ArchivePath, Inner;
  if (!ArchiveOf(Parent, ArchivePath, Inner)) return true;
  auto It = FArchives.find(ArchivePath);
  // Not in the map means not known, so the expander stays; a failed archive (nullptr) has no
  // folders to show.
  return It == FArchives.end() || (It->second && !It->second->Folders(Inner).empty());
}

bool TShellTreeModel::canFetchMore(const QModelIndex& Parent) const { return !NodeOf(Parent)->Fetched; }

void TShellTreeModel::fetchMore(const QModelIndex& Parent) {
  TNode* N = NodeOf(Parent);
  if (N->Fetched) return;
  // Set before the reading, so that a nested call for the same node returns at once, and left set
  // after a failure or an empty result, so that the view does not ask again.
  N->Fetched = true;
  std::vector<TShellItem> Items;
  TNode::TKind Kind = TNode::nkZipDir;
  std::string ArchivePath, Inner;
  if (N->Kind == TNode::nkDir) {
    Items = ListSubFolders(N->Path(), FZipAsFolders);
    Kind = TNode::nkDir;
  } else if (ArchiveOf(Parent, ArchivePath, Inner)) {
    if (const TZipFolderTree* Tree = Archive(ArchivePath)) Items = Tree->Folders(Inner);
  }
  if (Items.empty()) {
    // The expander goes away.
    emit dataChanged(Parent, Parent);
    return;
  }
  // The last row is inclusive: three items are announced as 0 to 2. An empty list would give -1,
  // hence the return above. Starting at 0 is right because an unfetched node has no children.
  beginInsertRows(Parent, 0, static_cast<int>(Items.size()) - 1);
  for (const TShellItem& Item : Items) N->Add(Item.Name, Item.IsArchive ? TNode::nkArchive : Kind);
  endInsertRows();
}

// --- The file view ------------------------------------------------------

TFolderFilesModel::TFolderFilesModel(QObject* Parent) : QAbstractTableModel(Parent) {}

// The reset makes attached views drop their old rows and indexes along with the old list.
void TFolderFilesModel::SetFiles(std::vector<TShellItem> Files) {
  beginResetModel();
  FFiles = std::move(Files);
  endResetModel();
}

std::string TFolderFilesModel::Name(int Row) const {
  if (Row < 0 || Row >= static_cast<int>(FFiles.size())) return "";
  return FFiles[static_cast<size_t>(Row)].Name;
}

// Compares names exactly, case included, and gives the first matching row or -1.
int TFolderFilesModel::Find(const std::string& Name) const {
  for (size_t I = 0; I < FFiles.size(); ++I)
    if (FFiles[I].Name == Name) return static_cast<int>(I);
  return -1;
}

// A table has no rows below a cell, so a valid parent gives 0 here and in columnCount.
int TFolderFilesModel::rowCount(const QModelIndex& Parent) const {
  return Parent.isValid() ? 0 : static_cast<int>(FFiles.size());
}

int TFolderFilesModel::columnCount(const QModelIndex& Parent) const { return Parent.isValid() ? 0 : 3; }

QVariant TFolderFilesModel::data(const QModelIndex& Index, int Role) const {
  if (!Index.isValid() || Index.row() >= static_cast<int>(FFiles.size())) return {};
  const TShellItem& F = FFiles[static_cast<size_t>(Index.row())];
  if (Role == Qt::DisplayRole) {
    switch (Index.column()) {
      case 0:
        return ToQ(F.Name);
      case 1:
        return ToQ(SizeToText(true, F.Size));
      default:
        return ToQ(FormatDateTime("yyyy-mm-dd hh:nn:ss", UnixToDateTime(static_cast<uint32_t>(F.Time))));
    }
  }
  if (Role == Qt::DecorationRole && Index.column() == 0) return Icons().icon(QFileIconProvider::File);
  if (Role == Qt::TextAlignmentRole && Index.column() == 1)
    return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
  return {};
}

QVariant TFolderFilesModel::headerData(int Section, Qt::Orientation Orientation, int Role) const {
  if (Orientation != Qt::Horizontal || Role != Qt::DisplayRole) return {};
  switch (Section) {
    case 0:
      return ZvTr("Name");
    case 1:
      return ZvTr("Size");
    default:
      return ZvTr("Date");
  }
}

}  // namespace zvrestore
