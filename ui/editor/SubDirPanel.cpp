/*
 * Shows the folders of one source entry as a tree of tick boxes and lets the user tag them by hand
 * or by pattern. FTree holds the nodes and decides the tags; each tree item carries only a pointer
 * to its node, so whatever rebuilds FTree must be followed by Refill before the items are used
 * again. User actions go to FTree first, then the boxes are drawn anew from the nodes, and
 * EntryChanged tells listeners last. Filling is set while code writes to the items, so that these
 * writes are not taken for clicks.
 */
#include "ui/editor/SubDirPanel.h"

#include <QApplication>
#include <QGridLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "core/MessageBox.h"
#include "core/PathUtils.h"
#include "core/Prompts.h"
#include "core/Translate.h"
#include "ui/common/FormUtils.h"
#include "ui/common/ShowFilesDlg.h"
#include "ui/common/StatWind.h"
#include "ui/common/UiTexts.h"

namespace {

// The model's node behind a tree item.
constexpr int kNodeRole = Qt::UserRole;

// The pointer is stored as a number in the item's data. An item without that data yields 0 and so
// null, as a null item does. The pointer does not keep the node alive.
TSubDirNode* NodeOf(const QTreeWidgetItem* Item) {
  return Item ? reinterpret_cast<TSubDirNode*>(Item->data(0, kNodeRole).value<quintptr>()) : nullptr;
}

Qt::CheckState CheckOf(int Image) {
  if (IsTaggedImage(Image)) return Qt::Checked;
  return IsPartialImage(Image) ? Qt::PartiallyChecked : Qt::Unchecked;
}

// Pattern walks keep the window painting, but take no input meanwhile:
// the walk works on the entry the user would be changing.
void KeepPainting() { QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents); }

}  // namespace

TSubDirPanel::TSubDirPanel(TBackupTaskData& ATask, QWidget* Parent) : QWidget(Parent), Task(ATask) {
  setObjectName(QStringLiteral("tsSubDirs"));
  rbAllExcept = new QRadioButton(ZvTr("All except tagged"), this);
  rbAllExcept->setObjectName(QStringLiteral("rbAllExcept"));
  rbTaggedOnly = new QRadioButton(ZvTr("Tagged only"), this);
  rbTaggedOnly->setObjectName(QStringLiteral("rbTaggedOnly"));
  DirTreeView = new QTreeWidget(this);
  DirTreeView->setObjectName(QStringLiteral("DirTreeView"));
  DirTreeView->setHeaderHidden(true);
  DirTreeView->setColumnCount(1);
  DirTreeView->setToolTip(ZvTr("Select subdirectories"));
  DirTreeView->setAccessibleName(ZvTr("Select subdirectories"));
  // Whole rows would look the same in one column, but a screen reader's
  // action on a row of a deeper level then selects the row counted from the
  // top at the folder's place among its siblings: another folder gets ticked.
  DirTreeView->setSelectionBehavior(QAbstractItemView::SelectItems);
  // F11 and Space on the tree are handled in eventFilter before the tree sees them.
  DirTreeView->installEventFilter(this);
  DirTreeView->setContextMenuPolicy(Qt::CustomContextMenu);
  // The menu acts on the current item; At only decides where it opens. The path is copied into the
  // action, so showing the files does not depend on the node still being there.
  connect(DirTreeView, &QWidget::customContextMenuRequested, this, [this](const QPoint& At) {
    const TSubDirNode* Node = NodeOf(DirTreeView->currentItem());
    if (!Node) return;
    const std::string Dir = FTree.GetNodePath(*Node);
    QMenu Menu(this);
    Menu.setObjectName(QStringLiteral("pmSubDirs"));
    QAction* Show = Menu.addAction(ZvTr("Show files of su&bdirectory ..."));
    Show->setObjectName(QStringLiteral("itmShowfiles"));
    connect(Show, &QAction::triggered, this, [this, Dir] {
      TShowFilesDialog Dialog(this);
      Dialog.Show(std::string(), Dir);
    });
    Menu.exec(DirTreeView->viewport()->mapToGlobal(At));
  });

  gbDirFilters = new QGroupBox(ZvTr("Directory filters"), this);
  gbDirFilters->setObjectName(QStringLiteral("gbDirFilters"));
  DirFilterList = new QListWidget(gbDirFilters);
  DirFilterList->setObjectName(QStringLiteral("DirFilterList"));
  DirFilterList->setSelectionMode(QAbstractItemView::ExtendedSelection);
  DirFilterList->setToolTip(ZvTr("Predefined filters for subdirectories"));
  DirFilterList->setAccessibleName(ZvTr("Predefined filters for subdirectories"));
  auto Button = [this](const char* Name, const QString& Text, const QString& Hint) {
    auto* B = new QPushButton(Text, gbDirFilters);
    B->setObjectName(QString::fromLatin1(Name));
    B->setAutoDefault(false);
    B->setToolTip(Hint);
    return B;
  };
  EditDirFilterBtn = Button("EditDirFilterBtn", ZvTr("Edit"), ZvTr("Edit directory filter"));
  ApplyDirFilterBtn = Button("ApplyDirFilterBtn", ZvTr("Apply"), ZvTr("Apply selected filters to subdirectories"));
  RemDirFilterBtn = Button("RemDirFilterBtn", ZvTr("Remove"), ZvTr("Remove selected filters"));
  auto* FilterLayout = new QGridLayout(gbDirFilters);
  FilterLayout->addWidget(DirFilterList, 0, 0, 4, 1);
  FilterLayout->addWidget(EditDirFilterBtn, 0, 1);
  FilterLayout->addWidget(ApplyDirFilterBtn, 1, 1);
  FilterLayout->addWidget(RemDirFilterBtn, 2, 1);
  FilterLayout->setRowStretch(3, 1);

  auto* Modes = new QHBoxLayout();
  Modes->addWidget(rbAllExcept);
  Modes->addWidget(rbTaggedOnly);
  Modes->addStretch();
  auto* Layout = new QGridLayout(this);
  Layout->addLayout(Modes, 0, 0);
  Layout->addWidget(DirTreeView, 1, 0);
  Layout->addWidget(gbDirFilters, 0, 1, 2, 1);
  Layout->setColumnStretch(0, 3);
  Layout->setColumnStretch(1, 2);

  // A change of mode fires toggled on both buttons, one going off and one going on. Reacting only
  // to the one going on handles the change once.
  connect(rbAllExcept, &QRadioButton::toggled, this, [this](bool On) {
    if (On) ModeClicked(false);
  });
  connect(rbTaggedOnly, &QRadioButton::toggled, this, [this](bool On) {
    if (On) ModeClicked(true);
  });
  // Qt has already flipped the box when this signal arrives. ToggleItem then asks the model and
  // rewrites the boxes from its answer.
  connect(DirTreeView, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* Item, int) {
    if (!Filling) ToggleItem(Item);
  });
  // Children are loaded on demand: ExpandNode lets the model fill in the node, then the items
  // below are thrown away and made again from it. Pointers to items below an expanded one
  // therefore do not survive its expansion. The handler has finished when setExpanded returns,
  // which FindItem relies on.
  connect(DirTreeView, &QTreeWidget::itemExpanded, this, [this](QTreeWidgetItem* Item) {
    if (Filling) return;
    TSubDirNode* Node = NodeOf(Item);
    if (!Node) return;
    FTree.ExpandNode(*Node);
    Filling = true;
    qDeleteAll(Item->takeChildren());
    AddChildItems(Item, *Node);
    Filling = false;
  });
  // A row selected through a screen reader becomes the one Space toggles.
  connect(DirTreeView, &QTreeWidget::itemSelectionChanged, this, [this] {
    // Comparing with the current item first avoids setting it again when the selection already
    // followed it, as with the arrow keys.
    const QList<QTreeWidgetItem*> Selected = DirTreeView->selectedItems();
    if (Selected.size() == 1 && DirTreeView->currentItem() != Selected.front())
      DirTreeView->setCurrentItem(Selected.front());
  });
  connect(EditDirFilterBtn, &QPushButton::clicked, this, [this] { EditFilters(); });
  connect(ApplyDirFilterBtn, &QPushButton::clicked, this, [this] { ApplyFilters(); });
  connect(RemDirFilterBtn, &QPushButton::clicked, this, [this] { RemoveFilters(); });
  connect(DirFilterList, &QListWidget::itemDoubleClicked, this,
          [this](QListWidgetItem* Item) { EditPattern(DirFilterList->row(Item)); });
  // Starts in the state without an entry: empty tree, hidden mode buttons, disabled filter
  // buttons.
  ShowEntry(-1);
}

QWidget* TSubDirPanel::FilterList() const { return DirFilterList; }

// Looks the entry up at each call instead of keeping a pointer, since Task.Dirs may move its
// elements when it grows. The result is null when Current is out of range, for instance 2 with two
// entries.
TExtensionList* TSubDirPanel::Entry() const {
  return Current >= 0 && Current < static_cast<int>(Task.Dirs.size()) ? &Task.Dirs[static_cast<size_t>(Current)]
                                                                        : nullptr;
}

void TSubDirPanel::ShowEntry(int Index) {
  Current = Index;
  // Links are followed only when the task uses them and does not also ignore them; with both
  // options set the result is false. This must be set before the tree is built below.
  FTree.UseJunctions = Task.UseJunctions && !Task.IgnoreJunctions;
  TExtensionList* Shown = Entry();
  if (!Shown) {
    // An index past the end is forgotten, so that a list growing later does not bring up an entry
    // nobody asked for.
    Current = -1;
    FTree.ClearSubDirTree();
    ShowFilterList({});
  } else {
    // The tree of a folder that cannot be read now stays empty; its tags
    // are kept as they are.
    FTree.ClearSubDirTree();
    // The result is used as row numbers of the filter list, which ShowFilterList fills from the
    // same Task.DirFilters, so the order of both agrees.
    const std::vector<int> Selected =
        FTree.ShowSubDirTree(*Shown, Task.DirFilters, Shown->IsAvailable, [] { KeepPainting(); });
    ShowFilterList(Selected);
  }
  const bool Folder = Shown && Shown->SubDirMode == sdmNormal;
  rbAllExcept->setVisible(Folder);
  rbTaggedOnly->setVisible(Folder);
  // Setting the buttons fires toggled and so ModeClicked, which returns at once because the entry
  // already has that mode. Showing an entry thus never counts as a change of it.
  rbAllExcept->setChecked(!Shown || !Shown->IncludeDirs);
  rbTaggedOnly->setChecked(Shown && Shown->IncludeDirs);
  for (QWidget* W : std::initializer_list<QWidget*>{EditDirFilterBtn, ApplyDirFilterBtn, RemDirFilterBtn})
    W->setEnabled(Shown != nullptr);
  Refill();
}

// Reads the link options again, as FTree keeps its own copy of them. The filter list and its
// selection stay as they are, and no signal is sent.
void TSubDirPanel::Rebuild() {
  if (!Entry()) return;
  FTree.UseJunctions = Task.UseJunctions && !Task.IgnoreJunctions;
  FTree.RebuildSubDirTree();
  Refill();
}

// Refills from the task, so texts changed only in the list box by EditPattern are lost here. Rows
// outside the list are skipped: with three patterns, {0, 3} selects just the first.
void TSubDirPanel::ShowFilterList(const std::vector<int>& Selected) {
  DirFilterList->clear();
  for (const std::string& Pattern : Task.DirFilters) DirFilterList->addItem(ToQ(Pattern));
  for (int Row : Selected)
    if (Row >= 0 && Row < DirFilterList->count()) DirFilterList->item(Row)->setSelected(true);
}

// Makes all items anew, which also drops the current item and closes the folders below the root.
// Without a root the tree stays empty.
void TSubDirPanel::Refill() {
  Filling = true;
  DirTreeView->clear();
  if (TSubDirNode* Root = FTree.Root()) {
    auto* Item = new QTreeWidgetItem(DirTreeView, QStringList(ToQ(Root->Text)));
    Item->setData(0, kNodeRole, QVariant::fromValue(reinterpret_cast<quintptr>(Root)));
    Item->setIcon(0, style()->standardIcon(QStyle::SP_DirIcon));
    AddChildItems(Item, *Root);
    ShowStates(Item);
    // Expanded while Filling is still set, so the itemExpanded handler does not build the children
    // a second time.
    Item->setExpanded(true);
  }
  Filling = false;
}

// Goes down only through nodes the model already holds; deeper ones come when the user expands.
// Callers must have set Filling, because setting data on an item in the tree fires itemChanged.
void TSubDirPanel::AddChildItems(QTreeWidgetItem* Item, TSubDirNode& Node) {
  for (const std::unique_ptr<TSubDirNode>& Child : Node.Children) {
    auto* ChildItem = new QTreeWidgetItem(Item, QStringList(ToQ(Child->Text)));
    ChildItem->setData(0, kNodeRole, QVariant::fromValue(reinterpret_cast<quintptr>(Child.get())));
    // The link icon is for nodes whose LinkName is set and differs from their Directory. Data may
    // be null, which gives the plain folder icon.
    ChildItem->setIcon(0, style()->standardIcon(Child->Data && !Child->Data->LinkName.empty() &&
                                                        Child->Data->LinkName != Child->Data->Directory
                                                    ? QStyle::SP_DirLinkIcon
                                                    : QStyle::SP_DirIcon));
    // The arrow follows the model, not the items: a folder whose children are not loaded yet has
    // no child items, and without an arrow the user could not open it to load them.
    ChildItem->setChildIndicatorPolicy(Child->HasChildren() ? QTreeWidgetItem::ShowIndicator
                                                            : QTreeWidgetItem::DontShowIndicatorWhenChildless);
    AddChildItems(ChildItem, *Child);
  }
  ShowStates(Item);
}

// The boxes and state texts of Item and every item below it, from the model.
void TSubDirPanel::ShowStates(QTreeWidgetItem* Item) {
  // The old value is put back at the end, because this method calls itself and also runs inside
  // Refill. Setting plain false would end the caller's guard too early.
  const bool Was = Filling;
  Filling = true;
  if (TSubDirNode* Node = NodeOf(Item)) {
    const bool Locked = Node->Data && Node->Data->Locked;
    Qt::ItemFlags Flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    // A locked folder shows its state, but a click on its box changes nothing. Space still reaches
    // ToggleItem, where the model decides.
    if (!Locked) Flags |= Qt::ItemIsUserCheckable;
    Item->setFlags(Flags);
    Item->setCheckState(0, CheckOf(Node->ImageIndex));
    const QString State = ToQ(TagStateText(Node->ImageIndex));
    Item->setData(0, Qt::AccessibleDescriptionRole, State);
    Item->setToolTip(0, State.isEmpty() ? ToQ(Node->Data ? Node->Data->Directory : Node->Text)
                                        : ToQ(Node->Text) + QStringLiteral(" - ") + State);
  }
  for (int i = 0; i < Item->childCount(); ++i) ShowStates(Item->child(i));
  Filling = Was;
}

// Walks down from the root by names, compared with case. Empty parts are skipped, so "a//b/" finds
// the same item as "a/b", and an empty path gives the root. Folders opened on the way stay open,
// even when the search ends in null.
QTreeWidgetItem* TSubDirPanel::FindItem(const std::string& Path) const {
  QTreeWidgetItem* Item = DirTreeView->topLevelItem(0);
  if (!Item) return nullptr;
  std::string Rest = Path;
  while (!Rest.empty()) {
    const size_t Slash = Rest.find('/');
    const std::string Name = Rest.substr(0, Slash);
    Rest = Slash == std::string::npos ? std::string() : Rest.substr(Slash + 1);
    if (Name.empty()) continue;
    // Expanding loads the children through the itemExpanded handler, so the search below must come
    // after it.
    if (!Item->isExpanded()) Item->setExpanded(true);
    QTreeWidgetItem* Found = nullptr;
    for (int i = 0; i < Item->childCount() && !Found; ++i)
      if (Item->child(i)->text(0) == ToQ(Name)) Found = Item->child(i);
    if (!Found) return nullptr;
    Item = Found;
  }
  return Item;
}

// Serves clicks, Space and outside callers alike. When the model refuses, the item is still
// redrawn, since a click has already flipped its box and it would otherwise show a tag the model
// does not have.
void TSubDirPanel::ToggleItem(QTreeWidgetItem* Item) {
  TSubDirNode* Node = NodeOf(Item);
  if (!Node || !Entry()) return;
  if (FTree.ToggleSubDirTag(*Node)) {
    // The model changed tags up and down the tree, and the entry forgot
    // its patterns.
    ShowStates(DirTreeView->topLevelItem(0));
    ShowFilterList({});
    emit EntryChanged(true);
  } else {
    ShowStates(Item);
  }
  // Item is used once more after the signal, so a slot of EntryChanged must leave the items of
  // this tree in place.
  DirTreeView->scrollToItem(Item);
  DirTreeView->setCurrentItem(Item);
}

bool TSubDirPanel::eventFilter(QObject* Watched, QEvent* Event) {
  // F11 tells the state of the selected folder here, not the window's hint.
  if (Watched == DirTreeView && Event->type() == QEvent::ShortcutOverride &&
      static_cast<QKeyEvent*>(Event)->key() == Qt::Key_F11) {
    // Accepting the override makes Qt deliver F11 as an ordinary key press to the tree, handled
    // below, instead of firing a shortcut.
    Event->accept();
    return true;
  }
  if (Watched == DirTreeView && Event->type() == QEvent::KeyPress) {
    auto* Key = static_cast<QKeyEvent*>(Event);
    QTreeWidgetItem* Item = DirTreeView->currentItem();
    if (Key->key() == Qt::Key_F11 && Item) {
      if (TSubDirNode* Node = NodeOf(Item)) MessageDialog(SubDirInfoText(Node->Text, Node->ImageIndex), mdtCustom);
      return true;
    }
    // The key is consumed here, as the tree's own handling of Space would flip the box again.
    // Shift+Space is left to the tree.
    if (Key->key() == Qt::Key_Space && !(Key->modifiers() & Qt::ShiftModifier) && Item) {
      ToggleItem(Item);
      return true;
    }
  }
  return QWidget::eventFilter(Watched, Event);
}

void TSubDirPanel::ModeClicked(bool TaggedOnly) {
  TExtensionList* Shown = Entry();
  // The comparison with IncludeDirs stops calls that come from ShowEntry setting the buttons,
  // which would otherwise ask for a new count each time an entry is shown.
  if (!Shown || Shown->SubDirMode != sdmNormal || Shown->IncludeDirs == TaggedOnly) return;
  FTree.SetTaggedOnly(TaggedOnly);
  Refill();
  emit EntryChanged(true);
}

// With nothing selected, all patterns count as chosen: of three patterns, selecting one gives that
// one, selecting none gives all three. Texts come from the list box, so one changed by EditPattern
// is used as it reads there.
std::vector<std::string> TSubDirPanel::ChosenPatterns() const {
  std::vector<std::string> Chosen;
  for (int i = 0; i < DirFilterList->count(); ++i)
    if (DirFilterList->item(i)->isSelected()) Chosen.push_back(FromQ(DirFilterList->item(i)->text()));
  if (Chosen.empty())
    for (int i = 0; i < DirFilterList->count(); ++i) Chosen.push_back(FromQ(DirFilterList->item(i)->text()));
  return Chosen;
}

void TSubDirPanel::ApplyFilters() {
  if (!Entry()) return;
  TStatusWindow Status(window());
  Status.ShowStatus(kDefaultDialogPos, "Zembra - " + FromQ(window()->windowTitle()), _("Applying directory filters"),
                    false, 50);
  const std::vector<std::string> Chosen = ChosenPatterns();
  // KeepPainting runs during the walk, so the status window and the page are drawn while clicks
  // and keys wait.
  FTree.ApplyDirFilterSelection(Chosen, [] { KeepPainting(); });
  Refill();
  Status.hide();
  emit EntryChanged(true);
}

void TSubDirPanel::RemoveFilters() {
  TExtensionList* Shown = Entry();
  if (!Shown) return;
  TStatusWindow Status(window());
  Status.ShowStatus(kDefaultDialogPos, "Zembra - " + FromQ(window()->windowTitle()), _("Applying directory filters"),
                    false, 50);
  const std::vector<std::string> Chosen = ChosenPatterns();
  // FTree returns the rows to be selected afterwards. ShowFilterList needs them after the call,
  // because it clears the list and with it the old selection.
  const std::vector<int> Selected = FTree.RemoveDirFilterSelection(Chosen, Task.DirFilters, [] { KeepPainting(); });
  Refill();
  ShowFilterList(Selected);
  Status.hide();
  emit EntryChanged(true);
}

// The dialog works on a copy, so cancelling leaves the task's patterns alone. Accepting changes
// the list only, not the tags of the shown entry, hence Changed and not EntryChanged.
void TSubDirPanel::EditFilters() {
  std::vector<std::string> Patterns = Task.DirFilters;
  int Index = DirFilterList->currentRow();
  const TPoint At = ToTPoint(CornerPos(EditDirFilterBtn, TCorner::TopRight, QPoint(20, 0)));
  if (!EditListEntries(At, _("Patterns for directory selection"), _("Text pattern:"), Patterns, true, true, Index))
    return;
  Task.DirFilters = Patterns;
  ShowFilterList({});
  // The list may be shorter than before or empty, so the row is checked again.
  if (Index >= 0 && Index < DirFilterList->count()) DirFilterList->setCurrentRow(Index);
  emit Changed();
}

void TSubDirPanel::EditPattern(int Row) {
  if (Row < 0 || Row >= DirFilterList->count()) return;
  // Changes only the list box: the task's pattern list changes through
  // "Edit", so a pattern applied from this text is dropped from the entry
  // when it is shown again and the list does not hold it.
  std::string Text = FromQ(DirFilterList->item(Row)->text());
  if (!InputStringAt(ToTPoint(CornerPos(EditDirFilterBtn, TCorner::TopLeft)), std::string(), _("Directory filters"),
                     Text))
    return;
  DirFilterList->item(Row)->setText(ToQ(Text));
  // Leaves only the edited row selected, so that a following "Apply" uses this pattern alone.
  DirFilterList->clearSelection();
  DirFilterList->item(Row)->setSelected(true);
  emit Changed();
}
