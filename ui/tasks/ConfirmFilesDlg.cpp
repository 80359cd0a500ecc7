/*
 * Asks the user to confirm the files or directories that a restore or cleanup is about to handle,
 * and lets the ticks be changed first. A run comes in through TQtFileConfirmer, which moves the
 * question to the GUI thread, where the one dialog is created on first use and then reused. For
 * each question Prepare() builds a TConfirmView over the caller's list and hands it to a folder
 * tree model and a file list model; EndQuestion() takes both away again. Between questions FView
 * is null, so the handlers test it first. Ticks set in either model come back as signals that
 * refresh the other side, the counts and what a screen reader is told.
 */
#include "ui/tasks/ConfirmFilesDlg.h"

#include <QAccessible>
#include <QApplication>
#include <QEventLoop>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QSplitter>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>
#include <functional>
#include <thread>

#include "app/logic/ProgramSettings.h"
#include "core/ErrorTexts.h"
#include "core/FileScan.h"
#include "core/FileUtils.h"
#include "core/IniFileUtils.h"
#include "core/MessageBox.h"
#include "core/PathUtils.h"
#include "core/Prompts.h"
#include "core/Streams.h"
#include "core/Translate.h"
#include "core/ZvSettings.h"
#include "ui/common/FormUtils.h"
#include "ui/common/ListColumns.h"
#include "ui/common/GuiSession.h"
#include "ui/common/UiTexts.h"
#include "ui/common/ZvUtils.h"
#include "ui/tasks/ConfirmFilesModel.h"
#include "ui/tasks/ExtViewDlg.h"

namespace {

// Lightness runs from 0 to 255, so the halfway mark decides: a window colour of #202020 gives 32
// and counts as dark, #f0f0f0 gives 240 and does not.
bool IsDark(const QWidget* W) { return W->palette().color(QPalette::Window).lightness() < 128; }

QLabel* BoldLabel(QWidget* Parent, const char* Name) {
  auto* Label = new QLabel(Parent);
  Label->setObjectName(Name);
  // These labels show paths and other texts from outside; as plain text, a name that contains
  // markup characters is shown as it is and not taken for rich text.
  Label->setTextFormat(Qt::PlainText);
  QFont Font = Label->font();
  Font.setBold(true);
  Label->setFont(Font);
  return Label;
}

QPushButton* Button(QWidget* Parent, const char* Name) {
  auto* B = new QPushButton(Parent);
  B->setObjectName(Name);
  // In a QDialog push buttons are auto-default unless told otherwise, and the default would follow
  // the focus. Switched off, it stays with the one button BuildForm() makes the default.
  B->setAutoDefault(false);
  return B;
}

QFrame* Framed(QWidget* Parent, const char* Name, QLayout* Inner) {
  auto* Frame = new QFrame(Parent);
  Frame->setObjectName(Name);
  Frame->setFrameShape(QFrame::StyledPanel);
  // The frame takes over the layout, and the widgets in it become children of the frame, although
  // they were created with the dialog as parent.
  Frame->setLayout(Inner);
  return Frame;
}

// Tells whether a mouse or key event of the watched widgets is being
// handled (until the event loop turns again).
class TInputWatch : public QObject {
public:
  using QObject::QObject;
  bool Busy() const { return FBusy; }
  // Counts the moves of the current row: a view announces a move just
  // after the selection that comes with it.
  int Moves = 0;
  // Taken as input until the event loop turns again (a change made by
  // the program itself).
  void Hold() {
    // One pending timer is enough for a burst of events. The timer is bound to this object, so it
    // does not fire after the watch is gone.
    if (FBusy) return;
    FBusy = true;
    QTimer::singleShot(0, this, [this] { FBusy = false; });
  }

protected:
  // The filter runs before the widget handles the event, so Busy() is already true when that
  // handling changes the selection. The event itself is only noted and always passed on.
  bool eventFilter(QObject* Watched, QEvent* Event) override {
    switch (Event->type()) {
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonRelease:
      case QEvent::MouseButtonDblClick:
      case QEvent::MouseMove:
      case QEvent::KeyPress:
      case QEvent::KeyRelease:
        Hold();
        break;
      default: break;
    }
    return QObject::eventFilter(Watched, Event);
  }

private:
  bool FBusy = false;
};

// Return in the search field searches, and only that: the key goes no
// further, so the dialog's default button ("Yes", which restores or
// deletes what is ticked) never takes it.
class TSearchReturn : public QObject {
public:
  TSearchReturn(QObject* Parent, std::function<void()> Search) : QObject(Parent), FSearch(std::move(Search)) {}

protected:
  bool eventFilter(QObject* Watched, QEvent* Event) override {
    // Return comes through here twice: first as ShortcutOverride, which is merely accepted, then
    // as the KeyPress that follows from it, which runs the search once.
    if (Event->type() != QEvent::KeyPress && Event->type() != QEvent::ShortcutOverride)
      return QObject::eventFilter(Watched, Event);
    const auto* Key = static_cast<QKeyEvent*>(Event);
    if (Key->key() != Qt::Key_Return && Key->key() != Qt::Key_Enter) return QObject::eventFilter(Watched, Event);
    if (Event->type() == QEvent::ShortcutOverride) {
      // Taken by the field: no shortcut of the window sees it.
      Event->accept();
      return true;
    }
    FSearch();
    return true;
  }

private:
  std::function<void()> FSearch;
};

}  // namespace

// BuildForm() has to come first, since the button results and Retranslate() use its widgets.
// StartProgram is a replaceable function: ShowFile() and CompareFile() start their programs
// through it and not by calling Start() directly.
TConfirmFiles::TConfirmFiles(QWidget* Parent) : TZvDialog(Parent) {
  setObjectName("TConfirmFiles");
  BuildForm();
  SetButtonResult(btYes, mrOk);
  SetButtonResult(btNo, mrCancel);
  StartProgram = [this](const std::vector<std::string>& Args, const std::string& WorkDir) {
    Start(Args, WorkDir);
  };
  Retranslate();
}

TConfirmFiles::~TConfirmFiles() {
  // Handles still in the list are given up without waiting for their programs to end.
  for (TProcessHandle& Program : FPrograms) Program.Reset();
}

// Runs once, from the constructor: creates the widgets, lays them out, fixes the tab order and
// then connects the signals. Texts are left to Retranslate() and SetTexts(). The connections
// outlive each question, so a handler that needs the view must cope with a null FView.
void TConfirmFiles::BuildForm() {
  setMinimumSize(ScaleByMonitor(733, this), ScaleByMonitor(459, this));
  auto* Main = new QVBoxLayout(this);
  Main->setObjectName("layMain");

  lblDir = new QLabel(this);
  lblDir->setObjectName("lblDir");
  // Made in the order they are read: the source after its label, then the
  // target.
  lblBase = BoldLabel(this, "lblBase");
  lblDest = BoldLabel(this, "lblDest");
  // With the width hint ignored and a minimum of 1, a long path cannot push the window wider. The
  // text is cut off instead; for lblBase SetTexts() puts the whole of it in the tooltip.
  for (QLabel* L : {lblDest, lblBase}) {
    L->setMinimumWidth(1);
    L->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  }
  // The label names the folder beside it; the target ("to: ...") or what
  // is done with the files follows on a line of its own, so that read in
  // order the source comes right after its label.
  lblDir->setBuddy(lblBase);
  auto* DestLay = new QVBoxLayout;
  DestLay->setObjectName("layDest");
  DestLay->addWidget(lblBase);
  DestLay->addWidget(lblDest);
  auto* Top = new QHBoxLayout;
  Top->setObjectName("layTop");
  Top->addWidget(lblDir, 0, Qt::AlignTop);
  Top->addWidget(Framed(this, "pnDest", DestLay), 1);
  Main->addLayout(Top);

  Splitter = new QSplitter(Qt::Horizontal, this);
  Splitter->setObjectName("Splitter");
  tvFiles = new QTreeView(Splitter);
  tvFiles->setObjectName("tvFiles");
  tvFiles->setHeaderHidden(true);
  tvFiles->setUniformRowHeights(true);
  tvFiles->setEditTriggers(QAbstractItemView::NoEditTriggers);
  // The folders have one column. Selecting whole rows would make an
  // assistive tool's selection of a folder select the row of that number
  // among the top level instead (a row number counts within its parent).
  tvFiles->setSelectionBehavior(QAbstractItemView::SelectItems);
  lvFiles = new QTreeView(Splitter);
  lvFiles->setObjectName("lvFiles");
  lvFiles->setRootIsDecorated(false);
  lvFiles->setUniformRowHeights(true);
  lvFiles->setSelectionMode(QAbstractItemView::ExtendedSelection);
  lvFiles->setEditTriggers(QAbstractItemView::NoEditTriggers);
  lvFiles->setContextMenuPolicy(Qt::CustomContextMenu);
  lvFiles->header()->setSectionsClickable(true);
  lvFiles->header()->setSortIndicatorShown(true);
  lvFiles->header()->setStretchLastSection(false);
  // Both models belong to the dialog and stay connected for its whole life; only the data behind
  // them changes, through SetSelection() and SetView().
  FTree = new TConfirmTreeModel(this);
  FFiles = new TConfirmFilesModel(this);
  tvFiles->setModel(FTree);
  lvFiles->setModel(FFiles);
  ShowWholeNames(tvFiles);
  // Date and size fit their longest text, the name what they leave (and
  // at least the longest name).
  lvFiles->header()->setMinimumSectionSize(ScaleByMonitor(40, this));
  KeepNameColumnFitted(lvFiles, {12, 8});
  Splitter->setStretchFactor(0, 1);
  Splitter->setStretchFactor(1, 1);
  Main->addWidget(Splitter, 1);

  // Bottom left: search and selection.
  gbSearch = new QGroupBox(this);
  gbSearch->setObjectName("gbSearch");
  edSearch = new QLineEdit(gbSearch);
  edSearch->setObjectName("edSearch");
  btFind = Button(gbSearch, "btFind");
  btFindNext = Button(gbSearch, "btFindNext");
  rbDir = new QRadioButton(gbSearch);
  rbDir->setObjectName("rbDir");
  rbFile = new QRadioButton(gbSearch);
  rbFile->setObjectName("rbFile");
  // The two radio buttons share gbSearch as parent and so exclude each other. Files are the
  // preset, which also suits directory mode, where Prepare() disables rbDir.
  rbFile->setChecked(true);
  auto* SearchLay = new QGridLayout(gbSearch);
  SearchLay->setObjectName("laySearch");
  SearchLay->addWidget(edSearch, 0, 0, 1, 2);
  SearchLay->addWidget(btFind, 1, 0);
  SearchLay->addWidget(btFindNext, 1, 1);
  SearchLay->addWidget(rbDir, 2, 0);
  SearchLay->addWidget(rbFile, 2, 1);
  btSelectAll = Button(this, "btSelectAll");
  btDeselectAll = Button(this, "btDeselectAll");
  btExpand = Button(this, "btExpand");
  btCollapse = Button(this, "btCollapse");
  auto* SelectLay = new QGridLayout;
  SelectLay->setObjectName("laySelect");
  SelectLay->addWidget(btSelectAll, 0, 0);
  SelectLay->addWidget(btDeselectAll, 1, 0);
  SelectLay->addWidget(btExpand, 0, 1);
  SelectLay->addWidget(btCollapse, 1, 1);

  // Bottom right: counts, answers and the texts of the question.
  lbCount = new QLabel(this);
  lbCount->setObjectName("lbCount");
  lbSize = new QLabel(this);
  lbSize->setObjectName("lbSize");
  btSettings = new QToolButton(this);
  btSettings->setObjectName("btSettings");
  btSettings->setIcon(style()->standardIcon(QStyle::SP_FileDialogDetailedView));
  btNo = Button(this, "btNo");
  btYes = Button(this, "btYes");
  btYes->setDefault(true);
  lblConfirm = BoldLabel(this, "lblConfirm");
  lblConfirm->setWordWrap(true);
  lblHinweis = new QLabel(this);
  lblHinweis->setObjectName("lblHinweis");
  lblHinweis->setTextFormat(Qt::PlainText);
  lblHinweis->setWordWrap(true);
  auto* ConfirmLay = new QVBoxLayout;
  ConfirmLay->setObjectName("layConfirm");
  ConfirmLay->addWidget(lblConfirm);
  auto* HintLay = new QVBoxLayout;
  HintLay->setObjectName("layHint");
  HintLay->addWidget(lblHinweis);
  auto* Counts = new QHBoxLayout;
  Counts->setObjectName("layCounts");
  Counts->addWidget(lbCount, 1);
  Counts->addWidget(lbSize, 1);
  auto* Answers = new QHBoxLayout;
  Answers->setObjectName("layAnswers");
  Answers->addWidget(btSettings);
  Answers->addStretch(1);
  Answers->addWidget(btYes);
  Answers->addWidget(btNo);
  auto* Right = new QVBoxLayout;
  Right->setObjectName("layRight");
  Right->addLayout(Counts);
  Right->addWidget(Framed(this, "pnConfirm", ConfirmLay));
  Right->addWidget(Framed(this, "pnHint", HintLay));
  Right->addLayout(Answers);

  auto* Bottom = new QHBoxLayout;
  Bottom->setObjectName("layBottom");
  Bottom->addWidget(gbSearch);
  Bottom->addLayout(SelectLay);
  Bottom->addLayout(Right, 1);
  Main->addLayout(Bottom);

  // Each call places its second widget right after its first, so the chain has to be built from
  // front to back. The four selection buttons are visited row by row: select all, show all
  // directories, deselect all, show only root directories.
  setTabOrder(tvFiles, lvFiles);
  setTabOrder(lvFiles, edSearch);
  setTabOrder(edSearch, btFind);
  setTabOrder(btFind, btFindNext);
  setTabOrder(btFindNext, rbDir);
  setTabOrder(rbDir, rbFile);
  setTabOrder(rbFile, btSelectAll);
  setTabOrder(btSelectAll, btExpand);
  setTabOrder(btExpand, btDeselectAll);
  setTabOrder(btDeselectAll, btCollapse);
  setTabOrder(btCollapse, btSettings);
  setTabOrder(btSettings, btYes);
  setTabOrder(btYes, btNo);

  // The current folder alone decides which rows the file list shows; clicks, keys and a directory
  // search all reach ShowNode() this way.
  connect(tvFiles->selectionModel(), &QItemSelectionModel::currentChanged, this,
          [this](const QModelIndex& Current) { ShowNode(FTree->NodeOf(Current)); });
  // An assistive tool selects a folder without making it the current one.
  connect(tvFiles->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
    const QModelIndexList Chosen = tvFiles->selectionModel()->selectedIndexes();
    // Making the folder current may change the selection and lead back here; by then it is the
    // current one, so the second test ends the round.
    if (Chosen.size() == 1 && Chosen.first() != tvFiles->currentIndex()) tvFiles->setCurrentIndex(Chosen.first());
  });
  // Its "Toggle" of a file row selects or unselects that row alone and
  // leaves the current row where it is, while a mouse or the keyboard
  // moves the current row to what they select (the keyboard just after the
  // selection): that toggle ticks or unticks the row. On the current row
  // itself the toggle is told from a click or Ctrl+Space by the input
  // event that brought the change.
  auto* Input = new TInputWatch(this);
  Input->setObjectName("InputWatch");
  lvFiles->installEventFilter(Input);
  lvFiles->viewport()->installEventFilter(Input);
  connect(lvFiles->selectionModel(), &QItemSelectionModel::currentChanged, Input,
          [Input] { ++Input->Moves; });
  connect(lvFiles->selectionModel(), &QItemSelectionModel::selectionChanged, this,
          [this, Input](const QItemSelection& Selected, const QItemSelection& Deselected) {
            // A toggle only adds or only removes cells. Moving a plain selection from one row to
            // another does both, and is left out by the comparison of the two lists.
            const QModelIndexList On = Selected.indexes(), Off = Deselected.indexes();
            if (On.isEmpty() == Off.isEmpty()) return;
            const QModelIndexList& Changed = On.isEmpty() ? Off : On;
            const int Row = Changed.first().row();
            // Cells of more than one row mean a range or everything was selected, which is no
            // toggle of a single row.
            for (const QModelIndex& Cell : Changed)
              if (Cell.row() != Row) return;
            // Both values are taken now, because the input mark is cleared by a timer of its own
            // and may be gone when the delayed part runs.
            const bool ByInput = Input->Busy();
            const int Moves = Input->Moves;
            // The decision waits for the event loop so that a move of the current row, announced
            // after the selection, can be counted. If Moves is 5 here and 6 later, the selection
            // came with a move to that row, and its tick stays as it is.
            QTimer::singleShot(0, this, [this, Row, ByInput, Moves, Input] {
              // Meanwhile the question may have ended or another folder with fewer rows may be
              // shown, so the remembered row number is checked again.
              if (!FView || Row >= FFiles->rowCount()) return;
              if (Row == lvFiles->currentIndex().row() && (ByInput || Moves != Input->Moves)) return;
              FFiles->setData(FFiles->index(Row, 0), QVariant(), Qt::CheckStateRole);
            });
          });
  // Even after the message that only the lowest branch can be selected, the list, the counts and
  // the spoken note are brought up to date. UpdateCounts() has to precede SayBranchSet(), which
  // reads the count label.
  connect(FTree, &TConfirmTreeModel::BranchSet, this, [this](bool Done, const QModelIndex& Index) {
    if (!Done) {
      InfoDialog(_("Since there are too many subdirectories\r\nonly selection of the lowest "
                   "branch is possible!"));
    }
    FFiles->TicksChanged();
    UpdateCounts();
    SayBranchSet(Index);
  });
  // A file's tick also affects the state shown for its folders, so the tree is repainted. The
  // counts come before SayToggled(), which speaks the new count.
  connect(FFiles, &TConfirmFilesModel::RowToggled, this, [this](int Row) {
    FTree->StatesChanged();
    tvFiles->viewport()->update();
    UpdateCounts();
    SayToggled(Row);
  });
  connect(lvFiles->header(), &QHeaderView::sectionClicked, this, [this](int Column) {
    if (!FView) return;
    FView->SortBy(Column);
    // Kept in the dialog and not just in the view, so that Prepare() can start the next question
    // with the same sort column.
    FColumn = Column;
    // The order of the rows has changed, so the list is reset; the direction for the arrow is
    // asked of the view after sorting.
    FFiles->RowsReset();
    lvFiles->header()->setSortIndicator(Column, FView->Reverse() ? Qt::DescendingOrder
                                                                  : Qt::AscendingOrder);
  });
  connect(lvFiles, &QWidget::customContextMenuRequested, this, &TConfirmFiles::ShowListMenu);
  // The filter has the search field as its parent and is deleted along with it.
  edSearch->installEventFilter(new TSearchReturn(edSearch, [this] { Find(true); }));
  connect(btFind, &QPushButton::clicked, this, [this] { Find(true); });
  connect(btFindNext, &QPushButton::clicked, this, [this] { Find(false); });
  for (QRadioButton* Kind : {rbDir, rbFile}) {
    connect(Kind, &QRadioButton::clicked, this, [this] {
      // A search position among files means nothing for directories and the other way round, so
      // after a change of kind even "Find next" begins anew.
      if (FView) FView->ResetFind();
      edSearch->setFocus();
    });
  }
  // The ticks are changed in the view directly and not through a model, so the tree, the file list
  // and the counts are all refreshed here.
  auto SelectAll = [this](bool Selected) {
    if (!FView) return;
    FView->SelectAll(Selected);
    FTree->StatesChanged();
    tvFiles->viewport()->update();
    FFiles->TicksChanged();
    UpdateCounts();
  };
  connect(btSelectAll, &QPushButton::clicked, this, [SelectAll] { SelectAll(true); });
  connect(btDeselectAll, &QPushButton::clicked, this, [SelectAll] { SelectAll(false); });
  connect(btExpand, &QPushButton::clicked, tvFiles, &QTreeView::expandAll);
  connect(btCollapse, &QPushButton::clicked, this, [this] {
    tvFiles->collapseAll();
    // collapseAll() closes the top node as well; opening it again leaves the directories directly
    // below it visible.
    tvFiles->expand(FTree->IndexOf(0));
  });
  connect(btSettings, &QToolButton::clicked, this, &TConfirmFiles::ViewerSettings);
}

// Works with or without a question open: with one, SetTexts() fetches the title and the labels
// from the view; without one, a general title and label are set.
void TConfirmFiles::Retranslate() {
  gbSearch->setTitle(ZvTr("Search"));
  edSearch->setAccessibleName(ZvTr("Search"));
  btFind->setText(ZvTr("&Find"));
  btFindNext->setText(ZvTr("Find ne&xt"));
  rbDir->setText(ZvTr("&Directory"));
  rbFile->setText(ZvTr("F&ile"));
  btSelectAll->setText(ZvTr("&Select all"));
  btDeselectAll->setText(ZvTr("D&eselect all"));
  btExpand->setText(ZvTr("Show &all directories"));
  btCollapse->setText(ZvTr("Show only &root directories"));
  btSettings->setToolTip(ZvTr("Settings for file preview and comparison"));
  btSettings->setAccessibleName(ZvTr("Settings for file preview and comparison"));
  btNo->setText(ZvTr("&No"));
  btYes->setText(ZvTr("&Yes"));
  tvFiles->setAccessibleName(ZvTr("Directories"));
  lvFiles->setAccessibleName(ZvTr("Files"));
  if (FView) SetTexts();
  else setWindowTitle(SafeFormat(_("Delete %s"), {std::string(_("files"))}).c_str());
  if (!FView) lblDir->setText(ZvTr("Directory:"));
}

// The first non-empty name wins; later calls do nothing. The name is kept even if the file cannot
// be read yet, so ViewerSettings() can still write to it.
void TConfirmFiles::Init(const std::string& AIniName) {
  if (!FIniName.empty() || AIniName.empty()) return;
  FIniName = AIniName;
  try {
    const auto Ini = TUnicodeIniFile::CreateForRead(FIniName);
    ReadViewerSettings(*Ini, FViewer);
  } catch (const EStreamError&) {
    // No settings file yet: no external programs.
  }
}

void TConfirmFiles::SetViewer(const TViewerSettings& Settings) { FViewer = Settings; }

// Needs a view. The colours are picked from the palette at the time of the call: light shades on a
// dark window, dark ones on a light window.
void TConfirmFiles::SetTexts() {
  setWindowTitle(ToQ(FView->Caption()));
  lblDir->setText(ToQ(FView->DirLabel()));
  lblDest->setText(ToQ(FView->DestText()));
  lblBase->setText(ToQ(FView->BaseText()));
  lblBase->setToolTip(ToQ(FView->BaseText()));
  lblConfirm->setText(ToQ(FView->ConfirmText()));
  lblHinweis->setText(ToQ(FView->HintText()));
  const bool Dark = IsDark(this);
  lblDest->setStyleSheet(Dark ? "color: #7fb2ff" : "color: #0000c0");
  lblBase->setStyleSheet(Dark ? "color: #7fdc7f" : "color: #007000");
  lblConfirm->setStyleSheet(Dark ? "color: #ff8080" : "color: #c00000");
  FFiles->SetTickedColor(Dark ? QColor(0x2d, 0x4f, 0x73) : QColor(0xa6, 0xca, 0xf0));
  // The header caches nothing of its own accord about a new question; this signal, with an
  // inclusive last column, makes it ask the model for its titles again.
  FFiles->headerDataChanged(Qt::Horizontal, 0, FFiles->columnCount() - 1);
}

// Sets up one question; EndQuestion() is the counterpart. The view must exist before the models
// are given their pointers into it, and the sort column must be set before ShowNode() reads it for
// the header arrow.
void TConfirmFiles::Prepare(const TConfirmRequest& Request, TFileTransferList& List) {
  FView = std::make_unique<TConfirmView>(List, Request);
  FView->SetSortColumn(FColumn);
  FExtractor = std::make_unique<TViewExtractor>(Request.CryptPwd, Request.KeyMode);
  FExtractor->Listed = Request.Listed;
  // In directory mode the directories themselves are the rows of the list, so there is no tree,
  // nothing to expand or collapse and no separate directory search.
  const bool Tree = !FView->DirMode();
  tvFiles->setVisible(Tree);
  btExpand->setVisible(Tree);
  btCollapse->setVisible(Tree);
  rbDir->setEnabled(Tree);
  FTree->SetSelection(FView->Selection());
  FFiles->SetView(FView.get());
  SetTexts();
  if (Tree) {
    for (int Row = 0; Row < FTree->rowCount(); ++Row) tvFiles->expand(FTree->index(Row, 0));
    SetCurrentIndexQuietly(tvFiles, FTree->index(0, 0), QItemSelectionModel::ClearAndSelect);
    // The list is filled by a direct call and does not depend on the change of the current index
    // being reported.
    ShowNode(FTree->NodeOf(FTree->index(0, 0)));
  } else {
    ShowNode(-1);
  }
  btNo->setFocus();
  UpdateCounts();
}

// With nothing to confirm, a message is shown and the answer is false without opening the window.
// Otherwise only mrOk counts as yes; any other way of closing is a no. Ticks changed in the window
// are made on the caller's List.
bool TConfirmFiles::Execute(const TConfirmRequest& Request, TFileTransferList& List) {
  if (Request.Anzahl == 0) {
    InfoDialog(Request.CMode == cmCleanUpDirs ? _("No matching directories found!")
                                              : _("No matching files found!"));
    return false;
  }
  Prepare(Request, List);
  const bool Yes = TZvDialog::Execute() == mrOk;
  EndQuestion();
  return Yes;
}

// The models hold plain pointers to data of the view, so they let go of them before the view is
// destroyed. The extractor removes its temporary files while it still exists.
void TConfirmFiles::EndQuestion() {
  FTree->SetSelection(nullptr);
  FFiles->SetView(nullptr);
  if (FExtractor) FExtractor->RemoveTemporaries();
  FExtractor.reset();
  FView.reset();
}

void TConfirmFiles::keyPressEvent(QKeyEvent* Event) {
  if (Event->key() == Qt::Key_F1 && Event->modifiers() == Qt::NoModifier) {
    ShowHelpTopic(FView && FView->CleanMode() ? "zv-clean.html#run" : "zv-restore.html#confirm");
    return;
  }
  TZvDialog::keyPressEvent(Event);
}

// Closing a QDialog by accept, reject or a result ends up here, so this is the place to refuse a
// yes. If the view gives a reason, it is shown and the window stays open; a no is never held up.
void TConfirmFiles::done(int Result) {
  if (Result == mrOk && FView) {
    const std::string Refused = FView->RefusedYesText();
    if (!Refused.empty()) {
      ErrorDialog(Refused);
      return;
    }
  }
  TZvDialog::done(Result);
}

// Shows the rows of one tree node, or of the directory list when Node is -1. The name column is
// fitted again because the new rows have names of other lengths.
void TConfirmFiles::ShowNode(int Node) {
  if (!FView) return;
  FView->ShowNode(Node);
  FFiles->RowsReset();
  lvFiles->header()->setSortIndicator(FView->SortColumn(), Qt::AscendingOrder);
  FitNameColumn(lvFiles, {12, 8});
}

namespace {

// A view tells a screen reader of a change of one cell's text only: the
// tick of the cell at Row (as the view shows its rows) and the count it
// changed, which the model gives as that cell's description, are said here.
void SayTickOf(QAbstractItemView* List, int Row) {
  // Without an assistive tool listening, the lookups below are skipped.
  if (!QAccessible::isActive()) return;
  QAccessibleInterface* View = QAccessible::queryAccessibleInterface(List);
  QAccessibleTableInterface* Table = View != nullptr ? View->tableInterface() : nullptr;
  QAccessibleInterface* Cell = Table != nullptr ? Table->cellAt(Row, kColName) : nullptr;
  if (Cell == nullptr) return;
  const int Child = View->indexOfChild(Cell);
  QAccessible::State Ticked;
  // In a state change event the set bits name what has changed, not the new value, so checked is
  // true for unticking too; the listener asks the cell for its present state.
  Ticked.checked = true;
  QAccessibleStateChangeEvent TickEvent(List, Ticked);
  TickEvent.setChild(Child);
  QAccessible::updateAccessibility(&TickEvent);
  QAccessibleEvent CountEvent(List, QAccessible::DescriptionChanged);
  CountEvent.setChild(Child);
  QAccessible::updateAccessibility(&CountEvent);
}

}  // namespace

// The label is the source, so UpdateCounts() must have run before. An empty label would leave a
// screen reader with nothing to say, so it is replaced by a sentence that nothing is selected.
QString TConfirmFiles::CountNote() const {
  if (!lbCount->text().isEmpty() || !FView) return lbCount->text();
  return FView->DirMode() ? ZvTr("No directories selected") : ZvTr("No files selected");
}

void TConfirmFiles::SayToggled(int Row) {
  // The note has to be in the model before the event goes out, since the listener reads the
  // description in response to it.
  FFiles->SetRowNote(Row, CountNote());
  SayTickOf(lvFiles, Row);
}

void TConfirmFiles::SayBranchSet(const QModelIndex& Index) {
  // The folder's row as the tree shows it: the rows above it, expanded
  // branches included.
  int Row = 0;
  // Counts upwards until there is no row left: a folder shown third has two rows above it and gets
  // Row 2.
  for (QModelIndex Above = tvFiles->indexAbove(Index); Above.isValid(); Above = tvFiles->indexAbove(Above)) ++Row;
  FTree->SetRowNote(FTree->NodeOf(Index), CountNote());
  SayTickOf(tvFiles, Row);
}

void TConfirmFiles::UpdateCounts() {
  if (!FView) return;
  lbCount->setText(ToQ(FView->CountText()));
  lbSize->setText(ToQ(FView->SizeText()));
}

// Finds the next directory or file that matches the search text. FromStart forgets the last hit
// first; without it the search goes on from there. A miss gives a message and leaves tree and list
// as they are.
void TConfirmFiles::Find(bool FromStart) {
  if (!FView) return;
  if (FromStart) FView->ResetFind();
  const std::string Text = FromQ(edSearch->text());
  if (rbDir->isChecked() && !FView->DirMode()) {
    const int Node = FView->FindNextDir(Text);
    if (Node < 0) {
      ErrorDialog(FView->NoDirFoundText());
      return;
    }
    const QModelIndex Index = FTree->IndexOf(Node);
    // All folders above the hit are opened, as the tree could not show it otherwise. Making it
    // current then fills the file list through ShowNode().
    for (QModelIndex P = Index.parent(); P.isValid(); P = P.parent()) tvFiles->expand(P);
    tvFiles->setCurrentIndex(Index);
    tvFiles->scrollTo(Index);
    return;
  }
  const int Row = FView->FindNextFile(Text);
  if (Row < 0) {
    ErrorDialog(FView->NoFileFoundText());
    return;
  }
  if (!FView->DirMode()) {
    // The file search may move on to another folder, so the node is asked for after the search;
    // Row counts within that node's rows.
    const int Node = FView->ShownNode();
    const QModelIndex Index = FTree->IndexOf(Node);
    for (QModelIndex P = Index.parent(); P.isValid(); P = P.parent()) tvFiles->expand(P);
    // Moving the tree shows the node's rows again: the hit keeps its row.
    tvFiles->setCurrentIndex(Index);
    tvFiles->scrollTo(Index);
  }
  FFiles->RowsReset();
  // The index is made only after the reset, which invalidates earlier ones.
  const QModelIndex Hit = FFiles->index(Row, 0);
  // Selecting the hit is the program's doing, without a mouse or key event, and could pass for an
  // assistive tool's toggle and tick the file. Hold() marks it as input to prevent that. The watch
  // is found by its object name, as BuildForm() keeps no pointer to it.
  if (auto* Input = findChild<QObject*>("InputWatch", Qt::FindDirectChildrenOnly))
    static_cast<TInputWatch*>(Input)->Hold();
  lvFiles->setCurrentIndex(Hit);
  lvFiles->scrollTo(Hit);
}

void TConfirmFiles::ShowListMenu(const QPoint& Pos) {
  if (!FView || FView->Request().ContextMode == cmNone) return;
  QMenu Menu(this);
  Menu.setObjectName("pmFiles");
  QAction* Show = Menu.addAction(ZvTr("&Show file"), this, &TConfirmFiles::ShowFile);
  Show->setObjectName("actShow");
  Show->setEnabled(ShowFileEnabled(FViewer));
  QAction* Compare = Menu.addAction(ZvTr("&Compare file"), this, &TConfirmFiles::CompareFile);
  Compare->setObjectName("actCompare");
  Compare->setEnabled(CompareFileEnabled(FViewer, FView->Request().ContextMode));
  // The position arrives in coordinates of the viewport, not of the whole list with its header, so
  // it is the viewport that maps it.
  Menu.exec(lvFiles->viewport()->mapToGlobal(Pos));
}

void TConfirmFiles::ViewerSettings() {
  // The dialog edits a copy, so cancelling leaves FViewer untouched. Once accepted, the settings
  // apply at once, even if there is no settings file or writing it fails.
  TViewerSettings Settings = FViewer;
  if (!ShowExternalViewerDialog(Settings)) return;
  FViewer = Settings;
  if (FIniName.empty()) return;
  TIniWriteError Error;
  if (!UpdateSettingsFile(FIniName, [&](TUnicodeIniFile& Ini) { WriteViewerSettings(Ini, FViewer); },
                          Error)) {
    ErrorDialog(SafeFormat(_("Error writing file: \"%s\""), {FIniName}));
  }
}

// Extracts the file of the current row. On true, Shown and Current hold the paths the extractor
// gave; false means there is no file row, the password was cancelled or the extraction failed.
bool TConfirmFiles::FileToShow(std::string& Shown, std::string& Current) {
  if (!FView || !FExtractor) return false;
  const QModelIndex Index = lvFiles->currentIndex();
  if (!Index.isValid()) return false;
  const TConfirmRow& Row = FView->Rows()[Index.row()];
  if (!IsFileType(Row.Kind)) return false;
  const TFileTransferList& List = FView->List();
  if (FExtractor->NeedsPassword(List, Row.ListIndex)) {
    const TFileTransferInfo Info = List.GetFileTransferInfo(Row.ListIndex);
    std::string Password;
    const std::string Prompt = SafeFormat(_("To view encrypted file:\r\n%s\r\nrequires a password!"),
                                          {ShortenPath(Info.FSource, 50)});
    if (InputPassword(kDefaultDialogPos, FromQ(windowTitle()), Prompt, false, Password) != mrOk)
      return false;
    // The password stays with the extractor, which lasts until EndQuestion().
    FExtractor->Password = Password;
  }
  // An extract may take a while: the window goes on drawing meanwhile.
  std::string Error;
  uint32_t Code = 0;
  QEventLoop Wait;
  // The worker uses local variables by reference, so it must be joined before they go. The quit is
  // queued to the loop's own thread: even if the extraction ends before exec() has begun, the call
  // waits in the queue and is not lost.
  std::thread Worker([&] {
    Code = FExtractor->Extract(List, Row.ListIndex, Shown, Current, Error);
    QMetaObject::invokeMethod(&Wait, &QEventLoop::quit, Qt::QueuedConnection);
  });
  // The event loop keeps running, so the window is disabled to keep the user from changing rows or
  // closing it while the worker reads them.
  setEnabled(false);
  QApplication::setOverrideCursor(Qt::WaitCursor);
  Wait.exec();
  Worker.join();
  QApplication::restoreOverrideCursor();
  setEnabled(true);
  if (Code == 0) return true;
  // A failure without a text ends quietly; the caller sees only the false.
  if (!Error.empty()) ErrorDialog(Error);
  return false;
}

void TConfirmFiles::Start(const std::vector<std::string>& Args, const std::string& WorkDir) {
  // Programs that ended are waited for, so none stays behind as a zombie.
  for (auto It = FPrograms.begin(); It != FPrograms.end();) {
    // Only the result 258 keeps a program in the list. erase() already returns the next entry, so
    // the iterator is advanced just in the other branch.
    if (WaitForProcess(*It, 1, false) != 258) It = FPrograms.erase(It);
    else ++It;
  }
  try {
    FPrograms.push_back(StartProcess(Args, WorkDir));
  } catch (const EProcessError& E) {
    ErrorDialog(E.what());
  }
}

void TConfirmFiles::ShowFile() {
  std::string Shown, Current;
  if (!FileToShow(Shown, Current)) return;
  StartProgram(ViewCommand(FViewer, Shown), ExtractFileDir(Shown));
}

void TConfirmFiles::CompareFile() {
  std::string Shown, Current;
  if (!FileToShow(Shown, Current)) return;
  // The extracted copy exists by now, but the file it is compared with may have been deleted or
  // moved since the backup.
  if (!FileExists(Current, true)) {
    ErrorDialog(SafeFormat(_("Original file not found: \"%s\""), {Current}));
    return;
  }
  StartProgram(CompareCommand(FViewer, Current, Shown), ExtractFileDir(Shown));
}

// ---- The program's one dialog and the runs' confirmation ----

namespace {
// Becomes null by itself when the dialog is deleted, so ShowConfirmFiles() never uses a dead one.
QPointer<TConfirmFiles> TheDialog;
}

// Must run on the GUI thread, as it creates and runs widgets. Since the dialog is kept, the sort
// column and the viewer settings carry over from one question to the next.
bool ShowConfirmFiles(const TConfirmRequest& Request, TFileTransferList& List) {
  if (TheDialog.isNull()) {
    // Lives as long as the application, which deletes it at its end.
    TheDialog = new TConfirmFiles();
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, TheDialog.data(), &QObject::deleteLater);
    TheDialog->Init(SettingsFileName);
  }
  return TheDialog->Execute(Request, List);
}

// Sends an empty function through the same route as a real question; the result tells whether the
// GUI thread could take it.
bool TQtFileConfirmer::CanConfirm() const { return RunOnGuiThread([] {}); }

// False stands both for a no and for a question that could not be put, so without a window nothing
// is confirmed. The function writes to a local variable, which relies on RunOnGuiThread()
// returning only after it has run.
bool TQtFileConfirmer::ConfirmFiles(const TConfirmRequest& Request, TFileTransferList& List) {
  bool Yes = false;
  if (!RunOnGuiThread([&] { Yes = ShowConfirmFiles(Request, List); })) return false;
  return Yes;
}

// Only registers the handler and creates no widget, so it can run during static initialisation,
// before there is an application object; the window is made at the first question.
void InstallConfirmFilesDialog() { SetFileConfirmHandler(std::make_shared<TQtFileConfirmer>()); }

namespace {
// The dialog module brings the confirmation along: loading it installs it.
[[maybe_unused]] const bool kInstalled = [] {
  InstallConfirmFilesDialog();
  return true;
}();
}  // namespace
