#include "tasks/restore/ConfirmSelection.h"

#include <functional>

#include "core/PathUtils.h"
#include "core/StringUtils.h"
#include "tasks/restore/RestoreScan.h"

std::string SearchMask(const std::string& Text) {
  if (Text.find_first_of("*?") != std::string::npos) return Text;
  return "*" + Text + "*";
}

TConfirmSelection::TConfirmSelection(TFileTransferList& AList, bool AEmptyDirs, bool ACleanMode)
    : List(AList), EmptyDirs(AEmptyDirs), CleanMode(ACleanMode) {
  Build();
}

int TConfirmSelection::NodeOf(const std::string& RelPath) {
  if (FNodes.empty()) {
    FNodes.push_back(TNode());
    FNodes[0].Name = ".";
  }
  int Node = 0;
  size_t Start = 0;
  while (Start < RelPath.size()) {
    size_t Slash = RelPath.find('/', Start);
    if (Slash == std::string::npos) Slash = RelPath.size();
    const std::string Part = RelPath.substr(Start, Slash - Start);
    Start = Slash + 1;
    if (Part.empty() || Part == ".") continue;
    int Found = -1;
    for (int Child : FNodes[Node].Children) {
      if (FNodes[Child].Name == Part) Found = Child;
    }
    if (Found < 0) {
      Found = static_cast<int>(FNodes.size());
      TNode Added;
      Added.Name = Part;
      Added.Parent = Node;
      FNodes.push_back(Added);
      FNodes[Node].Children.push_back(Found);
    }
    Node = Found;
  }
  return Node;
}

void TConfirmSelection::Build() {
  FNodes.clear();
  int Dirs = 0;
  for (int I = 0; I < List.Count(); ++I) Dirs += IsDirType(List.GetFileType(I), EmptyDirs);
  ShowCounts = Dirs <= kMaxCountedDirs;
  for (int I = 0; I < List.Count(); ++I) {
    const TFileTransferInfo& Info = List.GetFileTransferInfo(I);
    if (Info.FType == ftRoot) {
      RootDir = Info.FSource;
      NodeOf("");
      FNodes[0].Name = List.Name(I);
      continue;
    }
    if (!IsDirType(Info.FType, EmptyDirs)) continue;
    // Folder entries are named "./" + the path below the root.
    std::string Rel = List.Name(I);
    if (Rel.rfind("./", 0) == 0) Rel = Rel.substr(2);
    const int Node = NodeOf(Rel);
    FNodes[Node].DirIndex = I;
    int N = 0;
    for (int J = I + 1; J < List.Count() && !IsDirType(List.GetFileType(J), true); ++J)
      N += IsFileType(List.GetFileType(J));
    FNodes[Node].Files = N;
  }
  if (FNodes.empty()) NodeOf("");
  std::function<int(int)> Below = [&](int Node) {
    int Sum = 0;
    for (int Child : FNodes[Node].Children) Sum += FNodes[Child].Files + Below(Child);
    FNodes[Node].FilesBelow = Sum;
    return Sum;
  };
  Below(0);
  RecomputeAll();
}

std::string TConfirmSelection::NodeText(int Node) const {
  const TNode& N = FNodes[Node];
  if (!ShowCounts) return N.Name;
  if (N.Children.empty()) return N.Name + " (" + std::to_string(N.Files) + ")";
  return N.Name + " (" + std::to_string(N.Files) + "+" + std::to_string(N.FilesBelow) + ")";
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
  int Best = 0;
  for (int Node = 0; Node < static_cast<int>(FNodes.size()); ++Node) {
    const int Dir = FNodes[Node].DirIndex;
    if (Dir >= 0 && Dir < ListIndex && Dir >= FNodes[Best].DirIndex) Best = Node;
  }
  return Best;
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
  if (!ShowCounts && !FNodes[Node].Children.empty()) return false;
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
    if (!IsFileType(List.GetFileType(I)) || !List.GetSelected(I)) continue;
    const TFileTransferInfo& Info = List.GetFileTransferInfo(I);
    Size += CleanMode ? Info.FSize : Info.USize;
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
