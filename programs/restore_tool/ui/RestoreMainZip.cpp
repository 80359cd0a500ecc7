// The zip page of ZvRestore's window: the folder tree and the file list of
// the loaded archives, their ticks, and opening an entry.
#include <QComboBox>
#include <QDesktopServices>
#include <QEvent>
#include <QHeaderView>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRadioButton>
#include <QScreen>
#include <QStyleOptionViewItem>
#include <QToolTip>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <QUrl>
#include <algorithm>
#include <functional>
#include <map>

#include "core/DisplayTexts.h"
#include "core/MessageBox.h"
#include "core/PathUtils.h"
#include "core/StringUtils.h"
#include "core/Translate.h"
#include "core/ZvSettings.h"
#include "platform/FileSystem.h"
#include "programs/restore_tool/ui/RestoreMain.h"
#include "tasks/common/TaskRunCommon.h"
#include "ui/common/UiTexts.h"

namespace zvrestore {

namespace {

// Folder nodes hold the list indexes of their folder blocks, file rows the
// index of their entry.
constexpr int kIndexRole = Qt::UserRole + 1;
// The state image of a file row (ZipStateImage).
constexpr int kStateRole = Qt::UserRole + 2;

// A padlock in the lower right corner of a file symbol.
void DrawLock(QPainter& P, const QRectF& R) {
  const QRectF Body(R.left(), R.top() + R.height() * 0.45, R.width(), R.height() * 0.55);
  QPainterPath Shackle;
  const qreal Inset = R.width() * 0.22;
  Shackle.moveTo(R.left() + Inset, Body.top());
  Shackle.arcTo(QRectF(R.left() + Inset, R.top(), R.width() - 2 * Inset, R.height() * 0.8), 180, -180);
  P.setPen(QPen(QColor(70, 70, 70), std::max<qreal>(1.0, R.width() / 6)));
  P.setBrush(Qt::NoBrush);
  P.drawPath(Shackle);
  P.setPen(QPen(QColor(110, 80, 0), 1));
  P.setBrush(QColor(232, 178, 32));
  P.drawRect(Body);
}

// A zipper down a file symbol, its pull at the lower end.
void DrawZip(QPainter& P, int Size) {
  const qreal U = Size / 16.0;
  const qreal X = 6 * U;  // left of the padlock
  P.setPen(Qt::NoPen);
  P.setBrush(QColor(45, 45, 45));
  for (qreal Y = 1 * U; Y < 9 * U; Y += 2 * U) {
    P.drawRect(QRectF(X - 2 * U, Y, 2 * U, U));
    P.drawRect(QRectF(X, Y + U, 2 * U, U));
  }
  P.setBrush(QColor(60, 120, 216));
  P.setPen(QPen(QColor(20, 60, 130), 1));
  P.drawRect(QRectF(X - 1.5 * U, 9 * U, 3 * U, 4 * U));
}

// The state images of the file list, made from the style's symbols so that
// they follow the light or dark look: an even index for an entry that is
// not selected (drawn faded), the odd one after it for a selected one.
QList<QIcon> MakeStateImages(QWidget* View, int Size) {
  QStyle* Style = View->style();
  const QPixmap File = Style->standardIcon(QStyle::SP_FileIcon, nullptr, View).pixmap(Size, Size);
  const QPixmap Link = Style->standardIcon(QStyle::SP_FileLinkIcon, nullptr, View).pixmap(Size, Size);
  const QPixmap Folder = Style->standardIcon(QStyle::SP_DirIcon, nullptr, View).pixmap(Size, Size);
  auto Badged = [&](bool Zip, bool Lock) {
    QPixmap Pm = File;
    QPainter P(&Pm);
    if (Zip) DrawZip(P, Size);
    P.setRenderHint(QPainter::Antialiasing);
    const qreal W = Size / 2.0 + 1;
    if (Lock) DrawLock(P, QRectF(Size - W + 0.5, Size - W + 0.5, W - 1, W - 1));
    P.end();
    return Pm;
  };
  // Index / 2: plain, link, compressed, encrypted, both, folder.
  const QPixmap Kinds[] = {File, Link, Badged(true, false), Badged(false, true), Badged(true, true), Folder};
  QStyleOption Opt;
  Opt.initFrom(View);
  QList<QIcon> Images;
  for (const QPixmap& Kind : Kinds) {
    Images.append(QIcon(Style->generatedIconPixmap(QIcon::Disabled, Kind, &Opt)));
    Images.append(QIcon(Kind));
  }
  return Images;
}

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
  FShowCounts = ZipShowCounts(List);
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
    // An archive that added no files stands as an empty folder under its
    // full name: below the root like the folders.
    std::string Path = List.GetFileTransferInfo(I).FSource;
    if (const std::string Base = AddPathDelimiter(FTool.RootDir); !FTool.RootDir.empty() && Path.rfind(Base, 0) == 0)
      Path.erase(0, Base.size());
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
    if (Node != Root) {
      Node->setData(0, Qt::AccessibleTextRole,
                    ToQ(FolderCountWords(FromQ(Node->text(0)), Own, Below, Node->childCount() > 0)));
      Node->setText(0, Node->text(0) + QStringLiteral(" (%1+%2)").arg(Own).arg(Below));
    }
    return Own + Below;
  };
  if (Root) {
    if (FShowCounts) Count(Root);
    Root->setExpanded(true);
    tvFiles->setCurrentItem(Root);
  }
  FFilling = false;
  ListZipFolder(Root);
}

void TMainForm::ListZipFolder(QTreeWidgetItem* Node) {
  HideZipBalloon();
  FLastFileIndex = -1;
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
    SetRowState(Item);
  });
  lvFiles->setSortingEnabled(true);
  for (int C = 0; C < 3; ++C) lvFiles->resizeColumnToContents(C);
  FFilling = false;
}

void TMainForm::SetRowState(QTreeWidgetItem* Item) {
  if (FStateImages.isEmpty()) {
    const int Size = lvFiles->style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, lvFiles);
    FStateImages = MakeStateImages(lvFiles, Size);
    lvFiles->setIconSize(QSize(Size, Size));
  }
  const int State = ZipStateImage(FTool.ZipFileList.GetFileTransferInfo(Item->data(0, kIndexRole).toInt()));
  Item->setData(0, kStateRole, State);
  Item->setIcon(0, FStateImages.value(State));
}

void TMainForm::ZipItemChanged(QTreeWidgetItem* Item, int Column) {
  if (FFilling || Column != 0) return;
  FTool.ZipFileList.SetSelected(Item->data(0, kIndexRole).toInt(), Item->checkState(0) == Qt::Checked);
  FFilling = true;
  SetRowState(Item);
  FFilling = false;
  UpdateNodeStates();
  UpdateZipCount();
}

void TMainForm::UpdateNodeStates() {
  // A folder is ticked when all files below it are, empty when none is,
  // partly ticked otherwise. A folder without files counts as one entry of
  // its own: whether it is made empty is its tick alone.
  FFilling = true;
  std::function<std::pair<int, int>(QTreeWidgetItem*)> Walk = [&](QTreeWidgetItem* Node) {
    int All = 0, Selected = 0;
    auto Count = [&](int J) {
      ++All;
      if (FTool.ZipFileList.GetSelected(J)) ++Selected;
    };
    ForFilesOf(FTool.ZipFileList, Node, Count);
    for (const QVariant& Block : Node->data(0, kIndexRole).toList())
      if (FTool.ZipFileList.GetFileType(Block.toInt()) == ftEmpty) Count(Block.toInt());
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
  if (!FShowCounts && Node->childCount() > 0) {
    UpdateNodeStates();  // the tick goes back to what its files say
    InfoDialog(_("Since there are too many subdirectories\r\nonly selection of the lowest branch is possible!"));
    return;
  }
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

bool TMainForm::eventFilter(QObject* Watched, QEvent* Event) {
  if (lvFiles && Watched == lvFiles->viewport()) {
    switch (Event->type()) {
      case QEvent::MouseMove:
        ZipListMouseMove(static_cast<QMouseEvent*>(Event)->position().toPoint());
        break;
      case QEvent::Leave:
        HideZipBalloon();
        FLastFileIndex = -1;
        break;
      case QEvent::ToolTip:
        return true;  // the balloon is the rows' only hint
      default:
        break;
    }
  }
  return QWidget::eventFilter(Watched, Event);
}

void TMainForm::ZipListMouseMove(const QPoint& Pos) {
  // A run reads the list on its own thread.
  QTreeWidgetItem* Item = FRestoring ? nullptr : lvFiles->itemAt(Pos);
  const QVariant Data = Item ? Item->data(0, kIndexRole) : QVariant();
  const int Index = Data.isValid() ? Data.toInt() : -1;
  if (Index < 0 || FTool.ZipFileList.GetFileType(Index) != ftFile) {
    HideZipBalloon();
    FLastFileIndex = -1;
    return;
  }
  // The first move over an entry only notes it: a pointer passing over
  // the list raises no balloon.
  if (Index != FLastFileIndex) {
    HideZipBalloon();
    FLastFileIndex = Index;
    return;
  }
  const QRect Row = lvFiles->visualItemRect(Item);
  QStyleOptionViewItem Opt;
  Opt.initFrom(lvFiles->viewport());
  Opt.rect = QRect(lvFiles->header()->sectionViewportPosition(0), Row.top(), lvFiles->columnWidth(0), Row.height());
  Opt.features = QStyleOptionViewItem::HasCheckIndicator | QStyleOptionViewItem::HasDecoration |
                 QStyleOptionViewItem::HasDisplay;
  Opt.decorationSize = lvFiles->iconSize();
  Opt.decorationPosition = QStyleOptionViewItem::Left;
  Opt.displayAlignment = Qt::AlignLeft | Qt::AlignVCenter;
  Opt.text = Item->text(0);
  const QRect TextRect = lvFiles->style()->subElementRect(QStyle::SE_ItemViewItemText, &Opt, lvFiles);
  const int TextWidth = std::min(lvFiles->fontMetrics().horizontalAdvance(Item->text(0)), TextRect.width());
  QPoint Anchor = lvFiles->viewport()->mapToGlobal(QPoint(TextRect.left() + TextWidth / 2, Row.bottom()));
  // Low on the screen the balloon opens upwards: one row lower keeps it
  // off the row's own text.
  if (const QScreen* Screen = lvFiles->screen(); Screen && Anchor.y() > Screen->geometry().center().y())
    Anchor.ry() += Row.height();
  const TFileTransferInfo Info = FTool.ZipFileList.GetFileTransferInfo(Index);
  FBalloonText = ToQ(ZipRestoreToText(FromQ(cbTarget->currentText()), Info.FDest));
  FBalloonPos = Anchor;
  QToolTip::showText(Anchor, FBalloonText, lvFiles->viewport(), Row);
}

void TMainForm::HideZipBalloon() {
  if (FBalloonText.isEmpty()) return;
  FBalloonText.clear();
  QToolTip::hideText();
}

}  // namespace zvrestore
