#include "tasks/restore/ConfirmView.h"

#include <algorithm>
#include <strings.h>

#include "core/DisplayTexts.h"
#include "core/ErrorTexts.h"
#include "core/PathUtils.h"
#include "core/StringUtils.h"
#include "core/Translate.h"

TConfirmView::TConfirmView(TFileTransferList& AList, const TConfirmRequest& ARequest)
    : FList(AList), FRequest(ARequest) {
  if (!DirMode()) FSelection = std::make_unique<TConfirmSelection>(FList, FRequest.ShowEmpty, CleanMode());
}

// ---- Texts ----

std::string TConfirmView::Caption() const {
  std::string Text;
  switch (FRequest.CMode) {
    case cmRestore:
    case cmRestoreZip: Text = _("Restore files"); break;
    case cmCleanupFiles: Text = SafeFormat(_("Delete %s"), {std::string(_("files"))}); break;
    case cmCleanUpDirs: Text = SafeFormat(_("Delete %s"), {std::string(_("directories"))}); break;
  }
  if (!FRequest.Taskname.empty()) Text += " [" + FRequest.Taskname + " ]";
  return Text;
}

std::string TConfirmView::DirLabel() const {
  switch (FRequest.CMode) {
    case cmRestore: return _("From directory:");
    case cmRestoreZip: return _("From zip archive:");
    default: return _("Root directory:");
  }
}

std::string TConfirmView::DestText() const {
  if (FRequest.CMode == cmCleanUpDirs) return _("Select directories:");
  if (FRequest.CMode == cmCleanupFiles && FRequest.sDest.empty()) return _("Select files:");
  return FRequest.sDest;
}

std::string TConfirmView::BaseText() const {
  if (FRequest.Source.size() > 1) return RemovePathDelimiter(FRequest.Source);
  return FRequest.Source;
}

std::string TConfirmView::ConfirmText() const {
  switch (FRequest.CMode) {
    case cmCleanupFiles:
      return SafeFormat(_("Should all selected %s be deleted?"), {std::string(_("files"))});
    case cmCleanUpDirs:
      return SafeFormat(_("Should all selected %s be deleted?"), {std::string(_("directories"))});
    default: return _("Should all selected files be restored?");
  }
}

std::string TConfirmView::HintText() const {
  std::string Text;
  if (!FRequest.sAlter.empty()) Text += FRequest.sAlter + "\n";
  if (!FRequest.sTypen.empty()) Text += FRequest.sTypen + "\n";
  return Text + FRequest.sFilter;
}

std::string TConfirmView::SizeColumnTitle() const {
  return DirMode() ? std::string() : std::string(_("Size"));
}

std::string TConfirmView::NothingText() const {
  return DirMode() ? _("No matching directories found!") : _("No matching files found!");
}

std::string TConfirmView::NoFileFoundText() const { return _("No matching files for Cleanup found!"); }

std::string TConfirmView::NoDirFoundText() const { return _("No matching directories found!"); }

// ---- Rows ----

void TConfirmView::FillRow(int ListIndex, TConfirmRow& Row) const {
  const TFileTransferInfo Info = FList.GetFileTransferInfo(ListIndex);
  Row.ListIndex = ListIndex;
  Row.Kind = Info.FType;
  Row.Compressed = Info.Compressed || Info.ZipCompressed;
  Row.Encrypted = Info.Encrypted;
  Row.Name = FList.Name(ListIndex);
  Row.Time = Info.FTimeStamp;
  Row.Size = CleanMode() ? Info.FSize : Info.USize;
}

void TConfirmView::ShowNode(int Node) {
  FNode = Node;
  FReverse = false;
  FRows.clear();
  std::vector<int> Indexes;
  if (DirMode()) {
    for (int I = 0; I < FList.Count(); ++I) {
      if (IsDirType(FList.GetFileType(I), false)) Indexes.push_back(I);
    }
  } else if (Node >= 0 && Node < static_cast<int>(FSelection->Nodes().size())) {
    Indexes = FSelection->Rows(Node);
  }
  FRows.resize(Indexes.size());
  for (size_t I = 0; I < Indexes.size(); ++I) FillRow(Indexes[I], FRows[I]);
}

int TConfirmView::RowOfListIndex(int ListIndex) const {
  for (size_t I = 0; I < FRows.size(); ++I) {
    if (FRows[I].ListIndex == ListIndex) return static_cast<int>(I);
  }
  return -1;
}

void TConfirmView::SortBy(int Column) {
  SortRows(Column, Column == FColumn ? !FReverse : false);
}

void TConfirmView::SortRows(int Column, bool Reverse) {
  FColumn = Column;
  FReverse = Reverse;
  auto Less = [Column](const TConfirmRow& A, const TConfirmRow& B) {
    switch (Column) {
      case kColDate: return A.Time < B.Time;
      case kColSize: return A.Size < B.Size;
      default: return strcasecmp(A.Name.c_str(), B.Name.c_str()) < 0;
    }
  };
  if (Reverse) {
    std::stable_sort(FRows.begin(), FRows.end(),
                     [&Less](const TConfirmRow& A, const TConfirmRow& B) { return Less(B, A); });
  } else {
    std::stable_sort(FRows.begin(), FRows.end(), Less);
  }
}

void TConfirmView::ToggleRow(int Row) {
  if (Row < 0 || Row >= static_cast<int>(FRows.size())) return;
  const TConfirmRow& R = FRows[Row];
  if (R.Kind == ftError) return;
  if (DirMode() || !IsFileType(R.Kind)) {
    FList.SetSelected(R.ListIndex, !FList.GetSelected(R.ListIndex));
    return;
  }
  FSelection->ToggleFile(R.ListIndex);
}

bool TConfirmView::RowSelected(int Row) const {
  if (Row < 0 || Row >= static_cast<int>(FRows.size())) return false;
  return FList.GetSelected(FRows[Row].ListIndex);
}

int TConfirmView::RowImage(int Row) const {
  if (Row < 0 || Row >= static_cast<int>(FRows.size())) return kRowImagePlain;
  const TConfirmRow& R = FRows[Row];
  int Image = kRowImagePlain;
  if (R.Kind == ftError) Image = kRowImageError;
  else if (R.Kind == ftLink) Image = kRowImageLink;
  else if (R.Kind == ftDir) Image = kRowImageDir;
  else if (R.Encrypted && R.Compressed) Image = kRowImageBoth;
  else if (R.Encrypted) Image = kRowImageEncrypted;
  else if (R.Compressed) Image = kRowImageCompressed;
  return Image + (RowSelected(Row) ? 1 : 0);
}

std::string TConfirmView::RowTimeText(int Row) const {
  const TDateTime Time = FRows[Row].Time;
  // Days 1 to the year 2500 can be written; anything else is no time.
  if (FRows[Row].Kind == ftError || Time < 1 || Time >= 219147) return "???";
  return TimestampText(Time);
}

std::string TConfirmView::RowSizeText(int Row) const {
  if (DirMode() || FRows[Row].Kind == ftError) return {};
  return SizeToText(true, FRows[Row].Size);
}

std::string TConfirmView::RowHint(int Row) const {
  if (CleanMode() || Row < 0 || Row >= static_cast<int>(FRows.size())) return {};
  if (!IsFileType(FRows[Row].Kind)) return {};
  return _("Restore to: ") + FList.GetFileTransferInfo(FRows[Row].ListIndex).FDest;
}

void TConfirmView::SelectAll(bool Selected) {
  if (DirMode()) {
    for (const TConfirmRow& R : FRows) FList.SetSelected(R.ListIndex, Selected);
    return;
  }
  FSelection->SelectAll(Selected);
}

// ---- Counts ----

int TConfirmView::SelectCount() const {
  if (!DirMode()) return FSelection->SelectedCount();
  int Count = 0;
  for (const TConfirmRow& R : FRows) Count += FList.GetSelected(R.ListIndex);
  return Count;
}

std::string TConfirmView::CountText() const {
  const int Count = SelectCount();
  if (Count == 0) return {};
  if (DirMode()) {
    return Count == 1 ? std::string(_("1 directory selected"))
                      : SafeFormat("%u ", {Count}) + _("directories selected");
  }
  return Count == 1 ? std::string(_("1 file selected"))
                    : SafeFormat("%u ", {Count}) + _("files selected");
}

std::string TConfirmView::SizeText() const {
  if (DirMode()) return {};
  return _("Total: ") + SizeToText(true, FSelection->SelectedSize());
}

std::string TConfirmView::RefusedYesText() const {
  if (SelectCount() > 0) return {};
  return SafeFormat(_("No %s selected!"),
                    {std::string(DirMode() ? _("directories") : _("files"))});
}

// ---- Search ----

int TConfirmView::FindNextFile(const std::string& Text) {
  if (DirMode()) {
    const std::string Mask = SearchMask(Text);
    const int Start = FFindIndex >= static_cast<int>(FRows.size()) ? 0 : FFindIndex;
    for (int Row = Start; Row < static_cast<int>(FRows.size()); ++Row) {
      if (!MatchesFileMask(Mask, FRows[Row].Name)) continue;
      FFindIndex = Row + 1;
      return Row;
    }
    FFindIndex = 0;
    return -1;
  }
  const int Hit = FSelection->FindFile(Text, FFindIndex);
  if (Hit < 0) {
    FFindIndex = 0;
    return -1;
  }
  FFindIndex = Hit + 1;
  ShowNode(FSelection->NodeOfListIndex(Hit));
  return RowOfListIndex(Hit);
}

int TConfirmView::FindNextDir(const std::string& Text) {
  if (DirMode()) return -1;
  const std::string Mask = SearchMask(Text);
  const int Count = static_cast<int>(FSelection->Nodes().size());
  const int Start = FFindIndex >= Count ? 0 : FFindIndex;
  for (int Node = Start; Node < Count; ++Node) {
    if (!MatchesFileMask(Mask, FSelection->NodeText(Node))) continue;
    FFindIndex = Node + 1;
    return Node;
  }
  FFindIndex = 0;
  return -1;
}
