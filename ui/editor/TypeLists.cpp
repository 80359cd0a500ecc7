/*
 * Provides two panels that edit the file types of one entry in a backup task. TTypesPanel shows
 * the entry's Include and Exclude lists through sorting proxies and moves types between them;
 * TTypeListsPanel keeps named type lists in a settings file and stores, applies, imports and
 * exports them. Each panel holds the task by reference plus an index, Current, and looks the entry
 * up through Entry() when needed instead of keeping a pointer. Edits go straight into the task,
 * and the signals Changed, TypeFilterEdited and Applied report them. Views are refilled from the
 * data after a change.
 */
#include "ui/editor/TypeLists.h"

#include <QComboBox>
#include <QGuiApplication>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QRadioButton>
#include <QSortFilterProxyModel>
#include <QStringListModel>
#include <QTreeView>
#include <QVBoxLayout>
#include <algorithm>

#include "core/DisplayTexts.h"
#include "core/MessageBox.h"
#include "core/Prompts.h"
#include "core/StringUtils.h"
#include "core/Translate.h"
#include "core/ZvSettings.h"
#include "ui/common/FormUtils.h"
#include "ui/common/ListColumns.h"
#include "ui/common/UiTexts.h"
#include "ui/common/ZvUtils.h"
#include "tasks/backup/SourceTexts.h"
#include "ui/editor/FilterDlg.h"

namespace {

// The values are the model's column numbers; colCountOf comes last and so equals the number of
// columns.
enum TColumn { colType, colCount, colSize, colCountOf };

// The position of a row in its type list.
constexpr int kListIndexRole = Qt::UserRole;

// Files without an extension.
QString TypeText(const std::string& Name) { return Name == "<ohne>" ? ZvTr("<none>") : ToQ(Name); }

// A type-list file chosen in Qt's own file dialog (the same on every
// desktop, open to a screen reader); empty when the user cancelled.
std::string AskTypeListFile(QWidget* Parent, const std::string& Title, const std::string& Proposed, bool Save) {
  QFileDialog Dialog(Parent, ToQ(Title));
  Dialog.setObjectName(QString::fromLatin1(Save ? "dlgSaveTypeList" : "dlgLoadTypeList"));
  Dialog.setOption(QFileDialog::DontUseNativeDialog, true);
  Dialog.setAcceptMode(Save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  Dialog.setFileMode(Save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
  // Added by Qt when the user types a file name without an extension.
  Dialog.setDefaultSuffix(QStringLiteral("but"));
  SetFileTypeItems(&Dialog, SafeFormat(_("Type lists|*.%s|all|*.*"), {std::string("but")}));
  // Starts in the current task's directory, or in the default one while none is set.
  Dialog.setDirectory(ToQ(CurTaskDir.empty() ? DefaultTaskDir() : CurTaskDir));
  if (!Proposed.empty()) Dialog.selectFile(ToQ(Proposed));
  if (Dialog.exec() != QDialog::Accepted || Dialog.selectedFiles().isEmpty()) return {};
  return FromQ(Dialog.selectedFiles().first());
}

// The gauge beside a type's total size: a framed box, green up to 1 MiB
// and red above, filled in yellow from the bottom as far as its level.
QPixmap SizeGauge(int64_t Size) {
  const QScreen* Screen = QGuiApplication::primaryScreen();
  // Whole-number scaling keeps the frame sharp: 96 dpi gives 1, 144 dpi gives 1.5 and rounds to 2.
  // The lower bound of 1 prevents an empty pixmap at very low dpi, and a missing screen counts as
  // 1.
  const int Scale = std::max(1, Screen ? qRound(Screen->logicalDotsPerInch() / 96.0) : 1);
  const int Inner = 10 * Scale;
  // At scale 1 this is 6 by 12 pixels: a black frame one pixel wide around a box of 4 by 10.
  QPixmap Gauge(6 * Scale, Inner + 2 * Scale);
  Gauge.fill(Qt::black);
  QPainter Painter(&Gauge);
  const QRect Box(Scale, Scale, 4 * Scale, Inner);
  Painter.fillRect(Box, TypeSizeGaugeLarge(Size) ? QColor(Qt::red) : QColor(0, 128, 0));
  const int Filled = TypeSizeGaugeLevel(Size) * Scale;
  // QRect::bottom() is the last row inside the box, hence the + 1. At scale 1 the box covers rows
  // 1 to 10, so a level of 3 starts at 10 + 1 - 3 = 8 and fills rows 8 to 10.
  if (Filled > 0) Painter.fillRect(QRect(Box.left(), Box.bottom() + 1 - Filled, Box.width(), Filled), Qt::yellow);
  return Gauge;
}

}  // namespace

// ---- The model ----

int TTypeListModel::rowCount(const QModelIndex& Parent) const {
  // List() is asked on each call because the entry behind it can change or vanish; null then means
  // an empty table. A valid parent has no children, as this is a flat list.
  const TExtTypeList* Types = List();
  return Parent.isValid() || !Types ? 0 : Types->Count();
}

int TTypeListModel::columnCount(const QModelIndex& Parent) const { return Parent.isValid() ? 0 : colCountOf; }

QVariant TTypeListModel::data(const QModelIndex& Index, int Role) const {
  const TExtTypeList* Types = List();
  // The row is compared with the present count, so an index from before a change to the list
  // yields an empty value instead of reading past the end.
  if (!Types || !Index.isValid() || Index.row() >= Types->Count()) return {};
  const TExtTypeList::TItem& Item = (*Types)[Index.row()];
  // In this unsorted model the row is the list position. The proxies pass the role through, which
  // lets the panel translate a sorted view row back into a position in the type list.
  if (Role == kListIndexRole) return Index.row();
  if (Role == Qt::TextAlignmentRole && Index.column() != colType)
    return QVariant(static_cast<int>(Qt::AlignRight | Qt::AlignVCenter));
  if (Role == Qt::DecorationRole && Index.column() == colSize) return SizeGauge(Item.Data.SizeCount);
  if (Role != Qt::DisplayRole && Role != Qt::EditRole) return {};
  switch (Index.column()) {
    case colType:
      return TypeText(Item.Name);
    case colCount:
      // EditRole returns the bare number and DisplayRole the text. The proxies sort by EditRole,
      // so 9 comes before 10, which a comparison of the texts would reverse.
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

  // Builds one sorted view. Proxy is a reference to the member, so the caller's pointer is set
  // here for later use by SelectRow.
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
    // The type takes what count and size leave, but never less than its
    // title or its longest type: a narrow list scrolls sideways.
    KeepNameColumnFitted(V, {6, 8});
    V->setAccessibleName(Label);
    return V;
  };
  // The model receives a function and not a list pointer: it resolves Entry() at each access, so
  // switching entries needs no new model, just a Reload.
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
    // Without this, a push button in a dialog could become the default and react to Enter.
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

  ExtFilterBtn = new QPushButton(ZvTr("Type filter ..."), this);
  ExtFilterBtn->setObjectName(QStringLiteral("ExtFilterBtn"));
  ExtFilterBtn->setAutoDefault(false);
  ExtFilterBtn->setToolTip(ZvTr("Apply a filter for file type selection"));
  auto* ExceptRow = new QHBoxLayout();
  ExceptRow->addWidget(rbExcept);
  ExceptRow->addStretch();
  ExceptRow->addWidget(ExtFilterBtn);

  auto* Layout = new QGridLayout(this);
  Layout->addWidget(rbOnly, 0, 0);
  Layout->addLayout(ExceptRow, 0, 2);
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
  connect(ExtFilterBtn, &QPushButton::clicked, this, [this] { EditTypeFilter(); });
  // A double click moves the type to the other side. It bypasses the buttons, which is why
  // MoveSelected tests whether the matching button is enabled.
  connect(lvExclude, &QTreeView::doubleClicked, this, [this] { MoveSelected(true); });
  connect(lvInclude, &QTreeView::doubleClicked, this, [this] { MoveSelected(false); });
  // The two radio buttons share a parent and exclude each other, so watching rbOnly covers both.
  // Showing is true while Refill sets them, which keeps a mere display from being written into the
  // entry as a change.
  connect(rbOnly, &QRadioButton::toggled, this, [this](bool On) {
    TExtensionList* E = Entry();
    if (Showing || !E) return;
    E->InclMode = On ? buInclude : buExclude;
    emit Changed();
  });
  // Starts with no entry, which leaves the panel empty and disabled until ShowEntry gets a valid
  // index.
  ShowEntry(-1);
}

// Returns null for an index outside Task.Dirs, including -1. The pointer refers into the
// container, so fetch it again after anything that may add or remove entries.
TExtensionList* TTypesPanel::Entry() const {
  if (Current < 0 || Current >= static_cast<int>(Task.Dirs.size())) return nullptr;
  return &Task.Dirs[static_cast<size_t>(Current)];
}

void TTypesPanel::ShowEntry(int Index) {
  Current = Index;
  Refill(std::nullopt, std::nullopt);
}

// Brings lists, buttons and selection in line with the current entry. The arguments choose the row
// to select in each view, in the encoding SelectRow explains; nullopt requests no selection.
void TTypesPanel::Refill(std::optional<int> SelectInclude, std::optional<int> SelectExclude) {
  Showing = true;
  IncludeModel->Reload();
  ExcludeModel->Reload();
  const TExtensionList* E = Entry();
  // Only a folder entry has types to choose; a type filter decides them
  // itself.
  const bool Usable = E && E->SubDirMode == sdmNormal;
  const bool Free = Usable && E->EFilter.Mode() == fmOff;
  // ExtFilterBtn is missing from the loop below on purpose of use: it follows the panel alone, so
  // an active filter can still be opened and switched off.
  setEnabled(Usable);
  for (QWidget* W : std::initializer_list<QWidget*>{rbOnly, rbExcept, AnBtn, AusBtn, AlleAnBtn, AlleAusBtn})
    W->setEnabled(Free);
  // An active type filter overrides the entry's own InclMode in what the radio buttons show.
  // Without an entry the result is false and rbExcept is checked.
  const bool Include = E && (E->EFilter.Mode() != fmOff ? E->EFilter.Mode() == fmInclude : E->InclMode == buInclude);
  rbOnly->setChecked(Include);
  rbExcept->setChecked(!Include);
  // Selecting has to wait until both models are reloaded, because SelectRow searches the rows as
  // they are now.
  if (SelectInclude) SelectRow(lvInclude, IncludeProxy, *SelectInclude);
  if (SelectExclude) SelectRow(lvExclude, ExcludeProxy, *SelectExclude);
  Showing = false;
}

void TTypesPanel::SelectRow(QTreeView* View, QSortFilterProxyModel* Proxy, int ListIndex) {
  // Not negative: the type at that list position; negative v: row -v - 1,
  // or the last row when there are fewer.
  const int Rows = Proxy->rowCount();
  // With no rows the clamp below would produce row -1, so an empty view is left alone.
  if (Rows == 0) return;
  QModelIndex Row;
  if (ListIndex >= 0) {
    // The view is sorted, so the list position has to be searched for row by row; the loop stops
    // at the first match.
    for (int r = 0; r < Rows && !Row.isValid(); ++r) {
      const QModelIndex At = Proxy->index(r, 0);
      if (At.data(kListIndexRole).toInt() == ListIndex) Row = At;
    }
  } else {
    // With five rows, -3 selects row 2 and -9 is cut back to the last row, 4.
    Row = Proxy->index(std::min(-ListIndex - 1, Rows - 1), 0);
  }
  if (!Row.isValid()) return;
  View->selectionModel()->setCurrentIndex(Row, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  View->scrollTo(Row);
}

// Moves the selected types to the other list, then selects the moved type on one side and a
// neighbouring row on the other, so that repeated moves work from the keyboard.
void TTypesPanel::MoveSelected(bool ToInclude) {
  TExtensionList* E = Entry();
  QPushButton* Button = ToInclude ? AnBtn : AusBtn;
  if (!E || !Button->isEnabled()) return;
  QTreeView* From = ToInclude ? lvExclude : lvInclude;
  // Two kinds of numbers are collected: Indices are positions in the type list, for the move; Rows
  // are places in the sorted view, for the selection afterwards. Both must be read before the move
  // changes the lists.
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
  // The place is encoded as a negative number: rows 2 and 4 give place 2 when including, passed as
  // -3, and place 4 when excluding, passed as -5. Last goes to the gaining list as a list
  // position.
  if (ToInclude)
    Refill(Last, -Place - 1);
  else
    Refill(-Place - 1, Last);
  emit Changed();
}

// The test on the button applies the same rule as Refill: no move while a type filter is active or
// the entry is not a folder.
void TTypesPanel::MoveAll(bool ToInclude) {
  TExtensionList* E = Entry();
  if (!E || !(ToInclude ? AlleAnBtn : AlleAusBtn)->isEnabled()) return;
  MoveAllFileTypes(*E, ToInclude);
  Refill(std::nullopt, std::nullopt);
  emit Changed();
}

void TTypesPanel::EditTypeFilter() {
  TExtensionList* E = Entry();
  if (!E || E->SubDirMode != sdmNormal) return;
  // The dialog works on a copy, so cancelling leaves the entry's filter as it was.
  TTextFilter Filter = E->EFilter;
  const bool Ok = EditTextFilter(_("Filter for file extensions"), _("Backup files"), true, Filter, true, this);
  // The dialog may have run while the entry went away.
  E = Entry();
  if (Ok && E) E->EFilter = Filter;
  // Needed because the filter's mode decides which controls are enabled and which radio button is
  // checked.
  Refill(std::nullopt, std::nullopt);
  // Emitted after a cancel as well; the argument is true only if a filter was stored in an entry
  // that still exists.
  emit TypeFilterEdited(Ok && E);
}

// ---- The predefined type lists ----

TTypeListsPanel::TTypeListsPanel(TBackupTaskData& ATask, QWidget* Parent) : QGroupBox(Parent), Task(ATask) {
  setObjectName(QStringLiteral("gbTypeLists"));
  auto* lblFilterListe = new QLabel(ZvTr("Preconfi&gured file type lists:"), this);
  lblFilterListe->setObjectName(QStringLiteral("lblFilterListe"));
  FilterListe = new QComboBox(this);
  FilterListe->setObjectName(QStringLiteral("FilterListe"));
  lblFilterListe->setBuddy(FilterListe);
  FilterTyp = new QLabel(this);
  FilterTyp->setObjectName(QStringLiteral("FilterTyp"));
  TypesModel = new QStringListModel(this);
  TypenListe = new QListView(this);
  TypenListe->setObjectName(QStringLiteral("TypenListe"));
  TypenListe->setModel(TypesModel);
  TypenListe->setEditTriggers(QAbstractItemView::NoEditTriggers);
  TypenListe->setAccessibleName(ZvTr("File types of the list"));

  auto Button = [this](const char* Name, const QString& Text) {
    auto* B = new QPushButton(Text, this);
    B->setObjectName(QString::fromLatin1(Name));
    B->setAutoDefault(false);
    return B;
  };
  NeuFilterBtn = Button("NeuFilterBtn", ZvTr("New"));
  UpdateFilterBtn = Button("UpdateFilterBtn", ZvTr("Update"));
  UseFilter = Button("UseFilter", ZvTr("Apply"));
  DelFilter = Button("DelFilter", ZvTr("Remove"));
  LoadFilterBtn = Button("LoadFilterBtn", ZvTr("Load"));
  SaveFilterBtn = Button("SaveFilterBtn", ZvTr("Save"));
  auto* Buttons = new QGridLayout();
  Buttons->addWidget(NeuFilterBtn, 0, 0);
  Buttons->addWidget(UpdateFilterBtn, 0, 1);
  Buttons->addWidget(UseFilter, 1, 0);
  Buttons->addWidget(DelFilter, 1, 1);
  Buttons->addWidget(LoadFilterBtn, 2, 0);
  Buttons->addWidget(SaveFilterBtn, 2, 1);

  auto* Layout = new QVBoxLayout(this);
  Layout->addWidget(lblFilterListe);
  Layout->addWidget(FilterListe);
  Layout->addWidget(FilterTyp);
  Layout->addWidget(TypenListe, 1);
  Layout->addLayout(Buttons);

  connect(FilterListe, &QComboBox::currentIndexChanged, this, [this] { ShowList(); });
  connect(NeuFilterBtn, &QPushButton::clicked, this, [this] { NewList(); });
  connect(UpdateFilterBtn, &QPushButton::clicked, this, [this] { UpdateList(); });
  connect(UseFilter, &QPushButton::clicked, this, [this] { ApplyList(); });
  connect(DelFilter, &QPushButton::clicked, this, [this] { RemoveList(); });
  connect(LoadFilterBtn, &QPushButton::clicked, this, [this] { LoadList(); });
  connect(SaveFilterBtn, &QPushButton::clicked, this, [this] { SaveList(); });
  ShowList();
}

// Remembers the path for StoreLists, which writes back to the same file, and selects the first
// list if there is one.
void TTypeListsPanel::LoadLists(const std::string& SettingsFile) {
  FSettingsFile = SettingsFile;
  FLists.LoadFromFile(SettingsFile);
  RefillCombo(FLists.Count() > 0 ? 0 : -1);
}

TExtensionList* TTypeListsPanel::Entry() const {
  if (Current < 0 || Current >= static_cast<int>(Task.Dirs.size())) return nullptr;
  TExtensionList& E = Task.Dirs[static_cast<size_t>(Current)];
  // Only a folder entry has types of its own.
  return E.SubDirMode == sdmNormal ? &E : nullptr;
}

void TTypeListsPanel::ShowEntry(int Index) {
  Current = Index;
  UpdateButtons();
}

// Returns -1 for no selection and also for a combo index that FLists does not reach, so callers
// can index FLists with any result from 0 up.
int TTypeListsPanel::Selected() const {
  const int Index = FilterListe->currentIndex();
  return Index < FLists.Count() ? Index : -1;
}

void TTypeListsPanel::SelectList(int Index) {
  FilterListe->setCurrentIndex(Index < FLists.Count() ? Index : -1);
  // setCurrentIndex emits nothing when the index stays the same, so the display is refreshed
  // explicitly for a list whose content changed.
  ShowList();
}

void TTypeListsPanel::RefillCombo(int Select) {
  // Clearing, adding the first item and setting the index would each emit currentIndexChanged and
  // run ShowList on a half-filled combo. With the signals blocked, one direct call at the end is
  // enough.
  const QSignalBlocker Quiet(FilterListe);
  FilterListe->clear();
  for (const TTypeListFile& List : FLists.Lists()) FilterListe->addItem(ToQ(List.Name));
  FilterListe->setCurrentIndex(Select);
  ShowList();
}

void TTypeListsPanel::ShowList() {
  const int Index = Selected();
  QStringList Types;
  if (Index < 0) {
    FilterTyp->clear();
  } else {
    const TTypeListFile& List = FLists[Index];
    // Types are shown in stored order, with the entry for files without an extension translated by
    // TypeText.
    for (const std::string& Type : List.Types) Types << TypeText(Type);
    FilterTyp->setText(List.Mode == buExclude ? ZvTr("all except these file types") : ZvTr("only these file types"));
  }
  TypesModel->setStringList(Types);
  // The buttons depend on the selected list as well as on the entry, so they follow here and in
  // ShowEntry.
  UpdateButtons();
}

// Creating and updating need an entry to copy from, removing and saving need a selected list, and
// applying needs both.
void TTypeListsPanel::UpdateButtons() {
  const TExtensionList* E = Entry();
  const bool List = Selected() >= 0;
  NeuFilterBtn->setEnabled(E != nullptr);
  UpdateFilterBtn->setEnabled(E != nullptr);
  // A type filter decides the entry's types itself.
  UseFilter->setEnabled(E && List && E->EFilter.Mode() == fmOff);
  DelFilter->setEnabled(List);
  SaveFilterBtn->setEnabled(List);
}

// Does nothing until LoadLists has supplied a file name; the lists then exist in memory only.
void TTypeListsPanel::StoreLists() {
  // Losing the lists is not worth a message: they are the user's
  // shortcuts, not data.
  if (!FSettingsFile.empty()) FLists.SaveToFile(FSettingsFile);
}

// Asks for a name and stores the entry's types under it. Button only sets where the prompt
// appears. The entry is looked up again after the prompt, since it may have gone while the prompt
// was open.
void TTypeListsPanel::StoreAs(QPushButton* Button) {
  const TExtensionList* E = Entry();
  if (!E) return;
  std::string Name;
  if (!InputStringAt(ToTPoint(CornerPos(Button, TCorner::BottomLeft)), FromQ(window()->windowTitle()),
                     _("Name of type list:"), Name))
    return;
  // Trimming comes before the test, so a name of blanks counts as empty.
  Name = Trim(Name);
  // A list without a name would not come back from the settings file.
  if (Name.empty() || !(E = Entry())) return;
  const int Index = FLists.Store(Name, *E);
  // Store reports the position of the list, which becomes the selection; the combo is rebuilt
  // because its items mirror FLists.
  RefillCombo(Index);
  StoreLists();
}

void TTypeListsPanel::NewList() { StoreAs(NeuFilterBtn); }

void TTypeListsPanel::UpdateList() {
  const TExtensionList* E = Entry();
  if (!E) return;
  const int Index = Selected();
  if (Index < 0) {
    // With no list selected there is nothing to overwrite, so the update turns into storing a new
    // list, with the prompt at the Update button.
    StoreAs(UpdateFilterBtn);
    return;
  }
  FLists.Update(Index, *E);
  ShowList();
  StoreLists();
}

void TTypeListsPanel::RemoveList() {
  const int Index = Selected();
  if (Index < 0) return;
  const std::string Question = SafeFormat(_("Delete file type list:\r\n\"%s\"?"), {FLists[Index].Name});
  if (ConfirmDialogAt(ToTPoint(CornerPos(DelFilter, TCorner::BottomLeft)), Question, mbNo, dmActiveForm)) {
    // Remove returns the index to select next, so the argument is evaluated, and the list gone,
    // before the combo is rebuilt.
    RefillCombo(FLists.Remove(Index));
    StoreLists();
  }
  ShowList();
}

void TTypeListsPanel::ApplyList() {
  TExtensionList* E = Entry();
  const int Index = Selected();
  // Repeats the condition of the Apply button: a type filter would decide the types itself.
  if (!E || Index < 0 || E->EFilter.Mode() != fmOff) return;
  // Read before ApplyTo, which may change the count; the signal hands over the old value so that
  // the receiver can work out the difference.
  const int FilesBefore = E->TCount;
  FLists.ApplyTo(Index, *E);
  // This panel does not redraw the entry's own type lists; that is left to whoever handles the
  // signal.
  emit Applied(Current, FilesBefore);
}

void TTypeListsPanel::LoadList() {
  const std::string FileName = AskTypeListFile(this, _("Load type list from file"), std::string(), false);
  if (FileName.empty()) return;
  TTypeListFile List;
  std::string Error;
  // Nothing is changed until the file has been read completely, so a failure leaves the known
  // lists as they were.
  if (!ReadTypeListFile(FileName, List, Error)) {
    ErrorDialog(Error);
    return;
  }
  // Lists are matched by name. An unknown name is taken without a question, a known one only after
  // the user agrees to overwrite it.
  const int Known = FLists.IndexOf(List.Name);
  if (Known >= 0 && !ConfirmDialogAt(ToTPoint(CornerPos(LoadFilterBtn, TCorner::BottomLeft)),
                                     _("Overwrite existing type list?"), mbNo, dmActiveForm)) {
    ShowList();
    return;
  }
  // Take returns the position of the imported list, which is then selected and saved with the
  // others.
  RefillCombo(FLists.Take(List));
  StoreLists();
}

void TTypeListsPanel::SaveList() {
  const int Index = Selected();
  if (Index < 0) return;
  // A copy, not a reference, so the list to write stays the same whatever happens to FLists while
  // the file dialog is open.
  const TTypeListFile List = FLists[Index];
  const std::string FileName = AskTypeListFile(this, _("Save type list to file"), List.Name, true);
  if (FileName.empty()) return;
  std::string Error;
  // On failure the writer supplies the message text; the stored lists are not affected either way.
  if (!WriteTypeListFile(FileName, List, Error)) ErrorDialog(Error);
}
