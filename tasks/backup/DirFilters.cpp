/*
 * Turns an entry's folder patterns into tags by walking the disk, and keeps a folder tree whose
 * images follow those tags. ApplyDirFilters hands the patterns to ApplyDirMask, which adds or
 * removes keys in SubDirList; TSubDirTree reads that same list for its images and writes toggles
 * back to it. The tree holds plain pointers to the entry and its tags, so both must outlive their
 * use. ShowSubDirTree sets the entry that the rebuild, apply, remove and mode calls need. Tag keys
 * are sorted paths ending in "/", so the tags below a folder directly follow the folder's own key.
 */
#include "tasks/backup/DirFilters.h"

#include <algorithm>
#include <set>
#include <utility>

#include "core/FileScan.h"
#include "core/PathUtils.h"
#include "core/StringUtils.h"
#include "core/Translate.h"
#include "platform/Dirs.h"
#include "platform/FileSystem.h"

std::string TagStateText(int Image) {
  switch (Image) {
    case kTagExcluded: return _("excluded");
    case kTagPartExcluded: return _("partially excluded");
    case kTagIncluded: return _("included");
    case kTagPartIncluded: return _("partially included");
    default: return {};
  }
}

std::string SubDirInfoText(const std::string& Name, int Image) {
  std::string Text = std::string(_("Select subdirectories")) + "\n" + _("Subdirectory") + ": " + Name;
  const std::string State = TagStateText(Image);
  if (!State.empty()) Text += " - " + State;
  return Text;
}

bool IsDirPatternExpression(const std::string& Pattern) {
  return Pattern.size() > 1 && Pattern[0] == '#' && Pattern[1] != '#';
}

TDirPattern::TDirPattern(const std::string& Pattern) {
  const bool Regular = IsDirPatternExpression(Pattern);
  std::string Text = Pattern;
  // One "#" goes in either case: "#^tmp$" leaves the expression "^tmp$", "##x" the mask "#x". A
  // lone "#" passes neither test and stays a mask.
  if (Regular || Pattern.starts_with("##")) Text.erase(0, 1);
  FUsesPath = Text.find(kPathDelimiter) != std::string::npos;
  FFilter.SetRegular(Regular);
  FFilter.SetFilter(Text);
  FFilter.SetMode(fmInclude);
}

bool TDirPattern::Matches(const std::string& Name, const std::string& FullPath) {
  return FFilter.MatchesFilter(FUsesPath ? FullPath : Name);
}

// ---- Pattern walk ----

namespace {

// One walk for one pattern. It keeps references to the caller's objects, so it must not outlive
// the call that made it.
class TMaskWalk {
public:
  TMaskWalk(TTagList& Tags, TDirPattern& Pattern, bool Add, const TProcessMessages& ProcessMessages)
      : FTags(Tags), FPattern(Pattern), FAdd(Add), FProcessMessages(ProcessMessages) {}

  // Path: the folder of Dir, ending in "/".
  void Walk(const TDirHandle& Dir, const std::string& Path) {
    // Links are never entered, but a bind mount can still show a folder
    // inside itself; a folder already open further up ends the descent.
    TFsStat St;
    if (FsStatFd(Dir.Get(), St) != 0) return;
    // Device and inode together identify a folder whatever path led to it; an inode number alone
    // can repeat on another file system.
    const std::pair<uint64_t, uint64_t> Id{St.Dev, St.Ino};
    if (!FOpen.insert(Id).second) return;
    std::vector<TDirEntry> Entries;
    if (DirReadEntries(Dir, Entries) == 0) {
      for (const TDirEntry& Entry : Entries) {
        Visit(Dir, Path, Entry);
        if (FProcessMessages) FProcessMessages();
      }
    }
    // Only folders on the current way down stay in the set. A folder seen a second time beside
    // that way, not inside itself, is walked again and can be tagged under its other path.
    FOpen.erase(Id);
  }

private:
  void Visit(const TDirHandle& Dir, const std::string& Path, const TDirEntry& Entry) {
    const bool IsDir = Entry.Kind == TDirEntryKind::Dir;
    if (!IsDir && Entry.Kind != TDirEntryKind::LinkToDir) return;
    const std::string FullPath = Path + Entry.Name + kPathDelimiter;
    // Tested before the link check below, so that a link can be tagged too. The return ends the
    // search here: with the mask "build", "/s/build/" gets a tag and "/s/build/x/build/" gets
    // none.
    if (FPattern.Matches(Entry.Name, FullPath)) {
      Mark(FullPath);
      return;
    }
    if (!IsDir) return;
    TDirHandle Sub;
    if (DirOpenAt(Dir, Entry.Name, Sub) == 0) Walk(Sub, FullPath);
  }

  void Mark(const std::string& FullPath) {
    if (FAdd) {
      // Assignment, not emplace: a folder that already has a hand tag (false) now counts as tagged
      // by a pattern.
      FTags[FullPath] = true;
      return;
    }
    FTags.erase(FullPath);
  }

  TTagList& FTags;
  TDirPattern& FPattern;
  bool FAdd;
  const TProcessMessages& FProcessMessages;
  std::set<std::pair<uint64_t, uint64_t>> FOpen;
};

bool ContainsText(const std::vector<std::string>& List, const std::string& Text) {
  return std::any_of(List.begin(), List.end(),
                     [&](const std::string& Item) { return SameText(Item, Text); });
}

}  // namespace

void ApplyDirMask(const std::string& SourcePath, const std::string& RelPath, TTagList& Tags,
                  TDirPattern& Pattern, bool Add, const TProcessMessages& ProcessMessages) {
  if (SourcePath.empty()) return;
  // The source itself may be reached through a link, as the scan of the
  // entry does; below it only real folders are opened.
  TDirHandle Dir;
  if (DirOpen(SourcePath, true, Dir) != 0) return;
  std::string Path = AddPathDelimiter(SourcePath);
  std::string Rest = RelPath;
  // Goes down one name at a time, each opened relative to the handle before it, while Path grows
  // in step. "a//b" opens "a", then "b"; the empty item between is skipped.
  while (!Rest.empty()) {
    const std::string Name = ReadNextItem(Rest, U'/');
    if (Name.empty()) continue;
    TDirHandle Sub;
    if (DirOpenAt(Dir, Name, Sub) != 0) return;
    Dir = std::move(Sub);
    Path += Name + kPathDelimiter;
  }
  TMaskWalk(Tags, Pattern, Add, ProcessMessages).Walk(Dir, Path);
}

void ApplyDirFilters(TExtensionList& Entry, bool Add, const TProcessMessages& ProcessMessages) {
  // A copy, so the loop stays valid even if the callback changes Entry.DirMask during a walk.
  const std::vector<std::string> Patterns = Entry.DirMask;
  for (const std::string& Text : Patterns) {
    if (Text.empty()) continue;
    // Caught per pattern, so an invalid one ends only its own turn and the rest are still applied.
    try {
      TDirPattern Pattern(Text);
      ApplyDirMask(Entry.SPath, "", Entry.SubDirList, Pattern, Add, ProcessMessages);
    } catch (const EFilterError&) {
    } catch (const EMaskException&) {
    } catch (const ERegularExpressionError&) {
    }
  }
}

void FreezeDirFilters(TExtensionList& Entry) {
  for (auto& Tag : Entry.SubDirList) Tag.second = false;
  // Patterns left here would turn the tags they match back to true at the next ApplyDirFilters.
  Entry.DirMask.clear();
}

std::vector<int> KeepListedDirPatterns(TExtensionList& Entry,
                                       const std::vector<std::string>& MaskExprs) {
  std::vector<int> Selected;
  // Runs from the end, so an erase moves only items already visited; an empty list never enters
  // the loop.
  for (size_t i = Entry.DirMask.size(); i-- > 0;) {
    const auto Found = std::find_if(MaskExprs.begin(), MaskExprs.end(), [&](const std::string& M) {
      return SameText(M, Entry.DirMask[i]);
    });
    if (Found == MaskExprs.end()) {
      Entry.DirMask.erase(Entry.DirMask.begin() + static_cast<std::ptrdiff_t>(i));
      continue;
    }
    Selected.push_back(static_cast<int>(Found - MaskExprs.begin()));
  }
  // Positions arrive in reverse pattern order and may repeat. For patterns b, a, b and expressions
  // a, b the loop collects 1, 0, 1, which becomes 0, 1.
  std::sort(Selected.begin(), Selected.end());
  Selected.erase(std::unique(Selected.begin(), Selected.end()), Selected.end());
  return Selected;
}

// ---- Folder tree model ----

namespace {

// True when Path lies below Dir (both ending in "/"), Dir itself not counted.
bool IsBelow(const std::string& Dir, const std::string& Path) {
  return Path.size() > Dir.size() && Path.starts_with(Dir);
}

bool HasTagBelow(const TTagList& Tags, const std::string& Path) {
  // Looking at one key is enough: the first key after Path is below it, or none is. For "/a/" with
  // the keys "/a/", "/a/b/" and "/b/" it is "/a/b/".
  const auto It = Tags.upper_bound(Path);
  return It != Tags.end() && IsBelow(Path, It->first);
}

void EraseTagsBelow(TTagList& Tags, const std::string& Path) {
  auto It = Tags.upper_bound(Path);
  while (It != Tags.end() && IsBelow(Path, It->first)) It = Tags.erase(It);
}

std::string RealPathOr(const std::string& Path) {
  std::string Resolved;
  // A path that cannot be resolved is compared as it is written.
  if (FsRealPath(RemovePathDelimiter(Path), Resolved) != 0) return RemovePathDelimiter(Path);
  return Resolved;
}

}  // namespace

int TSubDirNode::Level() const {
  int Result = 0;
  for (const TSubDirNode* Node = Parent; Node; Node = Node->Parent) ++Result;
  return Result;
}

std::vector<int> TSubDirTree::ShowSubDirTree(TExtensionList& Entry,
                                             const std::vector<std::string>& MaskExprs,
                                             bool Rebuild, const TProcessMessages& ProcessMessages) {
  FEntry = &Entry;
  const bool Exists = DirectoryExists(Entry.SPath, true);
  // Must come before ApplyDirFilters, or the dropped patterns would make their tags once more.
  std::vector<int> Selected = KeepListedDirPatterns(Entry, MaskExprs);
  FMarkedDirs = &Entry.SubDirList;
  FIncludeSubDirs = Entry.IncludeDirs;
  ApplyDirFilters(Entry, true, ProcessMessages);
  if (Rebuild && Exists) RebuildSubDirTree();
  return Selected;
}

void TSubDirTree::RebuildSubDirTree() {
  if (!FEntry) return;
  FillSubDirTree(FEntry->SPath, FEntry->SubDirList, FEntry->SubDirMode != sdmNormal,
                 FEntry->IncludeDirs);
}

void TSubDirTree::FillSubDirTree(const std::string& Path, TTagList& Tags, bool Locked,
                                 bool TaggedOnly) {
  FMarkedDirs = &Tags;
  // Set before the images are chosen, since Base() depends on it: 0 gives the images 1 and 2, 2
  // gives 3 and 4.
  FIncludeSubDirs = TaggedOnly;
  ExDirChanged = false;
  ClearSubDirTree();
  if (!Path.empty()) {
    FRoot = std::make_unique<TSubDirNode>();
    FRoot->Text = Path;
    // The root shows any tag in the list as one below it, without comparing paths.
    if (!Tags.empty()) FRoot->ImageIndex = Locked ? kTagIncluded : Base() + 2;
    FRoot->Data = std::make_unique<TNodeData>(AddPathDelimiter(Path), Path, Locked);
    // A locked root counts as listed with no children, so HasChildren is false and no expand
    // button appears.
    if (Locked)
      FRoot->ChildrenListed = true;
    else
      AddSubDirNodes(*FRoot, Path);
  }
  FIsCollapsing = false;
}

void TSubDirTree::ClearSubDirTree() {
  FRoot.reset();
  // It may point into the tree just freed.
  FLastTreeNode = nullptr;
}

std::string TSubDirTree::GetNodePath(const TSubDirNode& Node) const {
  // Each level adds its own "/": root "/s" with child "a" gives "/s/a/", the form of the tag keys.
  if (!Node.Parent) return AddPathDelimiter(Node.Text);
  return GetNodePath(*Node.Parent) + Node.Text + kPathDelimiter;
}

int TSubDirTree::ImageFromTags(const std::string& Path) const {
  if (!FMarkedDirs) return kTagNone;
  // The folder's own tag wins over tags below. In mode "Tagged only" with the single tag
  // "/s/a/b/", "/s/a/b/" gets 3, "/s/a/" gets 4 and "/s/c/" gets 0.
  if (FMarkedDirs->count(Path)) return Base() + 1;
  if (HasTagBelow(*FMarkedDirs, Path)) return Base() + 2;
  return kTagNone;
}

// A link is shown only when following it cannot lead back into the folders
// already on the way to it: its target must hold neither the listed folder
// nor any folder (or link target) further up the tree.
bool TSubDirTree::LinkLoops(const TSubDirNode& Node, const std::string& LinkPath,
                            const std::string& Target) const {
  if (IsInsideDir(Target, RealPathOr(LinkPath))) return true;
  for (const TSubDirNode* Up = &Node; Up; Up = Up->Parent) {
    // LinkName is the link's target for a node reached through a link, so the check follows the
    // real places, not just the tree path.
    if (Up->Data && IsInsideDir(Target, RealPathOr(Up->Data->LinkName))) return true;
  }
  return false;
}

void TSubDirTree::AddSubDirNodes(TSubDirNode& Node, const std::string& LinkPath) {
  // Destroys the old children with everything listed below them; pointers to those nodes must not
  // be used after this call.
  Node.Children.clear();
  // Set before reading, so a folder that cannot be read shows as empty and loses its expand
  // button.
  Node.ChildrenListed = true;
  const std::string Path = GetNodePath(Node);
  std::vector<TDirEntry> Entries;
  if (DirReadEntries(Path, Entries) != 0) return;
  for (const TDirEntry& Entry : Entries) {
    const std::string ChildPath = Path + Entry.Name + kPathDelimiter;
    std::string Target;
    if (Entry.Kind == TDirEntryKind::LinkToDir) {
      if (!UseJunctions) continue;
      Target = GetLinkTargetText(RemovePathDelimiter(ChildPath));
      if (Target.empty() || LinkLoops(Node, LinkPath, Target)) continue;
    } else if (Entry.Kind != TDirEntryKind::Dir) {
      continue;
    }
    auto Child = std::make_unique<TSubDirNode>();
    Child->Text = Entry.Name;
    Child->Parent = &Node;
    // Looks at the tag list alone; a tag on a folder further up is not seen here, and ExpandNode
    // adds that case.
    Child->ImageIndex = ImageFromTags(ChildPath);
    Child->Data =
        std::make_unique<TNodeData>(ChildPath, Target.empty() ? ChildPath : Target, false);
    Node.Children.push_back(std::move(Child));
  }
  SortChildren(Node);
}

void TSubDirTree::SortChildren(TSubDirNode& Node) {
  std::stable_sort(Node.Children.begin(), Node.Children.end(),
                   [](const auto& A, const auto& B) { return CompareText(A->Text, B->Text) < 0; });
}

void TSubDirTree::ExpandNode(TSubDirNode& Node) {
  if (Node.Data && Node.Data->Locked) return;
  // Remembered for MousePressTarget, which gives the press that caused this expansion to this
  // node.
  FLastTreeNode = &Node;
  AddSubDirNodes(Node, Node.Data ? Node.Data->LinkName : GetNodePath(Node));
  if (!IsTaggedImage(Node.ImageIndex)) return;
  // The tag of Node covers the whole folder, so its children have no keys of their own to take an
  // image from.
  for (auto& Child : Node.Children) Child->ImageIndex = Node.ImageIndex;
}

void TSubDirTree::CollapseNode(TSubDirNode&) { FIsCollapsing = true; }

TSubDirNode* TSubDirTree::MousePressTarget(TSubDirNode* NodeUnderMouse, bool& IconHit) {
  TSubDirNode* Target = FLastTreeNode ? FLastTreeNode : NodeUnderMouse;
  if (FIsCollapsing) IconHit = false;
  // Both marks serve a single press; left set, they would misdirect the next one.
  FIsCollapsing = false;
  FLastTreeNode = nullptr;
  return Target;
}

void TSubDirTree::SetChildTagImages(TSubDirNode& Node, int Image) {
  for (auto& Child : Node.Children) {
    Child->ImageIndex = Image;
    SetChildTagImages(*Child, Image);
  }
}

// Below a tagged node everything shows tagged; elsewhere each node shows
// what the tag list says about it.
void TSubDirTree::RefreshChildImages(TSubDirNode& Node) {
  for (auto& Child : Node.Children) {
    // The node's image must be final before the descent, because its children take theirs from it.
    Child->ImageIndex =
        IsTaggedImage(Node.ImageIndex) ? Node.ImageIndex : ImageFromTags(GetNodePath(*Child));
    RefreshChildImages(*Child);
  }
}

// Climbs to the root and splits a tag held further up. With "/s/a/" tagged and "/s/a/b/d/" just
// untagged, the first step erases "/s/a/" and tags d's siblings, the next tags b's siblings. The
// images still show which folders were covered, so they must not be refreshed from the tags before
// this.
void TSubDirTree::UpdateParentTagImages(TSubDirNode& Node, int Image) {
  if (!FMarkedDirs) return;
  TTagList& Tags = *FMarkedDirs;
  for (TSubDirNode* Child = &Node; Child->Parent; Child = Child->Parent) {
    TSubDirNode& P = *Child->Parent;
    // A tag further up is replaced by tags of the children that keep it.
    if (P.Parent) Tags.erase(GetNodePath(*P.Parent));
    bool AnyTagged = false;
    for (const auto& C : P.Children) {
      if (IsTaggedImage(C->ImageIndex)) Tags.emplace(GetNodePath(*C), false);
      AnyTagged = AnyTagged || C->ImageIndex != kTagNone;
    }
    P.ImageIndex = AnyTagged ? Base() + 2 : Image;
  }
}

bool TSubDirTree::ToggleSubDirTag(TSubDirNode& Node) {
  if (!FMarkedDirs || (Node.Data && Node.Data->Locked)) return false;
  TTagList& Tags = *FMarkedDirs;
  const std::string Path = GetNodePath(Node);
  // The root gets no key of its own; each listed child is tagged instead, so without children
  // there is nothing to do.
  if (!Node.Parent && Node.ImageIndex == kTagNone) {
    if (Node.Children.empty()) return false;
    for (auto& Child : Node.Children) {
      Tags.emplace(GetNodePath(*Child), false);
      Child->ImageIndex = Base() + 1;
      SetChildTagImages(*Child, Base() + 1);
    }
    Node.ImageIndex = Base() + 2;
  } else if (Node.ImageIndex == kTagNone) {
    Tags.emplace(Path, false);
    Node.ImageIndex = Base() + 1;
    SetChildTagImages(Node, Node.ImageIndex);
    UpdateParentTagImages(Node, Node.ImageIndex);
  } else if (IsTaggedImage(Node.ImageIndex)) {
    // The parent's tag is spread over all its children, this node included; the erase of Path
    // below then takes this node out again.
    if (Node.Parent && Tags.erase(GetNodePath(*Node.Parent))) {
      for (const auto& Sibling : Node.Parent->Children) Tags.emplace(GetNodePath(*Sibling), false);
    }
    Tags.erase(Path);
    // Folders below that carry tags of their own keep them; the node then
    // shows them instead of pretending that nothing below is tagged.
    Node.ImageIndex = HasTagBelow(Tags, Path) ? Base() + 2 : kTagNone;
    RefreshChildImages(Node);
    UpdateParentTagImages(Node, Node.ImageIndex);
  } else {
    // Every tag below goes, also those of folders not listed yet.
    Tags.erase(Path);
    EraseTagsBelow(Tags, Path);
    Node.ImageIndex = kTagNone;
    SetChildTagImages(Node, kTagNone);
    UpdateParentTagImages(Node, kTagNone);
  }
  ExDirChanged = true;
  for (auto& Tag : Tags) Tag.second = false;
  // Patterns kept here could tag a folder again that the user just untagged. A list given to
  // FillSubDirTree that is not the entry's own leaves the patterns alone.
  if (FEntry && &FEntry->SubDirList == FMarkedDirs) FEntry->DirMask.clear();
  return true;
}

void TSubDirTree::ApplyDirFilterSelection(const std::vector<std::string>& Patterns,
                                          const TProcessMessages& ProcessMessages) {
  if (!FEntry) return;
  // Removal repeats the walks of the old patterns, so it must run while DirMask still holds them.
  ApplyDirFilters(*FEntry, false, ProcessMessages);
  FEntry->DirMask = Patterns;
  ApplyDirFilters(*FEntry, true, ProcessMessages);
  RebuildSubDirTree();
}

std::vector<int> TSubDirTree::RemoveDirFilterSelection(const std::vector<std::string>& Patterns,
                                                       const std::vector<std::string>& MaskExprs,
                                                       const TProcessMessages& ProcessMessages) {
  if (!FEntry) return {};
  ApplyDirFilters(*FEntry, false, ProcessMessages);
  // ShowSubDirTree rebuilds only for an existing source folder; this call updates the tree in
  // either case.
  RebuildSubDirTree();
  std::erase_if(FEntry->DirMask,
                [&](const std::string& Pattern) { return ContainsText(Patterns, Pattern); });
  return ShowSubDirTree(*FEntry, MaskExprs, true, ProcessMessages);
}

void TSubDirTree::SetTaggedOnly(bool TaggedOnly) {
  if (!FEntry || FEntry->SubDirMode != sdmNormal) return;
  FEntry->IncludeDirs = TaggedOnly;
  // The tags stay as they are and only their meaning changes, so the images must be chosen anew.
  RebuildSubDirTree();
}
