#include "tasks/restore/ConfirmSelection.h"

#include <algorithm>
#include <functional>
#include <iterator>

#include "core/DisplayTexts.h"
#include "core/PathUtils.h"
#include "core/StringUtils.h"
#include "core/Translate.h"
#include "tasks/restore/RestoreScan.h"

std::string SearchMask(const std::string& Text) {
  if (Text.find_first_of("*?") != std::string::npos) return Text;
  return "*" + Text + "*";
}

TConfirmSelection::TConfirmSelection(TFileTransferList& AList, bool AEmptyDirs, bool ACleanMode)
    : List(AList), EmptyDirs(AEmptyDirs), CleanMode(ACleanMode) {
  Build();
}

int TConfirmSelection::NewTop(const std::string& Name) {
  TNode Top;
  Top.Name = Name;
  FNodes.push_back(Top);
  return static_cast<int>(FNodes.size()) - 1;
}

int TConfirmSelection::NodeOf(int Top, const std::string& RelPath) {
  int Node = Top;
  size_t Start = 0;
  while (Start < RelPath.size()) {
    size_t Slash = RelPath.find('/', Start);
    if (Slash == std::string::npos) Slash = RelPath.size();
    const std::string Part = RelPath.substr(Start, Slash - Start);
    Start = Slash + 1;
    if (Part.empty() || Part == ".") continue;
    const std::string Key = std::to_string(Node) + '/' + Part;
    auto Found = FChildOf.find(Key);
    if (Found != FChildOf.end()) {
      Node = Found->second;
      continue;
    }
    const int Added = static_cast<int>(FNodes.size());
    TNode Child;
    Child.Name = Part;
    Child.Parent = Node;
    FNodes.push_back(Child);
    FNodes[Node].Children.push_back(Added);
    FChildOf.emplace(Key, Added);
    Node = Added;
  }
  return Node;
}

void TConfirmSelection::Build() {
  FNodes.clear();
  FChildOf.clear();
  FDirNodes.clear();
  FSizes.assign(List.Count(), 0);
  int Dirs = 0;
  for (int I = 0; I < List.Count(); ++I) Dirs += IsDirType(List.GetFileType(I), EmptyDirs);
  FShowCounts = Dirs <= kMaxCountedDirs;
  int Top = -1;
  int LastDirNode = -1;
  for (int I = 0; I < List.Count(); ++I) {
    const TFileType Kind = List.GetFileType(I);
    if (IsFileType(Kind)) {
      const TFileTransferInfo Info = List.GetFileTransferInfo(I);
      FSizes[I] = CleanMode ? Info.FSize : Info.USize;
      if (LastDirNode >= 0) ++FNodes[LastDirNode].Files;
      continue;
    }
    // The heading of a scan below the root names a folder that the
    // folder entries after it name again, relative to the root.
    if (Kind == ftSubRoot) continue;
    // A run with several targets (one per drive folder) gives each its
    // own top node; the folders after it are relative to it.
    if (Kind == ftRoot || Kind == ftTarget) {
      if (Kind == ftRoot && Top >= 0 && FNodes[Top].DirIndex < 0 && FNodes[Top].Children.empty()) {
        FNodes[Top].Name = List.Name(I);
        continue;
      }
      Top = NewTop(List.Name(I));
      LastDirNode = -1;
      continue;
    }
    if (!IsDirType(Kind, EmptyDirs)) {
      if (IsDirType(Kind, true)) LastDirNode = -1;
      continue;
    }
    // Folder entries below a root are named "./" + their path; any other
    // name is the root folder itself.
    std::string Rel = List.Name(I);
    const bool IsRoot = Rel.rfind("./", 0) != 0;
    if (Top < 0) Top = NewTop(IsRoot ? Rel : std::string("."));
    Rel = IsRoot ? std::string() : Rel.substr(2);
    const int Node = NodeOf(Top, Rel);
    FNodes[Node].DirIndex = I;
    FDirNodes.emplace_back(I, Node);
    LastDirNode = Node;
  }
  if (FNodes.empty()) NewTop(".");
  // Children always come after their parents: sum up from the end.
  for (int Node = static_cast<int>(FNodes.size()) - 1; Node >= 0; --Node) {
    const int Parent = FNodes[Node].Parent;
    if (Parent >= 0) FNodes[Parent].FilesBelow += FNodes[Node].Files + FNodes[Node].FilesBelow;
  }
  RecomputeAll();
}

std::vector<int> TConfirmSelection::TopNodes() const {
  std::vector<int> Result;
  for (int Node = 0; Node < static_cast<int>(FNodes.size()); ++Node) {
    if (FNodes[Node].Parent < 0) Result.push_back(Node);
  }
  return Result;
}

std::string TConfirmSelection::NodeText(int Node) const {
  const TNode& N = FNodes[Node];
  if (!FShowCounts) return N.Name;
  if (N.Children.empty()) return N.Name + " (" + std::to_string(N.Files) + ")";
  return N.Name + " (" + std::to_string(N.Files) + "+" + std::to_string(N.FilesBelow) + ")";
}

std::string TConfirmSelection::NodeSpokenText(int Node) const {
  const TNode& N = FNodes[Node];
  std::string Name = N.Name;
  if (Name.rfind("=> ", 0) == 0) Name = std::string(_("Restore to")) + " " + Name.substr(3);
  if (!FShowCounts) return Name;
  return FolderCountWords(Name, N.Files, N.FilesBelow, !N.Children.empty());
}

std::vector<int> TConfirmSelection::Rows(int Node) const {
  std::vector<int> Result;
  const int Dir = FNodes[Node].DirIndex;
  if (Dir < 0) return Result;
  if (List.GetFileType(Dir + 1) == ftError) return {Dir + 1};
  for (int J = Dir + 1; J < List.Count() && !IsDirType(List.GetFileType(J), true); ++J) {
    if (IsFileType(List.GetFileType(J))) Result.push_back(J);
  }
  return Result;
}

int TConfirmSelection::FilesState(int Node) const {
  int Selected = 0, Total = 0;
  for (int Row : Rows(Node)) {
    if (!IsFileType(List.GetFileType(Row))) continue;
    ++Total;
    Selected += List.GetSelected(Row);
  }
  if (Selected == Total) return kNodeAll;
  return Selected == 0 ? kNodeNone : kNodePart;
}

void TConfirmSelection::UpdateNodeFromFiles(int Node) {
  TNode& N = FNodes[Node];
  int State = FilesState(Node);
  if (State == kNodeNone && (EmptyDirs || !N.Children.empty())) State = kNodePart;
  if (State == kNodeAll) {
    for (int Child : N.Children) {
      if (FNodes[Child].State != kNodeAll) State = kNodePart;
    }
  }
  N.State = State;
  if (N.DirIndex >= 0) List.SetSelected(N.DirIndex, State != kNodeNone);
}

void TConfirmSelection::UpdateParents(int Node) {
  for (int P = FNodes[Node].Parent; P >= 0; P = FNodes[P].Parent) {
    TNode& N = FNodes[P];
    bool All = true, None = true;
    for (int Child : N.Children) {
      All = All && FNodes[Child].State == kNodeAll;
      None = None && FNodes[Child].State == kNodeNone;
    }
    if (All || None) {
      const int F = FilesState(P);
      N.State = All && F == kNodeAll                   ? kNodeAll
                : None && F == kNodeNone && !EmptyDirs ? kNodeNone
                                                       : kNodePart;
    } else {
      N.State = kNodePart;
    }
    if (N.DirIndex >= 0) List.SetSelected(N.DirIndex, N.State != kNodeNone);
  }
}

void TConfirmSelection::RecomputeAll() {
  // Leaves first: a node's state depends on its children's.
  for (int Node = static_cast<int>(FNodes.size()) - 1; Node >= 0; --Node) {
    TNode& N = FNodes[Node];
    const int F = FilesState(Node);
    bool All = F == kNodeAll, None = F == kNodeNone;
    for (int Child : N.Children) {
      All = All && FNodes[Child].State == kNodeAll;
      None = None && FNodes[Child].State == kNodeNone;
    }
    N.State = All ? kNodeAll : None && !EmptyDirs ? kNodeNone : kNodePart;
  }
}

int TConfirmSelection::NodeOfListIndex(int ListIndex) const {
  auto After = std::lower_bound(FDirNodes.begin(), FDirNodes.end(), std::make_pair(ListIndex, -1));
  if (After == FDirNodes.begin()) return 0;
  return std::prev(After)->second;
}

void TConfirmSelection::ToggleFile(int ListIndex) {
  const TFileType Kind = List.GetFileType(ListIndex);
  if (Kind == ftError || !IsFileType(Kind)) return;
  List.SetSelected(ListIndex, !List.GetSelected(ListIndex));
  const int Node = NodeOfListIndex(ListIndex);
  UpdateNodeFromFiles(Node);
  UpdateParents(Node);
}

bool TConfirmSelection::SetBranch(int Node, bool Selected) {
  if (!FShowCounts && !FNodes[Node].Children.empty()) return false;
  std::function<void(int)> Apply = [&](int N) {
    for (int Row : Rows(N)) {
      if (IsFileType(List.GetFileType(Row))) List.SetSelected(Row, Selected);
    }
    FNodes[N].State = Selected ? kNodeAll : kNodeNone;
    if (FNodes[N].DirIndex >= 0) List.SetSelected(FNodes[N].DirIndex, Selected);
    for (int Child : FNodes[N].Children) Apply(Child);
  };
  Apply(Node);
  UpdateParents(Node);
  return true;
}

void TConfirmSelection::SelectAll(bool Selected) {
  for (int I = 0; I < List.Count(); ++I) {
    const TFileType Kind = List.GetFileType(I);
    if (IsFileType(Kind) || IsDirType(Kind, true)) List.SetSelected(I, Selected);
  }
  for (TNode& N : FNodes) N.State = Selected ? kNodeAll : kNodeNone;
}

int TConfirmSelection::SelectByMask(const std::string& Pattern, bool Selected) {
  const std::string Mask = SearchMask(Pattern);
  int Changed = 0;
  for (int I = 0; I < List.Count(); ++I) {
    if (!IsFileType(List.GetFileType(I)) || !MatchesFileMask(Mask, List.Name(I))) continue;
    if (List.GetSelected(I) != Selected) ++Changed;
    List.SetSelected(I, Selected);
  }
  RecomputeAll();
  for (const TNode& N : FNodes) {
    if (N.DirIndex >= 0) List.SetSelected(N.DirIndex, N.State != kNodeNone);
  }
  return Changed;
}

void TConfirmSelection::SelectNewestOnly() {
  SelectNewestVersions(List);
  RecomputeAll();
}

int TConfirmSelection::SelectedCount() const {
  int Count = 0;
  for (int I = 0; I < List.Count(); ++I)
    Count += IsFileType(List.GetFileType(I)) && List.GetSelected(I);
  return Count;
}

int64_t TConfirmSelection::SelectedSize() const {
  int64_t Size = 0;
  for (int I = 0; I < List.Count(); ++I) {
    if (IsFileType(List.GetFileType(I)) && List.GetSelected(I)) Size += FSizes[I];
  }
  return Size;
}

int TConfirmSelection::FindFile(const std::string& Pattern, int Start) const {
  const std::string Mask = SearchMask(Pattern);
  if (Start < 0 || Start >= List.Count()) Start = 0;
  for (int I = Start; I < List.Count(); ++I) {
    if (IsFileType(List.GetFileType(I)) && MatchesFileMask(Mask, List.Name(I))) return I;
  }
  return -1;
}
