/*
 * Shows a list of files and folders in a modal window, either one the caller hands over or one a
 * background job still has to make. Lines go into the model's TPreviewList, which decides which
 * rows are visible under the chosen directory display; the view, the search and the row numbers
 * all work on those visible rows. For a scan, PrepareScan starts the job, the job's callback hands
 * the result over to the window's thread, and ScanFinished puts it into the model. A window closed
 * early cancels the job and waits for it before its members go away.
 */
#include "ui/editor/ShowFilePreview.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QPalette>
#include <QRadioButton>
#include <QTreeView>
#include <QVBoxLayout>

#include "core/DisplayTexts.h"
#include "core/MessageBox.h"
#include "core/PathUtils.h"
#include "core/StringUtils.h"
#include "core/Translate.h"
#include "ui/common/DialogParts.h"
#include "ui/common/FormUtils.h"
#include "ui/common/UiTexts.h"
#include "ui/editor/DialogBuild.h"

using namespace editordlg;

namespace {

// These are the model's column numbers in display order; kColumns comes last and so gives their
// count.
enum { kColName, kColTime, kColSize, kColumns };

}  // namespace

// ---- The model ----

void TPreviewModel::SetLines(std::vector<std::string> Lines) {
  // The new list object would start with its own default for the directory display, so the user's
  // choice is carried over from the old one. The reset around it makes the view forget its old
  // rows, whose number and meaning may both change.
  beginResetModel();
  const TPreviewDirs Dirs = FList.ShowDirs();
  FList = TPreviewList(std::move(Lines));
  FList.SetShowDirs(Dirs);
  endResetModel();
}

void TPreviewModel::SetShowDirs(TPreviewDirs Dirs) {
  beginResetModel();
  FList.SetShowDirs(Dirs);
  endResetModel();
}

void TPreviewModel::SetOptions(TPreviewOptions Options) {
  FOptions = Options;
  // Of the header only the time column depends on the options. Cell texts depend on them too,
  // through poExclude; SetHeader follows with SetShowDirs, whose model reset makes the view read
  // the cells again.
  emit headerDataChanged(Qt::Horizontal, kColTime, kColTime);
}

int TPreviewModel::rowCount(const QModelIndex& Parent) const {
  // The table is flat: a valid parent is a row, and rows have no children.
  return Parent.isValid() ? 0 : static_cast<int>(FList.VisibleCount());
}

int TPreviewModel::columnCount(const QModelIndex& Parent) const { return Parent.isValid() ? 0 : kColumns; }

QVariant TPreviewModel::data(const QModelIndex& Index, int Role) const {
  if (!Index.isValid() || Index.row() >= rowCount()) return {};
  if (Role == Qt::TextAlignmentRole && Index.column() == kColSize)
    return int(Qt::AlignRight | Qt::AlignVCenter);
  // Views ask for many roles per cell. Those without an answer leave here, before a row is fetched
  // from the list. Screen readers get the same text as the display.
  if (Role != Qt::DisplayRole && Role != Qt::ForegroundRole && Role != Qt::AccessibleTextRole) return {};
  const TPreviewRow Row = FList.Row(static_cast<size_t>(Index.row()));
  if (Role == Qt::ForegroundRole) {
    // Folders and turned entries stand out in the colours of the look.
    if (Row.Kind == TPreviewRow::rkDir) return QPalette().color(QPalette::Link);
    if (Row.Kind == TPreviewRow::rkTurned) return QColor(Qt::red);
    return {};
  }
  // The middle column changes its meaning with the kind of row: a file count for folders, the
  // reason for turned entries, the time for files. A turned entry goes against the list it stands
  // in, so a list of excluded files (poExclude) marks it "not excluded" and any other list
  // "excluded".
  switch (Index.column()) {
    case kColName: return ToQ(Row.Name);
    case kColTime:
      if (Row.Kind == TPreviewRow::rkDir) return ToQ(FileCountText(Row.Files, false));
      if (Row.Kind == TPreviewRow::rkTurned)
        return FOptions.Contains(poExclude) ? ZvTr("not excluded") : ZvTr("excluded");
      return ToQ(Row.Time);
    case kColSize: return Row.Kind == TPreviewRow::rkFile ? ToQ(Row.Size) : QString();
    default: return {};
  }
}

QVariant TPreviewModel::headerData(int Section, Qt::Orientation Orientation, int Role) const {
  if (Orientation != Qt::Horizontal || Role != Qt::DisplayRole) return {};
  switch (Section) {
    case kColName: return ZvTr("Name");
    case kColTime: return FOptions.Contains(poShowCrTm) ? ZvTr("Created") : ZvTr("Modified");
    case kColSize: return ZvTr("Size");
    default: return {};
  }
}

// ---- The window ----

TShowFilePreview::TShowFilePreview(QWidget* Parent) : TZvDialog(Parent) {
  setObjectName(QStringLiteral("TShowFilePreview"));
  lblBase = NewTextLabel(this, "lblBase", false);
  lblHint = NewTextLabel(this, "lblHint", true);
  FModel = new TPreviewModel(this);
  lvFiles = new QTreeView(this);
  lvFiles->setObjectName(QStringLiteral("lvFiles"));
  lvFiles->setAccessibleName(ZvTr("Selected files"));
  lvFiles->setRootIsDecorated(false);
  lvFiles->setUniformRowHeights(true);
  lvFiles->setItemsExpandable(false);
  lvFiles->setModel(FModel);
  lvFiles->header()->setStretchLastSection(false);
  lvFiles->header()->setSectionResizeMode(kColName, QHeaderView::Stretch);
  lvFiles->header()->resizeSection(kColTime, ScaleByMonitor(120, this) + ScaleByMonitor(30, this));
  lvFiles->header()->resizeSection(kColSize, ScaleByMonitor(70, this) + ScaleByMonitor(10, this));

  gbDirs = Group(this, "gbDirs", N_("Show directories"));
  DirChoice = new QButtonGroup(this);
  auto* DirLayout = new QHBoxLayout(gbDirs);
  const char* const Names[] = {"rbDirsAll", "rbDirsSelected", "rbDirsNotEmpty"};
  const char* const Texts[] = {N_("&All"), N_("Only &selected"), N_("Only &not empty")};
  for (int I = 0; I < 3; ++I) {
    QRadioButton* Button = Radio(gbDirs, Names[I], Texts[I]);
    // The loop counter becomes the button's id, and ShowDirsChanged casts that id to TPreviewDirs.
    // The order of the names above must therefore follow the values of that enum.
    DirChoice->addButton(Button, I);
    DirLayout->addWidget(Button);
  }
  DirLayout->addStretch(1);

  edFind = Edit(this, "edFind");
  btFind = Button(this, "btFind", N_("&Find"));
  btFindNext = Button(this, "btFindNext", N_("Find ne&xt"));
  btStop = Button(this, "btStop", N_("S&top"));
  auto* OKBtn = NewDialogButton(this, "OKBtn", true, mrOk);
  OKBtn->setText(ZvTr("OK"));
  auto* FindRow = new QHBoxLayout;
  FindRow->addWidget(Label(this, "lblFind", N_("Sea&rch for matching file or directory"), edFind));
  FindRow->addWidget(edFind, 1);
  FindRow->addWidget(btFind);
  FindRow->addWidget(btFindNext);
  auto* Main = new QVBoxLayout(this);
  Main->addWidget(lblBase);
  Main->addWidget(lvFiles, 1);
  Main->addWidget(lblHint);
  Main->addWidget(gbDirs);
  Main->addLayout(FindRow);
  Main->addLayout(NewButtonRow("layButtons", {btStop}, {OKBtn}));
  resize(ScaleByMonitor(640, this), ScaleByMonitor(480, this));
  btStop->hide();

  // A change of choice toggles two buttons, one off and one on. Reacting only to the one switched
  // on resets the model once.
  connect(DirChoice, &QButtonGroup::idToggled, this, [this](int, bool On) {
    if (On) ShowDirsChanged();
  });
  connect(btFind, &QPushButton::clicked, this, [this] { Find(false); });
  connect(btFindNext, &QPushButton::clicked, this, [this] { Find(true); });
  connect(edFind, &QLineEdit::returnPressed, this, [this] { Find(false); });
  connect(btStop, &QPushButton::clicked, this, [this] {
    FJob.Cancel();
    btStop->setEnabled(false);
  });
}

// The job's callback holds a bare this pointer. Waiting here ensures it has finished before the
// window is gone, and Cancel keeps the wait short.
TShowFilePreview::~TShowFilePreview() {
  // The result of a listing still under way has no window to go to.
  FJob.Cancel();
  FJob.Wait();
}

void TShowFilePreview::SetHeader(const std::string& Title, const std::string& Base, TPreviewOptions Options) {
  setWindowTitle(ZvTr(Title.c_str()));
  lblBase->setText(ToQ(ShortenPath(Base, 45)));
  lblBase->setToolTip(ToQ(Base));
  FModel->SetOptions(Options);
  gbDirs->setVisible(!Options.Contains(poNoDirSel));
  // Without a directory choice (poNoDirSel) the group is hidden and folders show only when not
  // empty, the same as with poNotEmpty. Otherwise the display starts with the selected folders.
  const int Dirs = Options.Contains(poNoDirSel) || Options.Contains(poNotEmpty) ? pdNotEmpty : pdSelected;
  DirChoice->button(Dirs)->setChecked(true);
  // setChecked reaches the model through idToggled only if the button was not checked yet. Setting
  // the value here as well covers a repeated call with the same choice.
  FModel->SetShowDirs(static_cast<TPreviewDirs>(Dirs));
}

void TShowFilePreview::Prepare(const std::string& Title, const std::string& Base, const std::string& Hint,
                               TPreviewOptions Options, std::vector<std::string> Lines) {
  SetHeader(Title, Base, Options);
  lblHint->setText(ToQ(Hint));
  FModel->SetLines(std::move(Lines));
  lvFiles->scrollToTop();
  lvFiles->setFocus();
}

// The window gets its header, an empty list and the Stop button before the job starts, since a
// short listing may end at once. FScanning goes back to false only in ScanFinished, also after a
// cancel.
void TShowFilePreview::PrepareScan(const TPreviewCall& Call) {
  SetHeader(Call.Title, Call.Base, Call.Options);
  lblHint->setText(ZvTr("Scanning directories"));
  FModel->SetLines({});
  FScanning = true;
  btStop->show();
  btStop->setEnabled(true);
  // The callback runs on the job's side, where widgets must not be touched, so it only queues
  // ScanFinished for the window's thread. The shared pointer makes the queued call cheap to copy
  // however many lines the result holds.
  FJob.Start(Call.Request, [this](TPreviewResult Result) {
    auto Shared = std::make_shared<TPreviewResult>(std::move(Result));
    QMetaObject::invokeMethod(this, [this, Shared] { ScanFinished(Shared); }, Qt::QueuedConnection);
  });
}

// Runs on the window's thread. The job has delivered its result by now, so Wait only lets its
// thread end. The hint is built as count, an optional "(cancelled)" and one line per error; a
// cancelled listing still shows the lines it had collected. ScanDone comes last, when the model
// already holds them.
void TShowFilePreview::ScanFinished(const std::shared_ptr<TPreviewResult>& Result) {
  FJob.Wait();
  FScanning = false;
  btStop->hide();
  std::string Hint = PreviewCountText(Result->FileCount, Result->TotalBytes);
  if (Result->Cancelled) Hint += " (" + std::string(_("cancelled")) + ")";
  for (const std::string& Error : Result->Errors) Hint += "\n" + Error;
  lblHint->setText(ToQ(Hint));
  FModel->SetLines(std::move(Result->Lines));
  lvFiles->scrollToTop();
  emit ScanDone();
}

void TShowFilePreview::ShowDirsChanged() {
  FModel->SetShowDirs(static_cast<TPreviewDirs>(DirChoice->checkedId()));
  // Hits are row numbers among the visible rows, and these were just renumbered. The next search
  // starts at the top again.
  FLastHit = -1;
  lvFiles->scrollToTop();
}

// A new search starts at row 0, "Find next" one row below the last hit: after a hit in row 4 it
// starts at 5, and without a hit yet at -1 + 1 = 0. A search without a match leaves FLastHit as it
// was, so a repeated "Find next" starts from the same row.
void TShowFilePreview::Find(bool Next) {
  const int Hit = FModel->List().Find(FromQ(edFind->text()), Next ? FLastHit + 1 : 0);
  if (Hit < 0) {
    InfoDialogAt(ToTPoint(CornerPos(btFindNext, TCorner::TopRight)), _("No more matches found!"), dmActiveForm);
    return;
  }
  FLastHit = Hit;
  const QModelIndex Index = FModel->index(Hit, kColName);
  lvFiles->setCurrentIndex(Index);
  lvFiles->scrollTo(Index);
}

void TShowFilePreview::Execute() {
  KeepPlace("Preview");
  TZvDialog::Execute();
}

void ShowFilePreview(const std::string& Title, const std::string& Base, const std::string& Hint,
                     const std::vector<std::string>& Lines, TPreviewOptions Options, QWidget* Parent) {
  TShowFilePreview Dialog(Parent);
  Dialog.Prepare(Title, Base, Hint, Options, Lines);
  Dialog.Execute();
}

// The dialog lives on the stack for the length of the modal loop. Closing it while the listing is
// under way runs into the destructor, which ends the job before this function returns.
void ShowSelectionPreview(const TBackupTaskData& Task, const std::string& TaskFile, size_t Index, TEntryPreview Kind,
                          QWidget* Parent) {
  TShowFilePreview Dialog(Parent);
  Dialog.PrepareScan(EntryPreviewCall(Task, TaskFile, Index, Kind));
  Dialog.Execute();
}

void ShowTaskPreview(const TBackupTaskData& Task, const std::string& TaskFile, QWidget* Parent) {
  TShowFilePreview Dialog(Parent);
  Dialog.PrepareScan(TaskPreviewCall(Task, TaskFile));
  Dialog.Execute();
}
