/*
 * Lets the user pick a folder on an FTP server from a tree that is filled as its nodes are opened.
 * Expanding a node or going one folder up ends in Request, which hands the call to the worker
 * under a new tag and counts it in FPending. The answer arrives in OnReply on the GUI thread,
 * which finds the node by its tag, then fills it or rebuilds the tree around a new FRoot.
 * UpdateState derives the buttons and the busy bar from FRoot, FFailed and FPending, so it follows
 * each change to them.
 */
#include "ui/transfer/FtpDirDlg.h"

#include <QMetaObject>
#include <QStandardItemModel>

#include "core/ErrorTexts.h"
#include "core/Prompts.h"
#include "transfer/FtpFiles.h"
#include "ui/common/UiTexts.h"
#include "ui_FtpDirDlg.h"

namespace {

// Each folder item carries its full remote path under kPathRole. A placeholder has only
// kPlaceholderRole, so asking it for a path yields an empty string.
constexpr int kPathRole = Qt::UserRole + 1;
constexpr int kPlaceholderRole = Qt::UserRole + 2;

}  // namespace

TFtpDirDialog::TFtpDirDialog(QWidget* Parent)
    : TZvDialog(Parent), ui(std::make_unique<Ui::TFtpDirDialog>()), FQuestion(this) {
  ui->setupUi(this);
  FModel = new QStandardItemModel(this);
  // setModel gives the view a new selection model, so the connections to selectionModel() below
  // have to come after it. Later code clears FModel but keeps the object, which keeps these
  // connections alive.
  ui->tvDirs->setModel(FModel);
  SetButtonResult(ui->OKBtn, mrOk);
  SetButtonResult(ui->CancelBtn, mrCancel);
  connect(ui->tvDirs, &QTreeView::expanded, this, &TFtpDirDialog::NodeExpanded);
  connect(ui->tvDirs->selectionModel(), &QItemSelectionModel::currentChanged, this,
          [this](const QModelIndex& Current, const QModelIndex&) { NodeSelected(Current); });
  // A screen reader selects a folder without making it the current one, and
  // with whole rows selected, its action on a folder of a deeper level
  // selects the row counted from the top at the folder's place among its
  // siblings. Items are selected one by one, and the selected folder is
  // the one chosen.
  ui->tvDirs->setSelectionBehavior(QAbstractItemView::SelectItems);
  connect(ui->tvDirs->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
    const QModelIndexList Selected = ui->tvDirs->selectionModel()->selectedIndexes();
    // Making the item current can change the selection again; the comparison with currentIndex
    // ends that round trip.
    if (Selected.size() == 1 && Selected.front() != ui->tvDirs->currentIndex())
      ui->tvDirs->setCurrentIndex(Selected.front());
  });
  connect(ui->btnUp, &QPushButton::clicked, this, &TFtpDirDialog::OneDirUp);
  UpdateState();
}

TFtpDirDialog::~TFtpDirDialog() {
  // The worker may be waiting for the answer to a certificate question, so the question is aborted
  // before the worker is destroyed. Resetting FWorker here, ahead of the other members, ends it
  // while everything its reply callback uses still exists.
  FQuestion.Abort();
  FWorker.reset();
}

void TFtpDirDialog::Start(std::unique_ptr<IFtpDirSource> Source, const TFtpParams& AFtpPar,
                          const std::string& ADirectory) {
  FParams = AFtpPar;
  // An empty FRoot means "not connected": it keeps OK and Up disabled until the reply to Opened
  // brings the folder.
  FRoot.clear();
  FFailed = false;
  FModel->clear();
  ui->edRoot->setText(ToQ(BuildFtpUrl(AFtpPar, ADirectory)));
  ui->edSel->clear();
  FWorker = std::make_unique<TFtpDirWorker>(std::move(Source), [this](TFtpDirReply Reply) {
    // The reply is moved into the queued call, so it outlives the worker's callback. With the
    // dialog as context object, Qt drops calls still queued when the dialog is destroyed.
    QMetaObject::invokeMethod(this, [this, Reply = std::move(Reply)] { OnReply(Reply); }, Qt::QueuedConnection);
  });
  ui->laStatus->setText(ToQ(std::string(_("Trying to connect to FTP server")) + ": " + AFtpPar.Host));
  Request(TFtpDirReply::Opened, ADirectory, nullptr);
}

bool TFtpDirDialog::Execute(const TFtpParams& AFtpPar, const TCertInfos& ACertInfos, const std::string& ALogName,
                            std::string& ASubDir) {
  // A password typed in here goes into this copy only; the caller's parameters stay as they were.
  // Cancelling the prompt ends Execute before any connection is started.
  TFtpParams Params = AFtpPar;
  if (Params.Password.empty()) {
    const std::string Prompt =
        SafeFormat(_("Connection to FTP server: %s:%u\r\nfor user: %s\r\nrequires a password!"),
                   {Params.Host, static_cast<unsigned>(Params.Port), Params.Username});
    if (InputPassword(kDefaultDialogPos, _("FTP connection"), Prompt, false, Params.Password) != mrOk) return false;
  }
  Start(std::make_unique<TFtpServerDirs>(Params, ACertInfos, ALogName, FQuestion.Confirm()), Params,
        Params.Directory);
  if (TZvDialog::Execute() != mrOk) return false;
  ASubDir = SelectedPath();
  return true;
}

// An invalid index and a placeholder both give an empty path, and then the root is the answer.
// Before the connection is made that is an empty string, which is why done refuses OK until then.
std::string TFtpDirDialog::SelectedPath() const {
  const QModelIndex Current = ui->tvDirs->currentIndex();
  const QString Path = Current.isValid() ? Current.data(kPathRole).toString() : QString();
  return Path.isEmpty() ? FRoot : FromQ(Path);
}

void TFtpDirDialog::done(int Result) {
  if (Result == mrOk && FRoot.empty()) return;  // nothing to choose yet
  // OK is allowed while a listing is still running, since the chosen path is already known. The
  // outstanding call is then cancelled just as on Cancel, so that closing does not have to wait
  // for it.
  if (Result != mrOk || FPending > 0) {
    FQuestion.Abort();
    if (FWorker) FWorker->Cancel();
  }
  TZvDialog::done(Result);
}

void TFtpDirDialog::Request(TFtpDirReply::TKind Kind, const std::string& Path, QStandardItem* Item) {
  if (!FWorker) return;
  const int Tag = FNextTag++;
  // Only listings belong to a node. The persistent index follows the item when rows move and turns
  // invalid when the item is removed, which a plain pointer could not show.
  if (Item) FNodes[Tag] = QPersistentModelIndex(Item->index());
  ++FPending;
  switch (Kind) {
    case TFtpDirReply::Opened: FWorker->Open(Path, Tag); break;
    case TFtpDirReply::Listed: FWorker->List(Path, Tag); break;
    case TFtpDirReply::Entered: FWorker->Enter(Path, Tag); break;
  }
  if (Kind != TFtpDirReply::Opened) ui->laStatus->setText(ZvTr("Searching for directories"));
  UpdateState();
}

void TFtpDirDialog::OnReply(const TFtpDirReply& Reply) {
  // Balances the increment in Request, also for failed and cancelled calls; a path that skipped it
  // would leave the busy bar on and Up disabled.
  --FPending;
  QPersistentModelIndex Node;
  if (auto It = FNodes.find(Reply.Tag); It != FNodes.end()) {
    Node = It->second;
    FNodes.erase(It);
  }
  if (Reply.Cancelled) {
    UpdateState();
    return;
  }
  // The status is cleared before the switch, so an error text set below stays visible.
  if (FPending == 0) ui->laStatus->clear();
  switch (Reply.Kind) {
    case TFtpDirReply::Opened:
      if (!Reply.Ok) {
        // The state is updated before the message appears, so the dialog behind it already shows
        // that nothing is running and nothing can be chosen.
        FFailed = true;
        UpdateState();
        ErrorDialog(Reply.Error);
        done(mrCancel);
        return;
      }
      FRoot = Reply.Path;
      BuildTree();
      break;
    case TFtpDirReply::Listed:
      // The node may be gone by now, for example when its parent was listed again or the tree was
      // rebuilt; its names are then dropped. A failed listing empties the node and shows the error
      // below the tree.
      if (Node.isValid()) {
        FillNode(FModel->itemFromIndex(Node), Reply.Ok ? Reply.Names : std::vector<std::string>());
      }
      if (!Reply.Ok) ui->laStatus->setText(ToQ(Reply.Error));
      break;
    case TFtpDirReply::Entered:
      if (!Reply.Ok) {
        ui->laStatus->setText(ToQ(Reply.Error));
        break;
      }
      FRoot = Reply.Path;
      BuildTree();
      break;
  }
  UpdateState();
}

void TFtpDirDialog::BuildTree() {
  FModel->clear();
  auto* Root = new QStandardItem(ToQ(FRoot));
  Root->setData(ToQ(FRoot), kPathRole);
  Root->setEditable(false);
  AddPlaceholder(Root);
  FModel->appendRow(Root);
  ui->edRoot->setText(ToQ(BuildFtpUrl(FParams, FRoot)));
  ui->tvDirs->setCurrentIndex(Root->index());
  // Expanding the root emits expanded, and NodeExpanded then requests its listing, so no separate
  // request is made here.
  ui->tvDirs->expand(Root->index());
}

// The empty child makes the view offer an expander for a folder whose contents are still unknown.
// Without flags it can be neither selected nor made current by the user.
void TFtpDirDialog::AddPlaceholder(QStandardItem* Item) {
  auto* Placeholder = new QStandardItem;
  Placeholder->setData(true, kPlaceholderRole);
  Placeholder->setFlags(Qt::NoItemFlags);
  Item->appendRow(Placeholder);
}

void TFtpDirDialog::FillNode(QStandardItem* Item, const std::vector<std::string>& Names) {
  if (!Item) return;
  // Removes the placeholder as well as the children of an earlier listing. With no names the node
  // ends up without children and so without an expander.
  Item->removeRows(0, Item->rowCount());
  // Children get full paths: "docs" below "/pub" becomes "/pub/docs".
  const std::string Base = AddTrailingSlash(FromQ(Item->data(kPathRole).toString()));
  for (const std::string& Name : Names) {
    auto* Child = new QStandardItem(ToQ(Name));
    Child->setData(ToQ(Base + Name), kPathRole);
    Child->setEditable(false);
    AddPlaceholder(Child);
    Item->appendRow(Child);
  }
  if (!Names.empty()) ui->tvDirs->scrollTo(Item->child(0)->index());
}

void TFtpDirDialog::NodeExpanded(const QModelIndex& Index) {
  QStandardItem* Item = FModel->itemFromIndex(Index);
  if (!Item) return;
  // Each opening reads the folder anew; the placeholder stands in meanwhile.
  Request(TFtpDirReply::Listed, FromQ(Item->data(kPathRole).toString()), Item);
}

void TFtpDirDialog::NodeSelected(const QModelIndex& Index) {
  if (Index.data(kPlaceholderRole).toBool()) return;
  ui->edSel->setText(Index.data(kPathRole).toString());
}

void TFtpDirDialog::OneDirUp() {
  // FRoot itself changes only when the Entered reply succeeds, so a failed step up leaves the
  // present tree in place.
  if (FRoot.empty() || FRoot == "/") return;
  Request(TFtpDirReply::Entered, FtpParentDir(FRoot), nullptr);
}

void TFtpDirDialog::UpdateState() {
  const bool Connected = !FRoot.empty() && !FFailed;
  ui->pbBusy->setVisible(FPending > 0);
  ui->OKBtn->setEnabled(Connected);
  // Up waits until no call is running, because its target is computed from FRoot, which a pending
  // Entered reply may still change. OK has no such limit; done cancels what is left.
  ui->btnUp->setEnabled(Connected && FRoot != "/" && FPending == 0);
}

bool ShowFtpDirDialog(const TFtpParams& AFtpPar, const TCertInfos& ACertInfos, const std::string& ALogName,
                      std::string& ASubDir, QWidget* Parent) {
  TFtpDirDialog Dialog(Parent);
  return Dialog.Execute(AFtpPar, ACertInfos, ALogName, ASubDir);
}
