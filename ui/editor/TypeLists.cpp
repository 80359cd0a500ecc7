#include "ui/editor/TypeLists.h"

#include <QGridLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSortFilterProxyModel>
#include <QTreeView>
#include <QVBoxLayout>
#include <algorithm>

#include "core/DisplayTexts.h"
#include "core/Translate.h"
#include "ui/common/UiTexts.h"

namespace {

enum TColumn { colType, colCount, colSize, colCountOf };

// The position of a row in its type list.
constexpr int kListIndexRole = Qt::UserRole;

}  // namespace

// ---- The model ----

int TTypeListModel::rowCount(const QModelIndex& Parent) const {
  const TExtTypeList* Types = List();
  return Parent.isValid() || !Types ? 0 : Types->Count();
}

int TTypeListModel::columnCount(const QModelIndex& Parent) const { return Parent.isValid() ? 0 : colCountOf; }

QVariant TTypeListModel::data(const QModelIndex& Index, int Role) const {
  const TExtTypeList* Types = List();
  if (!Types || !Index.isValid() || Index.row() >= Types->Count()) return {};
  const TExtTypeList::TItem& Item = (*Types)[Index.row()];
  if (Role == kListIndexRole) return Index.row();
  if (Role == Qt::TextAlignmentRole && Index.column() != colType)
    return QVariant(static_cast<int>(Qt::AlignRight | Qt::AlignVCenter));
  if (Role != Qt::DisplayRole && Role != Qt::EditRole) return {};
  switch (Index.column()) {
    case colType:
      // Files without an extension.
      return Item.Name == "<ohne>" ? ZvTr("<none>") : ToQ(Item.Name);
    case colCount:
      return Role == Qt::EditRole ? QVariant(Item.Data.FileCount) : QVariant(QString::number(Item.Data.FileCount));
    default:
      return Role == Qt::EditRole ? QVariant(static_cast<qlonglong>(Item.Data.SizeCount))
                                  : QVariant(ToQ(SizeToText(true, Item.Data.SizeCount)));
  }
}

QVariant TTypeListModel::headerData(int Section, Qt::Orientation Orientation, int Role) const {
  if (Orientation != Qt::Horizontal || Role != Qt::DisplayRole) return {};
  switch (Section) {
    case colType:
      return ZvTr("Type");
    case colCount:
      return ZvTr("Count");
    default:
      return ZvTr("Size");
  }
}

// ---- The panel ----

TTypesPanel::TTypesPanel(TBackupTaskData& ATask, QWidget* Parent) : QGroupBox(Parent), Task(ATask) {
  setObjectName(QStringLiteral("gbTypes"));
  setTitle(ZvTr("File types"));
  rbOnly = new QRadioButton(ZvTr("Only t&hese"), this);
  rbOnly->setObjectName(QStringLiteral("rbOnly"));
  rbExcept = new QRadioButton(ZvTr("All e&xcept"), this);
  rbExcept->setObjectName(QStringLiteral("rbExcept"));

  auto View = [this](const char* Name, TTypeListModel* Model, QSortFilterProxyModel*& Proxy, const QString& Label) {
    Proxy = new QSortFilterProxyModel(this);
    Proxy->setSourceModel(Model);
    Proxy->setSortRole(Qt::EditRole);
    Proxy->setSortCaseSensitivity(Qt::CaseInsensitive);
    auto* V = new QTreeView(this);
    V->setObjectName(QString::fromLatin1(Name));
    V->setModel(Proxy);
    V->setRootIsDecorated(false);
    V->setUniformRowHeights(true);
    V->setSelectionMode(QAbstractItemView::ExtendedSelection);
    V->setSortingEnabled(true);
    V->sortByColumn(colType, Qt::AscendingOrder);
    V->header()->setStretchLastSection(false);
    V->header()->setSectionResizeMode(colType, QHeaderView::Stretch);
    V->setAccessibleName(Label);
    return V;
  };
  IncludeModel = new TTypeListModel(
      [this]() -> const TExtTypeList* { return Entry() ? &Entry()->Include : nullptr; }, this);
  ExcludeModel = new TTypeListModel(
      [this]() -> const TExtTypeList* { return Entry() ? &Entry()->Exclude : nullptr; }, this);
  lvInclude = View("lvInclude", IncludeModel, IncludeProxy, ZvTr("Back up only these file types"));
  lvExclude = View("lvExclude", ExcludeModel, ExcludeProxy, ZvTr("Never back up these file types"));
  auto* lblInclude = new QLabel(ZvTr("Bac&k up only these file types"), this);
  lblInclude->setObjectName(QStringLiteral("lblInclude"));
  lblInclude->setBuddy(lvInclude);
  auto* lblExclude = new QLabel(ZvTr("Never back up these file types"), this);
  lblExclude->setObjectName(QStringLiteral("lblExclude"));
  lblExclude->setBuddy(lvExclude);

  auto Button = [this](const char* Name, const char* Arrow, const QString& Hint) {
    auto* B = new QPushButton(QString::fromLatin1(Arrow), this);
    B->setObjectName(QString::fromLatin1(Name));
    B->setAutoDefault(false);
    B->setToolTip(Hint);
    B->setAccessibleName(Hint);
    return B;
  };
  AusBtn = Button("AusBtn", ">", ZvTr("Exclude selected file types"));
  AnBtn = Button("AnBtn", "<", ZvTr("Include selected file types"));
  AlleAusBtn = Button("AlleAusBtn", ">>", ZvTr("Exclude all file types"));
  AlleAnBtn = Button("AlleAnBtn", "<<", ZvTr("Include all file types"));
  auto* Moves = new QVBoxLayout();
  Moves->addStretch();
  for (QPushButton* B : {AusBtn, AnBtn, AlleAusBtn, AlleAnBtn}) Moves->addWidget(B);
  Moves->addStretch();

  auto* Layout = new QGridLayout(this);
  Layout->addWidget(rbOnly, 0, 0);
  Layout->addWidget(rbExcept, 0, 2);
  Layout->addWidget(lblInclude, 1, 0);
  Layout->addWidget(lblExclude, 1, 2);
  Layout->addWidget(lvInclude, 2, 0);
  Layout->addLayout(Moves, 2, 1);
  Layout->addWidget(lvExclude, 2, 2);
  Layout->setColumnStretch(0, 1);
  Layout->setColumnStretch(2, 1);

  connect(AnBtn, &QPushButton::clicked, this, [this] { MoveSelected(true); });
  connect(AusBtn, &QPushButton::clicked, this, [this] { MoveSelected(false); });
  connect(AlleAnBtn, &QPushButton::clicked, this, [this] { MoveAll(true); });
  connect(AlleAusBtn, &QPushButton::clicked, this, [this] { MoveAll(false); });
  connect(lvExclude, &QTreeView::doubleClicked, this, [this] { MoveSelected(true); });
  connect(lvInclude, &QTreeView::doubleClicked, this, [this] { MoveSelected(false); });
  connect(rbOnly, &QRadioButton::toggled, this, [this](bool On) {
    TExtensionList* E = Entry();
    if (Showing || !E) return;
    E->InclMode = On ? buInclude : buExclude;
    emit Changed();
  });
  ShowEntry(-1);
}

TExtensionList* TTypesPanel::Entry() const {
  if (Current < 0 || Current >= static_cast<int>(Task.Dirs.size())) return nullptr;
  return &Task.Dirs[static_cast<size_t>(Current)];
}

void TTypesPanel::ShowEntry(int Index) {
  Current = Index;
  Refill(std::nullopt, std::nullopt);
}

void TTypesPanel::Refill(std::optional<int> SelectInclude, std::optional<int> SelectExclude) {
  Showing = true;
  IncludeModel->Reload();
  ExcludeModel->Reload();
  const TExtensionList* E = Entry();
  // Only a folder entry has types to choose; a type filter decides them
  // itself.
  const bool Usable = E && E->SubDirMode == sdmNormal;
  const bool Free = Usable && E->EFilter.Mode() == fmOff;
  setEnabled(Usable);
  for (QWidget* W : std::initializer_list<QWidget*>{rbOnly, rbExcept, AnBtn, AusBtn, AlleAnBtn, AlleAusBtn})
    W->setEnabled(Free);
  const bool Include = E && (E->EFilter.Mode() != fmOff ? E->EFilter.Mode() == fmInclude : E->InclMode == buInclude);
  rbOnly->setChecked(Include);
  rbExcept->setChecked(!Include);
  if (SelectInclude) SelectRow(lvInclude, IncludeProxy, *SelectInclude);
  if (SelectExclude) SelectRow(lvExclude, ExcludeProxy, *SelectExclude);
  Showing = false;
}

void TTypesPanel::SelectRow(QTreeView* View, QSortFilterProxyModel* Proxy, int ListIndex) {
  // Not negative: the type at that list position; negative v: row -v - 1,
  // or the last row when there are fewer.
  const int Rows = Proxy->rowCount();
  if (Rows == 0) return;
  QModelIndex Row;
  if (ListIndex >= 0) {
    for (int r = 0; r < Rows && !Row.isValid(); ++r) {
      const QModelIndex At = Proxy->index(r, 0);
      if (At.data(kListIndexRole).toInt() == ListIndex) Row = At;
    }
  } else {
    Row = Proxy->index(std::min(-ListIndex - 1, Rows - 1), 0);
  }
  if (!Row.isValid()) return;
  View->selectionModel()->setCurrentIndex(Row, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  View->scrollTo(Row);
}

void TTypesPanel::MoveSelected(bool ToInclude) {
  TExtensionList* E = Entry();
  QPushButton* Button = ToInclude ? AnBtn : AusBtn;
  if (!E || !Button->isEnabled()) return;
  QTreeView* From = ToInclude ? lvExclude : lvInclude;
  std::vector<int> Indices;
  std::vector<int> Rows;
  for (const QModelIndex& Row : From->selectionModel()->selectedRows()) {
    Indices.push_back(Row.data(kListIndexRole).toInt());
    Rows.push_back(Row.row());
  }
  if (Indices.empty()) return;
  const int Last = MoveFileTypes(*E, Indices, ToInclude);
  // The losing view keeps its place: after including, the first selected
  // row's position; after excluding, the last one's.
  const int Place =
      ToInclude ? *std::min_element(Rows.begin(), Rows.end()) : *std::max_element(Rows.begin(), Rows.end());
  if (ToInclude)
    Refill(Last, -Place - 1);
  else
    Refill(-Place - 1, Last);
  emit Changed();
}

void TTypesPanel::MoveAll(bool ToInclude) {
  TExtensionList* E = Entry();
  if (!E || !(ToInclude ? AlleAnBtn : AlleAusBtn)->isEnabled()) return;
  MoveAllFileTypes(*E, ToInclude);
  Refill(std::nullopt, std::nullopt);
  emit Changed();
}
