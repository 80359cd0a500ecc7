#pragma once
// "Select FTP subdirectory": the folders of an FTP server as a tree, read
// from the server's listings when a folder is opened. Every call to the
// server runs on the browser's worker (transfer/FtpDirBrowser.h); the
// replies come back through the event queue, so the window answers while a
// server is slow or hangs, and Cancel ends a hanging call at once.
#include <QPersistentModelIndex>
#include <map>
#include <memory>
#include <string>

#include "transfer/FtpDirBrowser.h"
#include "ui/common/ZvDialog.h"
#include "ui/transfer/CertQuestion.h"

namespace Ui {
class TFtpDirDialog;
}
class QStandardItem;
class QStandardItemModel;

class TFtpDirDialog : public TZvDialog {
  Q_OBJECT
public:
  explicit TFtpDirDialog(QWidget* Parent = nullptr);
  // Aborts an open certificate question, cancels the worker and waits for it.
  ~TFtpDirDialog() override;

  // Starts browsing through Source without showing the dialog: connects
  // and enters ADirectory; the tree fills as the replies come. AFtpPar gives
  // the server's address for the texts.
  void Start(std::unique_ptr<IFtpDirSource> Source, const TFtpParams& AFtpPar, const std::string& ADirectory);
  // Asks for a missing password, starts browsing the server of AFtpPar
  // (log to ALogName, none when empty) and shows the dialog; on OK ASubDir
  // is the chosen folder and the result true.
  bool Execute(const TFtpParams& AFtpPar, const TCertInfos& ACertInfos, const std::string& ALogName,
               std::string& ASubDir);
  // The certificate question of this dialog's connection.
  TCertQuestion& CertQuestion() { return FQuestion; }
  // The remote folder shown as the tree's root (empty until connected).
  const std::string& Root() const { return FRoot; }
  // The chosen folder: the selected node's path, else the root.
  std::string SelectedPath() const;

  void done(int Result) override;

private:
  void Request(TFtpDirReply::TKind Kind, const std::string& Path, QStandardItem* Item);
  void OnReply(const TFtpDirReply& Reply);
  void BuildTree();
  void FillNode(QStandardItem* Item, const std::vector<std::string>& Names);
  static void AddPlaceholder(QStandardItem* Item);
  void NodeExpanded(const QModelIndex& Index);
  void NodeSelected(const QModelIndex& Index);
  void OneDirUp();
  void UpdateState();

  std::unique_ptr<Ui::TFtpDirDialog> ui;
  QStandardItemModel* FModel;
  TCertQuestion FQuestion;
  std::unique_ptr<TFtpDirWorker> FWorker;
  TFtpParams FParams;
  std::string FRoot;
  int FPending = 0;
  int FNextTag = 1;
  std::map<int, QPersistentModelIndex> FNodes;  // tag of a listing -> its node
  bool FFailed = false;
};

// Creates the dialog, runs Execute and frees it.
bool ShowFtpDirDialog(const TFtpParams& AFtpPar, const TCertInfos& ACertInfos, const std::string& ALogName,
                      std::string& ASubDir, QWidget* Parent = nullptr);
