#pragma once
// Tagged subfolders of a source entry and the folder patterns that tag them.
//
// An entry's tags (TExtensionList::SubDirList) mean "leave out" in mode "All
// except tagged" and "take only these" in mode "Tagged only". A tag carries
// true when a pattern of the entry's DirMask made it; such tags are made
// again from the patterns whenever the entry is shown and are never stored.
//
// TSubDirTree is the model behind the editor's folder tree: it lists folders
// one level at a time, keeps each node's tag state, and changes the entry's
// tags when the user toggles a node. Walks never enter a symbolic link.
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/TextFilter.h"
#include "tasks/backup/ExtensionList.h"

// Full folder paths ending in "/"; true for a tag a pattern made.
using TTagList = std::map<std::string, bool>;

// Called after each folder entry of a walk, so the user interface stays
// responsive; may be empty.
using TProcessMessages = std::function<void()>;

// Tag states of a tree node. Odd: tagged; even and not 0: a tagged folder
// lies somewhere below.
constexpr int kTagNone = 0;
constexpr int kTagExcluded = 1;         // tagged, mode "All except tagged"
constexpr int kTagPartExcluded = 2;     // tagged below, mode "All except tagged"
constexpr int kTagIncluded = 3;         // tagged, mode "Tagged only"
constexpr int kTagPartIncluded = 4;     // tagged below, mode "Tagged only"

inline bool IsTaggedImage(int Image) { return Image % 2 == 1; }
inline bool IsPartialImage(int Image) { return Image != 0 && Image % 2 == 0; }

// "excluded", "partially excluded", "included", "partially included"; empty
// for an untagged node.
std::string TagStateText(int Image);
// The text F11 shows for a node: "Select subdirectories", a line break,
// "Subdirectory: " with the name and, for a tagged node, " - " and its state.
std::string SubDirInfoText(const std::string& Name, int Image);

// --- Patterns --------------------------------------------------------------------
// "#" and at least one more character that is not "#": a regular expression.
// "##..." is the mask after the first "#", so a mask may start with "#".
bool IsDirPatternExpression(const std::string& Pattern);

// One folder pattern, ready to match. A pattern holding "/" is matched
// against the folder's full path ending in "/", any other against its name.
// Masks and expressions both ignore letter case.
class TDirPattern {
public:
  // Throws EFilterError for an expression that does not compile or an
  // invalid mask.
  explicit TDirPattern(const std::string& Pattern);
  bool Matches(const std::string& Name, const std::string& FullPath);

private:
  TTextFilter FFilter{false, true};
  bool FUsesPath = false;
};

// --- Pattern walk ------------------------------------------------------------------
// Walks the folders below SourcePath + RelPath. A folder that matches is
// tagged as made by a pattern (Add) or loses its tag (!Add), and is not
// searched further; any other folder is searched. A link to a folder is
// matched like a folder but never entered; when RelPath itself names a link,
// nothing happens. SourcePath itself may be reached through a link.
void ApplyDirMask(const std::string& SourcePath, const std::string& RelPath, TTagList& Tags,
                  TDirPattern& Pattern, bool Add, const TProcessMessages& ProcessMessages = {});

// Walks every non-empty pattern of Entry.DirMask from Entry.SPath; a pattern
// that is no valid mask or expression is passed over.
void ApplyDirFilters(TExtensionList& Entry, bool Add, const TProcessMessages& ProcessMessages = {});

// Every tag becomes a hand tag and the entry forgets its patterns: what the
// patterns tagged so far stays tagged, and is stored from now on.
void FreezeDirFilters(TExtensionList& Entry);

// Drops the patterns of Entry.DirMask that the task's pattern list no longer
// holds; the positions in MaskExprs of those that stay, for the list box.
std::vector<int> KeepListedDirPatterns(TExtensionList& Entry,
                                       const std::vector<std::string>& MaskExprs);

// --- Folder tree model ---------------------------------------------------------------
struct TSubDirNode {
  std::string Text;  // the source path for the root, else the folder's name
  int ImageIndex = kTagNone;
  std::unique_ptr<TNodeData> Data;
  TSubDirNode* Parent = nullptr;
  std::vector<std::unique_ptr<TSubDirNode>> Children;
  // False until the folder was listed: the tree shows an expand button.
  bool ChildrenListed = false;

  int Level() const;
  bool HasChildren() const { return !ChildrenListed || !Children.empty(); }
};

class TSubDirTree {
public:
  // The task's option "Include files from junctions": links to folders are
  // shown (and can be expanded) only with it.
  bool UseJunctions = false;

  TSubDirNode* Root() const { return FRoot.get(); }
  // The tags of the shown entry (the entry's own list); null when none.
  TTagList* MarkedDirs() const { return FMarkedDirs; }
  bool IncludeSubDirs() const { return FIncludeSubDirs; }
  // Tags changed since the entry was last shown or scanned.
  bool ExDirChanged = false;

  // Shows Entry: drops its patterns that MaskExprs no longer holds, applies
  // the others and, with Rebuild and an existing source folder, builds the
  // tree again. Returns the positions in MaskExprs to select.
  std::vector<int> ShowSubDirTree(TExtensionList& Entry, const std::vector<std::string>& MaskExprs,
                                  bool Rebuild, const TProcessMessages& ProcessMessages = {});
  // The tree of the shown entry again (after a change of its tags or mode).
  void RebuildSubDirTree();

  void FillSubDirTree(const std::string& Path, TTagList& Tags, bool Locked, bool TaggedOnly);
  void ClearSubDirTree();
  // Lists the subfolders of Node. LinkPath is the folder being listed, or the
  // target when Node is a link: a link whose target holds it is left out.
  void AddSubDirNodes(TSubDirNode& Node, const std::string& LinkPath);
  // Lists Node's folders again; children of a tagged node are tagged too.
  void ExpandNode(TSubDirNode& Node);
  void CollapseNode(TSubDirNode& Node);
  // The node a mouse press acts on, and whether the press counts as one on
  // its icon: the node expanded last takes the press that expanded it, and a
  // press that collapsed a node never toggles.
  TSubDirNode* MousePressTarget(TSubDirNode* NodeUnderMouse, bool& IconHit);

  // The tag toggle of a click on Node's icon. False (nothing changed) for a
  // locked node. Afterwards every tag of the shown entry is a hand tag.
  bool ToggleSubDirTag(TSubDirNode& Node);
  void SetChildTagImages(TSubDirNode& Node, int Image);
  void UpdateParentTagImages(TSubDirNode& Node, int Image);
  std::string GetNodePath(const TSubDirNode& Node) const;

  // "Apply": the tags of the patterns applied so far go, Patterns become the
  // entry's patterns and are applied, and the tree is built again.
  void ApplyDirFilterSelection(const std::vector<std::string>& Patterns,
                               const TProcessMessages& ProcessMessages = {});
  // "Remove": the tags of the applied patterns go, Patterns leave the
  // entry's patterns and the remaining ones are applied again.
  std::vector<int> RemoveDirFilterSelection(const std::vector<std::string>& Patterns,
                                            const std::vector<std::string>& MaskExprs,
                                            const TProcessMessages& ProcessMessages = {});
  // "All except tagged" (false) or "Tagged only" (true) for a folder entry.
  void SetTaggedOnly(bool TaggedOnly);

private:
  int Base() const { return FIncludeSubDirs ? 2 : 0; }
  int ImageFromTags(const std::string& Path) const;
  void RefreshChildImages(TSubDirNode& Node);
  void SortChildren(TSubDirNode& Node);
  bool LinkLoops(const TSubDirNode& Node, const std::string& LinkPath,
                 const std::string& Target) const;

  std::unique_ptr<TSubDirNode> FRoot;
  TExtensionList* FEntry = nullptr;
  TTagList* FMarkedDirs = nullptr;
  bool FIncludeSubDirs = false;
  TSubDirNode* FLastTreeNode = nullptr;
  bool FIsCollapsing = false;
};
