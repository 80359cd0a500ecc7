// The zip page of ZvRestore's window: the folder tree and the file list of
// the loaded archives, their ticks, and opening an entry.
#include <QComboBox>
#include <QDesktopServices>
#include <QRadioButton>
#include <QLabel>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <QUrl>
#include <functional>
#include <map>

#include "core/DisplayTexts.h"
#include "core/StringUtils.h"
#include "core/Translate.h"
#include "core/ZvSettings.h"
#include "programs/restore_tool/ui/RestoreMain.h"
#include "tasks/common/TaskRunCommon.h"
#include "ui/common/UiTexts.h"

namespace zvrestore {

namespace {

// Folder nodes hold the list indexes of their folder blocks, file rows the
// index of their entry.
constexpr int kIndexRole = Qt::UserRole + 1;

// A folder of the tree stands for every block of the list that lists its
// files (an archive need not keep a folder's entries together).
void AddBlock(QTreeWidgetItem* Node, int Index) {
  QVariantList Blocks = Node->data(0, kIndexRole).toList();
  Blocks.append(Index);
  Node->setData(0, kIndexRole, Blocks);
}

void ForFilesOf(const TFileTransferList& List, const QTreeWidgetItem* Node, const std::function<void(int)>& Fn) {
  if (!Node) return;
  for (const QVariant& Block : Node->data(0, kIndexRole).toList()) {
    for (int J = Block.toInt() + 1; J < List.Count(); ++J) {
      const TFileType Kind = List.GetFileType(J);
      if (Kind == ftDir || Kind == ftEmpty || Kind == ftRoot || Kind == ftSubRoot) break;
      if (Kind == ftFile) Fn(J);
    }
  }
}

}  // namespace

bool TMainForm::LoadZipArchives(const std::string& Name) {
  FTool.ZipDirMode = rbZipDir->isChecked();
  tvFiles->clear();
  lvFiles->clear();
  const bool Loaded = FTool.LoadZipArchives(Name);
  FillZipTree();
  UpdateZipCount();
  return Loaded;
}

void TMainForm::FillZipTree() {
  FFilling = true;
  tvFiles->clear();
  const TFileTransferList& List = FTool.ZipFileList;
  QTreeWidgetItem* Root = nullptr;
  std::map<std::string, QTreeWidgetItem*> Nodes;
  for (int I = 0; I < List.Count(); ++I) {
    const TFileType Kind = List.GetFileType(I);
    if (Kind == ftRoot) {
      Root = new QTreeWidgetItem(tvFiles, {ToQ(List.Name(I))});
      Root->setData(0, kIndexRole, QVariantList());
      Root->setCheckState(0, Qt::Checked);
      Nodes[""] = Root;
      continue;
    }
    if ((Kind != ftDir && Kind != ftEmpty) || !Root) continue;
    const std::string Path = List.GetFileTransferInfo(I).FSource;
    if (Path.empty() || Path == ".") {
      AddBlock(Root, I);
      continue;
    }
    std::string Walked;
    QTreeWidgetItem* Parent = Root;
    for (const std::string& Part : PathComponents(Path)) {
      if (Part.empty()) continue;
      Walked += (Walked.empty() ? "" : "/") + Part;
      auto Found = Nodes.find(Walked);
      if (Found == Nodes.end()) {
        auto* Node = new QTreeWidgetItem(Parent, {ToQ(Part)});
        Node->setCheckState(0, Qt::Checked);
        Node->setData(0, kIndexRole, QVariantList());
        Found = Nodes.emplace(Walked, Node).first;
      }
      Parent = Found->second;
    }
    AddBlock(Parent, I);
  }
  // Each folder shows its own file count and that of the folders below it.
  std::function<int(QTreeWidgetItem*)> Count = [&](QTreeWidgetItem* Node) {
    int Own = 0;
    ForFilesOf(List, Node, [&](int) { ++Own; });
    int Below = 0;
    for (int C = 0; C < Node->childCount(); ++C) Below += Count(Node->child(C));
    if (Node != Root) Node->setText(0, Node->text(0) + QStringLiteral(" (%1+%2)").arg(Own).arg(Below));
    return Own + Below;
  };
  if (Root) {
    Count(Root);
    Root->setExpanded(true);
    tvFiles->setCurrentItem(Root);
  }
  FFilling = false;
  ListZipFolder(Root);
}

void TMainForm::ListZipFolder(QTreeWidgetItem* Node) {
  FFilling = true;
  lvFiles->clear();
  lvFiles->setSortingEnabled(false);
  const TFileTransferList& List = FTool.ZipFileList;
  ForFilesOf(List, Node, [&](int J) {
    const TFileTransferInfo Info = List.GetFileTransferInfo(J);
    auto* Item = new QTreeWidgetItem(lvFiles, {ToQ(List.Name(J)),
                                               ToQ(FormatDateTime("yyyy-mm-dd hh:nn:ss", Info.FTimeStamp)),
                                               ToQ(SizeToText(true, Info.USize))});
    Item->setData(0, kIndexRole, J);
    Item->setCheckState(0, Info.IsSelected ? Qt::Checked : Qt::Unchecked);
    Item->setToolTip(0, ZvTr("Restore to: ") + cbTarget->currentText() + QStringLiteral("/") + ToQ(Info.FDest));
  });
  lvFiles->setSortingEnabled(true);
  for (int C = 0; C < 3; ++C) lvFiles->resizeColumnToContents(C);
  FFilling = false;
}

void TMainForm::ZipItemChanged(QTreeWidgetItem* Item, int Column) {
  if (FFilling || Column != 0) return;
  FTool.ZipFileList.SetSelected(Item->data(0, kIndexRole).toInt(), Item->checkState(0) == Qt::Checked);
  UpdateNodeStates();
  UpdateZipCount();
}

void TMainForm::UpdateNodeStates() {
  // A folder is ticked when all files below it are, empty when none is,
  // partly ticked otherwise.
  FFilling = true;
  std::function<std::pair<int, int>(QTreeWidgetItem*)> Walk = [&](QTreeWidgetItem* Node) {
    int All = 0, Selected = 0;
    ForFilesOf(FTool.ZipFileList, Node, [&](int J) {
      ++All;
      if (FTool.ZipFileList.GetSelected(J)) ++Selected;
    });
    for (int C = 0; C < Node->childCount(); ++C) {
      const auto [ChildAll, ChildSelected] = Walk(Node->child(C));
      All += ChildAll;
      Selected += ChildSelected;
    }
    Node->setCheckState(0, Selected == 0 && All > 0 ? Qt::Unchecked
                           : Selected == All       ? Qt::Checked
                                                   : Qt::PartiallyChecked);
    return std::make_pair(All, Selected);
  };
  for (int I = 0; I < tvFiles->topLevelItemCount(); ++I) Walk(tvFiles->topLevelItem(I));
  FFilling = false;
}

void TMainForm::ZipNodeChanged(QTreeWidgetItem* Node, int Column) {
  if (FFilling || Column != 0) return;
  const bool On = Node->checkState(0) == Qt::Checked;
  // The whole subtree: its folders and their files.
  FFilling = true;
  std::function<void(QTreeWidgetItem*)> Apply = [&](QTreeWidgetItem* N) {
    N->setCheckState(0, On ? Qt::Checked : Qt::Unchecked);
    for (const QVariant& Block : N->data(0, kIndexRole).toList()) FTool.ZipFileList.SetSelected(Block.toInt(), On);
    ForFilesOf(FTool.ZipFileList, N, [&](int J) { FTool.ZipFileList.SetSelected(J, On); });
    for (int C = 0; C < N->childCount(); ++C) Apply(N->child(C));
  };
  Apply(Node);
  FFilling = false;
  UpdateNodeStates();
  ListZipFolder(tvFiles->currentItem());
  UpdateZipCount();
}

void TMainForm::SelectAllZip(bool Select) {
  for (int J = 0; J < FTool.ZipFileList.Count(); ++J)
    if (IsFileType(FTool.ZipFileList.GetFileType(J)) || IsDirType(FTool.ZipFileList.GetFileType(J), true))
      FTool.ZipFileList.SetSelected(J, Select);
  FFilling = true;
  for (QTreeWidgetItemIterator It(tvFiles); *It; ++It) (*It)->setCheckState(0, Select ? Qt::Checked : Qt::Unchecked);
  FFilling = false;
  ListZipFolder(tvFiles->currentItem());
  UpdateZipCount();
}

void TMainForm::UpdateZipCount() {
  int Count = 0;
  int64_t Size = 0;
  for (int J = 0; J < FTool.ZipFileList.Count(); ++J) {
    if (FTool.ZipFileList.GetFileType(J) != ftFile || !FTool.ZipFileList.GetSelected(J)) continue;
    ++Count;
    Size += FTool.ZipFileList.GetFileTransferInfo(J).USize;
  }
  lbCount->setText(ToQ(CountText(_("No files selected!"), _("1 file selected"), _("%u files selected"), Count, true) +
                       (Count > 0 ? " (" + SizeToText(true, Size) + ")" : "")));
}

void TMainForm::OpenZipEntry() {
  QTreeWidgetItem* Item = lvFiles->currentItem();
  if (!Item) return;
  const int Index = Item->data(0, kIndexRole).toInt();
  std::string Archive;
  for (int J = Index; J >= 0; --J)
    if (FTool.ZipFileList.GetFileType(J) == ftZipName) {
      Archive = FTool.ZipFileList.GetFileTransferInfo(J).FSource;
      break;
    }
  std::string File;
  if (FTool.ExtractForOpen(Archive, FTool.ZipFileList.GetFileTransferInfo(Index).FSource, FTempDir, File, true) ==
      0)
    QDesktopServices::openUrl(QUrl::fromLocalFile(ToQ(File)));
}

}  // namespace zvrestore
