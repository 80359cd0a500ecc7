/*
 * Feeds the folder tree and the file table of the confirmation from the selection logic: both
 * models look their values up when Qt asks and keep little more than row positions, a note and
 * icons of their own. A tick arrives through setData, goes into the selection or the view, and is
 * then announced by dataChanged and a signal of the model. Ticks made elsewhere are not noticed
 * here, so the caller reports them through StatesChanged or TicksChanged. After the rows
 * themselves change, SetSelection or RowsReset has to follow.
 */
#include "ui/tasks/ConfirmFilesModel.h"

#include <QApplication>
#include <QColor>
#include <QStyle>

#include "ui/common/UiTexts.h"

namespace {

// A state other than kNodeAll and kNodePart counts as unticked, so a new node state would show as
// an empty box until it gets a case here.
Qt::CheckState CheckOf(int State) {
  switch (State) {
    case kNodeAll: return Qt::Checked;
    case kNodePart: return Qt::PartiallyChecked;
    default: return Qt::Unchecked;
  }
}

}  // namespace

// ---- Tree ----

TConfirmTreeModel::TConfirmTreeModel(QObject* Parent) : QAbstractItemModel(Parent) {}

// Notes each node's row under its parent once, because parent() needs it and would otherwise have
// to search the siblings. With top nodes 0 and 3, and nodes 1 and 2 as children of node 0,
// FRowInParent becomes 0, 0, 1, 1. The positions are a snapshot: a selection whose nodes change
// has to be set again.
void TConfirmTreeModel::SetSelection(TConfirmSelection* Selection) {
  beginResetModel();
  FSelection = Selection;
  FTop.clear();
  FRowInParent.clear();
  if (FSelection != nullptr) {
    FTop = FSelection->TopNodes();
    const auto& Nodes = FSelection->Nodes();
    FRowInParent.assign(Nodes.size(), 0);
    for (size_t I = 0; I < FTop.size(); ++I) FRowInParent[FTop[I]] = static_cast<int>(I);
    for (const auto& Node : Nodes) {
      for (size_t I = 0; I < Node.Children.size(); ++I)
        FRowInParent[Node.Children[I]] = static_cast<int>(I);
    }
  }
  endResetModel();
}

int TConfirmTreeModel::NodeOf(const QModelIndex& Index) const {
  if (!Index.isValid()) return -1;
  return static_cast<int>(Index.internalId());
}

// A node number outside the snapshot gives an invalid index, which Qt reads as the root. parent()
// relies on this for a node whose Parent is negative.
QModelIndex TConfirmTreeModel::IndexOf(int Node) const {
  if (FSelection == nullptr || Node < 0 || Node >= static_cast<int>(FRowInParent.size())) return {};
  return createIndex(FRowInParent[Node], 0, static_cast<quintptr>(Node));
}

void TConfirmTreeModel::StatesChanged() {
  if (FTop.empty()) return;
  // The views repaint what they show; the top rows stand for the rest.
  emit dataChanged(index(0, 0), index(static_cast<int>(FTop.size()) - 1, 0), {Qt::CheckStateRole});
}

// The node number travels in the index's internalId, so NodeOf gets the node back without walking
// the tree: with top nodes 0 and 3, row 1 carries 3.
QModelIndex TConfirmTreeModel::index(int Row, int Column, const QModelIndex& Parent) const {
  if (FSelection == nullptr || Column != 0 || Row < 0) return {};
  if (!Parent.isValid()) {
    if (Row >= static_cast<int>(FTop.size())) return {};
    return createIndex(Row, 0, static_cast<quintptr>(FTop[Row]));
  }
  const auto& Children = FSelection->Nodes()[NodeOf(Parent)].Children;
  if (Row >= static_cast<int>(Children.size())) return {};
  return createIndex(Row, 0, static_cast<quintptr>(Children[Row]));
}

QModelIndex TConfirmTreeModel::parent(const QModelIndex& Index) const {
  if (FSelection == nullptr || !Index.isValid()) return {};
  return IndexOf(FSelection->Nodes()[NodeOf(Index)].Parent);
}

int TConfirmTreeModel::rowCount(const QModelIndex& Parent) const {
  if (FSelection == nullptr) return 0;
  if (!Parent.isValid()) return static_cast<int>(FTop.size());
  if (Parent.column() != 0) return 0;
  return static_cast<int>(FSelection->Nodes()[NodeOf(Parent)].Children.size());
}

int TConfirmTreeModel::columnCount(const QModelIndex&) const { return 1; }

QVariant TConfirmTreeModel::data(const QModelIndex& Index, int Role) const {
  if (FSelection == nullptr || !Index.isValid()) return {};
  const int Node = NodeOf(Index);
  switch (Role) {
    case Qt::DisplayRole: return ToQ(FSelection->NodeText(Node));
    case Qt::AccessibleTextRole: return ToQ(FSelection->NodeSpokenText(Node));
    case Qt::CheckStateRole: return CheckOf(FSelection->Nodes()[Node].State);
    case Qt::DecorationRole: return QApplication::style()->standardIcon(QStyle::SP_DirIcon);
    case Qt::AccessibleDescriptionRole: return Node == FNoteNode ? FNote : QVariant();
    default: return {};
  }
}

// The value Qt passes is ignored, as the new state follows from the node's own: a fully ticked
// branch is cleared, a partly ticked or empty one is ticked whole. BranchSet goes out even when
// SetBranch refuses, so a listener learns of that too.
bool TConfirmTreeModel::setData(const QModelIndex& Index, const QVariant&, int Role) {
  if (FSelection == nullptr || !Index.isValid() || Role != Qt::CheckStateRole) return false;
  const int Node = NodeOf(Index);
  const bool Done = FSelection->SetBranch(Node, FSelection->Nodes()[Node].State != kNodeAll);
  StatesChanged();
  emit BranchSet(Done, Index);
  return Done;
}

// Emits no dataChanged; the note is found the next time the row's description is asked for. One
// node holds the note at a time, so a new one replaces the last.
void TConfirmTreeModel::SetRowNote(int Node, const QString& Note) {
  FNoteNode = Node;
  FNote = Note;
}

Qt::ItemFlags TConfirmTreeModel::flags(const QModelIndex& Index) const {
  if (!Index.isValid()) return Qt::NoItemFlags;
  return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable;
}

// ---- File rows ----

TConfirmFilesModel::TConfirmFilesModel(QObject* Parent) : QAbstractTableModel(Parent) {
  QStyle* Style = QApplication::style();
  FIcons[0] = Style->standardIcon(QStyle::SP_FileIcon);
  FIcons[1] = Style->standardIcon(QStyle::SP_FileLinkIcon);
  FIcons[2] = Style->standardIcon(QStyle::SP_DriveHDIcon);
  FIcons[3] = Style->standardIcon(QStyle::SP_DialogSaveButton);
  FIcons[4] = Style->standardIcon(QStyle::SP_DialogSaveButton);
  FIcons[5] = Style->standardIcon(QStyle::SP_DirIcon);
  FIcons[6] = Style->standardIcon(QStyle::SP_MessageBoxWarning);
}

void TConfirmFilesModel::SetView(TConfirmView* View) {
  beginResetModel();
  FView = View;
  endResetModel();
}

void TConfirmFilesModel::SetRowNote(int Row, const QString& Note) {
  FNoteRow = Row;
  FNote = Note;
}

void TConfirmFilesModel::RowsReset() {
  // The note is tied to a row number, and after a refill or a sort that number can belong to
  // another file.
  FNoteRow = -1;
  beginResetModel();
  endResetModel();
}

void TConfirmFilesModel::TicksChanged() {
  if (rowCount() == 0) return;
  emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1),
                   {Qt::CheckStateRole, Qt::BackgroundRole, Qt::DecorationRole});
}

int TConfirmFilesModel::rowCount(const QModelIndex& Parent) const {
  // Rows have no children here. Without the test on Parent a tree view would find the whole list
  // again below each row.
  if (FView == nullptr || Parent.isValid()) return 0;
  return static_cast<int>(FView->Rows().size());
}

int TConfirmFilesModel::columnCount(const QModelIndex& Parent) const {
  if (Parent.isValid()) return 0;
  return FView != nullptr && FView->DirMode() ? 2 : 3;
}

QVariant TConfirmFilesModel::data(const QModelIndex& Index, int Role) const {
  if (FView == nullptr || !Index.isValid()) return {};
  const int Row = Index.row();
  const TConfirmRow& R = FView->Rows()[Row];
  const bool IsError = R.Kind == ftError;
  switch (Role) {
    case Qt::DisplayRole:
      if (Index.column() == kColName) return ToQ(R.Name);
      if (Index.column() == kColDate) return ToQ(FView->RowTimeText(Row));
      return ToQ(FView->RowSizeText(Row));
    case Qt::CheckStateRole:
      // An invalid value makes Qt draw no box at all, whereas Unchecked would draw an empty one on
      // an error row.
      if (Index.column() != kColName || IsError) return {};
      return FView->RowSelected(Row) ? Qt::Checked : Qt::Unchecked;
    case Qt::DecorationRole:
      if (Index.column() != kColName) return {};
      // Two neighbouring image numbers share an icon: 6 and 7 both give FIcons[3]. With seven
      // icons, RowImage has to stay within 0 to 13.
      return FIcons[FView->RowImage(Row) / 2];
    case Qt::BackgroundRole:
      // Until SetTickedColor supplies a valid colour, ticked rows keep the normal background.
      if (!FView->RowSelected(Row) || !FTicked.isValid()) return {};
      return FTicked;
    case Qt::ToolTipRole: {
      const std::string Hint = FView->RowHint(Row);
      if (Hint.empty()) return {};
      return ToQ(Hint);
    }
    case Qt::TextAlignmentRole:
      if (Index.column() == kColSize) return QVariant(Qt::AlignRight | Qt::AlignVCenter);
      return {};
    case Qt::AccessibleDescriptionRole:
      if (Index.column() != kColName || Row != FNoteRow) return {};
      return FNote;
    default: return {};
  }
}

// Flips the row whatever value is passed, as the tree does. The whole row is announced without a
// role list, which tells Qt that anything in it may have changed, and RowToggled comes after that.
bool TConfirmFilesModel::setData(const QModelIndex& Index, const QVariant&, int Role) {
  if (FView == nullptr || !Index.isValid() || Role != Qt::CheckStateRole) return false;
  FView->ToggleRow(Index.row());
  emit dataChanged(index(Index.row(), 0), index(Index.row(), columnCount() - 1));
  emit RowToggled(Index.row());
  return true;
}

Qt::ItemFlags TConfirmFilesModel::flags(const QModelIndex& Index) const {
  if (!Index.isValid() || FView == nullptr) return Qt::NoItemFlags;
  Qt::ItemFlags Flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
  if (Index.column() == kColName && FView->Rows()[Index.row()].Kind != ftError)
    Flags |= Qt::ItemIsUserCheckable;
  return Flags;
}

QVariant TConfirmFilesModel::headerData(int Section, Qt::Orientation Orientation, int Role) const {
  if (Orientation != Qt::Horizontal || Role != Qt::DisplayRole) return {};
  switch (Section) {
    case kColName: return ZvTr("Name");
    case kColDate: return ZvTr("Date");
    default: return FView != nullptr ? ToQ(FView->SizeColumnTitle()) : ZvTr("Size");
  }
}
